// Per-line extended headers of the four level-1 instruments: the engineering, status, mode
// and quality values of one line. The level-1A program fills the members below; the level-1B
// programs read them back and add their own per-line values after them. Class-1 fields of the
// product tables point into these records.
//
// Members that a missing engineering packet fills as a group lie in one run, in table order
// (for example the AMSU-A1 8-bit flags a1_Ant_Full_Scan .. a1_ADC_LatchupFl).
#pragma once
#include <cstddef>
#include <cstdint>

#include "instrument_dims.h"
#include "qa_stats.h"

// Level-1B members shared by the AMSU-A and HSB extended headers, per product channel slot
// (N) and per view of a target (V). qa_WC_* and qa_CC_* hold one bit per product channel for
// each blackbody and space view; qa_calibration the calibration failures of each channel.
#define MW_L1B_XHEADER_COMMON(N, V)                                                            \
  float cal_coef_a0[N];                   /* TA = a0 + a1 C + a2 C^2 */                         \
  float cal_coef_a1[N];                                                                         \
  float cal_coef_a2[N];                                                                         \
  float cal_coef_a0_err[N];                                                                     \
  float cal_coef_a1_err[N];                                                                     \
  float cal_coef_a2_err[N];                                                                     \
  uint8_t qa_scanline;                                                                          \
  uint8_t qa_channel[N];                                                                        \
  /* QA supplement */                                                                           \
  uint16_t qa_WC_bad_val[V];                                                                    \
  uint16_t qa_WC_lo_lim[V];                                                                     \
  uint16_t qa_WC_hi_lim[V];                                                                     \
  uint16_t qa_CC_bad_val[V];                                                                    \
  uint16_t qa_CC_lo_lim[V];                                                                     \
  uint16_t qa_CC_hi_lim[V];                                                                     \
  uint16_t qa_CC_moon_flag[V];                                                                  \
  uint16_t qa_calibration[N];                                                                   \
  float bb_brightness[N];                 /* warm-load brightness temperature, K */             \
  float bb_brightness_err[N];                                                                   \
  float spaceview_temp[N];                /* cold-space brightness temperature, K */            \
  float spaceview_temp_err[N];                                                                  \
  float cold_count[N];                    /* averaged counts */                                 \
  float warm_count[N];                                                                          \
  float smoothed_cold_count[N];                                                                 \
  float smoothed_warm_count[N];

// AMSU-A.
struct amsu_xheader {
  ueng_struct angdev_a11;
  ueng_struct angdev_a12;
  ueng_struct angdev_a2;
  float space_scanang_a11[2];
  float space_scanang_a12[2];
  float space_scanang_a2[2];
  float bb_scanang_a11[2];
  float bb_scanang_a12[2];
  float bb_scanang_a2[2];
  float moonang_a11;
  float moonang_a12;
  float moonang_a2;
  int32_t state1;
  int32_t state2;
  int8_t a1_Ant_Full_Scan;
  int8_t a1_Ant_Warm_Cal;
  int8_t a1_Ant_Cold_Cal;
  int8_t a1_Ant_Nadir;
  int8_t a1_ColdCalPstion;
  int8_t a1_ResetProcessr;
  int8_t a1_PLO_Redundncy;
  int8_t a1_ScannerPwr_1;
  int8_t a1_ScannerPwr_2;
  int8_t a1_PLO_1_Lock_St;
  int8_t a1_PLO_2_Lock_St;
  int8_t a1_ADC_LatchupFl;
  float a11_scan_motor_temp;
  float a12_scan_motor_temp;
  float a11_feedhorn_temp;
  float a12_feedhorn_temp;
  float a11_rf_mux_temp;
  float a12_rf_mux_temp;
  float a1_lo_ch3_temp;
  float a1_lo_ch4_temp;
  float a1_lo_ch5_temp;
  float a1_lo_ch6_temp;
  float a1_lo_ch7_temp;
  float a1_lo_ch8_temp;
  float a1_lo_ch15_temp;
  float a1_plo2_temp;
  float a1_plo1_temp;
  float a1_sp_1553_if_temp;
  float a1_mxr_if_amp_ch3_temp;
  float a1_mxr_if_amp_ch4_temp;
  float a1_mxr_if_amp_ch5_temp;
  float a1_mxr_if_amp_ch6_temp;
  float a1_mxr_if_amp_ch7_temp;
  float a1_mxr_if_amp_ch8_temp;
  float a1_mxr_if_amp_ch9_14_temp;
  float a1_mxr_if_amp_ch15_temp;
  float a1_if_amp_ch11_14_temp;
  float a1_if_amp_ch9_temp;
  float a1_if_amp_ch10_temp;
  float a1_if_amp_ch11_temp;
  float a1_if_amp_ch12_temp;
  float a1_if_amp_ch13_temp;
  float a1_if_amp_ch14_temp;
  float a1_dc_dc_conv_temp;
  float a11_rf_shelf_temp;
  float a12_rf_shelf_temp;
  float a1_det_preamp_temp;
  float a11_warm_load_1_temp;
  float a11_warm_load_2_temp;
  float a11_warm_load_3_temp;
  float a11_warm_load_4_temp;
  float a11_warm_load_c_temp;
  float a12_warm_load_1_temp;
  float a12_warm_load_2_temp;
  float a12_warm_load_3_temp;
  float a12_warm_load_4_temp;
  float a12_warm_load_c_temp;
  float a1_prt_ref_v;
  float a1_sp_p5_v;
  float a1_sp_p15_v;
  float a1_sp_m15_v;
  float a1_sd_p5_v;
  float a1_sd_p15_v;
  float a1_sd_m15_v;
  float a1_plo_p15_v;
  float a1_plo_m15_v;
  float a1_rcvr_p8_v;
  float a11_mxr_if_amp_p10_v;
  float a12_mxr_if_amp_p10_v;
  float a1_lo_ch6_p10_v;
  float a1_lo_ch7_p10_v;
  float a1_lo_ch15_p15_v;
  float a1_lo_ch3_p10_v;
  float a1_lo_ch4_p10_v;
  float a1_lo_ch5_p10_v;
  float a1_lo_ch8_p10_v;
  float a1_quiet_bus_curr;
  float a11_noisy_pwr_bus_curr;
  float a12_noisy_pwr_bus_curr;
  int16_t a2_UnitSerialNum;
  int8_t a2_Ant_Full_Scan;
  int8_t a2_Ant_Warm_Cal;
  int8_t a2_Ant_Cold_Cal;
  int8_t a2_Ant_Nadir;
  int8_t a2_ColdCalPstion;
  int8_t a2_ResetProcessr;
  int8_t a2_ScannerPwr;
  int8_t a2_ADC_LatchupFl;
  float a2_scan_motor_temp;
  float a2_feedhorn_temp;
  float a2_rf_diplexer_temp;
  float a2_mxr_if_amp_ch1_temp;
  float a2_mxr_if_amp_ch2_temp;
  float a2_lo_ch1_temp;
  float a2_lo_ch2_temp;
  float a2_sp_1553_if_temp;
  float a2_subr_temp;
  float a2_dc_dc_conv_temp;
  float a2_rf_shelf_temp;
  float a2_det_preamp_temp;
  float a2_warm_load_1_temp;
  float a2_warm_load_2_temp;
  float a2_warm_load_3_temp;
  float a2_warm_load_4_temp;
  float a2_warm_load_5_temp;
  float a2_warm_load_6_temp;
  float a2_warm_load_c_temp;
  float a2_prt_ref_v;
  float a2_sp_p5_v;
  float a2_sp_p15_v;
  float a2_sp_m15_v;
  float a2_sd_p5_v;
  float a2_sd_p15_v;
  float a2_sd_m15_v;
  float a2_mxr_if_amp_p10_v;
  float a2_lo_ch1_p10_v;
  float a2_lo_ch2_p10_v;
  float a2_quiet_bus_curr;
  float a2_noisy_pwr_bus_curr;
  float psv_a11_rcvr1_temp;
  float psv_a11_rcvr2_temp;
  float psv_a11_scan_motor_temp;
  float psv_a12_scan_motor_temp;
  float psv_a12_rcvr1_temp;
  float psv_a12_rcvr2_temp;
  float psv_a11_warm_load_temp;
  float psv_a12_warm_load_temp;
  float psv_a2_scan_motor_temp;
  float psv_a2_warm_load_temp;
  float psv_a2_rcvr1_temp;
  float psv_a2_rcvr2_temp;
  // Level 1B: calibration results of the line (per channel; -9999 failed), the receiver and
  // warm-load temperatures used (Celsius) and the QA bitmaps.
  MW_L1B_XHEADER_COMMON(AMSU_CHANNELS, AMSU_TARGET_VIEWS)
  int8_t a11_mux_temp_used;               // 1: the backup receiver PRT was used
  int8_t a12_mux_temp_used;
  int8_t a2_diplexer_temp_used;
  uint8_t qa_receiver_a11;
  uint8_t qa_receiver_a12;
  uint8_t qa_receiver_a2;
  float a11_receiver_temp;
  float a11_target_temp;
  float a12_receiver_temp;
  float a12_target_temp;
  float a2_receiver_temp;
  float a2_target_temp;
  // QA supplement: receiver PRTs (bit 0 bad value, 1 low, 2 high, 3 cross-scan) and warm-load
  // PRTs (one bit per PRT, centre first).
  uint8_t qa_a11_primPRT;
  uint8_t qa_a11_secPRT;
  uint8_t qa_a12_primPRT;
  uint8_t qa_a12_secPRT;
  uint8_t qa_a2_primPRT;
  uint8_t qa_a2_secPRT;
  uint8_t qa_a11_wPRT_bad_val;
  uint8_t qa_a11_wPRT_lo_lim;
  uint8_t qa_a11_wPRT_hi_lim;
  uint8_t qa_a11_wPRT_in_scan;
  uint8_t qa_a11_wPRT_x_scan;
  uint8_t qa_a12_wPRT_bad_val;
  uint8_t qa_a12_wPRT_lo_lim;
  uint8_t qa_a12_wPRT_hi_lim;
  uint8_t qa_a12_wPRT_in_scan;
  uint8_t qa_a12_wPRT_x_scan;
  uint8_t qa_a2_wPRT_bad_val;
  uint8_t qa_a2_wPRT_lo_lim;
  uint8_t qa_a2_wPRT_hi_lim;
  uint8_t qa_a2_wPRT_in_scan;
  uint8_t qa_a2_wPRT_x_scan;
};

// HSB.
struct hsb_xheader {
  int32_t state;
  int8_t MDE_Power;
  int8_t ProcessrCkFlg;
  int8_t ScanCntl_Stat;
  int8_t PixlDataInvld;
  int8_t ScanSyncFlag;
  int8_t ModeTransFlag;
  int8_t Module_ID;
  int8_t RAM_Check;
  int8_t ROM_Check;
  int8_t MemChkStatus;
  int8_t SpacViewSelct;
  int8_t Chnl_1820Rly5;
  int8_t Chnl_17Relay4;
  int8_t Stepped_Mode;
  int8_t Investgt_Mode;
  int8_t ParkSpac_View;
  int8_t ParkNadr_View;
  int8_t ParkTrgt_View;
  int8_t ScanNorm_Mode;
  int8_t Srvl_Htr_Rly2;
  int8_t PwrRly_Status;
  float mixer_17_temp;
  float mixer_181920_temp;
  float fet_amp_17_temp;
  float fet_amp_18_temp;
  float fet_amp_19_temp;
  float fet_amp_20_temp;
  float cal_temp_1;
  float cal_temp_2;
  float cal_temp_3;
  float cal_temp_4;
  float cal_temp_5;
  float cal_temp_6;
  float cal_temp_7;
  float subrefl_temp;
  float lom_17_curr;
  float lom_181920_temp;
  float lom_17_temp;
  float lom_181920_curr;
  float prt_bridge_volt;
  float prt_board_temp;
  float psv_12vasec;
  float psv_m12vasec;
  float psv_15vasec;
  float psv_m15vasec;
  float psv_8vasec;
  float psv_5vasec;
  float psv_5vdsec;
  float psv_m5vasec;
  float psv_5vrefsec;
  float psv_ice_temp;
  float psv_mde_temp;
  float psv_peu_temp;
  float psv_psu_temp;
  float psv_scan_motor_temp;
  float psv_scan_motor_curr;
  float psv_loc_osc_17_curr;
  float psv_loc_osc_181920_curr;
  float moonang[4];
  // Level 1B, as for AMSU-A; channel slot 1 (the deleted channel) holds -9999.
  MW_L1B_XHEADER_COMMON(HSB_CHANNELS, HSB_TARGET_VIEWS)
  int8_t mixer_17_temp_used;              // 1: the backup receiver PRT was used
  uint8_t qa_receiver;
  float receiver_temp;
  float target_temp;
  uint8_t qa_primPRT;
  uint8_t qa_secPRT;
  uint8_t qa_wPRT_bad_val;                // bits 0-6: PRTs 1-7
  uint8_t qa_wPRT_lo_lim;
  uint8_t qa_wPRT_hi_lim;
  uint8_t qa_wPRT_in_scan;
  uint8_t qa_wPRT_x_scan;
};

#undef MW_L1B_XHEADER_COMMON

// Infrared spectrometer. The level-1A members fill the first 132 bytes; the level-1B
// calibration results of the line follow them. Members are placed so that the product
// tables' offsets hold (asserted below); the level-1A runs that a missing engineering packet
// fills as a group (ScOpModeCurr .. AmaInvSwState, DpPvDcRstrM3 .. DpPvDcRstrM10) stay
// contiguous and in table order.
struct vesk_xheader {
  uint16_t EngDataFormt1;
  uint16_t EngDataFormt2;
  float EdABIndic1;
  float EdABIndic2;
  float ChPhaseErr;
  float ScMirrorTemp;
  uint16_t OpMode;
  int8_t DpPvDcRstrM3;
  int8_t DpPvDcRstrM4;
  int8_t DpPvDcRstrM5;
  int8_t DpPvDcRstrM6;
  int8_t DpPvDcRstrM7;
  int8_t DpPvDcRstrM8;
  int8_t DpPvDcRstrM9;
  int8_t DpPvDcRstrM10;
  uint8_t spare_30[2];
  float ScHeadTemp1;
  float CaBbTempV1;
  float CaBbTempV2;
  float CaBbTemp3;
  float CaBbTemp4;
  uint16_t DpCircCount;
  uint8_t ScOpModeCurr;
  uint8_t ScOpModeCmded;
  uint8_t RTShrdMemFail;
  uint8_t MemoryFail;
  uint8_t ROMCksumError;
  uint8_t RTMessgeError;
  uint8_t MissingEDTC;
  uint8_t MissngTimSync;
  uint8_t VCXOConstrErr;
  uint8_t InsClkHldgOvw;
  uint8_t InstClkAdjust;
  uint8_t ResetCause;
  uint8_t ICIProtFault;
  uint8_t ICIInvalRange;
  uint8_t ICIInvChannel;
  uint8_t RTBITFail;
  uint8_t AmaRelayFaild;
  uint8_t AmaStepFailed;
  uint8_t Ama3EndState;
  uint8_t Ama2EndState;
  uint8_t ScnrOpnFail;
  uint8_t Ama1EndState;
  uint8_t AmaSwStatus;
  uint8_t ScannrAtPoint;
  uint8_t AmaInvSwState;
  uint8_t spare_79;
  float SpEntFiltTmp;
  uint16_t DpCircBasThr;
  uint8_t spare_86[2];
  float SpOptBnchTmp2;
  float SpOptBnchTmp3;
  float FpDetTempVA;
  float FpDetTempVB;
  float SpTemperature;
  float SpGratngTemp1;
  float SpGratngTemp2;
  float moonang[MOON_ANGLES];
  // Level 1B.
  uint8_t CalScanSummary;                 // OR of CalFlag over the good channels
  uint8_t CalFlag[VESK_CHANNELS];         // VESK_CALFLAG_* bits per channel
  uint8_t spare_2511;
  float SpaceViewDelta[VESK_CHANNELS];    // mean of the space views after minus before, counts
  uint8_t spaceview_selection;            // bit k: space view k + 1 used in the offset
  uint8_t spare_12025[3];
};

inline constexpr size_t VESK_XHEADER_L1A_BYTES = 132;
static_assert(offsetof(vesk_xheader, OpMode) == 20);
static_assert(offsetof(vesk_xheader, DpCircCount) == 52);
static_assert(offsetof(vesk_xheader, DpCircBasThr) == 84);
static_assert(offsetof(vesk_xheader, moonang) + sizeof(float) * MOON_ANGLES == VESK_XHEADER_L1A_BYTES);
static_assert(offsetof(vesk_xheader, AmaInvSwState) - offsetof(vesk_xheader, ScOpModeCurr) == 24);
static_assert(offsetof(vesk_xheader, DpPvDcRstrM10) - offsetof(vesk_xheader, DpPvDcRstrM3) == 7);
static_assert(offsetof(vesk_xheader, CalScanSummary) == 132);
static_assert(offsetof(vesk_xheader, CalFlag) == 133);
static_assert(offsetof(vesk_xheader, SpaceViewDelta) == 2512);
static_assert(offsetof(vesk_xheader, spaceview_selection) == 12024);
static_assert(sizeof(vesk_xheader) == 12028);

// Bits of CalFlag (per channel and line) and CalScanSummary.
inline constexpr uint8_t VESK_CALFLAG_SCENE_RANGE = 0x80;   // scene overflow or underflow
inline constexpr uint8_t VESK_CALFLAG_OFFSET = 0x40;        // anomaly in the offset
inline constexpr uint8_t VESK_CALFLAG_GAIN = 0x20;          // anomaly in the gain
inline constexpr uint8_t VESK_CALFLAG_POP = 0x10;           // pop detected
inline constexpr uint8_t VESK_CALFLAG_DCR = 0x08;           // DC restore occurred
inline constexpr uint8_t VESK_CALFLAG_MOON = 0x04;          // moon in view
inline constexpr uint8_t VESK_CALFLAG_TELEMETRY = 0x02;     // telemetry out of limits
inline constexpr uint8_t VESK_CALFLAG_COLD_NOISE = 0x01;    // cold-scene noise
// Bits of CalChanSummary and CalGranSummary that differ from CalFlag.
inline constexpr uint8_t VESK_CALSUM_NOISE = 0x08;          // noise out of bounds
inline constexpr uint8_t VESK_CALSUM_SPECTRAL = 0x04;       // anomaly in the spectral calibration

// VIS photometer. The level-1A members fill the first 52 bytes; the level-1B offsets, their
// fit errors and the noise of the line follow them, [channel][detector].
struct vis_xheader {
  float ViSnsrArrTemp;
  float ScHeadTemp1;
  float ViPowerVolt;
  float PhoPowerVolt;
  float PhotoCalOn;
  float PhoCalLamp1On;
  float PhoCalLamp2On;
  float PhoCalLamp3On;
  uint16_t OpMode;                // operations mode word, copied from the infrared line
  float moonang[MOON_ANGLES];
  // Level 1B.
  float offset[VIS_CHANNELS][VIS_DETECTORS];       // counts for no radiance at nadirTAI
  float offset_err[VIS_CHANNELS][VIS_DETECTORS];   // error of the offset fit
  float NeN[VIS_CHANNELS][VIS_DETECTORS];          // noise-equivalent radiance
};

static_assert(offsetof(vis_xheader, ScHeadTemp1) == 4);
static_assert(offsetof(vis_xheader, OpMode) == 32);
static_assert(offsetof(vis_xheader, moonang) == 36);
static_assert(offsetof(vis_xheader, offset) == 52);
static_assert(offsetof(vis_xheader, offset_err) == 196);
static_assert(offsetof(vis_xheader, NeN) == 340);
static_assert(sizeof(vis_xheader) == 484);
