// The spectral calibration of granule 240 of the level-1A series (made by the test
// "series_level1a"). The radiometric model places the scene's absorption lines and the
// reference source's film lines with a true grating (focal length and x displacement) that
// differs from the nominal one the feature file and the focal plane map state; the
// calibration must find the true grating from the near-nadir radiances.
//
// Everything comes from the series as the infrared level-1B run meets it (its
// process-control file lists the inputs): the calibration views and their offsets, the
// parameter files, the focal plane map, the feature file and the level-1A lines with their
// geolocation. The near-nadir radiances are the scene radiances of the model's truth
// (tests/l1b_truth.py), what the radiometric calibration returns for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cal_store.h"
#include "file_lookup.h"
#include "focal_plane_map.h"
#include "l1a_records.h"
#include "l1a_tables.h"
#include "l1b_records.h"
#include "pge.h"
#include "swath_io.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_python.h"
#include "vesk_cal_params.h"
#include "vesk_offsets.h"
#include "vesk_spectral.h"

namespace {

constexpr int NCH = VESK_CHANNELS;
constexpr int NADIR = SPEC_LAST_NADIR_FOOTPRINT - SPEC_FIRST_NADIR_FOOTPRINT + 1;

// The series' process-control file of the infrared level-1B run of granule 240, with the
// logs of the test's own folder.
void copy_series_pcf(test_pcf& pcf) {
  std::ifstream in(SERIES_DIR "/work/g240/infraca.pcf");
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.rfind("?", 0) == 0) {
      section = line.substr(line.find_first_not_of("? "));
      continue;
    }
    if (line.empty() || line[0] == '#' || line[0] == '!') continue;
    std::vector<std::string> f;
    std::stringstream s(line);
    for (std::string w; std::getline(s, w, '|');) f.push_back(w);
    if (section == "USER DEFINED RUNTIME PARAMETERS" && f.size() >= 3) pcf.param(std::stoi(f[0]), f[2], f[1]);
    if ((section == "PRODUCT INPUT FILES" || section == "SUPPORT INPUT FILES") && f.size() >= 7)
      pcf.file(section, std::stoi(f[0]), f[1], std::stoi(f[6]), f[2], f[4], f[5]);
  }
}

// The truth's scene radiances of the near-nadir footprints of granule 240, (lines, 4, 2378).
std::vector<float> nadir_radiances(const std::string& path) {
  bool ok = false;
  run_python("import sys\nsys.path.insert(0, '" SOURCE_DIR "/tests')\nimport l1b_truth as T\n"
             "s = T.series('" SERIES_DIR "/work')\ng = s.granule(240)\n"
             "class nadir:\n"
             "    def __getitem__(self, name):\n"
             "        return g[name][:, " + std::to_string(SPEC_FIRST_NADIR_FOOTPRINT) + ":" +
                 std::to_string(SPEC_LAST_NADIR_FOOTPRINT + 1) + "]\n"
             "T.ir_radiance(s, nadir()).astype('<f4').tofile('" + path + "')\n",
             &ok);
  std::vector<float> r;
  std::ifstream f(path, std::ios::binary);
  if (!ok || !f) return r;
  r.resize(45 * 3 * NADIR * NCH);
  f.read(reinterpret_cast<char*>(r.data()), static_cast<std::streamsize>(r.size() * sizeof(float)));
  if (!f) r.clear();
  return r;
}

TEST(VeskSpectralSeries, TheFitFindsTheTrueGratingOfTheModel) {
  test_pcf pcf;
  copy_series_pcf(pcf);
  pcf.install();
  vers_cache_reset();
  pge_initialize(0, nullptr);
  ASSERT_EQ(Execute_Instrument, 1);
  print_Level1B = 1;

  const std::vector<float> truth = nadir_radiances(pcf.path("nadir.f32"));
  ASSERT_FALSE(truth.empty());

  // The level-1B start-up of the infrared run, up to the offsets.
  std::memset(&granhdr_vesk, 0, sizeof granhdr_vesk);
  ASSERT_EQ(read_cal_ftps(), 0);
  ASSERT_EQ(read_ascii_focal_plane_map(LID_VESK_FOCAL_PLANE_MAP, &focal_plane_map), 0);
  init_calc_coefs_vesk();
  ASSERT_EQ(spectral_init_ok, 1) << pcf.log();
  vesk_calc_offset();

  // Every line: its geolocation from level 1A, the near-nadir radiances from the truth.
  int32_t lid = 0, version = 0;
  ASSERT_EQ(get_vers_with_gran_num(&lid, &version, granule_number, LID_L1A_VESK, 0, 0), 0);
  int32_t status = 0;
  for (int32_t ss = 1; ss <= granule_size; ++ss)
    for (int32_t scan = 1; scan <= 3; ++scan) {
      global_version = version;
      int32_t sets = granule_size;
      ASSERT_EQ(read_scanline(ss, scan, &sets, lid, &sw1avesk, SWATH_FORM_HDFEOS, 0, nullptr, &global_version), 0);
      const int line = 3 * (ss - 1) + scan - 1;
      for (int fp = 0; fp < VESK_FOOTPRINTS; ++fp) {
        radiance_data_vesk[fp].geo = footprint_data_vesk[fp].geo;
        for (int c = 0; c < NCH; ++c) radiance_data_vesk[fp].radiances[c] = -9999.0f;
      }
      for (int k = 0; k < NADIR; ++k)
        std::memcpy(radiance_data_vesk[SPEC_FIRST_NADIR_FOOTPRINT + k].radiances,
                    &truth[(static_cast<size_t>(line) * NADIR + k) * NCH], NCH * sizeof(float));
      status = vesk_calc_spectral_coefs(ss + first_scanset_to_calibrate - 1, scan - 1, vesk_calculated_freqs);
    }
  read_scanline_close(&sw1avesk);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(new_freq_set_ready, 1) << pcf.log();
  const vesk_granhdr& g = granhdr_vesk;

  // The oracle: the model's true grating, and its grating equation (numpy) at the map's
  // detectors with the fitted grating and with the true one.
  std::ostringstream fitted;
  fitted.precision(10);
  fitted << g.spec_fl_upwell << ", " << g.spec_shift_upwell;
  bool ok = false;
  const auto rows = parse_rows(run_python(
      "import sys\nimport numpy as np\nsys.path.insert(0, '" SOURCE_DIR "/tests')\nimport l1b_truth as T\n"
      "s = T.series('" SERIES_DIR "/work')\n"
      "F0, dx0 = T.ir_true_grating(s)\nprint(F0, dx0)\n"
      "nominal = [s.value('grating_nominal', i) for i in range(5)]\n"
      "grating = [float(np.float32(v)) for v in nominal]\n"
      "grating[0], grating[4] = (float(np.float32(v)) for v in (" + fitted.str() + "))\n"
      "a = s.const('ir_arrays')\nfreq = np.zeros(2378)\nk = 0\n"
      "for row in a:\n"
      "    n = int(row[1] - row[0] + 1)\n"
      "    pos = row[4] + np.arange(n) * row[5]\n"
      "    freq[2377 - k - np.arange(n)] = T.grating_pos_to_freq(pos, int(row[2]), grating, int(row[3]), row[6])\n"
      "    k += n\n"
      "print(' '.join(repr(float(np.float32(v))) for v in freq))\n"
      "print(' '.join(repr(float(v)) for v in T.ir_true_frequencies(s)))\n",
      &ok));
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[1].size(), static_cast<size_t>(NCH));
  const double F0 = rows[0][0], dx0 = rows[0][1];

  // The fitted grating: the simplex has converged (its spreads are a few thousandths of a
  // micron); the features' quadratic correlation peaks put the minimum of the metric within
  // a tenth of a micron of the true focal length and a twentieth of the true displacement,
  // 25 and 50 times closer than the nominal grating the fit starts from.
  EXPECT_LT(g.spec_fl_unc_upwell, 0.02f);
  EXPECT_LT(g.spec_shift_unc_upwell, 0.002f);
  EXPECT_NEAR(g.spec_fl_upwell, F0, 0.8);
  EXPECT_NEAR(g.spec_shift_upwell, dx0, 0.05);
  // The frequencies are the model's grating equation at the fitted grating to single
  // precision, and the true frequencies within what the fitted grating's distance from the
  // true one allows (a few units of single precision).
  double worst = 0.0, worst_relative = 0.0;
  for (int c = 0; c < NCH; ++c) {
    ASSERT_NEAR(g.spectral_freq[c], rows[1][c], std::fabs(rows[1][c]) * 1.2e-7) << c;
    worst = std::max(worst, std::fabs(g.spectral_freq[c] - rows[2][c]));
    worst_relative = std::max(worst_relative, std::fabs(g.spectral_freq[c] - rows[2][c]) / rows[2][c]);
  }
  EXPECT_LT(worst_relative, 5e-7);
  std::printf("fitted F %.4f dx %.5f (true %.1f %.2f), spreads %.2g %.2g, %d evaluations; "
              "worst frequency error %.2g cm-1 (%.2g of the frequency); parylene F %.4f dx %.5f\n",
              g.spec_fl_upwell, g.spec_shift_upwell, F0, dx0, g.spec_fl_unc_upwell, g.spec_shift_unc_upwell,
              g.spec_iter_upwell, worst, worst_relative, g.spec_fl_pary, g.spec_shift_pary);
  // The reference view's film lines (for monitoring) give the grating less closely: the
  // ratio of counts to the blackbody's carries each channel's own polarization and
  // nonlinearity, which bends the lines a little.
  EXPECT_NEAR(g.spec_fl_pary, F0, 4.0);
  EXPECT_NEAR(g.spec_shift_pary, dx0, 0.4);
  EXPECT_EQ(g.CalChanSummary[0] & VESK_CALSUM_SPECTRAL, 0);
  expect_clean_log(pcf);
  clean_up_feature();
  free_focal_plane_map();
}

}  // namespace
