// Packet states: the mode records and checksum flags of the current scan, and the state
// transitions of every packet placed in the scan (see packet_state.h).
#include "packet_state.h"

#include <type_traits>

#include "dmap.h"
#include "l1a_records.h"
#include "level0.h"
#include "mnemonics.h"
#include "pge.h"
#include "time_text.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/l1a_decom.msgdef, msg/l1a_tables.msgdef).

constexpr int32_t MISSING = STATE_MISSING;
constexpr int32_t UNJUDGED = STATE_UNJUDGED;
constexpr int32_t ERRONEOUS = STATE_ERRONEOUS;
constexpr int32_t PROCESS = STATE_PROCESS;

// A first packet moves a holder from missing to unjudged; a second one makes it erroneous.
// Returns true for a second packet.
template <class T>
bool advance(T& state) {
  if (state == UNJUDGED) {
    state = static_cast<T>(ERRONEOUS);
    return true;
  }
  if (state == MISSING) state = static_cast<T>(UNJUDGED);
  return false;
}

}  // namespace

vesk_mode_record VESK_mode_flags;
hsb_mode_record HSB_mode_flags;
amsu_a1_mode_record AMSU_A1_mode_flags;
amsu_a2_mode_record AMSU_A2_mode_flags;
int16_t checksum_errors[CHECKSUM_FLAGS] = {};

int32_t checksum_flag_position(int32_t apid, int32_t footprint) {
  switch (apid) {
    case 404: return 4 + footprint;
    case 405: return footprint < 2 ? footprint : 92 + footprint;   // views 2, 3 at 94, 95
    case 406: return 2;
    case 407: return 3;
    default: return -1;
  }
}

void set_packet_state(l1a_decode_run& run, const uint8_t* packet, dmap_node* record, int32_t footprint,
                      int32_t scan_index, int32_t scanset_index, int32_t granule, double packet_tai) {
  const int32_t apid = record->apid;
  const bool flagged = record->missing_mnemonics == 1;
  // A checksum failure makes the holder erroneous and is logged with the packet's time.
  auto checksum_failed = [&](int flag) {
    if (checksum(record, packet) == 0) return false;
    char utc[TIME_TEXT_SIZE] = "";
    if (TAI_to_UTC(packet_tai, utc) != 0) utc[0] = '\0';
    vesk_msg(L1A_CHECKSUM_FAILED, "set_packet_state", apid, scanset_index + 1, scan_index + 1, granule, utc);
    if (flag >= 0 && flag < CHECKSUM_FLAGS) checksum_errors[flag] = 1;
    return true;
  };

  // A microwave packet: a second one, a record with missing mnemonics or a failed checksum
  // (flag `flag`) makes its holder erroneous.
  const auto microwave = [&](auto& s, const char* kinds, int flag) {
    using state_type = std::remove_reference_t<decltype(s)>;
    if (advance(s) && print_Level1A > 0) vesk_msg(L1A_MW_SECOND_PACKET, "set_packet_state", kinds);
    if (flagged) s = static_cast<state_type>(ERRONEOUS);
    if (checksum_failed(flag)) s = static_cast<state_type>(ERRONEOUS);
  };

  switch (apid) {
    case 257:
    case 259:
    case 261:
      if (apid == 257) AMSU_A1_mode_flags.packet1_state = ERRONEOUS;   // a packet without mode
      AMSU_A1_mode_flags.packet1_apid = apid;
      microwave(AMSU_A1_mode_flags.packet1_state, "259/261", 0);
      return;
    case 260:
    case 262:
      AMSU_A1_mode_flags.packet2_apid = apid;
      microwave(AMSU_A1_mode_flags.packet2_state, "260/262", 0);
      return;
    case 288:
    case 289:
    case 290:
      if (apid == 288) AMSU_A2_mode_flags.packet_state = ERRONEOUS;
      microwave(AMSU_A2_mode_flags.packet_state, "289/290", 1);
      return;
    case 342:
      microwave(HSB_mode_flags.packet_state, "342", 0);
      return;
    case 404:
    case 405:
    case 406:
    case 407: {
      const int32_t max_footprint = apid == 404 ? VESK_FOOTPRINTS - 1 : VESK_CAL_FOOTPRINTS - 1;
      if (footprint < 0 || footprint > max_footprint || scan_index < 0 || scan_index >= SCANS_PER_SCANSET ||
          scanset_index < 0 || scanset_index >= CAL_SCANSET_SLOTS) {
        vesk_msg(L1A_PACKET_OUTSIDE_LINE, "set_packet_state", apid, footprint, scan_index, scanset_index);
        vesk_abnormal_exit();
      }
      int32_t* ir;
      int32_t* vis;
      if (apid == 404) {
        ir = &footprint_data_vesk[footprint].geo.state;
        vis = &footprint_data_vis[footprint].geo.state;
      } else {
        ir = &calib_footprint_data_vesk[footprint][scan_index][scanset_index].state;
        vis = &calib_footprint_data_vis[footprint][scan_index][scanset_index].state;
      }
      if (*ir == UNJUDGED) {
        *ir = *vis = ERRONEOUS;
        if (print_Level1A >= 1) vesk_msg(L1A_IR_SECOND_PACKET, "set_packet_state", footprint, apid);
      } else if (*ir == MISSING) {
        *ir = *vis = UNJUDGED;
      }
      if (checksum_failed(checksum_flag_position(apid, footprint))) *ir = *vis = ERRONEOUS;
      if (flagged) *ir = *vis = ERRONEOUS;
      return;
    }
    case 414:
    case 415:
    case 416:
    case 417: {
      const bool first = apid == 414 || apid == 416;
      uint8_t& s = first ? VESK_mode_flags.eng1_state : VESK_mode_flags.eng2_state;
      // Engineering packets go straight to state 0: the mode processing does not judge them.
      if (s == PROCESS) {
        s = ERRONEOUS;
        if (print_Level1A > 0) vesk_msg(L1A_ENG_SECOND_PACKET, "set_packet_state", first ? "414/416" : "415/417");
      }
      if (s == MISSING) s = PROCESS;
      if (checksum_failed(first ? 96 : 97)) s = ERRONEOUS;
      if (apid == 414 || apid == 415) {
        if (flagged) s = ERRONEOUS;
        return;
      }
      const int32_t n = apid == 416 ? numFlex416_problems : numFlex417_problems;
      const int32_t* problems = apid == 416 ? flex416_problem : flex417_problem;
      for (int32_t j = 0; j < n && j < FLEX_PROBLEMS_MAX; ++j) {
        if (problems[j] != record->sub_id) continue;
        s = ERRONEOUS;
        // The once-per-run flags are shared by the lists of both APIDs.
        if (j < L1A_FLEX_MESSAGE_FLAGS && !run.flex_message_printed[j]) {
          vesk_msg(L1A_FLEX_FORMAT_PROBLEM, "set_packet_state", apid, record->sub_id);
          run.flex_message_printed[j] = 1;
        }
      }
      return;
    }
    default:
      vesk_msg(L1A_UNEXPECTED_APID, "set_packet_state", apid);
      vesk_abnormal_exit();
  }
}
