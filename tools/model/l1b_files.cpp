// The level-1B input files (see l1b_files.h). Layouts, and the choices made where a layout
// leaves room:
//
// Parameter files (3005, 3011, 3012, 3015, 3009, 3016, 3010) are positional streams of
// words read in order; each begins with a fixed header of seven lines. The header lines
// here all begin with "#", so a reader that skips the seven lines and one that skips
// comment lines read the same values; the item names stand in comments before their values.
// - 3005: thermometer bias (2378), the weights of thermometers 1-4 (17 each, per module),
//   do-DCR flag, minimum and maximum offset, minimum and maximum gain (17 each), first and
//   last channel of each module (17 each, 0-based), dcr_latency, NumRefChannels and the
//   reference channels (0-based), NumMoonChannels, NumMoonCheckChannels, the moon channels
//   (0-based), the four scene-inhomogeneity channels (1-based), the two thresholds,
//   filter_c (8), N_width (3), viewang_ft45_limit (2), spaceview_flag, sun_glint_threshold,
//   nedn, nednlimit_lo, nednlimit_hi (2378 each). nedn is the noise width of the offset
//   tests in counts (the pop and moon tests compare count differences with multiples of it).
// - 3015: the [2][2378] limit arrays are written row by row (all lower limits, then all
//   upper ones), each two-value limit as lower, upper.
// - 3010: after "num of shifts" each shift is followed by its climatological spectrum (the
//   feature's channels, first to last): shift 1, spectrum 1, shift 2, spectrum 2, ... Channel
//   numbers of the features are 0-based, like the focal-plane map's. The climatology table
//   has the four upwelling climatologies (land/sea x day/night, all latitudes and days);
//   the upwelling block comes first, then the parylene block (one climatology). A feature's
//   ratio limit is 0.6 of the contrast of its climatological spectrum: footprints under
//   thick cloud, whose spectra have less than about a third of the clear-sky contrast, fail
//   the contrast test and stay out of the fitted spectrum. Under a given infrared scene (the
//   truth scenes, scene_climatology) the features and climatologies are the scene's: one
//   per granule in a narrow latitude band and four over all latitudes, each feature's
//   spectrum the mean of all the nadir spectra it stands for, and ratio limits of 0 (every
//   footprint enters the fitted spectrum, as every one entered the climatology).
// - 3009: the 36-value items channel-major (channel c, detector d at 9c + d); 3016: each
//   limit item as its rows one after the other, the items whose name says [2] but whose
//   count is 144 as four rows (red-low, yellow-low, yellow-high, red-high).
// - 3007: seven comment lines, the four named header lines, then one line per array in map
//   order with every number inside the width its read gives it (position 12, pitch 5).
// - 2014: "!" comment lines, then one fixed-column line per channel in the three-flag
//   layout (i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,i3,1x,a8) with blanks between
//   all fields, so that a white-space reader reads the same; its ".met" says LOCALVERSIONID
//   "v6.0.0" (second character 6: the layout with the A/B state).
// - ".met" files: the inventory metadata's object description language, LOCALVERSIONID in
//   group ECSDATAGRANULE, CALENDARDATE and TIMEOFDAY in group SINGLEDATETIME.
// - 2301-2312: one file, listed under the twelve identifiers; pixels whose centres lie in the
//   box hold the map's pattern (water: 2, no vegetation index; under the infrared truth
//   scenes a water index), every other pixel is a hole (reads 0).
// Microwave ancillary files (3501/3601, 3502/3602, 3504/3604) are tag and value streams in
// the order of their grammar, with "#" comments; every section has its version word right
// after its begin tag, except the space-view file's error section
// ("BeginSpaceSLInterpErr"), which the grammar lists without one. Temperatures of the
// thermometer limits are kelvin (the calibration qualifies its thermometers in kelvin).
#include "l1b_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tool_args.h"

namespace synthmodel {

namespace {

constexpr double PI = 3.14159265358979323846;

// A text file built in memory.
class text {
 public:
  // The seven-line header of a parameter file.
  void header(const std::string& title) {
    line("# " + title);
    line("# written by granulesynth from the radiometric model of tools/model/ (synthetic data)");
    line("# a positional stream of values, read in order; the names stand in comments");
    line("#");
    line("#");
    line("#");
    line("#");
  }
  void line(const std::string& s) { o_ << s << "\n"; }
  void comment(const std::string& s) { o_ << "# " << s << "\n"; }
  void word(const std::string& s) { o_ << s << "\n"; }
  void numbers(const std::vector<double>& v, int per_line = 8) {
    char b[40];
    for (size_t i = 0; i < v.size(); ++i) {
      std::snprintf(b, sizeof b, "%.10g", v[i]);
      o_ << b << ((i + 1) % per_line == 0 || i + 1 == v.size() ? "\n" : " ");
    }
  }
  void number(double v) { numbers({v}); }
  void integers(const std::vector<int>& v, int per_line = 17) {
    for (size_t i = 0; i < v.size(); ++i) o_ << v[i] << ((i + 1) % per_line == 0 || i + 1 == v.size() ? "\n" : " ");
  }
  void integer(int v) { integers({v}); }
  bool save(const std::string& path) const { return tool_write_text(path, o_.str()); }
  std::string str() const { return o_.str(); }

 private:
  std::ostringstream o_;
};

std::vector<double> filled(size_t n, double x) { return std::vector<double>(n, x); }

// A channel (0-based) nearest a wavenumber, among the channels of the given modules.
int channel_near(const ir_instrument& ir, double nu) {
  int best = 0;
  for (int ch = 1; ch < IR_CH; ++ch)
    if (std::fabs(ir.nu_cal[ch] - nu) < std::fabs(ir.nu_cal[best] - nu)) best = ch;
  return best;
}

std::string met_text(const std::string& version, const std::string& date, const std::string& time) {
  std::ostringstream o;
  o << "GROUP = INVENTORYMETADATA\n  GROUPTYPE = MASTERGROUP\n"
    << "  GROUP = ECSDATAGRANULE\n    OBJECT = LOCALVERSIONID\n      NUM_VAL = 1\n      VALUE = \"" << version
    << "\"\n    END_OBJECT = LOCALVERSIONID\n  END_GROUP = ECSDATAGRANULE\n"
    << "  GROUP = SINGLEDATETIME\n    OBJECT = CALENDARDATE\n      NUM_VAL = 1\n      VALUE = \"" << date
    << "\"\n    END_OBJECT = CALENDARDATE\n    OBJECT = TIMEOFDAY\n      NUM_VAL = 1\n      VALUE = \"" << time
    << "\"\n    END_OBJECT = TIMEOFDAY\n  END_GROUP = SINGLEDATETIME\nEND_GROUP = INVENTORYMETADATA\nEND\n";
  return o.str();
}

// ---------------------------------------------------------------------------------------
// Infrared

text ir_calibration_parameters(const ir_instrument& ir) {
  text t;
  t.header("infrared calibration parameters (3005)");
  t.comment("VESK thermometer bias (2378)");
  t.numbers(ir.temp_bias);
  for (int k = 0; k < 4; ++k) {
    t.comment("VESK thermometer weights, thermometer " + std::to_string(k + 1) + " (17 modules)");
    std::vector<double> w;
    for (int m = 0; m < IR_MODULES; ++m) w.push_back(ir.bb_weights[m][k]);
    t.numbers(w, 17);
  }
  std::vector<int> dcr, first, last;
  std::vector<double> off_lo, off_hi, gain_lo, gain_hi;
  for (int m = 0; m < IR_MODULES; ++m) {
    first.push_back(ir.module_first[m]);
    last.push_back(ir.module_last[m]);
    dcr.push_back(ir.module_last[m] >= IR_DCR_FIRST && ir.module_first[m] <= IR_DCR_LAST ? 1 : 0);
    off_lo.push_back(500.0);
    off_hi.push_back(5000.0);
    double g0 = 1e30, g1 = 0.0;
    for (int ch = ir.module_first[m]; ch <= ir.module_last[m]; ++ch) g0 = std::min(g0, ir.gain[ch]), g1 = std::max(g1, ir.gain[ch]);
    gain_lo.push_back(0.5 * g0);
    gain_hi.push_back(2.0 * g1);
  }
  t.comment("VESK Do DCR flag (17)");
  t.integers(dcr);
  t.comment("VESK Minimum offset (17)");
  t.numbers(off_lo, 17);
  t.comment("VESK Maximum offset (17)");
  t.numbers(off_hi, 17);
  t.comment("VESK Minimum gain (17)");
  t.numbers(gain_lo, 17);
  t.comment("VESK Maximum gain (17)");
  t.numbers(gain_hi, 17);
  t.comment("VESK first channel (17, 0-based)");
  t.integers(first);
  t.comment("VESK last channel (17, 0-based)");
  t.integers(last);
  t.comment("dcr_latency (lines)");
  t.integer(DCR_LATENCY);
  // Reference channels: window channels across the spectrum; moon channels likewise.
  std::vector<int> ref, moon;
  for (double nu : {700.0, 800.0, 900.0, 960.0, 1100.0, 1230.0, 2000.0, 2450.0, 2520.0, 2610.0})
    ref.push_back(channel_near(ir, nu));
  for (double nu : {820.0, 870.0, 910.0, 950.0, 1150.0, 1200.0, 2420.0, 2480.0, 2560.0, 2640.0})
    moon.push_back(channel_near(ir, nu));
  t.comment("NumRefChannels");
  t.integer(static_cast<int>(ref.size()));
  t.comment("NumRefChannels: the reference channels (0-based)");
  t.integers(ref);
  t.comment("NumMoonChannels");
  t.integer(static_cast<int>(moon.size()));
  t.comment("NumMoonCheckChannels");
  t.integer(5);
  t.comment("MoonChannels (0-based)");
  t.integers(moon);
  t.comment("Rdiff_swindow_M1a_chan, Rdiff_swindow_M2a_chan, Rdiff_lwindow_M8_chan, Rdiff_lwindow_M9_chan (1-based)");
  t.integers({channel_near(ir, 2616.0) + 1, channel_near(ir, 2500.0) + 1, channel_near(ir, 900.0) + 1,
              channel_near(ir, 960.0) + 1});
  t.comment("Rdiff_swindow_threshold, Rdiff_lwindow_threshold");
  t.numbers({5.0, 5.0});
  t.comment("filter_c (8)");
  t.integers({1, 1, 1, 1, 1, 1, 1, 1});
  t.comment("N_width, N_width_report, N_width_moon");
  t.integers({5, 3, 5});
  t.comment("viewang_ft45_limit (lower, upper; degrees)");
  t.numbers({-2.0, 2.0});
  t.comment("spaceview_flag");
  t.integer(0);
  t.comment("sun_glint_threshold");
  t.number(50.0);
  t.comment("nedn (2378; counts)");
  t.numbers(filled(IR_CH, ir.nedn_counts));
  t.comment("nednlimit_lo (2378)");
  t.numbers(filled(IR_CH, 0.0));
  t.comment("nednlimit_hi (2378)");
  t.numbers(filled(IR_CH, 10.0));
  return t;
}

text ir_channel_properties(const ir_instrument& ir) {
  text t;
  t.line("! infrared channel properties (2014), synthetic (tools/model/)");
  t.line("! chan  freq(cm-1) module  det   NEdT  r1      r2      r3      r4    r5 A/B qua bad comment");
  char b[160];
  for (int ch = 0; ch < IR_CH; ++ch) {
    const int m = ir.module_of[ch];
    char name[16];
    std::snprintf(name, sizeof name, "M-%02d", m + 1);
    std::snprintf(b, sizeof b, "%5d%9.3f %-5s%5d%7.4f%6.3f%8.4f%8.1f%8.1f%6.3f%3d%3d%3d %-8s", ch + 1, ir.nu_cal[ch], name,
                  ch - ir.module_first[m], ir.nedt[ch], 0.0, 0.0, 0.0, 0.0, ir.nedt[ch], ir.ab_state[ch], 0, 0, "ok");
    t.line(b);
  }
  return t;
}

text ir_qa_limits(const ir_instrument&) {
  text t;
  t.header("infrared QA limits (3015)");
  auto rows = [&](const std::string& name, double lo, double hi) {
    t.comment(name + " (lower row, upper row)");
    t.numbers(filled(IR_CH, lo));
    t.numbers(filled(IR_CH, hi));
  };
  rows("input_scene_counts_limit[2][NUM_CHANNELS_VESK]", 1.0, 60000.0);
  for (int k = 1; k <= 4; ++k) rows("input_space_counts_limit[2][NUM_CHANNELS_VESK], space view " + std::to_string(k), 100.0, 10000.0);
  for (int k = 1; k <= 4; ++k) rows("input_space_signals_limit[2][NUM_CHANNELS_VESK], space view " + std::to_string(k), -1000.0, 1000.0);
  rows("input_bb_counts_limit[2][NUM_CHANNELS_VESK] (blackbody counts)", 100.0, 60000.0);
  rows("input_bb_counts_limit[2][NUM_CHANNELS_VESK] (blackbody signals)", 100.0, 59000.0);
  rows("input_spec_counts_limit[2][NUM_CHANNELS_VESK]", 100.0, 60000.0);
  const std::pair<const char*, std::pair<double, double>> two[] = {
      {"input_bb_temp_limit[2]", {290, 320}},         {"input_bb_temp1_limit[2]", {290, 320}},
      {"input_bb_temp2_limit[2]", {290, 320}},        {"input_bb_temp3_limit[2]", {290, 320}},
      {"input_bb_temp4_limit[2]", {290, 320}},        {"input_input_temp_limit[2]", {100, 200}},
      {"input_ir_det_temp_limit[2]", {40, 80}},       {"input_grating_temp1_limit[2]", {100, 200}},
      {"input_grating_temp2_limit[2]", {100, 200}},   {"input_entr_filt_temp_limit[2]", {100, 200}},
      {"input_opt_bench_temp2_limit[2]", {100, 200}}, {"input_opt_bench_temp3_limit[2]", {100, 200}},
      {"input_scan_mirror_temp_limit[2]", {250, 280}}, {"input_chopper_phase_err_limit[2]", {-2, 2}}};
  for (const auto& [name, v] : two) {
    t.comment(name);
    t.numbers({v.first, v.second});
  }
  return t;
}

// A file of per-channel arrays and then whole numbers, each under its name.
text per_channel_file(const char* title, std::initializer_list<std::pair<const char*, std::vector<double>>> arrays,
                      std::initializer_list<std::pair<const char*, int>> counts) {
  text t;
  t.header(title);
  for (const auto& [name, values] : arrays) {
    t.comment(std::string(name) + " (2378)");
    t.numbers(values);
  }
  for (const auto& [name, value] : counts) {
    t.comment(name);
    t.integer(value);
  }
  return t;
}

text ir_nonlinearity(const ir_instrument& ir) {
  return per_channel_file("infrared nonlinearity and emissivity (3011)",
                          {{"nonlinearity correction coefs a2", ir.a2}, {"emissivity Eobc", ir.eobc},
                           {"emissivity Ecav", ir.ecav}, {"SNR FAC", filled(IR_CH, 1.0)}},
                          {});
}

text ir_polarization(const ir_instrument& ir) {
  return per_channel_file("infrared polarization and smoothing sample counts (3012)",
                          {{"PrPt", ir.prpt}, {"polarization angles (degrees)", ir.pol_deg}},
                          {{"number_samples_ave", 2}, {"number_samples_linear", 10}});
}

text ir_focal_plane_map(const ir_instrument& ir) {
  text t;
  for (const char* s : {"# infrared focal-plane map (3007), synthetic (tools/model/)",
                        "# columns: array, first and last channel (0-based), detectors, diffraction order,",
                        "# first detector's position (um), detector pitch (um), grating index,",
                        "# quadratic frequency correction and its reference wavenumber (cm-1)", "#", "#", "#"})
    t.line(s);
  t.line("Instrument Name: VESK");
  t.line("File Format ID: FPM-1");
  t.line("Data Version ID: v1.0");
  t.line("Number of detector arrays: " + std::to_string(ir.arrays.size()));
  char b[200];
  for (size_t k = 0; k < ir.arrays.size(); ++k) {
    const ir_array& a = ir.arrays[k];
    const double mid = 0.5 * (ir.nu_nominal[a.first] + ir.nu_nominal[a.last]);
    std::snprintf(b, sizeof b, "%2d %4d %4d %3d %2d %12.3f %5.*f %2d %g %.3f", static_cast<int>(k + 1), a.first, a.last,
                  a.last - a.first + 1, a.order, a.position, a.pitch < 100.0 ? 2 : 1, a.pitch, a.grating_index, 0.0, mid);
    t.line(b);
  }
  return t;
}

// Radiance of upwelling climatology `clim` (feature `f`) or the film's transmittance at the
// wavenumber that channel `ch` sees when the focal plane is shifted by `shift` um under the
// nominal grating. The model's own atmosphere: over a surface at ts, half covered by clouds
// with tops at 235 K (like the scene model's average); a given scene: its climatology's mean
// nadir spectrum (climatology_radiance).
double climatology_value(const ir_instrument& ir, int ch, double shift, bool upwelling, int clim, int f, double ts) {
  if (upwelling && !ir.climatologies.empty()) return climatology_radiance(ir, clim, f, ch, shift);
  const ir_array& a = ir.arrays[static_cast<size_t>(ir.array_of[ch])];
  const double nu = grating_pos_to_freq(ir.position[ch] + shift, a.order, ir.nominal, a.grating_index, a.delta_fl);
  return upwelling ? ir_scene_radiance(ir, nu, ts, 0.5, 235.0) : ir_parylene_transmittance(ir, nu);
}

text ir_features(const ir_instrument& ir) {
  text t;
  t.header("infrared spectral features and climatologies (3010)");
  t.comment("file format version");
  t.word("1.0");
  t.comment("feature_file_version");
  t.word("v1");
  t.comment("feature file gen date month, day, year");
  t.word("06");
  t.word("15");
  t.word("2003");
  t.comment("focal length (um)");
  t.number(ir.nominal.focal_length);
  t.comment("delta foc len (17 arrays, map order; um)");
  for (const ir_array& a : ir.arrays) t.number(a.delta_fl);
  t.comment("grating const (um)");
  t.number(ir.nominal.constant);
  t.comment("x displacement (um)");
  t.number(ir.nominal.dx);
  t.comment("alpha1, alpha2 (rad)");
  t.number(ir.nominal.alpha1);
  t.number(ir.nominal.alpha2);
  t.comment("freq_unc (2378; cm-1)");
  t.numbers(filled(IR_CH, 0.01));
  // Climatologies: (land, day) and the surface temperature of their spectra; or those of a
  // given scene (its own switches and latitude bands).
  const bool given = !ir.climatologies.empty();
  const int nclim = given ? static_cast<int>(ir.climatologies.size()) : 4;
  const int clim_land[4] = {0, 1, 0, 1}, clim_day[4] = {0, 0, 1, 1};
  const double clim_ts[4] = {288.0, 282.0, 290.0, 300.0};
  t.comment("num of climatologies");
  t.integer(nclim);
  t.comment("climatology number, land sea, day night, lat_1, lat_2, day_1, day_2");
  for (int c = 0; c < nclim; ++c) {
    if (given) {
      const scene_climatology& sc = ir.climatologies[static_cast<size_t>(c)];
      t.integers({c, sc.land, sc.day});
      t.numbers({sc.lat_1, sc.lat_2});
    } else {
      t.integers({c, clim_land[c], clim_day[c]});
      t.numbers({-90.0, 90.0});
    }
    t.integers({0, 366});
  }
  t.comment("num of types");
  t.integer(2);
  std::vector<double> shifts;
  for (int k = 0; k <= 20; ++k) shifts.push_back(-8.0 + 0.8 * k);
  auto feature = [&](const spectral_line& l, bool upwelling, int clim, int f, double ts) {
    std::vector<double> base;
    for (int ch = l.first; ch <= l.last; ++ch) base.push_back(climatology_value(ir, ch, 0.0, upwelling, clim, f, ts));
    const double contrast = *std::max_element(base.begin(), base.end()) - *std::min_element(base.begin(), base.end());
    t.comment("first chan, last chan (0-based)");
    t.integers({l.first, l.last});
    t.comment("weight, residual limit, ref freq, contrast type, ratio limit, num of shifts");
    t.numbers({l.weight, 0.05, l.nu}, 3);
    t.integer(1);
    t.number(upwelling && !given ? 0.6 * contrast : 0.0);
    t.integer(static_cast<int>(shifts.size()));
    t.comment("each shift (um) followed by its spectrum over the feature's channels");
    for (double s : shifts) {
      t.number(s);
      std::vector<double> y;
      for (int ch = l.first; ch <= l.last; ++ch) y.push_back(climatology_value(ir, ch, s, upwelling, clim, f, ts));
      t.numbers(y);
    }
  };
  t.comment("feature type (1 upwelling)");
  t.integer(1);
  t.comment("num of climatology");
  t.integer(nclim);
  for (int c = 0; c < nclim; ++c) {
    t.comment("climatology " + std::to_string(c) + ": num of features");
    t.integer(static_cast<int>(ir.upwelling.size()));
    for (size_t f = 0; f < ir.upwelling.size(); ++f)
      feature(ir.upwelling[f], true, c, static_cast<int>(f), given ? 0.0 : clim_ts[c]);
  }
  t.comment("feature type (0 parylene)");
  t.integer(0);
  t.comment("num of climatology");
  t.integer(1);
  t.comment("climatology 0: num of features");
  t.integer(static_cast<int>(ir.parylene.size()));
  for (const spectral_line& l : ir.parylene) feature(l, false, 0, 0, 0.0);
  return t;
}

// ---------------------------------------------------------------------------------------
// VIS

text vis_parameters(const vis_instrument& v) {
  text t;
  t.header("VIS calibration parameters (3009)");
  t.comment("vis gains (36, channel-major)");
  t.numbers(std::vector<double>(v.g0.begin(), v.g0.end()), 9);
  t.comment("vis frac_response (4)");
  t.numbers(std::vector<double>(v.frac.begin(), v.frac.end()));
  t.comment("vis T0 (4, s)");
  t.numbers(std::vector<double>(v.t0.begin(), v.t0.end()));
  t.comment("ref_tai");
  t.number(v.ref_tai);
  t.comment("vis initial gains error (36)");
  t.numbers(std::vector<double>(v.gain_err.begin(), v.gain_err.end()), 9);
  t.comment("VIS offset look-ahead (scan sets)");
  t.integer(4);
  t.comment("VIS Min Counts, VIS Max Counts");
  t.integers({0, 4095});
  t.comment("VIS Min Offset, VIS Max Offset");
  t.numbers({50.0, 500.0});
  t.comment("VIS Min Gain, VIS Max Gain");
  t.numbers({0.0, 1.0});
  t.comment("Num Samples Ave, Num Samples Linear");
  t.integers({2, 10});
  t.comment("limit_ch1 (4)");
  t.numbers({20.0, 40.0, 70.0, 100.0});
  t.comment("limit_ch1_stdev (4)");
  t.numbers({2.0, 5.0, 10.0, 20.0});
  t.comment("limit_ndvi_stdev (6)");
  t.numbers({0.02, 0.05, 0.1, 0.15, 0.2, 0.3});
  return t;
}

text vis_qa_limits() {
  text t;
  t.header("VIS QA limits (3016)");
  auto rows = [&](const char* name, const std::vector<double>& per_row) {
    t.comment(name);
    for (double x : per_row) t.numbers(filled(36, x), 9);
  };
  rows("input_scene_counts_limit[2][NUM_PLANES_VIS*NUM_VIS_Y]", {0.0, 500.0});
  rows("limit_scene_counts_limit[4][NUM_PLANES_VIS * NUM_VIS_Y]", {0.0, 10.0, 490.0, 500.0});
  rows("input_bb_counts_limit[2][NUM_PLANES_VIS*NUM_VIS_Y]", {0.0, 500.0});
  rows("input_phot_counts_limit[2][NUM_PLANES_VIS*NUM_VIS_Y]", {0.0, 500.0});
  rows("limit_bb_counts_limit[2][NUM_PLANES_VIS*NUM_VIS_Y] (four rows)", {0.0, 10.0, 490.0, 500.0});
  rows("limit_phot_counts_limit[2][NUM_PLANES_VIS*NUM_VIS_Y] (four rows)", {0.0, 10.0, 490.0, 500.0});
  rows("limit_offsets_limit[2][NUM_PLANES_VIS*NUM_VIS_Y] (four rows)", {0.0, 10.0, 490.0, 500.0});
  t.comment("input_vis_det_temp_limit[2]");
  t.numbers({0.0, 500.0});
  t.comment("limit_vis_det_temp_limit[4]");
  t.numbers({0.0, 10.0, 490.0, 500.0});
  t.comment("sunglint_threshold (km)");
  t.number(50.0);
  return t;
}

// ---------------------------------------------------------------------------------------
// Microwave

text mw_main(const mw_instrument& mw) {
  text t;
  const size_t n = mw.ch.size();
  t.comment(std::string(mw.hsb ? "HSB" : "AMSU-A") + " main calibration file, synthetic (tools/model/)");
  t.line("BeginSpaceCal v1");
  t.line("coldSpaceT " + std::to_string(mw.cold_space_t));
  t.line("svMoonCentThreshAng 1.0");
  t.line("svMoonCorrfit");
  for (size_t c = 0; c < n; ++c) t.numbers({0.0, 0.0});
  t.line("EndSpaceCal");
  t.line("BeginGeoThresholds v1");
  t.line("waterThreshold 0.1");
  t.line("landThreshold 0.9");
  t.line("glintThreshold 50");
  t.line("EndGeoThresholds");
  // Calibration-view angles: AMSU-A one value per device, HSB one per view.
  t.line("BeginCalAngles v1");
  t.line("BeginTable");
  const int per = mw.hsb ? 4 : 3;
  auto angles = [&](double base, double step) {
    std::vector<double> v;
    for (int i = 0; i < per; ++i) v.push_back(base + step * i);
    t.numbers(v);
  };
  if (mw.hsb) {
    angles(170.0, 0.5);
    t.numbers(filled(4, 1.0));
    for (int p = 0; p < 4; ++p) angles(80.0 + 0.0 * p, 0.5), t.numbers(filled(4, 1.0));
  } else {
    angles(178.0, 0.1);
    t.numbers(filled(3, 1.0));
    for (int p = 0; p < 4; ++p) angles(83.0 + 2.0 * p, 0.1), t.numbers(filled(3, 1.0));
  }
  t.line("EndCalAngles");
  t.line("BeginNeDT v1");
  t.line("BeginTable");
  for (const mw_channel& c : mw.ch) t.numbers({c.nedt, c.excess});
  t.line("EndNeDT");
  t.line("BeginFreqData v1");
  t.line("BeginTable");
  for (const mw_channel& c : mw.ch) t.numbers({c.freq_ghz, c.sideband[0], c.sideband[1], c.bandwidth[0], c.bandwidth[1]});
  t.line("EndFreqData");
  t.line("BeginBBData v1");
  t.line("BeginTable");
  for (const mw_channel& c : mw.ch) t.numbers({c.bb0, c.bb1, c.emis, c.emis_err, c.bb_err});
  t.line("EndBBData");
  t.line("BeginPRTLim v1");
  for (const mw_device& d : mw.dev) {
    t.line("Begin" + d.name);
    t.comment("maxDevInSL, maxInconsisPRTs, minGoodCount, NUM_WARM_PRTS");
    t.number(0.5);
    t.integers({1, 3, static_cast<int>(d.warm_prts.size())});
    t.line("BeginPRT");
    t.comment("min, max, maxDevAcrossSL (K): primary and backup receiver, receiver nominal, warm nominal, warm PRTs");
    t.numbers({263.15, 323.15, 2.0});
    t.numbers({263.15, 323.15, 2.0});
    t.numbers({283.15, 303.15, 1.0});
    t.numbers({283.15, 303.15, 1.0});
    for (size_t k = 0; k < d.warm_prts.size(); ++k) t.numbers({273.15, 313.15, 1.0});
  }
  t.line("EndPRTLim");
  t.line("BeginCalCntLim v1");
  t.line("nHwSmooth " + std::to_string(mw.smooth_half_width));
  for (const char* target : {"BeginWarm", "BeginCold"}) {
    t.line(target);
    for (const mw_channel& c : mw.ch) {
      t.integers({c.count_min, c.count_max, c.max_dev}, 4);
      t.number(mw.sm_thresh);
    }
  }
  t.line("EndCalCntLim");
  t.line("BeginRecInterp v1");
  t.line("NumRefT 3");
  for (const mw_device& d : mw.dev) {
    t.line("Begin" + d.name);
    for (int set = 0; set < (d.second_osc ? 2 : 1); ++set)
      for (int prt = 0; prt < 2; ++prt) t.numbers({mw.ref_t[0], mw.ref_t[1], mw.ref_t[2]});
  }
  // Second-oscillator channels: AMSU-A 9-14 (device A1-1).
  auto second = [&](size_t c) { return !mw.hsb && c >= 8 && c <= 13; };
  t.line("BeginWarmT");
  for (const mw_channel& c : mw.ch) t.numbers({c.warm_bias[0], c.warm_bias[1], c.warm_bias[2]});
  for (size_t c = 0; c < n; ++c)
    if (second(c)) t.numbers({mw.ch[c].warm_bias2[0], mw.ch[c].warm_bias2[1], mw.ch[c].warm_bias2[2]});
  t.line("BeginNonLin");
  for (const mw_channel& c : mw.ch) t.numbers({c.nonlin[0], c.nonlin[1], c.nonlin[2]});
  for (size_t c = 0; c < n; ++c)
    if (second(c)) t.numbers({mw.ch[c].nonlin2[0], mw.ch[c].nonlin2[1], mw.ch[c].nonlin2[2]});
  t.line("EndRecInterp");
  t.line("BeginTErrNonLin v1");
  t.line("BeginTable");
  for (const mw_channel& c : mw.ch) t.numbers(std::vector<double>(c.terr_nonlin.begin(), c.terr_nonlin.end()));
  t.line("EndTErrNonLin");
  t.line("BeginTErrSys v1");
  t.line("BeginTable");
  for (const mw_channel& c : mw.ch) t.numbers(std::vector<double>(c.terr_sys.begin(), c.terr_sys.end()));
  t.line("EndTErrSys");
  return t;
}

text mw_sidelobes(const mw_instrument& mw) {
  text t;
  const size_t n = mw.ch.size();
  t.comment(std::string(mw.hsb ? "HSB" : "AMSU-A") + " sidelobe corrections, synthetic (tools/model/)");
  t.line("BeginFarSL v1");
  t.line("NumColumns " + std::to_string(n));
  t.line("BeginBlock0");
  for (int f = 0; f < mw.footprints; ++f) {
    std::vector<double> row;
    for (size_t c = 0; c < n; ++c) row.push_back(mw.far_g[c][static_cast<size_t>(f)]);
    t.numbers(row, 15);
  }
  t.numbers(mw.far_b, 15);
  t.line("EndFarSL");
  t.line("BeginNearSL v1");
  t.line("DeconHW " + std::to_string(mw.near_hw));
  t.line("ApplyCorr " + std::to_string(mw.near_apply));
  const int w = 2 * mw.near_hw + 1;
  for (size_t c = 0; c < n; ++c) {
    t.line("BeginCh" + std::to_string(c + 1));
    for (int f = 0; f < mw.footprints; ++f) t.numbers(mw.near_m[c][static_cast<size_t>(f)], w);
  }
  t.line("EndNearSL");
  return t;
}

text mw_space_sidelobes(const mw_instrument& mw) {
  text t;
  t.comment(std::string(mw.hsb ? "HSB" : "AMSU-A") + " space-view sidelobe corrections, synthetic (tools/model/)");
  t.comment("entry m of NumLatPoints belongs to latitude -90 + m 180 / (NumLatPoints - 1)");
  t.line("BeginSpaceSLInterp v1");
  t.line("NumLatPoints " + std::to_string(mw.sv_lat_points));
  t.line("NumLonPoints 1");
  t.line("NumTimPoints 1");
  for (int p = 0; p < 4; ++p) {
    t.line("BeginPos" + std::to_string(p));
    for (const auto& row : mw.sv_corr[static_cast<size_t>(p)]) t.numbers(row, 10);
  }
  t.line("EndSpaceSLInterp");
  t.line("BeginSpaceSLInterpErr");
  for (int p = 0; p < 4; ++p) {
    t.line("BeginPos" + std::to_string(p));
    for (const auto& row : mw.sv_err[static_cast<size_t>(p)]) t.numbers(row, 10);
  }
  t.line("EndSpaceSLInterpErr");
  return t;
}

// ---------------------------------------------------------------------------------------
// Vegetation map: interrupted Goode homolosine on a sphere, 1-km pixels.

constexpr double R = 6370997.0, PIXEL = 1000.0, UL_X = -20015000.0, UL_Y = 8673000.0;
constexpr double PHI_MOLL = 0.710987989993;   // 40 deg 44 min 11.8 s
constexpr double MOLL_SHIFT = 0.0528035274542;

struct lobe {
  double west, east, centre;   // degrees; a longitude on a boundary belongs to the lobe west of it
};
constexpr lobe k_north[2] = {{-180, -40, -100}, {-40, 180, 30}};
constexpr lobe k_south[4] = {{-180, -100, -160}, {-100, -20, -60}, {-20, 80, 20}, {80, 180, 140}};

// Mollweide auxiliary angle of a latitude (radians): 2 theta + sin(2 theta) = pi sin(phi).
double moll_theta(double phi) {
  double th = phi;
  for (int k = 0; k < 100; ++k) {
    const double d = 2.0 + 2.0 * std::cos(2.0 * th);
    if (std::fabs(d) < 1e-15) break;
    const double step = (2.0 * th + std::sin(2.0 * th) - PI * std::sin(phi)) / d;
    th -= step;
    if (std::fabs(step) < 1e-14) break;
  }
  return th;
}

// Latitude (radians) of a map y (m), with the Mollweide angle where the map is Mollweide's;
// false beyond the poles.
bool y_latitude(double y, double* phi, double* th, bool* moll) {
  *moll = std::fabs(y) >= R * PHI_MOLL;
  *th = 0.0;
  if (!*moll) {
    *phi = y / R;
    return true;
  }
  const double s = (y / R + MOLL_SHIFT * (y < 0 ? -1.0 : 1.0)) / std::sqrt(2.0);
  if (std::fabs(s) > 1.0) return false;
  *th = std::asin(s);
  const double v = (2.0 * *th + std::sin(2.0 * *th)) / PI;
  if (std::fabs(v) > 1.0) return false;
  *phi = std::asin(v);
  return true;
}

// Map x (m) of a longitude in a lobe at a latitude.
double lobe_x(const lobe& l, double lon, double phi, double th, bool moll) {
  const double fe = R * l.centre * PI / 180.0, lam = (lon - l.centre) * PI / 180.0;
  return moll ? fe + R * 2.0 * std::sqrt(2.0) * std::cos(th) * lam / PI : fe + R * lam * std::cos(phi);
}

}  // namespace

void igh_forward(double lat, double lon, double* line, double* sample) {
  const double phi = lat * PI / 180.0;
  const lobe* lobes = phi >= 0 ? k_north : k_south;
  const int nl = phi >= 0 ? 2 : 4;
  const lobe* l = &lobes[nl - 1];
  for (int i = 0; i < nl; ++i)
    if (lon <= lobes[i].east) {
      l = &lobes[i];
      break;
    }
  const bool moll = std::fabs(phi) >= PHI_MOLL;
  const double th = moll ? moll_theta(phi) : 0.0;
  const double x = lobe_x(*l, lon, phi, th, moll);
  const double y = moll ? R * (std::sqrt(2.0) * std::sin(th) - MOLL_SHIFT * (phi < 0 ? -1.0 : 1.0)) : R * phi;
  *sample = (x - UL_X) / PIXEL + 1.0;
  *line = (UL_Y - y) / PIXEL + 1.0;
}

bool igh_inverse(double line, double sample, double* lat, double* lon) {
  const double x = UL_X + (sample - 1.0) * PIXEL, y = UL_Y - (line - 1.0) * PIXEL;
  double phi, th;
  bool moll;
  if (!y_latitude(y, &phi, &th, &moll)) return false;
  const lobe* lobes = phi >= 0 ? k_north : k_south;
  const int nl = phi >= 0 ? 2 : 4;
  const double c = moll ? R * 2.0 * std::sqrt(2.0) * std::cos(th) / PI : R * std::cos(phi);
  if (c <= 0) return false;
  for (int i = 0; i < nl; ++i) {
    const double l = lobes[i].centre + (x - R * lobes[i].centre * PI / 180.0) / c * 180.0 / PI;
    if (l > lobes[i].west && l <= lobes[i].east) {
      *lat = phi * 180.0 / PI;
      *lon = l;
      return true;
    }
  }
  return false;
}

int vegetation_byte(double lat, double lon, double coast_lat, int water_byte) {
  if (lat <= coast_lat) return water_byte;
  const double ndvi = 0.2 + 0.5 * (0.5 + 0.5 * std::sin(lon * PI / 8.0) * std::cos(lat * PI / 10.0));
  return 100 + static_cast<int>(std::lround(100.0 * ndvi));
}

bool write_vegetation_map(const std::string& path, const vegetation_box& box, std::string* error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  bool ok = ::ftruncate(fd, static_cast<off_t>(VEG_LINES) * VEG_SAMPLES) == 0;
  // Lines of the box's latitudes (y depends on the latitude alone), then on each line the
  // samples of the box's longitudes in every lobe.
  double l_north, l_south, s;
  igh_forward(box.north, 0.0, &l_north, &s);
  igh_forward(box.south, 0.0, &l_south, &s);
  const int first = std::max(1, static_cast<int>(std::floor(l_north)));
  const int last = std::min(VEG_LINES, static_cast<int>(std::ceil(l_south)));
  std::vector<unsigned char> row;
  for (int line = first; ok && line <= last; ++line) {
    double phi, th;
    bool moll;
    if (!y_latitude(UL_Y - (line - 1.0) * PIXEL, &phi, &th, &moll)) continue;
    const lobe* lobes = phi >= 0 ? k_north : k_south;
    const int nl = phi >= 0 ? 2 : 4;
    double x0 = 1e30, x1 = -1e30;
    for (int i = 0; i < nl; ++i) {
      const double w = std::max(box.west, lobes[i].west), e = std::min(box.east, lobes[i].east);
      if (w > e) continue;
      for (double lon : {w, e}) {
        const double x = lobe_x(lobes[i], lon, phi, th, moll);
        x0 = std::min(x0, x), x1 = std::max(x1, x);
      }
    }
    const int s0 = std::max(1, static_cast<int>(std::floor((x0 - UL_X) / PIXEL)));
    const int s1 = std::min(VEG_SAMPLES, static_cast<int>(std::ceil((x1 - UL_X) / PIXEL)) + 2);
    if (s0 > s1) continue;
    row.assign(static_cast<size_t>(s1 - s0 + 1), 0);
    bool any = false;
    for (int smp = s0; smp <= s1; ++smp) {
      double lat, lon;
      if (!igh_inverse(line, smp, &lat, &lon)) continue;
      if (lat > box.north || lat < box.south || lon < box.west || lon > box.east) continue;
      row[static_cast<size_t>(smp - s0)] = static_cast<unsigned char>(vegetation_byte(lat, lon, box.coast_lat, box.water_byte));
      any = true;
    }
    if (!any) continue;
    const off_t at = static_cast<off_t>(line - 1) * VEG_SAMPLES + (s0 - 1);
    ok = ::pwrite(fd, row.data(), row.size(), at) == static_cast<ssize_t>(row.size());
  }
  if (::close(fd) != 0) ok = false;
  if (!ok && error) *error = "cannot write " + path;
  return ok;
}

bool write_level1b_inputs(const radiometric_model& model, const std::string& dir, const vegetation_box& box,
                          const std::string& valid_date, const std::string& valid_time, std::vector<level1b_file>* files,
                          std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const instruments& in = model.inst();
  auto put = [&](int lid, const std::string& name, const text& t, const std::string& met_version = "") {
    const std::string path = dir + "/" + name;
    if (!t.save(path)) {
      if (error) *error = "cannot write " + path;
      return false;
    }
    std::string met;
    if (!met_version.empty()) {
      met = name.substr(0, name.rfind('.')) + ".met";
      if (!tool_write_text(dir + "/" + met, met_text(met_version, valid_date, valid_time))) {
        if (error) *error = "cannot write " + dir + "/" + met;
        return false;
      }
    }
    files->push_back({lid, path, 1, met});
    return true;
  };
  if (!put(3005, "ir_calibration_3005.txt", ir_calibration_parameters(in.ir), "v6.0.0") ||
      !put(2014, "ir_channel_properties_2014.txt", ir_channel_properties(in.ir), "v6.0.0") ||
      !put(3015, "ir_qa_limits_3015.txt", ir_qa_limits(in.ir), "v6.0.0") ||
      !put(3011, "ir_nonlinearity_3011.txt", ir_nonlinearity(in.ir)) ||
      !put(3012, "ir_polarization_3012.txt", ir_polarization(in.ir)) ||
      !put(3007, "ir_focal_plane_3007.txt", ir_focal_plane_map(in.ir)) ||
      !put(3010, "ir_features_3010.txt", ir_features(in.ir)) || !put(3009, "vis_calibration_3009.txt", vis_parameters(in.vis)) ||
      !put(3016, "vis_qa_limits_3016.txt", vis_qa_limits()) || !put(3501, "amsu_main_3501.txt", mw_main(in.amsu)) ||
      !put(3502, "amsu_sidelobes_3502.txt", mw_sidelobes(in.amsu)) ||
      !put(3504, "amsu_space_sidelobes_3504.txt", mw_space_sidelobes(in.amsu)) ||
      !put(3601, "hsb_main_3601.txt", mw_main(in.hsb)) || !put(3602, "hsb_sidelobes_3602.txt", mw_sidelobes(in.hsb)) ||
      !put(3604, "hsb_space_sidelobes_3604.txt", mw_space_sidelobes(in.hsb)))
    return false;
  const std::string map = dir + "/vegetation_index_map.u8";
  if (!write_vegetation_map(map, box, error)) return false;
  for (int month = 1; month <= 12; ++month) files->push_back({2300 + month, map, 1, ""});
  return true;
}

}  // namespace synthmodel
