// Level-0 decoding of the infrared group on the synthetic telemetry tables: one scan set of
// synthesised packets, each decommutated into its data-map record and handed to its
// unpacker, as the level-0 reading does.
//
//   BM_ScenePacket/0        a scene packet (APID 404) with every count decommutated into
//                           its record and read back from there
//   BM_ScenePacket/1        the same with the counts read straight from the packet
//                           (ir_unpack_prepare, as the program runs)
//   BM_FlexibleEngineering  an engineering packet of a flexible format (416), whose ~35
//                           fields are found by name in the packet's record
// Counters: t_per_packet (seconds per packet), t_per_count (seconds per count of a scene
// packet).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "l0synth.h"
#include "decom.h"
#include "dmap.h"
#include "dmap_synth.h"
#include "eu_convert.h"
#include "ir_unpack.h"
#include "l1a_records.h"
#include "level0.h"
#include "mnemonics.h"
#include "packet_state.h"
#include "pge.h"
#include "test_pcf.h"

namespace {

// The tables of the infrared group loaded as the program loads them, and the packets of one
// scan set with the flexible engineering formats.
class decoding {
 public:
  test_pcf pcf;
  dmap_node map{};
  std::vector<l0synth::packet> packets;
  bool ok = false;
  std::string why = "set-up failed";

  decoding() {
    setenv("PGSMSG", MSG_DIR, 0);
    print_Level1A = 0;
    synth_tables tables;
    tablesynth_options t;
    t.flex_gaps = true;
    tablesynth_build(&tables, t);
    if (tablesynth_write_dmap(tables, pcf.path("datamap.txt").c_str(), 1) != 0 ||
        tablesynth_write_curves(tables, pcf.path("calcurves.txt").c_str()) != 0 ||
        tablesynth_write_polys(tables, pcf.path("polynomials.txt").c_str()) != 0) {
      why = "cannot write the tables";
      return;
    }
    pcf.support_input(DMAP_LID, "datamap.txt")
        .support_input(CALCURVE_LID, "calcurves.txt")
        .support_input(POLYCONV_LID, "polynomials.txt");
    pcf.install();
    EDCBoardApplicable = 1;
    load_polyconv();
    load_calcurve(1);
    init_dmap(1, &map);
    init_mnemonics(&map);
    map2mem_reset();
    l0synth::options o;
    o.group = 1;
    o.scansets = 1;
    o.flex416 = 3;
    o.flex417 = 4;
    l0synth::synthesiser s(o);
    if (!s.run(&why)) return;
    packets = s.packets();
    ok = true;
  }
  ~decoding() {
    map2mem_reset();
    free_dmap(&map);
  }
  dmap_node* record(int apid, int sub_id) {
    for (uint32_t i = 0; i < map.num_records; ++i) {
      dmap_node& r = map.records[i];
      if (r.apid == apid && (!(apid == 416 || apid == 417) || r.sub_id == sub_id)) return &r;
    }
    return nullptr;
  }
  const l0synth::packet* first(int apid) const {
    for (const l0synth::packet& p : packets)
      if (p.apid == apid) return &p;
    return nullptr;
  }
};

decoding& data() {
  static decoding d;
  return d;
}

// Decommutation and dispatch of one packet (held in an 8198-byte buffer).
void decode(dmap_node* rec, const uint8_t* buffer, int loc) {
  decommutate(rec, buffer);
  map2mem(rec, buffer, get_fpn(rec, loc), 0, 0);
}

void BM_ScenePacket(benchmark::State& state) {
  decoding& d = data();
  if (!d.ok) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  const l0synth::packet* p = d.first(404);
  dmap_node* rec = d.record(404, 0);
  if (!p || !rec) {
    state.SkipWithError("no scene packet");
    return;
  }
  std::free(rec->direct);
  rec->direct = nullptr;
  if (state.range(0) == 1) ir_unpack_prepare(&d.map);
  std::vector<uint8_t> buffer(LEVEL0_PACKET_BUFFER, 0);
  std::memcpy(buffer.data(), p->bytes.data(), p->bytes.size());
  for (auto _ : state) {
    decode(rec, buffer.data(), p->loc);
    benchmark::DoNotOptimize(footprint_data_vesk[0].counts[0]);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["t_per_packet"] = benchmark::Counter(n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["t_per_count"] =
      benchmark::Counter(n * (VESK_PACKET_IR_COUNTS + VESK_PACKET_VIS_COUNTS),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ScenePacket)->Arg(0)->Arg(1);

void BM_FlexibleEngineering(benchmark::State& state) {
  decoding& d = data();
  if (!d.ok) {
    state.SkipWithError(d.why.c_str());
    return;
  }
  const l0synth::packet* p = d.first(416);
  if (!p) {
    state.SkipWithError("no flexible engineering packet");
    return;
  }
  std::vector<uint8_t> buffer(LEVEL0_PACKET_BUFFER, 0);
  std::memcpy(buffer.data(), p->bytes.data(), p->bytes.size());
  dmap_node* rec = d.record(416, (buffer[18] << 8) | buffer[19]);
  if (!rec) {
    state.SkipWithError("no record of the packet's format");
    return;
  }
  for (auto _ : state) {
    int16_t location = 0, scan = 0;
    decommutate(rec, buffer.data());
    get_fpn_and_scan(rec, &location, &scan);
    map2mem(rec, buffer.data(), 0, 0, 0);
    benchmark::DoNotOptimize(checksum(rec, buffer.data()));
  }
  state.counters["t_per_packet"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FlexibleEngineering);

}  // namespace

BENCHMARK_MAIN();
