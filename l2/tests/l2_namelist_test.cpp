// The text inputs of the level-2 start-up against an independent Fortran reader: the driver's
// groups of the control namelist file, the clear-scene coefficient files and the VIS
// coefficient file as gfortran reads them are what our blocks hold; the group statuses; the
// values refused when read.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cc_coef.h"
#include "l2_blocks.h"
#include "l2_initialize.h"
#include "l2start_support.h"
#include "pgs_io_unit.h"
#include "status_codes.h"
#include "test_gfortran.h"
#include "test_log.h"
#include "vis_data.h"

namespace {

using namespace l2start_test;

// The values of an item the Fortran reader printed, as floats (as a REAL read gives them).
std::vector<float> as_floats(const item_values& v, const std::string& name) {
  // A name the reader did not print gives an empty vector, so the comparison that asked for it
  // fails on size and shows what was missing, instead of the lookup throwing.
  std::vector<float> out;
  const auto it = v.find(name);
  if (it == v.end()) return out;
  // The values arrive as doubles while the blocks hold single precision. Rounding to float here
  // lets the tests compare with exact equality: a printed 0.1 becomes 0.1f and not the double
  // nearest to 0.1.
  for (double x : it->second) out.push_back(static_cast<float>(x));
  return out;
}
std::vector<int32_t> as_ints(const item_values& v, const std::string& name) {
  // Same handling of a missing name as in as_floats. The cast drops any fraction, so this is for
  // items the reader prints as whole numbers; the logical use_true_psurf goes through here too and
  // is compared as a number.
  std::vector<int32_t> out;
  const auto it = v.find(name);
  if (it == v.end()) return out;
  for (double x : it->second) out.push_back(static_cast<int32_t>(x));
  return out;
}
template <class T, size_t N>
std::vector<T> vec(const T (&a)[N]) {
  // The extent comes from the array type, so a comparison covers the whole declared array,
  // including entries beyond the number of channels in use.
  return std::vector<T>(a, a + N);
}
template <class T>
std::vector<T> vec(const T* a, size_t n) {
  // For members reached through a pointer, which has lost its extent: n must not exceed the length
  // of the array behind it.
  return std::vector<T>(a, a + n);
}

// Microwave columns of the AMSU-A coefficients that pass the limit checks of qc_nl.
void valid_microwave_columns() {
  // Fills the columns with 1, 2, ... 100 and 2, 4, ... 200, positive at each level. They are
  // global and no input file of these tests sets them, so they have to be filled before nl_qc
  // runs; a zero in one of them ends the process.
  for (int k = 0; k < 100; ++k) {
    vesk_rta_common.mw_amsu.mw_col6[k] = 1.0f + k;
    vesk_rta_common.mw_amsu.mw_col7[k] = 2.0f + 2 * k;
  }
}

// The control file alone, listed as 2061, with the encoding parameter of the climatology.
struct control_run {
  test_pcf pcf;
  // Writes the file into the directory of this PCF before listing and installing it. The columns
  // are refilled on each construction, so a change a previous case made to them does not carry
  // over, and a change meant for this run has to be made after the constructor.
  control_run(const l2in::control_file& c) {
    std::string error;
    // A constructor cannot use the ASSERT macros, which need a function returning void. A failed
    // write is therefore reported, but the set-up carries on and the reads that follow will fail
    // as well.
    EXPECT_TRUE(l2in::write_control_file(pcf.path("control_2061.nml"), c, &error)) << error;
    pcf.support_input(L2_CONTROL_LID, "control_2061.nml").param(32005, "text");
    pcf.install();
    vers_cache_reset();
    valid_microwave_columns();
  }
};

// Reads the three driver groups; returns the statuses.
std::vector<int32_t> read_groups() {
  // 9 marks a group that was not attempted: it stays in the result when an earlier group stopped
  // the sequence, as in {-1, 9, 9}.
  int32_t unit = 0, s1 = 9, s2 = 9, s3 = 9;
  // Opens the file and reads program_control. The unit it hands back stays positioned after that
  // group, and the next two reads go on from there, which is why the order of the groups in the
  // file matters.
  nl_start(L2_CONTROL_LID, unit, s1, TAI);
  if (s1 == 0) nl_clear_test(unit, s2);
  if (s1 == 0 && s2 == 0) nl_qc(unit, s3);
  // Reached whatever the statuses are, so a case with a failed group also closes its unit before
  // the next case opens a file. Runs that end the process do not get here.
  pgs_io_gen_closef_(&unit);
  return {s1, s2, s3};
}

// Both sides read the same files: they are written once into the build directory, the Fortran
// program reads them and prints its values, and then our readers fill the global blocks from them.
// Agreement shows that the two readers understand the text alike; the few checks against the
// model's own values show that the text says what was meant.
TEST(L2StartUpText, GfortranReadsWhatOurBlocksHold) {
  const gfortran_build b = build_fortran(
      "l2start_reader", {std::string(SOURCE_DIR) + "/l2/tests/fortran/l2start_reader.f90"}, {}, BINARY_DIR);
  ASSERT_TRUE(b.error.empty()) << b.error;
  const start_up_inputs in;
  std::string error;
  // The files must be in place under these names before run_fortran, and the PCF below lists the
  // same names in the same directory.
  ASSERT_TRUE(l2in::write_control_file(b.dir + "/control_2061.nml", in.control, &error)) << error;
  ASSERT_TRUE(l2in::write_cc_coef(b.dir + "/cc_day_2054.txt", in.day, &error)) << error;
  ASSERT_TRUE(l2in::write_cc_coef(b.dir + "/cc_night_2055.txt", in.night, &error)) << error;
  ASSERT_TRUE(l2in::write_vis_coef(b.dir + "/vis_2065.txt", in.vis, &error)) << error;
  ASSERT_TRUE(run_fortran(b));
  const item_values f = read_values(b.dir + "/values.txt");
  // With no values at all each comparison below would fail separately, so the test stops here.
  ASSERT_FALSE(f.empty());

  test_pcf pcf;
  // The last argument points at the build directory, where the files were written, instead of the
  // directory of the PCF.
  pcf.file("SUPPORT INPUT FILES", 2061, "control_2061.nml", 1, b.dir)
      .file("SUPPORT INPUT FILES", 2054, "cc_day_2054.txt", 1, b.dir)
      .file("SUPPORT INPUT FILES", 2055, "cc_night_2055.txt", 1, b.dir)
      .file("SUPPORT INPUT FILES", 2065, "vis_2065.txt", 1, b.dir)
      .param(32005, "text");
  pcf.install();
  vers_cache_reset();
  // Needed before read_groups: nl_qc checks these columns, and since the call below runs in this
  // process, a refused value would end the whole test program.
  valid_microwave_columns();
  // Fatal on purpose, since the comparisons below would otherwise look at blocks that were never
  // filled or were left by another test.
  ASSERT_EQ(read_groups(), (std::vector<int32_t>{0, 0, 0})) << pcf.log();
  int32_t status = 0;
  read_cc_coef(status, TAI);
  vis_initialize(&status);
  EXPECT_EQ(status, 0);

  // program_control (use_true_psurf as read, before the initialisation resets it).
  EXPECT_EQ(as_floats(f, "solzang_limit"), std::vector<float>{control.solzang_limit});
  EXPECT_EQ(as_ints(f, "use_true_psurf"), std::vector<int32_t>{control.use_true_psurf});
  // clear_test_input_param.
  const clear_test_params& t = clear_test_block;
  // A single value is wrapped in a vector of one element, so the check also fails when the reader
  // printed none or several.
  EXPECT_EQ(as_ints(f, "nch_sst_4um"), std::vector<int32_t>{t.nch_sst_4um});
  // All declared entries are compared, not just the first nch_sst_4um, so entries the file leaves
  // unset must also agree on both sides.
  EXPECT_EQ(as_ints(f, "sst_chan_id_4um"), vec(t.sst_chan_id_4um));
  EXPECT_EQ(as_floats(f, "r200k_sst"), vec(t.r200k_sst));
  EXPECT_EQ(as_floats(f, "dtdb200k_sst"), vec(t.dtdb200k_sst));
  EXPECT_EQ(as_floats(f, "sst_coeff_4um"), vec(t.sst_coeff_4um));
  EXPECT_EQ(as_floats(f, "sst_test_limit_4um"), vec(t.sst_test_limit_4um));
  EXPECT_EQ(as_ints(f, "nch_sst_11um"), std::vector<int32_t>{t.nch_sst_11um});
  EXPECT_EQ(as_ints(f, "sst_chan_id_11um"), vec(t.sst_chan_id_11um));
  EXPECT_EQ(as_floats(f, "sst_coeff_11um_a"), vec(t.sst_coeff_11um_a));
  EXPECT_EQ(as_floats(f, "sst_coeff_11um_b"), std::vector<float>{t.sst_coeff_11um_b});
  EXPECT_EQ(as_floats(f, "sst_test_limit_11um"), vec(t.sst_test_limit_11um));
  EXPECT_EQ(as_ints(f, "nch_coh_4um"), std::vector<int32_t>{t.nch_coh_4um});
  EXPECT_EQ(as_ints(f, "coh_chan_id_4um"), vec(t.coh_chan_id_4um));
  EXPECT_EQ(as_floats(f, "r200k_coh"), vec(t.r200k_coh));
  EXPECT_EQ(as_floats(f, "dtdb200k_coh"), vec(t.dtdb200k_coh));
  EXPECT_EQ(as_floats(f, "coh_test_limit_4um"), vec(t.coh_test_limit_4um));
  EXPECT_EQ(as_ints(f, "nch_coh_11um"), std::vector<int32_t>{t.nch_coh_11um});
  EXPECT_EQ(as_ints(f, "coh_chan_id_11um"), vec(t.coh_chan_id_11um));
  EXPECT_EQ(as_floats(f, "coh_test_limit_11um"), vec(t.coh_test_limit_11um));
  EXPECT_EQ(as_floats(f, "wind_speed"), std::vector<float>{t.wind_speed});
  EXPECT_EQ(as_floats(f, "land_water_cutoff"), std::vector<float>{t.land_water_cutoff});
  // qc_nl.
  const std::pair<const char*, float> reals[] = {
      {"sungd_thresh", qc.sungd_thresh}, {"tsmw_thresh", qc.tsmw_thresh},     {"tbwarm_thresh", qc.tbwarm_thresh},
      {"supersat_ratio", qc.supersat_ratio}, {"tsurferr_limit", qc.tsurferr_limit}, {"max_satzen", qc.max_satzen},
      {"max_lat", qc.max_lat},           {"min_lat", qc.min_lat},             {"psurf_min", qc.psurf_min},
      {"psurf_max", qc.psurf_max},       {"tsurf_min", qc.tsurf_min},         {"tsurf_max", qc.tsurf_max}};
  // The table copied the values out of qc when it was built, so it has to stand after read_groups.
  for (const auto& [name, value] : reals) EXPECT_EQ(as_floats(f, name), std::vector<float>{value}) << name;
  const std::pair<const char*, int32_t> windows[] = {
      {"window_790_chan", qc.window_790_chan},   {"window_844_chan", qc.window_844_chan},
      {"window_917_chan", qc.window_917_chan},   {"window_1231_chan", qc.window_1231_chan},
      {"window_2513_chan", qc.window_2513_chan}, {"window_2616_chan", qc.window_2616_chan}};
  for (const auto& [name, value] : windows) EXPECT_EQ(as_ints(f, name), std::vector<int32_t>{value}) << name;
  EXPECT_EQ(as_ints(f, "sst_chan"), vec(qc.sst_chan));
  const std::pair<const char*, const float*> profiles[] = {
      {"tprof_min", qc.tprof_min},     {"tprof_max", qc.tprof_max},     {"h2oprof_min", qc.h2oprof_min},
      {"h2oprof_max", qc.h2oprof_max}, {"o3prof_min", qc.o3prof_min},   {"o3prof_max", qc.o3prof_max},
      {"coprof_min", qc.coprof_min},   {"coprof_max", qc.coprof_max},   {"ch4prof_min", qc.ch4prof_min},
      {"ch4prof_max", qc.ch4prof_max}};
  // One value for each of the 100 levels, the length of these arrays.
  for (const auto& [name, values] : profiles) EXPECT_EQ(as_floats(f, name), vec(values, 100)) << name;
  // Agreement with the Fortran reader would also hold for a wrong number in the file, so the two
  // latitude limits are pinned to fixed values as well.
  EXPECT_EQ(qc.min_lat, -50.0f);
  EXPECT_EQ(qc.max_lat, 50.0f);

  // The clear-scene sets.
  for (int d = 0; d < 2; ++d) {
    // Set 0 comes from the file listed as 2054 and set 1 from 2055; the reader marks its items
    // with the matching prefix, for example day_lw_chan and night_lw_chan.
    const cc_coef_set& c = clear_scene_sets[d];
    const std::string p = d == 0 ? "day_" : "night_";
    SCOPED_TRACE(p);
    const std::pair<const char*, int32_t> ints[] = {
        {"cc_header_value", c.cc_header_value}, {"cc_trailer_value", c.cc_trailer_value},
        {"ovesk_chan", c.ovesk_chan},         {"lw_chan", c.lw_chan},
        {"sw_chan", c.sw_chan},               {"osw_chan", c.osw_chan},
        {"lw_win_chan", c.lw_win_chan},       {"win4_chan", c.win4_chan},
        {"win8_chan", c.win8_chan},           {"win11_chan", c.win11_chan},
        {"rad_resid_skip", c.rad_resid_skip}, {"swlw_skip", c.swlw_skip},
        {"prelim_enable", c.prelim_enable},   {"lw_win_skip", c.lw_win_skip},
        {"win4_skip", c.win4_skip},           {"psw_skip", c.psw_skip},
        {"pwin8_skip", c.pwin8_skip},         {"pwin11_skip", c.pwin11_skip},
        {"psst_skip", c.psst_skip},           {"psst_ocean_skip", c.psst_ocean_skip},
        {"pvesk_nchan", c.pvesk_nchan},       {"pvesk_nterms", c.pvesk_nterms},
        {"psw_nchan", c.psw_nchan},           {"psw_nterms", c.psw_nterms},
        {"pwin8_nchan", c.pwin8_nchan},       {"pwin8_nterms", c.pwin8_nterms},
        {"pwin11_nchan", c.pwin11_nchan},     {"pwin11_nterms", c.pwin11_nterms},
        {"psst_nchan", c.psst_nchan},         {"psst_ocean_nchan", c.psst_ocean_nchan}};
    for (const auto& [name, value] : ints) EXPECT_EQ(as_ints(f, p + name), std::vector<int32_t>{value}) << name;
    const std::pair<const char*, float> reals_cc[] = {
        {"ovesk_wn", c.ovesk_wn},           {"lw_wn", c.lw_wn},
        {"sw_wn", c.sw_wn},                 {"osw_wn", c.osw_wn},
        {"lw_win_wn", c.lw_win_wn},         {"win4_wn", c.win4_wn},
        {"win8_wn", c.win8_wn},             {"win11_wn", c.win11_wn},
        {"rad_resid_max", c.rad_resid_max}, {"swlw_max", c.swlw_max},
        {"prelim_max_dev", c.prelim_max_dev}, {"lw_win_min_bt", c.lw_win_min_bt},
        {"win4_max_diff", c.win4_max_diff}, {"psw_max_resid", c.psw_max_resid},
        {"pwin8_max_resid", c.pwin8_max_resid}, {"pwin11_max_resid", c.pwin11_max_resid},
        {"psst_max_resid", c.psst_max_resid}, {"psst_ocean_max_resid", c.psst_ocean_max_resid}};
    for (const auto& [name, value] : reals_cc) EXPECT_EQ(as_floats(f, p + name), std::vector<float>{value}) << name;
    const std::pair<const char*, const int32_t*> chans[] = {
        {"pvesk_chans", c.pvesk_amsu_chans}, {"psw_chans", c.psw_chans},     {"pwin8_chans", c.pwin8_chans},
        {"pwin11_chans", c.pwin11_chans},    {"psst_chans", c.psst_chans},   {"psst_ocean_chans", c.psst_ocean_chans}};
    // The 15 entries are compared whatever the nchan of the prediction says. The item pvesk_chans
    // is held in the member pvesk_amsu_chans, so that name differs between the two sides.
    for (const auto& [name, values] : chans) EXPECT_EQ(as_ints(f, p + name), vec(values, 15)) << name;
    const std::pair<const char*, const float*> wns[] = {{"psw_wn", c.psw_wn},       {"pwin8_wn", c.pwin8_wn},
                                                        {"pwin11_wn", c.pwin11_wn}, {"psst_wn", c.psst_wn},
                                                        {"psst_ocean_wn", c.psst_ocean_wn}};
    // Five lists against the six of the channels: pvesk has no wn list here.
    for (const auto& [name, values] : wns) EXPECT_EQ(as_floats(f, p + name), vec(values, 15)) << name;
    const std::pair<const char*, const float*> coefs[] = {
        {"pvesk_coef", c.pvesk_coef},   {"psw_coef", c.psw_coef},   {"pwin8_coef", c.pwin8_coef},
        {"pwin11_coef", c.pwin11_coef}, {"psst_coef", c.psst_coef}, {"psst_ocean_coef", c.psst_ocean_coef}};
    for (const auto& [name, values] : coefs) EXPECT_EQ(as_floats(f, p + name), vec(values, CC_MAX_COEFS)) << name;
  }
  // The model's values as written: the predictions fitted with their extra terms.
  EXPECT_EQ(clear_scene_sets[0].pvesk_nterms, 5);
  // Fixed numbers, because a count misread in the same way by both readers would pass the
  // comparisons above.
  EXPECT_EQ(clear_scene_sets[0].psw_nterms, 4);
  EXPECT_EQ(clear_scene_sets[1].pwin8_nterms, 3);
  // The intercept is the first coefficient, so an offset by one in the coefficient order shows up
  // here.
  EXPECT_EQ(clear_scene_sets[1].psst_ocean_coef[0], in.night.psst_ocean.intercept);

  // The VIS lines by their format, the implied decimals included.
  for (int k = 1; k <= 4; ++k) {
    const std::vector<float> r = as_floats(f, "vis_" + std::to_string(k));
    // Must be fatal: r[0] to r[3] are used below, and a missing name would give an empty vector.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r, vec(in.vis.lines[k - 1].r.data(), 4)) << k;
    EXPECT_EQ(vis_data[VIS_C3 + k - 1], r[0]);
    EXPECT_EQ(vis_data[VIS_C4 + k - 1], r[1]);
    EXPECT_EQ(vis_data[VIS_C1 + k - 1], r[2]);
    EXPECT_EQ(vis_data[VIS_C2 + k - 1], r[3]);
  }
  expect_clean_log(pcf);
}

// The statuses told apart are 0 for a group read, -1 for one not found from the current position
// to the end of the file, and 1 for one found but malformed. The first status other than 0 stops
// the sequence.
TEST(L2StartUpText, GroupStatusesMissingAndMalformed) {
  struct group_case {
    const char* what;
    // The groups written to the file, in this order; a group left out of the list is absent from
    // the file.
    std::vector<std::string> order;
    const char* bad_group;   // gets an item that is not one of its own
    // Statuses of nl_start, nl_clear_test and nl_qc, in that order.
    std::vector<int32_t> want;
  };
  // In the case "qc_nl first" the group is present but lies before program_control. The reads only
  // move forward, so by the time nl_qc looks for it the file has been passed and the status is -1,
  // the same as for a missing group.
  const group_case cases[] = {
      {"all three", {"program_control", "clear_test_input_param", "qc_nl"}, nullptr, {0, 0, 0}},
      {"no program_control", {"clear_test_input_param", "qc_nl"}, nullptr, {-1, 9, 9}},
      {"no clear_test_input_param", {"program_control", "qc_nl"}, nullptr, {0, -1, 9}},
      {"no qc_nl", {"program_control", "clear_test_input_param"}, nullptr, {0, 0, -1}},
      {"qc_nl first", {"qc_nl", "program_control", "clear_test_input_param"}, nullptr, {0, 0, -1}},
      {"bad program_control", {"program_control", "clear_test_input_param", "qc_nl"}, "program_control", {1, 9, 9}},
      {"bad clear_test_input_param", {"program_control", "clear_test_input_param", "qc_nl"}, "clear_test_input_param",
       {0, 1, 9}},
      {"bad qc_nl", {"program_control", "clear_test_input_param", "qc_nl"}, "qc_nl", {0, 0, 1}},
  };
  for (const group_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so the extra items of one case do not reach the next.
    start_up_inputs in;
    in.control.order = c.order;
    // A std::string must not be built from a null pointer, so cases without a bad group get an
    // empty name, which matches none of the tests below.
    const std::string bad = c.bad_group ? c.bad_group : "";
    // Three different ways to be malformed: here an item name the group does not have, then a word
    // where an integer belongs, then a subscript one past the 100 levels.
    if (bad == "program_control") in.control.program_control.extra = {"solzang_limt = 80.0"};
    if (bad == "clear_test_input_param") in.control.clear_test.extra = {"nch_sst_4um = two"};
    if (bad == "qc_nl") in.control.qc.extra = {"tprof_min(101) = 1.0"};
    control_run run(in.control);
    EXPECT_EQ(read_groups(), c.want) << run.pcf.log();
    if (!bad.empty()) {
      // The message has to name the failing group, and to appear once: the groups after it are not
      // attempted.
      EXPECT_EQ(logged(run.pcf, L2_NAMELIST_GROUP, bad), 1) << run.pcf.log();
    }
    expect_clean_log(run.pcf);
  }
}

TEST(L2StartUpTextDeathTest, ValuesOutsideTheirRangesEndTheRun) {
  using control = l2in::control_file;
  // Each case changes one value and gives the text expected in the log. The indices in the changes
  // count from 0 and the logged subscripts from 1, so sst_chan_id_11um[1] is reported as
  // sst_chan_id_11um(2). The cases with 0 and 2379 lie just outside the accepted channel numbers.
  const refused_case<control> cases[] = {
      {"nch_sst_4um 101", [](control& c) { c.clear_test.nch_sst_4um = 101; }, L2_NAMELIST_VALUE, "nch_sst_4um"},
      {"nch_sst_4um 1", [](control& c) { c.clear_test.nch_sst_4um = 1; }, L2_NAMELIST_VALUE, "nch_sst_4um"},
      {"nch_coh_11um -1", [](control& c) { c.clear_test.nch_coh_11um = -1; }, L2_NAMELIST_VALUE, "nch_coh_11um"},
      {"channel 0", [](control& c) { c.clear_test.sst_chan_id_11um[1] = 0; }, L2_NAMELIST_VALUE,
       "sst_chan_id_11um(2)"},
      {"channel 2379", [](control& c) { c.clear_test.coh_chan_id_4um[0] = 2379; }, L2_NAMELIST_VALUE,
       "coh_chan_id_4um(1)"},
      {"sst_chan", [](control& c) { c.qc.sst_chan[2] = 0; }, L2_NAMELIST_VALUE, "sst_chan(3)"},
      {"window channel", [](control& c) { c.qc.window_2616_chan = 2400; }, L2_NAMELIST_VALUE, "window_2616_chan"},
      {"psurf_min 0", [](control& c) { c.qc.psurf_min = 0; }, L2_NAMELIST_VALUE, "psurf_min"},
      {"tsurf min above max", [](control& c) { c.qc.tsurf_min = 400; }, L2_NAMELIST_VALUE, "tsurf_max"},
      {"tprof level 50", [](control& c) { c.qc.tprof_max[49] = 150; }, L2_NAMELIST_VALUE, "tprof_max(50)"},
      {"ch4 level 100 not set", [](control& c) { c.qc.ch4prof_min.resize(99); }, L2_NAMELIST_VALUE,
       "ch4prof_min(100)"},
      {"microwave column", [](control&) { vesk_rta_common.mw_amsu.mw_col6[10] = 0; }, L2_NAMELIST_VALUE,
       "mw_col6(11) of the AMSU-A coefficients"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_up_inputs in;
    c.change(in.control);
    control_run run(in.control);
    // This case changes the global columns and not the control file. The constructor of
    // control_run has just refilled them, undoing the change made above, so it is applied again;
    // without this the read would succeed and the expected exit would not happen.
    if (std::string(c.what) == "microwave column") c.change(in.control);
    // The read runs in a child process, so the exit does not end the tests and the blocks of this
    // process stay as they were. The empty pattern accepts any error output; the messages are
    // checked through the log instead.
    EXPECT_EXIT(read_groups(), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, c.code, c.text), 1) << run.pcf.log();
    // Exactly one message of this code may name the file, so the run has to end at the first
    // refused value without reporting a second.
    EXPECT_EQ(logged(run.pcf, L2_NAMELIST_VALUE, "control_2061.nml"), 1);
    expect_clean_log(run.pcf);
  }
  // No control file listed, or one listed that is not there.
  {
    // Nothing is listed for 2061, so there is no file name to report and the message gives the
    // LID.
    test_pcf pcf;
    pcf.install();
    int32_t unit = 0, status = 0;
    EXPECT_EXIT(nl_start(L2_CONTROL_LID, unit, status, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, L2_FILE_UNAVAILABLE, "unknown name for LID 2061"), 1) << pcf.log();
  }
  {
    test_pcf pcf;
    // Listed but never written: the lookup succeeds, the open fails, and the message names the
    // file.
    pcf.support_input(L2_CONTROL_LID, "missing.nml");
    pcf.install();
    int32_t unit = 0, status = 0;
    EXPECT_EXIT(nl_start(L2_CONTROL_LID, unit, status, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, L2_FILE_UNAVAILABLE, "missing.nml"), 1) << pcf.log();
  }
  // The channels beyond nch_* are not checked, levels 1..4 of the profiles neither.
  start_up_inputs in;
  // Appended without raising nch_sst_4um. Within the count such a number would be refused, as 2379
  // is above.
  in.control.clear_test.sst_chan_id_4um.push_back(5000);
  // Index 3 is level 4, the last one left unchecked.
  in.control.qc.tprof_min[3] = 0;
  // Also restores the columns, where the last refused case left a zero. The read below runs in
  // this process, so that zero would end the test program.
  control_run run(in.control);
  EXPECT_EQ(read_groups(), (std::vector<int32_t>{0, 0, 0})) << run.pcf.log();
}

}  // namespace
