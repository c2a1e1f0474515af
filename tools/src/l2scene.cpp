// l2scene: the infrared scenes of a synthetic granule from the level-2 data kit's truth.
// granulesynth runs it per granule (option --ir-scene truth) with the level-1A geolocation
// of the granule's infrared footprints in the granule's truth folder; it draws one truth
// atmosphere per field of regard, computes the radiance of each of its nine infrared spots
// at the spot's own geometry through the project's fast model (kit_spots.h), adds the
// instrument noise, and writes the truth beside the geometry for granulesynth (which makes
// the counts from the noisy radiances) and for the checks.
//
//   l2scene --coef DIR --dir DIR [--seed S] [--first-field N] [--isothermal T] [--workers N]
//
// DIR is the granule's truth folder. Read from it (lines = 3 x scan sets, 90 footprints):
//   ir_fp_time, ir_fp_lat, ir_fp_lon (lines, 90) float64; ir_fp_land_frac, ir_fp_topog,
//   ir_fp_view_angle, ir_fp_satzen, ir_fp_satazi, ir_fp_solzen, ir_fp_solazi (lines, 90)
//   float32; ir_line_sat_height (lines,) float32 (km).
// Fields of regard: 30 per scan set, k (scan set) major; field (k, j) holds spots
// s = 3 n + m (n = 0..2 the scan, m = 0..2) of footprint 3 j + m of line 3 k + n (the
// level-2 program's [scan line][spot] order). Its truth is drawn (kit_truth.h) at the
// latitude, longitude, time and angles of its centre spot (s = 4) over the mean land
// fraction and the mean terrain height of its nine spots, from the seed mixed with the
// field's index in the series (--first-field + its index in the granule), its sea-level
// pressure the kit's synoptic field at its position (kit_truth.h, so that the forecast
// files of l2inputsynth --truth-series can carry it); --isothermal T
// draws every field clear and isothermal at T over a black surface.
// Written into DIR (float32 unless said; radiances in mW/(m2 sr cm-1), channels in the
// instrument's order, which is the coefficient files'):
//   truth_l2v2c.txt, spot_fractions.npy (fields, 2, 9): as `l2kit truth` writes them, so that
//     l2sim reads the folder; the radiances are computed from the records as read back;
//   for_location.npy (fields, 4) float64: latitude, longitude, land fraction, terrain height
//     (m) the truth was drawn at;
//   for_temperature.npy (fields, 100): K at the support levels (support_pressures.npy);
//   for_absorbers.npy (fields, 4, 100): H2O, O3, CO, CH4 layer amounts (molecules/cm2);
//   for_surface.npy (fields, 4): surface pressure (hPa), skin temperature, surface air
//     temperature (K), CO2 (ppmv);
//   for_emissivity.npy (fields, 42): surface emissivity at surface_hinges.npy (cm-1);
//   for_clouds.npy (fields, 2, 3): per cloud layer top pressure (hPa), top temperature (K),
//     mean fraction over the spots; -9999 for a layer the field does not have;
//   spot_radiance.npy (fields, 9, channels): the noise-free spot radiances;
//   ir_scene_radiance.npy (lines, 90, channels): the same with noise, per footprint: the
//     scene granulesynth makes the counts of;
//   channel_freq.npy, channel_nedn.npy (channels): the channels' wavenumbers and NEdN;
//   scene.txt: what was run; its process-control file and status logs in DIR/l2scene/.
// Microwave scenes, when DIR also holds amsu_fp_view_angle, amsu_fp_satzen (lines / 3, 30)
// and hsb_fp_view_angle, hsb_fp_satzen (lines, 90) float32 (the level-1A products' scanang
// and satzen): AMSU-A footprint j of scan set k sees field (k, j), HSB footprint 3 j + m of
// line 3 k + n its spot 3 n + m, each at its own angles, through the kit's fast microwave
// model (kit_mw_model.h: amsutau on the trained 2002 and 2003, the truth's microwave
// surface); brightness temperatures in K, AMSU-A channels 1-15 and HSB slots 1-5 (slot 1
// carries no measurement: -9999):
//   amsu_truth_tb.npy (fields, 15), hsb_truth_tb.npy (fields, 9, 5): noise-free;
//   amsu_scene_tb.npy (lines / 3, 30, 15), hsb_scene_tb.npy (lines, 90, 5): with noise, the
//     scenes granulesynth makes the microwave counts of;
//   mw_nedt.npy (20): the channels' NEdT (K).
// A field of regard the microwave model refuses (or a footprint without angles) fails the
// run.
// Noise: the spots of field i take normal numbers, spot by spot and channel by channel, from
// the stream of the seed's complement mixed with i, times the channel's NEdN; its microwave
// footprints (AMSU-A, then the HSB spots in order, channel by channel) from the stream of
// the seed's complement + 7777 mixed with i, times the channel's NEdT.
// Exit status 0, 1 when a file cannot be read or written or the coefficient files do not
// hold the instrument's 2378 channels, 2 for bad options.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "instrument.h"
#include "kit_files.h"
#include "kit_model.h"
#include "kit_mw_model.h"
#include "kit_parallel.h"
#include "kit_scenes.h"
#include "kit_spots.h"
#include "kit_truth.h"
#include "npy.h"
#include "tool_args.h"
#include "vesk_rta_common.h"

#ifndef KIT_MSG_DIR
#define KIT_MSG_DIR ""
#endif

namespace {

using namespace l2kit;

constexpr int FP = 90;
constexpr int SPOTS = 9;
constexpr size_t MW = MW_KIT_CHANNELS, AMSU = MW_AMSU_CHANNELS, HSB = MW_HSB_CHANNELS;
constexpr uint64_t MW_NOISE_SEED = 7777;

void usage() {
  std::fprintf(stderr,
               "usage: l2scene --coef DIR --dir DIR [--seed S] [--first-field N] [--isothermal T] [--workers N]\n");
}

int fail(const std::string& what) {
  std::fprintf(stderr, "l2scene: %s\n", what.c_str());
  return 1;
}

bool is_whole(double v, double lo, double hi) { return v == std::floor(v) && v >= lo && v <= hi; }

// The geometry of the granule's footprints.
struct footprints {
  size_t lines = 0;
  std::vector<double> time, lat, lon;
  std::vector<float> land, topog, view, satzen, satazi, solzen, solazi, height;
  // The microwave footprints' view angles and zenith angles: AMSU-A (lines / 3, 30) and HSB
  // (lines, 90); empty when the folder has none.
  std::vector<float> amsu_view, amsu_satzen, hsb_view, hsb_satzen;
};

template <class T>
bool read_array(const std::string& dir, const char* name, std::vector<size_t> want, std::vector<T>& v,
                std::string* error) {
  std::vector<size_t> shape;
  if (!npy::read(dir + "/" + name + ".npy", shape, v, error)) return false;
  if (shape != want) {
    *error = dir + "/" + name + ".npy: its shape does not match the granule's footprints";
    return false;
  }
  return true;
}

bool read_footprints(const std::string& dir, footprints& f, std::string* error) {
  std::vector<size_t> shape;
  if (!npy::read(dir + "/ir_line_sat_height.npy", shape, f.height, error)) return false;
  if (shape.size() != 1 || shape[0] == 0 || shape[0] % 3 != 0) {
    *error = dir + "/ir_line_sat_height.npy: not the lines of whole scan sets";
    return false;
  }
  f.lines = shape[0];
  const std::vector<size_t> s = {f.lines, FP};
  return read_array(dir, "ir_fp_time", s, f.time, error) && read_array(dir, "ir_fp_lat", s, f.lat, error) &&
         read_array(dir, "ir_fp_lon", s, f.lon, error) && read_array(dir, "ir_fp_land_frac", s, f.land, error) &&
         read_array(dir, "ir_fp_topog", s, f.topog, error) && read_array(dir, "ir_fp_view_angle", s, f.view, error) &&
         read_array(dir, "ir_fp_satzen", s, f.satzen, error) && read_array(dir, "ir_fp_satazi", s, f.satazi, error) &&
         read_array(dir, "ir_fp_solzen", s, f.solzen, error) && read_array(dir, "ir_fp_solazi", s, f.solazi, error);
}

// The microwave geometry when the folder has it (both instruments'); false on a read error.
bool read_mw_footprints(const std::string& dir, footprints& f, std::string* error) {
  struct stat st;
  if (stat((dir + "/amsu_fp_view_angle.npy").c_str(), &st) != 0) return true;
  const std::vector<size_t> a = {f.lines / 3, 30}, h = {f.lines, FP};
  return read_array(dir, "amsu_fp_view_angle", a, f.amsu_view, error) &&
         read_array(dir, "amsu_fp_satzen", a, f.amsu_satzen, error) &&
         read_array(dir, "hsb_fp_view_angle", h, f.hsb_view, error) &&
         read_array(dir, "hsb_fp_satzen", h, f.hsb_satzen, error);
}

// Footprint index (line x 90 + footprint) of spot s of field of regard `field`.
size_t spot_footprint(int field, int s) {
  const int k = field / 30, j = field % 30;
  return static_cast<size_t>(3 * k + s / 3) * FP + static_cast<size_t>(3 * j + s % 3);
}

bool usable(const footprints& f, size_t i) {
  for (double v : {f.lat[i], f.lon[i], static_cast<double>(f.view[i]), static_cast<double>(f.satzen[i]),
                   static_cast<double>(f.solzen[i])})
    if (!std::isfinite(v) || v == -9999.0) return false;
  return true;
}

spot_view view_of(const footprints& f, size_t i) {
  spot_view v;
  v.scanang = f.view[i];
  v.satzen = f.satzen[i];
  v.satazi = f.satazi[i];
  v.solzen = f.solzen[i];
  v.solazi = f.solazi[i];
  v.sat_height = f.height[i / FP];
  return v;
}

// Where field of regard `field` is drawn: its centre spot, over its spots' mean land
// fraction and terrain height (fill values left out).
fov_geometry field_geometry(const footprints& f, int field) {
  const size_t c = spot_footprint(field, 4);
  fov_geometry g;
  g.time = f.time[c];
  g.lat = f.lat[c];
  g.lon = f.lon[c];
  const spot_view v = view_of(f, c);
  g.scanang = v.scanang;
  g.satzen = v.satzen;
  g.satazi = v.satazi;
  g.solzen = v.solzen;
  g.solazi = v.solazi;
  g.sat_height = v.sat_height;
  double land = 0, topog = 0;
  int nl = 0, nt = 0;
  for (int s = 0; s < SPOTS; ++s) {
    const size_t i = spot_footprint(field, s);
    if (f.land[i] >= 0.0f && f.land[i] <= 1.0f) land += f.land[i], ++nl;
    if (f.topog[i] != -9999.0f) topog += f.topog[i], ++nt;
  }
  g.land_frac = nl ? static_cast<float>(land / nl) : 0.0f;
  g.topog = nt ? static_cast<float>(std::max(0.0, topog / nt)) : 0.0f;
  return g;
}

}  // namespace

int scene(int argc, char** argv) {
  std::string coef, dir;
  double seed = 1, first = 0, iso = 0, workers = online_processors();
  const tool_number_option numbers[] = {
      {"--seed", &seed}, {"--first-field", &first}, {"--isothermal", &iso}, {"--workers", &workers}};
  const tool_text_option texts[] = {{"--coef", &coef}, {"--dir", &dir}};
  const auto other = [](const std::string&, const char*) { return tool_other::unknown; };
  if (tool_read_options(argc, argv, 1, "l2scene", numbers, texts, other, usage) != 0) return 2;
  if (coef.empty() || dir.empty() || !is_whole(seed, 0, 4e9) || !is_whole(first, 0, 1e9) || iso < 0 || iso > 400 ||
      (iso > 0 && iso < 150) || !is_whole(workers, 1, 256)) {
    usage();
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  footprints f;
  std::string error;
  if (!read_footprints(dir, f, &error) || !read_mw_footprints(dir, f, &error)) return fail(error);
  const bool mw = !f.amsu_view.empty();
  const std::string logs = dir + "/l2scene";
  if (mkdir(logs.c_str(), 0755) != 0 && errno != EEXIST) return fail("cannot create " + logs);
  const std::string truth_path = dir + "/" + TRUTH_FILE;
  if (!install_pcf(logs + "/l2scene.pcf", coef, truth_path, logs, KIT_MSG_DIR))
    return fail("cannot write the process-control file");
  name_status_log_on_early_exit("l2scene", logs + "/LogStatus");

  // The truth of every field of regard, through the profile file.
  const int fields = static_cast<int>(f.lines / 3) * 30;
  const size_t nf = static_cast<size_t>(fields);
  truth_options o;
  o.isothermal = iso > 0;
  o.clouds = !o.isothermal;
  o.synoptic_pressure = true;
  o.iso_t = static_cast<float>(iso);
  std::vector<double> location(nf * 4);
  {
    std::vector<level2_data> drawn(nf);
    std::vector<float> spots(nf * 2 * SPOTS, 0.0f);
    for (int i = 0; i < fields; ++i) {
      for (int s = 0; s < SPOTS; ++s)
        if (!usable(f, spot_footprint(i, s)))
          return fail("footprint " + std::to_string(spot_footprint(i, s) % FP) + " of line " +
                      std::to_string(spot_footprint(i, s) / FP) + " has no geolocation");
      const fov_geometry g = field_geometry(f, i);
      draw_truth(scene_seed(static_cast<uint64_t>(seed), static_cast<int>(first) + i), g, o, drawn[i]);
      for (int j = 0; j < 2; ++j)
        for (int s = 0; s < SPOTS; ++s) spots[(static_cast<size_t>(i) * 2 + j) * SPOTS + s] = drawn[i].cldfrc_spot[j][s];
      const double loc[4] = {g.lat, g.lon, g.land_frac, g.topog};
      std::copy(loc, loc + 4, location.begin() + static_cast<ptrdiff_t>(i) * 4);
    }
    std::vector<const level2_data*> ptrs;
    for (const level2_data& r : drawn) ptrs.push_back(&r);
    float plev[L2_LEVELS];
    support_pressures(plev);
    const std::vector<std::string> description = {"truth atmospheres of a synthetic granule (level-2 data kit)",
                                                  "seed " + std::to_string(static_cast<uint64_t>(seed)) +
                                                      " first field " + std::to_string(static_cast<int>(first))};
    if (!write_profile_file(truth_path, ptrs, plev, description, &error)) return fail(error);
    if (!npy::write(dir + "/" + SPOT_FILE, {nf, 2, SPOTS}, spots)) return fail("cannot write the spot fractions");
  }
  std::vector<level2_data> recs;
  if (!read_profile_file(LID_TRUTH, recs, &error)) return fail(error);
  if (recs.size() != nf) return fail(truth_path + ": it does not read back as " + std::to_string(fields) + " records");
  load_model(recs[0].Time);
  if (mw) load_mw_model();
  {
    std::vector<size_t> shape;
    std::vector<float> spots;
    if (!read_npy_f4(dir + "/" + SPOT_FILE, shape, spots, &error)) return fail(error);
    for (size_t i = 0; i < nf; ++i) complete_truth(recs[i], &spots[i * 2 * SPOTS]);
  }

  // The channels must be the instrument's, in its order.
  const int nchan = freqs.nchan_ir;
  if (nchan != synthmodel::IR_CH)
    return fail("the coefficient files hold " + std::to_string(nchan) + " infrared channels, not the instrument's " +
                std::to_string(synthmodel::IR_CH) + " (train the kit with --channels all)");
  const size_t nc = static_cast<size_t>(nchan);
  std::vector<float> freq, nedn, nedt;
  channel_noise(nchan, &freq, &nedn, mw ? &nedt : nullptr);

  // The spots of every field of regard on every core; the microwave footprints of each.
  shared_memory clean(nf * SPOTS * nc * sizeof(float)), noisy(f.lines * FP * nc * sizeof(float)),
      amsu_clean(mw ? nf * AMSU * sizeof(float) : 0), hsb_clean(mw ? nf * SPOTS * HSB * sizeof(float) : 0),
      amsu_noisy(mw ? nf * AMSU * sizeof(float) : 0), hsb_noisy(mw ? f.lines * FP * HSB * sizeof(float) : 0),
      mw_failed(mw ? nf * sizeof(float) : 0);
  const bool ok = run_items(fields, static_cast<int>(workers), "l2scene", [&](int i) {
    spot_view views[SPOTS];
    for (int s = 0; s < SPOTS; ++s) views[s] = view_of(f, spot_footprint(i, s));
    float* c = clean.as<float>() + static_cast<size_t>(i) * SPOTS * nc;
    spot_radiances(recs[i], views, SPOTS, nchan, c);
    normal_stream noise(scene_seed(~static_cast<uint64_t>(seed), static_cast<int>(first) + i));
    for (int s = 0; s < SPOTS; ++s) {
      float* n = noisy.as<float>() + spot_footprint(i, s) * nc;
      for (size_t k = 0; k < nc; ++k) {
        const double e = noise.next() * nedn[k];
        const float v = c[s * nc + k];
        n[k] = v == L2_FILL ? L2_FILL : static_cast<float>(v + e);
      }
    }
    if (!mw) return;
    // AMSU-A footprint j of scan set k is field (k, j); HSB footprints as the infrared spots.
    normal_stream mw_noise(scene_seed(~static_cast<uint64_t>(seed) + MW_NOISE_SEED, static_cast<int>(first) + i));
    const size_t fi = static_cast<size_t>(i);
    float tb[MW];
    // A footprint without its angles (fill) fails the field.
    auto seen = [&](float view, float satzen, float* out) {
      if (!std::isfinite(view) || !std::isfinite(satzen) || view == L2_FILL || satzen == L2_FILL) {
        std::fill(out, out + MW, L2_FILL);
        return false;
      }
      return mw_brightness(recs[i], satzen, view, false, out);
    };
    bool good = seen(f.amsu_view[fi], f.amsu_satzen[fi], tb);
    for (size_t ch = 0; ch < AMSU; ++ch) {
      amsu_clean.as<float>()[fi * AMSU + ch] = tb[ch];
      amsu_noisy.as<float>()[fi * AMSU + ch] = static_cast<float>(tb[ch] + mw_noise.next() * nedt[ch]);
    }
    for (int s = 0; s < SPOTS; ++s) {
      const size_t fp = spot_footprint(i, s);
      good = seen(f.hsb_view[fp], f.hsb_satzen[fp], tb) && good;
      for (size_t ch = 0; ch < HSB; ++ch) {
        const bool empty = ch == 0;   // slot 1 carries no measurement
        const float v = tb[AMSU + ch];
        hsb_clean.as<float>()[(fi * SPOTS + static_cast<size_t>(s)) * HSB + ch] = empty ? L2_FILL : v;
        hsb_noisy.as<float>()[fp * HSB + ch] =
            empty ? L2_FILL : static_cast<float>(v + mw_noise.next() * nedt[AMSU + ch]);
      }
    }
    mw_failed.as<float>()[fi] = good ? 0.0f : 1.0f;
  });
  if (!ok) return fail("the spot radiances failed");
  for (size_t i = 0; mw && i < nf; ++i)
    if (mw_failed.as<float>()[i] != 0.0f)
      return fail("field of regard " + std::to_string(i) + ": the microwave model refuses its truth");

  // The truth arrays.
  std::vector<float> temp(nf * 100), absorbers(nf * 4 * 100), surface(nf * 4), emis(nf * SURFACE_HINGES),
      clouds(nf * 2 * 3, L2_FILL);
  for (size_t i = 0; i < nf; ++i) {
    const level2_data& r = recs[i];
    std::copy(r.TAirSup, r.TAirSup + 100, temp.begin() + static_cast<ptrdiff_t>(i * 100));
    const float* a[4] = {r.H2OCDSup, r.O3CDSup, r.COCDSup, r.CH4CDSup};
    for (int k = 0; k < 4; ++k) std::copy(a[k], a[k] + 100, absorbers.begin() + static_cast<ptrdiff_t>((i * 4 + k) * 100));
    const float sfc[4] = {r.PSurfStd, r.TSurfStd, r.TSurfAir, r.CO2ppmv};
    std::copy(sfc, sfc + 4, surface.begin() + static_cast<ptrdiff_t>(i * 4));
    std::copy(r.emisIRStd, r.emisIRStd + SURFACE_HINGES, emis.begin() + static_cast<ptrdiff_t>(i * SURFACE_HINGES));
    for (int j = 0; j < r.numCloud && j < 2; ++j) {
      float* cl = &clouds[(i * 2 + static_cast<size_t>(j)) * 3];
      cl[0] = r.PCldTopStd[j], cl[1] = r.TCldTopStd[j], cl[2] = r.cldfrc_mean[j];
    }
  }
  float plev[L2_LEVELS];
  support_pressures(plev);
  const std::string d = dir + "/";
  if (!npy::write(d + "for_location.npy", {nf, 4}, location) || !npy::write(d + "for_temperature.npy", {nf, 100}, temp) ||
      !npy::write(d + "for_absorbers.npy", {nf, 4, 100}, absorbers) ||
      !npy::write(d + "for_surface.npy", {nf, 4}, surface) ||
      !npy::write(d + "for_emissivity.npy", {nf, static_cast<size_t>(SURFACE_HINGES)}, emis) ||
      !npy::write(d + "for_clouds.npy", {nf, 2, 3}, clouds) ||
      !npy::write(d + "support_pressures.npy", {static_cast<size_t>(L2_LEVELS)}, plev, L2_LEVELS) ||
      !npy::write(d + "surface_hinges.npy", {static_cast<size_t>(SURFACE_HINGES)}, SURFACE_HINGE_NU, SURFACE_HINGES) ||
      !npy::write(d + "spot_radiance.npy", {nf, SPOTS, nc}, clean.as<float>(), nf * SPOTS * nc) ||
      !npy::write(d + "ir_scene_radiance.npy", {f.lines, FP, nc}, noisy.as<float>(), f.lines * FP * nc) ||
      !npy::write(d + "channel_freq.npy", {nc}, freq) || !npy::write(d + "channel_nedn.npy", {nc}, nedn))
    return fail("cannot write into " + dir);
  if (mw && (!npy::write(d + "amsu_truth_tb.npy", {nf, AMSU}, amsu_clean.as<float>(), nf * AMSU) ||
             !npy::write(d + "hsb_truth_tb.npy", {nf, SPOTS, HSB}, hsb_clean.as<float>(), nf * SPOTS * HSB) ||
             !npy::write(d + "amsu_scene_tb.npy", {f.lines / 3, 30, AMSU}, amsu_noisy.as<float>(), nf * AMSU) ||
             !npy::write(d + "hsb_scene_tb.npy", {f.lines, FP, HSB}, hsb_noisy.as<float>(), f.lines * FP * HSB) ||
             !npy::write(d + "mw_nedt.npy", {MW}, nedt)))
    return fail("cannot write into " + dir);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  FILE* out = std::fopen((d + "scene.txt").c_str(), "w");
  if (!out) return fail("cannot write " + d + "scene.txt");
  for (FILE* o2 : {out, stdout})
    std::fprintf(o2, "fields %d\nlines %zu\nchannels %d\nmicrowave %d\nseed %llu\nfirst_field %d\nisothermal %.3f\n"
                 "workers %d\nseconds %.2f\n", fields, f.lines, nchan, mw ? 1 : 0,
                 static_cast<unsigned long long>(seed), static_cast<int>(first), iso, static_cast<int>(workers), secs);
  std::fclose(out);
  return 0;
}

int main(int argc, char** argv) {
  const int rc = scene(argc, argv);
  finished_normally();
  return rc;
}
