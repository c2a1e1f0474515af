// The infrared calibration parameters: the calibration parameter, channel-properties,
// nonlinearity, polarization and quality-limit files written here by key, read into the
// stores; a wrong value ends the run with the dump of the last lines; the channel-properties
// layout follows LOCALVERSIONID; calibration views without a valid state get their times.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "cal_store.h"
#include "l1b_records.h"
#include "pge.h"
#include "science.h"
#include "smooth_fit.h"
#include "vesk_spectral.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_support_spectral.h"
#include "vesk_cal_params.h"

namespace {

// The helpers below take either a 0-based index c (0 to 2377), as the positional files and the
// stores use, or a 1-based channel number ch (1 to 2378), as the channel-properties file uses.
// Mixing the two shifts every expectation by one channel.
constexpr int NCH = VESK_CHANNELS;
// Seven lines, which the line numbers computed by text() leave out. A calibration file with only
// three lines is rejected as having too short a header, so keep the count when editing this text.
const char* const kHeader =
    "Infrared calibration input written by a test\n"
    "line 2 of the fixed header\nline 3\nline 4\nline 5\nline 6\nline 7\n";

// A positional parameter file: blocks of values, each after a comment naming its key, ten
// values to a line.
struct param_text {
  struct block {
    std::string key;
    std::vector<std::string> values;
  };
  // Kept in insertion order, because the order of the blocks is what the reader follows. A key may
  // occur more than once, so a block is addressed by its key plus an occurrence number that starts
  // at 0.
  std::vector<block> blocks;

  // Appends one block of n values, value(i) giving the text of the i-th. It returns the object
  // itself so that calls can be chained.
  param_text& add(const std::string& key, int n, const std::function<std::string(int)>& value) {
    block b{key, {}};
    for (int i = 0; i < n; ++i) b.values.push_back(value(i));
    blocks.push_back(b);
    return *this;
  }
  // The value `index` of the `occurrence`-th block named `key`.
  std::string& at(const std::string& key, int index, int occurrence = 0) {
    // The occurrence count goes down only on a matching key, since && stops before it otherwise.
    // For occurrence 2 of the thermometer weights, the first two matching blocks are passed over
    // and the third is used.
    for (block& b : blocks)
      if (b.key == key && occurrence-- == 0) return b.values.at(index);
    // A mistyped key in a test case stops here instead of leaving the file unaltered. An index
    // beyond the block throws as well, through vector::at.
    throw std::runtime_error("no key " + key);
  }
  // The text, and (in *line) the word-reader line number of that value when asked.
  std::string text(const std::string& key = "", int index = -1, int occurrence = 0, int* line = nullptr) const {
    std::string out = kHeader;
    int number = 0;   // lines after the fixed header
    for (const block& b : blocks) {
      out += "# " + b.key + "\n";
      ++number;
      for (size_t i = 0; i < b.values.size(); ++i) {
        out += b.values[i];
        out += (i % 10 == 9 || i + 1 == b.values.size()) ? "\n" : " ";
        // This must come before the increment below. At this point number still counts finished
        // lines, so the line being filled is number + 1, also for the tenth value, which closes
        // its line.
        if (b.key == key && static_cast<int>(i) == index && occurrence == 0 && line) *line = number + 1;
        if (i % 10 == 9 || i + 1 == b.values.size()) ++number;
      }
      // Counts down after the whole block, so the test above sees 0 only within the wanted
      // occurrence. Later blocks of the same key see a negative count and leave *line alone.
      if (b.key == key) --occurrence;
    }
    return out;
  }
};

// Ten significant digits drop the rounding residue of the generating arithmetic: 0.001 * 2377 -
// 1.0 is written as 1.377, which the tests can then compare with the plain literal.
std::string fmt(double v) {
  char s[40];
  std::snprintf(s, sizeof s, "%.10g", v);
  return s;
}
std::string num(long v) { return std::to_string(v); }

// Module m covers channels 140 m .. 140 m + 139 (the last one up to 2377).
int first_of(int m) { return 140 * m; }
// Seventeen modules of 140 would reach 2380 channels, so the last one is cut: module 16 runs from
// 2240 to 2377 and holds 138 channels.
int last_of(int m) { return m == VESK_MODULES - 1 ? NCH - 1 : 140 * m + 139; }

// The blocks must stay in this order. Most values depend on their index, so a block read shifted
// or into the wrong store shows up. NumRefChannels appears twice, first as the count 3 and then as
// the three channel indices; changing one means changing the other. The reference and moon
// channels are 0-based here, while the four Rdiff channels are 1-based, which is why 2378 is a
// legal value for M9.
param_text cal_param_file() {
  param_text p;
  p.add("VESK thermometer bias", NCH, [](int c) { return fmt(0.001 * c - 1.0); });
  for (int t = 0; t < 4; ++t)
    p.add("VESK thermometer weights", VESK_MODULES, [t](int m) { return fmt(0.1 * t + 0.01 * m); });
  p.add("VESK Do DCR flag", VESK_MODULES, [](int m) { return num(m % 2); });
  p.add("VESK Minimum offset", VESK_MODULES, [](int m) { return fmt(-100.0 - m); });
  p.add("VESK Maximum offset", VESK_MODULES, [](int m) { return fmt(4000.0 + m); });
  p.add("VESK Minimum gain", VESK_MODULES, [](int m) { return fmt(-5.0 - m); });
  p.add("VESK Maximum gain", VESK_MODULES, [](int m) { return fmt(5.0 + m); });
  p.add("VESK first channel", VESK_MODULES, [](int m) { return num(first_of(m)); });
  p.add("VESK last channel", VESK_MODULES, [](int m) { return num(last_of(m)); });
  p.add("dcr_latency", 1, [](int) { return "2"; });
  p.add("NumRefChannels", 1, [](int) { return "3"; });
  p.add("NumRefChannels", 3, [](int i) { return num(std::vector<int>{0, 1000, 2377}[i]); });
  p.add("NumMoonChannels", 1, [](int) { return "4"; });
  p.add("NumMoonCheckChannels", 1, [](int) { return "2"; });
  p.add("MoonChannels", 4, [](int i) { return num(10 * (i + 1)); });
  p.add("Rdiff_swindow_M1a_chan", 1, [](int) { return "100"; });
  p.add("Rdiff_swindow_M2a_chan", 1, [](int) { return "200"; });
  p.add("Rdiff_lwindow_M8_chan", 1, [](int) { return "300"; });
  p.add("Rdiff_lwindow_M9_chan", 1, [](int) { return "2378"; });
  p.add("Rdiff_swindow_threshold", 1, [](int) { return "3.5"; });
  p.add("Rdiff_lwindow_threshold", 1, [](int) { return "4.5"; });
  p.add("filter_c", 8, [](int i) { return num(std::vector<int>{1, 0, 1, 1, 0, 0, 1, 1}[i]); });
  p.add("N_width", 3, [](int i) { return num(3 + i); });
  p.add("viewang_ft45_limit", 2, [](int i) { return i ? "49.5" : "-49.5"; });
  p.add("spaceview_flag", 1, [](int) { return "1"; });
  p.add("sun_glint_threshold", 1, [](int) { return "20000"; });
  p.add("nedn", NCH, [](int c) { return fmt(0.5 + 0.001 * c); });
  p.add("nednlimit_lo", NCH, [](int c) { return fmt(0.1 + 0.0001 * c); });
  p.add("nednlimit_hi", NCH, [](int c) { return fmt(5.0 + 0.001 * c); });
  return p;
}

// Row 0 gives 100 to 106 and row 1 gives 1100 to 1106, so the two limit rows cannot be confused.
// Channel 11 of row 0, for example, has 11 % 7 = 4 and thus 104.
double qa_value(int row, int c) { return 100.0 + 1000.0 * row + c % 7; }

// Each channel block holds both rows one after the other, so value i belongs to row i / NCH and
// channel i % NCH; value 2378 is row 1, channel 0. The signal limits carry the opposite sign of
// the count limits, which tells them apart even where, as for the blackbody, both blocks have the
// same key.
param_text qa_file() {
  param_text p;
  auto rows = [&p](const std::string& key, double sign) {
    p.add(key, 2 * NCH, [sign](int i) { return fmt(sign * qa_value(i / NCH, i % NCH)); });
  };
  rows("input_scene_counts_limit[2][NUM_CHANNELS_VESK]", 1);
  for (int v = 0; v < 4; ++v) rows("input_space_counts_limit[2][NUM_CHANNELS_VESK]", 1);
  for (int v = 0; v < 4; ++v) rows("input_space_signals_limit[2][NUM_CHANNELS_VESK]", -1);
  rows("input_bb_counts_limit[2][NUM_CHANNELS_VESK]", 1);
  rows("input_bb_counts_limit[2][NUM_CHANNELS_VESK]", -1);
  rows("input_spec_counts_limit[2][NUM_CHANNELS_VESK]", 1);
  for (int i = 0; i < 13; ++i) p.add("temp limit", 2, [i](int j) { return fmt(200.0 + i + 100.0 * j); });
  p.add("input_chopper_phase_err_limit[2]", 2, [](int j) { return j ? "2.5" : "-2.5"; });
  return p;
}

param_text nonlinearity_file() {
  param_text p;
  p.add("nonlinearity correction coefs a2", NCH, [](int c) { return fmt(1e-6 * c - 1e-3); });
  p.add("emissivity Eobc", NCH, [](int c) { return fmt(0.9 + 1e-5 * c); });
  p.add("emissivity Ecav", NCH, [](int c) { return fmt(0.95 + 1e-5 * c); });
  p.add("SNR FAC", NCH, [](int c) { return fmt(1.0 + 0.25 * (c % 4)); });
  return p;
}

// The angles run from -90 to 90 degrees and repeat every 181 channels: channel 0 has -90 and
// channel 135 has 45. The loaded store is expected to hold these as -pi/2 and pi/4.
param_text polarization_file() {
  param_text p;
  p.add("PrPt", NCH, [](int c) { return fmt(0.001 * (c % 50)); });
  p.add("polarization angles", NCH, [](int c) { return fmt(c % 181 - 90.0); });
  p.add("number_samples_ave", 1, [](int) { return "5"; });
  p.add("number_samples_linear", 1, [](int) { return "12"; });
  return p;
}

// Channel-properties lines: channel, frequency, module, integer, NEdT, five reals, then
// (new layout) the A/B state, the quality flag and the bad flag.
double freq_of(int ch) { return 649.5 + 0.5 * ch; }
double nedt_of(int ch) { return 0.1 + 0.0005 * ch; }
// The three flags repeat with periods 4, 2 and 5, so reading one column in place of another gives
// a wrong value for some of the channels checked. Channel 5, for instance, has state 1, quality 1
// and bad 1, but channel 2 has 2, 0 and 0.
int ab_of(int ch) { return ch % 4; }
int quality_of(int ch) { return ch % 2; }
int bad_of(int ch) { return ch % 5 == 0 ? 1 : 0; }

std::string chan_prop_file(bool new_layout, const std::string& extra_line = "") {
  std::string s = "! channel properties written by a test\n!chan freq module ...\n";
  char line[300];
  for (int ch = NCH; ch >= 1; --ch) {   // any order
    if (new_layout)
      std::snprintf(line, sizeof line, "%5d %10.4f M-%02d %3d %7.4f 1.0 2.0 3.0 4.0 5.0 %d %d %d\n", ch, freq_of(ch),
                    ch % 17, ch % 9, nedt_of(ch), ab_of(ch), quality_of(ch), bad_of(ch));
    else
      std::snprintf(line, sizeof line, "%5d %10.4f M-%02d %3d %7.4f 1.0 2.0 3.0 4.0 5.0 %d %d\n", ch, freq_of(ch),
                    ch % 17, ch % 9, nedt_of(ch), quality_of(ch), bad_of(ch));
    s += line;
    // Adds an empty line and a comment after channel 1189. Both must be skipped as data and still
    // be counted in the line numbers of messages.
    if (ch == NCH / 2) s += "\n!   a comment between the lines\n";
  }
  return s + extra_line;
}

// The smallest metadata text from which the version can be looked up: one group with the
// LOCALVERSIONID object and its quoted value.
std::string met_text(const std::string& local_version) {
  return "GROUP = INVENTORYMETADATA\n  OBJECT = LOCALVERSIONID\n    NUM_VAL = 1\n    VALUE = \"" + local_version +
         "\"\n  END_OBJECT = LOCALVERSIONID\nEND_GROUP = INVENTORYMETADATA\nEND\n";
}

// Every file of the parameters, replaceable one by one.
struct param_files {
  // The members start as a complete, loadable set, so a test replaces just the one it is about and
  // any failure comes from that change.
  std::string cal = cal_param_file().text();
  std::string qa = qa_file().text();
  std::string nonlinearity = nonlinearity_file().text();
  std::string polarization = polarization_file().text();
  std::string chan_prop = chan_prop_file(true);
  // Must agree with the layout of chan_prop: the 6 after the first character selects the new
  // layout. A test that writes old-layout lines has to change this too, unless the mismatch is
  // what it tests.
  std::string local_version = "v6.1";
  std::string features;   // the spectral feature file, when not empty
  bool with_met = true;
  bool with_cal = true;

  // Writes the files and lists them under their logical identifiers; pcf.install() comes last,
  // after every entry has been added. Tests that need a file listed but absent delete it after
  // this call.
  void install(test_pcf& pcf) const {
    pcf.write_text("calparam.txt", cal);
    pcf.write_text("qalimits.txt", qa);
    pcf.write_text("nonlin.txt", nonlinearity);
    pcf.write_text("polar.txt", polarization);
    pcf.write_text("chanprop.txt", chan_prop);
    // The file is written in either case. Leaving out only the entry gives the case of an input
    // that is not listed, as opposed to one that cannot be opened.
    if (with_cal) pcf.support_input(LID_VESK_CAL_PARAM, "calparam.txt");
    pcf.support_input(LID_VESK_QA_LIMITS, "qalimits.txt");
    pcf.support_input(LID_VESK_NONLINEARITY, "nonlin.txt");
    pcf.support_input(LID_VESK_POLARIZATION, "polar.txt");
    if (!features.empty()) {
      pcf.write_text("features.txt", features);
      pcf.support_input(LID_VESK_SPECTRAL_FEATURES, "features.txt");
    }
    // The version reaches the reader through the metadata file attached to the channel-properties
    // entry. Without that attachment there is no LOCALVERSIONID, and the run is expected to end.
    if (with_met) {
      pcf.write_text("chanprop.met", met_text(local_version));
      pcf.file("SUPPORT INPUT FILES", LID_VESK_CHAN_PROP, "chanprop.txt", 1, "", "", "chanprop.met");
    } else {
      pcf.support_input(LID_VESK_CHAN_PROP, "chanprop.txt");
    }
    pcf.install();
  }
};

// A calibration store of one granule of three scan sets (slots 1-3) whose space views are
// all usable.
void small_store() {
  // Zeroing sets every view's state to 0, which counts as usable, and its time to 0. The
  // initialization also fills view times and ends the run if it finds no usable space view, so
  // each test that calls it needs such a store first.
  std::memset(calib_footprint_data_vesk, 0, sizeof calib_footprint_data_vesk);
  first_valid_scanset = first_scanset_to_calibrate = 1;
  last_scanset_to_calibrate = last_valid_scanset = 3;
}

class VeskParams : public testing::Test {
 protected:
  // These are globals that outlive a test. The print level is 1 because the message about a
  // feature file read successfully appears at level 1 and not at 0; the header is cleared so that
  // no test sees an earlier one's channel lists.
  void SetUp() override {
    print_Level1B = 1;
    small_store();
    std::memset(&granhdr_vesk, 0, sizeof granhdr_vesk);
  }
  test_pcf pcf;
};

TEST_F(VeskParams, EveryFileLoadsIntoItsStores) {
  param_files files;
  files.install(pcf);
  // Starts at the opposite of the expected result, so the check for 0 further down proves that the
  // initialization cleared it.
  spectral_init_ok = 1;
  init_calc_coefs_vesk();

  // Calibration parameters.
  EXPECT_DOUBLE_EQ(temp_bias0[0], -1.0);
  EXPECT_DOUBLE_EQ(temp_bias0[2377], 1.377);
  for (int m : {0, 7, 16}) {
    for (int t = 0; t < 4; ++t) EXPECT_DOUBLE_EQ(vesk_chan_block[m].therm_weight[t], 0.1 * t + 0.01 * m);
    EXPECT_EQ(vesk_chan_block[m].do_dcr, m % 2);
    EXPECT_DOUBLE_EQ(vesk_chan_block[m].min_offset, -100.0 - m);
    EXPECT_DOUBLE_EQ(vesk_chan_block[m].max_offset, 4000.0 + m);
    EXPECT_DOUBLE_EQ(vesk_chan_block[m].min_gain, -5.0 - m);
    EXPECT_DOUBLE_EQ(vesk_chan_block[m].max_gain, 5.0 + m);
    EXPECT_EQ(vesk_chan_block[m].first_channel, first_of(m));
    EXPECT_EQ(vesk_chan_block[m].last_channel, last_of(m));
  }
  // The indices sit on both sides of module borders: 139 is in block 0 and 140 in block 1, 2239 in
  // block 15 and 2240 in block 16.
  for (int c : {0, 139, 140, 1000, 2239, 2240, 2377}) EXPECT_EQ(block_num[c], std::min(c / 140, 16)) << c;
  EXPECT_EQ(dcr_latency, 2);
  EXPECT_EQ(granhdr_vesk.NumRefChannels, 3);
  EXPECT_EQ(granhdr_vesk.RefChannels[0], 1);      // 1-based from the file's 0-based values
  EXPECT_EQ(granhdr_vesk.RefChannels[1], 1001);
  EXPECT_EQ(granhdr_vesk.RefChannels[2], 2378);
  // The header was zeroed in SetUp, so -1 here shows that the reader marks the unused entries
  // after the three listed channels, up to the end at index 99.
  EXPECT_EQ(granhdr_vesk.RefChannels[3], -1);
  EXPECT_EQ(granhdr_vesk.RefChannels[99], -1);
  EXPECT_EQ(num_moon_channels, 4);
  EXPECT_EQ(num_moon_check_channels, 2);
  EXPECT_EQ(moon_channels[0], 11);
  EXPECT_EQ(moon_channels[3], 41);
  // Unlike the reference channels above, these four are kept exactly as written in the file, with
  // no shift by one.
  EXPECT_EQ(granhdr_vesk.Rdiff_swindow_M1a_chan, 100);
  EXPECT_EQ(granhdr_vesk.Rdiff_swindow_M2a_chan, 200);
  EXPECT_EQ(granhdr_vesk.Rdiff_lwindow_M8_chan, 300);
  EXPECT_EQ(granhdr_vesk.Rdiff_lwindow_M9_chan, 2378);
  EXPECT_FLOAT_EQ(Rdiff_swindow_threshold, 3.5f);
  EXPECT_FLOAT_EQ(Rdiff_lwindow_threshold, 4.5f);
  EXPECT_EQ(std::vector<int32_t>(filter_c, filter_c + 8), (std::vector<int32_t>{1, 0, 1, 1, 0, 0, 1, 1}));
  // One block, N_width, feeds three separate variables: its values 3, 4 and 5 go in order to the
  // general, report and moon widths.
  EXPECT_EQ(N_width, 3);
  EXPECT_EQ(N_width_report, 4);
  EXPECT_EQ(N_width_moon, 5);
  EXPECT_DOUBLE_EQ(viewang_ft45_lo_limit, -49.5);
  EXPECT_DOUBLE_EQ(viewang_ft45_hi_limit, 49.5);
  EXPECT_EQ(spaceview_flag, 1);
  EXPECT_DOUBLE_EQ(sun_glint_threshold_vesk, 20000.0);
  EXPECT_DOUBLE_EQ(nedn[1234], 0.5 + 1.234);
  EXPECT_DOUBLE_EQ(nednlimit_lo[2377], 0.1 + 0.2377);
  EXPECT_DOUBLE_EQ(nednlimit_hi[5], 5.005);

  // Channel properties (new layout).
  for (int ch : {1, 2, 3, 4, 5, 1189, 2377, 2378}) {
    const int c = ch - 1;
    EXPECT_FLOAT_EQ(freqs.freq[freqs_ir_index(ch)], static_cast<float>(freq_of(ch))) << ch;
    EXPECT_FLOAT_EQ(freqs.nedt[freqs_ir_index(ch)], static_cast<float>(nedt_of(ch))) << ch;
    // The noise is derived from the stored single-precision temperature difference, hence the cast
    // before the conversion to radiance.
    EXPECT_FLOAT_EQ(freqs.noise[freqs_ir_index(ch)], vesk_nen(freq_of(ch), static_cast<float>(nedt_of(ch))));
    EXPECT_EQ(AB_state_flag[c], ab_of(ch)) << ch;
    // The A/B state is stored twice, in its own flag array and in the granule header, and the two
    // must agree.
    EXPECT_EQ(granhdr_vesk.ExcludedChans[c], ab_of(ch)) << ch;
    EXPECT_EQ(quality_detector_flag[c], quality_of(ch)) << ch;
    EXPECT_EQ(bad_detector_flag[c], bad_of(ch)) << ch;
  }
  // Nonlinearity, polarization (degrees kept in radians).
  EXPECT_DOUBLE_EQ(vesk_nonlinearity_param.a2[0], -1e-3);
  EXPECT_DOUBLE_EQ(vesk_nonlinearity_param.Eobc[100], 0.901);
  EXPECT_DOUBLE_EQ(vesk_nonlinearity_param.Ecav[2377], 0.95 + 0.02377);
  EXPECT_FLOAT_EQ(snr_fac[3], 1.75f);
  EXPECT_DOUBLE_EQ(polarization_param.PrPt[49], 0.049);
  EXPECT_DOUBLE_EQ(polarization_param.angle[0], -std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(polarization_param.angle[135], std::numbers::pi / 4);
  EXPECT_EQ(num_samples_ave, 5);
  EXPECT_EQ(num_samples_linear, 12);
  // Quality limits: the second blackbody-count block is the blackbody-signal limits.
  EXPECT_DOUBLE_EQ(vesk_qa.scene_counts[0][6], qa_value(0, 6));
  EXPECT_DOUBLE_EQ(vesk_qa.scene_counts[1][2377], qa_value(1, 2377));
  EXPECT_DOUBLE_EQ(vesk_qa.space_counts[3][1][10], qa_value(1, 10));
  EXPECT_DOUBLE_EQ(vesk_qa.space_signals[2][0][11], -qa_value(0, 11));
  EXPECT_DOUBLE_EQ(vesk_qa.bb_counts[1][12], qa_value(1, 12));
  // Comes from the second block with the blackbody counts key. Its negative sign proves that the
  // block was not read over the count limits.
  EXPECT_DOUBLE_EQ(vesk_qa.bb_signals[1][12], -qa_value(1, 12));
  EXPECT_DOUBLE_EQ(vesk_qa.spec_counts[0][13], qa_value(0, 13));
  for (int i = 0; i < 13; ++i) {
    EXPECT_DOUBLE_EQ(vesk_qa.temps[i][0], 200.0 + i) << i;
    EXPECT_DOUBLE_EQ(vesk_qa.temps[i][1], 300.0 + i) << i;
  }
  EXPECT_DOUBLE_EQ(vesk_qa.temps[VESK_QA_CHOPPER_PHASE_ERR][0], -2.5);
  EXPECT_DOUBLE_EQ(vesk_qa.temps[VESK_QA_CHOPPER_PHASE_ERR][1], 2.5);

  // Without a feature file the run goes on without spectral calibration.
  EXPECT_EQ(spectral_init_ok, 0);
  EXPECT_EQ(logged(pcf, L1BVIR_SPEC_FILE_OPEN, "(logical identifier 3010)"), 1);
  EXPECT_EQ(logged(pcf, L1BVIR_VESK_PARAMS_READ), 1);
  expect_clean_log(pcf);
}

// A feature file that cannot be used switches the spectral calibration off, and says so at
// every print level.
TEST_F(VeskParams, TheSpectralSwitchFollowsTheFeatureFile) {
  struct c {
    const char* what;
    std::string features;
    int32_t ok;
    long code;   // the message of an unusable file
  } const cases[] = {
      {"a readable feature file", fx_instrument().file().text(), 1, 0},
      {"a feature file without its header", "# one line\n", 0, L1BVIR_SPEC_FILE_HEADER},
      {"no feature file listed", "", 0, L1BVIR_SPEC_FILE_OPEN},
  };
  for (const c& k : cases)
    for (int level : {0, 1}) {
      SCOPED_TRACE(std::string(k.what) + ", print level " + std::to_string(level));
      test_pcf run;
      param_files files;
      files.features = k.features;
      files.install(run);
      print_Level1B = level;
      // Preset to the wrong answer, so each case has to change the switch in its own direction
      // whatever the run before it left behind.
      spectral_init_ok = 1 - k.ok;
      init_calc_coefs_vesk();
      EXPECT_EQ(spectral_init_ok, k.ok);
      // A successful read is reported once at print level 1 and not at level 0; an unusable file
      // gives 0 at both levels. The message about going on without spectral calibration, checked
      // next, does not depend on the level.
      EXPECT_EQ(logged(run, L1BVIR_SPEC_FILE_READ), k.ok * level);
      if (k.code) {
        EXPECT_EQ(logged(run, k.code, "the run goes on without spectral calibration"), 1) << run.log();
      }
      // The feature data are global, so they are released before the next pass loads its own.
      clean_up_feature();
    }
}

// Lines of the dump of recent lines, in the order logged.
std::vector<int> dumped(const test_pcf& pcf) {
  std::vector<int> numbers;
  for (const std::string& l : log_lines(pcf, PARAM_LINE, "report_buffer_contents: Line ")) {
    // 29 is the length of the searched text, so the substring starts at the line number; stoi
    // stops at the first character after the digits.
    const size_t p = l.find("report_buffer_contents: Line ") + 29;
    numbers.push_back(std::stoi(l.substr(p)));
  }
  return numbers;
}

TEST_F(VeskParams, AValueOutOfRangeEndsTheRunWithTheLastFiftyLines) {
  // Each case changes one value of an otherwise good file. The expected item is the key with the
  // index appended, or the bare key for a block of one value. A first channel of -1 is reported as
  // not a number rather than out of range, because the field takes unsigned values. The second
  // blackbody block is reported under its counts key, although it holds signal limits.
  struct bad_value {
    const char* file;   // "cal", "qa", "nonlin", "polar"
    const char* key;
    int occurrence;
    int index;
    const char* value;
    long code;
    const char* item;   // as the message names it
  } const cases[] = {
      // 0-based channel indices: 2378 would be one past the module table.
      {"cal", "VESK last channel", 0, 16, "2378", PARAM_UL_RANGE, "VESK last channel[16]"},
      {"cal", "VESK first channel", 0, 3, "-1", PARAM_NOT_NUMBER, "VESK first channel[3]"},
      {"cal", "VESK thermometer weights", 2, 5, "2.01", PARAM_DOUBLE_RANGE, "VESK thermometer weights[5]"},
      {"cal", "NumRefChannels", 1, 2, "2378", PARAM_UL_RANGE, "NumRefChannels[2]"},
      {"cal", "dcr_latency", 0, 0, "0", PARAM_UL_RANGE, "dcr_latency"},
      {"cal", "nednlimit_hi", 0, 2377, "1e6", PARAM_DOUBLE_RANGE, "nednlimit_hi[2377]"},
      {"qa", "input_chopper_phase_err_limit[2]", 0, 1, "10.5", PARAM_DOUBLE_RANGE,
       "input_chopper_phase_err_limit[2][1]"},
      {"qa", "input_bb_counts_limit[2][NUM_CHANNELS_VESK]", 1, 20, "-60001", PARAM_DOUBLE_RANGE,
       "input_bb_counts_limit[2][NUM_CHANNELS_VESK][20]"},
      {"nonlin", "emissivity Eobc", 0, 7, "-0.5", PARAM_DOUBLE_RANGE, "emissivity Eobc[7]"},
      {"polar", "number_samples_linear", 0, 0, "101", PARAM_UL_RANGE, "number_samples_linear"},
  };
  for (const bad_value& b : cases) {
    SCOPED_TRACE(b.item);
    test_pcf run;
    param_files files;
    param_text p = std::string(b.file) == "cal"      ? cal_param_file()
                   : std::string(b.file) == "qa"     ? qa_file()
                   : std::string(b.file) == "nonlin" ? nonlinearity_file()
                                                     : polarization_file();
    p.at(b.key, b.index, b.occurrence) = b.value;
    int line = 0;
    const std::string text = p.text(b.key, b.index, b.occurrence, &line);
    (std::string(b.file) == "cal"      ? files.cal
     : std::string(b.file) == "qa"     ? files.qa
     : std::string(b.file) == "nonlin" ? files.nonlinearity
                                       : files.polarization) = text;
    files.install(run);
    // The call runs in a child process, since it ends with exit(1). Whatever it stores is lost
    // with the child; the checks that follow rely on the log it leaves behind.
    EXPECT_EXIT(init_calc_coefs_vesk(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run, b.code, b.item), 1) << run.log();
    std::vector<int> expect;
    for (int n = std::max(1, line - 50); n <= line; ++n) expect.push_back(n);
    EXPECT_EQ(dumped(run), expect);
    expect_clean_log(run);
  }
}

TEST_F(VeskParams, MissingOrUnreadableFilesAreFatal) {
  struct missing {
    const char* what;
    // Each setup calls install itself, because some cases change the files before it and one
    // deletes a file after it.
    std::function<void(param_files&, test_pcf&)> setup;
    long code;
    const char* text;
  } const cases[] = {
      {"no calibration parameter file",
       [](param_files& f, test_pcf& p) {
         f.with_cal = false;
         f.install(p);
       },
       L1BVIR_VESK_NO_INPUT, "(couldn't get a good config file LID 3005)"},
      {"calibration parameter header too short",
       [](param_files& f, test_pcf& p) {
         f.cal = "only\nthree\nlines\n";
         f.install(p);
       },
       L1BVIR_VESK_INPUT_HEADER, "logical identifier 3005 version 1"},
      {"no LOCALVERSIONID", [](param_files& f, test_pcf& p) {
         f.with_met = false;
         f.install(p);
       },
       L1BVIR_VESK_NO_LOCALVERSION, "identifier 2014 version 1"},
      {"a channel number past the last channel",
       [](param_files& f, test_pcf& p) {
         f.chan_prop = chan_prop_file(true, "2379 700.0 M-01 1 0.2 1 2 3 4 5 0 0 0\n");
         f.install(p);
       },
       L1BVIR_VESK_BAD_CHANNEL_LINE, "line 2383 (new layout) cannot be used: 2379 700.0"},
      {"an old-layout line under a new-layout version",
       [](param_files& f, test_pcf& p) {
         f.chan_prop = chan_prop_file(false);
         f.install(p);
       },
       L1BVIR_VESK_BAD_CHANNEL_LINE, "line 3 (new layout)"},
      {"a module's offset limits reversed",
       [](param_files& f, test_pcf& p) {
         param_text t = cal_param_file();
         // The value is legal by itself and wrong only against its partner: index 4 has the
         // minimum -100 - 4 = -104, above -200. Messages count modules from 1, so index 4 is
         // module 5.
         t.at("VESK Maximum offset", 4) = "-200";
         f.cal = t.text();
         f.install(p);
       },
       L1BVIR_PARAM_INCONSISTENT, "module 5: VESK Minimum offset -104 lies above VESK Maximum offset -200"},
      {"a module's gain limits reversed",
       [](param_files& f, test_pcf& p) {
         param_text t = cal_param_file();
         t.at("VESK Maximum gain", 0) = "-6";
         f.cal = t.text();
         f.install(p);
       },
       L1BVIR_PARAM_INCONSISTENT, "module 1: VESK Minimum gain -5 lies above VESK Maximum gain -6"},
      {"a module's first channel after its last",
       [](param_files& f, test_pcf& p) {
         param_text t = cal_param_file();
         // Both numbers are valid channel indices; only their order is wrong. This case covers the
         // last module, reported as module 17.
         t.at("VESK first channel", 16) = "2377";
         t.at("VESK last channel", 16) = "2300";
         f.cal = t.text();
         f.install(p);
       },
       L1BVIR_PARAM_INCONSISTENT, "module 17: VESK first channel 2377 lies after VESK last channel 2300"},
      {"a channel-properties file of comments only",
       [](param_files& f, test_pcf& p) {
         f.chan_prop = "! nothing but comments\n!\n";
         f.install(p);
       },
       L1BVIR_VESK_CHANNELS_MISSING, "lists 0 of the 2378 channels (the first missing is channel 1)"},
      {"an empty channel-properties file",
       [](param_files& f, test_pcf& p) {
         f.chan_prop = "";
         f.install(p);
       },
       L1BVIR_VESK_CHANNELS_MISSING, "lists 0 of the 2378 channels"},
      {"a channel-properties file cut short",
       [](param_files& f, test_pcf& p) {
         // Channels are written in descending order, so cutting before channel 1000 leaves 2378 -
         // 1001 + 1 = 1378 channels, and the first one missing is channel 1. The + 1 keeps the
         // line end of channel 1001, so the last line left is complete.
         const std::string whole = chan_prop_file(true);
         f.chan_prop = whole.substr(0, whole.find("\n 1000 ") + 1);   // channels 2378 down to 1001
         f.install(p);
       },
       L1BVIR_VESK_CHANNELS_MISSING, "lists 1378 of the 2378 channels (the first missing is channel 1)"},
      {"a channel listed twice",
       [](param_files& f, test_pcf& p) {
         // Channel 700 already has a good line further up. The repetition is an error by itself,
         // even though all fields of the new line can be read.
         f.chan_prop = chan_prop_file(true, "  700   999.0000 M-01   1  0.2000 1.0 2.0 3.0 4.0 5.0 0 0 0\n");
         f.install(p);
       },
       L1BVIR_VESK_CHANNEL_VALUE, "line 2383: channel 700 is listed a second time"},
      {"a frequency that is not a number",
       [](param_files& f, test_pcf& p) {
         std::string t = chan_prop_file(true);
         // Frequency 649.5 + 0.5 * 2378 = 1838.5 identifies the line of channel 2378. The
         // replacement has the same 11 characters, so the columns do not move. The word nan does
         // parse as a floating-point number, so it takes a check of the value to reject it.
         t.replace(t.find(" 1838.5000 "), 11, "       nan ");   // channel 2378
         f.chan_prop = t;
         f.install(p);
       },
       L1BVIR_VESK_CHANNEL_VALUE, "line 3: channel 2378: frequency nan is not a wavenumber"},
      {"a noise that is infinite",
       [](param_files& f, test_pcf& p) {
         std::string t = chan_prop_file(true);
         const size_t at = t.find(" 1838.5000 ");
         // The search starts at the frequency of channel 2378, whose noise is 0.1 + 0.0005 * 2378
         // = 1.289, so that the value replaced belongs to this channel.
         t.replace(t.find(" 1.2890 ", at), 8, "  inf   ");
         f.chan_prop = t;
         f.install(p);
       },
       L1BVIR_VESK_CHANNEL_VALUE, "channel 2378: noise inf is not a temperature difference"},
      {"a line without end",
       [](param_files& f, test_pcf& p) {
         // 5000 digits without a line end, far longer than any regular line. It must be reported
         // as one unusable line, number 2383.
         f.chan_prop = chan_prop_file(true) + std::string(5000, '7');
         f.install(p);
       },
       L1BVIR_VESK_BAD_CHANNEL_LINE, "line 2383 (new layout) cannot be used"},
      {"no nonlinearity file",
       [](param_files& f, test_pcf& p) {
         // The entry stays listed while the file itself is gone, so this fails on opening and not
         // on looking up the identifier.
         f.install(p);
         std::remove(p.path("nonlin.txt").c_str());
       },
       L1BVIR_VESK_NO_INPUT, "(cannot open logical identifier 3011 version 1)"},
  };
  for (const missing& m : cases) {
    SCOPED_TRACE(m.what);
    test_pcf run;
    param_files files;
    m.setup(files, run);
    EXPECT_EXIT(init_calc_coefs_vesk(), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run, m.code, m.text), 1) << run.log();
    expect_clean_log(run);
  }
}

TEST_F(VeskParams, TheLocalVersionChoosesTheLayout) {
  // A version means the old layout when its second character is a digit below 6 and a dot follows;
  // the first character does not matter. So x5.y and 05.1 are old, x6.y is new, and x5 or x5y,
  // lacking the dot in third place, count as new. The colon case checks the character right after
  // 9 in ASCII. Empty and null versions also give the new layout.
  struct layout_case {
    const char* local_version;
    bool old;
  } const cases[] = {{"x5.y", true}, {"x6.y", false}, {"05.1", true}, {"x0.", true},  {"x9.1", false},
                     {"x5y", false}, {"x5", false},   {"x", false},    {"", false},     {"Unspecified", false},
                     {"x:.1", false}};
  for (const layout_case& c : cases) EXPECT_EQ(vesk_chan_prop_old_layout(c.local_version), c.old) << c.local_version;
  EXPECT_FALSE(vesk_chan_prop_old_layout(nullptr));

  // An old-layout file read end to end: two flags per line, the A/B state stays 0, even for
  // a channel whose new-layout flags were read earlier in the run.
  std::memset(AB_state_flag, 1, sizeof AB_state_flag);
  param_files files;
  files.chan_prop = chan_prop_file(false);
  files.local_version = "x5.y";
  files.install(pcf);
  // Called directly, without the rest of the initialization, and in this process, so the stores
  // can be checked afterwards. The flags were filled with nonzero bytes before, so a 0 below must
  // have been written by this call.
  read_corr_param();
  for (int ch : {1, 2, 3, 7, 2378}) {
    EXPECT_EQ(AB_state_flag[ch - 1], 0) << ch;
    EXPECT_EQ(granhdr_vesk.ExcludedChans[ch - 1], 0) << ch;
    EXPECT_EQ(quality_detector_flag[ch - 1], quality_of(ch)) << ch;
    EXPECT_EQ(bad_detector_flag[ch - 1], bad_of(ch)) << ch;
    EXPECT_FLOAT_EQ(freqs.nedt[freqs_ir_index(ch)], static_cast<float>(nedt_of(ch)));
  }
  // Only channel lines are counted; the comments and the empty line in the middle are not.
  EXPECT_EQ(logged(pcf, L1BVIR_VESK_CHANPROP_READ, "\"x5.y\": old layout, 2378 channel lines"), 1) << pcf.log();
}

// The noise is the radiance step from 250 K up to 250 K plus the temperature difference: for 0.5 K
// at 2400 it is Planck at 250.5 K minus Planck at 250 K. A difference of zero must give exactly
// zero.
TEST(VeskNen, NoiseEquivalentRadianceAt250K) {
  EXPECT_NEAR(vesk_nen(900.0, 0.2f), 0.20510, 5e-6);
  // A difference of two Planck radiances 0.2 K apart, above and below 250 K.
  EXPECT_NEAR(vesk_nen(2400.0, 0.5f), dbl_planck(250.5, 2400.0) - dbl_planck(250.0, 2400.0), 1e-9);
  EXPECT_EQ(vesk_nen(700.0, 0.0f), 0.0f);
}

// View times: slot k, scan s, position p is at base + 8 (k - 1) + 8/3 (s - 1) + 8/357 slot(p).
double view_time(double base, int k, int s, int p) {
  // A scan of 8/3 s spans 119 steps of 8/357 s. Positions 3 and 4 at steps 117 and 118 are
  // therefore the last two before the next scan's position 1. Positions are not in time order: 5
  // and 6, at steps 7 and 12, come before 3 and 4.
  static const int slot[6] = {0, 1, 117, 118, 7, 12};
  return base + 8.0 * (k - 1) + 8.0 / 3.0 * (s - 1) + 8.0 / 357.0 * slot[p - 1];
}

TEST_F(VeskParams, ViewsWithoutAValidStateGetTheTimeOfTheirSlot) {
  const double base = 3.4e8;
  struct store_case {
    const char* what;
    // Slots, counted from 1. The valid range includes neighbours outside the range to calibrate.
    // Bad views are filled over the whole valid range, but the reference view is looked for from
    // the first slot to calibrate: in the first case slot 1 has good views, yet the reference is
    // in slot 3.
    int first_valid, first_cal, last_cal, last_valid;
    std::vector<std::array<int, 3>> bad;   // (slot, scan, position) in state 2 or 3
    // The first usable view among positions 1 to 4, scan by scan. In the second case positions 5
    // and 6 of scan 1 are good but are passed over, and the reference becomes position 3 of scan
    // 2.
    int ref_slot, ref_scan, ref_pos;       // the reference view expected
  } const cases[] = {
      {"first view good", 1, 3, 5, 7, {{1, 1, 1}, {7, 3, 6}, {4, 2, 5}}, 3, 1, 1},
      {"the first good view is position 3 of scan 2",
       1, 3, 5, 7,
       {{3, 1, 1}, {3, 1, 2}, {3, 1, 3}, {3, 1, 4}, {3, 2, 1}, {3, 2, 2}, {2, 3, 4}, {6, 1, 6}},
       3, 2, 3},
      {"no neighbours, all views of the first line bad", 1, 1, 2, 2,
       {{1, 1, 1}, {1, 1, 2}, {1, 1, 3}, {1, 1, 4}, {1, 1, 5}, {1, 1, 6}}, 1, 2, 1},
  };
  for (const store_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(calib_footprint_data_vesk, 0, sizeof calib_footprint_data_vesk);
    first_valid_scanset = c.first_valid;
    first_scanset_to_calibrate = c.first_cal;
    last_scanset_to_calibrate = c.last_cal;
    last_valid_scanset = c.last_valid;
    for (int k = c.first_valid; k <= c.last_valid; ++k)
      for (int s = 1; s <= 3; ++s)
        for (int p = 1; p <= 6; ++p) calib_footprint_data_vesk[p - 1][s - 1][k - 1].cal_footprint_TAI = view_time(base, k, s, p);
    // Bad views carry a wrong time that the fill replaces; the reference view's time is
    // shifted so that every filled time shows where it came from.
    const double shift = 0.125;
    for (size_t i = 0; i < c.bad.size(); ++i) {
      auto [k, s, p] = c.bad[i];
      vesk_calib_footprint& v = calib_footprint_data_vesk[p - 1][s - 1][k - 1];
      // Alternates between the two bad states, so that both are seen to be filled alike.
      v.state = i % 2 ? STATE_MISSING : STATE_ERRONEOUS;
      v.cal_footprint_TAI = -9999.0;
    }
    // The shift of 0.125 s is not a multiple of the 8/357 s step. A time filled from any view but
    // the expected reference would lack it and miss the tolerance of 1e-6 s.
    calib_footprint_data_vesk[c.ref_pos - 1][c.ref_scan - 1][c.ref_slot - 1].cal_footprint_TAI += shift;
    ASSERT_EQ(fill_cal_view_times(), 0);
    for (auto [k, s, p] : c.bad)
      EXPECT_NEAR(calib_footprint_data_vesk[p - 1][s - 1][k - 1].cal_footprint_TAI, view_time(base, k, s, p) + shift,
                  1e-6)
          << k << " " << s << " " << p;
    // Good views keep their own times.
    EXPECT_EQ(calib_footprint_data_vesk[4][0][c.last_valid - 1].cal_footprint_TAI, view_time(base, c.last_valid, 1, 5));
  }

  // Space views of the current granule all bad (only positions 5 and 6 and the neighbours
  // good): nothing changes and the parameters end the run.
  std::memset(calib_footprint_data_vesk, 0, sizeof calib_footprint_data_vesk);
  // Slot 1 is now a neighbour before the granule. Its space views stay good, but must not serve as
  // the reference for slots 2 and 3.
  first_valid_scanset = 1;
  first_scanset_to_calibrate = 2;
  last_scanset_to_calibrate = last_valid_scanset = 3;
  for (int k = 2; k <= 3; ++k)
    for (int s = 1; s <= 3; ++s)
      for (int p = 1; p <= 4; ++p) calib_footprint_data_vesk[p - 1][s - 1][k - 1].state = STATE_MISSING;
  EXPECT_EQ(fill_cal_view_times(), -1);
  EXPECT_EQ(calib_footprint_data_vesk[0][0][0].cal_footprint_TAI, 0.0);
  param_files files;
  files.install(pcf);
  // The input files are all good here, so the exit can only come from the missing reference view;
  // its message names the slots to calibrate, 2 to 3.
  EXPECT_EXIT(init_calc_coefs_vesk(), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, L1BVIR_NO_REF_VIEW, "slots 2 to 3"), 1) << pcf.log();
}

}  // namespace
