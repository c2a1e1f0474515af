// Byte order of the level-1B footprint records: each record is a list of runs of equal-width
// elements (the head's doubles, floats, words, half-words; the per-channel arrays), swapped
// element by element.
#include "l1b_footprint_swap.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <initializer_list>

namespace {

struct run {
  size_t offset, bytes, width;
};

// The footprint head up to its text (bytes 0-105), common to every footprint record.
constexpr run HEAD[] = {
    {offsetof(footprint_geo, Time), 24, 8},
    {offsetof(footprint_geo, utc_sec), offsetof(footprint_geo, zengeoqa) - offsetof(footprint_geo, utc_sec), 4},
    {offsetof(footprint_geo, zengeoqa), 6, 2},
};
// The head's state word of the infrared and VIS records.
constexpr run STATE = {offsetof(footprint_geo, state), 4, 4};

void swap_run(unsigned char* p, const run& r) {
  for (size_t i = 0; i + r.width <= r.bytes; i += r.width) std::reverse(p + r.offset + i, p + r.offset + i + r.width);
}

template <class R>
void swap_records(R* records, const int32_t& count, std::initializer_list<run> body, bool state) {
  if constexpr (std::endian::native == std::endian::big) return;
  if (records == nullptr) return;
  for (int32_t k = 0; k < count; ++k) {
    auto* p = reinterpret_cast<unsigned char*>(records + k);
    for (const run& r : HEAD) swap_run(p, r);
    if (state) swap_run(p, STATE);
    for (const run& r : body) swap_run(p, r);
  }
}

}  // namespace

void amsu_l1b_footprint_swap(amsu_l1b_footprint* records, const int32_t& count) {
  constexpr size_t at = offsetof(amsu_l1b_footprint, brightness_temp);
  swap_records(records, count, {{at, sizeof(amsu_l1b_footprint) - at, 4}}, false);
}

void hsb_l1b_footprint_swap(hsb_l1b_footprint* records, const int32_t& count) {
  constexpr size_t at = offsetof(hsb_l1b_footprint, brightness_temp);
  swap_records(records, count, {{at, sizeof(hsb_l1b_footprint) - at, 4}}, false);
}

void vesk_l1b_footprint_swap(vesk_l1b_footprint* records, const int32_t& count) {
  using V = vesk_l1b_footprint;
  swap_records(records, count,
               {{offsetof(V, nfill_chan), 12, 4},
                {offsetof(V, radiances), sizeof(V::radiances), 4},
                {offsetof(V, vesk_tune_cor), sizeof(V::vesk_tune_cor), 4},
                {offsetof(V, CldClearParam), sizeof(V) - offsetof(V, CldClearParam), 4}},
               true);
}

void vis_l1b_footprint_swap(vis_l1b_footprint* records, const int32_t& count) {
  using V = vis_l1b_footprint;
  swap_records(records, count,
               {{offsetof(V, cornerlats), offsetof(V, bright_index) - offsetof(V, cornerlats), 4},
                {offsetof(V, bright_index), 4, 2},
                {offsetof(V, PrelimCldFracVis), offsetof(V, PrelimCldMapVis) - offsetof(V, PrelimCldFracVis), 4},
                {offsetof(V, radiances), sizeof(V::radiances), 4}},
               true);
}
