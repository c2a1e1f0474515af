// The eigenvector-space solver of the physical retrieval steps, its symmetric
// eigen-decomposition (Householder tridiagonalisation, implicit-shift QL, eigenvalue sort)
// and the mixed-precision dot products.
#include <cmath>

#include "l2_blocks.h"
#include "l2_kernels.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_solver.h"

namespace {

constexpr int32_t NF = SOLVER_FUNCTIONS;
constexpr int32_t NC = SOLVER_CHANNELS;

// Element (i, j), 1-based, of a column-major matrix with leading dimension ld.
template <class T>
inline T& at(T* a, int32_t ld, int32_t i, int32_t j) {
  return a[(i - 1) + static_cast<int64_t>(j - 1) * ld];
}

// The dot product of the three mixed kernels: products and sum in double precision.
template <class X, class Y>
double dot_d(int32_t n, const X* x, int32_t incx, const Y* y, int32_t incy) {
  double sum = 0.0;
  if (n <= 0) return sum;
  if (incx == 1 && incy == 1) {
    const int32_t m = n % 5;
    for (int32_t i = 0; i < m; ++i) sum = sum + static_cast<double>(x[i]) * static_cast<double>(y[i]);
    for (int32_t i = m; i < n; i += 5)
      sum = sum + static_cast<double>(x[i]) * static_cast<double>(y[i]) +
            static_cast<double>(x[i + 1]) * static_cast<double>(y[i + 1]) +
            static_cast<double>(x[i + 2]) * static_cast<double>(y[i + 2]) +
            static_cast<double>(x[i + 3]) * static_cast<double>(y[i + 3]) +
            static_cast<double>(x[i + 4]) * static_cast<double>(y[i + 4]);
    return sum;
  }
  int64_t ix = incx < 0 ? static_cast<int64_t>(1 - n) * incx : 0;
  int64_t iy = incy < 0 ? static_cast<int64_t>(1 - n) * incy : 0;
  for (int32_t i = 0; i < n; ++i, ix += incx, iy += incy) sum = sum + static_cast<double>(x[ix]) * static_cast<double>(y[iy]);
  return sum;
}

// sqrt(a^2 + b^2) without destructive underflow or overflow.
double pythag(double a, double b) {
  const double absa = std::fabs(a), absb = std::fabs(b);
  if (absa > absb) return absa * std::sqrt(1.0 + (absb / absa) * (absb / absa));
  return absb == 0.0 ? 0.0 : absb * std::sqrt(1.0 + (absa / absb) * (absa / absb));
}

// Work storage of retreig (the layout of the description in zorb_solver.h).
struct solver_work {
  double a[NC * NF];       // weighted Jacobian A (n x m), leading dimension 25
  double u[NF * NF];       // normal matrix, then its eigenvectors U (columns)
  double lambda[NF];       // eigenvalues, descending
  double offd[NF];         // off-diagonal of the tridiagonal form
  double p[NC * NF];       // projected weighted Jacobian P (n x m), leading dimension 25
  double g[NC * NF];       // gain G (m x n), leading dimension 500
  double eprior[NF];       // projected a-priori error e'
  double lprime[NF];       // effective eigenvalue
  double phi[NF], phistar[NF], nu[NF], eta[NF];
  double ca[NF], cb[NF], h[NF];
  double mem[NF];          // memory vector in function space
  double e[NC];            // channel vector diffbt - diff_b
};
solver_work w;

}  // namespace

double sdsdot(const int32_t& n, const float* x, const int32_t& incx, const double* y, const int32_t& incy) {
  return dot_d(n, x, incx, y, incy);
}

double ddsdot(const int32_t& n, const double* x, const int32_t& incx, const double* y, const int32_t& incy) {
  return dot_d(n, x, incx, y, incy);
}

double dssdot(const int32_t& n, const double* x, const int32_t& incx, const float* y, const int32_t& incy) {
  return dot_d(n, x, incx, y, incy);
}

// ---------------------------------------------------------------------------------------
// Eigen-decomposition

void dtred2(double* a, const int32_t& n, const int32_t& np, double* d, double* e) {
  for (int32_t i = n; i >= 2; --i) {
    const int32_t l = i - 1;
    double h = 0.0, scale = 0.0;
    if (l > 1) {
      for (int32_t k = 1; k <= l; ++k) scale += std::fabs(at(a, np, i, k));
      if (scale == 0.0) {
        e[i - 1] = at(a, np, i, l);
      } else {
        for (int32_t k = 1; k <= l; ++k) {
          at(a, np, i, k) /= scale;
          h += at(a, np, i, k) * at(a, np, i, k);
        }
        double f = at(a, np, i, l);
        double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
        e[i - 1] = scale * g;
        h -= f * g;
        at(a, np, i, l) = f - g;
        f = 0.0;
        for (int32_t j = 1; j <= l; ++j) {
          at(a, np, j, i) = at(a, np, i, j) / h;
          g = 0.0;
          for (int32_t k = 1; k <= j; ++k) g += at(a, np, j, k) * at(a, np, i, k);
          for (int32_t k = j + 1; k <= l; ++k) g += at(a, np, k, j) * at(a, np, i, k);
          e[j - 1] = g / h;
          f += e[j - 1] * at(a, np, i, j);
        }
        const double hh = f / (h + h);
        for (int32_t j = 1; j <= l; ++j) {
          f = at(a, np, i, j);
          g = e[j - 1] - hh * f;
          e[j - 1] = g;
          for (int32_t k = 1; k <= j; ++k) at(a, np, j, k) -= f * e[k - 1] + g * at(a, np, i, k);
        }
      }
    } else {
      e[i - 1] = at(a, np, i, l);
    }
    d[i - 1] = h;
  }
  if (n < 1) return;
  d[0] = 0.0;
  e[0] = 0.0;
  // Accumulation of the transformations.
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t l = i - 1;
    if (d[i - 1] != 0.0) {
      for (int32_t j = 1; j <= l; ++j) {
        double g = 0.0;
        for (int32_t k = 1; k <= l; ++k) g += at(a, np, i, k) * at(a, np, k, j);
        for (int32_t k = 1; k <= l; ++k) at(a, np, k, j) -= g * at(a, np, k, i);
      }
    }
    d[i - 1] = at(a, np, i, i);
    at(a, np, i, i) = 1.0;
    for (int32_t j = 1; j <= l; ++j) {
      at(a, np, i, j) = 0.0;
      at(a, np, j, i) = 0.0;
    }
  }
}

void dtqli(double* d, double* e, const int32_t& n, const int32_t& np, double* z, int32_t& ierr) {
  for (int32_t i = 2; i <= n; ++i) e[i - 2] = e[i - 1];
  if (n < 1) return;
  e[n - 1] = 0.0;
  for (int32_t l = 1; l <= n; ++l) {
    int32_t iter = 0;
    for (;;) {
      int32_t m = l;
      for (; m <= n - 1; ++m) {
        const double dd = std::fabs(d[m - 1]) + std::fabs(d[m]);
        if (std::fabs((std::fabs(e[m - 1]) + dd) - dd) < 1e-20) break;
      }
      if (m == l) break;
      if (iter == 30) {
        vesk_msgf(DTQLI_NO_CONVERGENCE, "dtqli()");
        ierr = 2;
        return;
      }
      ++iter;
      double g = (d[l] - d[l - 1]) / (2.0 * e[l - 1]);
      double r = pythag(g, 1.0);
      g = d[m - 1] - d[l - 1] + e[l - 1] / (g + (g >= 0.0 ? std::fabs(r) : -std::fabs(r)));
      double s = 1.0, c = 1.0, p = 0.0;
      bool restart = false;
      for (int32_t i = m - 1; i >= l; --i) {
        double f = s * e[i - 1];
        const double b = c * e[i - 1];
        r = pythag(f, g);
        e[i] = r;
        if (r == 0.0) {
          // Underflow: the element is split off; the sweep starts again.
          d[i] -= p;
          e[m - 1] = 0.0;
          restart = true;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i] - p;
        r = (d[i - 1] - g) * s + 2.0 * c * b;
        p = s * r;
        d[i] = g + p;
        g = c * r - b;
        for (int32_t k = 1; k <= n; ++k) {
          f = at(z, np, k, i + 1);
          at(z, np, k, i + 1) = s * at(z, np, k, i) + c * f;
          at(z, np, k, i) = c * at(z, np, k, i) - s * f;
        }
      }
      if (restart) continue;
      d[l - 1] -= p;
      e[l - 1] = g;
      e[m - 1] = 0.0;
    }
  }
}

void deigsrt(double* d, double* v, const int32_t& n, const int32_t& np) {
  for (int32_t i = 1; i <= n - 1; ++i) {
    int32_t k = i;
    double p = d[i - 1];
    for (int32_t j = i + 1; j <= n; ++j)
      if (d[j - 1] >= p) {
        k = j;
        p = d[j - 1];
      }
    if (k != i) {
      d[k - 1] = d[i - 1];
      d[i - 1] = p;
      for (int32_t j = 1; j <= n; ++j) {
        p = at(v, np, j, i);
        at(v, np, j, i) = at(v, np, j, k);
        at(v, np, j, k) = p;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// The solver

void retreig(const int32_t& ndim, const int32_t& nchannels, const int32_t& ld, const int32_t& offdiag,
             const float* partder, const float* chwgt, const float* diffbt, float* diff_b, const int32_t& iter,
             float* tdiff, float& tdiffmx, const float& bmax, float* sig, float& cnorm, float& cnoise,
             float& cnormold, float* tdifferr, float* dbold, float& qual, int32_t& rcode) {
  static const char* module = "retreig()";
  static const int32_t one = 1, lda = NF, ldg = NC;
  const int32_t n = ndim, m = nchannels;
  if (n > NF) {
    vesk_msgf(SOLVER_TOO_MANY_FUNCTIONS, module, i2s(n), i2s(NF));
    vesk_abnormal_exit();
  }
  if (m > NC) {
    // More channels than the work arrays hold: no update rather than a write past them.
    vesk_msgf(SOLVER_NO_UPDATE, module, i2s(m));
    rcode = 1;
    return;
  }
  const float* K = partder;

  // Weighted Jacobian A = K'W (n x m).
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t c = 1; c <= m; ++c)
      at(w.a, lda, i, c) = offdiag != 0 ? sdot(m, &at(K, ld, 1, i), one, &at(chwgt, ld, 1, c), one)
                                        : at(K, ld, c, i) * at(chwgt, ld, c, c);

  // Normal matrix N = AK and its diagonal test.
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= n; ++j) at(w.u, lda, i, j) = dssdot(m, &at(w.a, lda, i, 1), lda, &at(K, ld, 1, j), one);
  for (int32_t i = 1; i <= n; ++i)
    if (std::fabs(at(w.u, lda, i, i)) < 1e-10) {
      at(w.u, lda, i, i) = 1e-10;
      rcode = 1;
      if (control.print_level[0] > 0) vesk_msgf(SOLVER_NO_UPDATE, module, i2s(i));
    }
  if (rcode != 0) return;

  // Eigenvalues (descending, at least 1e-9) and eigenvectors.
  int32_t ierr = 0;
  dtred2(w.u, n, lda, w.lambda, w.offd);
  dtqli(w.lambda, w.offd, n, lda, w.u, ierr);
  if (ierr != 0) {
    rcode = 2;
    return;
  }
  deigsrt(w.lambda, w.u, n, lda);
  for (int32_t t = 0; t < n; ++t)
    if (w.lambda[t] < 1e-9) w.lambda[t] = 1e-9;

  // Projected weighted Jacobian P = U'A and projected a-priori error.
  for (int32_t t = 1; t <= n; ++t)
    for (int32_t c = 1; c <= m; ++c) at(w.p, lda, t, c) = ddsdot(n, &at(w.u, lda, 1, t), one, &at(w.a, lda, 1, c), one);
  for (int32_t t = 1; t <= n; ++t) {
    double s = 0.0;
    for (int32_t k = 1; k <= n; ++k) {
      const double x = at(w.u, lda, k, t) * tdifferr[k - 1];
      s += x * x;
    }
    w.eprior[t - 1] = std::sqrt(s);
  }

  // Damping and the per-component factors.
  const float threshold = 1.0f / (bmax * bmax);
  for (int32_t t = 0; t < n; ++t) {
    const double l = w.lambda[t];
    const double delta = l < threshold ? (std::sqrt(l) - bmax * l) / bmax : 0.0;
    const double lp = l + delta;
    w.lprime[t] = lp;
    sig[t] = static_cast<float>(lp);
    w.phi[t] = l / lp;
    w.nu[t] = l / (lp * lp);
    w.eta[t] = std::sqrt(l) / lp;
    w.phistar[t] = w.phi[t] >= 0.05 ? w.phi[t] : 0.0;
  }

  // Gain G (m x n); with fewer channels than functions the columns beyond m are 0.
  for (int32_t t = 1; t <= n; ++t)
    for (int32_t c = 1; c <= m; ++c) at(w.g, ldg, c, t) = t > m ? 0.0 : at(w.p, lda, t, c) / w.lprime[t - 1];

  if (iter <= 1) {
    for (int32_t t = 0; t < n; ++t) dbold[t] = 0.0f;
    for (int32_t c = 0; c < m; ++c) diff_b[c] = 0.0f;
  }
  for (int32_t c = 0; c < m; ++c) w.e[c] = diffbt[c] - diff_b[c];

  // Coefficients of this iteration (a) and of the undamped residual (b).
  for (int32_t t = 1; t <= n; ++t) {
    double a = ddsdot(m, &at(w.g, ldg, 1, t), one, w.e, one);
    double b = dssdot(m, &at(w.g, ldg, 1, t), one, diffbt, one);
    const double phi = w.phi[t - 1];
    if (phi >= 1.0) a = b;
    if (phi < 0.05) {
      a = 0.0;
      b = 0.0;
    } else if (dbold[t - 1] == 0.0f && iter >= 2) {
      a = 0.0;   // a component dropped once stays dropped
      b = 0.0;
    }
    w.ca[t - 1] = a;
    w.cb[t - 1] = b;
    // A component that carries nothing leaves no memory (also when a zero damping weight
    // makes its filter factor 0).
    w.h[t - 1] = phi > 0.0 ? b / phi - a : 0.0;
  }

  // Memory: its image in function space and in channel space.
  for (int32_t i = 1; i <= n; ++i) w.mem[i - 1] = ddsdot(n, &at(w.u, lda, i, 1), lda, w.h, one);
  for (int32_t c = 1; c <= m; ++c) diff_b[c - 1] = static_cast<float>(sdsdot(n, &at(K, ld, c, 1), ld, w.mem, one));

  // Increments.
  tdiffmx = 0.0f;
  for (int32_t i = 1; i <= n; ++i) {
    tdiff[i - 1] = static_cast<float>(ddsdot(n, &at(w.u, lda, i, 1), lda, w.ca, one));
    if (std::fabs(tdiff[i - 1]) > tdiffmx) tdiffmx = std::fabs(tdiff[i - 1]);
  }

  // Errors: noise through the kept components, a-priori error of what they leave.
  for (int32_t i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int32_t t = 1; t <= n; ++t) {
      const double u = at(w.u, lda, i, t), ps = w.phistar[t - 1];
      const double x1 = u * ps / std::sqrt(w.lambda[t - 1]);
      const double x2 = u * (1.0 - ps) * w.eprior[t - 1];
      s += x1 * x1 + x2 * x2;
    }
    tdifferr[i - 1] = static_cast<float>(std::sqrt(s));
  }

  // Convergence measures (single-precision sums) and quality.
  float sa = 0.0f, snoise = 0.0f, sold = 0.0f;
  double sb = 0.0, seta = 0.0;
  for (int32_t t = 0; t < n; ++t) {
    sa = static_cast<float>(sa + w.ca[t] * w.ca[t]);
    if (w.phistar[t] >= 0.05) snoise = static_cast<float>(snoise + w.nu[t]);
    sold = sold + dbold[t] * dbold[t];
    sb += w.cb[t] * w.cb[t];
    seta += w.eta[t] * w.eta[t];
  }
  cnorm = std::sqrt(sa);
  cnoise = std::sqrt(snoise);
  cnormold = iter > 1 ? std::sqrt(sold) : 9999.99f;
  qual = seta > 0.0 ? static_cast<float>(std::sqrt(sb) / std::sqrt(seta)) : 0.0f;
  for (int32_t t = 0; t < n; ++t) dbold[t] = static_cast<float>(w.ca[t]);
}
