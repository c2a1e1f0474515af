// Test support of the level-1A tests: the synthesised telemetry tables written into the
// test's directory and listed in its process-control file.
#pragma once
#include <gtest/gtest.h>

#include "dmap.h"
#include "dmap_synth.h"
#include "eu_convert.h"
#include "test_pcf.h"

// Writes the data map (of `instrument` as tablesynth_write_dmap takes it: -1 all APIDs, 0
// AMSU-A, 1 infrared and VIS, 2 HSB), the calibration curves and the polynomials of `tables`
// as datamap.txt, calcurves.txt and polynomials.txt in the directory of pcf and lists them
// (4001, 4009, 4010); pcf.install() is left to the caller. Fails when a file cannot be
// written.
inline ::testing::AssertionResult write_telemetry_tables(test_pcf& pcf, const synth_tables& tables, int instrument) {
  if (tablesynth_write_dmap(tables, pcf.path("datamap.txt").c_str(), instrument) != 0)
    return ::testing::AssertionFailure() << "cannot write " << pcf.path("datamap.txt");
  if (tablesynth_write_curves(tables, pcf.path("calcurves.txt").c_str()) != 0)
    return ::testing::AssertionFailure() << "cannot write " << pcf.path("calcurves.txt");
  if (tablesynth_write_polys(tables, pcf.path("polynomials.txt").c_str()) != 0)
    return ::testing::AssertionFailure() << "cannot write " << pcf.path("polynomials.txt");
  pcf.support_input(DMAP_LID, "datamap.txt")
      .support_input(CALCURVE_LID, "calcurves.txt")
      .support_input(POLYCONV_LID, "polynomials.txt");
  return ::testing::AssertionSuccess();
}
