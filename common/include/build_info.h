// Build-time strings of the version banner.
#pragma once
extern const char* const pgeverstr;     // four dot-separated numbers
extern const char* const builddatestr;  // year-month-day
extern const char* const buildtimestr;  // hours:minutes:seconds
