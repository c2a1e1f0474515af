// Unpackers of the infrared engineering packets: the fixed formats 414 and 415, whose
// mnemonics are found through the index records VESK_FIXED1_mn and VESK_FIXED2_mn, and the
// flexible formats 416 and 417, whose mnemonics are looked up by name in the packet's own
// data-map record (the record of its engineering data format).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dmap.h"
#include "eu_convert.h"
#include "ir_unpack.h"
#include "l1a_records.h"
#include "mnemonics.h"
#include "mw_unpack_fields.h"
#include "packet_state.h"
#include "pge.h"
#include "vesk_msg.h"

namespace {

enum field_kind : uint8_t {
  K_VALUE,    // float field: the engineering value
  K_WORD16,   // 16-bit field: the value truncated, its low 16 bits (fill 65534)
  K_FLAG8,    // 8-bit status field: the value truncated, its low 8 bits (fill 32)
  K_DCR8,     // DC-restore flag: the value truncated, its low 8 bits (fill 0)
};

struct eng_field {
  bool vis;               // the field lies in xheader_vis (else xheader_vesk)
  uint32_t offset;        // byte offset in its record
  const char* mnemonic;   // name without the packet-family prefix
  field_kind kind;
};

#define XV(f) false, static_cast<uint32_t>(offsetof(vesk_xheader, f))
#define XS(f) true, static_cast<uint32_t>(offsetof(vis_xheader, f))

// Engineering packet 1 after the angles, the mode bytes and the chopper values, in the
// order they are written; the board indicator comes first after the format word and has
// its own name per format (below).
const eng_field k_eng1_head[] = {
    {XV(EngDataFormt1), "ENGDATAFORMT1", K_WORD16},
};
const eng_field k_eng1_fields[] = {
    {XV(OpMode), "OPMODE", K_WORD16},
    {XV(DpCircCount), "DPCIRCCOUNT", K_WORD16},
    {XV(ScMirrorTemp), "SCMIRRORTEMP", K_VALUE},
    {XV(ScHeadTemp1), "SCHEADTEMP1", K_VALUE},
    {XV(CaBbTemp3), "CABBTEMP3", K_VALUE},
    {XV(CaBbTemp4), "CABBTEMP4", K_VALUE},
    {XV(SpEntFiltTmp), "SPENFILTTEMP", K_VALUE},
    {XV(SpOptBnchTmp2), "SPOPTBCHTMP2", K_VALUE},
    {XV(SpOptBnchTmp3), "SPOPTBCHTMP3", K_VALUE},
    {XV(DpCircBasThr), "DPCIRCBASTHR", K_WORD16},
    {XV(DpPvDcRstrM3), "DPPVDCRSTRM3", K_DCR8},
    {XV(DpPvDcRstrM4), "DPPVDCRSTRM4", K_DCR8},
    {XV(DpPvDcRstrM5), "DPPVDCRSTRM5", K_DCR8},
    {XV(DpPvDcRstrM6), "DPPVDCRSTRM6", K_DCR8},
    {XV(DpPvDcRstrM7), "DPPVDCRSTRM7", K_DCR8},
    {XV(DpPvDcRstrM8), "DPPVDCRSTRM8", K_DCR8},
    {XV(DpPvDcRstrM9), "DPPVDCRSTRM9", K_DCR8},
    {XV(DpPvDcRstrM10), "DPPVDCRSTRM10", K_DCR8},
    {XV(FpDetTempVA), "FPDETTEMPVA", K_VALUE},
    {XV(FpDetTempVB), "FPDETTEMPVB", K_VALUE},
    {XV(SpTemperature), "SPTEMP", K_VALUE},
    {XV(SpGratngTemp1), "SPGRATNGTMP1", K_VALUE},
    {XV(SpGratngTemp2), "SPGRATNGTMP2", K_VALUE},
    {XS(ViSnsrArrTemp), "VISNSRARRTMP", K_VALUE},
    {XS(ScHeadTemp1), "SCHEADTEMP1", K_VALUE},
    {XS(PhoPowerVolt), "PHOPOWERVOLT", K_VALUE},
    {XS(PhotoCalOn), "PHOTOCALON", K_VALUE},
    {XS(PhoCalLamp1On), "PHOCALLAMP1ON", K_VALUE},
    {XS(PhoCalLamp2On), "PHOCALLAMP2ON", K_VALUE},
    {XS(PhoCalLamp3On), "PHOCALLAMP3ON", K_VALUE},
};
// Written by the flexible format 416 only.
const eng_field k_eng1_flex_fields[] = {
    {XV(ScOpModeCurr), "SCOPMODECURR", K_FLAG8},
    {XV(ScOpModeCmded), "SCOPMODECMDED", K_FLAG8},
};
// Engineering packet 2: the status flags.
const eng_field k_eng2_flags[] = {
    {XV(RTShrdMemFail), "RTSHRDMEMFAIL", K_FLAG8}, {XV(AmaRelayFaild), "AMARELAYFAILD", K_FLAG8},
    {XV(MemoryFail), "MEMORYFAIL", K_FLAG8},       {XV(ROMCksumError), "ROMCKSUMERROR", K_FLAG8},
    {XV(RTMessgeError), "RTMESSGEERROR", K_FLAG8}, {XV(MissingEDTC), "MISSINGEDTC", K_FLAG8},
    {XV(MissngTimSync), "MISSNGTIMSYNC", K_FLAG8}, {XV(VCXOConstrErr), "VCXOCONSTRERR", K_FLAG8},
    {XV(InsClkHldgOvw), "INSCLKHLDGOVW", K_FLAG8}, {XV(InstClkAdjust), "INSTCLKADJUST", K_FLAG8},
    {XV(ResetCause), "RESETCAUSE", K_FLAG8},       {XV(ICIProtFault), "ICIPROTFAULT", K_FLAG8},
    {XV(ICIInvalRange), "ICIINVALRANGE", K_FLAG8}, {XV(ICIInvChannel), "ICIINVCHANNEL", K_FLAG8},
    {XV(RTBITFail), "RTBITFAIL", K_FLAG8},         {XV(AmaStepFailed), "AMASTEPFAILED", K_FLAG8},
    {XV(Ama3EndState), "AMA3ENDSTATE", K_FLAG8},   {XV(Ama2EndState), "AMA2ENDSTATE", K_FLAG8},
    {XV(ScnrOpnFail), "SCNROPNFAIL", K_FLAG8},     {XV(Ama1EndState), "AMA1ENDSTATE", K_FLAG8},
    {XV(AmaSwStatus), "AMASWSTATUS", K_FLAG8},     {XV(ScannrAtPoint), "SCANNRATPOINT", K_FLAG8},
    {XV(AmaInvSwState), "AMAINVSWSTATE", K_FLAG8},
};

#undef XV
#undef XS

// Where the entries of a packet's mnemonics lie: through the APID's index record (fixed
// formats) or by name in the record (flexible formats).
struct locator {
  dmap_node* record;
  const mnemonic_index* index;   // null for a flexible format

  // Entry position of a mnemonic, -1 when the record lacks it.
  int32_t position(const char* name) const {
    int32_t pos = -1;
    if (index) {
      const int32_t slot = mnemonic_slot(index, name);
      pos = slot < 0 ? -1 : index->slots[slot];
    } else {
      pos = find_index(record, name, 0);
    }
    return valid(pos) ? pos : -1;
  }
  bool valid(int64_t pos) const { return pos >= 0 && pos < static_cast<int64_t>(record->num_entries); }
};

// The engineering value at a position; -9999 for an absent entry.
double value_at(const locator& l, int64_t pos) {
  if (!l.valid(pos)) return EU_FILL;
  int32_t status = 0;
  return DNtoEU(&l.record->entries[pos], &status);
}

// The value truncated toward zero; false when the entry is absent or the conversion could
// not be made (its -9999 would otherwise read as a plausible word).
bool integer_at(const locator& l, int32_t pos, int32_t* out) { return mwu::integer_at(l.record, pos, out); }

uint8_t raw_byte_at(const locator& l, int32_t pos) { return mwu::raw_at(l.record, pos); }

void store_field(const eng_field& f, const locator& l, int32_t pos) {
  unsigned char* base =
      f.vis ? reinterpret_cast<unsigned char*>(&xheader_vis) : reinterpret_cast<unsigned char*>(&xheader_vesk);
  unsigned char* p = base + f.offset;
  int32_t v = 0;
  switch (f.kind) {
    case K_VALUE: {
      const float x = static_cast<float>(value_at(l, pos));
      std::memcpy(p, &x, sizeof x);
      break;
    }
    case K_WORD16: {
      const uint16_t w = integer_at(l, pos, &v) ? static_cast<uint16_t>(v & 0xFFFF) : L1A_FILL_COUNTER16;
      std::memcpy(p, &w, sizeof w);
      break;
    }
    case K_FLAG8: {
      const uint8_t b = integer_at(l, pos, &v) ? static_cast<uint8_t>(v & 0xFF) : L1A_FILL_STATUS8;
      std::memcpy(p, &b, sizeof b);
      break;
    }
    case K_DCR8: {
      const int8_t b = integer_at(l, pos, &v) ? static_cast<int8_t>(v & 0xFF) : VESK_FILL_DCR;
      std::memcpy(p, &b, sizeof b);
      break;
    }
  }
}

template <size_t N>
void store_fields(const eng_field (&fields)[N], const locator& l) {
  for (const eng_field& f : fields) store_field(f, l, l.position(f.mnemonic));
}

// Engineering packet 1, both formats. `board_name` is the board indicator's mnemonic,
// `flexible` adds the scanner modes and the rule that both chopper voltages must be there.
void unpack_eng1(const locator& l, const char* module, const char* board_name, bool flexible, int32_t scan_index,
                 int32_t scanset_index) {
  // 1. Scene scan angles: 90 entries from "FPSCANANG_023".
  const int32_t scene = l.position("FPSCANANG_023");
  for (int f = 0; f < VESK_FOOTPRINTS; ++f) {
    const float a = scene < 0 ? L1A_FILL_FLOAT : static_cast<float>(value_at(l, int64_t{scene} + f));
    footprint_data_vesk[f].geo.scanang = footprint_data_vis[f].geo.scanang = a;
  }
  // 2. Calibration scan angles from "FPSCANANG_001".
  const int32_t cal = l.position("FPSCANANG_001");
  const bool line_ok = scan_index >= 0 && scan_index < SCANS_PER_SCANSET && scanset_index >= 0 &&
                       scanset_index < CAL_SCANSET_SLOTS;
  if (line_ok) {
    for (int p = 0; p < VESK_CAL_FOOTPRINTS; ++p) {
      const float a =
          cal < 0 ? L1A_FILL_FLOAT : static_cast<float>(value_at(l, int64_t{cal} + VESK_CAL_ANGLE_OFFSET[p]));
      calib_footprint_data_vesk[p][scan_index][scanset_index].cal_scanang = a;
      calib_footprint_data_vis[p][scan_index][scanset_index].cal_scanang = a;
    }
  }
  // 3. Mode bytes.
  VESK_mode_flags.op_mode = raw_byte_at(l, l.position("OPMODE_MODE"));
  VESK_mode_flags.op_submode = raw_byte_at(l, l.position("OPMODE_SUBMOD"));
  VESK_mode_flags.cal_function = raw_byte_at(l, l.position("OPMODE_CALFUN"));
  VESK_mode_flags.cal_phase = raw_byte_at(l, l.position("OPMODE_CALPHS"));
  // 4. Chopper side.
  const int32_t pa = l.position("CHPOWERV0A"), pb = l.position("CHPOWERV0B");
  int32_t side = 0;
  if (!flexible || (pa >= 0 && pb >= 0)) side = vesk_chopper_side(value_at(l, pa), value_at(l, pb));
  if (side == 0) {
    xheader_vesk.ChPhaseErr = xheader_vesk.CaBbTempV1 = xheader_vesk.CaBbTempV2 = L1A_FILL_FLOAT;
    if (print_Level1A >= 1) vesk_msg(IRU_CHOPPER_SIDE, module, module, scanset_index, scan_index);
  } else {
    const bool a = side == 1;
    xheader_vesk.ChPhaseErr = static_cast<float>(value_at(l, l.position(a ? "CHPHASEERRVAH" : "CHPHASEERRVBH")));
    xheader_vesk.CaBbTempV1 = static_cast<float>(value_at(l, l.position(a ? "CABBTEMPV1A" : "CABBTEMPV1B")));
    xheader_vesk.CaBbTempV2 = static_cast<float>(value_at(l, l.position(a ? "CABBTEMPV2A" : "CABBTEMPV2B")));
  }
  // 5. The engineering fields.
  store_fields(k_eng1_head, l);
  const eng_field board = {false, static_cast<uint32_t>(offsetof(vesk_xheader, EdABIndic1)), board_name, K_VALUE};
  store_field(board, l, l.position(board_name));
  store_fields(k_eng1_fields, l);
  if (flexible) store_fields(k_eng1_flex_fields, l);
  // The VIS line carries the operations mode word of the infrared line.
  xheader_vis.OpMode = xheader_vesk.OpMode;
}

}  // namespace

int32_t vesk_chopper_side(double power_a, double power_b) {
  const bool a = power_a >= VESK_CHOPPER_ON_LOW && power_a <= VESK_CHOPPER_ON_HIGH;
  const bool b = power_b >= VESK_CHOPPER_ON_LOW && power_b <= VESK_CHOPPER_ON_HIGH;
  if (a == b) return 0;
  return a ? 1 : 2;
}

int32_t put_fixed_hr_eng1_vesk(dmap_node* record, int32_t scan_index, int32_t scanset_index) {
  const locator l{record, mnemonic_index_for_apid(414)};
  if (!l.index) return -1;
  unpack_eng1(l, "put_fixed_hr_eng1_vesk", "EDCBOARD", false, scan_index, scanset_index);
  return 0;
}

int32_t put_flex_hr_eng1_vesk(dmap_node* record, int32_t scan_index, int32_t scanset_index) {
  const locator l{record, nullptr};
  unpack_eng1(l, "put_flex_hr_eng1_vesk", "EDCBOARD_HR1", true, scan_index, scanset_index);
  return 0;
}

int32_t put_fixed_hr_eng2_vesk(dmap_node* record) {
  const locator l{record, mnemonic_index_for_apid(415)};
  if (!l.index) return -1;
  static const eng_field head[] = {
      {false, static_cast<uint32_t>(offsetof(vesk_xheader, EngDataFormt2)), "ENGDATAFORMT2", K_WORD16},
      {false, static_cast<uint32_t>(offsetof(vesk_xheader, EdABIndic2)), "EDCBOARD", K_VALUE},
  };
  store_fields(head, l);
  store_fields(k_eng2_flags, l);
  return 0;
}

int32_t put_flex_hr_eng2_vesk(dmap_node* record) {
  const locator l{record, nullptr};
  static const eng_field head[] = {
      {false, static_cast<uint32_t>(offsetof(vesk_xheader, EngDataFormt2)), "ENGDATAFORMT2", K_WORD16},
  };
  store_fields(head, l);
  store_fields(k_eng2_flags, l);
  return 0;
}
