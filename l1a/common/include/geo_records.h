// Geolocation records of the level-1A program: the run's geolocation state `GeoAnc` (instrument
// constants, mirror and detector geometry, terrain field-of-view vectors and every value of
// the geolocation parameter file), the raw geometry read from that file, the per-scan input
// and output records `GeoScanIn` and `GeoScanOut`, and the granule store `GeoGranStore`.
//
// Angles in degrees unless a name says radians; times TAI93 seconds; positions metres; fill
// -9999. The "bad" members are int32 flags (non-zero = bad).
#pragma once
#include <cstdint>

#include "pgs_td.h"
#include "pgs_types.h"

inline constexpr int GEO_MAX_REFLECTORS = 3;
inline constexpr int GEO_MAX_STRUCTURES = 2;
inline constexpr int GEO_MAX_SENSORS = 5;
inline constexpr int GEO_MAX_SENSOR_PTS = 17;
inline constexpr int GEO_MAX_FOOTPRINTS = 90;
inline constexpr int GEO_MAX_CAL_VIEWS = 4;
inline constexpr int GEO_MAX_MOON_ANGS = 4;
inline constexpr int GEO_AMSU_FOOTPRINTS = 30;
inline constexpr int GEO_AMSU_SPACE_POSITIONS = 4;
inline constexpr int GEO_AMSU_LIMITS = 4;
inline constexpr int GEO_VIS_CHANNELS = 4;
inline constexpr int GEO_VIS_CORNERS = 4;
inline constexpr int GEO_NUM_LW_TYPES = 8;
// Terrain field-of-view vectors per reflector: up to 16 perimeter vectors, the centre, up to
// 16 half-power vectors.
inline constexpr int GEO_MAX_PERIM_VECS = 16;
inline constexpr int GEO_MIN_PERIM_VECS = 3;
inline constexpr int GEO_MAX_IFOVS = 12;
// Widest terrain field of view (nomIFOVDeg, clipIFOVDeg; full angles in degrees): the widest
// footprint of the instruments is 3.3 degrees (AMSU-A), with a clip circle about 1.6 times
// that. A wider one would weight terrain far outside any footprint, and the terrain region
// read per footprint grows with the square of the width.
inline constexpr double GEO_MAX_IFOV_DEG = 10.0;
inline constexpr int GEO_MAX_FOV_VECS = 2 * GEO_MAX_PERIM_VECS + 1;
inline constexpr int GEO_VERID_MAX = 15;               // characters of the version word
inline constexpr int GEO_WORD_MAX = 100;               // characters of a marker or tag
inline constexpr int GEO_UTC_SIZE = PGS_TD_UTC_TEXT_SIZE;   // 27 characters and the NUL

inline constexpr double GEO_FILL = -9999.0;
inline constexpr float GEO_FILL_F = -9999.0f;

// Instrument index of the geolocation (run parameter 1001).
inline constexpr int32_t GEO_AMSU = 0;
inline constexpr int32_t GEO_VESK = 1;
inline constexpr int32_t GEO_HSB = 2;

// Terrain footprint models.
inline constexpr int32_t GEO_FP_CIRCULAR_TOPHAT = 0;
inline constexpr int32_t GEO_FP_RECTANGULAR_TOPHAT = 1;
inline constexpr int32_t GEO_FP_GAUSSIAN = 2;

struct GeoReflector {
  double refl0PosNormUnitVec[3];      // mirror normal at scan angle 0, scan-axis frame
  double scanAxisToSCFrame[3][3];     // scan-axis frame -> spacecraft frame
  double normAMSUwt;                  // weight in the AMSU-A combined look vector
};

struct GeoSensorPt {
  double effBoreUnitVector[3];        // boresight before reflection, scan-axis frame
  double timeOffsetSec;               // seconds after the footprint time
};

struct GeoLWType {
  double equivLF;                     // land fraction of the land/water type
  double corrSysErrLF;
  double uncorrSysErrLF;
};

struct GeoDEMRefl {
  // Perimeter vectors [0, numPerimVecs), the centre [centreVecIdx], the half-power vectors
  // [firstHPVecIdx, firstHPVecIdx + numHPVecs).
  double fovUVSet[GEO_MAX_FOV_VECS][3];
};

// Terrain model of the instrument.
struct GeoDEM {
  int32_t fpModelCode;
  int32_t numPerimVecs;
  int32_t numHPVecs;
  int32_t numIFOVs;
  double iFOVTimeStretchMult;
  int32_t subSampleStride;
  double nomIFOVDeg;                  // full widths, degrees
  double clipIFOVDeg;
  GeoDEMRefl refl[GEO_MAX_REFLECTORS];
  int32_t numLWTypes;                 // always GEO_NUM_LW_TYPES
  GeoLWType LWType[GEO_NUM_LW_TYPES];
  double DEMEEtopog;
  double DEMEELandFrac;
  double Resolution_switch_VESK;
  double Resolution_switch_AMSU;
  uint32_t Resolution_90ARC;
  int32_t numVecs;                    // numPerimVecs + numHPVecs + 1
  int32_t centreVecIdx;               // numPerimVecs
  int32_t firstHPVecIdx;              // numPerimVecs + 1
};

struct GeoAngLimits {
  double min;
  double max;
};

// Nominal AMSU-A angles of one antenna group.
struct GeoAmsuNominal {
  double footprint[GEO_AMSU_FOOTPRINTS];
  double SPACE[GEO_AMSU_SPACE_POSITIONS];   // the four cold-calibration positions
  double BB;                                // warm target
  double Nadir;
};

// The geolocation state of the run: filled once by geo_init, read-only afterwards.
struct GeoAnc {
  char verId[GEO_VERID_MAX + 1];
  int32_t instrument;
  int32_t numReflectors;
  int32_t numSensorPts;
  int32_t numFootprints;
  int32_t numCalViews;
  int32_t numMoonAngs;
  double fpTimeStep;
  GeoReflector reflector[GEO_MAX_REFLECTORS];
  GeoSensorPt sensorPt[GEO_MAX_SENSOR_PTS];
  GeoDEM dem;
  // VIS location errors, km.
  double xtrack_err[GEO_VIS_CHANNELS];
  double track_err[GEO_VIS_CHANNELS];
  double align_1_2_nadir;
  double align_2_3_nadir;
  double align_2_4_nadir;
  double align_1_2_maxang;
  double align_2_3_maxang;
  double align_2_4_maxang;
  double align_vis_vesk;
  double ScanAngMin;                  // valid infrared and HSB scene scan angles
  double ScanAngMax;
  // Offsets from the nominal angle: A1 first reading, A1 second reading, A2 first reading,
  // A2 second reading.
  GeoAngLimits amsuScanAngLimits[GEO_AMSU_LIMITS];
  GeoAmsuNominal amsuNomA1;
  GeoAmsuNominal amsuNomA2;
  double ZenGlintCheck;
  double AziGlintCheck;
  double Glint_Cutoff;
  double scanAngMeasSec;              // infrared scan-angle measurement time offset
};

// Raw geometry of the parameter file, held only while geo_init runs.
struct GeoRawStructure {
  double scToInstrRPY[3];             // roll, pitch, yaw of the structure on the spacecraft
};
struct GeoRawReflector {
  double instrToScanAxisRPY[3];
  double refAngDev45;                 // deviation of the mirror from 45 degrees
  double amsuWt;
  int32_t isNormalAlongPlusX;
};
struct RawDevice {
  int32_t numStructures;
  GeoRawStructure struc[GEO_MAX_STRUCTURES];
  GeoRawReflector rawReflec[GEO_MAX_REFLECTORS];
};

struct GeoRawSensor {
  double boresight[3];
};
struct GeoRawVisChannel {
  double timeOffsetMS[GEO_VIS_CORNERS];
  double minusPitchOffset;
  double plusPitchOffset;
  double rollAdj;
};
struct RawDetector {
  int32_t numSensors;
  GeoRawSensor sensor[GEO_MAX_SENSORS];
  GeoRawVisChannel visCh[GEO_VIS_CHANNELS];
};

// Per-scan input, read from the level-1A buffers.
struct GeoFpIn {
  double time;
  int32_t timeBad;
  double scanAng[GEO_MAX_REFLECTORS];       // infrared and HSB use entry 0; AMSU-A A1-1, A1-2, A2
  int32_t scanAngBad[GEO_MAX_REFLECTORS];
};

struct GeoScanIn {
  double nadirTAI;
  int32_t nadirBad;
  double spaceViewTAI;
  int32_t spaceViewBad;
  double calScanAng[GEO_MAX_CAL_VIEWS];
  int32_t calScanAngBad[GEO_MAX_CAL_VIEWS];
  GeoFpIn fp[GEO_MAX_FOOTPRINTS];
};

// Spacecraft and glint values at one of the scan's three time points.
struct GeoTimePt {
  double posECI[3];                   // spacecraft position, -9999 when bad
  double offset;                      // seconds after nadirTAI (not kept for the nadir point)
  int32_t ephBad;
  float glintLat;
  float glintLon;
  int32_t glintBad;
  int32_t sunCutoff;
};

struct GeoVisCorners {
  float cornerLat[GEO_VIS_CORNERS];
  float cornerLon[GEO_VIS_CORNERS];
};

struct GeoFpOut {
  double lat;
  double lon;
  int32_t posBad;
  uint32_t ftptgeoqa;
  char fpUTC[GEO_UTC_SIZE];
  int32_t fpBad;
  float satzen;
  float satazi;
  float solzen;
  float solazi;
  uint16_t zengeoqa;
  int16_t sun_glint_distance;         // km
  double lookECR[3];                  // unit look vector, Earth-fixed frame
  int32_t lookECRBad;
  float topog;
  float topog_err;
  float landFrac;
  float landFrac_err;
  uint16_t demgeoqa;
  // AMSU-A only.
  float angdev[GEO_MAX_REFLECTORS];
  float viewang;
  int32_t surrogateRefl;
  uint8_t viewang_qa;
  // Infrared (VIS corners) only.
  GeoVisCorners visCh[GEO_VIS_CHANNELS];
};

struct GeoScanOut {
  double subSatLat;
  double subSatLon;
  float altitude;                     // km above the ellipsoid
  int32_t subSatBad;
  float roll;                         // attitude at nadirTAI
  float pitch;
  float yaw;
  char nadirUTC[GEO_UTC_SIZE];
  int32_t nadirTimeBad;
  GeoTimePt tNadir;
  GeoTimePt tFirstFp;
  GeoTimePt tLastFp;
  char node_char;                     // 'A' ascending, 'D' descending, 'E' undetermined
  uint32_t satgeoqa;
  double sunECR[3];
  int32_t sunBad;
  uint16_t glintgeoqa;
  float svMoonAng[GEO_MAX_MOON_ANGS];
  uint16_t moongeoqa;
  int16_t numFtptQA;                  // footprints with a non-zero ftptgeoqa, zengeoqa, demgeoqa
  int16_t numZenQA;
  int16_t numDemQA;
  GeoFpOut fp[GEO_MAX_FOOTPRINTS];
};

// Values of one scan kept for the granule.
struct GeoScanSummary {
  double nadirTAI;
  int32_t nadirBad;
  char nadirUTC[GEO_UTC_SIZE];
  int32_t nadirTimeBad;
  double subSatLat;
  double subSatLon;
  int32_t subSatBad;
};

// The granule store: created zero-filled by the driver for the granule, read by geo_final.
struct GeoGranStore {
  GeoScanSummary first;
  char firstNodeChar;                 // first 'A' or 'D' of the granule (else the first character)
  char lastValidNodeChar;             // last 'A' or 'D'
  GeoScanSummary last;
  int16_t num_satgeoqa;               // scans
  int16_t num_glintgeoqa;
  int16_t num_moongeoqa;
  int16_t num_ftptgeoqa;              // footprints
  int16_t num_zengeoqa;
  int16_t num_demgeoqa;
};

// A terrain layer: layer tag, demgeoqa qualifier, bytes per value, name.
struct GeoDEMType {
  int32_t layer;
  int32_t qualifier;
  int32_t bytesPerValue;
  const char* name;
};
