// Level-0 decoding of one scan: the start-of-scan reset, the APIDs of the group in reading
// order, the scan windows, the packet time, the fill values of missing engineering packets
// and the line's nadir time.
#include "level0.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "decom.h"
#include "dmap.h"
#include "l1a_records.h"
#include "mnemonics.h"
#include "mode.h"
#include "mw_unpack.h"
#include "packet_state.h"
#include "pge.h"
#include "pgs_td.h"
#include "time_code.h"
#include "timers.h"
#include "vesk_msg.h"

// Time and sequence count of the last accepted 261 or 259 packet, written by within_scan and read
// there when a 262 or 260 packet is tested. process_level0_Data clears both for each scan; a count
// of -1 means that there is no reference yet.
double A11_timestamp = 0.0;
int32_t A11_seqNumber = -1;

namespace {

// Reading order per group: the AMSU-A1 packet-1 APIDs 261 and 259 set the sequence
// reference that 262 and 260 are tested against.
constexpr int32_t k_amsu_apids[] = {261, 259, 262, 260, 257, 288, 289, 290};
constexpr int32_t k_vesk_apids[] = {404, 405, 406, 407, 416, 417, 414, 415};
constexpr int32_t k_hsb_apids[] = {342};

// Window offsets and widths. The HSB and infrared widths are single-precision numbers.
constexpr double AMSU_OFFSET = 1.0;
constexpr double AMSU_WINDOW = 8.0;
constexpr double HSB_OFFSET = 0.6294;
// Widened to double when within_scan assigns it to its window width. The widened value differs
// slightly from the double 2.333, so changing the type would move the window edge by a tiny
// amount.
constexpr float SCAN_WINDOW_F = 2.333f;
constexpr double IR_SLOT = 0.0224089635;   // seconds per infrared footprint location
constexpr double IR_OFFSET = 0.1476;
constexpr int16_t IR_ENG_LOCATION = 118;   // location used for the engineering packets
// Serves both as the tolerance in seconds around an expected packet time and as the rounding term
// in the AMSU-A phase test.
constexpr double HALF = 0.5;

bool is_amsu(int32_t apid) { return apid == 257 || (apid >= 259 && apid <= 262) || (apid >= 288 && apid <= 290); }
bool is_ir(int32_t apid) { return (apid >= 404 && apid <= 407) || (apid >= 414 && apid <= 417); }

template <class T, class R>
void fill_run(R& rec, size_t first, size_t last, T v) {
  unsigned char* p = reinterpret_cast<unsigned char*>(&rec);
  for (size_t off = first; off <= last; off += sizeof(T)) std::memcpy(p + off, &v, sizeof(T));
}
#define L0_FILL_RUN(rec, T, first, last, v)                                                 \
  fill_run<T>(rec, offsetof(std::remove_reference_t<decltype(rec)>, first),                 \
              offsetof(std::remove_reference_t<decltype(rec)>, last), static_cast<T>(v))

// First raw byte of an entry (by position), as a 16-bit number; -2 when the entry is absent.
int16_t first_raw_byte(const dmap_node* record, int32_t position) {
  // The sign is tested first, because a negative position cast to unsigned would turn into a huge
  // number.
  if (position < 0 || static_cast<uint32_t>(position) >= record->num_entries) return -2;
  return record->entries[position].raw[0];
}

}  // namespace

// Group 3 gets a non-null pointer with a count of 0, so it passes the null test in
// process_level0_Data; set_data_to_missing then ends the run for it. Other unknown groups get a
// null pointer and end at that test.
const int32_t* level0_group_apids(int32_t instrument, int32_t* count) {
  switch (instrument) {
    case 0: *count = static_cast<int32_t>(std::size(k_amsu_apids)); return k_amsu_apids;
    case 1: *count = static_cast<int32_t>(std::size(k_vesk_apids)); return k_vesk_apids;
    case 2: *count = static_cast<int32_t>(std::size(k_hsb_apids)); return k_hsb_apids;
    case 3: *count = 0; return k_hsb_apids;
    default: *count = 0; return nullptr;
  }
}

double pkt_TAI_time(const uint8_t* packet) {
  unsigned char code[TIME_CODE_SIZE];
  // The time code starts at byte 7 of the packet. It is copied to a local buffer, so the
  // conversion works on that copy and not on the packet.
  std::memcpy(code, packet + 7, sizeof code);
  double t = 0.0;
  // A failed conversion or a non-finite result ends the run, so callers use the returned time
  // without testing it.
  if (PGS_TD_QELPMGIRDtoTAI(code, &t) != 0 || !std::isfinite(t)) {
    vesk_msg(L0_BAD_TIME_CODE, "pkt_TAI_time", pgs_l0_apid(packet));
    vesk_fatal_exit();
  }
  return t;
}

double level0_nadir_time(double left, double right) {
  // A time of 0.0 counts as unset, just like the fill value. Left 1000.0 and right 1002.0 give
  // 1001.0; if only one is set, that one is returned unchanged.
  const bool vl = left != L1A_FILL_DOUBLE && left != 0.0;
  const bool vr = right != L1A_FILL_DOUBLE && right != 0.0;
  if (vl && vr) return 0.5 * (left + right);
  if (vl) return left;
  if (vr) return right;
  return L1A_FILL_DOUBLE;
}

void get_fpn_and_scan(const dmap_node* record, int16_t* footprint_location, int16_t* scan_number) {
  // Slot 0 of the index records is the scan number, slot 1 the footprint location.
  const int32_t* slots = nullptr;
  switch (record->apid) {
    case 404: slots = VESK_FOOT_mn; break;
    case 405: slots = VESK_SPACE_mn; break;
    case 406: slots = VESK_RADIO_mn; break;
    case 407: slots = VESK_SPECTRAL_mn; break;
    case 414: slots = VESK_FIXED1_mn; break;
    case 415: slots = VESK_FIXED2_mn; break;
    case 416:
    case 417: {
      // The flexible formats: looked up by name in the packet's own record.
      const bool first = record->apid == 416;
      *scan_number = first_raw_byte(record, find_index(record, first ? "SCANNUMBER_H1" : "SCANNUMBER_H2", 0));
      *footprint_location = first_raw_byte(record, find_index(record, first ? "FOOTPRTLOC_H1" : "FOOTPRTLOC_H2", 0));
      // Both outputs are already written here, and `slots` is still null, so going on to the
      // common lookup below would dereference a null pointer.
      return;
    }
    default:
      vesk_msg(L0_FPN_APID, "get_fpn_and_scan", record->apid);
      vesk_fatal_exit();
  }
  *scan_number = first_raw_byte(record, slots[0]);
  *footprint_location = first_raw_byte(record, slots[1]);
}

// Returns 0 when the packet belongs to this scan, 1 when it lies at or past the end of the window,
// or has a later sequence count, and -9 when it is early or falls in between. Accepting a 261 or
// 259 packet also moves the shared sequence reference, so the order of calls matters.
int32_t within_scan(l1a_decode_run& run, const dmap_node* record, const uint8_t* packet, double scan_start,
                    int32_t scan_index, int32_t scanset_index) {
  static const char* const k_module = "within_scan";
  (void)record;
  const double t = pkt_TAI_time(packet);
  const int32_t apid = pgs_l0_apid(packet);
  const int32_t ss1 = scanset_index + 1, sc1 = scan_index + 1;

  // d is the packet time minus the time expected for this scan, in seconds, so 0 is exactly on
  // time. w is the window width, used only for the time test at the end.
  double d = 0.0;
  double w = 0.0;
  if (is_amsu(apid)) {
    d = t - AMSU_OFFSET - scan_start;
    w = AMSU_WINDOW;
  } else if (apid == 342) {
    d = t - HSB_OFFSET - scan_start;
    w = SCAN_WINDOW_F;
  } else if (is_ir(apid)) {
    int16_t location = IR_ENG_LOCATION, scan_number = 0;
    // Packets 404 to 407 carry their own footprint location; the others use 118. Location 10 is
    // expected at scan_start + 0.2241 - 0.1476, about 0.077 s after the start, and location 118
    // about 2.497 s after it.
    if (apid <= 407) get_fpn_and_scan(record, &location, &scan_number);
    d = t - location * IR_SLOT + IR_OFFSET - scan_start;
    w = SCAN_WINDOW_F;
  } else {
    vesk_msg(L1A_APID_NOT_LEVEL0, k_module, apid);
    vesk_fatal_exit();
  }

  if (is_amsu(apid)) {
    // AMSU-A packets come on the odd second of the 8-second phase.
    const long k = static_cast<long>(std::trunc(t + HALF)) + 27;
    // Adding 8 and taking the remainder again keeps the phase in 0 to 7 for negative values as
    // well. A time of 100.2 rounds to 100, plus 27 is 127, phase 7, and passes; 101.0 gives 128,
    // phase 0. An off-phase packet is refused here only if it is also more than half a second
    // early; otherwise the later tests decide.
    if (((k % 8) + 8) % 8 != 7 && d < -HALF) {
      vesk_msg(L0_AMSU_PHASE, k_module, t, apid, ss1, sc1);
      return -9;
    }
  }

  if (apid == 262 || apid == 260) {
    const int32_t r = A11_seqNumber;
    const int32_t m = pgs_l0_seq_count(packet);
    // Without a reference the counts cannot be compared, so the sign of the time difference
    // decides between later and earlier.
    if (r < 0) {
      if (d > 0.0) return 1;
      if (d < 0.0) return -9;
    }
    // Sequence counts repeat after wrapping, so they say something only near the expected time.
    // This test must precede the comparison of counts, or an equal count from far away would be
    // accepted.
    if (d > 30.0) return 1;
    if (d < -30.0) return -9;
    // An equal count ties the packet to the accepted 261 or 259 packet. The time between them is
    // reported only when it changes by more than 0.0001 s from the last one, so a steady offset is
    // not repeated for every packet; it is stored either way.
    if (m == r) {
      const double delta = t - A11_timestamp;
      if (std::fabs(delta - run.last_amsu_time_diff) > 1e-4 && print_Level1A >= 1)
        vesk_msg(L0_AMSU_TIME_DIFF, k_module, delta, ss1, sc1);
      run.last_amsu_time_diff = delta;
      return 0;
    }
    // With both counts above 4 a plain comparison decides: reference 100 and count 101 give 1,
    // count 98 gives -9. A distance above 4 only adds a message.
    if (r > 4 && m > 4) {
      if (std::abs(m - r) > 4 && print_Level1A >= 1) vesk_msg(L0_AMSU_SEQUENCE_JUMP, k_module, r, m, ss1, sc1);
      return m > r ? 1 : -9;
    }
    // The packet sequence count has 14 bits and wraps from 16383 to 0. Reference 16383 with count
    // 0 is therefore a later packet, though the number is smaller, and reference 0 with count
    // 16383 is an earlier one. The last line handles small counts away from the wrap.
    if (m <= 4 && r >= 16379) return 1;
    if (m >= 16379 && r <= 4) return -9;
    return m > r ? 1 : -9;
  }

  if (std::fabs(d) <= HALF) {
    // Only an accepted packet becomes the reference, and a later accepted one replaces it. This is
    // why 261 and 259 must be read before 262 and 260.
    if (apid == 261 || apid == 259) {
      A11_timestamp = t;
      A11_seqNumber = pgs_l0_seq_count(packet);
    }
    return 0;
  }
  // The next scan's tolerance begins half a second before the window ends. For AMSU-A the edge is
  // 7.5: a difference of 8.0 gives 1, 3.0 is reported and gives -9, and -1.0 gives -9 without a
  // message.
  if (d >= w - HALF) return 1;
  if (d > HALF) {
    vesk_msg(L0_OUTSIDE_WINDOW, k_module, scan_start, t, apid, ss1, sc1);
    return -9;
  }
  return -9;
}

void set_missing_eng_values(int32_t apid) {
  // Only 414, 415, 342, 261 and 290 are accepted. Any other APID, even one that belongs to a
  // group, such as 404, ends the run.
  switch (apid) {
    case 414: {
      vesk_xheader& x = xheader_vesk;
      for (float* f : {&x.CaBbTempV1, &x.CaBbTempV2, &x.EdABIndic1, &x.ChPhaseErr, &x.ScMirrorTemp,
                       &x.ScHeadTemp1, &x.CaBbTemp3, &x.CaBbTemp4, &x.SpEntFiltTmp, &x.SpOptBnchTmp2,
                       &x.SpOptBnchTmp3, &x.FpDetTempVA, &x.FpDetTempVB, &x.SpTemperature, &x.SpGratngTemp1,
                       &x.SpGratngTemp2})
        *f = L1A_FILL_FLOAT;
      x.EngDataFormt1 = x.OpMode = x.DpCircCount = x.DpCircBasThr = L1A_FILL_COUNTER16;
      x.ScOpModeCurr = x.ScOpModeCmded = L1A_FILL_STATUS8;
      L0_FILL_RUN(x, int8_t, DpPvDcRstrM3, DpPvDcRstrM10, 0);
      L0_FILL_RUN(xheader_vis, float, ViSnsrArrTemp, PhoCalLamp3On, L1A_FILL_FLOAT);
      xheader_vis.OpMode = L1A_FILL_COUNTER16;
      break;
    }
    case 415:
      xheader_vesk.EdABIndic2 = L1A_FILL_FLOAT;
      xheader_vesk.EngDataFormt2 = L1A_FILL_COUNTER16;
      L0_FILL_RUN(xheader_vesk, uint8_t, RTShrdMemFail, AmaInvSwState, L1A_FILL_STATUS8);
      break;
    case 342:
      L0_FILL_RUN(xheader_hsb, int8_t, MDE_Power, PwrRly_Status, L1A_FILL_STATUS8);
      L0_FILL_RUN(xheader_hsb, float, mixer_17_temp, prt_board_temp, L1A_FILL_FLOAT);
      break;
    case 261:
      L0_FILL_RUN(xheader_amsu, int8_t, a1_Ant_Full_Scan, a1_ADC_LatchupFl, L1A_FILL_STATUS8);
      L0_FILL_RUN(xheader_amsu, float, a11_scan_motor_temp, a12_noisy_pwr_bus_curr, L1A_FILL_FLOAT);
      break;
    case 290:
      xheader_amsu.a2_UnitSerialNum = L1A_FILL_INT16;
      L0_FILL_RUN(xheader_amsu, int8_t, a2_Ant_Full_Scan, a2_ADC_LatchupFl, L1A_FILL_STATUS8);
      L0_FILL_RUN(xheader_amsu, float, a2_scan_motor_temp, a2_noisy_pwr_bus_curr, L1A_FILL_FLOAT);
      break;
    default:
      vesk_msg(L1A_UNEXPECTED_APID, "set_values_for_missing_pkt", apid);
      vesk_fatal_exit();
  }
}

void set_data_to_missing(int32_t instrument, int32_t scan_index, int32_t scanset_index) {
  // The two indices are tested because they address the calibration stores. Out of range, only the
  // calibration part is skipped; the flags and the footprint records of the current line are still
  // reset.
  const bool line_ok = scanset_index >= 0 && scanset_index < CAL_SCANSET_SLOTS && scan_index >= 0 &&
                       scan_index < SCANS_PER_SCANSET;
  switch (instrument) {
    case 0:
      AMSU_A1_mode_flags.packet1_state = STATE_MISSING;
      AMSU_A1_mode_flags.packet2_state = STATE_MISSING;
      AMSU_A2_mode_flags.packet_state = STATE_MISSING;
      // Times that only an arriving packet sets.
      for (int f = 0; f < AMSU_FOOTPRINTS; ++f) AMSU_A1_footprint_time[f] = AMSU_A2_footprint_time[f] = L1A_FILL_DOUBLE;
      // The AMSU store is indexed by scanset alone, yet this also requires a valid scan index.
      if (line_ok)
        for (amsu_calib_footprint& c : cal_ftpt_amsu[scanset_index]) c.cal_tai = L1A_FILL_DOUBLE;
      for (int k = 0; k < AMSU_ANGLES; ++k)
        xheader_amsu.space_scanang_a11[k] = xheader_amsu.space_scanang_a12[k] = xheader_amsu.space_scanang_a2[k] =
            xheader_amsu.bb_scanang_a11[k] = xheader_amsu.bb_scanang_a12[k] = xheader_amsu.bb_scanang_a2[k] =
                L1A_FILL_FLOAT;
      break;
    case 1:
      for (int n = 0; n < VESK_FOOTPRINTS; ++n)
        footprint_data_vesk[n].geo.state = footprint_data_vis[n].geo.state = STATE_MISSING;
      if (line_ok)
        for (int k = 0; k < VESK_CAL_FOOTPRINTS; ++k)
          calib_footprint_data_vesk[k][scan_index][scanset_index].state =
              calib_footprint_data_vis[k][scan_index][scanset_index].state = STATE_MISSING;
      VESK_mode_flags.eng1_state = STATE_MISSING;
      VESK_mode_flags.eng2_state = STATE_MISSING;
      break;
    case 2:
      HSB_mode_flags.packet_state = STATE_MISSING;
      break;
    default:
      vesk_msg(L1A_BAD_INSTRUMENT, "set_data_to_missing", instrument);
      vesk_fatal_exit();
  }
}

int32_t process_level0_Data(l1a_decode_run& run, int32_t instrument, double scan_start, int32_t scanset_index,
                            int32_t scan_index, dmap_node* map, uint8_t* packet, int32_t last) {
  int32_t count = 0;
  const int32_t* apids = level0_group_apids(instrument, &count);
  if (!apids) {
    vesk_msg(L1A_BAD_INSTRUMENT, "process_level0_Data", instrument);
    vesk_fatal_exit();
  }
  // The first scan of the granule starts every APID afresh.
  if (scanset_index == 0 && scan_index == 0) level0_reset();
  std::memset(checksum_errors, 0, sizeof checksum_errors);
  // Clearing the reference keeps a 262 or 260 packet from being matched with a 261 or 259 packet
  // of the scan before.
  A11_timestamp = 0.0;
  A11_seqNumber = -1;
  // Must run before the packets are read: it sets the missing states first, so that arriving
  // packets can replace them. Run afterwards, it would wipe what was decoded. Note that it takes
  // the scan index before the scanset index.
  set_data_to_missing(instrument, scan_index, scanset_index);

  for (int32_t k = 0; k < count; ++k)
    process_APID(run, apids[k], scan_start, scanset_index, scan_index, map, packet, last, instrument);

  timer_start_("mode_processing");
  // Runs after all APIDs of the group have been read, since it works on the line as a whole.
  mode_processing(instrument, scanset_index, scan_index);
  timer_end_("mode_processing");

  // Nadir time: the two middle footprints of the line.
  switch (instrument) {
    case 0:
      header_data_amsu.nadirTAI = level0_nadir_time(footprint_data_amsu[AMSU_FOOTPRINTS / 2 - 1].geo.Time,
                                                    footprint_data_amsu[AMSU_FOOTPRINTS / 2].geo.Time);
      break;
    case 2:
      header_data_hsb.nadirTAI = level0_nadir_time(footprint_data_hsb[HSB_FOOTPRINTS / 2 - 1].geo.Time,
                                                   footprint_data_hsb[HSB_FOOTPRINTS / 2].geo.Time);
      break;
    // Only group 1 gets here: 0 and 2 have their own cases, and other numbers have ended the run
    // above. Infrared and VIS each get a nadir time from their own footprints.
    default:
      header_data_vesk.nadirTAI = level0_nadir_time(footprint_data_vesk[VESK_FOOTPRINTS / 2 - 1].geo.Time,
                                                    footprint_data_vesk[VESK_FOOTPRINTS / 2].geo.Time);
      header_data_vis.nadirTAI = level0_nadir_time(footprint_data_vis[VESK_FOOTPRINTS / 2 - 1].geo.Time,
                                                   footprint_data_vis[VESK_FOOTPRINTS / 2].geo.Time);
      break;
  }
  // The result is 0 for every scan that gets this far, so it does not tell whether packets were
  // found.
  return 0;
}
