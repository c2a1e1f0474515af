// Fuzz target: the positional parameter-file reader. The input is the file; a fixed header
// of seven lines, then numbers, counts, words and arrays are asked of it in turn until it
// ends (which ends the run: the fatal end comes back here as fuzz_fatal).
#include <cmath>
#include <cstdint>

#include "fuzz_support.h"
#include "param_file.h"
#include "pgs_pc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_setup();
    fuzz_use_pcf(fuzz_pcf_text("param.pcf", {{4006, fuzz_dir() + "/params.txt"}}));
    set_param_io_verbose(0);
    return true;
  }();
  (void)ready;
  fuzz_write("params.txt", data, size);
  // The fixed header on one stream.
  FILE* fp = nullptr;
  if (param_pgs_open(4006, &fp) == 0) {
    char line[258];
    get_line(fp, line, 256);
    file_header_read(fp);
    param_pgs_close(fp);
  }
  // The typed readers on another, up to the end of the file.
  fp = nullptr;
  try {
    if (param_pgs_open(4006, &fp) != 0) return 0;
    char word[101];
    double d3[3];
    unsigned long u2[2];
    for (int i = 0; i < 64; ++i) {
      switch (i % 5) {
        case 0: get_double(fp, "double", -1.0e30, 1.0e30); break;
        case 1: get_ul(fp, "count", 0, 4294967295UL); break;
        case 2: get_string(fp, "word", word, 1, 100); break;
        case 3: get_double_array(fp, d3, 3, "doubles", -HUGE_VAL, HUGE_VAL); break;
        default: get_ul_array(fp, u2, 2, "counts", 0, ~0UL); break;
      }
    }
  } catch (const fuzz_fatal&) {
  }
  if (fp) PGS_IO_Gen_Close(fp);
  return 0;
}
