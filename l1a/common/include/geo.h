// Level-1A geolocation: start-up (geo_init), the geolocation parameter file (readAncInput),
// one scan line (geo_processing) and the copies between the geolocation records and the
// level-1A line buffers. The driver owns one GeoAnc for the run and one GeoGranStore for the
// granule and passes them by reference; geolocation reads and writes only the level-1A line
// buffers and granule headers.
//
// Every geolocation problem becomes a quality bit (geo_qa.h) and fill values; only a bad
// parameter file or a bad instrument index stops the run (geo_init's fatal status).
#pragma once
#include <cstdint>
#include <cstdio>

#include "geo_qa.h"
#include "geo_records.h"
#include "geo_steps.h"
#include "pgs_types.h"
#include "status_codes.h"

// Status codes: status_codes.h (msg/geo.msgdef, msg/l1a.msgdef).

// Logical identifiers.
inline constexpr int32_t GEO_LID_PARAM_FILE = 4006;
inline constexpr int32_t GEO_LID_EPHEMERIS = 10501;
inline constexpr int32_t GEO_LID_ATTITUDE = 10502;

// Module state: 1 when the process-control file lists no ephemeris (10501) or no attitude
// (10502) file. Set by geo_init, read by every later geolocation step (and getSubSatPt).
extern int NoEPH_Files;
extern int NoATT_Files;
// Terrain resolution tags and the two terrain layers (elevation, land/water).
inline constexpr int GEO_DEM_RESOLUTIONS = 2;
inline constexpr int GEO_DEM_LAYERS = 2;
// The resolutions with which geo_init opens the layers and the granule's end closes them (each
// footprint reads its region in an order of its own: DEMBox).
extern int32_t DEMResolutionList[GEO_DEM_RESOLUTIONS];
extern const GeoDEMType pDEMTypesId[GEO_DEM_LAYERS];

// Instrument tags of the parameter file.
struct GeoInstrumentTags {
  const char* structure[GEO_MAX_STRUCTURES];
  const char* reflector[GEO_MAX_REFLECTORS];
  const char* sensor[GEO_MAX_SENSORS];
  const char* demTag;
};
// Tags of instrument 0..2; null for an index outside.
const GeoInstrumentTags* geo_instrument_tags(int32_t instrument);

// ---- Start-up (once per run) ------------------------------------------------------------

// Fills pGeoAnc for the instrument: 0; GEO_NO_EPHEMERIS_FILES or GEO_NO_ATTITUDE_FILES (no ephemeris or
// attitude file listed: nothing else is set up, every later step fills); GEO_INIT_FATAL
// after its message (the driver ends the run).
pgs_status geo_init(GeoAnc& pGeoAnc, int32_t instrument);
// Granule geolocation fields of the instrument's granule header(s) at their fill values,
// orbitgeoqa at the missing-ephemeris bit.
pgs_status initGranOutputs(int32_t instrument);
// Instrument constants (counts, footprint step) of 0..2; GEO_INIT_FATAL otherwise.
pgs_status geo_set_instrument(GeoAnc& pGeoAnc, int32_t instrument);
pgs_status setAncReflectorParams(GeoAnc& pGeoAnc, const RawDevice& pRawDevice);
pgs_status setAncSensorParams(GeoAnc& pGeoAnc, const RawDetector& pRawDetector);
pgs_status makePerimVecSet(GeoAnc& pGeoAnc, const RawDevice& pRawDevice);
// Ring of n vectors around b (unit) at half angle h degrees, stepping by step degrees.
void makeCircPerimVecs(const double b[3], double halfAngleDeg, int32_t n, double stepDeg, double out[][3]);
// Four corners: Yaw(+-y) Pitch(+-p) b.
void makeRectPerimVecs(const double b[3], double pitchHalfDeg, double yawHalfDeg, double out[][3]);

// Rotation matrices (angle in radians, for column vectors).
int32_t getRollRotMatrixRad(double a, double m[3][3]);
int32_t getPitchRotMatrixRad(double a, double m[3][3]);
int32_t getYawRotMatrixRad(double a, double m[3][3]);

// ---- Geolocation parameter file ---------------------------------------------------------

// Reads the open parameter file into the state and the raw geometry (pGeoAnc.instrument and
// the instrument constants must be set). Returns 0 or GEO_PARAM_BAD after its message;
// numbers out of range, over-long words and an early end of file end the run in the reader.
pgs_status readAncInput(FILE* fp, GeoAnc& pGeoAnc, RawDevice& pRawDevice, RawDetector& pRawDetector);
pgs_status readDEMFOVs(FILE* fp, GeoAnc& pGeoAnc);
pgs_status readDEMLandFracs(FILE* fp, GeoAnc& pGeoAnc);   // the land/water and DEMEE sections
pgs_status readStructureParams(FILE* fp, const GeoAnc& pGeoAnc, RawDevice& pRawDevice);
pgs_status readReflectorParams(FILE* fp, const GeoAnc& pGeoAnc, RawDevice& pRawDevice);
pgs_status readSensorParams(FILE* fp, const GeoAnc& pGeoAnc, RawDetector& pRawDetector);
pgs_status readVisCornerDefs(FILE* fp, GeoAnc& pGeoAnc, RawDetector& pRawDetector);
pgs_status readVisFixedTable(FILE* fp, GeoAnc& pGeoAnc);
pgs_status checkDataIntegrity(const GeoAnc& pGeoAnc, const RawDevice& pRawDevice, const RawDetector& pRawDetector);

// ---- One scan ---------------------------------------------------------------------------

// Geolocates scan `scan` (0-based) of scan set `scanSet` (0-based) into the level-1A line
// buffers and adds it to the granule store. Returns 0, GEO_NO_EPHEMERIS_FILES or GEO_NO_ATTITUDE_FILES.
pgs_status geo_processing(GeoAnc& pGeoAnc, int32_t scanSet, int32_t scan, GeoGranStore& store);
// Forgets what geo_processing kept of the scans of a run (geo_init calls it).
void geo_processing_reset();
// The scan records of the last geo_processing call (kept until the next call).
const GeoScanIn& geo_last_scan_in();
const GeoScanOut& geo_last_scan_out();

pgs_status processEphem(GeoScanIn& in, int32_t numFootprints, GeoScanOut& out);
pgs_status processViewPos(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i, GeoFpOut& fpOut);

// What every footprint of a scan reads and none changes: the run's geolocation state, the
// scan's inputs and the scan's own values (geo_steps.h: never its footprints).
struct GeoScanContext {
  const GeoAnc& anc;
  const GeoScanIn& in;
  const GeoScanOut& scan;
};
// Footprint i of the scan whole (processViewPos, calcZenAzimuth, calcFpGlintDist, processDEM)
// into its record fp, with the terrain work of the calling thread.
void geo_footprint(const GeoScanContext& c, int32_t i, GeoFpOut& fp, TerrainWork& work);
// Reflects `n` sensor unit vectors on reflector `refl` at scan angle `scanAngDeg` into
// spacecraft-frame unit vectors.
pgs_status reflSensorUnitVecs(const GeoAnc& pGeoAnc, int32_t n, const double sensorVecs[][3], int32_t refl,
                              double scanAngDeg, double out[][3]);
pgs_status setVisAngsAndTimes(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i,
                              double timeOffsets[GEO_MAX_SENSOR_PTS], double scanAngs[GEO_MAX_SENSOR_PTS],
                              int32_t bad[GEO_MAX_SENSOR_PTS]);
pgs_status collapseAMSUVecs(const GeoAnc& pGeoAnc, const GeoFpIn& fpIn, double vecs[][3], GeoFpOut& fpOut,
                            int32_t bad[]);
pgs_status computeFpPos(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i, const double timeOffsets[],
                        const double vecs[][3], const int32_t bad[], GeoFpOut& fpOut);
pgs_status updateStoredData(const GeoScanIn& in, GeoScanOut& out, GeoGranStore& store, int32_t numFootprints,
                            int32_t firstScan);

// ---- Buffer copies ----------------------------------------------------------------------

pgs_status copyInputs(GeoAnc& pGeoAnc, GeoScanIn& in, int32_t scanSet, int32_t scan);
pgs_status copyOutputs(GeoAnc& pGeoAnc, GeoScanOut& out, int32_t scanSet);
pgs_status initOutputs(GeoAnc& pGeoAnc, int32_t scanSet);
pgs_status initQA_forNo_EPHEM(GeoAnc& pGeoAnc, GeoScanOut& out, int32_t scanSet);
pgs_status copyAMSUIn(GeoAnc& pGeoAnc, GeoScanIn& in, int32_t scanSet);
pgs_status copyVESKIn(GeoAnc& pGeoAnc, GeoScanIn& in, int32_t scanSet, int32_t scan);
pgs_status copyHSBIn(GeoAnc& pGeoAnc, GeoScanIn& in, int32_t scanSet, int32_t scan);
pgs_status copyAMSUOut(GeoAnc& pGeoAnc, GeoScanOut& out, int32_t scanSet);
pgs_status copyVESKOut(GeoAnc& pGeoAnc, GeoScanOut& out);
pgs_status copyHSBOut(GeoAnc& pGeoAnc, GeoScanOut& out);
pgs_status initAMSUOut(GeoAnc& pGeoAnc, int32_t scanSet);
pgs_status initVESKOut(GeoAnc& pGeoAnc);
pgs_status initHSBOut(GeoAnc& pGeoAnc);
