// Reader of the NCEP monthly climatology: months read from HDF4 files written here, files of
// the wrong shape or type refused, and the file closed on every path.
#include <gtest/gtest.h>

#include <mfhdf.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "l2_climatology.h"
#include "ncep_clim_reader.h"

namespace {

float ncep_value(int month, int level, int row, int col) {
  return 180.0f + 5.0f * month + 11.0f * level + 0.25f * row + 0.002f * col;
}

// An HDF4 file of `sets` data sets, the fourth (index 3) of the given sizes and type, filled
// with ncep_value; the others small dummies. True when it was written.
bool write_ncep_file(const std::string& path, std::vector<int32> dims, int32 type = DFNT_FLOAT32, int sets = 4) {
  const int32 sd = SDstart(path.c_str(), DFACC_CREATE);
  if (sd == FAIL) return false;
  bool ok = true;
  for (int s = 0; s < sets; ++s) {
    if (s < 3) {
      int32 n[1] = {4};
      const float v[4] = {1, 2, 3, 4};
      int32 start[1] = {0};
      const int32 id = SDcreate(sd, ("axis" + std::to_string(s)).c_str(), DFNT_FLOAT32, 1, n);
      ok = ok && id != FAIL && SDwritedata(id, start, nullptr, n, const_cast<float*>(v)) != FAIL;
      SDendaccess(id);
      continue;
    }
    const int32 id = SDcreate(sd, "temperature", type, int32(dims.size()), dims.data());
    size_t count = 1;
    for (int32 d : dims) count *= size_t(d);
    std::vector<float> f(count);
    for (size_t k = 0; k < count; ++k) {
      // Element indices in the order month, level, row, column (the last ones fastest).
      size_t r = k;
      int idx[4] = {0, 0, 0, 0};
      for (int d = int(dims.size()) - 1; d >= 0; --d) {
        idx[d + 4 - int(dims.size())] = int(r % size_t(dims[d]));
        r /= size_t(dims[d]);
      }
      f[k] = ncep_value(idx[0] + 1, idx[1] + 1, idx[2] + 1, idx[3] + 1);
    }
    std::vector<double> d(f.begin(), f.end());
    std::vector<int32> start(dims.size(), 0);
    void* data = type == DFNT_FLOAT32 ? static_cast<void*>(f.data()) : static_cast<void*>(d.data());
    ok = ok && id != FAIL && SDwritedata(id, start.data(), nullptr, dims.data(), data) != FAIL;
    SDendaccess(id);
  }
  return SDend(sd) != FAIL && ok;
}

size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class NcepClimFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nceptest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(NcepClimFiles, MonthsLandInTheSlice) {
  ASSERT_TRUE(write_ncep_file(path("ncep.hdf"), {12, 8, 73, 144}));
  for (int32_t month : {1, 7, 12}) {
    SCOPED_TRACE(month);
    std::vector<float> slice(NCEP_CLIM_SLICE, -1.0f);
    int32_t status = 99;
    const size_t fds = open_descriptors();
    read_ncep_clim(month, path("ncep.hdf").c_str(), slice.data(), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(open_descriptors(), fds);
    int bad = 0;
    for (int l = 1; l <= 8; ++l)
      for (int row = 1; row <= 73; ++row)
        for (int col = 1; col <= 144; ++col)
          bad += slice[((l - 1) * 73 + row - 1) * 144 + col - 1] != ncep_value(month, l, row, col);
    EXPECT_EQ(bad, 0);
  }
  // Straight into the global record's later slice.
  int32_t status = 99;
  read_ncep_clim(12, path("ncep.hdf").c_str(), &ncep_clim.slice_b[0][0][0], status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ncep_clim.slice_b[7][72][143], ncep_value(12, 8, 73, 144));
}

TEST_F(NcepClimFiles, RefusedFilesAndMonthsLeaveTheSliceAndCloseTheFile) {
  struct refusal_case {
    const char* what;
    std::vector<int32> dims;
    int32 type;
    int sets;
    int32_t month;
  };
  const refusal_case cases[] = {
      {"month 0", {12, 8, 73, 144}, DFNT_FLOAT32, 4, 0},
      {"month 13", {12, 8, 73, 144}, DFNT_FLOAT32, 4, 13},
      {"fewer latitudes", {12, 8, 72, 144}, DFNT_FLOAT32, 4, 3},
      {"more levels", {12, 9, 73, 144}, DFNT_FLOAT32, 4, 3},
      {"rank 3", {8, 73, 144}, DFNT_FLOAT32, 4, 1},
      {"double precision", {12, 8, 73, 144}, DFNT_FLOAT64, 4, 3},
      {"no fourth data set", {12, 8, 73, 144}, DFNT_FLOAT32, 3, 3},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = path(std::string(c.what) + ".hdf");
    ASSERT_TRUE(write_ncep_file(file, c.dims, c.type, c.sets));
    std::vector<float> slice(NCEP_CLIM_SLICE, -1.0f);
    int32_t status = 99;
    const size_t fds = open_descriptors();
    read_ncep_clim(c.month, file.c_str(), slice.data(), status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(open_descriptors(), fds);
    EXPECT_TRUE(std::all_of(slice.begin(), slice.end(), [](float v) { return v == -1.0f; }));
  }
  // Not a file of this kind, and no file at all.
  std::ofstream(path("text.hdf")) << "no data sets here\n";
  for (const std::string& file : {path("text.hdf"), path("absent.hdf")}) {
    int32_t status = 99;
    const size_t fds = open_descriptors();
    std::vector<float> slice(NCEP_CLIM_SLICE, -1.0f);
    read_ncep_clim(1, file.c_str(), slice.data(), status);
    EXPECT_EQ(status, -1) << file;
    EXPECT_EQ(open_descriptors(), fds) << file;
  }
}

}  // namespace
