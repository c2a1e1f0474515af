// Configuration of the final retrieval: the nine namelist groups written by the tools'
// writer and read back, groups that are missing, malformed or too long, and the start-up
// files (error records, model errors, two versions of the sensing pressures, the
// outgoing-longwave band model) turned into the channel lists, with every check that ends
// the start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "file_lookup.h"
#include "final_support.h"
#include "l2final_files.h"
#include "l2final_model.h"
#include "l2final_namelist.h"
#include "level2_records.h"
#include "metadata.h"
#include "ret_parm.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_gfortran.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"

namespace {

constexpr int32_t LID_NAMELIST = 2061;
constexpr double TAI_2005 = 3.8e8;   // 2005, when version 1 of the sensing pressures is valid
constexpr double TAI_2015 = 7.0e8;   // 2015, when version 2 is
constexpr float AMSU_GHZ[15] = {23.8f, 31.4f, 50.3f, 52.8f, 53.596f, 54.4f, 54.94f, 55.5f,
                                57.29f, 57.3f, 57.31f, 57.32f, 57.33f, 57.34f, 89.0f};
constexpr float HSB_GHZ[5] = {89.0f, 150.0f, 183.31f, 183.32f, 183.33f};

// Message numbers that the tests look up in the log, most of them together with a piece of the
// expected text.
constexpr long NL_MISSING = 106827786, NL_READ = 106827787, STARTUP = 106827783, SENSPRES = 106827785,
               NOT_REPEATABLE = 106827877, BAD_CHANNEL = 106826772, CLOSE_FAILED = 106827784;

// Infrared channel n at 649 + 0.8625 n cm-1 (650 to 2700).
float ir_freq(int n) { return 649.0f + 0.8625f * float(n); }
// Element 0 is channel 1 at 649.8625 cm-1, so the index is one less than the channel number.
std::vector<float> ir_freqs() {
  std::vector<float> f;
  for (int n = 1; n <= NUM_VESK_CHANNELS; ++n) f.push_back(ir_freq(n));
  return f;
}
// The infrared channel of a frequency on that grid, as a combined number.
int32_t combined(float f) { return static_cast<int32_t>(std::lround((f - 649.0f) / 0.8625f)) + 20; }

// Fills the global channel table with the frequencies the synthetic files are made from. Clearing
// it first also removes the channel state that one of the tests sets.
void set_channel_table() {
  std::memset(&freqs, 0, sizeof freqs);
  for (int n = 1; n <= NUM_VESK_CHANNELS; ++n) freqs.freq[freqs_ir_index(n)] = ir_freq(n);
  for (int c = 1; c <= 15; ++c) freqs.freq[freqs_amsu_index(c)] = AMSU_GHZ[c - 1];
  for (int s = 1; s <= 5; ++s) freqs.freq[freqs_hsb_index(s)] = HSB_GHZ[s - 1];
  freqs.nchan_ir = NUM_VESK_CHANNELS;
}

using final_test::retrieval_grid;

// A configuration of the namelist groups (the block is large: on the heap).
std::unique_ptr<zorb_ret_control_block> default_config() {
  // This is the copy the namelist file is written from and compared with. It stays separate from
  // the global zorb_ret_control, which the start-up modifies.
  auto z = std::make_unique<zorb_ret_control_block>();
  l2final::make_zorb_config(ir_freqs(), *z);
  return z;
}

// Holds the contents of each start-up file as members. A test changes members first, then
// install() writes them out, the namelists are read and zorb_initialize runs. A change made after
// install() would not reach the files.
class FinalStartUp : public ::testing::Test {
 public:
  // Some tests also call this at the start of each case in a loop, so it has to put everything
  // back to good values, including what an earlier case changed.
  void SetUp() override {
    pcf_.reset();   // the previous one first: it clears the environment when it goes
    pcf_ = std::make_unique<test_pcf>();
    // The start-up refuses to run twice on the same block, so it must be cleared before the next
    // test can start.
    zorb_ret_control_reset();
    set_channel_table();
    // The same pressure grid goes into l2h_ret, the error records and the band model, so that they
    // agree on their levels.
    const std::vector<float> grid = retrieval_grid();
    std::memset(&l2h_ret, 0, sizeof l2h_ret);
    l2h_ret.nlev = L2_LEVELS;
    std::copy(grid.begin(), grid.end(), l2h_ret.plev);
    cfg = default_config();
    errors = l2final::make_error_records(grid);
    model_errors = l2final::make_model_errors(ir_freqs());
    sensing[0] = l2final::make_sensing(ir_freqs(), 1);
    sensing[1] = l2final::make_sensing(ir_freqs(), 2);
    olr = l2final::make_olr_file(grid);
  }
  // The control block is global. Tests outside this fixture would otherwise find the lists of the
  // last one.
  void TearDown() override { zorb_ret_control_reset(); }

  // Writes every file and the process-control file naming them.
  void install() {
    // Uses ASSERT, which only leaves this function: a caller goes on after a failed write, with
    // the failure recorded.
    std::string e;
    const std::string nl = l2final::zorb_groups_text(*cfg) + extra_namelist;
    pcf().write_text("zorb.nl", nl);
    ASSERT_TRUE(l2final::write_profile_v2c(pcf().path("errors_2007.txt"), errors.header, errors.records, &e)) << e;
    ASSERT_TRUE(l2final::write_model_errors(pcf().path("mdlerr_2017.txt"), model_errors, &e)) << e;
    ASSERT_TRUE(l2final::write_sensing(pcf().path("sens_v1.txt"), pcf().path("sens_v1.met"), sensing[0], "2000-01-01",
                                       "00:00:00.000000", &e))
        << e;
    ASSERT_TRUE(l2final::write_sensing(pcf().path("sens_v2.txt"), pcf().path("sens_v2.met"), sensing[1], "2010-01-01",
                                       "00:00:00.000000", &e))
        << e;
    ASSERT_TRUE(l2final::write_olr(pcf().path("olr_2015.txt"), olr, &e)) << e;
    pcf().support_input(LID_NAMELIST, "zorb.nl");
    pcf().support_input(2007, "errors_2007.txt");
    pcf().support_input(2017, "mdlerr_2017.txt");
    // Two versions under the same number, each with its own metadata file. The dates given above,
    // 2000 and 2010, decide which one a granule time selects.
    pcf().file("SUPPORT INPUT FILES", 2010, "sens_v1.txt", 1, "", "", "sens_v1.met");
    pcf().file("SUPPORT INPUT FILES", 2010, "sens_v2.txt", 2, "", "", "sens_v2.met");
    pcf().support_input(2015, "olr_2015.txt");
    pcf().install();
    install_metadata_hooks();
    vers_cache_reset();
  }
  // Gives 0 when all groups were read, -1 when a group is missing and 1 when one is malformed or
  // has a count out of range.
  int32_t read_namelists() { return final_test::read_unit(LID_NAMELIST, nl_zorb_reader); }
  // The status starts at 99 so that a call that sets nothing cannot pass for success. With
  // first_pass = 0 the start-up files are not needed, and the list checks can run without any
  // being listed.
  int32_t start(int32_t first_pass = 1, double tai = TAI_2005) {
    int32_t status = 99;
    zorb_initialize(first_pass, status, tai);
    return status;
  }
  // The whole start-up: install, namelists, zorb_initialize.
  int32_t run(double tai = TAI_2005) {
    install();
    const int32_t s = read_namelists();
    EXPECT_EQ(s, 0) << pcf().log();
    // Lists are only built from a complete set of groups. After a failed read its status is
    // returned and zorb_initialize is not called.
    return s == 0 ? start(1, tai) : s;
  }

  test_pcf& pcf() { return *pcf_; }

  // A pointer, so that SetUp can destroy the old object before it builds the new one. Plain
  // assignment would build first and clear the environment afterwards.
  std::unique_ptr<test_pcf> pcf_;
  std::unique_ptr<zorb_ret_control_block> cfg;
  std::string extra_namelist;
  l2final::error_records errors;
  l2final::model_error_file model_errors;
  // Element 0 is version 1 and element 1 is version 2.
  l2final::sensing_file sensing[2];
  l2final::olr_file olr;
};

// ---------------------------------------------------------------------------------------
// Namelist groups.

TEST_F(FinalStartUp, EveryKeyOfTheNineGroupsReadsBackAsWritten) {
  // Goes through the table of keys, not through a list kept here, so a key added to the table is
  // compared without further work. Only the total below then has to change.
  install();
  ASSERT_EQ(read_namelists(), 0) << pcf().log();
  int compared = 0;
  for (const zorb_group& g : zorb_groups)
    for (int32_t i = 0; i < g.nkeys; ++i) {
      const zorb_key& k = g.keys[i];
      // Size 0 marks a single value. For a list only the entries within its count are compared,
      // since the file holds no more.
      const int32_t n = k.size == 0 ? 1 : zorb_key_entries(k, *cfg);
      const auto* want = reinterpret_cast<const unsigned char*>(cfg.get()) + k.offset;
      const auto* got = reinterpret_cast<const unsigned char*>(&zorb_ret_control) + k.offset;
      // Integers and reals alike take 4 bytes, so one byte comparison serves both types.
      EXPECT_EQ(std::memcmp(want, got, 4 * static_cast<size_t>(n)), 0) << g.name << " " << k.name;
      ++compared;
    }
  // The number of keys in each of the nine groups, 177 in all. It catches a key that has dropped
  // out of the table, which the loop alone would not notice.
  EXPECT_EQ(compared, 15 + 14 + 14 + 14 + 27 + 4 + 27 + 2 + 60);
  // Shows that real content was compared, not two blocks of zeros.
  EXPECT_GT(zorb_ret_control.nchtemp, 100);
  EXPECT_EQ(zorb_ret_control.useamsu, 1);
  expect_clean_log(pcf());
}

// Checks the text against a real Fortran namelist read. The program writes one sum per key and the
// same sum is formed here from the configuration, so whole lists need not be exchanged.
TEST_F(FinalStartUp, AFortranProgramDeclaringTheGroupsReadsTheSameValues) {
  const gfortran_build b =
      build_fortran("zorb_groups", {SOURCE_DIR "/l2/tests/fortran/zorb_groups.f90"}, {}, BINARY_DIR);
  ASSERT_TRUE(b.error.empty()) << b.error;
  std::ofstream(b.dir + "/zorb.nl") << l2final::zorb_groups_text(*cfg);
  ASSERT_TRUE(run_fortran(b));
  std::map<std::string, double> fortran;
  std::ifstream in(b.dir + "/sums.txt");
  std::string name;
  double value;
  while (in >> name >> value) fortran[name] = value;
  std::error_code ec;
  // The sums are already in the map, so the build directory can go before the comparisons, whether
  // they succeed or not.
  std::filesystem::remove_all(b.dir, ec);
  int compared = 0;
  for (const zorb_group& g : zorb_groups)
    for (int32_t i = 0; i < g.nkeys; ++i) {
      const zorb_key& k = g.keys[i];
      const auto it = fortran.find(k.name);
      if (it == fortran.end()) continue;   // the Fortran program lists most keys of zorb_chnl_avg only by name
      const auto* p = reinterpret_cast<const unsigned char*>(cfg.get()) + k.offset;
      const int32_t n = k.size == 0 ? 1 : zorb_key_entries(k, *cfg);
      double sum = 0.0;
      for (int32_t e = 0; e < n; ++e)
        sum += k.type == zorb_type::F32 ? double(reinterpret_cast<const float*>(p)[e])
                                        : double(reinterpret_cast<const int32_t*>(p)[e]);
      // The tolerance is relative to the sum, so a key whose values add up to 0 has to match
      // exactly.
      EXPECT_NEAR(it->second, sum, 1e-9 * std::fabs(sum)) << k.name;
      ++compared;
    }
  // If the program reported a name that is not in the table of keys, its map would be larger than
  // the number compared.
  EXPECT_EQ(compared, static_cast<int>(fortran.size()));
  // The 117 keys of the first eight groups and ten of the sixty in zorb_chnl_avg.
  EXPECT_EQ(compared, 117 + 10);
}

// A group read on its own from a namelist text.
int32_t read_group_text(test_pcf& pcf, const std::string& text, void (*reader)(const int32_t&, int32_t&)) {
  pcf.write_text("group.nl", text);
  pcf.support_input(LID_NAMELIST, "group.nl");
  pcf.install();
  return final_test::read_unit(LID_NAMELIST, reader);
}

// Text of a surface group with n frequencies one apart: n = 3 and first = 700 give 700, 701, 702.
// Further keys go in through more, ahead of the slash that ends the group.
std::string surface_group(int n, float first, const std::string& more = "") {
  std::ostringstream t;
  t << "&zorb_surface\n nchsurf = " << n << "\n freqsurf =";
  for (int i = 0; i < n; ++i) t << ' ' << first + float(i) << ',';
  t << '\n' << more << "/\n";
  return t.str();
}

// Reads the same group twice without a reset in between. Each read has its own block, so the first
// test_pcf is gone before the second is made.
TEST(FinalNamelists, AShorterListKeepsTheEntriesBeyondItsCountAndOmittedKeysKeepTheirValues) {
  zorb_ret_control_reset();
  {
    test_pcf pcf;
    ASSERT_EQ(read_group_text(pcf, surface_group(40, 700.0f, " swgt = 2.5, wind = 7.0, numemret = 1\n"),
                              nl_zorb_surface),
              0)
        << pcf.log();
  }
  EXPECT_EQ(zorb_ret_control.nchsurf, 40);
  EXPECT_EQ(zorb_ret_control.wind, 7.0f);
  {
    test_pcf pcf;
    ASSERT_EQ(read_group_text(pcf, surface_group(30, 900.0f), nl_zorb_surface), 0) << pcf.log();
  }
  const zorb_ret_control_block& z = zorb_ret_control;
  // The second list overwrites entries 0 to 29 with 900 to 929. Entries 30 to 39 still hold 730 to
  // 739 from the first read, and entry 40 was never set.
  EXPECT_EQ(z.nchsurf, 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(z.freqsurf[i], 900.0f + float(i)) << i;
  for (int i = 30; i < 40; ++i) EXPECT_EQ(z.freqsurf[i], 700.0f + float(i)) << i;
  EXPECT_EQ(z.freqsurf[40], 0.0f);
  // Omitted keys keep what they had; wind and winderr do not carry over into a read.
  EXPECT_EQ(z.swgt, 2.5f);
  EXPECT_EQ(z.numemret, 1);
  EXPECT_EQ(z.wind, 0.0f);
  // A key of another group is untouched (zero in a fresh block).
  EXPECT_EQ(z.nchtemp, 0);
}

TEST(FinalNamelists, CountsBeyondTheirListsAndMalformedGroupsChangeNothing) {
  struct bad_case {
    const char* what;
    std::string text;
    void (*reader)(const int32_t&, int32_t&);
    const char* detail;
  };
  // Most counts are just one past their limit, such as 501 of 500, so a check that is off by one
  // is found.
  const bad_case cases[] = {
      {"501 frequencies", "&zorb_surface\n nchsurf = 501, swgt = 9.0, freqsurf = 800.0, 801.0\n/\n",
       nl_zorb_surface, "nchsurf = 501 is outside 0..500"},
      {"negative count", "&zorb_surface\n nchsurf = -1\n/\n", nl_zorb_surface, "nchsurf = -1"},
      {"32 levels", "&zorb_temperature\n nlevtemp = 32\n/\n", nl_zorb_temperature, "nlevtemp = 32 is outside 0..31"},
      {"nchtemp2 beyond freqtemp", "&zorb_temperature\n nchtemp = 3, nchtemp2 = 600\n/\n", nl_zorb_temperature,
       "nchtemp2 = 600"},
      {"16 AMSU-A channels", "&zorb_mw\n nchamsu = 16\n/\n", nl_zorb_mw, "nchamsu = 16 is outside 0..15"},
      {"21 HSB channels", "&zorb_mw\n nchmhs = 21\n/\n", nl_zorb_mw, "nchmhs = 21 is outside 0..20"},
      {"six surface HSB channels", "&zorb_mw\n nchsmhs = 6\n/\n", nl_zorb_mw, "nchsmhs = 6 is outside 0..5"},
      {"a value that is not a number", "&zorb_surface\n nchsurf = 2, swgt = fast\n/\n", nl_zorb_surface, ""},
      {"an unknown key", "&zorb_ozone\n nchozone = 3\n/\n", nl_zorb_ozone, ""},
      {"16th ivamsu", "&zorb_mw\n ivamsu(16) = 3\n/\n", nl_zorb_mw, ""},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A known state before each case: three values that are not zero and the rest cleared. A group
    // that fails must leave all of it alone, including keys that stood ahead of the bad one.
    zorb_ret_control_reset();
    zorb_ret_control.swgt = 1.5f;
    zorb_ret_control.nlevtemp = 4;
    zorb_ret_control.nchamsu = 2;
    test_pcf pcf;
    // A malformed group gives 1, unlike a missing one, which gives -1.
    EXPECT_EQ(read_group_text(pcf, c.text, c.reader), 1);
    EXPECT_EQ(logged(pcf, NL_READ, c.detail), 1) << pcf.log();
    EXPECT_EQ(zorb_ret_control.swgt, 1.5f);
    // Some of the texts set nchsurf properly before the error, for instance nchsurf = 2 ahead of
    // swgt = fast. It must still be 0, so a group is taken over whole or not at all.
    EXPECT_EQ(zorb_ret_control.nchsurf, 0);
    EXPECT_EQ(zorb_ret_control.freqsurf[0], 0.0f);
    EXPECT_EQ(zorb_ret_control.nlevtemp, 4);
    EXPECT_EQ(zorb_ret_control.nchamsu, 2);
    expect_clean_log(pcf);
  }
}

TEST_F(FinalStartUp, AMissingGroupStopsTheReadingWithItsName) {
  // The water group left out: the groups after it are not read.
  std::string text = l2final::zorb_groups_text(*cfg);
  // Cuts from the start of the water group up to the start of the ozone group, so the groups on
  // both sides stay intact.
  const size_t from = text.find("&zorb_water"), to = text.find("&zorb_ozone");
  ASSERT_NE(from, std::string::npos);
  text.erase(from, to - from);
  pcf().write_text("zorb.nl", text);
  pcf().support_input(LID_NAMELIST, "zorb.nl");
  pcf().install();
  EXPECT_EQ(read_namelists(), -1);
  EXPECT_EQ(logged(pcf(), NL_MISSING, "zorb_water"), 1) << pcf().log();
  // The groups read before the gap keep their effect: a failed read does not restore the block.
  EXPECT_EQ(zorb_ret_control.nchtemp, cfg->nchtemp);   // read before
  EXPECT_EQ(zorb_ret_control.nchozon, 0);              // not read
  expect_clean_log(pcf());
}

// ---------------------------------------------------------------------------------------
// Start-up files and lists.

TEST_F(FinalStartUp, FilesAndListsOfTheSyntheticRun) {
  ASSERT_EQ(run(), 0) << pcf().log();
  const zorb_ret_control_block& z = zorb_ret_control;
  EXPECT_EQ(sizeof_ret_parm, 302152);

  // Error records: the file's values, the fixed overrides, the header's hinge counts.
  EXPECT_EQ(l2d_zorb_nullerr.TAirSup[50], 0.25f);
  // The value went through a text file, so it is compared within a tolerance and not exactly.
  EXPECT_NEAR(l2d_zorb_err0.TAirSup[50], errors.records[1].TAirSup[50], 5e-4);
  EXPECT_GT(l2d_zorb_err0.TAirSup[0], l2d_zorb_err0.TAirSup[50]);
  EXPECT_EQ(l2d_zorb_err0.H2OCDSup[10], 0.5f);
  EXPECT_EQ(l2d_zorb_err0.emisIRStd[3], 0.03f);
  EXPECT_EQ(l2d_zorb_nullerr.numHingeSurf, 9);
  EXPECT_EQ(l2d_zorb_err0.numHingeCloud, 0);
  EXPECT_FLOAT_EQ(l2d_zorb_nullerr.CO2ppmv, 0.003f);
  EXPECT_FLOAT_EQ(l2d_zorb_err0.CO2ppmv, 0.01f);
  for (int k = 0; k < L2_LEVELS; ++k) {
    EXPECT_FLOAT_EQ(l2d_zorb_nullerr.COCDSup[k], 0.1f);
    EXPECT_FLOAT_EQ(l2d_zorb_nullerr.CH4CDSup[k], 0.1f);
    EXPECT_FLOAT_EQ(l2d_zorb_err0.COCDSup[k], 0.2f);
    EXPECT_FLOAT_EQ(l2d_zorb_err0.CH4CDSup[k], 0.2f);
  }
  // Model errors by position.
  EXPECT_FLOAT_EQ(z.mdlerr_ir[0], 0.2f);
  // The last of the 2378 infrared channels. With the AMSU-A and HSB ends below it shows that the
  // three parts are split at the right lines.
  EXPECT_FLOAT_EQ(z.mdlerr_ir[2377], 0.2f);
  EXPECT_FLOAT_EQ(z.mdlerr_amsu[14], 0.3f);
  EXPECT_FLOAT_EQ(z.mdlerr_hsb[4], 1.0f);
  // Sensing pressures of version 1 (granule in 2005); far infrared lines hold 1200 hPa.
  EXPECT_EQ(z.nsenscol, 15);
  EXPECT_FLOAT_EQ(z.senscol[14], 2.12f);
  // The indexes are swapped on the way in: the file has one line per channel with 15 columns, the
  // block has the column first and the channel second.
  EXPECT_NEAR(z.senspres[0][0], sensing[0].lines[0].pressure[0], 0.051f);
  EXPECT_NEAR(z.senspres[14][100], sensing[0].lines[100].pressure[14], 0.051f);
  EXPECT_EQ(z.senspres[3][2377], 1200.0f);
  // The band model.
  EXPECT_EQ(z.olr_nlev, 66);
  EXPECT_EQ(z.olr_nband, 14);

  // Temperature list: AMSU-A 5-8 ahead of the infrared channels; both counts grow by 4.
  const int32_t nt = cfg->nchtemp;
  EXPECT_EQ(z.nchtemp, nt + 4);
  // In this configuration both counts cover the whole infrared list, so they grow to the same
  // number.
  EXPECT_EQ(z.nchtemp2, nt + 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(z.ichtemp[i], 5 + i);
    EXPECT_EQ(z.fchtemp[i], AMSU_GHZ[4 + i]);
  }
  for (int i = 0; i < nt; ++i) {
    // A combined number counts AMSU-A as 1 to 15, HSB as 16 to 20 and infrared from 21. The
    // frequency 649.8625 is infrared channel 1 and so 21, and its entry in the frequency table is
    // number 20 counted from zero.
    EXPECT_EQ(z.ichtemp[4 + i], combined(cfg->freqtemp[i])) << i;
    EXPECT_EQ(z.fchtemp[4 + i], freqs.freq[z.ichtemp[4 + i] - 1]) << i;
  }
  // Surface: infrared, AMSU-A 1, 2, 3, 15, HSB 2 as 17.
  const int32_t ns = cfg->nchsurf;
  EXPECT_EQ(z.nchsurf, ns + 5);
  const int32_t surf_tail[5] = {1, 2, 3, 15, 17};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(z.ichsurf[ns + i], surf_tail[i]);
  // The fourth entry after the infrared channels is AMSU-A 15, the fifth HSB 2, numbered 15 + 2 =
  // 17.
  EXPECT_EQ(z.fchsurf[ns + 3], AMSU_GHZ[14]);
  EXPECT_EQ(z.fchsurf[ns + 4], HSB_GHZ[1]);
  // Water: infrared, AMSU-A 1, 2, 15, HSB 2-5 as 17-20.
  const int32_t nw = cfg->nchwatr;
  EXPECT_EQ(z.nchwatr, nw + 7);
  const int32_t water_tail[7] = {1, 2, 15, 17, 18, 19, 20};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(z.ichwatr[nw + i], water_tail[i]);
  // Moisture list: AMSU-A 1, 2, 15, then HSB 2-5 as 17-20 with their frequencies.
  EXPECT_EQ(z.nchmhs, 7);
  const int32_t mhs[7] = {1, 2, 15, 17, 18, 19, 20};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(z.ivmhs[i], mhs[i]);
  EXPECT_EQ(z.fchmhs[2], AMSU_GHZ[14]);
  EXPECT_EQ(z.fchmhs[3], HSB_GHZ[1]);
  EXPECT_EQ(z.fchmhs[6], HSB_GHZ[4]);
  // Microwave temperature list: AMSU-A 4-14, then the stratospheric infrared channels.
  EXPECT_EQ(z.nchmwtemp, 11 + cfg->nchstrat);
  // Channel 4 comes first in this list, hence element 3 of the frequencies.
  EXPECT_EQ(z.fchamsu[0], AMSU_GHZ[3]);
  for (int i = 0; i < cfg->nchstrat; ++i) {
    // Eleven AMSU-A channels, 4 to 14, come first, so the stratospheric channels start at element
    // 11.
    EXPECT_EQ(z.ivamsu[11 + i], combined(cfg->freqstrat[i]));
    EXPECT_EQ(z.fchamsu[11 + i], freqs.freq[z.ivamsu[11 + i] - 1]);
  }
  // The other sets keep their counts and carry infrared numbers.
  EXPECT_EQ(z.nchozon, cfg->nchozon);
  EXPECT_EQ(z.nchcld, cfg->nchcld);
  EXPECT_EQ(z.ichcld[0], combined(cfg->freqcld[0]));
  EXPECT_EQ(z.ichco2[z.nchco2 - 1], combined(cfg->freqco2[cfg->nchco2 - 1]));
  EXPECT_EQ(z.fchch4[0], freqs.freq[z.ichch4[0] - 1]);
  expect_clean_log(pcf());

  // Not repeatable: a second call is refused and changes nothing.
  EXPECT_EQ(start(), -1);
  EXPECT_EQ(logged(pcf(), NOT_REPEATABLE), 1);
  // Here z refers to the global block itself. Had the second call built its lists again, four more
  // AMSU-A channels would have been put in front.
  EXPECT_EQ(z.nchtemp, nt + 4);
  EXPECT_EQ(z.nchmhs, 7);
}

// Every emissivity and reflectivity function of the synthetic run's steps is sensed by some
// channel of its step's list: a function no channel reaches is a zero column of the step's
// Jacobian, and the step's solver refuses the whole footprint for it.
TEST_F(FinalStartUp, EverySurfaceFunctionOfTheSyntheticRunIsSeenByItsChannels) {
  ASSERT_EQ(run(), 0) << pcf().log();
  const zorb_ret_control_block& z = zorb_ret_control;
  // One retrieval step: its channel list and the numbers of the hinge points it solves for. The
  // hinge numbers count from 1.
  struct step_functions {
    const char* name;
    int32_t nch;
    const int32_t* chan;
    int32_t nemis;
    const int32_t* emis;
    int32_t nrho;
    const int32_t* rho;
  };
  const step_functions steps[] = {
      {"surface", z.nchsurf, z.ichsurf, z.numemtrap, z.ntrapsem, z.numrhotrap, z.ntrapsrho},
      {"temperature", z.nchtemp, z.ichtemp, z.numemtrapt, z.ntrapsemt, z.numrhotrapt, z.ntrapsrhot},
      {"water", z.nchwatr, z.ichwatr, z.numemtrapw, z.ntrapsemw, z.numrhotrapw, z.ntrapsrhow},
      {"ozone", z.nchozon, z.ichozon, z.numemtrapo, z.ntrapsemo, 0, nullptr},
  };
  // Each function's values at the step's channels, by the hinge interpolation the Jacobians use.
  std::vector<float> unit(RET_PARM_HINGES), at(ZORB_FREQS);
  // Sets one hinge to 1 and the others to 0 and interpolates to the channels. The result is the
  // weight of that hinge at each channel, so a single value above 0 means that the function is
  // seen.
  auto seen = [&](int32_t nch, const int32_t* chan, int32_t nh, const float* hfreq, int32_t h) {
    std::fill(unit.begin(), unit.end(), 0.0f);
    unit[h - 1] = 1.0f;
    trape(nch, chan, nh, unit.data(), at.data(), hfreq);
    return std::any_of(at.begin(), at.begin() + nch, [](float v) { return v > 0.0f; });
  };
  for (const step_functions& s : steps) {
    SCOPED_TRACE(s.name);
    // The interpolation writes one value per channel into a buffer of ZORB_FREQS elements, so a
    // longer list must stop the test here.
    ASSERT_LE(s.nch, ZORB_FREQS);
    // Without any function the loops below would check nothing and still pass.
    EXPECT_GT(s.nemis, 0);
    for (int32_t j = 0; j < s.nemis; ++j)
      EXPECT_TRUE(seen(s.nch, s.chan, z.numemret, z.freqemret, s.emis[j])) << "emissivity hinge " << s.emis[j];
    for (int32_t j = 0; j < s.nrho; ++j)
      EXPECT_TRUE(seen(s.nch, s.chan, z.numrhoret, z.freqrhoret, s.rho[j])) << "reflectivity hinge " << s.rho[j];
  }
  // The cloud height of the final retrieval solves the nine spots with at most 500
  // channel-spot samples: the cloud-clearing list leaves room for all of them.
  EXPECT_LE(z.nchcld * z.numfov, 500);
}

TEST_F(FinalStartUp, TheSensingPressureVersionFollowsTheGranuleTime) {
  ASSERT_EQ(run(TAI_2015), 0) << pcf().log();
  EXPECT_NEAR(zorb_ret_control.senspres[0][0], sensing[1].lines[0].pressure[0], 0.051f);
  // Keeps the check above meaningful: if both versions held the same pressure, it would pass
  // whichever had been read.
  EXPECT_NE(sensing[0].lines[0].pressure[0], sensing[1].lines[0].pressure[0]);
}

TEST_F(FinalStartUp, SensingLinesAbove1900AreSetTo1200) {
  // The limit itself stays as read, and only frequencies above it are replaced. The two lines lie
  // on either side of it.
  sensing[0].lines[0].freq = 1900.0f;
  sensing[0].lines[1].freq = 1900.1f;
  ASSERT_EQ(run(), 0) << pcf().log();
  for (int c = 0; c < 15; ++c) {
    EXPECT_NEAR(zorb_ret_control.senspres[c][0], sensing[0].lines[0].pressure[c], 0.051f) << c;
    EXPECT_EQ(zorb_ret_control.senspres[c][1], 1200.0f) << c;
  }
}

TEST_F(FinalStartUp, ThreeAmsuTemperatureChannelsAheadOfFortyInfrared) {
  cfg->nchtamsu = 3;
  cfg->ivtamsu[0] = 3, cfg->ivtamsu[1] = 6, cfg->ivtamsu[2] = 9;
  // Only the first 40 frequencies count, and 30 of them for the second list. With three AMSU-A
  // channels in front the counts become 43 and 33.
  cfg->nchtemp = 40;
  cfg->nchtemp2 = 30;
  ASSERT_EQ(run(), 0) << pcf().log();
  const zorb_ret_control_block& z = zorb_ret_control;
  EXPECT_EQ(z.nchtemp, 43);
  EXPECT_EQ(z.nchtemp2, 33);
  EXPECT_EQ(z.ichtemp[0], 3);
  EXPECT_EQ(z.ichtemp[1], 6);
  EXPECT_EQ(z.ichtemp[2], 9);
  EXPECT_EQ(z.fchtemp[2], AMSU_GHZ[8]);
  for (int i = 0; i < 40; ++i) EXPECT_GT(z.ichtemp[3 + i], 20) << i;
  // The last entry, 3 + 39, is the fortieth infrared frequency: nothing was lost or moved when the
  // AMSU-A channels were put in front.
  EXPECT_EQ(z.ichtemp[42], combined(cfg->freqtemp[39]));
}

TEST_F(FinalStartUp, HsbChannelsOneToThreeBecomeSixteenToEighteen) {
  cfg->nchmhs = 3;
  // HSB numbers are given as 1 to 5 in the configuration and shifted by 15 in the list, behind the
  // AMSU-A channels of the same step.
  cfg->ivmhs[0] = 1, cfg->ivmhs[1] = 2, cfg->ivmhs[2] = 3;
  cfg->nchmamsu = 2;
  cfg->ivmamsu[0] = 1, cfg->ivmamsu[1] = 15;
  ASSERT_EQ(run(), 0) << pcf().log();
  const zorb_ret_control_block& z = zorb_ret_control;
  EXPECT_EQ(z.nchmhs, 5);
  const int32_t want[5] = {1, 15, 16, 17, 18};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(z.ivmhs[i], want[i]) << i;
  EXPECT_EQ(z.fchmhs[0], AMSU_GHZ[0]);
  EXPECT_EQ(z.fchmhs[1], AMSU_GHZ[14]);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(z.fchmhs[2 + j], HSB_GHZ[j]) << j;
}

TEST_F(FinalStartUp, WithoutAmsuTheListsHoldInfraredChannelsOnly) {
  cfg->useamsu = 0;
  ASSERT_EQ(run(), 0) << pcf().log();
  const zorb_ret_control_block& z = zorb_ret_control;
  EXPECT_EQ(z.nchtemp, cfg->nchtemp);
  // No microwave channel stands in front any more, so the first entry is already infrared.
  EXPECT_EQ(z.ichtemp[0], combined(cfg->freqtemp[0]));
  // Surface and water: infrared, then only the HSB channels.
  EXPECT_EQ(z.nchsurf, cfg->nchsurf + 1);
  EXPECT_EQ(z.ichsurf[cfg->nchsurf], 17);
  EXPECT_EQ(z.nchwatr, cfg->nchwatr + 4);
  // The stratospheric channels still follow the first nchamsu entries of ivamsu, and the
  // AMSU-A entries get no frequency.
  EXPECT_EQ(z.nchmwtemp, cfg->nchamsu + cfg->nchstrat);
  EXPECT_EQ(z.ivamsu[cfg->nchamsu - 1], 14);
  EXPECT_EQ(z.ivamsu[cfg->nchamsu], combined(cfg->freqstrat[0]));
  EXPECT_EQ(z.fchamsu[0], 0.0f);
  // Infrared frequencies on this grid start near 650, while the microwave ones end below 184, so a
  // value above 600 can only be infrared.
  EXPECT_GT(z.fchamsu[cfg->nchamsu], 600.0f);
}

TEST_F(FinalStartUp, ZeroFrequenciesArePassedOverAndLowerTheirCounts) {
  const int32_t ns = cfg->nchsurf, nt = cfg->nchtemp;
  cfg->freqsurf[4] = 0.0f;
  cfg->nchtemp2 = 20;
  cfg->freqtemp[10] = 0.0f;   // inside both parts of the temperature list
  cfg->freqtemp[30] = 0.0f;   // inside the pass-1 part only
  ASSERT_EQ(run(), 0) << pcf().log();
  const zorb_ret_control_block& z = zorb_ret_control;
  EXPECT_EQ(z.nchsurf, ns - 1 + 5);
  // The later frequencies close up: the one from element 5 takes the place of the zero at element
  // 4.
  EXPECT_EQ(z.ichsurf[4], combined(cfg->freqsurf[5]));
  EXPECT_EQ(z.nchtemp, nt - 2 + 4);
  // Only the zero at element 10 lies within the first 20, so this count loses one and gains the
  // four AMSU-A channels: 23. The full list loses both.
  EXPECT_EQ(z.nchtemp2, 20 - 1 + 4);
  // Four AMSU-A channels and frequencies 0 to 9 fill entries 0 to 13, so entry 14 holds frequency
  // 11, the one after the zero.
  EXPECT_EQ(z.ichtemp[4 + 10], combined(cfg->freqtemp[11]));
}

TEST_F(FinalStartUp, ABadChannelIsKeptWithAWarningNamingItsSet) {
  // The state table is indexed by infrared channel from 0. Combined numbers start at 21 for the
  // first of them, so 21 is taken off.
  freqs.cp_state[combined(cfg->freqozon[2]) - 21] = 3;
  ASSERT_EQ(run(), 0) << pcf().log();
  EXPECT_EQ(logged(pcf(), BAD_CHANNEL, "\"ozone\""), 1) << pcf().log();
  EXPECT_EQ(zorb_ret_control.nchozon, cfg->nchozon);
}

// ---------------------------------------------------------------------------------------
// Checks of the lists: each ends the start-up with status -1 and names what does not fit.

struct list_case {
  const char* what;
  void (*edit)(zorb_ret_control_block&);
  const char* message;
};

// Fills a list with n frequencies one channel apart and sets its count to n. Lists that also take
// microwave channels end up longer than that.
void many(float* freq, int32_t& count, int n, float from) {
  count = n;
  for (int i = 0; i < n; ++i) freq[i] = from + 0.8625f * float(i);
}

// The messages give the length after the microwave channels are added: 197 infrared and 4 AMSU-A
// temperature channels make 201, 144 and 7 water channels 151, 190 and 11 microwave temperature
// channels 201. Where an index is named, it counts from 1, so ivamsu[3] appears as ivamsu(4).
const list_case LIST_CASES[] = {
    {"temperature", [](zorb_ret_control_block& z) { many(z.freqtemp, z.nchtemp, 197, 650.0f); },
     "the temperature list has 201 entries, at most 200"},
    {"surface", [](zorb_ret_control_block& z) { many(z.freqsurf, z.nchsurf, 196, 800.0f); },
     "the surface list has 201 entries"},
    {"water", [](zorb_ret_control_block& z) { many(z.freqwatr, z.nchwatr, 144, 1300.0f); },
     "the water list has 151 entries, at most 150"},
    {"ozone", [](zorb_ret_control_block& z) { many(z.freqozon, z.nchozon, 101, 990.0f); },
     "the ozone list has 101 entries, at most 100"},
    {"CO", [](zorb_ret_control_block& z) { many(z.freqco, z.nchco, 101, 2100.0f); }, "the CO list has 101"},
    {"CH4", [](zorb_ret_control_block& z) { many(z.freqch4, z.nchch4, 151, 1200.0f); }, "the CH4 list has 151"},
    {"CO2", [](zorb_ret_control_block& z) { many(z.freqco2, z.nchco2, 201, 690.0f); }, "the CO2 list has 201"},
    {"cloud clearing", [](zorb_ret_control_block& z) { many(z.freqcld, z.nchcld, 91, 700.0f); },
     "the cloud-clearing list has 91 entries, at most 90"},
    {"microwave temperature", [](zorb_ret_control_block& z) { many(z.freqstrat, z.nchstrat, 190, 650.0f); },
     "the microwave temperature list has 201"},
    {"numfov", [](zorb_ret_control_block& z) { z.numfov = 4; }, "numfov = 4 is not 1, 2, 3 or 9"},
    {"AMSU-A channel 16", [](zorb_ret_control_block& z) { z.ivamsu[3] = 16; }, "ivamsu(4) = 16 is outside 1..15"},
    {"AMSU-A channel 0", [](zorb_ret_control_block& z) { z.ivtamsu[0] = 0; }, "ivtamsu(1) = 0 is outside 1..15"},
    {"HSB channel 6", [](zorb_ret_control_block& z) { z.ivwmhs[1] = 6; }, "ivwmhs(2) = 6 is outside 1..5"},
    {"26 temperature functions",
     [](zorb_ret_control_block& z) {
       z.numemtrapt = 5;
       // The added entries get valid hinge numbers, so the number of functions is what gets
       // refused and not a hinge out of range.
       z.ntrapsemt[3] = 1, z.ntrapsemt[4] = 2;
     },
     "the temperature step has 26 functions, at most 25"},
    {"26 surface functions",
     [](zorb_ret_control_block& z) {
       // Twelve emissivity and twelve reflectivity functions make up 24 of the 26.
       z.numemtrap = 12;
       for (int i = 0; i < 12; ++i) z.ntrapsem[i] = i + 1;
       for (int i = 0; i < 4; ++i) z.ntrapsrho[i] = i + 1;
       z.numrhotrap = 12;
     },
     "the surface step has 26 functions"},
    {"microwave temperature functions",
     [](zorb_ret_control_block& z) {
       z.nlevamsu = 25;
       // Levels 1, 5, 9 up to 97: ascending and within range, so the list itself passes and only
       // the number of functions is too high.
       for (int i = 0; i < 25; ++i) z.levamsu[i] = 4 * i + 1;
     },
     "the microwave temperature step has 26 functions"},
    {"one level", [](zorb_ret_control_block& z) { z.nlevwatr = 1; }, "the level list levwatr has 1 levels, not 2..31"},
    {"levels not ascending", [](zorb_ret_control_block& z) { z.levozon[3] = z.levozon[2]; },
     "the level list levozon is not ascending"},
    {"level 101", [](zorb_ret_control_block& z) { z.levmhs[z.nlevmhs - 1] = 101; }, "levmhs(10) = 101"},
    {"CO levels when CO is retrieved", [](zorb_ret_control_block& z) { z.nlevco = 0; },
     "the level list levco has 0 levels"},
    {"hinge number beyond the hinge points", [](zorb_ret_control_block& z) { z.ntrapsemo[1] = 13; },
     "ntrapsemo(2) = 13 is outside 1..12"},
    {"hinge points",
     [](zorb_ret_control_block& z) {
       // 2 + 42 + 53 + 4 = 101, one more than there is room for. The loop gives the added hinge
       // points frequencies from 712 to 752.
       z.numemret = 53;
       for (int i = 12; i < 53; ++i) z.freqemret[i] = 700.0f + float(i);
     },
     "2 + max(42, 0) + numemret + numrhoret = 101 surface hinge points, at most 100"},
};

// Skips the files: the configuration is copied straight into the global block, one thing is
// changed and zorb_initialize is called with first_pass = 0. Each case thus has a single reason to
// fail.
TEST_F(FinalStartUp, EachListThatDoesNotFitEndsTheStartUp) {
  pcf().install();
  for (const list_case& c : LIST_CASES) {
    SCOPED_TRACE(c.what);
    // Needed for every case, as the start-up does not accept a block it has already worked on.
    zorb_ret_control_reset();
    std::memcpy(&zorb_ret_control, cfg.get(), sizeof zorb_ret_control);
    c.edit(zorb_ret_control);
    EXPECT_EQ(start(0), -1);
    EXPECT_EQ(logged(pcf(), STARTUP, c.message), 1) << pcf().log();
  }
  // One message per case in total, so no case was refused for a second reason as well.
  EXPECT_EQ(logged(pcf(), STARTUP), static_cast<int>(std::size(LIST_CASES)));
  expect_clean_log(pcf());
  // The same lists within their limits, or a trace-gas step that does not run, pass.
  zorb_ret_control_reset();
  std::memcpy(&zorb_ret_control, cfg.get(), sizeof zorb_ret_control);
  zorb_ret_control.doco = 0;
  // The same empty CO level list was refused above. It passes here because doco = 0 turns that
  // step off.
  zorb_ret_control.nlevco = 0;
  // With the four AMSU-A channels this gives 200, exactly the limit.
  many(zorb_ret_control.freqtemp, zorb_ret_control.nchtemp, 196, 650.0f);
  many(zorb_ret_control.freqcld, zorb_ret_control.nchcld, 90, 700.0f);
  zorb_ret_control.numfov = 3;
  EXPECT_EQ(start(0), 0) << pcf().log();
  EXPECT_EQ(zorb_ret_control.nchtemp, 200);
}

TEST_F(FinalStartUp, TheFirstGuessHingesCountInTheHingeRoom) {
  pcf().install();
  std::memcpy(&zorb_ret_control, cfg.get(), sizeof zorb_ret_control);
  // The larger of 42 and this number counts, so it only matters above 42.
  zorb_first_guess_hinges = 83;   // 2 + 83 + 12 + 4 = 101
  EXPECT_EQ(start(0), -1);
  EXPECT_EQ(logged(pcf(), STARTUP, "2 + max(42, 83)"), 1) << pcf().log();
}

// ---------------------------------------------------------------------------------------
// Start-up files that end the start-up.

TEST_F(FinalStartUp, AnErrorRecordFileWithOneRecordEndsTheRun) {
  errors.records.pop_back();
  install();
  ASSERT_EQ(read_namelists(), 0);
  // The exit takes place in a child process. The block here stays as the namelists left it, and
  // the log can be read afterwards.
  EXPECT_EXIT(start(), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf(), STARTUP, "cannot read two error records from " + pcf().path("errors_2007.txt")), 1)
      << pcf().log();
}

TEST_F(FinalStartUp, UnreadableStartUpFilesEndTheRun) {
  struct file_case {
    const char* what;
    // Takes the whole fixture, since each case spoils a different file.
    void (*edit)(FinalStartUp&);
    const char* message;
  };
  const file_case cases[] = {
      {"error records of a version not read", [](FinalStartUp& t) { t.errors.header.ndescr = 0; },
       "cannot open the error records"},
      {"model errors cut short", [](FinalStartUp& t) { t.model_errors.lines.resize(2390); }, "mdlerr_2017.txt"},
      {"outgoing-longwave file with a zero reference amount", [](FinalStartUp& t) { t.olr.levels[5].w = 0.0f; },
       "olr_2015.txt (load_olr status 5)"},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts again from good files, so the damage of one case does not reach the next. The edit
    // has to come after this and before install().
    SetUp();
    c.edit(*this);
    install();
    ASSERT_EQ(read_namelists(), 0);
    EXPECT_EXIT(start(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf(), STARTUP, c.message), 1) << pcf().log();
  }
}

TEST_F(FinalStartUp, NoSensingVersionForTheGranuleEndsTheRun) {
  install();
  ASSERT_EQ(read_namelists(), 0);
  // The earliest version is valid from 2000, so no file matches this time.
  EXPECT_EXIT(start(1, 1.0e8), testing::ExitedWithCode(1), "");   // 1996: before both versions
  EXPECT_EQ(logged(pcf(), STARTUP, "unknown name for LID 2010"), 1) << pcf().log();
}

TEST_F(FinalStartUp, ASensingTableThatDoesNotFitOrEndsEarlyStopsTheStartUp) {
  struct sensing_case {
    const char* what;
    void (*edit)(l2final::sensing_file&);
    const char* message;
  };
  const sensing_case cases[] = {
      {"2379 lines", [](l2final::sensing_file& s) { s.nlines = 2379; }, "line 3: 2379 pressure lines of 15 columns"},
      {"14 columns", [](l2final::sensing_file& s) { s.ncol = 14; }, "line 3: 2378 pressure lines of 14 columns"},
      {"cut short", [](l2final::sensing_file& s) { s.lines.resize(100); }, ": line 105: "},
      {"a short pressure line", [](l2final::sensing_file& s) { s.lines[9].pressure.resize(3); }, ": line 14: "},
  };
  for (const sensing_case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.edit(sensing[0]);
    install();
    ASSERT_EQ(read_namelists(), 0);
    // Unlike the other start-up files, a bad sensing table makes the call return -1, so no child
    // process is needed here.
    EXPECT_EQ(start(), -1);
    EXPECT_EQ(logged(pcf(), SENSPRES, c.message), 1) << pcf().log();
    // The band model is loaded after the sensing pressures, so a count still at 0 shows that the
    // start-up went no further.
    EXPECT_EQ(zorb_ret_control.olr_nband, 0);   // the start-up stopped there
    expect_clean_log(pcf());
  }
}

}  // namespace
