// Terrain regions, masks and weights: the footprint's region of each layer from the
// elevation model (sub-sampled), the pixels inside each IFOV, and the top-hat or Gaussian
// weight of every pixel.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <numbers>
#include <vector>

#include "geo.h"
#include "geo_terrain.h"
#include "pge.h"
#include "pgs_dem.h"
#include "vesk_msg.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kVerticalTol = 1e-6;   // degrees of dLon: a side this steep is vertical

double wrap180(double d) {
  if (d < -180.0) return d + 360.0;
  if (d > 180.0) return d - 360.0;
  return d;
}

// Angle brought into [0, 2 pi). (fmod of an angle already inside (-2 pi, 2 pi) is the angle
// itself: that case, the usual one, needs no call.)
double wrap_2pi(double a) {
  // (A NaN takes the general path and its comparisons, as it always has.)
  if (!std::isnan(a)) {
    if (a >= 0.0 && a < kTwoPi) return a;
    if (a < 0.0 && a > -kTwoPi) return a + kTwoPi;
  }
  a = std::fmod(a, kTwoPi);
  return a < 0 ? a + kTwoPi : a;
}

// Angle brought into [-pi, pi]: the IEEE remainder by 2 pi. Inside [-2 pi, 2 pi] that is the
// angle itself up to pi (ties at +-pi go to the even multiple, 0), else the angle less or
// plus one turn, a difference that is exact there.
double wrap_pi(double a) {
  if (!std::isnan(a)) {
    const double m = std::fabs(a);
    if (m <= std::numbers::pi) return a;
    if (m <= kTwoPi) return a > 0 ? a - kTwoPi : a + kTwoPi;
  }
  return std::remainder(a, kTwoPi);
}


// 2^-x for x >= 0 to a few units in the last place: 2^-n by the exponent bits, 2^-(m/2048)
// from a table and 2^-d, d < 1/2048, by its series to the third power (the next term is
// below 3e-16 of it).
struct exp2_table {
  static constexpr int kSteps = 2048;
  double v[kSteps];
  exp2_table() {
    for (int m = 0; m < kSteps; ++m) v[m] = std::exp2(-static_cast<double>(m) / kSteps);
  }
};
const exp2_table g_exp2;

// (x below 1000, where no exponent underflows.)
inline double exp2_neg_small(double x) {
  constexpr int kSteps = exp2_table::kSteps;
  // (The conversions go through the signed type, one instruction each way; s lies in
  // [0, 2^21), where both give the same integer.)
  const double s = x * kSteps;
  const auto n = static_cast<int64_t>(s);
  const auto m = static_cast<uint64_t>(n);
  const double t = (s - static_cast<double>(n)) * (std::numbers::ln2 / kSteps);
  const double series = 1.0 - t * (1.0 - t * (0.5 - t * (1.0 / 6.0)));
  const double scale = std::bit_cast<double>((1023 - (m / kSteps)) << 52);
  return g_exp2.v[m % kSteps] * series * scale;
}

double exp2_neg(double x) { return x < 1000.0 ? exp2_neg_small(x) : std::exp2(-x); }

// The Gaussian weight of the pixels of one IFOV without an angle per pixel. The normalised
// radius of a pixel at (f, e) (radians east and north of the IFOV centre) is r cos(theta -
// pertTheta) / perpRadius of one side: (f cos pertTheta + e sin pertTheta) / perpRadius, a
// linear form. The side is the one ending at the first vertex at or after the pixel's angle
// counter-clockwise: the vertex rays cut the plane into sectors, each of one side. A pixel's
// sector is found with cross products. Pixels within a margin of a vertex ray, of the clip
// circle or of the clip radius, and polygons whose vertices do not go round the centre once
// in order, are left to setNormRadOfPixel.
struct gauss_sectors {
  static constexpr double kTol = 1e-9;   // relative margin of the cases left to the exact radius
  int32_t n = 0;
  double rayF[GEO_MAX_PERIM_VECS], rayE[GEO_MAX_PERIM_VECS];   // vertex rays in angle order (unit)
  double uf[GEO_MAX_PERIM_VECS], ue[GEO_MAX_PERIM_VECS];       // radius form of sector s (from ray s-1 to s)
  double cLo = 0, cHi = 0;                                      // the clip radius less and more the margin
  double r2In = 0, r2Out = 0;                                   // the squared clip circle, the same
  double rayTol = 0;                                            // margin of the rays (radians)

  bool build(const IFOVNucl& nu, int32_t nv, double clip) {
    n = nv;
    if (n < 3 || n > GEO_MAX_PERIM_VECS || !(clip > 0.0) || !(clip < 30.0)) return false;
    if (!std::isfinite(nu.maxVertexRad) || !(nu.maxVertexRad > 1e-12) || nu.maxVertexRad > 1.0) return false;
    // The vertices must go round once, each angle after the previous one by less than half a
    // turn, counter-clockwise or clockwise in index order (where the side search of
    // setNormRadOfPixel finds the first vertex after the angle wherever it starts).
    int32_t order[GEO_MAX_PERIM_VECS];
    for (int32_t dir : {1, -1}) {
      double turn = 0.0;
      bool ok = true;
      for (int32_t v = 0; v < n && ok; ++v) {
        const int32_t a = dir > 0 ? v : n - 1 - v, b = dir > 0 ? (v + 1) % n : (2 * n - 2 - v) % n;
        const double d = wrap_2pi(nu.vertex[b].theta - nu.vertex[a].theta);
        ok = d > 1e-6 && d < std::numbers::pi - 1e-6;
        turn += d;
        order[v] = b;
      }
      if (!ok || !(std::fabs(turn - kTwoPi) < 1e-6)) continue;
      for (int32_t s = 0; s < n; ++s) {
        const IFOVVertex& x = nu.vertex[order[s]];
        const IFOVSideCW& side = nu.sideCW[order[s]];
        if (!(x.radius > 1e-12) || !std::isfinite(x.theta) || !std::isfinite(side.pertTheta) ||
            !std::isfinite(side.perpRadius) || !(side.perpRadius > 1e-12 * x.radius))
          return false;
        rayF[s] = std::cos(x.theta);
        rayE[s] = std::sin(x.theta);
        uf[s] = std::cos(side.pertTheta) / side.perpRadius;
        ue[s] = std::sin(side.pertTheta) / side.perpRadius;
      }
      cLo = clip * (1.0 - kTol);
      cHi = clip * (1.0 + kTol);
      const double r = clip * nu.maxVertexRad;
      r2In = r * r * (1.0 - kTol);
      r2Out = r * r * (1.0 + kTol);
      rayTol = kTol * r;
      return true;
    }
    return false;
  }

  int32_t before(int32_t s) const { return s == 0 ? n - 1 : s - 1; }

  // The sector of the pixel at (f, e), found from sector s by steps across the rays; false
  // when the pixel lies within the margin of a ray. Sector s lies between ray s-1 (excluded)
  // and ray s (included), counter-clockwise.
  bool locate(double e, double f, int32_t& s) const {
    for (int32_t step = 0; step <= n; ++step) {
      const int32_t a = before(s);
      const double ca = rayF[a] * e - rayE[a] * f;   // > 0: counter-clockwise of ray a
      const double cb = rayF[s] * e - rayE[s] * f;   // <= 0: not beyond ray s
      if (std::fabs(ca) <= rayTol || std::fabs(cb) <= rayTol) return false;
      if (ca < 0.0)
        s = a;
      else if (cb > 0.0)
        s = s + 1 == n ? 0 : s + 1;
      else
        return true;
    }
    return false;
  }
};

size_t pixels(const DEMLayer& l) { return static_cast<size_t>(l.nLat) * static_cast<size_t>(l.nLon); }

// dLat, dLon of the region's first pixel relative to the boresight.
void first_offsets(const DEMLayer& l, const iFOVDef& f, double* dLat0, double* dLon0) {
  *dLat0 = l.firstLat - f.refLat;
  *dLon0 = wrap180(l.firstLon - f.refLon);
}

}  // namespace

DEMLayer terrain_layer(const GeoDEMType& type) {
  DEMLayer l{};
  l.layerTag = type.layer;
  l.qualifier = type.qualifier;
  l.bytesPerValue = type.bytesPerValue;
  l.name = type.name;
  return l;
}

void releaseDEMLayer(DEMLayer& layer, bool owner) {
  delete[] static_cast<uint8_t*>(layer.data);
  layer.data = nullptr;
  if (owner) {
    delete[] layer.unionMask;
    for (auto& m : layer.ifovMask) delete[] m;
    delete[] layer.weights;
  }
  layer.unionMask = nullptr;
  for (auto& m : layer.ifovMask) m = nullptr;
  layer.weights = nullptr;
}

pgs_status initDEMData(DEMBox& box, DEMLayer& layer, uint16_t& demgeoqa) {
  const char* module = "initDEMData";
  int32_t rows = 0, cols = 0, bytes = 0;
  const pgs_status st = PGS_DEM_GetSize(box.resolutions[0], layer.layerTag, PGSd_DEM_DEGREE, box.latLimitsDeg,
                                        box.lonLimitsDeg, &rows, &cols, &bytes);
  update_demgeoqa(demgeoqa, GEO_CALL_DEM_GET_SIZE, st, layer.qualifier);
  layer.layerBad = st != 0 ? 1 : 0;
  if (!layer.layerBad && bytes != layer.bytesPerValue) {
    update_demgeoqa(demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_NO_MEMORY, layer.qualifier);
    vesk_msg(TERRAIN_VALUE_SIZE, module, layer.name, layer.bytesPerValue, bytes);
    layer.layerBad = 1;
  }
  if (layer.layerBad) {
    layer.nLat = layer.nLon = layer.dataBytes = 0;
    return 0;
  }
  layer.nLat = rows;
  layer.nLon = cols;
  const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols) * static_cast<size_t>(bytes);
  layer.data = n > 0x7fffffffu ? nullptr : new (std::nothrow) uint8_t[n];
  if (!layer.data) {
    update_demgeoqa(demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_NO_MEMORY, layer.qualifier);
    layer.dataBytes = 0;
    layer.layerBad = 1;
    return 0;
  }
  layer.dataBytes = static_cast<int32_t>(n);
  if (print_Level1A >= 3) vesk_msg(TERRAIN_REGION_SIZE, module, layer.name, rows, cols, layer.dataBytes);
  return 0;
}

pgs_status fillDEMData(DEMBox& box, DEMLayer& layer, uint16_t& demgeoqa) {
  const char* module = "fillDEMData";
  double extremes[2], first[2], step[2];
  const pgs_status st = PGS_DEM_GetRegion(box.resolutions, GEO_DEM_RESOLUTIONS, layer.layerTag, PGSd_DEM_DEGREE,
                                          PGSd_DEM_NEAREST_NEIGHBOR, box.latLimitsDeg, box.lonLimitsDeg, layer.data,
                                          extremes, first, step);
  update_demgeoqa(demgeoqa, GEO_CALL_DEM_GET_REGION, st, layer.qualifier);
  // A region that holds fill, or values from the second resolution, is still a region: its
  // quality bit is set above and the fill pixels are left out of the sums.
  if (st != 0 && st != PGSDEM_M_FILLVALUE_INCLUDED && st != PGSDEM_M_MULTIPLE_RESOLUTIONS) {
    layer.layerBad = 1;
    layer.firstLat = layer.latStep = layer.firstLon = layer.lonStep = GEO_FILL;
    return 0;
  }
  layer.firstLat = first[0];
  layer.firstLon = first[1];
  layer.latStep = step[0];
  layer.lonStep = step[1];
  if (print_Level1A >= 3)
    vesk_msg(TERRAIN_REGION_GRID, module, layer.name, layer.firstLat, layer.firstLon, layer.latStep, layer.lonStep);
  return 0;
}

pgs_status subSampleDEMData(int32_t a, int32_t s, DEMLayer& layer, uint16_t& demgeoqa) {
  const char* module = "subSampleDEMData";
  const int32_t bytes = layer.bytesPerValue;
  if (bytes != 1 && bytes != 2) {
    vesk_msg(TERRAIN_VALUE_SIZE, module, layer.name, 2, bytes);
    layer.layerBad = 1;
    return 0;
  }
  const int32_t oldLon = layer.nLon, oldBytes = layer.dataBytes;
  const int32_t nLat = layer.nLat / a, nLon = layer.nLon / s;
  const size_t n = static_cast<size_t>(nLat) * static_cast<size_t>(nLon) * static_cast<size_t>(bytes);
  auto* out = new (std::nothrow) uint8_t[n > 0 ? n : 1];
  if (!out) {
    update_demgeoqa(demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_NO_MEMORY, layer.qualifier);
    layer.layerBad = 1;
    return 0;
  }
  const auto* in = static_cast<const uint8_t*>(layer.data);
  for (int32_t i = 0; i < nLat; ++i) {
    const uint8_t* src = in + static_cast<size_t>(i) * a * oldLon * bytes;
    uint8_t* dst = out + static_cast<size_t>(i) * nLon * bytes;
    if (bytes == 2)
      for (int32_t j = 0; j < nLon; ++j) std::memcpy(dst + 2 * j, src + 2 * static_cast<size_t>(j) * s, 2);
    else
      for (int32_t j = 0; j < nLon; ++j) dst[j] = src[static_cast<size_t>(j) * s];
  }
  delete[] in;
  layer.data = out;
  layer.nLat = nLat;
  layer.nLon = nLon;
  layer.dataBytes = static_cast<int32_t>(n);
  layer.latStep *= a;
  layer.lonStep *= s;
  if (layer.dataBytes < TERRAIN_MIN_REGION_BYTES)
    vesk_msg(TERRAIN_SMALL_REGION, module, layer.dataBytes, TERRAIN_MIN_REGION_BYTES);
  if (print_Level1A >= 3) vesk_msg(TERRAIN_SUBSAMPLED, module, layer.name, oldBytes, layer.dataBytes);
  return 0;
}

void allocDEMMasks(DEMLayer& layer, int32_t numIFOVs, uint16_t& demgeoqa) {
  const size_t n = pixels(layer) > 0 ? pixels(layer) : 1;
  layer.unionMask = new (std::nothrow) uint8_t[n];
  bool ok = layer.unionMask != nullptr;
  for (int32_t k = 0; k < numIFOVs && ok; ++k) {
    layer.ifovMask[k] = new (std::nothrow) uint8_t[n];
    ok = layer.ifovMask[k] != nullptr;
  }
  if (!ok) {
    update_demgeoqa(demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_NO_MEMORY, layer.qualifier);
    layer.maskBad = 1;
  }
  layer.weights = new (std::nothrow) double[n];
  if (!layer.weights) {
    update_demgeoqa(demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_NO_MEMORY, layer.qualifier);
    layer.weightBad = 1;
  }
}

void useDEMWorkspace(DEMWorkspace& work, DEMLayer& layer, int32_t numIFOVs, uint16_t& demgeoqa) {
  const size_t n = pixels(layer) > 0 ? pixels(layer) : 1;
  const size_t masks = n * static_cast<size_t>(1 + std::max(numIFOVs, 0));
  try {
    if (work.masks.size() < masks) work.masks.resize(masks);
    layer.unionMask = work.masks.data();
    for (int32_t k = 0; k < numIFOVs; ++k) layer.ifovMask[k] = work.masks.data() + n * static_cast<size_t>(1 + k);
  } catch (const std::bad_alloc&) {
    update_demgeoqa(demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_NO_MEMORY, layer.qualifier);
    layer.maskBad = 1;
  }
  try {
    if (work.weights.size() < n) work.weights.resize(n);
    layer.weights = work.weights.data();
  } catch (const std::bad_alloc&) {
    update_demgeoqa(demgeoqa, GEO_CALL_OWN_TEST, GEO_QA_NO_MEMORY, layer.qualifier);
    layer.weightBad = 1;
  }
}

pgs_status computeDEMMask(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMLayer& layer) {
  if (!layer.unionMask) {
    layer.maskBad = 1;
    return 0;
  }
  IFOVSide sides[GEO_MAX_IFOVS][GEO_MAX_PERIM_VECS];
  for (int32_t k = 0; k < pGeoAnc.dem.numIFOVs; ++k) computeIFOVPerim(pGeoAnc, ifov[k], sides[k]);
  setMaskFlags(pGeoAnc, ifov, sides, layer);
  layer.maskBad = 0;
  return 0;
}

pgs_status computeIFOVPerim(const GeoAnc& pGeoAnc, iFOVDef& ifov, IFOVSide sides[]) {
  const char* module = "computeIFOVPerim";
  const int32_t n = pGeoAnc.dem.numPerimVecs;
  const DEMPoint& c = ifov.centerPt;
  for (int32_t i = 0; i < n; ++i) {
    const DEMPoint& p0 = ifov.perimPt[i == 0 ? n - 1 : i - 1];
    const DEMPoint& p1 = ifov.perimPt[i];
    IFOVSide& s = sides[i];
    s = IFOVSide{};
    if (std::fabs(p1.dLon - p0.dLon) < kVerticalTol) {
      s.vertical = 1;
      s.x = p1.dLon;
      s.isLeft = s.x < c.dLon ? 1 : 0;
      if (print_Level1A >= 3) vesk_msg(TERRAIN_SIDE_VERTICAL, module, i, s.isLeft ? "left" : "right", s.x);
    } else {
      s.slope = (p1.dLat - p0.dLat) / (p1.dLon - p0.dLon);
      s.intercept = p1.dLat - s.slope * p1.dLon;
      s.isTop = s.slope * c.dLon + s.intercept > c.dLat ? 1 : 0;
      if (print_Level1A >= 3) vesk_msg(TERRAIN_SIDE_SLOPED, module, i, s.isTop ? "top" : "bottom", s.slope, s.intercept);
    }
  }
  return 0;
}

pgs_status setMaskFlags(const GeoAnc& pGeoAnc, iFOVDef ifov[], IFOVSide sides[][GEO_MAX_PERIM_VECS], DEMLayer& layer) {
  const char* module = "setMaskFlags";
  const GeoDEM& dem = pGeoAnc.dem;
  const int32_t nIFOV = dem.numIFOVs, nSide = dem.numPerimVecs;
  const size_t npix = pixels(layer);
  std::memset(layer.unionMask, 0, npix);
  double dLat0, dLon0;
  first_offsets(layer, ifov[0], &dLat0, &dLon0);
  size_t covered = 0;
  for (int32_t k = 0; k < nIFOV; ++k) {
    uint8_t* mask = layer.ifovMask[k];
    std::memset(mask, 0, npix);
    // The IFOV's bounding box in pixels: no pixel outside it is inside a side.
    double latMin = 1e300, latMax = -1e300, lonMin = 1e300, lonMax = -1e300;
    for (int32_t v = 0; v < nSide; ++v) {
      latMin = std::fmin(latMin, ifov[k].perimPt[v].dLat);
      latMax = std::fmax(latMax, ifov[k].perimPt[v].dLat);
      lonMin = std::fmin(lonMin, ifov[k].perimPt[v].dLon);
      lonMax = std::fmax(lonMax, ifov[k].perimPt[v].dLon);
    }
    const IFOVSide* sd = sides[k];
    // Whether pixel (dLat, dLon) is inside every side.
    auto inside_sides = [&](double dLat, double dLon) {
      bool inside = true;
      for (int32_t s = 0; s < nSide && inside; ++s) {
        const IFOVSide& e = sd[s];
        if (e.vertical) {
          inside = e.isLeft ? !(dLon < e.x) : !(dLon > e.x);
        } else {
          const double y = e.slope * dLon + e.intercept;
          inside = e.isTop ? !(dLat > y) : !(dLat < y);
        }
      }
      return inside;
    };
    // With columns eastward, each test of a pixel is monotonic along a row (dLon grows with
    // the column, and so does or does not slope * dLon + intercept): the pixels of a row that
    // pass them all are one run of columns. The run is found with the same tests, made on
    // columns inside the run found so far, where the pixel-by-pixel search makes them too.
    // Geometry of ordinary size only (|values| < 1e50, step above 1e-50): there no test and
    // no guess below can overflow or divide by zero (a floating-point exception is counted).
    auto ordinary = [](double v) { return std::isfinite(v) && std::fabs(v) < 1e50; };
    bool by_runs = ordinary(layer.lonStep) && layer.lonStep > 1e-50 && ordinary(layer.lonStep * layer.nLon) &&
                   ordinary(dLon0) && ordinary(lonMin) && ordinary(lonMax);
    for (int32_t s = 0; s < nSide && by_runs; ++s) {
      const IFOVSide& e = sd[s];
      by_runs = e.vertical ? ordinary(e.x) : ordinary(e.slope) && ordinary(e.intercept);
    }
    // For the guesses of where a row crosses a side (only a start for the exact tests; 0 for
    // a side too flat to cross a row at a column worth guessing).
    const double perStep = by_runs ? 1.0 / layer.lonStep : 0.0;
    double perSlope[GEO_MAX_PERIM_VECS];
    for (int32_t s = 0; s < nSide; ++s)
      perSlope[s] = by_runs && !sd[s].vertical && std::fabs(sd[s].slope) > 1e-50 ? 1.0 / sd[s].slope : 0.0;
    for (int32_t i = 0; i < layer.nLat; ++i) {
      const double dLat = dLat0 - i * layer.latStep;
      if (dLat < latMin || dLat > latMax) continue;
      uint8_t* row = mask + static_cast<size_t>(i) * layer.nLon;
      uint8_t* urow = layer.unionMask + static_cast<size_t>(i) * layer.nLon;
      auto pixel_in = [&](int32_t j) {
        const double dLon = dLon0 + j * layer.lonStep;
        return !(dLon < lonMin || dLon > lonMax) && inside_sides(dLat, dLon);
      };
      if (!by_runs || !ordinary(dLat)) {
        for (int32_t j = 0; j < layer.nLon; ++j)
          if (pixel_in(j)) row[j] = urow[j] = 1;
        continue;
      }
      // The run [lo, hi): narrowed by each test in turn. `guess` is the column (as a real
      // number) where the test should change, from the side's line: the two columns around
      // it usually bracket the change; bisection finds it otherwise.
      int32_t lo = 0, hi = layer.nLon;
      auto narrow = [&](auto&& test, double guess) {
        if (lo >= hi) return;
        if (guess >= lo && guess < hi - 1) {
          // Two columns that differ are the boundary.
          const int32_t g = static_cast<int32_t>(guess);
          const bool at = test(g), next = test(g + 1);
          if (at != next) {
            (at ? hi : lo) = g + 1;
            return;
          }
        }
        const bool first = test(lo), last = test(hi - 1);
        if (first == last) {
          if (!first) hi = lo;   // none passes; else all do
          return;
        }
        // The boundary between failing and passing columns: test(a) == first, test(b) == last.
        int32_t a = lo, b = hi - 1;
        while (b - a > 1) {
          const int32_t m = a + (b - a) / 2;
          (test(m) == first ? a : b) = m;
        }
        if (first) hi = b;
        else lo = b;
      };
      auto dLon_of = [&](int32_t j) { return dLon0 + j * layer.lonStep; };
      auto column_of = [&](double dLon) { return (dLon - dLon0) * perStep; };
      narrow([&](int32_t j) { return !(dLon_of(j) < lonMin); }, column_of(lonMin));
      narrow([&](int32_t j) { return !(dLon_of(j) > lonMax); }, column_of(lonMax));
      for (int32_t s = 0; s < nSide; ++s) {
        const IFOVSide& e = sd[s];
        if (e.vertical) {
          narrow([&](int32_t j) { return e.isLeft ? !(dLon_of(j) < e.x) : !(dLon_of(j) > e.x); }, column_of(e.x));
        } else {
          narrow(
              [&](int32_t j) {
                const double y = e.slope * dLon_of(j) + e.intercept;
                return e.isTop ? !(dLat > y) : !(dLat < y);
              },
              perSlope[s] != 0.0 ? column_of((dLat - e.intercept) * perSlope[s]) : -1.0);
        }
      }
      for (int32_t j = lo; j < hi; ++j) row[j] = urow[j] = 1;
    }
  }
  if (print_Level1A >= 3) {
    for (size_t p = 0; p < npix; ++p) covered += layer.unionMask[p] ? 1 : 0;
    int32_t vertical = 0, sloped = 0;
    for (int32_t k = 0; k < nIFOV; ++k)
      for (int32_t s = 0; s < nSide; ++s) (sides[k][s].vertical ? vertical : sloped) += 1;
    vesk_msg(TERRAIN_MASK_COVER, module, npix ? static_cast<double>(covered) / npix : 0.0, static_cast<int64_t>(npix),
             vertical, sloped);
  }
  return 0;
}

pgs_status computeDEMWt(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMLayer& layer) {
  if (!layer.weights) {
    layer.weightBad = 1;
    return 0;
  }
  if (pGeoAnc.dem.fpModelCode == GEO_FP_GAUSSIAN) {
    const pgs_status st = applyGaussWt(pGeoAnc, ifov, layer);
    if (st != 0) vesk_msg(GEO_STEP_FAILED, "computeDEMWt", "applyGaussWt");
  } else {
    const int32_t nIFOV = pGeoAnc.dem.numIFOVs, nLon = layer.nLon;
    for (int32_t i = 0; i < layer.nLat; ++i) {
      // Cosine of the row's latitude (in radians).
      const double c = std::cos((layer.firstLat - i * layer.latStep) * kDeg);
      const size_t row = static_cast<size_t>(i) * nLon;
      const uint8_t* any = layer.unionMask + row;
      double* w = layer.weights + row;
      if (nIFOV == 1) {
        const uint8_t* m = layer.ifovMask[0] + row;
        // (Without a branch per pixel: the compiler makes vector conversions of it.)
        for (int32_t j = 0; j < nLon; ++j) w[j] = c * static_cast<double>((any[j] != 0) & (m[j] != 0));
        continue;
      }
      // The count of IFOVs holding each pixel (as a real, exact), then times c.
      for (int32_t j = 0; j < nLon; ++j) w[j] = 0.0;
      for (int32_t k = 0; k < nIFOV; ++k) {
        const uint8_t* m = layer.ifovMask[k] + row;
        for (int32_t j = 0; j < nLon; ++j) w[j] += static_cast<double>(m[j] != 0);
      }
      for (int32_t j = 0; j < nLon; ++j) w[j] = c * (any[j] ? w[j] : 0.0);
    }
  }
  layer.weightBad = 0;
  return 0;
}

pgs_status applyGaussWt(const GeoAnc& pGeoAnc, iFOVDef ifov[], DEMLayer& layer) {
  IFOVNucl nucl[GEO_MAX_IFOVS];
  for (int32_t k = 0; k < pGeoAnc.dem.numIFOVs; ++k)
    if (computeIFOVNucl(pGeoAnc, ifov[k], nucl[k])) vesk_msg(GEO_STEP_FAILED, "applyGaussWt", "computeIFOVNucl");
  return applyGaussWt(pGeoAnc, ifov, nucl, layer);
}

pgs_status applyGaussWt(const GeoAnc& pGeoAnc, iFOVDef ifov[], IFOVNucl nucl[], DEMLayer& layer) {
  const char* module = "applyGaussWt";
  const GeoDEM& dem = pGeoAnc.dem;
  const double c = dem.clipIFOVDeg / dem.nomIFOVDeg;
  const int32_t nIFOV = dem.numIFOVs;
  // The side search of setNormRadOfPixel starts from the previous pixel's side; from side 0
  // for each footprint's weights.
  int32_t sideHint = 0;
  std::memset(layer.weights, 0, pixels(layer) * sizeof(double));
  double dLat0, dLon0;
  first_offsets(layer, ifov[0], &dLat0, &dLon0);
  const double ln2 = std::numbers::ln2;
  // The exact weight of pixel p in IFOV k, as the radius defines it.
  auto exact = [&](int32_t i, int32_t j, int32_t k) {
    const DEMPixel px{dLat0 - i * layer.latStep, dLon0 + j * layer.lonStep};
    double rho = 0.0;
    if (setNormRadOfPixel(pGeoAnc, ifov[k], nucl[k], px, c, k, &rho, &sideHint))
      vesk_msg(GEO_STEP_FAILED, module, "setNormRadOfPixel");
    return rho <= c ? std::exp(-rho * rho * ln2) : 0.0;
  };
  gauss_sectors sec[GEO_MAX_IFOVS];
  bool fast = true;
  for (int32_t k = 0; k < nIFOV && fast; ++k) fast = sec[k].build(nucl[k], dem.numHPVecs, c);
  if (!fast) {
    // Geometry outside the sectors' reach: every pixel by the radius, in the order of old.
    for (int32_t i = 0; i < layer.nLat; ++i)
      for (int32_t j = 0; j < layer.nLon; ++j) {
        const size_t p = static_cast<size_t>(i) * layer.nLon + j;
        if (!layer.unionMask[p]) continue;
        for (int32_t k = 0; k < nIFOV; ++k)
          if (layer.ifovMask[k][p]) layer.weights[p] += exact(i, j, k);
      }
    return 0;
  }
  // IFOV by IFOV: each pixel still receives its weights in IFOV order. Only the rows and
  // columns that reach into the IFOV's clip circle can carry weight. The tests of a pixel
  // (clip circle, sector, clip radius) are linear forms of the column, or bounds on one: from
  // a pixel that passed them, the columns that surely pass them too (by more than a margin far
  // above rounding) are weighted without them, along the row until the mask ends. There the
  // radius grows by the same step from column to column, so the weight of the next column is
  // this one's times a factor that itself changes by a constant factor (the Gaussian's
  // recurrence), started again from the formula every kRestart columns.
  constexpr double kSure = 1e-12;   // relative margin of the columns taken without the tests
  constexpr int32_t kRestart = 32;
  const int32_t nLat = layer.nLat, nLon = layer.nLon;
  const double latStep = layer.latStep, lonStep = layer.lonStep;
  const uint8_t* any = layer.unionMask;
  // 2^-x for any x of ordinary size.
  auto exp2_minus = [](double x) { return x >= 0.0 ? exp2_neg(x) : 1.0 / exp2_neg(-x); };
  for (int32_t k = 0; k < nIFOV; ++k) {
    const gauss_sectors& g = sec[k];
    const uint8_t* mask = layer.ifovMask[k];
    const double cLat = ifov[k].centerPt.dLat, cLon = ifov[k].centerPt.dLon;
    const double r2In = g.r2In, r2Out = g.r2Out, cLo = g.cLo, cHi = g.cHi, tol = g.rayTol;
    // f of column j is fa + fb j but for rounding; R the clip circle's radius.
    const double fa = (dLon0 - cLon) * kDeg, fb = lonStep * kDeg, R = std::sqrt(r2Out);
    // The columns that reach into the clip circle (a column more on each side for rounding).
    int32_t jFirst = 0, jEnd = nLon;
    if (fb != 0.0) {
      const double x0 = (-R - fa) / fb, x1 = (R - fa) / fb;
      const double lo = std::fmin(x0, x1) - 1.0, hi = std::fmax(x0, x1) + 2.0;
      if (lo > 0.0) jFirst = lo < nLon ? static_cast<int32_t>(lo) : nLon;
      if (hi < nLon) jEnd = hi > 0.0 ? static_cast<int32_t>(hi) : 0;
    }
    // The radius's step per column in each sector, and the factor by which the weight's
    // ratio changes from column to column.
    // The reciprocals of the columns' steps of the sector's forms (the bounds of a run below
    // as products; 0 where a form does not fall along the row: no bound).
    double stepOf[GEO_MAX_PERIM_VECS], ratioOf[GEO_MAX_PERIM_VECS];
    double perRayLo[GEO_MAX_PERIM_VECS], perRayHi[GEO_MAX_PERIM_VECS], perRho[GEO_MAX_PERIM_VECS];
    auto per = [](double beta) { return beta < 0.0 ? -1.0 / beta : 0.0; };
    for (int32_t v = 0; v < g.n; ++v) {
      stepOf[v] = fb * g.uf[v];
      ratioOf[v] = exp2_minus(2.0 * stepOf[v] * stepOf[v]);
      perRayLo[v] = per(-g.rayE[g.before(v)] * fb);
      perRayHi[v] = per(g.rayE[v] * fb);
      perRho[v] = per(-g.uf[v] * fb);
    }
    const double perF = per(-fb), perFNeg = per(fb);
    int32_t s = 0;
    for (int32_t i = 0; i < nLat; ++i) {
      const double e = (dLat0 - i * latStep - cLat) * kDeg, e2 = e * e;
      if (e2 > r2Out) continue;   // the whole row is beyond the clip circle
      const size_t row = static_cast<size_t>(i) * nLon;
      const uint8_t* mrow = mask + row;
      const uint8_t* arow = any + row;
      double* wrow = layer.weights + row;
      // Half-width of the row's part of the clip circle less its margin (0: none, or the row
      // passes too near the centre to leave the tests out).
      const double inside = r2In * (1.0 - kSure) - e2;
      const double F = inside > 0.0 && e2 > 1e-20 ? std::sqrt(inside) - kSure * R : 0.0;
      // Sector `cur` as linear forms of f: its rays' cross products a0 - a1 f and b0 - b1 f,
      // and the radius fu f + eu.
      int32_t cur = -1;
      double a0 = 0, a1 = 0, b0 = 0, b1 = 0, fu = 0, eu = 0;
      for (int32_t j = jFirst; j < jEnd; ++j) {
        if (!mrow[j] || !arow[j]) continue;
        const double f = (dLon0 + j * lonStep - cLon) * kDeg;
        const double r2 = e2 + f * f;
        if (r2 > r2Out) continue;   // no weight
        bool exactly = r2 >= r2In || r2 < 1e-24;
        if (!exactly && !(cur >= 0 && a0 - a1 * f > tol && b0 - b1 * f < -tol)) {
          exactly = !g.locate(e, f, s);
          if (!exactly && s != cur) {
            cur = s;
            const int32_t a = g.before(s);
            a0 = g.rayF[a] * e;
            a1 = g.rayE[a];
            b0 = g.rayF[s] * e;
            b1 = g.rayE[s];
            fu = g.uf[s];
            eu = g.ue[s] * e;
          }
        }
        if (exactly) {
          wrow[j] += exact(i, j, k);
          continue;
        }
        const double rho = f * fu + eu;
        if (rho > cHi) continue;
        if (rho >= cLo) {
          wrow[j] += exact(i, j, k);
          continue;
        }
        double w = exp2_neg_small(rho * rho);
        wrow[j] += w;
        if (F <= 0.0 || j + 1 >= jEnd || !mrow[j + 1] || !arow[j + 1]) continue;
        // The columns after j that surely pass: alpha + beta x > 0 for each form.
        // (The bounds as products with the reciprocals: off by rounding only, far inside the
        // margins.)
        double end = jEnd;
        auto keep = [&end](double alpha, double perBeta) {
          if (perBeta > 0.0) {
            const double x = alpha * perBeta;
            if (x < end) end = x;
          }
        };
        const double mRay = kSure * 2.0 * R, mRho = kSure * (R * std::fabs(fu) + std::fabs(eu) + cLo);
        keep(a0 - a1 * fa - tol - mRay, perRayLo[cur]);
        keep(-b0 + b1 * fa - tol - mRay, perRayHi[cur]);
        keep(cLo - mRho - eu - fu * fa, perRho[cur]);
        keep(F - fa, perF);
        keep(F + fa, perFNeg);
        const int32_t last = end > j + 1 ? static_cast<int32_t>(end) : j + 1;
        if (last <= j + 1) continue;
        const double step = stepOf[cur], ratio = ratioOf[cur];
        double q = exp2_minus((2.0 * rho + step) * step);
        int32_t run = 0;
        for (int32_t x = j + 1; x < last && mrow[x] && arow[x]; ++x) {
          if (++run < kRestart) {
            w *= q;
            q *= ratio;
          } else {
            const double r = (dLon0 + x * lonStep - cLon) * kDeg * fu + eu;
            w = exp2_neg_small(r * r);
            q = exp2_minus((2.0 * r + step) * step);
            run = 0;
          }
          wrow[x] += w;
          j = x;
        }
      }
    }
  }
  return 0;
}

pgs_status computeIFOVNucl(const GeoAnc& pGeoAnc, iFOVDef& ifov, IFOVNucl& nucl) {
  const char* module = "computeIFOVNucl";
  const int32_t n = pGeoAnc.dem.numHPVecs;
  const DEMPoint& c = ifov.centerPt;
  nucl.maxVertexRad = 0.0;
  for (int32_t v = 0; v < n; ++v) {
    const double e = (ifov.hPPt[v].dLat - c.dLat) * kDeg, f = (ifov.hPPt[v].dLon - c.dLon) * kDeg;
    IFOVVertex& x = nucl.vertex[v];
    x.radius = std::sqrt(e * e + f * f);
    if (x.radius < 1e-16) {
      x.theta = 0.0;
      vesk_msg(TERRAIN_ZERO_RADIUS, module, v);
    } else {
      x.theta = std::atan2(e, f);
    }
    if (x.radius > nucl.maxVertexRad) nucl.maxVertexRad = x.radius;
    terrain_trace_indexed(module, x.radius, "pIFOVNucl->vertex[%d].radius", v);
    terrain_trace_indexed(module, x.theta / kDeg, "pIFOVNucl->vertex[%d].theta(deg)", v);
  }
  for (int32_t i = 0; i < n; ++i) {
    const IFOVVertex& v1 = nucl.vertex[i == 0 ? n - 1 : i - 1];
    const IFOVVertex& v2 = nucl.vertex[i];
    const double r1 = v1.radius, t1 = v1.theta, r2 = v2.radius, t2 = v2.theta;
    if (((t1 >= 0) == (t2 >= 0)) && t2 < t1) vesk_msg(TERRAIN_VERTEX_ORDER, module, i == 0 ? n - 1 : i - 1, i);
    IFOVSideCW& s = nucl.sideCW[i];
    s.opposingAng = t2 - t1;
    if (s.opposingAng < 0) s.opposingAng += kTwoPi;
    s.length = std::sqrt(r2 * r2 + r1 * r1 - 2.0 * r1 * r2 * std::cos(s.opposingAng));
    s.perpRadius = r1 * r2 * std::sin(s.opposingAng) / s.length;
    auto arccos = [&](double arg) {
      if (std::fabs(arg) >= 1.01 && print_Level1A >= 1) vesk_msg(TERRAIN_ARCCOS_RANGE, module, i, arg);
      if (arg >= 1.0) return 0.0;
      if (arg <= -1.0) return std::numbers::pi;
      return std::acos(arg);
    };
    const double a = arccos(s.perpRadius / r1), b = arccos(s.perpRadius / r2);
    if (a > b || s.opposingAng > (a + b) * 0.9999) {
      s.pertTheta = t1 + a;
      if (s.pertTheta > std::numbers::pi) s.pertTheta -= kTwoPi;
    } else {
      s.pertTheta = t1 - a;
      if (s.pertTheta < -std::numbers::pi) s.pertTheta += kTwoPi;
    }
    terrain_trace_indexed(module, s.opposingAng / kDeg, "pIFOVNucl->sideCW[%d].opposingAng(deg)", i);
    terrain_trace_indexed(module, s.length, "pIFOVNucl->sideCW[%d].length", i);
    terrain_trace_indexed(module, s.perpRadius, "pIFOVNucl->sideCW[%d].perpRadius", i);
    terrain_trace_indexed(module, s.pertTheta / kDeg, "pIFOVNucl->sideCW[%d].pertTheta(deg)", i);
    terrain_trace_indexed(module, a / kDeg, "absAngVertNM1ToPerp(deg)");
    terrain_trace_indexed(module, b / kDeg, "absAngVertNToPerp(deg)");
  }
  if (print_Level1A >= 3) vesk_msg(GEO_LIST_REAL, module, "pIFOVNucl->maxVertexRad", nucl.maxVertexRad);
  return 0;
}

pgs_status setNormRadOfPixel(const GeoAnc& pGeoAnc, iFOVDef& ifov, IFOVNucl& nucl, const DEMPixel& pixel, double c,
                             int32_t k, double* rho, int32_t* sideHint) {
  const int32_t n = pGeoAnc.dem.numHPVecs;
  const double e = (pixel.dLat - ifov.centerPt.dLat) * kDeg, f = (pixel.dLon - ifov.centerPt.dLon) * kDeg;
  const double r = std::sqrt(e * e + f * f);
  if (r < 1e-16) {
    *rho = 0.0;
    return 0;
  }
  if (r > c * nucl.maxVertexRad) {
    *rho = 2.0 * c;
    return 0;
  }
  const double theta = std::atan2(e, f);
  // The side ending at the vertex that lies first at or after theta going counter-clockwise:
  // step from the previous pixel's side while the angular distance shrinks.
  auto dist = [&](int32_t v) { return wrap_2pi(nucl.vertex[v].theta - theta); };
  int32_t h = sideHint ? *sideHint : 0;
  if (h < 0 || h >= n) h = 0;
  if (n >= 1) {
    // The same steps with each distance worked out once. (A NaN distance is worked out again
    // where the steps above would: each one counts its floating-point exception.)
    auto next = [n](int32_t v) { return v + 1 == n ? 0 : v + 1; };
    auto prev = [n](int32_t v) { return v == 0 ? n - 1 : v - 1; };
    double dh = dist(h);
    int32_t fwd = next(h);
    double df = dist(fwd);
    if (df < dh) {
      while (df < dh) {
        h = fwd;
        dh = df;
        fwd = next(h);
        df = dist(fwd);
      }
    } else {
      int32_t back = prev(h);
      double db = dist(back);
      if (std::isnan(dh)) dh = dist(h);
      while (db < dh) {
        h = back;
        dh = db;
        back = prev(h);
        db = dist(back);
      }
    }
  } else {
    int32_t fwd = (h + 1) % n;
    if (dist(fwd) < dist(h)) {
      while (dist(fwd) < dist(h)) {
        h = fwd;
        fwd = (h + 1) % n;
      }
    } else {
      int32_t back = (h + n - 1) % n;
      while (dist(back) < dist(h)) {
        h = back;
        back = (h + n - 1) % n;
      }
    }
  }
  if (sideHint) *sideHint = h;
  const IFOVSideCW& s = nucl.sideCW[h];
  const double u = wrap_pi(theta - s.pertTheta);
  *rho = r / (s.perpRadius / std::cos(u));
  return 0;
}
