// Swath writer and reader on the test product: a whole granule written and read back byte
// for byte, checked by an independent HDF reader, and the failure rules of both.
#include <gtest/gtest.h>
#ifdef SOUNDER_SANITIZERS
#include <sanitizer/lsan_interface.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mfhdf.h>
// (the HDF-EOS header needs the HDF4 one first)
#include <HdfEosDef.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "file_lookup.h"
#include "vesk_msg.h"
#include "pge.h"
#include "swath_io.h"
#include "status_codes.h"
#include "swath_test_product.h"
#include "test_log.h"
#include "test_pcf.h"

namespace {

constexpr int32_t LID = 7999;

// Expected record images, regenerated.
tp_footprint want_fp[TP_XTRACK];
tp_line want_ln;

class SwathIo : public ::testing::Test {
 protected:
  void SetUp() override {
    pcf.output(LID, "product.hdf");
    pcf.output(LID + 1, "second.hdf");
    pcf.install();
    print_LevelEXEC = 0;
    tp_desc = tp_make_descriptor();
  }
  void TearDown() override {
    swath_close_open_products();
    set_swath_metadata_writer(nullptr);
    max_field_buf = 540000;
    max_block_bytes = 262144;
  }
  std::string product() const { return pcf.path("product.hdf"); }

  // Reads every line of the granule, checking each against the generated records.
  void read_and_compare(swath_descriptor* d, int32_t lid, int offset) {
    std::memset(tp_cal, TP_OTHER_SLOT, sizeof tp_cal);
    for (int p = 0; p < TP_CAL; ++p)
      for (int g = 0; g < TP_LPS; ++g)
        for (int ss = 0; ss < TP_SCANSETS; ++ss) std::memset(&tp_cal[p][g][ss + offset], 0, sizeof(tp_cal_rec));
    std::memset(&tp_gh, 0, sizeof tp_gh);
    int32_t n = TP_SCANSETS;
    for (int ss = 1; ss <= TP_SCANSETS; ++ss)
      for (int g = 1; g <= TP_LPS; ++g) {
        const int line = (ss - 1) * TP_LPS + g;
        std::memset(tp_fp, 0, sizeof tp_fp);
        std::memset(&tp_ln, 0, sizeof tp_ln);
        global_version = 1;
        ASSERT_EQ(read_scanline(ss, g, &n, lid, d, 0, offset, nullptr, &global_version), 0) << "line " << line;
        ASSERT_EQ(swath_read_missing_fields, 0) << "line " << line;
        ASSERT_EQ(n, TP_SCANSETS);
        tp_fill_line(want_fp, &want_ln, line);
        for (int k = 0; k < TP_XTRACK; ++k)
          ASSERT_EQ(std::memcmp(&tp_fp[k], &want_fp[k], sizeof(tp_footprint)), 0) << "line " << line << " fp " << k;
        ASSERT_EQ(std::memcmp(&tp_ln, &want_ln, sizeof tp_ln), 0) << "line " << line;
        if (line == 1) {
          tp_granhdr want_gh;
          tp_fill_granhdr(&want_gh);
          EXPECT_EQ(std::memcmp(&tp_gh, &want_gh, sizeof want_gh), 0);
          EXPECT_EQ(scan_params.lines, TP_LINES);
        }
      }
    // The calibration views of this granule in their slots, the other granules untouched.
    static tp_cal_rec read_cal[TP_CAL][TP_LPS][TP_CAL_SLOTS];
    std::memcpy(read_cal, tp_cal, sizeof tp_cal);
    tp_fill_cal(offset);
    EXPECT_EQ(std::memcmp(read_cal, tp_cal, sizeof tp_cal), 0);
    EXPECT_EQ(d->read_file_id, -1);
    EXPECT_EQ(d->read_swath_id, -1);
  }

  test_pcf pcf;
};

TEST_F(SwathIo, GranuleOf45ScanSetsReadsBackByteIdentical) {
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, TP_SCANSETS, 45), 0);
  EXPECT_EQ(tp_desc.write_file_id, -1);
  EXPECT_EQ(tp_desc.write_swath_id, -1);
  for (swath_field_entry* f = tp_fields; f->name; ++f) EXPECT_EQ(f->write_buf, nullptr) << f->name;
  read_and_compare(&tp_desc, LID, 45);
  // The reader released its granule buffers.
  for (swath_field_entry* f = tp_fields; f->name; ++f) EXPECT_EQ(f->read_buf, nullptr) << f->name;
}

TEST_F(SwathIo, PreviousGranuleSlotsAtOffsetZero) {
  // A granule written from and read into the first third of the calibration array.
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, TP_SCANSETS, 0), 0);
  read_and_compare(&tp_desc, LID, 0);
}

TEST_F(SwathIo, LineByLineWhenNothingIsBuffered) {
  // With no whole-granule buffers the same bytes arrive through per-line calls.
  max_field_buf = 0;
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, TP_SCANSETS, 90), 0);
  read_and_compare(&tp_desc, LID, 90);
}

// ---- the independent reader ------------------------------------------------------------

int seed_of(const std::string& name) {
  for (const tp_seed& s : tp_seeds)
    if (name == s.name) return s.seed;
  return -1;
}

void json_field(std::ostringstream& o, bool& first, const std::string& name, bool geo, int32_t type,
                const std::vector<std::string>& dims, const std::vector<int32_t>& shape, int leading) {
  o << (first ? "" : ",\n") << "  {\"name\": \"" << name << "\", \"geo\": " << (geo ? "true" : "false")
    << ", \"type\": " << type << ", \"seed\": " << seed_of(name) << ", \"leading\": " << leading << ", \"dims\": [";
  for (size_t i = 0; i < dims.size(); ++i) o << (i ? ", " : "") << '"' << dims[i] << '"';
  o << "], \"shape\": [";
  for (size_t i = 0; i < shape.size(); ++i) o << (i ? ", " : "") << shape[i];
  o << "]}";
  first = false;
}

// What the tables define, as the independent checker expects it.
std::string expectation(const swath_descriptor& d, int lines) {
  std::ostringstream o;
  o << "{\"swath\": \"" << d.name << "\",\n\"dims\": [";
  bool first = true;
  for (const swath_dim_entry* e = d.dims; e->size != 0; ++e) {
    o << (first ? "" : ", ") << "[\"" << e->name << "\", " << (e->size < 0 ? lines : e->size) << "]";
    first = false;
  }
  o << "],\n\"fields\": [\n";
  first = true;
  for (int i = 0; i < 3; ++i)
    json_field(o, first, d.geo[i].name, true, d.geo[i].type, {"GeoTrack", "GeoXTrack"}, {lines, d.xtrack}, 2);
  std::vector<std::string> attrs;
  std::ostringstream a;
  bool afirst = true;
  auto add_attr = [&](const std::string& name, int32_t type, const std::string& extra) {
    a << (afirst ? "" : ",\n") << "  {\"name\": \"" << name << "\", \"type\": " << type << ", \"seed\": "
      << seed_of(name) << extra << "}";
    afirst = false;
  };
  for (const swath_field_entry* f = d.fields; f->name; ++f) {
    std::vector<std::string> dims;
    std::vector<int32_t> shape;
    int leading = 0;
    if (f->field_class >= FC_ALONG_TRACK) {
      dims.push_back("GeoTrack");
      shape.push_back(lines);
      leading = 1;
    }
    if (f->field_class == FC_FULL_SWATH || f->field_class == FC_CALIBRATION) {
      dims.push_back(f->field_class == FC_FULL_SWATH ? "GeoXTrack" : "CalXTrack");
      shape.push_back(f->field_class == FC_FULL_SWATH ? d.xtrack : d.cal_xtrack);
      leading = 2;
    }
    for (const swath_extra_dim& x : f->extra_dims)
      if (x.dim_name) {
        dims.push_back(x.dim_name);
        shape.push_back(x.dim_size);
      }
    const bool attribute = f->field_class == FC_GRANULE && f->extra_dims[0].dim_name == nullptr;
    if (f->type >= NT_CUSTOM_BASE) {
      const custom_type_entry& t = vesk_types[f->type - NT_CUSTOM_BASE];
      for (const custom_member_entry* m = t.members; m->name; ++m) {
        const std::string name = std::string(f->name) + "." + m->name;
        if (attribute)
          add_attr(name, m->type, "");
        else
          json_field(o, first, name, false, m->type, dims, shape, leading);
      }
    } else if (attribute) {
      const std::string name = f->name;
      if (name == "qa_flag")
        add_attr(name, f->type, ", \"text\": \"Passed\"");
      else if (name == "granule_number")
        add_attr(name, f->type, ", \"value\": " + std::to_string(TP_GRANULE));
      else if (name == "num_scanlines")
        add_attr(name, f->type, ", \"value\": " + std::to_string(lines));
      else
        add_attr(name, f->type, "");
    } else {
      json_field(o, first, f->name, false, f->type, dims, shape, leading);
    }
  }
  add_attr("SWATH_TITLE= ", NT_CHAR8, std::string(", \"text\": \"") + d.name + "\"");
  o << "\n],\n\"attributes\": [\n" << a.str() << "\n]}\n";
  return o.str();
}

TEST_F(SwathIo, IndependentReaderSeesTheTablesAndTheValues) {
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, TP_SCANSETS, 45), 0);
  const std::string json = pcf.write_text("expect.json", expectation(tp_desc, TP_LINES));
  const std::string out = pcf.path("check.out");
  const std::string cmd = "/usr/bin/python3 " SOURCE_DIR "/common/tests/swath_product_check.py " + product() +
                          " " + json + " > " + out + " 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(rc, 0) << text.str();
  EXPECT_NE(text.str().find("checked"), std::string::npos) << text.str();
}

// ---- writer rules ------------------------------------------------------------------------

TEST_F(SwathIo, LinesOutsideTheGranuleAndChangedCountsAreRefused) {
  tp_fill_cal(45);
  tp_fill_granhdr(&tp_gh);
  tp_fill_line(tp_fp, &tp_ln, 1);
  // Nothing open yet: only line 1 may start a granule.
  EXPECT_EQ(write_scanline(1, 2, 2, LID, &tp_desc, 0, 45, nullptr, &global_version), -1);
  EXPECT_NE(pcf.log().find("no granule is open"), std::string::npos);
  ASSERT_EQ(write_scanline(1, 1, 2, LID, &tp_desc, 0, 45, nullptr, &global_version), 0);
  // Scan 4 of a 3-line scan set, scan set 3 of a 2-scan-set granule.
  EXPECT_EQ(write_scanline(1, 4, 2, LID, &tp_desc, 0, 45, nullptr, &global_version), -1);
  EXPECT_EQ(write_scanline(3, 1, 2, LID, &tp_desc, 0, 45, nullptr, &global_version), -1);
  // A different scan-set count than the file was created with.
  EXPECT_EQ(write_scanline(1, 2, 3, LID, &tp_desc, 0, 45, nullptr, &global_version), -1);
  EXPECT_NE(pcf.log().find("created with 2 scan sets, called with 3"), std::string::npos);
  // The granule itself is still intact and finishes normally.
  for (int line = 2; line <= 6; ++line) {
    tp_fill_line(tp_fp, &tp_ln, line);
    ASSERT_EQ(write_scanline((line - 1) / 3 + 1, (line - 1) % 3 + 1, 2, LID, &tp_desc, 0, 45, nullptr,
                             &global_version), 0);
  }
  int32_t n = 0;
  std::memset(tp_fp, 0, sizeof tp_fp);
  ASSERT_EQ(read_scanline(1, 1, &n, LID, &tp_desc, 0, 45, nullptr, &global_version), 0);
  EXPECT_EQ(n, 2);
  tp_fill_line(want_fp, &want_ln, 1);
  EXPECT_EQ(std::memcmp(tp_fp, want_fp, sizeof tp_fp), 0);
  for (int line = 2; line <= 6; ++line)
    ASSERT_EQ(read_scanline((line - 1) / 3 + 1, (line - 1) % 3 + 1, &n, LID, &tp_desc, 0, 45, nullptr,
                            &global_version), 0);
}

TEST_F(SwathIo, FailedFieldOrAttributeWriteMakesTheLineFail) {
  static swath_field_entry fields[] = {
      tp_field("radiance", FC_FULL_SWATH, NT_FLOAT32, TP_FP(radiance), "Channel", 4),
      tp_field("orphan", FC_ALONG_TRACK, NT_INT32, nullptr, 0),
      tp_field("orphan_attr", FC_GRANULE, NT_INT32, nullptr, 0),
      tp_field("counter", FC_ALONG_TRACK, NT_INT32, TP_LN(counter)),
      swath_field_entry{}};
  swath_descriptor d = tp_make_descriptor("Test_Orphans");
  d.fields = fields;
  tp_fill_line(tp_fp, &tp_ln, 1);
  // Every line reports the failure; the other fields are still written and the last line
  // still closes the file.
  EXPECT_EQ(write_scanline(1, 1, 1, LID, &d, 0, 0, nullptr, &global_version), -1);
  EXPECT_EQ(write_scanline(1, 2, 1, LID, &d, 0, 0, nullptr, &global_version), -1);
  EXPECT_EQ(write_scanline(1, 3, 1, LID, &d, 0, 0, nullptr, &global_version), -1);
  EXPECT_EQ(d.write_file_id, -1);
  const std::string log = pcf.log();
  EXPECT_NE(log.find("orphan has no record address"), std::string::npos) << log;
  EXPECT_NE(log.find("orphan_attr has no record address"), std::string::npos) << log;
  // The good fields are in the file.
  static swath_field_entry good[] = {
      tp_field("radiance", FC_FULL_SWATH, NT_FLOAT32, TP_FP(radiance), "Channel", 4),
      tp_field("counter", FC_ALONG_TRACK, NT_INT32, TP_LN(counter)), swath_field_entry{}};
  swath_descriptor r = tp_make_descriptor("Test_Orphans");
  r.fields = good;
  int32_t n = 0;
  std::memset(tp_fp, 0, sizeof tp_fp);
  ASSERT_EQ(read_scanline(1, 1, &n, LID, &r, 0, 0, nullptr, &global_version), 0);
  EXPECT_EQ(swath_read_missing_fields, 0);
  // Every line of the file holds the records of line 1, which were never refilled.
  tp_fill_line(want_fp, &want_ln, 1);
  EXPECT_EQ(std::memcmp(tp_fp[2].radiance, want_fp[2].radiance, sizeof want_fp[2].radiance), 0);
  EXPECT_EQ(tp_ln.counter, want_ln.counter);
  ASSERT_EQ(read_scanline(1, 2, &n, LID, &r, 0, 0, nullptr, &global_version), 0);
  ASSERT_EQ(read_scanline(1, 3, &n, LID, &r, 0, 0, nullptr, &global_version), 0);
  EXPECT_EQ(r.read_file_id, -1);
}

TEST_F(SwathIo, OneLineGranuleIsCreatedWrittenAndClosedInOneCall) {
  swath_descriptor d = tp_make_descriptor("Test_One_Line");
  d.lines_per_scanset = 1;
  static int metadata_calls;
  static std::string metadata_file;
  metadata_calls = 0;
  set_swath_metadata_writer([](met_bounds* b, int32_t mcf, const char* path, void* gh, int32_t lid) {
    ++metadata_calls;
    metadata_file = path;
    EXPECT_EQ(gh, &tp_gh);
    EXPECT_EQ(lid, LID);
    EXPECT_EQ(b->num_times, TP_XTRACK);   // one line of five footprints
  });
  tp_fill_cal(0);
  tp_fill_granhdr(&tp_gh);
  tp_fill_line(tp_fp, &tp_ln, 1);
  ASSERT_EQ(write_scanline(1, 1, 1, LID, &d, 0, 0, nullptr, &global_version), 0);
  EXPECT_EQ(d.write_file_id, -1);
  EXPECT_EQ(metadata_calls, 1);
  EXPECT_EQ(metadata_file, product());
  int32_t n = 0;
  std::memset(&tp_gh, 0, sizeof tp_gh);
  std::memset(tp_fp, 0, sizeof tp_fp);
  ASSERT_EQ(read_scanline(1, 1, &n, LID, &d, 0, 0, nullptr, &global_version), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(tp_gh.granule_number, TP_GRANULE);
  EXPECT_STREQ(tp_gh.qa_flag, "Passed");
  tp_fill_line(want_fp, &want_ln, 1);
  EXPECT_EQ(std::memcmp(tp_fp, want_fp, sizeof tp_fp), 0);
}

// The HDF library loses buffered bytes at its close unseen: under a file-size limit below the
// file's size its close still reports success. The check of a closed product finds what was
// lost, and the writer makes such a product a failed write.
TEST_F(SwathIo, AProductThatLostBytesIsAFailedWrite) {
  auto write_small = [](const std::string& path) {
    int32 fid = SWopen(const_cast<char*>(path.c_str()), DFACC_CREATE);
    int32 sw = SWcreate(fid, const_cast<char*>("S"));
    bool ok = fid != -1 && sw != -1 && SWdefdim(sw, const_cast<char*>("X"), 1000) == 0 &&
              SWdefdatafield(sw, const_cast<char*>("F"), const_cast<char*>("X"), DFNT_FLOAT64, 0) == 0 &&
              SWdetach(sw) == 0;
    static double values[1000];
    int32 start[1] = {0}, edge[1] = {1000};
    sw = SWattach(fid, const_cast<char*>("S"));
    ok = ok && sw != -1 && SWwritefield(sw, const_cast<char*>("F"), start, nullptr, edge, values) == 0 &&
         SWdetach(sw) == 0;
    return SWclose(fid) == 0 && ok;
  };
  const std::string limited = pcf.path("limited.hdf"), whole = pcf.path("whole.hdf");
  // In a child: the file-size limit of 8 KiB, below the file's size.
  const auto under_limit = [&] {
    rlimit tiny{};
    tiny.rlim_cur = tiny.rlim_max = 8192;
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
#ifdef SOUNDER_SANITIZERS
    // The HDF library keeps the records of a close that lost bytes; this child only reports
    // what the library returned, so its leak check would judge the library, not this code.
    __lsan_disable();
#endif
    std::exit(write_small(limited) ? 0 : 2);
  };
  EXPECT_EXIT(under_limit(), ::testing::ExitedWithCode(0), "") << "every call of the library reports success";
  char why[160] = "";
  EXPECT_FALSE(product_file_complete(limited.c_str(), why, sizeof why));
  EXPECT_NE(why[0], '\0');
  ASSERT_TRUE(write_small(whole));
  EXPECT_TRUE(product_file_complete(whole.c_str(), why, sizeof why)) << why;
  // Half of a whole file: its data reach past its end.
  std::filesystem::copy_file(whole, pcf.path("half.hdf"));
  ASSERT_EQ(truncate(pcf.path("half.hdf").c_str(), std::filesystem::file_size(whole) / 2), 0);
  EXPECT_FALSE(product_file_complete(pcf.path("half.hdf").c_str(), why, sizeof why));
  EXPECT_NE(std::string(why).find("its data reach byte"), std::string::npos) << why;
  // A device, and a file that is no HDF file.
  EXPECT_FALSE(product_file_complete("/dev/null", why, sizeof why));
  EXPECT_STREQ(why, "it is not a regular file");
  EXPECT_FALSE(product_file_complete(pcf.path("test.pcf").c_str(), why, sizeof why));
  EXPECT_STREQ(why, "it does not open as an HDF file");

  // The writer: a product that loses its last bytes after the close fails its last line.
  swath_descriptor d = tp_make_descriptor("Test_One_Line");
  d.lines_per_scanset = 1;
  set_swath_metadata_writer([](met_bounds*, int32_t, const char* path, void*, int32_t) {
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    ASSERT_EQ(truncate(path, st.st_size / 2), 0);
  });
  tp_fill_cal(0);
  tp_fill_granhdr(&tp_gh);
  tp_fill_line(tp_fp, &tp_ln, 1);
  EXPECT_EQ(write_scanline(1, 1, 1, LID, &d, 0, 0, nullptr, &global_version), -1);
  EXPECT_NE(pcf.log().find(std::to_string(SW_PRODUCT_INCOMPLETE) + " SW_PRODUCT_INCOMPLETE"), std::string::npos)
      << pcf.log();
}

TEST_F(SwathIo, AProductClosedWithoutAMetadataWriterIsReported) {
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, 2, 45), 0);
  EXPECT_EQ(count_code(pcf.log(), SW_NO_METADATA_WRITER), 1);
  static int calls;
  calls = 0;
  set_swath_metadata_writer([](met_bounds*, int32_t, const char*, void*, int32_t) { ++calls; });
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, 2, 45), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(count_code(pcf.log(), SW_NO_METADATA_WRITER), 1);
}

TEST_F(SwathIo, MetadataBoundsFollowTheWrittenFootprints) {
  static met_bounds seen;
  set_swath_metadata_writer([](met_bounds* b, int32_t, const char*, void*, int32_t) { seen = *b; });
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, 2, 45), 0);
  // Times tp_gen(3, line, k, 0) = (3000 + 37 line + 11 k) / 4 for lines 1..6, k 0..4.
  EXPECT_EQ(seen.num_times, 6 * TP_XTRACK);
  EXPECT_DOUBLE_EQ(seen.tai_min, (3000 + 37 + 0) * 0.25);
  EXPECT_DOUBLE_EQ(seen.tai_max, (3000 + 37 * 6 + 44) * 0.25);
  // Latitudes (1000 + ...) / 4 lie beyond 90: every position is rejected and counted.
  EXPECT_EQ(seen.num_positions, 0);
  EXPECT_EQ(seen.num_bad_positions, 6 * TP_XTRACK);
}

// Where the fields' lines go: held for the granule (the large spectrum in blocks of lines),
// every field in blocks of lines, every field line by line.
struct buffering {
  int32_t field_buf, block_bytes;
};
constexpr buffering kBufferings[] = {{540000, 262144}, {0, 262144}, {0, 0}};

// A child writes the first 4 scan sets (12 lines) of 45 with the fields' lines going as `b`
// says, then ends through a fatal exit.
void write_12_lines_and_end(const buffering& b) {
  max_field_buf = b.field_buf;
  max_block_bytes = b.block_bytes;
  EXPECT_EXIT(
      {
        tp_fill_cal(45);
        tp_fill_granhdr(&tp_gh);
        for (int line = 1; line <= 12; ++line) {
          tp_fill_line(tp_fp, &tp_ln, line);
          if (write_scanline((line - 1) / TP_LPS + 1, (line - 1) % TP_LPS + 1, TP_SCANSETS, LID, &tp_desc, 0, 45,
                             nullptr, &global_version) != 0)
            _exit(3);   // a failed write: not the end under test
        }
        vesk_fatal_exit();
      },
      ::testing::ExitedWithCode(1), "");
}

TEST_F(SwathIo, RunEndingEarlyStillLeavesAReadableFile) {
  for (const buffering& b : kBufferings) {
    SCOPED_TRACE(std::to_string(b.field_buf) + " " + std::to_string(b.block_bytes));
    write_12_lines_and_end(b);
    // The file opens, and its 12 lines hold what was written (buffered fields and the lines of
    // a block not yet written included).
    int32_t n = 0;
    for (int line = 1; line <= 12; ++line) {
      std::memset(tp_fp, 0, sizeof tp_fp);
      std::memset(&tp_ln, 0, sizeof tp_ln);
      ASSERT_EQ(read_scanline((line - 1) / 3 + 1, (line - 1) % 3 + 1, &n, LID, &tp_desc, 0, 45, nullptr,
                              &global_version), 0);
      EXPECT_EQ(n, TP_SCANSETS);
      tp_fill_line(want_fp, &want_ln, line);
      EXPECT_EQ(std::memcmp(tp_fp, want_fp, sizeof tp_fp), 0) << line;
      EXPECT_EQ(std::memcmp(&tp_ln, &want_ln, sizeof tp_ln), 0) << line;
    }
    for (int line = 13; line <= TP_LINES; ++line)
      ASSERT_EQ(read_scanline((line - 1) / 3 + 1, (line - 1) % 3 + 1, &n, LID, &tp_desc, 0, 45, nullptr,
                              &global_version), 0);
    EXPECT_EQ(tp_desc.read_file_id, -1);
    EXPECT_NE(pcf.log().find("closed unfinished after line 12 of 135"), std::string::npos) << pcf.log();
  }
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Blocks of lines of every size, a block of the whole granule after line 1 included, make the
// file that line-by-line writes make, byte for byte: the data sets keep their places.
TEST_F(SwathIo, LinesWrittenInBlocksGiveTheSameFileAsLineByLine) {
  for (const int32_t buf : {540000, 0}) {
    SCOPED_TRACE(buf);
    max_field_buf = buf;
    max_block_bytes = 0;
    ASSERT_EQ(tp_write_granule(&tp_desc, LID, TP_SCANSETS, 45), 0);
    const std::string by_line = file_bytes(product());
    EXPECT_GT(by_line.size(), 100000u);
    for (const int32_t block : {1000, 5000, 262144, 1 << 24}) {
      SCOPED_TRACE(block);
      max_block_bytes = block;
      ASSERT_EQ(tp_write_granule(&tp_desc, LID, TP_SCANSETS, 45), 0);
      EXPECT_TRUE(file_bytes(product()) == by_line);
    }
  }
  max_field_buf = 540000;
  max_block_bytes = 5000;
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, TP_SCANSETS, 45), 0);
  read_and_compare(&tp_desc, LID, 45);
}

// The bytes of one element HDF itself fills an unwritten part of a data set of `type` with:
// a scratch file's data set with one of its two rows written.
std::vector<unsigned char> hdf_own_fill(const std::string& dir, int32 type) {
  const std::string path = dir + "/fill_oracle.hdf";
  const int32 sd = SDstart(path.c_str(), DFACC_CREATE);
  int32 dims[2] = {2, 1};
  const int32 sds = SDcreate(sd, "x", type, 2, dims);
  std::vector<unsigned char> row(8, 0x5A), fill(static_cast<size_t>(DFKNTsize(type)));
  int32 start[2] = {0, 0}, edge[2] = {1, 1};
  SDwritedata(sds, start, nullptr, edge, row.data());
  start[0] = 1;
  SDreaddata(sds, start, nullptr, edge, fill.data());
  SDendaccess(sds);
  SDend(sd);
  std::remove(path.c_str());
  return fill;
}

TEST_F(SwathIo, UnwrittenLinesOfAnUnfinishedGranuleHoldHdfsFill) {
  for (const buffering& b : kBufferings) {
    SCOPED_TRACE(std::to_string(b.field_buf) + " " + std::to_string(b.block_bytes));
    write_12_lines_and_end(b);
    const std::string dir = product().substr(0, product().rfind('/'));
    const int32 sd = SDstart(product().c_str(), DFACC_READ);
    ASSERT_NE(sd, FAIL);
    int32 count = 0, attrs = 0;
    ASSERT_NE(SDfileinfo(sd, &count, &attrs), FAIL);
    int checked = 0;
    for (int32 i = 0; i < count; ++i) {
      const int32 sds = SDselect(sd, i);
      char name[H4_MAX_NC_NAME];
      int32 rank = 0, dims[H4_MAX_VAR_DIMS], type = 0, n_attrs = 0;
      ASSERT_NE(SDgetinfo(sds, name, &rank, dims, &type, &n_attrs), FAIL);
      if (SDiscoordvar(sds) || dims[0] != TP_LINES) {
        SDendaccess(sds);
        continue;
      }
      const std::vector<unsigned char> fill = hdf_own_fill(dir, type);
      int32 start[H4_MAX_VAR_DIMS] = {}, edge[H4_MAX_VAR_DIMS];
      size_t values = 1;
      for (int32 r = 0; r < rank; ++r) values *= static_cast<size_t>(edge[r] = dims[r]);
      start[0] = 12;
      edge[0] = TP_LINES - 12;
      values = values / TP_LINES * edge[0];
      std::vector<unsigned char> data(values * fill.size());
      ASSERT_NE(SDreaddata(sds, start, nullptr, edge, data.data()), FAIL) << name;
      size_t bad = 0;
      for (size_t k = 0; k < values; ++k) bad += std::memcmp(&data[k * fill.size()], fill.data(), fill.size()) != 0;
      EXPECT_EQ(bad, 0u) << name;
      ++checked;
      SDendaccess(sds);
    }
    SDend(sd);
    EXPECT_GT(checked, 20);
  }
}

// ---- reader rules ------------------------------------------------------------------------

TEST_F(SwathIo, GeoTrackMustBeAMultipleOfTheLinesPerScanSet) {
  // Written with one line per scan set: 135 lines give 45 scan sets of 3, 134 lines none.
  swath_descriptor one = tp_make_descriptor();
  one.lines_per_scanset = 1;
  ASSERT_EQ(tp_write_granule(&one, LID, 135, 0), 0);
  ASSERT_EQ(tp_write_granule(&one, LID + 1, 134, 0), 0);
  int32_t n = 7;
  ASSERT_EQ(read_scanline(1, 1, &n, LID, &tp_desc, 0, 45, nullptr, &global_version), 0);
  EXPECT_EQ(n, 45);
  for (int line = 2; line <= TP_LINES; ++line)
    ASSERT_EQ(read_scanline((line - 1) / 3 + 1, (line - 1) % 3 + 1, &n, LID, &tp_desc, 0, 45, nullptr,
                            &global_version), 0);
  n = 7;
  EXPECT_EQ(read_scanline(1, 1, &n, LID + 1, &tp_desc, 0, 45, nullptr, &global_version), -1);
  EXPECT_NE(pcf.log().find("GeoTrack size 134 is not a multiple of 3"), std::string::npos);
  EXPECT_EQ(tp_desc.read_file_id, -1);
}

TEST_F(SwathIo, ReaderRefusesLinesBeyondTheFile) {
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, 2, 45), 0);
  int32_t n = 45;   // the caller believes in 45 scan sets
  ASSERT_EQ(read_scanline(1, 1, &n, LID, &tp_desc, 0, 45, nullptr, &global_version), 0);
  EXPECT_EQ(n, 2);
  n = 45;
  tp_line before = tp_ln;
  EXPECT_EQ(read_scanline(3, 1, &n, LID, &tp_desc, 0, 45, nullptr, &global_version), -1);
  EXPECT_EQ(std::memcmp(&before, &tp_ln, sizeof before), 0);
  EXPECT_EQ(read_scanline(1, 4, &n, LID, &tp_desc, 0, 45, nullptr, &global_version), -1);
  // The caller's count of 45 would keep the file open past its end; with the file's count
  // the last line closes it.
  n = 2;
  for (int line = 2; line <= 6; ++line)
    ASSERT_EQ(read_scanline((line - 1) / 3 + 1, (line - 1) % 3 + 1, &n, LID, &tp_desc, 0, 45, nullptr,
                            &global_version), 0);
  EXPECT_EQ(tp_desc.read_file_id, -1);
}

TEST_F(SwathIo, MissingNeighbourIsAbsentAndAListedUnreadableFileEndsTheRun) {
  EXPECT_EQ(swath_file_exists(LID + 50), 0);   // nothing listed
  EXPECT_EQ(global_version, 1);
  int32_t version = 2;
  EXPECT_EQ(swath_file_exists_by_version(LID, &version), 0);   // no second version listed
  int32_t n = 0;
  EXPECT_EQ(read_scanline(1, 1, &n, LID + 50, &tp_desc, 0, 0, nullptr, &global_version), -1);
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, 1, 45), 0);
  EXPECT_EQ(swath_file_exists(LID), 1);
  // Listed but not an HDF file.
  pcf.write_text("second.hdf", "not an HDF file\n");
  EXPECT_EXIT(swath_file_exists(LID + 1), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(read_scanline(1, 1, &n, LID + 1, &tp_desc, 0, 0, nullptr, &global_version),
              ::testing::ExitedWithCode(1), "");
}

// NaN and infinity never reach a product: the writer puts -9999.0 in their place and reports
// each field's count once, at the granule's last line.
TEST_F(SwathIo, NaNAndInfinityAreWrittenAsFillAndCounted) {
  max_field_buf = 100000;   // radiance held for the granule, spectrum written line by line
  tp_fill_cal(45);
  tp_fill_granhdr(&tp_gh);
  tp_gh.a_f64 = std::numeric_limits<double>::infinity();
  for (int ss = 1; ss <= 2; ++ss)
    for (int g = 1; g <= TP_LPS; ++g) {
      tp_fill_line(tp_fp, &tp_ln, (ss - 1) * 3 + g);
      tp_fp[1].radiance[2] = std::numeric_limits<float>::quiet_NaN();
      tp_fp[3].radiance[0] = -std::numeric_limits<float>::infinity();
      tp_fp[2].spectrum[7] = std::numeric_limits<float>::quiet_NaN();
      tp_fp[4].Latitude = std::numeric_limits<double>::quiet_NaN();
      ASSERT_EQ(write_scanline(ss, g, 2, LID, &tp_desc, 0, 45, nullptr, &global_version), 0);
    }
  const std::string log = pcf.log();
  for (const char* text : {"12 values of radiance were NaN or infinity; written as -9999.0",
                           "6 values of spectrum were NaN", "6 values of Latitude were NaN",
                           "1 values of a_f64 were NaN"})
    EXPECT_NE(log.find(text), std::string::npos) << text << log;
  EXPECT_EQ(count_code(log, SW_NONFINITE_WRITTEN), 4) << log;

  // The file itself holds the fill value.
  const int32_t fid = SWopen(const_cast<char*>(product().c_str()), DFACC_READ);
  ASSERT_NE(fid, -1);
  const int32_t sid = SWattach(fid, tp_desc.name);
  ASSERT_NE(sid, -1);
  float rad[6][TP_XTRACK][4] = {};
  int32_t start[3] = {0, 0, 0}, edge[3] = {6, TP_XTRACK, 4};
  ASSERT_EQ(SWreadfield(sid, const_cast<char*>("radiance"), start, nullptr, edge, rad), 0);
  double lat[6][TP_XTRACK] = {};
  ASSERT_EQ(SWreadfield(sid, const_cast<char*>("Latitude"), start, nullptr, edge, lat), 0);
  double a_f64 = 0.0;
  ASSERT_EQ(SWreadattr(sid, const_cast<char*>("a_f64"), &a_f64), 0);
  SWdetach(sid);
  SWclose(fid);
  for (int line = 0; line < 6; ++line) {
    EXPECT_EQ(rad[line][1][2], -9999.0f);
    EXPECT_EQ(rad[line][3][0], -9999.0f);
    EXPECT_EQ(rad[line][0][2], tp_gen<float>(10, line + 1, 0, 2));
    EXPECT_EQ(lat[line][4], -9999.0);
  }
  EXPECT_EQ(a_f64, -9999.0);
}

// A file that holds NaN and infinity (written by another program): the reader delivers the
// fill value and counts them.
TEST_F(SwathIo, NaNAndInfinityReadAsFillAndAreCounted) {
  print_LevelEXEC = 1;
  max_field_buf = 100000;   // radiance held for the granule, spectrum read line by line
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, 2), 0);
  {
    const int32_t fid = SWopen(const_cast<char*>(product().c_str()), DFACC_RDWR);
    ASSERT_NE(fid, -1);
    const int32_t sid = SWattach(fid, tp_desc.name);
    ASSERT_NE(sid, -1);
    const float nan = std::numeric_limits<float>::quiet_NaN(), minus_inf = -std::numeric_limits<float>::infinity();
    const double dnan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (int line = 0; line < 6; ++line) {
      int32_t one[3] = {1, 1, 1};
      int32_t at[3] = {line, 1, 2};
      ASSERT_EQ(SWwritefield(sid, const_cast<char*>("radiance"), at, nullptr, one, const_cast<float*>(&nan)), 0);
      at[1] = 3, at[2] = 0;
      ASSERT_EQ(SWwritefield(sid, const_cast<char*>("radiance"), at, nullptr, one, const_cast<float*>(&minus_inf)), 0);
      at[1] = 2, at[2] = 7;
      ASSERT_EQ(SWwritefield(sid, const_cast<char*>("spectrum"), at, nullptr, one, const_cast<float*>(&nan)), 0);
      at[1] = 4;
      ASSERT_EQ(SWwritefield(sid, const_cast<char*>("Latitude"), at, nullptr, one, const_cast<double*>(&dnan)), 0);
    }
    ASSERT_EQ(SWwriteattr(sid, const_cast<char*>("a_f64"), DFNT_FLOAT64, 1, const_cast<double*>(&inf)), 0);
    SWdetach(sid);
    SWclose(fid);
  }
  int32_t n = 0;
  for (int line = 1; line <= 6; ++line) {
    ASSERT_EQ(read_scanline((line - 1) / 3 + 1, (line - 1) % 3 + 1, &n, LID, &tp_desc, 0, 45, nullptr,
                            &global_version), 0);
    EXPECT_EQ(tp_fp[1].radiance[2], -9999.0f);
    EXPECT_EQ(tp_fp[3].radiance[0], -9999.0f);
    EXPECT_EQ(tp_fp[2].spectrum[7], -9999.0f);
    EXPECT_EQ(tp_fp[4].Latitude, -9999.0);
    EXPECT_EQ(tp_fp[0].radiance[2], tp_gen<float>(10, line, 0, 2));
    if (line == 1) {
      EXPECT_EQ(tp_gh.a_f64, -9999.0);
    }
  }
  const std::string log = pcf.log();
  // radiance is buffered: its 12 bad values of the granule are counted once, on line 1.
  EXPECT_NE(log.find("12 of 120 values of radiance were NaN or infinity"), std::string::npos) << log;
  EXPECT_NE(log.find("1 of 5000 values of spectrum were NaN or infinity"), std::string::npos) << log;
  EXPECT_NE(log.find("1 of 5 values of Latitude were NaN or infinity"), std::string::npos) << log;
  EXPECT_NE(log.find("NaN or infinity in attribute a_f64"), std::string::npos) << log;
}

// A product written with other tables than the reader's: fields missing or of another type
// or shape, attributes of another type or too long.
TEST_F(SwathIo, MismatchedOrMissingItemsAreFilledNeverOverrun) {
  static swath_field_entry other[] = {
      tp_field("granule_number", FC_GRANULE, NT_FLOAT64, TP_FP(f64)),            // type differs
      tp_field("qa_flag", FC_GRANULE, NT_CHAR8, TP_FP(spectrum), nullptr, 0, nullptr, 0, 4000),  // too long
      tp_field("a_i16", FC_GRANULE, NT_INT16, TP_GH(a_i16)),
      tp_field("radiance", FC_FULL_SWATH, NT_FLOAT64, TP_FP(spectrum), "Spectrum", 4),  // type differs
      tp_field("counts", FC_FULL_SWATH, NT_UINT16, TP_FP(counts), "Detector", 2, "Sample", 3),
      tp_field("color", FC_ALONG_TRACK, NT_CUSTOM_BASE + VT_COLOR_COUNTS, TP_LN(color)),
      // "prt" and "spectrum" absent; "counter" of another rank
      tp_field("counter", FC_FULL_SWATH, NT_INT32, TP_FP(i32)),
      swath_field_entry{}};
  static swath_dim_entry other_dims[] = {{"GeoTrack", -1, ""}, {"GeoXTrack", TP_XTRACK, ""},
                                         {"Detector", 2, ""},  {"Sample", 3, ""},
                                         {"Spectrum", 4, ""},  {nullptr, 0, nullptr}};
  swath_descriptor w = tp_make_descriptor();
  w.fields = other;
  w.dims = other_dims;
  w.cal_xtrack = 0;
  tp_fill_granhdr(&tp_gh);
  for (int line = 1; line <= 6; ++line) {
    tp_fill_line(tp_fp, &tp_ln, line);
    char* text = reinterpret_cast<char*>(tp_fp[0].spectrum);   // a 4000-byte "qa_flag"
    std::memset(text, 'x', 3999);
    text[3999] = '\0';
    ASSERT_EQ(write_scanline((line - 1) / 3 + 1, (line - 1) % 3 + 1, 2, LID, &w, 0, 0, nullptr, &global_version),
              0);
  }
  int32_t n = 0;
  for (int line = 1; line <= 6; ++line) {
    // Records hold garbage before each read: a field not delivered must not leave it.
    std::memset(tp_fp, 0x77, sizeof tp_fp);
    std::memset(&tp_ln, 0x77, sizeof tp_ln);
    if (line == 1) std::memset(&tp_gh, 0x77, sizeof tp_gh);
    ASSERT_EQ(read_scanline((line - 1) / 3 + 1, (line - 1) % 3 + 1, &n, LID, &tp_desc, 0, 45, nullptr,
                            &global_version), 0);
    EXPECT_GT(swath_read_missing_fields, 0);
    tp_fill_line(want_fp, &want_ln, line);
    for (int k = 0; k < TP_XTRACK; ++k) {
      for (int c = 0; c < 4; ++c) EXPECT_EQ(tp_fp[k].radiance[c], -9999.0f);
      for (int c = 0; c < TP_SPECTRUM; c += 333) EXPECT_EQ(tp_fp[k].spectrum[c], -9999.0f);
      for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(tp_fp[k].prt[s].bad_val, -9999);
        EXPECT_EQ(tp_fp[k].prt[s].x_scan, -9999);
      }
      EXPECT_EQ(tp_fp[k].i8, -127);
      EXPECT_EQ(tp_fp[k].u8, 254);
      EXPECT_EQ(tp_fp[k].u32, 4294967294u);
      EXPECT_EQ(tp_fp[k].tag[0], '\0');
      EXPECT_EQ(std::memcmp(tp_fp[k].counts, want_fp[k].counts, sizeof want_fp[k].counts), 0);   // same shape
    }
    EXPECT_EQ(tp_ln.counter, -9999);
    EXPECT_EQ(tp_ln.u16, 65534);
    EXPECT_EQ(tp_ln.nadir, -9999.0);
    EXPECT_EQ(std::memcmp(&tp_ln.color, &want_ln.color, offsetof(color_struct, prev_color)), 0);
    if (line == 1) {
      EXPECT_EQ(tp_gh.granule_number, -9999);           // float64 in the file
      EXPECT_EQ(tp_gh.qa_flag[0], '\0');                // 4000 bytes do not fit 24
      for (int i = 0; i < 24; ++i) EXPECT_EQ(tp_gh.qa_flag[i], '\0');
      EXPECT_EQ(tp_gh.a_i16, tp_gen<int16_t>(72, 0, 0, 0));
      EXPECT_EQ(tp_gh.a_u16, 65534);                    // absent
      EXPECT_EQ(tp_gh.chan_freq[3], -9999.0f);
      EXPECT_EQ(tp_gh.stats.min, -9999.0f);
      EXPECT_EQ(tp_gh.pkt[1].good, -9999);
    }
  }
  const std::string log = pcf.log();
  EXPECT_NE(log.find("Field radiance in the file: type 6"), std::string::npos) << log;
  EXPECT_NE(log.find("Attribute qa_flag in the file has type 4 and 4000 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("Attribute granule_number in the file has type 6 and 8 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("Dimension list differs from the tables"), std::string::npos) << log;
}

TEST_F(SwathIo, SwathOfAnotherNameIsNotRead) {
  swath_descriptor other = tp_make_descriptor("Another_Product");
  ASSERT_EQ(tp_write_granule(&other, LID, 1, 45), 0);
  int32_t n = 0;
  EXPECT_EQ(read_scanline(1, 1, &n, LID, &tp_desc, 0, 45, nullptr, &global_version), -1);
  EXPECT_NE(pcf.log().find("Swath Test_Swath_Product is not in"), std::string::npos);
  EXPECT_NE(pcf.log().find("which holds 1 swaths: Another_Product"), std::string::npos);
  EXPECT_EQ(tp_desc.read_file_id, -1);
}

TEST_F(SwathIo, ValuesAreTracedAtPrintLevelThree) {
  print_LevelEXEC = 3;
  max_field_buf = 50000;
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, 1, 45), 0);
  const std::string log = pcf.log();
  EXPECT_NE(log.find("Creating HDF-EOS Swath file"), std::string::npos);
  EXPECT_NE(log.find("Field prt of custom type Warm PRT counts"), std::string::npos);
  EXPECT_NE(log.find("Attribute qa_flag = Passed"), std::string::npos);
  EXPECT_NE(log.find("spectrum: 60000 bytes per granule exceed 50000; written 2 lines a call after line 1"),
            std::string::npos) << log;
  // Blocks off: line by line.
  max_block_bytes = 0;
  ASSERT_EQ(tp_write_granule(&tp_desc, LID, 1, 45), 0);
  EXPECT_NE(pcf.log().find("spectrum: 60000 bytes per granule exceed 50000; written line by line"), std::string::npos);
}

}  // namespace
