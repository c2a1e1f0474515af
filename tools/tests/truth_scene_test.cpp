// The pieces of the infrared truth scenes on the synthesiser's side: NumPy arrays read back
// only when their data match their shape; the climatological spectra of a given scene
// interpolated between channels; the upwelling features found where a spectrum tells about
// a shift; the VIS pixels following the given infrared clouds; a granule without its given
// scene refused; l2scene's files read back per footprint; the given microwave brightness
// temperatures made into antenna temperatures footprint by footprint; granulesynth's
// options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "npy.h"
#include "rad_model.h"
#include "test_pcf.h"
#include "test_spawn.h"
#include "truth_scene.h"

namespace {

using namespace synthmodel;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void spill(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

TEST(NpyArrays, ReadBackWhatWasWrittenAndRefuseDataThatDoNotMatchTheShape) {
  test_pcf d;
  const std::string p = d.dir() + "/a.npy";
  std::vector<size_t> shape;
  std::string error;
  {
    const std::vector<float> v = {1.5f, -2.0f, 3.25f, 0.0f, 7.0f, -9999.0f};
    ASSERT_TRUE(npy::write(p, {2, 3}, v));
    std::vector<float> back;
    ASSERT_TRUE(npy::read(p, shape, back, &error)) << error;
    EXPECT_EQ(shape, (std::vector<size_t>{2, 3}));
    EXPECT_EQ(back, v);
    std::vector<double> as_double;
    EXPECT_FALSE(npy::read(p, shape, as_double, &error)) << "a float32 array read as float64";
  }
  {
    const std::vector<double> v = {329820091.25, -1e-300};
    ASSERT_TRUE(npy::write(p, {2}, v));
    std::vector<double> back;
    ASSERT_TRUE(npy::read(p, shape, back, &error)) << error;
    EXPECT_EQ(back, v);
  }
  {
    ASSERT_TRUE(npy::write(p, {0, 5}, std::vector<uint16_t>{}));
    std::vector<uint16_t> back = {1};
    ASSERT_TRUE(npy::read(p, shape, back, &error)) << error;
    EXPECT_EQ(shape, (std::vector<size_t>{0, 5}));
    EXPECT_TRUE(back.empty());
  }
  // Files whose data part is not what the header declares.
  ASSERT_TRUE(npy::write(p, {10}, std::vector<float>(10, 1.0f)));
  const std::string good = slurp(p);
  std::string huge = good;
  const size_t at = huge.find("(10,)");
  ASSERT_NE(at, std::string::npos);
  huge.replace(at, 5, "(99999999999999,)");
  struct bad_case {
    const char* what;
    std::string bytes;
  };
  const bad_case cases[] = {{"four bytes short", good.substr(0, good.size() - 4)},
                            {"four bytes over", good + "abcd"},
                            {"a shape far beyond the data", huge},
                            {"a header cut short", good.substr(0, 20)},
                            {"no magic", "NUMPY" + good.substr(5)}};
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    spill(p, c.bytes);
    std::vector<float> back;
    error.clear();
    EXPECT_FALSE(npy::read(p, shape, back, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(back.empty());
  }
}

// The instruments of seed 1 with one upwelling feature and one climatology whose spectrum
// over the feature (with its margins) is the polynomial p of the index into it.
double poly(double i) { return 40.0 + 0.3 * i - 0.02 * i * i + 1e-3 * i * i * i - 2e-5 * std::pow(i, 4) + 1e-7 * std::pow(i, 5); }

TEST(ClimatologyRadiance, InterpolatesTheFeatureSpectrumBetweenItsChannels) {
  instruments in;
  build_instruments(&in, 1, 329820091.0, 329820091.5, false);
  ir_instrument& ir = in.ir;
  spectral_line l;
  l.first = 500, l.last = 509;
  ir.upwelling = {l};
  scene_climatology c;
  std::vector<double> y;
  for (int i = 0; i < l.last - l.first + 1 + 2 * FEATURE_MARGIN; ++i) y.push_back(poly(i));
  c.spectra = {y};
  ir.climatologies = {c};
  const double pitch = ir.arrays[static_cast<size_t>(ir.array_of[l.first])].pitch;
  for (int ch = l.first; ch <= l.last; ++ch) {
    EXPECT_DOUBLE_EQ(climatology_radiance(ir, 0, 0, ch, 0.0), y[static_cast<size_t>(ch - l.first + FEATURE_MARGIN)]);
    for (double shift : {-8.0, -0.8, 2.4, 8.0}) {
      // A positive shift moves the channel towards the next lower channel's position.
      const double x = ch - (l.first - FEATURE_MARGIN) - shift / pitch;
      EXPECT_NEAR(climatology_radiance(ir, 0, 0, ch, shift), poly(x), 1e-9) << ch << " " << shift;
    }
  }
}

TEST(SpectrumFeatures, FindTheLinesOfASpectrumAndWeighThemByWhatTheyTell) {
  instruments in;
  build_instruments(&in, 1, 329820091.0, 329820091.5, false);
  const ir_instrument& ir = in.ir;
  // A straight spectrum says nothing about a shift.
  std::vector<double> mean(IR_CH), nedn(IR_CH, 0.1);
  for (int ch = 0; ch < IR_CH; ++ch) mean[ch] = 80.0 - 0.01 * ch;
  EXPECT_TRUE(spectrum_features(ir, mean, nedn).empty());
  // Two absorption lines two channels wide in the middle of two arrays, the one at channel
  // 780 three times as deep as the one at channel 1540.
  const int lines[2] = {780, 1540};
  const double depth[2] = {6.0, 2.0};
  for (int ch = 0; ch < IR_CH; ++ch)
    for (int k = 0; k < 2; ++k) mean[ch] -= depth[k] * std::exp(-std::pow((ch - lines[k]) / 2.0, 2));
  const std::vector<spectral_line> f = spectrum_features(ir, mean, nedn);
  ASSERT_FALSE(f.empty());
  double weight[2] = {0, 0};
  for (const spectral_line& x : f) {
    int near = -1;
    for (int k = 0; k < 2; ++k)
      if (x.first - 8 <= lines[k] && lines[k] <= x.last + 8) near = k;
    ASSERT_GE(near, 0) << "a feature over channels " << x.first << "-" << x.last << ", away from the lines";
    EXPECT_EQ(x.module, ir.module_of[x.first]);
    EXPECT_EQ(ir.module_of[x.first], ir.module_of[x.last]);
    EXPECT_GE(x.first - FEATURE_MARGIN, ir.module_first[x.module]);
    EXPECT_LE(x.last + FEATURE_MARGIN, ir.module_last[x.module]);
    EXPECT_GE(x.weight, FEATURE_MIN_WEIGHT);
    weight[near] = std::max(weight[near], x.weight);
    if (x.first <= lines[near] && lines[near] <= x.last) {
      EXPECT_GT(x.depth, 0.9 * depth[near]);
    }
  }
  EXPECT_DOUBLE_EQ(weight[0], 1.0);
  // Information grows with the square of the slope per um: the depth over the detector pitch.
  const double pitch[2] = {ir.arrays[static_cast<size_t>(ir.array_of[lines[0]])].pitch,
                           ir.arrays[static_cast<size_t>(ir.array_of[lines[1]])].pitch};
  EXPECT_NEAR(weight[1] / (std::pow(depth[1] / depth[0], 2) * std::pow(pitch[0] / pitch[1], 2)), 1.0, 0.05);
}

model_options given_series() {
  model_options o;
  o.seed = 1;
  o.series_start = 329820091.0;
  o.granules = 1;
  o.scansets = 1;
  o.given_ir_scene = true;
  return o;
}

TEST(GivenScene, VisPixelsFollowTheInfraredCloudAndAGranuleNeedsItsScene) {
  test_pcf d;
  radiometric_model m(given_series());
  const size_t lines = 3;
  given_ir_scene scene;
  scene.radiance.resize(lines * 90 * IR_CH);
  for (size_t i = 0; i < scene.radiance.size(); ++i)
    scene.radiance[i] = static_cast<float>(planck_scene(m.inst().ir.nu_true[i % IR_CH], 260.0));
  scene.cloud.assign(lines * 90, 0.25f);
  scene.land.assign(lines * 90, 1.0f);
  scene.cloud[7] = 1.0f;                  // line 0, footprint 7: overcast
  scene.cloud[8] = 0.0f, scene.land[8] = 0.0f;   // footprint 8: clear sea
  scene.cloud[9] = 0.0f;                         // footprint 9: clear land
  m.set_ir_scene(0, scene);
  const double start = given_series().series_start;
  uint16_t counts[VIS_N];
  // Footprint 3: the first round(72 x 0.25) = 18 pixels (8 d + x) of every channel cloudy,
  // brighter than footprint 9's clear land; the others as footprint 9.
  uint16_t land[VIS_N];
  m.vis_counts(start, 0, 0, 3, -1, start + 1.0, counts);
  m.vis_counts(start, 0, 0, 9, -1, start + 1.0, land);
  for (int c = 0; c < VIS_CH; ++c)
    for (int p = 0; p < 72; ++p) {
      const int i = c * 72 + p;
      if (p < 18)
        EXPECT_GT(counts[i], land[i] + 20) << c << " " << p;
      else
        EXPECT_EQ(counts[i], land[i]) << c << " " << p;
    }
  // Overcast and clear sea: every pixel alike; the cloud brighter than the sea.
  uint16_t overcast[VIS_N], sea[VIS_N];
  m.vis_counts(start, 0, 0, 7, -1, start + 1.0, overcast);
  m.vis_counts(start, 0, 0, 8, -1, start + 1.0, sea);
  for (int c = 0; c < VIS_CH; ++c)
    for (int p = 0; p < 72; ++p) {
      // (Pixels of one detector share its dark level and gain: compare within a detector.)
      const int first = c * 72 + p / 8 * 8;
      EXPECT_LE(std::abs(overcast[c * 72 + p] - overcast[first]), 1);
      EXPECT_LE(std::abs(sea[c * 72 + p] - sea[first]), 1);
      EXPECT_GT(overcast[c * 72 + p], sea[c * 72 + p] + 20);
    }
  // Infrared counts of the given radiances, then a granule whose scene is not given.
  uint16_t ir[IR_CH];
  m.ir_counts(start, 0, 0, 3, -1, start + 1.0, ir);
  std::string error;
  EXPECT_TRUE(m.write_granule_truth(0, d.dir() + "/g0", &error)) << error;
  radiometric_model without(given_series());
  without.ir_counts(start, 0, 0, 3, -1, start + 1.0, ir);
  EXPECT_FALSE(without.write_granule_truth(0, d.dir() + "/g1", &error));
  EXPECT_NE(error.find("had no given scene"), std::string::npos) << error;
}

TEST(GivenScene, ReadFromTheTruthFolderPerFootprint) {
  test_pcf d;
  const size_t lines = 6, fields = 60;
  std::vector<float> rad(lines * 90 * IR_CH), land(lines * 90), frac(fields * 2 * 9);
  for (size_t i = 0; i < rad.size(); ++i) rad[i] = static_cast<float>(i % 977) * 0.25f;
  for (size_t i = 0; i < land.size(); ++i) land[i] = static_cast<float>(i % 11) / 10.0f;
  for (size_t i = 0; i < frac.size(); ++i) frac[i] = static_cast<float>(i % 50) / 100.0f;
  const std::string t = d.dir();
  ASSERT_TRUE(npy::write(t + "/ir_scene_radiance.npy", {lines, 90, static_cast<size_t>(IR_CH)}, rad));
  ASSERT_TRUE(npy::write(t + "/ir_fp_land_frac.npy", {lines, 90}, land));
  ASSERT_TRUE(npy::write(t + "/spot_fractions.npy", {fields, 2, 9}, frac));
  given_ir_scene s;
  std::string error;
  ASSERT_TRUE(read_given_scene(t, lines, &s, &error)) << error;
  EXPECT_EQ(s.radiance, rad);
  EXPECT_EQ(s.land, land);
  // Spot 3 n + m of field 30 k + j is footprint 3 j + m of line 3 k + n.
  for (size_t line = 0; line < lines; ++line)
    for (size_t fp = 0; fp < 90; ++fp) {
      const size_t field = line / 3 * 30 + fp / 3, spot = line % 3 * 3 + fp % 3;
      EXPECT_FLOAT_EQ(s.cloud[line * 90 + fp], frac[field * 18 + spot] + frac[field * 18 + 9 + spot]);
    }
  EXPECT_FALSE(read_given_scene(t, 3, &s, &error)) << "another number of lines";
  EXPECT_NE(error.find("shape"), std::string::npos) << error;
}

// A brightness temperature per footprint and channel that tells them apart.
float mw_tb(size_t line, size_t fp, size_t c) { return 150.0f + 7.0f * static_cast<float>(c) + 0.5f * fp + 0.125f * line; }

TEST(GivenMicrowaveScene, AntennaTemperaturesWhoseFarSidelobeCorrectionGivesTheScene) {
  test_pcf d;
  model_options o = given_series();
  o.given_ir_scene = false;
  o.given_mw_scene = true;
  o.sidelobes = true;   // far-sidelobe gains and offsets that are not the identity
  radiometric_model m(o);
  given_mw_scene scene;
  for (size_t fp = 0; fp < 30; ++fp)
    for (size_t c = 0; c < 15; ++c) scene.amsu.push_back(mw_tb(0, fp, c));
  for (size_t line = 0; line < 3; ++line)
    for (size_t fp = 0; fp < 90; ++fp)
      for (size_t c = 0; c < 4; ++c) scene.hsb.push_back(mw_tb(line, fp, c));
  m.set_mw_scene(0, scene);
  const double start = o.series_start;
  for (int fp = -1; fp < 30; ++fp)
    for (int c = 1; c <= 15; ++c)
      if (fp >= 0) m.amsu_count(start, 0, c, fp, -1);
      else
        for (int v = 0; v < 4; ++v) m.amsu_count(start, 0, c, -1, v);
  for (int scan = 0; scan < 3; ++scan)
    for (int slot = 1; slot <= 4; ++slot) {
      for (int v = 0; v < 8; ++v) m.hsb_count(start, 0, scan, slot, -1, v);
      for (int fp = 0; fp < 90; ++fp) m.hsb_count(start, 0, scan, slot, fp, -1);
    }
  std::string error;
  ASSERT_TRUE(m.write_granule_truth(0, d.dir() + "/g0", &error)) << error;
  bool far_not_identity = false;
  for (const bool hsb : {false, true}) {
    const mw_instrument& mw = hsb ? m.inst().hsb : m.inst().amsu;
    std::vector<double> ta;
    std::vector<size_t> shape;
    ASSERT_TRUE(npy::read(d.dir() + "/g0/" + (hsb ? "hsb" : "amsu") + "_ta.npy", shape, ta, &error)) << error;
    const size_t lines = hsb ? 3 : 1, nf = hsb ? 90 : 30, nc = hsb ? 4 : 15;
    ASSERT_EQ(shape, (std::vector<size_t>{lines, nf, nc}));
    for (size_t line = 0; line < lines; ++line)
      for (size_t fp = 0; fp < nf; ++fp)
        for (size_t c = 0; c < nc; ++c) {
          const double g = mw.far_g[c][fp], b = mw.far_b[c];
          far_not_identity = far_not_identity || g != 0.0 || b != 0.0;
          EXPECT_NEAR((1.0 + g) * ta[(line * nf + fp) * nc + c] + b, mw_tb(line, fp, c), 1e-4)
              << (hsb ? "HSB" : "AMSU-A") << " line " << line << " footprint " << fp << " channel " << c;
        }
  }
  EXPECT_TRUE(far_not_identity);
  // A granule whose microwave scene is not given is refused.
  radiometric_model without(o);
  without.amsu_count(start, 0, 1, 0, -1);
  EXPECT_FALSE(without.write_granule_truth(0, d.dir() + "/g1", &error));
  EXPECT_NE(error.find("had no given scene"), std::string::npos) << error;
}

TEST(GivenMicrowaveScene, ReadFromTheTruthFolderWithoutTheEmptyHsbSlot) {
  test_pcf d;
  const size_t scansets = 2, lines = 6;
  std::vector<float> amsu(scansets * 30 * 15), hsb(lines * 90 * 5);
  for (size_t i = 0; i < amsu.size(); ++i) amsu[i] = 100.0f + static_cast<float>(i);
  for (size_t i = 0; i < hsb.size(); ++i) hsb[i] = i % 5 == 0 ? -9999.0f : 200.0f + static_cast<float>(i);
  const std::string t = d.dir();
  ASSERT_TRUE(npy::write(t + "/amsu_scene_tb.npy", {scansets, 30, 15}, amsu));
  ASSERT_TRUE(npy::write(t + "/hsb_scene_tb.npy", {lines, 90, 5}, hsb));
  given_mw_scene s;
  std::string error;
  ASSERT_TRUE(read_given_mw_scene(t, scansets, &s, &error)) << error;
  EXPECT_EQ(s.amsu, amsu);
  ASSERT_EQ(s.hsb.size(), lines * 90 * 4);
  for (size_t i = 0; i < lines * 90; ++i)
    for (size_t c = 0; c < 4; ++c) EXPECT_EQ(s.hsb[i * 4 + c], hsb[i * 5 + c + 1]) << i << " " << c;
  EXPECT_FALSE(read_given_mw_scene(t, 1, &s, &error)) << "another number of scan sets";
  EXPECT_NE(error.find("shape"), std::string::npos) << error;
}

TEST(Granulesynth, TruthScenesNeedTheKitAndTheInfraredGroup) {
  test_pcf d;
  const std::string prog = std::string(BINARY_DIR) + "/tools/granulesynth";
  const std::string data = std::string(SOURCE_DIR) + "/data";
  auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = {prog, "--work", d.dir() + "/w", "--products", d.dir() + "/p", "--data", data};
    a.insert(a.end(), extra.begin(), extra.end());
    return spawn_program(a);
  };
  EXPECT_EQ(run({"--ir-scene", "sideways"}), 2);
  EXPECT_EQ(run({"--ir-scene", "truth", "--isothermal", "20", "--kit", d.dir()}), 2);
  EXPECT_EQ(run({"--ir-scene", "truth"}), 1) << "without --kit";
  EXPECT_EQ(run({"--ir-scene", "truth", "--kit", d.dir(), "--groups", "0,2"}), 1) << "without the infrared group";
  EXPECT_EQ(run({"--ir-scene", "truth", "--kit", d.dir(), "--absent", "1"}), 1) << "without its level-0 files";
}

}  // namespace
