// Readers of numbered units, one kept per unit (see fortran_io.h).
#include <string>

#include "fortran_io.h"
#include "pgs_io_unit.h"

namespace fortio {

namespace {

// Hands out the reader of a unit and keeps it between calls, so reading goes on where it stopped.
// A changed serial, or a reader that is no longer attached, makes it attach to the unit's current
// stream.
template <class R>
struct unit_slot {
  R reader;
  uint64_t serial = 0;
};

template <class R>
R& unit_reader(int32_t unit, int32_t want_mode, const char* form) {
  static unit_slot<R> slots[PGS_IO_UNIT_COUNT];
  // Shared by all failing calls for one reader type, so the next failure replaces its message.
  static R none;
  pgs_io_unit_info info{};
  if (!pgs_io_unit_stream(unit, &info)) {
    none.detach("unit " + std::to_string(unit) + " is not open");
    return none;
  }
  if (info.mode != want_mode) {
    none.detach("unit " + std::to_string(unit) + " (" + info.path + ") is not open for " + form + " reading");
    return none;
  }
  unit_slot<R>& s = slots[unit - PGS_IO_UNIT_FIRST];
  if (s.serial != info.serial || !s.reader.attached()) {
    s.reader.attach(info.stream, info.path);
    s.serial = info.serial;
  }
  return s.reader;
}

}  // namespace

text_reader& text_unit(int32_t unit) { return unit_reader<text_reader>(unit, PGSd_IO_Gen_RSeqFrm, "formatted"); }

binary_reader& binary_unit(int32_t unit) {
  return unit_reader<binary_reader>(unit, PGSd_IO_Gen_RSeqUnf, "unformatted");
}

}  // namespace fortio
