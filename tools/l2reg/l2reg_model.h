// Contents of the initial retrieval's start-up files for a synthetic run that is not trained
// (the trained ones come from the program l2reg): a small consistent set for a channel list,
// and the three namelist groups of the initial retrieval in the level-2 namelist file (2061).
//
// The small set (make_startup_files), for the channel wavenumbers wn (cm-1) and n_emis hinge
// points:
// - look-up table: one line per channel, peak level 50, dpt, dpq and column 6 zero;
// - covariance of order 201: 2 K on the 100 temperatures and the skin, 20 % of 5 g/kg on
//   the 100 water layers, correlated as exp(-|i - j| / 5) within each block, zero mean;
// - temperature channels: those below 1000 or above 2000 cm-1; water channels: the rest;
//   predictor channels: all;
// - eigenvectors: npc = min(channels, 8) unit vectors (score k is predictor k), eigenvalues
//   10 / k, means 50 + k, divisors 0.5 + 0.01 k; angle matrices: identity, no constant;
// - pass scheme: one pass of "tmp" elements at levels 40, 42, .., 60 with small
//   coefficients around 250 K; training mean 250 K, 1e21 water and 1e17 ozone molecules/cm2,
//   emissivity 0.98, reflectivity 0.006, skin 288 K; pressures of the model grid;
// - class scheme: four classes of the temperature rows of levels 1-100 around 250 K and the
//   closing row n_emis + 400; two AMSU-A (4, 5) and one HSB (2) predictor;
// - surface regression: four types, the channels nearest 900, 1230 and 2600 cm-1, skin 290
//   K and emissivity 0.97 as constants.
// Nothing here says anything of a real instrument or atmosphere.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "l2coef_model.h"
#include "l2in_files.h"
#include "l2reg_files.h"

namespace l2reg {

// ---------------------------------------------------------------------------------------
// Namelist groups pliv_namelist, pliv_first_guess, pliv_retrieval.

struct pliv_namelists {
  float ps_up = 200.0f, ps_bot = 1000.0f;
  float score_lmt = 5.0f;
  bool scoreon = true, tune_reg = false;
  bool land_emis_reg = false, land_sfct_reg = false, ocean_emis_reg = false, ocean_sfct_reg = false;
  int32_t reg_type = 0, llev = 100, n_emis = 7;
  std::vector<float> freqemis = {769.0f, 909.0f, 1111.0f, 2105.0f, 2500.0f, 2857.0f, 3333.0f};
  int32_t ret_flag = 3, neigen_ret = 20, niter_temp = 2, nchn_mw_temp = 0, idelpt_temp = 5, idelpq_temp = 5;
  int32_t niter_h2o = 2, nchn_mw_h2o = 0, idelpt_h2o = 5, idelpq_h2o = 5, nwatstr = 50;
  float gammas_temp = 1.0f, gammas_h2o = 1.0f;
  std::vector<int32_t> freq_mw_ptr_temp, freq_mw_ptr_h2o;   // up to 20 combined channel numbers
  // Lines added to each group (first_guess, namelist, retrieval), for tests.
  std::vector<std::string> extra_namelist, extra_first_guess, extra_retrieval;
};

inline std::vector<l2in::namelist_group> pliv_groups(const pliv_namelists& c) {
  using l2in::detail::real_text;
  using l2in::detail::values_text;
  const auto real = [](const char* name, float v) { return std::string(name) + " = " + real_text(v); };
  const auto integer = [](const char* name, int32_t v) { return std::string(name) + " = " + std::to_string(v); };
  const auto logical = [](const char* name, bool v) { return std::string(name) + (v ? " = .true." : " = .false."); };
  std::vector<l2in::namelist_group> g(3);
  g[0].name = "pliv_namelist";
  g[0].lines = {real("ps_up", c.ps_up), real("ps_bot", c.ps_bot)};
  g[0].lines.insert(g[0].lines.end(), c.extra_namelist.begin(), c.extra_namelist.end());
  g[1].name = "pliv_first_guess";
  g[1].lines = {real("score_lmt", c.score_lmt),          logical("scoreon", c.scoreon),
                logical("tune_reg", c.tune_reg),           logical("land_emis_reg", c.land_emis_reg),
                logical("land_sfct_reg", c.land_sfct_reg), logical("ocean_emis_reg", c.ocean_emis_reg),
                logical("ocean_sfct_reg", c.ocean_sfct_reg), integer("reg_type", c.reg_type),
                integer("llev", c.llev),                   integer("n_emis", c.n_emis)};
  if (!c.freqemis.empty()) g[1].lines.push_back("freqemis = " + values_text(std::span<const float>(c.freqemis)));
  g[1].lines.insert(g[1].lines.end(), c.extra_first_guess.begin(), c.extra_first_guess.end());
  g[2].name = "pliv_retrieval";
  g[2].lines = {integer("ret_flag", c.ret_flag),       integer("neigen_ret", c.neigen_ret),
                integer("niter_temp", c.niter_temp),   integer("nchn_mw_temp", c.nchn_mw_temp),
                integer("idelpt_temp", c.idelpt_temp), integer("idelpq_temp", c.idelpq_temp),
                integer("niter_h2o", c.niter_h2o),     integer("nchn_mw_h2o", c.nchn_mw_h2o),
                integer("idelpt_h2o", c.idelpt_h2o),   integer("idelpq_h2o", c.idelpq_h2o),
                integer("nwatstr", c.nwatstr),         real("gammas_temp", c.gammas_temp),
                real("gammas_h2o", c.gammas_h2o)};
  if (!c.freq_mw_ptr_temp.empty())
    g[2].lines.push_back("freq_mw_ptr_temp = " + values_text(std::span<const int32_t>(c.freq_mw_ptr_temp)));
  if (!c.freq_mw_ptr_h2o.empty())
    g[2].lines.push_back("freq_mw_ptr_h2o = " + values_text(std::span<const int32_t>(c.freq_mw_ptr_h2o)));
  g[2].lines.insert(g[2].lines.end(), c.extra_retrieval.begin(), c.extra_retrieval.end());
  return g;
}

// ---------------------------------------------------------------------------------------
// Every start-up file of the initial retrieval.

struct startup_files {
  lookup_file lookup;
  cov_file cov;
  freq_list freq_temp, freq_h2o, freq_pc;
  angle_file angle;
  pass_file pass[2];             // 2043 day, 2044 night
  class_file cls[2];             // 2056, 2057
  surface_file surface;          // 2058
  eigen_file eigen_pass[2];      // 2041, 2042
  eigen_file eigen_class[2];     // 2047, 2048
};

// The number of angle-correction bins and the support levels of a synthetic run.
inline constexpr int ANGLE_BINS = 15;
inline constexpr int LEVELS = 100;

inline freq_list make_freq_list(const std::string& title, const std::vector<float>& freq) {
  freq_list f;
  f.header[0] = title;
  for (size_t i = 1; i < f.header.size(); ++i) f.header[i] = "! header line " + std::to_string(i + 1);
  f.count = static_cast<int32_t>(freq.size());
  f.freq = freq;
  return f;
}

// Identity angle blocks of size n (n - 1 scores).
inline angle_file identity_angle(int32_t n) {
  angle_file a;
  for (int b = 1; b <= ANGLE_BINS; ++b) {
    angle_block k;
    k.label = "view-angle bin " + std::to_string(b);
    k.n = n;
    for (int32_t m = 1; m < n; ++m) {
      std::vector<float> row(static_cast<size_t>(n), 0.0f);
      row[static_cast<size_t>(m - 1)] = 1.0f;
      k.rows.push_back(row);
    }
    a.blocks.push_back(k);
  }
  return a;
}

inline startup_files make_startup_files(const std::vector<float>& wn, int32_t n_emis) {
  startup_files s;
  const int32_t nchan = static_cast<int32_t>(wn.size());
  for (int32_t k = 1; k <= nchan; ++k) s.lookup.lines.push_back({k, wn[static_cast<size_t>(k - 1)], 50, 0, 0, 0});

  constexpr int32_t N = 201;
  s.cov.n = N;
  s.cov.mean.assign(N, 0.0f);
  const auto sigma = [](int32_t i) { return i <= 101 ? 2.0f : 1.0f; };
  for (int32_t i = 1; i <= N; ++i) {
    std::vector<float> row(N, 0.0f);
    for (int32_t j = 1; j <= N; ++j) {
      const bool same_block = (i <= 101) == (j <= 101);
      if (same_block) row[j - 1] = sigma(i) * sigma(j) * static_cast<float>(std::exp(-std::abs(i - j) / 5.0));
    }
    s.cov.rows.push_back(row);
  }

  std::vector<float> temp, h2o;
  for (float f : wn) (f < 1000.0f || f > 2000.0f ? temp : h2o).push_back(f);
  s.freq_temp = make_freq_list("temperature channels of the initial retrieval", temp);
  s.freq_h2o = make_freq_list("water-vapour channels of the initial retrieval", h2o);
  s.freq_pc = make_freq_list("predictor channels of the regression", wn);

  const int32_t npc = std::min(nchan, 8);
  eigen_file e;
  e.nchan = nchan;
  e.npc = npc;
  for (int32_t k = 1; k <= nchan; ++k) {
    e.avg.push_back(50.0f + k);
    e.eigval.push_back(10.0f / k);
    e.norm.push_back(0.5f + 0.01f * k);
  }
  for (int32_t j = 1; j <= npc; ++j) {
    std::vector<float> v(static_cast<size_t>(nchan), 0.0f);
    v[static_cast<size_t>(j - 1)] = 1.0f;
    e.vectors.push_back(v);
  }
  for (int d = 0; d < 2; ++d) s.eigen_pass[d] = s.eigen_class[d] = e;
  s.angle = identity_angle(npc + 1);

  pass_file p;
  p.npass = 1;
  p.mean_nlev = LEVELS;
  p.mean_nemis = n_emis;
  for (int l = 2; l <= l2coef::MODEL_LEVELS; ++l) p.pres_reg.push_back(static_cast<float>(l2coef::model_pressure(l)));
  for (int32_t h = 0; h < n_emis; ++h) p.hinges.push_back(700.0f + 300.0f * h);
  const auto block = [&](float v, int n) { p.train_mean.insert(p.train_mean.end(), static_cast<size_t>(n), v); };
  block(250.0f, LEVELS);
  block(1e21f, LEVELS);
  block(1e17f, LEVELS);
  block(0.0f, LEVELS);
  block(0.98f, n_emis);
  block(0.006f, n_emis);
  p.train_mean.insert(p.train_mean.end(), {288.0f, 0.0f, 0.0f});
  pass one;
  one.npc = npc;
  for (int32_t lev = 40; lev <= 60; lev += 2) {
    pass_element el{"tmp", lev, {}};
    for (int32_t k = 1; k <= npc; ++k) el.coef.push_back(0.125f / k);
    one.elements.push_back(el);
    one.soln_mean.push_back(250.0f - 0.5f * (lev - 40));
  }
  p.passes.push_back(one);
  s.pass[0] = s.pass[1] = p;

  class_file c;
  c.nagle = 4;
  c.npc_reg = npc;
  c.namsu_reg = 2;
  c.nhsb_reg = 1;
  c.amsu_ch = {4, 5};
  c.hsb_ch = {2};
  const int32_t ncr = npc + 2 + 1 + 2;
  for (int b = 1; b <= c.nagle; ++b) {
    std::vector<coef_record> records;
    for (int32_t level = 1; level <= LEVELS; ++level) {
      coef_record r{1 + (level - 1) * 4, ncr, std::vector<float>(static_cast<size_t>(ncr + 1), 0.0f)};
      r.coef[0] = 250.0f + b;
      records.push_back(r);
    }
    records.push_back({n_emis + 400, ncr, std::vector<float>(static_cast<size_t>(ncr + 1), 0.0f)});
    c.classes.push_back(records);
  }
  s.cls[0] = s.cls[1] = c;
  s.cls[1].local_version = "7.0";
  s.cls[1].dimensions.reset();

  surface_file sf;
  sf.nsfc_type = 4;
  for (float target : {900.0f, 1230.0f, 2600.0f}) {
    int32_t best = 1;
    for (int32_t k = 1; k <= nchan; ++k)
      if (std::fabs(wn[k - 1] - target) < std::fabs(wn[best - 1] - target)) best = k;
    if (std::find(sf.channels.begin(), sf.channels.end(), best) == sf.channels.end()) {
      sf.channels.push_back(best);
      sf.freq.push_back(wn[best - 1]);
    }
  }
  sf.nsfc_ch = static_cast<int32_t>(sf.channels.size());
  const int32_t sncr = sf.nsfc_ch + sf.nsfc_extra;
  for (int32_t t = 1; t <= sf.nsfc_type; ++t) {
    std::vector<coef_record> records;
    for (int32_t k = 1; k <= n_emis + 1; ++k) {
      coef_record r{k, sncr, std::vector<float>(static_cast<size_t>(sncr + 1), 0.0f)};
      r.coef[0] = k == 1 ? 290.0f : 0.97f;
      records.push_back(r);
    }
    sf.types.push_back(records);
  }
  s.surface = sf;
  return s;
}

// ---------------------------------------------------------------------------------------
// Writing a set into a directory.

// A written file: its logical identifier, its name and the name of its ".met" file (empty
// when it has none).
struct written_file {
  int32_t lid;
  std::string name;
  std::string met;
};

// The fixed names of the files of a set (the covariance binary when `binary_cov`), in the
// order write_startup_files writes them.
inline std::vector<written_file> startup_file_names(bool binary_cov) {
  return {
      {2021, "lookup_2021.txt", ""},       {2051, binary_cov ? "cov_2051.bin" : "cov_2051.txt", ""},
      {2052, "freq_temp_2052.txt", ""},    {2053, "freq_h2o_2053.txt", ""},
      {2045, "freq_pc_2045.txt", "freq_pc_2045.met"}, {2046, "angle_2046.txt", ""},
      {2043, "pass_day_2043.txt", ""},     {2044, "pass_night_2044.txt", ""},
      {2041, "eigen_day_2041.txt", ""},    {2042, "eigen_night_2042.txt", ""},
      {2047, "eigen_day_2047.txt", "eigen_day_2047.met"}, {2048, "eigen_night_2048.txt", "eigen_night_2048.met"},
      {2056, "class_day_2056.txt", "class_day_2056.met"}, {2057, "class_night_2057.txt", "class_night_2057.met"},
      {2058, "surface_2058.txt", "surface_2058.met"},
  };
}

// Writes every file of s into dir under those names, the time-versioned ones with their
// ".met" files dated `v`; the files for the process-control file, or an empty list (and
// *error) when one cannot be written.
inline std::vector<written_file> write_startup_files(const std::string& dir, const startup_files& s, bool binary_cov,
                                                     const validity& v, std::string* error) {
  const std::vector<written_file> files = startup_file_names(binary_cov);
  const std::string d = dir + "/";
  const auto met = [&](size_t i) { return files[i].met.empty() ? std::string() : d + files[i].met; };
  const bool ok = write_lookup(d + files[0].name, s.lookup, error) && write_cov(d + files[1].name, s.cov, binary_cov, error) &&
                  write_freq_list(d + files[2].name, "", s.freq_temp, v, error) &&
                  write_freq_list(d + files[3].name, "", s.freq_h2o, v, error) &&
                  write_freq_list(d + files[4].name, met(4), s.freq_pc, v, error) &&
                  write_angle(d + files[5].name, s.angle, error) && write_pass(d + files[6].name, s.pass[0], error) &&
                  write_pass(d + files[7].name, s.pass[1], error) &&
                  write_eigen(d + files[8].name, "", s.eigen_pass[0], v, error) &&
                  write_eigen(d + files[9].name, "", s.eigen_pass[1], v, error) &&
                  write_eigen(d + files[10].name, met(10), s.eigen_class[0], v, error) &&
                  write_eigen(d + files[11].name, met(11), s.eigen_class[1], v, error) &&
                  write_class(d + files[12].name, met(12), s.cls[0], v, error) &&
                  write_class(d + files[13].name, met(13), s.cls[1], v, error) &&
                  write_surface(d + files[14].name, met(14), s.surface, v, error);
  return ok ? files : std::vector<written_file>{};
}

}  // namespace l2reg
