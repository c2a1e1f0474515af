// Quality summaries of the level-1A granule headers: data-state counts, land and ocean
// footprints, per-APID packet counts with their missing runs, the DC-restore count and the
// photometric calibration flag.
#include "qa_summary.h"

#include "l1a_records.h"
#include "packet_state.h"
#include "pge.h"
#include "vesk_msg.h"

namespace {

// Missing-run state of one counted unit.
struct run_state {
  int32_t lead_missing;   // missing items before the first good item of the granule
  int32_t run_missing;    // length of the current run of missing items after it
};

// Run state of every unit, with the "seen good" flags (the six infrared units share one).
struct qa_run_record {
  uint8_t seen_good_a1, seen_good_a2, seen_good_hsb, seen_good_vesk;
  run_state a1, a2, hsb;
  run_state r404, r405, r406, r407, r414, r415;
};
qa_run_record g_run = {};

// Adds one item of state s to the state counters of a granule header.
void count_state(granhdr_common& h, int32_t s, const char* module) {
  switch (s) {
    case STATE_PROCESS: ++h.NumProcessData; break;
    case STATE_SPECIAL: ++h.NumSpecialData; break;
    case STATE_ERRONEOUS: ++h.NumBadData; break;
    case STATE_MISSING: ++h.NumMissingData; break;
    default:
      vesk_msg(QA_BAD_STATE, module, s);
      vesk_abnormal_exit();
  }
}

void count_surface(granhdr_common& h, float land_fraction) {
  switch (qa_surface_kind(land_fraction)) {
    case 1: ++h.NumLandSurface; break;
    case 2: ++h.NumOceanSurface; break;
    default: break;
  }
}

bool counts_surface(int32_t s) { return s == STATE_PROCESS || s == STATE_SPECIAL; }

// The missing half of the run rule.
void count_missing(run_state& r, bool seen_good, int16_t& missing_in) {
  if (seen_good) {
    ++missing_in;
    ++r.run_missing;
  } else {
    ++r.lead_missing;
  }
}

// The run rule of a unit with state s.
void run_rule(run_state& r, uint8_t& seen_good, int16_t& missing_in, int32_t s) {
  if (s == STATE_PROCESS) seen_good = 1;
  if (s == STATE_MISSING)
    count_missing(r, seen_good != 0, missing_in);
  else
    r.run_missing = 0;
}

// The granule's end: the missing items before the first good one and after the last one
// are the missing ends, not missing inside.
template <class Counts>
void fold(const run_state& r, Counts& c) {
  c.missing_ends = static_cast<int16_t>(r.lead_missing + r.run_missing);
  c.missing_in = static_cast<int16_t>(c.missing_in - r.run_missing);
}

// The mode counts of a microwave packet of state s with mode record m.
template <class Counts, class Mode>
void count_mode(Counts& c, const Mode& m, int32_t s) {
  if (m.mode_conflict) ++c.illegal_mode;
  if (s == STATE_SPECIAL) ++c.special_cal;
  if (m.mode_error) ++c.invalid_data;
}

void qa_amsu() {
  granhdr_common& h = granhdr_amsu.head;
  const int32_t s1 = xheader_amsu.state1, s2 = xheader_amsu.state2;
  const amsu_a1_mode_record& m1 = AMSU_A1_mode_flags;
  const amsu_a2_mode_record& m2 = AMSU_A2_mode_flags;

  count_state(h, s1, "QA_processing(AMSU-A1)");
  if (counts_surface(s1) || counts_surface(s2))
    for (const amsu_l1a_footprint& f : footprint_data_amsu) count_surface(h, f.geo.landFrac);

  amsu_pkt_counts_struct& c1 = granhdr_amsu.amsu_a1_sci_cnt;
  run_rule(g_run.a1, g_run.seen_good_a1, c1.missing_in, s1);
  count_mode(c1, m1, s1);
  if (m1.single_scanner)
    ++c1.partially_invalid;
  else if (s1 == STATE_PROCESS)
    ++c1.good;
  if (checksum_errors[0]) ++c1.checksum_err;

  count_state(h, s2, "QA_processing(AMSU-A2)");
  amsu_pkt_counts_struct& c2 = granhdr_amsu.amsu_a2_sci_cnt;
  run_rule(g_run.a2, g_run.seen_good_a2, c2.missing_in, s2);
  count_mode(c2, m2, s2);
  if (s2 == STATE_PROCESS) ++c2.good;
  if (checksum_errors[1]) ++c2.checksum_err;
}

void qa_hsb() {
  granhdr_common& h = granhdr_hsb.head;
  const int32_t s = xheader_hsb.state;
  const hsb_mode_record& m = HSB_mode_flags;
  count_state(h, s, "QA_processing");
  if (counts_surface(s))
    for (const hsb_l1a_footprint& f : footprint_data_hsb) count_surface(h, f.geo.landFrac);
  hsb_pkt_counts_struct& c = granhdr_hsb.apid_342_cnt;
  run_rule(g_run.hsb, g_run.seen_good_hsb, c.missing_in, s);
  count_mode(c, m, s);
  if (m.relay4_ch17 + m.relay5_ch1820 == 1) ++c.partially_invalid;
  if (s == STATE_PROCESS) ++c.good;
  if (m.scan_sync == 1) ++c.bad_scan_sync;
  if (m.survival_heater_relay == 1) ++c.survival_heater;
  if (m.rom_check == 1) ++c.ROM_failed;
  if (m.ram_check == 1) ++c.RAM_failed;
  if (checksum_errors[0]) ++c.checksum_err;
}

// An engineering packet's unit: the run rule, except that a present packet counts as good
// without setting the shared flag.
void engineering_rule(run_state& r, eng_pkt_counts_struct& c, int32_t s) {
  if (s == STATE_MISSING) {
    count_missing(r, g_run.seen_good_vesk != 0, c.missing_in);
  } else {
    r.run_missing = 0;
    if (s == STATE_PROCESS) ++c.good;
  }
}

void qa_vesk(int32_t scanset_index, int32_t scan_index) {
  // 1. Engineering packets, with the flag as earlier scans left it.
  engineering_rule(g_run.r414, granhdr_vesk.apid_414_cnt, VESK_mode_flags.eng1_state);
  engineering_rule(g_run.r415, granhdr_vesk.apid_415_cnt, VESK_mode_flags.eng2_state);
  if (checksum_errors[96]) ++granhdr_vesk.apid_414_cnt.checksum_err;
  if (checksum_errors[97]) ++granhdr_vesk.apid_415_cnt.checksum_err;

  // 2. The 96 infrared and VIS states in scan order.
  const bool line_ok = scan_index >= 0 && scan_index < SCANS_PER_SCANSET && scanset_index >= 0 &&
                       scanset_index < CAL_SCANSET_SLOTS;
  int32_t ir[QA_VESK_ITEMS], vis[QA_VESK_ITEMS];
  for (int32_t p = 0; p < QA_VESK_ITEMS; ++p) {
    const int32_t view = qa_vesk_view_at(p);
    if (view < 0) {
      ir[p] = footprint_data_vesk[p - 4].geo.state;
      vis[p] = footprint_data_vis[p - 4].geo.state;
    } else if (line_ok) {
      ir[p] = calib_footprint_data_vesk[view][scan_index][scanset_index].state;
      vis[p] = calib_footprint_data_vis[view][scan_index][scanset_index].state;
    } else {
      ir[p] = vis[p] = STATE_MISSING;
    }
  }

  // 3. Land and ocean of the scene footprints, each by its own state.
  for (int32_t n = 0; n < VESK_FOOTPRINTS; ++n) {
    if (counts_surface(ir[n + 4])) count_surface(granhdr_vesk.head, footprint_data_vesk[n].geo.landFrac);
    if (counts_surface(vis[n + 4])) count_surface(granhdr_vis.head, footprint_data_vis[n].geo.landFrac);
  }

  // 4. State counts.
  for (int32_t p = 0; p < QA_VESK_ITEMS; ++p) count_state(granhdr_vesk.head, ir[p], "QA_processing(VESK)");
  for (int32_t p = 0; p < QA_VESK_ITEMS; ++p) count_state(granhdr_vis.head, vis[p], "QA_processing(Vis)");

  // 5. Photometric calibration (never reset within the run).
  if (xheader_vis.PhotoCalOn > 0.15f) granhdr_vis.HasPhotoCal = 1;

  // 6. Packet counts of the science and calibration APIDs.
  for (int32_t p = 0; p < QA_VESK_ITEMS; ++p) {
    const int32_t s = ir[p];
    vesk_pkt_counts_struct* c = &granhdr_vesk.apid_404_cnt;
    run_state* r = &g_run.r404;
    switch (qa_vesk_apid_at(p)) {
      case 405: c = &granhdr_vesk.apid_405_cnt; r = &g_run.r405; break;
      case 406: c = &granhdr_vesk.apid_406_cnt; r = &g_run.r406; break;
      case 407: c = &granhdr_vesk.apid_407_cnt; r = &g_run.r407; break;
      default: break;
    }
    if (s == STATE_PROCESS) g_run.seen_good_vesk = 1;
    if (s == STATE_MISSING) {
      count_missing(*r, g_run.seen_good_vesk != 0, c->missing_in);
      continue;
    }
    r->run_missing = 0;
    if (s == STATE_ERRONEOUS && VESK_mode_flags.illegal_mode)
      ++c->illegal_mode;
    else if (s == STATE_ERRONEOUS && VESK_mode_flags.eng1_absent)
      ++c->invalid_data;
    else if (s == STATE_ERRONEOUS && checksum_errors[p])
      ++c->checksum_err;
    else if (s == STATE_SPECIAL)
      ++c->special_cal;
    else if (s == STATE_PROCESS)
      ++c->good;
    else if (print_Level1A >= 1)
      vesk_msg(QA_UNEXPLAINED_BAD, "QA_processiing", p, qa_vesk_apid_at(p), scanset_index + 1, scan_index + 1);
  }

  // 7. DC restore in any module.
  const vesk_xheader& x = xheader_vesk;
  if (x.DpPvDcRstrM3 || x.DpPvDcRstrM4 || x.DpPvDcRstrM5 || x.DpPvDcRstrM6 || x.DpPvDcRstrM7 || x.DpPvDcRstrM8 ||
      x.DpPvDcRstrM9 || x.DpPvDcRstrM10)
    ++granhdr_vesk.DCRCount;
}

}  // namespace

int32_t qa_vesk_view_at(int32_t position) {
  switch (position) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 4;
    case 3: return 5;
    case 94: return 2;
    case 95: return 3;
    default: return -1;
  }
}

int32_t qa_vesk_apid_at(int32_t position) {
  switch (position) {
    case 0: case 1: case 94: case 95: return 405;
    case 2: return 406;
    case 3: return 407;
    default: return 404;
  }
}

int32_t qa_surface_kind(float land_fraction) {
  const double f = land_fraction;
  if (f > 0.9) return 1;
  if (f > -0.01 && f < 0.1) return 2;
  return 0;
}

void QA_init(int32_t instrument) {
  switch (instrument) {
    case 0:
      xheader_amsu = {};
      g_run.seen_good_a1 = g_run.seen_good_a2 = 0;
      g_run.a1 = g_run.a2 = {};
      break;
    case 1:
      xheader_vesk = {};
      g_run.seen_good_vesk = 0;
      g_run.r404 = g_run.r405 = g_run.r406 = g_run.r407 = g_run.r414 = g_run.r415 = {};
      break;
    case 2:
      xheader_hsb = {};
      g_run.seen_good_hsb = 0;
      g_run.hsb = {};
      break;
    default:
      break;
  }
}

void QA_processing(int32_t instrument, int32_t scanset_index, int32_t scan_index) {
  switch (instrument) {
    case 0: qa_amsu(); break;
    case 1:
    case 3: qa_vesk(scanset_index, scan_index); break;
    case 2: qa_hsb(); break;
    default:
      vesk_msg(L1A_BAD_INSTRUMENT, "QA_processing", instrument);
      vesk_abnormal_exit();
  }
}

void QA_final(int32_t instrument) {
  switch (instrument) {
    case 0:
      fold(g_run.a1, granhdr_amsu.amsu_a1_sci_cnt);
      fold(g_run.a2, granhdr_amsu.amsu_a2_sci_cnt);
      break;
    case 1: {
      vesk_granhdr& g = granhdr_vesk;
      fold(g_run.r404, g.apid_404_cnt);
      fold(g_run.r405, g.apid_405_cnt);
      fold(g_run.r406, g.apid_406_cnt);
      fold(g_run.r407, g.apid_407_cnt);
      fold(g_run.r414, g.apid_414_cnt);
      fold(g_run.r415, g.apid_415_cnt);
      break;
    }
    case 2: fold(g_run.hsb, granhdr_hsb.apid_342_cnt); break;
    default: break;
  }
}
