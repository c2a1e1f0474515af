// Geolocation quality bits: the seven rule tables and the lookup that turns a status into a
// bit and a severity.
#include "geo_qa.h"

#include <cmath>

#include "pgs_cbp.h"
#include "pgs_csc.h"
#include "pgs_eph.h"
#include "pgs_smf.h"
#include "pgs_td.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Turns the status of a toolkit call or of an own test into a quality bit and a severity. Each
// table row pairs a call number, a status and a qualifier with a severity, and the row's index is
// the bit number, so inserting or reordering rows changes the meaning of the bits after them. The
// update functions pick the table, getQABitMask finds the row, and update_field ORs the bit into
// the caller's field. The returned code tells the caller whether the result counts as fine, a
// warning or an error.
constexpr int32_t W = GEO_SEV_WARNING;
constexpr int32_t E = GEO_SEV_ERROR;
constexpr int32_t N = GEO_SEV_NONE;

// Status codes: status_codes.h (msg/toolkit_dem.msgdef).

}  // namespace

// The two bad-input rows differ only in qualifier: 7 sets bit 0 and 8 sets bit 1. Neither has
// qualifier 0, so a bad-input status with another qualifier finds no row here.
const GeoQARule orbitQAList[ORBIT_QA_ROWS] = {
    {0, GEO_QA_BAD_INPUT, 7, E},
    {0, GEO_QA_BAD_INPUT, 8, E},
    {5, PGSEPH_E_NO_SC_EPHEM_FILE, 0, E},
    {5, PGSEPH_E_BAD_ARRAY_SIZE, 0, E},
    {5, PGSTD_E_TIME_FMT_ERROR, 0, E},
    {5, PGSTD_E_TIME_VALUE_ERROR, 0, E},
    {5, PGSTD_E_SC_TAG_UNKNOWN, 0, E},
    {5, PGS_E_TOOLKIT, 0, E},
    {3, PGSTD_E_NO_LEAP_SECS, 0, E},
    {3, PGSTD_E_TIME_FMT_ERROR, 0, E},
    {3, PGSTD_E_TIME_VALUE_ERROR, 0, E},
    {3, PGS_E_TOOLKIT, 0, E},
    {13, PGSTD_E_NO_LEAP_SECS, 0, E},
    {13, PGSCSC_E_INVALID_LIMITTAG, 0, E},
    {13, PGSCSC_E_BAD_ARRAY_SIZE, 0, E},
    {13, PGSCSC_W_ERROR_IN_DAYNIGHT, 0, W},
    {13, PGSCSC_W_BAD_TRANSFORM_VALUE, 0, W},
    {13, PGSCSC_W_BELOW_HORIZON, 0, W},
    {13, PGSCSC_W_PREDICTED_UT1, 0, W},
    {13, PGSTD_E_NO_UT1_VALUE, 0, E},
    {13, PGSTD_E_BAD_INITIAL_TIME, 0, E},
    {13, PGSCBP_E_TIME_OUT_OF_RANGE, 0, E},
    {13, PGSCBP_E_UNABLE_TO_OPEN_FILE, 0, E},
    {13, PGSMEM_E_NO_MEMORY, 0, E},
    {13, PGS_E_TOOLKIT, 0, E},
};

// The same status has a separate bit for each call that can return it: PGSTD_E_NO_LEAP_SECS is bit
// 1 for call 2, bit 11 for call 4 and bit 15 for call 8.
const GeoQARule satQAList[SAT_QA_ROWS] = {
    {0, GEO_QA_BAD_INPUT, 0, E},
    {2, PGSTD_E_NO_LEAP_SECS, 0, E},
    {2, PGS_E_TOOLKIT, 0, E},
    {4, PGSEPH_W_BAD_EPHEM_VALUE, 0, W},
    {4, PGSEPH_E_BAD_EPHEM_FILE_HDR, 0, E},
    {4, PGSEPH_E_NO_SC_EPHEM_FILE, 0, E},
    {4, PGSEPH_E_NO_DATA_REQUESTED, 0, E},
    {4, PGSTD_E_SC_TAG_UNKNOWN, 0, E},
    {4, PGSEPH_E_BAD_ARRAY_SIZE, 0, E},
    {4, PGSTD_E_TIME_FMT_ERROR, 0, E},
    {4, PGSTD_E_TIME_VALUE_ERROR, 0, E},
    {4, PGSTD_E_NO_LEAP_SECS, 0, E},
    {4, PGS_E_TOOLKIT, 0, E},
    {8, PGSCSC_W_BAD_TRANSFORM_VALUE, 0, W},
    {8, PGSCSC_E_BAD_ARRAY_SIZE, 0, E},
    {8, PGSTD_E_NO_LEAP_SECS, 0, E},
    {8, PGSTD_E_TIME_FMT_ERROR, 0, E},
    {8, PGSTD_E_TIME_VALUE_ERROR, 0, E},
    {8, PGSCSC_W_PREDICTED_UT1, 0, W},
    {8, PGSTD_E_NO_UT1_VALUE, 0, E},
    {8, PGS_E_TOOLKIT, 0, E},
    {9, PGSCSC_W_TOO_MANY_ITERS, 0, W},
    {9, PGSCSC_W_INVALID_ALTITUDE, 0, W},
    {9, PGSCSC_W_SPHERE_BODY, 0, W},
    {9, PGSCSC_W_LARGE_FLATTENING, 0, W},
    {9, PGSCSC_W_DEFAULT_EARTH_MODEL, 0, W},
    {9, PGSCSC_E_BAD_EARTH_MODEL, 0, E},
    {9, PGS_E_TOOLKIT, 0, E},
};

// Calls 8 and 9 have rows for qualifier 3, and call 8 also has rows for qualifier 0. A warning
// from call 8 sets bit 10 with qualifier 3 and bit 14 with qualifier 0. The 16 rows fill the
// 16-bit field.
const GeoQARule glintQAList[GLINT_QA_ROWS] = {
    {0, GEO_QA_BAD_INPUT, 0, E},
    {0, GEO_QA_GLINT_SHADOW, 0, W},
    {0, GFIN_GLINT_NOT_CONVERGING, 0, W},
    {0, GEO_QA_GLINT_ZENITH, 0, E},
    {0, GEO_QA_GLINT_AZIMUTH, 0, E},
    {0, GEO_QA_GLINT_LOCATION, 0, E},
    {11, GEO_QA_ANY_WARNING, 0, W},
    {11, GEO_QA_ANY_ERROR, 0, E},
    {6, GEO_QA_ANY_WARNING, 0, W},
    {6, GEO_QA_ANY_ERROR, 0, E},
    {8, GEO_QA_ANY_WARNING, 3, W},
    {8, GEO_QA_ANY_ERROR, 3, E},
    {9, GEO_QA_ANY_WARNING, 3, W},
    {9, GEO_QA_ANY_ERROR, 3, E},
    {8, GEO_QA_ANY_WARNING, 0, W},
    {8, GEO_QA_ANY_ERROR, 0, E},
};

const GeoQARule moonQAList[MOON_QA_ROWS] = {
    {0, GEO_QA_BAD_INPUT, 0, E},
    {2, PGSTD_E_NO_LEAP_SECS, 0, E},
    {2, PGS_E_TOOLKIT, 0, E},
    {7, PGSCSC_W_BELOW_SURFACE, 0, W},
    {7, PGSCBP_W_BAD_CB_VECTOR, 0, W},
    {7, PGSCBP_E_BAD_ARRAY_SIZE, 0, E},
    {7, PGSCBP_E_INVALID_CB_ID, 0, E},
    {7, PGSMEM_E_NO_MEMORY, 0, E},
    {7, PGSCBP_E_UNABLE_TO_OPEN_FILE, 0, E},
    {7, PGSTD_E_BAD_INITIAL_TIME, 0, E},
    {7, PGSCBP_E_TIME_OUT_OF_RANGE, 0, E},
    {7, PGSTD_E_SC_TAG_UNKNOWN, 0, E},
    {7, PGSEPH_E_BAD_EPHEM_FILE_HDR, 0, E},
    {7, PGSEPH_E_NO_SC_EPHEM_FILE, 0, E},
    {7, PGS_E_TOOLKIT, 0, E},
};

// With 22 rows this table needs a 32-bit field; the predicted-UT1 warning, for instance, is bit
// 17.
const GeoQARule ftptQAList[FTPT_QA_ROWS] = {
    {0, GEO_QA_BAD_INPUT, 0, E},
    {2, PGSTD_E_NO_LEAP_SECS, 0, E},
    {2, PGS_E_TOOLKIT, 0, E},
    {10, PGSCSC_W_MISS_EARTH, 0, W},
    {10, PGSTD_E_SC_TAG_UNKNOWN, 0, E},
    {10, PGSCSC_W_ZERO_PIXEL_VECTOR, 0, W},
    {10, PGSCSC_W_BAD_EPH_FOR_PIXEL, 0, W},
    {10, PGSCSC_W_INSTRUMENT_OFF_BOARD, 0, W},
    {10, PGSCSC_W_BAD_ACCURACY_FLAG, 0, W},
    {10, PGSCSC_E_BAD_ARRAY_SIZE, 0, E},
    {10, PGSCSC_W_DEFAULT_EARTH_MODEL, 0, W},
    {10, PGSCSC_W_DATA_FILE_MISSING, 0, W},
    {10, PGSCSC_E_NEG_OR_ZERO_RAD, 0, E},
    {10, PGSMEM_E_NO_MEMORY, 0, E},
    {10, PGSTD_E_NO_LEAP_SECS, 0, E},
    {10, PGSTD_E_TIME_FMT_ERROR, 0, E},
    {10, PGSTD_E_TIME_VALUE_ERROR, 0, E},
    {10, PGSCSC_W_PREDICTED_UT1, 0, W},
    {10, PGSTD_E_NO_UT1_VALUE, 0, E},
    {10, PGS_E_TOOLKIT, 0, E},
    {10, PGSEPH_E_BAD_EPHEM_FILE_HDR, 0, E},
    {10, PGSEPH_E_NO_SC_EPHEM_FILE, 0, E},
};

// Two blocks of eight rows in the same order, for qualifiers 1 and 2, so a bit of the second block
// is its counterpart plus 8: below-horizon is bit 1 or bit 9. Keep the blocks parallel.
const GeoQARule zenQAList[ZEN_QA_ROWS] = {
    {0, GEO_QA_BAD_INPUT, 1, E},
    {11, PGSCSC_W_BELOW_HORIZON, 1, W},
    {11, PGSCSC_W_UNDEFINED_AZIMUTH, 1, W},
    {11, PGSCSC_W_NO_REFRACTION, 1, W},
    {11, PGSCSC_E_INVALID_VECTAG, 1, E},
    {11, PGSCSC_E_LOOK_PT_ALTIT_RANGE, 1, E},
    {11, PGSCSC_E_ZERO_INPUT_VECTOR, 1, E},
    {11, PGS_E_TOOLKIT, 1, E},
    {0, GEO_QA_BAD_INPUT, 2, E},
    {11, PGSCSC_W_BELOW_HORIZON, 2, W},
    {11, PGSCSC_W_UNDEFINED_AZIMUTH, 2, W},
    {11, PGSCSC_W_NO_REFRACTION, 2, W},
    {11, PGSCSC_E_INVALID_VECTAG, 2, E},
    {11, PGSCSC_E_LOOK_PT_ALTIT_RANGE, 2, E},
    {11, PGSCSC_E_ZERO_INPUT_VECTOR, 2, E},
    {11, PGS_E_TOOLKIT, 2, E},
};

// The last two rows catch warnings and errors of call 1 that no row with the caller's qualifier
// matches. Rows with severity N record a condition without reporting a problem to the caller.
const GeoQARule demQAList[DEM_QA_ROWS] = {
    {0, GEO_QA_BAD_INPUT, 0, E},
    {0, GEO_QA_NO_MEMORY, 0, E},
    {0, GEO_QA_NEAR_POLE, 0, N},
    {0, GEO_QA_DEM_RESOLUTION, 0, E},
    {1, PGSDEM_E_IMPROPER_TAG, 4, E},
    {1, PGSDEM_E_CANNOT_ACCESS_DATA, 4, E},
    {1, PGSDEM_E_IMPROPER_TAG, 5, E},
    {1, PGSDEM_E_CANNOT_ACCESS_DATA, 5, E},
    {1, PGSDEM_E_IMPROPER_TAG, 6, E},
    {1, PGSDEM_E_CANNOT_ACCESS_DATA, 6, E},
    {17, PGSDEM_M_FILLVALUE_INCLUDED, 4, N},
    {17, PGSDEM_M_FILLVALUE_INCLUDED, 5, N},
    {17, PGSDEM_M_FILLVALUE_INCLUDED, 6, N},
    {17, PGSDEM_M_MULTIPLE_RESOLUTIONS, 0, N},
    {1, GEO_QA_ANY_WARNING, 0, W},
    {1, GEO_QA_ANY_ERROR, 0, E},
};

namespace {

bool is_error_status(pgs_status s) { return PGS_SMF_TestErrorLevel(s) != 0 || PGS_SMF_TestFatalLevel(s) != 0; }

// The exact comparison comes before the level tests, so own codes and message-level statuses can
// match a row whatever their toolkit level.
bool row_applies(const GeoQARule& r, int32_t callId, pgs_status status) {
  if (r.callId != GEO_CALL_ANY && r.callId != callId) return false;
  if (r.status == status) return true;
  if (r.status == GEO_QA_ANY_WARNING) return PGS_SMF_TestWarningLevel(status) != 0;
  if (r.status == GEO_QA_ANY_ERROR) return is_error_status(status);
  return false;
}

// Severity none maps to 0, the same result as for a successful status, although the row's bit is
// still set.
pgs_status severity_result(int32_t severity) {
  switch (severity) {
    case GEO_SEV_WARNING: return GEO_QA_ANY_WARNING;
    case GEO_SEV_ERROR: return GEO_QA_ANY_ERROR;
    default: return 0;
  }
}

}  // namespace

// A row with the caller's qualifier wins; failing that, the last matching row with qualifier 0 is
// used. For the orbit table, call 5 with PGSEPH_E_NO_SC_EPHEM_FILE and qualifier 7 has no
// qualifier-7 row, so row 2 is taken and the mask is 1 << 2 = 4. Row indexes must stay below 32
// for the shift.
pgs_status getQABitMask(uint32_t* mask, const GeoQARule* table, int32_t rows, int32_t callId, pgs_status status,
                        int32_t qualifier, pgs_status noMatchMsg) {
  *mask = 0;
  // Success leaves the mask at 0 and skips the search, so it never triggers the no-match message.
  if (status == 0) return 0;
  int32_t chosen = -1;
  int32_t lastQual0 = -1;
  for (int32_t i = 0; i < rows; ++i) {
    if (!row_applies(table[i], callId, status)) continue;
    // The first row with the right qualifier ends the search, so a specific status must stand
    // above a catch-all row with the same call and qualifier.
    if (table[i].qualifier == qualifier) {
      chosen = i;
      break;
    }
    if (table[i].qualifier == 0) lastQual0 = i;
  }
  if (chosen < 0) chosen = lastQual0;
  // Without a row no bit is set; the message and the returned severity are the only traces. A
  // nonzero status below error level, even a purely informative one, is then reported as a
  // warning.
  if (chosen < 0) {
    vesk_msg(noMatchMsg, "getQABitMask", status, callId, qualifier);
    // An unlisted error must never be taken for a usable value.
    return is_error_status(status) ? GEO_QA_ANY_ERROR : GEO_QA_ANY_WARNING;
  }
  *mask = 1u << chosen;
  return severity_result(table[chosen].severity);
}

namespace {
// A template because the fields are 16 or 32 bits wide.
template <class F>
pgs_status update_field(F& field, const GeoQARule* table, int32_t rows, int32_t callId, pgs_status status,
                        int32_t qualifier, pgs_status noMatchMsg) {
  uint32_t mask = 0;
  const pgs_status r = getQABitMask(&mask, table, rows, callId, status, qualifier, noMatchMsg);
  // Bits accumulate over calls and are never cleared here, so the caller has to initialise the
  // field. The cast drops bits above the field's width: a 17th row in a table with a 16-bit field
  // would leave no mark.
  field = static_cast<F>(field | mask);
  return r;
}
}  // namespace

pgs_status update_orbitgeoqa(uint32_t& field, int32_t callId, pgs_status status, int32_t qualifier) {
  return update_field(field, orbitQAList, ORBIT_QA_ROWS, callId, status, qualifier, GEO_ORBITQA_NO_MATCH);
}
pgs_status update_satgeoqa(uint32_t& field, int32_t callId, pgs_status status, int32_t qualifier) {
  return update_field(field, satQAList, SAT_QA_ROWS, callId, status, qualifier, GEO_SATQA_NO_MATCH);
}
// The glint code compares this result with GEO_QA_ANY_ERROR to decide whether a toolkit result can
// be used.
pgs_status update_glintgeoqa(uint16_t& field, int32_t callId, pgs_status status, int32_t qualifier) {
  return update_field(field, glintQAList, GLINT_QA_ROWS, callId, status, qualifier, GEO_GLINTQA_NO_MATCH);
}
pgs_status update_moongeoqa(uint16_t& field, int32_t callId, pgs_status status, int32_t qualifier) {
  return update_field(field, moonQAList, MOON_QA_ROWS, callId, status, qualifier, GEO_MOONQA_NO_MATCH);
}
pgs_status update_ftptgeoqa(uint32_t& field, int32_t callId, pgs_status status, int32_t qualifier) {
  return update_field(field, ftptQAList, FTPT_QA_ROWS, callId, status, qualifier, GEO_FTPTQA_NO_MATCH);
}
pgs_status update_zengeoqa(uint16_t& field, int32_t callId, pgs_status status, int32_t qualifier) {
  return update_field(field, zenQAList, ZEN_QA_ROWS, callId, status, qualifier, GEO_ZENQA_NO_MATCH);
}
pgs_status update_demgeoqa(uint16_t& field, int32_t callId, pgs_status status, int32_t qualifier) {
  return update_field(field, demQAList, DEM_QA_ROWS, callId, status, qualifier, GEO_DEMQA_NO_MATCH);
}

// The tolerance is relative, since rounding at the size of the error value would swamp any small
// absolute one. An ordinary coordinate gives a ratio near 0, hence a difference near 1, and is not
// taken for the error value; neither is NaN.
bool isGeoErrorVal(double v) { return std::fabs(v / PGSd_GEO_ERROR_VALUE - 1.0) < 1e-6; }
