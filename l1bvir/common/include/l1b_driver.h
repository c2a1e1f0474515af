// The level-1B driver of the infrared spectrometer and the VIS photometer: one driver, built
// twice. `infraca` calibrates the infrared spectrometer (instrument 1), `lumica` the VIS
// photometer (instrument 3). Both run once per granule: start-up, the three-granule read of
// the calibration views, the coefficients of the whole granule, then every line of the
// granule in order (read the level-1A science line, calibrate it, add it to the granule's
// quality statistics, write one line of the science product and one of the QA product); the
// granule statistics are finished at the last line, before it is written, so the granule
// attributes carry their final values.
//
// Everything that differs between the builds is a member of `l1b_build`: the products and
// buffers of the instrument, and hooks, called in the order listed below. A null hook is
// not called. Each program's main hands its table to l1b_main.
//
// Hooks of the infrared build (`infraca`; the VIS build leaves them null):
//   read_run_options  run parameter 1071: "AllSpecial", "AllBad", "QA-Only", "FullPrecision"
//   read_tables       phase "Read Focal Plane Data": the focal plane map (logical identifier
//                     3007); a non-zero status ends the run
//   footprint_fill    after the line's quality step: -9999 radiances for the footprints
//                     whose level-1A state the run options do not keep
//   write_science     false under "QA-Only" (no science line is written, nothing rounded)
//   prepare_science   phase "Round rads": round_rad_by_nen unless "FullPrecision"
//   end_of_run        phases "Free Focal Plane Map" and "Free Features"
// and the infrared parts of the shared hooks: clear_headers (granhdr_vesk, xheader_vesk,
// and badvesktelemchans before init_coefs), calc_coefs (offsets and gains, then the
// space-view and blackbody signal statistics and NeN, all inside the coefficient phase),
// calibrate_line (calibrate_scan_set_vesk with the spectral switch), line_quality
// (vesk_QA, CalScanSummary and CalChanSummary, and at the granule end the infrared granule
// summaries and qapercents with the Failed / Suspect / Passed override).
#pragma once
#include <cstdint>

#include "granhdr.h"
#include "metadata.h"
#include "pgs_types.h"
#include "scanline_header.h"
#include "swath_tables.h"

struct l1b_build {
  // The instrument the build calibrates (Execute_Instrument: 1 infrared, 3 VIS) and its name
  // in the routine trace ("Main (Level-1B VESK)", "Main (Level-1B VIS)").
  int32_t instrument;
  const char* trace_name;

  // Level-1A science product read line by line (7121 / 7123) into the level-1A line
  // buffers; its line header, copied into the level-1B line header before calibration.
  int32_t l1a_science_lid;
  swath_descriptor* l1a_science;
  const scanline_header* l1a_line_header;
  scanline_header* l1b_line_header;
  // Granule header of the products (its counters are restarted at the first line).
  granhdr_common* granule_head;

  // Products: science (7211 / 7213) and QA (7251 / 7253).
  int32_t science_lid;
  swath_descriptor* science;
  int32_t qa_lid;
  swath_descriptor* qa;

  // Codes that report floating-point exceptions of the coefficient phase and of a line.
  pgs_status fpe_coef_code;
  pgs_status fpe_scan_code;

  // Reader of the product's granule-header values for the inventory metadata (installed at
  // start-up), or null.
  met_header_reader metadata_reader;

  // --- Hooks, in the order of the run -------------------------------------------------
  // Start-up: run options, then the headers of the instrument are cleared.
  void (*read_run_options)();
  void (*clear_headers)();
  // After the calibration views are read: further tables, in phase `read_tables_phase`.
  pgs_status (*read_tables)();
  const char* read_tables_phase;
  // Phase "Initialize Level-1B": parameter files and the coefficient set-up (non-zero ends
  // the run, after the hook logged why), then the granule statistics.
  pgs_status (*init_coefs)();
  void (*init_statistics)();
  // Phase "Calc Calibration Coefs": the coefficients of the whole granule. 0, or a status
  // that the driver reports; the run goes on.
  pgs_status (*calc_coefs)();

  // Per line (index: 1-based slot of the scan set in the three-granule store, scan 1-3).
  // The level-1A line could not be read: mark its footprints missing.
  void (*l1a_line_missing)();
  // Phase "Apply Calibration Coefs": calibrates the line into the level-1B buffers. A
  // negative result is reported; the line is written all the same. `spectral_switch` is 1
  // at the start of every scan set (the infrared spectral calibration runs while it is
  // non-zero).
  int32_t (*calibrate_line)(int32_t index, int32_t scan_set, int32_t scan, int32_t* spectral_switch);
  // Scene analysis of the calibrated line (VIS): lifecycle (l1b_scene_lifecycle), first and
  // last AMSU-A footprint, caller 0 (level 1B), scan set, scan. The result is not used.
  int32_t (*scene_analysis)(int32_t lifecycle, int32_t first_fp, int32_t last_fp, int32_t caller, int32_t scan_set,
                            int32_t scan);
  // The line's extended headers and granule statistics; at the granule's last line
  // (granule_end) the statistics are finished and the quality flag set.
  void (*line_quality)(int32_t index, int32_t scan, bool granule_end);
  void (*footprint_fill)();
  bool (*write_science)();
  void (*prepare_science)();
  // End of the run, before the timer table.
  void (*end_of_run)();
};

// The program: returns the exit status (0 after the last line). Every fatal condition logs
// its message and ends the process with status 1 (a failed read of the calibration views, a
// hook's fatal status, a failed product write, a run that names another instrument).
int l1b_main(int argc, char** argv, const l1b_build& build);

// Lifecycle of the scene analysis for a line: 1 at scan set 1, scan 1; 2 at the granule's
// last scan set, scan 3; 0 otherwise.
int32_t l1b_scene_lifecycle(int32_t scan_set, int32_t scan, int32_t scan_sets);
