// Fuzz target: the data map. The input is the data-map file, loaded for the microwave and
// the infrared groups over the synthetic conversion tables; its index records are resolved,
// a packet of input bytes is decommutated into every record and every entry converted.
#include <cstdint>
#include <cstring>

#include "decom.h"
#include "dmap.h"
#include "eu_convert.h"
#include "fuzz_support.h"
#include "mnemonics.h"
#include "pge.h"

namespace {

dmap_node g_map{};
uint8_t g_packet[DMAP_PACKET_BUFFER];

// The conversion tables of a group, loaded once and restored before each load of a data map
// (which writes the upper bounds of one-segment curves into them). The tables refer to one
// another by address within the same global arrays, so a copy of the arrays restores them.
struct tables_image {
  polyconv_row polys[POLYCONV_MAX_ROWS];
  int32_t num_polys;
  calcurve_record curves[CALCURVE_MAX_RECORDS];
  int32_t num_curves;
  calcurve_name_entry names[CALCURVE_MAX_NAMES];
  int32_t num_names;
};
tables_image g_images[2];

void save_tables(int32_t instrument) {
  reset_eu_tables();
  for (const auto& [name, polys] : {std::pair{"l1a_polynomials.txt", true}, std::pair{"l1a_calcurves.txt", false}}) {
    FILE* fp = std::fopen(fuzz_data(name).c_str(), "r");
    if (!fp) std::abort();
    if (polys)
      load_polyconv_stream(fp);
    else
      get_calcurve_values_stream(instrument, fp);
    std::fclose(fp);
  }
  build_calcurve_index();
  tables_image& t = g_images[instrument];
  std::memcpy(t.polys, polyconvTable, sizeof t.polys);
  t.num_polys = num_poly_entries;
  std::memcpy(t.curves, calcurveTable, sizeof t.curves);
  t.num_curves = num_calcurve_table_entries;
  std::memcpy(t.names, calcurveNames, sizeof t.names);
  t.num_names = num_calcurve_names;
}

void restore_tables(int32_t instrument) {
  const tables_image& t = g_images[instrument];
  std::memcpy(polyconvTable, t.polys, sizeof t.polys);
  num_poly_entries = t.num_polys;
  std::memcpy(calcurveTable, t.curves, sizeof t.curves);
  num_calcurve_table_entries = t.num_curves;
  std::memcpy(calcurveNames, t.names, sizeof t.names);
  num_calcurve_names = t.num_names;
  EDCBoardApplicable = instrument == 1 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_setup();
    fuzz_use_pcf(fuzz_pcf_text("dmap.pcf", {}));
    print_Level1A = 2;
    save_tables(0);
    save_tables(1);
    return true;
  }();
  (void)ready;
  // The packet: the input's bytes over and over.
  for (size_t i = 0; i < sizeof g_packet; ++i) g_packet[i] = size ? data[i % size] : 0;
  for (int32_t instrument : {0, 1}) {
    restore_tables(instrument);
    FILE* fp = fuzz_stream(data, size);
    try {
      load_dmap(instrument, &g_map, fp);
      for (uint32_t r = 0; r < g_map.num_records; ++r) {
        dmap_node& rec = g_map.records[r];
        decommutate(&rec, g_packet);
        for (uint32_t e = 0; e < rec.num_entries; ++e) {
          int32_t status = 0;
          for (int32_t board : {0, 1, 2, 3}) {
            EDC_EU_value = board;
            DNtoEU(&rec.entries[e], &status);
          }
        }
        find_index(&rec, "SCANNUMBER_H1", 0);
      }
      init_mnemonics(&g_map);
    } catch (const fuzz_fatal&) {
    }
    std::fclose(fp);
    free_dmap(&g_map);
  }
  return 0;
}
