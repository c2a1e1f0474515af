// Terrain products of a footprint: the weighted land fraction and mean elevation over the
// pixels of its IFOVs, with their error estimates.
#include <cmath>

#include "geo.h"
#include "geo_terrain.h"
#include "pge.h"
#include "pgs_dem.h"
#include "vesk_msg.h"

pgs_status computeDEMProds(GeoAnc& pGeoAnc, DEMLayer& elev, DEMLayer& landWater, int32_t i, GeoFpOut& fpOut) {
  const char* module = "computeDEMProds";
  if (processLandWater(pGeoAnc.dem, landWater, fpOut) != 0) vesk_msg(GEO_STEP_FAILED, module, "processLandWater");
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

terrain_left_out terrain_left_out_counts() { return g_left_out; }

void terrain_report_left_out(const char* module) {
  if (g_left_out.pixels > 0)
    vesk_msg(TERRAIN_LW_TYPES_LEFT_OUT, module, g_left_out.pixels, g_left_out.footprints, g_left_out.fill);
  g_left_out = {};
}

pgs_status processLandWater(const GeoDEM& dem, const DEMLayer& lw, GeoFpOut& fpOut) {
  if (lw.layerBad || lw.maskBad || lw.weightBad) return 0;
  const int32_t ntypes = dem.numLWTypes < GEO_NUM_LW_TYPES ? dem.numLWTypes : GEO_NUM_LW_TYPES;
  // The weights summed by type (the sums below follow from them), and the largest; four
  // partial sums each, so that consecutive pixels do not wait on one another.
  double Wp[4][GEO_NUM_LW_TYPES] = {};
  double Mp[4] = {};
  const auto* type = static_cast<const int8_t*>(lw.data);
  const size_t n = static_cast<size_t>(lw.nLat) * static_cast<size_t>(lw.nLon);
  long left_out = 0, fill = 0;
  for (size_t p = 0; p < n; ++p) {
    if (!lw.unionMask[p]) continue;
    const int32_t t = type[p];
    if (t < 0 || t >= ntypes) {
      ++left_out;
      if (t == PGSd_DEM_FILL_WATER_LAND) ++fill;
      continue;
    }
    const double w = lw.weights[p];
    const size_t l = p & 3;
    Wp[l][t] += w;
    if (w > Mp[l]) Mp[l] = w;
  }
  const double M = std::fmax(std::fmax(Mp[0], Mp[1]), std::fmax(Mp[2], Mp[3]));
  double Wt[GEO_NUM_LW_TYPES];
  for (int32_t t = 0; t < GEO_NUM_LW_TYPES; ++t) Wt[t] = (Wp[0][t] + Wp[1][t]) + (Wp[2][t] + Wp[3][t]);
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
    g_left_out.pixels += left_out;
    g_left_out.fill += fill;
    ++g_left_out.footprints;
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
  // Four partial sums each, so that consecutive pixels do not wait on one another.
  double Wp[4] = {}, Sp[4] = {}, Qp[4] = {}, Mp[4] = {};
  const auto* h = static_cast<const int16_t*>(elev.data);
  const size_t n = static_cast<size_t>(elev.nLat) * static_cast<size_t>(elev.nLon);
  for (size_t p = 0; p < n; ++p) {
    // Pixels without an elevation (the model's fill) do not count.
    if (!elev.unionMask[p] || h[p] == PGSd_DEM_FILL_ELEV) continue;
    const double w = elev.weights[p];
    const int32_t v = h[p];
    const int32_t v2 = v * v;
    const size_t l = p & 3;
    Wp[l] += w;
    Sp[l] += w * v;
    Qp[l] += w * v2;
    if (w > Mp[l]) Mp[l] = w;
  }
  const double W = (Wp[0] + Wp[1]) + (Wp[2] + Wp[3]), S = (Sp[0] + Sp[1]) + (Sp[2] + Sp[3]);
  const double Q = (Qp[0] + Qp[1]) + (Qp[2] + Qp[3]);
  const double M = std::fmax(std::fmax(Mp[0], Mp[1]), std::fmax(Mp[2], Mp[3]));
  if (W <= 0) {
    fpOut.topog = fpOut.topog_err = GEO_FILL_F;
    return 0;
  }
  const double spread = std::sqrt(M * std::fabs(Q - S * S / W)) / W;
  fpOut.topog = static_cast<float>(S / W);
  fpOut.topog_err = static_cast<float>(std::sqrt(spread * spread + dem.DEMEEtopog * dem.DEMEEtopog));
  return 0;
}
