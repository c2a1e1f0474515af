// Jacobians of the final retrieval on states of the level-2 data kit: the kit is trained on a
// set of channels across the bands (temperature sounding, windows, ozone, methane, water,
// carbon monoxide, short-wave), draws truth atmospheres and runs its scene simulation in
// Jacobian mode (central differences in every level temperature and in the logarithm of every
// layer's water and ozone); the kit's fast model is also called directly on perturbed states.
// Each Jacobian routine is held against both: the gas columns by central differences (the
// routine run with +h and -h), the temperature columns (transmittances held, as the routine
// defines them) and the surface columns against the kit's radiances of the perturbed states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "kit_files.h"
#include "kit_model.h"
#include "kit_mw_model.h"
#include "kit_truth.h"
#include "l2_emissivity.h"
#include "l2_planck.h"
#include "l2_rad.h"
#include "l2_rta.h"
#include "level2_records.h"
#include "mw_transmittance.h"
#include "science.h"
#include "step_kit_support.h"
#include "vesk_rta_common.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"
#include "zorb_slab.h"

namespace {

using namespace l2kit;

constexpr int32_t LEVELS = 100;
constexpr int FIELDS = 3;   // fields of regard of the Jacobian simulation

// Infrared channels of the kit (nearest channel to each wavenumber).
const char* KIT_CHANNELS =
    "680,700,720,745,850,900,950,1010,1040,1060,1250,1300,1340,1350,1450,1550,2080,2130,2170,2250,2380,2550,2620";

std::vector<float> load(const std::string& path) {
  std::vector<size_t> shape;
  std::vector<float> v;
  std::string error;
  EXPECT_TRUE(read_npy_f4(path, shape, v, &error)) << error;
  return v;
}

// The kit's files, truth and Jacobian simulation, once per test program.
struct kit_run {
  // The first FIELDS fields of regard, completed as l2sim does.
  step_kit::kit_states states{"l2jacobian", KIT_CHANNELS, "3", false, FIELDS};
  const std::string& dir = states.dir;
  const std::vector<level2_data>& recs = states.recs;
  bool ok = false;
  int32_t nch = 0;
  std::vector<float> jt, jq, jo;   // (field, channel, level) per K, per unit ln of the amount
  kit_run() {
    if (!states.ok) return;
    const std::string sim = dir + "/sim";
    if (step_kit::run_tool("l2sim", {"--coef", dir + "/kit", "--truth", dir + "/truth", "--out", sim, "--jacobian",
                                     "1", "--count", std::to_string(FIELDS), "--workers", "2"}) != 0)
      return;
    nch = freqs.nchan_ir;
    jt = load(sim + "/jac_temperature.npy");
    jq = load(sim + "/jac_h2o.npy");
    jo = load(sim + "/jac_o3.npy");
    ok = jt.size() == static_cast<size_t>(FIELDS) * nch * LEVELS;
  }
  float jac(const std::vector<float>& j, int field, int ich, int level) const {
    return j[(static_cast<size_t>(field) * nch + (ich - 1)) * LEVELS + (level - 1)];
  }
};

const kit_run& kit() {
  static kit_run k;
  return k;
}

// What a step's forward model gives the Jacobian routines for one state: every infrared
// channel of the kit with its transmittances, downwelling and solar-path transmittance, the
// computed radiance, the surface emissivity and reflectivity, and dT/dB.
struct channels {
  const level2_data* rec = nullptr;
  prepared_state p;
  int32_t nch = 0;
  std::vector<int32_t> chan;       // combined numbers
  std::vector<float> tau;          // 100 x nch
  std::vector<float> rdown = std::vector<float>(RTA_CHANNELS, 0.0f);   // by channel number
  std::vector<float> tausun, base, e, rho, fac;
  std::vector<channel_path> paths;
  explicit channels(const level2_data& r) : rec(&r) {
    EXPECT_TRUE(prepare_state(r, r.sat_height, r.scanang, p));
    nch = freqs.nchan_ir;
    tau.assign(static_cast<size_t>(LEVELS) * nch, 0.0f);
    for (int32_t i = 1; i <= nch; ++i) {
      channel_path path;
      EXPECT_TRUE(fast_path(i, p, path));
      chan.push_back(i + 20);
      std::copy(path.tau, path.tau + LEVELS, tau.begin() + static_cast<size_t>(i - 1) * LEVELS);
      rdown[i - 1] = path.rdown;
      tausun.push_back(std::exp(-path.taus[r.nSurfSup - 1]));
      const float freq = freqs.freq[freqs_ir_index(i)];
      float ei = 0.0f, ri = 0.0f;
      getemis_ret(0, r.numHingeSurf, r.freqEmis, freq, r.emisIRStd, r.rhoIRStd, r.emismwpar, ei, ri, 0, r.TSurfStd);
      e.push_back(ei);
      rho.push_back(ri);
      paths.push_back(path);
      const float rad = radiances(i, p, path).clear;
      base.push_back(rad);
      fac.push_back(1.0f / dbdt(freq, static_cast<float>(channel_bt(i, rad))));
    }
  }
  // The kit's clear radiance of channel i for a perturbed copy of the state: the fast model
  // set up again with the geometry kept (full set-up when trace gases change, as they enter
  // only there).
  std::vector<float> perturbed(const level2_data& q, bool full_setup) const {
    prepared_state pq;
    EXPECT_TRUE(full_setup ? prepare_state(q, q.sat_height, q.scanang, pq) : prepare_perturbed(q, p, pq));
    std::vector<float> out;
    for (int32_t i = 1; i <= nch; ++i) {
      channel_path path;
      EXPECT_TRUE(fast_path(i, pq, path));
      out.push_back(radiances(i, pq, path).clear);
    }
    return out;
  }
  // The solar radiance of each infrared channel number.
  const std::vector<float>& rsun_of_channels() const { return p.rsun; }
  // The kit's clear radiances of a changed copy q of the state (its temperatures with the
  // layer temperatures tlayer, or its surface) with the transmittances of the state held.
  std::vector<float> held(const level2_data& q, const float* tlayer) const {
    prepared_state pq;
    pq.rec = &q;
    std::copy(p.pgrid, p.pgrid + LEVELS, pq.pgrid);
    std::copy(tlayer, tlayer + LEVELS, pq.tlayer);
    pq.rsun = p.rsun;
    pq.nlay = p.nlay;
    pq.ok = true;
    std::vector<float> out;
    for (int32_t i = 1; i <= nch; ++i) out.push_back(radiances(i, pq, paths[i - 1]).clear);
    return out;
  }
};

// Pointer levels of a level list on the kit state.
std::vector<int32_t> pointers(const std::vector<int32_t>& lev, const level2_data& r) {
  std::vector<int32_t> ptr(31, 0);
  int32_t nptr = 0;
  const float delta = 50.0f;
  get_slab_pointers(static_cast<int32_t>(lev.size()), lev.data(), r.nSurfSup, l2h_ret.plev, delta, nptr, ptr.data());
  EXPECT_GE(nptr, 2);
  ptr.resize(nptr);
  return ptr;
}

// The 100-level response of coefficient `value` of function j.
std::vector<float> shape(const std::vector<int32_t>& ptr, int32_t j, float value, int32_t halftop, int32_t halfbot) {
  std::vector<float> a(ptr.size(), 0.0f), r(LEVELS, 0.0f);
  a[j - 1] = value;
  slb2fin(a.data(), r.data(), ptr.data(), static_cast<int32_t>(ptr.size()), l2h_ret.plev, halftop, halfbot);
  return r;
}

// A Jacobian (or its reference) of nch rows and up to 25 columns with a leading dimension.
struct matrix {
  int32_t ld;
  std::vector<float> v;
  explicit matrix(int32_t ld_, float fill = 0.0f) : ld(ld_), v(static_cast<size_t>(ld_) * 25, fill) {}
  float& operator()(int32_t k, int32_t j) { return v[(k - 1) + static_cast<size_t>(j - 1) * ld]; }
  float operator()(int32_t k, int32_t j) const { return v[(k - 1) + static_cast<size_t>(j - 1) * ld]; }
};

// Columns 1..ncol of got against ref over rows 1..nch: for each column whose largest
// reference element exceeds floor (kelvin), the largest difference beyond the reference's own
// rounding noise(k) (kelvin; none when empty), relative to that element; the worst of them.
// *compared counts the columns compared.
double worst_column(const matrix& got, const matrix& ref, int32_t nch, int32_t ncol, double floor, int* compared,
                    const std::vector<double>& noise = {}) {
  double worst = 0.0;
  int n = 0;
  for (int32_t j = 1; j <= ncol; ++j) {
    double big = 0.0, diff = 0.0;
    for (int32_t k = 1; k <= nch; ++k) {
      big = std::max(big, std::fabs(static_cast<double>(ref(k, j))));
      const double allowed = noise.empty() ? 0.0 : noise[k - 1];
      diff = std::max(diff, std::fabs(static_cast<double>(got(k, j)) - ref(k, j)) - allowed);
    }
    if (big <= floor) continue;
    ++n;
    worst = std::max(worst, diff / big);
  }
  *compared = n;
  return worst;
}

// Every element of got outside rows 1..nch, columns 1..ncol still holds fill.
void expect_only_columns(const matrix& got, int32_t nch, int32_t ncol, float fill) {
  int written = 0;
  for (int32_t j = 1; j <= 25; ++j)
    for (int32_t k = 1; k <= got.ld; ++k)
      if ((k > nch || j > ncol) && got(k, j) != fill) ++written;
  EXPECT_EQ(written, 0);
}

// Level temperature perturbation of the state and its layer temperatures.
void shift_temperatures(level2_data& q, const std::vector<float>& r, float* tlayer) {
  for (int L = 1; L <= q.nSurfSup; ++L) q.TAirSup[L - 1] += r[L - 1];
  meantemp(q.nSurfSup, l2h_ret.plev, q.PSurfStd, q.TAirSup, tlayer);
}

// ---------------------------------------------------------------------------------------

class KitJacobians : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kit().ok) << "the kit run failed (files in " << kit().dir << ")";
    zorb_ret_control_reset();
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Gas columns

namespace {

// What a gas routine perturbs.
struct gas {
  const char* name;
  float (level2_data::*field)[L2_LEVELS];
  std::vector<int32_t> lev;
  const std::vector<float> kit_run::*jac;   // the simulation's derivatives, or null
  bool full_setup;                          // trace gases enter the model at its set-up
  int32_t ld;
};

// Runs the routine of g on channel set cs with coefficient scale h into K.
void gas_routine(const gas& g, const channels& cs, const std::vector<int32_t>& ptr, float h, matrix& K,
                 int32_t j1 = 1) {
  const level2_data& r = *cs.rec;
  zorb_ret_control_block& z = zorb_ret_control;
  const int32_t nptr = static_cast<int32_t>(ptr.size()), jend = nptr - 1;
  const float co2per = (r.CO2ppmv / vesk_rta_common.co2ref - 1.0f) * 100.0f;
  const std::string name = g.name;
  if (name == "water") {
    z.watfac = h;
    const float zen = 0.0f;
    watder(r, cs.nch, cs.chan.data(), K.v.data(), cs.base.data(), j1, jend, nptr, ptr.data(), cs.e.data(),
           cs.rho.data(), r.sat_height, r.scanang, cs.fac.data(), zen, zen);
  } else if (name == "ozone") {
    z.ozofac = h;
    ozoder(r, r.O3CDSup, cs.nch, cs.chan.data(), K.v.data(), cs.base.data(), nptr, ptr.data(), cs.e.data(),
           cs.rho.data(), r.sat_height, r.scanang, cs.p.tlayer, cs.fac.data());
  } else if (name == "CO") {
    z.cofac = h;
    coder(r, r.COCDSup, cs.nch, cs.chan.data(), K.v.data(), cs.base.data(), nptr, ptr.data(), co2per, cs.e.data(),
          cs.rho.data(), r.sat_height, r.scanang, cs.p.tlayer, cs.fac.data());
  } else {
    z.ch4fac = h;
    ch4der(r, K.v.data(), cs.nch, cs.chan.data(), cs.base.data(), nptr, ptr.data(), co2per, cs.e.data(),
           cs.rho.data(), r.sat_height, r.scanang, cs.p.tlayer, cs.fac.data());
  }
}

}  // namespace

TEST_F(KitJacobians, GasColumnsAreDifferencesOfTheKitForwardModel) {
  zorb_ret_control_block& z = zorb_ret_control;
  z.whalftop = z.ohalftop = z.cohalftop = z.ch4halftop = 1;
  const std::vector<gas> gases = {
      {"water", &level2_data::H2OCDSup, {1, 40, 55, 65, 75, 85, 92, 100}, &kit_run::jq, false, DERIV_LD_WATER},
      {"ozone", &level2_data::O3CDSup, {1, 25, 35, 45, 55, 65, 100}, &kit_run::jo, false, DERIV_LD_OZONE},
      {"CO", &level2_data::COCDSup, {1, 50, 70, 85, 100}, nullptr, true, DERIV_LD_OZONE},
      {"CH4", &level2_data::CH4CDSup, {1, 45, 65, 80, 100}, nullptr, true, DERIV_LD_WATER},
  };
  const float h = 0.01f, fill = -777.0f;
  for (const gas& g : gases)
    for (int f = 0; f < FIELDS; ++f) {
      SCOPED_TRACE(std::string(g.name) + ", field " + std::to_string(f));
      const level2_data& r = kit().recs[f];
      const channels cs(r);
      const std::vector<int32_t> ptr = pointers(g.lev, r);
      const int32_t nfun = static_cast<int32_t>(ptr.size()) - 1;
      matrix kp(g.ld, fill), km(g.ld, fill);
      gas_routine(g, cs, ptr, h, kp);
      gas_routine(g, cs, ptr, -h, km);
      expect_only_columns(kp, cs.nch, nfun, fill);
      // The kit's radiances of the states perturbed by +-h times each function's shape.
      matrix forward(cs.nch), central(cs.nch), sim(cs.nch), routine_central(g.ld);
      // The rounding of the float radiances in both differences, in K: half a unit in the last
      // place of the base radiance in the routine's, and in the simulation's per layer, where a
      // step of 10 % of the amount divides it, weighted by h times the shape (at most
      // 10 h sum |w| units).
      double most_weight = 0.0;
      for (int32_t j = 1; j <= nfun; ++j) {
        const std::vector<float> w = shape(ptr, j, 1.0f, 1, 0);
        double sw = 0.0;
        for (int L = 1; L <= r.nSurfSup; ++L) sw += std::fabs(w[L - 1]);
        most_weight = std::max(most_weight, sw);
      }
      std::vector<double> rounding;
      for (int32_t k = 1; k <= cs.nch; ++k)
        rounding.push_back((0.5 + 10.0 * h * most_weight) * (std::nextafter(cs.base[k - 1], 1e30f) - cs.base[k - 1]) *
                           cs.fac[k - 1]);
      for (int32_t j = 1; j <= nfun; ++j) {
        const std::vector<float> w = shape(ptr, j, 1.0f, 1, 0);
        level2_data up = r, down = r;
        for (int L = 1; L <= r.nSurfSup; ++L) {
          (up.*g.field)[L - 1] = (r.*g.field)[L - 1] * (1.0f + h * w[L - 1]);
          (down.*g.field)[L - 1] = (r.*g.field)[L - 1] * (1.0f - h * w[L - 1]);
        }
        const std::vector<float> rp = cs.perturbed(up, g.full_setup), rm = cs.perturbed(down, g.full_setup);
        for (int32_t k = 1; k <= cs.nch; ++k) {
          forward(k, j) = (rp[k - 1] - cs.base[k - 1]) * cs.fac[k - 1];
          central(k, j) = 0.5f * (rp[k - 1] - rm[k - 1]) * cs.fac[k - 1];
          routine_central(k, j) = 0.5f * (kp(k, j) - km(k, j));
          if (g.jac) {
            double s = 0.0;
            for (int L = 1; L <= r.nSurfSup; ++L) s += kit().jac(kit().*g.jac, f, k, L) * h * w[L - 1];
            sim(k, j) = static_cast<float>(s * cs.fac[k - 1]);
          }
        }
      }
      // The routine's forward differences and their central combination are the kit's.
      int n = 0;
      EXPECT_LT(worst_column(kp, forward, cs.nch, nfun, 1e-4, &n), 1e-5);
      EXPECT_GT(n, 0);
      EXPECT_LT(worst_column(routine_central, central, cs.nch, nfun, 1e-4, &n), 1e-5);
      // The simulation's Jacobian mode: central differences of 5 % in each layer. With the
      // step h of 1 % the two differences' truncation stays a few parts in 10^4 (at 2 % the
      // water columns' reaches 4e-3), beyond the rounding of the float radiances.
      if (g.jac) {
        EXPECT_LT(worst_column(routine_central, sim, cs.nch, nfun, 1e-4, &n, rounding), 1e-3);
        EXPECT_EQ(n, nfun);
      }
    }

  // Water functions from j1 = 3 land in columns 1.. of their own.
  const level2_data& r = kit().recs[0];
  const channels cs(r);
  const std::vector<int32_t> ptr = pointers(gases[0].lev, r);
  matrix all(DERIV_LD_WATER, fill), part(DERIV_LD_WATER, fill);
  gas_routine(gases[0], cs, ptr, h, all);
  gas_routine(gases[0], cs, ptr, h, part, 3);
  const int32_t nfun = static_cast<int32_t>(ptr.size()) - 1;
  for (int32_t j = 3; j <= nfun; ++j)
    for (int32_t k = 1; k <= cs.nch; ++k) EXPECT_EQ(part(k, j - 2), all(k, j)) << k << " " << j;
  expect_only_columns(part, cs.nch, nfun - 2, fill);
}

// ---------------------------------------------------------------------------------------
// Temperature and surface columns

TEST_F(KitJacobians, TemperatureColumnsAreTheLayerEmissionWithTheTransmittancesHeld) {
  struct layout {
    std::vector<int32_t> lev;
    int32_t halftop, halfbot;
  };
  const float fill = -777.0f;
  for (const layout& lay : {layout{{1, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 0, 1},
                            layout{{10, 35, 60, 75, 88, 100}, 1, 0}, layout{{1, 100}, 0, 0}})
    for (int f = 0; f < FIELDS; ++f) {
      SCOPED_TRACE("field " + std::to_string(f) + ", " + std::to_string(lay.lev.size()) + " levels");
      const level2_data& r = kit().recs[f];
      const channels cs(r);
      const std::vector<int32_t> ptr = pointers(lay.lev, r);
      const int32_t nptr = static_cast<int32_t>(ptr.size()), nfun = nptr - 1;
      matrix K(DERIV_LD_TEMP, fill);
      tmpder(cs.nch, cs.chan.data(), r.nSurfSup, nptr, ptr.data(), l2h_ret.plev, cs.base.data(), K.v.data(),
             r.TAirSup, cs.tau.data(), cs.tau.data(), lay.halftop, lay.halfbot, r.PSurfStd, r.csza, cs.e.data(),
             cs.rho.data(), r.TSurfStd, cs.p.tlayer, cs.fac.data());
      expect_only_columns(K, cs.nch, nfun, fill);
      // The kit's radiances with each function's 1 K shape added, transmittances held; and the
      // simulation's full derivatives (which also carry the transmittances' temperature
      // dependence) summed over the shape.
      matrix held(cs.nch), sim(cs.nch);
      for (int32_t j = 1; j <= nfun; ++j) {
        const std::vector<float> w = shape(ptr, j, 1.0f, lay.halftop, lay.halfbot);
        level2_data q = r;
        float tl[LEVELS] = {};
        shift_temperatures(q, w, tl);
        const std::vector<float> rq = cs.held(q, tl);
        for (int32_t k = 1; k <= cs.nch; ++k) {
          held(k, j) = (rq[k - 1] - cs.base[k - 1]) * cs.fac[k - 1];
          double s = 0.0;
          for (int L = 1; L <= r.nSurfSup; ++L) s += kit().jac(kit().jt, f, k, L) * w[L - 1];
          sim(k, j) = static_cast<float>(s * cs.fac[k - 1]);
        }
      }
      int n = 0;
      EXPECT_LT(worst_column(K, held, cs.nch, nfun, 1e-3, &n), 1e-4);
      EXPECT_EQ(n, nfun);
      // The full derivatives differ by what the columns leave out by design: the temperature
      // dependence of the transmittances and of the downwelling term (up to about 15 % in
      // this kit's sounding and ozone channels, 8 % in its windows).
      EXPECT_LT(worst_column(K, sim, cs.nch, nfun, 1e-3, &n), 0.2);
    }

  // A window whose transmittance is 1 throughout gives a zero column.
  const level2_data& r = kit().recs[0];
  const channels cs(r);
  const std::vector<int32_t> ptr = pointers({1, 30, 60, 100}, r);
  std::vector<float> clear(LEVELS, 1.0f);
  matrix K(DERIV_LD_TEMP, fill);
  const int32_t one = 1, nptr = static_cast<int32_t>(ptr.size()), off = 0;
  tmpder(one, cs.chan.data(), r.nSurfSup, nptr, ptr.data(), l2h_ret.plev, cs.base.data(), K.v.data(), r.TAirSup,
         clear.data(), clear.data(), off, off, r.PSurfStd, r.csza, cs.e.data(), cs.rho.data(), r.TSurfStd,
         cs.p.tlayer, cs.fac.data());
  for (int32_t j = 1; j < nptr; ++j) EXPECT_EQ(K(1, j), 0.0f) << j;
}

TEST_F(KitJacobians, SurfaceColumnsAreDifferencesOfTheKitRadiances) {
  const float fill = -777.0f, de = 0.01f, dr = 0.02f;
  // Hinge points at the kit's window channels on both sides of the gap (the kit's 42 hinge
  // points run from 650 to 2700 cm-1).
  const std::vector<int32_t> hidx = {10, 12, 14, 23, 33, 40, 41};
  const int32_t nfun = static_cast<int32_t>(hidx.size()), ld = DERIV_LD_TEMP;
  for (int f = 0; f < FIELDS; ++f) {
    SCOPED_TRACE("field " + std::to_string(f));
    const level2_data& r = kit().recs[f];
    ASSERT_EQ(r.dn, 1);   // a day scene: the reflectivity columns are not zero
    const channels cs(r);
    const int32_t nh = r.numHingeSurf;
    ASSERT_GE(nh, hidx.back());
    // Channels between the last long-wave and the first short-wave hinge: the kit interpolates
    // the surface across the gap, the hinge functions hold their values; left out.
    int32_t lw = 1, sw = nh;
    for (int32_t h = 1; h <= nh; ++h)
      if (r.freqEmis[h - 1] < 1900.0f) lw = h;
    for (int32_t h = nh; h >= 1; --h)
      if (r.freqEmis[h - 1] >= 1900.0f) sw = h;
    std::vector<bool> in_gap;
    for (int32_t k = 1; k <= cs.nch; ++k) {
      const float nu = freqs.freq[freqs_ir_index(k)];
      in_gap.push_back(nu > r.freqEmis[lw - 1] && nu < r.freqEmis[sw - 1]);
    }
    std::vector<int32_t> flag(cs.nch, 0);
    matrix ke(ld, fill), kr(ld, fill);
    emisder(cs.nch, cs.chan.data(), de, r.nSurfSup, nh, r.freqEmis, cs.fac.data(), ke.v.data(), r.TSurfStd,
            cs.tau.data(), nfun, hidx.data(), flag.data(), cs.rdown.data(), ld);
    rhoder(cs.nch, cs.chan.data(), dr, nh, r.freqEmis, cs.fac.data(), kr.v.data(), r.csza, nfun, hidx.data(),
           flag.data(), cs.rsun_of_channels().data(), cs.tausun.data(), ld);
    expect_only_columns(ke, cs.nch, nfun, fill);
    expect_only_columns(kr, cs.nch, nfun, fill);
    matrix eref(cs.nch), rref(cs.nch), egot(cs.nch), rgot(cs.nch);
    std::vector<double> noise;   // a few units in the last place of the kit's radiances, in K
    for (int32_t k = 1; k <= cs.nch; ++k)
      noise.push_back(4.0 * (std::nextafter(cs.base[k - 1], 1e30f) - cs.base[k - 1]) * cs.fac[k - 1]);
    for (int32_t i = 1; i <= nfun; ++i) {
      level2_data qe = r, qr = r;
      qe.emisIRStd[hidx[i - 1] - 1] += de;
      qr.rhoIRStd[hidx[i - 1] - 1] += dr;
      const std::vector<float> re = cs.held(qe, cs.p.tlayer), rr = cs.held(qr, cs.p.tlayer);
      for (int32_t k = 1; k <= cs.nch; ++k) {
        if (in_gap[k - 1]) continue;
        eref(k, i) = (re[k - 1] - cs.base[k - 1]) * cs.fac[k - 1];
        rref(k, i) = (rr[k - 1] - cs.base[k - 1]) * cs.fac[k - 1];
        egot(k, i) = ke(k, i);
        rgot(k, i) = kr(k, i);
      }
    }
    int n = 0;
    EXPECT_LT(worst_column(egot, eref, cs.nch, nfun, 1e-4, &n, noise), 1e-4);
    EXPECT_EQ(n, nfun);
    EXPECT_LT(worst_column(rgot, rref, cs.nch, nfun, 1e-4, &n, noise), 1e-4);
    EXPECT_GE(n, 3);   // the short-wave functions
    // The flags mark the channels some emissivity function reaches.
    for (int32_t k = 1; k <= cs.nch; ++k) {
      bool reached = false;
      for (int32_t i = 1; i <= nfun; ++i) reached = reached || ke(k, i) != 0.0f;
      EXPECT_EQ(flag[k - 1], reached ? 1 : 0) << k;
    }
  }

  // No function: nothing written, the flags as they were; an unflagged channel gets no
  // reflectivity column.
  const level2_data& r = kit().recs[0];
  const channels cs(r);
  std::vector<int32_t> flag(cs.nch, 0);
  flag[0] = 1;
  matrix ke(ld, fill), kr(ld, fill);
  const int32_t none = 0;
  emisder(cs.nch, cs.chan.data(), de, r.nSurfSup, r.numHingeSurf, r.freqEmis, cs.fac.data(), ke.v.data(), r.TSurfStd,
          cs.tau.data(), none, hidx.data(), flag.data(), cs.rdown.data(), ld);
  expect_only_columns(ke, 0, 0, fill);
  EXPECT_EQ(flag[0], 1);
  EXPECT_EQ(flag[1], 0);
  const int32_t all = static_cast<int32_t>(hidx.size());
  std::fill(flag.begin(), flag.end(), 1);
  flag[4] = 0;
  rhoder(cs.nch, cs.chan.data(), dr, r.numHingeSurf, r.freqEmis, cs.fac.data(), kr.v.data(), r.csza, all,
         hidx.data(), flag.data(), cs.rsun_of_channels().data(), cs.tausun.data(), ld);
  for (int32_t i = 1; i <= all; ++i) EXPECT_EQ(kr(5, i), 0.0f) << i;
}

// ---------------------------------------------------------------------------------------
// Microwave columns on the kit's states, with the kit's trained AMSU-A and HSB coefficient
// files (2002, 2003) and its microwave transmittances (mw_path).

namespace {

// Microwave channels 1-20 of a state: transmittances of the kit at the instruments' zenith
// angles, the clear brightness temperature of cldy_rad, emissivity 0.9.
struct mw_channels {
  int32_t nch = 20;
  std::vector<int32_t> chan;
  std::vector<float> tau = std::vector<float>(100 * 20), taur = tau;
  std::vector<float> base, e, rho, fac;
  float zen_amsu, zen_hsb;
  mw_channels(const level2_data& r, const float* tlayer, float za, float zh) : zen_amsu(za), zen_hsb(zh) {
    for (int32_t c = 1; c <= nch; ++c) {
      chan.push_back(c);
      e.push_back(0.9f);
      rho.push_back(0.1f);
      fac.push_back(1.0f);
      base.push_back(brightness(r, c, tlayer, &tau[(c - 1) * 100], &taur[(c - 1) * 100]));
    }
  }
  static float frequency(int32_t c) {
    return freqs.freq[c <= 15 ? freqs_amsu_index(c) : freqs_hsb_index(c - 15)];
  }
  // The brightness temperature of channel c for state q (transmittances into t, tr).
  float brightness(const level2_data& q, int32_t c, const float* tlayer, float* t, float* tr) const {
    const float zen = c <= 15 ? zen_amsu : zen_hsb;
    const float secant = 1.0f / std::cos(zen * 0.0174532924f);
    EXPECT_TRUE(mw_path(c, q, secant, false, t, tr)) << "channel " << c;
    const int32_t ich = c <= 15 ? c : c - 15, none = 0;
    const float zero = 0.0f;
    float tb = 0.0f, rdown = 0.0f;
    cldy_rad(0, ich, frequency(c), q.nSurfSup, l2h_ret.plev, q.PSurfStd, t, tr, q.TAirSup, tlayer, tb, q.TSurfStd,
             0.9f, 0.1f, none, &zero, &zero, &zero, &zero, q.csza, tr, zero, rdown, nullptr);
    return tb;
  }
};

}  // namespace

TEST_F(KitJacobians, MicrowaveTemperatureAndWaterColumns) {
  const float fill = -777.0f;
  for (int f = 0; f < FIELDS; ++f) {
    SCOPED_TRACE("field " + std::to_string(f));
    const level2_data& r = kit().recs[f];
    const channels cs(r);
    const mw_channels mw(r, cs.p.tlayer, 30.0f, 45.0f);
    const int32_t N = r.nSurfSup;

    // Temperature: with a unit coefficient in every function from level 1 down the state is
    // 1 K warmer throughout, and a microwave brightness temperature rises by the weight of the
    // atmosphere and of its reflected downwelling: 1 - tau_s + rho tau_s (1 - taur_s).
    const std::vector<int32_t> ptr = pointers({1, 20, 40, 60, 80, 100}, r);
    const int32_t nptr = static_cast<int32_t>(ptr.size()), off = 0;
    matrix K(DERIV_LD_TEMP, fill);
    tmpder(mw.nch, mw.chan.data(), N, nptr, ptr.data(), l2h_ret.plev, mw.base.data(), K.v.data(), r.TAirSup,
           mw.tau.data(), mw.taur.data(), off, off, r.PSurfStd, r.csza, mw.e.data(), mw.rho.data(), r.TSurfStd,
           cs.p.tlayer, mw.fac.data());
    expect_only_columns(K, mw.nch, nptr - 1, fill);
    for (int32_t k = 1; k <= mw.nch; ++k) {
      double sum = 0.0;
      for (int32_t j = 1; j < nptr; ++j) sum += K(k, j);
      const double ts = mw.tau[(k - 1) * 100 + N - 1], trs = mw.taur[(k - 1) * 100 + N - 1];
      // Within the rounding of the float brightness temperatures (a few 1e-5 K per column).
      EXPECT_NEAR(sum, 1.0 - ts + 0.1 * ts * (1.0 - trs), 1e-3) << "channel " << k;
    }

    // Water: the routine with +-h against the microwave model on the perturbed states, each
    // instrument at its own zenith angle.
    zorb_ret_control_block& z = zorb_ret_control;
    z.whalftop = 0;
    z.whalfbot = 1;
    const std::vector<int32_t> wptr = pointers({1, 50, 65, 75, 85, 92, 100}, r);
    const int32_t wn = static_cast<int32_t>(wptr.size()), j1 = 1, jend = wn - 1;
    const float h = 0.05f;
    matrix kp(DERIV_LD_WATER, fill), km(DERIV_LD_WATER, fill), central(DERIV_LD_WATER), ref(mw.nch);
    for (float sign : {1.0f, -1.0f}) {
      z.watfac = sign * h;
      watder(r, mw.nch, mw.chan.data(), (sign > 0 ? kp : km).v.data(), mw.base.data(), j1, jend, wn, wptr.data(),
             mw.e.data(), mw.rho.data(), r.sat_height, r.scanang, mw.fac.data(), mw.zen_amsu, mw.zen_hsb);
    }
    expect_only_columns(kp, mw.nch, jend, fill);
    std::vector<float> t(100), tr(100);
    for (int32_t j = 1; j <= jend; ++j) {
      const std::vector<float> w = shape(wptr, j, 1.0f, z.whalftop, z.whalfbot);
      level2_data up = r, down = r;
      for (int L = 1; L <= N; ++L) {
        up.H2OCDSup[L - 1] = r.H2OCDSup[L - 1] * (1.0f + h * w[L - 1]);
        down.H2OCDSup[L - 1] = r.H2OCDSup[L - 1] * (1.0f - h * w[L - 1]);
      }
      for (int32_t k = 1; k <= mw.nch; ++k) {
        ref(k, j) = 0.5f * (mw.brightness(up, k, cs.p.tlayer, t.data(), tr.data()) -
                            mw.brightness(down, k, cs.p.tlayer, t.data(), tr.data()));
        central(k, j) = 0.5f * (kp(k, j) - km(k, j));
      }
    }
    int n = 0;
    EXPECT_LT(worst_column(central, ref, mw.nch, jend, 1e-3, &n), 1e-4);
    EXPECT_GT(n, 0);
  }
}
