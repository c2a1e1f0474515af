// Geolocation of one scan line: spacecraft position and attitude at the nadir time, the
// sub-satellite point, and for every footprint the view vectors (reflected on the scan
// mirror) and the ground position, with the steps of geo_steps.h in between.
#include <cmath>
#include <cstring>
#include <vector>

#include "geo.h"
#include "geo_terrain.h"
#include "geo_math.h"
#include "pge.h"
#include "pgs_csc.h"
#include "pgs_eph.h"
#include "pgs_smf.h"
#include "pgs_td.h"
#include "run_threads.h"
#include "saturating.h"
#include "toolkit_extensions.h"
#include "vesk_msg.h"

namespace {

using namespace geo_math;

constexpr const char* kEarthModel = "WGS84";
constexpr double kNodeProbe = 0.01;      // seconds after nadir for the node direction
constexpr double kAngdevLimit = 0.33;    // degrees between a reflector and the combined view

// The records of the current scan (kept until the next scan).
GeoScanIn g_in;
// Refilled by each call of geo_processing. While footprints are shared out, a thread writes only
// the fp record of the footprint it holds.
GeoScanOut g_out;

// The terrain work of each thread the footprints are shared out over (the first: the
// program's thread).
std::vector<TerrainWork> g_terrain_work(1);
// Whether a scan's footprints, worked out on the program's thread, have located one since
// geo_init (geo_footprint_threads): they are shared out from then on.
bool g_located_in_turn = false;
unsigned g_last_scan_threads = 1;

// Reports a failed step by name and lets the scan go on.
void step(const char* name, pgs_status st) {
  if (st != 0) vesk_msg(GEO_STEP_FAILED, "geo_processing", name);
}

bool any_error_value(const double* v, int n) {
  for (int k = 0; k < n; ++k)
    if (isGeoErrorVal(v[k])) return true;
  return false;
}

// Keeps the few nadir values that geo_final needs once the records of the scan have been
// overwritten.
void scan_summary(const GeoScanIn& in, const GeoScanOut& out, GeoScanSummary& s) {
  s.nadirTAI = in.nadirTAI;
  s.nadirBad = in.nadirBad;
  std::memcpy(s.nadirUTC, out.nadirUTC, sizeof s.nadirUTC);
  s.nadirTimeBad = out.nadirTimeBad;
  s.subSatLat = out.subSatLat;
  s.subSatLon = out.subSatLon;
  s.subSatBad = out.subSatBad;
}

// The footprints of a scan: what they read, the records they write (footprint i into
// out[i]) and the terrain work of each thread (worker w's in work[w]).
struct footprint_job {
  GeoScanContext scan;
  GeoFpOut* out;
  TerrainWork* work;
};

// The footprint index picks the output record and the worker number picks the terrain work, so two
// threads do not write to the same object.
void locate_footprint(const footprint_job& job, int32_t i, unsigned worker) {
  geo_footprint(job.scan, i, job.out[i], job.work[worker]);
}

}  // namespace

// processViewPos comes first because it fills the position and look vector in fp, the record that
// the later steps are given.
void geo_footprint(const GeoScanContext& c, int32_t i, GeoFpOut& fp, TerrainWork& work) {
  step("processViewPos", processViewPos(c.anc, c.in, i, fp));
  step("calcZenAzimuth", calcZenAzimuth(c.scan, fp));
  step("calcFpGlintDist", calcFpGlintDist(c.in, c.scan, i, c.anc.numFootprints - 1, fp));
  step("processDEM", processDEM(c.anc, c.in, i, fp, work));
}

// More than one thread is used only when the toolkit in use allows footprints to run side by side.
unsigned geo_footprint_threads() { return toolkit_footprint_threads ? run_threads() : 1; }

unsigned geo_last_scan_threads() { return g_last_scan_threads; }

// Called by geo_init, so that each granule again locates its first footprints on the program's
// thread.
void geo_processing_reset() {
  g_located_in_turn = false;
  g_last_scan_threads = 1;
}

// The reference stays valid, but the next call of geo_processing replaces what it shows.
const GeoScanIn& geo_last_scan_in() { return g_in; }
const GeoScanOut& geo_last_scan_out() { return g_out; }

// Problems are not returned: they become flags, fill values and bits in satgeoqa. The return value
// is 0 on every path.
pgs_status processEphem(GeoScanIn& in, int32_t numFootprints, GeoScanOut& out) {
  // 1. Nadir time.
  out.nadirTimeBad = 0;
  if (in.nadirBad) {
    update_satgeoqa(out.satgeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, 0);
    out.nadirTimeBad = 1;
  } else {
    const pgs_status st = PGS_TD_TAItoUTC(in.nadirTAI, out.nadirUTC);
    // Anything short of success makes the nadir time bad, because every later call here is built
    // on this text.
    if (update_satgeoqa(out.satgeoqa, GEO_CALL_TAI_TO_UTC, st, 0) != 0) out.nadirTimeBad = 1;
  }

  // 2. Position and attitude at nadir, the first and last footprint and just after nadir.
  double pos[4][3], vel[4][3], euler[4][3];
  int32_t quality[4][2];
  bool failed = out.nadirTimeBad != 0;
  pgs_status est = 0;
  const GeoFpIn& first = in.fp[0];
  const GeoFpIn& last = in.fp[numFootprints - 1];
  if (!failed) {
    // Seconds from nadir for nadir itself, the first footprint, the last footprint and the node
    // probe. A footprint 1.1 seconds before nadir gets -1.1. One without a time gets 0, so that
    // the call can still be made, and its point is marked bad below.
    const double offsets[4] = {0.0, first.timeBad ? 0.0 : first.time - in.nadirTAI,
                               last.timeBad ? 0.0 : last.time - in.nadirTAI, kNodeProbe};
    out.tFirstFp.offset = offsets[1];
    out.tLastFp.offset = offsets[2];
    est = PGS_EPH_EphemAttit(PGSd_GEO_SC_TAG, 4, out.nadirUTC, offsets, 1, 1, quality, pos, vel, euler, nullptr,
                             nullptr);
    // Only a real error fails all four times. After a lesser status the values are tested one by
    // one, which is what check is for.
    failed = update_satgeoqa(out.satgeoqa, GEO_CALL_EPHEM_ATTIT, est, 0) == GEO_QA_ANY_ERROR;
  }
  const bool check = est != 0;

  // 3. The three time points.
  GeoTimePt* points[3] = {&out.tNadir, &out.tFirstFp, &out.tLastFp};
  const int32_t timeBad[3] = {0, first.timeBad, last.timeBad};
  for (int p = 0; p < 3; ++p) {
    GeoTimePt& t = *points[p];
    // Each time point is judged by itself, so a bad first footprint does not spoil nadir.
    t.ephBad = failed || timeBad[p] || (check && any_error_value(pos[p], 3)) ? 1 : 0;
    for (int k = 0; k < 3; ++k) t.posECI[k] = t.ephBad ? GEO_FILL : pos[p][k];
  }

  // 4. Attitude (euler: yaw, roll, pitch).
  auto angle = [&](double rad) {
    return failed || (check && isGeoErrorVal(rad)) ? GEO_FILL_F : static_cast<float>(rad / DEG);
  };
  // When the call failed or was never made, euler may hold nothing, so 0.0 is passed in its place
  // and angle returns fill.
  out.roll = angle(failed ? 0.0 : euler[0][1]);
  out.pitch = angle(failed ? 0.0 : euler[0][2]);
  out.yaw = angle(failed ? 0.0 : euler[0][0]);

  // 5. Node: the direction of the spacecraft's z motion.
  if (failed || isGeoErrorVal(pos[0][2]) || isGeoErrorVal(pos[3][2]))
    out.node_char = 'E';
  else
    out.node_char = pos[3][2] > pos[0][2] ? 'A' : 'D';

  // 6-7. Sub-satellite point.
  bool bad = out.nadirTimeBad || out.tNadir.ephBad;
  double lon = 0.0, lat = 0.0, alt = 0.0;
  if (!bad) {
    // A one-row array, as the toolkit takes a list of vectors. Only the position is wanted, so the
    // velocity is zero.
    const double pv[1][6] = {{pos[0][0], pos[0][1], pos[0][2], 0.0, 0.0, 0.0}};
    double ecr[1][6];
    const double zero[1] = {0.0};
    pgs_status st = PGS_CSC_ECItoECR(1, out.nadirUTC, zero, pv, ecr);
    // A predicted UT1 is accepted in full: it sets no quality bit and the values are not tested.
    if (st != PGSCSC_W_PREDICTED_UT1) {
      const pgs_status sev = update_satgeoqa(out.satgeoqa, GEO_CALL_ECI_TO_ECR, st, 0);
      if (sev == GEO_QA_ANY_ERROR || (st != 0 && any_error_value(ecr[0], 3))) bad = true;
    }
    if (!bad) {
      st = PGS_CSC_ECRtoGEO(ecr[0], kEarthModel, &lon, &lat, &alt);
      const pgs_status sev = update_satgeoqa(out.satgeoqa, GEO_CALL_ECR_TO_GEO, st, 0);
      if (sev == GEO_QA_ANY_ERROR || (st != 0 && (isGeoErrorVal(lon) || isGeoErrorVal(lat) || isGeoErrorVal(alt))))
        bad = true;
    }
  }
  // Without a usable point all three values become fill. Otherwise the angles go from radians to
  // degrees and the height from metres to kilometres, 705000 becoming 705.
  out.subSatBad = bad ? 1 : 0;
  out.subSatLat = bad ? GEO_FILL : lat / DEG;
  out.subSatLon = bad ? GEO_FILL : lon / DEG;
  out.altitude = bad ? GEO_FILL_F : static_cast<float>(alt / 1000.0);
  return 0;
}

// Follows each sensor vector off the scan mirror: the normal is turned to the scan angle, the
// vector is reflected about it, and the result is rotated into the spacecraft frame and made a
// unit vector.
pgs_status reflSensorUnitVecs(const GeoAnc& pGeoAnc, int32_t n, const double sensorVecs[][3], int32_t refl,
                              double scanAngDeg, double out[][3]) {
  const GeoReflector& r = pGeoAnc.reflector[refl];
  double roll[3][3], normal[3];
  // The stored normal is the one for scan angle 0. The roll is negative, so a growing scan angle
  // turns it from +y toward +z.
  getRollRotMatrixRad(-scanAngDeg * DEG, roll);
  mat_vec(roll, r.refl0PosNormUnitVec, normal);
  const double nn = norm(normal);
  for (int32_t i = 0; i < n; ++i) {
    const double* s = sensorVecs[i];
    // The cosine of the angle of incidence; the minus sign is there because the vector runs
    // against the normal.
    double c = -dot(normal, s) / nn;
    // Rounding can push the cosine just past 1, where acos would return NaN.
    c = c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c;
    const double f = 2.0 * std::cos(std::acos(c));
    double v[3], w[3];
    // This is the mirror law, v = s + 2 cos(incidence) n. The vector (-1, 0, 0) on a normal of
    // (0.707, 0, 0.707) has f = 1.414 and leaves as (0, 0, 1).
    for (int k = 0; k < 3; ++k) v[k] = s[k] + f * normal[k];
    mat_vec(r.scanAxisToSCFrame, v, w);
    if (!unit(w, out[i])) out[i][0] = out[i][1] = out[i][2] = 0.0;
  }
  return 0;
}

// Point 0 uses the footprint's own measured angle. Every later point is seen at a slightly
// different time, so its angle is interpolated between two neighbouring footprints.
pgs_status setVisAngsAndTimes(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i,
                              double timeOffsets[GEO_MAX_SENSOR_PTS], double scanAngs[GEO_MAX_SENSOR_PTS],
                              int32_t bad[GEO_MAX_SENSOR_PTS]) {
  const GeoFpIn* fp = in.fp;
  const int32_t lastFp = pGeoAnc.numFootprints - 1;
  timeOffsets[0] = 0.0;
  scanAngs[0] = fp[i].scanAng[0];
  bad[0] = fp[i].scanAngBad[0] ? 1 : 0;
  for (int32_t p = 1; p < pGeoAnc.numSensorPts; ++p) {
    const double off = pGeoAnc.sensorPt[p].timeOffsetSec;
    int32_t lo, hi;
    // A negative offset looks back to the footprint before and any other looks ahead. At the two
    // ends of the scan the nearest pair is used instead, and the line is extended beyond it. The
    // scan must therefore have at least two footprints.
    if (off < 0.0 && i > 0)
      lo = i - 1, hi = i;
    else if (i == lastFp)
      lo = lastFp - 1, hi = lastFp;
    else
      lo = i, hi = i + 1;
    timeOffsets[p] = off;
    const double dt = fp[hi].time - fp[lo].time;
    // Neighbours without a usable time (missing, or equal) give no interpolation.
    const bool b = fp[lo].scanAngBad[0] || fp[hi].scanAngBad[0] || fp[lo].timeBad || fp[hi].timeBad || !(dt != 0.0);
    bad[p] = b ? 1 : 0;
    // Each measured angle belongs to its footprint's time plus scanAngMeasSec, hence the
    // subtraction. With that at 0, angles 10 and 11 taken 0.02 seconds apart and an offset of
    // 0.005 from the first give 10.25.
    scanAngs[p] = b ? 0.0
                    : fp[lo].scanAng[0] + (fp[hi].scanAng[0] - fp[lo].scanAng[0]) / dt *
                                              (fp[i].time + off - fp[lo].time - pGeoAnc.scanAngMeasSec);
  }
  return 0;
}

// Merges the views of the AMSU reflectors into one. With no valid reflector the result is fill,
// with one that view is used as it stands, and with more it is their weighted mean.
pgs_status collapseAMSUVecs(const GeoAnc& pGeoAnc, const GeoFpIn& fpIn, double vecs[][3], GeoFpOut& fpOut,
                            int32_t bad[]) {
  int nValid = 0, onlyValid = -1;
  // onlyValid ends as the last valid reflector, so it is meaningful only when nValid is 1.
  for (int k = 0; k < GEO_MAX_REFLECTORS; ++k)
    if (!bad[k]) ++nValid, onlyValid = k;
  for (int k = 0; k < GEO_MAX_REFLECTORS; ++k) fpOut.angdev[k] = GEO_FILL_F;
  double u[3] = {0.0, 0.0, 0.0};
  if (nValid == 0) {
    fpOut.viewang = GEO_FILL_F;
  } else if (nValid == 1) {
    fpOut.viewang = static_cast<float>(fpIn.scanAng[onlyValid]);
    fpOut.angdev[onlyValid] = 0.0f;
    copy(vecs[onlyValid], u);
  } else {
    // The weights of the valid reflectors need not add up to 1, so the angle is divided by their
    // sum and the vector is made a unit vector again. With weights 0.25 and 0.25 left, angles 10
    // and 10.2 give 5.05 / 0.5 = 10.1.
    double sum[3] = {0.0, 0.0, 0.0}, wsum = 0.0, asum = 0.0;
    for (int k = 0; k < GEO_MAX_REFLECTORS; ++k) {
      if (bad[k]) continue;
      const double w = pGeoAnc.reflector[k].normAMSUwt;
      for (int j = 0; j < 3; ++j) sum[j] += w * vecs[k][j];
      wsum += w;
      asum += w * fpIn.scanAng[k];
    }
    unit(sum, u);
    fpOut.viewang = wsum != 0.0 ? static_cast<float>(asum / wsum) : GEO_FILL_F;
    for (int k = 0; k < GEO_MAX_REFLECTORS; ++k) {
      if (bad[k]) continue;
      double c = dot(u, vecs[k]);
      c = c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c;
      fpOut.angdev[k] = static_cast<float>(std::acos(c) / DEG);
    }
  }
  // Quality bits: 0-2 reflector bad, 3-5 a valid reflector far from the combined view.
  uint8_t qa = 0;
  // Reflector 0 bad and reflector 2 half a degree off the combined view set bits 0 and 5, which
  // makes 33.
  for (int k = 0; k < GEO_MAX_REFLECTORS; ++k) {
    if (bad[k])
      qa |= static_cast<uint8_t>(1u << k);
    else if (fpOut.angdev[k] > kAngdevLimit)
      qa |= static_cast<uint8_t>(1u << (k + 3));
  }
  fpOut.viewang_qa = qa;
  // Picks the valid reflector closest to the combined view, the lower index winning a tie. A bad
  // choice gives way to the next index whatever that is, so when all are bad the last index is
  // kept.
  int32_t s = 0;
  for (int k = 1; k < GEO_MAX_REFLECTORS; ++k)
    if (bad[s] || (!bad[k] && fpOut.angdev[k] < fpOut.angdev[s])) s = k;
  fpOut.surrogateRefl = s;
  // Vector 0 carries the footprint's view: the combined one, or the only valid reflector's.
  if (nValid == 0)
    vecs[0][0] = vecs[0][1] = vecs[0][2] = GEO_FILL;
  else
    copy(u, vecs[0]);
  // Must come last: from here on bad[0] speaks for the combined view and no longer for reflector
  // 0, which the quality bits and the surrogate choice still needed.
  bad[0] = nValid == 0 ? 1 : 0;
  return 0;
}

// Turns the view vectors into latitudes and longitudes. Failures appear as fill values, flags and
// bits in ftptgeoqa, and not in the return value.
pgs_status computeFpPos(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i, const double timeOffsets[],
                        const double vecs[][3], const int32_t bad[], GeoFpOut& fpOut) {
  const GeoFpIn& fp = in.fp[i];
  // 1. The footprint's time.
  bool fpBad = pGeoAnc.instrument == GEO_AMSU ? (fp.timeBad || bad[0]) : (fp.scanAngBad[0] || fp.timeBad);
  if (fpBad) {
    update_ftptgeoqa(fpOut.ftptgeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, 0);
  } else {
    const pgs_status st = PGS_TD_TAItoUTC(fp.time, fpOut.fpUTC);
    if (update_ftptgeoqa(fpOut.ftptgeoqa, GEO_CALL_TAI_TO_UTC, st, 0) != 0) fpBad = true;
  }
  fpOut.fpBad = fpBad ? 1 : 0;

  // 2. Where the views meet the Earth.
  const int32_t n = pGeoAnc.instrument == GEO_VESK ? GEO_MAX_SENSOR_PTS : 1;
  double lat[GEO_MAX_SENSOR_PTS], lon[GEO_MAX_SENSOR_PTS], ecr[GEO_MAX_SENSOR_PTS][3];
  bool allBad = fpBad;
  pgs_status st = 0;
  if (!fpBad) {
    st = PGS_CSC_GetFOV_Pixel(PGSd_GEO_SC_TAG, n, fpOut.fpUTC, timeOffsets, kEarthModel, 0, vecs, lat, lon, ecr,
                              nullptr, nullptr);
    const pgs_status sev = update_ftptgeoqa(fpOut.ftptgeoqa, GEO_CALL_GET_FOV_PIXEL, st, 0);
    if (sev == GEO_QA_ANY_ERROR || st == PGSCSC_W_MISS_EARTH) allBad = true;
  }
  // The numbers are tested for the error value only when the status was not plain success.
  const bool check = st != 0;

  // 3. The footprint.
  const bool posBad = allBad || bad[0] || (check && (isGeoErrorVal(lat[0]) || isGeoErrorVal(lon[0])));
  // geo_processing also reads this flag to decide when footprints may be shared out over threads.
  fpOut.posBad = posBad ? 1 : 0;
  fpOut.lat = posBad ? GEO_FILL : lat[0] / DEG;
  fpOut.lon = posBad ? GEO_FILL : lon[0] / DEG;
  // Judged apart from the position, so that either one can survive when the other holds an error
  // value.
  const bool lookBad = allBad || bad[0] || (check && any_error_value(ecr[0], 3));
  fpOut.lookECRBad = lookBad ? 1 : 0;
  for (int k = 0; k < 3; ++k) fpOut.lookECR[k] = lookBad ? GEO_FILL : ecr[0][k];

  // 4. VIS corners.
  if (pGeoAnc.instrument == GEO_VESK) {
    for (int c = 0; c < GEO_VIS_CHANNELS; ++c)
      for (int k = 0; k < GEO_VIS_CORNERS; ++k) {
        // The same numbering as in setAncSensorParams, so corner 0 of channel 1 is point 5.
        const int p = 1 + 4 * c + k;
        float& cl = fpOut.visCh[c].cornerLat[k];
        float& cn = fpOut.visCh[c].cornerLon[k];
        bool b = allBad || bad[p] || (check && (isGeoErrorVal(lat[p]) || isGeoErrorVal(lon[p])));
        const double la = b ? 0.0 : lat[p] / DEG, lo = b ? 0.0 : lon[p] / DEG;
        // Checked in double, before the values are narrowed to float, and a corner outside the
        // normal ranges becomes fill.
        if (!b && (la < -90.0 || la > 90.0 || lo < -180.0 || lo > 180.0)) b = true;
        cl = b ? GEO_FILL_F : static_cast<float>(la);
        cn = b ? GEO_FILL_F : static_cast<float>(lo);
      }
  }
  return 0;
}

// Builds the view vectors in the way each instrument needs and hands them to computeFpPos, which
// is common to all. Slot 0 of vecs and bad holds the footprint itself in every case.
pgs_status processViewPos(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i, GeoFpOut& fpOut) {
  const GeoFpIn& fp = in.fp[i];
  double vecs[GEO_MAX_SENSOR_PTS][3] = {};
  double offsets[GEO_MAX_SENSOR_PTS] = {};
  int32_t bad[GEO_MAX_SENSOR_PTS] = {};
  auto badInput = [&] { update_ftptgeoqa(fpOut.ftptgeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, 0); };
  switch (pGeoAnc.instrument) {
    case GEO_HSB:
      bad[0] = fp.scanAngBad[0] ? 1 : 0;
      if (bad[0])
        badInput();
      else
        reflSensorUnitVecs(pGeoAnc, 1, &pGeoAnc.sensorPt[0].effBoreUnitVector, 0, fp.scanAng[0], vecs);
      break;
    case GEO_VESK: {
      double angs[GEO_MAX_SENSOR_PTS];
      setVisAngsAndTimes(pGeoAnc, in, i, offsets, angs, bad);
      bool anyBad = false;
      for (int p = 0; p < GEO_MAX_SENSOR_PTS; ++p) {
        // A point without an angle still gets a vector (at angle 0) so the others can be
        // located together; its result is not used.
        reflSensorUnitVecs(pGeoAnc, 1, &pGeoAnc.sensorPt[p].effBoreUnitVector, 0, angs[p], &vecs[p]);
        anyBad = anyBad || bad[p];
      }
      // One update for the footprint, however many of its points lack an angle.
      if (anyBad) badInput();
      break;
    }
    default:
      // AMSU: reflector k has its own sensor point, mirror and scan angle.
      for (int k = 0; k < GEO_MAX_REFLECTORS; ++k) {
        bad[k] = fp.scanAngBad[k] ? 1 : 0;
        if (bad[k])
          badInput();
        else
          reflSensorUnitVecs(pGeoAnc, 1, &pGeoAnc.sensorPt[k].effBoreUnitVector, k, fp.scanAng[k], &vecs[k]);
      }
      // Must follow the loop, as it merges the vectors and moves the result into slot 0.
      collapseAMSUVecs(pGeoAnc, fp, vecs, fpOut, bad);
      break;
  }
  return computeFpPos(pGeoAnc, in, i, offsets, vecs, bad, fpOut);
}

// Adds one scan to the granule's totals. It also writes the footprint counts into out, so it has
// to run before the scan is copied out.
pgs_status updateStoredData(const GeoScanIn& in, GeoScanOut& out, GeoGranStore& store, int32_t numFootprints,
                            int32_t firstScan) {
  if (firstScan) {
    store.num_satgeoqa = store.num_glintgeoqa = store.num_moongeoqa = 0;
    store.num_ftptgeoqa = store.num_zengeoqa = store.num_demgeoqa = 0;
    scan_summary(in, out, store.first);
  }
  // Overwritten on each scan, so after the final scan it describes the granule's end. In a granule
  // of one scan it equals first.
  scan_summary(in, out, store.last);
  const bool known = out.node_char == 'A' || out.node_char == 'D';
  // An unknown node 'E' is replaced as soon as a scan knows better, while the last valid one
  // simply ignores 'E'. The scans E, D, D, E therefore leave D and D, a descending granule.
  if (store.firstNodeChar != 'A' && store.firstNodeChar != 'D') store.firstNodeChar = out.node_char;
  if (known) store.lastValidNodeChar = out.node_char;
  // Counts scans with any bit set, not the bits. The addition saturates, so a long run cannot wrap
  // the 16-bit counter.
  if (out.satgeoqa) store.num_satgeoqa = saturating_add16(store.num_satgeoqa, 1);
  if (out.glintgeoqa) store.num_glintgeoqa = saturating_add16(store.num_glintgeoqa, 1);
  if (out.moongeoqa) store.num_moongeoqa = saturating_add16(store.num_moongeoqa, 1);
  int32_t ftpt = 0, zen = 0, dem = 0;
  for (int32_t i = 0; i < numFootprints; ++i) {
    ftpt += out.fp[i].ftptgeoqa != 0;
    zen += out.fp[i].zengeoqa != 0;
    dem += out.fp[i].demgeoqa != 0;
  }
  out.numFtptQA = static_cast<int16_t>(ftpt);
  out.numZenQA = static_cast<int16_t>(zen);
  out.numDemQA = static_cast<int16_t>(dem);
  store.num_ftptgeoqa = saturating_add16(store.num_ftptgeoqa, ftpt);
  store.num_zengeoqa = saturating_add16(store.num_zengeoqa, zen);
  store.num_demgeoqa = saturating_add16(store.num_demgeoqa, dem);
  return 0;
}

// Processes one scan from the input buffers to the output buffers. Failures of single steps are
// reported and recorded, and only missing ephemeris or attitude files give a return other than 0.
pgs_status geo_processing(GeoAnc& pGeoAnc, int32_t scanSet, int32_t scan, GeoGranStore& store) {
  const int32_t nfp = pGeoAnc.numFootprints;
  // 1. Fresh records, fill values in the buffers.
  std::memset(&g_out, 0, sizeof g_out);
  // Both records start from zero, so no flag or quality bit of the scan before can show through.
  std::memset(&g_in, 0, sizeof g_in);
  step("initOutputs", initOutputs(pGeoAnc, scanSet));

  // 2. Without ephemeris or attitude files only the quality words are written.
  if (NoEPH_Files || NoATT_Files) {
    // No step has run to set these words, so each is given the bad-input bit directly.
    g_out.satgeoqa = GEO_QA_BAD_INPUT_BIT;
    g_out.glintgeoqa = g_out.moongeoqa = GEO_QA_BAD_INPUT_BIT;
    for (int32_t i = 0; i < nfp; ++i) {
      g_out.fp[i].ftptgeoqa = GEO_QA_BAD_INPUT_BIT;
      g_out.fp[i].zengeoqa = g_out.fp[i].demgeoqa = GEO_QA_BAD_INPUT_BIT;
    }
    step("initQA_forNo_EPHEM", initQA_forNo_EPHEM(pGeoAnc, g_out, scanSet));
    return NoEPH_Files ? GEO_NO_EPHEMERIS_FILES : GEO_NO_ATTITUDE_FILES;
  }

  // 3. The scan's inputs, the spacecraft, glint and moon.
  step("copyInputs", copyInputs(pGeoAnc, g_in, scanSet, scan));
  // Runs before the glint and moon steps, which are given the record it fills, and before the
  // footprints, which share that record through the scan context.
  step("processEphem", processEphem(g_in, nfp, g_out));
  step("calcSunGlint", calcSunGlint(pGeoAnc, g_out));
  step("calcMoonAng", calcMoonAng(pGeoAnc, g_in, g_out));

  // 4. Footprints, each whole on one thread into its own record: shared out over the run's
  // threads once the footprints of a scan worked out in turn on this thread have located one
  // (the toolkit has then read its tables here, their messages in their place), never at
  // print level 3 (geo_footprint_threads).
  const unsigned threads = g_located_in_turn && print_Level1A < 3 ? geo_footprint_threads() : 1;
  // The vector has to grow before the job takes its data pointer, because growing may move the
  // elements. It does not shrink when fewer threads are used later.
  if (g_terrain_work.size() < threads) g_terrain_work.resize(threads);
  const footprint_job job{{pGeoAnc, g_in, g_out}, g_out.fp, g_terrain_work.data()};
  run_items(threads, nfp, job, locate_footprint);
  // The counts kept per worker are joined here, on one thread, so that the workers need no shared
  // counter.
  for (TerrainWork& w : g_terrain_work) terrain_add_left_out(w.leftOut);
  g_last_scan_threads = threads;
  // Stops at the first located footprint. A scan that locates none leaves the flag false, and the
  // next scan is again worked out in turn.
  for (int32_t i = 0; i < nfp && !g_located_in_turn; ++i) g_located_in_turn = g_out.fp[i].posBad == 0;

  // 5. Granule store, buffers.
  step("updateStoredData", updateStoredData(g_in, g_out, store, nfp, scanSet == 0 && scan == 0));
  // After updateStoredData, which fills the per-scan footprint counts in g_out.
  step("copyOutputs", copyOutputs(pGeoAnc, g_out, scanSet));

  // 6. Report.
  if (print_Level1A >= 2) {
    // Names and values are paired by position. The messages number scan sets and scans from 1,
    // while the arguments count from 0.
    const char* names[3] = {"satgeoqa", "glintgeoqa", "moongeoqa"};
    const uint32_t values[3] = {g_out.satgeoqa, g_out.glintgeoqa, g_out.moongeoqa};
    for (int k = 0; k < 3; ++k)
      if (values[k]) vesk_msg(GEO_SCAN_QA, "geo_processing", scanSet + 1, scan + 1, names[k], values[k]);
    if (g_out.numFtptQA || g_out.numZenQA || g_out.numDemQA)
      vesk_msg(GEO_SCAN_FP_QA, "geo_processing", scanSet + 1, scan + 1, g_out.numFtptQA, g_out.numZenQA,
               g_out.numDemQA);
  }
  return 0;
}
