// Fuzz target: the leap-second table. The input is the file; conversions between UTC texts
// and TAI93 seconds across its entries and beyond them use it.
#include <cstdint>

#include "fuzz_support.h"
#include "pgs_td.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = [] {
    fuzz_setup();
    const std::string path = fuzz_dir() + "/leap.list";
    fuzz_use_pcf(fuzz_pcf_text("leap.pcf", {{10301, path}}));
    return path;
  }();
  fuzz_write("leap.list", data, size);
  pgs_td_reset();
  double tai = 0.0, dat = 0.0;
  char utc[PGS_TD_UTC_TEXT_SIZE];
  for (const char* text : {"1958-01-01T00:00:00Z", "1972-06-30T23:59:60Z", "1993-01-01", "1998-12-31T23:59:60.5Z",
                           "2002-09-06T12:00:00.25Z", "2016-365T23:59:60Z", "2030-01-01T00:00:00Z",
                           "9999-12-31T23:59:59.999999Z"})
    PGS_TD_UTCtoTAI(text, &tai);
  for (double t : {-2.6e11, -1.0e9, 0.0, 1.9e8, 2.1e8, 3.0e8, 7.5e8, 2.0e9, 2.6e11}) {
    PGS_TD_TAItoUTC(t, utc);
    pgs_td_tai_minus_utc(t, &dat);
    pgs_td_tai_minus_utc_at_utc(t, &dat);
  }
  (void)file;
  return 0;
}
