// The granule QA counters over a handful of finished footprint records.
#include <gtest/gtest.h>

#include <cstring>

#include "l2_driver_spine.h"
#include "l2_qa.h"

namespace {

// Passes ten records, most with one condition set, through l2qa_fill and compares the global
// granule counters with hand counts. l2qa_init must come first, as the counters keep their values
// between calls.
TEST(GranuleQaCounters, CountsEachConditionOnce) {
  level2_granhdr& h = granule_header.l2;
  h.NumVisInvalid = h.NumMWStratIrRetOnly = h.NumNoHSB = h.NumNoAMSUA = h.NumNoVESK = h.NumNoVis = 7;
  l2qa_init();
  EXPECT_EQ(h.NumVisInvalid + h.NumMWStratIrRetOnly + h.NumNoHSB + h.NumNoAMSUA + h.NumNoVESK + h.NumNoVis, 0);

  struct row {
    void (*set)(level2_data&);
  };
  const row rows[] = {
      {[](level2_data&) {}},                                            // nothing
      {[](level2_data& r) { r.bad_vis_cld_det = 1; r.bad_vis_var = 1; }},  // one VIS count for two bits
      {[](level2_data& r) { r.bad_ref_NDVI = 1; }},
      {[](level2_data& r) { r.retrieval_type = 20; }},
      {[](level2_data& r) { r.retrieval_type = 30; }},
      {[](level2_data& r) { r.retrieval_type = 40; }},
      {[](level2_data& r) { r.retrieval_type = 100; }},                 // no retrieval: not counted
      {[](level2_data& r) { r.retrieval_type = 10; }},
      {[](level2_data& r) { r.bad_l1b_hsb = 1; r.bad_l1b_amsu = 1; }},
      {[](level2_data& r) { r.bad_l1b_vesk = 1; r.bad_l1b_vis = 1; r.bad_l1b_hsb = 1; }},
  };
  static level2_data rec;
  for (const row& x : rows) {
    // Cleared each time, or the flags of one row would be counted again in the next.
    std::memset(&rec, 0, sizeof rec);
    x.set(rec);
    l2qa_fill(rec);
  }
  // Rows 2 and 3; two VIS bits in one record add 1.
  EXPECT_EQ(h.NumVisInvalid, 2);
  // Types 20, 30 and 40 count; 0, 10 and 100 do not.
  EXPECT_EQ(h.NumMWStratIrRetOnly, 3);
  // The last two rows each lack HSB.
  EXPECT_EQ(h.NumNoHSB, 2);
  EXPECT_EQ(h.NumNoAMSUA, 1);
  EXPECT_EQ(h.NumNoVESK, 1);
  EXPECT_EQ(h.NumNoVis, 1);
  EXPECT_EQ(l2qa_finish(), 0);

  l2qa_init();  // a new golfball starts from zero again
  EXPECT_EQ(h.NumNoHSB, 0);
}

}  // namespace
