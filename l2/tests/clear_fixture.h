// Test support of the clear-scene tests: a field of regard of the scan set made from
// brightness temperatures (radiances of the single-precision Planck function), the channel
// table entries of the channels used, and the sea-emissivity table 2016 of the coefficient
// model written and listed in a test's process-control file.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "l2_emissivity.h"
#include "l2coef_model.h"
#include "level2_records.h"
#include "radiation.h"
#include "science.h"
#include "test_pcf.h"

namespace clear_test {

// Radiance of temperature t at wavenumber wn (cm-1).
inline float radiance(float wn, float t) { return planck_radiance(RAD_CONST_2002_F, wn, t); }

// Field of regard fp (1..30) of the scan set: its nine spots in state PROCESS over water
// (scan angle 10, view angle 11, solar zenith angle `solz` degrees) with every radiance the
// fill value, its AMSU-A brightness temperatures the fill value; its l2d_best record the
// fill pattern with land fraction 0 and tsurf_forecast `tsurf`.
inline void reset_fov(int32_t fp, float solz, float tsurf) {
  scan_set_record& r = scan_set_data[fp - 1];
  for (auto& line : r.vesk)
    for (vesk_l1b_footprint& f : line) {
      std::memset(&f.geo, 0, sizeof f.geo);
      f.geo.state = 0;
      f.geo.scanang = 10.0f;
      f.geo.satzen = 11.0f;
      f.geo.solzen = solz;
      f.geo.landFrac = 0.0f;
      std::fill(std::begin(f.radiances), std::end(f.radiances), VESK_FILL_F);
    }
  std::fill(std::begin(r.amsu.brightness_temp), std::end(r.amsu.brightness_temp), VESK_FILL_F);
  std::fill(std::begin(r.vesk_cc.radiances), std::end(r.vesk_cc.radiances), VESK_FILL_F);
  const int32_t one = 1;
  fill_l2d(&l2d_best[fp - 1], one);
  l2d_best[fp - 1].landFrac = 0.0f;
  l2d_best[fp - 1].tsurf_forecast = tsurf;
}

// Spot s (1..9) of field of regard fp.
inline vesk_l1b_footprint& spot(int32_t fp, int s) { return scan_set_data[fp - 1].vesk[(s - 1) / 3][(s - 1) % 3]; }

// Channel numbers with their wavenumbers; set() writes the brightness temperature of a
// channel into a spot as its radiance, and `wn` enters the channel table.
struct channel_map {
  std::map<int32_t, float> wn;
  void add(int32_t chan, float nu) {
    wn[chan] = nu;
    freqs.freq[freqs_ir_index(chan)] = nu;
  }
  void set(vesk_l1b_footprint& f, int32_t chan, float t) const {
    f.radiances[chan - 1] = radiance(wn.at(chan), t);
  }
  void set_all(int32_t fp, int32_t chan, float t) const {
    for (int s = 1; s <= 9; ++s) set(spot(fp, s), chan, t);
  }
};

// The coefficient model's sea-emissivity table as file 2016 of the process-control file
// (call before install); masuda reads it at its next call.
inline void list_sea_table(test_pcf& pcf) {
  pcf.support_input(2016, "sea.txt");
  std::string error;
  EXPECT_TRUE(l2coef::write_sea_emis(pcf.path("sea.txt"), l2coef::make_sea_emis(), &error)) << error;
  masuda_forget_table();
}

}  // namespace clear_test
