// Fuzz target: the calibration-curve and polynomial tables. The input is the polynomial
// table, a line "====", and the calibration-curve table; both are loaded for the microwave
// and the infrared groups, the curves are built and indexed, a data map naming the first
// curves (with switch links among them) is loaded over them, and every entry is converted at
// counts decommutated from the input's bytes, on each side of the electronics board.
#include <cstdint>
#include <string>

#include "decom.h"
#include "dmap.h"
#include "eu_convert.h"
#include "fuzz_support.h"
#include "pge.h"

namespace {

dmap_node g_map{};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_setup();
    fuzz_use_pcf(fuzz_pcf_text("tables.pcf", {}));
    print_Level1A = 2;
    return true;
  }();
  (void)ready;
  std::string polys, curves;
  fuzz_split(data, size, &polys, &curves);
  for (int32_t instrument : {0, 1}) {
    reset_eu_tables();
    EDCBoardApplicable = instrument == 1 ? 1 : 0;
    try {
      FILE* fp = fuzz_stream(reinterpret_cast<const uint8_t*>(polys.data()), polys.size());
      struct closer {
        FILE* f;
        ~closer() { std::fclose(f); }
      } c1{fp};
      load_polyconv_stream(fp);
      FILE* fc = fuzz_stream(reinterpret_cast<const uint8_t*>(curves.data()), curves.size());
      closer c2{fc};
      get_calcurve_values_stream(instrument, fc);
      build_calcurve_index();
      // A data map of the first curve names, 16 bits each, in one record.
      std::string map_text;
      for (int32_t k = 0; k < num_calcurve_names && k < 40; ++k)
        map_text += "404 0 x " + std::string(calcurveNames[k].name) + " y " + std::to_string(16 * k) + " a b " +
                    std::to_string(1 + k % 32) + "\n";
      if (!map_text.empty()) {
        FILE* fm = fuzz_stream(reinterpret_cast<const uint8_t*>(map_text.data()), map_text.size());
        closer c3{fm};
        load_dmap(instrument, &g_map, fm);
        dmap_node& rec = g_map.records[0];
        static uint8_t packet[DMAP_PACKET_BUFFER];
        for (size_t i = 0; i < sizeof packet; ++i) packet[i] = size ? data[(i * 7) % size] : 0;
        decommutate(&rec, packet);
        for (uint32_t e = 0; e < rec.num_entries; ++e) {
          dmap_entry& entry = rec.entries[e];
          int32_t status = 0;
          for (int32_t board : {0, 1, 2, 3}) {
            EDC_EU_value = board;
            DNtoEU(&entry, &status);
          }
        }
      }
    } catch (const fuzz_fatal&) {
    }
    free_dmap(&g_map);
  }
  return 0;
}
