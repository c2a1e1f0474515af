// Steps of the level-1A driver: the places where the telemetry tables, the level-0 decoding
// (with the instrument modes and the spacecraft carry-out file), the geolocation, the quality
// summaries and the infrared engineering summary plug into the scan loop. The driver calls
// only these; each forwards to the module that does the work. Where a module is not part of
// the program yet, its step does what a run without level-0 files, without a carry-out file
// and without ephemeris files does: every record of the scan missing, with the fill values of
// a missing packet, the geolocation fields filled and flagged bad-input, the states counted.
#pragma once
#include <cstdint>

#include "pgs_types.h"

struct dmap_node;

// Polynomial and calibration-curve tables of the instrument group.
void l1a_step_load_conversion_tables(int32_t instrument);
// Data map of the group into *map; returns 0 or a status (the driver then ends the run).
int32_t l1a_step_init_dmap(int32_t instrument, dmap_node* map);
// Mnemonic index records of the data map.
void l1a_step_init_mnemonics(dmap_node* map);
// Whether the engineering conversion picks side-A or side-B curves by the electronics board
// of each engineering packet: only for the infrared group (instrument 1).
void l1a_step_board_rule(int32_t instrument);
void l1a_step_free_dmap(dmap_node* map);
// Opens the spacecraft carry-out file of the run, if any (a file that begins after
// granule_stop, TAI93, counts as absent).
void l1a_step_init_carryout(double granule_stop);

// Geolocation: start-up once per run (0, GEO_NO_EPHEMERIS_FILES, GEO_NO_ATTITUDE_FILES or a
// fatal status), one scan (0-based scan set and scan; non-zero on a problem), the granule's
// values after the last scan.
pgs_status l1a_step_geo_init(int32_t instrument);
pgs_status l1a_step_geo_scan(int32_t scanset_index, int32_t scan_index);
pgs_status l1a_step_geo_final();

// Start of the level-0 decoding of the run: the decoding's run state (level0.h) afresh, with
// the engineering summary receiving the infrared engineering packets.
void l1a_step_level0_init();
// Level-0 decoding of one scan (0-based scan set and scan), with the instrument modes, the
// scan's nadir time and then the carry-out values of the scan. `last` is 1 for the last scan
// of the granule. Returns 0, or a negative value when the decoding failed (the run goes on).
int32_t l1a_step_level0(int32_t instrument, double scan_start, int32_t scanset_index,
                        int32_t scan_index, dmap_node* map, uint8_t* packet, int32_t last);

// Quality summaries: counters cleared at start-up, one scan added, the runs that reach the
// end of the granule folded after the last scan.
void l1a_step_qa_init(int32_t instrument);
void l1a_step_qa_scan(int32_t instrument, int32_t scanset_index, int32_t scan_index);
void l1a_step_qa_final(int32_t instrument);

// Infrared engineering summary of the granule (instrument group 1), after the last scan.
void l1a_step_eng_archive();

// Bytes of the level-0 packet buffer the driver hands to the decoding.
inline constexpr int L1A_PACKET_BUFFER = 8200;
