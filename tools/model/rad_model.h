// The radiometric instrument model of a series of consecutive granules: it makes every count
// of the level-0 packets (and the engineering temperatures the calibration uses) by
// inverting the level-1B calibration equations for a known scene, and writes what it used as
// the truth (tools/README.md describes the files; tests/l1b_truth.py reads them).
//
// Infrared (per channel; G gain, a2 nonlinearity, P = PrPt, delta the polarization angle,
// c1 = cos(2 (theta pi/180 - delta)), c2 = cos(2 delta) at the scan angle theta that level 1A
// gives the footprint or view, B the calibration's Planck function at the channel-properties
// wavenumber, Tm and Th the scan-mirror and scanner-head temperatures of the line):
//   offset   o(t) = o0 + o1 (t - t_series) / 3600 + A sin(2 pi (t - t_series) / T + phi)
//                   (+ the injected events below), counts
//   counts   dn = round(o(t) + S), where S solves  a2 S^2 + G S = L (1 + P c1) - B(Tm) P (c1 + c2)
//            for the radiance L the view or footprint sees:
//   space views      S = 0 (the dark level); a moon adds counts
//   blackbody        L = Eobc (B(Tbb) + Ecav B(Th)), Tbb = sum_k w_k T_k + bias (the module's
//                    thermometer weights, the four blackbody thermometers of the line)
//   spectral source  L = tau_p(nu) x the blackbody's L
//   scene            L = tau(nu) [(1 - c) Bs(Ts) + c Bs(Tc)] + (1 - tau(nu)) Bs(Ta(nu)), Bs the
//                    CODATA Planck function at the channel's true wavenumber nu; under a
//                    given scene (model_options::given_ir_scene) L is the given radiance
// so that the calibration returns L up to the rounding of the counts.
// VIS (per channel c and detector d): dn = round(D_cd(t_line) + L / G_cd), D the dark level of
// the line (taken at its blackbody view), G the gain model's value at the series' first
// calibration view, L = E_c rho; the dark views' eight samples are dithered by (x - 3.5)/8 so
// that their mean is the dark level within 1/16 count. The reflectance rho of the model's own
// scene mixes land, sea and cloud by the scene's fractions at the sample; under a given
// infrared scene each of the 72 VIS pixels of a footprint (detector d, sample x; pixel
// 8 d + x) is either cloudy or clear: the first round(72 c) pixels are cloudy (c the
// footprint's cloud fraction) with the cloud's reflectance, the others have the clear
// reflectance of the surface, l rho_land + (1 - l) rho_sea (l the footprint's land
// fraction), so that the VIS cloud tests find the infrared footprint's cloud fraction.
// AMSU-A and HSB (per channel, scan s; the scene's antenna temperature from scene.h, or from
// the brightness temperature of a given microwave scene): warm-load brightness
// Tbw = emis (b0 + b1 (mean PRT + warm bias(Trec))), cold Tc = Tc0 + space-view correction; counts of a temperature T linear
// (offset + g T) at the warm and cold loads, Cw and Cc (the views dithered by +-1/4 or
// +-1/8, +-3/8 of a count around them), and a scene count C that the calibration's quadratic
//   TA = Tc + (C - Cc) / G + a2 (C - Cc)(C - Cw),  G = (Cw - Cc) / (Tbw - Tc), a2 = u(Trec) / G^2
// takes to the scene's antenna temperature TA (C rounded).
//
// Injected infrared events (each off unless asked for; placed in the middle granule):
//   pop   a step of +40 counts in channels 1400-1419 in the middle of the scene of the line at
//         22 % of the granule (scan 2)
//   dcr   the module-3 DC-restore indicator set on the line at 44 % (scan 1); two lines later,
//         between its space views 1 and 2, the offsets of channels 274-1863 step by -30
//         to -40 counts
//   moon  +300 counts in space view 2 of the line at 67 % (scan 2)
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "l0synth.h"
#include "orbit_model.h"
#include "instrument.h"
#include "scene.h"

namespace synthmodel {

struct model_options {
  uint64_t seed = 1;
  double series_start = 0.0;   // TAI93 of the first granule's start
  int granules = 3;
  int scansets = 45;
  bool sidelobes = false;      // non-trivial microwave sidelobe corrections
  bool pop = false, dcr = false, moon = false;
  orbit_params orbit;          // for the microwave space-view correction's latitude
  // The infrared scene: the model's own (scene.h), or given per granule from outside
  // (set_ir_scene: the truth scenes of the level-2 data kit), seen at the nominal grating's
  // wavenumbers (the true grating is then the nominal one). The truth says which
  // ("ir_scene parametric" or "ir_scene truth" in model.txt) and the given scenes'
  // temperature when they are isothermal ("ir_truth_isothermal", 0 when not).
  bool given_ir_scene = false;
  double truth_isothermal = 0.0;
  // The microwave scenes likewise: the model's own (scene.h) or given per granule
  // (set_mw_scene); "mw_scene parametric" or "mw_scene truth" in model.txt.
  bool given_mw_scene = false;
};

// An infrared scene given for one granule: per line and footprint (lines x 90) the radiance
// of every channel (2378, mW/(m2 sr cm-1)), the footprint's cloud fraction (all layers) and
// its land fraction, which its VIS pixels follow.
struct given_ir_scene {
  std::vector<float> radiance;
  std::vector<float> cloud, land;
};

// The microwave scenes given for one granule: the brightness temperature (K) each scene
// footprint sees, AMSU-A (scan sets x 30 x 15 channels) and HSB (lines x 90 x 4 channels, the
// count slots 1-4); the model's antenna temperature is the one whose far-sidelobe
// correction gives it (TA = (TB - b) / (1 + g)).
struct given_mw_scene {
  std::vector<float> amsu, hsb;
};

// An injected event: granule index, scan set and scan (0-based), time and size.
struct ir_event {
  bool on = false;
  int granule = 0, ss = 0, scan = 0;
  double time = 0.0;   // when the offset steps (pop, dcr) or the line's start (moon)
  int first = 0, last = -1;
};

inline constexpr int DCR_LATENCY = 2;   // lines from the indicator to the restore

class radiometric_model : public l0synth::count_model {
 public:
  explicit radiometric_model(const model_options& o);
  ~radiometric_model() override;

  const instruments& inst() const { return in_; }
  const model_options& options() const { return o_; }
  const ir_event& pop() const { return pop_; }
  const ir_event& dcr() const { return dcr_; }
  const ir_event& moon() const { return moon_; }

  void ir_counts(double start, int ss, int scan, int footprint, int view, double time, uint16_t* out) override;
  void vis_counts(double start, int ss, int scan, int footprint, int view, double time, uint16_t* out) override;
  uint16_t amsu_count(double start, int ss, int channel, int footprint, int view) override;
  uint16_t hsb_count(double start, int ss, int scan, int slot, int footprint, int view) override;
  bool engineering(double start, int ss, int scan, const std::string& mnemonic, double* value) override;

  // Gives the infrared scene of granule k (model_options::given_ir_scene); it is kept until
  // the granule's truth is written.
  void set_ir_scene(int k, given_ir_scene scene);
  // Gives the microwave scenes of granule k (model_options::given_mw_scene), kept likewise.
  void set_mw_scene(int k, given_mw_scene scene);
  // Sets the upwelling features and the climatologies of the given scenes
  // (ir_instrument::climatologies) before the series' truth and the level-1B input files are
  // written.
  void set_upwelling_features(std::vector<spectral_line> features);
  void set_upwelling_climatologies(std::vector<scene_climatology> climatologies);

  // The infrared offset (counts) of a channel at a time, events included.
  double ir_offset(int ch, double t) const;
  // The level-1A scan angle (degrees, as decoded) of footprint location 0..118.
  double ir_angle_decoded(int location);

  // Writes the series' truth (model.txt and the constant arrays) into `dir`.
  bool write_series_truth(const std::string& dir, std::string* error) const;
  // Writes the truth of granule k (after its packets were made) into `dir`, then forgets it.
  bool write_granule_truth(int k, const std::string& dir, std::string* error);

  struct granule_store;
  struct ir_line;
  struct mw_scan;

 private:
  int granule_of(double start) const;
  granule_store& store(int k);
  const ir_line& line(int k, int ss, int scan);
  const mw_scan& scan_of(bool hsb, int k, int ss, int scan);
  const float* given_mw(int k, bool hsb, size_t line, int channel, int footprint);
  double quantize(int group, const std::string& mnemonic, double value, bool mw);
  double eng_nominal(const std::string& mnemonic, double s, int k, int ss, int scan, bool* known) const;

  model_options o_;
  instruments in_;
  scene_model scene_;
  synth_tables tables_;
  ir_event pop_, dcr_, moon_;
  std::map<int, std::unique_ptr<granule_store>> stores_;
  std::unique_ptr<ir_line> line_;
  std::map<std::tuple<bool, int, int, int>, std::unique_ptr<mw_scan>> mw_cache_;
  std::map<std::pair<std::string, double>, double> quantized_;
  std::map<int, double> angles_;
  int given_k_ = -1;
  given_ir_scene given_;
  int given_mw_k_ = -1;
  given_mw_scene given_mw_;
};

}  // namespace synthmodel
