// The synthetic elevation-model tiles read by GDAL (gdallocationinfo, EHdr driver) give the
// same values as PGS_DEM_GetPoint at the same points, for both layers and both tags.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dem_synth.h"
#include "pgs_dem.h"
#include "test_pcf.h"

namespace {

// Values gdallocationinfo reads from `bil` at (lon, lat) points (one line each; "" outside).
std::vector<std::string> gdal_values(const std::string& dir, const std::string& bil,
                                     const std::vector<std::pair<double, double>>& lon_lat) {
  const std::string points = dir + "/points.txt";
  {
    std::ofstream o(points);
    o.precision(12);
    for (auto& p : lon_lat) o << p.first << " " << p.second << "\n";
  }
  const std::string cmd = "gdallocationinfo -valonly -wgs84 '" + bil + "' < '" + points + "' 2>&1";
  std::vector<std::string> out;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    std::string s = line;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s);
  }
  pclose(f);
  return out;
}

}  // namespace

TEST(DemGdal, SyntheticTilesReadAlikeByGdal) {
  pgs_dem_reset();
  test_pcf pcf;
  dem_synth_model m;
  m.kind = dem_synth_kind::mountain;
  m.height = 4200;
  m.lat0 = 45.3;
  m.lon0 = 7.6;
  m.radius_km = 60;
  std::vector<dem_synth_file> files;
  const double lat[2] = {47, 43}, lon[2] = {5, 10};
  ASSERT_EQ(dem_synth_write(m, pcf.dir().c_str(), PGSd_DEM_TAG2, 90, 0, lat, lon, 5, &files), PGS_S_SUCCESS);
  // Tag 4 carries a coast so the land/water layer has both values.
  dem_synth_model coast;
  coast.kind = dem_synth_kind::coast;
  coast.lat0 = 45.0;
  coast.slope = 250;
  coast.land_type = 1;
  coast.water_type = 6;
  ASSERT_EQ(dem_synth_write(coast, pcf.dir().c_str(), PGSd_DEM_TAG4, 30, 0, lat, lon, 5, &files), PGS_S_SUCCESS);
  ASSERT_EQ(files.size(), 8u);   // two 5-degree tiles per layer and tag
  for (const auto& f : files) pcf.support_input(f.lid, f.name, f.version);
  pcf.install();
  const int32_t tags[] = {PGSd_DEM_TAG2, PGSd_DEM_TAG4};
  const int32_t layers[] = {PGSd_DEM_ELEV, PGSd_DEM_WATER_LAND};
  ASSERT_EQ(PGS_DEM_Open(tags, 2, layers, 2), PGS_S_SUCCESS);

  // Pseudo-random points inside the tiles (5..10E, 40..50N), plus a few near the peak and the coast.
  // (Points exactly on a cell boundary are left out: which side a reader picks there is a
  // matter of rounding.)
  std::vector<std::pair<double, double>> pts = {{7.6013, 45.3007}, {7.61, 45.29}, {7.5003, 45.0001}, {7.5003, 44.9999}};
  uint32_t x = 12345;
  auto next = [&x]() {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) / 16777216.0;
  };
  for (int i = 0; i < 400; ++i) pts.push_back({5.0 + 5.0 * next(), 40.0 + 10.0 * next()});
  std::vector<double> plat, plon;
  for (auto& p : pts) {
    plon.push_back(p.first);
    plat.push_back(p.second);
  }
  std::map<int32_t, std::set<int>> seen;
  // Each point lies in one of the two tiles of a set; GDAL reads nothing from the other.
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const bool elev = f.lid % 10 == 0;
    const int32_t tag = (f.lid - 10700) / 10;
    const std::vector<std::string> g = gdal_values(pcf.dir(), pcf.path(f.name), pts);
    ASSERT_EQ(g.size(), pts.size()) << (g.empty() ? "gdallocationinfo gave nothing" : g[0]);
    std::vector<int16_t> ev(pts.size());
    std::vector<int8_t> wv(pts.size());
    const int32_t one[] = {tag};
    const pgs_status st = PGS_DEM_GetPoint(one, 1, elev ? PGSd_DEM_ELEV : PGSd_DEM_WATER_LAND, PGSd_DEM_DEGREE,
                                           plat.data(), plon.data(), static_cast<int32_t>(pts.size()),
                                           PGSd_DEM_NEAREST_NEIGHBOR, elev ? static_cast<void*>(ev.data()) : wv.data());
    EXPECT_EQ(st, PGS_S_SUCCESS);
    int compared = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      if (g[i].empty()) continue;   // the point lies in the other tile
      const int ours = elev ? ev[i] : wv[i];
      EXPECT_EQ(g[i], std::to_string(ours)) << "lon " << pts[i].first << " lat " << pts[i].second;
      ++compared;
      seen[f.lid].insert(ours);
    }
    EXPECT_GT(compared, 100);
  }
  // Every set but the mountain's land/water (all land) must have varied.
  for (const auto& [lid, values] : seen)
    if (lid != pgs_dem_lid(PGSd_DEM_TAG2, PGSd_DEM_WATER_LAND)) {
      EXPECT_GT(values.size(), 1u) << lid << ": the comparison needs varying values";
    }
  EXPECT_EQ(PGS_DEM_Close(tags, 2, layers, 2), PGS_S_SUCCESS);
  pgs_dem_reset();
}
