// The pieces of granulesynth's truth scenes (option --ir-scene truth) that are not the
// running of programs: the level-1A geolocation of a granule's infrared (and microwave)
// footprints read from its products and written into the granule's truth folder for the
// kit's program l2scene; what l2scene writes back read as the scenes the counts are made
// of; and the upwelling climatologies of the series made from the truth's nadir spectra.
//
// Files of a granule's truth folder (tools/README.md lists them with l2scene's):
//   ir_fp_time, ir_fp_lat, ir_fp_lon (lines, 90) float64; ir_fp_land_frac, ir_fp_topog,
//   ir_fp_view_angle, ir_fp_satzen, ir_fp_satazi, ir_fp_solzen, ir_fp_solazi (lines, 90)
//   float32; ir_line_sat_height (lines,) float32: the product's Time, Latitude, Longitude,
//   landFrac, topog, scanang, satzen, satazi, solzen, solazi and satheight.
#pragma once
#include <string>
#include <vector>

#include "rad_model.h"

namespace synthmodel {

struct ir_geolocation {
  size_t lines = 0;
  std::vector<double> time, lat, lon;   // (lines, 90)
  std::vector<float> land, topog, view, satzen, satazi, solzen, solazi;   // (lines, 90)
  std::vector<float> sat_height;        // (lines,)
};

// Reads the geolocation of the infrared footprints from the level-1A science product
// ("L1A_VESK_Science") at `path`, which must hold `lines` lines. False (and *error) when it
// cannot be read or its dimensions differ.
bool read_ir_geolocation(const std::string& path, size_t lines, ir_geolocation* g, std::string* error);

// Writes it into the truth folder `dir` (the files above).
bool write_ir_geolocation(const std::string& dir, const ir_geolocation& g, std::string* error);

// The view angles of the microwave footprints from the level-1A product of AMSU-A
// ("L1A_AMSU", lines = scan sets, 30 footprints) or HSB ("L1A_HSB", 3 lines a scan set, 90
// footprints): the product's scanang and satzen, written into the truth folder as
// amsu_fp_view_angle, amsu_fp_satzen (scan sets, 30) or hsb_fp_view_angle, hsb_fp_satzen
// (lines, 90), float32.
struct mw_geolocation {
  bool hsb = false;
  size_t lines = 0;
  std::vector<float> view, satzen;   // (lines, footprints)
};
bool read_mw_geolocation(const std::string& path, bool hsb, size_t lines, mw_geolocation* g, std::string* error);
bool write_mw_geolocation(const std::string& dir, const mw_geolocation& g, std::string* error);

// The scene of a granule from l2scene's files in its truth folder: the noisy radiances of
// every footprint (ir_scene_radiance.npy), the cloud fraction of each footprint (the sum over
// the cloud layers of spot_fractions.npy) and its land fraction (ir_fp_land_frac.npy).
bool read_given_scene(const std::string& dir, size_t lines, given_ir_scene* scene, std::string* error);

// The microwave scenes of a granule of `scansets` scan sets from l2scene's files in its truth
// folder: the noisy brightness temperatures of every AMSU-A footprint (amsu_scene_tb.npy) and
// of every HSB footprint (hsb_scene_tb.npy, slots 2-5 as the model's count slots 1-4).
bool read_given_mw_scene(const std::string& dir, size_t scansets, given_mw_scene* scene, std::string* error);

// Nadir spectra of the truth: the noise-free radiances (spot_radiance.npy) of footprints 44
// to 47 (1-based; the ones the spectral calibration accumulates) of every line of the
// granules whose truth folders are listed, with the channels' noise (channel_nedn.npy).
struct truth_nadir {
  std::vector<double> all;                     // the mean of every nadir spectrum (2378)
  std::vector<double> nedn;                    // the channels' noise
  // The means of four classes in the order of the 3010 file's climatologies (sea night, land
  // night, sea day, land day: land fraction above 0.5, solar zenith angle below 90.25
  // degrees), the mean of all for a class without any spectrum.
  std::vector<std::vector<double>> classes;
  // Per granule: the mean of its nadir spectra, and its climatology as the spectral
  // calibration selects one: the mean land fraction of footprint 45 and the share of lines
  // whose footprint 48 sees the sun above 90.25 degrees, each above 0.5 or not, and the
  // latitude of footprint 45 of its last line.
  struct granule {
    std::vector<double> mean;
    int land = 0, day = 0;
    double lat = 0.0;
  };
  std::vector<granule> granules;
};
bool read_truth_nadir(const std::vector<std::string>& dirs, size_t lines, truth_nadir* t, std::string* error);

// The upwelling climatologies of the 3010 file for the features (ir.upwelling): one per
// granule, for the first MAX_GRANULE_CLIMATOLOGIES granules (its latitude +- 0.01 degrees,
// its switches, its mean spectrum: the spectral calibration finds the very spectrum it
// accumulates), then the four classes over all latitudes for any other.
inline constexpr int MAX_GRANULE_CLIMATOLOGIES = 16;
std::vector<scene_climatology> scene_climatologies(const ir_instrument& ir, const truth_nadir& t);

}  // namespace synthmodel
