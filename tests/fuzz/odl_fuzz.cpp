// Fuzz target: the metadata configuration file (ODL). The input is the file: it is read and
// checked, attributes are set against it and the metadata it describes is written as text.
#include <cstdint>

#include "fuzz_support.h"
#include "pgs_met.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_setup();
    fuzz_use_pcf(fuzz_pcf_text("odl.pcf", {{17999, fuzz_dir() + "/input.mcf"}, {7999, "/dev/null"}}));
    return true;
  }();
  (void)ready;
  fuzz_write("input.mcf", data, size);
  pgs_met_reset();
  PGSt_MET_all_handles handles{};
  if (PGS_MET_Init(17999, handles) == PGS_S_SUCCESS) {
    // A value the layer may read as a text list, an integer or a double (by the attribute's
    // type): a null-ended list of one text, in bytes that hold either number too.
    const char* texts[4] = {"2002-09-06", nullptr, nullptr, nullptr};
    for (const char* name : {"LOCALGRANULEID", "SHORTNAME", "VERSIONID", "DAYNIGHTFLAG", "PARAMETERNAME.1",
                             "RANGEBEGINNINGDATE", "ORBITNUMBER", "QAPERCENTMISSINGDATA.2"})
      PGS_MET_SetAttr(handles[PGSd_MET_INVENTORY], name, texts);
    PGS_MET_Write(handles[PGSd_MET_INVENTORY], nullptr, 7999);
  }
  PGS_MET_Remove();
  return 0;
}
