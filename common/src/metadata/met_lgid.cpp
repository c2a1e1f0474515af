// Local granule identifier of a product: date, granule, level and product parts, program
// version, local version, facility, processing time tag and file extension.
#include <cstdio>
#include <cstring>
#include <string>

#include "format_text.h"
#include "met_local.h"
#include "metadata.h"
#include "vesk_msg.h"
#include "status_codes.h"

using met_local::is_one_of;

// Status codes: status_codes.h (msg/metadata.msgdef).

void BuildLGID(char* lgid_out, char* part_out, const granhdr_common* header, const lgid_row* row,
               const char* short_name, const char* matchup_level, const char* variant, const char* version_code,
               const char* pge_version, const char* local_version_id, const char* facility, const char* time_tag) {
  // The logical id selects the level and product parts, while the granule part depends on the row
  // kind and short name. Each part brings its own leading dot.
  const int32_t lid = row->product_lid;
  char date[64];
  std::snprintf(date, sizeof date, "VESK.%04d.%02d.%02d", header->start_year, header->start_month, header->start_day);

  std::string parts;
  // Granule part.
  if (row->kind == LGID_KIND_BROWSE) {
    // Only the first letter of the node type counts; anything but A or D gives X.
    const char node = header->node_type[0];
    parts += node == 'A' ? ".A" : node == 'D' ? ".D" : ".X";
  } else if (is_one_of(short_name, {"VQZX2LOC", "VQZX2MAT", "VQZXSGRA", "VQZX2LSY", "VQZX2MSY", "VQZXSGSY"})) {
    // For these products the granule number is printed in an hour form, so 7 gives ".T07Z" instead
    // of ".007". This test must precede the plain granule case, which would otherwise take them.
    parts += format_text(".T%02dZ", header->granule_number);
  } else if (row->kind == LGID_KIND_GRANULE) {
    parts += format_text(".%03d", header->granule_number);
  }
  // Level part.
  if (is_one_of(lid, {7401, 7411, 7412})) {
    parts += ".";
    parts += matchup_level;
  } else if (!is_one_of(lid, {6400, 7402, 7413, 7414})) {
    parts += ".";
    parts += row->level;
  }
  // Product part.
  if (is_one_of(lid, {6400, 7350, 7401, 7402, 7411, 7412, 7413, 7414})) {
    const match_name_row* m = nullptr;
    for (const match_name_row& r : match_name_table)
      if (std::strcmp(r.short_name, short_name) == 0) {
        m = &r;
        break;
      }
    if (!m) {
      vesk_msg(MET_UNKNOWN_SHORTNAME, "BuildLGID", short_name);
      for (const match_name_row& r : match_name_table) vesk_msg(MET_KNOWN_SHORTNAME, "BuildLGID", r.short_name);
      // An unknown short name is reported with the full list of known ones, then named by the last
      // row of the table, so the order of that table matters.
      m = &match_name_table[MATCH_NAME_ROWS - 1];
    }
    parts += m->part;
    if (m->variant_flag == 1) parts += variant;
    parts += ".";
    parts += version_code;
  } else {
    parts += ".";
    parts += row->token;
    if (std::strcmp(row->level, "L3") == 0) parts += variant;
  }

  std::string lgid = date + parts;
  // The caller also gets the middle parts alone, without date or leading dot: ".045.L3" and what
  // follows becomes "045.L3" and so on.
  std::snprintf(part_out, MET_TEXT_LEN, "%s", parts.empty() ? "" : parts.c_str() + 1);

  // For 6400 the identifier ends here, with no version, facility, time tag or extension.
  if (lid != 6400) {
    lgid += ".v";
    lgid += pge_version;
    const char letter = facility[0] ? facility[0] : 'X';   // a NUL would end the text
    const bool unspecified = std::strcmp(local_version_id, "Unspecified") == 0;
    // The local version is left out when it is "Unspecified" or the facility letter is A or G,
    // except that "HSB" is always kept. So "5.0" appears for facility T but not for A, while "HSB"
    // appears for both.
    if ((!unspecified && letter != 'A' && letter != 'G') || std::strcmp(local_version_id, "HSB") == 0) {
      lgid += ".";
      lgid += local_version_id;
    }
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%c%11s", letter, time_tag);
    lgid += tail;
    lgid += row->extension;
  }
  // Longer text is cut to fit, and both output buffers must hold MET_TEXT_LEN bytes.
  std::snprintf(lgid_out, MET_TEXT_LEN, "%s", lgid.c_str());
}
