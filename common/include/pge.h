// Run start-up and the run state shared by every program.
//
// pge_initialize reads the run parameters that all programs share from the process-control
// file and sets the variables below; nothing else writes them afterwards.
#pragma once
#include <cstdint>

// Run parameter 1001: index into `instruments` (0 AMSU-A, 1 infrared spectrometer with VIS,
// 2 HSB, 3 VIS).
extern int32_t Execute_Instrument;
// "AMSU", "VESK", "HSB", "VIS".
extern const char* const instruments[4];
// Run parameter 1016: scan sets per granule (45 in production).
extern int32_t granule_size;
// Run parameter 1002: print level of the drivers and common services.
extern int32_t print_LevelEXEC;
// Run parameter 1003, all three.
extern int32_t print_Level1A;
extern int32_t print_Level1B;
extern int32_t print_Level2;
// Granule start and stop time, TAI93 seconds (run parameters 10258 and 10259, shifted to
// the granule's own span in an aggregate run).
extern double start_tai;
extern double end_tai;
// Granule of the day, 1..240.
extern int32_t granule_number;
// 1, or in an aggregate run the granule's 1-based position in the aggregate; the level-1
// programs write their outputs as this version of each output logical identifier.
extern int32_t gran_count;
// "JAN" .. "DEC" (index 0 = month 1).
extern const char* const upper_months[12];

// Run-parameter identifiers read at start-up.
inline constexpr int32_t PGE_PARAM_INSTRUMENT = 1001;
inline constexpr int32_t PGE_PARAM_PRINT_EXEC = 1002;
inline constexpr int32_t PGE_PARAM_PRINT_LEVEL = 1003;
inline constexpr int32_t PGE_PARAM_GRANULE_NUMBER = 1015;
inline constexpr int32_t PGE_PARAM_GRANULE_SIZE = 1016;
inline constexpr int32_t PGE_PARAM_AGGREGATE_COUNT = 1022;
inline constexpr int32_t PGE_PARAM_START_TIME = 10258;
inline constexpr int32_t PGE_PARAM_STOP_TIME = 10259;
// The toolkit's UT1/polar-motion and leap-second files, whose first lines are logged.
inline constexpr int32_t PGE_LID_UTCPOLE = 10401;
inline constexpr int32_t PGE_LID_LEAPSEC = 10301;

inline constexpr int32_t PGE_GRANULES_PER_DAY = 240;
inline constexpr double PGE_SCANSET_SECONDS = 8.0;

// Reads the shared run parameters into the run state, logs the banner and the granule's
// times. argc/argv are the program's own; an argument count above 1 makes it an aggregate
// run whose first argument is the granule's position in the aggregate. The level-2 program
// passes argc 0. Every fatal condition logs its message and ends the process with status 1.
void pge_initialize(int argc, char** argv);

// Reads integer run parameter `id` by the start-up rule (base 10, leading white space and a
// sign accepted, nothing may follow, an empty text is 0); a failed lookup or a non-integer
// text is fatal. For drivers that read further integer run parameters the same way.
int32_t pge_config_int(int32_t id);
