// Coordinate systems: ECI (J2000 mean equator and equinox) to and from ECR (Earth-fixed),
// geodetic coordinates on WGS84, instrument pixels on the ground, zenith and azimuth, and
// day or night. Conventions (times, n = 0, 1e50, tag 3333) as in pgs_eph.h.
//
// ECI to ECR: r_ECR = W * R3(GAST) * N * P * r_ECI, the classical reduction: precession P
// (IAU 1976), nutation N (IAU 1980), Greenwich apparent sidereal time GAST = GMST (IAU 1982,
// from UT1) + equation of the equinoxes (IAU 1994), polar motion W (x, y of the UT1 file);
// velocities add the Earth's rotation. UT1-UTC and polar motion come from the file listed
// as logical identifier 10401 (format in toolkit/README.md), interpolated linearly in
// UT1-TAI, x and y between its daily rows; a time between two rows of which one is marked
// predicted gives PGSCSC_W_PREDICTED_UT1, a time outside the rows PGSTD_E_NO_UT1_VALUE.
// There is no fallback: with no 10401 listed, or an unreadable or malformed file, every
// conversion that needs UT1 gives PGSTD_E_NO_UT1_VALUE and the reason is logged once.
//
// Earth model: "WGS84" (a = 6378137 m, 1/f = 298.257223563) is the only one; another name
// (or none) gives PGSCSC_W_DEFAULT_EARTH_MODEL and WGS84 is used.
#pragma once
#include <cstdint>

#include "pgs_eph.h"
#include "pgs_types.h"
#include "status_codes.h"

inline constexpr double PGSd_WGS84_A = 6378137.0;
inline constexpr double PGSd_WGS84_INV_F = 298.257223563;

// Vector tags of PGS_CSC_ZenithAzimuth.
inline constexpr int32_t PGSd_CSC_TOWARD_OBJECT = 11;          // from the ground point toward the object
inline constexpr int32_t PGSd_CSC_LOOK_FROM_SC = 358979323;    // look vector from the spacecraft to the point
// Limit tags of PGS_CSC_DayNight: night when the sun's centre is lower than the limit.
inline constexpr int32_t PGSd_CSC_CIVIL_TWILIGHT = 90;         // 6 degrees below the horizon
inline constexpr int32_t PGSd_CSC_NAUTICAL_TWILIGHT = 91;      // 12 degrees below
inline constexpr int32_t PGSd_CSC_ASTRONOMICAL_TWILIGHT = 92;  // 18 degrees below
inline constexpr int32_t PGSd_CSC_SUNSET = 93;                 // upper limb at the horizon: centre 50' below

// Status codes: status_codes.h (msg/toolkit_geo.msgdef).
// Invalid input (a latitude outside +-pi/2, a number that is not finite) gives the general
// toolkit error PGS_E_TOOLKIT (pgs_types.h).

// ECI position and velocity (pos_vel[i] = x, y, z, vx, vy, vz) to ECR at UTC + offsets.
// Statuses: 0; PGSCSC_W_PREDICTED_UT1; PGSCSC_W_BAD_TRANSFORM_VALUE (some values had no
// UT1 or were not finite: 1e50); PGSTD_E_NO_UT1_VALUE (none could be converted);
// PGSCSC_E_BAD_ARRAY_SIZE; the time statuses of the UTC text.
pgs_status PGS_CSC_ECItoECR(int32_t n, const char* utc, const double offsets[], const double pos_vel_eci[][6],
                            double pos_vel_ecr[][6]);
// The inverse rotation, same statuses.
pgs_status PGS_CSC_ECRtoECI(int32_t n, const char* utc, const double offsets[], const double pos_vel_ecr[][6],
                            double pos_vel_eci[][6]);

// ECR position (m) to geodetic longitude, latitude (radians) and height above the
// ellipsoid (m). Statuses: 0; PGSCSC_W_DEFAULT_EARTH_MODEL; PGSCSC_W_INVALID_ALTITUDE
// (values still given); PGS_E_TOOLKIT (not finite: outputs 1e50).
pgs_status PGS_CSC_ECRtoGEO(const double pos_ecr[3], const char* earth_model, double* longitude, double* latitude,
                            double* altitude);
// Geodetic longitude, latitude (radians) and height (m) to ECR. Statuses: 0;
// PGSCSC_W_DEFAULT_EARTH_MODEL; PGS_E_TOOLKIT (latitude outside +-pi/2, or not finite: outputs 1e50).
pgs_status PGS_CSC_GEOtoECR(double longitude, double latitude, double altitude, const char* earth_model,
                            double pos_ecr[3]);

// Where the instrument pixels look: for each spacecraft-body-frame vector pix_sc[i] at
// UTC + offsets[i], the geodetic latitude and longitude (radians) of the point where the
// ray meets the ellipsoid, the ECR unit vector from the spacecraft to it, the slant range
// (m) and the Doppler velocity (m/s, the rate of change of the range). Outputs other than
// latitude and longitude may be null. accuracy_flag 0 or 1 (both geometric; 1 is accepted
// for compatibility); another value gives PGSCSC_W_BAD_ACCURACY_FLAG.
// A pixel without an answer gets 1e50 in every output; the status is then, in this order of
// precedence: PGSCSC_W_MISS_EARTH, PGSCSC_W_BAD_EPH_FOR_PIXEL (no ephemeris or attitude at
// its time), PGSCSC_W_ZERO_PIXEL_VECTOR, PGSCSC_W_BELOW_SURFACE (the spacecraft is inside
// the ellipsoid), PGSCSC_W_BAD_TRANSFORM_VALUE (no UT1 at its time); with every pixel
// answered, PGSCSC_W_BAD_ACCURACY_FLAG, PGSCSC_W_DEFAULT_EARTH_MODEL or
// PGSCSC_W_PREDICTED_UT1 when they apply. Errors (all outputs 1e50): PGSTD_E_SC_TAG_UNKNOWN, PGSCSC_E_BAD_ARRAY_SIZE,
// the time statuses, PGSEPH_E_NO_SC_EPHEM_FILE, PGSEPH_E_BAD_EPHEM_FILE_HDR,
// PGSTD_E_NO_UT1_VALUE.
pgs_status PGS_CSC_GetFOV_Pixel(int32_t sc_tag, int32_t n, const char* utc, const double offsets[],
                                const char* earth_model, int32_t accuracy_flag, const double pix_sc[][3],
                                double latitude[], double longitude[], double pix_ecr[][3], double slant_range[],
                                double doppler[]);

// Whether an Earth point lies inside a fixed field of view: the FOV is the convex cone of
// the num_perim perimeter vectors (body frame, in order around it) that contains the
// in-FOV vector. For each time, in_fov[i] is 1 when the point is inside the cone and seen
// (not hidden by the Earth), else 0; sc_to_pt[i] (nullable) is the body-frame unit vector
// toward the point, 1e50 when it has no value. Point: geodetic latitude, longitude (radians)
// and height (m). Statuses: 0; PGSCSC_W_BAD_EPH_FOR_PIXEL (some times without ephemeris:
// in_fov 0, sc_to_pt 1e50); PGSCSC_W_DEFAULT_EARTH_MODEL; PGSCSC_W_PREDICTED_UT1; errors
// PGSCSC_E_BAD_ARRAY_SIZE (n, or fewer than 3 perimeter vectors), PGS_E_TOOLKIT,
// PGSCSC_E_ZERO_INPUT_VECTOR, and those of GetFOV_Pixel (in_fov 0 then).
pgs_status PGS_CSC_Earthpt_FixedFOV(int32_t n, const char* utc, const double offsets[], int32_t sc_tag,
                                    const char* earth_model, double latitude, double longitude, double altitude,
                                    int32_t num_perim, const double in_fov_vector[3], const double perim[][3],
                                    int32_t in_fov[], double sc_to_pt[][3]);

// Zenith angle and azimuth (radians; azimuth east of north in -pi..pi) of a direction given
// as an ECR vector at a geodetic point (latitude, longitude radians, altitude m). vec_tag
// PGSd_CSC_TOWARD_OBJECT: the vector points from the point toward the object;
// PGSd_CSC_LOOK_FROM_SC: it is a look vector from the spacecraft toward the point and is
// reversed (a nadir view has zenith 0). zenith_only non-zero: the azimuth is not written.
// refraction_flag non-zero asks for refraction, which is not modelled: refraction 0 and
// PGSCSC_W_NO_REFRACTION; refraction is otherwise 0.
// Statuses: 0; PGSCSC_W_BELOW_HORIZON (zenith above pi/2; both angles given);
// PGSCSC_W_UNDEFINED_AZIMUTH (vertical direction: azimuth 1e50); PGSCSC_W_NO_REFRACTION;
// errors (outputs 1e50): PGSCSC_E_INVALID_VECTAG, PGSCSC_E_ZERO_INPUT_VECTOR,
// PGSCSC_E_LOOK_PT_ALTIT_RANGE, PGS_E_TOOLKIT (bad latitude, not finite).
pgs_status PGS_CSC_ZenithAzimuth(const double vec_ecr[3], double latitude, double longitude, double altitude,
                                 int32_t vec_tag, int32_t zenith_only, int32_t refraction_flag, double* zenith,
                                 double* azimuth, double* refraction);

// Day or night at geodetic points (latitude[i], longitude[i] radians, on the ellipsoid) at
// UTC + offsets[i] (n = 0: one point and time): flag[i] 1 when the sun's centre is lower
// than the limit of limit_tag (PGSd_CSC_CIVIL_TWILIGHT etc.), else 0; a point without an
// answer keeps its flag unchanged. Statuses: 0 for ordinary day and night;
// PGSCSC_W_PREDICTED_UT1; PGSCSC_W_ERROR_IN_DAYNIGHT (some points without an answer);
// errors: PGSCSC_E_INVALID_LIMITTAG, PGSCSC_E_BAD_ARRAY_SIZE, PGS_E_TOOLKIT (a latitude
// outside +-pi/2 with n = 0, or at every point), PGSTD_E_NO_UT1_VALUE,
// PGSCBP_E_TIME_OUT_OF_RANGE, the time statuses.
pgs_status PGS_CSC_DayNight(int32_t n, const char* utc, const double offsets[], const double latitude[],
                            const double longitude[], int32_t limit_tag, int32_t flag[]);

// Test support: forget the UT1 file and the cached rotations.
void pgs_csc_reset();

// Lower-level helpers shared by the geolocation calls.
// Rotation ECI -> ECR at a TAI93 time (r_ECR = m * r_ECI) with the Earth's rotation rate
// (rad/s). Returns 0, PGSCSC_W_PREDICTED_UT1 or PGSTD_E_NO_UT1_VALUE.
pgs_status pgs_csc_eci_to_ecr_matrix(double tai93, double m[3][3], double* omega);
// Greenwich mean and apparent sidereal time (radians, 0..2pi) at a TAI93 time, with UT1
// from the UT1 file; statuses as above.
pgs_status pgs_csc_sidereal_time(double tai93, double* gmst, double* gast);
// TAI93 of a UTC text plus an offset; the leap-second prediction warning is not an error
// here and is dropped.
pgs_status pgs_geo_time(const char* utc, double offset, double* tai93);
