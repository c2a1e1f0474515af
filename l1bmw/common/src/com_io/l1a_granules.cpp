// The three-granule store: the previous, current and next level-1A granule of the instrument,
// read line by line through the level-1A product tables.
#include <cstdio>
#include <cstring>

#include "file_lookup.h"
#include "l1a_tables.h"
#include "mw_input.h"
#include "mw_instrument.h"
#include "pge.h"
#include "status_codes.h"
#include "swath_io.h"
#include "three_granules.h"
#include "vesk_msg.h"

// The first index of each store is the scan set, counted from 0. HSB has a second index for the
// scan within the set, while AMSU has one scan per set and needs none.
scanline_header mwAmsuHeaderStore[MW_STORE_LINES];
amsu_xheader mwAmsuXheaderStore[MW_STORE_LINES];
amsu_l1a_footprint mwAmsuFootprintStore[MW_STORE_LINES][AMSU_FOOTPRINTS];
scanline_header mwHsbHeaderStore[MW_STORE_LINES][SCANS_PER_SCANSET];
hsb_xheader mwHsbXheaderStore[MW_STORE_LINES][SCANS_PER_SCANSET];
hsb_l1a_footprint mwHsbFootprintStore[MW_STORE_LINES][SCANS_PER_SCANSET][HSB_FOOTPRINTS];

mwGranulesPresent mwGranPresent = {0, 0, "None"};

namespace {

constexpr const char* k_module = "ReadCalFtptsMW";

// Helpers below treat anything that is not AMSU as HSB, which is why ReadCalFtptsMW rejects other
// instruments before calling them.
bool is_amsu() { return Execute_Instrument == mw_amsu.executeInstrument; }

// Clears the level-1A line buffers the reader fills (the calibration views land in the
// three-granule arrays directly).
void clear_line_buffers() {
  if (is_amsu()) {
    std::memset(&header_data_amsu, 0, sizeof header_data_amsu);
    std::memset(&xheader_amsu, 0, sizeof xheader_amsu);
    std::memset(footprint_data_amsu, 0, sizeof footprint_data_amsu);
  } else {
    std::memset(&header_data_hsb, 0, sizeof header_data_hsb);
    std::memset(&xheader_hsb, 0, sizeof xheader_hsb);
    std::memset(footprint_data_hsb, 0, sizeof footprint_data_hsb);
  }
}

// Copies the line just read into store line `line` (1-based), scan `scan`.
void store_line(int32_t line, int32_t scan) {
  if (is_amsu()) {
    mwAmsuHeaderStore[line - 1] = header_data_amsu;
    mwAmsuXheaderStore[line - 1] = xheader_amsu;
    std::memcpy(mwAmsuFootprintStore[line - 1], footprint_data_amsu, sizeof footprint_data_amsu);
  } else {
    mwHsbHeaderStore[line - 1][scan - 1] = header_data_hsb;
    mwHsbXheaderStore[line - 1][scan - 1] = xheader_hsb;
    std::memcpy(mwHsbFootprintStore[line - 1][scan - 1], footprint_data_hsb, sizeof footprint_data_hsb);
  }
}

// Clears the stores, granule header and calibration views of the selected instrument only. The
// views need it here because clear_line_buffers does not touch them, and values from an earlier
// read would otherwise remain.
void clear_store() {
  if (is_amsu()) {
    std::memset(&granhdr_amsu, 0, sizeof granhdr_amsu);
    std::memset(mwAmsuHeaderStore, 0, sizeof mwAmsuHeaderStore);
    std::memset(mwAmsuXheaderStore, 0, sizeof mwAmsuXheaderStore);
    std::memset(mwAmsuFootprintStore, 0, sizeof mwAmsuFootprintStore);
    std::memset(cal_ftpt_amsu, 0, sizeof cal_ftpt_amsu);
  } else {
    std::memset(&granhdr_hsb, 0, sizeof granhdr_hsb);
    std::memset(mwHsbHeaderStore, 0, sizeof mwHsbHeaderStore);
    std::memset(mwHsbXheaderStore, 0, sizeof mwHsbXheaderStore);
    std::memset(mwHsbFootprintStore, 0, sizeof mwHsbFootprintStore);
    std::memset(cal_ftpt_hsb, 0, sizeof cal_ftpt_hsb);
  }
}

// The messages of the read: granules named "previous", "current", "next".
void report_granule(granule_event event, granule_which which, int32_t count, int32_t /*offset*/) {
  const char* name = granule_which_name(which);
  switch (event) {
    case granule_event::reading:
      if (print_Level1B >= 1) vesk_msg(MW_L1A_GRANULE, k_module, name);
      break;
    case granule_event::read:
      break;
    case granule_event::absent:
      // A missing current granule is reported by its number with its own code, a missing neighbour
      // by name.
      if (which == GRANULE_CURRENT) vesk_msg(MW_L1A_CURRENT_MISSING, k_module, granule_number);
      else vesk_msg(MW_L1A_NEIGHBOUR_MISSING, k_module, name);
      break;
    case granule_event::empty:
      vesk_msg(MW_L1A_NO_SCANSETS, k_module, count, name);
      break;
  }
}

}  // namespace

// Returns a reference to the live header of the selected instrument, so writing through it changes
// the granule's attributes.
granhdr_common& mwGranuleHead() { return is_amsu() ? granhdr_amsu.head : granhdr_hsb.head; }

// Configures the shared three-granule reader for the selected instrument and runs it. The lines
// arrive through the callbacks clear_line_buffers and store_line, and the granule's attributes
// through the header that reader.head points to.
pgs_status ReadCalFtptsMW() {
  first_valid_scanset = first_scanset_to_calibrate = last_scanset_to_calibrate = last_valid_scanset = 1;
  // This check has to precede clear_store and the header lookup, both of which would take an
  // unknown instrument for HSB.
  if (Execute_Instrument != mw_amsu.executeInstrument && Execute_Instrument != mw_hsb.executeInstrument) {
    vesk_msg(MW_L1A_BAD_INSTRUMENT, k_module, Execute_Instrument);
    vesk_fatal_exit();
  }
  // Comes before the read, since it also zeroes the granule header that the read fills.
  clear_store();

  const mw_instrument& in = mwInst();
  three_granule_reader reader{};
  reader.module = k_module;
  reader.lid = in.l1aLid;
  reader.descriptor = in.l1aDesc;
  reader.scans_per_scanset = in.scansPerScanset;
  reader.store_slots = MW_STORE_LINES;
  reader.head = &mwGranuleHead();
  // The current granule's attributes are those of the level-1B granule.
  if (is_amsu()) reader.keep[0] = {&granhdr_amsu, sizeof granhdr_amsu};
  else reader.keep[0] = {&granhdr_hsb, sizeof granhdr_hsb};
  reader.keep[1] = {&calib_footprint_header_data[Execute_Instrument], sizeof(scanline_header)};
  // A current granule without a scan set holds no line: get3L1aGranules ends the run.
  reader.empty_current_holds_slot = false;
  reader.clear_line = clear_line_buffers;
  reader.store_line = store_line;
  reader.report = report_granule;

  three_granule_counts counts;
  const pgs_status status = read_three_granules(reader, true, true, &counts);
  if (print_Level1B >= 2) vesk_msg(MW_L1A_PREV_SCANSETS, k_module, counts.previous);
  // A neighbour counts as present only if it supplied at least one scan set, so one that exists
  // but is empty is treated like a missing one.
  mwGranPresent.prevPresent = counts.previous > 0;
  mwGranPresent.nextPresent = counts.next > 0;
  std::snprintf(mwGranPresent.text, sizeof mwGranPresent.text, "%s",
                granules_present_text(counts.previous > 0, counts.next > 0));
  // All failures of the reader become this one code; get3L1aGranules tests only whether it is
  // zero.
  return status != 0 ? MW_L1A_CURRENT_MISSING : 0;
}

// Loads the granules and turns the scan-set limits left in the globals into a scan window. Line
// fields keep the store's scan-set numbers, while firstValid and lastValid are scan indices
// relative to the first scan to calibrate.
pgs_status get3L1aGranules(scanWindow* w) {
  static const char* const module = "get3L1aGranules";
  if (print_Level1B >= 3) vesk_msg(MW_L1A_START, module);
  if (ReadCalFtptsMW() != 0) {
    vesk_msg(MW_L1A_INPUT_FAILED, module);
    return MW_RUN_FATAL;
  }
  // Must follow the read: the header is cleared and refilled there, and the level-1A label would
  // otherwise carry over to the level-1B granule.
  std::snprintf(mwGranuleHead().processing_level, sizeof mwGranuleHead().processing_level, "%s", "Level1B");
  const int32_t per = mwInst().scansPerScanset;
  w->firstValidLine = first_valid_scanset;
  w->lastValidLine = last_valid_scanset;
  w->firstCalLine = first_scanset_to_calibrate;
  w->lastCalLine = last_scanset_to_calibrate;
  // With valid scan sets 1 to 49, calibrated sets 3 to 47 and 3 scans per set, there are (3 - 1) x
  // 3 = 6 earlier scans and (49 - 47) x 3 = 6 later ones.
  w->prevScans = (first_scanset_to_calibrate - first_valid_scanset) * per;
  w->nextScans = (last_valid_scanset - last_scanset_to_calibrate) * per;
  // Zero is the first calibrated scan, so scans of the previous granule have negative indices: (1
  // - 3) x 3 = -6 in the same example.
  w->firstValid = (first_valid_scanset - first_scanset_to_calibrate) * per;
  // The added per - 1 reaches the last scan of the last set: (49 - 3) x 3 + 2 = 140. That fits
  // nScans = 135, which puts the calibrated scans at 0 to 134 and the six later ones at 135 to
  // 140.
  w->lastValid = (last_valid_scanset - first_scanset_to_calibrate) * per + (per - 1);
  w->nScans = (last_scanset_to_calibrate - first_scanset_to_calibrate + 1) * per;
  // An empty range ends the run here. The window has been filled by then, but its nScans is zero
  // or negative, so callers must check the status before using it.
  if (last_scanset_to_calibrate < first_scanset_to_calibrate) {
    vesk_msg(MW_L1A_NOTHING, module, first_scanset_to_calibrate, last_scanset_to_calibrate);
    return MW_RUN_FATAL;
  }
  if (print_Level1B >= 3)
    vesk_msg(MW_L1A_WINDOW, module, w->firstValidLine, w->lastValidLine, w->firstCalLine, w->lastCalLine, w->nScans,
             w->firstValid, w->lastValid);
  return 0;
}
