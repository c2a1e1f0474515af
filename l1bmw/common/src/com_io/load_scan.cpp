// Stage 1 loading: one scan from the three-granule store into its ring slots.
#include <cstring>

#include "mw_input.h"
#include "mw_instrument.h"
#include "pge.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

// Copies one scan from the level-1A store into its ring slots. find_scan collects pointers to the
// scan's records, so that the loading code is the same for both instruments; loadL1aScanlineData
// then fills geolocation, engineering data and state, calibration counts and scene counts. Counts
// equal to the marker below are flagged as missing but still stored, so a reader must test the
// flag before using the number.
constexpr uint16_t k_missing_count = 0xFFFE;

bool any_bad(double a, double b, double c) { return isVeskBadFloat(a) || isVeskBadFloat(b) || isVeskBadFloat(c); }

// The store records of the scan.
struct store_scan {
  // These point into the store and own nothing, so they hold only while the store keeps this scan.
  const scanline_header* header;
  const footprint_geo* fp_geo[MW_MAX_FP];
  const uint16_t* fp_counts[MW_MAX_FP];      // level-1A count slots of each footprint
  const uint16_t* cal_counts[2 * MW_MAX_VIEW];
};

// Entries beyond the instrument's own footprints and views stay null. The line and scan of id
// count from 1.
store_scan find_scan(const scanId& id) {
  store_scan s{};
  const int32_t l = id.line - 1, g = id.scan - 1;
  if (mwInst().executeInstrument == mw_amsu.executeInstrument) {
    s.header = &mwAmsuHeaderStore[l];
    for (int f = 0; f < AMSU_FOOTPRINTS; ++f) {
      s.fp_geo[f] = &mwAmsuFootprintStore[l][f].geo;
      s.fp_counts[f] = mwAmsuFootprintStore[l][f].counts;
    }
    for (int v = 0; v < AMSU_CAL_FOOTPRINTS; ++v) s.cal_counts[v] = cal_ftpt_amsu[l][v].cal_counts;
  } else {
    s.header = &mwHsbHeaderStore[l][g];
    for (int f = 0; f < HSB_FOOTPRINTS; ++f) {
      s.fp_geo[f] = &mwHsbFootprintStore[l][g][f].geo;
      s.fp_counts[f] = mwHsbFootprintStore[l][g][f].counts;
    }
    for (int v = 0; v < HSB_CAL_FOOTPRINTS; ++v) s.cal_counts[v] = cal_ftpt_hsb[l][g][v].cal_counts;
  }
  return s;
}

// Counts of one target: views v0 .. v0 + nview - 1 of the level-1A calibration views.
void load_cal_counts(const store_scan& s, int32_t v0, mwCalCntSlot* slot) {
  const mw_instrument& in = mwInst();
  const int32_t off = in.chNameOffset - 1;   // level-1A slot of calibrated channel 0
  for (int32_t c = 0; c < in.nch; ++c) {
    mwCalCount& cc = slot->ch[c];
    for (int32_t v = 0; v < in.nview; ++v) {
      // Views are offset by the target and slots by the channel: with chNameOffset 2, channel 0
      // reads slot 1.
      const uint16_t raw = s.cal_counts[v0 + v][c + off];
      cc.raw[v] = raw;
      cc.count[v] = raw;
      cc.missing[v] = raw == k_missing_count;
    }
  }
}

}  // namespace

// The result is a valid index in every case: a position outside 0 .. MW_COLD_POSITIONS - 1 is
// reported and replaced by 0. estimateCalAccuracy indexes its error tables by cold position.
int32_t mwColdCalPosition(int32_t value, const char* device, const scanId& id) {
  if (value >= 0 && value < MW_COLD_POSITIONS) return value;
  vesk_msg(MW_COLD_POSITION, "loadEngData", value, device, id.scanSet, id.scan);
  return 0;
}

pgs_status loadL1aScanlineData(const scanId& id, mwGeoSlot* geo, mwEngSlot* eng, mwCalCntSlot* warm,
                               mwCalCntSlot* cold, mwSceneCntSlot* scene, mwStateSlot* state) {
  const mw_instrument& in = mwInst();
  const store_scan s = find_scan(id);

  geo->nadirTime = s.header->nadirTAI;
  geo->satLat = s.header->sat_lat;
  geo->satLon = s.header->sat_lon;
  // One bad value among time, latitude and longitude marks the whole position bad; the values are
  // kept as read.
  geo->bad = any_bad(geo->nadirTime, geo->satLat, geo->satLon);
  for (int32_t f = 0; f < in.nfp; ++f) {
    const footprint_geo& g = *s.fp_geo[f];
    mwGeoFootprint& o = geo->fp[f];
    o.time = g.Time;
    o.lat = g.Latitude;
    o.lon = g.Longitude;
    o.bad = any_bad(g.Time, g.Latitude, g.Longitude);
    o.landFrac = g.landFrac;
    o.glintDist = g.sun_glint_distance;
  }

  // A nonzero status is reported and loading goes on, so the counts below are filled even then.
  const pgs_status st = in.loadEngData(id, eng, state);
  if (st != 0) vesk_msg(MW_STEP_NONFATAL, "loadL1aScanlineData", "loadEngData", st);
  // The hook is optional in the instrument table. It runs after loadEngData, which has been given
  // the same state slot.
  if (in.processMode) in.processMode(id, state);

  load_cal_counts(s, in.warmView0, warm);
  load_cal_counts(s, in.coldView0, cold);

  const int32_t off = in.chNameOffset - 1;
  for (int32_t c = 0; c < in.nch; ++c)
    for (int32_t f = 0; f < in.nfp; ++f) {
      // The store is ordered by footprint and then channel, the ring slot by channel and then
      // footprint.
      const uint16_t count = s.fp_counts[f][c + off];
      scene->ch[c][f].count = count;
      scene->ch[c][f].missing = count == k_missing_count;
    }
  return 0;
}
