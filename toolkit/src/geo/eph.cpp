// Spacecraft ephemeris and attitude files, their interpolation, and orbit metadata.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "geo_internal.h"
#include "pgs_pc.h"
#include "../table_once.h"
#include "text_line.h"

namespace geo {
namespace {

// Reads the spacecraft ephemeris and attitude files into one shared store, then answers queries by
// time for state and orbit numbers. read_series checks and parses one file; read_ephemeris merges
// the versions by time and calls index_orbits, which unwraps the argument of latitude and finds
// the node crossings. Queries use bracket to find a pair of records and interpolate between them,
// or report the time as not covered. Callers must go through load_ephemeris, and load_attitude for
// angles, before touching the store; pgs_eph_reset empties it so that the next query reads again.
constexpr int32_t EPH_LID = 10501;
constexpr int32_t ATT_LID = 10502;
constexpr double DEFAULT_MAX_GAP = 120.0;
constexpr double TWO_PI = 2.0 * PI;

// What a record of an Earth-orbiting spacecraft can hold; a file outside these limits is
// refused (an impossible record would otherwise drive the orbit searches without end).
//   times: the years 1 to 9999 (TAI93 within 2.6e11 s, as the time conversions);
//   positions: above the Earth's surface (6.3e6 m from its centre) and within 1e9 m;
//   velocities: below 12 km/s (faster than escape speed at the surface, 11.2 km/s);
//   attitude angles: within one turn either way (radians);
//   max_gap: at most one day (records farther apart are not bridged);
//   orbit numbers: 0 to 1e8.
constexpr double MAX_ABS_TIME = 2.6e11;
constexpr double MIN_RADIUS = 6.3e6;
constexpr double MAX_RADIUS = 1.0e9;
constexpr double MAX_SPEED = 1.2e4;
constexpr double MAX_ANGLE = TWO_PI;
constexpr double MAX_GAP_LIMIT = 86400.0;
constexpr double MAX_ORBIT_NUMBER = 1e8;
// Node crossings in one bridged interval: with the limits above the argument of latitude
// turns by at most 1.9e-3 rad/s, so a day-long interval holds fewer than 60.
constexpr double MAX_CROSSINGS_PER_INTERVAL = 64;
// Longest line of the files (a record row has seven numbers).
constexpr size_t LINE_MAX_CHARS = 1024;
// Fewest bytes a record row takes: one digit and one separator per number.
constexpr long MIN_ROW_BYTES_PER_COLUMN = 2;

struct eph_rec {
  double t;
  double r[3], v[3];
  // Copied from the header of the record's own file, so that each record keeps its limit after
  // files with different limits are merged.
  double max_gap;
  double U = 0.0;   // argument of latitude in the true equator of date, unwrapped (radians)
};
struct att_rec {
  double t;
  double e[3];   // yaw, roll, pitch
  double max_gap;
};
// The first record's time and the header's orbit number of one ephemeris file. orbit_of_u counts
// whole turns from here.
struct file_start {
  double t;
  int32_t orbit;
};
struct node {
  double t;
  int32_t orbit;
};

// none means no file is listed and failed means a bad file; both are remembered, so later calls
// return the same error without reading again. Running out of memory leaves the state at unread,
// so the read is not settled.
enum class load_state { unread, ready, none, failed };

struct store_t {
  load_state eph_state = load_state::unread;
  load_state att_state = load_state::unread;
  std::vector<eph_rec> eph;
  std::vector<att_rec> att;
  std::vector<file_start> starts;   // per ephemeris file, by time
  std::vector<node> asc, desc;      // node times with their orbit numbers
};
store_t store;
table_once eph_once, att_once;
// Records bracketing the latest time looked up (per thread: the calls may come from several
// threads once the files are read): the next time usually falls between the same two
// records, and the binary search is then not needed.
thread_local size_t eph_hint = 0, att_hint = 0;

// Brings an angle into (-PI, PI]. For example 6.0 is above PI and becomes 6.0 - 6.2832 = -0.2832.
double wrap_pi(double a) {
  if (a > -PI && a <= PI) return a;   // the usual case, and what the reduction gives for it
  a = std::fmod(a, TWO_PI);
  if (a > PI) a -= TWO_PI;
  if (a <= -PI) a += TWO_PI;
  return a;
}

// --- file reading ------------------------------------------------------------------------

struct series_header {
  // -1 and INT32_MIN mark entries the header did not give. Spacecraft and records are required of
  // both kinds of file, the orbit number only by read_ephemeris.
  int32_t spacecraft = -1;
  int32_t orbit = INT32_MIN;
  double max_gap = DEFAULT_MAX_GAP;
  long records = -1;
};

// Logs the problem and always returns false, so that a reader can report and fail in one return
// statement. A line of 0 means the problem belongs to the file as a whole.
bool file_problem(const char* kind, const char* path, long line, const char* why) {
  char text[PGS_SMF_MAX_MSGBUF_SIZE];
  if (line > 0)
    std::snprintf(text, sizeof text, "%s file %s, line %ld: %s", kind, path, line, why);
  else
    std::snprintf(text, sizeof text, "%s file %s: %s", kind, path, why);
  log_file_problem(PGSEPH_E_BAD_EPHEM_FILE_HDR, "PGS_EPH_ReadFiles", text);
  return false;
}

bool blank_or_comment(const std::string& line) {
  const size_t p = line.find_first_not_of(" \t\r");
  return p == std::string::npos || line[p] == '#';
}

// Reads one file of the series: header, then `records` rows of `ncols` numbers between
// "begin" and "end". Rows go to rows (flat), the header to h.
// A record row that no spacecraft can produce: the reason, or null.
const char* impossible_row(const double* v, int ncols) {
  if (std::fabs(v[0]) > MAX_ABS_TIME) return "time outside the years 1 to 9999";
  if (ncols == 7) {
    const double r = std::sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    const double speed = std::sqrt(v[4] * v[4] + v[5] * v[5] + v[6] * v[6]);
    // Written as a negated range so that a NaN is refused too. Components so large that their
    // squares overflow give an infinite radius, which also fails.
    if (!(r >= MIN_RADIUS && r <= MAX_RADIUS)) return "position below the Earth's surface or beyond 1e9 m";
    if (!(speed <= MAX_SPEED)) return "velocity of 12 km/s or more";
  } else {
    for (int k = 1; k < ncols; ++k)
      if (!(std::fabs(v[k]) <= MAX_ANGLE)) return "attitude angle beyond one turn";
  }
  return nullptr;
}

// Walks the lines through the parts MAGIC, HEADER, DATA and END, and fails at the first problem
// after logging it. Rows are appended as they are accepted, so after a false return rows may hold
// part of a file and the caller must discard them.
bool read_series(const char* path, const char* kind, const char* magic, int ncols, series_header& h,
                 std::vector<double>& rows) {
  FILE* in = std::fopen(path, "r");
  if (!in) return file_problem(kind, path, 0, "cannot be opened");
  struct closer {
    FILE* f;
    // Closes the file on every return below, of which there are many.
    ~closer() { std::fclose(f); }
  } close_at_return{in};
  // The rows a file of this size can hold at most, for checking the header's count.
  struct stat st {};
  // If the size cannot be had it counts as 0, and then the check at "begin" refuses the file
  // whatever its record count.
  const long long file_bytes = fstat(fileno(in), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  char buf[LINE_MAX_CHARS + 2];
  std::string line;
  long lineno = 0;
  enum { MAGIC, HEADER, DATA, END } part = MAGIC;
  long count = 0;
  // Lower than any finite time, so the first row passes the order test.
  double last_t = -HUGE_VAL;
  for (;;) {
    size_t n = 0;
    const text_line_status ls = text_line_read(in, buf, LINE_MAX_CHARS, text_line_long::refuse, &n);
    if (ls == TEXT_LINE_END) break;
    if (ls == TEXT_LINE_ERROR) return file_problem(kind, path, 0, "read error");
    ++lineno;
    if (ls == TEXT_LINE_NUL) return file_problem(kind, path, lineno, "holds a NUL byte");
    if (ls == TEXT_LINE_TOO_LONG) return file_problem(kind, path, lineno, "line longer than 1024 characters");
    line.assign(buf, n);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    // Blank and comment lines are skipped in every part, even after the end line, but they still
    // count in lineno.
    if (blank_or_comment(line)) continue;
    char word[64] = {0}, extra[2] = {0};
    switch (part) {
      case MAGIC: {
        int version = 0;
        // The extra %1s catches trailing text: a third item makes the result 3 instead of 2, and
        // the line is refused. The 63 in the format leaves room for the terminator in word.
        if (std::sscanf(line.c_str(), "%63s %d %1s", word, &version, extra) != 2 || std::strcmp(word, magic) != 0 ||
            version != 1)
          return file_problem(kind, path, lineno, "not a file of this kind (first line)");
        part = HEADER;
        break;
      }
      case HEADER: {
        double value = 0;
        // Tested before the general entry form, which needs a word and a number and would refuse a
        // lone "begin".
        if (std::sscanf(line.c_str(), "%63s %1s", word, extra) == 1 && std::strcmp(word, "begin") == 0) {
          if (h.spacecraft < 0 || h.records < 1)
            return file_problem(kind, path, lineno, "header lacks spacecraft or records");
          // Must come before the reserve, or a wrong count could ask for a huge allocation. An
          // ephemeris row takes at least 7 * 2 = 14 bytes, so a file of 1400 bytes can hold 100
          // rows at most and a header claiming 101 is refused.
          if (h.records > file_bytes / (MIN_ROW_BYTES_PER_COLUMN * ncols))
            return file_problem(kind, path, lineno, "the header's records are more than the file can hold");
          rows.reserve(rows.size() + static_cast<size_t>(h.records) * ncols);
          part = DATA;
          break;
        }
        if (std::sscanf(line.c_str(), "%63s %lf %1s", word, &value, extra) != 2 || !std::isfinite(value))
          return file_problem(kind, path, lineno, "malformed header line");
        // The bound of 2e9 keeps the casts to int32_t below within range. A known word with a bad
        // value falls through to the same error as an unknown word, and a repeated entry replaces
        // the earlier value.
        const bool whole = value == std::floor(value) && std::fabs(value) < 2e9;
        if (std::strcmp(word, "spacecraft") == 0 && whole && value >= 0)
          h.spacecraft = static_cast<int32_t>(value);
        else if (std::strcmp(word, "orbit_number") == 0 && whole && value >= 0 && value <= MAX_ORBIT_NUMBER)
          h.orbit = static_cast<int32_t>(value);
        else if (std::strcmp(word, "max_gap") == 0 && value > 0 && value <= MAX_GAP_LIMIT)
          h.max_gap = value;
        else if (std::strcmp(word, "records") == 0 && whole && value >= 1 && value <= 1e8)
          h.records = static_cast<long>(value);
        else
          return file_problem(kind, path, lineno, "unknown header entry or bad value");
        break;
      }
      case DATA: {
        // Once the promised rows are in, only "end" is accepted. An "end" that comes too early
        // reaches the number parser instead and is refused as a malformed row.
        if (count == h.records) {
          if (std::sscanf(line.c_str(), "%63s %1s", word, extra) != 1 || std::strcmp(word, "end") != 0)
            return file_problem(kind, path, lineno, "more rows than the header's records, or no end line");
          part = END;
          break;
        }
        double v[7];
        const char* p = line.c_str();
        int got = 0;
        for (; got < ncols; ++got) {
          char* endp = nullptr;
          v[got] = std::strtod(p, &endp);
          // strtod also accepts "nan" and "inf", so the finite test is needed. Stopping early
          // leaves got below ncols, which is refused after the loop.
          if (endp == p || !std::isfinite(v[got])) break;
          p = endp;
        }
        while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
        if (got != ncols || *p != '\0') return file_problem(kind, path, lineno, "malformed row");
        if (const char* why = impossible_row(v, ncols)) return file_problem(kind, path, lineno, why);
        // Times must strictly increase within a file, so equal times can arise only between files
        // and are dealt with when these are merged.
        if (v[0] <= last_t) return file_problem(kind, path, lineno, "row out of time order");
        last_t = v[0];
        rows.insert(rows.end(), v, v + ncols);
        ++count;
        break;
      }
      case END:
        return file_problem(kind, path, lineno, "text after the end line");
    }
  }
  // Reached at the end of the file; this also catches an empty file, which is still in the MAGIC
  // part.
  if (part != END) return file_problem(kind, path, 0, "ends before its records and end line");
  if (h.spacecraft != PGSd_GEO_SC_TAG) return file_problem(kind, path, 0, "spacecraft is not 3333");
  return true;
}

// Versions of a logical identifier: none when it has no file.
int32_t versions_of(int32_t lid) {
  int32_t count = 0;
  // A failed query counts as no files, so the readers then settle on the state none.
  if (PGS_PC_GetNumberOfFiles(lid, &count) != PGS_S_SUCCESS) return 0;
  return count;
}

// --- interpolation -------------------------------------------------------------------------

bool bridged(double t0, double g0, double t1, double g1) { return t1 - t0 <= std::min(g0, g1); }

// Index i with rec[i].t <= t <= rec[i+1].t (or the last record at its exact time); -1 when
// the time is not covered. hint: the index found last time, tried before the search.
template <class R>
long bracket(const std::vector<R>& recs, double t, size_t& hint) {
  // The negated comparisons also turn away a NaN time, which would otherwise get past both limits.
  if (recs.empty() || !(t >= recs.front().t) || !(t <= recs.back().t)) return -1;
  long hi;
  // The size test guards against a hint left from an earlier, longer series, since pgs_eph_reset
  // does not clear the hints of the threads.
  if (hint + 1 < recs.size() && recs[hint].t <= t && t < recs[hint + 1].t) {
    hi = static_cast<long>(hint) + 1;   // the first record later than t
  } else {
    auto it = std::upper_bound(recs.begin(), recs.end(), t, [](double x, const R& r) { return x < r.t; });
    hi = static_cast<long>(it - recs.begin());
  }
  // No record is later than t, so t can only be the time of the last record.
  if (hi >= static_cast<long>(recs.size())) return recs.back().t == t ? static_cast<long>(recs.size()) - 1 : -1;
  const long lo = hi - 1;
  if (lo < 0) return -1;
  // Stored even when the gap turns out not to be bridged, so repeated times in the same gap also
  // avoid the search.
  hint = static_cast<size_t>(lo);
  // An exact record counts even beside a gap that is too long. With records at 0, 60 and 300 s and
  // a max_gap of 120, t = 30 gives 0, t = 60 gives 1, t = 100 gives -1 because 240 > 120, and t =
  // 300 gives 2.
  if (recs[lo].t == t) return lo;
  return bridged(recs[lo].t, recs[lo].max_gap, recs[hi].t, recs[hi].max_gap) ? lo : -1;
}
long eph_bracket(double t) { return bracket(store.eph, t, eph_hint); }
long att_bracket(double t) { return bracket(store.att, t, att_hint); }

// Cubic Hermite interpolation: the curve matches position and velocity at both records, so it
// stays smooth from one interval to the next. r and v are written only when the time is covered.
bool eph_interp(double t, double r[3], double v[3]) {
  const long i = eph_bracket(t);
  if (i < 0) return false;
  const eph_rec& a = store.eph[i];
  // On a record its values are copied unchanged. The size test keeps the access to record i + 1
  // below within the vector.
  if (a.t == t || i + 1 >= static_cast<long>(store.eph.size())) {
    std::memcpy(r, a.r, sizeof a.r);
    std::memcpy(v, a.v, sizeof a.v);
    return true;
  }
  const eph_rec& b = store.eph[i + 1];
  const double h = b.t - a.t, s = (t - a.t) / h;
  const double s2 = s * s, s3 = s2 * s;
  // Weights for the two positions and two velocities, with s running from 0 to 1. Halfway they are
  // 0.5, 0.125, 0.5 and -0.125, so the point is the mean position plus h / 8 times the velocity at
  // a less that at b.
  const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
  const double d00 = 6 * s2 - 6 * s, d10 = 3 * s2 - 4 * s + 1, d01 = -6 * s2 + 6 * s, d11 = 3 * s2 - 2 * s;
  for (int k = 0; k < 3; ++k) {
    r[k] = h00 * a.r[k] + h10 * h * a.v[k] + h01 * b.r[k] + h11 * h * b.v[k];
    // The derivative of the position curve. It is taken by s, so the position terms are divided by
    // h to become per second; in the velocity terms h cancels.
    v[k] = (d00 * a.r[k] + d01 * b.r[k]) / h + d10 * a.v[k] + d11 * b.v[k];
  }
  return true;
}

// Interpolates each angle linearly and takes its rate as the slope of the interval. Like
// eph_interp it writes nothing when the time is not covered.
bool att_interp(double t, double e[3], double rates[3]) {
  const long i = att_bracket(t);
  if (i < 0) return false;
  const att_rec& a = store.att[i];
  if (a.t == t || i + 1 >= static_cast<long>(store.att.size())) {
    std::memcpy(e, a.e, sizeof a.e);
    // Exactly on a record the rates come from the interval that follows; at the last record or
    // before an unbridged gap there is no such slope, and they are zero.
    if (i + 1 < static_cast<long>(store.att.size()) &&
        bridged(a.t, a.max_gap, store.att[i + 1].t, store.att[i + 1].max_gap)) {
      for (int k = 0; k < 3; ++k) rates[k] = wrap_pi(store.att[i + 1].e[k] - a.e[k]) / (store.att[i + 1].t - a.t);
    } else {
      rates[0] = rates[1] = rates[2] = 0.0;
    }
    return true;
  }
  const att_rec& b = store.att[i + 1];
  const double w = (t - a.t) / (b.t - a.t);
  for (int k = 0; k < 3; ++k) {
    // The shorter way round. From 3.0 to -3.1 the plain difference is -6.1, which wraps to 0.1832,
    // so the halfway angle is 3.0916 rather than a swing back through zero.
    const double d = wrap_pi(b.e[k] - a.e[k]);
    e[k] = wrap_pi(a.e[k] + w * d);
    rates[k] = d / (b.t - a.t);
  }
  return true;
}

// Argument of latitude in the true equator of date and the angular rate.
double arg_latitude(double t, const double r[3], const double v[3], double* rate) {
  double np[3][3], rt[3], vt[3], h[3], hn[3], nodev[3], nn[3], m[3];
  np_matrix(t, np);
  mxv(np, r, rt);
  mxv(np, v, vt);
  cross(rt, vt, h);
  const double rr = dot(rt, rt);
  // Angular momentum per unit mass over the squared radius is the turning rate in radians per
  // second. It is set before the early return below.
  if (rate) *rate = norm(h) / rr;
  if (!unit(h, hn)) return 0.0;
  const double z[3] = {0, 0, 1};
  // The pole crossed with the orbit normal points to the ascending node. The angle is therefore 0
  // there and half a turn at the descending node.
  cross(z, hn, nodev);
  // An orbit in the equator has no node; the x axis stands in, so that the angle is still measured
  // from a definite direction.
  if (!unit(nodev, nn)) {
    nn[0] = 1;
    nn[1] = nn[2] = 0;
  }
  // A quarter turn ahead of the node in the direction of motion, which makes the angle grow with
  // time.
  cross(hn, nn, m);
  return std::atan2(dot(rt, m), dot(rt, nn));
}

// U at time t: exact inside a bridged interval, else extrapolated from the nearest record.
double unwrapped_u(double t) {
  const auto& e = store.eph;
  const long i = eph_bracket(t);
  if (i >= 0) {
    double r[3], v[3];
    eph_interp(t, r, v);
    const double u = arg_latitude(t, r, v, nullptr);
    // The record's U supplies the whole turns, and the wrapped difference adds the motion since
    // that record.
    return e[i].U + wrap_pi(u - e[i].U);
  }
  auto it = std::lower_bound(e.begin(), e.end(), t, [](const eph_rec& r, double x) { return r.t < x; });
  size_t j = static_cast<size_t>(it - e.begin());
  // Past the last record the search ends at size(), so the last record is used. The series must
  // not be empty, which holds after a successful load because each file has at least one row.
  if (j >= e.size()) j = e.size() - 1;
  if (j > 0 && std::fabs(e[j - 1].t - t) < std::fabs(e[j].t - t)) --j;
  double rate = 0;
  arg_latitude(e[j].t, e[j].r, e[j].v, &rate);
  return e[j].U + rate * (t - e[j].t);
}

int32_t orbit_of_u(double t, double U) {
  const auto& s = store.starts;
  // The latest file that starts at or before t is the anchor; for times before all files the first
  // one stays, and the count then runs backwards.
  size_t f = 0;
  for (size_t k = 0; k < s.size(); ++k)
    if (s[k].t <= t) f = k;
  // Only whole turns are compared, because an orbit starts at an ascending node and not at the
  // file's first record. If that record has orbit 100 and U0 = 7.0 (turn 1), then U = 20.0 (turn
  // 3) is orbit 102.
  const double U0 = unwrapped_u(s[f].t);
  // Held within 32 bits (the records' limits keep real answers far inside).
  const double orbit = s[f].orbit + (std::floor(U / TWO_PI) - std::floor(U0 / TWO_PI));
  return static_cast<int32_t>(std::clamp(orbit, -2e9, 2e9));
}

// Time in [a.t, b.t] where U crosses target (bisection on the wrapped difference).
double find_crossing(const eph_rec& a, const eph_rec& b, double target) {
  double lo = a.t, hi = b.t;
  // A 120 s interval needs 31 halvings to get below 1e-7 s. Above about 5.4e8 s neighbouring
  // doubles lie farther apart than that, so the limit of 80 rounds is what ends the search there.
  for (int it = 0; it < 80 && hi - lo > 1e-7; ++it) {
    const double mid = 0.5 * (lo + hi);
    double r[3], v[3];
    // The result is not checked because index_orbits passes only bridged intervals, inside which
    // each time is covered.
    eph_interp(mid, r, v);
    // target is a multiple of PI with all its turns, so the wrap brings it to the same turn as the
    // angle. A negative difference means the crossing is still ahead.
    const double d = wrap_pi(arg_latitude(mid, r, v, nullptr) - target);
    if (d < 0)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

// After loading: U of every record, the nodes and their orbit numbers.
void index_orbits() {
  auto& e = store.eph;
  double prev_u = 0.0;
  for (size_t i = 0; i < e.size(); ++i) {
    double rate = 0;
    const double u = arg_latitude(e[i].t, e[i].r, e[i].v, &rate);
    if (i == 0) {
      // Starts U in the first turn, from 0 up to 2 PI.
      e[i].U = u < 0 ? u + TWO_PI : u;
    } else {
      double rate0 = 0;
      arg_latitude(e[i - 1].t, e[i - 1].r, e[i - 1].v, &rate0);
      // The mean rate of the two records times the interval estimates how far the spacecraft
      // turned, whole turns included. This is done across unbridged gaps as well, so orbit numbers
      // carry on after them.
      const double expected = 0.5 * (rate + rate0) * (e[i].t - e[i - 1].t);
      const double du = u - prev_u;
      // Adds the whole turns that bring the step nearest to the estimate. If u goes from 3.0 to
      // -3.0 with 0.28 expected, du is -6.0, one turn is added and U grows by 0.283.
      e[i].U = e[i - 1].U + du + TWO_PI * std::round((expected - du) / TWO_PI);
    }
    prev_u = u;
  }
  // A second pass, because orbit_of_u reads U at the file starts and so needs it set for all
  // records.
  for (size_t i = 0; i + 1 < e.size(); ++i) {
    if (!bridged(e[i].t, e[i].max_gap, e[i + 1].t, e[i + 1].max_gap)) continue;
    // Counts half turns, since nodes lie at multiples of PI. U going from 6.0 to 7.0 gives k0 = 1
    // and k1 = 2, so there is one crossing, at k = 2, and it is ascending.
    const double k0 = std::floor(e[i].U / PI), k1 = std::floor(e[i + 1].U / PI);
    // More crossings than an orbit allows in the interval: no nodes from it.
    if (!(k1 - k0 <= MAX_CROSSINGS_PER_INTERVAL)) continue;
    // Starting at k0 + 1 and including k1 gives a node exactly on a record to the interval that
    // ends there, so it is not counted twice.
    for (double k = k0 + 1; k <= k1; ++k) {
      const double t = find_crossing(e[i], e[i + 1], k * PI);
      const long kk = static_cast<long>(k);
      const bool ascending = kk % 2 == 0;
      // The orbit the node belongs to: an ascending node starts orbit k/2, a descending node
      // lies inside orbit (k-1)/2 (counted in U).
      const double U_inside = ascending ? k * PI + 1e-9 : k * PI;
      // The orbit is taken from the known U and not from the found time, which may lie slightly
      // before the crossing.
      const node nd{t, orbit_of_u(t, U_inside)};
      (ascending ? store.asc : store.desc).push_back(nd);
    }
  }
}

pgs_status read_ephemeris() {
  if (store.eph_state == load_state::ready) return PGS_S_SUCCESS;
  if (store.eph_state == load_state::none) return PGSEPH_E_NO_SC_EPHEM_FILE;
  if (store.eph_state == load_state::failed) return PGSEPH_E_BAD_EPHEM_FILE_HDR;
  const int32_t nver = versions_of(EPH_LID);
  if (nver < 1) {
    log_file_problem(PGSEPH_E_NO_SC_EPHEM_FILE, "PGS_EPH_ReadFiles",
                     "no spacecraft ephemeris file listed as logical identifier 10501");
    store.eph_state = load_state::none;
    return PGSEPH_E_NO_SC_EPHEM_FILE;
  }
  try {
    std::vector<eph_rec> all;
    for (int32_t ver = 1; ver <= nver; ++ver) {
      char path[PGS_PC_PATH_MAX] = {0};
      // PGS_PC_GetReference takes the version by pointer, so it gets a copy and the loop counter
      // cannot be changed.
      int32_t v = ver;
      series_header h;
      std::vector<double> rows;
      if (PGS_PC_GetReference(EPH_LID, &v, path) != PGS_S_SUCCESS) {
        file_problem("ephemeris", "(unlisted version)", 0, "process control gives no path");
        store.eph_state = load_state::failed;
        return PGSEPH_E_BAD_EPHEM_FILE_HDR;
      }
      // The second half runs only for a file that parsed; file_problem returns false, so its
      // negation logs the missing orbit number and enters the failure branch together.
      if (!read_series(path, "ephemeris", "SPACECRAFT_EPHEMERIS", 7, h, rows) ||
          (h.orbit == INT32_MIN && !file_problem("ephemeris", path, 0, "header lacks orbit_number"))) {
        store.eph_state = load_state::failed;
        return PGSEPH_E_BAD_EPHEM_FILE_HDR;
      }
      for (size_t k = 0; k < rows.size(); k += 7) {
        eph_rec r{rows[k], {rows[k + 1], rows[k + 2], rows[k + 3]}, {rows[k + 4], rows[k + 5], rows[k + 6]}, h.max_gap};
        all.push_back(r);
      }
      store.starts.push_back({rows[0], h.orbit});
    }
    std::stable_sort(all.begin(), all.end(), [](const eph_rec& a, const eph_rec& b) { return a.t < b.t; });
    // The stable sort keeps equal times in version order, so when two files share a time the
    // record of the lower version is kept. Times then strictly increase, and no interval has zero
    // length to divide by.
    for (const eph_rec& r : all)
      if (store.eph.empty() || r.t > store.eph.back().t) store.eph.push_back(r);
    // orbit_of_u takes the last start not later than t, which is right only in time order, so this
    // must come before index_orbits.
    std::sort(store.starts.begin(), store.starts.end(), [](const file_start& a, const file_start& b) { return a.t < b.t; });
    index_orbits();
  } catch (const std::bad_alloc&) {
    log_file_problem(PGSMEM_E_NO_MEMORY, "PGS_EPH_ReadFiles", "out of memory reading the ephemeris files");
    // Drops half-built nodes and starts along with the records. No attitude is lost, since the
    // callers load attitude only after the ephemeris.
    store = store_t{};
    return PGSMEM_E_NO_MEMORY;
  }
  store.eph_state = load_state::ready;
  return PGS_S_SUCCESS;
}

pgs_status load_ephemeris() {
  return eph_once.call(read_ephemeris, [] { return store.eph_state != load_state::unread; });
}

pgs_status read_attitude() {
  if (store.att_state == load_state::ready) return PGS_S_SUCCESS;
  if (store.att_state == load_state::none) return PGSEPH_E_NO_SC_EPHEM_FILE;
  if (store.att_state == load_state::failed) return PGSEPH_E_BAD_EPHEM_FILE_HDR;
  const int32_t nver = versions_of(ATT_LID);
  if (nver < 1) {
    log_file_problem(PGSEPH_E_NO_SC_EPHEM_FILE, "PGS_EPH_ReadFiles",
                     "no spacecraft attitude file listed as logical identifier 10502");
    store.att_state = load_state::none;
    return PGSEPH_E_NO_SC_EPHEM_FILE;
  }
  try {
    std::vector<att_rec> all;
    for (int32_t ver = 1; ver <= nver; ++ver) {
      char path[PGS_PC_PATH_MAX] = {0};
      int32_t v = ver;
      series_header h;
      std::vector<double> rows;
      if (PGS_PC_GetReference(ATT_LID, &v, path) != PGS_S_SUCCESS ||
          !read_series(path, "attitude", "SPACECRAFT_ATTITUDE", 4, h, rows)) {
        store.att_state = load_state::failed;
        return PGSEPH_E_BAD_EPHEM_FILE_HDR;
      }
      // The header's orbit number is not used for attitude, so such a file may leave it out.
      for (size_t k = 0; k < rows.size(); k += 4) all.push_back({rows[k], {rows[k + 1], rows[k + 2], rows[k + 3]}, h.max_gap});
    }
    std::stable_sort(all.begin(), all.end(), [](const att_rec& a, const att_rec& b) { return a.t < b.t; });
    for (const att_rec& r : all)
      if (store.att.empty() || r.t > store.att.back().t) store.att.push_back(r);
  } catch (const std::bad_alloc&) {
    log_file_problem(PGSMEM_E_NO_MEMORY, "PGS_EPH_ReadFiles", "out of memory reading the attitude files");
    // Clears only the attitude records; the ephemeris read earlier stays usable.
    store.att.clear();
    return PGSMEM_E_NO_MEMORY;
  }
  store.att_state = load_state::ready;
  return PGS_S_SUCCESS;
}

pgs_status load_attitude() {
  return att_once.call(read_attitude, [] { return store.att_state != load_state::unread; });
}

// Body-to-ECI rotation as a unit quaternion, scalar first.
void matrix_to_quaternion(const double m[3][3], double q[4]) {
  // Each branch divides by four times a component that is well away from zero, chosen by the trace
  // or the largest diagonal element. The identity has tr = 3, so s = 4 and q[0] = 1; a half turn
  // about x has tr = -1 and takes the second branch with q[1] = 1.
  const double tr = m[0][0] + m[1][1] + m[2][2];
  if (tr > 0) {
    const double s = std::sqrt(tr + 1.0) * 2;
    q[0] = 0.25 * s;
    q[1] = (m[2][1] - m[1][2]) / s;
    q[2] = (m[0][2] - m[2][0]) / s;
    q[3] = (m[1][0] - m[0][1]) / s;
  } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
    const double s = std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]) * 2;
    q[0] = (m[2][1] - m[1][2]) / s;
    q[1] = 0.25 * s;
    q[2] = (m[0][1] + m[1][0]) / s;
    q[3] = (m[0][2] + m[2][0]) / s;
  } else if (m[1][1] > m[2][2]) {
    const double s = std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]) * 2;
    q[0] = (m[0][2] - m[2][0]) / s;
    q[1] = (m[0][1] + m[1][0]) / s;
    q[2] = 0.25 * s;
    q[3] = (m[1][2] + m[2][1]) / s;
  } else {
    const double s = std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]) * 2;
    q[0] = (m[1][0] - m[0][1]) / s;
    q[1] = (m[0][2] + m[2][0]) / s;
    q[2] = (m[1][2] + m[2][1]) / s;
    q[3] = 0.25 * s;
  }
  // q and -q are the same rotation; the one with a scalar part not below zero is returned.
  if (q[0] < 0)
    for (int k = 0; k < 4; ++k) q[k] = -q[k];
}

}  // namespace
}  // namespace geo

using namespace geo;

// No other thread may be in a query meanwhile, because the vectors it reads are replaced here.
void pgs_eph_reset() {
  store = store_t{};
  eph_once.forget();
  att_once.forget();
  geometry_cache_flush();
}

// Load errors are passed on as they are, while a time the records do not cover gives
// PGSEPH_W_BAD_EPHEM_VALUE, which lets callers tell bad files from a gap. Outputs may be null and
// are written only on success.
pgs_status pgs_eph_state(double tai93, bool att, double pos[3], double vel[3], double euler[3]) {
  pgs_status st = load_ephemeris();
  if (st != PGS_S_SUCCESS) return st;
  if (att && (st = load_attitude()) != PGS_S_SUCCESS) return st;
  double r[3], v[3], e[3] = {0, 0, 0}, rates[3];
  if (!eph_interp(tai93, r, v)) return PGSEPH_W_BAD_EPHEM_VALUE;
  if (att && !att_interp(tai93, e, rates)) return PGSEPH_W_BAD_EPHEM_VALUE;
  if (pos) std::memcpy(pos, r, sizeof r);
  if (vel) std::memcpy(vel, v, sizeof v);
  if (att && euler) std::memcpy(euler, e, sizeof e);
  return PGS_S_SUCCESS;
}

pgs_status PGS_EPH_EphemAttit(int32_t sc_tag, int32_t n, const char* utc, const double offsets[], int32_t orb_flag,
                              int32_t att_flag, int32_t quality[][2], double pos_eci[][3], double vel_eci[][3],
                              double euler[][3], double rates[][3], double quat[][4]) {
  if (n < 0 || n > PGSd_GEO_MAX_VALUES) return PGSEPH_E_BAD_ARRAY_SIZE;
  const int count = values_of(n);
  // Fills only the groups that were asked for; arrays of a group whose flag is zero are left
  // alone.
  auto fill_value = [&](int i) {
    if (quality) quality[i][0] = quality[i][1] = PGSd_EPH_QUALITY_NO_DATA;
    if (orb_flag) {
      if (pos_eci) fill(pos_eci[i], 3);
      if (vel_eci) fill(vel_eci[i], 3);
    }
    if (att_flag) {
      if (euler) fill(euler[i], 3);
      if (rates) fill(rates[i], 3);
      if (quat) fill(quat[i], 4);
    }
  };
  auto fail_all = [&](pgs_status st) {
    for (int i = 0; i < count; ++i) fill_value(i);
    return st;
  };
  if (!orb_flag && !att_flag) return PGSEPH_E_NO_DATA_REQUESTED;
  if (sc_tag != PGSd_GEO_SC_TAG) return fail_all(PGSTD_E_SC_TAG_UNKNOWN);
  double base = 0;
  pgs_status st = pgs_geo_time(utc, 0.0, &base);
  if (st != PGS_S_SUCCESS) return fail_all(st);
  if ((st = load_ephemeris()) != PGS_S_SUCCESS) return fail_all(st);
  if (att_flag && (st = load_attitude()) != PGS_S_SUCCESS) return fail_all(st);

  int missing = 0;
  for (int i = 0; i < count; ++i) {
    const double t = base + offset_of(n, offsets, i);
    double r[3], v[3], e[3] = {0, 0, 0}, de[3] = {0, 0, 0};
    // A row needs all that was requested: with attitude asked for, a gap in the attitude also
    // turns the position and velocity into fill values.
    if (!std::isfinite(t) || !eph_interp(t, r, v) || (att_flag && !att_interp(t, e, de))) {
      fill_value(i);
      ++missing;
      continue;
    }
    if (quality) quality[i][0] = quality[i][1] = 0;
    if (orb_flag) {
      if (pos_eci) std::memcpy(pos_eci[i], r, sizeof r);
      if (vel_eci) std::memcpy(vel_eci[i], v, sizeof v);
    }
    if (att_flag) {
      if (euler) std::memcpy(euler[i], e, sizeof e);
      if (rates) std::memcpy(rates[i], de, sizeof de);
      if (quat) {
        double m[3][3];
        // Failure here spoils only the quaternion; the row keeps its other values and is not
        // counted as missing.
        if (body_to_eci(r, v, e, m))
          matrix_to_quaternion(m, quat[i]);
        else
          fill(quat[i], 4);
      }
    }
  }
  if (missing == count) return fail_all(PGSEPH_E_NO_SC_EPHEM_FILE);
  return missing > 0 ? PGSEPH_W_BAD_EPHEM_VALUE : PGS_S_SUCCESS;
}

pgs_status PGS_EPH_GetEphMet(int32_t sc_tag, int32_t n, const char* utc, const double offsets[], int32_t* num_orbits,
                             int32_t orbit_number[], char orbit_asc_time[][PGS_TD_UTC_TEXT_SIZE],
                             char orbit_desc_time[][PGS_TD_UTC_TEXT_SIZE], double orbit_desc_long[]) {
  if (num_orbits == nullptr || orbit_number == nullptr || orbit_asc_time == nullptr || orbit_desc_time == nullptr ||
      orbit_desc_long == nullptr || n < 0 || n > PGSd_GEO_MAX_VALUES)
    return PGSEPH_E_BAD_ARRAY_SIZE;
  *num_orbits = 0;
  // num_orbits is already 0, so each error return from here on reports no orbits.
  if (sc_tag != PGSd_GEO_SC_TAG) return PGSTD_E_SC_TAG_UNKNOWN;
  double base = 0;
  pgs_status st = pgs_geo_time(utc, 0.0, &base);
  if (st != PGS_S_SUCCESS) return st;
  if ((st = load_ephemeris()) != PGS_S_SUCCESS) return st;

  const int count = values_of(n);
  double tmin = HUGE_VAL, tmax = -HUGE_VAL;
  bool covered = false;
  for (int i = 0; i < count; ++i) {
    const double t = base + offset_of(n, offsets, i);
    if (!std::isfinite(t)) continue;
    tmin = std::min(tmin, t);
    tmax = std::max(tmax, t);
    // One covered time is enough to go on.
    covered = covered || eph_bracket(t) >= 0;
  }
  if (!covered) return PGSEPH_E_NO_SC_EPHEM_FILE;
  // The range runs over all finite times, so its ends may lie outside the records; unwrapped_u
  // then extrapolates from the nearest one.
  const int32_t first = orbit_of_u(tmin, unwrapped_u(tmin));
  const int32_t last = orbit_of_u(tmax, unwrapped_u(tmax));
  // Orbit numbers may reach 2e9 either way, so the difference is taken in 64 bits. This limit also
  // keeps the loop below within PGSd_EPH_MAX_ORBITS rows.
  if (int64_t{last} - first + 1 > PGSd_EPH_MAX_ORBITS || last < first) return PGSEPH_E_BAD_ARRAY_SIZE;

  pgs_status result = PGS_S_SUCCESS;
  for (int32_t k = 0; k <= last - first; ++k) {
    const int32_t orbit = first + k;
    orbit_number[k] = orbit;
    orbit_asc_time[k][0] = '\0';
    orbit_desc_time[k][0] = '\0';
    // Doubles as the mark for a longitude that was not found, tested at the end of the loop.
    orbit_desc_long[k] = ERR;
    for (const node& a : store.asc)
      if (a.orbit == orbit && is_error(PGS_TD_TAItoUTC(a.t, orbit_asc_time[k]))) orbit_asc_time[k][0] = '\0';
    for (const node& d : store.desc) {
      if (d.orbit != orbit) continue;
      if (is_error(PGS_TD_TAItoUTC(d.t, orbit_desc_time[k]))) orbit_desc_time[k][0] = '\0';
      double r[3], v[3], m[3][3];
      // The longitude belongs to the rotating Earth, so the position at the node is turned to
      // Earth-fixed axes before the geodetic conversion.
      if (eph_interp(d.t, r, v) && !is_error(pgs_csc_eci_to_ecr_matrix(d.t, m, nullptr))) {
        double re[3], lon, lat, h;
        mxv(m, r, re);
        if (PGS_CSC_ECRtoGEO(re, "WGS84", &lon, &lat, &h) == PGS_S_SUCCESS) orbit_desc_long[k] = lon;
      }
    }
    // An orbit with a missing node or longitude stays in the list with empty text or ERR, and only
    // the status tells of it.
    if (orbit_asc_time[k][0] == '\0' || orbit_desc_time[k][0] == '\0' || orbit_desc_long[k] == ERR)
      result = PGSEPH_W_BAD_EPHEM_VALUE;
  }
  *num_orbits = last - first + 1;
  return result;
}
