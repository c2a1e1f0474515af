// Microwave level-1B product tables beyond what every product's row checks
// (product_tables_test.cpp): the dimensions in table order, the QA supplements as their
// science tables with additions.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "l1bmw_tables.h"
#include "swath_io.h"

namespace {

TEST(L1bMwTables, DimensionsInTableOrder) {
  std::vector<std::string> amsu, hsb;
  for (const swath_dim_entry* e = dim1bamsu; e->size; ++e) amsu.push_back(std::string(e->name) + " " + std::to_string(e->size));
  for (const swath_dim_entry* e = dim1bhsb; e->size; ++e) hsb.push_back(std::string(e->name) + " " + std::to_string(e->size));
  EXPECT_EQ(amsu, (std::vector<std::string>{"GeoXTrack 30", "GeoTrack -1", "Channel 15", "CalXTrack 4", "SpaceXTrack 2",
                                            "BBXTrack 2", "WarmPRTA11 5", "WarmPRTA12 5", "WarmPRTA2 7"}));
  EXPECT_EQ(hsb, (std::vector<std::string>{"GeoXTrack 90", "GeoTrack -1", "Channel 5", "CalXTrack 8", "SpaceXTrack 4",
                                           "BBXTrack 4", "WarmPRT 7"}));
}

// Every science entry is in its QA supplement, identical and in the same order; the
// supplement's own entries all come after the sidelobe correction.
TEST(L1bMwTables, QaSupplementsAreTheScienceTablesWithAdditions) {
  const std::pair<const swath_field_entry*, const swath_field_entry*> cases[] = {{dfield1bamsu, dfield1bamsuqa},
                                                                                  {dfield1bhsb, dfield1bhsbqa}};
  for (const auto& [science, qa] : cases) {
    const swath_field_entry* q = qa;
    for (const swath_field_entry* f = science; f->name; ++f, ++q) {
      ASSERT_NE(q->name, nullptr);
      EXPECT_STREQ(q->name, f->name);
      EXPECT_EQ(q->field_class, f->field_class) << f->name;
      EXPECT_EQ(q->type, f->type) << f->name;
      EXPECT_EQ(q->base, f->base) << f->name;
      EXPECT_EQ(q->offset, f->offset) << f->name;
      for (int i = 0; i < MAX_EXTRA_DIMS; ++i) EXPECT_EQ(q->extra_dims[i].dim_size, f->extra_dims[i].dim_size) << f->name;
    }
    EXPECT_STREQ(q->name, "bt_sidelobe_corr");
  }
}

}  // namespace
