// l2kit: the level-2 data kit. Trains the infrared transmittance coefficients on the kit's
// absorption model and writes the coefficient and property files with the per-channel
// tables; draws truth scene sets; computes climatological statistics. Everything it writes
// is synthetic (README "Level-2 data kit" of tools/).
//
//   l2kit train --dir DIR [--channels LIST] [--seed S] [--instrument-seed S]
//               [--train-states N] [--test-states N] [--workers N]
//     LIST: "all" (default), "every:N", or wavenumbers separated by commas (nearest channels)
//     writes into DIR: trcoef_2001.bin, chanprop_2014.txt (.met), solar_2009.txt,
//     sea_emis_2016.txt, the trained microwave files amsu_trcoef_2002.txt and
//     hsb_trcoef_2003.txt, the HSB spot weights hsb_weights_2013.txt; channels.txt,
//     sensing_pressure.txt, model_error.txt, mw_channels.txt, report.txt; l2kit.pcf and the
//     status logs
//   l2kit truth --coef DIR --out DIR [--granules K] [--scansets N] [--seed S] [--lat0 DEG]
//               [--local-time H] [--clear 1] [--isothermal T] [--sat-height KM] [--black-surface 1]
//     (--sat-height 0: plane-parallel paths; --black-surface 1: emissivity 1) writes truth_l2v2c.txt (the level-2 profile file of every field of regard),
//     spot_fractions.npy (fields, 2, 9) and scenes.txt
//   l2kit clim --coef DIR --out DIR [--draws N] [--seed S]
//     writes clim_lat.npy, clim_mean.npy, clim_sigma.npy, clim_cov.npy, clim_vars.txt and the
//     a-priori statistics of the microwave-only retrieval apriori_2012.txt
// Exit status 0, 1 when a file cannot be written or read, 2 for bad options.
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
#include "kit_eval.h"
#include "kit_files.h"
#include "kit_grid.h"
#include "kit_model.h"
#include "kit_mw_model.h"
#include "kit_mw_train.h"
#include "kit_parallel.h"
#include "kit_scenes.h"
#include "kit_train.h"
#include "kit_truth.h"
#include "l2coef_model.h"
#include "l2mw_model.h"
#include "mw_models.h"
#include "npy.h"
#include "science.h"
#include "tool_args.h"
#include "vesk_rta_common.h"

#ifndef KIT_MSG_DIR
// Fallback for a build that doesn't define the macro: the three modes then pass an empty string to
// install_pcf as its last argument.
#define KIT_MSG_DIR ""
#endif

namespace {

using namespace l2kit;

// One time shared by the states of train and clim and by load_model, so that the states carry the
// same time the model is loaded for. The truth mode takes its times from the scene layout instead.
constexpr double REFERENCE_TAI = 329820091.0;

void usage() {
  std::fprintf(stderr,
               "usage: l2kit train --dir DIR [--channels all|every:N|NU,NU,...] [--seed S] [--instrument-seed S]\n"
               "                   [--train-states N] [--test-states N] [--workers N]\n"
               "       l2kit truth --coef DIR --out DIR [--granules K] [--scansets N] [--seed S] [--lat0 DEG]\n"
               "                   [--local-time H] [--clear 1] [--isothermal T] [--sat-height KM] [--black-surface 1]\n"
               "       l2kit clim --coef DIR --out DIR [--draws N] [--seed S]\n");
}

// Creates the last path component only, so the parent must exist. A path that is already there
// counts as success, which lets a run write into the directory of an earlier one.
bool make_dir(const std::string& d) { return mkdir(d.c_str(), 0755) == 0 || errno == EEXIST; }

// Returns 1, the exit status for a failed read or write, so a mode can report and leave in one
// statement: return fail(...).
int fail(const std::string& what) {
  std::fprintf(stderr, "l2kit: %s\n", what.c_str());
  return 1;
}

// Options arrive as doubles, and this check makes the later casts to integers exact. NaN fails the
// first comparison. The seed limit of 4e9 used by the callers stays below 2^32.
bool is_whole(double v, double lo, double hi) { return v == std::floor(v) && v >= lo && v <= hi; }

// Truth states for training and evaluation: random places (latitude uniform in sine
// within +-80 degrees, 60 % sea, 30 % land up to 2500 m, 10 % coast), clear, at night;
// the training states with the layer noise of truth_options.
std::vector<level2_data> random_states(uint64_t seed, int n, bool layer_noise) {
  // One stream draws the places in sequence, while the profile of state i comes from its own seed,
  // scene_seed(seed, i). The number of draws per state varies with the surface type, so a change
  // to one state's draws shifts the places of those after it.
  std::vector<level2_data> v(n);
  synthmodel::random_stream r(seed);
  for (int i = 0; i < n; ++i) {
    fov_geometry g;
    g.time = REFERENCE_TAI;
    // The arcsine of a uniform number gives equal weight to equal areas of the sphere instead of
    // crowding the poles. The limit 0.985 corresponds to about 80 degrees.
    g.lat = std::asin(r.between(-0.985, 0.985)) * 180.0 / 3.14159265358979323846;
    g.lon = r.between(-180.0, 180.0);
    const double u = r.uniform();
    // One draw picks the surface: u = 0.3 gives sea, 0.7 gives land and 0.95 gives coast, whose
    // land fraction then takes a second draw between 0.1 and 0.9.
    g.land_frac = u < 0.6 ? 0.0f : u < 0.9 ? 1.0f : static_cast<float>(r.between(0.1, 0.9));
    // Coast points with more than half land get terrain as well; sea and mostly wet coast stay at
    // height 0.
    g.topog = g.land_frac > 0.5f ? static_cast<float>(r.between(0.0, 2500.0)) : 0.0f;
    // Height 0 selects plane-parallel paths, where the view angle is also the zenith angle at the
    // surface. The paths of training are given as secants, which need no satellite position.
    g.sat_height = 0.0f;
    g.solzen = 120.0f;
    truth_options o;
    o.clouds = false;
    o.layer_noise = layer_noise;
    draw_truth(scene_seed(seed, i), g, o, v[i]);
  }
  return v;
}

// The channel-property content of the channels (as the instrument model states them).
l2coef::chanprop_file chanprop_of(const std::vector<kit_channel>& ch) {
  l2coef::chanprop_file c;
  c.local_version = "v6.0.0";
  c.comments = {"! infrared channel properties (2014) of the level-2 data kit, synthetic",
                "! chan  freq(cm-1) module  det   NEdT  r1      r2      r3      r4    r5 A/B qua bad comment"};
  int k = 0;
  for (const kit_channel& x : ch) {
    l2coef::chanprop_line l;
    // Numbered by position in the selected list, starting at 1, not by the instrument's channel
    // number. The evaluation addresses channels by this same position.
    l.channel = ++k;
    l.freq = static_cast<float>(x.nu);
    char name[16];
    // Modules count from 0 in the instrument model and from 1 in the file, so module 0 becomes
    // "M-01".
    std::snprintf(name, sizeof name, "M-%02d", x.module + 1);
    l.module = name;
    l.detector = x.detector;
    l.nedt = l2coef::decimal_fixed(x.nedt, 4);
    l.r5 = l.nedt;
    l.state = x.ab_state;
    l.comment = "ok";
    c.lines.push_back(l);
  }
  return c;
}

// Called by train before the model is loaded, with reference coefficients that stand in until the
// fit is done. The chain stops at the first failure, so later files are then not written. The
// coefficient file is written a second time after training.
bool write_support_files(const std::string& dir, const l2coef::ir_trcoef& ir, const std::vector<kit_channel>& ch,
                         std::string* error) {
  const std::string d = dir + "/";
  return l2coef::write_ir_trcoef(d + TRCOEF_FILE, ir, error) &&
         l2coef::write_solar_table(d + SOLAR_FILE, l2coef::make_solar_table(ir), error) &&
         l2coef::write_chanprop(d + CHANPROP_FILE, d + CHANPROP_MET, chanprop_of(ch), "2000-01-01", "00:00:00.000000",
                                error) &&
         l2coef::write_sea_emis(d + SEA_EMIS_FILE, l2coef::make_sea_emis(), error);
}

// Fixed room per channel in the shared result block of the training.
constexpr size_t FIT_FLOATS = static_cast<size_t>(LAYERS) * (RTA_CON_COEFS + RTA_G3_COEFS) + LAYERS * RTA_CO2_COEFS + 8;

// Packs a fit into a slot of fixed size, so that slot i starts at i * FIT_FLOATS whatever set the
// channel belongs to. The order is layer coefficients, CO2 terms, then a tail of 8: the
// downwelling coefficients at 0 to 4, the layer at 5, the depth RMS at 6. Slot and load_fit must
// change together.
void store_fit(const channel_fit& f, float* slot) {
  // Zeroing first gives defined values to the parts this channel doesn't have. The CO2 block and
  // the tail keep their places even when the coefficients before them are shorter than the room
  // reserved.
  std::fill(slot, slot + FIT_FLOATS, 0.0f);
  std::copy(f.coef.begin(), f.coef.end(), slot);
  float* co2 = slot + static_cast<size_t>(LAYERS) * (RTA_CON_COEFS + RTA_G3_COEFS);
  std::copy(f.co2.begin(), f.co2.end(), co2);
  float* tail = co2 + LAYERS * RTA_CO2_COEFS;
  std::copy(f.down.begin(), f.down.end(), tail);
  tail[5] = static_cast<float>(f.down_layer);
  tail[6] = static_cast<float>(f.depth_rms);
}

// Inverse of store_fit. The slot holds no sizes: they are taken from the set and the CO2 flag of
// ch, so ch must be the channel the slot was stored for, with its set unchanged since.
channel_fit load_fit(const kit_channel& ch, const float* slot) {
  channel_fit f;
  const size_t n = static_cast<size_t>(LAYERS) * set_coefficient_count(ch.set);
  f.coef.assign(slot, slot + n);
  const float* co2 = slot + static_cast<size_t>(LAYERS) * (RTA_CON_COEFS + RTA_G3_COEFS);
  if (ch.co2) f.co2.assign(co2, co2 + LAYERS * RTA_CO2_COEFS);
  const float* tail = co2 + LAYERS * RTA_CO2_COEFS;
  f.down_layer = static_cast<int>(tail[5]);
  // Layer 0 means no downwelling term, and the coefficient vector then stays empty instead of
  // holding zeros.
  if (f.down_layer > 0) f.down.assign(tail, tail + RTA_DOWN_COEFS);
  f.depth_rms = tail[6];
  return f;
}

// Prepared copies of states on plane-parallel paths of the secants with the sun at the
// zenith angle solzen (above 90: night).
std::vector<prepared_state> prepare_paths(std::vector<level2_data>& states, const std::vector<float>& secants,
                                          float solzen, std::vector<std::unique_ptr<level2_data>>& keep) {
  std::vector<prepared_state> out;
  for (const level2_data& s : states)
    for (float sec : secants) {
      // Each copy sits behind its own pointer, so its address doesn't move while keep grows. The
      // caller holds keep for as long as the prepared paths are in use.
      keep.push_back(std::make_unique<level2_data>(s));
      level2_data& r = *keep.back();
      r.solzen = solzen;
      // The cosine is 0 at night and must agree with the day flag below. A sun at 30 degrees gives
      // 0.866, at 75 degrees 0.259; exactly 90 degrees counts as night.
      r.csza = solzen < 90.0f ? static_cast<float>(std::cos(solzen * 3.14159265358979323846 / 180.0)) : 0.0f;
      r.dn = solzen < 90.0f ? 1 : 2;
      r.sat_height = 0.0f;
      // Secant to angle in degrees: 1.25 gives 36.9 and 2.0 gives 60. The secant must be at least
      // 1. With the satellite height at 0 this angle holds for the whole path.
      r.scanang = static_cast<float>(std::acos(1.0 / sec) * 180.0 / 3.14159265358979323846);
      out.emplace_back();
      prepare_state(r, 0.0f, r.scanang, out.back());
    }
  return out;
}

// The "retrieval" bands: the channels whose figures the report gives separately.
bool retrieval_band(double nu) {
  // Ends are inclusive. The gaps at 1100-1200, 1620-2000 and 2420-2450 cm-1 and the range above
  // 2665 cm-1 count only in the figures for the full channel list.
  return (nu >= 650 && nu <= 1100) || (nu >= 1200 && nu <= 1620) || (nu >= 2000 && nu <= 2420) || (nu >= 2450 && nu <= 2665);
}

// The microwave table: per channel its type, path factor and fitted depth RMS, the
// designed, fast and physical nadir weighting-function peaks of the reference state, its
// nadir surface transmittance, and fast - physical brightness temperatures.
struct mw_summary {
  // Stays false until the table has been written and closed; the caller tests it to tell an
  // unopened file from a finished one.
  bool written = false;
  double bt_rms = 0, bt_max = 0;
  // Sounding channels counted, and how many of them have the fast model's peak near the designed
  // pressure.
  int peaks_ok = 0, sounding = 0;
};
// Writes one row per channel and gathers the totals for the report on the way. The array e must
// hold MW_KIT_CHANNELS entries, with channel c at e[c - 1], as mw_compare and mw_sensing fill it.
mw_summary write_mw_table(const std::string& path, const mw_training& mw, const mw_channel_eval* e) {
  mw_summary m;
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return m;
  std::fprintf(f, "# microwave channels of the kit (1-15 AMSU-A, 16-20 HSB slots): channel, frequency (GHz), type\n"
                  "# (O oxygen, W water), path factor, weighted RMS of the fitted slant layer depths, designed\n"
                  "# weighting-function peak (hPa; S: the surface), the fast and the physical model's nadir peak of\n"
                  "# the reference state (hPa), its nadir surface transmittance (fast), and fast - physical on the\n"
                  "# held-out states: mean, RMS and largest brightness-temperature difference (K)\n");
  double ssq = 0;
  int64_t n = 0;
  for (int c = 1; c <= MW_KIT_CHANNELS; ++c) {
    const mw_channel_def& d = mw_channel(c);
    const mw_channel_eval& x = e[c - 1];
    const mw_fit_info& fi = mw.info[c - 1];
    // A channel without comparisons prints 0 for both figures instead of dividing by zero.
    const double mean = x.bt_n ? x.bt_sum / x.bt_n : 0.0, rms = x.bt_n ? std::sqrt(x.bt_ssq / x.bt_n) : 0.0;
    std::fprintf(f, "%3d %9.3f %c %7.4f %10.3e %7.1f%c %9.3f %9.3f %8.5f %8.4f %8.4f %8.4f\n", c, d.freq,
                 d.oxygen ? 'O' : 'W', fi.path_factor, fi.depth_rms, d.peak, d.surface ? 'S' : ' ', x.peak_fast,
                 x.peak_phys, x.surface_tau, mean, rms, x.bt_max);
    // Squares and counts are pooled, and the root is taken once at the end. Averaging the
    // channels' RMS values would give another figure: 0 and 2 K with equal counts pool to 1.41 K,
    // not 1 K.
    ssq += x.bt_ssq;
    n += x.bt_n;
    m.bt_max = std::max(m.bt_max, x.bt_max);
    // Channels 3 to 14 count as sounding even when their definition has the surface flag; outside
    // that range the flag excludes a channel.
    if (!d.surface || (c >= 3 && c <= 14)) {
      ++m.sounding;
      // The window is a ratio, because pressure spans orders of magnitude: a design peak of 300
      // hPa accepts 200 to 450 hPa.
      if (x.peak_fast >= d.peak / 1.5f && x.peak_fast <= d.peak * 1.5f) ++m.peaks_ok;
    }
  }
  m.bt_rms = n ? std::sqrt(ssq / n) : 0.0;
  std::fclose(f);
  m.written = true;
  return m;
}

// Runs in a fixed order: write reference files, load the model, fit the channels in parallel,
// rewrite the coefficient file, load again, evaluate on new states, write the tables. Loading
// reads what the preceding step wrote, so the evaluation must stay behind the rewrite and the
// second load.
int train(int argc, char** argv) {
  std::string dir, channels = "all";
  double seed = 1, iseed = 1, ntrain = 60, ntest = 24, workers = online_processors();
  const tool_number_option numbers[] = {{"--seed", &seed},
                                        {"--instrument-seed", &iseed},
                                        {"--train-states", &ntrain},
                                        {"--test-states", &ntest},
                                        {"--workers", &workers}};
  const tool_text_option texts[] = {{"--dir", &dir}, {"--channels", &channels}};
  const auto other = [](const std::string&, const char*) { return tool_other::unknown; };
  if (tool_read_options(argc, argv, 2, "l2kit", numbers, texts, other, usage) != 0) return 2;
  // Whole-number checks come before any file is touched. At least 8 training states are required,
  // while one held-out state is enough.
  if (dir.empty() || !is_whole(seed, 0, 4e9) || !is_whole(iseed, 0, 4e9) || !is_whole(ntrain, 8, 1000) ||
      !is_whole(ntest, 1, 1000) || !is_whole(workers, 1, 256)) {
    usage();
    return 2;
  }
  const auto t0 = std::chrono::steady_clock::now();
  if (!make_dir(dir)) return fail("cannot create " + dir);

  auto in = std::make_unique<synthmodel::instruments>();
  synthmodel::build_instruments(in.get(), static_cast<uint64_t>(iseed), 0.0, 0.0, false);
  std::vector<kit_channel> ch;
  std::string error;
  // A channel list that can't be resolved is a bad option, hence status 2 and not the 1 of fail.
  if (!select_channels(in->ir, channels, ch, &error)) {
    std::fprintf(stderr, "l2kit: %s\n", error.c_str());
    return 2;
  }
  // Must come before the coefficient content is built and before the fits are unpacked, since
  // load_fit sizes each channel's coefficient block by its set.
  assign_sets(ch);
  const std::vector<std::string> description = {
      "synthetic infrared transmittance coefficients of the level-2 data kit",
      "least-squares fits to the kit's absorption model (tools/l2kit); no real instrument",
      "seed " + std::to_string(static_cast<uint64_t>(seed)) + ", instrument seed " + std::to_string(static_cast<uint64_t>(iseed))};
  // Content with the final channel list but without fitted values. It makes the files complete
  // enough to load the model that training needs; the channel records are replaced one by one
  // further down.
  l2coef::ir_trcoef content = reference_trcoef(ch, description);
  if (!write_support_files(dir, content, ch, &error)) return fail(error);
  if (!install_pcf(dir + "/l2kit.pcf", dir, "", dir, KIT_MSG_DIR)) return fail("cannot write " + dir + "/l2kit.pcf");
  name_status_log_on_early_exit("l2kit", dir + "/LogStatus");
  // Needs the support files and the process-control file written above.
  load_model(REFERENCE_TAI);

  // Training.
  const std::vector<level2_data> states = random_states(static_cast<uint64_t>(seed), static_cast<int>(ntrain), true);
  // The view secants run from nadir to about 62 degrees. The sun secants continue from about 68 to
  // 81 degrees, for the longer slant paths of reflected sunlight.
  const std::vector<float> view_sec = {1.0f, 1.2f, 1.45f, 1.75f, 2.1f}, sun_sec = {2.7f, 3.6f, 4.8f, 6.5f};
  // The microwave files: trained on the same states at the view secants.
  const mw_training mw = train_mw(states, view_sec);
  // Written before load_mw_model is called for the evaluation further down.
  if (!l2coef::write_mw_trcoef(dir + "/" + AMSU_FILE, mw.amsu, &error) ||
      !l2coef::write_mw_trcoef(dir + "/" + HSB_FILE, mw.hsb, &error) ||
      !l2mw::write_spot_weights(dir + "/" + SPOT_WEIGHTS_FILE, l2mw::make_spot_weights(), &error))
    return fail(error);
  const std::vector<training_sample> samples = make_samples(states, view_sec, sun_sec);
  const int n = static_cast<int>(ch.size());
  // The workers leave their results in this block, one slot per channel. An item writes to its own
  // slot and to no other, so the items need no locking and may finish in any order.
  shared_memory fits(static_cast<size_t>(n) * FIT_FLOATS * sizeof(float));
  if (!run_items(n, static_cast<int>(workers), "l2kit training", [&](int i) {
        store_fit(train_channel(ch[i], samples), fits.as<float>() + static_cast<size_t>(i) * FIT_FLOATS);
      }))
    return fail("the training failed");
  // Back in the calling process the slots become fits again, and each one replaces the reference
  // record at the same position. The vector is kept because channels.txt also lists the
  // downwelling layer and depth RMS.
  std::vector<channel_fit> fit(n);
  for (int i = 0; i < n; ++i) {
    fit[i] = load_fit(ch[i], fits.as<float>() + static_cast<size_t>(i) * FIT_FLOATS);
    content.channels[i] = channel_record(ch[i], fit[i]);
  }
  // Overwrites the reference version of the file, so that the load before the evaluation picks up
  // the trained coefficients.
  if (!l2coef::write_ir_trcoef(dir + "/" + TRCOEF_FILE, content, &error)) return fail(error);
  // Measured from the start of the mode, so it includes the instrument set-up and the microwave
  // training.
  const double train_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  // Evaluation on states not used in training, and the sensing pressures.
  load_model(REFERENCE_TAI);
  // The offset gives the held-out states another seed than the training states: seed 1 becomes
  // 1000004. They are drawn without the layer noise used in training.
  std::vector<level2_data> held = random_states(static_cast<uint64_t>(seed) + 1000003u, static_cast<int>(ntest), false);
  // Declared before the paths so that it is destroyed after them; it owns the records they were
  // prepared from.
  std::vector<std::unique_ptr<level2_data>> keep;
  // Night paths at three view secants, and day paths (sun at 30 and 75 degrees, the
  // reflected sunlight through the sun-path depths) at one.
  std::vector<prepared_state> paths = prepare_paths(held, {1.0f, 1.5f, 2.0f}, 120.0f, keep);
  // The vector returned for each sun angle is temporary, but its records live on in keep, so the
  // prepared paths can be moved out. With 24 held-out states the total is 24 x 3 at night plus 24
  // x 2 by day, or 120 paths.
  for (float sz : {30.0f, 75.0f})
    for (prepared_state& p : prepare_paths(held, {1.25f}, sz, keep)) paths.push_back(std::move(p));
  auto ref = std::make_unique<level2_data>();
  reference_truth(*ref);
  // Here the real satellite height is used, unlike in the comparison paths: the columns are view
  // angles at the satellite, and the zenith angle at the surface differs from them on a round
  // Earth.
  ref->sat_height = SATELLITE_HEIGHT_KM;
  std::vector<prepared_state> columns(SENSING_COLUMNS);
  for (int c = 1; c <= SENSING_COLUMNS; ++c) prepare_state(*ref, SATELLITE_HEIGHT_KM, sensing_column_angle(c), columns[c - 1]);
  // Results are assigned into raw shared memory, so channel_eval must stay a plain type, without
  // strings or vectors that own memory elsewhere.
  shared_memory evals(static_cast<size_t>(n) * sizeof(channel_eval));
  if (!run_items(n, static_cast<int>(workers), "l2kit evaluation", [&](int i) {
        // The figures are built up in a local record and stored once at the end. Channels are
        // passed as i + 1, their position in the coefficient file.
        channel_eval e;
        compare_models(i + 1, paths, e);
        sensing(i + 1, columns, e);
        evals.as<channel_eval>()[i] = e;
      }))
    return fail("the evaluation failed");
  const channel_eval* ev = evals.as<channel_eval>();
  // Loads the microwave files written during training. This part runs without workers, on the same
  // held-out states and night secants as the infrared comparison.
  load_mw_model();
  mw_channel_eval mev[MW_KIT_CHANNELS];
  mw_compare(held, {1.0f, 1.5f, 2.0f}, mev);
  mw_sensing(*ref, mev);

  // Tables.
  const std::string d = dir + "/";
  FILE* ft = std::fopen((d + "channels.txt").c_str(), "w");
  FILE* fs = std::fopen((d + "sensing_pressure.txt").c_str(), "w");
  FILE* fm = std::fopen((d + "model_error.txt").c_str(), "w");
  if (!ft || !fs || !fm) return fail("cannot write the tables in " + dir);
  std::fprintf(ft, "# channels of the kit's coefficient file: position, instrument channel, wavenumber (cm-1), set,\n"
                   "# CO2 term, downwelling layer offset (0 none), sun path, NEdT (K), nadir surface transmittance of\n"
                   "# the reference state, weighted RMS of the fitted layer depths, and fast - physical on held-out\n"
                   "# states: RMS and largest transmittance difference, mean, RMS and largest brightness-temperature\n"
                   "# difference (K)\n");
  std::fprintf(fs, "# weighting-function peak pressure (hPa) of the reference state per view-angle column\n"
                   "# (column c: view angle (c - 0.5) x 10/3 degrees at the satellite, AMSU-A footprints 16 - c and\n"
                   "# 15 + c); last column: the physical model's nadir peak\n# pos  wavenumber");
  for (int c = 1; c <= SENSING_COLUMNS; ++c) std::fprintf(fs, " %6.2f", sensing_column_angle(c));
  std::fprintf(fs, "   phys\n");
  std::fprintf(fm, "# fast-model error per channel: RMS brightness-temperature difference (K) of the fast model\n"
                   "# against the physical model on held-out clear states, and its mean\n");
  // Sums over channels for the report; those ending in _r cover the retrieval bands. Squares and
  // counts are kept apart so that each comparison weighs the same.
  double tau_ssq = 0, bt_ssq = 0, bt_ssq_r = 0, tau_max = 0, bt_max = 0;
  int64_t tau_n = 0, bt_n = 0, bt_n_r = 0;
  int over = 0, over_r = 0, nr = 0;
  // Start values outside the range of real pressures, so the first sounding channel replaces both.
  // They remain as they are if the channel list has none in the two ranges tested below.
  double lo_peak = 1e9, hi_peak = 0;
  int window = 0, window_seen = 0;
  for (int i = 0; i < n; ++i) {
    const channel_eval& e = ev[i];
    // The counts guard the divisions: a channel without valid comparisons shows 0 in the tables.
    const double trms = e.tau_n ? std::sqrt(e.tau_ssq / e.tau_n) : 0.0;
    const double brms = e.bt_n ? std::sqrt(e.bt_ssq / e.bt_n) : 0.0;
    const double bmean = e.bt_n ? e.bt_sum / e.bt_n : 0.0;
    std::fprintf(ft, "%5d %5d %9.3f %d %d %d %d %7.4f %8.5f %10.3e %9.6f %9.6f %8.4f %8.4f %8.4f\n", i + 1, ch[i].number,
                 ch[i].nu, ch[i].set, ch[i].co2, fit[i].down_layer, ch[i].sun, ch[i].nedt, e.surface_tau,
                 fit[i].depth_rms, trms, e.tau_max, bmean, brms, e.bt_max);
    std::fprintf(fs, "%5d %10.3f", i + 1, ch[i].nu);
    for (float p : e.peak) std::fprintf(fs, " %8.3f", p);
    std::fprintf(fs, " %8.3f\n", e.peak_phys);
    std::fprintf(fm, "%5d %10.3f %9.5f %9.5f\n", i + 1, ch[i].nu, brms, bmean);
    tau_ssq += e.tau_ssq;
    tau_n += e.tau_n;
    tau_max = std::max(tau_max, e.tau_max);
    bt_ssq += e.bt_ssq;
    bt_n += e.bt_n;
    bt_max = std::max(bt_max, e.bt_max);
    // Counts channels whose RMS exceeds 0.1 K; exactly 0.1 K isn't counted.
    if (brms > 0.1) ++over;
    if (retrieval_band(ch[i].nu)) {
      ++nr;
      bt_ssq_r += e.bt_ssq;
      bt_n_r += e.bt_n;
      if (brms > 0.1) ++over_r;
    }
    // The ranges of the strong CO2 bands, whose channels peak high in the atmosphere. Element 0 is
    // view column 1, at (1 - 0.5) x 10/3 = 1.67 degrees, which the report calls nadir.
    if ((ch[i].nu >= 650 && ch[i].nu <= 750) || (ch[i].nu >= 2200 && ch[i].nu <= 2400)) {
      lo_peak = std::min(lo_peak, static_cast<double>(e.peak[0]));
      hi_peak = std::max(hi_peak, static_cast<double>(e.peak[0]));
    }
    // In these window ranges most of the signal should come from the surface; the report gives how
    // many of the channels pass a surface transmittance of 0.5.
    if ((ch[i].nu >= 800 && ch[i].nu <= 960) || (ch[i].nu >= 2500 && ch[i].nu <= 2660)) {
      ++window;
      if (e.surface_tau > 0.5f) ++window_seen;
    }
  }
  std::fclose(ft);
  std::fclose(fs);
  std::fclose(fm);
  const mw_summary ms = write_mw_table(d + "mw_channels.txt", mw, mev);
  if (!ms.written) return fail("cannot write " + d + "mw_channels.txt");
  const double total_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  FILE* fr = std::fopen((d + "report.txt").c_str(), "w");
  if (!fr) return fail("cannot write " + d + "report.txt");
  // The same text goes to report.txt and to standard output. Just the file is closed afterwards.
  for (FILE* f : {fr, stdout}) {
    std::fprintf(f, "channels %d (sets:", n);
    for (int s = 1; s <= RTA_SETS; ++s)
      std::fprintf(f, " %d", static_cast<int>(std::count_if(ch.begin(), ch.end(), [&](const kit_channel& k) { return k.set == s; })));
    std::fprintf(f, ")\ntraining states %d x %zu view + %zu sun-path secants (%zu samples), held-out states %d x 3 "
                 "secants at night and 1 secant by day (sun at 30 and 75 degrees)\n",
                 static_cast<int>(ntrain), view_sec.size(), sun_sec.size(), samples.size(), static_cast<int>(ntest));
    std::fprintf(f, "transmittance fast - physical: RMS %.5f, largest %.4f\n", tau_n ? std::sqrt(tau_ssq / tau_n) : 0.0,
                 tau_max);
    std::fprintf(f, "brightness temperature fast - physical: RMS %.4f K (all channels), %.4f K (%d channels of the "
                 "retrieval bands), largest %.3f K; channels above 0.1 K RMS: %d (%d in the retrieval bands)\n",
                 bt_n ? std::sqrt(bt_ssq / bt_n) : 0.0, bt_n_r ? std::sqrt(bt_ssq_r / bt_n_r) : 0.0, nr, bt_max, over,
                 over_r);
    std::fprintf(f, "nadir weighting-function peaks of the 650-750 and 2200-2400 cm-1 channels: %.3f to %.1f hPa\n",
                 lo_peak, hi_peak);
    std::fprintf(f, "window channels (800-960, 2500-2660 cm-1) with surface transmittance above 0.5: %d of %d\n",
                 window_seen, window);
    std::fprintf(f, "microwave fast - physical on the held-out states at 3 secants: RMS %.4f K (20 channels), "
                 "largest %.3f K; weighting-function peaks within a factor 1.5 of the designed pressures: %d of %d "
                 "sounding channels\n",
                 ms.bt_rms, ms.bt_max, ms.peaks_ok, ms.sounding);
    std::fprintf(f, "time: training %.1f s, all %.1f s, %d workers\n", train_s, total_s, static_cast<int>(workers));
  }
  std::fclose(fr);
  return 0;
}

// Draws one atmosphere per field of regard and writes profiles, spot fractions and a summary. It
// shares the layout and seeding with scene_geometry and scene_seed, so field i of each output
// belongs to the same scene.
int truth(int argc, char** argv) {
  std::string coef, out;
  double granules = 3, scansets = 45, seed = 1, lat0 = -35, local_time = 13.5, clear = 0, iso = 0, height = 705,
         black = 0;
  const tool_number_option numbers[] = {{"--granules", &granules}, {"--scansets", &scansets}, {"--seed", &seed},
                                        {"--lat0", &lat0},         {"--local-time", &local_time}, {"--clear", &clear},
                                        {"--isothermal", &iso},    {"--sat-height", &height},
                                        {"--black-surface", &black}};
  const tool_text_option texts[] = {{"--coef", &coef}, {"--out", &out}};
  const auto other = [](const std::string&, const char*) { return tool_other::unknown; };
  if (tool_read_options(argc, argv, 2, "l2kit", numbers, texts, other, usage) != 0) return 2;
  // An isothermal temperature of 0 means the option is off, and a height of 0 means plane-parallel
  // paths, so both pass as valid values.
  if (coef.empty() || out.empty() || !is_whole(granules, 1, 100) || !is_whole(scansets, 1, 1000) ||
      !is_whole(seed, 0, 4e9) || std::fabs(lat0) > 85 || iso < 0 || iso > 400 || height < 0 || height > 2000) {
    usage();
    return 2;
  }
  if (!make_dir(out)) return fail("cannot create " + out);
  if (!install_pcf(out + "/truth.pcf", coef, "", out, KIT_MSG_DIR)) return fail("cannot write the process-control file");
  name_status_log_on_early_exit("l2kit", out + "/LogStatus");
  scene_layout s;
  s.granules = static_cast<int>(granules);
  s.scansets = static_cast<int>(scansets);
  s.seed = static_cast<uint64_t>(seed);
  s.lat0 = lat0;
  s.local_time = local_time;
  truth_options o;
  // The switches are plain numbers: a nonzero --clear removes the clouds, a nonzero
  // --black-surface sets the black surface, and a positive --isothermal both turns on the option
  // and gives its temperature.
  o.clouds = clear == 0;
  o.isothermal = iso > 0;
  o.black_surface = black != 0;
  o.iso_t = static_cast<float>(iso);
  const int n = s.count();
  std::vector<level2_data> recs(n);
  std::vector<float> spots(static_cast<size_t>(n) * 2 * 9, 0.0f);
  for (int i = 0; i < n; ++i) {
    fov_geometry g = scene_geometry(s, i);
    if (height == 0) {   // plane-parallel: the zenith angle at the surface is the view angle
      g.sat_height = 0.0f;
      g.scanang = g.satzen;
    }
    // The seed depends on the run's seed and the field number, not on the fields drawn before, so
    // a field doesn't change through random numbers used by its neighbours.
    draw_truth(scene_seed(s.seed, i), g, o, recs[i]);
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 9; ++k) spots[(static_cast<size_t>(i) * 2 + j) * 9 + k] = recs[i].cldfrc_spot[j][k];
  }
  // The pointers refer into recs, which must not be resized until the profile file has been
  // written.
  std::vector<const level2_data*> ptrs;
  for (const level2_data& r : recs) ptrs.push_back(&r);
  float plev[L2_LEVELS];
  support_pressures(plev);
  std::string error;
  const std::vector<std::string> description = {"truth atmospheres of the level-2 data kit (synthetic)",
                                                "seed " + std::to_string(s.seed)};
  if (!write_profile_file(out + "/" + TRUTH_FILE, ptrs, plev, description, &error)) return fail(error);
  // The shape states the row-major order used to fill the array: field, then the two layers of
  // cloud fractions, then the nine spots. For i = 1, j = 1, k = 4 the index is (1 x 2 + 1) x 9 + 4
  // = 31.
  if (!npy::write(out + "/" + SPOT_FILE, {static_cast<size_t>(n), 2, 9}, spots)) return fail("cannot write the spot fractions");
  FILE* f = std::fopen((out + "/scenes.txt").c_str(), "w");
  if (!f) return fail("cannot write scenes.txt");
  std::fprintf(f, "granules %d\nscansets %d\nfields %d\nseed %llu\nstart_tai %.3f\nlat0 %.3f\nlocal_time %.3f\nclouds %d\n"
               "isothermal %.3f\n",
               s.granules, s.scansets, n, static_cast<unsigned long long>(s.seed), s.start_tai, s.lat0, s.local_time,
               o.clouds ? 1 : 0, iso);
  std::fclose(f);
  return 0;
}

// The a-priori statistics of the microwave-only retrieval from the climatology's draws:
// the 100 level temperatures and the surface air temperature, and the relative humidity of
// the 56 water layers as the retrieval forms it (the layer water over the saturation column
// of satprf between the levels 44 + k - 1 and 44 + k); the mean over all draws and the
// covariance of the draws about their latitude band's mean, pooled over the bands (the
// retrieval starts from a first guess of the band's climatology).
class mw_apriori_sums {
 public:
  // Temperatures and surface air come first, the humidities follow from index NT on. With 56 water
  // layers N is 157.
  static constexpr int NT = 101, NH = MW_WATER_LAYERS, N = NT + NH;
  // Must be called before the first add, because it allocates the band's sums. It first folds the
  // previous band into the pool, so the caller needs no matching end call.
  void start_band() {
    close_band();
    bsum_.assign(N, 0.0);
    bxy_.assign(static_cast<size_t>(N) * N, 0.0);
    bn_ = 0;
  }
  // Adds one draw to the sums of the open band. Means are not known yet, so raw sums and products
  // are collected and centred when the band is closed.
  void add(const level2_data& r) {
    double x[N];
    for (int i = 0; i < 100; ++i) x[i] = r.TAirSup[i];
    x[100] = mw_surface_air(r);
    float wsat[MW_WATER_LAYERS];
    // One more level than layers, since each layer lies between two levels. The pointers passed to
    // satprf start one element before MW_WATER_TOP, at the upper boundary of the first water
    // layer, whose amount is H2OCDSup[MW_WATER_TOP].
    const int32_t n = MW_WATER_LAYERS + 1;
    satprf(n, mw_grid() + MW_WATER_TOP - 1, r.TAirSup + MW_WATER_TOP - 1, wsat);
    for (int j = 0; j < NH; ++j) x[NT + j] = r.H2OCDSup[MW_WATER_TOP + j] * 2.991e-21f / wsat[j];
    for (int i = 0; i < N; ++i) {
      bsum_[i] += x[i];
      for (int j = 0; j < N; ++j) bxy_[static_cast<size_t>(i) * N + j] += x[i] * x[j];
    }
    ++bn_;
  }
  // Call once the last draw has been added: it closes the band still open. There must be more
  // draws than bands, or the divisor of the covariance isn't positive.
  l2mw::apriori statistics() {
    close_band();
    std::vector<double> tmean(NT), hmean(NH), tcov(static_cast<size_t>(NT) * NT), hcov(static_cast<size_t>(NH) * NH);
    // Each band's own mean uses up one degree of freedom: 17 bands of 400 draws leave 6800 - 17 =
    // 6783.
    const double dof = static_cast<double>(n_ - bands_);
    for (int i = 0; i < NT; ++i) tmean[i] = sum_[i] / n_;
    for (int i = 0; i < NH; ++i) hmean[i] = sum_[NT + i] / n_;
    // Temperature and humidity covariances are cut from the pooled matrix as separate blocks; the
    // cross terms between them are not passed on. Reading row i into column j makes no difference,
    // as the matrix is symmetric.
    for (int j = 0; j < NT; ++j)
      for (int i = 0; i < NT; ++i) tcov[static_cast<size_t>(j) * NT + i] = pooled_[static_cast<size_t>(i) * N + j] / dof;
    for (int j = 0; j < NH; ++j)
      for (int i = 0; i < NH; ++i)
        hcov[static_cast<size_t>(j) * NH + i] = pooled_[static_cast<size_t>(NT + i) * N + NT + j] / dof;
    const float* p = mw_grid();
    return l2mw::apriori_of(std::vector<float>(p, p + 100), tmean, tcov, hmean, hcov);
  }

 private:
  // Moves the band's centred products into the pool, so differences between the band means stay
  // out of the covariance, while sum_ gathers the plain total for the overall mean. An empty band
  // is skipped, which makes the first start_band and a repeated close harmless.
  void close_band() {
    if (bn_ == 0) return;
    if (pooled_.empty()) {
      pooled_.assign(static_cast<size_t>(N) * N, 0.0);
      sum_.assign(N, 0.0);
    }
    for (int i = 0; i < N; ++i) {
      sum_[i] += bsum_[i];
      // Products minus the product of the sums over the count are the products about the mean. Two
      // draws 1 and 3 give 10 - 4 x 4 / 2 = 2, the same as (-1)^2 + 1^2.
      for (int j = 0; j < N; ++j)
        pooled_[static_cast<size_t>(i) * N + j] += bxy_[static_cast<size_t>(i) * N + j] - bsum_[i] * bsum_[j] / bn_;
    }
    n_ += bn_;
    ++bands_;
    // Marks the band as closed. The sums themselves keep their old values until start_band clears
    // them.
    bn_ = 0;
  }
  // bsum_ and bxy_ belong to the open band; sum_ and pooled_ gather the closed ones and are
  // allocated when the first band closes.
  std::vector<double> bsum_, bxy_, sum_, pooled_;
  int bn_ = 0, n_ = 0, bands_ = 0;
};

// Draws clear states band by band and makes two products from the same draws: mean, sigma and
// covariance per band of the full state vector, and the pooled statistics of the microwave
// retrieval.
int clim(int argc, char** argv) {
  std::string coef, out;
  double draws = 400, seed = 1;
  const tool_number_option numbers[] = {{"--draws", &draws}, {"--seed", &seed}};
  const tool_text_option texts[] = {{"--coef", &coef}, {"--out", &out}};
  const auto other = [](const std::string&, const char*) { return tool_other::unknown; };
  if (tool_read_options(argc, argv, 2, "l2kit", numbers, texts, other, usage) != 0) return 2;
  // At least 2 draws, because the sample covariance divides by the number of draws less one.
  if (coef.empty() || out.empty() || !is_whole(draws, 2, 100000) || !is_whole(seed, 0, 4e9)) {
    usage();
    return 2;
  }
  if (!make_dir(out)) return fail("cannot create " + out);
  if (!install_pcf(out + "/clim.pcf", coef, "", out, KIT_MSG_DIR)) return fail("cannot write the process-control file");
  name_status_log_on_early_exit("l2kit", out + "/LogStatus");
  // State vector: T (100 support levels), skin temperature, ln water (100 layers), ln ozone
  // (100 layers), ln CO (100 layers), ln CH4 (100 layers), surface pressure, CO2.
  constexpr int NV = 100 + 1 + 100 + 100 + 100 + 100 + 2;
  // Band centres run from -80 to 80 degrees in steps of 10, and the places reach 5 degrees to
  // either side, so neighbouring bands meet without overlap.
  constexpr int BANDS = 17;
  // With NV = 503 the covariance array holds 17 x 503 x 503 = 4301153 floats, about 17 MB.
  std::vector<float> lat(BANDS), mean(static_cast<size_t>(BANDS) * NV), sigma(mean.size()),
      cov(static_cast<size_t>(BANDS) * NV * NV);
  const int nd = static_cast<int>(draws);
  auto rec = std::make_unique<level2_data>();
  mw_apriori_sums mws;
  for (int b = 0; b < BANDS; ++b) {
    lat[b] = -80.0f + 10.0f * b;
    std::vector<double> sum(NV, 0.0), sxy(static_cast<size_t>(NV) * NV, 0.0);
    std::vector<double> x(NV);
    mws.start_band();
    synthmodel::random_stream r(scene_seed(static_cast<uint64_t>(seed), b));
    for (int k = 0; k < nd; ++k) {
      fov_geometry g;
      g.time = REFERENCE_TAI;
      g.lat = lat[b] + r.between(-5.0, 5.0);
      g.lon = r.between(-180.0, 180.0);
      // Sea or full land, without coast points; train draws its surfaces in other proportions.
      g.land_frac = r.uniform() < 0.7 ? 0.0f : 1.0f;
      g.topog = g.land_frac > 0.5f ? static_cast<float>(r.between(0.0, 1500.0)) : 0.0f;
      g.solzen = 120.0f;
      truth_options o;
      o.clouds = false;
      // The band enters the seed through a multiple of 7919, so the same draw number uses another
      // seed in each band: for seed 1, band 0 has 7920 and band 1 has 15839.
      draw_truth(scene_seed(static_cast<uint64_t>(seed) + 7919u * (b + 1), k), g, o, *rec);
      // The running index fixes the order of the state vector. Adding or moving a quantity also
      // means changing NV and the index ranges written to clim_vars.txt.
      int v = 0;
      for (int i = 0; i < 100; ++i) x[v++] = rec->TAirSup[i];
      x[v++] = rec->TSurfStd;
      // Gas columns enter as logarithms, in the order water, ozone, CO, CH4. The floor of 1e-30
      // keeps the logarithm finite for an empty layer, at about -69.
      for (const float* a : {rec->H2OCDSup, rec->O3CDSup, rec->COCDSup, rec->CH4CDSup})
        for (int i = 0; i < 100; ++i) x[v++] = std::log(std::max(a[i], 1e-30f));
      x[v++] = rec->PSurfStd;
      x[v++] = rec->CO2ppmv;
      mws.add(*rec);
      for (int i = 0; i < NV; ++i) {
        sum[i] += x[i];
        // Only the lower triangle is summed, which saves nearly half of the products; the other
        // half is filled by symmetry when the covariance is formed.
        for (int j = 0; j <= i; ++j) sxy[static_cast<size_t>(i) * NV + j] += x[i] * x[j];
      }
    }
    for (int i = 0; i < NV; ++i) mean[static_cast<size_t>(b) * NV + i] = static_cast<float>(sum[i] / nd);
    for (int i = 0; i < NV; ++i)
      for (int j = 0; j <= i; ++j) {
        // The sums are kept in double precision because this subtracts two large, nearly equal
        // numbers; the result is narrowed to float afterwards.
        const double c = (sxy[static_cast<size_t>(i) * NV + j] - sum[i] * sum[j] / nd) / (nd - 1);
        // Both triangles get the same value. Element (i, j) of band b lies at (b x NV + i) x NV +
        // j, matching the shape given when the array is written.
        cov[(static_cast<size_t>(b) * NV + i) * NV + j] = cov[(static_cast<size_t>(b) * NV + j) * NV + i] =
            static_cast<float>(c);
        // Rounding can leave a tiny negative variance for a quantity that hardly varies; the lower
        // limit of 0 keeps the square root from giving NaN.
        if (i == j) sigma[static_cast<size_t>(b) * NV + i] = static_cast<float>(std::sqrt(std::max(c, 0.0)));
      }
  }
  const std::string d = out + "/";
  std::string error;
  // Taken after the band loop, since statistics closes the last band.
  if (!l2mw::write_apriori(d + APRIORI_FILE, mws.statistics(), &error)) return fail(error);
  if (!npy::write(d + "clim_lat.npy", {BANDS}, lat) || !npy::write(d + "clim_mean.npy", {BANDS, NV}, mean) ||
      !npy::write(d + "clim_sigma.npy", {BANDS, NV}, sigma) || !npy::write(d + "clim_cov.npy", {BANDS, NV, NV}, cov))
    return fail("cannot write the climatology arrays");
  FILE* f = std::fopen((d + "clim_vars.txt").c_str(), "w");
  if (!f) return fail("cannot write clim_vars.txt");
  // The index ranges follow the order in which the loop above fills x, with the end exclusive:
  // water at 101 to 200, surface pressure at 501, CO2 at 502.
  std::fprintf(f, "# sample statistics of %d clear truth states per latitude band (band centre +- 5 degrees, 70 %% sea,\n"
               "# land up to 1500 m); state vector index ranges (0-based, end exclusive):\n"
               "temperature 0 100 K, support levels top first\nskin_temperature 100 101 K\n"
               "ln_h2o 101 201 ln(molecules/cm2), layers top first\nln_o3 201 301\nln_co 301 401\nln_ch4 401 501\n"
               "surface_pressure 501 502 hPa\nco2 502 503 ppmv\n",
               nd);
  std::fclose(f);
  return 0;
}

}  // namespace

// The first argument selects the mode, and each mode reads its options from index 2 on.
int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const std::string mode = argv[1];
  // Status 2 stands for an unknown mode, which falls through to the usage text; a known mode
  // replaces it with its own result.
  int rc = 2;
  if (mode == "train") rc = train(argc, argv);
  else if (mode == "truth") rc = truth(argc, argv);
  else if (mode == "clim") rc = clim(argc, argv);
  else usage();
  // Counterpart of name_status_log_on_early_exit, which the modes call once their process-control
  // file is in place. It is reached whenever a mode returns, also with an error status, so the
  // early-exit handling is left for runs that end inside a mode.
  finished_normally();
  return rc;
}
