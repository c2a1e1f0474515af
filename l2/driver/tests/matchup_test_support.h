// Test support of the matchup-mode tests: zeroed C buffers, a writer's state for a matchup
// file of a given name, and the inventory metadata a matchup input needs.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "l2coef_files.h"
#include "matchup.h"

namespace matchup_support {

template <class T>
struct c_free {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using c_ptr = std::unique_ptr<T, c_free<T>>;
template <class T>
c_ptr<T> zeroed() {
  return c_ptr<T>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

// The state of a matchup file of our own name (as the input LID), every truth slot empty.
inline c_ptr<golf_io> file_state(const std::string& path, int32_t absent, truth_buffer* raobs) {
  c_ptr<golf_io> io = zeroed<golf_io>();
  io->lid = MATCH_LID_IN, io->file_id = -1, io->version = 1, io->name_given = 1;
  io->mcf_lid = io->mcf_lid2 = MATCH_LID_IN + 10000;
  io->absent = absent;
  io->raobs = raobs;
  std::snprintf(io->file_name, sizeof io->file_name, "%s", path.c_str());
  for (auto& row : io->slots)
    for (int32_t& v : row) v = -1;
  return io;
}

// The ".met" text of a matchup input: the output's inventory metadata takes its identity.
inline std::string input_met_text() {
  return l2coef::inventory_met_text({{"LocalGranuleID", "VESK.2003.06.15.088.L2.Match_RaOb.v5.0.0.0.T0.hdf"},
                                     {"SynopticTime", "T00Z"},
                                     {"SourceTypeVariant", "A"},
                                     {"SourceVersionCode", "5"},
                                     {"CorrelativeDataSource", "radiosondes"}});
}

}  // namespace matchup_support
