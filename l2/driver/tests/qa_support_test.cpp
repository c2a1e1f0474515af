// The QA-support file writer: refusals, the data sets and labels as an independent HDF4
// reader (pyhdf) sees them, the byte order of the stored records (numpy dtypes at the
// layouts' offsets), and a failing write that leaves the counters.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "qa_support.h"
#include "ret_parm.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

// The writer keeps its state between calls and allows one file per run, so the state is reset on
// both sides of a test. The destructor body runs before pcf is destroyed, which leaves the file
// list in place for the final reset.
struct qa_file {
  test_pcf pcf;
  qa_file() {
    pcf.output(QA_SUPPORT_LID, "qa.hdf");
    pcf.install();
    qa_support_reset();
    std::memset(qafile, 0, sizeof qafile);
  }
  ~qa_file() { qa_support_reset(); }
  std::string file() const { return pcf.path("qa.hdf"); }
};

int32_t write(int32_t type, const char* label, int32_t size, const void* record) {
  return write_qa_support(qafile, type, label, size, record);
}

TEST(QaSupport, RefusalsCreateNothing) {
  qa_file q;
  // The close with nothing written.
  EXPECT_EQ(write(0, " ", QA_SUPPORT_CLOSE, scan_set_data), -1);
  EXPECT_NE(q.pcf.log().find("write_qa_support: Nothing to do."), std::string::npos);
  // Types outside 0..9.
  const level2_data r{};
  // The nearest values on either side of the accepted range.
  for (int32_t type : {10, -1}) {
    EXPECT_EQ(write(type, "x", sizeof r, &r), -1) << type;
    EXPECT_NE(q.pcf.log().find("Type needs to be between 0 and 9 (" + std::to_string(type) + ")"), std::string::npos);
  }
  // A refused call may not create the file, count bytes or leave it open.
  EXPECT_FALSE(std::filesystem::exists(q.file()));
  const qa_support_counts c = qa_support_state();
  EXPECT_EQ(c.bytes, 0);
  EXPECT_FALSE(c.open);
}

TEST(QaSupport, RecordsAndLabelsAsAnHdfReaderSeesThem) {
  qa_file q;
  // The larger records live on the heap, one ret_parm alone taking 302152 bytes. They are zeroed
  // with memset because the writer stores whole records, padding included.
  auto l2 = std::make_unique<level2_data[]>(2);
  std::memset(l2.get(), 0, 2 * sizeof(level2_data));
  // The test values are exact in binary floating point, for example 0.25, 33.125 and 42.75, so the
  // text printed by the script can be compared digit for digit.
  l2[0].Time = 3.5e8 + 0.25;
  l2[0].Latitude = -33.125;
  l2[0].TAirStd[0] = 251.5f;
  l2[1].Time = 3.5e8 + 8.0;
  l2[1].Latitude = 12.5;
  auto rp = std::make_unique<ret_parm>();
  std::memset(rp.get(), 0, sizeof(ret_parm));
  rp->nedn_cc[0] = 0.125f;
  rp->spots[0].geo.Time = 4.0e8;
  rp->spots[0].radiances[2] = 42.75f;
  auto spot = std::make_unique<vesk_l1b_footprint>();
  std::memset(spot.get(), 0, sizeof(vesk_l1b_footprint));
  spot->geo.Latitude = 45.5;
  spot->nfill_chan = 21;
  spot->radiances[0] = 87.25f;
  spot->vesk_tune_cor[0] = -0.5f;
  amsu_l1b_footprint amsu{};
  amsu.Time = 3.5e8;
  amsu.brightness_temp[0] = 230.5f;
  amsu.amsu_tune_cor[0] = 0.75f;
  hsb_l1b_footprint hsb{};
  hsb.brightness_temp[1] = 260.25f;

  char label[QA_SUPPORT_LABEL];
  // The first two numbers are padded to three digits, and the description keeps its own comma.
  qa_support_label(label, 1, 1, "Input_Radiance_Data,File", "Level_2_Main", 1512);
  EXPECT_STREQ(label, "ScanSet=001,Footprint=001,Desc=Input_Radiance_Data,File,File=Level_2_Main,Line=1512");
  EXPECT_EQ(write(1, label, sizeof amsu, &amsu), 0);
  EXPECT_EQ(write(0, "spot", sizeof(vesk_l1b_footprint), spot.get()), 0);
  EXPECT_EQ(write(2, "hsb", sizeof hsb, &hsb), 0);
  EXPECT_EQ(write(4, "first", sizeof(level2_data), &l2[0]), 0);
  // A label of more than 128 characters without a terminating NUL inside its 128 bytes.
  char long_label[QA_SUPPORT_LABEL + 8];
  std::memset(long_label, 'L', sizeof long_label);
  // The terminator sits at the very end, so all 128 bytes of the label field are filled with L and
  // the rest must be cut off; the script later reads back 128 characters.
  long_label[sizeof long_label - 1] = 0;
  EXPECT_EQ(write(4, long_label, sizeof(level2_data), &l2[1]), 0);
  EXPECT_EQ(write(5, "parm", sizeof(ret_parm), rp.get()), 0);
  // The caller's records are left in their own byte order.
  EXPECT_EQ(l2[0].Latitude, -33.125);
  EXPECT_EQ(spot->nfill_chan, 21);
  EXPECT_EQ(std::string(qafile), q.file());
  const qa_support_counts c = qa_support_state();
  EXPECT_EQ(c.records[4], 2);
  // Only the record bytes count, not the labels: 440 + 19216 + 280 + 34976 + 302152 = 357064.
  EXPECT_EQ(c.bytes, int64_t{440} + 19216 + 280 + 2 * 17488 + 302152);
  // The file is closed before the script opens it. Unlike the close in the refusal test, this one
  // has records behind it and returns 0.
  EXPECT_EQ(write(0, " ", QA_SUPPORT_CLOSE, scan_set_data), 0);
  EXPECT_EQ(write(4, "after", sizeof(level2_data), &l2[0]), -1) << "one file per run";

  bool ok = false;
  // The data sets hold plain 8-bit integers, so the HDF library converts nothing and the script
  // must decode each field itself, big-endian, at its byte offset. Rows follow each other in the
  // joined bytes: 17488 is the Time of the second Level2_data record and 17496 its Latitude. In
  // zorb_ret_data the first spot starts at 129208; its radiances begin 136 bytes further on, and 8
  // more reach radiances[2]. Blanks in the set names become underscores so that each name prints
  // as one word.
  const std::string out = run_python(R"(
import numpy as np
from pyhdf.SD import SD, SDC
f = SD(")" + q.file() + R"(", SDC.READ)
print("build", "BuildVersion" in f.attributes(), f.attributes()["BuildVersion"].startswith("V"))
for name, info in sorted(f.datasets().items()):
    s = f.select(name)
    n, rank, dims, typ, _ = s.info()
    print("set", name.replace(" ", "_"), rank, dims[0], dims[1], typ)
def rows(name):
    return np.array(f.select(name).get(), dtype=np.int8).tobytes()
def at(b, off, dt):
    return np.frombuffer(b, dtype=dt, count=1, offset=off)[0]
l2 = rows("Level2_data")
print("l2", at(l2, 0, ">f8"), at(l2, 8, ">f8"), at(l2, 1904, ">f4"), at(l2, 17488, ">f8"), at(l2, 17496, ">f8"))
v = rows("Radiance_data_vesk")
print("vesk", at(v, 8, ">f8"), at(v, 120, ">i4"), at(v, 136, ">f4"), at(v, 9656, ">f4"))
a = rows("Radiance_data_amsu")
print("amsu", at(a, 0, ">f8"), at(a, 116, ">f4"), at(a, 308, ">f4"))
h = rows("Radiance_data_hsb")
print("hsb", at(h, 120, ">f4"))
p = rows("zorb_ret_data")
print("parm", at(p, 9592, ">f4"), at(p, 129208, ">f8"), at(p, 129208 + 136 + 8, ">f4"))
lab = f.select("Label for Level2_data").get()
def text(row):
    return bytes(np.array(row).view(np.uint8)).rstrip(b"\0").decode()
print("label0", text(lab[0]))
print("label1", len(text(lab[1])), set(text(lab[1])))
print("amsulabel", text(f.select("Label for Radiance_data_amsu").get()[0]))
)",
                                     &ok);
  ASSERT_TRUE(ok) << out;
  EXPECT_NE(out.find("build True True"), std::string::npos) << out;
  // Data sets: 8-bit integer (20) [rows] x [record size]; labels character (4) [rows] x [128].
  for (const char* line : {"set Level2_data 2 2 17488 20", "set Label_for_Level2_data 2 2 128 4",
                           "set Radiance_data_vesk 2 1 19216 20", "set Radiance_data_amsu 2 1 440 20",
                           "set Radiance_data_hsb 2 1 280 20", "set zorb_ret_data 2 1 302152 20",
                           "set Label_for_zorb_ret_data 2 1 128 4"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_NE(out.find("l2 350000000.25 -33.125 251.5 350000008.0 12.5"), std::string::npos) << out;
  EXPECT_NE(out.find("vesk 45.5 21 87.25 -0.5"), std::string::npos) << out;
  EXPECT_NE(out.find("amsu 350000000.0 230.5 0.75"), std::string::npos) << out;
  EXPECT_NE(out.find("hsb 260.25"), std::string::npos) << out;
  EXPECT_NE(out.find("parm 0.125 400000000.0 42.75"), std::string::npos) << out;
  // The newline in the pattern makes sure that nothing follows the five characters.
  EXPECT_NE(out.find("label0 first\n"), std::string::npos) << out;
  EXPECT_NE(out.find("label1 128 {'L'}"), std::string::npos) << out;
  EXPECT_NE(out.find("amsulabel ScanSet=001,Footprint=001,Desc=Input_Radiance_Data,File,File=Level_2_Main,Line=1512"),
            std::string::npos)
      << out;
}

// The first record of type 6 is 100 bytes long; the 200-byte one then fails inside SDwritedata.
// Counters may move only after a successful write, so both the record count and the byte total
// must equal those taken before.
TEST(QaSupport, LargerRecordOfAUserTypeFailsAndLeavesTheCounters) {
  qa_file q;
  char small[100] = {1}, large[200] = {2};
  EXPECT_EQ(write(6, "small", sizeof small, small), 0);
  const qa_support_counts before = qa_support_state();
  const int32_t st = write(6, "large", sizeof large, large);
  EXPECT_NE(st, 0);
  EXPECT_NE(q.pcf.log().find("SDwritedata (data) return code"), std::string::npos);
  const qa_support_counts after = qa_support_state();
  EXPECT_EQ(after.records[6], before.records[6]);
  EXPECT_EQ(after.bytes, before.bytes);
  // The file stays usable.
  EXPECT_EQ(write(6, "again", sizeof small, small), 0);
  // Two, for the small records; the failed one is not in the count.
  EXPECT_EQ(qa_support_state().records[6], 2);
  EXPECT_EQ(write(0, " ", QA_SUPPORT_CLOSE, scan_set_data), 0);
}

}  // namespace
