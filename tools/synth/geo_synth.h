// A synthetic geolocation parameter file (logical identifier 4006) that serves all three
// instrument groups: nominal mounting (every structure, reflector and scan axis aligned with
// the spacecraft axes, 45-degree mirrors with their normals along +x, boresights along -x),
// AMSU-A antenna angles 10/3 degrees apart, a Gaussian terrain footprint for the microwave
// sounders and a circular top-hat one for the infrared spectrometer, the eight land/water
// types, and the VIS corner and location-error tables. The VIS sections come last, so the
// AMSU-A and HSB runs stop before them. Written by tools/geosynth and by the tests.
#pragma once
#include <string>

struct geo_synth_options {
  std::string version = "GEOSYN_1.0";     // VersionID word (at most 15 characters)
  double mirrorDev45 = 0.0;               // angDev45 of every reflector, degrees
  double structureRPY[3] = {0.0, 0.0, 0.0};   // roll, pitch, yaw of every structure, degrees
  double scanAngMeasMS = 0.5;             // infrared scan-angle measurement time offset, ms
};

// The file's text.
std::string geo_synth_text(const geo_synth_options& options = {});
// Writes it to path; returns 0, or -1 when the file cannot be written.
int geo_synth_write(const char* path, const geo_synth_options& options = {});
