// Level-2 initialisation: the one-time reads of the first call and the per-scan-set part.
#include "l2_initialize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ang_adj.h"
#include "cc_coef.h"
#include "clim_init.h"
#include "fpe.h"
#include "l2_coef_files.h"
#include "l2_file_util.h"
#include "l2_planck.h"
#include "l2_stage_startup.h"
#include "level2_records.h"
#include "pgs_io_unit.h"
#include "science.h"
#include "status_codes.h"
#include "timers.h"
#include "tuning.h"
#include "vis_data.h"
#include "vis_scene.h"

// Sets up the retrieval state for a call. On the first call it reads the control groups and
// coefficient files and runs the one-time stage initialisers; on each call it recomputes the
// tuning corrections of footprints first to last and rebuilds the level-2 headers. first_pass
// selects between the two and is cleared only at the end of a call that succeeded throughout, so
// after a failure the next call repeats the one-time part. The control unit io_def is passed from
// nl_start through the later namelist readers and is closed after nl_finish, which fixes the order
// of those steps.
l2_stage_startup_calls l2_stage_startup = {nl_zorb_reader, nl_pliv_control, ulm_initialize, pliv_initialize,
                                           zorb_initialize};

namespace {

constexpr const char* MODULE = "vesk_l2_initialize()";
constexpr int32_t TRCOEF_LID = 2001;
constexpr int32_t AMSU_TRCOEF_LID = 2002;
constexpr int32_t HSB_TRCOEF_LID = 2003;
// Half the solid angle of the sun (sr): pi times its angular radius squared, halved.
constexpr double SUN_RADIUS_RAD = 0.0046473229;
// Comes to about 3.39e-5 sr; set_channel_limits multiplies the solar radiance by it to get the
// daytime allowance.
constexpr float HALF_SUN_SOLID_ANGLE = static_cast<float>(0.5 * 3.14159265358979 * SUN_RADIUS_RAD * SUN_RADIUS_RAD);
constexpr int16_t NUM_FPE_MAX = 32767;

int32_t first_pass = 1;
int32_t io_def = 0;   // unit of the control namelist file

// Print levels of `control` from the run's print level p.
void set_print_levels(int32_t p) {
  int32_t* level = control.print_level;
  // Up to 4 the run's level applies to all four entries: p = 3 gives 3, 3, 3, 3.
  if (p <= 4) {
    std::fill(level, level + 4, p);
    return;
  }
  std::fill(level, level + 4, 0);
  // Higher levels raise one entry and silence the rest: p = 6 gives 0, 2, 0, 0 and p = 9 gives 0,
  // 0, 2, 0. Above 13 all four stay 0.
  if (p >= 5 && p <= 7) level[1] = p - 4;
  else if (p >= 8 && p <= 10) level[2] = p - 7;
  else if (p >= 11 && p <= 13) level[3] = p - 10;
}

// Floating-point exceptions of the one-time part, logged and added to the granule's count.
void count_first_pass_exceptions() {
  int32_t invalid = 0, division = 0, overflow = 0;
  const int32_t n = vesk_return_fpe_count(&invalid, &division, &overflow);
  if (n <= 0) return;
  vesk_msgf(L2_INFO_COUNT, MODULE, "FPE FIRST PASS ", i2s(n));
  int16_t& total = vis_scene_level2_header().head.num_fpe;
  // The sum is formed in 32 bits and capped before narrowing, so 32760 + 20 is stored as 32767 and
  // does not wrap to a negative count.
  total = static_cast<int16_t>(std::min<int32_t>(NUM_FPE_MAX, int32_t{total} + n));
}

// The tuning corrections of footprint fp: microwave for each HSB spot and last for the
// centre spot (which leaves the AMSU-A correction), infrared of the cloud-cleared record,
// copied into the nine infrared spots.
void tuning_corrections(int32_t fp) {
  scan_set_record& r = scan_set_data[fp - 1];
  for (int k = 0; k < 9; ++k) {
    hsb_l1b_footprint& h = r.hsb[k / 3][k % 3];
    compute_mw_tuning_cor(fp, r.amsu.brightness_temp, h.brightness_temp, r.amsu.amsu_tune_cor, h.hsb_tune_cor);
  }
  hsb_l1b_footprint& centre = r.hsb[1][1];
  compute_mw_tuning_cor(fp, r.amsu.brightness_temp, centre.brightness_temp, r.amsu.amsu_tune_cor,
                        centre.hsb_tune_cor);
  const int32_t no_regression = 0;
  compute_vesk_tuning_cor(fp, r.vesk_cc.radiances, r.vesk_cc.vesk_tune_cor, no_regression);
  // The clamp bounds the byte count of the copies below; entries from n upward keep their old
  // values.
  const size_t n = static_cast<size_t>(std::clamp(freqs.nchan_ir, 0, NUM_VESK_CHANNELS));
  for (auto& line : r.vesk)
    for (vesk_l1b_footprint& spot : line) std::memcpy(spot.vesk_tune_cor, r.vesk_cc.vesk_tune_cor, n * sizeof(float));
}

// Step 3 of the first call: the control groups and every coefficient and table file.
// Returns the status of the first step that failed, or 0.
int32_t read_start_up_files(const int32_t& print_level, const double& tai) {
  // Relies on set_print_levels having run; vesk_l2_initialize calls it first.
  const int32_t iprt = control.print_level[0];
  int32_t status = 0;
  nl_start(L2_CONTROL_LID, io_def, status, tai);
  if (status != 0) {
    vesk_msgf(L2_FILE_NOT_READ, MODULE, l2_file_name(L2_CONTROL_LID, 1).c_str());
    return status;
  }
  nl_clear_test(io_def, status);
  if (status != 0) return status;
  init_clim(iprt);
  if (iprt > 0) vesk_msgf(L2_INFO, MODULE, "Reading transmission coefficients");

  timer_start_("Read TRCOEF");
  read_vesk_trcoef(iprt, TRCOEF_LID, freqs.nchan_ir, &freqs.freq[freqs_ir_index(1)], status, tai);
  if (status == 0)
    read_mw_trcoef(iprt, freqs.nchan_amsu, &freqs.freq[freqs_amsu_index(1)], AMSU_TRCOEF_LID,
                   vesk_rta_common.mw_amsu, status);
  if (status == 0)
    read_mw_trcoef(iprt, freqs.nchan_hsb, &freqs.freq[freqs_hsb_index(1)], HSB_TRCOEF_LID, vesk_rta_common.mw_hsb,
                   status);
  // Ends the timer before the status test, so it is also closed when one of the three reads
  // failed.
  timer_end_("Read TRCOEF");
  if (status != 0) return status;

  vesk_nedt(&freqs.freq[freqs_ir_index(1)], &freqs.nedt[freqs_ir_index(1)], freqs.nchan_ir, tai);
  set_solar(freqs.nchan_ir, &freqs.freq[freqs_ir_index(1)], vesk_rta_common.solar_rad, tai);
  // Must follow vesk_nedt and set_solar: it turns the infrared nedt into noise and adds solar_rad
  // to the day limit.
  set_channel_limits();
  amsu_nedt(&freqs.freq[freqs_amsu_index(1)], &freqs.nedt[freqs_amsu_index(1)], freqs.nchan_amsu);
  mhs_nedt(&freqs.freq[freqs_hsb_index(1)], &freqs.nedt[freqs_hsb_index(1)], freqs.nchan_hsb);
  // Microwave noise is the NEDT itself, whereas set_channel_limits stores infrared noise as a
  // radiance. The single loop relies on the HSB entries lying before the AMSU entries in freqs.
  for (int s = freqs_hsb_index(1); s <= freqs_amsu_index(MW_AMSU_CHANNELS); ++s) freqs.noise[s] = freqs.nedt[s];

  nl_qc(io_def, status);
  if (status != 0) return status;
  read_ang_adj_coef(print_level, tai);
  read_tuning_coef(iprt, tai);
  count_first_pass_exceptions();
  return 0;
}

}  // namespace

void set_channel_limits() {
  const int32_t n = std::clamp(freqs.nchan_ir, 0, NUM_VESK_CHANNELS);
  for (int32_t ch = 1; ch <= n; ++ch) {
    const int i = ch - 1;
    const float nu = freqs.freq[freqs_ir_index(ch)];
    const planck_channel<float> pc = planck_channel_of(RAD_CONST_2002_F, nu);
    freqs.c1nu3[i] = pc.c1nu3;
    freqs.c2nu[i] = pc.c2nu;
    const float nedt = freqs.nedt[freqs_ir_index(ch)];
    float& noise = freqs.noise[freqs_ir_index(ch)];
    // A relative comparison recognises the fill, and the noise then becomes the fill too instead
    // of a Planck difference at a meaningless temperature.
    if (std::fabs(nedt / VESK_FILL_F - 1.0f) < 1e-6f) {
      noise = VESK_FILL_F;
    } else {
      const float t_noise = 250.0f + nedt, t_ref = 250.0f;
      // The radiance step of a 250 K scene warmed by the NEDT: for 0.2 K it is B(250.2) - B(250).
      noise = planck_vesk(t_noise, ch) - planck_vesk(t_ref, ch);
    }
    const float t_min = 175.0f, t_max = 360.0f;
    // The accepted range is the Planck radiance from 175 K to 360 K, widened by ten times the
    // noise at each end.
    freqs.rad_min[i] = planck_vesk(t_min, ch) - 10.0f * noise;
    freqs.rad_max[i] = planck_vesk(t_max, ch) + 10.0f * noise;
    // By day a channel may also hold reflected sunlight, so only the upper limit is raised.
    freqs.rad_max_day[i] = freqs.rad_max[i] + HALF_SUN_SOLID_ANGLE * vesk_rta_common.solar_rad[i];
  }
}

void fill_l2h_ret(const int32_t& first, const int32_t& last) {
  level2_header& h = l2h_ret;
  h.nprof = last - first + 1;
  h.nemis = 7;
  h.ncld = 5;
  h.nlev = L2_LEVELS;
  h.ndescr = L2_DESCR_LINES;
  for (int k = 0; k < L2_LEVELS; ++k) {
    // Entry 0 of rta_plev is skipped, so header level k is entry k + 1.
    h.plev[k] = vesk_rta_common.rta_plev[k + 1];
    // The first layer reaches up to zero pressure, so the dpres values up to k add up to plev[k].
    h.dpres[k] = k == 0 ? h.plev[0] : h.plev[k] - h.plev[k - 1];
  }
  // The null entry stands for a line of 80 stars.
  static const char* const lines[L2_DESCR_LINES] = {
      nullptr,
      "Profiles retrieved from the following input files",
      "VESK radiances: the level-1B infrared product of the PCF",
      "AMSU radiances: the level-1B AMSU-A product of the PCF",
      "HSB  radiances: the level-1B HSB product of the PCF",
      "VESK trans from PCF",
      "AMSU trans from PCF",
      "MHS  trans from PCF",
      ""};
  const std::string stars(80, '*');
  for (int k = 0; k < L2_DESCR_LINES; ++k) {
    const char* text = lines[k] != nullptr ? lines[k] : stars.c_str();
    char* d = h.descr[k];
    // Each line is padded with blanks to its full width and carries no terminating null; longer
    // text is cut.
    std::memset(d, ' ', L2_DESCR_CHARS);
    std::memcpy(d, text, std::min(std::strlen(text), size_t{L2_DESCR_CHARS}));
  }
  // Copied last, so that the microwave and guess headers match the completed one.
  l2h_mw = h;
  l2h_guess = h;
}

void vesk_l2_initialize(const int32_t& mode_initial, const int32_t& /*mode_final*/, const int32_t& /*scan_set*/,
                        const int32_t& print_level, const int32_t& first, const int32_t& last, int32_t& status,
                        const double& tai) {
  set_print_levels(print_level);
  const int32_t iprt = control.print_level[0];
  // The name is kept because timer_end_ needs the same one, and first_pass must not change in
  // between.
  const char* timer = first_pass ? "L2_Init FIRST-PASS" : "L2_Init PASSES";
  timer_start_(timer);
  status = 0;
  if (first_pass) {
    status = read_start_up_files(print_level, tai);
    if (status != 0) return;
  }

  // Footprints outside 1 to L2_FOOTPRINTS are skipped, since fp - 1 indexes scan_set_data
  // directly.
  for (int32_t fp = std::max(first, 1); fp <= std::min(last, L2_FOOTPRINTS); ++fp) {
    if (first_pass && fp == last && iprt > 2) vesk_msgf(L2_INFO, MODULE, "compute_tuning_cor for AMSU");
    tuning_corrections(fp);
  }

  if (first_pass) {
    nl_finish(io_def, status);
    const std::string name = l2_file_name(L2_CONTROL_LID, 1);
    if (status != 0) {
      vesk_msgf(L2_FILE_NOT_READ, MODULE, name.c_str());
      return;
    }
    status = pgs_io_gen_closef_(&io_def);
    if (status != 0) {
      vesk_msgf(L2_FILE_NOT_CLOSED, MODULE, name.c_str());
      return;
    }
  }

  fill_l2h_ret(first, last);
  control.use_true_psurf = 0;

  if (first_pass) {
    l2_stage_startup.ulm_initialize(status);
    if (status != 0) return;
    read_cc_coef(status, tai);
    if (status != 0) return;
    vis_initialize(&status);
    if (status != 0) return;
  }
  // Depends on mode_initial and not on the pass, so it can run on every call; first_pass tells the
  // stage which kind of call it is.
  if (mode_initial != 0) {
    l2_stage_startup.pliv_initialize(first_pass, status, tai);
    if (status != 0) return;
  }
  if (first_pass) {
    l2_stage_startup.zorb_initialize(first_pass, status, tai);
    if (status != 0) return;
  }
  timer_end_(timer);
  first_pass = 0;
}

// Makes the next vesk_l2_initialize repeat every file read and one-time initialiser.
void vesk_l2_initialize_reset() { first_pass = 1; }
