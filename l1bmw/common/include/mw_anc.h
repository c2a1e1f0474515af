// Ancillary calibration files of the microwave level-1B programs and the record that holds
// them.
//
// Three text files, read once at start-up with the positional parameter-file reader: the
// main calibration file (3501 AMSU-A, 3601 HSB), the sidelobe-correction file (3502, 3602)
// and the space-view sidelobe file (3504, 3604). Each is a fixed sequence of sections; a
// section is its begin tag, a version word (0 to 15 characters), tags and values in a fixed
// order, and its end tag. Tags are checked word for word; values are read in order. A wrong
// or missing tag fails the section with the section's status code; a value that does not
// parse or lies outside its range ends the run inside the parameter reader.
//
// Channel rows are in channel order over the calibrated channels (HSB: its channels 2-5),
// device rows in the order of the instrument's device names.
#pragma once
#include <cstdint>
#include <cstdio>

#include "mw_instrument.h"
#include "mw_window.h"
#include "pgs_types.h"

inline constexpr int MW_VERSION_LEN = 15;       // characters of a section's version word
inline constexpr int MW_TAG_LEN = 100;          // characters of a word read as a tag
inline constexpr int MW_MAX_LAT = 180;          // entries of a space-view table
// Largest smoothing and deconvolution half-widths accepted: three granules hold at most
// 405 scans, so a wider window adds nothing, and the window arithmetic stays in 32 bits.
inline constexpr uint32_t MW_MAX_HALF_WIDTH = 405;

// 1. SpaceCal
struct mwAncSpaceCal {
  char version[MW_VERSION_LEN + 1];
  double coldSpaceT;                             // K
  double svMoonCentThreshAng;                    // degrees: moon in a space view at or below it
  double svMoonCorrfit[MW_MAX_CH][2];            // moon correction in counts: offset, slope
};
// 2. GeoThresholds
struct mwAncGeoThresh {
  char version[MW_VERSION_LEN + 1];
  double waterThreshold;                         // land fraction at most this: water
  double landThreshold;                          // land fraction at least this: land
  uint32_t glintThreshold;                       // km: sun-glint distance at most this: glint
};
// 3. CalAngles: nominal angle and half-width of each calibration view, degrees; for AMSU-A the
// file's value of a device is stored for both its views.
struct mwCalAngEntry {
  double nominal;
  double deltaHW;
};
struct mwCalAngView {
  mwCalAngEntry bb;
  mwCalAngEntry svPos[MW_COLD_POSITIONS];        // space view, by space-view position
};
struct mwAncCalAng {
  char version[MW_VERSION_LEN + 1];
  mwCalAngView view[MW_MAX_DEV][MW_MAX_VIEW];    // [device][view]
};
// 4. NeDT
struct mwAncNeDT {
  char version[MW_VERSION_LEN + 1];
  double nominal[MW_MAX_CH];                     // K
  double excessFactor[MW_MAX_CH];
};
// 5. FreqData
struct mwAncFreq {
  char version[MW_VERSION_LEN + 1];
  double centerFreqGHz[MW_MAX_CH];
  double dMHzSideband[MW_MAX_CH][2];
  double bandwidthMHz[MW_MAX_CH][2];
};
// 6. BBData
struct mwAncBB {
  char version[MW_VERSION_LEN + 1];
  double bbCorrCoef[MW_MAX_CH][2];               // warm-load temperature correction: offset, slope
  double emisVal[MW_MAX_CH];                     // warm-load emissivity
  double emisErr[MW_MAX_CH];
  double bbTFixedErr[MW_MAX_CH];                 // K
};
// 7. PRTLim
struct mwPrtLimRow {
  double min;                                    // lower limit, K
  double max;                                    // upper limit, K
  double maxDevAcrossSL;                         // largest change from the previous scan, K
};
struct mwAncPrtDev {
  double maxDevInSL;                             // largest in-scan difference of two warm PRTs
  uint32_t maxInconsisPRTs;                      // such differences a warm PRT may have
  uint32_t minGoodCount;                         // fewest good warm PRTs for a temperature
  uint32_t numWarmPrts;                          // NUM_WARM_PRTS, at most 7
  mwPrtLimRow recPrt[MW_REF_PRTS];               // primary, backup receiver PRT
  mwPrtLimRow rPRTNominal;
  mwPrtLimRow wPRTNominal;
  mwPrtLimRow warmPrt[MW_MAX_WARM_PRT];          // AMSU-A centre PRT first
};
struct mwAncPrtLim {
  char version[MW_VERSION_LEN + 1];
  mwAncPrtDev dev[MW_MAX_DEV];
};
// 8. CalCntLim
struct mwCntLim {
  uint32_t min;
  uint32_t max;
  uint32_t maxDev;
  double smThresh;
};
struct mwAncCalCntLim {
  char version[MW_VERSION_LEN + 1];
  uint32_t nHwSmooth;
  mwCntLim warm[MW_MAX_CH];
  mwCntLim cold[MW_MAX_CH];
};
// 9. RecInterp: [oscillator set][reference PRT][reference temperature]; set 1 is filled only
// for the devices and channels that have second-oscillator tables.
struct mwAncRecInterp {
  char version[MW_VERSION_LEN + 1];
  uint32_t numRefT;
  double refTVal[MW_MAX_DEV][MW_OSC_SETS][MW_REF_PRTS][MW_REF_TEMPS];   // K, ascending
  double warmTBiasVal[MW_MAX_CH][MW_OSC_SETS][MW_REF_TEMPS];            // K
  double nlCoefVal[MW_MAX_CH][MW_OSC_SETS][MW_REF_TEMPS];
};
// 10. TErrNonLin and 11. TErrSys: per channel and space-view position, K.
struct mwAncTErr {
  char version[MW_VERSION_LEN + 1];
  double val[MW_MAX_CH][MW_COLD_POSITIONS];
};
// Sidelobe file: FarSL.
struct mwAncFarSL {
  char version[MW_VERSION_LEN + 1];
  uint32_t numCols;
  double mult[MW_MAX_CH][MW_MAX_FP];             // multiplicative coefficient g per footprint
  double add[MW_MAX_CH];                         // additive coefficient b per channel
};
// Sidelobe file: NearSL. deconv[ch][fp] is an array of 2nD + 1 rows (scan offsets -nD..nD)
// of 2nD + 1 weights (footprint offsets -nD..nD), allocated while reading.
struct mwAncNearSL {
  char version[MW_VERSION_LEN + 1];
  uint32_t nHwDeconv;
  uint32_t corrApplyFlag;
  double** deconv[MW_MAX_CH][MW_MAX_FP];
};
// Space-view sidelobe file: per position, channel and latitude entry.
struct mwSpaceSLEntry {
  double corr;                                   // K
  double err;                                    // K
  double lat;                                    // -90 + m 180 / (nLat - 1)
};
struct mwAncSpaceSL {
  char version[MW_VERSION_LEN + 1];
  uint32_t nLat;
  uint32_t nLon;                                 // read, not used
  uint32_t nTim;                                 // read, not used
  mwSpaceSLEntry tab[MW_COLD_POSITIONS][MW_MAX_CH][MW_MAX_LAT];
};

// The ancillary record: every value of the three files, by section.
struct mwAncData {
  mwAncSpaceCal spaceCal;
  mwAncGeoThresh geoThresh;
  mwAncCalAng calAng;
  mwAncNeDT nedt;
  mwAncFreq freq;
  mwAncBB bb;
  mwAncPrtLim prtLim;
  mwAncCalCntLim calCntLim;
  mwAncRecInterp recInterp;
  mwAncTErr tErrNonLin;
  mwAncTErr tErrSys;
  mwAncFarSL farSL;
  mwAncNearSL nearSL;
  mwAncSpaceSL spaceSL;
  double wavenumber[MW_MAX_CH];                  // centerFreqGHz / GHZ_PER_WAVENUMBER_1969, cm-1
};

// Reads the three files of the instrument of the run into *anc and sets nHwSmooth, nHwDeconv
// and the ring size of the window. Returns 0, or 99946503 after its message (a file that
// cannot be opened or read); nothing stays allocated then.
pgs_status getAncData(mwAncData* anc, scanWindow* w);

// Readers of one open file each; 0 or the code of the first failed section (logged).
pgs_status readAncMain(FILE* fp, mwAncData* anc);
pgs_status readAncSLCorrs(FILE* fp, mwAncData* anc);
pgs_status readAncSpaceSLInterp(FILE* fp, mwAncSpaceSL* table);

// The sections of the main file, in file order; 0 or the section's code (not logged).
pgs_status readSpaceCal(FILE* fp, mwAncData* anc);
pgs_status readGeoThresh(FILE* fp, mwAncData* anc);
pgs_status readCalAng(FILE* fp, mwAncData* anc);
pgs_status readNeDT(FILE* fp, mwAncData* anc);
pgs_status readFreqData(FILE* fp, mwAncData* anc);
pgs_status readBBData(FILE* fp, mwAncData* anc);
pgs_status readPRTLim(FILE* fp, mwAncData* anc);
pgs_status readCalCntLim(FILE* fp, mwAncData* anc);
pgs_status readRecInterp(FILE* fp, mwAncData* anc);
pgs_status readTErrNonlin(FILE* fp, mwAncData* anc);
pgs_status readTErrSys(FILE* fp, mwAncData* anc);
// The sections of the sidelobe file.
pgs_status readFarSLCorr(FILE* fp, mwAncData* anc);
pgs_status readNearSLCorr(FILE* fp, mwAncData* anc);

// Reads one word and compares it with `tag`: 1 when equal, else 0 after logging both.
int32_t getAndMatchTag(FILE* fp, const char* tag, const char* module);

// Frees the deconvolution matrices (any that were allocated); returns 0.
pgs_status disposeAncData(mwAncData* anc);
