// Test support of the spectral calibration (see test_support_spectral.h).
#include "test_support_spectral.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "focal_plane_map.h"
#include "l1b_records.h"

namespace {

// Simulates a grating instrument with two detector arrays and produces matching inputs for the
// spectral calibration. The geometry constants feed position, and nu_at turns a position into a
// wavenumber for whichever grating it is given. The feature file takes its spectra under the
// nominal grating at trial shifts, while fx_fill_line fills the line buffer under the true one, so
// the difference between the two is what a calibration has to find. Both paths share the same
// scene radiance. install_map writes the same geometry into the global focal plane map.
constexpr double k_first_position[2] = {-17000.0, -16000.0};
constexpr double k_pitch[2] = {28.5, 27.0};
// Both index pairs are inclusive, so each array has 1189 detectors: 2377 - 1189 + 1 and 1188 - 0 +
// 1.
constexpr int k_first[2] = {1189, 0}, k_last[2] = {2377, 1188};
constexpr int k_order[2] = {4, 2}, k_grating[2] = {2, 1};

// Nine significant digits are enough to bring a float back exactly; a double may be rounded.
std::string number(double v) {
  char s[40];
  std::snprintf(s, sizeof s, "%.9g", v);
  return s;
}

}  // namespace

std::string fx_file::text() const {
  std::string t = "# spectral features written by a test\n#\n#\n#\n#\n#\n#\n";
  // Each item is a comment line followed by its values, so the order of the calls below is the
  // order of the file.
  auto put = [&t](const std::string& comment, const std::string& values) { t += "# " + comment + "\n" + values + "\n"; };
  put("file format version, feature_file_version", "1.0 v1");
  put("date month, day, year", "03 15 2004");
  put("focal length", number(grating.focal_length));
  std::string d;
  for (double v : delta_fl) d += number(v) + " ";
  put("delta foc len", d);
  put("grating const", number(grating.grating_constant));
  put("x displacement", number(grating.x_displacement));
  put("alpha1 alpha2", number(grating.alpha1) + " " + number(grating.alpha2));
  std::string u;
  // Breaks the line after every twentieth value, which keeps the long list readable.
  for (int c = 0; c < VESK_CHANNELS; ++c) u += number(freq_unc) + ((c % 20 == 19) ? "\n" : " ");
  put("freq_unc", u);
  put("num of climatologies", std::to_string(table.size()));
  for (const fx_climatology& c : table)
    put("climatology", std::to_string(c.number) + " " + std::to_string(c.land) + " " + std::to_string(c.day) + " " +
                           number(c.lat_1) + " " + number(c.lat_2) + " " + std::to_string(c.day_1) + " " +
                           std::to_string(c.day_2));
  put("num of types", std::to_string(blocks.size()));
  // Each level states its count before its entries: climatologies per block, features per
  // climatology, shifts per feature.
  for (const fx_block& b : blocks) {
    put("feature type, num of climatology", std::to_string(b.type) + " " + std::to_string(b.climatologies.size()));
    for (const auto& clim : b.climatologies) {
      put("num of features", std::to_string(clim.size()));
      for (const fx_feature& f : clim) {
        put("first chan, last chan, weight, residual limit, ref freq, contrast type, ratio limit, num of shifts",
            std::to_string(f.first) + " " + std::to_string(f.last) + " " + number(f.weight) + " " +
                number(f.residual_limit) + " " + number(f.ref_freq) + " " + std::to_string(f.contrast_type) + " " +
                number(f.ratio_limit) + " " + std::to_string(f.shifts.size()));
        // The shift stands on its own line before its spectrum. spectra must hold an entry for
        // each shift, since both are indexed by k.
        for (size_t k = 0; k < f.shifts.size(); ++k) {
          std::string s = number(f.shifts[k]) + "\n";
          for (double y : f.spectra[k]) s += number(y) + " ";
          put("shift and spectrum", s);
        }
      }
    }
  }
  return t;
}

fx_instrument::fx_instrument() {
  // Two lines in each quarter of each array, between channel centres, away from the ends.
  for (int c : {150, 420, 700, 980, 1300, 1600, 1900, 2200}) {
    // The nominal grating is already set by its member initialiser when this body runs, so nu can
    // be used here.
    const double a = nu(c, nominal), b = nu(c + 1, nominal);
    const double spacing = std::fabs(a - b);
    // The line sits 0.12 of a channel spacing above the midpoint, so it is not symmetric about the
    // two channels. The feature spans ten channels, for example 146 to 155 for c = 150, and no
    // span crosses from one array into the other.
    lines.push_back({0.5 * (a + b) + 0.12 * spacing, 0.5, 1.2 * spacing, c - 4, c + 5});
  }
}

void fx_instrument::install_map() const {
  // Lets go of a map left by an earlier call before its pointers are replaced below.
  free_focal_plane_map();
  focal_plane_map_rec& m = focal_plane_map;
  m.num_arrays = 2;
  // The map owns its arrays as the reader leaves them: from calloc, released by free.
  const auto allocate = [](auto*& a) {
    // The entry size comes from the pointer's own type, so one lambda serves both the int16_t and
    // the double members. The reference is stripped because the cast needs the plain pointer type.
    a = static_cast<std::remove_reference_t<decltype(a)>>(std::calloc(2, sizeof *a));
  };
  allocate(m.first_channel);
  allocate(m.last_channel);
  allocate(m.num_detectors);
  allocate(m.diffraction_order);
  allocate(m.first_detector_position);
  allocate(m.detector_pitch);
  allocate(m.grating_index);
  allocate(m.quad_coef);
  allocate(m.quad_ref_freq);
  for (int i = 0; i < 2; ++i) {
    m.first_channel[i] = static_cast<int16_t>(k_first[i]);
    m.last_channel[i] = static_cast<int16_t>(k_last[i]);
    m.num_detectors[i] = static_cast<int16_t>(k_last[i] - k_first[i] + 1);
    m.diffraction_order[i] = static_cast<int16_t>(k_order[i]);
    m.first_detector_position[i] = k_first_position[i];
    m.detector_pitch[i] = k_pitch[i];
    m.grating_index[i] = static_cast<int16_t>(k_grating[i]);
    m.quad_coef[i] = 0.0;
    m.quad_ref_freq[i] = 0.0;
  }
}

double fx_instrument::position(int ch) const {
  const int a = array_of(ch);
  // Positions grow as channel numbers fall. Channel 1188 is at -16000, and channel 0 at -16000 +
  // 1188 * 27 = 16076.
  return k_first_position[a] + (k_last[a] - ch) * k_pitch[a];
}

// The grating equation written out here on its own: the wavenumber at position x of array a.
double fx_instrument::nu_at(double x, int a, const grating_coefs& g) const {
  const float f = g.focal_length + delta_fl[a];
  // u is the tangent of the diffraction angle, and u / sqrt(1 + u * u) below is its sine.
  const double u = (x + g.x_displacement) / f;
  const double alpha = k_grating[a] == 1 ? g.alpha1 : g.alpha2;
  const float cm = g.grating_constant / static_cast<float>(k_order[a]);
  // The grating constant over the order, times the sum of the two sines, is a wavelength in
  // micrometres; 1e4 divided by it is a wavenumber per centimetre. With u = 0 on array 0 this is
  // 6.75 * sin(0.62) = 3.92 um, or about 2550.
  return 1e4 / (cm * (std::sin(alpha) + u / std::sqrt(1.0 + u * u)));
}

double fx_instrument::nu(int ch, const grating_coefs& g) const { return nu_at(position(ch), array_of(ch), g); }

double fx_instrument::radiance(double v) const {
  double r = 40.0 + 0.01 * v;
  // Each line takes away a Gaussian dip of 30 times its depth, so 15 at the centre for a depth of
  // 0.5. At 1000 the continuum is 50.
  for (const line& l : lines) r -= 30.0 * l.depth * std::exp(-std::pow((v - l.nu) / l.width, 2));
  return r;
}

fx_feature fx_instrument::feature(size_t l, double scale) const {
  fx_feature f;
  f.first = lines[l].first;
  f.last = lines[l].last;
  f.ref_freq = lines[l].nu;
  // Twenty-one trials, from -8 through 0 at k = 10 to 8. The 2.5 um between the true and nominal x
  // displacement falls between the trials 2.4 and 3.2.
  for (int k = 0; k <= 20; ++k) {
    const double s = -8.0 + 0.8 * k;
    f.shifts.push_back(s);
    std::vector<double> y;
    // What channel ch sees when the focal plane moves by s.
    for (int ch = f.first; ch <= f.last; ++ch) y.push_back(scale * radiance(nu_at(position(ch) + s, array_of(ch), nominal)));
    f.spectra.push_back(y);
  }
  return f;
}

fx_file fx_instrument::file(bool parylene) const {
  fx_file file;
  file.grating = nominal;
  file.delta_fl[0] = delta_fl[0];
  file.delta_fl[1] = delta_fl[1];
  // The two rows stand in the same order as the climatologies filled below, night first.
  file.table = {{0, 0, 0}, {1, 0, 1}};
  fx_block up;
  up.climatologies.resize(2);
  for (size_t l = 0; l < lines.size(); ++l) {
    up.climatologies[0].push_back(feature(l, 0.5));
    up.climatologies[1].push_back(feature(l));
  }
  file.blocks.push_back(up);
  if (parylene) {
    fx_block p;
    p.type = SPEC_TYPE_PARYLENE;
    p.climatologies.resize(1);
    // One percent of the scene radiance, which keeps these spectra clearly apart from the
    // upwelling ones.
    for (size_t l = 0; l < lines.size(); ++l) p.climatologies[0].push_back(feature(l, 0.01));
    file.blocks.push_back(p);
  }
  return file;
}

void fx_fill_line(const fx_instrument& in, int32_t slot, int32_t scan, float land, float solzen, double lat) {
  std::vector<float> scene(VESK_CHANNELS);
  // Computed once per call, since every nadir footprint sees the same spectrum.
  for (int ch = 0; ch < VESK_CHANNELS; ++ch) scene[ch] = static_cast<float>(in.radiance(in.nu(ch, in.truth)));
  for (int fp = 0; fp < VESK_FOOTPRINTS; ++fp) {
    vesk_l1b_footprint& r = radiance_data_vesk[fp];
    // Must come before the assignments, so that the geolocation fields not set here read zero.
    std::memset(&r.geo, 0, sizeof r.geo);
    // slot counts from 1 and scan from 0: slot 2, scan 1, footprint 0 is 8 + 2.667 s after the
    // base time.
    r.geo.Time = 3.0e8 + 8.0 * (slot - 1) + 8.0 / 3.0 * scan + fp * 8.0 / 357.0;
    r.geo.landFrac = land;
    r.geo.solzen = solzen;
    r.geo.Latitude = lat;
    const bool nadir = fp >= SPEC_FIRST_NADIR_FOOTPRINT && fp <= SPEC_LAST_NADIR_FOOTPRINT;
    // Off nadir the fill value makes a read from the wrong footprint stand out.
    for (int ch = 0; ch < VESK_CHANNELS; ++ch) r.radiances[ch] = nadir ? scene[ch] : -9999.0f;
  }
}
