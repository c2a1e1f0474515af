// Start-up reading of the three ancillary calibration files.
#include <cstring>

#include "file_lookup.h"
#include "mw_anc.h"
#include "mw_instrument.h"
#include "param_file.h"
#include "pge.h"
#include "status_codes.h"
#include "vesk_msg.h"

namespace {

using file_reader = pgs_status (*)(FILE*, mwAncData*);

// Adapts the space-view reader, which fills only the spaceSL member, to the file_reader signature
// that the table in getAncData needs.
pgs_status read_space_file(FILE* fp, mwAncData* anc) { return readAncSpaceSLInterp(fp, &anc->spaceSL); }

// Opens one file by logical identifier, runs its reader and closes it.
pgs_status read_file(int32_t lid, file_reader reader, mwAncData* anc) {
  static const char* const module = "getAncData";
  char name[VESK_FILE_NAME_SIZE];
  vesk_file_name(static_cast<uint32_t>(lid), name);
  FILE* fp = nullptr;
  if (param_pgs_open(lid, &fp) != 0) {
    vesk_msg(MW_ANC_OPEN, module, name);
    return MW_RUN_FATAL;
  }
  // The status is held until the file is closed, so a failed read does not leave it open; the
  // reader's own code is then replaced by MW_RUN_FATAL.
  const pgs_status st = reader(fp, anc);
  param_pgs_close(fp);
  if (st != 0) {
    vesk_msg(MW_ANC_READ, module, name);
    return MW_RUN_FATAL;
  }
  return 0;
}

}  // namespace

pgs_status getAncData(mwAncData* anc, scanWindow* w) {
  const mw_instrument& in = mwInst();
  if (print_Level1B >= 1) vesk_msg(MW_ANC_READING, "getAncData");
  if (print_Level1B >= 3) set_param_io_verbose(0);
  // Zeroed before the first read because a failure at any file hands the whole record to
  // disposeAncData, including parts no reader has reached.
  std::memset(anc, 0, sizeof *anc);
  const struct {
    int32_t lid;
    file_reader reader;
  } files[] = {{in.ancMainLid, readAncMain}, {in.ancSidelobeLid, readAncSLCorrs}, {in.ancSpaceSidelobeLid, read_space_file}};
  for (const auto& f : files) {
    const pgs_status st = read_file(f.lid, f.reader, anc);
    if (st != 0) {
      // No part of a failed reading is kept.
      disposeAncData(anc);
      return st;
    }
  }
  // Reached only after all three reads succeed; on failure the window stays untouched. Ring
  // allocation depends on the size set here: half-widths 3 and 1 give 2(3 + 1) + 1 = 9 slots.
  mwSetHalfWidths(w, static_cast<int32_t>(anc->calCntLim.nHwSmooth), static_cast<int32_t>(anc->nearSL.nHwDeconv));
  return 0;
}
