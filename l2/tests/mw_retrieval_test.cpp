// The microwave-only retrieval: its start-up files (read as the Fortran run time writes
// them, and every failure that ends the run), the retrieval of simulated footprints against
// their truth, the final tests, and the driver's records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "l2_blocks.h"
#include "l2_coef_files.h"
#include "l2coef_support.h"
#include "l2mw_files.h"
#include "l2mw_model.h"
#include "mw_fixture.h"
#include "mw_retrieval.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

// ---------------------------------------------------------------------------------------
// Start-up files.

constexpr long ULM_OPEN_FAILED_CODE = 0x065B9002;
constexpr long ULM_HSB_POSITION_CODE = 0x065B9004;
constexpr long ULM_READ_FAILED_CODE = 0x065B9064;
constexpr long ABNORMAL_EXIT_CODE = 106524689;

// The formulas of the Fortran writer.
float wval(int l, int k) { return static_cast<float>((l * 37 + k * 11) % 97) / 89.0f; }
// The group number shifts the values by g * 1000 and i % 5 - 2 runs the power of ten from -2 to 2,
// so neighbouring values differ in exponent and a value read into the wrong place shows. For g =
// 1, i = 1 this gives 8919 / 7 * 0.1, about 127.4.
float aval(int g, int i) {
  return static_cast<float>(g * 1000 + (i * 7919) % 10007) / 7.0f * std::pow(10.0f, static_cast<float>(i % 5 - 2));
}

TEST(MicrowaveStartup, FortranWrittenFilesLoadValueForValue) {
  std::string error;
  const std::string& dir = l2coef_test::fortran_writer_dir("ulm_files_writer", {}, &error);
  ASSERT_FALSE(dir.empty()) << error;
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", 2013, "hsb_weights_2013.txt", 1, dir)
      .file("SUPPORT INPUT FILES", 2012, "apriori_2012.txt", 1, dir);
  pcf.install();
  // The block is cleared first so that values left by another test cannot stand in for values that
  // were not read.
  std::memset(&ulm_ret_control, 0, sizeof ulm_ret_control);
  // 77 is only a marker: a successful start-up leaves the caller's status as it was.
  int32_t status = 77;
  ulm_initialize(status);
  EXPECT_EQ(status, 77);
  EXPECT_EQ(ulm_ret_control.nlev, 101);
  EXPECT_EQ(ulm_ret_control.nlay, 56);
  for (int k = 1; k <= 30; ++k)
    for (int l = 1; l <= 9; ++l) {
      // The expected weight goes through the same rounding to five decimals as the file's text, so
      // the comparison can be exact. Spot 1 at position 1 is 48 / 89 = 0.539325..., expected as
      // 0.53933. The formula takes the spot first, while hsb_coef is indexed by position first.
      const float want = l2coef::decimal_fixed(wval(l, k), 5);
      ASSERT_EQ(hsb_coef[k - 1][l - 1], want) << "spot " << l << " position " << k;
    }
  // The order of these groups is that of the group number in aval and of the vectors in outs
  // below; all three must change together. The covariances are full squares: 101 * 101 = 10201 and
  // 56 * 56 = 3136.
  const struct {
    const float* got;
    int count;
  } groups[5] = {{ulm_ret_control.pres, 101},
                 {ulm_ret_control.tmean, 101},
                 {ulm_ret_control.tcov, 10201},
                 {ulm_ret_control.hmean, 56},
                 {ulm_ret_control.hcov, 3136}};
  l2mw::apriori back;
  std::vector<float>* outs[5] = {&back.pressure, &back.tmean, &back.tcov, &back.hmean, &back.hcov};
  for (int g = 1; g <= 5; ++g)
    for (int i = 1; i <= groups[g - 1].count; ++i) {
      const float want = aval(g, i), got = groups[g - 1].got[i - 1];
      // The tolerance is relative because the values span several powers of ten; 2e-7 allows only
      // a difference in the last bits of a float.
      ASSERT_NEAR(got, want, 2e-7f * std::fabs(want)) << "group " << g << " value " << i;
      outs[g - 1]->push_back(got);
    }
  // Our writers write the same bytes for the same values.
  l2mw::spot_weights w;
  for (int k = 1; k <= 30; ++k) {
    l2mw::spot_record r;
    r.position = k;
    for (int l = 0; l < 9; ++l) r.weight[l] = hsb_coef[k - 1][l];
    w.records.push_back(r);
  }
  ASSERT_TRUE(l2mw::write_spot_weights(pcf.path("w.txt"), w, &error)) << error;
  ASSERT_TRUE(l2mw::write_apriori(pcf.path("a.txt"), back, &error)) << error;
  // Comparing bytes also covers spacing, exponent form and line breaks, which reading the files
  // back would not show.
  EXPECT_EQ(l2coef_test::file_bytes(pcf.path("w.txt")), l2coef_test::file_bytes(dir + "/hsb_weights_2013.txt"));
  EXPECT_EQ(l2coef_test::file_bytes(pcf.path("a.txt")), l2coef_test::file_bytes(dir + "/apriori_2012.txt"));
  expect_clean_log(pcf);
}

// Start-up files of a test: the plausible contents, changed by the case.
struct startup_run {
  test_pcf pcf;
  l2mw::spot_weights weights = l2mw::make_spot_weights();
  l2mw::apriori apriori = l2mw::make_apriori(mw_fixture::grid());
  std::string weights_path, apriori_path;
  // The constructor only registers the two files and takes their paths. Nothing is on disk until
  // write() runs, so a case can change weights or apriori in between.
  startup_run() {
    pcf.support_input(2013, "w_2013.txt").support_input(2012, "a_2012.txt");
    pcf.install();
    weights_path = pcf.path("w_2013.txt");
    apriori_path = pcf.path("a_2012.txt");
  }
  // A file that is left out stays registered in the process control file, which is how the cases
  // of a failing open arise. The assertions return from this function only; the calling test goes
  // on.
  void write(bool with_weights = true, bool with_apriori = true) {
    std::string error;
    if (with_weights) {
      ASSERT_TRUE(l2mw::write_spot_weights(weights_path, weights, &error)) << error;
    }
    if (with_apriori) {
      ASSERT_TRUE(l2mw::write_apriori(apriori_path, apriori, &error)) << error;
    }
  }
};

// Each case makes one change to plausible contents or leaves out one file, then expects the run to
// end with exit code 1, one message with the case's code and text, and one abnormal-exit message.
// The changes are lambdas without captures, since the table holds plain function pointers.
TEST(MicrowaveStartup, FailuresEndTheRun) {
  struct {
    const char* what;
    void (*change)(startup_run&);
    bool weights, apriori;
    long code;
    std::string text;
  } const cases[] = {
      {"a position differing from its record number", [](startup_run& r) { r.weights.records[16].position = 18; },
       true, true, ULM_HSB_POSITION_CODE, "w_2013.txt: record 17 "},
      {"no spot-weight file", [](startup_run&) {}, false, true, ULM_OPEN_FAILED_CODE, "w_2013.txt"},
      {"no a-priori file", [](startup_run&) {}, true, false, ULM_OPEN_FAILED_CODE, "a_2012.txt"},
      {"29 spot-weight records", [](startup_run& r) { r.weights.records.pop_back(); }, true, true,
       ULM_READ_FAILED_CODE, "at record 30: end of file"},
      {"a short humidity covariance", [](startup_run& r) { r.apriori.hcov.resize(3132); }, true, true,
       ULM_READ_FAILED_CODE, "(humidity covariances)"},
      {"a short temperature mean", [](startup_run& r) { r.apriori.tmean.resize(97); }, true, true,
       ULM_READ_FAILED_CODE, "a_2012.txt at record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    startup_run run;
    c.change(run);
    run.write(c.weights, c.apriori);
    int32_t status = 0;
    // The exit happens in a child process, so the blocks of this process stay untouched and the
    // messages are looked for in the log afterwards. The empty pattern accepts any error output.
    EXPECT_EXIT(ulm_initialize(status), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, c.code, c.text), 1) << run.pcf.log();
    EXPECT_EQ(logged(run.pcf, ABNORMAL_EXIT_CODE), 1);
    expect_clean_log(run.pcf);
  }
  {
    // A value that is no number.
    startup_run run;
    run.write();
    std::string text = l2coef_test::file_bytes(run.apriori_path);
    // Three characters of the number before the exponent are overwritten with three others, so the
    // text keeps its length and nothing after it moves. The search starts at offset 2000 to get
    // past the pressures; a change of the file's layout may need another offset, and the message
    // expected below would then name another group.
    text.replace(text.find('E', 2000) - 6, 3, "x.y");   // a mean temperature
    l2coef_test::write_bytes(run.apriori_path, text);
    int32_t status = 0;
    EXPECT_EXIT(ulm_initialize(status), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, ULM_READ_FAILED_CODE, "(mean temperatures)"), 1) << run.pcf.log();
  }
}

// ---------------------------------------------------------------------------------------
// Retrieval of simulated footprints.

constexpr float SATZEN = 25.0f;

// Runs the stage on footprint f seeing the scene, with the given first guess.
int32_t run_footprint(const mw_fixture::scene& sc, int f, float land) {
  // The observations and the first guess must both be in place before the driver runs, because the
  // driver replaces the guess in l2d_mw with its result. Footprints count from 1, the arrays from
  // 0.
  mw_fixture::place_scene(sc, f, SATZEN, land);
  mw_fixture::place_guess(sc, f);
  const int32_t scan = 7;
  ret_driver_mw(f, scan, retcodes);
  return l2d_mw[f - 1].mw_ret_code;
}

// Mean and worst absolute temperature difference of a record against the truth between
// 850 and 300 hPa.
struct t_error {
  double mean = 0, worst = 0;
};
// Takes a plain profile instead of a record so that the first guess and the retrieval can be
// measured the same way. Both pressure limits are included. A NaN in the profile spreads to the
// mean but not to worst, since std::max keeps its first argument when the comparison is false; a
// check of worst alone would not see it.
t_error temperature_error(const float* t, const level2_data& truth) {
  t_error e;
  int n = 0;
  for (int k = 1; k <= 100; ++k) {
    const float p = mw_fixture::grid_pressure(k);
    if (p < 300.0f || p > 850.0f) continue;
    const double d = std::fabs(t[k - 1] - truth.TAirSup[k - 1]);
    e.mean += d;
    e.worst = std::max(e.worst, d);
    ++n;
  }
  e.mean /= n;
  return e;
}

// Total water vapour of the truth (kg/m2), its bottom layer down to the surface.
double truth_total_water(const level2_data& s) {
  // f is the part of the bottom layer, between levels n - 1 and n, that lies above the surface.
  // With levels at 980 and 1020 hPa and the surface at 1010 hPa it is 30 / 40 = 0.75.
  const int n = s.nSurfSup;
  const float f = (s.PSurfStd - mw_fixture::grid_pressure(n - 1)) /
                  (mw_fixture::grid_pressure(n) - mw_fixture::grid_pressure(n - 1));
  double w = 0.0;
  // The sum starts at layer 45, the first of the 56 layers whose water is retrieved; the layers
  // above keep the first guess's water. The column density times the mass of a molecule is in
  // g/cm2, and the factor 10 below turns that into kg/m2.
  for (int j = 45; j <= n; ++j) w += (j == n ? f : 1.0f) * s.H2OCDSup[j - 1] * MW_H2O_MOLECULE_MASS;
  return 10.0 * w;
}

// The blocks are globals that outlive a test, so every test of this fixture refills them and
// clears the scan-set header. Print level 0 keeps the diagnostic messages out of the log; the test
// of the diagnostics raises it itself.
struct retrieval_env : testing::Test {
  test_pcf pcf;
  void SetUp() override {
    pcf.install();
    mw_fixture::fill_coefficients();
    mw_fixture::fill_blocks();
    std::memset(&scan_set_hdr, 0, sizeof scan_set_hdr);
    control.print_level[1] = 0;
  }
};

// Each truth is turned into observations by the fixture's simulation, then retrieved from a first
// guess that differs from it. The truths vary warm and cold, moist and dry, and the surface
// pressure, and each has its own footprint.
TEST_F(retrieval_env, ClosedLoopOnClearOcean) {
  struct {
    float dt_low, dt_high, rh_low, rh_high, psurf, lat;
  } const truths[] = {
      {3.0f, 0.0f, 80.0f, 30.0f, 1010.0f, 15.0f},  {-2.5f, 2.0f, 60.0f, 20.0f, 1000.0f, -25.0f},
      {1.5f, -3.0f, 90.0f, 50.0f, 1020.0f, 5.0f},  {-3.5f, 1.0f, 40.0f, 15.0f, 990.0f, 35.0f},
      {2.0f, 2.0f, 70.0f, 40.0f, 1005.0f, -10.0f}, {0.0f, -2.0f, 85.0f, 25.0f, 1015.0f, 28.0f},
  };
  int f = 0;
  for (const auto& t : truths) {
    ++f;
    SCOPED_TRACE(testing::Message() << "footprint " << f);
    mw_fixture::atmosphere atm;
    atm.dt_low = t.dt_low;
    atm.dt_high = t.dt_high;
    atm.rh_low = t.rh_low;
    atm.rh_high = t.rh_high;
    atm.psurf = t.psurf;
    atm.lat = t.lat;
    const mw_fixture::scene sc = mw_fixture::make_scene(atm, 0.0f, SATZEN);
    // Fifteen AMSU-A channels and five HSB channels.
    ASSERT_EQ(sc.tb.size(), 20u);
    ASSERT_EQ(sc.surface_class, MW_OCEAN);
    const int32_t code = run_footprint(sc, f, 0.0f);
    const level2_data& r = l2d_mw[f - 1];
    EXPECT_EQ(code, 0);
    EXPECT_EQ(retcodes[f - 1], 0);
    EXPECT_EQ(r.retrieval_type, 50);
    EXPECT_EQ(r.MWSurfClass, MW_OCEAN);
    EXPECT_GT(r.MWiter_temp, 0);
    EXPECT_GT(r.MWiter_mois, 0);
    // Temperatures: better than the first guess and within the a-priori error at 850-300 hPa.
    const level2_data guess = mw_fixture::make_guess(sc);
    const t_error before = temperature_error(guess.TAirSup, sc.truth), after = temperature_error(r.TAirSup, sc.truth);
    // The required gain is only asked for when the guess leaves room for it. A guess wrong by 2 K
    // on average must come down below 1.2 K; one within 0.5 K is held only to the absolute limits
    // that follow.
    if (before.mean > 0.5) {
      EXPECT_LT(after.mean, 0.6 * before.mean);
    }
    EXPECT_LT(after.mean, 0.6 * 3.0);
    EXPECT_LT(after.worst, 3.0);
    // Total water within 15 percent.
    const double w_truth = truth_total_water(sc.truth);
    EXPECT_NEAR(r.totH2OStd, w_truth, 0.15 * w_truth);
    EXPECT_NEAR(l2d_zorb_err[f - 1].totH2OStd, 0.2f * r.totH2OStd, 1e-4f);
    // Surface: the surface air temperature within its a-priori error, the sea at it.
    EXPECT_NEAR(r.TSurfStd, sc.truth.TSurfAir, 3.0f);
    // The emissivities are the surface brightness over the retrieved surface temperature at each
    // of the seven hinge frequencies, so they must change with either. emismwpar is an exact copy
    // of the third.
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(r.EmisMWStd[k], r.sfcTbMWStd[k] / r.TSurfStd, 1e-6f);
    EXPECT_EQ(r.emismwpar, r.EmisMWStd[2]);
    EXPECT_GT(r.MWsecant_ratio, 1.0f);
    // The copies of the driver.
    EXPECT_EQ(std::memcmp(&l2d_best[f - 1], &r, sizeof r), 0);
    // Whole records are compared byte by byte, so a field that the driver set in l2d_mw after
    // making its copies would show up here.
    EXPECT_EQ(std::memcmp(&l2d_guess[f - 1], &r, sizeof r), 0);
    EXPECT_EQ(std::memcmp(&l2d_zorb_mwret[f - 1], &r, sizeof r), 0);
  }
}

// The coefficient file of a set of the store, as the writer takes it.
template <int N>
l2coef::mw_trcoef coefficient_file(const mw_coef_block<N>& b, const float* freq, const char* itype) {
  // Turns the block in memory into the writer's structure, so that the file carries the very
  // coefficients the scenes were simulated with. Channels are numbered from 1 within their own
  // set.
  l2coef::mw_trcoef c;
  c.itype = itype;
  c.nchan = N;
  c.nlev = b.mw_nlev;
  c.ncof = b.mw_ncof;
  c.description = {"hand-made coefficients of the microwave-only retrieval tests"};
  c.ndesc = 1;
  for (int l = 0; l < b.mw_nlev; ++l)
    c.levels.push_back({b.mw_col1[l], b.mw_col2[l], b.mw_col3[l], 0.0f, b.mw_col5[l], b.mw_col6[l], b.mw_col7[l]});
  for (int k = 0; k < N; ++k) {
    l2coef::mw_channel ch;
    ch.freq = freq[k];
    ch.number = k + 1;
    ch.nlev = b.mw_nlev;
    ch.ncof = b.mw_ncof;
    // Only the mw_ncof coefficients in use are taken for each level, and the file's header states
    // the same count.
    for (int l = 0; l < b.mw_nlev; ++l) ch.coef.emplace_back(b.mw_coef[k][l], b.mw_coef[k][l] + b.mw_ncof);
    c.channels.push_back(ch);
  }
  return c;
}

TEST(MicrowaveRetrievalFromFiles, ScanLineOfClearOcean) {
  // Thirty footprints across a scan line, simulated with the fixture's coefficients; the
  // retrieval then starts as the program does, from the coefficient files 2002 and 2003 (the
  // coefficients rounded to their five digits) and the start-up files 2013 and 2012.
  test_pcf pcf;
  pcf.support_input(2002, "amsu_2002.txt").support_input(2003, "hsb_2003.txt");
  pcf.support_input(2013, "w_2013.txt").support_input(2012, "a_2012.txt");
  pcf.param(32002, "text").param(32003, "text");
  pcf.install();
  // Only the coefficients are filled in here. They are needed twice before they are cleared: to
  // simulate the scenes and to write the two coefficient files.
  mw_fixture::fill_coefficients();
  std::memset(&scan_set_hdr, 0, sizeof scan_set_hdr);
  control.print_level[1] = 0;
  std::vector<mw_fixture::scene> scenes;
  std::vector<float> satzen;
  for (int k = 1; k <= 30; ++k) {
    mw_fixture::atmosphere atm;
    // The sines and cosines give every footprint its own atmosphere within bounds: the low
    // temperature change stays within 3 K, the high one within 2 K, and the low humidity between
    // 55 and 85 percent. The surface pressure rises from 995.8 to 1019 hPa along the line.
    atm.dt_low = 3.0f * std::sin(0.7f * k);
    atm.dt_high = 2.0f * std::cos(0.5f * k);
    atm.rh_low = 55.0f + 30.0f * std::sin(0.3f * k) * std::sin(0.3f * k);
    atm.rh_high = 15.0f + 0.5f * k;
    atm.psurf = 995.0f + 0.8f * k;
    atm.lat = -30.0f + 2.0f * k;
    // The angle is symmetric about the middle of the line: about 1.8 degrees at positions 15 and
    // 16 and about 53 degrees at positions 1 and 30.
    satzen.push_back(1.1f * std::fabs(k - 15.5f) * 3.333f);
    scenes.push_back(mw_fixture::make_scene(atm, 0.0f, satzen.back()));
  }
  static const float amsu_freq[15] = {23.8f, 31.4f, 50.3f, 52.8f, 53.596f, 54.4f, 54.94f, 55.5f,
                                      57.29f, 57.29f, 57.29f, 57.29f, 57.29f, 57.29f, 89.0f};
  static const float hsb_freq[5] = {89.0f, 150.0f, 183.31f, 183.31f, 183.31f};
  std::string error;
  ASSERT_TRUE(l2coef::write_mw_trcoef(pcf.path("amsu_2002.txt"),
                                      coefficient_file(vesk_rta_common.mw_amsu, amsu_freq, "AMSU"), &error))
      << error;
  ASSERT_TRUE(l2coef::write_mw_trcoef(pcf.path("hsb_2003.txt"),
                                      coefficient_file(vesk_rta_common.mw_hsb, hsb_freq, "HSB"), &error))
      << error;
  ASSERT_TRUE(l2mw::write_spot_weights(pcf.path("w_2013.txt"), l2mw::make_spot_weights(), &error)) << error;
  ASSERT_TRUE(l2mw::write_apriori(pcf.path("a_2012.txt"), l2mw::make_apriori(mw_fixture::grid()), &error)) << error;
  // Once the files are written the blocks are cleared, so the retrieval can only work with what
  // the readers bring back. Moving this above the simulation or the writers would leave them with
  // zeros.
  std::memset(&vesk_rta_common.mw_amsu, 0, sizeof vesk_rta_common.mw_amsu);
  std::memset(&vesk_rta_common.mw_hsb, 0, sizeof vesk_rta_common.mw_hsb);
  std::memset(&ulm_ret_control, 0, sizeof ulm_ret_control);
  int32_t status = -1;
  // The frequencies come from the shared list, in which freqs_amsu_index(1) and freqs_hsb_index(1)
  // give the first channel of each instrument.
  read_mw_trcoef(0, freqs.nchan_amsu, &freqs.freq[freqs_amsu_index(1)], 2002, vesk_rta_common.mw_amsu, status);
  ASSERT_EQ(status, 0);
  read_mw_trcoef(0, freqs.nchan_hsb, &freqs.freq[freqs_hsb_index(1)], 2003, vesk_rta_common.mw_hsb, status);
  ASSERT_EQ(status, 0);
  // No check of status follows: a failure in here ends the program instead of returning.
  ulm_initialize(status);

  int good = 0;
  double before = 0.0, after = 0.0, water_error = 0.0;
  for (int f = 1; f <= 30; ++f) {
    const mw_fixture::scene& sc = scenes[f - 1];
    // All thirty footprints are loaded before the first one is retrieved, so a retrieval that
    // disturbed the record of another footprint would spoil its result.
    mw_fixture::place_scene(sc, f, satzen[f - 1], 0.0f);
    mw_fixture::place_guess(sc, f);
  }
  for (int f = 1; f <= 30; ++f) ret_driver_mw(f, 1, retcodes);
  for (int f = 1; f <= 30; ++f) {
    const mw_fixture::scene& sc = scenes[f - 1];
    const level2_data& r = l2d_mw[f - 1];
    // Only a return code of exactly 0 counts as good, and up to three footprints may miss it. The
    // limits on temperature and water still hold for all thirty, whatever their code.
    if (r.mw_ret_code == 0) ++good;
    before += temperature_error(mw_fixture::make_guess(sc).TAirSup, sc.truth).mean;
    after += temperature_error(r.TAirSup, sc.truth).mean;
    const double w = truth_total_water(sc.truth);
    water_error = std::max(water_error, std::fabs(r.totH2OStd - w) / w);
    EXPECT_LT(temperature_error(r.TAirSup, sc.truth).worst, 3.0) << "footprint " << f;
  }
  EXPECT_GE(good, 27);
  // Both sides are sums over the same footprints, so this asks that the average error fall below
  // 40 percent of the guess's.
  EXPECT_LT(after, 0.4 * before);
  EXPECT_LT(water_error, 0.15);
  expect_clean_log(pcf);
}

TEST_F(retrieval_env, SurfaceClassesOfOtherScenes) {
  // Land and snow over land, sea ice over the sea at high latitude: the retrieval's surface
  // class from the simulated observations is the one of the truth's surface.
  struct {
    const char* what;
    float lat, land, dt;
    int32_t want;
    const float* emis;   // a frozen surface: emissivity spectrum times the air temperature
  } const cases[] = {
      {"land", 30.0f, 1.0f, 0.0f, MW_LAND, nullptr},
      {"first-year sea ice", 72.0f, 0.0f, -25.0f, MW_SEAICE_FIRST_YEAR, nullptr},
      {"snow", 62.0f, 1.0f, -25.0f, MW_SNOW_HIGH, nullptr},
  };
  // One emissivity for each of the seven surface hinge frequencies. Both spectra fall with
  // frequency, the snow more steeply: from 0.920 to 0.646, against 0.949 to 0.872 for the ice.
  static const float fyi[7] = {0.949f, 0.948f, 0.943f, 0.942f, 0.921f, 0.884f, 0.872f};
  static const float snow1[7] = {0.920f, 0.888f, 0.794f, 0.782f, 0.687f, 0.651f, 0.646f};
  int f = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mw_fixture::atmosphere atm;
    atm.lat = c.lat;
    atm.dt_low = c.dt;
    atm.dt_high = c.dt * 0.5f;
    atm.rh_low = 60.0f;
    mw_fixture::scene sc = mw_fixture::make_scene(atm, c.land, SATZEN);
    // The land case keeps the surface that make_scene gave it; the two frozen cases have theirs
    // replaced by the spectrum that belongs to the expected class.
    const float* e = c.want == MW_SEAICE_FIRST_YEAR ? fyi : c.want == MW_SNOW_HIGH ? snow1 : nullptr;
    if (e) {
      // With air at 250 K, the ice would have a surface brightness of 237.25 K at the first hinge
      // and 218 K at the last.
      for (int k = 0; k < 7; ++k) sc.tsb[k] = e[k] * sc.truth.TSurfAir;
      sc.truth.MWsecant_ratio = -1.0f;
      // The observations made by make_scene belong to the old surface and must be simulated again
      // after tsb has changed. The path argument is the secant of the zenith angle, with the
      // factor turning degrees into radians: about 1.103 for 25 degrees.
      sc.tb = mw_fixture::simulate(sc.truth, 1.0f / std::cos(SATZEN * 0.017453292f), sc.tsb, sc.truth.TSurfAir);
    }
    run_footprint(sc, ++f, c.land);
    EXPECT_EQ(l2d_mw[f - 1].MWSurfClass, c.want);
  }
}

TEST_F(retrieval_env, SurfaceLevelsAndTheGuessAboveTheWater) {
  // One surface lies below the 1071 hPa limit tested further on, where all 56 water layers are in
  // use; the other is high enough that the lowest layers are under the ground.
  for (const float psurf : {1090.0f, 820.0f}) {
    SCOPED_TRACE(psurf);
    mw_fixture::atmosphere atm;
    atm.psurf = psurf;
    const mw_fixture::scene sc = mw_fixture::make_scene(atm, 0.0f, SATZEN);
    const int f = 3;
    mw_fixture::place_scene(sc, f, SATZEN, 0.0f);
    mw_fixture::place_guess(sc, f);
    // A copy, not a reference: the driver writes its result over the guess in the same record.
    const level2_data guess = l2d_mw[f - 1];
    ret_driver_mw(f, 1, retcodes);
    const level2_data& r = l2d_mw[f - 1];
    const int n = guess.nSurfSup;
    if (psurf > 1071.0f) {
      ASSERT_EQ(n, 100);   // 99 levels above the surface, 56 water layers
    } else {
      ASSERT_LT(n, 100);
    }
    // Levels 1-44 keep the first guess's water exactly; the layers below the surface have none.
    for (int j = 1; j <= 44; ++j) ASSERT_EQ(r.H2OCDSup[j - 1], guess.H2OCDSup[j - 1]) << j;
    for (int j = n + 1; j <= 100; ++j) {
      EXPECT_EQ(r.H2OCDSup[j - 1], 0.0f) << j;
      EXPECT_EQ(r.lwCDSup[j - 1], 0.0f) << j;
    }
    for (int j = 45; j <= n; ++j) EXPECT_GT(r.H2OCDSup[j - 1], 0.0f) << j;
    // The product's bottom layer ends at level n: the retrieved column scaled to it.
    const float* p = ulm_ret_control.pres;
    // The retrieved bottom layer ends at the surface, so its water is stretched by the ratio of
    // the full layer to the part above the surface. With levels at 980 and 1020 hPa and the
    // surface at 1010 hPa that is 40 / 30. ulm_work holds the footprint just retrieved, so this
    // must come before another driver call.
    EXPECT_NEAR(r.H2OCDSup[n - 1],
                ulm_work.wvcd[n - 1] / MW_H2O_MOLECULE_MASS * (p[n - 1] - p[n - 2]) / (psurf - p[n - 2]),
                1e-5f * r.H2OCDSup[n - 1]);
    double total = 0.0;
    // Layer 45 is element 44, hence 43 + k. The total uses the bottom layer as retrieved, down to
    // the surface, not the stretched one of the product.
    for (int k = 1; k <= n - 44; ++k) total += ulm_work.wvcd[43 + k];
    EXPECT_NEAR(r.totH2OStd, 10.0 * total, 1e-4 * total);
  }
}

TEST_F(retrieval_env, ChannelSelection) {
  const mw_fixture::scene sc = mw_fixture::make_scene({}, 0.0f, SATZEN);
  const int f = 5;
  {
    // AMSU-A state1 set: no temperature channel; insufficient channels.
    mw_fixture::place_scene(sc, f, SATZEN, 0.0f);
    mw_fixture::place_guess(sc, f);
    scan_set_hdr.xamsu.state1 = 1;
    // The day-night fields are given different values so that the copies from l2d_mw can be told
    // from what was there before.
    l2d_pliv[f - 1].dn = l2d_guess[f - 1].dn = l2d_zorb[f - 1].dn = 0;
    l2d_mw[f - 1].dn = 2;
    ret_driver_mw(f, 4, retcodes);
    const level2_data& r = l2d_mw[f - 1];
    EXPECT_EQ(r.mw_ret_code, 8);
    // The two codes differ on purpose: the record keeps the reason, 8, while the caller's array
    // gets -1 for any footprint that failed.
    EXPECT_EQ(retcodes[f - 1], -1);
    EXPECT_EQ(r.retrieval_type, 100);
    EXPECT_EQ(r.bad_temps, 1);
    EXPECT_EQ(r.bad_h2o, 1);
    EXPECT_EQ(r.no_initial, 1);
    EXPECT_EQ(r.no_final, 1);
    EXPECT_EQ(l2d_pliv[f - 1].no_initial, 1);
    EXPECT_EQ(l2d_zorb[f - 1].no_final, 1);
    EXPECT_EQ(l2d_pliv[f - 1].dn, 2);
    EXPECT_EQ(l2d_zorb[f - 1].dn, 2);
    EXPECT_EQ(r.Qual_MW_Only_Temp_Tropo, 2);
    EXPECT_EQ(r.Qual_MW_Only_Temp_Strat, 2);
    EXPECT_EQ(r.Qual_MW_Only_H2O, 2);
    EXPECT_EQ(l2d_zorb_err[f - 1].totCldH2OStd, L2_FILL);
    EXPECT_EQ(std::memcmp(&l2d_best[f - 1], &r, sizeof r), 0);
    EXPECT_EQ(std::memcmp(&l2d_zorb_mwret[f - 1], &r, sizeof r), 0);
    EXPECT_EQ(logged(pcf, 0x065B8806, "scan set 4, footprint 5: microwave-only retrieval failed with return code 8"),
              1)
        << pcf.log();
    // The header is shared by the cases that follow, so the state has to be put back.
    scan_set_hdr.xamsu.state1 = 0;
  }
  // The change is applied after the scene and guess are placed, which would otherwise overwrite
  // it, and may also touch the scan-set header. The states are reset after the run, and the result
  // is returned by value because the next case reuses the same record.
  auto run = [&](auto change) {
    mw_fixture::place_scene(sc, f, SATZEN, 0.0f);
    mw_fixture::place_guess(sc, f);
    change(scan_set_data[f - 1]);
    ret_driver_mw(f, 1, retcodes);
    scan_set_hdr.xamsu.state1 = scan_set_hdr.xamsu.state2 = 0;
    for (auto& x : scan_set_hdr.xhsb) x.state = 0;
    return l2d_mw[f - 1];
  };
  {
    // Every HSB line out of the Process state: channels 17-20 unused, the humidity step runs
    // on channels 1, 2, 3 and 15; the moisture quality over the sea is 1.
    const level2_data r = run([](scan_set_record&) {
      for (auto& x : scan_set_hdr.xhsb) x.state = 2;
    });
    EXPECT_EQ(r.mw_ret_code & 8, 0);
    EXPECT_GT(r.MWiter_mois, 0);
    // An unused channel has a residual of exactly 0, which is how these cases tell used from
    // unused channels.
    for (int s = 0; s < 5; ++s) EXPECT_EQ(r.MWresidual_HSB[s], 0.0f);
    for (int c : {1, 2, 3, 15}) EXPECT_NE(r.MWresidual_AMSUA[c - 1], 0.0f) << c;
    // Any of the bits 1, 4, 8, 16 and 32 makes the moisture quality 2. The temperature bit 2 and
    // the stratosphere bit 64 do not count by themselves, so a code of 66 would still give 1.
    EXPECT_EQ(r.Qual_MW_Only_H2O, r.mw_ret_code & (1 | 4 | 8 | 16 | 32) ? 2 : 1);
  }
  {
    // Four spots of channel 18 out of range: fewer than six used, that channel unused.
    const level2_data r = run([](scan_set_record& s) {
      // l / 3 and l % 3 walk the 3 by 3 spots row by row: the first row and one spot of the
      // second. 351 K is just above the upper limit of 350 K, which leaves five spots. Element 2
      // is channel 18, as element 0 is channel 16.
      for (int l = 0; l < 4; ++l) s.hsb[l / 3][l % 3].brightness_temp[2] = 351.0f;
    });
    EXPECT_EQ(r.MWresidual_HSB[2], 0.0f);
    EXPECT_NE(r.MWresidual_HSB[1], 0.0f);
    EXPECT_NE(r.MWresidual_HSB[3], 0.0f);
  }
  {
    // Weights that sum to nothing at this position: the HSB channels unused.
    const float keep = hsb_coef[f - 1][0];
    std::vector<float> saved(hsb_coef[f - 1], hsb_coef[f - 1] + 9);
    for (float& w : hsb_coef[f - 1]) w = 0.0f;
    const level2_data r = run([](scan_set_record&) {});
    for (int s = 0; s < 5; ++s) EXPECT_EQ(r.MWresidual_HSB[s], 0.0f);
    // The weights are global and no other step of this test refills them, so they are restored
    // before the next case.
    std::copy(saved.begin(), saved.end(), hsb_coef[f - 1]);
    EXPECT_EQ(hsb_coef[f - 1][0], keep);
  }
  {
    // An AMSU-A position outside the line fails the footprint with code 8.
    const level2_data r = run([](scan_set_record& s) { s.amsu.footprint_index = 30; });
    EXPECT_EQ(r.mw_ret_code, 8);
    EXPECT_EQ(r.retrieval_type, 100);
  }
  {
    // A first-guess temperature that is not finite reaches the absorption model: the channel
    // fails, and with it the footprint (code 16).
    mw_fixture::place_scene(sc, f, SATZEN, 0.0f);
    mw_fixture::place_guess(sc, f);
    // This sets the guess itself, which run() cannot do since its change only receives the
    // observations. It has to follow place_guess.
    l2d_mw[f - 1].TAirSup[70] = std::nanf("");
    ret_driver_mw(f, 1, retcodes);
    EXPECT_EQ(l2d_mw[f - 1].mw_ret_code, 16);
    EXPECT_EQ(retcodes[f - 1], -1);
  }
  {
    // AMSU-A state2 set: channels 1 and 2 unused; a temperature outside 50-350 K unuses its
    // channel.
    const level2_data r = run([](scan_set_record& s) {
      scan_set_hdr.xamsu.state2 = 1;
      // Element 14 is channel 15, set 1 K below the lower limit. Channel 7 is expected to be
      // unused too, although nothing in this case switches it off.
      s.amsu.brightness_temp[14] = 49.0f;
    });
    for (int c : {1, 2, 7, 15}) EXPECT_EQ(r.MWresidual_AMSUA[c - 1], 0.0f) << c;
    EXPECT_NE(r.MWresidual_AMSUA[2], 0.0f);
  }
}

TEST_F(retrieval_env, MoistureRejectedKeepsTheTemperatures) {
  // A dry scene whose 23.8-GHz observation is 15 K too warm: the moisture is rejected
  // (code 1), the temperatures kept.
  mw_fixture::atmosphere atm;
  atm.rh_low = 8.0f;
  atm.rh_high = 5.0f;
  atm.dt_low = -12.0f;
  atm.dt_high = -8.0f;
  const mw_fixture::scene sc = mw_fixture::make_scene(atm, 0.0f, SATZEN);
  const int f = 8;
  mw_fixture::place_scene(sc, f, SATZEN, 0.0f);
  // Added after place_scene, which writes the simulated observations into this record.
  scan_set_data[f - 1].amsu.brightness_temp[0] += 15.0f;
  mw_fixture::place_guess(sc, f);
  // All bits are set beforehand so that the expected 0xFFFE shows both that the lowest bit is
  // cleared and that the others are left alone.
  l2d_mw[f - 1].RetQAFlag = 0xFFFF;
  ret_driver_mw(f, 2, retcodes);
  const level2_data& r = l2d_mw[f - 1];
  ASSERT_EQ(r.mw_ret_code, 1) << "total water " << r.totH2OStd;
  // A rejected moisture is not a failed footprint: the caller's code stays 0 and the retrieval
  // type is the one of a success.
  EXPECT_EQ(retcodes[f - 1], 0);
  EXPECT_EQ(r.bad_temps, 0);
  EXPECT_EQ(r.bad_h2o, 1);
  EXPECT_EQ(r.retrieval_type, 50);
  EXPECT_EQ(r.RetQAFlag, 0xFFFE);
  EXPECT_EQ(r.Qual_MW_Only_H2O, 2);
  EXPECT_EQ(r.Qual_MW_Only_Temp_Tropo, 0);
  EXPECT_EQ(l2d_zorb_err[f - 1].totCldH2OStd, L2_FILL);
  EXPECT_EQ(logged(pcf, 0x065B8807, "scan set 2, footprint 8"), 1) << pcf.log();
}

TEST_F(retrieval_env, LabelsDiagnosticsAndCounter) {
  const mw_fixture::scene sc = mw_fixture::make_scene({}, 0.0f, SATZEN);
  const int f = 30;
  mw_fixture::place_scene(sc, f, SATZEN, 0.0f);
  mw_fixture::place_guess(sc, f);
  // Set after place_guess, which fills the record. This rain rate makes the footprint count as
  // precipitating, so precip_count goes up by one.
  l2d_mw[f - 1].rain_rate_50km = 0.6f;
  control.print_level[1] = 2;
  const int32_t before = precip_count;
  // The label is filled with x first, so that the blanks expected behind the name must have been
  // written by the driver. The labels have a fixed length and no terminator, which is why the
  // strings below are built with a length of 100.
  std::memset(l2d_best[f - 1].stage_label, 'x', 100);
  ret_driver_mw(f, 1, retcodes);
  EXPECT_EQ(precip_count, before + 1);
  for (const level2_data* r : {&l2d_best[f - 1], &l2d_mw[f - 1]}) {
    EXPECT_EQ(std::string(r->stage_label, 100), "MW-Ret" + std::string(94, ' '));
    EXPECT_EQ(std::string(r->stage_label2, 100), std::string(100, ' '));
  }
  EXPECT_EQ(logged(pcf, 0x065B8800, "surface class 2"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 0x065B8801, std::to_string(before + 1) + " footprints"), 1) << pcf.log();
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// Final tests.

struct final_case {
  // A footprint that passes every test: no residuals, no water, all channels valid, and surface
  // brightness of 200 K far below the surface air temperature of 290 K, kept in tair[100] behind
  // the 100 levels. Each case then spoils one thing, so the code it gets belongs to that change.
  ulm_footprint fp{};
  final_case() {
    std::memset(&fp, 0, sizeof fp);
    fp.nlev = 99;
    fp.psurf = 1013.0f;
    for (int c = 0; c < 20; ++c) fp.ch.valid[c] = 1.0f;
    fp.tair[100] = 290.0f;
    for (int k = 0; k < 100; ++k) fp.tair[k] = 250.0f;
    for (int k = 0; k < 7; ++k) fp.tsb[k] = 200.0f;
  }
  int32_t code() {
    ulm_final_tests(fp);
    return fp.ret;
  }
};

// The codes are sums of bits: 1 for moisture, 2 for temperature, 64 for the stratosphere. A
// temperature rejection brings the moisture bit with it. The limits of channels 4 and 5 widen as
// the surface pressure falls, the sign of a residual does not matter, and a residual equal to its
// limit passes, as channel 1 at 5.0 K shows.
TEST(MicrowaveFinalTests, ReturnCodeBits) {
  struct {
    const char* what;
    float psurf;
    int channel;
    float residual;
    int32_t code;
  } const cases[] = {
      {"channel 4 at 1.2 K, surface above 1000 hPa", 1013.0f, 4, 1.2f, 1 + 2},
      {"channel 4 at 4.9 K, surface at 600 hPa", 600.0f, 4, 4.9f, 0},
      {"channel 4 at 5.1 K, surface at 600 hPa", 600.0f, 4, 5.1f, 1 + 2},
      {"channel 5 at 1.2 K, surface at 600 hPa", 600.0f, 5, 1.2f, 0},
      {"channel 5 at 1.4 K, surface at 500 hPa", 500.0f, 5, 1.4f, 1 + 2},
      {"channel 4 at 2.9 K, surface at 800 hPa", 800.0f, 4, 2.9f, 0},
      {"channel 8: temperature and stratosphere", 1013.0f, 8, -0.9f, 1 + 2 + 64},
      {"channel 10: stratosphere only", 1013.0f, 10, 0.9f, 64},
      {"channel 15: moisture", 1013.0f, 15, 5.5f, 1},
      {"channel 18: moisture", 1013.0f, 18, -6.0f, 1},
      {"channel 1 within its threshold", 1013.0f, 1, 5.0f, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    final_case k;
    k.fp.psurf = c.psurf;
    k.fp.residual[c.channel - 1] = c.residual;
    EXPECT_EQ(k.code(), c.code);
  }
  {
    // Moisture rejected in a moist column is also a temperature rejection; much liquid is 4.
    final_case k;
    k.fp.residual[0] = 6.0f;
    // The same kind of residual in a dry column gives only 1, as for channel 15 in the table; here
    // the 56 moist layers add the temperature bit.
    for (int j = 45; j <= 100; ++j) k.fp.wvcd[j - 1] = 0.011f;   // 0.616 g/cm2
    EXPECT_EQ(k.code(), 1 + 2);
    // totwatv is filled in by the final tests, so code() has to run first.
    EXPECT_NEAR(k.fp.totwatv, 56 * 0.011f, 1e-5f);
    final_case l;
    for (int j = 45; j <= 100; ++j) l.fp.wlcd[j - 1] = 0.001f;   // 0.056 g/cm2
    EXPECT_EQ(l.code(), 4);
  }
  {
    // Surface brightness above the surface air temperature at an AMSU-A hinge (1-5) is 32;
    // at the HSB hinges it is not tested.
    final_case k;
    // 1 K above the 290 K of the surface air, at the last of the tested hinges.
    k.fp.tsb[4] = 291.0f;
    EXPECT_EQ(k.code(), 32);
    final_case l;
    l.fp.tsb[5] = l.fp.tsb[6] = 300.0f;
    EXPECT_EQ(l.code(), 0);
  }
  {
    // Scattering: a mean squared HSB residual above 64 K2 marks cloud ice in the liquid
    // layers at or below freezing.
    final_case k;
    // Each squared residual is 56.25 K2, 225 K2 for the four. The sum keeps the channel marked
    // invalid below while the divisor leaves it out, which lifts the mean above the limit.
    for (int c = 17; c <= 20; ++c) k.fp.residual[c - 1] = 7.5f;   // also moisture
    k.fp.ch.valid[19] = 0.0f;   // divided by 3: 75 K2; by 4 it would be 56 K2
    k.fp.wlcd[60] = 1e-4f;
    // Exactly 273.15 K still counts as freezing, while the second liquid layer at 274 K does not.
    // The two layers hold far too little liquid to raise the code 4.
    k.fp.tair[60] = 273.15f;
    k.fp.wlcd[70] = 1e-4f;
    k.fp.tair[70] = 274.0f;
    EXPECT_EQ(k.code(), 1);
    EXPECT_EQ(k.fp.scat_flag, 1);
    EXPECT_EQ(k.fp.ice[60], 1);
    EXPECT_EQ(k.fp.ice[70], 0);
    // With all four channels valid the mean is 225 / 4 = 56.25 K2, below 64, so the same residuals
    // leave the flag at 0.
    final_case l;
    for (int c = 17; c <= 20; ++c) l.fp.residual[c - 1] = 7.5f;
    l.code();
    EXPECT_EQ(l.fp.scat_flag, 0);
  }
}

}  // namespace
