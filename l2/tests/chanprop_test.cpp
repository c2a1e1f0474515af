// Channel properties and noise: the channel-property file in both layouts (files written by
// the Fortran run time), the unusable-channel rules at the edges of the noise
// specification, the file's failures, the built-in microwave noise tables and the channel
// indices of a frequency list.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "l2_coef_files.h"
#include "l2coef_support.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_spawn.h"

namespace {

using namespace l2coef_test;

constexpr int32_t LID = 2014;
constexpr double TAI = 3.0e8;

// A process-control file listing one 2014 file with its ".met" file (LOCALVERSIONID), or
// without one.
struct chanprop_run : one_file_run {
  explicit chanprop_run(const std::string& local_version, bool with_met = true)
      : one_file_run(LID, "chanprop.txt", "", with_met ? "chanprop.met" : "",
                     l2coef::met_text(local_version, "2000-01-01", "00:00:00.000000")) {}
  void write(const l2coef::chanprop_file& c) {
    std::string error;
    ASSERT_TRUE(l2coef::write_chanprop(path, "", c, "", "", &error)) << error;
  }
  // Reads n channels into the infrared slots.
  void load(int32_t n) {
    freqs.nchan_ir = n;
    vesk_nedt(&freqs.freq[freqs_ir_index(1)], &freqs.nedt[freqs_ir_index(1)], freqs.nchan_ir, TAI);
  }
};

TEST(ChannelProperties, FortranWrittenFilesInBothLayouts) {
  std::string error;
  const std::string& dir = oracle_dir(&error);
  ASSERT_FALSE(dir.empty()) << error;
  for (bool three : {false, true}) {
    SCOPED_TRACE(three ? "three flags" : "two flags");
    const l2coef::chanprop_file c = oracle_chanprop(three);
    chanprop_run run(c.local_version);
    write_bytes(run.path, file_bytes(dir + (three ? "/chanprop_v6.txt" : "/chanprop_v5.txt")));
    const std::string ours = run.pcf.path("ours.txt");
    ASSERT_TRUE(l2coef::write_chanprop(ours, "", c, "", "", &error)) << error;
    EXPECT_EQ(file_bytes(ours), file_bytes(run.path));
    // Channels 1..5 have frequencies from the coefficient file; 6..10 take the file's.
    for (int k = 1; k <= 5; ++k) freqs.freq[freqs_ir_index(k)] = 1000.0f + k;
    run.load(ORACLE_CHANNELS);
    for (int k = 1; k <= ORACLE_CHANNELS; ++k) {
      SCOPED_TRACE(k);
      const int i = k - 1;
      const l2coef::chanprop_line& l = c.lines[i];
      EXPECT_EQ(freqs.freq[freqs_ir_index(k)], k <= 5 ? 1000.0f + k : ir_freq(k));
      EXPECT_EQ(std::string(freqs.module_name[i], 5), l2coef::detail::fixed(l.module, 5));
      EXPECT_EQ(freqs.cp_int[i], k - 1);
      EXPECT_EQ(freqs.nedt[freqs_ir_index(k)], k == 4 ? -9999.0f : l.nedt);
      EXPECT_EQ(freqs.cp_r1[i], l.r1);
      EXPECT_EQ(freqs.cp_r2[i], l.r2);
      EXPECT_EQ(freqs.cp_r3[i], l.r3);
      EXPECT_EQ(freqs.cp_r4[i], l.r4);
      EXPECT_EQ(freqs.cp_r5[i], l.r5);
      EXPECT_EQ(freqs.cp_flag1[i], k % 3);
      EXPECT_EQ(freqs.cp_flag2[i], 10 + k);
      // The older layout copies cp_flag1 into the state; the newer has a column of its own.
      EXPECT_EQ(freqs.cp_state[i], three ? k % 5 : k % 3);
      // Comments "SRF Sh..." and "SRF Fi..." (channels 2 and 3); a secondary noise above the
      // specification of 0.2 K (channels 7, 8, 9 at 2412, 1842 and 1271 cm-1); the rest are
      // usable (channel 4's noise of 0 or less included, channel 10 at 700 cm-1 under 0.35 K).
      const int32_t bad[ORACLE_CHANNELS] = {0, 2, 3, 0, 0, 0, 4, 4, 4, 0};
      EXPECT_EQ(freqs.chan_bad[i], bad[i]);
    }
    // Only the infrared slots of nedt are written.
    EXPECT_EQ(freqs.nedt[freqs_ir_index(ORACLE_CHANNELS + 1)], 0.0f);
    EXPECT_EQ(freqs.nedt[freqs_amsu_index(15)], 0.0f);
    expect_clean_log(run.pcf);
  }
}

TEST(ChannelProperties, UnusableChannelsAtTheEdgesOfTheSpecification) {
  struct {
    float freq, nedt, r5;
    const char* comment;
    int32_t bad;
  } const cases[] = {
      {740.0f, 1.75f, 0.1f, "ok", 0},        // spec 0.35: exactly 5 x spec is not above it
      {740.0f, 1.7501f, 0.1f, "ok", 1},
      {740.001f, 1.2f, 0.1f, "ok", 1},       // spec 0.2 from here on: 1.2 > 1.0
      {2374.0f, 1.0f, 0.1f, "ok", 0},        // spec 0.2
      {2374.0f, 1.0001f, 0.1f, "ok", 1},
      {2374.01f, 0.8f, 0.1f, "ok", 1},       // spec 0.14: 0.8 > 0.7
      {2400.0f, 0.7f, 0.1f, "ok", 0},        // spec 0.14
      {2400.0f, 0.7001f, 0.1f, "ok", 1},
      {2400.01f, 0.8f, 0.1f, "ok", 0},       // spec 0.2 above 2400
      {1000.0f, 1.5f, 0.1f, "SRF Shft", 1},  // the noise rule comes first
      {1000.0f, 0.1f, 0.3f, "SRF Shft", 2},
      {1000.0f, 0.1f, 0.3f, "SRF Fix", 3},
      {1000.0f, 0.1f, 0.3f, "SRF She", 2},   // six characters decide
      {1000.0f, 0.1f, 0.3f, "SRF S", 4},     // "SRF S " is not "SRF Sh"; 0.3 > 0.2
      {1000.0f, 0.1f, 0.2f, "ok", 0},        // secondary noise equal to the spec
      {1000.0f, 0.1f, 0.201f, "ok", 4},
      {650.0f, 0.1f, 0.35f, "ok", 0},
      {650.0f, 0.1f, 0.351f, "ok", 4},
      {1000.0f, 0.0f, 0.1f, "ok", 0},        // noise 0: -9999 and usable
      {1000.0f, -2.0f, 0.1f, "ok", 0},
  };
  l2coef::chanprop_file c;
  c.local_version = "v6.0.0";
  int k = 0;
  for (const auto& e : cases) {
    l2coef::chanprop_line l;
    l.channel = ++k;
    l.freq = e.freq;
    l.nedt = e.nedt;
    l.r5 = e.r5;
    l.comment = e.comment;
    c.lines.push_back(l);
  }
  chanprop_run run(c.local_version);
  run.write(c);
  run.load(k);
  for (int i = 0; i < k; ++i) {
    EXPECT_EQ(freqs.chan_bad[i], cases[i].bad) << "line " << i + 1 << " at " << cases[i].freq;
    EXPECT_EQ(freqs.nedt[freqs_ir_index(i + 1)], cases[i].nedt > 0 ? cases[i].nedt : -9999.0f);
  }
  // The specification itself.
  struct {
    float nu, spec;
  } const spec[] = {{650.0f, 0.35f}, {740.0f, 0.35f}, {740.01f, 0.2f}, {2374.0f, 0.2f},
                    {2374.5f, 0.14f}, {2400.0f, 0.14f}, {2400.5f, 0.2f}, {2700.0f, 0.2f}};
  for (const auto& s : spec) EXPECT_EQ(vesk_noise_spec(s.nu), s.spec) << s.nu;
}

TEST(ChannelProperties, LayoutFollowsTheVersionDigit) {
  // A three-flag line read with the two-flag layout takes its state column as cp_flag1.
  struct {
    const char* local_version;
    int32_t state, flag1, flag2;
  } const cases[] = {{"v6.0.0", 3, 1, 2}, {"v9", 3, 1, 2}, {"v5.9.9", 3, 3, 1}, {"v 5", 3, 3, 1}, {"x0.0", 3, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local_version);
    l2coef::chanprop_file f;
    f.local_version = "v6.0.0";   // the file is always written with three flags
    l2coef::chanprop_line l;
    l.channel = 1;
    l.freq = 1000.0f;
    l.nedt = 0.1f;
    l.state = 3;
    l.flag1 = 1;
    l.flag2 = 2;
    l.comment = "ok";
    f.lines.push_back(l);
    chanprop_run run(c.local_version);
    run.write(f);
    run.load(1);
    EXPECT_EQ(freqs.cp_state[0], c.state);
    EXPECT_EQ(freqs.cp_flag1[0], c.flag1);
    EXPECT_EQ(freqs.cp_flag2[0], c.flag2);
  }
}

TEST(ChannelProperties, FailuresEndTheRun) {
  auto lines = [](int n) {
    l2coef::chanprop_file f;
    for (int k = 1; k <= n; ++k) {
      l2coef::chanprop_line l;
      l.channel = k;
      l.freq = 700.0f + k;
      l.nedt = 0.1f;
      l.comment = "ok";
      f.lines.push_back(l);
    }
    return f;
  };
  struct {
    const char* what;
    const char* local_version;
    bool met;
    int comments;
    int lines;
    const char* extra;   // appended to the file
    long code;
    const char* text;
  } const cases[] = {
      {"no metadata", "v6.0.0", false, 0, 3, "", 106524710, "chanprop.txt"},
      {"a version character that is no digit", "vX.0", true, 0, 3, "", 106524773, "LOCALVERSIONID \"vX.0\""},
      {"10000 comment lines", "v6.0.0", true, 10000, 3, "", 106524690, ""},
      {"fewer lines than channels", "v6.0.0", true, 0, 2, "", 106524772, "chanprop.txt"},
      {"a line that does not fit the layout", "v6.0.0", true, 0, 2, "    3  abc.def M-01 \n", 106524772,
       "chanprop.txt"},
      {"only comments", "v6.0.0", true, 5, 0, "", 106524772, "chanprop.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    chanprop_run run(c.local_version, c.met);
    l2coef::chanprop_file f = lines(c.lines);
    f.local_version = "v6.0.0";
    for (int k = 0; k < c.comments; ++k) f.comments.push_back(k % 2 ? "< comment" : "! comment");
    run.write(f);
    write_bytes(run.path, file_bytes(run.path) + c.extra);
    EXPECT_EXIT(run.load(3), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, c.code, c.text), 1) << run.pcf.log();
    EXPECT_EQ(logged(run.pcf, 106524689), 1);
    expect_clean_log(run.pcf);
  }
  {
    // 9999 comment lines are passed over.
    chanprop_run run("v6.0.0");
    l2coef::chanprop_file f = lines(3);
    f.comments.assign(9999, "! comment");
    run.write(f);
    run.load(3);
    EXPECT_EQ(freqs.freq[freqs_ir_index(3)], 703.0f);
  }
  {
    chanprop_run run("v6.0.0");   // listed, not written
    EXPECT_EXIT(run.load(3), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, 106524684, run.path), 1) << run.pcf.log();
  }
}

// ---------------------------------------------------------------------------------------
// Microwave noise tables.

TEST(MicrowaveNoise, TablesByFrequencyKey) {
  test_pcf pcf;
  pcf.install();
  struct {
    bool amsu;
    float first;
    int32_t n;
    std::vector<float> want;
  } const cases[] = {
      // 23.8 x 10 in single precision is 238: the key matches.
      {true, 23.8f, 15, {0.17f, 0.22f, 0.25f, 0.14f, 0.20f, 0.17f, 0.14f, 0.16f, 0.16f, 0.22f, 0.24f, 0.35f, 0.48f, 0.80f,
                         0.12f}},
      // 57.29: the first of the equal frequencies, slot 9.
      {true, 57.29f, 7, {0.16f, 0.22f, 0.24f, 0.35f, 0.48f, 0.80f, 0.12f}},
      {true, 53.596f, 2, {0.20f, 0.17f}},
      {true, 89.0f, 1, {0.12f}},
      {false, 89.0f, 5, {0.60f, 0.68f, 0.57f, 0.39f, 0.30f}},
      {false, 183.31f, 3, {0.57f, 0.39f, 0.30f}},
      // No match: 0.5 K each.
      {true, 24.0f, 3, {0.5f, 0.5f, 0.5f}},
      {false, 23.8f, 2, {0.5f, 0.5f}},
      // Entries past the end of the table: 0.5 K.
      {true, 57.29f, 9, {0.16f, 0.22f, 0.24f, 0.35f, 0.48f, 0.80f, 0.12f, 0.5f, 0.5f}},
  };
  int defaults = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<float> noise(c.n, -1.0f);
    const float freq[1] = {c.first};
    if (c.amsu) amsu_nedt(freq, noise.data(), c.n);
    else mhs_nedt(freq, noise.data(), c.n);
    EXPECT_EQ(noise, c.want);
    defaults += c.want.back() == 0.5f;
  }
  EXPECT_EQ(logged(pcf, 106524191), defaults);
  EXPECT_EQ(logged(pcf, 106524191, "24.00 GHz"), 1) << pcf.log();
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// Channel indices of a frequency list.

class ChannelList : public ::testing::Test {
 protected:
  void SetUp() override {
    pcf.install();
    clear_tables();
    // 2378 channels 0.5 cm-1 apart from 650 cm-1, in reversed channel order.
    for (int n = 1; n <= NUM_VESK_CHANNELS; ++n)
      freqs.freq[freqs_ir_index(n)] = 650.0f + 0.5f * static_cast<float>(NUM_VESK_CHANNELS - n);
  }
  // The channel of a frequency on the grid.
  static int32_t channel_at(float f) { return NUM_VESK_CHANNELS - static_cast<int32_t>((f - 650.0f) / 0.5f); }
  test_pcf pcf;
};

TEST_F(ChannelList, NearestChannelsAfterTheEntriesAlreadyThere) {
  freqs.cp_state[channel_at(900.0f) - 1] = 3;
  freqs.cp_state[channel_at(1000.0f) - 1] = 2;
  const float list_freq[] = {1000.1f, 1000.4f, 0.0f, 649.7f, 900.0f, 1838.5f, 1838.8f};
  int32_t list[16];
  std::fill(std::begin(list), std::end(list), -7);
  int32_t count = 7, flag = -1;
  const int32_t start = 2, offset = 20;
  chan_ptr_ir_mw(list_freq, start, list, count, offset, flag);
  const int32_t want[] = {channel_at(1000.0f), channel_at(1000.5f), channel_at(650.0f), channel_at(900.0f),
                          channel_at(1838.5f), channel_at(1838.5f)};
  EXPECT_EQ(count, start + 6);
  EXPECT_EQ(list[0], -7);
  EXPECT_EQ(list[1], -7);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(list[start + k], want[k] + offset) << k;
  EXPECT_EQ(list[start + 6], -7);
  // Channel at 900 cm-1 has state 3: a warning, the channel stays; state 2 is no warning.
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(logged(pcf, 106523675), 1);
  EXPECT_EQ(logged(pcf, 106523675, "list entry 5: the channel at 900.00"), 1) << pcf.log();
  expect_clean_log(pcf);
}

TEST_F(ChannelList, AnEmptyListKeepsTheCount) {
  int32_t list[4] = {};
  int32_t count = 0, flag = 1;
  const float f[1] = {1000.0f};
  chan_ptr_ir_mw(f, 3, list, count, 0, flag);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(flag, 0);
}

TEST_F(ChannelList, AFrequencyOutsideTheChannelsEndsTheRun) {
  for (const float f : {350.0f, 400.0f, 1900.0f}) {
    SCOPED_TRACE(f);
    const float list_freq[2] = {1000.0f, f};
    int32_t list[4];
    int32_t count = 2, flag = 0;
    EXPECT_EXIT(chan_ptr_ir_mw(list_freq, 0, list, count, 0, flag), testing::ExitedWithCode(1), "");
  }
  EXPECT_EQ(logged(pcf, 106524692, "list entry 2: no infrared channel at 350.00"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106524692), 3);
  EXPECT_EQ(logged(pcf, 106522624, "IR frequency must be > 400.0 cm-1"), 3);
  EXPECT_EQ(logged(pcf, 106524689), 3);
  expect_clean_log(pcf);
}

}  // namespace

namespace {

// The channel-property file the level-1B synthesiser writes for the infrared calibration
// (granulesynth) is the same file: read here, every column lands where its layout says.
TEST(ChannelProperties, TheLevel1BInputsFileOfTheSynthesiser) {
  test_pcf pcf;
  const std::string work = pcf.path("work");
  ASSERT_EQ(spawn_program({std::string(BINARY_DIR) + "/tools/granulesynth", "--work", work, "--products",
                           pcf.path("products"), "--granules", "1", "--scansets", "1", "--groups", "1", "--data",
                           std::string(SOURCE_DIR) + "/data"}),
            0);
  const std::string dir = work + "/level1b";
  pcf.file("SUPPORT INPUT FILES", LID, "ir_channel_properties_2014.txt", 1, dir, "", "ir_channel_properties_2014.met");
  pcf.install();
  clear_tables();
  freqs.nchan_ir = NUM_VESK_CHANNELS;
  vesk_nedt(&freqs.freq[freqs_ir_index(1)], &freqs.nedt[freqs_ir_index(1)], freqs.nchan_ir, TAI);

  // The file's columns, taken apart here by position (three-flag layout).
  std::istringstream in(file_bytes(dir + "/ir_channel_properties_2014.txt"));
  std::string line;
  int k = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '!' || line[0] == '<') continue;
    ASSERT_GE(line.size(), 80u) << line;
    const int i = k++;
    ASSERT_LT(i, NUM_VESK_CHANNELS);
    auto num = [&](size_t at, size_t w) { return std::stof(line.substr(at, w)); };
    auto integer = [&](size_t at, size_t w) { return std::stoi(line.substr(at, w)); };
    SCOPED_TRACE(line);
    EXPECT_EQ(integer(0, 5), i + 1);
    EXPECT_EQ(freqs.freq[freqs_ir_index(i + 1)], num(5, 9));
    EXPECT_EQ(std::string(freqs.module_name[i], 5), line.substr(15, 5));
    EXPECT_EQ(freqs.cp_int[i], integer(20, 5));
    const float nedt = num(25, 7);
    EXPECT_EQ(freqs.nedt[freqs_ir_index(i + 1)], nedt > 0 ? nedt : -9999.0f);
    EXPECT_EQ(freqs.cp_r1[i], num(32, 6));
    EXPECT_EQ(freqs.cp_r2[i], num(38, 8));
    EXPECT_EQ(freqs.cp_r3[i], num(46, 8));
    EXPECT_EQ(freqs.cp_r4[i], num(54, 8));
    EXPECT_EQ(freqs.cp_r5[i], num(62, 6));
    EXPECT_EQ(freqs.cp_state[i], integer(68, 3));
    EXPECT_EQ(freqs.cp_flag1[i], integer(71, 3));
    EXPECT_EQ(freqs.cp_flag2[i], integer(74, 3));
    const float spec = num(5, 9) <= 740.0f ? 0.35f : num(5, 9) <= 2374.0f ? 0.2f : num(5, 9) <= 2400.0f ? 0.14f : 0.2f;
    const int32_t bad = nedt > 5.0f * spec ? 1 : num(62, 6) > spec ? 4 : 0;
    EXPECT_EQ(freqs.chan_bad[i], bad);
  }
  EXPECT_EQ(k, NUM_VESK_CHANNELS);
  expect_clean_log(pcf);
}

}  // namespace
