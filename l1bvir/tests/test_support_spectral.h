// Test support of the spectral calibration: a small instrument of two detector arrays with a
// known nominal and true grating, a scene spectrum of absorption lines, the feature and
// climatology file made from them (climatological spectra taken under the nominal grating
// at trial shifts, as the file format lays them out), and the level-1B line buffer and
// calibration store of one granule filled with what the instrument sees under the true
// grating.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "instrument_dims.h"
#include "vesk_spectral.h"

// One feature as the file states it.
struct fx_feature {
  int first = 0, last = 0;
  double weight = 1.0, residual_limit = 100.0, ref_freq = 0.0;
  int contrast_type = 1;
  double ratio_limit = 0.0;
  std::vector<double> shifts;
  std::vector<std::vector<double>> spectra;   // one per shift, last - first + 1 values
};

// One block of the file: a feature type and its climatologies.
struct fx_block {
  int type = SPEC_TYPE_UPWELLING;
  std::vector<std::vector<fx_feature>> climatologies;
};

// The climatology table's rows: number, land/sea, day/night, lat_1, lat_2, day_1, day_2.
struct fx_climatology {
  int number = 0, land = 0, day = 0;
  double lat_1 = -90.0, lat_2 = 90.0;
  int day_1 = 0, day_2 = 366;
};

struct fx_file {
  grating_coefs grating{};
  double delta_fl[SPEC_ARRAYS] = {};
  double freq_unc = 0.01;   // every channel's
  std::vector<fx_climatology> table;
  std::vector<fx_block> blocks;
  // The text: a 7-line header, then every value in file order with comments naming them.
  std::string text() const;
};

// The test instrument. Array 0 of the map holds channels 1189..2377 (order 4, grating 2),
// array 1 channels 0..1188 (order 2, grating 1); detector j of an array is channel
// last - j at first position + j x pitch.
struct fx_instrument {
  grating_coefs nominal{250000.0f, 27.0f, 0.55f, 0.62f, 10.0f};
  grating_coefs truth{250020.0f, 27.0f, 0.55f, 0.62f, 12.5f};
  float delta_fl[2] = {-6.0f, 12.0f};
  struct line {
    double nu, depth, width;
    int first, last;
  };
  std::vector<line> lines;            // the scene's absorption lines = the upwelling features

  fx_instrument();
  // Installs the two-array map into focal_plane_map.
  void install_map() const;
  int array_of(int ch) const { return ch >= 1189 ? 0 : 1; }
  double position(int ch) const;
  double nu(int ch, const grating_coefs& g) const;
  double nu_at(double position, int array, const grating_coefs& g) const;
  // Scene radiance at wavenumber nu: a sloping continuum with the lines absorbed.
  double radiance(double nu) const;
  // A feature of line l with shifts -8..8 um in steps of 0.8 (spectra under the nominal
  // grating at each shift); `scale` multiplies the spectra.
  fx_feature feature(size_t l, double scale = 1.0) const;
  // The file: two climatologies in the table (sea by night, sea by day); an upwelling block
  // of two climatologies whose spectra are the scene's (the night one scaled by 0.5), each
  // holding every line; optionally a parylene block of one climatology with the same lines.
  fx_file file(bool parylene = false) const;
};

// Fills the line buffer for scan set `slot` and scan: footprints 44-47 (1-based) see the
// scene under the true grating (every other radiance -9999), state 0, footprint 45 at
// latitude `lat` with land fraction `land`, footprint 48 with solar zenith `solzen`, times
// 8/3 s apart.
void fx_fill_line(const fx_instrument& in, int32_t slot, int32_t scan, float land = 0.2f, float solzen = 30.0f,
                  double lat = 10.0);
