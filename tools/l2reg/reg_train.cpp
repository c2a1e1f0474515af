// The trainer of the regression files (reg_train.h).
#include "reg_train.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "instrument.h"
#include "kit_eval.h"
#include "kit_files.h"
#include "kit_grid.h"
#include "kit_model.h"
#include "kit_parallel.h"
#include "kit_scenes.h"
#include "kit_truth.h"
#include "l2_rad.h"
#include "l2reg_model.h"
#include "mw_models.h"
#include "npy.h"
#include "pgs_pc.h"
#include "pgs_smf.h"
#include "file_lookup.h"
#include "pliv_ret_control.h"
#include "pliv_retrieval.h"
#include "reg_apply.h"
#include "reg_linalg.h"
#include "science.h"
#include "vesk_rta_common.h"

namespace l2reg {

namespace {

using l2kit::SURFACE_HINGES;

constexpr double REFERENCE_TAI = 329820091.0;   // 2003-06-15
constexpr int BINS = 15;
constexpr int VIEWS = BINS + 1;                 // nadir, then the bins
constexpr int SCORES = 200;
constexpr int CLASS_SCORES = 198;               // class rows hold 1 + scores + 2 angle terms <= 201
constexpr int CLASSES = 4;
constexpr int MAX_COV_SAMPLES = 8000;
constexpr int MAX_WINDOWS = 40;
constexpr int MAX_LIST = 500;
constexpr double RIDGE = 1e-8;
constexpr double NA = 6.02214208e23;            // Avogadro's number of colden
constexpr double MW_H2O = 18.0152, MW_O3 = 47.9982;
constexpr float DEG_TO_RAD = 0.017453292f;

bool make_dir(const std::string& d) { return mkdir(d.c_str(), 0755) == 0 || errno == EEXIST; }

int fail(const std::string& what) {
  std::fprintf(stderr, "l2reg: %s\n", what.c_str());
  return 1;
}

// The support pressures of the records (the kit's grid).
const std::vector<float>& support() {
  static const std::vector<float> p = [] {
    std::vector<float> v(L2_LEVELS);
    l2kit::support_pressures(v.data());
    return v;
  }();
  return p;
}

// Mass mixing ratio (g/kg) of layer l (1-based) of a layer amount, as colden inverts it.
double mixing_ratio(double cd, int l, double mw) {
  const std::vector<float>& p = support();
  const double dp = static_cast<double>(p[l - 1]) - (l > 1 ? p[l - 2] : 0.0f);
  return cd * mw * 1000.0 / (NA * dp);
}

// The water mass mixing ratio (g/kg) of layer l as the physical retrieval converts it (the
// layer's air mass dp / g).
double physical_mixing_ratio(double cd, int l) {
  const std::vector<float>& p = support();
  const double dp = static_cast<double>(p[l - 1]) - (l > 1 ? p[l - 2] : 0.0f);
  const double s = cd * MW_H2O / (dp * 1000.0 / 980.665 * NA);
  return 1000.0 * s / (1.0 - s);
}

// ---------------------------------------------------------------------------------------
// States and their radiances.

struct sample_set {
  std::vector<level2_data> states;   // per state
  std::vector<int> item;             // first simulation item of each state
};

}  // namespace

// A state of set s (0 day, 1 night) drawn from `seed`.
level2_data draw_state(uint64_t seed, int s, int i, bool clouds) {
  synthmodel::random_stream r(l2kit::scene_seed(seed, 2 * i + s));
  l2kit::fov_geometry g;
  g.time = REFERENCE_TAI;
  g.lat = std::asin(r.between(-0.985, 0.985)) * 180.0 / 3.14159265358979323846;
  g.lon = r.between(-180.0, 180.0);
  const double u = r.uniform();
  g.land_frac = u < 0.6 ? 0.0f : u < 0.9 ? 1.0f : static_cast<float>(r.between(0.1, 0.9));
  g.topog = g.land_frac > 0.5f ? static_cast<float>(r.between(0.0, 2500.0)) : 0.0f;
  g.sat_height = l2kit::SATELLITE_HEIGHT_KM;
  g.solzen = s == 0 ? static_cast<float>(r.between(10.0, 80.0)) : 120.0f;
  l2kit::truth_options o;
  o.clouds = clouds;
  level2_data rec{};
  l2kit::draw_truth(l2kit::scene_seed(seed + 7u, 2 * i + s), g, o, rec);
  return rec;
}

namespace {

float view_angle(int view) { return view == 0 ? 0.0f : l2kit::sensing_column_angle(view); }

class normal_stream {
 public:
  explicit normal_stream(uint64_t seed) : s_(seed) {}
  double next() {
    const double u1 = 1.0 - s_.uniform(), u2 = s_.uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * 3.14159265358979323846 * u2);
  }
  double uniform() { return s_.uniform(); }

 private:
  synthmodel::random_stream s_;
};

// Everything simulated: per item (a state) and view the radiances of every channel (clean
// at nadir, noisy at the bins), the signed view angle per bin, and whether the model took
// the state.
struct simulation {
  int nchan = 0;
  int items = 0;
  std::vector<float> rad;      // items x VIEWS x nchan
  std::vector<float> angle;    // items x VIEWS
  std::vector<char> ok;        // items
  const float* at(int item, int view) const {
    return rad.data() + (static_cast<size_t>(item) * VIEWS + view) * static_cast<size_t>(nchan);
  }
};

bool simulate(const std::vector<const level2_data*>& states, uint64_t seed, int workers, simulation& sim) {
  const int n = static_cast<int>(states.size());
  const int nchan = freqs.nchan_ir;
  sim.nchan = nchan;
  sim.items = n;
  const size_t per = static_cast<size_t>(VIEWS) * nchan;
  l2kit::shared_memory clean(static_cast<size_t>(n) * per * sizeof(float)), good(static_cast<size_t>(n));
  const bool ran = l2kit::run_items(n, workers, "l2reg simulation", [&](int i) {
    auto rec = std::make_unique<level2_data>(*states[i]);
    float* out = clean.as<float>() + static_cast<size_t>(i) * per;
    bool all = true;
    l2kit::channel_path path;
    for (int v = 0; v < VIEWS; ++v) {
      rec->scanang = view_angle(v);
      l2kit::prepared_state p;
      if (!l2kit::prepare_state(*rec, l2kit::SATELLITE_HEIGHT_KM, rec->scanang, p)) {
        all = false;
        break;
      }
      for (int c = 0; c < nchan; ++c) {
        float r = L2_FILL;
        if (l2kit::fast_path(c + 1, p, path)) r = l2kit::radiances(c + 1, p, path).clear;
        if (!(r > 0.0f)) all = false;
        out[static_cast<size_t>(v) * nchan + c] = r;
      }
    }
    good.as<char>()[i] = all ? 1 : 0;
  });
  if (!ran) return false;
  sim.rad.assign(clean.as<float>(), clean.as<float>() + static_cast<size_t>(n) * per);
  sim.ok.assign(good.as<char>(), good.as<char>() + n);
  sim.angle.assign(static_cast<size_t>(n) * VIEWS, 0.0f);
  for (int i = 0; i < n; ++i) {
    normal_stream noise(l2kit::scene_seed(seed ^ 0x5EEDull, i));
    for (int v = 1; v < VIEWS; ++v) {
      const float a = view_angle(v);
      sim.angle[static_cast<size_t>(i) * VIEWS + v] = noise.uniform() < 0.5 ? -a : a;
      float* r = sim.rad.data() + static_cast<size_t>(i) * per + static_cast<size_t>(v) * nchan;
      for (int c = 0; c < nchan; ++c) r[c] += static_cast<float>(noise.next() * l2kit::channel_nedn(c + 1));
    }
  }
  return true;
}

// The misfit that the physical retrieval's two steps cannot remove, on the training
// samples: the observation less the fast model at the profiles the step retrieves taken
// from the truth (the temperature step: the truth's temperatures and skin; the water step:
// the truth's water), with what the step does not retrieve taken as the stage has it (the
// guess's surface and ozone; in the temperature step the guess's water, in the water step
// the guess's temperatures and skin, whose error the temperature step reduces only a little;
// the kit's reference carbon dioxide, methane and carbon monoxide), in NEdN units squared, averaged
// over the step's channels. The retrieval takes the cloud-cleared radiance noise as its
// noise; this misfit is a noise the size of that noise times its square root, which the
// step's solution weighs exactly as a background weight equal to the mean (gammas_temp,
// gammas_h2o).
struct unknown_misfit {
  double sum[2] = {0.0, 0.0};
  long n[2] = {0, 0};
  long samples = 0;
  void add(const level2_data& truth, const level2_data& guess, const observation& obs, const std::vector<int>& temp,
           const std::vector<int>& h2o) {
    static level2_data reference;
    if (reference.CO2ppmv == 0.0f) l2kit::reference_truth(reference);
    auto rec = std::make_unique<level2_data>(guess);
    rec->CO2ppmv = reference.CO2ppmv;
    std::copy(std::begin(reference.CH4CDSup), std::end(reference.CH4CDSup), rec->CH4CDSup);
    std::copy(std::begin(reference.COCDSup), std::end(reference.COCDSup), rec->COCDSup);
    std::copy(std::begin(truth.TAirSup), std::end(truth.TAirSup), rec->TAirSup);
    rec->TSurfStd = truth.TSurfStd;
    rec->scanang = view_angle(obs.bin);
    bool counted = false;
    for (int step = 0; step < 2; ++step) {
      if (step == 1) {
        std::copy(std::begin(truth.H2OCDSup), std::end(truth.H2OCDSup), rec->H2OCDSup);
        std::copy(std::begin(guess.TAirSup), std::end(guess.TAirSup), rec->TAirSup);
        rec->TSurfStd = guess.TSurfStd;
      }
      l2kit::prepared_state p;
      if (!l2kit::prepare_state(*rec, l2kit::SATELLITE_HEIGHT_KM, rec->scanang, p)) continue;
      l2kit::channel_path path;
      for (int c : step == 0 ? temp : h2o) {
        if (!l2kit::fast_path(c, p, path)) continue;
        const double r = l2kit::radiances(c, p, path).clear;
        const double d = (obs.rad[c - 1] - r) / l2kit::channel_nedn(c);
        sum[step] += d * d;
        ++n[step];
        counted = true;
      }
    }
    if (counted) ++samples;
  }
  float gamma(int step) const { return n[step] > 0 ? static_cast<float>(sum[step] / n[step]) : 1.0f; }
};

// ---------------------------------------------------------------------------------------
// Regression targets.

// The solution elements of the four passes.
struct element {
  const char* code;
  int level;
};
std::vector<std::vector<element>> pass_layout() {
  std::vector<std::vector<element>> p(4);
  for (int l = 1; l <= 99; ++l) p[0].push_back({"tmp", l});
  p[0].push_back({"tsf", 0});
  for (const char* code : {"lmr", "h2o"})
    for (int l = 51; l <= 100; ++l) p[1].push_back({code, l});
  for (int l = 1; l <= 99; ++l) p[2].push_back({"lno", l});
  for (const char* code : {"ire", "irr"})
    for (int h = 1; h <= SURFACE_HINGES; ++h) p[3].push_back({code, h});
  return p;
}

double element_target(const level2_data& r, const element& e) {
  const std::string c = e.code;
  if (c == "tmp") return r.TAirSup[e.level - 1];
  if (c == "tsf") return r.TSurfStd;
  if (c == "lmr") return std::log(mixing_ratio(r.H2OCDSup[e.level - 1], e.level, MW_H2O));
  if (c == "h2o") return mixing_ratio(r.H2OCDSup[e.level - 1], e.level, MW_H2O);
  if (c == "lno") return std::log(mixing_ratio(r.O3CDSup[e.level - 1], e.level, MW_O3));
  if (c == "ire") return r.emisIRStd[e.level - 1];
  return r.rhoIRStd[e.level - 1];
}

// The class-scheme rows written, in ascending order (the emissivity rows last, the last
// of them closing the class).
std::vector<int> class_rows() {
  std::vector<int> rows;
  const auto row = [](int level, int kind) { return kind + (level - 1) * PLIV_CLASS_STRIDE; };
  for (int i = 1; i <= 100; ++i) {
    const bool levels = i <= 97 || i == 99;
    if (i <= 97 || i >= 99) rows.push_back(row(i, 1));
    if (levels && i >= 46) {
      rows.push_back(row(i, 2));
      rows.push_back(row(i, 3));
    }
    if (levels) rows.push_back(row(i, 4));
  }
  for (int h = 1; h <= SURFACE_HINGES; ++h) rows.push_back(400 + h);
  std::sort(rows.begin(), rows.end());
  return rows;
}

double row_target(const level2_data& r, int jj) {
  if (jj > 400) return r.emisIRStd[jj - 401];
  const int level = (jj - 1) / PLIV_CLASS_STRIDE + 1, kind = (jj - 1) % PLIV_CLASS_STRIDE + 1;
  if (kind == 1) return level == 100 ? r.TSurfStd : level == 99 ? r.TSurfAir : r.TAirSup[level - 1];
  const int layer = level == 99 ? r.nSurfSup : level;
  if (kind == 4) return std::log(mixing_ratio(r.O3CDSup[layer - 1], layer, MW_O3));
  const double q = mixing_ratio(r.H2OCDSup[layer - 1], layer, MW_H2O);
  return kind == 2 ? q : std::log(q);
}

// ---------------------------------------------------------------------------------------
// Channel tables.

std::vector<int> channels_in(const std::vector<std::pair<double, double>>& bands, int most,
                             const std::vector<char>& excluded = {}) {
  std::vector<int> in;
  for (int c = 1; c <= freqs.nchan_ir; ++c) {
    if (static_cast<size_t>(c) <= excluded.size() && excluded[c - 1]) continue;
    const double nu = freqs.freq[freqs_ir_index(c)];
    for (const auto& b : bands)
      if (nu >= b.first && nu <= b.second) {
        in.push_back(c);
        break;
      }
  }
  if (static_cast<int>(in.size()) <= most) return in;
  std::vector<int> out;
  for (int k = 0; k < most; ++k) out.push_back(in[static_cast<size_t>(k) * in.size() / most]);
  return out;
}

std::vector<float> frequencies(const std::vector<int>& ch) {
  std::vector<float> f;
  for (int c : ch) f.push_back(freqs.freq[freqs_ir_index(c)]);
  return f;
}

// Support level (1-based) of the weighting-function peak of channel ich on a prepared path.
int peak_level(int ich, const l2kit::prepared_state& p) {
  l2kit::channel_path c;
  if (!l2kit::fast_path(ich, p, c)) return 0;
  int best = 1;
  double best_w = -1.0;
  for (int l = 1; l <= p.nlay; ++l) {
    const double above = l == 1 ? 1.0 : c.tau[l - 2];
    const double w = (above - c.tau[l - 1]) / std::log(vesk_rta_common.rta_plev[l] / vesk_rta_common.rta_plev[l - 1]);
    if (w > best_w) {
      best_w = w;
      best = l;
    }
  }
  return best;
}

// Per channel: whether its clear nadir radiance in the kit's reference state changes by
// more than its NEdN when the water is 50 % more. The temperature step of the physical
// retrieval fits its channels with the water held at the guess's, so a channel that sees
// the water would carry the guess's water error into the temperatures.
std::vector<char> water_sensitive() {
  auto ref = std::make_unique<level2_data>();
  l2kit::reference_truth(*ref);
  ref->sat_height = l2kit::SATELLITE_HEIGHT_KM;
  auto wet = std::make_unique<level2_data>(*ref);
  for (float& q : wet->H2OCDSup) q *= 1.5f;
  l2kit::prepared_state nadir, pq;
  l2kit::prepare_state(*ref, l2kit::SATELLITE_HEIGHT_KM, 0.0f, nadir);
  l2kit::prepare_perturbed(*wet, nadir, pq);
  std::vector<char> out(static_cast<size_t>(freqs.nchan_ir), 1);
  l2kit::channel_path a, b;
  for (int c = 1; c <= freqs.nchan_ir; ++c) {
    if (!l2kit::fast_path(c, nadir, a) || !l2kit::fast_path(c, pq, b)) continue;
    const float d = l2kit::radiances(c, pq, b).clear - l2kit::radiances(c, nadir, a).clear;
    out[c - 1] = std::fabs(d) > l2kit::channel_nedn(c) ? 1 : 0;
  }
  return out;
}

lookup_file make_lookup() {
  auto ref = std::make_unique<level2_data>();
  l2kit::reference_truth(*ref);
  ref->sat_height = l2kit::SATELLITE_HEIGHT_KM;
  auto warm = std::make_unique<level2_data>(*ref), wet = std::make_unique<level2_data>(*ref);
  for (float& t : warm->TAirSup) t += 5.0f;
  warm->TSurfAir += 5.0f;
  warm->TSurfStd += 5.0f;
  for (float& q : wet->H2OCDSup) q *= 1.5f;
  l2kit::prepared_state nadir, side, pw, pq;
  l2kit::prepare_state(*ref, l2kit::SATELLITE_HEIGHT_KM, 0.0f, nadir);
  l2kit::prepare_state(*ref, l2kit::SATELLITE_HEIGHT_KM, l2kit::sensing_column_angle(BINS), side);
  l2kit::prepare_perturbed(*warm, nadir, pw);
  l2kit::prepare_perturbed(*wet, nadir, pq);
  lookup_file f;
  for (int c = 1; c <= freqs.nchan_ir; ++c) {
    const int peak = peak_level(c, nadir);
    f.lines.push_back({c, freqs.freq[freqs_ir_index(c)], peak, peak_level(c, pw) - peak, peak_level(c, pq) - peak,
                       peak_level(c, side) - peak});
  }
  return f;
}

// ---------------------------------------------------------------------------------------
// Rating.

struct rating {
  double ssq = 0;
  long n = 0;
  long failed = 0;
  double rms() const { return n ? std::sqrt(ssq / n) : 0.0; }
};

// The cloud-clearing score of radiances rad (channels 1..nchan) in set dn of the pass scheme
// loaded, through the regression stage's own routine (calc_pc: the out-of-span norm of the
// NEdN-normalised predictors over the eigenvectors), without its test against the limit.
float clear_score(int32_t dn, const float* rad, int nchan) {
  pliv_reg_work& w = pliv_fg_work;
  std::fill(std::begin(w.veskx_cc), std::end(w.veskx_cc), L2_FILL);
  std::copy(rad, rad + nchan, w.veskx_cc);
  const int32_t scoreon = pliv_ret_control.scoreon;
  pliv_ret_control.scoreon = 0;
  static level2_data rec;
  rec.dn = dn;
  int32_t rc = 0;
  const int32_t p = 1, fp = 1, ss = 1;
  calc_pc(p, rec, fp, ss, rc);
  pliv_ret_control.scoreon = scoreon;
  return rc == 0 ? rec.Initial_CC_score : L2_FILL;
}

// The limit of the cloud-clearing score from the scores of clear samples at one spot's
// noise: the 99.9th percentile (nearest rank) with a margin of a quarter. Any clearing that
// leaves no more noise than one clear spot has and no cloud to speak of passes; what the
// clear eigenvectors cannot explain beyond that fails the regression.
struct score_figures {
  float median = 0, q999 = 0, largest = 0, limit = 0;
  long samples = 0;
};
constexpr float SCORE_MARGIN = 1.25f;
score_figures score_limit(std::vector<float> scores) {
  score_figures f;
  std::erase_if(scores, [](float v) { return !(v >= 0.0f); });
  if (scores.empty()) return f;
  std::sort(scores.begin(), scores.end());
  const size_t n = scores.size();
  f.samples = static_cast<long>(n);
  f.median = scores[n / 2];
  f.q999 = scores[std::min(n - 1, static_cast<size_t>(std::ceil(0.999 * static_cast<double>(n))) - 1)];
  f.largest = scores.back();
  f.limit = SCORE_MARGIN * f.q999;
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------------------

void state_words(const level2_data& r, float* w) {
  std::copy(r.TAirSup, r.TAirSup + 100, w);
  std::copy(r.H2OCDSup, r.H2OCDSup + 100, w + 100);
  std::copy(r.O3CDSup, r.O3CDSup + 100, w + 200);
  w[300] = r.TSurfStd;
  w[301] = r.TSurfAir;
  w[302] = r.PSurfStd;
  w[303] = r.landFrac;
  w[304] = static_cast<float>(r.nSurfSup);
  w[305] = static_cast<float>(r.Latitude);
}

level2_data state_record(const float* w, int32_t dn) {
  level2_data r{};
  std::copy(w, w + 100, r.TAirSup);
  std::copy(w + 100, w + 200, r.H2OCDSup);
  std::copy(w + 200, w + 300, r.O3CDSup);
  r.TSurfStd = w[300];
  r.TSurfAir = w[301];
  r.PSurfStd = w[302];
  r.landFrac = w[303];
  r.nSurfSup = static_cast<int32_t>(w[304]);
  r.Latitude = w[305];
  r.dn = dn;
  return r;
}

level2_data start_record(const level2_data& truth) {
  level2_data r = truth;
  std::fill(std::begin(r.TAirSup), std::end(r.TAirSup), 250.0f);
  r.TSurfAir = r.TSurfStd = 250.0f;
  r.MWSurfClass = static_cast<int8_t>(truth.landFrac > 0.01f ? MW_LAND : MW_OCEAN);
  return r;
}

std::vector<int> rated_levels() {
  std::vector<int> v;
  for (int l = 1; l <= L2_LEVELS; ++l)
    if (support()[l - 1] >= 300.0f && support()[l - 1] <= 700.0f) v.push_back(l);
  return v;
}

void set_trained_namelist(int32_t reg_type) {
  pliv_ret_control_block& c = pliv_ret_control;
  c.land_emis_reg = c.land_sfct_reg = c.ocean_emis_reg = c.ocean_sfct_reg = 1;
  c.nch_mw = PLIV_NCH_MW;
  for (pliv_reg_set& s : c.reg_set) {
    s.new_scheme = reg_type;
    s.llev = L2_LEVELS;
    s.n_emis = SURFACE_HINGES;
    std::copy(l2kit::SURFACE_HINGE_NU, l2kit::SURFACE_HINGE_NU + SURFACE_HINGES, s.freqemis);
  }
}

bool install_trained_pcf(const std::string& coef_dir, const std::string& out_dir, const std::string& msg_dir) {
  const std::string path = out_dir + "/trained.pcf";
  if (!l2kit::install_pcf(path, coef_dir, "", out_dir, msg_dir)) return false;
  // The kit's file with the trained files added to its support input files, and the
  // encoding of the covariance.
  std::ifstream in(path);
  std::ostringstream o;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("?   SUPPORT OUTPUT FILES", 0) == 0)
      for (const written_file& f : startup_file_names(false))
        o << f.lid << "|" << f.name << "|" << out_dir << "|||" << f.met << "|1\n";
    if (line.rfind("?   INTERMEDIATE INPUT", 0) == 0) o << "32051|format of 2051|text\n";
    o << line << "\n";
  }
  in.close();
  std::ofstream f(path);
  f << o.str();
  f.close();
  if (!f.good()) return false;
  pgs_pc_reset();
  pgs_smf_reset();
  vers_cache_reset();
  return true;
}

void load_trained(int32_t reg_type) {
  set_trained_namelist(reg_type);
  int32_t status = 0;
  const int32_t iprt = 0;
  read_coef(iprt, status, REFERENCE_TAI);
}

namespace {

// The mean of the truth states of a set as the pass scheme's training mean: temperatures,
// water and ozone layer amounts, a spare block, emissivity and reflectivity at the hinge
// points, the skin and two spare values.
std::vector<float> training_mean(const std::vector<const level2_data*>& states) {
  std::vector<double> sum(4 * L2_LEVELS + 2 * SURFACE_HINGES + 3, 0.0);
  for (const level2_data* r : states) {
    for (int k = 0; k < L2_LEVELS; ++k) {
      sum[k] += r->TAirSup[k];
      sum[L2_LEVELS + k] += r->H2OCDSup[k];
      sum[2 * L2_LEVELS + k] += r->O3CDSup[k];
    }
    for (int h = 0; h < SURFACE_HINGES; ++h) {
      sum[4 * L2_LEVELS + h] += r->emisIRStd[h];
      sum[4 * L2_LEVELS + SURFACE_HINGES + h] += r->rhoIRStd[h];
    }
    sum[4 * L2_LEVELS + 2 * SURFACE_HINGES] += r->TSurfStd;
  }
  std::vector<float> mean;
  for (double v : sum) mean.push_back(static_cast<float>(states.empty() ? 0.0 : v / states.size()));
  return mean;
}

// One fit: coefficients c[t * n + i] of predictor i for target t; a failed solve is fatal
// for the trainer.
bool fit(const normal_equations& ne, std::vector<double>& c, const std::string& what) {
  if (ne.solve(RIDGE, c)) return true;
  std::fprintf(stderr, "l2reg: the fit of %s failed (%ld samples)\n", what.c_str(), ne.samples());
  return false;
}

}  // namespace

int train(const train_options& o) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!make_dir(o.out_dir)) return fail("cannot create " + o.out_dir);
  if (!l2kit::install_pcf(o.out_dir + "/kit.pcf", o.coef_dir, "", o.out_dir, o.msg_dir))
    return fail("cannot write the process-control file");
  l2kit::name_status_log_on_early_exit("l2reg", o.out_dir + "/LogStatus");
  l2kit::load_model(REFERENCE_TAI);
  const int nchan = freqs.nchan_ir;
  if (nchan < 2) return fail("the kit has fewer than two channels");
  const int npc = std::min({o.npc, nchan, SCORES});
  const int npc_reg = std::min(npc, CLASS_SCORES);
  std::vector<float> nedn(static_cast<size_t>(nchan));
  for (int c = 0; c < nchan; ++c) nedn[c] = l2kit::channel_nedn(c + 1);

  // States: per set (0 day, 1 night) the training and the held-out ones, one item each.
  const int count[2] = {o.train_states, o.test_states};
  std::vector<level2_data> states[2][2];
  std::vector<const level2_data*> items;
  int base[2][2];
  for (int s = 0; s < 2; ++s)
    for (int g = 0; g < 2; ++g) {
      states[s][g].resize(static_cast<size_t>(count[g]));
      for (int i = 0; i < count[g]; ++i) states[s][g][i] = draw_state(o.seed + (g == 0 ? 0u : HELDOUT_SEED_OFFSET), s, i);
    }
  for (int s = 0; s < 2; ++s)
    for (int g = 0; g < 2; ++g) {
      base[s][g] = static_cast<int>(items.size());
      for (const level2_data& r : states[s][g]) items.push_back(&r);
    }
  simulation sim;
  if (!simulate(items, o.seed, o.workers, sim)) return fail("the simulation failed");
  const auto item_of = [&](int s, int g, int i) { return base[s][g] + i; };
  const double sim_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  // Mean and covariance of the normalised radiances at the bins of the training samples.
  std::vector<double> avg(static_cast<size_t>(nchan), 0.0);
  long total = 0;
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < count[0]; ++i) {
      const int it = item_of(s, 0, i);
      if (!sim.ok[it]) continue;
      for (int v = 1; v < VIEWS; ++v, ++total)
        for (int c = 0; c < nchan; ++c) avg[c] += sim.at(it, v)[c] / nedn[c];
    }
  if (total < nchan) return fail("too few training samples for the eigenvectors");
  for (double& a : avg) a /= static_cast<double>(total);
  std::vector<float> avg_f(avg.begin(), avg.end());
  const long stride = (total + MAX_COV_SAMPLES - 1) / MAX_COV_SAMPLES;
  std::vector<double> cov(static_cast<size_t>(nchan) * nchan, 0.0), dev(static_cast<size_t>(nchan));
  long k_sample = 0, used = 0;
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < count[0]; ++i) {
      const int it = item_of(s, 0, i);
      if (!sim.ok[it]) continue;
      for (int v = 1; v < VIEWS; ++v, ++k_sample) {
        if (k_sample % stride != 0) continue;
        ++used;
        for (int c = 0; c < nchan; ++c) dev[c] = sim.at(it, v)[c] / nedn[c] - avg[c];
        for (int j = 0; j < nchan; ++j) {
          double* col = cov.data() + static_cast<size_t>(j) * nchan;
          for (int c = j; c < nchan; ++c) col[c] += dev[c] * dev[j];
        }
      }
    }
  for (double& x : cov) x /= static_cast<double>(std::max(used - 1, 1L));
  std::vector<double> eigval, eigvec;
  if (!symmetric_eigen(cov, nchan, eigval, eigvec)) return fail("the eigen-decomposition failed");
  eigen_file eigen;
  eigen.nchan = nchan;
  eigen.npc = npc;
  eigen.description = "eigenvectors of the NEdN-normalised clear radiances of the level-2 data kit (synthetic)";
  eigen.avg = avg_f;
  eigen.norm = nedn;
  for (double v : eigval) eigen.eigval.push_back(static_cast<float>(std::max(v, 0.0)));
  for (int k = 0; k < npc; ++k)
    eigen.vectors.emplace_back(eigvec.begin() + static_cast<long>(k) * nchan, eigvec.begin() + static_cast<long>(k + 1) * nchan);

  // Scores of every item and view, as the regression stage computes them.
  std::vector<float> scores(static_cast<size_t>(sim.items) * VIEWS * npc, 0.0f);
  const auto score_at = [&](int it, int v) { return scores.data() + (static_cast<size_t>(it) * VIEWS + v) * npc; };
  {
    std::vector<float> bt(static_cast<size_t>(nchan));
    for (int it = 0; it < sim.items; ++it) {
      if (!sim.ok[it]) continue;
      for (int v = 0; v < VIEWS; ++v) {
        const float* r = sim.at(it, v);
        for (int c = 0; c < nchan; ++c) bt[c] = r[c] / nedn[c] - avg_f[c];
        for (int k = 0; k < npc; ++k) {
          double sum = 0.0;
          for (int c = 0; c < nchan; ++c) sum += static_cast<double>(eigen.vectors[k][c]) * bt[c];
          score_at(it, v)[k] = static_cast<float>(sum);
        }
      }
    }
  }

  // Angle correction: the nadir scores from those at each bin, both sets pooled.
  const int N = npc + 1;
  angle_file angle;
  std::vector<float> corrected(scores.size(), 0.0f);
  const auto corrected_at = [&](int it, int v) { return corrected.data() + (static_cast<size_t>(it) * VIEWS + v) * npc; };
  for (int b = 1; b <= BINS; ++b) {
    normal_equations ne(N, npc);
    std::vector<double> x(static_cast<size_t>(N)), y(static_cast<size_t>(npc));
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < count[0]; ++i) {
        const int it = item_of(s, 0, i);
        if (!sim.ok[it]) continue;
        for (int k = 0; k < npc; ++k) {
          x[k] = score_at(it, b)[k];
          y[k] = score_at(it, 0)[k];
        }
        x[npc] = 1.0;
        ne.add(x.data(), y.data());
      }
    std::vector<double> c;
    if (!fit(ne, c, "the angle correction of bin " + std::to_string(b))) return 1;
    angle_block blk;
    blk.label = "view-angle bin " + std::to_string(b);
    blk.title = "scores at the bin to nadir scores";
    blk.n = N;
    for (int m = 0; m < npc; ++m) {
      std::vector<float> row;
      for (int k = 0; k <= npc; ++k) row.push_back(e13_5(static_cast<float>(c[static_cast<size_t>(m) * N + k])));
      blk.rows.push_back(row);
    }
    for (int it = 0; it < sim.items; ++it) {
      if (!sim.ok[it]) continue;
      for (int m = 0; m < npc; ++m) {
        float v = blk.rows[m][npc];
        for (int k = 0; k < npc; ++k) v += blk.rows[m][k] * score_at(it, b)[k];
        corrected_at(it, b)[m] = v;
      }
    }
    angle.blocks.push_back(blk);
  }

  startup_files files;
  files.lookup = make_lookup();
  files.freq_pc = make_freq_list("predictor channels of the regression (level-2 data kit, synthetic)",
                                 frequencies(channels_in({{0.0, 1e9}}, nchan)));
  // Each step's channels where its own variable dominates: the temperature step's in the
  // carbon-dioxide bands and the window without the channels that see the water, the water
  // step's in the water band and seeing the water (not the window, whose misfit is the
  // guess's surface).
  const std::vector<char> wet = water_sensitive();
  std::vector<char> dry(wet.size());
  for (size_t k = 0; k < wet.size(); ++k) dry[k] = !wet[k];
  const std::vector<int> temp_channels = channels_in({{650, 780}, {790, 980}, {2180, 2420}}, MAX_LIST, wet);
  const std::vector<int> h2o_channels = channels_in({{1250, 1650}}, MAX_LIST, dry);
  files.freq_temp = make_freq_list("temperature channels of the initial retrieval (level-2 data kit, synthetic)",
                                   frequencies(temp_channels));
  files.freq_h2o = make_freq_list("water-vapour channels of the initial retrieval (level-2 data kit, synthetic)",
                                  frequencies(h2o_channels));
  files.angle = angle;

  // Pass scheme per set.
  const std::vector<std::vector<element>> layout = pass_layout();
  std::vector<element> all;
  for (const auto& p : layout) all.insert(all.end(), p.begin(), p.end());
  for (int s = 0; s < 2; ++s) {
    normal_equations ne(N, static_cast<int>(all.size()));
    std::vector<double> x(static_cast<size_t>(N)), y(all.size());
    std::vector<const level2_data*> train_states;
    for (int i = 0; i < count[0]; ++i) {
      const int it = item_of(s, 0, i);
      if (!sim.ok[it]) continue;
      const level2_data& r = states[s][0][i];
      train_states.push_back(&r);
      for (size_t t = 0; t < all.size(); ++t) y[t] = element_target(r, all[t]);
      for (int b = 1; b <= BINS; ++b) {
        for (int k = 0; k < npc; ++k) x[k] = corrected_at(it, b)[k];
        x[npc] = 1.0;
        ne.add(x.data(), y.data());
      }
    }
    std::vector<double> c;
    if (!fit(ne, c, std::string("the pass scheme of the ") + (s == 0 ? "day" : "night"))) return 1;
    pass_file& pf = files.pass[s];
    pf.npass = static_cast<int32_t>(layout.size());
    pf.mean_nlev = L2_LEVELS;
    pf.mean_nemis = SURFACE_HINGES;
    pf.pres_reg = support();
    pf.hinges.assign(l2kit::SURFACE_HINGE_NU, l2kit::SURFACE_HINGE_NU + SURFACE_HINGES);
    pf.train_mean = training_mean(train_states);
    size_t t = 0;
    for (const auto& elements : layout) {
      pass p;
      p.npc = npc;
      for (const element& e : elements) {
        pass_element pe{e.code, e.level, {}};
        for (int k = 0; k < npc; ++k) pe.coef.push_back(static_cast<float>(c[t * N + k]));
        p.soln_mean.push_back(static_cast<float>(c[t * N + npc]));
        p.elements.push_back(pe);
        ++t;
      }
      pf.passes.push_back(p);
    }
  }

  // Class scheme per set and view-angle class.
  const std::vector<int> rows = class_rows();
  const int ncr = npc_reg + 2;
  for (int s = 0; s < 2; ++s) {
    class_file& cf = files.cls[s];
    cf.header = {"class-scheme regression of the level-2 data kit (synthetic)",
                 "predictors: scores / sqrt(eigenvalue), 1 - cos(view angle), view angle below 0"};
    cf.nagle = CLASSES;
    cf.npc_reg = npc_reg;
    cf.namsu_reg = cf.nhsb_reg = 0;
    cf.classes.clear();
    for (int cls = 1; cls <= CLASSES; ++cls) {
      normal_equations ne(ncr + 1, static_cast<int>(rows.size()));
      std::vector<double> x(static_cast<size_t>(ncr + 1)), y(rows.size());
      for (int i = 0; i < count[0]; ++i) {
        const int it = item_of(s, 0, i);
        if (!sim.ok[it]) continue;
        const level2_data& r = states[s][0][i];
        for (size_t t = 0; t < rows.size(); ++t) y[t] = row_target(r, rows[t]);
        for (int b = 1; b <= BINS; ++b) {
          const float theta = sim.angle[static_cast<size_t>(it) * VIEWS + b];
          const float a1 = 1.0f - std::cos(theta * DEG_TO_RAD);
          if (pliv_view_class(1.0f - a1, CLASSES) != cls) continue;
          x[0] = 1.0;
          for (int k = 0; k < npc_reg; ++k) x[1 + k] = score_at(it, b)[k] / std::sqrt(eigen.eigval[k]);
          x[1 + npc_reg] = a1;
          x[2 + npc_reg] = theta < 0.0f ? 1.0 : 0.0;
          ne.add(x.data(), y.data());
        }
      }
      std::vector<double> c;
      if (!fit(ne, c, "class " + std::to_string(cls))) return 1;
      std::vector<coef_record> records;
      for (size_t t = 0; t < rows.size(); ++t) {
        coef_record rec{rows[t], ncr, {}};
        for (int k = 0; k <= ncr; ++k) rec.coef.push_back(static_cast<float>(c[t * (ncr + 1) + k]));
        records.push_back(rec);
      }
      cf.classes.push_back(records);
    }
  }

  // Surface regression, both sets pooled.
  const std::vector<int> windows = channels_in({{780, 980}, {1080, 1240}, {2450, 2680}}, MAX_WINDOWS);
  if (windows.empty()) return fail("the kit has no window channel for the surface regression");
  {
    surface_file& sf = files.surface;
    sf.header = {"surface regression of the level-2 data kit (synthetic): skin temperature and emissivity",
                 "types 1 land, 2 sea; 3 and 4 (ice, snow) take the land fit"};
    sf.channels = windows;
    sf.nsfc_ch = static_cast<int32_t>(windows.size());
    sf.freq = frequencies(windows);
    sf.nsfc_extra = PLIV_SFC_EXTRA;
    sf.nsfc_type = PLIV_SFC_TYPES_USED;
    const int np = 1 + sf.nsfc_ch + PLIV_SFC_EXTRA, nt = 1 + SURFACE_HINGES;
    std::vector<normal_equations> ne(3, normal_equations(np, nt));   // land, sea, both
    std::vector<double> x(static_cast<size_t>(np)), y(static_cast<size_t>(nt));
    for (int s = 0; s < 2; ++s)
      for (int i = 0; i < count[0]; ++i) {
        const int it = item_of(s, 0, i);
        if (!sim.ok[it]) continue;
        const level2_data& r = states[s][0][i];
        y[0] = r.TSurfStd;
        for (int h = 0; h < SURFACE_HINGES; ++h) y[1 + h] = r.emisIRStd[h];
        for (int b = 1; b <= BINS; ++b) {
          const float theta = sim.angle[static_cast<size_t>(it) * VIEWS + b];
          x[0] = 1.0;
          for (size_t w = 0; w < windows.size(); ++w) {
            const float rad = sim.at(it, b)[windows[w] - 1];
            x[1 + w] = rad > 0.0f ? brtemp(sf.freq[w], rad) : 0.0;
          }
          x[1 + windows.size()] = 1.0f - std::cos(theta * DEG_TO_RAD);
          x[2 + windows.size()] = theta < 0.0f ? 1.0 : 0.0;
          ne[r.landFrac > 0.01f ? 0 : 1].add(x.data(), y.data());
          ne[2].add(x.data(), y.data());
        }
      }
    std::vector<std::vector<coef_record>> fitted;
    for (int t = 0; t < 2; ++t) {
      const normal_equations& use = ne[t].samples() >= np + 10 ? ne[t] : ne[2];
      std::vector<double> c;
      if (!fit(use, c, t == 0 ? "the land surface" : "the sea surface")) return 1;
      std::vector<coef_record> records;
      for (int k = 0; k < nt; ++k) {
        coef_record rec{k + 1, np - 1, {}};
        for (int m = 0; m < np; ++m) rec.coef.push_back(static_cast<float>(c[static_cast<size_t>(k) * np + m]));
        records.push_back(rec);
      }
      fitted.push_back(records);
    }
    sf.types = {fitted[0], fitted[1], fitted[0], fitted[0]};
  }
  for (int s = 0; s < 2; ++s) {
    files.eigen_pass[s] = files.eigen_class[s] = eigen;
    files.cls[s].local_version = "8.0";
  }
  files.cov.n = 0;   // written after the rating

  std::string error;
  const validity valid{"2000-01-01", "00:00:00.000000"};
  if (write_startup_files(o.out_dir, files, false, valid, &error).empty()) return fail(error);
  // Rating through the product's readers and unpacking.
  if (!install_trained_pcf(o.coef_dir, o.out_dir, o.msg_dir)) return fail("cannot write the process-control file");
  const std::vector<int> rated = rated_levels();
  rating rate[2][2][2];   // scheme, set, group
  unknown_misfit unknown;
  constexpr int E = 201;  // error vector: temperatures, skin, water mixing ratios
  std::vector<double> esum(E, 0.0), ecov(static_cast<size_t>(E) * E, 0.0);
  long en = 0;
  auto guess = std::make_unique<level2_data>();
  for (int scheme = 0; scheme < 2; ++scheme) {
    load_trained(scheme);
    for (int s = 0; s < 2; ++s)
      for (int g = 0; g < 2; ++g)
        for (int i = 0; i < count[g]; ++i) {
          const int it = item_of(s, g, i);
          if (!sim.ok[it]) continue;
          const level2_data& truth = states[s][g][i];
          const level2_data start = start_record(truth);
          for (int b = 1; b <= BINS; ++b) {
            observation obs;
            obs.rad = sim.at(it, b);
            obs.bin = b;
            obs.scanang = sim.angle[static_cast<size_t>(it) * VIEWS + b];
            const int32_t rc = scheme == 0 ? pass_guess(s + 1, obs, start, *guess) : class_guess(s + 1, obs, start, *guess);
            rating& rt = rate[scheme][s][g];
            if (rc != 0) {
              ++rt.failed;
              continue;
            }
            for (int l : rated) {
              const double e = guess->TAirSup[l - 1] - truth.TAirSup[l - 1];
              rt.ssq += e * e;
              ++rt.n;
            }
            if (scheme == 0 && g == 0 && i % 5 == 0 && (b == 1 || b == 8 || b == BINS))
              unknown.add(truth, *guess, obs, temp_channels, h2o_channels);
            if (scheme == 0 && g == 0) {
              std::vector<double> e(E);
              for (int k = 0; k < 100; ++k) e[k] = guess->TAirSup[k] - truth.TAirSup[k];
              e[100] = guess->TSurfStd - truth.TSurfStd;
              for (int k = 0; k < 100; ++k)
                e[101 + k] = physical_mixing_ratio(guess->H2OCDSup[k], k + 1) - physical_mixing_ratio(truth.H2OCDSup[k], k + 1);
              for (int a = 0; a < E; ++a) {
                esum[a] += e[a];
                for (int c = 0; c <= a; ++c) ecov[static_cast<size_t>(a) * E + c] += e[a] * e[c];
              }
              ++en;
            }
          }
        }
  }
  // The limit of the cloud-clearing score from the clear held-out samples of both sets.
  load_trained(0);
  std::vector<float> held_scores;
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < count[1]; ++i) {
      const int it = item_of(s, 1, i);
      if (!sim.ok[it]) continue;
      for (int b = 1; b <= BINS; ++b) held_scores.push_back(clear_score(s + 1, sim.at(it, b), nchan));
    }
  const score_figures clear_fig = score_limit(held_scores);
  if (!(clear_fig.limit > 0.0f)) return fail("no clear score for the limit of the cloud-clearing score");
  // The background covariance: the pass scheme's first-guess error.
  files.cov.n = E;
  files.cov.mean.assign(E, 0.0f);
  files.cov.rows.assign(E, std::vector<float>(E, 0.0f));
  for (int a = 0; a < E && en > 1; ++a) {
    files.cov.mean[a] = static_cast<float>(esum[a] / en);
    for (int c = 0; c <= a; ++c) {
      const double v = (ecov[static_cast<size_t>(a) * E + c] - esum[a] * esum[c] / en) / (en - 1);
      files.cov.rows[a][c] = files.cov.rows[c][a] = static_cast<float>(v);
    }
  }
  if (!write_cov(o.out_dir + "/cov_2051.txt", files.cov, false, &error)) return fail(error);

  // The namelist groups, with the weights of the background in the physical retrieval's two
  // steps from the misfit of what the steps do not retrieve.
  pliv_namelists nl;
  nl.reg_type = o.reg_type;
  nl.llev = L2_LEVELS;
  nl.n_emis = SURFACE_HINGES;
  nl.freqemis.assign(l2kit::SURFACE_HINGE_NU, l2kit::SURFACE_HINGE_NU + SURFACE_HINGES);
  nl.land_emis_reg = nl.land_sfct_reg = nl.ocean_emis_reg = nl.ocean_sfct_reg = true;
  // Temperature then water, one linearised step each: a step's solution holds no departure
  // from the guess, so a second step would apply the background to the increment again and
  // so drop it from the sum.
  nl.ret_flag = 2;
  nl.niter_temp = nl.niter_h2o = 1;
  nl.gammas_temp = unknown.gamma(0);
  nl.gammas_h2o = unknown.gamma(1);
  nl.score_lmt = clear_fig.limit;
  {
    l2in::control_file c;
    c.comments = {o.reg_type == 1 ? "! the initial retrieval's groups for the trained files (the class scheme)"
                                   : "! the initial retrieval's groups for the trained files (the pass scheme)"};
    c.order.clear();
    c.later = pliv_groups(nl);
    if (!l2in::write_control_file(o.out_dir + "/" + NAMELIST_FILE, c, &error)) return fail(error);
  }

  // Climatological spread of the temperatures at the rated levels, per set: within the
  // 10-degree latitude bands of the climatology (centres -80 .. 80), pooled over the bands.
  double sigma[2] = {0, 0}, sigma_all[2] = {0, 0};
  for (int s = 0; s < 2; ++s) {
    constexpr int BANDS = 17;
    double var_band = 0, var_all = 0;
    long n_band = 0;
    for (int l : rated) {
      double sum[BANDS] = {}, ssq[BANDS] = {}, all_sum = 0, all_ssq = 0;
      int n[BANDS] = {};
      for (const level2_data& r : states[s][0]) {
        const int band = std::clamp(static_cast<int>(std::lround((r.Latitude + 80.0) / 10.0)), 0, BANDS - 1);
        const double t = r.TAirSup[l - 1];
        sum[band] += t;
        ssq[band] += t * t;
        ++n[band];
        all_sum += t;
        all_ssq += t * t;
      }
      const double nall = static_cast<double>(states[s][0].size());
      var_all += nall > 1 ? (all_ssq - all_sum * all_sum / nall) / (nall - 1) : 0.0;
      for (int b = 0; b < BANDS; ++b)
        if (n[b] > 2) {
          var_band += ssq[b] - sum[b] * sum[b] / n[b];
          n_band += n[b] - 1;
        }
    }
    sigma[s] = n_band > 0 ? std::sqrt(var_band / n_band) : 0.0;
    sigma_all[s] = std::sqrt(var_all / std::max<size_t>(rated.size(), 1));
  }

  // Held-out samples for the tests.
  const size_t m = static_cast<size_t>(o.test_states);
  std::vector<float> hrad(2 * m * BINS * static_cast<size_t>(nchan)), hangle(2 * m * BINS), hstate(2 * m * STATE_WORDS);
  for (int s = 0; s < 2; ++s)
    for (size_t i = 0; i < m; ++i) {
      const int it = item_of(s, 1, static_cast<int>(i));
      float* w = hstate.data() + (s * m + i) * STATE_WORDS;
      state_words(states[s][1][i], w);
      if (!sim.ok[it]) w[304] = 0.0f;   // no surface level: not simulated
      for (int b = 1; b <= BINS; ++b) {
        hangle[(s * m + i) * BINS + (b - 1)] = sim.angle[static_cast<size_t>(it) * VIEWS + b];
        std::copy(sim.at(it, b), sim.at(it, b) + nchan, hrad.data() + ((s * m + i) * BINS + (b - 1)) * nchan);
      }
    }
  const std::string d = o.out_dir + "/";
  if (!npy::write(d + HELDOUT_RAD, {2, m, static_cast<size_t>(BINS), static_cast<size_t>(nchan)}, hrad) ||
      !npy::write(d + HELDOUT_ANGLE, {2, m, static_cast<size_t>(BINS)}, hangle) ||
      !npy::write(d + HELDOUT_STATE, {2, m, static_cast<size_t>(STATE_WORDS)}, hstate))
    return fail("cannot write the held-out samples");

  const double total_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  FILE* st = std::fopen((d + STATS_FILE).c_str(), "w");
  FILE* rp = std::fopen((d + REPORT_FILE).c_str(), "w");
  if (!st || !rp) return fail("cannot write the figures");
  const char* scheme_name[2] = {"pass", "class"};
  const char* set_name[2] = {"day", "night"};
  std::fprintf(st, "channels %d\nnpc %d\nnpc_reg %d\ntrain_states %d\ntest_states %d\nrated_levels %zu\n", nchan, npc,
               npc_reg, o.train_states, o.test_states, rated.size());
  std::fprintf(st, "ret_flag %d\nniter_temp %d\nniter_h2o %d\ngammas_temp %.6f\ngammas_h2o %.6f\nmisfit_samples %ld\n",
               nl.ret_flag, nl.niter_temp, nl.niter_h2o, nl.gammas_temp, nl.gammas_h2o, unknown.samples);
  for (int s = 0; s < 2; ++s)
    std::fprintf(st, "clim_sigma_%s %.6f\nglobal_sigma_%s %.6f\n", set_name[s], sigma[s], set_name[s], sigma_all[s]);
  for (int sc = 0; sc < 2; ++sc)
    for (int s = 0; s < 2; ++s) {
      std::fprintf(st, "%s_%s_train_rms %.6f\n%s_%s_heldout_rms %.6f\n", scheme_name[sc], set_name[s],
                   rate[sc][s][0].rms(), scheme_name[sc], set_name[s], rate[sc][s][1].rms());
      std::fprintf(st, "%s_%s_train_failed %ld\n%s_%s_heldout_failed %ld\n", scheme_name[sc], set_name[s],
                   rate[sc][s][0].failed, scheme_name[sc], set_name[s], rate[sc][s][1].failed);
    }
  std::fprintf(st, "score_lmt %.6f\nclear_score_median %.6f\nclear_score_q999 %.6f\nclear_score_max %.6f\nclear_score_samples %ld\n",
               clear_fig.limit, clear_fig.median, clear_fig.q999, clear_fig.largest, clear_fig.samples);
  std::fclose(st);
  for (FILE* f : {rp, stdout}) {
    std::fprintf(f, "regression files of the level-2 data kit (synthetic): %d channels, %d scores (%d in the class "
                    "scheme), %d training and %d held-out states per set at 15 view angles\n",
                 nchan, npc, npc_reg, o.train_states, o.test_states);
    std::fprintf(f, "temperature error at 300-700 hPa (%zu levels), RMS in K: training / held-out (climatological "
                    "sigma within the 10-degree latitude bands; over all latitudes)\n", rated.size());
    for (int sc = 0; sc < 2; ++sc)
      for (int s = 0; s < 2; ++s)
        std::fprintf(f, "  %-5s %-5s %.3f / %.3f (%.3f; %.3f); failed footprints %ld / %ld\n", scheme_name[sc],
                     set_name[s], rate[sc][s][0].rms(), rate[sc][s][1].rms(), sigma[s], sigma_all[s],
                     rate[sc][s][0].failed, rate[sc][s][1].failed);
    std::fprintf(f, "cloud-clearing score of the clear held-out samples (one spot's noise): median %.3f, 99.9 %% %.3f, "
                    "largest %.3f of %ld; score_lmt %.3f\n", clear_fig.median, clear_fig.q999, clear_fig.largest,
                 clear_fig.samples, clear_fig.limit);
    std::fprintf(f, "time: simulation %.1f s, all %.1f s, %d workers\n", sim_s, total_s, o.workers);
  }
  std::fclose(rp);
  return 0;
}

}  // namespace l2reg
