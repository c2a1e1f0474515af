// Radiance tuning: the tuning file read into its tables, both corrections against a numpy
// implementation on the same file read with pyhdf, the surface classes, the channels that
// never contribute, the day/night limit, the zero threshold, the all-zero component vectors,
// the switch messages, and the files that end the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "l2start_support.h"
#include "level2_records.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_python.h"
#include "tuning.h"

namespace {

using namespace l2start_test;

// The file of the content listed as 2008 (and read when asked).
struct tune_run {
  test_pcf pcf;
  // Writes the content, lists it and, if asked, reads it at once. Tests of files that end the run
  // pass read = false and call the reader themselves inside EXPECT_EXIT, so that the exit happens
  // in the child process and not here.
  explicit tune_run(const l2in::sd_file& f, bool read = true, int32_t print_level = 0) {
    std::string error;
    EXPECT_TRUE(l2in::write_sd_file(pcf.path("tuning.hdf"), f, &error)) << error;
    pcf.support_input(TUNING_LID, "tuning.hdf");
    pcf.install();
    vers_cache_reset();
    // The scan set is a global, so without this the zenith angles, latitudes and land fractions
    // set by an earlier test would still be there.
    std::memset(scan_set_data, 0, sizeof scan_set_data);
    if (read) read_tuning_coef(print_level, TAI);
  }
};

// The seed is fixed and only the flag varies. With ir_null the infrared component vectors are all
// zero, which the reader reports in tune_info[3].
l2in::sd_file tuning(bool ir_null = false) {
  l2in::tuning_options o;
  o.ir_null = ir_null;
  o.seed = 3;
  return l2in::make_tuning(o);
}

// Centre infrared footprint of field of regard fp.
footprint_geo& centre(int fp) { return scan_set_data[fp - 1].vesk[1][1].geo; }

// Nine significant digits are enough to bring a float back unchanged, so numpy starts from the
// same single-precision inputs as the code under test.
std::string numbers(const std::vector<float>& v) {
  std::string s;
  char b[32];
  for (float x : v) {
    std::snprintf(b, sizeof b, "%.9g ", static_cast<double>(x));
    s += b;
  }
  return s + "\n";
}

// Largest relative difference between a flat array and rows of numbers. The divisor has a floor of
// 1e-7, so an expected 0 does not divide by zero: got 2e-12 against 0 counts as 2e-5 and would
// miss the 1e-5 limit used below.
double worst_relative(const std::vector<float>& got, const std::vector<std::vector<double>>& want, size_t per_row) {
  double worst = 0;
  for (size_t r = 0; r < want.size(); ++r)
    for (size_t i = 0; i < per_row; ++i) {
      // The flat array holds the cases one after the other: with 20 values per row, row 2 starts
      // at element 40.
      const double g = got[r * per_row + i], w = want[r][i];
      worst = std::max(worst, std::fabs(g - w) / std::max(1e-7, std::fabs(w)));
    }
  return worst;
}

// Runs the same inputs through the two corrections and through a Python program that opens the
// same tuning file on its own. Agreement therefore covers the reading of the tables as well as the
// arithmetic.
TEST(Tuning, TablesSwitchesAndBothCorrectionsAgainstNumpy) {
  const l2in::sd_file content = tuning();
  tune_run run(content, true, 1);
  const auto& ds = content.data_sets;
  // The first three are the file's switches from data sets 0 to 2: radiance space, AMSU sidelobe
  // correction applied, HSB not applied. The fourth is 0 because the component vectors are not all
  // zero.
  EXPECT_EQ(std::vector<int32_t>(tune_info, tune_info + 4), (std::vector<int32_t>{0, 1, 0, 0}));
  EXPECT_EQ(std::vector<float>(tune_scale_vesk, tune_scale_vesk + 2378), ds[4].values);
  EXPECT_EQ(std::vector<float>(qa_tuning.qa_float, qa_tuning.qa_float + 2378), ds[3].values);
  EXPECT_EQ(std::vector<int32_t>(qa_tuning.qa_int2, qa_tuning.qa_int2 + 2378), ds[6].ints);
  // The first and the thirtieth position, so an error in the step between positions shows up in
  // the second one.
  for (int p : {0, 29}) {
    const tune_position& t = tc[p];
    // Listed in the order of the data sets in the file, which is not the same for every kind:
    // infrared means and component vectors come as day and night pairs, but each intercept is
    // followed by its own regression table.
    const float* dest[20] = {t.ir_mean_day,     t.ir_mean_night,    &t.ir_ev_day[0][0], &t.ir_ev_night[0][0],
                             t.ir_b_day,        &t.ir_reg_day[0][0], t.ir_b_night,     &t.ir_reg_night[0][0],
                             t.mw_mean_land,    t.mw_mean_ocean,    t.mw_mean_coast,    &t.mw_ev_land[0][0],
                             &t.mw_ev_ocean[0][0], &t.mw_ev_coast[0][0], t.mw_b_land,  &t.mw_reg_land[0][0],
                             t.mw_b_ocean,      &t.mw_reg_ocean[0][0], t.mw_b_coast,   &t.mw_reg_coast[0][0]};
    for (int j = 0; j < 20; ++j) {
      // Seven data sets precede the positions and each position takes 20. Position 30 (p = 29)
      // therefore starts at 587, and its night component vectors (j = 3) are data set 590.
      const std::vector<float>& v = ds[7 + 20 * p + j].values;
      ASSERT_EQ(std::memcmp(dest[j], v.data(), v.size() * 4), 0) << "position " << p + 1 << " data set " << j;
    }
  }
  // The switch messages, each with its own value.
  EXPECT_EQ(logged(run.pcf, L2IO_DESCR_LINE, "tune_ir_space: Read IR Tuning Coef in Radiance space"), 1);
  EXPECT_EQ(logged(run.pcf, L2IO_DESCR_LINE, "tune_amsu_sidelobe: AMSU Tuning Assumes Sidelobe Correction Applied"), 1);
  EXPECT_EQ(logged(run.pcf, L2IO_DESCR_LINE, "tune_hsb_sidelobe: HSB Tuning Assumes Sidelobe Correction NOT Applied"),
            1);

  // Microwave cases: footprint, land fraction, 15 AMSU-A and 5 HSB temperatures.
  l2coef::minstd rng(9);
  std::string mw_cases;
  std::vector<float> mw_got;
  // Values on both sides of the class limits, which belong to land and ocean themselves: 1.0 and
  // 0.95 are land, 0.94, 0.5 and 0.06 coast, 0.05 and 0.0 ocean.
  const float fractions[] = {1.0f, 0.95f, 0.94f, 0.5f, 0.06f, 0.05f, 0.0f};
  for (int c = 0; c < 7; ++c) {
    const int fp = 1 + 4 * c;
    std::vector<float> tb(20);
    for (float& x : tb) x = static_cast<float>(rng.between(180.0, 290.0));
    // A fill value, a zero and 351 K all lie outside 50..350 K. The Python side applies the same
    // limits and sets these deviations to 0.
    if (c == 2) tb[3] = -9999.0f, tb[17] = 0.0f, tb[10] = 351.0f;   // contribute no deviation
    scan_set_data[fp - 1].amsu.landFrac = fractions[c];
    float amsu[15], hsb[5];
    compute_mw_tuning_cor(fp, tb.data(), tb.data() + 15, amsu, hsb);
    mw_got.insert(mw_got.end(), amsu, amsu + 15);
    mw_got.insert(mw_got.end(), hsb, hsb + 5);
    // The newline that numbers() adds after the fraction is cut off, so that footprint, fraction
    // and 20 temperatures form one row of 22 columns for np.loadtxt.
    mw_cases += std::to_string(fp) + " " + numbers({fractions[c]}).substr(0, numbers({fractions[c]}).size() - 1) +
                numbers(tb);
  }
  // Infrared cases: footprint, solar zenith angle, latitude, 2378 radiances.
  std::vector<float> ir_rad, ir_got;
  std::string ir_cases;
  // By magnitude, with 85 itself still day: 30, 85 and -40 use the day tables, 85.01 and the fill
  // value -9999 the night tables.
  const float zeniths[] = {30.0f, 85.0f, 85.01f, -40.0f, -9999.0f};
  for (int c = 0; c < 5; ++c) {
    // Footprints 2, 9, 16, 23 and 30, so that the last position is reached too.
    const int fp = 2 + 7 * c;
    centre(fp).solzen = zeniths[c];
    centre(fp).Latitude = -60.0 + 31.0 * c;
    // Picks the mean by the rule the correction uses. With the other mean the radiances built
    // below would not lie close to the one that is subtracted.
    const float* mean = std::fabs(zeniths[c]) <= 85.0f ? tc[fp - 1].ir_mean_day : tc[fp - 1].ir_mean_night;
    std::vector<float> rad(2378), cor(2378);
    // Inverts the normalisation: dividing by the scale and subtracting the mean gives back the
    // random deviation, between -5 and 5.
    for (int l = 0; l < 2378; ++l) rad[l] = tune_scale_vesk[l] * (mean[l] + static_cast<float>(rng.between(-5.0, 5.0)));
    // One fill radiance per case, at another channel each time (elements 100 to 104). It has to
    // drop out of the scores.
    rad[100 + c] = -9999.0f;
    compute_vesk_tuning_cor(fp, rad.data(), cor.data(), 1);
    ir_rad.insert(ir_rad.end(), rad.begin(), rad.end());
    ir_got.insert(ir_got.end(), cor.begin(), cor.end());
    char line[96];
    // The latitude is printed with 17 digits and the angle with 9, what a double and a float need
    // to be read back exactly.
    std::snprintf(line, sizeof line, "%d %.9g %.17g\n", fp, static_cast<double>(zeniths[c]), centre(fp).Latitude);
    ir_cases += line;
  }
  run.pcf.write_text("mw_cases.txt", mw_cases);
  run.pcf.write_text("ir_cases.txt", ir_cases);
  std::ofstream(run.pcf.path("ir_rad.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(ir_rad.data()), static_cast<std::streamsize>(ir_rad.size() * 4));
  // Prints seven microwave rows, then five infrared ones. Microwave scores are added term by term
  // in single precision, infrared ones in double. For footprint 5 on land the base is 7 + 20 * 4 =
  // 87, so mean, intercepts and regression are data sets 95, 101 and 102. Infrared scores 46 and
  // 47 are the cosines of zenith angle and latitude, and the ones after them stay 0.
  const std::string program = R"(
import numpy as np
from pyhdf.SD import SD
d = ')" + run.pcf.dir() + R"('
f = SD(d + '/tuning.hdf')
def ds(i):
    return f.select(i).get().ravel()
f32 = np.float32
for row in np.loadtxt(d + '/mw_cases.txt', ndmin=2):
    fp = int(row[0]); lf = f32(row[1]); tb = row[2:22].astype(f32)
    base = 7 + 20 * (fp - 1)
    cls = 0 if lf >= f32(0.95) else (1 if lf <= f32(0.05) else 2)
    mean = ds(base + 8 + cls); ev = ds(base + 11 + cls).reshape(10, 20)
    b = ds(base + 14 + 2 * cls); reg = ds(base + 15 + 2 * cls).reshape(20, 20)
    dev = np.where((tb >= 50) & (tb <= 350), tb - mean, f32(0)).astype(f32)
    dev[6] = 0; dev[15] = 0
    s = np.zeros(20, f32)
    for j in range(10):
        acc = f32(0)
        for i in range(20):
            acc = f32(acc + dev[i] * ev[j, i])
        s[j] = acc
    c = np.zeros(20, f32)
    for i in range(20):
        acc = b[i]
        for j in range(20):
            acc = f32(acc + s[j] * reg[j, i])
        c[i] = acc
    print(' '.join('%.9e' % x for x in c))
scale = ds(4)
rads = np.fromfile(d + '/ir_rad.bin', dtype=f32).reshape(-1, 2378)
for row, rad in zip(np.loadtxt(d + '/ir_cases.txt', ndmin=2), rads):
    fp = int(row[0]); sz = f32(row[1]); lat = row[2]
    base = 7 + 20 * (fp - 1)
    day = abs(sz) <= 85
    mean = ds(base + (0 if day else 1)); ev = ds(base + (2 if day else 3)).reshape(45, 2378)
    b = ds(base + (4 if day else 6)); reg = ds(base + (5 if day else 7)).reshape(55, 2378)
    fill = np.abs(rad / f32(-9999) - 1) < 1e-6
    x = np.where(fill | ~(scale > 0), f32(0), rad / scale - mean).astype(f32)
    s = np.zeros(55)
    s[:45] = (x[None, :] * ev).astype(np.float64).sum(axis=1)
    s[45] = np.float64(np.cos(sz * f32(3.1415927) / f32(180)))
    s[46] = np.cos(lat * 3.14159265359 / 180.0)
    t = b.astype(np.float64) + s @ reg.astype(np.float64)
    print(' '.join('%.9e' % v for v in np.where(np.abs(t) < 1e-5, 0, t).astype(f32)))
)";
  bool ok = false;
  const auto rows = parse_rows(run_python(program, &ok));
  ASSERT_TRUE(ok);
  // Seven microwave and five infrared cases. The split below relies on this count and on the order
  // of printing.
  ASSERT_EQ(rows.size(), 12u);
  const std::vector<std::vector<double>> mw_want(rows.begin(), rows.begin() + 7), ir_want(rows.begin() + 7, rows.end());
  EXPECT_LT(worst_relative(mw_got, mw_want, 20), 1e-5);
  EXPECT_LT(worst_relative(ir_got, ir_want, 2378), 1e-5);
  expect_clean_log(run.pcf);
}

TEST(Tuning, SurfaceClassesChannelsLimitsAndThresholds) {
  tune_run run(tuning());
  const int fp = 12;
  // A reference into the global tables: the writes further down change what the correction itself
  // uses.
  tune_position& t = tc[fp - 1];
  float amsu[15], hsb[5];
  // Every temperature outside 50..350 K: no deviation, the class's intercepts.
  const float cold[20] = {};
  struct surface {
    float fraction;
    const float* b;
  };
  for (const surface& s : {surface{0.95f, t.mw_b_land}, surface{0.05f, t.mw_b_ocean}, surface{0.5f, t.mw_b_coast},
                           surface{0.9499f, t.mw_b_coast}, surface{0.0501f, t.mw_b_coast}}) {
    scan_set_data[fp - 1].amsu.landFrac = s.fraction;
    compute_mw_tuning_cor(fp, cold, cold + 15, amsu, hsb);
    EXPECT_EQ(std::vector<float>(amsu, amsu + 15), std::vector<float>(s.b, s.b + 15)) << s.fraction;
    EXPECT_EQ(std::vector<float>(hsb, hsb + 5), std::vector<float>(s.b + 15, s.b + 20)) << s.fraction;
  }
  // AMSU-A channel 7, HSB slot 1 and temperatures outside 50..350 K change nothing; a
  // temperature inside does.
  scan_set_data[fp - 1].amsu.landFrac = 0.3f;
  // Starts from 200 to 257 K, all inside the limits, so the one channel that is replaced is the
  // only possible cause of a difference.
  float tb[20];
  for (int i = 0; i < 20; ++i) tb[i] = 200.0f + 3.0f * i;
  const auto cor_of = [&](int channel, float value) {
    float x[20], a[15], h[5];
    std::memcpy(x, tb, sizeof tb);
    x[channel] = value;
    compute_mw_tuning_cor(fp, x, x + 15, a, h);
    std::vector<float> c(a, a + 15);
    c.insert(c.end(), h, h + 5);
    return c;
  };
  // Both values are inside 50..350 K. Equal results therefore mean that the channel itself is left
  // out, not that the limits caught it.
  EXPECT_EQ(cor_of(6, 100.0f), cor_of(6, 250.0f));     // AMSU-A channel 7
  EXPECT_EQ(cor_of(15, 100.0f), cor_of(15, 250.0f));   // HSB slot 1
  // A temperature equal to the mean has deviation 0, which is what a rejected temperature must
  // amount to. Any other reference value would add a deviation of its own.
  const float mean4 = t.mw_mean_coast[3];
  for (float outside : {49.9f, 350.1f, -9999.0f, 0.0f}) EXPECT_EQ(cor_of(3, outside), cor_of(3, mean4)) << outside;
  EXPECT_NE(cor_of(3, 50.0f), cor_of(3, mean4));
  EXPECT_NE(cor_of(16, 150.0f), cor_of(16, 250.0f));

  // Day up to |85| degrees of the centre footprint, else night (fill included); the fixed
  // bias when no regression is asked for.
  float rad[2378], cor[2378];
  for (int l = 0; l < 2378; ++l) rad[l] = 50.0f;
  struct zenith {
    float solzen;
    const float* b;
  };
  for (const zenith& z : {zenith{85.0f, t.ir_b_day}, zenith{-85.0f, t.ir_b_day}, zenith{85.01f, t.ir_b_night},
                          zenith{-9999.0f, t.ir_b_night}, zenith{0.0f, t.ir_b_day}}) {
    centre(fp).solzen = z.solzen;
    // With a last argument of 0 the result is the intercept table itself, whatever the radiances
    // are, hence the comparison bit by bit.
    compute_vesk_tuning_cor(fp, rad, cor, 0);
    EXPECT_EQ(std::memcmp(cor, z.b, sizeof cor), 0) << z.solzen;
  }
  // A full regression below 1e-5 in magnitude is 0.
  centre(fp).solzen = 10.0f;
  // With no regression coefficients left the correction equals the intercept, so the values put
  // there meet the threshold directly.
  std::memset(t.ir_reg_day, 0, sizeof t.ir_reg_day);
  const float b[4] = {5e-6f, -9.9e-6f, 1.1e-5f, -2e-5f};
  std::memcpy(t.ir_b_day, b, sizeof b);
  compute_vesk_tuning_cor(fp, rad, cor, 1);
  EXPECT_EQ(std::vector<float>(cor, cor + 4), (std::vector<float>{0.0f, 0.0f, 1.1e-5f, -2e-5f}));
  // A channel whose normaliser is not positive, or a fill radiance, adds nothing to the scores.
  t.ir_reg_day[0][0] = 1.0f;   // the first score goes into channel 1
  // Only one regression coefficient is not zero, so channel 1 shows the first score plus its small
  // intercept. Any channel that enters that score becomes visible here.
  const auto first_channel = [&] {
    compute_vesk_tuning_cor(fp, rad, cor, 1);
    return cor[0];
  };
  const float start = first_channel();
  tune_scale_vesk[500] = 0.0f;
  const float scale_zero = first_channel();
  // With its normaliser at 0 the channel must not count, so even a huge radiance leaves the score
  // as it was.
  rad[500] = 1e6f;
  EXPECT_EQ(first_channel(), scale_zero);
  EXPECT_NE(scale_zero, start);
  // Makes the deviation of channel 502 exactly 0. The fill radiance set next must give the same
  // score as this.
  t.ir_mean_day[501] = rad[501] / tune_scale_vesk[501];   // no deviation
  const float at_mean = first_channel();
  rad[501] = -9999.0f;
  EXPECT_EQ(first_channel(), at_mean);
}

TEST(Tuning, AllZeroComponentVectorsGiveTheBiasAlsoForTheFullRegression) {
  tune_run run(tuning(true));
  EXPECT_EQ(tune_info[3], 1);
  const int fp = 30;
  float rad[2378], cor[2378];
  for (int l = 0; l < 2378; ++l) rad[l] = 10.0f + l * 0.01f;
  // Beyond 85 degrees, so the night intercepts are expected although the call asks for the full
  // regression.
  centre(fp).solzen = 120.0f;
  compute_vesk_tuning_cor(fp, rad, cor, 1);
  EXPECT_EQ(std::memcmp(cor, tc[fp - 1].ir_b_night, sizeof cor), 0);
  // One component element above 1e-10 in magnitude is not null.
  l2in::sd_file f = tuning(true);
  // The last element (45 x 2378) of the night vectors of position 30, data set 590. The check for
  // all zeros has to look through to the very end to find it.
  f.data_sets[7 + 20 * 29 + 3].values[44 * 2378 + 2377] = 2e-10f;
  tune_run other(f);
  EXPECT_EQ(tune_info[3], 0);
}

TEST(TuningDeathTest, FilesThatEndTheRun) {
  // The first few data sets of a file suffice: the read stops at the first refused one.
  const refused_case<l2in::sd_file> cases[] = {
      {"a switch of two values", [](l2in::sd_file& f) { f.data_sets[2].ints = {1, 1}, f.data_sets[2].dims = {2}; },
       SD_TOO_LARGE, "data set 2 (tune_hsb_sidelobe)"},
      {"a switch as a real",
       [](l2in::sd_file& f) { f.data_sets[1].type = l2in::SD_FLOAT32, f.data_sets[1].values = {1.0f}; },
       SD_WRONG_TYPE, "data set 1 (tune_amsu_sidelobe)"},
      {"2377 normalisers", [](l2in::sd_file& f) { f.data_sets[4].values.resize(2377), f.data_sets[4].dims = {2377}; },
       TUNE_BAD_DATA_SET, "data set 4 (tune_scale_vesk) holds 2377 values"},
      {"integer table as 16-bit",
       [](l2in::sd_file& f) { f.data_sets[5].type = l2in::SD_INT16; }, SD_WRONG_TYPE, "data set 5 "},
      {"eight data sets", [](l2in::sd_file& f) { f.data_sets.resize(8); }, SD_NO_SELECT, "data set 8 "},
  };
  const l2in::sd_file full = tuning();
  // Keeps the first n data sets only, in their order, so the indexes used by the cases still hold.
  const auto first = [&](size_t n) {
    l2in::sd_file f;
    f.data_sets.assign(full.data_sets.begin(), full.data_sets.begin() + static_cast<std::ptrdiff_t>(n));
    return f;
  };
  for (const auto& r : cases) {
    SCOPED_TRACE(r.what);
    l2in::sd_file f = first(12);
    r.change(f);
    // The file is only put in place. The read runs in the child process, whose messages are then
    // looked up in the log from here.
    tune_run run(f, false);
    EXPECT_EXIT(read_tuning_coef(0, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, r.code, r.text), 1) << run.pcf.log();
    // A data set of the wrong size has a message of its own. For the other refusals a second
    // message naming the file is expected as well.
    if (r.code != TUNE_BAD_DATA_SET) {
      EXPECT_EQ(logged(run.pcf, TUNE_NOT_READ, "tuning.hdf"), 1);
    }
    EXPECT_EQ(logged(run.pcf, VESK_ABNORMAL_EXIT), 1);
    expect_clean_log(run.pcf);
  }
  // The switch messages of a file read at print level 1 come before its end, each with its
  // own value.
  {
    // Three switches and one more data set: the messages are written before the read stops at the
    // absent data set 4. The switch values are the reverse of those in the first test, so both
    // wordings of each message are covered.
    l2in::sd_file f = first(4);
    f.data_sets[0].ints = {1};
    f.data_sets[1].ints = {0};
    f.data_sets[2].ints = {1};
    tune_run run(f, false);
    EXPECT_EXIT(read_tuning_coef(1, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, L2IO_DESCR_LINE, "Read IR Tuning Coef in BT space"), 1) << run.pcf.log();
    EXPECT_EQ(logged(run.pcf, L2IO_DESCR_LINE, "AMSU Tuning Assumes Sidelobe Correction NOT Applied"), 1);
    EXPECT_EQ(logged(run.pcf, L2IO_DESCR_LINE, "HSB Tuning Assumes Sidelobe Correction Applied"), 1);
    EXPECT_EQ(logged(run.pcf, SD_NO_SELECT, "data set 4 "), 1);
  }
  expect_not_opened(TUNING_LID, "tuning.hdf", TUNE_NOT_OPENED, [] { read_tuning_coef(0, TAI); });
  expect_damaged_refused(
      TUNING_LID, "tuning.hdf", TUNE_NOT_OPENED,
      [&](const std::string& path) {
        std::string error;
        ASSERT_TRUE(l2in::write_sd_file(path, first(8), &error)) << error;
      },
      [] { read_tuning_coef(0, TAI); });
}

}  // namespace
