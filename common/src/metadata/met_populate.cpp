// Inventory metadata of one product granule, filled from the product registry, the granule
// header, the bounds record, the run state, run parameters and the metadata of the inputs,
// by the ordered table of steps at the end of this file (met_steps.h). The order fixes the
// numbering of the product-specific attributes and of the numbered core attributes.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "build_info.h"
#include "file_lookup.h"
#include "granhdr.h"
#include "met_local.h"
#include "met_steps.h"
#include "metadata.h"
#include "pge.h"
#include "pgs_pc.h"
#include "pgs_smf.h"
#include "pgs_td.h"
#include "vesk_msg.h"
#include "status_codes.h"

using met_local::is_one_of;

namespace {

constexpr const char* kModule = "populate_metadata";

// Status codes: status_codes.h (msg/common_util.msgdef, msg/metadata.msgdef).

constexpr const char* kPlaceholderRef =
    "UR:0:DsShESDTUR:UR:15:DsShSciServerUR:13:[ZRB:DSSDSRV]:20:SC:VQBOGUSX.001:1559";

met_header_reader header_reader = nullptr;

// The input reference list of one call.
struct input_ref {
  char ur[MET_TEXT_LEN];
  char lgid[MET_TEXT_LEN];
  uint32_t hash;
};
input_ref refs[MET_MAX_INPUT_REFS];
const char* ref_ptrs[MET_MAX_INPUT_REFS + 1];

// A header text member (not necessarily terminated) as a terminated text.
void header_text(char* out, size_t out_size, const char* member, size_t member_size) {
  const size_t n = strnlen(member, member_size < out_size ? member_size : out_size - 1);
  std::memcpy(out, member, n);
  out[n] = '\0';
}

void copy_text(char* out, size_t out_size, const char* text) { std::snprintf(out, out_size, "%s", text); }

// Required run parameter as text; a missing one ends the run.
void cfg_str(int32_t id, char* out) {
  if (PGS_PC_GetConfigData(id, out) != PGS_S_SUCCESS) {
    vesk_msg(PGE_PARAM_LOOKUP, kModule, id);
    vesk_fatal_exit();
  }
}

// Required run parameter as a whole decimal number; missing or not a number ends the run.
int32_t cfg_int(int32_t id) {
  char text[PGS_PC_VALUE_LENGTH_MAX] = {};
  cfg_str(id, text);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(p, &end, 10);
  while (end && (*end == ' ' || *end == '\t')) ++end;
  if (end == p || !end || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX ||
      !(*p == '-' || *p == '+' || (*p >= '0' && *p <= '9'))) {
    vesk_msg(PGE_PARAM_NOT_INT, kModule, id, text);
    vesk_fatal_exit();
  }
  return static_cast<int32_t>(v);
}

// A UTC time of the run: the run state's TAI93 time when usable, else the run parameter
// (whose time is then written back into the run state).
void range_time(double& tai, int32_t param, char* date, char* time) {
  char utc[PGS_PC_VALUE_LENGTH_MAX] = {};
  bool ok = false;
  if (tai > 0.5) {
    char t[PGS_TD_UTC_TEXT_SIZE] = {};
    const pgs_status s = PGS_TD_TAItoUTC(tai, t);
    ok = (s == PGS_S_SUCCESS || s == PGSTD_W_PRED_LEAPS) && t[0];
    if (ok) copy_text(utc, sizeof utc, t);
  }
  if (!ok) {
    cfg_str(param, utc);
    double t = 0.0;
    if (PGS_TD_UTCtoTAI(utc, &t) == PGS_S_SUCCESS) tai = t;
  }
  date[0] = time[0] = '\0';
  if (std::sscanf(utc, "%31[-0-9]T%31[0-9:.Z]", date, time) != 2) time[0] = '\0';
}

// The header values of the level-1B, level-2 and matchup products, or null (logged unless
// `what` is null).
const met_header_values* header_values(met_context& c, const char* what) {
  if (c.hv_state < 0) {
    c.hv = met_header_values{};
    c.hv_state = header_reader && header_reader(c.lid, c.header, &c.hv) == 1 ? 1 : 0;
  }
  if (c.hv_state == 1) return &c.hv;
  if (what) vesk_msg(MET_NO_HEADER_VALUES, kModule, c.lid, what);
  return nullptr;
}

// Block name for reading input `lid` (version 1): the primary input's, or its own.
const char* block_of(met_context& c, int32_t lid) {
  if (lid == c.primary_lid) return c.primary_block;
  const char* b = nullptr;
  get_hdfattrname(lid, 1, &b, 0);
  return b;
}

// A text that the product's metadata cannot do without, from input `lid` (version 1).
void fatal_text(met_context& c, int32_t lid, const char* name, char* out, int32_t size) {
  PGSt_MET_Out o = pgs_met_out_text(out, size);
  safe_PGS_MET_GetPCAttr(lid, 1, block_of(c, lid), name, &o, 1);
}

int32_t version_count(int32_t lid, bool& ok) {
  int32_t n = 0;
  const pgs_status s = PGS_PC_GetNumberOfFiles(lid, &n);
  ok = s == PGS_S_SUCCESS;
  if (!ok) {
    n = 0;
    if (print_LevelEXEC > 2) vesk_msg(MET_NO_VERSION_COUNT, kModule, lid, s);
  }
  return n;
}

void set_psa_int(met_context& c, const char* name, int32_t v) { SetIntPSA(name, v, &c.psa, c.inv, c.lid); }
void set_psa_within(met_context& c, const char* name, int32_t v, int32_t lo, int32_t hi) {
  SetIntPSAifWithin(name, v, lo, hi, &c.psa, c.inv, c.lid);
}

// The input references, without duplicates, as "InputPointer".
void input_pointer(met_context& c) {
  int32_t n = 0;
  bool full = false;
  const char* lgid_block = nullptr;
  bool block_settled = false;
  for (int i = 0; i < LGID_MAX_INPUTS && c.row->inputs[i] != 0 && !full; ++i) {
    const int32_t id = c.row->inputs[i];
    bool ok = false;
    int32_t count = version_count(id, ok);
    if (((id >= 200 && id <= 500) || (id >= 9200 && id <= 9500)) && count > 1) count = 1;
    if (print_LevelEXEC > 2) vesk_msg(MET_INPUT_VERSIONS, kModule, count, id);
    for (int32_t k = 1; k <= count; ++k) {
      if (n >= MET_MAX_INPUT_REFS) {
        vesk_msg(MET_TOO_MANY_INPUTS, kModule, c.lid, MET_MAX_INPUT_REFS, id, k);
        full = true;
        break;
      }
      input_ref& r = refs[n];
      char ur[PGS_PC_UR_MAX] = {};
      int32_t v = k;
      if (PGS_PC_GetUniversalRef(id, &v, ur) == PGS_S_SUCCESS && ur[0]) {
        copy_text(r.ur, sizeof r.ur, ur);
        r.lgid[0] = '\0';
      } else {
        // Without a universal reference the input's local granule identifier stands in.
        if (!block_settled) {
          get_hdfattrname(id, k, &lgid_block, 0);
          block_settled = true;
        }
        char lgid[MET_TEXT_LEN] = {};
        bool have = false;
        if (id == 6400) {
          if (print_LevelEXEC >= 2) vesk_msg(MET_NO_INPUT_LGID, kModule, id, k);
        } else {
          PGSt_MET_Out o = pgs_met_out_text(lgid, sizeof lgid);
          have = lgid_block && PGS_MET_GetPCAttr(id, k, lgid_block, "LOCALGRANULEID", &o) == PGS_S_SUCCESS;
          if (!have && print_LevelEXEC > 0) vesk_msg(MET_NO_INPUT_LGID, kModule, id, k);
        }
        if (!have) std::snprintf(lgid, sizeof lgid, "LGID:Unknown.LID%d.v%d", id, k);
        copy_text(r.lgid, sizeof r.lgid, lgid);
        if (std::strncmp(lgid, "LGID:Unknown", 12) == 0) {
          std::snprintf(r.ur, sizeof r.ur, "UR:Unknown.LID%d.v%d", id, k);
          if (print_LevelEXEC > 0) vesk_msg(MET_UNKNOWN_INPUT, kModule, id, k);
        } else {
          copy_text(r.ur, sizeof r.ur, lgid);
        }
      }
      ++n;
    }
  }
  if (n == 0) {
    copy_text(refs[0].ur, sizeof refs[0].ur, kPlaceholderRef);
    copy_text(refs[0].lgid, sizeof refs[0].lgid, "Unknown");
    n = 1;
  }
  // Duplicates removed, the first kept: hashes compared, equal hashes confirmed by the texts.
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    refs[i].hash = fnv1_hash(refs[i].ur);
    int32_t dup = -1;
    for (int32_t j = 0; j < kept && dup < 0; ++j)
      if (refs[j].hash == refs[i].hash && std::strcmp(refs[j].ur, refs[i].ur) == 0) dup = j;
    if (dup >= 0) {
      if (print_LevelEXEC > 2) vesk_msg(MET_DUPLICATE_INPUT, kModule, refs[i].ur, i + 1, dup + 1);
      continue;
    }
    if (kept != i) refs[kept] = refs[i];
    ++kept;
  }
  for (int32_t i = 0; i < kept; ++i) ref_ptrs[i] = refs[i].ur;
  ref_ptrs[kept] = nullptr;
  SetStringArrAttrByName("InputPointer", ref_ptrs, c.inv, c.lid);
}

// The number of versions of a related input; the matchup with level 2 takes it from its
// matchup.
void input_granule_count(met_context& c) {
  const lgid_met_rule& rule = c.row->met;
  if (rule.matchup == MATCHUP_WITH_L2) {
    SetIntPSAFromInputPSA(c.primary_block, rule.primary, 1, "InputGranuleCount", &c.psa, c.inv, c.lid);
  } else if (rule.count_input != 0) {
    bool ok = false;
    const int32_t n = version_count(rule.count_input, ok);
    if (ok) set_psa_int(c, "InputGranuleCount", n);
  }
}

// ---------------------------------------------------------------------------------------
// The steps, in the order of the table. Each says what it writes; steps that do not apply to
// the product return at once.

using step = met_step_result;
constexpr step NEXT = met_step_result::next;

// Start: the processing time tag of the run, once.
step step_start(met_context& c) {
  if (print_LevelEXEC >= 2) vesk_msg(MET_POPULATE, kModule, c.lid);
  if (processing_time_tag[0] == '\0') ProcessingTimeTag(processing_time_tag);
  return NEXT;
}

// The toolkit metadata from the configuration file; a failure ends the call with its status.
step step_configuration(met_context& c) {
  const pgs_status s = PGS_MET_Init(c.mcf_lid, c.handles);
  if (s != PGS_S_SUCCESS) {
    char text[PGS_SMF_MAX_MSGBUF_SIZE];
    safe_GetMsgByCode(s, text);
    vesk_msg(MET_INIT_FAILED, kModule, s, c.mcf_lid, text);
    c.status = s;
    return met_step_result::stop;
  }
  c.inv = c.handles[PGSd_MET_INVENTORY];
  return NEXT;
}

// The configuration's ShortName (" " when it has none).
step step_short_name(met_context& c) {
  PGSt_MET_Out sn = pgs_met_out_text(c.short_name, sizeof c.short_name);
  const pgs_status s = PGS_MET_GetSetAttr(c.inv, "ShortName", &sn);
  if (s != PGS_S_SUCCESS) {
    copy_text(c.short_name, sizeof c.short_name, " ");
    char text[PGS_SMF_MAX_MSGBUF_SIZE];
    safe_GetMsgByCode(s, text);
    vesk_msg(MET_SET_FAILED, kModule, s, "ShortName", c.lid, text);
  }
  return NEXT;
}

// The product's registry row; an unknown product keeps only the configuration's content.
step step_registry_row(met_context& c) {
  c.row = find_lgid_row(c.lid);
  if (!c.row) {
    if (print_LevelEXEC > 0) {
      vesk_msg(MET_UNKNOWN_PRODUCT, kModule, c.lid);
      for (const lgid_row& r : lgid_type) vesk_msg(MET_REGISTRY_PRODUCT, kModule, r.product_lid, r.product_lid + 20000);
    }
    return met_step_result::stop;
  }
  if (print_LevelEXEC >= 3) vesk_msg(MET_REGISTRY_ROW, kModule, c.lid, static_cast<int32_t>(c.row - lgid_type), c.row->token);
  return NEXT;
}

// What the row says: level, instrument tokens, kind, matchup part, measured parameters.
step step_flags(met_context& c) {
  const lgid_row* row = c.row;
  c.l1a = std::strcmp(row->level, "L1A") == 0;
  c.l1b = std::strcmp(row->level, "L1B") == 0;
  c.l2 = std::strcmp(row->level, "L2") == 0;
  c.l3 = std::strcmp(row->level, "L3") == 0;
  c.vesk = std::strstr(row->token, "VESK") != nullptr;
  c.amsu = std::strstr(row->token, "AMSU") != nullptr;
  c.vis = std::strstr(row->token, "VIS") != nullptr;
  c.hsb = std::strstr(row->token, "HSB") != nullptr;
  c.kind = row->kind;
  c.role = row->met.matchup;
  c.nparams = 0;
  while (c.nparams < LGID_MAX_PARAMS && row->param_names[c.nparams] && row->param_names[c.nparams][0]) ++c.nparams;
  return NEXT;
}

// The input whose metadata the product reads: the level-1A input of the granule's number, or
// the row's own; and whether the matchup with level 2 is the sidelobe variant.
step step_primary_input(met_context& c) {
  const lgid_met_rule& rule = c.row->met;
  if (rule.primary != 0 && rule.primary_second != 0) {
    int32_t found_lid = 0, found_version = 0;
    if (get_vers_with_gran_num(&found_lid, &found_version, c.hdr->granule_number, rule.primary, rule.primary_second,
                               0) == 0) {
      c.l1a_lid = found_lid;
      c.l1a_version = found_version;
      c.primary_lid = found_lid;
      get_hdfattrname(found_lid, found_version, &c.primary_block, 0);
    }
  } else if (rule.primary != 0) {
    c.primary_lid = rule.primary;
    get_hdfattrname(rule.primary, 1, &c.primary_block, rule.primary_quiet ? 1 : 0);
  }
  if (c.role == MATCHUP_WITH_L2) {
    int32_t n = 0;
    if (PGS_PC_GetNumberOfFiles(2061, &n) != PGS_S_SUCCESS) n = 0;
    c.sidelobe = n == 0;
  }
  return NEXT;
}

// The parent collection of a browse product: its name and the primary input's VersionID.
step step_collection_name(met_context& c) {
  copy_text(c.collection, sizeof c.collection, "VQZxxxxx V000");
  if (const char* text = c.row->met.collection) {
    int32_t version_id = 0;
    PGSt_MET_Out o = pgs_met_out_int(&version_id);
    const pgs_status vs = c.primary_block ? PGS_MET_GetPCAttr(c.primary_lid, 1, c.primary_block, "VersionID", &o) : -1;
    if (vs != PGS_S_SUCCESS) {
      char msg[PGS_SMF_MAX_MSGBUF_SIZE] = {};
      if (c.primary_block) safe_GetMsgByCode(vs, msg);
      vesk_msg(MET_VERSIONID_FAILED, kModule, vs, "VersionID", c.lid, msg);
      version_id = 0;
    }
    std::snprintf(c.collection, sizeof c.collection, "%s V%03d", text, version_id);
  }
  return NEXT;
}

// "RangeBeginningDate", "RangeBeginningTime", "RangeEndingDate", "RangeEndingTime".
step step_time_range(met_context& c) {
  range_time(start_tai, PGE_PARAM_START_TIME, c.begin_date, c.begin_time);
  SetStringAttrByName("RangeBeginningDate", c.begin_date, c.inv, c.lid);
  SetStringAttrByName("RangeBeginningTime", c.begin_time, c.inv, c.lid);
  range_time(end_tai, PGE_PARAM_STOP_TIME, c.end_date, c.end_time);
  SetStringAttrByName("RangeEndingDate", c.end_date, c.inv, c.lid);
  SetStringAttrByName("RangeEndingTime", c.end_time, c.inv, c.lid);
  return NEXT;
}

// The date of the local granule identifier into the header: the range's end for a few
// ShortNames, else its beginning.
step step_identifier_date(met_context& c) {
  const char* from =
      is_one_of(c.short_name, {"VQZVBVIM", "VQZX2LOC", "VQZX2MAT", "VQZXSGRA"}) ? c.end_date : c.begin_date;
  int y = 0, m = 0, d = 0;
  if (std::sscanf(from, "%d-%d-%d", &y, &m, &d) == 3) {
    c.hdr->start_year = y;
    c.hdr->start_month = m;
    c.hdr->start_day = d;
  }
  return NEXT;
}

// "SouthBoundingCoordinate", "NorthBoundingCoordinate", "WestBoundingCoordinate",
// "EastBoundingCoordinate": the bounds record's box of a granule (a box over 270 degrees wide
// is the whole circle; no accepted position, all 0), the input's box of a matchup, the globe
// of other products; a pole as node type reaches it.
step step_bounding_box(met_context& c) {
  met_bounds* bounds = c.bounds;
  const char* SN = c.short_name;
  if (c.kind != LGID_KIND_GRANULE && !is_one_of(SN, {"VQZX2CTL", "VQZX2CSY", "VQZX2CSM"})) {
    if (is_one_of(SN, {"VQZX2LTL", "VQZX2LSY", "VQZX2LSM"})) {
      copy_met_bounds(bounds, 6400, 1);
    } else if (is_one_of(SN, {"VQZX2MTL", "VQZX2MSY", "VQZX2MSM", "VQZXSGTL", "VQZXSGSY", "VQZXSGSM"})) {
      // A matchup's box is its primary input's.
      copy_met_bounds(bounds, c.role == MATCHUP_MATCH || c.role == MATCHUP_WITH_L2 ? c.row->met.primary : 7401, 1);
    } else {
      set_met_bounds(bounds, -90.0, 90.0, -180.0, 180.0);
    }
    c.south = bounds->south_lat;
    c.north = bounds->north_lat;
    c.west = bounds->west_lon;
    c.east = bounds->east_lon;
  } else if (bounds->num_positions > 0) {
    c.south = bounds->south_lat;
    c.north = bounds->north_lat;
    c.west = bounds->west_lon;
    c.east = bounds->east_lon;
    double extent = c.east - c.west;
    if (c.east < c.west) extent += 360.0;
    if (extent > 270.0) {
      c.west = -180.0;
      c.east = 180.0;
    }
  }
  header_text(c.node_type, sizeof c.node_type, c.hdr->node_type, sizeof c.hdr->node_type);
  if (std::strcmp(c.node_type, "NorthPole") == 0) c.north = 90.0;
  if (std::strcmp(c.node_type, "SouthPole") == 0) c.south = -90.0;
  SetFloatAttrByName("SouthBoundingCoordinate", c.south, c.inv, c.lid);
  SetFloatAttrByName("NorthBoundingCoordinate", c.north, c.inv, c.lid);
  SetFloatAttrByName("WestBoundingCoordinate", c.west, c.inv, c.lid);
  SetFloatAttrByName("EastBoundingCoordinate", c.east, c.inv, c.lid);
  return NEXT;
}

// "DayNightFlag" of a granule or browse product ("NA" when the header's is none of "Day",
// "Night", "Both").
step step_day_night(met_context& c) {
  if (c.kind == LGID_KIND_GRANULE || c.kind == LGID_KIND_BROWSE) {
    char dn[GRANHDR_TEXT + 1];
    header_text(dn, sizeof dn, c.hdr->DayNightFlag, sizeof c.hdr->DayNightFlag);
    if (!is_one_of(dn, {"Day", "Night", "Both"})) {
      vesk_msg(MET_BAD_DAYNIGHT, kModule, dn, c.lid);
      copy_text(dn, sizeof dn, "NA");
    }
    SetStringAttrByName("DayNightFlag", dn, c.inv, c.lid);
  }
  return NEXT;
}

// "NumBadData", "NumSpecialData", "NumProcessData", "NumMissingData", "NumTotalData", and of
// a granule "NumLandSurface", "NumOceanSurface".
step step_data_counts(met_context& c) {
  const granhdr_common* h = c.hdr;
  set_psa_int(c, "NumBadData", h->NumBadData);
  set_psa_int(c, "NumSpecialData", h->NumSpecialData);
  set_psa_int(c, "NumProcessData", h->NumProcessData);
  set_psa_int(c, "NumMissingData", h->NumMissingData);
  set_psa_int(c, "NumTotalData", h->NumTotalData);
  if (c.kind == LGID_KIND_GRANULE) {
    set_psa_int(c, "NumLandSurface", h->NumLandSurface);
    set_psa_int(c, "NumOceanSurface", h->NumOceanSurface);
  }
  return NEXT;
}

// "AutomaticQualityFlag.N" and "AutomaticQualityFlagExplanation.N" of every measured
// parameter: the header's flag and text, or "Suspect" for a flag that is not one of ours.
step step_quality_flag(met_context& c) {
  granhdr_common* h = c.hdr;
  char flag[GRANHDR_TEXT + 1];
  header_text(flag, sizeof flag, h->AutomaticQAFlag, sizeof h->AutomaticQAFlag);
  char explanation[MET_TEXT_LEN];
  if (is_one_of(flag, {"Passed", "Failed", "Suspect"})) {
    h->qa_text[sizeof h->qa_text - 1] = '\0';
    if (h->qa_text[0]) {
      copy_text(explanation, sizeof explanation, h->qa_text);
    } else {
      copy_text(explanation, sizeof explanation,
                "Based on percentage of product that is good. Suspect used where true quality is not known.");
    }
  } else {
    vesk_msg(MET_BAD_QAFLAG, kModule, flag, c.lid);
    copy_text(flag, sizeof flag, "Suspect");
    copy_text(explanation, sizeof explanation, "Set to Suspect because true product quality not known");
  }
  for (int i = 0; i < c.nparams; ++i) {
    char attr[64];
    std::snprintf(attr, sizeof attr, "AutomaticQualityFlag.%d", i + 1);
    SetStringAttrByName(attr, flag, c.inv, c.lid);
    std::snprintf(attr, sizeof attr, "AutomaticQualityFlagExplanation.%d", i + 1);
    SetStringAttrByName(attr, explanation, c.inv, c.lid);
  }
  return NEXT;
}

// "QAPercentMissingData.N" of every measured parameter (0 without data or out of range).
step step_percent_missing(met_context& c) {
  const granhdr_common* h = c.hdr;
  long p = 0;
  if (h->NumTotalData > 0) p = static_cast<long>(h->NumMissingData * 100.0 / h->NumTotalData + 0.5);
  if (p < 0 || p > 100) {
    vesk_msg(MET_BAD_PERCENT, kModule, c.lid, p);
    p = 0;
  }
  for (int i = 0; i < c.nparams; ++i) {
    char attr[64];
    std::snprintf(attr, sizeof attr, "QAPercentMissingData.%d", i + 1);
    SetIntAttrByName(attr, static_cast<int32_t>(p), c.inv, c.lid);
  }
  return NEXT;
}

// "NumFpe", the floating-point exceptions of the run.
step step_fpe_count(met_context& c) {
  set_psa_within(c, "NumFpe", c.hdr->num_fpe, 0, 1350);
  return NEXT;
}

// "ParentGranCollectionName" of a product that is not a granule and has a parent collection.
step step_parent_collection(met_context& c) {
  if (c.kind != LGID_KIND_GRANULE && c.row->met.collection)
    SetStringPSA("ParentGranCollectionName", c.collection, &c.psa, c.inv, c.lid);
  return NEXT;
}

// The granule steps (orbit to the infrared counters) write only for a granule product.
bool granule(const met_context& c) { return c.kind == LGID_KIND_GRANULE; }

// "StartOrbitNumber.1", "StopOrbitNumber.1", "EquatorCrossingLongitude.1" (0 out of range),
// "EquatorCrossingTime.1", "EquatorCrossingDate.1" (the epoch when the crossing is unknown).
step step_orbit(met_context& c) {
  if (!granule(c)) return NEXT;
  const granhdr_common* h = c.hdr;
  SetIntAttrByName("StartOrbitNumber.1", h->start_orbit, c.inv, c.lid);
  SetIntAttrByName("StopOrbitNumber.1", h->end_orbit, c.inv, c.lid);
  const double eqlon = h->eq_x_longitude;
  SetFloatAttrByName("EquatorCrossingLongitude.1", (eqlon >= -180.0 && eqlon <= 180.0) ? eqlon : 0.0, c.inv, c.lid);
  char eq_time[MET_TIME_TEXT_LEN], eq_date[MET_DATE_TEXT_LEN];
  if (h->orbitgeoqa & 4u) {
    copy_text(eq_time, sizeof eq_time, "00:00:00.000000Z");
    copy_text(eq_date, sizeof eq_date, "1993-01-01");
  } else {
    tai_to_DateTime(h->eq_x_tai, eq_time, eq_date, c.lid);
  }
  SetStringAttrByName("EquatorCrossingTime.1", eq_time, c.inv, c.lid);
  SetStringAttrByName("EquatorCrossingDate.1", eq_date, c.inv, c.lid);
  return NEXT;
}

// "ScanLineCount": scan sets of level 2 and AMSU-A, else three lines per scan set.
step step_scan_lines(met_context& c) {
  if (!granule(c)) return NEXT;
  const granhdr_common* h = c.hdr;
  if (h->num_scansets <= 45)
    set_psa_int(c, "ScanLineCount",
                (c.l2 || std::strncmp(c.row->token, "AMSU", 4) == 0) ? h->num_scansets : h->num_scansets * 3);
  return NEXT;
}

// "VESKGranuleNumber" (a number outside 1..240 is 1, also for the identifier; the header's
// is restored at the end), "OrbitPath", "SP_STARTING_PATH", "SP_STARTING_ROW",
// "SP_ENDING_ROW".
step step_granule_number(met_context& c) {
  if (!granule(c)) return NEXT;
  granhdr_common* h = c.hdr;
  if (h->granule_number < 1 || h->granule_number > 240) h->granule_number = 1;
  set_psa_int(c, "VESKGranuleNumber", h->granule_number);
  set_psa_within(c, "OrbitPath", h->orbit_path, 0, 233);
  set_psa_within(c, "SP_STARTING_PATH", h->orbit_path, 0, 233);
  set_psa_within(c, "SP_STARTING_ROW", h->start_orbit_row, 0, 248);
  set_psa_within(c, "SP_ENDING_ROW", h->end_orbit_row, 0, 248);
  return NEXT;
}

// "NumGeoQA" (1 for a bad orbit, else the footprints with geolocation problems, at most the
// data), and after level 1A "NumSunGlint".
step step_geolocation_problems(met_context& c) {
  if (!granule(c)) return NEXT;
  const granhdr_common* h = c.hdr;
  const int32_t g = h->orbitgeoqa != 0 ? 1 : h->num_satgeoqa + h->num_glintgeoqa + h->num_zengeoqa + h->num_demgeoqa;
  int32_t v = g < h->NumTotalData ? g : h->NumTotalData;
  if (v < 0) v = 0;
  set_psa_int(c, "NumGeoQA", v);
  if (!c.l1a) set_psa_int(c, "NumSunGlint", h->num_glint_50km);
  return NEXT;
}

// "LonGranuleCen", "LatGranuleCen", "LocTimeGranuleCen": the header's, or the middle of the
// bounding box when the header's centre is out of range or 0, 0.
step step_granule_centre(met_context& c) {
  if (!granule(c)) return NEXT;
  granhdr_common* h = c.hdr;
  if (h->LonGranuleCen < -180 || h->LonGranuleCen > 180 || h->LatGranuleCen < -90 || h->LatGranuleCen > 90 ||
      static_cast<uint16_t>(h->LocTimeGranuleCen) > 1439 || (h->LonGranuleCen == 0 && h->LatGranuleCen == 0)) {
    if (print_LevelEXEC >= 2)
      vesk_msg(MET_BAD_GRANULE_CENTRE, kModule, h->LonGranuleCen, h->LatGranuleCen, h->LocTimeGranuleCen);
    h->LatGranuleCen = static_cast<int16_t>((c.south + c.north) * 0.5);
    double lon = (c.west + c.east) * 0.5;
    if (c.east < c.west) {
      lon += 180.0;
      if (lon > 180.0) lon -= 360.0;
    }
    h->LonGranuleCen = static_cast<int16_t>(lon);
    if (print_LevelEXEC >= 2) vesk_msg(MET_NEW_GRANULE_CENTRE, kModule, h->LonGranuleCen, h->LatGranuleCen);
  }
  set_psa_within(c, "LonGranuleCen", h->LonGranuleCen, -180, 180);
  set_psa_within(c, "LatGranuleCen", h->LatGranuleCen, -90, 90);
  set_psa_within(c, "LocTimeGranuleCen", h->LocTimeGranuleCen, 0, 1439);
  return NEXT;
}

// "NodeType" of a granule ("Unknown" for a text that is not one of ours).
step step_granule_node_type(met_context& c) {
  if (!granule(c)) return NEXT;
  SetStringPSA("NodeType",
               is_one_of(c.node_type, {"Ascending", "Descending", "NorthPole", "SouthPole"}) ? c.node_type : "Unknown",
               &c.psa, c.inv, c.lid);
  return NEXT;
}

// The counters of the header's family: level 2 its cloud cover, retrieval version and
// counters; level-1B VIS its dark and bright footprints; level-1B AMSU-A and HSB the moon.
step step_family_counters(met_context& c) {
  if (!granule(c)) return NEXT;
  if (c.l2) {
    if (const met_header_values* v = header_values(c, "level-2 counters")) {
      if (v->cloud_cover_count > 0) {
        long pc = static_cast<long>(v->cloud_cover_sum * 100.0 / v->cloud_cover_count + 0.5);
        if (pc < 0) pc = 0;
        if (pc > 100) pc = 100;
        for (int i = 0; i < c.nparams; ++i) {
          char attr[64];
          std::snprintf(attr, sizeof attr, "QAPercentCloudCover.%d", i + 1);
          SetIntAttrByName(attr, static_cast<int32_t>(pc), c.inv, c.lid);
        }
      }
      SetStringPSA("VersionRetrieval", pgeverstr, &c.psa, c.inv, c.lid);
      const struct {
        const char* name;
        int32_t value;
      } counters[] = {{"NumBadL1B", v->NumBadL1B},
                      {"NumBadL1BAMSU", v->NumBadL1BAMSU},
                      {"NumBadL1BHSB", v->NumBadL1BHSB},
                      {"NumBadL1BVESK", v->NumBadL1BVESK},
                      {"NumBadL1BVIS", v->NumBadL1BVIS},
                      {"NumNoPsurfGuess", v->NumNoPsurfGuess},
                      {"NumNoTuning", v->NumNoTuning},
                      {"NumNoAngCorr", v->NumNoAngCorr},
                      {"NumPrecipMW", v->NumPrecipMW},
                      {"NumCloudIceMW", v->NumCloudIceMW},
                      {"NumClearMW", 0},
                      {"NumClearIR", v->NumClearIR},
                      {"NumClearVis", v->NumClearVis},
                      {"NumCloudyVis", v->NumCloudyVis},
                      {"NumLowCloudVis", v->NumLowCloudVis},
                      {"NumMWStratIrRetOnly", v->NumMWStratIrRetOnly},
                      {"NumVisInvalid", v->NumVisInvalid},
                      {"NumRetInvalid", v->NumRetInvalid}};
      for (const auto& k : counters) set_psa_within(c, k.name, k.value, 0, 1350);
      set_psa_int(c, "MoonInViewMWCount", v->MoonInViewMWCount);
      set_psa_within(c, "NumNoHSB", v->NumNoHSB, 0, 1350);
      set_psa_within(c, "NumNoAMSUA", v->NumNoAMSUA, 0, 1350);
      set_psa_within(c, "NumNoVESK", v->NumNoVESK, 0, 1350);
      set_psa_within(c, "NumNoVis", v->NumNoVis, 0, 1350);
    }
  } else if (c.l1b && (c.vis || c.hsb || c.amsu)) {
    if (const met_header_values* v = header_values(c, "level-1B counters")) {
      if (c.vis) {
        set_psa_int(c, "VISDarkAMSUFOVCount", v->VISDarkAMSUFOVCount);
        set_psa_int(c, "VISBrightAMSUFOVCount", v->VISBrightAMSUFOVCount);
      }
      if (c.hsb) set_psa_int(c, "MoonInViewMWCount", v->MoonInViewMWCount);
      if (c.amsu) set_psa_int(c, "MoonInViewMWCount", v->MoonInViewMWCount);
    }
  }
  return NEXT;
}

// "DCRCount", "PopCount" and "PhotoCalibrationOn" of the granules whose family has them.
step step_dcr_pop_photo(met_context& c) {
  if (!granule(c)) return NEXT;
  if (c.l2) {
    if (const met_header_values* v = header_values(c, "level-2 counts")) {
      set_psa_int(c, "DCRCount", v->DCRCount);
      set_psa_int(c, "PopCount", v->PopCount);
    }
  } else if (c.vesk && (c.l1a || c.l1b)) {
    set_psa_int(c, "DCRCount", static_cast<const vesk_granhdr*>(c.header)->DCRCount);
  } else if (c.vis && c.l1a) {
    // The infrared header of the run holds it.
    if (const met_header_values* v = header_values(c, "level-1A DC-restore count")) set_psa_int(c, "DCRCount", v->DCRCount);
  }
  if (c.l1b && c.vesk) {
    if (const met_header_values* v = header_values(c, "infrared level-1B counts")) set_psa_int(c, "PopCount", v->PopCount);
  }
  if ((c.l1a || c.l1b) && c.vis) {
    const bool on = static_cast<const vis_granhdr*>(c.header)->HasPhotoCal != 0;
    SetStringPSA("PhotoCalibrationOn", on ? "TRUE" : "FALSE", &c.psa, c.inv, c.lid);
  } else if (c.l1a && c.row->instrument_set == INSTR_VESK_VIS) {
    // The VIS header of the run holds it.
    if (const met_header_values* v = header_values(c, "level-1A photometric calibration"))
      SetStringPSA("PhotoCalibrationOn", v->HasPhotoCal ? "TRUE" : "FALSE", &c.psa, c.inv, c.lid);
  }
  return NEXT;
}

// "EngDataFormatPacket1", "EngDataFormatPacket2", "UnProcessedEDF1", "UnProcessedEDF2",
// "VESKMode": at level 1A from the bounds record (mode "Unknown" when none was seen), at
// level 1B copied from the level-1A input.
step step_engineering_formats(met_context& c) {
  if (!granule(c)) return NEXT;
  static const char* const edf_names[] = {"EngDataFormatPacket1", "EngDataFormatPacket2", "UnProcessedEDF1",
                                          "UnProcessedEDF2", "VESKMode"};
  if (c.l1a && (c.vesk || c.vis)) {
    const met_bounds* b = c.bounds;
    const int32_t(*arrays[4])[MET_BOUNDS_SCANS] = {b->edf_packet1, b->edf_packet2, b->unprocessed_edf1,
                                                   b->unprocessed_edf2};
    for (int k = 0; k < 4; ++k) {
      int32_t n = 0;
      SetIntPSAValArray(arrays[k], &n);
      SetArrayPSA(edf_names[k], n, &c.psa, c.inv, c.lid);
    }
    int32_t n = 0;
    SetStringPSAValArray(b->edf_mode_name, &n);
    if (n == 0) {
      copy_text(psaval[0], PSA_SLOT_LEN, "Unknown");
      n = 1;
    }
    SetArrayPSA(edf_names[4], n, &c.psa, c.inv, c.lid);
  } else if (c.l1b && (c.vesk || c.vis) && c.l1a_lid != 0) {
    for (const char* name : edf_names)
      SetArrayPSAfromInputPSA(c.primary_block, c.l1a_lid, c.l1a_version, name, &c.psa, c.inv, c.lid);
  }
  return NEXT;
}

// The infrared counters: of level-1B infrared from the header ("PercentHighContrast" and the
// bad scan, channel and footprint counts), of level 2 copied from the infrared and VIS inputs.
step step_infrared_counters(met_context& c) {
  if (!granule(c)) return NEXT;
  if (c.l1b && c.vesk) {
    if (const met_header_values* v = header_values(c, "infrared level-1B counters")) {
      double pct = v->high_contrast_total != 0 ? 100.0 * v->high_contrast_count / v->high_contrast_total : 0.0;
      if (pct < 0.0) pct = 0.0;
      if (pct > 100.0) pct = 100.0;
      SetFloatPSA("PercentHighContrast", pct, &c.psa, c.inv, c.lid);
      set_psa_within(c, "NumBadIRScans", v->NumBadIRScans, 0, 135);
      set_psa_within(c, "NumBadIROffsetChans", v->NumBadIROffsetChans, 0, 2378);
      set_psa_within(c, "NumBadIRGainChans", v->NumBadIRGainChans, 0, 2378);
      set_psa_within(c, "NumBadIRSpecChans", v->NumBadIRSpecChans, 0, 2378);
      set_psa_within(c, "NumIRPopChans", v->NumIRPopChans, 0, 2378);
      set_psa_within(c, "NumBadIRSceneChans", v->NumBadIRSceneChans, 0, 2378);
      set_psa_within(c, "NumHighNoiseIRChans", v->NumHighNoiseIRChans, 0, 2378);
      set_psa_within(c, "NumBadVESKTelemChans", v->NumBadVESKTelemChans, 0, 15);
      set_psa_within(c, "NumSaturatedFOVs", v->NumSaturatedFOVs, 0, 12150);
      set_psa_within(c, "NumUnderflowFOVs", v->NumUnderflowFOVs, 0, 12150);
    }
  } else if (c.l2) {
    const char* block = c.primary_block;
    if (c.lid != 7301) SetStringPSAFromInputPSA(block, 7213, 1, "PhotoCalibrationOn", &c.psa, c.inv, c.lid);
    SetArrayPSAfromInputPSA(block, 7211, 1, "VESKMode", &c.psa, c.inv, c.lid);
    SetFloatPSAFromInputPSA(block, 7211, 1, "PercentHighContrast", &c.psa, c.inv, c.lid);
    for (const char* name : {"NumBadIRScans", "NumBadIROffsetChans", "NumBadIRGainChans", "NumBadIRSpecChans",
                             "NumIRPopChans", "NumBadIRSceneChans", "NumHighNoiseIRChans", "NumBadVESKTelemChans"})
      SetIntPSAFromInputPSA(block, 7211, 1, name, &c.psa, c.inv, c.lid);
  }
  return NEXT;
}

// "TruthMatchesCount", "NumRetMatches" of the matchup products: from the matchup of the
// matchup with level 2, from the header of a matchup.
step step_matchup_counts(met_context& c) {
  if (c.role == MATCHUP_WITH_L2) {
    SetIntPSAFromInputPSA(c.primary_block, c.row->met.primary, 1, "TruthMatchesCount", &c.psa, c.inv, c.lid);
    SetIntPSAFromInputPSA(c.primary_block, c.row->met.primary, 1, "NumRetMatches", &c.psa, c.inv, c.lid);
  } else if (c.role == MATCHUP_MATCH) {
    if (const met_header_values* v = header_values(c, "matchup counts")) {
      set_psa_int(c, "TruthMatchesCount", v->TruthMatchesCount);
      set_psa_int(c, "NumRetMatches", v->NumRetMatches);
    }
  }
  return NEXT;
}

// "NodeType" of a browse product ("Ascending" or "Descending", else "Unknown").
step step_browse_node_type(met_context& c) {
  if (c.kind == LGID_KIND_BROWSE) {
    const bool known = is_one_of(c.node_type, {"Ascending", "Descending"});
    if (!known) vesk_msg(MET_BAD_NODETYPE, kModule, c.node_type, c.lid);
    SetStringPSA("NodeType", known ? c.node_type : "Unknown", &c.psa, c.inv, c.lid);
  }
  return NEXT;
}

// "LocalVersionID" (run parameter 1023, "Unspecified" without one) and "PGEVersion".
step step_versions(met_context& c) {
  if (PGS_PC_GetConfigData(1023, c.local_version) != PGS_S_SUCCESS || c.local_version[0] == '\0')
    copy_text(c.local_version, sizeof c.local_version, "Unspecified");
  SetStringAttrByName("LocalVersionID", c.local_version, c.inv, c.lid);
  SetStringAttrByName("PGEVersion", pgeverstr, c.inv, c.lid);
  return NEXT;
}

// "OperationMode.N", "AssociatedSensorShortName.N" and, for the products of every
// instrument, "AssociatedInstrumentShortName.N" and "AssociatedPlatformShortName.N" of every
// sensor of the row's instruments, numbered across the groups HSB, AMSU-A, infrared, VIS.
step step_associated_sensors(met_context& c) {
  const granhdr_common* h = c.hdr;
  const char* mode = h->NumProcessData > h->NumSpecialData ? "Normal" : "Test";
  static const char* const hsb_names[] = {"HSB Channel 1", "HSB Channel 2", "HSB Channel 3", "HSB Channel 4",
                                          "HSB Channel 5"};
  static const char* const amsu_names[] = {
      "AMSU-A Channel 3",  "AMSU-A Channel 4",  "AMSU-A Channel 5",  "AMSU-A Channel 6", "AMSU-A Channel 7",
      "AMSU-A Channel 8",  "AMSU-A Channel 9",  "AMSU-A Channel 10", "AMSU-A Channel 11", "AMSU-A Channel 12",
      "AMSU-A Channel 13", "AMSU-A Channel 14", "AMSU-A Channel 15", "AMSU-A Channel 1", "AMSU-A Channel 2"};
  static const char* const vesk_names[] = {
      "M1a Detector Array", "M1b Detector Array", "M2a Detector Array", "M2b Detector Array", "M3 Detector Array",
      "M4a Detector Array", "M4b Detector Array", "M4c Detector Array", "M4d Detector Array", "M5 Detector Array",
      "M6 Detector Array",  "M7 Detector Array",  "M8 Detector Array",  "M9 Detector Array", "M10 Detector Array",
      "M11 Detector Array", "M12 Detector Array"};
  static const char* const vis_names[] = {"VNIR Channel 1", "VNIR Channel 2", "VNIR Channel 3", "VNIR Channel 4"};
  // Instrument sets of each group, one bit per set.
  static const struct {
    const char* const* names;
    int count;
    const char* instrument;
    unsigned sets;
  } groups[] = {{hsb_names, 5, "HSB", (1u << 4) | (1u << 5)},
                {amsu_names, 15, "AMSU-A", (1u << 3) | (1u << 5)},
                {vesk_names, 17, "VESK", (1u << 0) | (1u << 2) | (1u << 5)},
                {vis_names, 4, "VESK", (1u << 1) | (1u << 2) | (1u << 5)}};
  int entry = 0;
  const int32_t set = c.row->instrument_set;
  for (const auto& g : groups) {
    if (set < 0 || set > 31 || !(g.sets & (1u << set))) continue;
    for (int k = 0; k < g.count; ++k) {
      ++entry;
      char attr[64];
      std::snprintf(attr, sizeof attr, "OperationMode.%d", entry);
      SetStringAttrByName(attr, mode, c.inv, c.lid);
      std::snprintf(attr, sizeof attr, "AssociatedSensorShortName.%d", entry);
      SetStringAttrByName(attr, g.names[k], c.inv, c.lid);
      if (set == INSTR_ALL) {
        std::snprintf(attr, sizeof attr, "AssociatedInstrumentShortName.%d", entry);
        SetStringAttrByName(attr, g.instrument, c.inv, c.lid);
        std::snprintf(attr, sizeof attr, "AssociatedPlatformShortName.%d", entry);
        SetStringAttrByName(attr, "TIRN", c.inv, c.lid);
      }
    }
  }
  return NEXT;
}

// "ProductGenerationFacility": the first letter of run parameter 1021 ("X" when empty).
step step_facility(met_context& c) {
  char text[PGS_PC_VALUE_LENGTH_MAX] = {};
  cfg_str(1021, text);
  c.facility_letter[0] = text[0] ? text[0] : 'X';
  c.facility_letter[1] = '\0';
  SetStringPSA("ProductGenerationFacility", c.facility_letter, &c.psa, c.inv, c.lid);
  return NEXT;
}

// "InputPointer".
step step_input_references(met_context& c) {
  input_pointer(c);
  return NEXT;
}

// "InputGranuleCount".
step step_input_count(met_context& c) {
  input_granule_count(c);
  return NEXT;
}

// "MatchupLevel" and "L2ProcessedFlag" of the matchup products; the level of the local
// granule identifier (the row's, or the matchup level of a matchup).
step step_matchup_level(met_context& c) {
  copy_text(c.matchup_level, sizeof c.matchup_level, c.row->level);
  if (c.role == MATCHUP_MATCH) {
    if (const met_header_values* v = header_values(c, "matchup flags")) {
      const uint32_t f = v->matchup_flags;
      const char* level = (f & 0x70u) == 0x70u ? ((f & 0x09u) ? "L1BMW" : "L1B") : "L2";
      copy_text(c.matchup_level, sizeof c.matchup_level, level);
      SetStringPSA("MatchupLevel", level, &c.psa, c.inv, c.lid);
      SetStringPSA("L2ProcessedFlag", "FALSE", &c.psa, c.inv, c.lid);
    }
  } else if (c.role == MATCHUP_WITH_L2) {
    if (!c.sidelobe) {
      SetStringPSA("MatchupLevel", "L2", &c.psa, c.inv, c.lid);
      SetStringPSA("L2ProcessedFlag", "TRUE", &c.psa, c.inv, c.lid);
    } else {
      char match_lgid[MET_TEXT_LEN] = {};
      fatal_text(c, c.row->met.primary, "LocalGranuleID", match_lgid, sizeof match_lgid);
      const char* level = std::strstr(match_lgid, "L1BMW") ? "L1BMW" : std::strstr(match_lgid, "L1B") ? "L1B" : "L2";
      SetStringPSA("MatchupLevel", level, &c.psa, c.inv, c.lid);
      SetStringPSAFromInputPSA(c.primary_block, c.row->met.primary, 1, "L2ProcessedFlag", &c.psa, c.inv, c.lid);
    }
  }
  return NEXT;
}

// The date of a matchup's identifier into the header, from its primary input's identifier.
step step_matchup_date(met_context& c) {
  if ((c.role == MATCHUP_MATCH && !is_one_of(c.short_name, {"VQZX2MTL", "VQZX2MSY"})) || c.role == MATCHUP_WITH_L2) {
    granhdr_common* h = c.hdr;
    char text[MET_TEXT_LEN] = {};
    fatal_text(c, c.row->met.primary, "LocalGranuleID", text, sizeof text);
    h->start_year = h->start_month = h->start_day = 0;
    std::sscanf(text, "VESK.%d.%d.%d", &h->start_year, &h->start_month, &h->start_day);
  }
  return NEXT;
}

// "SourceTypeVariant" of the matchup family's fixed, synoptic and dynamic ShortNames: run
// parameter 1050 with the orbit's letter, or the matchup's own for the matchup with level 2.
step step_source_type_variant(met_context& c) {
  copy_text(c.variant, sizeof c.variant, " ");
  const char* SN = c.short_name;
  const size_t len = std::strlen(SN);
  if (len < 8 && c.role != MATCHUP_NONE) {
    vesk_msg(MET_SHORT_SHORTNAME, kModule, SN, 8, c.lid);
  } else if (len >= 8 &&
             (std::strncmp(SN + 6, "TL", 2) == 0 || std::strncmp(SN + 6, "SY", 2) == 0 || std::strncmp(SN + 6, "SM", 2) == 0)) {
    bool set_it = false;
    if (c.role == MATCHUP_TRUTH || c.role == MATCHUP_LOCATOR || c.role == MATCHUP_MATCH) {
      char p[PGS_PC_VALUE_LENGTH_MAX] = {};
      cfg_str(1050, p);
      std::snprintf(c.variant, sizeof c.variant, "%s%s", p, c.row->met.orbit_suffix);
      set_it = true;
    } else if (c.role == MATCHUP_WITH_L2) {
      fatal_text(c, c.row->met.primary, "SourceTypeVariant", c.variant, sizeof c.variant);
      set_it = true;
    }
    if (set_it) SetStringPSA("SourceTypeVariant", c.variant, &c.psa, c.inv, c.lid);
  }
  return NEXT;
}

// "SynopticTime": read from the matchup's locations (with the hour into the header), or made
// from the header's synoptic hour for the locations.
step step_synoptic_time(met_context& c) {
  granhdr_common* h = c.hdr;
  if (is_one_of(c.short_name, {"VQZX2MAT", "VQZX2MSY", "VQZXSGRA", "VQZXSGSY"})) {
    const met_header_values* v = header_values(c, nullptr);
    char text[MET_TEXT_LEN] = {};
    fatal_text(c, c.role == MATCHUP_WITH_L2 ? c.row->met.primary : 7402, "SynopticTime", text, sizeof text);
    int hour = 0;
    if (std::strlen(text) == 4 && text[0] == 'T' && text[3] == 'Z' && std::sscanf(text, "T%2dZ", &hour) == 1) {
      // The hour of the text.
    } else {
      vesk_msg(MET_BAD_SYNOPTIC, kModule, text, c.lid);
      copy_text(text, sizeof text, "NA");
      hour = 0;
    }
    h->granule_number = hour;
    if (v && v->synoptic_hour) *v->synoptic_hour = hour;
    SetStringPSA("SynopticTime", text, &c.psa, c.inv, c.lid);
  } else if (is_one_of(c.short_name, {"VQZX2LOC", "VQZX2LSY"})) {
    if (const met_header_values* v = header_values(c, "synoptic hour")) {
      int32_t hour = v->synoptic_hour ? *v->synoptic_hour : 0;
      int32_t& s = h->granule_number;
      char text[16];
      if (s < 24) {
        std::snprintf(text, sizeof text, "T%02dZ", s == hour ? s : hour);
        s = hour;
      } else if (hour > 23) {
        vesk_msg(MET_BAD_SYNOPTIC_HOUR, kModule, hour, s);
        s = 0;
        hour = 0;
        copy_text(text, sizeof text, "NA");
      } else {
        s = hour;
        std::snprintf(text, sizeof text, "T%02dZ", hour);
      }
      if (v->synoptic_hour) *v->synoptic_hour = hour;
      SetStringPSA("SynopticTime", text, &c.psa, c.inv, c.lid);
    }
  }
  return NEXT;
}

// Level 3: "NumDaysPlanned" (run parameter 1081, also the days text of the identifier),
// "NumDaysInCycle" (1080) of two products, "StartDayInTirnRepeat".
step step_level3(met_context& c) {
  if (!c.l3) return NEXT;
  const int32_t planned = cfg_int(1081);
  set_psa_int(c, "NumDaysPlanned", planned);
  if (planned >= 1 && planned <= 999) {
    std::snprintf(c.variant, sizeof c.variant, "%03d", planned);
  } else {
    copy_text(c.variant, sizeof c.variant, "000");
  }
  if (is_one_of(c.lid, {7345, 7347})) set_psa_int(c, "NumDaysInCycle", cfg_int(1080));
  const long whole = static_cast<long>((start_tai + 0.5) / 86400.0 - 2.0);
  set_psa_int(c, "StartDayInTirnRepeat", static_cast<int32_t>(whole % 16));
  return NEXT;
}

// "SourceVersionCode" of the matchup family: the first letter of run parameter 1051, or the
// matchup's own for the matchup with level 2.
step step_source_version_code(met_context& c) {
  copy_text(c.version_code, sizeof c.version_code, " ");
  if (c.role == MATCHUP_TRUTH || c.role == MATCHUP_LOCATOR || c.role == MATCHUP_MATCH) {
    char p[PGS_PC_VALUE_LENGTH_MAX] = {};
    cfg_str(1051, p);
    c.version_code[0] = p[0];
    c.version_code[1] = '\0';
    SetStringPSA("SourceVersionCode", c.version_code, &c.psa, c.inv, c.lid);
  } else if (c.role == MATCHUP_WITH_L2) {
    char p[MET_TEXT_LEN] = {};
    fatal_text(c, c.row->met.primary, "SourceVersionCode", p, sizeof p);
    c.version_code[0] = p[0];
    c.version_code[1] = '\0';
    SetStringPSA("SourceVersionCode", c.version_code, &c.psa, c.inv, c.lid);
  }
  return NEXT;
}

// "LocalGranuleID" (BuildLGID), keeping its product part.
step step_local_granule_id(met_context& c) {
  char lgid[MET_TEXT_LEN];
  BuildLGID(lgid, c.lgid_part, c.hdr, c.row, c.short_name, c.matchup_level, c.variant, c.version_code, pgeverstr,
            c.local_version, c.facility_letter, processing_time_tag);
  SetStringAttrByName("LocalGranuleID", lgid, c.inv, c.lid);
  return NEXT;
}

// "ParameterName.N" of every measured parameter.
step step_parameter_names(met_context& c) {
  for (int i = 0; i < c.nparams; ++i) {
    char attr[64];
    std::snprintf(attr, sizeof attr, "ParameterName.%d", i + 1);
    SetStringAttrByName(attr, c.row->param_names[i], c.inv, c.lid);
  }
  return NEXT;
}

// "CorrelativeDataSource" of the matchup family.
step step_correlative_source(met_context& c) {
  if (c.role == MATCHUP_NONE) return NEXT;
  char source[2 * MET_TEXT_LEN];
  if (c.role == MATCHUP_WITH_L2 && c.sidelobe) {
    char base[MET_TEXT_LEN] = {};
    fatal_text(c, c.row->met.primary, "CorrelativeDataSource", base, sizeof base);
    std::snprintf(source, sizeof source, "%s (AMSU sidelobe)", base);
  } else if (c.role == MATCHUP_WITH_L2) {
    bool ok = false;
    const int32_t n = version_count(7210, ok);
    std::snprintf(source, sizeof source, "%s%s", c.lgid_part, n == 0 ? " (L2 on Matchup)" : " (Match-w-L2)");
  } else {
    std::snprintf(source, sizeof source, "%s%s", c.lgid_part, c.row->met.correlative_suffix);
  }
  SetStringPSA("CorrelativeDataSource", source, &c.psa, c.inv, c.lid);
  return NEXT;
}

// "VESKRunTag", the processing time tag; the header's granule number as it came.
step step_run_tag(met_context& c) {
  SetStringPSA("VESKRunTag", processing_time_tag, &c.psa, c.inv, c.lid);
  c.hdr->granule_number = c.granule_at_entry;
  return NEXT;
}

}  // namespace

const met_step met_populate_steps[] = {
    {"start", step_start},
    {"configuration", step_configuration},
    {"short_name", step_short_name},
    {"registry_row", step_registry_row},
    {"flags", step_flags},
    {"primary_input", step_primary_input},
    {"collection_name", step_collection_name},
    {"time_range", step_time_range},
    {"identifier_date", step_identifier_date},
    {"bounding_box", step_bounding_box},
    {"day_night", step_day_night},
    {"data_counts", step_data_counts},
    {"quality_flag", step_quality_flag},
    {"percent_missing", step_percent_missing},
    {"fpe_count", step_fpe_count},
    {"parent_collection", step_parent_collection},
    {"orbit", step_orbit},
    {"scan_lines", step_scan_lines},
    {"granule_number", step_granule_number},
    {"geolocation_problems", step_geolocation_problems},
    {"granule_centre", step_granule_centre},
    {"granule_node_type", step_granule_node_type},
    {"family_counters", step_family_counters},
    {"dcr_pop_photo", step_dcr_pop_photo},
    {"engineering_formats", step_engineering_formats},
    {"infrared_counters", step_infrared_counters},
    {"matchup_counts", step_matchup_counts},
    {"browse_node_type", step_browse_node_type},
    {"versions", step_versions},
    {"associated_sensors", step_associated_sensors},
    {"facility", step_facility},
    {"input_references", step_input_references},
    {"input_count", step_input_count},
    {"matchup_level", step_matchup_level},
    {"matchup_date", step_matchup_date},
    {"source_type_variant", step_source_type_variant},
    {"synoptic_time", step_synoptic_time},
    {"level3", step_level3},
    {"source_version_code", step_source_version_code},
    {"local_granule_id", step_local_granule_id},
    {"parameter_names", step_parameter_names},
    {"correlative_source", step_correlative_source},
    {"run_tag", step_run_tag},
};
const int met_populate_step_count = static_cast<int>(sizeof met_populate_steps / sizeof met_populate_steps[0]);

met_header_reader set_met_header_reader(met_header_reader reader) {
  const met_header_reader old = header_reader;
  header_reader = reader;
  return old;
}

met_context met_context_of(met_bounds* bounds, int32_t mcf_lid, PGSt_MET_all_handles handles, void* granule_header,
                           int32_t product_lid) {
  met_context c;
  c.bounds = bounds;
  c.header = granule_header;
  c.hdr = static_cast<granhdr_common*>(granule_header);
  c.lid = product_lid;
  c.mcf_lid = mcf_lid;
  c.handles = handles;
  c.granule_at_entry = c.hdr->granule_number;
  init_met_bounds(bounds);
  return c;
}

namespace {
int step_index(const char* name) {
  for (int i = 0; i < met_populate_step_count; ++i)
    if (std::strcmp(met_populate_steps[i].name, name) == 0) return i;
  return -1;
}
}  // namespace

int met_run_steps(met_context& c, const char* first, const char* last) {
  const int a = step_index(first), b = step_index(last);
  if (a < 0 || b < a) return -1;
  int run = 0;
  for (int i = a; i <= b; ++i) {
    ++run;
    if (met_populate_steps[i].run(c) == met_step_result::stop) break;
  }
  return run;
}

pgs_status populate_metadata(met_bounds* bounds, int32_t mcf_lid, PGSt_MET_all_handles handles, void* granule_header,
                             int32_t product_lid) {
  met_context c = met_context_of(bounds, mcf_lid, handles, granule_header, product_lid);
  met_run_steps(c, met_populate_steps[0].name, met_populate_steps[met_populate_step_count - 1].name);
  return c.status;
}
