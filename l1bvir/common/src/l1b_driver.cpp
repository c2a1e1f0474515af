// The level-1B driver of the infrared spectrometer and the VIS photometer (see l1b_driver.h):
// start-up, the coefficients of the granule, and the line loop with the writes of the two
// products. What differs between the two programs comes from their l1b_build table.
#include "l1b_driver.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "cal_store.h"
#include "file_lookup.h"
#include "fpe.h"
#include "l1a_records.h"
#include "memory_advice.h"
#include "status_codes.h"
#include "pge.h"
#include "pgs_smf.h"
#include "saturating.h"
#include "swath_io.h"
#include "timers.h"
#include "vesk_msg.h"

namespace {

constexpr const char* k_main = "Level_1B_Main";

const char* instrument_name(int32_t instrument) {
  return instrument >= 0 && instrument <= 3 ? instruments[instrument] : "?";
}

[[noreturn]] void fatal_step(const char* phase) {
  vesk_msg(L1B_MAIN_STEP_FAILED, k_main, phase);
  vesk_fatal_exit();
}

// Floating-point exceptions counted since the previous call.
int32_t fpe_since_last() {
  int32_t invalid = 0, division = 0, overflow = 0;
  return vesk_return_fpe_count(&invalid, &division, &overflow);
}

// Writes the current line of one product; a failure ends the run.
void write_product(const char* phase, int32_t scan_set, int32_t scan, int32_t lid, swath_descriptor* d) {
  timer_start_(phase);
  global_version = gran_count;
  const int32_t st = write_scanline(scan_set, scan, granule_size, lid, d, SWATH_FORM_HDFEOS,
                                    first_scanset_to_calibrate - 1, nullptr, &global_version);
  timer_end_(phase);
  if (st != 0) fatal_step(phase);
}

// Reads the level-1A science line of the current granule. Returns the status of the lookup
// or of the read (0 when the line was read). The reader sets *file_scansets to the file's
// scan sets at the first line.
int32_t read_science_line(const l1b_build& b, int32_t scan_set, int32_t scan, int32_t* file_scansets) {
  int32_t lid = 0, version = 0;
  int32_t st = get_vers_with_gran_num(&lid, &version, granule_number, b.l1a_science_lid, 0, 0);
  if (st == 0) {
    global_version = version;
    st = read_scanline(scan_set, scan, file_scansets, lid, b.l1a_science, SWATH_FORM_HDFEOS, 0, nullptr,
                       &global_version);
  }
  return st;
}

}  // namespace

int32_t l1b_scene_lifecycle(int32_t scan_set, int32_t scan, int32_t scan_sets) {
  if (scan_set == 1 && scan == 1) return 1;
  if (scan_set == scan_sets && scan == SCANS_PER_SCANSET) return 2;
  return 0;
}

int l1b_main(int argc, char** argv, const l1b_build& b) {
  // 1. Logs, run state, exception counting, timer title.
  advise_large_static_pages();
  kovni_init();
  PGS_SMF_Begin(b.trace_name);
  pge_initialize(argc, argv);
  vesk_exception_handler();
  if (b.metadata_reader) set_met_header_reader(b.metadata_reader);
  const char* name = instrument_name(b.instrument);
  char title[128];
  std::snprintf(title, sizeof title, "Level1B-%s: Granule-%d", instrument_name(Execute_Instrument), granule_number);
  timer_title_(title);
  if (print_Level1B >= 1) vesk_msg(L1B_MAIN_START, k_main, name);
  // A run that names another instrument has nothing this program can calibrate; ending
  // here keeps it from finishing with status 0 and no product.
  if (Execute_Instrument != b.instrument) {
    vesk_msg(L1B_MAIN_WRONG_INSTRUMENT, k_main, name, b.instrument, Execute_Instrument);
    vesk_fatal_exit();
  }

  // 2. Run options, the instrument's headers.
  if (b.read_run_options) b.read_run_options();
  if (b.clear_headers) b.clear_headers();

  // 3. The calibration views of the previous, current and next granule.
  const char* phase = "Read Calibration Footprints";
  timer_start_(phase);
  const pgs_status cal_status = read_cal_ftps();
  timer_end_(phase);
  if (cal_status != 0) fatal_step(phase);
  if (print_Level1B >= 1) vesk_msg(L1B_MAIN_CAL_READ, k_main);
  // The granule's level-1A science product: without it nothing of the granule is calibrated
  // and its products would carry no inventory metadata of their input.
  int32_t science_version = 0;
  if (l1a_granule_file(b.l1a_science_lid, 0, &science_version) != 0) {
    vesk_msg(L1B_MAIN_NO_SCIENCE, k_main, granule_number, b.l1a_science_lid);
    fatal_step("Read L1A Science");
  }

  // 4. Further tables of the build.
  if (b.read_tables) {
    timer_start_(b.read_tables_phase);
    const pgs_status st = b.read_tables();
    timer_end_(b.read_tables_phase);
    if (st != 0) fatal_step(b.read_tables_phase);
  }
  if (print_Level1B >= 1) vesk_msg(L1B_MAIN_TABLES_READ, k_main);

  // 5. Parameters and the granule statistics.
  phase = "Initialize Level-1B";
  timer_start_(phase);
  if (b.init_coefs && b.init_coefs() != 0) fatal_step(phase);
  if (b.init_statistics) b.init_statistics();
  timer_end_(phase);

  // 6. The coefficients of the granule. Any status other than 0 is reported (the steps
  // return warning codes, which are positive); the run goes on with what was computed.
  phase = "Calc Calibration Coefs";
  timer_start_(phase);
  const pgs_status coef_status = b.calc_coefs ? b.calc_coefs() : 0;
  timer_end_(phase);
  const int32_t coef_fpe = fpe_since_last();
  if (coef_fpe != 0) vesk_msg(b.fpe_coef_code, k_main, coef_fpe);
  if (coef_status != 0) vesk_msg(L1B_MAIN_COEF_STATUS, k_main, name, coef_status);

  // 7. At least one scan set. The calibration store kept one slot for a granule whose header
  // gave it none (last_scanset_to_calibrate = first_scanset_to_calibrate), and every
  // coefficient was computed within those bounds: the line loop stays inside them.
  if (granule_size < 1) {
    vesk_msg(L1B_MAIN_GRANULE_SIZE, k_main, granule_size);
    granule_size = 1;
  }

  // The line loop over the scan sets of the calibrated granule. The level-1A science file
  // keeps its own count: a line it lacks is missing, and a longer file cannot take the loop
  // past the coefficients of the granule.
  granhdr_common& head = *b.granule_head;
  int32_t science_scansets = granule_size;
  int32_t lines_written = 0;
  for (int32_t scan_set = 1; scan_set <= granule_size; ++scan_set) {
    int32_t spectral_switch = 1;
    if (print_Level1B >= 2) vesk_msg(L1B_MAIN_SCANSET, k_main, granule_number, granule_size, scan_set);
    for (int32_t scan = 1; scan <= SCANS_PER_SCANSET; ++scan) {
      if (print_Level1B >= 3) {
        static constexpr pgs_status scan_codes[SCANS_PER_SCANSET] = {L1B_MAIN_SCAN1, L1B_MAIN_SCAN2, L1B_MAIN_SCAN3};
        vesk_msg(scan_codes[scan - 1], k_main, name, scan);
      }
      // Read the level-1A science line. A line that cannot be read is not calibrated from
      // the previous line's buffers: its footprints become missing.
      phase = "Read L1A Science";
      timer_start_(phase);
      const int32_t read_status = read_science_line(b, scan_set, scan, &science_scansets);
      timer_end_(phase);
      if (scan_set == 1 && scan == 1 && read_status == 0 && science_scansets != granule_size)
        vesk_msg(L1B_MAIN_L1A_SCANSETS, k_main, science_scansets, granule_size);
      if (read_status != 0) {
        vesk_msg(L1B_MAIN_L1A_READ, k_main, scan_set, scan, read_status);
        if (b.l1a_line_missing) b.l1a_line_missing();
      }
      *b.l1b_line_header = *b.l1a_line_header;
      if (scan_set == 1 && scan == 1) {
        head.NumProcessData = head.NumMissingData = head.NumSpecialData = head.NumBadData = 0;
        head.num_fpe = saturating_add16(0, coef_fpe);
        head.num_glint_50km = 0;
        head.num_scansets = granule_size;   // the scan sets written, whatever the science file said
        if (print_Level1B >= 1) vesk_msg(L1B_MAIN_FIRST_LINE, k_main);
      }
      const int32_t index = scan_set + first_scanset_to_calibrate - 1;
      const bool granule_end = scan_set == granule_size && scan == SCANS_PER_SCANSET;

      // Calibrate the line (and analyse its scene).
      phase = "Apply Calibration Coefs";
      timer_start_(phase);
      const int32_t cal = b.calibrate_line ? b.calibrate_line(index, scan_set, scan, &spectral_switch) : 0;
      if (b.scene_analysis) b.scene_analysis(l1b_scene_lifecycle(scan_set, scan, granule_size), 1, 30, 0, scan_set, scan);
      timer_end_(phase);
      if (cal < 0) vesk_msg(L1B_MAIN_CALIBRATE, k_main, name, scan, scan_set, cal);
      if (print_Level1B >= 2) vesk_msg(L1B_MAIN_CALIBRATED, k_main, scan_set, scan);

      // Extended headers and statistics of the line; the granule end.
      if (b.line_quality) b.line_quality(index, scan, granule_end);
      if (b.footprint_fill) b.footprint_fill();

      const int32_t n = fpe_since_last();
      if (n != 0) {
        head.num_fpe = saturating_add16(head.num_fpe, n);
        vesk_msg(b.fpe_scan_code, k_main, n, scan_set, scan);
      }

      // The two products.
      if (!b.write_science || b.write_science()) {
        if (b.prepare_science) b.prepare_science();
        write_product("Write L1B Swath", scan_set, scan, b.science_lid, b.science);
      }
      write_product("Write L1B QA", scan_set, scan, b.qa_lid, b.qa);
      ++lines_written;
    }
  }

  // End of the run (a science file longer than the granule is still open).
  read_scanline_close(b.l1a_science);
  if (b.end_of_run) b.end_of_run();
  if (print_Level1B >= 1) vesk_msg(L1B_MAIN_DONE, k_main, name, lines_written);
  timer_print_("stdout");
  PGS_SMF_End(b.trace_name);
  kovni_rusage("Run Level 1B - IR", 0);
  return 0;
}
