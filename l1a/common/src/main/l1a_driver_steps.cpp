// Steps of the level-1A driver, each forwarding to the module that does its work. A module
// that is not part of the program yet is stood in for by the run without its input
// (l1a_interim.h); replacing such a line by the module's call is all it takes to plug the
// module in:
//   level-0 decoding   l1a_step_level0         -> process_level0_Data
//   carry-out file     l1a_step_init_carryout  -> init_carryout
//   geolocation        l1a_step_geo_*          -> geo_init, geo_processing, geo_final (with the
//                                                 geolocation state and granule store here)
//   quality summaries  l1a_step_qa_*           -> QA_init, QA_processing, QA_final
//   engineering file   l1a_step_eng_archive    -> write_vesk_eng_archive
#include "l1a_steps.h"

#include "dmap.h"
#include "eu_convert.h"
#include "l1a_interim.h"
#include "mnemonics.h"

namespace {
int32_t g_instrument = 0;
}

void l1a_step_load_conversion_tables(int32_t instrument) {
  load_polyconv();
  load_calcurve(instrument);
}

int32_t l1a_step_init_dmap(int32_t instrument, dmap_node* map) { return init_dmap(instrument, map); }

void l1a_step_init_mnemonics(dmap_node* map) { init_mnemonics(map); }

void l1a_step_free_dmap(dmap_node* map) { free_dmap(map); }

void l1a_step_init_carryout() { l1a_interim_init_carryout(); }

pgs_status l1a_step_geo_init(int32_t instrument) {
  g_instrument = instrument;
  return l1a_interim_geo_init(instrument);
}

pgs_status l1a_step_geo_scan(int32_t scanset_index, int32_t scan_index) {
  return l1a_interim_geo_scan(g_instrument, scanset_index, scan_index);
}

pgs_status l1a_step_geo_final() { return l1a_interim_geo_final(); }

int32_t l1a_step_level0(int32_t instrument, double scan_start, int32_t scanset_index,
                        int32_t scan_index, dmap_node* map, uint8_t* packet, int32_t last) {
  (void)scan_start;
  (void)map;
  (void)packet;
  (void)last;
  l1a_interim_scan_without_packets(instrument, scanset_index, scan_index);
  return 0;
}

void l1a_step_qa_init(int32_t instrument) { l1a_interim_qa_init(instrument); }

void l1a_step_qa_scan(int32_t instrument, int32_t scanset_index, int32_t scan_index) {
  l1a_interim_qa_scan(instrument, scanset_index, scan_index);
}

void l1a_step_qa_final(int32_t instrument) { l1a_interim_qa_final(instrument); }

void l1a_step_eng_archive() {}
