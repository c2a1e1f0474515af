// Inventory metadata of every product: the bounds record beyond its first two operations
// (met_bounds.h), the writer called on a product's last line, the core and product-specific
// attribute (PSA) setters, the readers of input files' metadata, the local granule
// identifier and the per-product filling from the product registry.
//
// Status codes: seed 10003 (msg/metadata.msgdef). Nothing here stops the run except the
// fatal reads (safe_PGS_MET_GetPCAttr with fatal 1), a missing required run parameter and a
// clock that cannot be read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "granhdr.h"
#include "met_bounds.h"
#include "pgs_met.h"

// ---------------------------------------------------------------------------------------
// Shared state of the PSA setters (not re-entrant): 2048 text slots of 128 characters (the
// single-value setters use the table's start as one text of up to 2047 characters), the
// distinct integers gathered by SetIntPSAValArray, and the text-pointer list handed to the
// toolkit (its leading entries, ended by a null entry).
inline constexpr int PSA_SLOTS = 2048;
inline constexpr int PSA_SLOT_LEN = 128;
inline constexpr int PSA_TEXT_MAX = 2047;
extern char psaval[PSA_SLOTS][PSA_SLOT_LEN];
extern int32_t psaintval[PSA_SLOTS];
extern const char* cptrarray[PSA_SLOTS + 1];

// Processing time tag of the run ("%y%j%H%M%S", 11 characters), empty until the first
// product's metadata.
inline constexpr int PROCESSING_TIME_TAG_LEN = 12;
extern char processing_time_tag[PROCESSING_TIME_TAG_LEN];

// Texts of the metadata: local granule identifiers, references, dates.
inline constexpr int MET_TEXT_LEN = 256;
inline constexpr int MET_TIME_TEXT_LEN = 17;    // "hh:mm:ss.ffffffZ"
inline constexpr int MET_DATE_TEXT_LEN = 11;    // "YYYY-MM-DD"
// Buffer of a single value read from an input's metadata.
inline constexpr int MET_READ_TEXT_LEN = 100;
// Most input references listed in "InputPointer".
inline constexpr int MET_MAX_INPUT_REFS = 2200;

// ---------------------------------------------------------------------------------------
// Product registry: one row per product logical identifier.
inline constexpr int LGID_TYPE_ROWS = 45;
inline constexpr int LGID_MAX_PARAMS = 20;
inline constexpr int LGID_MAX_INPUTS = 100;

// Kinds of product.
inline constexpr int32_t LGID_KIND_GRANULE = 0;
inline constexpr int32_t LGID_KIND_BROWSE = 1;
inline constexpr int32_t LGID_KIND_MATCHUP = 2;   // matchup, location or truth
// 3 to 5: level-3 and map products.

// Instrument sets.
inline constexpr int32_t INSTR_VESK = 0;
inline constexpr int32_t INSTR_VIS = 1;
inline constexpr int32_t INSTR_VESK_VIS = 2;
inline constexpr int32_t INSTR_AMSU = 3;
inline constexpr int32_t INSTR_HSB = 4;
inline constexpr int32_t INSTR_ALL = 5;
inline constexpr int32_t INSTR_NONE = 6;

// The part a product plays in the radiosonde matchup family: the truth, locator and matchup
// products take their source-type variant and version code from run parameters, the
// matchup with level 2 takes them (and more) from the matchup it is made from.
inline constexpr int32_t MATCHUP_NONE = 0;
inline constexpr int32_t MATCHUP_TRUTH = 1;
inline constexpr int32_t MATCHUP_LOCATOR = 2;
inline constexpr int32_t MATCHUP_MATCH = 3;
inline constexpr int32_t MATCHUP_WITH_L2 = 4;

// How the metadata of a product draws on its inputs.
struct lgid_met_rule {
  // The input whose metadata block the product reads (0: none), version 1. With
  // primary_second, the first of the two level-1A products that has a version of the
  // granule's number instead (the level-1B products of their level-1A input).
  int32_t primary = 0;
  int32_t primary_second = 0;
  bool primary_quiet = false;            // an input without a metadata block goes unlogged
  const char* collection = nullptr;      // parent collection of a browse product
  int32_t count_input = 0;               // "InputGranuleCount": the versions of this input
  int32_t matchup = MATCHUP_NONE;
  const char* orbit_suffix = "";         // after the source-type variant: "A" or "D"
  const char* correlative_suffix = "";   // after the correlative data source
};

struct lgid_row {
  int32_t product_lid;
  const char* level;                              // "L1A", "L1B", "L2", "L3"
  const char* token;                              // product part of the local granule identifier
  int32_t kind;
  const char* param_names[LGID_MAX_PARAMS];       // ended by an empty (or null) entry
  int32_t inputs[LGID_MAX_INPUTS];                // ended by 0
  int32_t instrument_set;
  const char* extension;                          // ".hdf", ".bin", ".txt", "" for none
  lgid_met_rule met;
};
extern const lgid_row lgid_type[LGID_TYPE_ROWS];
// The first row of the product, or null.
const lgid_row* find_lgid_row(int32_t product_lid);

// Matchup, location and truth ShortNames and the product part of their identifiers.
inline constexpr int MATCH_NAME_ROWS = 13;
struct match_name_row {
  const char* short_name;
  const char* part;
  int32_t variant_flag;   // 1: the source-type variant follows the part
};
extern const match_name_row match_name_table[MATCH_NAME_ROWS];

// ---------------------------------------------------------------------------------------
// Bounds record (init_met_bounds and update_met_bounds are in met_bounds.h).

// Stores a box (as float32) and counts one position.
void set_met_bounds(met_bounds* bounds, double south, double north, double west, double east);
// Takes the box from the stored metadata of version `version` of `lid`.
void copy_met_bounds(met_bounds* bounds, int32_t lid, int32_t version);
// Records an engineering data format identifier seen in scan `scan` (0..2) of scan set
// `scan_set` (0..44) in the bounds of the five level-1A infrared and VIS products; kind 1 is
// the first high-rate engineering packet, any other the second; known 0 also records it as
// unprocessed; a non-null name is the instrument mode name (at most 50 characters).
// Indices outside the arrays are logged and ignored.
void register_EDF(int32_t scan_set, int32_t scan, int32_t packet_kind, int32_t known, int32_t id, const char* name);

// ---------------------------------------------------------------------------------------
// Writing a product's metadata.

// Fills the metadata of the finished product at file_path and writes it into its HDF
// attribute "coremetadata". The granule header begins with granhdr_common. Installed as the
// swath writer's metadata writer by install_metadata_hooks.
void write_hdf_metadata(met_bounds* bounds, int32_t mcf_lid, const char* file_path, void* granule_header,
                        int32_t product_lid);
// PGS_MET_Write with the failure logged (81948179) and the metadata released.
pgs_status safe_PGS_MET_Write(PGSt_MET_handle handle, const char* attribute_name, int32_t sd_id);

// Installs the metadata writer into the swath writer and the metadata text reader into the
// version lookup by time; every program calls it once at start-up (pge_initialize does).
void install_metadata_hooks();

// Fills the toolkit metadata of one product (initialised from the MCF `mcf_lid`). Returns 0
// when the metadata is initialised (and filled as far as it goes), else the toolkit status.
pgs_status populate_metadata(met_bounds* bounds, int32_t mcf_lid, PGSt_MET_all_handles handles, void* granule_header,
                             int32_t product_lid);

// Granule-header values that the metadata needs beyond the header it is handed: at level 1A
// the values that the other instrument's header of the run holds, and the counters of the
// level-1B, level-2 and matchup products. The program that writes such a product installs a
// reader for its headers; it fills `values` for the product and returns 1, or returns 0 when
// it does not know the product. Without a reader (or with 0) those attributes are not
// written and error 81948189 says so.
struct met_header_values {
  // Level 1A infrared engineering and QA products: whether any scan had the photometric
  // lamps on (the VIS header's flag).
  int32_t HasPhotoCal;
  // Level 1B (and level 2 where named there).
  int32_t VISDarkAMSUFOVCount;      // VIS
  int32_t VISBrightAMSUFOVCount;    // VIS
  int32_t MoonInViewMWCount;        // AMSU-A, HSB, level 2
  int32_t DCRCount;                 // level-1A VIS, level 2 (an infrared level-1 product's own
                                    // header holds it)
  int32_t PopCount;                 // infrared, level 2
  int32_t high_contrast_count;      // infrared: high-contrast scenes and their total
  int32_t high_contrast_total;
  int16_t NumBadIRScans, NumBadIROffsetChans, NumBadIRGainChans, NumBadIRSpecChans, NumIRPopChans,
      NumBadIRSceneChans, NumHighNoiseIRChans, NumBadVESKTelemChans, NumSaturatedFOVs, NumUnderflowFOVs;
  // Level 2.
  int32_t cloud_cover_count;
  double cloud_cover_sum;
  int32_t NumBadL1B, NumBadL1BAMSU, NumBadL1BHSB, NumBadL1BVESK, NumBadL1BVIS, NumNoPsurfGuess, NumNoTuning,
      NumNoAngCorr, NumPrecipMW, NumCloudIceMW, NumClearIR, NumClearVis, NumCloudyVis, NumLowCloudVis,
      NumMWStratIrRetOnly, NumVisInvalid, NumRetInvalid, NumNoHSB, NumNoAMSUA, NumNoVESK, NumNoVis;
  // Matchup products.
  uint32_t matchup_flags;
  int32_t TruthMatchesCount;
  int32_t NumRetMatches;
  int32_t* synoptic_hour;           // the header's synoptic-hour field (read and written); null if none
};
using met_header_reader = int32_t (*)(int32_t product_lid, void* granule_header, met_header_values* values);
// Installs the reader (null: none); returns the one it replaces.
met_header_reader set_met_header_reader(met_header_reader reader);

// ---------------------------------------------------------------------------------------
// Core attribute setters: return the toolkit status; a failure is logged (81948172) with the
// tag (the product identifier) and the caller goes on.
pgs_status SetFloatAttrByName(const char* name, double value, PGSt_MET_handle handle, int32_t tag);
pgs_status SetIntAttrByName(const char* name, int32_t value, PGSt_MET_handle handle, int32_t tag);
pgs_status SetStringAttrByName(const char* name, const char* text, PGSt_MET_handle handle, int32_t tag);
pgs_status SetStringArrAttrByName(const char* name, const char* const* text_list, PGSt_MET_handle handle,
                                  int32_t tag);

// PSA setters: each writes one PSA as "AdditionalAttributeName.N" / "ParameterValue.N" with
// N = ++*count, and returns the first failing toolkit status (0 when both were set).
pgs_status SetPSA(const char* name, const char* const* value_list, int32_t* count, PGSt_MET_handle handle,
                  int32_t tag);
pgs_status SetStringPSA(const char* name, const char* text, int32_t* count, PGSt_MET_handle handle, int32_t tag);
pgs_status SetIntPSA(const char* name, int32_t value, int32_t* count, PGSt_MET_handle handle, int32_t tag);
pgs_status SetFloatPSA(const char* name, double value, int32_t* count, PGSt_MET_handle handle, int32_t tag);
pgs_status SetIntPSAifWithin(const char* name, int32_t value, int32_t min, int32_t max, int32_t* count,
                             PGSt_MET_handle handle, int32_t tag);
// The first n slots of psaval as one PSA; n < 1 writes nothing and leaves *count.
pgs_status SetArrayPSA(const char* name, int32_t n, int32_t* count, PGSt_MET_handle handle, int32_t tag);

// Distinct values of a scan-set x scan array into psaval (and psaintval), in walking order;
// -1 (or an empty name) is skipped. *n_out receives the count; the slot after the last is
// emptied.
void SetIntPSAValArray(const int32_t values[MET_BOUNDS_SCANSETS][MET_BOUNDS_SCANS], int32_t* n_out);
void SetStringPSAValArray(const char names[MET_BOUNDS_SCANSETS][MET_BOUNDS_SCANS][MET_BOUNDS_MODE_NAME],
                          int32_t* n_out);

// ---------------------------------------------------------------------------------------
// Reading an input file's metadata.

// Block name of the stored metadata of version `version` of `lid`: "coremetadata.0" when its
// attribute file name ends in ".met", else "coremetadata"; null when the attribute text
// cannot be read (error 81948174, or with `quiet` message 81946677 at print level 2).
void get_hdfattrname(int32_t lid, int32_t version, const char** block_out, int32_t quiet);
// PGS_MET_GetPCAttr with the failure reported: fatal 1 ends the run (81948716), else warning
// 81947691 at print level 2. A null block fails (status -1) without a toolkit call.
pgs_status safe_PGS_MET_GetPCAttr(int32_t lid, int32_t version, const char* block, const char* attribute,
                                  PGSt_MET_Out* value, int32_t fatal);
// Copies PSA `name` of the input into the product (as text, as "%d" of its integer value
// (-1 writes nothing), as "%.2f" of its floating value, or all of its values).
void SetStringPSAFromInputPSA(const char* block, int32_t lid, int32_t version, const char* name, int32_t* count,
                              PGSt_MET_handle handle, int32_t tag);
void SetIntPSAFromInputPSA(const char* block, int32_t lid, int32_t version, const char* name, int32_t* count,
                           PGSt_MET_handle handle, int32_t tag);
void SetFloatPSAFromInputPSA(const char* block, int32_t lid, int32_t version, const char* name, int32_t* count,
                             PGSt_MET_handle handle, int32_t tag);
void SetArrayPSAfromInputPSA(const char* block, int32_t lid, int32_t version, const char* name, int32_t* count,
                             PGSt_MET_handle handle, int32_t tag);

// The version lookup's reader of one text value (installed by install_metadata_hooks).
pgs_status met_read_text_value(int32_t lid, int32_t version, const char* block, const char* parameter, char* value,
                               size_t value_size);

// ---------------------------------------------------------------------------------------
// Utilities.

// TAI93 seconds to UTC texts "hh:mm:ss.ffffffZ" (time_out, MET_TIME_TEXT_LEN characters) and
// "YYYY-MM-DD" (date_out, MET_DATE_TEXT_LEN). Outside 0..1421637247 s: two warnings and
// the time 0.
void tai_to_DateTime(double tai, char* time_out, char* date_out, int32_t tag);
// Fills `out` (PROCESSING_TIME_TAG_LEN characters) with the local time as "%y%j%H%M%S".
void ProcessingTimeTag(char* out);
// Format text of a code into text_out (PGS_SMF_MAX_MSGBUF_SIZE characters); on failure
// "(message unknown)" and error 81948176.
pgs_status safe_GetMsgByCode(pgs_status code, char* text_out);
// 32-bit FNV-1 hash of a zero-ended text.
uint32_t fnv1_hash(const char* text);

// Local granule identifier of a product into lgid_out (MET_TEXT_LEN characters); part_out
// (MET_TEXT_LEN) receives its granule, level and product part without the leading ".".
void BuildLGID(char* lgid_out, char* part_out, const granhdr_common* header, const lgid_row* row,
               const char* short_name, const char* matchup_level, const char* variant, const char* version_code,
               const char* pge_version, const char* local_version_id, const char* facility, const char* time_tag);

// Test support: empty the processing time tag.
void metadata_reset();
