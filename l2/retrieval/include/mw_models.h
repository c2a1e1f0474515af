// The surface and moisture models of the microwave-only retrieval: the microwave surface
// class with its surface brightness at the seven hinge frequencies (surface, with the
// sea-water permittivity dielec), the vapour and liquid columns of the layer relative
// humidities (h2oap, with the smooth lower bound ramp) and the saturation vapour columns
// (satprf).
//
// Every argument is passed by reference; arrays by their first element, counted from 1 in
// the descriptions. Single precision except where double precision is named.
#pragma once
#include <complex>
#include <cstdint>

inline constexpr int32_t MW_HINGES = 7;           // 23.8, 31.4, 50.3, 52.8, 89.0, 150.0, 183.31 GHz
inline constexpr int32_t MW_CHANNELS = 20;        // 1-15 AMSU-A, 16-20 HSB slots 1-5
inline constexpr int32_t MW_WATER_LAYERS = 56;    // water layer k between levels 43 + k and 44 + k
inline constexpr int32_t MW_WATER_TOP = 44;       // the level above water layer 1
inline constexpr int32_t MW_SURF_PARAMS = 5;      // moisture-state elements 57-61
extern const float mw_hinge_freq[MW_HINGES];

// The surface model's emissivity spectra at the hinge frequencies of the frozen classes
// (first-year and multi-year sea ice, snow with higher-frequency scattering, glacier, snow
// with lower-frequency scattering: classes 3-7); nullptr for the other classes. The land
// emissivity of every frequency and the freezing temperature of sea water of the model.
const float* mw_class_emissivity(int32_t surface_class);
inline constexpr float MW_EMIS_LAND = 0.95f;
inline constexpr float MW_T_FREEZE_SEA = 271.3f;   // K

// Microwave surface classes.
enum mw_surface_class : int32_t {
  MW_COAST = 0,
  MW_LAND = 1,
  MW_OCEAN = 2,
  MW_SEAICE_FIRST_YEAR = 3,
  MW_SEAICE_MULTI_YEAR = 4,
  MW_SNOW_HIGH = 5,   // snow with higher-frequency scattering
  MW_GLACIER = 6,
  MW_SNOW_LOW = 7,    // snow with lower-frequency scattering
};

// Classifies the footprint's surface from the observed brightness temperatures tb(1..20)
// and validity flags valid(1..20) (1.0 used, 0.0 not; of AMSU-A channels 1, 2, 3 and 15),
// the latitude (degrees), the surface air temperature ta (K), the secant of the AMSU-A
// zenith angle, the land fraction and its error, and s2scan = sin2 of the scan angle. Out:
// the base surface brightness tsb_base(1..7) (K), the class, the frozen fraction, the 5 x 5
// a-priori covariance of moisture-state elements 57-61 (column by column), the spectral
// shape functions func1(1..7) and func2(1..7), and the reflection type (1 Lambertian, 0
// specular).
void surface(const float& lat, const float& ta, const float* tb, const float* valid, const float& secant,
             const float& land_frac, const float& land_frac_err, const float& s2scan, float* tsb_base,
             int32_t& surface_class, float& frozen, float* cov, float* func1, float* func2, int32_t& lambertian);

// Permittivity of sea water at frequency f (GHz) and temperature t (K); the loss is a
// negative imaginary part. Double-Debye model with conductivity.
void dielec(std::complex<float>& eps, const float& f, const float& t);

// Sea-water emissivity at frequency f (GHz) and temperature t (K) for the view of cos theta
// `cos_theta` (sin2 theta `sin2_theta`), mixing the two polarisations by s2scan.
float sea_emissivity(const float& f, const float& t, const float& cos_theta, const float& sin2_theta,
                     const float& s2scan);

// y = x and dy = 1 for x >= q, else y = q exp((x - q) / q) and dy = exp((x - q) / q): a
// smooth lower bound that never falls below 0.
void ramp(const float& x, const float& q, float& y, float& dy);

// Vapour and liquid columns (g/cm2) of water layers 1..n from their relative humidities
// rh(1..n) (percent) and saturation vapour columns wvsat(1..n) (g/cm2), with the liquid
// threshold x60 (percent): wv, wl and their derivatives dwvdrh, dwldrh with respect to the
// humidity. t and p are the level temperatures (K) and pressures (hPa) of the grid; water
// layer k lies between levels 43 + k and 44 + k. No liquid where the temperature of level
// 44 + k is below max(tct, 233). cl3 receives the vapour floor, 10 percent.
void h2oap(const int32_t& n, const float& tct, const float* rh, const float* wvsat, const float* t, const float* p,
           const float& x60, float* wv, float* dwvdrh, float* wl, float* dwldrh, float& cl3);

// Saturation water-vapour columns w(1..n-1) (g/cm2) of the layers between the n levels of
// pressures p(1..n) (hPa) and temperatures t(1..n) (K).
void satprf(const int32_t& n, const float* p, const float* t, float* w);
