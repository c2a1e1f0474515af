// Inventory metadata of one product granule, filled from the product registry, the granule
// header, the bounds record, the run state, run parameters and the metadata of the inputs.
// The steps run in a fixed order: it fixes the numbering of the product-specific attributes
// and of the numbered core attributes.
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

struct call_state {
  met_bounds* bounds;
  granhdr_common* hdr;
  void* header;
  int32_t lid;
  PGSt_MET_handle inv;
  int32_t psa;
  const lgid_row* row;
  char short_name[MET_TEXT_LEN];
  const char* primary_block;
  int32_t primary_lid;
  int32_t l1a_lid, l1a_version;
  bool sidelobe;              // the matchup with level 2 without a file 2061
  met_header_values hv;
  int hv_state;               // -1 not asked, 0 none, 1 filled
};

// The header values of the level-1B, level-2 and matchup products, or null (logged unless
// `what` is null).
const met_header_values* header_values(call_state& c, const char* what) {
  if (c.hv_state < 0) {
    c.hv = met_header_values{};
    c.hv_state = header_reader && header_reader(c.lid, c.header, &c.hv) == 1 ? 1 : 0;
  }
  if (c.hv_state == 1) return &c.hv;
  if (what) vesk_msg(MET_NO_HEADER_VALUES, kModule, c.lid, what);
  return nullptr;
}

// Block name for reading input `lid` (version 1): the primary input's, or its own.
const char* block_of(call_state& c, int32_t lid) {
  if (lid == c.primary_lid) return c.primary_block;
  const char* b = nullptr;
  get_hdfattrname(lid, 1, &b, 0);
  return b;
}

// A text that the product's metadata cannot do without, from input `lid` (version 1).
void fatal_text(call_state& c, int32_t lid, const char* name, char* out, int32_t size) {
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

void set_psa_int(call_state& c, const char* name, int32_t v) { SetIntPSA(name, v, &c.psa, c.inv, c.lid); }
void set_psa_within(call_state& c, const char* name, int32_t v, int32_t lo, int32_t hi) {
  SetIntPSAifWithin(name, v, lo, hi, &c.psa, c.inv, c.lid);
}

// Step 32: the input references, without duplicates, as "InputPointer".
void input_pointer(call_state& c) {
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

// Step 33: the number of versions of a related input; the matchup with level 2 takes it from
// its matchup.
void input_granule_count(call_state& c) {
  const lgid_met_rule& rule = c.row->met;
  if (rule.matchup == MATCHUP_WITH_L2) {
    SetIntPSAFromInputPSA(c.primary_block, rule.primary, 1, "InputGranuleCount", &c.psa, c.inv, c.lid);
  } else if (rule.count_input != 0) {
    bool ok = false;
    const int32_t n = version_count(rule.count_input, ok);
    if (ok) set_psa_int(c, "InputGranuleCount", n);
  }
}

// Steps 23 to 26 for the granule products: family counters, engineering formats.
void family_attributes(call_state& c, bool l1a, bool l1b, bool l2, bool vesk, bool vis, bool amsu, bool hsb,
                       const char* const* params, int nparams) {
  // 23.
  if (l2) {
    if (const met_header_values* v = header_values(c, "level-2 counters")) {
      if (v->cloud_cover_count > 0) {
        long pc = static_cast<long>(v->cloud_cover_sum * 100.0 / v->cloud_cover_count + 0.5);
        if (pc < 0) pc = 0;
        if (pc > 100) pc = 100;
        for (int i = 0; i < nparams; ++i) {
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
  } else if (l1b && (vis || hsb || amsu)) {
    if (const met_header_values* v = header_values(c, "level-1B counters")) {
      if (vis) {
        set_psa_int(c, "VISDarkAMSUFOVCount", v->VISDarkAMSUFOVCount);
        set_psa_int(c, "VISBrightAMSUFOVCount", v->VISBrightAMSUFOVCount);
      }
      if (hsb) set_psa_int(c, "MoonInViewMWCount", v->MoonInViewMWCount);
      if (amsu) set_psa_int(c, "MoonInViewMWCount", v->MoonInViewMWCount);
    }
  }

  // 24.
  if (l2) {
    if (const met_header_values* v = header_values(c, "level-2 counts")) {
      set_psa_int(c, "DCRCount", v->DCRCount);
      set_psa_int(c, "PopCount", v->PopCount);
    }
  } else if (vesk && (l1a || l1b)) {
    set_psa_int(c, "DCRCount", static_cast<const vesk_granhdr*>(c.header)->DCRCount);
  } else if (vis && l1a) {
    // The infrared header of the run holds it.
    if (const met_header_values* v = header_values(c, "level-1A DC-restore count")) set_psa_int(c, "DCRCount", v->DCRCount);
  }
  if (l1b && vesk) {
    if (const met_header_values* v = header_values(c, "infrared level-1B counts")) set_psa_int(c, "PopCount", v->PopCount);
  }
  if ((l1a || l1b) && vis) {
    const bool on = static_cast<const vis_granhdr*>(c.header)->HasPhotoCal != 0;
    SetStringPSA("PhotoCalibrationOn", on ? "TRUE" : "FALSE", &c.psa, c.inv, c.lid);
  } else if (l1a && c.row->instrument_set == INSTR_VESK_VIS) {
    // The VIS header of the run holds it.
    if (const met_header_values* v = header_values(c, "level-1A photometric calibration"))
      SetStringPSA("PhotoCalibrationOn", v->HasPhotoCal ? "TRUE" : "FALSE", &c.psa, c.inv, c.lid);
  }

  // 25.
  static const char* const edf_names[] = {"EngDataFormatPacket1", "EngDataFormatPacket2", "UnProcessedEDF1",
                                          "UnProcessedEDF2", "VESKMode"};
  if (l1a && (vesk || vis)) {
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
  } else if (l1b && (vesk || vis) && c.l1a_lid != 0) {
    for (const char* name : edf_names)
      SetArrayPSAfromInputPSA(c.primary_block, c.l1a_lid, c.l1a_version, name, &c.psa, c.inv, c.lid);
  }

  // 26.
  if (l1b && vesk) {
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
  } else if (l2) {
    const char* block = c.primary_block;
    if (c.lid != 7301) SetStringPSAFromInputPSA(block, 7213, 1, "PhotoCalibrationOn", &c.psa, c.inv, c.lid);
    SetArrayPSAfromInputPSA(block, 7211, 1, "VESKMode", &c.psa, c.inv, c.lid);
    SetFloatPSAFromInputPSA(block, 7211, 1, "PercentHighContrast", &c.psa, c.inv, c.lid);
    for (const char* name : {"NumBadIRScans", "NumBadIROffsetChans", "NumBadIRGainChans", "NumBadIRSpecChans",
                             "NumIRPopChans", "NumBadIRSceneChans", "NumHighNoiseIRChans", "NumBadVESKTelemChans"})
      SetIntPSAFromInputPSA(block, 7211, 1, name, &c.psa, c.inv, c.lid);
  }
}

}  // namespace

met_header_reader set_met_header_reader(met_header_reader reader) {
  const met_header_reader old = header_reader;
  header_reader = reader;
  return old;
}

pgs_status populate_metadata(met_bounds* bounds, int32_t mcf_lid, PGSt_MET_all_handles handles, void* granule_header,
                             int32_t product_lid) {
  call_state c{};
  c.bounds = bounds;
  c.header = granule_header;
  c.hdr = static_cast<granhdr_common*>(granule_header);
  c.lid = product_lid;
  c.hv_state = -1;
  granhdr_common* const h = c.hdr;
  init_met_bounds(bounds);

  // 1. Start.
  if (print_LevelEXEC >= 2) vesk_msg(MET_POPULATE, kModule, product_lid);
  if (processing_time_tag[0] == '\0') ProcessingTimeTag(processing_time_tag);

  // 2. The configuration.
  pgs_status s = PGS_MET_Init(mcf_lid, handles);
  if (s != PGS_S_SUCCESS) {
    char text[PGS_SMF_MAX_MSGBUF_SIZE];
    safe_GetMsgByCode(s, text);
    vesk_msg(MET_INIT_FAILED, kModule, s, mcf_lid, text);
    return s;
  }
  c.inv = handles[PGSd_MET_INVENTORY];

  // 3. ShortName.
  PGSt_MET_Out sn = pgs_met_out_text(c.short_name, sizeof c.short_name);
  s = PGS_MET_GetSetAttr(c.inv, "ShortName", &sn);
  if (s != PGS_S_SUCCESS) {
    copy_text(c.short_name, sizeof c.short_name, " ");
    char text[PGS_SMF_MAX_MSGBUF_SIZE];
    safe_GetMsgByCode(s, text);
    vesk_msg(MET_SET_FAILED, kModule, s, "ShortName", product_lid, text);
  }
  const char* const SN = c.short_name;

  // 4. Registry row.
  c.row = find_lgid_row(product_lid);
  if (!c.row) {
    if (print_LevelEXEC > 0) {
      vesk_msg(MET_UNKNOWN_PRODUCT, kModule, product_lid);
      for (const lgid_row& r : lgid_type) vesk_msg(MET_REGISTRY_PRODUCT, kModule, r.product_lid, r.product_lid + 20000);
    }
    return PGS_S_SUCCESS;
  }
  const lgid_row* const row = c.row;
  if (print_LevelEXEC >= 3) vesk_msg(MET_REGISTRY_ROW, kModule, product_lid, static_cast<int32_t>(row - lgid_type), row->token);

  // 5. Flags.
  const bool l1a = std::strcmp(row->level, "L1A") == 0;
  const bool l1b = std::strcmp(row->level, "L1B") == 0;
  const bool l2 = std::strcmp(row->level, "L2") == 0;
  const bool l3 = std::strcmp(row->level, "L3") == 0;
  const bool vesk = std::strstr(row->token, "VESK") != nullptr;
  const bool amsu = std::strstr(row->token, "AMSU") != nullptr;
  const bool vis = std::strstr(row->token, "VIS") != nullptr;
  const bool hsb = std::strstr(row->token, "HSB") != nullptr;
  const int32_t kind = row->kind;
  const int32_t lid = product_lid;
  int nparams = 0;
  while (nparams < LGID_MAX_PARAMS && row->param_names[nparams] && row->param_names[nparams][0]) ++nparams;

  // 6. Primary input.
  const lgid_met_rule& rule = row->met;
  const int32_t role = rule.matchup;
  if (rule.primary != 0 && rule.primary_second != 0) {
    // The level-1A input of the granule's number.
    int32_t found_lid = 0, found_version = 0;
    if (get_vers_with_gran_num(&found_lid, &found_version, h->granule_number, rule.primary, rule.primary_second, 0) == 0) {
      c.l1a_lid = found_lid;
      c.l1a_version = found_version;
      c.primary_lid = found_lid;
      get_hdfattrname(found_lid, found_version, &c.primary_block, 0);
    }
  } else if (rule.primary != 0) {
    c.primary_lid = rule.primary;
    get_hdfattrname(rule.primary, 1, &c.primary_block, rule.primary_quiet ? 1 : 0);
  }
  if (role == MATCHUP_WITH_L2) {
    int32_t n = 0;
    if (PGS_PC_GetNumberOfFiles(2061, &n) != PGS_S_SUCCESS) n = 0;
    c.sidelobe = n == 0;
  }

  // 7. Collection name.
  char collection[MET_TEXT_LEN];
  copy_text(collection, sizeof collection, "VQZxxxxx V000");
  if (const char* text = rule.collection) {
    {
      int32_t version_id = 0;
      PGSt_MET_Out o = pgs_met_out_int(&version_id);
      const pgs_status vs = c.primary_block ? PGS_MET_GetPCAttr(c.primary_lid, 1, c.primary_block, "VersionID", &o) : -1;
      if (vs != PGS_S_SUCCESS) {
        char msg[PGS_SMF_MAX_MSGBUF_SIZE] = {};
        if (c.primary_block) safe_GetMsgByCode(vs, msg);
        vesk_msg(MET_VERSIONID_FAILED, kModule, vs, "VersionID", lid, msg);
        version_id = 0;
      }
      std::snprintf(collection, sizeof collection, "%s V%03d", text, version_id);
    }
  }

  // 8. Time range.
  char begin_date[32], begin_time[32], end_date[32], end_time[32];
  range_time(start_tai, PGE_PARAM_START_TIME, begin_date, begin_time);
  SetStringAttrByName("RangeBeginningDate", begin_date, c.inv, lid);
  SetStringAttrByName("RangeBeginningTime", begin_time, c.inv, lid);
  range_time(end_tai, PGE_PARAM_STOP_TIME, end_date, end_time);
  SetStringAttrByName("RangeEndingDate", end_date, c.inv, lid);
  SetStringAttrByName("RangeEndingTime", end_time, c.inv, lid);

  // 9. Identifier date.
  {
    const char* from = is_one_of(SN, {"VQZVBVIM", "VQZX2LOC", "VQZX2MAT", "VQZXSGRA"}) ? end_date : begin_date;
    int y = 0, m = 0, d = 0;
    if (std::sscanf(from, "%d-%d-%d", &y, &m, &d) == 3) {
      h->start_year = y;
      h->start_month = m;
      h->start_day = d;
    }
  }

  // 10. Bounding box.
  double south = 0.0, north = 0.0, west = 0.0, east = 0.0;
  if (kind != LGID_KIND_GRANULE && !is_one_of(SN, {"VQZX2CTL", "VQZX2CSY", "VQZX2CSM"})) {
    if (is_one_of(SN, {"VQZX2LTL", "VQZX2LSY", "VQZX2LSM"})) {
      copy_met_bounds(bounds, 6400, 1);
    } else if (is_one_of(SN, {"VQZX2MTL", "VQZX2MSY", "VQZX2MSM", "VQZXSGTL", "VQZXSGSY", "VQZXSGSM"})) {
      // A matchup's box is its primary input's.
      copy_met_bounds(bounds, role == MATCHUP_MATCH || role == MATCHUP_WITH_L2 ? rule.primary : 7401, 1);
    } else {
      set_met_bounds(bounds, -90.0, 90.0, -180.0, 180.0);
    }
    south = bounds->south_lat;
    north = bounds->north_lat;
    west = bounds->west_lon;
    east = bounds->east_lon;
  } else if (bounds->num_positions > 0) {
    south = bounds->south_lat;
    north = bounds->north_lat;
    west = bounds->west_lon;
    east = bounds->east_lon;
    double extent = east - west;
    if (east < west) extent += 360.0;
    if (extent > 270.0) {
      west = -180.0;
      east = 180.0;
    }
  }
  char node_type[GRANHDR_TEXT + 1];
  header_text(node_type, sizeof node_type, h->node_type, sizeof h->node_type);
  if (std::strcmp(node_type, "NorthPole") == 0) north = 90.0;
  if (std::strcmp(node_type, "SouthPole") == 0) south = -90.0;
  SetFloatAttrByName("SouthBoundingCoordinate", south, c.inv, lid);
  SetFloatAttrByName("NorthBoundingCoordinate", north, c.inv, lid);
  SetFloatAttrByName("WestBoundingCoordinate", west, c.inv, lid);
  SetFloatAttrByName("EastBoundingCoordinate", east, c.inv, lid);

  // 11. Day or night.
  if (kind == LGID_KIND_GRANULE || kind == LGID_KIND_BROWSE) {
    char dn[GRANHDR_TEXT + 1];
    header_text(dn, sizeof dn, h->DayNightFlag, sizeof h->DayNightFlag);
    if (!is_one_of(dn, {"Day", "Night", "Both"})) {
      vesk_msg(MET_BAD_DAYNIGHT, kModule, dn, lid);
      copy_text(dn, sizeof dn, "NA");
    }
    SetStringAttrByName("DayNightFlag", dn, c.inv, lid);
  }

  // 12. Data counts.
  set_psa_int(c, "NumBadData", h->NumBadData);
  set_psa_int(c, "NumSpecialData", h->NumSpecialData);
  set_psa_int(c, "NumProcessData", h->NumProcessData);
  set_psa_int(c, "NumMissingData", h->NumMissingData);
  set_psa_int(c, "NumTotalData", h->NumTotalData);
  if (kind == LGID_KIND_GRANULE) {
    set_psa_int(c, "NumLandSurface", h->NumLandSurface);
    set_psa_int(c, "NumOceanSurface", h->NumOceanSurface);
  }

  // 13. Quality flag.
  {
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
      vesk_msg(MET_BAD_QAFLAG, kModule, flag, lid);
      copy_text(flag, sizeof flag, "Suspect");
      copy_text(explanation, sizeof explanation, "Set to Suspect because true product quality not known");
    }
    for (int i = 0; i < nparams; ++i) {
      char attr[64];
      std::snprintf(attr, sizeof attr, "AutomaticQualityFlag.%d", i + 1);
      SetStringAttrByName(attr, flag, c.inv, lid);
      std::snprintf(attr, sizeof attr, "AutomaticQualityFlagExplanation.%d", i + 1);
      SetStringAttrByName(attr, explanation, c.inv, lid);
    }
  }

  // 14. Percent missing.
  {
    long p = 0;
    if (h->NumTotalData > 0) p = static_cast<long>(h->NumMissingData * 100.0 / h->NumTotalData + 0.5);
    if (p < 0 || p > 100) {
      vesk_msg(MET_BAD_PERCENT, kModule, lid, p);
      p = 0;
    }
    for (int i = 0; i < nparams; ++i) {
      char attr[64];
      std::snprintf(attr, sizeof attr, "QAPercentMissingData.%d", i + 1);
      SetIntAttrByName(attr, static_cast<int32_t>(p), c.inv, lid);
    }
  }

  // 15. Floating-point exceptions.
  set_psa_within(c, "NumFpe", h->num_fpe, 0, 1350);

  // 16. Collection of a browse product, or the granule block (17 to 26).
  const int32_t granule_at_entry = h->granule_number;
  if (kind != LGID_KIND_GRANULE) {
    if (rule.collection) SetStringPSA("ParentGranCollectionName", collection, &c.psa, c.inv, lid);
  } else {
    // 17. Orbit.
    SetIntAttrByName("StartOrbitNumber.1", h->start_orbit, c.inv, lid);
    SetIntAttrByName("StopOrbitNumber.1", h->end_orbit, c.inv, lid);
    const double eqlon = h->eq_x_longitude;
    SetFloatAttrByName("EquatorCrossingLongitude.1", (eqlon >= -180.0 && eqlon <= 180.0) ? eqlon : 0.0, c.inv, lid);
    char eq_time[MET_TIME_TEXT_LEN], eq_date[MET_DATE_TEXT_LEN];
    if (h->orbitgeoqa & 4u) {
      copy_text(eq_time, sizeof eq_time, "00:00:00.000000Z");
      copy_text(eq_date, sizeof eq_date, "1993-01-01");
    } else {
      tai_to_DateTime(h->eq_x_tai, eq_time, eq_date, lid);
    }
    SetStringAttrByName("EquatorCrossingTime.1", eq_time, c.inv, lid);
    SetStringAttrByName("EquatorCrossingDate.1", eq_date, c.inv, lid);

    // 18. Lines.
    if (h->num_scansets <= 45)
      set_psa_int(c, "ScanLineCount", (l2 || std::strncmp(row->token, "AMSU", 4) == 0) ? h->num_scansets : h->num_scansets * 3);

    // 19. Granule number and orbit path and rows.
    if (h->granule_number < 1 || h->granule_number > 240) h->granule_number = 1;
    set_psa_int(c, "VESKGranuleNumber", h->granule_number);
    set_psa_within(c, "OrbitPath", h->orbit_path, 0, 233);
    set_psa_within(c, "SP_STARTING_PATH", h->orbit_path, 0, 233);
    set_psa_within(c, "SP_STARTING_ROW", h->start_orbit_row, 0, 248);
    set_psa_within(c, "SP_ENDING_ROW", h->end_orbit_row, 0, 248);

    // 20. Geolocation problems and sun glint.
    {
      const int32_t g = h->orbitgeoqa != 0 ? 1
                                            : h->num_satgeoqa + h->num_glintgeoqa + h->num_zengeoqa + h->num_demgeoqa;
      int32_t v = g < h->NumTotalData ? g : h->NumTotalData;
      if (v < 0) v = 0;
      set_psa_int(c, "NumGeoQA", v);
      if (!l1a) set_psa_int(c, "NumSunGlint", h->num_glint_50km);
    }

    // 21. Granule centre.
    if (h->LonGranuleCen < -180 || h->LonGranuleCen > 180 || h->LatGranuleCen < -90 || h->LatGranuleCen > 90 ||
        static_cast<uint16_t>(h->LocTimeGranuleCen) > 1439 || (h->LonGranuleCen == 0 && h->LatGranuleCen == 0)) {
      if (print_LevelEXEC >= 2)
        vesk_msg(MET_BAD_GRANULE_CENTRE, kModule, h->LonGranuleCen, h->LatGranuleCen, h->LocTimeGranuleCen);
      h->LatGranuleCen = static_cast<int16_t>((south + north) * 0.5);
      double lon = (west + east) * 0.5;
      if (east < west) {
        lon += 180.0;
        if (lon > 180.0) lon -= 360.0;
      }
      h->LonGranuleCen = static_cast<int16_t>(lon);
      if (print_LevelEXEC >= 2) vesk_msg(MET_NEW_GRANULE_CENTRE, kModule, h->LonGranuleCen, h->LatGranuleCen);
    }
    set_psa_within(c, "LonGranuleCen", h->LonGranuleCen, -180, 180);
    set_psa_within(c, "LatGranuleCen", h->LatGranuleCen, -90, 90);
    set_psa_within(c, "LocTimeGranuleCen", h->LocTimeGranuleCen, 0, 1439);

    // 22. Node type.
    SetStringPSA("NodeType", is_one_of(node_type, {"Ascending", "Descending", "NorthPole", "SouthPole"}) ? node_type : "Unknown",
                 &c.psa, c.inv, lid);

    // 23 to 26.
    family_attributes(c, l1a, l1b, l2, vesk, vis, amsu, hsb, row->param_names, nparams);
  }

  // 27. Matchup counts.
  if (role == MATCHUP_WITH_L2) {
    SetIntPSAFromInputPSA(c.primary_block, rule.primary, 1, "TruthMatchesCount", &c.psa, c.inv, lid);
    SetIntPSAFromInputPSA(c.primary_block, rule.primary, 1, "NumRetMatches", &c.psa, c.inv, lid);
  } else if (role == MATCHUP_MATCH) {
    if (const met_header_values* v = header_values(c, "matchup counts")) {
      set_psa_int(c, "TruthMatchesCount", v->TruthMatchesCount);
      set_psa_int(c, "NumRetMatches", v->NumRetMatches);
    }
  }

  // 28. Node type of a browse product.
  if (kind == LGID_KIND_BROWSE) {
    const bool known = is_one_of(node_type, {"Ascending", "Descending"});
    if (!known) vesk_msg(MET_BAD_NODETYPE, kModule, node_type, lid);
    SetStringPSA("NodeType", known ? node_type : "Unknown", &c.psa, c.inv, lid);
  }

  // 29. Versions.
  char local_version[PGS_PC_VALUE_LENGTH_MAX] = {};
  if (PGS_PC_GetConfigData(1023, local_version) != PGS_S_SUCCESS || local_version[0] == '\0')
    copy_text(local_version, sizeof local_version, "Unspecified");
  SetStringAttrByName("LocalVersionID", local_version, c.inv, lid);
  SetStringAttrByName("PGEVersion", pgeverstr, c.inv, lid);

  // 30. Associated sensors.
  {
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
    const int32_t set = row->instrument_set;
    for (const auto& g : groups) {
      if (set < 0 || set > 31 || !(g.sets & (1u << set))) continue;
      for (int k = 0; k < g.count; ++k) {
        ++entry;
        char attr[64];
        std::snprintf(attr, sizeof attr, "OperationMode.%d", entry);
        SetStringAttrByName(attr, mode, c.inv, lid);
        std::snprintf(attr, sizeof attr, "AssociatedSensorShortName.%d", entry);
        SetStringAttrByName(attr, g.names[k], c.inv, lid);
        if (set == INSTR_ALL) {
          std::snprintf(attr, sizeof attr, "AssociatedInstrumentShortName.%d", entry);
          SetStringAttrByName(attr, g.instrument, c.inv, lid);
          std::snprintf(attr, sizeof attr, "AssociatedPlatformShortName.%d", entry);
          SetStringAttrByName(attr, "TIRN", c.inv, lid);
        }
      }
    }
  }

  // 31. Facility.
  char facility[PGS_PC_VALUE_LENGTH_MAX] = {};
  cfg_str(1021, facility);
  char facility_letter[2] = {facility[0] ? facility[0] : 'X', '\0'};
  SetStringPSA("ProductGenerationFacility", facility_letter, &c.psa, c.inv, lid);

  // 32, 33. Inputs.
  input_pointer(c);
  input_granule_count(c);

  // 34. Matchup level.
  char matchup_level[MET_TEXT_LEN];
  copy_text(matchup_level, sizeof matchup_level, row->level);
  if (role == MATCHUP_MATCH) {
    if (const met_header_values* v = header_values(c, "matchup flags")) {
      const uint32_t f = v->matchup_flags;
      const char* level = (f & 0x70u) == 0x70u ? ((f & 0x09u) ? "L1BMW" : "L1B") : "L2";
      copy_text(matchup_level, sizeof matchup_level, level);
      SetStringPSA("MatchupLevel", level, &c.psa, c.inv, lid);
      SetStringPSA("L2ProcessedFlag", "FALSE", &c.psa, c.inv, lid);
    }
  } else if (role == MATCHUP_WITH_L2) {
    if (!c.sidelobe) {
      SetStringPSA("MatchupLevel", "L2", &c.psa, c.inv, lid);
      SetStringPSA("L2ProcessedFlag", "TRUE", &c.psa, c.inv, lid);
    } else {
      char match_lgid[MET_TEXT_LEN] = {};
      fatal_text(c, rule.primary, "LocalGranuleID", match_lgid, sizeof match_lgid);
      const char* level = std::strstr(match_lgid, "L1BMW") ? "L1BMW" : std::strstr(match_lgid, "L1B") ? "L1B" : "L2";
      SetStringPSA("MatchupLevel", level, &c.psa, c.inv, lid);
      SetStringPSAFromInputPSA(c.primary_block, rule.primary, 1, "L2ProcessedFlag", &c.psa, c.inv, lid);
    }
  }

  // 35. Matchup date.
  if ((role == MATCHUP_MATCH && !is_one_of(SN, {"VQZX2MTL", "VQZX2MSY"})) || role == MATCHUP_WITH_L2) {
    char text[MET_TEXT_LEN] = {};
    fatal_text(c, rule.primary, "LocalGranuleID", text, sizeof text);
    h->start_year = h->start_month = h->start_day = 0;
    std::sscanf(text, "VESK.%d.%d.%d", &h->start_year, &h->start_month, &h->start_day);
  }

  // 36. Source type variant.
  char variant[MET_TEXT_LEN];
  copy_text(variant, sizeof variant, " ");
  {
    const size_t len = std::strlen(SN);
    if (len < 8 && role != MATCHUP_NONE) {
      vesk_msg(MET_SHORT_SHORTNAME, kModule, SN, 8, lid);
    } else if (len >= 8 && (std::strncmp(SN + 6, "TL", 2) == 0 || std::strncmp(SN + 6, "SY", 2) == 0 ||
                            std::strncmp(SN + 6, "SM", 2) == 0)) {
      bool set_it = false;
      if (role == MATCHUP_TRUTH || role == MATCHUP_LOCATOR || role == MATCHUP_MATCH) {
        char p[PGS_PC_VALUE_LENGTH_MAX] = {};
        cfg_str(1050, p);
        std::snprintf(variant, sizeof variant, "%s%s", p, rule.orbit_suffix);
        set_it = true;
      } else if (role == MATCHUP_WITH_L2) {
        fatal_text(c, rule.primary, "SourceTypeVariant", variant, sizeof variant);
        set_it = true;
      }
      if (set_it) SetStringPSA("SourceTypeVariant", variant, &c.psa, c.inv, lid);
    }
  }

  // 37. Synoptic time.
  if (is_one_of(SN, {"VQZX2MAT", "VQZX2MSY", "VQZXSGRA", "VQZXSGSY"})) {
    {
      const met_header_values* v = header_values(c, nullptr);
      char text[MET_TEXT_LEN] = {};
      fatal_text(c, role == MATCHUP_WITH_L2 ? rule.primary : 7402, "SynopticTime", text, sizeof text);
      int hour = 0;
      if (std::strlen(text) == 4 && text[0] == 'T' && text[3] == 'Z' && std::sscanf(text, "T%2dZ", &hour) == 1) {
        // The hour of the text.
      } else {
        vesk_msg(MET_BAD_SYNOPTIC, kModule, text, lid);
        copy_text(text, sizeof text, "NA");
        hour = 0;
      }
      h->granule_number = hour;
      if (v && v->synoptic_hour) *v->synoptic_hour = hour;
      SetStringPSA("SynopticTime", text, &c.psa, c.inv, lid);
    }
  } else if (is_one_of(SN, {"VQZX2LOC", "VQZX2LSY"})) {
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
      SetStringPSA("SynopticTime", text, &c.psa, c.inv, lid);
    }
  }

  // 38. Level 3.
  if (l3) {
    const int32_t planned = cfg_int(1081);
    set_psa_int(c, "NumDaysPlanned", planned);
    if (planned >= 1 && planned <= 999) {
      std::snprintf(variant, sizeof variant, "%03d", planned);
    } else {
      copy_text(variant, sizeof variant, "000");
    }
    if (is_one_of(lid, {7345, 7347})) set_psa_int(c, "NumDaysInCycle", cfg_int(1080));
    const long whole = static_cast<long>((start_tai + 0.5) / 86400.0 - 2.0);
    set_psa_int(c, "StartDayInTirnRepeat", static_cast<int32_t>(whole % 16));
  }

  // 39. Source version code.
  char version_code[MET_TEXT_LEN];
  copy_text(version_code, sizeof version_code, " ");
  if (role == MATCHUP_TRUTH || role == MATCHUP_LOCATOR || role == MATCHUP_MATCH) {
    char p[PGS_PC_VALUE_LENGTH_MAX] = {};
    cfg_str(1051, p);
    version_code[0] = p[0];
    version_code[1] = '\0';
    SetStringPSA("SourceVersionCode", version_code, &c.psa, c.inv, lid);
  } else if (role == MATCHUP_WITH_L2) {
    char p[MET_TEXT_LEN] = {};
    fatal_text(c, rule.primary, "SourceVersionCode", p, sizeof p);
    version_code[0] = p[0];
    version_code[1] = '\0';
    SetStringPSA("SourceVersionCode", version_code, &c.psa, c.inv, lid);
  }

  // 40. Local granule identifier.
  char lgid[MET_TEXT_LEN], part[MET_TEXT_LEN];
  BuildLGID(lgid, part, h, row, SN, matchup_level, variant, version_code, pgeverstr, local_version, facility_letter,
            processing_time_tag);
  SetStringAttrByName("LocalGranuleID", lgid, c.inv, lid);

  // 41. Measured parameters.
  for (int i = 0; i < nparams; ++i) {
    char attr[64];
    std::snprintf(attr, sizeof attr, "ParameterName.%d", i + 1);
    SetStringAttrByName(attr, row->param_names[i], c.inv, lid);
  }

  // 42. Correlative data source of the matchup family.
  if (role != MATCHUP_NONE) {
    char source[2 * MET_TEXT_LEN];
    if (role == MATCHUP_WITH_L2 && c.sidelobe) {
      char base[MET_TEXT_LEN] = {};
      fatal_text(c, rule.primary, "CorrelativeDataSource", base, sizeof base);
      std::snprintf(source, sizeof source, "%s (AMSU sidelobe)", base);
    } else if (role == MATCHUP_WITH_L2) {
      bool ok = false;
      const int32_t n = version_count(7210, ok);
      std::snprintf(source, sizeof source, "%s%s", part, n == 0 ? " (L2 on Matchup)" : " (Match-w-L2)");
    } else {
      std::snprintf(source, sizeof source, "%s%s", part, rule.correlative_suffix);
    }
    SetStringPSA("CorrelativeDataSource", source, &c.psa, c.inv, lid);
  }

  // 43. Run tag; the granule number as it came.
  SetStringPSA("VESKRunTag", processing_time_tag, &c.psa, c.inv, lid);
  h->granule_number = granule_at_entry;
  return PGS_S_SUCCESS;
}
