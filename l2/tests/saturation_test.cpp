// Moisture functions and the channel emissivities of the final retrieval: the saturation
// vapour pressure against an independent formula, its limits, the saturation mixing ratio and
// layer column, the relative humidity limited to saturation with its messages, and the
// emissivity and reflectivity of a channel list from the hinge sets of the work record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "level2_records.h"
#include "ret_parm.h"
#include "science.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_pcf.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"

namespace {

// Saturation vapour pressure (hPa) over liquid water and over ice by the formulas of
// Murphy and Koop (2005), for temperatures in K.
double murphy_koop_water(double T) {
  const double lnp = 54.842763 - 6763.22 / T - 4.210 * std::log(T) + 0.000367 * T +
                     std::tanh(0.0415 * (T - 218.8)) * (53.878 - 1331.22 / T - 9.44523 * std::log(T) + 0.014025 * T);
  return std::exp(lnp) / 100.0;
}
double murphy_koop_ice(double T) {
  return std::exp(9.550426 - 5723.265 / T + 3.53068 * std::log(T) - 0.00728332 * T) / 100.0;
}

TEST(Saturation, VapourPressureAgreesWithAnIndependentFormula) {
  const int32_t water = 0, ice = 1;
  for (int c = -20; c <= 30; ++c) {
    const float T = 273.15f + static_cast<float>(c);
    EXPECT_NEAR(svpwat(T, water) / murphy_koop_water(T), 1.0, 1e-3) << c << " C";
  }
  // Over ice the polynomial follows its own reference formula, within 0.2 % of this one.
  for (int c = -40; c <= -10; ++c) {
    const float T = 273.15f + static_cast<float>(c);
    EXPECT_NEAR(svpwat(T, ice) / murphy_koop_ice(T), 1.0, 2e-3) << c << " C over ice";
  }
}

TEST(Saturation, VapourPressureHoldsItsLimits) {
  const int32_t water = 0, ice = 1;
  const float hot = svpwat(400.0f, water), cold = svpwat(100.0f, water);
  // 70.002 C lies beyond the limit and its tolerance: evaluated at 70 C; 70.0005 C within.
  EXPECT_EQ(svpwat(273.15f + 70.002f, water), hot);
  EXPECT_GT(svpwat(273.15f + 70.0005f, water), hot);
  EXPECT_LT(svpwat(273.15f + 69.99f, water), hot);
  EXPECT_NEAR(hot, murphy_koop_water(343.15), 0.005 * hot);
  EXPECT_EQ(svpwat(273.15f - 85.002f, water), cold);
  EXPECT_NE(svpwat(273.15f - 84.99f, water), cold);
  // Over ice: -90 C to 0 C.
  EXPECT_EQ(svpwat(300.0f, ice), svpwat(273.15f + 0.002f, ice));
  EXPECT_FLOAT_EQ(svpwat(300.0f, ice), 6.09868993f);
  EXPECT_EQ(svpwat(100.0f, ice), svpwat(273.15f - 90.002f, ice));
}

TEST(Saturation, MixingRatioAndLayerColumn) {
  // 20 C at 1000 hPa: 0.622 e/(p - e); the column is the dry molecules of the layer times
  // e/(p - e).
  float wsat = 0.0f, wcol = 0.0f;
  const float T = 293.15f, p = 1000.0f, dp = 25.0f;
  watsat(T, p, dp, wsat, wcol);
  const double e = murphy_koop_water(T);
  EXPECT_NEAR(wsat, 0.621977329 * e / (p - e), 1e-3 * wsat);
  const double dry = dp * 2.14823818e25 / 1013.25;
  EXPECT_NEAR(wcol / dry, wsat / 0.621977329, 1e-6 * wsat);
  // The vapour pressure at or above the pressure: the mixing ratio 0.621977329 and the layer's
  // dry molecules.
  watsat(300.0f, 5.0f, dp, wsat, wcol);
  EXPECT_EQ(wsat, 0.621977329f);
  EXPECT_FLOAT_EQ(wcol, static_cast<float>(dry));
}

TEST(Saturation, RelativeHumidityIsLimitedToSaturationWithItsMessages) {
  test_pcf pcf;
  pcf.install();
  const std::vector<float> p = {100.0f, 300.0f, 500.0f}, T = {220.0f, 260.0f, 290.0f};
  std::vector<float> wcol(3);
  for (int L = 0; L < 3; ++L) {
    float wsat = 0.0f;
    watsat(T[L], p[L], L == 0 ? p[0] : p[L] - p[L - 1], wsat, wcol[L]);
  }
  struct run {
    int32_t iprt;
    int supersat, negative;
  };
  for (const run r : {run{0, 0, 0}, run{1, 0, 1}, run{3, 1, 1}}) {
    SCOPED_TRACE("print level " + std::to_string(r.iprt));
    const int s0 = logged(pcf, RELHUMID_SUPERSAT), v0 = logged(pcf, RELHUMID_SUPERSAT_VALUES),
              n0 = logged(pcf, RELHUMID_NEGATIVE);
    std::vector<float> w = {2.0f * wcol[0], -5e20f, 0.5f * wcol[2]}, rh(3, -1.0f);
    const int32_t n = 3;
    relhumid(r.iprt, n, p.data(), T.data(), w.data(), rh.data());
    EXPECT_EQ(rh, (std::vector<float>{1.0f, 0.0f, 0.5f}));
    EXPECT_EQ(w[0], wcol[0]);
    EXPECT_EQ(w[1], 0.0f);
    EXPECT_FLOAT_EQ(w[2], 0.5f * wcol[2]);
    EXPECT_EQ(logged(pcf, RELHUMID_SUPERSAT, "layer 1 ") - s0, r.supersat);
    EXPECT_EQ(logged(pcf, RELHUMID_SUPERSAT_VALUES) - v0, r.supersat);
    EXPECT_EQ(logged(pcf, RELHUMID_NEGATIVE, "layer 2:") - n0, r.negative);
  }
  expect_clean_log(pcf);
}

// ---------------------------------------------------------------------------------------
// Channel emissivities

// Emissivity e linear in wavelength between the hinges (nu1, e1), (nu2, e2).
double between(double nu, double nu1, double e1, double nu2, double e2) {
  return e1 + (e2 - e1) * (1.0 / nu - 1.0 / nu1) / (1.0 / nu2 - 1.0 / nu1);
}

TEST(ChannelEmissivity, FirstGuessPlusRetrievedCorrectionsAndTheMicrowaveSurface) {
  zorb_ret_control_reset();
  zorb_ret_control_block& z = zorb_ret_control;
  z.numemret = 3;
  const float freqemret[3] = {800.0f, 1200.0f, 2500.0f};
  std::copy(freqemret, freqemret + 3, z.freqemret);
  z.numrhoret = 2;
  z.freqrhoret[0] = 900.0f;
  z.freqrhoret[1] = 2400.0f;
  auto rp = std::make_unique<ret_parm>();
  std::memset(rp.get(), 0, sizeof(ret_parm));
  const float emiscorr[3] = {0.02f, -0.03f, 0.1f}, rhocorr[2] = {0.01f, -0.05f};
  std::copy(emiscorr, emiscorr + 3, rp->emiscorr);
  std::copy(rhocorr, rhocorr + 2, rp->rhocorr);
  rp->nhinge_emis = 3;
  const float ffg[3] = {700.0f, 1500.0f, 2600.0f}, efg[3] = {0.96f, 0.97f, 0.95f}, rfg[3] = {0.01f, 0.02f, 0.03f};
  std::copy(ffg, ffg + 3, rp->freq_fg);
  std::copy(efg, efg + 3, rp->emis_fg);
  std::copy(rfg, rfg + 3, rp->rho_fg);
  // Infrared channels 1-3 at 800, 1000 and 2400 cm-1; AMSU-A channel 3, HSB channel 5.
  const float nu[3] = {800.0f, 1000.0f, 2400.0f};
  for (int i = 0; i < 3; ++i) freqs.freq[freqs_ir_index(i + 1)] = nu[i];
  freqs.freq[freqs_amsu_index(3)] = 50.3f;
  freqs.freq[freqs_hsb_index(5)] = 183.31f;
  const int32_t ifov = 5;
  level2_data& mw = l2d_mw[ifov - 1];
  const float tb[7] = {250, 260, 270, 280, 290, 300, 310};
  std::copy(tb, tb + 7, mw.sfcTbMWStd);
  mw.TSurfStd = 100.0f;
  const std::vector<int32_t> chan = {21, 22, 23, 3, 20};
  const int32_t nch = 5;
  const float ts = 300.0f;
  std::vector<float> e(nch, -5.0f), rho(nch, -5.0f);
  const float emismw = 1.0f;
  emissrho(nch, chan.data(), emismw, e.data(), rho.data(), ts, *rp, ifov);
  // 800: the correction's hinge; 1000: between the correction hinges 800 and 1200; 2400: the
  // correction held from 1900 to its first short-wave hinge (2500), over 1 with the first guess.
  EXPECT_NEAR(e[0], 0.02 + between(800, 700, 0.96, 1500, 0.97), 1e-6);
  EXPECT_NEAR(e[1], between(1000, 800, 0.02, 1200, -0.03) + between(1000, 700, 0.96, 1500, 0.97), 1e-6);
  EXPECT_EQ(e[2], 1.0f);
  EXPECT_NEAR(rho[0], 0.01 + between(800, 700, 0.01, 1500, 0.02), 1e-6);
  EXPECT_NEAR(rho[1], 0.01 + between(1000, 700, 0.01, 1500, 0.02), 1e-6);
  EXPECT_EQ(rho[2], 0.0f);   // -0.05 + 0.028: never negative
  // Microwave: the surface model of the footprint (bands 3 and 7), reflectivity 1 - e.
  EXPECT_NEAR(e[3], (270.0 + 100.0 - 270.0) / 300.0, 1e-6);
  EXPECT_NEAR(e[4], (310.0 + 100.0 - 270.0) / 300.0, 1e-6);
  EXPECT_EQ(rho[3], 1.0f - e[3]);
  EXPECT_EQ(rho[4], 1.0f - e[4]);

  // No retrieved correction: the first guess alone, whatever the outputs held; the microwave
  // emissivity clamped to [0, 1].
  z.numemret = 0;
  z.numrhoret = 0;
  const float high = 4.0f, low = -2.0f;
  emissrho(nch, chan.data(), high, e.data(), rho.data(), ts, *rp, ifov);
  EXPECT_NEAR(e[0], between(800, 700, 0.96, 1500, 0.97), 1e-6);
  EXPECT_NEAR(rho[2], between(2400, 1500, 0.02, 2600, 0.03), 1e-6);
  EXPECT_EQ(e[3], 1.0f);
  EXPECT_EQ(rho[3], 0.0f);
  emissrho(nch, chan.data(), low, e.data(), rho.data(), ts, *rp, ifov);
  EXPECT_EQ(e[3], 0.0f);
  EXPECT_EQ(rho[3], 1.0f);
  // An empty first-guess hinge set adds nothing.
  rp->nhinge_emis = 0;
  emissrho(nch, chan.data(), emismw, e.data(), rho.data(), ts, *rp, ifov);
  EXPECT_EQ(e[0], 0.0f);
  EXPECT_EQ(rho[0], 0.0f);
}

}  // namespace
