// The product registry (one row per product logical identifier) and the ShortName table of
// the matchup, location and truth products.
#include <initializer_list>

#include "metadata.h"

namespace {

// An identifier, or the range first..last.
struct ids {
  // Neither constructor is explicit, so a braced list can mix plain numbers with pairs: 404
  // becomes the range 404..404, and {4006, 4010} stands for five identifiers. Both ends are
  // included when row() expands a range, and a pair whose last is below its first would add
  // nothing.
  int32_t first, last;
  constexpr ids(int32_t one) : first(one), last(one) {}
  constexpr ids(int32_t a, int32_t b) : first(a), last(b) {}
};

// Builds one registry row by copying the scalar fields and flattening the lists into the row's
// fixed arrays. The inputs come as a list of lists, so a row can join shared pieces, as {I4HEAD,
// L2COEF} does; their order is kept. lgid_type is constinit, so a throw reached in here is not a
// constant expression and an overlong list stops the build instead of surfacing at run time.
constexpr lgid_row row(int32_t lid, const char* level, const char* token, int32_t kind,
                       std::initializer_list<const char*> params, std::initializer_list<std::initializer_list<ids>> inputs,
                       int32_t instruments, const char* extension, lgid_met_rule met = {}) {
  // Value-initialised so that array entries beyond the two terminators also hold defined values,
  // which a compile-time result requires.
  lgid_row r{};
  r.product_lid = lid;
  r.level = level;
  r.token = token;
  r.kind = kind;
  int k = 0;
  for (const char* p : params) {
    // One slot stays reserved for the empty string that ends the list, so at most LGID_MAX_PARAMS
    // - 1 names fit.
    if (k >= LGID_MAX_PARAMS - 1) throw "too many parameter names";
    r.param_names[k++] = p;
  }
  r.param_names[k] = "";
  int n = 0;
  // Parts, then ranges, then single identifiers: {{7122, 3601, 3602, 3604}} yields four entries,
  // while {{{2301, 2312}, 7213}} yields thirteen.
  for (const auto& part : inputs)
    for (const ids& i : part)
      for (int32_t v = i.first; v <= i.last; ++v) {
        // The last slot is kept for the closing 0. The longest lists are those of the rows joining
        // I4HEAD and L2COEF, with 23 + 57 = 80 identifiers, so LGID_MAX_INPUTS must be at least
        // 81.
        if (n >= LGID_MAX_INPUTS - 1) throw "too many inputs";
        r.inputs[n++] = v;
      }
  // Zero ends the list and therefore cannot serve as an input identifier. A row without inputs,
  // such as 6400, has the 0 in its first slot.
  r.inputs[n] = 0;
  r.instrument_set = instruments;
  r.extension = extension;
  r.met = met;
  return r;
}

// Shared by the 7300 row and the five L3 rows, so an edit here changes all six. Its 17 names plus
// the terminator need LGID_MAX_PARAMS to be at least 18.
#define LIST_A                                                                                              \
  {"Surface Skin Temperature", "Surface Air Temperature", "Atmospheric Temperature",                        \
   "Water Vapor Mass Mixing Ratio", "Total Precipitable Water Vapor", "Ozone Volume Mixing Ratio",          \
   "Total Ozone Burden", "Spectral IR Surface Emissivities", "Spectral IR Surf Bidirect Reflectivity",      \
   "MW Surface Brightness", "MW Emissivity", "Total Cloud Water", "Cloud Top Temperature",                  \
   "Cloud Top Pressure", "Effective Cloud Fraction", "Geopotential Heights", "Geopotential Height of Surface"}
// Sixteen names, used by the 7302 row alone.
#define LIST_B                                                                                              \
  {"Surface Skin Temperature", "Surface Air Temperature", "Atmospheric Temperature",                        \
   "Water Vapor Column Density", "Cloud Liquid Water", "Cloud Ice/Water Flag", "Ice/Snow Concentration",    \
   "Ozone Column Density", "Carbon Monoxide Column Density", "Methane Column Density",                       \
   "Outgoing Longwave Radiation", "Clear-sky Outgoing Longwave Radiation", "Cloud IR Emissivity Ratio",     \
   "Cloud IR Reflectivity", "Precipitation", "Rain Rate"}

// Expands to 25 identifiers. The tail 4001, 4006..4010, 10501, 10502 is written out again in I2
// and I3, so a change to that common part has to be made in all three lists.
constexpr std::initializer_list<ids> I1 = {404, 9404, 405, 9405, 406, 9406, 407, 9407, 414, 9414, 415, 9415, 416,
                                           9416, 417, 9417, 4011, 4001, {4006, 4010}, 10501, 10502};
constexpr std::initializer_list<ids> I2 = {257, 9257, 259, 9259, 260, 9260, 261, 9261, 262, 9262, 288, 9288,
                                           289, 9289, 290, 9290, 4001, {4006, 4010}, 10501, 10502};
constexpr std::initializer_list<ids> I3 = {342, 9342, 4001, {4006, 4010}, 10501, 10502};
// The coefficient part of the level-2 inputs.
constexpr std::initializer_list<ids> L2COEF = {{2001, 2010}, {2012, 2017}, 2021, {2041, 2048}, {2051, 2055},
                                               2061,         2065,         {2301, 2312}, {2401, 2412}, 2068};
// The rows that use this follow it with L2COEF. The range 7210..7213 brings in 7211, which
// L2_GRANULE names as primary.
constexpr std::initializer_list<ids> I4HEAD = {6300, 6302, 6310, 6312, {7210, 7213}, 2203, 2206, 2209, 2213, 2216,
                                               2219, 2223, 2226, 2229, 2233, 2236, 2239, 2243, 2246, 2249};
// Holds 6400 followed by the same identifiers as MATCH_IN, spelled out a second time. Keep the two
// in step: row 7401 gets this same sequence by joining {6400} and MATCH_IN.
constexpr std::initializer_list<ids> I5HEAD = {6400, 2203, 2206, 2209, {7210, 7213}, 7300, 7302, 7301};
constexpr std::initializer_list<ids> MATCH_IN = {2203, 2206, 2209, {7210, 7213}, 7300, 7302, 7301};
// Used by both 7211 and 7251. The order here does not express preference: 7111 is listed first,
// yet the rules of those rows give 7121 as primary and 7111 as primary_second.
constexpr std::initializer_list<ids> L1B_VESK_IN = {7111, 7121, 3005, 3007, {3010, 3015}, 2014};
constexpr std::initializer_list<ids> L1B_VIS_IN = {7113, 7123, 3009, 3016, {2301, 2312}};

// Metadata rules shared by several rows: a browse product of its granule product, a level-2
// granule product (whose primary input is the infrared level-1B product).
constexpr lgid_met_rule BROWSE(int32_t parent, const char* collection) {
  // One identifier fills both fields, so they cannot drift apart. The parent must still be listed
  // among the row's own inputs by hand, as 7210 is in row 7261. Fields not named here keep their
  // defaults.
  return {.primary = parent, .collection = collection, .count_input = parent};
}
constexpr lgid_met_rule L2_GRANULE = {.primary = 7211, .primary_quiet = true};

}  // namespace

// Because of constinit the table is complete before any dynamic initialisation runs, so code in
// other static initialisers can search it. Rows are not sorted by identifier (7250 comes before
// 7211), which is why the lookup scans. More rows than LGID_TYPE_ROWS will not compile, so adding
// one means raising that constant.
constinit const lgid_row lgid_type[LGID_TYPE_ROWS] = {
    row(7111, "L1A", "VESK_Calib", 0, {"Radiance Counts"}, {I1}, 0, ".hdf"),
    row(7113, "L1A", "VIS_Calib", 0, {"Radiance Counts"}, {I1}, 1, ".hdf"),
    row(7120, "L1A", "AMSU", 0, {"Radiance Counts"}, {I2}, 3, ".hdf"),
    row(7121, "L1A", "VESK_Scene", 0, {"Radiance Counts"}, {I1}, 0, ".hdf"),
    row(7122, "L1A", "HSB", 0, {"Radiance Counts"}, {I3}, 4, ".hdf"),
    row(7123, "L1A", "VIS_Scene", 0, {"Radiance Counts"}, {I1}, 1, ".hdf"),
    row(7130, "L1A", "VESK_HREng", 0, {"Engineering"}, {I1}, 2, ".hdf"),
    row(7140, "L1A", "VESK_QaSub", 0, {"QA"}, {I1}, 2, ".hdf"),
    row(7210, "L1B", "AMSU_Rad", 0, {"MW Brightness Temperatures"}, {{7120, 3501, 3502, 3504}}, 3, ".hdf"),
    row(7250, "L1B", "AMSU_QaSup", 0, {"QA"}, {{7120, 3501, 3502, 3504}}, 3, ".hdf"),
    row(7211, "L1B", "VESK_Rad", 0, {"InfraRed Radiances"}, {L1B_VESK_IN}, 0, ".hdf",
        {.primary = 7121, .primary_second = 7111}),
    row(7212, "L1B", "HSB_Rad", 0, {"MW Brightness Temperatures"}, {{7122, 3601, 3602, 3604}}, 4, ".hdf"),
    row(7252, "L1B", "HSB_QaSup", 0, {"QA"}, {{7122, 3601, 3602, 3604}}, 4, ".hdf"),
    row(7213, "L1B", "VIS_Rad", 0, {"Visible Radiances"}, {L1B_VIS_IN}, 1, ".hdf",
        {.primary = 7123, .primary_second = 7113}),
    row(7251, "L1B", "VESK_QaSub", 0, {"QA"}, {L1B_VESK_IN}, 0, ".hdf",
        {.primary = 7121, .primary_second = 7111}),
    row(7253, "L1B", "VIS_QaSub", 0, {"QA"}, {L1B_VIS_IN}, 1, ".hdf",
        {.primary = 7123, .primary_second = 7113}),
    row(7261, "L1B", "Browse_AMSU", 1, {"Subset"}, {{3704, 3701, 3702, 7210}}, 3, ".hdf",
        BROWSE(7210, "VESK/TIRN AMSU-A geolocated brightness temperatures")),
    row(7264, "L1B", "Browse_AMSU", 1, {"Subset"}, {{3704, 3701, 3702, 7210}}, 3, ".hdf",
        BROWSE(7210, "VESK/TIRN AMSU-A geolocated brightness temperatures")),
    row(7262, "L1B", "Browse_VESK", 1, {"Subset"}, {{3101, 7211}}, 0, ".hdf",
        BROWSE(7211, "VESK/TIRN infrared geolocated radiances")),
    row(7265, "L1B", "Browse_VESK", 1, {"Subset"}, {{3101, 7211}}, 0, ".hdf",
        BROWSE(7211, "VESK/TIRN infrared geolocated radiances")),
    row(7263, "L1B", "Browse_HSB", 1, {"Subset"}, {{3705, 3703, 7212}}, 4, ".hdf",
        BROWSE(7212, "VESK/TIRN HSB geolocated brightness temperatures")),
    row(7266, "L1B", "Browse_HSB", 1, {"Subset"}, {{3705, 3703, 7212}}, 4, ".hdf",
        BROWSE(7212, "VESK/TIRN HSB geolocated brightness temperatures")),
    row(7500, "L1B", "VegMap", 3, {"Visible Radiances"}, {{{2301, 2312}, 7213}}, 1, ".bin",
        {.count_input = 7213}),
    row(7501, "L1B", "VegMapMD", 3, {"Visible Radiances"}, {{7500}}, 1, ".bin",
        {.count_input = 7500}),
    row(7300, "L2", "RetStd", 0, LIST_A, {I4HEAD, L2COEF}, 5, ".hdf",
        L2_GRANULE),
    row(7301, "L2", "CC", 0, {"Cloud-Cleared IR Radiances"}, {I4HEAD, L2COEF}, 5, ".hdf",
        L2_GRANULE),
    row(7302, "L2", "RetSup", 0, LIST_B, {I4HEAD, L2COEF}, 5, ".hdf",
        L2_GRANULE),
    row(7303, "L2", "RetQa", 0, {"QA"}, {I4HEAD, L2COEF}, 5, ".bin",
        L2_GRANULE),
    row(7320, "L2", "Browse_Ret", 1, {"Atmospheric State"}, {{2082, 7300}}, 5, ".hdf",
        BROWSE(7300, "VESK/TIRN FINAL Level 2 Products")),
    row(7323, "L2", "Browse_Ret", 1, {"Atmospheric State"}, {{2082, 7300}}, 5, ".hdf",
        BROWSE(7300, "VESK/TIRN FINAL Level 2 Products")),
    row(7321, "L2", "Browse_CC", 1, {"Cloud-Cleared IR Radiances"}, {{2081, 7301}}, 5, ".hdf",
        BROWSE(7301, "VESK/TIRN FINAL VESK Level 2 Cloud Clear Radiance Product")),
    row(7324, "L2", "Browse_CC", 1, {"Cloud-Cleared IR Radiances"}, {{2081, 7301}}, 5, ".hdf",
        BROWSE(7301, "VESK/TIRN FINAL VESK Level 2 Cloud Clear Radiance Product")),
    row(7401, "L2", "Match_RaOb", 2, {"Subset"}, {{6400}, MATCH_IN}, 5, ".hdf",
        {.primary = 7402, .count_input = 7210, .matchup = MATCHUP_MATCH, .correlative_suffix = " (Match)"}),
    row(7411, "L2", "Match_RaOb", 2, {"Subset"}, {MATCH_IN}, 5, ".hdf",
        {.primary = 7413, .count_input = 7210, .matchup = MATCHUP_MATCH, .orbit_suffix = "A"}),
    row(7412, "L2", "Match_RaOb", 2, {"Subset"}, {MATCH_IN}, 5, ".hdf",
        {.primary = 7414, .count_input = 7210, .matchup = MATCHUP_MATCH, .orbit_suffix = "D"}),
    row(7350, "L2", "Match_RaOb", 2, {"Subset"}, {I5HEAD, L2COEF, {7401}}, 5, ".hdf",
        {.primary = 7401, .matchup = MATCHUP_WITH_L2}),
    row(7402, "L2", "Loc_RaOb", 2, {"Subset"}, {{6400}}, 6, ".txt",
        {.primary = 6400, .matchup = MATCHUP_LOCATOR}),
    row(7413, "L2", "Loc_Matchup_A", 2, {"Subset"}, {{6400}}, 6, ".txt",
        {.primary = 6400, .matchup = MATCHUP_LOCATOR, .orbit_suffix = "A"}),
    row(7414, "L2", "Loc_Matchup_D", 2, {"Subset"}, {{6400}}, 6, ".txt",
        {.primary = 6400, .matchup = MATCHUP_LOCATOR, .orbit_suffix = "D"}),
    row(6400, "L2", "Tr_RaOb", 2, {"Subset"}, {}, 6, "",
        {.matchup = MATCHUP_TRUTH}),
    row(7340, "L3", "RetStd", 3, LIST_A, {{7300}}, 5, ".hdf",
        {.count_input = 7300}),
    row(7341, "L3", "RetStd", 4, LIST_A, {{7340}}, 5, ".hdf",
        {.count_input = 7340}),
    row(7343, "L3", "RetStd", 5, LIST_A, {{7340}}, 5, ".hdf",
        {.count_input = 7340}),
    row(7345, "L3", "RetQuant", 4, LIST_A, {{7300}}, 5, ".hdf",
        {.count_input = 7300}),
    row(7347, "L3", "RetQuant", 5, LIST_A, {{7345}}, 5, ".hdf",
        {.count_input = 7345}),
};

// The texts flagged 1 end in an underscore and those flagged 0 do not; keep the flag and the
// ending consistent when adding a row.
const match_name_row match_name_table[MATCH_NAME_ROWS] = {
    {"VQZX2LOC", ".Loc_RaObs", 0},   {"VQZX2MAT", ".Match_RaObs", 0},   {"PREPQCH", ".Tr_RaObs", 0},
    {"VQZX2LSM", ".Loc_Dynam_", 1},  {"VQZX2MSM", ".Match_Dynam_", 1},  {"VQZX2CSM", ".Tr_Dynam_", 1},
    {"VQZX2LTL", ".Loc_Fixed_", 1},  {"VQZX2MTL", ".Match_Fixed_", 1},  {"VQZX2CTL", ".Tr_Fixed_", 1},
    {"VQZX2LSY", ".Loc_Synop_", 1},  {"VQZX2MSY", ".Match_Synop_", 1},  {"VQZX2CSY", ".Tr_Synop_", 1},
    {"dummy", ".Unknown", 0},
};

// Returns a pointer into the static table, which stays valid for the whole run and must not be
// freed.
const lgid_row* find_lgid_row(int32_t product_lid) {
  // The first match wins, so a second row with the same identifier would never be found.
  for (const lgid_row& r : lgid_type)
    if (r.product_lid == product_lid) return &r;
  // An unregistered identifier gives null, which callers have to test before using the row.
  return nullptr;
}
