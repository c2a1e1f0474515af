// The precipitation pre-pass: AMSU-A and HSB level-1B granules of the previous, current and
// next granule gathered into the microwave line buffer, the room of the buffer, and the copy
// of a scan set's line into the microwave records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "l1bmw_tables.h"
#include "l2_prep.h"
#include "mw_buf.h"
#include "swath_io.h"
#include "test_pcf.h"

namespace {

// Writes a level-1B granule of `scansets` scan sets into dir/name: footprint k of every line
// carries Time = marker + line and Latitude = k.
void write_granule(const std::string& dir, const std::string& name, bool hsb, int32_t scansets, double marker) {
  // Each call installs its own list w, which is why the prepass constructor installs its list only
  // after the last granule is written.
  test_pcf w;
  // The files are written under the current granule's two numbers whichever granule they stand
  // for; the role comes later, from the number prepass lists them under.
  const int32_t lid = hsb ? 7212 : 7210;
  w.file("PRODUCT OUTPUT FILES", lid, name, 1, dir);
  w.install();
  swath_descriptor* d = hsb ? &sw1bhsb : &sw1bamsu;
  std::memset(&granhdr_amsu, 0, sizeof granhdr_amsu);
  std::memset(&granhdr_hsb, 0, sizeof granhdr_hsb);
  (hsb ? granhdr_hsb.head : granhdr_amsu.head).num_scansets = scansets;
  const int32_t lps = hsb ? 3 : 1;
  for (int32_t ss = 1; ss <= scansets; ++ss)
    for (int32_t scan = 1; scan <= lps; ++scan) {
      // HSB has three scans per scan set, so scan set 2, scan 1 gets marker + 4, while the single
      // AMSU-A line of scan set 2 gets marker + 2.
      const double t = marker + (ss - 1) * lps + scan;
      if (hsb)
        for (int32_t k = 0; k < HSB_FOOTPRINTS; ++k) footprint_l1b_hsb[k] = {}, footprint_l1b_hsb[k].Time = t, footprint_l1b_hsb[k].Latitude = k;
      else
        for (int32_t k = 0; k < AMSU_FOOTPRINTS; ++k) footprint_l1b_amsu[k] = {}, footprint_l1b_amsu[k].Time = t, footprint_l1b_amsu[k].Latitude = k;
      int32_t version = 1;
      ASSERT_EQ(write_scanline(ss, scan, scansets, lid, d, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0) << name;
    }
}

// Scan-set counts of one granule's HSB and AMSU-A files (0: not listed).
struct granule_counts {
  int32_t hsb, amsu;
};

struct prepass {
  test_pcf pcf;
  int32_t status = 0, offset = 0;
  prepass(granule_counts prev, granule_counts cur, granule_counts next) {
    const granule_counts g[3] = {prev, cur, next};
    const int32_t hsb_lids[3] = {6302, 7212, 6312}, amsu_lids[3] = {6300, 7210, 6310};
    for (int i = 0; i < 3; ++i) {
      const std::string n = std::to_string(i);
      if (g[i].hsb) write_granule(pcf.dir(), "hsb" + n + ".hdf", true, g[i].hsb, 1.0e6 * (i + 1));
      if (g[i].amsu) write_granule(pcf.dir(), "amsu" + n + ".hdf", false, g[i].amsu, 1.0e6 * (i + 1));
      if (g[i].hsb) pcf.input(hsb_lids[i], "hsb" + n + ".hdf");
      if (g[i].amsu) pcf.input(amsu_lids[i], "amsu" + n + ".hdf");
    }
    pcf.param(1001, "0").param(1002, "0").param(1003, "0");
    pcf.install();
    // Cleared so that a granules_present left by an earlier run cannot satisfy the checks on
    // present().
    std::memset(&granule_header, 0, sizeof granule_header);
    status = precip_mw(&offset);
  }
  std::string present() const { return granule_header.l2.granules_present; }
  bool logged(const char* code) const { return pcf.log().find(code) != std::string::npos; }
};

// Here i counts footprints from 1. Prefill means flags of 255, corrections of -9999, and zero for
// the rain rates and MWPrecip.
void expect_prefill(int32_t i) {
  const level2_data& r = l2d_mw[i - 1];
  EXPECT_EQ(r.PrecipAA4_50km, 255) << i;
  EXPECT_EQ(r.PrecipAA9_15km[2][2], 255) << i;
  EXPECT_EQ(r.AMSU_A_6_Precip_Corr_50km, -9999.0f) << i;
  EXPECT_EQ(r.AMSU_A_7_Precip_Corr_15km[1][0], -9999.0f) << i;
  EXPECT_EQ(r.rain_rate_50km, 0.0f) << i;
  EXPECT_EQ(r.rain_rate_15km[0][2], 0.0f) << i;
  EXPECT_EQ(r.MWPrecip, 0) << i;
}

TEST(PrecipPrepass, ThreeGranulesAndTheCopyBack) {
  prepass p({45, 45}, {45, 45}, {45, 45});
  ASSERT_EQ(p.status, 0) << p.pcf.log();
  EXPECT_EQ(p.offset, 46);
  EXPECT_EQ(p.present(), "All");
  // Scan set 2 of the current granule is line 47: its AMSU-A line and the three HSB scans.
  const mw_buf_record& line = mw_buf[46];
  EXPECT_EQ(line.amsu_fov[7].Time, 2.0e6 + 2);
  EXPECT_EQ(line.amsu_fov[7].Latitude, 7.0);
  for (int s = 0; s < 3; ++s)
    for (int j = 0; j < 3; ++j) {
      // Scan set 2 of HSB starts after three scans, hence 2.0e6 + 3 + 1 for s = 0. AMSU-A
      // footprint 7 takes HSB footprints 21 to 23, three across.
      EXPECT_EQ(line.hsb_fov[7][s][j].Time, 2.0e6 + 3 + s + 1) << s;
      EXPECT_EQ(line.hsb_fov[7][s][j].Latitude, 21.0 + j) << j;
    }
  EXPECT_EQ(mw_buf[0].amsu_fov[0].Time, 1.0e6 + 1);
  EXPECT_EQ(mw_buf[134].amsu_fov[0].Time, 3.0e6 + 45);

  // Results of that line, copied into footprint 5.
  mw_buf_record& b = mw_buf[46];
  // The first index selects the channel field, 1, 2 and 3 going to the AA5, AA6 and AA7 fields;
  // index 4 is footprint 5, counted from 0.
  b.precip_aa_50km[2][4] = 255;
  b.precip_corr_50km[2][4] = 5.0f;
  b.precip_aa_50km[1][4] = 1;
  b.precip_corr_50km[1][4] = -1.5f;
  b.precip_aa_15km[1][4][2][1] = 2;
  b.precip_corr_15km[1][4][2][1] = -2.5f;
  b.precip_aa_15km[3][4][0][0] = 255;
  b.precip_corr_15km[3][4][0][0] = 7.0f;
  b.precip_rain_50km[4] = 0.7f;
  b.precip_rain_15km[4][1][2] = 3.0f;
  l2_run_state run;
  run.scan_set = 2;
  run.precip_line_offset = p.offset;
  copy_precip_results(run);
  const level2_data& r = l2d_mw[4];
  EXPECT_EQ(r.PrecipAA6_50km, 255);
  EXPECT_EQ(r.AMSU_A_6_Precip_Corr_50km, -9999.0f) << "flag 255 whatever the correction";
  EXPECT_EQ(r.PrecipAA5_50km, 1);
  EXPECT_EQ(r.AMSU_A_5_Precip_Corr_50km, -1.5f);
  EXPECT_EQ(r.PrecipAA5_15km[2][1], 2);
  EXPECT_EQ(r.AMSU_A_5_Precip_Corr_15km[2][1], -2.5f);
  EXPECT_EQ(r.AMSU_A_7_Precip_Corr_15km[0][0], -9999.0f);
  EXPECT_EQ(r.rain_rate_50km, 0.7f);
  EXPECT_EQ(r.MWPrecip, 1);
  EXPECT_EQ(r.rain_rate_15km[1][2], 3.0f);
  // A line beyond those gathered gives the prefill.
  run.scan_set = 100;
  copy_precip_results(run);
  expect_prefill(5);
}

TEST(PrecipPrepass, NeighboursThatAreMissingOrDisagree) {
  struct neighbour_case {
    const char* what;
    granule_counts prev, next;
    int32_t offset;
    const char* present;
    const char* code;   // logged
  };
  const neighbour_case cases[] = {
      {"no previous", {0, 0}, {45, 45}, 1, "Next", "106506289"},
      {"previous counts differ", {45, 44}, {45, 45}, 1, "Next", "106507316"},
      {"no next HSB", {45, 45}, {0, 45}, 46, "Prev", "106506290"},
      // 45 + 50 lines leave 40, too few for the next granule.
      {"next does not fit", {45, 45}, {45, 45}, 46, "Prev", "106506292"},
  };
  for (const neighbour_case& c : cases) {
    // This case differs from the others by its larger current granule: 45 + 50 + 45 would be 140
    // lines where 135 fit.
    const bool big = std::string(c.what) == "next does not fit";
    prepass p(c.prev, big ? granule_counts{50, 50} : granule_counts{45, 45}, c.next);
    EXPECT_EQ(p.status, 0) << c.what << "\n" << p.pcf.log();
    EXPECT_EQ(p.offset, c.offset) << c.what;
    EXPECT_EQ(p.present(), c.present) << c.what;
    EXPECT_TRUE(p.logged(c.code)) << c.what << "\n" << p.pcf.log();
    // Scan set 1 of the current granule at the returned offset.
    EXPECT_EQ(mw_buf[p.offset - 1].amsu_fov[0].Time, 2.0e6 + 1) << c.what;
  }
}

// Here the current granule itself fails, and that ends the pass with status -1 and "None", even in
// the last case, where the previous granule is complete but 45 + 100 lines are too many.
TEST(PrecipPrepass, CurrentGranuleThatCannotBeGathered) {
  struct current_case {
    const char* what;
    granule_counts prev, cur;
    const char* code;
  };
  const current_case cases[] = {
      {"no HSB", {0, 0}, {0, 45}, "106506290"},
      {"counts differ", {0, 0}, {45, 44}, "106507316"},
      {"does not fit", {45, 45}, {100, 100}, "106506292"},
  };
  for (const current_case& c : cases) {
    prepass p(c.prev, c.cur, {0, 0});
    EXPECT_EQ(p.status, -1) << c.what;
    EXPECT_EQ(p.present(), "None") << c.what;
    EXPECT_TRUE(p.logged(c.code)) << c.what << "\n" << p.pcf.log();
    l2_run_state run;
    run.scan_set = 1;
    run.precip_line_offset = p.offset;
    copy_precip_results(run);
    expect_prefill(1);
    expect_prefill(30);
  }
}

TEST(PrecipPrepass, SkippedPrepassGivesThePrefill) {
  // With the records zeroed first, the 255 flags and -9999 corrections can only come from the
  // copy, as can the "None" in the cleared header.
  std::memset(l2d_mw, 0, sizeof l2d_mw);
  std::memset(&granule_header, 0, sizeof granule_header);
  l2_run_state run;
  run.precip_skipped = 1;
  run.process_scan = 1;
  run.scan_set = 7;
  copy_precip_results(run);
  for (int i = 1; i <= 30; ++i) expect_prefill(i);
  EXPECT_STREQ(granule_header.l2.granules_present, "None");
}

}  // namespace
