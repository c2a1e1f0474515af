// The spots of a field of regard: the truth record's clear column and the overcast column
// of each cloud layer (kit_model.h), mixed by each spot's cloud fractions, with the
// instrument noise. The nine spots of a field of regard share its atmosphere, surface and
// clouds; each may be seen at a geometry of its own (its view angle at the satellite, its
// satellite and solar zenith and azimuth angles, the satellite height), which sets up the
// fast model again for that spot. The surface emissivity stays the record's (drawn at the
// field of regard's own view angle).
//
// Spot radiance (channel i, spot s with cloud fractions f1, f2 of the two layers):
//   R = (1 - f1 - f2) clear + f1 overcast(layer 1) + f2 overcast(layer 2)
// over the layers the record has; -9999 when a column it takes is -9999.
// Noise: a normal number times the channel's NEdN, the numbers of one field of regard
// drawn channel by channel, spot by spot within a channel, from one stream.
#pragma once
#include <cstdint>
#include <vector>

#include "instrument.h"
#include "kit_model.h"
#include "level2_records.h"

namespace l2kit {

// What a truth record read from a profile file lacks: the surface level (layer count of the
// model's grid), the view angle at the satellite (from its zenith angle and height), the
// cloud fractions of its spots (`spot`, 2 layers x 9 spots), the day/night word and the
// cosine of the solar zenith angle. Needs the coefficient file's grid (load_model).
void complete_truth(level2_data& r, const float* spot);

// Normal numbers (Box-Muller on the deterministic uniform stream of the radiometric model).
class normal_stream {
 public:
  explicit normal_stream(uint64_t seed) : s_(seed) {}
  double next();

 private:
  synthmodel::random_stream s_;
};

// The radiance of spot s (0..8) of record r from the columns of one channel (formula above).
double mix_spot(const level2_data& r, const channel_radiances& rad, int s);

// The geometry of one spot (degrees, km).
struct spot_view {
  float scanang = 0;   // view angle at the satellite
  float satzen = 0, satazi = 0, solzen = 120, solazi = 0;
  float sat_height = 705;   // 0 or less: plane-parallel
};

// Sets the geometry of record r to view v, with its day/night word and the cosine of the
// solar zenith angle.
void set_view(level2_data& r, const spot_view& v);

// The noise-free radiances of `nspots` (at most 9) spots of the completed truth record
// `rec`, spot s seen at views[s]: clean[s * nchan + i - 1] for channels i = 1..nchan of the
// coefficient file. -9999 for a channel and spot whose state the fast model refuses.
void spot_radiances(const level2_data& rec, const spot_view* views, int nspots, int nchan, float* clean);

// The wavenumbers (cm-1) and NEdN of the infrared channels 1..nchan of the loaded channel
// table (load_model), and, when nedt_mw is not null, the NEdT (K) of the 20 microwave
// channels (load_mw_model).
void channel_noise(int nchan, std::vector<float>* freq, std::vector<float>* nedn, std::vector<float>* nedt_mw);

}  // namespace l2kit
