// Copies between the geolocation records and the level-1A line buffers: fill values before a
// scan, the scan's times and scan angles in, the scan's results out, and the quality words of
// a run without ephemeris or attitude files.
#include <cstring>

#include "geo.h"
#include "l1a_records.h"
#include "pge.h"
#include "science.h"
#include "vesk_msg.h"

namespace {

// Placed in scan_node_type until copy_line overwrites it with the node character of a computed
// scan.
constexpr int8_t kNodeNotSet = 'Z';
constexpr uint8_t kQAFill8 = 255;
// Bound on the magnitude of the calibration-view angles in copyVESKIn and copyHSBIn. copyAMSUIn
// judges its space views by the antenna's nominal angle and limits instead.
constexpr double kCalAngleLimit = 185.0;

bool missing_value(double v) { return isVeskBadFloat(v); }
// A time of exactly 0.0 counts as missing, while an angle of 0.0 is a legitimate value. Times and
// angles therefore need separate tests, and swapping them would reject angles of zero.
bool missing_time(double t) { return isVeskBadFloat(t) || t == 0.0; }

// Leaves nadirTAI alone, because copy_times reads it from the same header as an input of the scan.
void init_line(scanline_header& h) {
  h.sat_lat = h.sat_lon = GEO_FILL;
  h.satheight = h.satroll = h.satpitch = h.satyaw = GEO_FILL_F;
  h.glintlat = h.glintlon = GEO_FILL_F;
  h.scan_node_type = kNodeNotSet;
  h.satgeoqa = kQAFill8;
  h.glintgeoqa = h.moongeoqa = kQAFill8;
}

// Sets the fields that copy_footprint later overwrites. Time, scanang and state are left alone
// because they can be inputs: copy_times reads Time, and copyVESKIn and copyHSBIn read scanang
// after the fill.
void init_footprint(footprint_geo& g) {
  g.Latitude = g.Longitude = GEO_FILL;
  g.satzen = g.satazi = g.solzen = g.solazi = GEO_FILL_F;
  g.topog = g.topog_err = g.landFrac = g.landFrac_err = GEO_FILL_F;
  g.ftptgeoqa = kQAFill8;
  g.zengeoqa = g.demgeoqa = kQAFill8;
  g.sun_glint_distance = -9999;
}

void copy_line(const GeoScanOut& out, scanline_header& h) {
  h.sat_lat = out.subSatLat;
  h.sat_lon = out.subSatLon;
  h.satheight = out.altitude;
  h.satroll = out.roll;
  h.satpitch = out.pitch;
  h.satyaw = out.yaw;
  h.scan_node_type = static_cast<int8_t>(out.node_char);
  h.satgeoqa = out.satgeoqa;
  h.glintgeoqa = out.glintgeoqa;
  h.moongeoqa = out.moongeoqa;
  h.glintlat = out.tNadir.glintLat;
  h.glintlon = out.tNadir.glintLon;
}

void copy_footprint(const GeoFpOut& f, footprint_geo& g) {
  g.Latitude = f.lat;
  g.Longitude = f.lon;
  g.ftptgeoqa = f.ftptgeoqa;
  g.satzen = f.satzen;
  g.satazi = f.satazi;
  g.solzen = f.solzen;
  g.solazi = f.solazi;
  g.zengeoqa = f.zengeoqa;
  g.sun_glint_distance = f.sun_glint_distance;
  g.topog = f.topog;
  g.topog_err = f.topog_err;
  g.landFrac = f.landFrac;
  g.landFrac_err = f.landFrac_err;
  g.demgeoqa = f.demgeoqa;
}

// Takes the quality words without the positions, so the fill values in the rest of the header
// survive. Used when there is no ephemeris or attitude.
void copy_line_qa(const GeoScanOut& out, scanline_header& h) {
  h.satgeoqa = out.satgeoqa;
  h.glintgeoqa = out.glintgeoqa;
  h.moongeoqa = out.moongeoqa;
}

void copy_footprint_qa(const GeoFpOut& f, footprint_geo& g) {
  g.ftptgeoqa = f.ftptgeoqa;
  g.zengeoqa = f.zengeoqa;
  g.demgeoqa = f.demgeoqa;
}

// Messages about a footprint whose scan angle (or time) is unusable, by the data state of
// the footprint: an unusable value of data to be processed is an error; of special data a
// warning at print level 2; of bad or missing data a warning at print level 3.
void report_bad(bool time, bool toProcess, bool special, int32_t scanSet, int32_t scan, int32_t footprint,
                const char* module) {
  // The indices count from 0 and the messages from 1, hence the + 1 on each. The order of the
  // tests decides the message: special data at print level 3 still gets the special-data message,
  // and at level 1 it falls through both remaining tests and nothing is printed.
  if (toProcess)
    vesk_msg(time ? GEO_TIME_BAD : GEO_ANGLE_BAD, module, scanSet + 1, scan + 1, footprint + 1);
  else if (special && print_Level1A >= 2)
    vesk_msg(time ? GEO_TIME_SPECIAL : GEO_ANGLE_SPECIAL, module, scanSet + 1, scan + 1, footprint + 1);
  else if (print_Level1A >= 3)
    vesk_msg(time ? GEO_TIME_NOT_PROCESSED : GEO_ANGLE_NOT_PROCESSED, module, scanSet + 1, scan + 1, footprint + 1);
}

// Nadir time and footprint times common to every instrument.
template <class F>
void copy_times(GeoScanIn& in, const scanline_header& h, const F* fps, int32_t n) {
  in.nadirTAI = h.nadirTAI;
  // The flag is derived from the header's own value before the copy is replaced by GEO_FILL, so a
  // raw 0.0 is not passed on as a time.
  in.nadirBad = missing_time(h.nadirTAI) ? 1 : 0;
  if (in.nadirBad) in.nadirTAI = GEO_FILL;
  for (int32_t i = 0; i < n; ++i) {
    const double t = fps[i].geo.Time;
    // The timeBad flags set here are read again by the instrument's copy function to report the
    // footprint, so this has to run before its footprint loop.
    in.fp[i].timeBad = missing_time(t) ? 1 : 0;
    in.fp[i].time = in.fp[i].timeBad ? GEO_FILL : t;
  }
}

// Mean of the valid calibration-view times.
void space_view_time(GeoScanIn& in, const double* times, int32_t n) {
  // Missing views are left out of both the sum and the count. With times 100, missing and 104 the
  // sum is 204 over 2 views, giving 102.
  double sum = 0.0;
  int32_t valid = 0;
  for (int32_t v = 0; v < n; ++v)
    if (!missing_time(times[v])) sum += times[v], ++valid;
  // With no valid view, or with n of 0, the flag is set and GEO_FILL stands in for the mean, which
  // also avoids dividing by zero.
  in.spaceViewBad = valid == 0 ? 1 : 0;
  in.spaceViewTAI = valid == 0 ? GEO_FILL : sum / valid;
}

// The AMSU-A reading of an antenna: the second reading within nominal + limits `second`,
// else the first within nominal + limits `first`. Sets *usedSecond; false when neither fits.
bool amsu_reading(const float readings[2], double nominal, const GeoAngLimits& first, const GeoAngLimits& second,
                  double* angle, bool* usedSecond) {
  // The limits are offsets from the nominal angle, and both ends are included. With a nominal
  // angle of 30 and limits of -1 and 2, readings from 29 to 32 fit.
  auto fits = [&](double v, const GeoAngLimits& l) {
    return !missing_value(v) && v >= nominal + l.min && v <= nominal + l.max;
  };
  *usedSecond = false;
  // The second reading is tested first, so it wins when both readings fit. *usedSecond lets the
  // caller record which one was taken.
  if (fits(readings[1], second)) {
    *angle = readings[1];
    *usedSecond = true;
    return true;
  }
  if (fits(readings[0], first)) {
    *angle = readings[0];
    return true;
  }
  *angle = GEO_FILL;
  return false;
}

// Nominal angle of footprint i from an antenna's mode flags; `known` false when no mode is set.
bool amsu_nominal(int8_t fullScan, int8_t warmCal, int8_t coldCal, int8_t nadir, int8_t coldPos,
                  const GeoAmsuNominal& nom, int32_t i, double* angle) {
  // The flags are tested in a fixed order, so full scan wins if several are set. It is also the
  // one mode whose angle depends on i; in the others the antenna has the same nominal angle for
  // every footprint.
  if (fullScan == 1) {
    *angle = nom.footprint[i];
    return true;
  }
  if (warmCal == 1) {
    *angle = nom.BB;
    return true;
  }
  // The position is checked before it indexes SPACE. An out-of-range position does not end the
  // search: the nadir flag is still tested, and without it the mode is unknown.
  if (coldCal == 1 && coldPos >= 0 && coldPos < GEO_AMSU_SPACE_POSITIONS) {
    *angle = nom.SPACE[coldPos];
    return true;
  }
  if (nadir == 1) {
    *angle = nom.Nadir;
    return true;
  }
  // *angle is left untouched here, so the caller has to supply its own value.
  return false;
}

}  // namespace

// ---- Fill values ------------------------------------------------------------------------

pgs_status initAMSUOut(GeoAnc& pGeoAnc, int32_t scanSet) {
  init_line(header_data_amsu);
  xheader_amsu.moonang_a11 = xheader_amsu.moonang_a12 = xheader_amsu.moonang_a2 = GEO_FILL_F;
  // The same sequence as in copyAMSUOut: ueng_init, one ueng_fill per footprint, then ueng_finish.
  // A scan without results thus still has its statistics run through, with GEO_FILL as each value.
  ueng_struct* stats[3] = {&xheader_amsu.angdev_a11, &xheader_amsu.angdev_a12, &xheader_amsu.angdev_a2};
  for (ueng_struct* s : stats) ueng_init(s);
  for (int32_t i = 0; i < pGeoAnc.numFootprints; ++i) {
    amsu_l1a_footprint& f = footprint_data_amsu[i];
    init_footprint(f.geo);
    // For AMSU-A this field is a result, taken from viewang in copyAMSUOut. The measured angles
    // are in the separate per-antenna readings, so filling it here loses no input.
    f.geo.scanang = GEO_FILL_F;
    // copyAMSUIn clears this byte and builds its bits, so the fill has to come before the inputs
    // are copied; run afterwards, it would replace those bits with 255.
    f.scanang_qa = kQAFill8;
    for (ueng_struct* s : stats) ueng_fill(s, GEO_FILL, scanSet + 1, i + 1);
  }
  for (ueng_struct* s : stats) ueng_finish(s);
  return 0;
}

pgs_status initVESKOut(GeoAnc& pGeoAnc) {
  // One geolocation run serves both the infrared and the visible records, so each field is filled
  // in both.
  init_line(header_data_vesk);
  init_line(header_data_vis);
  for (int32_t m = 0; m < pGeoAnc.numMoonAngs; ++m) xheader_vesk.moonang[m] = xheader_vis.moonang[m] = GEO_FILL_F;
  for (int32_t i = 0; i < pGeoAnc.numFootprints; ++i) {
    init_footprint(footprint_data_vesk[i].geo);
    vis_l1a_footprint& v = footprint_data_vis[i];
    init_footprint(v.geo);
    // The visible footprints also carry corner positions for each channel, which init_footprint
    // does not cover.
    for (int k = 0; k < VIS_CORNERS; ++k)
      for (int c = 0; c < VIS_CHANNELS; ++c) v.cornerlats[k][c] = v.cornerlons[k][c] = GEO_FILL_F;
  }
  return 0;
}

pgs_status initHSBOut(GeoAnc& pGeoAnc) {
  init_line(header_data_hsb);
  for (int32_t m = 0; m < pGeoAnc.numMoonAngs; ++m) xheader_hsb.moonang[m] = GEO_FILL_F;
  for (int32_t i = 0; i < pGeoAnc.numFootprints; ++i) init_footprint(footprint_data_hsb[i].geo);
  return 0;
}

pgs_status initOutputs(GeoAnc& pGeoAnc, int32_t scanSet) {
  pgs_status st = 0;
  const char* name = "";
  // In each case the comma operator runs the step, stores its status, then records its name for
  // the failure message. An instrument not listed changes no record and produces no message.
  switch (pGeoAnc.instrument) {
    case GEO_AMSU: st = initAMSUOut(pGeoAnc, scanSet), name = "initAMSUOut"; break;
    case GEO_VESK: st = initVESKOut(pGeoAnc), name = "initVESKOut"; break;
    case GEO_HSB: st = initHSBOut(pGeoAnc), name = "initHSBOut"; break;
    default: break;
  }
  if (st != 0) vesk_msg(GEO_STEP_FAILED, "initOutputs", name);
  return 0;
}

// Writes quality words and no positions or angles, so those fields keep what they held before. The
// values set by initOutputs remain in place if no results have been copied since.
pgs_status initQA_forNo_EPHEM(GeoAnc& pGeoAnc, GeoScanOut& out, int32_t scanSet) {
  (void)scanSet;
  const int32_t n = pGeoAnc.numFootprints;
  switch (pGeoAnc.instrument) {
    case GEO_AMSU:
      copy_line_qa(out, header_data_amsu);
      for (int32_t i = 0; i < n; ++i) {
        copy_footprint_qa(out.fp[i], footprint_data_amsu[i].geo);
        // Assigned rather than ORed, so neither the fill of 255 nor bits gathered by copyAMSUIn
        // remain beside the bad-input bit.
        footprint_data_amsu[i].scanang_qa = GEO_QA_BAD_INPUT_BIT;
      }
      break;
    case GEO_VESK:
      copy_line_qa(out, header_data_vesk);
      copy_line_qa(out, header_data_vis);
      for (int32_t i = 0; i < n; ++i) {
        copy_footprint_qa(out.fp[i], footprint_data_vesk[i].geo);
        copy_footprint_qa(out.fp[i], footprint_data_vis[i].geo);
      }
      break;
    case GEO_HSB:
      copy_line_qa(out, header_data_hsb);
      for (int32_t i = 0; i < n; ++i) copy_footprint_qa(out.fp[i], footprint_data_hsb[i].geo);
      break;
    default: break;
  }
  return 0;
}

// ---- Inputs -----------------------------------------------------------------------------

pgs_status copyVESKIn(GeoAnc& pGeoAnc, GeoScanIn& in, int32_t scanSet, int32_t scan) {
  const int32_t n = pGeoAnc.numFootprints;
  // Times come from the infrared records alone. The visible records contribute just their state,
  // further down.
  copy_times(in, header_data_vesk, footprint_data_vesk, n);
  // Sized by GEO_MAX_CAL_VIEWS, so numCalViews must not exceed it.
  double calTimes[GEO_MAX_CAL_VIEWS];
  for (int32_t v = 0; v < pGeoAnc.numCalViews; ++v) {
    // This array is indexed by view, scan, then scan set, the reverse of the HSB array in
    // copyHSBIn.
    const vesk_calib_footprint& c = calib_footprint_data_vesk[v][scan][scanSet];
    calTimes[v] = c.cal_footprint_TAI;
    const double a = c.cal_scanang;
    // An angle of 185.0 is accepted and 185.1 is not. A rejected angle becomes GEO_FILL with its
    // flag set, and the view's time still counts towards the space-view mean.
    const bool ok = !missing_value(a) && a >= -kCalAngleLimit && a <= kCalAngleLimit;
    in.calScanAng[v] = ok ? a : GEO_FILL;
    in.calScanAngBad[v] = ok ? 0 : 1;
  }
  space_view_time(in, calTimes, pGeoAnc.numCalViews);
  for (int32_t i = 0; i < n; ++i) {
    const footprint_geo& ir = footprint_data_vesk[i].geo;
    const footprint_geo& vis = footprint_data_vis[i].geo;
    // The visible and infrared footprints share one geolocation, so either one awaiting processing
    // is enough to make a bad value an error.
    const bool toProcess = ir.state == STATE_PROCESS || vis.state == STATE_PROCESS;
    const bool special = ir.state == STATE_SPECIAL || vis.state == STATE_SPECIAL;
    const double a = ir.scanang;
    const bool ok = !missing_value(a) && a >= pGeoAnc.ScanAngMin && a <= pGeoAnc.ScanAngMax;
    // This instrument has a single scan angle per footprint and uses element 0; the AMSU-A copy
    // fills three, one per antenna.
    in.fp[i].scanAng[0] = ok ? a : GEO_FILL;
    in.fp[i].scanAngBad[0] = ok ? 0 : 1;
    // The flags are set whatever the print level; report_bad decides just whether a message
    // appears. A footprint with both a bad angle and a bad time can give two messages.
    if (!ok) report_bad(false, toProcess, special, scanSet, scan, i, "copyVESKIn");
    if (in.fp[i].timeBad) report_bad(true, toProcess, special, scanSet, scan, i, "copyVESKIn");
  }
  return 0;
}

pgs_status copyHSBIn(GeoAnc& pGeoAnc, GeoScanIn& in, int32_t scanSet, int32_t scan) {
  const int32_t n = pGeoAnc.numFootprints;
  copy_times(in, header_data_hsb, footprint_data_hsb, n);
  double calTimes[GEO_MAX_CAL_VIEWS];
  for (int32_t v = 0; v < pGeoAnc.numCalViews; ++v) {
    const hsb_calib_footprint& c = cal_ftpt_hsb[scanSet][scan][v];
    calTimes[v] = c.cal_tai;
    const double a = c.cal_scanang;
    const bool ok = !missing_value(a) && a > -kCalAngleLimit && a < kCalAngleLimit;
    in.calScanAng[v] = ok ? a : GEO_FILL;
    in.calScanAngBad[v] = ok ? 0 : 1;
  }
  space_view_time(in, calTimes, pGeoAnc.numCalViews);
  // One state from the header applies to the whole scan, unlike copyVESKIn, where each footprint
  // has its own.
  const int32_t state = xheader_hsb.state;
  for (int32_t i = 0; i < n; ++i) {
    const double a = footprint_data_hsb[i].geo.scanang;
    const bool ok = !missing_value(a) && a >= pGeoAnc.ScanAngMin && a <= pGeoAnc.ScanAngMax;
    in.fp[i].scanAng[0] = ok ? a : GEO_FILL;
    in.fp[i].scanAngBad[0] = ok ? 0 : 1;
    if (!ok) report_bad(false, state == STATE_PROCESS, state == STATE_SPECIAL, scanSet, scan, i, "copyHSBIn");
    if (in.fp[i].timeBad) report_bad(true, state == STATE_PROCESS, state == STATE_SPECIAL, scanSet, scan, i, "copyHSBIn");
  }
  return 0;
}

pgs_status copyAMSUIn(GeoAnc& pGeoAnc, GeoScanIn& in, int32_t scanSet) {
  const int32_t n = pGeoAnc.numFootprints;
  const amsu_xheader& x = xheader_amsu;
  copy_times(in, header_data_amsu, footprint_data_amsu, n);
  double calTimes[GEO_MAX_CAL_VIEWS];
  for (int32_t v = 0; v < pGeoAnc.numCalViews; ++v) calTimes[v] = cal_ftpt_amsu[scanSet][v].cal_tai;
  space_view_time(in, calTimes, pGeoAnc.numCalViews);
  const GeoAngLimits* lim = pGeoAnc.amsuScanAngLimits;

  // The two state words are combined, so data to be processed in either one makes a bad reading an
  // error.
  const bool toProcess = x.state1 == STATE_PROCESS || x.state2 == STATE_PROCESS;
  const bool special = x.state1 == STATE_SPECIAL;
  // The mode flags do not change within the loop. An antenna with no mode set therefore keeps a
  // nominal angle of 0.0 for all footprints, its readings are judged by the limits around 0.0, and
  // the message is repeated for each footprint.
  double prevNom1 = 0.0, prevNom2 = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    amsu_l1a_footprint& f = footprint_data_amsu[i];
    GeoFpIn& fp = in.fp[i];
    // Clears the fill of 255 from initAMSUOut, since the bits below are ORed in.
    f.scanang_qa = 0;
    // 1. Nominal angles from the antenna modes.
    double nom1 = prevNom1, nom2 = prevNom2;
    if (!amsu_nominal(x.a1_Ant_Full_Scan, x.a1_Ant_Warm_Cal, x.a1_Ant_Cold_Cal, x.a1_Ant_Nadir, x.a1_ColdCalPstion,
                      pGeoAnc.amsuNomA1, i, &nom1)) {
      vesk_msg(GEO_AMSU_NO_MODE, "copyAMSUIn", scanSet + 1, i + 1, "AMSU-A1");
      nom1 = prevNom1;
    }
    if (!amsu_nominal(x.a2_Ant_Full_Scan, x.a2_Ant_Warm_Cal, x.a2_Ant_Cold_Cal, x.a2_Ant_Nadir, x.a2_ColdCalPstion,
                      pGeoAnc.amsuNomA2, i, &nom2)) {
      vesk_msg(GEO_AMSU_NO_MODE, "copyAMSUIn", scanSet + 1, i + 1, "AMSU-A2");
      nom2 = prevNom2;
    }
    prevNom1 = nom1;
    prevNom2 = nom2;
    // 2-3. The three antennas' readings.
    const struct {
      // Both A1 antennas share one nominal angle and the first pair of limits; A2 has its own
      // angle and the second pair. The order a11, a12, a2 fixes the index k in scanAng, in the
      // quality bits and in the results.
      const float* readings;
      double nominal;
      const GeoAngLimits& first;
      const GeoAngLimits& second;
    } antennas[3] = {{f.scanang_a11, nom1, lim[0], lim[1]},
                     {f.scanang_a12, nom1, lim[0], lim[1]},
                     {f.scanang_a2, nom2, lim[2], lim[3]}};
    for (int k = 0; k < 3; ++k) {
      bool second = false;
      const bool ok =
          amsu_reading(antennas[k].readings, antennas[k].nominal, antennas[k].first, antennas[k].second, &fp.scanAng[k], &second);
      fp.scanAngBad[k] = ok ? 0 : 1;
      // Each antenna owns two bits: 2k for no usable reading, 2k + 1 for the second reading not
      // being used. For a12 (k = 1), falling back to the first reading sets 0x08, and no usable
      // reading sets both bits, 0x0C.
      if (!ok) f.scanang_qa |= static_cast<uint8_t>(1u << (2 * k));
      if (!second) f.scanang_qa |= static_cast<uint8_t>(1u << (2 * k + 1));
    }
    // 4. No usable reading at all.
    if (fp.scanAngBad[0] && fp.scanAngBad[1] && fp.scanAngBad[2]) {
      // With all three antennas bad, bits 0 to 5 are already set (0x3F), so the byte becomes 0xBF.
      // A single good antenna is enough to avoid both this bit and the message.
      f.scanang_qa |= 0x80;
      report_bad(false, toProcess, special, scanSet, 0, i, "copyAMSUIn");
    }
    if (fp.timeBad) report_bad(true, toProcess, special, scanSet, 0, i, "copyAMSUIn");
  }

  // 5. Space-view angles (full scan of both antennas only).
  for (int k = 0; k < 3; ++k) {
    // These defaults stand when either antenna is not in full scan: angle 0.0 with a clear flag,
    // as distinct from a failed reading, which gets GEO_FILL and a set flag.
    in.calScanAng[k] = 0.0;
    in.calScanAngBad[k] = 0;
  }
  if (x.a1_Ant_Full_Scan == 1 && x.a2_Ant_Full_Scan == 1) {
    const struct {
      const float* readings;
      int8_t position;
      const GeoAmsuNominal& nom;
      const GeoAngLimits& first;
      const GeoAngLimits& second;
    } views[3] = {{x.space_scanang_a11, x.a1_ColdCalPstion, pGeoAnc.amsuNomA1, lim[0], lim[1]},
                  {x.space_scanang_a12, x.a1_ColdCalPstion, pGeoAnc.amsuNomA1, lim[0], lim[1]},
                  {x.space_scanang_a2, x.a2_ColdCalPstion, pGeoAnc.amsuNomA2, lim[2], lim[3]}};
    for (int k = 0; k < 3; ++k) {
      // Needed for the call, but not recorded: the quality byte describes footprint readings and
      // has no bits for the space views.
      bool second = false;
      const int8_t pos = views[k].position;
      // A cold-calibration position outside 0..3 has no nominal angle: the view is bad.
      const bool ok = pos >= 0 && pos < GEO_AMSU_SPACE_POSITIONS &&
                      amsu_reading(views[k].readings, views[k].nom.SPACE[pos], views[k].first, views[k].second,
                                   &in.calScanAng[k], &second);
      // When the position test fails, amsu_reading is not called and the default 0.0 would remain,
      // so the fill value is written here.
      if (!ok) in.calScanAng[k] = GEO_FILL;
      in.calScanAngBad[k] = ok ? 0 : 1;
    }
  }
  return 0;
}

// AMSU-A takes no scan index, and its messages report scan 1. A failing step is reported by name
// and the return value is still 0.
pgs_status copyInputs(GeoAnc& pGeoAnc, GeoScanIn& in, int32_t scanSet, int32_t scan) {
  pgs_status st = 0;
  const char* name = "";
  switch (pGeoAnc.instrument) {
    case GEO_AMSU: st = copyAMSUIn(pGeoAnc, in, scanSet), name = "copyAMSUIn"; break;
    case GEO_VESK: st = copyVESKIn(pGeoAnc, in, scanSet, scan), name = "copyVESKIn"; break;
    case GEO_HSB: st = copyHSBIn(pGeoAnc, in, scanSet, scan), name = "copyHSBIn"; break;
    default: break;
  }
  if (st != 0) vesk_msg(GEO_STEP_FAILED, "copyInputs", name);
  return 0;
}

// ---- Outputs ----------------------------------------------------------------------------

pgs_status copyAMSUOut(GeoAnc& pGeoAnc, GeoScanOut& out, int32_t scanSet) {
  copy_line(out, header_data_amsu);
  // The three space-view moon angles come in the antenna order of copyAMSUIn: a11, a12, a2.
  xheader_amsu.moonang_a11 = out.svMoonAng[0];
  xheader_amsu.moonang_a12 = out.svMoonAng[1];
  xheader_amsu.moonang_a2 = out.svMoonAng[2];
  ueng_struct* stats[3] = {&xheader_amsu.angdev_a11, &xheader_amsu.angdev_a12, &xheader_amsu.angdev_a2};
  for (ueng_struct* s : stats) ueng_init(s);
  for (int32_t i = 0; i < pGeoAnc.numFootprints; ++i) {
    amsu_l1a_footprint& f = footprint_data_amsu[i];
    copy_footprint(out.fp[i], f.geo);
    // The reported scan angle is the geolocation's viewang, not one of the raw readings.
    // scanang_qa is not written here, so the bits from copyAMSUIn stay with the footprint.
    f.geo.scanang = out.fp[i].viewang;
    // Each antenna's angle deviation goes to its own statistic, with scan set and footprint
    // counted from 1 as in the messages.
    for (int k = 0; k < 3; ++k) ueng_fill(stats[k], out.fp[i].angdev[k], scanSet + 1, i + 1);
  }
  for (ueng_struct* s : stats) ueng_finish(s);
  return 0;
}

pgs_status copyVESKOut(GeoAnc& pGeoAnc, GeoScanOut& out) {
  // The same results go to the infrared and visible records. The measured scanang fields are not
  // touched, since here they are inputs.
  copy_line(out, header_data_vesk);
  copy_line(out, header_data_vis);
  for (int32_t m = 0; m < pGeoAnc.numMoonAngs; ++m) xheader_vesk.moonang[m] = xheader_vis.moonang[m] = out.svMoonAng[m];
  for (int32_t i = 0; i < pGeoAnc.numFootprints; ++i) {
    const GeoFpOut& f = out.fp[i];
    copy_footprint(f, footprint_data_vesk[i].geo);
    vis_l1a_footprint& v = footprint_data_vis[i];
    copy_footprint(f, v.geo);
    // The product's corner arrays are [corner][channel].
    for (int c = 0; c < VIS_CHANNELS; ++c)
      for (int k = 0; k < VIS_CORNERS; ++k) {
        // The results are held by channel, then corner, so the indices swap: corner 2 of channel 1
        // goes to cornerlats[2][1].
        v.cornerlats[k][c] = f.visCh[c].cornerLat[k];
        v.cornerlons[k][c] = f.visCh[c].cornerLon[k];
      }
  }
  return 0;
}

pgs_status copyHSBOut(GeoAnc& pGeoAnc, GeoScanOut& out) {
  copy_line(out, header_data_hsb);
  for (int32_t m = 0; m < pGeoAnc.numMoonAngs; ++m) xheader_hsb.moonang[m] = out.svMoonAng[m];
  for (int32_t i = 0; i < pGeoAnc.numFootprints; ++i) copy_footprint(out.fp[i], footprint_data_hsb[i].geo);
  return 0;
}

// Replaces the fill values of initOutputs with the scan's results, so it has to run after it.
pgs_status copyOutputs(GeoAnc& pGeoAnc, GeoScanOut& out, int32_t scanSet) {
  pgs_status st = 0;
  const char* name = "";
  switch (pGeoAnc.instrument) {
    case GEO_AMSU: st = copyAMSUOut(pGeoAnc, out, scanSet), name = "copyAMSUOut"; break;
    case GEO_VESK: st = copyVESKOut(pGeoAnc, out), name = "copyVESKOut"; break;
    case GEO_HSB: st = copyHSBOut(pGeoAnc, out), name = "copyHSBOut"; break;
    default: break;
  }
  if (st != 0) vesk_msg(GEO_STEP_FAILED, "copyOutputs", name);
  return 0;
}
