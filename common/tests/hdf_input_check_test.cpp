// The checks of an HDF input before the libraries see it, on a product of the test tables
// damaged the ways that end a run with a signal inside the libraries (a run of 0xFF bytes
// over the data-descriptor block, a file cut short, a block chain that comes back on
// itself, a structure-metadata text cut short by zero bytes), and what the version lookup
// and the reader make of such a file: a warning that names it, and nothing read.
#include <gtest/gtest.h>
#include <mfhdf.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "file_lookup.h"
#include "hdf_input_check.h"
#include "pge.h"
#include "status_codes.h"
#include "swath_io.h"
#include "swath_test_product.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

constexpr int32_t LID = 7998;

using bytes = std::vector<unsigned char>;

bytes load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

void save(const std::string& path, const bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

size_t find(const bytes& b, const std::string& text, size_t from = 0) {
  auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), text.begin(), text.end());
  return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
}

class HdfInputCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    pcf.output(LID, "product.hdf");
    pcf.install();
    print_LevelEXEC = 0;
    tp_desc = tp_make_descriptor();
    ASSERT_EQ(tp_write_granule(&tp_desc, LID, 2), 0);
    sound = load(pcf.path("product.hdf"));
    ASSERT_GT(sound.size(), 1000u);
    vers_cache_reset();
  }
  void TearDown() override {
    swath_close_open_products();
    vers_cache_reset();
  }
  test_pcf pcf;
  bytes sound;
};

TEST_F(HdfInputCheck, ASoundProductPassesAndWhatIsNoHdfFileIsLeftToTheLibrary) {
  char why[256] = {};
  EXPECT_EQ(hdf_input_check(pcf.path("product.hdf").c_str(), why, sizeof why), HDF_INPUT_SOUND) << why;
  EXPECT_EQ(hdf_input_check(pcf.path("none.hdf").c_str(), why, sizeof why), HDF_INPUT_NOT_HDF);
  EXPECT_STREQ(why, "it cannot be found");
  pcf.write_text("text.hdf", "not an HDF file\n");
  EXPECT_EQ(hdf_input_check(pcf.path("text.hdf").c_str(), why, sizeof why), HDF_INPUT_NOT_HDF);
  EXPECT_STREQ(why, "it is not an HDF file");
  // A named pipe would block the library's open for ever.
  ASSERT_EQ(mkfifo(pcf.path("pipe.hdf").c_str(), 0600), 0);
  EXPECT_EQ(hdf_input_check(pcf.path("pipe.hdf").c_str(), why, sizeof why), HDF_INPUT_DAMAGED);
  EXPECT_STREQ(why, "it is not a regular file");
}

TEST_F(HdfInputCheck, DamagedFilesAreRefusedWithTheReasonAndNeverReachTheLibrary) {
  const size_t meta = find(sound, "GROUP=SwathStructure");
  ASSERT_NE(meta, std::string::npos);
  const size_t swath_end = find(sound, "\tEND_GROUP=SWATH_1", meta);
  ASSERT_NE(swath_end, std::string::npos);
  const struct {
    const char* what;
    std::function<void(bytes&)> damage;
    const char* reason;
  } cases[] = {
      {"0xFF over the first data-descriptor block",
       [](bytes& b) { std::memset(b.data() + 4, 0xFF, 200); }, "data-descriptor block"},
      {"the file cut to half its size", [](bytes& b) { b.resize(b.size() / 2); }, "of a file of"},
      {"the block chain back on itself",
       [](bytes& b) {
         b[6] = 0, b[7] = 0, b[8] = 0, b[9] = 4;   // next block: the first one again
       },
       "come back to byte 4"},
      {"the structure metadata cut short by zero bytes",
       [&](bytes& b) {
         for (size_t i = swath_end; i < b.size() && b[i] != 0; ++i) b[i] = 0;
       },
       "structure metadata: the text ends inside group"},
      {"a dimension list without its closing parenthesis",
       [&](bytes& b) {
         const size_t at = find(b, "\")\n", meta);
         ASSERT_NE(at, std::string::npos);
         b[at + 1] = ' ';
       },
       "structure metadata: the value of DimList"},
  };
  // The first object of a tag in the first data-descriptor block: its offset in the file.
  const auto object_of = [](const bytes& b, uint16_t tag) -> size_t {
    const auto u16 = [&](size_t i) { return size_t(uint8_t(b[i])) << 8 | uint8_t(b[i + 1]); };
    const size_t n = u16(4);
    for (size_t k = 0; k < n; ++k) {
      const size_t d = 10 + 12 * k;
      if (u16(d) == tag) return u16(d + 4) << 16 | u16(d + 6);
    }
    return std::string::npos;
  };
  // Two bytes of the first object of a tag overwritten; for "rank 0 and an unknown type" the
  // rank of the first dimension record set to 0 too: the library, given that, frees one block
  // twice while it opens the file.
  const struct {
    const char* what;
    uint16_t tag;
    size_t at;   // the 16-bit value in the object
    unsigned char value[2];
    bool rank0;
    const char* reason;
  } heads[] = {{"a vgroup of 65535 elements", 1965, 0, {0xFF, 0xFF}, false, "vgroup"},
               {"a vdata header of 32767 fields", 1962, 8, {0x7F, 0xFF}, false, "vdata header"},
               {"a dimension record of negative rank", 701, 0, {0xA9, 0x7A}, false, "dimension record"},
               {"a dimension record of more dimensions than bytes", 701, 0, {0x00, 0x20}, false, "dimension record"},
               {"a number type of no known type", 106, 1, {0x7F, 0xFF}, false, "number type"},
               {"rank 0 and a number type of no known type", 106, 1, {0x00, 0x20}, true, "number type"}};
  for (const auto& h : heads) {
    SCOPED_TRACE(h.what);
    bytes b = sound;
    const size_t at = object_of(b, h.tag);
    ASSERT_NE(at, std::string::npos);
    b[at + h.at] = h.value[0];
    b[at + h.at + 1] = h.value[1];
    if (h.rank0) {
      const size_t sdd = object_of(b, 701);
      ASSERT_NE(sdd, std::string::npos);
      b[sdd] = b[sdd + 1] = 0;
    }
    save(pcf.path("product.hdf"), b);
    char why[256] = {};
    EXPECT_EQ(hdf_input_check(pcf.path("product.hdf").c_str(), why, sizeof why), HDF_INPUT_DAMAGED);
    EXPECT_NE(std::string(why).find(h.reason), std::string::npos) << why;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bytes b = sound;
    c.damage(b);
    save(pcf.path("product.hdf"), b);
    char why[256] = {};
    EXPECT_EQ(hdf_input_check(pcf.path("product.hdf").c_str(), why, sizeof why), HDF_INPUT_DAMAGED);
    EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why;

    // The reader, the existence test and the version lookup: a warning that names the file,
    // nothing read, no end of the run (a neighbour is left out; the caller of the current
    // granule ends the run itself).
    const int before = logged(pcf, SW_INPUT_DAMAGED, pcf.path("product.hdf"));
    int32_t n = 0;
    global_version = 1;
    EXPECT_EQ(read_scanline(1, 1, &n, LID, &tp_desc, 0, 45, nullptr, &global_version), -1);
    EXPECT_EQ(tp_desc.read_file_id, -1);
    EXPECT_EQ(swath_file_exists(LID), 0);
    EXPECT_EQ(logged(pcf, SW_INPUT_DAMAGED, pcf.path("product.hdf")), before + 2) << pcf.log();
    vers_cache_reset();
    int32_t found_lid = -1, version = -1;
    EXPECT_EQ(get_vers_with_gran_num(&found_lid, &version, TP_GRANULE, LID, 0, 0), -1);
    EXPECT_EQ(version, 0);
    EXPECT_GE(logged(pcf, LOOKUP_DAMAGED, pcf.path("product.hdf") + " is damaged"), 1) << pcf.log();
  }
  // The sound file again: found and read.
  save(pcf.path("product.hdf"), sound);
  vers_cache_reset();
  int32_t found_lid = 0, version = 0;
  EXPECT_EQ(get_vers_with_gran_num(&found_lid, &version, TP_GRANULE, LID, 0, 0), 0);
  EXPECT_EQ(version, 1);
  int32_t n = 0;
  EXPECT_EQ(read_scanline(1, 1, &n, LID, &tp_desc, 0, 45, nullptr, &global_version), 0);
  EXPECT_EQ(n, 2);
  read_scanline_close(&tp_desc);
}

// A scientific-data file of the library's own writing passes the file checks with data sets of
// every rank (a scalar's dimension record has rank 0) and of every number type the interface
// writes; a data set whose number type is gone does not.
TEST(HdfFileCheck, DataSetsOfEveryRankAndTypePass) {
  test_pcf pcf;
  const std::string path = pcf.path("sets.hdf");
  const int32 sd = SDstart(path.c_str(), DFACC_CREATE);
  ASSERT_NE(sd, FAIL);
  const int32 types[] = {DFNT_CHAR8,  DFNT_UCHAR8, DFNT_FLOAT32, DFNT_FLOAT64, DFNT_INT8,
                         DFNT_UINT8,  DFNT_INT16,  DFNT_UINT16,  DFNT_INT32,   DFNT_UINT32};
  int32 dims[3] = {2, 3, 4};
  for (int32 rank = 0; rank <= 3; ++rank)
    for (const int32 type : types) {
      const std::string name = "set_" + std::to_string(rank) + "_" + std::to_string(type);
      const int32 id = SDcreate(sd, name.c_str(), type, rank, dims);
      ASSERT_NE(id, FAIL) << name;
      int32 start[3] = {}, edge[3] = {1, 1, 1};
      double value[1] = {};
      if (rank > 0) {
        EXPECT_NE(SDwritedata(id, start, nullptr, edge, value), FAIL) << name;
      }
      SDendaccess(id);
    }
  ASSERT_NE(SDend(sd), FAIL);
  char why[256] = {};
  EXPECT_EQ(hdf_file_check(path.c_str(), why, sizeof why), HDF_INPUT_SOUND) << why;

  // The first number type's descriptor set to "no data", and then to another reference.
  bytes b = load(path);
  const auto u16 = [&](size_t i) { return size_t(b[i]) << 8 | b[i + 1]; };
  size_t nt = 0;
  for (size_t block = 4; nt == 0 && block != 0 && block + 6 <= b.size(); block = u16(block + 2) << 16 | u16(block + 4))
    for (size_t k = 0; nt == 0 && k < u16(block); ++k)
      if (u16(block + 6 + 12 * k) == 106) nt = block + 6 + 12 * k;
  ASSERT_NE(nt, 0u);
  const bytes whole = b;
  for (const bool gone : {true, false}) {
    b = whole;
    if (gone) std::memset(b.data() + nt + 4, 0xFF, 8);
    else b[nt + 2] = 0x7F, b[nt + 3] = 0x77;
    save(path, b);
    EXPECT_EQ(hdf_file_check(path.c_str(), why, sizeof why), HDF_INPUT_DAMAGED);
    EXPECT_NE(std::string(why).find("which another object names, is not in the file"), std::string::npos) << why;
  }
}

// Data sets of named, scaled and unlimited dimensions of the library's writing pass; a
// dimension vgroup whose vdata element names another object (a number type that is in the
// file) does not: the library would leave the dimension out and then follow a null one.
TEST(HdfFileCheck, DimensionVgroupsHoldTheirSizeVdata) {
  test_pcf pcf;
  const std::string path = pcf.path("dims.hdf");
  const int32 sd = SDstart(path.c_str(), DFACC_CREATE);
  ASSERT_NE(sd, FAIL);
  int32 dims[2] = {3, 4}, start[2] = {}, edge[2] = {1, 1};
  float value[1] = {1.0f};
  const int32 fixed = SDcreate(sd, "fixed", DFNT_FLOAT32, 2, dims);
  ASSERT_NE(fixed, FAIL);
  ASSERT_NE(SDsetdimname(SDgetdimid(fixed, 0), "rows"), FAIL);
  const float scale[3] = {1.0f, 2.0f, 3.0f};
  ASSERT_NE(SDsetdimscale(SDgetdimid(fixed, 0), 3, DFNT_FLOAT32, const_cast<float*>(scale)), FAIL);
  EXPECT_NE(SDwritedata(fixed, start, nullptr, edge, value), FAIL);
  SDendaccess(fixed);
  dims[0] = SD_UNLIMITED;
  const int32 growing = SDcreate(sd, "growing", DFNT_FLOAT32, 2, dims);
  ASSERT_NE(growing, FAIL);
  EXPECT_NE(SDwritedata(growing, start, nullptr, edge, value), FAIL);
  SDendaccess(growing);
  ASSERT_NE(SDend(sd), FAIL);
  char why[256] = {};
  EXPECT_EQ(hdf_file_check(path.c_str(), why, sizeof why), HDF_INPUT_SOUND) << why;

  // Every descriptor of the file; the first dimension vgroup and the first number type.
  bytes b = load(path);
  const auto u16 = [&](size_t i) { return size_t(uint8_t(b[i])) << 8 | uint8_t(b[i + 1]); };
  size_t dim_vgroup = 0, nt_ref = 0, file_list = 0;
  int dimension_vgroups = 0;
  std::map<size_t, std::string> classes;   // of each vgroup, by reference
  for (size_t block = 4; block != 0 && block + 6 <= b.size(); block = u16(block + 2) << 16 | u16(block + 4))
    for (size_t k = 0; k < u16(block); ++k) {
      const size_t d = block + 6 + 12 * k;
      const size_t offset = u16(d + 4) << 16 | u16(d + 6);
      if (u16(d) == 106 && nt_ref == 0) nt_ref = u16(d + 2);
      if (u16(d) != 1965) continue;
      const size_t n = u16(offset), name_at = offset + 2 + 4 * n;
      const size_t class_at = name_at + 2 + u16(name_at);
      const std::string vclass(b.begin() + long(class_at + 2), b.begin() + long(class_at + 2 + u16(class_at)));
      classes[u16(d + 2)] = vclass;
      if (vclass == "CDF0.0") file_list = offset;
      if (vclass == "Dim0.0" || vclass == "UDim0.0") {
        ++dimension_vgroups;
        if (dim_vgroup == 0 && n == 1 && u16(offset + 2) == 1962) dim_vgroup = offset;
      }
    }
  EXPECT_GE(dimension_vgroups, 4);
  ASSERT_NE(dim_vgroup, 0u);
  ASSERT_NE(nt_ref, 0u);
  ASSERT_NE(file_list, 0u);
  const bytes whole = b;
  b[dim_vgroup + 2] = 0, b[dim_vgroup + 3] = 106;
  b[dim_vgroup + 4] = uint8_t(nt_ref >> 8), b[dim_vgroup + 5] = uint8_t(nt_ref);
  save(path, b);
  EXPECT_EQ(hdf_file_check(path.c_str(), why, sizeof why), HDF_INPUT_DAMAGED);
  EXPECT_NE(std::string(why).find("a dimension without the vdata of its size"), std::string::npos) << why;

  // Every dimension vgroup of the file's list (class "CDF0.0") replaced by the number type:
  // the data sets name dimensions the library will not find.
  b = whole;
  const size_t n = u16(file_list);
  int replaced = 0;
  for (size_t e = 0; e < n; ++e) {
    const size_t tag_at = file_list + 2 + 2 * e, ref_at = file_list + 2 + 2 * n + 2 * e;
    if (u16(tag_at) == 1965 && classes[u16(ref_at)].find("Dim0.0") != std::string::npos) {
      b[tag_at] = 0, b[tag_at + 1] = 106;
      b[ref_at] = uint8_t(nt_ref >> 8), b[ref_at + 1] = uint8_t(nt_ref);
      ++replaced;
    }
  }
  EXPECT_EQ(replaced, dimension_vgroups);
  save(path, b);
  EXPECT_EQ(hdf_file_check(path.c_str(), why, sizeof why), HDF_INPUT_DAMAGED);
  EXPECT_NE(std::string(why).find("is no dimension in the file's list of dimensions"), std::string::npos) << why;
}

// The structure-metadata text alone.
TEST(StructMetadata, CompleteTextsPassAndEachKindOfGapIsNamed) {
  const std::string swath =
      "GROUP=SwathStructure\n\tGROUP=SWATH_1\n\t\tSwathName=\"S\"\n"
      "\t\tGROUP=Dimension\n\t\t\tOBJECT=Dimension_1\n\t\t\t\tDimensionName=\"GeoTrack\"\n\t\t\t\tSize=45\n"
      "\t\t\tEND_OBJECT=Dimension_1\n\t\tEND_GROUP=Dimension\n"
      "\t\tGROUP=DimensionMap\n\t\tEND_GROUP=DimensionMap\n"
      "\t\tGROUP=IndexDimensionMap\n\t\tEND_GROUP=IndexDimensionMap\n"
      "\t\tGROUP=GeoField\n\t\t\tOBJECT=GeoField_1\n\t\t\t\tGeoFieldName=\"Latitude\"\n\t\t\t\tDataType=DFNT_FLOAT64\n"
      "\t\t\t\tDimList=(\"GeoTrack\")\n\t\t\tEND_OBJECT=GeoField_1\n\t\tEND_GROUP=GeoField\n"
      "\t\tGROUP=DataField\n\t\tEND_GROUP=DataField\n\t\tGROUP=MergedFields\n\t\tEND_GROUP=MergedFields\n"
      "\tEND_GROUP=SWATH_1\nEND_GROUP=SwathStructure\n";
  const std::string tail =
      "GROUP=GridStructure\nEND_GROUP=GridStructure\nGROUP=PointStructure\nEND_GROUP=PointStructure\nEND\n";
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = swath + tail;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
  };
  char why[200] = {};
  const std::string whole = swath + tail;
  EXPECT_TRUE(struct_metadata_complete(whole.c_str(), whole.size(), why, sizeof why)) << why;
  // Zero bytes after the text end it, as the library reads it.
  std::string padded = whole + std::string(100, '\0');
  EXPECT_TRUE(struct_metadata_complete(padded.data(), padded.size(), why, sizeof why)) << why;

  const struct {
    std::string text;
    const char* reason;
  } cases[] = {
      {swath, "ends without its END line"},
      {whole.substr(0, whole.find("\tEND_GROUP=SWATH_1")), "ends inside group SWATH_1"},
      {std::string(whole).insert(whole.find("GROUP=Dimension\n") + 16, std::string(20, '\0')),
       "ends inside group Dimension"},
      {replaced("END_OBJECT=GeoField_1", "END_OBJECT=GeoField_2"), "END_OBJECT=GeoField_2 at line"},
      {replaced("\t\t\t\tDimList=(\"GeoTrack\")\n", ""), "object GeoField_1 has no DimList"},
      {replaced("DimList=(\"GeoTrack\")", "DimList=(\"GeoTrack\""), "the value of DimList"},
      {replaced("Size=45", "Size=4x"), "Size at line 7 is not a whole number"},
      {replaced("\t\tGROUP=MergedFields\n\t\tEND_GROUP=MergedFields\n", ""), "group SWATH_1 has no group MergedFields"},
      {replaced("\t\tSwathName=\"S\"\n", ""), "group SWATH_1 has no SwathName"},
      {replaced("GROUP=PointStructure\nEND_GROUP=PointStructure\n", ""), "there is no group PointStructure"},
      {whole + "GROUP=More\n", "follows the END line"},
      {replaced("END\n", "END_GROUP=Other\nEND\n"), "closes no open group"},
      {replaced("\t\tSwathName=\"S\"\n", "\t\tSwathName\n"), "is not KEY=VALUE"},
  };
  for (const auto& c : cases) {
    why[0] = '\0';
    EXPECT_FALSE(struct_metadata_complete(c.text.data(), c.text.size(), why, sizeof why)) << c.reason;
    EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << why << " / " << c.reason;
  }
}

}  // namespace
