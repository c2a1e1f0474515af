// Test support of the final retrieval's start-up: the retrieval grid of the tests and a
// reader of a numbered unit (a namelist group reader, load_olr) run on a listed file.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "l2coef_model.h"
#include "l2final_model.h"
#include "level2_records.h"
#include "pgs_io_unit.h"

namespace final_test {

// The 100-level retrieval grid: levels 2-101 of the coefficient files' model grid.
inline std::vector<float> retrieval_grid() {
  std::vector<float> g;
  for (int l = 2; l <= l2coef::MODEL_LEVELS; ++l) g.push_back(static_cast<float>(l2coef::model_pressure(l)));
  return g;
}

// Opens version 1 of lid as text, runs reader(unit, status) and closes it; returns the status.
inline int32_t read_unit(int32_t lid, void (*reader)(const int32_t&, int32_t&)) {
  const int32_t mode = PGSd_IO_Gen_RSeqFrm, recl = 0, version = 1;
  int32_t unit = 0, status = 99;
  EXPECT_EQ(pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version), 0);
  reader(unit, status);
  pgs_io_gen_closef_(&unit);
  return status;
}

}  // namespace final_test
