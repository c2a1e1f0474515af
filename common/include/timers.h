// Phase timers: processor and wall time of named, nested phases of a run, logged as a
// table by timer_print_. Time is charged to the innermost open phase only.
#pragma once

inline constexpr int TIMER_MAX_NAMES = 150;   // segment names, "Timer" included
inline constexpr int TIMER_MAX_LEVELS = 50;   // nesting depth, base level included
inline constexpr int TIMER_NAME_LEN = 80;     // characters of a name that count

void timer_start_(const char* name);
void timer_end_(const char* name);        // the name is not used
void timer_title_(const char* title);
void timer_print_(const char* destination);   // the table always goes to the status log
