// Granule headers: the common head `granhdr_common` (granule attributes, the data-state
// counters and the geolocation summary shared by every product) and the per-instrument
// granule headers of the level-1 products, which begin with it. The level-1A program fills
// the level-1A members; the level-1B programs read them back and add their own members
// after them. The per-granule (class-0) fields of the product tables point into these
// records; the writer takes their values when it writes the last line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "instrument_dims.h"
#include "qa_stats.h"
#include "swath_tables.h"

inline constexpr int GRANHDR_TEXT = 24;   // bytes of each text member
// Sizes of the level-1B arrays of the infrared and VIS granule headers.
inline constexpr int VESK_MAX_REF_CHANNELS = 100;      // radiometric reference channels
inline constexpr int VESK_MAX_FEATURES_UPWELL = 35;    // spectral features in upwelling radiances
inline constexpr int VESK_MAX_FEATURES_PARY = 17;      // spectral features in parylene radiances
inline constexpr int VIS_VEG_MAP_NAME = 1024;          // vegetation-map file name, terminator included

struct granhdr_common {
  char AutomaticQAFlag[GRANHDR_TEXT];     // "Passed", "Suspect" or "Failed"
  char qa_text[256];                      // not written; zero
  char DayNightFlag[GRANHDR_TEXT];        // "Day", "Night", "Both" or "NA"
  char node_type[GRANHDR_TEXT];           // "Ascending", "Descending", "NorthPole", "SouthPole", "NA"
  char processing_level[GRANHDR_TEXT];    // "Level1A", ...
  char instrument[GRANHDR_TEXT];          // "AMSU", "HSB", "VESK", "VIS"
  int32_t NumTotalData;                   // expected items
  int32_t NumProcessData;                 // state 0
  int32_t NumMissingData;                 // state 3
  int32_t NumSpecialData;                 // state 1
  int32_t NumBadData;                     // state 2
  int32_t NumLandSurface;                 // counted footprints more than 90% land
  int32_t NumOceanSurface;                // counted footprints less than 10% land
  int32_t orbit_path;
  int32_t start_orbit_row;
  int32_t end_orbit_row;
  uint32_t orbitgeoqa;
  int32_t start_year;                     // UTC date of the granule start
  int32_t start_month;
  int32_t start_day;
  int32_t start_hour;
  int32_t start_minute;
  int32_t start_orbit;
  int32_t end_orbit;
  int32_t granule_number;                 // 1..240
  int32_t num_scansets;
  double start_Latitude;                  // sub-satellite point at the first and last line
  double start_Longitude;
  double start_Time;                      // TAI93 granule start and stop
  double end_Latitude;
  double end_Longitude;
  double end_Time;
  double eq_x_tai;                        // southward equator crossing nearest the start
  float eq_x_longitude;
  float start_sec;
  int16_t num_satgeoqa;                   // scans or footprints with geolocation problems
  int16_t num_glintgeoqa;
  int16_t num_moongeoqa;
  int16_t num_ftptgeoqa;
  int16_t num_zengeoqa;
  int16_t num_demgeoqa;
  int16_t num_fpe;                        // floating-point exceptions of the run (saturating)
  int16_t num_glint_50km;                 // footprints within 50 km of the sun-glint point
  int16_t LonGranuleCen;                  // granule centre, degrees
  int16_t LatGranuleCen;
  int16_t LocTimeGranuleCen;              // local solar time at the centre, minutes
};

inline constexpr size_t GRANHDR_COMMON_BYTES = 544;
static_assert(sizeof(granhdr_common) == GRANHDR_COMMON_BYTES);
static_assert(offsetof(granhdr_common, DayNightFlag) == 280);
static_assert(offsetof(granhdr_common, node_type) == 304);
static_assert(offsetof(granhdr_common, processing_level) == 328);
static_assert(offsetof(granhdr_common, instrument) == 352);
static_assert(offsetof(granhdr_common, NumTotalData) == 376);
static_assert(offsetof(granhdr_common, NumOceanSurface) == 400);
static_assert(offsetof(granhdr_common, orbit_path) == 404);
static_assert(offsetof(granhdr_common, orbitgeoqa) == 416);
static_assert(offsetof(granhdr_common, start_year) == 420);
static_assert(offsetof(granhdr_common, start_minute) == 436);
static_assert(offsetof(granhdr_common, start_orbit) == 440);
static_assert(offsetof(granhdr_common, granule_number) == 448);
static_assert(offsetof(granhdr_common, num_scansets) == 452);
static_assert(offsetof(granhdr_common, start_Latitude) == 456);
static_assert(offsetof(granhdr_common, end_Time) == 496);
static_assert(offsetof(granhdr_common, eq_x_tai) == 504);
static_assert(offsetof(granhdr_common, eq_x_longitude) == 512);
static_assert(offsetof(granhdr_common, start_sec) == 516);
static_assert(offsetof(granhdr_common, num_satgeoqa) == 520);
static_assert(offsetof(granhdr_common, num_fpe) == 532);
static_assert(offsetof(granhdr_common, LonGranuleCen) == 536);
static_assert(offsetof(granhdr_common, LocTimeGranuleCen) == 540);

// Packet-count records (custom record types of the product tables) are in swath_tables.h.

// Level-1B members shared by the AMSU-A and HSB granule headers, per product channel slot
// (N), per footprint (F), per view of a target (V): frequencies, the scan counters and
// summaries of the science product, then those of the QA supplement. Temperatures in
// Celsius; counts as read.
#define MW_L1B_GRANHDR_COMMON(N, F, V)                                                         \
  char granules_present[GRANHDR_TEXT];        /* "All", "Prev", "Next" or "None" */              \
  float center_freq[N];                       /* GHz */                                          \
  float IF_offset_1[N];                       /* MHz */                                          \
  float IF_offset_2[N];                       /* MHz */                                          \
  float bandwidth[N];                         /* MHz */                                          \
  int32_t MoonInViewMWCount;                  /* scans with the moon in a space view */          \
  int32_t num_calibrated_scanlines[N];                                                           \
  int32_t num_scanlines_ch_cal_problems[N];                                                      \
  int32_t num_scanlines_sig_coast_xing;                                                          \
  int32_t num_scanlines_sig_sun_glint;                                                           \
  ueng_struct QA_unfiltered_scene_count[F][N];                                                   \
  ueng_struct QA_unfiltered_BB_count[V][N];                                                      \
  ueng_struct QA_unfiltered_space_count[V][N];                                                   \
  ueng_struct QA_cal_coef_a0[N];                                                                 \
  ueng_struct QA_cal_coef_a1[N];                                                                 \
  ueng_struct QA_cal_coef_a2[N];                                                                 \
  ueng_struct QA_bb_raw_noise_counts[N];                                                         \
  ueng_struct QA_sv_raw_noise_counts[N];                                                         \
  ueng_struct QA_NeDT[N];                                                                        \
  ueng_struct QA_NeDT2NomRatio[N];                                                               \
  /* QA supplement */                                                                            \
  leng_struct QA_raw_cold_count[N];                                                              \
  leng_struct QA_raw_warm_count[N];                                                              \
  ueng_struct QA_cold_count[N];                                                                  \
  ueng_struct QA_warm_count[N];                                                                  \
  ueng_struct QA_smoothed_cold_count[N];                                                         \
  ueng_struct QA_smoothed_warm_count[N];                                                         \
  ueng_struct QA_raw_count[N];                                                                   \
  int16_t QA_NFAIL_WC_bad_val[N];             /* failures counted over the granule's scans */    \
  int16_t QA_NFAIL_WC_lo_lim[N];                                                                 \
  int16_t QA_NFAIL_WC_hi_lim[N];                                                                 \
  int16_t QA_NFAIL_CC_bad_val[N];                                                                \
  int16_t QA_NFAIL_CC_lo_lim[N];                                                                 \
  int16_t QA_NFAIL_CC_hi_lim[N];                                                                 \
  int16_t QA_NFAIL_CC_moon_flag[N];                                                              \
  int16_t QA_NFAIL_CAL_not_proc_state[N];                                                        \
  int16_t QA_NFAIL_CAL_no_reuse_coef[N];                                                         \
  int16_t QA_NFAIL_CAL_ref_PRT[N];                                                               \
  int16_t QA_NFAIL_CAL_warm_temp[N];                                                             \
  int16_t QA_NFAIL_CAL_cold_temp[N];                                                             \
  int16_t QA_NFAIL_CAL_wC_no_val_data[N];                                                        \
  int16_t QA_NFAIL_CAL_wC_in_scan[N];                                                            \
  int16_t QA_NFAIL_CAL_wC_smoothing[N];                                                          \
  int16_t QA_NFAIL_CAL_cC_no_val_data[N];                                                        \
  int16_t QA_NFAIL_CAL_cC_in_scan[N];                                                            \
  int16_t QA_NFAIL_CAL_cC_smoothing[N];                                                          \
  int16_t QA_NFAIL_CAL_chan_missing[N];                                                          \
  int16_t QA_NFAIL_CAL_other[N];

// AMSU-A granule header: the level-1A packet counts, then the level-1B members.
struct amsu_granhdr {
  granhdr_common head;
  amsu_pkt_counts_struct amsu_a1_sci_cnt;     // AMSU-A1 science packets (257, 259-262)
  amsu_pkt_counts_struct amsu_a2_sci_cnt;     // AMSU-A2 science packets (288-290)
  // Level 1B.
  MW_L1B_GRANHDR_COMMON(AMSU_CHANNELS, AMSU_FOOTPRINTS, AMSU_TARGET_VIEWS)
  // Scan counters per instrument half (a1, a2) or receiver device (a11, a12, a2).
  int32_t num_scanlines_not_norm_mode_a1;
  int32_t num_scanlines_not_norm_mode_a2;
  int32_t num_missing_scanlines_a1;
  int32_t num_missing_scanlines_a2;
  int32_t num_data_gaps_a1;
  int32_t num_data_gaps_a2;
  int32_t num_instr_mode_changes_a1;
  int32_t num_instr_mode_changes_a2;
  int32_t num_scanlines_rec_cal_prob_a11;
  int32_t num_scanlines_rec_cal_prob_a12;
  int32_t num_scanlines_rec_cal_prob_a2;
  leng_struct QA_bb_PRT_a11;                  // every warm-load PRT of the device
  leng_struct QA_bb_PRT_a12;
  leng_struct QA_bb_PRT_a2;
  leng_struct QA_rec_PRT_a11;                 // primary and backup receiver PRT
  leng_struct QA_rec_PRT_a12;
  leng_struct QA_rec_PRT_a2;
  // QA supplement: the PRTs one by one, backup selections and rejections.
  leng_struct QA_a11_warm_load_1_temp;
  leng_struct QA_a11_warm_load_2_temp;
  leng_struct QA_a11_warm_load_3_temp;
  leng_struct QA_a11_warm_load_4_temp;
  leng_struct QA_a11_warm_load_c_temp;
  leng_struct QA_a11_rf_shelf_temp;
  leng_struct QA_a11_rf_mux_temp;
  leng_struct QA_a12_warm_load_1_temp;
  leng_struct QA_a12_warm_load_2_temp;
  leng_struct QA_a12_warm_load_3_temp;
  leng_struct QA_a12_warm_load_4_temp;
  leng_struct QA_a12_warm_load_c_temp;
  leng_struct QA_a12_rf_shelf_temp;
  leng_struct QA_a12_rf_mux_temp;
  leng_struct QA_a2_warm_load_1_temp;
  leng_struct QA_a2_warm_load_2_temp;
  leng_struct QA_a2_warm_load_3_temp;
  leng_struct QA_a2_warm_load_4_temp;
  leng_struct QA_a2_warm_load_5_temp;
  leng_struct QA_a2_warm_load_6_temp;
  leng_struct QA_a2_warm_load_c_temp;
  leng_struct QA_a2_rf_shelf_temp;
  leng_struct QA_a2_rf_diplexer_temp;
  uint32_t QA_a11_ref_PRT_select;             // scans that used the backup receiver PRT
  uint32_t QA_a12_ref_PRT_select;
  uint32_t QA_a2_ref_PRT_select;
  ref_prt_struct QA_a11_NFAIL_primPRT;
  ref_prt_struct QA_a11_NFAIL_secPRT;
  ref_prt_struct QA_a12_NFAIL_primPRT;
  ref_prt_struct QA_a12_NFAIL_secPRT;
  ref_prt_struct QA_a2_NFAIL_primPRT;
  ref_prt_struct QA_a2_NFAIL_secPRT;
  warm_prt_struct QA_a11_NFAIL_wPRT[AMSU_A1_WARM_PRTS];   // centre first
  warm_prt_struct QA_a12_NFAIL_wPRT[AMSU_A1_WARM_PRTS];
  warm_prt_struct QA_a2_NFAIL_wPRT[AMSU_A2_WARM_PRTS];
};

// HSB granule header: the level-1A packet counts, then the level-1B members. Channel slot 1
// (the deleted channel) of every per-channel member stays unfilled.
struct hsb_granhdr {
  granhdr_common head;
  hsb_pkt_counts_struct apid_342_cnt;
  // Level 1B.
  MW_L1B_GRANHDR_COMMON(HSB_CHANNELS, HSB_FOOTPRINTS, HSB_TARGET_VIEWS)
  int32_t num_scanlines_not_norm_mode;
  int32_t num_missing_scanlines;
  int32_t num_data_gaps;
  int32_t num_instr_mode_changes;
  int32_t num_scanlines_rec_cal_prob;
  leng_struct QA_bb_PRT;
  leng_struct QA_rec_PRT;
  // QA supplement.
  leng_struct QA_cal_temp_1;
  leng_struct QA_cal_temp_2;
  leng_struct QA_cal_temp_3;
  leng_struct QA_cal_temp_4;
  leng_struct QA_cal_temp_5;
  leng_struct QA_cal_temp_6;
  leng_struct QA_cal_temp_7;
  leng_struct QA_subrefl_temp;
  leng_struct QA_mixer_181920_temp;
  leng_struct QA_mixer_17_temp;
  uint32_t QA_ref_PRT_select;
  ref_prt_struct QA_NFAIL_primPRT;
  ref_prt_struct QA_NFAIL_secPRT;
  warm_prt_struct QA_NFAIL_wPRT[HSB_WARM_PRTS];
};

#undef MW_L1B_GRANHDR_COMMON

// Infrared spectrometer granule header: the level-1A packet counts and DC-restore count, then
// the level-1B calibration summaries, spectral calibration and statistics of the granule.
struct vesk_granhdr {
  granhdr_common head;
  vesk_pkt_counts_struct apid_404_cnt;        // scene
  vesk_pkt_counts_struct apid_405_cnt;        // space views
  vesk_pkt_counts_struct apid_406_cnt;        // blackbody
  vesk_pkt_counts_struct apid_407_cnt;        // spectral/photometric source
  eng_pkt_counts_struct apid_414_cnt;         // fixed engineering 1 (and 416)
  eng_pkt_counts_struct apid_415_cnt;         // fixed engineering 2 (and 417)
  eng_pkt_counts_struct apid_416_cnt;         // stay 0
  eng_pkt_counts_struct apid_417_cnt;         // stay 0
  uint8_t reserved_640[32];
  int32_t DCRCount;                           // scans with a DC restore in any module
  // Level 1B.
  uint8_t CalGranSummary;                     // OR of CalChanSummary over the good channels
  uint8_t CalChanSummary[VESK_CHANNELS];      // OR of CalFlag over the lines, noise and spectral bits
  uint8_t ExcludedChans[VESK_CHANNELS];       // detector weighting and quality class 0-6
  uint8_t spare_5433[3];
  float NeN[VESK_CHANNELS];                   // noise-equivalent radiance for a 250 K scene
  uint8_t spare_14948[4];
  double spectral_TAI;                        // time of the first spectral calibration
  float nominal_freq[VESK_CHANNELS];          // cm-1
  float spectral_freq[VESK_CHANNELS];
  float spectral_freq_unc[VESK_CHANNELS];
  int16_t DCR_scan;                           // line after the first DC restore, 0 for none
  // Granule counters that no product field carries; the inventory metadata reads them.
  int16_t NumBadIRScans;
  int16_t NumBadIROffsetChans;
  int16_t NumBadIRGainChans;
  int16_t NumBadIRSpecChans;
  int16_t NumIRPopChans;
  int16_t NumBadIRSceneChans;
  int16_t NumHighNoiseIRChans;
  int16_t NumBadVESKTelemChans;
  int16_t NumSaturatedFOVs;
  int16_t NumUnderflowFOVs;
  uint8_t reserved_43518[6346];
  leng_struct input_scene_counts[VESK_CHANNELS];
  leng_struct input_space_counts[VESK_SPACE_VIEWS][VESK_CHANNELS];
  leng_struct input_space_signals[VESK_SPACE_VIEWS][VESK_CHANNELS];
  ueng_struct input_space_diffs[VESK_SPACE_VIEWS][VESK_CHANNELS];
  leng_struct input_bb_counts[VESK_CHANNELS];
  leng_struct input_bb_signals[VESK_CHANNELS];
  leng_struct input_spec_counts[VESK_CHANNELS];
  leng_struct input_bb_temp;
  leng_struct input_bb_temp1;
  leng_struct input_bb_temp2;
  leng_struct input_bb_temp3;
  leng_struct input_bb_temp4;
  leng_struct input_spec_temp;
  leng_struct input_ir_det_temp;
  leng_struct input_grating_temp_1;
  leng_struct input_grating_temp_2;
  leng_struct input_entr_filt_temp;
  leng_struct input_opt_bench_temp_2;
  leng_struct input_opt_bench_temp_3;
  leng_struct input_scan_mirror_temp;
  leng_struct input_chopper_phase_err;
  int32_t PopCount;
  float spec_shift_upwell;
  float spec_shift_unc_upwell;
  float spec_fl_upwell;
  float spec_fl_unc_upwell;
  int32_t SpectralFeaturesUpwell;
  float spec_feature_shifts_upwell[VESK_MAX_FEATURES_UPWELL];
  float spec_feature_corr_upwell[VESK_MAX_FEATURES_UPWELL];
  float spec_feature_sharp_upwell[VESK_MAX_FEATURES_UPWELL];
  float spec_feature_resid_upwell[VESK_MAX_FEATURES_UPWELL];
  int16_t spec_iter_upwell;
  uint8_t spare_2867122[6];
  leng_struct spec_feature_contrast_stats[VESK_MAX_FEATURES_UPWELL];
  int16_t spec_clim_select;
  uint8_t spare_2869930[2];
  float spec_shift_pary;
  float spec_shift_unc_pary;
  float spec_fl_pary;
  float spec_fl_unc_pary;
  int32_t SpectralFeaturesPary;
  float spec_feature_shifts_pary[VESK_MAX_FEATURES_PARY];
  float spec_feature_corr_pary[VESK_MAX_FEATURES_PARY];
  float spec_feature_sharp_pary[VESK_MAX_FEATURES_PARY];
  float spec_feature_resid_pary[VESK_MAX_FEATURES_PARY];
  int16_t spec_iter_pary;
  uint8_t spare_2870226[2];
  float ave_pary_spectrum[VESK_CHANNELS];
  uint8_t spare_2879740[4];
  ueng_struct offset_stats[VESK_CHANNELS];
  ueng_struct gain_stats[VESK_CHANNELS];
  ueng_struct rad_stats[VESK_CHANNELS];
  float Gain[VESK_CHANNELS];                  // radiance units per count
  int32_t NumRefChannels;
  int32_t RefChannels[VESK_MAX_REF_CHANNELS]; // 1-based channels of rad_scan_stats
  uint8_t spare_3289164[4];
  ueng_struct rad_scan_stats[VESK_FOOTPRINTS][VESK_MAX_REF_CHANNELS];
  int16_t Rdiff_swindow_M1a_chan;
  int16_t Rdiff_swindow_M2a_chan;
  int16_t Rdiff_lwindow_M8_chan;
  int16_t Rdiff_lwindow_M9_chan;
  int8_t prev_granule_present;                // 1 when the previous granule was read
  int8_t next_granule_present;                // 1 when the next granule was read
  uint8_t spare_3793178;
  char granules_present[GRANHDR_TEXT];        // "All", "Prev", "Next" or "None"
};

static_assert(offsetof(vesk_granhdr, apid_414_cnt) == 608);
static_assert(offsetof(vesk_granhdr, DCRCount) == 672);
static_assert(offsetof(vesk_granhdr, CalGranSummary) == 676);
static_assert(offsetof(vesk_granhdr, NeN) == 5436);
static_assert(offsetof(vesk_granhdr, spectral_TAI) == 14952);
static_assert(offsetof(vesk_granhdr, DCR_scan) == 43496);
static_assert(offsetof(vesk_granhdr, NumBadIRScans) == 43498);
static_assert(offsetof(vesk_granhdr, NumUnderflowFOVs) == 43516);
static_assert(offsetof(vesk_granhdr, input_scene_counts) == 49864);
static_assert(offsetof(vesk_granhdr, input_bb_temp) == 2865416);
static_assert(offsetof(vesk_granhdr, PopCount) == 2866536);
static_assert(offsetof(vesk_granhdr, spec_feature_contrast_stats) == 2867128);
static_assert(offsetof(vesk_granhdr, ave_pary_spectrum) == 2870228);
static_assert(offsetof(vesk_granhdr, offset_stats) == 2879744);
static_assert(offsetof(vesk_granhdr, rad_scan_stats) == 3289168);
static_assert(offsetof(vesk_granhdr, Rdiff_lwindow_M9_chan) == 3793174);
static_assert(offsetof(vesk_granhdr, prev_granule_present) == 3793176);
static_assert(offsetof(vesk_granhdr, next_granule_present) == 3793177);
static_assert(offsetof(vesk_granhdr, granules_present) == 3793179);
static_assert(sizeof(vesk_granhdr) == 3793208);

// VIS granule header: the level-1A geolocation error estimates and photometer flag, then the
// level-1B limit checks, statistics, gains and scene-analysis counts, [channel][detector].
struct vis_granhdr {
  granhdr_common head;
  float xtrack_err[VIS_CHANNELS];         // pixel location error estimates per channel, km
  float track_err[VIS_CHANNELS];
  float align_1_2_nadir;                  // expected channel-to-channel alignment errors, km
  float align_2_3_nadir;
  float align_2_4_nadir;
  float align_1_2_maxang;
  float align_2_3_maxang;
  float align_2_4_maxang;
  float align_vis_vesk;
  int32_t HasPhotoCal;                    // 1 when any scan had the photometric lamps on
  // Level 1B.
  color_struct limit_scene_counts[VIS_CHANNELS][VIS_DETECTORS];
  color_struct limit_bb_counts[VIS_CHANNELS][VIS_DETECTORS];
  color_struct limit_phot_counts[VIS_CHANNELS][VIS_DETECTORS];
  color_struct limit_vis_det_temp;
  uint8_t spare_7148[4];
  leng_struct input_scene_counts[VIS_CHANNELS][VIS_DETECTORS];
  leng_struct input_bb_counts[VIS_CHANNELS][VIS_DETECTORS];
  leng_struct input_phot_counts[VIS_CHANNELS][VIS_DETECTORS];
  leng_struct input_vis_det_temp;
  color_struct limit_offsets[VIS_CHANNELS][VIS_DETECTORS];
  ueng_struct offset_stats[VIS_CHANNELS][VIS_DETECTORS];
  ueng_struct offset_unc_stats[VIS_CHANNELS][VIS_DETECTORS];
  leng_struct NeN_stats[VIS_CHANNELS][VIS_DETECTORS];
  float gain[VIS_CHANNELS][VIS_DETECTORS];       // radiance units per count
  float gain_err[VIS_CHANNELS][VIS_DETECTORS];
  ueng_struct rad_stats[VIS_CHANNELS][VIS_DETECTORS];
  int8_t prev_granule_present;            // 1 when the previous granule was read
  int8_t next_granule_present;            // 1 when the next granule was read
  uint8_t spare_27250[2];
  int32_t VISDarkAMSUFOVCount;
  int32_t VISBrightAMSUFOVCount;
  char granules_present[GRANHDR_TEXT];    // "All", "Prev", "Next" or "None"
  char VegMapFileName[VIS_VEG_MAP_NAME];
};

static_assert(offsetof(vis_granhdr, xtrack_err) == 544);
static_assert(offsetof(vis_granhdr, align_vis_vesk) == 600);
static_assert(offsetof(vis_granhdr, HasPhotoCal) == 604);
static_assert(offsetof(vis_granhdr, limit_scene_counts) == 608);
static_assert(offsetof(vis_granhdr, input_scene_counts) == 7152);
static_assert(offsetof(vis_granhdr, NeN_stats) == 22064);
static_assert(offsetof(vis_granhdr, rad_stats) == 25232);
static_assert(offsetof(vis_granhdr, prev_granule_present) == 27248);
static_assert(offsetof(vis_granhdr, next_granule_present) == 27249);
static_assert(offsetof(vis_granhdr, VISDarkAMSUFOVCount) == 27252);
static_assert(offsetof(vis_granhdr, granules_present) == 27260);
static_assert(offsetof(vis_granhdr, VegMapFileName) == 27284);
static_assert(sizeof(vis_granhdr) == 28312);
