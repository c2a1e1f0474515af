// Packet states and checks of the level-1A decoding: the mode records that hold the state of
// each packet kind of the current scan (with the mode words the unpackers copy into them and
// the decision flags of the mode processing), the per-scan checksum flags, and the state
// machine that every packet placed in the current scan passes through.
//
// Data states: 0 process, 1 special, 2 erroneous, 3 missing; 4 is a working value (present,
// not yet judged) that the mode processing replaces before a line is written. Every holder
// starts a scan at 3; the first good packet moves it to 4 (engineering packets straight to
// 0); a second packet, a checksum failure, a record with missing mnemonics, a flexible
// format with problems or a packet without mode (APIDs 257, 288) makes it 2.
//
// Where each APID's state lives:
//   257, 259, 261   AMSU_A1_mode_flags.packet1_state (the APID in packet1_apid)
//   260, 262        AMSU_A1_mode_flags.packet2_state (the APID in packet2_apid)
//   288, 289, 290   AMSU_A2_mode_flags.packet_state
//   342             HSB_mode_flags.packet_state
//   404             state of infrared and VIS footprint n (footprint_data_vesk, _vis)
//   405, 406, 407   state of calibration view n of the scan in calib_footprint_data_vesk
//                   and calib_footprint_data_vis
//   414, 416        VESK_mode_flags.eng1_state
//   415, 417        VESK_mode_flags.eng2_state
#pragma once
#include <cstddef>
#include <cstdint>

#include "pgs_types.h"

struct dmap_node;
struct l1a_decode_run;

// Every state starts at 3 (missing), every other field at 0.
//
// Infrared mode record. The mode words hold the raw value of their mnemonic in the latest
// engineering packet 1 (32 when a flexible format lacks it).
struct vesk_mode_record {
  uint8_t eng1_state = 3;      // engineering packet 1 (APID 414/416)
  uint8_t eng2_state = 3;      // engineering packet 2 (APID 415/417)
  uint8_t op_mode = 0;         // "OPMODE_MODE": 0 Standby .. 6 Survival
  uint8_t op_submode = 0;      // "OPMODE_SUBMOD"
  uint8_t cal_function = 0;    // "OPMODE_CALFUN"
  uint8_t cal_phase = 0;       // "OPMODE_CALPHS"
  int32_t illegal_mode = 0;    // 1 when op_mode > 6 (mode processing)
  int32_t eng1_absent = 0;     // 1 when eng1_state is not 0 (mode processing)
};

// HSB mode record: the state of the HSB packet and the raw values of its mode words.
struct hsb_mode_record {
  uint8_t packet_state = 3;
  uint8_t mode_trans_flag = 0;         // "HSB_SS_IDFLGW1B08"
  uint8_t pixel_data_invalid = 0;      // "HSB_SS_IDFLGW1B10"
  uint8_t scan_control_status = 0;     // "HSB_SS_IDFLGW1B11"
  uint8_t processor_check = 0;         // "HSB_SS_IDFLGW1B12"
  uint8_t power_relay = 0;             // "HSB_SS_DBTLMR1PWR00"
  uint8_t scan_normal = 0;             // "HSB_SS_DBTLMSCNNRM02"
  uint8_t park_target = 0;             // "HSB_SS_DBTLMPKTGTV03"
  uint8_t park_nadir = 0;              // "HSB_SS_DBTLMPKNADV04"
  uint8_t park_space = 0;              // "HSB_SS_DBTLMPKSPCV05"
  uint8_t investigation_mode = 0;      // "HSB_SS_DBTLMINVMD06"
  uint8_t stepped_mode = 0;            // "HSB_SS_DBTLMSTEPMD07"
  uint8_t relay4_ch17 = 0;             // "HSB_SS_DBTLMR4CH1709"
  uint8_t relay5_ch1820 = 0;           // "HSB_SS_DBTLMR5CH10"
  uint8_t mode_conflict = 0;           // set by the mode processing
  uint8_t mode_error = 0;              // set by the mode processing
  uint8_t scan_sync = 0;               // "HSB_SS_IDFLGW1B09"
  uint8_t survival_heater_relay = 0;   // "HSB_SS_DBTLMR2SHTR01"
  uint8_t rom_check = 0;               // "HSB_SS_DBTLMROMCK14"
  uint8_t ram_check = 0;               // "HSB_SS_DBTLMRAMCK15"
};

// AMSU-A1 mode record: the states of packets 1 and 2 with the APIDs that filled them, and the
// raw values of the mode words of the latest packet 1.
struct amsu_a1_mode_record {
  int32_t packet1_state = 3;
  int32_t packet2_state = 3;
  int32_t packet1_apid = 0;
  int32_t packet2_apid = 0;
  uint8_t adc_flag = 0;         // "AS1_SS_ADCFLGW10B15"
  uint8_t plo2_lock = 0;        // "AS1_SS_PLO2LKW10B14"
  uint8_t plo1_lock = 0;        // "AS1_SS_PLO1LKW10B13"
  uint8_t scanner2_power = 0;   // "AS1_PS_SCN2PW10B12"
  uint8_t scanner1_power = 0;   // "AS1_PS_SCN1PW10B11"
  uint8_t plo_redundancy = 0;   // "AS1_SS_PLORW10B09"
  uint8_t nadir = 0;            // "AS1_SS_NADIRW10B04"
  uint8_t cold_cal = 0;         // "AS1_SS_CLDCALW10B03"
  uint8_t warm_cal = 0;         // "AS1_SS_WRMCALW10B02"
  uint8_t full_scan = 0;        // "AS1_SS_FULSCNW10B01"
  uint8_t mode_conflict = 0;    // set by the mode processing
  uint8_t mode_error = 0;
  uint8_t single_scanner = 0;
};

// AMSU-A2 mode record.
struct amsu_a2_mode_record {
  uint8_t packet_state = 3;
  uint8_t adc_flag = 0;         // "AS2_SS_ADCFLGW10B15"
  uint8_t scanner_power = 0;    // "AS2_PS_SCNPW10B11"
  uint8_t nadir = 0;            // "AS2_SS_NADIRW10B04"
  uint8_t cold_cal = 0;         // "AS2_SS_CLDCALW10B03"
  uint8_t warm_cal = 0;         // "AS2_SS_WRMCALW10B02"
  uint8_t full_scan = 0;        // "AS2_SS_FULSCNW10B01"
  uint8_t mode_conflict = 0;
  uint8_t mode_error = 0;
};

extern vesk_mode_record VESK_mode_flags;
extern hsb_mode_record HSB_mode_flags;
extern amsu_a1_mode_record AMSU_A1_mode_flags;
extern amsu_a2_mode_record AMSU_A2_mode_flags;

// Checksum flags of the scan (cleared at the start of every scan, set to 1 on a failure):
// 0 AMSU-A1 and HSB, 1 AMSU-A2, 96 infrared engineering packet 1, 97 packet 2; an infrared
// footprint or view at its position in scan order (space views 0 and 1 at 0 and 1, the
// blackbody view at 2, the spectral view at 3, scene footprint n at 4 + n, space views 2 and
// 3 at 94 and 95).
inline constexpr int CHECKSUM_FLAGS = 100;
extern int16_t checksum_errors[CHECKSUM_FLAGS];
// Position in checksum_errors of an infrared footprint (APID 404) or view (405-407) number.
int32_t checksum_flag_position(int32_t apid, int32_t footprint);

// Advances the state of the record that the packet fills and runs the checksum test.
// footprint: the footprint or view number of an infrared science packet (get_fpn), else 0;
// scan_index 0..2 and scanset_index 0..134 of the current scan; packet_tai its time (for the
// message of a checksum failure). The warning about a flexible format that lacks mnemonics
// is given once per run (run.flex_message_printed). An APID that is not a level-1A APID ends
// the run.
void set_packet_state(l1a_decode_run& run, const uint8_t* packet, dmap_node* record, int32_t footprint,
                      int32_t scan_index, int32_t scanset_index, int32_t granule, double packet_tai);
// 0 good, 1 bad. AMSU-A and HSB packets carry no checksum: one whose last four bytes are
// 0xDE 0xAD 0xDE 0xAD is bad. An infrared packet is good when its checksum entry (which must
// be the packet's last two bytes) equals the sum modulo 65536 of all bytes before it.
int32_t checksum(const dmap_node* record, const uint8_t* packet);
// The sum of n bytes (modulo 2^32), as the infrared checksum adds them.
uint32_t packet_byte_sum(const uint8_t* bytes, size_t n);
