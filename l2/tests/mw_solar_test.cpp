// The microwave transmittance coefficient files and the solar table: files written by the
// Fortran run time load value for value; the limits and read failures of the microwave
// files come back as a status; the Planck fill and the failures of the solar table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "l2_coef_files.h"
#include "l2_planck.h"
#include "l2coef_support.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

using namespace l2coef_test;

// ---------------------------------------------------------------------------------------
// Microwave coefficients.

template <int N>
void expect_block(const l2coef::mw_trcoef& c, const mw_coef_block<N>& b, const float* freq) {
  EXPECT_EQ(b.mw_nlev, c.nlev);
  EXPECT_EQ(b.mw_ncof, c.ncof);
  // The loop runs to MW_LEVELS and not to the level count of the file, so a value left behind the
  // last level shows up. With the 42 levels of HSB, index 42 and up must hold 0. The column names
  // count from 1 and the indices from 0: mw_col5 is levels[l][4].
  for (int l = 0; l < MW_LEVELS; ++l) {
    const bool in = l < c.nlev;
    EXPECT_EQ(b.mw_col1[l], in ? c.levels[l][0] : 0.0f) << l;
    EXPECT_EQ(b.mw_col2[l], in ? c.levels[l][1] : 0.0f) << l;
    EXPECT_EQ(b.mw_col3[l], in ? c.levels[l][2] : 0.0f) << l;
    EXPECT_EQ(b.mw_col5[l], in ? c.levels[l][4] : 0.0f) << l;
    EXPECT_EQ(b.mw_col6[l], in ? c.levels[l][5] : 0.0f) << l;
    EXPECT_EQ(b.mw_col7[l], in ? c.levels[l][6] : 0.0f) << l;
  }
  // The meanings the microwave model reads.
  EXPECT_EQ(b.pc(), b.mw_col2);
  // These compare addresses, not values: the accessor must point at the column itself.
  EXPECT_EQ(b.tref(), b.mw_col1);
  EXPECT_EQ(b.pbot(), b.mw_col5);
  for (int ch = 0; ch < N; ++ch) {
    const bool in = ch < c.nchan;
    // freq points at the instrument's first slot in the shared list, and N is the channel capacity
    // of the block, so slots of channels the file lacks must be 0.
    EXPECT_EQ(freq[ch], in ? c.channels[ch].freq : 0.0f) << ch;
    for (int l = 0; l < MW_LEVELS; ++l)
      for (int k = 0; k < MW_COEFS; ++k) {
        // A coefficient is expected only inside all three counts. With 5 coefficients per level, k
        // = 5 and 6 must be 0 even on levels the file has.
        const float want = (in && l < c.nlev && k < c.ncof) ? c.channels[ch].coef[l][k] : 0.0f;
        // ASSERT leaves this helper at the first mismatch, so a shifted block gives one message
        // instead of thousands. The calling test goes on.
        ASSERT_EQ(b.mw_coef[ch][l][k], want) << "channel " << ch + 1 << " level " << l + 1 << " coefficient " << k + 1;
      }
  }
}

// The constructor only lists the file under its logical id; nothing is on disk until write() is
// called. Tests of the open failure rely on that.
struct mw_run : one_file_run {
  explicit mw_run(int32_t lid, const std::string& encoding = "text") : one_file_run(lid, "mw.txt", encoding) {}
  void write(const l2coef::mw_trcoef& c) {
    std::string error;
    ASSERT_TRUE(l2coef::write_mw_trcoef(path, c, &error)) << error;
  }
};

int32_t load_amsu(int32_t iprt = 0) {
  // A start value that no test expects, so a reader that leaves the status alone cannot pass for a
  // success.
  int32_t status = -99;
  // The count, the frequencies and the block go into the global freqs and vesk_rta_common, where
  // the tests look at them afterwards. State therefore carries over between loads unless it is
  // cleared.
  read_mw_trcoef(iprt, freqs.nchan_amsu, &freqs.freq[freqs_amsu_index(1)], 2002, vesk_rta_common.mw_amsu, status);
  return status;
}
int32_t load_hsb(int32_t iprt = 0) {
  int32_t status = -99;
  read_mw_trcoef(iprt, freqs.nchan_hsb, &freqs.freq[freqs_hsb_index(1)], 2003, vesk_rta_common.mw_hsb, status);
  return status;
}

TEST(MicrowaveCoefficients, FortranWrittenFilesLoadValueForValue) {
  std::string error;
  const std::string& dir = oracle_dir(&error);
  ASSERT_FALSE(dir.empty()) << error;
  test_pcf pcf;
  pcf.file("SUPPORT INPUT FILES", 2002, "amsu_2002.txt", 1, dir).file("SUPPORT INPUT FILES", 2003, "hsb_2003.txt", 1, dir);
  // Two spellings of the text format, one per file; both loads below must succeed with them.
  pcf.param(32002, "text").param(32003, "formatted text");
  pcf.install();
  // The tables are global, so the checks for 0 beyond the file's counts and in the infrared slots
  // mean something only after this.
  clear_tables();
  for (bool amsu : {true, false}) {
    SCOPED_TRACE(amsu ? "AMSU-A" : "HSB");
    const l2coef::mw_trcoef c = oracle_mw(amsu);
    const std::string ours = pcf.path(amsu ? "ours_2002.txt" : "ours_2003.txt");
    ASSERT_TRUE(l2coef::write_mw_trcoef(ours, c, &error)) << error;
    // Other tests make their input with write_mw_trcoef. Byte equality here ties those files to
    // what the Fortran run time writes.
    EXPECT_EQ(file_bytes(ours), file_bytes(dir + (amsu ? "/amsu_2002.txt" : "/hsb_2003.txt")));
  }
  // 100 levels, 7 coefficients and 16 description lines are accepted (AMSU-A); the HSB
  // file has 5 coefficients per level on 42 levels.
  ASSERT_EQ(load_amsu(3), 0);
  // Loaded at print level 0, so the message counts below belong to AMSU-A alone: 15 channel
  // messages, not 20.
  ASSERT_EQ(load_hsb(), 0);
  EXPECT_EQ(freqs.nchan_amsu, 15);
  EXPECT_EQ(freqs.nchan_hsb, 5);
  expect_block(oracle_mw(true), vesk_rta_common.mw_amsu, &freqs.freq[freqs_amsu_index(1)]);
  expect_block(oracle_mw(false), vesk_rta_common.mw_hsb, &freqs.freq[freqs_hsb_index(1)]);
  // Slot 6 is AMSU-A channel 1, slot 1 HSB channel 1; the infrared slots are untouched.
  EXPECT_EQ(freqs.freq[5], 23.8f);
  EXPECT_EQ(freqs.freq[0], 89.0f);
  EXPECT_EQ(freqs.freq[20], 0.0f);
  // Print level 3: the header, 16 description lines, 100 level lines and 1500 coefficient lines.
  EXPECT_EQ(logged(pcf, 106530821, "version V2.01, instrument AMSU: 15 channels, 100 levels"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106530816, "description line"), 16);
  EXPECT_EQ(logged(pcf, 106530822), 100 + 15 * 100);
  EXPECT_EQ(logged(pcf, 106530819), 15);
  expect_clean_log(pcf);
}

// Line `line` (from 1) of a text file replaced.
void replace_line(const std::string& path, int line, const std::string& text) {
  std::istringstream in(file_bytes(path));
  std::string out, l;
  // Each line gets its newline back, since getline drops it. A line number past the end changes
  // nothing and gives no error, so callers must count correctly.
  for (int k = 1; std::getline(in, l); ++k) out += (k == line ? text : l) + "\n";
  write_bytes(path, out);
}

// A content changed in one way (or one of its lines replaced), the status and the message
// it must give.
struct mw_failure {
  const char* what;
  bool amsu;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*change)(l2coef::mw_trcoef&);
  int32_t status;
  long code;
  const char* text;
  // 0 means that no line is replaced; replacement is then not used and may stay null.
  int line = 0;
  const char* replacement = nullptr;
};
// For the cases that damage the written text instead of the content.
void no_change(l2coef::mw_trcoef&) {}

TEST(MicrowaveCoefficients, FailuresComeBackAsAStatus) {
  const mw_failure cases[] = {
      {"coefficients per level 8", true, [](l2coef::mw_trcoef& c) { c.ncof = 8; }, 2, 106532901,
       "8 coefficients per level (at most 7), 16 description lines (at most 16), 100 levels"},
      {"17 description lines", true, [](l2coef::mw_trcoef& c) { c.ndesc = 17; }, 2, 106532901, "17 description lines"},
      {"101 levels", true, [](l2coef::mw_trcoef& c) { c.nlev = 101; }, 2, 106532901, "101 levels (at most 100)"},
      {"16 AMSU-A channels", true, [](l2coef::mw_trcoef& c) { c.nchan = 16; }, 2, 106532965,
       "the channel count is 16; it must be 0..15"},
      {"6 HSB channels", false, [](l2coef::mw_trcoef& c) { c.nchan = 6; }, 2, 106532965,
       "the channel count is 6; it must be 0..5"},
      {"negative level count", false, [](l2coef::mw_trcoef& c) { c.nlev = -1; }, 2, 106532965, "the level count is -1"},
      {"a channel header with other counts", false, [](l2coef::mw_trcoef& c) { c.channels[2].nlev = 41; }, 2,
       106532889, "the counts of channel 3"},
      {"a description line missing", false,
       [](l2coef::mw_trcoef& c) {
         c.description.pop_back();
         c.levels.clear();
         c.channels.clear();
       },
       -1, 106532889, "description line 3"},
      {"a level line that is no number", false, no_change, 1, 106532889, "level 5", 9, "   186.000     abcde"},
      {"line 1 that is no header", false, no_change, 2, 106532889, "unknown", 1, "HSB V2.01 five channels"},
      {"the coefficients of a channel cut short", false, [](l2coef::mw_trcoef& c) { c.channels[4].coef.pop_back(); },
       -1, 106532889, "the coefficients of channel 5"},
  };
  for (const mw_failure& f : cases) {
    SCOPED_TRACE(f.what);
    const int32_t lid = f.amsu ? 2002 : 2003;
    mw_run run(lid);
    l2coef::mw_trcoef c = oracle_mw(f.amsu);
    f.change(c);
    run.write(c);
    // Done after the write, because the damaged text is something the content structure cannot
    // express.
    if (f.line > 0) replace_line(run.path, f.line, f.replacement);
    const int32_t status = f.amsu ? load_amsu() : load_hsb();
    EXPECT_EQ(status, f.status);
    EXPECT_EQ(logged(run.pcf, f.code, f.text), 1) << run.pcf.log();
    // The solar tests expect this message once when the run ends. Here the reader must return
    // instead.
    EXPECT_EQ(logged(run.pcf, 106524689), 0) << "the caller decides on the status";
    EXPECT_EQ(logged(run.pcf, f.code, run.path), 1) << "the message names the file";
    expect_clean_log(run.pcf);
  }
}

TEST(MicrowaveCoefficients, WhatWasReadBeforeAFailureStays) {
  mw_run run(2003);
  const l2coef::mw_trcoef c = oracle_mw(false);
  run.write(c);
  // Line 1, 3 description lines, 42 level lines, then 43 lines per channel: the level-8 line
  // of channel 4.
  replace_line(run.path, 1 + 3 + 42 + 3 * 43 + 1 + 8, " 0.1000E+01 not a number");
  // The replaced line is 1 + 3 + 42 + 129 + 1 + 8 = 184, where 43 lines per channel are its header
  // and 42 levels. Only the sign of the status is checked.
  EXPECT_GT(load_hsb(), 0);
  EXPECT_EQ(vesk_rta_common.mw_hsb.mw_nlev, 42);
  EXPECT_EQ(vesk_rta_common.mw_hsb.mw_col2[41], c.levels[41][1]);
  EXPECT_EQ(vesk_rta_common.mw_hsb.mw_coef[2][41][4], c.channels[2].coef[41][4]);
  // Channel 4, level 7, last coefficient: the last value before the damaged line.
  EXPECT_EQ(vesk_rta_common.mw_hsb.mw_coef[3][6][4], c.channels[3].coef[6][4]);
  // The frequency comes from the channel header, so it is stored although the coefficients of that
  // channel fail later.
  EXPECT_EQ(freqs.freq[freqs_hsb_index(4)], c.channels[3].freq);
  EXPECT_EQ(freqs.freq[freqs_hsb_index(5)], 0.0f);
}

TEST(MicrowaveCoefficients, OpenFailuresAndTheBinarySwitch) {
  {
    mw_run run(2002);   // listed, not written
    EXPECT_EQ(load_amsu(), 1);
    EXPECT_EQ(logged(run.pcf, 106532887, run.path), 1) << run.pcf.log();
  }
  {
    // Opened for unformatted records, the text cannot be read: line 1 fails.
    mw_run run(2002, "binary");
    run.write(oracle_mw(true));
    EXPECT_EQ(load_amsu(), 2);
    EXPECT_EQ(logged(run.pcf, 106532889, "unknown"), 1) << run.pcf.log();
  }
}

// ---------------------------------------------------------------------------------------
// Solar table.

constexpr int32_t SOLAR_LID = 2009;
// No expected radiance in these tests depends on this time.
constexpr double TAI = 3.0e8;

struct solar_run : one_file_run {
  std::vector<float> freq;
  std::vector<float> solar;
  // The radiances start at -1, so a 0 found after load() was put there by set_solar and is not
  // just an untouched element.
  explicit solar_run(const std::vector<float>& f, const std::string& name = "solar.txt")
      : one_file_run(SOLAR_LID, name), freq(f), solar(f.size(), -1.0f) {}
  void write(const l2coef::solar_table& t) {
    std::string error;
    ASSERT_TRUE(l2coef::write_solar_table(path, t, &error)) << error;
  }
  void write_text(const std::string& text) { write_bytes(path, text); }
  void load() {
    const int32_t n = static_cast<int32_t>(freq.size());
    set_solar(n, freq.data(), solar.data(), TAI);
  }
};

std::vector<float> oracle_freqs() {
  std::vector<float> f;
  for (int n = 1; n <= ORACLE_CHANNELS; ++n) f.push_back(ir_freq(n));
  return f;
}

TEST(SolarTable, FortranWrittenTableLoadsInMilliwatts) {
  std::string error;
  const std::string& dir = oracle_dir(&error);
  ASSERT_FALSE(dir.empty()) << error;
  solar_run run(oracle_freqs());
  // Copied, because the run lists its own path and not the oracle directory.
  write_bytes(run.path, file_bytes(dir + "/solar_2009.txt"));
  run.load();
  // Channel 1 has 1118 / 100 = 11.18 in the table and 11180 after the load. The comparison is
  // exact, so the order of the single-precision operations matters.
  for (int n = 1; n <= ORACLE_CHANNELS; ++n)
    EXPECT_EQ(run.solar[n - 1], static_cast<float>(n * 1111 + 7) / 100.0f * 1000.0f) << n;
  EXPECT_EQ(logged(run.pcf, 106532394), 0);
  // Our writer writes the same lines.
  const std::string ours = run.pcf.path("ours.txt");
  ASSERT_TRUE(l2coef::write_solar_table(ours, oracle_solar(), &error));
  std::string fortran = file_bytes(dir + "/solar_2009.txt");
  const std::string between = "! a comment between the channel lines\n";
  // The writer puts out no comment lines, so this one is cut before comparing. If the text were
  // absent, find would give npos and erase would throw.
  fortran.erase(fortran.find(between), between.size());
  EXPECT_EQ(file_bytes(ours), fortran);
}

TEST(SolarTable, GapsAreFilledWithTheSunOrEndTheRun) {
  // Channels at 300 (below the Planck limit), 1000, 2000 and 2500 cm-1.
  const std::vector<float> f = {300.0f, 1000.0f, 2000.0f, 2500.0f};
  // Channel numbers count from 1, hence f[c - 1].
  auto table = [&](std::vector<int> channels, float radiance = 50.0f) {
    l2coef::solar_table t;
    for (int c : channels) t.lines.push_back({c, f[c - 1], radiance});
    return t;
  };
  {
    // Every channel listed: nothing filled.
    solar_run run(f);
    run.write(table({1, 2, 3, 4}));
    run.load();
    for (float s : run.solar) EXPECT_EQ(s, 50000.0f);
  }
  {
    // The 1000 cm-1 channel and the 300 cm-1 channel left out: the first gets the 5783 K
    // radiance, the second stays 0.
    solar_run run(f);
    run.write(table({3, 4}));
    run.load();
    EXPECT_EQ(run.solar[0], 0.0f);
    EXPECT_EQ(run.solar[1], planck(1000.0f, 5783.0f));
    // A fixed number beside the comparison with planck(), which would also pass if planck() itself
    // were wrong.
    EXPECT_NEAR(run.solar[1], 42160.0f, 10.0f);
    EXPECT_EQ(run.solar[2], 50000.0f);
  }
  // A channel above 1900 cm-1 left out, or listed with a value that is not positive, ends
  // the run after naming it.
  for (const auto& [channels, radiance, missing_channel] :
       {std::tuple<std::vector<int>, float, const char*>{{1, 2, 3}, 50.0f, "channel 4 at 2500.0"},
        {{1, 2, 3, 4}, 0.0f, "channel 3 at 2000.0"},
        {{1, 2, 3, 4}, -1.0f, "channel 4 at 2500.0"}}) {
    SCOPED_TRACE(missing_channel);
    solar_run run(f);
    run.write(table(channels, radiance));
    // The statement runs in a child process, so run.solar here stays as it was and the log is what
    // remains to be checked.
    EXPECT_EXIT(run.load(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, 106532394, missing_channel), 1) << run.pcf.log();
    // The channels above 1900 are 2000 and 2500. Leaving out channel 4 makes 1 of 2 missing; a
    // radiance of 0 or -1 on every line makes it 2 of 2.
    EXPECT_EQ(logged(run.pcf, 106532900, radiance > 0 ? "1 of the 2 channels above 1900" : "2 of the 2 channels"), 1)
        << run.pcf.log();
    expect_clean_log(run.pcf);
  }
}

TEST(SolarTable, NotSetFillsEveryChannelAboveThePlanckLimit) {
  const std::vector<float> f = {300.0f, 350.0f, 350.5f, 1000.0f, 2600.0f};
  solar_run run(f, "not.set");
  run.load();
  EXPECT_EQ(run.solar[0], 0.0f);
  // The limit itself is not filled: 350.0 stays 0 and 350.5 gets the Planck radiance.
  EXPECT_EQ(run.solar[1], 0.0f);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(run.solar[i], planck(f[i], 5783.0f)) << i;
  // The 2600 cm-1 channel is filled without a message, whereas a gap above 1900 cm-1 in a table
  // ends the run.
  EXPECT_EQ(logged(run.pcf, 106532394), 0);
  expect_clean_log(run.pcf);
}

TEST(SolarTable, BadLinesEndTheRun) {
  const std::vector<float> f = {1000.0f, 2000.0f, 2500.0f};
  struct {
    const char* what;
    std::string text;
    long code;
    const char* message;
  } const cases[] = {
      {"channel 0", "    0   1000.0000    42.00\n", 106532898, "channel 0 is outside 1..3"},
      {"channel above the count", "    4   2500.0000    42.00\n", 106532898, "channel 4 is outside 1..3"},
      {"frequency off by 0.011", "    2   2000.0110    42.00\n", 106532899, "2000.011 cm-1 differs from the channel "
                                                                             "frequency 2000.000 cm-1"},
      {"a line that is not a channel line", "! ok\n    1   1000.0000    42.00\n  two   2000.0000    42.00\n", 106532967,
       "line 3"},
      {"a frequency that is not a number", "    1         NaN    42.00\n", 106532899, "NaN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    solar_run run(f);
    run.write_text(c.text);
    EXPECT_EXIT(run.load(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, c.code, c.message), 1) << run.pcf.log();
    EXPECT_EQ(logged(run.pcf, 106524689), 1);
    expect_clean_log(run.pcf);
  }
  {
    // Within 0.01 cm-1 is the channel; lines after the last channel is stored are not read.
    solar_run run(f);
    run.write_text("    2   2000.0090    42.00\n    1    999.9910    43.00\n    3   2500.0000    44.00\nnot read\n");
    run.load();
    // The channel number on the line picks the element, not the order in the file: 43.00 stands on
    // the second line and lands in element 0.
    EXPECT_EQ(run.solar[0], 43000.0f);
    EXPECT_EQ(run.solar[1], 42000.0f);
    EXPECT_EQ(run.solar[2], 44000.0f);
  }
  {
    solar_run run(f);   // listed, not written
    // The message is the one the microwave reader gives for a file it cannot open, but here the
    // run ends and no status comes back.
    EXPECT_EXIT(run.load(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, 106532887, run.path), 1) << run.pcf.log();
  }
}

}  // namespace
