// Per-scan-set preparation: the option words, the MODIS land-surface emissivity sampled over
// the infrared spots, the level-2 initialisation, the standard pressure grid, and the
// microwave records l2d_mw turned into the starting state of every retrieval
// (vesk_pre_retrieval: geolocation, view angle, topography, emissivity first guess,
// climatology, first-guess surface pressure, surface level, boundaries, day or night).
#include <mfhdf.h>
// mfhdf.h first: the grid interface's header needs its types.
#include <HdfEosDef.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "file_lookup.h"
#include "hdf_input_check.h"
#include "l2_blocks.h"
#include "l2_climatology.h"
#include "l2_initialize.h"
#include "l2_prep.h"
#include "l2_rad.h"
#include "level2_init.h"
#include "ncep_clim_reader.h"
#include "pge.h"
#include "status_codes.h"
#include "vesk_msg.h"

// The three option flags are set by initialize_sts on its first call and keep their values until a
// call after initialize_sts_reset.
int32_t modis_ccc = 0;
int32_t modis_fcc = 0;
int32_t is_grib = 0;
int32_t current_ss = 0;
// Size of the terrain grid that the retrieval stages' terrain lookups assume.
int32_t NLAT_DEM = 0;
int32_t NLON_DEM = 0;

namespace {

constexpr const char* MODULE = "intialize_sts";
constexpr const char* GRID_NAME = "MODIS_MONTHLY_0.05DEG_CMG_LST";
constexpr int32_t MODIS_BANDS = 6;
// The order fixes the band index of MODIS_emis, MODIS_emis_spots and band_ok, so Emis_32 is band 0
// and Emis_20 band 5.
constexpr const char* MODIS_FIELDS[MODIS_BANDS] = {"Emis_32", "Emis_31", "Emis_29", "Emis_23", "Emis_22", "Emis_20"};
// A cell is 0.05 degree wide: 180 / 0.05 = 3600 rows and 360 / 0.05 = 7200 columns. The last
// number limits how many columns are sampled across one spot.
constexpr int32_t MODIS_ROWS = 3600, MODIS_COLUMNS = 7200, MODIS_MAX_COLUMNS = 100;
constexpr int32_t FIXED_BUFFER = 65536;
constexpr float FILL = -9999.0f;
constexpr const char* MONTHS[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Each flag belongs to one function, initialize_sts and vesk_pre_retrieval in this order;
// initialize_sts_reset raises both again.
bool sts_first_call = true;
bool pre_first_call = true;

// A nonzero lid together with gid -1 means that this month was tried and could not be opened. The
// heap buffer outlives a change of month.
struct modis_grid_state {
  int32_t lid = 0;   // identifier of the month in use (0 before the first)
  int32_t fid = -1, gid = -1;
  uint8_t* heap = nullptr;
  size_t heap_size = 0;
  bool exit_hook = false;
  bool band_ok[MODIS_BANDS] = {};
} mg;
uint8_t fixed_buffer[FIXED_BUFFER];

void close_at_exit() { modis_grid_close(); }

// Opens the grid of lid after closing the previous one; false when it is not available.
bool open_modis(int32_t lid) {
  // Closing sets lid to 0, so the new value has to be stored afterwards. It stays stored when the
  // opening fails, which keeps the same month from being tried again for each scan set.
  modis_grid_close();
  mg.lid = lid;
  char name[VESK_FILE_NAME_SIZE];
  vesk_file_name(uint32_t(lid), name);
  // The 20 characters compared end just before the number, so the test holds for any lid.
  if (std::strncmp(name, "(no filename for lid", 20) == 0) {
    vesk_msg(MODIS_NO_FILE, MODULE, lid);
    return false;
  }
  // Index 0 is lid 2401 (JAN) and index 11 is lid 2412 (DEC); sample_modis_emissivity passes no
  // other values.
  if (print_Level2 >= 1) vesk_msg(MODIS_GRID_OPENING, MODULE, MONTHS[lid - 2401], name);
  // A damaged file never reaches the HDF-EOS library, which would end the run with a signal.
  char why[256];
  if (hdf_input_check(name, why, sizeof why) == HDF_INPUT_DAMAGED) {
    vesk_msg(MODIS_OPEN_FAILED, MODULE, std::string(name) + ": " + why);
    return false;
  }
  mg.fid = GDopen(name, DFACC_READ);
  if (mg.fid == -1) {
    vesk_msg(MODIS_OPEN_FAILED, MODULE, name);
    return false;
  }
  // A grid whose vgroup is there but whose description is not would be attached, and its
  // description then followed to nothing.
  const std::string metadata = hdfeos_struct_metadata(mg.fid);
  mg.gid = struct_metadata_names_grid(metadata, GRID_NAME) ? GDattach(mg.fid, const_cast<char*>(GRID_NAME)) : -1;
  if (mg.gid == -1) {
    vesk_msg(MODIS_ATTACH_FAILED, MODULE, GRID_NAME, name);
    // With the file closed here and fid back at -1, a later modis_grid_close does not close it a
    // second time.
    GDclose(mg.fid);
    mg.fid = -1;
    return false;
  }
  // Each band read only when it is the whole grid in bytes: a read writes the field's own
  // rank and type into the box buffer.
  for (int b = 0; b < MODIS_BANDS; ++b) {
    int32_t rank = 0, dims[2] = {0, 0}, type = 0;
    // The box buffer has one byte per cell, so a wider type would overrun it. A band that fails
    // the test is passed over while the others are still read.
    mg.band_ok[b] = grid_field_info(mg.gid, MODIS_FIELDS[b], metadata, rank, dims, type) && rank == 2 &&
                    dims[0] == MODIS_ROWS && dims[1] == MODIS_COLUMNS && (type == DFNT_UINT8 || type == DFNT_INT8);
  }
  // The hook is registered once per run. If atexit refuses, the flag stays false and the next
  // opening tries again.
  if (!mg.exit_hook) mg.exit_hook = std::atexit(close_at_exit) == 0;
  return true;
}

// Buffer for a box of `bytes`: the fixed one, or the kept heap buffer grown to fit.
uint8_t* box_buffer(size_t bytes) {
  if (bytes <= FIXED_BUFFER) return fixed_buffer;
  if (bytes > mg.heap_size) {
    // The result goes to p first: when realloc fails, the old block remains valid and mg.heap
    // still points to it.
    void* p = std::realloc(mg.heap, bytes);
    if (!p) return nullptr;
    mg.heap = static_cast<uint8_t*>(p);
    mg.heap_size = bytes;
  }
  return mg.heap;
}

// Sums instead of means, so the nine spots of a footprint can be added up without reading their
// cells again.
struct sums {
  int32_t n = 0;
  double sum = 0, sumsq = 0;
};

// The grid boxes of the nine spots of one footprint; false (and every MODIS value of the
// record -9999) when a spot lies outside the globe.
bool spot_boxes(level2_data& r, modis_box (&boxes)[3][3]) {
  double lat[3][3], lon[3][3];
  bool outside = false;
  for (int n = 0; n < 3; ++n)
    for (int m = 0; m < 3; ++m) {
      lat[n][m] = r.latVESK[n][m];
      lon[n][m] = r.lonVESK[n][m];
      // The test is written as a negation so that a NaN, which fails every comparison, counts as
      // outside. A fill value of -9999 is caught as well, and 0.01 degree of rounding is allowed.
      if (!(lat[n][m] >= -90.01 && lat[n][m] <= 90.01 && lon[n][m] >= -180.01 && lon[n][m] <= 180.01)) outside = true;
    }
  if (outside) {
    std::fill_n(r.MODIS_emis, MODIS_BANDS, FILL);
    std::fill_n(r.MODIS_emis_dev, MODIS_BANDS, FILL);
    std::fill_n(&r.MODIS_emis_spots[0][0][0], MODIS_BANDS * 9, FILL);
    std::fill_n(&r.MODIS_emis_spots_dev[0][0][0], MODIS_BANDS * 9, FILL);
    return false;
  }
  for (int n = 0; n < 3; ++n)
    for (int m = 0; m < 3; ++m) {
      // Brings all longitudes within half a turn of the first spot so that they can be
      // interpolated across the date line. With the first at 179.9, a spot at -179.9 differs by
      // -359.8 and becomes 180.1.
      if (lon[n][m] - lon[0][0] > 180.0) lon[n][m] -= 360.0;
      else if (lon[n][m] - lon[0][0] < -180.0) lon[n][m] += 360.0;
    }
  // Outer corners of the field of regard, then the 4 x 4 spot corners between them.
  double clat[2][2], clon[2][2];
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) {
      // Goes half the distance from centre to corner spot beyond the corner spot: centre 10 and
      // corner 11 give 11.5. Latitudes stop at the poles, while longitudes may pass 180 and are
      // brought back by modis_spot_box.
      clat[a][b] = std::clamp(1.5 * lat[2 * a][2 * b] - 0.5 * lat[1][1], -90.0, 90.0);
      clon[a][b] = 1.5 * lon[2 * a][2 * b] - 0.5 * lon[1][1];
    }
  double qlat[4][4], qlon[4][4];
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      // The weights run over 0, 1/3, 2/3 and 1, so the bilinear mix gives the outer corners
      // themselves at the ends and two points between them on each side.
      const double u = a / 3.0, v = b / 3.0;
      qlat[a][b] = (1 - u) * (1 - v) * clat[0][0] + (1 - u) * v * clat[0][1] + u * (1 - v) * clat[1][0] +
                   u * v * clat[1][1];
      qlon[a][b] = (1 - u) * (1 - v) * clon[0][0] + (1 - u) * v * clon[0][1] + u * (1 - v) * clon[1][0] +
                   u * v * clon[1][1];
    }
  for (int n = 0; n < 3; ++n)
    for (int m = 0; m < 3; ++m) {
      // A spot takes the four points around it, and its box is the upright rectangle that holds
      // them. For a slanted field of regard neighbouring boxes can therefore overlap.
      const double la[4] = {qlat[n][m], qlat[n + 1][m], qlat[n][m + 1], qlat[n + 1][m + 1]};
      const double lo[4] = {qlon[n][m], qlon[n + 1][m], qlon[n][m + 1], qlon[n + 1][m + 1]};
      boxes[n][m] = modis_spot_box(*std::min_element(la, la + 4), *std::max_element(la, la + 4),
                                   *std::min_element(lo, lo + 4), *std::max_element(lo, lo + 4));
    }
  return true;
}

// Samples footprints first..last. The spots' boxes are read as one box per band that holds
// them all (a field read decompresses the field's storage, so one read per band and scan
// set, not one per spot); each spot then takes the cells of its own box and column stride.
void sample_footprints(int32_t first, int32_t last) {
  // Both arrays persist between calls, but the entries of first..last are set anew below before
  // they are read.
  static modis_box boxes[L2_FOOTPRINTS][3][3];
  static bool usable[L2_FOOTPRINTS];
  // Starts as an empty box, lower ends past the grid and upper ends at -1, so the first real box
  // replaces all four. If row1 is still -1 after the loop, no footprint was usable and nothing is
  // read.
  modis_box u{MODIS_ROWS, -1, MODIS_COLUMNS, -1, 1, 0};
  for (int32_t fp = first; fp <= last; ++fp) {
    usable[fp - 1] = spot_boxes(l2d_mw[fp - 1], boxes[fp - 1]);
    if (!usable[fp - 1]) continue;
    for (const auto& row : boxes[fp - 1])
      for (const modis_box& b : row) {
        u.row0 = std::min(u.row0, b.row0), u.row1 = std::max(u.row1, b.row1);
        u.col0 = std::min(u.col0, b.col0), u.col1 = std::max(u.col1, b.col1);
      }
  }
  if (u.row1 < 0) return;
  // Boxes on both sides of the date line make this box span nearly all columns: 100 rows of 7200
  // are 720000 bytes, more than the fixed buffer holds.
  const int32_t rows = u.row1 - u.row0 + 1, columns = u.col1 - u.col0 + 1;
  const size_t bytes = size_t(rows) * size_t(columns);
  uint8_t* buf = box_buffer(bytes);
  for (int32_t fp = first; fp <= last; ++fp) {
    if (!usable[fp - 1]) continue;
    level2_data& r = l2d_mw[fp - 1];
    // The fill values go in before the buffer is checked and before any band is read, so a missing
    // buffer or a failed band leaves -9999 and not values from an earlier scan set.
    std::fill_n(r.MODIS_emis, MODIS_BANDS, FILL);
    std::fill_n(r.MODIS_emis_dev, MODIS_BANDS, FILL);
    std::fill_n(&r.MODIS_emis_spots[0][0][0], MODIS_BANDS * 9, FILL);
    std::fill_n(&r.MODIS_emis_spots_dev[0][0][0], MODIS_BANDS * 9, FILL);
  }
  if (!buf) {
    vesk_msg(MODIS_NO_MEMORY, MODULE, static_cast<int32_t>(std::min<size_t>(bytes, INT32_MAX)));
    return;
  }
  for (int b = 0; b < MODIS_BANDS; ++b) {
    int32_t start[2] = {u.row0, u.col0}, stride[2] = {1, 1}, edge[2] = {rows, columns};
    if (!mg.band_ok[b] || GDreadfield(mg.gid, MODIS_FIELDS[b], start, stride, edge, buf) != 0) {
      vesk_msg(MODIS_READ_FAILED, MODULE, MODIS_FIELDS[b]);
      continue;
    }
    for (int32_t fp = first; fp <= last; ++fp) {
      if (!usable[fp - 1]) continue;
      level2_data& r = l2d_mw[fp - 1];
      sums total;
      for (int n = 0; n < 3; ++n)
        for (int m = 0; m < 3; ++m) {
          const modis_box& box = boxes[fp - 1][n][m];
          sums s;
          for (int32_t row = box.row0; row <= box.row1; ++row) {
            // The buffer begins at row u.row0 and column u.col0, row after row. With u.row0 = 100
            // and 500 columns, row 102 starts at byte 1000.
            const uint8_t* line = buf + size_t(row - u.row0) * size_t(columns);
            for (int32_t k = 0; k < box.columns_read; ++k) {
              const uint8_t v = line[box.col0 + k * box.stride - u.col0];
              // A zero cell counts neither in the mean nor in n, so a box of mostly zero cells can
              // fall below the minimum of modis_stats.
              if (v == 0) continue;
              // Turns the stored byte into an emissivity: 245 gives 0.98 and 255 gives 1.0.
              const double e = v * 0.002 + 0.49;
              ++s.n;
              s.sum += e;
              s.sumsq += e * e;
            }
          }
          modis_stats(s.n, s.sum, s.sumsq, r.MODIS_emis_spots[b][n][m], r.MODIS_emis_spots_dev[b][n][m]);
          total.n += s.n;
          total.sum += s.sum;
          total.sumsq += s.sumsq;
        }
      // The footprint's values come from all its cells, not from the nine spot means, so a spot
      // with more cells weighs more. A spot with too few cells for a mean of its own still
      // contributes here.
      modis_stats(total.n, total.sum, total.sumsq, r.MODIS_emis[b], r.MODIS_emis_dev[b]);
    }
  }
}

}  // namespace

void modis_grid_close() {
  // The grid is detached before its file is closed. The -1 tests make a repeated call harmless,
  // which matters because the exit hook, the reset and open_modis all call this.
  if (mg.gid != -1) GDdetach(mg.gid);
  if (mg.fid != -1) GDclose(mg.fid);
  mg.gid = mg.fid = -1;
  mg.lid = 0;
}

// Mean and sample deviation from running sums; fewer than five values give -9999 for both.
void modis_stats(int32_t n, double sum, double sumsq, float& mean, float& dev) {
  if (n < 5) {
    mean = dev = FILL;
    return;
  }
  mean = static_cast<float>(sum / n);
  // For the values 1 to 5 the sums are 15 and 55, so the variance is (55 - 45) / 4 = 2.5. A
  // negative result too large to be rounding yields -9999 as deviation.
  const double var = (sumsq - sum * sum / n) / (n - 1);
  // A variance that vanishes against the sum of squares is rounding: the values are equal.
  if (std::fabs(var) < 1.1920928955078125e-07 * sumsq) dev = 0.0f;
  else if (var > 0.0) dev = static_cast<float>(std::sqrt(var));
  else dev = FILL;
}

// Turns a latitude and longitude range in degrees into grid rows and columns, with both ends
// included. The longitudes may lie beyond 180 on either side, as spot_boxes produces them.
modis_box modis_spot_box(double lat_min, double lat_max, double lon_min, double lon_max) {
  if (lon_min > 180.0) lon_min -= 360.0, lon_max -= 360.0;
  if (lon_max < -180.0) lon_min += 360.0, lon_max += 360.0;
  // A box reaching past 180 degrees cannot be one run of columns. If the larger part lies beyond,
  // that part is kept: 179 to 182 has 1 degree before and 2 after, and becomes -180 to -178.
  if (lon_max > 180.0 && lon_max - 180.0 > 180.0 - lon_min) {
    lon_min = -180.0;
    lon_max -= 360.0;
  }
  if (lon_min < -180.0 && lon_max + 180.0 > -180.0 - lon_min) {
    lon_min += 360.0;
    lon_max = 180.0;
  }
  lon_max = std::min(lon_max, 180.0);
  lon_min = std::max(lon_min, -180.0);
  // Rows count from the north pole: latitude 45 gives row 900. Latitude -90 comes to 3600 and is
  // held at 3599, the last row.
  const auto row = [](double lat) { return std::clamp(int32_t((90.0 - lat) * 20.0 + 0.5), 0, MODIS_ROWS - 1); };
  // Columns count from -180: longitude 0 gives column 3600, and 180 is held at 7199.
  const auto col = [](double lon) { return std::clamp(int32_t((lon + 180.0) * 20.0 + 0.5), 0, MODIS_COLUMNS - 1); };
  modis_box b{};
  // The northern edge has the smaller row number, so lat_max gives the first row.
  b.row0 = row(lat_max);
  b.row1 = row(lat_min);
  b.col0 = col(lon_min);
  b.col1 = std::max(col(lon_max), b.col0);
  const int32_t columns = b.col1 - b.col0 + 1;
  // The smallest step that keeps a spot within 100 columns. For 250 columns the step is 249 / 100
  // + 1 = 3 and 249 / 3 + 1 = 84 columns are used, the last at offset 249, still inside the box.
  b.stride = columns > MODIS_MAX_COLUMNS ? (columns - 1) / MODIS_MAX_COLUMNS + 1 : 1;
  b.columns_read = (columns - 1) / b.stride + 1;
  return b;
}

void sample_modis_emissivity(int32_t month, int32_t first, int32_t last) {
  int32_t lid = 2400 + month;
  if (month < 1 || month > 12) {
    // A month out of range is logged and December's grid is used in its place.
    lid = 2412;
    vesk_msg(MODIS_BAD_MONTH, MODULE, month);
  }
  // The grid stays open between scan sets and changes only with the month. For a month whose
  // opening failed before, lid matches and the test of gid below ends the call.
  if (lid != mg.lid && !open_modis(lid)) return;
  if (mg.gid == -1) return;
  sample_footprints(first, last);
}

// Gives the two months that enclose the date, each taken as centred near day 16, and how far the
// date has moved from the first to the second. January 15 gives December, January and 29/30;
// January 16 gives January, February and 0.
void ncep_months(int32_t month, int32_t day, int32_t& first, int32_t& second, float& weight) {
  if (day > 15) {
    weight = static_cast<float>(day - 16) / 30.0f;
    first = month;
    second = month == 12 ? 1 : month + 1;
  } else {
    weight = static_cast<float>(day + 14) / 30.0f;
    first = month == 1 ? 12 : month - 1;
    second = month;
  }
}

float view_angle(float satzen, float height) {
  // The sine rule on a sphere of radius 6371.004 km, with the height in km, turns the zenith angle
  // at the ground into the angle at the satellite. A zenith angle of 60 at 705 km gives about 51.2
  // degrees.
  return static_cast<float>(std::asin(std::sin(satzen * 0.01745329238474369) / (1.0 + height / 6371.004)) *
                            57.2957763671875);
}

// After this the next initialize_sts reads its options again, and the next vesk_pre_retrieval
// reloads both climatology months.
void initialize_sts_reset() {
  sts_first_call = true;
  pre_first_call = true;
  modis_grid_close();
}

namespace {

// Reads month `month` of the NCEP climatology into a slice unless it holds it already.
void load_ncep_month(int32_t month, float* slice, int32_t& loaded) {
  if (loaded == month) return;
  char name[VESK_FILE_NAME_SIZE];
  vesk_file_name(2004u, name);
  int32_t st = 0;
  read_ncep_clim(month, name, slice, st);
  if (st != 0) {
    vesk_msg(L2_FILE_NOT_READ, "vesk_pre_retrieval", name);
    vesk_fatal_exit();
  }
  // Set only after a good read, so the number describes what the slice really holds; 0 stands for
  // an empty slice.
  loaded = month;
}

// Index (1..28) of the standard level nearest to p (the first of equals).
int16_t nearest_std(float p) {
  int16_t best = 1;
  for (int16_t k = 2; k <= L2_STD_LEVELS; ++k)
    if (std::fabs(L2_PRESS_STD[k - 1] - p) < std::fabs(L2_PRESS_STD[best - 1] - p)) best = k;
  return best;
}

// Geolocation, angles, topography and the emissivity first guess of one footprint.
void prepare_footprint(level2_data& r, const scan_set_record& s, int32_t matchup) {
  // The middle spot of the middle line gives the footprint its time and position. If its state is
  // nonzero, the AMSU footprint gives them instead.
  const footprint_geo& centre = s.vesk[1][1].geo;
  const bool from_amsu = centre.state != 0;
  // A generic lambda, because the two sources are different types that share these field names.
  const auto copy = [&](const auto& g) {
    r.Time = g.Time;
    r.Latitude = g.Latitude;
    r.Longitude = g.Longitude;
    r.utc_sec = g.utc_sec;
    std::copy_n(g.utc_ymdhm, 5, r.utc_ymdhm);
    r.satzen = g.satzen;
    r.satazi = g.satazi;
    r.solzen = g.solzen;
    r.solazi = g.solazi;
    r.ftptgeoqa = g.ftptgeoqa;
    r.zengeoqa = g.zengeoqa;
    r.sun_glint_distance = g.sun_glint_distance;
  };
  if (from_amsu) {
    copy(s.amsu);
    r.sat_height = scan_set_hdr.hdr_amsu.satheight;
  } else {
    copy(centre);
    // Index 1 is the header of the second line, the line the centre spot belongs to.
    r.sat_height = scan_set_hdr.hdr_vesk[1].satheight;
  }
  // Has to follow the branch above, which sets both the zenith angle and the height.
  r.scanang = view_angle(r.satzen, r.sat_height);
  // In normal mode the granule's glint count is the level-1B one; matchup mode counts here.
  if (matchup && r.sun_glint_distance >= 0 && r.sun_glint_distance <= 50)
    granule_header.l2.head.num_glint_50km = static_cast<int16_t>(granule_header.l2.head.num_glint_50km + 1);
  r.satzen_amsu = s.amsu.satzen;
  r.satazi_amsu = s.amsu.satazi;
  r.satzen_hsb = s.hsb[1][1].satzen;
  r.satazi_hsb = s.hsb[1][1].satazi;

  int32_t n = 0;
  double topog = 0, land = 0;
  uint16_t dem = 0;
  for (const auto& row : s.vesk)
    for (const vesk_l1b_footprint& f : row)
      if (f.geo.state == 0 && f.geo.topog > -9999.0f) {
        ++n;
        topog += f.geo.topog;
        land += f.geo.landFrac;
        dem |= f.geo.demgeoqa;
      }
  // At least six of the nine spots must be usable for a mean of their own; with five or fewer, the
  // AMSU footprint's topography and land fraction are taken.
  if (n >= 6) {
    topog /= n;
    land /= n;
    double te = 0, le = 0;
    for (const auto& row : s.vesk)
      for (const vesk_l1b_footprint& f : row)
        if (f.geo.state == 0 && f.geo.topog > -9999.0f) {
          // Adds each spot's own squared error to its squared distance from the mean, which is why
          // the mean needs a pass of its own. If every spot has an error of 3 and lies 4 from the
          // mean, the result is the root of 9 + 16, or 5.
          te += double(f.geo.topog_err) * f.geo.topog_err + (f.geo.topog - topog) * (f.geo.topog - topog);
          le += double(f.geo.landFrac_err) * f.geo.landFrac_err + (f.geo.landFrac - land) * (f.geo.landFrac - land);
        }
    r.topog = static_cast<float>(topog);
    r.landFrac = static_cast<float>(land);
    r.topog_err = static_cast<float>(std::sqrt(te / n));
    r.landFrac_err = static_cast<float>(std::sqrt(le / n));
    r.demgeoqa = dem;
  } else {
    r.topog = s.amsu.topog;
    r.topog_err = s.amsu.topog_err;
    r.landFrac = s.amsu.landFrac;
    r.landFrac_err = s.amsu.landFrac_err;
    r.demgeoqa = s.amsu.demgeoqa;
  }
  // Taken from the AMSU record in both cases, where stamp stored the index counted from 0.
  r.footprint_index = s.amsu.footprint_index;

  std::fill_n(r.emisIRStd, 100, FILL);
  std::fill_n(r.rhoIRStd, 100, FILL);
  std::fill_n(r.freqEmis, 100, FILL);
  constexpr float FREQ[7] = {769, 909, 1111, 2105, 2500, 2857, 3333};
  for (int k = 0; k < 7; ++k) {
    r.freqEmis[k] = FREQ[k];
    r.rhoIRStd[k] = 0.02f;
    // The first three points run from 0.95 over water to 0.96 over land, the other four from 0.85
    // to 0.94. Entries past the seventh keep -9999.
    r.emisIRStd[k] = k < 3 ? 0.01f * r.landFrac + 0.95f : 0.09f * r.landFrac + 0.85f;
  }
  r.numHingeSurf = 7;
  // Runs from 0.6 without land to 0.9 for land only.
  r.emismwpar = 0.3f * r.landFrac + 0.6f;
}

}  // namespace

// Works in passes over the range, each resting on the one before: geolocation gives the date for
// the climatology, and the surface pressure must be settled before the surface level is looked up.
// failing may be null; otherwise it is cleared and gets a 1 for each footprint that cannot be
// retrieved.
void vesk_pre_retrieval(const int32_t& print_level, int32_t& status, const int32_t& first, const int32_t& last,
                        const int32_t& matchup, const int32_t& gribflag, int8_t* failing) {
  constexpr const char* PRE = "vesk_pre_retrieval";
  status = 0;
  if (failing) std::fill_n(failing, L2_FOOTPRINTS, int8_t{0});
  if (pre_first_call) {
    constexpr float LEVELS[NCEP_CLIM_LEVELS] = {925, 850, 700, 500, 300, 250, 200, 100};
    std::copy_n(LEVELS, NCEP_CLIM_LEVELS, ncep_clim.levels);
    // No month has the number 0, so both slices are read on the first use.
    ncep_clim.month_a = ncep_clim.month_b = 0;
    pre_first_call = false;
  }
  l2h_ret.nemis = 7;

  for (int32_t fp = first; fp <= last; ++fp) {
    level2_data& r = l2d_mw[fp - 1];
    r.numHingeCloud = 5;
    r.forecast = 0;
    initialize_l2d(r);
    if (r.bad_l1b_amsu != 0) continue;
    prepare_footprint(r, scan_set_data[fp - 1], matchup);
    // The header keeps the date of the last footprint with good AMSU input, and this one date
    // selects the climatology for the whole range. If there is none, the date already in the
    // header stays.
    scan_set_hdr.month = r.utc_ymdhm[1];
    scan_set_hdr.day = r.utc_ymdhm[2];
    if (print_level > 2) vesk_msg(PREP_MONTH, PRE, scan_set_hdr.month);
  }

  int32_t month_first = 0, month_second = 0;
  float weight = 0;
  ncep_months(scan_set_hdr.month, scan_set_hdr.day, month_first, month_second, weight);
  // A file read happens only when a slice's month changes, so successive scan sets with the same
  // pair of months share the loaded data.
  load_ncep_month(month_first, &ncep_clim.slice_a[0][0][0], ncep_clim.month_a);
  load_ncep_month(month_second, &ncep_clim.slice_b[0][0][0], ncep_clim.month_b);
  for (int32_t fp = first; fp <= last; ++fp) {
    level2_data& r = l2d_mw[fp - 1];
    if (r.bad_l1b_amsu != 0) continue;
    int32_t month = scan_set_hdr.month;
    get_clim2(r, month, weight);
  }

  // In matchup mode the forecast is not asked for, and the surface pressure and its quality words
  // are left as they stand.
  if (!matchup) {
    const level2_data* reference = nullptr;
    // One forecast time serves the whole range: that of the first footprint whose time is not the
    // fill value. Without such a footprint the forecast call is left out.
    for (int32_t fp = first; fp <= last && !reference; ++fp)
      if (l2d_mw[fp - 1].Time != -9999.0) reference = &l2d_mw[fp - 1];
    if (reference) status = avn_ps_forecast(first, last, reference->Time, l2d_mw, gribflag);
    for (int32_t fp = first; fp <= last; ++fp) {
      level2_data& r = l2d_mw[fp - 1];
      // Quality 0 is a forecast pressure, 1 the value from get_surface_pressure, and 2 no usable
      // guess.
      r.Qual_Guess_PSurf = 2;
      // Compares the ratio to the fill value with 1, so a pressure within about 0.01 of -9999
      // counts as missing.
      if (std::fabs(r.PSurfStd / -9999.0f - 1.0f) < 1e-6f) {
        r.no_psurf_guess = 1;
        if (r.bad_l1b_amsu == 0) {
          vesk_msg(PREP_NO_FORECAST_PSURF, PRE, fp);
          r.PSurfStd = get_surface_pressure(r);
          if (r.PSurfStd != FILL) r.Qual_Guess_PSurf = 1;
        }
      } else {
        r.no_psurf_guess = 0;
        r.Qual_Guess_PSurf = 0;
      }
    }
  }

  int32_t previous_dn = 0;
  for (int32_t fp = first; fp <= last; ++fp) {
    level2_data& r = l2d_mw[fp - 1];
    r.dn = 2;
    bool bad = r.bad_l1b_amsu != 0;
    if (!bad) {
      const int32_t k = lsurface(l2h_ret.nlev, l2h_ret.plev, r.PSurfStd, 200.0f, 1100.0f);
      r.nSurfSup = k;
      // The boundary lies 10 levels above the surface: a surface at level 10 or above has none.
      if (k <= 10) {
        bad = true;
      } else {
        // Levels count from 1: a surface at level 95 puts the boundary at level 85, whose pressure
        // is plev[84], hence k - 11 in the next line.
        r.nSup_bot_mid_bndry = static_cast<int16_t>(k - 10);
        r.Press_bot_mid_bndry = l2h_ret.plev[k - 11];
        r.nStd_bot_mid_bndry = nearest_std(r.Press_bot_mid_bndry);
      }
      // With the sun below the horizon the cosine is held at 0 instead of turning negative.
      r.csza = r.solzen <= 90.0f ? std::cos(r.solzen * 0.017453292f) : 0.0f;
      // dn starts at 2 for night and becomes 1 for day only below the limit. A footprint with bad
      // AMSU input does not reach this test and stays at night.
      if (r.solzen < control.solzang_limit) r.dn = 1;
    }
    if (bad) {
      status = PRE_RETRIEVAL_NOT_RETRIEVABLE;
      if (failing) failing[fp - 1] = 1;
    }
    // Logs a change between neighbouring footprints; the first has no predecessor in this range.
    if (fp > first && r.dn != previous_dn) vesk_msg(r.dn == 2 ? PREP_BECOMES_NIGHT : PREP_BECOMES_DAY, PRE, fp);
    previous_dn = r.dn;
  }
}

// The level-2 initialisation as initialize_sts calls it (a test may put its own in place).
void (*sts_level2_initialize)(const int32_t&, const int32_t&, const int32_t&, const int32_t&, const int32_t&,
                              const int32_t&, int32_t&, const double&) = vesk_l2_initialize;

// Prepares one scan set before the stage functions run. The nine spot positions in l2d_mw have to
// be there already, since the emissivity is sampled before the level-2 initialisation.
int32_t initialize_sts(int32_t scan_set, int32_t first, int32_t last, const char* options) {
  if (sts_first_call) {
    // A null option text counts as empty, which leaves the three flags at 0. Each word is found
    // anywhere in the text.
    const char* o = options ? options : "";
    modis_ccc = std::strstr(o, "MODIS-emis-ICC") != nullptr;
    modis_fcc = std::strstr(o, "MODIS-emis-FCC") != nullptr;
    is_grib = std::strstr(o, "GribForecast") != nullptr;
    sts_first_call = false;
  }
  current_ss = l2_run.process_scan;
  // The month is the one in the scan-set header at this point; vesk_pre_retrieval replaces it
  // later with a footprint's own month.
  sample_modis_emissivity(scan_set_hdr.month, first, last);
  NLAT_DEM = 2160;
  NLON_DEM = 4320;

  int32_t status = 0;
  const int32_t mode_initial = l2_run.run_l2_mode & L2_MODE_FIRST_GUESS;
  const int32_t mode_final = l2_run.run_l2_mode & L2_MODE_FINAL;
  sts_level2_initialize(mode_initial, mode_final, scan_set, print_Level2, first, last, status, start_tai);
  // Empties the exception counters, so that what the initialisation raised is not charged to the
  // step after it.
  l2_count_fpe("vesk_l2_initialize");
  std::copy_n(L2_PRESS_STD, L2_STD_LEVELS, granule_header.l2.pressStd);

  if (status == 0) {
    int8_t failing[L2_FOOTPRINTS];
    vesk_pre_retrieval(print_Level2, status, first, last, l2_run.load_golfball, is_grib, failing);
    if (status == PRE_RETRIEVAL_NOT_RETRIEVABLE) {
      for (int32_t fp = first; fp <= last; ++fp) {
        if (!failing[fp - 1]) continue;
        level2_data& r = l2d_mw[fp - 1];
        // These marks steer the footprint past the stages: mw_retrieval sees the bad AMSU input,
        // skips its driver and copies the record to l2d_best, where the cloud clearings find both
        // marks.
        r.bad_l1b_amsu = r.bad_l1b_vesk = 1;
        r.no_mw = r.no_initial = r.no_final = 1;
        r.retrieval_type = 100;
      }
      // Footprints that cannot be retrieved are dealt with one by one, so they do not fail the
      // scan set.
      status = 0;
    }
    l2_count_fpe("vesk_pre_retrieval");
  }
  // -1 stands for a stage that has not run. It is nonzero, so a later stage does not take it for
  // success, and it is set even when the initialisation returned an error.
  for (int32_t fp = first; fp <= last; ++fp) retcodes[fp - 1] = ret_initial[fp - 1] = ret_final[fp - 1] = -1;
  return status;
}
