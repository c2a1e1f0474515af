// Driver of the level-1A program: start-up, the granule's scan timing, the scan loop that
// runs the steps of every scan and writes its lines, and the exit status.
#include "l1a_driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <limits>

#include "dmap.h"
#include "fpe.h"
#include "granhdr.h"
#include "l1a_records.h"
#include "l1a_steps.h"
#include "l1a_tables.h"
#include "metadata.h"
#include "pge.h"
#include "qa_stats.h"
#include "run_threads.h"
#include "saturating.h"
#include "swath_io.h"
#include "time_text.h"
#include "timers.h"
#include "vesk_msg.h"

namespace {

constexpr const char* k_main = "Level_1A_Main";

// Working storage of the run: the data map (its records are allocated by the loader) and the
// packet buffer handed to the level-0 decoding.
dmap_node g_map{};
unsigned char g_packet[L1A_PACKET_BUFFER];

}  // namespace

// ---------------------------------------------------------------------------------------
// Timing

pgs_status l1a_timing_rules(double start, double stop, int32_t* scan_sets) {
  for (double t : {start, stop}) {
    if (!std::isfinite(t) || std::fabs(t) > 1e15) return L1A_TIMING_SECOND;
    const double frac = t - std::trunc(t);
    if (frac > 2e-6 && frac < 0.999998) return L1A_TIMING_SECOND;
  }
  const long k = static_cast<long>(std::trunc(start + 0.5)) + 27;
  if (((k % 8) + 8) % 8 != 6) return L1A_TIMING_PHASE;
  // The count stays within 32 bits; a range of more scan sets than the line buffers hold is
  // refused (the calibration views of every scan set stay in memory).
  const double span = std::trunc((stop - start) * 0.125);
  double n = std::fmin(std::fmax(span, -1e9), 1e9);
  if (stop > start + L1A_SCANSET_SECONDS * n) n += 1;
  *scan_sets = static_cast<int32_t>(n);
  if (n > CAL_SCANSET_SLOTS) return L1A_TIMING_TOO_LONG;
  return 0;
}

void init_timing(int32_t* scan_sets, double* granule_start) {
  int32_t n = 0;
  const pgs_status st = l1a_timing_rules(start_tai, end_tai, &n);
  if (st == L1A_TIMING_SECOND) {
    vesk_msg(L1A_TIMING_SECOND, "init_timing", start_tai, end_tai);
    vesk_fatal_exit();
  }
  if (st == L1A_TIMING_TOO_LONG) {
    vesk_msg(L1A_TIMING_TOO_LONG, "init_timing", start_tai, end_tai, n, CAL_SCANSET_SLOTS);
    vesk_fatal_exit();
  }
  if (st == L1A_TIMING_PHASE) {
    const long k = static_cast<long>(std::trunc(start_tai + 0.5)) + 27;
    vesk_msg(L1A_TIMING_PHASE, "init_timing", start_tai, k, ((k % 8) + 8) % 8);
    vesk_fatal_exit();
  }
  *granule_start = start_tai;
  *scan_sets = n;
}

double l1a_scan_start(double granule_start, int32_t scanset, int32_t scan) {
  return granule_start + L1A_SCANSET_SECONDS * (scanset - 1) + (scan - 1) * L1A_SCAN_SECONDS;
}

void TAI2ymdhms(double tai, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                int32_t* minute, float* seconds) {
  char utc[TIME_TEXT_SIZE] = {};
  char iso[TIME_TEXT_SIZE] = {};
  if (TAI_to_UTC(tai, utc) != 0) {
    vesk_msg(L1A_MAIN_TAI_TO_UTC, k_main, tai);
    vesk_fatal_exit();
  }
  if (UTC_to_TimeCodeA(utc, iso) != 0) {
    vesk_msg(L1A_MAIN_UTC_TO_ISO, k_main, utc);
    vesk_fatal_exit();
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  float s = 0.0f;
  const int n = std::sscanf(iso, "%d-%d-%dT%d:%d:%f", &y, &mo, &d, &h, &mi, &s);
  if (n < 6) {
    vesk_msg(L1A_MAIN_ISO_FIELDS, k_main, iso);
    vesk_msg(L1A_MAIN_ISO_COUNT, k_main, n);
    vesk_fatal_exit();
  }
  *year = y;
  *month = mo;
  *day = d;
  *hour = h;
  *minute = mi;
  *seconds = s;
}

int32_t l1a_met_header_reader(int32_t product_lid, void*, met_header_values* values) {
  const lgid_row* row = find_lgid_row(product_lid);
  if (!row || std::strcmp(row->level, "L1A") != 0) return 0;
  values->DCRCount = granhdr_vesk.DCRCount;
  values->HasPhotoCal = granhdr_vis.HasPhotoCal;
  return 1;
}

// ---------------------------------------------------------------------------------------
// Driver

namespace {

// Exceptions counted since the previous call, added to *total; logged with `code` (and the
// scan set and scan, when scan_set is not 0) when any.
void count_fpe(int16_t* total, pgs_status code, int32_t scan_set, int32_t scan) {
  int32_t invalid = 0, division = 0, overflow = 0;
  const int32_t n = vesk_return_fpe_count(&invalid, &division, &overflow);
  if (n == 0) return;
  if (scan_set != 0)
    vesk_msg(code, k_main, n, scan_set, scan);
  else
    vesk_msg(code, k_main, n);
  *total = saturating_add16(*total, n);
}

void copy_text(char* dst, size_t size, const char* src) {
  std::snprintf(dst, size, "%s", src);
}

// Granule-header fields the driver sets for every line, from the line header L.
void fill_granule_header(granhdr_common& h, const scanline_header& l, const char* name,
                         bool first, bool last) {
  copy_text(h.processing_level, sizeof h.processing_level, "Level1A");
  copy_text(h.instrument, sizeof h.instrument, name);
  h.granule_number = granule_number;
  h.num_scansets = granule_size;
  if (first) {
    TAI2ymdhms(start_tai, &h.start_year, &h.start_month, &h.start_day, &h.start_hour,
               &h.start_minute, &h.start_sec);
    h.start_Latitude = l.sat_lat;
    h.start_Longitude = l.sat_lon;
    h.start_Time = start_tai;
    h.end_Time = end_tai;
  }
  if (last) {
    h.end_Latitude = l.sat_lat;
    h.end_Longitude = l.sat_lon;
    qapercents(&h.NumTotalData, h.NumProcessData, h.NumMissingData, h.NumBadData, h.NumSpecialData,
               50, 99, h.AutomaticQAFlag);
  }
}

void write_line(const char* phase, int32_t scan_set, int32_t scan, int32_t lid, swath_descriptor* d) {
  if (print_LevelEXEC > 1) vesk_msg(L1A_MAIN_PHASE, k_main, phase);
  timer_start_(phase);
  global_version = gran_count;
  const int32_t st = write_scanline(scan_set, scan, granule_size, lid, d, SWATH_FORM_HDFEOS, 0,
                                    nullptr, &global_version);
  timer_end_(phase);
  if (st != 0) {
    vesk_msg(L1A_MAIN_WRITE, k_main, phase);
    vesk_fatal_exit();
  }
}

// Writes the finished line of every product of the group, in the order the products are
// written per scan.
void write_group(int32_t instrument, int32_t scan_set, int32_t scan, bool first, bool last) {
  switch (instrument) {
    case 2:
      fill_granule_header(granhdr_hsb.head, header_data_hsb, "HSB", first, last);
      write_line("Write L1A HSB swath", scan_set, scan, LID_L1A_HSB, &sw1ahsb);
      break;
    case 0:
      fill_granule_header(granhdr_amsu.head, header_data_amsu, "AMSU", first, last);
      write_line("Write L1A AMSU swath", scan_set, scan, LID_L1A_AMSU, &sw1aamsu);
      break;
    case 1:
      fill_granule_header(granhdr_vesk.head, header_data_vesk, "VESK", first, last);
      fill_granule_header(granhdr_vis.head, header_data_vis, "VIS", first, last);
      write_line("Write L1A VESK science swath", scan_set, scan, LID_L1A_VESK, &sw1avesk);
      write_line("Write L1A VESK QA swath", scan_set, scan, LID_L1A_VESK_QA, &sw1aveskqa);
      write_line("Write L1A VIS science swath", scan_set, scan, LID_L1A_VIS, &sw1avis);
      // Both calibration products carry the infrared line header.
      calib_footprint_header_data[CAL_HEADER_SLOT_VESK] = header_data_vesk;
      header_data = header_data_vesk;
      calib_footprint_header_data[CAL_HEADER_SLOT_VIS] = header_data;
      write_line("Write L1A VESK calibration swath", scan_set, scan, LID_L1A_VESK_CAL, &sw1aveskcal);
      write_line("Write L1A VIS calibration swath", scan_set, scan, LID_L1A_VIS_CAL, &sw1aviscal);
      break;
    default:
      break;
  }
}

const granhdr_common& group_header(int32_t instrument) {
  switch (instrument) {
    case 0: return granhdr_amsu.head;
    case 2: return granhdr_hsb.head;
    default: return granhdr_vesk.head;
  }
}

}  // namespace

int l1a_main(int argc, char** argv) {
  // 1. Start-up hooks, traps, empty granule headers.
  kovni_init();
  vesk_exception_handler();
  // (They start empty in a new process: clearing them there would only touch megabytes of
  // pages that a run of another group never uses.)
  static bool fresh = true;
  if (!fresh) {
    granhdr_hsb = {};
    granhdr_amsu = {};
    granhdr_vesk = {};
    granhdr_vis = {};
  }
  fresh = false;
  // Floating-point exceptions of the run.
  int16_t fpe_total = 0;

  // 2. Run state.
  pge_initialize(argc, argv);
  set_met_header_reader(l1a_met_header_reader);
  const int32_t instrument = Execute_Instrument;
  if (instrument < 0 || instrument > 3) {
    vesk_msg(L1A_BAD_INSTRUMENT, k_main, instrument);
    vesk_fatal_exit();
  }
  // The run's thread count (SOUNDER_THREADS), checked before anything is written.
  run_threads();

  // 3-4. Timing title and banner.
  char title[128];
  std::snprintf(title, sizeof title, "Level1A-%s: Granule-%d", instruments[instrument], granule_number);
  timer_title_(title);
  if (print_LevelEXEC != 0 && print_Level1A > 2) {
    vesk_msg(L1A_MAIN_RULE, k_main);
    vesk_msg(L1A_MAIN_GROUP, k_main, instrument == 1 ? "VESK&VIS" : instruments[instrument]);
    vesk_msg(L1A_MAIN_RULE, k_main);
  }
  vesk_msg(L1A_MAIN_GRANULE, k_main, gran_count, granule_number, start_tai, end_tai);

  // 5-8. Conversion tables, data map, mnemonic index records, the board rule of the
  // engineering conversion.
  dmap_node* map = &g_map;
  l1a_step_load_conversion_tables(instrument);
  timer_start_("Init_dmap");
  const int32_t dmap_status = l1a_step_init_dmap(instrument, map);
  timer_end_("Init_dmap");
  if (dmap_status != 0) {
    vesk_msg(L1A_MAIN_DMAP, k_main, dmap_status);
    l1a_step_free_dmap(map);
    vesk_fatal_exit();
  }
  l1a_step_init_mnemonics(map);
  l1a_step_board_rule(instrument);

  // 9-10. Scan timing, carry-out file.
  double granule_start = 0.0;
  init_timing(&granule_size, &granule_start);
  l1a_step_init_carryout(end_tai);

  // 11. Geolocation start-up.
  timer_start_("geo_init");
  const pgs_status geo_status = l1a_step_geo_init(instrument);
  timer_end_("geo_init");
  if (geo_status != 0 && geo_status != GEO_NO_EPHEMERIS_FILES && geo_status != GEO_NO_ATTITUDE_FILES) {
    vesk_msg(L1A_MAIN_GEO_INIT, k_main, geo_status);
    vesk_fatal_exit();
  }

  // 12-14. Exceptions so far, quality counters, once-per-run flags.
  count_fpe(&fpe_total, L1A_MAIN_FPE_START, 0, 0);
  l1a_step_qa_init(instrument);
  l1a_step_level0_init();
  if (granule_size < 1) {
    vesk_msg(L1A_MAIN_NO_SCANSET, k_main, granule_size);
    vesk_fatal_exit();
  }

  // 15-22. The scan loop.
  const int32_t scans = instrument == 0 ? 1 : SCANS_PER_SCANSET;
  for (int32_t scan_set = 1; scan_set <= granule_size; ++scan_set) {
    if (print_Level1A > 2) {
      vesk_msg(L1A_MAIN_RULE, k_main);
      vesk_msg(L1A_MAIN_SCANSET, k_main, granule_number, scan_set, granule_size);
      vesk_msg(L1A_MAIN_RULE, k_main);
    }
    for (int32_t j = 1; j <= scans; ++j) {
      const bool first = scan_set == 1 && j == 1;
      const bool last = scan_set == granule_size && j == scans;
      if (print_LevelEXEC != 0 && print_Level1A > 2)
        vesk_msg(L1A_MAIN_SCAN, k_main, instruments[instrument], j);
      const double t = l1a_scan_start(granule_start, scan_set, j);

      timer_start_("Process_level0_Data");
      const int32_t l0 = l1a_step_level0(instrument, t, scan_set - 1, j - 1, map, g_packet, last ? 1 : 0);
      timer_end_("Process_level0_Data");
      if (l0 < 0 && print_Level1A >= 1) vesk_msg(L1A_MAIN_LEVEL0, k_main, instruments[instrument], j);
      count_fpe(&fpe_total, L1A_MAIN_FPE_LEVEL0, scan_set, j);

      timer_start_("geo_processing");
      const pgs_status gs = l1a_step_geo_scan(scan_set - 1, j - 1);
      timer_end_("geo_processing");
      if (gs != 0 && print_Level1A > 1) vesk_msg(L1A_MAIN_GEO_SCAN, k_main, scan_set, j, gs);
      count_fpe(&fpe_total, L1A_MAIN_FPE_GEO, scan_set, j);

      timer_start_("QA_processing");
      l1a_step_qa_scan(instrument, scan_set - 1, j - 1);
      timer_end_("QA_processing");

      if (last) {
        timer_start_("geo_final");
        const pgs_status gf = l1a_step_geo_final();
        timer_end_("geo_final");
        if (gf != 0 && print_Level1A > 1) vesk_msg(L1A_MAIN_GEO_FINAL, k_main, gf);
        l1a_step_qa_final(instrument);
      }

      count_fpe(&fpe_total, L1A_MAIN_FPE_QA, scan_set, j);
      granhdr_amsu.head.num_fpe = fpe_total;
      granhdr_hsb.head.num_fpe = fpe_total;
      granhdr_vesk.head.num_fpe = fpe_total;
      granhdr_vis.head.num_fpe = fpe_total;

      write_group(instrument, scan_set, j, first, last);
    }
  }

  // 23. Close-down.
  if (instrument == 1) l1a_step_eng_archive();
  if (print_LevelEXEC > 1 && print_Level1A > 2) vesk_msg(L1A_MAIN_DONE, k_main);
  l1a_step_free_dmap(map);
  timer_print_("");
  kovni_rusage("Run Level 1A", 0);

  // 24. Exit status.
  const granhdr_common& h = group_header(instrument);
  if (h.NumMissingData == h.NumTotalData) {
    vesk_msg(L1A_MAIN_ALL_MISSING, k_main, h.NumMissingData, h.NumTotalData);
    return 1;
  }
  return 0;
}
