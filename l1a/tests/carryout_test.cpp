// Spacecraft carry-out file: the first-parameter time, the scan windows, the spacecraft
// state and its age, the required file, the continuation file, the transmitter values, the
// infrared values handed to the engineering summary, and the malformed files that end the
// run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "carryout.h"
#include "carryout_synth.h"
#include "eng_archive.h"
#include "level0.h"
#include "l1a_records.h"
#include "pge.h"
#include "pgs_td.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

// Whether the code was logged with its own text (its format fitted the arguments).
bool well(const test_pcf& pcf, long code) {
  const std::string log = pcf.log();
  return logged(pcf, code) > 0 && log.find("does not fit") == std::string::npos &&
         log.find("no message text") == std::string::npos;
}

// A granule start on the scan-set phase: 2003-01-01T00:05:26Z.
constexpr double kStart = 315533131.0;
constexpr double kScan = 8.0 / 3.0;

// A carry-out file: its first line, its header records (name, identifier, type) and its
// data lines, as text.
struct co_file {
  std::string first = "2003-001 00:05:26.000";
  std::vector<std::string> header;
  std::vector<std::string> data;
  co_file& rec(const std::string& name, int id, const char* type = "FLOAT") {
    header.push_back(name + " | 0 | " + std::to_string(id) + " | " + type + " |");
    return *this;
  }
  co_file& line(double offset, int id, const std::string& value) {
    char b[160];
    std::snprintf(b, sizeof b, "%.3f | 0 | %d | skipped field | %s |", offset, id, value.c_str());
    data.emplace_back(b);
    return *this;
  }
  std::string text() const {
    std::string t = first + "\n" + std::to_string(header.size()) + "\n";
    for (const std::string& h : header) t += h + "\n";
    for (const std::string& d : data) t += d + "\n";
    return t;
  }
};

class Carryout : public ::testing::Test {
 protected:
  void SetUp() override {
    print_Level1A = 2;
    granule_number = 1;
    header_data_amsu = header_data_hsb = header_data_vesk = header_data_vis = {};
    xheader_amsu = {};
    xheader_hsb = {};
    vesk_eng_archive_reset();
  }
  void TearDown() override {
    vesk_eng_archive_reset();
    print_Level1A = 0;
  }
  // Lists the files (empty text: not listed) and run parameter 1060, then starts the module.
  void start(int required, const std::string& file1, const std::string& file2 = "") {
    pcf_.param(1060, std::to_string(required));
    if (!file1.empty()) {
      pcf_.write_text("carry1.txt", file1);
      pcf_.support_input(CARRYOUT_LID, "carry1.txt");
    }
    if (!file2.empty()) {
      pcf_.write_text("carry2.txt", file2);
      pcf_.support_input(CARRYOUT_LID_CONTINUATION, "carry2.txt");
    }
    // The engineering summary's element list, read when the first infrared values are archived.
    pcf_.write_text("elements.txt", "name description\nCOMPA compressor A\n");
    pcf_.support_input(ENG_ELEMENT_LIST_LID, "elements.txt");
    pcf_.install();
    init_carryout(kStart + 360.0);
  }
  static double scan_start(int ss, int scan) { return kStart + 8.0 * ss + kScan * scan; }

  test_pcf pcf_;
};

TEST(CarryoutTime, DayOfYearBecomesTheCalendarDate) {
  struct row {
    const char* line;
    const char* iso;   // null: not a valid first line
  };
  const row rows[] = {
      {"2003-032 12:00:00.000", "2003-02-01T12:00:00.000000Z"},
      {"2003-03212:00:00.000", "2003-02-01T12:00:00.000000Z"},   // no blank before the hour
      {"2003-001 00:05:26.250", "2003-01-01T00:05:26.250000Z"},
      {"2004-060 23:59:59.999", "2004-02-29T23:59:59.999000Z"},
      {"2004-366 01:02:03.004", "2004-12-31T01:02:03.004000Z"},
      {"2000-060 00:00:00.000", "2000-02-29T00:00:00.000000Z"},
      {"1900-060 00:00:00.000", "1900-03-01T00:00:00.000000Z"},
      {"2003-365 10:00:00.000", "2003-12-31T10:00:00.000000Z"},
      {"2003-366 10:00:00.000", nullptr},
      {"2003-000 10:00:00.000", nullptr},
      {"2003-032 12:00", nullptr},
      {"2003-0x2 12:00:00.000", nullptr},
      {"", nullptr},
  };
  for (const row& r : rows) {
    char iso[28] = "unchanged";
    const bool ok = carryout_first_time_text(r.line, iso);
    EXPECT_EQ(ok, r.iso != nullptr) << r.line;
    if (ok && r.iso) {
      EXPECT_STREQ(iso, r.iso) << r.line;
    }
  }
  // The TAI93 of day 32 of 2003 at noon: 3683.5 days of UTC after the epoch (Python's
  // calendar) plus the five leap seconds of 1993-1998.
  bool ok = false;
  const std::string days = run_python(
      "import datetime\nprint((datetime.datetime(2003, 2, 1, 12) - datetime.datetime(1993, 1, 1)).total_seconds())\n",
      &ok);
  ASSERT_TRUE(ok);
  EXPECT_DOUBLE_EQ(convert_first_parameter_time("2003-032 12:00:00.000"), std::strtod(days.c_str(), nullptr) + 5.0);
}

// The numbers of the data lines: the same value, bit for bit, as strtod gives, for plain
// decimals (random ones of every length, halfway and extreme cases) and for every other form
// strtod reads (signs, exponents, blanks, hexadecimal, infinities, trailing text, nothing).
TEST(CarryoutNumber, EqualsStrtodForEveryForm) {
  std::vector<std::string> texts = {"0.000", "-0.000", "10.0000", "-12.25", "1", "-1", "007", "0.1", "0.30000000000000004",
                                    "9007199254740993", "2.2250738585072011e-308", "1e-400", "1e400", "1" + std::string(400, '0'),
                                    "0." + std::string(330, '0') + "1", "123456789012345678901234567890.5", ".5", "5.", "-.5",
                                    "-", ".", "", "+1.5", " 1.5", "1.5 ", "1e3", "1E-3", "0x1p4", "inf", "-INF", "nan",
                                    "12abc", "1.2.3", "--1", "4.9406564584124654e-324"};
  std::mt19937_64 rng(4007);
  for (int i = 0; i < 20000; ++i) {
    std::string t = (rng() & 1) ? "-" : "";
    const int whole = static_cast<int>(rng() % 18), fraction = static_cast<int>(rng() % 20);
    for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + rng() % 10);
    if (fraction > 0 || whole == 0) t += '.';
    for (int k = 0; k < fraction; ++k) t += static_cast<char>('0' + rng() % 10);
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    const double want = std::strtod(t.c_str(), nullptr);
    const double got = carryout_number(t.c_str());
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << t;
      continue;
    }
    uint64_t a = 0, b = 0;
    std::memcpy(&a, &want, sizeof a);
    std::memcpy(&b, &got, sizeof b);
    EXPECT_EQ(a, b) << "'" << t << "'";
  }
}

TEST_F(Carryout, LinesAtTheScanStartAreUsedAndAtTheWindowEndWait) {
  co_file f;
  f.rec("AS1_TP_A11RCVR1", 7).rec("CTC_BS_FSCSTATE", 9, "STRING");
  f.line(0.0, 9, "SCI").line(0.0, 7, "5.5").line(7.999, 7, "5.75").line(8.0, 9, "SAFE").line(8.0, 7, "6.5");
  start(0, f.text());
  ASSERT_TRUE(carryout_file_present());
  // AMSU-A windows are 8 s: the lines at 8.000 wait for the second scan set; the last value
  // inside the window wins.
  carryout(0, scan_start(0, 0), 0, 0);
  EXPECT_EQ(xheader_amsu.psv_a11_rcvr1_temp, 5.75f);
  // The state line at the window end waits too, yet its state is already taken.
  EXPECT_EQ(carryout_last_state(), 3);
  EXPECT_EQ(header_data_amsu.spacecraft_state, 3);
  carryout(0, scan_start(1, 0), 0, 1);
  EXPECT_EQ(xheader_amsu.psv_a11_rcvr1_temp, 6.5f);
  // Not updated in a scan: -9999.
  carryout(0, scan_start(2, 0), 0, 2);
  EXPECT_EQ(xheader_amsu.psv_a11_rcvr1_temp, -9999.0f);
  // The other expected names are missing from the header: their fields are not written.
  EXPECT_EQ(xheader_amsu.psv_a2_rcvr2_temp, 0.0f);
  EXPECT_EQ(logged(pcf_, CO_NAME_NOT_FOUND, "AS2_TP_A2RCVR2"), 1);
  EXPECT_TRUE(well(pcf_, CO_NAME_NOT_FOUND));
}

TEST_F(Carryout, AStateOlderThanSixtySecondsIsUndeterminedWithOneMessage) {
  // State lines every 8 s except from 8 to 72 s; other parameters every 2 s.
  carrysynth_options o;
  o.start = kStart;
  o.duration = 100.0;
  o.state_gaps.emplace_back(8.0, 72.0);
  const std::string p = pcf_.path("synth.txt");
  ASSERT_EQ(carrysynth_write(o, p, ""), "");
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  start(0, text.str());
  carryout(2, kStart, 0, 0);
  EXPECT_EQ(header_data_hsb.spacecraft_state, 2);
  carryout(2, kStart + 60.0, 0, 0);   // exactly 60 s: still valid
  EXPECT_EQ(header_data_hsb.spacecraft_state, 2);
  carryout(2, kStart + 61.0, 0, 0);
  EXPECT_EQ(static_cast<uint8_t>(header_data_hsb.spacecraft_state), 255);
  carryout(2, kStart + 64.0, 0, 0);
  EXPECT_EQ(static_cast<uint8_t>(header_data_hsb.spacecraft_state), 255);
  EXPECT_EQ(logged(pcf_, CO_STATE_STALE), 1);
  EXPECT_TRUE(well(pcf_, CO_STATE_STALE));
  EXPECT_EQ(logged(pcf_, CO_STATE_FRESH), 0);
  carryout(2, kStart + 72.0, 0, 0);
  carryout(2, kStart + 76.0, 0, 0);
  EXPECT_EQ(header_data_hsb.spacecraft_state, 2);
  EXPECT_EQ(logged(pcf_, CO_STATE_FRESH), 1);
  EXPECT_TRUE(well(pcf_, CO_STATE_FRESH));
}

TEST_F(Carryout, AnUnrecognisedStateWordIsNoState) {
  co_file f;
  f.rec("CTC_BS_FSCSTATE", 9, "S").rec("CTC_BS_NSCSTATE", 8).rec("HSB_TP_ICE", 7);
  f.line(0.0, 9, "SCIENCE").line(3.0, 7, "1.0").line(8.0, 8, "1.9996");
  start(0, f.text());
  carryout(2, kStart, 0, 0);
  EXPECT_EQ(carryout_last_state(), -1);
  EXPECT_EQ(static_cast<uint8_t>(header_data_hsb.spacecraft_state), 255);
  EXPECT_EQ(logged(pcf_, CO_BAD_WORD, "SCIENCE"), 1);
  // A state given as a number (not a word type) is rounded with a small guard.
  carryout(2, kStart + 8.0, 0, 1);
  EXPECT_EQ(carryout_last_state(), 2);
  EXPECT_EQ(header_data_hsb.spacecraft_state, 2);
}

TEST_F(Carryout, NoStateYetIsUndeterminedWithItsOwnMessage) {
  co_file f;
  f.rec("AS1_TP_A11RCVR1", 7);
  f.line(0.0, 7, "1.0");
  start(0, f.text());
  carryout(0, kStart, 0, 0);
  EXPECT_EQ(static_cast<uint8_t>(header_data_amsu.spacecraft_state), 255);
  EXPECT_EQ(logged(pcf_, CO_STATE_NEVER), 1);
  EXPECT_TRUE(well(pcf_, CO_STATE_NEVER));
}

// Sets every infrared and VIS record of scan (ss, scan) to state s, footprint 0 missing.
void set_vesk_states(int ss, int scan, int s) {
  for (int n = 0; n < VESK_FOOTPRINTS; ++n) footprint_data_vesk[n].geo.state = footprint_data_vis[n].geo.state = s;
  footprint_data_vesk[0].geo.state = footprint_data_vis[0].geo.state = STATE_MISSING;
  for (int k = 0; k < VESK_CAL_FOOTPRINTS; ++k)
    calib_footprint_data_vesk[k][scan][ss].state = calib_footprint_data_vis[k][scan][ss].state = s;
}

TEST_F(Carryout, ARequiredFileOutsideTheScienceStateMakesTheReceivedRecordsErroneous) {
  co_file f;
  f.rec("CTC_BS_FSCSTATE", 9, "STRING").rec("VQZ_VP_COMPA", 1);
  // The state line at 6 s is taken when it becomes the next line to read, in the second scan.
  f.line(0.0, 9, "SCI").line(3.0, 1, "1.0").line(6.0, 9, "SAFE");
  start(1, f.text());
  // Science state: the states stay as the mode processing set them.
  set_vesk_states(0, 0, STATE_PROCESS);
  carryout(1, scan_start(0, 0), 0, 0);
  EXPECT_EQ(footprint_data_vesk[5].geo.state, STATE_PROCESS);
  EXPECT_EQ(calib_footprint_data_vis[4][0][0].state, STATE_PROCESS);
  EXPECT_EQ(header_data_vesk.spacecraft_state, 2);
  EXPECT_EQ(header_data_vis.spacecraft_state, 2);
  // Safe mode: every received record becomes erroneous, a missing one stays missing.
  set_vesk_states(0, 1, STATE_SPECIAL);
  carryout(1, scan_start(0, 1), 1, 0);
  EXPECT_EQ(header_data_vesk.spacecraft_state, 3);
  EXPECT_EQ(footprint_data_vesk[5].geo.state, STATE_ERRONEOUS);
  EXPECT_EQ(footprint_data_vis[89].geo.state, STATE_ERRONEOUS);
  EXPECT_EQ(footprint_data_vesk[0].geo.state, STATE_MISSING);
  for (int k = 0; k < VESK_CAL_FOOTPRINTS; ++k) {
    EXPECT_EQ(calib_footprint_data_vesk[k][1][0].state, STATE_ERRONEOUS);
    EXPECT_EQ(calib_footprint_data_vis[k][1][0].state, STATE_ERRONEOUS);
  }
  EXPECT_EQ(calib_footprint_data_vesk[0][0][0].state, STATE_PROCESS);   // another scan's views
  EXPECT_EQ(logged(pcf_, CO_NOT_SCIENCE), 1);
  // AMSU-A and HSB lines likewise.
  xheader_amsu.state1 = 0;
  xheader_amsu.state2 = 3;
  carryout(0, scan_start(1, 0), 0, 1);
  EXPECT_EQ(xheader_amsu.state1, STATE_ERRONEOUS);
  EXPECT_EQ(xheader_amsu.state2, STATE_MISSING);
  xheader_hsb.state = 1;
  carryout(2, scan_start(1, 1), 1, 1);
  EXPECT_EQ(xheader_hsb.state, STATE_ERRONEOUS);
}

TEST_F(Carryout, WithoutTheFileLinesCarryFillsAndARequiredFileMakesThemErroneous) {
  start(0, "");
  EXPECT_FALSE(carryout_file_present());
  EXPECT_EQ(logged(pcf_, CO_NOT_LISTED_OPTIONAL), 1);
  xheader_amsu.psv_a11_rcvr1_temp = 1.0f;
  xheader_amsu.state1 = 0;
  carryout(0, kStart, 0, 0);
  EXPECT_EQ(static_cast<uint8_t>(header_data_amsu.spacecraft_state), 255);
  EXPECT_EQ(xheader_amsu.psv_a11_rcvr1_temp, -9999.0f);
  EXPECT_EQ(xheader_amsu.psv_a2_rcvr2_temp, -9999.0f);
  EXPECT_EQ(xheader_amsu.state1, 0);
  EXPECT_EQ(header_data_amsu.spacecraft_xmtr_a_pwr, -9999.0f);
  EXPECT_EQ(header_data_amsu.spacecraft_xmtr_a_on, -1);
  carryout(2, kStart, 0, 0);
  EXPECT_EQ(xheader_hsb.psv_12vasec, -9999.0f);
  EXPECT_EQ(xheader_hsb.psv_loc_osc_181920_curr, -9999.0f);
  EXPECT_EQ(static_cast<uint8_t>(header_data_hsb.spacecraft_state), 255);
}

TEST_F(Carryout, ARequiredFileThatIsAbsentMakesEveryScanErroneous) {
  start(1, "");
  EXPECT_EQ(logged(pcf_, CO_NOT_LISTED_REQUIRED), 1);
  xheader_hsb.state = 0;
  carryout(2, kStart, 0, 0);
  EXPECT_EQ(xheader_hsb.state, STATE_ERRONEOUS);
  EXPECT_EQ(logged(pcf_, CO_REQUIRED_ABSENT), 1);
  EXPECT_TRUE(well(pcf_, CO_REQUIRED_ABSENT)) << pcf_.log();
}

TEST_F(Carryout, AFileThatBeginsAfterTheGranuleCountsAsAbsent) {
  co_file f;
  f.first = "2003-001 00:12:00.000";   // after the granule's stop at 00:11:26
  f.rec("CTC_BS_FSCSTATE", 9, "STRING").line(0.0, 9, "SCI");
  start(1, f.text());
  EXPECT_FALSE(carryout_file_present());
  EXPECT_EQ(logged(pcf_, CO_AFTER_GRANULE), 1);
  EXPECT_TRUE(well(pcf_, CO_AFTER_GRANULE));
  xheader_hsb.state = 0;
  carryout(2, kStart, 0, 0);
  EXPECT_EQ(xheader_hsb.state, STATE_ERRONEOUS);
  EXPECT_EQ(static_cast<uint8_t>(header_data_hsb.spacecraft_state), 255);
}

TEST_F(Carryout, TheContinuationFileIsReadWithItsOwnHeaderAfterTheFirstEnds) {
  carrysynth_options o;
  o.start = kStart;
  o.duration = 40.0;
  o.split = 12.0;
  const std::string p1 = pcf_.path("synth1.txt"), p2 = pcf_.path("synth2.txt");
  ASSERT_EQ(carrysynth_write(o, p1, p2), "");
  std::ifstream in1(p1), in2(p2);
  std::stringstream t1, t2;
  t1 << in1.rdbuf();
  t2 << in2.rdbuf();
  start(0, t1.str(), t2.str());
  const std::vector<std::string> names = carrysynth_names(o);
  int k_rcvr = -1, k_ice = -1;
  for (size_t k = 0; k < names.size(); ++k) {
    if (names[k] == "AS1_TP_A11RCVR1") k_rcvr = static_cast<int>(k);
    if (names[k] == "HSB_TP_ICE") k_ice = static_cast<int>(k);
  }
  // HSB scans of 8/3 s: the last sample in each window is the value of the line.
  for (int ss = 0; ss < 7; ++ss)
    for (int scan = 0; scan < 3; ++scan) {
      const double s = scan_start(ss, scan);
      carryout(2, s, scan, ss);
      const double t = s - kStart;
      const double last_sample = std::min(std::floor((t + kScan - 1e-9) / 2.0) * 2.0, 40.0);
      SCOPED_TRACE(t);
      if (last_sample < t - 1e-9) {
        EXPECT_EQ(xheader_hsb.psv_ice_temp, -9999.0f);
      } else {
        EXPECT_NEAR(xheader_hsb.psv_ice_temp, carrysynth_analog(k_ice, last_sample), 1e-4);
      }
      EXPECT_EQ(header_data_hsb.spacecraft_state, 2);
    }
  // After the first file the header of the second is in use, with its own start.
  EXPECT_DOUBLE_EQ(carryout_first_parameter_time(), kStart + 12.0);
  EXPECT_EQ(carryout_header_count(), static_cast<int32_t>(names.size()));
  EXPECT_NEAR(xheader_amsu.psv_a11_rcvr1_temp, 0.0f, 0.0);   // an HSB run leaves AMSU-A alone
  ASSERT_GE(k_rcvr, 0);
  // The data of both files ran out: one message.
  EXPECT_EQ(logged(pcf_, CO_END_BEFORE_GRANULE), 1);
  EXPECT_TRUE(well(pcf_, CO_END_BEFORE_GRANULE));
}

TEST_F(Carryout, TransmitterWordsAndPowersGoToTheLineHeader) {
  co_file f;
  f.rec("COM_BR_TXA", 1, "S").rec("COM_BR_TXB", 2, "S").rec("COM_BR_MODA", 3, "S").rec("COM_BR_MODB", 4);
  f.rec("COM_PR_TXARFPWROUT", 5).rec("COM_PR_TXBRFPWROUT", 6).rec("LIST_OTHER", 8);
  f.line(0.5, 1, "ON").line(0.5, 2, "OFF").line(0.5, 3, "MAYBE").line(0.5, 99, "1.0").line(0.5, 4, "1");
  f.line(0.5, 5, "200.0").line(0.5, 6, "-3.7").line(0.5, 8, "7");
  start(0, f.text());
  carryout(0, kStart, 0, 0);
  const scanline_header& h = header_data_amsu;
  EXPECT_EQ(h.spacecraft_xmtr_a_on, 1);
  EXPECT_EQ(h.spacecraft_xmtr_b_on, 0);
  EXPECT_EQ(h.spacecraft_modulator_a_on, -1);   // unrecognised word
  EXPECT_EQ(h.spacecraft_modulator_b_on, 1);    // not a word type: the number
  EXPECT_EQ(h.spacecraft_xmtr_a_pwr, -56.0f);
  EXPECT_EQ(h.spacecraft_xmtr_b_pwr, -3.0f);
  EXPECT_EQ(logged(pcf_, CO_BAD_WORD, "MAYBE"), 1);
  EXPECT_EQ(logged(pcf_, CO_UNLISTED_ID), 1);
  EXPECT_TRUE(well(pcf_, CO_UNLISTED_ID));
  EXPECT_EQ(carryout_power_byte(127.0), 127.0f);
  EXPECT_EQ(carryout_power_byte(128.0), -128.0f);
  EXPECT_EQ(carryout_power_byte(255.9), -1.0f);
  // The next scan resets them.
  carryout(0, kStart + 8.0, 0, 1);
  EXPECT_EQ(h.spacecraft_xmtr_a_on, -1);
  EXPECT_EQ(h.spacecraft_xmtr_a_pwr, -9999.0f);
}

TEST_F(Carryout, InfraredValuesLiveThroughTheScanSetAndGoToTheEngineeringSummary) {
  co_file f;
  f.rec("VQZ_VP_COMPA", 1).rec("VQZ_VP_COMPB", 2).rec("CTC_BS_FSCSTATE", 9, "S");
  f.line(0.0, 9, "SCI").line(1.0, 1, "11.25").line(1.0, 2, "12.5").line(6.0, 2, "13.5").line(9.0, 1, "21.0");
  start(0, f.text());
  EXPECT_EQ(carryout_vesk_channels(), 2);
  for (int scan = 0; scan < 3; ++scan) carryout(1, scan_start(0, scan), scan, 0);
  ASSERT_EQ(num_vesk_eng_packets, 1);
  const vesk_eng_packet& p = vesk_eng_packets[0];
  EXPECT_EQ(p.apid, 511);
  EXPECT_EQ(p.edf, 0);
  EXPECT_DOUBLE_EQ(p.tai, scan_start(0, 2));
  ASSERT_EQ(p.count, 2);
  EXPECT_STREQ(p.elements[0].name, "COMPA");
  EXPECT_EQ(p.elements[0].type, ENG_FLOAT32);
  EXPECT_EQ(p.elements[0].value.f32, 11.25f);   // set in scan 1, kept through the scan set
  EXPECT_STREQ(p.elements[1].name, "COMPB");
  EXPECT_EQ(p.elements[1].value.f32, 13.5f);    // updated in scan 3
  // The next scan set starts afresh.
  for (int scan = 0; scan < 3; ++scan) carryout(1, scan_start(1, scan), scan, 1);
  ASSERT_EQ(num_vesk_eng_packets, 2);
  EXPECT_EQ(vesk_eng_packets[1].elements[0].value.f32, 21.0f);
  EXPECT_EQ(vesk_eng_packets[1].elements[1].value.f32, -9999.0f);
}

// A malformed file (or a record the group cannot place), run in a child: it must end with
// status 1 after logging its code once.
struct fatal_case {
  const char* name;
  std::string text;
  pgs_status code;
  int instrument;
};

std::string long_line_file() {
  co_file f;
  f.rec("AS1_TP_A11RCVR1", 7).line(0.0, 7, std::string(120, '1'));
  return f.text();
}
std::string long_name_file() {
  co_file f;
  f.rec("AS1_TP_A11RCVR1_ABCDEFGH", 7);
  return f.text();
}
std::string amsu_without_destination_file() {
  co_file f;
  f.rec("AS9_UNKNOWN", 7).line(0.0, 7, "1.0");
  return f.text();
}

const fatal_case kFatalCases[] = {
    {"ALineTooLong", long_line_file(), CO_LINE_TOO_LONG, 0},
    {"AHeaderCountThatIsNoNumber", "2003-001 00:05:26.000\nmany\n", CO_BAD_HEADER_COUNT, 0},
    {"TooManyHeaderRecords", "2003-001 00:05:26.000\n201\n", CO_BAD_HEADER_COUNT, 0},
    {"ANameLongerThanTwentyThreeCharacters", long_name_file(), CO_NAME_TOO_LONG, 0},
    {"AHeaderLineEndingInsideAField", "2003-001 00:05:26.000\n1\nAS1_TP_A11RCVR1 | 0 | 7 | FLOAT\n",
     CO_HEADER_FIELD1 + 3, 0},
    {"TheFileEndingInsideItsHeader", "2003-001 00:05:26.000\n2\nAS1_TP_A11RCVR1 | 0 | 7 | FLOAT |\n", CO_HEADER_EOF,
     0},
    {"ADataLineEndingInsideItsValue",
     "2003-001 00:05:26.000\n1\nAS1_TP_A11RCVR1 | 0 | 7 | F |\n1.0 | 0 | 7 | x | 5\n", CO_DATA_FIELD1 + 4, 0},
    {"ADayOfYearOutsideTheYear", "2003-400 00:05:26.000\n0\n", CO_BAD_TIME, 0},
    {"AnAmsuNameWithoutDestinationEndsAnAmsuRun", amsu_without_destination_file(), CO_NO_DESTINATION, 0},
};

void PrintTo(const fatal_case& c, std::ostream* os) { *os << c.name; }

class CarryoutFatal : public Carryout, public ::testing::WithParamInterface<fatal_case> {};

TEST_P(CarryoutFatal, EndsTheRunWithItsMessage) {
  const fatal_case& c = GetParam();
  EXPECT_EXIT(
      {
        start(0, c.text);
        carryout(c.instrument, kStart, 0, 0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf_, c.code), 1) << pcf_.log();
  EXPECT_TRUE(well(pcf_, c.code)) << pcf_.log();
}

INSTANTIATE_TEST_SUITE_P(MalformedFiles, CarryoutFatal, ::testing::ValuesIn(kFatalCases),
                         [](const ::testing::TestParamInfo<fatal_case>& info) { return std::string(info.param.name); });

TEST_F(Carryout, AnAmsuNameWithoutDestinationDoesNotTroubleOtherGroups) {
  co_file f;
  f.rec("AS9_UNKNOWN", 7).rec("HSB_IS_LOCOSC16", 8).rec("HSB_TP_ICE", 10);
  f.line(0.0, 7, "1.0").line(0.0, 8, "2.0").line(0.0, 10, "3.0");
  start(0, f.text());
  carryout(2, kStart, 0, 0);
  EXPECT_EQ(xheader_hsb.psv_ice_temp, 3.0f);
  carryout(1, kStart + kScan, 1, 0);
}

}  // namespace
