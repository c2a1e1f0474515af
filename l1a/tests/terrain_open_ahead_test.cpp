// Terrain layers opened ahead of the geolocation start-up: whatever the outcome of the
// opens, the start-up returns what it returns when it opens the layers itself, the status
// log holds the same lines in the same order, and each layer ends opened once (or not at
// all when the start-up ends before its terrain step).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "geo_steps.h"
#include "geo_test_support.h"

namespace {

struct start_up {
  pgs_status status;
  std::string log;      // the status log's lines without their times
  pgs_status close[GEO_DEM_LAYERS];   // closing each layer once after the start-up
  pgs_status again[GEO_DEM_LAYERS];   // and a second time
};

std::string without_times(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    const size_t blank = line.find(' ');
    out += (blank == std::string::npos ? line : line.substr(blank + 1)) + "\n";
  }
  return out;
}

// A message code as it stands in a log line.
std::string code_word(long code) {
  std::string word(" ");
  word += std::to_string(code);
  word += ' ';
  return word;
}

start_up run(const geo_env_options& o, int instrument, bool ahead) {
  test_pcf pcf;
  geo_env_install(pcf, o);
  GeoAnc anc{};
  if (ahead) terrain_open_ahead();
  start_up r{};
  r.status = geo_init(anc, instrument);
  if (ahead) terrain_open_ahead_end();
  terrain_open_order();
  for (int32_t k = 0; k < GEO_DEM_LAYERS; ++k) r.close[k] = closeDEMLayer(pDEMTypesId[k]);
  for (int32_t k = 0; k < GEO_DEM_LAYERS; ++k) r.again[k] = closeDEMLayer(pDEMTypesId[k]);
  r.log = without_times(pcf.log());
  return r;
}

TEST(TerrainOpenAhead, SameOutcomeAndLogAsOpeningInPlace) {
  struct variant {
    const char* what;
    bool ephemeris, dem, dem_water;
    pgs_status status;     // of the start-up
    bool opened;           // both layers end opened once
  };
  const variant cases[] = {
      {"both layers open", true, true, true, 0, true},
      {"no terrain listed: the first layer fails", true, false, true, GEO_INIT_FATAL, false},
      {"no land/water layer: the second fails", true, true, false, GEO_INIT_FATAL, false},
      {"no ephemeris: the start-up ends before its terrain step", false, true, true, GEO_NO_EPHEMERIS_FILES, false},
  };
  for (const variant& c : cases) {
    SCOPED_TRACE(c.what);
    geo_env_options o;
    o.ephemeris = c.ephemeris;
    o.dem = c.dem;
    o.dem_water = c.dem_water;
    o.print_level = 1;
    const start_up in_place = run(o, 2, false);
    const start_up ahead = run(o, 2, true);
    EXPECT_EQ(in_place.status, c.status) << in_place.log;
    EXPECT_EQ(ahead.status, in_place.status);
    EXPECT_EQ(ahead.log, in_place.log);
    for (int32_t k = 0; k < GEO_DEM_LAYERS; ++k) {
      EXPECT_EQ(ahead.close[k], in_place.close[k]) << k;
      EXPECT_EQ(ahead.again[k], in_place.again[k]) << k;
      EXPECT_NE(ahead.again[k], PGS_S_SUCCESS) << k;
      if (c.opened) {
        EXPECT_EQ(ahead.close[k], PGS_S_SUCCESS) << k;
      }
    }
    // A failed open is in the log: the opening, the toolkit's reason, the failure.
    if (c.status == GEO_INIT_FATAL) {
      const size_t opening = ahead.log.rfind(code_word(GEO_DEM_OPENING));
      const size_t failed = ahead.log.find(code_word(GEO_DEM_OPEN_FAILED));
      ASSERT_NE(failed, std::string::npos) << ahead.log;
      EXPECT_LT(opening, failed) << ahead.log;
      EXPECT_NE(ahead.log.find("lists no tile", opening), std::string::npos) << ahead.log;
    }
  }
}

}  // namespace
