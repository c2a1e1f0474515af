// Matchup mode of the level-2 program: the working buffers of the input and output matchup
// files, one golfball read and loaded per scan set, the surface-pressure guess from its
// forecast-model values or its level-2 record, the processed golfball written to the output
// file, and the close-down.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "l1b_checks.h"
#include "l1b_tables.h"
#include "l1bmw_tables.h"
#include "l2_driver_spine.h"
#include "l2_qa.h"
#include "matchup_mode.h"
#include "met_bounds.h"
#include "pge.h"
#include "science.h"
#include "status_codes.h"
#include "timers.h"
#include "vesk_msg.h"

namespace {

// Runs the level-2 program over a matchup file, treating the file as one granule and each golfball
// as a scan set with a single footprint. The start call allocates the buffers, opens the input and
// sets the run limits. For each golfball the load call spreads the input record over the scan-set
// globals and the microwave guess, and the write call merges the results into a copy of that
// record. The close call ends the output before the input and then frees the buffers. The calls
// share the state in mode, so start must come first, and a write belongs to the golfball loaded
// last.
constexpr const char* MODULE = "Level_2_Main";
// Stored in state words before an instrument is loaded, so one that is not copied keeps this
// value.
constexpr int32_t STATE_MISSING = 3;

matchup_mode_state mode{};
// The output state keeps a pointer to this object, so it has to outlive every write and the close.
met_bounds bounds;

// A zeroed buffer of one T; failure ends the run with the buffer's text.
template <class T>
T* zeroed(const char* text) {
  // No constructor runs, so T must be valid with all bytes zero, and the buffer is released with
  // std::free.
  T* p = static_cast<T*>(std::calloc(1, sizeof(T)));
  if (!p) {
    vesk_msg(L2_FILE_UNAVAILABLE, MODULE, text);
    vesk_fatal_exit();
  }
  return p;
}

// The documented start words of a working state.
void set_up_state(golf_io* io, int32_t lid) {
  io->lid = lid;
  io->file_id = -1;
  io->version = 1;
  io->mcf_lid = io->mcf_lid2 = lid + 10000;
  // Both states receive the same two pointers, so these buffers must be allocated before this call
  // and are freed once, through mode.
  io->granhdr = mode.granhdr;
  io->raobs = mode.raobs;
  io->in_block = io->blocks_done = 0;
  io->name_given = 0;
}

void free_buffers() {
  for (void* p : {static_cast<void*>(mode.raobs), static_cast<void*>(mode.record_in),
                  static_cast<void*>(mode.record_out), static_cast<void*>(mode.granhdr), static_cast<void*>(mode.in),
                  static_cast<void*>(mode.out)})
    std::free(p);
  // Clearing the pointers makes a second call harmless, because std::free accepts null.
  mode.raobs = nullptr;
  mode.record_in = mode.record_out = nullptr;
  mode.granhdr = nullptr;
  mode.in = mode.out = nullptr;
}

}  // namespace

const matchup_mode_state& matchup_mode() { return mode; }

// A set bit means the swath is left out, so a switch of zero sets its bit. With only switches[1]
// zero, the result is MASK_AMSU.
int32_t matchup_switch_mask(const int32_t (&switches)[MATCHUP_SWITCH_LIDS]) {
  // The order must follow the switch LIDs, counted from MATCHUP_SWITCH_FIRST_LID.
  static constexpr int32_t bits[MATCHUP_SWITCH_LIDS] = {MASK_VESK, MASK_AMSU, MASK_HSB,   MASK_VIS,     MASK_SUP,
                                                        MASK_STD,  MASK_CC,   MASK_GCML2, MASK_GCMTRUTH};
  int32_t mask = 0;
  for (int32_t k = 0; k < MATCHUP_SWITCH_LIDS; ++k)
    if (switches[k] == 0) mask |= bits[k];
  return mask;
}

// A nonzero switch clears its bit, so the output gets that swath even when the input has none. A
// zero switch keeps the input's bit and removes nothing: if the input lacks MASK_SUP and MASK_CC
// and only switch 1044 is nonzero, only the MASK_CC bit stays.
int32_t matchup_output_mask(int32_t input_mask, const int32_t (&switches)[MATCHUP_SWITCH_LIDS]) {
  int32_t mask = input_mask;
  if (switches[1044 - MATCHUP_SWITCH_FIRST_LID] != 0) mask &= ~MASK_SUP;
  if (switches[1045 - MATCHUP_SWITCH_FIRST_LID] != 0) mask &= ~MASK_STD;
  if (switches[1046 - MATCHUP_SWITCH_FIRST_LID] != 0) mask &= ~MASK_CC;
  return mask;
}

int32_t matchup_mode_start(l2_run_state& run) {
  // The nine switches are whole integers; only 1044-1046 act (on the output's swaths).
  for (int32_t k = 0; k < MATCHUP_SWITCH_LIDS; ++k) mode.switches[k] = pge_config_int(MATCHUP_SWITCH_FIRST_LID + k);
  // Holds only until the input is open; the mask for the output then replaces it.
  mode.switch_mask = matchup_switch_mask(mode.switches);
  // The buffers come before set_up_state, which copies the raobs and granhdr pointers.
  mode.raobs = zeroed<truth_buffer>("malloc of raobs");
  mode.record_in = zeroed<matchup_record>("malloc of matchup_in");
  mode.record_out = zeroed<matchup_record>("malloc of matchup_out");
  mode.granhdr = zeroed<matchup_granhdr>("malloc of granhdr");
  mode.in = zeroed<golf_io>("malloc of golf_io");
  mode.out = zeroed<golf_io>("malloc of golf_io_output");
  mode.golfballs = mode.read = mode.written = mode.truth_index = 0;
  // These two texts stay as the header's starting values; matchup_write_golfball changes only the
  // granule number and the counts.
  std::snprintf(mode.granhdr->head.AutomaticQAFlag, GRANHDR_TEXT, "%s", "Passed");
  std::snprintf(mode.granhdr->head.DayNightFlag, GRANHDR_TEXT, "%s", "Both");
  std::memset(&bounds, 0, sizeof bounds);
  set_up_state(mode.out, MATCH_LID_OUT);
  mode.out->bounds = &bounds;
  set_up_state(mode.in, MATCH_LID_IN);
  mode.in->absent = 0;

  if (open_read_swath_matchup(&mode.golfballs, mode.in) != 0) {
    vesk_msg(L2_FILE_UNAVAILABLE, MODULE, "Matchup - golfball file");
    return 1;
  }
  // This has to follow the open, since the set of absent swaths is taken from the input state
  // afterwards.
  mode.switch_mask = matchup_output_mask(mode.in->absent, mode.switches);
  mode.out->absent = mode.switch_mask;
  mode.out->gcm_avn = mode.in->gcm_avn;
  if (print_LevelEXEC > 0) vesk_msg(L2M_MATCHUPS_TO_READ, MODULE, "Matchups to read", mode.golfballs);
  granule_number = 0;
  granule_size = run.process_size = mode.golfballs;
  // With first_scan_set 1 and 10 golfballs this gives 11; matchup_load_golfball sets the end to
  // the current scan set once it has read the last golfball.
  run.end_scan_set = run.process_size + run.first_scan_set;
  // The instruments of the file; the infrared one is decided per golfball.
  run.present[L2_AMSU] = !(mode.in->absent & MASK_AMSU);
  run.present[L2_HSB] = !(mode.in->absent & MASK_HSB);
  run.present[L2_VIS] = !(mode.in->absent & MASK_VIS);
  run.present[L2_VESK] = 0;
  return 0;
}

// Returns 1 when the record cannot be read or its footprint number is out of range, and 0
// otherwise. A loader that reports no data for one instrument is only logged, and the golfball
// goes on.
int32_t matchup_load_golfball(l2_run_state& run) {
  l2qa_init();
  for (hsb_xheader& x : scan_set_hdr.xhsb) x.state = STATE_MISSING;
  xheader_amsu.state1 = xheader_amsu.state2 = STATE_MISSING;
  scan_set_hdr.xamsu.state1 = scan_set_hdr.xamsu.state2 = STATE_MISSING;
  xheader_hsb.state = STATE_MISSING;

  timer_start_("Load Golfball Data");
  // Golfballs are numbered from 1 in the file, while mode.read counts those already read, so the
  // next one is read + 1.
  const int32_t st = read_swath_matchup(mode.read + 1, mode.golfballs, mode.in, mode.record_in);
  timer_end_("Load Golfball Data");
  if (st != 0) {
    vesk_msg(L2_FILE_NOT_READ, MODULE, "Matchup swath input");
    return 1;
  }
  ++mode.read;
  const matchup_record& rec = *mode.record_in;
  const int32_t f = rec.amsu.footprint_index;
  // The number becomes an index into scan_set_data and the level-2 arrays, so it is checked before
  // any use.
  if (f < 1 || f > L2_FOOTPRINTS) {
    vesk_msg(L2M_GOLFBALL_FOOTPRINT, MODULE, "GOLFBALL: Footprint number must be between 1..30", f);
    return 1;
  }
  // Narrowing the range to one footprint makes loops from first to last handle just this golfball.
  run.first_footprint = run.last_footprint = f;
  const int32_t index = f - 1;

  scan_set_record& s = scan_set_data[index];
  // Only this slot is cleared; the other slots keep what earlier golfballs left there.
  std::memset(&s.amsu, 0, sizeof s.amsu);
  std::memset(&s.vesk, 0, sizeof s.vesk);
  std::memset(&s.hsb, 0, sizeof s.hsb);
  std::memset(&s.vis, 0, sizeof s.vis);
  // Must follow the clearing, which would set these states to zero.
  for (int32_t n = 0; n < 3; ++n)
    for (int32_t m = 0; m < 3; ++m) s.vesk[n][m].geo.state = s.vis[n][m].geo.state = STATE_MISSING;

  timer_start_("Load ScanSet Data");
  if (load_ssd_amsu(index, &rec) != 0) vesk_msg(L2M_NO_AMSU, MODULE, MATCH_LID_IN);
  // The loader has just filled scan_set_hdr.xamsu from the record, so the states are copied only
  // after it.
  xheader_amsu.state1 = scan_set_hdr.xamsu.state1;
  xheader_amsu.state2 = scan_set_hdr.xamsu.state2;
  if (print_LevelEXEC > 0)
    vesk_msg(L2M_GOLFBALL, MODULE, run.scan_set, granule_size, rec.amsu_gran.head.granule_number, rec.amsu_line, f);
  granule_header.amsu.head.granule_number = rec.amsu_gran.head.granule_number;

  const int32_t absent = mode.in->absent;
  // When HSB is absent or the run mode excludes it, the slot stays zero and the extended headers
  // keep STATE_MISSING.
  if (!(absent & MASK_HSB) && !(run.run_l2_mode & L2_MODE_NO_HSB) && load_ssd_hsb(index, &rec) != 0)
    vesk_msg(L2M_NO_HSB, MODULE, MATCH_LID_IN);
  run.present[L2_VESK] = 0;
  if (!(absent & MASK_VESK)) {
    run.present[L2_VESK] = 1;
    // The loader overwrites the granule header with the record's, so the count of 1 is set after
    // it.
    if (load_ssd_vesk(index, &rec) != 0) vesk_msg(L2M_NO_VESK, MODULE, MATCH_LID_IN);
    else granule_header.vesk.head.NumProcessData = 1;
  }
  if (!(absent & MASK_VIS)) {
    if (load_ssd_vis(index, &rec) != 0) vesk_msg(L2M_NO_VIS, MODULE, MATCH_LID_IN);
    // The VIS flags read the line buffers' granule and extended headers.
    granhdr_vis = granule_header.vis;
    // Index 2 is the last of the three lines. Both header copies must be in place before the flags
    // are computed.
    xheader_vis = scan_set_hdr.xvis[2];
    l2_vis_granule_flags();
  }

  // Surface-pressure guess: the forecast model's values at the spots, unless the golfball's
  // level-2 record carries one (and "SurfFromGCML2" does not ask for the forecast's).
  level2_data& mw = l2d_mw[index];
  // Starts as "no guess". The forecast values may replace this, and the level-2 record may then
  // replace the forecast, so the order of the steps sets the priority.
  mw.no_psurf_guess = 1;
  mw.Qual_Guess_PSurf = 2;
  // Uses the surface heights of the infrared spots, so it must follow their loading. Without
  // infrared data the cleared spots give a height of 0.
  if (!(absent & MASK_GCML2)) gcml2_surface_guess(mw, s.vesk, rec.gcm_l2);
  if (!(absent & MASK_SUP)) {
    // Called even when the forecast is preferred, because it also fills l2d_guess for this slot. A
    // surface pressure of exactly zero makes it return 1, and the guess made so far stays.
    if (load_level2_structure(index, &rec) != 0) {
      vesk_msg(L2M_NO_LEVEL2, MODULE, f);
    } else if (!run.surf_from_gcml2 && !isVeskBadFloat(l2d_guess[index].PSurfStd)) {
      mw.PSurfStd = l2d_guess[index].PSurfStd;
      mw.Qual_Guess_PSurf = l2d_guess[index].Qual_Guess_PSurf;
      mw.tsurf_forecast = l2d_guess[index].tsurf_forecast;
      mw.no_psurf_guess = 0;
    }
  }
  // Copied late so that it includes the NumProcessData set above.
  granhdr_vesk = granule_header.vesk;
  timer_end_("Load ScanSet Data");

  if (mode.read == mode.golfballs) run.end_scan_set = run.scan_set;
  return 0;
}

// Acts only when the output is to hold the MASK_SUP swath, and then passes the whole array, not
// just the golfball's slot.
void matchup_after_preparation(const l2_run_state&) {
  if (mode.switch_mask & MASK_SUP) return;
  fill_l2d(l2d_guess, L2_FOOTPRINTS);
}

int32_t matchup_write_golfball(l2_run_state& run) {
  const int32_t f = run.first_footprint;
  const int32_t index = f - 1;
  matchup_record& out = *mode.record_out;
  // Starting from the input record carries through the parts that are not replaced below, so this
  // copy must come first.
  out = *mode.record_in;
  out.cc_perline = xheader_cc;
  out.cc = scan_set_data[index].vesk_cc;
  out.cc_err = scan_set_data[index].vesk_cc_err;
  // Both records name the footprint they belong to (the cloud-cleared one selects its
  // entries of the per-line record by it).
  out.cc.geo.footprint_index = f;
  out.l2 = l2d_io[index];
  out.l2_err = l2d_io_err[index];
  out.l2.footprint_index = f;
  out.l2_hdr = scan_set_hdr.hdr_l2;
  out.l2_gran = granule_header.l2;
  out.cc_gran = granule_header.l2;
  // Index 1 is the middle of the golfball's three infrared lines.
  out.cc_x = scan_set_hdr.xvesk[1];
  out.vesk_gran_l2 = granule_header.vesk;

  // The header is shared by the whole file, so each golfball overwrites these values and the last
  // one written decides them.
  granhdr_common& m = mode.granhdr->head;
  const granhdr_common& l2 = granule_header.l2.head;
  m.granule_number = l2.granule_number;
  m.NumBadData = l2.NumBadData;
  m.NumSpecialData = l2.NumSpecialData;
  m.NumMissingData = l2.NumMissingData;
  m.NumTotalData = l2.NumTotalData;
  m.num_fpe = l2.num_fpe;

  timer_start_("Write MatchUp Swath File");
  const int32_t st = write_swath_matchup(mode.written + 1, mode.truth_index, mode.out, &out);
  timer_end_("Write MatchUp Swath File");
  if (st != 0) {
    vesk_msg(L2_FILE_UNAVAILABLE, "write_swath_matchup", "or writing for GOLFBALLs");
    return 1;
  }
  // Both positions advance only after a successful write. Golfball n, counted from 1, has truth
  // index (n - 1) * MATCH_MAX_SLOTS.
  ++mode.written;
  mode.truth_index += MATCH_MAX_SLOTS;
  return 0;
}

// The input is closed only if the output gave no error, and the buffers are freed only when the
// result is 0; matchup_mode() then shows null pointers.
int32_t matchup_mode_close(l2_run_state&) {
  int32_t result = 0;
  timer_start_("Finish writing Golfball");
  if (mode.written > 0) {
    // The slots collected in the input state must reach the output state before its close call.
    std::memcpy(mode.out->slots, mode.in->slots, sizeof mode.out->slots);
    if (close_write_swath_matchup(mode.out) != 0) {
      vesk_msg(L2_FILE_NOT_CLOSED, MODULE, "GOLFBALL output");
      result = 1;
    }
  }
  if (result == 0 && close_read_swath_matchup(mode.in) != 0) {
    vesk_msg(L2_FILE_NOT_CLOSED, MODULE, "GOLFBALL input");
    result = 1;
  }
  timer_end_("Finish writing Golfball");
  if (result == 0) free_buffers();
  return result;
}
