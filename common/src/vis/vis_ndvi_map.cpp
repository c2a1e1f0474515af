// Reference vegetation index of the VIS pixels: the pixel-centre grid of a spot from its
// four corners, the interrupted Goode homolosine projection of every grid point onto the
// 1-km map, and the map bytes read from a read-only shared mapping of the map file (the
// 694 MB file is mapped once per run, never read into memory).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include "file_lookup.h"
#include "pgs_pc.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "vis_scene.h"

int32_t vis_lid = 0;
int32_t vis_version = 1;
FILE* vis_ndvi_file = nullptr;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double D2R = PI / 180.0;
constexpr double PHI_MOLL = 0.710987989993;          // 40 deg 44 min 11.8 s
constexpr double MOLL_SHIFT = 0.0528035274542;
constexpr double POLE_LIMIT = 1.5533430342749532;    // 89 degrees
// The map reader accepts lines and samples up to one less than the map's size.
constexpr int32_t READ_LAST_LINE = VIS_MAP_LINES - 1;
constexpr int32_t READ_LAST_SAMPLE = VIS_MAP_SAMPLES - 1;

// Map reader state.
int32_t map_open = 0;
const unsigned char* map_base = nullptr;
size_t map_bytes = 0;
char map_name[VESK_FILE_NAME_SIZE] = "";
// A map found unusable (not opened, not of the map's size, blank, not mapped): reported once
// when first met; every later lookup of it gets its status and the fill without a message.
int32_t refused_lid = 0, refused_version = 0, refused_status = 0;

bool map_refused() { return refused_status != 0 && refused_lid == vis_lid && refused_version == vis_version; }

// Whether every byte of the file (holes read as 0) holds one value: a map without any
// vegetation index. Reads only the file's data, and stops at the first byte that differs.
bool map_blank(int fd, off_t size) {
  static unsigned char chunk[1 << 16];
  int first = -1;
  auto same = [&first](int v) {
    if (first < 0) first = v;
    return v == first;
  };
  for (off_t pos = 0; pos < size;) {
    off_t data = ::lseek(fd, pos, SEEK_DATA);
    if (data < 0) data = errno == ENXIO ? size : pos;   // no data left, or no holes known
    if (data > pos && !same(0)) return false;
    if (data >= size) break;
    off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < data || hole > size) hole = size;
    for (off_t at = data; at < hole;) {
      const size_t n = static_cast<size_t>(std::min<off_t>(hole - at, static_cast<off_t>(sizeof chunk)));
      const ssize_t got = ::pread(fd, chunk, n, at);
      if (got <= 0) return false;   // unreadable: left to the mapping
      for (ssize_t i = 0; i < got; ++i)
        if (!same(chunk[i])) return false;
      at += got;
    }
    pos = hole;
  }
  return true;
}

// Nearest integer, half away from zero, kept inside the int32 range (NaN gives 0).
int32_t nint(double x) {
  if (!(x == x)) return 0;
  if (x >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (x <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(std::lround(x));
}

msg_text64 f93(double v) { return r2s(static_cast<float>(v), "f9.3"); }

// Closes the map stream (when open) and removes the mapping (when there is one); the reader
// then holds no map. Returns the status of the first failure: 2 close, 12 unmapping.
int32_t release_map(const char* module) {
  int32_t status = 0;
  if (vis_ndvi_file) {
    FILE* f = vis_ndvi_file;
    vis_ndvi_file = nullptr;   // a failed close leaves no stream to close again
    if (PGS_IO_Gen_Close(f) != PGS_S_SUCCESS) {
      vesk_msgf(VIS_NDVI_MAP_CLOSE, module, "cannot be closed");
      status = 2;
    }
  }
  if (map_base) {
    const void* base = map_base;
    map_base = nullptr;
    if (::munmap(const_cast<void*>(base), map_bytes) != 0) {
      vesk_msgf(VIS_NDVI_MAP_MUNMAP, module, map_name, std::strerror(errno));
      if (status == 0) status = 12;
    }
    map_bytes = 0;
  }
  map_open = 0;
  return status;
}

// Opens the map vis_lid names and maps it. Status 0, 2 (no open) or 11 (no mapping).
int32_t open_map(const char* module) {
  FILE* f = nullptr;
  if (PGS_IO_Gen_Open(vis_lid, PGSd_IO_Gen_Read, &f, vis_version) != PGS_S_SUCCESS || !f) {
    vesk_msgf(VIS_NDVI_MAP_NOT_OPEN, module, i2s(vis_lid), i2s(vis_version), "does not open");
    return 2;
  }
  map_open = 1;
  vis_ndvi_file = f;
  int32_t version = vis_version;
  vesk_file_name_by_version(static_cast<uint32_t>(vis_lid), map_name, &version);
  // The name for the granule header: at most 1023 characters and the terminator.
  char* dst = vis_scene_level2_header().VegMapFileName;
  const size_t len = strnlen(map_name, VIS_VEG_MAP_NAME - 1);
  std::memcpy(dst, map_name, len);
  dst[len] = '\0';
  struct stat st{};
  // Checked once, before the first lookup: a file of another size than the map's format, or
  // one whose every byte is the same, holds no vegetation index to look up.
  const off_t size = static_cast<off_t>(VIS_MAP_LINES) * VIS_MAP_SAMPLES;
  const char* unusable = nullptr;
  char why[160];
  if (::fstat(::fileno(f), &st) != 0 || st.st_size <= 0) {
    unusable = "empty or unreadable file";
  } else if (st.st_size != size) {
    std::snprintf(why, sizeof why, "it holds %lld bytes, the map %lld (%d lines of %d samples)",
                  static_cast<long long>(st.st_size), static_cast<long long>(size), VIS_MAP_LINES, VIS_MAP_SAMPLES);
    unusable = why;
  } else if (map_blank(::fileno(f), st.st_size)) {
    unusable = "it is blank: every byte holds the same value";
  }
  if (unusable) {
    vesk_msgf(VIS_NDVI_MAP_MMAP, module, map_name, unusable);
    release_map(module);
    return 11;
  }
  void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, ::fileno(f), 0);
  if (p == MAP_FAILED) {
    vesk_msgf(VIS_NDVI_MAP_MMAP, module, map_name, std::strerror(errno));
    return 11;
  }
  map_base = static_cast<const unsigned char*>(p);
  map_bytes = static_cast<size_t>(st.st_size);
  return 0;
}

// The part of the interrupted Goode homolosine a point (radians) falls in: whether it is
// one of the sinusoidal bands, the part's central meridian and the longitude from it.
bool igh_region(double phi, double lam, double* cm, double* dlam) {
  int region;
  if (phi >= PHI_MOLL)
    region = lam <= -40.0 * D2R ? 1 : 3;
  else if (phi >= 0.0)
    region = lam <= -40.0 * D2R ? 2 : 4;
  else if (phi >= -PHI_MOLL)
    region = lam <= -100.0 * D2R ? 5 : lam <= -20.0 * D2R ? 6 : lam <= 80.0 * D2R ? 9 : 10;
  else
    region = lam <= -100.0 * D2R ? 7 : lam <= -20.0 * D2R ? 8 : lam <= 80.0 * D2R ? 11 : 12;
  static constexpr double central[13] = {0, -100, -100, 30, 30, -160, -60, -160, -60, 20, 140, 20, 140};
  *cm = central[region] * D2R;
  *dlam = lam - *cm;
  if (*dlam > PI) *dlam -= 2.0 * PI;
  if (*dlam < -PI) *dlam += 2.0 * PI;
  return region == 2 || region == 4 || region == 5 || region == 6 || region == 9 || region == 10;
}

// Map x and y (m) of a Mollweide part from its angle theta.
void mollweide_xy(double theta, double phi, double dlam, double false_easting, double radius, double* x, double* y) {
  *x = false_easting + radius * 2.0 * std::sqrt(2.0) * std::cos(theta) * dlam / PI;
  *y = radius * (std::sqrt(2.0) * std::sin(theta) - MOLL_SHIFT * (phi < 0.0 ? -1.0 : 1.0));
}

}  // namespace

bool vis_ndvi_map_mapped() { return map_base != nullptr; }

void vis_ndvi_map_forget() {
  release_map("Read1kmAVHRR()");
  refused_lid = refused_version = refused_status = 0;
}

// ---------------------------------------------------------------------------------------

void read1kmavhrr(const int32_t& mode, const int32_t* isample, const int32_t* iline, const int32_t& rows,
                  const int32_t& cols, float* ndvi, int32_t& status) {
  const char* module = "Read1kmAVHRR()";
  status = 0;
  // Mode 3: the map held so far is given up (its stream closed unless the caller did).
  if (mode == VIS_MAP_SWITCH) release_map(module);
  const int32_t n = std::max(0, rows) * std::max(0, cols);
  for (int32_t k = 0; k < n; ++k) ndvi[k] = VIS_NDVI_MISSING;
  // A map already found unusable: its status and the fill, without a message.
  if (map_refused() && map_open != 1) {
    status = refused_status;
    return;
  }
  if (mode != VIS_MAP_RELEASE && map_open != 1) {
    const int32_t s = open_map(module);
    if (s != 0) {
      refused_lid = vis_lid, refused_version = vis_version, refused_status = s;
      status = s;
      return;
    }
  }
  if (map_open != 1) {
    vesk_msgf(VIS_NDVI_MAP_NOT_OPEN, module, i2s(vis_lid), i2s(vis_version), "is not open");
    status = 4;
    return;
  }
  if (!map_base) {
    vesk_msgf(VIS_NDVI_MAP_NO_MAPPING, module, i2s(vis_lid));
    status = 10;
    return;
  }
  int32_t worst = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t L = iline[k], S = isample[k];
    int32_t s = 0;
    if (L < 1 || L > READ_LAST_LINE || S < 1 || S > READ_LAST_SAMPLE) {
      s = 1;
    } else {
      const size_t at = static_cast<size_t>(L - 1) * VIS_MAP_SAMPLES + static_cast<size_t>(S - 1);
      if (at >= map_bytes) {
        s = 1;   // a map file shorter than its format: no value there
      } else {
        const unsigned v = map_base[at];
        if (v == 2)
          s = 3;
        else if (v == 3)
          s = 4;
        else
          ndvi[k] = static_cast<float>((static_cast<int>(v) - 100) * 0.01);
      }
    }
    worst = std::max(worst, s);
  }
  status = worst;
  if (mode == VIS_MAP_RELEASE) {
    const int32_t s = release_map(module);
    if (s != 0) status = s;
  }
}

// ---------------------------------------------------------------------------------------

void lonlat_to_igh(const double& lon, const double& lat, const double& radius, const double& pixel,
                   const int32_t& lines, const int32_t& samples, const double& tolerance, int32_t& status,
                   double& sample, double& line, int32_t& isample, int32_t& iline) {
  const char* module = "LonLat_to_IGH()";
  status = 0;
  if (!(lon >= -180.0 && lon <= 180.0)) {
    vesk_msgf(VIS_NDVI_IGH_LON, module, f93(lon));
    status = 1;
  }
  if (!(lat >= -90.0 && lat <= 90.0)) {
    vesk_msgf(VIS_NDVI_IGH_LAT, module, f93(lat));
    status = 1;
  }
  if (pixel != 1000.0 && pixel != 2000.0 && pixel != 8000.0) {
    vesk_msgf(VIS_NDVI_IGH_PIXEL, module, f93(pixel));
    status = 1;
  }
  const bool fine = pixel == 1000.0 || pixel == 2000.0;
  const double ul_x = fine ? -20015000.0 : -20011500.0;
  const double ul_y = fine ? 8673000.0 : 8669500.0;

  const double phi = lat * D2R, lam = lon * D2R;
  double cm, dlam;
  const bool sinusoidal = igh_region(phi, lam, &cm, &dlam);
  const double false_easting = radius * cm;

  double x, y;
  if (sinusoidal) {
    x = false_easting + radius * dlam * std::cos(phi);
    y = radius * phi;
  } else {
    const double J = PI * (1.0 - std::sin(std::fabs(phi)));
    // The pole's series needs cbrt(6 J) at or below tolerance squared, so 6 J below twice its
    // cube: elsewhere that first cube root is not taken (at the pixels of a granule, most).
    const double small = tolerance * tolerance;
    double u = 6.0 * J <= 2.0 * small * small * small ? std::cbrt(6.0 * J) : 2.0 * small + 1.0;
    double theta;
    if (u <= small) {
      theta = std::sin(phi) * (PI - u) / 2.0;
    } else {
      u = std::cbrt((1.0539819 * J + 6.1928482) * J);
      int steps = 0;
      double step = 2.0 * tolerance + 1.0;
      while (std::fabs(step) > tolerance && steps < 10) {
        const double denom = 1.0 - std::cos(u);
        if (denom == 0.0) {
          status = std::max(status, 4);
          break;
        }
        step = (std::sin(u) - u + J) / denom;
        u += step;
        ++steps;
      }
      if (std::fabs(step) > tolerance && steps >= 10) {
        vesk_msgf(VIS_NDVI_IGH_CONVERGE, module, f93(lat));
        status = std::max(status, 2);
      }
      theta = (phi < 0.0 ? -1.0 : 1.0) * (PI - u) / 2.0;
    }
    mollweide_xy(theta, phi, dlam, false_easting, radius, &x, &y);
  }

  sample = (x - ul_x) / pixel + 1.0;
  line = (ul_y - y) / pixel + 1.0;
  bool outside = false;
  auto clamp = [&](double& v, int32_t last) {
    if (nint(v) > last) {
      if (nint(v - 0.5) > last) outside = true;
      v = last;
    } else if (nint(v) < 1) {
      if (nint(v + 0.5) < 1) outside = true;
      v = 1.0;
    }
  };
  const double raw_sample = sample, raw_line = line;
  clamp(sample, samples);
  clamp(line, lines);
  if (outside) {
    status = std::max(status, 3);
    vesk_msgf(VIS_NDVI_IGH_OUTSIDE, module, f93(lon), f93(lat), f93(raw_sample), f93(raw_line));
  }
  isample = nint(sample);
  iline = nint(line);
  if (std::fabs(phi) > POLE_LIMIT) status = -status;
}

// ---------------------------------------------------------------------------------------

namespace {

// The Mollweide angle u of sin(u) - u + J = 0 over the J of latitudes from 40.7 degrees to
// about 82 degrees, tabulated with du/dJ = 1 / (1 - cos u) at steps of 1/1024 and
// interpolated by cubic Hermite polynomials: within 1e-9 of the root (tests/vis_ndvi_test
// holds it to that), where the Newton iteration costs a cube root and two sines and cosines.
constexpr double IGH_J_MIN = 0.0625;
constexpr double IGH_J_STEP = 1.0 / 1024.0;
constexpr int IGH_J_STEPS = 1120;   // up to J = 1.156, above the 1.094 of 40.7 degrees

struct mollweide_table {
  double u[IGH_J_STEPS + 1];
  double du[IGH_J_STEPS + 1];
  mollweide_table() {
    for (int k = 0; k <= IGH_J_STEPS; ++k) {
      const double J = IGH_J_MIN + k * IGH_J_STEP;
      double v = std::cbrt((1.0539819 * J + 6.1928482) * J);
      for (int i = 0; i < 50; ++i) {
        const double step = (std::sin(v) - v + J) / (1.0 - std::cos(v));
        v += step;
        if (std::fabs(step) < 1e-15) break;
      }
      u[k] = v;
      du[k] = 1.0 / (1.0 - std::cos(v));
    }
  }
};

// u of J in the table's range; false outside it.
bool tabulated_mollweide_u(double J, double* u) {
  static const mollweide_table table;
  const double at = (J - IGH_J_MIN) / IGH_J_STEP;
  if (!(at >= 0.0 && at < IGH_J_STEPS)) return false;
  const int k = static_cast<int>(at);
  const double t = at - k, h = IGH_J_STEP;
  const double t2 = t * t, t3 = t2 * t;
  *u = (2 * t3 - 3 * t2 + 1) * table.u[k] + (t3 - 2 * t2 + t) * h * table.du[k] + (-2 * t3 + 3 * t2) * table.u[k + 1] +
       (t3 - t2) * h * table.du[k + 1];
  return true;
}

// Whether a real map coordinate rounds the same whatever its last 1e-3 pixel: away from the
// half-way points and from the map's edges, where the clamping looks at more than the
// rounding.
bool rounds_safely(double v, int32_t last) {
  if (!(v >= 2.0 && v <= last - 1.0)) return false;
  return std::fabs(v - std::floor(v) - 0.5) > 1.0e-3;
}

}  // namespace

bool igh_tabulated_u(double J, double* u) { return tabulated_mollweide_u(J, u); }

void lonlat_to_igh_pixel(double lon, double lat, int32_t& status, int32_t& isample, int32_t& iline) {
  // The Mollweide regions of the 1-km map, inside the table and the map: the angle from the
  // table. Its error moves a point by under a centimetre, so that where the sample and line
  // are more than a metre from a rounding boundary they round as the iterated angle's do.
  const double phi = lat * D2R, lam = lon * D2R;
  double cm, dlam, u;
  if (lon >= -180.0 && lon <= 180.0 && lat <= 90.0 && lat >= -90.0 && !igh_region(phi, lam, &cm, &dlam) &&
      tabulated_mollweide_u(PI * (1.0 - std::sin(std::fabs(phi))), &u)) {
    double x, y;
    mollweide_xy((phi < 0.0 ? -1.0 : 1.0) * (PI - u) / 2.0, phi, dlam, VIS_MAP_RADIUS * cm, VIS_MAP_RADIUS, &x, &y);
    const double sample = (x + 20015000.0) / VIS_MAP_PIXEL + 1.0;
    const double line = (8673000.0 - y) / VIS_MAP_PIXEL + 1.0;
    if (rounds_safely(sample, VIS_MAP_SAMPLES) && rounds_safely(line, VIS_MAP_LINES)) {
      status = 0;
      isample = nint(sample);
      iline = nint(line);
      return;
    }
  }
  double sample, line;
  lonlat_to_igh(lon, lat, VIS_MAP_RADIUS, VIS_MAP_PIXEL, VIS_MAP_LINES, VIS_MAP_SAMPLES, VIS_MAP_TOLERANCE, status,
                sample, line, isample, iline);
}

// ---------------------------------------------------------------------------------------

void interpolatelonlat(const float& fore_port_lon, const float& fore_star_lon, const float& aft_port_lon,
                       const float& aft_star_lon, const float& fore_port_lat, const float& fore_star_lat,
                       const float& aft_port_lat, const float& aft_star_lat, const int32_t& rows,
                       const int32_t& cols, float* lon, float* lat, int32_t& status) {
  const char* module = "InterpolateLonLat()";
  status = 0;
  if (rows < 2 || cols < 2) {
    status = 1;
    return;
  }
  const int32_t n = rows * cols;
  for (int32_t k = 0; k < n; ++k) lon[k] = lat[k] = VIS_NDVI_MISSING;
  auto at = [rows](int32_t i, int32_t j) { return (i - 1) + rows * (j - 1); };
  // Corners: 0 fore-port (rows, 1), 1 fore-starboard (rows, cols), 2 aft-port (1, 1),
  // 3 aft-starboard (1, cols).
  const double clon[4] = {fore_port_lon, fore_star_lon, aft_port_lon, aft_star_lon};
  const double clat[4] = {fore_port_lat, fore_star_lat, aft_port_lat, aft_star_lat};
  const int32_t cidx[4] = {at(rows, 1), at(rows, cols), at(1, 1), at(1, cols)};
  for (int c = 0; c < 4; ++c) {
    lon[cidx[c]] = static_cast<float>(clon[c]);
    lat[cidx[c]] = static_cast<float>(clat[c]);
  }
  for (int c = 0; c < 4; ++c)
    if (isVeskBadFloat(clon[c]) || isVeskBadFloat(clat[c])) {
      vesk_msgf(VIS_NDVI_CORNER_MISSING, module);
      status = 1;
      return;
    }
  static const char* const lon_names[4] = {"ForPortLon", "ForStarLon", "AftPortLon", "AftStarLon"};
  static const char* const lat_names[4] = {"ForPortLat", "ForStarLat", "AftPortLat", "AftStarLat"};
  static const char* const lon_cells[4] = {"Lon(ALT,1)", "Lon(ALT,ACT)", "Lon(1,1)", "Lon(1,ACT)"};
  static const char* const lat_cells[4] = {"Lat(ALT,1)", "Lat(ALT,ACT)", "Lat(1,1)", "Lat(1,ACT)"};
  for (int c = 0; c < 4; ++c)
    if (!(clon[c] >= -180.0 && clon[c] <= 180.0)) {
      vesk_msgf(VIS_NDVI_CORNER_RANGE, module, lon_names[c], lon_cells[c], f93(clon[c]));
      status = 1;
    }
  for (int c = 0; c < 4; ++c)
    if (!(clat[c] >= -90.0 && clat[c] <= 90.0)) {
      vesk_msgf(VIS_NDVI_CORNER_RANGE, module, lat_names[c], lat_cells[c], f93(clat[c]));
      status = 1;
    }
  if (status == 1) return;

  // Bilinear in the two fractions, corners in the order of `clon`.
  auto bilinear = [&](const double (&v)[4], int32_t i, int32_t j) {
    const double fa = static_cast<double>(i - 1) / (rows - 1), fc = static_cast<double>(j - 1) / (cols - 1);
    return (1.0 - fa) * (1.0 - fc) * v[2] + fa * (1.0 - fc) * v[0] + fa * fc * v[1] + (1.0 - fa) * fc * v[3];
  };
  const double max_lat = *std::max_element(clat, clat + 4), min_lat = *std::min_element(clat, clat + 4);
  if (max_lat >= 80.0 || min_lat <= -80.0) {
    // Near a pole: interpolate polar coordinates about it.
    const bool north = max_lat >= 80.0;
    double px[4], py[4];
    for (int c = 0; c < 4; ++c) {
      const double r = north ? 90.0 - clat[c] : clat[c] + 90.0;
      px[c] = r * std::cos(clon[c] * D2R);
      py[c] = r * std::sin(clon[c] * D2R);
    }
    for (int32_t j = 1; j <= cols; ++j)
      for (int32_t i = 1; i <= rows; ++i) {
        const double x = bilinear(px, i, j), y = bilinear(py, i, j);
        const double r = std::sqrt(x * x + y * y);
        lat[at(i, j)] = static_cast<float>(north ? 90.0 - r : r - 90.0);
        lon[at(i, j)] = static_cast<float>(std::atan2(y, x) / D2R);
      }
  } else {
    double wlon[4] = {clon[0], clon[1], clon[2], clon[3]};
    const double min_lon = *std::min_element(clon, clon + 4), max_lon = *std::max_element(clon, clon + 4);
    const bool dateline = min_lon < -90.0 && max_lon > 90.0;
    if (dateline)
      for (double& v : wlon)
        if (v < 0.0) v += 360.0;
    for (int32_t j = 1; j <= cols; ++j)
      for (int32_t i = 1; i <= rows; ++i) {
        double v = bilinear(wlon, i, j);
        if (dateline && v > 180.0) v -= 360.0;
        lon[at(i, j)] = static_cast<float>(v);
        lat[at(i, j)] = static_cast<float>(bilinear(clat, i, j));
      }
  }
  for (int32_t j = 1; j <= cols; ++j)
    for (int32_t i = 1; i <= rows; ++i) {
      const float x = lon[at(i, j)], y = lat[at(i, j)];
      if (std::fabs(x) > 180.0f) {
        vesk_msgf(VIS_NDVI_GRID_LON, module, i2s(i), i2s(j), f93(x));
        status += 2;
      }
      if (std::fabs(y) > 90.0f) {
        vesk_msgf(VIS_NDVI_GRID_LAT, module, i2s(i), i2s(j), f93(y));
        status += 2;
      }
    }
}

// ---------------------------------------------------------------------------------------

void lookupndvi(const int32_t& mode, const float& fore_port_lon, const float& fore_star_lon,
                const float& aft_port_lon, const float& aft_star_lon, const float& fore_port_lat,
                const float& fore_star_lat, const float& aft_port_lat, const float& aft_star_lat,
                const int32_t& rows, const int32_t& cols, float* lon, float* lat, float* ndvi, int32_t& status,
                const int32_t& print_level) {
  const char* module = "LookupNDVI()";
  for (int k = 0; k < VIS_PIXELS; ++k) ndvi[k] = VIS_NDVI_MISSING;
  status = 0;
  // The grids hold 9 x 8 points: any other shape is refused before anything is written.
  if (rows != VIS_GRID_ROWS || cols != VIS_GRID_COLS) {
    vesk_msgf(VIS_NDVI_GRID, module, i2s(rows), i2s(cols));
    status = 8;
    return;
  }
  int32_t s = 0;
  interpolatelonlat(fore_port_lon, fore_star_lon, aft_port_lon, aft_star_lon, fore_port_lat, fore_star_lat,
                    aft_port_lat, aft_star_lat, rows, cols, lon, lat, s);
  if (s != 0) {
    status = 1;
    return;
  }
  int32_t isample[VIS_PIXELS], iline[VIS_PIXELS];
  int32_t first_bad = 0;
  for (int k = 0; k < VIS_PIXELS; ++k) {
    int32_t ps = 0;
    lonlat_to_igh_pixel(lon[k], lat[k], ps, isample[k], iline[k]);
    if (ps != 0 && first_bad == 0) first_bad = ps;
  }
  if (first_bad != 0) {
    vesk_msgf(VIS_NDVI_LOOKUP_STATUS, module, "LonLat_to_IGH", i2s(first_bad));
    status += 2;
  }
  int32_t rs = 0;
  read1kmavhrr(mode, isample, iline, rows, cols, ndvi, rs);
  if (rs != 0) {
    status += 4;
    // (A map found unusable has been reported once, when it was first met.)
    if (rs != 4 && (rs != 3 || print_level > 1) && !map_refused())
      vesk_msgf(VIS_NDVI_LOOKUP_STATUS, module, "Read1kmAVHRR", i2s(rs));
  }
}
