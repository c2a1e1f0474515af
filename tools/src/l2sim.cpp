// l2sim: scenes of the level-2 data kit. Reads the truth of a scene set (the level-2
// profile file and the spot cloud fractions that `l2kit truth` writes) and the kit's
// coefficient and property files through the level-2 readers, and computes per field of
// regard the clear radiance, the overcast radiance of each cloud layer and the nine spot
// radiances mixed by the truth's fractions with Gaussian noise of each channel's NEdN,
// through the project's forward model (identical twin, the default) or through the kit's
// absorption model and the same radiance integration (fraternal twin). Fields of regard
// run on every core; the numbers do not depend on the worker count.
//
//   l2sim --coef DIR --truth DIR --out DIR [--model fast|physical] [--seed S] [--workers N]
//         [--first I] [--count N] [--clean-spots 1] [--jacobian 1] [--dump-predictors 1]
//         [--rain-cell LINE,FOV,SIGMA,DEPTH ...]
// Writes into OUT (NumPy arrays, float32 radiances in mW/(m2 sr cm-1), channels in the
// order of the coefficient file):
//   freq.npy (channels), nedn.npy (channels);
//   clear.npy (fields, channels), cloud.npy (fields, 2, channels; -9999 where the field has
//   no such layer), spots.npy (fields, 9, channels) with noise, spots_clean.npy without
//   (--clean-spots 1); fields whose state the model refuses are -9999;
//   with --jacobian 1 instead: the clear radiance and its derivatives by central differences
//   jac_temperature.npy (fields, channels, 100) per K of each support-level temperature,
//   jac_h2o.npy and jac_o3.npy (fields, channels, 100) per unit of the logarithm of each
//   layer amount, jac_tskin.npy (fields, channels) per K of the skin temperature (steps
//   +-0.5 K and +-5 %; levels and layers below the surface 0);
//   with --dump-predictors 1 also the view-path predictors of init_rta per field of regard
//   (pred_fix, pred_wat, pred_ozo, pred_co, pred_ch4 (fields, 100, 16 or 32), pred_con (.., 7),
//   pred_co2 (.., 4), secv, gscal, tlayer (fields, 100), geometry (fields, 2: nlay, fbot));
//   and the microwave sounders (kit_mw_model.h: amsutau on the trained 2002 and 2003, or the
//   kit's microwave absorption model, through cldy_rad over the truth's microwave surface)
//   at the field's view angle, brightness temperatures in K, channels 1-15 AMSU-A and 16-20 the
//   HSB slots 1-5: amsu.npy (fields, 15) and hsb.npy (fields, 9, 5) with Gaussian noise of each
//   channel's NEdT (nedt_mw.npy, 20), independently in each of the nine HSB spots (which see
//   the field's atmosphere at its view angle), the empty HSB slot 1 -9999; amsu_clean.npy (fields, 15) and hsb_clean.npy (fields, 5) without;
//   mw_surface.npy (fields, 21): the surface class the truth implies, then the emissivity of
//   each channel; fields the model refuses are -9999;
//   amsu_nadir.npy (fields, 15): the AMSU-A brightness temperatures of the same truth seen at
//   nadir, without noise or rain; mw_geometry.npy (fields, 4): latitude, zenith angle,
//   land fraction and surface height (m) of the field;
//   rain cells (each --rain-cell, kit_rain.h; the field's line and footprint in the whole
//   truth set) depress amsu, amsu_clean and hsb by their Gaussian shapes; rain_truth.npy
//   (fields) and rain_truth_hsb.npy (fields, 9) hold the truth rain rate (mm/h) at the
//   footprint and at its nine HSB spots (0 without cells);
//   sim.txt: what was run and how long it took.
// The noise of spot s of field i comes from the seed mixed with i (the index in the truth),
// the microwave noise of field i from the seed + 7777 mixed with i.
// Exit status 0, 1 when a file cannot be read or written, 2 for bad options.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "instrument.h"
#include "kit_files.h"
#include "kit_model.h"
#include "kit_mw_model.h"
#include "kit_parallel.h"
#include "kit_rain.h"
#include "kit_scenes.h"
#include "kit_spots.h"
#include "kit_truth.h"
#include "l2_rad.h"
#include "npy.h"
#include "science.h"
#include "tool_args.h"
#include "vesk_rta_common.h"

#ifndef KIT_MSG_DIR
#define KIT_MSG_DIR ""
#endif

namespace {

using namespace l2kit;

constexpr float T_STEP = 0.5f, REL_STEP = 0.05f;
constexpr uint64_t MW_NOISE_SEED = 7777;
constexpr size_t MW = MW_KIT_CHANNELS, AMSU = MW_AMSU_CHANNELS, HSB = MW_HSB_CHANNELS, HSB_SPOTS = 9;

void usage() {
  std::fprintf(stderr,
               "usage: l2sim --coef DIR --truth DIR --out DIR [--model fast|physical] [--seed S] [--workers N]\n"
               "             [--first I] [--count N] [--clean-spots 1] [--jacobian 1] [--dump-predictors 1]\n"
               "             [--rain-cell LINE,FOV,SIGMA,DEPTH ...]\n");
}

int fail(const std::string& what) {
  std::fprintf(stderr, "l2sim: %s\n", what.c_str());
  return 1;
}

bool is_whole(double v, double lo, double hi) { return v == std::floor(v) && v >= lo && v <= hi; }

bool path_of(bool physical, int32_t ich, const prepared_state& p, channel_path& c) {
  if (physical) {
    physical_path(ich, p, c);
    return true;
  }
  return fast_path(ich, p, c);
}

// Clear radiance of every channel of a prepared state (fill where the model refuses it).
void clear_radiances(bool physical, const prepared_state& p, int nchan, float* out) {
  channel_path c;
  for (int i = 0; i < nchan; ++i)
    out[i] = p.ok && path_of(physical, i + 1, p, c) ? radiances(i + 1, p, c).clear : L2_FILL;
}

}  // namespace

int simulate(int argc, char** argv) {
  std::string coef, truth_dir, out, model = "fast";
  double seed = 1, workers = online_processors(), first = 0, count = -1, clean = 0, jacobian = 0, dump = 0;
  const tool_number_option numbers[] = {{"--seed", &seed},          {"--workers", &workers}, {"--first", &first},
                                        {"--count", &count},        {"--clean-spots", &clean}, {"--jacobian", &jacobian},
                                        {"--dump-predictors", &dump}};
  const tool_text_option texts[] = {{"--coef", &coef}, {"--truth", &truth_dir}, {"--out", &out}, {"--model", &model}};
  std::vector<rain_cell> cells;
  const auto other = [&cells](const std::string& name, const char* value) {
    if (name != "--rain-cell") return tool_other::unknown;
    rain_cell c;
    if (!parse_rain_cell(value, c)) {
      std::fprintf(stderr, "l2sim: --rain-cell %s: not LINE,FOV,SIGMA,DEPTH with SIGMA > 0 and DEPTH >= 0\n", value);
      return tool_other::bad;
    }
    cells.push_back(c);
    return tool_other::taken;
  };
  if (tool_read_options(argc, argv, 1, "l2sim", numbers, texts, other, usage) != 0) return 2;
  if (coef.empty() || truth_dir.empty() || out.empty() || (model != "fast" && model != "physical") ||
      !is_whole(seed, 0, 4e9) || !is_whole(workers, 1, 256) || !is_whole(first, 0, 1e9) ||
      !(count == -1 || is_whole(count, 1, 1e9))) {
    usage();
    return 2;
  }
  const bool physical = model == "physical";
  const auto t0 = std::chrono::steady_clock::now();
  if (mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) return fail("cannot create " + out);
  if (!install_pcf(out + "/l2sim.pcf", coef, truth_dir + "/" + TRUTH_FILE, out, KIT_MSG_DIR))
    return fail("cannot write the process-control file");
  name_status_log_on_early_exit("l2sim", out + "/LogStatus");

  std::vector<level2_data> recs;
  std::string error;
  if (!read_profile_file(LID_TRUTH, recs, &error)) return fail(error);
  std::vector<size_t> shape;
  std::vector<float> spot;
  if (!read_npy_f4(truth_dir + "/" + SPOT_FILE, shape, spot, &error)) return fail(error);
  if (shape.size() != 3 || shape[0] != recs.size() || shape[1] != 2 || shape[2] != 9)
    return fail(truth_dir + "/" + SPOT_FILE + ": its shape does not match the " + std::to_string(recs.size()) +
                " fields of regard of the truth");
  if (recs.empty()) return fail("the truth holds no field of regard");
  load_model(recs[0].Time);
  load_mw_model();
  for (size_t i = 0; i < recs.size(); ++i) complete_truth(recs[i], &spot[i * 18]);

  const int total = static_cast<int>(recs.size());
  const int i0 = static_cast<int>(first);
  if (i0 >= total) return fail("--first is beyond the " + std::to_string(total) + " fields of regard");
  const int n = count < 0 ? total - i0 : std::min(static_cast<int>(count), total - i0);
  const int nchan = freqs.nchan_ir;
  const size_t nc = static_cast<size_t>(nchan);
  std::vector<float> freq, nedn, nedt_mw;
  channel_noise(nchan, &freq, &nedn, &nedt_mw);
  const std::string d = out + "/";
  if (!npy::write(d + "freq.npy", {nc}, freq) || !npy::write(d + "nedn.npy", {nc}, nedn) ||
      !npy::write(d + "nedt_mw.npy", {MW}, nedt_mw))
    return fail("cannot write into " + out);
  const size_t fields = static_cast<size_t>(n);
  const int nw = static_cast<int>(workers);
  bool ok = true;

  if (jacobian != 0) {
    const size_t per = nc * RTA_LAYERS;
    shared_memory base(fields * nc * sizeof(float)), jt(fields * per * sizeof(float)), jq(fields * per * sizeof(float)),
        jo(fields * per * sizeof(float)), js(fields * nc * sizeof(float));
    ok = run_items(n, nw, "l2sim jacobians", [&](int k) {
      const level2_data& r0 = recs[i0 + k];
      prepared_state p0;
      prepare_state(r0, r0.sat_height, r0.scanang, p0);
      clear_radiances(physical, p0, nchan, base.as<float>() + k * nc);
      if (!p0.ok) return;
      auto r = std::make_unique<level2_data>(r0);
      std::vector<float> plus(nc), minus(nc);
      prepared_state p;
      // The clear radiances of the perturbed record: the geometry of p0 kept, the model
      // set up again (re-prepared) unless only the surface changed.
      auto radiate = [&](bool reprepare, float* dst) {
        if (reprepare) {
          prepare_perturbed(*r, p0, p);
          clear_radiances(physical, p, nchan, dst);
        } else {
          const level2_data* was = p0.rec;
          p0.rec = r.get();
          clear_radiances(physical, p0, nchan, dst);
          p0.rec = was;
        }
      };
      // Central difference in the record's value *v with step h, times scale.
      auto derivative = [&](float* v, float h, bool reprepare, float* dest, size_t stride, float scale) {
        const float keep = *v;
        if (!(h > 0.0f)) {
          for (size_t i = 0; i < nc; ++i) dest[i * stride] = 0.0f;
          return;
        }
        const float up = keep + h, down = keep - h;
        *v = up;
        radiate(reprepare, plus.data());
        *v = down;
        radiate(reprepare, minus.data());
        *v = keep;
        for (size_t i = 0; i < nc; ++i) dest[i * stride] = (plus[i] - minus[i]) / (up - down) * scale;
      };
      const int nlay = r0.nSurfSup;
      float* t = jt.as<float>() + k * per;
      float* q = jq.as<float>() + k * per;
      float* o = jo.as<float>() + k * per;
      for (int L = 0; L < nlay; ++L) {
        derivative(&r->TAirSup[L], T_STEP, true, t + L, RTA_LAYERS, 1.0f);
        const float wq = r->H2OCDSup[L], wo = r->O3CDSup[L];   // per unit of the logarithm
        derivative(&r->H2OCDSup[L], REL_STEP * wq, true, q + L, RTA_LAYERS, wq);
        derivative(&r->O3CDSup[L], REL_STEP * wo, true, o + L, RTA_LAYERS, wo);
      }
      derivative(&r->TSurfStd, T_STEP, false, js.as<float>() + k * nc, 1, 1.0f);
    });
    if (!ok) return fail("the simulation failed");
    if (!npy::write(d + "clear.npy", {fields, nc}, base.as<float>(), fields * nc) ||
        !npy::write(d + "jac_temperature.npy", {fields, nc, RTA_LAYERS}, jt.as<float>(), fields * per) ||
        !npy::write(d + "jac_h2o.npy", {fields, nc, RTA_LAYERS}, jq.as<float>(), fields * per) ||
        !npy::write(d + "jac_o3.npy", {fields, nc, RTA_LAYERS}, jo.as<float>(), fields * per) ||
        !npy::write(d + "jac_tskin.npy", {fields, nc}, js.as<float>(), fields * nc))
      return fail("cannot write into " + out);
  } else {
    shared_memory clear(fields * nc * sizeof(float)), cloud(fields * 2 * nc * sizeof(float)),
        spots(fields * 9 * nc * sizeof(float)), spots_clean(clean != 0 ? fields * 9 * nc * sizeof(float) : 0),
        amsu(fields * AMSU * sizeof(float)), hsb(fields * HSB_SPOTS * HSB * sizeof(float)),
        amsu_clean(fields * AMSU * sizeof(float)), hsb_clean(fields * HSB * sizeof(float)),
        mw_surf(fields * (MW + 1) * sizeof(float)), amsu_nadir(fields * AMSU * sizeof(float)),
        geom(fields * 4 * sizeof(float)), rain(fields * sizeof(float)), rain_hsb(fields * HSB_SPOTS * sizeof(float));
    ok = run_items(n, nw, "l2sim", [&](int k) {
      const level2_data& r = recs[i0 + k];
      prepared_state p;
      prepare_state(r, r.sat_height, r.scanang, p);
      float* c = clear.as<float>() + k * nc;
      float* cl = cloud.as<float>() + k * 2 * nc;
      float* sp = spots.as<float>() + k * 9 * nc;
      float* sc = clean != 0 ? spots_clean.as<float>() + k * 9 * nc : nullptr;
      channel_path path;
      normal_stream noise(scene_seed(static_cast<uint64_t>(seed), i0 + k));
      for (int i = 0; i < nchan; ++i) {
        channel_radiances rad;
        rad.clear = L2_FILL;
        if (p.ok && path_of(physical, i + 1, p, path)) rad = radiances(i + 1, p, path);
        c[i] = rad.clear;
        for (int j = 0; j < 2; ++j) cl[j * nc + i] = rad.cloud[j];
        for (int s = 0; s < 9; ++s) {
          const double v = mix_spot(r, rad, s);
          if (sc) sc[s * nc + i] = static_cast<float>(v);
          const double e = noise.next() * nedn[i];
          sp[s * nc + i] = v == L2_FILL ? L2_FILL : static_cast<float>(v + e);
        }
      }
      // The microwave sounders.
      float tb[MW];
      mw_surface surf;
      const bool mw_ok = mw_brightness(r, r.satzen, r.scanang, physical, tb, &surf);
      normal_stream mw_noise(scene_seed(static_cast<uint64_t>(seed) + MW_NOISE_SEED, i0 + k));
      float* ms = mw_surf.as<float>() + k * (MW + 1);
      ms[0] = static_cast<float>(surf.surface_class);
      std::copy(surf.emis, surf.emis + MW, ms + 1);
      float tbn[MW];
      const bool nadir_ok = mw_brightness(r, 0.0f, 0.0f, physical, tbn);
      float* g = geom.as<float>() + k * 4;
      g[0] = static_cast<float>(r.Latitude);
      g[1] = r.satzen;
      g[2] = r.landFrac;
      g[3] = r.topog;
      // Rain cells at the field's place in the whole truth set.
      const int index = i0 + k;
      const double line = index / FOV_PER_SCANSET, fov = index % FOV_PER_SCANSET;
      double dep[MW];
      rain_depression(cells, line, fov, dep);
      rain.as<float>()[k] = static_cast<float>(rain_truth(dep));
      for (size_t c = 0; c < AMSU; ++c) {
        const double e = mw_noise.next() * nedt_mw[c];
        amsu_clean.as<float>()[k * AMSU + c] = mw_ok ? static_cast<float>(tb[c] - dep[c]) : L2_FILL;
        amsu.as<float>()[k * AMSU + c] = mw_ok ? static_cast<float>(tb[c] - dep[c] + e) : L2_FILL;
        amsu_nadir.as<float>()[k * AMSU + c] = nadir_ok ? tbn[c] : L2_FILL;
      }
      for (size_t c = 0; c < HSB; ++c) hsb_clean.as<float>()[k * HSB + c] = mw_ok ? tb[AMSU + c] : L2_FILL;
      for (size_t sp9 = 0; sp9 < HSB_SPOTS; ++sp9) {
        rain_depression(cells, line + (static_cast<double>(sp9 / 3) - 1.0) / 3.0,
                        fov + (static_cast<double>(sp9 % 3) - 1.0) / 3.0, dep);
        rain_hsb.as<float>()[k * HSB_SPOTS + sp9] = static_cast<float>(rain_truth(dep));
        for (size_t c = 0; c < HSB; ++c) {
          const double e = mw_noise.next() * nedt_mw[AMSU + c];
          const bool empty = c == 0;   // slot 1 carries no measurement
          hsb.as<float>()[(k * HSB_SPOTS + sp9) * HSB + c] =
              mw_ok && !empty ? static_cast<float>(tb[AMSU + c] - dep[AMSU + c] + e) : L2_FILL;
        }
      }
    });
    if (!ok) return fail("the simulation failed");
    if (!npy::write(d + "clear.npy", {fields, nc}, clear.as<float>(), fields * nc) ||
        !npy::write(d + "cloud.npy", {fields, 2, nc}, cloud.as<float>(), fields * 2 * nc) ||
        !npy::write(d + "spots.npy", {fields, 9, nc}, spots.as<float>(), fields * 9 * nc) ||
        (clean != 0 && !npy::write(d + "spots_clean.npy", {fields, 9, nc}, spots_clean.as<float>(), fields * 9 * nc)) ||
        !npy::write(d + "amsu.npy", {fields, AMSU}, amsu.as<float>(), fields * AMSU) ||
        !npy::write(d + "hsb.npy", {fields, HSB_SPOTS, HSB}, hsb.as<float>(), fields * HSB_SPOTS * HSB) ||
        !npy::write(d + "amsu_clean.npy", {fields, AMSU}, amsu_clean.as<float>(), fields * AMSU) ||
        !npy::write(d + "hsb_clean.npy", {fields, HSB}, hsb_clean.as<float>(), fields * HSB) ||
        !npy::write(d + "mw_surface.npy", {fields, MW + 1}, mw_surf.as<float>(), fields * (MW + 1)) ||
        !npy::write(d + "amsu_nadir.npy", {fields, AMSU}, amsu_nadir.as<float>(), fields * AMSU) ||
        !npy::write(d + "mw_geometry.npy", {fields, 4}, geom.as<float>(), fields * 4) ||
        !npy::write(d + "rain_truth.npy", {fields}, rain.as<float>(), fields) ||
        !npy::write(d + "rain_truth_hsb.npy", {fields, HSB_SPOTS}, rain_hsb.as<float>(), fields * HSB_SPOTS))
      return fail("cannot write into " + out);
  }

  if (dump != 0) {
    struct block {
      const char* name;
      int width;
    };
    const block blocks[] = {{"pred_fix", RTA_NFIX}, {"pred_wat", RTA_NWAT}, {"pred_ozo", RTA_NOZO}, {"pred_co", RTA_NCO},
                            {"pred_ch4", RTA_NCH4}, {"pred_con", RTA_NCON}, {"pred_co2", RTA_NCO2}, {"secv", 1},
                            {"gscal", 1},           {"tlayer", 1}};
    std::vector<std::vector<float>> data(std::size(blocks));
    std::vector<float> geometry(fields * 2, 0.0f);
    for (size_t b = 0; b < std::size(blocks); ++b) data[b].assign(fields * RTA_LAYERS * blocks[b].width, 0.0f);
    for (int k = 0; k < n; ++k) {
      prepared_state p;
      if (!prepare_state(recs[i0 + k], recs[i0 + k].sat_height, recs[i0 + k].scanang, p)) continue;
      const pdvar& pd = *p.pd;
      const float* src[] = {&pd.pfix[0][0], &pd.pwat[0][0], &pd.pozo[0][0], &pd.pco[0][0], &pd.pch4[0][0],
                            &pd.pcon[0][0], &pd.pco2[0][0], pd.secv,        pd.gscal,        p.tlayer};
      for (size_t b = 0; b < std::size(blocks); ++b)
        std::copy(src[b], src[b] + RTA_LAYERS * blocks[b].width, data[b].begin() + static_cast<size_t>(k) * RTA_LAYERS * blocks[b].width);
      geometry[k * 2] = static_cast<float>(p.nlay);
      geometry[k * 2 + 1] = pd.fbot;
    }
    for (size_t b = 0; b < std::size(blocks); ++b) {
      std::vector<size_t> sh = {fields, RTA_LAYERS};
      if (blocks[b].width > 1) sh.push_back(blocks[b].width);
      if (!npy::write(d + blocks[b].name + ".npy", sh, data[b])) return fail("cannot write into " + out);
    }
    if (!npy::write(d + "geometry.npy", {fields, 2}, geometry)) return fail("cannot write into " + out);
  }

  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  FILE* f = std::fopen((d + "sim.txt").c_str(), "w");
  if (!f) return fail("cannot write " + d + "sim.txt");
  for (FILE* o : {f, stdout})
    std::fprintf(o, "model %s\nmode %s\nfields %d\nfirst %d\nchannels %d\nseed %llu\nworkers %d\nseconds %.2f\n",
                 model.c_str(), jacobian != 0 ? "jacobian" : "scenes", n, i0, nchan,
                 static_cast<unsigned long long>(seed), nw, secs);
  std::fclose(f);
  return 0;
}

int main(int argc, char** argv) {
  const int rc = simulate(argc, argv);
  finished_normally();
  return rc;
}
