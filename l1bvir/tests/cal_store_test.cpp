// The three-granule calibration store: read_cal_ftps on calibration products written through
// the level-1A tables for granules of our choosing (numbers, lengths, times, header counts),
// and the time-step check of calibration views.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cal_store.h"
#include "file_lookup.h"
#include "l1a_tables.h"
#include "status_codes.h"
#include "pge.h"
#include "swath_io.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

// Footprint slot of each calibration position, in units of 8/357 s.
constexpr int kViewSlot[VESK_CAL_FOOTPRINTS] = {0, 1, 117, 118, 7, 12};
constexpr double kT240 = 329874846.0;   // start of granule 240 in the files below

struct granule_file {
  const char* name;
  int32_t instrument;       // 1 infrared, 3 VIS
  int32_t granule;
  int32_t scansets;         // in the file
  int32_t header_scansets;  // what its granule header says
  double start;
};

const granule_file kFiles[] = {
    {"ir_239", 1, 239, 45, 45, kT240 - 360},
    {"ir_240", 1, 240, 45, 45, kT240},
    {"ir_1", 1, 1, 45, 45, kT240 + 360},
    {"ir_240_short", 1, 240, 7, 7, kT240},
    {"ir_1_short", 1, 1, 3, 3, kT240 + 56},
    {"ir_240_long", 1, 240, 46, 46, kT240},
    {"ir_1_long", 1, 1, 46, 46, kT240 + 360},
    {"ir_240_hdr0", 1, 240, 2, 0, kT240},
    {"ir_1_hdr0", 1, 1, 2, 0, kT240 + 360},
    {"ir_240_hdr9", 1, 240, 5, 9, kT240},
    {"ir_1_hdr2", 1, 1, 5, 2, kT240 + 56},
    {"vis_239", 3, 239, 4, 4, kT240 - 32},
    {"vis_240", 3, 240, 5, 5, kT240},
    {"vis_1", 3, 1, 6, 6, kT240 + 40},
};

const granule_file& file(const std::string& name) {
  for (const granule_file& f : kFiles)
    if (name == f.name) return f;
  throw std::runtime_error("no granule file " + name);
}

double view_time(const granule_file& g, int32_t scanset, int32_t scan, int32_t position) {
  return g.start + 8.0 * (scanset - 1) + 8.0 / 3.0 * (scan - 1) + kViewSlot[position] * 8.0 / 357.0;
}
int32_t line_tag(const granule_file& g, int32_t scanset, int32_t scan) {
  return g.granule * 1000 + 3 * (scanset - 1) + scan;
}

// Writes the granule's calibration product through the level-1A tables, every value tagged
// with the granule, scan set, scan and position it belongs to.
void write_granule(const granule_file& g, int32_t lid, int32_t version) {
  const bool vis = g.instrument == 3;
  granhdr_vesk = vesk_granhdr{};
  granhdr_vis = vis_granhdr{};
  granhdr_common& head = vis ? granhdr_vis.head : granhdr_vesk.head;
  head.granule_number = g.granule;
  head.num_scansets = g.header_scansets;
  head.NumTotalData = 11 * g.granule;
  granhdr_vesk.DCRCount = g.granule;
  granhdr_vis.HasPhotoCal = g.granule;
  scanline_header& line_header = calib_footprint_header_data[vis ? CAL_HEADER_SLOT_VIS : CAL_HEADER_SLOT_VESK];
  scanline_header& geo_header = vis ? header_data_vis : header_data_vesk;
  for (int32_t i = 1; i <= g.scansets; ++i)
    for (int32_t s = 1; s <= 3; ++s) {
      const int32_t tag = line_tag(g, i, s);
      for (int32_t p = 0; p < VESK_CAL_FOOTPRINTS; ++p) {
        if (vis) {
          vis_calib_footprint& v = calib_footprint_data_vis[p][s - 1][i - 1];
          v.cal_footprint_TAI = view_time(g, i, s, p);
          v.state = 0;
          v.counts[0][0][0] = static_cast<uint16_t>(g.granule);
          v.counts[0][0][1] = static_cast<uint16_t>(i);
          v.counts[0][0][2] = static_cast<uint16_t>(s);
          v.counts[0][0][3] = static_cast<uint16_t>(p);
        } else {
          vesk_calib_footprint& v = calib_footprint_data_vesk[p][s - 1][i - 1];
          v.cal_footprint_TAI = view_time(g, i, s, p);
          v.state = 0;
          v.counts[0] = static_cast<uint16_t>(g.granule);
          v.counts[1] = static_cast<uint16_t>(i);
          v.counts[2] = static_cast<uint16_t>(s);
          v.counts[3] = static_cast<uint16_t>(p);
        }
      }
      line_header.satheight = static_cast<float>(tag);
      geo_header.nadirTAI = view_time(g, i, s, 0) + 1.0;
      header_data_vesk.spacecraft_state = 3;
      xheader_vesk.OpMode = static_cast<uint16_t>(tag % 65536);
      xheader_vesk.ScMirrorTemp = static_cast<float>(tag);
      xheader_vis.ViSnsrArrTemp = static_cast<float>(tag);
      int32_t v = version;
      ASSERT_EQ(write_scanline(i, s, g.scansets, lid, vis ? &sw1aviscal : &sw1aveskcal, SWATH_FORM_HDFEOS, 0, nullptr, &v), 0);
    }
}

std::string g_dir;

class CalStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/calstore.XXXXXX";
    g_dir = mkdtemp(tmpl);
    test_pcf writer;
    int32_t version = 0;
    for (const granule_file& f : kFiles) writer.file("PRODUCT OUTPUT FILES", 7111, std::string(f.name) + ".hdf", ++version, g_dir);
    writer.install();
    version = 0;
    for (const granule_file& f : kFiles) write_granule(f, 7111, ++version);
    std::ofstream(g_dir + "/garbage.hdf") << "not an HDF file\n";
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  }

  // Lists the granule files as versions 1, 2, ... of the instrument's calibration product, sets
  // the run state and reads the store.
  pgs_status read(int32_t instrument, int32_t granule, const std::vector<std::string>& files) {
    const int32_t lid = instrument == 3 ? LID_L1A_VIS_CAL : LID_L1A_VESK_CAL;
    int32_t version = 0;
    for (const std::string& f : files) pcf_.file("PRODUCT INPUT FILES", lid, f + ".hdf", ++version, g_dir);
    pcf_.install();
    vers_cache_reset();
    Execute_Instrument = instrument;
    granule_number = granule;
    granule_size = 45;
    print_Level1B = 1;
    print_LevelEXEC = 0;
    granhdr_vesk = vesk_granhdr{};
    granhdr_vis = vis_granhdr{};
    return read_cal_ftps();
  }
  std::vector<int32_t> bounds() const {
    return {first_valid_scanset, first_scanset_to_calibrate, last_scanset_to_calibrate, last_valid_scanset};
  }
  test_pcf pcf_;
};

struct bounds_case {
  const char* name;
  int32_t instrument;
  int32_t granule;
  std::vector<std::string> files;   // versions 1, 2, ... in this order
  std::vector<int32_t> bounds;
  int32_t granule_size;
  const char* present;
  std::vector<long> logged_codes;   // codes the status log must hold
};
void PrintTo(const bounds_case& c, std::ostream* os) { *os << c.name; }

class CalStoreBounds : public CalStore, public ::testing::WithParamInterface<bounds_case> {};

TEST_P(CalStoreBounds, SlotsAndNeighbours) {
  const bounds_case& c = GetParam();
  ASSERT_EQ(read(c.instrument, c.granule, c.files), 0);
  EXPECT_EQ(bounds(), c.bounds);
  EXPECT_EQ(granule_size, c.granule_size);
  const bool vis = c.instrument == 3;
  const char* present = vis ? granhdr_vis.granules_present : granhdr_vesk.granules_present;
  const int8_t prev = vis ? granhdr_vis.prev_granule_present : granhdr_vesk.prev_granule_present;
  const int8_t next = vis ? granhdr_vis.next_granule_present : granhdr_vesk.next_granule_present;
  EXPECT_STREQ(present, c.present);
  // The granule's attributes describe the scan sets read.
  EXPECT_EQ((vis ? granhdr_vis.head : granhdr_vesk.head).num_scansets, c.granule_size);
  EXPECT_EQ(prev, c.bounds[1] > 1 ? 1 : 0);
  EXPECT_EQ(next, c.bounds[3] > c.bounds[2] ? 1 : 0);
  for (long code : c.logged_codes) EXPECT_GE(logged(pcf_, code), 1) << code;
  expect_clean_log(pcf_);
  // Every slot of the window holds the views of its own line, in time order.
  for (int32_t k = first_valid_scanset; k < last_valid_scanset; ++k)
    for (int32_t p = 0; p < VESK_CAL_FOOTPRINTS; ++p) {
      const double t0 = vis ? calib_footprint_data_vis[p][0][k - 1].cal_footprint_TAI
                            : calib_footprint_data_vesk[p][0][k - 1].cal_footprint_TAI;
      const double t1 = vis ? calib_footprint_data_vis[p][0][k].cal_footprint_TAI
                            : calib_footprint_data_vesk[p][0][k].cal_footprint_TAI;
      EXPECT_GT(t1, t0) << "slot " << k << " position " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Granules, CalStoreBounds,
    ::testing::Values(
        bounds_case{"AllThree", 1, 240, {"ir_239", "ir_240", "ir_1"}, {1, 46, 90, 135}, 45, "All", {L1BVIR_CAL_GRANULE_READ}},
        // Versions in another order: found by the granule number each file holds.
        bounds_case{"VersionsShuffled", 1, 240, {"ir_1", "ir_239", "ir_240"}, {1, 46, 90, 135}, 45, "All", {}},
        bounds_case{"NoPrevious", 1, 240, {"ir_240", "ir_1"}, {1, 1, 45, 90}, 45, "Next", {L1BVIR_CAL_NO_PREVIOUS}},
        bounds_case{"NoNext", 1, 240, {"ir_239", "ir_240"}, {1, 46, 90, 90}, 45, "Prev", {L1BVIR_CAL_NO_NEXT}},
        bounds_case{"Alone", 1, 240, {"ir_240"}, {1, 1, 45, 45}, 45, "None", {}},
        bounds_case{"AloneShort", 1, 240, {"ir_240_short"}, {1, 1, 7, 7}, 7, "None", {}},
        // Granule 1's previous granule is 240.
        bounds_case{"WrapBackwards", 1, 1, {"ir_240_short", "ir_1_short"}, {1, 8, 10, 10}, 3, "Prev", {}},
        // A neighbour longer than its slots is refused and counts as absent.
        bounds_case{"NextTooLong", 1, 240, {"ir_239", "ir_240", "ir_1_long"}, {1, 46, 90, 90}, 45, "Prev",
                    {THREE_GRANULE_TOO_LONG, L1BVIR_CAL_NO_NEXT}},
        // A current granule whose header says 0 scan sets keeps one slot; the next granule
        // follows it.
        bounds_case{"CurrentHeaderZero", 1, 240, {"ir_239", "ir_240_hdr0", "ir_1"}, {1, 46, 46, 91}, 0, "All",
                    {L1BVIR_CAL_NO_SCANSETS}},
        bounds_case{"NextHeaderZero", 1, 240, {"ir_240_short", "ir_1_hdr0"}, {1, 1, 7, 7}, 7, "None",
                    {L1BVIR_CAL_NO_SCANSETS}},
        // A header whose count differs from its file's, either way: the file's count.
        bounds_case{"HeaderBeyondFile", 1, 240, {"ir_240_hdr9"}, {1, 1, 5, 5}, 5, "None", {THREE_GRANULE_COUNT_DIFFERS}},
        bounds_case{"NextHeaderShortOfFile", 1, 240, {"ir_240_short", "ir_1_hdr2"}, {1, 1, 7, 12}, 7, "Next",
                    {THREE_GRANULE_COUNT_DIFFERS}},
        bounds_case{"Vis", 3, 240, {"vis_239", "vis_240", "vis_1"}, {1, 5, 9, 15}, 5, "All", {}}),
    [](const ::testing::TestParamInfo<bounds_case>& i) { return std::string(i.param.name); });

// The three granules of the day boundary: which granule fills which slot, the per-line copies
// of the headers, and the current granule's headers afterwards.
TEST_F(CalStore, ThreeGranulesFillTheSlotsInTimeOrder) {
  ASSERT_EQ(read(1, 240, {"ir_1", "ir_240", "ir_239"}), 0);
  const granule_file* g[] = {&file("ir_239"), &file("ir_240"), &file("ir_1")};
  for (int32_t k = 1; k <= 135; ++k)
    for (int32_t s = 1; s <= 3; ++s) {
      const granule_file& f = *g[(k - 1) / 45];
      const int32_t i = (k - 1) % 45 + 1;
      for (int32_t p = 0; p < VESK_CAL_FOOTPRINTS; ++p) {
        const vesk_calib_footprint& v = calib_footprint_data_vesk[p][s - 1][k - 1];
        ASSERT_EQ(v.counts[0], f.granule) << "slot " << k;
        ASSERT_EQ(v.counts[1], i);
        ASSERT_EQ(v.counts[2], s);
        ASSERT_EQ(v.counts[3], p);
        ASSERT_DOUBLE_EQ(v.cal_footprint_TAI, view_time(f, i, s, p));
      }
      const int32_t line = cal_line_index(k, s);
      EXPECT_EQ(xheader_vesk_cal[line].ScMirrorTemp, static_cast<float>(line_tag(f, i, s)));
      EXPECT_EQ(hdr_vesk[line].satheight, static_cast<float>(line_tag(f, i, s)));
      EXPECT_DOUBLE_EQ(hdr_vesk[line].nadirTAI, view_time(f, i, s, 0) + 1.0);
      EXPECT_EQ(hdr_vesk[line].spacecraft_state, 3);
    }
  // The times run on across the granule boundaries: one line step from slot to slot.
  EXPECT_NEAR(calib_footprint_data_vesk[0][0][45].cal_footprint_TAI - calib_footprint_data_vesk[0][2][44].cal_footprint_TAI,
              8.0 / 3.0, 1e-6);
  // The granule header and the instrument's line-header slot are the current granule's.
  EXPECT_EQ(granhdr_vesk.head.granule_number, 240);
  EXPECT_EQ(granhdr_vesk.head.NumTotalData, 11 * 240);
  EXPECT_EQ(granhdr_vesk.DCRCount, 240);
  EXPECT_EQ(calib_footprint_header_data[CAL_HEADER_SLOT_VESK].satheight,
            static_cast<float>(line_tag(file("ir_240"), 45, 3)));
  // The VIS arrays are not touched by an infrared run.
  EXPECT_EQ(hdr_vis[0].satheight, 0.0f);
}

TEST_F(CalStore, VisRunCopiesBothExtendedHeaders) {
  ASSERT_EQ(read(3, 240, {"vis_239", "vis_240", "vis_1"}), 0);
  const granule_file& cur = file("vis_240");
  const int32_t line = cal_line_index(first_scanset_to_calibrate + 1, 2);   // current scan set 2, scan 2
  EXPECT_EQ(xheader_vis_cal[line].ViSnsrArrTemp, static_cast<float>(line_tag(cur, 2, 2)));
  EXPECT_EQ(xheader_vesk_cal[line].OpMode, line_tag(cur, 2, 2) % 65536);
  EXPECT_EQ(hdr_vis[line].satheight, static_cast<float>(line_tag(cur, 2, 2)));
  EXPECT_EQ(calib_footprint_data_vis[4][1][first_scanset_to_calibrate].counts[0][0][0], 240);
  EXPECT_EQ(granhdr_vis.head.granule_number, 240);
  EXPECT_EQ(granhdr_vis.HasPhotoCal, 240);
  EXPECT_EQ(granhdr_vis.prev_granule_present, 1);
  EXPECT_EQ(granhdr_vis.next_granule_present, 1);
}

// The current granule is what is calibrated: without it, or longer than its slots, the read
// fails (the driver ends the run).
TEST_F(CalStore, CurrentGranuleMissingOrUnusableFails) {
  struct fail_case {
    const char* name;
    std::vector<std::string> files;
    long code;
  };
  const fail_case cases[] = {
      {"absent", {"ir_239", "ir_1"}, L1BVIR_CAL_NO_CURRENT},
      {"46 scan sets", {"ir_239", "ir_240_long"}, THREE_GRANULE_TOO_LONG},
  };
  for (const fail_case& c : cases) {
    SCOPED_TRACE(c.name);
    test_pcf pcf;
    int32_t version = 0;
    for (const std::string& f : c.files) pcf.file("PRODUCT INPUT FILES", LID_L1A_VESK_CAL, f + ".hdf", ++version, g_dir);
    pcf.install();
    vers_cache_reset();
    Execute_Instrument = 1;
    granule_number = 240;
    granule_size = 45;
    granhdr_vesk = vesk_granhdr{};
    granhdr_vesk.head.NumTotalData = 77;
    EXPECT_LT(read_cal_ftps(), 0);
    EXPECT_GE(logged(pcf, c.code), 1);
    // The granule header is as it was before the read, not a neighbour's.
    EXPECT_EQ(granhdr_vesk.head.NumTotalData, 77);
  }
}

TEST_F(CalStore, OtherInstrumentsHaveNoCalibrationViews) {
  for (int32_t instrument : {0, 2}) {
    EXPECT_EQ(read(instrument, 240, {"ir_240"}), L1BVIR_CAL_INSTRUMENT);
    EXPECT_GE(logged(pcf_, L1BVIR_CAL_INSTRUMENT), 1);
  }
}

TEST_F(CalStore, GranuleSizeBelowOneIsReportedAndReplacedByTheFile) {
  pcf_.file("PRODUCT INPUT FILES", LID_L1A_VESK_CAL, "ir_240_short.hdf", 1, g_dir);
  pcf_.install();
  vers_cache_reset();
  Execute_Instrument = 1;
  granule_number = 240;
  granule_size = 0;
  ASSERT_EQ(read_cal_ftps(), 0);
  EXPECT_EQ(logged(pcf_, L1BVIR_CAL_GRANULE_SIZE), 1);
  EXPECT_EQ(granule_size, 7);
}

using CalStoreDeath = CalStore;

// A neighbour that the process-control file lists but that does not open ends the run.
TEST_F(CalStoreDeath, ListedNeighbourThatDoesNotOpenEndsTheRun) {
  EXPECT_EXIT(read(1, 240, {"ir_240", "garbage"}), ::testing::ExitedWithCode(1), "");
}

// ---------------------------------------------------------------------------------------

TEST(CalViewTimeStep, SequenceOfViews) {
  test_pcf pcf;
  pcf.install();
  print_Level1B = 2;
  constexpr double L = 8.0 / 3.0;
  struct step {
    int32_t first;
    double tai;
    int32_t skip, state;
    long want;
  };
  int32_t seen = 0;
  const step steps[] = {
      {1, 1000.0, 0, 0, 0},                          // nothing seen yet: no comparison
      {0, 1000.0 + 4 * 8.0 / 357, 0, 0, 0},          // a later view of the line
      {0, 1000.0 + 3.0, 0, 0, L1BVIR_CAL_VIEW_STEP},  // more than a line step from the first view
      {0, 1000.0 + 3.0, 0, 2, 0},                    // only views in state 0 or 1 are judged
      {1, 1000.0 + L, 0, 0, 0},                      // the next line, on time
      {1, 1000.0 + 2 * L + 0.9, 0, 1, 0},            // within 1 s of the step
      {1, 1000.0 + 3 * L + 5.0, 0, 0, L1BVIR_CAL_LINE_STEP},   // a jump of 4 s
      {1, 1000.0 + 4 * L + 5.0, 0, 0, 0},            // after the jump, one step on: no second warning
      {1, 1000.0 + 9 * L, 0, 3, 0},                  // a missing view is not judged but moves on
      {1, 1000.0 + 10 * L, 0, 0, 0},
      {1, 5000.0, 1, 0, 0},                          // skip: the first view of a new pass
      {1, 5000.0 + L, 0, 0, 0},
  };
  int n = 0;
  for (const step& s : steps) {
    ++n;
    EXPECT_EQ(cal_ftp_validity_check(s.first, s.tai, s.skip, 3, s.state, &seen, "VESK"), s.want) << "step " << n;
    EXPECT_EQ(seen, 1) << "step " << n;
  }
  // Nothing is judged before a first view was seen.
  seen = 0;
  EXPECT_EQ(cal_ftp_validity_check(0, 9000.0, 0, 3, 0, &seen, "VIS Offset"), 0);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(cal_ftp_validity_check(1, 9000.0, 0, 3, 0, &seen, "VIS Offset"), 0);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(logged(pcf, L1BVIR_CAL_VIEW_STEP), 1);
  EXPECT_EQ(logged(pcf, L1BVIR_CAL_LINE_STEP), 1);
  expect_clean_log(pcf);
}

}  // namespace
