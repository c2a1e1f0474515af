// The level-2 program's spine: run parameters, the scan-set loop over the four level-1B
// swaths, the scan-set assembly of the level-1B lines, the product tables of the three
// level-2 products and the output of one line of each.
//
// The retrieval stages hang off the loop through `l2_spine_hooks`: one hook per step of a
// processed scan set. A hook left null does nothing; the two with a built-in default are
// `initialize_sts` (copies the AMSU-A footprint head into l2d_mw) and `chain` (the retrieval
// chain, retrieval_chain.h).
#pragma once
#include <cstdint>

#include "granhdr.h"
#include "level2_records.h"
#include "swath_tables.h"

// Logical identifiers of the level-1B inputs and the level-2 products.
inline constexpr int32_t L2_LID_AMSU = 7210;
inline constexpr int32_t L2_LID_VESK = 7211;
inline constexpr int32_t L2_LID_HSB = 7212;
inline constexpr int32_t L2_LID_VIS = 7213;
inline constexpr int32_t L2_LID_STD = 7300;
inline constexpr int32_t L2_LID_CC = 7301;
inline constexpr int32_t L2_LID_SUP = 7302;

// Run-mode bits of run parameter 1005.
inline constexpr int32_t L2_MODE_MW = 0x1;
inline constexpr int32_t L2_MODE_FIRST_GUESS = 0x2;
inline constexpr int32_t L2_MODE_FINAL = 0x4;
inline constexpr int32_t L2_MODE_NO_HSB = 0x8;
inline constexpr int32_t L2_MODE_INITIAL = 0x10;
inline constexpr int32_t L2_MODE_GUESS_FROM_BEST = 0x20;
inline constexpr int32_t L2_MODE_QA_SUPPORT = 0x40;

// The granule header of the level-2 program: the copies of the four level-1B granule
// headers, then the level-2 section that the products' class-0 fields read.
struct l2_granule_header {
  amsu_granhdr amsu;
  vesk_granhdr vesk;
  hsb_granhdr hsb;
  vis_granhdr vis;
  level2_granhdr l2;
};
extern l2_granule_header granule_header;

// Per-line record of the cloud-cleared product: per-footprint flags and test values of the
// line's 30 records, and the OR of the three infrared lines' calibration flags.
struct cc_xheader {
  int8_t invalid[L2_FOOTPRINTS];
  int8_t all_spots_avg[L2_FOOTPRINTS];
  int8_t clear_lw_resid[L2_FOOTPRINTS];
  int8_t MW_ret_used[L2_FOOTPRINTS];
  int8_t bad_clouds[L2_FOOTPRINTS];
  int8_t vis_clear[L2_FOOTPRINTS];
  int8_t vis_cloudy[L2_FOOTPRINTS];
  int8_t vis_low_cloud[L2_FOOTPRINTS];
  int8_t retrieval_type[L2_FOOTPRINTS];
  uint16_t RetQAFlag[L2_FOOTPRINTS];
  uint16_t Qual_CC_Rad[L2_FOOTPRINTS];
  float CC_noise_eff_amp_factor[L2_FOOTPRINTS];
  float CCfinal_Resid[L2_FOOTPRINTS];
  float CCN_sst1231r5[L2_FOOTPRINTS];
  float CCN_d2392r1[L2_FOOTPRINTS];
  float CCN_dd12g5[L2_FOOTPRINTS];
  float CCN_d12[L2_FOOTPRINTS];
  float CCN_d23[L2_FOOTPRINTS];
  float CCN_d34[L2_FOOTPRINTS];
  float CCN_lrt[L2_FOOTPRINTS];
  float CCN_g5n[L2_FOOTPRINTS];
  int32_t CCR_pass_clear_tests[L2_FOOTPRINTS];
  uint8_t CalScanSummary;
  uint8_t CalFlag[VESK_CHANNELS];
};
extern cc_xheader xheader_cc;

// The three level-2 products (tables built on first use by l2_product_tables()).
extern swath_descriptor sw2;      // 7300 "L2_Standard_atmospheric&surface_product"
extern swath_descriptor sw2sup;   // 7302 "L2_Support_atmospheric&surface_product"
extern swath_descriptor swcc;     // 7301 "L2_Standard_cloud-cleared_radiance_product"
// Builds the field tables of the three products (once) and returns 0, or the number of
// names that could not be placed (each logged).
int32_t l2_product_tables();

// ---------------------------------------------------------------------------------------
// Instruments in the order of `instruments`.
enum l2_instrument : int32_t { L2_AMSU = 0, L2_VESK = 1, L2_HSB = 2, L2_VIS = 3 };

// Run state of the spine, one instance per run.
struct l2_run_state {
  int32_t run_l2_mode = 0;
  int32_t qa_support_output = 0;
  int32_t load_golfball = 0;
  int32_t scan_set = 0;
  int32_t process_scan = 0;
  int32_t process_size = 0;
  int32_t first_scan_set = 1;
  int32_t end_scan_set = 0;
  int32_t first_footprint = 1;
  int32_t last_footprint = L2_FOOTPRINTS;
  int32_t surf_from_gcml2 = 0;
  int32_t full_precision = 0;
  int32_t precip_skipped = 0;
  int32_t precip_line_offset = 1;
  int32_t first_line = 0;
  int32_t last_line = 0;
  int32_t present[4] = {0, 0, 0, 0};
  int32_t read_status[4] = {0, 0, 0, 0};
  int32_t lines_in_file[4] = {0, 0, 0, 0};
  int32_t read_this_scan_set[4] = {0, 0, 0, 0};   // the instrument was read in this scan set
  char options[256] = {0};                        // text of run parameter 1071
};
extern l2_run_state l2_run;

// Hooks of the steps of a processed scan set (and of the precipitation pre-pass). Each
// returns 0 on success; what a nonzero result does is the step's rule.
struct l2_spine_hooks {
  int32_t (*precip_mw)(int32_t* precip_line_offset);       // pre-pass; null: skipped
  void (*check_inputs)(l2_run_state& run);                 // time alignment, AMSU-A checks
  int32_t (*initialize_sts)(int32_t scan_set, int32_t first, int32_t last, const char* options);
  void (*copy_precip)(l2_run_state& run);                  // precipitation results into l2d_mw
  void (*check_radiance_data)(l2_run_state& run);
  void (*qa_support_input)(l2_run_state& run);             // QA-support input records
  void (*chain)(l2_run_state& run);                        // angle adjustment .. quality flags
  void (*qa_support_close)(l2_run_state& run);             // close-down of the QA-support file
};
extern l2_spine_hooks l2_hooks;

// The spine's own preparation: the copy of the AMSU-A footprint heads.
int32_t initialize_sts_head_copy(int32_t scan_set, int32_t first, int32_t last, const char* options);

// ---------------------------------------------------------------------------------------
// The program: start-up, loop and close-down. Returns 0, or 1 on a failure of the matchup
// files or of a golfball (logged); fatal conditions end the process.
int32_t profila_main();

// Reads run parameter 1071 into run.options and sets the two option flags (0 when absent).
void l2_read_options(l2_run_state& run);
// The range of the run, fixed at scan set 1: process_size (and end_scan_set) from the
// granule size the level-1B swaths report.
void l2_fix_range(l2_run_state& run, int32_t granule_size);
// The line count kept for the scan set: only instruments read in it take part; AMSU-A's
// count when it was read, else the first read instrument's; -1 when none was read.
// Logs the difference once when the counts of the read instruments differ.
int32_t l2_line_count(l2_run_state& run);
// Floating-point exceptions since the last count: logged with the step's name and added to
// the granule's num_fpe. Returns their number.
int32_t l2_count_fpe(const char* step);
// Adds n floating-point exceptions to a 16-bit count, saturating at 32767.
void l2_add_fpe(int16_t& count, int32_t n);

// Scan-set assembly: copies the level-1B line just read into scan_set_hdr, granule_header
// and scan_set_data. The AMSU-A loader accepts any scan (other than 1 is reported); the
// others end the run for a scan outside 1..3. Return 0, or the first time-decoding failure.
int32_t load_scan_set_structure_with_amsu(int32_t scan);
int32_t load_scan_set_structure_with_vesk(int32_t scan);
int32_t load_scan_set_structure_with_mhs(int32_t scan);
int32_t load_scan_set_structure_with_vis(int32_t scan);
// TAI93 seconds to UTC calendar fields and seconds (with fraction): 0, the time
// conversion's status, or -1 when the text does not parse.
int32_t TAI2ymdhms(double tai, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                   float* second);

// Line output of a processed scan set (after the chain): granule-level copies are made
// before the chain by l2_granule_fields; l2_stage_line stages the records and the
// cloud-cleared product's line; l2_write_line writes the three products.
void l2_granule_fields(const l2_run_state& run);
void l2_stage_line(const l2_run_state& run);
void l2_last_line_values(const l2_run_state& run);
void l2_write_line(const l2_run_state& run);
// MoonInViewMWCount of the granule from the AMSU-A and HSB counts (negative: unknown).
int32_t l2_moon_count(int32_t amsu_count, int32_t hsb_count);
