// Quality summaries of the level-1A granule headers: state counts, land and ocean, the run
// rule of missing items inside the granule and at its ends, the causes of special and
// erroneous items, the DC-restore count and the photometric calibration flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "l0synth.h"
#include "dmap_synth.h"
#include "l1a_records.h"
#include "packet_state.h"
#include "pge.h"
#include "qa_summary.h"
#include "test_log.h"
#include "pgs_td.h"
#include "test_pcf.h"
#include "test_tables.h"
#include "test_spawn.h"
#include "test_python.h"

namespace {

class QaSummary : public ::testing::Test {
 protected:
  void SetUp() override {
    pcf_.install();
    granhdr_amsu = {};
    granhdr_hsb = {};
    granhdr_vesk = {};
    granhdr_vis = {};
    AMSU_A1_mode_flags = {};
    AMSU_A2_mode_flags = {};
    HSB_mode_flags = {};
    VESK_mode_flags = {};
    std::memset(checksum_errors, 0, sizeof checksum_errors);
    print_Level1A = 1;
    for (int i = 0; i < 4; ++i) QA_init(i);
    xheader_vis = {};
    set_land(0.5f);
  }
  void TearDown() override { print_Level1A = 0; }

  test_pcf pcf_;

  static void set_land(float f) {
    for (auto& x : footprint_data_amsu) x.geo.landFrac = f;
    for (auto& x : footprint_data_hsb) x.geo.landFrac = f;
    for (auto& x : footprint_data_vesk) x.geo.landFrac = f;
    for (auto& x : footprint_data_vis) x.geo.landFrac = f;
  }
  // One AMSU-A scan with the two line states.
  static void amsu_scan(int s1, int s2) {
    xheader_amsu.state1 = s1;
    xheader_amsu.state2 = s2;
    QA_processing(0, 0, 0);
  }
  // Every infrared and VIS item of scan (ss, scan) in one state, the engineering packets in
  // another.
  static void vesk_states(int ss, int scan, int ir, int vis, int eng = STATE_PROCESS) {
    for (int n = 0; n < VESK_FOOTPRINTS; ++n) {
      footprint_data_vesk[n].geo.state = ir;
      footprint_data_vis[n].geo.state = vis;
    }
    for (int k = 0; k < VESK_CAL_FOOTPRINTS; ++k) {
      calib_footprint_data_vesk[k][scan][ss].state = ir;
      calib_footprint_data_vis[k][scan][ss].state = vis;
    }
    VESK_mode_flags.eng1_state = VESK_mode_flags.eng2_state = static_cast<uint8_t>(eng);
  }
};

// The run rule over a sequence of AMSU-A1 line states (G 0, S 1, E 2, M 3), folded at the end.
TEST_F(QaSummary, MissingRunsCountInsideOrAtTheEnds) {
  struct row {
    const char* states;
    int missing_in, missing_ends;
  };
  const row rows[] = {
      {"MMGGGGGMMM", 0, 5},   // two leading and three trailing missing scans
      {"GMMG", 2, 0},         // a run in the middle stays inside
      {"GMMGM", 2, 1},
      {"MMM", 0, 3},
      {"SMGM", 0, 2},         // a special scan is not a good one: the first M leads
      {"GEMMG", 2, 0},        // an erroneous scan ends nothing and starts nothing
      {"GMEM", 1, 1},         // a present item ends the run
      {"G", 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.states);
    granhdr_amsu = {};
    QA_init(0);
    int n = 0;
    for (const char* c = r.states; *c; ++c, ++n) {
      const int s = *c == 'G' ? 0 : *c == 'S' ? 1 : *c == 'E' ? 2 : 3;
      amsu_scan(s, s);
    }
    QA_final(0);
    EXPECT_EQ(granhdr_amsu.amsu_a1_sci_cnt.missing_in, r.missing_in);
    EXPECT_EQ(granhdr_amsu.amsu_a1_sci_cnt.missing_ends, r.missing_ends);
    EXPECT_EQ(granhdr_amsu.amsu_a2_sci_cnt.missing_in, r.missing_in);
    EXPECT_EQ(granhdr_amsu.amsu_a2_sci_cnt.missing_ends, r.missing_ends);
    // Each scan adds two items.
    const granhdr_common& h = granhdr_amsu.head;
    EXPECT_EQ(h.NumProcessData + h.NumSpecialData + h.NumBadData + h.NumMissingData, 2 * n);
  }
}

TEST_F(QaSummary, AmsuCausesAndPartiallyInvalidScans) {
  // One A1 scanner powered: partially invalid, not good.
  AMSU_A1_mode_flags.single_scanner = 1;
  amsu_scan(0, 0);
  AMSU_A1_mode_flags.single_scanner = 0;
  AMSU_A1_mode_flags.mode_conflict = 1;
  AMSU_A2_mode_flags.mode_error = 1;
  checksum_errors[0] = 1;
  checksum_errors[1] = 1;
  amsu_scan(2, 2);
  AMSU_A1_mode_flags.mode_conflict = 0;
  AMSU_A2_mode_flags.mode_error = 0;
  checksum_errors[0] = checksum_errors[1] = 0;
  amsu_scan(1, 0);
  const amsu_pkt_counts_struct& a1 = granhdr_amsu.amsu_a1_sci_cnt;
  const amsu_pkt_counts_struct& a2 = granhdr_amsu.amsu_a2_sci_cnt;
  EXPECT_EQ(a1.partially_invalid, 1);
  EXPECT_EQ(a1.good, 0);
  EXPECT_EQ(a1.illegal_mode, 1);
  EXPECT_EQ(a1.checksum_err, 1);
  EXPECT_EQ(a1.special_cal, 1);
  EXPECT_EQ(a2.good, 2);
  EXPECT_EQ(a2.invalid_data, 1);
  EXPECT_EQ(a2.checksum_err, 1);
  EXPECT_EQ(a2.special_cal, 0);
  EXPECT_EQ(a1.at_noop, 0);
  const granhdr_common& h = granhdr_amsu.head;
  EXPECT_EQ(h.NumProcessData, 3);
  EXPECT_EQ(h.NumSpecialData, 1);
  EXPECT_EQ(h.NumBadData, 2);
  // Land and ocean: the 30 footprints of each scan with a state 0 or 1 (all three here).
  EXPECT_EQ(h.NumLandSurface + h.NumOceanSurface, 0);
}

TEST_F(QaSummary, LandAndOceanLimits) {
  struct row {
    float f;
    int kind;
  };
  const row rows[] = {{0.9f, 0},  {0.9000001f, 1}, {1.0f, 1}, {-0.005f, 2}, {0.0f, 2},
                      {0.0999f, 2}, {0.1f, 0},     {-0.011f, 0}, {0.5f, 0},   {-9999.0f, 0}};
  for (const row& r : rows) EXPECT_EQ(qa_surface_kind(r.f), r.kind) << r.f;

  // Through the scan: a land line of AMSU-A counts its 30 footprints, an HSB line its 90, an
  // erroneous or missing line none.
  set_land(0.95f);
  amsu_scan(0, 3);
  amsu_scan(3, 1);
  amsu_scan(2, 3);
  EXPECT_EQ(granhdr_amsu.head.NumLandSurface, 60);
  set_land(-0.005f);
  xheader_hsb.state = 1;
  QA_processing(2, 0, 0);
  xheader_hsb.state = 2;
  QA_processing(2, 0, 1);
  EXPECT_EQ(granhdr_hsb.head.NumOceanSurface, 90);
  EXPECT_EQ(granhdr_hsb.head.NumLandSurface, 0);

  // Infrared and VIS: each footprint by its own state, into its own header.
  set_land(0.95f);
  vesk_states(0, 0, STATE_PROCESS, STATE_SPECIAL);
  footprint_data_vesk[0].geo.state = STATE_ERRONEOUS;
  footprint_data_vis[1].geo.state = STATE_MISSING;
  footprint_data_vesk[2].geo.landFrac = 0.9f;
  QA_processing(1, 0, 0);
  EXPECT_EQ(granhdr_vesk.head.NumLandSurface, 88);
  EXPECT_EQ(granhdr_vis.head.NumLandSurface, 89);
  EXPECT_EQ(granhdr_vesk.head.NumOceanSurface, 0);
}

TEST_F(QaSummary, AnAllMissingInfraredScanAddsNinetySixMissingToBothHeaders) {
  vesk_states(4, 1, STATE_MISSING, STATE_MISSING, STATE_MISSING);
  QA_processing(1, 4, 1);
  EXPECT_EQ(granhdr_vesk.head.NumMissingData, 96);
  EXPECT_EQ(granhdr_vis.head.NumMissingData, 96);
  EXPECT_EQ(granhdr_vesk.head.NumProcessData, 0);
  QA_final(1);
  EXPECT_EQ(granhdr_vesk.apid_404_cnt.missing_ends, 90);
  EXPECT_EQ(granhdr_vesk.apid_405_cnt.missing_ends, 4);
  EXPECT_EQ(granhdr_vesk.apid_406_cnt.missing_ends, 1);
  EXPECT_EQ(granhdr_vesk.apid_407_cnt.missing_ends, 1);
  EXPECT_EQ(granhdr_vesk.apid_414_cnt.missing_ends, 1);
  EXPECT_EQ(granhdr_vesk.apid_415_cnt.missing_ends, 1);
  EXPECT_EQ(granhdr_vesk.apid_416_cnt.missing_ends, 0);
}

TEST_F(QaSummary, InfraredErroneousItemsCountUnderTheirFirstCause) {
  // Scene footprints 0..4 erroneous with different causes; the views good.
  vesk_states(0, 0, STATE_PROCESS, STATE_PROCESS);
  struct row {
    int footprint;
    int illegal, absent, checksum;
  };
  const row rows[] = {{0, 1, 0, 1}, {1, 0, 1, 1}, {2, 0, 0, 1}, {3, 1, 1, 0}, {4, 0, 0, 0}};
  // The mode flags hold for the whole scan: run one scan per row.
  vesk_pkt_counts_struct before = granhdr_vesk.apid_404_cnt;
  const char* field[] = {"illegal_mode", "invalid_data", "checksum_err", "illegal_mode", "none"};
  for (const row& r : rows) {
    SCOPED_TRACE(field[r.footprint]);
    vesk_states(0, 0, STATE_PROCESS, STATE_PROCESS);
    footprint_data_vesk[r.footprint].geo.state = STATE_ERRONEOUS;
    VESK_mode_flags.illegal_mode = r.illegal;
    VESK_mode_flags.eng1_absent = r.absent;
    std::memset(checksum_errors, 0, sizeof checksum_errors);
    checksum_errors[4 + r.footprint] = static_cast<int16_t>(r.checksum);
    QA_processing(1, 0, 0);
    const vesk_pkt_counts_struct& c = granhdr_vesk.apid_404_cnt;
    EXPECT_EQ(c.illegal_mode - before.illegal_mode, r.illegal);
    EXPECT_EQ(c.invalid_data - before.invalid_data, !r.illegal && r.absent);
    EXPECT_EQ(c.checksum_err - before.checksum_err, !r.illegal && !r.absent && r.checksum);
    EXPECT_EQ(c.good - before.good, 89);
    before = c;
  }
  // The item without a recorded cause is only reported.
  EXPECT_EQ(logged(pcf_, QA_UNEXPLAINED_BAD), 1);
  EXPECT_EQ(logged(pcf_, QA_UNEXPLAINED_BAD, "position 8"), 1);

  // A view's checksum flag lies at its scan position: the blackbody view at 2.
  vesk_states(0, 1, STATE_PROCESS, STATE_PROCESS);
  VESK_mode_flags.illegal_mode = VESK_mode_flags.eng1_absent = 0;
  std::memset(checksum_errors, 0, sizeof checksum_errors);
  calib_footprint_data_vesk[4][1][0].state = STATE_ERRONEOUS;
  checksum_errors[2] = 1;
  calib_footprint_data_vesk[1][1][0].state = STATE_SPECIAL;
  QA_processing(1, 0, 1);
  EXPECT_EQ(granhdr_vesk.apid_406_cnt.checksum_err, 1);
  EXPECT_EQ(granhdr_vesk.apid_405_cnt.special_cal, 1);
  EXPECT_EQ(granhdr_vesk.apid_405_cnt.good, 4 * 5 + 3);   // four space views in five scans, then three
}

TEST_F(QaSummary, EngineeringPacketsCountGoodWithoutOpeningTheGranule) {
  // Scan 1: science missing, engineering present. Scan 2: science good, engineering missing
  // (the flag is still clear when the engineering packets are counted). Scan 3: both
  // missing. Scan 4: good.
  vesk_states(0, 0, STATE_MISSING, STATE_MISSING, STATE_PROCESS);
  checksum_errors[96] = 1;
  QA_processing(1, 0, 0);
  checksum_errors[96] = 0;
  vesk_states(0, 1, STATE_PROCESS, STATE_PROCESS, STATE_MISSING);
  QA_processing(1, 0, 1);
  vesk_states(0, 2, STATE_MISSING, STATE_MISSING, STATE_MISSING);
  QA_processing(1, 0, 2);
  vesk_states(1, 0, STATE_PROCESS, STATE_PROCESS, STATE_PROCESS);
  QA_processing(1, 1, 0);
  QA_final(1);
  const eng_pkt_counts_struct& e = granhdr_vesk.apid_414_cnt;
  EXPECT_EQ(e.good, 2);
  EXPECT_EQ(e.checksum_err, 1);
  EXPECT_EQ(e.missing_ends, 1);   // scan 2
  EXPECT_EQ(e.missing_in, 1);     // scan 3
  const vesk_pkt_counts_struct& s = granhdr_vesk.apid_404_cnt;
  EXPECT_EQ(s.missing_ends, 90);
  EXPECT_EQ(s.missing_in, 90);
  EXPECT_EQ(s.good, 180);
  // Position 0 (space view 0) of scan 1 came before the first good item: it leads too.
  EXPECT_EQ(granhdr_vesk.apid_405_cnt.missing_ends, 4);
  EXPECT_EQ(granhdr_vesk.apid_405_cnt.missing_in, 4);
}

TEST_F(QaSummary, PhotometricCalibrationAndDcRestore) {
  vesk_states(0, 0, STATE_PROCESS, STATE_PROCESS);
  xheader_vis.PhotoCalOn = 0.15f;
  QA_processing(1, 0, 0);
  EXPECT_EQ(granhdr_vis.HasPhotoCal, 0);
  xheader_vis.PhotoCalOn = 3.75f;
  xheader_vesk.DpPvDcRstrM7 = 1;
  QA_processing(1, 0, 1);
  xheader_vis.PhotoCalOn = 0.0f;
  xheader_vesk.DpPvDcRstrM7 = 0;
  xheader_vesk.DpPvDcRstrM10 = 1;
  QA_processing(1, 0, 2);
  xheader_vesk.DpPvDcRstrM10 = 0;
  QA_processing(1, 1, 0);
  EXPECT_EQ(granhdr_vis.HasPhotoCal, 1);
  EXPECT_EQ(granhdr_vesk.DCRCount, 2);
}

TEST_F(QaSummary, HsbCounts) {
  struct row {
    int state;
    uint8_t conflict, error, relay4, relay5, sync, heater, rom, ram;
    int16_t checksum;
  };
  const row rows[] = {
      {0, 0, 0, 1, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 1, 0, 0, 0, 0},
      {2, 1, 1, 1, 1, 0, 1, 1, 1, 1}, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    HSB_mode_flags.mode_conflict = r.conflict;
    HSB_mode_flags.mode_error = r.error;
    HSB_mode_flags.relay4_ch17 = r.relay4;
    HSB_mode_flags.relay5_ch1820 = r.relay5;
    HSB_mode_flags.scan_sync = r.sync;
    HSB_mode_flags.survival_heater_relay = r.heater;
    HSB_mode_flags.rom_check = r.rom;
    HSB_mode_flags.ram_check = r.ram;
    checksum_errors[0] = r.checksum;
    xheader_hsb.state = r.state;
    QA_processing(2, 0, 0);
  }
  QA_final(2);
  const hsb_pkt_counts_struct& c = granhdr_hsb.apid_342_cnt;
  EXPECT_EQ(c.good, 2);
  EXPECT_EQ(c.partially_invalid, 2);
  EXPECT_EQ(c.special_cal, 1);
  EXPECT_EQ(c.illegal_mode, 1);
  EXPECT_EQ(c.invalid_data, 1);
  EXPECT_EQ(c.bad_scan_sync, 1);
  EXPECT_EQ(c.survival_heater, 1);
  EXPECT_EQ(c.ROM_failed, 1);
  EXPECT_EQ(c.RAM_failed, 1);
  EXPECT_EQ(c.checksum_err, 1);
  EXPECT_EQ(c.missing_ends, 1);
  EXPECT_EQ(c.missing_in, 0);
  EXPECT_EQ(c.at_noop, 0);
  const granhdr_common& h = granhdr_hsb.head;
  EXPECT_EQ(h.NumProcessData, 2);
  EXPECT_EQ(h.NumSpecialData, 1);
  EXPECT_EQ(h.NumBadData, 1);
  EXPECT_EQ(h.NumMissingData, 1);
}

TEST_F(QaSummary, InitClearsTheInstrumentsLineHeaderAndRuns) {
  amsu_scan(0, 0);
  amsu_scan(3, 3);
  xheader_amsu.psv_a2_rcvr2_temp = 5.0f;
  QA_init(0);
  EXPECT_EQ(xheader_amsu.psv_a2_rcvr2_temp, 0.0f);
  amsu_scan(3, 3);
  QA_final(0);
  // The flag and the run were cleared: the missing scan after the start leads again, and the
  // earlier run is not folded (the header's own counters are the driver's to zero).
  EXPECT_EQ(granhdr_amsu.amsu_a1_sci_cnt.missing_ends, 1);
  EXPECT_EQ(granhdr_amsu.amsu_a1_sci_cnt.missing_in, 1);
  xheader_vesk.ChPhaseErr = 1.0f;
  QA_init(1);
  EXPECT_EQ(xheader_vesk.ChPhaseErr, 0.0f);
  xheader_hsb.psv_ice_temp = 1.0f;
  QA_init(2);
  EXPECT_EQ(xheader_hsb.psv_ice_temp, 0.0f);
}

using QaSummaryDeath = QaSummary;

TEST_F(QaSummaryDeath, AStateOutsideZeroToThreeOrABadInstrumentEndsTheRun) {
  EXPECT_EXIT(
      {
        xheader_amsu.state1 = 4;
        QA_processing(0, 0, 0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf_, QA_BAD_STATE, "QA_processing(AMSU-A1)"), 1);
  EXPECT_EXIT(
      {
        vesk_states(0, 0, STATE_PROCESS, STATE_UNJUDGED);
        QA_processing(1, 0, 0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf_, QA_BAD_STATE, "QA_processing(Vis)"), 1);
  EXPECT_EXIT(QA_processing(4, 0, 0), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(pcf_, L1A_BAD_INSTRUMENT, "QA_processing"), 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The counts in the product: an AMSU-A granule of ten scan sets whose first two and last
// three scans are missing, decoded by the program and read back with pyhdf.

namespace {

TEST(QaSummaryProduct, LeadingAndTrailingMissingAmsuScansCountAtTheEnds) {
  constexpr double start = 315533131.0;   // 2003-01-01T00:05:26Z, on the scan-set phase
  constexpr int scansets = 10;
  test_pcf pcf;
  char t0[32], t1[32];
  PGS_TD_TAItoUTC(start, t0);
  PGS_TD_TAItoUTC(start + 8.0 * scansets, t1);
  pcf.param(1001, "0").param(1002, "0").param(1003, "1").param(1015, "1").param(1016, "10").param(1060, "0");
  pcf.param(10258, t0).param(10259, t1);
  synth_tables tables;
  tablesynth_options to;
  to.flex_gaps = true;
  tablesynth_build(&tables, to);
  ASSERT_TRUE(write_telemetry_tables(pcf, tables, 0));
  l0synth::options o;
  o.group = 0;
  o.scansets = scansets;
  o.start = start;
  for (int ss : {1, 2, 8, 9, 10})
    for (int apid : {261, 262, 290}) {
      l0synth::fault f;
      f.kind = "drop";
      f.apid = apid;
      f.ss = ss;
      o.faults.push_back(f);
    }
  l0synth::synthesiser synth(o);
  std::string error;
  ASSERT_TRUE(synth.run(&error)) << error;
  ASSERT_TRUE(synth.write(pcf.dir(), &error)) << error;
  for (int lid : synth.lids()) pcf.input(lid, l0synth::synthesiser::file_name(lid));
  pcf.output(7120, "amsu.hdf");
  pcf.install();
  EXPECT_EQ(spawn_program({BINARY_DIR "/l1a/unpacka"}), 0);

  const std::string script = pcf.write_text("attrs.py", R"PY(
import sys
from pyhdf.HDF import HDF
import pyhdf.V, pyhdf.VS
hdf = HDF(sys.argv[1])
vs, vg_if = hdf.vstart(), hdf.vgstart()
vg = vg_if.attach(vg_if.find("Swath Attributes"))
for tag, ref in vg.tagrefs():
    if tag == 1962:
        vd = vs.attach(ref)
        print(vd._name, vd.read(vd.inquire()[0])[0][0])
        vd.detach()
)PY");
  int status = -1;
  const std::string text = run_command("/usr/bin/python3 " + script + " " + pcf.path("amsu.hdf") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << text;
  for (const char* want : {"amsu_a1_sci_cnt.missing_ends 5\n", "amsu_a1_sci_cnt.missing_in 0\n",
                           "amsu_a2_sci_cnt.missing_ends 5\n", "amsu_a2_sci_cnt.missing_in 0\n",
                           "amsu_a1_sci_cnt.good 5\n", "NumMissingData 10\n", "NumProcessData 10\n",
                           "NumTotalData 20\n"})
    EXPECT_NE(text.find(want), std::string::npos) << want << text;
}

}  // namespace
