// Geolocation steps that live in modules of their own and that geo_init, geo_processing and
// the level-1A driver call: sun glint, moon and viewing angles (glint*.cpp, moon*.cpp,
// angles*.cpp), terrain (terrain*.cpp), and the granule's orbit values (geo_final*.cpp,
// subsat*.cpp). Each has one definition in the l1a_geo library.
//
// What each step must leave when it cannot compute its values: fill values (-9999) and the
// bit of its quality field that says why (at least the bad-input bit), never a made-up value.
#pragma once
#include <cstdint>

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
// The footprint steps read the scan's own values of `scan` (its sun, glint points and times),
// never its footprints: each writes only its footprint's record `fp`.
// Per footprint (after processViewPos): satzen, satazi, solzen, solazi and zengeoqa of fp.
pgs_status calcZenAzimuth(const GeoScanOut& scan, GeoFpOut& fp);
// Per footprint i: sun_glint_distance of fp (km; -9999 unknown; 30000 sun cut off). `last` is
// the index of the scan's last footprint.
pgs_status calcFpGlintDist(const GeoScanIn& in, const GeoScanOut& scan, int32_t i, int32_t last, GeoFpOut& fp);
// Per footprint i: topog, topog_err, landFrac, landFrac_err and demgeoqa of fpOut, with the
// terrain work of the calling thread (geo_terrain.h).
struct TerrainWork;
pgs_status processDEM(const GeoAnc& pGeoAnc, const GeoScanIn& in, int32_t i, GeoFpOut& fpOut, TerrainWork& work);

// ---- Terrain layers (opened by geo_init, closed at the granule's end) ---------------------

// Opens or closes one terrain layer with DEMResolutionList; returns 0 or the toolkit status.
pgs_status openDEMLayer(const GeoDEMType& type);
pgs_status closeDEMLayer(const GeoDEMType& type);

// ---- Per granule ------------------------------------------------------------------------

// After the last scan: orbit numbers, equator crossing, path and rows, node type, day and
// night, granule centre, copied with the store's six counts into the instrument's granule
// header(s). Returns 0, GEO_NO_EPHEMERIS_FILES or GEO_NO_ATTITUDE_FILES (geo.h).
pgs_status geo_final(GeoAnc& pGeoAnc, GeoGranStore& store);
// Sub-satellite geodetic latitude and longitude (degrees) at a TAI93 time. Returns 0,
// GEO_NO_EPHEMERIS_FILES, GEO_NO_ATTITUDE_FILES or GFIN_NO_SUBSAT (-9999 in both outputs).
pgs_status getSubSatPt(double tai, double* lat, double* lon);

// ---- Footprints on several threads ----------------------------------------------------------
// Threads the footprints of a scan are shared out over (run_threads.h): the run's thread count
// where the toolkit promises its footprint calls to several threads at once
// (toolkit_extensions.h), else 1. geo_processing shares a scan's footprints out only once a
// scan's footprints, worked out in turn on the program's thread, have located one: the
// toolkit has then read, there and with its messages in their place, every table its
// footprint calls read; and never at print level 3 (its values of the footprints logged).
unsigned geo_footprint_threads();
// Threads the footprints of the last geo_processing call were shared out over (1: in turn on
// the program's thread).
unsigned geo_last_scan_threads();
