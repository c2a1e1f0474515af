// Test support for the geolocation calls: a process-control file listing the shipped
// leap-second table (10301) and an ephemeris (10501), attitude (10502) and UT1 (10401) file
// written from the synthesiser's closed-form orbit into the fixture's directory.
#pragma once
#include <string>

#include "orbit_files.h"
#include "pgs_cbp.h"
#include "pgs_csc.h"
#include "pgs_eph.h"
#include "pgs_td.h"
#include "test_pcf.h"

struct geo_setup {
  std::string start = "2002-09-06T00:00:00Z";   // covered span: start - margin .. start + span
  double span = 4 * 3600.0;
  double margin = 6000.0;
  double step = 30.0;
  double yaw = 0, roll = 0, pitch = 0;   // radians
  double dut1 = 0, xp = 0, yp = 0;       // s, arcsec
  bool ephemeris = true, attitude = true, ut1 = true;
};

inline double utc_to_tai(const std::string& utc) {
  double t = 0;
  PGS_TD_UTCtoTAI(utc.c_str(), &t);
  return t;
}

inline std::string tai_to_utc(double tai) {
  char b[PGS_TD_UTC_TEXT_SIZE] = "";
  PGS_TD_TAItoUTC(tai, b);
  return b;
}

class geo_fixture {
 public:
  test_pcf pcf;
  orbit_params orbit;
  double t_start = 0;   // TAI93 of setup.start

  explicit geo_fixture(const geo_setup& s = geo_setup{}) {
    reset_all();
    pcf.file("SUPPORT INPUT FILES", 10301, "leap-seconds.list", 1, std::string(SOURCE_DIR) + "/data");
    pcf.install();   // leap seconds for the conversions below
    pgs_td_reset();
    t_start = utc_to_tai(s.start);
    orbit = orbit_sun_synchronous(utc_to_tai("2002-05-04T00:00:00Z"), 1, 13.5);
    const double t0 = t_start - s.margin, t1 = t_start + s.span;
    if (s.ephemeris) {
      write_ephemeris_file(pcf.path("orbit.eph").c_str(), orbit, t0, t1, s.step);
      pcf.file("SUPPORT INPUT FILES", 10501, "orbit.eph");
    }
    if (s.attitude) {
      write_attitude_file(pcf.path("attitude.att").c_str(), t0, t1, 60.0, s.yaw, s.roll, s.pitch);
      pcf.file("SUPPORT INPUT FILES", 10502, "attitude.att");
    }
    if (s.ut1) {
      const long mjd = static_cast<long>(std::floor(t_start / 86400.0 + 48988.0));
      write_ut1_file(pcf.path("ut1pole.dat").c_str(), mjd - 2, mjd + 3, s.dut1, s.xp, s.yp);
      pcf.file("SUPPORT INPUT FILES", 10401, "ut1pole.dat");
    }
    pcf.install();
    reset_all();
  }
  ~geo_fixture() { reset_all(); }

  static void reset_all() {
    pgs_td_reset();
    pgs_eph_reset();
    pgs_csc_reset();
  }
  std::string utc(double tai) const { return tai_to_utc(tai); }
};

inline bool is_no_value(double v) { return std::fabs(v / PGSd_GEO_ERROR_VALUE - 1.0) < 1e-6; }
