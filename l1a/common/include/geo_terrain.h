// Terrain of the level-1A geolocation: per footprint the mean surface elevation (`topog`),
// the land fraction (`landFrac`) and their errors, from the elevation model's elevation and
// land/water layers weighted by the instrument's footprint response.
//
// processDEM (declared in geo_steps.h) runs per footprint after its position and view
// angles: it spreads `numIFOVs` instantaneous fields of view (IFOVs) over the footprint's
// dwell, locates their perimeter and half-power vectors on the ground, reads the region of
// both layers that holds them (sub-sampled, every `subSampleStride`-th row and
// n x `subSampleStride`-th column, n ~ 1/cos(latitude)), marks the pixels inside each IFOV,
// weights them (top-hat: cos(latitude) per IFOV holding the pixel; Gaussian: 2^-rho^2 with
// rho the pixel's radius relative to the half-power polygon, cut at the clip circle) and
// forms the weighted means and their errors. A pole inside an IFOV ends the normal path: the
// North Pole gives all four values 0, the South Pole the point-sampled elevation and land
// fraction 1. Failures leave -9999 and set `demgeoqa` bits; nothing here stops the run.
//
// Geometry is in degrees relative to the footprint's boresight (`refLat`, `refLon`): dLat,
// and dLon wrapped into [-180, 180]. Elevation pixels holding the elevation model's fill are
// left out of the sums; a south-pole point without a readable elevation is left out with its
// weight.
#pragma once
#include <cstdint>
#include <vector>

#include "geo_records.h"
#include "pgs_dem.h"
#include "pgs_types.h"
#include "status_codes.h"

// Status codes: status_codes.h (msg/geo.msgdef, msg/geo_terrain.msgdef).

// Latitude beyond which an IFOV centre counts as at the pole.
inline constexpr double TERRAIN_POLE_LIMIT_DEG = 87.5;
// Smallest sub-sampled region (bytes) without a warning.
inline constexpr int32_t TERRAIN_MIN_REGION_BYTES = 40;

// A ground point of an IFOV: latitude, longitude, and their differences from the boresight.
struct DEMPoint {
  double lat;
  double lon;
  double dLat;
  double dLon;
};

// One instantaneous field of view of the footprint, built anew for each footprint.
struct iFOVDef {
  double scanAng;                                   // degrees, -9999 when not available
  double tOffset;                                   // seconds after the footprint time
  double refLat;                                    // the footprint's boresight, degrees
  double refLon;
  DEMPoint centerPt;
  DEMPoint perimPt[GEO_MAX_PERIM_VECS];             // first numPerimVecs used
  DEMPoint hPPt[GEO_MAX_PERIM_VECS];                // first numHPVecs used
  double lookVecs[GEO_MAX_FOV_VECS][3];             // perimeter, centre, half-power; spacecraft frame
  int32_t poleCode;                                 // TERRAIN_POLE_*
  int32_t ifovBad;                                  // 1 when it could not be located
};

inline constexpr int32_t TERRAIN_POLE_NOT_TESTED = 0;
inline constexpr int32_t TERRAIN_POLE_NORTH = 1;
inline constexpr int32_t TERRAIN_POLE_SOUTH = 2;
inline constexpr int32_t TERRAIN_POLE_NONE = 3;

// The search box of the footprint's region.
struct DEMBox {
  double latLimitsDeg[2];                           // north, south
  double lonLimitsDeg[2];                           // west, east (west > east across 180 degrees)
  int32_t poleCode;
  int32_t boxBad;
  // Resolution tags in the order the region is read (chosen per footprint by its latitude).
  int32_t resolutions[2] = {PGSd_DEM_TAG2, PGSd_DEM_TAG4};
};

// One terrain layer over the footprint's region. The elevation layer owns the masks and
// weights; the land/water layer uses the same ones.
struct DEMLayer {
  int32_t layerTag;                                 // elevation-model layer
  int32_t qualifier;                                // demgeoqa qualifier
  int32_t bytesPerValue;
  const char* name;
  int32_t nLat;                                     // rows and columns of the region
  int32_t nLon;
  int32_t dataBytes;
  double firstLat;                                  // row i at firstLat - i latStep
  double latStep;
  double firstLon;                                  // column j at firstLon + j lonStep
  double lonStep;
  void* data;                                       // int16 elevations (m) or int8 land/water types
  int32_t layerBad;
  uint8_t* unionMask;                               // nLat x nLon: inside at least one IFOV (1)
  uint8_t* ifovMask[GEO_MAX_IFOVS];                 // nLat x nLon each: inside IFOV k (1)
  int32_t maskBad;
  double* weights;                                  // nLat x nLon
  int32_t weightBad;
};

// One side of an IFOV's perimeter in the plane (dLon, dLat).
struct IFOVSide {
  int32_t vertical;                                 // constant dLon
  int32_t isLeft;
  double x;                                         // its dLon when vertical
  int32_t isTop;
  double slope;                                     // dLat = slope dLon + intercept
  double intercept;
};

// The half-power polygon of an IFOV (Gaussian model) around the IFOV centre, in radians.
struct IFOVVertex {
  double radius;
  double theta;
};
struct IFOVSideCW {
  double opposingAng;                               // angle the side spans at the centre
  double length;
  double perpRadius;                                // distance of the side's line from the centre
  double pertTheta;                                 // direction of that perpendicular
};
struct IFOVNucl {
  IFOVVertex vertex[GEO_MAX_PERIM_VECS];
  double maxVertexRad;
  IFOVSideCW sideCW[GEO_MAX_PERIM_VECS];
};

// A pixel of the region relative to the boresight.
struct DEMPixel {
  double dLat;
  double dLon;
};

// ---- What one thread keeps from footprint to footprint ----------------------------------------

// Storage for the masks and weights that lasts from one footprint to the next (allocating
// and freeing them per footprint makes the heap shrink and grow again, page by page).
struct DEMWorkspace {
  std::vector<uint8_t> masks;
  std::vector<double> weights;
};
struct terrain_left_out {
  long pixels, fill, footprints;
};
// What processDEM read (test and benchmark support): the elevation region's grid after
// sub-sampling, the resolution order and the strides (all 0 when it read none).
struct terrain_trace {
  int32_t nLat, nLon;
  double firstLat, latStep, firstLon, lonStep;
  int32_t resolution[2];
  int32_t colStride, rowStride;
};
// The terrain work of one thread: handed to processDEM with each footprint the thread works
// out (footprints on several threads have one each; nothing of it reaches a product).
struct TerrainWork {
  DEMWorkspace space;
  terrain_trace trace{};          // of the last footprint
  terrain_left_out leftOut{};     // pixels left out since the caller last took them
};

// ---- Geometry -------------------------------------------------------------------------------
// The part of processDEM after the geometry: regions, masks, weights and products of a
// footprint whose IFOVs and (good) search box are known.
pgs_status processDEMRegion(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMBox& box, int32_t i, GeoFpOut& fpOut,
                            TerrainWork& work);
pgs_status defineDEMGeometry(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i, iFOVDef ifov[], GeoFpOut& fpOut,
                             DEMBox& box);
pgs_status setIFOVAngsAndTimes(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i, iFOVDef ifov[], GeoFpOut& fpOut);
pgs_status computeIFOV(const GeoAnc& pGeoAnc, GeoFpOut& fpOut, iFOVDef& ifov);
pgs_status getIFOVLatLons(const GeoAnc& pGeoAnc, const char* fpUTC, iFOVDef& ifov, uint16_t& demgeoqa);
pgs_status setBoxLimits(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMBox& box);
pgs_status process_southPole(const GeoAnc& pGeoAnc, iFOVDef ifov[], GeoFpOut& fpOut);
// Elevation (m) of one point (degrees) from the elevation layer at resolution tag 2 (res90arc
// non-zero) or 4; opens and closes the layer around the read. Returns 0 or the toolkit status
// (the elevation is stored only after a good read).
pgs_status get_point_elev(double lon, double lat, uint32_t res90arc, int16_t* elev);

// ---- Regions ------------------------------------------------------------------------------
// The constant part of a layer: elevation (pDEMTypesId[0]) or land/water (pDEMTypesId[1]).
DEMLayer terrain_layer(const GeoDEMType& type);
pgs_status initDEMData(DEMBox& box, DEMLayer& layer, uint16_t& demgeoqa);
pgs_status fillDEMData(DEMBox& box, DEMLayer& layer, uint16_t& demgeoqa);
pgs_status subSampleDEMData(int32_t rowStride, int32_t colStride, DEMLayer& layer, uint16_t& demgeoqa);
// Releases the region data, masks and weights of a layer (the masks and weights only when
// `owner`: the land/water layer borrows them).
void releaseDEMLayer(DEMLayer& layer, bool owner);
// Longitude stride n of the footprint latitude: round(1/cos(lat)), 100 at the poles, 1..100.
int32_t terrain_lon_stride(double latDeg);

// ---- Masks and weights -------------------------------------------------------------------------
pgs_status computeDEMMask(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMLayer& layer);
pgs_status computeIFOVPerim(const GeoAnc& pGeoAnc, iFOVDef& ifov, IFOVSide sides[]);
pgs_status setMaskFlags(const GeoAnc& pGeoAnc, iFOVDef ifov[], IFOVSide sides[][GEO_MAX_PERIM_VECS], DEMLayer& layer);
pgs_status computeDEMWt(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMLayer& layer);
pgs_status applyGaussWt(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMLayer& layer);
pgs_status applyGaussWt(const GeoAnc& pGeoAnc, iFOVDef ifov[], IFOVNucl nucl[], DEMLayer& layer);
pgs_status computeIFOVNucl(const GeoAnc& pGeoAnc, iFOVDef& ifov, IFOVNucl& nucl);
// Normalised radius of a pixel in IFOV k (1 on the half-power polygon) into *rho. The side of
// the polygon is searched from *sideHint (the previous pixel's; from side 0 when null), and
// the side found is left there.
pgs_status setNormRadOfPixel(const GeoAnc& pGeoAnc, iFOVDef& ifov, IFOVNucl& nucl, const DEMPixel& pixel,
                             double clipRatio, int32_t k, double* rho, int32_t* sideHint = nullptr);
// Allocates the union and IFOV masks and the weights of the elevation layer (91024948 and
// maskBad / weightBad on a failure).
void allocDEMMasks(DEMLayer& layer, int32_t numIFOVs, uint16_t& demgeoqa);
// The same as allocDEMMasks with the storage of `work` (grown when the region needs more):
// the layer borrows it, so it is released with releaseDEMLayer(layer, false).
void useDEMWorkspace(DEMWorkspace& work, DEMLayer& layer, int32_t numIFOVs, uint16_t& demgeoqa);

// ---- Products -------------------------------------------------------------------------------
pgs_status computeDEMProds(const GeoAnc& pGeoAnc, DEMLayer& elev, DEMLayer& landWater, int32_t i, GeoFpOut& fpOut,
                           terrain_left_out& leftOut);
pgs_status processLandWater(const GeoDEM& dem, const DEMLayer& landWater, GeoFpOut& fpOut, terrain_left_out& leftOut);
pgs_status processElevation(const GeoDEM& dem, const DEMLayer& elev, GeoFpOut& fpOut);
// Terrain pixels left out of the land fraction: their land/water type lies outside
// 0..numLWTypes-1 (`fill` of them the model's fill -128), at `footprints` footprints.
// processLandWater counts them into its footprint's TerrainWork instead of logging each
// pixel; the caller of the footprints adds those counts to the granule's
// (terrain_add_left_out, on the program's thread); terrain_report_left_out logs one summary
// (when there are any) naming the kind of footprint (the instrument's terrain model: one per
// run) and starts the granule's counts afresh.
void terrain_add_left_out(terrain_left_out& counts);   // (and zeroes `counts`)
terrain_left_out terrain_left_out_counts();
void terrain_report_left_out(const char* module, const char* footprint_kind);


// At print level 3: a value of the terrain computation logged (GEO_LIST_VALUE) under the
// label that `pattern` formats from the arguments that follow.
[[gnu::format(printf, 3, 4)]] void terrain_trace_indexed(const char* module, double v, const char* pattern, ...);
