// Synthetic telemetry tables: the packet layouts of the 17 APIDs with their curves and
// polynomials (see dmap_synth.h for the conventions).
#include "dmap_synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "format_text.h"
#include "mnemonics.h"

namespace {

// ---------------------------------------------------------------------------------------
// Polynomials. Coefficients are written as these texts, so the values read back equal the
// ones the synthesiser uses. Linear scales use powers of two and are exact.
struct poly_def {
  // Curve segments refer to a polynomial by this key, and poly_value searches for it, so it must
  // be unique but need not follow the table order.
  int32_t key;
  const char* name;
  // Coefficients from the constant term up to the fifth power. An unused power is written as "0",
  // because tablesynth_build parses six texts for each polynomial.
  const char* c[6];
};
// Example of a linear entry: key 1 turns count 32768 into -180 + 32768 * 0.0054931640625 = 0
// degrees. Keys 13/14 and 21/22 are pairs for the two halves of the 16-bit range and nearly meet
// there: key 13 gives about 91.30 at 32767 and key 14 gives 91.304 at 32768. Changing one of a
// pair without the other opens a jump between the ranges.
const poly_def k_polys[] = {
    {1, "ANGLE_DEG_16BIT", {"-180", "0.0054931640625", "0", "0", "0", "0"}},
    {2, "VOLT_0_5_12BIT", {"0", "0.001220703125", "0", "0", "0", "0"}},
    {3, "VOLT_0_10_12BIT", {"0", "0.00244140625", "0", "0", "0", "0"}},
    {4, "VOLT_PM20_16BIT", {"-20", "0.0006103515625", "0", "0", "0", "0"}},
    {5, "CURRENT_MA_16BIT", {"0", "0.03125", "0", "0", "0", "0"}},
    {6, "CURRENT_COUNTS", {"0", "1", "0", "0", "0", "0"}},
    {7, "PHASE_DEG_12BIT", {"-180", "0.087890625", "0", "0", "0", "0"}},
    {8, "VOLT_0_8_16BIT", {"0", "0.0001220703125", "0", "0", "0", "0"}},
    {9, "CURRENT_MA_12BIT", {"0", "0.25", "0", "0", "0", "0"}},
    {10, "TEMP_K_16BIT", {"-100", "7.0e-3", "1.5e-8", "-2.0e-13", "1.0e-18", "-2.0e-24"}},
    {11, "TEMP_K_16BIT_SIDE_A", {"-100.2", "7.01e-3", "1.5e-8", "-2.0e-13", "1.0e-18", "-2.0e-24"}},
    {12, "TEMP_K_16BIT_SIDE_B", {"-98.5", "6.99e-3", "1.52e-8", "-2.0e-13", "1.0e-18", "-2.0e-24"}},
    {13, "DETTEMP_K_LOW_RANGE", {"40", "1.5e-3", "2.0e-9", "0", "0", "0"}},
    {14, "DETTEMP_K_HIGH_RANGE", {"-7.0", "3.0e-3", "0", "0", "0", "0"}},
    {20, "PRT_C_16BIT", {"-100", "4.0e-3", "1.0e-8", "-1.5e-13", "1.2e-18", "-3.0e-24"}},
    {21, "LOAD_PRT_C_LOW_RANGE", {"-80", "3.0e-3", "2.0e-9", "0", "0", "0"}},
    {22, "LOAD_PRT_C_HIGH_RANGE", {"-84.4", "3.2e-3", "0", "0", "0", "0"}},
    {23, "HSB_TEMP_C_16BIT", {"-60", "3.5e-3", "-1.0e-9", "2.0e-14", "0", "0"}},
};

// Curve classes of engineering fields.
enum curve_class {
  // add_curve writes nothing for this class. A field left with it has no curve, which select_curve
  // reports as status 3.
  C_NONE,
  C_ANGLE,        // 16-bit angle, degrees
  C_V5,           // 12-bit 0-5 V
  C_V10,          // 12-bit 0-10 V
  C_VPM20,        // 16-bit -20..20 V
  C_MA16,         // 16-bit mA
  C_AMP,          // 12-bit current in amperes (count scaled by 2^-12)
  C_PHASE,        // 12-bit phase, degrees
  C_V8,           // 16-bit 0-8 V
  C_MA12,         // 12-bit mA
  C_TK,           // infrared temperature, K
  C_TK_SIDED,     // infrared temperature with side-A and side-B curves
  C_TK_DET,       // detector temperature, two count ranges
  C_TC,           // microwave temperature, C
  C_TC_LOAD,      // microwave warm-load temperature, two count ranges
  C_THSB,         // HSB temperature, C
};

// Number of infrared counts in modules 1 to 15. The sum is 2378, a figure that tablesynth_check
// repeats when it walks the counts and looks for the checksum behind them, so the two must change
// together.
constexpr int k_ir_modules[15] = {118, 130, 116, 150, 192, 210, 200, 159, 167, 167, 161, 167, 167, 144, 130};

// ---------------------------------------------------------------------------------------
// Building one record: fields are appended in packet order.
class layout {
 public:
  // The tables are kept by pointer and must outlive the layout. Curves go into them as fields are
  // added, but the record itself arrives only with finish().
  layout(synth_tables* t, int32_t apid, int32_t sub_id) : t_(t) {
    rec_.apid = apid;
    rec_.sub_id = sub_id;
    rec_.length = 0;
  }
  // Moves to packet byte b (primary header included).
  void at_byte(int b) { pos_ = std::max(pos_, (b - 6) * 8); }
  // Rounds the position up to a whole byte and leaves it alone if it is already on one: 9 becomes
  // 16, 16 stays 16.
  void align() { pos_ = (pos_ + 7) / 8 * 8; }
  // Leaves bits without a field, so the named fields after them keep their place in the word.
  void skip(int bits) { pos_ += bits; }
  // Appends a field at the current position and, for a value, makes sure its curve exists.
  // curve_base names the curve when the field name carries a side suffix that the curve function
  // adds by itself.
  void add(const std::string& name, int bits, synth_kind kind, curve_class c = C_NONE,
           const std::string& curve_base = "") {
    // Fields of 8, 16 or 32 bits start on a byte, while flags and 12-bit values pack bit by bit.
    // After a single 12-bit field at bit 0, a 16-bit field starts at bit 16, not 12.
    if (bits % 8 == 0) align();
    rec_.fields.push_back({name, pos_, bits, kind});
    pos_ += bits;
    if (kind == SYNTH_VALUE) add_curve(curve_base.empty() ? name : curve_base, c);
  }
  // The same bits as the last field, under another name.
  void alias(const std::string& name) {
    // Needs at least one field already added. The new entry is built from this reference before
    // push_back can move the vector's storage, so the reference is not read after it becomes
    // invalid.
    const synth_field& last = rec_.fields.back();
    rec_.fields.push_back({name, last.start, last.bits, SYNTH_ALIAS});
  }
  // Has to be the last field before finish(), since tablesynth_check wants the checksum of an
  // infrared packet in its final two bytes.
  void checksum(const std::string& name) {
    align();
    add(name, 16, SYNTH_CHECKSUM);
  }
  // Closes the record: 20 bits used are padded to 24, giving a length of 6 + 3 = 9 bytes with the
  // primary header. The record is moved into the tables, so the layout must not be used
  // afterwards.
  void finish() {
    align();
    rec_.length = 6 + pos_ / 8;
    t_->records.push_back(std::move(rec_));
  }

 private:
  void add_curve(const std::string& name, curve_class c);

  // Not owned; receives both the curves and the finished record.
  synth_tables* t_;
  synth_record rec_;
  // Next free bit, counted from packet byte 6, just after the primary header. It never goes back,
  // which keeps start bits in ascending order.
  int pos_ = 0;
};

// Flag 'U' marks a curve of one segment that applies to the whole count range, so its low and high
// stay 0 and are not consulted for selection. Flag 'S' marks one of several segments, valid from
// low to high inclusive.
void push_segment(synth_tables* t, const std::string& name, int32_t key, char flag, int32_t scale,
                  const std::string& sw, int64_t low, int64_t high, const char* units) {
  t->curves.push_back({name, key, flag, scale, sw, low, high, units});
}

// The first field that uses a name decides its curve; a later field of the same name but another
// class changes nothing. The test with "Z" appended is needed because a sided curve is stored
// under its suffixed names alone.
void layout::add_curve(const std::string& name, curve_class c) {
  // A name shared by several records (the fixed and flexible formats, the AMSU-A packets)
  // has one curve.
  for (const synth_segment& s : t_->curves)
    if (s.name == name || s.name == name + "Z") return;
  switch (c) {
    case C_NONE: break;
    case C_ANGLE: push_segment(t_, name, 1, 'U', 0, "", 0, 0, "DEG"); break;
    case C_V5: push_segment(t_, name, 2, 'U', 0, "", 0, 0, "V"); break;
    case C_V10: push_segment(t_, name, 3, 'U', 0, "", 0, 0, "V"); break;
    case C_VPM20: push_segment(t_, name, 4, 'U', 0, "", 0, 0, "V"); break;
    case C_MA16: push_segment(t_, name, 5, 'U', 0, "", 0, 0, "MA"); break;
    // Polynomial 6 returns the count itself, and the scale of 12 then divides by 4096: count 2048
    // becomes 0.5 A.
    case C_AMP: push_segment(t_, name, 6, 'U', 12, "", 0, 0, "A"); break;
    case C_PHASE: push_segment(t_, name, 7, 'U', 0, "", 0, 0, "DEG"); break;
    case C_V8: push_segment(t_, name, 8, 'U', 0, "", 0, 0, "V"); break;
    case C_MA12: push_segment(t_, name, 9, 'U', 0, "", 0, 0, "MA"); break;
    case C_TK: push_segment(t_, name, 10, 'U', 0, "", 0, 0, "K"); break;
    // One field, two curves: suffix Z is chosen for board 1 and suffix X for board 2. curves_of
    // strips the suffix again to find both from the stored field name.
    case C_TK_SIDED:
      push_segment(t_, name + "Z", 11, 'U', 0, "", 0, 0, "K");
      push_segment(t_, name + "X", 12, 'U', 0, "", 0, 0, "K");
      break;
    case C_TK_DET:
      // Two count ranges; the switch column names the curve itself (no other switch).
      push_segment(t_, name, 13, 'S', 0, name, 0, 32767, "K");
      // The range starts exactly one above the end of the previous segment; tablesynth_check
      // reports a gap or an overlap.
      push_segment(t_, name, 14, 'S', 0, name, 32768, 65535, "K");
      break;
    case C_TC: push_segment(t_, name, 20, 'U', 0, "", 0, 0, "C"); break;
    case C_TC_LOAD:
      push_segment(t_, name, 21, 'S', 0, name, 0, 32767, "C");
      push_segment(t_, name, 22, 'S', 0, name, 32768, 65535, "C");
      break;
    case C_THSB: push_segment(t_, name, 23, 'U', 0, "", 0, 0, "C"); break;
  }
}


// Secondary header and identification of infrared engineering packet `packet` (1: APIDs
// 414 and 416, 2: 415 and 417), up to the engineering data format at bytes 18-19.
void ir_eng_header(layout& L, const std::string& p, int32_t apid, int packet) {
  // The packet number is part of the mnemonics, so packets 1 and 2 have separate identification
  // names.
  const std::string n = std::to_string(packet);
  // The flags take byte 6 and the two time words bytes 7-14, which puts the scan number at byte
  // 15, the footprint at 16 and the 2-bit board field at the top of 17.
  L.at_byte(6);
  L.add(p + "SH_FLAGS", 8, SYNTH_HEADER);
  L.add(p + "SH_TIMECOARSE", 32, SYNTH_HEADER);
  L.add(p + "SH_TIMEFINE", 32, SYNTH_HEADER);
  L.add(p + "SCANNUMBER_H" + n, 8, SYNTH_ID);
  L.add(p + "FOOTPRTLOC_H" + n, 8, SYNTH_ID);
  // The fixed formats (414, 415) and the flexible ones name the board mnemonic differently.
  L.add(p + (apid == 414 || apid == 415 ? std::string("EDCBOARD") : "EDCBOARD_HR" + n), 2, SYNTH_ID);
  // Passes over the six bits left after the board field. tablesynth_check insists on the format
  // word being at this byte.
  L.at_byte(18);
  L.add(p + "ENGDATAFORMT" + n, 16, SYNTH_ID);
}

// A microwave engineering field: 16 bits, converted by its curve class (C_NONE: a status
// word without a curve).
struct eng_field {
  const char* name;
  curve_class c;
};
// The array size is deduced, so a table can grow without a separate count. C_NONE entries are
// added as status words, which keeps them out of the check that every value has a curve.
template <size_t N>
void add_engineering(layout& L, const eng_field (&fields)[N]) {
  for (const eng_field& e : fields) L.add(e.name, 16, e.c == C_NONE ? SYNTH_STATUS : SYNTH_VALUE, e.c);
}

// ---------------------------------------------------------------------------------------
// Infrared scene and calibration-view packets (404-407).
void build_ir_science(synth_tables* t, int32_t apid) {
  // APID 404 gives 1, hence the prefix "IRSCI1_" and the suffix "_S1". The prefix is seven
  // characters long, as the name lookups expect when they compare from the eighth character.
  const int n = apid - 403;
  const std::string p = format_text("IRSCI%d_", n);
  const std::string s = format_text("_S%d", n);
  layout L(t, apid, 0);
  // Starts after the secondary header, whose bytes 6-14 get no entries in this packet.
  L.at_byte(15);
  L.add(p + "SCANNUMBER" + s, 8, SYNTH_ID);
  L.add(p + "FOOTPRTLOC" + s, 8, SYNTH_ID);
  L.at_byte(18);
  // Infrared counts in packet order, module by module; the first is "PV1S_118".
  for (int m = 0; m < 15; ++m)
    for (int k = k_ir_modules[m]; k >= 1; --k) L.add(p + format_text("PV%dS_%03d", m + 1, k), 16, SYNTH_COUNT);
  // VIS counts: cross-track sample, along-track sample from 8 down to 0, channel.
  for (int x = 0; x < 8; ++x)
    for (int a = 8; a >= 0; --a)
      for (int c = 0; c < 4; ++c) {
        // The nesting order is the packet order, with the channel changing fastest: VC0A8X0,
        // VC1A8X0, VC2A8X0, VC3A8X0, then VC0A7X0.
        char b[32];
        std::snprintf(b, sizeof b, "VC%dA%dX%d", c, a, x);
        // 8 * 9 * 4 = 288 counts of 12 bits fill exactly 432 bytes, so no padding comes between
        // them and the checksum.
        L.add(p + b, 12, SYNTH_COUNT);
      }
  // The counts start at byte 18 and take 4756 + 432 bytes, so the checksum lies at byte 5206 and
  // the packet is 5208 bytes long.
  L.checksum(p + "CHECKSUM" + s);
  L.finish();
}

// Infrared engineering packet 1 (414, and the flexible formats of 416).
// variant 0: fixed layout; 1: another complete layout; 2: a format with gaps.
void build_ir_eng1(synth_tables* t, int32_t apid, int32_t edf, int variant) {
  const std::string p = "IRENG1_";
  const bool gaps = variant == 2;
  // The engineering data format number becomes the record's sub_id, by which tablesynth_record
  // tells the layouts of APID 416 apart.
  layout L(t, apid, edf);
  ir_eng_header(L, p, apid, 1);

  // The blocks below are functions so that the variants can emit them in different orders. Each
  // writes to L at its current position, so the calls at the end define the packet.
  auto modes = [&] {
    if (!gaps) {
      L.add(p + "OPMODE", 16, SYNTH_STATUS);
      // The five mode parts are 1 + 3 + 4 + 4 + 4 = 16 bits, so the 8-bit field after them starts
      // on a byte without padding.
      L.add(p + "OPMODE_TR", 1, SYNTH_STATUS);
      L.add(p + "OPMODE_MODE", 3, SYNTH_STATUS);
      L.add(p + "OPMODE_SUBMOD", 4, SYNTH_STATUS);
      L.add(p + "OPMODE_CALFUN", 4, SYNTH_STATUS);
      L.add(p + "OPMODE_CALPHS", 4, SYNTH_STATUS);
    }
    L.add(p + "SCOPMODECURR", 8, SYNTH_STATUS);
    L.add(p + "SCOPMODECMDED", 8, SYNTH_STATUS);
    if (!gaps) L.add(p + "OPMODE_CLSTAT", 8, SYNTH_STATUS);
  };
  auto processor = [&] {
    L.add(p + "DPCIRCCOUNT", 16, SYNTH_STATUS);
    L.add(p + "DPCIRCBASTHR", 16, SYNTH_STATUS);
    for (int m = 1; m <= 9; ++m) L.add(p + format_text("DPPVM%dINTEGTM", m), 16, SYNTH_STATUS);
    L.add(p + "DPPVM10INTTIM", 16, SYNTH_STATUS);
    L.add(p + "DPPCINTEGTIM", 16, SYNTH_STATUS);
    // Eight one-bit flags fill one byte, for modules 3 to 10.
    for (int m = 3; m <= 10; ++m) {
      if (gaps && m == 5) {
        // The missing module keeps its bit: module 6 stays at bit 3 of the byte, as in the
        // complete formats.
        L.skip(1);
        continue;
      }
      L.add(p + format_text("DPPVDCRSTRM%d", m), 1, SYNTH_STATUS);
    }
    L.add(p + "PSTEMPSTATUS1", 8, SYNTH_STATUS);
  };
  auto temperatures = [&] {
    if (!gaps) {
      // Both names read the same 16 bits. The curve base is passed without a suffix because
      // C_TK_SIDED adds Z and X itself; with the field name it would create names ending in "ZZ"
      // and "ZX". The alias must follow directly, which tablesynth_check verifies.
      L.add(p + "SCMIRRORTEMPZ", 16, SYNTH_VALUE, C_TK_SIDED, p + "SCMIRRORTEMP");
      L.alias(p + "SCMIRRORTEMPX");
    }
    // These sided fields have a single entry without a suffix; the board given at conversion
    // decides between the two curves.
    L.add(p + "SCHEADTEMP1", 16, SYNTH_VALUE, C_TK_SIDED);
    L.add(p + "CABBTEMP3", 16, SYNTH_VALUE, C_TK_SIDED);
    L.add(p + "CABBTEMP4", 16, SYNTH_VALUE, C_TK_SIDED);
    for (const char* n : {"CABBTEMPV1A", "CABBTEMPV1B", "CABBTEMPV2A", "CABBTEMPV2B"})
      L.add(p + n, 16, SYNTH_VALUE, C_TK);
    for (const char* n : {"SPENFILTTEMP", "SPOPTBCHTMP2", "SPOPTBCHTMP3"}) L.add(p + n, 16, SYNTH_VALUE, C_TK_SIDED);
    // The field's own count chooses between the low-range and high-range polynomials.
    L.add(p + "FPDETTEMPVA", 16, SYNTH_VALUE, C_TK_DET);
    L.add(p + "FPDETTEMPVB", 16, SYNTH_VALUE, C_TK_DET);
    L.add(p + "FPDETREFTMPVA", 16, SYNTH_VALUE, C_TK);
    L.add(p + "FPDETREFTMPVB", 16, SYNTH_VALUE, C_TK);
    L.add(p + "SPTEMP", 16, SYNTH_VALUE, C_TK);
    L.add(p + "SPGRATNGTMP1", 16, SYNTH_VALUE, C_TK_SIDED);
    L.add(p + "SPGRATNGTMP2", 16, SYNTH_VALUE, C_TK_SIDED);
    for (const char* n : {"RAD1TEMP", "RAD2TEMPVA", "RAD2TEMPVB", "SCMOTORTEMPA", "SCMOTORTEMPB", "SPSMATEMP",
                          "STADMTEMP", "STSEMLOCTEMP", "CLTTHRM1A", "CLTTHRM1B", "CLTHEXCHA", "CLTHEXCHB",
                          "CLTCHDPCA", "CLTCHDPCB", "VISNSRARRTMP"})
      L.add(p + n, 16, SYNTH_VALUE, C_TK);
  };
  auto analog12 = [&] {
    for (const char* n : {"CHDRIVECURRVA", "CHDRIVECURRVB", "PSCURRVG1SA", "PSCURRVG1SB", "PSCURRVG2S1A",
                          "PSCURRVG2S1B", "PSCURRVG2S2A", "PSCURRVG2S2B", "PSCURRVG2S3A", "PSCURRVG2S3B",
                          "CLCURRPRIMA", "CLCURRPRIMB"})
      L.add(p + n, 12, SYNTH_VALUE, C_MA12);
    L.add(p + "CLVBACCELPA", 12, SYNTH_VALUE, C_V5);
    L.add(p + "CLVBACCELPB", 12, SYNTH_VALUE, C_V5);
    L.add(p + "PHOPOWERVOLT", 12, SYNTH_VALUE, C_V10);
    for (const char* n : {"PHOTOCALON", "PHOCALLAMP1ON", "PHOCALLAMP2ON", "PHOCALLAMP3ON"})
      L.add(p + n, 12, SYNTH_VALUE, C_V5);
    L.add(p + "CHPHASEERRVAH", 12, SYNTH_VALUE, C_PHASE);
    L.add(p + "CHPHASEERRVBH", 12, SYNTH_VALUE, C_PHASE);
    L.add(p + "CHPOWERV0A", 12, SYNTH_VALUE, C_V5);
    L.add(p + "CHPOWERV0B", 12, SYNTH_VALUE, C_V5);
    // The block has 23 fields of 12 bits, 276 bits or 34.5 bytes, so four padding bits are needed
    // here.
    L.align();
  };
  // Scan angles of the footprint locations 0..118: the scene footprints start at
  // "FPSCANANG_023", the calibration views are read at offsets 0, 1, 117, 118, 8, 15.
  auto angles = [&] {
    // Names count from 1 and locations from 0, so location 22 is "FPSCANANG_023". Readers step
    // through these entries by offset, so nothing may be inserted between them.
    for (int a = 1; a <= 119; ++a) L.add(p + format_text("FPSCANANG_%03d", a), 16, SYNTH_VALUE, C_ANGLE);
  };
  auto diagnostics = [&] {
    for (int d = 1; d <= 8; ++d) L.add(p + format_text("DIAGWORD%02d", d), 16, SYNTH_STATUS);
  };

  // Holds the same names as variant 0 at other positions, plus the diagnostic words. A reader that
  // reuses the positions of one format for the other would pick up wrong fields. Variant 2 takes
  // the order of the other branch.
  if (variant == 1) {
    angles();
    diagnostics();
    analog12();
    temperatures();
    processor();
    modes();
  } else {
    modes();
    processor();
    temperatures();
    analog12();
    angles();
  }
  L.checksum(p + "CHECKSUM_HR1");
  L.finish();
}

// Infrared engineering packet 2 (415, and the flexible formats of 417).
void build_ir_eng2(synth_tables* t, int32_t apid, int32_t edf, int variant) {
  const std::string p = "IRENG2_";
  layout L(t, apid, edf);
  ir_eng_header(L, p, apid, 2);

  struct flag {
    const char* name;
    int bits;
  };
  // In packet order. The widths add up to 30 bits, and none is a multiple of 8, so add() packs
  // them without aligning.
  static const flag flags[] = {
      {"RTSHRDMEMFAIL", 1}, {"AMARELAYFAILD", 1}, {"MEMORYFAIL", 1},    {"ROMCKSUMERROR", 1},
      {"MISSNGTIMSYNC", 1}, {"RTMESSGEERROR", 1}, {"MISSINGEDTC", 1},   {"VCXOCONSTRERR", 1},
      {"INSCLKHLDGOVW", 1}, {"INSTCLKADJUST", 1}, {"RESETCAUSE", 4},    {"ICIPROTFAULT", 1},
      {"ICIINVALRANGE", 1}, {"ICIINVCHANNEL", 1}, {"RTBITFAIL", 1},     {"AMASTEPFAILED", 1},
      {"AMA3ENDSTATE", 2},  {"AMA2ENDSTATE", 2},  {"SCNROPNFAIL", 1},   {"AMA1ENDSTATE", 2},
      {"AMASWSTATUS", 2},   {"SCANNRATPOINT", 1}, {"AMAINVSWSTATE", 1},
  };
  // Emits the flags forwards or backwards, so the same names can be tested at other bit positions.
  auto status = [&](bool reversed) {
    const int n = static_cast<int>(sizeof flags / sizeof flags[0]);
    for (int i = 0; i < n; ++i) {
      const flag& f = flags[reversed ? n - 1 - i : i];
      if (variant == 2 && std::strcmp(f.name, "RESETCAUSE") == 0) {
        // Keeps the four bits free, so the flags after the omitted one do not move.
        L.skip(f.bits);
        continue;
      }
      L.add(p + f.name, f.bits, SYNTH_STATUS);
    }
    // Pads the 30 flag bits to four bytes.
    L.align();
  };
  auto counters = [&] {
    L.add(p + "SWVERSION", 16, SYNTH_STATUS);
    L.add(p + "CMDCOUNT", 16, SYNTH_STATUS);
  };
  // Swaps the two blocks and reverses the flags, so this format shares its names but not its
  // layout with the fixed one.
  if (variant == 1) {
    counters();
    status(true);
  } else {
    status(false);
    counters();
  }
  L.checksum(p + "CHECKSUM_HR2");
  L.finish();
}

// AMSU-A1 status word 10 of packet 1 (bit 15 first).
void a1_status_word(layout& L) {
  // One-bit fields do not align by themselves; without this, bit 15 could land in the middle of a
  // byte.
  L.align();
  L.add("AS1_SS_ADCFLGW10B15", 1, SYNTH_STATUS);
  L.add("AS1_SS_PLO2LKW10B14", 1, SYNTH_STATUS);
  L.add("AS1_SS_PLO1LKW10B13", 1, SYNTH_STATUS);
  L.add("AS1_PS_SCN2PW10B12", 1, SYNTH_STATUS);
  L.add("AS1_PS_SCN1PW10B11", 1, SYNTH_STATUS);
  // Bit 10 has no field. Together with the skips for bits 7 and 0 this makes the word exactly 16
  // bits, so the next 16-bit field follows directly.
  L.skip(1);
  L.add("AS1_SS_PLORW10B09", 1, SYNTH_STATUS);
  L.add("AS1_SS_RSTCDHW10B8", 1, SYNTH_STATUS);
  L.skip(1);
  L.add("AS1_SS_CLCALW10B56", 2, SYNTH_STATUS);
  L.add("AS1_SS_NADIRW10B04", 1, SYNTH_STATUS);
  L.add("AS1_SS_CLDCALW10B03", 1, SYNTH_STATUS);
  L.add("AS1_SS_WRMCALW10B02", 1, SYNTH_STATUS);
  L.add("AS1_SS_FULSCNW10B01", 1, SYNTH_STATUS);
  L.skip(1);
}

// AMSU-A1 engineering of packet 2 and of the packet without mode. An exact name comes
// before the longer names that begin with it ("...IFAMPCH11" before "...IFAMPCH1114").
void a1_engineering(layout& L) {
  // A lookup takes the first entry that begins with the wanted name, so the order matters here:
  // with "AS1_TS_MXAMPCH3914" ahead of "AS1_TS_MXAMPCH3", a search for the shorter name would bind
  // to the longer one.
  static const eng_field eng[] = {
      {"AS1_TS_A11RFMUX", C_TC},      {"AS1_TS_A12RFMUX", C_TC},       {"AS1_TS_A11RFSHELF", C_TC},
      {"AS1_TS_A12RFSHELF", C_TC},    {"AS1_TP_A11SCNMTR", C_TC},      {"AS1_TP_A12SCNMTR", C_TC},
      {"AS1_SS_A11FEEDHORN", C_TC},   {"AS1_SS_A12FEEDHORN", C_TC},    {"AS1_TS_LOCH03", C_TC},
      {"AS1_TS_LOCH04", C_TC},        {"AS1_TS_LOCH05", C_TC},         {"AS1_TS_LOCH06", C_TC},
      {"AS1_TS_LOCH07", C_TC},        {"AS1_TS_LOCH08", C_TC},         {"AS1_TS_LOCH15", C_TC},
      {"AS1_TS_PHLKOSC2", C_TC},      {"AS1_TS_PHLKOSC1", C_TC},       {"AS1_TS_1553IF", C_TC},
      {"AS1_TS_MXAMPCH3", C_TC},      {"AS1_TS_MXAMPCH4", C_TC},       {"AS1_TS_MXAMPCH5", C_TC},
      {"AS1_TS_MXAMPCH6", C_TC},      {"AS1_TS_MXAMPCH7", C_TC},       {"AS1_TS_MXAMPCH8", C_TC},
      {"AS1_TS_MXAMPCH3914", C_TC},   {"AS1_TS_MXAMPCH15", C_TC},      {"AS1_TS_IFAMPCH09", C_TC},
      {"AS1_TS_IFAMPCH10", C_TC},     {"AS1_TS_IFAMPCH11", C_TC},      {"AS1_TS_IFAMPCH12", C_TC},
      {"AS1_TS_IFAMPCH13", C_TC},     {"AS1_TS_IFAMPCH14", C_TC},      {"AS1_TS_IFAMPCH1114", C_TC},
      {"AS1_TX_29DCCONV", C_TC},      {"AS1_TS_A11WRMLD1", C_TC_LOAD}, {"AS1_TS_A11WRMLD2", C_TC_LOAD},
      {"AS1_TS_A11WRMLD3", C_TC_LOAD}, {"AS1_TS_A11WRMLD4", C_TC_LOAD}, {"AS1_TS_A11WRMLDCNTR", C_TC_LOAD},
      {"AS1_TS_A12WRMLD1", C_TC_LOAD}, {"AS1_TS_A12WRMLD2", C_TC_LOAD}, {"AS1_TS_A12WRMLD3", C_TC_LOAD},
      {"AS1_TS_A12WRMLD4", C_TC_LOAD}, {"AS1_TS_A12WRMLDCNTR", C_TC_LOAD}, {"AS1_TS_DETECTOR", C_TC},
      {"AS1_VS_PRTVREF", C_NONE},     {"AS1_VS_SIGPRP5V", C_VPM20},    {"AS1_VS_SIGPRP15V", C_VPM20},
      {"AS1_VS_SIGPRN15V", C_VPM20},  {"AS1_VS_SCNDRP5V", C_VPM20},    {"AS1_VS_SCNDRP15V", C_VPM20},
      {"AS1_VS_SCNDRN15V", C_VPM20},  {"AS1_VS_PLOP15V", C_VPM20},     {"AS1_VS_PLON15V", C_VPM20},
      {"AS1_VS_RCVR8V", C_VPM20},     {"AS1_VS_A11MXAMP10V", C_VPM20}, {"AS1_VS_A12MXAMP10V", C_VPM20},
      {"AS1_VS_LOCH0610V", C_VPM20},  {"AS1_VS_LOCH0710V", C_VPM20},   {"AS1_VS_LOCH1515V", C_VPM20},
      {"AS1_VS_LOCH0310V", C_VPM20},  {"AS1_VS_LOCH0410V", C_VPM20},   {"AS1_VS_LOCH0510V", C_VPM20},
      {"AS1_VS_LOCH0810V", C_VPM20},  {"AS1_IS_A1QUIETBUS", C_MA16},   {"AS1_IS_A11NSPWRBUS", C_MA16},
      {"AS1_IS_A12NSPWRBUS", C_MA16},
  };
  add_engineering(L, eng);
}

// One AMSU-A1 footprint group of 21 entries, from entry `first` on: eight angle words
// (readings of antennas A1-1 and A1-2 with their companion words), then 13 counts.
void a1_group(layout& L, bool special, int fp, int first) {
  // first is 0 for a whole group. Group 21 is split between two packets, so its second part starts
  // at entry 1.
  for (int e = first; e < 21; ++e) {
    char b[32];
    if (e < 8) {
      // Even entries are angles, odd ones their companions. Entry 2 is antenna 2, reading 1; entry
      // 4 is antenna 1, reading 2; entry 5 is the companion of entry 4.
      const int antenna = (e / 2) % 2 + 1, reading = e / 4 + 1;
      const bool angle = e % 2 == 0;
      // The special packets have their own names but the same order and widths, so offsets within
      // a group are equal in both.
      if (special)
        std::snprintf(b, sizeof b, "AS1_VA_REP%02dRDNG%d%s%d", fp, reading, angle ? "RF" : "ST", antenna);
      else
        std::snprintf(b, sizeof b, "AS1_VA_RFL%s%dSC%02d_%d", angle ? "POS" : "STS", antenna, fp, reading);
      if (angle)
        L.add(b, 16, SYNTH_VALUE, C_ANGLE);
      else
        L.add(b, 16, SYNTH_SPARE);
    } else {
      // Entry 8 is channel 3 and entry 20 is channel 15.
      const int ch = e - 5;   // channels 3..15
      if (special)
        std::snprintf(b, sizeof b, "AS1_VA_REP%02dRADCH%02d", fp, ch);
      else
        std::snprintf(b, sizeof b, "AS1_VA_RADDTSC%02dCH%02d", fp, ch);
      L.add(b, 16, SYNTH_COUNT);
    }
  }
}

// AMSU-A1 calibration view angles (cold "CCAL" or warm "WCAL") and the 13 counts of its two views.
void a1_cal_views(layout& L, const char* view) {
  for (int e = 0; e < 8; ++e) {
    const int antenna = (e / 2) % 2 + 1, reading = e / 4 + 1;
    const bool angle = e % 2 == 0;
    char b[32];
    std::snprintf(b, sizeof b, "AS1_VA_RFL%s%d%s_%d", angle ? "POS" : "STS", antenna, view, reading);
    if (angle)
      L.add(b, 16, SYNTH_VALUE, C_ANGLE);
    else
      L.add(b, 16, SYNTH_SPARE);
  }
  // The two views follow each other without a break, 26 counts from the first name on, which
  // tablesynth_check walks as one run.
  for (int v = 1; v <= 2; ++v)
    for (int ch = 3; ch <= 15; ++ch) {
      char b[32];
      // The first letter of the view goes into the name: "CCAL", view 1, channel 3 gives
      // "AS1_VA_RADDTCCA1CH03".
      std::snprintf(b, sizeof b, "AS1_VA_RADDT%cCA%dCH%02d", view[0], v, ch);
      L.add(b, 16, SYNTH_COUNT);
    }
}

void build_amsu_a1(synth_tables* t, int32_t apid) {
  layout L(t, apid, 0);
  L.at_byte(15);
  // APIDs 259 and 260 use the "REP" names; 261 and 262 use the scan names.
  const bool special = apid == 259 || apid == 260;
  switch (apid) {
    case 257:
      a1_status_word(L);
      a1_engineering(L);
      break;
    case 259:
    case 261:
      a1_status_word(L);
      // Twenty whole groups of 21 entries, followed by entry 0 of group 21. The rest of that group
      // opens the packet of APID 260 or 262.
      for (int fp = 1; fp <= 20; ++fp) a1_group(L, special, fp, 0);
      if (special)
        L.add("AS1_VA_REP21RDNG1RF1", 16, SYNTH_VALUE, C_ANGLE);
      else
        L.add("AS1_VA_RFLPOS1SC21_1", 16, SYNTH_VALUE, C_ANGLE);
      break;
    case 260:
    case 262:
      // Calibration views are written for APID 262 but not for 260, which goes straight to the
      // footprints.
      if (!special) {
        a1_cal_views(L, "CCAL");
        a1_cal_views(L, "WCAL");
      }
      // Starts at entry 1, a companion word, because the first angle of footprint 21 ended the
      // previous packet.
      a1_group(L, special, 21, 1);
      for (int fp = 22; fp <= 30; ++fp) a1_group(L, special, fp, 0);
      a1_engineering(L);
      break;
    default: break;
  }
  L.finish();
}

// The serial number takes byte 15 and the flag word bytes 16-17. The skipped bits are 14-12, 10-9,
// 7 and 0, so the word comes to exactly 16 bits.
void a2_header(layout& L) {
  L.add("AS2_SS_UNITSERIAL", 8, SYNTH_STATUS);
  L.align();
  L.add("AS2_SS_ADCFLGW10B15", 1, SYNTH_STATUS);
  L.skip(3);
  L.add("AS2_PS_SCNPW10B11", 1, SYNTH_STATUS);
  L.skip(2);
  L.add("AS2_SS_RSTCDHW10B8", 1, SYNTH_STATUS);
  L.skip(1);
  L.add("AS2_SS_CLCALW10B56", 2, SYNTH_STATUS);
  L.add("AS2_SS_NADIRW10B04", 1, SYNTH_STATUS);
  L.add("AS2_SS_CLDCALW10B03", 1, SYNTH_STATUS);
  L.add("AS2_SS_WRMCALW10B02", 1, SYNTH_STATUS);
  L.add("AS2_SS_FULSCNW10B01", 1, SYNTH_STATUS);
  L.skip(1);
}

void a2_engineering(layout& L) {
  // Converted through the same curve classes as AMSU-A1. Names share a seven-character prefix, and
  // the reference voltage has no curve and becomes a status word.
  static const eng_field eng[] = {
      {"AS2_TS_A11SCANMD", C_TC},      {"AS2_TS_FEEDHORN", C_TC},       {"AS2_TS_MXAMCH1", C_TC},
      {"AS2_TS_MXAMCH2", C_TC},        {"AS2_TS_LOCH01", C_TC},         {"AS2_TS_LOCH02", C_TC},
      {"AS2_TS_1553IF", C_TC},         {"AS2_TS_SUBREFL", C_TC},        {"AS2_TS_DCCONV", C_TC},
      {"AS2_TS_DETECTOR", C_TC},       {"AS2_VS_PRTVREF", C_NONE},      {"AS2_VS_SIGPRP5V", C_VPM20},
      {"AS2_VS_SIGPRP15V", C_VPM20},   {"AS2_VS_SIGPRN15V", C_VPM20},   {"AS2_VS_SCNDRP5V", C_VPM20},
      {"AS2_VS_SCNDRP15V", C_VPM20},   {"AS2_VS_SCNDRN15V", C_VPM20},   {"AS2_VS_MXAMP10V", C_VPM20},
      {"AS2_VS_LOCH0110V", C_VPM20},   {"AS2_VS_LOCH0210V", C_VPM20},   {"AS2_IS_A2QUIETBUS", C_MA16},
      {"AS2_IS_A2NSPWRBUS", C_MA16},   {"AS2_TS_WRMLD1", C_TC_LOAD},    {"AS2_TS_WRMLD2", C_TC_LOAD},
      {"AS2_TS_WRMLD3", C_TC_LOAD},    {"AS2_TS_WRMLD4", C_TC_LOAD},    {"AS2_TS_WRMLD5", C_TC_LOAD},
      {"AS2_TS_WRMLD6", C_TC_LOAD},    {"AS2_TS_WRMLDCENTER", C_TC_LOAD}, {"AS2_TS_RFDIPLEXER", C_TC},
      {"AS2_TS_RFSHELF", C_TC},
  };
  add_engineering(L, eng);
}

// AMSU-A2 footprint group of six entries: two angle readings with companion words, then
// the counts of channels 1 and 2.
void a2_group(layout& L, const char* tag, int fp) {
  // Entries 0 and 2 are the angles, 1 and 3 their companions, 4 and 5 the counts. tablesynth_check
  // relies on this step of six and on counts starting at 4.
  char b[32];
  for (int r = 1; r <= 2; ++r) {
    std::snprintf(b, sizeof b, "AS2_VA_%s%02dREADING%d", tag, fp, r);
    L.add(b, 16, SYNTH_VALUE, C_ANGLE);
    std::snprintf(b, sizeof b, "AS2_VA_%s%02dSTATUS%d", tag, fp, r);
    L.add(b, 16, SYNTH_SPARE);
  }
  for (int ch = 1; ch <= 2; ++ch) {
    std::snprintf(b, sizeof b, "AS2_VA_%s%02dRADNCCH%d", tag, fp, ch);
    L.add(b, 16, SYNTH_COUNT);
  }
}

// Two tags are needed because the names differ within one view: "AS2_VA_COLDCALRDNG1" for an angle
// but "AS2_VA_CCAL1RADCH1" for a count.
void a2_cal_views(layout& L, const char* view, const char* short_view) {
  char b[32];
  for (int r = 1; r <= 2; ++r) {
    std::snprintf(b, sizeof b, "AS2_VA_%sRDNG%d", view, r);
    L.add(b, 16, SYNTH_VALUE, C_ANGLE);
    std::snprintf(b, sizeof b, "AS2_VA_%sSTAT%d", view, r);
    L.add(b, 16, SYNTH_SPARE);
  }
  for (int v = 1; v <= 2; ++v)
    for (int ch = 1; ch <= 2; ++ch) {
      std::snprintf(b, sizeof b, "AS2_VA_%s%dRADCH%d", short_view, v, ch);
      L.add(b, 16, SYNTH_COUNT);
    }
}

void build_amsu_a2(synth_tables* t, int32_t apid) {
  layout L(t, apid, 0);
  L.at_byte(15);
  a2_header(L);
  // APID 290 carries calibration views and footprints, 289 footprints under the "REP" names, and
  // 288 neither: it has just the header and the engineering words.
  if (apid == 290) {
    a2_cal_views(L, "COLDCAL", "CCAL");
    a2_cal_views(L, "WARMCAL", "WCAL");
    for (int fp = 1; fp <= 30; ++fp) a2_group(L, "FP", fp);
  } else if (apid == 289) {
    for (int fp = 1; fp <= 30; ++fp) a2_group(L, "REP", fp);
  }
  a2_engineering(L);
  L.finish();
}

void build_hsb(synth_tables* t) {
  layout L(t, 342, 0);
  L.at_byte(15);
  // Identification and flag word 1 (bit 15 first).
  L.add("HSB_SS_IDFLGW1B15", 1, SYNTH_STATUS);
  // Skips bits 14 and 13; the later skip covers bits 7 to 4, so that the last four-bit field ends
  // at bit 0.
  L.skip(2);
  for (const char* n : {"HSB_SS_IDFLGW1B12", "HSB_SS_IDFLGW1B11", "HSB_SS_IDFLGW1B10", "HSB_SS_IDFLGW1B09",
                        "HSB_SS_IDFLGW1B08"})
    L.add(n, 1, SYNTH_STATUS);
  L.skip(4);
  L.add("HSB_SS_IDFLGW1B00", 4, SYNTH_STATUS);
  // Digital B telemetry word.
  L.add("HSB_SS_DBTLMRAMCK15", 1, SYNTH_STATUS);
  L.add("HSB_SS_DBTLMROMCK14", 1, SYNTH_STATUS);
  L.add("HSB_SS_DBTLMMEMCK13", 1, SYNTH_STATUS);
  L.add("HSB_SS_DBTLMSPVS1112", 2, SYNTH_STATUS);
  L.add("HSB_SS_DBTLMR5CH10", 1, SYNTH_STATUS);
  L.add("HSB_SS_DBTLMR4CH1709", 1, SYNTH_STATUS);
  L.skip(1);
  for (const char* n : {"HSB_SS_DBTLMSTEPMD07", "HSB_SS_DBTLMINVMD06", "HSB_SS_DBTLMPKSPCV05", "HSB_SS_DBTLMPKNADV04",
                        "HSB_SS_DBTLMPKTGTV03", "HSB_SS_DBTLMSCNNRM02", "HSB_SS_DBTLMR2SHTR01",
                        "HSB_SS_DBTLMR1PWR00"})
    L.add(n, 1, SYNTH_STATUS);
  // Engineering.
  for (const char* n : {"HSB_TS_MIXER17", "HSB_TS_MIXER181920", "HSB_TS_FETAMP17", "HSB_TS_FETAMP18",
                        "HSB_TS_FETAMP19", "HSB_TS_FETAMP20", "HSB_TS_LOCOSC17", "HSB_TS_LOCOSC181920"})
    L.add(n, 16, SYNTH_VALUE, C_THSB);
  // Two 12-bit currents share three bytes, so the next 16-bit field needs no padding.
  L.add("HSB_IS_LOCOSC17", 12, SYNTH_VALUE, C_AMP);
  L.add("HSB_IS_LOCOSC181920", 12, SYNTH_VALUE, C_AMP);
  L.add("HSB_VS_PRTBRIDGE", 16, SYNTH_VALUE, C_V8);
  L.add("HSB_TS_PRTBOARD", 16, SYNTH_VALUE, C_THSB);
  for (int k = 1; k <= 7; ++k) L.add(format_text("HSB_TS_CALIBTARG%d", k), 16, SYNTH_VALUE, C_THSB);
  L.add("HSB_TS_SUBREFL1", 16, SYNTH_VALUE, C_THSB);
  // Calibration views: angle, then the five count slots (channels 16 to 20; 16 is unused).
  for (int v = 1; v <= 8; ++v) {
    L.add(format_text("HSB_XD_SHFT_PS_SV_S%d", v), 16, SYNTH_VALUE, C_ANGLE);
    // One angle and five slots make six entries per view. The spare channel 16 keeps its place, so
    // the real counts begin at offset 2.
    for (int ch = 16; ch <= 20; ++ch) L.add(format_text("HSB_VA_SV_S%d_CH%d", v, ch), 16, ch == 16 ? SYNTH_SPARE : SYNTH_COUNT);
  }
  for (int f = 1; f <= 90; ++f) {
    L.add(format_text("HSB_XD_SHFT_PS_EV_%02d", f), 16, SYNTH_VALUE, C_ANGLE);
    for (int ch = 16; ch <= 20; ++ch) L.add(format_text("HSB_VA_EV_%02d_CH%d", f, ch), 16, ch == 16 ? SYNTH_SPARE : SYNTH_COUNT);
  }
  L.finish();
}

// ---------------------------------------------------------------------------------------
// Text lines of the three files.
const char* kind_tag(synth_kind k) {
  // The tag describes the field for a reader of the text. An alias gets the tag of a value, as it
  // names the same engineering bits; the side suffix in its name is what sets it apart.
  switch (k) {
    case SYNTH_HEADER: return "SH";
    case SYNTH_ID: return "ID";
    case SYNTH_COUNT: return "CT";
    case SYNTH_VALUE: return "EU";
    case SYNTH_STATUS: return "ST";
    case SYNTH_SPARE: return "SP";
    case SYNTH_ALIAS: return "EU";
    case SYNTH_CHECKSUM: return "CK";
  }
  return "??";
}

// The start bit is counted from the end of the primary header, but the byte from the start of the
// packet. A field at bit 99 is written with byte 6 + 12 = 18 and bit 3 within it.
std::string dmap_line(const synth_record& r, const synth_field& f) {
  char b[256];
  const int byte = 6 + f.start / 8;
  std::snprintf(b, sizeof b, "%d | %d | P%03d | %s | %s | %d | %d | %d | %d", r.apid, r.sub_id, r.apid, f.name.c_str(),
                kind_tag(f.kind), f.start, byte, f.start % 8, f.bits);
  return b;
}

// seq is the running line number in the file. The limits are cast to long long because the type
// behind int64_t differs between platforms while the format does not.
std::string curve_line(int seq, const synth_segment& s) {
  char b[256];
  std::snprintf(b, sizeof b, "%d|%s|%d|%c|%d|%s|%s|%lld|%lld", seq, s.name.c_str(), s.poly_key, s.flag, s.scale,
                s.units.c_str(), s.switch_name.c_str(), static_cast<long long>(s.low), static_cast<long long>(s.high));
  return b;
}

// Writes the coefficient texts rather than the parsed numbers, so printing adds no rounding.
std::string poly_line(const synth_poly& p) {
  std::string s = std::to_string(p.key) + "|" + p.name;
  for (const auto& c : p.coef_text) s += "|" + c;
  return s;
}

bool ir_apid(int32_t apid) { return apid >= 404 && apid <= 417; }

// The flexible formats that lack listed names on purpose (tablesynth_options::flex_gaps).
constexpr int32_t k_gap_edf416 = 11;
constexpr int32_t k_gap_edf417 = 12;
bool gap_format(const synth_record& r) {
  return (r.apid == 416 && r.sub_id == k_gap_edf416) || (r.apid == 417 && r.sub_id == k_gap_edf417);
}

// Name of a field as the loader of the given group stores it; empty when it skips the line.
std::string stored_name(const std::string& name, int instrument) {
  // Group 1 drops a name ending in X and strips a final Z, so "IRENG1_SCMIRRORTEMPZ" is stored
  // without its Z and the X alias vanishes. The other groups keep names as they are. An infrared
  // field that merely happens to end in X would be lost, which tablesynth_check reports.
  if (instrument != 1 || name.empty()) return name;
  if (name.back() == 'X') return "";
  if (name.back() == 'Z') return name.substr(0, name.size() - 1);
  return name;
}

// The three curves of a stored mnemonic in a group: pointers to their first segments.
struct curve_set {
  // Slot 0 is the side-A curve (Z), slot 1 the side-B curve (X), slot 2 a curve without a side.
  // The pointers go into t.curves and become invalid when curves are added.
  const synth_segment* c[3] = {nullptr, nullptr, nullptr};
};
curve_set curves_of(const synth_tables& t, const std::string& stored, int instrument) {
  curve_set s;
  for (const synth_segment& seg : t.curves) {
    int slot = 2;
    std::string base = seg.name;
    if (instrument == 1 && !base.empty() && (base.back() == 'Z' || base.back() == 'X')) {
      slot = base.back() == 'Z' ? 0 : 1;
      base.pop_back();
    }
    // Keeps the first segment in table order; segments_of collects the others of the same name
    // later.
    if (base == stored && !s.c[slot]) s.c[slot] = &seg;
  }
  return s;
}

// Sums the terms from the constant upwards and applies the scale. An unknown key clears *ok and
// returns 0, so the result must not be used without looking at the flag.
double poly_value(const synth_tables& t, const synth_segment& seg, double x, bool* ok) {
  for (const synth_poly& p : t.polys) {
    if (p.key != seg.poly_key) continue;
    double v = p.coef[0], pw = 1.0;
    for (int k = 1; k < 6; ++k) {
      pw *= x;
      v += p.coef[k] * pw;
    }
    *ok = true;
    // The scale is a power of two to divide by, which ldexp does exactly for normal results.
    return seg.scale ? std::ldexp(v, -seg.scale) : v;
  }
  *ok = false;
  return 0.0;
}

// The selected curve of a field (DNtoEU's rule) and its segments in count order.
const synth_segment* select_curve(const synth_tables& t, int instrument, const synth_field& field, int board,
                                  int* status, std::string* stored) {
  *stored = stored_name(field.name, instrument);
  const curve_set cs = curves_of(t, *stored, instrument);
  // Status 3 means that no curve belongs to the name, or that the group does not store the name at
  // all. Status 2, set further down, means that curves exist but none fits the board.
  if (stored->empty() || (!cs.c[0] && !cs.c[1] && !cs.c[2])) {
    *status = 3;
    return nullptr;
  }
  const synth_segment* curve = cs.c[2];
  // The name after the seven-character prefix begins with "EDCBOARD", hence the minimum length of
  // 15. This field is exempt from selection by board, since it is the field that tells the board.
  const bool board_mnemonic = stored->size() >= 15 && stored->compare(7, 8, "EDCBOARD") == 0;
  // In group 1, board 1 takes the Z curve and board 2 the X curve. A curve without a side is
  // tested last and so wins when present, except for boards 0 and 3, which select nothing. Other
  // groups see suffixed names as ordinary ones and use slot 2.
  if (instrument == 1 && !board_mnemonic) {
    curve = nullptr;
    if (cs.c[0] && board == 1) curve = cs.c[0];
    if (cs.c[1] && board == 2) curve = cs.c[1];
    if (cs.c[2] && board != 3 && board != 0) curve = cs.c[2];
  }
  *status = curve ? 0 : 2;
  return curve;
}

// Matches the full curve name with its side suffix, so segments of the two sides never mix.
// Sorting by low lets tablesynth_value stop at the first segment that reaches the count.
std::vector<const synth_segment*> segments_of(const synth_tables& t, const synth_segment* curve) {
  std::vector<const synth_segment*> v;
  for (const synth_segment& s : t.curves)
    if (s.name == curve->name) v.push_back(&s);
  std::stable_sort(v.begin(), v.end(), [](const synth_segment* a, const synth_segment* b) { return a->low < b->low; });
  return v;
}

// A curve that names itself as switch, as the two-range curves do, is selected by its own count
// and does not count as switched.
bool switched(const synth_segment* curve, int instrument) {
  return instrument == 1 && !curve->switch_name.empty() && curve->switch_name != curve->name;
}

}  // namespace

// ---------------------------------------------------------------------------------------
void tablesynth_build(synth_tables* t, const tablesynth_options& options) {
  *t = synth_tables{};
  // Parses the same texts that are written to the file, so computed and re-read coefficients
  // agree.
  for (const poly_def& d : k_polys) {
    synth_poly p;
    p.key = d.key;
    p.name = d.name;
    for (int k = 0; k < 6; ++k) {
      p.coef_text[k] = d.c[k];
      p.coef[k] = std::strtod(d.c[k], nullptr);
    }
    t->polys.push_back(p);
  }
  // Microwave packets.
  for (int32_t apid : {257, 259, 260, 261, 262}) build_amsu_a1(t, apid);
  for (int32_t apid : {288, 289, 290}) build_amsu_a2(t, apid);
  build_hsb(t);
  // Infrared and VIS packets. Formats with gaps come before the complete formats of their
  // APID, so the shared index records end with complete positions.
  for (int32_t apid : {404, 405, 406, 407}) build_ir_science(t, apid);
  build_ir_eng1(t, 414, 0, 0);
  build_ir_eng2(t, 415, 0, 0);
  if (options.flex_gaps) build_ir_eng1(t, 416, k_gap_edf416, 2);
  // Formats 3 and 5 of APID 416 hold the same names in different orders, as do formats 4 and 6 of
  // APID 417.
  build_ir_eng1(t, 416, 3, 0);
  build_ir_eng1(t, 416, 5, 1);
  if (options.flex_gaps) build_ir_eng2(t, 417, k_gap_edf417, 2);
  build_ir_eng2(t, 417, 4, 0);
  build_ir_eng2(t, 417, 6, 1);
}

// Group -1 selects all records, 0 the AMSU packets, 1 the infrared and VIS packets and 2 HSB. An
// unknown group selects nothing, so its data map would be an empty file.
bool tablesynth_apid_in_group(int32_t apid, int instrument) {
  switch (instrument) {
    case -1: return true;
    case 0: return apid >= 257 && apid <= 290;
    case 1: return ir_apid(apid);
    case 2: return apid == 342;
    default: return false;
  }
}

// Lines follow record and field order, which matters because readers walk runs of entries by
// offset. Returns -1 if the file cannot be opened or closed.
int tablesynth_write_dmap(const synth_tables& t, const char* path, int instrument) {
  FILE* fp = std::fopen(path, "w");
  if (!fp) return -1;
  for (const synth_record& r : t.records) {
    if (!tablesynth_apid_in_group(r.apid, instrument)) continue;
    for (const synth_field& f : r.fields) std::fprintf(fp, "%s\n", dmap_line(r, f).c_str());
  }
  // fclose flushes the buffer, so a full disk may first show up here.
  return std::fclose(fp) == 0 ? 0 : -1;
}

int tablesynth_write_curves(const synth_tables& t, const char* path) {
  FILE* fp = std::fopen(path, "w");
  if (!fp) return -1;
  int seq = 1;
  // Segments are numbered from 1 in table order, and the segments of one curve get separate
  // numbers.
  for (const synth_segment& s : t.curves) std::fprintf(fp, "%s\n", curve_line(seq++, s).c_str());
  return std::fclose(fp) == 0 ? 0 : -1;
}

int tablesynth_write_polys(const synth_tables& t, const char* path) {
  FILE* fp = std::fopen(path, "w");
  if (!fp) return -1;
  for (const synth_poly& p : t.polys) std::fprintf(fp, "%s\n", poly_line(p).c_str());
  return std::fclose(fp) == 0 ? 0 : -1;
}

// The format number counts just for APIDs 416 and 417, which have several layouts; for others
// sub_id is ignored. The pointer goes into t.records and must not outlive a change to it. Returns
// null if there is no match.
const synth_record* tablesynth_record(const synth_tables& t, int32_t apid, int32_t sub_id) {
  for (const synth_record& r : t.records)
    if (r.apid == apid && (!(apid == 416 || apid == 417) || r.sub_id == sub_id)) return &r;
  return nullptr;
}

int tablesynth_field_index(const synth_record& r, const char* name) {
  for (size_t i = 0; i < r.fields.size(); ++i) {
    const std::string& n = r.fields[i].name;
    // Accepts the full name or the name without its seven-character prefix. Unlike the loaders'
    // prefix match it must be complete, so "AS1_TS_IFAMPCH11" does not find "AS1_TS_IFAMPCH1114".
    if (n == name || (n.size() > 7 && n.compare(7, std::string::npos, name) == 0)) return static_cast<int>(i);
  }
  return -1;
}

double tablesynth_value(const synth_tables& t, int instrument, const synth_field& field, uint32_t count, int board,
                        uint32_t switch_count, int* status) {
  std::string stored;
  const synth_segment* curve = select_curve(t, instrument, field, board, status, &stored);
  // Without any curve the result is the count plus 0.001; with curves but none for the board it is
  // the fill value -9999.
  if (!curve) return *status == 3 ? count + 0.001 : -9999.0;
  const uint32_t s = switched(curve, instrument) ? switch_count : count;
  for (const synth_segment* seg : segments_of(t, curve)) {
    // A 'U' segment gets a limit of 2 to the field width, above any count the field can hold, so
    // it is accepted at once.
    const int64_t high = seg->flag == 'U' ? (int64_t{1} << field.bits) : seg->high;
    // Takes the first segment whose end reaches the count. For a detector temperature with count
    // 40000, the segment ending at 32767 is passed over and the next one gives -7 + 40000 * 0.003
    // = 113 K.
    if (high < static_cast<int64_t>(s)) continue;
    bool ok = false;
    // The polynomial takes the field's own count even when another field's count picked the
    // segment.
    const double v = poly_value(t, *seg, static_cast<double>(count), &ok);
    *status = ok ? 0 : 2;
    return ok ? v : -9999.0;
  }
  *status = 2;
  return -9999.0;
}

// The inverse of tablesynth_value: searches for the count whose converted value is nearest.
// Returns false and leaves *count alone if there is no usable curve, the value is not finite, or
// it lies outside the curve.
bool tablesynth_count(const synth_tables& t, int instrument, const synth_field& field, double value, int board,
                      uint32_t switch_count, uint32_t* count) {
  int status = 0;
  std::string stored;
  const synth_segment* curve = select_curve(t, instrument, field, board, &status, &stored);
  if (!curve || !std::isfinite(value)) return false;
  // Largest count of the field, 4095 for 12 bits. The 64-bit shift keeps this correct for 32-bit
  // fields too.
  const int64_t top = (int64_t{1} << field.bits) - 1;
  const bool by_switch = switched(curve, instrument);
  bool found = false;
  int64_t best = 0;
  double best_err = 0.0, best_step = 0.0;
  for (const synth_segment* seg : segments_of(t, curve)) {
    int64_t lo = 0, hi = top;
    if (by_switch) {
      // The switch count picks the segment; the polynomial takes the field's own count.
      const int64_t high = seg->flag == 'U' ? top + 1 : seg->high;
      if (high < static_cast<int64_t>(switch_count)) continue;
    } else if (seg->flag != 'U') {
      // Clips the segment to what the field can hold; a segment wholly above that range ends up
      // empty and is skipped.
      lo = std::max<int64_t>(seg->low, 0);
      hi = std::min<int64_t>(seg->high, top);
    }
    if (lo > hi) continue;
    bool ok = true;
    auto f = [&](int64_t x) { return poly_value(t, *seg, static_cast<double>(x), &ok); };
    // The value is monotone in the count over a segment: bisection for the last count on
    // the near side of the value, then the nearer of it and its neighbour.
    const bool rising = f(hi) >= f(lo);
    if (!ok) continue;
    int64_t a = lo, b = hi;
    while (b - a > 1) {
      const int64_t m = a + (b - a) / 2;
      // With a rising segment a moves up while its value is not above the target; with a falling
      // one the comparison is reversed. For 2.5 V on polynomial 2 the search ends with a = 2048
      // and b = 2049, and 2048 is exact.
      if ((f(m) <= value) == rising) a = m;
      else b = m;
    }
    for (int64_t x : {a, b}) {
      const double err = std::fabs(f(x) - value);
      // The strict comparison keeps the earlier, lower count on a tie, also between two segments.
      if (!found || err < best_err) {
        found = true;
        best = x;
        best_err = err;
        // Size of one count's step at the best count, measured towards the lower neighbour at the
        // end of the segment. It is the tolerance of the range test: 5 V on a 12-bit 0-5 V field
        // is exactly one step above count 4095 and still accepted, anything higher is not.
        const int64_t other = x < hi ? x + 1 : (x > lo ? x - 1 : x);
        best_step = std::fabs(f(other) - f(x));
      }
    }
    // The switch count picks exactly one segment, so later ones must not compete for the nearest
    // value.
    if (by_switch) break;
  }
  // Values outside the curve: more than one count's step away from the nearest count.
  if (!found || best_err > best_step) return false;
  *count = static_cast<uint32_t>(best);
  return true;
}

// ---------------------------------------------------------------------------------------
int tablesynth_check(const synth_tables& t, std::vector<std::string>* problems) {
  int n = 0;
  // Counts the problem even when the caller passes no list, so the return value alone shows
  // whether the tables are consistent.
  auto problem = [&](const std::string& s) {
    ++n;
    if (problems) problems->push_back(s);
  };
  char b[512];

  for (const synth_record& r : t.records) {
    const std::string where = "APID " + std::to_string(r.apid) + " format " + std::to_string(r.sub_id);
    if (r.length > 8198) problem(where + ": packet longer than the 8198-byte buffer");
    if (r.fields.size() > 3000) problem(where + ": more than 3000 entries");
    int prev = 0;
    for (const synth_field& f : r.fields) {
      // Equal start bits are allowed, because an alias repeats the bits of the field before it.
      if (f.start < prev) problem(where + ": start bit goes down at " + f.name);
      prev = f.start;
      if (f.bits < 1 || f.bits > 32) problem(where + ": bad bit length of " + f.name);
      if (f.start < 0 || f.start + f.bits > (r.length - 6) * 8) problem(where + ": " + f.name + " outside the packet");
      if (f.name.size() > 21) problem(where + ": name longer than 21 characters: " + f.name);
      if (dmap_line(r, f).size() > 127) problem(where + ": data-map line too long for " + f.name);
      const bool ends_x = f.name.back() == 'X', ends_z = f.name.back() == 'Z';
      if (ir_apid(r.apid) && ends_x && f.kind != SYNTH_ALIAS) problem(where + ": " + f.name + " would be skipped");
      if (ir_apid(r.apid) && ends_z) {
        // The index is found from the element's address, so f must remain a reference into
        // r.fields and not become a copy.
        const size_t i = static_cast<size_t>(&f - r.fields.data());
        if (i + 1 >= r.fields.size() || r.fields[i + 1].kind != SYNTH_ALIAS)
          problem(where + ": side-A name " + f.name + " without its side-B alias");
      }
    }
    if (ir_apid(r.apid)) {
      const synth_field& last = r.fields.back();
      if (last.kind != SYNTH_CHECKSUM || last.bits != 16 || last.start % 8 != 0 || 6 + last.start / 8 + 2 != r.length)
        problem(where + ": the checksum is not the packet's last two bytes");
    }
    if (r.apid >= 414 && r.apid <= 417) {
      // Even APIDs (414, 416) are engineering packet 1 and odd ones packet 2, which decides the
      // name of the format word.
      const int k = tablesynth_field_index(r, r.apid % 2 == 0 ? "ENGDATAFORMT1" : "ENGDATAFORMT2");
      if (k < 0 || r.fields[k].start != (18 - 6) * 8 || r.fields[k].bits != 16)
        problem(where + ": the engineering data format is not at bytes 18-19");
    }

    // Listed names under the prefix rules of both kinds of loader: each must resolve to the
    // field of that name (a format with gaps may lack a name, never bind it elsewhere).
    const mnemonic_index* index = mnemonic_index_for_apid(r.apid);
    if (!index) {
      problem(where + ": no index record for the APID");
      // The remaining checks of this record, including those of its offsets and curves, are passed
      // over after this report.
      continue;
    }
    const bool flexible = r.apid == 416 || r.apid == 417;
    for (int instrument : {0, 1}) {
      if (instrument == 1 && !ir_apid(r.apid)) continue;
      std::vector<std::string> stored;
      for (const synth_field& f : r.fields) {
        const std::string s = stored_name(f.name, instrument);
        if (!s.empty()) stored.push_back(s);
      }
      for (int k = 0; k < index->num_slots; ++k) {
        const std::string name = index->names[k];
        int hit = -1;
        // Stops at the first match in packet order, which is why an exact name must come before
        // longer names beginning with it.
        for (size_t i = 0; i < stored.size() && hit < 0; ++i) {
          const std::string& m = stored[i];
          if (m.compare(0, name.size(), name) == 0 || (m.size() >= 7 && m.compare(7, name.size(), name) == 0))
            hit = static_cast<int>(i);
        }
        if (hit < 0) {
          if (!flexible || !gap_format(r)) problem(where + ": listed name " + name + " not found");
          continue;
        }
        // The group that decodes the record must bind the exact name; the other groups only
        // resolve the slots of the records they load (the side-A variant of a name may
        // stand in for it there).
        if (ir_apid(r.apid) != (instrument == 1)) continue;
        const std::string& m = stored[static_cast<size_t>(hit)];
        // The search above accepted a prefix; this asks whether the entry found is the name
        // itself, with or without its seven-character prefix.
        if (m != name && m.compare(std::min<size_t>(7, m.size()), std::string::npos, name) != 0) {
          std::snprintf(b, sizeof b, "%s: listed name %s binds to %s", where.c_str(), name.c_str(), m.c_str());
          problem(b);
        }
      }
    }

    // Runs of consecutive entries that the unpackers walk by offset.
    auto expect = [&](const char* from, int offset, synth_kind kind, const char* what) {
      const int k = tablesynth_field_index(r, from);
      // Names that are absent are not reported here, so a run is examined only when its first
      // entry exists.
      if (k < 0) return;
      // A negative offset that reaches before the first entry turns into a huge unsigned number
      // and fails the range test below.
      const size_t i = static_cast<size_t>(k + offset);
      if (i >= r.fields.size() || r.fields[i].kind != kind) {
        std::snprintf(b, sizeof b, "%s: entry %d after %s is not %s", where.c_str(), offset, from, what);
        problem(b);
      }
    };
    if (r.apid >= 404 && r.apid <= 407) {
      // 2378 infrared counts and 288 VIS counts must be consecutive, with the checksum as the very
      // next entry.
      for (int j = 0; j < 2378 + 288; ++j) expect("PV1S_118", j, SYNTH_COUNT, "a count");
      expect("PV1S_118", 2378 + 288, SYNTH_CHECKSUM, "the checksum");
    }
    if (r.apid == 414 || r.apid == 416) {
      const int scene = tablesynth_field_index(r, "FPSCANANG_023"), cal = tablesynth_field_index(r, "FPSCANANG_001");
      if (scene >= 0 && cal >= 0 && scene != cal + 22) problem(where + ": FPSCANANG_023 is not 22 after FPSCANANG_001");
      for (int f = 0; f < 90; ++f) expect("FPSCANANG_023", f, SYNTH_VALUE, "a scene angle");
      for (int d : {0, 1, 117, 118, 8, 15}) expect("FPSCANANG_001", d, SYNTH_VALUE, "a calibration angle");
    }
    auto a1_groups = [&](const char* first, int groups) {
      for (int g = 0; g < groups; ++g) {
        // The companion words at the odd offsets are not tested, as they carry no value.
        for (int e : {0, 2, 4, 6}) expect(first, 21 * g + e, SYNTH_VALUE, "an angle");
        for (int e = 8; e < 21; ++e) expect(first, 21 * g + e, SYNTH_COUNT, "a count");
      }
    };
    auto six_groups = [&](const char* first, int groups, int counts_from) {
      for (int g = 0; g < groups; ++g) {
        expect(first, 6 * g, SYNTH_VALUE, "an angle");
        for (int e = counts_from; e < 6; ++e) expect(first, 6 * g + e, SYNTH_COUNT, "a count");
      }
    };
    switch (r.apid) {
      case 261: a1_groups("AS1_VA_RFLPOS1SC01_1", 20); break;
      case 259: a1_groups("AS1_VA_REP01RDNG1RF1", 20); break;
      case 262:
      case 260: {
        const char* s = r.apid == 262 ? "AS1_VA_RFLPOS1SC21_2" : "AS1_VA_REP21RDNG2RF1";
        // The anchor is entry 4 of the split group, so offsets -2, 0 and 2 are the angles at
        // entries 2, 4 and 6, and the counts at entries 8 to 20 have offsets 4 to 16.
        for (int e : {-2, 0, 2}) expect(s, e, SYNTH_VALUE, "an angle");
        for (int e = 4; e <= 16; ++e) expect(s, e, SYNTH_COUNT, "a count");
        a1_groups(r.apid == 262 ? "AS1_VA_RFLPOS1SC22_1" : "AS1_VA_REP22RDNG1RF1", 9);
        if (r.apid == 262) {
          for (const char* v : {"AS1_VA_RFLPOS1CCAL_1", "AS1_VA_RFLPOS1WCAL_1"})
            for (int e : {0, 2, 4, 6}) expect(v, e, SYNTH_VALUE, "an angle");
          for (const char* v : {"AS1_VA_RADDTCCA1CH03", "AS1_VA_RADDTWCA1CH03"})
            for (int e = 0; e < 26; ++e) expect(v, e, SYNTH_COUNT, "a count");
        }
        break;
      }
      case 290:
        six_groups("AS2_VA_FP01READING1", 30, 4);
        for (const char* v : {"AS2_VA_COLDCALRDNG1", "AS2_VA_WARMCALRDNG1"})
          for (int e : {0, 2}) expect(v, e, SYNTH_VALUE, "an angle");
        for (const char* v : {"AS2_VA_CCAL1RADCH1", "AS2_VA_WCAL1RADCH1"})
          for (int e = 0; e < 4; ++e) expect(v, e, SYNTH_COUNT, "a count");
        break;
      case 289: six_groups("AS2_VA_REP01READING1", 30, 4); break;
      case 342:
        six_groups("HSB_XD_SHFT_PS_SV_S1", 8, 2);
        six_groups("HSB_XD_SHFT_PS_EV_01", 90, 2);
        for (int e = 0; e < 7; ++e) expect("HSB_TS_CALIBTARG1", e, SYNTH_VALUE, "a calibration temperature");
        break;
      default: break;
    }

    // Every engineering value converts in the group that decodes the record.
    {
      // HSB is checked with the rules of group 0, since names are treated differently in group 1
      // alone.
      const int instrument = ir_apid(r.apid) ? 1 : 0;
      for (const synth_field& f : r.fields) {
        if (f.kind != SYNTH_VALUE || stored_name(f.name, instrument).empty()) continue;
        for (int board : {1, 2}) {
          int status = 0;
          std::string stored;
          if (!select_curve(t, instrument, f, board, &status, &stored))
            problem(where + ": no usable curve for " + f.name + " (group " + std::to_string(instrument) + ")");
          // Outside group 1 the board has no influence, so one pass is enough.
          if (instrument != 1) break;
        }
      }
    }
  }

  // Curves: known polynomials, lines within the reader's limit, contiguous segments, values
  // rising with the count, and one curve-name index entry per base name in each group.
  std::set<int32_t> keys;
  for (const synth_poly& p : t.polys) {
    keys.insert(p.key);
    if (poly_line(p).size() > 127) problem("polynomial line too long: " + p.name);
  }
  int seq = 1;
  for (const synth_segment& s : t.curves) {
    if (!keys.count(s.poly_key)) problem("curve " + s.name + " uses an unknown polynomial");
    if (curve_line(seq++, s).size() > 127) problem("curve line too long: " + s.name);
    if (s.name.size() > 29) problem("curve name longer than 29 characters: " + s.name);
    if (!s.switch_name.empty() && s.switch_name != s.name) problem("curve " + s.name + " names another switch");
  }
  std::map<std::string, std::vector<const synth_segment*>> by_name;
  for (const synth_segment& s : t.curves) by_name[s.name].push_back(&s);
  for (const auto& [name, segs] : by_name) {
    // Compares neighbours in table order, so segments must be listed by ascending count as well as
    // join without a gap.
    for (size_t i = 1; i < segs.size(); ++i)
      if (segs[i]->low != segs[i - 1]->high + 1) problem("curve " + name + " has a gap");
    if (segs.size() == 1 && segs[0]->flag != 'U') problem("curve " + name + " has one segment not flagged U");
    if (segs.size() > 1)
      for (const synth_segment* s : segs)
        if (s->flag != 'S') problem("curve " + name + " has a segment not flagged S");
    for (const synth_segment* s : segs) {
      // A 'U' curve is tested over 16 bits even if its field is narrower, so its polynomial must
      // rise up to 65535.
      const int64_t lo = s->flag == 'U' ? 0 : s->low, hi = s->flag == 'U' ? 65535 : s->high;
      bool ok = true;
      double prev_v = poly_value(t, *s, static_cast<double>(lo), &ok);
      // Samples every seventh count to keep the check short. Equal values count as a failure too,
      // because tablesynth_count needs a strictly monotone curve to find one answer.
      for (int64_t x = lo + 1; x <= hi && ok; x += 7) {
        const double v = poly_value(t, *s, static_cast<double>(x), &ok);
        if (v <= prev_v) {
          problem("curve " + name + " does not rise with the count");
          break;
        }
        prev_v = v;
      }
    }
  }
  for (int instrument : {0, 1}) {
    std::vector<std::pair<std::string, std::string>> sorted;   // key, base name
    for (const synth_segment& s : t.curves) {
      // The lower limit is padded to five digits so that text order equals numeric order for
      // limits up to 65535.
      std::snprintf(b, sizeof b, "%s%05lld", s.name.c_str(), static_cast<long long>(s.low));
      std::string base = s.name;
      // Side curves share one base name in group 1, so their X and Z entries have to lie next to
      // each other once sorted.
      if (instrument == 1 && (base.back() == 'Z' || base.back() == 'X')) base.pop_back();
      sorted.emplace_back(b, base);
    }
    std::sort(sorted.begin(), sorted.end());
    std::set<std::string> seen;
    std::string current;
    for (const auto& [key, base] : sorted) {
      if (base == current) continue;
      current = base;
      // Entries of the current run were passed over above, so a failed insertion means that the
      // base name comes back after a different one.
      if (!seen.insert(base).second)
        problem("curves of " + base + " are not adjacent in key order (group " + std::to_string(instrument) + ")");
    }
  }
  return n;
}
