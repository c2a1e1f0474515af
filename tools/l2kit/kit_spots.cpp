// The spots of a field of regard (kit_spots.h).
#include "kit_spots.h"

#include <cmath>
#include <memory>

#include "kit_mw_model.h"
#include "kit_truth.h"
#include "l2_rad.h"
#include "science.h"
#include "vesk_rta_common.h"

namespace l2kit {

namespace {

// Turns a truth record into spot radiances: for a spot's geometry the state is prepared again, a
// channel's clear and overcast columns are computed from it, and mix_spot weights them with the
// spot's cloud fractions. The fractions are the ones complete_truth stores, so it has to run
// first. set_view writes the angles together with the day/night word and solar cosine that depend
// on them.
constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;

}  // namespace

void complete_truth(level2_data& r, const float* spot) {
  float plev[RTA_LAYERS];
  // Entry 0 of rta_plev is skipped, so plev[k] is the lower boundary of layer k.
  for (int k = 0; k < RTA_LAYERS; ++k) plev[k] = vesk_rta_common.rta_plev[k + 1];
  const int32_t n = RTA_LAYERS;
  const float pmin = 200.0f, pmax = 1100.0f;
  r.nSurfSup = lsurface(n, plev, r.PSurfStd, pmin, pmax);
  set_view(r, {scan_angle_of(r.satzen, r.sat_height), r.satzen, r.satazi, r.solzen, r.solazi, r.sat_height});
  // Absent layers must be zeroed: mix_spot subtracts both layers' fractions from the clear part
  // whatever numCloud is.
  for (int j = 0; j < L2_CLOUD_LAYERS; ++j)
    for (int s = 0; s < 9; ++s) r.cldfrc_spot[j][s] = j < r.numCloud ? spot[j * 9 + s] : 0.0f;
}

double normal_stream::next() {
  // Taking 1 - u turns a draw of 0 into 1, which keeps the logarithm finite. A normal number uses
  // up two uniform draws.
  const double u1 = 1.0 - s_.uniform(), u2 = s_.uniform();
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * PI * u2);
}

double mix_spot(const level2_data& r, const channel_radiances& rad, int s) {
  if (rad.clear == L2_FILL) return L2_FILL;
  double v = (1.0 - r.cldfrc_spot[0][s] - r.cldfrc_spot[1][s]) * rad.clear;
  for (int j = 0; j < r.numCloud && j < L2_CLOUD_LAYERS; ++j) {
    // A refused overcast column voids the spot even where its fraction is 0.
    if (rad.cloud[j] == L2_FILL) return L2_FILL;
    v += r.cldfrc_spot[j][s] * rad.cloud[j];
  }
  return v;
}

void set_view(level2_data& r, const spot_view& v) {
  r.scanang = v.scanang;
  r.satzen = v.satzen;
  r.satazi = v.satazi;
  r.solzen = v.solzen;
  r.solazi = v.solazi;
  r.sat_height = v.sat_height;
  // A zenith angle of exactly 90 counts as night: dn 2, cosine 0.
  r.dn = v.solzen < 90.0f ? 1 : 2;
  r.csza = v.solzen < 90.0f ? static_cast<float>(std::cos(v.solzen * DEG)) : 0.0f;
}

void spot_radiances(const level2_data& rec, const spot_view* views, int nspots, int nchan, float* clean) {
  // One record and one prepared state, set up again for each spot's geometry.
  auto r = std::make_unique<level2_data>(rec);
  prepared_state p;
  channel_path path;
  for (int s = 0; s < nspots; ++s) {
    set_view(*r, views[s]);
    float* out = clean + static_cast<size_t>(s) * static_cast<size_t>(nchan);
    prepare_state(*r, r->sat_height, r->scanang, p);
    for (int i = 0; i < nchan; ++i) {
      channel_radiances rad;
      // Marking the clear column is enough, since mix_spot tests it before it looks at the cloud
      // columns.
      rad.clear = L2_FILL;
      if (p.ok && fast_path(i + 1, p, path)) rad = radiances(i + 1, p, path);
      out[i] = static_cast<float>(mix_spot(*r, rad, s));
    }
  }
}

void channel_noise(int nchan, std::vector<float>* freq, std::vector<float>* nedn, std::vector<float>* nedt_mw) {
  freq->assign(static_cast<size_t>(nchan), 0.0f);
  nedn->assign(static_cast<size_t>(nchan), 0.0f);
  for (int i = 0; i < nchan; ++i) {
    (*freq)[static_cast<size_t>(i)] = freqs.freq[freqs_ir_index(i + 1)];
    (*nedn)[static_cast<size_t>(i)] = channel_nedn(i + 1);
  }
  if (!nedt_mw) return;
  nedt_mw->assign(MW_KIT_CHANNELS, 0.0f);
  for (size_t c = 0; c < MW_KIT_CHANNELS; ++c) (*nedt_mw)[c] = mw_nedt(static_cast<int>(c) + 1);
}

}  // namespace l2kit
