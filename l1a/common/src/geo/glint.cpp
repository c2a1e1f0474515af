// Sun glint of one scan line: the specular point of the sun on the Earth at the nadir time
// and at the times of the first and the last footprint. A spherical Earth gives the first
// answer, the glint ellipsoid refines it.
#include <cmath>
#include <cstring>

#include "geo_angles.h"
#include "geo_qa.h"
#include "pgs_cbp.h"
#include "pgs_csc.h"
#include "pgs_smf.h"
#include "pgs_td.h"
#include "pge.h"
#include "vesk_msg.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;
constexpr const char* EARTH_MODEL = "WGS84";

bool has_error_value(const double* v, int n) {
  for (int k = 0; k < n; ++k)
    if (isGeoErrorVal(v[k])) return true;
  return false;
}

bool is_error_level(pgs_status s) { return PGS_SMF_TestErrorLevel(s) || PGS_SMF_TestFatalLevel(s); }

// A position (velocity 0) from ECI to ECR at the nadir time plus `offset`; the status goes
// to glintgeoqa (call ECItoECR with `qualifier`; the predicted-UT1 warning is not recorded
// when `skipPredicted`). False when the result cannot be used.
bool eci_to_ecr(GeoScanOut& out, double offset, const double eci[3], int32_t qualifier, bool skipPredicted,
                double ecr[3]) {
  const double in[1][6] = {{eci[0], eci[1], eci[2], 0.0, 0.0, 0.0}};
  double res[1][6];
  const pgs_status st = PGS_CSC_ECItoECR(1, out.nadirUTC, &offset, in, res);
  pgs_status sev = PGS_S_SUCCESS;
  if (!(skipPredicted && st == PGSCSC_W_PREDICTED_UT1))
    sev = update_glintgeoqa(out.glintgeoqa, GEO_CALL_ECI_TO_ECR, st, qualifier);
  for (int k = 0; k < 3; ++k) ecr[k] = res[0][k];
  return sev != GEO_QA_ANY_ERROR && !is_error_level(st) && !has_error_value(ecr, 3);
}

void set_glint_fill(GeoTimePt& p) {
  p.glintLat = GEO_FILL_F;
  p.glintLon = GEO_FILL_F;
}

// The sun in ECR at the nadir time; false when it cannot be used.
bool sun_position(GeoScanOut& out, double sunECI[3], double sunECR[3]) {
  double pv[1][6];
  const pgs_status st = PGS_CBP_Earth_CB_Vector(0, out.nadirUTC, nullptr, PGSd_CBP_SUN, pv);
  const pgs_status sev = update_glintgeoqa(out.glintgeoqa, GEO_CALL_EARTH_CB_VECTOR, st, GEO_QUAL_NONE);
  for (int k = 0; k < 3; ++k) sunECI[k] = pv[0][k];
  if (sev == GEO_QA_ANY_ERROR || is_error_level(st) || has_error_value(sunECI, 3)) return false;
  return eci_to_ecr(out, 0.0, sunECI, GEO_QUAL_NONE, true, sunECR);
}

// Solar zenith (degrees) at the sub-satellite point of the nadir time; false when unknown.
bool subsat_solar_zenith(const GeoScanOut& out, const double sunECR[3], double* zenDeg) {
  double tai = 0, lat = 0, lon = 0;
  if (PGS_TD_UTCtoTAI(out.nadirUTC, &tai) != PGS_S_SUCCESS) return false;
  if (getSubSatPt(tai, &lat, &lon) != PGS_S_SUCCESS) return false;
  double zen = 0, azi = 0, refr = 0;
  const pgs_status st =
      PGS_CSC_ZenithAzimuth(sunECR, lat * DEG, lon * DEG, 0.0, PGSd_CSC_TOWARD_OBJECT, 0, 0, &zen, &azi, &refr);
  if (is_error_level(st) || isGeoErrorVal(zen)) return false;
  *zenDeg = zen / DEG;
  return true;
}

// The sun and spacecraft directions at the refined glint point: zenith angles equal and
// azimuths opposite, within the checks of the parameter file.
void check_glint_point(const GeoAnc& anc, GeoScanOut& out, const double sunECR[3], const double scECR[3],
                       const double point[3], double lon, double lat) {
  const double toSun[3] = {sunECR[0] - point[0], sunECR[1] - point[1], sunECR[2] - point[2]};
  const double toSc[3] = {scECR[0] - point[0], scECR[1] - point[1], scECR[2] - point[2]};
  double zSun = 0, aSun = 0, zSc = 0, aSc = 0, refr = 0;
  pgs_status st = PGS_CSC_ZenithAzimuth(toSun, lat, lon, 0.0, PGSd_CSC_TOWARD_OBJECT, 0, 0, &zSun, &aSun, &refr);
  update_glintgeoqa(out.glintgeoqa, GEO_CALL_ZENITH_AZIMUTH, st, GEO_QUAL_NONE);
  st = PGS_CSC_ZenithAzimuth(toSc, lat, lon, 0.0, PGSd_CSC_TOWARD_OBJECT, 0, 0, &zSc, &aSc, &refr);
  const pgs_status sev = update_glintgeoqa(out.glintgeoqa, GEO_CALL_ZENITH_AZIMUTH, st, GEO_QUAL_NONE);
  if (sev == GEO_QA_ANY_ERROR) return;
  // A direction without a value (the toolkit's 1e50) is no evidence of a mismatch.
  if (!isGeoErrorVal(zSun) && !isGeoErrorVal(zSc) && std::fabs(zSun - zSc) / DEG > anc.ZenGlintCheck)
    update_glintgeoqa(out.glintgeoqa, GEO_CALL_OWN_TEST, GEO_QA_GLINT_ZENITH, GEO_QUAL_NONE);
  // Opposite azimuths differ by 180 degrees; the mismatch is the distance from that, either way.
  if (!isGeoErrorVal(aSun) && !isGeoErrorVal(aSc) && geo_glint_azimuth_mismatch_deg(aSc, aSun) > anc.AziGlintCheck)
    update_glintgeoqa(out.glintgeoqa, GEO_CALL_OWN_TEST, GEO_QA_GLINT_AZIMUTH, GEO_QUAL_NONE);
}

// Glint point of one time point; the sun is known. False ends the scan's glint search (the
// sun is in the Earth's shadow for every point).
bool glint_at(const GeoAnc& anc, GeoScanOut& out, GeoTimePt& p, double offset, double zenSubSat,
              const double sunECI[3], double sunDist) {
  GeoTimePt* pts[3] = {&out.tNadir, &out.tFirstFp, &out.tLastFp};
  if (p.ephBad) {
    p.glintBad = 1;
    return true;
  }
  double scECR[3];
  const bool scOk = eci_to_ecr(out, offset, p.posECI, GEO_QUAL_NONE, true, scECR);
  if (zenSubSat > anc.Glint_Cutoff) {
    for (GeoTimePt* q : pts) {
      q->sunCutoff = 1;
      set_glint_fill(*q);
    }
    update_glintgeoqa(out.glintgeoqa, GEO_CALL_OWN_TEST, GEO_QA_GLINT_SHADOW, GEO_QUAL_NONE);
    return false;
  }
  const double rSc = std::sqrt(p.posECI[0] * p.posECI[0] + p.posECI[1] * p.posECI[1] + p.posECI[2] * p.posECI[2]);
  if (!scOk || !(rSc > GEO_GLINT_EARTH_RADIUS)) {
    // Without the spacecraft's Earth-fixed position the point cannot be checked or refined.
    p.glintBad = 1;
    return true;
  }
  const double sunHat[3] = {sunECI[0] / sunDist, sunECI[1] / sunDist, sunECI[2] / sunDist};
  const double scHat[3] = {p.posECI[0] / rSc, p.posECI[1] / rSc, p.posECI[2] / rSc};
  double gECI[3];
  if (!geo_glint_sphere_point(sunHat, sunDist, scHat, rSc, GEO_GLINT_EARTH_RADIUS, gECI))
    update_glintgeoqa(out.glintgeoqa, GEO_CALL_OWN_TEST, GFIN_GLINT_NOT_CONVERGING, GEO_QUAL_NONE);

  // The spherical glint point: Earth-fixed, then geodetic.
  double gECR[3];
  bool good = eci_to_ecr(out, offset, gECI, GEO_QUAL_GLINT_POINT, false, gECR);
  double lon = 0, lat = 0, alt = 0;
  if (good) {
    const pgs_status st = PGS_CSC_ECRtoGEO(gECR, EARTH_MODEL, &lon, &lat, &alt);
    const pgs_status sev = update_glintgeoqa(out.glintgeoqa, GEO_CALL_ECR_TO_GEO, st, GEO_QUAL_GLINT_POINT);
    const double v[2] = {lon, lat};
    good = sev != GEO_QA_ANY_ERROR && !is_error_level(st) && !has_error_value(v, 2);
  }
  double point[3] = {0, 0, 0};
  if (good) {
    double lon2 = lon, lat2 = lat;
    calcElliGlint(out.sunECR, scECR, lon, lat, out, &lon2, &lat2);
    lon = lon2;
    lat = lat2;
    const pgs_status st = PGS_CSC_GEOtoECR(lon, lat, 0.0, EARTH_MODEL, point);
    good = !is_error_level(st) && !has_error_value(point, 3);
  }
  if (!good) {
    p.glintBad = 1;
    set_glint_fill(p);
    return true;
  }
  p.glintLat = static_cast<float>(lat / DEG);
  p.glintLon = static_cast<float>(lon / DEG);
  p.glintBad = 0;
  check_glint_point(anc, out, out.sunECR, scECR, point, lon, lat);
  return true;
}

}  // namespace

pgs_status calcElliGlint(const double sunECR[3], const double scECR[3], double lon, double lat, GeoScanOut& out,
                         double* lonOut, double* latOut) {
  double l = lon, p = lat, x = 0;
  int iterations = 0;
  const geo_elli_result r = geo_glint_ellipsoid(sunECR, scECR, GEO_GLINT_ELLI_A2, GEO_GLINT_ELLI_B2,
                                                GEO_GLINT_TOLERANCE, GEO_GLINT_MAX_UPDATES, &l, &p, &x, &iterations);
  if (r == GEO_ELLI_ALIGNED && std::fabs(x) >= 1.01 && print_Level1A >= 1)
    vesk_msg(GFIN_GLINT_HALFWAY, "calcElliGlint", x);
  if (r == GEO_ELLI_NO_CONVERGENCE) {
    l = lon;
    p = lat;
    update_glintgeoqa(out.glintgeoqa, GEO_CALL_OWN_TEST, GFIN_GLINT_NOT_CONVERGING, GEO_QUAL_NONE);
    if (print_Level1A >= 1) vesk_msg(GFIN_GLINT_NOT_CONVERGING, "calcElliGlint", iterations, lon / DEG, lat / DEG);
  }
  *lonOut = l;
  *latOut = p;
  return PGS_S_SUCCESS;
}

pgs_status calcSunGlint(GeoAnc& pGeoAnc, GeoScanOut& out) {
  GeoTimePt* pts[3] = {&out.tNadir, &out.tFirstFp, &out.tLastFp};
  for (GeoTimePt* p : pts) {
    set_glint_fill(*p);
    p->sunCutoff = 0;
    p->glintBad = 0;
  }
  for (double& v : out.sunECR) v = GEO_FILL;
  out.sunBad = 1;

  double sunECI[3] = {0, 0, 0}, sunECR[3] = {0, 0, 0};
  bool sunOk = false;
  if (out.nadirTimeBad)
    update_glintgeoqa(out.glintgeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, GEO_QUAL_NONE);
  else
    sunOk = sun_position(out, sunECI, sunECR);
  const double sunDist = std::sqrt(sunECI[0] * sunECI[0] + sunECI[1] * sunECI[1] + sunECI[2] * sunECI[2]);
  if (!sunOk || !(sunDist > 0.0)) {
    for (GeoTimePt* p : pts) p->glintBad = 1;
    return PGS_S_SUCCESS;
  }
  std::memcpy(out.sunECR, sunECR, sizeof sunECR);
  out.sunBad = 0;

  // Without the solar zenith at the sub-satellite point nothing tells whether a glint exists.
  double zen = 0;
  if (!subsat_solar_zenith(out, out.sunECR, &zen)) {
    for (GeoTimePt* p : pts) p->glintBad = 1;
    update_glintgeoqa(out.glintgeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, GEO_QUAL_NONE);
    return PGS_S_SUCCESS;
  }

  const double offsets[3] = {0.0, out.tFirstFp.offset, out.tLastFp.offset};
  for (int k = 0; k < 3; ++k)
    if (!glint_at(pGeoAnc, out, *pts[k], offsets[k], zen, sunECI, sunDist)) break;

  if (print_Level1A >= 3) {
    vesk_msg(GFIN_GLINT_POSITIONS, "calcSunGlint", out.tNadir.glintLat, out.tNadir.glintLon, out.tFirstFp.glintLat,
             out.tFirstFp.glintLon, out.tLastFp.glintLat, out.tLastFp.glintLon);
    vesk_msg(GFIN_GLINT_QA, "calcSunGlint", static_cast<unsigned>(out.glintgeoqa));
  }
  return PGS_S_SUCCESS;
}
