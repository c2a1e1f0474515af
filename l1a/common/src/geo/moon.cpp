// Moon angles of one scan line: the angle between the moon, seen from the spacecraft at the
// scan's space-view time, and each space-view direction of the instrument.
#include <algorithm>
#include <cmath>

#include "geo.h"
#include "geo_angles.h"
#include "pgs_cbp.h"
#include "pgs_eph.h"
#include "pgs_smf.h"
#include "pgs_td.h"

namespace {

bool is_error_level(pgs_status s) { return PGS_SMF_TestErrorLevel(s) || PGS_SMF_TestFatalLevel(s); }

// Rotation from the spacecraft frame to ECI at the time: false when the ephemeris or the
// attitude has no value there.
bool body_to_eci(const char* utc, double m[3][3]) {
  int32_t quality[1][2] = {{0, 0}};
  double pos[1][3], vel[1][3], euler[1][3], rates[1][3], quat[1][4];
  const pgs_status st =
      PGS_EPH_EphemAttit(PGSd_GEO_SC_TAG, 0, utc, nullptr, 1, 1, quality, pos, vel, euler, rates, quat);
  if (is_error_level(st) || quality[0][0] != 0 || quality[0][1] != 0) return false;
  for (double q : quat[0])
    if (isGeoErrorVal(q) || !std::isfinite(q)) return false;
  geo_quaternion_matrix(quat[0], m);
  return true;
}

}  // namespace

pgs_status calcMoonAng(GeoAnc& pGeoAnc, GeoScanIn& in, GeoScanOut& out) {
  const int32_t count = std::min<int32_t>(std::max<int32_t>(pGeoAnc.numMoonAngs, 0), GEO_MAX_MOON_ANGS);
  for (float& a : out.svMoonAng) a = GEO_FILL_F;

  // The moon relative to the spacecraft at the space-view time.
  bool usable = false;
  char utc[GEO_UTC_SIZE] = "";
  double moon[1][3] = {{0, 0, 0}};
  if (in.spaceViewBad) {
    update_moongeoqa(out.moongeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, GEO_QUAL_NONE);
  } else {
    const pgs_status st = PGS_TD_TAItoUTC(in.spaceViewTAI, utc);
    usable = update_moongeoqa(out.moongeoqa, GEO_CALL_TAI_TO_UTC, st, GEO_QUAL_NONE) == PGS_S_SUCCESS;
  }
  if (usable) {
    const pgs_status st = PGS_CBP_Sat_CB_Vector(PGSd_GEO_SC_TAG, 0, utc, nullptr, PGSd_CBP_MOON, moon);
    const pgs_status sev = update_moongeoqa(out.moongeoqa, GEO_CALL_SAT_CB_VECTOR, st, GEO_QUAL_NONE);
    usable = sev != GEO_QA_ANY_ERROR && !is_error_level(st) && !isGeoErrorVal(moon[0][0]) &&
             !isGeoErrorVal(moon[0][1]) && !isGeoErrorVal(moon[0][2]);
  }
  // The view directions are in the spacecraft frame and the moon in ECI: the attitude at the
  // same time turns the directions into ECI.
  double toEci[3][3];
  if (usable && !body_to_eci(utc, toEci)) {
    update_moongeoqa(out.moongeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, GEO_QUAL_NONE);
    usable = false;
  }
  if (!usable) return PGS_S_SUCCESS;

  for (int32_t i = 0; i < count; ++i) {
    if (in.calScanAngBad[i]) {
      update_moongeoqa(out.moongeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, GEO_QUAL_NONE);
      continue;
    }
    // AMSU-A: each reflector's own sensor point; the others: sensor point 0 on reflector 0.
    const int32_t refl = pGeoAnc.instrument == GEO_AMSU ? i : 0;
    const double sensor[1][3] = {{pGeoAnc.sensorPt[refl].effBoreUnitVector[0],
                                  pGeoAnc.sensorPt[refl].effBoreUnitVector[1],
                                  pGeoAnc.sensorPt[refl].effBoreUnitVector[2]}};
    double body[1][3];
    reflSensorUnitVecs(pGeoAnc, 1, sensor, refl, in.calScanAng[i], body);
    double dir[3];
    for (int r = 0; r < 3; ++r)
      dir[r] = toEci[r][0] * body[0][0] + toEci[r][1] * body[0][1] + toEci[r][2] * body[0][2];
    out.svMoonAng[i] = static_cast<float>(geo_angle_to_deg(moon[0], dir));
  }
  return PGS_S_SUCCESS;
}
