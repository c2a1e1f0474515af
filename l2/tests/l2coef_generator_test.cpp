// The coefficient-file generator (tools/src/l2coefsynth.cpp, tools/l2coef/): its files load
// through the readers in the start-up order, and what they give is consistent from one file
// to the next (frequencies, solar radiance, noise, microwave levels).
#include <gtest/gtest.h>

#include <string>

#include "l2_coef_files.h"
#include "l2_emissivity.h"
#include "l2coef_support.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"
#include "test_spawn.h"

namespace {

using namespace l2coef_test;

constexpr double TAI = 3.0e8;

// Lists the generator's six files of `dir` and reads them in the start-up order.
void load_all(test_pcf& pcf, const std::string& dir) {
  pcf.file("SUPPORT INPUT FILES", 2001, "trcoef_2001.bin", 1, dir)
      .file("SUPPORT INPUT FILES", 2002, "amsu_trcoef_2002.txt", 1, dir)
      .file("SUPPORT INPUT FILES", 2003, "hsb_trcoef_2003.txt", 1, dir)
      .file("SUPPORT INPUT FILES", 2009, "solar_2009.txt", 1, dir)
      .file("SUPPORT INPUT FILES", 2014, "chanprop_2014.txt", 1, dir, "", "chanprop_2014.met")
      .file("SUPPORT INPUT FILES", 2016, "sea_emis_2016.txt", 1, dir);
  pcf.param(32001, "binary").param(32002, "text").param(32003, "text");
  pcf.install();
  clear_tables();
  masuda_forget_table();
  int32_t status = -1;
  read_vesk_trcoef(1, 2001, freqs.nchan_ir, &freqs.freq[freqs_ir_index(1)], status, TAI);
  ASSERT_EQ(status, 0);
  read_mw_trcoef(1, freqs.nchan_amsu, &freqs.freq[freqs_amsu_index(1)], 2002, vesk_rta_common.mw_amsu, status);
  ASSERT_EQ(status, 0);
  read_mw_trcoef(1, freqs.nchan_hsb, &freqs.freq[freqs_hsb_index(1)], 2003, vesk_rta_common.mw_hsb, status);
  ASSERT_EQ(status, 0);
  vesk_nedt(&freqs.freq[freqs_ir_index(1)], &freqs.nedt[freqs_ir_index(1)], freqs.nchan_ir, TAI);
  set_solar(freqs.nchan_ir, &freqs.freq[freqs_ir_index(1)], vesk_rta_common.solar_rad, TAI);
  amsu_nedt(&freqs.freq[freqs_amsu_index(1)], &freqs.nedt[freqs_amsu_index(1)], freqs.nchan_amsu);
  mhs_nedt(&freqs.freq[freqs_hsb_index(1)], &freqs.nedt[freqs_hsb_index(1)], freqs.nchan_hsb);
}

// What every generated set of files gives.
void expect_consistent(const test_pcf& pcf, int32_t nchan) {
  EXPECT_EQ(freqs.nchan_ir, nchan);
  EXPECT_EQ(freqs.nchan_amsu, 15);
  EXPECT_EQ(freqs.nchan_hsb, 5);
  for (int n = 1; n <= nchan; ++n) {
    const int i = n - 1;
    const float nu = freqs.freq[freqs_ir_index(n)];
    ASSERT_GE(nu, 650.0f) << n;
    ASSERT_GT(vesk_rta_common.solar_rad[i], 0.0f) << n;
    ASSERT_GT(freqs.nedt[freqs_ir_index(n)], 0.0f) << n;
    ASSERT_EQ(freqs.chan_bad[i], 0) << n;
    ASSERT_GE(vesk_rta_common.chan_set[i], 1);
    ASSERT_LE(vesk_rta_common.chan_set[i], 7);
  }
  // The microwave levels ascend, each layer bottom the next level.
  for (const auto* b : {&vesk_rta_common.mw_amsu.mw_col2[0], &vesk_rta_common.mw_hsb.mw_col2[0]}) {
    for (int l = 1; l < 100; ++l) ASSERT_GT(b[l], b[l - 1]) << l;
  }
  for (int l = 0; l + 1 < 100; ++l) EXPECT_EQ(vesk_rta_common.mw_amsu.pbot()[l], vesk_rta_common.mw_amsu.pc()[l + 1]);
  // The microwave noise comes from the tables (no default).
  EXPECT_EQ(freqs.nedt[freqs_amsu_index(1)], 0.17f);
  EXPECT_EQ(freqs.nedt[freqs_hsb_index(5)], 0.30f);
  EXPECT_EQ(logged(pcf, 106524191), 0);
  // The reference atmosphere: pressures ascend, layers between their levels.
  for (int l = 0; l < 100; ++l) {
    EXPECT_LT(vesk_rta_common.rta_plev[l], vesk_rta_common.rta_play[l]);
    EXPECT_LT(vesk_rta_common.rta_play[l], vesk_rta_common.rta_plev[l + 1]);
    EXPECT_GT(vesk_rta_common.dz_ref[l], 0.0f);
  }
  const float nu[2] = {900.0f, 2500.0f};
  float e[2];
  const float w = 5.0f, th = 20.0f;
  masuda(nu, e, 2, w, th);
  EXPECT_GT(e[0], 0.95f);
  EXPECT_LT(e[1], 1.0f);
  expect_clean_log(pcf);
}

TEST(CoefficientGenerator, TheProgramsFilesLoad) {
  test_pcf pcf;
  const std::string dir = pcf.path("coef");
  std::filesystem::create_directories(dir);
  ASSERT_EQ(spawn_program({std::string(BINARY_DIR) + "/tools/l2coefsynth", "--dir", dir}), 0);
  load_all(pcf, dir);
  expect_consistent(pcf, 14);
  // Two channels of each coefficient set; every combination of the CO2, OPTRAN and
  // downwelling flags.
  int per_set[8] = {}, combos[8] = {};
  for (int i = 0; i < 14; ++i) {
    ++per_set[vesk_rta_common.chan_set[i]];
    ++combos[(vesk_rta_common.chan_co2[i] > 0) + 2 * (vesk_rta_common.chan_optran[i] > 0) +
             4 * (vesk_rta_common.chan_down[i] > 0)];
  }
  for (int s = 1; s <= 7; ++s) EXPECT_EQ(per_set[s], 2) << s;
  for (int c = 0; c < 8; ++c) EXPECT_GE(combos[c], 1) << c;
  EXPECT_EQ(spawn_program({std::string(BINARY_DIR) + "/tools/l2coefsynth", "--channels", "0", "--dir", dir}), 2);
}

TEST(CoefficientGenerator, FullInstrumentInTheOlderPropertyLayout) {
  test_pcf pcf;
  const std::string dir = pcf.path("coef");
  std::filesystem::create_directories(dir);
  l2coef::ir_options o;
  o.channels = 2378;
  o.version = "tavu_5.1";
  o.seed = 11;
  const l2coef::ir_trcoef ir = l2coef::make_ir_trcoef(o);
  std::string error;
  ASSERT_TRUE(l2coef::write_ir_trcoef(dir + "/trcoef_2001.bin", ir, &error)) << error;
  ASSERT_TRUE(l2coef::write_mw_trcoef(dir + "/amsu_trcoef_2002.txt", l2coef::make_mw_trcoef(true, 2), &error));
  ASSERT_TRUE(l2coef::write_mw_trcoef(dir + "/hsb_trcoef_2003.txt", l2coef::make_mw_trcoef(false, 3), &error));
  ASSERT_TRUE(l2coef::write_solar_table(dir + "/solar_2009.txt", l2coef::make_solar_table(ir), &error));
  ASSERT_TRUE(l2coef::write_chanprop(dir + "/chanprop_2014.txt", dir + "/chanprop_2014.met",
                                     l2coef::make_chanprop(ir, "v5.0.0", 4), "2000-01-01", "00:00:00.000000", &error));
  ASSERT_TRUE(l2coef::write_sea_emis(dir + "/sea_emis_2016.txt", l2coef::make_sea_emis(), &error));
  load_all(pcf, dir);
  expect_consistent(pcf, 2378);
  EXPECT_EQ(vesk_rta_common.ncon, 5);
  // The property file's module names follow the coefficient file's module blocks.
  for (int i = 0; i < 2378; ++i) {
    const int m = vesk_rta_common.chan_module[i];
    ASSERT_EQ(std::string(freqs.module_name[i], 5), std::string(vesk_rta_common.module_names + 5 * (m - 1), 5)) << i;
  }
}

}  // namespace
