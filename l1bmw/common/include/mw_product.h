// The level-1B line and granule records of the instrument of the run, for the output and QA
// steps: the AMSU-A and HSB records share their level-1B member names (with different array
// sizes), so each step is written once as a generic function of the three records and called
// through mwWithProduct.
#pragma once
#include <cstddef>
#include <cstdint>

#include "l1bmw_tables.h"
#include "mw_instrument.h"

// Calls fn(granule header, extended header, footprint array) with the records of the
// instrument of the run and returns its result.
template <class Fn>
decltype(auto) mwWithProduct(Fn&& fn) {
  if (mwInst().executeInstrument == mw_amsu.executeInstrument) return fn(granhdr_amsu, xheader_amsu, footprint_l1b_amsu);
  return fn(granhdr_hsb, xheader_hsb, footprint_l1b_hsb);
}

// Product channel slot (0-based) of calibrated channel c.
inline int32_t mwSlotOfChannel(int32_t c) { return c + mwInst().chNameOffset - 1; }

// The fill value of the level-1B products.
inline constexpr float MW_FILL = -9999.0f;

// Copies the footprint heads (the first bytes up to the head's text, which the level-1B
// record shares) of n level-1A footprints into n level-1B footprints. Returns 0.
pgs_status copyStdFpFields(void* l1b, size_t l1bStride, const void* l1a, size_t l1aStride, int32_t n);

// The inventory metadata's values of the level-1B granule header (installed by the driver):
// MoonInViewMWCount of the four microwave level-1B products; 1 when filled, 0 for another
// product.
struct met_header_values;
int32_t mwMetHeaderReader(int32_t product_lid, void* granule_header, met_header_values* values);

// Granule counters of channel-footprint values (NumProcessData, NumSpecialData, NumBadData,
// NumMissingData of the granule header).
void incProcessCnt(int32_t n);
void incSpecialCnt(int32_t n);
void incBadCnt(int32_t n);
void incMissingCnt(int32_t n);

// The brightness temperatures of the granule that are fill, by reason: of channels in state
// 1, 2 or 3, of a failed calibration or correction, or NaN or infinity (-9999, counted as
// bad data). Restarted by mwFillReset (initStatsQA), reported once per granule by
// mwFillSummary (completeStatsQA).
struct mwFillCounts {
  int64_t values, special, bad, missing, failed, notFinite;
};
extern mwFillCounts mwFill;
void mwFillReset();
void mwFillSummary();
