// Gains on the level-1A series (granules 239, 240 and 1 with the level-1B input files the
// radiometric model wrote): the calibration of granule 240 turns the blackbody view's own
// counts back into the blackbody's radiance Eobc (B(Tbb) + Ecav B(Th)). Each line's
// blackbody view is calibrated as a footprint twice, with the line's own gain (the identity
// of the gain and radiance equations) and with the granule gain; the results and the line
// gains are written as NumPy files and checked by vesk_gain_truth.py against the model's
// truth (the blackbody thermometers, emissivities, weights and gains it used).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cal_store.h"
#include "file_lookup.h"
#include "infraca_build.h"
#include "l1a_tables.h"
#include "l1b_records.h"
#include "npy.h"
#include "pge.h"
#include "swath_io.h"
#include "test_log.h"
#include "test_pcf.h"
#include "truth_check.h"
#include "vesk_cal_params.h"
#include "vesk_radiance.h"

namespace {

// Start of granule 240 in the series list (TAI93), 0 when it is not there.
double granule_start(int number) {
  std::ifstream in(SERIES_DIR "/work/series.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream w(line);
    std::string kind;
    int n = 0;
    double start = 0.0;
    if (w >> kind >> n >> start && kind == "granule" && n == number) return start;
  }
  return 0.0;
}

TEST(VeskGainSeries, TheBlackbodyViewCalibratesToTheBlackbodyRadiance) {
  const std::string level1b = SERIES_DIR "/work/level1b";
  test_pcf pcf;
  int version = 0;
  for (const char* g : {"g001", "g239", "g240"})
    pcf.file("PRODUCT INPUT FILES", LID_L1A_VESK_CAL, "L1A_VESK_Calibration.hdf", ++version,
             std::string(SERIES_DIR "/") + g);
  const struct {
    int32_t lid;
    const char *name, *met;
  } inputs[] = {{LID_VESK_CAL_PARAM, "ir_calibration_3005.txt", "ir_calibration_3005.met"},
                {LID_VESK_CHAN_PROP, "ir_channel_properties_2014.txt", "ir_channel_properties_2014.met"},
                {LID_VESK_QA_LIMITS, "ir_qa_limits_3015.txt", "ir_qa_limits_3015.met"},
                {LID_VESK_NONLINEARITY, "ir_nonlinearity_3011.txt", ""},
                {LID_VESK_POLARIZATION, "ir_polarization_3012.txt", ""}};
  for (const auto& f : inputs)
    pcf.file("SUPPORT INPUT FILES", f.lid, f.name, 1, level1b, std::string("UR:") + f.name, f.met);
  pcf.install();
  vers_cache_reset();
  Execute_Instrument = 1;
  granule_number = 240;
  granule_size = 45;
  print_Level1B = 0;
  start_tai = granule_start(240);
  ASSERT_GT(start_tai, 0.0);
  ASSERT_EQ(read_cal_ftps(), 0);
  ASSERT_EQ(first_scanset_to_calibrate, 46);
  infraca_init_coefs();
  infraca_init_statistics();
  ASSERT_EQ(infraca_calc_coefs(), 0);

  // Each line's blackbody view as footprint 1 of the line (the others missing), calibrated
  // with the granule gain and with the line's own gain.
  const size_t lines = 135, C = VESK_CHANNELS;
  std::vector<float> with_granule, with_line, line_gain;
  static float granule_gain[VESK_CHANNELS];
  std::copy(std::begin(granhdr_vesk.Gain), std::end(granhdr_vesk.Gain), granule_gain);
  for (int32_t k = first_scanset_to_calibrate; k <= last_scanset_to_calibrate; ++k)
    for (int32_t s = 1; s <= 3; ++s) {
      const vesk_calib_footprint& bb = calib_footprint_data_vesk[4][s - 1][k - 1];
      for (vesk_l1a_footprint& f : footprint_data_vesk) f.geo.state = STATE_MISSING;
      vesk_l1a_footprint& f = footprint_data_vesk[0];
      f.geo.state = STATE_PROCESS;
      f.geo.Time = bb.cal_footprint_TAI;
      f.geo.scanang = bb.cal_scanang;
      std::copy(std::begin(bb.counts), std::end(bb.counts), f.counts);
      const float* own = calib_coef_data_vesk[2][s - 1][k - 1].value;
      line_gain.insert(line_gain.end(), own, own + C);
      std::copy(granule_gain, granule_gain + C, granhdr_vesk.Gain);
      footprint_to_radiance_vesk(k, k - first_scanset_to_calibrate + 1, s - 1);
      with_granule.insert(with_granule.end(), radiance_data_vesk[0].radiances, radiance_data_vesk[0].radiances + C);
      std::copy(own, own + C, granhdr_vesk.Gain);
      footprint_to_radiance_vesk(k, k - first_scanset_to_calibrate + 1, s - 1);
      with_line.insert(with_line.end(), radiance_data_vesk[0].radiances, radiance_data_vesk[0].radiances + C);
    }
  std::copy(granule_gain, granule_gain + C, granhdr_vesk.Gain);

  const std::string dir = dump_folder("l1bvir-gain-series");
  ASSERT_TRUE(npy::write(dir + "/bb_radiance_granule_gain.npy", {lines, C}, with_granule));
  ASSERT_TRUE(npy::write(dir + "/bb_radiance_line_gain.npy", {lines, C}, with_line));
  ASSERT_TRUE(npy::write(dir + "/line_gain.npy", {lines, C}, line_gain));
  ASSERT_TRUE(npy::write(dir + "/granule_gain.npy", {C}, granule_gain, C));
  expect_truth_check("vesk_gain_truth.py", dir, 240, "blackbody identity checked");
  expect_clean_log(pcf);
}

}  // namespace
