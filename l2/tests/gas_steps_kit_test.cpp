// The gas steps on states of the level-2 data kit, closed loop: the kit is trained on
// channels in each gas band of its absorption model (water 1400-1750, ozone near 1042, CH4
// near 1306, CO near 2119 and 2168, CO2 near 667 and 2349 cm-1, windows) and draws clear
// truth atmospheres; the observations are the kit's own clear radiances of the truth and its
// AMSU-A and HSB brightness temperatures. Each step starts from the truth with its gas
// perturbed and must move it back within its error estimates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kit_model.h"
#include "kit_mw_absorption.h"
#include "kit_mw_model.h"
#include "kit_truth.h"
#include "l2_blocks.h"
#include "l2_emissivity.h"
#include "l2_rad.h"
#include "level2_records.h"
#include "science.h"
#include "step_kit_support.h"
#include "tuning.h"
#include "vesk_rta_common.h"
#include "zorb_gas_steps.h"
#include "zorb_ret_control.h"
#include "zorb_steps.h"

namespace {

using namespace l2kit;

constexpr int32_t LEVELS = 100;
const char* WATER_NU = "1420,1480,1520,1560,1595,1640,1700,1750";
const char* WINDOW_NU = "850,900,1230,2500";
const char* OZONE_NU = "1025,1032,1040,1045,1050,1056";
const char* CH4_NU = "1280,1295,1306,1320,1335";
const char* CO_NU = "2110,2119,2128,2160,2168,2178";
const char* CO2_NU = "690,700,710,720,730,745,2300,2320,2335,2360,2380";

std::vector<float> parse(const char* list) {
  std::vector<float> v;
  std::string s(list);
  size_t at = 0;
  while (at < s.size()) {
    const size_t comma = s.find(',', at);
    v.push_back(std::stof(s.substr(at, comma - at)));
    at = comma == std::string::npos ? s.size() : comma + 1;
  }
  return v;
}

// The kit's files and clear truth, once per test program.
const step_kit::kit_states& kit() {
  static const std::string channels = [] {
    std::string c;
    for (const char* l : {WATER_NU, WINDOW_NU, OZONE_NU, CH4_NU, CO_NU, CO2_NU}) {
      if (!c.empty()) c.push_back(',');
      c.append(l);
    }
    return c;
  }();
  static step_kit::kit_states k("l2gassteps", channels, "11", true, 30);
  return k;
}

// The infrared channel nearest to each wavenumber of the list, as combined numbers.
std::vector<int32_t> channels_of(const char* list) {
  std::vector<int32_t> out;
  for (float nu : parse(list)) {
    int32_t best = 1;
    for (int32_t i = 1; i <= freqs.nchan_ir; ++i)
      if (std::fabs(freqs.freq[freqs_ir_index(i)] - nu) < std::fabs(freqs.freq[freqs_ir_index(best)] - nu)) best = i;
    if (std::find(out.begin(), out.end(), best + 20) == out.end()) out.push_back(best + 20);
  }
  return out;
}

using step_kit::levels_at;

void set_list(const std::vector<int32_t>& v, int32_t& n, int32_t* list) {
  n = static_cast<int32_t>(v.size());
  std::copy(v.begin(), v.end(), list);
}

struct obs_records {
  vesk_l1b_footprint cc{};
  amsu_l1b_footprint amsu{};
  hsb_l1b_footprint hsb{};
};

// A footprint of the kit: its truth, observations, work record and error records.
struct footprint {
  const level2_data* truth = nullptr;
  std::unique_ptr<obs_records> obs = std::make_unique<obs_records>();
  std::unique_ptr<ret_parm> rp = std::make_unique<ret_parm>();
  std::unique_ptr<level2_data> start = std::make_unique<level2_data>(), out = std::make_unique<level2_data>(),
                               err = std::make_unique<level2_data>();
  int32_t fov = 1;

  bool make(const level2_data& t, int32_t f) {
    truth = &t;
    fov = f;
    *start = t;
    rp->nhinge_emis = t.numHingeSurf;
    std::copy(t.freqEmis, t.freqEmis + t.numHingeSurf, rp->freq_fg);
    std::copy(t.emisIRStd, t.emisIRStd + t.numHingeSurf, rp->emis_fg);
    std::copy(t.rhoIRStd, t.rhoIRStd + t.numHingeSurf, rp->rho_fg);
    std::fill(std::begin(rp->ampl_chan), std::end(rp->ampl_chan), 1.0f);
    for (int k = 1; k <= LEVELS; ++k) {
      err->TAirSup[k - 1] = 1.0f;
      err->H2OCDSup[k - 1] = 0.3f;
      err->O3CDSup[k - 1] = 0.3f;
      err->COCDSup[k - 1] = 0.3f;
      err->CH4CDSup[k - 1] = 0.1f;
    }
    err->TSurfStd = 1.0f;
    err->CO2ppmv = 6.0f;
    err->emismwpar = 0.02f;
    // Infrared: the kit's clear radiances of the truth.
    prepared_state p;
    if (!prepare_state(t, t.sat_height, t.scanang, p)) return false;
    for (int32_t i = 1; i <= freqs.nchan_ir; ++i) {
      channel_path path;
      if (!fast_path(i, p, path)) return false;
      obs->cc.radiances[i - 1] = radiances(i, p, path).clear;
    }
    // Microwave: the kit's brightness temperatures, and the microwave-only record of the
    // footprint describing the kit's surface to the retrieval's emissivity model (band 3
    // holds the skin temperature, so that with emismwpar 1 a band's emissivity is its
    // sfcTbMWStd over the skin temperature).
    float tb[MW_KIT_CHANNELS];
    mw_surface surf;
    if (!mw_brightness(t, t.satzen, t.scanang, false, tb, &surf)) return false;
    std::copy(tb, tb + 15, obs->amsu.brightness_temp);
    std::copy(tb + 15, tb + 20, obs->hsb.brightness_temp);
    obs->amsu.satzen = obs->hsb.satzen = t.satzen;
    level2_data& mw = l2d_mw[fov - 1];
    mw.TSurfStd = t.TSurfStd;
    for (int b = 1; b <= 7; ++b) mw.sfcTbMWStd[b - 1] = t.TSurfStd;
    auto band_of_hsb = [](int s) { return mw_surface_band(freqs.freq[freqs_hsb_index(s)]); };
    for (int s = 1; s <= 5; ++s) {
      const int b = band_of_hsb(s);
      if (b != 3) mw.sfcTbMWStd[b - 1] = surf.emis[14 + s] * t.TSurfStd;
    }
    start->emismwpar = 1.0f;
    // The reflected path of the kit's scenes: specular (secant ratio 1) unless lambertian.
    start->MWsecant_ratio = surf.lambertian ? L2_FILL : 1.0f;
    return true;
  }
  // Total water to the surface.
  static double total_water(const level2_data& s) {
    double v = 0.0;
    for (int k = 1; k <= s.nSurfSup; ++k) v += s.H2OCDSup[k - 1];
    return v;
  }
};

// The configuration of the steps for the kit's channels and grid.
void configure() {
  zorb_ret_control_reset();
  zorb_ret_control_block& z = zorb_ret_control;
  std::vector<int32_t> water = channels_of(WATER_NU);
  for (int32_t c : channels_of(WINDOW_NU)) water.push_back(c);
  set_list(water, z.nchwatr, z.ichwatr);
  set_list(channels_of(OZONE_NU), z.nchozon, z.ichozon);
  set_list(channels_of(CH4_NU), z.nchch4, z.ichch4);
  set_list(channels_of(CO_NU), z.nchco, z.ichco);
  set_list(channels_of(CO2_NU), z.nchco2, z.ichco2);
  set_list({16, 17, 18, 19, 20}, z.nchmhs, z.ivmhs);
  set_list(levels_at({100, 200, 300, 400, 500, 600, 700, 800, 900, 1100}), z.nlevwatr, z.levwatr);
  set_list(levels_at({100, 250, 400, 550, 700, 850, 1100}), z.nlevmhs, z.levmhs);
  set_list(levels_at({0.01f, 1, 5, 15, 40, 100, 250, 600, 1100}), z.nlevozon, z.levozon);
  set_list(levels_at({0.01f, 150, 400, 700, 1100}), z.nlevco, z.levco);
  set_list(levels_at({0.01f, 150, 400, 700, 1100}), z.nlevch4, z.levch4);
  set_list(levels_at({0.01f, 1100}), z.nlevco2, z.levco2);
  set_list(levels_at({0.01f, 10, 50, 100, 200, 300, 500, 700, 850, 1100}), z.nlevtemp, z.levtemp);
  set_list(levels_at({0.01f, 10, 50, 100, 200, 300, 500, 700, 850, 1100}), z.nlevamsu, z.levamsu);
  z.wwgt = z.mwgt = z.owgt = z.cowgt = z.ch4wgt = z.co2wgt = 1.0f;
  z.watfac = z.ozofac = z.cofac = 0.1f;
  z.ch4fac = 0.05f;
  z.co2fac = 0.01f;
  z.numfov = 1;
  for (int32_t i = 1; i <= ZORB_IR; ++i) z.mdlerr_ir[i - 1] = 0.2f;
  for (int32_t c = 1; c <= 5; ++c) z.mdlerr_hsb[c - 1] = 0.5f;
  for (int k = 1; k <= LEVELS; ++k) {
    l2d_zorb_nullerr.H2OCDSup[k - 1] = l2d_zorb_nullerr.O3CDSup[k - 1] = 0.02f;
    l2d_zorb_nullerr.COCDSup[k - 1] = l2d_zorb_nullerr.CH4CDSup[k - 1] = 0.02f;
  }
  l2d_zorb_nullerr.CO2ppmv = 0.5f;
  tune_info[0] = 0;
}

// Ocean footprints of the kit's truth (at most `count`).
std::vector<int32_t> ocean_fovs(size_t count) {
  std::vector<int32_t> v;
  for (size_t i = 0; i < kit().recs.size() && v.size() < count; ++i)
    if (kit().recs[i].landFrac < 0.01f) v.push_back(static_cast<int32_t>(i));
  return v;
}

}  // namespace

TEST(GasStepsOnKitStates, WaterMovesBackToTheTruthInBothModes) {
  ASSERT_TRUE(kit().ok) << "the kit run failed (files in " << kit().dir << ")";
  configure();
  // Infrared mode: a bump of +25 % around 600 hPa; with two emissivity functions and, by
  // day, a reflectivity function on retrieval hinges of their own.
  {
    zorb_ret_control_block& z = zorb_ret_control;
    z.numemret = 3;
    z.freqemret[0] = 760.0f;
    z.freqemret[1] = 1100.0f;
    z.freqemret[2] = 2500.0f;
    z.numrhoret = 1;
    z.freqrhoret[0] = 2500.0f;
    z.numemtrapw = 2;
    z.ntrapsemw[0] = 2;
    z.ntrapsemw[1] = 3;
    z.numrhotrapw = 1;
    z.ntrapsrhow[0] = 1;
    z.emfactwat = z.rhofactwat = 0.02f;
    footprint fp;
    const level2_data& t = kit().recs[0];
    ASSERT_TRUE(fp.make(t, 1));
    for (int h = 0; h < 3; ++h) {
      fp.rp->emiserr[h] = fp.rp->rhoerr_hinge[h] = 0.02f;
      fp.rp->emisnull[h] = fp.rp->rhonull[h] = 0.002f;
    }
    for (int k = 1; k <= t.nSurfSup; ++k) {
      const double x = std::log(l2h_ret.plev[k - 1] / 600.0) / 0.4;
      fp.start->H2OCDSup[k - 1] = static_cast<float>(t.H2OCDSup[k - 1] * (1.0 + 0.25 * std::exp(-x * x)));
    }
    float qual = 0.0f;
    int32_t rcode = 0;
    const int32_t ipass = 0, init = 0;
    retwatc(fp.obs->cc, fp.obs->amsu, fp.obs->hsb, *fp.start, *fp.out, *fp.rp, ipass, *fp.err, init, fp.fov, qual,
            rcode);
    EXPECT_EQ(rcode, 0);
    EXPECT_NE(fp.out->final_h2o_ret, 3);
    int layers = 0, within = 0;
    double before = 0.0, after = 0.0;
    for (int k = 1; k <= t.nSurfSup; ++k) {
      const float p = l2h_ret.plev[k - 1];
      if (p < 300.0f || p > 900.0f) continue;
      ++layers;
      const double rel = fp.out->H2OCDSup[k - 1] / t.H2OCDSup[k - 1] - 1.0;
      within += std::fabs(rel) <= 2.0 * fp.err->H2OCDSup[k - 1] ? 1 : 0;
      before += std::pow(fp.start->H2OCDSup[k - 1] / t.H2OCDSup[k - 1] - 1.0, 2);
      after += rel * rel;
    }
    EXPECT_GE(within, 0.8 * layers) << within << " of " << layers;
    EXPECT_LT(after, 0.75 * before);
    EXPECT_GT(fp.err->totH2OStd, 0.0f);
    // The surface corrections moved within their limits, with their errors.
    EXPECT_NE(fp.rp->emiscorr[1], 0.0f);
    for (int h = 1; h <= 3; ++h) EXPECT_LE(std::fabs(fp.rp->emiscorr[h - 1]), 0.4f);
    EXPECT_LE(std::fabs(fp.rp->rhocorr[0]), 0.1f);
    EXPECT_EQ(fp.rp->emiscorr[0], 0.0f);   // hinge 1 carries no function
    EXPECT_GE(fp.rp->emiserr[1], 0.002f);
    if (t.dn == 1) {
      EXPECT_NE(fp.rp->rhocorr[0], 0.0f);
    } else {
      EXPECT_EQ(fp.rp->rhocorr[0], 0.0f);
    }
    z.numemtrapw = z.numrhotrapw = 0;
  }
  // Microwave mode on the ocean footprints: 20 % more water below 150 hPa.
  int closer = 0, tried = 0;
  for (int32_t i : ocean_fovs(6)) {
    footprint fp;
    const level2_data& t = kit().recs[i];
    ASSERT_TRUE(fp.make(t, i + 1));
    for (int k = 1; k <= t.nSurfSup; ++k)
      if (l2h_ret.plev[k - 1] > 150.0f) fp.start->H2OCDSup[k - 1] *= 1.2f;
    float qual = 0.0f;
    int32_t rcode = 0;
    const int32_t ipass = 1, init = 0;
    retwatc(fp.obs->cc, fp.obs->amsu, fp.obs->hsb, *fp.start, *fp.out, *fp.rp, ipass, *fp.err, init, fp.fov, qual,
            rcode);
    EXPECT_EQ(rcode, 0);
    EXPECT_NE(fp.out->final_HSB_ret, 3);
    const double w0 = footprint::total_water(t);
    ++tried;
    closer += std::fabs(footprint::total_water(*fp.out) - w0) < std::fabs(footprint::total_water(*fp.start) - w0);
  }
  ASSERT_GE(tried, 3);
  EXPECT_GT(closer, tried / 2) << closer << " of " << tried;
}

TEST(GasStepsOnKitStates, OzoneAndTraceGasesMoveBackToTheTruth) {
  ASSERT_TRUE(kit().ok) << "the kit run failed (files in " << kit().dir << ")";
  configure();
  const level2_data& t = kit().recs[1];
  auto column = [&](const float* v) {
    double s = 0.0;
    for (int k = 1; k <= t.nSurfSup; ++k) s += v[k - 1];
    return s;
  };
  float qual = 0.0f;
  // Ozone: 30 % more everywhere; the column within twice its error.
  {
    footprint fp;
    ASSERT_TRUE(fp.make(t, 2));
    for (int k = 1; k <= LEVELS; ++k) fp.start->O3CDSup[k - 1] *= 1.3f;
    int32_t rcode = 0;
    retozonc(fp.obs->cc, *fp.start, *fp.out, *fp.rp, *fp.err, fp.fov, qual, rcode);
    EXPECT_EQ(rcode, 0);
    EXPECT_NE(fp.out->final_o3_ret, 3);
    const double truth = column(t.O3CDSup), got = column(fp.out->O3CDSup);
    EXPECT_GT(fp.err->totO3Std, 0.0f);
    EXPECT_LE(std::fabs(got - truth), 2.0 * fp.err->totO3Std) << got / truth;
  }
  // CO 30 % and CH4 10 % more: the columns move toward the truth.
  for (const bool co : {true, false}) {
    SCOPED_TRACE(co ? "CO" : "CH4");
    footprint fp;
    ASSERT_TRUE(fp.make(t, 2));
    float* v = co ? fp.start->COCDSup : fp.start->CH4CDSup;
    for (int k = 1; k <= LEVELS; ++k) v[k - 1] *= co ? 1.3f : 1.1f;
    int32_t rcode = 0;
    if (co)
      retco(fp.obs->cc, *fp.start, *fp.out, *fp.rp, *fp.err, fp.fov, qual, rcode);
    else
      retch4(fp.obs->cc, *fp.start, *fp.out, *fp.rp, *fp.err, fp.fov, qual, rcode);
    EXPECT_EQ(rcode, 0);
    EXPECT_NE(co ? fp.out->final_co_ret : fp.out->final_ch4_ret, 3);
    const double truth = column(co ? t.COCDSup : t.CH4CDSup);
    const double before = column(v), after = column(co ? fp.out->COCDSup : fp.out->CH4CDSup);
    EXPECT_LT(std::fabs(after - truth), 0.5 * std::fabs(before - truth)) << after / truth;
  }
  // CO2 1 % more: within twice its error, and the infrared model keeps the result.
  {
    footprint fp;
    ASSERT_TRUE(fp.make(t, 2));
    fp.start->CO2ppmv = t.CO2ppmv * 1.01f;
    int32_t rcode = 0;
    retco2(fp.obs->cc, *fp.start, *fp.out, *fp.rp, *fp.err, fp.fov, qual, rcode);
    EXPECT_EQ(rcode, 0);
    EXPECT_NE(fp.out->final_co2_ret, 3);
    EXPECT_LE(fp.err->CO2ppmv, 9.0f);
    EXPECT_LE(std::fabs(fp.out->CO2ppmv - t.CO2ppmv), 2.0f * fp.err->CO2ppmv)
        << fp.out->CO2ppmv << " " << t.CO2ppmv << " " << fp.err->CO2ppmv;
    EXPECT_LT(std::fabs(fp.out->CO2ppmv - t.CO2ppmv), std::fabs(fp.start->CO2ppmv - t.CO2ppmv));
    const float ref = vesk_rta_common.co2ref;
    EXPECT_NEAR(trace_model_record().co2per, (fp.out->CO2ppmv - ref) * 100.0f / ref, 1e-3f);
  }
}
