// VIS calibration constants of the level-2 program.
#include "vis_data.h"

#include <string>

#include "fortran_io.h"
#include "l2_file_util.h"
#include "pgs_io_unit.h"
#include "status_codes.h"

// Holds four calibration constants for each of four channels, filled once vis_initialize has read
// them from a formatted text file. An open failure, a short file or an unreadable line is fatal,
// so a normal return means that all sixteen values were set; the caller's status then tells how
// the close went.
float vis_data[16];

namespace {

constexpr const char* MODULE = "vis_initialize()";
constexpr int32_t HEADER_LINES = 13;
constexpr int32_t CHANNELS = 4;

}  // namespace

void vis_initialize(pgs_status* status) {
  const int32_t lid = VIS_COEF_LID, version = 1, mode = PGSd_IO_Gen_RSeqFrm, recl = 0;
  const std::string name = l2_file_name(lid, version);
  int32_t unit = 0;
  *status = pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version);
  if (*status != PGS_S_SUCCESS) l2_fatal(L2_FILE_UNAVAILABLE, MODULE, name.c_str());

  fortio::text_reader& in = fortio::text_unit(unit);
  if (in.skip_records(HEADER_LINES) != fortio::IO_OK)
    l2_fatal(VIS_COEF_RECORD, MODULE, "0", name.c_str(), "the file ends in its 13 header lines");
  static const fortio::format line_format("(I4,4(4X,F10.4))");
  for (int32_t k = 1; k <= CHANNELS; ++k) {
    // The channel is the line's position; its leading integer is read and not used.
    int32_t index = 0;
    float r[4] = {};
    const fortio::io_stat s = in.read_record(line_format, index, r);
    if (s != fortio::IO_OK)
      l2_fatal(VIS_COEF_RECORD, MODULE, i2s(k), name.c_str(),
               s == fortio::IO_END ? "the file ends before it" : in.error_text().c_str());
    vis_data[VIS_C3 + k - 1] = r[0];
    vis_data[VIS_C4 + k - 1] = r[1];
    vis_data[VIS_C1 + k - 1] = r[2];
    vis_data[VIS_C2 + k - 1] = r[3];
  }
  *status = pgs_io_gen_closef_(&unit);
}
