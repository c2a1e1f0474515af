// Fields defined together (swath_define_geo_fields, swath_define_data_fields) and written by
// the slab writer (swath_write_slab) make the very file that HDF-EOS's one-by-one definitions
// and field writes make: byte for byte, across the 32000-character parts of the structural metadata,
// with fields left to HDF-EOS among them, several swaths in a file and the same failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mfhdf.h>
// (the HDF-EOS header needs the HDF4 one first)
#include <HdfEosDef.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "swath_direct.h"
#include "swath_io.h"

namespace {

struct field {
  std::string name;
  std::string dims;
  int32_t type;
};

struct swath_plan {
  std::string name;
  std::vector<std::pair<std::string, int32_t>> dims;
  std::vector<field> fields;
  std::string geo_dims = "";   // the first dimension when empty
};

struct made_file {
  std::string bytes;
  std::vector<int32_t> failed;   // per swath: index of the field that failed, -1 none
  std::string metadata;          // the structural metadata text
};

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int32_t dim_size(const swath_plan& s, const std::string& dim) {
  for (const auto& [name, size] : s.dims)
    if (name == dim) return size;
  return 0;
}

// Writes the file of the swaths: dimensions, three geolocation fields, the data fields
// (through HDF-EOS one by one, or together), then values into every field that was defined.
made_file make(const std::string& path, const std::vector<swath_plan>& swaths, bool together) {
  made_file out;
  std::filesystem::remove(path);
  const int32_t fid = SWopen(const_cast<char*>(path.c_str()), DFACC_CREATE);
  EXPECT_NE(fid, -1);
  for (size_t si = 0; si < swaths.size(); ++si) {
    const swath_plan& s = swaths[si];
    int32_t sw = SWcreate(fid, const_cast<char*>(s.name.c_str()));
    EXPECT_NE(sw, -1);
    for (const auto& [name, size] : s.dims) EXPECT_NE(SWdefdim(sw, const_cast<char*>(name.c_str()), size), -1);
    const char* track = s.geo_dims.empty() ? s.dims[0].first.c_str() : s.geo_dims.c_str();
    if (together) {
      const swath_data_field geo[] = {{"Latitude", track, DFNT_FLOAT64}, {"Longitude", track, DFNT_FLOAT64},
                                      {"Time", track, DFNT_FLOAT64}};
      int32_t geo_failed = -1;
      EXPECT_EQ(swath_define_geo_fields(fid, sw, s.name.c_str(), geo, 3, &geo_failed), 0);
    } else {
      for (const char* g : {"Latitude", "Longitude", "Time"})
        EXPECT_NE(SWdefgeofield(sw, const_cast<char*>(g), const_cast<char*>(track), DFNT_FLOAT64, HDFE_NOMERGE), -1);
    }
    int32_t failed = -1;
    if (together) {
      std::vector<swath_data_field> defs;
      for (const field& f : s.fields) defs.push_back({f.name.c_str(), f.dims.c_str(), f.type});
      swath_define_data_fields(fid, sw, s.name.c_str(), defs.data(), static_cast<int32_t>(defs.size()), &failed);
      EXPECT_NE(swath_detach(sw), -1);
    } else {
      for (size_t i = 0; i < s.fields.size() && failed < 0; ++i)
        if (SWdefdatafield(sw, const_cast<char*>(s.fields[i].name.c_str()), const_cast<char*>(s.fields[i].dims.c_str()),
                           s.fields[i].type, HDFE_NOMERGE) == -1)
          failed = static_cast<int32_t>(i);
      EXPECT_NE(SWdetach(sw), -1);
    }
    out.failed.push_back(failed);
    sw = SWattach(fid, const_cast<char*>(s.name.c_str()));
    EXPECT_NE(sw, -1);
    // An attribute first, as the products have: its group, changed and held by HDF-EOS, is
    // written at the detach in both files.
    char title[] = "title";
    EXPECT_NE(SWwriteattr(sw, const_cast<char*>("Title"), DFNT_CHAR8, 6, title), -1);
    // Values: every byte of a field counts up from its index and its swath's.
    const size_t defined = failed < 0 ? s.fields.size() : static_cast<size_t>(failed);
    for (size_t i = 0; i < defined; ++i) {
      const field& f = s.fields[i];
      int32_t start[8] = {}, edge[8] = {};
      int32_t rank = 0;
      size_t count = 1;
      for (size_t b = 0, e = 0; b <= f.dims.size(); b = e + 1) {
        e = f.dims.find(',', b);
        if (e == std::string::npos) e = f.dims.size();
        edge[rank] = dim_size(s, f.dims.substr(b, e - b));
        count *= static_cast<size_t>(edge[rank]);
        ++rank;
      }
      std::vector<unsigned char> v(count * static_cast<size_t>(DFKNTsize(f.type)));
      for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<unsigned char>(k + i + 31 * si);
      const int32_t st = together ? swath_write_slab(fid, sw, s.name.c_str(), f.name.c_str(), rank, start, edge, v.data())
                                  : SWwritefield(sw, const_cast<char*>(f.name.c_str()), start, nullptr, edge, v.data());
      EXPECT_NE(st, -1) << f.name;
    }
    EXPECT_NE(SWdetach(sw), -1);
  }
  int32_t hdf = -1, sd = -1;
  EHidinfo(fid, &hdf, &sd);
  for (int i = 0;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "StructMetadata.%d", i);
    const int32_t index = SDfindattr(sd, name);
    if (index == -1) break;
    std::vector<char> text(32001, '\0');
    SDreadattr(sd, index, text.data());
    out.metadata += text.data();
  }
  swath_forget_file(fid);
  EXPECT_NE(SWclose(fid), -1);
  out.bytes = read_all(path);
  return out;
}

// A name of n characters (n >= 4) unique by k.
std::string name_of(int k, size_t n) {
  char head[16];
  std::snprintf(head, sizeof head, "F%03d", k);
  std::string s = head;
  s.resize(n, 'x');
  return s;
}

class SwathDefine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("swath_define_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (!std::getenv("KEEP")) std::filesystem::remove_all(dir);
  }

  // Makes the file both ways and expects the same bytes and the same failures.
  // (The file keeps its path: the two are made under paths of the same length, and the one
  // path stands for the other in the comparison.)
  void expect_same(const std::vector<swath_plan>& swaths, const std::vector<int32_t>& failures) {
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    const std::string path_a = (dir / "a" / "f.hdf").string(), path_b = (dir / "b" / "f.hdf").string();
    made_file a = make(path_a, swaths, false);
    const made_file b = make(path_b, swaths, true);
    for (size_t at = a.bytes.find(path_a); at != std::string::npos; at = a.bytes.find(path_a, at + 1))
      a.bytes.replace(at, path_a.size(), path_b);
    EXPECT_EQ(a.failed, failures);
    EXPECT_EQ(b.failed, failures);
    EXPECT_EQ(a.metadata, b.metadata);
    EXPECT_EQ(a.bytes.size(), b.bytes.size());
    EXPECT_TRUE(a.bytes == b.bytes) << "the files differ";
  }

  std::filesystem::path dir;
};

const int32_t kTypes[] = {DFNT_UINT8, DFNT_UINT16, DFNT_UINT32, DFNT_FLOAT32, DFNT_INT32, DFNT_FLOAT64, DFNT_INT16,
                          DFNT_INT8,  DFNT_CHAR8};

swath_plan plan(const std::string& name, int fields, size_t name_length, int32_t track = 135) {
  swath_plan s{name, {{"GeoTrack", track}, {"Params", 7}, {"StrLen", 25}}, {}};
  for (int k = 0; k < fields; ++k)
    s.fields.push_back({name_of(k, name_length), k % 5 == 4 ? "Params" : "GeoTrack", kTypes[k % 9]});
  return s;
}

TEST_F(SwathDefine, SameFileAsOneByOne) {
  struct define_case {
    const char* what;
    std::vector<swath_plan> swaths;
    std::vector<int32_t> failures;
  };
  swath_plan mixed = plan("Mixed", 20, 9);
  mixed.fields.insert(mixed.fields.begin() + 3, {"Two_dims", "GeoTrack,Params", DFNT_FLOAT32});
  mixed.fields.insert(mixed.fields.begin() + 8, {"odd.name-1", "GeoTrack", DFNT_UINT16});
  mixed.fields.insert(mixed.fields.begin() + 12, {"record.member", "GeoTrack", DFNT_INT16});
  mixed.fields.insert(mixed.fields.begin() + 13, {"odd name", "GeoTrack", DFNT_INT16});
  mixed.fields.push_back({"Last_two", "Params,StrLen", DFNT_CHAR8});
  // Geolocation along two dimensions and fields of three, as the products have.
  swath_plan full = plan("Full", 10, 12);
  full.geo_dims = "GeoTrack,Params";
  full.fields.insert(full.fields.begin() + 2, {"Three_dims", "GeoTrack,Params,StrLen", DFNT_UINT16});
  full.fields.insert(full.fields.begin() + 5, {"Two_dims", "Params,GeoTrack", DFNT_FLOAT64});
  // Data sets of the same name in two swaths: each swath's own is written.
  swath_plan same_a = plan("SameA", 3, 8), same_b = plan("SameB", 5, 8);
  same_a.fields.insert(same_a.fields.begin() + 1, {"Shared", "GeoTrack,Params", DFNT_INT16});
  same_b.fields.insert(same_b.fields.begin() + 1, {"Shared", "GeoTrack,Params", DFNT_INT16});
  swath_plan duplicate = plan("Dup", 6, 8);
  duplicate.fields.insert(duplicate.fields.begin() + 4, duplicate.fields[1]);
  swath_plan geo_name = plan("GeoName", 4, 8);
  geo_name.fields.insert(geo_name.fields.begin() + 2, {"Time", "GeoTrack", DFNT_FLOAT64});
  swath_plan no_dim = plan("NoDim", 5, 8);
  no_dim.fields.insert(no_dim.fields.begin() + 3, {"Nowhere", "NoSuchDim", DFNT_UINT8});
  const define_case cases[] = {
      {"a few fields of every type", {plan("Small", 12, 10)}, {-1}},
      {"metadata beyond 32000 characters", {plan("Large", 330, 20)}, {-1}},
      {"two swaths, the second beyond 64000 characters", {plan("First", 200, 30), plan("Second", 420, 40, 3)}, {-1, -1}},
      {"fields left to HDF-EOS among them", {mixed}, {-1}},
      {"data sets of one name in two swaths", {same_a, same_b}, {-1, -1}},
      {"geolocation and fields of several dimensions", {full}, {-1}},
      // (HDF-EOS defines a name twice without complaint.)
      {"a field defined twice", {duplicate}, {-1}},
      {"a data field named as a geolocation field", {geo_name}, {-1}},
      {"a field along an undefined dimension", {no_dim}, {3}},
  };
  for (const define_case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_same(c.swaths, c.failures);
  }
}

// The metadata's text reaching exactly the end of a 32000-character part (and one character
// either side): the names of the last two fields are sized to land on it.
TEST_F(SwathDefine, MetadataEndingAtAPartBoundary) {
  const std::string probe = (dir / "probe.hdf").string();
  swath_plan base = plan("Edge", 220, 8);
  auto with_last_two = [](swath_plan s, size_t n1, size_t n2) {
    s.fields.push_back({name_of(998, n1), "GeoTrack", DFNT_UINT16});
    s.fields.push_back({name_of(999, n2), "GeoTrack", DFNT_UINT8});
    return s;
  };
  // Fields of short names (each entry shorter than the 118 characters the last two names can
  // add) until the boundary is within reach; lengths measured through HDF-EOS.
  size_t shortest = 0;
  for (int k = 300; k < 900; ++k) {
    shortest = make(probe, {with_last_two(base, 4, 4)}, false).metadata.size();
    if (shortest + 118 >= 32001) break;
    base.fields.push_back({name_of(k, 4), "GeoTrack", DFNT_UINT8});
  }
  ASSERT_LT(shortest, 31999u);
  for (size_t total = 31999; total <= 32001; ++total) {
    SCOPED_TRACE("metadata of " + std::to_string(total) + " characters");
    const size_t names = total - shortest + 8;
    const size_t n1 = std::min<size_t>(63, names - 4);
    const swath_plan s = with_last_two(base, n1, names - n1);
    ASSERT_EQ(make(probe, {s}, false).metadata.size(), total);
    expect_same({s}, {-1});
  }
}

}  // namespace
