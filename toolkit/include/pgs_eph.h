// Spacecraft ephemeris and attitude: positions, velocities and attitude angles interpolated
// from the ephemeris files (logical identifier 10501) and attitude files (10502) that the
// process-control file lists; orbit metadata (orbit numbers, node times and longitudes).
//
// Conventions shared by the geolocation calls (pgs_eph.h, pgs_csc.h, pgs_cbp.h):
// - Times: a UTC text (any form PGS_TD_UTCtoTAI reads) plus, per value, an offset in
//   seconds. n = 0 asks for one value at the UTC time itself and the offsets are not read;
//   n > 0 asks for n values at UTC + offsets[i]. n outside 0..PGSd_GEO_MAX_VALUES is a bad
//   array size.
// - ECI is the J2000 mean equator and equinox (FK5), ECR the Earth-fixed frame; positions in
//   metres, velocities in m/s, angles in radians.
// - An output of PGSd_GEO_ERROR_VALUE (1e50) means "no value" and is only given together
//   with a warning or error status; after an error status every output is 1e50.
// - Spacecraft tag PGSd_GEO_SC_TAG (3333) is the only spacecraft; another tag gives
//   PGSTD_E_SC_TAG_UNKNOWN.
//
// Files (formats in toolkit/README.md): every version of 10501 and of 10502 is read once per
// process (pgs_eph_reset forgets them). Positions are interpolated between the two
// neighbouring records by the cubic Hermite polynomial of their positions and velocities,
// attitude angles linearly; two records farther apart than the file's max_gap are not
// bridged.
//
// Attitude: angles element 0 yaw, 1 roll, 2 pitch turn the orbital reference frame into the
// spacecraft body frame: yaw about z, then roll about the new x, then pitch about the new y,
// so that a vector's orbital-frame components are Yaw(yaw) * Roll(roll) * Pitch(pitch) times
// its body-frame components (Roll, Pitch, Yaw the right-handed rotations about x, y, z). The
// orbital frame: +z toward the Earth's centre, +y opposite the orbital angular momentum
// (r x v, from the ECI position and velocity), +x = y cross z (along the velocity of a
// circular orbit).
//
// Orbits are numbered from ascending node to ascending node: orbit k begins at an ascending
// node (the spacecraft crossing the true equator of date northward) and ends at the next.
#pragma once
#include <cstdint>

#include "pgs_td.h"
#include "pgs_types.h"
#include "status_codes.h"

inline constexpr int32_t PGSd_GEO_SC_TAG = 3333;
inline constexpr double PGSd_GEO_ERROR_VALUE = 1.0e50;
inline constexpr int32_t PGSd_GEO_MAX_VALUES = 1000000;
inline constexpr int32_t PGSd_EPH_MAX_ORBITS = 16;   // capacity of the orbit arrays of GetEphMet

// Quality flags of EphemAttit (per value: [0] orbit, [1] attitude).
inline constexpr int32_t PGSd_EPH_QUALITY_NO_DATA = 65536;   // no value could be given

// Status codes: status_codes.h (msg/toolkit_geo.msgdef).

// Position and velocity (ECI) and attitude at UTC + offsets. orb_flag / att_flag (non-zero)
// ask for the orbit and the attitude outputs; any output pointer may be null. With att_flag
// the orbit is still read (the attitude rates and quaternion need it), so a missing
// ephemeris also fails an attitude-only request.
//   quality[i]: orbit and attitude quality flags, 0 or PGSd_EPH_QUALITY_NO_DATA
//   euler[i]: yaw, roll, pitch; rates[i]: their time derivatives (rad/s, from the attitude
//   series); quat[i]: the rotation from the body frame to ECI as a unit quaternion
//   (scalar first).
// Statuses: 0; PGSEPH_W_BAD_EPHEM_VALUE (some values not covered by the files: those are
// 1e50 with quality PGSd_EPH_QUALITY_NO_DATA); PGSEPH_E_NO_SC_EPHEM_FILE (no file listed, or
// no value covered); PGSEPH_E_BAD_EPHEM_FILE_HDR; PGSEPH_E_NO_DATA_REQUESTED;
// PGSEPH_E_BAD_ARRAY_SIZE; PGSTD_E_SC_TAG_UNKNOWN; PGSTD_E_TIME_FMT_ERROR,
// PGSTD_E_TIME_VALUE_ERROR, PGSTD_E_NO_LEAP_SECS (from the UTC text).
pgs_status PGS_EPH_EphemAttit(int32_t sc_tag, int32_t n, const char* utc, const double offsets[], int32_t orb_flag,
                              int32_t att_flag, int32_t quality[][2], double pos_eci[][3], double vel_eci[][3],
                              double euler[][3], double rates[][3], double quat[][4]);

// Orbits touched by the times UTC + offsets (from the earliest to the latest), in order:
// their numbers, ascending-node times (the orbit's start) and descending-node times as UTC
// texts, and the geodetic longitudes of the descending nodes (radians, -pi..pi). Each array
// holds PGSd_EPH_MAX_ORBITS entries. A node that the files do not cover gets an empty text
// (a longitude of 1e50) and the status PGSEPH_W_BAD_EPHEM_VALUE; a descending-node
// longitude needs the UT1 file (10401) and is 1e50 with that warning when it has no value.
// Statuses: as EphemAttit, plus PGSEPH_E_BAD_ARRAY_SIZE when more than
// PGSd_EPH_MAX_ORBITS orbits are touched.
pgs_status PGS_EPH_GetEphMet(int32_t sc_tag, int32_t n, const char* utc, const double offsets[], int32_t* num_orbits,
                             int32_t orbit_number[], char orbit_asc_time[][PGS_TD_UTC_TEXT_SIZE],
                             char orbit_desc_time[][PGS_TD_UTC_TEXT_SIZE], double orbit_desc_long[]);

// Test support: forget the ephemeris and attitude files so the next call reads them again.
void pgs_eph_reset();

// Lower-level access for the other geolocation calls: position, velocity (ECI) and, with
// att, the attitude angles at one TAI93 time. Returns 0, or PGSEPH_W_BAD_EPHEM_VALUE when
// the time is not covered, or the error status of reading the files.
pgs_status pgs_eph_state(double tai93, bool att, double pos[3], double vel[3], double euler[3]);
