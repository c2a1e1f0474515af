// VIS reflectances with their errors, the variability of the vegetation index, and the sun
// glint model of a rough water surface.
#include <climits>
#include <cmath>

#include "science.h"
#include "vis_scene.h"

namespace {

// Reflectance markers: above 127, and negative.
constexpr int32_t REF_HIGH = 127;
// Both markers fit the signed byte to which ret_driver_vis narrows l2ref, and both lie above 100,
// so vis_variability drops such pixels with its 0..100 test.
constexpr int32_t REF_NEGATIVE = 126;
// Lies above VAR_MAX, so a capped index can't be mistaken for "no index". ret_driver_vis stores it
// in a signed byte, where it reads back as -1.
constexpr int32_t VAR_NONE = 255;
constexpr int32_t VAR_MAX = 250;

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3). NaN becomes 0, and values beyond the
// int32 range saturate before the cast, which would otherwise be undefined.
int32_t nint(double x) {
  if (!(x == x)) return 0;
  if (x >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (x <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(std::lround(x));
}

}  // namespace

// Each channel takes two passes: the first fills l2ref and sums the means, the second turns those
// means into one error per detector. visrefqa is shared by all channels, so a later out-of-range
// pixel of the spot replaces the earlier flag.
void vis_reflectivity(const float (&l1brad)[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS],
                      const float (&l1braderr)[VIS_DETECTORS][VIS_CHANNELS], const float (&sza)[VIS_SPOTS],
                      const float (&c)[VIS_CHANNELS], const float (&dc)[VIS_CHANNELS], const float (&E)[VIS_CHANNELS],
                      const float (&dE)[VIS_CHANNELS], const float& dsun,
                      int32_t (&l2ref)[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS],
                      int32_t (&l2referr)[VIS_DETECTORS][VIS_CHANNELS], int32_t (&visrefqa)[VIS_SPOTS]) {
  constexpr double pi = 3.14159265358979323846;
  const double d2 = static_cast<double>(dsun) * dsun;
  for (int s = 0; s < VIS_SPOTS; ++s) visrefqa[s] = 0;
  for (int k = 0; k < VIS_CHANNELS; ++k) {
    double sum_rad = 0.0, sum_ref = 0.0;
    int n = 0;
    for (int s = 0; s < VIS_SPOTS; ++s) {
      const double mu = std::cos(static_cast<double>(sza[s]) * pi / 180.0);
      // A spot without sun, or a channel without a usable irradiance, has reflectance 0.
      const bool lit = sza[s] >= 0.0f && sza[s] < 90.0f && E[k] > 0.0f && mu > 0.0;
      for (int p = 0; p < VIS_PIXELS; ++p) {
        const double L = l1brad[s][p][k];
        // Reflectance in percent. With L = 100, c = 1, dsun = 1, E = 628.32 and sza = 60 (mu =
        // 0.5) it is 31415.9 / 314.16 = 100, which still passes unflagged.
        int32_t r = lit ? nint(100.0 * pi * L * c[k] * d2 / (E[k] * mu)) : 0;
        // Values 101 to 127 are kept but flagged 1; larger ones are cut to 127.
        if (r > 100) {
          visrefqa[s] = 1;
          if (r > REF_HIGH) r = REF_HIGH;
        } else if (r < 0) {
          visrefqa[s] = 2;
          r = REF_NEGATIVE;
        }
        l2ref[s][p][k] = r;
        // The channel's means leave out the fill radiances.
        if (!isVeskBadFloat(L)) {
          sum_rad += L;
          sum_ref += r;
          ++n;
        }
      }
    }
    const double mean_rad = n > 0 ? sum_rad / n : 0.0;
    const double mean_ref = n > 0 ? sum_ref / n : 0.0;
    const double mu = std::cos(static_cast<double>(sza[4]) * pi / 180.0);
    // The centre spot's sun stands for the whole footprint. The factor mu cancels in q3, but with
    // the sun below the horizon F is negative, so the test on dF fails.
    const double F = static_cast<double>(E[k]) * mu, dF = static_cast<double>(dE[k]) * mu;
    for (int d = 0; d < VIS_DETECTORS; ++d) {
      int32_t e;
      if (mean_rad == 0.0 || c[k] == 0.0f) {
        // No radiance to relate the noise to (or no scale): the error cannot be bounded.
        e = REF_HIGH;
        // Raises only spots that are still 0, so a flag 2 for negative values survives.
        for (int s = 0; s < VIS_SPOTS; ++s)
          if (visrefqa[s] == 0) visrefqa[s] = 1;
      } else if (std::fabs(dF) < F) {
        // Relative errors of radiance, scale and irradiance, added in quadrature. With q1 = 0.03,
        // q2 = 0.04, q3 = 0 and a mean of 40 the error is 40 * 0.05 = 2.
        const double q1 = l1braderr[d][k] / mean_rad, q2 = dc[k] / c[k], q3 = dF * dF / (F * F - dF * dF);
        e = nint(mean_ref * std::sqrt(q1 * q1 + q2 * q2 + q3 * q3));
      } else {
        // The irradiance is no larger than its own error, so the error becomes the whole mean
        // reflectance.
        e = nint(mean_ref);
      }
      if (e > REF_HIGH) e = REF_HIGH;
      l2referr[d][k] = e;
    }
  }
}

void vis_variability(const int32_t (&l2ref)[VIS_SPOTS][VIS_PIXELS][VIS_CHANNELS],
                     const int32_t (&clouddet)[VIS_SPOTS][VIS_PIXELS], int32_t (&varindxallvis)[VIS_SPOTS],
                     int32_t (&varindxclrvis)[VIS_SPOTS], int32_t (&visvarqa)[VIS_SPOTS]) {
  for (int s = 0; s < VIS_SPOTS; ++s) {
    int all_qa = 0, clr_qa = 0;
    double sum_a = 0, sq_a = 0, sum_c = 0, sq_c = 0;
    int n_a = 0, n_c = 0;
    for (int p = 0; p < VIS_PIXELS; ++p) {
      const int32_t r2 = l2ref[s][p][1], r3 = l2ref[s][p][2];
      // The zero-sum test protects the division below. A single dropped pixel sets both flags,
      // even when enough pixels remain for an index.
      if (r2 < 0 || r2 > 100 || r3 < 0 || r3 > 100 || r2 + r3 == 0) {
        all_qa = clr_qa = 1;
        continue;
      }
      const double v = static_cast<double>(r3 - r2) / (r3 + r2);
      sum_a += v, sq_a += v * v, ++n_a;
      // Only pixels tested clear (0) count here; the undetermined ones (-1) are left out along
      // with the cloudy ones.
      if (clouddet[s][p] == 0) sum_c += v, sq_c += v * v, ++n_c;
    }
    auto index = [](double sum, double sq, int n, int& qa) {
      if (n <= 10) {
        qa = 1;
        return VAR_NONE;
      }
      // Sample variance from the running sums. Six values of 0.2 and six of 0.4 give (1.2 - 1.08)
      // / 11 = 0.0109, hence index 10. Rounding can push equal values slightly below zero, which
      // the square root must not see.
      double var = (sq - sum * sum / n) / (n - 1);
      if (var < 0.0) var = 0.0;
      const int32_t i = nint(100.0 * std::sqrt(var));
      return i > VAR_MAX ? VAR_MAX : i;
    };
    varindxallvis[s] = index(sum_a, sq_a, n_a, all_qa);
    varindxclrvis[s] = index(sum_c, sq_c, n_c, clr_qa);
    // The result is 0, 1 (too few clear pixels) or 3, because whatever sets all_qa sets clr_qa as
    // well.
    visvarqa[s] = clr_qa + 2 * all_qa;
  }
}

// ---------------------------------------------------------------------------------------

float erfmod(const float& x) {
  // The polynomial in t approximates erfc for non-negative arguments, so the sign is put back at
  // the return, using that erf is odd.
  const double z = std::fabs(static_cast<double>(x));
  const double t = 1.0 / (1.0 + 0.5 * z);
  const double erfc =
      t * std::exp(-z * z - 1.2655122 +
                   t * (1.0000237 +
                        t * (0.37409195 +
                             t * (0.096784182 +
                                  t * (-0.18628806 +
                                       t * (0.27886808 +
                                            t * (-1.135204 + t * (1.4885159 + t * (-0.82215226 + t * 0.17087276)))))))));
  return static_cast<float>(x >= 0.0f ? 1.0 - erfc : erfc - 1.0);
}

float sunglint_fresnel(float m) {
  constexpr float index = 1.334f;
  const float l = std::sqrt(index * index - 1.0f + m * m);
  const float a = (m - l) / (m + l);
  const float b = (1.0f - m * m - m * l) / (1.0f - m * m + m * l);
  return a * a * (1.0f + b * b) / 2.0f;
}

void sunglint(const float& vza, const float& sza, const float& phi, const float& wind, float& glint) {
  constexpr float pi = 3.1415925f;
  constexpr float deg = 0.017453292f;
  constexpr float coef = 10.0f;
  constexpr bool shadow_in = true, shadow_out = true;
  float sigma = 0.07308f * std::sqrt(wind > 0.0f ? wind : 0.0f);
  // Calm, negative or NaN wind would leave sigma at 0 and divide by zero below.
  if (!(sigma > 0.0f)) sigma = 1.0e-7f;
  float m0 = std::cos(sza * deg), mv = std::cos(vza * deg);
  if (std::fabs(m0) < 1.0e-7f) m0 = 1.0e-7f;
  if (std::fabs(mv) < 1.0e-7f) mv = 1.0e-7f;
  // Equals 1 / (2 cos^2) of the tilt a facet needs to mirror the sun into the view. Equal zenith
  // angles with phi = 180 need a level facet: h = 0.5, and the exponent below is 0, its peak.
  float h = (1.0f + m0 * mv - std::sqrt((1.0f - m0 * m0) * (1.0f - mv * mv)) * std::cos((phi + 180.0f) * deg)) /
            ((m0 + mv) * (m0 + mv));
  const float m = (m0 + mv) * std::sqrt(h / 2.0f);
  const float rho = sunglint_fresnel(m);
  // Shadowing of the facets along the sun's and the view's path.
  auto shadow = [&](bool on, float mu, float angle) {
    if (!on || std::fabs(mu) >= 0.99999f) return 1.0f;
    const float v = 1.0f / (sigma * std::tan(angle * deg));
    // Beyond v * v = 30 the exponential term is under 1e-13 and is dropped.
    if (v * v <= 30.0f) return (erfmod(v) + 1.0f + std::exp(-v * v) / (v * std::sqrt(pi))) / 2.0f;
    if (std::fabs(v) > 1.0e-30f) return (erfmod(v) + 1.0f) / 2.0f;
    return 0.5f;
  };
  const float sun = shadow(shadow_in, m0, sza), view = shadow(shadow_out, mv, vza);
  // Clipped only now, since m above needs the unclipped h.
  if (h > 1.0f) h = 1.0f;
  glint = coef * rho * h * h * std::exp((1.0f - 2.0f * h) / (sigma * sigma)) /
          (pi * sigma * sigma * mv * sun * view);
}
