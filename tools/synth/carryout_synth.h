// Synthetic spacecraft carry-out files (the format of carryout.h) for tests and for the
// carrysynth tool: every parameter the level-1A program expects, sampled on a regular time
// grid, with the spacecraft state, transmitter and modulator words.
//
// Parameters, in header order (identifier 1000 + position): the 12 infrared names
// (VQZ_VP_...), the 12 AMSU-A names, the 18 HSB names, "CTC_BS_FSCSTATE",
// "CTC_BS_NSCSTATE", "COM_BR_TXA", "COM_BR_TXB", "COM_BR_MODA", "COM_BR_MODB",
// "COM_PR_TXARFPWROUT", "COM_PR_TXBRFPWROUT", then any extra names asked for.
//
// Model (t = seconds after the file set's start):
//   analog parameter at header position k   10 + k + 0.001 t, every `step` seconds from t = 0
//   "CTC_BS_FSCSTATE"                       the state word every `state_step` seconds from
//                                           t = 0 (none inside a state gap); "CTC_BS_NSCSTATE"
//                                           carries the same word at the same times
//   "COM_BR_TXA", "COM_BR_MODA"             "ON"; "COM_BR_TXB", "COM_BR_MODB" "OFF"; every
//                                           `step` seconds
//   "COM_PR_TXARFPWROUT"                    20.5; "COM_PR_TXBRFPWROUT" 200.0 (stored as the
//                                           signed byte -56)
// Lines are written in time order, parameters of one time in header order. With a split,
// the lines from `split` seconds on go to the continuation file, whose own header starts at
// start + split (its time offsets count from there).
#pragma once
#include <string>
#include <utility>
#include <vector>

struct carrysynth_options {
  double start = 0.0;            // TAI93 of the first-parameter time (a whole millisecond)
  double duration = 400.0;       // seconds of data
  double step = 2.0;             // seconds between the samples of a parameter
  double state_step = 8.0;       // seconds between spacecraft-state lines
  std::string state_word = "SCI";
  std::vector<std::pair<double, double>> state_gaps;   // [from, to) without state lines
  double split = -1.0;           // seconds at which the continuation file takes over; < 0 none
  bool blank_before_hour = true; // "YYYY-DDD HH:MM:SS.sss" or "YYYY-DDDHH:MM:SS.sss"
  std::vector<std::string> omit;    // names left out of the header (and the data)
  std::vector<std::string> extra;   // further names (analog parameters)
};

// The header names of the options, in order.
std::vector<std::string> carrysynth_names(const carrysynth_options& o);
// Model value of an analog parameter (its header position k) at t seconds.
double carrysynth_analog(int k, double t);
// The first-parameter line of a TAI93 time ("YYYY-DDD HH:MM:SS.sss"); empty when the time
// cannot be converted.
std::string carrysynth_time_line(double tai, bool blank_before_hour);
// Writes the file (and with a split the continuation file). Returns an empty text, or what
// went wrong.
std::string carrysynth_write(const carrysynth_options& o, const std::string& path, const std::string& continuation_path);
