// Fuzz target: the geolocation parameter file. The input is the file; the start-up of the
// geolocation reads it for each of the three instrument groups and builds the instrument
// geometry from it. (No terrain tiles are listed: the start-up then ends at the terrain
// layers, after everything read from the file.)
#include <cstdint>

#include "fuzz_support.h"
#include "geo.h"
#include "pgs_dem.h"
#include "pgs_pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_setup();
    // Ephemeris and attitude files are only counted by the start-up, never read.
    fuzz_use_pcf(fuzz_pcf_text(
        "geo.pcf", {{4006, fuzz_dir() + "/geo_params.txt"}, {10501, "/dev/null"}, {10502, "/dev/null"}}));
    return true;
  }();
  (void)ready;
  fuzz_write("geo_params.txt", data, size);
  for (int32_t instrument = 0; instrument < 3; ++instrument) {
    static GeoAnc anc;
    anc = GeoAnc{};
    try {
      geo_init(anc, instrument);
    } catch (const fuzz_fatal&) {
      // The reader ended the run: its stream is still open.
      pgs_io_gen_reset();
    }
    pgs_dem_reset();
  }
  return 0;
}
