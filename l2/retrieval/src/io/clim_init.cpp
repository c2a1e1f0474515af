// Start-up of the level-2 climatology.
#include "clim_init.h"

#include <cstring>
#include <string>

#include "l2_climatology.h"
#include "l2_io_struct.h"
#include "pgs_io_unit.h"
#include "status_codes.h"
#include "vesk_msg.h"

// Loads the whole climatology into memory at start-up, one record per month and band, through the
// shared io_struct entry whose file name nl_start fills in beforehand. Any failure before the
// final close leads to an abnormal exit.
l2io_record io_struct[L2IO_RECORDS];

namespace {

constexpr char MODULE[] = "init_clim()";

// The control record's file name up to its first NUL, trailing blanks dropped.
std::string file_name(const l2io_record& control) {
  // The bounded length also copes with a name that fills the field and has no NUL.
  std::string s(control.io_name, strnlen(control.io_name, sizeof control.io_name));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

void init_clim(const int32_t& print_level) {
  l2io_record& control = io_struct[L2IO_CLIMATOLOGY];
  const std::string name = file_name(control);
  int32_t status = 0;
  const int32_t quiet = 0;
  open_l2(quiet, control, l2h_clim, status);
  if (status != 0) {
    vesk_msgf(L2_FILE_OPEN_FAILED, MODULE, name.c_str());
    vesk_abnormal_exit();
  }
  if (l2h_clim.nlev > L2_LEVELS) {
    vesk_msgf(INIT_CLIM_TOO_MANY_LEVELS, MODULE, i2s(l2h_clim.nlev));
    vesk_abnormal_exit();
  }
  if (l2h_clim.nemis > L2_HINGE_SURF) {
    vesk_msgf(INIT_CLIM_TOO_MANY_HINGES, MODULE, i2s(l2h_clim.nemis));
    vesk_abnormal_exit();
  }
  for (int32_t month = 1; month <= CLIM_MONTHS; ++month) {
    for (int32_t band = 1; band <= CLIM_BANDS; ++band) {
      // Bands run fastest: month 2, band 1 lands at index CLIM_BANDS. Neither number is passed to
      // the reader.
      read_l2(print_level, control, l2h_clim, climatology[CLIM_BANDS * (month - 1) + band - 1], status);
      if (status != 0) {
        vesk_msgf(INIT_CLIM_READ_FAILED, MODULE, i2s(band));
        vesk_abnormal_exit();
      }
    }
  }
  // All records are loaded by now, so a failed close is just reported.
  if (pgs_io_gen_closef_(&control.io_unit) != 0) vesk_msgf(L2_FILE_CLOSE_FAILED, MODULE, name.c_str());
}
