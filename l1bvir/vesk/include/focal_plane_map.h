// Geometry of the detector arrays on the infrared focal plane (logical identifier 3007),
// read once per run and used by the grating equation of the spectral calibration.
#pragma once
#include <cstdint>

#include "pgs_types.h"

inline constexpr int32_t LID_VESK_FOCAL_PLANE_MAP = 3007;
inline constexpr int FPMAP_MAX_ARRAYS = 17;
inline constexpr int FPMAP_NAME_LEN = 4;   // characters of the instrument name
inline constexpr int FPMAP_ID_LEN = 7;     // characters of the format and data version identifiers

// Every array and text is on the heap and owned by the map until free_focal_plane_map; each
// array has num_arrays entries.
struct focal_plane_map_rec {
  char* instrument_name;
  char* file_format_id;
  char* data_version_id;
  int16_t num_arrays;
  int16_t* first_channel;            // 0-based
  int16_t* last_channel;
  int16_t* num_detectors;
  int16_t* diffraction_order;
  double* first_detector_position;   // position of the first detector
  double* detector_pitch;
  int16_t* grating_index;            // passed to the grating equation
  double* quad_coef;                 // quadratic frequency-correction coefficient
  double* quad_ref_freq;             // its reference frequency
};
extern focal_plane_map_rec focal_plane_map;

// Reads version 1 of `lid` into `map` (any earlier content is freed first): the fixed header
// of 7 lines is skipped, then the lines "Instrument Name: <word>", "File Format ID: <word>",
// "Data Version ID: <word>" and "Number of detector arrays: <n>", then one line per array:
//   <array number> <first channel> <last channel> <detectors> <order> <first position>
//   <pitch> <grating index> <quadratic coefficient> <reference frequency>
// in the fixed widths 2, 4, 4, 3, 2, 12, 5, 2 (the last two free). A name or identifier line
// that does not match, or whose word is longer than its field, is reported (81939972) and
// its field stays empty. Fatal (logged, run ends with status 1): the file cannot be opened,
// its header is short, the count line does not match or is outside 0..17, an array line is
// missing or does not read. A failed close is reported. Returns 0.
pgs_status read_ascii_focal_plane_map(int32_t lid, focal_plane_map_rec* map);
// Frees every array and text of focal_plane_map and leaves it empty.
void free_focal_plane_map();
// The same for any map.
void free_focal_plane_map(focal_plane_map_rec* map);
