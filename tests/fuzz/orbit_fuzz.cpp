// Fuzz targets: the ephemeris (FUZZ_ORBIT_FILE 0), attitude (1) and UT1 and polar-motion (2)
// files. The input is that file; the other two are the synthetic companions of the seeds.
// Positions, attitude and quaternions at times around the companions' span, the orbit
// metadata of the span, and the Earth rotation at those times use them.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "pgs_csc.h"
#include "pgs_eph.h"
#include "pgs_td.h"

#ifndef FUZZ_ORBIT_FILE
#define FUZZ_ORBIT_FILE 0
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const names[3] = {"orbit.eph", "attitude.att", "ut1pole.dat"};
  static const bool ready = [] {
    fuzz_setup();
    std::string paths[3];
    for (int k = 0; k < 3; ++k)
      paths[k] = k == FUZZ_ORBIT_FILE ? fuzz_dir() + "/" + names[k] : fuzz_data(names[k]);
    fuzz_use_pcf(fuzz_pcf_text("orbit.pcf", {{10501, paths[0]},
                                             {10502, paths[1]},
                                             {10401, paths[2]},
                                             {10301, fuzz_data("leap-seconds.list")}}));
    return true;
  }();
  (void)ready;
  fuzz_write(names[FUZZ_ORBIT_FILE], data, size);
  pgs_eph_reset();
  pgs_csc_reset();
  // The companions cover 2002-09-06 from 00:00 to 00:10 with two minutes of margin.
  const char* utc = "2002-09-06T00:00:00Z";
  double offsets[8];
  for (int i = 0; i < 8; ++i) offsets[i] = -200.0 + 117.3 * i;
  int32_t quality[8][2];
  double pos[8][3], vel[8][3], euler[8][3], rates[8][3], quat[8][4];
  PGS_EPH_EphemAttit(3333, 8, utc, offsets, 1, 1, quality, pos, vel, euler, rates, quat);
  PGS_EPH_EphemAttit(3333, 0, "2002-09-06T00:05:00.5Z", nullptr, 1, 0, quality, pos, vel, nullptr, nullptr, nullptr);
  int32_t orbits = 0, numbers[PGSd_EPH_MAX_ORBITS];
  char asc[PGSd_EPH_MAX_ORBITS][PGS_TD_UTC_TEXT_SIZE], desc[PGSd_EPH_MAX_ORBITS][PGS_TD_UTC_TEXT_SIZE];
  double lon[PGSd_EPH_MAX_ORBITS];
  const double span[2] = {0.0, 600.0};
  PGS_EPH_GetEphMet(3333, 2, utc, span, &orbits, numbers, asc, desc, lon);
  double eci[8][6] = {}, ecr[8][6];
  for (int i = 0; i < 8; ++i) eci[i][0] = 7.0e6;
  PGS_CSC_ECItoECR(8, utc, offsets, eci, ecr);
  return 0;
}
