// The last step of every product: its inventory metadata filled and written into the
// finished file's HDF attribute "coremetadata"; and the hooks that connect the metadata to
// the swath writer and to the version lookup by time.
#include <mfhdf.h>

#include "file_lookup.h"
#include "metadata.h"
#include "pge.h"
#include "pgs_smf.h"
#include "swath_io.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {
// Status codes: status_codes.h (msg/metadata.msgdef).
}  // namespace

pgs_status safe_PGS_MET_Write(PGSt_MET_handle handle, const char* attribute_name, int32_t sd_id) {
  const pgs_status s = PGS_MET_Write(handle, attribute_name, sd_id);
  if (s != PGS_S_SUCCESS) {
    char text[PGS_SMF_MAX_MSGBUF_SIZE];
    safe_GetMsgByCode(s, text);
    vesk_msg(MET_WRITE_FAILED, "safe_PGS_MET_Write", attribute_name ? attribute_name : "(text file)", text);
    PGS_MET_Remove();
  }
  return s;
}

void write_hdf_metadata(met_bounds* bounds, int32_t mcf_lid, const char* file_path, void* granule_header,
                        int32_t product_lid) {
  static const char* const module = "write_hdf_metadata";
  if (!granule_header || !file_path) {
    vesk_msg(MET_SDSTART_FAILED, module, file_path ? file_path : "(no file)");
    return;
  }
  const granhdr_common* h = static_cast<const granhdr_common*>(granule_header);
  if (h->NumProcessData == 0 && h->NumSpecialData == 0 && h->NumBadData == 0 && h->NumMissingData != 0) {
    if (print_LevelEXEC >= 2) vesk_msg(MET_ALL_MISSING, module, product_lid);
    return;
  }
  PGSt_MET_all_handles handles;
  if (populate_metadata(bounds, mcf_lid, handles, granule_header, product_lid) != PGS_S_SUCCESS) return;
  const int32 sd = SDstart(file_path, DFACC_RDWR);
  if (sd == FAIL) {
    vesk_msg(MET_SDSTART_FAILED, module, file_path);
    PGS_MET_Remove();
    return;
  }
  safe_PGS_MET_Write(handles[PGSd_MET_INVENTORY], "coremetadata", sd);
  PGS_MET_Remove();
  if (SDend(sd) == FAIL) vesk_msg(MET_SDEND_FAILED, module, file_path);
}

void install_metadata_hooks() {
  set_swath_metadata_writer(write_hdf_metadata);
  set_vers_met_text_reader(met_read_text_value);
}
