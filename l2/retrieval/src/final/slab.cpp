// Slab and hinge-point algebra: pointer levels, slab coefficients to the 100 levels and back,
// function shapes and slab errors, hinge-point interpolation to channels and frequencies, and
// the union of hinge-frequency lists with the surface emissivity on it.
#include <algorithm>
#include <cmath>

#include "l2_emissivity.h"
#include "l2_kernels.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_slab.h"

namespace {

constexpr float GAP = 1900.0f;                       // cm-1, between long-wave and short-wave hinges
constexpr float FREQMID[2] = {1899.99f, 1900.01f};   // the gap markers of a union list
constexpr float FILL = -9999.0f;

// Hinge indices around the gap: lwright the last hinge below 1900 cm-1 (1 when none), swleft
// the first at or above it (nh when none).
struct gap_hinges {
  // Indices are 1-based. Hinges 800, 1200, 2400, 2600 give lwright 2 and swleft 3. The second loop
  // runs downwards so that the lowest matching index is the one that stays.
  int32_t lwright = 1, swleft = 1;
  gap_hinges(int32_t nh, const float* hfreq) {
    swleft = nh;
    for (int32_t h = 1; h <= nh; ++h)
      if (hfreq[h - 1] < GAP) lwright = h;
    for (int32_t h = nh; h >= 1; --h)
      if (hfreq[h - 1] >= GAP) swleft = h;
  }
};

// The channels rule interpolates in double and includes the hinge swleft in its gap test; the
// frequencies rule works in single precision and excludes it.
enum class hinge_rule { channels, frequencies };

// The interpolation rules, a later one overwriting an earlier; false when none applies.
template <hinge_rule R>
bool hinge_value(float f, int32_t nh, const float* vals, const float* hfreq, const gap_hinges& gh, float& out) {
  // On false, out keeps what the caller had in it.
  if (nh < 1) return false;
  const float* h = hfreq - 1;   // 1-based
  const float* v = vals - 1;
  bool found = false;
  float value = 0.0f;
  auto take = [&](float x) {
    value = x;
    found = true;
  };
  if (f <= h[1]) take(v[1]);
  // Values are held constant towards the gap: from the last long-wave hinge up to 1900 the value
  // is that hinge's, and from 1900 to the first short-wave hinge it is the latter's. At exactly
  // 1900 the short-wave value wins, being taken later.
  if (h[gh.lwright] <= f && f <= GAP) take(v[gh.lwright]);
  if (GAP <= f && (R == hinge_rule::channels ? f <= h[gh.swleft] : f < h[gh.swleft])) take(v[gh.swleft]);
  if (f >= h[nh]) take(v[nh]);
  // 10000 / f is the wavelength in micrometres, and interpolation is linear in it. Between hinges
  // 800 (12.5) and 1250 (8), f = 1000 (10) gets weight 2.5 / 4.5 = 0.556 on the upper hinge.
  const float wf = 10000.0f / f;
  for (int32_t g = 1; g <= nh - 1; ++g) {
    // Interpolating here would blend long-wave with short-wave values. With swleft 1 no hinge lies
    // below the gap, lwright is merely its default 1, and segment 1 is an ordinary one that must
    // be kept.
    if (g == gh.lwright && gh.swleft != 1) continue;   // the segment across the gap
    const float wg = 10000.0f / h[g], wg1 = 10000.0f / h[g + 1];
    if constexpr (R == hinge_rule::channels) {
      if (h[g] <= f && f <= h[g + 1])
        take(static_cast<float>(v[g] + (static_cast<double>(v[g + 1]) - v[g]) * (static_cast<double>(wf) - wg) /
                                           (static_cast<double>(wg1) - wg)));
    } else {
      // Wavelength falls as frequency rises, so the bounds are in reverse order.
      if (wg1 <= wf && wf <= wg) take(v[g] + (v[g + 1] - v[g]) * (wf - wg) / (wg1 - wg));
    }
  }
  if (found) out = value;
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Slabs

void get_slab_pointers(const int32_t& nlev, const int32_t* lev, const int32_t& nsurf, const float* p,
                       const float& delta, int32_t& nptr, int32_t* ptr) {
  static const char* module = "get_slab_pointers()";
  nptr = 0;
  if (nlev >= 2 && nsurf >= 1 && nsurf <= SLAB_GRID) {
    ptr[0] = lev[0];
    for (int32_t i = 2; i <= nlev; ++i) {
      if (lev[i - 1] < nsurf) {
        ptr[i - 1] = lev[i - 1];
        continue;
      }
      // The first level at or below the surface.
      if (p[nsurf - 1] >= p[lev[i - 2] - 1] + delta) {
        // The surface becomes a pointer of its own only when it lies at least delta hPa below the
        // previous level. Otherwise that level's pointer is moved down to the surface, so the last
        // slab grows instead of leaving a thin one. With delta 50 and a surface at 1000 hPa, a
        // previous level at 950 stays and one at 980 is moved.
        ptr[i - 1] = nsurf;
        nptr = i;
      } else {
        ptr[i - 2] = nsurf;
        nptr = i - 1;
      }
      break;
    }
  }
  // A slab needs two pointers. Fewer result when the inputs are out of range, when no listed level
  // reaches nsurf, or when the move above leaves a single pointer; nptr 0 tells the caller.
  if (nptr >= 2) return;
  nptr = 0;
  vesk_msgf(SLAB_NO_SURFACE, module, i2s(nsurf));
  if (nlev >= 1)
    vesk_msgf(SLAB_LEVELS, module, i2s(nlev), i2s(lev[nlev - 1]));
  else
    vesk_msgf(SLAB_LEVELS, module, i2s(nlev), "-");
}

// Turns n - 1 slab coefficients into a profile that is linear in ln p between the n pointers.
// Levels above ptr[0] are not written, so callers clear out first, as err2slab and
// step_perturbation_shape do.
void slb2fin(const float* a, float* out, const int32_t* ptr, const int32_t& n, const float* p,
             const int32_t& halftop, const int32_t& halfbot) {
  if (n > SLAB_POINTERS) {
    vesk_msgf(SLB2FIN_TOO_MANY, "slb2fin()", i2s(n), i2s(SLAB_POINTERS));
    vesk_abnormal_exit();
  }
  if (n < 1) return;
  if (n == 1) {
    for (int32_t j = ptr[0]; j <= SLAB_GRID; ++j) out[j - 1] = 0.0f;
    return;
  }
  float tslab[SLAB_POINTERS];
  // An inner pointer takes the mean of the slabs on either side. halftop and halfbot treat the
  // outside as a slab of coefficient 0. With both set, coefficients 0, 1, 0 give pointer values 0,
  // 0.5, 0.5, 0.
  tslab[0] = halftop ? 0.5f * a[0] : a[0];
  for (int32_t k = 2; k <= n - 1; ++k) tslab[k - 1] = 0.5f * (a[k - 2] + a[k - 1]);
  tslab[n - 1] = halfbot ? 0.5f * a[n - 2] : a[n - 2];
  for (int32_t l = 1; l <= n - 1; ++l) {
    const int32_t top = ptr[l - 1], bot = ptr[l];
    // Equal pointers would make span zero and the division below undefined.
    if (bot <= top) continue;
    const float lp0 = std::log(p[top - 1]);
    const float span = std::log(p[bot - 1]) - lp0;
    const float t0 = tslab[l - 1], dt = tslab[l] - tslab[l - 1];
    // The lower pointer is left to the next slab, or to the last loop, which carries the bottom
    // value on to the end of the grid.
    for (int32_t j = top; j <= bot - 1; ++j) out[j - 1] = t0 + dt * (std::log(p[j - 1]) - lp0) / span;
  }
  for (int32_t j = ptr[n - 1]; j <= SLAB_GRID; ++j) out[j - 1] = tslab[n - 1];
}

// Gives each slab the mean of x weighted by ln p. The trapezoid weights add up to the divisor, so
// a constant profile returns its own constant.
void fin2slb(const float* x, float* out, const int32_t* ptr, const int32_t& n, const float* p) {
  for (int32_t i = 1; i <= n - 1; ++i) {
    // The first slab starts at level 1, not at ptr[0], so the levels above the first pointer count
    // in its mean.
    const int32_t u = ptr[i], b = i == 1 ? 1 : ptr[i - 1];
    float s = 0.0f;
    for (int32_t j = b + 1; j <= u; ++j) s += 0.5f * (x[j - 2] + x[j - 1]) * std::log(p[j - 1] / p[j - 2]);
    out[i - 1] = s / std::log(p[u - 1] / p[b - 1]);
  }
}

// Builds one column of F for each slab function and, on the first iteration, the slab errors that
// belong to them. The work arrays are static, so two calls must not run at the same time.
void err2slab(const int32_t& N, const float* p, const float* err0, const float* nullerr, const int32_t& j1,
              const int32_t& jend, const int32_t* ptr, float* out, const int32_t& halftop, const int32_t& halfbot,
              const int32_t& iter, float* F, const int32_t& j0) {
  constexpr int32_t LDF = SLAB_GRID, LDG = SLAB_POINTERS;
  static float d[SLAB_POINTERS], r[SLAB_GRID];
  static float G[LDG * LDG], H[LDG * LDG];
  static double work[LDG * LDG];
  const int32_t npointers = jend + 1;
  std::fill(std::begin(d), std::end(d), 0.0f);
  auto f = [&](int32_t i, int32_t c) -> float& { return F[(i - 1) + static_cast<int64_t>(c - 1) * LDF]; };
  for (int32_t j = j1; j <= jend; ++j) {
    std::fill(std::begin(r), std::end(r), 0.0f);
    // A unit coefficient for one slab makes slb2fin return that slab's shape; it is cleared again
    // before the next slab.
    d[j - 1] = 1.0f;
    slb2fin(d, r, ptr, npointers, p, halftop, halfbot);
    d[j - 1] = 0.0f;
    const int32_t c = j0 + (j - j1);
    for (int32_t i = 1; i <= N; ++i) f(i, c) = r[i - 1];
  }
  // Later iterations refresh the shapes but leave the slab errors in out as they were.
  if (iter > 1) return;

  // Least-squares fit of the slab variances to the excess level variances.
  const int32_t M = jend - j1 + 1;
  if (M < 1) return;
  float b[SLAB_POINTERS];
  // The model is variance(i) = sum over k of F(i,k)^2 * v(k). These loops form its normal
  // equations: b holds the squared shapes times the level variances, G the products of squared
  // shapes.
  for (int32_t k = 1; k <= M; ++k) {
    const int32_t ck = j0 + k - 1;
    float sb = 0.0f;
    for (int32_t i = 1; i <= N; ++i) {
      const float x = err0[i - 1] - nullerr[i - 1];
      // The floor keeps a level whose error does not exceed the null error from giving a zero or
      // negative excess.
      const float s = x >= 1e-5f ? x : 1e-5f;   // also when the difference is undefined
      const float t = f(i, ck) * s;
      sb += t * t;
    }
    b[k - 1] = sb;
    for (int32_t m = 1; m <= M; ++m) {
      const int32_t cm = j0 + m - 1;
      float sg = 0.0f;
      for (int32_t i = 1; i <= N; ++i) {
        const float t = f(i, ck) * f(i, cm);
        sg += t * t;
      }
      G[(k - 1) + (m - 1) * LDG] = sg;
    }
  }
  int32_t flag1 = 0, flag2 = 0;
  dsymlinv1(G, M, LDG, H, flag1, work, flag2);
  for (int32_t m = 1; m <= M; ++m) {
    float s = 0.0f;
    for (int32_t k = 1; k <= M; ++k) s += H[(k - 1) + (m - 1) * LDG] * b[k - 1];
    // The fit is not constrained to positive variances, so the absolute value keeps the root
    // defined. Column j0 + m - 1 is element j0 + m - 2 of out.
    out[j0 + m - 2] = std::sqrt(std::fabs(s));
  }
}

// The way back from slab errors to levels: contributions add as a root sum of squares on top of
// base. Contributions 0.3 and 0.4 raise a level by 0.5. ja and jb serve only to count the
// functions; j0 picks the columns.
void slab2err(const int32_t& N, const float* base, const int32_t& ja, const int32_t& jb, const int32_t& j0,
              const float* e, const float* F, float* out) {
  const int32_t M = jb - ja + 1;
  for (int32_t i = 1; i <= N; ++i) {
    float s = 0.0f;
    for (int32_t k = 1; k <= M; ++k) {
      const int32_t c = j0 + k - 1;
      const float t = e[c - 1] * F[(i - 1) + static_cast<int64_t>(c - 1) * SLAB_GRID];
      s += t * t;
    }
    out[i - 1] = base[i - 1] + std::sqrt(s);
  }
}

// ---------------------------------------------------------------------------------------
// Hinge points

void trape(const int32_t& nch, const int32_t* chan, const int32_t& nh, const float* vals, float* out,
           const float* hfreq) {
  const gap_hinges gh(nh, hfreq);
  for (int32_t k = 0; k < nch; ++k) {
    // Microwave channels have no infrared hinge value and get 0.
    if (chan[k] <= FREQS_IR_OFFSET) {
      out[k] = 0.0f;
      continue;
    }
    const float f = freqs.freq[freqs_ir_index(chan[k] - FREQS_IR_OFFSET)];
    hinge_value<hinge_rule::channels>(f, nh, vals, hfreq, gh, out[k]);
  }
}

void trap2(const int32_t& nf, const int32_t& nh, const float* vals, float* out, const float* hfreq, const float* f) {
  const gap_hinges gh(nh, hfreq);
  for (int32_t k = 0; k < nf; ++k) hinge_value<hinge_rule::frequencies>(f[k], nh, vals, hfreq, gh, out[k]);
}

// Keeps out ascending while entries are inserted, starting from the two gap markers. The input
// lists need not be sorted.
int32_t union_f(const int32_t& na, const float* la, const int32_t& nb, const float* lb, const int32_t& nc,
                const float* lc, int32_t& nout, float* out) {
  out[0] = FREQMID[0];
  out[1] = FREQMID[1];
  nout = 2;
  for (int32_t i = 2; i < UNION_ENTRIES; ++i) out[i] = FILL;
  const struct {
    int32_t n;
    const float* v;
  } lists[] = {{na, la}, {nb, lb}, {nc, lc}};
  for (const auto& list : lists)
    for (int32_t i = 0; i < list.n; ++i) {
      const float x = list.v[i];
      int32_t g = 0;   // the last position whose value is <= x (1-based; 0: none)
      for (int32_t k = 1; k <= nout; ++k)
        if (out[k - 1] <= x) g = k;
      // Near 1000 cm-1 neighbouring floats differ by about 6e-5, so there this tolerance matches
      // equal values only.
      if (g > 0 && std::fabs(x - out[g - 1]) <= 1e-7f) continue;   // already held
      if (nout == UNION_ENTRIES) {
        nout = UNION_ENTRIES + 1;   // overflow: the union is incomplete
        return 1;
      }
      // Moving from the end backwards avoids overwriting entries not yet moved. With only the
      // markers held, x = 1000 has g = 0, both markers move up and x becomes the first entry.
      for (int32_t k = nout; k > g; --k) out[k] = out[k - 1];
      out[g] = x;
      ++nout;
    }
  return 0;
}

// Evaluates the corrections at the union frequencies and, when there is a first guess, adds it and
// limits the sums to 0..1. Without one the interpolated corrections are returned unlimited.
int32_t union_v(const int32_t& nfg, const float* fgfreq, const float* fgemis, const float* fgrho, const int32_t& ne,
                const float* efreq, const float* evals, const int32_t& nr, const float* rfreq, const float* rvals,
                const int32_t& nu, const float* ufreq, float* eout, float* rout) {
  // This also catches the count UNION_ENTRIES + 1 that union_f leaves after an overflow.
  if (nu > UNION_ENTRIES) {
    vesk_msgf(UNION_TOO_MANY, "union_v()", i2s(nu), i2s(UNION_ENTRIES));
    return UNION_TOO_MANY;
  }
  const int32_t n = std::max(nu, 0);
  for (int32_t i = n; i < UNION_ENTRIES; ++i) {
    eout[i] = FILL;
    rout[i] = FILL;
  }
  if (ne > 0)
    trap2(n, ne, evals, eout, efreq, ufreq);
  else
    std::fill(eout, eout + n, 0.0f);
  if (nr > 0)
    trap2(n, nr, rvals, rout, rfreq, ufreq);
  else
    std::fill(rout, rout + n, 0.0f);
  if (nfg > 0) {
    const int32_t iprt = 0, k = 0;
    const float a = 0.0f, t = 0.0f;
    auto clamp01 = [](float v) { return v >= 0.0f ? std::min(v, 1.0f) : 0.0f; };   // undefined: 0
    for (int32_t i = 0; i < n; ++i) {
      float e0 = 0.0f, r0 = 0.0f;
      getemis_ret(iprt, nfg, fgfreq, ufreq[i], fgemis, fgrho, a, e0, r0, k, t);
      eout[i] = clamp01(e0 + eout[i]);
      rout[i] = clamp01(r0 + rout[i]);
    }
  }
  return 0;
}
