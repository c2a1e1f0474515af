// Fuzz target: the header of a terrain tile. The input is the ".hdr" text of an elevation
// tile whose raster holds 64 KiB; the set of the tile is opened, a region and points are read
// from it, and it is closed.
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "pgs_dem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_setup();
    const std::vector<uint8_t> raster(65536, 7);
    fuzz_write("tile.bil", raster.data(), raster.size());
    fuzz_use_pcf(fuzz_pcf_text("dem.pcf", {{10720, fuzz_dir() + "/tile.bil"}}));
    return true;
  }();
  (void)ready;
  fuzz_write("tile.hdr", data, size);
  pgs_dem_reset();
  const int32_t res[1] = {2};
  const int32_t layers[1] = {1};
  if (PGS_DEM_Open(res, 1, layers, 1) == 0) {
    const double lat[4] = {0.0, 45.5, -89.9, 10.0}, lon[4] = {0.0, -179.99, 179.5, 10.0};
    int16_t values[4];
    PGS_DEM_GetPoint(res, 1, 1, 22, lat, lon, 4, 1, values);
    int32_t rows = 0, cols = 0, bytes = 0;
    const double box_lat[2] = {11.0, 9.0}, box_lon[2] = {9.0, 11.0};
    if (PGS_DEM_GetSize(2, 1, 22, box_lat, box_lon, &rows, &cols, &bytes) == 0 && rows > 0 && cols > 0 &&
        static_cast<int64_t>(rows) * cols <= (1 << 20)) {
      std::vector<int16_t> region(static_cast<size_t>(rows) * static_cast<size_t>(cols));
      double extremes[2], first[2], step[2];
      PGS_DEM_GetRegion(res, 1, 1, 22, 1, box_lat, box_lon, region.data(), extremes, first, step);
    }
    PGS_DEM_Close(res, 1, layers, 1);
  }
  return 0;
}
