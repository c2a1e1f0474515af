// Time texts: TAI93 seconds, the toolkit's ISO time code ("YYYY-MM-DDThh:mm:ss.ffffffZ")
// and the programs' own text form "YYYY MON DD hh:mm:ss.ffffff" (upper-case month name
// from `upper_months`).
#pragma once
#include "pgs_types.h"
#include "status_codes.h"

// Both text forms are 27 characters; buffers hold 28.
inline constexpr int TIME_TEXT_SIZE = 28;

// Status codes: status_codes.h (msg/common_util.msgdef).

// TAI93 seconds to the programs' text form. Returns 0 or a status (logged).
pgs_status TAI_to_UTC(double tai, char text[TIME_TEXT_SIZE]);
// ISO time code to the programs' text form. Returns 0 or TT_BAD_TIME_CODE (logged).
pgs_status TimeCodeA_to_UTC(const char* iso, char text[TIME_TEXT_SIZE]);
// The programs' text form to an ISO time code. Returns 0, TT_BAD_MONTH_NAME or
// TT_BAD_TIME_TEXT (logged).
pgs_status UTC_to_TimeCodeA(const char* text, char iso[TIME_TEXT_SIZE]);
