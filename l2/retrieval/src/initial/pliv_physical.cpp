// The initial physical retrieval of one footprint: its stage driver, the iteration control
// of the temperature and water-vapour steps, the covariance eigen-decomposition, the
// forward calculation with analytic Jacobians, and the damped eigenvector-space solution.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "l2_emissivity.h"
#include "l2_kernels.h"
#include "l2_planck.h"
#include "l2_rad.h"
#include "l2_rta.h"
#include "level2_records.h"
#include "mw_models.h"
#include "mw_transmittance.h"
#include "pliv_retrieval.h"
#include "ret_parm.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "vesk_rta_common.h"

// Refines the first-guess state of one footprint by damped least squares, first the temperature
// profile with the surface temperature, then the water vapour. ret_driver_il2 runs pliv_retrieval,
// which for a step calls smtx_init once to get the eigenvectors of the prior covariance and then
// alternates kern_mtx and ret_soln. kern_mtx puts residuals, noise and Jacobian rows into pret,
// and ret_soln turns them into a change of the state, from which the next kern_mtx call starts.
// The three must agree on the order of the state elements. pret and the static work arrays serve
// one footprint at a time, so calls must not overlap.
pliv_pret pret;

namespace {

constexpr float GRAVITY = 980.665f;
constexpr float MW_H2O = 18.0152f;
constexpr float AVOGADRO = 6.02214208e23f;
constexpr float H2O_TOTAL_FACTOR = 2.9885588e-23f;   // g per molecule, for the dry-column test
constexpr float DRY_COLUMN = 0.01f;                  // g/cm2
constexpr float DEG_TO_RAD = 0.017453292f;
constexpr float SUN_TEMPERATURE = 5783.0f;
constexpr float SUN_SOLID_ANGLE = 6.7850895e-5f;     // sr, at 1 AU
// ret_soln divides the damping by the eigenvalues, so those below this floor are cut off before
// they can blow up the diagonal.
constexpr float EIGEN_FLOOR = 1.0e-7f;
// Largest fraction of a level's mixing ratio that one iteration may add or take away. Being below
// 1, it leaves 20 percent of the value after the largest cut, so a capped step cannot reach zero.
constexpr float MAX_WATER_CHANGE = 0.8f;
constexpr int32_t CENTRE_SPOT = 5;
constexpr int8_t RETRIEVAL_TYPE_INITIAL = 40;
constexpr int32_t LD = PRET_STATE;                   // leading dimension of the solution matrices
constexpr int32_t LDK = PRET_CHANNELS;               // leading dimension of kmat
constexpr int32_t TYPE_TEMP = 1;
constexpr int32_t TYPE_H2O = 2;

// Frequencies carry their unit implicitly, so one threshold tells the kinds apart only while
// microwave values in GHz stay at or below 500 and infrared wavenumbers lie above it.
bool infrared_freq(float f) { return f > 500.0f; }

// Frequency of combined channel iv (cm-1 infrared, GHz microwave) from `freqs`.
float channel_freq(int32_t iv) {
  // Combined numbers run AMSU first, then HSB, then infrared. The tests go from the highest range
  // down, and each subtracts the channels before its range to get a one-based number within the
  // instrument.
  if (iv > PLIV_NCH_MW) return freqs.freq[freqs_ir_index(iv - PLIV_NCH_MW)];
  if (iv > PLIV_AMSU) return freqs.freq[freqs_hsb_index(iv - PLIV_AMSU)];
  return freqs.freq[freqs_amsu_index(iv)];
}

// Surface-air temperature interpolated in pressure between levels n - 1 and n.
void surface_air(level2_data& r, int32_t n) {
  // n is the one-based surface level, so p[n - 1] is level n and two levels are needed. A level
  // out of range, or two equal pressures, leaves TSurfAir as it was.
  if (n < 2 || n > L2_LEVELS) return;
  const float* p = l2h_ret.plev;
  const float* T = r.TAirSup;
  const float dp = p[n - 1] - p[n - 2];
  if (dp == 0.0f) return;
  // With 280 K at 950 hPa, 284 K at 1000 hPa and a surface at 990 hPa this gives 280 + 4 * 40 / 50
  // = 283.2 K. A surface pressure beyond level n extrapolates along the same slope.
  r.TSurfAir = T[n - 2] + (T[n - 1] - T[n - 2]) * (r.PSurfStd - p[n - 2]) / dp;
}

// Solution work matrices (leading dimension 101) and the derivative table.
float atninv[PRET_CHANNELS][LD];
// Stored by columns as mtxmul expects: the first subscript is the column, the second the row.
float atninv2[LD][LD], rm3[LD][LD], rm4[LD][LD], rm5[LD][LD], rm6[LD][LD], rm7[LD][LD];
float coef[PRET_CHANNELS][LD];
float dudc_table[L2_LEVELS][L2_LEVELS];

}  // namespace

// ---------------------------------------------------------------------------------------
// Linear algebra.

void mtxmul(const float* A, const int32_t& lda, const int32_t& ncola, const float* B, const int32_t& ldb,
            const int32_t& /*ncolb*/, float* C, const int32_t& m, const int32_t& n, const int32_t& k) {
  // Compares storage dimensions, not the summation length k, which the caller must keep within
  // both arrays.
  if (ncola != ldb) vesk_msgf(PLIV_LENGTH_MISMATCH, "mtxmul()", i2s(ncola), i2s(ldb));
  for (int32_t j = 0; j < n; ++j)
    for (int32_t i = 0; i < m; ++i) {
      double sum = 0.0;
      for (int32_t l = 0; l < k; ++l)
        sum += static_cast<double>(A[i + static_cast<size_t>(l) * lda]) * B[l + static_cast<size_t>(j) * ldb];
      // C is laid out with the leading dimension of A, so it must be declared with as many rows as
      // A. It must not overlap A or B, whose elements are still read after the first results are
      // stored.
      C[i + static_cast<size_t>(j) * lda] = static_cast<float>(sum);
    }
}

// Householder reduction of a symmetric matrix to tridiagonal form, the first half of the
// eigen-decomposition. On return d holds the diagonal, e the subdiagonal from its second element
// on (e[0] is 0), and z the accumulated orthogonal transformation that gevqlm rotates into
// eigenvectors. Only the lower triangle of a is read.
void trimat(const double* a, const int32_t& nm, const int32_t& n, double* d, double* e, double* z) {
  constexpr double TOL = 1.0e-38;
  const auto Z = [&](int32_t i, int32_t j) -> double& { return z[(i - 1) + static_cast<size_t>(j - 1) * nm]; };
  for (int32_t i = 1; i <= n; ++i)
    for (int32_t j = 1; j <= i; ++j) Z(i, j) = a[(i - 1) + static_cast<size_t>(j - 1) * nm];
  for (int32_t i = n; i >= 2; --i) {
    int32_t l = i - 2;
    double f = Z(i, i - 1), g = 0.0;
    for (int32_t k = 1; k <= l; ++k) g += Z(i, k) * Z(i, k);
    double h = g + f * f;
    // g sums the squares left of the subdiagonal element. When they vanish, the row already has
    // tridiagonal form; h = 0 then tells the accumulation loop below that there is no reflection
    // to apply.
    if (g <= TOL) {
      e[i - 1] = f;
      h = 0.0;
    } else {
      l = l + 1;
      // The sign is opposite to f so that f - g adds magnitudes instead of cancelling. With f = 3
      // and squares of 16 to the left, h = 25 and g = -5; h becomes 40 and the stored element 8,
      // and 40 is half of 16 + 64.
      g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
      e[i - 1] = g;
      h -= f * g;
      Z(i, i - 1) = f - g;
      f = 0.0;
      for (int32_t j = 1; j <= l; ++j) {
        Z(j, i) = Z(i, j) / h;
        g = 0.0;
        // Two loops form one row of the symmetric product, because only the lower triangle is
        // kept: up to the diagonal it is read along the row, beyond it down the column.
        for (int32_t k = 1; k <= j; ++k) g += Z(j, k) * Z(i, k);
        for (int32_t k = j + 1; k <= l; ++k) g += Z(k, j) * Z(i, k);
        e[j - 1] = g / h;
        f += g * Z(j, i);
      }
      const double hh = f / (h + h);
      for (int32_t j = 1; j <= l; ++j) {
        f = Z(i, j);
        g = e[j - 1] - hh * f;
        e[j - 1] = g;
        // Rank-two update of the lower triangle. It needs the corrected e for indices up to j,
        // which the rising j loop has already stored.
        for (int32_t k = 1; k <= j; ++k) Z(j, k) -= f * e[k - 1] + g * Z(i, k);
      }
    }
    d[i - 1] = h;
  }
  d[0] = 0.0;
  e[0] = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t l = i - 1;
    // d still holds h from the reduction here; nonzero means that row i has a reflection to
    // multiply into the leading block. Only afterwards does d take the true diagonal element.
    if (d[i - 1] != 0.0) {
      for (int32_t j = 1; j <= l; ++j) {
        double g = 0.0;
        for (int32_t k = 1; k <= l; ++k) g += Z(i, k) * Z(k, j);
        for (int32_t k = 1; k <= l; ++k) Z(k, j) -= g * Z(k, i);
      }
    }
    d[i - 1] = Z(i, i);
    Z(i, i) = 1.0;
    for (int32_t j = 1; j <= l; ++j) Z(i, j) = Z(j, i) = 0.0;
  }
}

// QL iteration with explicit shifts on the tridiagonal matrix from trimat. It leaves the
// eigenvalues in d in decreasing order and the matching eigenvectors in the columns of z. If one
// eigenvalue does not settle in 30 rounds, ierr is its index and the results are neither complete
// nor sorted.
void gevqlm(const int32_t& nm, const int32_t& n, double* d, double* e, double* z, int32_t& ierr) {
  constexpr double EPS = 2.220446049250313e-16;   // 2^-52
  constexpr int32_t MAX_ITER = 30;
  ierr = 0;
  if (n == 1) return;
  const auto Z = [&](int32_t i, int32_t j) -> double& { return z[(i - 1) + static_cast<size_t>(j - 1) * nm]; };
  // Moves the subdiagonal down one place, so that e[i - 1] couples rows i and i + 1; the freed
  // last element is set to zero and ends the search for a split.
  for (int32_t i = 2; i <= n; ++i) e[i - 2] = e[i - 1];
  e[n - 1] = 0.0;
  double f = 0.0, b = 0.0;
  for (int32_t l = 1; l <= n; ++l) {
    int32_t j = 0;
    const double h0 = EPS * (std::fabs(d[l - 1]) + std::fabs(e[l - 1]));
    if (b < h0) b = h0;
    int32_t m = l;
    for (; m <= n; ++m)
      if (std::fabs(e[m - 1]) <= b) break;
    // The zero at the end of e normally stops the search by n. A NaN element fails the comparison,
    // and this clamp then keeps m within the arrays.
    if (m > n) m = n;
    if (m != l) {
      do {
        if (j == MAX_ITER) {
          ierr = l;
          return;
        }
        ++j;
        double p = (d[l] - d[l - 1]) / (2.0 * e[l - 1]);
        double r = std::sqrt(p * p + 1.0);
        // The shift is the eigenvalue of the leading 2 by 2 block nearer to d[l - 1], with the
        // sign of r picked to avoid cancellation. For diagonal 1 and 3 with coupling 1, p = 1, r =
        // 1.414 and h = 1 - 1 / 2.414 = 0.586.
        const double h = d[l - 1] - e[l - 1] / (p < 0.0 ? p - r : p + r);
        for (int32_t i = l; i <= n; ++i) d[i - 1] -= h;
        // Shifts add up in f, because they were taken off the whole remaining diagonal; d[l - 1]
        // gets the total back once it has converged.
        f += h;
        p = d[m - 1];
        double c = 1.0, s = 0.0;
        for (int32_t i = m - 1; i >= l; --i) {
          const double g = c * e[i - 1];
          const double hq = c * p;
          // Divides by the larger of the two magnitudes, so the ratio stays within 1 and its
          // square cannot overflow.
          if (std::fabs(p) >= std::fabs(e[i - 1])) {
            c = e[i - 1] / p;
            r = std::sqrt(c * c + 1.0);
            e[i] = s * p * r;
            s = c / r;
            c = 1.0 / r;
          } else {
            c = p / e[i - 1];
            r = std::sqrt(c * c + 1.0);
            e[i] = s * e[i - 1] * r;
            s = 1.0 / r;
            c = c / r;
          }
          p = c * d[i - 1] - s * g;
          d[i] = hq + s * (c * g + s * d[i - 1]);
          for (int32_t k = 1; k <= n; ++k) {
            const double t = Z(k, i + 1);
            Z(k, i + 1) = s * Z(k, i) + c * t;
            Z(k, i) = c * Z(k, i) - s * t;
          }
        }
        e[l - 1] = s * p;
        d[l - 1] = c * p;
      } while (std::fabs(e[l - 1]) > b);
    }
    d[l - 1] += f;
  }
  // Selection into decreasing order; equal values keep their order.
  for (int32_t i = 1; i < n; ++i) {
    int32_t k = i;
    double p = d[i - 1];
    for (int32_t jj = i + 1; jj <= n; ++jj)
      if (d[jj - 1] > p) {
        k = jj;
        p = d[jj - 1];
      }
    if (k != i) {
      d[k - 1] = d[i - 1];
      d[i - 1] = p;
      for (int32_t r = 1; r <= n; ++r) std::swap(Z(r, i), Z(r, k));
    }
  }
}

// Eigen-decomposition of the covariance block for one step. n must equal the nrun that ret_soln
// derives, since both index the same vectors. rc is written only on failure, so the caller must
// pass it in as 0.
void smtx_init(const int32_t& n, float* evals, float (*vmat)[PRET_STATE], float (*vmat_t)[PRET_STATE],
               const int32_t& type, int32_t& rc) {
  static double S[LD * LD], Zm[LD * LD], d[LD], e[LD];
  const pliv_ret_control_block& c = pliv_ret_control;
  const int32_t m = (c.ncov - 1) / 2;
  if (n < 1 || n > LD) {
    rc = PLIV_RC_SIZE;
    return;
  }
  // cov(i, j) of the block; an index beyond the covariance's order reads 0.
  const auto cov = [&](int32_t i, int32_t j) -> double {
    if (i < 1 || j < 1 || i > PLIV_COV || j > PLIV_COV) return 0.0;
    return c.cov[j - 1][i - 1];
  };
  // The covariance holds m temperatures, the surface temperature at m + 1, then m water values.
  // With m = 100 and n = 98, temperature elements 1 to 97 map to themselves and 98 maps to 101.
  // With nwatstr = 10, the first water element maps to 111, which is water level 10.
  const auto index = [&](int32_t i) { return type == TYPE_TEMP ? (i == n ? m + 1 : i) : m + c.nwatstr + i; };
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = 1; i <= n; ++i) S[(i - 1) + static_cast<size_t>(j - 1) * LD] = cov(index(i), index(j));
  trimat(S, LD, n, d, e, Zm);
  int32_t ierr = 0;
  gevqlm(LD, n, d, e, Zm, ierr);
  if (ierr != 0) {
    vesk_msgf(PLIV_EIGEN_FAILED, "smtx_init()", i2s(ierr));
    rc = ierr;
    return;
  }
  for (int32_t i = 1; i <= n; ++i) {
    evals[i - 1] = static_cast<float>(d[i - 1]);
    for (int32_t k = 1; k <= n; ++k) {
      // The first subscript of vmat is the eigenvector and the second its component; vmat_t swaps
      // them, so that both can be passed to mtxmul as column-stored matrices.
      vmat[k - 1][i - 1] = static_cast<float>(Zm[(i - 1) + static_cast<size_t>(k - 1) * LD]);
      vmat_t[i - 1][k - 1] = vmat[k - 1][i - 1];
    }
  }
}

// ---------------------------------------------------------------------------------------
// Jacobians.

// Transmittance from level j to space less the part of the surface reflection that the
// column between level j and the surface sends back: tau_j - rho tau_n^2 / tau_j, with
// tau_0 = 1 at the top (so that the reflected downwelling of the top layer starts from space).
float tau_eff(const float* tau, const float& rho, const int32_t& j, const int32_t& n) {
  const float t = j == 0 ? 1.0f : tau[j - 1];
  // Avoids dividing by a vanishing transmittance. As long as tau_n does not exceed tau_j, the term
  // dropped below the threshold is at most rho * tau_j.
  if (t > 1.0e-6f) return t - rho * tau[n - 1] * tau[n - 1] / t;
  return t;
}

// Derivative of the channel signal to each level temperature, with the surface temperature in
// element n + 1. A layer emits at the mean of its two levels, so a level gets half the weight of
// the layer above it and half of the layer below.
void kern_tmp(const float* tau, const float* T, const float& Ts, const float& /*rad*/, const float& freq,
              const int32_t& n, float* arow2, const float& emiss, const float& rflct) {
  static float tau_tmp[L2_LEVELS + 1];
  const bool ir = infrared_freq(freq);
  const float rho = ir ? rflct : 1.0f - emiss;
  for (int32_t j = 1; j <= n; ++j) tau_tmp[j] = tau_eff(tau, rho, j, n);
  tau_tmp[0] = tau_eff(tau, rho, 0, n);
  // Microwave signals are brightness temperatures, so the Planck derivative is 1 there and only
  // the half remains.
  const auto weight = [&](int32_t j) { return ir ? 0.5f * dbdt(freq, T[j - 1]) : 0.5f; };
  if (n == 1) {
    arow2[0] = weight(1) * (tau_tmp[0] - tau_tmp[1]);
  } else {
    // The layer from space to level 1 has no upper level and counts in full. With tau_eff of 1,
    // 0.9 and 0.7 the factor is 0.5 * (2 - 0.9 - 0.7) = 0.2, that is 0.1 for the top layer and
    // half of 0.2 for the next.
    arow2[0] = weight(1) * (2.0f * tau_tmp[0] - tau_tmp[1] - tau_tmp[2]);
    for (int32_t j = 2; j < n; ++j) arow2[j - 1] = weight(j) * (tau_tmp[j - 1] - tau_tmp[j + 1]);
    arow2[n - 1] = weight(n) * (tau_tmp[n - 1] - tau_tmp[n]);
  }
  arow2[n] = ir ? dbdt(freq, Ts) * tau[n - 1] * emiss : tau_tmp[n];
}

// Change of the water column above level k per unit mixing ratio at level j, by the trapezoidal
// rule: zero below k, half of both adjoining layers above it, half of the upper layer at k itself.
// For pressures 10, 20 and 40 with k = 3, level 2 gets 30 * c and level 3 gets 20 * c.
void deriv_h2o(const int32_t& n, const float* p, float* dudc) {
  constexpr float c = 0.5f / GRAVITY;
  const auto P = [&](int32_t k) { return k >= 1 ? p[k - 1] : 0.0f; };
  for (int32_t k = 1; k <= n; ++k)
    for (int32_t j = 1; j <= n; ++j) {
      float v = 0.0f;
      if (j < k)
        v = (P(j + 1) - P(j - 1)) * c;
      else if (j == k)
        v = (P(j) - P(j - 1)) * c;
      dudc[(j - 1) + static_cast<size_t>(k - 1) * L2_LEVELS] = v;
    }
}

// Water-vapour Jacobian by the chain rule: mixing ratio to column amount (deriv_h2o), column to
// transmittance (dtaudu), transmittance to signal. Only elements from istart on are written.
void kern_h2o(const float* T, const float* q, const float* p, const float* tau, const float* tauw, float* arow2,
              const int32_t& n, const int32_t& istart, const float& freq, const float& /*rad*/, const float& Ts,
              const float& emiss, const float& rflct, const float& csza) {
  static float tt[L2_LEVELS], u[L2_LEVELS], dtaudu[L2_LEVELS];
  const bool ir = infrared_freq(freq);
  for (int32_t l = 1; l <= n; ++l) tt[l - 1] = ir ? planck(freq, T[l - 1]) : T[l - 1];
  prwatr(GRAVITY, q, p, u, n);
  deriv_h2o(n, p, &dudc_table[0][0]);
  const auto dudc = [&](int32_t j, int32_t k) { return dudc_table[k - 1][j - 1]; };
  dtaudu[0] = 0.0f;
  for (int32_t l = 2; l <= n; ++l) {
    const float du = u[l - 2] - u[l - 1];
    const float w1 = tauw[l - 2], w2 = tauw[l - 1];
    // Total transmittance times the slope of the logarithm of the water transmittance. With u
    // going from 1.0 to 1.2, tauw from 0.8 to 0.72 and tau 0.6, it is 0.6 * 0.105 / -0.2 = -0.316.
    // Layers with hardly any water, or nearly opaque ones, give 0 instead of an unstable quotient.
    dtaudu[l - 1] = std::fabs(du) > 1.0e-5f && w2 > 1.0e-4f && w1 > 0.0f ? tau[l - 1] * std::log(w1 / w2) / du : 0.0f;
  }
  const float tbar = n >= 2 ? 0.5f * (tt[n - 2] + tt[n - 1]) : tt[0];
  const float tau_s = tau[n - 1];
  // The sun reflected at the surface by day: the radiance of a 5783 K black body over the
  // solid angle of the sun, twice through the column.
  const float surface = ir ? emiss * planck(freq, Ts) - tbar +
                                 2.0f * rflct * SUN_SOLID_ANGLE * planck(freq, SUN_TEMPERATURE) * tau_s * csza
                           : emiss * (Ts - tbar) - 2.0f * (1.0f - emiss) * tau_s;
  for (int32_t j = istart; j <= n; ++j) {
    float s = 0.0f;
    for (int32_t l = 1; l <= n - 1; ++l) {
      // Integration by parts turns the sum over transmittance steps into one over temperature
      // steps, so a level is weighted by half the difference between its two neighbours.
      const float delta = l == 1 ? tt[1] - tt[0] : tt[l] - tt[l - 2];
      s += 0.5f * dtaudu[l - 1] * dudc(j, l) * delta;
    }
    arow2[j - 1] = s + surface * dtaudu[n - 1] * dudc(j, n);
  }
}

// The quotient s is the mass fraction of water in the moist layer; dividing by 1 - s refers it to
// dry air, in g/kg. A fraction of 0.01 gives 10.1 g/kg, and mr2mx turns that back through 10.1 /
// 1010.1. x must not be zero.
void mx2mr(const float* cd, float* q, const float* x, const int32_t& n, const float& M) {
  for (int32_t i = 0; i < n; ++i) {
    const float s = cd[i] * M / (x[i] * AVOGADRO);
    q[i] = 1000.0f * s / (1.0f - s);
  }
}

void mr2mx(float* cd, const float* q, const float* x, const int32_t& n, const float& M) {
  for (int32_t i = 0; i < n; ++i) cd[i] = q[i] / (M * (q[i] + 1000.0f)) * x[i] * AVOGADRO;
}

void pliv_air_mass(float* x) {
  for (int32_t k = 0; k < L2_LEVELS; ++k) {
    const float dp = k == 0 ? l2h_ret.plev[0] : l2h_ret.plev[k] - l2h_ret.plev[k - 1];
    x[k] = dp * 1000.0f / GRAVITY;
  }
}

// Water transmittance from the surface-to-space sum of one depth column. pd must already have been
// prepared for this state, as kern_mtx does through init_rta and ir_rta. Returns 1 for a channel
// or layer count it cannot serve.
int32_t ir_water_tau(const int32_t& ich, const int32_t& nlay, const pdvar& pd, float* tauw) {
  static rta_depths K;
  const vesk_rta_store& S = vesk_rta_common;
  if (ich < 1 || ich > RTA_CHANNELS || nlay < 2 || nlay > RTA_LAYERS || pd.nlay < 2) return 1;
  const int32_t mode = 0;
  switch (S.chan_set[ich - 1]) {
    case 1: calt1(ich, nlay, pd, K); break;
    case 2: calt2(ich, nlay, pd, K); break;
    case 3: calt3(ich, nlay, pd, K); break;
    case 4: calt4(ich, nlay, pd, K, mode); break;
    case 5: calt5(ich, nlay, pd, K, mode); break;
    case 6: calt6(ich, nlay, pd, K, mode); break;
    case 7: calt7(ich, nlay, pd, K, mode); break;
    default: return 1;
  }
  // Only the part pd.fbot of the lowest layer counts, so it is scaled before the sum.
  K[1][nlay - 1] *= pd.fbot;
  double sum = 0.0;
  for (int32_t L = 1; L <= nlay; ++L) {
    if (L >= S.ltop) sum += K[1][L - 1];
    tauw[L - 1] = static_cast<float>(std::exp(-sum));
  }
  return 0;
}

// Transmittances of separate absorbers multiply, so the run with water divided by the run without
// it leaves the water part: 0.45 / 0.9 = 0.5. A dry value of 0 gives 0, for which kern_h2o sets
// the derivative to zero.
int32_t mw_water_tau(const int32_t& chan, const float& secant, const level2_data& state, const float* p, float* tauw) {
  static level2_data dry;
  static float moist[L2_LEVELS], taur[L2_LEVELS], dry_tau[L2_LEVELS];
  dry = state;
  std::fill(std::begin(dry.H2OCDSup), std::end(dry.H2OCDSup), 0.0f);
  if (amsutau(chan, secant, moist, taur, state, p) != 0 || amsutau(chan, secant, dry_tau, taur, dry, p) != 0) return 1;
  const int32_t n = state.nSurfSup;
  for (int32_t L = 0; L < n; ++L) tauw[L] = dry_tau[L] > 0.0f ? std::min(1.0f, moist[L] / dry_tau[L]) : 0.0f;
  return 0;
}

// Builds the linear problem of one iteration: for each listed channel that passes the tests, the
// observed minus calculated signal, the noise and a Jacobian row. nused is cleared first, so an
// early return gives ret_soln no channels and hence a zero step.
void kern_mtx(const control_block& ctl, const vesk_l1b_footprint& ccr, const amsu_l1b_footprint& amsu,
              const hsb_l1b_footprint* hsb, const level2_data& state, const int32_t& n, const int32_t& type,
              pliv_pret& pr, const float* nedn, int32_t& /*rc*/) {
  static pdvar pd;
  static float pgrid[L2_LEVELS], rsun[PLIV_IR], tlayer[L2_LEVELS], rdown[PLIV_IR], abssun[L2_LEVELS];
  static float tau[4][L2_LEVELS], tau_r[L2_LEVELS], arow2[PRET_STATE], air[L2_LEVELS];
  const pliv_ret_control_block& c = pliv_ret_control;
  const int32_t iprt = ctl.print_level[0];
  pr.nused = 0;
  // For temperature n counts the surface as an extra element, so the number of levels is one less.
  const int32_t nlevp = type == TYPE_TEMP ? n - 1 : n;
  const int32_t istart = type == TYPE_TEMP ? 1 : c.nwatstr;
  if (nlevp < 2 || nlevp > L2_LEVELS) return;
  std::copy(l2h_ret.plev, l2h_ret.plev + L2_LEVELS, pgrid);
  // The infrared model is set up for the state with the first infrared channel; layer
  // temperatures for the microwave channels come from the grid directly.
  bool model_set = false, model_ok = false;
  // Runs at most once per call, and only if an infrared channel comes up; a failure drops the
  // infrared channels and keeps the microwave ones. pgrid is reloaded so that amsutau gets the
  // plain grid whatever init_rta left in it.
  const auto set_up_model = [&]() {
    if (model_set) return;
    model_set = true;
    std::memset(&pd, 0, sizeof pd);
    pd.setup = 1;
    model_ok = init_rta(state, pgrid, rsun, tlayer, amsu.sat_height, amsu.scanang, pd) == 0;
    std::copy(l2h_ret.plev, l2h_ret.plev + L2_LEVELS, pgrid);
  };
  meantemp(nlevp, l2h_ret.plev, state.PSurfStd, state.TAirSup, tlayer);
  if (type == TYPE_H2O) {
    pliv_air_mass(air);
    mx2mr(state.H2OCDSup, pr.qmix, air, L2_LEVELS, MW_H2O);
  }
  const int32_t nchan = type == TYPE_TEMP ? c.nchn_temp : c.nchn_h2o;
  const int32_t* ptr = type == TYPE_TEMP ? c.freq_mw_ptr_temp : c.freq_mw_ptr_h2o;
  const int32_t idelpt = type == TYPE_TEMP ? c.idelpt_temp : c.idelpt_h2o;
  const int32_t idelpq = type == TYPE_TEMP ? c.idelpq_temp : c.idelpq_h2o;
  const hsb_l1b_footprint& centre = hsb[CENTRE_SPOT - 1];
  const float secant = 1.0f / std::cos(state.satzen * DEG_TO_RAD);
  const int32_t mode = 0;
  for (int32_t k = 1; k <= std::clamp(nchan, 0, PLIV_LIST); ++k) {
    const int32_t iv = ptr[k - 1];
    const bool ir = iv > PLIV_NCH_MW;
    const int32_t ch = iv - PLIV_NCH_MW;
    if (iv < 1 || iv > PLIV_NCH_MW + PLIV_IR) continue;
    if (ir && (std::abs(c.lkup_dpt[ch - 1]) > idelpt || std::abs(c.lkup_dpq[ch - 1]) > idelpq)) continue;
    if (pr.nused >= PRET_CHANNELS) break;
    // Observation, tuning correction and noise; a fill observation or a noise that is not
    // positive keeps the channel out of the fit.
    float h, d, sigma;
    if (ir) {
      h = ccr.radiances[ch - 1];
      d = ccr.vesk_tune_cor[ch - 1];
      sigma = nedn[ch - 1];
    } else if (iv <= PLIV_AMSU) {
      h = amsu.brightness_temp[iv - 1];
      d = amsu.amsu_tune_cor[iv - 1];
      sigma = freqs.nedt[freqs_amsu_index(iv)];
    } else {
      h = centre.brightness_temp[iv - PLIV_AMSU - 1];
      d = centre.hsb_tune_cor[iv - PLIV_AMSU - 1];
      sigma = freqs.nedt[freqs_hsb_index(iv - PLIV_AMSU)];
    }
    // Written as a negated comparison so that a NaN noise is rejected too.
    if (isVeskBadFloat(h) || !(sigma > 0.0f)) continue;
    const float freq = channel_freq(iv);
    float emiss = 0.0f, rflct = 0.0f;
    getemis_ret(iprt, state.numHingeSurf, state.freqEmis, freq, state.emisIRStd, state.rhoIRStd, state.emismwpar,
                emiss, rflct, amsu.footprint_index, state.TSurfStd);
    // Transmittances: column 1 the total, column 3 the water vapour alone.
    float rdown_mw = 0.0f, tauzsun = 0.0f, solar = 0.0f;
    float* down = &rdown_mw;
    int32_t word = 0;
    if (ir) {
      set_up_model();
      if (!model_ok || ir_rta(ch, freq, tau, state.nSurfSup, state.PSurfStd, state.TAirSup, state.H2OCDSup,
                              state.O3CDSup, state.lwCDSup, &vesk_rta_common.rta_plev[1], mode, rdown[ch - 1], abssun,
                              pd) != 0)
        continue;
      if (type == TYPE_H2O && ir_water_tau(ch, state.nSurfSup, pd, tau[2]) != 0) continue;
      std::copy(tau[0], tau[0] + L2_LEVELS, tau_r);
      tauzsun = std::exp(-abssun[state.nSurfSup - 1]);
      down = &rdown[ch - 1];
      solar = rsun[ch - 1];
      word = ch;
    } else {
      if (amsutau(iv, secant, tau[0], tau_r, state, pgrid) != 0) continue;
      if (type == TYPE_H2O && mw_water_tau(iv, secant, state, pgrid, tau[2]) != 0) continue;
    }
    // The fill value serves as a sentinel: if veskrad leaves it in place, the channel is dropped.
    float rfg = L2_FILL;
    veskrad(iprt, freq, nlevp, tau[0], tau_r, tlayer, rfg, tlayer[nlevp - 1], state.TSurfStd, emiss, rflct, *down,
            rflct, state.csza, solar, tauzsun, word);
    if (rfg == L2_FILL) continue;
    // Counted only after the tests and model calls have succeeded, so the rows in pr stay
    // contiguous however many channels are skipped.
    const int32_t cu = ++pr.nused;
    pr.chnoise[cu - 1] = sigma;
    pr.rvec[cu - 1] = h - rfg - d;
    if (type == TYPE_TEMP)
      kern_tmp(tau[0], state.TAirSup, state.TSurfStd, rfg, freq, nlevp, arow2, emiss, rflct);
    else
      kern_h2o(state.TAirSup, pr.qmix, l2h_ret.plev, tau[0], tau[2], arow2, nlevp, c.nwatstr, freq, rfg,
               state.TSurfStd, emiss, rflct, state.csza);
    // Column 0 belongs to state element istart, matching the first element of the block that
    // smtx_init decomposed.
    for (int32_t j = istart; j <= n; ++j) pr.kmat[j - istart][cu - 1] = arow2[j - 1];
  }
}

// ---------------------------------------------------------------------------------------
// Solution.

void ret_soln(const level2_data& /*guess*/, level2_data& state, const int32_t& nlevel, pliv_pret& pr,
              const int32_t& type, int32_t& /*rc*/) {
  static float ninv[PRET_CHANNELS], solvec[LD], h2ocd[L2_LEVELS], air[L2_LEVELS];
  const pliv_ret_control_block& c = pliv_ret_control;
  const int32_t nrun = type == TYPE_TEMP ? nlevel + 1 : nlevel - c.nwatstr + 1;
  if (nrun < 1 || nrun > LD) return;
  int32_t neig = std::clamp(c.neigen_ret, 0, nrun);
  // The eigenvalues come in decreasing order, so the first one below the floor ends the usable
  // set. With 1e-2, 1e-6 and 5e-8 and three requested, two are kept.
  for (int32_t k = 1; k <= neig; ++k)
    if (pr.evals[k - 1] < EIGEN_FLOOR) {
      vesk_msgf(PLIV_EIGEN_TRUNCATED, "ret_soln()", i2s(c.neigen_ret), i2s(k - 1));
      neig = k - 1;
      break;
    }
  const float gamma = type == TYPE_TEMP ? c.gammas_temp : c.gammas_h2o;
  const int32_t nused = pr.nused;
  for (int32_t u = 0; u < nused; ++u) {
    ninv[u] = 1.0f / (pr.chnoise[u] * pr.chnoise[u]);
    for (int32_t e = 0; e < nrun; ++e) atninv[u][e] = pr.kmat[e][u] * ninv[u];
  }
  std::fill(solvec, solvec + LD, 0.0f);
  if (neig >= 1) {
    const int32_t ncola_k = PRET_CHANNELS, ncolb_k = PRET_COLUMNS, ld = LD;
    // With V the kept eigenvectors and N the noise variances, the chain from here to coef builds V
    // (V'K'N^-1 K V + gamma / lambda)^-1 V'K'N^-1, where rm5 from symvrt stands for the inverse.
    // The order matters, as each product feeds the next.
    mtxmul(&atninv[0][0], ld, ncola_k, &pr.kmat[0][0], LDK, ncolb_k, &atninv2[0][0], nrun, nrun, nused);
    mtxmul(&pr.vmat_t[0][0], ld, ld, &atninv2[0][0], ld, ld, &rm3[0][0], neig, nrun, nrun);
    mtxmul(&rm3[0][0], ld, ld, &pr.vmat[0][0], ld, ld, &rm4[0][0], neig, neig, nrun);
    // Damping grows as the prior variance shrinks: with gamma = 1, an eigenvalue of 4 adds 0.25
    // and one of 0.01 adds 100, which holds poorly varying patterns near zero change.
    for (int32_t k = 0; k < neig; ++k) rm4[k][k] += gamma / pr.evals[k];
    symvrt(&rm4[0][0], &rm5[0][0], neig, ld);
    mtxmul(&pr.vmat[0][0], ld, ld, &rm5[0][0], ld, ld, &rm6[0][0], nrun, neig, neig);
    mtxmul(&rm6[0][0], ld, ld, &pr.vmat_t[0][0], ld, ld, &rm7[0][0], nrun, nrun, neig);
    mtxmul(&rm7[0][0], ld, ld, &atninv[0][0], ld, PRET_CHANNELS, &coef[0][0], nrun, nused, nrun);
    for (int32_t e = 0; e < nrun; ++e) {
      float s = 0.0f;
      for (int32_t u = 0; u < nused; ++u) s += coef[u][e] * pr.rvec[u];
      solvec[e] = s;
    }
  }
  if (type == TYPE_TEMP) {
    for (int32_t e = 0; e < nrun - 1; ++e) state.TAirSup[e] += solvec[e];
    state.TSurfStd += solvec[nrun - 1];
    return;
  }
  for (int32_t i = 1; i <= nrun; ++i) {
    const int32_t L = c.nwatstr + i - 1;
    float& q = pr.qmix[L - 1];
    const float r = solvec[i - 1] / q;
    // With q = 5 a step of -4.5 is a change of -0.9, capped to -0.8, which leaves 1. A NaN step
    // fails both tests and leaves q alone.
    if (std::fabs(r) > MAX_WATER_CHANGE)
      q += (r >= 0.0f ? MAX_WATER_CHANGE : -MAX_WATER_CHANGE) * q;
    else if (q + solvec[i - 1] > 0.0f)
      q += solvec[i - 1];
  }
  pliv_air_mass(air);
  mr2mx(h2ocd, pr.qmix, air, L2_LEVELS, MW_H2O);
  for (int32_t L = c.nwatstr; L <= nlevel; ++L) state.H2OCDSup[L - 1] = h2ocd[L - 1];
}

// ---------------------------------------------------------------------------------------
// Iteration control and driver.

void pliv_retrieval(const int32_t& ipass, const vesk_l1b_footprint& ccr, const amsu_l1b_footprint& amsu,
                    const hsb_l1b_footprint* hsb, const level2_data& guess, level2_data& state, const float* nedn,
                    const level2_data& mwref, int32_t& rc) {
  const pliv_ret_control_block& c = pliv_ret_control;
  pliv_pret& pr = pret;
  // Only the first pass starts from the guess; a later one goes on from the state it is given.
  if (ipass == 1) state = guess;
  const int32_t nlevel = guess.nSurfSup;
  // A surface level the arrays cannot serve fails the footprint.
  if (nlevel < 2 || nlevel > L2_LEVELS) {
    rc = PLIV_RC_SIZE;
    return;
  }
  // ret_flag selects the steps: below 2 temperature only, 2 both, above 2 water only. The
  // covariance does not depend on the state, so one decomposition serves all iterations of a step.
  if (c.ret_flag <= 2) {
    const int32_t n = nlevel + 1;
    smtx_init(n, pr.evals, pr.vmat, pr.vmat_t, TYPE_TEMP, rc);
    if (rc != 0) return;
    for (int32_t j = 1; j <= c.niter_temp; ++j) {
      kern_mtx(control, ccr, amsu, hsb, state, n, TYPE_TEMP, pr, nedn, rc);
      ret_soln(guess, state, nlevel, pr, TYPE_TEMP, rc);
    }
  }
  if (c.ret_flag < 2) return;

  float total = 0.0f;
  for (int32_t k = 0; k < nlevel; ++k) total += guess.H2OCDSup[k] * H2O_TOTAL_FACTOR;
  if (total < DRY_COLUMN) {
    // The start level is raised to at least 1 here because nwatstr is range-checked only further
    // down.
    for (int32_t L = std::max(c.nwatstr, 1); L <= nlevel; ++L) state.H2OCDSup[L - 1] = guess.H2OCDSup[L - 1];
    return;
  }
  if (c.nwatstr < 1 || c.nwatstr > nlevel) {
    rc = PLIV_RC_SIZE;
    return;
  }
  smtx_init(nlevel - c.nwatstr + 1, pr.evals, pr.vmat, pr.vmat_t, TYPE_H2O, rc);
  for (int32_t j = 1; j <= c.niter_h2o; ++j) {
    kern_mtx(control, ccr, amsu, hsb, state, nlevel, TYPE_H2O, pr, nedn, rc);
    // kern_mtx never writes rc; the test also stops the step after a failed smtx_init, before
    // ret_soln can use its results.
    if (rc != 0) {
      vesk_msgf(PLIV_NOTE, "pliv_retrieval()", "- h2o iteration at kern_mtx", i2s(j));
      return;
    }
    ret_soln(guess, state, nlevel, pr, TYPE_H2O, rc);
    if (state.MWSurfClass == MW_OCEAN) amsu_adj(amsu, state, mwref, rc);
  }
}

void ret_driver_il2(const int32_t& fp, const int32_t& ss, int32_t* code) {
  const int32_t f = fp - 1;
  level2_data& best = l2d_best[f];
  level2_data& guess = l2d_guess[f];
  level2_data& pliv = l2d_pliv[f];
  level2_data& mw = l2d_mw[f];
  level2_data& mwret = l2d_zorb_mwret[f];
  for (level2_data* r : {&best, &guess, &pliv, &mw}) pliv_stage_label(*r, "Initial-Reg");
  const int32_t i_ret_pass = 1;
  scan_set_record& r = scan_set_data[f];
  // code[f] must be 0 on entry, since pliv_retrieval writes it only on failure.
  pliv_retrieval(i_ret_pass, r.vesk_cc, r.amsu, &r.hsb[0][0], guess, pliv, lzorb_ret_data[f].nedn_cc, mw, code[f]);
  if (code[f] == 0) {
    pliv.retrieval_type = RETRIEVAL_TYPE_INITIAL;
    for (level2_data* x : {&pliv, &mwret}) {
      x->bad_1st_phys = 0;
      x->bad_1st = 0;
    }
    // Copied after the flags are cleared, so best inherits them. On failure best keeps its earlier
    // profile and is only flagged.
    best = pliv;
  } else {
    vesk_msgf(PLIV_PHYSICAL_FAILED, "ret_driver_il2()", i2s(ss), i2s(fp), i2s(code[f]));
    for (level2_data* x : {&pliv, &best, &mwret}) {
      x->bad_1st_phys = 1;
      x->bad_1st = 1;
    }
  }
  const int32_t n = pliv.nSurfSup;
  surface_air(pliv, n);
  surface_air(guess, n);
}
