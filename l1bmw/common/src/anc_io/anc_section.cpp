// Tags, version words and values of the ancillary calibration files.
#include "anc_section.h"

#include <cstring>

#include "mw_instrument.h"
#include "param_file.h"
#include "pge.h"
#include "status_codes.h"
#include "vesk_msg.h"

// Takes the next word from the file and compares it exactly, including case. The word is consumed
// even when it differs, so a caller cannot try another tag at the same place and has to give up
// the section.
int32_t getAndMatchTag(FILE* fp, const char* tag, const char* module) {
  char word[MW_TAG_LEN + 1];
  get_string(fp, tag, word, 0, MW_TAG_LEN);
  if (print_Level1B >= 3) vesk_msg(MW_ANC_TAG, module, word);
  if (std::strcmp(word, tag) == 0) return 1;
  vesk_msg(MW_ANC_TAG_MISMATCH, module, tag, word);
  return 0;
}

bool mw_section::begin(const char* tag) {
  if (print_Level1B >= 2) vesk_msg(MW_ANC_SECTION, module_, name_);
  return this->tag(tag);
}

bool mw_section::begin(const char* tag, char* version) {
  if (!begin(tag)) return false;
  get_string(fp_, "version", version, 0, MW_VERSION_LEN);
  if (print_Level1B >= 3) vesk_msg(MW_ANC_VERSION, module_, name_, version);
  return true;
}

bool mw_section::tag(const char* tag) const { return getAndMatchTag(fp_, tag, module_) == 1; }

// The number is appended without padding: "BeginBlock" and 2 give "BeginBlock2".
bool mw_section::tag(const char* prefix, long number) const {
  char t[MW_TAG_LEN + 1];
  std::snprintf(t, sizeof t, "%s%ld", prefix, number);
  return tag(t);
}

double mw_section::value(const char* item, double lo, double hi) const { return get_double(fp_, item, lo, hi); }

uint32_t mw_section::count(const char* item, uint32_t lo, uint32_t hi) const {
  return static_cast<uint32_t>(get_ul(fp_, item, lo, hi));
}

void mw_section::row(const char* item, double* out, int n, double lo, double hi) const {
  char name[128];
  for (int i = 0; i < n; ++i) {
    // The index goes into the item name so that a message about a bad value can point to its
    // column, such as "farSL[2]".
    std::snprintf(name, sizeof name, "%s[%d]", item, i);
    out[i] = get_double(fp_, name, lo, hi);
  }
}

bool mw_section::within(const char* item, uint32_t v, uint32_t lo, uint32_t hi) const {
  if (v >= lo && v <= hi) return true;
  vesk_msg(MW_ANC_BOUND, module_, name_, item, static_cast<unsigned long>(v), static_cast<unsigned long>(lo),
           static_cast<unsigned long>(hi));
  return false;
}

bool mw_section::rising(const char* item, double a, double b, bool equal_allowed) const {
  // A NaN on either side makes both comparisons false, so it fails even when equality is allowed.
  if (a < b || (equal_allowed && a == b)) return true;
  vesk_msg(MW_ANC_ORDER, module_, name_, item, a, b);
  return false;
}

std::string mw_values_text(const double* v, int n) {
  std::string s;
  char one[32];
  for (int i = 0; i < n; ++i) {
    // Checked before each value is added. A value with its space takes at most 18 characters, so
    // the text stays near 400, including the dots that mark omitted values.
    if (s.size() > 380) {
      s += " ...";
      break;
    }
    std::snprintf(one, sizeof one, "%s%.10g", i ? " " : "", v[i]);
    s += one;
  }
  return s;
}

// For messages only; arrays stay indexed by c itself.
int32_t mw_channel_number(int32_t c) { return c + mwInst().chNameOffset; }
