// Level-0 packet synthesiser: the packet files of one granule of one instrument group, with
// the truth they encode. Used by the l0synth program and by tests.
//
// Every field of every packet is placed through the synthetic telemetry tables of
// dmap_synth.h (the same definition the data map is written from); the time code is that of
// time_code.h. Packets carry the timings, sequence counts, checksums and mode words of good
// data unless an option injects a fault.
//
// Timing (s = start of the scan; scan n of scan set k starts at start + 8k + n 8/3):
//   AMSU-A (one scan per scan set)  261, 262 and 290 (special calibration: 259, 260, 289)
//                                   at s + 1.0; 262 and 260 share the sequence count of
//                                   261 and 259.
//   HSB                             342 at s + 0.6294, one per scan; optionally as a first
//                                   and a last segment.
//   infrared and VIS                a packet at footprint location L at s - 0.1476 + L 8/357:
//                                   space views 405 at L = 0, 1, 117, 118; the blackbody view
//                                   406 at L = 7; the spectral view 407 at L = 12; scene
//                                   footprints 404 at L = 22..111; the engineering packets
//                                   414 and 415 (or the flexible 416 and 417) at L = 118.
// Sequence counts run per APID from the start count, one per packet (two per segmented HSB
// packet), wrapping from 16383 to 0; a special-calibration APID continues the count of its
// science APID (259 that of 261, 260 of 262, 289 of 290).
//
// Instrument model (documented in the truth file's header too):
//   scene brightness temperature  Tb = 230 + 6 (c mod 5) + 20 (1 - x^2) + 5 sin(2 pi t / 360)
//       (x cross-track position -1..1 of the footprint, t seconds since the granule start at
//       the scan start, c the channel number: AMSU-A 1..15, HSB 17..20, infrared 0)
//   microwave count = offset + gain Tb (Tb in K); AMSU-A channel c: offset 2000 + 150 c,
//       gain 50 + 3 c; HSB count slot k (1..4): offset 3000 + 200 k, gain 60 + 5 k. Cold
//       space is 2.73 K; the warm load is at the temperature of its thermometers (AMSU-A1
//       loads 18.0 C, AMSU-A2 loads 17.5 C, HSB target 16.0 C, each plus the drift below).
//   infrared count = offset + gain B(nu, Tb) with B the Planck radiance (mW/(m2 sr cm-1)) at
//       nu = 650 + 2015 ch / 2377 cm-1 (ch 0-based); offset 6000 + 40 (ch mod 97), gain
//       30000 / B(nu, 330 K). Space views see 2.73 K, the blackbody view the blackbody
//       thermometers (308.0 K plus drift), the spectral view 260 K.
//   VIS count = dark + gain albedo (12 bits): channel c 0..3 dark 150 + 10 c, gain
//       3000 - 200 c; albedo 0.1 + 0.3 (1 - x^2) + 0.01 (sample - 3.5) + 0.004 (detector - 4)
//       + 0.02 c; views: space and blackbody albedo 0, spectral view 0.5.
//   engineering temperatures drift by 0.01 (line mod 10) (line = scan set for AMSU-A, else
//       3 scan set + scan); counts are rounded to the nearest integer.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dmap_synth.h"
#include "radiation.h"
#include "time_code.h"

namespace l0synth {

inline constexpr int IR_CHANNELS = 2378;
inline constexpr int VIS_VALUES = 288;          // 4 channels x 9 detectors x 8 samples
inline constexpr double IR_SLOT = 8.0 / 357.0;  // seconds between footprint locations
inline constexpr double IR_OFFSET = -0.1476;    // packet time of location 0 after the scan start
inline constexpr double AMSU_OFFSET = 1.0;
inline constexpr double HSB_OFFSET = 0.6294;
inline constexpr double SPACE_K = 2.73;

// ---------------------------------------------------------------------------------------
// An instrument model that makes the counts, and the engineering values they depend on, in
// place of the built-in model below (tools/model/ has the radiometric one). Scan sets and
// scans are 0-based; `start` is the granule's start (TAI93); `time` is the time level 1A
// gives the footprint or view. Counts are the ones the packets carry.
struct count_model {
  virtual ~count_model() = default;
  // Infrared counts in channel order (2378) of scene footprint `footprint` (0..89; view -1)
  // or of calibration view `view` (0..5: space 1-4, blackbody, spectral source).
  virtual void ir_counts(double start, int ss, int scan, int footprint, int view, double time, uint16_t* out) = 0;
  // VIS counts [channel][detector][sample] (288) of the same footprint or view.
  virtual void vis_counts(double start, int ss, int scan, int footprint, int view, double time, uint16_t* out) = 0;
  // AMSU-A count of channel 1..15 of scene footprint 0..29 (view -1) or of view 0..3 (0, 1
  // cold space; 2, 3 warm load) of scan set ss.
  virtual uint16_t amsu_count(double start, int ss, int channel, int footprint, int view) = 0;
  // HSB count of count slot 1..4 of scene footprint 0..89 (view -1) or view 0..7 (0-3 space,
  // 4-7 warm target).
  virtual uint16_t hsb_count(double start, int ss, int scan, int slot, int footprint, int view) = 0;
  // The engineering value (in its units; for a word without a curve, its count) of a
  // mnemonic (infrared ones without their seven-character prefix) on a line; false keeps the
  // built-in value.
  virtual bool engineering(double start, int ss, int scan, const std::string& mnemonic, double* value) = 0;
};

// ---------------------------------------------------------------------------------------
// Options.

// A fault on selected packets: KIND@APID[:SS[:SCAN[:LOC]]][=ARG]; SS and SCAN 1-based,
// 0 (or absent) for all, LOC -1 for all.
struct fault {
  std::string kind;   // drop dup dead badsum shift seq gap nofirst nolast add
  int apid = 0;
  int ss = 0, scan = 0, loc = -1;
  double arg = 0.0;
  bool has_arg = false;
};
// A field value: NAME=VALUE[@SS[:SCAN]]; engineering values in their units, other fields as
// counts.
struct setting {
  std::string name;
  double value = 0.0;
  int ss = 0, scan = 0;
  bool optional = false;   // from a preset: no error when no packet carries the field
};
struct split {
  int apid = 0;
  int from_ss = 1;   // packets of this scan set (1-based) and later go to APID + 9000
};

struct options {
  int group = 0;              // 0 AMSU-A, 1 infrared and VIS, 2 HSB
  int scansets = 3;
  double start = 305000003.0; // TAI93, whole seconds on the 8-second phase
  int seq_start = 0;
  bool hsb_segmented = false;
  int flex416 = -1, flex417 = -1;   // engineering data formats; -1: fixed 414/415
  std::set<int> special;            // AMSU-A scan sets (1-based) in special calibration
  std::vector<fault> faults;
  std::vector<setting> settings;
  std::vector<split> splits;
  count_model* model = nullptr;     // counts and engineering values of this model (not owned)
};

// Named field settings (--mode): each expands to settings.
struct preset {
  const char* name;
  std::vector<std::pair<const char*, double>> values;
  const char* what;
};
inline const std::vector<preset>& presets() {
  static const std::vector<preset> p = {
      {"a1-scanner1-off", {{"AS1_PS_SCN1PW10B11", 0}}, "AMSU-A1 scanner 1 (antenna A1-1) off"},
      {"a1-scanner2-off", {{"AS1_PS_SCN2PW10B12", 0}}, "AMSU-A1 scanner 2 (antenna A1-2) off"},
      {"a2-scanner-off", {{"AS2_PS_SCNPW10B11", 0}}, "AMSU-A2 scanner off"},
      {"a1-two-modes", {{"AS1_SS_NADIRW10B04", 1}}, "AMSU-A1 full scan and nadir mode words both set"},
      {"hsb-relay4-off", {{"HSB_SS_DBTLMR4CH1709", 0}}, "HSB relay 4 (channel 17) off"},
      {"hsb-relay5-off", {{"HSB_SS_DBTLMR5CH10", 0}}, "HSB relay 5 (channels 18-20) off"},
      {"hsb-park-target", {{"HSB_SS_DBTLMSCNNRM02", 0}, {"HSB_SS_DBTLMPKTGTV03", 1}}, "HSB parked on the target"},
      {"hsb-park-nadir", {{"HSB_SS_DBTLMSCNNRM02", 0}, {"HSB_SS_DBTLMPKNADV04", 1}}, "HSB parked at nadir"},
      {"hsb-park-space", {{"HSB_SS_DBTLMSCNNRM02", 0}, {"HSB_SS_DBTLMPKSPCV05", 1}}, "HSB parked on space"},
      {"hsb-two-modes", {{"HSB_SS_DBTLMPKSPCV05", 1}}, "HSB scan-normal and park-space words both set"},
      {"ir-standby", {{"OPMODE", 0}, {"OPMODE_MODE", 0}}, "infrared standby mode"},
      {"ir-checkout", {{"OPMODE", 3}, {"OPMODE_MODE", 3}}, "infrared checkout mode (set OPMODE_CALFUN, OPMODE_CALPHS)"},
      {"ir-side-b", {{"EDCBOARD", 2}, {"EDCBOARD_HR1", 2}, {"EDCBOARD_HR2", 2}, {"CHPOWERV0A", 0.3}, {"CHPOWERV0B", 4.5}},
       "infrared electronics and chopper on side B"},
      {"ir-chopper-both", {{"CHPOWERV0B", 4.5}}, "both chopper sides powered"},
  };
  return p;
}

// ---------------------------------------------------------------------------------------
// Results.

struct packet {
  int apid = 0;
  int lid = 0;
  int ss = 0, scan = 0, loc = 0;   // 0-based scan set and scan; footprint location (IR)
  int seq = 0;
  double time = 0.0;               // TAI93 as the time code decodes
  std::vector<uint8_t> bytes;
  std::string note;                // faults applied, or "-"
};

// One line of the truth file, kept as text.
struct truth {
  std::vector<std::string> lines;
  // Infrared and VIS counts: kind (1 infrared scene, 2 infrared view, 3 VIS scene, 4 VIS
  // view), scan set and scan (1-based), index (footprint 0..89 or view 0..5), counts
  // (infrared in channel order, VIS [channel][detector][sample]).
  struct counts_record {
    int32_t kind, ss, scan, index;
    std::vector<uint16_t> counts;
  };
  std::vector<counts_record> counts;
};

// ---------------------------------------------------------------------------------------
// Model.

inline double planck(double nu, double t) {
  if (t <= 0.0) return 0.0;
  return planck_radiance<exp_minus_one::expm1>(RAD_CONST_2002, nu, t);
}
inline double ir_wavenumber(int ch) { return 650.0 + 2015.0 * ch / 2377.0; }
inline double ir_offset(int ch) { return 6000.0 + 40.0 * (ch % 97); }
inline double ir_gain(int ch) { return 30000.0 / planck(ir_wavenumber(ch), 330.0); }
inline double amsu_offset(int c) { return 2000.0 + 150.0 * c; }
inline double amsu_gain(int c) { return 50.0 + 3.0 * c; }
inline double hsb_offset(int slot) { return 3000.0 + 200.0 * slot; }
inline double hsb_gain(int slot) { return 60.0 + 5.0 * slot; }
inline double vis_dark(int c) { return 150.0 + 10.0 * c; }
inline double vis_gain(int c) { return 3000.0 - 200.0 * c; }
inline double scene_bt(int c, double x, double t) {
  return 230.0 + 6.0 * (c % 5) + 20.0 * (1.0 - x * x) + 5.0 * std::sin(2.0 * M_PI * t / 360.0);
}
inline double vis_albedo(int c, double x, int detector, int sample) {
  return 0.1 + 0.3 * (1.0 - x * x) + 0.01 * (sample - 3.5) + 0.004 * (detector - 4) + 0.02 * c;
}
inline double drift(int line) { return 0.01 * (line % 10); }
inline uint16_t count_of(double v, double top = 65535.0) {
  return static_cast<uint16_t>(std::clamp(std::llround(v), 0LL, static_cast<long long>(top)));
}
// Scan angles, degrees.
inline double ir_angle(int location) { return -48.95 + 1.1 * (location - 22); }
inline double amsu_angle(int f) { return -48.333 + 3.333 * f; }
inline double hsb_angle(int f) { return -48.95 + 1.1 * f; }

// Channel of each infrared count position (the detector-module order of the packets: modules
// numbered by ascending absolute array number; a negative array number is read backwards).
inline const std::vector<int>& ir_channel_of_position() {
  static const std::vector<int> order = [] {
    const int size[15] = {118, 130, 116, 150, 192, 210, 200, 159, 167, 167, 161, 167, 167, 144, 130};
    const int array[15] = {15, 13, -14, -12, 10, -11, -9, 8, 7, 6, 5, -4, -3, -2, -1};
    std::vector<int> first(15), o(IR_CHANNELS);
    for (int m = 0, pos = 0; m < 15; pos += size[m], ++m) first[m] = pos;
    int ch = 0;
    for (int a = 1; a <= 15; ++a)
      for (int m = 0; m < 15; ++m) {
        if (std::abs(array[m]) != a) continue;
        for (int k = 0; k < size[m]; ++k) o[array[m] > 0 ? first[m] + k : first[m] + size[m] - 1 - k] = ch + k;
        ch += size[m];
      }
    return o;
  }();
  return order;
}

// ---------------------------------------------------------------------------------------
// Bits.

// Writes the low `bits` bits of v at bit `start` of the packet (bits numbered from the most
// significant bit of byte 0).
inline void put_bits(std::vector<uint8_t>& p, int start, int bits, uint64_t v) {
  if (start % 8 == 0 && bits % 8 == 0) {
    for (int k = bits / 8 - 1, b = start / 8; k >= 0; --k, ++b) p[static_cast<size_t>(b)] = static_cast<uint8_t>(v >> (8 * k));
    return;
  }
  for (int i = 0; i < bits; ++i) {
    const int b = start + i;
    const int bit = static_cast<int>((v >> (bits - 1 - i)) & 1u);
    uint8_t& byte = p[static_cast<size_t>(b / 8)];
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (b % 8));
    byte = static_cast<uint8_t>(bit ? (byte | mask) : (byte & ~mask));
  }
}
inline void put_header(std::vector<uint8_t>& p, int apid, int flags, int seq, int length) {
  p[0] = static_cast<uint8_t>(0x08 | ((apid >> 8) & 0x07));
  p[1] = static_cast<uint8_t>(apid);
  p[2] = static_cast<uint8_t>((flags << 6) | ((seq >> 8) & 0x3F));
  p[3] = static_cast<uint8_t>(seq);
  p[4] = static_cast<uint8_t>((length - 7) >> 8);
  p[5] = static_cast<uint8_t>(length - 7);
}
inline void put_checksum(std::vector<uint8_t>& p, int adjust = 0) {
  const int n = static_cast<int>(p.size());
  uint32_t sum = static_cast<uint32_t>(adjust);
  for (int i = 0; i < n - 2; ++i) sum += p[static_cast<size_t>(i)];
  p[static_cast<size_t>(n - 2)] = static_cast<uint8_t>(sum >> 8);
  p[static_cast<size_t>(n - 1)] = static_cast<uint8_t>(sum);
}
inline void dead_fill(std::vector<uint8_t>& p) {
  const size_t n = p.size();
  for (size_t i = 15; i < n; ++i) p[i] = (n - i) % 2 == 0 ? 0xDE : 0xAD;
}

// ---------------------------------------------------------------------------------------
// The synthesiser.

class synthesiser {
 public:
  explicit synthesiser(const options& o) : o_(o) {
    tablesynth_options t;
    t.flex_gaps = true;   // the formats with gaps can be synthesised too
    tablesynth_build(&tables_, t);
    // Every scan angle shares the 16-bit angle curve; one field of it stands for all.
    const synth_record* r = tablesynth_record(tables_, 261, 0);
    angle_field_ = r->fields[static_cast<size_t>(tablesynth_field_index(*r, "AS1_VA_RFLPOS1SC01_1"))];
  }

  const synth_tables& tables() const { return tables_; }

  // Builds every packet and the truth. Returns false with a reason on bad options.
  bool run(std::string* error) {
    err_.clear();
    packets_.clear();
    truth_ = truth{};
    seq_.clear();
    packet1_seq_.clear();
    fault_used_.clear();
    used_settings_.assign(o_.settings.size(), false);
    if (!check_options()) return fail(error);
    header_lines();
    for (int ss = 0; ss < o_.scansets; ++ss) {
      const int scans = o_.group == 0 ? 1 : 3;
      for (int scan = 0; scan < scans; ++scan) {
        scan_packets(ss, scan);
        if (!err_.empty()) return fail(error);
      }
    }
    for (size_t i = 0; i < o_.settings.size(); ++i)
      if (!used_settings_[i] && !o_.settings[i].optional) {
        err_ = "setting " + o_.settings[i].name + " matches no field of the group's packets";
        return fail(error);
      }
    for (const fault& f : o_.faults)
      if (!fault_used_.count(&f)) {
        err_ = "fault " + f.kind + "@" + std::to_string(f.apid) + " matches no packet";
        return fail(error);
      }
    // Each file in time order (stable: segments and duplicates keep their order).
    std::stable_sort(packets_.begin(), packets_.end(), [](const packet& a, const packet& b) {
      if (a.lid != b.lid) return a.lid < b.lid;
      return a.time < b.time;
    });
    for (const packet& p : packets_) {
      char b[200];
      std::snprintf(b, sizeof b, "packet %d %d %d %d %d %d %d %zu %.9f %s", p.lid, p.apid, p.ss + 1, p.scan + 1, p.loc,
                    p.seq, p.bytes[2] >> 6, p.bytes.size(), p.time, p.note.c_str());
      truth_.lines.push_back(b);
    }
    return true;
  }

  const std::vector<packet>& packets() const { return packets_; }
  const truth& result_truth() const { return truth_; }
  // The logical identifiers written, in order.
  std::vector<int> lids() const {
    std::set<int> s;
    for (const packet& p : packets_) s.insert(p.lid);
    return {s.begin(), s.end()};
  }

  // Writes the packet files (l0_<LID>.pkt), the process-control lines (l0files.pcf), the
  // truth (truth.txt, and for the infrared group truth_counts.bin). Returns false with a
  // reason when a file cannot be written.
  bool write(const std::string& dir, std::string* error) const {
    for (int lid : lids()) {
      const std::string path = dir + "/" + file_name(lid);
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return fail_write(path, error);
      for (const packet& p : packets_)
        if (p.lid == lid) std::fwrite(p.bytes.data(), 1, p.bytes.size(), f);
      if (std::fclose(f) != 0) return fail_write(path, error);
    }
    {
      const std::string path = dir + "/l0files.pcf";
      FILE* f = std::fopen(path.c_str(), "w");
      if (!f) return fail_write(path, error);
      std::fprintf(f, "# level-0 files of the granule: lines for the PRODUCT INPUT FILES section\n");
      for (int lid : lids()) std::fprintf(f, "%d|%s|%s||||1\n", lid, file_name(lid).c_str(), dir.c_str());
      if (std::fclose(f) != 0) return fail_write(path, error);
    }
    {
      const std::string path = dir + "/truth.txt";
      FILE* f = std::fopen(path.c_str(), "w");
      if (!f) return fail_write(path, error);
      for (const std::string& l : truth_.lines) std::fprintf(f, "%s\n", l.c_str());
      if (std::fclose(f) != 0) return fail_write(path, error);
    }
    if (o_.group == 1) {
      const std::string path = dir + "/truth_counts.bin";
      FILE* f = std::fopen(path.c_str(), "wb");
      if (!f) return fail_write(path, error);
      const char magic[8] = {'L', '0', 'S', 'Y', 'N', 'T', 'H', 'C'};
      std::fwrite(magic, 1, 8, f);
      for (const auto& r : truth_.counts) {
        const int32_t head[4] = {r.kind, r.ss, r.scan, r.index};
        std::fwrite(head, sizeof head, 1, f);
        std::fwrite(r.counts.data(), sizeof(uint16_t), r.counts.size(), f);
      }
      if (std::fclose(f) != 0) return fail_write(path, error);
    }
    return true;
  }

  static std::string file_name(int lid) { return "l0_" + std::to_string(lid) + ".pkt"; }

  // The time level 1A gives the infrared or VIS footprint or view at footprint location
  // `loc` of the scan that starts at `scan_start`.
  static double location_time_of(double scan_start, int loc) {
    return packet_time(scan_start + IR_OFFSET + loc * IR_SLOT) + 0.011205;
  }

 private:
  // -------------------------------------------------------------------------------------
  bool fail(std::string* error) const {
    if (error) *error = err_;
    return false;
  }
  static bool fail_write(const std::string& path, std::string* error) {
    if (error) *error = "cannot write " + path;
    return false;
  }

  static bool in_group(int apid, int group) {
    switch (group) {
      case 0: return apid == 257 || (apid >= 259 && apid <= 262) || (apid >= 288 && apid <= 290);
      case 1: return (apid >= 404 && apid <= 407) || (apid >= 414 && apid <= 417);
      case 2: return apid == 342;
      default: return false;
    }
  }

  bool check_options() {
    if (o_.group < 0 || o_.group > 2) return err("the instrument group must be 0, 1 or 2");
    if (o_.scansets < 1 || o_.scansets > 135) return err("the number of scan sets must be 1 to 135");
    if (o_.seq_start < 0 || o_.seq_start > 16383) return err("the start sequence count must be 0 to 16383");
    if (!std::isfinite(o_.start) || o_.start < 0.0) return err("the start time must be a TAI93 time");
    for (int edf : {o_.flex416, o_.flex417})
      if (edf >= 0 && o_.group != 1) return err("flexible formats belong to the infrared group");
    if (o_.flex416 >= 0 && !tablesynth_record(tables_, 416, o_.flex416))
      return err("no flexible format " + std::to_string(o_.flex416) + " of APID 416 in the tables");
    if (o_.flex417 >= 0 && !tablesynth_record(tables_, 417, o_.flex417))
      return err("no flexible format " + std::to_string(o_.flex417) + " of APID 417 in the tables");
    if (!o_.special.empty() && o_.group != 0) return err("special calibration belongs to AMSU-A");
    if (o_.hsb_segmented && o_.group != 2) return err("segmented packets belong to HSB");
    static const std::set<std::string> kinds = {"drop", "dup", "dead", "badsum", "shift", "seq", "gap", "nofirst", "nolast", "add"};
    for (const fault& f : o_.faults) {
      if (!kinds.count(f.kind)) return err("unknown fault " + f.kind);
      if (!in_group(f.apid, o_.group)) return err("APID " + std::to_string(f.apid) + " is not in the instrument group");
      if ((f.kind == "shift" || f.kind == "seq") && !f.has_arg) return err("fault " + f.kind + " needs =VALUE");
      if (f.kind == "badsum" && f.apid < 404) return err("microwave packets carry no checksum");
      if ((f.kind == "gap" || f.kind == "nofirst" || f.kind == "nolast") && !o_.hsb_segmented)
        return err("fault " + f.kind + " needs segmented HSB packets");
      if (f.kind == "seq" && (f.arg < 0 || f.arg > 16383)) return err("a sequence count is 0 to 16383");
    }
    for (const split& s : o_.splits)
      if (!in_group(s.apid, o_.group)) return err("split of APID " + std::to_string(s.apid) + " outside the group");
    return true;
  }
  bool err(const std::string& s) {
    if (err_.empty()) err_ = s;
    return false;
  }

  static bool matches(int want, int have) { return want == 0 || want == have; }
  bool fault_matches(const fault& f, const packet& p) const {
    return f.apid == p.apid && matches(f.ss, p.ss + 1) && matches(f.scan, p.scan + 1) && (f.loc < 0 || f.loc == p.loc);
  }

  double scan_start(int ss, int scan) const { return o_.start + 8.0 * ss + scan * (8.0 / 3.0); }
  int line_of(int ss, int scan) const { return o_.group == 0 ? ss : 3 * ss + scan; }
  int ss_of(int line) const { return o_.group == 0 ? line : line / 3; }
  int scan_of(int line) const { return o_.group == 0 ? 0 : line % 3; }

  // -------------------------------------------------------------------------------------
  // Field values.

  static std::string bare(const std::string& name) {
    // The mnemonic after the seven-character prefix of the infrared names.
    if (name.size() > 7 && name[6] == '_' && name.compare(0, 2, "IR") == 0) return name.substr(7);
    return name;
  }
  static bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
  static bool starts(const std::string& s, const char* part) { return s.rfind(part, 0) == 0; }

  // Units of a field's curve ("" without one).
  const std::string& units_of(const synth_field& f) const {
    auto it = units_.find(f.name);
    if (it != units_.end()) return it->second;
    std::string base = f.name, u;
    if (!base.empty() && base.back() == 'Z') base.pop_back();
    for (const synth_segment& s : tables_.curves)
      if (s.name == base || s.name == base + "Z" || s.name == base + "X") {
        u = s.units;
        break;
      }
    return units_.emplace(f.name, u).first->second;
  }

  // Nominal engineering value of a field in its units.
  double nominal(const synth_field& f, int line) const {
    const std::string n = bare(f.name);
    double v = 0.0;
    if (o_.model && o_.model->engineering(o_.start, ss_of(line), scan_of(line), n, &v)) return v;
    const std::string u = units_of(f);
    const double d = drift(line);
    if (u == "K") {
      if (starts(n, "CABBTEMP")) return 308.0 + d;
      if (starts(n, "SCMIRRORTEMP")) return 265.0 + d;
      if (starts(n, "SCHEADTEMP")) return 270.0 + d;
      if (starts(n, "SPENFILT") || starts(n, "SPOPTBCH") || n == "SPTEMP" || starts(n, "SPGRATNG") || n == "SPSMATEMP")
        return 156.0 + d;
      if (starts(n, "FPDETTEMP")) return 58.0 + d;
      if (starts(n, "FPDETREF")) return 58.5 + d;
      if (starts(n, "RAD")) return 150.0 + d;
      if (starts(n, "CLTTHRM")) return 250.0 + d;
      return 290.0 + d;
    }
    if (u == "C") {
      if (has(n, "WRMLD")) return (starts(n, "AS2") ? 17.5 : 18.0) + d;
      if (has(n, "CALIBTARG")) return 16.0 + d;
      if (has(n, "DETECTOR")) return 25.0 + d;
      return 20.0 + d;
    }
    if (u == "V") {
      if (n == "CHPOWERV0A") return 4.5;
      if (n == "CHPOWERV0B") return 0.3;
      if (starts(n, "PHOTOCAL") || starts(n, "PHOCALLAMP")) return 0.2;
      if (n == "PHOPOWERVOLT") return 9.0;
      if (starts(n, "CLVBACCEL")) return 2.5;
      if (n == "HSB_VS_PRTBRIDGE") return 4.0;
      if (has(n, "N15V")) return -15.0;
      if (has(n, "15V")) return 15.0;
      if (has(n, "P5V")) return 5.0;
      if (has(n, "10V")) return 10.0;
      if (has(n, "8V")) return 8.0;
      return 2.5;
    }
    if (u == "MA") return starts(n, "CHDRIVECURRVB") ? 0.0 : 300.0;
    if (u == "A") return 0.3;
    if (u == "DEG") return n == "CHPHASEERRVAH" ? 0.5 : 0.0;
    return 0.0;
  }

  // Default count of a status word.
  static uint32_t status_default(const std::string& n, int line) {
    static const std::map<std::string, uint32_t> ones = {
        {"AS1_SS_ADCFLGW10B15", 1}, {"AS1_PS_SCN2PW10B12", 1}, {"AS1_PS_SCN1PW10B11", 1}, {"AS1_SS_FULSCNW10B01", 1},
        {"AS1_VS_PRTVREF", 2048},   {"AS2_SS_UNITSERIAL", 42}, {"AS2_SS_ADCFLGW10B15", 1}, {"AS2_PS_SCNPW10B11", 1},
        {"AS2_SS_FULSCNW10B01", 1}, {"AS2_VS_PRTVREF", 2048},  {"HSB_SS_IDFLGW1B15", 1},  {"HSB_SS_IDFLGW1B00", 3},
        {"HSB_SS_DBTLMR5CH10", 1},  {"HSB_SS_DBTLMR4CH1709", 1}, {"HSB_SS_DBTLMSCNNRM02", 1}, {"HSB_SS_DBTLMR1PWR00", 1},
        {"OPMODE", 2},              {"OPMODE_MODE", 2},        {"SCOPMODECURR", 2},        {"SCOPMODECMDED", 2},
        {"DPCIRCBASTHR", 100},      {"SWVERSION", 258},
    };
    auto it = ones.find(n);
    if (it != ones.end()) return it->second;
    if ((starts(n, "DPPVM") && (has(n, "INTEGTM") || has(n, "INTTIM"))) || n == "DPPCINTEGTIM") return 1000;
    if (n == "DPCIRCCOUNT" || n == "CMDCOUNT") return static_cast<uint32_t>(line);
    return 0;
  }

  // Count of a status word: the model's, else the default.
  uint32_t status_value(const std::string& n, int line) const {
    double v = 0.0;
    if (o_.model && o_.model->engineering(o_.start, ss_of(line), scan_of(line), n, &v)) return static_cast<uint32_t>(v);
    return status_default(n, line);
  }

  // Count of an engineering value; records an error when the value lies outside the curve.
  uint32_t value_count(const synth_field& f, double value, int board) {
    // Values repeat from scan to scan: the inversions are kept.
    const auto key = std::make_tuple(f.name, value, board);
    auto it = count_cache_.find(key);
    if (it != count_cache_.end()) return it->second;
    uint32_t c = 0;
    if (!tablesynth_count(tables_, o_.group == 1 ? 1 : 0, f, value, board, 0, &c)) {
      char b[160];
      std::snprintf(b, sizeof b, "value %g of %s lies outside its calibration curve", value, f.name.c_str());
      err(b);
      return c;
    }
    count_cache_.emplace(key, c);
    return c;
  }
  double decoded(const synth_field& f, uint32_t count, int board) const {
    if (units_of(f).empty()) return count + 0.001;   // no curve: the count + 0.001
    const auto key = std::make_tuple(f.name, count, board);
    auto it = value_cache_.find(key);
    if (it != value_cache_.end()) return it->second;
    int status = 0;
    const double v = tablesynth_value(tables_, o_.group == 1 ? 1 : 0, f, count, board, 0, &status);
    value_cache_.emplace(key, v);
    return v;
  }

  // -------------------------------------------------------------------------------------
  // One packet's field counts.

  struct fill {
    const synth_record* rec = nullptr;
    std::vector<uint32_t> counts;
    std::vector<bool> set;
    int board = 1;
    int index(const char* name) const { return tablesynth_field_index(*rec, name); }
    void put(int i, uint32_t c) {
      if (i < 0 || static_cast<size_t>(i) >= counts.size()) return;
      counts[static_cast<size_t>(i)] = c;
      set[static_cast<size_t>(i)] = true;
    }
  };

  void put_value(fill& f, int i, double value) {
    if (i < 0) return;
    f.put(i, value_count(f.rec->fields[static_cast<size_t>(i)], value, f.board));
  }

  // Settings of this scan that name a field of the record: index and value.
  std::vector<std::pair<int, double>> settings_for(const synth_record& rec, int ss, int scan) {
    std::vector<std::pair<int, double>> out;
    for (size_t k = 0; k < o_.settings.size(); ++k) {
      const setting& s = o_.settings[k];
      int i = tablesynth_field_index(rec, s.name.c_str());
      if (i < 0) i = tablesynth_field_index(rec, (s.name + "Z").c_str());
      if (i < 0) continue;
      used_settings_[k] = true;
      if (matches(s.ss, ss + 1) && matches(s.scan, scan + 1)) out.emplace_back(i, s.value);
    }
    return out;
  }

  // Counts of every field of a packet: roles first, then engineering defaults, then settings.
  fill make_fill(const synth_record& rec, int ss, int scan, int loc, double scan_t) {
    fill f;
    f.rec = &rec;
    f.counts.assign(rec.fields.size(), 0);
    f.set.assign(rec.fields.size(), false);
    const int line = line_of(ss, scan);
    const auto user = settings_for(rec, ss, scan);
    // The board side comes first: it selects the curves of the side-dependent values.
    for (const auto& [i, v] : user)
      if (bare(rec.fields[static_cast<size_t>(i)].name).rfind("EDCBOARD", 0) == 0) f.board = static_cast<int>(v);
    roles(f, ss, scan, loc, scan_t);
    for (size_t i = 0; i < rec.fields.size(); ++i) {
      if (f.set[i]) continue;
      const synth_field& fd = rec.fields[i];
      const std::string n = bare(fd.name);
      switch (fd.kind) {
        case SYNTH_VALUE: put_value(f, static_cast<int>(i), nominal(fd, line)); break;
        case SYNTH_STATUS: f.put(static_cast<int>(i), status_value(n, line)); break;
        case SYNTH_ID:
          if (starts(n, "SCANNUMBER")) f.put(static_cast<int>(i), static_cast<uint32_t>((3 * ss + scan) & 0xFF));
          else if (starts(n, "FOOTPRTLOC")) f.put(static_cast<int>(i), static_cast<uint32_t>(loc));
          else if (starts(n, "EDCBOARD")) f.put(static_cast<int>(i), static_cast<uint32_t>(f.board));
          else if (starts(n, "ENGDATAFORMT")) f.put(static_cast<int>(i), static_cast<uint32_t>(rec.sub_id));
          break;
        default: break;
      }
    }
    for (const auto& [i, v] : user) {
      const synth_field& fd = rec.fields[static_cast<size_t>(i)];
      if (fd.kind == SYNTH_VALUE) {
        put_value(f, i, v);
      } else {
        const uint64_t top = (uint64_t{1} << fd.bits) - 1;
        if (v < 0 || v > static_cast<double>(top) || v != std::floor(v)) {
          err("setting of " + fd.name + " is not a count of " + std::to_string(fd.bits) + " bits");
          continue;
        }
        f.put(i, static_cast<uint32_t>(v));
      }
    }
    return f;
  }

  // Counts and angles that follow the packet layouts of the unpackers.
  void roles(fill& f, int ss, int scan, int loc, double scan_t) {
    const synth_record& r = *f.rec;
    const double t = scan_t - o_.start;
    const int line = line_of(ss, scan);
    switch (r.apid) {
      case 404: case 405: case 406: case 407: {
        const int p0 = f.index("PV1S_118");
        const std::vector<uint16_t>& ir = ir_counts_cached(r.apid, loc, t, line);
        const std::vector<uint16_t> vis = vis_counts(r.apid, loc, t, line);
        const std::vector<int>& chan = ir_channel_of_position();
        for (int j = 0; j < IR_CHANNELS; ++j) f.put(p0 + j, ir[static_cast<size_t>(chan[static_cast<size_t>(j)])]);
        for (int v = 0; v < VIS_VALUES; ++v) {
          const int x = v / 36, a = 8 - (v % 36) / 4, c = v % 4;
          f.put(p0 + IR_CHANNELS + v, vis[static_cast<size_t>((c * 9 + a) * 8 + x)]);
        }
        break;
      }
      case 414: case 416: {
        const int a0 = f.index("FPSCANANG_001");
        if (a0 >= 0)
          for (int a = 0; a <= 118; ++a) put_value(f, a0 + a, ir_angle(a));
        break;
      }
      case 259: case 261: {
        const bool sp = r.apid == 259;
        const int g = f.index(sp ? "AS1_VA_REP01RDNG1RF1" : "AS1_VA_RFLPOS1SC01_1");
        for (int fp = 0; fp < 20; ++fp) a1_group(f, g + 21 * fp, fp, 0, t);
        put_value(f, f.index(sp ? "AS1_VA_REP21RDNG1RF1" : "AS1_VA_RFLPOS1SC21_1"), a1_angle(20, 0));
        break;
      }
      case 260: case 262: {
        const bool sp = r.apid == 260;
        const int s = f.index(sp ? "AS1_VA_REP21RDNG2RF1" : "AS1_VA_RFLPOS1SC21_2");
        a1_group(f, s - 4, 20, 1, t);   // the group of footprint 21 without its first entry
        const int g = f.index(sp ? "AS1_VA_REP22RDNG1RF1" : "AS1_VA_RFLPOS1SC22_1");
        for (int fp = 21; fp < 30; ++fp) a1_group(f, g + 21 * (fp - 21), fp, 0, t);
        if (!sp) {
          for (int i = 0; i < 2; ++i) {
            const int c = f.index("AS1_VA_RFLPOS1CCAL_1"), w = f.index("AS1_VA_RFLPOS1WCAL_1");
            put_value(f, c + 4 * i, amsu_cal_angle(0, i, 0));
            put_value(f, c + 4 * i + 2, amsu_cal_angle(0, i, 1));
            put_value(f, w + 4 * i, amsu_cal_angle(1, i, 0));
            put_value(f, w + 4 * i + 2, amsu_cal_angle(1, i, 1));
          }
          for (int v = 0; v < 4; ++v) {
            const int base = f.index(v < 2 ? "AS1_VA_RADDTCCA1CH03" : "AS1_VA_RADDTWCA1CH03") + 13 * (v % 2);
            for (int c = 3; c <= 15; ++c) f.put(base + c - 3, amsu_cal_count(c, v, line));
          }
        }
        break;
      }
      case 289: case 290: {
        const bool sp = r.apid == 289;
        const int g = f.index(sp ? "AS2_VA_REP01READING1" : "AS2_VA_FP01READING1");
        for (int fp = 0; fp < 30; ++fp) {
          put_value(f, g + 6 * fp, a2_angle(fp, 0));
          put_value(f, g + 6 * fp + 2, a2_angle(fp, 1));
          for (int c = 1; c <= 2; ++c) f.put(g + 6 * fp + 3 + c, amsu_scene_count(c, fp, t));
        }
        if (!sp) {
          for (int i = 0; i < 2; ++i) {
            put_value(f, f.index("AS2_VA_COLDCALRDNG1") + 2 * i, amsu_cal_angle(0, i, 2));
            put_value(f, f.index("AS2_VA_WARMCALRDNG1") + 2 * i, amsu_cal_angle(1, i, 2));
          }
          for (int v = 0; v < 4; ++v) {
            const int base = f.index(v < 2 ? "AS2_VA_CCAL1RADCH1" : "AS2_VA_WCAL1RADCH1") + 2 * (v % 2);
            for (int c = 1; c <= 2; ++c) f.put(base + c - 1, amsu_cal_count(c, v, line));
          }
        }
        break;
      }
      case 342: {
        const int sv = f.index("HSB_XD_SHFT_PS_SV_S1"), ev = f.index("HSB_XD_SHFT_PS_EV_01");
        for (int v = 0; v < 8; ++v) {
          put_value(f, sv + 6 * v, hsb_cal_angle(v));
          for (int k = 1; k <= 4; ++k) f.put(sv + 6 * v + 1 + k, hsb_cal_count(k, v, line));
        }
        for (int fp = 0; fp < 90; ++fp) {
          put_value(f, ev + 6 * fp, hsb_angle(fp));
          for (int k = 1; k <= 4; ++k) f.put(ev + 6 * fp + 1 + k, hsb_scene_count(k, fp, t));
        }
        break;
      }
      default: break;
    }
  }

  // AMSU-A1: the 21 entries of footprint fp from entry `from` of its group (starting at
  // index g of the group's entry 0): angles at 0, 2, 4, 6, counts of channels 3..15 at 8..20.
  void a1_group(fill& f, int g, int fp, int from, double t) {
    for (int e = from; e < 21; ++e) {
      const int i = g + e;
      if (e < 8) {
        if (e % 2 == 0) put_value(f, i, a1_angle(fp, e / 2));
      } else {
        f.put(i, amsu_scene_count(e - 5, fp, t));
      }
    }
  }
  // Antenna readings: k = 0 a11[0], 1 a12[0], 2 a11[1], 3 a12[1].
  static double a1_angle(int fp, int k) {
    static const double d[4] = {0.0, 0.02, 0.01, 0.03};
    return amsu_angle(fp) + d[k];
  }
  static double a2_angle(int fp, int k) { return amsu_angle(fp) - 0.01 * (k + 1); }
  // view 0 cold space, 1 warm load; reading i; antenna 0 A1-1, 1 A1-2, 2 A2.
  static double amsu_cal_angle(int view, int i, int antenna) {
    return (view == 0 ? 83.0 : 178.0) + 0.01 * i + 0.1 * antenna;
  }
  static double hsb_cal_angle(int v) { return v < 4 ? 80.0 + 0.5 * v : 170.0 + 0.5 * (v - 4); }

  static double x_of(int fp, int n) { return (fp - (n - 1) / 2.0) / ((n - 1) / 2.0); }
  uint16_t amsu_scene_count(int c, int fp, double t) const {
    if (o_.model) return o_.model->amsu_count(o_.start, static_cast<int>(std::lround(t / 8.0)), c, fp, -1);
    return count_of(amsu_offset(c) + amsu_gain(c) * scene_bt(c, x_of(fp, 30), t));
  }
  double amsu_warm_k(int c, int line) const { return (c <= 2 ? 17.5 : 18.0) + drift(line) + 273.15; }
  uint16_t amsu_cal_count(int c, int view, int line) const {
    if (o_.model) return o_.model->amsu_count(o_.start, line, c, -1, view);
    const double tb = view < 2 ? SPACE_K : amsu_warm_k(c, line);
    return count_of(amsu_offset(c) + amsu_gain(c) * tb);
  }
  uint16_t hsb_scene_count(int k, int fp, double t) const {
    if (o_.model) {
      const int line = static_cast<int>(std::lround(t * 3.0 / 8.0));
      return o_.model->hsb_count(o_.start, line / 3, line % 3, k, fp, -1);
    }
    return count_of(hsb_offset(k) + hsb_gain(k) * scene_bt(16 + k, x_of(fp, 90), t));
  }
  double hsb_warm_k(int line) const { return 16.0 + drift(line) + 273.15; }
  uint16_t hsb_cal_count(int k, int view, int line) const {
    if (o_.model) return o_.model->hsb_count(o_.start, line / 3, line % 3, k, -1, view);
    return count_of(hsb_offset(k) + hsb_gain(k) * (view < 4 ? SPACE_K : hsb_warm_k(line)));
  }

  // Infrared counts in channel order of a scene footprint or view.
  // Footprint (apid 404) or calibration view of a packet at footprint location `loc`.
  static int view_of(int apid, int loc) {
    if (apid == 405) return loc == 0 ? 0 : loc == 1 ? 1 : loc == 117 ? 2 : 3;
    return apid == 406 ? 4 : 5;
  }
  // The time level 1A gives the footprint or view at location `loc` of the scan at t.
  double location_time(int loc, double t) const { return location_time_of(o_.start + t, loc); }

  std::vector<uint16_t> ir_counts(int apid, int loc, double t, int line) const {
    if (o_.model) {
      std::vector<uint16_t> c(IR_CHANNELS);
      o_.model->ir_counts(o_.start, line / 3, line % 3, apid == 404 ? loc - 22 : -1, apid == 404 ? -1 : view_of(apid, loc),
                          location_time(loc, t), c.data());
      return c;
    }
    double tb = 0.0;
    switch (apid) {
      case 404: tb = scene_bt(0, x_of(loc - 22, 90), t); break;
      case 405: tb = SPACE_K; break;
      case 406: tb = 308.0 + drift(line); break;
      default: tb = 260.0; break;
    }
    std::vector<uint16_t> c(IR_CHANNELS);
    for (int ch = 0; ch < IR_CHANNELS; ++ch)
      c[static_cast<size_t>(ch)] = count_of(ir_offset(ch) + ir_gain(ch) * planck(ir_wavenumber(ch), tb));
    return c;
  }
  // The counts of the current scan, computed once for the truth and the packet.
  const std::vector<uint16_t>& ir_counts_cached(int apid, int loc, double t, int line) {
    auto it = ir_cache_.find({apid, loc});
    if (it == ir_cache_.end()) it = ir_cache_.emplace(std::make_pair(apid, loc), ir_counts(apid, loc, t, line)).first;
    return it->second;
  }
  // VIS counts [channel][detector][sample].
  std::vector<uint16_t> vis_counts(int apid, int loc, double t, int line) const {
    std::vector<uint16_t> c(VIS_VALUES);
    if (o_.model) {
      o_.model->vis_counts(o_.start, line / 3, line % 3, apid == 404 ? loc - 22 : -1, apid == 404 ? -1 : view_of(apid, loc),
                           location_time(loc, t), c.data());
      return c;
    }
    for (int ch = 0; ch < 4; ++ch)
      for (int a = 0; a < 9; ++a)
        for (int x = 0; x < 8; ++x) {
          double albedo = 0.0;
          if (apid == 404) albedo = vis_albedo(ch, x_of(loc - 22, 90), a, x);
          if (apid == 407) albedo = 0.5;
          c[static_cast<size_t>((ch * 9 + a) * 8 + x)] = count_of(vis_dark(ch) + vis_gain(ch) * albedo, 4095.0);
        }
    return c;
  }

  // -------------------------------------------------------------------------------------
  // Packets.

  // The special-calibration packets count on where the science packets of the same kind
  // left off (and the other way round): one counter for 259 and 261, one for 260 and 262,
  // one for 289 and 290.
  static int counter_of(int apid) {
    switch (apid) {
      case 259: return 261;
      case 260: return 262;
      case 289: return 290;
      default: return apid;
    }
  }
  int next_seq(int apid) {
    apid = counter_of(apid);
    auto it = seq_.find(apid);
    if (it == seq_.end()) it = seq_.emplace(apid, o_.seq_start).first;
    const int s = it->second;
    it->second = (s + 1) & 0x3FFF;
    return s;
  }
  int lid_of(int apid, int ss) const {
    for (const split& s : o_.splits)
      if (s.apid == apid && ss + 1 >= s.from_ss) return apid + 9000;
    return apid;
  }
  const synth_record* record_of(int apid) const {
    int sub = 0;
    if (apid == 416) sub = o_.flex416 >= 0 ? o_.flex416 : 3;
    if (apid == 417) sub = o_.flex417 >= 0 ? o_.flex417 : 4;
    return tablesynth_record(tables_, apid, sub);
  }

  struct planned {
    int apid, loc;
    double offset;   // packet time after the scan start
  };

  void scan_packets(int ss, int scan) {
    const double s = scan_start(ss, scan);
    std::vector<planned> plan;
    switch (o_.group) {
      case 0: {
        const bool sp = o_.special.count(ss + 1) > 0;
        for (int apid : sp ? std::vector<int>{259, 260, 289} : std::vector<int>{261, 262, 290})
          plan.push_back({apid, 0, AMSU_OFFSET});
        break;
      }
      case 1: {
        const int eng1 = o_.flex416 >= 0 ? 416 : 414, eng2 = o_.flex417 >= 0 ? 417 : 415;
        for (int l : {0, 1}) plan.push_back({405, l, IR_OFFSET + l * IR_SLOT});
        plan.push_back({406, 7, IR_OFFSET + 7 * IR_SLOT});
        plan.push_back({407, 12, IR_OFFSET + 12 * IR_SLOT});
        for (int l = 22; l <= 111; ++l) plan.push_back({404, l, IR_OFFSET + l * IR_SLOT});
        for (int l : {117, 118}) plan.push_back({405, l, IR_OFFSET + l * IR_SLOT});
        plan.push_back({eng1, 118, IR_OFFSET + 118 * IR_SLOT});
        plan.push_back({eng2, 118, IR_OFFSET + 118 * IR_SLOT});
        break;
      }
      default: plan.push_back({342, 0, HSB_OFFSET}); break;
    }
    // Extra packets asked for.
    for (const fault& f : o_.faults) {
      if (f.kind != "add" || !matches(f.ss, ss + 1) || !matches(f.scan, scan + 1)) continue;
      const int loc = f.loc >= 0 ? f.loc : (o_.group == 1 ? 118 : 0);
      const double off = o_.group == 0 ? AMSU_OFFSET : (o_.group == 2 ? HSB_OFFSET : IR_OFFSET + loc * IR_SLOT);
      plan.push_back({f.apid, loc, off});
      fault_used_.insert(&f);
    }
    truth_scan(ss, scan, s);
    for (const planned& p : plan) emit(ss, scan, p, s);
  }

  void emit(int ss, int scan, const planned& pl, double s) {
    const synth_record* rec = record_of(pl.apid);
    if (!rec) {
      err("no layout of APID " + std::to_string(pl.apid));
      return;
    }
    packet p;
    p.apid = pl.apid;
    p.lid = lid_of(pl.apid, ss);
    p.ss = ss;
    p.scan = scan;
    p.loc = pl.loc;
    p.seq = next_seq(pl.apid);
    // 262 and 260 carry the sequence count of packet 1 of their scan set.
    if ((pl.apid == 261 || pl.apid == 259) && !packet1_seq_.count(ss)) packet1_seq_[ss] = p.seq;
    if ((pl.apid == 262 || pl.apid == 260) && packet1_seq_.count(ss)) p.seq = packet1_seq_[ss];
    const fill f = make_fill(*rec, ss, scan, pl.loc, s);
    if (!err_.empty()) return;
    p.bytes.assign(static_cast<size_t>(rec->length), 0);
    for (size_t i = 0; i < rec->fields.size(); ++i) {
      const synth_field& fd = rec->fields[i];
      if (fd.kind == SYNTH_ALIAS || fd.kind == SYNTH_HEADER || fd.kind == SYNTH_CHECKSUM || fd.kind == SYNTH_SPARE) continue;
      put_bits(p.bytes, 48 + fd.start, fd.bits, f.counts[i]);
    }
    truth_fields(p, *rec, f);

    // Faults of this packet.
    double shift = 0.0;
    bool drop = false, dup = false, dead = false, badsum = false, gap = false, nofirst = false, nolast = false;
    std::string note;
    for (const fault& ft : o_.faults) {
      if (ft.kind == "add" || !fault_matches(ft, p)) continue;
      fault_used_.insert(&ft);
      note += (note.empty() ? "" : ",") + ft.kind;
      if (ft.kind == "drop") drop = true;
      else if (ft.kind == "dup") dup = true;
      else if (ft.kind == "dead") dead = true;
      else if (ft.kind == "badsum") badsum = true;
      else if (ft.kind == "shift") shift += ft.arg;
      else if (ft.kind == "seq") p.seq = static_cast<int>(ft.arg);
      else if (ft.kind == "gap") gap = true;
      else if (ft.kind == "nofirst") nofirst = true;
      else if (ft.kind == "nolast") nolast = true;
    }
    p.note = note.empty() ? "-" : note;
    uint8_t code[TIME_CODE_SIZE];
    if (!time_code_encode(s + pl.offset + shift, code)) {
      err("a packet time lies outside the time code's range");
      return;
    }
    p.time = time_code_decode(code);
    std::memcpy(&p.bytes[7], code, TIME_CODE_SIZE);
    const int length = rec->length;
    const bool segmented = pl.apid == 342 && o_.hsb_segmented;
    if (segmented) {
      emit_segments(p, dead, gap, nofirst, nolast, drop, dup);
      return;
    }
    put_header(p.bytes, pl.apid, 3, p.seq, length);
    if (dead) dead_fill(p.bytes);
    if (pl.apid >= 404 && !dead) put_checksum(p.bytes, badsum ? 1 : 0);
    if (drop) return;
    packets_.push_back(p);
    if (dup) packets_.push_back(p);
  }

  // Splits an HSB packet into a first segment (the header, the time code and the first half
  // of the data) and a last segment (a header with the same time code and the rest).
  void emit_segments(packet p, bool dead, bool gap, bool nofirst, bool nolast, bool drop, bool dup) {
    const int n = static_cast<int>(p.bytes.size());
    const int m = 15 + (n - 15) / 2;
    packet first = p, last = p;
    first.bytes.assign(p.bytes.begin(), p.bytes.begin() + m);
    last.bytes.assign(p.bytes.begin(), p.bytes.begin() + 15);
    last.bytes.insert(last.bytes.end(), p.bytes.begin() + m, p.bytes.end());
    last.seq = gap ? (p.seq + 2) & 0x3FFF : (p.seq + 1) & 0x3FFF;
    seq_[counter_of(p.apid)] = (last.seq + 1) & 0x3FFF;
    put_header(first.bytes, p.apid, 1, first.seq, static_cast<int>(first.bytes.size()));
    put_header(last.bytes, p.apid, 2, last.seq, static_cast<int>(last.bytes.size()));
    if (dead) {
      dead_fill(first.bytes);
      dead_fill(last.bytes);
    }
    if (drop) return;
    for (int copy = 0; copy < (dup ? 2 : 1); ++copy) {
      if (!nofirst) packets_.push_back(first);
      if (!nolast) packets_.push_back(last);
    }
  }

  // -------------------------------------------------------------------------------------
  // Truth.

  void header_lines() {
    auto& L = truth_.lines;
    char b[256];
    L.push_back("# l0synth truth, format 1. Times are TAI93 seconds; scan sets and scans are 1-based.");
    L.push_back("# The lines describe what the packets encode for good data; faults (see the packet lines) change");
    L.push_back("# the packets, not these lines.");
    L.push_back("#   granule GROUP START SCANSETS SEQ_START");
    L.push_back("#   model_amsu CH OFFSET GAIN | model_hsb SLOT OFFSET GAIN     count = offset + gain Tb[K]");
    L.push_back("#   model_ir CH WAVENUMBER OFFSET GAIN                        count = offset + gain B(nu, Tb)");
    L.push_back("#   model_vis CH DARK GAIN                                    count = dark + gain albedo");
    L.push_back("#   targets SPACE_K IR_BLACKBODY_K IR_SPECTRAL_K VIS_SPECTRAL_ALBEDO");
    L.push_back("#   scan SS SCAN START [special]");
    L.push_back("#   amsu_fp SS FP TIME_A1 TIME_A2 A11_0 A11_1 A12_0 A12_1 A2_0 A2_1 C1..C15 TB1..TB15");
    L.push_back("#   amsu_cal SS VIEW TAI_A1 TAI_A2 C1..C15 TB    (views 0, 1 cold space; 2, 3 warm load)");
    L.push_back("#   amsu_calang SS SPACE_A11_0 SPACE_A11_1 SPACE_A12_0 SPACE_A12_1 SPACE_A2_0 SPACE_A2_1 BB_(same six)");
    L.push_back("#   hsb_fp SS SCAN FP TIME ANGLE C0..C4 TB1..TB4   (slot 0 holds no channel: 65534)");
    L.push_back("#   hsb_cal SS SCAN VIEW TAI ANGLE C0..C4 TB       (views 0-3 space, 4-7 warm target)");
    L.push_back("#   ir_fp SS SCAN FP TIME ANGLE TB                 (counts in truth_counts.bin)");
    L.push_back("#   ir_cal SS SCAN POS TIME ANGLE TB               (positions 0-3 space, 4 blackbody, 5 spectral)");
    L.push_back("#   field SS SCAN APID SUBID LOC NAME COUNT VALUE  (every identification, status and engineering");
    L.push_back("#       field of each packet: NAME as in the data map, COUNT its bits, VALUE as the level-1A");
    L.push_back("#       conversion gives it: the engineering value, or for a word without a curve count + 0.001)");
    L.push_back("#   packet LID APID SS SCAN LOC SEQ FLAGS LENGTH TIME FAULTS (every packet written, file order)");
    L.push_back("# Footprint times follow the level-1A rules: AMSU-A t0 = trunc(packet time + 0.5) + 0.08626 (A1)");
    L.push_back("# or + 0.08247 (A2), footprint f at t0 + 0.202516 f (A1) or t0 + 0.2025 f (A2), views at t0 + 6.299,");
    L.push_back("# 6.504, 7.121, 7.326; HSB T = trunc(t + 0.491 - 0.1204 - d + 0.5) - 0.491 + d with d = 8 (SCAN - 1) / 3,");
    L.push_back("# footprint f at T + 0.019 f, views at T + 1.813 ...; infrared footprints and views at packet time");
    L.push_back("# + 0.011205.");
    if (o_.model)
      L.push_back("# The counts come from an external instrument model with truth files of its own: the TB columns are nan.");
    L.push_back("# truth_counts.bin: 'L0SYNTHC', then records of four little-endian int32 (kind 1 infrared scene,");
    L.push_back("# 2 infrared view, 3 VIS scene, 4 VIS view; scan set; scan; footprint or view) and uint16 counts");
    L.push_back("# (2378 infrared counts in channel order, or 288 VIS counts [channel][detector][sample]).");
    std::snprintf(b, sizeof b, "granule %d %.6f %d %d", o_.group, o_.start, o_.scansets, o_.seq_start);
    L.push_back(b);
    if (o_.model) return;
    if (o_.group == 0)
      for (int c = 1; c <= 15; ++c) {
        std::snprintf(b, sizeof b, "model_amsu %d %.1f %.1f", c, amsu_offset(c), amsu_gain(c));
        L.push_back(b);
      }
    if (o_.group == 2)
      for (int k = 1; k <= 4; ++k) {
        std::snprintf(b, sizeof b, "model_hsb %d %.1f %.1f", k, hsb_offset(k), hsb_gain(k));
        L.push_back(b);
      }
    if (o_.group == 1) {
      for (int ch = 0; ch < IR_CHANNELS; ++ch) {
        std::snprintf(b, sizeof b, "model_ir %d %.9g %.1f %.9g", ch, ir_wavenumber(ch), ir_offset(ch), ir_gain(ch));
        L.push_back(b);
      }
      for (int c = 0; c < 4; ++c) {
        std::snprintf(b, sizeof b, "model_vis %d %.1f %.1f", c, vis_dark(c), vis_gain(c));
        L.push_back(b);
      }
    }
    std::snprintf(b, sizeof b, "targets %.2f %.2f %.2f %.2f", SPACE_K, 308.0, 260.0, 0.5);
    L.push_back(b);
  }

  void truth_scan(int ss, int scan, double s) {
    auto& L = truth_.lines;
    char b[640];
    const double t = s - o_.start;
    const int line = line_of(ss, scan);
    ir_cache_.clear();
    std::snprintf(b, sizeof b, "scan %d %d %.6f%s", ss + 1, scan + 1, s, o_.special.count(ss + 1) ? " special" : "");
    L.push_back(b);
    if (o_.group == 0) {
      const double tp = packet_time(s + AMSU_OFFSET);
      const double t1 = std::trunc(tp + 0.5) + 0.08626, t2 = std::trunc(tp + 0.5) + 0.08247;
      for (int fp = 0; fp < 30; ++fp) {
        int n = std::snprintf(b, sizeof b, "amsu_fp %d %d %.6f %.6f", ss + 1, fp, t1 + 0.202516 * fp, t2 + 0.2025 * fp);
        for (int k = 0; k < 4; ++k) n += std::snprintf(b + n, sizeof b - n, " %.6f", angle_decoded(a1_angle(fp, k == 0 ? 0 : k == 1 ? 2 : k == 2 ? 1 : 3)));
        for (int k = 0; k < 2; ++k) n += std::snprintf(b + n, sizeof b - n, " %.6f", angle_decoded(a2_angle(fp, k)));
        for (int c = 1; c <= 15; ++c) n += std::snprintf(b + n, sizeof b - n, " %d", amsu_scene_count(c, fp, t));
        for (int c = 1; c <= 15; ++c) n += std::snprintf(b + n, sizeof b - n, " %.4f", tb(scene_bt(c, x_of(fp, 30), t)));
        L.push_back(b);
      }
      static const double view_t[4] = {6.299, 6.504, 7.121, 7.326};
      for (int v = 0; v < 4; ++v) {
        int n = std::snprintf(b, sizeof b, "amsu_cal %d %d %.6f %.6f", ss + 1, v, t1 + view_t[v], t2 + view_t[v]);
        for (int c = 1; c <= 15; ++c) n += std::snprintf(b + n, sizeof b - n, " %d", amsu_cal_count(c, v, line));
        std::snprintf(b + n, sizeof b - n, " %.4f", tb(v < 2 ? SPACE_K : amsu_warm_k(3, line)));
        L.push_back(b);
      }
      int n = std::snprintf(b, sizeof b, "amsu_calang %d", ss + 1);
      for (int view = 0; view < 2; ++view)
        for (int antenna = 0; antenna < 3; ++antenna)
          for (int i = 0; i < 2; ++i) n += std::snprintf(b + n, sizeof b - n, " %.6f", angle_decoded(amsu_cal_angle(view, i, antenna)));
      L.push_back(b);
    } else if (o_.group == 2) {
      const double tp = packet_time(s + HSB_OFFSET), d = 8.0 * scan / 3.0;
      const double T = std::trunc(tp + 0.491 - 0.1204 - d + 0.5) - 0.491 + d;
      for (int fp = 0; fp < 90; ++fp) {
        int n = std::snprintf(b, sizeof b, "hsb_fp %d %d %d %.6f %.6f 65534", ss + 1, scan + 1, fp, T + 0.019 * fp,
                              angle_decoded(hsb_angle(fp)));
        for (int k = 1; k <= 4; ++k) n += std::snprintf(b + n, sizeof b - n, " %d", hsb_scene_count(k, fp, t));
        for (int k = 1; k <= 4; ++k) n += std::snprintf(b + n, sizeof b - n, " %.4f", tb(scene_bt(16 + k, x_of(fp, 90), t)));
        L.push_back(b);
      }
      static const double view_t[8] = {1.813, 1.832, 1.851, 1.870, 2.175, 2.194, 2.213, 2.232};
      for (int v = 0; v < 8; ++v) {
        int n = std::snprintf(b, sizeof b, "hsb_cal %d %d %d %.6f %.6f 65534", ss + 1, scan + 1, v, T + view_t[v],
                              angle_decoded(hsb_cal_angle(v)));
        for (int k = 1; k <= 4; ++k) n += std::snprintf(b + n, sizeof b - n, " %d", hsb_cal_count(k, v, line));
        std::snprintf(b + n, sizeof b - n, " %.4f", tb(v < 4 ? SPACE_K : hsb_warm_k(line)));
        L.push_back(b);
      }
    } else {
      for (int fp = 0; fp < 90; ++fp) {
        const int loc = 22 + fp;
        const double tp = packet_time(s + (IR_OFFSET + loc * IR_SLOT));
        std::snprintf(b, sizeof b, "ir_fp %d %d %d %.6f %.6f %.4f", ss + 1, scan + 1, fp, tp + 0.011205,
                      angle_decoded(ir_angle(loc)), tb(scene_bt(0, x_of(fp, 90), t)));
        L.push_back(b);
        add_counts(1, ss, scan, fp, ir_counts_cached(404, loc, t, line));
        add_counts(3, ss, scan, fp, vis_counts(404, loc, t, line));
      }
      static const int view_loc[6] = {0, 1, 117, 118, 7, 12};
      for (int v = 0; v < 6; ++v) {
        const int loc = view_loc[v];
        const int apid = v < 4 ? 405 : (v == 4 ? 406 : 407);
        const double tp = packet_time(s + (IR_OFFSET + loc * IR_SLOT));
        const double tb = v < 4 ? SPACE_K : (v == 4 ? 308.0 + drift(line) : 260.0);
        std::snprintf(b, sizeof b, "ir_cal %d %d %d %.6f %.6f %.4f", ss + 1, scan + 1, v, tp + 0.011205,
                      angle_decoded(ir_angle(loc)), this->tb(tb));
        L.push_back(b);
        add_counts(2, ss, scan, v, ir_counts_cached(apid, loc, t, line));
        add_counts(4, ss, scan, v, vis_counts(apid, loc, t, line));
      }
    }
  }

  // A brightness temperature of the built-in model for the truth lines (nan with a model).
  double tb(double v) const { return o_.model ? NAN : v; }

  static double packet_time(double t) {
    uint8_t code[TIME_CODE_SIZE];
    return time_code_encode(t, code) ? time_code_decode(code) : t;
  }
  // An angle as the level-1A conversion gives it back.
  double angle_decoded(double deg) {
    auto it = angle_cache_.find(deg);
    if (it != angle_cache_.end()) return it->second;
    uint32_t c = 0;
    tablesynth_count(tables_, 0, angle_field_, deg, 1, 0, &c);
    int status = 0;
    const double v = tablesynth_value(tables_, 0, angle_field_, c, 1, 0, &status);
    angle_cache_.emplace(deg, v);
    return v;
  }
  void add_counts(int kind, int ss, int scan, int index, std::vector<uint16_t> c) {
    truth_.counts.push_back({kind, ss + 1, scan + 1, index, std::move(c)});
  }

  void truth_fields(const packet& p, const synth_record& rec, const fill& f) {
    char b[256];
    for (size_t i = 0; i < rec.fields.size(); ++i) {
      const synth_field& fd = rec.fields[i];
      if (fd.kind != SYNTH_ID && fd.kind != SYNTH_STATUS && fd.kind != SYNTH_VALUE) continue;
      const double v = decoded(fd, f.counts[i], f.board);
      std::snprintf(b, sizeof b, "field %d %d %d %d %d %s %u %.9g", p.ss + 1, p.scan + 1, p.apid, rec.sub_id, p.loc,
                    fd.name.c_str(), f.counts[i], v);
      truth_.lines.push_back(b);
    }
  }

  options o_;
  synth_tables tables_;
  std::vector<packet> packets_;
  truth truth_;
  std::map<int, int> seq_;
  std::vector<bool> used_settings_;
  std::set<const fault*> fault_used_;
  std::string err_;
  mutable std::map<std::string, std::string> units_;
  synth_field angle_field_;
  std::map<int, int> packet1_seq_;   // scan set -> sequence count of its packet 1
  std::map<std::pair<int, int>, std::vector<uint16_t>> ir_cache_;   // (APID, location) of the scan
  std::map<std::tuple<std::string, double, int>, uint32_t> count_cache_;
  mutable std::map<std::tuple<std::string, uint32_t, int>, double> value_cache_;
  std::map<double, double> angle_cache_;
};

// ---------------------------------------------------------------------------------------
// Option texts.

// KIND@APID[:SS[:SCAN[:LOC]]][=ARG]
inline bool parse_fault(const std::string& text, fault* f) {
  *f = fault{};
  const size_t at = text.find('@');
  if (at == std::string::npos || at == 0) return false;
  f->kind = text.substr(0, at);
  std::string rest = text.substr(at + 1);
  const size_t eq = rest.find('=');
  if (eq != std::string::npos) {
    char* end = nullptr;
    const std::string a = rest.substr(eq + 1);
    f->arg = std::strtod(a.c_str(), &end);
    if (a.empty() || *end) return false;
    f->has_arg = true;
    rest = rest.substr(0, eq);
  }
  std::vector<int> v;
  size_t pos = 0;
  for (;;) {
    const size_t colon = rest.find(':', pos);
    const std::string part = rest.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
    char* end = nullptr;
    const long x = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || *end || x < -1) return false;
    v.push_back(static_cast<int>(x));
    if (colon == std::string::npos) break;
    pos = colon + 1;
  }
  if (v.size() > 4) return false;
  v.resize(4, 0);
  f->apid = v[0];
  f->ss = v[1];
  f->scan = v[2];
  f->loc = rest.find(':') != std::string::npos && std::count(rest.begin(), rest.end(), ':') == 3 ? v[3] : -1;
  return true;
}

// "SS[:SCAN]" of an option's place (numbers as atoi reads them).
inline void parse_place(const std::string& where, int* ss, int* scan) {
  const size_t colon = where.find(':');
  *ss = std::atoi(where.substr(0, colon).c_str());
  if (colon != std::string::npos) *scan = std::atoi(where.substr(colon + 1).c_str());
}

// NAME=VALUE[@SS[:SCAN]]
inline bool parse_setting(const std::string& text, setting* s) {
  *s = setting{};
  const size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  s->name = text.substr(0, eq);
  std::string rest = text.substr(eq + 1);
  const size_t at = rest.find('@');
  std::string where;
  if (at != std::string::npos) {
    where = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  char* end = nullptr;
  s->value = std::strtod(rest.c_str(), &end);
  if (rest.empty() || *end) return false;
  if (!where.empty()) {
    parse_place(where, &s->ss, &s->scan);
    if (s->ss < 0 || s->scan < 0) return false;
  }
  return true;
}

}  // namespace l0synth
