// The sidelobe-correction file (far and near sidelobes) and the space-view sidelobe file.
#include <cstdlib>
#include <new>

#include "anc_section.h"
#include "mw_anc.h"
#include "mw_instrument.h"
#include "pge.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

bool log3() { return print_Level1B >= 3; }

// One (2nD + 1) x (2nD + 1) matrix: an array of row arrays. Null when an allocation fails
// (nothing of it stays allocated).
double** new_matrix(int32_t n) {
  // The trailing parentheses set all the row pointers to null and, in the rows allocated below,
  // all the weights to zero.
  double** rows = new (std::nothrow) double*[static_cast<size_t>(n)]();
  if (!rows) return nullptr;
  for (int32_t i = 0; i < n; ++i) {
    rows[i] = new (std::nothrow) double[static_cast<size_t>(n)]();
    if (!rows[i]) {
      // Only the rows before i exist at this point, so the loop stops short of the one that
      // failed.
      for (int32_t k = 0; k < i; ++k) delete[] rows[k];
      delete[] rows;
      return nullptr;
    }
  }
  return rows;
}

}  // namespace

// The multipliers are laid out in blocks of columns: each block covers up to NumColumns channels
// and has one row per footprint. A single row of additive terms for all channels follows the last
// block.
pgs_status readFarSLCorr(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "FarSL", "readFarSLCorr", MW_ANC_FARSL);
  const mw_instrument& in = mwInst();
  mwAncFarSL& f = anc->farSL;
  if (!r.begin("BeginFarSL", f.version) || !r.tag("NumColumns")) return r.code();
  f.numCols = r.count("NumColumns");
  // Zero has to be refused here because the block count below divides by this value.
  if (!r.within("NumColumns", f.numCols, 1, 4294967295u)) return r.code();
  // Limiting the width to the channel count before the cast keeps huge counts from turning
  // negative and keeps each row within v.
  const int32_t cols = f.numCols > static_cast<uint32_t>(in.nch) ? in.nch : static_cast<int32_t>(f.numCols);
  // Rounds up so that a partial last block is counted: 15 channels in 4 columns give (15 + 3) / 4
  // = 4 blocks.
  const int32_t blocks = (in.nch + cols - 1) / cols;
  for (int32_t b = 0; b < blocks; ++b) {
    if (!r.tag("BeginBlock", b)) return r.code();
    const int32_t c0 = b * cols;
    // The last block may be narrower. With 15 channels and 4 columns, block 3 covers channels 12
    // to 14 and its rows hold three values.
    const int32_t c1 = c0 + cols < in.nch ? c0 + cols : in.nch;
    for (int32_t fp_i = 0; fp_i < in.nfp; ++fp_i) {
      double v[MW_MAX_CH];
      r.row("farSL", v, c1 - c0, mw_range::kFarMultLo, mw_range::kFarMultHi);
      for (int32_t c = c0; c < c1; ++c) f.mult[c][fp_i] = v[c - c0];
      if (log3()) vesk_msg(MW_ANC_ROW_FARSL, r.module(), b, fp_i + 1, mw_values_text(v, c1 - c0).c_str());
    }
  }
  r.row("farSLAdd", f.add, in.nch, mw_range::kOffsetLo, mw_range::kOffsetHi);
  if (log3()) vesk_msg(MW_ANC_ROW_FARSL_ADD, r.module(), mw_values_text(f.add, in.nch).c_str());
  if (!r.tag("EndFarSL")) return r.code();
  return 0;
}

// Allocates and fills one square weight matrix per channel and footprint. The matrices belong to
// anc until disposeAncData frees them, also when this function fails part way.
pgs_status readNearSLCorr(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "NearSL", "readNearSLCorr", MW_ANC_NEARSL);
  const mw_instrument& in = mwInst();
  mwAncNearSL& n = anc->nearSL;
  if (!r.begin("BeginNearSL", n.version) || !r.tag("DeconHW")) return r.code();
  n.nHwDeconv = r.count("DeconHW");
  if (print_Level1B >= 2) vesk_msg(MW_ANC_NHW_DECONV, r.module(), n.nHwDeconv);
  // Besides bounding the allocation, this limit is what disposeAncData relies on to tell whether
  // matrices of this size can exist.
  if (!r.within("DeconHW", n.nHwDeconv, 0, MW_MAX_HALF_WIDTH)) return r.code();
  if (!r.tag("ApplyCorr")) return r.code();
  n.corrApplyFlag = r.count("ApplyCorr");
  // The size is odd so that there is a centre element: a half-width of 2 gives 5 x 5, with index 2
  // as offset 0.
  const int32_t size = 2 * static_cast<int32_t>(n.nHwDeconv) + 1;
  // Every matrix exists before the first channel block is read.
  for (int32_t c = 0; c < in.nch; ++c)
    for (int32_t f = 0; f < in.nfp; ++f) {
      n.deconv[c][f] = new_matrix(size);
      if (!n.deconv[c][f]) {
        vesk_msg(MW_ALLOC_FAILED, r.module(), "NearSL deconvolution matrix");
        // Returned in place of the section's code so that readAncSLCorrs can tell it from a bad
        // file. Matrices already made stay in anc for disposeAncData.
        return MW_RUN_FATAL;
      }
    }
  for (int32_t c = 0; c < in.nch; ++c) {
    // Channel tags count from 1, whereas the far-sidelobe block tags count from 0. The tag uses
    // the plain index, not the number from mw_channel_number that appears in the logs.
    if (!r.tag("BeginCh", c + 1)) return r.code();
    for (int32_t f = 0; f < in.nfp; ++f)
      for (int32_t i = 0; i < size; ++i) {
        r.row("deconv", n.deconv[c][f][i], size, mw_range::kWeightLo, mw_range::kWeightHi);
        if (log3())
          vesk_msg(MW_ANC_ROW_NEARSL, r.module(), mw_channel_number(c), f + 1, i - static_cast<int32_t>(n.nHwDeconv),
                   mw_values_text(n.deconv[c][f][i], size).c_str());
      }
  }
  if (!r.tag("EndNearSL")) return r.code();
  return 0;
}

// Both parts share one stream with the far sidelobes first, so the near part is read only after
// the far part has been consumed completely.
pgs_status readAncSLCorrs(FILE* fp, mwAncData* anc) {
  pgs_status st = readFarSLCorr(fp, anc);
  if (st == 0) st = readNearSLCorr(fp, anc);
  // (An allocation failure has been reported with its own message.)
  if (st != 0 && st != MW_RUN_FATAL) vesk_msg(st, "readAncSLCorrs");
  return st;
}

namespace {

// The per-position, per-channel tables of one section of the space-view file: corrections
// (errors = false) or their errors.
pgs_status read_space_tables(const mw_section& r, mwAncSpaceSL* t, bool errors) {
  const mw_instrument& in = mwInst();
  for (int32_t k = 0; k < MW_COLD_POSITIONS; ++k) {
    // A position tag belongs with the counts: its failure has the counts' code.
    if (!r.tag("BeginPos", k)) return MW_ANC_FARSL;
    for (int32_t c = 0; c < in.nch; ++c) {
      double v[MW_MAX_LAT];
      if (errors) r.row("spaceSLErr", v, static_cast<int>(t->nLat), mw_range::kErrLo, mw_range::kErrHi);
      else r.row("spaceSLCorr", v, static_cast<int>(t->nLat), mw_range::kOffsetLo, mw_range::kOffsetHi);
      // Corrections and errors go into the same table entries in two passes, each leaving the
      // other's field alone.
      for (uint32_t m = 0; m < t->nLat; ++m) (errors ? t->tab[k][c][m].err : t->tab[k][c][m].corr) = v[m];
      if (log3())
        vesk_msg(MW_ANC_ROW_SPACESL, r.module(), errors ? "errors" : "corrections", k, mw_channel_number(c),
                 mw_values_text(v, static_cast<int>(t->nLat)).c_str());
    }
  }
  return 0;
}

// Reads the corrections, then a second section with their errors in the same layout, and finally
// computes the latitudes. The begin and end tags fail with one code, and the tags and counts
// between them with another.
pgs_status read_space_sl(FILE* fp, mwAncSpaceSL* t) {
  mw_section r(fp, "SpaceSLInterp", "readAncSpaceSLInterp", MW_ANC_SPACESL);
  if (!r.begin("BeginSpaceSLInterp", t->version)) return MW_ANC_SPACESL;
  if (!r.tag("NumLatPoints")) return MW_ANC_FARSL;
  t->nLat = r.count("NumLatPoints");
  // Needed before any table is read: nLat sets the row length written into the fixed buffer v and
  // into the table.
  if (!r.within("NumLatPoints", t->nLat, 0, MW_MAX_LAT)) return MW_ANC_FARSL;
  if (!r.tag("NumLonPoints")) return MW_ANC_FARSL;
  // The longitude and time counts are only stored; the size of the tables read here depends on
  // nLat alone.
  t->nLon = r.count("NumLonPoints");
  if (!r.tag("NumTimPoints")) return MW_ANC_FARSL;
  t->nTim = r.count("NumTimPoints");
  pgs_status st = read_space_tables(r, t, false);
  if (st != 0) return st;
  if (!r.tag("EndSpaceSLInterp")) return MW_ANC_SPACESL;
  // The error section has no version word.
  mw_section e(fp, "SpaceSLInterpErr", "readAncSpaceSLInterp", MW_ANC_SPACESL);
  if (!e.begin("BeginSpaceSLInterpErr")) return MW_ANC_SPACESL;
  // The error section has no counts of its own, so its rows must have the nLat values announced by
  // the corrections.
  st = read_space_tables(e, t, true);
  if (st != 0) return st;
  if (!e.tag("EndSpaceSLInterpErr")) return MW_ANC_SPACESL;
  // Entry m belongs to latitude -90 + m 180 / (nLat - 1); a one-entry table (which the
  // correction does not use) is placed at -90.
  for (uint32_t m = 0; m < t->nLat; ++m) {
    // Three entries give -90, 0 and 90. The test for more than one entry avoids a division by
    // zero.
    const double lat = t->nLat > 1 ? -90.0 + m * 180.0 / (t->nLat - 1) : -90.0;
    // The latitude is written for all MW_MAX_CH channels, not just those of the current
    // instrument.
    for (int32_t k = 0; k < MW_COLD_POSITIONS; ++k)
      for (int32_t c = 0; c < MW_MAX_CH; ++c) t->tab[k][c][m].lat = lat;
  }
  return 0;
}

}  // namespace

pgs_status readAncSpaceSLInterp(FILE* fp, mwAncSpaceSL* table) {
  const pgs_status st = read_space_sl(fp, table);
  if (st != 0) vesk_msg(st, "readAncSpaceSLInterp");
  return st;
}

// Frees the matrices made by readNearSLCorr. The deconv entries must be null or point to complete
// matrices, and nHwDeconv must still be the value they were allocated with, as the row count is
// derived from it.
pgs_status disposeAncData(mwAncData* anc) {
  // A half-width above the limit was rejected before any allocation, so there are no rows to count
  // in that case.
  const uint32_t nd = anc->nearSL.nHwDeconv <= MW_MAX_HALF_WIDTH ? anc->nearSL.nHwDeconv : 0;
  const int32_t size = 2 * static_cast<int32_t>(nd) + 1;
  for (auto& per_ch : anc->nearSL.deconv)
    for (double**& m : per_ch) {
      if (!m) continue;
      for (int32_t i = 0; i < size; ++i) delete[] m[i];
      delete[] m;
      m = nullptr;
    }
  return 0;
}
