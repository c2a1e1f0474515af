// Channel properties and noise: the infrared channel-property file, the built-in microwave
// noise tables, and the infrared channel indices of a frequency list.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "fortran_io.h"
#include "l2_coef_files.h"
#include "l2_file_util.h"
#include "l2_kernels.h"
#include "pgs_io_unit.h"
#include "pgs_met.h"
#include "science.h"
#include "status_codes.h"

namespace {

// Supplies channel noise and channel selection. The infrared part reads the property file valid at
// a given time into the shared freqs structure and marks unusable channels; the microwave part
// copies noise from built-in tables. The channel lookup then searches the frequencies in freqs and
// consults the cp_state values, so vesk_nedt has to run before it for those states to come from
// the file.
constexpr const char* MODULE = "vesk_nedt()";
constexpr int32_t CHANPROP_LID = 2014;
constexpr int32_t MAX_COMMENT_LINES = 10000;
constexpr int32_t THREE_FLAG_VERSION = 6;       // layout versions from 6 on carry cp_state
constexpr float BAD_NOISE_FACTOR = 5.0f;        // noise above 5 x spec: unusable
constexpr size_t LOCAL_VERSION_LENGTH = 256;

// The two layouts of a channel line.
const fortio::format& two_flag_format() {
  static const fortio::format f("(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,1x,a8)");
  return f;
}
const fortio::format& three_flag_format() {
  static const fortio::format f("(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,i3,1x,a8)");
  return f;
}

// Layout version of the file: the second character of LOCALVERSIONID as a one-digit
// integer (a blank reads as 0).
int32_t layout_version(int32_t version, const std::string& name) {
  const int32_t lid = CHANPROP_LID;
  char value[LOCAL_VERSION_LENGTH];
  const char block[] = "coremetadata.0";
  const char attr[] = "LOCALVERSIONID";
  // The lengths passed for block and attr leave out the terminating null, as Fortran character
  // arguments need.
  const pgs_status s = pgs_met_getpcattr_s_(&lid, &version, block, attr, value, sizeof block - 1, sizeof attr - 1,
                                            sizeof value);
  // A cut value is acceptable because only its second character decides the layout.
  if (s != PGS_S_SUCCESS && s != PGSMET_W_VALUE_CUT) l2_fatal(CHANPROP_NO_VERSION, MODULE, name.c_str());
  const char c = value[1];
  if (c == ' ') return 0;
  if (c < '0' || c > '9')
    l2_fatal(CHANPROP_BAD_VERSION, MODULE, name.c_str(), l2_trim(std::string_view(value, sizeof value)).c_str());
  return c - '0';
}

// Passes over the comment lines ("!" or "<" first); the reader then stands before the
// first channel line.
void skip_comments(fortio::text_reader& in, const std::string& name) {
  for (int32_t k = 0; k < MAX_COMMENT_LINES; ++k) {
    char first = ' ';
    // Reading one character still consumes the whole record, so the first line that is not a
    // comment must be stepped back over before the channel loop can read it. End of file is fatal
    // here as well.
    if (in.read_record("(a1)", fortio::text(&first, 1)) != fortio::IO_OK)
      l2_fatal(CHANPROP_READ, MODULE, name.c_str(), in.error_text().c_str());
    if (first == '!' || first == '<') continue;
    if (in.backspace() != fortio::IO_OK) l2_fatal(CHANPROP_READ, MODULE, name.c_str(), in.error_text().c_str());
    return;
  }
  l2_fatal(CHANPROP_NO_DATA, MODULE);
}

// Why a channel is unusable (0: it is not).
int32_t bad_reason(float nu, float nedt, const char (&comment)[8], float r5) {
  // The tests run in order and the first match gives the reason. At 700 cm-1 the spec is 0.35 K,
  // so noise above 1.75 K gives 1. A fill noise of -9999 never exceeds the limit and is left to
  // the later tests.
  const float spec = vesk_noise_spec(nu);
  if (nedt > BAD_NOISE_FACTOR * spec) return 1;
  if (std::memcmp(comment, "SRF Sh", 6) == 0) return 2;
  if (std::memcmp(comment, "SRF Fi", 6) == 0) return 3;
  if (r5 > spec) return 4;
  return 0;
}

}  // namespace

float vesk_noise_spec(const float& nu) {
  // Upper bounds are inclusive: 740.0 still gives 0.35, and 2400.0 gives 0.14.
  if (nu <= 740.0f) return 0.35f;
  if (nu <= 2374.0f) return 0.2f;
  if (nu <= 2400.0f) return 0.14f;
  return 0.2f;
}

void vesk_nedt(float* freq, float* nedt, const int32_t& nchan_ir, const double& tai) {
  int32_t lid = CHANPROP_LID;
  double t = tai;
  // The lookup takes non-const pointers, hence the local copies of the identifier and the time. A
  // version of zero or less means that no file was found.
  const int32_t version = get_vers_by_tai_f(&lid, &t);
  if (version <= 0) l2_fatal(L2_FILE_OPEN_FAILED, MODULE, "unknown name for LID 2014");
  const std::string name = l2_file_name(CHANPROP_LID, version);
  const int32_t mode = PGSd_IO_Gen_RSeqFrm, recl = 0;
  int32_t unit = 0;
  if (pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version) != PGS_S_SUCCESS)
    l2_fatal(L2_FILE_OPEN_FAILED, MODULE, name.c_str());
  const bool three_flags = layout_version(version, name) >= THREE_FLAG_VERSION;

  fortio::text_reader& in = fortio::text_unit(unit);
  skip_comments(in, name);
  // Bounds the loop by both the caller's arrays and the arrays in freqs. Properties are stored by
  // line position; the channel number on the line is read but not used.
  const int32_t n = std::min(nchan_ir, NUM_VESK_CHANNELS);
  for (int32_t i = 0; i < n; ++i) {
    int32_t number = 0;
    float nu = 0;
    char comment[8];
    fortio::io_stat s;
    if (three_flags)
      s = in.read_record(three_flag_format(), number, nu, fortio::text(freqs.module_name[i]), freqs.cp_int[i], nedt[i],
                         freqs.cp_r1[i], freqs.cp_r2[i], freqs.cp_r3[i], freqs.cp_r4[i], freqs.cp_r5[i],
                         freqs.cp_state[i], freqs.cp_flag1[i], freqs.cp_flag2[i], fortio::text(comment));
    else
      s = in.read_record(two_flag_format(), number, nu, fortio::text(freqs.module_name[i]), freqs.cp_int[i], nedt[i],
                         freqs.cp_r1[i], freqs.cp_r2[i], freqs.cp_r3[i], freqs.cp_r4[i], freqs.cp_r5[i],
                         freqs.cp_flag1[i], freqs.cp_flag2[i], fortio::text(comment));
    if (s != fortio::IO_OK) l2_fatal(CHANPROP_READ, MODULE, name.c_str(), in.error_text().c_str());
    // The older layout has no state column, so the first flag stands in and chan_ptr_ir_mw can
    // test cp_state for either layout.
    if (!three_flags) freqs.cp_state[i] = freqs.cp_flag1[i];
    if (nedt[i] <= 0.0f) nedt[i] = VESK_FILL_F;
    // freq is input as well as output: a nonzero frequency from the caller is kept, and a zero is
    // replaced by the file's value. This must precede bad_reason, whose noise spec depends on the
    // frequency.
    if (freq[i] == 0.0f) freq[i] = nu;
    freqs.chan_bad[i] = bad_reason(freq[i], nedt[i], comment, freqs.cp_r5[i]);
  }
  if (pgs_io_gen_closef_(&unit) != PGS_S_SUCCESS)
    l2_fatal(L2_FILE_CLOSE_FAILED, MODULE, l2_file_name(CHANPROP_LID, 1).c_str());
}

// ---------------------------------------------------------------------------------------
// Built-in microwave noise (K) by channel frequency (GHz).

namespace {

struct noise_entry {
  float freq;
  float noise;
};
// The order of entries matters: 57.29 GHz appears six times with different noise, so channels are
// told apart by position and not by frequency.
constexpr noise_entry AMSU_NOISE[] = {{23.8f, 0.17f},  {31.4f, 0.22f},  {50.3f, 0.25f},  {52.8f, 0.14f},
                                      {53.596f, 0.20f}, {54.4f, 0.17f},  {54.94f, 0.14f}, {55.5f, 0.16f},
                                      {57.29f, 0.16f},  {57.29f, 0.22f}, {57.29f, 0.24f}, {57.29f, 0.35f},
                                      {57.29f, 0.48f},  {57.29f, 0.80f}, {89.0f, 0.12f}};
constexpr noise_entry HSB_NOISE[] = {{89.0f, 0.60f}, {150.0f, 0.68f}, {183.31f, 0.57f}, {183.31f, 0.39f},
                                     {183.31f, 0.30f}};
constexpr float DEFAULT_MW_NOISE = 0.5f;

// Frequency key: the frequency x 10 in single precision, truncated (23.8 GHz gives 238).
int32_t frequency_key(float f) {
  const float tenfold = f * 10.0f;
  return static_cast<int32_t>(tenfold);
}

template <size_t N>
void copy_noise(const noise_entry (&table)[N], const char* module, const float* freq, float* noise, int32_t n) {
  // Read whatever n is, so the list needs at least one element.
  const float first = freq[0];
  size_t j = N;
  // Keeps the conversion to an integer in frequency_key within range; NaN, infinite or huge values
  // count as no match. The search stops at the first equal key, so a start at 57.29 GHz takes the
  // first of its entries.
  if (std::isfinite(first) && std::fabs(first) < 1e6f)
    for (size_t k = 0; k < N && j == N; ++k)
      if (frequency_key(table[k].freq) == frequency_key(first)) j = k;
  bool defaulted = j == N;
  for (int32_t i = 0; i < n; ++i) {
    // Only the first frequency is looked up; the rest follow the table by position. An HSB list of
    // five starting at 150.0 matches index 1 and gets 0.68, 0.57, 0.39, 0.30, then the default 0.5
    // past the table's end.
    const size_t k = j + static_cast<size_t>(i);
    if (j < N && k < N) {
      noise[i] = table[k].noise;
    } else {
      noise[i] = DEFAULT_MW_NOISE;
      defaulted = true;
    }
  }
  // One message covers the whole call, whether nothing matched or the table ran out, and it names
  // only the first frequency.
  if (defaulted) vesk_msgf(MW_NOISE_NO_MATCH, module, r2s(first, "f10.3"));
}

}  // namespace

void amsu_nedt(const float* freq, float* noise, const int32_t& n) { copy_noise(AMSU_NOISE, "amsu_nedt()", freq, noise, n); }

void mhs_nedt(const float* freq, float* noise, const int32_t& n) { copy_noise(HSB_NOISE, "mhs_nedt()", freq, noise, n); }

// ---------------------------------------------------------------------------------------

void chan_ptr_ir_mw(const float* freq_list, const int32_t& start, int32_t* list, int32_t& count,
                    const int32_t& offset, int32_t& flag) {
  // Static work arrays, refilled on each call, so concurrent calls would overwrite each other.
  static float sorted[NUM_VESK_CHANNELS];
  static int32_t order[NUM_VESK_CHANNELS];
  const int32_t n = NUM_VESK_CHANNELS;
  const float* nu = &freqs.freq[freqs_ir_index(1)];
  // order receives 1-based channel numbers by frequency, which lets the search run on sorted
  // values while the result still leads back to the channel.
  indexx(n, nu, order);
  for (int32_t k = 0; k < n; ++k) sorted[k] = nu[order[k] - 1];

  flag = 0;
  int32_t stored = 0;
  // On entry count is the number of frequencies; on return it is the end of the filled part of
  // list. With no frequencies that is start, and list stays untouched.
  if (count < 1) {
    count = start;
    return;
  }
  for (int32_t i = 1; i <= count; ++i) {
    const float f = freq_list[i - 1];
    int32_t j = 0;
    locate(sorted, n, f, j);
    if (j >= 1 && j <= n && f > 400.0f) {
      const int32_t ch = order[j - 1];
      ++stored;
      // Entries go after the first start elements: with start 10 and offset 100, a first match on
      // channel 5 puts 105 into list[10].
      list[start + stored - 1] = ch + offset;
      // A flagged channel stays in the list; the caller learns of it only through flag and the
      // message.
      if (freqs.cp_state[ch - 1] > 2) {
        vesk_msgf(CHANLIST_FLAGGED, "chan_ptr_ir_mw()", i2s(i), r2s(f, "f10.3"));
        flag = 1;
      }
    } else if (!(std::fabs(f) <= 1e-4f)) {
      // Reached by a nonzero frequency without a match, including NaN. Entries within 1e-4 of zero
      // are padding: they are skipped silently and take no place in list, so stored can end below
      // count.
      vesk_msgf(CHANLIST_NO_CHANNEL, "chan_ptr_ir_mw()", i2s(i), r2s(f, "f10.3"));
      vesk_msgf(L2_NOTE, "chan_ptr_ir_mw()", "IR frequency must be > 400.0 cm-1 ");
      vesk_abnormal_exit();
    }
  }
  count = start + stored;
}
