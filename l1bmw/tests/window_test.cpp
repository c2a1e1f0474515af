// The scan window: ring slots, the arrival order of scans and scan identities.
#include <gtest/gtest.h>

#include <vector>

#include "mw_driver.h"
#include "mw_instrument.h"
#include "mw_records.h"
#include "status_codes.h"
#include "mw_window.h"
#include "pge.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

scanWindow window(int32_t nS, int32_t nD, int32_t prev, int32_t n, int32_t next) {
  scanWindow w{};
  mwSetHalfWidths(&w, nS, nD);
  w.nScans = n;
  w.prevScans = prev;
  w.nextScans = next;
  w.firstValid = -prev;
  w.lastValid = n + next - 1;
  return w;
}

TEST(Window, RingSlotsFollowTheScanIndex) {
  const struct {
    int32_t nS, nD;
    std::vector<int32_t> slots;   // of s = -(nS + nD), -(nS + nD) + 1, ...
  } cases[] = {
      {0, 0, {0, 0, 0, 0}},
      {2, 1, {0, 1, 2, 3, 4, 5, 6, 0, 1, 2}},
      {1, 0, {0, 1, 2, 0, 1}},
      {0, 2, {0, 1, 2, 3, 4, 0}},
  };
  for (const auto& c : cases) {
    scanWindow w = window(c.nS, c.nD, 0, 10, 0);
    EXPECT_EQ(w.ringSize, 2 * (c.nS + c.nD) + 1);
    for (size_t k = 0; k < c.slots.size(); ++k) {
      const int32_t s = static_cast<int32_t>(k) - c.nS - c.nD;
      EXPECT_EQ(getBufI(&w, s), c.slots[k]) << "nS " << c.nS << " nD " << c.nD << " s " << s;
      EXPECT_EQ(mwSlotOf(w, s), c.slots[k]);
    }
  }
}

TEST(Window, ScansOutOfOrderAreReportedAndStillGetTheirSlot) {
  test_pcf pcf;
  pcf.install();
  print_Level1B = 3;
  scanWindow w = window(1, 0, 0, 10, 0);   // R = 3
  // In order up to 3: the window holds at most three scans, so it advances from scan 3 on.
  for (int32_t s = -1; s <= 3; ++s) getBufI(&w, s);
  EXPECT_EQ(w.inFirst, 1);
  EXPECT_EQ(w.inLast, 3);
  EXPECT_EQ(logged(pcf, MW_WINDOW_ADVANCE), 2);
  EXPECT_EQ(logged(pcf, MW_WINDOW_ADVANCE, "holds scans 1 to 3"), 1);
  // Scans inside the window are accepted again (the later stages look them up).
  EXPECT_EQ(getBufI(&w, 1), 2);
  EXPECT_EQ(getBufI(&w, 3), 1);
  EXPECT_EQ(logged(pcf, MW_SCAN_OUT_OF_ORDER), 0);
  // Behind the window, or a gap ahead of it: an error each, the slot all the same.
  EXPECT_EQ(getBufI(&w, 0), 1);
  EXPECT_EQ(getBufI(&w, 5), 0);
  EXPECT_EQ(logged(pcf, MW_SCAN_OUT_OF_ORDER), 2);
  EXPECT_EQ(logged(pcf, MW_SCAN_OUT_OF_ORDER, "Scan 5 is out of order (window 1 to 3)"), 1);
  EXPECT_EQ(w.inLast, 3);
  // Below print level 3 the window moves without a message.
  print_Level1B = 2;
  getBufI(&w, 4);
  EXPECT_EQ(logged(pcf, MW_WINDOW_ADVANCE), 2);
  print_Level1B = 0;
  expect_clean_log(pcf);
}

struct id_case {
  int32_t s;
  scanId id;   // scan set, line, scan, granule
};
void expect_ids(const scanWindow& w, const std::vector<id_case>& cases) {
  for (const id_case& c : cases) {
    const scanId id = getSSx(w, c.s);
    EXPECT_EQ(id.scanSet, c.id.scanSet) << c.s;
    EXPECT_EQ(id.line, c.id.line) << c.s;
    EXPECT_EQ(id.scan, c.id.scan) << c.s;
    EXPECT_EQ(id.granule, c.id.granule) << c.s;
  }
}

TEST(Window, ScanIdentitiesAmsu) {
  mwSetInstrument(&mw_amsu);
  const scanWindow w = window(2, 1, 2, 3, 1);   // lines 1-2 previous, 3-5 current, 6 next
  expect_ids(w, {{-2, {1, 1, 1, 0}}, {-1, {2, 2, 1, 0}}, {0, {1, 3, 1, 1}}, {2, {3, 5, 1, 1}}, {3, {1, 6, 1, 2}}});
}

TEST(Window, ScanIdentitiesHsb) {
  mwSetInstrument(&mw_hsb);
  // One previous, two current, one next scan set: scans -3..8.
  const scanWindow w = window(1, 1, 3, 6, 3);
  expect_ids(w, {{-3, {1, 1, 1, 0}}, {-2, {1, 1, 2, 0}}, {-1, {1, 1, 3, 0}}, {0, {1, 2, 1, 1}}, {2, {1, 2, 3, 1}},
                 {3, {2, 3, 1, 1}}, {4, {2, 3, 2, 1}}, {5, {2, 3, 3, 1}}, {6, {1, 4, 1, 2}}, {8, {1, 4, 3, 2}}});
  // With no previous granule the first current scan is line 1.
  const scanWindow w0 = window(0, 0, 0, 6, 0);
  EXPECT_EQ(getSSx(w0, 0).line, 1);
  EXPECT_EQ(getSSx(w0, 5).line, 2);
  EXPECT_EQ(getSSx(w0, 5).scan, 3);
  mwSetInstrument(&mw_amsu);
}

TEST(Window, RingsAreZeroedAndSizedByTheWindow) {
  const scanWindow w = window(2, 1, 0, 4, 0);
  mwRings r{};
  ASSERT_EQ(allocBuffers(w, &r), 0);
  ASSERT_NE(r.smoothWeights, nullptr);
  // The last slot of every ring and the last weight exist and start at zero.
  const mwScanSlots last = mwSlots(r, w.ringSize - 1);
  EXPECT_EQ(last.farCorr->ch[MW_MAX_CH - 1][MW_MAX_FP - 1].failed, 0);
  EXPECT_EQ(last.trackQA->ch[MW_MAX_CH - 1].cold.viewHigh[MW_MAX_VIEW - 1], 0);
  EXPECT_EQ(last.state->half[1].dataState, 0);
  EXPECT_EQ(r.smoothWeights[2 * w.nHwSmooth], 0.0);
  // Slots are distinct records.
  EXPECT_EQ(mwSlots(r, 3).geo - mwSlots(r, 0).geo, 3);
  freeBuffers(&r);
  EXPECT_EQ(r.geo, nullptr);
  EXPECT_EQ(r.smoothWeights, nullptr);
}

}  // namespace
