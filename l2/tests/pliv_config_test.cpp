// Configuration of the initial retrieval: the three namelist groups (values, defaults, a
// missing or malformed group), the start-up (look-up table, covariance as text and binary,
// the channel lists in channel numbers), the regression sets of both schemes equal to the
// files that the tools' writers made of them (and only those files opened), and every file
// or count that ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cc_coef.h"
#include "l2in_model.h"
#include "pliv_support.h"
#include "status_codes.h"

namespace {

using namespace pliv_test;

// A read-only view of the global block. Checks go through C; a test that has to change the block
// names pliv_ret_control itself.
const pliv_ret_control_block& C = pliv_ret_control;

template <class T>
std::vector<T> first(const T* p, size_t n) {
  // Copies n values so that a plain array can be compared with a vector. Callers often ask for one
  // more than was stored, to show that the next place is still zero.
  return std::vector<T>(p, p + n);
}

// The line of a namelist group that sets `key`, removed.
void drop_key(std::vector<l2in::namelist_group>& groups, const std::string& key) {
  // rfind from position 0 matches only at the start of a line, and the " =" after the key keeps a
  // key from matching a longer one that begins with it. The line is removed from whichever group
  // holds it.
  for (auto& g : groups)
    g.lines.erase(std::remove_if(g.lines.begin(), g.lines.end(),
                                 [&](const std::string& l) { return l.rfind(key + " =", 0) == 0; }),
                  g.lines.end());
}

// ---------------------------------------------------------------------------------------
// Namelist groups.

TEST(PlivNamelists, GroupsFillTheBlockAndBothRegressionSetsAlike) {
  // The values set here are meant to be recognisable in the block afterwards; keys left alone,
  // such as ps_bot and niter_temp, are checked as well.
  pliv_run run;
  run.nl.reg_type = 1;
  run.nl.llev = 98;
  run.nl.score_lmt = 2.5f;
  run.nl.land_sfct_reg = true;
  run.nl.ocean_emis_reg = true;
  run.nl.tune_reg = true;
  run.nl.ps_up = 150.0f;
  run.nl.nchn_mw_temp = 3;
  run.nl.freq_mw_ptr_temp = {4, 5, 6};
  run.nl.freq_mw_ptr_h2o = {17, 18};
  run.nl.nchn_mw_h2o = 2;
  run.nl.gammas_h2o = 0.25f;
  run.nl.nwatstr = 47;
  run.install();
  // 99 is the status of a successful reading throughout these tests; a group that is absent gives
  // -1 and a malformed one 1.
  EXPECT_EQ(run.read_namelists(), 99);
  EXPECT_EQ(C.ps_up, 150.0f);
  EXPECT_EQ(C.ps_bot, 1000.0f);
  EXPECT_EQ(C.score_lmt, 2.5f);
  EXPECT_EQ(C.scoreon, 1);
  // The namelist's logicals are stored in the block as the integers 0 and 1.
  EXPECT_EQ(C.tune_reg, 1);
  EXPECT_EQ(C.land_sfct_reg, 1);
  EXPECT_EQ(C.land_emis_reg, 0);
  EXPECT_EQ(C.ocean_emis_reg, 1);
  EXPECT_EQ(C.ocean_sfct_reg, 0);
  EXPECT_EQ(C.nchn_mw_temp, 3);
  // The zero after the last listed channel shows that the rest of the array was cleared and holds
  // nothing beyond the three channels.
  EXPECT_EQ(first(C.freq_mw_ptr_temp, 4), (std::vector<int32_t>{4, 5, 6, 0}));
  EXPECT_EQ(first(C.freq_mw_ptr_h2o, 3), (std::vector<int32_t>{17, 18, 0}));
  EXPECT_EQ(C.gammas_h2o, 0.25f);
  EXPECT_EQ(C.nwatstr, 47);
  EXPECT_EQ(C.niter_temp, 2);
  EXPECT_EQ(C.idelpq_h2o, 5);
  // The first-guess group is read once but must reach both the day and the night set.
  for (const pliv_reg_set& s : C.reg_set) {
    EXPECT_EQ(s.new_scheme, 1);
    EXPECT_EQ(s.llev, 98);
    EXPECT_EQ(s.n_emis, 7);
    EXPECT_EQ(first(s.freqemis, 8), (std::vector<float>{700, 740, 780, 820, 860, 900, 940, 0}));
  }
  expect_clean_log(run.pcf);
}

TEST(PlivNamelists, AbsentKeysKeepTheBlockOrTheSavedFirstGuessValues) {
  pliv_run run;
  run.nl.score_lmt = 2.5f;
  run.install();
  ASSERT_EQ(run.read_namelists(), 99);
  // A second file without ps_bot, niter_h2o and score_lmt: the first two keep what the block
  // holds, score_lmt the value of the last pliv_first_guess read, not the block's.
  pliv_ret_control.ps_bot = 950.0f;
  // The block is altered by hand between the two readings, so each value seen afterwards tells its
  // source: 9 can come only from the block, while a score_lmt of 2.5 rather than 7.0 must come
  // from the saved first guess.
  pliv_ret_control.niter_h2o = 9;
  pliv_ret_control.score_lmt = 7.0f;
  run.groups = l2reg::pliv_groups(run.nl);
  for (const char* key : {"ps_bot", "niter_h2o", "score_lmt", "ocean_sfct_reg"}) drop_key(run.groups, key);
  l2in::control_file c;
  c.order.clear();
  c.later = run.groups;
  std::string error;
  // This replaces the namelist file under the name that the next read_namelists opens.
  ASSERT_TRUE(l2in::write_control_file(run.pcf.path("control_2061.nml"), c, &error)) << error;
  // Set to 1 in the block and absent from the file: the result must be 0, so this key follows the
  // saved first-guess value as score_lmt does, not the block.
  pliv_ret_control.ocean_sfct_reg = 1;
  ASSERT_EQ(run.read_namelists(), 99);
  EXPECT_EQ(C.ps_bot, 950.0f);
  EXPECT_EQ(C.niter_h2o, 9);
  EXPECT_EQ(C.score_lmt, 2.5f);
  EXPECT_EQ(C.ocean_sfct_reg, 0);
}

TEST(PlivNamelists, AMissingOrMalformedGroupStopsTheReading) {
  struct group_case {
    const char* what;
    std::function<void(std::vector<l2in::namelist_group>&)> change;
    int32_t status;
    long code;
    std::string text;
    bool first_guess_stored;
  };
  // The groups stand in the order pliv_namelist, pliv_first_guess, pliv_retrieval, at g[0] to
  // g[2]. Reading stops at the first bad group, so a fault in g[2] comes after the first guess has
  // been stored, and a fault in g[0] or g[1] before.
  const std::vector<group_case> cases = {
      {"no pliv_retrieval", [](auto& g) { g.pop_back(); }, -1, PLIV_NL_MISSING, "pliv_retrieval", true},
      {"a word for a number", [](auto& g) { g[0].lines.push_back("ps_up = high"); }, 1, PLIV_NL_READ, "pliv_namelist",
       false},
      {"n_emis beyond freqemis", [](auto& g) { g[1].lines.push_back("n_emis = 101"); }, 1, PLIV_NL_READ,
       "n_emis = 101 is outside 0..100", false},
      {"llev beyond the levels", [](auto& g) { g[1].lines.push_back("llev = 101"); }, 1, PLIV_NL_READ,
       "llev = 101", false},
      {"more microwave channels than the namelist sets", [](auto& g) { g[2].lines.push_back("nchn_mw_h2o = 21"); }, 1,
       PLIV_NL_READ, "nchn_mw_h2o = 21", true},
      {"an unknown key", [](auto& g) { g[2].lines.push_back("niter = 3"); }, 1, PLIV_NL_READ, "pliv_retrieval", true},
  };
  for (const group_case& k : cases) {
    SCOPED_TRACE(k.what);
    pliv_run run;
    // These two values act as markers: llev = 90 appears in the regression sets only once
    // pliv_first_guess is stored, and niter_temp = 6 would appear only if pliv_retrieval were.
    run.nl.llev = 90;
    run.nl.niter_temp = 6;
    run.groups = l2reg::pliv_groups(run.nl);
    // The change is made to the groups before install, so the faulty text is already in the file
    // that read_namelists opens.
    k.change(run.groups);
    run.install();
    EXPECT_EQ(run.read_namelists(), k.status);
    EXPECT_EQ(logged(run.pcf, k.code, k.text), 1) << run.pcf.log();
    EXPECT_EQ(C.reg_set[1].llev, k.first_guess_stored ? 90 : 0);
    EXPECT_EQ(C.niter_temp, 0);   // pliv_retrieval is never stored
    expect_clean_log(run.pcf);
  }
}

// ---------------------------------------------------------------------------------------
// Start-up: look-up table, covariance, channel lists.

TEST(PlivStartUp, LookUpTableCovarianceAndChannelListsInChannelNumbers) {
  pliv_run run;
  // The temperature list: 40 frequencies of which one is 0.0, after three microwave channels.
  std::vector<float> temp;
  // Infrared channels 100, 105 and so on up to 295, with the 18th entry replaced by 0.0, so 39
  // usable frequencies remain.
  for (int k = 0; k < 40; ++k) temp.push_back(k == 17 ? 0.0f : ir_freq(100 + 5 * k));
  run.files.freq_temp = l2reg::make_freq_list("temperature channels", temp);
  run.files.freq_h2o = l2reg::make_freq_list("water channels", {ir_freq(900), ir_freq(950)});
  run.nl.nchn_mw_temp = 3;
  run.nl.freq_mw_ptr_temp = {1, 2, 16};
  run.install();
  ASSERT_EQ(run.start(), 99);

  EXPECT_EQ(C.nlkup, 14);
  for (int k = 0; k < 14; ++k) {
    EXPECT_EQ(C.lkup_ch[k], run.files.lookup.lines[k].channel);
    // The expected frequency is rounded to three decimals before the comparison, as the look-up
    // table's text carries no more.
    EXPECT_EQ(C.lkup_freq[k], l2coef::decimal_fixed(run.files.lookup.lines[k].freq, 3));
    EXPECT_EQ(C.lkup_peak[k], 50);
  }
  EXPECT_EQ(C.lkup_ch[14], 0);
  // The file's row i, column j is found at cov[j][i]: the column is the first index in memory.
  // Swapping the indices would go unnoticed only where the matrix is symmetric.
  EXPECT_EQ(C.ncov, 201);
  for (int i = 0; i < 201; ++i)
    for (int j = 0; j < 201; ++j) ASSERT_EQ(C.cov[j][i], run.files.cov.rows[i][j]) << i << " " << j;
  // The name is a fixed field of 256 characters, so the string is built with an explicit length
  // and does not depend on a terminator.
  EXPECT_NE(std::string(C.cov_name, 256).find("cov_2051.txt"), std::string::npos);

  // 3 microwave channels and the 39 infrared ones (channel + 20), the zero passed over.
  EXPECT_EQ(C.nch_mw, 20);
  // 3 microwave channels plus 39 infrared ones. Infrared channel c is stored as c + 20, after the
  // 20 microwave channels, so channel 100 becomes 120.
  ASSERT_EQ(C.nchn_temp, 42);
  std::vector<int32_t> want = {1, 2, 16};
  for (int k = 0; k < 40; ++k)
    if (k != 17) want.push_back(100 + 5 * k + 20);
  EXPECT_EQ(first(C.freq_mw_ptr_temp, 43), [&] {
    auto w = want;
    w.push_back(0);
    return w;
  }());
  // chan_temp_ir holds the infrared channels alone and without the offset, so its first entry is
  // 120 - 20 = 100.
  for (int k = 0; k < 39; ++k) EXPECT_EQ(C.chan_temp_ir[k], want[3 + k] - 20);
  EXPECT_EQ(C.nchn_h2o, 2);
  EXPECT_EQ(first(C.freq_mw_ptr_h2o, 3), (std::vector<int32_t>{920, 970, 0}));
  EXPECT_EQ(first(C.chan_h2o_ir, 2), (std::vector<int32_t>{900, 950}));
  EXPECT_EQ(std::string(C.fr_head[0], 14), "water channels");   // the last list read

  // Later calls convert the lists again to the same.
  const auto temp_list = first(C.freq_mw_ptr_temp, 500);
  // Status starts at an arbitrary 5 and must come back unchanged, because a call with a first
  // argument of 0 does not repeat the start-up. If it appended the infrared channels again, the
  // count would grow from 42 to 81.
  int32_t status = 5;
  const int32_t later = 0;
  pliv_initialize(later, status, TAI);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(C.nchn_temp, 42);
  EXPECT_EQ(first(C.freq_mw_ptr_temp, 500), temp_list);
  EXPECT_EQ(C.nchn_h2o, 2);

  // The class scheme's radiance source, and the hinge count the final retrieval is told.
  for (const pliv_reg_set& s : C.reg_set) {
    EXPECT_EQ(s.rad_source, PLIV_RAD_SOURCE_CC);
    EXPECT_EQ(s.use_center, 0);
  }
  // The count equals n_emis, the seven hinge points of the namelist.
  EXPECT_EQ(zorb_first_guess_hinges, 7);
  EXPECT_EQ(logged(run.pcf, PLIV_BAD_CHANNEL), 0);
  expect_clean_log(run.pcf);
}

TEST(PlivStartUp, BadChannelsAreWarnedAndKept) {
  pliv_run run;
  run.files.freq_temp = l2reg::make_freq_list("temperature", {ir_freq(10), ir_freq(20)});
  run.files.freq_h2o = l2reg::make_freq_list("water", {ir_freq(30)});
  run.install();
  // cp_state is indexed from 0, so entries 19 and 29 belong to channels 20 and 30. They are set
  // after install and before start, which is when the lists are checked.
  freqs.cp_state[19] = 3;
  freqs.cp_state[29] = 4;
  ASSERT_EQ(run.start(), 99);
  // A warned channel is not dropped: the list keeps its length and order.
  EXPECT_EQ(first(C.chan_temp_ir, 2), (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(logged(run.pcf, PLIV_BAD_CHANNEL, "temp 1"), 1);
  EXPECT_EQ(logged(run.pcf, PLIV_BAD_CHANNEL, "temp 2"), 1);
  EXPECT_EQ(logged(run.pcf, PLIV_BAD_CHANNEL, "h2o"), 1) << run.pcf.log();
}

TEST(PlivStartUp, ALookUpTableOf2000RecordsLeavesTheRestZero) {
  pliv_run run;
  run.files.lookup.lines.clear();
  // Varying values tie each record to its own place. In record 2000 the third and fifth fields are
  // 0, since 2000 divides by 100 and by 5, so that record is checked through dpt = -(2000 % 7) =
  // -5 and the last column, 9.
  for (int k = 1; k <= 2000; ++k) run.files.lookup.lines.push_back({k, ir_freq(k), k % 100, -(k % 7), k % 5, 9});
  run.install();
  ASSERT_EQ(run.start(), 99);
  EXPECT_EQ(C.nlkup, 2000);
  EXPECT_EQ(C.lkup_dpt[1999], -(2000 % 7));
  EXPECT_EQ(C.lkup_col6[1999], 9);
  EXPECT_EQ(C.lkup_freq[1999], ir_freq(2000));
  // The bitwise OR is zero only when all three entries are zero, so one assertion covers the three
  // arrays at each place after the last record.
  for (int k = 2000; k < PLIV_IR; ++k) ASSERT_EQ(C.lkup_ch[k] | C.lkup_peak[k] | C.lkup_dpq[k], 0) << k;
}

// The same small matrix is written in both forms and must give identical floats, so the text form
// has to carry enough digits to restore values such as 11/3.
TEST(PlivStartUp, TheCovarianceReadsAlikeAsTextAndAsUnformattedRecords) {
  for (const bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    pliv_run run;
    run.binary_cov = binary;
    l2reg::cov_file& c = run.files.cov;
    c.n = 5;
    c.mean = {1.5f, 2.5f, 3.5f, 4.5f, 5.5e-3f};
    c.rows.clear();
    for (int i = 1; i <= 5; ++i) {
      std::vector<float> r;
      // The entry for row i and column j is (10 i + j) / 3, so (1,2) is 4 and (2,1) is 7: the
      // matrix is not symmetric and a transposed reading would show.
      for (int j = 1; j <= 5; ++j) r.push_back(static_cast<float>(i * 10 + j) / 3.0f);
      c.rows.push_back(r);
    }
    run.install();
    const std::string text = run.pcf.log("cov_2051.txt");
    if (!binary) {
      EXPECT_EQ(std::count(text.begin(), text.end(), '!'), 5);   // a line passed over before each row
    }
    ASSERT_EQ(run.read_namelists(), 99);
    // n starts at -1 so that the 5 checked below can only have been set by the reader.
    int32_t n = -1;
    static char name[256];
    const int32_t iprt = 5;
    // The reader gets the bare address of the full array, yet the 5 by 5 matrix must lie at
    // cov[j][i] with the array's own stride, not packed into the first 25 places.
    read_cov2(name, &pliv_ret_control.cov[0][0], n, iprt);
    ASSERT_EQ(n, 5);
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) EXPECT_EQ(C.cov[j][i], c.rows[i][j]);
    EXPECT_EQ(logged(run.pcf, PLIV_COV_MEAN, "avgvec() = 0.1500E+01 ... 0.5500E-02"), 1) << run.pcf.log();
  }
}

// ---------------------------------------------------------------------------------------
// The regression sets.

// Distinct values of the angle blocks (the file carries five significant digits of each).
float angle_value(int k) { return static_cast<float>(k % 997 - 498) / 32.0f; }

// Angle blocks of size n with distinct values.
l2reg::angle_file angle_blocks(int32_t n) {
  // Always 15 blocks, each of n - 1 rows with n values; with n = 3 that is two rows of three.
  l2reg::angle_file a;
  for (int b = 1; b <= 15; ++b) {
    l2reg::angle_block k;
    k.label = "bin " + std::to_string(b);
    k.n = n;
    for (int m = 1; m < n; ++m) {
      std::vector<float> row;
      // The factors 97 and 13 separate blocks and rows so that a misplaced row is seen. Block 1,
      // row 1, column 1 gives k = 111 and the value -12.09375.
      for (int j = 1; j <= n; ++j) row.push_back(angle_value(b * 97 + m * 13 + j));
      k.rows.push_back(row);
    }
    a.blocks.push_back(k);
  }
  return a;
}

// Eigenvectors of nchan predictors and npc columns, all values distinct per seed.
l2reg::eigen_file eigen(int32_t nchan, int32_t npc, float seed) {
  l2reg::eigen_file e;
  e.nchan = nchan;
  e.npc = npc;
  // The flag follows the seed, so it differs between the pass scheme's day set (seed 1, off) and
  // night set (seed 2, on), while both class-scheme sets, with seeds 3 and 4, have it on.
  e.use_rad = seed > 1.5f;
  e.sub_mean = true;
  for (int i = 0; i < nchan; ++i) {
    e.avg.push_back(seed * 100 + i);
    e.eigval.push_back(seed / (i + 1));
    e.norm.push_back(0.2f + 0.01f * seed * i);
  }
  for (int j = 0; j < npc; ++j) {
    std::vector<float> v;
    // The shifts in i and j give the components of each eigenvector different values, so a swap of
    // vector and predictor indices is detected.
    for (int i = 0; i < nchan; ++i) v.push_back(std::sin(seed + 0.37f * i + 1.3f * j));
    e.vectors.push_back(v);
  }
  return e;
}

// A pass-scheme file of two passes: water first (with its trailer), then the other codes.
l2reg::pass_file two_passes(float seed, int32_t npc, int32_t n_emis) {
  l2reg::pass_file p;
  p.npass = 2;
  p.mean_nlev = 100;
  p.mean_nemis = n_emis;
  p.mean_nextra = 3;
  for (int l = 1; l <= 100; ++l) p.pres_reg.push_back(0.01f * l * l + seed);
  for (int h = 0; h < n_emis; ++h) p.hinges.push_back(700.0f + h);
  // Twice the hinge count plus 403 values: five hinges make 413, and the test below expects a zero
  // in place 414.
  for (int k = 0; k < 2 * n_emis + 403; ++k) p.train_mean.push_back(seed + 0.5f * k);
  // j marks the solution element and k the coefficient within it, so a mix-up of elements or
  // columns shows in the value.
  const auto coefs = [&](int j, int n) {
    std::vector<float> c;
    for (int k = 1; k <= n; ++k) c.push_back(seed * 0.001f * j + 0.0001f * k);
    return c;
  };
  l2reg::pass water;
  water.npc = npc;
  for (int lev = 60; lev <= 62; ++lev) water.elements.push_back({"h2o", lev, coefs(lev, npc)});
  // The level numbers repeat those of the h2o elements, but lev + 10 gives different coefficients,
  // so the two codes cannot be confused.
  for (int lev = 60; lev <= 62; ++lev) water.elements.push_back({"lmr", lev, coefs(lev + 10, npc)});
  for (size_t j = 0; j < water.elements.size(); ++j) water.soln_mean.push_back(seed + j);
  water.soln_h2o = std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f};
  l2reg::pass other;
  // One coefficient fewer than in the water pass, so a reader that reuses the first pass's count
  // for the second loses its place in the file.
  other.npc = npc - 1;
  const char* codes[] = {"tmp", "tsf", "lno", "ire", "irr", "mwe"};
  int j = 0;
  for (const char* code : codes) {
    // tsf and mwe carry level 0; the other codes get 10 + j, for example 12 for lno. Level 0 is
    // refused for a temperature, as the limit cases further down show.
    const int32_t lev = std::string(code) == "tsf" || std::string(code) == "mwe" ? 0 : 10 + j;
    other.elements.push_back({code, lev, coefs(30 + j, npc - 1)});
    other.soln_mean.push_back(-seed - j);
    ++j;
  }
  p.passes = {water, other};
  return p;
}

void expect_eigen_set(const pliv_reg_set& s, const pliv_reg_mean& m, const l2reg::eigen_file& e,
                      const std::vector<float>& freq) {
  // The later checks use this count as their length, so a mismatch ends the helper at once.
  ASSERT_EQ(s.nchan_pc, e.nchan);
  EXPECT_EQ(s.use_rad, e.use_rad ? 1 : 0);
  EXPECT_EQ(s.sub_mean, 1);
  const size_t n = static_cast<size_t>(e.nchan);
  EXPECT_EQ(first(m.avg_pc, n), e.avg);
  EXPECT_EQ(first(s.eigval, n), e.eigval);
  EXPECT_EQ(first(s.norm_pc, n), e.norm);
  for (int j = 0; j < e.npc; ++j) EXPECT_EQ(first(s.eigvec[j], n), e.vectors[j]) << j;
  // The place after the last eigenvector must be all zero, so nothing beyond npc was stored.
  EXPECT_EQ(first(s.eigvec[e.npc], n), std::vector<float>(n, 0.0f));
  EXPECT_EQ(first(s.freq_pc, n + 1), [&] {
    auto f = freq;
    f.push_back(0.0f);
    return f;
  }());
  // Recovers the channel from its frequency on the grid 649 + 0.8625 c and adds the 20 microwave
  // channels: 735.25 gives 100, stored as 120. Rounding absorbs the small error of the float
  // frequency.
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(s.chan_pc[i], std::lround((freq[i] - 649.0f) / 0.8625f) + 20);
}

TEST(PlivCoefficients, PassSchemeSetsHoldTheFilesAndOnlyTheirFilesAreOpened) {
  // 12 predictor channels and 5 hinge points; the eigenvector and pass files built below must use
  // the same counts.
  pliv_run run(12, 5);
  // One surface switch is enough to have the surface regression file read, which the checks at the
  // end of the loop need.
  run.nl.land_emis_reg = true;
  run.files.angle = angle_blocks(3);   // N = 3: two rows of three values per block
  // Day and night get different seeds and eigenvector counts, so a set filled from the other one's
  // file fails.
  for (int d = 0; d < 2; ++d) {
    run.files.pass[d] = two_passes(1.0f + d, 9, 5);
    run.files.eigen_pass[d] = eigen(12, 9 - d, 1.0f + d);
  }
  // The class-scheme files are not listed: a pass-scheme run never opens them.
  run.omit = {2047, 2048, 2056, 2057};
  run.install();
  ASSERT_EQ(run.start(), 99);

  for (int d = 0; d < 2; ++d) {
    SCOPED_TRACE(d == 0 ? "day" : "night");
    const pliv_reg_set& s = C.reg_set[d];
    const pliv_reg_mean& m = C.reg_mean[d];
    const l2reg::pass_file& p = run.files.pass[d];
    EXPECT_EQ(s.nang_pc, 3);
    // The file keeps five significant digits, so the expected value is rounded the same way:
    // -12.09375 is compared as -12.094. In memory the column index comes before the row index.
    for (int b = 0; b < 15; ++b)
      for (int r = 0; r < 2; ++r)
        for (int j = 0; j < 3; ++j) ASSERT_EQ(s.ang_coef[b][j][r], l2reg::e13_5(run.files.angle.blocks[b].rows[r][j]));
    EXPECT_EQ(s.ang_coef[0][0][2], 0.0f);   // no third row
    EXPECT_EQ(s.npass, 2);
    EXPECT_EQ(m.mean_nlev, 100);
    EXPECT_EQ(m.mean_nemis, 5);
    EXPECT_EQ(m.mean_nextra, 3);
    EXPECT_EQ(first(m.pres_reg, 100), p.pres_reg);
    EXPECT_EQ(first(m.train_mean, 414), [&] {
      auto t = p.train_mean;
      t.push_back(0.0f);
      return t;
    }());
    for (int k = 0; k < 2; ++k) {
      const l2reg::pass& ps = p.passes[k];
      EXPECT_EQ(s.npc_pass[k], ps.npc);
      ASSERT_EQ(s.nsol[k], static_cast<int32_t>(ps.elements.size()));
      EXPECT_EQ(first(m.soln_mean[k], ps.soln_mean.size()), ps.soln_mean);
      for (size_t j = 0; j < ps.elements.size(); ++j) {
        // The code is a three-character field, so the string is built with its length given.
        EXPECT_EQ(std::string(s.sol_code[k][j], 3), ps.elements[j].code);
        EXPECT_EQ(s.sol_lev[k][j], ps.elements[j].level);
        // The file lists the coefficients element by element, while memory has the coefficient
        // index before the element index.
        for (int c = 0; c < ps.npc; ++c) ASSERT_EQ(s.reg_coef[k][c][j], ps.elements[j].coef[c]);
      }
    }
    // The pass that begins with "h2o" is followed by its water values; the other is not.
    EXPECT_EQ(first(m.soln_h2o, 7), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 0.0f}));
    // The surface regression, read for each set.
    const l2reg::surface_file& sf = run.files.surface;
    EXPECT_EQ(s.nsfc_type, 4);
    ASSERT_EQ(s.nsfc_ch, sf.nsfc_ch);
    EXPECT_EQ(s.nsfc_extra, 2);
    EXPECT_EQ(first(s.sfc_ch, sf.channels.size()), sf.channels);
    EXPECT_EQ(first(s.sfc_freq, sf.freq.size()), sf.freq);
    // Each surface type has six records, one more than the five hinge points, and each record has
    // nsfc_ch + 3 coefficients: the channels, the two further predictors and one more. The
    // coefficient index comes before the record index.
    for (int t = 0; t < 4; ++t)
      for (int k = 0; k < 6; ++k)
        for (int c = 0; c <= sf.nsfc_ch + 2; ++c) ASSERT_EQ(s.sfc_coef[t][c][k], sf.types[t][k].coef[c]);
    expect_eigen_set(s, m, run.files.eigen_pass[d], run.files.freq_pc.freq);
  }
  EXPECT_EQ(logged(run.pcf, PLIV_MEAN_NLEV), 0);
  expect_clean_log(run.pcf);
}

TEST(PlivCoefficients, ClassSchemeSetsHoldTheFilesWithTheirRecordCaps) {
  // 10 predictor channels and 4 hinge points, which makes 404 (n_emis + 400) the row number that
  // closes a class.
  pliv_run run(10, 4);
  run.nl.reg_type = 2;
  for (int d = 0; d < 2; ++d) run.files.eigen_class[d] = eigen(10, 6, 3.0f + d);
  // Day: local version 8 (the dimension record), two classes: the first of 250 records (more
  // than 98 x nagle + 1) closed by row n_emis + 400, the second closed at once.
  l2reg::class_file& day = run.files.cls[0];
  day.local_version = "8.1";
  day.nagle = 2;
  day.npc_reg = 6;
  day.namsu_reg = 3;
  day.amsu_ch = {1, 8, 15};
  day.nhsb_reg = 2;
  day.hsb_ch = {5, 3};
  day.nclass_extra = 17;
  day.classes.assign(2, {});
  // Every record holds 11 coefficients for ncr = 10, all equal to half the row number, so a
  // shifted row shows at once.
  for (int r = 1; r <= 249; ++r) day.classes[0].push_back({r, 10, std::vector<float>(11, 0.5f * r)});
  // The closing row is itself stored, with its own shorter length. After it the reader has to go
  // on to the next class, whatever the number of records before it.
  day.classes[0].push_back({404, 1, {7.0f, 8.0f}});
  day.classes[1].push_back({404, 2, {1.0f, 2.0f, 3.0f}});
  // Night: local version 7 (no dimension record), one class of 393 records without its
  // closing row: the class ends there and a 394th record is not read.
  l2reg::class_file& night = run.files.cls[1];
  night.local_version = "7.3";
  night.dimensions.reset();
  night.nagle = 1;
  night.namsu_reg = 0;
  night.amsu_ch.clear();
  night.nhsb_reg = 0;
  night.hsb_ch.clear();
  night.classes.assign(1, {});
  // One coefficient per record, equal to the row number, and no row 404, so the closing condition
  // never occurs and only the record cap can end the class.
  for (int r = 1; r <= 394; ++r) night.classes[0].push_back({r, 0, {static_cast<float>(r)}});
  // The pass-scheme files and the surface regression are left unlisted. Opening any of them would
  // end the run, so a successful start shows that they were not needed.
  run.omit = {2041, 2042, 2043, 2044, 2058};
  run.install();
  ASSERT_EQ(run.start(), 99);

  const pliv_reg_set& d = C.reg_set[0];
  EXPECT_EQ(d.nagle, 2);
  EXPECT_EQ(d.npc_reg, 6);
  EXPECT_EQ(first(d.amsu_reg_ch, 4), (std::vector<int32_t>{1, 8, 15, 0}));
  EXPECT_EQ(first(d.hsb_reg_ch, 3), (std::vector<int32_t>{5, 3, 0}));
  EXPECT_EQ(d.nclass_extra, 17);
  // Rows are stored at jj - 1 in the last index: row 10 lies at index 9 and holds 5.0. The twelfth
  // coefficient must stay zero.
  for (int r = 1; r <= 249; ++r) {
    for (int c = 0; c <= 10; ++c) ASSERT_EQ(d.class_coef[0][c][r - 1], 0.5f * r) << r;
    ASSERT_EQ(d.class_coef[0][11][r - 1], 0.0f);
  }
  // Row 404 goes to index 403. The rows between 249 and 404 are not in the file, so the position
  // must come from the row number and not from a running count.
  EXPECT_EQ(first(&d.class_coef[0][0][403], 1), std::vector<float>{7.0f});
  EXPECT_EQ(d.class_coef[0][1][403], 8.0f);
  EXPECT_EQ(d.class_coef[1][2][403], 3.0f);
  const pliv_reg_set& n = C.reg_set[1];
  EXPECT_EQ(n.nagle, 1);
  // Row 393 is the last one stored; row 394 is in the file, but its place must remain zero.
  EXPECT_EQ(n.class_coef[0][0][392], 393.0f);
  EXPECT_EQ(n.class_coef[0][0][393], 0.0f);
  for (int dn = 0; dn < 2; ++dn)
    expect_eigen_set(C.reg_set[dn], C.reg_mean[dn], run.files.eigen_class[dn], run.files.freq_pc.freq);
  EXPECT_EQ(C.reg_set[0].nsfc_type, 0);   // no surface regression switched on: 2058 not opened
  expect_clean_log(run.pcf);
}

TEST(PlivCoefficients, TheTrainingMeanLevelCountFollowsTheNamelistOnceAtLoad) {
  pliv_run run;
  // The files keep a training mean of 100 levels, so 97 forces a mismatch. The namelist's value
  // wins, and the message appears twice, once for each set.
  run.nl.llev = 97;
  run.install();
  ASSERT_EQ(run.start(), 99);
  EXPECT_EQ(C.reg_mean[0].mean_nlev, 97);
  EXPECT_EQ(C.reg_mean[1].mean_nlev, 97);
  EXPECT_EQ(logged(run.pcf, PLIV_MEAN_NLEV, "llev 97 differs from the training mean's level count 100"), 2)
      << run.pcf.log();
}

TEST(PlivCoefficients, TheNightSetStartsAsACopyOfTheDaySet) {
  test_pcf pcf;
  const std::vector<float> wn = l2in::channel_set(14);
  std::string error;
  ASSERT_TRUE(l2in::write_cc_coef(pcf.path("day.txt"), l2in::make_cc_coef(wn, false, 1), &error)) << error;
  ASSERT_TRUE(l2in::write_cc_coef(pcf.path("night.txt"), l2in::make_cc_coef(wn, true, 1), &error)) << error;
  pcf.support_input(CC_COEF_DAY_LID, "day.txt").support_input(CC_COEF_NIGHT_LID, "night.txt");
  pcf.install();
  // The version cache and the block are global and may hold values from an earlier test, so both
  // are reset before the markers below are placed.
  vers_cache_reset();
  pliv_ret_control_reset();
  pliv_ret_control.reg_set[0].nsfc_ch = 42;
  // These are the highest indices the limits allow (4 classes, 201 coefficients, 603 rows), so
  // finding the value in the night set shows that the copy reaches the end of the array.
  pliv_ret_control.reg_set[0].class_coef[3][200][602] = 1.25f;
  // A value present in the night set alone: it must be overwritten by the day set's 0, which shows
  // that the whole set is copied and not merged.
  pliv_ret_control.reg_set[1].npass = 7;
  int32_t status = 0;
  read_cc_coef(status, TAI);
  EXPECT_EQ(C.reg_set[1].nsfc_ch, 42);
  EXPECT_EQ(C.reg_set[1].class_coef[3][200][602], 1.25f);
  EXPECT_EQ(C.reg_set[1].npass, 0);
  EXPECT_EQ(clear_scene_sets[0].cc_header_value, 1);
  // The second clear-scene set is the same object as the cc part of the night set, so the two
  // cannot drift apart. Its header value of 2 also shows that the night file is loaded after the
  // copy; otherwise the day's 1 would remain.
  EXPECT_EQ(&clear_scene_sets[1], &C.reg_set[1].cc);
  EXPECT_EQ(C.reg_set[1].cc.cc_header_value, 2);
}

// ---------------------------------------------------------------------------------------
// Files and counts that end the run.

struct refused {
  // One faulty run: change alters the inputs, and code and text identify the single message
  // expected in the log.
  const char* what;
  std::function<void(pliv_run&)> change;
  long code;
  std::string text;
};

void expect_refused(const std::vector<refused>& cases) {
  for (const refused& r : cases) {
    SCOPED_TRACE(r.what);
    pliv_run run;
    // The change comes before install, which writes the inputs; later it would not reach the
    // files.
    r.change(run);
    run.install();
    // The namelists must still be read successfully, so that the exit checked below belongs to the
    // start-up.
    ASSERT_EQ(run.read_namelists(), 99);
    int32_t status = 0;
    const int32_t first_pass = 1;
    // The exit happens in a child process, so the loop goes on to the next case, and the message
    // is looked up in the log afterwards.
    EXPECT_EXIT(pliv_initialize(first_pass, status, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, r.code, r.text), 1) << run.pcf.log();
    expect_clean_log(run.pcf);
  }
}

TEST(PlivStartUpDeathTest, EachLimitEndsTheRunNamingIt) {
  using R = pliv_run;
  // The helpers wrap a change to one file and switch on whatever makes the run read it. They alter
  // the day file only. The callback is captured by value because the returned function outlives
  // this call.
  const auto pass_change = [](std::function<void(l2reg::pass_file&)> f) {
    return [f](R& r) { f(r.files.pass[0]); };
  };
  const auto class_change = [](std::function<void(l2reg::class_file&)> f) {
    return [f](R& r) {
      // Without the class scheme the class file would not be opened and the change would have no
      // effect.
      r.nl.reg_type = 1;
      f(r.files.cls[0]);
    };
  };
  const auto surface_change = [](std::function<void(l2reg::surface_file&)> f) {
    return [f](R& r) {
      // The surface regression file is read only when one of its switches is on.
      r.nl.ocean_sfct_reg = true;
      f(r.files.surface);
    };
  };
  // Most cases raise a count just past its limit and leave the data as they were, so the reader
  // has to refuse the count before using it to read or store. For 101 hinge points the training
  // mean needs 2 x 101 + 403 = 605 places, and 603 exist.
  const std::vector<refused> cases = {
      {"covariance of order 202", [](R& r) { r.files.cov.n = 202; }, PLIV_LIMIT, "limit MAXCOV: the value 202"},
      {"501 temperature channels", [](R& r) { r.files.freq_temp.count = 501; }, PLIV_LIMIT,
       "limit MAXFREQ(2052): the value 501 lies outside 0..500 in"},
      {"microwave and infrared water channels beyond 500",
       [](R& r) {
         // Each part is within 500 on its own; only the sum, 2 + 499 = 501, is too large, so the
         // limit must be tested on the merged list.
         r.nl.nchn_mw_h2o = 2;
         r.nl.freq_mw_ptr_h2o = {17, 18};
         r.files.freq_h2o = l2reg::make_freq_list("water", channel_list(499));
       },
       PLIV_LIMIT, "limit nchn_mw_h2o+count: the value 501"},
      {"angle block of 202", [](R& r) { r.files.angle.blocks[0].n = 202; }, PLIV_LIMIT, "limit NANG_PC: the value 202"},
      {"angle blocks of two sizes", [](R& r) { r.files.angle.blocks[4].n = 5; }, PLIV_LIMIT,
       "limit NANG_PC(block 5): the value 5 lies outside 9..9"},
      {"11 passes", pass_change([](l2reg::pass_file& p) { p.npass = 11; }), PLIV_LIMIT, "limit MAXPASS: the value 11"},
      {"101 mean levels", pass_change([](l2reg::pass_file& p) { p.mean_nlev = 101; }), PLIV_LIMIT,
       "limit MAXLEV(mean_nlev): the value 101"},
      {"101 mean hinge points", pass_change([](l2reg::pass_file& p) { p.mean_nemis = 101; }), PLIV_TRAIN_MEAN_SIZE,
       "training mean of 605 values exceeds its 603 places"},
      {"202 scores of a pass", pass_change([](l2reg::pass_file& p) { p.passes[0].npc = 202; }), PLIV_LIMIT,
       "limit MAXPC(npc_pass): the value 202"},
      {"101 solution elements",
       pass_change([](l2reg::pass_file& p) {
         // Here the 101 elements really are present, as copies of the first, so the count agrees
         // with the data.
         p.passes[0].elements.resize(101, p.passes[0].elements[0]);
       }),
       PLIV_LIMIT, "limit MAXSOL(nsol): the value 101"},
      {"a temperature at level 0", pass_change([](l2reg::pass_file& p) { p.passes[0].elements[3].level = 0; }),
       PLIV_LIMIT, "limit SOL_LEV: the value 0 lies outside 1..100"},
      {"class dimensions beyond the arrays", class_change([](l2reg::class_file& c) { c.dimensions = {603, 202, 4}; }),
       PLIV_LIMIT, "limit MAXPC: the value 202"},
      {"16 AMSU-A predictors", class_change([](l2reg::class_file& c) { c.namsu_reg = 16; }), PLIV_LIMIT,
       "limit MAXAMSU: the value 16"},
      {"AMSU-A channel 16", class_change([](l2reg::class_file& c) { c.amsu_ch[1] = 16; }), PLIV_LIMIT,
       "limit amsu_reg_ch: the value 16"},
      {"6 HSB predictors", class_change([](l2reg::class_file& c) { c.nhsb_reg = 6; }), PLIV_LIMIT,
       "limit MAXMHS: the value 6"},
      {"5 classes", class_change([](l2reg::class_file& c) { c.nagle = 5; }), PLIV_LIMIT,
       "limit MAXBIN(nagle): the value 5"},
      {"201 scaled scores", class_change([](l2reg::class_file& c) { c.npc_reg = 201; }), PLIV_LIMIT,
       "limit MAXPC(npc_reg): the value 201 lies outside 0..200"},
      {"row 604", class_change([](l2reg::class_file& c) { c.classes[1][3].jj = 604; }), PLIV_LIMIT,
       "limit MAXPARM(jj): the value 604"},
      {"201 predictors of a row",
       class_change([](l2reg::class_file& c) {
         // ncr counts the predictors without the additional coefficient, so 201 predictors need
         // 202 places where 201 exist.
         c.classes[0][2].ncr = 201;
         c.classes[0][2].coef.assign(202, 1.0f);
       }),
       PLIV_LIMIT, "limit MAXPC(ncr+1): the value 202"},
      {"101 surface channels", surface_change([](l2reg::surface_file& s) { s.nsfc_ch = 101; }), PLIV_LIMIT,
       "limit MAXEMIS(nsfc_ch): the value 101"},
      {"surface channel 2379", surface_change([](l2reg::surface_file& s) { s.channels[0] = 2379; }), PLIV_LIMIT,
       "limit sfc_ch: the value 2379"},
      {"31 surface types", surface_change([](l2reg::surface_file& s) { s.nsfc_type = 31; }), PLIV_LIMIT,
       "limit MAXTYPE_EMIS: the value 31 lies outside 4..30"},
      {"3 surface types", surface_change([](l2reg::surface_file& s) { s.nsfc_type = 3; }), PLIV_LIMIT,
       "limit MAXTYPE_EMIS: the value 3 lies outside 4..30"},
      {"3 further surface predictors", surface_change([](l2reg::surface_file& s) { s.nsfc_extra = 3; }), PLIV_LIMIT,
       "limit nsfc_extra: the value 3 lies outside 2..2"},
      {"100 surface hinge points",
       [](R& r) {
         // The namelist accepts 100 hinge points, but the surface regression needs n_emis + 1
         // places, so the refusal comes only when that file is used.
         r.nl.ocean_sfct_reg = true;
         r.nl.n_emis = 100;
         r.nl.freqemis.assign(100, 800.0f);
       },
       PLIV_LIMIT, "limit MAXEMIS(n_emis+1): the value 101"},
      {"a surface record of 101 coefficients",
       surface_change([](l2reg::surface_file& s) {
         // 100 predictors and the additional coefficient make 101 places, one more than the array
         // has.
         s.types[1][2].ncr = 100;
         s.types[1][2].coef.assign(101, 0.5f);
       }),
       PLIV_LIMIT, "limit MAXCH_EMIS(ncr+1): the value 101"},
      {"2379 predictor channels", [](R& r) { r.files.eigen_pass[1].nchan = 2379; }, PLIV_LIMIT,
       "limit MAXCHARG_PC: the value 2379 lies outside 0..2378 in"},
      {"202 eigenvectors", [](R& r) { r.files.eigen_pass[0].npc = 202; }, PLIV_LIMIT,
       "limit MAXPC: the value 202 lies outside 0..201 in"},
  };
  expect_refused(cases);
}

TEST(PlivStartUpDeathTest, UnreadableFilesEndTheRunNamingTheFileAndTheRecord) {
  using R = pliv_run;
  // Here the counts lie within their limits but the inputs are incomplete, unreadable or disagree
  // with each other, and the message must name the file and, where it is known, the record.
  const std::vector<refused> cases = {
      {"a frequency-list count off by one",
       [](R& r) {
         // Count and data are reduced together, so the list is consistent in itself and fails only
         // against the 14 channels of the eigenvector file.
         r.files.freq_pc.count = 13;
         r.files.freq_pc.freq.pop_back();
       },
       PLIV_PREDICTOR_COUNT, "eigen_day_2041.txt has 14 predictor channels, the frequency list"},
      {"no LOCALVERSIONID",
       [](R& r) {
         // The class scheme takes its local version from the file's metadata; removing those for
         // 2057 leaves the file itself readable.
         r.nl.reg_type = 1;
         r.no_met = {2057};
       },
       PLIV_NO_LOCAL_VERSION, "class_night_2057.txt"},
      {"no version of 2047",
       [](R& r) {
         // 2047 is used by the class scheme alone, so the scheme has to be selected for its
         // absence to matter.
         r.nl.reg_type = 1;
         r.omit = {2047};
       },
       PLIV_FILE_UNAVAILABLE, "unknown name for LID 2047"},
      {"no surface regression listed",
       [](R& r) {
         // As with 2047, the file is asked for only when a surface regression is switched on.
         r.nl.land_emis_reg = true;
         r.omit = {2058};
       },
       PLIV_FILE_UNAVAILABLE, "unknown name for LID 2058"},
      {"look-up table not listed", [](R& r) { r.omit = {2021}; }, PLIV_FILE_UNAVAILABLE, "(Could not get filename)"},
      {"a word in the look-up table",
       [](R& r) { r.edit = [](R& w) { replace_line(w, "lookup_2021.txt", 5, "     5  1000.000  peak     0     0     0"); }; },
       PLIV_READ_FAILED, "lookup_2021.txt at record 5"},
      {"a covariance row cut short", [](R& r) { r.files.cov.rows[200].pop_back(); }, PLIV_READ_FAILED,
       "cov_2051.txt at record unknown"},
      {"a binary covariance row cut short",
       [](R& r) {
         // The fourth row keeps 7 values of its full length, and the error is reported without a
         // record number, as for the text form.
         r.binary_cov = true;
         r.files.cov.rows[3].resize(7);
       },
       PLIV_READ_FAILED, "cov_2051.bin at record unknown"},
      {"a frequency list ends early",
       [](R& r) {
         // The header promises three frequencies and two follow, so the failure is reported at
         // record 3.
         r.files.freq_h2o.count = 3;
         r.files.freq_h2o.freq.resize(2);
       },
       PLIV_READ_FAILED, "freq_h2o_2053.txt at record 3: the file ends"},
      {"a pass code without its level",
       [](R& r) { r.files.pass[1].passes[0].elements[2].coef.clear(); }, PLIV_READ_FAILED, "pass_night_2044.txt"},
      {"an eigenvector file ends early", [](R& r) { r.files.eigen_pass[0].norm.clear(); }, PLIV_READ_FAILED,
       "eigen_day_2041.txt at record"},
  };
  expect_refused(cases);
}

}  // namespace
