// Viewing and solar angles at a footprint, and the footprint's distance from the sun glint.
#include <cmath>

#include "geo.h"
#include "geo_angles.h"
#include "pgs_csc.h"
#include "pgs_smf.h"
#include "pge.h"
#include "science.h"
#include "vesk_msg.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

bool is_error_level(pgs_status s) { return PGS_SMF_TestErrorLevel(s) || PGS_SMF_TestFatalLevel(s); }

float to_deg_or_fill(double radians) {
  return isGeoErrorVal(radians) || !std::isfinite(radians) ? GEO_FILL_F : static_cast<float>(radians / DEG);
}

// The zengeoqa bit that says "sun below the horizon", found once per run from the table.
uint16_t sun_below_horizon_bit() {
  static const uint16_t bit = [] {
    uint32_t mask = 0;
    getQABitMask(&mask, zenQAList, ZEN_QA_ROWS, GEO_CALL_ZENITH_AZIMUTH, PGSCSC_W_BELOW_HORIZON, GEO_QUAL_SUN,
                 GEO_ZENQA_NO_MATCH);
    const auto b = static_cast<uint16_t>(mask);
    if (print_Level1A >= 3) vesk_msg(GEO_LIST_BITS, "calcZenAzimuth", "sun below the horizon bit of zengeoqa", static_cast<unsigned>(b));
    return b;
  }();
  return bit;
}

// Zenith and azimuth (degrees, or the fill value) of direction `look` (ECR) seen from the
// footprint, their quality recorded in the footprint's zengeoqa under `which`. With bad
// input nothing is computed and GEO_QA_BAD_INPUT comes back; else the toolkit's status.
pgs_status zenith_azimuth(GeoFpOut& fp, bool bad_input, const double look[3], double lat, double lon, int32_t toward,
                          int32_t which, float* zen_deg, float* azi_deg) {
  if (bad_input) {
    update_zengeoqa(fp.zengeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, which);
    return GEO_QA_BAD_INPUT;
  }
  double zen = 0, azi = 0, refr = 0;
  const pgs_status st = PGS_CSC_ZenithAzimuth(look, lat, lon, 0.0, toward, 0, 0, &zen, &azi, &refr);
  const pgs_status sev = update_zengeoqa(fp.zengeoqa, GEO_CALL_ZENITH_AZIMUTH, st, which);
  if (sev != GEO_QA_ANY_ERROR && !is_error_level(st)) {
    *zen_deg = to_deg_or_fill(zen);
    *azi_deg = to_deg_or_fill(azi);
  }
  return st;
}

}  // namespace

pgs_status calcZenAzimuth(const GeoScanOut& scan, GeoFpOut& fp) {
  const uint16_t belowHorizon = sun_below_horizon_bit();
  fp.satzen = fp.satazi = fp.solzen = fp.solazi = GEO_FILL_F;
  const double lat = fp.lat * DEG, lon = fp.lon * DEG;

  // The spacecraft seen from the footprint.
  zenith_azimuth(fp, fp.posBad || fp.lookECRBad, fp.lookECR, lat, lon, PGSd_CSC_LOOK_FROM_SC, GEO_QUAL_SPACECRAFT,
                 &fp.satzen, &fp.satazi);

  // The sun seen from the footprint.
  const pgs_status st = zenith_azimuth(fp, fp.posBad || scan.sunBad, scan.sunECR, lat, lon, PGSd_CSC_TOWARD_OBJECT,
                                       GEO_QUAL_SUN, &fp.solzen, &fp.solazi);
  if (st == PGSCSC_W_BELOW_HORIZON) {
    // Night: no solar azimuth, and night is no quality problem.
    fp.solazi = GEO_FILL_F;
    fp.zengeoqa = static_cast<uint16_t>(fp.zengeoqa & ~belowHorizon);
  }
  return PGS_S_SUCCESS;
}

pgs_status calcFpGlintDist(const GeoScanIn& in, const GeoScanOut& scan, int32_t i, int32_t last, GeoFpOut& fp) {
  fp.sun_glint_distance = static_cast<int16_t>(GEO_FILL);
  if (in.nadirBad || scan.tNadir.glintBad || in.fp[i].timeBad || fp.posBad) return PGS_S_SUCCESS;
  if (scan.tNadir.sunCutoff || scan.tFirstFp.sunCutoff || scan.tLastFp.sunCutoff) {
    fp.sun_glint_distance = GEO_GLINT_DIST_CUTOFF;
    return PGS_S_SUCCESS;
  }
  const double t = in.fp[i].time, T = in.nadirTAI;
  const bool before = t < T;
  const GeoTimePt& far = before ? scan.tFirstFp : scan.tLastFp;
  if (far.glintBad) return PGS_S_SUCCESS;
  double lat = 0, lon = 0;
  if (before)
    geo_glint_interpolate(t, in.fp[0].time, far.glintLat, far.glintLon, T, scan.tNadir.glintLat, scan.tNadir.glintLon,
                          &lat, &lon);
  else
    geo_glint_interpolate(t, T, scan.tNadir.glintLat, scan.tNadir.glintLon, in.fp[last].time, far.glintLat,
                          far.glintLon, &lat, &lon);
  fp.sun_glint_distance = geo_glint_distance_km(latlondist(lat, lon, fp.lat, fp.lon));
  return PGS_S_SUCCESS;
}
