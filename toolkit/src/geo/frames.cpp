// Reference frames: the UT1 and polar-motion file, ECI <-> ECR, geodetic coordinates.
#include <erfa.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "geo_internal.h"
#include "pgs_pc.h"
#include "../table_once.h"
#include "text_line.h"

namespace geo {

pgs_status earth_model_status(const char* name) {
  return name != nullptr && std::strcmp(name, "WGS84") == 0 ? PGS_S_SUCCESS : PGSCSC_W_DEFAULT_EARTH_MODEL;
}

void log_file_problem(pgs_status code, const char* module, const char* text) {
  PGS_SMF_SetDynamicMsg(code, text, module);
}

bool orbital_to_eci(const double pos[3], const double vel[3], double m[3][3]) {
  double z[3], h[3], y[3], x[3];
  if (!unit(pos, z)) return false;
  z[0] = -z[0];
  z[1] = -z[1];
  z[2] = -z[2];
  cross(pos, vel, h);
  if (!unit(h, y)) return false;
  y[0] = -y[0];
  y[1] = -y[1];
  y[2] = -y[2];
  cross(y, z, x);
  for (int i = 0; i < 3; ++i) {
    m[i][0] = x[i];
    m[i][1] = y[i];
    m[i][2] = z[i];
  }
  return true;
}

void body_to_orbital(const double euler[3], double m[3][3]) {
  const double cy = std::cos(euler[0]), sy = std::sin(euler[0]);
  const double cr = std::cos(euler[1]), sr = std::sin(euler[1]);
  const double cp = std::cos(euler[2]), sp = std::sin(euler[2]);
  const double yaw[3][3] = {{cy, -sy, 0}, {sy, cy, 0}, {0, 0, 1}};
  const double roll[3][3] = {{1, 0, 0}, {0, cr, -sr}, {0, sr, cr}};
  const double pitch[3][3] = {{cp, 0, sp}, {0, 1, 0}, {-sp, 0, cp}};
  double yr[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) yr[i][j] = yaw[i][0] * roll[0][j] + yaw[i][1] * roll[1][j] + yaw[i][2] * roll[2][j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = yr[i][0] * pitch[0][j] + yr[i][1] * pitch[1][j] + yr[i][2] * pitch[2][j];
}

bool body_to_eci(const double pos[3], const double vel[3], const double euler[3], double m[3][3]) {
  double o2e[3][3], b2o[3][3];
  if (!orbital_to_eci(pos, vel, o2e)) return false;
  body_to_orbital(euler, b2o);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = o2e[i][0] * b2o[0][j] + o2e[i][1] * b2o[1][j] + o2e[i][2] * b2o[2][j];
  return true;
}

double ray_ellipsoid(const double p[3], const double d[3], bool* inside) {
  const double a = PGSd_WGS84_A, b = WGS84_B;
  const double ps[3] = {p[0] / a, p[1] / a, p[2] / b};
  const double ds[3] = {d[0] / a, d[1] / a, d[2] / b};
  const double A = dot(ds, ds), B = 2.0 * dot(ps, ds), C = dot(ps, ps) - 1.0;
  if (inside) *inside = C < 0.0;
  if (C < 0.0 || !(A > 0.0)) return -1.0;
  const double disc = B * B - 4.0 * A * C;
  if (disc < 0.0 || B >= 0.0) return -1.0;   // misses, or points away from the Earth
  const double q = -0.5 * (B - std::sqrt(disc));   // B < 0: no cancellation
  const double t1 = C / q;                          // the nearer root
  return t1 > 0.0 ? t1 : -1.0;
}

// --- precession-nutation, from whole seconds ------------------------------------------
// N * P and the equation of the equinoxes turn by less than 2e-11 radians in a second and
// bend far less, so straight lines between their values at whole seconds of TAI reproduce
// them to their own rounding (1e-16). The values of a few seconds are kept, one slot per second modulo NP_SLOTS: the
// two ends of a second never share a slot, and the times of one scan, which step back and
// forth across a second, find both ends kept.

namespace {

constexpr int NP_SLOTS = 4;

struct np_entry {
  bool valid = false;
  long long key = 0;     // whole TAI93 second
  double np[3][3] = {};
  double eqeq = 0.0;     // equation of the equinoxes, radians
};
thread_local std::array<np_entry, NP_SLOTS> np_cache;   // (per thread, as the calls may be)

const np_entry& np_second(long long key) {
  np_entry& c = np_cache[static_cast<size_t>(key) % NP_SLOTS];
  if (!c.valid || c.key != key) {
    const double tt2 = (static_cast<double>(key) + TD_TAI_UTC_AT_TAI93 + 32.184) / 86400.0;
    eraPnm80(TD_JD_1993, tt2, c.np);
    c.eqeq = eraEqeq94(TD_JD_1993, tt2);
    c.key = key;
    c.valid = true;
  }
  return c;
}

// N * P (J2000 mean -> true equator and equinox of date) and the equation of the
// equinoxes at a finite TAI93 time.
void np_at(double tai93, double np[3][3], double* eqeq) {
  const double whole = std::floor(tai93);
  const double w = tai93 - whole;
  const long long key = static_cast<long long>(whole);
  const np_entry& a = np_second(key);
  if (w == 0.0) {   // a whole second (ephemeris records): no second end needed
    std::memcpy(np, a.np, sizeof a.np);
    *eqeq = a.eqeq;
    return;
  }
  const np_entry& b = np_second(key + 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) np[i][j] = a.np[i][j] + w * (b.np[i][j] - a.np[i][j]);
  *eqeq = a.eqeq + w * (b.eqeq - a.eqeq);
}

// --- Greenwich mean sidereal time, from whole seconds of UT1 -----------------------------
// GMST (IAU 1982) is a cubic in UT1 whose curvature is negligible over a second: ERFA's
// value at the nearest whole second of UT1 (from a two-part date, exact to 1e-15 radians)
// plus the rate times the remainder.

constexpr int GMST_SLOTS = 4;

struct gmst_entry {
  bool valid = false;
  long long key = 0;    // whole UT1 seconds since 1993-01-01 0h
  double gmst = 0.0;    // radians, at the key
  double rate = 0.0;    // radians per UT1 second
};
thread_local std::array<gmst_entry, GMST_SLOTS> gmst_cache;

// ut1 = UT1 seconds since 1993-01-01 0h (finite).
double gmst_at(double ut1) {
  const double whole = std::nearbyint(ut1);
  const long long key = static_cast<long long>(whole);
  gmst_entry& c = gmst_cache[static_cast<size_t>(key) % GMST_SLOTS];
  if (!c.valid || c.key != key) {
    const double days = std::floor(whole / 86400.0);
    c.gmst = eraGmst82(TD_JD_1993 + days, (whole - days * 86400.0) / 86400.0);
    // d(GMST)/d(UT1) of the IAU 1982 expression 24110.54841 + 8640184.812866 T
    // + 0.093104 T^2 - 6.2e-6 T^3 seconds (T in Julian centuries of UT1 from J2000),
    // plus the day's own turn.
    const double t = (TD_JD_1993 - 2451545.0 + whole / 86400.0) / 36525.0;
    const double per_century = 8640184.812866 + (2.0 * 0.093104 - 3.0 * 6.2e-6 * t) * t;
    c.rate = (2.0 * PI / 86400.0) * (1.0 + per_century / (36525.0 * 86400.0));
    c.key = key;
    c.valid = true;
  }
  return c.gmst + (ut1 - whole) * c.rate;
}

// --- the UT1 and polar-motion file -----------------------------------------------------

constexpr int32_t UT1_LID = 10401;
// Longest line of the UT1 file (a row is five short fields).
constexpr size_t UT1_LINE_MAX = 1024;
constexpr double MJD_1993 = 48988.0;

struct ut1_row {
  double tai93;     // TAI93 of the row's UTC instant
  double x, y;      // pole, radians
  double ut1_tai;   // UT1 - TAI, seconds
  bool predicted;
};

enum class table_state { unread, ready, failed };
struct ut1_table_t {
  table_state state = table_state::unread;
  std::vector<ut1_row> rows;
};
ut1_table_t ut1_table;
table_once ut1_once;

[[gnu::format(printf, 1, 2)]] bool ut1_fail(const char* fmt, ...) {
  char text[PGS_SMF_MAX_MSGBUF_SIZE];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  log_file_problem(PGSTD_E_NO_UT1_VALUE, "PGS_CSC_UT1Table", text);
  ut1_table.rows.clear();
  return false;
}

bool read_ut1_file() {
  char path[PGS_PC_PATH_MAX] = {0};
  int32_t version = 1;
  const pgs_status st = PGS_PC_GetReference(UT1_LID, &version, path);
  if (st != PGS_S_SUCCESS || path[0] == '\0') {
    char text[PGS_SMF_MAX_MSGBUF_SIZE];
    std::snprintf(text, sizeof text,
                  "no UT1 and polar-motion file listed as logical identifier %d (status %d): no UT1 values",
                  static_cast<int>(UT1_LID), static_cast<int>(st));
    log_file_problem(PGSTD_E_NO_UT1_VALUE, "PGS_CSC_UT1Table", text);
    return false;
  }
  FILE* in = std::fopen(path, "r");
  if (!in) return ut1_fail("UT1 and polar-motion file %s cannot be opened", path);
  struct closer {
    FILE* f;
    ~closer() { std::fclose(f); }
  } close_at_return{in};
  try {
    char buf[UT1_LINE_MAX + 2];
    std::string line;
    long lineno = 0;
    for (;;) {
      size_t n = 0;
      const text_line_status ls = text_line_read(in, buf, UT1_LINE_MAX, text_line_long::refuse, &n);
      if (ls == TEXT_LINE_END) break;
      if (ls == TEXT_LINE_ERROR) return ut1_fail("UT1 and polar-motion file %s: read error", path);
      ++lineno;
      if (ls == TEXT_LINE_NUL) return ut1_fail("UT1 and polar-motion file %s: line %ld holds a NUL byte", path, lineno);
      if (ls == TEXT_LINE_TOO_LONG)
        return ut1_fail("UT1 and polar-motion file %s: line %ld is longer than 1024 characters", path, lineno);
      line.assign(buf, n);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      const size_t first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos || line[first] == '#') continue;
      double mjd, x, y, dut1;
      char kind[8] = {0};
      char extra[2] = {0};
      const int got = std::sscanf(line.c_str(), "%lf %lf %lf %lf %7s %1s", &mjd, &x, &y, &dut1, kind, extra);
      if (got != 5 || !std::isfinite(mjd) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(dut1) ||
          std::fabs(x) > 10.0 || std::fabs(y) > 10.0 || std::fabs(dut1) > 1.0 ||
          (std::strcmp(kind, "O") != 0 && std::strcmp(kind, "P") != 0))
        return ut1_fail("UT1 and polar-motion file %s: malformed line %ld", path, lineno);
      const double utc93 = (mjd - MJD_1993) * 86400.0;
      double dat = 0;
      if (pgs_td_tai_minus_utc_at_utc(utc93, &dat) == PGSTD_E_TIME_VALUE_ERROR)
        return ut1_fail("UT1 and polar-motion file %s: date out of range on line %ld", path, lineno);
      const ut1_row row{utc93 + dat - TD_TAI_UTC_AT_TAI93, x * ARCSEC, y * ARCSEC, dut1 - dat, kind[0] == 'P'};
      if (!ut1_table.rows.empty() && row.tai93 <= ut1_table.rows.back().tai93)
        return ut1_fail("UT1 and polar-motion file %s: line %ld is out of time order", path, lineno);
      ut1_table.rows.push_back(row);
    }
  } catch (const std::bad_alloc&) {
    return ut1_fail("UT1 and polar-motion file %s: out of memory", path);
  }
  if (ut1_table.rows.empty()) return ut1_fail("UT1 and polar-motion file %s holds no rows", path);
  return true;
}

// x, y (radians) and UT1 - TAI at a TAI93 time.
pgs_status ut1_at(double tai93, double* x, double* y, double* ut1_tai) {
  const bool ready = ut1_once.call(
      [] {
        if (ut1_table.state == table_state::unread)
          ut1_table.state = read_ut1_file() ? table_state::ready : table_state::failed;
        return ut1_table.state == table_state::ready;
      },
      [] { return ut1_table.state != table_state::unread; });
  if (!ready || !std::isfinite(tai93)) return PGSTD_E_NO_UT1_VALUE;
  const auto& r = ut1_table.rows;
  if (tai93 < r.front().tai93 || tai93 > r.back().tai93) return PGSTD_E_NO_UT1_VALUE;
  if (r.size() == 1) {
    *x = r[0].x;
    *y = r[0].y;
    *ut1_tai = r[0].ut1_tai;
    return r[0].predicted ? PGSCSC_W_PREDICTED_UT1 : PGS_S_SUCCESS;
  }
  auto it = std::upper_bound(r.begin(), r.end(), tai93, [](double t, const ut1_row& row) { return t < row.tai93; });
  const size_t hi = std::min<size_t>(std::max<size_t>(static_cast<size_t>(it - r.begin()), 1), r.size() - 1);
  const ut1_row& a = r[hi - 1];
  const ut1_row& b = r[hi];
  const double w = (tai93 - a.tai93) / (b.tai93 - a.tai93);
  *x = a.x + w * (b.x - a.x);
  *y = a.y + w * (b.y - a.y);
  *ut1_tai = a.ut1_tai + w * (b.ut1_tai - a.ut1_tai);
  return a.predicted || b.predicted ? PGSCSC_W_PREDICTED_UT1 : PGS_S_SUCCESS;
}

// Rate of the Greenwich sidereal time, rad per SI second.
constexpr double SIDEREAL_RATE = 7.2921158553e-5;

struct frame {
  double m[3][3];      // ECI -> ECR
  double w[3][3];      // polar motion
  double r3np[3][3];   // ECI -> pseudo-Earth-fixed (before polar motion)
  double omega;
};

// Polar motion matrix W = R1(-y) * R2(-x) (x, y radians), as ERFA's eraPom00 with s' = 0.
void polar_motion(double x, double y, double w[3][3]) {
  const double cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y);
  w[0][0] = cx;
  w[0][1] = 0.0;
  w[0][2] = sx;
  w[1][0] = sy * sx;
  w[1][1] = cy;
  w[1][2] = -sy * cx;
  w[2][0] = -cy * sx;
  w[2][1] = sy;
  w[2][2] = cy * cx;
}

// m = a * b.
void mxm(const double a[3][3], const double b[3][3], double m[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

pgs_status frame_at(double tai93, frame& f) {
  double x = 0, y = 0, ut1_tai = 0;
  const pgs_status st = ut1_at(tai93, &x, &y, &ut1_tai);
  if (is_error(st)) return st;
  double np[3][3], eqeq;
  np_at(tai93, np, &eqeq);
  const double gast = gmst_at(tai93 + TD_TAI_UTC_AT_TAI93 + ut1_tai) + eqeq;
  // R3(GAST) * N * P: ERFA's rotation about z, [[c, s, 0], [-s, c, 0], [0, 0, 1]].
  const double cg = std::cos(gast), sg = std::sin(gast);
  for (int j = 0; j < 3; ++j) {
    f.r3np[0][j] = cg * np[0][j] + sg * np[1][j];
    f.r3np[1][j] = -sg * np[0][j] + cg * np[1][j];
    f.r3np[2][j] = np[2][j];
  }
  polar_motion(x, y, f.w);
  mxm(f.w, f.r3np, f.m);
  f.omega = SIDEREAL_RATE;
  return st;
}

void eci_to_ecr(const frame& f, const double in[6], double out[6]) {
  double r[3], v[3], y[3];
  mxv(f.m, in, r);
  mxv(f.m, in + 3, v);
  mxv(f.r3np, in, y);
  const double spin[3] = {f.omega * y[1], -f.omega * y[0], 0.0};
  double ws[3];
  mxv(f.w, spin, ws);
  for (int k = 0; k < 3; ++k) {
    out[k] = r[k];
    out[k + 3] = v[k] + ws[k];
  }
}

void ecr_to_eci(const frame& f, const double in[6], double out[6]) {
  double y[3], r[3];
  mtxv(f.w, in, y);
  const double spin[3] = {f.omega * y[1], -f.omega * y[0], 0.0};
  double ws[3];
  mxv(f.w, spin, ws);
  const double vrel[3] = {in[3] - ws[0], in[4] - ws[1], in[5] - ws[2]};
  double v[3];
  mtxv(f.m, in, r);
  mtxv(f.m, vrel, v);
  for (int k = 0; k < 3; ++k) {
    out[k] = r[k];
    out[k + 3] = v[k];
  }
}

template <bool ToEcr>
pgs_status convert(int32_t n, const char* utc, const double offsets[], const double in[][6], double out[][6]) {
  if (n < 0 || n > PGSd_GEO_MAX_VALUES || in == nullptr || out == nullptr) return PGSCSC_E_BAD_ARRAY_SIZE;
  const int count = values_of(n);
  double base = 0;
  const pgs_status tst = pgs_geo_time(utc, 0.0, &base);
  if (is_error(tst)) {
    for (int i = 0; i < count; ++i) fill(out[i], 6);
    return tst;
  }
  int bad = 0, no_ut1 = 0;
  bool predicted = false;
  frame f;
  for (int i = 0; i < count; ++i) {
    const double t = base + offset_of(n, offsets, i);
    bool ok = std::isfinite(t) && finite3(in[i]) && finite3(in[i] + 3);
    if (ok) {
      const pgs_status st = frame_at(t, f);
      if (is_error(st)) {
        ok = false;
        ++no_ut1;
      } else {
        predicted = predicted || st == PGSCSC_W_PREDICTED_UT1;
      }
    }
    if (!ok) {
      fill(out[i], 6);
      ++bad;
      continue;
    }
    if constexpr (ToEcr)
      eci_to_ecr(f, in[i], out[i]);
    else
      ecr_to_eci(f, in[i], out[i]);
  }
  if (no_ut1 == count) return PGSTD_E_NO_UT1_VALUE;
  if (bad > 0) return PGSCSC_W_BAD_TRANSFORM_VALUE;
  return predicted ? PGSCSC_W_PREDICTED_UT1 : PGS_S_SUCCESS;
}

}  // namespace

void np_matrix(double tai93, double m[3][3]) {
  double eqeq;
  np_at(tai93, m, &eqeq);
}

}  // namespace geo

using namespace geo;

void pgs_csc_reset() {
  ut1_table = ut1_table_t{};
  ut1_once.forget();
  np_cache = {};
  gmst_cache = {};
  geometry_cache_flush();
}

pgs_status pgs_geo_time(const char* utc, double offset, double* tai93) {
  double t = 0;
  pgs_status st = PGS_TD_UTCtoTAI(utc, &t);
  if (st == PGSTD_W_PRED_LEAPS) st = PGS_S_SUCCESS;
  if (st != PGS_S_SUCCESS) return st;
  *tai93 = t + offset;
  return std::isfinite(*tai93) ? PGS_S_SUCCESS : PGSTD_E_TIME_VALUE_ERROR;
}

pgs_status pgs_csc_eci_to_ecr_matrix(double tai93, double m[3][3], double* omega) {
  frame f;
  const pgs_status st = frame_at(tai93, f);
  if (is_error(st)) return st;
  std::memcpy(m, f.m, sizeof f.m);
  if (omega) *omega = f.omega;
  return st;
}

pgs_status pgs_csc_sidereal_time(double tai93, double* gmst, double* gast) {
  double x, y, ut1_tai;
  const pgs_status st = ut1_at(tai93, &x, &y, &ut1_tai);
  if (is_error(st)) return st;
  const double g = gmst_at(tai93 + TD_TAI_UTC_AT_TAI93 + ut1_tai);
  if (gmst) *gmst = eraAnp(g);
  if (gast) {
    double np[3][3], eqeq;
    np_at(tai93, np, &eqeq);
    *gast = eraAnp(g + eqeq);
  }
  return st;
}

pgs_status PGS_CSC_ECItoECR(int32_t n, const char* utc, const double offsets[], const double pos_vel_eci[][6],
                            double pos_vel_ecr[][6]) {
  return convert<true>(n, utc, offsets, pos_vel_eci, pos_vel_ecr);
}

pgs_status PGS_CSC_ECRtoECI(int32_t n, const char* utc, const double offsets[], const double pos_vel_ecr[][6],
                            double pos_vel_eci[][6]) {
  return convert<false>(n, utc, offsets, pos_vel_ecr, pos_vel_eci);
}

pgs_status PGS_CSC_ECRtoGEO(const double pos_ecr[3], const char* earth_model, double* longitude, double* latitude,
                            double* altitude) {
  if (longitude == nullptr || latitude == nullptr || altitude == nullptr) return PGS_E_TOOLKIT;
  *longitude = *latitude = *altitude = ERR;
  if (pos_ecr == nullptr || !finite3(pos_ecr)) return PGS_E_TOOLKIT;
  double xyz[3] = {pos_ecr[0], pos_ecr[1], pos_ecr[2]};
  double lon, lat, h;
  if (eraGc2gde(PGSd_WGS84_A, WGS84_F, xyz, &lon, &lat, &h) != 0) return PGS_E_TOOLKIT;
  *longitude = lon;
  *latitude = lat;
  *altitude = h;
  pgs_status st = earth_model_status(earth_model);
  if (st == PGS_S_SUCCESS && h < -50000.0) st = PGSCSC_W_INVALID_ALTITUDE;
  return st;
}

pgs_status PGS_CSC_GEOtoECR(double longitude, double latitude, double altitude, const char* earth_model,
                            double pos_ecr[3]) {
  if (pos_ecr == nullptr) return PGS_E_TOOLKIT;
  fill(pos_ecr, 3);
  if (!std::isfinite(longitude) || !std::isfinite(latitude) || !std::isfinite(altitude) ||
      std::fabs(latitude) > PI / 2 + 1e-12)
    return PGS_E_TOOLKIT;
  const double lat = std::clamp(latitude, -PI / 2, PI / 2);
  double xyz[3];
  if (eraGd2gce(PGSd_WGS84_A, WGS84_F, longitude, lat, altitude, xyz) != 0) return PGS_E_TOOLKIT;
  pos_ecr[0] = xyz[0];
  pos_ecr[1] = xyz[1];
  pos_ecr[2] = xyz[2];
  return earth_model_status(earth_model);
}
