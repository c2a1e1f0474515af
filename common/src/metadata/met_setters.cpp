// Core attribute setters, product-specific attribute (PSA) setters, the gathering of
// multi-valued PSAs from a bounds record, and the readers of an input file's metadata.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "metadata.h"
#include "pge.h"
#include "pgs_pc.h"
#include "pgs_smf.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/metadata.msgdef).

// The single-value setters' text: the table's start, up to PSA_TEXT_MAX characters.
char* psa_text() { return &psaval[0][0]; }

// Looks up the toolkit's text for the status and posts it with the attribute name and the caller's
// tag. It returns nothing, because checked() still hands the status on.
void report_set_failure(pgs_status s, const char* name, int32_t tag) {
  char text[PGS_SMF_MAX_MSGBUF_SIZE];
  safe_GetMsgByCode(s, text);
  vesk_msg(MET_SET_FAILED, "SetAttr", s, name, tag, text);
}

// Wraps a toolkit call so that a failure is reported at any print level and the status comes back
// unchanged. Setters can therefore return its result directly, and their callers need not report
// the failure again.
pgs_status checked(pgs_status s, const char* name, int32_t tag) {
  if (s != PGS_S_SUCCESS) report_set_failure(s, name, tag);
  return s;
}

// Writes the name and the values of PSA number ++*count; n < 0: value_list is null-ended.
pgs_status write_psa(const char* module, const char* name, const char* const* value_list, int32_t n, int32_t* count,
                     PGSt_MET_handle handle, int32_t tag) {
  // The number is taken before anything is set and stays used even if a call fails. Starting from
  // *count = 0, the first PSA becomes AdditionalAttributeName.1 with ParameterValue.1. PSAs
  // written to the same metadata must share one counter, or they would reuse each other's numbers.
  const int32_t number = ++*count;
  if (print_LevelEXEC == 3) {
    vesk_msg(MET_SET_PSA, module, name, value_list[0] ? value_list[0] : "", tag);
  } else if (print_LevelEXEC > 3) {
    vesk_msg(MET_PSA_NAME, module, name, tag);
    // With a count, the loop stops at n or at a null entry, whichever comes first; with n < 0 only
    // the null ends it.
    for (int32_t k = 0; (n < 0 || k < n) && value_list[k]; ++k) vesk_msg(MET_PSA_VALUE, module, k + 1, value_list[k]);
  }
  // The longest result is 24 characters of prefix plus at most 11 for the number and the
  // terminator, 36 bytes in all.
  char attr[64];
  std::snprintf(attr, sizeof attr, "AdditionalAttributeName.%d", number);
  const char* name_list[] = {name, nullptr};
  const pgs_status s1 = checked(PGS_MET_SetAttr(handle, attr, name_list), name, tag);
  std::snprintf(attr, sizeof attr, "ParameterValue.%d", number);
  // The values are set even when setting the name failed, so both failures get reported.
  const pgs_status s2 = checked(n < 0 ? PGS_MET_SetAttr(handle, attr, value_list)
                                      : PGS_MET_SetMultiAttr(handle, attr, n, value_list),
                                name, tag);
  // When both calls fail, the status of the name is the one returned.
  return s1 != PGS_S_SUCCESS ? s1 : s2;
}

// One text as a PSA value (copied into the table's start first; the source may lie there).
pgs_status set_text_psa(const char* module, const char* name, const char* text, int32_t* count,
                        PGSt_MET_handle handle, int32_t tag) {
  // This overwrites the start of psaval. Values gathered there by SetIntPSAValArray or
  // SetStringPSAValArray must be written with SetArrayPSA before any single-value setter is
  // called.
  char* dst = psa_text();
  // Longer text is cut to PSA_TEXT_MAX characters, and the terminator needs one more byte in the
  // table.
  const size_t n = strnlen(text, PSA_TEXT_MAX);
  std::memmove(dst, text, n);
  dst[n] = '\0';
  const char* list[] = {dst, nullptr};
  return write_psa(module, name, list, -1, count, handle, tag);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Core attributes

pgs_status SetFloatAttrByName(const char* name, double value, PGSt_MET_handle handle, int32_t tag) {
  if (print_LevelEXEC >= 3) vesk_msg(MET_SET_FLOAT, "SetFloatAttrByName", name, value, tag);
  return checked(PGS_MET_SetAttr(handle, name, &value), name, tag);
}

pgs_status SetIntAttrByName(const char* name, int32_t value, PGSt_MET_handle handle, int32_t tag) {
  if (print_LevelEXEC >= 3) vesk_msg(MET_SET_INT, "SetIntAttrByName", name, value, tag);
  return checked(PGS_MET_SetAttr(handle, name, &value), name, tag);
}

pgs_status SetStringAttrByName(const char* name, const char* text, PGSt_MET_handle handle, int32_t tag) {
  if (print_LevelEXEC >= 3) vesk_msg(MET_SET_STRING, "SetStringAttrByName", name, text, tag);
  const char* list[] = {text, nullptr};
  return checked(PGS_MET_SetAttr(handle, name, list), name, tag);
}

// No count is passed, so text_list must end with a null pointer.
pgs_status SetStringArrAttrByName(const char* name, const char* const* text_list, PGSt_MET_handle handle,
                                  int32_t tag) {
  if (print_LevelEXEC >= 3)
    vesk_msg(MET_SET_STRING_ARR, "SetStringArrAttrByName", name, text_list[0] ? text_list[0] : "", tag);
  return checked(PGS_MET_SetAttr(handle, name, text_list), name, tag);
}

// ---------------------------------------------------------------------------------------
// Product-specific attributes

pgs_status SetPSA(const char* name, const char* const* value_list, int32_t* count, PGSt_MET_handle handle,
                  int32_t tag) {
  return write_psa("SetPSA", name, value_list, -1, count, handle, tag);
}

pgs_status SetStringPSA(const char* name, const char* text, int32_t* count, PGSt_MET_handle handle, int32_t tag) {
  return set_text_psa("SetStringPSA", name, text, count, handle, tag);
}

pgs_status SetIntPSA(const char* name, int32_t value, int32_t* count, PGSt_MET_handle handle, int32_t tag) {
  // Large enough for the longest 32-bit value, "-2147483648", which takes 12 bytes with its
  // terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return set_text_psa("SetIntPSA", name, text, count, handle, tag);
}

pgs_status SetFloatPSA(const char* name, double value, int32_t* count, PGSt_MET_handle handle, int32_t tag) {
  char text[PSA_SLOT_LEN];
  // Two decimals are kept, so 3.14159 is written as "3.14" and 0.004 as "0.00".
  std::snprintf(text, sizeof text, "%.2f", value);
  return set_text_psa("SetFloatPSA", name, text, count, handle, tag);
}

pgs_status SetIntPSAifWithin(const char* name, int32_t value, int32_t min, int32_t max, int32_t* count,
                             PGSt_MET_handle handle, int32_t tag) {
  char text[16];
  // Both limits are inclusive. With min 0 and max 100, a value of 100 is written as "100", while
  // 101 is written as "-1"; the PSA is set either way and uses a number.
  if (value >= min && value <= max) {
    std::snprintf(text, sizeof text, "%d", value);
  } else {
    std::snprintf(text, sizeof text, "%s", "-1");
  }
  return set_text_psa("SetIntPSAifWithin", name, text, count, handle, tag);
}

// Takes no values of its own: slots 0 to n - 1 of psaval must already be filled, and n is normally
// the count returned by one of the gathering functions. With n below 1 nothing is written, no
// number is used and success is returned.
pgs_status SetArrayPSA(const char* name, int32_t n, int32_t* count, PGSt_MET_handle handle, int32_t tag) {
  if (n < 1) {
    if (print_LevelEXEC >= 3) vesk_msg(MET_PSA_EMPTY, "SetArrayPSA", name, tag);
    return PGS_S_SUCCESS;
  }
  // Limits the loop to existing slots and keeps the closing null within cptrarray, whose last
  // entry is at PSA_SLOTS.
  if (n > PSA_SLOTS) n = PSA_SLOTS;
  for (int32_t k = 0; k < n; ++k) {
    // Forces an end on each slot, since a slot filled to its full length would otherwise run into
    // the next one.
    psaval[k][PSA_SLOT_LEN - 1] = '\0';
    cptrarray[k] = psaval[k];
  }
  cptrarray[n] = nullptr;
  return write_psa("SetArrayPSA", name, cptrarray, n, count, handle, tag);
}

// Gathers the distinct values in first-seen order, scanset by scanset, as numbers in psaintval and
// as text in psaval. For example 5, -1, 5, 7 gives "5", "7" and a count of 2.
void SetIntPSAValArray(const int32_t values[MET_BOUNDS_SCANSETS][MET_BOUNDS_SCANS], int32_t* n_out) {
  int32_t n = 0;
  for (int s = 0; s < MET_BOUNDS_SCANSETS; ++s)
    for (int k = 0; k < MET_BOUNDS_SCANS; ++k) {
      const int32_t v = values[s][k];
      // -1 marks an entry without a value.
      if (v == -1) continue;
      bool seen = false;
      // Only the first n entries are compared, so numbers left from an earlier call do not count
      // as seen.
      for (int32_t j = 0; j < n && !seen; ++j) seen = psaintval[j] == v;
      // Once the table is full, further new values are dropped.
      if (seen || n >= PSA_SLOTS) continue;
      psaintval[n] = v;
      std::snprintf(psaval[n], PSA_SLOT_LEN, "%d", v);
      ++n;
    }
  if (n < PSA_SLOTS) psaval[n][0] = '\0';
  *n_out = n;
}

void SetStringPSAValArray(const char names[MET_BOUNDS_SCANSETS][MET_BOUNDS_SCANS][MET_BOUNDS_MODE_NAME],
                          int32_t* n_out) {
  int32_t n = 0;
  for (int s = 0; s < MET_BOUNDS_SCANSETS; ++s)
    for (int k = 0; k < MET_BOUNDS_SCANS; ++k) {
      const char* v = names[s][k];
      // The length is bounded, so a name that fills its field without a terminator is not read
      // past its end.
      const size_t len = strnlen(v, MET_BOUNDS_MODE_NAME - 1);
      if (len == 0) continue;
      bool seen = false;
      // Comparing lengths first keeps a name from matching one it merely begins: "AB" and "ABC"
      // are both kept.
      for (int32_t j = 0; j < n && !seen; ++j) seen = std::strlen(psaval[j]) == len && std::memcmp(psaval[j], v, len) == 0;
      if (seen || n >= PSA_SLOTS) continue;
      // Requires PSA_SLOT_LEN to be at least MET_BOUNDS_MODE_NAME, so that the longest name and
      // its terminator fit.
      std::memcpy(psaval[n], v, len);
      psaval[n][len] = '\0';
      ++n;
    }
  if (n < PSA_SLOTS) psaval[n][0] = '\0';
  *n_out = n;
}

// ---------------------------------------------------------------------------------------
// Input metadata

void get_hdfattrname(int32_t lid, int32_t version, const char** block_out, int32_t quiet) {
  char attr[PGS_PC_ATTR_MAX] = {};
  const pgs_status s = PGS_PC_GetFileAttr(lid, version, 1, PGS_PC_ATTR_MAX, attr);
  if (s != PGS_S_SUCCESS) {
    *block_out = nullptr;
    // With quiet 0 the failure is always posted; otherwise it appears only as a note at print
    // level 2 or higher.
    if (quiet == 0) {
      vesk_msg(MET_NO_ATTR_TEXT, "get_hdfattrname", lid, version);
    } else if (print_LevelEXEC >= 2) {
      vesk_msg(MET_NO_ATTR_TEXT_NOTE, "get_hdfattrname", lid, version);
    }
    return;
  }
  // Only the last extension decides: "a.hdf.met" selects "coremetadata.0", while "a.hdf" or a text
  // without a dot selects "coremetadata". The results are string literals, so the caller does not
  // free them.
  const char* dot = std::strrchr(attr, '.');
  *block_out = (dot && std::strcmp(dot, ".met") == 0) ? "coremetadata.0" : "coremetadata";
}

pgs_status safe_PGS_MET_GetPCAttr(int32_t lid, int32_t version, const char* block, const char* attribute,
                                  PGSt_MET_Out* value, int32_t fatal) {
  static const char* const module = "safe_PGS_MET_GetPCAttr";
  // A null block counts as a failed read with status -1 and skips the toolkit call. The null that
  // get_hdfattrname leaves on failure can therefore be passed straight in.
  const pgs_status s = block ? PGS_MET_GetPCAttr(lid, version, block, attribute, value) : -1;
  if (s != PGS_S_SUCCESS) {
    if (fatal == 1) {
      vesk_msg(MET_FATAL_READ, module, s, attribute, lid, version);
      vesk_fatal_exit();
    }
    if (print_LevelEXEC >= 2) vesk_msg(MET_GETPCATTR_FAILED, module, s, attribute, lid, version);
  }
  return s;
}

pgs_status met_read_text_value(int32_t lid, int32_t version, const char* block, const char* parameter, char* value,
                               size_t value_size) {
  if (!value || value_size < 1) return -1;
  // Capped at 1048576 so that the size_t converts to int32_t without overflow.
  const int32_t size = value_size > 1048576 ? 1048576 : static_cast<int32_t>(value_size);
  PGSt_MET_Out out = pgs_met_out_text(value, size);
  return safe_PGS_MET_GetPCAttr(lid, version, block, parameter, &out, 0);
}

void SetStringPSAFromInputPSA(const char* block, int32_t lid, int32_t version, const char* name, int32_t* count,
                              PGSt_MET_handle handle, int32_t tag) {
  char text[MET_READ_TEXT_LEN] = {};
  PGSt_MET_Out out = pgs_met_out_text(text, sizeof text);
  // A failed read returns before *count moves, so an attribute absent from the input leaves no gap
  // in the output numbering.
  if (safe_PGS_MET_GetPCAttr(lid, version, block, name, &out, 0) != PGS_S_SUCCESS) return;
  SetStringPSA(name, text, count, handle, tag);
}

void SetIntPSAFromInputPSA(const char* block, int32_t lid, int32_t version, const char* name, int32_t* count,
                           PGSt_MET_handle handle, int32_t tag) {
  int32_t v = 0;
  PGSt_MET_Out out = pgs_met_out_int(&v);
  if (safe_PGS_MET_GetPCAttr(lid, version, block, name, &out, 0) != PGS_S_SUCCESS) return;
  // -1 is treated as no value and is not copied, so no PSA number is used.
  if (v == -1) return;
  SetIntPSA(name, v, count, handle, tag);
}

void SetFloatPSAFromInputPSA(const char* block, int32_t lid, int32_t version, const char* name, int32_t* count,
                             PGSt_MET_handle handle, int32_t tag) {
  double v = 0.0;
  PGSt_MET_Out out = pgs_met_out_double(&v);
  if (safe_PGS_MET_GetPCAttr(lid, version, block, name, &out, 0) != PGS_S_SUCCESS) return;
  // The value is formatted again on the way out, so an input of 12.3456 is written as "12.35".
  SetFloatPSA(name, v, count, handle, tag);
}

void SetArrayPSAfromInputPSA(const char* block, int32_t lid, int32_t version, const char* name, int32_t* count,
                             PGSt_MET_handle handle, int32_t tag) {
  // Clearing is needed because the search below takes any non-empty slot as a value, and text left
  // from an earlier PSA would be counted.
  std::memset(psaval, 0, sizeof psaval);
  for (int k = 0; k < PSA_SLOTS; ++k) cptrarray[k] = psaval[k];
  cptrarray[PSA_SLOTS] = nullptr;
  // The values are read directly into the shared table, where SetArrayPSA expects them.
  PGSt_MET_Out out = pgs_met_out_texts(&psaval[0][0], PSA_SLOTS, PSA_SLOT_LEN);
  if (safe_PGS_MET_GetPCAttr(lid, version, block, name, &out, 0) != PGS_S_SUCCESS) return;
  // Finds the last filled slot rather than the first empty one, so gaps survive: "a", "", "b" is
  // written as three values.
  int32_t last = -1;
  for (int k = 0; k < PSA_SLOTS; ++k)
    if (psaval[k][0]) last = k;
  if (last < 0) return;
  SetArrayPSA(name, last + 1, count, handle, tag);
}
