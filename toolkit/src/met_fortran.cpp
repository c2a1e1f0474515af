// The by-reference form of the metadata read-back (pgs_met.h): blank-padded CHARACTER
// buffers in and out.
#include <cstring>
#include <string>
#include <vector>

#include "met_internal.h"
#include "pgs_met.h"

namespace {

// Largest CHARACTER value buffer taken (the read-back texts are far shorter).
constexpr int32_t PGSd_MET_MAX_TEXT_BUFFER = 1 << 20;

// A CHARACTER argument as a text: up to its first NUL, trailing blanks dropped.
std::string fortran_text(const char* p, size_t len) {
  if (!p) return {};
  size_t n = 0;
  while (n < len && p[n] != '\0') ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  return std::string(p, n);
}

}  // namespace

pgs_status pgs_met_getpcattr_s_(const int32_t* file_id, const int32_t* version, const char* block, const char* name,
                                char* value, size_t block_len, size_t name_len, size_t value_len) {
  if (!file_id || !version || !value || value_len >= static_cast<size_t>(PGSd_MET_MAX_TEXT_BUFFER)) return PGSMET_E_ARGS;
  const std::string b = fortran_text(block, block_len);
  const std::string n = fortran_text(name, name_len);
  // One character more than the caller's buffer shows whether the value had to be cut.
  std::vector<char> buf(value_len + 2, '\0');
  PGSt_MET_Out out = pgs_met_out_text(buf.data(), static_cast<int32_t>(value_len + 2));
  pgs_status s = PGS_MET_GetPCAttr(*file_id, *version, b.c_str(), n.c_str(), &out);
  size_t got = s == PGS_S_SUCCESS ? std::strlen(buf.data()) : 0;
  if (got > value_len) {
    got = value_len;
    s = PGSMET_W_VALUE_CUT;
    met_log(s, "pgs_met_getpcattr_s_", "Value of attribute %s cut to the caller's %d characters", n.c_str(),
            static_cast<int>(value_len));
  }
  std::memcpy(value, buf.data(), got);
  std::memset(value + got, ' ', value_len - got);
  return s;
}
