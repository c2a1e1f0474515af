// Level-1B infrared and VIS product tables beyond what every product's row checks
// (product_tables_test.cpp): the QA tables as their science tables without the
// per-footprint results.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "l1b_tables.h"
#include "swath_io.h"

namespace {

// Walks a science field table and its QA table side by side, each ended by an entry with a null
// name. A science entry named in the case's removal list advances only the science pointer. Any
// other entry must agree with the QA entry at the current position, which then advances too, so a
// changed order fails as surely as a changed value.
TEST(L1bTables, QaTablesAreTheScienceTablesWithoutThePerFootprintResults) {
  struct qa_case {
    const swath_field_entry* science;
    const swath_field_entry* qa;
    std::vector<std::string> removed;
  };
  const qa_case cases[] = {
      {dfield1bvesk, dfield1bveskqa, {"radiances"}},
      {dfield1bvis, dfield1bvisqa,
       {"radiances", "VISDarkAMSUFOVCount", "VISBrightAMSUFOVCount", "offset", "offset_err", "NeN", "PrelimCldQA",
        "PrelimCldFracVis", "PrelimCldFracVisErr", "PrelimClrFracVis", "PrelimClrFracVisErr", "PrelimCldMapVis",
        "PrelimNDVI", "bright_index", "inhomo_index", "cornerlats", "cornerlons"}},
  };
  for (const qa_case& c : cases) {
    const std::set<std::string> removed(c.removed.begin(), c.removed.end());
    std::set<std::string> seen_removed;
    const swath_field_entry* q = c.qa;
    for (const swath_field_entry* f = c.science; f->name; ++f) {
      if (removed.count(f->name)) {
        seen_removed.insert(f->name);
        continue;
      }
      // This check is fatal because the loop would otherwise step q past the terminating entry.
      ASSERT_NE(q->name, nullptr) << "QA table ends before " << f->name;
      EXPECT_STREQ(q->name, f->name);
      EXPECT_EQ(q->field_class, f->field_class) << f->name;
      EXPECT_EQ(q->type, f->type) << f->name;
      EXPECT_EQ(q->base, f->base) << f->name;
      EXPECT_EQ(q->offset, f->offset) << f->name;
      for (int i = 0; i < MAX_EXTRA_DIMS; ++i) EXPECT_EQ(q->extra_dims[i].dim_size, f->extra_dims[i].dim_size) << f->name;
      ++q;
    }
    EXPECT_EQ(q->name, nullptr) << "the QA table holds more entries";
    // A listed name that the science table does not hold is never seen, so it fails here.
    EXPECT_EQ(seen_removed, removed);
  }
}

}  // namespace
