// Celestial bodies: geocentric and spacecraft-centred positions of the sun and the moon in
// ECI (J2000 mean equator and equinox), from the ephemerides of the ERFA library (the sun
// from its Earth ephemeris, the moon from its lunar series), geometric (no light time or
// aberration). Conventions (times, n = 0, 1e50, tag 3333) as in pgs_eph.h.
#pragma once
#include <cstdint>

#include "pgs_eph.h"
#include "pgs_types.h"
#include "status_codes.h"

// Body identifiers.
inline constexpr int32_t PGSd_CBP_MOON = 10;
inline constexpr int32_t PGSd_CBP_SUN = 11;

// Status codes: status_codes.h (msg/toolkit_geo.msgdef).

// Geocentric position and velocity (m, m/s; cb_vector[i] = x, y, z, vx, vy, vz) of the body
// at UTC + offsets. Statuses: 0; PGSCBP_W_BAD_CB_VECTOR (some times outside 1900..2100:
// 1e50); errors (outputs 1e50): PGSCBP_E_TIME_OUT_OF_RANGE (every time outside),
// PGSCBP_E_INVALID_CB_ID, PGSCBP_E_BAD_ARRAY_SIZE, the time statuses of the UTC text.
pgs_status PGS_CBP_Earth_CB_Vector(int32_t n, const char* utc, const double offsets[], int32_t cb_id,
                                   double cb_vector[][6]);

// Position of the body relative to the spacecraft (ECI, m) at UTC + offsets. Statuses: 0;
// PGSCBP_W_BAD_CB_VECTOR (some times without ephemeris or outside 1900..2100: 1e50);
// PGSCSC_W_BELOW_SURFACE (the spacecraft is below the Earth's surface; values given);
// errors (outputs 1e50): PGSTD_E_SC_TAG_UNKNOWN, PGSCBP_E_INVALID_CB_ID,
// PGSCBP_E_BAD_ARRAY_SIZE, PGSCBP_E_TIME_OUT_OF_RANGE, PGSEPH_E_NO_SC_EPHEM_FILE,
// PGSEPH_E_BAD_EPHEM_FILE_HDR, the time statuses.
pgs_status PGS_CBP_Sat_CB_Vector(int32_t sc_tag, int32_t n, const char* utc, const double offsets[], int32_t cb_id,
                                 double cb_vector[][3]);

// Lower-level helper: geocentric ECI position and velocity of the sun or moon at a TAI93
// time. Returns 0, PGSCBP_E_INVALID_CB_ID or PGSCBP_E_TIME_OUT_OF_RANGE.
pgs_status pgs_cbp_body(int32_t cb_id, double tai93, double pv[6]);
