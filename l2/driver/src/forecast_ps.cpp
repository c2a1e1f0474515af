// First-guess surface pressure: the forecast surface pressure interpolated in space and time
// to each footprint and carried to its own height (avn_ps_forecast, with the check of the
// forecast files' metadata in checkavn), and the climatological profile extrapolated down to
// the footprint's height where no forecast value can be made (get_surface_pressure).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "file_lookup.h"
#include "file_unit_time.h"
#include "l2_forecast.h"
#include "l2_prep.h"
#include "pgs_met.h"
#include "pgs_pc.h"
#include "status_codes.h"
#include "swath_io.h"
#include "vesk_msg.h"

namespace {

constexpr float FILL = -9999.0f;
constexpr double SEA_LEVEL = 1013.14;   // hPa

// Fields of the two buffer sets: surface pressure, 30-0 hPa layer temperature, surface
// temperature.
enum { SET_P = 0, SET_T30 = 1, SET_TS = 2 };

// Holds a valid time and a failure flag per forecast file, and two buffer sets, enough for the
// pair of files that encloses a footprint's time. file_in tells which file each set holds, -1 for
// none.
struct forecast_state {
  bool started = false;
  double valid[FORECAST_FILES] = {};
  uint8_t failed[FORECAST_FILES] = {};
  int32_t nx = 0, ny = 0;
  int32_t file_in[2] = {-1, -1};
  bool height_loaded = false;
  float sets[2][3][FORECAST_GRID_POINTS];
  float height[FORECAST_GRID_POINTS];
};
forecast_state fc;

// Reference of the pair being checked: the first file's texts and identifier.
struct pair_reference {
  char calendar_date[64] = {0};
  char time_of_day[64] = {0};
  int32_t lid = 0;
} pair_ref;

// One text attribute of version 1 of lid; a failed read ends the run.
void met_text(int32_t lid, const char* block, const char* attr, const char* file, char* out, int32_t size) {
  PGSt_MET_Out v = pgs_met_out_text(out, size);
  if (PGS_MET_GetPCAttr(lid, 1, block, attr, &v) != PGS_S_SUCCESS) {
    vesk_msg(L2_FILE_NOT_READ, "safe_PGS_MET_GetPCAttr", file);
    vesk_fatal_exit();
  }
}

// Does not return, so the code after a failed comparison can rely on the comparison having passed.
[[noreturn]] void check_failed() { vesk_fatal_exit(); }

// Weights the four corners by nearness: fx 0.25 and fy 0.5 give 0.375, 0.125, 0.375 and 0.125. The
// row length nx must be that of the loaded grid, because rows are packed in the buffer.
double bilinear(const float* g, int32_t nx, const forecast_point& p) {
  const double fx = p.fx, fy = p.fy;
  return (1 - fx) * (1 - fy) * g[p.r * nx + p.c] + fx * (1 - fy) * g[p.r * nx + p.c1] +
         (1 - fx) * fy * g[p.r1 * nx + p.c] + fx * fy * g[p.r1 * nx + p.c1];
}

// Loads file f into a buffer set unless one holds it; the pair (i, i + 1) decides which set
// may be overwritten. false when the load failed (the file is flagged).
bool load(int32_t f, int32_t i, int32_t gribflag) {
  if (fc.file_in[0] == f || fc.file_in[1] == f) return true;
  // Spares the set that holds the other file of the pair. With files 2 and 3 loaded and pair (3,
  // 4) wanted, set 0 holds 2, which is outside the pair, so file 4 replaces it.
  const int32_t s = (fc.file_in[0] == i || fc.file_in[0] == i + 1) ? 1 : 0;
  uint8_t request = AVN_SURFACE_PRESSURE | AVN_LAYER_TEMPERATURE | AVN_SURFACE_TEMPERATURE;
  if (!fc.height_loaded) request |= AVN_SURFACE_HEIGHT;
  int32_t nx = 0, ny = 0;
  // Marked empty before the read, so that a partly overwritten set is not taken for its former
  // file if the read fails.
  fc.file_in[s] = -1;
  const int32_t st = avn_get_fields(f, nx, ny, fc.sets[s][SET_P], fc.sets[s][SET_T30], fc.sets[s][SET_TS],
                                    fc.height, request, gribflag);
  // The height grid counts as loaded even when another field of the same file failed; it is then
  // not requested again.
  if ((request & AVN_SURFACE_HEIGHT) && st >= 0 && !(st & AVN_SURFACE_HEIGHT)) fc.height_loaded = true;
  // A grid that the bilinear interpolation cannot use counts as a failed load.
  if (st != 0 || nx < 1 || ny < 2 || int64_t{nx} * ny > FORECAST_GRID_POINTS) {
    // The flag keeps this file from being read again until a reset makes avn_ps_forecast clear it.
    fc.failed[f] = 1;
    return false;
  }
  fc.nx = nx, fc.ny = ny;
  fc.file_in[s] = f;
  return true;
}

}  // namespace

// The valid times and failure flags need no clearing here, because started = false makes the next
// avn_ps_forecast call refill them.
void avn_ps_forecast_reset() {
  fc.started = false;
  fc.nx = fc.ny = 0;
  fc.file_in[0] = fc.file_in[1] = -1;
  fc.height_loaded = false;
  pair_ref = pair_reference{};
}

// Returns the first pair that encloses t, or -1 with weight untouched. Valid times of 0, 10800 and
// 21600 s with t = 13500 give pair 1 and weight 0.25; a negative first time rules a pair out.
int32_t forecast_pair(const double* valid, double t, float& weight) {
  for (int32_t i = 0; i + 1 < FORECAST_FILES; ++i)
    if (valid[i] >= 0.0 && valid[i] <= t && t <= valid[i + 1]) {
      weight = static_cast<float>((t - valid[i]) / (valid[i + 1] - valid[i]));
      return i;
    }
  return -1;
}

bool forecast_grid_point(double lat, double lon, int32_t nx, int32_t ny, forecast_point& p) {
  // The negated comparisons also reject NaN. Two rows are the minimum, since r1 is r + 1.
  if (!(lat >= -90.0 && lat <= 90.0) || !(lon >= -360.0 && lon <= 360.0) || nx < 1 || ny < 2) return false;
  double lambda = lon < 0.0 ? lon + 360.0 : lon;
  const double x = lambda / 360.0 * nx;
  // The fraction is taken before the column wraps. With nx = 360, longitude -0.5 becomes 359.5: c
  // = 359, fx = 0.5 and c1 = 0. Longitude 360 wraps to column 0 with fx = 0.
  int32_t c = static_cast<int32_t>(x);
  const float fx = static_cast<float>(x - c);
  c %= nx;
  p.c = c;
  p.c1 = (c + 1) % nx;
  p.fx = fx;
  // Row 0 is at the north pole. At the south pole the formula would give row ny - 1 and put r1
  // outside the grid, so the last two rows are used with full weight on the second.
  if (lat == -90.0) {
    p.r = ny - 2;
    p.fy = 1.0f;
  } else {
    const float y = static_cast<float>((90.0 - lat) / 180.0 * (ny - 1));
    p.r = static_cast<int32_t>(y);
    p.fy = y - static_cast<float>(p.r);
    if (p.r > ny - 2) {   // rounded onto the last row
      p.r = ny - 2;
      p.fy = 1.0f;
    }
  }
  p.r1 = p.r + 1;
  return true;
}

// Footprints are 1-based and records starts at footprint 1. The reference time matters only on the
// first call after a reset, and the result is 0 even where PSurfStd was set to fill.
int32_t avn_ps_forecast(const int32_t& first, const int32_t& last, const double& reference, level2_data* records,
                        const int32_t& gribflag) {
  if (!fc.started) {
    for (int32_t f = 0; f < FORECAST_FILES; ++f) {
      fc.valid[f] = avn_get_tai(f, reference);
      fc.failed[f] = 0;
    }
    fc.started = true;
  }
  bool checked = false;
  for (int32_t k = first; k <= last; ++k) {
    level2_data& r = records[k - 1];
    float w = 0.0f;
    const int32_t i = forecast_pair(fc.valid, r.Time, w);
    if (i < 0) {
      r.PSurfStd = FILL;
      continue;
    }
    if (!checked) {
      checked = true;
      // The second file is checked against the first one's reference only when the first
      // one is there to give it.
      if (checkavn(i, fc.valid[i], 1, gribflag) == 1 || checkavn(i + 1, fc.valid[i + 1], 0, gribflag) == 1) {
        r.PSurfStd = FILL;
        return 0;
      }
    }
    // Both loads are given i as the start of the pair, so loading the second file cannot overwrite
    // the first.
    if (fc.failed[i] || fc.failed[i + 1] || !load(i, i, gribflag) || !load(i + 1, i, gribflag)) {
      r.PSurfStd = FILL;
      continue;
    }
    forecast_point p{};
    // No pressure is carried to the footprint's height from a height grid never read.
    if (!fc.height_loaded || !forecast_grid_point(r.Latitude, r.Longitude, fc.nx, fc.ny, p)) {
      r.PSurfStd = FILL;
      continue;
    }
    // After two successful loads one set holds file i and the other i + 1, in either order; w is
    // the weight of the later file.
    const int32_t a = fc.file_in[0] == i ? 0 : 1, b = 1 - a;
    const auto mix = [&](int field) {
      return (1.0 - w) * bilinear(fc.sets[a][field], fc.nx, p) + w * bilinear(fc.sets[b][field], fc.nx, p);
    };
    const double pres = mix(SET_P), t30 = mix(SET_T30), ts = mix(SET_TS);
    const double z = bilinear(fc.height, fc.nx, p);
    // Carries the pressure over the height difference. A footprint 100 m above the grid height
    // with t30 = 288 has a ratio of 0.99661, and 100000 Pa becomes about 988.19 hPa. A footprint
    // below the grid height gets a higher pressure.
    const double ratio = 1.0 - (double(r.topog) - z) * 9.80665 / (1005.0 * t30);
    r.PSurfStd = static_cast<float>(pres * std::pow(ratio, 3.5) * 0.01);
    r.tsurf_forecast = static_cast<float>(ts);
  }
  return 0;
}

void get_hdfattrname(const int32_t& lid, const int32_t& version, const char*& name) {
  char attr[1025] = {0};
  if (PGS_PC_GetFileAttr(lid, version, 1, 1025, attr) != PGS_S_SUCCESS) {
    name = nullptr;
    vesk_msg(MET_NO_ATTR_TEXT, "get_hdfattrname", lid, version);
    vesk_fatal_exit();
  }
  const char* dot = std::strrchr(attr, '.');
  // The returned names are string literals, so the caller has nothing to free.
  name = dot && std::strncmp(dot, ".met", 4) == 0 ? "coremetadata.0" : "coremetadata";
}

// Returns 1 when the file is not available and 0 when it passes; metadata that contradict the
// expected file end the run. A call with first set stores the texts that the call for the second
// file compares with.
int32_t checkavn(const int32_t& file, const double& valid, const int32_t& first, const int32_t& gribflag) {
  constexpr const char* MODULE = "check_avn";
  if (file < 0 || file >= FORECAST_FILES) return 1;
  const int32_t lid = forecast_files[file].lid;
  char name[VESK_FILE_NAME_SIZE];
  vesk_file_name(uint32_t(lid), name);
  if (std::strncmp(name, "(no filename for lid", 20) == 0) return 1;
  // For GRIB input only the opening is tested; the metadata comparisons below are skipped.
  if (gribflag) {
    FILE* stream = nullptr;
    if (PGS_IO_Gen_Open(lid, PGSd_IO_Gen_Read, &stream, 1) != PGS_S_SUCCESS || !stream) return 1;
    PGS_IO_Gen_Close(stream);
    return 0;
  }
  if (!swath_file_exists(lid)) return 1;
  const char* block = nullptr;
  get_hdfattrname(lid, 1, block);
  char short_name[64] = {0}, date[64] = {0}, tod[64] = {0};
  met_text(lid, block, "ShortName", name, short_name, sizeof short_name);
  met_text(lid, block, "CalendarDate", name, date, sizeof date);
  met_text(lid, block, "TimeofDay", name, tod, sizeof tod);

  int32_t year = 0, month = 0, day = 0, hour = 0;
  std::sscanf(date, "%d-%d-%d", &year, &month, &day);
  std::sscanf(tod, "%d", &hour);
  const int32_t zero = 0;
  const double fraction = 0.0;
  const double analysis = date_to_tai(year, month, day, hour, zero, zero, fraction);
  const double lead = std::fabs(valid - analysis);

  // The lead time repeats every three files: indices 0, 1, 2 give 3, 6, 9 hours. Index 4 gives 6,
  // so AVI6_AN or AVI6_ANH and a lead of 21600 s are expected.
  const int32_t hours = 3 * (file % 3 + 1);
  char expected[16], expected_h[16];
  std::snprintf(expected, sizeof expected, "AVI%d_AN", hours);
  std::snprintf(expected_h, sizeof expected_h, "AVI%d_ANH", hours);
  if (std::strcmp(short_name, expected) != 0 && std::strcmp(short_name, expected_h) != 0) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "AVI%d_AN[H]", hours);
    vesk_msg(AVN_CHECK_FILE, MODULE, name);
    vesk_msg(AVN_SHORT_NAME, MODULE, short_name, lid, wanted);
    check_failed();
  }
  if (std::fabs(lead - 3600.0 * hours) > 1e-7) {
    vesk_msg(AVN_CHECK_FILE, MODULE, name);
    vesk_msg(AVN_LEAD_TIME, MODULE, hours, lead, lid);
    check_failed();
  }
  if (first) {
    std::snprintf(pair_ref.calendar_date, sizeof pair_ref.calendar_date, "%s", date);
    std::snprintf(pair_ref.time_of_day, sizeof pair_ref.time_of_day, "%s", tod);
    pair_ref.lid = lid;
    return 0;
  }
  const auto differs = [&](const char* what, const char* text) {
    vesk_msg(AVN_CHECK_FILE, MODULE, name);
    vesk_msg(AVN_ANALYSIS_DIFFERS, MODULE, what, text, pair_ref.lid, lid);
    check_failed();
  };
  if (std::strcmp(tod, pair_ref.time_of_day) != 0) differs("TimeofDay", tod);
  if (std::strcmp(date, pair_ref.calendar_date) != 0) differs("CalendarDate", date);
  if (std::abs(lid - pair_ref.lid) > 3) {
    vesk_msg(AVN_CHECK_FILE, MODULE, name);
    vesk_msg(AVN_LID_SPACING, MODULE, "LIDS", pair_ref.lid, lid);
    check_failed();
  }
  return 0;
}

// Sums layer thicknesses upward from sea level until the top of a layer lies above the footprint,
// then comes down inside that layer. Needs plev to increase with the index and TAirSup to be
// filled.
float get_surface_pressure(const level2_data& r) {
  if (r.topog < 0.0f) return static_cast<float>(SEA_LEVEL);
  const int32_t nlev = std::min<int32_t>(l2h_ret.nlev, L2_LEVELS);
  const float* plev = l2h_ret.plev;
  double h = 0.0;
  for (int32_t lev = nlev; lev >= 2; --lev) {
    const double scale = 29.27095389353143 * r.TAirSup[lev - 1];
    const double upper = plev[lev - 2], lower = plev[lev - 1];
    // Layers entirely below sea level are skipped; the one containing it starts the sum at
    // SEA_LEVEL instead of at its lower level.
    if (upper < SEA_LEVEL) {
      if (lower < SEA_LEVEL) h += scale * std::log(lower / upper);
      else h = scale * std::log(SEA_LEVEL / upper);
      // With upper = 986 hPa and 288 K, h is about 228.9 m; a height of 100 m then gives 986 *
      // exp(128.9 / 8430) = 1001.19 hPa.
      if (h > r.topog) return static_cast<float>(upper * std::exp((h - r.topog) / scale));
    }
  }
  // Reached when the footprint is not below the top of the highest layer.
  return FILL;
}
