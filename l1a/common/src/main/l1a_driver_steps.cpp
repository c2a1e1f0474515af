// Steps of the level-1A driver, each forwarding to the module that does its work:
//   level-0 decoding   l1a_step_level0_init, l1a_step_level0
//                                              -> process_level0_Data (the decoding's run state
//                                                 lives here; its engineering packets go to
//                                                 vesk_eng_archive), then carryout
//   carry-out file     l1a_step_init_carryout  -> init_carryout
//   geolocation        l1a_step_geo_*          -> geo_init, geo_processing, geo_final (the
//                                                 geolocation state and granule store live here)
//   quality summaries  l1a_step_qa_*           -> QA_init, QA_processing, QA_final
//   engineering file   l1a_step_eng_archive    -> write_vesk_eng_archive
#include "l1a_steps.h"

#include "carryout.h"
#include "dmap.h"
#include "eng_archive.h"
#include "eu_convert.h"
#include "geo.h"
#include "ir_unpack.h"
#include "level0.h"
#include "mnemonics.h"
#include "qa_summary.h"

namespace {
// Geolocation state of the run and geolocation store of the granule.
GeoAnc g_geo_state;
GeoGranStore g_granule_geo;
bool g_geo_ready = false;
// Run state of the level-0 decoding.
l1a_decode_run g_decode;
}  // namespace

void l1a_step_load_conversion_tables(int32_t instrument) {
  load_polyconv();
  load_calcurve(instrument);
}

int32_t l1a_step_init_dmap(int32_t instrument, dmap_node* map) { return init_dmap(instrument, map); }

void l1a_step_init_mnemonics(dmap_node* map) {
  init_mnemonics(map);
  // The infrared scene and calibration-view unpackers read their counts from the packets.
  ir_unpack_prepare(map);
}

void l1a_step_board_rule(int32_t instrument) { EDCBoardApplicable = instrument == 1 ? 1 : 0; }

void l1a_step_free_dmap(dmap_node* map) { free_dmap(map); }

void l1a_step_init_carryout(double granule_stop) { init_carryout(granule_stop); }

// Geolocation serves the groups 0 (AMSU-A), 1 (infrared with VIS) and 2 (HSB). A run of
// another instrument index is ended by the level-0 decoding at its first scan (message
// 90935335), before any geolocation of a scan; its start-up leaves the geolocation unset.
static bool geo_group(int32_t instrument) { return instrument >= 0 && instrument <= 2; }

pgs_status l1a_step_geo_init(int32_t instrument) {
  g_granule_geo = GeoGranStore{};
  g_geo_ready = false;
  if (!geo_group(instrument)) return 0;
  const pgs_status st = geo_init(g_geo_state, instrument);
  g_geo_ready = st == 0 || st == GEO_NO_EPHEMERIS_FILES || st == GEO_NO_ATTITUDE_FILES;
  return st;
}

pgs_status l1a_step_geo_scan(int32_t scanset_index, int32_t scan_index) {
  if (!g_geo_ready) return GEO_INIT_FATAL;
  return geo_processing(g_geo_state, scanset_index, scan_index, g_granule_geo);
}

pgs_status l1a_step_geo_final() {
  if (!g_geo_ready) return GEO_INIT_FATAL;
  return geo_final(g_geo_state, g_granule_geo);
}

int32_t l1a_step_level0(int32_t instrument, double scan_start, int32_t scanset_index,
                        int32_t scan_index, dmap_node* map, uint8_t* packet, int32_t last) {
  const int32_t st = process_level0_Data(g_decode, instrument, scan_start, scanset_index, scan_index, map, packet, last);
  // The carry-out values of the scan, after its mode processing.
  carryout(instrument, scan_start, scan_index, scanset_index);
  return st;
}

void l1a_step_level0_init() {
  g_decode = l1a_decode_run{};
  g_decode.eng_packet = vesk_eng_archive;
}

void l1a_step_qa_init(int32_t instrument) { QA_init(instrument); }

void l1a_step_qa_scan(int32_t instrument, int32_t scanset_index, int32_t scan_index) {
  QA_processing(instrument, scanset_index, scan_index);
}

void l1a_step_qa_final(int32_t instrument) { QA_final(instrument); }

void l1a_step_eng_archive() { write_vesk_eng_archive(); }
