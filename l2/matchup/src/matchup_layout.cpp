// Layout of a matchup file: the forecast-model and Matchup_Info tables, the skip list, the
// dimension tables, the address move of product fields into the matchup record and the
// fields every copied swath gets in addition.
#include <mfhdf.h>

#include <cstdio>
#include <new>
#include <cstring>

#include <cstdlib>

#include "file_lookup.h"
#include "l1bmw_tables.h"
#include "l1b_tables.h"
#include "matchup.h"
#include "matchup_internal.h"
#include "pge.h"
#include "status_codes.h"
#include "swath_io.h"
#include "vesk_msg.h"

// These three globals supply the addresses the forecast-model field tables are built on.
// matchup_move_address recognises them by address range: an address inside either header is kept
// as it is, an address in the GCM blocks of matchup becomes a byte offset that applies to any
// record of io->block.
gcm_granhdr ggcm_l2{};
gcm_granhdr ggcm_truth{};
matchup_record matchup{};

namespace {

constexpr const char* MODULE = "matchup_layout";

// The rows are shared by both forecast-model dimension tables, so a level count changes in one
// place. Their names have to equal the extra-dimension names used in the field entries below.
#define GCM_DIMS                                                                              \
  {"GCM_T_NLEV", GCM_T_NLEV, "Forecast temperature levels"},                                  \
      {"GCM_H2O_NLEV", GCM_H2O_NLEV, "Forecast water vapour levels"},                         \
      {"GCM_LW_NLEV", GCM_LW_NLEV, "Forecast liquid water levels"},                           \
      {"GCM_OZO_NLEV", GCM_OZO_NLEV, "Forecast ozone levels"},                                \
      {"GCM_CLD_NLEV", GCM_CLD_NLEV, "Forecast cloud layers"},                                \
      {"GCM_NFileMax", GCM_NFILE_MAX, "Forecast files at most"}

// GeoTrack carries -1 and not 0 because the loop in matchup_prepare_swath stops at a row of size
// 0; it turns the negative size into 0 itself. The names SubTrack3x3 and SubXTrack3x3 are spelled
// again in match_dimlist and must stay equal.
swath_dim_entry dimgcml2[] = {{"GeoTrack", -1, "Golfballs"},
                              {"SubTrack3x3", 3, "Lines of the golfball"},
                              {"SubXTrack3x3", 3, "Footprints of a line of the golfball"},
                              {"StringLen", MATCH_STRING_LEN, "Characters of a text"},
                              GCM_DIMS,
                              {nullptr, 0, nullptr}};
// MaxMatch takes the place of the two 3 x 3 dimensions, since a golfball has five truth slots here
// and no footprint grid.
swath_dim_entry dimgcmtruth[] = {{"GeoTrack", -1, "Golfballs"},
                                 {"MaxMatch", MATCH_MAX_SLOTS, "Truth slots of a golfball"},
                                 {"StringLen", MATCH_STRING_LEN, "Characters of a text"},
                                 GCM_DIMS,
                                 {nullptr, 0, nullptr}};
#undef GCM_DIMS
// The text sizes 80 and 255 equal the character array sizes in truth_buffer, so a change here has
// to be made there too.
swath_dim_entry dimmatch[] = {{"GeoTrack", -1, "Golfballs"},
                              {"MaxMatch", MATCH_MAX_SLOTS, "Truth slots of a golfball"},
                              {"SubTrack3x3", 3, "Lines of the golfball"},
                              {"SubXTrack3x3", 3, "Footprints of a line of the golfball"},
                              {"MaxString", 80, "Characters of a short text"},
                              {"LongString", 255, "Characters of a long text"},
                              {nullptr, 0, nullptr}};

// Geolocation entries of the own swaths: only their type is used (the values come from the
// record or the truth buffers).
swath_geo_entry geo_matchup[] = {{"Latitude", NT_FLOAT64, nullptr, 0, "Latitude, degrees north"},
                                 {"Longitude", NT_FLOAT64, nullptr, 0, "Longitude, degrees east"},
                                 {"Time", NT_FLOAT64, nullptr, 0, "Time, TAI93 seconds"},
                                 {nullptr, 0, nullptr, 0, nullptr}};

// A field entry of the own tables (up to two extra dimensions).
swath_field_entry own_field(const char* name, int32_t cls, int32_t nt, void* base, size_t offset,
                            const char* description, swath_extra_dim d0 = {}, swath_extra_dim d1 = {}) {
  // Value-initialised first, so members not set below are zero. A dimension left out of the call
  // has no name, and that ends the extra-dimension loop in matchup_prepare_swath.
  swath_field_entry e{};
  e.name = name;
  e.field_class = cls;
  e.type = nt;
  e.base = base;
  e.offset = static_cast<int32_t>(offset);
  e.description = description;
  e.extra_dims[0] = d0;
  e.extra_dims[1] = d1;
  return e;
}

// The base is item 0 of the block, so the address move yields the place of the first footprint or
// slot; the others are reached with a stride of sizeof(gcm_record). The field name is the member
// name itself, so renaming a member renames the field in the file.
#define GCM_LOC(block, m, nt, ...) \
  own_field(#m, FC_FULL_SWATH, nt, &matchup.block[0], offsetof(gcm_record, m), "Forecast-model value " #m, ##__VA_ARGS__)
// The base lies in a file-level header, which the move table marks -2. Such a field ends up with
// match_field::global set and roff left at -1.
#define GCM_FILE(hdr, m, nt, ...) \
  own_field(#m, FC_GRANULE, nt, &hdr, offsetof(gcm_granhdr, m), "Forecast-model file value " #m, ##__VA_ARGS__)
// Longitude, Latitude and Time are absent on purpose of the table's use: GCML2 gets them from
// add_fields, the truth swath from gcm_truth_columns. The order here differs from that column
// table, which is harmless because both carry their own offsets.
#define GCM_LEVELS(block)                                                                     \
  GCM_LOC(block, P_surf, NT_FLOAT32), GCM_LOC(block, P_sealvl, NT_FLOAT32),                   \
      GCM_LOC(block, Ice_Cover, NT_FLOAT32), GCM_LOC(block, Land_Flag, NT_FLOAT32),           \
      GCM_LOC(block, T_surf, NT_FLOAT32), GCM_LOC(block, H_surf, NT_FLOAT32),                 \
      GCM_LOC(block, Albedo_surf, NT_FLOAT32), GCM_LOC(block, T_surf_air, NT_FLOAT32),        \
      GCM_LOC(block, Soil_water, NT_FLOAT32), GCM_LOC(block, h2o_surf_mmr, NT_FLOAT32),       \
      GCM_LOC(block, Total_Ozone, NT_FLOAT32), GCM_LOC(block, Water_burden, NT_FLOAT32),      \
      GCM_LOC(block, U_10, NT_FLOAT32), GCM_LOC(block, V_10, NT_FLOAT32),                     \
      GCM_LOC(block, T_AIR, NT_FLOAT32, {"GCM_T_NLEV", GCM_T_NLEV, 0}),                       \
      GCM_LOC(block, H2O_mmr, NT_FLOAT32, {"GCM_H2O_NLEV", GCM_H2O_NLEV, 0}),                 \
      GCM_LOC(block, Ozo_vmr, NT_FLOAT32, {"GCM_OZO_NLEV", GCM_OZO_NLEV, 0}),                 \
      GCM_LOC(block, Cloud_water, NT_FLOAT32, {"GCM_LW_NLEV", GCM_LW_NLEV, 0}),               \
      GCM_LOC(block, CldFrac, NT_FLOAT32, {"GCM_CLD_NLEV", GCM_CLD_NLEV, 0}),                 \
      GCM_LOC(block, Pcldtop, NT_FLOAT32, {"GCM_CLD_NLEV", GCM_CLD_NLEV, 0}),                 \
      GCM_LOC(block, Pcldbot, NT_FLOAT32, {"GCM_CLD_NLEV", GCM_CLD_NLEV, 0})
// Members dimensioned by GCM_NFileMax run parallel: index i of the name, date, run time and
// forecast time arrays belongs to the same forecast file.
#define GCM_FILE_FIELDS(hdr)                                                                  \
  GCM_FILE(hdr, GCM_Number_File, NT_INT32), GCM_FILE(hdr, GCM_Center, NT_CHAR8),              \
      GCM_FILE(hdr, GCM_SubCenter, NT_INT16), GCM_FILE(hdr, GCM_Process, NT_INT16),           \
      GCM_FILE(hdr, GCM_GridType, NT_INT16),                                                  \
      GCM_FILE(hdr, GCM_File_Name, NT_CHAR8, {"GCM_NFileMax", GCM_NFILE_MAX, 0},              \
               {"StringLen", MATCH_STRING_LEN, 0}),                                           \
      GCM_FILE(hdr, GCM_Year, NT_INT32, {"GCM_NFileMax", GCM_NFILE_MAX, 0}),                  \
      GCM_FILE(hdr, GCM_Month, NT_INT32, {"GCM_NFileMax", GCM_NFILE_MAX, 0}),                 \
      GCM_FILE(hdr, GCM_Day, NT_INT32, {"GCM_NFileMax", GCM_NFILE_MAX, 0}),                   \
      GCM_FILE(hdr, GCM_RunTime, NT_INT16, {"GCM_NFileMax", GCM_NFILE_MAX, 0}),               \
      GCM_FILE(hdr, GCM_Forecast_Time, NT_INT16, {"GCM_NFileMax", GCM_NFILE_MAX, 0}),         \
      GCM_FILE(hdr, GCM_Forecast_TAI, NT_FLOAT64, {"GCM_NFileMax", GCM_NFILE_MAX, 0}),        \
      GCM_FILE(hdr, P_Temp, NT_FLOAT32, {"GCM_T_NLEV", GCM_T_NLEV, 0}),                       \
      GCM_FILE(hdr, P_H2O, NT_FLOAT32, {"GCM_H2O_NLEV", GCM_H2O_NLEV, 0}),                    \
      GCM_FILE(hdr, P_Ozone, NT_FLOAT32, {"GCM_OZO_NLEV", GCM_OZO_NLEV, 0}),                  \
      GCM_FILE(hdr, P_CloudH2O, NT_FLOAT32, {"GCM_LW_NLEV", GCM_LW_NLEV, 0})

// The empty entry at the end has a null name, which is what stops the field loop. Location_Source
// is listed for this swath alone.
swath_field_entry dfieldgcml2[] = {GCM_LOC(gcm_l2, Location_Source, NT_INT16), GCM_LEVELS(gcm_l2),
                                   GCM_FILE_FIELDS(ggcm_l2), swath_field_entry{}};
swath_field_entry dfieldgcmmatch[] = {GCM_LEVELS(gcm_truth), GCM_FILE_FIELDS(ggcm_truth), swath_field_entry{}};
#undef GCM_LOC
#undef GCM_FILE
#undef GCM_LEVELS
#undef GCM_FILE_FIELDS

// The base is null because these values have no place in matchup_record. That works since swmatch
// is not among the nine descriptors copied into golf_io, so its fields do not reach the address
// move, where a null base ends the run.
#define INFO(n, nt, ...) own_field(n, FC_ALONG_TRACK, nt, nullptr, 0, "Truth observation value " n, ##__VA_ARGS__)
// The ten names are repeated in matchup_info_field; a field added or renamed here needs the same
// change there.
swath_field_entry dfieldmatch[] = {
    INFO("delta_sec", NT_INT32),
    INFO("dist_amsu", NT_FLOAT32),
    INFO("Truth_File_Type", NT_CHAR8, {"MaxString", 80, 0}),
    INFO("Truth_File_Name", NT_CHAR8, {"LongString", 255, 0}),
    INFO("Truth_File_UR", NT_CHAR8, {"LongString", 255, 0}),
    INFO("Truth_File_Version", NT_CHAR8, {"MaxString", 80, 0}),
    INFO("Truth_Type", NT_CHAR8, {"MaxString", 80, 0}),
    INFO("Profile_Id", NT_CHAR8, {"MaxString", 80, 0}),
    INFO("Profile_Index", NT_INT32),
    INFO("Quality_Indicator", NT_CHAR8, {"MaxString", 80, 0}),
    swath_field_entry{}};
#undef INFO

// Fills the descriptor of a swath that exists just in matchup files. The dimension and field
// tables are held by pointer, so they must outlive the descriptor; the callers below pass static
// arrays.
swath_descriptor own_descriptor(const char* name, int32_t xtrack, int32_t stride, swath_dim_entry* dims,
                                swath_field_entry* fields, void* granhdr) {
  swath_descriptor d{};
  std::snprintf(d.name, sizeof d.name, "%s", name);
  std::snprintf(d.level, sizeof d.level, "%s", "matchup");
  // The cross-track count selects the shape of a row: 90 leads to the 3 x 3 layout, 30 to one
  // footprint. Other values end the run in place_items.
  d.xtrack = xtrack;
  d.lines_per_scanset = 1;
  d.footprint_stride = stride;
  d.dims = dims;
  d.geo_class = GEO_ALONG_TRACK;
  d.geo = geo_matchup;
  d.fields = fields;
  d.granule_header = granhdr;
  // The handles start at -1, so a descriptor that has not been opened does not hold 0, which could
  // be mistaken for a handle.
  d.read_file_id = d.read_swath_id = d.write_file_id = d.write_swath_id = -1;
  return d;
}

// Skip list: an entry ending in '*' matches every name beginning with the text before it.
const char* const skip_list[] = {
    "num_*", "processing_level", "instrument", "AutomaticQAFlag", "NumTotalData", "NumProcessData",
    "NumMissingData", "NumSpecialData", "NumBadData", "node_type", "start_year", "start_month", "start_day",
    "start_hour", "start_minute", "start_sec", "start_Latitude", "start_Longitude", "start_Time",
    "end_Latitude", "end_Longitude", "end_Time", "nadirTAI", "stat_*", "QA_*", "granules_present",
    "gain_fit_dev", "rad_stats", "rad_scan_stats", "rad_unc_stats", "offset_unc_stats", "offset_stats",
    "limit_offsets", "offset_fit_dev", "input_*", "NeN_stats", "polar_stat", "limit_*", "offset_begin",
    "offset_end", "offset_err", "gain", "offset", "nominal_freq", "spectral_freq_prev", "DCR_*",
    "effective_bb_temp", "nadir_contrast", "spec_*", "gain_*", "bulb_failed", "K21", "K32", "K31",
    "K_factors_applied", "gamma_*", "track_err", "xtrack_err", "align_*", "cal_coef_*", "IF_offset_*",
    "bandwidth", "center_freq", "CalGranSummary", "CalScanSummary", "SpaceViewDelta", "spaceview_selection",
    "NumRefChannels", "RefChannels", "NumLandSurface", "NumOceanSurface", "start_orbit_row", "end_orbit_row",
    "eq_x_longitude", "eq_x_tai", "LonGranuleCen", "LatGranuleCen", "LocTimeGranuleCen", "MoonInViewMWCount",
    "DCRCount", "PopCount", "VISDarkAMSUFOVCount", "VISBrightAMSUFOVCount", "primary_bulb", "secondary_bulb",
    "backup_bulb", "NumVisInvalid", "NumMWStratIrRetOnly", "MWHingeSurfFreqGHz"};
// Adding or removing a skip-list entry means changing this count as well. It catches an accidental
// edit, such as a lost comma that would join two names into one.
static_assert(sizeof skip_list / sizeof skip_list[0] == 89);

// Zero means that no test capacity is set, and MATCH_MAX_CAPACITY applies.
int32_t test_capacity = 0;

}  // namespace

// With 90 footprints across, the nine gcm_l2 records of a golfball are treated as a 3 x 3 grid,
// one sizeof(gcm_record) apart.
swath_descriptor swgcml2 = own_descriptor("GCML2", 90, sizeof(gcm_record), dimgcml2, dfieldgcml2, &ggcm_l2);
// With 30 across there is no 3 x 3 grid; the five slots come from the MS_GCMTRUTH cases in
// place_items, match_dimlist and matchup_field_edges.
swath_descriptor swgcmtruth =
    own_descriptor("GCMMatchup", 30, sizeof(gcm_record), dimgcmtruth, dfieldgcmmatch, &ggcm_truth);
// Stride 0 and a null granule header fit a swath without any data in the matchup record.
swath_descriptor swmatch = own_descriptor("Matchup_Info", 30, 0, dimmatch, dfieldmatch, nullptr);

int32_t match_swath_bit(int32_t s) {
  // The list follows the order of match_swath, which is not the order of the bits: MS_STD is 0 and
  // gives 0x20, MS_VESK is 3 and gives 0x1. A new swath needs its bit at the same position.
  static const int32_t bits[MS_COUNT] = {MASK_STD, MASK_SUP, MASK_CC, MASK_VESK, MASK_VIS,
                                         MASK_AMSU, MASK_HSB, MASK_GCML2, MASK_GCMTRUTH};
  // An index out of range gives 0, which matches no absent bit, so matchup_block_pass would not
  // skip such a swath.
  return s >= 0 && s < MS_COUNT ? bits[s] : 0;
}

// Compares with case and stops at the first match. An entry without a star needs the whole name:
// "gain" drops gain alone, and it takes "gain_*" to drop names such as gain_x.
bool skip_field(const char* name) {
  for (const char* e : skip_list) {
    const size_t n = std::strlen(e);
    // The last character is looked at directly, so an entry of the list must not be empty.
    if (e[n - 1] == '*') {
      // The star is left out of the comparison: "num_*" compares four characters and drops num_
      // followed by anything, while NumTotalData needs its own entry.
      if (std::strncmp(name, e, n - 1) == 0) return true;
    } else if (std::strcmp(name, e) == 0) {
      return true;
    }
  }
  return false;
}

// Turns a product's dimensions into those of a golfball row. With xtrack 90, a table of GeoTrack
// and GeoXTrack becomes GeoTrack 0, StringLen 60, SubTrack3x3 3 and SubXTrack3x3 3; with xtrack 30
// the last two are left out.
void golfball_dims(const swath_dim_entry* dims, int32_t xtrack, std::vector<std::string>* names,
                   std::vector<int32_t>* sizes) {
  if (xtrack != 30 && xtrack != 90) {
    vesk_msg(MU_XTRACK, MODULE, "golfball_dims", xtrack);
    vesk_fatal_exit();
  }
  // The output vectors are replaced, not extended, so a caller may pass used ones.
  names->clear();
  sizes->clear();
  for (const swath_dim_entry* e = dims; e->name && e->size != 0; ++e) {
    // A row holds a single golfball, so the scan direction has no dimension of its own; what is
    // left of it is the position inside the 3 x 3 group.
    if (std::strcmp(e->name, "GeoXTrack") == 0) continue;
    names->push_back(e->name);
    // The product's GeoTrack size counts its own scan lines and says nothing about the number of
    // golfballs, so it is replaced by 0, as for the forecast-model tables.
    sizes->push_back(std::strcmp(e->name, "GeoTrack") == 0 ? 0 : e->size);
  }
  // Text fields of granule class name StringLen in match_dimlist, so it has to be defined for both
  // cross-track sizes.
  names->push_back("StringLen");
  sizes->push_back(MATCH_STRING_LEN);
  if (xtrack == 90) {
    names->push_back("SubTrack3x3");
    sizes->push_back(3);
    names->push_back("SubXTrack3x3");
    sizes->push_back(3);
  }
}

void matchup_copy_descriptors(golf_io* io) {
  // This call has to come before the copying: the descriptors are copied by value, and a member
  // changed in a source afterwards would not reach io->sw.
  l2_product_tables();
  // The order must be that of match_swath, because s indexes both this list and io->sw. The copies
  // still share the dimension and field tables of the originals.
  const swath_descriptor* src[MS_COUNT] = {&sw2, &sw2sup, &swcc, &sw1bvesk, &sw1bvis,
                                           &sw1bamsu, &sw1bhsb, &swgcml2, &swgcmtruth};
  for (int32_t s = 0; s < MS_COUNT; ++s) {
    io->sw[s] = *src[s];
    // A source may hold handles of a product file; clearing them in the copy keeps these from
    // being used on the matchup file, and leaves the original descriptor untouched.
    io->sw[s].read_swath_id = io->sw[s].write_swath_id = -1;
    io->sw[s].read_file_id = io->sw[s].write_file_id = -1;
  }
}

// Zero or a negative value brings back the default of 32. A value of 1 is too small, because
// matchup_alloc_block tries no capacity below 2 and then ends the run.
void matchup_set_block_capacity(int32_t capacity) { test_capacity = capacity; }

int32_t matchup_block_capacity() { return test_capacity > 0 ? test_capacity : MATCH_MAX_CAPACITY; }

// Returns -1 in all cases, so a caller can log and fail in one statement. A null object is logged
// as an empty text.
int32_t msg_gen(const char* text, const char* call, const char* object) {
  vesk_msg(MU_CALL_FAILED, "msg_gen", text, call, object ? object : "");
  // Level 1 of the HDF error stack is the most recent error, so this has to run before another HDF
  // call changes the stack.
  const char* hdf = HEstring(static_cast<hdf_err_code_t>(HEvalue(1)));
  vesk_msg(MU_HDF_TEXT, "msg_gen", hdf ? hdf : "(no error text)");
  return -1;
}

// ---------------------------------------------------------------------------------------
// The address move.

namespace {

// A source range covers start up to, but not including, start + size. The label serves the log
// alone.
struct move_row {
  const char* label;
  const void* start;
  size_t size;
  int64_t target;      // byte in matchup_record; -2 kept as it is
  int64_t target_cc;   // the same for the cloud-cleared swath
};

#define MR(m) static_cast<int64_t>(offsetof(matchup_record, m))

std::vector<move_row> move_table() {
  // The byte distance from the start of a source is carried over unchanged, so a source must begin
  // with the same layout as its target member. The two target columns differ in one row: the
  // level-2 granule values go to cc_gran for the cloud-cleared swath, so that they do not land on
  // those of the standard swath in l2_gran.
  std::vector<move_row> t = {
      {"l2d_io", l2d_io, sizeof l2d_io, MR(l2), MR(l2)},
      {"l2d_io_err", l2d_io_err, sizeof l2d_io_err, MR(l2_err), MR(l2_err)},
      {"scan_set_header.hdr_l2", &scan_set_hdr.hdr_l2, sizeof scan_set_hdr.hdr_l2, MR(l2_hdr), MR(l2_hdr)},
      {"granule_header.l2", &granule_header.l2, sizeof granule_header.l2, MR(l2_gran), MR(cc_gran)},
      {"radiance_data_amsu[0]", footprint_l1b_amsu, sizeof footprint_l1b_amsu, MR(amsu), MR(amsu)},
      {"radiance_header_data_amsu", &header_l1b_amsu, sizeof header_l1b_amsu, MR(amsu_hdr), MR(amsu_hdr)},
      {"xheader_amsu", &xheader_amsu, sizeof xheader_amsu, MR(amsu_x), MR(amsu_x)},
      {"granhdr_amsu", &granhdr_amsu, sizeof granhdr_amsu, MR(amsu_gran), MR(amsu_gran)},
      {"radiance_data_hsb", footprint_l1b_hsb, sizeof footprint_l1b_hsb, MR(hsb), MR(hsb)},
      {"radiance_header_data_hsb", &header_l1b_hsb, sizeof header_l1b_hsb, MR(hsb_hdr), MR(hsb_hdr)},
      {"xheader_hsb", &xheader_hsb, sizeof xheader_hsb, MR(hsb_x), MR(hsb_x)},
      {"granhdr_hsb", &granhdr_hsb, sizeof granhdr_hsb, MR(hsb_gran), MR(hsb_gran)},
      {"radiance_data_vesk", radiance_data_vesk, sizeof radiance_data_vesk, MR(vesk), MR(vesk)},
      {"radiance_header_data_vesk", &radiance_header_data_vesk, sizeof radiance_header_data_vesk, MR(vesk_hdr),
       MR(vesk_hdr)},
      {"xheader_vesk", &xheader_vesk, sizeof xheader_vesk, MR(vesk_x), MR(vesk_x)},
      {"granhdr_vesk", &granhdr_vesk, sizeof granhdr_vesk, MR(vesk_gran), MR(vesk_gran)},
      {"scan_set_data[0].vesk_cc", &scan_set_data[0].vesk_cc, sizeof scan_set_data[0].vesk_cc, MR(cc), MR(cc)},
      {"scan_set_data[0].vesk_cc_err", &scan_set_data[0].vesk_cc_err, sizeof scan_set_data[0].vesk_cc_err,
       MR(cc_err), MR(cc_err)},
      {"scan_set_header.vesk_cc", &scan_set_hdr.vesk_cc, sizeof scan_set_hdr.vesk_cc, MR(cc_hdr), MR(cc_hdr)},
      {"scan_set_header.xvesk_cc", &scan_set_hdr.xvesk_cc, sizeof scan_set_hdr.xvesk_cc, MR(vesk_x), MR(vesk_x)},
      {"granule_header.vesk", &granule_header.vesk, sizeof granule_header.vesk, MR(vesk_gran_l2),
       MR(vesk_gran_l2)},
      {"xheader_cc", &xheader_cc, sizeof xheader_cc, MR(cc_perline), MR(cc_perline)},
      {"radiance_data_vis", radiance_data_vis, sizeof radiance_data_vis, MR(vis), MR(vis)},
      {"radiance_header_data_vis", &radiance_header_data_vis, sizeof radiance_header_data_vis, MR(vis_hdr),
       MR(vis_hdr)},
      {"xheader_vis", &xheader_vis, sizeof xheader_vis, MR(vis_x), MR(vis_x)},
      {"granhdr_vis", &granhdr_vis, sizeof granhdr_vis, MR(vis_gran), MR(vis_gran)},
      {"ggcm_l2", &ggcm_l2, sizeof ggcm_l2, -2, -2},
      {"ggcm_truth", &ggcm_truth, sizeof ggcm_truth, -2, -2},
      {"matchup.gcm_l2", &matchup.gcm_l2, sizeof matchup.gcm_l2, MR(gcm_l2), MR(gcm_l2)},
      {"matchup.gcm_truth", &matchup.gcm_truth, sizeof matchup.gcm_truth, MR(gcm_truth), MR(gcm_truth)},
  };
  return t;
}

}  // namespace

// Finds the source range holding the address and returns the target plus the distance into the
// range. An address 16 bytes into the AMSU footprint buffer, for example, gives the offset of amsu
// plus 16, where golfball_geo finds the longitude.
int64_t matchup_move_address(const void* address, int32_t s) {
  // Built at the first call and kept, as the addresses of the global buffers do not change during
  // a run.
  static const std::vector<move_row> table = move_table();
  const auto* a = static_cast<const unsigned char*>(address);
  for (const move_row& r : table) {
    const auto* start = static_cast<const unsigned char*>(r.start);
    // The end is exclusive, so the first byte after a buffer is not taken for part of it. The
    // first matching row wins.
    if (a >= start && a < start + r.size) {
      const int64_t target = s == MS_CC ? r.target_cc : r.target;
      // Returned before the distance is added: -2 plus a distance of 100 would look like record
      // byte 98.
      if (target == -2) return -2;
      if (print_LevelEXEC >= 4)
        kovni_printf("if_within_movetomatch: %s -> record byte %lld\n", r.label,
                     static_cast<long long>(target + (a - start)));
      return target + (a - start);
    }
  }
  return -1;
}

int64_t golfball_geo(int32_t s, int32_t k, const char* swath_name) {
  static const int32_t head[3] = {8, 16, 0};           // Latitude, Longitude, Time of a footprint head
  // Longitude comes first in gcm_record, so for k = 0, 1, 2 the bytes are 8, 0 and 16, not the 8,
  // 16 and 0 of a footprint head.
  static const int32_t gcm[3] = {static_cast<int32_t>(offsetof(gcm_record, Latitude)),
                                 static_cast<int32_t>(offsetof(gcm_record, Longitude)),
                                 static_cast<int32_t>(offsetof(gcm_record, Time))};
  switch (s) {
    case MS_STD:
    case MS_SUP: return MR(l2) + head[k];
    case MS_CC: return MR(cc) + head[k];
    case MS_AMSU: return MR(amsu) + head[k];
    case MS_VESK: return MR(vesk[4]) + head[k];
    case MS_HSB: return MR(hsb[4]) + head[k];
    case MS_VIS: return MR(vis[4]) + head[k];
    case MS_GCML2: return MR(gcm_l2[4]) + gcm[k];
    // The truth swath ends here as well: it has five slots and no centre, and its positions are
    // listed in gcm_truth_columns instead. The run then ends, so no offset is returned.
    default: break;
  }
  vesk_msg(MU_GEO_SWATH, "golfball_geo", swath_name);
  vesk_fatal_exit();
}

namespace {

// The line member (array of three) a per-line field of a 3 x 3 swath lies in: its element size.
int64_t line_member_size(int64_t roff) {
  struct member {
    int64_t start, size;
  };
  // Only these members are arrays of three lines. A further per-line member needs a row here, or
  // place_items ends the run at its first field.
  const member members[] = {
      {MR(vesk_hdr), sizeof(scanline_header)}, {MR(vesk_x), sizeof(vesk_xheader)},
      {MR(hsb_hdr), sizeof(scanline_header)},  {MR(hsb_x), sizeof(hsb_xheader)},
      {MR(vis_hdr), sizeof(scanline_header)},  {MR(vis_x), sizeof(vis_xheader)},
  };
  // The range tested is one element, not all three, because a product table points at the first
  // line. The size found becomes the stride to the second and third lines.
  for (const member& m : members)
    if (roff >= m.start && roff < m.start + m.size) return m.size;
  return -1;
}

// Leaves the item count, stride and byte size at their defaults; place_items has to be called on
// the result before it is used.
match_field added_field(const char* name, int32_t cls, int32_t type, int64_t roff) {
  match_field f;
  f.name = name;
  f.cls = cls;
  f.type = type;
  f.roff = roff;
  f.added = true;
  return f;
}

// Fields every copied swath gets after its own.
void add_fields(int32_t s, const char* swath_name, std::vector<match_field>* out) {
  // Both offsets stay at -1 just for the cases that return before the common part below.
  int64_t line = -1, first = -1;
  bool footprints = false;
  switch (s) {
    case MS_VESK: line = MR(vesk_line), first = MR(vesk[0]), footprints = true; break;
    case MS_HSB: line = MR(hsb_line), first = MR(hsb[0]), footprints = true; break;
    case MS_VIS: line = MR(vis_line), first = MR(vis[0]), footprints = true; break;
    case MS_AMSU: line = MR(amsu_line), first = MR(amsu); break;
    case MS_CC: line = MR(cc_line), first = MR(cc); break;
    case MS_STD:
    case MS_SUP: line = MR(l2_line), first = MR(l2); break;
    // A gcm_record has no scan line or footprint number, so this swath gets positions alone. The
    // offsets are those of footprint 0, and place_items adds the stride to the other eight.
    case MS_GCML2:
      out->push_back(added_field("footprint_latitude", FC_FULL_SWATH, NT_FLOAT64,
                                 MR(gcm_l2) + static_cast<int64_t>(offsetof(gcm_record, Latitude))));
      out->push_back(added_field("footprint_longitude", FC_FULL_SWATH, NT_FLOAT64,
                                 MR(gcm_l2) + static_cast<int64_t>(offsetof(gcm_record, Longitude))));
      out->push_back(added_field("footprint_taitime", FC_FULL_SWATH, NT_FLOAT64,
                                 MR(gcm_l2) + static_cast<int64_t>(offsetof(gcm_record, Time))));
      return;
    // The column table for the truth already holds latitude, longitude and time, so nothing is
    // added.
    case MS_GCMTRUTH: return;
    default: vesk_msg(MU_NO_ADDED_FIELDS, "add_fields", swath_name); return;
  }
  // Although of granule class, this is one number per golfball, because rows of a matchup file can
  // come from different granules and lines.
  out->push_back(added_field("start_scan_line_number", FC_GRANULE, NT_INT32, line));
  // For a 3 x 3 swath this is the number of the first of the nine footprints, not of the centre.
  out->push_back(added_field("start_footprint_number", FC_GRANULE, NT_INT32, first + FOOTPRINT_NUMBER_BYTE));
  // Swaths with one footprint stop here, as golfball_geo already gives that footprint's position.
  // The 3 x 3 swaths go on, since their geolocation covers the centre alone.
  if (!footprints) return;
  // The added bytes 8, 16 and 0 are the places of latitude, longitude and time in a footprint
  // head, as in golfball_geo.
  out->push_back(added_field("footprint_latitude", FC_FULL_SWATH, NT_FLOAT64, first + 8));
  out->push_back(added_field("footprint_longitude", FC_FULL_SWATH, NT_FLOAT64, first + 16));
  out->push_back(added_field("footprint_taitime", FC_FULL_SWATH, NT_FLOAT64, first + 0));
}

// Items per golfball and their stride in the record.
void place_items(const swath_descriptor& d, int32_t s, bool three, match_field* f) {
  // three was derived from this same count, so an unexpected value would otherwise quietly be laid
  // out as a single footprint.
  if (d.xtrack != 30 && d.xtrack != 90) {
    vesk_msg(MU_FIELD_XTRACK, MODULE, f->name.c_str(), d.name, d.xtrack);
    vesk_fatal_exit();
  }
  // The type must be a plain number type by now; for a custom type the caller passes its members
  // one at a time.
  const int64_t elem = type_size(f->type);
  f->items = 1;
  f->item_stride = 0;
  switch (f->cls) {
    case FC_FULL_SWATH:
      // The truth case is tested first, because its five slots do not depend on the cross-track
      // count. A swath with neither slots nor a 3 x 3 grid keeps one item and stride 0.
      if (s == MS_GCMTRUTH) f->items = MATCH_MAX_SLOTS, f->item_stride = sizeof(gcm_record);
      else if (three) f->items = 9, f->item_stride = d.footprint_stride;
      break;
    case FC_ALONG_TRACK:
      if (s == MS_GCMTRUTH) {
        f->items = MATCH_MAX_SLOTS, f->item_stride = sizeof(gcm_record);
      } else if (s == MS_GCML2) {
        f->items = 3, f->item_stride = sizeof(gcm_record);
      } else if (three && f->roff >= 0) {
        // A per-line value lies in a line header or extra header, so the step between lines is the
        // size of that structure and not the footprint stride.
        const int64_t size = line_member_size(f->roff);
        if (size < 0) {
          vesk_msg(MU_LINE_MEMBER, MODULE, f->name.c_str(), d.name);
          vesk_fatal_exit();
        }
        f->items = 3, f->item_stride = size;
      }
      break;
    case FC_GRANULE:
      // Granule texts get a fixed width of 60 characters in the file, whatever the size of their
      // text area in the program.
      f->text60 = f->type == NT_CHAR8;
      break;
    default:
      vesk_msg(MU_CLASS, MODULE, f->name.c_str(), d.name, f->cls);
      vesk_fatal_exit();
  }
  // A forecast temperature profile has 26 floats, so one item takes 4 * 26 = 104 bytes, and the
  // nine items of a GCML2 golfball take 936. A granule text without own dimensions takes 60.
  f->item_bytes = f->text60 ? MATCH_STRING_LEN * f->elems : elem * f->elems;
}

}  // namespace

// Needs io->sw filled by matchup_copy_descriptors. The result is allocated with new and not stored
// here: the caller puts it into io->tables[s], from where matchup_free_tables deletes it.
match_swath_tables* matchup_prepare_swath(golf_io* io, int32_t s) {
  const swath_descriptor& d = io->sw[s];
  auto* t = new (std::nothrow) match_swath_tables;
  if (!t) {
    vesk_msg(MU_NO_MEMORY, MODULE, "new data fields");
    vesk_fatal_exit();
  }
  // The forecast-model tables are already written in golfball form, so their dimensions are taken
  // as they stand; golfball_dims would add StringLen and the 3 x 3 names a second time.
  const bool gcm = s == MS_GCML2 || s == MS_GCMTRUTH;
  if (gcm) {
    for (const swath_dim_entry* e = d.dims; e->name && e->size != 0; ++e) {
      t->dim_names.push_back(e->name);
      t->dim_sizes.push_back(e->size < 0 ? 0 : e->size);
    }
  } else {
    golfball_dims(d.dims, d.xtrack, &t->dim_names, &t->dim_sizes);
  }
  t->three_by_three = d.xtrack == 90;
  for (const swath_field_entry* e = d.fields; e->name; ++e) {
    if (skip_field(e->name)) continue;
    match_field f;
    f.name = e->name;
    f.cls = e->field_class;
    f.type = e->type;
    f.text_area = e->text_size;
    // The first slot without a name or with a size of 0 or less ends the list, so used dimensions
    // must come first in a table entry.
    for (int32_t i = 0; i < MAX_EXTRA_DIMS && e->extra_dims[i].dim_name && e->extra_dims[i].dim_size > 0; ++i) {
      f.dim_names.push_back(e->extra_dims[i].dim_name);
      f.dim_sizes.push_back(e->extra_dims[i].dim_size);
    }
    const void* address = static_cast<const unsigned char*>(e->base) + e->offset;
    // An entry without a base counts as outside the record, and its address is not looked up.
    const int64_t moved = e->base ? matchup_move_address(address, s) : -1;
    if (moved == -2) {
      // The field keeps pointing at the program's global, and roff stays -1, so there is no place
      // for it in a golfball record.
      f.global = const_cast<void*>(address);
    } else if (moved < 0) {
      if (f.name == "num_scanlines") continue;
      vesk_msg(MU_OUTSIDE_RECORD, MODULE, e->name, d.name);
      vesk_fatal_exit();
    } else {
      f.roff = moved;
    }
    // A golfball is one cross-track position, so this leading dimension is taken off and
    // cc_scatter records that the program's array still has it. An array of 30 by n values thus
    // becomes n values per golfball.
    if (s == MS_CC && !f.dim_names.empty() && f.dim_names[0] == "GeoXTrack") {
      f.dim_names.erase(f.dim_names.begin());
      f.dim_sizes.erase(f.dim_sizes.begin());
      f.cc_scatter = true;
    }
    // Has to follow the removal above, or the cross-track count would be multiplied into the item
    // size. Without own dimensions the product stays 1.
    for (int32_t size : f.dim_sizes) f.elems *= size;
    if (e->type >= NT_CUSTOM_BASE) {
      const int32_t k = e->type - NT_CUSTOM_BASE;
      if (k >= num_vesk_types) {
        vesk_msg(MU_CUSTOM_RANGE, MODULE, e->name, e->type);
        vesk_fatal_exit();
      }
      // The type code is used as a direct index, so the table has to be sorted by index without
      // gaps; this check stops the run where it is not.
      if (vesk_types[k].index != k) {
        vesk_msg(MU_CUSTOM_INDEX, MODULE, e->name, e->type);
        vesk_fatal_exit();
      }
      // A structured field is replaced by one plain field per member, named field.member. Each
      // copy inherits class and dimensions, and its record offset is moved by the member's offset,
      // so the structure itself does not get an entry.
      for (const custom_member_entry* m = vesk_types[k].members; m->name; ++m) {
        match_field mf = f;
        mf.name = f.name + "." + m->name;
        mf.type = m->type;
        mf.parent_type = e->type;
        if (mf.roff >= 0) mf.roff += m->offset;
        place_items(d, s, t->three_by_three, &mf);
        t->fields.push_back(mf);
      }
      continue;
    }
    place_items(d, s, t->three_by_three, &f);
    t->fields.push_back(f);
  }
  std::vector<match_field> added;
  add_fields(s, d.name, &added);
  // Added fields bypass the skip list and the address move, since their offsets are already bytes
  // of the record, but they still need their items placed.
  for (match_field& f : added) {
    place_items(d, s, t->three_by_three, &f);
    t->fields.push_back(f);
  }
  if (print_LevelEXEC >= 3)
    for (const match_field& f : t->fields)
      kovni_printf("%s: %s (%s)\n", d.name, f.name.c_str(), match_dimlist(*t, f, s).c_str());
  return t;
}

// The order of names must match the order of sizes in matchup_field_edges. T_AIR gives
// GeoTrack,SubTrack3x3,SubXTrack3x3,GCM_T_NLEV in GCML2 and GeoTrack,MaxMatch,GCM_T_NLEV in the
// truth swath.
std::string match_dimlist(const match_swath_tables& t, const match_field& f, int32_t s) {
  std::string list;
  // File-level forecast-model fields have no golfball dimension: P_Temp gives just GCM_T_NLEV, and
  // a scalar such as GCM_Process gives an empty list.
  const bool gcm_file = (s == MS_GCML2 || s == MS_GCMTRUTH) && f.cls == FC_GRANULE;
  if (!gcm_file) {
    list = "GeoTrack";
    if (f.cls == FC_GRANULE && f.text60) list += ",StringLen";
    if (s == MS_GCMTRUTH) list += ",MaxMatch";
    else if (f.cls == FC_ALONG_TRACK && t.three_by_three) list += ",SubTrack3x3";
    else if (f.cls == FC_FULL_SWATH && t.three_by_three) list += ",SubTrack3x3,SubXTrack3x3";
  }
  for (const std::string& n : f.dim_names) list += (list.empty() ? "" : ",") + n;
  return list;
}
#undef MR

// ---------------------------------------------------------------------------------------
// State pieces shared by the writer and the reader.

void matchup_alloc_block(golf_io* io) {
  // Any earlier block must have been freed before this call, because the pointer is overwritten
  // below.
  io->in_block = 0;
  io->blocks_done = 0;
  io->capacity = 0;
  // With the default this tries 32, 16, 8, 4 and 2 records, so a shortage of memory costs more
  // passes and not the run. calloc zero-fills the records; callers must use io->capacity and not
  // the requested number.
  for (int32_t c = matchup_block_capacity(); c >= 2; c /= 2) {
    io->block = static_cast<matchup_record*>(std::calloc(static_cast<size_t>(c), sizeof(matchup_record)));
    if (io->block) {
      io->capacity = c;
      return;
    }
  }
  vesk_msg(MU_NO_MEMORY, "matchup_alloc_block", "matchup buffer");
  vesk_fatal_exit();
}

void matchup_alloc_transfer(golf_io* io) {
  // A second call keeps the existing buffer. This relies on golf_io having been zero-filled, and
  // the new buffer's contents are not initialised.
  if (io->transfer) return;
  io->transfer = static_cast<unsigned char*>(std::malloc(MATCH_TRANSFER_BYTES));
  if (!io->transfer) {
    vesk_msg(MU_NO_MEMORY, "matchup_alloc_transfer", "transfer buffer");
    vesk_fatal_exit();
  }
}

void matchup_file_name(golf_io* io, const char* module) {
  if (io->name_given == 0) {
    // The lookup gets a pointer to a local copy, so io->version keeps the value it was given.
    int32_t version = io->version;
    char buffer[VESK_FILE_NAME_SIZE] = {0};
    const char* name = vesk_file_name_by_version(static_cast<uint32_t>(io->lid), buffer, &version);
    // The name is copied into the state because buffer ends with this block. A failed lookup
    // leaves an empty name, and a longer one is cut to fit.
    std::snprintf(io->file_name, sizeof io->file_name, "%s", name ? name : "");
  }
  if (print_LevelEXEC >= 1) vesk_msg(MU_FILE_NAME, module, "binary", io->file_name);
}

void matchup_free_tables(golf_io* io, int32_t s) {
  delete io->tables[s];
  // Cleared so that a repeated call deletes a null pointer, which does nothing.
  io->tables[s] = nullptr;
}

// With n = 4, "ab" becomes a, b and two zeros, while "abcde" becomes abcd without a terminating
// NUL, so a reader must go by n. The source needs no NUL if it has at least n bytes.
void matchup_copy_text(char* dst, const char* src, int64_t n) {
  int64_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
}

#define COL(m, nt, lv) gcm_column{#m, nt, offsetof(gcm_record, m), lv}
// Three doubles, 14 single floats and 7 profiles make up the 24 columns. A changed order affects
// writing and reading alike, and a level count must not exceed the member's array length.
const gcm_column gcm_truth_columns[GCM_TRUTH_COLUMNS] = {
    COL(Latitude, NT_FLOAT64, 1),           COL(Longitude, NT_FLOAT64, 1),
    COL(Time, NT_FLOAT64, 1),               COL(Ice_Cover, NT_FLOAT32, 1),
    COL(Land_Flag, NT_FLOAT32, 1),          COL(P_surf, NT_FLOAT32, 1),
    COL(P_sealvl, NT_FLOAT32, 1),           COL(T_surf, NT_FLOAT32, 1),
    COL(H_surf, NT_FLOAT32, 1),             COL(Albedo_surf, NT_FLOAT32, 1),
    COL(T_surf_air, NT_FLOAT32, 1),         COL(Soil_water, NT_FLOAT32, 1),
    COL(h2o_surf_mmr, NT_FLOAT32, 1),       COL(Total_Ozone, NT_FLOAT32, 1),
    COL(Water_burden, NT_FLOAT32, 1),       COL(U_10, NT_FLOAT32, 1),
    COL(V_10, NT_FLOAT32, 1),               COL(T_AIR, NT_FLOAT32, GCM_T_NLEV),
    COL(H2O_mmr, NT_FLOAT32, GCM_H2O_NLEV), COL(Cloud_water, NT_FLOAT32, GCM_LW_NLEV),
    COL(Ozo_vmr, NT_FLOAT32, GCM_OZO_NLEV), COL(CldFrac, NT_FLOAT32, GCM_CLD_NLEV),
    COL(Pcldtop, NT_FLOAT32, GCM_CLD_NLEV), COL(Pcldbot, NT_FLOAT32, GCM_CLD_NLEV)};
#undef COL

// The comparison is exact and regards case; the names are those of dfieldmatch.
bool matchup_info_field(const char* name) {
  static const char* const names[] = {"delta_sec",     "dist_amsu",          "Truth_File_Type", "Truth_File_Name",
                                      "Truth_File_UR", "Truth_File_Version", "Truth_Type",      "Profile_Id",
                                      "Profile_Index", "Quality_Indicator"};
  for (const char* n : names)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

// For 32 golfballs, a 3 x 3 footprint field with one own dimension of 10 gives 32, 3, 3, 10 and
// rank 4; T_AIR of the truth gives 32, 5, 26 and rank 3. The caller's array needs room for three
// edges plus the field's own dimensions. The count always comes first, so this is meant for fields
// stored per golfball.
int32_t matchup_field_edges(const match_swath_tables& t, const match_field& f, int32_t s, int32_t count,
                            int32_t* edge) {
  int32_t r = 0;
  edge[r++] = count;
  // The text width comes directly after the count, as StringLen follows GeoTrack in match_dimlist.
  if (f.cls == FC_GRANULE && f.text60) edge[r++] = MATCH_STRING_LEN;
  if (s == MS_GCMTRUTH) edge[r++] = MATCH_MAX_SLOTS;
  else if (f.cls == FC_ALONG_TRACK && t.three_by_three) edge[r++] = 3;
  else if (f.cls == FC_FULL_SWATH && t.three_by_three) edge[r++] = 3, edge[r++] = 3;
  for (int32_t size : f.dim_sizes) edge[r++] = size;
  return r;
}
