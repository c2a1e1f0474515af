// Small helpers shared by the level-2 file readers: the file name of a version as a
// string, blank trimming of CHARACTER fields, and the fatal end after a message.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "file_lookup.h"
#include "file_unit_time.h"
#include "pgs_io_unit.h"
#include "pgs_types.h"
#include "vesk_msg.h"

// A CHARACTER field without its trailing blanks (and without anything from a NUL on).
inline std::string l2_trim(std::string_view s) {
  const size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  const size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

// Name of version `version` of `lid` for messages ("(Could not get filename)" without one).
inline std::string l2_file_name(int32_t lid, int32_t version) {
  char name[VESK_FILE_NAME_SIZE];
  get_filename_by_vers(lid, name, version, static_cast<int32_t>(sizeof name));
  return name;
}

// Opens version `version` of `lid` on a numbered unit, for unformatted records when run
// parameter lid + 30000 says "binary", else as text; returns the toolkit's status.
inline pgs_status l2_open_by_format(int32_t lid, int32_t version, int32_t& unit) {
  int32_t binary = 0;
  get_format(lid, binary);
  const int32_t mode = binary ? PGSd_IO_Gen_RSeqUnf : PGSd_IO_Gen_RSeqFrm;
  const int32_t recl = 0;
  return pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version);
}

// Logs the message, then ends the run through vesk_abnormal_exit.
template <class... S>
[[noreturn]] void l2_fatal(pgs_status code, const char* module, const S&... texts) {
  vesk_msgf(code, module, texts...);
  vesk_abnormal_exit();
}
