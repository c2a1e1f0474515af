// Sidelobe corrections: the space-view correction of the cold temperature by latitude and
// space-view position, the far-sidelobe gain and offset, and the near-sidelobe
// deconvolution over the neighbouring scans and footprints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "mw_calib.h"
#include "mw_instrument.h"
#include "mw_steps.h"
#include "mw_window.h"
#include "radiation.h"

namespace {

constexpr double FILL = -9999.0;

// A space-view table of nLat entries: correction (p + 1) (0.1 + 0.01 m) and error 0.02 m
// at position p, entry m, for every channel.
std::unique_ptr<mwAncSpaceSL> space_table(uint32_t nLat) {
  auto t = std::make_unique<mwAncSpaceSL>();
  std::memset(t.get(), 0, sizeof *t);
  t->nLat = nLat;
  for (int p = 0; p < 4; ++p)
    for (int c = 0; c < MW_MAX_CH; ++c)
      for (uint32_t m = 0; m < nLat; ++m)
        t->tab[p][c][m] = {(p + 1) * (0.1 + 0.01 * m), 0.02 * m, nLat > 1 ? -90.0 + m * 180.0 / (nLat - 1) : -90.0};
  return t;
}

TEST(SpaceSidelobes, ColdTemperatureByLatitudeAndPosition) {
  mwSetInstrument(&mw_amsu);
  const struct {
    const char* what;
    uint32_t nLat;
    double lat;
    double tc, err;      // channel 1 (A2, position 3); tc0 = 3, its error 0.01
  } cases[] = {
      {"first entry", 19, -90.0, 3.0 + 4 * 0.1, std::sqrt(1e-4)},
      {"between entries 9 and 10", 19, 5.0, 3.0 + 4 * 0.195, std::sqrt(1e-4 + 0.19 * 0.19)},
      {"just below the last entry", 19, 89.999999, 3.0 + 4 * (0.1 + 0.01 * 17.9999999), std::nan("")},
      {"the last latitude finds no bracket", 19, 90.0, 3.0, 0.01},
      {"outside the table", 19, 95.0, 3.0, 0.01},
      {"latitude missing", 19, FILL, 3.0, 0.01},
      {"two entries: -90 and 90", 2, 0.0, 3.0 + 4 * 0.105, std::sqrt(1e-4 + 1e-4)},
      {"one entry disables the correction", 1, 0.0, 3.0, 0.01},
      {"no entry", 0, 0.0, 3.0, 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto table = space_table(c.nLat);
    mwEngSlot eng{};
    eng.dev[2].coldCalPos = 3;
    mwGeoSlot geo{};
    geo.satLat = c.lat;
    mwCalTempSlot t{};
    for (int ch = 0; ch < 15; ++ch) t.ch[ch] = {0, 0, 0, 3.0, 0.01, 0, 0, 0, 0, 3.0, 0.01, 0, 0, 0, 0, 0};
    mwTrackQA qa{};
    ASSERT_EQ(correctSpaceSidelobes(*table, &eng, &geo, &t, &qa), 0);
    EXPECT_NEAR(t.ch[0].tc, c.tc, 1e-9);
    if (!std::isnan(c.err)) {
      EXPECT_NEAR(t.ch[0].tcErr, c.err, 1e-12);
    }
    EXPECT_EQ(t.ch[0].tcFailed, 0);
    EXPECT_EQ(t.ch[0].tc0, 3.0);
    // Channel 3 (A1-2) uses position 0.
    EXPECT_NEAR(t.ch[2].tc - 3.0, (c.tc - 3.0) / 4.0, 1e-9);
  }
}

TEST(SpaceSidelobes, WithoutABracketTheScanKeepsTc0NotAStaleValue) {
  mwSetInstrument(&mw_hsb);
  resetCalibState();
  auto anc = std::make_unique<mwAncData>();
  anc->spaceCal.coldSpaceT = 2.73;
  for (int c = 0; c < 4; ++c) anc->wavenumber[c] = 183.31 / GHZ_PER_WAVENUMBER_1969;
  anc->spaceSL = *space_table(19);
  mwEngSlot eng{};
  mwTrackQA qa{};
  // A corrected scan, then one whose latitude is missing, in the same slot.
  mwCalTempSlot t{};
  mwGeoSlot geo{};
  for (double lat : {30.0, FILL}) {
    geo.satLat = lat;
    ASSERT_EQ(processTemps(*anc, &eng, &geo, &t, &qa), 0);
  }
  EXPECT_NEAR(t.ch[2].tc0, 4.764, 5e-4);
  EXPECT_EQ(t.ch[2].tc, t.ch[2].tc0);
  EXPECT_EQ(t.ch[2].tcErr, 0.0);
  EXPECT_EQ(t.ch[2].tcFailed, 0);
  EXPECT_EQ(qa.ch[2].coldTempFailed, 0);
}

TEST(FarSidelobes, GainOffsetAndTheFirstValidColdTemperature) {
  mwSetInstrument(&mw_amsu);
  resetCalibState();
  auto far = std::make_unique<mwAncFarSL>();
  std::memset(far.get(), 0, sizeof *far);
  for (int c = 0; c < 15; ++c) {
    far->add[c] = -0.1 * c;
    for (int f = 0; f < 30; ++f) far->mult[c][f] = 0.001 * f;
  }
  mwTempSlot ta{};
  for (int c = 0; c < 15; ++c)
    for (int f = 0; f < 30; ++f) ta.ch[c][f] = {200.0 + f, 0.3, 0};
  ta.ch[3][4] = {FILL, FILL, 1};
  mwCalTempSlot t{};
  t.ch[6].tcFailed = 1;   // channel 7 has not yet seen a valid cold temperature
  mwTempSlot out{};
  ASSERT_EQ(correctFarSidelobes(*far, &t, &ta, &out), 0);
  EXPECT_NEAR(out.ch[2][10].t, 1.01 * 210.0 - 0.2, 1e-12);
  EXPECT_EQ(out.ch[2][10].err, 0.3);
  EXPECT_EQ(out.ch[2][10].failed, 0);
  EXPECT_EQ(out.ch[3][4].t, FILL);
  EXPECT_EQ(out.ch[3][4].failed, 1);
  EXPECT_EQ(out.ch[6][0].failed, 1);
  EXPECT_EQ(out.ch[6][0].err, FILL);
  // Once seen, a later scan whose cold temperature failed is still corrected.
  t.ch[6].tcFailed = 0;
  correctFarSidelobes(*far, &t, &ta, &out);
  t.ch[6].tcFailed = 1;
  correctFarSidelobes(*far, &t, &ta, &out);
  EXPECT_EQ(out.ch[6][0].failed, 0);
  EXPECT_NEAR(out.ch[6][0].t, 200.0 - 0.6, 1e-12);
}

// ---------------------------------------------------------------------------------------
// Near sidelobes

// Weight matrices of every channel and footprint, all alike: (2nD + 1) rows (scan offsets)
// of 2nD + 1 weights (footprint offsets).
struct near_weights {
  mwAncNearSL nl{};
  std::vector<std::vector<double>> rows;
  std::vector<double*> rowptr;
  near_weights(uint32_t nD, uint32_t apply, const std::vector<double>& m) {
    nl.nHwDeconv = nD;
    nl.corrApplyFlag = apply;
    const size_t n = 2 * nD + 1;
    rows.assign(n, std::vector<double>(n));
    for (size_t i = 0; i < n; ++i)
      for (size_t k = 0; k < n; ++k) rows[i][k] = m[i * n + k];
    for (auto& r : rows) rowptr.push_back(r.data());
    for (int c = 0; c < MW_MAX_CH; ++c)
      for (int f = 0; f < MW_MAX_FP; ++f) nl.deconv[c][f] = rowptr.data();
  }
};

// Far-corrected temperatures of scan s, footprint f: 100 s + f, error 0.1 + 0.01 f.
std::vector<mwTempSlot> far_ring(const scanWindow& w) {
  std::vector<mwTempSlot> ring(static_cast<size_t>(w.ringSize));
  for (int32_t s = w.firstValid; s <= w.lastValid; ++s)
    for (int c = 0; c < MW_MAX_CH; ++c)
      for (int f = 0; f < MW_MAX_FP; ++f)
        ring[static_cast<size_t>(mwSlotOf(w, s))].ch[c][f] = {100.0 * s + f, 0.1 + 0.01 * f, 0};
  return ring;
}

TEST(NearSidelobes, DeconvolutionCases) {
  mwSetInstrument(&mw_amsu);
  const std::vector<double> cross = {0, -0.1, 0, -0.1, 1.4, -0.1, 0, -0.1, 0};   // scan-by-footprint
  const struct {
    const char* what;
    uint32_t nD, apply;
    std::vector<double> m;
    int32_t firstValid, lastValid, s, f;
    double expected;     // FILL: fails
  } cases[] = {
      {"not applied: a copy", 1, 0, cross, -2, 2, 0, 5, 5.0},
      {"nD 0, weight 1: the far-corrected value", 0, 1, {1.0}, 0, 0, 0, 5, 5.0},
      {"nD 0, weight 2.5: normalised to the same", 0, 1, {2.5}, 0, 0, 0, 5, 5.0},
      {"nD 0, weight 0: fails", 0, 1, {0.0}, 0, 0, 0, 5, FILL},
      // Inside: 1.4 x 5 - 0.1 (4 + 6 + (-100 + 5) + (100 + 5)) over 1.4 - 0.4 = 1.
      {"inside", 1, 1, cross, -2, 2, 0, 5, 1.4 * 5 - 0.1 * (4 + 6 - 95 + 105)},
      // First footprint: no footprint -1; 1.4 x 0 - 0.1 (1 - 100 + 100) over 1.1.
      {"first footprint renormalises", 1, 1, cross, -2, 2, 0, 0, -0.1 / 1.1},
      // Last footprint 29: 1.4 x 29 - 0.1 (28 - 71 + 129) over 1.1.
      {"last footprint renormalises", 1, 1, cross, -2, 2, 0, 29, (1.4 * 29 - 0.1 * (28 - 71 + 129)) / 1.1},
      // First loaded scan 0: no scan -1; 1.4 x 5 - 0.1 (4 + 6 + 105) over 1.1.
      {"first loaded scan renormalises", 1, 1, cross, 0, 2, 0, 5, (1.4 * 5 - 0.1 * (4 + 6 + 105)) / 1.1},
      {"last loaded scan renormalises", 1, 1, cross, -2, 0, 0, 5, (1.4 * 5 - 0.1 * (4 + 6 - 95)) / 1.1},
      // Weights summing to 0 over the neighbours present.
      {"weights cancel: fails", 1, 1, {0, 0, 0, 1, 0, -1, 0, 0, 0}, -2, 2, 0, 5, FILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scanWindow w{};
    mwSetHalfWidths(&w, 1, static_cast<int32_t>(c.nD));
    w.firstValid = c.firstValid;
    w.lastValid = c.lastValid;
    std::vector<mwTempSlot> ring = far_ring(w);
    near_weights nw(c.nD, c.apply, c.m);
    auto result = std::make_unique<mwTempSlot>();
    mwTrackQA qa{};
    ASSERT_EQ(correctNearSidelobes(w, nw.nl, ring.data(), result.get(), &qa, c.s), 0);
    const mwTempErr& r = result->ch[7][c.f];
    if (c.expected == FILL) {
      EXPECT_EQ(r.t, FILL);
      EXPECT_EQ(r.err, FILL);
    } else {
      EXPECT_NEAR(r.t, c.expected, 1e-9);
      EXPECT_EQ(r.err, 0.1 + 0.01 * c.f);   // the scan's own far-corrected error
    }
    EXPECT_EQ(r.failed, c.expected == FILL);
    EXPECT_EQ(qa.nearSLApplied, c.apply != 0);
  }
}

TEST(NearSidelobes, FailedValuesAreLeftOutAndAFootprintNeedsItsOwn) {
  mwSetInstrument(&mw_hsb);
  scanWindow w{};
  mwSetHalfWidths(&w, 1, 1);
  w.firstValid = -2;
  w.lastValid = 2;
  std::vector<mwTempSlot> ring = far_ring(w);
  // Scan 1, footprint 40 of channel 2 failed; scan 0, footprint 50 too.
  ring[static_cast<size_t>(mwSlotOf(w, 1))].ch[2][40] = {FILL, FILL, 1};
  ring[static_cast<size_t>(mwSlotOf(w, 0))].ch[2][50] = {FILL, FILL, 1};
  near_weights nw(1, 1, {0, -0.1, 0, -0.1, 1.4, -0.1, 0, -0.1, 0});
  auto result = std::make_unique<mwTempSlot>();
  mwTrackQA qa{};
  ASSERT_EQ(correctNearSidelobes(w, nw.nl, ring.data(), result.get(), &qa, 0), 0);
  // Footprint 40 of scan 0: its neighbour in scan 1 is left out.
  EXPECT_NEAR(result->ch[2][40].t, (1.4 * 40 - 0.1 * (39 + 41 - 60)) / 1.1, 1e-9);
  // Footprint 50 of scan 0 has no far-corrected value of its own.
  EXPECT_EQ(result->ch[2][50].failed, 1);
  EXPECT_EQ(result->ch[2][50].t, FILL);
  // Its neighbours are corrected without it.
  EXPECT_NEAR(result->ch[2][51].t, (1.4 * 51 - 0.1 * (52 - 49 + 151)) / 1.1, 1e-9);
  EXPECT_EQ(result->ch[2][51].failed, 0);
}

}  // namespace
