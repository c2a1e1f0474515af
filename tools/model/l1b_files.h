// The level-1B input files of a synthetic series, made from the radiometric model's
// instruments so that they agree with the counts (l1b_files.cpp states each layout and the
// choices made where the layout leaves room).
//
//   infrared  3005 calibration parameters, 2014 channel properties (with its ".met" inventory
//             metadata), 3015 QA limits, 3011 nonlinearity and emissivity, 3012 polarization
//             and smoothing sample counts, 3007 focal-plane map, 3010 spectral features and
//             climatologies (3005 and 3015 carry a ".met" too)
//   VIS       3009 calibration parameters, 3016 QA limits, 2301-2312 the monthly
//             vegetation-index maps (one sparse raster of the full map size, listed twelve
//             times)
//   AMSU-A    3501 main calibration, 3502 sidelobe corrections, 3504 space-view sidelobes
//   HSB       3601, 3602, 3604 the same
#pragma once
#include <string>
#include <vector>

#include "rad_model.h"

namespace synthmodel {

// One file for the process-control file: logical identifier, path, version and the
// attribute file (a ".met" name, or empty).
struct level1b_file {
  int lid;
  std::string path;
  int version;
  std::string attributes;
};

// The vegetation map's extent: the box of ground it holds values for (degrees), the coast
// of the terrain model (land north of coast_lat), and the byte of the water pixels: 2 (no
// vegetation index, so the VIS cloud tests fail those pixels), or under the infrared truth
// scenes VEG_WATER_BYTE (a water vegetation index, -0.9), so that the cloud tests judge water
// pixels as water and find the truth's clouds over the sea too.
inline constexpr int VEG_NO_INDEX_BYTE = 2, VEG_WATER_BYTE = 10;
struct vegetation_box {
  double north, south, west, east;
  double coast_lat;
  int water_byte = VEG_NO_INDEX_BYTE;
};

// Writes every file into `dir` and appends their entries to `files`. `valid_from` is the UTC
// date and time from which the versioned files apply (their CalendarDate and TimeofDay).
// Returns false with a reason.
bool write_level1b_inputs(const radiometric_model& model, const std::string& dir, const vegetation_box& box,
                          const std::string& valid_date, const std::string& valid_time, std::vector<level1b_file>* files,
                          std::string* error);

// The vegetation-index map alone (interrupted Goode homolosine, 1-km, 17347 lines of 40031
// one-byte samples): the file is made at its full size with holes, and only the pixels
// whose centres lie in the box are written: over land 100 + 100 NDVI with
// NDVI = 0.2 + 0.5 (0.5 + 0.5 sin(lon pi / 8) cos(lat pi / 10)), over water the box's water
// byte.
bool write_vegetation_map(const std::string& path, const vegetation_box& box, std::string* error);
// Its value at a point (the byte written for the pixel whose centre is there).
int vegetation_byte(double lat, double lon, double coast_lat, int water_byte = VEG_NO_INDEX_BYTE);
// Line and sample (1-based, real) of a point; the inverse gives a pixel centre's point and
// false when the point lies in an interruption of the projection.
void igh_forward(double lat, double lon, double* line, double* sample);
bool igh_inverse(double line, double sample, double* lat, double* lon);

inline constexpr int VEG_LINES = 17347, VEG_SAMPLES = 40031;

}  // namespace synthmodel
