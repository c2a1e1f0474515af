// VIS calibration constants of the level-2 program.
#include "vis_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pgs_pc.h"
#include "vesk_msg.h"
#include "status_codes.h"

float vis_data[16];

namespace {

// Status codes: status_codes.h (msg/common_util.msgdef).
constexpr int HEADER_LINES = 13;
constexpr int CHANNELS = 4;

// Reads one whole line (any length) into buf, cut to its size; false at the end of the file.
bool read_line(FILE* fp, char* buf, size_t size) {
  if (std::fgets(buf, static_cast<int>(size), fp) == nullptr) return false;
  if (std::strchr(buf, '\n') == nullptr) {
    int c;
    while ((c = std::getc(fp)) != EOF && c != '\n') {
    }
  }
  return true;
}

}  // namespace

void vis_initialize(pgs_status* status) {
  char path[PGS_PC_PATH_MAX] = "(no file name)";
  int32_t version = 1;
  if (PGS_PC_GetReference(VIS_COEF_LID, &version, path) != PGS_S_SUCCESS) std::strcpy(path, "(no file name)");

  FILE* fp = nullptr;
  if (PGS_IO_Gen_Open(VIS_COEF_LID, PGSd_IO_Gen_Read, &fp, 1) != PGS_S_SUCCESS || fp == nullptr) {
    vesk_msg(VIS_COEF_OPEN, "vis_initialize", VIS_COEF_LID, 1, path);
    vesk_fatal_exit();
  }
  char line[1024];
  for (int i = 0; i < HEADER_LINES; ++i) {
    if (!read_line(fp, line, sizeof line)) {
      vesk_msg(VIS_COEF_LINE, "vis_initialize", path, 1, "(end of file in the header)");
      vesk_fatal_exit();
    }
  }
  for (int k = 1; k <= CHANNELS; ++k) {
    int index = 0;
    float scale_err = 0, irr_err = 0, scale = 0, irr = 0;
    if (!read_line(fp, line, sizeof line)) {
      vesk_msg(VIS_COEF_LINE, "vis_initialize", path, k, "(end of file)");
      vesk_fatal_exit();
    }
    if (std::sscanf(line, "%d %f %f %f %f", &index, &scale_err, &irr_err, &scale, &irr) != 5) {
      char shown[1024];
      std::snprintf(shown, sizeof shown, "%s", line);
      shown[std::strcspn(shown, "\r\n")] = 0;
      vesk_msg(VIS_COEF_LINE, "vis_initialize", path, k, shown);
      vesk_fatal_exit();
    }
    vis_data[k - 1] = scale;
    vis_data[4 + k - 1] = irr;
    vis_data[8 + k - 1] = scale_err;
    vis_data[12 + k - 1] = irr_err;
  }
  *status = PGS_IO_Gen_Close(fp);
}
