// Grid operations of the precipitation estimate (precip.h): resampling between the AMSU and
// HSB grids, region growing, Laplace filling, the clear-field reconstruction and the two
// smoothing kernels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "precip.h"

namespace {

constexpr int NL = PRECIP_LINES, NF = PRECIP_FOV, HL = PRECIP_HSB_LINES, HS = PRECIP_HSB_SPOTS;

// Work storage of the operations (one AMSU grid each, and the flood fill's queue).
double local_lines[NL + 2][NF];
amsu_field work_f;
amsu_ifield work_m;
int fill_queue[HL * HS];

// Region growing on a grid of `lines` x `cols` (row-major int arrays): the mask points
// 8-connected, inside lines lo..hi, to a seed that is itself in the mask. The output is
// cleared on all lines first.
void region_grow(int* out, const int* mask, const int* seeds, int lines, int cols, int lo, int hi) {
  std::fill(out, out + lines * cols, 0);
  if (lo < 0 || hi >= lines || lo > hi) return;
  int head = 0, tail = 0;
  for (int l = lo; l <= hi; ++l)
    for (int c = 0; c < cols; ++c) {
      const int i = l * cols + c;
      if (mask[i] > 0 && seeds[i] > 0) {
        out[i] = 1;
        fill_queue[tail++] = i;
      }
    }
  while (head < tail) {
    const int i = fill_queue[head++];
    const int l = i / cols, c = i % cols;
    for (int dl = -1; dl <= 1; ++dl)
      for (int dc = -1; dc <= 1; ++dc) {
        const int ll = l + dl, cc = c + dc;
        if (ll < lo || ll > hi || cc < 0 || cc >= cols) continue;
        const int j = ll * cols + cc;
        if (out[j] == 0 && mask[j] > 0) {
          out[j] = 1;
          fill_queue[tail++] = j;
        }
      }
  }
}

}  // namespace

void interp_amsu2hsb(hsb_field& out, const amsu_field& in, int a, int b) {
  // Local copy of lines a-1..b+1, the extra lines repeating the range's ends.
  for (int l = a - 1; l <= b + 1; ++l) std::memcpy(local_lines[l - a + 1], in[std::clamp(l, a, b)], sizeof in[0]);
  const auto at = [&](int line, int f) { return local_lines[std::clamp(line, a - 1, b + 1) - a + 1][f]; };
  for (int j = 3 * a; j <= 3 * b + 2; ++j)
    for (int k = 0; k < HS; ++k) {
      const double y = (j - 1) / 3.0 - 0.071 + 0.0019 * k;
      const double x = 0.3333 * k - 0.32;
      if (x < 0 || x > NF - 1) {
        const int line = static_cast<int>(std::floor(y + 0.5));
        out[j][k] = at(line, x < 0 ? 0 : NF - 1);
        continue;
      }
      const int y0 = static_cast<int>(std::floor(y)), x0 = static_cast<int>(std::floor(x));
      const int y1 = static_cast<int>(std::ceil(y)), x1 = static_cast<int>(std::ceil(x));
      const double fy = y - y0, fx = x - x0;
      const double top = at(y0, x0) + (at(y0, x1) - at(y0, x0)) * fx;
      const double bottom = at(y1, x0) + (at(y1, x1) - at(y1, x0)) * fx;
      out[j][k] = y1 == y0 ? top : top + (bottom - top) * fy;
    }
}

void interp_hsb2amsu(amsu_field& out, const hsb_field& in, int a, int b) {
  for (int l = a; l <= b; ++l)
    for (int h = 0; h < NF; ++h) {
      const int line = static_cast<int>(3.0 * l + 1 - 0.0159 * h + 0.15 + 0.5);
      const int spot = static_cast<int>(3.0 * h + 1 + 0.0286 * h - 0.18 + 0.5);
      out[l][h] = in[std::clamp(line, 0, HL - 1)][std::clamp(spot, 0, HS - 1)];
    }
}

void regselect_amsu(amsu_ifield& out, const amsu_ifield& mask, const amsu_ifield& seeds, int a, int b) {
  region_grow(&out[0][0], &mask[0][0], &seeds[0][0], NL, NF, a, b);
}

void regselect_hsb(hsb_ifield& out, const hsb_ifield& mask, const hsb_ifield& seeds, int a, int b) {
  region_grow(&out[0][0], &mask[0][0], &seeds[0][0], HL, HS, 3 * a, 3 * b + 2);
}

void laplace(amsu_field& out, const amsu_field& in, const amsu_ifield& mask, int a, int b) {
  std::memset(out, 0, sizeof(amsu_field));
  for (int l = a; l <= b; ++l) std::memcpy(out[l], in[l], sizeof in[0]);
  // A masked point on the range's border has no neighbour on one side: it stays as observed.
  bool moved = true;
  while (moved) {
    moved = false;
    for (int l = a + 1; l < b; ++l)
      for (int f = 1; f < NF - 1; ++f) {
        if (mask[l][f] != 1) continue;
        const double v = 0.25 * (out[l - 1][f] + out[l + 1][f] + out[l][f - 1] + out[l][f + 1]);
        if (std::fabs(v - out[l][f]) > 0.01) moved = true;
        out[l][f] = v;
      }
  }
}

namespace {

// Linear interpolation across the masked runs of one box edge: n points at F(p), p = 0..n-1,
// masked where M(p) is 1; the observed values tb(p) at the run ends. Points beyond the range
// ends [lo, hi] of the edge's coordinates are not read.
template <class Get, class Set, class Mask>
void fill_runs(int first, int last, int lo, int hi, Get tb, Set set, Mask masked) {
  int p = first;
  while (p <= last) {
    if (!masked(p)) {
      ++p;
      continue;
    }
    const int o = p;
    int t = p;
    while (t + 1 <= last && masked(t + 1)) ++t;
    const bool before = o - 1 >= lo, after = t + 1 <= hi;
    const double d = before ? tb(o - 1) : after ? tb(t + 1) : tb(o);
    const double e = after ? tb(t + 1) : d;
    const int v = t - o + 2;
    for (int w = 1; w <= t - o + 1; ++w) set(o + w - 1, d + (e - d) * w / v);
    p = t + 2;
  }
}

}  // namespace

void cloudclear(amsu_field& out, const amsu_field& tb, const amsu_ifield& mask, int l0, int l1, int c0, int c1, int a,
                int b) {
  // An empty or inverted box, or one outside the range, reconstructs nothing.
  if (l0 > l1 || c0 > c1 || l0 < a || l1 > b || c0 < 0 || c1 > NF - 1) {
    for (int l = a; l <= b; ++l) std::fill(out[l], out[l] + NF, 0.0);
    return;
  }
  for (int l = a; l <= b; ++l) {
    std::memcpy(work_f[l], tb[l], sizeof tb[0]);
    std::memcpy(work_m[l], mask[l], sizeof mask[0]);
  }
  // Edges of the box, interpolated between the observed values around each masked run.
  for (const int c : {c0, c1})
    fill_runs(
        l0, l1, a, b, [&](int l) { return tb[l][c]; }, [&](int l, double v) { work_f[l][c] = v; },
        [&](int l) { return mask[l][c] == 1; });
  for (const int l : {l0, l1})
    fill_runs(
        c0, c1, 0, NF - 1, [&](int c) { return tb[l][c]; }, [&](int c, double v) { work_f[l][c] = v; },
        [&](int c) { return mask[l][c] == 1; });
  // Only the strict interior of the box stays masked.
  for (int l = a; l <= b; ++l)
    for (int f = 0; f < NF; ++f)
      if (l <= l0 || l >= l1 || f <= c0 || f >= c1) work_m[l][f] = 0;
  static amsu_field result;
  laplace(result, work_f, work_m, a, b);
  std::memset(out, 0, sizeof(amsu_field));
  for (int l = a; l <= b; ++l)
    for (int f = 0; f < NF; ++f) {
      const double d = tb[l][f] - result[l][f];
      out[l][f] = mask[l][f] == 1 && d < 0 ? d : 0.0;
    }
}

namespace {

template <int R>
void blur(hsb_field& out, const hsb_field& in, const double (&k)[2 * R + 1][2 * R + 1], int a, int b) {
  for (int j = 3 * a; j <= 3 * b + 2; ++j) std::fill(out[j], out[j] + HS, 0.0);
  for (int j = 3 * a + R; j <= 3 * b + 2 - R; ++j)
    for (int s = R; s < HS - R; ++s) {
      double sum = 0;
      for (int dl = -R; dl <= R; ++dl)
        for (int ds = -R; ds <= R; ++ds) sum += k[dl + R][ds + R] * in[j + dl][s + ds];
      out[j][s] = sum;
    }
}

}  // namespace

void blur_fwc1(hsb_field& out, const hsb_field& in, int a, int b) {
  static const double k[3][3] = {{0.09293, 0.11569, 0.093605}, {0.12206, 0.15141, 0.12206}, {0.093605, 0.11569, 0.09293}};
  blur<1>(out, in, k, a, b);
}

void blur_fwc2(hsb_field& out, const hsb_field& in, int a, int b) {
  constexpr double w0 = 0.117731400751128, w1 = 0.0832539842146405, w2 = 0.0294403637537558,
                   w11 = 0.0588732134620865, w12 = 0.0208188092861452, w22 = 0.00736196980944487;
  static const double k[5][5] = {{w22, w12, w2, w12, w22},
                                 {w12, w11, w1, w11, w12},
                                 {w2, w1, w0, w1, w2},
                                 {w12, w11, w1, w11, w12},
                                 {w22, w12, w2, w12, w22}};
  blur<2>(out, in, k, a, b);
}
