// The custom record types shared by every product table, and the per-class dimension lists.
#include <cstddef>

#include "swath_tables.h"

namespace {

#define MEMBER(rec, m, type, text) {#m, type, static_cast<int32_t>(offsetof(rec, m)), text}
#define END_MEMBERS {nullptr, 0, 0, nullptr}

const custom_member_entry leng[] = {
    MEMBER(leng_struct, min, NT_FLOAT32, "Minimum of the non-bad values (-9999 when there are none)"),
    MEMBER(leng_struct, max, NT_FLOAT32, "Maximum of the non-bad values (-9999 when there are none)"),
    MEMBER(leng_struct, mean, NT_FLOAT32, "Mean of the non-bad values (-9999 when there are none)"),
    MEMBER(leng_struct, dev, NT_FLOAT32, "Standard deviation of the non-bad values (-9999 when there are none)"),
    MEMBER(leng_struct, num_in, NT_INT32, "Values inside [range_min, range_max]"),
    MEMBER(leng_struct, num_lo, NT_INT32, "Values below range_min"),
    MEMBER(leng_struct, num_hi, NT_INT32, "Values above range_max"),
    MEMBER(leng_struct, num_bad, NT_INT32, "Values equal to the fill value or NaN"),
    MEMBER(leng_struct, range_min, NT_FLOAT32, "Low limit (yellow low); -9999 when missing"),
    MEMBER(leng_struct, range_max, NT_FLOAT32, "High limit (yellow high); -9999 when missing"),
    MEMBER(leng_struct, missing, NT_INT8,
           "Missing limits flags.  Bit 0 (LSB) is 1 when yellow low (range_min) limit is missing; "
           "Bit 1 is high when yellow high (range_max) limit is missing; other bits unused, set to 0."),
    MEMBER(leng_struct, max_track, NT_INT32, "1-based along-track position of the maximum"),
    MEMBER(leng_struct, max_xtrack, NT_INT32, "1-based cross-track position of the maximum"),
    MEMBER(leng_struct, min_track, NT_INT32, "1-based along-track position of the minimum"),
    MEMBER(leng_struct, min_xtrack, NT_INT32, "1-based cross-track position of the minimum"),
    END_MEMBERS};

const custom_member_entry ueng[] = {
    MEMBER(ueng_struct, min, NT_FLOAT32, "Minimum of the non-bad values (-9999 when there are none)"),
    MEMBER(ueng_struct, max, NT_FLOAT32, "Maximum of the non-bad values (-9999 when there are none)"),
    MEMBER(ueng_struct, mean, NT_FLOAT32, "Mean of the non-bad values (-9999 when there are none)"),
    MEMBER(ueng_struct, dev, NT_FLOAT32, "Standard deviation of the non-bad values (-9999 when there are none)"),
    MEMBER(ueng_struct, num, NT_INT32, "Non-bad values"),
    MEMBER(ueng_struct, num_bad, NT_INT32, "Values equal to the fill value or NaN"),
    MEMBER(ueng_struct, max_track, NT_INT32, "1-based along-track position of the maximum"),
    MEMBER(ueng_struct, max_xtrack, NT_INT32, "1-based cross-track position of the maximum"),
    MEMBER(ueng_struct, min_track, NT_INT32, "1-based along-track position of the minimum"),
    MEMBER(ueng_struct, min_xtrack, NT_INT32, "1-based cross-track position of the minimum"),
    END_MEMBERS};

const custom_member_entry eng_pkt_counts[] = {
    MEMBER(eng_pkt_counts_struct, missing_in, NT_INT16, "Packets missing inside the granule"),
    MEMBER(eng_pkt_counts_struct, missing_ends, NT_INT16, "Packets missing at the start or end of the granule"),
    MEMBER(eng_pkt_counts_struct, checksum_err, NT_INT16, "Packets with a checksum error"),
    MEMBER(eng_pkt_counts_struct, good, NT_INT16, "Good packets"),
    END_MEMBERS};

const custom_member_entry vesk_pkt_counts[] = {
    MEMBER(vesk_pkt_counts_struct, missing_in, NT_INT16, "Packets missing inside the granule"),
    MEMBER(vesk_pkt_counts_struct, missing_ends, NT_INT16, "Packets missing at the start or end of the granule"),
    MEMBER(vesk_pkt_counts_struct, at_noop, NT_INT16, "Packets taken while the instrument was in no-operation mode"),
    MEMBER(vesk_pkt_counts_struct, illegal_mode, NT_INT16, "Packets taken in an illegal mode"),
    MEMBER(vesk_pkt_counts_struct, special_cal, NT_INT16, "Packets taken in a special calibration mode"),
    MEMBER(vesk_pkt_counts_struct, invalid_data, NT_INT16, "Packets with invalid data"),
    MEMBER(vesk_pkt_counts_struct, checksum_err, NT_INT16, "Packets with a checksum error"),
    MEMBER(vesk_pkt_counts_struct, good, NT_INT16, "Good packets"),
    END_MEMBERS};

const custom_member_entry hsb_pkt_counts[] = {
    MEMBER(hsb_pkt_counts_struct, missing_in, NT_INT16, "Packets missing inside the granule"),
    MEMBER(hsb_pkt_counts_struct, missing_ends, NT_INT16, "Packets missing at the start or end of the granule"),
    MEMBER(hsb_pkt_counts_struct, at_noop, NT_INT16, "Packets taken while the instrument was in no-operation mode"),
    MEMBER(hsb_pkt_counts_struct, illegal_mode, NT_INT16, "Packets taken in an illegal mode"),
    MEMBER(hsb_pkt_counts_struct, special_cal, NT_INT16, "Packets taken in a special calibration mode"),
    MEMBER(hsb_pkt_counts_struct, invalid_data, NT_INT16, "Packets with invalid data"),
    MEMBER(hsb_pkt_counts_struct, partially_invalid, NT_INT16, "Packets with partially invalid data"),
    MEMBER(hsb_pkt_counts_struct, checksum_err, NT_INT16, "Packets with a checksum error"),
    MEMBER(hsb_pkt_counts_struct, good, NT_INT16, "Good packets"),
    MEMBER(hsb_pkt_counts_struct, bad_scan_sync, NT_INT16, "Packets with a bad scan synchronisation"),
    MEMBER(hsb_pkt_counts_struct, survival_heater, NT_INT16, "Packets taken with the survival heater on"),
    MEMBER(hsb_pkt_counts_struct, ROM_failed, NT_INT16, "Packets reporting a ROM failure"),
    MEMBER(hsb_pkt_counts_struct, RAM_failed, NT_INT16, "Packets reporting a RAM failure"),
    END_MEMBERS};

const custom_member_entry amsu_pkt_counts[] = {
    MEMBER(amsu_pkt_counts_struct, missing_in, NT_INT16, "Packets missing inside the granule"),
    MEMBER(amsu_pkt_counts_struct, missing_ends, NT_INT16, "Packets missing at the start or end of the granule"),
    MEMBER(amsu_pkt_counts_struct, at_noop, NT_INT16, "Packets taken while the instrument was in no-operation mode"),
    MEMBER(amsu_pkt_counts_struct, illegal_mode, NT_INT16, "Packets taken in an illegal mode"),
    MEMBER(amsu_pkt_counts_struct, special_cal, NT_INT16, "Packets taken in a special calibration mode"),
    MEMBER(amsu_pkt_counts_struct, invalid_data, NT_INT16, "Packets with invalid data"),
    MEMBER(amsu_pkt_counts_struct, partially_invalid, NT_INT16, "Packets with partially invalid data"),
    MEMBER(amsu_pkt_counts_struct, checksum_err, NT_INT16, "Packets with a checksum error"),
    MEMBER(amsu_pkt_counts_struct, good, NT_INT16, "Good packets"),
    END_MEMBERS};

const custom_member_entry color_counts[] = {
    MEMBER(color_struct, red_lo_limit, NT_FLOAT32, "Red low limit; -9999 when missing"),
    MEMBER(color_struct, red_lo_cnt, NT_INT32, "Values below the red low limit"),
    MEMBER(color_struct, to_red_lo, NT_INT32, "Transitions into red low"),
    MEMBER(color_struct, yellow_lo_limit, NT_FLOAT32, "Yellow low limit; -9999 when missing"),
    MEMBER(color_struct, yellow_lo_cnt, NT_INT32, "Values between the red low and yellow low limits"),
    MEMBER(color_struct, to_yellow_lo, NT_INT32, "Transitions into yellow low"),
    MEMBER(color_struct, green_cnt, NT_INT32, "Values between the yellow limits"),
    MEMBER(color_struct, to_green, NT_INT32, "Transitions into green"),
    MEMBER(color_struct, yellow_hi_limit, NT_FLOAT32, "Yellow high limit; -9999 when missing"),
    MEMBER(color_struct, yellow_hi_cnt, NT_INT32, "Values between the yellow high and red high limits"),
    MEMBER(color_struct, to_yellow_hi, NT_INT32, "Transitions into yellow high"),
    MEMBER(color_struct, red_hi_limit, NT_FLOAT32, "Red high limit; -9999 when missing"),
    MEMBER(color_struct, red_hi_cnt, NT_INT32, "Values above the red high limit"),
    MEMBER(color_struct, to_red_hi, NT_INT32, "Transitions into red high"),
    MEMBER(color_struct, missing, NT_INT8,
           "Missing limits flags.  Bit 0 (LSB) yellow low, bit 1 yellow high, bit 2 red low, "
           "bit 3 red high limit missing; other bits unused, set to 0."),
    END_MEMBERS};

const custom_member_entry ref_PRT[] = {
    MEMBER(ref_prt_struct, bad_val, NT_INT16, "Readings with an invalid value"),
    MEMBER(ref_prt_struct, lo_lim, NT_INT16, "Readings below the low limit"),
    MEMBER(ref_prt_struct, hi_lim, NT_INT16, "Readings above the high limit"),
    MEMBER(ref_prt_struct, x_scan, NT_INT16, "Readings that failed the cross-scan consistency test"),
    END_MEMBERS};

const custom_member_entry warm_PRT[] = {
    MEMBER(warm_prt_struct, bad_val, NT_INT16, "Readings with an invalid value"),
    MEMBER(warm_prt_struct, lo_lim, NT_INT16, "Readings below the low limit"),
    MEMBER(warm_prt_struct, hi_lim, NT_INT16, "Readings above the high limit"),
    MEMBER(warm_prt_struct, in_scan, NT_INT16, "Readings that failed the in-scan consistency test"),
    MEMBER(warm_prt_struct, x_scan, NT_INT16, "Readings that failed the cross-scan consistency test"),
    END_MEMBERS};

const custom_member_entry prof_range_chk[] = {
    MEMBER(prof_range_chk_struct, flags, NT_UINT8, "Summary bits of the check"),
    MEMBER(prof_range_chk_struct, num_hi_50, NT_UINT8, "Levels more than 50% above the expected range"),
    MEMBER(prof_range_chk_struct, num_lo_50, NT_UINT8, "Levels more than 50% below the expected range"),
    MEMBER(prof_range_chk_struct, num_hi_25, NT_UINT8, "Levels more than 25% above the expected range"),
    MEMBER(prof_range_chk_struct, num_lo_25, NT_UINT8, "Levels more than 25% below the expected range"),
    MEMBER(prof_range_chk_struct, num_hi_10, NT_UINT8, "Levels more than 10% above the expected range"),
    MEMBER(prof_range_chk_struct, num_lo_10, NT_UINT8, "Levels more than 10% below the expected range"),
    MEMBER(prof_range_chk_struct, num_bad, NT_UINT8, "Levels with an invalid value"),
    MEMBER(prof_range_chk_struct, worst_case, NT_FLOAT32, "Largest relative departure from the expected range"),
    END_MEMBERS};

#undef MEMBER
#undef END_MEMBERS

}  // namespace

custom_type_entry vesk_types[num_vesk_types_const] = {
    {"Limited Engineering Struct", "Statistics of a quantity with a valid range", leng, VT_LENG,
     sizeof(leng_struct)},
    {"Unlimited Engineering Struct", "Statistics of a quantity without limits", ueng, VT_UENG,
     sizeof(ueng_struct)},
    {"VESK Engineering Packet Counts", "Counts of the infrared engineering packets of the granule",
     eng_pkt_counts, VT_ENG_PKT_COUNTS, sizeof(eng_pkt_counts_struct)},
    {"VESK Science/Calibration Packet Counts",
     "Counts of the infrared science and calibration packets of the granule", vesk_pkt_counts,
     VT_VESK_PKT_COUNTS, sizeof(vesk_pkt_counts_struct)},
    {"HSB Packet Counts", "Counts of the HSB packets of the granule", hsb_pkt_counts, VT_HSB_PKT_COUNTS,
     sizeof(hsb_pkt_counts_struct)},
    {"AMSU Packet Counts", "Counts of the AMSU-A packets of the granule", amsu_pkt_counts,
     VT_AMSU_PKT_COUNTS, sizeof(amsu_pkt_counts_struct)},
    {"Color Counts", "Counts of a quantity against red and yellow limits", color_counts, VT_COLOR_COUNTS,
     sizeof(color_struct)},
    {"Reference PRT counts", "Counts of rejected reference PRT readings", ref_PRT, VT_REF_PRT,
     sizeof(ref_prt_struct)},
    {"Warm PRT counts", "Counts of rejected warm-load PRT readings", warm_PRT, VT_WARM_PRT,
     sizeof(warm_prt_struct)},
    {"Profile range check", "Range check of a retrieved profile against its expected range",
     prof_range_chk, VT_PROF_RANGE_CHK, sizeof(prof_range_chk_struct)},
};

int32_t num_vesk_types = num_vesk_types_const;

// Record sizes the products depend on.
static_assert(sizeof(leng_struct) == 80);
static_assert(sizeof(ueng_struct) == 56);
static_assert(sizeof(color_struct) == 60);

const char* const dimnames[4] = {"", "GeoTrack", "GeoTrack,GeoXTrack", "GeoTrack,CalXTrack"};
const char* const swgeoname[4] = {"Per Granule", "Along-Track", "Full Swath", "Calibration Full Swath"};
