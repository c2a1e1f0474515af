// The three-granule store: the previous, current and next level-1A granule of the instrument,
// read line by line through the level-1A product tables.
#include <cstring>

#include "file_lookup.h"
#include "l1a_tables.h"
#include "mw_input.h"
#include "mw_instrument.h"
#include "pge.h"
#include "status_codes.h"
#include "swath_io.h"
#include "vesk_msg.h"

scanline_header mwAmsuHeaderStore[MW_STORE_LINES];
amsu_xheader mwAmsuXheaderStore[MW_STORE_LINES];
amsu_l1a_footprint mwAmsuFootprintStore[MW_STORE_LINES][AMSU_FOOTPRINTS];
scanline_header mwHsbHeaderStore[MW_STORE_LINES][SCANS_PER_SCANSET];
hsb_xheader mwHsbXheaderStore[MW_STORE_LINES][SCANS_PER_SCANSET];
hsb_l1a_footprint mwHsbFootprintStore[MW_STORE_LINES][SCANS_PER_SCANSET][HSB_FOOTPRINTS];

int32_t first_valid_scanset = 1;
int32_t first_scanset_to_calibrate = 1;
int32_t last_scanset_to_calibrate = 1;
int32_t last_valid_scanset = 1;

mwGranulesPresent mwGranPresent = {0, 0, "None"};

namespace {

constexpr const char* k_module = "ReadCalFtptsMW";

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

// Reads the granule `flags` away from the run's granule (0 current, GRAN_PREVIOUS,
// GRAN_NEXT) into the store lines after `offset`. Returns its scan sets, or -1 when it is not
// listed or cannot be read, or is refused for its scan-set count (logged).
int32_t read_granule(int32_t flags, int32_t offset, const char* which) {
  const mw_instrument& in = mwInst();
  int32_t version = 0;
  if (l1a_granule_file(in.l1aLid, flags, &version) != 0) return -1;
  int32_t scansets = 1;
  for (int32_t j = 1; j <= scansets; ++j)
    for (int32_t k = 1; k <= in.scansPerScanset; ++k) {
      clear_line_buffers();
      if (read_scanline(j, k, &scansets, in.l1aLid, in.l1aDesc, SWATH_FORM_HDFEOS, offset, nullptr, &version) != 0)
        return -1;
      if (j == 1 && k == 1) {
        // The store holds 45 scan sets per granule, and the header's count is what the
        // granule's attributes carry on.
        const int32_t claimed = mwGranuleHead().num_scansets;
        if (scansets > MW_GRANULE_MAX_SCANSETS || claimed != scansets) {
          vesk_msg(MW_L1A_SCANSET_COUNT, k_module, which, claimed, scansets, MW_GRANULE_MAX_SCANSETS);
          read_scanline_close(in.l1aDesc);
          return -1;
        }
      }
      store_line(offset + j, k);
    }
  return scansets;
}

// Scan sets of a neighbour granule: 0 when it is missing, unreadable or empty.
int32_t read_neighbour(int32_t flags, int32_t offset, const char* which) {
  if (print_Level1B >= 1) vesk_msg(MW_L1A_GRANULE, k_module, which);
  const int32_t n = read_granule(flags, offset, which);
  if (n < 0) {
    vesk_msg(MW_L1A_NEIGHBOUR_MISSING, k_module, which);
    return 0;
  }
  if (mwGranuleHead().num_scansets < 1) {
    vesk_msg(MW_L1A_NO_SCANSETS, k_module, mwGranuleHead().num_scansets, which);
    return 0;
  }
  return mwGranuleHead().num_scansets;
}

}  // namespace

granhdr_common& mwGranuleHead() { return is_amsu() ? granhdr_amsu.head : granhdr_hsb.head; }

pgs_status ReadCalFtptsMW() {
  first_valid_scanset = first_scanset_to_calibrate = last_scanset_to_calibrate = last_valid_scanset = 1;
  if (Execute_Instrument != mw_amsu.executeInstrument && Execute_Instrument != mw_hsb.executeInstrument) {
    vesk_msg(MW_L1A_BAD_INSTRUMENT, k_module, Execute_Instrument);
    vesk_fatal_exit();
  }
  clear_store();

  // Previous granule.
  const int32_t p = read_neighbour(GRAN_PREVIOUS, 0, "previous");
  if (print_Level1B >= 2) vesk_msg(MW_L1A_PREV_SCANSETS, k_module, p);
  first_scanset_to_calibrate = p + 1;

  // Current granule.
  pgs_status status = 0;
  if (print_Level1B >= 1) vesk_msg(MW_L1A_GRANULE, k_module, "current");
  int32_t g = read_granule(0, p, "current");
  if (g < 0) {
    vesk_msg(MW_L1A_CURRENT_MISSING, k_module, granule_number);
    status = MW_L1A_CURRENT_MISSING;
    g = 0;
  } else if (mwGranuleHead().num_scansets < 1) {
    vesk_msg(MW_L1A_NO_SCANSETS, k_module, mwGranuleHead().num_scansets, "current");
    g = 0;
  } else {
    g = mwGranuleHead().num_scansets;
  }
  granule_size = g;
  last_scanset_to_calibrate = p + g;
  // The current granule's attributes are those of the level-1B granule.
  const amsu_granhdr kept_amsu = granhdr_amsu;
  const hsb_granhdr kept_hsb = granhdr_hsb;
  const scanline_header kept_cal_header = calib_footprint_header_data[Execute_Instrument];

  // Next granule.
  const int32_t n = status == 0 ? read_neighbour(GRAN_NEXT, p + g, "next") : 0;
  last_valid_scanset = p + g + n;

  granhdr_amsu = kept_amsu;
  granhdr_hsb = kept_hsb;
  calib_footprint_header_data[Execute_Instrument] = kept_cal_header;
  mwGranPresent.prevPresent = p > 0;
  mwGranPresent.nextPresent = n > 0;
  std::snprintf(mwGranPresent.text, sizeof mwGranPresent.text, "%s",
                p > 0 ? (n > 0 ? "All" : "Prev") : (n > 0 ? "Next" : "None"));
  return status;
}

pgs_status get3L1aGranules(scanWindow* w) {
  static const char* const module = "get3L1aGranules";
  if (print_Level1B >= 3) vesk_msg(MW_L1A_START, module);
  if (ReadCalFtptsMW() != 0) {
    vesk_msg(MW_L1A_INPUT_FAILED, module);
    return MW_RUN_FATAL;
  }
  std::snprintf(mwGranuleHead().processing_level, sizeof mwGranuleHead().processing_level, "%s", "Level1B");
  const int32_t per = mwInst().scansPerScanset;
  w->firstValidLine = first_valid_scanset;
  w->lastValidLine = last_valid_scanset;
  w->firstCalLine = first_scanset_to_calibrate;
  w->lastCalLine = last_scanset_to_calibrate;
  w->prevScans = (first_scanset_to_calibrate - first_valid_scanset) * per;
  w->nextScans = (last_valid_scanset - last_scanset_to_calibrate) * per;
  w->firstValid = (first_valid_scanset - first_scanset_to_calibrate) * per;
  w->lastValid = (last_valid_scanset - first_scanset_to_calibrate) * per + (per - 1);
  w->nScans = (last_scanset_to_calibrate - first_scanset_to_calibrate + 1) * per;
  if (last_scanset_to_calibrate < first_scanset_to_calibrate) {
    vesk_msg(MW_L1A_NOTHING, module, first_scanset_to_calibrate, last_scanset_to_calibrate);
    return MW_RUN_FATAL;
  }
  if (print_Level1B >= 3)
    vesk_msg(MW_L1A_WINDOW, module, w->firstValidLine, w->lastValidLine, w->firstCalLine, w->lastCalLine, w->nScans,
             w->firstValid, w->lastValid);
  return 0;
}
