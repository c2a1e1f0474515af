// The sub-satellite point at any time: the spacecraft's ephemeris position, Earth-fixed, then
// geodetic on WGS84. Serves the granule geolocation, the glint search, the spacecraft
// carry-out file and the infrared engineering summary.
#include "geo.h"
#include "pgs_csc.h"
#include "pgs_eph.h"
#include "pgs_smf.h"
#include "pgs_td.h"

namespace {

constexpr double DEG = 3.14159265358979323846 / 180.0;

// A toolkit result that cannot be used: an error, or a "no value" output.
bool unusable(pgs_status st, const double* v, int n) {
  if (PGS_SMF_TestErrorLevel(st) || PGS_SMF_TestFatalLevel(st)) return true;
  for (int k = 0; k < n; ++k)
    if (isGeoErrorVal(v[k])) return true;
  return false;
}

}  // namespace

pgs_status getSubSatPt(double tai, double* lat, double* lon) {
  *lat = GEO_FILL;
  *lon = GEO_FILL;
  if (NoEPH_Files) return GEO_NO_EPHEMERIS_FILES;
  if (NoATT_Files) return GEO_NO_ATTITUDE_FILES;
  char utc[PGS_TD_UTC_TEXT_SIZE] = "";
  if (PGS_TD_TAItoUTC(tai, utc) != PGS_S_SUCCESS) return GFIN_NO_SUBSAT;
  int32_t quality[1][2] = {{0, 0}};
  double pos[1][3] = {{0, 0, 0}};
  pgs_status st = PGS_EPH_EphemAttit(PGSd_GEO_SC_TAG, 0, utc, nullptr, 1, 0, quality, pos, nullptr, nullptr,
                                     nullptr, nullptr);
  if (unusable(st, pos[0], 3)) return GFIN_NO_SUBSAT;
  const double eci[1][6] = {{pos[0][0], pos[0][1], pos[0][2], 0.0, 0.0, 0.0}};
  double ecr[1][6];
  st = PGS_CSC_ECItoECR(0, utc, nullptr, eci, ecr);
  if (unusable(st, ecr[0], 3)) return GFIN_NO_SUBSAT;
  double lo = 0, la = 0, alt = 0;
  st = PGS_CSC_ECRtoGEO(ecr[0], "WGS84", &lo, &la, &alt);
  const double geo[2] = {lo, la};
  if (unusable(st, geo, 2)) return GFIN_NO_SUBSAT;
  *lat = la / DEG;
  *lon = lo / DEG;
  return PGS_S_SUCCESS;
}
