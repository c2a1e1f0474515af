// Terrain per footprint: the driver (processDEM), the IFOV geometry and search box, the pole
// paths, and the opening and closing of the terrain layers.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <numbers>

#include "geo.h"
#include "geo_steps.h"
#include "geo_terrain.h"
#include "pge.h"
#include "pgs_csc.h"
#include "pgs_dem.h"
#include "pgs_eph.h"
#include "pgs_smf.h"
#include "vesk_msg.h"

namespace {

// Derives surface height and land fraction for one footprint. The footprint is split into several
// IFOVs, whose look vectors are turned into Earth points and then into one latitude/longitude box;
// elevation and land/water data are read over that box, thinned, and combined through masks and
// weights. Footprints at a pole leave this path early and get fixed or point-sampled values
// instead. Step statuses are only logged: the flags ifovBad, boxBad, layerBad, maskBad and
// weightBad decide what runs next, so a step that fails must set its flag.
constexpr double kDeg = std::numbers::pi / 180.0;
constexpr const char* kEarthModel = "WGS84";
constexpr double kBoxMargin = 0.01;   // degrees added around the IFOV perimeters

// Only reports a nonzero status and never stops the caller.
void step(const char* module, const char* name, pgs_status st) {
  if (st != 0) vesk_msg(GEO_STEP_FAILED, module, name);
}

void debug_value(const char* module, const char* label, double v) {
  if (print_Level1A >= 3) vesk_msg(GEO_LIST_VALUE, module, label, v);
}


void fill_point(DEMPoint& p) { p.lat = p.lon = p.dLat = p.dLon = GEO_FILL; }

// Corrects by a single turn, which is enough for the difference of two longitudes within [-180,
// 180]: 358 becomes -2. Exactly 180 and -180 stay as they are.
double wrap180(double d) {
  if (d < -180.0) return d + 360.0;
  if (d > 180.0) return d - 360.0;
  return d;
}

bool is_error(pgs_status s) { return PGS_SMF_TestErrorLevel(s) != 0 || PGS_SMF_TestFatalLevel(s) != 0; }

// The result is used as an array index, so an AMSU surrogate outside the valid range falls back to
// reflector 0.
int32_t reflector_of(const GeoAnc& a, const GeoFpOut& fp) {
  if (a.instrument != GEO_AMSU) return 0;
  return fp.surrogateRefl >= 0 && fp.surrogateRefl < GEO_MAX_REFLECTORS ? fp.surrogateRefl : 0;
}


// Masks, weights and products of a footprint from its two regions (the land/water layer
// borrows the elevation layer's masks and weights), in `work`.
void region_products(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMLayer& elev, DEMLayer& lw, int32_t i, GeoFpOut& fpOut,
                     TerrainWork& work) {
  const char* module = "processDEM";
  useDEMWorkspace(work.space, elev, pGeoAnc.dem.numIFOVs, fpOut.demgeoqa);
  if (!elev.maskBad) step(module, "computeDEMMask", computeDEMMask(pGeoAnc, ifov, elev));
  if (!elev.weightBad) step(module, "computeDEMWt", computeDEMWt(pGeoAnc, ifov, elev));
  // Copied only after the mask and weight steps, so that the land/water layer gets their results
  // and their final bad flags.
  lw.unionMask = elev.unionMask;
  for (int k = 0; k < GEO_MAX_IFOVS; ++k) lw.ifovMask[k] = elev.ifovMask[k];
  lw.maskBad = elev.maskBad;
  lw.weightBad = elev.weightBad;
  lw.weights = elev.weights;
  // Without both masks and weights the products step is skipped, and the footprint keeps the fill
  // values set by defineDEMGeometry.
  if (elev.maskBad || elev.weightBad) {
    if (print_Level1A >= 2) vesk_msg(TERRAIN_NOT_COMPUTED, module, "setting DEM Masks or Wts");
  } else {
    step(module, "computeDEMProds", computeDEMProds(pGeoAnc, elev, lw, i, fpOut, work.leftOut));
  }
}

}  // namespace

// Takes a printf pattern for the label, and returns before any formatting below trace level 3.
// Labels longer than 79 characters are cut, not overrun.
void terrain_trace_indexed(const char* module, double v, const char* pattern, ...) {
  if (print_Level1A < 3) return;
  char label[80];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(label, sizeof label, pattern, args);
  va_end(args);
  vesk_msg(GEO_LIST_VALUE, module, label, v);
}

// Columns crowd together toward the poles as cos(latitude), so the stride is 1/cos rounded to the
// nearest integer, held within 1 to 100. Latitude 0 gives 1, latitude 70 gives 1/0.342 = 2.92 and
// so 3, and latitude 89.9 gives 573, cut to 100.
int32_t terrain_lon_stride(double latDeg) {
  const double c = std::cos(latDeg * kDeg);
  int32_t n = 100;
  if (c > 0.0) {
    const double v = 1.0 / c + 0.5;
    // The cap is applied to the double, because converting a value too large for int32_t would be
    // undefined.
    n = v >= 100.0 ? 100 : static_cast<int32_t>(v);
  }
  return n < 1 ? 1 : n > 100 ? 100 : n;
}

// Returns 0 whatever happens; the outcome is in fpOut and its demgeoqa bits.
pgs_status processDEM(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i, GeoFpOut& fpOut, TerrainWork& work) {
  work.trace = terrain_trace{};
  // 1.-2. Geometry and search box (and the poles).
  iFOVDef ifov[GEO_MAX_IFOVS];
  DEMBox box{};
  step("processDEM", "defineDEMGeometry", defineDEMGeometry(pGeoAnc, in, i, ifov, fpOut, box));
  // The terrain fields already hold their final values here: the pole results, or fill.
  if (box.boxBad) return 0;
  return processDEMRegion(pGeoAnc, ifov, box, i, fpOut, work);
}

// Needs a box filled by setBoxLimits and ifov entries that are all located. It can lose the region
// at several points, but still returns 0 and runs through to the release of both layers.
pgs_status processDEMRegion(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMBox& box, int32_t i, GeoFpOut& fpOut,
                            TerrainWork& work) {
  const char* module = "processDEM";
  const GeoDEM& dem = pGeoAnc.dem;
  DEMLayer elev = terrain_layer(pDEMTypesId[0]);
  DEMLayer lw = terrain_layer(pDEMTypesId[1]);

  // 3. Strides.
  const double lat = fpOut.lat;
  const int32_t n = terrain_lon_stride(lat);
  if (print_Level1A >= 3 && n > 1) vesk_msg(TERRAIN_LON_STRIDE, module, lat, fpOut.lon, n);
  const int32_t rowStride = dem.subSampleStride;
  // The longitude stride multiplies the configured one: at latitude 70 with subSampleStride 2,
  // rows are thinned by 2 and columns by 6.
  const int32_t colStride = n * dem.subSampleStride;

  // 4. Resolution order.
  const double sw = pGeoAnc.instrument == GEO_AMSU ? dem.Resolution_switch_AMSU : dem.Resolution_switch_VESK;
  // Poleward of the switch latitude PGSd_DEM_TAG4 is listed first and PGSd_DEM_TAG2 second; at or
  // below it the order is reversed.
  const bool coarseFirst = std::fabs(lat) > sw;
  box.resolutions[0] = coarseFirst ? PGSd_DEM_TAG4 : PGSd_DEM_TAG2;
  box.resolutions[1] = coarseFirst ? PGSd_DEM_TAG2 : PGSd_DEM_TAG4;
  terrain_trace& trace = work.trace;
  trace.resolution[0] = box.resolutions[0];
  trace.resolution[1] = box.resolutions[1];
  trace.rowStride = rowStride;
  trace.colStride = colStride;

  // 5. Both regions.
  for (DEMLayer* layer : {&elev, &lw}) {
    step(module, "initDEMData", initDEMData(box, *layer, fpOut.demgeoqa));
    // Each step checks layerBad again because the step before may have set it. A bad elevation
    // layer does not keep the land/water layer from being tried.
    if (!layer->layerBad) step(module, "fillDEMData", fillDEMData(box, *layer, fpOut.demgeoqa));
    if ((rowStride > 1 || colStride > 1) && !layer->layerBad)
      step(module, "subSampleDEMData", subSampleDEMData(rowStride, colStride, *layer, fpOut.demgeoqa));
  }
  // Recorded after thinning, so the trace describes the grid that masks and weights are computed
  // on.
  trace.nLat = elev.nLat;
  trace.nLon = elev.nLon;
  trace.firstLat = elev.firstLat;
  trace.latStep = elev.latStep;
  trace.firstLon = elev.firstLon;
  trace.lonStep = elev.lonStep;

  if (elev.layerBad || lw.layerBad) {
    // 6. No region.
    if (print_Level1A >= 2) vesk_msg(TERRAIN_NOT_COMPUTED, module, "getting DEM Data");
  } else if (elev.nLat != lw.nLat || elev.nLon != lw.nLon || elev.firstLat != lw.firstLat ||
             elev.latStep != lw.latStep || elev.firstLon != lw.firstLon || elev.lonStep != lw.lonStep) {
    // 7. The two layers must share one grid.
    update_demgeoqa(fpOut.demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_DEM_RESOLUTION, 0);
    if (print_Level1A >= 2) vesk_msg(GEO_QA_DEM_RESOLUTION, module);
  } else {
    // 8.-10. Masks, weights, products.
    if (print_Level1A >= 3) vesk_msg(TERRAIN_MASKS, module, elev.nLat, elev.nLon);
    region_products(pGeoAnc, ifov, elev, lw, i, fpOut, work);
  }
  // 11. Release everything.
  releaseDEMLayer(lw, false);
  // Released after the land/water layer, which may still refer to masks and weights borrowed from
  // this one.
  releaseDEMLayer(elev, false);
  return 0;
}

// Ends in one of three ways: a usable box, terrain values for a pole, or boxBad with fill values
// left in place. The pole code tells the last two apart.
pgs_status defineDEMGeometry(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i, iFOVDef ifov[], GeoFpOut& fpOut,
                             DEMBox& box) {
  const char* module = "defineDEMGeometry";
  // Set before anything can fail, so every path that computes no terrain leaves fill behind.
  fpOut.topog = fpOut.topog_err = fpOut.landFrac = fpOut.landFrac_err = GEO_FILL_F;
  box.boxBad = 0;
  box.poleCode = TERRAIN_POLE_NOT_TESTED;
  step(module, "setIFOVAngsAndTimes", setIFOVAngsAndTimes(pGeoAnc, in, i, ifov, fpOut));
  for (int32_t k = 0; k < pGeoAnc.dem.numIFOVs; ++k) {
    step(module, "computeIFOV", computeIFOV(pGeoAnc, fpOut, ifov[k]));
    // One bad IFOV rejects the whole box, since the box must enclose them all.
    if (ifov[k].ifovBad) box.boxBad = 1;
    // Once a pole is found it is kept: the codes none, north, none give north.
    if (box.poleCode != TERRAIN_POLE_NORTH && box.poleCode != TERRAIN_POLE_SOUTH) box.poleCode = ifov[k].poleCode;
  }
  if (!box.boxBad) {
    step(module, "setBoxLimits", setBoxLimits(pGeoAnc, ifov, box));
    return 0;
  }
  if (box.poleCode == TERRAIN_POLE_NORTH) {
    // At the north pole no data is read: the surface is taken as sea level without land, with zero
    // errors.
    fpOut.topog = fpOut.topog_err = fpOut.landFrac = fpOut.landFrac_err = 0.0f;
  } else if (box.poleCode == TERRAIN_POLE_SOUTH) {
    step(module, "process_southPole", process_southPole(pGeoAnc, ifov, fpOut));
  } else if (print_Level1A >= 2) {
    vesk_msg(TERRAIN_NOT_COMPUTED, module, "defineDEMGeometry");
  }
  return 0;
}

// Divides the footprint's time step into numIFOVs slices and gives each the time offset and scan
// angle of its middle. It must run before computeIFOV, which reads both and also relies on the
// cleared points and flags.
pgs_status setIFOVAngsAndTimes(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t a, iFOVDef ifov[], GeoFpOut& fpOut) {
  const char* module = "setIFOVAngsAndTimes";
  const GeoDEM& dem = pGeoAnc.dem;
  const int32_t N = dem.numIFOVs;
  const int32_t r = reflector_of(pGeoAnc, fpOut);
  const int32_t last = pGeoAnc.numFootprints - 1;
  for (int32_t k = 0; k < N; ++k) {
    iFOVDef& f = ifov[k];
    // Every point starts as "not located".
    f.refLat = f.refLon = GEO_FILL;
    fill_point(f.centerPt);
    for (auto& p : f.perimPt) fill_point(p);
    for (auto& p : f.hPPt) fill_point(p);
    f.poleCode = TERRAIN_POLE_NOT_TESTED;
    f.ifovBad = 0;
    // Offsets are centred on the footprint time: with N = 3 and no stretch they are -1/3, 0 and
    // +1/3 of fpTimeStep.
    f.tOffset = pGeoAnc.fpTimeStep * ((k + 0.5) / N - 0.5) * dem.iFOVTimeStretchMult;
    if (pGeoAnc.instrument == GEO_AMSU) {
      const GeoFpIn& fp = in.fp[a];
      // AMSU slices all take the footprint's own scan angle, with no interpolation; only their
      // time offsets differ.
      f.ifovBad = fp.scanAngBad[r] ? 1 : 0;
      f.scanAng = f.ifovBad ? GEO_FILL : fp.scanAng[r];
    } else {
      // Picks the first of the two footprints to interpolate between. For footprint 5 a negative
      // offset uses 4 and 5, any other uses 5 and 6. The first footprint has no predecessor and
      // the last no successor, so there the line through the nearest pair is extended outward.
      const int32_t g = ((a > 0 && f.tOffset < 0.0) || a >= last) ? a - 1 : a;
      // With a single footprint g becomes -1, so the IFOV is bad, as it is when either angle of
      // the pair is bad.
      if (g < 0 || g + 1 > last || in.fp[g].scanAngBad[r] || in.fp[g + 1].scanAngBad[r]) {
        f.ifovBad = 1;
        f.scanAng = GEO_FILL;
      } else {
        const GeoFpIn& p0 = in.fp[g];
        const GeoFpIn& p1 = in.fp[g + 1];
        // Linear in time: angles 10 and 12 at times 0.2 apart give 10.5 at 0.05 after the first.
        // The two times must differ.
        f.scanAng = p0.scanAng[r] + (p1.scanAng[r] - p0.scanAng[r]) / (p1.time - p0.time) *
                                        (in.fp[a].time + f.tOffset - p0.time);
      }
    }
    terrain_trace_indexed(module, f.scanAng, "iFOVDef[%d].scanAng", k);
    terrain_trace_indexed(module, f.tOffset, "iFOVDef[%d].tOffset", k);
  }
  return 0;
}

// Turns the scan angle into look vectors, locates them on Earth, then tests for a pole. A pole
// also sets ifovBad, which closes the box path, but the located points stay in place because
// process_southPole samples them.
pgs_status computeIFOV(const GeoAnc& pGeoAnc, GeoFpOut& fpOut, iFOVDef& ifov) {
  const char* module = "computeIFOV";
  const GeoDEM& dem = pGeoAnc.dem;
  ifov.poleCode = TERRAIN_POLE_NOT_TESTED;
  ifov.refLat = fpOut.lat;
  ifov.refLon = fpOut.lon;
  if (ifov.ifovBad || fpOut.posBad || fpOut.fpBad) {
    ifov.ifovBad = 1;
    update_demgeoqa(fpOut.demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_BAD_INPUT, 0);
    return 0;
  }
  const int32_t r = reflector_of(pGeoAnc, fpOut);
  // Must come before getIFOVLatLons, which projects the lookVecs filled here.
  step(module, "reflSensorUnitVecs",
       reflSensorUnitVecs(pGeoAnc, dem.numVecs, dem.refl[r].fovUVSet, r, ifov.scanAng, ifov.lookVecs));
  step(module, "getIFOVLatLons", getIFOVLatLons(pGeoAnc, fpOut.fpUTC, ifov, fpOut.demgeoqa));
  if (ifov.ifovBad) return 0;

  const double clat = ifov.centerPt.lat;
  // A centre beyond the limit settles the matter without asking the toolkit whether the pole is in
  // view.
  if (clat > TERRAIN_POLE_LIMIT_DEG || clat < -TERRAIN_POLE_LIMIT_DEG) {
    ifov.poleCode = clat > 0 ? TERRAIN_POLE_NORTH : TERRAIN_POLE_SOUTH;
    update_demgeoqa(fpOut.demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_NEAR_POLE, 0);
    if (print_Level1A >= 2)
      vesk_msg(GEO_QA_NEAR_POLE, module, clat, clat > 0 ? TERRAIN_POLE_LIMIT_DEG : -TERRAIN_POLE_LIMIT_DEG);
    ifov.ifovBad = 1;
    return 0;
  }
  ifov.poleCode = TERRAIN_POLE_NONE;
  const double offset = 0.0;
  // The centre may lie below the limit while the perimeter still encloses a pole. Latitude and
  // longitude offsets would then not bound the area, so each pole, in radians, is tested against
  // the perimeter.
  for (int pole = 0; pole < 2; ++pole) {
    int32_t inView = 0;
    const double poleLat = pole == 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    const pgs_status st = PGS_CSC_Earthpt_FixedFOV(0, fpOut.fpUTC, &offset, PGSd_GEO_SC_TAG, kEarthModel, poleLat,
                                                   0.0, 0.0, dem.numPerimVecs, ifov.lookVecs[dem.centreVecIdx],
                                                   ifov.lookVecs, &inView, nullptr);
    update_demgeoqa(fpOut.demgeoqa, GEO_CALL_EARTHPT_FIXED_FOV, st, 0);
    if (inView == 1) {
      ifov.poleCode = pole == 0 ? TERRAIN_POLE_NORTH : TERRAIN_POLE_SOUTH;
      update_demgeoqa(fpOut.demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_NEAR_POLE, 0);
      if (print_Level1A >= 1) vesk_msg(TERRAIN_POLE_IN_VIEW, module, ifov.centerPt.lat, ifov.centerPt.lon);
      ifov.ifovBad = 1;
      break;
    }
  }
  return 0;
}

// Locates all look vectors in one toolkit call and stores them as degrees, with offsets from the
// footprint's reference point. The vectors are laid out with the perimeter first, from index 0;
// the centre and the hPPt points are found through centreVecIdx and firstHPVecIdx.
pgs_status getIFOVLatLons(const GeoAnc& pGeoAnc, const char* fpUTC, iFOVDef& ifov, uint16_t& demgeoqa) {
  const char* module = "getIFOVLatLons";
  const GeoDEM& dem = pGeoAnc.dem;
  const int32_t n = dem.numVecs;
  double offsets[GEO_MAX_FOV_VECS], lat[GEO_MAX_FOV_VECS], lon[GEO_MAX_FOV_VECS];
  for (int32_t k = 0; k < n; ++k) offsets[k] = ifov.tOffset;
  const pgs_status st = PGS_CSC_GetFOV_Pixel(PGSd_GEO_SC_TAG, n, fpUTC, offsets, kEarthModel, 0, ifov.lookVecs, lat,
                                             lon, nullptr, nullptr, nullptr);
  // The predicted-UT1 warning is not recorded as a quality problem; other statuses go to
  // update_demgeoqa.
  if (st != PGSCSC_W_PREDICTED_UT1) update_demgeoqa(demgeoqa, GEO_CALL_GET_FOV_PIXEL, st, 0);
  bool bad = is_error(st);
  // After a warning, a single perimeter point without a value is enough to drop the IFOV, because
  // the box is built from the perimeter.
  if (!bad && PGS_SMF_TestWarningLevel(st))
    for (int32_t k = 0; k < dem.numPerimVecs && !bad; ++k) bad = isGeoErrorVal(lat[k]) || isGeoErrorVal(lon[k]);
  if (bad) {
    ifov.ifovBad = 1;
    fill_point(ifov.centerPt);
    for (auto& p : ifov.perimPt) fill_point(p);
    for (auto& p : ifov.hPPt) fill_point(p);
    return 0;
  }
  auto set = [&](DEMPoint& p, int32_t k) {
    p.lat = lat[k] / kDeg;
    p.lon = lon[k] / kDeg;
    p.dLat = p.lat - ifov.refLat;
    // Keeps the offset short across the date line: a point at -179.8 seen from 179.5 gives -359.3,
    // wrapped to 0.7.
    p.dLon = wrap180(p.lon - ifov.refLon);
  };
  set(ifov.centerPt, dem.centreVecIdx);
  for (int32_t k = 0; k < dem.numPerimVecs; ++k) set(ifov.perimPt[k], k);
  for (int32_t k = 0; k < dem.numHPVecs; ++k) set(ifov.hPPt[k], dem.firstHPVecIdx + k);
  if (print_Level1A >= 3) {
    debug_value(module, "refLat", ifov.refLat);
    debug_value(module, "refLon", ifov.refLon);
    debug_value(module, "centerPt.lat", ifov.centerPt.lat);
    debug_value(module, "centerPt.lon", ifov.centerPt.lon);
    debug_value(module, "centerPt.dLat", ifov.centerPt.dLat);
    debug_value(module, "centerPt.dLon", ifov.centerPt.dLon);
    for (int32_t k = 0; k < dem.numPerimVecs; ++k) {
      terrain_trace_indexed(module, ifov.perimPt[k].lat, "perimPt[%d].lat", k);
      terrain_trace_indexed(module, ifov.perimPt[k].lon, "perimPt[%d].lon", k);
    }
    for (int32_t k = 0; k < dem.numHPVecs; ++k) {
      terrain_trace_indexed(module, ifov.hPPt[k].lat, "hPPt[%d].lat", k);
      terrain_trace_indexed(module, ifov.hPPt[k].lon, "hPPt[%d].lon", k);
    }
  }
  return 0;
}

// Takes the largest perimeter offsets over all IFOVs in each direction and adds them to the
// reference point. Working with offsets, not longitudes, keeps the box narrow across the date
// line.
pgs_status setBoxLimits(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMBox& box) {
  const char* module = "setBoxLimits";
  const GeoDEM& dem = pGeoAnc.dem;
  // Starting from zero keeps the reference point inside the box even if all perimeter points lie
  // to one side. The minus extents are stored as positive sizes.
  double dLatPlus = 0, dLatMinus = 0, dLonPlus = 0, dLonMinus = 0;
  for (int32_t k = 0; k < dem.numIFOVs; ++k)
    for (int32_t v = 0; v < dem.numPerimVecs; ++v) {
      const DEMPoint& p = ifov[k].perimPt[v];
      if (p.dLat > dLatPlus) dLatPlus = p.dLat;
      if (-p.dLat > dLatMinus) dLatMinus = -p.dLat;
      if (p.dLon > dLonPlus) dLonPlus = p.dLon;
      if (-p.dLon > dLonMinus) dLonMinus = -p.dLon;
    }
  // The first IFOV can stand for all, as computeIFOV gives each the footprint's own location.
  const double refLat = ifov[0].refLat, refLon = ifov[0].refLon;
  double north = refLat + dLatPlus + kBoxMargin;
  double south = refLat - (dLatMinus + kBoxMargin);
  double west = refLon - (dLonMinus + kBoxMargin);
  double east = refLon + dLonPlus + kBoxMargin;
  if (north > 90.0) north = 90.0;
  if (south < -90.0) south = -90.0;
  // After wrapping, west can be greater than east, which means the box crosses the date line:
  // 179.95 + 0.1 + 0.01 = 180.06 becomes an east limit of -179.94.
  if (west < -180.0) west += 360.0;
  if (east > 180.0) east -= 360.0;
  box.latLimitsDeg[0] = north;
  box.latLimitsDeg[1] = south;
  box.lonLimitsDeg[0] = west;
  box.lonLimitsDeg[1] = east;
  if (print_Level1A >= 3) {
    debug_value(module, "dLatMinus", dLatMinus);
    debug_value(module, "dLatPlus", dLatPlus);
    debug_value(module, "dLonMinus", dLonMinus);
    debug_value(module, "dLonPlus", dLonPlus);
    debug_value(module, "latLimitsDeg[0]", north);
    debug_value(module, "latLimitsDeg[1]", south);
    debug_value(module, "lonLimitsDeg[0]", west);
    debug_value(module, "lonLimitsDeg[1]", east);
  }
  return 0;
}

// Treats the area as all land and averages point elevations over the located points of each IFOV.
// The centre weighs as much as the number of ring points and each ring point weighs 2, so the ring
// counts twice the centre. With 4 ring points, a centre of 2800 and ring values 2800, 2800, 2810
// and 2810 give 33640 / 12 = 2803.3.
pgs_status process_southPole(const GeoAnc& pGeoAnc, iFOVDef ifov[], GeoFpOut& fpOut) {
  const char* module = "process_southPole";
  const GeoDEM& dem = pGeoAnc.dem;
  fpOut.landFrac = 1.0f;
  fpOut.landFrac_err = 0.0f;
  const bool gauss = dem.fpModelCode == GEO_FP_GAUSSIAN;
  // The ring is the hPPt set for a Gaussian footprint model and the perimeter otherwise; the
  // centre weight follows its size.
  const int32_t nRing = gauss ? dem.numHPVecs : dem.numPerimVecs;
  const double m = nRing;   // weight of the centre point
  double W = 0, S = 0, Q = 0;
  auto add = [&](const DEMPoint& p, double w) {
    int16_t h = 0;
    const pgs_status st = get_point_elev(p.lon, p.lat, dem.Resolution_90ARC, &h);
    if (st != 0) {
      // No value at this point: it does not count.
      step(module, "get_point_elev", st);
      return;
    }
    // The square of an int16_t fits in int32_t, at most 32768 squared.
    const int32_t h2 = static_cast<int32_t>(h) * static_cast<int32_t>(h);
    W += w;
    S += w * h;
    Q += w * h2;
  };
  for (int32_t k = 0; k < dem.numIFOVs; ++k) {
    add(ifov[k].centerPt, m);
    for (int32_t v = 0; v < nRing; ++v) add(gauss ? ifov[k].hPPt[v] : ifov[k].perimPt[v], 2.0);
  }
  // If no point gave an elevation, topog and its error stay at fill while landFrac remains 1.
  if (W > 0) {
    fpOut.topog = static_cast<float>(S / W);
    // Q - S*S/W is the weighted sum of squared deviations; fabs keeps a tiny negative rounding
    // result out of the square root.
    fpOut.topog_err = static_cast<float>(std::sqrt(m * std::fabs(Q - S * S / W)) / W);
  }
  return 0;
}

// Reads one elevation at a position in degrees, opening and closing the layer on every call. The
// output is written only when open, read and close all succeed.
pgs_status get_point_elev(double lon, double lat, uint32_t res90arc, int16_t* elev) {
  const char* module = "get_point_elev";
  const int32_t res[1] = {res90arc != 0 ? PGSd_DEM_TAG2 : PGSd_DEM_TAG4};
  const int32_t layer[1] = {PGSd_DEM_ELEV};
  pgs_status st = PGS_DEM_Open(res, 1, layer, 1);
  if (st != 0) {
    vesk_msg(GEO_STEP_FAILED, module, "Get_Point_Elev(1)");
    return st;
  }
  int16_t h = 0;
  st = PGS_DEM_GetPoint(res, 1, PGSd_DEM_ELEV, PGSd_DEM_DEGREE, &lat, &lon, 1, PGSd_DEM_NEAREST_NEIGHBOR, &h);
  if (st != 0) vesk_msg(GEO_STEP_FAILED, module, "Get_Point_Elev(2)");
  // The layer is closed again whatever the read gave, so the open count returns to the run's.
  const pgs_status cs = PGS_DEM_Close(res, 1, layer, 1);
  // A read error takes precedence over a close error.
  if (st != 0) return st;
  if (cs != 0) {
    vesk_msg(GEO_STEP_FAILED, module, "Get_Point_Elev(3)");
    return cs;
  }
  *elev = h;
  return 0;
}

// Opens one layer at all resolutions in DEMResolutionList; pair it with closeDEMLayer, which
// passes the same list.
pgs_status openDEMLayer(const GeoDEMType& type) {
  return PGS_DEM_Open(DEMResolutionList, GEO_DEM_RESOLUTIONS, &type.layer, 1);
}

pgs_status closeDEMLayer(const GeoDEMType& type) {
  return PGS_DEM_Close(DEMResolutionList, GEO_DEM_RESOLUTIONS, &type.layer, 1);
}
