// Range checks of the retrieved values of a stage, the quality flags of the result and the
// granule QA counters of the level-2 product.
#pragma once

#include <cstdint>
#include <string>

#include "level2_records.h"

// Zeroes NumVisInvalid, NumMWStratIrRetOnly, NumNoHSB, NumNoAMSUA, NumNoVESK and NumNoVis of
// the level-2 granule section.
void l2qa_init();
// Adds one footprint's finished record to the counters.
void l2qa_fill(const level2_data& record);
// The counters need no close; returns success.
int32_t l2qa_finish();

// ---------------------------------------------------------------------------------------
// Range-check bits of a surface flags byte and of prof_range_chk::flags.
inline constexpr uint8_t RANGE_LOW_10 = 0x01;
inline constexpr uint8_t RANGE_HIGH_10 = 0x02;
inline constexpr uint8_t RANGE_LOW_WARN = 0x04;
inline constexpr uint8_t RANGE_HIGH_WARN = 0x08;
inline constexpr uint8_t RANGE_LOW_ERROR = 0x10;
inline constexpr uint8_t RANGE_HIGH_ERROR = 0x20;
inline constexpr uint8_t RANGE_INVALID = 0x40;

// Stages of check_l2: which range-check block of the record is filled.
inline constexpr int32_t CHECK_STAGE_MW = 0;
inline constexpr int32_t CHECK_STAGE_REG = 1;
inline constexpr int32_t CHECK_STAGE_FINAL = 2;

// Position of v in the logarithmic range lo..hi: -0.5 at lo, +0.5 at hi. False (t untouched)
// when v is not a positive finite value.
bool range_position(double v, double lo, double hi, double& t);

// One value against lo..hi: 0x40 when invalid; above the range 0x20 beyond err_frac, 0x08
// beyond warn_frac, 0x02 otherwise; below it 0x10, 0x04, 0x01 likewise (fractions of the log
// range). With print set the errors and warnings are logged.
void check_range_scalar(float value, float min, float max, float warn_frac, float err_frac, const char* stage_name,
                        const char* name, int8_t* flags, int32_t scan_set, int32_t footprint, bool print);
// The elements first..last (0-based) of profile against min..max into rec: per level the
// excursions beyond frac50, frac25 and frac10 of the log range on either side are counted,
// invalid levels in num_bad; worst_case keeps the largest excess in percent (negative below).
// last < first marks the record invalid. count is only reported.
void check_range(const float* profile, const float* min, const float* max, float frac10, float frac25, float frac50,
                 const char* stage_name, const char* name, const char* unit_word, int32_t first, int32_t last,
                 prof_range_chk* rec, int32_t scan_set, int32_t footprint, bool print, int32_t count);
// The range checks of one stage (CHECK_STAGE_*) of a footprint's record, with the pressure
// grid of header. Messages only when the stage's RetQAFlag bit is clear.
void check_l2(level2_data& rec, const level2_header& header, int32_t stage, int32_t scan_set, int32_t footprint);

// Quality-flag helpers: set1 raises 0 to 1, set2 anything but 2 to 2; a change increments
// changed and appends name to text (", " between names).
void set1(uint16_t* flag, const char* name, std::string& text, int32_t* changed);
void set2(uint16_t* flag, const char* name, std::string& text, int32_t* changed);
// The upper bits of RetQAFlag of l2d_best[footprint - 1] from its quality words and latitude.
void set_retqaflag(const int32_t& footprint);
// The downgrade of the quality words of l2d_best[footprint - 1] by its final range checks,
// then set_retqaflag.
void quality_downgrade(int32_t footprint, int32_t scan_set);
