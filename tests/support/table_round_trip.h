// Test support: the round trip of product tables through the swath writer and reader. Every
// element of every field gets a value that depends on the line and on the byte it is stored
// at, so a value that comes back at another place, from another line or with another type
// differs.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "swath_io.h"
#include "swath_tables.h"

namespace table_round_trip {

inline uint32_t mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Position of an address in the program's records, independent of which table reaches it.
inline uint32_t place(const unsigned char* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) & 0xffffffffu); }

// Writes (fill) or checks (!fill) the pattern value of one element of number type `type`.
inline bool element(unsigned char* p, int32_t type, int32_t line, bool fill) {
  const uint32_t h = mix(place(p) * 2654435761U + static_cast<uint32_t>(line) * 40503U);
  unsigned char want[8] = {};
  size_t n = 0;
  switch (type) {
    case NT_FLOAT32: { const float v = static_cast<float>((static_cast<int>(h % 16001) - 8000) / 100.0); std::memcpy(want, &v, n = 4); break; }
    case NT_FLOAT64: { const double v = (static_cast<int>(h % 160001) - 80000) / 1000.0; std::memcpy(want, &v, n = 8); break; }
    case NT_CHAR8: want[0] = static_cast<unsigned char>('a' + h % 26); n = 1; break;
    case NT_INT8: case NT_UINT8: want[0] = static_cast<unsigned char>(h); n = 1; break;
    case NT_INT16: case NT_UINT16: { const uint16_t v = static_cast<uint16_t>(h); std::memcpy(want, &v, n = 2); break; }
    default: std::memcpy(want, &h, n = 4); break;
  }
  if (fill) {
    std::memcpy(p, want, n);
    return true;
  }
  return std::memcmp(p, want, n) == 0;
}

// Visits every element of every field of the descriptor for the current line (scan_params):
// op(address, number type, field name, element class). Text attributes are visited as their
// text (all but the terminator); the scan-position attribute is left to the writer.
using visit_fn = std::function<void(unsigned char*, int32_t, const char*, int32_t)>;
inline void visit(swath_descriptor* d, const visit_fn& op, bool class0) {
  for (swath_field_entry* f = d->fields; f->name; ++f) {
    if (f->base == static_cast<void*>(&scan_params)) continue;
    if ((f->field_class == FC_GRANULE) != class0) continue;
    int32_t extra = 1;
    for (const swath_extra_dim& x : f->extra_dims)
      if (x.dim_size > 0) extra *= x.dim_size;
    std::vector<std::pair<int32_t, int32_t>> members;   // (type, offset)
    int32_t elem = 0;
    if (f->type >= NT_CUSTOM_BASE) {
      const custom_type_entry& t = vesk_types[f->type - NT_CUSTOM_BASE];
      for (const custom_member_entry* m = t.members; m->name; ++m) members.push_back({m->type, m->offset});
      elem = t.size;
    } else {
      members.push_back({f->type, 0});
      elem = type_size(f->type);
    }
    int32_t footprints = 1, stride = 0;
    unsigned char* base = static_cast<unsigned char*>(f->base);
    if (f->field_class != FC_GRANULE) base = static_cast<unsigned char*>(field_line_base(f));
    if (f->field_class == FC_FULL_SWATH) footprints = d->xtrack, stride = d->footprint_stride;
    if (f->field_class == FC_CALIBRATION) footprints = d->cal_xtrack, stride = d->cal_stride;
    if (f->type == NT_CHAR8 && f->field_class == FC_GRANULE && extra == 1) {
      unsigned char* p = base + f->offset;
      for (int32_t k = 0; k + 1 < std::min<int32_t>(f->text_size, 12); ++k) op(p + k, NT_CHAR8, f->name, 0);
      if (class0 && f->text_size > 0) p[std::min<int32_t>(f->text_size, 12) - 1] = 0;
      continue;
    }
    for (int32_t i = 0; i < footprints; ++i)
      for (int32_t e = 0; e < extra; ++e)
        for (auto [type, off] : members)
          op(base + f->offset + static_cast<ptrdiff_t>(i) * stride + static_cast<ptrdiff_t>(e) * elem + off, type,
             f->name, f->field_class);
  }
  for (swath_geo_entry* g = d->geo; g->name; ++g) {
    unsigned char* base = static_cast<unsigned char*>(g->base);
    const int32_t n = d->geo_class == GEO_FULL_SWATH ? d->xtrack : 1;
    if (!class0)
      for (int32_t i = 0; i < n; ++i) op(base + g->offset + static_cast<ptrdiff_t>(i) * d->footprint_stride, NT_FLOAT64, g->name, 2);
  }
}

// Writes a granule of `scansets` scan sets of the product (version 1 of `lid`) with the pattern
// values: the granule values first (the writer takes them at the last line), then line by line.
inline ::testing::AssertionResult write_pattern_granule(swath_descriptor* d, int32_t lid, int32_t scansets) {
  const int32_t lps = d->lines_per_scanset;
  const int32_t lines = scansets * lps;
  auto fill = [](int32_t line) {
    return [line](unsigned char* p, int32_t type, const char*, int32_t cls) { element(p, type, cls == 0 ? 0 : line, true); };
  };
  visit(d, fill(0), true);
  for (int32_t ss = 1; ss <= scansets; ++ss)
    for (int32_t scan = 1; scan <= lps; ++scan) {
      const int32_t line = (ss - 1) * lps + scan;
      scan_params = {ss, scan, lines, 0};
      visit(d, fill(line), false);
      int32_t version = 1;
      if (write_scanline(ss, scan, scansets, lid, d, SWATH_FORM_HDFEOS, 0, nullptr, &version) != 0)
        return ::testing::AssertionFailure() << d->name << ": writing line " << line << " failed";
    }
  return ::testing::AssertionSuccess();
}

// Reads the granule back into records cleared to a pattern no field holds and compares every
// element with the pattern; reports the first ten differences.
inline ::testing::AssertionResult read_back_pattern_granule(swath_descriptor* d, int32_t lid, int32_t scansets) {
  const int32_t lps = d->lines_per_scanset;
  const int32_t lines = scansets * lps;
  int mismatches = 0, checked = 0;
  std::string differences;
  auto clear = [](unsigned char* p, int32_t type, const char*, int32_t) { std::memset(p, 0xA5, type_size(type)); };
  for (int32_t ss = 1; ss <= scansets; ++ss)
    for (int32_t scan = 1; scan <= lps; ++scan) {
      const int32_t line = (ss - 1) * lps + scan;
      scan_params = {ss, scan, lines, 0};
      visit(d, clear, false);
      if (line == 1) visit(d, clear, true);
      int32_t found = scansets, version = 1;
      if (read_scanline(ss, scan, &found, lid, d, SWATH_FORM_HDFEOS, 0, nullptr, &version) != 0)
        return ::testing::AssertionFailure() << d->name << ": reading line " << line << " failed";
      if (found != scansets)
        return ::testing::AssertionFailure() << d->name << ": " << found << " scan sets read, " << scansets << " written";
      if (swath_read_missing_fields != 0)
        return ::testing::AssertionFailure() << d->name << ": " << swath_read_missing_fields << " fields missing";
      auto check = [&](unsigned char* p, int32_t type, const char* name, int32_t cls) {
        ++checked;
        if (!element(p, type, cls == 0 ? 0 : line, false) && ++mismatches <= 10)
          differences += std::string("\n  field ") + name + " of line " + std::to_string(line) + " differs";
      };
      visit(d, check, false);
      if (line == 1) visit(d, check, true);
    }
  if (mismatches != 0) return ::testing::AssertionFailure() << mismatches << " values differ:" << differences;
  if (checked == 0) return ::testing::AssertionFailure() << "nothing was checked";
  return ::testing::AssertionSuccess();
}

}  // namespace table_round_trip
