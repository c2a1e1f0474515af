// Sun and moon positions.
#include <erfa.h>

#include <cstring>

#include "geo_internal.h"

namespace geo {
namespace {

// Gives the position and velocity of the Sun or Moon from the Earth's centre, in metres and metres
// per second, on the J2000 mean equator and equinox. pgs_cbp_body works out one time with ERFA;
// the two PGS_CBP functions turn a UTC text and offsets into times, and put fill values in rows
// that fail. The satellite form subtracts the spacecraft position found by pgs_eph_state.
constexpr double AU_M = 149597870.7e3;              // metres per astronomical unit
constexpr double AU_PER_DAY = AU_M / 86400.0;   // m/s per au/day
constexpr double JD_1900 = 2415020.5;
constexpr double JD_2100 = 2488069.5;

// Frame bias: ICRS (the axes of ERFA's ephemerides) to the J2000 mean equator and equinox.
struct bias_t {
  bool ready = false;
  double rb[3][3];
};
bias_t bias;

// The bias does not depend on the date, so eraBp00 runs once and its first matrix is kept; rp and
// rbp are scratch outputs.
const double (*frame_bias())[3] {
  if (!bias.ready) {
    double rp[3][3], rbp[3][3];
    eraBp00(2451545.0, 0.0, bias.rb, rp, rbp);
    bias.ready = true;
  }
  return bias.rb;
}

}  // namespace
}  // namespace geo

using namespace geo;

pgs_status pgs_cbp_body(int32_t cb_id, double tai93, double pv[6]) {
  if (cb_id != PGSd_CBP_SUN && cb_id != PGSd_CBP_MOON) return PGSCBP_E_INVALID_CB_ID;
  // Days of Terrestrial Time after TD_JD_1993, 32.184 s being TT minus TAI. ERFA takes the date in
  // two parts, so the small part keeps its precision.
  const double tt2 = (tai93 + TD_TAI_UTC_AT_TAI93 + 32.184) / 86400.0;
  // A NaN would pass both range comparisons, hence the finite test before them. pv is left
  // unwritten on this return.
  if (!std::isfinite(tt2) || TD_JD_1993 + tt2 < JD_1900 || TD_JD_1993 + tt2 > JD_2100) return PGSCBP_E_TIME_OUT_OF_RANGE;
  double p[3], v[3];
  if (cb_id == PGSd_CBP_SUN) {
    double pvh[2][3], pvb[2][3];
    eraEpv00(TD_JD_1993, tt2, pvh, pvb);   // the Earth, heliocentric
    for (int k = 0; k < 3; ++k) {
      // The series gives the Earth as seen from the Sun; the reversed vector is the Sun as seen
      // from the Earth.
      p[k] = -pvh[0][k] * AU_M;
      v[k] = -pvh[1][k] * AU_PER_DAY;
    }
  } else {
    double m[2][3];
    eraMoon98(TD_JD_1993, tt2, m);
    for (int k = 0; k < 3; ++k) {
      p[k] = m[0][k] * AU_M;
      v[k] = m[1][k] * AU_PER_DAY;
    }
  }
  const double(*rb)[3] = frame_bias();
  mxv(rb, p, pv);
  mxv(rb, v, pv + 3);
  return PGS_S_SUCCESS;
}

pgs_status PGS_CBP_Earth_CB_Vector(int32_t n, const char* utc, const double offsets[], int32_t cb_id,
                                   double cb_vector[][6]) {
  if (n < 0 || n > PGSd_GEO_MAX_VALUES || cb_vector == nullptr) return PGSCBP_E_BAD_ARRAY_SIZE;
  const int count = values_of(n);
  auto fail_all = [&](pgs_status st) {
    for (int i = 0; i < count; ++i) fill(cb_vector[i], 6);
    return st;
  };
  if (cb_id != PGSd_CBP_SUN && cb_id != PGSd_CBP_MOON) return fail_all(PGSCBP_E_INVALID_CB_ID);
  double base = 0;
  const pgs_status st = pgs_geo_time(utc, 0.0, &base);
  if (st != PGS_S_SUCCESS) return fail_all(st);
  int bad = 0;
  for (int i = 0; i < count; ++i) {
    if (pgs_cbp_body(cb_id, base + offset_of(n, offsets, i), cb_vector[i]) != PGS_S_SUCCESS) {
      fill(cb_vector[i], 6);
      ++bad;
    }
  }
  if (bad == count) return PGSCBP_E_TIME_OUT_OF_RANGE;
  return bad ? PGSCBP_W_BAD_CB_VECTOR : PGS_S_SUCCESS;
}

pgs_status PGS_CBP_Sat_CB_Vector(int32_t sc_tag, int32_t n, const char* utc, const double offsets[], int32_t cb_id,
                                 double cb_vector[][3]) {
  if (n < 0 || n > PGSd_GEO_MAX_VALUES || cb_vector == nullptr) return PGSCBP_E_BAD_ARRAY_SIZE;
  const int count = values_of(n);
  auto fail_all = [&](pgs_status st) {
    for (int i = 0; i < count; ++i) fill(cb_vector[i], 3);
    return st;
  };
  if (sc_tag != PGSd_GEO_SC_TAG) return fail_all(PGSTD_E_SC_TAG_UNKNOWN);
  if (cb_id != PGSd_CBP_SUN && cb_id != PGSd_CBP_MOON) return fail_all(PGSCBP_E_INVALID_CB_ID);
  double base = 0;
  pgs_status st = pgs_geo_time(utc, 0.0, &base);
  if (st != PGS_S_SUCCESS) return fail_all(st);
  int no_eph = 0, no_body = 0;
  bool below = false;
  for (int i = 0; i < count; ++i) {
    const double t = base + offset_of(n, offsets, i);
    double r[3], pv[6];
    // Filled first, so that both continue paths below leave a fill row.
    fill(cb_vector[i], 3);
    st = pgs_eph_state(t, false, r, nullptr, nullptr);
    if (is_error(st)) return fail_all(st);   // no or bad ephemeris files
    if (st != PGS_S_SUCCESS) {
      ++no_eph;
      continue;
    }
    if (pgs_cbp_body(cb_id, t, pv) != PGS_S_SUCCESS) {
      ++no_body;
      continue;
    }
    const double b2 = WGS84_B * WGS84_B, a2 = PGSd_WGS84_A * PGSd_WGS84_A;
    // A sum below 1 is inside the ellipsoid, which is round about z, so the Earth's daily turning
    // does not matter here.
    if ((r[0] * r[0] + r[1] * r[1]) / a2 + r[2] * r[2] / b2 < 1.0) below = true;
    for (int k = 0; k < 3; ++k) cb_vector[i][k] = pv[k] - r[k];
  }
  // With no good row the call fails; a mix, say two times without ephemeris and one without a body
  // position, is reported as missing ephemeris.
  if (no_eph + no_body == count)
    return fail_all(no_body == count ? PGSCBP_E_TIME_OUT_OF_RANGE : PGSEPH_E_NO_SC_EPHEM_FILE);
  if (no_eph + no_body) return PGSCBP_W_BAD_CB_VECTOR;
  return below ? PGSCSC_W_BELOW_SURFACE : PGS_S_SUCCESS;
}
