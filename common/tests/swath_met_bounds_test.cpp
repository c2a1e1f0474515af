// Metadata bounds fed by the swath writer: box, time range and rejected footprints.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "met_bounds.h"
#include "pge.h"
#include "test_pcf.h"

namespace {

TEST(MetBounds, InitialisesOnceAndOnFirstUse) {
  met_bounds b;
  // The 0x55 pattern leaves a marker other than 43, so the first call has to do the full set-up.
  // The box starts inverted, south at 90 and north at -90, so that an accepted position can pull
  // both limits to itself.
  std::memset(&b, 0x55, sizeof b);
  init_met_bounds(&b);
  EXPECT_EQ(b.init_marker, 43);
  EXPECT_EQ(b.south_lat, 90.0f);
  EXPECT_EQ(b.north_lat, -90.0f);
  EXPECT_EQ(b.west_lon, 180.0f);
  EXPECT_EQ(b.east_lon, -180.0f);
  EXPECT_EQ(b.tai_min, DBL_MAX);
  EXPECT_EQ(b.tai_max, 0.0);
  EXPECT_EQ(b.num_times + b.num_bad_times + b.num_positions + b.num_bad_positions, 0);
  EXPECT_EQ(b.edf_packet1[44][2], -1);
  EXPECT_EQ(b.unprocessed_edf2[0][0], -1);
  EXPECT_EQ(b.edf_mode_name[10][1][0], '\0');
  b.edf_packet1[3][1] = 7;
  init_met_bounds(&b);   // already initialised: kept
  EXPECT_EQ(b.edf_packet1[3][1], 7);

  // A zeroed struct lacks the marker too, so the update has to initialise it before counting;
  // otherwise edf_packet2 would still hold 0 instead of -1.
  met_bounds fresh{};
  update_met_bounds(&fresh, 10.0, 20.0, 1000.0);
  EXPECT_EQ(fresh.init_marker, 43);
  EXPECT_EQ(fresh.num_positions, 1);
  EXPECT_EQ(fresh.edf_packet2[0][0], -1);
}

TEST(MetBounds, BoxAcrossTheDateLine) {
  print_LevelEXEC = 0;
  met_bounds b{};
  update_met_bounds(&b, 10.0, 170.0, 1000.0);
  // From 170 to -170 is 20 degrees across the date line but 340 the other way. The box takes the
  // short side, which leaves west greater than east.
  update_met_bounds(&b, -5.0, -170.0, 1001.0);
  EXPECT_EQ(b.west_lon, 170.0f);
  EXPECT_EQ(b.east_lon, -170.0f);
  update_met_bounds(&b, 0.5, 175.0, 1002.0);   // inside: nothing changes
  EXPECT_EQ(b.west_lon, 170.0f);
  EXPECT_EQ(b.east_lon, -170.0f);
  update_met_bounds(&b, 0.5, 200.0, 1003.0);   // 200 is -160
  EXPECT_EQ(b.west_lon, 170.0f);
  EXPECT_EQ(b.east_lon, -160.0f);
  EXPECT_EQ(b.south_lat, -5.0f);
  EXPECT_EQ(b.north_lat, 10.0f);
  EXPECT_EQ(b.num_positions, 4);
  EXPECT_EQ(b.tai_min, 1000.0);
  EXPECT_EQ(b.tai_max, 1003.0);
  EXPECT_EQ(b.num_times, 4);
}

TEST(MetBounds, BoxGrowsTowardsTheNearerSide) {
  struct row {
    double lon;
    float west, east;
  };
  // Starting from 10..20: each longitude widens the side it is nearer to.
  const row rows[] = {{15.0, 10, 20}, {25.0, 10, 25}, {5.0, 5, 25}, {-160.0, -160, 25}, {100.0, -160, 100}};
  met_bounds b{};
  update_met_bounds(&b, 0.0, 10.0, 5.0);
  update_met_bounds(&b, 0.0, 20.0, 5.0);
  // The rows build on one another. From the box 5..25, -160 lies 165 degrees west of 5 and 175
  // east of 25, so west moves; 100 is then 75 east of 25 and 100 west of -160, so east moves.
  for (const row& r : rows) {
    update_met_bounds(&b, 0.0, r.lon, 5.0);
    EXPECT_EQ(b.west_lon, r.west) << r.lon;
    EXPECT_EQ(b.east_lon, r.east) << r.lon;
  }
}

TEST(MetBounds, RejectedPositionsAndTimesAreOnlyCounted) {
  test_pcf pcf;
  pcf.install();
  print_LevelEXEC = 2;   // the first rejection of each kind is reported
  met_bounds b{};
  update_met_bounds(&b, 45.0, 0.005, 2000.0);   // |longitude| < 0.01: position rejected, time kept
  EXPECT_EQ(b.num_bad_positions, 1);
  EXPECT_EQ(b.num_positions, 0);
  EXPECT_EQ(b.num_times, 1);
  // Position and time are judged separately. The position fails in all five calls, yet 2000 and
  // 3000 are accepted as times, so tai_min and tai_max come from footprints whose position was
  // rejected.
  update_met_bounds(&b, 95.0, 10.0, 0.5);       // latitude and time out of range
  update_met_bounds(&b, -9999.0, -9999.0, 2.0e9);
  update_met_bounds(&b, 10.0, 361.0, std::numeric_limits<double>::quiet_NaN());
  update_met_bounds(&b, std::numeric_limits<double>::quiet_NaN(), 10.0, 3000.0);
  EXPECT_EQ(b.num_bad_positions, 5);
  EXPECT_EQ(b.num_positions, 0);
  EXPECT_EQ(b.num_bad_times, 3);
  EXPECT_EQ(b.num_times, 2);
  EXPECT_EQ(b.tai_min, 2000.0);
  EXPECT_EQ(b.tai_max, 3000.0);
  EXPECT_EQ(b.west_lon, 180.0f);   // untouched box
  const std::string log = pcf.log();
  EXPECT_NE(log.find("Longitude 0.005000 rejected"), std::string::npos) << log;
  EXPECT_NE(log.find("Time 0.500000 rejected"), std::string::npos) << log;
  EXPECT_EQ(log.find("Latitude 95.000000 rejected"), std::string::npos) << "only the first rejection at level 2";
  print_LevelEXEC = 0;
}

}  // namespace
