// Unpacking of the regression solution: a solution built in numpy from a known state
// unpacks to that state; the water of the pass scheme from its "lmr" elements where the
// "h2o" value cannot be used; the checks of a pass; the class scheme's rows (view-angle
// class, temperatures and the bottom level, dry columns, saturation, ozone); the ocean water
// scaling; the surface regression by surface type; the moisture conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "level2_records.h"
#include "mw_models.h"
#include "pliv_support.h"
#include "status_codes.h"
#include "test_python.h"

namespace {

using namespace pliv_test;

constexpr int ROWS = PLIV_LSS_ROWS;

// The pressure grid of the tests: the 100 support levels of the model grid.
std::vector<float> grid() {
  std::vector<float> p;
  for (int l = 2; l <= l2coef::MODEL_LEVELS; ++l) p.push_back(static_cast<float>(l2coef::model_pressure(l)));
  return p;
}

// A clean start: the block reset, the grid in the pass scheme's and the retrieval header's
// pressures, a fresh guess of day/night index dn.
struct unpack_fixture {
  test_pcf pcf;
  level2_data guess{};
  std::vector<float> lss = std::vector<float>(static_cast<size_t>(ROWS) * PLIV_PASSES, 0.0f);
  unpack_fixture() {
    pcf.install();
    pliv_ret_control_reset();
    set_channel_table();
    std::memset(&control, 0, sizeof control);
    const std::vector<float> p = grid();
    for (int d = 0; d < 2; ++d) std::copy(p.begin(), p.end(), pliv_ret_control.reg_mean[d].pres_reg);
    std::copy(p.begin(), p.end(), l2h_ret.plev);
    guess.dn = 1;
  }
  float* column(int p) { return lss.data() + static_cast<size_t>(p - 1) * ROWS; }
};

// Pass p of set 0 with the given (code, level) elements.
void set_pass(int p, const std::vector<std::pair<const char*, int>>& elements) {
  pliv_reg_set& s = pliv_ret_control.reg_set[0];
  s.npass = std::max(s.npass, p);
  s.nsol[p - 1] = static_cast<int32_t>(elements.size());
  for (size_t j = 0; j < elements.size(); ++j) {
    std::memcpy(s.sol_code[p - 1][j], elements[j].first, 3);
    s.sol_lev[p - 1][j] = elements[j].second;
  }
}

// A known state on the test grid: temperatures, water and ozone amounts (molecules/cm2) of
// a wet atmosphere, skin temperature, emissivity and reflectivity at 7 hinge points.
struct known_state {
  std::vector<double> t, h2o, o3, emis, rho;
  double tskin = 0;
  known_state() {
    const std::vector<float> p = grid();
    for (int k = 0; k < 100; ++k) {
      const double dp = p[k] - (k > 0 ? p[k - 1] : 0.0f);
      t.push_back(200.0 + 0.8 * k + 3.0 * std::sin(0.3 * k));
      const double q = 30.0 * std::pow(p[k] / 1000.0, 2.0) + 0.003;                       // g/kg
      h2o.push_back(q * 6.02214208e23 / 18.0152 * dp / 1000.0 * (1.0 + 0.01 * std::cos(k)));
      o3.push_back(5e-3 * std::exp(-std::pow(std::log(p[k] / 10.0), 2) / 4.0) * 6.02214208e23 / 47.9982 * dp / 1000.0);
    }
    for (int h = 0; h < 7; ++h) {
      emis.push_back(0.95 + 0.005 * h);
      rho.push_back((1.0 - emis.back()) / 3.14159265);
    }
    tskin = 293.5;
  }
};

std::string values_text(const std::vector<double>& v) {
  std::ostringstream o;
  o.precision(17);
  o << "[";
  for (size_t i = 0; i < v.size(); ++i) o << (i ? "," : "") << v[i];
  o << "]";
  return o.str();
}

TEST(PlivUnpacking, ASolutionBuiltInNumpyFromAKnownStateUnpacksToIt) {
  unpack_fixture f;
  const known_state s;
  // Pass 1: temperatures of levels 1-99 and the skin; 2: log mixing ratios then mixing
  // ratios of layers 51-100; 3: log ozone mixing ratios of layers 1-99; 4: emissivity and
  // reflectivity at the hinge points.
  std::vector<std::pair<const char*, int>> p1, p2, p3, p4;
  for (int l = 1; l <= 99; ++l) p1.push_back({"tmp", l});
  p1.push_back({"tsf", 0});
  for (const char* code : {"lmr", "h2o"})
    for (int l = 51; l <= 100; ++l) p2.push_back({code, l});
  for (int l = 1; l <= 99; ++l) p3.push_back({"lno", l});
  for (const char* code : {"ire", "irr"})
    for (int h = 1; h <= 7; ++h) p4.push_back({code, h});
  set_pass(1, p1);
  set_pass(2, p2);
  set_pass(3, p3);
  set_pass(4, p4);

  const std::vector<float> pf = grid();
  const std::string program = std::string("import numpy as np\n") +
      "p = np.array(" + values_text(std::vector<double>(pf.begin(), pf.end())) + ", dtype=np.float32).astype(np.float64)\n"
      "t = np.array(" + values_text(s.t) + ")\n"
      "w = np.array(" + values_text(s.h2o) + ")\n"
      "o = np.array(" + values_text(s.o3) + ")\n"
      "e = np.array(" + values_text(s.emis) + ")\n"
      "r = np.array(" + values_text(s.rho) + ")\n"
      "dp = p - np.concatenate(([0.0], p[:-1]))\n"
      "q = w * 18.0152 * 1000.0 / (6.02214208e23 * dp)\n"
      "qo = o * 47.9982 * 1000.0 / (6.02214208e23 * dp)\n"
      "lev = np.arange(50, 100)\n"
      "passes = [np.concatenate((t[:99], [" + std::to_string(s.tskin) + "])),\n"
      "          np.concatenate((np.log(q[lev]), q[lev])),\n"
      "          np.log(qo[:99]),\n"
      "          np.concatenate((e, r))]\n"
      "for v in passes: print(' '.join(repr(float(x)) for x in v))\n";
  bool ok = false;
  const std::string out = run_python(program, &ok);
  ASSERT_TRUE(ok) << out;
  const auto rows = parse_rows(out);
  ASSERT_EQ(rows.size(), 4u) << out;
  for (int p = 1; p <= 4; ++p)
    for (size_t j = 0; j < rows[p - 1].size(); ++j) f.column(p)[j] = static_cast<float>(rows[p - 1][j]);

  int32_t rc = 0;
  for (int p = 1; p <= 4; ++p) pull_soln_pc(p, f.guess, f.lss.data(), rc);
  EXPECT_EQ(rc, 0);
  for (int k = 0; k < 99; ++k) ASSERT_EQ(f.guess.TAirSup[k], static_cast<float>(s.t[k])) << k;
  EXPECT_EQ(f.guess.TSurfStd, static_cast<float>(s.tskin));
  for (int k = 50; k < 100; ++k) ASSERT_NEAR(f.guess.H2OCDSup[k], s.h2o[k], 5e-6 * s.h2o[k]) << k;
  for (int k = 0; k < 50; ++k) ASSERT_EQ(f.guess.H2OCDSup[k], 0.0f);
  for (int k = 0; k < 99; ++k) ASSERT_NEAR(f.guess.O3CDSup[k], s.o3[k], 5e-6 * s.o3[k]) << k;
  for (int h = 0; h < 7; ++h) {
    EXPECT_EQ(f.guess.emisIRStd[h], static_cast<float>(s.emis[h]));
    EXPECT_EQ(f.guess.rhoIRStd[h], static_cast<float>(s.rho[h]));
  }
}

// Pass 1: "lmr" then "h2o" elements of layers 51-100 of a water profile scaled by `scale`;
// the "h2o" values are twice the mixing ratios, except where `negative` is given. Returns
// the precipitable water (cm) of the "lmr" values down to level 96.
float water_pass(unpack_fixture& f, double scale, int negative) {
  std::vector<std::pair<const char*, int>> e;
  for (const char* code : {"lmr", "h2o"})
    for (int l = 51; l <= 100; ++l) e.push_back({code, l});
  set_pass(1, e);
  std::vector<float> q(100, 0.0f), u(100, 0.0f);
  for (int l = 51; l <= 100; ++l) {
    q[l - 1] = static_cast<float>(scale * (0.003 + 30.0 * std::pow(grid()[l - 1] / 1000.0, 2.0)));
    f.column(1)[l - 51] = std::log(q[l - 1]);
    f.column(1)[l - 1] = l == negative ? -0.5f : 2.0f * q[l - 1];
  }
  const std::vector<float> p = grid();
  prwatr(980.665f, q.data(), p.data(), u.data(), 96);
  return u[95];
}

TEST(PlivUnpacking, WaterTakesTheLogMixingRatiosWhereItsOwnValueCannotBeUsed) {
  const std::vector<float> p = grid();
  const auto cd = [&](float q, int l) { return colden(q, p.data(), l, 18.0152f); };
  {
    SCOPED_TRACE("a wet column: the h2o values, but the negative one");
    unpack_fixture f;
    ASSERT_GE(water_pass(f, 1.0, 70), 1.0f);
    int32_t rc = 0;
    pull_soln_pc(1, f.guess, f.lss.data(), rc);
    for (int l = 51; l <= 100; ++l) {
      const float q = std::exp(f.column(1)[l - 51]);
      EXPECT_EQ(f.guess.H2OCDSup[l - 1], cd(l == 70 ? q : f.column(1)[l - 1], l)) << l;
      if (l != 70) {
        EXPECT_NEAR(f.column(1)[l - 1], 2.0f * q, 1e-5f * q);
      }
    }
    EXPECT_EQ(f.column(1)[69], std::exp(f.column(1)[70 - 51]));   // stored back into the solution
  }
  {
    SCOPED_TRACE("a dry column (below 1 cm down to level 96): every h2o value from the lmr values");
    unpack_fixture f;
    ASSERT_LT(water_pass(f, 0.005, 0), 1.0f);
    int32_t rc = 0;
    pull_soln_pc(1, f.guess, f.lss.data(), rc);
    for (int l = 51; l <= 100; ++l) EXPECT_EQ(f.guess.H2OCDSup[l - 1], cd(std::exp(f.column(1)[l - 51]), l)) << l;
  }
  {
    SCOPED_TRACE("a new footprint starts without the last one's lmr values");
    unpack_fixture f;
    water_pass(f, 1.0, 0);
    int32_t rc = 0;
    pull_soln_pc(1, f.guess, f.lss.data(), rc);
    set_pass(1, {{"h2o", 60}});
    f.column(1)[0] = -1.0f;
    pull_soln_pc(1, f.guess, f.lss.data(), rc);
    EXPECT_EQ(f.guess.H2OCDSup[59], 0.0f);
  }
}

TEST(PlivUnpacking, MicrowaveEmissivityIsNotApplied) {
  unpack_fixture f;
  set_pass(1, {{"mwe", 0}, {"tmp", 5}});
  f.column(1)[0] = 0.9f;
  f.column(1)[1] = 230.0f;
  int32_t rc = 0;
  pull_soln_pc(1, f.guess, f.lss.data(), rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(f.guess.TAirSup[4], 230.0f);
  EXPECT_EQ(logged(f.pcf, PLIV_MWE_IGNORED), 1);
}

// A day/night index that selects no regression set ends the run in every routine that
// looks a set up, naming the routine and the index.
TEST(PlivUnpackingDeathTest, ABadDayNightIndexEndsTheRun) {
  struct dn_case {
    const char* module;
    int32_t dn;
    std::function<void(unpack_fixture&, int32_t)> call;
  };
  const std::vector<dn_case> cases = {
      {"qualchk_pc()", 3,
       [](unpack_fixture& f, int32_t dn) {
         int32_t rc = 0;
         qualchk_pc(control, 1, f.lss.data(), dn, rc);
       }},
      {"pull_soln_pc1()", -1,
       [](unpack_fixture& f, int32_t dn) {
         int32_t rc = 0;
         const std::vector<float> pcrad(10, 0.0f);
         pull_soln_pc1(&pliv_ret_control.reg_set[0].class_coef[0][0][0], 1, 4, pcrad.data(), f.guess, dn, rc);
       }},
      {"pliv_surface_regression()", 0,
       [](unpack_fixture& f, int32_t dn) {
         int32_t rc = 0;
         const std::vector<float> rad(PLIV_IR, 1.0f);
         pliv_surface_regression(rad.data(), f.guess, 10.0f, dn, rc);
       }},
  };
  for (const dn_case& c : cases) {
    SCOPED_TRACE(c.module);
    unpack_fixture f;
    set_pass(1, {{"tmp", 5}});
    EXPECT_EXIT(c.call(f, c.dn), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(f.pcf, PLIV_BAD_DN, "day/night index " + std::to_string(c.dn)), 1) << f.pcf.log();
  }
}

// The unpacking takes the index from the guess, which comes from the data: a footprint
// without a day/night index fails with code 8, nothing unpacked, and the run goes on.
TEST(PlivUnpacking, AGuessWithoutADayNightIndexFailsTheFootprint) {
  unpack_fixture f;
  set_pass(1, {{"tmp", 5}});
  f.lss[0] = 255.0f;
  f.guess.dn = 0;
  const float before = f.guess.TAirSup[4];
  int32_t rc = 0;
  pull_soln_pc(1, f.guess, f.lss.data(), rc);
  EXPECT_EQ(rc, 8);
  EXPECT_EQ(f.guess.TAirSup[4], before);
  EXPECT_EQ(logged(f.pcf, PLIV_BAD_DN, "day/night index 0"), 1) << f.pcf.log();
}

TEST(PlivUnpackingDeathTest, AnUnknownCodeEndsTheRun) {
  unpack_fixture f;
  set_pass(2, {{"tmp", 5}, {"tmq", 6}});
  int32_t rc = 0;
  EXPECT_EXIT(pull_soln_pc(2, f.guess, f.lss.data(), rc), ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(logged(f.pcf, PLIV_BAD_CODE, "pass 2, element 2 of 2: unknown solution code \"tmq\""), 1) << f.pcf.log();
}

TEST(PlivUnpacking, TheChecksOfAPass) {
  struct check_case {
    const char* what;
    std::vector<std::pair<const char*, int>> elements;
    std::vector<float> values;
    int32_t rc;
    long code;
    std::string text;
    std::vector<float> after;   // the solution after the checks
  };
  const std::vector<check_case> cases = {
      {"positive values pass", {{"tmp", 1}, {"tsf", 0}, {"irr", 2}}, {250, 290, 0.01f}, 0, 0, "", {250, 290, 0.01f}},
      {"a reflectivity becomes 0.001 and the checks go on",
       {{"irr", 3}, {"irr", 4}, {"tmp", 9}},
       {0.0f, -0.2f, 0.0f},
       4,
       PLIV_NONPOS_TEMP,
       "temperature at level 9",
       {0.001f, 0.001f, 0.0f}},
      {"the skin", {{"tsf", 0}, {"tmp", 9}}, {0.0f, -1.0f}, 8, PLIV_NONPOS_SURFACE, "surface temperature", {0.0f, -1.0f}},
      {"the microwave emissivity", {{"mwe", 0}}, {-1.0f}, 8, PLIV_NONPOS_SURFACE, "MW surface emissivity", {-1.0f}},
      {"an emissivity", {{"ire", 6}, {"irr", 1}}, {0.0f, 0.0f}, 8, PLIV_NONPOS_EMIS, "hinge point 6", {0.0f, 0.0f}},
      {"other codes are not checked", {{"lmr", 60}, {"lno", 3}, {"h2o", 60}}, {-3, -9, -1}, 0, 0, "", {-3, -9, -1}},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.what);
    unpack_fixture f;
    control.print_level[0] = 1;
    set_pass(3, c.elements);
    std::copy(c.values.begin(), c.values.end(), f.column(3));
    int32_t rc = 0;
    const int32_t dn = 1;
    qualchk_pc(control, 3, f.lss.data(), dn, rc);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(std::vector<float>(f.column(3), f.column(3) + c.after.size()), c.after);
    if (c.code != 0) {
      EXPECT_EQ(logged(f.pcf, c.code, c.text), 1) << f.pcf.log();
    }
  }
  // No messages at print level 0.
  unpack_fixture f;
  set_pass(1, {{"tmp", 4}});
  int32_t rc = 0;
  const int32_t dn = 1;
  qualchk_pc(control, 1, f.lss.data(), dn, rc);
  EXPECT_EQ(rc, 4);
  EXPECT_EQ(logged(f.pcf, PLIV_NONPOS_TEMP), 0);
}

TEST(PlivUnpacking, MoistureConversions) {
  const float p[3] = {100.0f, 300.0f, 700.0f};
  EXPECT_FLOAT_EQ(colden(2.0f, p, 1, 18.0152f), static_cast<float>(2.0 * 6.02214208e23 / 18.0152 * 100.0 / 1000.0));
  EXPECT_FLOAT_EQ(colden(2.0f, p, 3, 47.9982f), static_cast<float>(2.0 * 6.02214208e23 / 47.9982 * 400.0 / 1000.0));
  const double x = 1e22 * 18.0152 / (6.022045e23 * 200.0);
  EXPECT_FLOAT_EQ(cd2mx(1e22f, p, 2, 18.0152f), static_cast<float>(1000.0 * x / (1.0 - x)));
  const float q[3] = {5.0f, 4.0f, 9.0f};
  float u[3] = {-1, -1, -1};
  prwatr(980.665f, q, p, u, 3);
  EXPECT_EQ(u[0], 0.0f);
  EXPECT_FLOAT_EQ(u[1], 4.0f * 200.0f / 980.665f);
  EXPECT_FLOAT_EQ(u[2], u[1] + 9.0f * 400.0f / 980.665f);
}

// ---------------------------------------------------------------------------------------
// The class scheme.

// A class block whose rows are constants: temperature rows t(i), water rows q(i) and log(q)
// rows, ozone rows; class `cls` of the set's array, the other classes 0.
struct class_rows {
  std::vector<float> t, q, lq, o;
  class_rows() {
    const std::vector<float> p = grid();
    for (int i = 1; i <= 100; ++i) {
      t.push_back(210.0f + 0.7f * i);
      q.push_back(0.002f + 30.0f * std::pow(p[i - 1] / 1000.0f, 2.0f));
      lq.push_back(std::log(q.back() * 0.5f));
      o.push_back(-12.0f + 0.05f * i);
    }
  }
  void write(int cls) const {
    float* b = &pliv_ret_control.reg_set[0].class_coef[cls - 1][0][0];
    for (int i = 1; i <= 100; ++i) {
      b[1 + (i - 1) * 4 - 1] = t[i - 1];
      b[2 + (i - 1) * 4 - 1] = q[i - 1];
      b[3 + (i - 1) * 4 - 1] = lq[i - 1];
      b[4 * i - 1] = o[i - 1];
    }
  }
};

// pcrad for ncr = 4: two scores (their coefficients are 0), then 1 - cos and the sign term.
std::vector<float> pcrad_at(float angle_deg) {
  return {0.7f, -1.3f, 1.0f - std::cos(angle_deg * 0.017453292f), angle_deg < 0 ? 1.0f : 0.0f};
}

int32_t unpack_class(unpack_fixture& f, float angle, int32_t nagle = 4) {
  const std::vector<float> pcrad = pcrad_at(angle);
  int32_t rc = 0;
  const int32_t ncr = 4, dn = 1;
  pull_soln_pc1(&pliv_ret_control.reg_set[0].class_coef[0][0][0], nagle, ncr, pcrad.data(), f.guess, dn, rc);
  return rc;
}

TEST(PlivClassScheme, TheViewAngleClassOfEachFootprint) {
  struct angle_case {
    float cz;
    int32_t nagle, cls;
  };
  for (const angle_case& a : {angle_case{0.99f, 4, 4}, angle_case{1.0f, 4, 4}, angle_case{0.94f, 4, 4},
                              angle_case{0.9399f, 4, 3}, angle_case{0.85f, 4, 3}, angle_case{0.80f, 4, 2},
                              angle_case{0.74f, 4, 2}, angle_case{0.70f, 4, 1}, angle_case{0.5f, 4, 1},
                              angle_case{0.99f, 2, 2}, angle_case{0.80f, 2, 2}, angle_case{0.65f, 2, 1},
                              angle_case{0.99f, 1, 1}})
    EXPECT_EQ(pliv_view_class(a.cz, a.nagle), a.cls) << a.cz << " " << a.nagle;

  // Each footprint takes the rows of its own class: an edge cosine does not keep the last
  // footprint's class.
  unpack_fixture f;
  class_rows r;
  r.write(1);
  class_rows hot = r;
  for (float& t : hot.t) t += 10.0f;
  hot.write(4);
  f.guess.nSurfSup = 90;
  f.guess.PSurfStd = 900.0f;
  EXPECT_EQ(unpack_class(f, 45.0f), 0);
  EXPECT_EQ(f.guess.TAirSup[9], r.t[9]);
  EXPECT_EQ(unpack_class(f, 0.0f), 0);   // cosine 1: no interval, the last class
  EXPECT_EQ(f.guess.TAirSup[9], hot.t[9]);
  EXPECT_EQ(unpack_class(f, -45.0f), 0);
  EXPECT_EQ(f.guess.TAirSup[9], r.t[9]);
}

TEST(PlivClassScheme, TemperaturesAndTheBottomLevel) {
  const std::vector<float> p = grid();
  class_rows r;
  {
    SCOPED_TRACE("surface at level 90: levels 1-89 from their rows, 90 between level 89 and the surface air");
    unpack_fixture f;
    r.write(4);
    f.guess.nSurfSup = 90;
    f.guess.PSurfStd = 0.5f * (p[88] + p[89]) + 1.0f;
    EXPECT_EQ(unpack_class(f, 10.0f), 0);
    for (int i = 0; i < 89; ++i) ASSERT_EQ(f.guess.TAirSup[i], r.t[i]);
    EXPECT_EQ(f.guess.TSurfStd, r.t[99]);
    EXPECT_EQ(f.guess.TSurfAir, r.t[98]);
    const float want = r.t[88] + (r.t[98] - r.t[88]) * (p[89] - p[88]) / (f.guess.PSurfStd - p[88]);
    EXPECT_FLOAT_EQ(f.guess.TAirSup[89], want);
  }
  {
    SCOPED_TRACE("surface at level 98: levels 1-97 from their rows, the rest as they came");
    unpack_fixture f;
    r.write(4);
    f.guess.nSurfSup = 98;
    f.guess.PSurfStd = 1050.0f;
    for (float& t : f.guess.TAirSup) t = 123.0f;
    EXPECT_EQ(unpack_class(f, 10.0f), 0);
    EXPECT_EQ(f.guess.TAirSup[96], r.t[96]);
    EXPECT_EQ(f.guess.TAirSup[97], 123.0f);
    EXPECT_EQ(f.guess.TAirSup[99], 123.0f);
  }
  {
    SCOPED_TRACE("non-positive skin and surface air: rc 8, unpacking goes on");
    unpack_fixture f;
    class_rows bad = r;
    bad.t[99] = 0.0f;
    bad.t[98] = -1.0f;
    bad.write(4);
    f.guess.nSurfSup = 80;
    f.guess.PSurfStd = 700.0f;
    f.guess.TSurfStd = f.guess.TSurfAir = 280.0f;
    EXPECT_EQ(unpack_class(f, 10.0f), 8);
    EXPECT_EQ(f.guess.TSurfStd, 280.0f);
    EXPECT_EQ(f.guess.TSurfAir, 280.0f);
    EXPECT_EQ(f.guess.TAirSup[50], r.t[50]);
    EXPECT_GT(f.guess.O3CDSup[50], 0.0f);
  }
  {
    SCOPED_TRACE("a non-positive level temperature: rc 4, nothing below it, no water or ozone");
    unpack_fixture f;
    class_rows bad = r;
    bad.t[40] = 0.0f;
    bad.write(4);
    f.guess.nSurfSup = 80;
    f.guess.PSurfStd = 700.0f;
    EXPECT_EQ(unpack_class(f, 10.0f), 4);
    EXPECT_EQ(f.guess.TAirSup[39], r.t[39]);
    EXPECT_EQ(f.guess.TAirSup[40], 0.0f);
    EXPECT_EQ(f.guess.H2OCDSup[60], 0.0f);
    EXPECT_EQ(f.guess.O3CDSup[10], 0.0f);
  }
}

TEST(PlivClassScheme, WaterFromLevel46DownWithinSaturationAndOzoneCapped) {
  const std::vector<float> p = grid();
  const auto cd = [&](float q, int l) { return colden(q, p.data(), l, 18.0152f); };
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry column" : "wet column");
    unpack_fixture f;
    class_rows r;
    if (dry)
      for (float& q : r.q) q *= 0.0005f;
    r.q[59] = -0.5f;     // a negative mixing ratio takes the exponential of its log row
    // Far above saturation: cut to it.
    if (dry)
      r.lq[79] = std::log(500.0f);
    else
      r.q[79] = 500.0f;
    r.o[20] = 2.0f;      // ozone above exp(-3.5): capped
    r.write(4);
    f.guess.nSurfSup = 95;
    f.guess.PSurfStd = p[94] - 1.0f;
    std::vector<float> qcol = r.q, u(100, 0.0f);
    qcol[94] = r.q[98];
    prwatr(980.665f, qcol.data(), p.data(), u.data(), 95);
    ASSERT_EQ(u[94] < 1.0f, dry);
    for (int k = 0; k < 100; ++k) f.guess.H2OCDSup[k] = 1e20f * (k + 1);
    ASSERT_EQ(unpack_class(f, 5.0f), 0);

    // The saturation mixing ratio of a level, as the unpacking computes it.
    std::vector<float> w(100, 0.0f);
    satprf(96, p.data(), f.guess.TAirSup, w.data());
    const auto qsat = [&](int l) { return cd2mx(w[l - 1] / 2.9914937e-23f, p.data(), l, 18.0152f); };
    for (int l = 46; l <= 95; ++l) {
      const int row = l == 95 ? 99 : l;   // the bottom level takes the surface air's rows
      float q = r.q[row - 1];
      if (dry || q < 0.0f) q = std::exp(r.lq[row - 1]);
      if (q > qsat(l) && qsat(l) > 0.0f) q = qsat(l);
      ASSERT_EQ(f.guess.H2OCDSup[l - 1], cd(q, l)) << l;
    }
    EXPECT_LT(f.guess.H2OCDSup[79], cd(500.0f, 80));
    // Levels 1-45 keep the shape of the profile they had.
    const float factor = (f.guess.H2OCDSup[45] + 0.5f * f.guess.H2OCDSup[46]) / (1e20f * 46 + 0.5f * (1e20f * 47));
    for (int k = 0; k < 45; ++k) ASSERT_FLOAT_EQ(f.guess.H2OCDSup[k], 1e20f * (k + 1) * factor) << k;
    for (int k = 95; k < 100; ++k) EXPECT_EQ(f.guess.H2OCDSup[k], 1e20f * (k + 1));
    // Ozone mixing ratios never exceed exp(-3.5).
    EXPECT_EQ(f.guess.O3CDSup[20], colden(std::exp(-3.5f), p.data(), 21, 47.9982f));
    EXPECT_EQ(f.guess.O3CDSup[94], colden(std::exp(r.o[98]), p.data(), 95, 47.9982f));
  }
}

// ---------------------------------------------------------------------------------------
// Ocean water scaling and the surface regression.

TEST(PlivSurface, OceanWaterScalesToTheReferenceColumn) {
  level2_data guess{}, cc2{};
  guess.nSurfSup = 3;
  for (int k = 0; k < 4; ++k) {
    guess.H2OCDSup[k] = 1e22f * (k + 1);
    cc2.H2OCDSup[k] = 3e22f * (k + 1);
  }
  const amsu_l1b_footprint amsu{};
  int32_t rc = 0;
  amsu_adj(amsu, guess, cc2, rc);
  EXPECT_FLOAT_EQ(guess.H2OCDSup[0], 3e22f);
  EXPECT_FLOAT_EQ(guess.H2OCDSup[2], 9e22f);
  EXPECT_EQ(guess.H2OCDSup[3], 4e22f);   // below the surface level: unchanged
  // A non-positive total leaves the guess as it is.
  for (float& w : cc2.H2OCDSup) w = -9999.0f;
  amsu_adj(amsu, guess, cc2, rc);
  EXPECT_FLOAT_EQ(guess.H2OCDSup[0], 3e22f);
  level2_data empty{};
  empty.nSurfSup = 3;
  amsu_adj(amsu, empty, guess, rc);
  EXPECT_EQ(empty.H2OCDSup[0], 0.0f);
  EXPECT_EQ(rc, 0);
}

// A surface regression of two channels: output k of type t is t + 100 k + the sum of its
// coefficients times the predictors (brightness temperatures and the two angle terms).
struct surface_fixture : unpack_fixture {
  float rad[PLIV_IR] = {};
  surface_fixture() {
    pliv_reg_set& s = pliv_ret_control.reg_set[0];
    s.n_emis = 3;
    for (int k = 0; k < 3; ++k) s.freqemis[k] = 800.0f + 100.0f * k;
    s.nsfc_type = 4;
    s.nsfc_ch = 2;
    s.sfc_ch[0] = 100;
    s.sfc_ch[1] = 300;
    s.sfc_freq[0] = ir_freq(100);
    s.sfc_freq[1] = ir_freq(300);
    s.nsfc_extra = 2;
    for (int t = 0; t < 4; ++t)
      for (int k = 0; k <= 3; ++k) s.sfc_coef[t][0][k] = k == 0 ? 0.0f : 0.2f * t;
    // Skin: the mean of the two brightness temperatures (+ 2 K per unit of the angle term).
    for (int t = 0; t < 4; ++t) {
      s.sfc_coef[t][1][0] = s.sfc_coef[t][2][0] = 0.5f;
      s.sfc_coef[t][3][0] = 2.0f;
      s.sfc_coef[t][4][0] = 1.0f;
      s.sfc_coef[t][1][2] = 0.003f;   // emissivity 2 rises with the first temperature
    }
    rad[99] = 60.0f;
    rad[299] = 40.0f;
    guess.TSurfStd = 1.0f;
    for (int k = 0; k < 100; ++k) guess.emisIRStd[k] = guess.rhoIRStd[k] = guess.freqEmis[k] = 5.0f;
  }
  int32_t run(float angle) {
    int32_t rc = 0;
    const int32_t dn = 1;
    pliv_surface_regression(rad, guess, angle, dn, rc);
    return rc;
  }
};

TEST(PlivSurface, TheSurfaceRegressionByTypeAndSwitch) {
  const float bt1 = brtemp(ir_freq(100), 60.0f), bt2 = brtemp(ir_freq(300), 40.0f);
  struct type_case {
    const char* what;
    int8_t mw_class;
    float land;
    int type;
  };
  for (const type_case& c : {type_case{"coast, some land", 0, 0.5f, 1}, type_case{"land without land", 1, 0.0f, 2},
                             type_case{"ocean", 2, 0.0f, 2}, type_case{"sea ice", 4, 0.0f, 3},
                             type_case{"glacier", 6, 1.0f, 3}, type_case{"snow", 7, 1.0f, 4},
                             type_case{"no class", -1, 0.0f, 1}}) {
    SCOPED_TRACE(c.what);
    surface_fixture f;
    pliv_ret_control.land_sfct_reg = pliv_ret_control.land_emis_reg = 1;
    pliv_ret_control.ocean_sfct_reg = pliv_ret_control.ocean_emis_reg = 1;
    f.guess.MWSurfClass = c.mw_class;
    f.guess.landFrac = c.land;
    ASSERT_EQ(f.run(-30.0f), 0);
    const float a1 = 1.0f - std::cos(-30.0f * 0.017453292f);
    EXPECT_FLOAT_EQ(f.guess.TSurfStd, 0.5f * bt1 + 0.5f * bt2 + 2.0f * a1 + 1.0f);
    const float e1 = std::clamp(0.2f * (c.type - 1), 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(f.guess.emisIRStd[0], e1);
    EXPECT_FLOAT_EQ(f.guess.rhoIRStd[0], (1.0f - e1) / 3.14159265f);
    EXPECT_FLOAT_EQ(f.guess.emisIRStd[1], std::clamp(0.2f * (c.type - 1) + 0.003f * bt1, 0.5f, 1.0f));
    EXPECT_EQ(f.guess.numHingeSurf, 3);
    EXPECT_EQ(f.guess.freqEmis[2], 1000.0f);
    EXPECT_EQ(f.guess.freqEmis[3], -9999.0f);
    EXPECT_EQ(f.guess.emisIRStd[3], -9999.0f);
    EXPECT_EQ(f.guess.bad_1st_surf, 0);
  }
  {
    SCOPED_TRACE("ocean with only the land emissivity switched on");
    surface_fixture f;
    pliv_ret_control.land_emis_reg = 1;
    f.guess.MWSurfClass = 2;
    ASSERT_EQ(f.run(10.0f), 0);
    EXPECT_EQ(f.guess.TSurfStd, 1.0f);
    EXPECT_EQ(f.guess.numHingeSurf, 3);
    EXPECT_EQ(f.guess.freqEmis[0], 800.0f);
    for (int k = 0; k < 100; ++k) {
      ASSERT_EQ(f.guess.emisIRStd[k], -9999.0f);
      ASSERT_EQ(f.guess.rhoIRStd[k], -9999.0f);
    }
  }
  {
    SCOPED_TRACE("a surface channel without a usable radiance: rc 8, the guess unchanged");
    for (const float r : {0.0f, -9999.0f}) {
      surface_fixture f;
      pliv_ret_control.land_emis_reg = 1;
      f.rad[299] = r;
      EXPECT_EQ(f.run(10.0f), 8);
      EXPECT_EQ(f.guess.freqEmis[0], 5.0f);
      EXPECT_EQ(f.guess.numHingeSurf, 0);
      EXPECT_EQ(logged(f.pcf, PLIV_SFC_CHANNEL, "channel 300 has radiance"), 1) << f.pcf.log();
    }
  }
}

}  // namespace
