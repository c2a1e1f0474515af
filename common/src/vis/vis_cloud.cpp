// The VIS cloud tests of one AMSU-A footprint: surface class from the reference NDVI,
// channel-1 and channel-2 thresholds interpolated in sun and view geometry, a neighbourhood
// test over uniform water, a reflectance-ratio test for low cloud, a texture ("popcorn")
// test for small cumulus over land, and the per-spot fractions and uniformity flags.
#include <algorithm>
#include <cmath>

#include "level2_records.h"
#include "pge.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "vis_cloud_tables.h"
#include "vis_scene.h"

namespace {

// Classifies the pixels of a three by three block of spots as clear or cloudy from three
// reflectance channels and a vegetation index. vis_cloudwrapper lays the spots out as one image,
// main_cld works on that image, and the wrapper turns the resulting codes into fractions and flags
// for each spot. Within main_cld the order matters: cloud_det_1 sets surface class and cloud code,
// neighbor revises water pixels using both, popcorncld needs the finished image, and only then are
// the detailed codes collapsed. Images are indexed [column][row], while the arrays of one spot are
// row-major through pix. The working images are static, so two calls must not run at the same
// time.
constexpr float D2R = 0.017453292f;

// Threshold scales [channel][class: water, soil, vegetation]; the offsets are all 0.
constexpr float ar_crmx[3][3] = {{1.3067f, 1.4f, 1.22f}, {0.8922f, 1.699f, 2.4f}, {1.7292f, 1.0375f, 1.0375f}};
constexpr float ar_cdmn[3][3] = {{0.7703f, 0.88f, 0.732f}, {0.4025f, 1.0622f, 1.05f}, {1.7292f, 1.0375f, 1.0375f}};
constexpr float ar_cdtk[3][3] = {{1.376f, 1.376f, 1.376f}, {0.5591f, 0.5591f, 0.5591f}, {0.4323f, 0.4323f, 0.4323f}};
constexpr float br_thresh = 0.0f;
constexpr float cndvimx = 1.0f, bndvimx = 0.0f;   // water NDVI limit
constexpr float cndvimn = 0.75f, bndvimn = 0.0f;  // vegetation NDVI limit
constexpr float sindx = 1.0161f;                  // bright-soil ratio limit
constexpr float vindx = 0.465f;                   // vegetation factor
constexpr float wc = 903.385f;                    // infrared window, cm-1
constexpr float chwidth[3] = {1.0f, 1.0f, 1.0f};
constexpr float wind_speed = 5.0f;
// Low-cloud ratio constants.
constexpr float aw = 10.0f, bw = 0.33f, dw = 0.0f;
constexpr float as_ = 10.0f, bs = 0.33f, ds = 0.0f;
constexpr float av = 10.0f, bv = 10.0f, cv = 100.0f, dv = 4.7f;
constexpr float c1 = 1.0f, c2 = 0.0f, d1 = 1.0f, d2 = 0.0f;

// Node interval of v: the i with nodes[i] < v <= nodes[i + 1] (the first node belongs to
// the first interval) and the fraction of v in it. A value beyond the nodes takes the end
// interval and the fraction of its end node, unless `extend_to` allows going on linearly
// up to that value past the last node.
struct bracket {
  // Lower node of the interval, at most n - 2, so node i + 1 can be read without a further check.
  int i;
  // Weight of node i + 1; node i gets 1 - f. It can exceed 1 when find_interval extends past the
  // last node.
  float f;
};
// Needs at least two nodes in strictly ascending order, since the node spacing is a divisor. With
// the default extend_to of 0, a positive value past the last node is held at that node.
bracket find_interval(const float* nodes, int n, float v, float extend_to = 0.0f) {
  int i = 0;
  if (v > nodes[0]) {
    // Stays in force when the loop finds no node at or above v, which puts v in the last interval.
    // A NaN fails the comparison above and keeps interval 0.
    i = n - 2;
    for (int k = 0; k < n - 1; ++k)
      if (v <= nodes[k + 1]) {
        i = k;
        break;
      }
  }
  float f = (v - nodes[i]) / (nodes[i + 1] - nodes[i]);
  if (!(f >= 0.0f)) f = 0.0f;   // below the first node (and NaN)
  // Extension is allowed in the last interval only. If the last two nodes were 50 and 60, v = 65
  // with extend_to = 65 would keep f = 1.5, giving the nodes weights of -0.5 and 1.5.
  if (f > 1.0f && !(i == n - 2 && v <= extend_to)) f = 1.0f;
  return {i, f};
}

// The relative azimuth folded into 0..180 (the glint and the tables are symmetric in it).
float fold_azimuth(float phi) {
  // The sign is dropped first, so -170 gives 170, and 190 folds to 170. Above 360 the value passes
  // unfolded and find_interval then holds it at the end node.
  float p = std::fabs(phi);
  if (p > 180.0f && p <= 360.0f) p = 360.0f - p;
  return p;
}

// Weighted sum over the eight corners of a cell in a flat table. s0 runs over the slowest
// dimension and s2 over the fastest; the size of the slowest is not needed for the index.
float trilinear(const float* t, int n_mid, int n_fast, const bracket& s0, const bracket& s1, const bracket& s2) {
  float out = 0.0f;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) {
        const float w = (a ? s0.f : 1.0f - s0.f) * (b ? s1.f : 1.0f - s1.f) * (c ? s2.f : 1.0f - s2.f);
        // A point lying exactly on a node never reads the neighbour it gives no weight to, so a
        // NaN stored there cannot spread into the sum.
        if (w == 0.0f) continue;
        out += w * t[((s0.i + a) * n_mid + (s1.i + b)) * n_fast + (s2.i + c)];
      }
  return out;
}

inline int pix(int row, int col) { return VIS_SAMPLES * row + col; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Geometry interpolation.

void intp3(const int32_t&, const float& sza, const float& phi, const float& vza, const float* water, const float* soil,
           const float* veg, float& rw, float& rs, float& rv) {
  // The view angle alone may run past its last node, up to 65 degrees, which is also the largest
  // view angle main_cld accepts.
  const bracket bv = find_interval(vis_geom_vza_nodes, VIS_GEOM_VZA, vza, 65.0f);
  const bracket bp = find_interval(vis_geom_phi_nodes, VIS_GEOM_PHI, fold_azimuth(phi));
  const bracket bz = find_interval(vis_geom_sza_nodes, VIS_GEOM_SZA, sza);
  // The bracket order must match the table layout: view angle slowest, then azimuth, then sun
  // angle fastest. The same three brackets serve the three surface classes.
  rw = trilinear(water, VIS_GEOM_PHI, VIS_GEOM_SZA, bv, bp, bz);
  rs = trilinear(soil, VIS_GEOM_PHI, VIS_GEOM_SZA, bv, bp, bz);
  rv = trilinear(veg, VIS_GEOM_PHI, VIS_GEOM_SZA, bv, bp, bz);
}

void ndvi_intp(const int32_t& print_level, const float& sza, const float& vza, const float& phi, float (&mins)[3],
               float (&maxs)[3]) {
  // intp3 takes sun, azimuth, view, whereas this function and rad_intp take sun, view, azimuth.
  // They are all floats, so a swapped pair would compile without complaint.
  intp3(print_level, sza, phi, vza, andwmn, andsmn, andvmn, mins[0], mins[1], mins[2]);
  intp3(print_level, sza, phi, vza, andwmx, andsmx, andvmx, maxs[0], maxs[1], maxs[2]);
}

void rad_intp(const int32_t& pl, const float& sza, const float& vza, const float& phi, vis_rad_thresholds& o) {
  // Each call fills one channel row with the classes in the order water, soil, vegetation.
  // cloud_det_1 relies on that order when it indexes by surface code minus 1.
  intp3(pl, sza, phi, vza, r1crw_max, r1crs_max, r1crv_max, o.crmx[0][0], o.crmx[0][1], o.crmx[0][2]);
  intp3(pl, sza, phi, vza, r1cdw_min, r1cds_min, r1cdv_min, o.cdmn[0][0], o.cdmn[0][1], o.cdmn[0][2]);
  intp3(pl, sza, phi, vza, r1cdw_thk, r1cds_thk, r1cdv_thk, o.cdtk[0][0], o.cdtk[0][1], o.cdtk[0][2]);
  intp3(pl, sza, phi, vza, r2crw_max, r2crs_max, r2crv_max, o.crmx[1][0], o.crmx[1][1], o.crmx[1][2]);
  intp3(pl, sza, phi, vza, r2cdw_min, r2cds_min, r2cdv_min, o.cdmn[1][0], o.cdmn[1][1], o.cdmn[1][2]);
  intp3(pl, sza, phi, vza, r2cdw_thk, r2cds_thk, r2cdv_thk, o.cdtk[1][0], o.cdtk[1][1], o.cdtk[1][2]);
  intp3(pl, sza, phi, vza, r3crw_max, r3crs_max, r3crv_max, o.crmx[2][0], o.crmx[2][1], o.crmx[2][2]);
  intp3(pl, sza, phi, vza, r3cdw_min, r3cds_min, r3cdv_min, o.cdmn[2][0], o.cdmn[2][1], o.cdmn[2][2]);
  intp3(pl, sza, phi, vza, r3cdw_thk, r3cds_thk, r3cdv_thk, o.cdtk[2][0], o.cdtk[2][1], o.cdtk[2][2]);
}

void ratio_thrd_1(const int32_t&, const int32_t& kind, const int32_t& surface, float& wv, const float& sza,
                  const float& vza, const float& scat_cos, float& threshold) {
  // The limits are written back through the reference, so the caller's own variable changes.
  // cloud_det_1 passes a copy for this reason.
  if (wv < 0.5f) wv = 0.5f;
  if (wv > 6.0f) wv = 6.0f;
  // Indexed by surface - 1 and kind - 1, where kind 1 selects the upper threshold and kind 2 the
  // lower one. The check below must come before any use of these indices.
  static const float* const offsets[3][2] = {{c0wh, c0wl}, {c0sh, c0sl}, {c0vh, c0vl}};
  static const float* const slopes[3][2] = {{c1wh, c1wl}, {c1sh, c1sl}, {c1vh, c1vl}};
  if (surface < VIS_SURF_WATER || surface > VIS_SURF_VEG || (kind != 1 && kind != 2)) {
    threshold = 0.0f;
    return;
  }
  const bracket bw_ = find_interval(vis_ratio_wv_nodes, VIS_RATIO_WV, wv);
  const bracket bv_ = find_interval(vis_ratio_vza_nodes, VIS_RATIO_VZA, vza);
  // The search covers only the first VIS_RATIO_SZA_USED nodes, but the tables are still strided by
  // the full VIS_RATIO_SZA below. Using the smaller count as the stride would read the wrong
  // cells.
  const bracket bz_ = find_interval(vis_ratio_sza_nodes, VIS_RATIO_SZA_USED, sza);
  const float off = trilinear(offsets[surface - 1][kind - 1], VIS_RATIO_VZA, VIS_RATIO_SZA, bw_, bv_, bz_);
  const float slope = trilinear(slopes[surface - 1][kind - 1], VIS_RATIO_VZA, VIS_RATIO_SZA, bw_, bv_, bz_);
  threshold = off + slope * scat_cos;
}

// ---------------------------------------------------------------------------------------
// Per-pixel tests.

void cld_rh_det(const int32_t& print_level, const float& r1, const float& r2, const float& r3, const float& sza,
                const float& vza, const float& phi, float& wv, const int32_t& surface, int32_t& lowcloud) {
  // Cosine of the angle between the sun and view directions. With both zenith angles at 30
  // degrees, azimuth 0 gives 0.75 + 0.25 = 1 and azimuth 180 gives 0.75 - 0.25 = 0.5.
  const float scat = std::cos(sza * D2R) * std::cos(vza * D2R) + std::sin(sza * D2R) * std::sin(vza * D2R) *
                                                                        std::cos(phi * D2R);
  float ratio;
  if (surface == VIS_SURF_WATER || surface == VIS_SURF_SOIL) {
    if (r1 == 0.0f) {
      lowcloud = -1;
      return;
    }
    // For water with r1 = 50, r2 = 40 and r3 = 10 the ratio is 10 * (30 / 50 - 0.33) = 2.7.
    ratio = surface == VIS_SURF_WATER ? aw * ((r2 - r3) / r1 - bw) - dw : as_ * ((r2 - r3) / r1 - bs) - ds;
  } else if (surface == VIS_SURF_VEG) {
    // Both divisors of the vegetation formula are kept at least about 0.1 away from zero, so r1
    // close to 10 gives no decision.
    if (std::fabs(r1 - bv) <= 0.1f || std::fabs(r1 + cv) <= 0.1f) {
      lowcloud = -1;
      return;
    }
    // With r1 = 60, r2 = 50 and r3 = 20 this is 10 * (50 / 50 - 20 / 160) - 4.7 = 4.05.
    ratio = av * (r2 / (r1 - bv) - r3 / (r1 + cv)) - dv;
  } else {
    lowcloud = -1;
    return;
  }
  float hi, lo;
  ratio_thrd_1(print_level, 1, surface, wv, sza, vza, scat, hi);
  ratio_thrd_1(print_level, 2, surface, wv, sza, vza, scat, lo);
  const float H = c1 * hi + c2, L = d1 * lo + d2;
  // At or above the upper threshold the pixel is low cloud (1), strictly between the two it is
  // ambiguous (-2), otherwise -1. The wrapper counts only the value 1.
  if (ratio >= H)
    lowcloud = 1;
  else if (ratio > L)
    lowcloud = -2;
  else
    lowcloud = -1;
}

// Classifies one spot in two passes: surface classes first, because the threshold scaling depends
// on whether the spot is uniform, then the cloud tests. Error flags are only ever set here, so the
// caller must clear them beforehand.
void cloud_det_1(const int32_t& print_level, const float& sza, const float& vza, const float& phi, const float& wv,
                 const float& topog, int32_t (&surface)[VIS_PIXELS], const float (&r1)[VIS_PIXELS],
                 const float (&r2)[VIS_PIXELS], const float (&r3)[VIS_PIXELS], const float (&ndvi)[VIS_PIXELS],
                 int32_t (&cloud)[VIS_PIXELS], int32_t (&lowcloud)[VIS_PIXELS], int32_t (&thick)[VIS_PIXELS],
                 int32_t (&error)[VIS_PIXELS], const int32_t& land_inh, const int32_t& water_inh,
                 const int32_t& run_mode) {
  float nmin[3], nmax[3];
  ndvi_intp(print_level, sza, vza, phi, nmin, nmax);
  vis_rad_thresholds t;
  rad_intp(print_level, sza, vza, phi, t);
  // The water test comes first below, so water wins if the two limits should overlap.
  const float water_limit = cndvimx * nmax[0] + bndvimx;
  const float veg_limit = cndvimn * nmin[2] + bndvimn;

  int n_water = 0, n_soil = 0, n_veg = 0;
  for (int p = 0; p < VIS_PIXELS; ++p) {
    thick[p] = 0;
    const float n = ndvi[p];
    // Written as a negation so that NaN also lands here. Such a pixel gets no surface class, and
    // the second pass skips it.
    if (!(n >= -1.0f && n <= 1.0f)) {
      surface[p] = VIS_SURF_NONE;
      error[p] = 1;
      cloud[p] = lowcloud[p] = -1;
    } else if (n < water_limit) {
      surface[p] = VIS_SURF_WATER, ++n_water;
    } else if (n >= veg_limit) {
      surface[p] = VIS_SURF_VEG, ++n_veg;
    } else {
      surface[p] = VIS_SURF_SOIL, ++n_soil;
    }
  }

  // A low sun lowers the clear and cloudy limits: N is 1 with the sun overhead and 7.5 / 8 =
  // 0.9375 at 60 degrees. For a uniform spot with an infrared inhomogeneity flag, the fixed 0.975
  // or 0.95 replaces this value and does not multiply it.
  float N = (std::cos(sza * D2R) + 7.0f) / 8.0f;
  float soil_limit = sindx;
  if (n_water == VIS_PIXELS && water_inh >= 1) N = water_inh == 2 ? 0.95f : 0.975f;
  if ((n_soil == VIS_PIXELS || n_veg == VIS_PIXELS) && land_inh >= 1) {
    N = land_inh == 2 ? 0.95f : 0.975f;
    // The bright-soil limit rises from 1.0161 to about 1.118 at level 1 and about 1.219 at level
    // 2, so fewer pixels are excused as bright soil.
    if (n_soil == VIS_PIXELS) soil_limit *= land_inh == 2 ? 1.2f : 1.1f;
  }
  float CM[3][3], DM[3][3], TK[3][3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) {
      CM[k][c] = (ar_crmx[k][c] * t.crmx[k][c] + br_thresh) * N;
      DM[k][c] = (ar_cdmn[k][c] * t.cdmn[k][c] + br_thresh) * N;
      // The thick-cloud limit is not scaled by N, so neither sun height nor inhomogeneity moves
      // it.
      TK[k][c] = ar_cdtk[k][c] * t.cdtk[k][c] + br_thresh;
    }
  // Glint raises the water thresholds.
  float glint = 0.0f;
  if (n_water > 0) sunglint(vza, sza, phi, wind_speed, glint);
  const bool low_cloud_geometry = run_mode > 0 && sza <= 60.0f && vza <= 50.0f && wv >= 1.0f && wv < 6.0f &&
                                  topog <= 1000.0f;

  for (int p = 0; p < VIS_PIXELS; ++p) {
    if (surface[p] == VIS_SURF_NONE) continue;
    const float a = r1[p], b = r2[p], c = r3[p];
    if (!(a >= 0.0f && a <= 10000.0f) || !(b >= 0.0f && b <= 10000.0f) || !(c >= 0.0f && c <= 10000.0f)) {
      error[p] = 1;
      cloud[p] = lowcloud[p] = -1;
      continue;
    }
    const int cls = surface[p] - 1;
    const float f1 = surface[p] == VIS_SURF_WATER ? 1.0f + 0.9f * glint : 1.0f;
    const float f2 = surface[p] == VIS_SURF_WATER ? 1.0f + 3.5f * glint : 1.0f;
    const float CM1 = CM[0][cls] * f1, DM1 = DM[0][cls] * f1, TK1 = TK[0][cls] * f1;
    const float CM2 = CM[1][cls] * f2, DM2 = DM[1][cls] * f2, TK2 = TK[1][cls] * f2;
    // With CM1 = 20 and DM1 = 30, a value of 15 is low, 25 is middle and 35 is high. If DM1 fell
    // below CM1, a value between them would be both low and high, and the order of the tests below
    // would decide.
    const bool lo1 = a <= CM1, hi1 = a > DM1, mid1 = !lo1 && !hi1;
    const bool lo2 = b <= CM2, hi2 = b > DM2, mid2 = !lo2 && !hi2;
    if (lo1 && lo2) {
      cloud[p] = VIS_CLD_CLEAR;
      lowcloud[p] = 0;
      continue;
    }
    // One channel is clear and the other does not exceed its cloudy limit. Over water, neighbor
    // may still turn this code into clear.
    if ((lo1 && b <= DM2) || (lo2 && a <= DM1)) {
      cloud[p] = VIS_CLD_ONE_CHANNEL;
      lowcloud[p] = 0;
    } else if ((hi1 && hi2) || a > TK1 || b > TK2) {
      cloud[p] = VIS_CLD_CLOUDY;
      lowcloud[p] = -1;
      // Thick cloud needs both channels above their limits, while one is enough for cloudy. Only
      // these pixels reach the low-cloud test, and the continue keeps the soil and vegetation
      // tests from clearing them.
      if (a > TK1 && b > TK2) {
        thick[p] = 1;
        if (low_cloud_geometry) {
          float w = wv;
          cld_rh_det(print_level, a, b, c, sza, vza, phi, w, surface[p], lowcloud[p]);
        }
        continue;
      }
    } else if ((lo1 && hi2) || (hi1 && lo2) || (mid1 && hi2) || (hi1 && mid2)) {
      cloud[p] = VIS_CLD_MIXED;
      lowcloud[p] = -1;
    } else {
      // Reached only when both channels are in the middle range.
      cloud[p] = VIS_CLD_UNDECIDED;
      lowcloud[p] = -1;
    }
    // Bright soil, then the vegetation index of channels 3 and 2.
    if (surface[p] == VIS_SURF_SOIL && cloud[p] != 0 && a > 0.0f && b / a > soil_limit) cloud[p] = VIS_CLD_BRIGHT_SOIL;
    if (cloud[p] != VIS_CLD_CLEAR && cloud[p] != VIS_CLD_BRIGHT_SOIL && c + b != 0.0f &&
        (c - b) / (c + b) > vindx * nmin[2])
      cloud[p] = VIS_CLD_CLEAR;
  }
}

void neighbor(const int32_t&, const int32_t (&surface)[VIS_PIXELS], int32_t (&cloud)[VIS_PIXELS],
              const float (&r1)[VIS_PIXELS], const float (&r2)[VIS_PIXELS], const float (&)[VIS_PIXELS]) {
  for (int i = 0; i < VIS_DETECTORS; ++i)
    for (int j = 0; j < VIS_SAMPLES; ++j) {
      const int p = pix(i, j);
      if (surface[p] != VIS_SURF_WATER || cloud[p] != VIS_CLD_ONE_CHANNEL) continue;
      // The window is shifted inward at the edges, so it always holds nine pixels of this spot.
      // For row 0 it covers rows 0 to 2, and the tested pixel is then not at its centre.
      const int i0 = std::clamp(i - 1, 0, VIS_DETECTORS - 3), j0 = std::clamp(j - 1, 0, VIS_SAMPLES - 3);
      float m1 = 0, m2 = 0;
      for (int a = i0; a < i0 + 3; ++a)
        for (int b = j0; b < j0 + 3; ++b) m1 += r1[pix(a, b)], m2 += r2[pix(a, b)];
      m1 /= 9.0f, m2 /= 9.0f;
      float v1 = 0, v2 = 0;
      for (int a = i0; a < i0 + 3; ++a)
        for (int b = j0; b < j0 + 3; ++b) {
          const float x = r1[pix(a, b)] - m1, y = r2[pix(a, b)] - m2;
          v1 += x * x, v2 += y * y;
        }
      // Uniform means a standard deviation of at most 1/90 of the mean in channel 1 and 1/30 in
      // channel 2: for means of 90, at most 1 and 3. The windows read reflectances only, so
      // changing codes in place does not influence later pixels.
      if (std::sqrt(v1 / 9.0f) <= m1 / 90.0f && std::sqrt(v2 / 9.0f) <= m2 / 30.0f) cloud[p] = VIS_CLD_CLEAR;
    }
  int n_water = 0, n_clear = 0;
  float m1 = 0, m2 = 0;
  for (int p = 0; p < VIS_PIXELS; ++p) {
    if (surface[p] == VIS_SURF_WATER) ++n_water;
    if (cloud[p] == VIS_CLD_CLEAR) ++n_clear, m1 += r1[p], m2 += r2[p];
  }
  // The second check runs only for a spot that is water throughout, with at least three clear
  // pixels to average, including those just cleared above.
  if (n_water != VIS_PIXELS || n_clear < 3) return;
  m1 /= n_clear, m2 /= n_clear;
  // Takes back clear pixels that stand out on the bright side: with a channel-1 mean of 40,
  // anything more than 2 above it.
  for (int p = 0; p < VIS_PIXELS; ++p)
    if (cloud[p] == VIS_CLD_CLEAR && (r1[p] - m1 > m1 / 20.0f || r2[p] - m2 > m2 / 6.0f)) cloud[p] = 1;
}

void popcorncld(const vis_image_f& r1, const vis_image_i& surface, vis_image_i& cloud) {
  auto land = [&](int col, int row) {
    return surface[col][row] == VIS_SURF_SOIL || surface[col][row] == VIS_SURF_VEG;
  };
  int n = 0, n_soil = 0, n_veg = 0;
  float lo = 0, hi = 0;
  double sum = 0;
  for (int col = 0; col < VIS_IMAGE_COLS; ++col)
    for (int row = 0; row < VIS_IMAGE_ROWS; ++row) {
      if (!land(col, row)) continue;
      const float r = r1[col][row];
      // One land pixel out of range ends the whole test and leaves the cloud codes as they were.
      if (!(r >= 0.0f && r <= 10000.0f)) return;
      if (n == 0 || r < lo) lo = r;
      if (n == 0 || r > hi) hi = r;
      sum += r, ++n;
      if (surface[col][row] == VIS_SURF_SOIL) ++n_soil; else ++n_veg;
    }
  // Also guarantees that the mean below never divides by zero.
  if (n <= 324) return;
  const float mean = static_cast<float>(sum / n);
  // True when the two deviations lie on opposite sides of the mean. A deviation of exactly 0
  // against a nonzero one counts as a change; two zeros do not.
  auto change = [](float x, float y) {
    return (x >= 0 && y < 0) || (y >= 0 && x < 0) || (x <= 0 && y > 0) || (y <= 0 && x > 0);
  };
  int changes = 0;
  // Each pixel is compared with its next row and next column only, so no pair is counted twice.
  // Stopping one short keeps both neighbours inside the image.
  for (int row = 0; row < VIS_IMAGE_ROWS - 1; ++row)
    for (int col = 0; col < VIS_IMAGE_COLS - 1; ++col) {
      if (!land(col, row)) continue;
      const float d = r1[col][row] - mean;
      if (land(col, row + 1) && change(d, r1[col][row + 1] - mean)) ++changes;
      if (land(col + 1, row) && change(d, r1[col + 1][row] - mean)) ++changes;
    }
  if (changes < 250 || !(hi - lo > 30.0f)) return;
  // With 400 land pixels t is 100: 300 or more soil pixels use the factor 1.5, 100 to 299 use
  // 1.35, and 300 or more vegetation pixels use 1.25. If lo is 20, these flag clear pixels from
  // 30, 27 and 25 upward. At 100 soil and 300 vegetation both rules apply, so the lower limit
  // governs.
  const int t = n / 4;
  for (int col = 0; col < VIS_IMAGE_COLS; ++col)
    for (int row = 0; row < VIS_IMAGE_ROWS; ++row) {
      if (!land(col, row) || cloud[col][row] != VIS_CLD_CLEAR) continue;
      const float r = r1[col][row];
      if ((n_soil >= 3 * t && r >= 1.5f * lo) || (n_soil >= t && n_soil < 3 * t && r >= 1.35f * lo) ||
          (n_veg >= 3 * t && r >= 1.25f * lo))
        cloud[col][row] = 1;
    }
}

// Takes the image through all tests and leaves the final codes in `cloud`. The three reflectance
// images are scaled in place, so the caller's copies change whenever a chwidth entry is not 1.
void main_cld(const int32_t& print_level, const float (&sza)[VIS_SPOTS], const float (&phi)[VIS_SPOTS],
              const float (&vza)[VIS_SPOTS], const float (&wv)[VIS_SPOTS], vis_image_f& r1, vis_image_f& r2,
              vis_image_f& r3, const vis_image_f& ndvi, const float (&rthrm)[VIS_SPOTS], const float& tsurf,
              const float (&topog)[VIS_SPOTS], const double (&lat)[VIS_SPOTS], const int32_t&, vis_image_i& cloud,
              vis_image_i& lowcloud, vis_image_i& error, const int32_t& run_mode) {
  static vis_image_i surface;
  for (int col = 0; col < VIS_IMAGE_COLS; ++col)
    for (int row = 0; row < VIS_IMAGE_ROWS; ++row) {
      r1[col][row] *= chwidth[0];
      r2[col][row] *= chwidth[1];
      r3[col][row] *= chwidth[2];
      cloud[col][row] = lowcloud[col][row] = -1;
      error[col][row] = 0;
      // The image is static, so it must be reset on each call: spots skipped for bad geometry keep
      // this value, which keeps them out of popcorncld.
      surface[col][row] = VIS_SURF_NONE;
    }
  // Infrared inhomogeneity of the nine infrared footprints (level 2). Footprints without a
  // usable window radiance stay out of the spread and keep both flags 0.
  int32_t land_inh[VIS_SPOTS] = {}, water_inh[VIS_SPOTS] = {};
  if (run_mode > 0) {
    float T[VIS_SPOTS];
    bool ok[VIS_SPOTS];
    int n = 0;
    float sum = 0, tmax = 0;
    for (int s = 0; s < VIS_SPOTS; ++s) {
      // Narrower than the 5 to 210 accepted near the end of this function, so a radiance can be
      // left out of the spread without changing the final code.
      ok[s] = rthrm[s] >= 6.0f && rthrm[s] <= 200.0f;
      T[s] = ok[s] ? brtemp(wc, rthrm[s]) : 0.0f;
      if (ok[s]) {
        sum += T[s];
        tmax = n == 0 ? T[s] : std::max(tmax, T[s]);
        ++n;
      }
    }
    if (n >= 5) {
      const float mean = sum / n;
      float ss = 0;
      for (int s = 0; s < VIS_SPOTS; ++s)
        if (ok[s]) ss += (mean - T[s]) * (mean - T[s]);
      const float S = std::sqrt(ss / n);
      for (int s = 0; s < VIS_SPOTS; ++s) {
        if (!ok[s]) continue;
        const float D = tmax - T[s];
        // D is how much colder a footprint is than the warmest one, which therefore always gets 0.
        // For S = 7, D = 12 gives level 2, D = 5 gives level 1 and D = 2 gives 0.
        land_inh[s] = S > 6.0f && D > 10.0f ? 2 : S > 2.0f && D > 3.0f ? 1 : 0;
        water_inh[s] = S > 4.0f && D > 5.0f ? 2 : S > 1.0f && D > 1.0f ? 1 : 0;
      }
    }
  }
  for (int s = 0; s < VIS_SPOTS; ++s) {
    // Spot 5 lies in block row 1, block column 2, so its pixels start at row VIS_DETECTORS and
    // column 2 * VIS_SAMPLES.
    const int row0 = VIS_DETECTORS * (s / 3), col0 = VIS_SAMPLES * (s % 3);
    if (!(sza[s] >= 0.0f && sza[s] <= 85.0f) || !(vza[s] >= 0.0f && vza[s] <= 65.0f) ||
        !(phi[s] >= -180.0f && phi[s] <= 180.0f)) {
      for (int j = 0; j < VIS_SAMPLES; ++j)
        for (int i = 0; i < VIS_DETECTORS; ++i) error[col0 + j][row0 + i] = 1;
      continue;
    }
    float a[VIS_PIXELS], b[VIS_PIXELS], c[VIS_PIXELS], n[VIS_PIXELS];
    int32_t surf[VIS_PIXELS], cl[VIS_PIXELS], low[VIS_PIXELS], thick[VIS_PIXELS], err[VIS_PIXELS];
    for (int i = 0; i < VIS_DETECTORS; ++i)
      for (int j = 0; j < VIS_SAMPLES; ++j) {
        const int p = pix(i, j);
        a[p] = r1[col0 + j][row0 + i];
        b[p] = r2[col0 + j][row0 + i];
        c[p] = r3[col0 + j][row0 + i];
        n[p] = ndvi[col0 + j][row0 + i];
        cl[p] = low[p] = -1;
        // An index of exactly -1 is flagged here although cloud_det_1 accepts it and still
        // classifies the pixel.
        err[p] = n[p] <= -1.0f || !(n[p] <= 1.0f) ? 1 : 0;
      }
    cloud_det_1(print_level, sza[s], vza[s], phi[s], wv[s], topog[s], surf, a, b, c, n, cl, low, thick, err,
                land_inh[s], water_inh[s], run_mode);
    neighbor(print_level, surf, cl, a, b, c);
    for (int i = 0; i < VIS_DETECTORS; ++i)
      for (int j = 0; j < VIS_SAMPLES; ++j) {
        const int p = pix(i, j);
        cloud[col0 + j][row0 + i] = cl[p];
        lowcloud[col0 + j][row0 + i] = low[p];
        surface[col0 + j][row0 + i] = surf[p];
        if (err[p]) error[col0 + j][row0 + i] = 1;
      }
  }
  // Must wait until every spot has been copied back, because its statistics run over the land of
  // the whole image.
  popcorncld(r1, surface, cloud);
  // One code for the whole image: a single spot with a bad input changes it for the pixels of all
  // nine. Later spots overwrite earlier ones, and any spot failure overwrites the 6 from the
  // surface temperature.
  int32_t g = 1;
  if (run_mode > 0) {
    if (tsurf >= 343.0f || tsurf <= 173.0f) g = 6;
    for (int s = 0; s < VIS_SPOTS; ++s) {
      if (!(rthrm[s] >= 5.0f && rthrm[s] <= 210.0f))
        g = 7;
      else if (!(topog[s] >= -2000.0f && topog[s] <= 10000.0f))
        g = 9;
      else if (std::fabs(lat[s]) > 90.0)
        g = 8;
    }
  }
  for (int col = 0; col < VIS_IMAGE_COLS; ++col)
    for (int row = 0; row < VIS_IMAGE_ROWS; ++row) {
      int32_t& v = cloud[col][row];
      // Bright soil ends as clear. Undetermined negative codes take g just as cloudy ones do, so a
      // spot skipped for its geometry is recognised by its error flags, not by its cloud code.
      if (v == VIS_CLD_BRIGHT_SOIL) v = VIS_CLD_CLEAR;
      else if (v >= 1 || v <= -1) v = g;
    }
}

// ---------------------------------------------------------------------------------------

void vis_cloudwrapper(const float (&sza)[VIS_SPOTS], const float (&phi)[VIS_SPOTS], const float (&vza)[VIS_SPOTS],
                      const float (&r1f)[VIS_SPOTS][VIS_PIXELS], const float (&r2f)[VIS_SPOTS][VIS_PIXELS],
                      const float (&r3f)[VIS_SPOTS][VIS_PIXELS], const float (&andviof)[VIS_SPOTS][VIS_PIXELS],
                      const float& wv, int32_t (&clouddet)[VIS_SPOTS][VIS_PIXELS],
                      int32_t (&lowclouddet)[VIS_SPOTS][VIS_PIXELS], float (&cldfrc)[VIS_SPOTS],
                      float (&clrfrc)[VIS_SPOTS], int32_t (&clddetqa)[VIS_SPOTS], int32_t (&lowcldqa)[VIS_SPOTS],
                      int32_t (&cldflag)[VIS_SPOTS], int32_t (&lowcldflag)[VIS_SPOTS], int32_t (&clrflag)[VIS_SPOTS],
                      const int32_t& fp, const int32_t& run_mode) {
  static vis_image_f r1, r2, r3, nd;
  static vis_image_i cloud, low, error;
  const bool level2 = run_mode > 0;
  const int32_t print_level = level2 ? print_Level2 : 0;
  const float tsurf = level2 && fp >= 1 && fp <= L2_FOOTPRINTS ? l2d_best[fp - 1].TSurfStd : 0.0f;
  float s_sza[VIS_SPOTS], s_phi[VIS_SPOTS], s_vza[VIS_SPOTS], s_wv[VIS_SPOTS], rthrm[VIS_SPOTS], topog[VIS_SPOTS];
  double lat[VIS_SPOTS];
  for (int s = 0; s < VIS_SPOTS; ++s) {
    s_sza[s] = sza[s], s_phi[s] = phi[s], s_vza[s] = vza[s];
    // The tests expect a tenth of the input value: 25 becomes 2.5, inside the 1 to 6 range where
    // the low-cloud test runs.
    s_wv[s] = 0.1f * wv;
    // Level 2 with fp outside 1..L2_FOOTPRINTS keeps these zeros. A radiance of 0 fails the 5 to
    // 210 check, so main_cld then ends with g = 7.
    rthrm[s] = topog[s] = 0.0f;
    lat[s] = 0.0;
    if (level2 && fp >= 1 && fp <= L2_FOOTPRINTS) {
      const vesk_l1b_footprint& ir = scan_set_data[fp - 1].vesk[s / 3][s % 3];
      lat[s] = ir.geo.Latitude;
      topog[s] = ir.geo.topog;
      rthrm[s] = ir.radiances[767];   // channel 768, the window
    }
    const int row0 = VIS_DETECTORS * (s / 3), col0 = VIS_SAMPLES * (s % 3);
    for (int i = 0; i < VIS_DETECTORS; ++i)
      for (int j = 0; j < VIS_SAMPLES; ++j) {
        const int p = pix(i, j);
        r1[col0 + j][row0 + i] = r1f[s][p];
        r2[col0 + j][row0 + i] = r2f[s][p];
        r3[col0 + j][row0 + i] = r3f[s][p];
        nd[col0 + j][row0 + i] = andviof[s][p];
      }
  }
  main_cld(print_level, s_sza, s_phi, s_vza, s_wv, r1, r2, r3, nd, rthrm, tsurf, topog, lat, fp, cloud, low, error,
           run_mode);
  for (int s = 0; s < VIS_SPOTS; ++s) {
    const int row0 = VIS_DETECTORS * (s / 3), col0 = VIS_SAMPLES * (s % 3);
    int cloudy = 0, clear = 0, unknown = 0, lowc = 0;
    clddetqa[s] = lowcldqa[s] = 0;
    for (int i = 0; i < VIS_DETECTORS; ++i)
      for (int j = 0; j < VIS_SAMPLES; ++j) {
        const int p = pix(i, j);
        clouddet[s][p] = cloud[col0 + j][row0 + i];
        lowclouddet[s][p] = low[col0 + j][row0 + i];
        if (error[col0 + j][row0 + i]) clddetqa[s] = lowcldqa[s] = 1;
        cloudy += clouddet[s][p] == 1;
        clear += clouddet[s][p] == 0;
        unknown += clouddet[s][p] == -1;
        lowc += lowclouddet[s][p] == 1;
      }
    // Codes 6 to 9 fall into none of the three counts, so the sum comes up short. With 30 pixels
    // at 7 and the rest clear, the spot is reported and marked in both quality flags, yet its
    // fractions are still computed below.
    if (cloudy + clear + unknown != VIS_PIXELS) {
      vesk_msg(VIS_CLOUD_COUNTS, "Vis_CloudWrapper()", fp, s + 1, cloudy, clear, unknown);
      clddetqa[s] = lowcldqa[s] = 1;
    }
    if (unknown == VIS_PIXELS) {
      cldfrc[s] = clrfrc[s] = -1.0f;
      clddetqa[s] = lowcldqa[s] = 1;
    } else {
      // Unknown pixels leave the denominator, and the branch above has already excluded a zero
      // divisor. Pixels coded 6 to 9 stay in it, so the two fractions may add up to less than 1.
      cldfrc[s] = static_cast<float>(cloudy) / (VIS_PIXELS - unknown);
      clrfrc[s] = static_cast<float>(clear) / (VIS_PIXELS - unknown);
    }
    // The flags compare absolute counts, not fractions, so unknown pixels make them harder to
    // reach. A partly cloudy spot can have neither the cloudy nor the clear flag.
    cldflag[s] = cloudy >= 57 ? 1 : 0;
    clrflag[s] = clear >= 70 ? 1 : 0;
    lowcldflag[s] = lowc >= 57 ? 1 : 0;
  }
}
