// Scan-window arithmetic: ring slots, the arrival order of scans, and the identity of a scan.
#include "mw_window.h"

#include "mw_instrument.h"
#include "pge.h"
#include "status_codes.h"
#include "vesk_msg.h"

// Maps scan numbers to ring slots and to their place in a granule. mwSetHalfWidths must come
// first, as it sets the ring size. The names are indexed by the granule value of getSSx.
const char* const granIdStr[3] = {"preceding", "current", "succeeding"};

void mwSetHalfWidths(scanWindow* w, int32_t nHwSmooth, int32_t nHwDeconv) {
  w->nHwSmooth = nHwSmooth;
  w->nHwDeconv = nHwDeconv;
  // Half widths 3 and 1 give 2 * 4 + 1 = 9 slots.
  w->ringSize = 2 * (nHwSmooth + nHwDeconv) + 1;
  w->inFirst = w->inLast = w->inStarted = 0;
}

// The offset keeps the dividend non-negative for scans down to minus the summed half widths.
int32_t mwSlotOf(const scanWindow& w, int32_t s) { return (s + w.nHwSmooth + w.nHwDeconv) % w.ringSize; }

int32_t getBufI(scanWindow* w, int32_t s) {
  if (!w->inStarted) {
    w->inStarted = 1;
    w->inFirst = w->inLast = s;
  } else if (s == w->inLast + 1) {
    w->inLast = s;
    // The newest scan takes the slot of the oldest, so the window start moves up.
    if (w->inLast - w->inFirst + 1 > w->ringSize) {
      ++w->inFirst;
      if (print_Level1B >= 3) vesk_msg(MW_WINDOW_ADVANCE, "getBufI", w->inFirst, w->inLast);
    }
  } else if (s < w->inFirst || s > w->inLast) {
    vesk_msg(MW_SCAN_OUT_OF_ORDER, "getBufI", s, w->inFirst, w->inLast);
  }
  return mwSlotOf(*w, s);
}

scanId getSSx(const scanWindow& w, int32_t s) {
  // Every quotient below has a non-negative dividend (firstValid <= s), so truncation and
  // flooring agree.
  const int32_t per = mwInst().scansPerScanset;
  scanId id{};
  id.scan = (s - w.firstValid) % per + 1;
  id.line = (s - w.firstValid) / per + 1;
  if (s < 0) {
    // Negative scans count back from the preceding granule's end.
    id.granule = 0;
    id.scanSet = (s + w.prevScans) / per + 1;
  } else if (s < w.nScans) {
    id.granule = 1;
    id.scanSet = s / per + 1;
  } else {
    id.granule = 2;
    id.scanSet = (s - w.nScans) / per + 1;
  }
  return id;
}
