// The two cloud-clearing passes of a field of regard (cloud_clearing_1, zorb_cloud_clearing),
// the spot and HSB averages they start from (zorb_average_radiances) and their surface
// set-up (first-guess hinge set from the sea and land models, hinge errors, spot means).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "l2_blocks.h"
#include "l2_emissivity.h"
#include "l2_planck.h"
#include "qa_support_globals.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_clouds.h"
#include "zorb_gas_steps.h"
#include "zorb_olr.h"
#include "zorb_passes.h"
#include "zorb_ret_control.h"
#include "zorb_steps.h"
#include "zorb_surface_steps.h"

namespace {

constexpr int32_t NCH = RET_PARM_CHANNELS;
constexpr int32_t NH = MASUDA_POINTS;
constexpr float SPLIT = 1900.0f;   // the short-wave side of the surface hinges, cm-1
constexpr float PI = 3.14159274f;
constexpr int32_t LEVELS = 100;

bool is_fill(float x) { return std::fabs(x / L2_FILL - 1.0f) < 1e-6f; }

// At least one spot is assumed, so the means and the root of the count never divide by zero.
int32_t spot_count() { return std::clamp(zorb_ret_control.numfov, 1, RET_PARM_SPOTS); }

// The hinge tables of the surface set-up.
struct surface_set {
  // Both sea sets are on the masuda_freq grid; their difference shows how sensitive the emissivity
  // is to the wind error.
  float sea[NH], sea_pert[NH];
  float emis[NH], rho[NH];
  float sea_emis_err[NH], sea_rho_err[NH];
};

// Private state of the passes.
struct pass_state {
  level2_data l2d_c;   // output of the microwave step
  // Counter handed to etacheck, which raises it before use: a start of -1 makes the first clearing
  // pass 0, a start of 0 makes it pass 1.
  int32_t iter_eta = 0;
  float ampl_eta = 0.0f, qualcld = 0.0f;
  // Failure flag shared by the microwave steps and etacheck. It is cleared only at the start of a
  // pass, and etacheck stops when it finds it nonzero.
  int32_t rcode = 0;
  float qnedn_ccr[NCH];
  float amsu_bias = 0.0f, amsu_rms = 0.0f;
  surface_set s;
};
// Static storage, one block for each of the two entry functions, so neither function can run twice
// at the same time.
pass_state ps1, ps2;

// A QA-support record of a pass: label "ScanSet=sss,Footprint=fff,Desc=...,File=...,
// Line=llll" with a NUL, into the label area of qafile, then the record.
void qa(int32_t type, int32_t ifov, const char* desc, const char* file, int32_t line, const void* record) {
  if (qa_support_output != 1 || step_qa_support == nullptr) return;
  int32_t size = 0;
  switch (type) {
    case 0: size = static_cast<int32_t>(sizeof(vesk_l1b_footprint)); break;
    case 2: size = static_cast<int32_t>(sizeof(hsb_l1b_footprint)); break;
    case 4: size = static_cast<int32_t>(sizeof(level2_data)); break;
    default: size = sizeof_ret_parm; break;
  }
  char text[STEP_LABEL + 64];
  const int len = std::snprintf(text, sizeof text, "ScanSet=%03d,Footprint=%03d,Desc=%s,File=%s,Line=%04d", scan_set,
                                ifov, desc, file, line);
  char* label = qafile + QAFILE_LABEL_AT;
  // snprintf returns the length it wanted, which may exceed the label area, or a negative value on
  // error. The clamp leaves room for the final NUL in both cases.
  const int keep = std::clamp(len, 0, STEP_LABEL - 1);
  std::memset(label, ' ', STEP_LABEL);
  std::memcpy(label, text, static_cast<size_t>(keep));
  label[keep] = '\0';
  step_qa_support(type, label, size, record);
}

void sub_label(level2_data& a, level2_data& b, const char* text) {
  cc_label(a.stage_label2, text);
  cc_label(b.stage_label2, text);
}

// Steps 2 to 4 of the set-up: sea emissivities at the 42 hinges (and for the perturbed wind),
// land emissivity and reflectivity, and their blend by the land weight g.
void surface_hinges(const level2_data& state, float g, int32_t modis, surface_set& s) {
  const zorb_ret_control_block& z = zorb_ret_control;
  float memis[MODIS_BANDS], mrho[MODIS_BANDS];
  for (int32_t b = 0; b < MODIS_BANDS; ++b) {
    memis[b] = state.MODIS_emis[b];
    mrho[b] = (1.0f - memis[b]) / PI;
    // Values under 0.3, negative fill included, count as missing and are replaced by fixed land
    // values for the long-wave or short-wave side.
    if (memis[b] < 0.3f) {
      memis[b] = modis_freq_wn[b] < SPLIT ? 0.96f : 0.94f;
      mrho[b] = 0.02f;
    }
  }
  // Two runs that differ only in the wind; the second adds the wind error and serves the error
  // estimate below.
  masuda(masuda_freq, s.sea, NH, z.wind, state.satzen);
  const float wind2 = z.wind + z.winderr;
  masuda(masuda_freq, s.sea_pert, NH, wind2, state.satzen);
  const int32_t iprt = 0, k0 = 0;
  const float unused = 0.0f;
  for (int32_t k = 0; k < NH; ++k) {
    float le = 0.0f, lr = 0.0f;
    // Surface classes above 2 take a fixed emissivity at all hinges, ahead of the MODIS bands.
    // Without either source, constants for the two spectral sides are used.
    if (state.MWSurfClass > 2) {
      le = 0.992f;
      lr = (1.0f - 0.992f) / PI;
    } else if (modis != 0) {
      getemis_ret(iprt, MODIS_BANDS, modis_freq_wn, masuda_freq[k], memis, mrho, unused, le, lr, k0, unused);
    } else {
      le = masuda_freq[k] < SPLIT ? 0.96f : 0.94f;
      lr = 0.02f;
    }
    // Reflectivity of a surface that scatters evenly: an emissivity of 0.98 gives 0.02 / pi, about
    // 0.0064.
    const float sr = (1.0f - s.sea[k]) / PI, sr2 = (1.0f - s.sea_pert[k]) / PI;
    // With a land weight of 0.25, land at 0.96 and sea at 0.99, the blend is 0.24 + 0.7425 =
    // 0.9825.
    s.emis[k] = g * le + (1.0f - g) * s.sea[k];
    s.rho[k] = g * lr + (1.0f - g) * sr;
    // The floors keep the error above zero where the wind change hardly alters the emissivity.
    s.sea_emis_err[k] = std::max(std::fabs(s.sea_pert[k] - s.sea[k]), 0.005f);
    s.sea_rho_err[k] = std::max(std::fabs(sr2 - sr), 0.001f);
  }
}

// Interpolation of a hinge set (n points at freq with e, r) to wavenumber f.
void at_hinge(int32_t n, const float* freq, const float* e, const float* r, float f, float& eo, float& ro) {
  eo = ro = 0.0f;
  // An empty hinge set gives zeros instead of reaching the interpolation.
  if (n < 1) return;
  const int32_t iprt = 0, k0 = 0;
  const float unused = 0.0f;
  getemis_ret(iprt, std::min(n, RET_PARM_HINGES), freq, f, e, r, unused, eo, ro, k0, unused);
}

// Errors at the retrieval hinges: land a-priori and null errors from l2d_zorb_err0 and
// l2d_zorb_nullerr, blended with the sea errors of s by the land weight g (sea: none).
void hinge_errors(float g, const surface_set* sea, ret_parm& rp) {
  const zorb_ret_control_block& z = zorb_ret_control;
  const level2_data& a = l2d_zorb_err0;
  const level2_data& nl = l2d_zorb_nullerr;
  // Without a sea set the land errors count in full, whatever g is.
  const float gs = sea ? 1.0f - g : 0.0f;
  const float gl = sea ? g : 1.0f;
  // One set of hinges: the errors of the emissivity (rho false) or of the reflectivity.
  auto set = [&](int32_t n, const float* freq, bool rho, float sea_null, float* out, float* out_null) {
    for (int32_t k = 0; k < std::min(n, RET_PARM_HINGES); ++k) {
      float ae, ar, ne, nr, se = 0.0f, sr = 0.0f;
      at_hinge(a.numHingeSurf, a.freqEmis, a.emisIRStd, a.rhoIRStd, freq[k], ae, ar);
      at_hinge(nl.numHingeSurf, nl.freqEmis, nl.emisIRStd, nl.rhoIRStd, freq[k], ne, nr);
      if (sea) at_hinge(NH, masuda_freq, sea->sea_emis_err, sea->sea_rho_err, freq[k], se, sr);
      out[k] = gl * (rho ? ar : ae) + gs * (rho ? sr : se);
      out_null[k] = gl * (rho ? nr : ne) + gs * sea_null;
    }
  };
  set(z.numemret, z.freqemret, false, 0.005f, rp.emiserr, rp.emisnull);
  set(z.numrhoret, z.freqrhoret, true, 0.001f, rp.rhoerr_hinge, rp.rhonull);
}

// Copies the blended hinge set into rp as the first guess. nhinge_rho is left alone, so callers
// that need it set it themselves.
void first_guess_from(const surface_set& s, ret_parm& rp) {
  rp.nhinge_emis = NH;
  for (int32_t k = 0; k < NH; ++k) {
    rp.freq_fg[k] = masuda_freq[k];
    rp.emis_fg[k] = s.emis[k];
    rp.rho_fg[k] = s.rho[k];
  }
}

// Step 6 of the set-up: the cloud-cleared record holds the spot means before any clearing.
void spot_means(const vesk_l1b_footprint* spots, vesk_l1b_footprint& ccrec, ret_parm& rp) {
  const int32_t n = spot_count();
  const float rootn = std::sqrt(static_cast<float>(n));
  for (int32_t i = 1; i <= NCH; ++i) {
    bool fill = false;
    float sum = 0.0f;
    for (int32_t j = 0; j < n; ++j) {
      const float r = spots[j].radiances[i - 1];
      fill = fill || is_fill(r);
      sum += r;
    }
    // The sum may already contain the fill value, so the mean is dropped when one spot is filled.
    if (fill) {
      ccrec.radiances[i - 1] = L2_FILL;
      rp.nedt_cc[i - 1] = rp.ampl_chan[i - 1] = rp.clrvar[i - 1] = L2_FILL;
      continue;
    }
    const float mean = sum / static_cast<float>(n);
    ccrec.radiances[i - 1] = mean;
    rp.clrvar[i - 1] = 0.0f;
    rp.ampl_chan[i - 1] = 1.0f / rootn;
    const int32_t slot = freqs_ir_index(i);
    const float nu = freqs.freq[slot];
    float rb = mean;
    // A mean of zero or less has no brightness temperature, so the first two spots are tried, and
    // after that 180 K. This affects only the noise in kelvin, not the stored mean.
    if (rb <= 0.0f) rb = n >= 2 ? 0.5f * (spots[0].radiances[i - 1] + spots[1].radiances[i - 1]) : spots[0].radiances[i - 1];
    float bt = rb > 0.0f ? brtemp(nu, rb) : 180.0f;
    if (mean <= 0.0f) bt = std::max(bt, 180.0f);
    rp.nedt_cc[i - 1] = std::fabs(freqs.noise[slot] / dbdt(nu, bt)) / rootn;
  }
}

// Effective noise amplification of a clearing: the root mean square of qnedn / NEdN over the
// valid infrared channels of the surface list; -9999 after a failed clearing or without one.
float effective_amplification(int32_t rc, const vesk_l1b_footprint& ccrec, const float* qnedn) {
  if (rc != 0) return L2_FILL;
  const zorb_ret_control_block& z = zorb_ret_control;
  double sum = 0.0;
  int32_t m = 0;
  for (int32_t l = 0; l < z.nchsurf && l < ZORB_FREQS; ++l) {
    const int32_t c = z.ichsurf[l];
    // The list holds combined numbers: 1 to 20 are microwave channels, and the infrared number is
    // the rest after subtracting 20.
    if (c <= 20 || c - 20 > NCH) continue;
    const int32_t i = c - 20;
    if (isVeskBadRad(ccrec.radiances[i - 1], i)) continue;
    // Ratio of the noise after clearing to the noise of a single spot. Two channels with ratios
    // 1/3 and 1 give the root of (0.111 + 1) / 2, about 0.75.
    const double q = qnedn[i - 1] / freqs.noise[freqs_ir_index(i)];
    sum += q * q;
    ++m;
  }
  return m > 0 ? static_cast<float>(std::sqrt(sum / m)) : L2_FILL;
}

// Appends values to the record's diagnostics list while they fit its 30 places.
void append_diag(level2_data& r, std::initializer_list<float> v) {
  constexpr int32_t PLACES = static_cast<int32_t>(sizeof r.diagval / sizeof r.diagval[0]);
  for (float x : v) {
    // Values beyond the last place are dropped without a message; a negative count stops the
    // append before it can index in front of the array.
    if (r.ndiag < 0 || r.ndiag >= PLACES) return;
    r.diagval[r.ndiag++] = x;
  }
}

// The cloud-cleared record's geolocation from the state, the view words from spot 5.
void cc_geolocation(const level2_data& state, const vesk_l1b_footprint* spots, vesk_l1b_footprint& ccrec) {
  ccrec.geo.Latitude = state.Latitude;
  ccrec.geo.Longitude = state.Longitude;
  // With fewer than five spots the last one is used, so the index stays inside the array.
  const int32_t centre = std::min(5, spot_count()) - 1;
  ccrec.geo.sat_height = spots[centre].geo.sat_height;
  ccrec.geo.scanang = spots[centre].geo.scanang;
}

// The a-priori errors of the initial pass.
void apriori_errors(level2_data& err) {
  // Copied field by field, so the parts of err not named here keep what the caller had in them.
  const level2_data& a = l2d_zorb_err0;
  err.TSurfStd = a.TSurfStd;
  err.numHingeSurf = a.numHingeSurf;
  std::copy(std::begin(a.freqEmis), std::end(a.freqEmis), err.freqEmis);
  std::copy(std::begin(a.emisIRStd), std::end(a.emisIRStd), err.emisIRStd);
  std::copy(std::begin(a.rhoIRStd), std::end(a.rhoIRStd), err.rhoIRStd);
  std::copy(std::begin(a.TAirSup), std::end(a.TAirSup), err.TAirSup);
  std::copy(std::begin(a.H2OCDSup), std::end(a.H2OCDSup), err.H2OCDSup);
  std::copy(std::begin(a.O3CDSup), std::end(a.O3CDSup), err.O3CDSup);
  std::copy(std::begin(a.lwCDSup), std::end(a.lwCDSup), err.lwCDSup);
  std::copy(std::begin(a.COCDSup), std::end(a.COCDSup), err.COCDSup);
  err.numCloud = a.numCloud;
  std::copy(std::begin(a.PCldTopStd), std::end(a.PCldTopStd), err.PCldTopStd);
  std::copy(std::begin(a.TCldTopStd), std::end(a.TCldTopStd), err.TCldTopStd);
  std::copy(std::begin(a.cldfrc_mean), std::end(a.cldfrc_mean), err.cldfrc_mean);
  std::memcpy(err.cldfrc_spot, a.cldfrc_spot, sizeof err.cldfrc_spot);
}

// The microwave temperature step (into the pass's l2d_c), its AMSU-A residuals and the
// microwave water step (back into state), with their labels and QA-support records.
struct mw_labels {
  const char* amsu;
  const char* bt;
  int32_t amsu_line, water_line;
};
void microwave_steps(pass_state& P, level2_data& best, level2_data& state, const vesk_l1b_footprint& ccrec,
                     const amsu_l1b_footprint& amsu, const hsb_l1b_footprint& hsbavg, ret_parm& rp, level2_data& err,
                     int32_t ifov, const char* file, const mw_labels& l) {
  const int32_t isurf = 1, icorr = 0, mw_mode = 1, step_pass = 1, rc_init = 0;
  float qualams = 0.0f, qualwat = 0.0f;
  // The state goes from one record to the other and back: the temperature step reads state and
  // writes c, the residuals are taken on c, and the water step reads c and writes state. Both
  // records therefore matter, and the order cannot be changed.
  level2_data& c = P.l2d_c;
  sub_label(best, state, l.amsu);
  retamsuc(ccrec, amsu, hsbavg, state, c, rp, isurf, err, step_pass, icorr, ifov, qualams, P.rcode);
  qa(4, ifov, "AMSU_Only_retrieval", file, l.amsu_line, &c);
  sub_label(best, state, l.bt);
  btamsu(c, amsu, P.amsu_bias, P.amsu_rms, rp, ifov);
  sub_label(best, state, "retwatc");
  retwatc(ccrec, amsu, hsbavg, c, state, rp, mw_mode, err, rc_init, ifov, qualwat, P.rcode);
  qa(4, ifov, "MW_Only_Water_Retrieval", file, l.water_line, &state);
}

void clear_corrections(ret_parm& rp) {
  std::fill(std::begin(rp.emiscorr), std::end(rp.emiscorr), 0.0f);
  std::fill(std::begin(rp.rhocorr), std::end(rp.rhocorr), 0.0f);
}

}  // namespace

// Writes exactly 100 characters, padded with blanks and without a closing NUL; longer texts are
// cut. The label field must have at least that room.
void cc_label(char* label, const char* text) {
  constexpr size_t N = 100;
  std::memset(label, ' ', N);
  std::memcpy(label, text, std::min(std::strlen(text), N));
}

// Weight of land, or of a surface that behaves like it, in the blend of sea and land emissivity.
float cc_land_weight(const level2_data& state, const amsu_l1b_footprint& amsu) {
  float g = state.landFrac;
  // In mostly sea footprints the ice concentration adds to the land fraction; in mostly land ones
  // a surface class above 4 counts as full land. Land of 0.4 with ice of 0.8 would make 1.2 and is
  // clamped to 1.
  if (amsu.landFrac <= 0.5f) {
    // A fill concentration is no ice.
    if (!is_fill(state.MWseaice_conc)) g += state.MWseaice_conc;
  } else if (state.MWSurfClass > 4) {
    g = 1.0f;
  }
  return std::clamp(g, 0.0f, 1.0f);
}

// Copies the spots into rp.spots, which etacheck and cloud_error_terms read later, and averages
// the nine HSB spots. It must run before the microwave steps and the clearing.
void zorb_average_radiances(const vesk_l1b_footprint* spots, const hsb_l1b_footprint* hsbspots, ret_parm& rp,
                            hsb_l1b_footprint& hsbavg) {
  const int32_t n = spot_count();
  for (int32_t j = 0; j < n; ++j) {
    vesk_l1b_footprint& c = rp.spots[j];
    c.geo.Latitude = spots[j].geo.Latitude;
    c.geo.Longitude = spots[j].geo.Longitude;
    c.geo.sat_height = spots[j].geo.sat_height;
    c.geo.scanang = spots[j].geo.scanang;
    std::copy(std::begin(spots[j].radiances), std::end(spots[j].radiances), c.radiances);
    std::copy(std::begin(spots[j].vesk_tune_cor), std::end(spots[j].vesk_tune_cor), c.vesk_tune_cor);
  }
  constexpr int32_t NSPOT = 9;
  // Starting from the middle spot gives the average record its geolocation and its other fields;
  // only brightness temperatures and tuning are replaced below.
  hsbavg = hsbspots[4];
  for (int32_t c = 0; c < RET_PARM_HSB; ++c) {
    bool fill = false;
    double s = 0.0, s2 = 0.0, t = 0.0;
    for (int32_t j = 0; j < NSPOT; ++j) {
      const float b = hsbspots[j].brightness_temp[c];
      fill = fill || is_fill(b);
      s += b;
      s2 += static_cast<double>(b) * b;
      t += hsbspots[j].hsb_tune_cor[c];
    }
    if (fill) {
      hsbavg.brightness_temp[c] = L2_FILL;
      hsbavg.hsb_tune_cor[c] = L2_FILL;
      rp.hsb_sdev[c] = L2_FILL;
      continue;
    }
    const double mean = s / NSPOT;
    const double var = s2 / NSPOT - mean * mean;
    hsbavg.brightness_temp[c] = static_cast<float>(mean);
    hsbavg.hsb_tune_cor[c] = static_cast<float>(t / NSPOT);
    // Rounding can make the variance of nearly equal values slightly negative, so the root is
    // taken only when it is positive.
    rp.hsb_sdev[c] = var > 0.0 ? std::sqrt(var) : 0.0;
  }
}

// The initial pass: surface set-up, microwave temperature and water, one clearing, then the
// outgoing longwave radiation and the rejection tests. cc2 is the working state throughout. rc
// reports the outcome, while P.rcode tells whether a step failed.
void cloud_clearing_1(const int32_t&, const vesk_l1b_footprint* spots, const amsu_l1b_footprint& amsu,
                      const hsb_l1b_footprint* hsbspots, level2_data& best, level2_data& mwret, level2_data& mwerr,
                      level2_data& cc2, vesk_l1b_footprint& ccrec, hsb_l1b_footprint& hsbavg, ret_parm& rp,
                      level2_data& err, int32_t& rc, const int32_t& ifov, const int32_t& modis) {
  static const char* FILE_NAME = "cloud_clearing_1";
  const zorb_ret_control_block& z = zorb_ret_control;
  pass_state& P = ps1;

  // 1. Start.
  sizeof_ret_parm = static_cast<int32_t>(sizeof(ret_parm));
  cc2 = best;
  cc_geolocation(cc2, spots, ccrec);
  P.rcode = 0;
  P.amsu_bias = P.amsu_rms = 0.0f;
  rc = 0;

  // 2. Averages.
  sub_label(best, cc2, "ave_rad");
  zorb_average_radiances(spots, hsbspots, rp, hsbavg);
  qa(2, ifov, "Averaged_HSB_BrTemp", FILE_NAME, 330, &hsbavg);

  // 3. A-priori errors.
  apriori_errors(err);

  // 4. Surface set-up.
  sub_label(best, cc2, "masuda");
  const float g = cc_land_weight(cc2, amsu);
  surface_hinges(cc2, g, modis, P.s);
  sub_label(best, cc2, "emis_ret");
  // From here cc2 carries the blended hinge set in place of the one copied from best, and the
  // microwave steps see it.
  cc2.numHingeSurf = NH;
  std::copy(std::begin(P.s.emis), std::end(P.s.emis), cc2.emisIRStd);
  std::copy(std::begin(P.s.rho), std::end(P.s.rho), cc2.rhoIRStd);
  std::copy(masuda_freq, masuda_freq + NH, cc2.freqEmis);
  first_guess_from(P.s, rp);
  rp.nhinge_rho = NH;
  clear_corrections(rp);
  hinge_errors(g, &P.s, rp);
  // Has to come before the microwave steps, which are handed ccrec although no clearing has taken
  // place yet.
  spot_means(spots, ccrec, rp);
  std::fill(std::begin(rp.ampl_eff), std::end(rp.ampl_eff), 0.0f);

  // 5-7. Microwave temperature and water.
  const mw_labels labels{"retamsuc", "btamsu", 527, 541};
  microwave_steps(P, best, cc2, ccrec, amsu, hsbavg, rp, err, ifov, FILE_NAME, labels);

  // 8. The clearing.
  sub_label(best, cc2, "etacheck");
  P.iter_eta = -1;
  // Marks the window test as not done; etacheck turns it into 0 or 1.
  rp.clear_lw = -1;
  // etacheck writes only the channels with a valid cleared radiance, so the others need a defined
  // value.
  std::fill(std::begin(P.qnedn_ccr), std::end(P.qnedn_ccr), 0.0f);
  etacheck(cc2, rp.spots, ccrec, P.iter_eta, P.ampl_eta, rc, rp, err, ifov, P.qualcld, P.rcode, P.qnedn_ccr);
  // The residual figures of this pass are kept apart because a later clearing writes the same
  // fields of rp.
  rp.ccresid0 = rp.ccresid;
  rp.mainchan0 = rp.mainchan;
  rp.mainresid0 = rp.mainresid;
  rp.mainbtdiffraw0 = rp.mainbtdiffraw;
  rp.mainbtdiff0 = rp.mainbtdiff;

  // 9. Effective noise amplification.
  rp.ampl_eff[0] = effective_amplification(rc, ccrec, P.qnedn_ccr);

  // 10. Outgoing longwave radiation on the microwave copies.
  mwret = cc2;
  mwerr = err;
  int32_t iolr = 0;
  const int32_t nlev = LEVELS;
  ret_olr(mwret, mwerr, nlev, l2h_ret.plev, iolr);
  cc2.olr = mwret.olr;
  cc2.clrolr = mwret.clrolr;
  err.olr = mwerr.olr;
  err.clrolr = mwerr.clrolr;
  qa(4, ifov, "ErrorEstimate_MW_Only", FILE_NAME, 632, &mwerr);
  qa(5, ifov, "Ret_Parm_MW_Only", FILE_NAME, 637, &rp);
  qa(0, ifov, "CloudClearedRadiances", FILE_NAME, 642, &ccrec);

  // 11. Outputs.
  cc2.CC1_Resid = rp.ccresid;
  cc2.CC1_Noise_Amp = P.ampl_eta;
  cc2.Tsurf_4_CC1 = mwret.TSurfStd;
  float totcld = 0.0f;
  // Only fractions above 0 and up to 1 count, which leaves out fill values: layers of 0.3 and 0.4
  // give 0.7.
  for (float f : cc2.cldfrc_mean)
    if (f > 0.0f && f <= 1.0f) totcld += f;
  cc2.TotCld_4_CC1 = totcld;
  cc2.CC1_RCode = P.rcode;
  cc2.CC1_noise_eff_amp_factor = rp.ampl_eff[0];
  append_diag(cc2, {rp.ccresid, P.amsu_bias, P.amsu_rms});

  // 12. Rejection tests.
  const bool cold = cc2.Tsurf_4_CC1 <= z.when_cold;
  const bool ocean = cc2.MWSurfClass == 2;
  // The residual limit depends on both temperature and ocean; the amplification limit below
  // depends on temperature only.
  const float eta_thresh = cold ? (ocean ? z.etarej0_thresh_cold_ocean : z.etarej0_thresh_cold)
                                : (ocean ? z.etarej0_thresh_ocean : z.etarej0_thresh);
  // One failed test is enough. The tests all set the same code and replace the rc from etacheck; a
  // stopped step still wins further down.
  if (cc2.CC1_Resid > eta_thresh) rc = CC1_REJECTED;
  if (cc2.CC1_Noise_Amp > (cold ? z.ampl_eta0_thresh_cold : z.ampl_eta0_thresh)) rc = CC1_REJECTED;
  if (cc2.TotCld_4_CC1 >= z.totcld_thresh) rc = CC1_REJECTED;
  if (cc2.CC1_noise_eff_amp_factor >= z.aeff1_1_thresh) {
    rc = CC1_REJECTED;
    vesk_msgf(FINRET_EFF_AMP, "zorb_cloud_clearing_1()", i2s(scan_set), i2s(ifov), r2s(z.aeff1_1_thresh, "g9.2"),
              r2s(cc2.CC1_noise_eff_amp_factor, "g10.3"));
  }

  // 13. Final code and quality.
  if (iolr != OLR_RC_OK) rc = rc == CC1_REJECTED ? CC1_REJECTED_OLR : (rc == 0 ? CC1_OLR_FAILED : rc);
  // Comes last on purpose, since a step that stopped outranks both rejection and longwave failure.
  if (P.rcode != 0) rc = CC1_STOPPED;
  cc2.Qual_Cloud_OLR = (rc == CC1_OK || rc == CC1_REJECTED) ? 1 : 2;
  // Steps through memory from Qual_H2O to Qual_Surf, so the fields between them must stay next to
  // each other, be of type uint16_t and keep this order.
  for (uint16_t* q = &cc2.Qual_H2O; q <= &cc2.Qual_Surf; ++q) *q = 2;
}

// The main pass: microwave steps, a first clearing, a surface step, a second microwave step and a
// second clearing. Working states alternate between fcc and the private record c. If the first
// clearing fails the rest is skipped, and the microwave-only record is returned.
void zorb_cloud_clearing(const vesk_l1b_footprint* spots, const amsu_l1b_footprint& amsu,
                         const hsb_l1b_footprint* hsbspots, level2_data& best, level2_data& mwret, level2_data& mwerr,
                         level2_data& fcc, vesk_l1b_footprint& ccrec, hsb_l1b_footprint& hsbavg, ret_parm& rp,
                         level2_data& err, int32_t& rc, const int32_t&, const int32_t& ifov, const int32_t& modis) {
  static const char* FILE_NAME = "zorb_cloud_clearing";
  const zorb_ret_control_block& z = zorb_ret_control;
  pass_state& P = ps2;
  level2_data& c = P.l2d_c;

  // 1. Start: the first-guess hinge set of the best state.
  fcc = best;
  cc_geolocation(fcc, spots, ccrec);
  P.rcode = 0;
  P.amsu_bias = P.amsu_rms = 0.0f;
  rc = 0;
  const bool night = best.dn == 2;
  const int32_t nh = std::clamp<int32_t>(best.numHingeSurf, 0, RET_PARM_HINGES);
  rp.nhinge_emis = nh;
  for (int32_t k = 0; k < nh; ++k) {
    rp.freq_fg[k] = best.freqEmis[k];
    rp.emis_fg[k] = best.emisIRStd[k];
    // At night there is no sunlight to reflect, so the first-guess reflectivity is zero.
    rp.rho_fg[k] = night ? 0.0f : best.rhoIRStd[k];
  }
  clear_corrections(rp);

  // 2. Averages and the surface set-up.
  sub_label(best, fcc, "ave_rad");
  zorb_average_radiances(spots, hsbspots, rp, hsbavg);
  qa(2, ifov, "Averaged_HSB_BrightnessTemperatures", FILE_NAME, 360, &hsbavg);
  const bool no_initial = best.no_initial == 1;
  float g = 0.0f;
  // Without an initial pass the weight comes from land fraction, sea ice and surface class as in
  // cloud_clearing_1. Otherwise a class above 2 counts as full land.
  if (no_initial) {
    g = cc_land_weight(fcc, amsu);
  } else {
    g = fcc.MWSurfClass > 2 ? 1.0f : fcc.landFrac;
    g = std::clamp(g, 0.0f, 1.0f);
  }
  if (no_initial || g <= 0.01f || modis != 0) {
    sub_label(best, fcc, "masuda");
    surface_hinges(fcc, g, modis, P.s);
    sub_label(best, fcc, "emis_ret");
    first_guess_from(P.s, rp);
    if (no_initial) rp.nhinge_rho = NH;
    hinge_errors(g, &P.s, rp);
  } else {
    // Over land without MODIS data the first guess taken from best stays in place, and the errors
    // are those of land alone.
    hinge_errors(g, nullptr, rp);
  }
  // Without an initial pass the cleared record has not been written: it starts as the spot means.
  if (no_initial) spot_means(spots, ccrec, rp);

  // 3-4. Microwave temperature and water.
  const mw_labels labels{"retamusc-1", "btamsu-1", 590, 605};
  microwave_steps(P, best, fcc, ccrec, amsu, hsbavg, rp, err, ifov, FILE_NAME, labels);
  const int32_t isurf = 1, icorr = 0, step_pass = 1;
  float qualams = 0.0f, qualsrf = 0.0f;

  // 5. First clearing.
  sub_label(best, fcc, "etacheck-1");
  P.iter_eta = 0;
  // Cleared only once. A channel that turns bad in the second clearing keeps its first value, but
  // effective_amplification skips it because its radiance is bad.
  std::fill(std::begin(P.qnedn_ccr), std::end(P.qnedn_ccr), 0.0f);
  etacheck(fcc, rp.spots, ccrec, P.iter_eta, P.ampl_eta, rc, rp, err, ifov, P.qualcld, P.rcode, P.qnedn_ccr);
  rp.ccresid1 = rp.ccresid;
  qa(5, ifov, "Ret_Parm_First_Cloud_Clearing", FILE_NAME, 631, &rp);
  qa(0, ifov, "FirstCloudClearedRadiances", FILE_NAME, 636, &ccrec);
  rp.ampl_eff[1] = effective_amplification(rc, ccrec, P.qnedn_ccr);
  if (no_initial) {
    // Without an initial pass nothing has filled these records yet, and step 9 falls back on
    // mwret.
    mwret = fcc;
    mwerr = err;
  }

  if (rc == 0) {
    // 6. Surface step; its results are kept for the final retrieval.
    sub_label(best, fcc, "retsurfc");
    retsurfc(fcc, c, ccrec, amsu, hsbavg, step_pass, rp, err, ifov, qualsrf, P.rcode);
    qa(4, ifov, "After_SurfaceRetrieval", FILE_NAME, 699, &c);
    // Saved now because err and rp are handed on to the second microwave step and the second
    // clearing.
    rp.tsurf_save = c.TSurfStd;
    rp.tsurferr_save = err.TSurfStd;
    const int32_t ne = std::clamp(z.numemret, 0, RET_PARM_HINGES), nr = std::clamp(z.numrhoret, 0, RET_PARM_HINGES);
    std::copy(rp.emiscorr, rp.emiscorr + ne, rp.emiscorr_save);
    std::copy(rp.emiserr, rp.emiserr + ne, rp.emiserr_save);
    std::copy(rp.rhocorr, rp.rhocorr + nr, rp.rhocorr_save);
    std::copy(rp.rhoerr_hinge, rp.rhoerr_hinge + nr, rp.rhoerr_save);

    // 7. Second microwave step.
    sub_label(best, fcc, "retamsuc-2");
    // Reads the surface result from c and writes back into fcc, the record the second clearing
    // works on.
    retamsuc(ccrec, amsu, hsbavg, c, fcc, rp, isurf, err, step_pass, icorr, ifov, qualams, P.rcode);
    sub_label(best, fcc, "btamsu-2");
    btamsu(fcc, amsu, P.amsu_bias, P.amsu_rms, rp, ifov);
    qa(4, ifov, "Second_AMSU_Only_retrieval", FILE_NAME, 720, &fcc);

    // 8. Second clearing.
    sub_label(best, fcc, "etacheck-2");
    // The counter was left at 1 by the first clearing, so this one runs as pass 2.
    etacheck(fcc, rp.spots, ccrec, P.iter_eta, P.ampl_eta, rc, rp, err, ifov, P.qualcld, P.rcode, P.qnedn_ccr);
    rp.ampl_eff[2] = effective_amplification(rc, ccrec, P.qnedn_ccr);
    qa(5, ifov, "Ret_Parm_Second_Cloud_Clearing", FILE_NAME, 758, &rp);
    qa(0, ifov, "SecondCloudClearedRadiances", FILE_NAME, 763, &ccrec);
  }

  // 9. A failed pass leaves the microwave-only record.
  if (rc != 0 || P.rcode != 0) {
    // Set before the copy, so that fcc carries the flag too.
    mwret.MW_ret_used = 1;
    rc = 16;
    fcc = mwret;
  }

  // 10.
  fcc.CC2_RCode = P.rcode;
  append_diag(fcc, {rp.ccresid, P.amsu_bias, P.amsu_rms});
}
