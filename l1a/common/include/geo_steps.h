// Geolocation steps that live in modules of their own and that geo_init, geo_processing and
// the level-1A driver call: sun glint, moon and viewing angles (glint*.cpp, moon*.cpp,
// angles*.cpp), terrain (terrain*.cpp), and the granule's orbit values (geo_final*.cpp,
// subsat*.cpp). Each has one definition in the l1a_geo library.
//
// What each step must leave when it cannot compute its values: fill values (-9999) and the
// bit of its quality field that says why (at least the bad-input bit), never a made-up value.
#pragma once
#include <cstdint>
#include <functional>

#include "geo_records.h"
#include "pgs_types.h"
#include "status_codes.h"

// Result of getSubSatPt when the point cannot be computed.
// Status codes: status_codes.h (msg/geo_final.msgdef).

// ---- Per scan (called by geo_processing in this order) -----------------------------------

// Sun glint at the scan's three time points: glintLat, glintLon, glintBad, sunCutoff of
// tNadir, tFirstFp, tLastFp; sunECR, sunBad; bits of glintgeoqa.
pgs_status calcSunGlint(GeoAnc& pGeoAnc, GeoScanOut& out);
// Moon angles of the space views: svMoonAng[0 .. numMoonAngs), bits of moongeoqa.
pgs_status calcMoonAng(GeoAnc& pGeoAnc, GeoScanIn& in, GeoScanOut& out);
// Per footprint i (after processViewPos): satzen, satazi, solzen, solazi and zengeoqa.
pgs_status calcZenAzimuth(GeoScanOut& out, int32_t i);
// Per footprint i: sun_glint_distance (km; -9999 unknown; 30000 sun cut off). `last` is the
// index of the scan's last footprint.
pgs_status calcFpGlintDist(GeoScanIn& in, GeoScanOut& out, int32_t i, int32_t last);
// Per footprint i: topog, topog_err, landFrac, landFrac_err and demgeoqa of fpOut.
pgs_status processDEM(GeoAnc& pGeoAnc, GeoScanIn& in, int32_t i, GeoFpOut& fpOut);

// ---- Terrain layers (opened by geo_init, closed at the granule's end) ---------------------

// Opens or closes one terrain layer with DEMResolutionList; returns 0 or the toolkit status.
pgs_status openDEMLayer(const GeoDEMType& type);
pgs_status closeDEMLayer(const GeoDEMType& type);
// The resolutions of DEMResolutionList, in order, with which geo_init opens the layers.
void terrain_open_order();

// Terrain layers opened ahead: the start-up of a run starts reading the layers' tiles on a
// thread of its own (as geo_init would open them, one layer after the other, stopping at
// the first that fails, the messages of each held), so that the reading overlaps the rest
// of the start-up. geo_init then takes each layer's outcome with terrain_open_layer, which
// logs the held messages in their place; after geo_init, terrain_open_ahead_end closes what
// geo_init did not take (it ended before its terrain step) and forgets its messages, as if
// it had never been opened. A run that ends before (a fatal end) waits for the thread at
// exit. Without terrain_open_ahead, terrain_open_layer opens the layer there and then.
void terrain_open_ahead();
pgs_status terrain_open_layer(int32_t k);   // k: index into pDEMTypesId
void terrain_open_ahead_end();

// ---- Per granule ------------------------------------------------------------------------

// After the last scan: orbit numbers, equator crossing, path and rows, node type, day and
// night, granule centre, copied with the store's six counts into the instrument's granule
// header(s). Returns 0, GEO_NO_EPHEMERIS_FILES or GEO_NO_ATTITUDE_FILES (geo.h).
pgs_status geo_final(GeoAnc& pGeoAnc, GeoGranStore& store);
// Sub-satellite geodetic latitude and longitude (degrees) at a TAI93 time. Returns 0,
// GEO_NO_EPHEMERIS_FILES, GEO_NO_ATTITUDE_FILES or GFIN_NO_SUBSAT (-9999 in both outputs).
pgs_status getSubSatPt(double tai, double* lat, double* lon);

// ---- Footprints on several threads ----------------------------------------------------------
// fn(0), ..., fn(n - 1), each once, shared out over up to geo_footprint_threads() threads (the
// caller's included); returns when all are done. Each call must touch only its own
// footprint's output. The messages of each call are held and logged afterwards on the
// caller's thread, footprint by footprint, so the log reads as if one thread had made them;
// the caller's floating-point traps hold on every thread.
void geo_for_each_footprint(int32_t n, const std::function<void(int32_t)>& fn);
// Threads of geo_for_each_footprint: up to 8, as the machine has cores; 1 after
// geo_share_footprints(false) (the footprints in turn on the caller's thread).
unsigned geo_footprint_threads();
void geo_share_footprints(bool on);
