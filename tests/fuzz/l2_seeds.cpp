// Seeds of the level-2 fuzz targets that no synthesiser program writes at a size fit for
// fuzzing, made through the same header-only writers the synthesisers use: GRIB edition 1
// messages on a small grid, profile files of a few records in both forms and versions, the
// angle-correction and pass-scheme regression files of small dimensions, the head of a
// tuning file (its switches, channel tables and first scan position: the whole is 57 MB), the
// climatology and a forecast file on small grids, the control namelist file with the final
// retrieval's groups filled in, the microwave start-up files (HSB spot weights, a-priori
// statistics), and the final retrieval's model errors, sensing pressures and band model.
//
//   fuzz_l2seeds SEEDS_DIR DATA_DIR
//
// SEEDS_DIR/<target>/ receives the seeds; DATA_DIR the companions (a sound angle file, read
// before the pass-scheme file the regression target is given; sound microwave files, each
// read beside the other).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "l2coef_model.h"
#include "l2final_files.h"
#include "l2final_model.h"
#include "l2final_namelist.h"
#include "l2in_clim.h"
#include "l2in_files.h"
#include "l2in_grib.h"
#include "l2in_grids.h"
#include "l2in_model.h"
#include "l2mw_files.h"
#include "l2mw_model.h"
#include "l2reg_files.h"
#include "l2reg_files_impl.h"

namespace {

bool g_ok = true;

void check(bool ok, const std::string& error) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_l2seeds: %s\n", error.c_str());
    g_ok = false;
  }
}

std::string dir(const std::string& seeds, const std::string& target) {
  const std::string d = seeds + "/" + target;
  std::filesystem::create_directories(d);
  return d + "/";
}

l2in::grib_message field(int32_t parameter, int32_t level_type, int32_t level, int32_t dscale, int32_t ni, int32_t nj,
                         float base) {
  l2in::grib_message m;
  m.parameter = parameter, m.level_type = level_type, m.level = level, m.decimal_scale = dscale;
  m.ni = ni, m.nj = nj;
  for (int32_t j = 0; j < nj; ++j)
    for (int32_t i = 0; i < ni; ++i) m.values.push_back(base + 3.0f * float(j) + 0.5f * float(i * j % 7));
  return m;
}

void grib_seeds(const std::string& seeds) {
  const std::string d = dir(seeds, "fuzz_grib");
  std::string error;
  // The four fields of a forecast file, on grids of 12 x 7 and 5 x 3 points.
  check(l2in::write_grib_file(d + "forecast", {field(1, 1, 0, 0, 12, 7, 98000.0f), field(11, 116, 30 * 256, 2, 12, 7, 250.0f),
                                               field(11, 1, 0, 2, 12, 7, 280.0f), field(7, 1, 0, 0, 12, 7, 150.0f)},
                              &error),
        error);
  check(l2in::write_grib_file(d + "layer_only", {field(11, 116, 30 * 256, 1, 5, 3, 240.0f)}, &error), error);
  check(l2in::write_grib_file(d + "other_level_first",
                              {field(11, 116, 60 * 256 + 30, 1, 5, 3, 230.0f), field(1, 1, 0, 0, 5, 3, 101000.0f)},
                              &error),
        error);
}

void profile_seeds(const std::string& seeds) {
  std::string error;
  l2in::clim_profile_file c = l2in::make_clim_profiles(2, 100, 2);
  c.nprof = 2;
  check(l2in::write_clim_profiles(dir(seeds, "fuzz_profile_text") + "l2p1c", 0, c, &error), error);
  check(l2in::write_clim_profiles(dir(seeds, "fuzz_profile_binary") + "l2p1c", 1, c, &error), error);
  l2in::clim_profile_file few = l2in::make_clim_profiles(1, 8, 1);
  few.nprof = 1;
  check(l2in::write_clim_profiles(dir(seeds, "fuzz_profile_text") + "l2p1c_short", 0, few, &error), error);
  check(l2in::write_clim_profiles(dir(seeds, "fuzz_profile_binary") + "l2p1c_short", 1, few, &error), error);

  // The error-record layout, with a cloud layer.
  level2_header h{};
  h.nprof = 1, h.nemis = 2, h.ncld = 1, h.nlev = 10, h.ndescr = 1;
  for (int k = 0; k < h.nlev; ++k) h.plev[k] = 100.0f * float(k + 1);
  const std::string descr = "a-priori errors of the fuzz seeds";
  std::memset(h.descr[0], ' ', sizeof h.descr[0]);
  std::memcpy(h.descr[0], descr.data(), descr.size());
  std::vector<level2_data> records(1);
  level2_data& r = records[0];
  r.numCloud = 1;
  for (int k = 0; k < h.nlev; ++k) {
    r.TAirStd[k] = 1.5f;
  }
  check(l2final::write_profile_v2c(dir(seeds, "fuzz_profile_text") + "l2v2c", h, records, &error), error);
}

void regression_seeds(const std::string& seeds, const std::string& data) {
  std::string error;
  l2reg::angle_file a;
  for (int k = 0; k < 15; ++k) {   // the 15 view-angle bins
    l2reg::angle_block b;
    b.n = 4;
    for (int m = 0; m < b.n - 1; ++m) {
      std::vector<float> row;
      for (int j = 0; j < b.n; ++j) row.push_back(l2reg::e13_5(j == m ? 1.0f : 0.01f * float(k + j)));
      b.rows.push_back(row);
    }
    a.blocks.push_back(b);
  }
  check(l2reg::write_angle(data + "/angle_2046.txt", a, &error), error);
  check(l2reg::write_angle(dir(seeds, "fuzz_reg_angle") + "angle", a, &error), error);

  l2reg::pass_file p;
  p.npass = 2;
  p.mean_nlev = 6, p.mean_nemis = 2, p.mean_nextra = 1;
  for (int k = 0; k < p.mean_nlev; ++k) p.pres_reg.push_back(100.0f + 150.0f * float(k));
  p.hinges = {700.0f, 1200.0f};
  for (int k = 0; k < 2 * p.mean_nemis + 403; ++k) p.train_mean.push_back(float(k % 17));
  for (int q = 0; q < p.npass; ++q) {
    l2reg::pass s;
    s.npc = 3;
    for (const char* code : {"h2o", "tem", "tsf"}) {
      l2reg::pass_element e;
      e.code = code;
      e.level = std::string(code) == "tsf" ? 0 : 3;
      e.coef = {0.5f, -0.25f, 0.125f};
      s.elements.push_back(e);
      s.soln_mean.push_back(1.0f);
    }
    s.soln_h2o = std::vector<float>{0.1f, 0.2f, 0.3f};
    p.passes.push_back(s);
  }
  check(l2reg::write_pass(dir(seeds, "fuzz_reg_pass") + "pass", p, &error), error);
}

void tuning_seed(const std::string& seeds) {
  std::string error;
  l2in::sd_file f = l2in::make_tuning(l2in::tuning_options{});
  // The seven data sets of the switches and channel tables, then the first of scan position 1.
  f.data_sets.resize(std::min<size_t>(f.data_sets.size(), 8));
  check(l2in::write_sd_file(dir(seeds, "fuzz_l2_tuning") + "head", f, &error), error);
}

// The climatology's axes and a temperature of a few rows and columns (the whole is 4 MB; the
// reader refuses other sizes after the library has read the file's descriptions).
void climatology_seed(const std::string& seeds) {
  std::string error;
  l2in::ncep_clim_options o;
  o.dims = {12, 8, 3, 4};
  check(l2in::write_sd_file(dir(seeds, "fuzz_l2_ncep") + "small", l2in::make_ncep_clim(o), &error), error);
}

// The forecast file's four fields on grids of 12 x 7 points (the whole grid is 360 x 181).
void forecast_seed(const std::string& seeds) {
  std::string error;
  l2in::grid_file f;
  const auto field = [](const char* name, float base) {
    l2in::grid_field x;
    x.name = name;
    for (int k = 0; k < 12 * 7; ++k) x.values.push_back(base + 0.5f * float(k % 13));
    return x;
  };
  const auto grid = [](const char* name) {
    l2in::grid_def g;
    g.name = name;
    g.columns = 12, g.rows = 7;
    return g;
  };
  l2in::grid_def p = grid("PRES_3"), t = grid("TMP_3"), h = grid("HGT_3");
  p.fields.push_back(field(l2in::FORECAST_SURFACE, 98000.0f));
  t.fields.push_back(field(l2in::FORECAST_LAYER30, 250.0f));
  t.fields.push_back(field(l2in::FORECAST_SURFACE, 280.0f));
  h.fields.push_back(field(l2in::FORECAST_SURFACE, 150.0f));
  f.grids = {p, t, h};
  check(l2in::write_grid_file(dir(seeds, "fuzz_l2_forecast") + "small", f, &error), error);
}

void control_seed(const std::string& seeds) {
  std::string error;
  const std::vector<float> wn = l2in::channel_set(14);
  l2in::control_file c = l2in::make_control_file(wn, 1);
  zorb_ret_control_block z;
  l2final::make_zorb_config(wn, z);
  l2in::set_groups(c.later, l2in::groups_of_text(l2final::zorb_groups_text(z)));
  check(l2in::write_control_file(dir(seeds, "fuzz_l2_control") + "control_final", c, &error), error);
}

void microwave_seeds(const std::string& seeds, const std::string& data) {
  std::string error;
  const l2mw::spot_weights w = l2mw::make_spot_weights();
  std::vector<float> plev;
  for (int k = 1; k <= 100; ++k) plev.push_back(0.01f + 1099.99f * std::pow(float(k) / 100.0f, 3.0f));
  const l2mw::apriori a = l2mw::make_apriori(plev);
  check(l2mw::write_spot_weights(data + "/weights_2013.txt", w, &error), error);
  check(l2mw::write_apriori(data + "/apriori_2012.txt", a, &error), error);
  check(l2mw::write_spot_weights(dir(seeds, "fuzz_l2_mw_weights") + "weights", w, &error), error);
  check(l2mw::write_apriori(dir(seeds, "fuzz_l2_mw_apriori") + "apriori", a, &error), error);
}

// The final retrieval's files on the 100-level grid of the coefficient files and the
// infrared channels at 649 + 0.8625 n cm-1: the error records and model errors also as
// companions, the grid for the targets' header.
void final_seeds(const std::string& seeds, const std::string& data) {
  std::string error;
  std::vector<float> grid, ir;
  for (int l = 2; l <= l2coef::MODEL_LEVELS; ++l) grid.push_back(static_cast<float>(l2coef::model_pressure(l)));
  for (int n = 1; n <= 2378; ++n) ir.push_back(649.0f + 0.8625f * float(n));
  FILE* g = std::fopen((data + "/grid.txt").c_str(), "w");
  check(g != nullptr, "cannot write grid.txt");
  if (g) {
    for (float p : grid) std::fprintf(g, "%.9g\n", p);
    std::fclose(g);
  }
  const l2final::error_records e = l2final::make_error_records(grid);
  check(l2final::write_profile_v2c(data + "/errors_2007.txt", e.header, e.records, &error), error);
  const l2final::model_error_file m = l2final::make_model_errors(ir);
  check(l2final::write_model_errors(data + "/mdlerr_2017.txt", m, &error), error);
  check(l2final::write_model_errors(dir(seeds, "fuzz_l2_mdlerr") + "mdlerr", m, &error), error);
  // A sensing table of a few channels (the reader takes up to 2378 lines).
  std::vector<float> few;
  for (int n = 1; n <= 2378; n += 200) few.push_back(ir[size_t(n - 1)]);
  const std::string sd = dir(seeds, "fuzz_l2_sensing");
  check(l2final::write_sensing(sd + "sensing", sd + "sensing.met.unused", l2final::make_sensing(few, 1), "2000-01-01",
                               "00:00:00.000000", &error),
        error);
  std::remove((sd + "sensing.met.unused").c_str());
  check(l2final::write_olr(dir(seeds, "fuzz_l2_olr") + "olr", l2final::make_olr_file(grid), &error), error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_l2seeds SEEDS_DIR DATA_DIR\n");
    return 2;
  }
  const std::string seeds = argv[1], data = argv[2];
  std::filesystem::create_directories(data);
  grib_seeds(seeds);
  profile_seeds(seeds);
  regression_seeds(seeds, data);
  tuning_seed(seeds);
  control_seed(seeds);
  climatology_seed(seeds);
  forecast_seed(seeds);
  microwave_seeds(seeds, data);
  final_seeds(seeds, data);
  return g_ok ? 0 : 1;
}
