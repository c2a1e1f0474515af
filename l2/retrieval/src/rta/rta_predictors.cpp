// Layer predictors of the infrared fast model: functions of the path secant, the layer
// temperature and the absorber amounts relative to the reference profile of the
// coefficient store, with running sums over the layers above. Single precision throughout.
//
// A predictor whose formula divides zero by zero (no water, ozone, CO or methane down to the
// layer) is 0, so that no invalid number reaches an optical depth.
#include <cmath>
#include <cstdint>

#include "l2_rta.h"

namespace {

const vesk_rta_store& S = vesk_rta_common;

// num / den, 0 when den is 0 (num is then 0 as well).
inline float ratio0(float num, float den) { return den != 0.0f ? num / den : 0.0f; }

// The predictor blocks of one path.
struct path_blocks {
  float (*con)[RTA_NCON];
  float (*fix)[RTA_NFIX];
  float (*wat)[RTA_NWAT];
  float (*ozo)[RTA_NOZO];
  float (*co)[RTA_NCO];
  float (*co2)[RTA_NCO2];
  float (*ch4)[RTA_NCH4];   // view path only
  const float* sec;
};

void path_predictors(const int32_t nlay, const float* tlayer, const float* h2o, const float* o3, pdvar& pd,
                     const path_blocks& b) {
  const int32_t ltop = S.ltop;
  const bool trace = pd.trace_on == 1;
  const float* P = S.rta_play_atm;
  // Running sums from ltop down to the current layer.
  float sw_w = 0, sw_wref = 0, sw_o = 0, sw_oref = 0, s_o = 0, s_oref = 0;
  float sw_c = 0, sw_cref = 0, sw_m = 0, sw_mref = 0;
  float pn = 0, tz_sum = 0, tazo_sum = 0, tazm_sum = 0;
  // The layer above: Tr, dT, ao and sec * am.
  float tr_up = 0, dt_up = 0, ao_up = 0, secam_up = 0;

  for (int32_t L = ltop; L <= nlay; ++L) {
    const int32_t i = L - 1;
    const float w = L == ltop ? P[i] * (P[i + 1] - P[i]) : P[i] * (P[i] - P[i - 1]);
    const float T = tlayer[i];
    const float Tr = T / S.tref[i];
    const float dT = T - S.tref[i];
    const float W = h2o[i], O = o3[i];
    const float aw = W / S.wref[i];
    const float ao = O / S.oref[i];
    const float s = b.sec[i];
    const float gs = pd.gscal[i];

    sw_w += w * W;
    sw_wref += w * S.wref[i];
    sw_o += w * O;
    sw_oref += w * S.oref[i];
    s_o += O;
    s_oref += S.oref[i];
    const float AWZ = sw_w / sw_wref;
    const float AOZ = sw_o / sw_oref;
    const float XZ = s_o / s_oref;
    float ACZ, AMZ, ac = 0, am;
    if (trace) {
      ac = pd.co_prof[i] / S.cref[i];
      am = pd.ch4_prof[i] / S.mref[i];
      sw_c += w * pd.co_prof[i];
      sw_cref += w * S.cref[i];
      sw_m += w * pd.ch4_prof[i];
      sw_mref += w * S.mref[i];
      ACZ = sw_c / sw_cref;
      AMZ = sw_m / sw_mref;
    } else {
      ACZ = pd.pco[i][11];
      AMZ = pd.pch4[i][10];
      am = pd.pch4[i][9];
    }
    float TZ = 0, TAZ_O = 0, TAZ_M = 0;
    if (L > ltop) {
      pn += w;
      tz_sum += w * tr_up;
      tazo_sum += w * dt_up * ao_up;
      tazm_sum += w * tr_up * secam_up;
      TZ = tz_sum / pn;
      TAZ_O = tazo_sum / pn;
      TAZ_M = tazm_sum / pn;
    }
    tr_up = Tr;
    dt_up = dT;
    ao_up = ao;
    secam_up = pd.secv[i] * am;

    const float Tr2 = Tr * Tr, Tr4 = Tr2 * Tr2;
    const float s2 = s * s;

    // Water continuum.
    const float G = s * aw;
    float* cp = b.con[i];
    cp[0] = G / Tr2;
    cp[1] = G * aw / Tr4;
    cp[2] = G / Tr;
    cp[3] = G * aw / Tr;
    cp[4] = G * aw / Tr2;
    cp[5] = G / Tr4;
    cp[6] = G;

    // Fixed gases.
    float* f = b.fix[i];
    f[0] = s;
    f[1] = s2;
    f[2] = s * Tr;
    f[3] = s * Tr2;
    f[4] = Tr;
    f[5] = Tr2;
    f[6] = s * TZ;
    f[7] = s * TZ / Tr;
    f[8] = s2 * Tr;
    f[9] = s2 * s;
    f[10] = std::sqrt(s);
    f[11] = s2 * TZ;
    f[12] = TZ;
    f[13] = std::sqrt(Tr);
    for (int k = 0; k < 14; ++k) f[k] *= gs;

    // Water lines.
    const float sG = std::sqrt(G), qG = std::sqrt(sG);
    const float R = ratio0(G * aw, AWZ);
    const float sXZ = s * XZ;
    float* wp = b.wat[i];
    wp[0] = G;
    wp[1] = sG;
    wp[2] = R;
    wp[3] = G * dT;
    wp[4] = G * G;
    wp[5] = sG * dT;
    wp[6] = qG;
    wp[7] = ratio0(R, sG);
    wp[8] = G * G * G;
    wp[9] = aw;
    wp[10] = G * dT * std::fabs(dT);
    wp[11] = G * sXZ;
    wp[12] = G * sXZ * sXZ;
    wp[13] = sG * s * AMZ;
    wp[14] = G * s;
    wp[15] = G * ACZ * s;
    wp[16] = G * dT * s;
    wp[17] = G * sG;
    wp[18] = G * sG * dT;
    wp[19] = R * sG;
    wp[20] = G * qG;
    wp[21] = G * R;
    wp[22] = G * aw;
    wp[23] = ratio0(G * G, qG);
    wp[24] = ratio0(G, qG);

    // Ozone.
    const float K = s * ao, sK = std::sqrt(K);
    float* op = b.ozo[i];
    op[0] = K;
    op[1] = sK;
    op[2] = K * dT;
    op[3] = K * K;
    op[4] = sK * dT;
    op[5] = ratio0(K * ao, XZ);
    op[6] = ratio0(sK * ao, XZ);
    op[7] = ratio0(K * AOZ, XZ);
    op[8] = K * std::sqrt(sXZ);
    op[9] = K * TAZ_O * s;
    op[10] = K * sK;
    op[11] = K * s;
    op[12] = K * ratio0(K, XZ) * ao;
    op[13] = K * K * K;
    op[14] = ao;

    // Carbon monoxide: predictors 3 and 6 follow the temperature on every call.
    float* c = b.co[i];
    if (trace) {
      const float I = s * ac, sI = std::sqrt(I);
      const float rel = ratio0(I * ac, ACZ);
      c[0] = I;
      c[1] = sI;
      c[3] = I * I;
      c[4] = rel;
      c[6] = std::sqrt(sI);
      c[7] = ratio0(rel, sI);
      c[8] = ac;
      c[9] = I * s;
      c[10] = sI * s;
      c[11] = ACZ;
    }
    c[2] = c[0] * dT;
    c[5] = c[1] * dT;

    // Methane (view path): predictors 3 and 7 follow the temperature on every call.
    if (b.ch4) {
      float* m = b.ch4[i];
      if (trace) {
        const float M = s * am;
        m[0] = M;
        m[1] = std::sqrt(M);
        m[3] = M * M;
        m[4] = M * s;
        m[5] = s * AMZ;
        m[7] = s * TAZ_M;
        m[8] = std::sqrt(s * AMZ);
        m[9] = am;
        m[10] = AMZ;
      }
      m[2] = m[0] * dT;
      m[6] = m[9] * dT;
    }

    // CO2 perturbation: the first predictor follows the trace gases only.
    const float q = pd.co2scl * gs;
    float* c2 = b.co2[i];
    if (trace) c2[0] = s * q;
    c2[1] = Tr * q;
    c2[2] = s * Tr * q;
    c2[3] = s * Tr2 * q;
  }
}

}  // namespace

void layer_predictors(const int32_t& nlay, const float* tlayer, const float* h2o, const float* o3, pdvar& pd) {
  const path_blocks view{pd.pcon, pd.pfix, pd.pwat, pd.pozo, pd.pco, pd.pco2, pd.pch4, pd.secv};
  path_predictors(nlay, tlayer, h2o, o3, pd, view);
  if (pd.solzen < 90.0f) {
    const path_blocks sun{pd.pcon_s, pd.pfix_s, pd.pwat_s, pd.pozo_s, pd.pco_s, pd.pco2_s, nullptr,
                          pd.solzen <= 80.0f ? pd.secs : pd.secs80};
    path_predictors(nlay, tlayer, h2o, o3, pd, sun);
  }
}
