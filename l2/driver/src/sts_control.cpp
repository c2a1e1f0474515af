// Retrieval step control: the seven stage functions of the retrieval chain.
#include "sts_control.h"

#include <cstdio>
#include <cstring>

#include "clear_tests.h"
#include "fpe.h"
#include "l2_driver_spine.h"
#include "mw_retrieval.h"
#include "pge.h"
#include "qa_support.h"
#include "stage_drivers.h"
#include "status_codes.h"
#include "timers.h"
#include "vesk_msg.h"

// This is a second name for retcodes, so what the microwave driver writes through ret_mw lands in
// the array that initialize_sts fills with -1. A footprint whose driver did not run keeps that -1,
// and final_cloud_clearing treats any nonzero value as a failure.
int32_t (&ret_mw)[L2_FOOTPRINTS] = retcodes;

// The values are matched by position, so their order has to follow the members of
// sts_stage_drivers.
sts_stage_drivers sts_default_drivers() {
  return {ret_driver_mw,  ret_driver_ccc, ret_driver_ifg, ret_driver_il2,  ret_driver_fcc,
          ret_driver_fl2, fov_clear_flag, sst_clear_flag, ccrad_screen};
}
// The stage functions call their drivers through this table, so replacing an entry redirects a
// stage without changing the stage itself.
sts_stage_drivers sts_drivers = sts_default_drivers();

namespace {

constexpr const char* MODULE = "sts_control";
constexpr int32_t QA_TYPE = 4;
constexpr int32_t SIZEL2 = static_cast<int32_t>(sizeof(level2_data));
constexpr int8_t FPE_CODE = 88;   // bad_1st / bad_final after floating-point exceptions

// The QA-support label.
char qalabel[QA_SUPPORT_LABEL];

struct stage_text {
  const char* module;
  const char* title;      // null: no start message
  const char* brief;
  const char* desc;       // QA-support description; null: no record
  // Number passed to the QA label. It is a constant kept in the table and does not follow the
  // lines of this source when they move.
  int32_t line;
};
constexpr stage_text MW{"mw_retrieval", "MicroWave Retrieval", "Microwave L2", "After_MW_Only_Retrieval", 650};
// Without a title and a description this entry serves only for footprint notes;
// clear_flag_processing neither announces a start nor writes a QA record.
constexpr stage_text CLEAR{"clear_flag_processing", nullptr, "Clear Field detection", nullptr, 0};
constexpr stage_text ICC{"initial_cloud_clearing", "Composite Cloud Clearing", "Composite CC",
                         "After_Initial_Cloud_Clearing", 812};
constexpr stage_text IFG{"initial_first_guess", "Initial First Guess", "Initial FG",
                         "After_Initial_Regression_Retrieval", 880};
constexpr stage_text IL2{"initial_retrieval", "Initial Retrieval", "Initial L2", "After_Initial_Physical_Retrieval",
                         932};
constexpr stage_text FCC{"final_cloud_clearing", "Final Cloud Clearing", "Final CC", "After_Final_Cloud_Clearing",
                         1029};
constexpr stage_text FL2{"final_retrieval", "Final Retrieval", "Final L2", "After_Final_Retrieval", 1092};

// One line per stage and scan set. With load_golfball at 0 print level 1 is enough, otherwise
// level 2 is needed.
void stage_start(const stage_text& s) {
  if ((print_Level2 > 0 && l2_run.load_golfball == 0) || print_Level2 > 1)
    vesk_msg(STS_STAGE_START, s.module, s.title, granule_number, scan_set, granule_size);
}

void footprint_note(const stage_text& s, int32_t fp, bool processed) {
  if (print_Level2 <= 1) return;
  vesk_msg(processed ? STS_FOOTPRINT_DONE : STS_FOOTPRINT_SKIPPED, s.module, s.brief, fp, l2_run.process_scan,
           l2_run.process_size);
}

// Reads and resets the exception counters; when there were any, logs them with the label
// "<name>(ss:<ss> fp:<fp>)", adds them to num_fpe and returns true.
bool count_exceptions(const char* name, int32_t ss, int32_t fp) {
  char label[96];
  std::snprintf(label, sizeof label, "%s(ss:%d fp:%d)", name, ss, fp);
  // Reading also resets the counters, so a call right after a driver charges the exceptions to
  // that footprint and keeps them out of the next one's count.
  return l2_count_fpe(label) != 0;
}

// The footprint's l2d_mw record into the QA-support file.
void qa_record(const stage_text& s, int32_t fp) {
  if (qa_support_output != 1 || s.desc == nullptr) return;
  qa_support_label(qalabel, scan_set, fp, s.desc, MODULE, s.line);
  qastatus = write_qa_support(qafile, QA_TYPE, qalabel, SIZEL2, &l2d_mw[fp - 1]);
}

// The nine words CCN_sst1231r5 .. CCR_pass_clear_tests (the screening of the cloud-cleared
// radiances) and the same nine words of the initial cloud clearing from CC1_sst1231r5.
constexpr size_t CC_BLOCK = offsetof(level2_data, CCR_pass_clear_tests) + 4 - offsetof(level2_data, CCN_sst1231r5);
// The copies below move nine 4-byte words (9 x 4 = 36) in one memcpy. A field added inside either
// block, or a changed type, stops the build here instead of shifting the copied values.
static_assert(CC_BLOCK == 36);
static_assert(offsetof(level2_data, CC1_pass_clear_tests) + 4 - offsetof(level2_data, CC1_sst1231r5) == CC_BLOCK);
void* ccn(level2_data& r) { return &r.CCN_sst1231r5; }
void* cc1(level2_data& r) { return &r.CC1_sst1231r5; }

// Screens the cloud-cleared radiances of one footprint, then spreads the CCN block of l2d_best to
// the other record sets. Callers use it only when the stage's return code is 0.
void screen_and_copy(int32_t fp, bool initial) {
  const int32_t i = fp - 1;
  sts_drivers.ccrad_screen(fp);
  level2_data& best = l2d_best[i];
  if (initial) {
    // The CC1 block is written only in the initial call. The final call overwrites CCN and leaves
    // CC1 alone, so both screenings stay in the record side by side.
    std::memcpy(cc1(best), ccn(best), CC_BLOCK);
    for (level2_data* a : {l2d_pliv, l2d_guess, l2d_zorb, l2d_zorb_mwret, l2d_mw, l2d_cc}) {
      std::memcpy(cc1(a[i]), ccn(best), CC_BLOCK);
      std::memcpy(ccn(a[i]), ccn(best), CC_BLOCK);
    }
  } else {
    for (level2_data* a : {l2d_zorb, l2d_cc, l2d_pliv, l2d_mw}) std::memcpy(ccn(a[i]), ccn(best), CC_BLOCK);
  }
}

// Takes the 0-based index, unlike the stage functions' footprint numbers. It marks the records but
// leaves ret_initial as it is, so exceptions alone do not make the following stages skip the
// footprint.
void initial_fpe_flags(int32_t i) {
  for (level2_data* a : {l2d_pliv, l2d_best}) {
    a[i].initial_fpe = 1;
    a[i].bad_1st = FPE_CODE;
  }
}

}  // namespace

// One spot with a nonzero state among the nine is enough to refuse the footprint. Only the vesk
// spots are looked at, not the AMSU or HSB ones.
bool sts_spots_processable(int32_t fp) {
  for (const auto& row : scan_set_data[fp - 1].vesk)
    for (const vesk_l1b_footprint& s : row)
      if (s.geo.state != 0) return false;
  return true;
}

// Footprint numbers run from 1 and both ends are included. The return value is 1 in all cases,
// even for an empty range; the outcome of each footprint is in its record and in ret_mw.
int32_t mw_retrieval(int32_t first, int32_t last) {
  if (last < first) return 1;
  stage_start(MW);
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    level2_data& mw = l2d_mw[i];
    timer_start_("Microwave Retrieval");
    if (mw.bad_l1b_amsu != 0) {
      mw.retrieval_type = 100;
      mw.no_mw = 1;
      mw.no_final = 1;
      // The whole record goes to l2d_best because no driver runs here to fill it. The retrieval
      // type 100 it carries makes initial_first_guess skip the footprint in normal mode.
      l2d_best[i] = mw;
      footprint_note(MW, fp, false);
    } else {
      mw.no_mw = 0;
      mw.no_final = 0;
      sts_drivers.mw(fp, current_ss, ret_mw);
      if (count_exceptions(MW.module, current_ss, fp)) {
        mw.mw_fpe = 1;
        // Setting one bit by OR keeps the driver's own code readable: a code of 3 becomes 19.
        mw.mw_ret_code = static_cast<int8_t>(mw.mw_ret_code | 0x10);
      }
      footprint_note(MW, fp, true);
    }
    timer_end_("Microwave Retrieval");
    qa_record(MW, fp);
  }
  return 1;
}

int32_t clear_flag_processing(int32_t first, int32_t last) {
  for (int32_t fp = first; fp <= last; ++fp) {
    if (!sts_spots_processable(fp)) {
      footprint_note(CLEAR, fp, false);
      continue;
    }
    sts_drivers.fov_clear(fp);
    // Counting after each of the two tests keeps their exceptions apart in the log. The result is
    // not used, as this stage sets no exception flag.
    count_exceptions("fov_clear_flag", l2_run.process_scan, fp);
    sts_drivers.sst_clear(fp);
    count_exceptions("sst_clear_flag", l2_run.process_scan, fp);
    footprint_note(CLEAR, fp, true);
  }
  return 1;
}

int32_t initial_cloud_clearing(int32_t first, int32_t last) {
  if (last < first) return 1;
  stage_start(ICC);
  timer_start_("Composite Cloud Clearing");
  // This state belongs to the whole scan set, so a nonzero value marks every footprint of the
  // range bad in the loop below.
  const bool amsu2_bad = scan_set_hdr.xamsu.state2 != 0;
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    level2_data& best = l2d_best[i];
    // The mark stays in l2d_best, where final_cloud_clearing reads it again and skips the
    // footprint too.
    if (amsu2_bad) best.bad_l1b_amsu = 1;
    const bool skip = !sts_spots_processable(fp) || best.bad_l1b_vesk != 0 || best.bad_l1b_amsu != 0;
    if (skip) {
      for (level2_data* a : {l2d_cc, l2d_pliv, l2d_best}) a[i].no_initial = 1;
      // A nonzero code passes the skip on to the first guess and the initial retrieval, unless the
      // guess-from-best mode sets it back to 0.
      ret_initial[i] = 1;
      footprint_note(ICC, fp, false);
    } else {
      for (level2_data* a : {l2d_cc, l2d_pliv, l2d_best}) {
        a[i].no_initial = 0;
        a[i].bad_clouds = 0;
      }
      sts_drivers.ccc(fp, current_ss, modis_ccc, ret_initial);
      if (ret_initial[i] == 0) screen_and_copy(fp, true);
      // The count comes after the screening, so exceptions raised there are charged to this
      // footprint as well.
      if (count_exceptions(ICC.module, l2_run.process_scan, fp)) initial_fpe_flags(i);
      footprint_note(ICC, fp, true);
    }
    qa_record(ICC, fp);
  }
  timer_end_("Composite Cloud Clearing");
  return 1;
}

int32_t initial_first_guess(int32_t first, int32_t last) {
  if (last < first) return 1;
  stage_start(IFG);
  // In this mode no driver is called: the best record serves as the guess, and every code in the
  // range becomes 0, even one left nonzero by the cloud clearing. The initial retrieval therefore
  // runs on all of these footprints.
  if (l2_run.run_l2_mode & L2_MODE_GUESS_FROM_BEST) {
    if (print_Level2 > 0) vesk_msg(STS_GUESS_FROM_BEST, IFG.module);
    for (int32_t fp = first; fp <= last; ++fp) {
      ret_initial[fp - 1] = 0;
      l2d_guess[fp - 1] = l2d_best[fp - 1];
    }
    return 1;
  }
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    timer_start_("Initial First Guess");
    // The -1 set by initialize_sts also counts as nonzero, so a footprint whose cloud clearing did
    // not run is skipped.
    if (ret_initial[i] != 0 || l2d_best[i].retrieval_type == 100) {
      footprint_note(IFG, fp, false);
    } else {
      sts_drivers.ifg(fp, current_ss, ret_initial);
      if (count_exceptions(IFG.module, l2_run.process_scan, fp)) initial_fpe_flags(i);
      footprint_note(IFG, fp, true);
    }
    timer_end_("Initial First Guess");
    qa_record(IFG, fp);
  }
  return 1;
}

int32_t initial_retrieval(int32_t first, int32_t last) {
  if (last < first) return 1;
  stage_start(IL2);
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    timer_start_("Initial Retrieval");
    // This is the code left by the cloud clearing or changed since by the first-guess driver, so a
    // failure in either stage stops the footprint here.
    if (ret_initial[i] != 0) {
      footprint_note(IL2, fp, false);
    } else {
      sts_drivers.il2(fp, current_ss, ret_initial);
      if (count_exceptions(IL2.module, l2_run.process_scan, fp)) initial_fpe_flags(i);
      footprint_note(IL2, fp, true);
    }
    timer_end_("Initial Retrieval");
    qa_record(IL2, fp);
  }
  return 1;
}

int32_t final_cloud_clearing(int32_t first, int32_t last) {
  if (last < first) return 1;
  stage_start(FCC);
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    level2_data& best = l2d_best[i];
    timer_start_("Final Cloud Clearing");
    const bool bad_input = best.bad_l1b_vesk != 0 || best.bad_l1b_amsu != 0;
    // Only bad level-1B input also sets bad_final. A footprint refused for its spot states or its
    // microwave code gets no_final alone.
    if (bad_input) best.no_final = best.bad_final = 1;
    if (bad_input || !sts_spots_processable(fp) || ret_mw[i] != 0) {
      for (level2_data* a : {l2d_cc, l2d_zorb, l2d_best}) a[i].no_final = 1;
      ret_final[i] = 1;
      footprint_note(FCC, fp, false);
    } else {
      // Clears a no_final that may be left from before, since the driver is now going to run.
      for (level2_data* a : {l2d_cc, l2d_zorb, l2d_best}) a[i].no_final = 0;
      sts_drivers.fcc(fp, current_ss, modis_fcc, ret_final, ret_initial);
      if (ret_final[i] == 0) screen_and_copy(fp, false);
      if (count_exceptions(FCC.module, l2_run.process_scan, fp))
        for (level2_data* a : {l2d_cc, l2d_zorb, l2d_best}) {
          a[i].final_fpe = 1;
          a[i].bad_final = FPE_CODE;
        }
      footprint_note(FCC, fp, true);
    }
    timer_end_("Final Cloud Clearing");
    qa_record(FCC, fp);
  }
  return 1;
}

int32_t final_retrieval(int32_t first, int32_t last) {
  if (last < first) return 1;
  stage_start(FL2);
  for (int32_t fp = first; fp <= last; ++fp) {
    const int32_t i = fp - 1;
    timer_start_("Final Retrieval");
    if (ret_final[i] != 0) {
      footprint_note(FL2, fp, false);
    } else {
      sts_drivers.fl2(fp, ret_final, ret_initial);
      // The driver receives ret_final and can change it, so the code is tested again. On success
      // the screening is repeated and replaces the CCN words left by the final cloud clearing.
      if (ret_final[i] == 0) screen_and_copy(fp, false);
      if (count_exceptions(FL2.module, l2_run.process_scan, fp))
        for (level2_data* a : {l2d_zorb, l2d_best}) {
          a[i].final_fpe = 1;
          a[i].bad_final = FPE_CODE;
        }
      footprint_note(FL2, fp, true);
    }
    timer_end_("Final Retrieval");
    qa_record(FL2, fp);
  }
  return 1;
}
