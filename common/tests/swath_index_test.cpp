// Indexing rules of the field rows: for each kind, the swath writer takes the element of the
// scan position (scan set + scan-set offset, scan) from the field's record array, the file
// holds it at that line (read back through the HDF library's own interface), and the reader puts
// it back into the same element and no other.
#include <gtest/gtest.h>

#include <mfhdf.h>

#include <cstring>
#include <string>
#include <vector>

#include "pge.h"
#include "swath_io.h"
#include "swath_tables.h"
#include "test_pcf.h"

namespace {

constexpr int32_t LID = 7990;
constexpr int SLOTS = 7;
constexpr int SCANS = 3;
constexpr int32_t UNSET = -1;

struct ix_line {
  double lat, lon, time;
  int32_t value;
};
ix_line ix_ln;                   // the current line's record
int32_t ix_slot[SLOTS];          // one value per scan-set slot
int32_t ix_grid[SCANS][SLOTS];   // [scan][slot]

swath_dim_entry ix_dims[] = {{"GeoTrack", -1, "lines"}, {nullptr, 0, nullptr}};
swath_geo_entry ix_geo[] = {{"Latitude", NT_FLOAT64, &ix_ln, offsetof(ix_line, lat), "latitude"},
                            {"Longitude", NT_FLOAT64, &ix_ln, offsetof(ix_line, lon), "longitude"},
                            {"Time", NT_FLOAT64, &ix_ln, offsetof(ix_line, time), "time"},
                            {nullptr, 0, nullptr, 0, nullptr}};

struct kind_case {
  const char* what;
  int32_t lines_per_scanset;
  swath_index_rule rule;
  void* base;
  int32_t offset;             // byte offset of the value in a record
  int32_t scansets;
  int32_t scanset_offset;
  // The element of scan set ss (1-based), scan g at the case's scan-set offset.
  int32_t* (*cell)(int32_t ss, int32_t g, int32_t scanset_offset);
};

const kind_case kind_cases[] = {
    {"SWATH_INDEX_NONE", 3, {SWATH_INDEX_NONE, 0, 0, 0, 0}, &ix_ln, offsetof(ix_line, value), 2, 4,
     [](int32_t, int32_t, int32_t) { return &ix_ln.value; }},
    {"SWATH_INDEX_SLOT", 1, {SWATH_INDEX_SLOT, SLOTS, 1, sizeof(int32_t), 0}, ix_slot, 0, 3, 2,
     [](int32_t ss, int32_t, int32_t o) { return &ix_slot[ss + o - 1]; }},
    {"SWATH_INDEX_SLOT_SCAN", 3, {SWATH_INDEX_SLOT_SCAN, SLOTS, SCANS, sizeof(int32_t), SLOTS * sizeof(int32_t)},
     ix_grid, 0, 2, 5, [](int32_t ss, int32_t g, int32_t o) { return &ix_grid[g - 1][ss + o - 1]; }},
};

struct ix_product {
  swath_field_entry fields[2] = {};
  swath_descriptor d{};

  explicit ix_product(const kind_case& c) {
    fields[0].name = "value";
    fields[0].field_class = FC_ALONG_TRACK;
    fields[0].type = NT_INT32;
    fields[0].base = c.base;
    fields[0].offset = c.offset;
    fields[0].description = "one value per line";
    fields[0].index = c.rule;
    std::strncpy(d.name, "Index_Test_Product", sizeof d.name - 1);
    std::strncpy(d.level, "level1A", sizeof d.level - 1);
    d.xtrack = 1;
    d.lines_per_scanset = c.lines_per_scanset;
    d.footprint_stride = sizeof(ix_line);
    d.dims = ix_dims;
    d.geo_class = GEO_ALONG_TRACK;
    d.geo = ix_geo;
    d.fields = fields;
    d.granule_header = &ix_ln;
    d.read_file_id = d.read_swath_id = d.write_file_id = d.write_swath_id = -1;
  }
};

// Distinct values in every element of every array; the current line's record is set per line.
void fill_arrays() {
  for (int s = 0; s < SLOTS; ++s) ix_slot[s] = 100 + s;
  for (int g = 0; g < SCANS; ++g)
    for (int s = 0; s < SLOTS; ++s) ix_grid[g][s] = 1000 + 10 * g + s;
}

void set_line(int32_t line) {
  ix_ln.lat = line;
  ix_ln.lon = -line;
  ix_ln.time = 1000.0 + line;
}

int32_t line_value(int32_t line) { return 5000 + line; }

// The values of the one-dimensional field "value" in the file (HDF-EOS keeps it as a vdata),
// through the HDF library's vdata interface.
std::vector<int32_t> file_values(const std::string& path) {
  std::vector<int32_t> out;
  const int32 file = Hopen(path.c_str(), DFACC_READ, 0);
  if (file == FAIL) return out;
  Vstart(file);
  const int32 ref = VSfind(file, "value");
  const int32 vs = ref > 0 ? VSattach(file, ref, "r") : FAIL;
  if (vs != FAIL) {
    const int32 n = VSelts(vs);
    if (n > 0 && VSsetfields(vs, "value") != FAIL) {
      out.resize(static_cast<size_t>(n));
      if (VSread(vs, reinterpret_cast<uint8*>(out.data()), n, FULL_INTERLACE) != n) out.clear();
    }
    VSdetach(vs);
  }
  Vend(file);
  Hclose(file);
  return out;
}

TEST(SwathIndexRule, EachKindWritesAndReadsTheElementOfTheScanPosition) {
  print_LevelEXEC = 0;
  for (const kind_case& c : kind_cases) {
    SCOPED_TRACE(c.what);
    test_pcf pcf;
    pcf.output(LID, "index.hdf");
    pcf.install();
    ix_product p(c);
    const int32_t lps = c.lines_per_scanset;
    const int32_t lines = c.scansets * lps;

    // Write: the arrays hold every slot; the line record the current line's value.
    fill_arrays();
    std::vector<int32_t> want;
    for (int32_t ss = 1; ss <= c.scansets; ++ss)
      for (int32_t g = 1; g <= lps; ++g) {
        const int32_t line = (ss - 1) * lps + g;
        set_line(line);
        ix_ln.value = line_value(line);
        want.push_back(*c.cell(ss, g, c.scanset_offset));
        int32_t version = 1;
        ASSERT_EQ(write_scanline(ss, g, c.scansets, LID, &p.d, SWATH_FORM_HDFEOS, c.scanset_offset, nullptr, &version),
                  0)
            << "line " << line;
      }
    EXPECT_EQ(file_values(pcf.path("index.hdf")), want);

    // Read: every element cleared; the granule's lines land in their own elements only.
    std::memset(ix_slot, 0xFF, sizeof ix_slot);
    std::memset(ix_grid, 0xFF, sizeof ix_grid);
    int32_t n = c.scansets;
    for (int32_t ss = 1; ss <= c.scansets; ++ss)
      for (int32_t g = 1; g <= lps; ++g) {
        const int32_t line = (ss - 1) * lps + g;
        ix_ln.value = UNSET;
        int32_t version = 1;
        ASSERT_EQ(read_scanline(ss, g, &n, LID, &p.d, SWATH_FORM_HDFEOS, c.scanset_offset, nullptr, &version), 0)
            << "line " << line;
        EXPECT_EQ(*c.cell(ss, g, c.scanset_offset), want[static_cast<size_t>(line - 1)]) << "line " << line;
      }
    EXPECT_EQ(n, c.scansets);
    EXPECT_EQ(lines, static_cast<int32_t>(want.size()));
    // The elements of other slots and scans were not touched.
    int32_t touched = 0;
    for (int s = 0; s < SLOTS; ++s) touched += ix_slot[s] != UNSET;
    for (int g = 0; g < SCANS; ++g)
      for (int s = 0; s < SLOTS; ++s) touched += ix_grid[g][s] != UNSET;
    EXPECT_EQ(touched, c.rule.kind == SWATH_INDEX_NONE ? 0 : lines);
  }
}

// A scan position outside the rule's slots or scans would address memory beyond the array.
TEST(SwathIndexRuleDeath, APositionOutsideTheArrayEndsTheRun) {
  struct outside {
    const char* what;
    int kind_case;
    scanline_params at;
  };
  const outside cases[] = {
      {"slot beyond the last", 1, {5, 1, 5, 3}},   // slot 8 of 7
      {"slot 0", 2, {1, 1, 3, -1}},
      {"second scan of a slot-only array", 1, {1, 2, 2, 0}},
      {"scan beyond the last", 2, {1, 4, 3, 0}},
  };
  const scanline_params saved = scan_params;
  for (const outside& o : cases) {
    SCOPED_TRACE(o.what);
    ix_product p(kind_cases[o.kind_case]);
    scan_params = o.at;
    EXPECT_EXIT(field_line_base(&p.fields[0]), ::testing::ExitedWithCode(1), "");
  }
  // The last element of each array is inside.
  ix_product slot(kind_cases[1]), grid(kind_cases[2]);
  scan_params = {SLOTS, 1, SLOTS, 0};
  EXPECT_EQ(field_line_base(&slot.fields[0]), &ix_slot[SLOTS - 1]);
  scan_params = {1, SCANS, SCANS, SLOTS - 1};
  EXPECT_EQ(field_line_base(&grid.fields[0]), &ix_grid[SCANS - 1][SLOTS - 1]);
  scan_params = saved;
}

}  // namespace
