// A level-1A run without level-0 files, carry-out file or ephemeris files: the records of
// every scan missing, with the fill values that the level-0 decoding, the instrument modes,
// the carry-out step and the geolocation give a scan without input, and the quality counters
// of such scans.
#include "l1a_interim.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "l1a_driver.h"
#include "l1a_records.h"
#include "pge.h"
#include "qa_stats.h"
#include "vesk_msg.h"

namespace {

constexpr int32_t PARAM_CARRYOUT_REQUIRED = 1060;
constexpr uint32_t GEO_BAD_INPUT = 1;           // bad-input bit of the geolocation quality words
constexpr uint32_t ORBIT_NO_EPHEMERIS = 4;      // missing-ephemeris bit of orbitgeoqa
constexpr int8_t NODE_UNDETERMINED = 'Z';
constexpr int8_t SPACECRAFT_STATE_UNKNOWN = -1; // 255 in the 8-bit field

int32_t g_carryout_required = 0;
int32_t g_geo_instrument = 0;

// Writes v into every element of type T from member offset `first` to `last` (inclusive) of
// a record: the members of a fill run lie next to each other.
template <class T, class R>
void fill_run(R& rec, size_t first, size_t last, T v) {
  unsigned char* p = reinterpret_cast<unsigned char*>(&rec);
  for (size_t off = first; off <= last; off += sizeof(T)) std::memcpy(p + off, &v, sizeof(T));
}
#define L1A_FILL_RUN(rec, T, first, last, v)                                                 \
  fill_run<T>(rec, offsetof(std::remove_reference_t<decltype(rec)>, first),                   \
              offsetof(std::remove_reference_t<decltype(rec)>, last), static_cast<T>(v))

// Fill runs and their member counts.
#define L1A_RUN_COUNT(R, T, first, last) ((offsetof(R, last) - offsetof(R, first)) / sizeof(T) + 1)
static_assert(L1A_RUN_COUNT(amsu_xheader, int8_t, a1_Ant_Full_Scan, a1_ADC_LatchupFl) == 12);
static_assert(L1A_RUN_COUNT(amsu_xheader, float, a11_scan_motor_temp, a12_noisy_pwr_bus_curr) == 67);
static_assert(L1A_RUN_COUNT(amsu_xheader, int8_t, a2_Ant_Full_Scan, a2_ADC_LatchupFl) == 8);
static_assert(L1A_RUN_COUNT(amsu_xheader, float, a2_scan_motor_temp, a2_noisy_pwr_bus_curr) == 31);
static_assert(L1A_RUN_COUNT(amsu_xheader, float, psv_a11_rcvr1_temp, psv_a2_rcvr2_temp) == 12);
static_assert(L1A_RUN_COUNT(hsb_xheader, int8_t, MDE_Power, PwrRly_Status) == 21);
static_assert(L1A_RUN_COUNT(hsb_xheader, float, mixer_17_temp, prt_board_temp) == 20);
static_assert(L1A_RUN_COUNT(hsb_xheader, float, psv_12vasec, psv_loc_osc_181920_curr) == 17);
static_assert(L1A_RUN_COUNT(vesk_xheader, uint8_t, RTShrdMemFail, AmaInvSwState) == 23);
static_assert(L1A_RUN_COUNT(vesk_xheader, int8_t, DpPvDcRstrM3, DpPvDcRstrM10) == 8);
static_assert(L1A_RUN_COUNT(vis_xheader, float, ViSnsrArrTemp, PhoCalLamp3On) == 8);

[[noreturn]] void fatal_exit() { std::exit(1); }

// Engineering fields of a packet that did not arrive, by application identifier.
void missing_eng_values(int32_t apid) {
  switch (apid) {
    case 414: {
      vesk_xheader& x = xheader_vesk;
      for (float* f : {&x.CaBbTempV1, &x.CaBbTempV2, &x.EdABIndic1, &x.ChPhaseErr, &x.ScMirrorTemp,
                       &x.ScHeadTemp1, &x.CaBbTemp3, &x.CaBbTemp4, &x.SpEntFiltTmp, &x.SpOptBnchTmp2,
                       &x.SpOptBnchTmp3, &x.FpDetTempVA, &x.FpDetTempVB, &x.SpTemperature,
                       &x.SpGratngTemp1, &x.SpGratngTemp2})
        *f = L1A_FILL_FLOAT;
      x.EngDataFormt1 = x.OpMode = x.DpCircCount = x.DpCircBasThr = L1A_FILL_COUNTER16;
      x.ScOpModeCurr = x.ScOpModeCmded = L1A_FILL_STATUS8;
      L1A_FILL_RUN(x, int8_t, DpPvDcRstrM3, DpPvDcRstrM10, 0);
      L1A_FILL_RUN(xheader_vis, float, ViSnsrArrTemp, PhoCalLamp3On, L1A_FILL_FLOAT);
      xheader_vis.OpMode = L1A_FILL_COUNTER16;
      break;
    }
    case 415:
      xheader_vesk.EdABIndic2 = L1A_FILL_FLOAT;
      xheader_vesk.EngDataFormt2 = L1A_FILL_COUNTER16;
      L1A_FILL_RUN(xheader_vesk, uint8_t, RTShrdMemFail, AmaInvSwState, L1A_FILL_STATUS8);
      break;
    case 342:
      L1A_FILL_RUN(xheader_hsb, int8_t, MDE_Power, PwrRly_Status, L1A_FILL_STATUS8);
      L1A_FILL_RUN(xheader_hsb, float, mixer_17_temp, prt_board_temp, L1A_FILL_FLOAT);
      break;
    case 261:
      L1A_FILL_RUN(xheader_amsu, int8_t, a1_Ant_Full_Scan, a1_ADC_LatchupFl, L1A_FILL_STATUS8);
      L1A_FILL_RUN(xheader_amsu, float, a11_scan_motor_temp, a12_noisy_pwr_bus_curr, L1A_FILL_FLOAT);
      break;
    case 290:
      xheader_amsu.a2_UnitSerialNum = L1A_FILL_INT16;
      L1A_FILL_RUN(xheader_amsu, int8_t, a2_Ant_Full_Scan, a2_ADC_LatchupFl, L1A_FILL_STATUS8);
      L1A_FILL_RUN(xheader_amsu, float, a2_scan_motor_temp, a2_noisy_pwr_bus_curr, L1A_FILL_FLOAT);
      break;
    default:
      break;
  }
}

void fill_counts(uint16_t* counts, size_t n) {
  for (size_t i = 0; i < n; ++i) counts[i] = L1A_FILL_COUNT;
}

// Nadir time: the mean of the two middle footprints' times, from valid times only.
template <class F>
double nadir_time(const F* fp, int n) {
  const double a = fp[n / 2 - 1].geo.Time, b = fp[n / 2].geo.Time;
  const bool va = a != L1A_FILL_DOUBLE && a != 0.0, vb = b != L1A_FILL_DOUBLE && b != 0.0;
  if (va && vb) return 0.5 * (a + b);
  if (va) return a;
  if (vb) return b;
  return L1A_FILL_DOUBLE;
}

void scan_without_packets_amsu(int32_t ss) {
  xheader_amsu.state1 = STATE_MISSING;
  xheader_amsu.state2 = STATE_MISSING;
  missing_eng_values(261);
  missing_eng_values(290);
  for (int i = 0; i < AMSU_FOOTPRINTS; ++i) {
    amsu_l1a_footprint& f = footprint_data_amsu[i];
    for (int k = 0; k < AMSU_ANGLES; ++k)
      f.scanang_a11[k] = f.scanang_a12[k] = f.scanang_a2[k] = L1A_FILL_FLOAT;
    fill_counts(f.counts, AMSU_CHANNELS);
    f.geo.footprint_index = i;
    f.geo.Time = L1A_FILL_DOUBLE;
  }
  for (int v = 0; v < AMSU_CAL_FOOTPRINTS; ++v) fill_counts(cal_ftpt_amsu[ss][v].cal_counts, AMSU_CHANNELS);
  for (int k = 0; k < AMSU_ANGLES; ++k)
    xheader_amsu.space_scanang_a11[k] = xheader_amsu.space_scanang_a12[k] = xheader_amsu.space_scanang_a2[k] =
        L1A_FILL_FLOAT;
  // No carry-out file.
  header_data_amsu.spacecraft_state = SPACECRAFT_STATE_UNKNOWN;
  L1A_FILL_RUN(xheader_amsu, float, psv_a11_rcvr1_temp, psv_a2_rcvr2_temp, L1A_FILL_FLOAT);
  header_data_amsu.nadirTAI = nadir_time(footprint_data_amsu, AMSU_FOOTPRINTS);
}

void scan_without_packets_hsb(int32_t ss, int32_t scan) {
  xheader_hsb.state = STATE_MISSING;
  missing_eng_values(342);
  for (int i = 0; i < HSB_FOOTPRINTS; ++i) {
    hsb_l1a_footprint& f = footprint_data_hsb[i];
    f.geo.scanang = L1A_FILL_FLOAT;
    fill_counts(f.counts, HSB_CHANNELS);
    f.geo.footprint_index = i;
    f.geo.Time = L1A_FILL_DOUBLE;
  }
  for (int v = 0; v < HSB_CAL_FOOTPRINTS; ++v) {
    hsb_calib_footprint& c = cal_ftpt_hsb[ss][scan][v];
    c.cal_scanang = L1A_FILL_FLOAT;
    fill_counts(c.cal_counts, HSB_CHANNELS);
  }
  header_data_hsb.spacecraft_state = SPACECRAFT_STATE_UNKNOWN;
  L1A_FILL_RUN(xheader_hsb, float, psv_12vasec, psv_loc_osc_181920_curr, L1A_FILL_FLOAT);
  header_data_hsb.nadirTAI = nadir_time(footprint_data_hsb, HSB_FOOTPRINTS);
}

void scan_without_packets_vesk(int32_t ss, int32_t scan) {
  for (int i = 0; i < VESK_FOOTPRINTS; ++i) {
    vesk_l1a_footprint& f = footprint_data_vesk[i];
    vis_l1a_footprint& v = footprint_data_vis[i];
    f.geo.state = v.geo.state = STATE_MISSING;
    f.geo.scanang = v.geo.scanang = L1A_FILL_FLOAT;
    f.geo.Time = v.geo.Time = L1A_FILL_DOUBLE;
    fill_counts(f.counts, VESK_CHANNELS);
    fill_counts(&v.counts[0][0][0], VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES);
    f.geo.footprint_index = i;
  }
  for (int k = 0; k < VESK_CAL_FOOTPRINTS; ++k) {
    vesk_calib_footprint& c = calib_footprint_data_vesk[k][scan][ss];
    vis_calib_footprint& cv = calib_footprint_data_vis[k][scan][ss];
    c.state = cv.state = STATE_MISSING;
    c.cal_scanang = cv.cal_scanang = L1A_FILL_FLOAT;
    fill_counts(c.counts, VESK_CHANNELS);
    fill_counts(&cv.counts[0][0][0], VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES);
    c.footprint_index = k;
  }
  missing_eng_values(414);
  missing_eng_values(415);
  header_data_vesk.spacecraft_state = SPACECRAFT_STATE_UNKNOWN;
  header_data_vis.spacecraft_state = SPACECRAFT_STATE_UNKNOWN;
  header_data_vesk.nadirTAI = nadir_time(footprint_data_vesk, VESK_FOOTPRINTS);
  header_data_vis.nadirTAI = nadir_time(footprint_data_vis, VESK_FOOTPRINTS);
}

// Geolocation fields of a footprint head without ephemeris.
void geo_fill_footprint(footprint_geo& g) {
  g.Latitude = g.Longitude = L1A_FILL_DOUBLE;
  g.satzen = g.satazi = g.solzen = g.solazi = L1A_FILL_FLOAT;
  g.topog = g.topog_err = g.landFrac = g.landFrac_err = L1A_FILL_FLOAT;
  g.ftptgeoqa = GEO_BAD_INPUT;
  g.zengeoqa = g.demgeoqa = GEO_BAD_INPUT;
  g.sun_glint_distance = L1A_FILL_INT16;
}

void geo_fill_line(scanline_header& h) {
  h.sat_lat = h.sat_lon = L1A_FILL_DOUBLE;
  h.satheight = h.satroll = h.satpitch = h.satyaw = L1A_FILL_FLOAT;
  h.glintlat = h.glintlon = L1A_FILL_FLOAT;
  h.scan_node_type = NODE_UNDETERMINED;
  h.satgeoqa = GEO_BAD_INPUT;
  h.glintgeoqa = h.moongeoqa = GEO_BAD_INPUT;
}

void geo_fill_granule(granhdr_common& h) {
  h.start_orbit = h.end_orbit = h.orbit_path = h.start_orbit_row = h.end_orbit_row = -9999;
  h.eq_x_tai = L1A_FILL_DOUBLE;
  h.eq_x_longitude = L1A_FILL_FLOAT;
  h.LatGranuleCen = h.LonGranuleCen = h.LocTimeGranuleCen = L1A_FILL_INT16;
  h.num_satgeoqa = h.num_glintgeoqa = h.num_moongeoqa = L1A_FILL_INT16;
  h.num_ftptgeoqa = h.num_zengeoqa = h.num_demgeoqa = L1A_FILL_INT16;
  h.orbitgeoqa = ORBIT_NO_EPHEMERIS;
}

// ---------------------------------------------------------------------------------------
// Quality counters.

// Missing-run state of one counted unit.
struct run_state {
  int32_t lead_missing = 0;
  int32_t run_missing = 0;
};

struct qa_state {
  bool seen_good_a1 = false, seen_good_a2 = false, seen_good_hsb = false, seen_good_vesk = false;
  run_state a1, a2, hsb, r404, r405, r406, r407, r414, r415;
};
qa_state g_qa;

void count_state(granhdr_common& h, int32_t s) {
  switch (s) {
    case STATE_PROCESS: ++h.NumProcessData; break;
    case STATE_SPECIAL: ++h.NumSpecialData; break;
    case STATE_ERRONEOUS: ++h.NumBadData; break;
    default: ++h.NumMissingData; break;
  }
}

void count_surface(granhdr_common& h, const footprint_geo& g, int32_t s) {
  if (s != STATE_PROCESS && s != STATE_SPECIAL) return;
  if (g.landFrac > 0.9f)
    ++h.NumLandSurface;
  else if (g.landFrac > -0.01f && g.landFrac < 0.1f)
    ++h.NumOceanSurface;
}

// The run rule of one unit, with its packet-count members.
void count_run(run_state& r, bool& seen_good, int16_t& missing_in, int32_t s) {
  if (s == STATE_PROCESS) seen_good = true;
  if (s == STATE_MISSING) {
    if (seen_good) {
      ++missing_in;
      ++r.run_missing;
    } else {
      ++r.lead_missing;
    }
  } else {
    r.run_missing = 0;
  }
}

void fold(run_state& r, int16_t& missing_in, int16_t& missing_ends) {
  missing_ends = static_cast<int16_t>(r.lead_missing + r.run_missing);
  missing_in = static_cast<int16_t>(missing_in - r.run_missing);
}

template <class P>
void count_good_special(P& p, int32_t s) {
  if (s == STATE_PROCESS) ++p.good;
  if (s == STATE_SPECIAL) ++p.special_cal;
}

// APID of a position in the infrared scan order: 0, 1, 94, 95 space views (405), 2 blackbody
// (406), 3 spectral (407), 4..93 scene (404).
int32_t position_apid(int p) {
  if (p == 0 || p == 1 || p == 94 || p == 95) return 405;
  if (p == 2) return 406;
  if (p == 3) return 407;
  return 404;
}

}  // namespace

void l1a_interim_init_carryout() { g_carryout_required = pge_config_int(PARAM_CARRYOUT_REQUIRED) != 0; }

void l1a_interim_scan_without_packets(int32_t instrument, int32_t scanset_index, int32_t scan_index) {
  switch (instrument) {
    case 0: scan_without_packets_amsu(scanset_index); break;
    case 1: scan_without_packets_vesk(scanset_index, scan_index); break;
    case 2: scan_without_packets_hsb(scanset_index, scan_index); break;
    default:
      vesk_msg(L1A_BAD_INSTRUMENT, "set_data_to_missing", instrument);
      fatal_exit();
  }
}

pgs_status l1a_interim_geo_init(int32_t instrument) {
  g_geo_instrument = instrument;
  switch (instrument) {
    case 0: geo_fill_granule(granhdr_amsu.head); break;
    case 2: geo_fill_granule(granhdr_hsb.head); break;
    default:
      geo_fill_granule(granhdr_vesk.head);
      geo_fill_granule(granhdr_vis.head);
      for (int c = 0; c < VIS_CHANNELS; ++c) granhdr_vis.xtrack_err[c] = granhdr_vis.track_err[c] = L1A_FILL_FLOAT;
      granhdr_vis.align_1_2_nadir = granhdr_vis.align_2_3_nadir = granhdr_vis.align_2_4_nadir = L1A_FILL_FLOAT;
      granhdr_vis.align_1_2_maxang = granhdr_vis.align_2_3_maxang = granhdr_vis.align_2_4_maxang = L1A_FILL_FLOAT;
      granhdr_vis.align_vis_vesk = L1A_FILL_FLOAT;
      break;
  }
  return GEO_NO_EPHEMERIS_FILES;
}

pgs_status l1a_interim_geo_scan(int32_t instrument, int32_t scanset_index, int32_t scan_index) {
  (void)scan_index;
  switch (instrument) {
    case 0: {
      geo_fill_line(header_data_amsu);
      xheader_amsu.moonang_a11 = xheader_amsu.moonang_a12 = xheader_amsu.moonang_a2 = L1A_FILL_FLOAT;
      for (ueng_struct* s : {&xheader_amsu.angdev_a11, &xheader_amsu.angdev_a12, &xheader_amsu.angdev_a2}) ueng_init(s);
      for (int i = 0; i < AMSU_FOOTPRINTS; ++i) {
        amsu_l1a_footprint& f = footprint_data_amsu[i];
        geo_fill_footprint(f.geo);
        f.geo.scanang = L1A_FILL_FLOAT;
        f.scanang_qa = GEO_BAD_INPUT;
        for (ueng_struct* s : {&xheader_amsu.angdev_a11, &xheader_amsu.angdev_a12, &xheader_amsu.angdev_a2})
          ueng_fill(s, L1A_FILL_DOUBLE, scanset_index + 1, i + 1);
      }
      for (ueng_struct* s : {&xheader_amsu.angdev_a11, &xheader_amsu.angdev_a12, &xheader_amsu.angdev_a2}) ueng_finish(s);
      break;
    }
    case 2:
      geo_fill_line(header_data_hsb);
      for (float& m : xheader_hsb.moonang) m = L1A_FILL_FLOAT;
      for (hsb_l1a_footprint& f : footprint_data_hsb) geo_fill_footprint(f.geo);
      break;
    default:
      geo_fill_line(header_data_vesk);
      geo_fill_line(header_data_vis);
      for (float& m : xheader_vesk.moonang) m = L1A_FILL_FLOAT;
      for (float& m : xheader_vis.moonang) m = L1A_FILL_FLOAT;
      for (vesk_l1a_footprint& f : footprint_data_vesk) geo_fill_footprint(f.geo);
      for (vis_l1a_footprint& f : footprint_data_vis) {
        geo_fill_footprint(f.geo);
        for (int c = 0; c < VIS_CORNERS; ++c)
          for (int k = 0; k < VIS_CHANNELS; ++k) f.cornerlats[c][k] = f.cornerlons[c][k] = L1A_FILL_FLOAT;
      }
      break;
  }
  return GEO_NO_EPHEMERIS_FILES;
}

pgs_status l1a_interim_geo_final() { return GEO_NO_EPHEMERIS_FILES; }

void l1a_interim_qa_init(int32_t instrument) {
  g_qa = qa_state{};
  switch (instrument) {
    case 0: xheader_amsu = {}; break;
    case 1: xheader_vesk = {}; break;
    case 2: xheader_hsb = {}; break;
    default: break;
  }
}

void l1a_interim_qa_scan(int32_t instrument, int32_t scanset_index, int32_t scan_index) {
  (void)scanset_index;
  switch (instrument) {
    case 0: {
      granhdr_common& h = granhdr_amsu.head;
      const int32_t s1 = xheader_amsu.state1, s2 = xheader_amsu.state2;
      count_state(h, s1);
      const bool counted = s1 == STATE_PROCESS || s1 == STATE_SPECIAL || s2 == STATE_PROCESS || s2 == STATE_SPECIAL;
      if (counted)
        for (const amsu_l1a_footprint& f : footprint_data_amsu) count_surface(h, f.geo, STATE_PROCESS);
      count_run(g_qa.a1, g_qa.seen_good_a1, granhdr_amsu.amsu_a1_sci_cnt.missing_in, s1);
      count_good_special(granhdr_amsu.amsu_a1_sci_cnt, s1);
      count_state(h, s2);
      count_run(g_qa.a2, g_qa.seen_good_a2, granhdr_amsu.amsu_a2_sci_cnt.missing_in, s2);
      count_good_special(granhdr_amsu.amsu_a2_sci_cnt, s2);
      break;
    }
    case 2: {
      granhdr_common& h = granhdr_hsb.head;
      const int32_t s = xheader_hsb.state;
      count_state(h, s);
      for (const hsb_l1a_footprint& f : footprint_data_hsb) count_surface(h, f.geo, s);
      count_run(g_qa.hsb, g_qa.seen_good_hsb, granhdr_hsb.apid_342_cnt.missing_in, s);
      count_good_special(granhdr_hsb.apid_342_cnt, s);
      break;
    }
    default: {
      // Engineering packets: none arrives without level-0 files.
      bool eng_seen = g_qa.seen_good_vesk;
      count_run(g_qa.r414, eng_seen, granhdr_vesk.apid_414_cnt.missing_in, STATE_MISSING);
      count_run(g_qa.r415, eng_seen, granhdr_vesk.apid_415_cnt.missing_in, STATE_MISSING);
      for (int p = 0; p < 96; ++p) {
        int32_t s_ir, s_vis;
        const footprint_geo* g_ir = nullptr;
        const footprint_geo* g_vis = nullptr;
        if (p >= 4 && p < 94) {
          g_ir = &footprint_data_vesk[p - 4].geo;
          g_vis = &footprint_data_vis[p - 4].geo;
          s_ir = g_ir->state;
          s_vis = g_vis->state;
        } else {
          const int view = p == 0 ? 0 : p == 1 ? 1 : p == 2 ? 4 : p == 3 ? 5 : p == 94 ? 2 : 3;
          s_ir = calib_footprint_data_vesk[view][scan_index][scanset_index].state;
          s_vis = calib_footprint_data_vis[view][scan_index][scanset_index].state;
        }
        if (g_ir) count_surface(granhdr_vesk.head, *g_ir, s_ir);
        if (g_vis) count_surface(granhdr_vis.head, *g_vis, s_vis);
        count_state(granhdr_vesk.head, s_ir);
        count_state(granhdr_vis.head, s_vis);
        vesk_pkt_counts_struct* rec = nullptr;
        run_state* run = nullptr;
        switch (position_apid(p)) {
          case 405: rec = &granhdr_vesk.apid_405_cnt; run = &g_qa.r405; break;
          case 406: rec = &granhdr_vesk.apid_406_cnt; run = &g_qa.r406; break;
          case 407: rec = &granhdr_vesk.apid_407_cnt; run = &g_qa.r407; break;
          default: rec = &granhdr_vesk.apid_404_cnt; run = &g_qa.r404; break;
        }
        count_run(*run, g_qa.seen_good_vesk, rec->missing_in, s_ir);
        count_good_special(*rec, s_ir);
      }
      if (xheader_vis.PhotoCalOn > 0.15f) granhdr_vis.HasPhotoCal = 1;
      break;
    }
  }
}

void l1a_interim_qa_final(int32_t instrument) {
  switch (instrument) {
    case 0:
      fold(g_qa.a1, granhdr_amsu.amsu_a1_sci_cnt.missing_in, granhdr_amsu.amsu_a1_sci_cnt.missing_ends);
      fold(g_qa.a2, granhdr_amsu.amsu_a2_sci_cnt.missing_in, granhdr_amsu.amsu_a2_sci_cnt.missing_ends);
      break;
    case 2:
      fold(g_qa.hsb, granhdr_hsb.apid_342_cnt.missing_in, granhdr_hsb.apid_342_cnt.missing_ends);
      break;
    case 1:
      fold(g_qa.r404, granhdr_vesk.apid_404_cnt.missing_in, granhdr_vesk.apid_404_cnt.missing_ends);
      fold(g_qa.r405, granhdr_vesk.apid_405_cnt.missing_in, granhdr_vesk.apid_405_cnt.missing_ends);
      fold(g_qa.r406, granhdr_vesk.apid_406_cnt.missing_in, granhdr_vesk.apid_406_cnt.missing_ends);
      fold(g_qa.r407, granhdr_vesk.apid_407_cnt.missing_in, granhdr_vesk.apid_407_cnt.missing_ends);
      fold(g_qa.r414, granhdr_vesk.apid_414_cnt.missing_in, granhdr_vesk.apid_414_cnt.missing_ends);
      fold(g_qa.r415, granhdr_vesk.apid_415_cnt.missing_in, granhdr_vesk.apid_415_cnt.missing_ends);
      break;
    default:
      break;
  }
}
