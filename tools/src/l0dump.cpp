// Lists the packets of level-0 files through the toolkit layer's level-0 access.
//
//   l0dump FILE...
//
// For each file a comment line "# FILE: N packets, first T0, last T1", then one line per
// packet: APID, sequence flags (two binary digits: 11 stand-alone, 01 first segment, 00
// continuation, 10 last segment), 14-bit sequence count, total length in bytes, and the time
// of the time code (TAI93 seconds). A packet that cannot be delivered gives a line
// "! <status number> <mnemonic>" (the access layer logs the details to the toolkit's status
// log); the exit status is then 1. Exit status 2: a file cannot be opened.
#include <cstdio>
#include <cstring>

#include "pgs_l0.h"
#include "pgs_smf.h"
#include "pgs_td.h"

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: l0dump FILE...\n");
    return argc < 2 ? 2 : 0;
  }
  int rc = 0;
  static uint8_t buf[PGS_IO_L0_MAX_PACKET];
  for (int i = 1; i < argc; ++i) {
    pgs_l0_handle h = 0;
    double first = 0, last = 0;
    const pgs_status open = pgs_l0_open_path(argv[i], &h, &first, &last);
    if (open != PGS_S_SUCCESS) {
      char mnemonic[PGS_SMF_MAX_MNEMONIC_SIZE] = "";
      PGS_SMF_GetMnemonicByCode(open, mnemonic);
      std::fprintf(stderr, "l0dump: %s: cannot be opened (%d %s)\n", argv[i], static_cast<int>(open), mnemonic);
      rc = 2;
      continue;
    }
    std::printf("# %s: %d packets, first %.9f, last %.9f\n", argv[i], static_cast<int>(pgs_l0_packet_count(h)), first,
                last);
    for (;;) {
      const pgs_status s = PGS_IO_L0_GetPacket(h, PGS_IO_L0_MAX_PACKET, buf);
      if (s == PGSIO_E_L0_NO_MORE_PACKETS) break;
      if (s != PGS_S_SUCCESS && s != PGSIO_W_L0_END_OF_FILE) {
        char mnemonic[PGS_SMF_MAX_MNEMONIC_SIZE] = "";
        PGS_SMF_GetMnemonicByCode(s, mnemonic);
        std::printf("! %d %s\n", static_cast<int>(s), mnemonic[0] ? mnemonic : "-");
        if (rc == 0) rc = 1;
        continue;
      }
      double t = 0.0;
      PGS_TD_QELPMGIRDtoTAI(buf + 7, &t);
      const int flags = pgs_l0_seq_flags(buf);
      std::printf("%d %d%d %d %d %.9f\n", static_cast<int>(pgs_l0_apid(buf)), flags >> 1, flags & 1,
                  static_cast<int>(pgs_l0_seq_count(buf)), static_cast<int>(pgs_l0_length(buf)), t);
      if (s == PGSIO_W_L0_END_OF_FILE) break;
    }
    PGS_IO_L0_Close(h);
  }
  return rc;
}
