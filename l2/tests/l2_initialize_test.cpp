// The level-2 initialisation over a whole set of synthetic start-up inputs: the first call's
// reads and their order, the calls into the retrieval stages, the channel limits against
// numpy, the print levels, the retrieval header and the tuning corrections of every call.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "ang_adj.h"
#include "cc_coef.h"
#include "fpe.h"
#include "l2_blocks.h"
#include "l2_initialize.h"
#include "l2start_support.h"
#include "level2_records.h"
#include "science.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_python.h"
#include "tuning.h"
#include "vis_data.h"
#include "vis_scene.h"

namespace {

using namespace l2start_test;

int32_t initialize(int32_t mode_initial, int32_t print_level, int32_t first = 1, int32_t last = 30) {
  int32_t status = -99;
  const int32_t mode_final = 4, scan_set = 1;
  vesk_l2_initialize(mode_initial, mode_final, scan_set, print_level, first, last, status, TAI);
  return status;
}

TEST(L2Initialize, FirstCallReadsEveryInputAndStartsTheStagesInOrder) {
  test_pcf pcf;
  const start_up_inputs in;
  install(pcf, in);
  stage_recorder rec;
  ASSERT_EQ(initialize(2, 0), 0) << pcf.log();
  const std::vector<std::string> want = {"nl_zorb_reader", "nl_pliv_control", "ulm_initialize",
                                         "pliv_initialize first_pass=1", "zorb_initialize first_pass=1"};
  EXPECT_EQ(stage_recorder::calls, want);

  // The control groups; use_true_psurf was true in the file.
  EXPECT_EQ(control.solzang_limit, 85.0f);
  EXPECT_EQ(control.use_true_psurf, 0);
  EXPECT_EQ(clear_test_block.nch_sst_4um, 2);
  EXPECT_EQ(qc.min_lat, -50.0f);
  EXPECT_EQ(qc.max_lat, 50.0f);
  EXPECT_EQ(std::memcmp(qc.mw_col6, vesk_rta_common.mw_amsu.mw_col6, sizeof qc.mw_col6), 0);
  EXPECT_EQ(std::memcmp(qc.mw_col7, vesk_rta_common.mw_amsu.mw_col7, sizeof qc.mw_col7), 0);
  // Files read: climatology, coefficients, channel table, clear-scene, VIS, adjustment, tuning.
  EXPECT_EQ(l2h_clim.nprof, CLIM_RECORDS);
  EXPECT_EQ(freqs.nchan_ir, CHANNELS);
  EXPECT_EQ(freqs.nchan_amsu, 15);
  EXPECT_EQ(freqs.nchan_hsb, 5);
  for (int s = freqs_hsb_index(1); s <= freqs_amsu_index(15); ++s) {
    EXPECT_GT(freqs.nedt[s], 0.0f) << s;
    EXPECT_EQ(freqs.noise[s], freqs.nedt[s]) << s;
  }
  EXPECT_EQ(clear_scene_sets[0].cc_header_value, 1);
  EXPECT_EQ(clear_scene_sets[1].cc_header_value, 2);
  EXPECT_EQ(vis_data[VIS_C2 + 1], 1350.5f);
  EXPECT_EQ(ang_adj.npc, in.angadj.npc);
  EXPECT_EQ(ang_adj.ngood, in.angadj.ngood);
  EXPECT_EQ(tune_info[1], 1);
  EXPECT_EQ(tune_info[3], 0);

  // The retrieval header, and its copies.
  EXPECT_EQ(l2h_ret.nprof, 30);
  EXPECT_EQ(l2h_ret.nemis, 7);
  EXPECT_EQ(l2h_ret.ncld, 5);
  EXPECT_EQ(l2h_ret.nlev, 100);
  EXPECT_EQ(l2h_ret.ndescr, 16);
  for (int k = 0; k < 100; ++k) {
    EXPECT_EQ(l2h_ret.plev[k], vesk_rta_common.rta_plev[k + 1]) << k;
    EXPECT_EQ(l2h_ret.dpres[k], k == 0 ? l2h_ret.plev[0] : l2h_ret.plev[k] - l2h_ret.plev[k - 1]) << k;
  }
  const auto line = [](int k) { return std::string(l2h_ret.descr[k], L2_DESCR_CHARS); };
  const std::string stars = std::string(80, '*') + std::string(40, ' ');
  for (int k : {0, 9, 10, 15}) EXPECT_EQ(line(k), stars) << k;
  EXPECT_EQ(line(1).substr(0, 50), "Profiles retrieved from the following input files ");
  EXPECT_EQ(line(5).substr(0, 20), "VESK trans from PCF ");
  EXPECT_EQ(line(7).substr(0, 20), "MHS  trans from PCF ");
  EXPECT_EQ(line(8), std::string(120, ' '));
  EXPECT_EQ(std::memcmp(&l2h_mw, &l2h_ret, sizeof l2h_ret), 0);
  EXPECT_EQ(std::memcmp(&l2h_guess, &l2h_ret, sizeof l2h_ret), 0);

  // Tuning of the (empty) scan-set records: every temperature outside 50..350 K, so the
  // microwave corrections are the ocean intercepts; the infrared one the Day bias, copied
  // into the nine spots.
  for (int fp : {1, 17, 30}) {
    const scan_set_record& r = scan_set_data[fp - 1];
    const tune_position& t = tc[fp - 1];
    for (int i = 0; i < 15; ++i) EXPECT_EQ(r.amsu.amsu_tune_cor[i], t.mw_b_ocean[i]) << fp;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.hsb[2][0].hsb_tune_cor[i], t.mw_b_ocean[15 + i]) << fp;
    for (int l = 0; l < CHANNELS; ++l) {
      EXPECT_EQ(r.vesk_cc.vesk_tune_cor[l], t.ir_b_day[l]) << fp;
      EXPECT_EQ(r.vesk[2][1].vesk_tune_cor[l], t.ir_b_day[l]) << fp;
    }
    EXPECT_EQ(r.vesk[0][0].vesk_tune_cor[CHANNELS], 0.0f);   // only the channels of the run
  }
  expect_clean_log(pcf);
}

TEST(L2Initialize, ChannelNoiseAndRadianceLimitsAgainstNumpy) {
  test_pcf pcf;
  install(pcf, start_up_inputs());
  stage_recorder rec;
  ASSERT_EQ(initialize(2, 0), 0) << pcf.log();
  const int n = NEDT_02_CHANNEL, i = n - 1;
  ASSERT_EQ(freqs.nedt[freqs_ir_index(n)], 0.2f);
  const float nu = freqs.freq[freqs_ir_index(n)];
  char program[2048];
  std::snprintf(program, sizeof program,
                "import numpy as np\n"
                "from scipy.constants import h, c, k\n"
                "c1 = 2 * h * c**2 * 1e11\n"      // mW/(m2 sr cm-4)
                "c2 = h * c / k * 100\n"          // cm K
                "nu = np.float64(%.9g)\n"
                "B = lambda t: c1 * nu**3 / np.expm1(c2 * nu / t)\n"
                "noise = B(250.2) - B(250.0)\n"
                "rmax = B(360.0) + 10 * noise\n"
                "print('%%.12e %%.12e %%.12e %%.12e' %% (noise, B(175.0) - 10 * noise, rmax,\n"
                "      rmax + 0.5 * np.pi * 0.0046473229**2 * %.9g))\n",
                static_cast<double>(nu), static_cast<double>(vesk_rta_common.solar_rad[i]));
  bool ok = false;
  const auto rows = parse_rows(run_python(program, &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), 1u);
  const double noise = rows[0][0], rad_min = rows[0][1], rad_max = rows[0][2], rad_max_day = rows[0][3];
  // The single-precision difference of two Planck radiances carries a few parts in 1e5 (and
  // ten of them in rad_min); the constants of the channel table are those of an earlier
  // CODATA set (c2 1.2e-6 apart), which moves B(175) at 950 cm-1 by 1e-5.
  EXPECT_NEAR(freqs.noise[freqs_ir_index(n)], noise, 2e-4 * noise);
  EXPECT_NEAR(freqs.rad_min[i], rad_min, 1e-4 * rad_min);
  EXPECT_NEAR(freqs.rad_max[i], rad_max, 1e-5 * rad_max);
  EXPECT_NEAR(freqs.rad_max_day[i], rad_max_day, 1e-5 * rad_max_day);
  EXPECT_EQ(freqs.c1nu3[i], 1.1910428e-5f * nu * nu * nu);
  EXPECT_EQ(freqs.c2nu[i], 1.4387752f * nu);
  // The limits are those of the range test.
  EXPECT_TRUE(isVeskBadIRBTRange(freqs.rad_min[i] * 0.999f, n, 2));
  EXPECT_FALSE(isVeskBadIRBTRange(freqs.rad_min[i] * 1.001f, n, 2));
  EXPECT_TRUE(isVeskBadIRBTRange(freqs.rad_max[i] * 1.001f, n, 2));
  EXPECT_FALSE(isVeskBadIRBTRange(freqs.rad_max[i] * 1.001f, n, 1));
}

TEST(L2Initialize, PrintLevelsStageCallsAndHeaderOfLaterCalls) {
  test_pcf pcf;
  install(pcf, start_up_inputs());
  stage_recorder rec;
  // Run mode 0x1 only: the initial retrieval's start-up is not called, the final one's is.
  ASSERT_EQ(initialize(0, 5), 0) << pcf.log();
  EXPECT_EQ(stage_recorder::calls, (std::vector<std::string>{"nl_zorb_reader", "nl_pliv_control", "ulm_initialize",
                                                             "zorb_initialize first_pass=1"}));
  EXPECT_EQ(std::vector<int32_t>(control.print_level, control.print_level + 4), (std::vector<int32_t>{0, 1, 0, 0}));

  struct levels {
    int32_t p;
    std::vector<int32_t> want;
  };
  for (const levels& l : {levels{6, {0, 2, 0, 0}}, levels{13, {0, 0, 0, 3}}, levels{4, {4, 4, 4, 4}},
                          levels{14, {0, 0, 0, 0}}, levels{9, {0, 0, 2, 0}}, levels{0, {0, 0, 0, 0}}}) {
    stage_recorder::calls.clear();
    control.use_true_psurf = 1;
    ASSERT_EQ(initialize(2, l.p, 5, 7), 0);
    EXPECT_EQ(std::vector<int32_t>(control.print_level, control.print_level + 4), l.want) << l.p;
    // Later calls: only the initial retrieval's start-up, not its first pass.
    EXPECT_EQ(stage_recorder::calls, std::vector<std::string>{"pliv_initialize first_pass=0"});
    EXPECT_EQ(control.use_true_psurf, 0);
    EXPECT_EQ(l2h_ret.nprof, 3);
  }
  stage_recorder::calls.clear();
  ASSERT_EQ(initialize(0, 0), 0);
  EXPECT_TRUE(stage_recorder::calls.empty());
}

TEST(L2Initialize, FailingStepsReturnTheirStatus) {
  struct step_case {
    const char* what;
    const char* routine;      // stage routine made to fail, or null
    std::vector<std::string> order;   // driver groups of the control file
    bool drop_last_stage_group;
    int32_t status;
    long code;                // message logged, 0: none checked
    std::string text;
  };
  const std::vector<step_case> cases = {
      {"qc_nl before clear_test_input_param", nullptr, {"program_control", "qc_nl", "clear_test_input_param"}, false, -1,
       L2_NAMELIST_MISSING, "nl_qc(): namelist group qc_nl not found"},
      {"clear_test_input_param missing", nullptr, {"program_control", "qc_nl"}, false, -1, L2_NAMELIST_MISSING,
       "clear_test_input_param"},
      {"program_control missing", nullptr, {"clear_test_input_param", "qc_nl"}, false, -1, L2_FILE_NOT_READ,
       "control_2061.nml"},
      {"stage group missing", nullptr, {"program_control", "clear_test_input_param", "qc_nl"}, true, -1,
       L2_FILE_NOT_READ, "control_2061.nml"},
      {"final start-up fails", "zorb_initialize", {"program_control", "clear_test_input_param", "qc_nl"}, false, 7, 0,
       ""},
      {"initial start-up fails", "pliv_initialize", {"program_control", "clear_test_input_param", "qc_nl"}, false, 7,
       0, ""},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.what);
    test_pcf pcf;
    start_up_inputs in;
    in.control.order = c.order;
    if (c.drop_last_stage_group) in.control.later.pop_back();
    install(pcf, in);
    stage_recorder rec;
    if (c.routine) stage_recorder::fail[c.routine] = 7;
    EXPECT_EQ(initialize(2, 0), c.status);
    if (c.code != 0) {
      EXPECT_EQ(logged(pcf, c.code, c.text), 1) << pcf.log();
    }
    expect_clean_log(pcf);
  }
}

TEST(L2Initialize, ExceptionsOfTheFirstPassAreLoggedAndCounted) {
  test_pcf pcf;
  install(pcf, start_up_inputs());
  stage_recorder rec;
  testing::internal::CaptureStdout();
  vesk_exception_handler();
  testing::internal::GetCapturedStdout();
  volatile double zero = 0.0, one = 1.0;
  volatile double inf = one / zero;
  inf = -one / zero;
  int16_t& num_fpe = vis_scene_level2_header().head.num_fpe;
  num_fpe = 32760;
  const int32_t status = initialize(2, 0);
  std::fesetenv(FE_DFL_ENV);
  signal(SIGFPE, SIG_DFL);
  signal(SIGTRAP, SIG_DFL);
  ASSERT_EQ(status, 0);
  const std::vector<std::string> lines = log_lines(pcf, L2_INFO_COUNT, "FPE FIRST PASS ");
  ASSERT_EQ(lines.size(), 1u) << pcf.log();
  const int count = std::stoi(lines[0].substr(lines[0].find("FPE FIRST PASS ") + 15));
  EXPECT_GE(count, 2);
  EXPECT_EQ(num_fpe, std::min(32767, 32760 + count));   // saturates
  (void)inf;
}

}  // namespace
