// Byte order of the level-1B footprint records as files store them: big-endian field by
// field. The same call converts both ways; nothing is done on a big-endian machine. Text and
// reserved bytes are left as they are.
#pragma once
#include <cstdint>

#include "l1b_footprints.h"

void amsu_l1b_footprint_swap(amsu_l1b_footprint* records, const int32_t& count);
void hsb_l1b_footprint_swap(hsb_l1b_footprint* records, const int32_t& count);
void vesk_l1b_footprint_swap(vesk_l1b_footprint* records, const int32_t& count);
void vis_l1b_footprint_swap(vis_l1b_footprint* records, const int32_t& count);
