// Scan-set assembly from a matchup record: the golfball's AMSU-A footprint, its 3 x 3
// infrared, HSB and VIS spots and their line and granule headers go where the level-1B line
// loaders put a line's; the golfball's level-2 record becomes the first guess. Also the
// surface-pressure guess from the forecast-model values at the infrared spots.
#include <cmath>
#include <cstring>

#include "l2_driver_spine.h"
#include "matchup_mode.h"
#include "science.h"

namespace {

// The level-2 words of a copied footprint head: the UTC calendar of its time and the slot of
// its AMSU-A footprint. (A time that cannot be decoded is logged by the decoder.)
template <class R>
void stamp(R& r, int32_t index) {
  int32_t* c = r.utc_ymdhm;
  TAI2ymdhms(r.Time, &c[0], &c[1], &c[2], &c[3], &c[4], &r.utc_sec);
  r.footprint_index = index;
}

template <class R>
auto& head_of(R& r) {
  if constexpr (requires { r.geo; }) return r.geo;
  else return r;
}

// Spots (n, 1..3) of slot `index` from footprints 3(n-1)+1..3n of the record, line by line;
// with the line header's satellite height when `height` is set.
template <class F, class H>
void load_spots(int32_t index, const F (&from)[9], const H (&headers)[3], F (&to)[3][3], bool height) {
  for (int32_t n = 0; n < 3; ++n)
    for (int32_t m = 0; m < 3; ++m) {
      F& dst = to[n][m];
      dst = from[3 * n + m];
      auto& h = head_of(dst);
      if (height) h.sat_height = headers[n].satheight;
      stamp(h, index);
    }
}

bool same_text(const char* a, const char* b, size_t n) { return std::strncmp(a, b, n) == 0 && std::strlen(b) < n; }

}  // namespace

int32_t load_ssd_amsu(int32_t index, const matchup_record* record) {
  scan_set_header& h = scan_set_hdr;
  h.hdr_amsu = record->amsu_hdr;
  h.xamsu = record->amsu_x;
  granule_header.amsu = record->amsu_gran;
  amsu_l1b_footprint& a = scan_set_data[index].amsu;
  a = record->amsu;
  stamp(a, index);
  // The summary takes the golfball's time; its position is left.
  h.year = a.utc_ymdhm[0];
  h.month = a.utc_ymdhm[1];
  h.day = a.utc_ymdhm[2];
  h.hour = a.utc_ymdhm[3];
  h.minute = a.utc_ymdhm[4];
  h.sec = a.utc_sec;
  return 0;
}

namespace {

// An instrument of three lines: line headers, extended headers, granule header and spots.
template <class F, class X, class G>
void load_lines(int32_t index, const F (&from)[9], const scanline_header (&headers)[3], const X (&x)[3], const G& gran,
                scanline_header (&headers_to)[3], X (&x_to)[3], G& gran_to, F (&to)[3][3], bool height) {
  for (int32_t n = 0; n < 3; ++n) {
    headers_to[n] = headers[n];
    x_to[n] = x[n];
  }
  gran_to = gran;
  load_spots(index, from, headers, to, height);
}

}  // namespace

int32_t load_ssd_vesk(int32_t index, const matchup_record* r) {
  load_lines(index, r->vesk, r->vesk_hdr, r->vesk_x, r->vesk_gran, scan_set_hdr.hdr_vesk, scan_set_hdr.xvesk,
             granule_header.vesk, scan_set_data[index].vesk, true);
  return 0;
}

int32_t load_ssd_hsb(int32_t index, const matchup_record* r) {
  load_lines(index, r->hsb, r->hsb_hdr, r->hsb_x, r->hsb_gran, scan_set_hdr.hdr_hsb, scan_set_hdr.xhsb,
             granule_header.hsb, scan_set_data[index].hsb, false);
  return 0;
}

int32_t load_ssd_vis(int32_t index, const matchup_record* r) {
  load_lines(index, r->vis, r->vis_hdr, r->vis_x, r->vis_gran, scan_set_hdr.hdr_vis, scan_set_hdr.xvis,
             granule_header.vis, scan_set_data[index].vis, false);
  return 0;
}

int32_t load_level2_structure(int32_t index, const matchup_record* record) {
  // A record written without level-2 data carries a surface pressure of exactly zero.
  if (record->l2.PSurfStd == 0.0f) return 1;
  level2_data& g = l2d_guess[index];
  g = record->l2;
  const char* flag = record->l2_gran.head.DayNightFlag;
  const size_t n = sizeof record->l2_gran.head.DayNightFlag;
  g.dn = same_text(flag, "Night", n) ? 2 : same_text(flag, "Day", n) ? 1 : 0;
  return 0;
}

void gcml2_surface_guess(level2_data& record, const vesk_l1b_footprint (&spots)[3][3], const gcm_record (&gcm)[9]) {
  constexpr int32_t CENTRE = 4;
  // Mean of the values that pass `use`; `fallback` when none does.
  const auto mean_of = [&](float gcm_record::*member, bool (*use)(float), double fallback, int32_t* count) {
    double sum = 0;
    int32_t n = 0;
    for (const gcm_record& g : gcm)
      if (use(g.*member)) {
        sum += g.*member;
        ++n;
      }
    if (count) *count = n;
    return n > 0 ? sum / n : fallback;
  };
  const auto positive = [](float v) { return v > 0.0f; };
  const auto not_fill = [](float v) { return !isVeskBadFloat(v); };

  double z_obs = 0;
  int32_t n_obs = 0;
  for (const auto& row : spots)
    for (const vesk_l1b_footprint& s : row)
      if (!isVeskBadFloat(s.geo.topog)) {
        z_obs += s.geo.topog;
        ++n_obs;
      }
  z_obs = n_obs > 0 ? z_obs / n_obs : 0.0;
  const gcm_record& c = gcm[CENTRE];
  const double t = c.T_surf_air > 0.0f ? c.T_surf_air : mean_of(&gcm_record::T_surf_air, positive, 270.0, nullptr);
  const double z_gcm = c.H_surf > 0.0f ? c.H_surf : mean_of(&gcm_record::H_surf, not_fill, 0.0, nullptr);
  const double p_gcm = c.P_surf > 0.0f ? c.P_surf : mean_of(&gcm_record::P_surf, positive, 1013.0, nullptr);
  record.PSurfStd = static_cast<float>(p_gcm * std::pow(1.0 - (z_obs - z_gcm) * 9.80665 / (t * 1005.0), 3.5));
  record.no_psurf_guess = 0;
  record.Qual_Guess_PSurf = 0;
  int32_t n_tsurf = 0;
  const double tsurf = mean_of(&gcm_record::T_surf, positive, 0.0, &n_tsurf);
  if (n_tsurf > 0) record.tsurf_forecast = static_cast<float>(tsurf);
}
