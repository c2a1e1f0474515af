// Microwave surface model: surface class, frozen fraction and surface brightness at the
// seven hinge frequencies, with the permittivity and emissivity of sea water.
#include <algorithm>
#include <cmath>

#include "mw_models.h"

// In GHz. The emissivity tables, tsb, func1 and func2 all follow this order, and the HINGE
// constants of the two steps are one-based positions in it.
const float mw_hinge_freq[MW_HINGES] = {23.8f, 31.4f, 50.3f, 52.8f, 89.0f, 150.0f, 183.31f};

namespace {

using spectrum = float[MW_HINGES];
constexpr spectrum EMIS_FYI = {0.949f, 0.948f, 0.943f, 0.942f, 0.921f, 0.884f, 0.872f};
constexpr spectrum EMIS_MYI = {0.923f, 0.907f, 0.867f, 0.863f, 0.812f, 0.778f, 0.769f};
constexpr spectrum EMIS_GLACIER = {0.717f, 0.724f, 0.735f, 0.736f, 0.744f, 0.748f, 0.748f};
constexpr spectrum EMIS_SNOW1 = {0.920f, 0.888f, 0.794f, 0.782f, 0.687f, 0.651f, 0.646f};
constexpr spectrum EMIS_SNOW2 = {0.911f, 0.836f, 0.683f, 0.675f, 0.643f, 0.640f, 0.640f};
constexpr float SIG0 = 5.0f, SIG1 = 10.0f, SIGRHO = 0.12f, CORR = 0.2f;

// Shape-function exponent and transition frequencies of each class.
struct shape {
  float pw, f1, f2;
};
// Indexed by the class number itself, without subtracting 1, so the order must follow the class
// constants.
constexpr shape SHAPES[8] = {{1.2f, 90, 1000}, {1.2f, 90, 1000}, {1.5f, 50, 1000}, {3, 40, 120},
                             {3, 40, 120},     {3, 50, 150},     {3, 40, 120},     {3, 33, 90}};

// The 5 x 5 a-priori covariance of the surface parameters of a class, column by column.
void class_covariance(int32_t cls, float ta, float land_frac_err, float* cov) {
  std::fill(cov, cov + MW_SURF_PARAMS * MW_SURF_PARAMS, 0.0f);
  auto at = [cov](int i, int j) -> float& { return cov[(i - 1) + (j - 1) * MW_SURF_PARAMS]; };
  float diag[MW_SURF_PARAMS];
  switch (cls) {
    case MW_COAST:
    case MW_OCEAN: {
      // An uncertain land fraction widens the first two variances. With an error of 0.02 at 280 K,
      // a is 3.08 K and the first variance grows from 25 to about 34.5 K2.
      const float a = 0.55f * land_frac_err * ta, b = 0.25f * land_frac_err * ta;
      const float d[MW_SURF_PARAMS] = {SIG0 * SIG0 + a * a, SIG1 * SIG1 + b * b, 0.0f, 64.0f, SIGRHO * SIGRHO};
      std::copy(d, d + MW_SURF_PARAMS, diag);
      break;
    }
    case MW_LAND: {
      const float d[MW_SURF_PARAMS] = {225.0f, 400.0f, 0.0f, 64.0f, 0.0f};
      std::copy(d, d + MW_SURF_PARAMS, diag);
      break;
    }
    case MW_SEAICE_FIRST_YEAR:
    case MW_SEAICE_MULTI_YEAR: {
      const float d[MW_SURF_PARAMS] = {100.0f, 100.0f, 100.0f, 0.0f, 0.0f};
      std::copy(d, d + MW_SURF_PARAMS, diag);
      break;
    }
    default: {
      const float d[MW_SURF_PARAMS] = {400.0f, 400.0f, 400.0f, 0.0f, 0.0f};
      std::copy(d, d + MW_SURF_PARAMS, diag);
      break;
    }
  }
  for (int i = 1; i <= MW_SURF_PARAMS; ++i) at(i, i) = diag[i - 1];
  // Open ocean alone gets cross terms, set in pairs to keep the matrix symmetric. The first is 0.2
  // * 5 * 10 = 10 K2.
  if (cls == MW_OCEAN) {
    at(1, 2) = at(2, 1) = CORR * SIG0 * SIG1;
    at(1, 5) = at(5, 1) = CORR * SIG0 * SIGRHO;
    at(2, 5) = at(5, 2) = CORR * SIG1 * SIGRHO;
  }
}

}  // namespace

// Land, coast and ocean have no table and give a null pointer. The calls in surface come after a
// snow, glacier or sea-ice class has been settled, so they use the result without a test.
const float* mw_class_emissivity(int32_t surface_class) {
  switch (surface_class) {
    case MW_SEAICE_FIRST_YEAR: return EMIS_FYI;
    case MW_SEAICE_MULTI_YEAR: return EMIS_MYI;
    case MW_SNOW_HIGH: return EMIS_SNOW1;
    case MW_GLACIER: return EMIS_GLACIER;
    case MW_SNOW_LOW: return EMIS_SNOW2;
    default: return nullptr;
  }
}

void dielec(std::complex<float>& eps, const float& f, const float& t) {
  // The polynomials take degrees Celsius while t arrives in kelvin.
  const float tc = t - 273.15f;
  const float tau1 = 3.1842f + 0.019189f * tc - 0.010873f * tc * tc + 0.00025818f * tc * tc * tc;
  const float tau2 = 17.535f - 0.61767f * tc + 0.0089481f * tc * tc;
  const float del1 = 68.396f - 0.40643f * tc + 0.022832f * tc * tc - 0.00053061f * tc * tc * tc;
  const float del2 = 4.7629f + 0.1541f * tc - 0.033717f * tc * tc + 0.00084428f * tc * tc * tc;
  const float sigma = 2.906f + 0.09437f * tc;
  const float einf = 5.144f;
  const float x1 = 0.0062832f * f * tau1;
  const float x2 = 0.0062832f * f * tau2;
  const std::complex<float> i1(0.0f, 1.0f);
  // Two relaxation terms and a conductivity term are summed, with losses as a negative imaginary
  // part. The last term divides by f, so the frequency must not be zero.
  eps = einf + del1 / (1.0f + i1 * x2) + del2 / (1.0f + i1 * x1) - i1 * (sigma / (0.055631f * f));
}

float sea_emissivity(const float& f, const float& t, const float& cos_theta, const float& sin2_theta,
                     const float& s2scan) {
  std::complex<float> e;
  dielec(e, f, t);
  const std::complex<double> eps(e.real(), e.imag());
  const std::complex<double> z = std::sqrt(eps - static_cast<double>(sin2_theta));
  const std::complex<double> ec = eps * static_cast<double>(cos_theta);
  const std::complex<double> rv = (ec - z) / (ec + z);
  const std::complex<double> rh = (static_cast<double>(cos_theta) - z) / (static_cast<double>(cos_theta) + z);
  // The horizontal and vertical Fresnel reflectivities are mixed with weights s2scan and 1 -
  // s2scan. At nadir the two are equal and s2scan has no effect.
  return static_cast<float>(1.0 - std::norm(rh) * s2scan - std::norm(rv) * (1.0 - s2scan));
}

void surface(const float& lat, const float& ta, const float* tb, const float* valid, const float& secant,
             const float& land_frac, const float& land_frac_err, const float& s2scan, float* tsb_base,
             int32_t& surface_class, float& frozen, float* cov, float* func1, float* func2, int32_t& lambertian) {
  const float tb1 = tb[0], tb2 = tb[1], tb3 = tb[2], tb15 = tb[14];
  const float m1 = valid[0], m2 = valid[1], m3 = valid[2], m15 = valid[14];
  // The validity factors turn a test on a missing channel into a comparison with 0. Over land
  // without channel 1, s1 and s2 are both 0 and the class falls to land.
  const float s1 = (tb1 - tb2) * m1 * m2;   // 23.8 minus 31.4 GHz
  float s2 = (tb1 - tb15) * m1 * m15;       // 23.8 minus 89 GHz
  int32_t cls;

  if (land_frac > 0.5f) {
    if ((tb15 - 255.0f) * m15 < 0.0f) s2 = std::max(s2, s1);
    if (s2 < 3.0f) cls = (tb1 - 220.0f) * m1 < 0.0f ? MW_GLACIER : MW_LAND;
    else cls = s1 > 12.0f ? MW_SNOW_LOW : MW_SNOW_HIGH;
    // Warm scenes are taken back to land despite a large s2. With 180 K in channel 15 the second
    // limit is 168 + 88.2 = 256.2 K, so 258 K in channel 1 means land.
    if (cls != MW_LAND && ((tb1 - 262.0f) * m1 > 0.0f || (tb1 - 168.0f - 0.49f * tb15) * m1 * m15 > 0.0f))
      cls = MW_LAND;
    if (cls == MW_LAND) {
      frozen = 0.0f;
      for (int k = 0; k < MW_HINGES; ++k) tsb_base[k] = MW_EMIS_LAND * ta;
    } else {
      const float* e = mw_class_emissivity(cls);
      const float fr = 0.5f * (tb3 + tb15) * m3 * m15 / ta;
      // The frozen fraction places the mean emissivity of 50.3 and 89 GHz between bare land (0)
      // and the class table (1); for glacier the far end is (0.735 + 0.744) / 2 = 0.7395. Clamping
      // keeps the blend below within the two.
      const float j = std::clamp((MW_EMIS_LAND - fr) / (MW_EMIS_LAND - 0.5f * (e[2] + e[4])), 0.0f, 1.0f);
      frozen = j;
      for (int k = 0; k < MW_HINGES; ++k) tsb_base[k] = (j * e[k] + (1.0f - j) * MW_EMIS_LAND) * ta;
    }
    lambertian = 1;
  } else {
    const float cos_theta = 1.0f / secant;
    const float sin2_theta = 1.0f - cos_theta * cos_theta;
    // Starting from true makes sure that a class is set even where the ice test is skipped.
    bool open_water = true;
    if (std::fabs(lat) >= 42.0f && (0.02f * tb1 + 2.85f - 0.028f * tb3) * m1 * m3 > 0.0f) {
      const float s = secant;
      const float e_ice = (1.734f - 0.6236f / s + (0.0025f / s + 0.007f) * tb2 - 0.00106f * tb1 - 0.00909f * tb3) *
                          m1 * m2 * m3;
      cls = s1 < 3.0f ? MW_SEAICE_FIRST_YEAR : MW_SEAICE_MULTI_YEAR;
      const float* e = mw_class_emissivity(cls);
      float es[MW_HINGES];
      for (int k = 0; k < MW_HINGES; ++k)
        es[k] = sea_emissivity(mw_hinge_freq[k], MW_T_FREEZE_SEA, cos_theta, sin2_theta, s2scan);
      // The ice share places e_ice between open water at freezing (0) and the ice table (1), both
      // at 23.8 GHz.
      const float q = std::clamp((e_ice - es[0]) / (e[0] - es[0]), 0.0f, 1.0f);
      frozen = q - land_frac;
      lambertian = q > 0.5f ? 1 : 0;
      for (int k = 0; k < MW_HINGES; ++k) tsb_base[k] = (1.0f - q) * es[k] * MW_T_FREEZE_SEA + q * e[k] * ta;
      // Land in the spot can look like ice, so its fraction is taken off first. A q of 0.30 with
      // 0.27 land leaves 0.03, and the open-water branch then replaces the class, brightness,
      // frozen fraction and reflection set here.
      open_water = q - land_frac < 0.05f;
    }
    if (open_water) {
      // Water is not taken colder than its freezing point, however cold the air; the land part
      // still uses the air temperature.
      const float ts = std::max(ta, MW_T_FREEZE_SEA);
      for (int k = 0; k < MW_HINGES; ++k)
        tsb_base[k] = (1.0f - land_frac) * sea_emissivity(mw_hinge_freq[k], ts, cos_theta, sin2_theta, s2scan) * ts +
                      land_frac * MW_EMIS_LAND * ta;
      frozen = 0.0f;
      lambertian = 0;
      cls = land_frac > 0.01f ? MW_COAST : MW_OCEAN;
    }
  }
  surface_class = cls;
  class_covariance(cls, ta, land_frac_err, cov);
  const shape& sh = SHAPES[cls];
  const float f1 = std::pow(sh.f1, sh.pw), f2 = std::pow(sh.f2, sh.pw);
  for (int k = 0; k < MW_HINGES; ++k) {
    const float fp = std::pow(mw_hinge_freq[k], sh.pw);
    func1[k] = fp / (fp + f1);
    func2[k] = fp / (fp + f2);
  }
}
