// The scan window of the microwave level-1B pipeline: which scans are loaded, which are
// calibrated and written, and the ring-buffer slot of each scan.
//
// Scans are counted with a signed index s relative to the current granule: s = 0 is its first
// scan, negative s are scans of the previous granule, s >= nScans scans of the next one. For
// AMSU-A a scan set is one scan, for HSB three consecutive indices.
#pragma once
#include <cstdint>

struct scanWindow {
  int32_t nHwSmooth;        // nS: smoothing half-width in scans (ancillary file)
  int32_t nHwDeconv;        // nD: near-sidelobe deconvolution half-width in scans
  int32_t ringSize;         // R = 2(nS + nD) + 1 slots
  int32_t nScans;           // n: scans to calibrate (HSB: 3 per scan set)
  int32_t firstValid;       // index of the first loaded scan (-prevScans)
  int32_t lastValid;        // index of the last loaded scan (n + nextScans - 1)
  int32_t prevScans;        // scans loaded from the previous granule
  int32_t nextScans;        // scans loaded from the next granule
  // Scan-set lines of the three-granule store (1-based).
  int32_t firstValidLine;
  int32_t lastValidLine;
  int32_t firstCalLine;
  int32_t lastCalLine;
  // Order check of getBufI: the first and last scan in the window, once a scan arrived.
  int32_t inFirst;
  int32_t inLast;
  int32_t inStarted;
};

// Identity of a scan.
struct scanId {
  int32_t scanSet;          // scan set within its own granule, 1-based
  int32_t line;             // scan-set line of the three-granule store, 1-based
  int32_t scan;             // scan within the scan set (AMSU-A 1, HSB 1-3)
  int32_t granule;          // 0 previous, 1 current, 2 next
};

// "preceding", "current", "succeeding", by scanId::granule.
extern const char* const granIdStr[3];

// Sets nS, nD and R; clears the order check.
void mwSetHalfWidths(scanWindow* w, int32_t nHwSmooth, int32_t nHwDeconv);

// Slot of scan s: (s + nS + nD) mod R, without the order check (s >= -(nS + nD)).
int32_t mwSlotOf(const scanWindow& w, int32_t s);

// Slot of scan s, checking that new scans arrive in order: s = last + 1 advances the window
// (and its first scan once it holds more than R scans); s inside [first, last] is accepted;
// any other s is logged as out of order and its slot returned all the same.
int32_t getBufI(scanWindow* w, int32_t s);

// Identity of scan s (uses the instrument of the run).
scanId getSSx(const scanWindow& w, int32_t s);
