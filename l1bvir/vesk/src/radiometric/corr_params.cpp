// Per-channel knowledge of the infrared calibration: the channel-properties file (frequency,
// noise, detector flags), the nonlinearity and emissivity coefficients and the polarization
// coefficients; and the steps every parameter-file reader of the calibration shares.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "cal_params_io.h"
#include "file_lookup.h"
#include "l1b_records.h"
#include "param_file.h"
#include "pge.h"
#include "pgs_met.h"
#include "pgs_pc.h"
#include "science.h"
#include "text_line.h"
#include "smooth_fit.h"
#include "status_codes.h"
#include "vesk_cal_params.h"
#include "vesk_msg.h"

// Fills global per-channel calibration tables from three parameter files, read one after another
// by read_corr_param. Failures to open or parse end the run inside these routines, so callers get
// no status and go straight on to use the tables. Most tables are indexed by channel number minus
// 1, while freqs goes through freqs_ir_index. The channel-properties file is picked by granule
// start time and comes in two column layouts, told apart by its metadata; the other two are opened
// without a version number.
int32_t AB_state_flag[VESK_CHANNELS];
int32_t quality_detector_flag[VESK_CHANNELS];
int32_t bad_detector_flag[VESK_CHANNELS];
vesk_nonlinearity_rec vesk_nonlinearity_param;
float snr_fac[VESK_CHANNELS];
vesk_polarization_rec polarization_param;
int32_t vesk_chan_prop_version = 0;

int32_t vesk_valid_version(int32_t lid, const char* what, const char* module) {
  int32_t version = 0;
  // start_tai must be set before this call. A version below 1 is refused too, because
  // vesk_open_param would take 0 as a request for the unnumbered open.
  if (get_vers_by_tai(lid, &version, start_tai) == 0 || version < 1) {
    vesk_msg(L1BVIR_VESK_NO_INPUT, module, what);
    vesk_fatal_exit();
  }
  return version;
}

FILE* vesk_open_param(int32_t lid, int32_t version, const char* module) {
  FILE* fp = nullptr;
  const pgs_status st = version > 0 ? param_pgs_open_by_version(lid, &fp, version) : param_pgs_open(lid, &fp);
  if (st != 0 || fp == nullptr) {
    char what[128];
    std::snprintf(what, sizeof what, "(cannot open logical identifier %d version %d)", lid, version > 0 ? version : 1);
    vesk_msg(L1BVIR_VESK_NO_INPUT, module, what);
    vesk_fatal_exit();
  }
  if (file_header_read(fp) != 0) {
    vesk_msg(L1BVIR_VESK_INPUT_HEADER, module, lid, version > 0 ? version : 1);
    vesk_fatal_exit();
  }
  return fp;
}

void vesk_read_ints(FILE* fp, int32_t* out, int32_t n, const char* item, unsigned long min, unsigned long max) {
  char name[256];
  for (int32_t i = 0; i < n; ++i) {
    std::snprintf(name, sizeof name, "%s[%d]", item, i);
    // The caller's max must fit an int32, or this cast would change the value.
    out[i] = static_cast<int32_t>(get_ul(fp, name, min, max));
  }
}

// Compares single characters, not numbers: "v5.1" is old because '5' < '6' and a dot follows,
// "v6.0" is new, and "v10.2" is new because its third character is '0'. Null or fewer than three
// characters also means new.
bool vesk_chan_prop_old_layout(const char* local_version) {
  return local_version != nullptr && std::strlen(local_version) >= 3 && local_version[1] < '6' &&
         local_version[2] == '.';
}

// Turns a noise temperature into a radiance by differencing the Planck function at 250 + nedt and
// at 250, so 0.2 gives B(250.2) - B(250) and 0 gives 0. The narrowing to float can overflow to
// infinity, which the reader checks for.
float vesk_nen(double nu, float nedt) {
  return static_cast<float>(dbl_planck(250.0 + nedt, nu) - dbl_planck(250.0, nu));
}

namespace {

constexpr const char* k_module = "read_corr_param";
// The skipped reals are written %*f: with assignment suppressed the length modifier of
// "%*lf" changes nothing.
constexpr const char* k_old_format = "%d%lf%*s%*d%f%*f%*f%*f%*f%*f%d%d";
// Suppressed fields do not count in sscanf's result: the old layout has 12 columns with 5 stored,
// this one 13 with 6 stored. A changed format needs a matching change to `want` in the read loop.
constexpr const char* k_new_format = "%d%lf%*s%*d%f%*f%*f%*f%*f%*f%d%d%d";

bool blank_line(const char* s) {
  for (; *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r' && *s != '\v' && *s != '\f') return false;
  return true;
}

// `line` is either the file's own text or a description of a read problem. Callers close the file
// first, since control does not come back.
[[noreturn]] void bad_line(int32_t version, int32_t line_number, bool old, const char* line) {
  char shown[256];
  std::snprintf(shown, sizeof shown, "%s", line);
  const size_t n = std::strlen(shown);
  if (n > 0 && shown[n - 1] == '\n') shown[n - 1] = 0;
  vesk_msg(L1BVIR_VESK_BAD_CHANNEL_LINE, k_module, LID_VESK_CHAN_PROP, version, line_number, old ? "old" : "new",
           shown);
  vesk_fatal_exit();
}

[[noreturn]] void bad_value(int32_t version, int32_t line_number, const char* what) {
  vesk_msg(L1BVIR_VESK_CHANNEL_VALUE, k_module, LID_VESK_CHAN_PROP, version, line_number, what);
  vesk_fatal_exit();
}

// Characters of one line of the channel-properties file (its lines are about 120).
constexpr size_t k_chan_prop_line_max = PARAM_LINE_MAX;

// The channel-properties file, in the version valid at the granule start: every channel
// exactly once, with a finite frequency above 0 and a finite noise whose noise-equivalent
// radiance is finite; lines of at most k_chan_prop_line_max characters.
void read_channel_properties() {
  const int32_t version =
      vesk_valid_version(LID_VESK_CHAN_PROP, "(couldn't get a good channel properties file LID 2014)", k_module);
  vesk_chan_prop_version = version;

  char local_version[100] = {};
  PGSt_MET_Out out = pgs_met_out_text(local_version, sizeof local_version);
  const pgs_status st = PGS_MET_GetPCAttr(LID_VESK_CHAN_PROP, version, "coremetadata.0", "LOCALVERSIONID", &out);
  // A missing attribute is fatal even when the call succeeds, because a text too short to judge
  // would silently select the new layout. The lines cannot settle it: a 13-column line still
  // yields 5 values under the old format, with its A/B state taken for the quality flag.
  if (st != 0 || out.found < 1) {
    vesk_msg(L1BVIR_VESK_NO_LOCALVERSION, k_module, LID_VESK_CHAN_PROP, version, st);
    vesk_fatal_exit();
  }

  FILE* fp = nullptr;
  // Opened directly, not through vesk_open_param, which would consume a fixed header; here lines
  // starting with '!' are skipped instead.
  if (PGS_IO_Gen_Open(LID_VESK_CHAN_PROP, PGSd_IO_Gen_Read, &fp, version) != 0 || fp == nullptr) {
    char what[128];
    std::snprintf(what, sizeof what, "(cannot open logical identifier %d version %d)", LID_VESK_CHAN_PROP, version);
    vesk_msg(L1BVIR_VESK_NO_INPUT, k_module, what);
    vesk_fatal_exit();
  }

  // An old-layout file has no A/B state column: the flag (and ExcludedChans) stays 0.
  const bool old = vesk_chan_prop_old_layout(local_version);
  std::memset(AB_state_flag, 0, sizeof AB_state_flag);
  std::memset(quality_detector_flag, 0, sizeof quality_detector_flag);
  std::memset(bad_detector_flag, 0, sizeof bad_detector_flag);
  std::memset(granhdr_vesk.ExcludedChans, 0, sizeof granhdr_vesk.ExcludedChans);

  // Lines of bounded length; '!' starts a comment line; blank lines carry nothing.
  static char line[k_chan_prop_line_max + 2];
  static bool listed[VESK_CHANNELS];
  // The array is static, so marks from an earlier call would make channels look like duplicates.
  std::memset(listed, 0, sizeof listed);
  int32_t line_number = 0, channel_lines = 0;
  text_line_status status;
  while ((status = text_line_read(fp, line, k_chan_prop_line_max, text_line_long::refuse)) != TEXT_LINE_END) {
    // Comment and blank lines count too, so reported numbers match the file.
    ++line_number;
    if (status != TEXT_LINE_OK) {
      PGS_IO_Gen_Close(fp);
      bad_line(version, line_number, old, text_line_problem(status));
    }
    // The '!' must be the very first character; after a leading blank the line is parsed as data
    // and refused.
    if (line[0] == '!' || blank_line(line)) continue;
    int channel = 0, flag1 = 0, flag2 = 0, flag3 = 0;
    double frequency = 0.0;
    float nedt = 0.0f;
    const int want = old ? 5 : 6;
    const int got = old ? std::sscanf(line, k_old_format, &channel, &frequency, &nedt, &flag1, &flag2)
                        : std::sscanf(line, k_new_format, &channel, &frequency, &nedt, &flag1, &flag2, &flag3);
    if (got != want || channel < 1 || channel > VESK_CHANNELS) {
      PGS_IO_Gen_Close(fp);
      bad_line(version, line_number, old, line);
    }
    const int c = channel - 1;
    char why[96] = {};
    // The first problem found is the one reported. The order matters: vesk_nen is evaluated only
    // once the frequency has passed its test. Zero noise is accepted.
    if (listed[c]) std::snprintf(why, sizeof why, "channel %d is listed a second time", channel);
    else if (!(std::isfinite(frequency) && frequency > 0.0 && frequency < 1e5))
      std::snprintf(why, sizeof why, "channel %d: frequency %g is not a wavenumber", channel, frequency);
    else if (!(std::isfinite(nedt) && nedt >= 0.0f && std::isfinite(vesk_nen(frequency, nedt))))
      std::snprintf(why, sizeof why, "channel %d: noise %g is not a temperature difference", channel,
                    static_cast<double>(nedt));
    if (why[0]) {
      PGS_IO_Gen_Close(fp);
      bad_value(version, line_number, why);
    }
    listed[c] = true;
    // freqs_ir_index takes the 1-based channel, not c; the gain code looks frequencies up the same
    // way.
    const int slot = freqs_ir_index(channel);
    freqs.freq[slot] = static_cast<float>(frequency);
    freqs.nedt[slot] = nedt;
    freqs.noise[slot] = vesk_nen(frequency, nedt);
    // The new layout puts the A/B state first and shifts the others: "1 0 2" means A/B 1, quality
    // 0, bad 2, while an old line ends in "0 2" for the same last two.
    if (old) {
      quality_detector_flag[c] = flag1;
      bad_detector_flag[c] = flag2;
    } else {
      AB_state_flag[c] = flag1;
      quality_detector_flag[c] = flag2;
      bad_detector_flag[c] = flag3;
    }
    granhdr_vesk.ExcludedChans[c] = static_cast<uint8_t>(AB_state_flag[c]);
    ++channel_lines;
  }
  // A failed close is only logged, as the lines have already been read.
  if (PGS_IO_Gen_Close(fp) != 0) vesk_msg(PARAM_CLOSE, k_module, "(channel properties file LID 2014)");
  // Every channel once: a file cut short, empty or of comments only leaves channels without
  // a frequency, which no radiance can be calibrated with.
  if (channel_lines != VESK_CHANNELS) {
    // Zero doubles as "not found yet", which works because reported channels start at 1: with 1, 2
    // and 4 listed, c = 2 gives 3.
    int32_t first_missing = 0;
    for (int32_t c = 0; c < VESK_CHANNELS && first_missing == 0; ++c)
      if (!listed[c]) first_missing = c + 1;
    vesk_msg(L1BVIR_VESK_CHANNELS_MISSING, k_module, LID_VESK_CHAN_PROP, version, channel_lines, VESK_CHANNELS,
             first_missing);
    vesk_fatal_exit();
  }
  if (print_Level1B >= 1)
    vesk_msg(L1BVIR_VESK_CHANPROP_READ, k_module, version, local_version, old ? "old" : "new", channel_lines);
}

void read_nonlinearity() {
  FILE* fp = vesk_open_param(LID_VESK_NONLINEARITY, 0, k_module);
  vesk_nonlinearity_rec& p = vesk_nonlinearity_param;
  // The arrays come from one stream in sequence, so these calls must keep the file's order.
  get_double_array(fp, p.a2, VESK_CHANNELS, "nonlinearity correction coefs a2", -100.0, 500.0);
  get_double_array(fp, p.Eobc, VESK_CHANNELS, "emissivity Eobc", 0.0, 500.0);
  get_double_array(fp, p.Ecav, VESK_CHANNELS, "emissivity Ecav", 0.0, 500.0);
  static double snr[VESK_CHANNELS];
  get_double_array(fp, snr, VESK_CHANNELS, "SNR FAC", 0.0, 500.0);
  // get_double_array fills doubles, hence the temporary array; the limit of 500 keeps the values
  // well within float range.
  for (int c = 0; c < VESK_CHANNELS; ++c) snr_fac[c] = static_cast<float>(snr[c]);
  param_pgs_close(fp);
}

void read_polarization() {
  FILE* fp = vesk_open_param(LID_VESK_POLARIZATION, 0, k_module);
  vesk_polarization_rec& p = polarization_param;
  get_double_array(fp, p.PrPt, VESK_CHANNELS, "PrPt", -100.0, 500.0);
  get_double_array(fp, p.angle, VESK_CHANNELS, "polarization angles", -100.0, 500.0);
  // The limits above apply to degrees; from here on the angles are radians (90 becomes about
  // 1.571), as the cosines and sines in vesk_calc_gain require. Each call rereads the array first,
  // so the factor is not applied twice.
  for (double& a : p.angle) a *= std::numbers::pi / 180.0;
  num_samples_ave = static_cast<int32_t>(get_ul(fp, "number_samples_ave", 0, 100));
  num_samples_linear = static_cast<int32_t>(get_ul(fp, "number_samples_linear", 0, 100));
  param_pgs_close(fp);
}

}  // namespace

void read_corr_param() {
  // All three reads must be done before vesk_calc_gain, which uses the frequencies, a2, the
  // emissivities, PrPt and the angles.
  read_channel_properties();
  read_nonlinearity();
  read_polarization();
}
