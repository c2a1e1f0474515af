// Unpacker of the HSB science packet (342): the 90 footprints and 8 calibration views of one
// scan with their times, angles and counts, the calibration-target temperatures, the mode
// bytes and the per-line fields.
#include <cmath>
#include <cstddef>

#include "dmap.h"
#include "l1a_records.h"
#include "level0.h"
#include "mnemonics.h"
#include "mode.h"
#include "mw_unpack.h"
#include "mw_unpack_fields.h"

using namespace mwu;

namespace {

// The offsets are taken within one particular record type, so a table built with XH must be
// applied to an hsb_xheader and one built with MH to an hsb_mode_record; with the wrong base the
// values would land in other fields.
#define XH(field) static_cast<uint32_t>(offsetof(hsb_xheader, field))
#define MH(field) static_cast<uint32_t>(offsetof(hsb_mode_record, field))

// Several of these mnemonics occur again in kHsbLine. Here they are stored as raw bytes, there as
// integers, so a renamed mnemonic has to be changed in both tables.
const line_field kHsbMode[] = {
    {MH(mode_trans_flag), "HSB_SS_IDFLGW1B08", K_RAW8},
    {MH(pixel_data_invalid), "HSB_SS_IDFLGW1B10", K_RAW8},
    {MH(scan_control_status), "HSB_SS_IDFLGW1B11", K_RAW8},
    {MH(processor_check), "HSB_SS_IDFLGW1B12", K_RAW8},
    {MH(power_relay), "HSB_SS_DBTLMR1PWR00", K_RAW8},
    {MH(scan_normal), "HSB_SS_DBTLMSCNNRM02", K_RAW8},
    {MH(park_target), "HSB_SS_DBTLMPKTGTV03", K_RAW8},
    {MH(park_nadir), "HSB_SS_DBTLMPKNADV04", K_RAW8},
    {MH(park_space), "HSB_SS_DBTLMPKSPCV05", K_RAW8},
    {MH(investigation_mode), "HSB_SS_DBTLMINVMD06", K_RAW8},
    {MH(stepped_mode), "HSB_SS_DBTLMSTEPMD07", K_RAW8},
    {MH(relay4_ch17), "HSB_SS_DBTLMR4CH1709", K_RAW8},
    {MH(relay5_ch1820), "HSB_SS_DBTLMR5CH10", K_RAW8},
    {MH(scan_sync), "HSB_SS_IDFLGW1B09", K_RAW8},
    {MH(survival_heater_relay), "HSB_SS_DBTLMR2SHTR01", K_RAW8},
    {MH(rom_check), "HSB_SS_DBTLMROMCK14", K_RAW8},
    {MH(ram_check), "HSB_SS_DBTLMRAMCK15", K_RAW8},
};

// Per-line fields: the power word as a raw byte, the flags as integers into 8-bit fields,
// the engineering values. (A mnemonic whose index slot is -1 leaves -9999.0 in a value.)
const line_field kHsbLine[] = {
    {XH(MDE_Power), "HSB_SS_IDFLGW1B15", K_RAW8},
    {XH(ProcessrCkFlg), "HSB_SS_IDFLGW1B12", K_INT8},
    {XH(ScanCntl_Stat), "HSB_SS_IDFLGW1B11", K_INT8},
    {XH(PixlDataInvld), "HSB_SS_IDFLGW1B10", K_INT8},
    {XH(ScanSyncFlag), "HSB_SS_IDFLGW1B09", K_INT8},
    {XH(ModeTransFlag), "HSB_SS_IDFLGW1B08", K_INT8},
    {XH(Module_ID), "HSB_SS_IDFLGW1B00", K_INT8},
    {XH(RAM_Check), "HSB_SS_DBTLMRAMCK15", K_INT8},
    {XH(ROM_Check), "HSB_SS_DBTLMROMCK14", K_INT8},
    {XH(MemChkStatus), "HSB_SS_DBTLMMEMCK13", K_INT8},
    {XH(SpacViewSelct), "HSB_SS_DBTLMSPVS1112", K_INT8},
    {XH(Chnl_1820Rly5), "HSB_SS_DBTLMR5CH10", K_INT8},
    {XH(Chnl_17Relay4), "HSB_SS_DBTLMR4CH1709", K_INT8},
    {XH(Stepped_Mode), "HSB_SS_DBTLMSTEPMD07", K_INT8},
    {XH(Investgt_Mode), "HSB_SS_DBTLMINVMD06", K_INT8},
    {XH(ParkSpac_View), "HSB_SS_DBTLMPKSPCV05", K_INT8},
    {XH(ParkNadr_View), "HSB_SS_DBTLMPKNADV04", K_INT8},
    {XH(ParkTrgt_View), "HSB_SS_DBTLMPKTGTV03", K_INT8},
    {XH(ScanNorm_Mode), "HSB_SS_DBTLMSCNNRM02", K_INT8},
    {XH(Srvl_Htr_Rly2), "HSB_SS_DBTLMR2SHTR01", K_INT8},
    {XH(PwrRly_Status), "HSB_SS_DBTLMR1PWR00", K_INT8},
    {XH(subrefl_temp), "HSB_TS_SUBREFL1", K_VALUE},
    {XH(mixer_17_temp), "HSB_TS_MIXER17", K_VALUE},
    {XH(mixer_181920_temp), "HSB_TS_MIXER181920", K_VALUE},
    {XH(fet_amp_17_temp), "HSB_TS_FETAMP17", K_VALUE},
    {XH(fet_amp_18_temp), "HSB_TS_FETAMP18", K_VALUE},
    {XH(fet_amp_19_temp), "HSB_TS_FETAMP19", K_VALUE},
    {XH(fet_amp_20_temp), "HSB_TS_FETAMP20", K_VALUE},
    {XH(lom_17_curr), "HSB_IS_LOCOSC17", K_VALUE},
    {XH(lom_181920_temp), "HSB_TS_LOCOSC181920", K_VALUE},
    {XH(lom_17_temp), "HSB_TS_LOCOSC17", K_VALUE},
    {XH(lom_181920_curr), "HSB_IS_LOCOSC181920", K_VALUE},
    {XH(prt_bridge_volt), "HSB_VS_PRTBRIDGE", K_VALUE},
    {XH(prt_board_temp), "HSB_TS_PRTBOARD", K_VALUE},
};
#undef XH
#undef MH

field_table t342_mode = make_field_table(342, kHsbMode);
field_table t342_line = make_field_table(342, kHsbLine);

// Only the first entry of each block is looked up by name. The rest are reached by counting on
// from it, so the data map must keep each block contiguous and in this order.
cached_position p342_sv{342, "HSB_XD_SHFT_PS_SV_S1"};
cached_position p342_ev{342, "HSB_XD_SHFT_PS_EV_01"};
cached_position p342_targets{342, "HSB_TS_CALIBTARG1"};

// Entry 0 of a group is the angle and entries 1 to 5 belong to count slots 0 to 4, which makes
// this the stride between neighbouring views or footprints.
constexpr int HSB_GROUP = 6;          // angle, then the five count slots
constexpr int HSB_TARGETS = 7;        // calibration-target thermometers

// Angle and counts of one view or footprint: slot 0 (the deleted channel) is always 65534.
void hsb_group(dmap_node* rec, int32_t g, float* angle, uint16_t* counts) {
  auto at = [g](int e) { return offset_position(g, e); };
  *angle = value_at(rec, at(0));
  counts[0] = L1A_FILL_COUNT;
  // Slot s lies at entry 1 + s, after the angle. With g = 100, slot 1 comes from entry 102 and
  // slot 4 from 105; entry 101, the place of slot 0, is not read.
  for (int s = 1; s < HSB_CHANNELS; ++s) counts[s] = count_at(rec, at(1 + s));
}

}  // namespace

double hsb_time_base(double packet_tai, int32_t scan_index) {
  // The scan's offset in its scan set: 0, 8/3 or 16/3 s.
  const double d = 8.0 * scan_index / 3.0;
  return std::trunc(packet_tai + 0.491 - 0.1204 - d + 0.5) - 0.491 + d;
}

// Both indices are 0-based. Calibration views are kept per scan set and scan, but the footprints,
// mode bytes and line fields have a single copy that the next call overwrites, so a scan's line
// must be written out before the next scan is unpacked.
int32_t put_hsb(dmap_node* record, int32_t scan_index, int32_t scanset_index, const uint8_t* packet) {
  // The check comes before the first store, so an index outside cal_ftpt_hsb leaves all the
  // records as they were. The return value is 0 here too and does not tell the caller that the
  // packet was skipped.
  if (scanset_index < 0 || scanset_index >= CAL_SCANSET_SLOTS || scan_index < 0 || scan_index >= SCANS_PER_SCANSET)
    return 0;
  const double T = hsb_time_base(pkt_TAI_time(packet), scan_index);

  const int32_t sv = p342_sv();
  for (int v = 0; v < HSB_CAL_FOOTPRINTS; ++v) {
    // The scan set is the first subscript and the view the last, the reverse of the
    // calib_footprint_data_vesk order.
    hsb_calib_footprint& c = cal_ftpt_hsb[scanset_index][scan_index][v];
    c.cal_tai = T + HSB_CAL_VIEW_OFFSET[v];
    hsb_group(record, offset_position(sv, HSB_GROUP * v), &c.cal_scanang, c.cal_counts);
  }

  const int32_t ev = p342_ev();
  for (int f = 0; f < HSB_FOOTPRINTS; ++f) {
    hsb_l1a_footprint& fp = footprint_data_hsb[f];
    fp.geo.footprint_index = f;
    // Each time is computed from T rather than from the previous footprint, so rounding errors do
    // not build up along the scan.
    fp.geo.Time = T + HSB_FOOTPRINT_STEP * f;
    // The last footprint, f = 89, starts 534 entries after the first one.
    hsb_group(record, offset_position(ev, HSB_GROUP * f), &fp.geo.scanang, fp.counts);
  }

  const int32_t targets = p342_targets();
  // The temperatures are separate members, and this list ties them to consecutive entries: k = 0
  // fills cal_temp_1. It must have HSB_TARGETS pointers, since a larger constant alone would leave
  // null ones for the loop to write through.
  float* cal_temp[HSB_TARGETS] = {&xheader_hsb.cal_temp_1, &xheader_hsb.cal_temp_2, &xheader_hsb.cal_temp_3,
                                  &xheader_hsb.cal_temp_4, &xheader_hsb.cal_temp_5, &xheader_hsb.cal_temp_6,
                                  &xheader_hsb.cal_temp_7};
  for (int k = 0; k < HSB_TARGETS; ++k) *cal_temp[k] = value_at(record, offset_position(targets, k));

  // Each table must be paired with the record its offsets were taken from.
  apply_table(t342_mode, record, &HSB_mode_flags);
  apply_table(t342_line, record, &xheader_hsb);
  return 0;
}
