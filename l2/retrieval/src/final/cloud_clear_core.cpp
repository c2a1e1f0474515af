// The cloud-clearing pass etacheck and its parts: the good cloud-clearing channels, the error
// terms of their clear radiances, the etas (cloudmat2, eta_cal2) and the averaged channels
// (avchan).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "l2_blocks.h"
#include "l2_kernels.h"
#include "l2_planck.h"
#include "science.h"
#include "status_codes.h"
#include "tuning.h"
#include "vesk_msg.h"
#include "zorb_clouds.h"
#include "zorb_deriv.h"
#include "zorb_ret_control.h"
#include "zorb_solver.h"

// Wavenumbers in cm-1, in rising order. The surface set-up fills its emissivity, reflectivity and
// error arrays with the same index as this table, so entries cannot be reordered on their own.
const float masuda_freq[MASUDA_POINTS] = {650,  670,  690,  710,  730,  750,  770,  790,  820,  850,  880,
                                          910,  940,  970,  1000, 1030, 1050, 1080, 1110, 1150, 1180, 1210,
                                          1240, 1270, 1300, 1350, 1400, 1450, 1500, 1550, 1600, 1650, 2100,
                                          2150, 2200, 2250, 2300, 2400, 2450, 2500, 2600, 2700};
const float modis_freq_wn[MODIS_BANDS] = {831.95f, 906.62f, 1169.59f, 2465.14f, 2525.89f, 2666.67f};

namespace {

constexpr int32_t MW_LAST = 20;          // combined numbers 1..20 are microwave channels
constexpr int32_t NCH = RET_PARM_CHANNELS;
// LD and NS are the declared column lengths of the matrices below. Element (a, b), counted from 1,
// sits at (a - 1) + (b - 1) * LD or * NS, even when fewer channels or spots are in use.
constexpr int32_t LD = CLD_CHANNELS;
constexpr int32_t NS = CLD_SPOTS;
constexpr float SPLIT = 1900.0f;         // the short-wave side of the surface hinges, cm-1

bool is_fill(float x) { return std::fabs(x / L2_FILL - 1.0f) < 1e-6f; }

// ich counts infrared channels from 1; a combined channel number needs MW_LAST subtracted first.
float nedn(int32_t ich) { return freqs.noise[freqs_ir_index(ich)]; }
float wavenumber(int32_t ich) { return freqs.freq[freqs_ir_index(ich)]; }

// Records the forward model reads besides the infrared ones: not used for infrared channels.
amsu_l1b_footprint no_amsu{};
hsb_l1b_footprint no_hsb{};

// Mean of the first n values.
template <class T>
double mean_of(int32_t n, const T* v) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += v[i];
  return n > 0 ? s / n : 0.0;
}

// Mean over the retrieval hinges of the errors whose hinge frequency passes the test, each
// error at least 1e-6; 0 when no hinge passes.
template <class F>
float hinge_error_mean(int32_t n, const float* freq, const float* err, F pass) {
  double s = 0.0;
  int32_t k = 0;
  for (int32_t i = 0; i < n && i < RET_PARM_HINGES; ++i)
    if (pass(freq[i])) {
      s += std::max(err[i], 1e-6f);
      ++k;
    }
  return k > 0 ? static_cast<float>(s / k) : 0.0f;
}

// Work storage of the pass.
struct pass_work {
  cloud_channels ch;
  cloud_terms terms;
  step_channels wp;
  level2_data q;
  // 1 where a channel takes the plain spot mean, 0 where the etas clear it.
  int32_t tryavg[NCH];
  // After eta_cal2, column j holds the eigenvector of component j, with the largest eigenvalue
  // first.
  double u[NS * NS];
  float smat[LD * NS];
  float chwgti[LD * LD], chwgt[LD * LD];
  double inv_work[LD * LD];
  float diffrad[LD], mean[LD], r1cor[LD], weight0[LD], weight1[LD];
  int32_t ivcld2[LD];
  // uamat1 outlives eta_cal2: cloudmat2 projects its final residuals with it to find components
  // left unresolved.
  double uamat1[NS * LD], lambda[NS], amat1[NS * LD];
  double d[NS], e[NS], intmat[NS], zeta[NS];
};
// One static instance shared by etacheck, cloud_error_terms, cloudmat2 and eta_cal2. Results pass
// between them through it, so two clearings cannot run at the same time, and each call overwrites
// the values of the one before.
pass_work pw;

}  // namespace

// Keeps the infrared entries of the ichcld list whose radiance passes isVeskBadRad in each of the
// numfov spots. The numbers written to chan are still combined ones, so users subtract MW_LAST.
// The caller provides room for CLD_CHANNELS entries.
int32_t cloud_good_channels(const vesk_l1b_footprint* spots, int32_t* chan, const char* module, const char* tag) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const int32_t nfov = std::clamp(z.numfov, 0, NS);
  int32_t n = 0;
  for (int32_t l = 0; l < z.nchcld && l < ZORB_FREQS; ++l) {
    const int32_t c = z.ichcld[l];
    if (c <= MW_LAST) continue;
    const int32_t ich = c - MW_LAST;
    bool good = true;
    for (int32_t j = 0; j < nfov && good; ++j) good = !isVeskBadRad(spots[j].radiances[ich - 1], ich);
    if (!good) continue;
    // Counting goes on after chan is full, so the message below can report how many channels were
    // found.
    if (n < CLD_CHANNELS) chan[n] = c;
    ++n;
  }
  if (n > CLD_CHANNELS) {
    vesk_msgf(CC_TOO_MANY_CHANNELS, module, i2s(n), i2s(CLD_CHANNELS), tag);
    vesk_abnormal_exit();
  }
  return n;
}

// Estimates, per channel, how far the computed clear radiance may be off because of water,
// temperature, surface temperature, reflectivity and emissivity. It needs ch.w already filled by
// the forward model, since it reads the clear radiances, brightness temperatures and
// transmittances from there. The results are radiances, ready for the weights in cloudmat2.
void cloud_error_terms(const level2_data& state, const level2_data& err, const ret_parm& rp, const cloud_channels& ch,
                       cloud_terms& t) {
  const zorb_ret_control_block& z = zorb_ret_control;
  pass_work& W = pw;
  const int32_t n = ch.n, N = state.nSurfSup;
  const float dts = std::max(err.TSurfStd, 0.2f);
  const float emiserrl =
      hinge_error_mean(z.numemret, z.freqemret, rp.emiserr, [](float f) { return f < SPLIT; });
  const float emiserrs =
      hinge_error_mean(z.numemret, z.freqemret, rp.emiserr, [](float f) { return f >= SPLIT; });
  const float rhoerr =
      hinge_error_mean(z.numrhoret, z.freqrhoret, rp.rhoerr_hinge, [](float f) { return f > SPLIT; });

  // Water perturbation, transmittances computed afresh; temperature perturbation through the
  // transmittances of the clear state.
  const float sec = 1.0f;
  // Water is scaled layer by layer by half its fractional error, but by at least 5 percent: an
  // error of 0.3 gives a factor of 1.15, an error of 0.04 gives 1.05.
  W.q = state;
  for (int32_t l = 0; l < N && l < RET_PARM_HINGES; ++l)
    W.q.H2OCDSup[l] = state.H2OCDSup[l] * (1.0f + std::max(0.5f * err.H2OCDSup[l], 0.05f));
  const int32_t fresh = 1, keep = 0;
  step_effect(W.q, n, ch.chan, rp.spots[0], no_amsu, no_hsb, sec, sec, fresh, ch.w, W.wp, t.diffw);
  // The copy is taken afresh so that the temperature effect does not also contain the water
  // perturbation.
  W.q = state;
  for (int32_t l = 0; l < N && l < RET_PARM_HINGES; ++l)
    W.q.TAirSup[l] = state.TAirSup[l] + std::max(0.5f * err.TAirSup[l], 0.05f);
  step_effect(W.q, n, ch.chan, rp.spots[0], no_amsu, no_hsb, sec, sec, keep, ch.w, W.wp, t.difft);

  for (int32_t k = 0; k < n; ++k) {
    const int32_t ich = ch.chan[k] - MW_LAST;
    const float freq = wavenumber(ich);
    // A channel without a usable clear radiance gets a derivative of 0, which also removes its
    // water and temperature terms below.
    const bool ok = ch.w.calc[k] != L2_FILL && ch.w.bt[k] > 0.0f;
    t.dbdt[k] = ok ? dbdt(freq, ch.w.bt[k]) : 0.0f;
    // step_effect gives kelvin (radiance x dT/dB of the clear state): back to radiance.
    t.diffw[k] *= t.dbdt[k];
    t.difft[k] *= t.dbdt[k];
    // Transmittance down to the lowest layer in use. A layer count outside 1 to RTA_LAYERS gives
    // 0, which switches off the surface temperature and emissivity terms.
    const float tsurf = N >= 1 && N <= RTA_LAYERS ? ch.w.tau[k][N - 1] : 0.0f;
    const float bts = planck_vesk(state.TSurfStd, ich);
    t.diffs[k] = ch.w.e[k] * tsurf * (planck_vesk(state.TSurfStd + dts, ich) - bts);
    // Reflected sunlight counts only on the short-wave side, and vanishes when no reflectivity
    // hinge lies there, because rhoerr is then 0.
    t.diffr[k] = rhoerr > 0.0f && freq > SPLIT ? ch.w.rsun[ich - 1] * state.csza * rhoerr * ch.w.tausun[k] : 0.0f;
    const float x = freq > SPLIT ? emiserrs : emiserrl;
    // A higher emissivity adds surface emission but takes away reflected downward radiation, so
    // the error multiplies the difference of the two. Dividing by pi turns the downward flux into
    // a radiance.
    t.diffe[k] = std::fabs(x) > 1e-6f ? x * tsurf * (bts - ch.w.rdown[ich - 1] / static_cast<float>(M_PI)) : 0.0f;
  }
}

// Marks with 1 the channels whose sensitivity pressure in senspres lies well above the highest
// cloud. senspres is stored by columns of ld channels, one column for each view angle step from
// the centre of the scan.
void avchan(const int32_t& nchan, const int32_t& ncld, int32_t* tryavg, const int32_t& useclhtret,
            const float* senspres, const int32_t& ifov, const float* pcld, const float* cldfrc, const int32_t& ld) {
  float ptop = 1000.0f;
  if (useclhtret != 0) {
    bool any = false;
    float lowest = 0.0f;
    // The lowest top pressure among layers with a positive fraction is the highest cloud. The test
    // for a pressure of at least 0 keeps negative fill values from winning. Without a usable layer
    // ptop stays at 1000.
    for (int32_t k = 0; k < ncld; ++k)
      if (pcld[k] >= 0.0f && cldfrc[k] > 0.0f && (!any || pcld[k] < lowest)) {
        lowest = pcld[k];
        any = true;
      }
    if (any) ptop = lowest;
  }
  // Both halves of the scan share the columns: footprints 15 and 16 use column 1, footprints 1 and
  // 30 use column 15.
  const int32_t col = ifov <= 15 ? 16 - ifov : ifov - 15;
  // The channel must peak 100 above the cloud top, but the limit never falls under 101: a top at
  // 400 gives 300, a top at 150 gives 101, and no cloud gives 900.
  const float limit = std::max(ptop - 100.0f, 101.0f);
  const float* sp = senspres + static_cast<ptrdiff_t>(col - 1) * ld;
  for (int32_t i = 0; i < nchan; ++i) tryavg[i] = sp[i] < limit ? 1 : 0;
}

// Weighted least squares for the etas. It builds the normal matrix from the contrasts in smat and
// the weights in chwgt, splits it into eigenvectors, solves for each component by a division,
// drops the weak ones and turns the rest back into one eta per spot. ndim may be at most NS and
// nsampl at most LD.
void eta_cal2(const int32_t& ndim, const int32_t& nsampl, const int32_t* ivcld2, const float* smat,
              const int32_t& /*pass*/, const float* chwgt, const float* diffrad, float* etapass, float* dmin,
              int32_t& nzeta, double* u, double* etavar, double* lambda, double* uamat1, int32_t& failflag) {
  pass_work& W = pw;
  const int32_t n = ndim, m = nsampl;
  // Indices count from 1, and ivcld2 translates a sample number into its row of smat.
  auto S = [&](int32_t k, int32_t mm) { return static_cast<double>(smat[(ivcld2[k - 1] - 1) + (mm - 1) * LD]); };
  auto A = [&](int32_t mm, int32_t k) -> double& { return W.amat1[(mm - 1) + (k - 1) * NS]; };
  auto U = [&](int32_t a, int32_t b) -> double& { return u[(a - 1) + (b - 1) * NS]; };
  auto UA = [&](int32_t j, int32_t k) -> double& { return uamat1[(j - 1) + (k - 1) * NS]; };
  dmin[0] = dmin[1] = CLD_EIGEN_MIN;
  for (int32_t i = 0; i < NS; ++i) {
    // The outputs are cleared over the full NS entries first, so a failure of the eigenvalue
    // solver leaves etas of zero.
    etapass[i] = 0.0f;
    etavar[i] = 0.0;
    lambda[i] = 0.0;
    W.zeta[i] = 0.0;
  }
  nzeta = 0;

  for (int32_t mm = 1; mm <= n; ++mm)
    for (int32_t l = 1; l <= m; ++l) {
      double s = 0.0;
      for (int32_t k = 1; k <= m; ++k) s += S(k, mm) * static_cast<double>(chwgt[(k - 1) + (l - 1) * LD]);
      A(mm, l) = s;
    }
  for (int32_t mm = 1; mm <= n; ++mm)
    for (int32_t l = 1; l <= n; ++l) {
      double s = 0.0;
      for (int32_t k = 1; k <= m; ++k) s += A(mm, k) * S(k, l);
      U(mm, l) = s;
    }

  if (n > 1) {
    int32_t ierr = 0;
    // The matrix in u is reduced to tridiagonal form, then solved, so u ends up holding the
    // eigenvectors. The sort that follows puts the largest eigenvalue first; the cut-off below
    // relies on this order, as nzeta is both a count and the index of the last kept component.
    dtred2(u, n, NS, lambda, W.e);
    dtqli(lambda, W.e, n, NS, u, ierr);
    failflag = ierr;
    if (ierr != 0) return;
    deigsrt(lambda, u, n, NS);
    // Rounding can leave tiny or negative eigenvalues, which mean no information and are set to
    // zero.
    for (int32_t j = 0; j < n; ++j)
      if (lambda[j] < 1e-9) lambda[j] = 0.0;
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t k = 1; k <= m; ++k) {
        double s = 0.0;
        for (int32_t mm = 1; mm <= n; ++mm) s += U(mm, j) * A(mm, k);
        // Carries the weighted contrasts into eigenvector space, so that one product with the
        // channel residuals gives the right-hand side of a component.
        UA(j, k) = s;
      }
  } else {
    lambda[0] = U(1, 1);
    U(1, 1) = 1.0;
    for (int32_t k = 1; k <= m; ++k) UA(1, k) = A(1, k);
  }

  for (int32_t j = 1; j <= n; ++j) {
    double s = 0.0;
    for (int32_t k = 1; k <= m; ++k) s += UA(j, k) * static_cast<double>(diffrad[ivcld2[k - 1] - 1]);
    W.intmat[j - 1] = s;
  }
  // Cut-off: the largest components above the smallest eigenvalue, at most CLD_COMPONENTS.
  for (int32_t j = 1; j <= n; ++j) {
    if (lambda[j - 1] > CLD_EIGEN_MIN && nzeta < CLD_COMPONENTS) {
      // Each component is solved on its own: with an eigenvalue of 400 and a projection of 60,
      // zeta is 0.15 and its variance 0.0025.
      W.zeta[j - 1] = W.intmat[j - 1] / lambda[j - 1];
      etavar[j - 1] = 1.0 / lambda[j - 1];
      ++nzeta;
    } else {
      W.zeta[j - 1] = 0.0;
      etavar[j - 1] = 0.0;
    }
  }
  // Significance, from the smallest kept component up to the second.
  for (int32_t j = nzeta; j >= 2; --j)
    if (std::fabs(W.zeta[j - 1]) < std::sqrt(1.0 / lambda[j - 1])) {
      W.zeta[j - 1] = 0.0;
      nzeta = j - 1;
    }
  for (int32_t j = nzeta + 1; j <= NS; ++j) W.zeta[j - 1] = 0.0;
  for (int32_t mm = 1; mm <= n; ++mm) {
    double s = 0.0;
    for (int32_t j = 1; j <= n; ++j) s += U(mm, j) * W.zeta[j - 1];
    etapass[mm - 1] = static_cast<float>(s);
  }
}

// Sets up the eta problem from the good channels, lets eta_cal2 solve it, then measures how well
// the cleared radiances match the clear ones. It may raise nzeta and etavar afterwards for
// components that the etas left out.
void cloudmat2(const int32_t& pass, const level2_data& state, const vesk_l1b_footprint* spots, ret_parm& rp,
               int32_t& nzeta, double* u, const int32_t& /*ifov*/, int32_t& failflag, const cloud_channels& ch,
               const cloud_terms& t, float& bigeig) {
  static const char* module = "cloudmat2()";
  const zorb_ret_control_block& z = zorb_ret_control;
  pass_work& W = pw;
  const int32_t n = z.numfov;
  // Spot counts from 4 up to NS - 1 and above NS are refused; the arrays here have NS places.
  if (n > 3 && n != NS) {
    vesk_msgf(CC_BAD_NUMFOV, module, i2s(n));
    vesk_abnormal_exit();
  }
  const int32_t nch = ch.n;
  if (nch > CLD_CHANNELS) {
    vesk_msgf(CC_TOO_MANY_CHANNELS, module, i2s(nch), i2s(CLD_CHANNELS), "CLOUDMAT2");
    vesk_abnormal_exit();
  }
  std::fill(rp.eta, rp.eta + NS, 0.0f);
  double null_est[NS] = {};
  // Tuning corrections are in kelvin when this is set and need dB/dT to become radiances;
  // otherwise they are radiances already.
  const bool tune_bt = tune_info[0] == 1;

  // Sample channels: every good channel.
  for (int32_t k = 1; k <= nch; ++k) {
    const int32_t ich = ch.chan[k - 1] - MW_LAST;
    W.ivcld2[k - 1] = k;
    double sr = 0.0, st = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      sr += spots[j].radiances[ich - 1];
      st += spots[j].vesk_tune_cor[ich - 1];
    }
    W.mean[k - 1] = static_cast<float>(sr / n);
    W.r1cor[k - 1] = static_cast<float>(st / n);
    for (int32_t mm = 1; mm <= n; ++mm)
      W.smat[(k - 1) + (mm - 1) * LD] = W.mean[k - 1] - spots[n - mm].radiances[ich - 1];
    // The spot order is reversed in smat: with nine spots, eta 1 belongs to the last spot and eta
    // 9 to the first. etacheck must use the same order when it applies the etas.
    const float tuning = tune_bt ? W.r1cor[k - 1] * t.dbdt[k - 1] : W.r1cor[k - 1];
    // What the etas have to add to the spot mean to reach the tuned clear radiance.
    W.diffrad[k - 1] = ch.w.calc[k - 1] - W.mean[k - 1] + tuning;
    const float ne = nedn(ich), db = t.dbdt[k - 1], me = z.mdlerr_ir[ich - 1];
    // Independent errors add as squares. The instrument noise is divided by n because the mean of
    // n spots is used; the fixed 0.1 and the model error are in kelvin and are scaled by dB/dT.
    W.weight0[k - 1] = std::sqrt(ne * ne / static_cast<float>(n) + t.diffw[k - 1] * t.diffw[k - 1] +
                                 t.diffs[k - 1] * t.diffs[k - 1] + t.diffr[k - 1] * t.diffr[k - 1] +
                                 t.difft[k - 1] * t.difft[k - 1] + t.diffe[k - 1] * t.diffe[k - 1] +
                                 (0.1f * db) * (0.1f * db) + (me * db) * (me * db));
    W.weight1[k - 1] = W.weight0[k - 1] > 0.0f ? 1.0f / W.weight0[k - 1] : 0.0f;
  }

  float dmin[2] = {0.0f, 0.0f};
  float etapass[NS] = {};
  const int32_t ngoodch = nch;
  // With four channels or fewer, or once the spots are simply averaged, no etas are solved and the
  // spot means stand.
  if (ngoodch > 4 && state.all_spots_avg != 1) {
    for (int32_t a = 1; a <= nch; ++a)
      for (int32_t b = 1; b <= nch; ++b)
        W.chwgti[(a - 1) + (b - 1) * LD] =
            a == b ? W.weight0[a - 1] * W.weight0[a - 1]
                   : t.diffs[a - 1] * t.diffs[b - 1] + t.diffr[a - 1] * t.diffr[b - 1] + t.diffe[a - 1] * t.diffe[b - 1];
    int32_t flag1 = 0, errors = 0;
    dsymlinv1(W.chwgti, nch, LD, W.chwgt, flag1, W.inv_work, errors);
    eta_cal2(n, nch, W.ivcld2, W.smat, pass, W.chwgt, W.diffrad, etapass, dmin, nzeta, u, rp.etavar, W.lambda,
             W.uamat1, failflag);
    if (failflag != 0) return;
    std::copy(etapass, etapass + n, rp.eta);
    bigeig = static_cast<float>(W.lambda[0]);
  } else {
    nzeta = 0;
    std::fill(W.lambda, W.lambda + NS, 0.0);
    bigeig = 0.0f;
  }
  if (nzeta == 0) {
    std::fill(rp.eta, rp.eta + NS, 0.0f);
    std::fill(rp.etavar, rp.etavar + NS, 0.0);
    std::fill(u, u + NS * NS, 0.0);
  }

  // Residual diagnostics of the cleared radiances against the clear ones.
  double s1 = 0.0, s2 = 0.0, big = -1.0;
  int32_t kbig = 0;
  float dbig = 0.0f, dpbig = 0.0f;
  float resid[LD];
  for (int32_t k = 1; k <= nch; ++k) {
    float rcc = W.mean[k - 1];
    // The clearing equation: the spot mean plus each eta times that spot's contrast from the mean.
    for (int32_t mm = 1; mm <= n; ++mm) rcc += rp.eta[mm - 1] * W.smat[(k - 1) + (mm - 1) * LD];
    const float db = t.dbdt[k - 1];
    const float w = W.weight1[k - 1];
    const float d = ch.w.calc[k - 1] - rcc;
    const float dp = d + (tune_bt ? W.r1cor[k - 1] * db : W.r1cor[k - 1]);
    resid[k - 1] = dp;
    s1 += static_cast<double>(w) * dp * dp;
    s2 += static_cast<double>(w) * db * db;
    const double wd = std::fabs(static_cast<double>(w) * dp * dp);
    if (wd > big) {
      big = wd;
      kbig = k;
      dbig = d;
      dpbig = dp;
    }
  }
  if (s2 > 0.0 && kbig > 0) {
    const float db = t.dbdt[kbig - 1];
    // Dividing by the weighted squares of dB/dT turns the residual into kelvin: one channel with
    // weight 2, residual 0.5 and derivative 1 gives the root of 0.5 / 2, which is 0.5.
    rp.ccresid = static_cast<float>(std::sqrt(s1 / s2));
    rp.mainchan = ch.chan[kbig - 1] - MW_LAST;
    rp.mainbtdiffraw = db != 0.0f ? dbig / db : 0.0f;
    rp.mainbtdiff = db != 0.0f ? dpbig / db : 0.0f;
    const float mr = static_cast<float>(std::sqrt(big / s2));
    // mainresid is a root and has no sign of its own, so it takes the sign of the tuned difference
    // of the main channel.
    rp.mainresid = rp.mainbtdiff < 0.0f ? -mr : mr;
  } else {
    rp.ccresid = 0.0f;
  }

  // Components the etas leave unresolved: their residual projection beyond the noise.
  if (state.all_spots_avg != 1 && nzeta > 0 && nzeta < n) {
    for (int32_t j = 1; j <= n; ++j) {
      if (W.lambda[j - 1] <= 0.001) continue;
      double s = 0.0;
      for (int32_t k = 1; k <= nch; ++k) s += W.uamat1[(j - 1) + (k - 1) * NS] * resid[k - 1];
      // Squared amplitude the component would still need. With a projection of 20 and an
      // eigenvalue of 100 it is 0.04; against a variance of 0.01, the excess of 0.03 is added to
      // etavar.
      const double v = s * s / (W.lambda[j - 1] * W.lambda[j - 1]);
      if (v > rp.etavar[j - 1]) {
        null_est[j - 1] = v - rp.etavar[j - 1];
        // nzeta grows to take in this component, so that the noise sum in etacheck covers it. Its
        // eta contribution stays as solved.
        nzeta = std::max(nzeta, j);
      }
    }
    for (int32_t j = 1; j <= nzeta; ++j) rp.etavar[j - 1] += null_est[j - 1];
  }
  bigeig = static_cast<float>(W.lambda[0]);
}

// One clearing pass. pass goes up by one on each call, so the caller starts it one below the first
// pass number. A failflag that is already nonzero on entry stops the pass at once. Failures return
// rc 16 before the cleared radiances are written; success returns 0.
void etacheck(level2_data& state, const vesk_l1b_footprint* spots, vesk_l1b_footprint& cc, int32_t& pass,
              float& ampl_eta, int32_t& rc, ret_parm& rp, level2_data& err, const int32_t& ifov, float& qualcld,
              int32_t& failflag, float* qnedn) {
  static const char* module = "etacheck()";
  const zorb_ret_control_block& z = zorb_ret_control;
  pass_work& W = pw;
  cloud_channels& ch = W.ch;
  const int32_t n = std::clamp(z.numfov, 1, NS);
  const float rootn = std::sqrt(static_cast<float>(n));

  // Reset.
  for (int32_t i = 0; i < NCH; ++i) {
    W.tryavg[i] = 0;
    rp.clrvar[i] = 0.0f;
    rp.ampl_chan[i] = 1.0f;
    for (int32_t j = 0; j < n; ++j) rp.etaproj[j][i] = 0.0f;
  }

  // Good channels and the channel-count rule.
  ch.n = cloud_good_channels(spots, ch.chan, module, "ETACHECK");
  // With 50 listed channels the limit is 42.5, so at least 43 must be good.
  if (static_cast<float>(ch.n) < 0.85f * static_cast<float>(z.nchcld)) failflag = 1;
  ++pass;
  if (failflag != 0) {
    qualcld = L2_FILL;
    ampl_eta = 1.0f;
    vesk_msgf(CC_TOO_FEW_CHANNELS, module, i2s(pass));
    rc = 16;
    return;
  }

  // The clear state of the good channels.
  emissrho(ch.n, ch.chan, state.emismwpar, ch.w.e, ch.w.rho, state.TSurfStd, rp, ifov);
  const float sec = 1.0f;
  const int32_t comptau = 1;
  step_model.forward(state, ch.n, ch.chan, cc, no_amsu, no_hsb, sec, sec, comptau, true, ch.w);
  cloud_error_terms(state, err, rp, ch, W.terms);

  // Cloud heights and fractions.
  float resid = 0.0f, residold = 0.0f, noiset = 0.0f;
  cloudhgt(state, spots, pass, resid, residold, noiset, rp, err, ifov, qualcld, failflag, ch, W.terms);
  if (failflag != 0) {
    vesk_msgf(CC_CLOUD_HEIGHT_FAILED, module, i2s(pass));
    rc = 16;
    return;
  }

  // The etas.
  int32_t nzeta = 0;
  float bigeig = 0.0f;
  cloudmat2(pass, state, spots, rp, nzeta, W.u, ifov, failflag, ch, W.terms, bigeig);
  if (failflag != 0) {
    vesk_msgf(CC_ETA_SOLVER_FAILED, module, i2s(pass));
    rc = 16;
    return;
  }
  if (control.print_level[0] > 2) vesk_msgf(CC_COMPONENTS, module, i2s(pass), i2s(nzeta));

  const bool first = pass == 0 && nzeta == 0;
  const bool first_final = pass == 1 && nzeta == 0 && state.no_initial == 1;
  // Once set, the flag stays set in this state, and later calls of cloudmat2 then skip the eta
  // solution.
  state.all_spots_avg = (first || first_final || state.all_spots_avg == 1) ? 1 : 0;

  // Noise amplification of the etas.
  double s = 0.0;
  for (int32_t m = 0; m < n; ++m) s += rp.eta[m];
  // In the cleared radiance spot m has the weight ebar minus its eta, and the amplification is the
  // root of the summed squares of these weights. Nine zero etas give nine weights of 1/9, hence
  // 1/3; two spots with etas 0.5 and 0 give weights 0.25 and 0.75, hence 0.79.
  const double ebar = (s + 1.0) / n;
  double a2 = 0.0;
  for (int32_t m = 0; m < n; ++m) a2 += (ebar - rp.eta[m]) * (ebar - rp.eta[m]);
  ampl_eta = static_cast<float>(std::sqrt(a2));
  if (pass == 1) state.fcc_contrast1 = ampl_eta;
  if (pass == 3) state.fcc_contrast2 = ampl_eta;
  rp.ampl_eta = ampl_eta;

  // Channels above the cloud and the stratospheric channels are averaged.
  avchan(NCH, L2_CLOUD_LAYERS, W.tryavg, z.useclhtret, &z.senspres[0][0], ifov, state.PCldTopStd, state.cldfrc_mean,
         ZORB_IR);
  // (The stratospheric channels follow the AMSU-A channels in the microwave step's list.)
  for (int32_t l = 0; l < z.nchmwtemp && l < ZORB_FREQS; ++l) {
    const int32_t c = z.ivamsu[l];
    // List entries up to MW_LAST are microwave channels and have no place in tryavg.
    if (c > MW_LAST && c - MW_LAST <= NCH) W.tryavg[c - MW_LAST - 1] = 1;
  }

  if (std::fabs(rp.eta[0] - 9999.0f) < 1.0f) {
    vesk_msgf(CC_TOO_FEW_CHANNELS, module, i2s(pass));
    rc = 16;
    return;
  }

  // The cleared radiances and their noise.
  const double* u = W.u;
  double wsum = 0.0;
  int32_t wcount = 0;
  float drx[NS];
  for (int32_t i = 1; i <= NCH; ++i) {
    float r[NS];
    bool fill = false;
    for (int32_t j = 0; j < n; ++j) {
      r[j] = spots[j].radiances[i - 1];
      fill = fill || is_fill(r[j]);
    }
    // A fill value in one spot spoils both the mean and the contrasts, so the channel is filled in
    // each output.
    if (fill) {
      cc.radiances[i - 1] = L2_FILL;
      rp.nedt_cc[i - 1] = rp.ampl_chan[i - 1] = rp.nedn_cc[i - 1] = rp.clrvar[i - 1] = L2_FILL;
      for (int32_t j = 0; j < n; ++j) rp.etaproj[j][i - 1] = L2_FILL;
      continue;
    }
    float sum = 0.0f;
    for (int32_t j = 0; j < n; ++j) sum += r[j];
    const float mean = sum / static_cast<float>(n);
    if (state.all_spots_avg == 1) {
      W.tryavg[i - 1] = 1;
    } else if (W.tryavg[i - 1] == 1) {
      float v = 0.0f;
      for (int32_t j = 0; j < n; ++j) v += (r[j] - mean) * (r[j] - mean);
      v /= static_cast<float>(n);
      const float sd = v > 0.0f ? std::sqrt(v) : 0.0f;
      // If the spots differ by more than twice the noise, the channel does see cloud and goes back
      // to the etas: with noise 0.1, a scatter of 0.25 is too much.
      if (sd > 2.0f * nedn(i)) W.tryavg[i - 1] = 0;
    }
    const bool avg = W.tryavg[i - 1] == 1;
    float rcc = mean;
    if (!avg) {
      for (int32_t m = 1; m <= n; ++m) {
        // Same reversed spot order as smat in cloudmat2, otherwise the etas would act on the wrong
        // spots.
        drx[m - 1] = mean - r[n - m];
        rcc += rp.eta[m - 1] * drx[m - 1];
      }
    }
    cc.radiances[i - 1] = rcc;

    const float freq = wavenumber(i);
    float rbt = rcc, bt = -1.0f;
    if (rcc > 0.0f) {
      bt = brtemp(freq, rcc);
    } else {
      // A cleared radiance of zero or less has no brightness temperature. The mean of the first
      // two spots stands in for the derivative and the window sum, while the stored radiance stays
      // as computed.
      rbt = n >= 2 ? 0.5f * (r[0] + r[1]) : r[0];
      bt = rbt > 0.0f ? brtemp(freq, rbt) : -1.0f;
    }
    // The floor of 180 K also catches the -1 marker and keeps dB/dT from becoming tiny where it is
    // used as a divisor.
    bt = std::max(bt, 180.0f);
    const float db = dbdt(freq, bt);
    const float ne = nedn(i);
    const float nedt = ne / db;
    if (freq > 800.0f && freq < 900.0f) {
      ++wcount;
      wsum += (rbt - mean) / db;
    }
    rp.nedt_cc[i - 1] = std::fabs(nedt);
    if (avg) {
      rp.ampl_chan[i - 1] = 1.0f / rootn;
      rp.clrvar[i - 1] = 0.0f;
      for (int32_t j = 0; j < n; ++j) rp.etaproj[j][i - 1] = 0.0f;
      rp.nedt_cc[i - 1] = std::fabs(nedt) / rootn;
      rp.nedn_cc[i - 1] = ne / rootn;
    } else {
      rp.ampl_chan[i - 1] = ampl_eta;
      float noise = 0.0f;
      for (int32_t j = 1; j <= nzeta; ++j) {
        double p = 0.0;
        // Projects the channel's contrasts on component j. Its square times the variance of the
        // component is the share of the eta error in this channel's noise.
        for (int32_t m = 1; m <= n; ++m) p += static_cast<double>(drx[m - 1]) * u[(m - 1) + (j - 1) * NS];
        rp.etaproj[j - 1][i - 1] = static_cast<float>(p);
        noise += static_cast<float>(rp.etavar[j - 1]) * rp.etaproj[j - 1][i - 1] * rp.etaproj[j - 1][i - 1];
      }
      rp.clrvar[i - 1] = std::fabs(noise);
      // Instrument noise grown by the etas and the error of the etas themselves add as squares;
      // dividing by db squared brings the second to kelvin.
      rp.nedt_cc[i - 1] = std::sqrt((std::fabs(nedt) * ampl_eta) * (std::fabs(nedt) * ampl_eta) +
                                    std::fabs(noise) / (db * db));
      rp.nedn_cc[i - 1] = std::sqrt((ne * ampl_eta) * (ne * ampl_eta) + std::fabs(noise));
    }
  }
  const double window = wcount > 0 ? wsum / wcount : static_cast<double>(L2_FILL);

  // Range screening and the noise of the valid cleared channels.
  for (int32_t i = 1; i <= NCH; ++i) {
    float& r = cc.radiances[i - 1];
    // Out-of-range channels become fill here, so the next test leaves their qnedn entry as the
    // caller set it.
    if (!isVeskBadRad(r, i) && isVeskBadIRBTRange(r, i, state.dn)) r = L2_FILL;
    if (!isVeskBadRad(r, i)) {
      const float a = nedn(i) * rp.ampl_chan[i - 1];
      qnedn[i - 1] = std::sqrt(a * a + rp.clrvar[i - 1]);
    }
  }

  // Long-wave window clear test.
  const float limit = 100.0f * state.landFrac + 125.0f;
  const bool tested = (pass == 0 && bigeig <= limit) || (pass == 1 && bigeig <= limit && state.no_initial == 1);
  if (tested)
    rp.clear_lw = std::fabs(window) < 0.1 ? 1 : 0;
  else
    rp.clear_lw = rp.clear_lw == 1 ? 1 : 0;

  // Clearing parameters of the record, in spot order.
  float* cp = &cc.CldClearParam[0][0];
  for (int32_t k = 1; k <= NS; ++k)
    cp[k - 1] = state.all_spots_avg == 1 || k > n ? 0.0f : rp.eta[n - k];

  if (control.print_level[0] > 1) vesk_msgf(CC_PASS_DONE, module, i2s(pass));
  if (control.print_level[0] > 2) vesk_msgf(CC_PASS_RECORD, module);

  const int32_t full = 1;
  compute_vesk_tuning_cor(ifov, cc.radiances, cc.vesk_tune_cor, full);
  rc = 0;
}
