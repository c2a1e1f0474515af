// Small numerical helpers shared by the programs.
#include "science.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "radiation.h"
#include "vesk_msg.h"
#include "status_codes.h"

channel_table freqs;

namespace {

// Status codes: status_codes.h (msg/common_util.msgdef).

constexpr double EARTH_RADIUS_KM = 6366.7070194932885;
constexpr double DEG_TO_RAD = 0.017453292519944444;
constexpr double TWO_PI = 6.28318530718;

// Terms of the Sun's longitude and radius vector (Bretagnon and Simon, Planetary Programs
// and Tables from -4000 to +2800, 1986): longitude amplitude, distance amplitude (both in
// units of 1e-7), phase (radians) and rate (radians per 10,000 Julian years).
struct solar_term {
  int32_t l, r;
  double alpha, nu;
};
constexpr std::array<solar_term, 50> SOLAR_TERMS = {{
    {403406, 0, 4.721964, 1.621043},      {195207, -97597, 5.937458, 62830.348067},
    {119433, -59715, 1.115589, 62830.821524}, {112392, -56188, 5.781616, 62829.634302},
    {3891, -1556, 5.5474, 125660.5691},   {2819, -1126, 1.5120, 125660.9845},
    {1721, -861, 4.1897, 62832.4766},     {0, 941, 1.163, 0.813},
    {660, -264, 5.415, 125659.310},       {350, -163, 4.315, 57533.850},
    {334, 0, 4.553, -33.931},             {314, 309, 5.198, 777137.715},
    {268, -158, 5.989, 78604.191},        {242, 0, 2.911, 5.412},
    {234, -54, 1.423, 39302.098},         {158, 0, 0.061, -34.861},
    {132, -93, 2.317, 115067.698},        {129, -20, 3.193, 15774.337},
    {114, 0, 2.828, 5296.670},            {99, -47, 0.52, 58849.27},
    {93, 0, 4.65, 5296.11},               {86, 0, 4.35, -3980.70},
    {78, -33, 2.75, 52237.69},            {72, -32, 4.50, 55076.47},
    {68, 0, 3.23, 261.08},                {64, -10, 1.22, 15773.85},
    {46, -16, 0.14, 188491.03},           {38, 0, 3.44, -7756.55},
    {37, 0, 4.37, 264.89},                {32, -24, 1.14, 117906.27},
    {29, -13, 2.84, 55075.75},            {28, 0, 5.96, -7961.39},
    {27, -9, 5.09, 188489.81},            {27, 0, 1.72, 2132.19},
    {25, -17, 2.56, 109771.03},           {24, -11, 1.92, 54868.56},
    {21, 0, 0.09, 25443.93},              {21, 31, 5.98, -55731.43},
    {20, -10, 4.03, 60697.74},            {18, 0, 4.27, 2132.79},
    {17, -12, 0.79, 109771.63},           {14, 0, 4.24, -7752.82},
    {13, -5, 2.01, 188491.91},            {13, 0, 2.65, 207.81},
    {13, 0, 4.98, 29424.63},              {12, 0, 0.93, -7.99},
    {10, 0, 2.21, 46941.14},              {10, 0, 3.59, -68.29},
    {10, 0, 1.50, 21463.25},              {10, -9, 2.55, 157208.40},
}};

bool ir_channel_ok(int32_t channel) { return channel >= 1 && channel <= NUM_VESK_CHANNELS; }

}  // namespace

float brtemp(const float& nu, const float& rad) {
  const char* m = "brtemp()";
  if (isVeskBadFloat(rad)) {
    vesk_msgf(BRTEMP_BAD_RAD, m, r2s(nu, "g11.5"));
    return VESK_FILL_F;
  }
  if (isVeskBadFloat(nu)) {
    vesk_msgf(BRTEMP_BAD_NU, m, r2s(rad, "g11.5"));
    return VESK_FILL_F;
  }
  if (rad == 0.0f) {
    vesk_msgf(BRTEMP_ZERO_RAD, m, r2s(nu, "g11.5"));
    return 0.0f;
  }
  if (rad < 0.0f) {
    vesk_msgf(BRTEMP_NEG_RAD, m, r2s(rad, "g11.5"), r2s(nu, "g11.5"));
    return VESK_FILL_F;
  }
  if (nu == 0.0f) {
    vesk_msgf(BRTEMP_ZERO_NU, m, r2s(rad, "g11.5"));
    return 0.0f;
  }
  if (nu < 0.0f) {
    vesk_msgf(BRTEMP_NEG_NU, m, r2s(nu, "g11.5"), r2s(rad, "g11.5"));
    return VESK_FILL_F;
  }
  return planck_brightness_temp(RAD_CONST_2002_F, nu, rad);
}

double dbl_planck(double t, double nu) {
  const char* m = "dbl_planck";
  if (isVeskBadFloat(t)) {
    vesk_msg(PLANCK_BAD_T, m, nu);
    return VESK_FILL;
  }
  if (isVeskBadFloat(nu)) {
    vesk_msg(PLANCK_BAD_NU, m, t);
    return VESK_FILL;
  }
  if (t == 0.0) {
    vesk_msg(PLANCK_ZERO_T, m, nu);
    return 0.0;
  }
  if (t < 0.0) {
    vesk_msg(PLANCK_NEG_T, m, t, nu);
    return VESK_FILL;
  }
  if (nu == 0.0) {
    vesk_msg(PLANCK_ZERO_NU, m, t);
    return 0.0;
  }
  if (nu < 0.0) {
    vesk_msg(PLANCK_NEG_NU, m, nu, t);
    return VESK_FILL;
  }
  return planck_radiance(RAD_CONST_1969, nu, t);
}

void sun_distance(const double& tai, float* longitude, float* distance) {
  // Julian day of the time counted from J2000.0, in units of 10,000 Julian years.
  const double u = ((tai + 725846400.0) / 86400.0 + 2440587.5 - 2451545.0) / 3652500.0;
  double sl = 0.0, sr = 0.0;
  for (auto it = SOLAR_TERMS.rbegin(); it != SOLAR_TERMS.rend(); ++it) {
    const double arg = it->alpha + it->nu * u;
    sl += it->l * std::sin(arg);
    sr += it->r * std::cos(arg);
  }
  double lon = std::fmod(4.9353929 + 62833.196168 * u + 1e-7 * sl, TWO_PI);
  if (lon < 0.0) lon += TWO_PI;
  *longitude = static_cast<float>(lon);
  *distance = static_cast<float>(1.0001026 + 1e-7 * sr);
}

namespace {
// Haversine central angle in radians; rounding can push the haversine just past 1 for
// nearly antipodal points, which would make the square root invalid.
double central_angle(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * DEG_TO_RAD, p2 = lat2 * DEG_TO_RAD;
  const double sdlat = std::sin((p2 - p1) / 2.0);
  const double sdlon = std::sin((lon2 - lon1) * DEG_TO_RAD / 2.0);
  double a = sdlat * sdlat + std::cos(p1) * std::cos(p2) * sdlon * sdlon;
  if (a > 1.0) a = 1.0;
  if (a < 0.0) a = 0.0;
  return 2.0 * std::atan2(std::sqrt(a), std::sqrt(1.0 - a));
}
bool any_fill(double a, double b, double c, double d) {
  return isVeskBadFloat(a) || isVeskBadFloat(b) || isVeskBadFloat(c) || isVeskBadFloat(d);
}
}  // namespace

double latlondist(double lat1, double lon1, double lat2, double lon2) {
  if (any_fill(lat1, lon1, lat2, lon2)) return LATLON_FAR;
  return central_angle(lat1, lon1, lat2, lon2) * EARTH_RADIUS_KM;
}

double latlondistifwithin(double lat1, double lon1, double lat2, double lon2, double limit_km) {
  if (any_fill(lat1, lon1, lat2, lon2)) return LATLON_FAR;
  const double limit = limit_km / EARTH_RADIUS_KM;
  if (std::fabs(lat1 - lat2) * DEG_TO_RAD > limit) return LATLON_FAR;
  const double angle = central_angle(lat1, lon1, lat2, lon2);
  if (angle > limit) return LATLON_FAR;
  return angle * EARTH_RADIUS_KM;
}

namespace {

// r rounded to the first number of binary places from `bits` on that keeps it within
// `tolerance`, in double precision: the definition, for any finite r.
float round_to_places(float r, int bits, float tolerance) {
  int e = 0;
  const double m = std::frexp(static_cast<double>(r), &e);
  float candidate = r;
  // Past 53 places the rounding is exact in double precision, so the loop ends there.
  for (; bits <= 60; ++bits) {
    const double d = std::floor(std::ldexp(m, bits) + 0.5);
    candidate = static_cast<float>(std::ldexp(d, e - bits));
    if (std::fabs(candidate - r) <= tolerance) break;
  }
  return candidate;
}

}  // namespace

void round_rad_by_nen(float rad[NUM_VESK_CHANNELS], const float nen[NUM_VESK_CHANNELS], int nbits) {
  const float tolerance_scale = std::ldexp(1.0f, -(nbits + 1));
  for (int i = 0; i < NUM_VESK_CHANNELS; ++i) {
    const float r = rad[i];
    const float n = nen[i];
    if (isVeskBadFloat(r) || !(n > 0.0f) || !std::isfinite(r) || !std::isfinite(n)) continue;
    const float tolerance = n * tolerance_scale;
    const uint32_t rb = std::bit_cast<uint32_t>(r), nb = std::bit_cast<uint32_t>(n);
    const int r_exp = static_cast<int>((rb >> 23) & 0xff), n_exp = static_cast<int>((nb >> 23) & 0xff);
    if (r_exp == 0 || n_exp == 0 || nbits < 0 || nbits > 60) {
      // Zero, subnormal values and odd nbits: the definition.
      int k = 0;
      std::frexp(std::fabs(static_cast<double>(r) / n), &k);
      rad[i] = round_to_places(r, std::max(k, 2) + nbits, tolerance);
      continue;
    }
    // Normal r and n (every radiance but zero): the same result in integers. frexp gives r
    // the exponent e = r_exp - 126 and |r / n| the exponent r_exp - n_exp, plus 1 when r's
    // significand is at least n's (the quotient of two 24-bit significands never rounds to a
    // power of two in double precision). With r = M 2^(e - 24), M its signed 24-bit
    // significand, rounding to bits < 24 places is (M + 2^(s - 1)) >> s with s = 24 - bits,
    // an arithmetic shift being floor; from 24 places on the rounding gives r itself.
    const uint32_t r_sig = rb & 0x7fffff, n_sig = nb & 0x7fffff;
    const int e = r_exp - 126;
    const int k = std::max(r_exp - n_exp + (r_sig >= n_sig ? 1 : 0), 2);
    const int64_t M = static_cast<int64_t>(r_sig | 0x800000) * ((rb >> 31) != 0 ? -1 : 1);
    float candidate = r;
    for (int bits = k + nbits; bits < 24; ++bits) {
      const int shift = 24 - bits;
      const int64_t d = (M + (int64_t{1} << (shift - 1))) >> shift;
      // d 2^(e - bits) in double precision (e - bits lies within -148 and 126).
      const float c = static_cast<float>(static_cast<double>(d) *
                                         std::bit_cast<double>(static_cast<uint64_t>(e - bits + 1023) << 52));
      if (std::fabs(c - r) <= tolerance) {
        candidate = c;
        break;
      }
    }
    rad[i] = candidate;
  }
}

bool isVeskBadRad(const float& rad, const int32_t& channel) {
  if (isVeskBadFloat(rad) || !ir_channel_ok(channel)) return true;
  return freqs.chan_bad[channel - 1] != 0;
}

bool isVeskBadIRBTRange(const float& bt, const int32_t& channel, const int32_t& which) {
  if (!ir_channel_ok(channel) || which < 1 || which > FREQS_UPPER_SETS) return true;
  const int i = channel - 1;
  const float upper = which == 1 ? freqs.rad_max_day[i] : freqs.rad_max[i];
  return bt < freqs.rad_min[i] || bt > upper;
}

void memfill(void* buffer, const void* element, const int32_t& count, const int32_t& size) {
  if (count < 1 || size < 1) return;
  auto* out = static_cast<unsigned char*>(buffer);
  if (size == 1) {
    std::memset(out, *static_cast<const unsigned char*>(element), static_cast<size_t>(count));
    return;
  }
  for (int32_t i = 0; i < count; ++i) std::memcpy(out + static_cast<size_t>(i) * size, element, static_cast<size_t>(size));
}
