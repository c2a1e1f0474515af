// The radiometric instrument model (see rad_model.h).
#include "rad_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tool_args.h"
#include "npy.h"

namespace synthmodel {

namespace {

constexpr double PI = 3.14159265358979323846;
// Scene footprints of one infrared line. The per-granule arrays below hold footprint f of line L
// at index L * FP + f, where L = 3 * scanset + scan.
constexpr int FP = 90;
// Footprint locations whose scan angle level 1A gives each infrared calibration view.
constexpr int k_view_angle_location[6] = {0, 1, 117, 118, 8, 15};
// VIS surface and cloud reflectances per channel.
constexpr double k_rho_land[4] = {0.06, 0.08, 0.35, 0.20};
constexpr double k_rho_sea[4] = {0.07, 0.04, 0.02, 0.04};
constexpr double k_rho_cloud[4] = {0.70, 0.68, 0.65, 0.60};
// Dither of the views of one target (AMSU-A two views, HSB four), counts.
constexpr double k_dither2[2] = {-0.25, 0.25};
// Both dithers are symmetric about zero, so they spread the rounding without moving the mean of a
// target's views. A level of 1000.3 becomes 1000, 1000, 1000 and 1001 over the four views, whose
// mean, 1000.25, keeps the fraction to a quarter count.
constexpr double k_dither4[4] = {-0.375, -0.125, 0.125, 0.375};

bool starts(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Rounds to the nearest count and forces the result into 1..top. A value outside that range is
// still returned, at the nearer limit, but it is tallied in *clipped, and write_granule_truth
// later turns any tally into a failure for the granule.
uint16_t clamp_count(double v, double top, long* clipped) {
  const long long n = std::llround(v);
  if (n < 1 || n > static_cast<long long>(top)) ++*clipped;
  return static_cast<uint16_t>(std::clamp(n, 1LL, static_cast<long long>(top)));
}

// Root x of a2 x^2 + b x = q nearest q / b (the calibration's quadratic, solved stably).
double quadratic_root(double a2, double b, double q) { return 2.0 * q / (b + std::sqrt(b * b + 4.0 * a2 * q)); }

double amsu_angle(int f) { return -48.333 + 3.333 * f; }
double hsb_angle(int f) { return -48.95 + 1.1 * f; }
// Location 22 is scene footprint 0, so footprint f sits at location 22 + f and footprint 89 at
// +48.95 degrees. The calibration views use locations outside the scene range and simply extend
// the line: location 8 gives -64.35 and 117 gives +55.55.
double ir_angle(int location) { return -48.95 + 1.1 * (location - 22); }

}  // namespace

// Everything made for one granule, until it is written.
struct radiometric_model::granule_store {
  int k = 0;
  double start = 0.0;
  int lines = 0, scansets = 0;
  // Values that clamp_count had to force into range, summed over all instruments of the granule.
  long clipped = 0;
  long without_scene = 0;   // footprints made while the given scene of the granule was missing
  // Set when an instrument's arrays have been sized, and read when the truth is written. VIS has
  // no flag; an empty vis_scene plays that part.
  bool ir = false, amsu = false, hsb = false;
  // Counts in C order: scene arrays are [line][footprint][channel or pixel], view arrays
  // [line][6][channel or pixel].
  std::vector<uint16_t> ir_scene, ir_view, vis_scene, vis_view;
  std::vector<double> ir_line_time, ir_fp_time, ir_view_time, ts, cfrac, ctop, vis_dark;
  std::vector<float> ir_fp_angle, ir_view_angle, ir_eng, ir_view_offset, vis_rad;
  std::vector<int8_t> dcr;
  // Index 0 is AMSU-A with one line per scanset, index 1 is HSB with three. Scene and antenna
  // temperature are [line][footprint][channel], the calibration values [line][channel].
  struct mw {
    std::vector<uint16_t> scene, view;
    std::vector<double> ta, warm, cold, tbw, tc, u, gain, line_time, lat;
    std::vector<float> prt, receiver;
  } mw_[2];
};

// One infrared line: its engineering temperatures and blackbody radiances.
struct radiometric_model::ir_line {
  // Key of the line held. The -1 values match no real line, so the first request always computes.
  int k = -1, ss = -1, scan = -1;
  double start = 0.0;
  float eng[6] = {};   // CaBbTempV1, CaBbTempV2, CaBbTemp3, CaBbTemp4, ScMirrorTemp, ScHeadTemp1 (K)
  // Per channel: the radiance the blackbody view delivers, and the Planck radiance at the scan
  // mirror's temperature that the polarization term needs.
  std::vector<double> l_bb, b_mirror;
};

// One microwave scan: thermometers and the calibration it implies.
struct radiometric_model::mw_scan {
  double time = 0.0, lat = 0.0;
  std::vector<float> prt, receiver;   // [device][7], [device][2] (Celsius as level 1A holds them)
  std::vector<double> warm, cold, tbw, tc, u, gain;
};

// Builds the telemetry tables and the instruments, then fixes when and where the three optional
// events happen. All three lie in the middle granule at different scansets so that they do not
// share a line. The event times are absolute, on the same scale as series_start, because ir_offset
// compares them with sample times.
radiometric_model::radiometric_model(const model_options& o) : o_(o), scene_(o.seed) {
  tablesynth_options t;
  t.flex_gaps = true;
  tablesynth_build(&tables_, t);
  // The series' first calibration view as level 1A times it (location 0 of scan 1).
  const double first_view = l0synth::synthesiser::location_time_of(o.series_start, 0);
  build_instruments(&in_, o.seed, o.series_start, first_view, o.sidelobes);
  // Must follow build_instruments, whose grating it replaces. Given radiances enter ir_counts as
  // they stand, without going through nu_true, so with a given scene the true grating is the
  // nominal one.
  if (o.given_ir_scene) set_true_grating(in_.ir, in_.ir.nominal);
  const double slot = l0synth::IR_SLOT;
  // A scanset lasts 8 s and holds three scans of 8/3 s. Scanset 2, scan 1 of granule 0 starts
  // 18.667 s into the series. A scanset number past the granule's end simply runs on into the next
  // granule.
  auto scan_start = [&](int k, int ss, int scan) { return o.series_start + 8.0 * (o.scansets * k + ss) + scan * 8.0 / 3.0; };
  // Integer division: the only granule of a one-granule series (0), or the middle one of three
  // (1).
  const int ek = o.granules / 2;
  // The fields are switch, granule, scanset, scan, time, first and last channel. The scanset is
  // truncated, so 135 scansets put the event at 29. The time is filled in by the next statement,
  // which needs the scanset and scan set here.
  pop_ = {o.pop, ek, static_cast<int>(0.22 * o.scansets), 1, 0.0, 1400, 1419};
  // The step falls inside the line, not at its start: samples timed before it keep the old offset
  // and those from it onwards are 40 counts higher.
  pop_.time = scan_start(ek, pop_.ss, pop_.scan) + l0synth::IR_OFFSET + 66.0 * slot;
  // The indicator's line; the restore comes DCR_LATENCY lines later.
  dcr_ = {o.dcr, ek, static_cast<int>(0.44 * o.scansets), 0, 0.0, IR_DCR_FIRST, IR_DCR_LAST};
  // Counts in lines, so that the latency can carry over a scanset boundary; dividing by 3 and
  // taking the remainder turns the line back into scanset and scan. dcr_ itself keeps the
  // indicator's line, while dcr_.time is that of the restore.
  const int restore = 3 * dcr_.ss + dcr_.scan + DCR_LATENCY;
  dcr_.time = scan_start(ek, restore / 3, restore % 3) + l0synth::IR_OFFSET + 0.5 * slot;
  // The moon disturbs one view of one line. ir_counts recognises it by granule, scanset, scan and
  // view number, not by this time, which is only reported in model.txt.
  moon_ = {o.moon, ek, static_cast<int>(0.67 * o.scansets), 1, 0.0, 0, IR_CH - 1};
  moon_.time = scan_start(ek, moon_.ss, moon_.scan);
}

radiometric_model::~radiometric_model() = default;

// Rounds instead of truncating, so a start time a hair below a granule boundary through
// floating-point error still finds its own granule. With 135 scansets a granule is 1080 s, and a
// start 2160 s into the series gives 2.
int radiometric_model::granule_of(double start) const {
  return static_cast<int>(std::lround((start - o_.series_start) / (8.0 * o_.scansets)));
}

// Finds the granule's store or creates it with its dimensions only; each instrument sizes its own
// arrays when its first count is made. The store is held by pointer, so a reference to it survives
// the creation of other granules and ends when write_granule_truth erases it.
radiometric_model::granule_store& radiometric_model::store(int k) {
  auto& p = stores_[k];
  if (!p) {
    p = std::make_unique<granule_store>();
    p->k = k;
    p->start = o_.series_start + 8.0 * o_.scansets * k;
    p->scansets = o_.scansets;
    p->lines = 3 * o_.scansets;
  }
  return *p;
}

// Passes a value through the telemetry tables, to a raw count and back, and returns what the count
// decodes to. The model computes radiances and temperatures from this value and not from the
// nominal one, so that its counts agree with the engineering data as they are read back. Results
// are cached under mnemonic and nominal value alone, so a mnemonic has to mean the same field in
// every group it is asked for.
double radiometric_model::quantize(int group, const std::string& mnemonic, double value, bool mw) {
  const auto key = std::make_pair(mnemonic, value);
  auto it = quantized_.find(key);
  if (it != quantized_.end()) return it->second;
  const int instrument = mw ? 0 : 1;
  double out = value;
  // The first record of the group that holds the field decides. If no record has it, or the value
  // cannot be turned into a count, the nominal value is returned unchanged, and that outcome is
  // cached too.
  for (const synth_record& r : tables_.records) {
    if (!tablesynth_apid_in_group(r.apid, group)) continue;
    const int i = tablesynth_field_index(r, mnemonic.c_str());
    if (i < 0) continue;
    uint32_t c = 0;
    int status = 0;
    if (tablesynth_count(tables_, instrument, r.fields[static_cast<size_t>(i)], value, 1, 0, &c))
      out = tablesynth_value(tables_, instrument, r.fields[static_cast<size_t>(i)], c, 1, 0, &status);
    break;
  }
  quantized_.emplace(key, out);
  return out;
}

// The scan angle after its round trip through telemetry, cached per location. The cast to float
// matters: the truth files store the angle as float, so they hold exactly the angle the counts
// were computed with.
double radiometric_model::ir_angle_decoded(int location) {
  auto it = angles_.find(location);
  if (it != angles_.end()) return it->second;
  const double v = static_cast<float>(quantize(1, "FPSCANANG_001", ir_angle(location), false));
  angles_.emplace(location, v);
  return v;
}

// The smooth temperature or flag behind a mnemonic, s seconds into the series, before any
// quantization. Infrared temperatures are in kelvin, microwave ones in Celsius. An unknown
// mnemonic returns 0 with *known false, so callers must look at *known to tell it from a real
// zero.
double radiometric_model::eng_nominal(const std::string& n, double s, int k, int ss, int scan, bool* known) const {
  *known = true;
  // A slow swing of 0.15 K shared by all four blackbody thermometers, which therefore keep
  // constant differences among themselves.
  const double bb = 0.15 * std::sin(2.0 * PI * s / 3700.0 + 0.3);
  if (starts(n, "CABBTEMPV1")) return 308.0 + bb;
  if (starts(n, "CABBTEMPV2")) return 308.03 + bb;
  if (n == "CABBTEMP3") return 307.98 + bb;
  if (n == "CABBTEMP4") return 308.01 + bb;
  if (starts(n, "SCMIRRORTEMP")) return 265.0 + 0.3 * std::sin(2.0 * PI * s / 5000.0);
  if (n == "SCHEADTEMP1") return 270.0 + 0.2 * std::cos(2.0 * PI * s / 4500.0);
  // The indicator is 1 on a single line. The offset does not move there but DCR_LATENCY lines
  // later.
  if (n == "DPPVDCRSTRM3") return dcr_.on && k == dcr_.granule && ss == dcr_.ss && scan == dcr_.scan ? 1.0 : 0.0;
  for (const mw_instrument* mw : {&in_.amsu, &in_.hsb})
    for (const mw_device& d : mw->dev) {
      // One load temperature per device; its thermometers read it with fixed individual offsets,
      // so their mean in scan_of includes the mean offset.
      const double load = d.load_c + 0.2 * std::sin(2.0 * PI * s / 5000.0 + d.phase);
      for (size_t j = 0; j < d.warm_prts.size(); ++j)
        if (n == d.warm_prts[j]) return load + d.prt_offsets[j];
      const double rec = d.rec_c + 0.5 * std::sin(2.0 * PI * s / 6000.0 + d.phase);
      if (n == d.rec_primary) return rec;
      if (n == d.rec_backup) return rec + 0.3;
    }
  *known = false;
  return 0.0;
}

// Supplies the nominal value for the telemetry; line() and scan_of() obtain theirs from the same
// eng_nominal, which keeps packets and counts consistent. For an unknown mnemonic it returns false
// and leaves *value untouched.
bool radiometric_model::engineering(double start, int ss, int scan, const std::string& mnemonic, double* value) {
  const int k = granule_of(start);
  const double t = start + 8.0 * ss + scan * 8.0 / 3.0;
  bool known = false;
  const double v = eng_nominal(mnemonic, t - o_.series_start, k, ss, scan, &known);
  if (known) *value = v;
  return known;
}

// Computes what all samples of one infrared line share, and keeps just the latest line. The
// returned reference is overwritten by the next call for another line, so it must not be held
// across calls.
const radiometric_model::ir_line& radiometric_model::line(int k, int ss, int scan) {
  if (!line_) line_ = std::make_unique<ir_line>();
  ir_line& l = *line_;
  if (l.k == k && l.ss == ss && l.scan == scan) return l;
  l.k = k, l.ss = ss, l.scan = scan;
  l.start = o_.series_start + 8.0 * (o_.scansets * k + ss) + scan * 8.0 / 3.0;
  const double s = l.start - o_.series_start;
  static const char* names[6] = {"CABBTEMPV1A", "CABBTEMPV2A", "CABBTEMP3", "CABBTEMP4", "SCMIRRORTEMPZ", "SCHEADTEMP1"};
  for (int i = 0; i < 6; ++i) {
    bool known = false;
    const double nominal = eng_nominal(names[i], s, k, ss, scan, &known);
    // Order matters: the radiances below are made from these decoded temperatures, not from the
    // nominal ones.
    l.eng[i] = static_cast<float>(quantize(1, names[i], nominal, false));
  }
  const ir_instrument& ir = in_.ir;
  l.l_bb.resize(IR_CH);
  l.b_mirror.resize(IR_CH);
  for (int ch = 0; ch < IR_CH; ++ch) {
    const auto& w = ir.bb_weights[static_cast<size_t>(ir.module_of[ch])];
    // The effective blackbody temperature: the four thermometers weighted by the channel's module,
    // plus a bias of the channel.
    const double tbb = w[0] * l.eng[0] + w[1] * l.eng[1] + w[2] * l.eng[2] + w[3] * l.eng[3] + ir.temp_bias[ch];
    const double nu = ir.nu_cal[ch];
    // The blackbody's own emission plus a cavity term at the scan head temperature, both scaled by
    // the emissivity factor eobc.
    l.l_bb[ch] = ir.eobc[ch] * (planck_cal(nu, tbb) + ir.ecav[ch] * planck_cal(nu, l.eng[5]));
    l.b_mirror[ch] = planck_cal(nu, l.eng[4]);
  }
  granule_store& g = store(k);
  // The arrays exist only after ir_counts has sized them. Since a cached line returns early, each
  // line's engineering is recorded when it is computed and not again.
  if (g.ir) {
    const int L = 3 * ss + scan;
    g.ir_line_time[L] = l.start;
    std::copy(l.eng, l.eng + 6, g.ir_eng.begin() + 6 * L);
  }
  return l;
}

// Takes over the scene of one granule and drops the previous one. It has to be set before that
// granule's footprints are made; those made without it fall back to the model's own scene and make
// write_granule_truth fail.
void radiometric_model::set_ir_scene(int k, given_ir_scene scene) {
  given_k_ = k;
  given_ = std::move(scene);
}

// Works as set_ir_scene does but is held separately, so the infrared and microwave scenes may
// belong to different granules.
void radiometric_model::set_mw_scene(int k, given_mw_scene scene) {
  given_mw_k_ = k;
  given_mw_ = std::move(scene);
}

// Replaces the whole list. write_series_truth writes the list as it stands, so set it first.
void radiometric_model::set_upwelling_features(std::vector<spectral_line> features) {
  in_.ir.upwelling = std::move(features);
}

void radiometric_model::set_upwelling_climatologies(std::vector<scene_climatology> climatologies) {
  in_.ir.climatologies = std::move(climatologies);
}

// The count a channel shows with no signal, at time t: a constant, a drift per hour, a sine, and
// the event steps. A step has no end, so every later sample of the series carries it.
double radiometric_model::ir_offset(int ch, double t) const {
  const ir_instrument& ir = in_.ir;
  const double s = t - o_.series_start;
  double o = ir.off0[ch] + ir.off_slope[ch] * s / 3600.0 + ir.off_amp[ch] * std::sin(2.0 * PI * s / ir.off_period[ch] + ir.off_phase[ch]);
  // The 40 is repeated as the last value of event_pop in model.txt; change both together.
  if (pop_.on && ch >= pop_.first && ch <= pop_.last && t >= pop_.time) o += 40.0;
  // The step lies between -40 and -30 counts and varies with the channel. write_series_truth
  // repeats the formula for ir_dcr_step, so the two must stay equal.
  if (dcr_.on && ch >= dcr_.first && ch <= dcr_.last && t >= dcr_.time) o += -35.0 - 5.0 * std::sin(0.1 * ch);
  return o;
}

// Makes the counts of one scene footprint, or of one calibration view when footprint is negative.
// It forms the radiance the sample should be calibrated to, runs the calibration equation
// backwards to get a signal, and adds the offset at the sample's own time. The counts go both to
// `out` and into the granule's store, with the inputs needed to check them.
void radiometric_model::ir_counts(double start, int ss, int scan, int footprint, int view, double time, uint16_t* out) {
  const int k = granule_of(start);
  granule_store& g = store(k);
  if (!g.ir) {
    g.ir = true;
    const size_t L = static_cast<size_t>(g.lines);
    g.ir_scene.assign(L * FP * IR_CH, 0);
    g.ir_view.assign(L * 6 * IR_CH, 0);
    g.ir_view_offset.assign(L * 6 * IR_CH, 0.0f);
    g.ir_line_time.assign(L, 0.0);
    g.ir_fp_time.assign(L * FP, 0.0);
    g.ir_view_time.assign(L * 6, 0.0);
    g.ir_fp_angle.assign(L * FP, 0.0f);
    g.ir_view_angle.assign(L * 6, 0.0f);
    g.ir_eng.assign(L * 6, 0.0f);
    g.ts.assign(L * FP, 0.0);
    g.cfrac.assign(L * FP, 0.0);
    g.ctop.assign(L * FP, 0.0);
    g.dcr.assign(L, 0);
    // Dropping the cached line forces the next line() call to compute afresh. Otherwise a line
    // already cached would return early and its engineering would be missing from the arrays just
    // sized.
    line_.reset();
  }
  const ir_line& ln = line(k, ss, scan);
  const ir_instrument& ir = in_.ir;
  const int L = 3 * ss + scan;
  const double theta = ir_angle_decoded(footprint >= 0 ? 22 + footprint : k_view_angle_location[view]);
  double ts = 0, cf = 0, ct = 0;
  const float* given = nullptr;   // the given scene's radiances of the footprint
  if (footprint >= 0) {
    const double s = time - o_.series_start;
    ts = scene_.surface_t(s, theta), cf = scene_.cloud(s, theta), ct = scene_.cloud_top_t(s, theta);
    const size_t i = static_cast<size_t>(L) * FP + footprint;
    g.ts[i] = ts, g.cfrac[i] = cf, g.ctop[i] = ct;
    if (o_.given_ir_scene) {
      // A scene counts only if it belongs to this granule and has exactly the expected size.
      // Otherwise `given` stays null, the model's own scene fills the footprint so that counts are
      // still produced, and the tally makes the granule fail at the end.
      if (given_k_ == k && given_.radiance.size() == static_cast<size_t>(g.lines) * FP * IR_CH)
        given = &given_.radiance[i * IR_CH];
      else
        ++g.without_scene;
    }
    g.ir_fp_time[i] = time;
    g.ir_fp_angle[i] = static_cast<float>(theta);
  } else {
    g.ir_view_time[static_cast<size_t>(L) * 6 + view] = time;
    g.ir_view_angle[static_cast<size_t>(L) * 6 + view] = static_cast<float>(theta);
  }
  if (dcr_.on && k == dcr_.granule && ss == dcr_.ss && scan == dcr_.scan) g.dcr[L] = 1;
  // Only view 1 of the event's line is affected, so the line's other views remain usable for the
  // offset.
  const bool moon = moon_.on && k == moon_.granule && ss == moon_.ss && scan == moon_.scan && view == 1;
  for (int ch = 0; ch < IR_CH; ++ch) {
    const double d = ir.pol_deg[ch] * PI / 180.0;
    // The two polarization terms: c1 depends on the angle of this sample, c2 is the same term at
    // angle zero. Angles are turned into radians first.
    const double c1 = std::cos(2.0 * (theta * PI / 180.0 - d)), c2 = std::cos(2.0 * d);
    const double p = ir.prpt[ch];
    double radiance = 0.0;
    if (given) {
      radiance = given[ch];
    } else if (footprint >= 0) {
      const double nu = ir.nu_true[ch], tau = ir.tau[ch];
      // Surface and cloud are mixed by cloud fraction, dimmed by the transmittance tau, and the
      // atmosphere fills in the remaining 1 - tau with its own emission.
      radiance = tau * ((1.0 - cf) * planck_scene(nu, ts) + cf * planck_scene(nu, ct)) +
                 (1.0 - tau) * ir.emission_radiance[ch];
    } else if (view == 4) {
      radiance = ln.l_bb[ch];
    } else if (view == 5) {
      radiance = ir.parylene_tau[ch] * ln.l_bb[ch];
    }
    double signal = 0.0;
    // Views 0 to 3 have zero signal by definition and show the bare offset; skipping the
    // polarization term for them keeps it that way.
    if (footprint >= 0 || view >= 4) {
      // The calibration's polarization correction solved for the signal side: radiance = (q +
      // b_mirror p (c1 + c2)) / (1 + p c1). With p = 0, q is the radiance itself.
      const double q = radiance * (1.0 + p * c1) - ln.b_mirror[ch] * p * (c1 + c2);
      // Solves a2 x^2 + gain x = q. For example a2 = 0.5, gain = 2 and q = 2.5 give 5 / (2 + 3) =
      // 1; with a2 = 0 the result is q / gain.
      signal = quadratic_root(ir.a2[ch], ir.gain[ch], q);
    }
    const double offset = ir_offset(ch, time);
    out[ch] = clamp_count(offset + signal + (moon ? 300.0 : 0.0), 65533.0, &g.clipped);
    // The offset before rounding and without the moon's 300 counts, so that a recovered offset can
    // be compared with the exact one.
    if (footprint < 0) g.ir_view_offset[(static_cast<size_t>(L) * 6 + view) * IR_CH + ch] = static_cast<float>(offset);
  }
  uint16_t* dst = footprint >= 0 ? &g.ir_scene[(static_cast<size_t>(L) * FP + footprint) * IR_CH]
                                 : &g.ir_view[(static_cast<size_t>(L) * 6 + view) * IR_CH];
  std::copy(out, out + IR_CH, dst);
}

// Makes the pixels of one footprint or view, ordered [channel][detector][sample], as dark level
// plus radiance over gain. The dark level is fixed for the whole line. Under a given infrared
// scene the pixels follow that scene's cloud and land fractions, so both instruments see the same
// clouds.
void radiometric_model::vis_counts(double start, int ss, int scan, int footprint, int view, double time, uint16_t* out) {
  const int k = granule_of(start);
  granule_store& g = store(k);
  if (g.vis_scene.empty()) {
    const size_t L = static_cast<size_t>(g.lines);
    g.vis_scene.assign(L * FP * VIS_N, 0);
    g.vis_view.assign(L * 6 * VIS_N, 0);
    g.vis_rad.assign(L * FP * VIS_N, 0.0f);
    g.vis_dark.assign(L * 36, 0.0);
  }
  const vis_instrument& v = in_.vis;
  const int L = 3 * ss + scan;
  // The dark level of the line, at its blackbody view.
  const double t_dark = start + 8.0 * ss + scan * 8.0 / 3.0 + l0synth::IR_OFFSET + 7.0 * l0synth::IR_SLOT + 0.011205;
  double dark[36];
  for (int cd = 0; cd < 36; ++cd) {
    // The slope is in counts per hour, hence the 3600.
    dark[cd] = v.dark0[cd] + v.dark_slope[cd] * (t_dark - o_.series_start) / 3600.0;
    g.vis_dark[static_cast<size_t>(L) * 36 + cd] = dark[cd];
  }
  const double theta = footprint >= 0 ? ir_angle_decoded(22 + footprint) : 0.0;
  // Under a given infrared scene: the footprint's cloudy pixels and its land fraction.
  const bool given = footprint >= 0 && o_.given_ir_scene && given_k_ == k &&
                     given_.cloud.size() == static_cast<size_t>(g.lines) * FP && given_.land.size() == given_.cloud.size();
  long cloudy = 0;
  double given_land = 0.0;
  if (given) {
    const size_t f = static_cast<size_t>(L) * FP + footprint;
    // The cloud fraction becomes a whole number of the 72 pixels. A fraction of 0.25 gives 18: all
    // eight samples of detectors 0 and 1 and the first two of detector 2. The clamp keeps a
    // fraction slightly outside 0..1 from asking for impossible numbers.
    cloudy = std::lround(VIS_DET * VIS_SAMPLES * std::clamp(static_cast<double>(given_.cloud[f]), 0.0, 1.0));
    given_land = std::clamp(static_cast<double>(given_.land[f]), 0.0, 1.0);
  } else if (footprint >= 0 && o_.given_ir_scene) {
    // The footprint is still made, from the model's own scene, but the tally makes
    // write_granule_truth report it.
    ++g.without_scene;
  }
  for (int c = 0; c < VIS_CH; ++c)
    for (int d = 0; d < VIS_DET; ++d)
      for (int x = 0; x < VIS_SAMPLES; ++x) {
        const int cd = 9 * c + d, i = cd * 8 + x;
        double value;
        if (footprint >= 0) {
          double rho;
          if (given) {
            const double clear = given_land * k_rho_land[c] + (1.0 - given_land) * k_rho_sea[c];
            // The same pixels are cloudy in every channel, because the test does not involve c.
            rho = VIS_SAMPLES * d + x < cloudy ? k_rho_cloud[c] : clear;
          } else {
            // Spreads the pixels over the footprint: detectors are 0.2 s apart along the track
            // with detector 4 at the footprint's time, and the eight samples divide 1.1 degrees
            // about its centre. Detector 0 lies 0.8 s later, sample 0 lies 0.48 degrees before.
            const double s = time - o_.series_start + (4 - d) * 0.2, th = theta + (x - 3.5) * 1.1 / 8.0;
            const double cl = scene_.cloud(s, th), land = scene_.land(s, th);
            rho = (1.0 - cl) * (land * k_rho_land[c] + (1.0 - land) * k_rho_sea[c]) + cl * k_rho_cloud[c];
          }
          const double radiance = v.scale[c] * rho;
          // The exact radiance, stored before gain, dark level and rounding enter.
          g.vis_rad[(static_cast<size_t>(L) * FP + footprint) * VIS_N + i] = static_cast<float>(radiance);
          value = dark[cd] + radiance / v.gain[cd];
        } else {
          // A ramp from -0.4375 to +0.4375 count across the eight samples averages to zero and
          // lets their mean resolve fractions of a count. View 5 adds the counts of a radiance of
          // half the channel's scale; the others show the dark level alone.
          value = dark[cd] + (x - 3.5) / 8.0 + (view == 5 ? 0.5 * v.scale[c] / v.gain[cd] : 0.0);
        }
        out[i] = clamp_count(value, 4094.0, &g.clipped);
      }
  uint16_t* dst = footprint >= 0 ? &g.vis_scene[(static_cast<size_t>(L) * FP + footprint) * VIS_N]
                                 : &g.vis_view[(static_cast<size_t>(L) * 6 + view) * VIS_N];
  std::copy(out, out + VIS_N, dst);
}

// Works out the calibration one microwave scan implies: decoded thermometers, then target
// temperatures, then the counts the two targets give. The first call for a scan also sizes the
// truth arrays if needed and records the scan, so it must come before mw_count writes to them. The
// cache spares repeating this for every channel and footprint.
const radiometric_model::mw_scan& radiometric_model::scan_of(bool hsb, int k, int ss, int scan) {
  auto& p = mw_cache_[{hsb, k, ss, scan}];
  if (p) return *p;
  p = std::make_unique<mw_scan>();
  mw_scan& m = *p;
  const mw_instrument& mw = hsb ? in_.hsb : in_.amsu;
  m.time = o_.series_start + 8.0 * (o_.scansets * k + ss) + scan * 8.0 / 3.0;
  const double s = m.time - o_.series_start;
  // Geocentric latitude of the spacecraft in the middle of the scan (close enough for the
  // slowly varying space-view correction).
  if (o_.orbit.period > 0) {
    double r[3], vel[3];
    orbit_state(o_.orbit, m.time + 4.0, r, vel);
    m.lat = std::asin(r[2] / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2])) * 180.0 / PI;
  }
  const size_t nd = mw.dev.size();
  // Seven thermometer places per device whatever their number; places a device does not use stay
  // NaN and cannot be mistaken for a reading of 0.
  m.prt.assign(nd * 7, NAN);
  m.receiver.assign(nd * 2, NAN);
  std::vector<double> t_load(nd), t_rec(nd);
  for (size_t d = 0; d < nd; ++d) {
    const mw_device& dev = mw.dev[d];
    double sum = 0;
    for (size_t j = 0; j < dev.warm_prts.size(); ++j) {
      bool known = false;
      const double nominal = eng_nominal(dev.warm_prts[j], s, k, ss, scan, &known);
      m.prt[d * 7 + j] = static_cast<float>(quantize(hsb ? 2 : 0, dev.warm_prts[j], nominal, true));
      // Averaged in kelvin from the decoded float values, as a reader of the telemetry would have
      // them.
      sum += static_cast<double>(m.prt[d * 7 + j]) + 273.15;
    }
    t_load[d] = sum / static_cast<double>(dev.warm_prts.size());
    bool known = false;
    m.receiver[d * 2] = static_cast<float>(quantize(hsb ? 2 : 0, dev.rec_primary, eng_nominal(dev.rec_primary, s, k, ss, scan, &known), true));
    m.receiver[d * 2 + 1] = static_cast<float>(quantize(hsb ? 2 : 0, dev.rec_backup, eng_nominal(dev.rec_backup, s, k, ss, scan, &known), true));
    // Only the primary receiver thermometer drives the calibration; the backup is just recorded.
    t_rec[d] = static_cast<double>(m.receiver[d * 2]) + 273.15;
  }
  const int n = mw.channels;
  m.warm.resize(n), m.cold.resize(n), m.tbw.resize(n), m.tc.resize(n), m.u.resize(n), m.gain.resize(n);
  for (int c = 0; c < n; ++c) {
    const mw_channel& ch = mw.ch[static_cast<size_t>(c)];
    const double trec = t_rec[static_cast<size_t>(ch.device)];
    const auto& T = mw.ref_t;
    // Picks one of two intervals between three reference temperatures for linear interpolation.
    // With references 280, 290 and 300 and a receiver at 293, kk is 1 and f is 0.3, so the bias is
    // 0.7 of the second value plus 0.3 of the third. f is not limited, so temperatures beyond the
    // ends extrapolate.
    const int kk = (trec <= T[1] || std::isnan(trec)) ? 0 : 1;
    const double f = (trec - T[kk]) / (T[kk + 1] - T[kk]);
    const double bias = ch.warm_bias[kk] + f * (ch.warm_bias[kk + 1] - ch.warm_bias[kk]);
    m.u[c] = ch.nonlin[kk] + f * (ch.nonlin[kk + 1] - ch.nonlin[kk]);
    const double tw = t_load[static_cast<size_t>(ch.device)] + bias;
    m.tbw[c] = ch.emis * (ch.bb0 + ch.bb1 * tw);
    // The space view is not the bare cold-space temperature: the sidelobe correction for position
    // 0 at this latitude is added.
    m.tc[c] = ch.cold_tb(mw.cold_space_t) + mw.sv_correction(0, c, m.lat);
    // The gain swings by 0.2 percent about its base, so each line needs its own calibration.
    m.gain[c] = ch.gain0 * (1.0 + 0.002 * std::sin(2.0 * PI * s / 4000.0));
    const double off = ch.off0 + ch.off_slope * s / 3600.0;
    // Both target counts lie on the straight line offset + gain * temperature. The nonlinearity
    // vanishes at the two targets and is brought in by mw_count for scene footprints only.
    m.warm[c] = off + m.gain[c] * m.tbw[c];
    m.cold[c] = off + m.gain[c] * m.tc[c];
  }
  granule_store& g = store(k);
  granule_store::mw& gm = g.mw_[hsb ? 1 : 0];
  // AMSU-A has one line per scanset, HSB one per scan.
  const size_t L = static_cast<size_t>(hsb ? g.lines : g.scansets), line = static_cast<size_t>(hsb ? 3 * ss + scan : ss);
  if (gm.scene.empty()) {
    gm.scene.assign(L * mw.footprints * n, 0);
    gm.view.assign(L * 2 * mw.views * n, 0);
    gm.ta.assign(L * mw.footprints * n, 0.0);
    for (auto* v : {&gm.warm, &gm.cold, &gm.tbw, &gm.tc, &gm.u, &gm.gain}) v->assign(L * n, 0.0);
    gm.line_time.assign(L, 0.0);
    gm.lat.assign(L, 0.0);
    gm.prt.assign(L * nd * 7, NAN);
    gm.receiver.assign(L * nd * 2, NAN);
    (hsb ? g.hsb : g.amsu) = true;
  }
  for (int c = 0; c < n; ++c) {
    const size_t i = line * n + c;
    gm.warm[i] = m.warm[c], gm.cold[i] = m.cold[c], gm.tbw[i] = m.tbw[c], gm.tc[i] = m.tc[c], gm.u[i] = m.u[c],
    gm.gain[i] = m.gain[c];
  }
  gm.line_time[line] = m.time;
  gm.lat[line] = m.lat;
  std::copy(m.prt.begin(), m.prt.end(), gm.prt.begin() + line * nd * 7);
  std::copy(m.receiver.begin(), m.receiver.end(), gm.receiver.begin() + line * nd * 2);
  // Scans are made in order: forget the ones well behind.
  for (auto it = mw_cache_.begin(); it != mw_cache_.end();) {
    const auto& [h, kk, sss, sc] = it->first;
    // Keeps the current and the previous scanset of this instrument and leaves the other
    // instrument's entries alone. At scanset 10, entries up to 8 go. References to dropped scans
    // end here, so callers must not keep one across a later call.
    if (h == hsb && (kk < k || (kk == k && sss < ss - 1))) it = mw_cache_.erase(it);
    else ++it;
  }
  return *mw_cache_[{hsb, k, ss, scan}];
}

namespace {

// The count of a microwave scene footprint or view. `given` is the brightness temperature of
// the footprint in a given scene (null: the model's own scene).
template <class Scan, class Store>
uint16_t mw_count(const mw_instrument& mw, const Scan& m, Store& gm, const scene_model& scene, double series_start,
                  size_t line, int c, int footprint, int view, double fp_step, double angle, const float* given,
                  long* clipped) {
  const int n = mw.channels;
  uint16_t count;
  if (view >= 0) {
    // The first half of the views look at the cold target, the second half at the warm one.
    const bool cold = view < mw.views;
    const double dither = mw.views == 2 ? k_dither2[view % 2] : k_dither4[view % 4];
    count = clamp_count((cold ? m.cold[c] : m.warm[c]) + dither, 65533.0, clipped);
    gm.view[(line * 2 * mw.views + view) * n + c] = count;
    return count;
  }
  const mw_channel& ch = mw.ch[static_cast<size_t>(c)];
  const double s = m.time - series_start + fp_step * footprint;
  double ta;
  if (given) {   // the antenna temperature whose far-sidelobe correction gives the scene's
    // Inverts given = ta * (1 + far_g) + far_b. With far_g = 0.02, far_b = 1 and a given 256 K, ta
    // is 250 K. Without sidelobe tables both terms are 0 and ta is the given value.
    const double far_g = mw.far_g.empty() ? 0.0 : mw.far_g[static_cast<size_t>(c)][static_cast<size_t>(footprint)];
    const double far_b = mw.far_b.empty() ? 0.0 : mw.far_b[static_cast<size_t>(c)];
    ta = (static_cast<double>(*given) - far_b) / (1.0 + far_g);
  } else {
    // The base is the value at nadir over a 288 K surface without cloud. The limb term is zero at
    // nadir and grows with the slant path; at 60 degrees it would be the full tb_limb.
    ta = ch.tb_base + ch.tb_surface * (scene.surface_t(s, angle) - 288.0) -
         ch.tb_limb * (1.0 / std::cos(angle * PI / 180.0) - 1.0) + ch.tb_cloud * scene.cloud(s, angle);
  }
  // The calibration reads ta = tc + x / g + a2 x (x - d), with x the counts above the cold target.
  // It is exact at x = 0 and x = d, so the quadratic term bends only the range between. With g =
  // 20, u = 0.0001 and targets 280 K apart, d is 5600, and the term at the midpoint is -1.96 K.
  const double g = m.gain[c], d = m.warm[c] - m.cold[c], a2 = m.u[c] / (g * g);
  const double x = quadratic_root(a2, 1.0 / g - a2 * d, ta - m.tc[c]);
  count = clamp_count(m.cold[c] + x, 65533.0, clipped);
  const size_t i = (line * mw.footprints + footprint) * n + c;
  gm.scene[i] = count;
  gm.ta[i] = ta;
  return count;
}

}  // namespace

// The given microwave brightness temperature of a scene footprint (null for the model's own
// scene or a calibration view); counts a footprint a given scene lacks.
const float* radiometric_model::given_mw(int k, bool hsb, size_t line, int channel, int footprint) {
  if (!o_.given_mw_scene || footprint < 0) return nullptr;
  const mw_instrument& mw = hsb ? in_.hsb : in_.amsu;
  const std::vector<float>& v = hsb ? given_mw_.hsb : given_mw_.amsu;
  granule_store& g = store(k);
  const size_t lines = static_cast<size_t>(hsb ? g.lines : g.scansets), n = static_cast<size_t>(mw.channels);
  // The same conditions as for the infrared scene: right granule and exact size. Returning null
  // sends mw_count to the model's own scene, and the tally makes the granule fail later.
  if (given_mw_k_ != k || v.size() != lines * static_cast<size_t>(mw.footprints) * n || line >= lines) {
    ++g.without_scene;
    return nullptr;
  }
  return &v[(line * static_cast<size_t>(mw.footprints) + static_cast<size_t>(footprint)) * n + static_cast<size_t>(channel)];
}

// The channel is 1-based here and 0-based further in. A whole scanset is one AMSU-A scan, hence
// scan 0. scan_of has to run before mw_count, because it sizes the arrays mw_count writes into.
uint16_t radiometric_model::amsu_count(double start, int ss, int channel, int footprint, int view) {
  const int k = granule_of(start);
  const mw_scan& m = scan_of(false, k, ss, 0);
  const float* given = given_mw(k, false, static_cast<size_t>(ss), channel - 1, footprint);
  granule_store& g = store(k);
  return mw_count(in_.amsu, m, g.mw_[0], scene_, o_.series_start, static_cast<size_t>(ss), channel - 1, footprint, view,
                  0.2025, footprint >= 0 ? amsu_angle(footprint) : 0.0, given, &g.clipped);
}

// As amsu_count, but with a line per scan; `slot` is the 1-based channel.
uint16_t radiometric_model::hsb_count(double start, int ss, int scan, int slot, int footprint, int view) {
  const int k = granule_of(start);
  const mw_scan& m = scan_of(true, k, ss, scan);
  const float* given = given_mw(k, true, static_cast<size_t>(3 * ss + scan), slot - 1, footprint);
  granule_store& g = store(k);
  return mw_count(in_.hsb, m, g.mw_[1], scene_, o_.series_start, static_cast<size_t>(3 * ss + scan), slot - 1, footprint,
                  view, 0.019, footprint >= 0 ? hsb_angle(footprint) : 0.0, given, &g.clipped);
}

// ---------------------------------------------------------------------------------------
// Truth files.

namespace {

// Writes arrays as .npy files into one directory. It remembers the first failure and carries on,
// so callers can issue all their writes and look at error() once at the end. A shape that does not
// match the number of values counts as a failure too.
class writer {
 public:
  explicit writer(std::string dir) : dir_(std::move(dir)) {}
  template <class T>
  void put(const char* name, std::vector<size_t> shape, const std::vector<T>& v) {
    if (!npy::write(dir_ + "/" + name + ".npy", shape, v) && error_.empty()) error_ = "cannot write " + dir_ + "/" + name + ".npy";
  }
  template <class T, class F>
  void put_each(const char* name, size_t n, F f) {
    std::vector<T> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = f(i);
    put(name, {n}, v);
  }
  const std::string& error() const { return error_; }

 private:
  std::string dir_, error_;
};

// Writes the fixed properties of one microwave instrument, with the prefix keeping the two sets of
// file names apart. Nested tables are flattened in the order of the shape given, so loop order and
// shape must change together.
void write_mw_constants(writer& w, const mw_instrument& mw, const char* prefix) {
  const size_t n = static_cast<size_t>(mw.channels), nf = static_cast<size_t>(mw.footprints);
  // The returned pointer refers to one shared string and holds only until the next call, so each
  // name is used up by its own put.
  auto name = [&](const char* s) {
    static std::string keep;
    keep = std::string(prefix) + "_" + s;
    return keep.c_str();
  };
  auto per = [&](const char* s, auto f) { w.put_each<double>(name(s), n, [&](size_t c) { return f(mw.ch[c]); }); };
  per("freq_ghz", [](const mw_channel& c) { return c.freq_ghz; });
  per("wavenumber", [](const mw_channel& c) { return c.wavenumber(); });
  per("cold_tb0", [&](const mw_channel& c) { return c.cold_tb(mw.cold_space_t); });
  per("emis", [](const mw_channel& c) { return c.emis; });
  per("emis_err", [](const mw_channel& c) { return c.emis_err; });
  per("bb_coef0", [](const mw_channel& c) { return c.bb0; });
  per("bb_coef1", [](const mw_channel& c) { return c.bb1; });
  per("bb_temp_err", [](const mw_channel& c) { return c.bb_err; });
  per("gain0", [](const mw_channel& c) { return c.gain0; });
  per("offset0", [](const mw_channel& c) { return c.off0; });
  per("offset_slope", [](const mw_channel& c) { return c.off_slope; });
  w.put_each<int32_t>(name("device"), n, [&](size_t c) { return mw.ch[c].device; });
  std::vector<double> wb, nl, te, ts;
  for (const mw_channel& c : mw.ch) {
    wb.insert(wb.end(), c.warm_bias.begin(), c.warm_bias.end());
    nl.insert(nl.end(), c.nonlin.begin(), c.nonlin.end());
    te.insert(te.end(), c.terr_nonlin.begin(), c.terr_nonlin.end());
    ts.insert(ts.end(), c.terr_sys.begin(), c.terr_sys.end());
  }
  w.put(name("warm_bias"), {n, 3}, wb);
  w.put(name("nonlin"), {n, 3}, nl);
  w.put(name("terr_nonlin"), {n, 4}, te);
  w.put(name("terr_sys"), {n, 4}, ts);
  w.put(name("ref_temp"), {3}, std::vector<double>(mw.ref_t.begin(), mw.ref_t.end()));
  std::vector<double> g, m, sc, se;
  for (const auto& row : mw.far_g) g.insert(g.end(), row.begin(), row.end());
  // Width of the square near-sidelobe window: a half width of 1 gives 3 by 3 weights.
  const size_t wdt = static_cast<size_t>(2 * mw.near_hw + 1);
  for (const auto& c : mw.near_m)
    for (const auto& f : c) m.insert(m.end(), f.begin(), f.end());
  // The position is the outermost axis, then channel, then latitude point, matching {4, n, nl_pts}
  // below.
  for (int p = 0; p < 4; ++p)
    for (size_t c = 0; c < n; ++c) {
      sc.insert(sc.end(), mw.sv_corr[p][c].begin(), mw.sv_corr[p][c].end());
      se.insert(se.end(), mw.sv_err[p][c].begin(), mw.sv_err[p][c].end());
    }
  w.put(name("far_gain"), {n, nf}, g);
  w.put(name("far_offset"), {n}, mw.far_b);
  w.put(name("near_weights"), {n, nf, wdt, wdt}, m);
  const size_t nl_pts = static_cast<size_t>(mw.sv_lat_points);
  w.put(name("space_corr"), {4, n, nl_pts}, sc);
  w.put(name("space_corr_err"), {4, n, nl_pts}, se);
}

}  // namespace

// Writes everything that holds for the whole series: model.txt with scalars and events, then one
// .npy file per table. It only reads the model, so it may run before or after the granules, but
// not before the setters that change the upwelling lists.
bool radiometric_model::write_series_truth(const std::string& dir, std::string* error) const {
  std::error_code ec;
  // The error code is not examined here; a directory that could not be made shows up as the first
  // file that cannot be written.
  std::filesystem::create_directories(dir, ec);
  const ir_instrument& ir = in_.ir;
  const vis_instrument& v = in_.vis;
  std::ostringstream m;
  // Seventeen significant digits bring a double back exactly when the text is read.
  m.precision(17);
  auto grating_line = [&](const char* key, const grating& g) {
    m << key << " " << static_cast<double>(g.focal_length) << " " << static_cast<double>(g.constant) << " "
      << static_cast<double>(g.alpha1) << " " << static_cast<double>(g.alpha2) << " " << static_cast<double>(g.dx) << "\n";
  };
  m << "# truth of the radiometric model: key value lines (tools/README.md)\n";
  m << "format 1\nseed " << o_.seed << "\nseries_start " << o_.series_start << "\ngranules " << o_.granules
    << "\nscansets " << o_.scansets << "\n";
  m << "ir_scene " << (o_.given_ir_scene ? "truth" : "parametric") << "\nir_truth_isothermal " << o_.truth_isothermal
    << "\nmw_scene " << (o_.given_mw_scene ? "truth" : "parametric") << "\n";
  grating_line("grating_nominal", ir.nominal);
  grating_line("grating_true", ir.truth);
  m << "planck_cal " << RAD_CONST_1969.c1 << " " << RAD_CONST_1969.c2 << "\nplanck_scene " << RAD_CONST_2018.c1 << " "
    << RAD_CONST_2018.c2 << "\n";
  // The locations repeat k_view_angle_location as text; keep the two alike.
  m << "ir_view_angle_locations 0 1 117 118 8 15\nir_dcr_latency " << DCR_LATENCY << "\nir_nedn_counts " << ir.nedn_counts
    << "\n";
  m << "event_pop " << pop_.on << " " << pop_.granule << " " << pop_.ss << " " << pop_.scan << " " << pop_.time << " "
    << pop_.first << " " << pop_.last << " 40\n";
  // The event line names both places: the line carrying the indicator and the later line where the
  // offset changes, recomputed as in the constructor.
  const int restore = 3 * dcr_.ss + dcr_.scan + DCR_LATENCY;
  m << "event_dcr " << dcr_.on << " " << dcr_.granule << " " << dcr_.ss << " " << dcr_.scan << " " << restore / 3 << " "
    << restore % 3 << " " << dcr_.time << " " << dcr_.first << " " << dcr_.last << "\n";
  // The trailing numbers are the affected view and the counts added, as in ir_counts.
  m << "event_moon " << moon_.on << " " << moon_.granule << " " << moon_.ss << " " << moon_.scan << " 1 300\n";
  m << "vis_ref_tai " << v.ref_tai << "\nvis_gain_time " << v.gain_time << "\n";
  m << "mw_cold_space_temp " << in_.amsu.cold_space_t << "\nmw_sidelobes " << o_.sidelobes << "\namsu_smooth_half_width "
    << in_.amsu.smooth_half_width << "\nhsb_smooth_half_width " << in_.hsb.smooth_half_width << "\nmw_sm_thresh "
    << in_.amsu.sm_thresh << "\nmw_near_half_width " << in_.amsu.near_hw << "\nmw_near_apply " << in_.amsu.near_apply
    << "\nmw_space_lat_points " << in_.amsu.sv_lat_points << "\n";
  if (!tool_write_text(dir + "/model.txt", m.str())) {
    if (error) *error = "cannot write " + dir + "/model.txt";
    return false;
  }
  writer w(dir);
  const size_t N = IR_CH;
  w.put("ir_freq_nominal", {N}, ir.nu_nominal);
  w.put("ir_freq_cal", {N}, ir.nu_cal);
  w.put("ir_freq_true", {N}, ir.nu_true);
  w.put("ir_position", {N}, ir.position);
  w.put_each<int32_t>("ir_module", N, [&](size_t c) { return ir.module_of[c]; });
  w.put_each<int32_t>("ir_array", N, [&](size_t c) { return ir.array_of[c]; });
  w.put_each<int32_t>("ir_order", N, [&](size_t c) { return ir.order_of[c]; });
  w.put_each<int32_t>("ir_ab_state", N, [&](size_t c) { return ir.ab_state[c]; });
  w.put("ir_gain", {N}, ir.gain);
  w.put("ir_a2", {N}, ir.a2);
  w.put("ir_prpt", {N}, ir.prpt);
  w.put("ir_pol_angle_deg", {N}, ir.pol_deg);
  w.put("ir_eobc", {N}, ir.eobc);
  w.put("ir_ecav", {N}, ir.ecav);
  w.put("ir_temp_bias", {N}, ir.temp_bias);
  w.put("ir_nedt", {N}, ir.nedt);
  if (!o_.given_ir_scene) {   // the model's own atmosphere
    w.put("ir_tau", {N}, ir.tau);
    w.put("ir_emission_temp", {N}, ir.emission_t);
  }
  w.put("ir_parylene_tau", {N}, ir.parylene_tau);
  std::vector<double> weights, off;
  for (const auto& row : ir.bb_weights) weights.insert(weights.end(), row.begin(), row.end());
  w.put("ir_bb_weights", {IR_MODULES, 4}, weights);
  // Five columns per channel: constant, hourly drift, amplitude, period and phase, which together
  // rebuild ir_offset apart from the event steps.
  for (size_t c = 0; c < N; ++c)
    for (double x : {ir.off0[c], ir.off_slope[c], ir.off_amp[c], ir.off_period[c], ir.off_phase[c]}) off.push_back(x);
  w.put("ir_offset_params", {N, 5}, off);
  // Zero outside the affected channels. The table is written whether or not the event is switched
  // on; event_dcr in model.txt tells which.
  w.put_each<double>("ir_dcr_step", N, [&](size_t c) {
    return c >= static_cast<size_t>(dcr_.first) && c <= static_cast<size_t>(dcr_.last) ? -35.0 - 5.0 * std::sin(0.1 * c) : 0.0;
  });
  auto lines = [&](const char* name, const std::vector<spectral_line>& ls) {
    std::vector<double> a;
    // One row of seven columns per line, with integers stored as doubles so that a single array
    // holds them all.
    for (const spectral_line& l : ls)
      for (double x : {l.nu, l.depth, l.width, double(l.first), double(l.last), double(l.module), l.weight}) a.push_back(x);
    w.put(name, {ls.size(), 7}, a);
  };
  lines("ir_upwelling_lines", ir.upwelling);
  lines("ir_parylene_lines", ir.parylene);
  std::vector<double> arr;
  for (const ir_array& a : ir.arrays)
    for (double x : {double(a.first), double(a.last), double(a.order), double(a.grating_index), a.position, a.pitch,
                     double(a.delta_fl), double(a.module)})
      arr.push_back(x);
  w.put("ir_arrays", {ir.arrays.size(), 8}, arr);
  w.put("vis_gain", {4, 9}, std::vector<double>(v.gain.begin(), v.gain.end()));
  w.put("vis_gain_g0", {4, 9}, std::vector<double>(v.g0.begin(), v.g0.end()));
  w.put("vis_gain_err", {4, 9}, std::vector<double>(v.gain_err.begin(), v.gain_err.end()));
  w.put("vis_frac_response", {4}, std::vector<double>(v.frac.begin(), v.frac.end()));
  w.put("vis_t0", {4}, std::vector<double>(v.t0.begin(), v.t0.end()));
  w.put("vis_scale", {4}, std::vector<double>(v.scale.begin(), v.scale.end()));
  std::vector<double> dp;
  // Level and slope alternate, which makes them the last axis of {4, 9, 2}.
  for (int k = 0; k < 36; ++k) dp.push_back(v.dark0[k]), dp.push_back(v.dark_slope[k]);
  w.put("vis_dark_params", {4, 9, 2}, dp);
  write_mw_constants(w, in_.amsu, "amsu");
  write_mw_constants(w, in_.hsb, "hsb");
  if (!w.error().empty()) {
    if (error) *error = w.error();
    return false;
  }
  return true;
}

// Writes one granule's truth, then forgets the granule and any given scene set for it, whatever
// the outcome. A granule with no counts made is a success with no files, and so is a second call.
// Call it only when all counts of the granule are done. False may come after the files are
// written: it also reports clipped counts and footprints without a given scene.
bool radiometric_model::write_granule_truth(int k, const std::string& dir, std::string* error) {
  auto it = stores_.find(k);
  if (it == stores_.end()) return true;
  granule_store& g = *it->second;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  writer w(dir);
  const size_t L = static_cast<size_t>(g.lines), S = static_cast<size_t>(g.scansets);
  if (g.ir) {
    w.put("ir_line_time", {L}, g.ir_line_time);
    w.put("ir_fp_time", {L, FP}, g.ir_fp_time);
    w.put("ir_view_time", {L, 6}, g.ir_view_time);
    w.put("ir_fp_angle", {L, FP}, g.ir_fp_angle);
    w.put("ir_view_angle", {L, 6}, g.ir_view_angle);
    w.put("ir_eng", {L, 6}, g.ir_eng);
    if (!o_.given_ir_scene) {   // the model's own scene (a given one has its own truth files)
      w.put("ir_surface_temp", {L, FP}, g.ts);
      w.put("ir_cloud_frac", {L, FP}, g.cfrac);
      w.put("ir_cloud_temp", {L, FP}, g.ctop);
    }
    w.put("ir_scene_counts", {L, FP, IR_CH}, g.ir_scene);
    w.put("ir_view_counts", {L, 6, IR_CH}, g.ir_view);
    w.put("ir_view_offset", {L, 6, IR_CH}, g.ir_view_offset);
    w.put("ir_dcr_indicator", {L}, g.dcr);
  }
  if (!g.vis_scene.empty()) {
    w.put("vis_scene_counts", {L, FP, 4, 9, 8}, g.vis_scene);
    w.put("vis_view_counts", {L, 6, 4, 9, 8}, g.vis_view);
    w.put("vis_radiance", {L, FP, 4, 9, 8}, g.vis_rad);
    w.put("vis_dark", {L, 4, 9}, g.vis_dark);
  }
  for (int h = 0; h < 2; ++h) {
    // An instrument that made no counts has empty arrays, which would not match the shapes below.
    if (!(h ? g.hsb : g.amsu)) continue;
    const mw_instrument& mw = h ? in_.hsb : in_.amsu;
    const granule_store::mw& m = g.mw_[h];
    const size_t n = static_cast<size_t>(mw.channels), lines = h ? L : S, nd = mw.dev.size();
    const std::string p = h ? "hsb_" : "amsu_";
    // The same shared-string scheme as in write_mw_constants: a name lasts until the next call.
    auto nm = [&](const char* s) {
      static std::string keep;
      keep = p + s;
      return keep.c_str();
    };
    w.put(nm("scene_counts"), {lines, static_cast<size_t>(mw.footprints), n}, m.scene);
    w.put(nm("view_counts"), {lines, static_cast<size_t>(2 * mw.views), n}, m.view);
    w.put(nm("ta"), {lines, static_cast<size_t>(mw.footprints), n}, m.ta);
    w.put(nm("prt"), {lines, nd, 7}, m.prt);
    w.put(nm("receiver"), {lines, nd, 2}, m.receiver);
    w.put(nm("warm_count"), {lines, n}, m.warm);
    w.put(nm("cold_count"), {lines, n}, m.cold);
    w.put(nm("tbw"), {lines, n}, m.tbw);
    w.put(nm("tc"), {lines, n}, m.tc);
    w.put(nm("nonlin_u"), {lines, n}, m.u);
    w.put(nm("gain"), {lines, n}, m.gain);
    w.put(nm("line_time"), {lines}, m.line_time);
    w.put(nm("lat"), {lines}, m.lat);
  }
  // Copied out because the next statement destroys the store that g refers to.
  const long clipped = g.clipped, without_scene = g.without_scene;
  stores_.erase(it);
  // Given scenes are large, so this one is released with its granule; a scene already set for
  // another granule is left in place.
  if (given_k_ == k) {
    given_k_ = -1;
    given_ = given_ir_scene{};
  }
  if (given_mw_k_ == k) {
    given_mw_k_ = -1;
    given_mw_ = given_mw_scene{};
  }
  // Only the first problem is reported: a failed write before clipped counts, and those before
  // missing scenes.
  if (!w.error().empty()) {
    if (error) *error = w.error();
    return false;
  }
  if (clipped) {
    if (error) *error = std::to_string(clipped) + " counts of granule " + std::to_string(k) + " fell outside the count range";
    return false;
  }
  if (without_scene) {
    if (error) *error = std::to_string(without_scene) + " footprints of granule " + std::to_string(k) + " had no given scene";
    return false;
  }
  return true;
}

}  // namespace synthmodel
