// precip_swath: the precipitation estimate over the buffered AMSU-A and HSB lines (precip.h):
// channel corrections, detection on the HSB grid, the usable box, the regions enclosed by
// usable data, their reconstruction by Laplace filling, the 15-km perturbations, the rain
// rate and the interference flags, written into the result members of mw_buf.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "mw_buf.h"
#include "precip.h"
#include "status_codes.h"
#include "vesk_msg.h"

// Turns a range of buffered lines into rain rates, cooling perturbations and quality flags. Lines
// are loaded into the global precip_work, and each step reads fields left there by earlier ones,
// so the order of the steps matters and calls must not overlap. Detection and exclusion masks lead
// to a usable box; excluded areas inside it that do not connect to its corners are rebuilt from
// their surroundings, and the difference to the observation is the perturbation. The rain networks
// use these perturbations, and the results go back into mw_buf.
mw_buf_record mw_buf[MW_BUF_LINES];
precip_fields precip_work;

namespace {

constexpr int NF = PRECIP_FOV, HS = PRECIP_HSB_SPOTS;

// The negated range makes a NaN count as out of range; 40 and 350 themselves pass.
bool out_of_range(double v) { return !(v >= 40.0 && v <= 350.0); }

uint8_t grade(double pert) { return pert > -0.5 ? 0 : pert > -2.0 ? 1 : 2; }

// Terrain height (m) above which an HSB spot at the latitude counts as high terrain.
double terrain_limit(double lat) {
  // The bands are half open: -60 still gets 2000 m, 60 gets 1500 m and 70 gets 500 m. Latitudes
  // south of -60 go straight to 500 m.
  if (lat >= -60.0 && lat < 60.0) return 2000.0;
  if (lat >= 60.0 && lat < 70.0) return 1500.0;
  return 500.0;
}

// Sets scratch to 1 at every point where x > 0 and its 8 neighbours, HSB lines lo..hi.
void dilate(hsb_field& scratch, const hsb_ifield& x, int lo, int hi) {
  for (int j = lo; j <= hi; ++j)
    for (int s = 0; s < HS; ++s) {
      if (x[j][s] <= 0) continue;
      // The neighbourhood is cut at the grid edges. Points are only set, not cleared, so earlier
      // contents of scratch survive elsewhere.
      for (int jj = std::max(j - 1, lo); jj <= std::min(j + 1, hi); ++jj)
        for (int ss = std::max(s - 1, 0); ss <= std::min(s + 1, HS - 1); ++ss) scratch[jj][ss] = 1.0;
    }
}

// The usable box of a grid from its exclusion field: first and last column with some clear
// point, first and last line with some clear point (the "none" defaults of each).
struct extent {
  int c0, c1, l0, l1;
};
template <int COLS, class Excluded>
extent clear_extent(int lo, int hi, Excluded excluded) {
  // With no clear point the columns stay inverted, first after last, so inside() matches nothing
  // and cloudclear returns zeros.
  extent e{COLS - 1, 0, hi, lo};
  bool found = false;
  for (int l = lo; l <= hi; ++l)
    for (int c = 0; c < COLS; ++c)
      if (!excluded(l, c)) {
        if (!found) e = {c, c, l, l};
        found = true;
        e.c0 = std::min(e.c0, c);
        e.c1 = std::max(e.c1, c);
        e.l0 = std::min(e.l0, l);
        e.l1 = std::max(e.l1, l);
      }
  return e;
}

bool inside(const int (&box)[4], int l, int c) { return l >= box[0] && l <= box[1] && c >= box[2] && c <= box[3]; }

}  // namespace

// Line numbers are 1-based and inclusive. The range first..last supplies data and context, while
// the 50-km results are stored for cur_first..cur_last only.
int precip_swath(int first, int cur_first, int cur_last, int last) {
  precip_fields& w = precip_work;
  int n = last - first + 1;
  if (first < 1 || n < 1) return 0;
  // At most 150 lines, and never beyond the buffer.
  const int limit = std::min(PRECIP_LINES, MW_BUF_LINES - first + 1);
  if (n > limit) {
    vesk_msg(PRECIP_TOO_MANY_LINES, "precip_swath", n, limit, n - limit);
    n = limit;
  }
  if (n < 1) return 0;
  // From here on lines are 0-based. For first = 5 and last = 7, a..b is 4..6 and the HSB lines
  // ha..hb are 12..20.
  const int a = first - 1, b = a + n - 1, ha = 3 * a, hb = 3 * b + 2;

  // Load.
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f) {
      const amsu_l1b_footprint& fp = mw_buf[L].amsu_fov[f];
      for (int c = 0; c < 15; ++c) w.tb_amsu[c][L][f] = fp.brightness_temp[c];
      w.satzen_amsu[L][f] = fp.satzen;
      w.landfrac_amsu[L][f] = fp.landFrac;
      for (int m = 0; m < 3; ++m)
        for (int k = 0; k < 3; ++k) {
          const hsb_l1b_footprint& h = mw_buf[L].hsb_fov[f][m][k];
          const int j = 3 * L + m, s = 3 * f + k;
          for (int c = 0; c < 5; ++c) w.tb_hsb[c][j][s] = h.brightness_temp[c];
          w.lat_hsb[j][s] = h.Latitude;
          w.satzen_hsb[j][s] = h.satzen;
          w.topog_hsb[j][s] = h.topog;
        }
    }

  // Channel corrections.
  ch7_est(w, a, b);
  // These corrections take channel 7 as input, so its estimate has to be in place already.
  ch4_sac(w, a, b);
  ch5_sac(w, a, b);
  ch6_sac(w, a, b);
  ch7_sac(w, a, b);
  ch8_sac(w, a, b);
  for (int k = 0; k < 5; ++k) interp_amsu2hsb(w.tbc_hsb[k], w.tbc_amsu[k], a, b);

  // High terrain.
  for (int j = ha; j <= hb; ++j)
    for (int s = 0; s < HS; ++s) {
      w.elev_hsb[j][s] = w.topog_hsb[j][s] > terrain_limit(w.lat_hsb[j][s]) ? 1 : 0;
      w.scratch_hsb[j][s] = w.elev_hsb[j][s];
    }
  // This resampling picks the nearest spot and does not average, so a single HSB spot decides
  // whether the AMSU footprint is high terrain.
  interp_hsb2amsu(w.scratch_amsu, w.scratch_hsb, a, b);
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f) w.elev_amsu[L][f] = static_cast<int>(w.scratch_amsu[L][f] + 0.01);

  // Unusable data.
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f) {
      // Channels 1 to 12 and 15 are tested; 13 and 14 are not. Channel 7 is tested on its
      // estimated value.
      bool bad = w.elev_amsu[L][f] != 0 || out_of_range(w.tb_amsu[14][L][f]);
      for (int c = 0; c < 12; ++c) bad = bad || out_of_range(w.tb_amsu[c][L][f]);
      w.bad_amsu[L][f] = bad ? 1 : 0;
    }
  for (int j = ha; j <= hb; ++j)
    for (int s = 0; s < HS; ++s) {
      bool bad = w.elev_hsb[j][s] != 0;
      for (int c = 1; c < 5; ++c) bad = bad || out_of_range(w.tb_hsb[c][j][s]);
      w.bad_hsb[j][s] = bad ? 1 : 0;
    }

  // Detection on the HSB grid.
  for (int j = ha; j <= hb; ++j)
    for (int s = 0; s < HS; ++s) {
      const double c = std::cos(w.satzen_hsb[j][s] * 3.14159 / 180.0);
      // At nadir a corrected channel 5 of 248 K gives a threshold of 258 K, and 251 K gives 260 K.
      // The cosine term lowers it towards the swath edge.
      w.thr5_hsb[j][s] = (w.tbc_hsb[1][j][s] - 248.0) * 2.0 / 3.0 + 252.0 + 6.0 * c;
      w.thr4_hsb[j][s] = 242.5 + 5.0 * c;
      double mx = -1e300;
      // Searches a window of up to 7 by 7 spots, cut at the edges of the range.
      for (int jj = std::max(j - 3, ha); jj <= std::min(j + 3, hb); ++jj)
        for (int ss = std::max(s - 3, 0); ss <= std::min(s + 3, HS - 1); ++ss) mx = std::max(mx, w.tbc_hsb[1][jj][ss]);
      w.tbc5max_hsb[j][s] = mx;
      double dep = 0;
      int detect = 0;
      // The warmest nearby channel 5 value selects the test: slot 4 from 249 K up, slot 3 from 242
      // K up to 249 K, and no detection in colder air.
      if (mx >= 249.0) {
        detect = w.tb_hsb[4][j][s] < w.thr5_hsb[j][s];
        dep = w.tb_hsb[4][j][s] - w.thr5_hsb[j][s];
      } else if (mx >= 242.0) {
        detect = w.tb_hsb[3][j][s] < w.thr4_hsb[j][s];
        dep = w.tb_hsb[3][j][s] - w.thr4_hsb[j][s];
      }
      w.detect_hsb[j][s] = detect;
      // The departure is kept as a depth below the threshold, so 250 K against 258 K stores -8,
      // and a warmer spot stores 0.
      w.dep_hsb[j][s] = std::min(dep, 0.0);
    }

  // Exclusion.
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f) w.scratch_amsu[L][f] = w.bad_amsu[L][f];
  // Interpolation gives fractions around bad footprints; testing for more than 0 below therefore
  // also excludes HSB spots that merely border one.
  interp_amsu2hsb(w.scratch_hsb, w.scratch_amsu, a, b);
  for (int j = ha; j <= hb; ++j)
    for (int s = 0; s < HS; ++s)
      w.exclude_hsb[j][s] = w.detect_hsb[j][s] || w.bad_hsb[j][s] || w.scratch_hsb[j][s] > 0 ? 1 : 0;

  // Dilations (into the scratch field that still holds the resampled bad_amsu).
  dilate(w.scratch_hsb, w.detect_hsb, ha, hb);
  // Spots without a detection nearby still hold their resampled bad_amsu fraction, so 0.25 or more
  // of that also sets detect_amsu.
  interp_hsb2amsu(w.scratch_amsu, w.scratch_hsb, a, b);
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f) w.detect_amsu[L][f] = w.scratch_amsu[L][f] >= 0.25 ? 1 : 0;
  // The exclusion mask already contains the detections and the positive fractions, so this pass
  // raises all of those to 1.
  dilate(w.scratch_hsb, w.exclude_hsb, ha, hb);
  interp_hsb2amsu(w.scratch_amsu, w.scratch_hsb, a, b);
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f) w.exclude_amsu[L][f] = w.scratch_amsu[L][f] >= 0.25 ? 1 : 0;

  // Usable box.
  const extent ea = clear_extent<NF>(a, b, [&](int l, int c) { return w.exclude_amsu[l][c] != 0; });
  const extent eh = clear_extent<HS>(ha, hb, [&](int l, int c) { return w.exclude_hsb[l][c] != 0; });
  int(&bh)[4] = w.box_hsb;
  int(&bx)[4] = w.box_amsu;
  bh[0] = std::max(3 * ea.l0, eh.l0);
  bh[1] = std::min(eh.l1, 3 * ea.l1 + 2);
  bh[2] = std::max(3 * ea.c0, eh.c0);
  bh[3] = std::min(eh.c1, 3 * ea.c1 + 2);
  bx[0] = std::max((eh.l0 + 2) / 3, ea.l0);
  bx[1] = std::min(ea.l1, (eh.l1 - 2) / 3);
  bx[2] = std::max((eh.c0 + 2) / 3, ea.c0);
  bx[3] = std::min(ea.c1, (eh.c1 - 2) / 3);

  // Region selection: the excluded areas connected to a corner of the box are left alone.
  static hsb_ifield seeds_hsb;
  static amsu_ifield seeds_amsu;
  for (int j = ha; j <= hb; ++j)
    for (int s = 0; s < HS; ++s) {
      w.mask_hsb[j][s] = inside(bh, j, s) && w.exclude_hsb[j][s] ? 1 : 0;
      // A corner starts a region only if it is itself excluded, because region growing ignores
      // seeds outside the mask.
      seeds_hsb[j][s] = (j == bh[0] || j == bh[1]) && (s == bh[2] || s == bh[3]) && inside(bh, j, s) ? 1 : 0;
    }
  regselect_hsb(w.region_hsb, w.mask_hsb, seeds_hsb, a, b);
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f) {
      w.mask_amsu[L][f] = inside(bx, L, f) && w.exclude_amsu[L][f] ? 1 : 0;
      seeds_amsu[L][f] = (L == bx[0] || L == bx[1]) && (f == bx[2] || f == bx[3]) && inside(bx, L, f) ? 1 : 0;
    }
  regselect_amsu(w.region_amsu, w.mask_amsu, seeds_amsu, a, b);
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f) {
      // What stays in the mask is the set of areas to rebuild; the region itself is kept for the
      // flags.
      if (w.region_amsu[L][f]) w.mask_amsu[L][f] = 0;
      w.scratch_amsu[L][f] = w.region_amsu[L][f];
    }
  interp_amsu2hsb(w.scratch_hsb, w.scratch_amsu, a, b);
  for (int j = ha; j <= hb; ++j)
    for (int s = 0; s < HS; ++s)
      if (w.scratch_hsb[j][s] > 0) w.mask_hsb[j][s] = 0;

  // 50-km perturbations.
  cloudclear(w.pert_amsu[0], w.tbc_amsu[0], w.mask_amsu, bx[0], bx[1], bx[2], bx[3], a, b);
  // The first perturbation must be complete here, as it defines the core where it falls below -1
  // K. The other four channels are rebuilt in that core alone.
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f) w.core_amsu[L][f] = w.pert_amsu[0][L][f] < -1.0 && w.mask_amsu[L][f] ? 1 : 0;
  for (int k = 1; k < 5; ++k) cloudclear(w.pert_amsu[k], w.tbc_amsu[k], w.core_amsu, bx[0], bx[1], bx[2], bx[3], a, b);

  // 15-km perturbations.
  blur_fwc1(w.depblur_hsb, w.dep_hsb, a, b);
  // Slot 3 is left out because delta7_est derives it from these four afterwards.
  for (const int k : {0, 1, 2, 4}) {
    interp_amsu2hsb(w.scratch_hsb, w.pert_amsu[k], a, b);
    for (int j = ha; j <= hb; ++j)
      for (int s = 0; s < HS; ++s) {
        // The blurred departure is the divisor, so points where it is not negative get 0. The tanh
        // form follows the ratio while it is small, 1 giving about 0.999, and levels off at 20.
        const double db = w.depblur_hsb[j][s];
        w.pert_hsb[k][j][s] =
            db < 0 && w.exclude_hsb[j][s] ? w.scratch_hsb[j][s] * 20.0 * std::tanh(w.dep_hsb[j][s] / db / 20.0) : 0.0;
      }
  }
  delta7_est(w, a, b);

  // Rain rate.
  xform_temppc50(w, a, b);
  // Needs the 50-km components computed just before it.
  xform_temppc15(w, a, b);
  xform_h2opc15(w, a, b);
  rainrate_est(w, a, b);
  rainrate_amsre_correct(w, a, b);
  // The smoothed rain goes to scratch and serves the 50-km product; rain_hsb keeps the unsmoothed
  // values that are stored at 15 km.
  blur_fwc2(w.scratch_hsb, w.rain_hsb, a, b);
  interp_hsb2amsu(w.rain_amsu, w.scratch_hsb, a, b);
  for (int L = a; L <= b; ++L)
    for (int f = 0; f < NF; ++f)
      if (!(w.exclude_amsu[L][f] && !w.bad_amsu[L][f] && w.detect_amsu[L][f] && w.mask_amsu[L][f] && f >= 2 &&
            f <= 27))
        w.rain_amsu[L][f] = 0.0;

  // 50-km flags.
  std::memset(w.flag_amsu, 255, sizeof w.flag_amsu);
  // Holds the current lines to the loaded range; if they do not meet it, the 50-km loops do
  // nothing.
  const int c0 = std::max(cur_first - 1, a), c1 = std::min(cur_last - 1, b);
  for (int L = c0; L <= c1; ++L)
    for (int f = 0; f < NF; ++f) {
      // Skipped points keep the 255 set above, which marks them as having no grade. The first and
      // last loaded lines are among them.
      if (w.region_amsu[L][f] || w.bad_amsu[L][f] || !inside(bx, L, f) || L == a || L == b || f < 2 || f > 27)
        continue;
      for (int k = 0; k < 5; ++k) w.flag_amsu[k][L][f] = grade(w.pert_amsu[k][L][f]);
    }

  // 15-km flags.
  for (int k = 0; k < 5; ++k)
    for (int j = ha; j <= hb; ++j) std::memset(w.flag_hsb[k][j], 255, HS);
  for (int j = ha + 1; j < hb; ++j)
    for (int s = 6; s <= 83; ++s) {
      if (w.region_hsb[j][s] || w.bad_hsb[j][s] || !inside(bh, j, s)) continue;
      for (int k = 0; k < 5; ++k) w.flag_hsb[k][j][s] = grade(w.pert_hsb[k][j][s]);
    }

  // Output.
  for (int L = c0; L <= c1; ++L) {
    mw_buf_record& r = mw_buf[L];
    for (int f = 0; f < NF; ++f) {
      for (int k = 0; k < 5; ++k) {
        r.precip_aa_50km[k][f] = w.flag_amsu[k][L][f];
        r.precip_corr_50km[k][f] = static_cast<float>(w.pert_amsu[k][L][f]);
      }
      r.precip_rain_50km[f] = static_cast<float>(w.rain_amsu[L][f]);
    }
  }
  // Unlike the 50-km results, these are stored for all loaded lines, so a call also rewrites the
  // 15-km values of its context lines.
  for (int L = a; L <= b; ++L) {
    mw_buf_record& r = mw_buf[L];
    for (int f = 0; f < NF; ++f)
      for (int m = 0; m < 3; ++m)
        for (int q = 0; q < 3; ++q) {
          const int j = 3 * L + m, s = 3 * f + q;
          for (int k = 0; k < 5; ++k) {
            r.precip_corr_15km[k][f][m][q] = static_cast<float>(w.pert_hsb[k][j][s]);
            r.precip_aa_15km[k][f][m][q] = w.flag_hsb[k][j][s];
          }
          r.precip_rain_15km[f][m][q] = static_cast<float>(w.rain_hsb[j][s]);
        }
  }
  return 0;
}
