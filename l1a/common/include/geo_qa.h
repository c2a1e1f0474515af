// Geolocation quality bits: every geolocation step hands the status it got (a toolkit status
// or one of the geolocation's own codes) with a call id and a qualifier to the update
// function of a quality field; a table of rules turns it into one bit and a severity.
// Row i of a table stands for bit i of its field.
#pragma once
#include <cstdint>

#include "pgs_types.h"
#include "status_codes.h"

struct GeoQARule {
  int32_t callId;
  pgs_status status;
  int32_t qualifier;
  int32_t severity;            // GEO_SEV_*
};

inline constexpr int32_t GEO_SEV_NONE = 0;
inline constexpr int32_t GEO_SEV_WARNING = 1;
inline constexpr int32_t GEO_SEV_ERROR = 2;

// Call ids.
inline constexpr int32_t GEO_CALL_OWN_TEST = 0;
inline constexpr int32_t GEO_CALL_ANY = 1;
inline constexpr int32_t GEO_CALL_TAI_TO_UTC = 2;
inline constexpr int32_t GEO_CALL_UTC_TO_TAI = 3;
inline constexpr int32_t GEO_CALL_EPHEM_ATTIT = 4;
inline constexpr int32_t GEO_CALL_GET_EPH_MET = 5;
inline constexpr int32_t GEO_CALL_EARTH_CB_VECTOR = 6;
inline constexpr int32_t GEO_CALL_SAT_CB_VECTOR = 7;
inline constexpr int32_t GEO_CALL_ECI_TO_ECR = 8;
inline constexpr int32_t GEO_CALL_ECR_TO_GEO = 9;
inline constexpr int32_t GEO_CALL_GET_FOV_PIXEL = 10;
inline constexpr int32_t GEO_CALL_ZENITH_AZIMUTH = 11;
inline constexpr int32_t GEO_CALL_EARTHPT_FIXED_FOV = 12;
inline constexpr int32_t GEO_CALL_DAY_NIGHT = 13;
inline constexpr int32_t GEO_CALL_DEM_GET_SIZE = 16;
inline constexpr int32_t GEO_CALL_DEM_GET_REGION = 17;

// Qualifiers.
inline constexpr int32_t GEO_QUAL_NONE = 0;
inline constexpr int32_t GEO_QUAL_SPACECRAFT = 1;      // zengeoqa: spacecraft direction
inline constexpr int32_t GEO_QUAL_SUN = 2;             // zengeoqa: sun direction
inline constexpr int32_t GEO_QUAL_GLINT_POINT = 3;     // glintgeoqa: glint-point conversions
inline constexpr int32_t GEO_QUAL_DEM_ELEVATION = 4;   // demgeoqa: elevation layer
inline constexpr int32_t GEO_QUAL_DEM_LAND_WATER = 5;  // demgeoqa: land/water layer
inline constexpr int32_t GEO_QUAL_DEM_OTHER = 6;
inline constexpr int32_t GEO_QUAL_ORBIT_INPUT = 7;     // orbitgeoqa: bad-input bit

// Status codes: status_codes.h (msg/geo.msgdef, msg/geo_final.msgdef).

// No-match messages of the seven tables.
// Status codes: status_codes.h (msg/geo.msgdef).

// The bad-input bit (bit 0) of every quality field.
inline constexpr uint32_t GEO_QA_BAD_INPUT_BIT = 1;

inline constexpr int32_t ORBIT_QA_ROWS = 25;
inline constexpr int32_t SAT_QA_ROWS = 28;
inline constexpr int32_t GLINT_QA_ROWS = 16;
inline constexpr int32_t MOON_QA_ROWS = 15;
inline constexpr int32_t FTPT_QA_ROWS = 22;
inline constexpr int32_t ZEN_QA_ROWS = 16;
inline constexpr int32_t DEM_QA_ROWS = 16;

extern const GeoQARule orbitQAList[ORBIT_QA_ROWS];   // orbitgeoqa (uint32, granule)
extern const GeoQARule satQAList[SAT_QA_ROWS];       // satgeoqa (uint32, line)
extern const GeoQARule glintQAList[GLINT_QA_ROWS];   // glintgeoqa (uint16, line)
extern const GeoQARule moonQAList[MOON_QA_ROWS];     // moongeoqa (uint16, line)
extern const GeoQARule ftptQAList[FTPT_QA_ROWS];     // ftptgeoqa (uint32, footprint)
extern const GeoQARule zenQAList[ZEN_QA_ROWS];       // zengeoqa (uint16, footprint)
extern const GeoQARule demQAList[DEM_QA_ROWS];       // demgeoqa (uint16, footprint)

// The bit of (callId, status, qualifier) in the table: *mask = 1 << row, or 0. Returns 0
// (status 0, or a row of severity none), GEO_QA_ANY_WARNING or GEO_QA_ANY_ERROR by the row's
// severity. A status that no row takes logs `noMatchMsg` (with the status, the call id and
// the qualifier) and returns GEO_QA_ANY_ERROR when the status is of error or fatal level, else
// GEO_QA_ANY_WARNING.
pgs_status getQABitMask(uint32_t* mask, const GeoQARule* table, int32_t rows, int32_t callId, pgs_status status,
                        int32_t qualifier, pgs_status noMatchMsg);

// OR the bit into the field and return getQABitMask's result.
pgs_status update_orbitgeoqa(uint32_t& field, int32_t callId, pgs_status status, int32_t qualifier);
pgs_status update_satgeoqa(uint32_t& field, int32_t callId, pgs_status status, int32_t qualifier);
pgs_status update_glintgeoqa(uint16_t& field, int32_t callId, pgs_status status, int32_t qualifier);
pgs_status update_moongeoqa(uint16_t& field, int32_t callId, pgs_status status, int32_t qualifier);
pgs_status update_ftptgeoqa(uint32_t& field, int32_t callId, pgs_status status, int32_t qualifier);
pgs_status update_zengeoqa(uint16_t& field, int32_t callId, pgs_status status, int32_t qualifier);
pgs_status update_demgeoqa(uint16_t& field, int32_t callId, pgs_status status, int32_t qualifier);

// True for the toolkit's "no value" output 1e50 (relative difference below 1e-6).
bool isGeoErrorVal(double v);
