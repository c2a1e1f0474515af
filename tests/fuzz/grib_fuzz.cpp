// Fuzz target: the GRIB edition 1 reader of the forecast files. The input is the file; the
// four fields of a forecast file are looked for in it and unpacked.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "fuzz_support.h"
#include "l2_forecast.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_setup();
    return true;
  }();
  (void)ready;
  static std::vector<float> grid(FORECAST_GRID_POINTS);
  struct keys {
    int32_t parameter, level_type, level;
  };
  static const keys fields[] = {{1, 1, 0}, {11, 116, 30 * 256}, {11, 1, 0}, {7, 1, 0}};
  for (const keys& k : fields) {
    FILE* f = fuzz_stream(data, size);
    int32_t rows = 0, columns = 0;
    get_avn_grib_data(f, k.parameter, k.level_type, k.level, rows, columns, grid.data());
    std::fclose(f);
  }
  return 0;
}
