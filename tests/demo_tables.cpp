// Prints what the product definition tables say each level-1A and level-1B product holds, for
// the demo's independent checks (tests/demo_check.py, tests/demo_l1b_check.py), one
// tab-separated line per item:
//   product LID NAME LINES_PER_SCANSET XTRACK CAL_XTRACK FIELD_ENTRIES
//   dim     LID NAME SIZE              (-1: the lines of the granule)
//   field   LID NAME TYPE DIMLIST      (geolocation and data fields; custom members expanded)
//   attr    LID NAME TYPE              (swath attributes: per-granule values without extra
//                                       dimensions, SWATH_TITLE= included)
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "hdf_type_name.h"
#include "l1a_tables.h"
#include "l1b_tables.h"
#include "swath_tables.h"
// The microwave level-1B tables, once they are part of the tree: without them the demo reports
// the microwave level-1B products as not yet built.
#if __has_include("l1bmw_tables.h")
#include "l1bmw_tables.h"
#define DEMO_TABLES_L1BMW 1
#endif

namespace {

void print_product(const swath_descriptor& d, int32_t lid) {
  int entries = 0;
  for (const swath_field_entry* f = d.fields; f->name; ++f) ++entries;
  std::printf("product\t%d\t%s\t%d\t%d\t%d\t%d\n", lid, d.name, d.lines_per_scanset, d.xtrack, d.cal_xtrack,
              entries);
  for (const swath_dim_entry* e = d.dims; e->size != 0; ++e) std::printf("dim\t%d\t%s\t%d\n", lid, e->name, e->size);
  const char* geo_dims = d.geo_class == GEO_FULL_SWATH ? "GeoTrack,GeoXTrack" : "GeoTrack";
  for (const swath_geo_entry* g = d.geo; g->name; ++g)
    std::printf("field\t%d\t%s\t%s\t%s\n", lid, g->name, hdf_type_name(g->type), geo_dims);
  std::printf("attr\t%d\tSWATH_TITLE= \tDFNT_CHAR8\n", lid);
  for (const swath_field_entry* f = d.fields; f->name; ++f) {
    std::string extra;
    for (const swath_extra_dim& x : f->extra_dims)
      if (x.dim_name) extra += std::string(extra.empty() ? "" : ",") + x.dim_name;
    std::vector<std::pair<std::string, int32_t>> items;
    if (f->type >= NT_CUSTOM_BASE) {
      for (const custom_member_entry* m = vesk_types[f->type - NT_CUSTOM_BASE].members; m->name; ++m)
        items.emplace_back(std::string(f->name) + "." + m->name, m->type);
    } else {
      items.emplace_back(f->name, f->type);
    }
    for (const auto& [name, type] : items) {
      if (f->field_class == FC_GRANULE && extra.empty()) {
        std::printf("attr\t%d\t%s\t%s\n", lid, name.c_str(), hdf_type_name(type));
        continue;
      }
      std::string dims = f->field_class == FC_GRANULE ? "" : dimnames[f->field_class];
      if (!extra.empty()) dims += (dims.empty() ? "" : ",") + extra;
      std::printf("field\t%d\t%s\t%s\t%s\n", lid, name.c_str(), hdf_type_name(type), dims.c_str());
    }
  }
}

}  // namespace

int main() {
  const std::pair<const swath_descriptor*, int32_t> products[] = {
      {&sw1aamsu, LID_L1A_AMSU},         {&sw1avesk, LID_L1A_VESK},       {&sw1ahsb, LID_L1A_HSB},
      {&sw1avis, LID_L1A_VIS},           {&sw1aveskqa, LID_L1A_VESK_QA}, {&sw1aveskcal, LID_L1A_VESK_CAL},
      {&sw1aviscal, LID_L1A_VIS_CAL},  {&sw1bvesk, LID_L1B_VESK},       {&sw1bveskqa, LID_L1B_VESK_QA},
      {&sw1bvis, LID_L1B_VIS},           {&sw1bvisqa, LID_L1B_VIS_QA},
#ifdef DEMO_TABLES_L1BMW
      {&sw1bamsu, LID_L1B_AMSU},         {&sw1bamsuqa, LID_L1B_AMSU_QA}, {&sw1bhsb, LID_L1B_HSB},
      {&sw1bhsbqa, LID_L1B_HSB_QA},
#endif
  };
  for (const auto& [d, lid] : products) print_product(*d, lid);
  return 0;
}
