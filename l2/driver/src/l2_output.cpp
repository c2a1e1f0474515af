// Line output of the level-2 products: the granule values copied from the level-1B granule
// headers, the staging of the records the product tables read, the cloud-cleared line, the
// last line's granule values, and the writes of the three products.
#include <algorithm>
#include <cstring>

#include "l2_driver_spine.h"
#include "l2_qa.h"
#include "pge.h"
#include "qa_stats.h"
#include "science.h"
#include "status_codes.h"
#include "swath_io.h"
#include "timers.h"
#include "vesk_msg.h"

namespace {
// Passed to vesk_msg as the source of the messages sent from here.
constexpr const char* MODULE = "Level_2_Main";
// Caps the AMSU-A count on its own and again the sum with the HSB share, so l2_moon_count never
// returns more than 45.
constexpr int32_t MOON_MAX = 45;
}  // namespace

// Combines the two counts on the AMSU-A scale. A negative count adds nothing, and the HSB count is
// divided by three, rounding up, so a single HSB view still counts as one. For example 40 and 16
// give 40 + 6 = 46, which the last line cuts to 45; two negative counts give 0.
int32_t l2_moon_count(int32_t amsu_count, int32_t hsb_count) {
  int32_t n = 0;
  if (amsu_count >= 0) n = std::min(amsu_count, MOON_MAX);
  if (hsb_count >= 0) n += (hsb_count + 2) / 3;
  return std::min(n, MOON_MAX);
}

// Runs before l2_stage_line, which copies the line header merged here into the cloud-cleared
// record. With load_golfball set, the position, time and count fields in the first block are left
// as they stand in the level-2 header; the orbit, granule number and text fields below it are
// copied in either mode.
void l2_granule_fields(const l2_run_state& run) {
  granhdr_common& g = granule_header.l2.head;
  const granhdr_common& a = granule_header.amsu.head;
  if (run.load_golfball == 0) {
    g.start_Latitude = a.start_Latitude;
    g.start_Longitude = a.start_Longitude;
    g.start_Time = a.start_Time;
    g.end_Latitude = a.end_Latitude;
    g.end_Longitude = a.end_Longitude;
    g.end_Time = a.end_Time;
    g.start_year = a.start_year;
    g.start_month = a.start_month;
    g.start_day = a.start_day;
    g.start_hour = a.start_hour;
    g.start_minute = a.start_minute;
    g.start_sec = a.start_sec;
    g.num_scansets = a.num_scansets;
    g.LonGranuleCen = a.LonGranuleCen;
    g.LatGranuleCen = a.LatGranuleCen;
    g.LocTimeGranuleCen = a.LocTimeGranuleCen;
    g.start_orbit_row = a.start_orbit_row;
    g.end_orbit_row = a.end_orbit_row;
    g.eq_x_longitude = a.eq_x_longitude;
    g.eq_x_tai = a.eq_x_tai;
    // The AMSU-A count stands in normal mode (the scan-set preparation's footprints are not
    // added to it, as for the land and ocean counts beside it).
    g.num_glint_50km = a.num_glint_50km;
    g.NumOceanSurface = a.NumOceanSurface;
    g.NumLandSurface = a.NumLandSurface;
    granule_header.l2.PopCount = granule_header.vesk.PopCount;
    granule_header.l2.DCRCount = granule_header.vesk.DCRCount;
  }
  g.start_orbit = a.start_orbit;
  g.end_orbit = a.end_orbit;
  g.granule_number = a.granule_number;
  std::memcpy(g.node_type, a.node_type, sizeof g.node_type);
  std::memcpy(g.DayNightFlag, a.DayNightFlag, sizeof g.DayNightFlag);
  g.orbit_path = a.orbit_path;
  g.orbitgeoqa = a.orbitgeoqa;

  scanline_header& l2 = scan_set_hdr.hdr_l2;
  // The whole header is assigned first and the infrared glint bits are merged afterwards; in the
  // other order the assignment would wipe them out.
  l2 = scan_set_hdr.hdr_amsu;
  for (const scanline_header& v : scan_set_hdr.hdr_vesk) l2.glintgeoqa |= v.glintgeoqa;
  // Entry 1 of the infrared line records seeds the cloud-cleared headers. l2_stage_line later
  // replaces vesk_cc with the level-2 header, while xvesk_cc is not touched again here.
  scan_set_hdr.vesk_cc = scan_set_hdr.hdr_vesk[1];
  scan_set_hdr.xvesk_cc = scan_set_hdr.xvesk[1];
  std::snprintf(g.processing_level, sizeof g.processing_level, "%s", "Level2");
  std::snprintf(g.instrument, sizeof g.instrument, "%s", "VESK");
}

// Moves the chosen retrievals into the records that the product tables point at, so it has to run
// before l2_write_line. Only the footprints of the run's range are copied, but the loops further
// down cover the full line and read whatever l2d_io holds for the others.
void l2_stage_line(const l2_run_state& run) {
  for (int32_t fp = run.first_footprint; fp <= run.last_footprint; ++fp) {
    // Footprint numbers in the run state start at 1, the arrays at 0.
    const int32_t i = fp - 1;
    l2d_io[i] = l2d_best[i];
    l2d_io_err[i] = l2d_zorb_err[i];
    scan_set_data[i].vesk_cc.geo.Time = l2d_io[i].Time;
    scan_set_data[i].vesk_cc.geo.topog = l2d_io[i].topog;
  }
  if (print_Level2 > 0)
    for (int32_t fp = run.first_footprint; fp <= run.last_footprint; ++fp) {
      const level2_data& r = l2d_io[fp - 1];
      // Sums the positive cloud fractions over the nine infrared spots and at most two layers.
      // Clamping numCloud keeps an odd value from running past the layer index, and the sign test
      // keeps negative fractions out of the sum.
      float cloud = 0.0f;
      for (int32_t s = 0; s < 9; ++s)
        for (int32_t c = 0; c < std::clamp(r.numCloud, 0, 2); ++c)
          if (r.CldFrcStd[s / 3][s % 3][c] > 0.0f) cloud += r.CldFrcStd[s / 3][s % 3][c];
      // The cloud sum becomes a mean percentage over nine spots, and adding 0.5 before the cast
      // rounds it: a sum of 4.5 gives 50.5, printed as 50.
      vesk_msg(L2M_FOOTPRINT_SUMMARY, MODULE, run.scan_set, fp, int32_t{r.retrieval_type},
               static_cast<int32_t>(cloud * 100.0f / 9.0f + 0.5f), static_cast<int32_t>(r.TSurfStd + 0.5f),
               r.Qual_Guess_PSurf, r.Qual_MW_Only_Temp_Strat, r.Qual_MW_Only_Temp_Tropo, r.Qual_MW_Only_H2O,
               r.Qual_Cloud_OLR, r.Qual_Temp_Profile_Top, r.Qual_Temp_Profile_Mid, r.Qual_Temp_Profile_Bot,
               r.Qual_Surf, r.Qual_H2O, r.Qual_O3, r.Qual_CO, r.Qual_CC_Rad);
    }
  // Cloud-cleared radiances: none for a footprint without retrieval; rounded to the noise.
  for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) {
    // Type 100 marks a footprint without retrieval; its radiances and their errors are both
    // filled, so that values from an earlier line cannot remain.
    if (l2d_io[i].retrieval_type != 100) continue;
    std::fill_n(scan_set_data[i].vesk_cc.radiances, VESK_CHANNELS, L2_FILL);
    std::fill_n(scan_set_data[i].vesk_cc_err.radiances, VESK_CHANNELS, L2_FILL);
  }
  if (!run.full_precision) {
    timer_start_("Round CC Radiances");
    for (scan_set_record& r : scan_set_data) {
      round_rad_by_nen(r.vesk_cc.radiances, granule_header.vesk.NeN, 1);
      round_rad_by_nen(r.vesk_cc_err.radiances, granule_header.vesk.NeN, 3);
    }
    timer_end_("Round CC Radiances");
  }
  // The cloud-cleared product's line record and footprint heads.
  cc_xheader& x = xheader_cc;
  // Reads l2d_io, so it must follow the staging loop at the top.
  for (int32_t i = 0; i < L2_FOOTPRINTS; ++i) {
    const level2_data& r = l2d_io[i];
    x.invalid[i] = r.invalid;
    x.all_spots_avg[i] = r.all_spots_avg;
    x.clear_lw_resid[i] = r.clear_lw_resid;
    x.MW_ret_used[i] = r.MW_ret_used;
    x.bad_clouds[i] = r.bad_clouds;
    x.vis_clear[i] = r.vis_clear;
    x.vis_cloudy[i] = r.vis_cloudy;
    x.vis_low_cloud[i] = r.vis_low_cloud;
    x.retrieval_type[i] = r.retrieval_type;
    x.Qual_CC_Rad[i] = r.Qual_CC_Rad;
    x.RetQAFlag[i] = r.RetQAFlag;
    x.CC_noise_eff_amp_factor[i] = r.CC_noise_eff_amp_factor;
    x.CCfinal_Resid[i] = r.CCfinal_Resid;
    x.CCN_sst1231r5[i] = r.CCN_sst1231r5;
    x.CCN_d2392r1[i] = r.CCN_d2392r1;
    x.CCN_dd12g5[i] = r.CCN_dd12g5;
    x.CCN_d12[i] = r.CCN_d12;
    x.CCN_d23[i] = r.CCN_d23;
    x.CCN_d34[i] = r.CCN_d34;
    x.CCN_lrt[i] = r.CCN_lrt;
    x.CCN_g5n[i] = r.CCN_g5n;
    x.CCR_pass_clear_tests[i] = r.CCR_pass_clear_tests;
    footprint_geo& g = scan_set_data[i].vesk_cc.geo;
    g.Time = r.Time;
    g.Latitude = r.Latitude;
    g.Longitude = r.Longitude;
    g.scanang = r.scanang;
    g.satzen = r.satzen;
    g.satazi = r.satazi;
    g.solzen = r.solzen;
    g.solazi = r.solazi;
    g.topog = r.topog;
    g.topog_err = r.topog_err;
    g.landFrac = r.landFrac;
    g.landFrac_err = r.landFrac_err;
    g.ftptgeoqa = r.ftptgeoqa;
    g.zengeoqa = r.zengeoqa;
    g.demgeoqa = r.demgeoqa;
    g.sun_glint_distance = r.sun_glint_distance;
  }
  // xheader_cc is reused from line to line, so the flags are cleared before the OR; otherwise bits
  // of earlier lines would pile up. The result has a bit set if any infrared record of the scan
  // set has it.
  x.CalScanSummary = 0;
  std::memset(x.CalFlag, 0, sizeof x.CalFlag);
  for (const vesk_xheader& v : scan_set_hdr.xvesk) {
    x.CalScanSummary |= v.CalScanSummary;
    for (int32_t c = 0; c < VESK_CHANNELS; ++c) x.CalFlag[c] |= v.CalFlag[c];
  }
  // Carries the merged glint flags from l2_granule_fields into the cloud-cleared line header,
  // which is where the product's line fields are read from.
  scan_set_hdr.vesk_cc = scan_set_hdr.hdr_l2;
}

// Completes the granule header, so it belongs after the counts of the last line are in and before
// that header is written.
void l2_last_line_values(const l2_run_state& run) {
  granhdr_common& g = granule_header.l2.head;
  qapercents(&g.NumTotalData, g.NumProcessData, g.NumMissingData, g.NumBadData, g.NumSpecialData, 50, 99,
             g.AutomaticQAFlag);
  l2qa_finish();
  granule_header.l2.MoonInViewMWCount =
      run.load_golfball == 0 ? l2_moon_count(granule_header.amsu.MoonInViewMWCount, granule_header.hsb.MoonInViewMWCount)
                             : 0;
}

// Writes the current line to the three products in table order, cloud-cleared first. The field
// tables must have been built by l2_product_tables beforehand.
void l2_write_line(const l2_run_state& run) {
  struct product {
    int32_t lid;
    swath_descriptor* d;
    const char* segment;
  };
  const product products[3] = {{L2_LID_CC, &swcc, "Write L2 Cloud-Cleared Swath"},
                               {L2_LID_STD, &sw2, "Write L2 Standard Swath"},
                               {L2_LID_SUP, &sw2sup, "Write L2 Support Swath"}};
  for (const product& p : products) {
    // Without any processed infrared data the cloud-cleared product gets no line, while the two
    // retrieval products are still written.
    if (p.lid == L2_LID_CC && granule_header.vesk.head.NumProcessData <= 0) continue;
    timer_start_(p.segment);
    // Set afresh for each product because write_scanline receives its address and could change it.
    global_version = 1;
    const int32_t st = write_scanline(run.process_scan, 1, run.process_size, p.lid, p.d, SWATH_FORM_HDFEOS, 0, nullptr,
                                      &global_version);
    timer_end_(p.segment);
    if (st != 0) {
      vesk_msg(L2M_WRITE_FAILED, MODULE, st, p.segment);
      vesk_fatal_exit();
    }
  }
}
