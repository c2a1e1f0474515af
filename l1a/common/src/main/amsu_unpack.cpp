// Unpackers of the AMSU-A1 (257, 259-262) and AMSU-A2 (288-290) packets.
#include <cmath>
#include <cstddef>

#include "decom.h"
#include "dmap.h"
#include "l1a_records.h"
#include "level0.h"
#include "mnemonics.h"
#include "mode.h"
#include "mw_unpack.h"
#include "mw_unpack_fields.h"

using namespace mwu;

namespace {

// These macros give a field's byte offset within one particular struct, so a table built with XA
// must be applied with xheader_amsu as its target, one built with M1 with AMSU_A1_mode_flags and
// one built with M2 with AMSU_A2_mode_flags. Another target would put the values at unrelated
// offsets.
#define XA(field) static_cast<uint32_t>(offsetof(amsu_xheader, field))
#define M1(field) static_cast<uint32_t>(offsetof(amsu_a1_mode_record, field))
#define M2(field) static_cast<uint32_t>(offsetof(amsu_a2_mode_record, field))

// AMSU-A1 status flags (integers into 8-bit fields).
const line_field kA1Flags[] = {
    {XA(a1_Ant_Full_Scan), "AS1_SS_FULSCNW10B01", K_INT8}, {XA(a1_Ant_Warm_Cal), "AS1_SS_WRMCALW10B02", K_INT8},
    {XA(a1_Ant_Cold_Cal), "AS1_SS_CLDCALW10B03", K_INT8},  {XA(a1_Ant_Nadir), "AS1_SS_NADIRW10B04", K_INT8},
    {XA(a1_ColdCalPstion), "AS1_SS_CLCALW10B56", K_INT8},  {XA(a1_ResetProcessr), "AS1_SS_RSTCDHW10B8", K_INT8},
    {XA(a1_PLO_Redundncy), "AS1_SS_PLORW10B09", K_INT8},   {XA(a1_ScannerPwr_1), "AS1_PS_SCN1PW10B11", K_INT8},
    {XA(a1_ScannerPwr_2), "AS1_PS_SCN2PW10B12", K_INT8},   {XA(a1_PLO_1_Lock_St), "AS1_SS_PLO1LKW10B13", K_INT8},
    {XA(a1_PLO_2_Lock_St), "AS1_SS_PLO2LKW10B14", K_INT8}, {XA(a1_ADC_LatchupFl), "AS1_SS_ADCFLGW10B15", K_INT8},
};

// AMSU-A1 engineering values.
#define A1_VALUES(FEEDHORN_A11)                                                                                     \
  {XA(a11_warm_load_1_temp), "AS1_TS_A11WRMLD1", K_VALUE}, {XA(a11_warm_load_2_temp), "AS1_TS_A11WRMLD2", K_VALUE},    \
      {XA(a11_warm_load_3_temp), "AS1_TS_A11WRMLD3", K_VALUE},                                                      \
      {XA(a11_warm_load_4_temp), "AS1_TS_A11WRMLD4", K_VALUE},                                                      \
      {XA(a11_warm_load_c_temp), "AS1_TS_A11WRMLDCNTR", K_VALUE},                                                   \
      {XA(a12_warm_load_1_temp), "AS1_TS_A12WRMLD1", K_VALUE},                                                      \
      {XA(a12_warm_load_2_temp), "AS1_TS_A12WRMLD2", K_VALUE},                                                      \
      {XA(a12_warm_load_3_temp), "AS1_TS_A12WRMLD3", K_VALUE},                                                      \
      {XA(a12_warm_load_4_temp), "AS1_TS_A12WRMLD4", K_VALUE},                                                      \
      {XA(a12_warm_load_c_temp), "AS1_TS_A12WRMLDCNTR", K_VALUE}, {XA(a11_rf_mux_temp), "AS1_TS_A11RFMUX", K_VALUE}, \
      {XA(a12_rf_mux_temp), "AS1_TS_A12RFMUX", K_VALUE}, {XA(a11_rf_shelf_temp), "AS1_TS_A11RFSHELF", K_VALUE},      \
      {XA(a12_rf_shelf_temp), "AS1_TS_A12RFSHELF", K_VALUE},                                                        \
      {XA(a11_scan_motor_temp), "AS1_TP_A11SCNMTR", K_VALUE},                                                       \
      {XA(a12_scan_motor_temp), "AS1_TP_A12SCNMTR", K_VALUE}, {XA(a11_feedhorn_temp), FEEDHORN_A11, K_VALUE},        \
      {XA(a12_feedhorn_temp), "AS1_SS_A12FEEDHORN", K_VALUE}, {XA(a1_lo_ch3_temp), "AS1_TS_LOCH03", K_VALUE},        \
      {XA(a1_lo_ch4_temp), "AS1_TS_LOCH04", K_VALUE}, {XA(a1_lo_ch5_temp), "AS1_TS_LOCH05", K_VALUE},                \
      {XA(a1_lo_ch6_temp), "AS1_TS_LOCH06", K_VALUE}, {XA(a1_lo_ch7_temp), "AS1_TS_LOCH07", K_VALUE},                \
      {XA(a1_lo_ch8_temp), "AS1_TS_LOCH08", K_VALUE}, {XA(a1_lo_ch15_temp), "AS1_TS_LOCH15", K_VALUE},               \
      {XA(a1_plo2_temp), "AS1_TS_PHLKOSC2", K_VALUE}, {XA(a1_plo1_temp), "AS1_TS_PHLKOSC1", K_VALUE},                \
      {XA(a1_sp_1553_if_temp), "AS1_TS_1553IF", K_VALUE},                                                           \
      {XA(a1_mxr_if_amp_ch3_temp), "AS1_TS_MXAMPCH3", K_VALUE},                                                     \
      {XA(a1_mxr_if_amp_ch4_temp), "AS1_TS_MXAMPCH4", K_VALUE},                                                     \
      {XA(a1_mxr_if_amp_ch5_temp), "AS1_TS_MXAMPCH5", K_VALUE},                                                     \
      {XA(a1_mxr_if_amp_ch6_temp), "AS1_TS_MXAMPCH6", K_VALUE},                                                     \
      {XA(a1_mxr_if_amp_ch7_temp), "AS1_TS_MXAMPCH7", K_VALUE},                                                     \
      {XA(a1_mxr_if_amp_ch8_temp), "AS1_TS_MXAMPCH8", K_VALUE},                                                     \
      {XA(a1_mxr_if_amp_ch9_14_temp), "AS1_TS_MXAMPCH3914", K_VALUE},                                               \
      {XA(a1_mxr_if_amp_ch15_temp), "AS1_TS_MXAMPCH15", K_VALUE},                                                   \
      {XA(a1_if_amp_ch11_14_temp), "AS1_TS_IFAMPCH1114", K_VALUE},                                                  \
      {XA(a1_if_amp_ch10_temp), "AS1_TS_IFAMPCH10", K_VALUE}, {XA(a1_if_amp_ch11_temp), "AS1_TS_IFAMPCH11", K_VALUE}, \
      {XA(a1_if_amp_ch12_temp), "AS1_TS_IFAMPCH12", K_VALUE}, {XA(a1_if_amp_ch13_temp), "AS1_TS_IFAMPCH13", K_VALUE}, \
      {XA(a1_if_amp_ch14_temp), "AS1_TS_IFAMPCH14", K_VALUE}, {XA(a1_dc_dc_conv_temp), "AS1_TX_29DCCONV", K_VALUE},   \
      {XA(a1_prt_ref_v), "AS1_VS_PRTVREF", K_VALUE}, {XA(a1_sp_p5_v), "AS1_VS_SIGPRP5V", K_VALUE},                   \
      {XA(a1_sp_p15_v), "AS1_VS_SIGPRP15V", K_VALUE}, {XA(a1_sp_m15_v), "AS1_VS_SIGPRN15V", K_VALUE},                \
      {XA(a1_sd_p5_v), "AS1_VS_SCNDRP5V", K_VALUE}, {XA(a1_sd_p15_v), "AS1_VS_SCNDRP15V", K_VALUE},                  \
      {XA(a1_sd_m15_v), "AS1_VS_SCNDRN15V", K_VALUE}, {XA(a1_plo_p15_v), "AS1_VS_PLOP15V", K_VALUE},                 \
      {XA(a1_plo_m15_v), "AS1_VS_PLON15V", K_VALUE}, {XA(a1_rcvr_p8_v), "AS1_VS_RCVR8V", K_VALUE},                   \
      {XA(a11_mxr_if_amp_p10_v), "AS1_VS_A11MXAMP10V", K_VALUE},                                                    \
      {XA(a12_mxr_if_amp_p10_v), "AS1_VS_A12MXAMP10V", K_VALUE},                                                    \
      {XA(a1_lo_ch6_p10_v), "AS1_VS_LOCH0610V", K_VALUE}, {XA(a1_lo_ch7_p10_v), "AS1_VS_LOCH0710V", K_VALUE},        \
      {XA(a1_lo_ch3_p10_v), "AS1_VS_LOCH0310V", K_VALUE}, {XA(a1_lo_ch4_p10_v), "AS1_VS_LOCH0410V", K_VALUE},        \
      {XA(a1_lo_ch5_p10_v), "AS1_VS_LOCH0510V", K_VALUE}, {XA(a1_lo_ch8_p10_v), "AS1_VS_LOCH0810V", K_VALUE},        \
      {XA(a1_quiet_bus_curr), "AS1_IS_A1QUIETBUS", K_VALUE},                                                        \
      {XA(a11_noisy_pwr_bus_curr), "AS1_IS_A11NSPWRBUS", K_VALUE},                                                  \
      {XA(a12_noisy_pwr_bus_curr), "AS1_IS_A12NSPWRBUS", K_VALUE},                                                  \
      {XA(a1_if_amp_ch9_temp), "AS1_TS_IFAMPCH09", K_VALUE}, {                                                       \
    XA(a1_det_preamp_temp), "AS1_TS_DETECTOR", K_VALUE                                                              \
  }

// The full list (257, 262) ends with the 15-volt local-oscillator monitor of channel 15; the
// special-calibration packet 2 (260) takes the A1-1 feedhorn temperature from the mnemonic
// as its record lists it and leaves that monitor out.
const line_field kA1Values[] = {A1_VALUES("AS1_SS_A11FEEDHORN"),
                                {XA(a1_lo_ch15_p15_v), "AS1_VS_LOCH1515V", K_VALUE}};
// One entry shorter than kA1Values (66 against 67), so applying it leaves a1_lo_ch15_p15_v in
// xheader_amsu as it was.
const line_field kA1ValuesSp[] = {A1_VALUES("A11FEEDHORN")};
// 66 entries come from A1_VALUES and one is added by hand. As kA1ValuesSp expands the same macro,
// an entry lost or doubled there also stops the build here.
static_assert(sizeof kA1Values / sizeof kA1Values[0] == 67);
#undef A1_VALUES

// AMSU-A1 mode bytes (raw bytes of the mode record).
const line_field kA1Mode[] = {
    {M1(adc_flag), "AS1_SS_ADCFLGW10B15", K_RAW8},     {M1(plo2_lock), "AS1_SS_PLO2LKW10B14", K_RAW8},
    {M1(plo1_lock), "AS1_SS_PLO1LKW10B13", K_RAW8},    {M1(scanner2_power), "AS1_PS_SCN2PW10B12", K_RAW8},
    {M1(scanner1_power), "AS1_PS_SCN1PW10B11", K_RAW8}, {M1(plo_redundancy), "AS1_SS_PLORW10B09", K_RAW8},
    {M1(nadir), "AS1_SS_NADIRW10B04", K_RAW8},         {M1(cold_cal), "AS1_SS_CLDCALW10B03", K_RAW8},
    {M1(warm_cal), "AS1_SS_WRMCALW10B02", K_RAW8},     {M1(full_scan), "AS1_SS_FULSCNW10B01", K_RAW8},
};

// AMSU-A2 integers: the unit serial number (its width depends on the packet), the flags.
#define A2_INTEGERS(SERIAL_KIND)                                                                                      \
  {XA(a2_UnitSerialNum), "AS2_SS_UNITSERIAL", SERIAL_KIND}, {XA(a2_Ant_Full_Scan), "AS2_SS_FULSCNW10B01", K_INT8},      \
      {XA(a2_Ant_Warm_Cal), "AS2_SS_WRMCALW10B02", K_INT8}, {XA(a2_Ant_Cold_Cal), "AS2_SS_CLDCALW10B03", K_INT8},      \
      {XA(a2_Ant_Nadir), "AS2_SS_NADIRW10B04", K_INT8}, {XA(a2_ColdCalPstion), "AS2_SS_CLCALW10B56", K_INT8},          \
      {XA(a2_ResetProcessr), "AS2_SS_RSTCDHW10B8", K_INT8}, {XA(a2_ScannerPwr), "AS2_PS_SCNPW10B11", K_INT8},          \
      {XA(a2_ADC_LatchupFl), "AS2_SS_ADCFLGW10B15", K_INT8}
// Shared by both A2 line tables, so an entry changed here changes what packets 288, 289 and 290
// all store. The last entry's braces are split over the lines; a new entry is easier to insert
// before it.
#define A2_VALUES                                                                                                      \
  {XA(a2_scan_motor_temp), "AS2_TS_A11SCANMD", K_VALUE}, {XA(a2_feedhorn_temp), "AS2_TS_FEEDHORN", K_VALUE},            \
      {XA(a2_rf_diplexer_temp), "AS2_TS_RFDIPLEXER", K_VALUE},                                                          \
      {XA(a2_mxr_if_amp_ch1_temp), "AS2_TS_MXAMCH1", K_VALUE},                                                          \
      {XA(a2_mxr_if_amp_ch2_temp), "AS2_TS_MXAMCH2", K_VALUE}, {XA(a2_sp_1553_if_temp), "AS2_TS_1553IF", K_VALUE},      \
      {XA(a2_subr_temp), "AS2_TS_SUBREFL", K_VALUE}, {XA(a2_dc_dc_conv_temp), "AS2_TS_DCCONV", K_VALUE},                \
      {XA(a2_rf_shelf_temp), "AS2_TS_RFSHELF", K_VALUE}, {XA(a2_det_preamp_temp), "AS2_TS_DETECTOR", K_VALUE},          \
      {XA(a2_warm_load_1_temp), "AS2_TS_WRMLD1", K_VALUE}, {XA(a2_warm_load_2_temp), "AS2_TS_WRMLD2", K_VALUE},         \
      {XA(a2_warm_load_3_temp), "AS2_TS_WRMLD3", K_VALUE}, {XA(a2_warm_load_4_temp), "AS2_TS_WRMLD4", K_VALUE},         \
      {XA(a2_warm_load_5_temp), "AS2_TS_WRMLD5", K_VALUE}, {XA(a2_warm_load_6_temp), "AS2_TS_WRMLD6", K_VALUE},         \
      {XA(a2_warm_load_c_temp), "AS2_TS_WRMLDCENTER", K_VALUE}, {XA(a2_prt_ref_v), "AS2_VS_PRTVREF", K_VALUE},          \
      {XA(a2_sp_p5_v), "AS2_VS_SIGPRP5V", K_VALUE}, {XA(a2_sp_p15_v), "AS2_VS_SIGPRP15V", K_VALUE},                     \
      {XA(a2_sp_m15_v), "AS2_VS_SIGPRN15V", K_VALUE}, {XA(a2_sd_p5_v), "AS2_VS_SCNDRP5V", K_VALUE},                     \
      {XA(a2_sd_p15_v), "AS2_VS_SCNDRP15V", K_VALUE}, {XA(a2_sd_m15_v), "AS2_VS_SCNDRN15V", K_VALUE},                   \
      {XA(a2_mxr_if_amp_p10_v), "AS2_VS_MXAMP10V", K_VALUE}, {XA(a2_lo_ch1_p10_v), "AS2_VS_LOCH0110V", K_VALUE},        \
      {XA(a2_lo_ch2_p10_v), "AS2_VS_LOCH0210V", K_VALUE}, {XA(a2_quiet_bus_curr), "AS2_IS_A2QUIETBUS", K_VALUE},        \
      {XA(a2_noisy_pwr_bus_curr), "AS2_IS_A2NSPWRBUS", K_VALUE}, {XA(a2_lo_ch1_temp), "AS2_TS_LOCH01", K_VALUE}, {      \
    XA(a2_lo_ch2_temp), "AS2_TS_LOCH02", K_VALUE                                                                       \
  }

// The science packet keeps the serial number's low 8 bits, sign-extended; the others its low
// 16 bits.
const line_field kA2LineScience[] = {A2_INTEGERS(K_INT16_SEXT8), A2_VALUES};
// Differs from kA2LineScience only in how the serial number is stored: 200 (0xC8) stays 200 here,
// while the sign-extended low byte in the science table makes it -56.
const line_field kA2LineOther[] = {A2_INTEGERS(K_INT16), A2_VALUES};
// 9 entries from A2_INTEGERS and 31 from A2_VALUES. kA2LineOther is built from the same two
// macros, so its length is covered as well.
static_assert(sizeof kA2LineScience / sizeof kA2LineScience[0] == 40);
#undef A2_INTEGERS
#undef A2_VALUES

// These six mnemonics also occur in A2_INTEGERS: here they go as raw bytes to the mode record,
// there as integers to xheader_amsu. A mnemonic that changes has to change in both lists.
const line_field kA2Mode[] = {
    {M2(adc_flag), "AS2_SS_ADCFLGW10B15", K_RAW8}, {M2(scanner_power), "AS2_PS_SCNPW10B11", K_RAW8},
    {M2(nadir), "AS2_SS_NADIRW10B04", K_RAW8},     {M2(cold_cal), "AS2_SS_CLDCALW10B03", K_RAW8},
    {M2(warm_cal), "AS2_SS_WRMCALW10B02", K_RAW8}, {M2(full_scan), "AS2_SS_FULSCNW10B01", K_RAW8},
};

// Per APID: mode bytes, flags, engineering values.
field_table t257_mode = make_field_table(257, kA1Mode), t257_flags = make_field_table(257, kA1Flags),
            t257_values = make_field_table(257, kA1Values);
// No value table for 259 or 261: the first packet of each A1 pair brings modes and flags, the
// second one (260 or 262) the engineering values.
field_table t259_mode = make_field_table(259, kA1Mode), t259_flags = make_field_table(259, kA1Flags);
field_table t261_mode = make_field_table(261, kA1Mode), t261_flags = make_field_table(261, kA1Flags);
// Takes the special list, whose feedhorn mnemonic differs from the one used for 257 and 262.
field_table t260_values = make_field_table(260, kA1ValuesSp);
field_table t262_values = make_field_table(262, kA1Values);
// For A2 the flags and the engineering values share one line table, so each packet needs two
// tables where 257 needs three.
field_table t288_mode = make_field_table(288, kA2Mode), t288_line = make_field_table(288, kA2LineOther);
field_table t289_mode = make_field_table(289, kA2Mode), t289_line = make_field_table(289, kA2LineOther);
// Only 290 is tied to the science list with the 8-bit serial number.
field_table t290_mode = make_field_table(290, kA2Mode), t290_line = make_field_table(290, kA2LineScience);
#undef XA
#undef M1
#undef M2

// Each of these ties a packet number to the mnemonic of an anchor entry; calling it gives that
// entry's position, and the neighbouring entries are reached from there by fixed steps. The number
// must be that of the packet being unpacked, since 259 and 261 name the same kind of entry
// differently.
cached_position p261_sc21_1{261, "AS1_VA_RFLPOS1SC21_1"};
cached_position p261_sc01_1{261, "AS1_VA_RFLPOS1SC01_1"};
cached_position p259_rep21{259, "AS1_VA_REP21RDNG1RF1"};
cached_position p259_rep01{259, "AS1_VA_REP01RDNG1RF1"};
// Anchors of the first A1-1 angle of the cold and warm views; the A1-2 angles have no anchor of
// their own and are found two entries further on.
cached_position p262_ccal{262, "AS1_VA_RFLPOS1CCAL_1"};
cached_position p262_wcal{262, "AS1_VA_RFLPOS1WCAL_1"};
// Channel 3 of the first view of each kind. The second view follows directly, 13 entries later.
cached_position p262_ccal_counts{262, "AS1_VA_RADDTCCA1CH03"};
cached_position p262_wcal_counts{262, "AS1_VA_RADDTWCA1CH03"};
// Points at the second A1-1 reading of footprint 21, not at the start of a group, which is why
// a1_split_footprint also steps backwards from it.
cached_position p262_sc21_2{262, "AS1_VA_RFLPOS1SC21_2"};
cached_position p262_sc22_1{262, "AS1_VA_RFLPOS1SC22_1"};
cached_position p260_rep21_2{260, "AS1_VA_REP21RDNG2RF1"};
cached_position p260_rep22_1{260, "AS1_VA_REP22RDNG1RF1"};
// A2 packets carry whole scans, so one anchor for the footprints is enough and no footprint is
// split between packets.
cached_position p290_cold{290, "AS2_VA_COLDCALRDNG1"};
cached_position p290_warm{290, "AS2_VA_WARMCALRDNG1"};
cached_position p290_ccal_counts{290, "AS2_VA_CCAL1RADCH1"};
cached_position p290_wcal_counts{290, "AS2_VA_WCAL1RADCH1"};
cached_position p290_fp01{290, "AS2_VA_FP01READING1"};
cached_position p289_rep01{289, "AS2_VA_REP01READING1"};

// Entries of one AMSU-A1 footprint group: e0 A1-1 reading 1, e2 A1-2 reading 1, e4 A1-1
// reading 2, e6 A1-2 reading 2, e8..e20 the counts of channels 3-15.
constexpr int A1_GROUP = 21;
// Channel n sits in counts slot n - 1, so channel 15 is in slot 14. Slots 0 and 1 belong to A2,
// and the A1 code must leave them alone.
constexpr int A1_FIRST_COUNT_SLOT = 2;   // channel 3
// Together with the 8 entries of readings this makes up A1_GROUP: 8 + 13 = 21.
constexpr int A1_CHANNELS = 13;          // channels 3-15
// 4 entries of readings plus the 2 counts.
constexpr int A2_GROUP = 6;
constexpr int A2_CHANNELS = 2;           // channels 1-2 in slots 0-1
// Also the 0-based index of the split footprint, so a loop over this many footprints stops just
// before it.
constexpr int A1_PACKET1_FOOTPRINTS = 20;   // footprints 1-20 whole, 21 first angle
constexpr int A1_SPLIT_FOOTPRINT = 20;      // footprint 21 (0-based 20)

// Guards the first index of cal_ftpt_amsu. The callers test it before they write anything, so a
// line outside the range leaves the shared records as they were.
bool line_ok(int32_t scanset_index) { return scanset_index >= 0 && scanset_index < CAL_SCANSET_SLOTS; }

// Footprints f of the A1 groups that start at `base`, footprint `first` in the first group.
void a1_groups(dmap_node* rec, int32_t base, int first, int n) {
  // The caller keeps first + n within AMSU_FOOTPRINTS; there is no check here. The calls below use
  // 0 with 20 groups, and 21 with AMSU_FOOTPRINTS - 21 groups.
  for (int k = 0; k < n; ++k) {
    amsu_l1a_footprint& fp = footprint_data_amsu[first + k];
    // Group k starts 21 * k entries after the base: for k = 2 that is entry 42, and its channel 3
    // count is entry 42 + 8 = 50.
    const int32_t g = offset_position(base, A1_GROUP * k);
    auto at = [g](int e) { return offset_position(g, e); };
    fp.geo.footprint_index = first + k;
    // The two A1 units alternate within a group, so the readings of one unit lie four entries
    // apart. The odd entries 1, 3, 5 and 7 are not used.
    fp.scanang_a11[0] = value_at(rec, at(0));
    fp.scanang_a12[0] = value_at(rec, at(2));
    fp.scanang_a11[1] = value_at(rec, at(4));
    fp.scanang_a12[1] = value_at(rec, at(6));
    // Entries 8 to 20 go to slots 2 to 14. The same footprint records also take the A2 counts, in
    // slots 0 and 1.
    for (int c = 0; c < A1_CHANNELS; ++c) fp.counts[A1_FIRST_COUNT_SLOT + c] = count_at(rec, at(8 + c));
  }
}

// Footprint 21, whose first angle came in packet 1: s is the entry of its second A1-1
// reading.
void a1_split_footprint(dmap_node* rec, int32_t s) {
  // scanang_a11[0] is not written here: it must already have been stored by a1_packet1 from the
  // packet before, otherwise it still holds what was there earlier.
  amsu_l1a_footprint& fp = footprint_data_amsu[A1_SPLIT_FOOTPRINT];
  auto at = [s](int d) { return offset_position(s, d); };
  fp.geo.footprint_index = A1_SPLIT_FOOTPRINT;
  // With s at entry 4 of a normal group, the steps -2, 0 and 2 are entries 2, 4 and 6 of
  // a1_groups.
  fp.scanang_a12[0] = value_at(rec, at(-2));
  fp.scanang_a11[1] = value_at(rec, at(0));
  fp.scanang_a12[1] = value_at(rec, at(2));
  // Step 4 from s is entry 8, channel 3; the last count, c = 12, is at step 16, entry 20.
  for (int c = 0; c < A1_CHANNELS; ++c) fp.counts[A1_FIRST_COUNT_SLOT + c] = count_at(rec, at(4 + c));
}

// Steps shared by the A1 packet-1 kinds (261, 259): footprint 21's first angle, the footprint
// times, footprints 1-20.
void a1_packet1(dmap_node* rec, const uint8_t* packet, int32_t sc21_1, int32_t groups) {
  // Stored apart from the group loop, which ends at index 19 and so does not reach this footprint.
  footprint_data_amsu[A1_SPLIT_FOOTPRINT].scanang_a11[0] = value_at(rec, sc21_1);
  const double t0 = amsu_time_base(pkt_TAI_time(packet), AMSU_A1_TIME_OFFSET);
  // The times of the whole scan are set from this packet, including those of footprints 21 and up,
  // whose readings come with the second packet. That is why the handlers of 260 and 262 need no
  // packet time.
  for (int f = 0; f < AMSU_FOOTPRINTS; ++f) {
    footprint_data_amsu[f].geo.footprint_index = f;
    // Each time is computed from t0 rather than from the one before, so rounding errors do not add
    // up along the scan.
    AMSU_A1_footprint_time[f] = t0 + AMSU_A1_FOOTPRINT_STEP * f;
  }
  a1_groups(rec, groups, 0, A1_PACKET1_FOOTPRINTS);
}

// Footprints of the A2 groups: e0 reading 1, e2 reading 2, e4 and e5 the counts of
// channels 1 and 2; the footprint times.
void a2_footprints(dmap_node* rec, const uint8_t* packet, int32_t base) {
  // Same rounding of the packet time as for A1, but with the offset and step of A2, so the two
  // units keep separate footprint times.
  const double t0 = amsu_time_base(pkt_TAI_time(packet), AMSU_A2_TIME_OFFSET);
  for (int f = 0; f < AMSU_FOOTPRINTS; ++f) {
    amsu_l1a_footprint& fp = footprint_data_amsu[f];
    // Footprint f starts 6 * f entries after the base: f = 3 reads its angles at 18 and 20 and its
    // counts at 22 and 23.
    const int32_t g = offset_position(base, A2_GROUP * f);
    auto at = [g](int e) { return offset_position(g, e); };
    fp.geo.footprint_index = f;
    AMSU_A2_footprint_time[f] = t0 + AMSU_A2_FOOTPRINT_STEP * f;
    // Angles of the footprints are stored as converted; only calibration angles go through the
    // wrap functions.
    fp.scanang_a2[0] = value_at(rec, at(0));
    fp.scanang_a2[1] = value_at(rec, at(2));
    // Slots 0 and 1 only, so A1 counts already stored for the same footprint survive.
    fp.counts[0] = count_at(rec, at(4));
    fp.counts[1] = count_at(rec, at(5));
  }
}

// The caller must have passed scanset_index through line_ok. A1 and A2 lines both write the same
// cal_tai fields, so for one scanset_index the later call's times stand.
void cal_times(int32_t scanset_index, double t0) {
  for (int v = 0; v < AMSU_CAL_FOOTPRINTS; ++v) cal_ftpt_amsu[scanset_index][v].cal_tai = t0 + AMSU_CAL_VIEW_OFFSET[v];
}

// The calibration views of a special-calibration line: no times, the given count slots
// missing.
void cal_views_missing(int32_t scanset_index, int first_slot, int slots) {
  // Goes over every view of the line, cold and warm alike, as a special-calibration packet gives
  // counts for neither.
  for (amsu_calib_footprint& c : cal_ftpt_amsu[scanset_index]) {
    c.cal_tai = L1A_FILL_DOUBLE;
    // Only the slots of the calling unit are filled: 2 to 14 for packet 260, 0 and 1 for 289. The
    // other unit's counts stay.
    for (int s = 0; s < slots; ++s) c.cal_counts[first_slot + s] = L1A_FILL_COUNT;
  }
}

}  // namespace

// Rounds a non-negative time to the nearest whole second, halves upwards, before the offset is
// added: 100.4 gives 100 and 100.5 gives 101. Truncation goes towards zero, so this rule does not
// carry over to negative times.
double amsu_time_base(double packet_tai, double offset) { return std::trunc(packet_tai + 0.5) + offset; }

// The fill value of a reading that could not be converted stays the fill value.
float amsu_wrap_high_first(float a) {
  // Must come before the wrapping, which would otherwise shift a fill value lying outside -180 to
  // 180 and make it look like a real angle.
  if (a == L1A_FILL_FLOAT) return a;
  // At most one turn is taken off or added: 190 becomes -170, -190 becomes 170, and 180 and -180
  // stay as they are. An angle more than one turn out, such as 600, ends at 240, still outside the
  // range.
  if (a > 180.0f) a -= 360.0f;
  if (a < -180.0f) a += 360.0f;
  return a;
}

// Same limits and same fill rule as amsu_wrap_high_first, with the two tests in the other order. A
// value raised by the first test ends below 180, so the second does not fire on it.
float amsu_wrap_low_first(float a) {
  if (a == L1A_FILL_FLOAT) return a;
  if (a < -180.0f) a += 360.0f;
  if (a > 180.0f) a -= 360.0f;
  return a;
}

// 257: mode bytes, status flags, engineering values.
int32_t put_amsu_a1_no_mode(dmap_node* record) {
  // Touches only the mode record and xheader_amsu; footprints, times and calibration views keep
  // their contents.
  apply_table(t257_mode, record, &AMSU_A1_mode_flags);
  apply_table(t257_flags, record, &xheader_amsu);
  apply_table(t257_values, record, &xheader_amsu);
  return 0;
}

// 259: footprints 1-20 and the first angle of 21, the footprint times, mode bytes, flags.
int32_t put_amsu_a1_sp_calib1(dmap_node* record, const uint8_t* packet) {
  // The position of footprint 21's first angle goes before that of the first group. Both are plain
  // integers, so swapping them would compile and store wrong readings.
  a1_packet1(record, packet, p259_rep21(), p259_rep01());
  apply_table(t259_mode, record, &AMSU_A1_mode_flags);
  apply_table(t259_flags, record, &xheader_amsu);
  return 0;
}

// 260: calibration views missing, the rest of footprint 21, footprints 22-30, engineering.
int32_t put_amsu_a1_sp_calib2(dmap_node* record, int32_t scan_index, int32_t scanset_index) {
  (void)scan_index;
  // A rejected line also returns 0, so the caller cannot tell it from one that was stored.
  if (!line_ok(scanset_index)) return 0;
  // Fills the times and the A1 counts of the line, so that values from an earlier use of this slot
  // are not taken for calibration data.
  cal_views_missing(scanset_index, A1_FIRST_COUNT_SLOT, A1_CHANNELS);
  // Completes the footprint begun by packet 259, which therefore has to be unpacked first for the
  // same scan.
  a1_split_footprint(record, p260_rep21_2());
  // Starts at index 21, just after the split footprint, and takes the remaining AMSU_FOOTPRINTS -
  // 21 groups, 9 for a scan of 30.
  a1_groups(record, p260_rep22_1(), A1_SPLIT_FOOTPRINT + 1, AMSU_FOOTPRINTS - A1_SPLIT_FOOTPRINT - 1);
  apply_table(t260_values, record, &xheader_amsu);
  return 0;
}

// 261: as 259, plus the times of the four calibration views.
int32_t put_amsu_a1_data1(dmap_node* record, int32_t scan_index, int32_t scanset_index, const uint8_t* packet) {
  (void)scan_index;
  // Unlike 259, this packet needs a valid line even for its footprints: without one, nothing of it
  // is stored.
  if (!line_ok(scanset_index)) return 0;
  a1_packet1(record, packet, p261_sc21_1(), p261_sc01_1());
  // Uses the same packet time and offset as a1_packet1, so views and footprints of the scan count
  // from one common origin.
  cal_times(scanset_index, amsu_time_base(pkt_TAI_time(packet), AMSU_A1_TIME_OFFSET));
  apply_table(t261_mode, record, &AMSU_A1_mode_flags);
  apply_table(t261_flags, record, &xheader_amsu);
  return 0;
}

// 262: cold-space and warm-load angles and counts, the rest of footprint 21, footprints
// 22-30, engineering values.
int32_t put_amsu_a1_data2(dmap_node* record, int32_t scan_index, int32_t scanset_index) {
  (void)scan_index;
  if (!line_ok(scanset_index)) return 0;
  const int32_t cold = p262_ccal(), warm = p262_wcal();
  // Only a shorter name for offset_position; here the base is passed on each call, as four
  // different bases are in use.
  const auto at = offset_position;
  for (int i = 0; i < AMSU_ANGLES; ++i) {
    // Angle i starts 4 * i entries after the anchor, with A1-2 two entries later: for i = 1 these
    // are entries 4 and 6. The cold angles are stored as converted, while the warm ones are
    // wrapped.
    xheader_amsu.space_scanang_a11[i] = value_at(record, at(cold, 4 * i));
    xheader_amsu.space_scanang_a12[i] = value_at(record, at(cold, 4 * i + 2));
    xheader_amsu.bb_scanang_a11[i] = amsu_wrap_low_first(value_at(record, at(warm, 4 * i)));
    xheader_amsu.bb_scanang_a12[i] = amsu_wrap_low_first(value_at(record, at(warm, 4 * i + 2)));
  }
  const int32_t cold_counts = p262_ccal_counts(), warm_counts = p262_wcal_counts();
  for (int v = 0; v < AMSU_CAL_FOOTPRINTS; ++v) {
    // Views 0 and 1 are cold, 2 and 3 warm, and v % 2 picks the first or second of each kind. View
    // 3, for instance, starts 13 entries after the warm anchor.
    const int32_t base = at(v < 2 ? cold_counts : warm_counts, A1_CHANNELS * (v % 2));
    for (int c = 0; c < A1_CHANNELS; ++c)
      cal_ftpt_amsu[scanset_index][v].cal_counts[A1_FIRST_COUNT_SLOT + c] = count_at(record, at(base, c));
  }
  // Needs packet 261 of the same scan to have stored the first A1-1 angle already.
  a1_split_footprint(record, p262_sc21_2());
  a1_groups(record, p262_sc22_1(), A1_SPLIT_FOOTPRINT + 1, AMSU_FOOTPRINTS - A1_SPLIT_FOOTPRINT - 1);
  // The full list, so the channel 15 oscillator monitor is updated here, which packet 260 does not
  // do.
  apply_table(t262_values, record, &xheader_amsu);
  return 0;
}

// 288: mode bytes and the per-line fields.
int32_t put_amsu_a2_no_mode(dmap_node* record) {
  // The flags are read twice from the same record, first as raw bytes for the mode record, then as
  // integers with the line fields.
  apply_table(t288_mode, record, &AMSU_A2_mode_flags);
  apply_table(t288_line, record, &xheader_amsu);
  return 0;
}

// 289: footprints and times, calibration views missing, mode bytes, per-line fields.
int32_t put_amsu_a2_sp_calib(dmap_node* record, int32_t scan_index, int32_t scanset_index, const uint8_t* packet) {
  (void)scan_index;
  if (!line_ok(scanset_index)) return 0;
  // Slot 0 onwards, two slots: the A2 channels only, though the view times are set to fill as
  // well.
  cal_views_missing(scanset_index, 0, A2_CHANNELS);
  a2_footprints(record, packet, p289_rep01());
  apply_table(t289_mode, record, &AMSU_A2_mode_flags);
  // Stores the serial number from its low 16 bits, so it can differ from the one packet 290 leaves
  // in the same field.
  apply_table(t289_line, record, &xheader_amsu);
  return 0;
}

// 290: calibration-view times, angles and counts, footprints and times, mode bytes, per-line
// fields.
int32_t put_amsu_a2_data(dmap_node* record, int32_t scan_index, int32_t scanset_index, const uint8_t* packet) {
  (void)scan_index;
  if (!line_ok(scanset_index)) return 0;
  // The views take the A2 offset, matching the origin that a2_footprints uses for the footprint
  // times.
  cal_times(scanset_index, amsu_time_base(pkt_TAI_time(packet), AMSU_A2_TIME_OFFSET));
  const int32_t cold = p290_cold(), warm = p290_warm();
  const auto at = offset_position;
  for (int i = 0; i < AMSU_ANGLES; ++i) {
    // A2 has one set of angles, so its readings are two entries apart rather than four. Here both
    // cold and warm angles are wrapped.
    xheader_amsu.space_scanang_a2[i] = amsu_wrap_high_first(value_at(record, at(cold, 2 * i)));
    xheader_amsu.bb_scanang_a2[i] = amsu_wrap_high_first(value_at(record, at(warm, 2 * i)));
  }
  const int32_t cold_counts = p290_ccal_counts(), warm_counts = p290_wcal_counts();
  for (int v = 0; v < AMSU_CAL_FOOTPRINTS; ++v) {
    // Same view order as for A1 with two counts per view: view 1 starts 2 entries after the cold
    // anchor, view 3 the same distance after the warm one.
    const int32_t base = at(v < 2 ? cold_counts : warm_counts, A2_CHANNELS * (v % 2));
    for (int c = 0; c < A2_CHANNELS; ++c) cal_ftpt_amsu[scanset_index][v].cal_counts[c] = count_at(record, at(base, c));
  }
  // The group layout is the same as in packet 289; only the anchor differs.
  a2_footprints(record, packet, p290_fp01());
  apply_table(t290_mode, record, &AMSU_A2_mode_flags);
  apply_table(t290_line, record, &xheader_amsu);
  return 0;
}
