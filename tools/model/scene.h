// The scene of the radiometric model: smooth fields over the along-track time s (seconds
// since the series' start) and the scan angle theta (degrees), each a sum of cosine waves
// drawn from the seed, so that every instrument sees the same surface and clouds where it
// looks at the same (s, theta).
//   surface temperature  Ts = 288 + sum of 4 waves (amplitudes 2-6 K, 200-1500 s, 40-200 deg)
//   cloud fraction       c  = clamp((w + 0.2) / 0.5, 0, 1), w a sum of 4 waves of 60-400 s
//                            (clear, overcast and broken areas)
//   cloud-top temperature Tc = 235 + sum of 2 waves (10 K)
//   land fraction        l  = clamp(0.5 + sum of 3 waves, 0, 1) (VIS surface reflectance)
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "instrument.h"

namespace synthmodel {

struct wave_field {
  struct wave {
    double amplitude, per_s, per_deg, phase;
  };
  double base = 0.0;
  std::vector<wave> waves;
  double at(double s, double theta) const {
    double v = base;
    for (const wave& w : waves) v += w.amplitude * std::cos(2.0 * M_PI * (s / w.per_s + theta / w.per_deg) + w.phase);
    return v;
  }
};

class scene_model {
 public:
  explicit scene_model(uint64_t seed) {
    random_stream r(seed * 0x9E3779B97F4A7C15ull + 5);
    auto make = [&](wave_field& f, double base, int n, double a0, double a1, double s0, double s1, double d0, double d1) {
      f.base = base;
      for (int k = 0; k < n; ++k) {
        const double sign = r.uniform() < 0.5 ? -1.0 : 1.0;
        f.waves.push_back({r.between(a0, a1), r.between(s0, s1), sign * r.between(d0, d1), r.between(0, 2 * M_PI)});
      }
    };
    make(ts_, 288.0, 4, 2.0, 6.0, 200.0, 1500.0, 40.0, 200.0);
    make(cloud_, 0.0, 4, 0.15, 0.35, 60.0, 400.0, 20.0, 120.0);
    make(ctop_, 235.0, 2, 4.0, 6.0, 150.0, 800.0, 50.0, 200.0);
    make(land_, 0.5, 3, 0.2, 0.4, 300.0, 1200.0, 30.0, 150.0);
  }
  double surface_t(double s, double theta) const { return ts_.at(s, theta); }
  double cloud(double s, double theta) const { return std::clamp((cloud_.at(s, theta) + 0.2) / 0.5, 0.0, 1.0); }
  double cloud_top_t(double s, double theta) const { return ctop_.at(s, theta); }
  double land(double s, double theta) const { return std::clamp(land_.at(s, theta), 0.0, 1.0); }

 private:
  wave_field ts_, cloud_, ctop_, land_;
};

}  // namespace synthmodel
