// The infrared transmittance coefficient file: files written by the Fortran run time load
// into the coefficient store value for value; the checks of counts, set indices, group
// totals and record lengths; the channel order tables and their listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_lookup.h"
#include "l2_coef_files.h"
#include "l2coef_support.h"
#include "metadata.h"
#include "pgs_td.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

using namespace l2coef_test;

// The encoding switch of a file sits at its LID plus 30000, so the last block of the
// unopenable-file test sets parameter 32001 by hand.
constexpr int32_t LID = 2001;
// Must stay before 2030-01-01, the date both .met files carry in the test that expects no version
// at this time.
constexpr double TAI = 3.0e8;

// A process-control file listing one 2001 file (a copy of `source`, when given) and its
// encoding switch.
struct trcoef_run : one_file_run {
  explicit trcoef_run(const std::string& source, const std::string& encoding = "binary")
      : one_file_run(LID, "trcoef.bin", encoding) {
    // An empty source writes nothing, so the listed file is absent until write() creates it. The
    // unopenable-file test depends on that.
    if (!source.empty()) write_bytes(path, file_bytes(source));
  }
  // Writes a content as the file.
  void write(const l2coef::ir_trcoef& c) {
    std::string error;
    // A failed ASSERT here leaves only write(), not the calling test, which goes on to its next
    // statement with the failure recorded.
    ASSERT_TRUE(l2coef::write_ir_trcoef(path, c, &error)) << error;
  }
  // Results land in the globals freqs and vesk_rta_common, not in this object. The default print
  // level is 0; the full-instrument test passes 2 to get the channel listing.
  int32_t load(int32_t iprt = 0) {
    int32_t status = -1;
    // The reader gets the address of channel 1's slot, freq[20], so its own element 0 is channel 1
    // and the 20 slots in front stay out of its way.
    read_vesk_trcoef(iprt, LID, freqs.nchan_ir, &freqs.freq[freqs_ir_index(1)], status, TAI);
    return status;
  }
};

TEST(InfraredCoefficients, FortranWrittenFilesLoadValueForValue) {
  std::string error;
  const std::string& dir = oracle_dir(&error);
  ASSERT_FALSE(dir.empty()) << error;
  struct {
    const char* file;
    const char* version;
    int ncon;
  } const cases[] = {{"trcoef_7.bin", "tavu_7.1", 7}, {"trcoef_5.bin", "tavu_5.1", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Built in memory from the version and continuum count, so the expected values do not come
    // from the file under test.
    const l2coef::ir_trcoef content = oracle_trcoef(c.version, c.ncon);
    // Our writer and the Fortran run time write the same bytes.
    trcoef_run run(dir + "/" + c.file);
    // A separate name keeps the Fortran copy at run.path intact; load() below must read that one,
    // not our own output.
    const std::string ours = run.pcf.path("ours.bin");
    ASSERT_TRUE(l2coef::write_ir_trcoef(ours, content, &error)) << error;
    // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, keeps a failure from printing two
    // binary files. The load is still tried after a mismatch.
    EXPECT_TRUE(file_bytes(ours) == file_bytes(run.path)) << "the two writers differ";

    ASSERT_EQ(run.load(), 0);
    EXPECT_EQ(vesk_rta_common.ncon, c.ncon);
    const auto want = expected_store(content);
    expect_store_equal(*want, vesk_rta_common);
    // Set index 23 of record 5 and of channel 8 is set 1.
    EXPECT_EQ(vesk_rta_common.chan_set[7], 1);
    // chan_gidx counts from 1 within a group, across all the sets that share it: sets 1, 5, 6 and
    // 7 for group 1.
    EXPECT_EQ(vesk_rta_common.chan_gidx[7], 5);   // the fifth channel of group 1
    // The channel table: the count, and channel n in slot n + 20; nothing else.
    EXPECT_EQ(freqs.nchan_ir, ORACLE_CHANNELS);
    for (int s = 1; s <= FREQS_SLOTS; ++s) {
      // Slots count from 1 and the array from 0. Slot 21 gives n = 1 and is read from freq[20];
      // slots before it or past the last channel must hold 0.
      const int n = s - FREQS_IR_OFFSET;
      const float want_f = (n >= 1 && n <= ORACLE_CHANNELS) ? ir_freq(n) : 0.0f;
      EXPECT_EQ(freqs.freq[s - 1], want_f) << "slot " << s;
    }
    // The loop above takes the offset from FREQS_IR_OFFSET and would follow a change of it; the
    // literal 20 pins the position itself.
    EXPECT_EQ(freqs.freq[20], ir_freq(1));
    // Every other member of the channel table stays zero.
    auto want_table = std::make_unique<channel_table>();
    // memcmp below also compares padding bytes, so the whole object is zeroed and not just its
    // members. The comparison also needs freqs to have been all zero before the load.
    std::memset(want_table.get(), 0, sizeof(channel_table));
    want_table->nchan_ir = ORACLE_CHANNELS;
    for (int n = 1; n <= ORACLE_CHANNELS; ++n) want_table->freq[freqs_ir_index(n)] = ir_freq(n);
    EXPECT_EQ(std::memcmp(want_table.get(), &freqs, sizeof(channel_table)), 0);
    expect_clean_log(run.pcf);
  }
}

TEST(InfraredCoefficients, ContinuumSlotsFollowTheVersion) {
  // The first layer of the first group-1 channel (channel 1, set 1): ncon continuum values,
  // then the rest of the coefficient count.
  for (const auto& [version, ncon] : {std::pair<const char*, int>{"tavu_5.1", 5}, {"tavu_7.1", 7}, {"tavu_6.0", 7},
                                      {"tavu_8.9", 7}}) {
    SCOPED_TRACE(version);
    trcoef_run run("");
    // oracle_trcoef must give equal contents for equal arguments, because the expected values
    // below come from a second call.
    run.write(oracle_trcoef(version, ncon));
    ASSERT_EQ(run.load(), 0);
    const l2coef::ir_trcoef content = oracle_trcoef(version, ncon);
    const std::vector<float>& v = content.channels[0].coef;
    // The split point in the record moves with ncon: v[5] is the first coef_g1 value for version
    // 5, v[7] for the others. A fixed split at 7 would shift all 32 values of a version 5 file.
    for (int k = 0; k < ncon; ++k) EXPECT_EQ(vesk_rta_common.coef_con[0][0][k], v[k]) << k;
    // Covers slots 5 and 6 for version 5 and runs zero times when ncon is 7.
    for (int k = ncon; k < 7; ++k) EXPECT_EQ(vesk_rta_common.coef_con[0][0][k], 0.0f) << k;
    for (int k = 0; k < 32; ++k) EXPECT_EQ(vesk_rta_common.coef_g1[0][0][k], v[ncon + k]) << k;
  }
}

// The limits are inclusive: one more in a group ends the run, as the group total cases of the next
// test show. The three totals sum to 2572, above the 2378 channel limit, so they are judged per
// group and not against the channel count.
TEST(InfraredCoefficients, GroupTotalsAtCapacityAreAccepted) {
  trcoef_run run("");
  l2coef::ir_trcoef c = oracle_trcoef("tavu_7.1", 7);
  // Declared totals 1675, 830 and 67 (more than the file's channels).
  c.sets[0].nchan = 1672;   // with sets 5, 6, 7: 1675
  c.sets[1].nchan = 829;    // with set 3: 830
  c.sets[3].nchan = 67;
  run.write(c);
  ASSERT_EQ(run.load(), 0);
  expect_store_equal(*expected_store(c), vesk_rta_common);
}

// A content changed in one way, and what the reader must say before it ends the run.
struct fatal_case {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything; each change has
  // to carry its own constants.
  void (*change)(l2coef::ir_trcoef&);
  long code;
  // Part of the message is enough, but the spacing counts: some texts have two blanks before the
  // number.
  const char* text;
};

// Each case starts from a valid content and breaks it in one place, so the expected message can be
// tied to that change. With sets[2].nchan at 0, for example, group 2 declares only the 2 channels
// of set 2, and the fault shows when a third one is read.
TEST(InfraredCoefficients, BadContentsEndTheRunNamingTheFault) {
  const fatal_case cases[] = {
      {"more channels than the arrays", [](l2coef::ir_trcoef& c) { c.nchan = 2379; }, 106532905,
       "MAXVESK is too small 2378 2379"},
      {"OPTRAN levels", [](l2coef::ir_trcoef& c) { c.nopt_lev = 299; }, 106532905, "NLEV_OPTRAN is wrong 300 299"},
      {"OPTRAN averages", [](l2coef::ir_trcoef& c) { c.nopt_avg = 5; }, 106532905, "NAVG_OPTRAN is wrong 4 5"},
      {"version digit 4", [](l2coef::ir_trcoef& c) { c.version = "tavu_4.2"; }, 106532905,
       "Cannot handle this version -  tavu_4.2"},
      {"version without a digit", [](l2coef::ir_trcoef& c) { c.version = "tavu_x.1"; }, 106532905,
       "Cannot handle this version -  tavu_x.1"},
      {"set count", [](l2coef::ir_trcoef& c) { c.nset = 6; }, 106532905,
       "Invalid Number of VESK RTA Coefficient sets: MSET =  6"},
      {"set index out of place", [](l2coef::ir_trcoef& c) { c.sets[2].index = 5; }, 106532905,
       "Invalid VESK RTA coefficient set dimension index =  3"},
      {"set index 30 (8 after the offset)", [](l2coef::ir_trcoef& c) { c.sets[6].index = 30; }, 106532905,
       "dimension index =  7"},
      {"group 1 total", [](l2coef::ir_trcoef& c) { c.sets[0].nchan = 1673; }, 106532905,
       "VESK RTA group 1 coefficient set is too large = 1676"},
      {"group 2 total", [](l2coef::ir_trcoef& c) { c.sets[2].nchan = 829; }, 106532905,
       "VESK RTA group 2 coefficient set is too large = 831"},
      {"group 3 total", [](l2coef::ir_trcoef& c) { c.sets[3].nchan = 68; }, 106532905,
       "VESK RTA group 3 coefficient set is too large = 68"},
      {"band count", [](l2coef::ir_trcoef& c) { c.nband = 2; }, 106532905, "This version is for VESK only: NBD = 2"},
      {"more channels of a group than declared", [](l2coef::ir_trcoef& c) { c.sets[2].nchan = 0; }, 106532902,
       "coefficient set 2 than the channel total of group 2"},
      {"layer count", [](l2coef::ir_trcoef& c) { c.nlay = 99; }, 106532965, "the layer count is 99"},
      {"negative channel count", [](l2coef::ir_trcoef& c) { c.nchan = -1; }, 106532965, "the channel count is -1"},
      {"ltop 0", [](l2coef::ir_trcoef& c) { c.ltop = 0; }, 106532965, "ltop is 0; it must be 1..100"},
      {"ltop 101", [](l2coef::ir_trcoef& c) { c.ltop = 101; }, 106532965, "ltop is 101"},
      {"group-1 coefficients wider than 7 + 32", [](l2coef::ir_trcoef& c) { c.sets[0].ncoef = 40; }, 106532965,
       "the coefficient count of set 1 is 40; it must be 7..39"},
      {"group-1 coefficients fewer than the continuum", [](l2coef::ir_trcoef& c) { c.sets[6].ncoef = 6; }, 106532965,
       "the coefficient count of set 7 is 6"},
      {"group-2 coefficients above 36", [](l2coef::ir_trcoef& c) { c.sets[1].ncoef = 37; }, 106532965,
       "the coefficient count of set 2 is 37; it must be 0..36"},
      {"group-3 coefficients above 48", [](l2coef::ir_trcoef& c) { c.sets[3].ncoef = 49; }, 106532965,
       "the coefficient count of set 4 is 49; it must be 0..48"},
      {"negative set channel count", [](l2coef::ir_trcoef& c) { c.sets[4].nchan = -1; }, 106532965,
       "the channel count of set 5 is -1"},
      {"channel set 8", [](l2coef::ir_trcoef& c) { c.channels[4].set = 30; }, 106532965,
       "the coefficient set of channel 5 is 8"},
      {"channel set 0", [](l2coef::ir_trcoef& c) { c.channels[4].set = 0; }, 106532965,
       "the coefficient set of channel 5 is 0"},
      {"a coefficient record one value short", [](l2coef::ir_trcoef& c) { c.channels[2].coef.pop_back(); }, 106532964,
       "layer coefficients"},
      {"a downwelling record one value long", [](l2coef::ir_trcoef& c) { c.channels[0].down_coef.push_back(1); },
       106532964, "downwelling coefficients"},
      {"a CO2 record for the wrong ltop", [](l2coef::ir_trcoef& c) { c.channels[0].co2_coef.resize(100 * 4); },
       106532964, "CO2 coefficients"},
      {"a layer record of 9 values", [](l2coef::ir_trcoef& c) { c.layers.pop_back(); }, 106532964, "layer record"},
      {"a missing channel", [](l2coef::ir_trcoef& c) { c.channels.pop_back(); }, 106532964, "channel record"},
      {"an eighth set record", [](l2coef::ir_trcoef& c) { c.band = {}; c.nband = 1; c.sets.push_back({}); },
       106532964, "band count"},
  };
  for (const fatal_case& f : cases) {
    SCOPED_TRACE(f.what);
    trcoef_run run("");
    l2coef::ir_trcoef c = oracle_trcoef("tavu_7.1", 7);
    f.change(c);
    // The file is written before the exit check because only the load runs in the child process.
    run.write(c);
    // The load ends a child process, so the parent's globals stay as they were and the loop can go
    // on. What the child did is judged from its exit code and the log.
    EXPECT_EXIT(run.load(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, f.code, f.text), 1) << run.pcf.log();
    // Expected once for each of these ended runs, and zero times where a failed open is merely
    // returned as a status.
    EXPECT_EQ(logged(run.pcf, 106524689), 1);
    // A numeric threshold: cases with codes 106532964 and 106532965 must also name the file path.
    // A new case with a higher code falls under the same demand.
    if (f.code >= 106532964) {
      EXPECT_EQ(logged(run.pcf, f.code, run.path), 1) << "the message names the file";
    }
    expect_clean_log(run.pcf);
  }
}

// Both counts stay below the group 1 limit of 1675 and the overall limit of 2378, so the CO2 or
// OPTRAN limit is the first one reached.
TEST(InfraredCoefficients, TooManyCo2OrOptranChannelsEndTheRun) {
  struct {
    bool co2;
    int channels;
    long code;
    const char* text;
  } const cases[] = {{true, 1301, 106532903, "channel 1301 at 650.00 cm-1 is CO2 channel 1301; at most 1300"},
                     {false, 721, 106532904, "channel 721 at 650.00 cm-1 is OPTRAN channel 721; at most 720"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.code);
    l2coef::ir_trcoef c = oracle_trcoef("tavu_7.1", 7);
    // The CO2 record holds 4 values for each layer from ltop to 100. With ltop at 100 that is one
    // layer, hence the 4 values per channel below.
    c.ltop = 100;
    // Each entry is index, coefficient count, channel count. Group 1 sets need at least the 7
    // continuum values even with no channels, while sets 2 to 4 may have 0.
    c.sets = {{1, 7, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 7, 0}, {6, 7, 0}, {7, 7, k.channels}};
    c.nchan = k.channels;
    c.channels.clear();
    for (int n = 1; n <= k.channels; ++n) {
      l2coef::ir_channel ch;
      ch.number = n;
      ch.freq = 650.0f;
      ch.set = 7;
      // 100 layers times the 7 coefficients declared for set 7.
      ch.coef.assign(700, 0.5f);
      if (k.co2) {
        ch.co2 = 1;
        ch.co2_coef.assign(4, 0.25f);
      } else {
        ch.optran = 1;
        // 300 OPTRAN levels times 9 values each.
        ch.optran_coef.assign(2700, 0.25f);
      }
      c.channels.push_back(ch);
    }
    trcoef_run run("");
    run.write(c);
    EXPECT_EXIT(run.load(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, k.code, k.text), 1) << run.pcf.log();
    // One channel fewer fills every slot.
    c.nchan = k.channels - 1;
    c.sets[6].nchan = c.nchan;
    c.channels.pop_back();
    run.write(c);
    ASSERT_EQ(run.load(), 0);
    EXPECT_EQ(k.co2 ? vesk_rta_common.chan_co2[c.nchan - 1] : vesk_rta_common.chan_optran[c.nchan - 1], c.nchan);
    // Looks at the last value of the last slot. The single CO2 layer belongs at index 99, the
    // place of layer 100, and not at index 0.
    EXPECT_EQ(k.co2 ? vesk_rta_common.coef_co2[c.nchan - 1][99][3] : vesk_rta_common.coef_optran[c.nchan - 1][299][8],
              0.25f);
  }
}

TEST(InfraredCoefficients, UnopenableFileIsReturnedAndAMissingVersionEndsTheRun) {
  {
    // Listed but absent: the open status comes back, nothing is read, the run goes on.
    trcoef_run run("");
    // Called directly and not under EXPECT_EXIT: if the reader ended the run here, the whole test
    // program would end with it.
    EXPECT_NE(run.load(), 0);
    EXPECT_EQ(freqs.nchan_ir, 0);
    EXPECT_EQ(logged(run.pcf, 106532887, run.path), 1) << run.pcf.log();
    EXPECT_EQ(logged(run.pcf, 106524689), 0);
  }
  {
    // Two versions, both valid only after the granule: no version at the time.
    test_pcf pcf;
    const std::string met = "GROUP = INVENTORYMETADATA\n  OBJECT = CalendarDate\n    NUM_VAL = 1\n    VALUE = "
                             "\"2030-01-01\"\n  END_OBJECT = CalendarDate\n  OBJECT = TimeofDay\n    NUM_VAL = 1\n    "
                             "VALUE = \"00:00:00.000000\"\n  END_OBJECT = TimeofDay\nEND_GROUP = INVENTORYMETADATA\nEND\n";
    pcf.write_text("a.met", met);
    pcf.write_text("b.met", met);
    pcf.file("SUPPORT INPUT FILES", LID, "a.bin", 1, "", "", "a.met");
    pcf.file("SUPPORT INPUT FILES", LID, "b.bin", 2, "", "", "b.met");
    pcf.param(LID + 30000, "binary");
    pcf.install();
    install_metadata_hooks();
    // Other tests look up the same LID, so the version cache is reset before this lookup.
    vers_cache_reset();
    int32_t nchan = 0, status = 0;
    // Four elements are enough only because the run ends before any frequency is stored.
    float freq[4];
    EXPECT_EXIT(read_vesk_trcoef(0, LID, nchan, freq, status, TAI), testing::ExitedWithCode(1), "");
    // The same code as for the absent file above, but the text gives the LID, since no file name
    // was found.
    EXPECT_EQ(logged(pcf, 106532887, "unknown name for LID 2001"), 1) << pcf.log();
  }
}

// The first test loads this same file under the binary switch, so the switch alone makes the
// difference. The open succeeds, and the failed header read ends the run rather than coming back
// as a status.
TEST(InfraredCoefficients, TextEncodingSwitchFailsOnTheFirstRead) {
  std::string error;
  const std::string& dir = oracle_dir(&error);
  ASSERT_FALSE(dir.empty()) << error;
  trcoef_run run(dir + "/trcoef_7.bin", "text");
  EXPECT_EXIT(run.load(), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(run.pcf, 106532964, "header"), 1) << run.pcf.log();
}

// 2378 is the largest channel count the reader accepts, so the arrays indexed by channel are
// filled to the end.
TEST(InfraredCoefficients, FullInstrumentFromTheGenerator) {
  l2coef::ir_options o;
  o.channels = 2378;
  o.seed = 7;
  const l2coef::ir_trcoef c = l2coef::make_ir_trcoef(o);
  trcoef_run run("");
  run.write(c);
  ASSERT_EQ(run.load(2), 0);
  EXPECT_EQ(freqs.nchan_ir, 2378);
  expect_store_equal(*expected_store(c), vesk_rta_common);
  // Every group used up to its declared total; ranks are a permutation (no equal frequencies).
  int top[4] = {};
  for (int i = 0; i < 2378; ++i) {
    const int g = rta_set_group(vesk_rta_common.chan_set[i]);
    top[g] = std::max(top[g], vesk_rta_common.chan_gidx[i]);
  }
  // The highest places reached in the three groups add up to the channel count only if no place is
  // shared or skipped.
  EXPECT_EQ(top[1] + top[2] + top[3], 2378);
  EXPECT_EQ(top[3], 67);
  std::vector<int> ranks(vesk_rta_common.freq_rank, vesk_rta_common.freq_rank + 2378);
  std::sort(ranks.begin(), ranks.end());
  // Equal frequencies share a rank and leave a hole after it, so the sorted ranks run 1, 2, 3 and
  // on only when all frequencies differ.
  for (int i = 0; i < 2378; ++i) ASSERT_EQ(ranks[i], i + 1);
  // The listing: every channel once; each of the 16 module changes overlaps its neighbour.
  EXPECT_EQ(logged(run.pcf, 106530824), 2378);
  EXPECT_EQ(logged(run.pcf, 106530834), 16) << run.pcf.log();
  EXPECT_EQ(logged(run.pcf, 106530833), 0);
  EXPECT_EQ(logged(run.pcf, 106530818), 7);
  EXPECT_EQ(logged(run.pcf, 106530823), 0) << "layer values only from print level 3";
  expect_clean_log(run.pcf);
}

// ---------------------------------------------------------------------------------------
// Channel order tables.

TEST(ChannelOrder, ModulesRanksAndTheListing) {
  test_pcf pcf;
  pcf.install();
  clear_tables();
  // 300 channels: module 1 (130), module 2 (144), module 3 (26), each ascending by 0.5 cm-1;
  // module 2 starts 1.5 cm-1 above the end of module 1 (a boundary), module 3 starts
  // between the last channels of module 2 (an overlap). Channels 20 and 21 share a
  // frequency.
  std::vector<float> f(300);
  // Channel 130 is at 765.0 and channel 131 at 766.5; channel 274 is at 838.0 and channel 275 at
  // 836.25. All values are multiples of 0.25, which float holds exactly, so the equality tests and
  // printed numbers below are exact.
  for (int n = 1; n <= 300; ++n) f[n - 1] = 700.0f + 0.5f * static_cast<float>(n) + (n > 130 ? 1.0f : 0.0f) -
                                             (n > 274 ? 2.25f : 0.0f);
  // Channel 21 drops from 710.5 to 710.0, the frequency of channel 20.
  f[20] = f[19];
  const int32_t n = 300;
  sort_channels(n, f.data());
  EXPECT_EQ(vesk_rta_common.chan_module[0], 1);
  EXPECT_EQ(vesk_rta_common.chan_module[129], 1);
  // Index 130 is channel 131. Modules 1 and 2 together hold 130 + 144 = 274 channels, so module 3
  // starts at index 274.
  EXPECT_EQ(vesk_rta_common.chan_module[130], 2);
  EXPECT_EQ(vesk_rta_common.chan_module[273], 2);
  EXPECT_EQ(vesk_rta_common.chan_module[274], 3);
  // 17 names of 5 characters, blank-padded, make 85. The length is given explicitly so that no
  // terminating null is needed.
  EXPECT_EQ(std::string(vesk_rta_common.module_names, 85),
            "M-12 M-11 M-10 M-09 M-08 M-07 M-06 M-05 M-04dM-04cM-03 M-04bM-04aM-02bM-01bM-02aM-01a");
  for (int i = 0; i < 300; ++i) {
    int below = 0;
    // The rank is one more than the number of strictly lower frequencies. Channel 275 at 836.25
    // has channels 1 to 270 below it and gets 271, which pushes channel 271 at 836.5 to 272.
    for (int j = 0; j < 300; ++j) below += f[j] < f[i];
    ASSERT_EQ(vesk_rta_common.freq_rank[i], below + 1) << i;
  }
  // Both have 19 channels below them and share rank 20; rank 21 is skipped and channel 22 gets 22.
  EXPECT_EQ(vesk_rta_common.freq_rank[19], vesk_rta_common.freq_rank[20]);

  print_sorted_channels(n, f.data());
  // Every channel listed once, the equal pair too.
  EXPECT_EQ(logged(pcf, 106530824), 300);
  // The leading word keeps channels 121 and 221 from matching as well.
  EXPECT_EQ(logged(pcf, 106530824, "channel 21 at"), 1);
  EXPECT_EQ(logged(pcf, 106530833, "from 765.00 to 766.50 cm-1 (gap 1.50 cm-1)"), 1) << pcf.log();
  // The step of 1.0 cm-1 from the equal pair to channel 22 lies inside module 1 and is not
  // reported as a boundary.
  EXPECT_EQ(logged(pcf, 106530833), 1);
  // Module 3 begins at 836.25 cm-1, between the channels of module 2 at 836.0 and 836.5;
  // the farthest module-2 channel within ten places is 838.0 cm-1, 8 places on.
  EXPECT_EQ(logged(pcf, 106530834, "836.00 and 838.00 cm-1 of one module are 2.00 cm-1 apart with 7 channels between"), 1)
      << pcf.log();
  // The 7 channels between are three of module 2 (836.5, 837.0, 837.5) and four of module 3
  // (836.25 to 837.75). Several pairs interleave there, yet the module change gives one message.
  EXPECT_EQ(logged(pcf, 106530834), 1);
  expect_clean_log(pcf);
}

}  // namespace
