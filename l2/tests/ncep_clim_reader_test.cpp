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
#include "l2in_clim.h"
#include "ncep_clim_reader.h"

namespace {

using l2in::ncep_value;

// An HDF4 file of `sets` data sets, the fourth (index 3) of the given sizes and type, filled
// with ncep_value; the others small dummies (the maker of the level-2 test inputs). True
// when it was written.
bool write_ncep_file(const std::string& path, std::vector<int32> dims, int32 type = DFNT_FLOAT32, int sets = 4) {
  l2in::ncep_clim_options o;
  o.dims.assign(dims.begin(), dims.end());
  o.type = type;
  o.sets = sets;
  return l2in::write_sd_file(path, l2in::make_ncep_clim(o), nullptr);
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
