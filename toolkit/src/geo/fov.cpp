// Instrument pixels on the ground, points in a field of view, zenith and azimuth, day and
// night.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "geo_internal.h"

namespace geo {
namespace {

// Spacecraft geometry at one time. The pixel calls of one scan ask again and again for a
// few times (a footprint's pixels share its time or sit a fixed offset from it; the
// terrain calls come back to the footprint's time), so the geometry is kept per time in a
// small table: one slot per time, chosen by a hash of the time's bits, a later time
// evicting an earlier one of the same slot. A kept entry is exactly what a new computation
// would give: everything it is made of depends only on the time and on the ephemeris,
// attitude and UT1 data, and the table is emptied whenever those are forgotten.
struct sc_geometry {
  bool valid = false;
  double t = 0;
  pgs_status eph_status = 0;     // of pgs_eph_state
  pgs_status frame_status = 0;   // of the ECI -> ECR matrix
  double b2r[3][3];   // body -> ECR
  double s_ecr[3], v_ecr[3];
};

constexpr int GEOMETRY_SLOT_BITS = 6;
// One table per thread (the pixel calls may come from several threads); a flush empties
// them all by counting a new generation, which each thread sees at its next look-up.
thread_local std::array<sc_geometry, size_t{1} << GEOMETRY_SLOT_BITS> geometry_cache;
thread_local uint64_t geometry_generation = 0;
std::atomic<uint64_t> flushes{0};

size_t geometry_slot(double t) {
  uint64_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> (64 - GEOMETRY_SLOT_BITS));
}

void compute_geometry(double t, sc_geometry& g) {
  g.valid = true;
  g.t = t;
  double r[3], v[3], e[3], b2e[3][3], m[3][3], omega = 0;
  g.eph_status = pgs_eph_state(t, true, r, v, e);
  g.frame_status = PGS_S_SUCCESS;
  if (g.eph_status != PGS_S_SUCCESS) return;
  if (!body_to_eci(r, v, e, b2e)) {
    g.eph_status = PGSEPH_W_BAD_EPHEM_VALUE;
    return;
  }
  g.frame_status = pgs_csc_eci_to_ecr_matrix(t, m, &omega);
  if (is_error(g.frame_status)) return;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) g.b2r[i][j] = m[i][0] * b2e[0][j] + m[i][1] * b2e[1][j] + m[i][2] * b2e[2][j];
  mxv(m, r, g.s_ecr);
  double ve[3];
  mxv(m, v, ve);
  g.v_ecr[0] = ve[0] + omega * g.s_ecr[1];
  g.v_ecr[1] = ve[1] - omega * g.s_ecr[0];
  g.v_ecr[2] = ve[2];
}

// Spacecraft geometry at a finite time t.
const sc_geometry& geometry_at(double t) {
  const uint64_t generation = flushes.load(std::memory_order_acquire);
  if (generation != geometry_generation) {
    geometry_cache = {};
    geometry_generation = generation;
  }
  sc_geometry& g = geometry_cache[geometry_slot(t)];
  if (!g.valid || g.t != t) compute_geometry(t, g);
  return g;
}

// Geodetic longitude and latitude of a point on the ellipsoid's surface (a ray's hit):
// there the normal is (x / a^2, y / a^2, z / b^2), so tan(latitude) = (a / b)^2 z / p with
// p the distance from the axis. Agrees with the general conversion to 1e-15 radians for a
// point within a micrometre of the surface, and costs less.
void surface_geodetic(const double p[3], double* lon, double* lat) {
  constexpr double A2_B2 = (PGSd_WGS84_A / WGS84_B) * (PGSd_WGS84_A / WGS84_B);
  *lon = std::atan2(p[1], p[0]);
  *lat = std::atan2(A2_B2 * p[2], std::sqrt(p[0] * p[0] + p[1] * p[1]));
}

// Geodetic up, east and north unit vectors.
void local_frame(double lat, double lon, double up[3], double east[3], double north[3]) {
  const double cp = std::cos(lat), sp = std::sin(lat), cl = std::cos(lon), sl = std::sin(lon);
  up[0] = cp * cl;
  up[1] = cp * sl;
  up[2] = sp;
  east[0] = -sl;
  east[1] = cl;
  east[2] = 0;
  north[0] = -sp * cl;
  north[1] = -sp * sl;
  north[2] = cp;
}

bool lat_ok(double lat) { return std::isfinite(lat) && std::fabs(lat) <= PI / 2 + 1e-12; }

// Sun elevation limits of the DayNight tags (radians; night below).
bool limit_of(int32_t tag, double* limit) {
  switch (tag) {
    case PGSd_CSC_CIVIL_TWILIGHT: *limit = -6.0 * PI / 180; return true;
    case PGSd_CSC_NAUTICAL_TWILIGHT: *limit = -12.0 * PI / 180; return true;
    case PGSd_CSC_ASTRONOMICAL_TWILIGHT: *limit = -18.0 * PI / 180; return true;
    case PGSd_CSC_SUNSET: *limit = -(50.0 / 60.0) * PI / 180; return true;
    default: return false;
  }
}

}  // namespace

void geometry_cache_flush() { flushes.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace geo

using namespace geo;

pgs_status PGS_CSC_GetFOV_Pixel(int32_t sc_tag, int32_t n, const char* utc, const double offsets[],
                                const char* earth_model, int32_t accuracy_flag, const double pix_sc[][3],
                                double latitude[], double longitude[], double pix_ecr[][3], double slant_range[],
                                double doppler[]) {
  if (n < 0 || n > PGSd_GEO_MAX_VALUES || pix_sc == nullptr || latitude == nullptr || longitude == nullptr)
    return PGSCSC_E_BAD_ARRAY_SIZE;
  const int count = values_of(n);
  auto fill_pixel = [&](int i) {
    latitude[i] = longitude[i] = ERR;
    if (pix_ecr) fill(pix_ecr[i], 3);
    if (slant_range) slant_range[i] = ERR;
    if (doppler) doppler[i] = ERR;
  };
  auto fail_all = [&](pgs_status st) {
    for (int i = 0; i < count; ++i) fill_pixel(i);
    return st;
  };
  if (sc_tag != PGSd_GEO_SC_TAG) return fail_all(PGSTD_E_SC_TAG_UNKNOWN);
  double base = 0;
  pgs_status st = pgs_geo_time(utc, 0.0, &base);
  if (st != PGS_S_SUCCESS) return fail_all(st);

  int miss = 0, bad_eph = 0, zero = 0, below = 0, no_ut1 = 0;
  bool predicted = false;
  for (int i = 0; i < count; ++i) {
    const double t = base + offset_of(n, offsets, i);
    fill_pixel(i);
    if (!std::isfinite(t)) {
      ++bad_eph;
      continue;
    }
    const sc_geometry& g = geometry_at(t);
    if (g.eph_status != PGS_S_SUCCESS) {
      if (is_error(g.eph_status)) return fail_all(g.eph_status);   // no or bad files
      ++bad_eph;
      continue;
    }
    if (is_error(g.frame_status)) {
      ++no_ut1;
      continue;
    }
    predicted = predicted || g.frame_status == PGSCSC_W_PREDICTED_UT1;
    double look[3], d[3];
    if (!finite3(pix_sc[i]) || !unit(pix_sc[i], look)) {
      ++zero;
      continue;
    }
    mxv(g.b2r, look, d);
    bool inside = false;
    const double range = ray_ellipsoid(g.s_ecr, d, &inside);
    if (inside) {
      ++below;
      continue;
    }
    if (range < 0) {
      ++miss;
      continue;
    }
    const double p[3] = {g.s_ecr[0] + range * d[0], g.s_ecr[1] + range * d[1], g.s_ecr[2] + range * d[2]};
    if (!finite3(p)) {
      ++miss;
      continue;
    }
    double lon, lat;
    surface_geodetic(p, &lon, &lat);
    latitude[i] = lat;
    longitude[i] = lon;
    if (pix_ecr) std::memcpy(pix_ecr[i], d, sizeof d);
    if (slant_range) slant_range[i] = range;
    if (doppler) doppler[i] = -dot(d, g.v_ecr);
  }
  if (no_ut1 == count) return fail_all(PGSTD_E_NO_UT1_VALUE);
  if (miss) return PGSCSC_W_MISS_EARTH;
  if (bad_eph) return PGSCSC_W_BAD_EPH_FOR_PIXEL;
  if (zero) return PGSCSC_W_ZERO_PIXEL_VECTOR;
  if (below) return PGSCSC_W_BELOW_SURFACE;
  if (no_ut1) return PGSCSC_W_BAD_TRANSFORM_VALUE;
  if (accuracy_flag != 0 && accuracy_flag != 1) return PGSCSC_W_BAD_ACCURACY_FLAG;
  if ((st = earth_model_status(earth_model)) != PGS_S_SUCCESS) return st;
  return predicted ? PGSCSC_W_PREDICTED_UT1 : PGS_S_SUCCESS;
}

pgs_status PGS_CSC_Earthpt_FixedFOV(int32_t n, const char* utc, const double offsets[], int32_t sc_tag,
                                    const char* earth_model, double latitude, double longitude, double altitude,
                                    int32_t num_perim, const double in_fov_vector[3], const double perim[][3],
                                    int32_t in_fov[], double sc_to_pt[][3]) {
  if (n < 0 || n > PGSd_GEO_MAX_VALUES || in_fov == nullptr || num_perim < 3 || perim == nullptr ||
      in_fov_vector == nullptr)
    return PGSCSC_E_BAD_ARRAY_SIZE;
  const int count = values_of(n);
  auto fail_all = [&](pgs_status st) {
    for (int i = 0; i < count; ++i) {
      in_fov[i] = 0;
      if (sc_to_pt) fill(sc_to_pt[i], 3);
    }
    return st;
  };
  if (sc_tag != PGSd_GEO_SC_TAG) return fail_all(PGSTD_E_SC_TAG_UNKNOWN);
  double centre[3];
  if (!finite3(in_fov_vector) || !unit(in_fov_vector, centre)) return fail_all(PGSCSC_E_ZERO_INPUT_VECTOR);
  for (int k = 0; k < num_perim; ++k)
    if (!finite3(perim[k]) || norm(perim[k]) == 0.0) return fail_all(PGSCSC_E_ZERO_INPUT_VECTOR);
  double point[3];
  pgs_status st = PGS_CSC_GEOtoECR(longitude, latitude, altitude, "WGS84", point);
  if (st != PGS_S_SUCCESS) return fail_all(st);
  double base = 0;
  if ((st = pgs_geo_time(utc, 0.0, &base)) != PGS_S_SUCCESS) return fail_all(st);

  int bad = 0, no_ut1 = 0;
  bool predicted = false;
  for (int i = 0; i < count; ++i) {
    in_fov[i] = 0;
    if (sc_to_pt) fill(sc_to_pt[i], 3);
    const double t = base + offset_of(n, offsets, i);
    if (!std::isfinite(t)) {
      ++bad;
      continue;
    }
    const sc_geometry& g = geometry_at(t);
    if (is_error(g.eph_status)) return fail_all(g.eph_status);
    if (g.eph_status != PGS_S_SUCCESS) {
      ++bad;
      continue;
    }
    if (is_error(g.frame_status)) {
      ++no_ut1;
      continue;
    }
    predicted = predicted || g.frame_status == PGSCSC_W_PREDICTED_UT1;
    const double los[3] = {point[0] - g.s_ecr[0], point[1] - g.s_ecr[1], point[2] - g.s_ecr[2]};
    const double dist = norm(los);
    double d_ecr[3], d[3];
    if (!unit(los, d_ecr)) {
      ++bad;
      continue;
    }
    mtxv(g.b2r, d_ecr, d);
    if (sc_to_pt) std::memcpy(sc_to_pt[i], d, sizeof d);
    // Seen unless the Earth is in the way: the first meeting of the line of sight with the
    // ellipsoid is the point itself (or there is none, for a point above the surface).
    bool inside = false;
    const double hit = ray_ellipsoid(g.s_ecr, d_ecr, &inside);
    const bool seen = !inside && (hit < 0 || hit >= dist - 1.0);
    bool in_cone = dot(d, centre) > 0;
    for (int k = 0; k < num_perim && in_cone; ++k) {
      double nk[3];
      cross(perim[k], perim[(k + 1) % num_perim], nk);
      const double sc = dot(nk, centre), sd = dot(nk, d);
      in_cone = (sc >= 0 && sd >= 0) || (sc <= 0 && sd <= 0);
    }
    in_fov[i] = seen && in_cone ? 1 : 0;
  }
  if (no_ut1 == count) return fail_all(PGSTD_E_NO_UT1_VALUE);
  if (bad) return PGSCSC_W_BAD_EPH_FOR_PIXEL;
  if (no_ut1) return PGSCSC_W_BAD_TRANSFORM_VALUE;
  if ((st = earth_model_status(earth_model)) != PGS_S_SUCCESS) return st;
  return predicted ? PGSCSC_W_PREDICTED_UT1 : PGS_S_SUCCESS;
}

pgs_status PGS_CSC_ZenithAzimuth(const double vec_ecr[3], double latitude, double longitude, double altitude,
                                 int32_t vec_tag, int32_t zenith_only, int32_t refraction_flag, double* zenith,
                                 double* azimuth, double* refraction) {
  auto fail = [&](pgs_status st) {
    if (zenith) *zenith = ERR;
    if (azimuth && !zenith_only) *azimuth = ERR;
    if (refraction) *refraction = ERR;
    return st;
  };
  if (zenith == nullptr || (azimuth == nullptr && !zenith_only)) return fail(PGS_E_TOOLKIT);
  if (vec_tag != PGSd_CSC_TOWARD_OBJECT && vec_tag != PGSd_CSC_LOOK_FROM_SC) return fail(PGSCSC_E_INVALID_VECTAG);
  if (vec_ecr == nullptr) return fail(PGSCSC_E_ZERO_INPUT_VECTOR);
  if (!finite3(vec_ecr) || !lat_ok(latitude) || !std::isfinite(longitude) || !std::isfinite(altitude))
    return fail(PGS_E_TOOLKIT);
  if (altitude < -100e3 || altitude > 1000e3) return fail(PGSCSC_E_LOOK_PT_ALTIT_RANGE);
  double d[3];
  if (!unit(vec_ecr, d)) return fail(PGSCSC_E_ZERO_INPUT_VECTOR);
  if (vec_tag == PGSd_CSC_LOOK_FROM_SC)
    for (double& c : d) c = -c;
  double up[3], east[3], north[3];
  local_frame(latitude, longitude, up, east, north);
  const double u = dot(d, up), e = dot(d, east), nn = dot(d, north);
  const double horizontal = std::hypot(e, nn);
  *zenith = std::atan2(horizontal, u);
  if (refraction) *refraction = 0.0;
  pgs_status st = PGS_S_SUCCESS;
  if (!zenith_only) {
    if (horizontal < 1e-12) {
      *azimuth = ERR;
      st = PGSCSC_W_UNDEFINED_AZIMUTH;
    } else {
      *azimuth = std::atan2(e, nn);
    }
  }
  if (*zenith > PI / 2) return PGSCSC_W_BELOW_HORIZON;
  if (st != PGS_S_SUCCESS) return st;
  return refraction_flag ? PGSCSC_W_NO_REFRACTION : PGS_S_SUCCESS;
}

pgs_status PGS_CSC_DayNight(int32_t n, const char* utc, const double offsets[], const double latitude[],
                            const double longitude[], int32_t limit_tag, int32_t flag[]) {
  double limit = 0;
  if (!limit_of(limit_tag, &limit)) return PGSCSC_E_INVALID_LIMITTAG;
  if (n < 0 || n > PGSd_GEO_MAX_VALUES || latitude == nullptr || longitude == nullptr || flag == nullptr)
    return PGSCSC_E_BAD_ARRAY_SIZE;
  double base = 0;
  pgs_status st = pgs_geo_time(utc, 0.0, &base);
  if (st != PGS_S_SUCCESS) return st;
  const int count = values_of(n);
  int bad = 0;
  pgs_status first_failure = PGS_S_SUCCESS;
  bool predicted = false;
  double cached_t = HUGE_VAL, sun_ecr[3] = {0, 0, 0};
  pgs_status cached_st = PGS_S_SUCCESS;
  for (int i = 0; i < count; ++i) {
    const double t = base + offset_of(n, offsets, i);
    pgs_status why = PGS_S_SUCCESS;
    double point[3];
    if (!lat_ok(latitude[i]) || !std::isfinite(longitude[i]) || !std::isfinite(t)) {
      why = PGS_E_TOOLKIT;
    } else {
      if (t != cached_t) {
        cached_t = t;
        double pv[6], m[3][3];
        cached_st = pgs_cbp_body(PGSd_CBP_SUN, t, pv);
        if (cached_st == PGS_S_SUCCESS) {
          cached_st = pgs_csc_eci_to_ecr_matrix(t, m, nullptr);
          if (!is_error(cached_st)) mxv(m, pv, sun_ecr);
        }
      }
      why = is_error(cached_st) ? cached_st : PGS_S_SUCCESS;
      if (why == PGS_S_SUCCESS) {
        predicted = predicted || cached_st == PGSCSC_W_PREDICTED_UT1;
        PGS_CSC_GEOtoECR(longitude[i], latitude[i], 0.0, "WGS84", point);
      }
    }
    if (why != PGS_S_SUCCESS) {
      if (first_failure == PGS_S_SUCCESS) first_failure = why;
      ++bad;
      continue;
    }
    const double d[3] = {sun_ecr[0] - point[0], sun_ecr[1] - point[1], sun_ecr[2] - point[2]};
    double up[3], east[3], north[3], du[3] = {0, 0, 0};
    local_frame(latitude[i], longitude[i], up, east, north);
    unit(d, du);
    const double elevation = std::asin(std::clamp(dot(du, up), -1.0, 1.0));
    flag[i] = elevation < limit ? 1 : 0;
  }
  if (bad == count) return first_failure;
  if (bad) return PGSCSC_W_ERROR_IN_DAYNIGHT;
  return predicted ? PGSCSC_W_PREDICTED_UT1 : PGS_S_SUCCESS;
}
