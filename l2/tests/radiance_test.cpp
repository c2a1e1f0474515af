// Radiance integration: veskrad for infrared and microwave channels, the cloudy footprint
// radiance, the cosmic background, the bottom level of a column and layer temperatures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "l2_rad.h"
#include "rta_fixture.h"
#include "science.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// Test helper: the channel Planck radiance from the constants of `freqs`, in double.
double planck_ref(int ich, double t) { return freqs.c1nu3[ich - 1] / (std::exp(freqs.c2nu[ich - 1] / t) - 1.0); }

// Clears the shared tables before it sets channels 1 to 3 to 700, 1500 and 2500, so nothing from
// an earlier test remains in them, then installs a fresh log whose message counts the tests check.
class Radiance : public ::testing::Test {
 protected:
  void SetUp() override {
    rta_fixture::clear_tables();
    const float nu[3] = {700.0f, 1500.0f, 2500.0f};
    for (int n = 1; n <= 3; ++n) rta_fixture::set_channel_frequency(n, nu[n - 1]);
    pcf.install();
  }
  // The freq table is reached through freqs_ir_index, while planck_ref indexes c1nu3 and c2nu
  // directly with ich - 1; the two kinds of index must not be mixed.
  static float ir_freq(int ich) { return freqs.freq[freqs_ir_index(ich)]; }
  test_pcf pcf;
};

// All arguments of one veskrad call with neutral defaults.
struct column {
  int32_t L = 3;
  // Both transmittance sets start out equal. They differ only in the microwave downwelling test,
  // which needs to tell the upward path (tau) from the downward one (taud).
  std::vector<float> tau{0.8f, 0.5f, 0.3f}, taud{0.8f, 0.5f, 0.3f}, tlayer{220.0f, 250.0f, 270.0f};
  // refl is (1 - emis) / pi, the infrared form. Microwave calls take 1 - emis without the pi, so a
  // test that checks a microwave value with a reflecting surface has to set it.
  float tbot = 280.0f, tskin = 290.0f, emis = 0.9f, refl = 0.1f / 3.14159265f, rdown = 0.0f;
  float solref = 0.0f, solfac = 0.0f, solrad = 0.0f, soltau = 0.0f;
  // rdown is passed by reference and the member keeps whatever veskrad writes there, so a test
  // that reuses a column must set it again before a call that depends on it.
  float run(float freq, int32_t ich) {
    float rad = 0;
    veskrad(0, freq, L, tau.data(), taud.data(), tlayer.data(), rad, tbot, tskin, emis, refl, rdown, solref, solfac,
            solrad, soltau, ich);
    return rad;
  }
};

// ---------------------------------------------------------------------------------------
// veskrad

TEST_F(Radiance, IsothermalColumnWithEmissivityOneGivesThePlanckRadianceOrItsTemperature) {
  rta_fixture::minstd r(11);
  std::vector<std::vector<float>> profiles = {
      {1.0f, 1.0f, 1.0f, 1.0f, 1.0f},             // transparent
      {0.9f, 0.7f, 0.4f, 0.2f, 0.1f},             // ordinary
      {0.2f, 1e-3f, 1e-8f, 1e-20f, 0.0f},         // opaque: surface unseen
      {0.5f, 0.9f, 0.1f, 0.7f, 0.3f},             // not monotonic
      {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  for (int k = 0; k < 5; ++k) {
    std::vector<float> p(12);
    double t = 1.0;
    // The running product makes the transmittance fall from level to level by factors drawn
    // between 0.3 and 1, and the fixed seed gives the same profiles on each run.
    for (float& v : p) v = static_cast<float>(t *= r.between(0.3, 1.0));
    profiles.push_back(p);
  }
  // With one temperature everywhere and emissivity 1, the weights telescope to 1 whatever the
  // profile. For 0.5, 0.9, 0.1, 0.7, 0.3 the layers give 0.5 - 0.4 + 0.8 - 0.6 + 0.4 = 0.7 and the
  // surface adds 0.3.
  const float T = 255.0f;
  // 500 is still a microwave frequency: with channel number 0, an infrared call would return the
  // fill value instead of T.
  const float freqs_mw[] = {23.8f, 89.0f, 183.31f, 500.0f};
  for (const std::vector<float>& tau : profiles) {
    SCOPED_TRACE(testing::Message() << "profile of " << tau.size() << " levels, tau(L) " << tau.back());
    column c;
    c.L = static_cast<int32_t>(tau.size());
    c.tau = c.taud = tau;
    c.tlayer.assign(tau.size(), T);
    c.tbot = c.tskin = T;
    c.emis = 1.0f;
    c.refl = 0.0f;
    for (int ich = 1; ich <= 3; ++ich) {
      // Set again for each channel because veskrad overwrites it when the surface is not seen.
      // With refl 0 the value must not reach the result.
      c.rdown = 5.0f;
      const double b = planck_ref(ich, T);
      EXPECT_NEAR(c.run(ir_freq(ich), ich), b, 2e-5 * b) << ich;
    }
    for (float f : freqs_mw) {
      c.refl = 0.0f;   // 1 - emissivity
      EXPECT_NEAR(c.run(f, 0), T, 2e-5 * T) << f;
    }
    // Through the footprint routine: clear, and with a black cloud at any height.
    std::vector<float> p(tau.size()), tlev(tau.size(), T), abssun(tau.size(), 0.0f);
    for (size_t k = 0; k < p.size(); ++k) p[k] = 100.0f + 80.0f * k;
    // One cloud lies between the first two levels and the other 30 hPa below the last one. Being
    // black and at T they act like the surface, so fractions 0.3 and 0.2 plus 0.5 clear still give
    // the same radiance.
    const float pcld[2] = {150.0f, p.back() + 30.0f}, fcld[2] = {0.3f, 0.2f}, ecld[2] = {1.0f, 1.0f},
                rcld[2] = {0.0f, 0.0f};
    for (int32_t ncld : {0, 2}) {
      for (int ich = 1; ich <= 3; ++ich) {
        float rad = 0, rd = 0;
        const float one = 1, zero = 0, psurf = p.back() - 10.0f;
        cldy_rad(0, ich, ir_freq(ich), c.L, p.data(), psurf, tau.data(), tau.data(), tlev.data(), c.tlayer.data(), rad,
                 T, one, zero, ncld, pcld, fcld, ecld, rcld, zero, abssun.data(), zero, rd, nullptr);
        const double b = planck_ref(ich, T);
        EXPECT_NEAR(rad, b, 2e-5 * b) << "channel " << ich << " clouds " << ncld;
      }
      float rad = 0, rd = 0;
      // The frequency, not the channel number, selects the microwave path: channel 3 is a valid
      // infrared channel, yet the result here must be a temperature.
      const float one = 1, zero = 0, psurf = p.back() - 10.0f, f = 50.3f;
      cldy_rad(0, 3, f, c.L, p.data(), psurf, tau.data(), tau.data(), tlev.data(), c.tlayer.data(), rad, T, one, zero,
               ncld, pcld, fcld, ecld, rcld, zero, abssun.data(), zero, rd, nullptr);
      EXPECT_NEAR(rad, T, 2e-5 * T) << "microwave, clouds " << ncld;
    }
  }
}

TEST_F(Radiance, InfraredTermsOfAColumn) {
  // Three levels: emission of layers 1 and 2, the bottom layer, the surface, the reflected
  // downwelling radiance and the reflected sunlight.
  const int ich = 2;
  auto B = [&](double t) { return planck_ref(ich, t); };
  struct ir_case {
    float solref, solfac;
    bool sun;
  };
  // Sunlight needs both solref and solfac to be non-zero; with either at zero the expected value
  // has no solar term.
  const ir_case cases[] = {{0.0f, 0.0f, false}, {0.2f, 0.0f, false}, {0.0f, 0.5f, false}, {0.2f, 0.5f, true}};
  for (const ir_case& k : cases) {
    SCOPED_TRACE(testing::Message() << "solref " << k.solref << " solfac " << k.solfac);
    column c;
    c.rdown = 3.0f;
    c.solref = k.solref;
    c.solfac = k.solfac;
    c.solrad = 0.8f;
    c.soltau = 0.6f;
    // The last layer emits at tbot, 280, not at tlayer's 270. The layer weights 0.2, 0.3 and 0.2
    // leave 0.3 for the surface.
    const double atm = (1 - 0.8) * B(220) + (0.8 - 0.5) * B(250) + (0.5 - 0.3) * B(280);
    const double surf = 0.9 * 0.3 * B(290) + 0.3 * (0.1 / PI) * 3.0;
    // The solar term is 0.2 * 0.5 * 0.8 * 0.6 = 0.048. It is scaled by soltau and not by tau(L) as
    // the other surface terms are.
    const double sun = k.sun ? 0.2 * 0.5 * 0.8 * 0.6 : 0.0;
    const double expected = atm + surf + sun;
    EXPECT_NEAR(c.run(ir_freq(ich), ich), expected, 2e-6 * expected);
    EXPECT_EQ(c.rdown, 3.0f);   // an input for infrared channels
  }
}

TEST_F(Radiance, SurfaceNotSeenBelowOneHundredThousandth) {
  const int ich = 1;
  // The limit itself counts as not seen: exactly 1e-5 drops the surface terms and 1.1e-5 keeps
  // them.
  for (float tau_s : {1e-5f, 0.0f, 1.1e-5f}) {
    SCOPED_TRACE(testing::Message() << "tau(L) " << tau_s);
    const bool seen = tau_s > 1e-5f;
    column c;
    c.tau = c.taud = {0.5f, 0.1f, tau_s};
    // A zero skin temperature would give the fill value and a message if it were read, so a normal
    // radiance here shows that the surface step is skipped.
    c.tskin = seen ? 290.0f : 0.0f;   // not checked when the surface is not seen
    c.rdown = 3.0f;
    c.solref = c.solfac = c.solrad = c.soltau = 1.0f;
    const double atm = 0.5 * planck_ref(ich, 220) + 0.4 * planck_ref(ich, 250) + (0.1 - tau_s) * planck_ref(ich, 280);
    const float r = c.run(ir_freq(ich), ich);
    if (seen) {
      EXPECT_GT(r, atm + 0.9);   // the sunlight alone adds 1
      EXPECT_EQ(c.rdown, 3.0f);
    } else {
      EXPECT_NEAR(r, atm, 1e-6 * atm);
      // When the surface is not seen, the input value 3 is replaced by 1e-10, for infrared and
      // microwave alike.
      EXPECT_EQ(c.rdown, 1e-10f);
    }
    // The infrared call may have changed rdown, and the skin temperature may be 0; both are
    // restored before the microwave call.
    c.rdown = 3.0f;
    c.tskin = 290.0f;
    const float mw = c.run(31.4f, 0);
    if (!seen) {
      EXPECT_NEAR(mw, 0.5 * 220 + 0.4 * 250 + (0.1 - tau_s) * 280, 1e-4);
      EXPECT_EQ(c.rdown, 1e-10f);
    } else {
      EXPECT_NE(c.rdown, 1e-10f);
    }
  }
  EXPECT_EQ(logged(pcf, 106532401), 0);
}

TEST_F(Radiance, BadInfraredTemperaturesGiveTheFillValueWithTheirMessage) {
  struct bad_case {
    const char* what;
    int which;   // 0 layer 2, 1 bottom layer, 2 skin
    float value;
    long code;
    std::string text;
  };
  // -9999 is negative too but has its own code, so the fill value must be recognised before the
  // general negative case. The three temperatures have separate codes for zero, fill and negative.
  const bad_case cases[] = {
      {"layer zero", 0, 0.0f, 106532398, "layer 2 temperature is 0"},
      {"layer fill", 0, -9999.0f, 106532396, "layer 2 temperature is the fill value"},
      {"layer negative", 0, -5.0f, 106532397, "layer 2 temperature -5.00 at"},
      {"bottom zero", 1, 0.0f, 106532404, "bottom-layer temperature is 0"},
      {"bottom fill", 1, -9999.0f, 106532402, "bottom-layer temperature is the fill value"},
      {"bottom negative", 1, -0.5f, 106532403, "bottom-layer temperature -0.500 at"},
      {"skin zero", 2, 0.0f, 106532401, "skin temperature is 0"},
      {"skin fill", 2, -9999.0f, 106532399, "skin temperature is the fill value"},
      {"skin negative", 2, -300.0f, 106532400, "skin temperature -300.0 at"},
  };
  for (const bad_case& b : cases) {
    SCOPED_TRACE(b.what);
    column c;
    if (b.which == 0) c.tlayer[1] = b.value;
    if (b.which == 1) c.tbot = b.value;
    if (b.which == 2) c.tskin = b.value;
    EXPECT_EQ(c.run(ir_freq(2), 2), -9999.0f);
    EXPECT_EQ(logged(pcf, b.code, b.text), 1) << pcf.log();
    EXPECT_EQ(logged(pcf, b.code, "frequency 1500.00;"), 1) << pcf.log();   // the channel's frequency
    // Microwave columns are not checked.
    column m;
    // The bad value just enters the weighted sum: layer 2 at -9999 with weight 0.8 - 0.5
    // contributes about -3000 to the upward part, so the result is far off but is not the fill
    // value.
    if (b.which == 0) m.tlayer[1] = b.value;
    if (b.which == 1) m.tbot = b.value;
    if (b.which == 2) m.tskin = b.value;
    EXPECT_NE(m.run(89.0f, 0), -9999.0f);
  }
  // The layer temperature of the bottom layer itself is not read for infrared.
  column c;
  // Emission from the last layer uses tbot, so a zero here must not trigger the layer check.
  c.tlayer[2] = 0.0f;
  EXPECT_NE(c.run(ir_freq(1), 1), -9999.0f);
  // An infrared channel number outside the table.
  EXPECT_EQ(c.run(ir_freq(1), 0), -9999.0f);
  EXPECT_EQ(c.run(ir_freq(1), 2379), -9999.0f);
  EXPECT_EQ(logged(pcf, 106532472), 2) << pcf.log();
  // A column without a level below the top, whatever the channel (a fill-value level count).
  for (int32_t levels : {1, 0, -9999}) {
    c.L = levels;
    EXPECT_EQ(c.run(ir_freq(1), 1), -9999.0f);
    EXPECT_EQ(c.run(23.8f, 0), -9999.0f);
    float rad = 0, rd = 0;
    const float one = 1, zero = 0;
    cldy_rad(0, 1, ir_freq(1), levels, c.tau.data(), one, c.tau.data(), c.tau.data(), c.tlayer.data(), c.tlayer.data(),
             rad, c.tskin, one, zero, 0, nullptr, nullptr, nullptr, nullptr, zero, c.tau.data(), zero, rd, nullptr);
    EXPECT_EQ(rad, -9999.0f);
  }
  // Three level counts times three calls: veskrad infrared, veskrad microwave and cldy_rad. For
  // one level, two of those calls are at frequency 700, hence the 2 in the next check.
  EXPECT_EQ(logged(pcf, 106532474), 9) << pcf.log();
  EXPECT_EQ(logged(pcf, 106532474, "column of 1 levels at frequency 700.000"), 2) << pcf.log();
  expect_clean_log(pcf);
}

TEST_F(Radiance, MicrowaveDownwellingBrightnessTemperature) {
  const float f = 89.0f;   // cosmic background 3.265 K
  column c;
  c.tau = {0.9f, 0.6f, 0.4f};
  c.taud = {0.8f, 0.5f, 0.25f};
  c.tlayer = {220.0f, 250.0f, 270.0f};
  c.tbot = 275.0f;
  c.emis = 0.7f;
  c.refl = 0.3f;
  // Downwelling to the surface: each layer's emission times the transmittance below it.
  const double td = 0.25;
  // The transmittance from below level k to the surface is taud(L) / taud(k). The weights are 0.25
  // for the background, then 0.0625, 0.1875 and 0.5, which sum to 1 and give D = 196.44. The
  // bottom layer counts here with its tlayer value of 270, while the upward sum uses tbot.
  const double D = 3.265 * td + (td / 0.8 - td) * 220 + (td / 0.5 - td / 0.8) * 250 + (td / 0.25 - td / 0.5) * 270;
  const double up = 0.1 * 220 + 0.3 * 250 + 0.2 * 275;
  // Upward emission gives 152, the surface 0.7 * 0.4 * 290 = 81.2, and the reflected part D * 0.3
  // * 0.4 about 23.57. The last two are attenuated by tau(L), not taud(L).
  const double expected = up + 0.7 * 0.4 * 290 + D * 0.3 * 0.4;
  EXPECT_NEAR(c.run(f, 0), expected, 1e-4);
  EXPECT_NEAR(c.rdown, D, 1e-4);

  // Downwelling-path transmittances that have underflowed add no term rather than 0/0.
  const std::vector<std::vector<float>> underflows = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.3f, 1e-30f, 0.0f}};
  for (const std::vector<float>& t : underflows) {
    c.taud = t;
    const float r = c.run(f, 0);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_EQ(c.rdown, 0.0f);
    EXPECT_NEAR(r, up + 0.7 * 0.4 * 290, 1e-4);
  }
}

TEST_F(Radiance, CosmicBackgroundBands) {
  // The steps at 180 and 50 belong to the lower band: 180.001 gives 4.764 but 180.0 gives 4.154.
  // The other two steps are fixed only to lie between 149 and 150 and between 88 and 89.
  const struct {
    float f, t;
  } cases[] = {{183.31f, 4.764f}, {180.001f, 4.764f}, {180.0f, 4.154f}, {150.0f, 4.154f}, {149.0f, 3.265f},
               {89.0f, 3.265f},   {88.0f, 2.906f},    {50.3f, 2.906f},  {50.0f, 2.78f},   {23.8f, 2.78f}};
  for (const auto& c : cases) EXPECT_EQ(get_bigbang(c.f), c.t) << c.f;
}

// ---------------------------------------------------------------------------------------
// lsurface, meantemp

TEST_F(Radiance, BottomLevelOfAColumn) {
  const float p[5] = {100, 200, 300, 400, 500};
  struct ls_case {
    int32_t N;
    float pbot;
    int32_t expected;
  };
  // The result is the largest one-based level L with pbot at least p(L-1) + 5, or 0 if there is
  // none. For 304.9, level 4 would need 305, so level 3 is returned.
  const ls_case cases[] = {
      {5, 10.0f, 0},       // exactly pmin: outside
      {5, 1050.0f, 5},     // exactly pmax: inside
      {5, 1050.1f, 0},
      {5, 405.0f, 5},      // 5 hPa below level 4: level 5, above the bottom level itself
      {5, 404.9f, 4},      // less than 5 hPa below level 4
      {5, 305.0f, 4},
      {5, 304.9f, 3},
      {5, 105.0f, 2},
      {5, 104.9f, 0},      // no level 5 hPa above
      {1, 500.0f, 0},
      {0, 500.0f, 0},
      {-3, 500.0f, 0},
  };
  int failures = 0;
  for (const ls_case& c : cases) {
    const float pmin = 10.0f, pmax = 1050.0f;
    EXPECT_EQ(lsurface(c.N, p, c.pbot, pmin, pmax), c.expected) << "N " << c.N << " pbot " << c.pbot;
    // Each lookup that returns 0 must log both messages, one for the pressure and one for the
    // column, so a single count serves for both codes.
    failures += c.expected == 0;
  }
  EXPECT_EQ(logged(pcf, 106524189), failures) << pcf.log();
  EXPECT_EQ(logged(pcf, 106524190), failures) << pcf.log();
  EXPECT_EQ(logged(pcf, 106524189, "(10.00, 1050.0] or no level above it: 104.9 hPa"), 1) << pcf.log();
  EXPECT_EQ(logged(pcf, 106524190, "column of 5 levels from 100.0 to 500.0 hPa"), 3) << pcf.log();
  expect_clean_log(pcf);
}

TEST_F(Radiance, LayerTemperaturesDownToTheSurface) {
  const float p[4] = {100, 200, 300, 400};
  const float tlev[4] = {200, 210, 230, 260};
  struct mt_case {
    int32_t L;
    float psurf;
    std::vector<float> expected;
  };
  // Layer 1 takes the temperature of level 1, later layers the mean of their two levels, and the
  // last layer the mean of level L-1 and the temperature interpolated in pressure at psurf. For
  // 350 hPa that is 230 + 0.5 * 30 = 245, so the layer is 237.5.
  const mt_case cases[] = {
      {4, 350.0f, {200, 205, 220, 0.5f * (230 + 245)}},
      {4, 400.0f, {200, 205, 220, 245}},
      {4, 440.0f, {200, 205, 220, 0.5f * (230 + 272)}},   // beyond the last level: extrapolated
      {2, 150.0f, {200, 0.5f * (200 + 205)}},
  };
  for (const mt_case& c : cases) {
    // The marker -1 shows whether meantemp writes past layer L.
    std::vector<float> tl(4, -1.0f);
    meantemp(c.L, p, c.psurf, tlev, tl.data());
    for (int k = 0; k < c.L; ++k) EXPECT_FLOAT_EQ(tl[k], c.expected[k]) << "L " << c.L << " layer " << k + 1;
    for (int k = c.L; k < 4; ++k) EXPECT_EQ(tl[k], -1.0f);
  }
}

// ---------------------------------------------------------------------------------------
// cldy_rad

class CloudyRadiance : public Radiance {
 protected:
  static constexpr int N = 6;
  float p[N] = {100, 200, 300, 500, 700, 900};
  // SetUp replaces the last two values by 0.15 and 0.1; the opaque variant of the cloud test puts
  // these tiny ones back.
  float tau[N] = {0.95f, 0.85f, 0.6f, 0.3f, 1e-21f, 1e-22f};
  float tlev[N] = {210, 220, 240, 260, 275, 285};
  float tlayer[N];
  float abssun[N] = {0.01f, 0.05f, 0.1f, 0.3f, 0.6f, 0.9f};
  float psurf = 880.0f, tskin = 288.0f, emis = 0.95f, solref = 0.05f, solfac = 0.6f, solrad = 0.9f;
  void SetUp() override {
    Radiance::SetUp();
    // tlayer is computed once, from the temperatures as they stand here. A test that changes tlev
    // later alters the cloud columns but leaves these layers as they are.
    meantemp(N, p, psurf, tlev, tlayer);
    tau[4] = 0.15f;
    tau[5] = 0.1f;
  }
  float footprint(int ich, float freq, int32_t ncld, const float* pc, const float* fc, const float* ec,
                  const float* rc, float& rdown, int32_t iprt = 0) {
    float rad = 0;
    cldy_rad(iprt, ich, freq, N, p, psurf, tau, tau, tlev, tlayer, rad, tskin, emis, solref, ncld, pc, fc, ec, rc,
             solfac, abssun, solrad, rdown, nullptr);
    return rad;
  }
  // Builds the arguments that cldy_rad must hand to veskrad for its clear part. Results are
  // compared for exact equality, so the float arithmetic here has to match. The air temperature at
  // 880 hPa is 275 + 10 * 180 / 200 = 284, which gives tbot 279.5.
  float clear_column(int ich, float freq, float& rdown) {
    const float tsa = tlev[N - 2] + (tlev[N - 1] - tlev[N - 2]) * (psurf - p[N - 2]) / (p[N - 1] - p[N - 2]);
    const float tbot = 0.5f * (tlev[N - 2] + tsa);
    const bool ir = freq > 500;
    const float refl = ir ? (1 - emis) / 3.14159265f : 1 - emis;
    // Solar transmittance comes from the absorption at the last level, not interpolated to psurf,
    // and is 0 for microwave.
    const float soltau = ir ? std::exp(-abssun[N - 1]) : 0.0f;
    float rad = 0;
    veskrad(0, freq, N, tau, tau, tlayer, rad, tbot, tskin, emis, refl, rdown, solref, solfac, solrad, soltau, ich);
    return rad;
  }
  // Radiance of a cloud column, independently: top at pressure pc between levels L-1 and L,
  // the transmittance to the cloud top interpolated in its logarithm (linearly when a
  // transmittance is below 1e-20), the cloud a grey surface of emissivity e at its top.
  double cloud_column(int ich, double pc, double e, double rc) {
    int L = 2;
    // Same rule as lsurface, with a one-based L. A top at 400 hPa fails against 500 + 5 and passes
    // against 300 + 5, so L is 4.
    for (int j = N - 1; j >= 1; --j)
      if (pc >= p[j - 1] + 5) {
        L = j + 1;
        break;
      }
    // x is the position within the layer: 0.5 for 400 hPa, giving a top temperature of 250. It
    // exceeds 1 for a top below the last level: 990 hPa gives 1.45, so temperature, transmittance
    // and absorption are extrapolated.
    const double x = (pc - p[L - 2]) / (p[L - 1] - p[L - 2]);
    const double tcld = tlev[L - 2] + x * (tlev[L - 1] - tlev[L - 2]);
    const double t1 = tau[L - 2], t2 = tau[L - 1];
    // With 0.3 and 1e-21 around a top at 650 hPa, x is 0.75 and the linear form gives 0.075, where
    // the logarithmic form would give about 1e-16 and hide the cloud.
    const double tc = t1 > 1e-20 && t2 > 1e-20 ? t1 * std::pow(t2 / t1, x) : t1 + x * (t2 - t1);
    double r = (1 - tau[0]) * planck_ref(ich, tlayer[0]);
    for (int k = 2; k <= L - 1; ++k) r += (tau[k - 2] - tau[k - 1]) * planck_ref(ich, tlayer[k - 1]);
    r += (tau[L - 2] - tc) * planck_ref(ich, 0.5 * (tlev[L - 2] + tcld));
    // A cloud top is subject to the same visibility limit as the surface: at or below 1e-5 neither
    // its emission nor its reflected sunlight counts.
    if (tc <= 1e-5) return r;
    r += e * tc * planck_ref(ich, tcld);
    const double abs_top = abssun[L - 2] + x * (abssun[L - 1] - abssun[L - 2]);
    if (rc > 0) r += rc * solfac * solrad * std::exp(-abs_top);
    return r;
  }
};

TEST_F(CloudyRadiance, ClearFootprintIsTheClearColumnWithWeightOne) {
  // Fractions of zero or less are left out altogether. Were -0.2 added to the sum, the clear
  // column would get weight 1.2 instead of 1.
  const float pc[2] = {400, 600}, fc[2] = {0.0f, -0.2f}, ec[2] = {1, 1}, rc[2] = {0, 0};
  for (int32_t ncld : {0, 2}) {
    for (int ich = 1; ich <= 3; ++ich) {
      float rd1 = 2.0f, rd2 = 2.0f;
      EXPECT_EQ(footprint(ich, ir_freq(ich), ncld, pc, fc, ec, rc, rd1), clear_column(ich, ir_freq(ich), rd2));
      EXPECT_EQ(rd1, 2.0f);
    }
    float rd1 = 0, rd2 = 0;
    EXPECT_EQ(footprint(0, 50.3f, ncld, pc, fc, ec, rc, rd1), clear_column(0, 50.3f, rd2));
    EXPECT_EQ(rd1, rd2);   // the microwave downwelling brightness temperature
    EXPECT_GT(rd1, 2.78f);
  }
}

TEST_F(CloudyRadiance, CloudColumnsWeightedByTheirFractions) {
  struct cloud_case {
    const char* what;
    std::vector<float> pc, fc, ec, rc;
  };
  const cloud_case cases[] = {
      {"one black cloud", {400}, {0.4f}, {1.0f}, {0.0f}},
      {"grey cloud reflecting sunlight", {250}, {0.5f}, {0.6f}, {0.2f}},
      {"cloud near an opaque level", {800}, {0.3f}, {1.0f}, {0.1f}},
      {"cloud top below the bottom level", {990}, {0.25f}, {0.8f}, {0.0f}},
      {"two clouds", {300, 650}, {0.3f, 0.2f}, {0.9f, 1.0f}, {0.0f, 0.1f}},
      {"fractions beyond one", {300, 650}, {0.6f, 0.5f}, {1.0f, 1.0f}, {0.0f, 0.0f}},
      {"fractions exactly one", {300, 650}, {0.5f, 0.5f}, {1.0f, 1.0f}, {0.0f, 0.0f}},
  };
  const int ich = 2;
  // Then levels 5 and 6 with transmittances below 1e-20: clouds near them interpolate
  // linearly.
  for (int variant = 0; variant < 2; ++variant) {
    for (const cloud_case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (variant ? ", opaque below 500 hPa" : ""));
      if (variant) {
        // The change stays for the rest of the test, so the opaque variant has to run second.
        tau[4] = 1e-21f;
        tau[5] = 1e-22f;
      }
      double expected = 0, ftot = 0;
      for (size_t n = 0; n < c.pc.size(); ++n) {
        expected += c.fc[n] * cloud_column(ich, c.pc[n], c.ec[n], c.rc[n]);
        ftot += c.fc[n];
      }
      float rd = 2.0f, rd_clear = 2.0f;
      // The clear column fills what the clouds leave. Fractions of 0.6 and 0.5 are used as they
      // are, without scaling to 1, and leave no clear part.
      if (ftot < 1) expected += (1 - ftot) * clear_column(ich, ir_freq(ich), rd_clear);
      const int32_t ncld = static_cast<int32_t>(c.pc.size());
      const float r = footprint(ich, ir_freq(ich), ncld, c.pc.data(), c.fc.data(), c.ec.data(), c.rc.data(), rd);
      EXPECT_NEAR(r, expected, 2e-5 * expected);
      // With a clear part, rdown may change: in the opaque variant the surface is not seen and
      // veskrad overwrites it. It is therefore checked just where no clear column runs.
      if (ftot >= 1) {
        EXPECT_EQ(rd, 2.0f);   // no clear column
      }
    }
  }
}

TEST_F(CloudyRadiance, MicrowaveFootprintsIgnoreClouds) {
  // These fractions sum to 1.1, which would leave no clear part in the infrared; the microwave
  // result must still be the whole clear column.
  const float pc[2] = {300, 650}, fc[2] = {0.6f, 0.5f}, ec[2] = {1, 1}, rc[2] = {0, 0};
  float rd = 0, rd2 = 0;
  EXPECT_EQ(footprint(0, 183.31f, 2, pc, fc, ec, rc, rd), clear_column(0, 183.31f, rd2));
  EXPECT_EQ(rd, rd2);
}

TEST_F(CloudyRadiance, CloudTopsOutsideTheAcceptedPressuresAreLeftOut) {
  const int ich = 1;
  const float ec[3] = {1, 1, 1}, rc[3] = {0, 0, 0};
  // 10 hPa is excluded as the lower limit and 1050.5 lies above the upper one. The fractions of
  // both go back to the clear part, whose weight is 0.8 and not 0.2.
  const float pc[3] = {10.0f, 1050.5f, 400.0f}, fc[3] = {0.3f, 0.3f, 0.2f};
  float rd = 2.0f, rd2 = 2.0f;
  const float r = footprint(ich, ir_freq(ich), 3, pc, fc, ec, rc, rd);
  const double expected = 0.2 * cloud_column(ich, 400.0, 1.0, 0.0) + 0.8 * clear_column(ich, ir_freq(ich), rd2);
  EXPECT_NEAR(r, expected, 2e-5 * expected);
  EXPECT_EQ(logged(pcf, 106524189), 2) << pcf.log();
  expect_clean_log(pcf);
}

TEST_F(CloudyRadiance, AFailedColumnMakesTheFootprintTheFillValue) {
  const int ich = 3;
  const float ec[1] = {1}, rc[1] = {0}, fc[1] = {0.4f};
  // The clear column fails (a bad layer below the cloud), the cloud column does not.
  {
    const float pc[1] = {250.0f};
    const float keep = tlayer[3];
    // Layer 4 lies between 300 and 500 hPa. The cloud at 250 hPa ends its column in layer 3 and
    // never reads it.
    tlayer[3] = -9999.0f;
    float rd = 2.0f;
    EXPECT_EQ(footprint(ich, ir_freq(ich), 1, pc, fc, ec, rc, rd), -9999.0f);
    // Restored so that in the next case the clear column succeeds and the cloud column alone
    // fails.
    tlayer[3] = keep;
  }
  // The cloud column fails (its top temperature is the fill value), the clear one does not.
  {
    const float pc[1] = {250.0f};
    tlev[1] = -9999.0f;
    // The cloud top becomes -9999 + 0.5 * 10099 = -4949.5 and its layer mean -7474.25. That is
    // negative but not the fill value, so the message for a negative bottom layer is expected. The
    // clear column uses the layers stored by SetUp and stays valid.
    tlev[2] = 100.0f;
    float rd = 2.0f;
    EXPECT_EQ(footprint(ich, ir_freq(ich), 1, pc, fc, ec, rc, rd), -9999.0f);
  }
  EXPECT_EQ(logged(pcf, 106532396), 1) << pcf.log();   // the clear column's layer
  EXPECT_EQ(logged(pcf, 106532403), 1) << pcf.log();   // the cloud's bottom layer
  // The negative footprint radiance is reported with the radiances and brightness
  // temperatures.
  EXPECT_EQ(logged(pcf, 106530827), 2) << pcf.log();
  EXPECT_EQ(logged(pcf, 106530828), 2) << pcf.log();
  EXPECT_EQ(logged(pcf, 106530829), 2) << pcf.log();
  expect_clean_log(pcf);
}

TEST_F(CloudyRadiance, DiagnosticsFollowThePrintLevel) {
  const float pc[2] = {50.0f, 400.0f}, fc[2] = {0.2f, 0.3f}, ec[2] = {1, 1}, rc[2] = {0, 0};
  struct diag_case {
    int32_t iprt;
    int freq_msgs, high_msgs, bt_msgs, summary_msgs;
  };
  // The cloud at 50 hPa lies above the column and is left out after its diagnostic.
  const diag_case cases[] = {{0, 0, 0, 0, 0}, {2, 0, 1, 0, 0}, {5, 0, 1, 1, 0}, {6, 1, 1, 1, 1}};
  for (const diag_case& c : cases) {
    SCOPED_TRACE(testing::Message() << "print level " << c.iprt);
    // A new log for each print level keeps the counts from adding up across cases.
    test_pcf local;
    local.install();
    float rd = 2.0f;
    footprint(2, ir_freq(2), 2, pc, fc, ec, rc, rd, c.iprt);
    EXPECT_EQ(logged(local, 106530817, "freq= 1500.00"), c.freq_msgs) << local.log();
    EXPECT_EQ(logged(local, 106530825, "cloud layer 1: top at 50.00 hPa, fraction 0.200"), c.high_msgs) << local.log();
    EXPECT_EQ(logged(local, 106530826), c.bt_msgs) << local.log();
    EXPECT_EQ(logged(local, 106530827), c.summary_msgs) << local.log();
    expect_clean_log(local);
  }
}

}  // namespace
