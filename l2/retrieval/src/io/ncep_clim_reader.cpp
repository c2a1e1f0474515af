// Reader of the NCEP monthly temperature climatology.
#include "ncep_clim_reader.h"

#include <mfhdf.h>

#include "hdf_input_check.h"
#include "l2_climatology.h"

void read_ncep_clim(const int32_t& month, const char* file, float* slice, int32_t& status) {
  status = -1;
  // A damaged file never reaches the HDF library, which would end the run with a signal.
  char why[256];
  if (hdf_file_check(file, why, sizeof why) == HDF_INPUT_DAMAGED) return;
  const int32 sd = SDstart(file, DFACC_READ);
  if (sd == FAIL) return;
  const int32 sds = SDselect(sd, 3);
  if (sds != FAIL) {
    char name[H4_MAX_NC_NAME] = "";
    int32 rank = 0, dims[H4_MAX_VAR_DIMS] = {0}, type = 0, attrs = 0;
    const bool shape_ok = SDgetinfo(sds, name, &rank, dims, &type, &attrs) != FAIL && rank == 4 &&
                          dims[0] == 12 && dims[1] == NCEP_CLIM_LEVELS && dims[2] == NCEP_CLIM_LATITUDES &&
                          dims[3] == NCEP_CLIM_LONGITUDES && type == DFNT_FLOAT32;
    if (shape_ok && month >= 1 && month <= 12) {
      int32 start[4] = {month - 1, 0, 0, 0};
      int32 edge[4] = {1, dims[1], dims[2], dims[3]};
      status = SDreaddata(sds, start, nullptr, edge, slice) == FAIL ? -1 : 0;
    }
    if (SDendaccess(sds) == FAIL) status = -1;
  }
  if (SDend(sd) == FAIL) status = -1;
}
