// The ring buffers of the scan pipeline.
#include <cstdlib>

#include "mw_records.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Allocates, frees and addresses the parallel rings that hold the pipeline's data per scan. All
// rings share one length and one slot number, so mwSlots can gather the records of a scan from a
// single index. Memory starts zeroed.
template <class T>
bool alloc_ring(T** p, int32_t slots) {
  *p = static_cast<T*>(std::calloc(static_cast<size_t>(slots), sizeof(T)));
  return *p != nullptr;
}

}  // namespace

pgs_status allocBuffers(const scanWindow& w, mwRings* r) {
  *r = mwRings{};
  const int32_t n = w.ringSize;
  // The chain stops at the first failure, leaving later pointers null, which free accepts. That
  // lets freeBuffers clean up a partial allocation.
  const bool ok = n >= 1 && alloc_ring(&r->geo, n) && alloc_ring(&r->eng, n) && alloc_ring(&r->warmCnt, n) &&
                  alloc_ring(&r->coldCnt, n) && alloc_ring(&r->calCoef, n) && alloc_ring(&r->calTemp, n) &&
                  alloc_ring(&r->sceneCnt, n) && alloc_ring(&r->antTemp, n) && alloc_ring(&r->farCorr, n) &&
                  alloc_ring(&r->trackQA, n) && alloc_ring(&r->state, n) &&
                  alloc_ring(&r->smoothWeights, 2 * w.nHwSmooth + 1);
  if (ok) return 0;
  freeBuffers(r);
  vesk_msg(MW_ALLOC_FAILED, "allocBuffers", "allocBuffers");
  return MW_RUN_FATAL;
}

// Nulls the pointers afterwards, so a second call does nothing.
void freeBuffers(mwRings* r) {
  std::free(r->geo);
  std::free(r->eng);
  std::free(r->warmCnt);
  std::free(r->coldCnt);
  std::free(r->calCoef);
  std::free(r->calTemp);
  std::free(r->sceneCnt);
  std::free(r->antTemp);
  std::free(r->farCorr);
  std::free(r->trackQA);
  std::free(r->state);
  std::free(r->smoothWeights);
  *r = mwRings{};
}

// The slot must lie in 0 to ringSize - 1, as mwSlotOf gives it.
mwScanSlots mwSlots(const mwRings& r, int32_t slot) {
  return {r.geo + slot,      r.eng + slot,     r.warmCnt + slot, r.coldCnt + slot, r.calCoef + slot, r.calTemp + slot,
          r.sceneCnt + slot, r.antTemp + slot, r.farCorr + slot, r.trackQA + slot, r.state + slot};
}
