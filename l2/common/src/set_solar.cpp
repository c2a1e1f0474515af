// Solar radiance of every infrared channel from the solar table (logical identifier 2009).
#include <cmath>
#include <string>

#include "fortran_io.h"
#include "l2_coef_files.h"
#include "l2_file_util.h"
#include "l2_planck.h"
#include "pgs_io_unit.h"
#include "status_codes.h"

namespace {

// Fills one solar radiance per channel, from a table file chosen by the given time or, where that
// has no value, from a Planck curve at 5783 K. The array starts at zero, table lines overwrite it,
// and a last pass treats whatever is still not above zero as absent. Above 1900 cm-1 an absent
// value ends the run, above 350 and up to 1900 it gets the Planck value, and at 350 or below it is
// left alone.
constexpr const char* MODULE = "set_solar()";
constexpr int32_t SOLAR_LID = 2009;
constexpr float SUN_TEMPERATURE = 5783.0f;   // K, for channels the table leaves out
constexpr float PLANCK_FILL_ABOVE = 350.0f;  // cm-1
constexpr float REQUIRED_ABOVE = 1900.0f;    // cm-1: channels that must have a table value
constexpr float FREQ_TOLERANCE = 0.01f;      // cm-1
constexpr float W_TO_MW = 1000.0f;
constexpr size_t LINE_LENGTH = 80;
constexpr char NOT_SET[] = "not.set";

// True when the file name (its last path component, blanks trimmed) is "not.set".
bool names_no_file(const std::string& path) {
  // Directories do not count: "/a/not.set" matches, "/not.set/a" does not.
  const size_t slash = path.find_last_of('/');
  return l2_trim(slash == std::string::npos ? path : path.substr(slash + 1)) == NOT_SET;
}

}  // namespace

void set_solar(const int32_t& nchan, const float* freq, float* solar, const double& tai) {
  for (int32_t i = 0; i < nchan; ++i) solar[i] = 0.0f;
  int32_t lid = SOLAR_LID;
  double t = tai;
  const int32_t version = get_vers_by_tai_f(&lid, &t);
  if (version <= 0) l2_fatal(COEF_FILE_UNAVAILABLE, MODULE, "unknown name for LID 2009");
  const std::string name = l2_file_name(SOLAR_LID, version);

  if (names_no_file(name)) {
    // Without a table the Planck value also serves channels above 1900 cm-1, which would otherwise
    // need a table value.
    for (int32_t i = 0; i < nchan; ++i)
      if (freq[i] > PLANCK_FILL_ABOVE) solar[i] = planck(freq[i], SUN_TEMPERATURE);
    return;
  }

  const int32_t mode = PGSd_IO_Gen_RSeqFrm, recl = 0;
  int32_t unit = 0;
  if (pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version) != PGS_S_SUCCESS)
    l2_fatal(COEF_FILE_UNAVAILABLE, MODULE, name.c_str());
  fortio::text_reader& in = fortio::text_unit(unit);
  static const fortio::format channel_line("(I5,F12.4,F9.2)");
  std::string line;
  int32_t stored = 0;
  // The count is of lines stored, not of distinct channels, so a repeated channel uses up one of
  // the nchan places.
  while (stored < nchan && in.read_line(line) == fortio::IO_OK) {
    if (!line.empty() && line[0] == '!') continue;
    // The line again, as a channel line.
    int32_t channel = 0;
    float nu = 0, radiance = 0;
    // The line was first read whole to recognise '!' lines; stepping back lets the fixed-column
    // format parse the same record.
    if (in.backspace() != fortio::IO_OK || in.read_record(channel_line, channel, nu, radiance) != fortio::IO_OK)
      l2_fatal(SOLAR_BAD_LINE, MODULE, name.c_str(), i2s(static_cast<int32_t>(in.record_number())),
               line.substr(0, LINE_LENGTH).c_str());
    // This must precede the use of channel - 1 as an index into freq and solar.
    if (channel < 1 || channel > nchan) l2_fatal(SOLAR_BAD_CHANNEL, MODULE, i2s(channel), i2s(nchan));
    if (!(std::fabs(nu - freq[channel - 1]) <= FREQ_TOLERANCE))   // a NaN does not match either
      l2_fatal(SOLAR_BAD_FREQ, MODULE, r2s(nu, "f10.4"), r2s(freq[channel - 1], "f10.4"));
    solar[channel - 1] = radiance * W_TO_MW;
    ++stored;
  }
  if (pgs_io_gen_closef_(&unit) != PGS_S_SUCCESS) l2_fatal(COEF_CLOSE_FAILED, MODULE, name.c_str());

  int32_t above = 0, missing = 0;
  for (int32_t i = 0; i < nchan; ++i) {
    if (freq[i] > REQUIRED_ABOVE) ++above;
    if (solar[i] > 0.0f) continue;
    if (freq[i] > REQUIRED_ABOVE) {
      // Gaps are reported one by one and the run ends after the loop, so a single run shows them
      // all.
      vesk_msgf(SOLAR_MISSING, MODULE, i2s(i + 1), r2s(freq[i], "f10.4"));
      ++missing;
    } else if (freq[i] > PLANCK_FILL_ABOVE) {
      solar[i] = planck(freq[i], SUN_TEMPERATURE);
    }
  }
  if (missing > 0) l2_fatal(SOLAR_MISSING_COUNT, MODULE, i2s(missing), i2s(above));
}
