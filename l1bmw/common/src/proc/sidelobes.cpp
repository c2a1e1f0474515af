// Sidelobe corrections: the Earth seen in the space view's sidelobes (cold temperature,
// stage 2), the far sidelobes (antenna to brightness temperature, stage 2), and the near
// sidelobes (a deconvolution over the neighbouring scans and footprints, stage 3).
#include <cmath>
#include <cstring>

#include "cal_state.h"
#include "mw_calib.h"
#include "mw_instrument.h"
#include "mw_steps.h"
#include "science.h"

pgs_status correctSpaceSidelobes(const mwAncSpaceSL& table, const mwEngSlot* eng, const mwGeoSlot* geo,
                                 mwCalTempSlot* calTemp, mwTrackQA* qa) {
  const mw_instrument& in = mwInst();
  const int32_t nLat = static_cast<int32_t>(table.nLat);
  if (nLat <= 1) return 0;
  const double phi = geo->satLat;
  for (int32_t c = 0; c < in.nch; ++c) {
    const mwSpaceSLEntry* e = table.tab[eng->dev[in.devOfCh[c]].coldCalPos][c];
    // The latitude bracket [lat(j-1), lat(j)); none for a latitude outside the table, at its
    // last latitude, or the fill value: the cold temperature then stays uncorrected.
    int32_t j = 1;
    while (j < nLat && !(e[j - 1].lat <= phi && phi < e[j].lat)) ++j;
    if (j == nLat) continue;
    const double t = (phi - e[j - 1].lat) / (e[j].lat - e[j - 1].lat);
    mwCalTemp& ct = calTemp->ch[c];
    const double err = e[j - 1].err + t * (e[j].err - e[j - 1].err);
    ct.tc = ct.tc0 + e[j - 1].corr + t * (e[j].corr - e[j - 1].corr);
    ct.tcErr = std::sqrt(ct.tc0Err * ct.tc0Err + err * err);
    ct.tcFailed = 0;
    qa->ch[c].coldTempFailed = 0;
  }
  return 0;
}

pgs_status correctFarSidelobes(const mwAncFarSL& farSL, const mwCalTempSlot* calTemp, const mwTempSlot* antTemp,
                               mwTempSlot* farCorr) {
  const mw_instrument& in = mwInst();
  mwCalibState& st = mwCalState();
  for (int32_t c = 0; c < in.nch; ++c) {
    if (!calTemp->ch[c].tcFailed) st.farColdFailed[c] = 0;
    for (int32_t f = 0; f < in.nfp; ++f) {
      const mwTempErr& ta = antTemp->ch[c][f];
      mwTempErr& out = farCorr->ch[c][f];
      if (ta.failed || st.farColdFailed[c]) {
        out = {VESK_FILL, VESK_FILL, 1};
      } else {
        out = {(1.0 + farSL.mult[c][f]) * ta.t + farSL.add[c], ta.err, 0};
      }
    }
  }
  return 0;
}

pgs_status correctNearSidelobes(const scanWindow& w, const mwAncNearSL& nearSL, mwTempSlot* farCorrRing,
                                mwTempSlot* result, mwTrackQA* qa, int32_t s) {
  const mw_instrument& in = mwInst();
  const mwTempSlot& own = farCorrRing[mwSlotOf(w, s)];
  if (nearSL.corrApplyFlag == 0) {
    std::memcpy(result, &own, sizeof *result);
    return 0;
  }
  const int32_t nD = static_cast<int32_t>(nearSL.nHwDeconv);
  for (int32_t c = 0; c < in.nch; ++c)
    for (int32_t f = 0; f < in.nfp; ++f) {
      mwTempErr& out = result->ch[c][f];
      // A footprint without its own far-corrected temperature stays without: its neighbours
      // alone do not measure it.
      if (own.ch[c][f].failed) {
        out = {VESK_FILL, VESK_FILL, 1};
        continue;
      }
      double wsum = 0.0, sum = 0.0;
      for (int32_t i = -nD; i <= nD; ++i) {
        if (s + i < w.firstValid || s + i > w.lastValid) continue;
        const mwTempSlot& scan = farCorrRing[mwSlotOf(w, s + i)];
        const double* row = nearSL.deconv[c][f][i + nD];
        for (int32_t k = -nD; k <= nD; ++k) {
          if (f + k < 0 || f + k >= in.nfp) continue;
          const mwTempErr& v = scan.ch[c][f + k];
          if (v.failed) continue;
          wsum += row[k + nD];
          sum += row[k + nD] * v.t;
        }
      }
      if (std::fabs(wsum) > 0.0) {
        out = {sum / wsum, own.ch[c][f].err, 0};
      } else {
        out = {VESK_FILL, VESK_FILL, 1};
      }
    }
  qa->nearSLApplied = 1;
  return 0;
}
