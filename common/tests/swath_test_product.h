// A test product for the swath writer and reader: every field class, every number type,
// custom record types (as attributes, as fields with and without extra dimensions),
// extra dimensions of rank up to two, a field too large for whole-granule buffering, and a
// three-granule calibration array reached through its indexing rule.
//
// Every written value is generated from (seed, line, footprint, element) by tp_gen, so that
// an independent reader can compute what each field must hold from its name alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "qa_stats.h"
#include "swath_io.h"
#include "swath_tables.h"

// A table-driven product is built here from records whose values can be recomputed. The fill
// functions write generated values into global buffers, the field table points at those buffers by
// base address and offset, and the descriptor ties both to the dimensions and strides that the
// writer needs. Line and footprint buffers hold one line and are refilled before each write, while
// the calibration array and the granule header are filled once per granule. A field therefore has
// to agree in four places: its record, the field table, the seed list and the fill function.
inline constexpr int TP_XTRACK = 5;
inline constexpr int TP_CAL = 4;
inline constexpr int TP_LPS = 3;
inline constexpr int TP_SCANSETS = 45;
inline constexpr int TP_LINES = TP_LPS * TP_SCANSETS;
inline constexpr int TP_SPECTRUM = 1000;
inline constexpr int TP_GRANULE = 18;
// Equal to TP_LINES by coincidence of the numbers: this counts scan sets over three granules,
// TP_LINES counts lines in one.
inline constexpr int TP_CAL_SLOTS = 135;    // three granules of 45 scan sets

struct tp_footprint {            // class 2
  // At offsets 0, 8 and 16; a table check case relies on Time being the one that starts at 16.
  double Latitude, Longitude, Time;
  float radiance[4];             // Channel
  uint16_t counts[2][3];         // Detector, Sample
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  int32_t i32;
  uint32_t u32;
  double f64;
  char tag[8];                   // TagLen
  warm_prt_struct prt[2];        // Side (custom, 10-byte records)
  // 4000 bytes in each footprint, so 20000 per line.
  float spectrum[TP_SPECTRUM];   // too large to hold a whole granule in memory
};

struct tp_line {                 // class 1
  double nadir;
  int32_t counter;
  uint8_t flags[6];              // Flag
  char text[8];                  // TagLen
  int16_t i16;
  uint16_t u16;
  float f32;
  int8_t i8;
  uint32_t u32;
  color_struct color;            // custom, no extra dimension
};

struct tp_cal_rec {              // class 3
  uint16_t cal_counts[4];        // Channel
  float cal_temp;
  ref_prt_struct ref;            // custom
  double cal_time;
};

struct tp_granhdr {              // class 0
  int32_t granule_number;
  int8_t a_i8;
  uint8_t a_u8;
  int16_t a_i16;
  uint16_t a_u16;
  int32_t a_i32;
  uint32_t a_u32;
  float a_f32;
  double a_f64;
  char qa_flag[24];
  float chan_freq[4];            // Channel: a data field, not an attribute
  leng_struct stats;             // one attribute per member
  hsb_pkt_counts_struct pkt[2];  // Side: one data field per member
};

// The tables store the addresses of these objects, so records must be filled in place. Pointing
// the writer at another buffer would need another table.
inline tp_footprint tp_fp[TP_XTRACK];
inline tp_line tp_ln;
// The position is the outermost index, so the records of one position lie together, scan by scan,
// and moving to the next position skips all three scans.
inline tp_cal_rec tp_cal[TP_CAL][TP_LPS][TP_CAL_SLOTS];   // [position][scan][scan set]
inline tp_granhdr tp_gh;

// Bytes from one calibration position to the next: 3 scans x 135 slots = 405 records. It plays the
// part that sizeof(tp_footprint) has for full-swath fields.
inline constexpr int32_t TP_CAL_STRIDE = TP_LPS * TP_CAL_SLOTS * static_cast<int32_t>(sizeof(tp_cal_rec));

// The calibration array holds three granules: record (slot s, scan g) is record
// (s - 1) + TP_CAL_SLOTS x (g - 1) of position 1.
inline constexpr swath_index_rule tp_cal_index = {SWATH_INDEX_SLOT_SCAN, TP_CAL_SLOTS, TP_LPS, sizeof(tp_cal_rec),
                                                  TP_CAL_SLOTS * sizeof(tp_cal_rec)};

// ---- tables -------------------------------------------------------------------------------
inline swath_dim_entry tp_dims[] = {
    {"GeoTrack", -1, "lines"},        {"GeoXTrack", TP_XTRACK, "footprints"},
    {"CalXTrack", TP_CAL, "calibration positions"},
    {"Channel", 4, "channels"},       {"Detector", 2, "detectors"},
    {"Sample", 3, "samples"},         {"Side", 2, "sides"},
    {"Flag", 6, "flags"},             {"TagLen", 8, "characters"},
    {"Spectrum", TP_SPECTRUM, "spectral points"},
    {nullptr, 0, nullptr}};

// The check demands this order and 64-bit floats. The offsets refer to the first footprint; the
// stride in the descriptor leads to the others.
inline swath_geo_entry tp_geo[] = {
    {"Latitude", NT_FLOAT64, &tp_fp[0], offsetof(tp_footprint, Latitude), "latitude"},
    {"Longitude", NT_FLOAT64, &tp_fp[0], offsetof(tp_footprint, Longitude), "longitude"},
    {"Time", NT_FLOAT64, &tp_fp[0], offsetof(tp_footprint, Time), "TAI93"},
    {nullptr, 0, nullptr, 0, nullptr}};

// Builds one table entry. Omitted dimensions stay as a null name with size 0, and the second may
// be used only together with the first. The indexing rule stays zeroed, so a field of the
// calibration array needs tp_cal_field on top. text_size is needed for text attributes; text
// fields such as tag get their length from a dimension.
inline swath_field_entry tp_field(const char* name, int32_t cls, int32_t type, void* base, size_t offset,
                                  const char* d1 = nullptr, int32_t s1 = 0, const char* d2 = nullptr,
                                  int32_t s2 = 0, int32_t text_size = 0) {
  swath_field_entry f{};
  f.name = name;
  f.field_class = cls;
  f.extra_dims[0] = {d1, s1, 0};
  f.extra_dims[1] = {d2, s2, 0};
  f.type = type;
  f.base = base;
  f.offset = static_cast<int32_t>(offset);
  f.description = "test field";
  f.text_size = text_size;
  return f;
}

// Each of these macros expands to two arguments, base address and offset, for tp_field. The base
// is the first record of its buffer, whatever line or footprint is being written.
#define TP_FP(m) &tp_fp[0], offsetof(tp_footprint, m)
#define TP_LN(m) &tp_ln, offsetof(tp_line, m)
#define TP_CR(m) &tp_cal[0][0][0], offsetof(tp_cal_rec, m)

// Takes the entry by value and returns it with the rule added, so it can wrap tp_field directly
// inside the table.
inline swath_field_entry tp_cal_field(swath_field_entry f) {
  f.index = tp_cal_index;
  return f;
}
#define TP_GH(m) &tp_gh, offsetof(tp_granhdr, m)

// A nameless entry ends the table. The prefixes ln_ and fp_ are needed because both records have
// members such as i16 and u32, and output names must be unique. num_scanlines is read from
// scan_params rather than from the test records, so the fill functions here do not set it.
inline swath_field_entry tp_fields[] = {
    tp_field("granule_number", FC_GRANULE, NT_INT32, TP_GH(granule_number)),
    tp_field("num_scanlines", FC_GRANULE, NT_INT32, &scan_params, offsetof(scanline_params, lines)),
    tp_field("a_i8", FC_GRANULE, NT_INT8, TP_GH(a_i8)),
    tp_field("a_u8", FC_GRANULE, NT_UINT8, TP_GH(a_u8)),
    tp_field("a_i16", FC_GRANULE, NT_INT16, TP_GH(a_i16)),
    tp_field("a_u16", FC_GRANULE, NT_UINT16, TP_GH(a_u16)),
    tp_field("a_i32", FC_GRANULE, NT_INT32, TP_GH(a_i32)),
    tp_field("a_u32", FC_GRANULE, NT_UINT32, TP_GH(a_u32)),
    tp_field("a_f32", FC_GRANULE, NT_FLOAT32, TP_GH(a_f32)),
    tp_field("a_f64", FC_GRANULE, NT_FLOAT64, TP_GH(a_f64)),
    tp_field("qa_flag", FC_GRANULE, NT_CHAR8, TP_GH(qa_flag), nullptr, 0, nullptr, 0, 24),
    tp_field("chan_freq", FC_GRANULE, NT_FLOAT32, TP_GH(chan_freq), "Channel", 4),
    tp_field("stats", FC_GRANULE, NT_CUSTOM_BASE + VT_LENG, TP_GH(stats)),
    tp_field("pkt", FC_GRANULE, NT_CUSTOM_BASE + VT_HSB_PKT_COUNTS, TP_GH(pkt), "Side", 2),
    tp_field("nadir", FC_ALONG_TRACK, NT_FLOAT64, TP_LN(nadir)),
    tp_field("counter", FC_ALONG_TRACK, NT_INT32, TP_LN(counter)),
    tp_field("flags", FC_ALONG_TRACK, NT_UINT8, TP_LN(flags), "Flag", 6),
    tp_field("text", FC_ALONG_TRACK, NT_CHAR8, TP_LN(text), "TagLen", 8),
    tp_field("ln_i16", FC_ALONG_TRACK, NT_INT16, TP_LN(i16)),
    tp_field("ln_u16", FC_ALONG_TRACK, NT_UINT16, TP_LN(u16)),
    tp_field("ln_f32", FC_ALONG_TRACK, NT_FLOAT32, TP_LN(f32)),
    tp_field("ln_i8", FC_ALONG_TRACK, NT_INT8, TP_LN(i8)),
    tp_field("ln_u32", FC_ALONG_TRACK, NT_UINT32, TP_LN(u32)),
    tp_field("color", FC_ALONG_TRACK, NT_CUSTOM_BASE + VT_COLOR_COUNTS, TP_LN(color)),
    tp_field("radiance", FC_FULL_SWATH, NT_FLOAT32, TP_FP(radiance), "Channel", 4),
    tp_field("counts", FC_FULL_SWATH, NT_UINT16, TP_FP(counts), "Detector", 2, "Sample", 3),
    tp_field("fp_i8", FC_FULL_SWATH, NT_INT8, TP_FP(i8)),
    tp_field("fp_u8", FC_FULL_SWATH, NT_UINT8, TP_FP(u8)),
    tp_field("fp_i16", FC_FULL_SWATH, NT_INT16, TP_FP(i16)),
    tp_field("fp_i32", FC_FULL_SWATH, NT_INT32, TP_FP(i32)),
    tp_field("fp_u32", FC_FULL_SWATH, NT_UINT32, TP_FP(u32)),
    tp_field("fp_f64", FC_FULL_SWATH, NT_FLOAT64, TP_FP(f64)),
    tp_field("tag", FC_FULL_SWATH, NT_CHAR8, TP_FP(tag), "TagLen", 8),
    tp_field("prt", FC_FULL_SWATH, NT_CUSTOM_BASE + VT_WARM_PRT, TP_FP(prt), "Side", 2),
    tp_field("spectrum", FC_FULL_SWATH, NT_FLOAT32, TP_FP(spectrum), "Spectrum", TP_SPECTRUM),
    tp_cal_field(tp_field("cal_counts", FC_CALIBRATION, NT_UINT16, TP_CR(cal_counts), "Channel", 4)),
    tp_cal_field(tp_field("cal_temp", FC_CALIBRATION, NT_FLOAT32, TP_CR(cal_temp))),
    tp_cal_field(tp_field("ref", FC_CALIBRATION, NT_CUSTOM_BASE + VT_REF_PRT, TP_CR(ref))),
    tp_cal_field(tp_field("cal_time", FC_CALIBRATION, NT_FLOAT64, TP_CR(cal_time))),
    swath_field_entry{}};

inline swath_descriptor tp_make_descriptor(const char* name = "Test_Swath_Product") {
  swath_descriptor d{};
  // The descriptor was zeroed first and one byte less than the array is copied, so a longer name
  // is cut but still terminated.
  std::strncpy(d.name, name, sizeof d.name - 1);
  std::strncpy(d.level, "level1A", sizeof d.level - 1);
  d.xtrack = TP_XTRACK;
  d.cal_xtrack = TP_CAL;
  d.lines_per_scanset = TP_LPS;
  d.mcf_lid = 0;
  d.footprint_stride = sizeof(tp_footprint);
  d.cal_stride = TP_CAL_STRIDE;
  d.dims = tp_dims;
  d.geo_class = GEO_FULL_SWATH;
  d.geo = tp_geo;
  // Descriptors made here share the global tables. A test that needs a different table should
  // point its own descriptor at a copy, as an edit in place would reach tp_desc and the others as
  // well.
  d.fields = tp_fields;
  d.granule_header = &tp_gh;
  d.read_file_id = d.read_swath_id = d.write_file_id = d.write_swath_id = -1;
  return d;
}
inline swath_descriptor tp_desc = tp_make_descriptor();

// ---- values -------------------------------------------------------------------------------
inline int64_t tp_v(int seed, int line, int k, int j) {
  return seed * 1000LL + line * 37LL + k * 11LL + j * 3LL;
}
// Turns the common number into the type of the member. 10094 becomes 2523.5 as a float, and values
// of this size are multiples of 0.25 that a 32-bit float holds exactly, so they can be compared
// for equality. Integers narrower than the value keep its low bits: as an int8_t, 10094 is 110.
// Characters become letters from a to z, which needs v not to be negative.
template <class T>
T tp_gen(int seed, int line, int k, int j) {
  const int64_t v = tp_v(seed, line, k, j);
  if constexpr (std::is_floating_point_v<T>)
    return static_cast<T>(static_cast<double>(v) * 0.25);
  else if constexpr (std::is_same_v<T, char>)
    return static_cast<char>('a' + v % 26);
  else
    return static_cast<T>(v);
}
// The type comes from the target itself, so the generated value follows the declaration of the
// member. For an array element decltype yields a reference, which has to be stripped before it can
// select a branch of tp_gen.
#define TP_G(lvalue, seed, line, k, j) (lvalue) = tp_gen<std::remove_reference_t<decltype(lvalue)>>(seed, line, k, j)

// Seeds by output field name (shared with the independent checker through the expectation
// file).
struct tp_seed {
  // Name after expansion, so a member of a custom record appears as field.member.
  const char* name;
  int seed;
};
// These numbers are repeated as literals in the fill functions and must match them.
// granule_number, num_scanlines and qa_flag have no seed because their values are not generated.
inline const tp_seed tp_seeds[] = {
    {"Latitude", 1}, {"Longitude", 2}, {"Time", 3},
    {"radiance", 10}, {"counts", 11}, {"fp_i8", 12}, {"fp_u8", 13}, {"fp_i16", 14}, {"fp_i32", 15},
    {"fp_u32", 16}, {"fp_f64", 17}, {"tag", 18}, {"prt.bad_val", 19}, {"prt.lo_lim", 20},
    {"prt.hi_lim", 21}, {"prt.in_scan", 22}, {"prt.x_scan", 23}, {"spectrum", 24},
    {"nadir", 30}, {"counter", 31}, {"flags", 32}, {"text", 33}, {"ln_i16", 34}, {"ln_u16", 35},
    {"ln_f32", 36}, {"ln_i8", 37}, {"ln_u32", 38},
    {"color.red_lo_limit", 39}, {"color.red_lo_cnt", 40}, {"color.to_red_lo", 41},
    {"color.yellow_lo_limit", 42}, {"color.yellow_lo_cnt", 43}, {"color.to_yellow_lo", 44},
    {"color.green_cnt", 45}, {"color.to_green", 46}, {"color.yellow_hi_limit", 47},
    {"color.yellow_hi_cnt", 48}, {"color.to_yellow_hi", 49}, {"color.red_hi_limit", 50},
    {"color.red_hi_cnt", 51}, {"color.to_red_hi", 52}, {"color.missing", 53},
    {"cal_counts", 60}, {"cal_temp", 61}, {"ref.bad_val", 62}, {"ref.lo_lim", 63}, {"ref.hi_lim", 64},
    {"ref.x_scan", 65}, {"cal_time", 66},
    {"a_i8", 70}, {"a_u8", 71}, {"a_i16", 72}, {"a_u16", 73}, {"a_i32", 74}, {"a_u32", 75},
    {"a_f32", 76}, {"a_f64", 77}, {"chan_freq", 78},
    {"stats.min", 79}, {"stats.max", 80}, {"stats.mean", 81}, {"stats.dev", 82}, {"stats.num_in", 83},
    {"stats.num_lo", 84}, {"stats.num_hi", 85}, {"stats.num_bad", 86}, {"stats.range_min", 87},
    {"stats.range_max", 88}, {"stats.missing", 89}, {"stats.max_track", 90}, {"stats.max_xtrack", 91},
    {"stats.min_track", 92}, {"stats.min_xtrack", 93},
    {"pkt.missing_in", 94}, {"pkt.missing_ends", 95}, {"pkt.at_noop", 96}, {"pkt.illegal_mode", 97},
    {"pkt.special_cal", 98}, {"pkt.invalid_data", 99}, {"pkt.partially_invalid", 100},
    {"pkt.checksum_err", 101}, {"pkt.good", 102}, {"pkt.bad_scan_sync", 103},
    {"pkt.survival_heater", 104}, {"pkt.ROM_failed", 105}, {"pkt.RAM_failed", 106},
};

// The records of one line (line 1-based), written member by member.
inline void tp_fill_line(tp_footprint* fp, tp_line* ln, int line) {
  // Clears the padding between members as well, so the records are the same byte for byte on each
  // run. fp must point at TP_XTRACK records.
  std::memset(fp, 0, sizeof(tp_footprint) * TP_XTRACK);
  std::memset(ln, 0, sizeof *ln);
  for (int k = 0; k < TP_XTRACK; ++k) {
    tp_footprint& r = fp[k];
    TP_G(r.Latitude, 1, line, k, 0);
    TP_G(r.Longitude, 2, line, k, 0);
    TP_G(r.Time, 3, line, k, 0);
    for (int c = 0; c < 4; ++c) TP_G(r.radiance[c], 10, line, k, c);
    // The two dimensions are numbered with the last one running fastest: counts[1][2] is element 1
    // x 3 + 2 = 5.
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 3; ++b) TP_G(r.counts[a][b], 11, line, k, a * 3 + b);
    TP_G(r.i8, 12, line, k, 0);
    TP_G(r.u8, 13, line, k, 0);
    TP_G(r.i16, 14, line, k, 0);
    TP_G(r.i32, 15, line, k, 0);
    TP_G(r.u32, 16, line, k, 0);
    TP_G(r.f64, 17, line, k, 0);
    for (int c = 0; c < 8; ++c) TP_G(r.tag[c], 18, line, k, c);
    // For custom records the side takes the place of the element, so one member has values for j =
    // 0 and 1 that differ by 3 before conversion.
    for (int s = 0; s < 2; ++s) {
      TP_G(r.prt[s].bad_val, 19, line, k, s);
      TP_G(r.prt[s].lo_lim, 20, line, k, s);
      TP_G(r.prt[s].hi_lim, 21, line, k, s);
      TP_G(r.prt[s].in_scan, 22, line, k, s);
      TP_G(r.prt[s].x_scan, 23, line, k, s);
    }
    for (int c = 0; c < TP_SPECTRUM; ++c) TP_G(r.spectrum[c], 24, line, k, c);
  }
  // The line record has no footprint, so k is 0 from here on.
  TP_G(ln->nadir, 30, line, 0, 0);
  TP_G(ln->counter, 31, line, 0, 0);
  for (int c = 0; c < 6; ++c) TP_G(ln->flags[c], 32, line, 0, c);
  for (int c = 0; c < 8; ++c) TP_G(ln->text[c], 33, line, 0, c);
  TP_G(ln->i16, 34, line, 0, 0);
  TP_G(ln->u16, 35, line, 0, 0);
  TP_G(ln->f32, 36, line, 0, 0);
  TP_G(ln->i8, 37, line, 0, 0);
  TP_G(ln->u32, 38, line, 0, 0);
  color_struct& c = ln->color;
  TP_G(c.red_lo_limit, 39, line, 0, 0);
  TP_G(c.red_lo_cnt, 40, line, 0, 0);
  TP_G(c.to_red_lo, 41, line, 0, 0);
  TP_G(c.yellow_lo_limit, 42, line, 0, 0);
  TP_G(c.yellow_lo_cnt, 43, line, 0, 0);
  TP_G(c.to_yellow_lo, 44, line, 0, 0);
  TP_G(c.green_cnt, 45, line, 0, 0);
  TP_G(c.to_green, 46, line, 0, 0);
  TP_G(c.yellow_hi_limit, 47, line, 0, 0);
  TP_G(c.yellow_hi_cnt, 48, line, 0, 0);
  TP_G(c.to_yellow_hi, 49, line, 0, 0);
  TP_G(c.red_hi_limit, 50, line, 0, 0);
  TP_G(c.red_hi_cnt, 51, line, 0, 0);
  TP_G(c.to_red_hi, 52, line, 0, 0);
  TP_G(c.missing, 53, line, 0, 0);
}

// Pattern of the calibration slots that belong to other granules.
inline constexpr unsigned char TP_OTHER_SLOT = 0x5A;

// The calibration array: the slots of the granule at `offset` generated, the others a
// pattern.
inline void tp_fill_cal(int offset) {
  // The pattern goes over the whole array first and the slots of this granule are then
  // overwritten. If the writer picked a slot of a neighbouring granule, the pattern would turn up
  // in the product.
  std::memset(tp_cal, TP_OTHER_SLOT, sizeof tp_cal);
  for (int p = 0; p < TP_CAL; ++p)
    for (int g = 0; g < TP_LPS; ++g)
      for (int ss = 1; ss <= TP_SCANSETS; ++ss) {
        // With offset 45, scan sets 1 to 45 go to slots 45 to 89. The offset must lie in 0..90,
        // since 44 + 90 = 134 is the last slot.
        tp_cal_rec& r = tp_cal[p][g][ss - 1 + offset];
        std::memset(&r, 0, sizeof r);
        const int line = (ss - 1) * TP_LPS + g + 1;
        for (int c = 0; c < 4; ++c) TP_G(r.cal_counts[c], 60, line, p, c);
        TP_G(r.cal_temp, 61, line, p, 0);
        TP_G(r.ref.bad_val, 62, line, p, 0);
        TP_G(r.ref.lo_lim, 63, line, p, 0);
        TP_G(r.ref.hi_lim, 64, line, p, 0);
        TP_G(r.ref.x_scan, 65, line, p, 0);
        TP_G(r.cal_time, 66, line, p, 0);
      }
}

// The granule header (line 0 in the generator).
inline void tp_fill_granhdr(tp_granhdr* h) {
  std::memset(h, 0, sizeof *h);
  h->granule_number = TP_GRANULE;
  TP_G(h->a_i8, 70, 0, 0, 0);
  TP_G(h->a_u8, 71, 0, 0, 0);
  TP_G(h->a_i16, 72, 0, 0, 0);
  TP_G(h->a_u16, 73, 0, 0, 0);
  TP_G(h->a_i32, 74, 0, 0, 0);
  TP_G(h->a_u32, 75, 0, 0, 0);
  TP_G(h->a_f32, 76, 0, 0, 0);
  TP_G(h->a_f64, 77, 0, 0, 0);
  // The memset above leaves zeros after the text, so the rest of the 24-byte area is defined too.
  std::strcpy(h->qa_flag, "Passed");
  for (int c = 0; c < 4; ++c) TP_G(h->chan_freq[c], 78, 0, 0, c);
  leng_struct& s = h->stats;
  TP_G(s.min, 79, 0, 0, 0);
  TP_G(s.max, 80, 0, 0, 0);
  TP_G(s.mean, 81, 0, 0, 0);
  TP_G(s.dev, 82, 0, 0, 0);
  TP_G(s.num_in, 83, 0, 0, 0);
  TP_G(s.num_lo, 84, 0, 0, 0);
  TP_G(s.num_hi, 85, 0, 0, 0);
  TP_G(s.num_bad, 86, 0, 0, 0);
  TP_G(s.range_min, 87, 0, 0, 0);
  TP_G(s.range_max, 88, 0, 0, 0);
  TP_G(s.missing, 89, 0, 0, 0);
  TP_G(s.max_track, 90, 0, 0, 0);
  TP_G(s.max_xtrack, 91, 0, 0, 0);
  TP_G(s.min_track, 92, 0, 0, 0);
  TP_G(s.min_xtrack, 93, 0, 0, 0);
  for (int j = 0; j < 2; ++j) {
    hsb_pkt_counts_struct& p = h->pkt[j];
    TP_G(p.missing_in, 94, 0, 0, j);
    TP_G(p.missing_ends, 95, 0, 0, j);
    TP_G(p.at_noop, 96, 0, 0, j);
    TP_G(p.illegal_mode, 97, 0, 0, j);
    TP_G(p.special_cal, 98, 0, 0, j);
    TP_G(p.invalid_data, 99, 0, 0, j);
    TP_G(p.partially_invalid, 100, 0, 0, j);
    TP_G(p.checksum_err, 101, 0, 0, j);
    TP_G(p.good, 102, 0, 0, j);
    TP_G(p.bad_scan_sync, 103, 0, 0, j);
    TP_G(p.survival_heater, 104, 0, 0, j);
    TP_G(p.ROM_failed, 105, 0, 0, j);
    TP_G(p.RAM_failed, 106, 0, 0, j);
  }
}

// Writes a whole granule of the test product (scan sets 1..scansets) with the calibration
// slots of scan-set offset `offset`. Returns the first non-zero status of write_scanline.
inline int32_t tp_write_granule(swath_descriptor* d, int32_t lid, int scansets, int offset = 45,
                                int32_t version = 1) {
  // Done once, before the first line, because neither depends on the line being written. The
  // calibration array is filled for all 45 scan sets even when fewer are written, and with TP_LPS
  // lines each, so its lines match those below only if the descriptor uses the same number.
  tp_fill_cal(offset);
  tp_fill_granhdr(&tp_gh);
  for (int ss = 1; ss <= scansets; ++ss)
    for (int g = 1; g <= d->lines_per_scanset; ++g) {
      tp_fill_line(tp_fp, &tp_ln, (ss - 1) * d->lines_per_scanset + g);
      // Set again before each call, because write_scanline gets its address and not a copy.
      global_version = version;
      const int32_t r = write_scanline(ss, g, scansets, lid, d, 0, offset, nullptr, &global_version);
      // Stops at the first failure, so the remaining lines are not written and the product is
      // incomplete.
      if (r != 0) return r;
    }
  return 0;
}
