// Test support of the terrain tests and the terrain benchmark: a geolocation state with one
// 45-degree mirror (scan angle t looks along (0, sin t, cos t) in the spacecraft frame) and
// a terrain footprint model, ground positions of a scan angle on the toolkit's orbit, and
// the time at which a scan angle crosses a latitude going north.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "geo_fixture.h"
#include "geo.h"
#include "geo_terrain.h"
#include "dem_synth.h"
#include "pgs_dem.h"

namespace terrain_fx {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDeg = kPi / 180.0;

}  // namespace terrain_fx

// The footprint model of a terrain state (the defaults: the infrared terrain model of the
// synthetic geolocation parameter file).
struct terrain_setup {
  int32_t instrument = GEO_VESK;
  int32_t model = GEO_FP_CIRCULAR_TOPHAT;
  double nom = 1.1, clip = 1.1;
  int32_t numIFOVs = 1, numPerim = 8, numHP = 0, stride = 1;
  double resSwitch = 1.0;   // the resolution switch of both instrument kinds
};

// Fills anc (from zero) with the mirror geometry, 90 footprints and the terrain model of s,
// with its perimeter vectors made.
inline void terrain_anc(GeoAnc& anc, const terrain_setup& s = {}) {
  using terrain_fx::kDeg;
  anc = GeoAnc{};
  anc.instrument = s.instrument;
  anc.numReflectors = 1;
  anc.numSensorPts = 1;
  anc.numFootprints = 90;
  anc.fpTimeStep = s.instrument == GEO_VESK ? 1.0 / 44.625 : 0.019;
  anc.reflector[0].refl0PosNormUnitVec[0] = std::sin(45 * kDeg);
  anc.reflector[0].refl0PosNormUnitVec[2] = std::cos(45 * kDeg);
  for (int k = 0; k < 3; ++k) anc.reflector[0].scanAxisToSCFrame[k][k] = 1.0;
  anc.sensorPt[0].effBoreUnitVector[0] = -1.0;
  GeoDEM& d = anc.dem;
  d.fpModelCode = s.model;
  d.numPerimVecs = s.model == GEO_FP_RECTANGULAR_TOPHAT ? 4 : s.numPerim;
  d.numHPVecs = s.model == GEO_FP_GAUSSIAN ? s.numHP : 0;
  d.numIFOVs = s.numIFOVs;
  d.iFOVTimeStretchMult = 1.0;
  d.subSampleStride = s.stride;
  d.nomIFOVDeg = s.nom;
  d.clipIFOVDeg = s.clip;
  d.numLWTypes = GEO_NUM_LW_TYPES;
  const double lw[8][3] = {{0, 0, 0.01},     {1, 0, 0.01},    {0.5, 0.05, 0.2}, {0, 0.02, 0.05},
                           {0.5, 0.1, 0.25}, {0, 0.01, 0.02}, {0, 0, 0.01},     {0, 0, 0}};
  for (int t = 0; t < 8; ++t) d.LWType[t] = {lw[t][0], lw[t][1], lw[t][2]};
  d.DEMEEtopog = 30.0;
  d.DEMEELandFrac = 0.02;
  d.Resolution_switch_VESK = d.Resolution_switch_AMSU = s.resSwitch;
  d.Resolution_90ARC = 1;
  d.numVecs = d.numPerimVecs + d.numHPVecs + 1;
  d.centreVecIdx = d.numPerimVecs;
  d.firstHPVecIdx = d.numPerimVecs + 1;
  RawDevice raw{};
  raw.rawReflec[0].isNormalAlongPlusX = 1;
  makePerimVecSet(anc, raw);
}

// Ground position (degrees) of scan angle a at TAI t, located by the toolkit; false when it
// cannot be located.
inline bool terrain_locate(const GeoAnc& anc, double t, double a, double* lat, double* lon) {
  using terrain_fx::kDeg;
  double v[1][3], la[1], lo[1];
  reflSensorUnitVecs(anc, 1, &anc.sensorPt[0].effBoreUnitVector, 0, a, v);
  const double off = 0.0;
  const std::string utc = tai_to_utc(t);
  const pgs_status st = PGS_CSC_GetFOV_Pixel(PGSd_GEO_SC_TAG, 1, utc.c_str(), &off, "WGS84", 0, v, la, lo, nullptr,
                                             nullptr, nullptr);
  if (PGS_SMF_TestErrorLevel(st) || is_no_value(la[0])) return false;
  *lat = la[0] / kDeg;
  *lon = lo[0] / kDeg;
  return true;
}

// Time in [from, to) at which scan angle a looks at latitude `lat` going north, at a step
// (20 s apart) whose longitude keep(lon) accepts, bisected to the time's precision; -1 when
// there is none.
template <class Keep>
double terrain_time_at_latitude(const GeoAnc& anc, double from, double to, double a, double lat, Keep keep) {
  double prev = 0, tp = from;
  bool have = false;
  for (double t = from; t < to; t += 20) {
    double la, lo;
    if (!terrain_locate(anc, t, a, &la, &lo)) continue;
    if (have && prev < lat && la >= lat && keep(lo)) {
      double t0 = tp, t1 = t;
      for (int k = 0; k < 50; ++k) {
        const double tm = (t0 + t1) / 2;
        terrain_locate(anc, tm, a, &la, &lo);
        (la < lat ? t0 : t1) = tm;
      }
      return (t0 + t1) / 2;
    }
    prev = la;
    tp = t;
    have = true;
  }
  return -1;
}

// Lists the tiles in the fixture's process-control file, installs it and opens the terrain
// layers of tags 2 and 4 as the run's start-up does: 0, or the status of the first layer
// that cannot be opened (its name in *failed).
inline pgs_status terrain_open_dem(geo_fixture& geo, const std::vector<dem_synth_file>& files,
                                   const char** failed = nullptr) {
  for (const auto& f : files) geo.pcf.support_input(f.lid, f.name, f.version);
  geo.pcf.install();
  geo_fixture::reset_all();
  pgs_dem_reset();
  DEMResolutionList[0] = PGSd_DEM_TAG2;
  DEMResolutionList[1] = PGSd_DEM_TAG4;
  for (const GeoDEMType& t : pDEMTypesId) {
    const pgs_status st = openDEMLayer(t);
    if (st != PGS_S_SUCCESS) {
      if (failed) *failed = t.name;
      return st;
    }
  }
  return PGS_S_SUCCESS;
}
