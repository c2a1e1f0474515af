// Geolocation start-up: the synthetic parameter file read for each instrument, the mirror,
// detector and terrain field-of-view geometry built from it, the failures of a bad file with
// their messages, and the runs without ephemeris or attitude files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geo_test_support.h"

namespace {

constexpr double kTol = 1e-12;

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t p = text.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  if (p != std::string::npos) text.replace(p, from.size(), to);
  return text;
}

struct InitResult {
  pgs_status status;
  std::string log;
};

InitResult run_geo_init(GeoAnc& anc, int instrument, const geo_env_options& o) {
  test_pcf pcf;
  geo_env_install(pcf, o);
  const pgs_status st = geo_init(anc, instrument);
  return {st, pcf.log()};
}

bool logged(const std::string& log, long code) {
  std::string word(" ");
  word += std::to_string(code);
  word += ' ';
  return log.find(word) != std::string::npos;
}

TEST(GeoInit, ReadsTheSyntheticFileForEveryInstrument) {
  struct expect {
    int instrument;
    int footprints, reflectors, sensorPts, calViews, moonAngs;
    double step;
    int model, perim, hp, ifovs, stride;
  } cases[] = {
      {0, 30, 3, 3, 2, 3, 0.2, GEO_FP_GAUSSIAN, 8, 8, 5, 2},
      {1, 90, 1, 17, 4, 4, 1.0 / 44.625, GEO_FP_CIRCULAR_TOPHAT, 8, 0, 1, 1},
      {2, 90, 1, 1, 4, 4, 0.019, GEO_FP_GAUSSIAN, 8, 8, 3, 1},
  };
  for (const expect& e : cases) {
    SCOPED_TRACE(e.instrument);
    GeoAnc a{};
    const InitResult r = run_geo_init(a, e.instrument, {});
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_STREQ(a.verId, "GEOSYN_1.0");
    EXPECT_EQ(a.instrument, e.instrument);
    EXPECT_EQ(a.numFootprints, e.footprints);
    EXPECT_EQ(a.numReflectors, e.reflectors);
    EXPECT_EQ(a.numSensorPts, e.sensorPts);
    EXPECT_EQ(a.numCalViews, e.calViews);
    EXPECT_EQ(a.numMoonAngs, e.moonAngs);
    EXPECT_DOUBLE_EQ(a.fpTimeStep, e.step);
    EXPECT_EQ(a.dem.fpModelCode, e.model);
    EXPECT_EQ(a.dem.numPerimVecs, e.perim);
    EXPECT_EQ(a.dem.numHPVecs, e.hp);
    EXPECT_EQ(a.dem.numIFOVs, e.ifovs);
    EXPECT_EQ(a.dem.subSampleStride, e.stride);
    EXPECT_EQ(a.dem.numVecs, e.perim + e.hp + 1);
    EXPECT_EQ(a.dem.centreVecIdx, e.perim);
    EXPECT_EQ(a.dem.firstHPVecIdx, e.perim + 1);
    EXPECT_EQ(a.dem.numLWTypes, 8);
    EXPECT_DOUBLE_EQ(a.dem.LWType[2].equivLF, 0.5);
    EXPECT_DOUBLE_EQ(a.dem.LWType[4].uncorrSysErrLF, 0.25);
    EXPECT_DOUBLE_EQ(a.dem.DEMEEtopog, 30.0);
    EXPECT_EQ(a.dem.Resolution_90ARC, 1u);
    EXPECT_DOUBLE_EQ(a.ScanAngMin, -51.0);
    EXPECT_DOUBLE_EQ(a.amsuScanAngLimits[1].max, 0.5);
    EXPECT_NEAR(a.amsuNomA2.footprint[0], -48.333333, 1e-6);
    EXPECT_NEAR(a.amsuNomA1.BB, 178.333333, 1e-9);
    EXPECT_NEAR(a.amsuNomA2.SPACE[0], 83.333333, 1e-9);
    EXPECT_DOUBLE_EQ(a.Glint_Cutoff, 85.0);
    // Nominal mirrors: normal (sin 45, 0, cos 45), scan axes aligned with the spacecraft.
    for (int r = 0; r < a.numReflectors; ++r) {
      EXPECT_NEAR(a.reflector[r].refl0PosNormUnitVec[0], std::sqrt(0.5), kTol);
      EXPECT_NEAR(a.reflector[r].refl0PosNormUnitVec[2], std::sqrt(0.5), kTol);
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.reflector[r].scanAxisToSCFrame[i][j], i == j ? 1.0 : 0.0, kTol);
      // The terrain vectors: the centre is the boresight; perimeter and half-power rings lie
      // at half the clip and nominal widths around it (top-hat: the nominal width).
      const double* b = a.sensorPt[r].effBoreUnitVector;
      const double(*set)[3] = a.dem.refl[r].fovUVSet;
      EXPECT_NEAR(geo_angle_deg(set[a.dem.centreVecIdx], b), 0.0, 1e-9);
      const double perimHalf = (e.model == GEO_FP_GAUSSIAN ? a.dem.clipIFOVDeg : a.dem.nomIFOVDeg) / 2.0;
      for (int k = 0; k < a.dem.numPerimVecs; ++k) EXPECT_NEAR(geo_angle_deg(set[k], b), perimHalf, 1e-9) << k;
      for (int k = 0; k < a.dem.numHPVecs; ++k)
        EXPECT_NEAR(geo_angle_deg(set[a.dem.firstHPVecIdx + k], b), a.dem.nomIFOVDeg / 2.0, 1e-9) << k;
      // Neighbours on a ring are 360/n degrees apart around the boresight (-x here), and
      // the last closes the ring.
      if (a.dem.numPerimVecs > 0) {
        const int n = a.dem.numPerimVecs;
        auto az = [&](const double* v) { return std::atan2(v[2], v[1]) * 180.0 / M_PI; };
        double step = az(set[1]) - az(set[0]);
        step = std::remainder(step, 360.0);
        EXPECT_NEAR(std::fabs(step), 360.0 / n, 1e-9);
      }
    }
    for (int p = 0; p < a.numSensorPts; ++p) {
      const double* v = a.sensorPt[p].effBoreUnitVector;
      EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0, kTol) << p;
    }
    if (e.instrument == 0) {
      EXPECT_NEAR(a.reflector[0].normAMSUwt, 9.0 / 15.0, kTol);
      EXPECT_NEAR(a.reflector[1].normAMSUwt, 4.0 / 15.0, kTol);
      EXPECT_NEAR(a.reflector[2].normAMSUwt, 2.0 / 15.0, kTol);
    }
    if (e.instrument == 1) {
      EXPECT_NEAR(a.scanAngMeasSec, 0.0005, kTol);
      EXPECT_DOUBLE_EQ(a.xtrack_err[3], 0.6);
      EXPECT_DOUBLE_EQ(a.track_err[0], 0.5);
      EXPECT_DOUBLE_EQ(a.align_2_4_maxang, 0.8);
      EXPECT_DOUBLE_EQ(a.align_vis_vesk, 1.0);
      // Corners 0 and 1 (and 2 and 3) of a channel share their vector and differ in time.
      for (int c = 0; c < 4; ++c) {
        const GeoSensorPt* p = &a.sensorPt[1 + 4 * c];
        for (int j = 0; j < 3; ++j) {
          EXPECT_DOUBLE_EQ(p[0].effBoreUnitVector[j], p[1].effBoreUnitVector[j]);
          EXPECT_DOUBLE_EQ(p[2].effBoreUnitVector[j], p[3].effBoreUnitVector[j]);
        }
        EXPECT_DOUBLE_EQ(p[0].timeOffsetSec, -0.0095);
        EXPECT_DOUBLE_EQ(p[1].timeOffsetSec, 0.0095);
        // The +pitch and -pitch corners lie 1.1 degrees apart along the pitch direction.
        EXPECT_NEAR(geo_angle_deg(p[0].effBoreUnitVector, p[2].effBoreUnitVector), 1.1, 1e-9);
      }
    }
  }
}

TEST(GeoInit, RectangularModelHasFourCornerVectors) {
  geo_env_options o;
  // Rectangular top-hat for the infrared footprint; the circle's vertex count is ignored.
  o.param_text = replaced(geo_synth_text(), "1.1 1.1 0 1 1.0 1 VESK", "1.1 0.7 1 1 1.0 1 VESK");
  GeoAnc a{};
  const InitResult r = run_geo_init(a, 1, o);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(a.dem.numPerimVecs, 4);
  EXPECT_EQ(a.dem.numHPVecs, 0);
  EXPECT_EQ(a.dem.numVecs, 5);
  // b = (-1, 0, 0); Yaw(y) Pitch(p) b = (-cos p cos y, -cos p sin y, sin p) with p = 0.55,
  // y = 0.35 degrees (the mirror normal points along +x), signs by corner.
  const double p = 0.55 * M_PI / 180.0, y = 0.35 * M_PI / 180.0;
  const double sy[4] = {1, -1, -1, 1}, sp[4] = {1, 1, -1, -1};
  for (int k = 0; k < 4; ++k) {
    const double* v = a.dem.refl[0].fovUVSet[k];
    EXPECT_NEAR(v[0], -std::cos(p) * std::cos(y), 1e-12) << k;
    EXPECT_NEAR(v[1], -std::cos(p) * std::sin(sy[k] * y), 1e-12) << k;
    EXPECT_NEAR(v[2], std::sin(sp[k] * p), 1e-12) << k;
  }
}

TEST(GeoInit, ABadParameterFileFailsWithItsMessage) {
  const std::string base = geo_synth_text();
  auto lw_from_one = [&] {
    std::string t = base;
    const char* names[] = {"shallow ocean", "land", "coastline", "shallow inland water", "ephemeral water",
                           "deep inland water", "moderate ocean", "deep ocean"};
    for (int i = 7; i >= 0; --i) {
      const std::string key = "# " + std::string(names[i]);
      const size_t p = t.find(key);
      const size_t start = t.rfind('\n', p) + 1;
      t.replace(start, 1, std::to_string(i + 1));
    }
    return t;
  };
  struct bad_case {
    const char* what;
    int instrument;
    std::string text;
    long code;
  } cases[] = {
      {"no DEMFOVs block for the instrument", 2, replaced(base, "1.1 1.8 2 3 1.0 1 HSB", "1.1 1.8 2 3 1.0 1 HSB2"),
       GEO_DEMFOV_BELOW},
      {"LandH2OIndex counted from 1", 0, lw_from_one(), GEO_BAD_LW_INDEX},
      {"VIS channel 5", 1, replaced(base, "-9.5 9.5 -9.5 9.5 -0.55 0.55 0.0 4", "-9.5 9.5 -9.5 9.5 -0.55 0.55 0.0 5"),
       GEO_BAD_VIS_CHANNEL},
      {"wrong marker", 2, replaced(base, "EndGlintPar", "EndGlintPars"), GEO_BAD_MARKER},
      {"boresight sign", 0, replaced(base, "-1.0 0.0 0.0 AMSU-A12", "1.0 0.0 0.0 AMSU-A12"), GEO_BORESIGHT_SIGN},
      {"too many perimeter vectors", 1, replaced(base, "8 numVerts", "17 numVerts"), GEO_DEMFOV_ABOVE},
      {"too many IFOVs", 0, replaced(base, "3.3 5.4 2 5 1.0 2 AMSU", "3.3 5.4 2 13 1.0 2 AMSU"), GEO_DEMFOV_ABOVE},
      {"sub-sampling stride 0", 2, replaced(base, "1.1 1.8 2 3 1.0 1 HSB", "1.1 1.8 2 3 1.0 0 HSB"), GEO_DEMFOV_BELOW},
      {"unknown model code of the instrument", 2, replaced(base, "1.1 1.8 2 3 1.0 1 HSB", "1.1 1.8 7 3 1.0 1 HSB"),
       GEO_FP_MODEL},
      {"AMSU-A weights summing to zero", 0,
       replaced(replaced(replaced(base, "1.0 9.0 AMSU-A11", "1.0 1.0 AMSU-A11"), "1.0 4.0 AMSU-A12",
                         "1.0 -1.0 AMSU-A12"),
                "1.0 2.0 AMSU-A2", "1.0 0.0 AMSU-A2"),
       GEO_AMSU_WEIGHTS},
      {"zero boresight", 2,
       replaced(replaced(base, "-1.0 0.0 0.0 HSB", "0.0 0.0 0.0 HSB"), "0.000000 1.0 0.0 HSB", "0.000000 -1.0 0.0 HSB"),
       GEO_ZERO_BORESIGHT},
      // Terrain fields of view wider than any footprint: a 54-degree clip circle would read
      // a terrain region per footprint hundreds of times the size of a real one.
      {"clip width of 54 degrees", 0, replaced(base, "3.3 5.4 2 5 1.0 2 AMSU", "3.3 54 2 5 1.0 2 AMSU"),
       GEO_IFOV_TOO_WIDE},
      {"nominal width of 10.5 degrees", 1, replaced(base, "1.1 1.1 0 1 1.0 1 VESK", "10.5 1.1 0 1 1.0 1 VESK"),
       GEO_IFOV_TOO_WIDE},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    geo_env_options o;
    o.param_text = c.text;
    GeoAnc a{};
    const InitResult r = run_geo_init(a, c.instrument, o);
    EXPECT_EQ(r.status, GEO_INIT_FATAL);
    EXPECT_TRUE(logged(r.log, c.code)) << r.log;
    EXPECT_TRUE(logged(r.log, GEO_PARAM_BAD)) << r.log;
  }
}

TEST(GeoInit, HarmlessVariationsOfTheFile) {
  const std::string base = geo_synth_text();
  // A bad model code, or a width beyond the limit, in another instrument's block is never
  // looked at; a width at the limit is accepted.
  {
    geo_env_options o;
    o.param_text = replaced(replaced(base, "3.3 5.4 2 5 1.0 2 AMSU", "3.3 54 2 5 1.0 2 AMSU"), "1.1 1.8 2 3 1.0 1 HSB",
                            "1.1 10.0 2 3 1.0 1 HSB");
    GeoAnc a{};
    const InitResult r = run_geo_init(a, 2, o);
    EXPECT_EQ(r.status, 0) << r.log;
  }
  {
    geo_env_options o;
    o.param_text = replaced(base, "3.3 5.4 2 5 1.0 2 AMSU", "3.3 5.4 9 5 1.0 2 AMSU");
    GeoAnc a{};
    const InitResult r = run_geo_init(a, 2, o);
    EXPECT_EQ(r.status, 0) << r.log;
  }
  // An HSB or AMSU-A run stops after the sensors: the VIS sections may be anything.
  for (int instrument : {0, 2}) {
    geo_env_options o;
    o.param_text = base.substr(0, base.find("# VIS corners")) + "anything at all\n";
    GeoAnc a{};
    const InitResult r = run_geo_init(a, instrument, o);
    EXPECT_EQ(r.status, 0) << r.log;
  }
  // The 90-arc-second switch off: both resolution switches 0 and a warning.
  {
    geo_env_options o;
    o.param_text = replaced(base, "1.0 5.0 1", "1.0 5.0 0");
    GeoAnc a{};
    const InitResult r = run_geo_init(a, 1, o);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(a.dem.Resolution_switch_VESK, 0.0);
    EXPECT_EQ(a.dem.Resolution_switch_AMSU, 0.0);
    EXPECT_TRUE(logged(r.log, GEO_RES90_OFF)) << r.log;
  }
  // Tags are compared as whole words: a block of an unknown tag is read and dropped.
  {
    geo_env_options o;
    o.param_text = replaced(base, "0.000000 0.000000 0.000000 HSB", "5.000000 0.000000 0.000000 HSBX");
    GeoAnc a{};
    const InitResult r = run_geo_init(a, 2, o);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_NEAR(a.reflector[0].scanAxisToSCFrame[1][1], 1.0, kTol);
  }
}

TEST(GeoInit, StructureMountingTurnsTheScanAxis) {
  geo_synth_options so;
  so.structureRPY[0] = 2.0;
  so.mirrorDev45 = 1.0;
  geo_env_options o;
  o.param_text = geo_synth_text(so);
  GeoAnc a{};
  const InitResult r = run_geo_init(a, 2, o);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_NEAR(a.reflector[0].scanAxisToSCFrame[1][2], -std::sin(2.0 * M_PI / 180.0), kTol);
  EXPECT_NEAR(a.reflector[0].refl0PosNormUnitVec[0], std::sin(46.0 * M_PI / 180.0), kTol);
  EXPECT_NEAR(a.reflector[0].refl0PosNormUnitVec[2], std::cos(46.0 * M_PI / 180.0), kTol);
}

TEST(GeoInit, MissingFilesAndInstrument) {
  // No ephemeris file: nothing else read (no parameter file is listed), the granule header
  // keeps its fill values with the missing-ephemeris bit.
  {
    geo_env_options o;
    o.ephemeris = false;
    o.param_file = false;
    o.dem = false;
    granhdr_amsu = {};
    GeoAnc a{};
    const InitResult r = run_geo_init(a, 0, o);
    EXPECT_EQ(r.status, GEO_NO_EPHEMERIS_FILES);
    EXPECT_EQ(NoEPH_Files, 1);
    EXPECT_TRUE(logged(r.log, GEO_NO_EPH_LISTED)) << r.log;
    EXPECT_EQ(granhdr_amsu.head.orbitgeoqa, 4u);
    EXPECT_EQ(granhdr_amsu.head.start_orbit, -9999);
    EXPECT_EQ(granhdr_amsu.head.eq_x_tai, -9999.0);
    EXPECT_EQ(granhdr_amsu.head.num_demgeoqa, -9999);
    EXPECT_EQ(granhdr_amsu.head.LocTimeGranuleCen, -9999);
  }
  // No attitude file.
  {
    geo_env_options o;
    o.attitude = false;
    o.param_file = false;
    o.dem = false;
    granhdr_vis = {};
    GeoAnc a{};
    const InitResult r = run_geo_init(a, 1, o);
    EXPECT_EQ(r.status, GEO_NO_ATTITUDE_FILES);
    EXPECT_EQ(NoATT_Files, 1);
    EXPECT_EQ(NoEPH_Files, 0);
    EXPECT_TRUE(logged(r.log, GEO_NO_ATT_LISTED)) << r.log;
    EXPECT_EQ(granhdr_vis.align_vis_vesk, -9999.0f);
    EXPECT_EQ(granhdr_vis.xtrack_err[2], -9999.0f);
    EXPECT_EQ(granhdr_vis.head.orbitgeoqa, 4u);
  }
  // No parameter file: fatal.
  {
    geo_env_options o;
    o.param_file = false;
    GeoAnc a{};
    const InitResult r = run_geo_init(a, 2, o);
    EXPECT_EQ(r.status, GEO_INIT_FATAL);
    EXPECT_TRUE(logged(r.log, GEO_PARAM_OPEN)) << r.log;
  }
  // An instrument outside 0..2.
  {
    GeoAnc a{};
    const InitResult r = run_geo_init(a, 3, {});
    EXPECT_EQ(r.status, GEO_INIT_FATAL);
    EXPECT_TRUE(logged(r.log, GEO_BAD_INSTRUMENT)) << r.log;
  }
}

TEST(GeoInit, PrintLevelThreeListsMarkersTagsAndValues) {
  geo_env_options o;
  o.print_level = 3;
  GeoAnc a{};
  const InitResult r = run_geo_init(a, 1, o);
  ASSERT_EQ(r.status, 0) << r.log;
  for (long code : {GEO_INIT_ENTER, GEO_INIT_EXIT, GEO_MARKER_READ, GEO_TAG_READ, GEO_LIST_TEXT, GEO_LIST_REAL,
                    GEO_LIST_INT, GEO_LIST_VECTOR_IDX, GEO_LIST_REAL_IDX, GEO_DEM_OPENING})
    EXPECT_TRUE(logged(r.log, code)) << code;
  // Every message expanded with its own format (no fallback text).
  EXPECT_EQ(r.log.find("does not fit"), std::string::npos) << r.log;
  EXPECT_EQ(r.log.find("no message text"), std::string::npos) << r.log;
}

// The mirror reflection: a 45-degree mirror turning about x reflects a boresight along -x
// into (0, sin t, cos t) at scan angle t; a mirror off 45 degrees by d tilts the view by 2d
// about y; a scan axis rolled by r shifts the scan angle by -r.
TEST(GeoGeometry, MirrorReflection) {
  struct mirror_case {
    double dev45, roll;
  } mirrors[] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 3.0}};
  for (const mirror_case& m : mirrors) {
    GeoAnc a{};
    ASSERT_EQ(geo_set_instrument(a, 2), 0);
    RawDevice d{};
    d.rawReflec[0].isNormalAlongPlusX = 1;
    d.rawReflec[0].refAngDev45 = m.dev45;
    d.struc[0].scToInstrRPY[0] = m.roll;
    ASSERT_EQ(setAncReflectorParams(a, d), 0);
    const double s[1][3] = {{-1.0, 0.0, 0.0}};
    for (double t : {-49.5, -30.0, -1.1, 0.0, 0.55, 12.0, 45.0, 76.0, 180.0}) {
      double v[1][3];
      reflSensorUnitVecs(a, 1, s, 0, t, v);
      const double tilt = 2.0 * m.dev45 * M_PI / 180.0;
      const double ang = (t - m.roll) * M_PI / 180.0;
      // The tilt comes first (about y, in the mirror's own frame), then the scan.
      const double expect[3] = {std::sin(tilt), std::cos(tilt) * std::sin(ang), std::cos(tilt) * std::cos(ang)};
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[0][k], expect[k], 1e-12) << "t " << t << " dev " << m.dev45;
    }
  }
}

}  // namespace
