// Terrain products of a footprint: the weighted land fraction and mean elevation over the
// pixels of its IFOVs, with their error estimates.
#include <cmath>

#include "geo.h"
#include "geo_terrain.h"
#include "pge.h"
#include "pgs_dem.h"
#include "vesk_msg.h"

namespace {

// The columns [*a, *b) of a row from its first to its last pixel set in the mask (an empty
// span when none is).
void row_span(const uint8_t* mask, int32_t* a, int32_t* b) {
  while (*a < *b && !mask[*a]) ++*a;
  while (*b > *a && !mask[*b - 1]) --*b;
}

}  // namespace

pgs_status computeDEMProds(const GeoAnc& pGeoAnc, DEMLayer& elev, DEMLayer& landWater, int32_t i, GeoFpOut& fpOut,
                           terrain_left_out& leftOut) {
  const char* module = "computeDEMProds";
  if (processLandWater(pGeoAnc.dem, landWater, fpOut, leftOut) != 0)
    vesk_msg(GEO_STEP_FAILED, module, "processLandWater");
  if (processElevation(pGeoAnc.dem, elev, fpOut) != 0) vesk_msg(GEO_STEP_FAILED, module, "processElevation");
  if (print_Level1A >= 3) {
    vesk_msg(GEO_LIST_VALUE, module, "landFrac", static_cast<double>(fpOut.landFrac));
    vesk_msg(GEO_LIST_VALUE, module, "landFrac_err", static_cast<double>(fpOut.landFrac_err));
    vesk_msg(GEO_LIST_VALUE, module, "topog", static_cast<double>(fpOut.topog));
    vesk_msg(GEO_LIST_VALUE, module, "topog_err", static_cast<double>(fpOut.topog_err));
    vesk_msg(GEO_LIST_BITS, module, "demgeoqa", static_cast<unsigned>(fpOut.demgeoqa));
  }
  return 0;
}

namespace {

// Pixels left out since the last report (a gap in the terrain tiles makes many of them, one
// summary per granule says how many).
terrain_left_out g_left_out{};

}  // namespace

void terrain_add_left_out(terrain_left_out& counts) {
  g_left_out.pixels += counts.pixels;
  g_left_out.fill += counts.fill;
  g_left_out.footprints += counts.footprints;
  counts = {};
}

terrain_left_out terrain_left_out_counts() { return g_left_out; }

void terrain_report_left_out(const char* module, const char* footprint_kind) {
  if (g_left_out.pixels > 0)
    vesk_msg(TERRAIN_LW_TYPES_LEFT_OUT, module, g_left_out.pixels, g_left_out.footprints, footprint_kind,
             g_left_out.fill);
  g_left_out = {};
}

pgs_status processLandWater(const GeoDEM& dem, const DEMLayer& lw, GeoFpOut& fpOut, terrain_left_out& leftOut) {
  if (lw.layerBad || lw.maskBad || lw.weightBad) return 0;
  const int32_t ntypes = dem.numLWTypes < GEO_NUM_LW_TYPES ? dem.numLWTypes : GEO_NUM_LW_TYPES;
  // The weights summed by type (the sums below follow from them), and the largest; two
  // partial sums each (even and odd columns), so that consecutive pixels do not wait on one
  // another. Each row from its first to its last pixel inside an IFOV.
  double Wp[2][GEO_NUM_LW_TYPES] = {};
  double Mp[2] = {};
  const auto* type = static_cast<const int8_t*>(lw.data);
  long left_out = 0, fill = 0;
  // Each partial sum (even and odd columns) keeps the sum of its pixels' type while the type
  // stays the same (the usual case: land or water over long stretches), and stores it when
  // the type changes: the same additions in the same order as adding into Wp pixel by
  // pixel, without waiting on a stored value at every pixel.
  struct lane {
    int32_t t;
    double sum;
    double max;
  };
  lane even{-1, 0.0, 0.0}, odd{-1, 0.0, 0.0};
  auto add = [&](lane& L, double (&W)[GEO_NUM_LW_TYPES], size_t p) {
    if (!lw.unionMask[p]) return;
    const int32_t t = type[p];
    if (t < 0 || t >= ntypes) {
      ++left_out;
      if (t == PGSd_DEM_FILL_WATER_LAND) ++fill;
      return;
    }
    const double w = lw.weights[p];
    if (t != L.t) {
      if (L.t >= 0) W[L.t] = L.sum;
      L.t = t;
      L.sum = W[t];
    }
    L.sum += w;
    if (w > L.max) L.max = w;
  };
  for (int32_t i = 0; i < lw.nLat; ++i) {
    const size_t row = static_cast<size_t>(i) * static_cast<size_t>(lw.nLon);
    int32_t a = 0, b = lw.nLon;
    row_span(lw.unionMask + row, &a, &b);
    int32_t j = a;
    if (j < b && (j & 1)) add(odd, Wp[1], row + static_cast<size_t>(j++));
    for (; j + 1 < b; j += 2) {
      add(even, Wp[0], row + static_cast<size_t>(j));
      add(odd, Wp[1], row + static_cast<size_t>(j) + 1);
    }
    if (j < b) add(even, Wp[0], row + static_cast<size_t>(j));
  }
  if (even.t >= 0) Wp[0][even.t] = even.sum;
  if (odd.t >= 0) Wp[1][odd.t] = odd.sum;
  Mp[0] = even.max;
  Mp[1] = odd.max;
  const double M = std::fmax(Mp[0], Mp[1]);
  double Wt[GEO_NUM_LW_TYPES];
  for (int32_t t = 0; t < GEO_NUM_LW_TYPES; ++t) Wt[t] = Wp[0][t] + Wp[1][t];
  double W = 0, S = 0, Q = 0, U = 0;
  double C[GEO_NUM_LW_TYPES] = {};
  for (int32_t t = 0; t < ntypes; ++t) {
    const GeoLWType& L = dem.LWType[t];
    W += Wt[t];
    S += Wt[t] * L.equivLF;
    Q += Wt[t] * L.equivLF * L.equivLF;
    U += Wt[t] * L.uncorrSysErrLF * L.uncorrSysErrLF;
    C[t] = Wt[t] * L.corrSysErrLF;
  }
  if (left_out > 0) {
    leftOut.pixels += left_out;
    leftOut.fill += fill;
    ++leftOut.footprints;
  }
  if (W <= 0) {
    fpOut.landFrac = fpOut.landFrac_err = GEO_FILL_F;
    return 0;
  }
  double corr = 0;
  for (int32_t t = 0; t < ntypes; ++t) corr += (C[t] / W) * (C[t] / W);
  fpOut.landFrac = static_cast<float>(S / W);
  fpOut.landFrac_err = static_cast<float>(
      std::sqrt(M * std::fabs(Q - S * S / W) / (W * W) + U / W + corr + dem.DEMEELandFrac * dem.DEMEELandFrac));
  return 0;
}

pgs_status processElevation(const GeoDEM& dem, const DEMLayer& elev, GeoFpOut& fpOut) {
  if (elev.layerBad || elev.maskBad || elev.weightBad) return 0;
  // Two partial sums each, so that consecutive pixels do not wait on one another; each row
  // from its first to its last pixel inside an IFOV. A pixel outside the IFOVs, or without an
  // elevation (the model's fill), adds weight 0: it does not count.
  double W0 = 0, W1 = 0, S0 = 0, S1 = 0, Q0 = 0, Q1 = 0, M0 = 0, M1 = 0;
  const auto* h = static_cast<const int16_t*>(elev.data);
  auto weight = [&](size_t p) { return elev.unionMask[p] && h[p] != PGSd_DEM_FILL_ELEV ? elev.weights[p] : 0.0; };
  for (int32_t i = 0; i < elev.nLat; ++i) {
    const size_t row = static_cast<size_t>(i) * static_cast<size_t>(elev.nLon);
    int32_t a = 0, b = elev.nLon;
    row_span(elev.unionMask + row, &a, &b);
    int32_t j = a;
    for (; j + 1 < b; j += 2) {
      const size_t p = row + static_cast<size_t>(j);
      const double w0 = weight(p), w1 = weight(p + 1);
      const int32_t v0 = h[p], v1 = h[p + 1];
      W0 += w0;
      S0 += w0 * v0;
      Q0 += w0 * (v0 * v0);
      M0 = w0 > M0 ? w0 : M0;
      W1 += w1;
      S1 += w1 * v1;
      Q1 += w1 * (v1 * v1);
      M1 = w1 > M1 ? w1 : M1;
    }
    if (j < b) {
      const size_t p = row + static_cast<size_t>(j);
      const double w0 = weight(p);
      const int32_t v0 = h[p];
      W0 += w0;
      S0 += w0 * v0;
      Q0 += w0 * (v0 * v0);
      M0 = w0 > M0 ? w0 : M0;
    }
  }
  const double W = W0 + W1, S = S0 + S1, Q = Q0 + Q1, M = std::fmax(M0, M1);
  if (W <= 0) {
    fpOut.topog = fpOut.topog_err = GEO_FILL_F;
    return 0;
  }
  const double spread = std::sqrt(M * std::fabs(Q - S * S / W)) / W;
  fpOut.topog = static_cast<float>(S / W);
  fpOut.topog_err = static_cast<float>(std::sqrt(spread * spread + dem.DEMEEtopog * dem.DEMEEtopog));
  return 0;
}
