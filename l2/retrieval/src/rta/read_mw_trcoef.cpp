// Reader of the microwave transmittance coefficient files (AMSU-A and HSB).
#include <span>
#include <string>

#include "fortran_io.h"
#include "l2_coef_files.h"
#include "l2_file_util.h"
#include "pgs_io_unit.h"
#include "status_codes.h"

namespace {

// Reads a formatted microwave coefficient file into the caller's block: a header with counts,
// description lines, level records, then for each channel a header followed by one coefficient
// record per level. Both public overloads go through read_block, which opens the unit, lets
// read_mw_lines parse it and closes it again. The records are read strictly in sequence, so each
// count from the header decides where the next section starts. Failures are logged and returned in
// status, not treated as fatal.
constexpr const char* MODULE = "read_mw_trcoef()";
constexpr int32_t MW_DESCRIPTION_LINES = 16;

// The format is built on the first call and reused by later ones, as in the three functions below.
const fortio::format& header_format() {
  static const fortio::format f("(A5,2X,A4,4I10)");
  return f;
}
const fortio::format& level_format() {
  static const fortio::format f("(2F10.3,2E15.5,3F10.3)");
  return f;
}
const fortio::format& channel_format() {
  static const fortio::format f("(F10.3,3I5)");
  return f;
}
const fortio::format& coef_format() {
  static const fortio::format f("(7E11.4)");
  return f;
}

// Logs a read failure and gives the status the routine returns.
int32_t read_failed(const std::string& name, const char* what, int32_t number, int32_t status) {
  vesk_msgf(MWCOEF_READ, MODULE, name.c_str(), (std::string(what) + " " + std::to_string(number)).c_str());
  return status;
}

// NCHAN comes from the type of the block and bounds the channel count, so one body serves both
// instruments. Returns 0 on success, 2 for a bad header or mismatched counts, and otherwise the
// code of the failed read.
template <int NCHAN>
int32_t read_mw_lines(const int32_t& iprt, int32_t& nchan, float* freq, mw_coef_block<NCHAN>& block,
                      fortio::text_reader& in, const std::string& name) {
  using fortio::IO_OK;
  // Neither array has room for a terminator, which is why the strings below are built with
  // explicit lengths.
  char version[5], itype[4];
  int32_t nch = 0, nlev = 0, ncof = 0, ndesc = 0;
  if (in.read_record(header_format(), fortio::text(version), fortio::text(itype), nch, nlev, ncof, ndesc) != IO_OK) {
    vesk_msgf(MWCOEF_READ, MODULE, name.c_str(), "unknown");
    return 2;
  }
  if (iprt >= 2)
    vesk_msgf(MWCOEF_HEADER, MODULE, std::string(version, 5).c_str(), std::string(itype, 4).c_str(), i2s(nch),
              i2s(nlev), i2s(ncof), i2s(ndesc));
  // Logs the three file limits together. The table that follows adds the channel limit and catches
  // negative counts, which this test lets through.
  if (ncof > MW_COEFS || ndesc > MW_DESCRIPTION_LINES || nlev > MW_LEVELS) {
    vesk_msgf(MWCOEF_LIMITS, MODULE, i2s(ncof), i2s(ndesc), i2s(nlev), name.c_str());
    return 2;
  }
  // Counts the arrays cannot hold.
  struct {
    const char* what;
    int32_t value, high;
  } const counts[] = {{"the channel count", nch, NCHAN},
                      {"the level count", nlev, MW_LEVELS},
                      {"the coefficient count", ncof, MW_COEFS},
                      {"the description-line count", ndesc, MW_DESCRIPTION_LINES}};
  for (const auto& c : counts)
    if (c.value < 0 || c.value > c.high) {
      vesk_msgf(COEF_BAD_COUNT, MODULE, name.c_str(), c.what, i2s(c.value), ("0.." + std::to_string(c.high)).c_str());
      return 2;
    }
  // Set only once all counts fit. A read that fails later leaves these, and the data stored so
  // far, in the caller's variables.
  nchan = nch;
  block.mw_nlev = nlev;
  block.mw_ncof = ncof;

  std::string line;
  for (int32_t k = 1; k <= ndesc; ++k) {
    const fortio::io_stat s = in.read_line(line);
    if (s != IO_OK) return read_failed(name, "description line", k, s);
    if (iprt >= 2) vesk_msgf(COEF_TEXT, MODULE, l2_trim(std::string_view(line).substr(0, 80)).c_str());
  }

  for (int32_t l = 0; l < nlev; ++l) {
    float c[7];
    const fortio::io_stat s = in.read_record(level_format(), c);
    if (s != IO_OK) return read_failed(name, "level", l + 1, s);
    // The fourth value of the record is printed but not stored.
    block.mw_col1[l] = c[0];
    block.mw_col2[l] = c[1];
    block.mw_col3[l] = c[2];
    block.mw_col5[l] = c[4];
    block.mw_col6[l] = c[5];
    block.mw_col7[l] = c[6];
    if (iprt >= 2)
      vesk_msgf(MWCOEF_VALUES, MODULE, r2s(c[0], "f10.3"), r2s(c[1], "f10.3"), r2s(c[2], "e15.5"), r2s(c[3], "e15.5"),
                r2s(c[4], "f10.3"), r2s(c[5], "f10.3"), r2s(c[6], "f10.3"));
  }

  for (int32_t ch = 0; ch < nch; ++ch) {
    int32_t number = 0, lev = 0, cof = 0;
    fortio::io_stat s = in.read_record(channel_format(), freq[ch], number, lev, cof);
    if (s != IO_OK) return read_failed(name, "the header of channel", ch + 1, s);
    if (iprt >= 2)
      vesk_msgf(MWCOEF_CHANNEL, MODULE, r2s(freq[ch], "f10.3"), i2s(number), i2s(lev), i2s(cof));
    // Each channel repeats the level and coefficient counts. They must equal those of the header,
    // because the loop below uses the header's counts to find the next channel.
    if (lev != nlev || cof != ncof) return read_failed(name, "the counts of channel", ch + 1, 2);
    for (int32_t l = 0; l < nlev; ++l) {
      float* row = block.mw_coef[ch][l];
      // The span covers ncof values, so the rest of the row is not written when ncof is below
      // MW_COEFS.
      s = in.read_record(coef_format(), std::span<float>(row, static_cast<size_t>(ncof)));
      if (s != IO_OK) return read_failed(name, "the coefficients of channel", ch + 1, s);
      if (iprt >= 3)
        vesk_msgf(MWCOEF_VALUES, MODULE, r2s(row[0], "e11.4"), r2s(row[1], "e11.4"), r2s(row[2], "e11.4"),
                  r2s(row[3], "e11.4"), r2s(row[4], "e11.4"), r2s(row[5], "e11.4"), r2s(row[6], "e11.4"));
    }
  }
  return 0;
}

// The unit is closed after a failed read too. Status is 1 if the file cannot be opened.
template <int NCHAN>
void read_block(const int32_t& iprt, int32_t& nchan, float* freq, const int32_t& lid, mw_coef_block<NCHAN>& block,
                int32_t& status) {
  const int32_t version = 1;
  const std::string name = l2_file_name(lid, version);
  int32_t unit = 0;
  if (l2_open_by_format(lid, version, unit) != PGS_S_SUCCESS) {
    vesk_msgf(COEF_FILE_UNAVAILABLE, MODULE, name.c_str());
    status = 1;
    return;
  }
  status = read_mw_lines(iprt, nchan, freq, block, fortio::text_unit(unit), name);
  const pgs_status closed = pgs_io_gen_closef_(&unit);
  // A close failure is reported only if reading succeeded, so it cannot hide the earlier error.
  if (status == 0) status = closed;
}

}  // namespace

void read_mw_trcoef(const int32_t& iprt, int32_t& nchan, float* freq, const int32_t& lid,
                    mw_coef_block<MW_AMSU_CHANNELS>& block, int32_t& status) {
  read_block(iprt, nchan, freq, lid, block, status);
}

void read_mw_trcoef(const int32_t& iprt, int32_t& nchan, float* freq, const int32_t& lid,
                    mw_coef_block<MW_HSB_CHANNELS>& block, int32_t& status) {
  read_block(iprt, nchan, freq, lid, block, status);
}
