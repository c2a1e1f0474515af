// The final retrieval's work records of the scan set and their byte-order conversion.
#include "ret_parm.h"

#include <algorithm>
#include <bit>

ret_parm lzorb_ret_data[L2_FOOTPRINTS];
int32_t sizeof_ret_parm;

namespace {

// A run of elements of one width inside a record: [offset, offset + bytes).
struct swap_run {
  size_t offset;
  size_t bytes;
  size_t width;
};

// The numeric runs of an infrared spot (vesk_l1b_footprint); texts, flag bytes and reserved
// bytes stay as they are.
constexpr swap_run SPOT_RUNS[] = {
    {0, 24, 8},                                                  // Time, Latitude, Longitude
    {24, 76, 4},                                                 // angles .. ftptgeoqa
    {100, 6, 2},                                                 // zengeoqa, demgeoqa, sun_glint_distance
    {offsetof(footprint_geo, state), 16, 4},                     // state, nfill_chan, Rdiff_*
    {offsetof(vesk_l1b_footprint, radiances), sizeof(float) * VESK_CHANNELS, 4},
    {offsetof(vesk_l1b_footprint, vesk_tune_cor), sizeof(float) * VESK_CHANNELS, 4},
    {offsetof(vesk_l1b_footprint, CldClearParam), 40, 4},        // CldClearParam, last_word
};
static_assert(offsetof(vesk_l1b_footprint, SceneInhomogeneous) == 132 && offsetof(footprint_geo, state) == 116);

// The numeric runs of ret_parm ahead of the spots.
constexpr swap_run HEAD_RUNS[] = {
    {0, offsetof(ret_parm, etavar), 4},
    {offsetof(ret_parm, etavar), offsetof(ret_parm, clear_lw) - offsetof(ret_parm, etavar), 8},
    {offsetof(ret_parm, clear_lw), offsetof(ret_parm, spots) - offsetof(ret_parm, clear_lw), 4},
};

void swap_runs(unsigned char* base, const swap_run* runs, size_t n) {
  for (size_t r = 0; r < n; ++r)
    for (size_t i = 0; i + runs[r].width <= runs[r].bytes; i += runs[r].width) {
      unsigned char* e = base + runs[r].offset + i;
      std::reverse(e, e + runs[r].width);
    }
}

}  // namespace

void ret_parm_swap(ret_parm* records, const int32_t& count) {
  if constexpr (std::endian::native == std::endian::big) return;
  if (count < 1 || records == nullptr) return;
  for (int32_t i = 0; i < count; ++i) {
    auto* p = reinterpret_cast<unsigned char*>(records + i);
    swap_runs(p, HEAD_RUNS, std::size(HEAD_RUNS));
    for (vesk_l1b_footprint& s : records[i].spots)
      swap_runs(reinterpret_cast<unsigned char*>(&s), SPOT_RUNS, std::size(SPOT_RUNS));
  }
}
