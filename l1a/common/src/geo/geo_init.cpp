// Geolocation start-up: the instrument constants, the granule fill values, the ephemeris and
// attitude file check, the parameter file, the mirror and detector geometry, the terrain
// field-of-view vectors and the terrain layers.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "geo.h"
#include "geo_math.h"
#include "l1a_records.h"
#include "param_file.h"
#include "pge.h"
#include "pgs_pc.h"
#include "vesk_msg.h"

// Cleared and set by geo_init, then read by geo_processing and geo_final, which both stop early
// when it is 1.
int NoEPH_Files = 0;
// geo_init returns at the first missing kind of file, so this one is set only when ephemeris files
// are listed.
int NoATT_Files = 0;
int32_t DEMResolutionList[GEO_DEM_RESOLUTIONS] = {2, 4};
// geo_init opens the layers in this order and geo_final closes them in the same order.
const GeoDEMType pDEMTypesId[GEO_DEM_LAYERS] = {
    {1, GEO_QUAL_DEM_ELEVATION, 2, "DEM Elevation"},
    {10000000, GEO_QUAL_DEM_LAND_WATER, 1, "DEM Water Land"},
};

namespace {

using namespace geo_math;

constexpr const char* kInit = "geo_init";

// Indexed directly by the instrument number, so the rows here and in kConstants must stay in the
// same order: AMSU, VESK, HSB.
const GeoInstrumentTags kTags[3] = {
    {{"AMSU-A1", "AMSU-A2"}, {"AMSU-A11", "AMSU-A12", "AMSU-A2"}, {"AMSU-A11", "AMSU-A12", "AMSU-A2"}, "AMSU"},
    {{"VESK"}, {"VESK"}, {"VESK-IR", "VIS-CH1", "VIS-CH2", "VIS-CH3", "VIS-CH4"}, "VESK"},
    {{"HSB"}, {"HSB"}, {"HSB"}, "HSB"},
};

struct InstrumentConstants {
  int32_t footprints;
  double fpTimeStep;
  int32_t reflectors;
  int32_t sensorPts;
  int32_t calViews;
  int32_t moonAngs;
};
// The 17 sensor points of VESK are its infrared detector plus four corners for each of the four
// VIS channels, 1 + 4 * 4. setAncSensorParams relies on that layout.
const InstrumentConstants kConstants[3] = {
    {30, 0.2, 3, 3, 2, 3},
    {90, 1.0 / 44.625, 1, 17, 4, 4},
    {90, 0.019, 1, 1, 4, 4},
};

// These values stay in the header unless geo_final replaces them, as when the granule has no
// ephemeris files.
void fill_granule(granhdr_common& h) {
  h.start_orbit = h.end_orbit = -9999;
  h.orbit_path = h.start_orbit_row = h.end_orbit_row = -9999;
  h.eq_x_tai = GEO_FILL;
  h.eq_x_longitude = GEO_FILL_F;
  h.LatGranuleCen = h.LonGranuleCen = h.LocTimeGranuleCen = -9999;
  h.num_satgeoqa = h.num_glintgeoqa = h.num_moongeoqa = -9999;
  h.num_ftptgeoqa = h.num_zengeoqa = h.num_demgeoqa = -9999;
  // The bit of a missing spacecraft ephemeris file (GetEphMet, 44547).
  h.orbitgeoqa = 1u << 2;
}

// The parameter file's name for messages.
void param_file_name(char* name, size_t size) {
  // The toolkit both reads and writes the version, so it has to be a variable.
  int32_t version = 1;
  char path[PGS_PC_PATH_MAX] = "";
  if (PGS_PC_GetReference(GEO_LID_PARAM_FILE, &version, path) != 0) std::snprintf(path, sizeof path, "(not listed)");
  std::snprintf(name, size, "%s", path);
}

// A failed lookup and a count of zero are treated alike, as no files.
bool files_listed(int32_t lid) {
  int32_t count = 0;
  return PGS_PC_GetNumberOfFiles(lid, &count) == 0 && count > 0;
}

// The product is roll * pitch * yaw, so a vector is turned by yaw first and by roll last.
// Rotations do not commute, and another order would give a different frame.
void rot_rpy(double rollDeg, double pitchDeg, double yawDeg, double out[3][3]) {
  double r[3][3], p[3][3], y[3][3], rp[3][3];
  getRollRotMatrixRad(rollDeg * DEG, r);
  getPitchRotMatrixRad(pitchDeg * DEG, p);
  getYawRotMatrixRad(yawDeg * DEG, y);
  mat_mat(r, p, rp);
  mat_mat(rp, y, out);
}

}  // namespace

const GeoInstrumentTags* geo_instrument_tags(int32_t instrument) {
  // The result is null outside 0 to 2, so callers must test it before use, as geo_final does.
  return instrument >= 0 && instrument <= 2 ? &kTags[instrument] : nullptr;
}

// Turns about the x axis: a positive angle carries +y toward +z. The angle is in radians, and the
// return value is 0 for any input.
int32_t getRollRotMatrixRad(double a, double m[3][3]) {
  const double c = std::cos(a), s = std::sin(a);
  const double r[3][3] = {{1, 0, 0}, {0, c, -s}, {0, s, c}};
  // The size is taken from r because the parameter m is a pointer, whose sizeof would not be that
  // of the matrix.
  std::memcpy(m, r, sizeof r);
  return 0;
}

// Turns about the y axis: a positive angle carries +z toward +x.
int32_t getPitchRotMatrixRad(double a, double m[3][3]) {
  const double c = std::cos(a), s = std::sin(a);
  const double r[3][3] = {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
  std::memcpy(m, r, sizeof r);
  return 0;
}

// Turns about the z axis: a positive angle carries +x toward +y.
int32_t getYawRotMatrixRad(double a, double m[3][3]) {
  const double c = std::cos(a), s = std::sin(a);
  const double r[3][3] = {{c, -s, 0}, {s, c, 0}, {0, 0, 1}};
  std::memcpy(m, r, sizeof r);
  return 0;
}

// The range test must come before the table lookup. A bad number leaves pGeoAnc unchanged.
pgs_status geo_set_instrument(GeoAnc& pGeoAnc, int32_t instrument) {
  if (instrument < 0 || instrument > 2) {
    vesk_msg(GEO_BAD_INSTRUMENT, kInit, instrument);
    return GEO_INIT_FATAL;
  }
  const InstrumentConstants& c = kConstants[instrument];
  pGeoAnc.instrument = instrument;
  pGeoAnc.numFootprints = c.footprints;
  pGeoAnc.fpTimeStep = c.fpTimeStep;
  pGeoAnc.numReflectors = c.reflectors;
  pGeoAnc.numSensorPts = c.sensorPts;
  pGeoAnc.numCalViews = c.calViews;
  pGeoAnc.numMoonAngs = c.moonAngs;
  return 0;
}

pgs_status initGranOutputs(int32_t instrument) {
  switch (instrument) {
    case GEO_AMSU: fill_granule(granhdr_amsu.head); break;
    case GEO_HSB: fill_granule(granhdr_hsb.head); break;
    case GEO_VESK:
      fill_granule(granhdr_vesk.head);
      fill_granule(granhdr_vis.head);
      for (int c = 0; c < GEO_VIS_CHANNELS; ++c) granhdr_vis.xtrack_err[c] = granhdr_vis.track_err[c] = GEO_FILL_F;
      granhdr_vis.align_1_2_nadir = granhdr_vis.align_2_3_nadir = granhdr_vis.align_2_4_nadir = GEO_FILL_F;
      granhdr_vis.align_1_2_maxang = granhdr_vis.align_2_3_maxang = granhdr_vis.align_2_4_maxang = GEO_FILL_F;
      granhdr_vis.align_vis_vesk = GEO_FILL_F;
      break;
    default:
      vesk_msg(GEO_BAD_INSTRUMENT, "initGranOutputs", instrument);
      return GEO_INIT_FATAL;
  }
  return 0;
}

// Turns the mounting angles of the parameter file into what reflSensorUnitVecs needs: the mirror
// normal at scan angle 0 and the rotation from the scan axis to the spacecraft frame.
pgs_status setAncReflectorParams(GeoAnc& pGeoAnc, const RawDevice& pRawDevice) {
  double weightSum = 0.0;
  for (int32_t r = 0; r < pGeoAnc.numReflectors; ++r) {
    const GeoRawReflector& raw = pRawDevice.rawReflec[r];
    GeoReflector& refl = pGeoAnc.reflector[r];
    // With no deviation from 45 degrees the normal is (0.707, 0, 0.707), or (-0.707, 0, 0.707) for
    // a mirror that faces minus x.
    const double theta = (45.0 + raw.refAngDev45) * DEG;
    const double s = raw.isNormalAlongPlusX ? 1.0 : -1.0;
    refl.refl0PosNormUnitVec[0] = std::sin(s * theta);
    refl.refl0PosNormUnitVec[1] = 0.0;
    refl.refl0PosNormUnitVec[2] = std::cos(theta);
    // The third AMSU reflector sits on the second structure; the other reflectors belong to the
    // first.
    const int structure = (pGeoAnc.instrument == GEO_AMSU && r == 2) ? 1 : 0;
    const GeoRawStructure& st = pRawDevice.struc[structure];
    // The two sets of mounting angles are added axis by axis and make one rotation. For small
    // angles this agrees closely with multiplying two separate rotations.
    rot_rpy(st.scToInstrRPY[0] + raw.instrToScanAxisRPY[0], st.scToInstrRPY[1] + raw.instrToScanAxisRPY[1],
            st.scToInstrRPY[2] + raw.instrToScanAxisRPY[2], refl.scanAxisToSCFrame);
    weightSum += raw.amsuWt;
  }
  if (pGeoAnc.instrument == GEO_AMSU) {
    const double w = std::fabs(weightSum);
    // Written as a negated comparison so that a NaN sum is refused along with zero.
    if (!(w > 0.0)) {
      vesk_msg(GEO_AMSU_WEIGHTS, "setAncReflectorParams", weightSum);
      return GEO_INIT_FATAL;
    }
    // Needs the full sum, hence a second loop. Weights 1, 1 and 2 become 0.25, 0.25 and 0.5.
    for (int32_t r = 0; r < pGeoAnc.numReflectors; ++r) pGeoAnc.reflector[r].normAMSUwt = pRawDevice.rawReflec[r].amsuWt / w;
  }
  return 0;
}

pgs_status setAncSensorParams(GeoAnc& pGeoAnc, const RawDetector& pRawDetector) {
  // For VESK this counts the boresights to be read, one per detector or channel, and not its
  // sensor points.
  const int32_t sensors = pGeoAnc.instrument == GEO_VESK ? 1 + GEO_VIS_CHANNELS : pGeoAnc.numSensorPts;
  double unitBore[GEO_MAX_SENSORS][3] = {};
  for (int32_t i = 0; i < sensors; ++i) {
    // A boresight of zero length has no direction, and the first one found ends the start-up.
    if (!unit(pRawDetector.sensor[i].boresight, unitBore[i])) {
      vesk_msg(GEO_ZERO_BORESIGHT, "setAncSensorParams", i);
      return GEO_INIT_FATAL;
    }
  }
  // Sensor points of the detectors themselves: every point of AMSU-A and HSB, the infrared
  // detector of VESK.
  const int32_t direct = pGeoAnc.instrument == GEO_VESK ? 1 : pGeoAnc.numSensorPts;
  for (int32_t i = 0; i < direct; ++i) {
    copy(unitBore[i], pGeoAnc.sensorPt[i].effBoreUnitVector);
    pGeoAnc.sensorPt[i].timeOffsetSec = 0.0;
  }
  if (pGeoAnc.instrument != GEO_VESK) return 0;
  // VIS corners: point 1 + 4c + k is corner k of channel c.
  for (int c = 0; c < GEO_VIS_CHANNELS; ++c) {
    const GeoRawVisChannel& ch = pRawDetector.visCh[c];
    double roll[3][3], pitchPlus[3][3], pitchMinus[3][3], mPlus[3][3], mMinus[3][3];
    getRollRotMatrixRad(ch.rollAdj * DEG, roll);
    getPitchRotMatrixRad(ch.plusPitchOffset * DEG, pitchPlus);
    getPitchRotMatrixRad(ch.minusPitchOffset * DEG, pitchMinus);
    // The pitch offset is applied to the boresight first and the channel's roll adjustment after
    // it.
    mat_mat(roll, pitchPlus, mPlus);
    mat_mat(roll, pitchMinus, mMinus);
    for (int k = 0; k < GEO_VIS_CORNERS; ++k) {
      GeoSensorPt& p = pGeoAnc.sensorPt[1 + 4 * c + k];
      // Corners 0 and 1 share one vector, as do 2 and 3. Within a pair only the time offset can
      // separate them, through the scan angle that setVisAngsAndTimes derives from it. Corner 3 of
      // channel 2 is point 1 + 8 + 3 = 12.
      mat_vec(k < 2 ? mPlus : mMinus, unitBore[c + 1], p.effBoreUnitVector);
      p.timeOffsetSec = ch.timeOffsetMS[k] / 1000.0;
    }
  }
  return 0;
}

// The first vector is b pitched by the half angle, and each later one is the vector before it
// rolled by the step. The roll is about the x axis, so the ring is centred on b only when b lies
// along that axis.
void makeCircPerimVecs(const double b[3], double halfAngleDeg, int32_t n, double stepDeg, double out[][3]) {
  if (n <= 0) return;
  double pitch[3][3], roll[3][3];
  getPitchRotMatrixRad(halfAngleDeg * DEG, pitch);
  getRollRotMatrixRad(stepDeg * DEG, roll);
  mat_vec(pitch, b, out[0]);
  for (int32_t k = 1; k < n; ++k) mat_vec(roll, out[k - 1], out[k]);
}

void makeRectPerimVecs(const double b[3], double pitchHalfDeg, double yawHalfDeg, double out[][3]) {
  // The corners run around the edge, so that neighbours in the list share a side.
  const double corners[4][2] = {{yawHalfDeg, pitchHalfDeg},
                                {-yawHalfDeg, pitchHalfDeg},
                                {-yawHalfDeg, -pitchHalfDeg},
                                {yawHalfDeg, -pitchHalfDeg}};
  for (int k = 0; k < 4; ++k) {
    double y[3][3], p[3][3], yp[3][3];
    getYawRotMatrixRad(corners[k][0] * DEG, y);
    getPitchRotMatrixRad(corners[k][1] * DEG, p);
    mat_mat(y, p, yp);
    mat_vec(yp, b, out[k]);
  }
}

// Fills one vector set per reflector: the perimeter from index 0, for a Gaussian footprint the
// half-power ring from firstHPVecIdx, and the centre at centreVecIdx. The unit boresights from
// setAncSensorParams must be ready.
pgs_status makePerimVecSet(GeoAnc& pGeoAnc, const RawDevice& pRawDevice) {
  GeoDEM& dem = pGeoAnc.dem;
  pgs_status result = 0;
  for (int32_t r = 0; r < pGeoAnc.numReflectors; ++r) {
    const double* b = pGeoAnc.sensorPt[r].effBoreUnitVector;
    const bool plusX = pRawDevice.rawReflec[r].isNormalAlongPlusX != 0;
    double (*set)[3] = dem.refl[r].fovUVSet;
    switch (dem.fpModelCode) {
      case GEO_FP_CIRCULAR_TOPHAT:
      case GEO_FP_GAUSSIAN: {
        const bool gauss = dem.fpModelCode == GEO_FP_GAUSSIAN;
        const int32_t n = dem.numPerimVecs;
        // The widths are full widths, hence the halving. Eight vectors are 45 degrees apart, and
        // the sign of the step depends on which way the mirror faces.
        if (n > 0) makeCircPerimVecs(b, (gauss ? dem.clipIFOVDeg : dem.nomIFOVDeg) / 2.0, n, (plusX ? -360.0 : 360.0) / n, set);
        if (gauss && dem.numHPVecs > 0)
          makeCircPerimVecs(b, dem.nomIFOVDeg / 2.0, dem.numHPVecs, (plusX ? -360.0 : 360.0) / dem.numHPVecs,
                            set + dem.firstHPVecIdx);
        break;
      }
      case GEO_FP_RECTANGULAR_TOPHAT: {
        // A negative half width swaps the corners, which reverses the direction around the
        // rectangle just as the negative step does for the circle.
        const double y = plusX ? dem.clipIFOVDeg / 2.0 : -dem.clipIFOVDeg / 2.0;
        makeRectPerimVecs(b, dem.nomIFOVDeg / 2.0, y, set);
        break;
      }
      default:
        vesk_msg(GEO_FP_MODEL, "makePerimVecSet", dem.fpModelCode);
        result = GEO_FP_MODEL;
        break;
    }
    copy(b, set[dem.centreVecIdx]);
  }
  return result;
}

pgs_status geo_init(GeoAnc& pGeoAnc, int32_t instrument) {
  if (print_Level1A >= 3) vesk_msg(GEO_INIT_ENTER, kInit, kInit);
  // Clears whatever an earlier granule left, since pGeoAnc, the two file flags and the thread
  // state outlive one call.
  pGeoAnc = GeoAnc{};
  NoEPH_Files = NoATT_Files = 0;
  geo_processing_reset();

  // 1-2. Instrument constants; granule fill values.
  if (geo_set_instrument(pGeoAnc, instrument) != 0) return GEO_INIT_FATAL;
  // Done before the file checks so that the headers hold fill values even when the function
  // returns early below.
  if (initGranOutputs(instrument) != 0) return GEO_INIT_FATAL;

  // 3. Ephemeris and attitude files.
  if (!files_listed(GEO_LID_EPHEMERIS)) {
    NoEPH_Files = 1;
    vesk_msg(GEO_NO_EPH_LISTED, kInit, GEO_LID_EPHEMERIS);
    return GEO_NO_EPHEMERIS_FILES;
  }
  if (!files_listed(GEO_LID_ATTITUDE)) {
    NoATT_Files = 1;
    vesk_msg(GEO_NO_ATT_LISTED, kInit, GEO_LID_ATTITUDE);
    return GEO_NO_ATTITUDE_FILES;
  }

  // 4-5. Parameter file, geometry.
  char name[PGS_PC_PATH_MAX + 16];
  // Fetched before the file is opened because both failure messages below carry it.
  param_file_name(name, sizeof name);
  FILE* fp = nullptr;
  if (param_pgs_open(GEO_LID_PARAM_FILE, &fp) != 0 || !fp) {
    vesk_msg(GEO_PARAM_OPEN, kInit, name, GEO_LID_PARAM_FILE);
    return GEO_INIT_FATAL;
  }
  RawDevice rawDevice{};
  RawDetector rawDetector{};
  pgs_status st = readAncInput(fp, pGeoAnc, rawDevice, rawDetector);
  // Closed before the status is looked at, so that no return path leaves the file open.
  param_pgs_close(fp);
  // The first failure skips the remaining steps, and all three share one message and one fatal
  // return.
  if (st == 0) st = setAncReflectorParams(pGeoAnc, rawDevice);
  if (st == 0) st = setAncSensorParams(pGeoAnc, rawDetector);
  if (st != 0) {
    vesk_msg(GEO_PARAM_BAD, kInit, name, GEO_LID_PARAM_FILE);
    return GEO_INIT_FATAL;
  }

  // 6. Terrain field-of-view vectors.
  if (makePerimVecSet(pGeoAnc, rawDevice) != 0) vesk_msg(GEO_STEP_FAILED, kInit, "makePerimVecSet");

  // 7. Terrain layers.
  for (const GeoDEMType& layer : pDEMTypesId) {
    if (print_Level1A >= 1) vesk_msg(GEO_DEM_OPENING, kInit, layer.name);
    const pgs_status ds = openDEMLayer(layer);
    // A layer that cannot be opened is fatal, unlike a failed set of field-of-view vectors, which
    // is only reported.
    if (ds != 0) {
      vesk_msg(GEO_DEM_OPEN_FAILED, kInit, layer.name, ds);
      return GEO_INIT_FATAL;
    }
  }
  if (print_Level1A >= 3) vesk_msg(GEO_INIT_EXIT, kInit, kInit, 0);
  return 0;
}
