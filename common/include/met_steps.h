// The steps of populate_metadata (metadata.h). A product granule's inventory metadata is
// filled by an ordered table of small named steps over one call context: each step reads
// the product registry row, the granule header, the bounds record, the run state, run
// parameters, the inputs' metadata and what earlier steps left in the context, and sets
// attributes. The order of the table fixes the numbering of the product-specific
// attributes and of the numbered core attributes.
//
// populate_metadata makes a context and runs the whole table; a test can run the first
// steps and then any one step on its own (met_run_steps).
#pragma once
#include <cstdint>

#include "granhdr.h"
#include "metadata.h"
#include "pgs_met.h"
#include "pgs_pc.h"

struct met_context {
  // The call.
  met_bounds* bounds = nullptr;
  granhdr_common* hdr = nullptr;               // the granule header's common head
  void* header = nullptr;                      // the whole granule header
  int32_t lid = 0;                             // product logical identifier (the tag of messages)
  int32_t mcf_lid = 0;
  char (*handles)[PGSd_MET_GROUP_NAME_L] = nullptr;
  int32_t granule_at_entry = 0;                // the header's granule number, restored at the end
  pgs_status status = PGS_S_SUCCESS;           // what populate_metadata returns

  // "configuration" and "short_name".
  PGSt_MET_handle inv = nullptr;               // the inventory group
  int32_t psa = 0;                             // product-specific attributes written so far
  char short_name[MET_TEXT_LEN] = {};

  // "registry_row" and "flags": the product's row and what it says.
  const lgid_row* row = nullptr;
  bool l1a = false, l1b = false, l2 = false, l3 = false;
  bool vesk = false, amsu = false, vis = false, hsb = false;
  int32_t kind = 0;
  int32_t role = MATCHUP_NONE;                 // the row's part in the matchup family
  int nparams = 0;                             // measured parameters of the row

  // "primary_input".
  const char* primary_block = nullptr;
  int32_t primary_lid = 0;
  int32_t l1a_lid = 0, l1a_version = 0;
  bool sidelobe = false;                       // the matchup with level 2 without a file 2061

  // Header values beyond the handed header (met_header_values), asked once.
  met_header_values hv{};
  int hv_state = -1;                           // -1 not asked, 0 none, 1 filled

  // Texts and values that later steps use.
  char collection[MET_TEXT_LEN] = {};          // "collection_name"
  char begin_date[32] = {}, begin_time[32] = {}, end_date[32] = {}, end_time[32] = {};   // "time_range"
  double south = 0.0, north = 0.0, west = 0.0, east = 0.0;                            // "bounding_box"
  char node_type[GRANHDR_TEXT + 1] = {};                                               // "bounding_box"
  char local_version[PGS_PC_VALUE_LENGTH_MAX] = {};                                    // "versions"
  char facility_letter[2] = {};                                                        // "facility"
  char matchup_level[MET_TEXT_LEN] = {};                                               // "matchup_level"
  char variant[MET_TEXT_LEN] = {};             // "source_type_variant", "level3"
  char version_code[MET_TEXT_LEN] = {};        // "source_version_code"
  char lgid_part[MET_TEXT_LEN] = {};           // "local_granule_id": the product part
};

// Whether the table goes on after a step.
enum class met_step_result { next, stop };
using met_step_fn = met_step_result (*)(met_context&);
struct met_step {
  const char* name;
  met_step_fn run;
};

// The steps in their order.
extern const met_step met_populate_steps[];
extern const int met_populate_step_count;

// The context of one call of populate_metadata, before its first step.
met_context met_context_of(met_bounds* bounds, int32_t mcf_lid, PGSt_MET_all_handles handles, void* granule_header,
                           int32_t product_lid);
// Runs the steps from `first` through `last` (names of the table) in order, up to a step that
// stops; returns the number run, or -1 when a name is not in the table or `last` comes
// before `first`.
int met_run_steps(met_context& c, const char* first, const char* last);
