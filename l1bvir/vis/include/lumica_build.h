// The VIS build of the level-1B driver (`lumica`): its table and the hooks in it.
#pragma once
#include <cstdint>

#include "l1b_driver.h"

extern const l1b_build lumica_build;

// Hooks of the table, by name for tests.
void vis_clear_headers();
// Phase "Initialize Level-1B": init_calc_coefs_vis, then the driver calls
// vis_init_statistics: every statistic of granhdr_vis from the QA limits (vis_qa).
pgs_status vis_init_coefs();
void vis_init_statistics();
pgs_status vis_calc_coefs();
// The level-1A line could not be read: its 90 footprints are missing.
void vis_l1a_line_missing();
int32_t vis_calibrate_line(int32_t index, int32_t scan_set, int32_t scan, int32_t* spectral_switch);
// The line's extended headers (the three-granule copies of the line, OpMode from the
// infrared header, the line's offsets and their errors), then vis_QA; at the granule end the
// statistics are finished and the quality flag set.
void vis_line_quality(int32_t index, int32_t scan, bool granule_end);
// Inventory-metadata values of the VIS level-1B products (the dark and bright footprint
// counts); 0 for any other product.
int32_t vis_met_header_reader(int32_t product_lid, void* granule_header, met_header_values* values);
