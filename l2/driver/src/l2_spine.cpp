// The level-2 program's spine: start-up, run parameters, the loop over the scan sets of the
// granule with the reading of the four level-1B swaths, and the close-down.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fpe.h"
#include "l1b_tables.h"
#include "l1bmw_tables.h"
#include "l1b_checks.h"
#include "l2_driver_spine.h"
#include "l2_qa.h"
#include "l2_prep.h"
#include "matchup_mode.h"
#include "pge.h"
#include "pgs_pc.h"
#include "qa_support.h"
#include "retrieval_chain.h"
#include "science.h"
#include "status_codes.h"
#include "swath_io.h"
#include "time_text.h"
#include "timers.h"
#include "vesk_msg.h"
#include "vis_scene.h"

// State of the current run; profila_main resets it as a whole before anything else.
l2_run_state l2_run;
// Steps called through pointers, listed in the field order of l2_spine_hooks. profila_main tests
// the others for null and skips them, but calls initialize_sts and chain untested, so those two
// must be set. The table is separate from l2_run, so the reset at start-up leaves it alone.
l2_spine_hooks l2_hooks = {precip_mw,          l1b_check_inputs,         initialize_sts,       copy_precip_results,
                            l1b_check_radiances, qa_support_input_records, retrieval_chain,      qa_support_close_file};

namespace {

constexpr const char* MODULE = "Level_2_Main";
constexpr int32_t NUM_FPE_MAX = 32767;

// How one instrument is read: its logical id and swath, the number of lines it has in a scan set,
// and the loader called after each line that was read successfully.
struct instrument_input {
  int32_t lid;
  swath_descriptor* d;
  int32_t scans;
  int32_t (*loader)(int32_t scan);
  const char* timer;
  const char* word;   // in the line-count messages
};
// The row order must match the L2_AMSU, L2_VESK, L2_HSB and L2_VIS indices, because present,
// read_status and lines_in_file in the run state, and the absent-swath messages, use the same
// subscript.
const instrument_input inputs[4] = {
    {L2_LID_AMSU, &sw1bamsu, 1, load_scan_set_structure_with_amsu, "Get L1B Swath Data - AMSU", "AMSU"},
    {L2_LID_VESK, &sw1bvesk, 3, load_scan_set_structure_with_vesk, "Get L1B Swath Data - VESK", "VESK"},
    {L2_LID_HSB, &sw1bhsb, 3, load_scan_set_structure_with_mhs, "Get L1B Swath Data - HSB", "HSB "},
    {L2_LID_VIS, &sw1bvis, 3, load_scan_set_structure_with_vis, "Get L1B Swath Data - VIS", "VIS "},
};

// Clears an instrument's level-1B line buffers and marks its line missing.
void clear_line_buffers(int32_t k, int32_t scan) {
  // State 3 marks missing data. AMSU and HSB carry it in their line headers, while VESK and VIS
  // get it on each footprint further down.
  switch (k) {
    case L2_AMSU:
      std::memset(footprint_l1b_amsu, 0, sizeof footprint_l1b_amsu);
      std::memset(&xheader_amsu, 0, sizeof xheader_amsu);
      std::memset(&header_l1b_amsu, 0, sizeof header_l1b_amsu);
      xheader_amsu.state1 = xheader_amsu.state2 = 3;
      scan_set_hdr.xamsu.state1 = scan_set_hdr.xamsu.state2 = 3;
      break;
    case L2_VESK:
      std::memset(radiance_data_vesk, 0, sizeof radiance_data_vesk);
      std::memset(&xheader_vesk, 0, sizeof xheader_vesk);
      std::memset(&radiance_header_data_vesk, 0, sizeof radiance_header_data_vesk);
      break;
    case L2_HSB:
      std::memset(footprint_l1b_hsb, 0, sizeof footprint_l1b_hsb);
      std::memset(&xheader_hsb, 0, sizeof xheader_hsb);
      std::memset(&header_l1b_hsb, 0, sizeof header_l1b_hsb);
      xheader_hsb.state = 3;
      scan_set_hdr.xhsb[scan - 1].state = 3;
      break;
    default:
      std::memset(radiance_data_vis, 0, sizeof radiance_data_vis);
      std::memset(&xheader_vis, 0, sizeof xheader_vis);
      std::memset(&radiance_header_data_vis, 0, sizeof radiance_header_data_vis);
      break;
  }
  if (scan != 1) return;
  for (scan_set_record& r : scan_set_data) {
    switch (k) {
      case L2_AMSU: r.amsu = amsu_l1b_footprint{}; break;
      case L2_VESK:
        for (auto& row : r.vesk)
          for (vesk_l1b_footprint& f : row) {
            // The zeroing also clears the state, so the 3 has to be set after it.
            std::memset(&f, 0, sizeof f);
            f.geo.state = 3;
          }
        break;
      case L2_HSB:
        for (auto& row : r.hsb)
          for (hsb_l1b_footprint& f : row) f = hsb_l1b_footprint{};
        break;
      default:
        for (auto& row : r.vis)
          for (vis_l1b_footprint& f : row) {
            std::memset(&f, 0, sizeof f);
            f.geo.state = 3;
          }
        break;
    }
  }
}

// Reads the instrument's lines of the scan set (normal mode).
void read_instrument(l2_run_state& run, int32_t k) {
  const instrument_input& in = inputs[k];
  run.read_this_scan_set[k] = 0;
  for (int32_t scan = 1; scan <= in.scans; ++scan) {
    clear_line_buffers(k, scan);
    // The buffers are cleared before this test, so an absent or failed instrument shows missing
    // data and not the previous scan set's values. A nonzero read_status is not cleared here, so
    // after one failed read the instrument is skipped for the following lines and scan sets too.
    if (!run.present[k] || run.read_status[k] != 0) continue;
    if (k == L2_HSB && (run.run_l2_mode & L2_MODE_NO_HSB)) continue;
    timer_start_(in.timer);
    global_version = 1;
    run.read_status[k] = read_scanline(run.scan_set, scan, &granule_size, in.lid, in.d, SWATH_FORM_HDFEOS, 0,
                                       nullptr, &global_version);
    if (run.read_status[k] == 0) {
      // One good line is enough to count the instrument as read for this scan set. A loader
      // failure below is only reported: it leaves read_status at 0, so the next line is still
      // tried.
      run.read_this_scan_set[k] = 1;
      const int32_t st = in.loader(scan);
      if (st != 0) vesk_msg(L2M_LOADER_FAILED, MODULE, in.word, scan, st);
      if (k == L2_VIS) l2_vis_granule_flags();
    }
    timer_end_(in.timer);
  }
  // The reads above were handed granule_size by address, so it is saved per instrument before the
  // next instrument's reads can change it.
  if (run.read_this_scan_set[k]) run.lines_in_file[k] = granule_size;
}

// The records of a new scan set: fill values, the microwave records' start values, and the
// scan-set records cleared with the cloud-cleared record filled.
void refill_records() {
  const int32_t n = L2_FOOTPRINTS;
  for (level2_data* a : l2d_stage_arrays) {
    std::memset(a, 0, sizeof(level2_data) * L2_FOOTPRINTS);
    fill_l2d(a, n);
  }
  for (level2_data& r : l2d_mw) {
    r.RetQAFlag = 63;
    r.bad_l1b = r.bad_l1b_amsu = r.bad_l1b_hsb = r.bad_l1b_vesk = 0;
  }
  // This must run before the instruments are read, since it wipes their footprints as well.
  std::memset(scan_set_data, 0, sizeof scan_set_data);
  const int32_t one = 1;
  for (scan_set_record& r : scan_set_data) fill_l1d_vesk(&r.vesk_cc, one);
}

void log_scan_set(const l2_run_state& run) {
  char utc[TIME_TEXT_SIZE] = {0};
  char iso[TIME_TEXT_SIZE] = {0};
  // Scan sets are 8 seconds apart, counted from 1: scan set 4 starts at start_tai + 24 s. Both
  // buffers start zeroed, so a failed conversion prints an empty time.
  if (TAI_to_UTC(start_tai + 8.0 * (run.scan_set - 1), utc) == PGS_S_SUCCESS) UTC_to_TimeCodeA(utc, iso);
  iso[20] = 'Z';
  iso[21] = 0;
  vesk_msg(L2M_RULE, MODULE);
  vesk_msg(L2M_SCAN_SET, MODULE, granule_number, run.scan_set, granule_size, iso);
  vesk_msg(L2M_RULE, MODULE);
}

int32_t config_int(int32_t lid) { return pge_config_int(lid); }

}  // namespace

// Reports the floating-point exceptions counted for a step and adds them to the granule header's
// total; with none it stays silent and returns 0.
int32_t l2_count_fpe(const char* step) {
  int32_t invalid = 0, division = 0, overflow = 0;
  const int32_t n = vesk_return_fpe_count(&invalid, &division, &overflow);
  if (n == 0) return 0;
  vesk_msg(L2M_FPE, step, n, invalid, division, overflow);
  l2_add_fpe(granule_header.l2.head.num_fpe, n);
  return n;
}

// Adds in 64 bits and clamps, so the 16-bit counter sticks at its limit and does not wrap to a
// negative value: 32760 + 10 gives 32767.
void l2_add_fpe(int16_t& count, int32_t n) {
  count = static_cast<int16_t>(std::clamp<int64_t>(int64_t{count} + n, INT16_MIN, NUM_FPE_MAX));
}

void l2_read_options(l2_run_state& run) {
  char value[PGS_PC_VALUE_LENGTH_MAX] = {0};
  // (The status of this read is not tested: an absent 1071 leaves both flags 0.)
  if (PGS_PC_GetConfigData(1071, value) != PGS_S_SUCCESS) value[0] = 0;
  std::snprintf(run.options, sizeof run.options, "%s", value);
  // Plain substring searches: case matters, but the order of the options and the separators
  // between them do not.
  run.surf_from_gcml2 = std::strstr(run.options, "SurfFromGCML2") != nullptr;
  run.full_precision = std::strstr(run.options, "FullPrecision") != nullptr;
}

// Trims the run to the real number of scan sets. With size 45, first_scan_set 10 and process_size
// 45, process_size becomes 36 and end_scan_set 46, which is exclusive, so 10 to 45 are processed.
// The caller first makes sure that first_scan_set is not beyond size; otherwise process_size could
// drop to zero or below.
void l2_fix_range(l2_run_state& run, int32_t size) {
  // The run never asks the swaths for scan sets beyond their end.
  run.process_size = std::min(run.process_size, size - run.first_scan_set + 1);
  if (run.process_size > size) run.process_size = size;
  run.end_scan_set = run.first_scan_set + run.process_size;
}

// Chooses the line count to use for the granule from the instruments read in this scan set. AMSU
// wins if it was read, otherwise the first in index order: with VESK at 45 and HSB at 44 the
// result is 45, and the difference is reported. Returns -1 if nothing was read, and the caller
// then keeps its granule_size.
int32_t l2_line_count(l2_run_state& run) {
  int32_t kept = -1;
  bool differ = false;
  for (int32_t k = 0; k < 4; ++k) {
    if (!run.read_this_scan_set[k]) continue;
    if (kept < 0) kept = run.lines_in_file[k];
    else if (run.lines_in_file[k] != kept) differ = true;
  }
  if (run.read_this_scan_set[L2_AMSU]) kept = run.lines_in_file[L2_AMSU];
  if (differ) {
    vesk_msg(L2M_LINE_COUNTS, MODULE, run.lines_in_file[L2_AMSU]);
    for (int32_t k : {L2_VESK, L2_VIS, L2_HSB})
      vesk_msg(L2M_LINE_COUNT_OTHER, MODULE, inputs[k].word, run.lines_in_file[k]);
  }
  return kept;
}

// Copies the leading bytes of each AMSU footprint, up to but not including spare_text, over the
// start of the microwave record. This relies on both structures having the same layout over that
// stretch. Footprints first to last are numbered from 1 and inclusive.
int32_t initialize_sts_head_copy(int32_t, int32_t first, int32_t last, const char*) {
  for (int32_t fp = first; fp <= last; ++fp) {
    level2_data& r = l2d_mw[fp - 1];
    std::memcpy(&r, &scan_set_data[fp - 1].amsu, offsetof(footprint_geo, spare_text));
  }
  return 0;
}

// Runs the whole level-2 job. Returns 0 after a normal close-down, also when the first scan set
// lies beyond the granule, and 1 when a matchup step fails; bad tables, a bad first scan set or a
// failed initialize_sts go to vesk_fatal_exit.
int32_t profila_main() {
  l2_run_state& run = l2_run;
  run = l2_run_state{};
  // 1-5: traps, cleared headers and records, the common run parameters.
  vesk_exception_handler();
  std::memset(&granule_header, 0, sizeof granule_header);
  std::memset(&granhdr_amsu, 0, sizeof granhdr_amsu);
  std::memset(&granhdr_hsb, 0, sizeof granhdr_hsb);
  std::memset(&granhdr_vesk, 0, sizeof granhdr_vesk);
  std::memset(&granhdr_vis, 0, sizeof granhdr_vis);
  for (level2_header* h : {&l2h_clim, &l2h_guess, &l2h_ret, &l2h_mw}) std::memset(h, 0, sizeof *h);
  std::memset(&scan_set_hdr, 0, sizeof scan_set_hdr);
  std::memset(&xheader_cc, 0, sizeof xheader_cc);
  std::memset(&freqs, 0, sizeof freqs);
  // The VIS scene analysis and the start-up count into the products' granule header.
  vis_scene_set_level2(&granule_header.l2, nullptr);
  run.scan_set = 0;
  kovni_init();
  pge_initialize(0, nullptr);
  if (l2_product_tables() != 0) {
    vesk_msg(L2M_TABLES, MODULE, l2_product_tables());
    vesk_fatal_exit();
  }

  // 6: the level-2 run parameters.
  run.run_l2_mode = config_int(1005);
  run.qa_support_output = (run.run_l2_mode & L2_MODE_QA_SUPPORT) ? 1 : 0;
  char title[64];
  std::snprintf(title, sizeof title, "Level2: Granule-%.2d", granule_number);
  run.first_scan_set = config_int(1017);
  if (run.first_scan_set < 1) {
    vesk_msg(L2M_FIRST_SCAN_SET, MODULE, run.first_scan_set);
    vesk_fatal_exit();
  }
  // A provisional range, needed to enter the loop; l2_fix_range replaces it once scan set 1 has
  // shown the real line count.
  run.process_size = granule_size;
  run.end_scan_set = run.process_size + run.first_scan_set;
  run.load_golfball = config_int(1007);
  l2_read_options(run);
  timer_title_(title);
  timer_start_("Level 2 Exec (MISC)");
  l2qa_init();

  // 7: the precipitation pre-pass.
  if (granule_number >= 300 || run.load_golfball > 0 || !l2_hooks.precip_mw) {
    vesk_msg(L2M_SKIPPING, MODULE, "Skipping PRECIP_MW --> in development/golfball environment!!");
    run.precip_skipped = 1;
  } else {
    const int32_t st = l2_hooks.precip_mw(&run.precip_line_offset);
    // A failed pre-pass is reported but does not stop the run.
    if (st != 0) vesk_msg(L2M_PRECIP_FAILED, MODULE, st);
  }

  // 8: matchup mode reads golfballs; 9: normal mode, which level-1B swaths exist.
  const bool matchup = run.load_golfball > 0;
  if (matchup && matchup_mode_start(run) != 0) return 1;
  const pgs_status absent[4] = {L2M_NO_AMSU, L2M_NO_VESK, L2M_NO_HSB, L2M_NO_VIS};
  for (int32_t k = 0; k < 4 && !matchup; ++k) {
    // An absent swath only costs a message, and read_instrument then leaves its data marked
    // missing. HSB is not reported when the run mode excludes it anyway.
    run.present[k] = swath_file_exists(inputs[k].lid);
    if (!run.present[k] && !(k == L2_HSB && (run.run_l2_mode & L2_MODE_NO_HSB)))
      vesk_msg(absent[k], MODULE, inputs[k].lid);
  }

  if (run.process_size + run.first_scan_set > 1) {
    // Starts at 1 even when first_scan_set is later, so the earlier scan sets are read and then
    // passed over.
    for (run.scan_set = 1; run.scan_set < run.end_scan_set; ++run.scan_set) {
      if ((run.load_golfball == 0 && print_LevelEXEC > 0) || print_Level2 > 1) log_scan_set(run);
      refill_records();
      if (matchup) {
        if (matchup_load_golfball(run) != 0) return 1;
      } else {
        for (int32_t k = 0; k < 4; ++k) read_instrument(run, k);
        const int32_t lines = l2_line_count(run);
        // When no instrument could be read, the count is -1 and the previous granule_size stands.
        if (lines >= 0) granule_size = lines;
      }
      l2_granule_fields(run);
      if (run.scan_set == 1) {
        // Must come before l2_fix_range, which needs a first scan set inside the granule. The
        // break still goes through the close-down.
        if (run.first_scan_set > granule_size) {
          vesk_msg(L2M_NOTHING_TO_DO, MODULE, run.first_scan_set, granule_size);
          break;
        }
        l2_fix_range(run, granule_size);
      }
      if (run.scan_set < run.first_scan_set) continue;   // read so the line counters stay in step

      // Counts processed scan sets only, so first_line and last_line refer to the requested range:
      // starting at scan set 10, first_line is true there.
      ++run.process_scan;
      run.first_line = run.process_scan == 1;
      run.last_line = run.process_scan == run.process_size;
      if (l2_hooks.check_inputs) l2_hooks.check_inputs(run);
      for (int32_t i = 0; i < L2_FOOTPRINTS; ++i)
        for (int32_t n = 0; n < 3; ++n)
          for (int32_t m = 0; m < 3; ++m) {
            l2d_mw[i].latVESK[n][m] = static_cast<float>(scan_set_data[i].vesk[n][m].geo.Latitude);
            l2d_mw[i].lonVESK[n][m] = static_cast<float>(scan_set_data[i].vesk[n][m].geo.Longitude);
          }
      // A nonzero status is fatal, so the steps below can count on prepared footprints.
      const int32_t st = l2_hooks.initialize_sts(run.scan_set, run.first_footprint, run.last_footprint, run.options);
      if (st != 0) {
        vesk_msg(L2M_INITIALIZE_STS, MODULE, run.scan_set, st);
        vesk_fatal_exit();
      }
      if (matchup) matchup_after_preparation(run);
      if (l2_hooks.copy_precip) l2_hooks.copy_precip(run);
      if (l2_hooks.check_radiance_data) l2_hooks.check_radiance_data(run);
      if (print_Level2 > 0)
        for (int32_t fp = run.first_footprint; fp <= run.last_footprint; ++fp) {
          const level2_data& r = l2d_mw[fp - 1];
          vesk_msg(L2M_FOOTPRINT, MODULE, fp, r.Latitude, r.Longitude, static_cast<double>(r.landFrac),
                   static_cast<double>(r.topog), static_cast<double>(r.PSurfStd), static_cast<double>(r.solzen),
                   int32_t{r.sun_glint_distance});
        }
      if (l2_hooks.qa_support_input) l2_hooks.qa_support_input(run);
      l2_hooks.chain(run);
      l2_stage_line(run);
      if (matchup) {
        if (matchup_write_golfball(run) != 0) return 1;
      } else {
        // The last-line values are put in place before the final line is written. Matchup mode
        // takes the other branch and writes a golfball for every processed scan set.
        if (run.last_line) l2_last_line_values(run);
        l2_write_line(run);
      }
      l2_count_fpe("write_scan");
    }
  }

  // Close-down.
  if (run.qa_support_output == 1 && l2_hooks.qa_support_close) l2_hooks.qa_support_close(run);
  if (matchup && matchup_mode_close(run) != 0) return 1;
  timer_end_("Level 2 Exec (MISC)");
  timer_print_("");
  kovni_rusage("Run Level 2", 0);
  return 0;
}
