// The trainer of the kit (kit_train.h).
#include "kit_train.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sstream>

#include "instrument.h"
#include "kit_grid.h"
#include "kit_linalg.h"
#include "kit_model.h"
#include "kit_truth.h"
#include "vesk_rta_common.h"

namespace l2kit {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double RIDGE = 1e-6;
constexpr int NCON = RTA_CON_COEFS;   // the kit's files are of a version with 7 continuum coefficients
constexpr int CO_SET_CAPACITY = RTA_G3_CHANNELS;
constexpr int GROUP2_CAPACITY = RTA_G2_CHANNELS;
constexpr int CO2_CAPACITY = RTA_CO2_CHANNELS;
constexpr double KMOL = 6.022142e26;   // molecules per kilomole (the file's OPTRAN amounts)

// The file's wavenumbers are in cm-1 and its temperatures in K. expm1 keeps exp(x) - 1 accurate
// where x is small.
double planck(double nu, double t) { return 1.1910428e-5 * nu * nu * nu / std::expm1(1.4387752 * nu / t); }

// The reference atmosphere as layers of the kit's grid (all 100 layers) and its surface.
struct reference_column {
  std::unique_ptr<level2_data> rec = std::make_unique<level2_data>();
  double tref[LAYERS], air[LAYERS];
  std::vector<layer_state> layers;   // 1..nlay
  double fbot = 1;
};

reference_column build_reference() {
  reference_column col;
  {
    reference_column* c = &col;
    reference_truth(*c->rec);
    const level2_data& s = *c->rec;
    for (int L = 1; L <= LAYERS; ++L) {
      // TAirSup holds the temperature at each layer's lower bound, so a layer takes the mean of
      // its two bounds. Layer 1 has no level above it and takes its lower one.
      c->tref[L - 1] = L == 1 ? s.TAirSup[0] : 0.5 * (s.TAirSup[L - 2] + s.TAirSup[L - 1]);
      c->air[L - 1] = air_column(level_pressure(L + 1) - level_pressure(L), normal_gravity(45.0) * reference_gravity_factor(L));
    }
    const int n = s.nSurfSup;
    for (int L = 1; L <= n; ++L) {
      layer_state l;
      l.p = layer_pressure(L);
      l.t = c->tref[L - 1];
      l.air = c->air[L - 1];
      l.h2o = s.H2OCDSup[L - 1];
      l.o3 = s.O3CDSup[L - 1];
      l.co = s.COCDSup[L - 1];
      l.ch4 = s.CH4CDSup[L - 1];
      l.co2_ppmv = s.CO2ppmv;
      c->layers.push_back(l);
    }
    // This is the part of the bottom layer that lies above the surface. With bounds of 1000 and
    // 1030 hPa and a surface at 1013 hPa it is 13/30 = 0.43. It exceeds 1 if the surface lies
    // deeper than the layer's lower bound.
    c->fbot = (s.PSurfStd - level_pressure(n)) / (level_pressure(n + 1) - level_pressure(n));
  }
  return col;
}

// The column is built on the first call and shared afterwards, so the set assignment and the
// written reference layers rest on the same atmosphere.
const reference_column& reference() {
  static const reference_column r = build_reference();
  return r;
}

// What a sum of a set fits.
enum class target { fixed, ch4, co, lines, ozone, continuum, co2 };

// One least-squares problem per layer: a target depth and the predictors that explain it.
// Predictors are kept as byte offsets and strides rather than as names, so one loop can read from
// any block of pdvar, and position says where each solved coefficient goes in the file record.
struct fit_term {
  target what = target::fixed;
  int n = 0;                       // predictors
  std::vector<size_t> offset;      // per predictor: byte offset of its layer-1 value in pdvar
  std::vector<int> stride;         // floats from one layer to the next
  std::vector<int> position;       // 0-based position in the file's layer values (-1: CO2 record)
  // Predictor i of layer L (0-based) of a record.
  float value(const pdvar& pd, int i, int L) const {
    // This relies on the predictor blocks being contiguous float arrays indexed
    // [layer][predictor]. For the offset of pfix[0][2] with stride RTA_NFIX, L = 5 reads
    // pfix[5][2]. The stride has to be the full row length of the block, even where a set uses few
    // of its predictors.
    return *reinterpret_cast<const float*>(reinterpret_cast<const char*>(&pd) + offset[i] +
                                           sizeof(float) * static_cast<size_t>(L) * stride[i]);
  }
};

// Byte offset in pdvar of a member's element.
template <class M>
size_t offset_in(const pdvar& pd, const M* member) {
  return static_cast<size_t>(reinterpret_cast<const char*>(member) - reinterpret_cast<const char*>(&pd));
}

// Predictor place of (block, predictor) in a layer-predictor record.
void predictor_place(const pdvar& pd, rta_block b, int pred, size_t& offset, int& stride) {
  // Predictor numbers count from 1, hence the - 1. A block without a case leaves offset and stride
  // at the values the caller gave them.
  switch (b) {
    case RTA_FIX: offset = offset_in(pd, &pd.pfix[0][pred - 1]), stride = RTA_NFIX; break;
    case RTA_WAT: offset = offset_in(pd, &pd.pwat[0][pred - 1]), stride = RTA_NWAT; break;
    case RTA_OZO: offset = offset_in(pd, &pd.pozo[0][pred - 1]), stride = RTA_NOZO; break;
    case RTA_CO: offset = offset_in(pd, &pd.pco[0][pred - 1]), stride = RTA_NCO; break;
    case RTA_CH4: offset = offset_in(pd, &pd.pch4[0][pred - 1]), stride = RTA_NCH4; break;
  }
}

// The terms of a channel's set with the places of their predictors.
std::vector<fit_term> terms_of(const kit_channel& ch) {
  static const pdvar pd{};   // only its member addresses are used
  std::vector<fit_term> t;
  const int group = rta_set_group(ch.set);
  fit_term con;
  con.what = target::continuum;
  for (int i = 0; i < NCON; ++i) {
    con.offset.push_back(offset_in(pd, &pd.pcon[0][i]));
    con.stride.push_back(RTA_NCON);
    con.position.push_back(i);
  }
  con.n = NCON;
  t.push_back(con);
  int nsums = 0;
  const rta_sum* sums = rta_set_sums(ch.set, nsums);
  for (int s = 0; s < nsums; ++s) {
    const rta_sum& sm = sums[s];
    fit_term f;
    // Columns 2 and 3 settle the target by themselves. In other columns the block of the first
    // pair tells a methane or carbon monoxide sum from the fixed-gas sum, so the order of the
    // pairs in the table matters.
    f.what = target::fixed;
    if (sm.column == 2) f.what = target::lines;
    else if (sm.column == 3) f.what = target::ozone;
    else if (sm.pairs[0].block == RTA_CH4) f.what = target::ch4;
    else if (sm.pairs[0].block == RTA_CO) f.what = target::co;
    for (int p = 0; p < sm.npairs; ++p) {
      size_t offset = 0;
      int stride = 0;
      predictor_place(pd, sm.pairs[p].block, sm.pairs[p].pred, offset, stride);
      f.offset.push_back(offset);
      f.stride.push_back(stride);
      // In group 1 the pair's coefficient number counts from the end of the continuum
      // coefficients; in the other groups it counts from the start of the layer's values.
      // Coefficient 1 thus lands at position 7 in group 1 and at position 0 elsewhere.
      // set_coefficient_count must follow the same rule.
      f.position.push_back(group == 1 ? NCON + sm.pairs[p].coef - 1 : sm.pairs[p].coef - 1);
    }
    f.n = sm.npairs;
    t.push_back(f);
  }
  if (ch.co2) {
    fit_term f;
    f.what = target::co2;
    for (int i = 0; i < RTA_CO2_COEFS; ++i) {
      f.offset.push_back(offset_in(pd, &pd.pco2[0][i]));
      f.stride.push_back(RTA_NCO2);
      // Negative positions mark the separate CO2 record: coefficient i is stored as -1 - i, so -3
      // means its element 2. train_channel undoes this when it stores the solution.
      f.position.push_back(-1 - i);
    }
    f.n = RTA_CO2_COEFS;
    t.push_back(f);
  }
  return t;
}

// Target of a term from the absorber depths d of a layer.
double target_of(target w, const kit_channel& ch, const std::array<double, IR_ABSORBERS>& d, double co2_ppmv) {
  // CO2 depth is taken as proportional to the amount. A depth of 0.39 at 390 ppmv gives 0.375 at
  // the reference 375 ppmv, which leaves 0.015 for the CO2 term. An amount of zero or less gives a
  // reference depth of 0.
  const double ref = co2_ppmv > 0 ? d[IR_CO2] * CO2_REFERENCE / co2_ppmv : 0.0;
  // These flags name the gases that the set fits in a sum of their own; the others are added to
  // the fixed-gas target so that their absorption is not lost. Set 3, for example, fits methane
  // separately but carries ozone in the fixed sum.
  const bool own_ch4 = ch.set == 3, own_co = ch.set == 4, own_o3 = ch.set != 3;
  switch (w) {
    case target::fixed:
      // A channel without a CO2 term has nowhere else to put a changed CO2 amount, so its
      // fixed-gas target takes the full CO2 depth of the sample.
      return (ch.co2 ? ref : d[IR_CO2]) + d[IR_N2] + (own_ch4 ? 0 : d[IR_CH4]) + (own_co ? 0 : d[IR_CO]) +
             (own_o3 ? 0 : d[IR_O3]);
    case target::ch4: return d[IR_CH4];
    case target::co: return d[IR_CO];
    case target::lines: return d[IR_H2O_LINES];
    case target::ozone: return d[IR_O3];
    case target::continuum: return d[IR_H2O_CONT];
    case target::co2: {
      // Where the fixed-gas sum reaches the model's limit of 10 the layer is opaque whatever
      // the CO2: no perturbation is fitted there (the term is not limited by the model).
      const double fixed = ref + d[IR_N2] + (own_ch4 ? 0 : d[IR_CH4]) + (own_co ? 0 : d[IR_CO]) + (own_o3 ? 0 : d[IR_O3]);
      return fixed <= 10.0 ? d[IR_CO2] - ref : 0.0;
    }
  }
  return 0.0;
}

// Normal equations of one term at one layer.
struct normal_eq {
  std::vector<double> A, b;
  double yy = 0, w = 0;
  void init(int n) {
    A.assign(static_cast<size_t>(n) * n, 0.0);
    b.assign(n, 0.0);
  }
  void add(const double* x, int n, double y, double wt) {
    for (int i = 0; i < n; ++i) {
      const double wx = wt * x[i];
      b[i] += wx * y;
      // Only the lower triangle is summed, which halves the work in the innermost loop; symmetrise
      // copies it to the upper one.
      for (int j = 0; j <= i; ++j) A[static_cast<size_t>(i) * n + j] += wx * x[j];
    }
    yy += wt * y * y;
    w += wt;
  }
  void symmetrise(int n) {
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) A[static_cast<size_t>(i) * n + j] = A[static_cast<size_t>(j) * n + i];
  }
};

}  // namespace

// The choice is turned into instrument positions first and out is replaced at the end, so a choice
// that is refused leaves the caller's list as it was.
bool select_channels(const synthmodel::ir_instrument& ir, const std::string& choice, std::vector<kit_channel>& out,
                     std::string* error) {
  const int n = static_cast<int>(ir.nu_cal.size());
  std::vector<int> pick;
  if (choice == "all") {
    pick.resize(n);
    std::iota(pick.begin(), pick.end(), 0);
  } else if (choice.rfind("every:", 0) == 0) {
    // atoi gives 0 when no digits follow the colon, so the test below also refuses an empty step.
    // A step of 3 picks positions 0, 3, 6 and so on.
    const int step = std::atoi(choice.c_str() + 6);
    if (step < 1) {
      if (error) *error = "bad channel step in \"" + choice + "\"";
      return false;
    }
    for (int c = 0; c < n; c += step) pick.push_back(c);
  } else {
    std::stringstream ss(choice);
    std::string item;
    while (std::getline(ss, item, ',')) {
      char* end = nullptr;
      const double nu = std::strtod(item.c_str(), &end);
      // The whole item has to be a number: an empty item, trailing characters (a blank before the
      // comma too) and the "inf" or "nan" that strtod accepts are refused.
      if (end == item.c_str() || *end != '\0' || !std::isfinite(nu)) {
        if (error) *error = "bad wavenumber \"" + item + "\" in the channel list";
        return false;
      }
      // The strict comparison in the scan keeps the lower channel when two are equally near.
      int best = 0;
      for (int c = 1; c < n; ++c)
        if (std::fabs(ir.nu_cal[c] - nu) < std::fabs(ir.nu_cal[best] - nu)) best = c;
      pick.push_back(best);
    }
    // unique removes only neighbouring duplicates, so the sort has to come first. It also puts the
    // channels in instrument order, whatever the order of the list.
    std::sort(pick.begin(), pick.end());
    pick.erase(std::unique(pick.begin(), pick.end()), pick.end());
  }
  if (pick.empty()) {
    if (error) *error = "no channel in \"" + choice + "\"";
    return false;
  }
  out.clear();
  for (int c : pick) {
    kit_channel k;
    // index numbers the chosen channels without gaps, while number keeps the place in the
    // instrument. With "every:10" the third channel has index 3 and number 21.
    k.index = static_cast<int>(out.size()) + 1;
    k.number = c + 1;
    k.nu = ir.nu_cal[c];
    k.nedt = static_cast<float>(ir.nedt[c]);
    k.ab_state = ir.ab_state[c];
    k.module = ir.module_of[c];
    k.detector = c - ir.module_first[k.module];
    out.push_back(k);
  }
  return true;
}

std::array<double, IR_ABSORBERS> reference_depths(double nu) {
  const reference_column& r = reference();
  const ir_spectrum s = ir_spectrum_at(nu);
  std::array<double, IR_ABSORBERS> sum{};
  for (size_t L = 0; L < r.layers.size(); ++L) {
    const auto d = ir_layer_depths(s, r.layers[L], 1.0);
    // The depths are those of full layers, so the bottom one is cut to its part above the surface.
    const double f = L + 1 == r.layers.size() ? r.fbot : 1.0;
    for (int a = 0; a < IR_ABSORBERS; ++a) sum[a] += f * d[a];
  }
  return sum;
}

// Claims are settled in order: CO channels first, then the other channels by their dominant
// absorber, then the remaining room of group 2 by ozone. The CO2 flags come last because they
// depend on the set. A set of 0 marks a channel as not yet placed.
void assign_sets(std::vector<kit_channel>& ch) {
  const size_t n = ch.size();
  std::vector<std::array<double, IR_ABSORBERS>> d(n);
  for (size_t i = 0; i < n; ++i) d[i] = reference_depths(ch[i].nu);
  auto total = [&](size_t i) {
    double t = 0;
    for (double x : d[i]) t += x;
    return t;
  };
  std::vector<size_t> co_candidates, o3_order;
  for (size_t i = 0; i < n; ++i) {
    ch[i].set = 0;
    if (ch[i].nu >= 2000.0 && d[i][IR_CO] > 0.005) co_candidates.push_back(i);
  }
  // The stable sort keeps channel order among equal depths, so the cut at the capacity gives the
  // same result on every run.
  std::stable_sort(co_candidates.begin(), co_candidates.end(), [&](size_t a, size_t b) { return d[a][IR_CO] > d[b][IR_CO]; });
  // Candidates beyond the capacity keep set 0 and are placed in sets 5 to 7 by the loop below.
  for (size_t k = 0; k < co_candidates.size() && k < static_cast<size_t>(CO_SET_CAPACITY); ++k) ch[co_candidates[k]].set = 4;
  int group2 = 0;
  for (size_t i = 0; i < n; ++i) {
    if (ch[i].set != 0) continue;
    const double t = total(i);
    const double water = d[i][IR_H2O_LINES] + d[i][IR_H2O_CONT];
    if (ch[i].nu >= 2000.0) {
      // Water is tested first: with water at 0.3 and CO2 plus N2 at 0.6 of the total depth, the
      // channel still goes to set 7.
      ch[i].set = water >= 0.25 * t ? 7 : d[i][IR_CO2] + d[i][IR_N2] >= 0.5 * t ? 5 : 6;
    } else if (d[i][IR_CH4] > 0.01) {
      ch[i].set = 3;
      ++group2;
    } else {
      o3_order.push_back(i);
    }
  }
  std::stable_sort(o3_order.begin(), o3_order.end(), [&](size_t a, size_t b) { return d[a][IR_O3] > d[b][IR_O3]; });
  // Ozone channels get what the methane channels left of group 2, which is why they wait until the
  // loop above has counted them all. With 200 methane channels and room for 830, the 630 of
  // largest ozone depth get set 2 and the rest set 1.
  for (size_t i : o3_order) ch[i].set = group2 < GROUP2_CAPACITY ? (++group2, 2) : 1;

  std::vector<size_t> co2_order;
  for (size_t i = 0; i < n; ++i) {
    ch[i].sun = ch[i].set >= 4 ? 1 : 0;
    ch[i].co2 = 0;
    if (ch[i].set != 3 && d[i][IR_CO2] > 0.005) co2_order.push_back(i);
  }
  std::stable_sort(co2_order.begin(), co2_order.end(), [&](size_t a, size_t b) { return d[a][IR_CO2] > d[b][IR_CO2]; });
  // A channel cut off here keeps co2 = 0, and target_of then puts its whole CO2 depth into the
  // fixed-gas sum.
  for (size_t k = 0; k < co2_order.size() && k < static_cast<size_t>(CO2_CAPACITY); ++k) ch[co2_order[k]].co2 = 1;
}

// The count comes from the highest coefficient number, not from the number of pairs, so that every
// position made by terms_of fits in the record. A highest number of 20 gives 27 values in group 1
// and 20 in the others, and a record is never shorter than the continuum part.
int set_coefficient_count(int set) {
  int nsums = 0, top = 0;
  const rta_sum* sums = rta_set_sums(set, nsums);
  for (int s = 0; s < nsums; ++s)
    for (int p = 0; p < sums[s].npairs; ++p) top = std::max(top, static_cast<int>(sums[s].pairs[p].coef));
  return rta_set_group(set) == 1 ? NCON + top : std::max(NCON, top);
}

// The sets must already be assigned, since they fix the size of each channel's record and the
// counts per set. Fitted records can replace the zero ones later without a change of size, because
// both take it from set_coefficient_count.
l2coef::ir_trcoef reference_trcoef(const std::vector<kit_channel>& ch, const std::vector<std::string>& description) {
  const reference_column& r = reference();
  const level2_data& s = *r.rec;
  l2coef::ir_trcoef c;
  c.version = "tavu_7.1";
  c.itype = "VESK";
  c.nchan = static_cast<int32_t>(ch.size());
  c.top_pressure = static_cast<float>(TOP_PRESSURE);
  c.ltop = 1;
  c.down_mode = KIT_DOWN_MODE;
  c.band = {1, c.nchan, 0, 0, 0, 0, 0, 0};
  c.description = description;
  c.level = {static_cast<float>(TOP_PRESSURE), CO2_REFERENCE, 1.0f};
  for (int L = 1; L <= LAYERS; ++L) {
    const double p1 = level_pressure(L), p2 = level_pressure(L + 1);
    std::array<float, 10> v;
    // The hypsometric equation, with 29.27 m/K as the gas constant of dry air over standard
    // gravity. A layer at 250 K with p2/p1 = 1.1 is about 697 m thick.
    v[0] = static_cast<float>(29.27 * r.tref[L - 1] * std::log(p2 / p1));   // thickness, m
    v[1] = static_cast<float>(p2);
    v[2] = static_cast<float>(r.tref[L - 1]);
    v[3] = s.H2OCDSup[L - 1];
    v[4] = s.O3CDSup[L - 1];
    v[5] = static_cast<float>(layer_pressure(L));
    v[6] = static_cast<float>(r.air[L - 1]);
    v[7] = s.CH4CDSup[L - 1];
    v[8] = s.COCDSup[L - 1];
    v[9] = static_cast<float>(reference_gravity_factor(L));
    c.layers.push_back(v);
  }
  // OPTRAN grid: water amounts 1e-11 .. 1e-2 kilomoles/cm2, 300 levels evenly in the
  // logarithm; the averages are the reference atmosphere's pressure (atm), temperature and
  // water-weighted pressure and temperature where its nadir water path reaches each amount.
  std::vector<double> a(r.layers.size()), pz(a.size()), tz(a.size());
  double cum = 0, sw = 0, swp = 0, swt = 0;
  for (size_t L = 0; L < r.layers.size(); ++L) {
    const double w = r.layers[L].h2o / KMOL;
    // The water path to the middle of the layer stands for the layer in the search below, so half
    // of its own amount is added to the sum of the layers above.
    a[L] = cum + 0.5 * w;
    cum += w;
    sw += w;
    swp += w * r.layers[L].p * 0.0009869232;
    swt += w * r.layers[L].t;
    // These are running means from the top down to this layer. They divide by the water summed so
    // far, so the top layer needs an amount above zero.
    pz[L] = swp / sw;
    tz[L] = swt / sw;
  }
  for (auto& v : c.optran_avg) v.clear();
  for (int k = 0; k < RTA_OPTRAN_LEVELS; ++k) {
    const double amt = 1e-11 * std::pow(1e9, k / 299.0);
    c.optran_amount.push_back(static_cast<float>(amt * KMOL));
    // The search ends at the deepest layer whose mid-layer path is still below the wanted amount.
    // Smaller amounts than the first path use the top layer, and amounts beyond the whole column
    // stay at the last one. The values are taken from that layer without interpolation.
    size_t L = 0;
    while (L + 1 < a.size() && a[L + 1] < amt) ++L;
    c.optran_avg[0].push_back(static_cast<float>(r.layers[L].p * 0.0009869232));
    c.optran_avg[1].push_back(static_cast<float>(r.layers[L].t));
    c.optran_avg[2].push_back(static_cast<float>(pz[L]));
    c.optran_avg[3].push_back(static_cast<float>(tz[L]));
  }
  int per_set[RTA_SETS + 1] = {};
  for (const kit_channel& k : ch) {
    ++per_set[k.set];
    // An empty fit makes channel_record write zeros of the right length.
    c.channels.push_back(channel_record(k, channel_fit{}));
  }
  for (int set = 1; set <= RTA_SETS; ++set) c.sets.push_back({set, set_coefficient_count(set), per_set[set]});
  return c;
}

// Every state is run through prepare_state at each secant, so its predictors are the model's own
// and not a second implementation that could drift from it. The sun-path secants go in as view
// angles too; the view flag is what keeps them apart later.
std::vector<training_sample> make_samples(const std::vector<level2_data>& states, const std::vector<float>& view_secants,
                                          const std::vector<float>& sun_secants) {
  std::vector<training_sample> out;
  auto rec = std::make_unique<level2_data>();
  for (const level2_data& st : states)
    for (int pass = 0; pass < 2; ++pass)
      for (float sec : pass == 0 ? view_secants : sun_secants) {
        // The solar fields are overwritten for each sample, so the work is done on a copy and the
        // caller's states stay as they are.
        std::memcpy(rec.get(), &st, sizeof st);
        rec->solzen = 120.0f;   // the view predictors only
        rec->csza = 0.0f;
        const float satalt = 0.0f;
        // The secant becomes an angle in degrees: 2 gives 60. Secants below 1 have no angle and
        // must not be passed.
        const float viewang = static_cast<float>(std::acos(1.0 / sec) * 180.0 / PI);
        prepared_state p;
        if (!prepare_state(*rec, satalt, viewang, p)) continue;
        training_sample t;
        // The sample takes over the predictors and layers, so p is made anew for each sample.
        t.pd = std::move(p.pd);
        t.layers = std::move(p.layers);
        std::memcpy(t.tlayer, p.tlayer, sizeof t.tlayer);
        t.nlay = p.nlay;
        t.sec = sec;
        t.view = pass == 0;
        out.push_back(std::move(t));
      }
  return out;
}

// One pass over the samples fills the normal equations of each term and layer and of each
// downwelling offset; they are solved afterwards. Without samples the result is zeros of the right
// size and no downwelling record.
channel_fit train_channel(const kit_channel& ch, const std::vector<training_sample>& samples) {
  channel_fit fit;
  const int ncoef = set_coefficient_count(ch.set);
  fit.coef.assign(static_cast<size_t>(LAYERS) * ncoef, 0.0f);
  if (ch.co2) fit.co2.assign(static_cast<size_t>(LAYERS) * RTA_CO2_COEFS, 0.0f);
  if (samples.empty()) return fit;
  const ir_spectrum band_params = ir_spectrum_at(ch.nu);
  const bool sun_set = ch.set >= 4;

  // Normal equations per term and layer.
  const std::vector<fit_term> terms = terms_of(ch);
  const size_t nterms = terms.size();
  // The equations of term t at layer L (0-based) are at t * LAYERS + L.
  std::vector<normal_eq> eq(nterms * LAYERS);
  for (size_t t = 0; t < nterms; ++t)
    for (int L = 0; L < LAYERS; ++L) eq[t * LAYERS + L].init(terms[t].n);

  // Downwelling candidates.
  static constexpr int down_offsets[] = {1, 2, 3, 4, 6, 8};
  constexpr int ND = sizeof down_offsets / sizeof down_offsets[0];
  std::vector<normal_eq> down(ND);
  for (auto& e : down) e.init(RTA_DOWN_COEFS);

  std::vector<std::array<double, IR_ABSORBERS>> d(LAYERS);
  // This buffer must hold the predictors of the largest term; a sum with more than 16 needs a
  // larger one.
  double x[16];
  for (const training_sample& s : samples) {
    // Sets below 4 have no sun path of their own, so samples on sun-path secants would only pull
    // their fit towards slants they are not used for.
    if (!s.view && !sun_set) continue;
    const int n = s.nlay;
    double above = 0;   // depth from space to the top of the layer
    for (int L = 0; L < n; ++L) {
      d[L] = ir_layer_depths(band_params, s.layers[L], s.sec);
      const double t = std::exp(-above);
      // A layer under a clear path weighs about 1.02 and one under an opaque path 0.0001. Errors
      // count where they reach the top of the atmosphere, while the 0.01 keeps deep layers from
      // losing all weight and becoming unsolvable.
      const double w = (t + 0.01) * (t + 0.01);
      for (size_t k = 0; k < nterms; ++k) {
        const fit_term& f = terms[k];
        for (int i = 0; i < f.n; ++i) x[i] = f.value(*s.pd, i, L);
        // The bottom layer is fitted to its full depth as well. Its fraction fbot enters only
        // where depths are summed along the path.
        eq[k * LAYERS + L].add(x, f.n, target_of(f.what, ch, d[L], s.layers[L].co2_ppmv), w);
      }
      double tot = 0;
      for (double v : d[L]) tot += v;
      above += tot * (L + 1 == n ? s.pd->fbot : 1.0);
    }
    if (!s.view) continue;
    // Physical downwelling along the view path, and the surface transmittance.
    double below = 0, ldown = 0;
    // Works upward from the surface, so below is the depth between the surface and the layer's
    // lower side. Each layer adds its Planck radiance times the drop in transmittance across it: a
    // bottom layer of depth 0.693 adds half of its radiance.
    for (int j = n; j >= 1; --j) {
      double tot = 0;
      for (double v : d[j - 1]) tot += v;
      if (j == n) tot *= s.pd->fbot;
      ldown += planck(ch.nu, s.tlayer[j - 1]) * (std::exp(-below) - std::exp(-(below + tot)));
      below += tot;
    }
    const double ts = std::exp(-below);
    // The factor is divided by 1 - ts, which is ill-defined for a nearly transparent path, and
    // behind a nearly opaque one the surface term does not matter. The negated form also drops a
    // NaN.
    if (!(ts > 1e-4 && ts < 0.99999)) continue;
    const double b2 = planck(ch.nu, s.tlayer[n - 1]);
    for (int k = 0; k < ND; ++k) {
      const int D = down_offsets[k];
      // B1 is taken D layers above the bottom one, and that layer has to be layer 2 or deeper.
      // With n = 97 and D = 3 it is layer 94.
      if (n - D <= 1) continue;
      const double b1 = planck(ch.nu, s.tlayer[n - D - 1]);
      // F is 1 when the atmosphere radiates down like a uniform layer at the temperature behind
      // B1. The clamp keeps unusual profiles from dominating the fit.
      const double F = std::clamp(PI * ldown / (PI * b1 * (1.0 - ts)), 0.4, 2.5);
      double xs[RTA_DOWN_COEFS] = {1.0, 1.0 / s.sec, 0.001 * b1, 0.001 * b1 / s.sec, b2 / b1};
      // The order of the predictors is the order of the coefficients in the file, so it has to
      // match the formula that down_mode selects there. The transmittance term is about 1.59 at ts
      // = 0.5.
      if (KIT_DOWN_MODE != 0) {   // F = c1 tau^-0.67 + c2 + c3 / s + 0.001 c4 B1 + 0.001 c5 B1 / s
        xs[0] = std::pow(ts, -0.67);
        xs[1] = 1.0;
        xs[2] = 1.0 / s.sec;
        xs[3] = 0.001 * b1;
        xs[4] = 0.001 * b1 / s.sec;
      }
      // The reflected radiance that reaches the top goes as ts (1 - ts) B1 F, so this weight turns
      // errors of F into errors of radiance. It is largest near ts = 0.5.
      const double wt = std::pow(ts * (1.0 - ts) * b1, 2);
      down[k].add(xs, RTA_DOWN_COEFS, F, wt);
    }
  }

  // Solve each layer; a layer that no sample reaches takes the coefficients of the layer
  // above it.
  double ssq = 0, wsum = 0;
  for (size_t k = 0; k < nterms; ++k) {
    const fit_term& f = terms[k];
    // last starts at zero, so layers above the first solved one get zero coefficients.
    std::vector<double> c, last(f.n, 0.0);
    for (int L = 0; L < LAYERS; ++L) {
      normal_eq& e = eq[k * LAYERS + L];
      e.symmetrise(f.n);
      // A layer whose system cannot be solved is treated like one without samples and keeps the
      // coefficients in last.
      if (e.w > 0 && ridge_solve(e.A, e.b, f.n, RIDGE, c)) {
        // The weighted squared error is expanded as yy - 2 c'b + c'A c, without the ridge. It
        // needs the full symmetric matrix and the sums as they were before the solve.
        double r = e.yy;
        for (int i = 0; i < f.n; ++i) {
          r -= 2.0 * c[i] * e.b[i];
          for (int j = 0; j < f.n; ++j) r += c[i] * e.A[static_cast<size_t>(i) * f.n + j] * c[j];
        }
        // Rounding can leave a near-perfect fit slightly below zero, which would spoil the sum and
        // the square root.
        ssq += std::max(r, 0.0);
        wsum += e.w;
        last = c;
      }
      for (int i = 0; i < f.n; ++i) {
        const int pos = f.position[i];
        if (pos >= 0) fit.coef[static_cast<size_t>(L) * ncoef + pos] = static_cast<float>(last[i]);
        else fit.co2[static_cast<size_t>(L) * RTA_CO2_COEFS + (-1 - pos)] = static_cast<float>(last[i]);
      }
    }
  }
  // One figure for all terms and layers together, so strongly weighted upper layers count most in
  // it.
  fit.depth_rms = wsum > 0 ? std::sqrt(ssq / wsum) : 0.0;

  double best = -1;
  for (int k = 0; k < ND; ++k) {
    normal_eq& e = down[k];
    if (!(e.w > 0)) continue;
    e.symmetrise(RTA_DOWN_COEFS);
    std::vector<double> c;
    if (!ridge_solve(e.A, e.b, RTA_DOWN_COEFS, RIDGE, c)) continue;
    double r = e.yy;
    for (int i = 0; i < RTA_DOWN_COEFS; ++i) {
      r -= 2.0 * c[i] * e.b[i];
      for (int j = 0; j < RTA_DOWN_COEFS; ++j) r += c[i] * e.A[static_cast<size_t>(i) * RTA_DOWN_COEFS + j] * c[j];
    }
    // Offsets differ in the samples they accept and in their weights through B1, so the errors are
    // compared per unit of weight. On a tie the smaller offset stays. If no offset has data,
    // down_layer remains 0.
    r /= e.w;
    if (best < 0 || r < best) {
      best = r;
      fit.down_layer = down_offsets[k];
      fit.down.assign(c.begin(), c.end());
    }
  }
  return fit;
}

l2coef::ir_channel channel_record(const kit_channel& ch, const channel_fit& fit) {
  l2coef::ir_channel r;
  // The file numbers channels by their place in the kit, not by the instrument's channel number.
  r.number = ch.index;
  r.freq = static_cast<float>(ch.nu);
  r.set = ch.set;
  r.spare = 0;
  r.co2 = ch.co2;
  r.optran = 0;
  r.down = fit.down_layer;
  r.sun = ch.sun;
  // The record has downwelling coefficients exactly when its layer offset is above zero, so the
  // two have to be set together.
  if (r.down > 0) r.down_coef = fit.down;
  // An empty fit still gives a record of full length, as the reference file needs before any
  // channel is trained.
  r.coef = fit.coef.empty() ? std::vector<float>(static_cast<size_t>(LAYERS) * set_coefficient_count(ch.set), 0.0f) : fit.coef;
  if (ch.co2) r.co2_coef = fit.co2.empty() ? std::vector<float>(static_cast<size_t>(LAYERS) * RTA_CO2_COEFS, 0.0f) : fit.co2;
  return r;
}

}  // namespace l2kit
