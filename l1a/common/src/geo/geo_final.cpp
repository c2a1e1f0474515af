// Granule geolocation after the last scan: orbit numbers and the descending equator
// crossing from the ephemeris metadata, node type, day and night at the granule's ends, the
// granule centre with its local solar time, orbit path and rows; copied into the granule
// header(s) of the instrument. The terrain layers are closed at the end.
#include <cmath>
#include <cstring>

#include "geo.h"
#include "geo_final.h"
#include "geo_terrain.h"
#include "l1a_records.h"
#include "pgs_cbp.h"
#include "pgs_csc.h"
#include "pgs_eph.h"
#include "pgs_smf.h"
#include "pgs_td.h"
#include "pge.h"
#include "vesk_msg.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

// A warning does not count as a failure here, so sub_solar_longitude also tests the returned
// numbers for the toolkit's error value before it uses them.
bool is_error_level(pgs_status s) { return PGS_SMF_TestErrorLevel(s) || PGS_SMF_TestFatalLevel(s); }

// The text, cut to GRANHDR_TEXT - 1 characters, and zeros after it.
void copy_text(char (&dst)[GRANHDR_TEXT], const char* src) {
  // strnlen stops at GRANHDR_TEXT - 1, so the last byte keeps its zero and the field stays
  // terminated however long the text is.
  std::memset(dst, 0, sizeof dst);
  std::memcpy(dst, src, strnlen(src, GRANHDR_TEXT - 1));
}

// The results come from res and the six quality counters from store. VESK calls this once for each
// of its two headers, which keeps their common parts identical.
void copy_common(granhdr_common& h, const GeoGranStore& store, const GeoGranResult& res) {
  h.start_orbit = res.start_orbit;
  h.end_orbit = res.end_orbit;
  h.eq_x_tai = res.eq_x_tai;
  h.eq_x_longitude = res.eq_x_longitude;
  h.LatGranuleCen = res.LatGranuleCen;
  h.LonGranuleCen = res.LonGranuleCen;
  h.LocTimeGranuleCen = res.LocTimeGranuleCen;
  h.orbit_path = res.orbit_path;
  h.start_orbit_row = res.start_orbit_row;
  h.end_orbit_row = res.end_orbit_row;
  copy_text(h.node_type, res.node_type);
  copy_text(h.DayNightFlag, res.DayNightFlag);
  h.orbitgeoqa = res.orbitgeoqa;
  h.num_satgeoqa = store.num_satgeoqa;
  h.num_glintgeoqa = store.num_glintgeoqa;
  h.num_moongeoqa = store.num_moongeoqa;
  h.num_ftptgeoqa = store.num_ftptgeoqa;
  h.num_zengeoqa = store.num_zengeoqa;
  h.num_demgeoqa = store.num_demgeoqa;
}

// Day (0) or night (1) at a point; *failed when the toolkit gave no usable answer.
int32_t day_night_at(const char* utc, double latDeg, double lonDeg, GeoGranResult& res, bool* failed) {
  // Starting from the unset value lets geo_day_night_flag tell a call that wrote nothing from a
  // real 0 or 1.
  int32_t flag = GEO_DAYNIGHT_UNSET;
  const double lat = latDeg * DEG, lon = lonDeg * DEG;
  // The count of 0 and the null offsets ask for one point at the time utc itself. Night begins at
  // civil twilight, with the sun 6 degrees below the horizon, and not at sunset.
  const pgs_status st = PGS_CSC_DayNight(0, utc, nullptr, &lat, &lon, PGSd_CSC_CIVIL_TWILIGHT, &flag);
  // The quality word is updated for whatever status came back. A predicted UT1 is then excused
  // below, because the flag is still usable with it.
  const pgs_status sev = update_orbitgeoqa(res.orbitgeoqa, GEO_CALL_DAY_NIGHT, st, GEO_QUAL_NONE);
  *failed = sev != PGS_S_SUCCESS && st != PGSCSC_W_PREDICTED_UT1;
  return flag;
}

// Geodetic longitude (degrees) of the sub-solar point at a UTC time; false when unknown.
bool sub_solar_longitude(const char* utc, double* lonDeg) {
  double pv[1][6], ecr[1][6];
  pgs_status st = PGS_CBP_Earth_CB_Vector(0, utc, nullptr, PGSd_CBP_SUN, pv);
  if (is_error_level(st) || isGeoErrorVal(pv[0][0]) || isGeoErrorVal(pv[0][1]) || isGeoErrorVal(pv[0][2]))
    return false;
  // Only the direction of the sun matters, so the velocity half is zeroed to give the rotation
  // defined input.
  pv[0][3] = pv[0][4] = pv[0][5] = 0.0;
  st = PGS_CSC_ECItoECR(0, utc, nullptr, pv, ecr);
  if (is_error_level(st) || isGeoErrorVal(ecr[0][0]) || isGeoErrorVal(ecr[0][1]) || isGeoErrorVal(ecr[0][2]))
    return false;
  double lon = 0, lat = 0, alt = 0;
  st = PGS_CSC_ECRtoGEO(ecr[0], "WGS84", &lon, &lat, &alt);
  if (is_error_level(st) || isGeoErrorVal(lon)) return false;
  *lonDeg = lon / DEG;
  return true;
}

// Sub-satellite point for the granule centre and the path: on failure the message and false.
bool subsat_or_message(double tai, const char* module, double* lat, double* lon) {
  // Stricter than is_error_level: anything but plain success counts as no point, and the caller
  // chooses the substitute.
  const pgs_status st = getSubSatPt(tai, lat, lon);
  if (st == PGS_S_SUCCESS) return true;
  if (print_Level1A >= 1) vesk_msg(ENG_NO_SUBSAT, module, tai, st);
  return false;
}

}  // namespace

// Failures are not returned: they show as GEO_ORBIT_BAD, as fill values and in orbitgeoqa. The
// return value is success on every path.
pgs_status processOrbitParams(GeoGranStore& store, GeoGranResult& res) {
  bool bad = false;
  int32_t numOrbits = 0;
  int32_t orbitNumber[PGSd_EPH_MAX_ORBITS] = {};
  char ascTime[PGSd_EPH_MAX_ORBITS][PGS_TD_UTC_TEXT_SIZE] = {};
  char descTime[PGSd_EPH_MAX_ORBITS][PGS_TD_UTC_TEXT_SIZE] = {};
  double descLon[PGSd_EPH_MAX_ORBITS] = {};
  if (store.first.nadirTimeBad && store.last.nadirBad) {
    update_orbitgeoqa(res.orbitgeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, GEO_QUAL_ORBIT_INPUT);
    bad = true;
  } else {
    char utc[PGS_TD_UTC_TEXT_SIZE] = "";
    PGS_TD_TAItoUTC(start_tai, utc);
    // The two times asked about are the granule's start and end, as seconds after the start, so a
    // granule that runs into a new orbit yields two orbit numbers.
    const double offsets[2] = {0.0, end_tai - start_tai};
    const pgs_status st =
        PGS_EPH_GetEphMet(PGSd_GEO_SC_TAG, 2, utc, offsets, &numOrbits, orbitNumber, ascTime, descTime, descLon);
    const pgs_status sev = update_orbitgeoqa(res.orbitgeoqa, GEO_CALL_GET_EPH_MET, st, GEO_QUAL_NONE);
    if (numOrbits != 1 && numOrbits != 2) vesk_msg(GFIN_ORBIT_COUNT, "processOrbitParams", numOrbits);
    // No orbit at all leaves nothing to read.
    if (sev == GEO_QA_ANY_ERROR || is_error_level(st) || numOrbits < 1 || numOrbits > PGSd_EPH_MAX_ORBITS) bad = true;
  }

  res.start_orbit = bad ? GEO_ORBIT_BAD : orbitNumber[0];
  // With orbits 100 and 101 the granule starts in 100 and ends in 101; with the single orbit 100
  // both fields are 100.
  res.end_orbit = bad ? GEO_ORBIT_BAD : (numOrbits == 2 ? orbitNumber[1] : res.start_orbit);

  // The crossing of the first orbit is used, converted from radians: -1.0 becomes about -57.3
  // degrees. The bad test comes first because descLon holds nothing useful then.
  const double lonDeg = bad || isGeoErrorVal(descLon[0]) ? GEO_FILL : descLon[0] / DEG;
  bool outside = false;
  res.eq_x_longitude = geo_eq_x_longitude(lonDeg, &outside);
  if (outside) vesk_msg(GFIN_EQX_LONGITUDE, "processOrbitParams", lonDeg);

  // Set before the conversion is tried, so that any failure leaves fill, and geo_orbit_row then
  // gives fill for both rows.
  res.eq_x_tai = GEO_FILL;
  if (!bad) {
    double tai = 0;
    // Index 0 again, so that the crossing time and the crossing longitude belong to the same
    // orbit.
    const pgs_status st = PGS_TD_UTCtoTAI(descTime[0], &tai);
    const pgs_status sev = update_orbitgeoqa(res.orbitgeoqa, GEO_CALL_UTC_TO_TAI, st, GEO_QUAL_NONE);
    if (sev != GEO_QA_ANY_ERROR && !is_error_level(st)) res.eq_x_tai = tai;
  }
  return PGS_S_SUCCESS;
}

// Each end of the granule needs a time and a place. The nadir of the first or last scan supplies
// both when it is usable, otherwise they are worked out from the granule's own start or end time.
pgs_status processDayNight(GeoGranStore& store, GeoGranResult& res) {
  struct point {
    char utc[PGS_TD_UTC_TEXT_SIZE];
    double lat, lon;
  } pts[2] = {};
  const GeoScanSummary* scans[2] = {&store.first, &store.last};
  const double times[2] = {start_tai, end_tai};
  for (int k = 0; k < 2; ++k) {
    const GeoScanSummary& s = *scans[k];
    // Both tests are needed, since a place without its time, or the reverse, cannot be tested for
    // daylight.
    if (!s.subSatBad && !s.nadirTimeBad) {
      std::memcpy(pts[k].utc, s.nadirUTC, sizeof pts[k].utc);
      pts[k].utc[PGS_TD_UTC_TEXT_SIZE - 1] = '\0';
      pts[k].lat = s.subSatLat;
      pts[k].lon = s.subSatLon;
    } else {
      PGS_TD_TAItoUTC(times[k], pts[k].utc);
      getSubSatPt(times[k], &pts[k].lat, &pts[k].lon);
    }
  }
  bool startFailed = false, endFailed = false;
  const int32_t s = day_night_at(pts[0].utc, pts[0].lat, pts[0].lon, res, &startFailed);
  const int32_t e = day_night_at(pts[1].utc, pts[1].lat, pts[1].lon, res, &endFailed);
  // For example, day at the start and night at the end gives "Both", while night at the start with
  // a failed end gives "Night".
  std::strcpy(res.DayNightFlag, geo_day_night_flag(s, startFailed, e, endFailed));
  return PGS_S_SUCCESS;
}

// Runs after processOrbitParams and after the node type is set: the path and rows are built on
// eq_x_longitude, eq_x_tai and node_type.
pgs_status cal_granule_center(GeoGranResult& res) {
  const double tc = (start_tai + end_tai) / 2.0;
  double lat = 0, lon = 0;
  const bool centreOk = subsat_or_message(tc, "cal_granule_center", &lat, &lon);

  char utc[PGS_TD_UTC_TEXT_SIZE] = "";
  double subSolarLon = 0;
  // No sub-solar longitude is sought without a good UTC text. With the centre at 30 degrees and
  // the sun over 0, the local time is 30 * 4 - 720 = -600, which wraps to 840 minutes, or 14:00.
  const bool sunOk = PGS_TD_TAItoUTC(tc, utc) == PGS_S_SUCCESS && sub_solar_longitude(utc, &subSolarLon);

  // A centre that could not be found is fill, like everything built on it.
  res.LocTimeGranuleCen = centreOk && sunOk ? geo_local_time_minutes(lon, subSolarLon) : static_cast<int16_t>(GEO_FILL);
  // Whole degrees, cut toward zero: 45.9 becomes 45 and -45.9 becomes -45.
  res.LatGranuleCen = centreOk ? static_cast<int16_t>(std::trunc(lat)) : static_cast<int16_t>(GEO_FILL);
  res.LonGranuleCen = centreOk ? static_cast<int16_t>(std::trunc(lon)) : static_cast<int16_t>(GEO_FILL);

  res.orbit_path = static_cast<int32_t>(GEO_FILL);
  // Tested before the call so that no start point is looked up, and no message sent, for a path
  // that cannot be formed.
  if (std::strcmp(res.node_type, "NA") != 0 && res.eq_x_longitude != GEO_FILL_F) {
    double lat0 = 0, lon0 = 0;
    // Latitude 0 does not count as north of the equator, so without a start point geo_orbit_path
    // leaves out its one-orbit shift.
    if (!subsat_or_message(start_tai, "cal_granule_center", &lat0, &lon0)) lat0 = 0;
    res.orbit_path = geo_orbit_path(res.eq_x_longitude, lat0, res.node_type);
  }
  // Both row times lie 4 seconds inside the granule. If the start time plus 4 is the crossing
  // itself, the row is 1435.2 / 23.92 + 1 = 61, and a granule of 360 seconds then ends in row 76.
  res.start_orbit_row = geo_orbit_row(start_tai + 4.0, res.eq_x_tai);
  res.end_orbit_row = geo_orbit_row(end_tai - 4.0, res.eq_x_tai);
  return PGS_S_SUCCESS;
}

pgs_status copyGranVESKOut(GeoAnc& pGeoAnc, GeoGranStore& store, GeoGranResult& res) {
  copy_common(granhdr_vesk.head, store, res);
  copy_common(granhdr_vis.head, store, res);
  for (int c = 0; c < GEO_VIS_CHANNELS; ++c) {
    granhdr_vis.xtrack_err[c] = static_cast<float>(pGeoAnc.xtrack_err[c]);
    granhdr_vis.track_err[c] = static_cast<float>(pGeoAnc.track_err[c]);
  }
  granhdr_vis.align_1_2_nadir = static_cast<float>(pGeoAnc.align_1_2_nadir);
  granhdr_vis.align_2_3_nadir = static_cast<float>(pGeoAnc.align_2_3_nadir);
  granhdr_vis.align_2_4_nadir = static_cast<float>(pGeoAnc.align_2_4_nadir);
  granhdr_vis.align_1_2_maxang = static_cast<float>(pGeoAnc.align_1_2_maxang);
  granhdr_vis.align_2_3_maxang = static_cast<float>(pGeoAnc.align_2_3_maxang);
  granhdr_vis.align_2_4_maxang = static_cast<float>(pGeoAnc.align_2_4_maxang);
  granhdr_vis.align_vis_vesk = static_cast<float>(pGeoAnc.align_vis_vesk);
  return PGS_S_SUCCESS;
}

// An unknown instrument leaves every header as it was.
pgs_status copyGranOutputs(GeoAnc& pGeoAnc, GeoGranStore& store, GeoGranResult& res) {
  switch (pGeoAnc.instrument) {
    case GEO_AMSU:
      copy_common(granhdr_amsu.head, store, res);
      return PGS_S_SUCCESS;
    case GEO_HSB:
      copy_common(granhdr_hsb.head, store, res);
      return PGS_S_SUCCESS;
    case GEO_VESK:
      return copyGranVESKOut(pGeoAnc, store, res);
    default:
      return GEO_BAD_INSTRUMENT;
  }
}

pgs_status geo_final(GeoAnc& pGeoAnc, GeoGranStore& store) {
  // geo_init leaves before it opens the terrain layers in this case, so there is nothing to close,
  // and the headers keep the fill values from initGranOutputs.
  if (NoEPH_Files) {
    vesk_msg(GEO_NO_EPHEMERIS_FILES, "geo_final");
    return GEO_NO_EPHEMERIS_FILES;
  }
  if (NoATT_Files) {
    vesk_msg(GEO_NO_ATTITUDE_FILES, "geo_final");
    return GEO_NO_ATTITUDE_FILES;
  }
  GeoGranResult res;
  geo_gran_result_init(res);
  // The order matters from here on: orbit values first, then the node type, then the centre that
  // reads both. The status of these steps is not tested because they record their failures in res.
  processOrbitParams(store, res);
  std::strcpy(res.node_type, geo_node_type(store.firstNodeChar, store.lastValidNodeChar));
  processDayNight(store, res);
  cal_granule_center(res);
  // A failure is reported but not returned, so that the terrain layers below are still closed.
  if (copyGranOutputs(pGeoAnc, store, res) != PGS_S_SUCCESS) vesk_msg(GEO_STEP_FAILED, "geo_final", "copyGranOutputs");

  if (print_Level1A >= 2) {
    if (res.orbitgeoqa != 0) vesk_msg(GFIN_ORBITQA, "geo_final", res.orbitgeoqa);
    const struct {
      const char* name;
      int16_t count;
    } scans[] = {{"satgeoqa", store.num_satgeoqa}, {"glintgeoqa", store.num_glintgeoqa},
                 {"moongeoqa", store.num_moongeoqa}},
      fps[] = {{"ftptgeoqa", store.num_ftptgeoqa}, {"zengeoqa", store.num_zengeoqa}, {"demgeoqa", store.num_demgeoqa}};
    for (const auto& s : scans)
      if (s.count != 0) vesk_msg(GFIN_SCAN_COUNT, "geo_final", s.name, s.count);
    for (const auto& f : fps)
      if (f.count != 0) vesk_msg(GFIN_FP_COUNT, "geo_final", f.name, f.count);
  }

  const GeoInstrumentTags* tags = geo_instrument_tags(pGeoAnc.instrument);
  terrain_report_left_out("geo_final", tags ? tags->demTag : "unknown");
  // One layer that will not close does not keep the next one open, and the granule still ends in
  // success.
  for (const GeoDEMType& layer : pDEMTypesId)
    if (closeDEMLayer(layer) != PGS_S_SUCCESS) vesk_msg(GFIN_DEM_CLOSE, "geo_final", layer.name);
  return PGS_S_SUCCESS;
}
