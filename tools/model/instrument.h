// The synthetic instruments of the radiometric model: every constant that the counts are
// made from and that the level-1B input files state, drawn once from a seed.
//
// Infrared spectrometer
// - 17 detector arrays (modules) of the grating equations of grating.h. Channels are
//   numbered 0..2377 (the files say where they count from 1); module 0 holds the lowest
//   channels and wavenumbers. In the focal-plane map the arrays are listed from the highest
//   channels down (array 1 = module 16) and each array's detectors run from its highest
//   channel down, so that channel 2377 - k is the k-th detector of the map: detector j of an
//   array sits at first position + j x pitch and sees a falling wavenumber.
// - Two gratings: the nominal one (files 3007 and 3010 state it; its wavenumbers, to three
//   decimals, are the channel-properties file's and enter the calibration's Planck function)
//   and the true one (focal length and x displacement changed), whose wavenumbers the
//   channels really see and at which the scene radiance is taken.
// - Per channel: gain G (radiance per count), nonlinearity a2, polarization PrPt and angle
//   delta, emissivities Eobc and Ecav, thermometer bias, the offset's drift, and the module's
//   four blackbody-thermometer weights.
// - Scene spectrum: an atmosphere of transmittance tau(nu) (bands and absorption lines) and
//   emission temperature Ta(nu); the upwelling spectral features are lines of tau. The
//   spectral reference source is the blackbody seen through a film of transmittance
//   tau_p(nu) (the parylene features).
// VIS photometer: 4 channels x 9 detectors, the time model of the gain and drifting dark
// offsets. AMSU-A and HSB: channel frequencies, receiver devices with their warm-load and
// receiver thermometers, counts linear in temperature with a quadratic nonlinearity that
// depends on the receiver temperature, and the sidelobe correction tables of the ancillary
// files (identity unless asked for).
#pragma once
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "grating.h"
#include "radiation.h"

namespace synthmodel {

inline constexpr int IR_CH = 2378;
inline constexpr int IR_MODULES = 17;
inline constexpr int VIS_CH = 4, VIS_DET = 9, VIS_SAMPLES = 8;
inline constexpr int VIS_N = VIS_CH * VIS_DET * VIS_SAMPLES;
// Channels (0-based) that a DC restore of the detector electronics moves.
inline constexpr int IR_DCR_FIRST = 274, IR_DCR_LAST = 1863;

// Planck radiances (mW/(m2 sr cm-1), cm-1, K; radiation.h). The calibration's: with the
// constants of the calibration's double-precision Planck function (RAD_CONST_1969), so that
// the calibration inverts the counts of calibration targets exactly. The scene's: with the
// CODATA 2018 constants (RAD_CONST_2018), as the oracle that checks the calibration.
inline double planck_cal(double nu, double t) { return planck_radiance<exp_minus_one::expm1>(RAD_CONST_1969, nu, t); }
inline double planck_scene(double nu, double t) { return planck_radiance<exp_minus_one::expm1>(RAD_CONST_2018, nu, t); }

// Deterministic numbers from a seed (splitmix64), the same on every platform.
class random_stream {
 public:
  explicit random_stream(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }   // [0, 1)
  double between(double a, double b) { return a + (b - a) * uniform(); }

 private:
  uint64_t s_;
};

struct ir_array {        // one detector array, in the focal-plane map's order
  int first, last;       // channel range (0-based, inclusive)
  int order;             // diffraction order
  int grating_index;     // 1 or 2
  double position;       // first detector's position, um (as written: 3 decimals)
  double pitch;          // detector pitch, um (as written)
  float delta_fl;        // focal-length correction, um
  int module;            // module number 0..16 (channel order)
};

struct spectral_line {
  double nu;        // centre, cm-1
  double depth;     // optical depth (upwelling) or transmittance loss (parylene) at the centre
  double width;     // Gaussian width, cm-1
  int first, last;  // channels of the feature (0-based, inclusive)
  int module;
  double weight;    // weight of the feature in the grating fit
};

// One upwelling climatology of a given scene, as the 3010 file lists it: its land/sea and
// day/night switches, its latitude band [lat_1, lat_2), and per upwelling feature (in the
// order of ir_instrument::upwelling) the mean radiance of the scene's nadir spectra over the
// feature's channels and FEATURE_MARGIN more on each side, at the nominal positions.
inline constexpr int FEATURE_MARGIN = 3;
struct scene_climatology {
  int land = 0, day = 0;
  double lat_1 = -90.0, lat_2 = 90.0;
  std::vector<std::vector<double>> spectra;
};

struct ir_instrument {
  grating nominal, truth;
  std::vector<ir_array> arrays;                     // map order
  std::array<int, IR_MODULES> module_first{}, module_last{};   // channel order
  std::vector<int> module_of, array_of, order_of;   // per channel
  std::vector<double> position;                     // detector position, um
  std::vector<double> nu_nominal, nu_cal, nu_true;  // cm-1 (nu_cal: the file's, 3 decimals)
  std::vector<double> gain, a2, prpt, pol_deg, eobc, ecav, temp_bias, nedt;
  std::vector<double> off0, off_slope, off_amp, off_period, off_phase;   // offset drift
  std::vector<int> ab_state;                        // A/B state of the channel-properties file
  std::array<std::array<double, 4>, IR_MODULES> bb_weights{};
  std::vector<double> tau, emission_t, parylene_tau;   // at nu_true
  std::vector<double> emission_radiance;                // Bs(nu_true, Ta): the atmosphere's own
  std::vector<spectral_line> upwelling, parylene;
  double nedn_counts = 2.0;                          // noise width of the offset tests, counts
  // A scene given from outside in place of the atmosphere above (the truth scenes of the
  // level-2 data kit): the upwelling climatologies of the 3010 file (scene_climatology).
  // Empty for the model's own scene.
  std::vector<scene_climatology> climatologies;
};


struct vis_instrument {
  std::array<double, 36> g0{}, gain_err{}, dark0{}, dark_slope{};   // channel-major [c][d]
  std::array<double, 4> frac{}, t0{}, scale{};
  double ref_tai = 0.0;
  std::array<double, 36> gain{};   // the gain of the series (the model at the series' first view)
  double gain_time = 0.0;          // time at which it is taken
  double vis_gain_at(int cd, double t) const;
};

// AMSU-A (15 channels, devices A1-1, A1-2, A2) or HSB (4 channels, one device).
struct mw_device {
  std::string name;
  std::vector<std::string> warm_prts;   // mnemonics, centre first (AMSU-A)
  std::string rec_primary, rec_backup;
  double load_c;                        // warm-load temperature, Celsius
  std::vector<double> prt_offsets;      // per warm PRT, K
  double rec_c;                         // receiver temperature, Celsius
  double phase;                         // of the slow temperature cycles
  bool second_osc = false;              // has second phase-locked-oscillator tables
};

struct mw_channel {
  double freq_ghz, sideband[2], bandwidth[2];
  double nedt, excess;
  double bb0, bb1, emis, emis_err, bb_err;
  std::array<double, 3> warm_bias, nonlin;           // at the three reference temperatures
  std::array<double, 3> warm_bias2, nonlin2;         // second-oscillator set (AMSU-A 9-14)
  std::array<double, 4> terr_nonlin, terr_sys;
  double gain0, off0, off_slope;                     // counts per K, counts, counts per hour
  double tb_base, tb_surface, tb_limb, tb_cloud;     // scene model
  int device;
  int count_min, count_max, max_dev;                 // count limits of the ancillary file
  double wavenumber() const { return freq_ghz / GHZ_PER_WAVENUMBER_1969; }
  double cold_tb(double cold_space_t) const;         // Tc0
};

struct mw_instrument {
  bool hsb = false;
  int channels = 0, footprints = 0, views = 0, scans = 0;   // views per target
  std::vector<mw_channel> ch;
  std::vector<mw_device> dev;
  std::array<double, 3> ref_t{283.15, 293.15, 303.15};
  double cold_space_t = 2.73;
  int smooth_half_width = 3;
  double sm_thresh = 0.6;
  // Sidelobe corrections: far (per footprint and channel multiplicative g, per channel
  // additive b), near (half-width, apply flag, per channel and footprint a square matrix),
  // space view (per position, channel and latitude entry: correction and error).
  bool sidelobes = false;
  std::vector<std::vector<double>> far_g;   // [channel][footprint]
  std::vector<double> far_b;                // [channel]
  int near_hw = 0;
  int near_apply = 0;
  std::vector<std::vector<std::vector<double>>> near_m;   // [channel][footprint][(2hw+1)^2]
  int sv_lat_points = 2;
  std::vector<std::vector<std::vector<double>>> sv_corr, sv_err;   // [position][channel][entry]
  double sv_correction(int position, int channel, double lat) const;
};

struct instruments {
  uint64_t seed = 1;
  ir_instrument ir;
  vis_instrument vis;
  mw_instrument amsu, hsb;
};

// Draws the instruments from the seed. `series_start` (TAI93) anchors the VIS gain model;
// `sidelobes` asks for non-trivial microwave sidelobe corrections.
void build_instruments(instruments* in, uint64_t seed, double series_start, double first_view_time, bool sidelobes);

// Sets the grating the channels really see: their wavenumbers nu_true and the scene pieces
// taken there (tau, emission_t, emission_radiance, parylene_tau).
void set_true_grating(ir_instrument& ir, const grating& g);

// Upwelling features of a given scene's mean nadir spectrum `mean` with the channels' noise
// `nedn` (2378 each): in each array up to two windows of 10, 16 or 24 channels, not
// overlapping and at least 4 channels inside the array's ends, where a mean spectrum tells
// most about a shift of the focal plane through the correlation the spectral calibration
// uses. The information
// of a window: N var(y) a / nedn^2, a = [var(y') var(y) - cov(y, y')^2] / var(y)^2 the
// curvature at zero shift of the window's correlation with itself shifted (y' = dy/dx per
// um, by central differences), var over the window's N channels, nedn their mean noise. A
// feature's weight is its information over the largest; those below FEATURE_MIN_WEIGHT are
// left out, and so are windows that would locate the focal plane no better than 100 um from
// one spectrum (information below FEATURE_MIN_INFORMATION per um^2; a smooth spectrum such
// as an isothermal truth's has no features). Its reference wavenumber is the nominal one between its middle channels (the
// window's first + last over 2 and the next), its depth the spectrum's range over the window.
inline constexpr double FEATURE_MIN_WEIGHT = 0.02, FEATURE_MIN_INFORMATION = 1e-4;
std::vector<spectral_line> spectrum_features(const ir_instrument& ir, const std::vector<double>& mean,
                                             const std::vector<double>& nedn);

// Radiance of climatology c (ir.climatologies) that channel ch of upwelling feature f would
// see with the focal plane shifted by `shift` um (at most a channel pitch) under the nominal
// grating: the Lagrange polynomial through six neighbouring channels of the climatology's
// spectrum of the feature (at the channels themselves, their value).
double climatology_radiance(const ir_instrument& ir, int c, int f, int ch, double shift);

// Infrared scene pieces shared by the model and the files: the atmosphere's optical depth
// and the film's transmittance at a wavenumber, with or without the absorption lines.
double ir_optical_depth(const ir_instrument& ir, double nu, bool lines);
double ir_emission_temperature(double tau);
double ir_parylene_transmittance(const ir_instrument& ir, double nu);
// Radiance (CODATA Planck) at wavenumber nu of the atmosphere over a surface at ts under a
// cloud fraction with cloud tops at tc.
double ir_scene_radiance(const ir_instrument& ir, double nu, double ts, double cloud, double tc);

}  // namespace synthmodel
