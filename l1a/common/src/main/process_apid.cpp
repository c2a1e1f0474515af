// Reading of one APID's level-0 packets for the current scan, with the per-APID state that
// lives for the whole run: the open file (first file or continuation), the data-map record,
// a packet held over for a later scan, and the absent, finished, exhausted and ended flags.
#include <cstdlib>
#include <cstring>

#include "decom.h"
#include "dmap.h"
#include "file_lookup.h"
#include "l1a_records.h"
#include "level0.h"
#include "metadata.h"
#include "packet_state.h"
#include "pge.h"
#include "pgs_l0.h"
#include "pgs_pc.h"
#include "toolkit_extensions.h"
#include "vesk_msg.h"

namespace {

constexpr const char* k_module = "process_APID";
// Infrared scan start: the window opens this much before the scan (the earliest footprint
// location offset and a margin).
constexpr double IR_START_LEAD = 0.1476 + 0.1;

struct apid_slot {
  pgs_l0_handle handle = 0;
  bool open = false;
  dmap_node* record = nullptr;
  bool absent = false;
  bool finished = false;
  bool continuation = false;
  bool exhausted = false;
  bool ended = false;
  bool held = false;
  bool wrong_apid_told = false;   // a packet of another identifier was reported
  // A packet after the granule's end, waiting for the next packet to tell whether the data
  // of the granule have ended (the next one lies after the end too) or the packet was out
  // of place (the next one lies inside the granule: it is dropped).
  bool after_end = false;
  double after_end_time = 0.0;
  int32_t last_footprint = -1;   // footprint number of the last 404/405 packet placed
  uint8_t held_packet[LEVEL0_PACKET_BUFFER];
};

apid_slot g_slots[LEVEL0_APIDS];
bool g_started = false;

// APIDs whose missing file is worth a warning.
bool warn_when_absent(int32_t apid) {
  switch (apid) {
    case 261: case 262: case 290: case 342: case 404: case 405: case 406: case 407: case 414: case 415:
      return true;
    default:
      return false;
  }
}

void close_file(apid_slot& s) {
  if (s.open) PGS_IO_L0_Close(s.handle);
  s.open = false;
  s.handle = 0;
}

enum class open_result { opened, not_listed };

// Opens the level-0 file of `lid`; a listed file that cannot be opened ends the run.
open_result open_file(apid_slot& s, int32_t lid, int32_t apid, int32_t scanset_index, double* first_time) {
  if (print_Level1A > 2) vesk_msg(L0_OPENING, k_module, lid, apid, scanset_index + 1);
  // Only the first packet's time is needed: the file is not walked to its end here.
  const pgs_status st = toolkit_l0_open(lid, PGS_IO_L0_SPACECRAFT_TAG, &s.handle, first_time);
  if (st == 0) {
    s.open = true;
    if (print_Level1A > 2) vesk_msg(L0_OPENED, k_module, lid, apid);
    return open_result::opened;
  }
  s.handle = 0;
  int32_t count = 0;
  if (PGS_PC_GetNumberOfFiles(lid, &count) == PGSPC_W_NO_FILES_FOR_ID) return open_result::not_listed;
  vesk_msg(L0_OPEN_FAILED, k_module, lid, count);
  for (int32_t v = 1; v <= count; ++v) {
    char name[VESK_FILE_NAME_SIZE];
    int32_t version = v;
    vesk_msg(L0_OPEN_FAILED_FILE, k_module, v, vesk_file_name_by_version(static_cast<uint32_t>(lid), name, &version));
  }
  vesk_fatal_exit();
}

// Start of the reading for the scan: the scan start (earlier for the infrared group),
// raised to the file's first packet time.
double start_time(double scan_start, int32_t instrument, double first_time) {
  double t = scan_start;
  if (instrument == 1) t -= IR_START_LEAD;
  return t < first_time ? first_time : t;
}

// The data-map record of this APID with the given sub-identifier (the EDF of 416/417).
dmap_node* find_record(dmap_node* map, int32_t apid, int32_t sub_id, bool any_sub_id) {
  for (uint32_t r = 0; r < map->num_records; ++r) {
    dmap_node& rec = map->records[r];
    if (rec.apid == apid && (any_sub_id || rec.sub_id == sub_id)) return &rec;
  }
  return nullptr;
}

bool all_slots_ended() {
  for (const apid_slot& s : g_slots)
    if (!s.ended) return false;
  return true;
}

// A packet that the level-0 layer skipped; the packets after it can still be read.
bool skipped(pgs_status st) { return st == PGSIO_E_L0_TOO_LONG || st == PGSIO_E_L0_MALFORMED; }

}  // namespace

void level0_reset() {
  for (apid_slot& s : g_slots) {
    close_file(s);
    s = apid_slot{};
  }
  g_started = true;
}

int32_t process_APID(l1a_decode_run& run, int32_t apid, double scan_start, int32_t scanset_index,
                     int32_t scan_index, dmap_node* map, uint8_t* packet, int32_t last, int32_t instrument) {
  // 1. Slot state; absent and finished APIDs are never read again.
  if (!g_started) level0_reset();
  const int k = level0_apid_slot(apid);
  if (k < 0) {
    vesk_msg(L1A_APID_NOT_LEVEL0, k_module, apid);
    vesk_fatal_exit();
  }
  apid_slot& s = g_slots[k];
  if (s.absent || s.finished) return 0;

  // 2-6. Only at the first scan of the granule: open, position, find the record.
  if (scanset_index == 0 && scan_index == 0 && !s.open) {
    const int32_t lid = s.continuation ? apid + LEVEL0_CONTINUATION_OFFSET : apid;
    double first_time = 0.0;
    if (open_file(s, lid, apid, scanset_index, &first_time) == open_result::not_listed) {
      s.absent = true;
      if (warn_when_absent(apid))
        vesk_msg(L0_NO_FILE_WARNING, k_module, lid, apid);
      else if (print_Level1A >= 3)
        vesk_msg(L0_NO_FILE_NOTE, k_module, lid, apid);
      return 0;
    }
    const double t = start_time(scan_start, instrument, first_time);
    if (t > end_tai) {
      close_file(s);
      s.finished = true;
      return 0;
    }
    s.record = find_record(map, apid, 0, true);
    if (!s.record) {
      // Every packet of the APID is lost: always worth its message.
      vesk_msg(L0_NO_DMAP_RECORD, k_module, apid, static_cast<int32_t>(map->num_records));
      close_file(s);
      s.absent = true;
      return 0;
    }
    const pgs_status st = PGS_IO_L0_SetStart(s.handle, t);
    if (st == PGSIO_W_L0_NO_PACKET_AFTER) {
      s.exhausted = true;
    } else if (st != 0 && st != PGSIO_M_L0_LAST_PACKET) {
      vesk_msg(L0_SET_START, k_module, lid, st);
      s.exhausted = true;
    }
  }
  if (!s.open && !s.held) {
    // A scan after the first with no file open (a test that starts mid-granule): nothing
    // to read.
    s.finished = true;
    return 0;
  }

  for (;;) {
    // 7. Read loop.
    const int32_t lid = s.continuation ? apid + LEVEL0_CONTINUATION_OFFSET : apid;
    bool to_switch = false;
    if (s.held) {
      std::memcpy(packet, s.held_packet, LEVEL0_PACKET_BUFFER);
      s.held = false;
    } else if (s.exhausted) {
      to_switch = true;
    } else {
      pgs_status st = 0;
      int32_t more = 0;
      // The buffer holds the packet, zeros after it (nothing of an earlier one).
      if (apid == 342) {
        std::memset(packet, 0, LEVEL0_PACKET_BUFFER);
        st = HSB_GetPacket(s.handle, packet, &more);
      } else {
        st = PGS_IO_L0_GetPacket(s.handle, LEVEL0_PACKET_BUFFER, packet);
        // A delivered packet fills its own length, at most the buffer; nothing else is written.
        const int32_t length = level0_delivers(st) ? pgs_l0_length(packet) : 0;
        std::memset(packet + length, 0, static_cast<size_t>(LEVEL0_PACKET_BUFFER - length));
      }
      if (st != 0) s.exhausted = true;
      if (more == 1) {
        // Stopped inside a segmented packet: no packet. The file goes on unless it ended.
        if (st == PGSIO_W_L0_END_OF_FILE || st == PGSIO_M_L0_LAST_PACKET || st == PGSIO_E_L0_NO_MORE_PACKETS) {
          to_switch = true;
        } else if (skipped(st)) {
          vesk_msg(L0_PACKET_SKIPPED, k_module, lid, st);
          s.exhausted = false;
          continue;
        } else {
          vesk_msg(L0_READ_STOPPED, k_module, lid, st);
          to_switch = true;
        }
      } else if (st == PGSIO_E_L0_NO_MORE_PACKETS) {
        vesk_msg(L0_NO_MORE_PACKETS, k_module, lid, st);
        to_switch = true;
      } else if (skipped(st)) {
        vesk_msg(L0_PACKET_SKIPPED, k_module, lid, st);
        s.exhausted = false;
        continue;
      } else if (!level0_delivers(st)) {
        vesk_msg(L0_READ_STOPPED, k_module, lid, st);
        to_switch = true;
      }
    }

    if (!to_switch) {
      // 7.2-7.5: one packet.
      const double t = pkt_TAI_time(packet);
      // A packet of another identifier has no place in the APID's records.
      if (pgs_l0_apid(packet) != apid) {
        if (!s.wrong_apid_told) vesk_msg(L0_WRONG_APID, k_module, lid, apid, pgs_l0_apid(packet));
        s.wrong_apid_told = true;
        continue;
      }
      // A packet waiting after the granule's end is settled by this one: inside the granule,
      // it was out of place and is dropped; after the end too, the data have gone on past
      // the granule.
      const bool follows_after_end = s.after_end;
      if (s.after_end) {
        if (t < end_tai) vesk_msg(L0_AFTER_GRANULE, k_module, apid, s.after_end_time, end_tai);
        s.after_end = false;
      }
      dmap_node* record = s.record;
      if (apid == 416 || apid == 417) {
        const int32_t edf = (packet[18] << 8) | packet[19];
        const int32_t kind = apid == 416 ? 1 : 2;
        record = find_record(map, apid, edf, false);
        if (!record) {
          if (t >= start_tai && t < end_tai) vesk_msg(L0_UNKNOWN_EDF, k_module, apid, edf, t);
          register_EDF(scanset_index, scan_index, kind, 0, edf, nullptr);
          continue;
        }
        register_EDF(scanset_index, scan_index, kind, 1, edf, nullptr);
      }
      decommutate(record, packet);
      const int32_t w = within_scan(run, record, packet, scan_start, scan_index, scanset_index);
      if (w == 1 && t >= end_tai) {
        // For a later scan, but after the granule's end: no scan of the granule takes it.
        // Held over, it would stop the reading of the APID for the rest of the granule; the
        // next packet tells whether the granule's data have ended.
        if (follows_after_end) {
          close_file(s);
          s.finished = true;
          return 0;
        }
        s.after_end = true;
        s.after_end_time = t;
        continue;
      }
      if (w == 1) {
        std::memcpy(s.held_packet, packet, LEVEL0_PACKET_BUFFER);
        s.held = true;
        return 0;
      }
      if (w == 0) {
        int32_t footprint = 0;
        if ((apid >= 404 && apid <= 407) || (apid >= 414 && apid <= 417)) {
          int16_t location = 0, scan_number = 0;
          get_fpn_and_scan(record, &location, &scan_number);
          footprint = get_fpn(record, location);
        }
        if (footprint >= 0) {
          if (apid == 404 || apid == 405) s.last_footprint = footprint;
          map2mem(record, packet, footprint, scan_index, scanset_index);
          set_packet_state(run, packet, record, footprint, scan_index, scanset_index, granule_number, t);
          if (run.eng_packet && (((apid == 414 || apid == 416) && VESK_mode_flags.eng1_state == STATE_PROCESS) ||
                                 ((apid == 415 || apid == 417) && VESK_mode_flags.eng2_state == STATE_PROCESS)))
            run.eng_packet(record, packet);
        }
      }
      continue;   // 7.6: the next packet (or the file switch once the file is exhausted)
    }

    // 8. File switch.
    bool end_of_data = false;
    close_file(s);
    if (s.continuation) {
      end_of_data = true;
    } else {
      s.continuation = true;
      s.exhausted = false;
      const int32_t lid2 = apid + LEVEL0_CONTINUATION_OFFSET;
      double first_time = 0.0;
      if (open_file(s, lid2, apid, scanset_index, &first_time) == open_result::not_listed) {
        end_of_data = true;
      } else {
        const double t = start_time(scan_start, instrument, first_time);
        if (t > end_tai) {
          close_file(s);
          s.finished = true;
          return 0;
        }
        const pgs_status st = PGS_IO_L0_SetStart(s.handle, t);
        if (st == 0 || st == PGSIO_M_L0_LAST_PACKET) continue;
        if (st == PGSIO_W_L0_NO_PACKET_AFTER) {
          s.ended = true;
          close_file(s);
          if (all_slots_ended()) {
            vesk_msg(L0_ALL_ENDED, k_module);
            vesk_fatal_exit();
          }
          vesk_msg(L0_CONTINUATION_ENDED, k_module, apid, st);
          s.finished = true;
          return 0;
        }
        vesk_msg(L0_SET_START, k_module, lid2, st);
        close_file(s);
        end_of_data = true;
      }
    }

    // 9. End of data for the APID.
    if (end_of_data) {
      const bool complete_line = (apid == 404 && s.last_footprint == VESK_FOOTPRINTS - 1) ||
                                 (apid == 405 && s.last_footprint == 3) || (apid != 404 && apid != 405);
      if ((!last || !complete_line) && print_Level1A > 0) vesk_msg(L0_DATA_ENDED, k_module, apid);
      s.finished = true;
      return 0;
    }
  }
}
