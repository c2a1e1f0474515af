// The focal plane map: written here in its fixed columns and read back; header lines that
// do not match are reported, a bad count or array line ends the run, free leaves it empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "focal_plane_map.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

// One array line as the test writes it: an inclusive, 0-based channel range, with `detectors`
// equal to last - first + 1, which the reader insists on. The array number is not kept here,
// because array_lines derives it from the row's index.
struct array_row {
  int first, last, detectors, order;
  double position, pitch;
  int grating;
  // The frequency correction and the frequency it refers to. They are the last two items of the
  // line and are not held to a column width.
  double quad, ref_freq;
};

// Rows of a map of 17 arrays; array i spans 140 channels (the last up to 2377).
std::vector<array_row> rows(int n) {
  std::vector<array_row> r;
  for (int i = 0; i < n; ++i) {
    // The last array is shorter: it would run from 2240 to 2379, past the highest channel 2377, so
    // it is cut to 138 channels. The condition only matters when n reaches 17; rows(2) gives 0 to
    // 139 and 140 to 279.
    const int first = 140 * i, last = i == 16 ? 2377 : first + 139;
    // The other values vary from row to row so that a mixed-up array or column shows. The order
    // falls by one every second array, from 11 down to 3, and so stays within the accepted 1 to
    // 99.
    r.push_back({first, last, last - first + 1, 11 - i / 2, -12345.678 + 1000.25 * i, 13.5 + 0.25 * (i % 3),
                 i % 2, 1.5e-7 * (i + 1), 650.0 + 100.0 * i});
  }
  return r;
}

// The values are strings, the count included, so that a case can put in what the reader must
// refuse, such as "many", "-1" or an empty version.
std::string header_block(const std::string& name, const std::string& format, const std::string& version,
                         const std::string& count) {
  // Seven fixed lines come first, then the four labelled ones. The cases for a short file write
  // their text by hand because this block is always complete.
  return "# focal plane map written by a test\n# 2\n# 3\n# 4\n# 5\n# 6\n# 7\n"
         "Instrument Name: " + name + "\nFile Format ID: " + format + "\nData Version ID: " + version +
         "\nNumber of detector arrays: " + count + "\n";
}

// Array lines in the reader's field widths (2, 4, 4, 3, 2, 12, 5, 2, then free).
std::string array_lines(const std::vector<array_row>& r) {
  std::string s;
  char line[200];
  for (size_t i = 0; i < r.size(); ++i) {
    // The array number is 1-based. The blanks between the items are additional to the field
    // widths; FieldsEndAtTheirWidths covers items without them. The decimals written here set the
    // tolerances of ReadsAsWritten.
    std::snprintf(line, sizeof line, "%2zu %4d %4d %3d %2d %12.4f %5.2f %2d %g %f\n", i + 1, r[i].first, r[i].last,
                  r[i].detectors, r[i].order, r[i].position, r[i].pitch, r[i].grating, r[i].quad, r[i].ref_freq);
    s += line;
  }
  return s;
}

// A map of one array whose line (after the array number) is `fields`.
std::string one_array(const std::string& fields) {
  // The leading " 1 " is the two-column array number and a blank, so `fields` has to start at the
  // four columns of the first channel.
  return header_block("VESK", "F", "D", "1") + " 1 " + fields + "\n";
}

// Registers the text under the logical identifier the reader is given. It must run before the
// read, since the reader finds the map through the process-control file.
void install(test_pcf& pcf, const std::string& text) {
  pcf.write_text("fpmap.txt", text);
  pcf.support_input(LID_VESK_FOCAL_PLANE_MAP, "fpmap.txt");
  pcf.install();
}

TEST(FocalPlaneMap, ReadsAsWritten) {
  test_pcf pcf;
  const std::vector<array_row> r = rows(17);
  // An empty line stands between header and arrays here and in no other case, so the reader has to
  // cope with both layouts.
  install(pcf, header_block("VESK", "FPM-2.1", "v7.0.1", "17") + "\n" + array_lines(r));
  ASSERT_EQ(read_ascii_focal_plane_map(LID_VESK_FOCAL_PLANE_MAP, &focal_plane_map), 0);
  const focal_plane_map_rec& m = focal_plane_map;
  EXPECT_STREQ(m.instrument_name, "VESK");
  EXPECT_STREQ(m.file_format_id, "FPM-2.1");
  EXPECT_STREQ(m.data_version_id, "v7.0.1");
  ASSERT_EQ(m.num_arrays, 17);
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.first_channel[i], r[i].first);
    EXPECT_EQ(m.last_channel[i], r[i].last);
    EXPECT_EQ(m.num_detectors[i], r[i].detectors);
    EXPECT_EQ(m.diffraction_order[i], r[i].order);
    // Half a unit of the fourth decimal, as the position is written with %12.4f; likewise 5e-3 for
    // the two decimals of the pitch below.
    EXPECT_NEAR(m.first_detector_position[i], r[i].position, 5e-5);
    EXPECT_NEAR(m.detector_pitch[i], r[i].pitch, 5e-3);
    EXPECT_EQ(m.grating_index[i], r[i].grating);
    EXPECT_NEAR(m.quad_coef[i], r[i].quad, 1e-12);
    EXPECT_NEAR(m.quad_ref_freq[i], r[i].ref_freq, 1e-6);
  }
  EXPECT_EQ(pcf.log().find("Focal plane map"), std::string::npos) << pcf.log();

  // Without an argument the call releases the global map that this test filled; the tests with a
  // record of their own pass its address.
  free_focal_plane_map();
  EXPECT_EQ(focal_plane_map.num_arrays, 0);
  EXPECT_EQ(focal_plane_map.instrument_name, nullptr);
  EXPECT_EQ(focal_plane_map.quad_ref_freq, nullptr);
  free_focal_plane_map();   // twice is harmless
}

TEST(FocalPlaneMap, FieldsEndAtTheirWidths) {
  // Fields that fill their widths touch their neighbours: the widths separate them.
  test_pcf pcf;
  // By widths the line splits into 17, 2240, 2377, 138, 11, -1234567.891 (12 columns), 13.25 (5)
  // and 1, then the two free items. Array number 17 in a map of one array must be accepted, and
  // the values land at index 0.
  install(pcf, header_block("VESK", "F", "D", "1") + "17 2240237713811-1234567.89113.25 1 2.5e-07 3100.5\n");
  focal_plane_map_rec m{};
  ASSERT_EQ(read_ascii_focal_plane_map(LID_VESK_FOCAL_PLANE_MAP, &m), 0);
  ASSERT_EQ(m.num_arrays, 1);
  EXPECT_EQ(m.first_channel[0], 2240);
  EXPECT_EQ(m.last_channel[0], 2377);
  EXPECT_EQ(m.num_detectors[0], 138);
  EXPECT_EQ(m.diffraction_order[0], 11);
  EXPECT_DOUBLE_EQ(m.first_detector_position[0], -1234567.891);
  EXPECT_DOUBLE_EQ(m.detector_pitch[0], 13.25);
  EXPECT_EQ(m.grating_index[0], 1);
  EXPECT_DOUBLE_EQ(m.quad_coef[0], 2.5e-7);
  EXPECT_DOUBLE_EQ(m.quad_ref_freq[0], 3100.5);
  free_focal_plane_map(&m);
}

TEST(FocalPlaneMap, HeaderLinesThatDoNotMatchAreReportedAndTheReadingGoesOn) {
  struct header_case {
    const char* what;
    std::string name, format, version;
    // Also decides below which strings are expected to be empty, so it must match the label in
    // header_block exactly.
    const char* field;   // the one reported
  } const cases[] = {
      {"name of five characters", "VESKX", "F1", "D1", "Instrument Name:"},
      {"format identifier of eight characters", "VESK", "ABCDEFGH", "D1", "File Format ID:"},
      {"no version word", "VESK", "F1", "", "Data Version ID:"},
      {"two words", "VESK", "F1", "D1 extra", "Data Version ID:"},
  };
  for (const header_case& c : cases) {
    SCOPED_TRACE(c.what);
    test_pcf pcf;
    install(pcf, header_block(c.name, c.format, c.version, "2") + array_lines(rows(2)));
    focal_plane_map_rec m{};
    ASSERT_EQ(read_ascii_focal_plane_map(LID_VESK_FOCAL_PLANE_MAP, &m), 0);
    EXPECT_EQ(logged(pcf, L1BVIR_FPMAP_HEADER_LINE), 1) << pcf.log();
    // Together with the total of one above, this shows that the bad field was reported and no
    // other header line was.
    EXPECT_EQ(logged(pcf, L1BVIR_FPMAP_HEADER_LINE, c.field), 1) << pcf.log();
    // The field reported stays empty; the others and the arrays are read.
    const std::string field = c.field;
    EXPECT_STREQ(m.instrument_name, field == "Instrument Name:" ? "" : "VESK");
    EXPECT_STREQ(m.data_version_id, field == "Data Version ID:" ? "" : "D1");
    ASSERT_EQ(m.num_arrays, 2);
    // 279 is the end of the second row, 140 + 139, so the arrays were still read from the right
    // line after the rejected header line.
    EXPECT_EQ(m.last_channel[1], 279);
    free_focal_plane_map(&m);
    expect_clean_log(pcf);
  }
}

TEST(FocalPlaneMap, ABadCountOrArrayLineEndsTheRun) {
  struct fatal_case {
    const char* what;
    std::string text;
    long code;
    // A part of the logged text that tells this failure from the others sharing its code.
    const char* message;
  } const cases[] = {
      {"eighteen arrays", header_block("VESK", "F", "D", "18") + array_lines(rows(17)), L1BVIR_FILE_HEADER,
       "18 detector arrays: 0 to 17"},
      {"a negative count", header_block("VESK", "F", "D", "-1"), L1BVIR_FILE_HEADER, "-1 detector arrays"},
      {"a count that is not a number", header_block("VESK", "F", "D", "many"), L1BVIR_FILE_HEADER,
       "does not give the number of detector arrays"},
      {"an array line missing", header_block("VESK", "F", "D", "3") + array_lines(rows(2)), L1BVIR_FPMAP_ARRAY_LINE,
       "detector array 3 of 3: the file ends"},
      {"an array line cut short", header_block("VESK", "F", "D", "2") + " 1    0  139 140 11 -12345.6780\n",
       L1BVIR_FPMAP_ARRAY_LINE, "detector array 1 of 2:  1    0"},
      {"a fixed header of five lines", "# 1\n# 2\n# 3\n# 4\n# 5\n", L1BVIR_FILE_HEADER, "fixed header"},
      // Values the grating equation and the channel assignment cannot use.
      {"first channel after the last", one_array(" 139    0 140 11 -12345.6780 13.50  1 0 650"),
       L1BVIR_FPMAP_ARRAY_LINE, "channels 139 to 0 do not lie within 0 to 2377 in order"},
      {"channels past the last", one_array("2300 2400 101 11 -12345.6780 13.50  1 0 650"),
       L1BVIR_FPMAP_ARRAY_LINE, "channels 2300 to 2400"},
      {"detectors and channels differ", one_array("   0  139 141 11 -12345.6780 13.50  1 0 650"),
       L1BVIR_FPMAP_ARRAY_LINE, "141 detectors for the 140 channels 0 to 139"},
      {"order 0", one_array("   0  139 140  0 -12345.6780 13.50  1 0 650"),
       L1BVIR_FPMAP_ARRAY_LINE, "diffraction order 0 is not 1 to 99"},
      {"grating 7", one_array("   0  139 140 11 -12345.6780 13.50  7 0 650"),
       L1BVIR_FPMAP_ARRAY_LINE, "grating index 7"},
      {"pitch 0", one_array("   0  139 140 11 -12345.6780  0.00  1 0 650"),
       L1BVIR_FPMAP_ARRAY_LINE, "place no detectors"},
      {"a correction that is not a number", one_array("   0  139 140 11 -12345.6780 13.50  1 nan 650"),
       L1BVIR_FPMAP_ARRAY_LINE, "frequency correction nan at 650 is not finite"},
      {"no header lines after the fixed header", "1\n2\n3\n4\n5\n6\n7\nInstrument Name: VESK\n",
       L1BVIR_FILE_HEADER, "ends before its four header lines"},
  };
  for (const fatal_case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new test_pcf for each case keeps the count of one message below to that case alone.
    test_pcf pcf;
    install(pcf, c.text);
    focal_plane_map_rec m{};
    // The reader runs in a child process, because it ends the run with exit code 1. The parent's
    // `m` therefore stays empty and needs no free. The empty pattern accepts any error output; the
    // message is looked up in the log instead.
    EXPECT_EXIT(read_ascii_focal_plane_map(LID_VESK_FOCAL_PLANE_MAP, &m), testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, c.code, c.message), 1) << pcf.log();
    expect_clean_log(pcf);
  }
  // A map the process-control file does not list cannot be opened.
  test_pcf pcf;
  // Installed without support_input, so the identifier of the map has no file behind it.
  pcf.install();
  focal_plane_map_rec m{};
  EXPECT_EXIT(read_ascii_focal_plane_map(LID_VESK_FOCAL_PLANE_MAP, &m), testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf, L1BVIR_FILE_OPEN, "(logical identifier 3007) cannot be opened"), 1) << pcf.log();
}

}  // namespace
