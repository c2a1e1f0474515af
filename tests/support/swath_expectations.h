// Test support: what a product file must hold according to its product definition tables, as
// the expectation lines of the independent pyhdf checker (l1a/tests/unpacka_pyhdf.py), and the
// sizes of the tables.
#pragma once
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hdf_type_name.h"
#include "swath_tables.h"

// Entries before the end entry.
inline int count_fields(const swath_field_entry* f) {
  int n = 0;
  while (f[n].name) ++n;
  return n;
}
inline int count_dims(const swath_dim_entry* d) {
  int n = 0;
  while (d[n].size != 0) ++n;
  return n;
}

// What the product file must hold according to the tables: every dimension (in order), every
// geolocation and data field with its number type and dimension list, every attribute.
inline std::string table_expectations(const swath_descriptor& d, int32_t lines) {
  std::ostringstream o;
  o << "swath\t" << d.name << "\n";
  for (const swath_dim_entry* e = d.dims; e->size != 0; ++e)
    o << "dim\t" << e->name << "\t" << (e->size == -1 ? lines : e->size) << "\n";
  const char* geo_dims = d.geo_class == GEO_FULL_SWATH ? "GeoTrack,GeoXTrack" : "GeoTrack";
  for (const swath_geo_entry* g = d.geo; g->name; ++g) o << "field\t" << g->name << "\tDFNT_FLOAT64\t" << geo_dims << "\n";
  o << "attr\tSWATH_TITLE= \tDFNT_CHAR8\n";
  for (const swath_field_entry* f = d.fields; f->name; ++f) {
    std::string extra;
    for (const swath_extra_dim& x : f->extra_dims)
      if (x.dim_name) extra += std::string(extra.empty() ? "" : ",") + x.dim_name;
    std::vector<std::pair<std::string, int32_t>> items;
    if (f->type >= NT_CUSTOM_BASE) {
      for (const custom_member_entry* m = vesk_types[f->type - NT_CUSTOM_BASE].members; m->name; ++m)
        items.push_back({std::string(f->name) + "." + m->name, m->type});
    } else {
      items.push_back({f->name, f->type});
    }
    for (auto& [name, type] : items) {
      if (f->field_class == FC_GRANULE && extra.empty()) {
        o << "attr\t" << name << "\t" << hdf_type_name(type) << "\n";
        continue;
      }
      std::string dims = f->field_class == FC_GRANULE ? "" : dimnames[f->field_class];
      if (!extra.empty()) dims += (dims.empty() ? "" : ",") + extra;
      o << "field\t" << name << "\t" << hdf_type_name(type) << "\t" << dims << "\n";
    }
  }
  return o.str();
}
