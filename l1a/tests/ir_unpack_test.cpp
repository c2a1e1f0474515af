// Infrared and VIS unpackers: packets of the level-0 synthesiser decommutated into the data
// map of the synthetic tables and dispatched through map2mem; the line buffers must hold the
// counts, times, angles and engineering values that the synthesiser's truth names.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "l0synth.h"
#include "decom.h"
#include "dmap_tables_test.h"
#include "ir_unpack.h"
#include "l1a_records.h"
#include "mnemonics.h"
#include "packet_state.h"
#include "test_log.h"

namespace {

class IrUnpack : public tables_test {
 protected:
  void SetUp() override {
    tables_test::SetUp();
    tablesynth_options o;
    o.flex_gaps = true;   // the formats with gaps are part of the map (the synthesiser uses them)
    tablesynth_build(&tables_, o);
    ASSERT_NO_FATAL_FAILURE(load_generated(tables_, 1));
    map2mem_reset();
    print_Level1A = 1;
  }
  void TearDown() override {
    map2mem_reset();
    tables_test::TearDown();
  }

  // Synthesises packets and truth of the infrared group.
  void synth(l0synth::options o) {
    o.group = 1;
    synth_ = std::make_unique<l0synth::synthesiser>(o);
    std::string error;
    ASSERT_TRUE(synth_->run(&error)) << error;
    truth_fields_.clear();
    for (const std::string& line : synth_->result_truth().lines) {
      std::istringstream in(line);
      std::string kind;
      in >> kind;
      if (kind != "field") continue;
      int ss = 0, scan = 0, apid = 0, sub = 0, loc = 0;
      std::string name;
      unsigned count = 0;
      double value = 0;
      in >> ss >> scan >> apid >> sub >> loc >> name >> count >> value;
      truth_fields_[key(ss, scan, apid, bare(name))] = value;
      truth_counts_[key(ss, scan, apid, bare(name))] = count;
    }
  }
  static std::string bare(std::string name) {
    if (name.size() > 7 && name.compare(0, 2, "IR") == 0 && name[6] == '_') name = name.substr(7);
    if (name == "SCMIRRORTEMPZ") name = "SCMIRRORTEMP";
    return name;
  }
  static std::string key(int ss, int scan, int apid, const std::string& name) {
    return std::to_string(ss) + "/" + std::to_string(scan) + "/" + std::to_string(apid) + "/" + name;
  }
  // Truth value of a field of the packet of `apid` in scan set ss, scan (1-based).
  double truth(int ss, int scan, int apid, const char* name) {
    auto it = truth_fields_.find(key(ss, scan, apid, name));
    if (it == truth_fields_.end()) {
      ADD_FAILURE() << "no truth for " << name << " of APID " << apid;
      return NAN;
    }
    return it->second;
  }
  // Truth count of a field (what its bits hold).
  unsigned truth_count(int ss, int scan, int apid, const char* name) {
    auto it = truth_counts_.find(key(ss, scan, apid, name));
    if (it == truth_counts_.end()) {
      ADD_FAILURE() << "no truth for " << name << " of APID " << apid;
      return 0;
    }
    return it->second;
  }
  // The synthesised packet of the APID at the footprint location (0-based scan set and scan).
  const l0synth::packet& packet_of(int apid, int ss, int scan, int loc = -1) {
    for (const l0synth::packet& p : synth_->packets())
      if (p.apid == apid && p.ss == ss && p.scan == scan && (loc < 0 || p.loc == loc)) return p;
    ADD_FAILURE() << "no packet of APID " << apid;
    static l0synth::packet none;
    return none;
  }
  // The truth counts of a kind (1 infrared scene, 2 infrared view, 3 VIS scene, 4 VIS view).
  const std::vector<uint16_t>& truth_counts(int kind, int ss, int scan, int index) {
    for (const auto& r : synth_->result_truth().counts)
      if (r.kind == kind && r.ss == ss && r.scan == scan && r.index == index) return r.counts;
    ADD_FAILURE() << "no truth counts";
    static std::vector<uint16_t> none;
    return none;
  }
  // Decommutates the packet into its record and hands it to the dispatch as the level-0
  // reading does; returns the record.
  dmap_node* dispatch(const std::vector<uint8_t>& bytes, int apid, int scan_index, int scanset_index, int location) {
    buffer_.assign(8198, 0);
    std::memcpy(buffer_.data(), bytes.data(), bytes.size());
    const int edf = (apid == 416 || apid == 417) ? (buffer_[18] << 8) | buffer_[19] : 0;
    dmap_node* rec = record(apid, edf);
    if (!rec) {
      ADD_FAILURE() << "no record of APID " << apid << " format " << edf;
      return nullptr;
    }
    decommutate(rec, buffer_.data());
    const int32_t fpn = get_fpn(rec, location);
    map2mem(rec, buffer_.data(), fpn, scan_index, scanset_index);
    return rec;
  }
  dmap_node* dispatch(const l0synth::packet& p, int scan_index = -1, int scanset_index = -1) {
    return dispatch(p.bytes, p.apid, scan_index < 0 ? p.scan : scan_index, scanset_index < 0 ? p.ss : scanset_index,
                    p.loc);
  }
  // Entry position of a listed mnemonic of a record.
  static int32_t pos(const dmap_node* rec, const char* name) { return find_index(rec, name, 0); }
  static uint16_t raw16(const dmap_node* rec, int32_t at) {
    const uint8_t* r = rec->entries[at].raw;
    return static_cast<uint16_t>((r[0] << 8) | r[1]);
  }
  // Writes a count into a field's bits of a synthesised packet.
  void set_bits(std::vector<uint8_t>& bytes, int apid, const char* name, uint32_t count) {
    const synth_record* r = tablesynth_record(tables_, apid, 0);
    const int k = tablesynth_field_index(*r, name);
    ASSERT_GE(k, 0) << name;
    const synth_field& f = r->fields[static_cast<size_t>(k)];
    l0synth::put_bits(bytes, f.start + 48, f.bits, count);
  }

  synth_tables tables_;
  std::unique_ptr<l0synth::synthesiser> synth_;
  std::map<std::string, double> truth_fields_;
  std::map<std::string, unsigned> truth_counts_;
  std::vector<uint8_t> buffer_;
};

l0synth::options one_scanset() {
  l0synth::options o;
  o.scansets = 1;
  return o;
}

TEST_F(IrUnpack, SceneFootprintCountsGoToTheirChannelsAndVisPixelsInPacketOrder) {
  ASSERT_NO_FATAL_FAILURE(synth(one_scanset()));
  footprint_data_vesk[5] = {};
  footprint_data_vis[5] = {};
  const l0synth::packet& p = packet_of(404, 0, 0, 22 + 5);
  const dmap_node* rec = dispatch(p);
  ASSERT_NE(rec, nullptr);

  const vesk_l1a_footprint& ir = footprint_data_vesk[5];
  const vis_l1a_footprint& vis = footprint_data_vis[5];
  EXPECT_EQ(ir.geo.footprint_index, 5);
  EXPECT_EQ(vis.geo.footprint_index, 5);
  EXPECT_NEAR(ir.geo.Time, p.time + 0.011205, 1e-6);
  EXPECT_EQ(vis.geo.Time, ir.geo.Time);

  // The first count of the packet lands on the channel freq_order names for it (the first
  // channel of module 1, whose array number is 15), the third VIS entry on channel 2 of
  // the last along-track sample of cross-track sample 0.
  const int32_t first = pos(rec, "PV1S_118");
  ASSERT_GE(first, 0);
  EXPECT_EQ(freq_order[0], 2260);
  EXPECT_EQ(ir.counts[2260], raw16(rec, first));
  EXPECT_EQ(vis.counts[2][8][0], raw16(rec, first + 2378 + 2));
  EXPECT_EQ(vis.counts[0][7][0], raw16(rec, first + 2378 + 4));
  EXPECT_EQ(vis.counts[3][0][7], raw16(rec, first + 2378 + 287));

  // Every count as the synthesiser encoded it.
  const std::vector<uint16_t>& want_ir = truth_counts(1, 1, 1, 5);
  ASSERT_EQ(want_ir.size(), 2378u);
  int bad = 0;
  for (int ch = 0; ch < 2378; ++ch) bad += ir.counts[ch] != want_ir[static_cast<size_t>(ch)];
  EXPECT_EQ(bad, 0);
  const std::vector<uint16_t>& want_vis = truth_counts(3, 1, 1, 5);
  ASSERT_EQ(want_vis.size(), 288u);
  EXPECT_EQ(std::memcmp(&vis.counts[0][0][0], want_vis.data(), 288 * sizeof(uint16_t)), 0);
}

TEST_F(IrUnpack, CalibrationViewsFillTheRecordsOfTheirPositionScanAndScanSet) {
  ASSERT_NO_FATAL_FAILURE(synth(one_scanset()));
  // A space view at location 118 (position 3), unpacked as scan 2 of scan set 10.
  struct view_case {
    int apid, loc, position;
  };
  for (const view_case& c : {view_case{405, 118, 3}, view_case{405, 0, 0}, view_case{406, 7, 4}, view_case{407, 12, 5}}) {
    SCOPED_TRACE(c.apid);
    vesk_calib_footprint& ir = calib_footprint_data_vesk[c.position][2][10];
    vis_calib_footprint& vis = calib_footprint_data_vis[c.position][2][10];
    ir = {};
    vis = {};
    const l0synth::packet& p = packet_of(c.apid, 0, 0, c.loc);
    ASSERT_NE(dispatch(p, 2, 10), nullptr);
    EXPECT_EQ(ir.scan_set_number, 11);
    EXPECT_EQ(ir.scan_number, 3);
    EXPECT_EQ(ir.footprint_index, c.position);
    EXPECT_EQ(vis.scan_set_number, 11);
    EXPECT_EQ(vis.scan_number, 3);
    EXPECT_EQ(vis.footprint_index, c.position);
    EXPECT_NEAR(ir.cal_footprint_TAI, p.time + 0.011205, 1e-6);
    EXPECT_EQ(vis.cal_footprint_TAI, ir.cal_footprint_TAI);
    const std::vector<uint16_t>& want_ir = truth_counts(2, 1, 1, c.position);
    const std::vector<uint16_t>& want_vis = truth_counts(4, 1, 1, c.position);
    ASSERT_EQ(want_ir.size(), 2378u);
    EXPECT_EQ(std::memcmp(ir.counts, want_ir.data(), 2378 * sizeof(uint16_t)), 0);
    EXPECT_EQ(std::memcmp(&vis.counts[0][0][0], want_vis.data(), 288 * sizeof(uint16_t)), 0);
  }
}

TEST_F(IrUnpack, ASaturatedTwelveBitCountReadsAllOnes) {
  ASSERT_NO_FATAL_FAILURE(synth(one_scanset()));
  std::vector<uint8_t> bytes = packet_of(404, 0, 0, 22).bytes;
  // VIS entries 0 and 1 of the packet: channel 0 and 1 of sample (8, 0); 12-bit fields.
  ASSERT_NO_FATAL_FAILURE(set_bits(bytes, 404, "VC0A8X0", 4095));
  ASSERT_NO_FATAL_FAILURE(set_bits(bytes, 404, "VC1A8X0", 4094));
  ASSERT_NE(dispatch(bytes, 404, 0, 0, 22), nullptr);
  EXPECT_EQ(footprint_data_vis[0].counts[0][8][0], 0xFFFF);
  EXPECT_EQ(footprint_data_vis[0].counts[1][8][0], 4094);
}

TEST_F(IrUnpack, CountsReadFromThePacketEqualTheDecommutatedOnes) {
  ASSERT_NO_FATAL_FAILURE(synth(one_scanset()));
  // Every scene and calibration-view packet of the scan set, one scene packet with an
  // all-ones infrared count and an all-ones 12-bit VIS count added.
  std::vector<std::pair<std::vector<uint8_t>, const l0synth::packet*>> packets;
  for (const l0synth::packet& p : synth_->packets())
    if (p.apid >= 404 && p.apid <= 407) packets.push_back({p.bytes, &p});
  ASSERT_GT(packets.size(), 90u);
  std::vector<uint8_t> saturated = packet_of(404, 0, 1, 40).bytes;
  ASSERT_NO_FATAL_FAILURE(set_bits(saturated, 404, "PV1S_117", 65535));
  ASSERT_NO_FATAL_FAILURE(set_bits(saturated, 404, "VC2A8X0", 4095));
  ASSERT_NO_FATAL_FAILURE(set_bits(saturated, 404, "VC3A8X0", 4094));
  packets.push_back({saturated, &packet_of(404, 0, 1, 40)});

  // The counts of every line buffer the packets fill, after decoding them all.
  auto decode_all = [&] {
    std::vector<uint16_t> out;
    for (const auto& [bytes, p] : packets) {
      dmap_node* rec = dispatch(bytes, p->apid, p->scan, p->ss, p->loc);
      if (!rec) return out;
    }
    for (int f = 0; f < VESK_FOOTPRINTS; ++f) {
      out.insert(out.end(), footprint_data_vesk[f].counts, footprint_data_vesk[f].counts + VESK_CHANNELS);
      const uint16_t* v = &footprint_data_vis[f].counts[0][0][0];
      out.insert(out.end(), v, v + VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES);
    }
    for (int pos = 0; pos < VESK_CAL_FOOTPRINTS; ++pos)
      for (int s = 0; s < SCANS_PER_SCANSET; ++s) {
        out.insert(out.end(), calib_footprint_data_vesk[pos][s][0].counts,
                   calib_footprint_data_vesk[pos][s][0].counts + VESK_CHANNELS);
        const uint16_t* v = &calib_footprint_data_vis[pos][s][0].counts[0][0][0];
        out.insert(out.end(), v, v + VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES);
      }
    return out;
  };
  const std::vector<uint16_t> decommutated = decode_all();
  ASSERT_FALSE(decommutated.empty());

  // The records of all four APIDs take the counts from the packet: the infrared ones as
  // 16-bit words one after the other, the 12-bit VIS ones field by field.
  ir_unpack_prepare(&map);
  for (int apid = 404; apid <= 407; ++apid) {
    const dmap_node* rec = record(apid);
    ASSERT_NE(rec->direct, nullptr) << apid;
    EXPECT_EQ(rec->direct_first, static_cast<uint32_t>(pos(rec, "PV1S_118"))) << apid;
    EXPECT_EQ(rec->direct_count, 2666u) << apid;
    EXPECT_EQ(rec->direct_words, 2378u) << apid;
    EXPECT_EQ(rec->direct_packed12, 288u) << apid;
  }
  for (int f = 0; f < VESK_FOOTPRINTS; ++f) footprint_data_vesk[f] = {}, footprint_data_vis[f] = {};
  for (auto& a : calib_footprint_data_vesk)
    for (auto& b : a) b[0] = {};
  for (auto& a : calib_footprint_data_vis)
    for (auto& b : a) b[0] = {};
  const std::vector<uint16_t> direct = decode_all();
  ASSERT_EQ(direct.size(), decommutated.size());
  size_t differ = 0;
  for (size_t i = 0; i < direct.size(); ++i) differ += direct[i] != decommutated[i];
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(footprint_data_vesk[18].counts[freq_order[1]], 0xFFFF);
  EXPECT_EQ(footprint_data_vis[18].counts[2][8][0], 0xFFFF);
  EXPECT_EQ(footprint_data_vis[18].counts[3][8][0], 4094);

  // A record too short for the counts, or whose counts would cover its checksum, keeps
  // the decommutated counts.
  dmap_node* scene = record(404);
  std::free(scene->direct);
  scene->direct = nullptr;
  const uint32_t saved = scene->num_entries;
  scene->num_entries = static_cast<uint32_t>(pos(scene, "PV1S_118") + 2000);
  ir_unpack_prepare(&map);
  EXPECT_EQ(scene->direct, nullptr);
  scene->num_entries = saved;
  const int32_t checksum_slot = VESK_FOOT_mn[3];
  VESK_FOOT_mn[3] = pos(scene, "PV1S_118") + 10;
  ir_unpack_prepare(&map);
  EXPECT_EQ(scene->direct, nullptr);
  VESK_FOOT_mn[3] = checksum_slot;
}

// The engineering fields of packet 1 and the truth names that feed them.
struct eng_expect {
  const char* mnemonic;
  bool vis;
  size_t offset;
  char kind;   // 'f' float, 'w' uint16, 'b' int8
};
#define EV(f, m) {m, false, offsetof(vesk_xheader, f), 'f'}
#define EW(f, m) {m, false, offsetof(vesk_xheader, f), 'w'}
#define EB(f, m) {m, false, offsetof(vesk_xheader, f), 'b'}
#define SV(f, m) {m, true, offsetof(vis_xheader, f), 'f'}
const eng_expect k_eng1[] = {
    EW(EngDataFormt1, "ENGDATAFORMT1"), EW(OpMode, "OPMODE"),           EW(DpCircCount, "DPCIRCCOUNT"),
    EV(ScMirrorTemp, "SCMIRRORTEMP"),   EV(ScHeadTemp1, "SCHEADTEMP1"), EV(CaBbTemp3, "CABBTEMP3"),
    EV(CaBbTemp4, "CABBTEMP4"),         EV(SpEntFiltTmp, "SPENFILTTEMP"), EV(SpOptBnchTmp2, "SPOPTBCHTMP2"),
    EV(SpOptBnchTmp3, "SPOPTBCHTMP3"),  EW(DpCircBasThr, "DPCIRCBASTHR"), EB(DpPvDcRstrM3, "DPPVDCRSTRM3"),
    EB(DpPvDcRstrM4, "DPPVDCRSTRM4"),   EB(DpPvDcRstrM10, "DPPVDCRSTRM10"), EV(FpDetTempVA, "FPDETTEMPVA"),
    EV(FpDetTempVB, "FPDETTEMPVB"),     EV(SpTemperature, "SPTEMP"),    EV(SpGratngTemp1, "SPGRATNGTMP1"),
    EV(SpGratngTemp2, "SPGRATNGTMP2"),  SV(ViSnsrArrTemp, "VISNSRARRTMP"), SV(ScHeadTemp1, "SCHEADTEMP1"),
    SV(PhoPowerVolt, "PHOPOWERVOLT"),   SV(PhotoCalOn, "PHOTOCALON"),   SV(PhoCalLamp1On, "PHOCALLAMP1ON"),
    SV(PhoCalLamp2On, "PHOCALLAMP2ON"), SV(PhoCalLamp3On, "PHOCALLAMP3ON"),
};
#undef EV
#undef EW
#undef EB
#undef SV

double field_value(const eng_expect& e) {
  const unsigned char* base =
      e.vis ? reinterpret_cast<const unsigned char*>(&xheader_vis) : reinterpret_cast<const unsigned char*>(&xheader_vesk);
  switch (e.kind) {
    case 'f': {
      float v;
      std::memcpy(&v, base + e.offset, sizeof v);
      return v;
    }
    case 'w': {
      uint16_t v;
      std::memcpy(&v, base + e.offset, sizeof v);
      return v;
    }
    default: return static_cast<int8_t>(base[e.offset]);
  }
}

TEST_F(IrUnpack, FixedEngineeringPacketOneGivesAnglesModesChopperSideAAndFields) {
  l0synth::options o;
  o.scansets = 2;
  o.settings.push_back({"DPPVDCRSTRM4", 1});   // a DC restore in module 4
  ASSERT_NO_FATAL_FAILURE(synth(o));
  xheader_vesk = {};
  xheader_vis = {};
  VESK_mode_flags = {};
  // Scan 3 of scan set 2 (line 5 of the granule).
  const l0synth::packet& p = packet_of(414, 1, 2);
  ASSERT_NE(dispatch(p), nullptr);

  // Scan angles: scene footprints and the six calibration positions, as the truth gives them.
  for (const std::string& line : synth_->result_truth().lines) {
    std::istringstream in(line);
    std::string kind;
    int ss = 0, scan = 0, index = 0;
    double time = 0, angle = 0;
    in >> kind >> ss >> scan >> index >> time >> angle;
    if (ss != 2 || scan != 3) continue;
    if (kind == "ir_fp") {
      EXPECT_NEAR(footprint_data_vesk[index].geo.scanang, angle, 1e-4) << index;
      EXPECT_EQ(footprint_data_vis[index].geo.scanang, footprint_data_vesk[index].geo.scanang);
    } else if (kind == "ir_cal") {
      // The views are read at locations 0, 1, 117, 118, 8 and 15 of the angle table (the
      // blackbody and spectral views at other locations than their packets' own).
      static const int at[6] = {0, 1, 117, 118, 8, 15};
      const double want = index < 4 ? angle : l0synth::ir_angle(at[index]);
      EXPECT_NEAR(calib_footprint_data_vesk[index][2][1].cal_scanang, want, 0.01) << index;
      EXPECT_EQ(calib_footprint_data_vis[index][2][1].cal_scanang, calib_footprint_data_vesk[index][2][1].cal_scanang);
    }
  }
  // Mode bytes of operate mode.
  EXPECT_EQ(VESK_mode_flags.op_mode, 2);
  EXPECT_EQ(VESK_mode_flags.op_submode, truth_count(2, 3, 414, "OPMODE_SUBMOD"));
  EXPECT_EQ(VESK_mode_flags.cal_function, truth_count(2, 3, 414, "OPMODE_CALFUN"));
  EXPECT_EQ(VESK_mode_flags.cal_phase, truth_count(2, 3, 414, "OPMODE_CALPHS"));
  // Chopper side A (its power 4.5 V, side B 0.3 V).
  EXPECT_NEAR(xheader_vesk.ChPhaseErr, truth(2, 3, 414, "CHPHASEERRVAH"), 1e-4);
  EXPECT_NEAR(xheader_vesk.CaBbTempV1, truth(2, 3, 414, "CABBTEMPV1A"), 1e-3);
  EXPECT_NEAR(xheader_vesk.CaBbTempV2, truth(2, 3, 414, "CABBTEMPV2A"), 1e-3);
  // The board indicator has no curve: its count + 0.001.
  EXPECT_FLOAT_EQ(xheader_vesk.EdABIndic1, truth_count(2, 3, 414, "EDCBOARD") + 0.001);
  EXPECT_NEAR(xheader_vesk.EdABIndic1, truth(2, 3, 414, "EDCBOARD"), 1e-5);
  for (const eng_expect& e : k_eng1) {
    const double want = truth(2, 3, 414, e.mnemonic);
    EXPECT_NEAR(field_value(e), e.kind == 'f' ? static_cast<float>(want) : std::trunc(want), 1e-3) << e.mnemonic;
  }
  EXPECT_EQ(xheader_vesk.DpCircCount, 5);   // the synthesiser counts the lines
  EXPECT_EQ(xheader_vesk.DpPvDcRstrM4, 1);
  EXPECT_EQ(xheader_vis.OpMode, xheader_vesk.OpMode);
  EXPECT_EQ(logged(pcf(), IRU_CHOPPER_SIDE), 0);
}

TEST_F(IrUnpack, ChopperSideBAndBothSidesOn) {
  l0synth::options o = one_scanset();
  for (const l0synth::preset& p : l0synth::presets())
    if (std::string(p.name) == "ir-side-b")
      for (const auto& [n, v] : p.values) o.settings.push_back({n, v, 0, 0, true});
  o.settings.push_back({"CHPHASEERRVBH", 1.25});
  o.settings.push_back({"CABBTEMPV1B", 301.0});
  o.settings.push_back({"CABBTEMPV2B", 302.0});
  ASSERT_NO_FATAL_FAILURE(synth(o));
  ASSERT_NE(dispatch(packet_of(414, 0, 0)), nullptr);
  EXPECT_NEAR(xheader_vesk.ChPhaseErr, truth(1, 1, 414, "CHPHASEERRVBH"), 1e-4);
  EXPECT_NEAR(xheader_vesk.ChPhaseErr, 1.25, 0.05);
  EXPECT_NEAR(xheader_vesk.CaBbTempV1, truth(1, 1, 414, "CABBTEMPV1B"), 1e-3);
  EXPECT_NEAR(xheader_vesk.CaBbTempV2, truth(1, 1, 414, "CABBTEMPV2B"), 1e-3);
  EXPECT_EQ(logged(pcf(), IRU_CHOPPER_SIDE), 0);

  // Both sides powered: no values, one error per packet at print level 1, none at 0.
  l0synth::options both = one_scanset();
  both.settings.push_back({"CHPOWERV0B", 4.5});
  ASSERT_NO_FATAL_FAILURE(synth(both));
  ASSERT_NE(dispatch(packet_of(414, 0, 1)), nullptr);
  EXPECT_EQ(xheader_vesk.ChPhaseErr, -9999.0f);
  EXPECT_EQ(xheader_vesk.CaBbTempV1, -9999.0f);
  EXPECT_EQ(xheader_vesk.CaBbTempV2, -9999.0f);
  EXPECT_EQ(logged(pcf(), IRU_CHOPPER_SIDE, "put_fixed_hr_eng1_vesk"), 1);
  EXPECT_TRUE(logged_well(pcf(), IRU_CHOPPER_SIDE));
  print_Level1A = 0;
  ASSERT_NE(dispatch(packet_of(414, 0, 2)), nullptr);
  EXPECT_EQ(logged(pcf(), IRU_CHOPPER_SIDE), 1);
}

TEST(IrChopper, SideIsOnInsideTheClosedVoltageRange) {
  struct row {
    double a, b;
    int side;
  };
  const row rows[] = {{4.5, 0.3, 1}, {0.3, 4.5, 2}, {4.5, 4.6, 0}, {0.0, 0.0, 0},    {4.2, 0.3, 1},
                      {4.7, 0.3, 1}, {4.71, 0.3, 0}, {0.3, 4.2, 2}, {0.3, 4.71, 0}, {4.19, 4.7, 2}};
  for (const row& r : rows) EXPECT_EQ(vesk_chopper_side(r.a, r.b), r.side) << r.a << " " << r.b;
}

TEST_F(IrUnpack, FixedEngineeringPacketTwoGivesBoardAndStatusFlags) {
  l0synth::options o = one_scanset();
  o.settings.push_back({"RESETCAUSE", 5});
  o.settings.push_back({"AMA1ENDSTATE", 2});
  o.settings.push_back({"MEMORYFAIL", 1});
  ASSERT_NO_FATAL_FAILURE(synth(o));
  xheader_vesk = {};
  ASSERT_NE(dispatch(packet_of(415, 0, 0)), nullptr);
  EXPECT_EQ(xheader_vesk.ResetCause, 5);
  EXPECT_EQ(xheader_vesk.Ama1EndState, 2);
  EXPECT_EQ(xheader_vesk.MemoryFail, 1);
  EXPECT_EQ(xheader_vesk.RTShrdMemFail, 0);
  EXPECT_EQ(xheader_vesk.EngDataFormt2, truth_count(1, 1, 415, "ENGDATAFORMT2"));
  EXPECT_NEAR(xheader_vesk.EdABIndic2, truth(1, 1, 415, "EDCBOARD"), 1e-5);
}

TEST_F(IrUnpack, FlexibleFormatsFindTheirNamesAndLeaveFillsForAbsentOnes) {
  // Format 5 of APID 416 is complete but laid out differently from the fixed format: it
  // gives the same values.
  l0synth::options o = one_scanset();
  o.flex416 = 5;
  ASSERT_NO_FATAL_FAILURE(synth(o));
  xheader_vesk = {};
  xheader_vis = {};
  ASSERT_NE(dispatch(packet_of(416, 0, 1)), nullptr);
  for (const eng_expect& e : k_eng1) {
    const double want = truth(1, 2, 416, e.mnemonic);
    EXPECT_NEAR(field_value(e), e.kind == 'f' ? static_cast<float>(want) : std::trunc(want), 1e-3) << e.mnemonic;
  }
  EXPECT_NEAR(xheader_vesk.EdABIndic1, truth(1, 2, 416, "EDCBOARD_HR1"), 1e-5);
  EXPECT_EQ(xheader_vesk.ScOpModeCurr, 2);
  EXPECT_EQ(xheader_vesk.ScOpModeCmded, 2);
  EXPECT_EQ(VESK_mode_flags.op_mode, 2);
  EXPECT_NEAR(xheader_vesk.ChPhaseErr, truth(1, 2, 416, "CHPHASEERRVAH"), 1e-4);
  EXPECT_NEAR(footprint_data_vesk[45].geo.scanang, l0synth::ir_angle(22 + 45), 0.01);

  // Formats 11 and 12 lack names on purpose.
  l0synth::options g = one_scanset();
  g.flex416 = 11;
  g.flex417 = 12;
  ASSERT_NO_FATAL_FAILURE(synth(g));
  xheader_vesk = {};
  xheader_vesk.EdABIndic2 = 123.0f;
  ASSERT_NE(dispatch(packet_of(416, 0, 0)), nullptr);
  EXPECT_EQ(xheader_vesk.ScMirrorTemp, -9999.0f);
  EXPECT_EQ(xheader_vesk.OpMode, 65534);
  EXPECT_EQ(xheader_vesk.DpPvDcRstrM5, 0);
  EXPECT_EQ(VESK_mode_flags.op_mode, 32);
  EXPECT_EQ(VESK_mode_flags.op_submode, 32);
  EXPECT_EQ(VESK_mode_flags.cal_function, 32);
  EXPECT_EQ(VESK_mode_flags.cal_phase, 32);
  EXPECT_EQ(xheader_vesk.ScOpModeCurr, 2);
  EXPECT_NEAR(xheader_vesk.ScHeadTemp1, truth(1, 1, 416, "SCHEADTEMP1"), 1e-3);
  ASSERT_NE(dispatch(packet_of(417, 0, 0)), nullptr);
  EXPECT_EQ(xheader_vesk.ResetCause, 32);
  EXPECT_EQ(xheader_vesk.EngDataFormt2, 12);
  EXPECT_EQ(xheader_vesk.EdABIndic2, 123.0f);   // 417 does not write it
  EXPECT_EQ(xheader_vesk.AmaSwStatus, truth_count(1, 1, 417, "AMASWSTATUS"));
}

TEST_F(IrUnpack, UnconvertibleValuesAndMnemonicsWithoutCurve) {
  ASSERT_NO_FATAL_FAILURE(synth(one_scanset()));
  const l0synth::packet& p = packet_of(414, 0, 0);
  buffer_.assign(8198, 0);
  std::memcpy(buffer_.data(), p.bytes.data(), p.bytes.size());
  dmap_node* rec = record(414);
  ASSERT_NE(rec, nullptr);
  decommutate(rec, buffer_.data());

  // A mnemonic without a curve: its value is the raw count + 0.001, its integer the count.
  dmap_entry& mirror = rec->entries[pos(rec, "SCMIRRORTEMP")];
  const uint32_t mirror_count = dmap_raw_count(&mirror);
  const calcurve_record* saved[3] = {mirror.curve[0], mirror.curve[1], mirror.curve[2]};
  mirror.curve[0] = mirror.curve[1] = mirror.curve[2] = nullptr;
  EDC_EU_value = 1;
  put_fixed_hr_eng1_vesk(rec, 0, 0);
  EXPECT_FLOAT_EQ(xheader_vesk.ScMirrorTemp, static_cast<float>(mirror_count + 0.001));
  EXPECT_EQ(xheader_vesk.DpCircCount, dmap_raw_count(&rec->entries[pos(rec, "DPCIRCCOUNT")]));
  for (int c = 0; c < 3; ++c) mirror.curve[c] = saved[c];

  // With both board sides off a side-dependent curve cannot be chosen: -9999 in a float
  // field, the field's fill in an integer field (never the low bits of -9999).
  const calcurve_record* sided = rec->entries[pos(rec, "SCHEADTEMP1")].curve[CURVE_SIDE_A];
  ASSERT_NE(sided, nullptr);
  for (const char* n : {"OPMODE", "DPPVDCRSTRM3"}) rec->entries[pos(rec, n)].curve[CURVE_SIDE_A] = sided;
  EDC_EU_value = 0;
  put_fixed_hr_eng1_vesk(rec, 0, 0);
  EXPECT_EQ(xheader_vesk.ScHeadTemp1, -9999.0f);
  EXPECT_EQ(xheader_vesk.OpMode, 65534);
  EXPECT_EQ(xheader_vesk.DpPvDcRstrM3, 0);
  for (const char* n : {"OPMODE", "DPPVDCRSTRM3"}) rec->entries[pos(rec, n)].curve[CURVE_SIDE_A] = nullptr;
}

TEST_F(IrUnpack, ARecordTooShortForTheCountsGivesFillsAndAnErroneousFootprint) {
  ASSERT_NO_FATAL_FAILURE(synth(one_scanset()));
  dmap_node* rec = record(404);
  ASSERT_NE(rec, nullptr);
  const uint32_t saved = rec->num_entries;
  rec->num_entries = static_cast<uint32_t>(pos(rec, "PV1S_118") + 100);
  footprint_data_vesk[3].geo.state = footprint_data_vis[3].geo.state = STATE_MISSING;
  const l0synth::packet& p = packet_of(404, 0, 0, 25);
  buffer_.assign(8198, 0);
  std::memcpy(buffer_.data(), p.bytes.data(), p.bytes.size());
  decommutate(rec, buffer_.data());
  map2mem(rec, buffer_.data(), 3, 0, 0);
  map2mem(rec, buffer_.data(), 3, 0, 0);
  rec->num_entries = saved;
  EXPECT_EQ(footprint_data_vesk[3].counts[0], 65534);
  EXPECT_EQ(footprint_data_vesk[3].counts[2377], 65534);
  EXPECT_EQ(footprint_data_vis[3].counts[3][8][7], 65534);
  EXPECT_EQ(footprint_data_vesk[3].geo.state, STATE_ERRONEOUS);
  EXPECT_EQ(footprint_data_vis[3].geo.state, STATE_ERRONEOUS);
  EXPECT_EQ(logged(pcf(), IRU_RECORD_SHORT), 1);
  EXPECT_TRUE(logged_well(pcf(), IRU_RECORD_SHORT));
}

}  // namespace
