// The main ancillary calibration file: eleven sections, in file order.
#include <cstring>

#include "anc_section.h"
#include "mw_anc.h"
#include "mw_instrument.h"
#include "pge.h"
#include "radiation.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

bool log3() { return print_Level1B >= 3; }

// Reads the per-channel table rows of a "BeginTable" section: n doubles per channel.
void read_channel_table(const mw_section& r, const char* item, int n, double* rows, int stride,
                        pgs_status row_code, double lo, double hi) {
  // The instrument decides how many rows are read, so the file must hold exactly one row per
  // calibrated channel, in channel order.
  const mw_instrument& in = mwInst();
  for (int c = 0; c < in.nch; ++c) {
    // The two-dimensional destination arrives as a pointer to its first element, and stride is its
    // row width in doubles. With stride 2, channel 3 starts at element 6. n must not exceed
    // stride, or a row would spill into the next channel.
    double* v = rows + c * stride;
    r.row(item, v, n, lo, hi);
    if (log3()) vesk_msg(row_code, r.module(), mw_channel_number(c), mw_values_text(v, n).c_str());
  }
}

}  // namespace

// Reads strictly in file order, because the stream only moves forward: each value is taken right
// after the tag that announces it has matched. A wrong tag returns the section's code at once and
// leaves the fields read so far filled in.
pgs_status readSpaceCal(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "SpaceCal", "readSpaceCal", MW_ANC_SPACECAL);
  mwAncSpaceCal& s = anc->spaceCal;
  if (!r.begin("BeginSpaceCal", s.version) || !r.tag("coldSpaceT")) return r.code();
  s.coldSpaceT = r.value("coldSpaceT", mw_range::kColdSpaceLo, mw_range::kColdSpaceHi);
  if (log3()) vesk_msg(MW_ANC_VAL_SPACECAL, r.module(), "coldSpaceT", s.coldSpaceT);
  if (!r.tag("svMoonCentThreshAng")) return r.code();
  s.svMoonCentThreshAng = r.value("svMoonCentThreshAng", mw_range::kHalfWidthLo, mw_range::kHalfWidthHi);
  if (log3()) vesk_msg(MW_ANC_VAL_SPACECAL, r.module(), "svMoonCentThreshAng", s.svMoonCentThreshAng);
  if (!r.tag("svMoonCorrfit")) return r.code();
  // This table has no BeginTable tag of its own; the item tag just matched opens it. Each channel
  // supplies two numbers, matching the stride of 2.
  read_channel_table(r, "svMoonCorrfit", 2, &s.svMoonCorrfit[0][0], 2, MW_ANC_ROW_MOONFIT, mw_range::kCountsLo,
                     mw_range::kCountsHi);
  if (!r.tag("EndSpaceCal")) return r.code();
  return 0;
}

// The two surface thresholds are limited to fractions from 0 to 1, while the glint threshold is an
// unsigned count with no narrower limit than 32 bits.
pgs_status readGeoThresh(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "GeoThresholds", "readGeoThresh", MW_ANC_GEOTHRESH);
  mwAncGeoThresh& g = anc->geoThresh;
  if (!r.begin("BeginGeoThresholds", g.version) || !r.tag("waterThreshold")) return r.code();
  g.waterThreshold = r.value("waterThreshold", mw_range::kFractionLo, mw_range::kFractionHi);
  if (!r.tag("landThreshold")) return r.code();
  g.landThreshold = r.value("landThreshold", mw_range::kFractionLo, mw_range::kFractionHi);
  if (!r.tag("glintThreshold")) return r.code();
  g.glintThreshold = r.count("glintThreshold");
  if (log3()) {
    vesk_msg(MW_ANC_VAL_GEOTHRESH, r.module(), "waterThreshold", g.waterThreshold);
    vesk_msg(MW_ANC_VAL_GEOTHRESH, r.module(), "landThreshold", g.landThreshold);
    // The cast gives this message the same argument type as the two above it, since all three
    // share one message code.
    vesk_msg(MW_ANC_VAL_GEOTHRESH, r.module(), "glintThreshold", static_cast<double>(g.glintThreshold));
  }
  if (!r.tag("EndGeoThresholds")) return r.code();
  return 0;
}

// Fills the nominal angle and half-width of the bb view and of each cold position. The file may
// give one value per device or one per view; the group lambda hides that difference by copying
// each value into all the entries it covers.
pgs_status readCalAng(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "CalAngles", "readCalAng", MW_ANC_CALANG);
  const mw_instrument& in = mwInst();
  mwAncCalAng& a = anc->calAng;
  if (!r.begin("BeginCalAngles", a.version) || !r.tag("BeginTable")) return r.code();
  // One value per device (for both of its views) or one per view.
  const int n = in.calAngPerDevice ? in.ndev : in.nview;
  // Stores value k of a group into the entry `pick` of every view it applies to.
  auto group = [&](const char* item, mwCalAngEntry* (*pick)(mwCalAngView&, int), int pos, bool nominal) {
    // n is either the device count or the view count, so the buffer takes the larger of the two
    // limits.
    double v[MW_MAX_VIEW > MW_MAX_DEV ? MW_MAX_VIEW : MW_MAX_DEV];
    // Nominal angles may be negative (-360 to 360), but half-widths may not (0 to 180), so the two
    // kinds of row are checked against different ranges.
    if (nominal) r.row(item, v, n, mw_range::kAngleLo, mw_range::kAngleHi);
    else r.row(item, v, n, mw_range::kHalfWidthLo, mw_range::kHalfWidthHi);
    if (log3()) vesk_msg(MW_ANC_ROW_CALANG, r.module(), item, mw_values_text(v, n).c_str());
    for (int k = 0; k < n; ++k) {
      // Per device, value k goes to device k and all its views: with two views, k = 1 fills
      // view[1][0] and view[1][1]. Per view, everything is stored under device 0, so k = 1 fills
      // only view[0][1].
      const int dev = in.calAngPerDevice ? k : 0;
      const int v0 = in.calAngPerDevice ? 0 : k;
      const int v1 = in.calAngPerDevice ? in.nview : k + 1;
      for (int view = v0; view < v1; ++view) {
        // pick returns the address of the entry inside the view, so the assignment below it writes
        // straight into the ancillary structure.
        mwCalAngEntry* e = pick(a.view[dev][view], pos);
        (nominal ? e->nominal : e->deltaHW) = v[k];
      }
    }
  };
  // These two lambdas capture nothing, which lets them convert to the plain function pointer that
  // group expects. The bb one ignores the position argument, as a view has a single bb entry.
  auto bb = [](mwCalAngView& v, int) { return &v.bb; };
  auto sv = [](mwCalAngView& v, int p) { return &v.svPos[p]; };
  group("bbNominal", bb, 0, true);
  group("bbDeltaHW", bb, 0, false);
  static const char* const nominal_items[MW_COLD_POSITIONS] = {"svPos0Nominal", "svPos1Nominal", "svPos2Nominal",
                                                               "svPos3Nominal"};
  static const char* const hw_items[MW_COLD_POSITIONS] = {"svPos0DeltaHW", "svPos1DeltaHW", "svPos2DeltaHW",
                                                          "svPos3DeltaHW"};
  // The file alternates nominal and half-width rows for each position, so both must be read within
  // the same pass; two separate loops would take the values in the wrong order.
  for (int p = 0; p < MW_COLD_POSITIONS; ++p) {
    group(nominal_items[p], sv, p, true);
    group(hw_items[p], sv, p, false);
  }
  if (!r.tag("EndCalAngles")) return r.code();
  return 0;
}

// The nominal value and the excess factor are interleaved channel by channel, so they cannot be
// read as two columns. Both ranges start above zero.
pgs_status readNeDT(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "NeDT", "readNeDT", MW_ANC_NEDT);
  mwAncNeDT& t = anc->nedt;
  if (!r.begin("BeginNeDT", t.version) || !r.tag("BeginTable")) return r.code();
  for (int c = 0; c < mwInst().nch; ++c) {
    t.nominal[c] = r.value("nominal", mw_range::kNeDTLo, mw_range::kNeDTHi);
    t.excessFactor[c] = r.value("excessFactor", mw_range::kFactorLo, mw_range::kFactorHi);
    const double v[2] = {t.nominal[c], t.excessFactor[c]};
    if (log3()) vesk_msg(MW_ANC_ROW_NEDT, r.module(), mw_channel_number(c), mw_values_text(v, 2).c_str());
  }
  if (!r.tag("EndNeDT")) return r.code();
  return 0;
}

// Must run before readBBData, which derives each channel's wavenumber from the centre frequencies
// stored here.
pgs_status readFreqData(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "FreqData", "readFreqData", MW_ANC_FREQDATA);
  mwAncFreq& f = anc->freq;
  if (!r.begin("BeginFreqData", f.version) || !r.tag("BeginTable")) return r.code();
  for (int c = 0; c < mwInst().nch; ++c) {
    f.centerFreqGHz[c] = r.value("centerFreqGHz", mw_range::kFreqLo, mw_range::kFreqHi);
    // Both sideband offsets come before both bandwidths. Zero is accepted for any of the four,
    // unlike the centre frequency.
    f.dMHzSideband[c][0] = r.value("dMHzSideband[0]", mw_range::kMHzLo, mw_range::kMHzHi);
    f.dMHzSideband[c][1] = r.value("dMHzSideband[1]", mw_range::kMHzLo, mw_range::kMHzHi);
    f.bandwidthMHz[c][0] = r.value("bandwidthMHz[0]", mw_range::kMHzLo, mw_range::kMHzHi);
    f.bandwidthMHz[c][1] = r.value("bandwidthMHz[1]", mw_range::kMHzLo, mw_range::kMHzHi);
    const double v[5] = {f.centerFreqGHz[c], f.dMHzSideband[c][0], f.dMHzSideband[c][1], f.bandwidthMHz[c][0],
                         f.bandwidthMHz[c][1]};
    if (log3()) vesk_msg(MW_ANC_ROW_FREQ, r.module(), mw_channel_number(c), mw_values_text(v, 5).c_str());
  }
  if (!r.tag("EndFreqData")) return r.code();
  return 0;
}

// Besides its own table, this reader sets anc->wavenumber from the centre frequencies of
// readFreqData, so it gives wrong wavenumbers if run first. One wavenumber is about 29.98 GHz, so
// an 89 GHz channel gets about 2.97 cm-1.
pgs_status readBBData(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "BBData", "readBBData", MW_ANC_BBDATA);
  mwAncBB& b = anc->bb;
  if (!r.begin("BeginBBData", b.version) || !r.tag("BeginTable")) return r.code();
  for (int c = 0; c < mwInst().nch; ++c) {
    // The first coefficient is an offset in kelvin (-100 to 100) and the second a slope (0 to 10),
    // hence the separate ranges for one array.
    b.bbCorrCoef[c][0] = r.value("bbCorrCoef[0]", mw_range::kOffsetLo, mw_range::kOffsetHi);
    b.bbCorrCoef[c][1] = r.value("bbCorrCoef[1]", mw_range::kSlopeLo, mw_range::kSlopeHi);
    b.emisVal[c] = r.value("emisVal", mw_range::kEmisLo, mw_range::kEmisHi);
    b.emisErr[c] = r.value("emisErr", mw_range::kFractionLo, mw_range::kFractionHi);
    b.bbTFixedErr[c] = r.value("bbTFixedErr", mw_range::kErrLo, mw_range::kErrHi);
    // The channel's wavenumber (cm-1) for every Planck computation of the calibration.
    anc->wavenumber[c] = anc->freq.centerFreqGHz[c] / GHZ_PER_WAVENUMBER_1969;
    const double v[5] = {b.bbCorrCoef[c][0], b.bbCorrCoef[c][1], b.emisVal[c], b.emisErr[c], b.bbTFixedErr[c]};
    if (log3())
      vesk_msg(MW_ANC_ROW_BB, r.module(), mw_channel_number(c), mw_values_text(v, 5).c_str(), anc->wavenumber[c]);
  }
  if (!r.tag("EndBBData")) return r.code();
  return 0;
}

// Reads one block per device, in device order: four scalar settings, four fixed limit rows, then
// as many warm rows as the block itself announced. There is one end tag for the whole section and
// none for each device.
pgs_status readPRTLim(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "PRTLim", "readPRTLim", MW_ANC_PRTLIM);
  const mw_instrument& in = mwInst();
  mwAncPrtLim& p = anc->prtLim;
  if (!r.begin("BeginPRTLim", p.version)) return r.code();
  // Reads one row of minimum, maximum and third limit. It returns false only when the minimum is
  // above the maximum.
  auto prt_row = [&](const char* dev, const char* which, mwPrtLimRow* row) {
    double v[3];
    r.row(which, v, 3, mw_range::kTempLo, mw_range::kTempHi);
    row->min = v[0];
    row->max = v[1];
    row->maxDevAcrossSL = v[2];
    if (log3()) vesk_msg(MW_ANC_ROW_PRT, r.module(), dev, which, mw_values_text(v, 3).c_str());
    // Equality is allowed here: a row starting 250 250 passes, while 251 250 fails the section.
    return r.rising(which, v[0], v[1], true);
  };
  for (int d = 0; d < in.ndev; ++d) {
    mwAncPrtDev& dv = p.dev[d];
    const char* dev = in.devMatch[d];
    char t[MW_TAG_LEN + 1];
    // The block's tag is built from the device's name in the instrument table, so changing that
    // name also changes the tag the file must contain.
    std::snprintf(t, sizeof t, "Begin%s", dev);
    if (!r.tag(t)) return r.code();
    dv.maxDevInSL = r.value("maxDevInSL", mw_range::kTempLo, mw_range::kTempHi);
    dv.maxInconsisPRTs = r.count("maxInconsisPRTs");
    dv.minGoodCount = r.count("minGoodCount");
    dv.numWarmPrts = r.count("NUM_WARM_PRTS");
    if (log3())
      vesk_msg(MW_ANC_VAL_PRTDEV, r.module(), dev, dv.maxDevInSL, dv.maxInconsisPRTs, dv.minGoodCount,
               dv.numWarmPrts);
    // This must come before the warm rows are read, because the count taken from the file controls
    // how many entries of warmPrt are written.
    if (!r.within("NUM_WARM_PRTS", dv.numWarmPrts, 0, MW_MAX_WARM_PRT)) return r.code();
    if (!r.tag("BeginPRT")) return r.code();
    // The order of the operands is the order of the rows in the file. The first row that fails
    // stops the chain, so later rows are not read.
    if (!prt_row(dev, "primary receiver PRT", &dv.recPrt[0]) || !prt_row(dev, "backup receiver PRT", &dv.recPrt[1]) ||
        !prt_row(dev, "rPRTNominal", &dv.rPRTNominal) || !prt_row(dev, "wPRTNominal", &dv.wPRTNominal))
      return r.code();
    // A count of zero is valid and reads no warm rows.
    for (uint32_t w = 0; w < dv.numWarmPrts; ++w)
      if (!prt_row(dev, "warm PRT", &dv.warmPrt[w])) return r.code();
  }
  if (!r.tag("EndPRTLim")) return r.code();
  return 0;
}

// The smoothing half-width comes first, then a complete warm table for all channels, then a
// complete cold one.
pgs_status readCalCntLim(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "CalCntLim", "readCalCntLim", MW_ANC_CALCNTLIM);
  mwAncCalCntLim& l = anc->calCntLim;
  if (!r.begin("BeginCalCntLim", l.version) || !r.tag("nHwSmooth")) return r.code();
  l.nHwSmooth = r.count("nHwSmooth");
  // Logged ahead of the bound check, so that a rejected value also appears in the log at print
  // level 2.
  if (print_Level1B >= 2) vesk_msg(MW_ANC_NHW_SMOOTH, r.module(), l.nHwSmooth);
  if (!r.within("nHwSmooth", l.nHwSmooth, 0, MW_MAX_HALF_WIDTH)) return r.code();
  // Returns false only for a wrong tag. The minimum and maximum counts are not compared with each
  // other here.
  auto target = [&](const char* tag, const char* name, mwCntLim* lim) {
    if (!r.tag(tag)) return false;
    for (int c = 0; c < mwInst().nch; ++c) {
      lim[c].min = r.count("min");
      lim[c].max = r.count("max");
      lim[c].maxDev = r.count("maxDev");
      // The threshold is a double, so fractions are allowed, but its upper limit is the largest
      // unsigned 32-bit value, like that of the counts beside it.
      lim[c].smThresh = r.value("smThresh", 0.0, 4294967295.0);
      const double v[4] = {static_cast<double>(lim[c].min), static_cast<double>(lim[c].max),
                           static_cast<double>(lim[c].maxDev), lim[c].smThresh};
      if (log3()) vesk_msg(MW_ANC_ROW_CNTLIM, r.module(), name, mw_channel_number(c), mw_values_text(v, 4).c_str());
    }
    return true;
  };
  if (!target("BeginWarm", "warm", l.warm) || !target("BeginCold", "cold", l.cold)) return r.code();
  if (!r.tag("EndCalCntLim")) return r.code();
  return 0;
}

// Reads the reference temperatures first and then two blocks of values given at those
// temperatures. All the triples have MW_REF_TEMPS entries, which is why the count in the file is
// checked before anything else.
pgs_status readRecInterp(FILE* fp, mwAncData* anc) {
  mw_section r(fp, "RecInterp", "readRecInterp", MW_ANC_RECINTERP);
  const mw_instrument& in = mwInst();
  mwAncRecInterp& t = anc->recInterp;
  if (!r.begin("BeginRecInterp", t.version) || !r.tag("NumRefT")) return r.code();
  t.numRefT = r.count("NumRefT");
  // The number is confirmed rather than used as a size: the arrays and row reads below have a
  // fixed length, so any other count would put the reader out of step with the file.
  if (t.numRefT != MW_REF_TEMPS) {
    vesk_msg(MW_ANC_NUMREFT, r.module(), MW_REF_TEMPS, static_cast<unsigned long>(t.numRefT));
    return r.code();
  }
  static const char* const prt_name[MW_REF_PRTS] = {"primary", "backup"};
  for (int d = 0; d < in.ndev; ++d) {
    char tag[MW_TAG_LEN + 1];
    std::snprintf(tag, sizeof tag, "Begin%s", in.devMatch[d]);
    if (!r.tag(tag)) return r.code();
    // Only devices that allow the second oscillator have a second set of rows; for the others, set
    // 1 is neither read nor changed.
    const int sets = in.pl2AllowedForDev[d] ? 2 : 1;
    for (int o = 0; o < sets; ++o)
      for (int p = 0; p < MW_REF_PRTS; ++p) {
        double* v = t.refTVal[d][o][p];
        // This checks only that each temperature lies between 0 and 1000; the loop below checks
        // their order. A row of 270 280 290 passes, but 270 270 290 fails because equal steps are
        // refused.
        r.row("refTVal", v, MW_REF_TEMPS, mw_range::kTempLo, mw_range::kTempHi);
        if (log3()) vesk_msg(MW_ANC_ROW_REFT, r.module(), in.devMatch[d], o, prt_name[p], mw_values_text(v, 3).c_str());
        // The interpolation divides by the steps between them.
        for (int k = 0; k + 1 < MW_REF_TEMPS; ++k)
          if (!r.rising("refTVal", v[k], v[k + 1], false)) return r.code();
      }
  }
  // Each block: a triple per channel (oscillator set 0), then a triple for each channel with
  // second-oscillator tables (set 1), both in channel order.
  auto block = [&](const char* tag, const char* item, double (*vals)[MW_OSC_SETS][MW_REF_TEMPS], pgs_status row_code,
                   double lo, double hi) {
    // A wrong tag stops the read before any value of the block is stored.
    if (!r.tag(tag)) return false;
    for (int o = 0; o < MW_OSC_SETS; ++o)
      for (int c = 0; c < in.nch; ++c) {
        // A skipped channel has no row in the file, so nothing may be read for it. With five
        // channels of which only the third has second-oscillator tables, the block holds six rows:
        // five for set 0 and one for set 1.
        if (o == 1 && !in.pl2AllowedForCh[c]) continue;
        r.row(item, vals[c][o], MW_REF_TEMPS, lo, hi);
        if (log3()) vesk_msg(row_code, r.module(), mw_channel_number(c), o, mw_values_text(vals[c][o], 3).c_str());
      }
    return true;
  };
  if (!block("BeginWarmT", "warmTBiasVal", t.warmTBiasVal, MW_ANC_ROW_WARMBIAS, mw_range::kOffsetLo,
             mw_range::kOffsetHi) ||
      !block("BeginNonLin", "nlCoefVal", t.nlCoefVal, MW_ANC_ROW_NONLIN, mw_range::kNonlinLo, mw_range::kNonlinHi))
    return r.code();
  if (!r.tag("EndRecInterp")) return r.code();
  return 0;
}

namespace {

// Shared body of readTErrNonlin and readTErrSys, whose sections have the same layout and differ in
// destination, tags and codes. It stores one error per cold position for each channel, and uses
// the section name as the item name too.
pgs_status read_terr(FILE* fp, mwAncTErr* t, const char* name, const char* module, pgs_status code,
                     const char* begin, const char* end, pgs_status row_code) {
  mw_section r(fp, name, module, code);
  if (!r.begin(begin, t->version) || !r.tag("BeginTable")) return r.code();
  read_channel_table(r, name, MW_COLD_POSITIONS, &t->val[0][0], MW_COLD_POSITIONS, row_code, mw_range::kErrLo,
                     mw_range::kErrHi);
  if (!r.tag(end)) return r.code();
  return 0;
}

}  // namespace

pgs_status readTErrNonlin(FILE* fp, mwAncData* anc) {
  return read_terr(fp, &anc->tErrNonLin, "TErrNonLin", "readTErrNonlin", MW_ANC_TERRNONLIN, "BeginTErrNonLin",
                   "EndTErrNonLin", MW_ANC_ROW_TERRNONLIN);
}

pgs_status readTErrSys(FILE* fp, mwAncData* anc) {
  return read_terr(fp, &anc->tErrSys, "TErrSys", "readTErrSys", MW_ANC_TERRSYS, "BeginTErrSys", "EndTErrSys",
                   MW_ANC_ROW_TERRSYS);
}

// Runs the section readers on one stream, each starting where the previous one stopped, and ends
// at the first failure. No reader searches for its section, so a missing or misplaced section
// shows up as a wrong begin tag.
pgs_status readAncMain(FILE* fp, mwAncData* anc) {
  using reader = pgs_status (*)(FILE*, mwAncData*);
  // The order here must match the file, and it also places readFreqData ahead of readBBData, which
  // uses its frequencies.
  static const reader sections[] = {readSpaceCal,  readGeoThresh, readCalAng,    readNeDT,
                                    readFreqData,  readBBData,    readPRTLim,    readCalCntLim,
                                    readRecInterp, readTErrNonlin, readTErrSys};
  for (reader f : sections) {
    const pgs_status st = f(fp, anc);
    if (st != 0) {
      // The section has already reported the exact tag or value; this message adds which status
      // ended the whole read.
      vesk_msg(st, "readAncMain");
      return st;
    }
  }
  return 0;
}
