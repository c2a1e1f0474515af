// The downhill simplex minimiser of the grating fit and its 1-based work vectors.
#include <cmath>
#include <new>
#include <utility>

#include "status_codes.h"
#include "vesk_msg.h"
#include "vesk_spectral.h"

namespace {

constexpr double k_tiny = 1.0e-10;

// psum[j] = sum of parameter j over the vertices.
void vertex_sums(double** p, int32_t ndim, double psum[]) {
  for (int32_t j = 1; j <= ndim; ++j) {
    double sum = 0.0;
    for (int32_t i = 1; i <= ndim + 1; ++i) sum += p[i][j];
    psum[j] = sum;
  }
}

}  // namespace

void nrerror(const char* text) {
  vesk_msg(L1BVIR_SPEC_NUMERICAL, "nrerror");
  vesk_msg(L1BVIR_SPEC_NUMERICAL_TEXT, "nrerror", text);
}

// Index 0 .. hi is allocated so that v[lo..hi] is addressable without pointer games.
double* dvector(int32_t lo, int32_t hi) {
  double* v = (lo >= 0 && hi >= lo) ? new (std::nothrow) double[static_cast<size_t>(hi) + 1]() : nullptr;
  if (!v) nrerror("allocation failure in dvector()");
  return v;
}

void free_dvector(double* v, int32_t, int32_t) { delete[] v; }

double** dmatrix(int32_t rlo, int32_t rhi, int32_t clo, int32_t chi) {
  if (rlo < 0 || rhi < rlo || clo < 0 || chi < clo) {
    nrerror("allocation failure 1 in matrix()");
    return nullptr;
  }
  double** m = new (std::nothrow) double*[static_cast<size_t>(rhi) + 1]();
  if (!m) {
    nrerror("allocation failure 1 in matrix()");
    return nullptr;
  }
  for (int32_t i = rlo; i <= rhi; ++i) {
    m[i] = new (std::nothrow) double[static_cast<size_t>(chi) + 1]();
    if (!m[i]) {
      nrerror("allocation failure 2 in matrix()");
      free_dmatrix(m, rlo, i - 1, clo, chi);
      return nullptr;
    }
  }
  return m;
}

void free_dmatrix(double** m, int32_t rlo, int32_t rhi, int32_t, int32_t) {
  if (!m) return;
  for (int32_t i = rlo; i <= rhi; ++i) delete[] m[i];
  delete[] m;
}

double amotry(double** p, double y[], double psum[], int32_t ndim, spectral_metric metric, int32_t ihi, double fac) {
  double ptry[SPEC_ARRAYS + 1] = {};   // ndim is 2 in this program; room for far more
  const double fac1 = (1.0 - fac) / ndim;
  const double fac2 = fac1 - fac;
  for (int32_t j = 1; j <= ndim; ++j) ptry[j] = psum[j] * fac1 - p[ihi][j] * fac2;
  const double ytry = metric(ptry);
  if (ytry < y[ihi]) {
    y[ihi] = ytry;
    for (int32_t j = 1; j <= ndim; ++j) {
      psum[j] += ptry[j] - p[ihi][j];
      p[ihi][j] = ptry[j];
    }
  }
  return ytry;
}

int32_t amoeba(double** p, double y[], int32_t ndim, double ftol, spectral_metric metric, int32_t* nfunk,
               double spread[]) {
  if (ndim < 1 || ndim > SPEC_ARRAYS) {
    nrerror("simplex dimension outside 1..17");
    return -1;
  }
  const int32_t mpts = ndim + 1;
  double psum[SPEC_ARRAYS + 1];
  *nfunk = 0;
  vertex_sums(p, ndim, psum);
  for (;;) {
    // Highest (worst), next-highest and lowest (best) vertex.
    int32_t ilo = 1, ihi, inhi;
    if (y[1] > y[2]) {
      ihi = 1;
      inhi = 2;
    } else {
      ihi = 2;
      inhi = 1;
    }
    for (int32_t i = 1; i <= mpts; ++i) {
      if (y[i] <= y[ilo]) ilo = i;
      if (y[i] > y[ihi]) {
        inhi = ihi;
        ihi = i;
      } else if (y[i] > y[inhi] && i != ihi) {
        inhi = i;
      }
    }
    const double rtol = 2.0 * std::fabs(y[ihi] - y[ilo]) / (std::fabs(y[ihi]) + std::fabs(y[ilo]) + k_tiny);
    if (rtol < ftol) {
      for (int32_t j = 1; j <= ndim; ++j) {
        double lo = p[1][j], hi = p[1][j];
        for (int32_t i = 2; i <= mpts; ++i) {
          lo = std::fmin(lo, p[i][j]);
          hi = std::fmax(hi, p[i][j]);
        }
        spread[j] = hi - lo;
      }
      std::swap(y[1], y[ilo]);
      for (int32_t j = 1; j <= ndim; ++j) std::swap(p[1][j], p[ilo][j]);
      return 0;
    }
    if (*nfunk >= SPEC_NMAX) {
      nrerror("NMAX exceeded");
      return -1;
    }
    *nfunk += 2;
    // Reflect the worst vertex through the others; expand when that is the new best;
    // contract when it is still the worst but one, and shrink toward the best when even the
    // contraction does not help.
    double ytry = amotry(p, y, psum, ndim, metric, ihi, -1.0);
    if (ytry <= y[ilo]) {
      amotry(p, y, psum, ndim, metric, ihi, 2.0);
    } else if (ytry >= y[inhi]) {
      const double ysave = y[ihi];
      ytry = amotry(p, y, psum, ndim, metric, ihi, 0.5);
      if (ytry >= ysave) {
        for (int32_t i = 1; i <= mpts; ++i) {
          if (i == ilo) continue;
          for (int32_t j = 1; j <= ndim; ++j) p[i][j] = psum[j] = 0.5 * (p[i][j] + p[ilo][j]);
          y[i] = metric(psum);
        }
        *nfunk += ndim;
        vertex_sums(p, ndim, psum);
      }
    } else {
      --*nfunk;
    }
  }
}
