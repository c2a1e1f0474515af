// A level-1A run without level-0 files, carry-out file or ephemeris files: the records of
// every scan missing, with the fill values that the level-0 decoding, the instrument modes,
// the carry-out step give a scan without input. (Geolocation without ephemeris files is the
// geolocation module's own work; the carry-out file and the quality counters have their own
// modules, carryout.h and qa_summary.h.)
#include "l1a_interim.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "l1a_driver.h"
#include "l1a_records.h"
#include "pge.h"
#include "qa_stats.h"
#include "vesk_msg.h"

namespace {

constexpr int8_t SPACECRAFT_STATE_UNKNOWN = -1; // 255 in the 8-bit field

// Writes v into every element of type T from member offset `first` to `last` (inclusive) of
// a record: the members of a fill run lie next to each other.
template <class T, class R>
void fill_run(R& rec, size_t first, size_t last, T v) {
  // The walk steps through byte offsets, sizeof(T) at a time, and stops after the element at
  // `last`. It knows nothing of the members between, so padding or a member of another type inside
  // the run would be overwritten as if it were a T.
  unsigned char* p = reinterpret_cast<unsigned char*>(&rec);
  for (size_t off = first; off <= last; off += sizeof(T)) std::memcpy(p + off, &v, sizeof(T));
}
// offsetof needs a plain type, and decltype of a reference such as `x` in missing_eng_values is a
// reference type, so the reference is stripped first. The cast makes the fill value a T, so that
// the bytes copied match the element width.
#define L1A_FILL_RUN(rec, T, first, last, v)                                                 \
  fill_run<T>(rec, offsetof(std::remove_reference_t<decltype(rec)>, first),                   \
              offsetof(std::remove_reference_t<decltype(rec)>, last), static_cast<T>(v))

// Fill runs and their member counts.
#define L1A_RUN_COUNT(R, T, first, last) ((offsetof(R, last) - offsetof(R, first)) / sizeof(T) + 1)
// These counts guard the fill runs at build time. The distance between the end members is divided
// by the element size, plus one: 12 adjacent int8_t members lie 11 bytes apart, giving 12, and 67
// floats lie 264 bytes apart, giving 67. Adding or removing a T-sized member inside a run stops
// the build; swapping two inner members does not, as the count stays the same.
static_assert(L1A_RUN_COUNT(amsu_xheader, int8_t, a1_Ant_Full_Scan, a1_ADC_LatchupFl) == 12);
static_assert(L1A_RUN_COUNT(amsu_xheader, float, a11_scan_motor_temp, a12_noisy_pwr_bus_curr) == 67);
static_assert(L1A_RUN_COUNT(amsu_xheader, int8_t, a2_Ant_Full_Scan, a2_ADC_LatchupFl) == 8);
static_assert(L1A_RUN_COUNT(amsu_xheader, float, a2_scan_motor_temp, a2_noisy_pwr_bus_curr) == 31);
static_assert(L1A_RUN_COUNT(amsu_xheader, float, psv_a11_rcvr1_temp, psv_a2_rcvr2_temp) == 12);
static_assert(L1A_RUN_COUNT(hsb_xheader, int8_t, MDE_Power, PwrRly_Status) == 21);
static_assert(L1A_RUN_COUNT(hsb_xheader, float, mixer_17_temp, prt_board_temp) == 20);
static_assert(L1A_RUN_COUNT(hsb_xheader, float, psv_12vasec, psv_loc_osc_181920_curr) == 17);
static_assert(L1A_RUN_COUNT(vesk_xheader, uint8_t, RTShrdMemFail, AmaInvSwState) == 23);
static_assert(L1A_RUN_COUNT(vesk_xheader, int8_t, DpPvDcRstrM3, DpPvDcRstrM10) == 8);
static_assert(L1A_RUN_COUNT(vis_xheader, float, ViSnsrArrTemp, PhoCalLamp3On) == 8);

[[noreturn]] void fatal_exit() { std::exit(1); }

// Engineering fields of a packet that did not arrive, by application identifier.
void missing_eng_values(int32_t apid) {
  // The fills go straight into the global extra-header records, and only members named here or
  // lying inside a run change. All other members keep what they held before the call.
  switch (apid) {
    case 414: {
      vesk_xheader& x = xheader_vesk;
      for (float* f : {&x.CaBbTempV1, &x.CaBbTempV2, &x.EdABIndic1, &x.ChPhaseErr, &x.ScMirrorTemp,
                       &x.ScHeadTemp1, &x.CaBbTemp3, &x.CaBbTemp4, &x.SpEntFiltTmp, &x.SpOptBnchTmp2,
                       &x.SpOptBnchTmp3, &x.FpDetTempVA, &x.FpDetTempVB, &x.SpTemperature,
                       &x.SpGratngTemp1, &x.SpGratngTemp2})
        *f = L1A_FILL_FLOAT;
      x.EngDataFormt1 = x.OpMode = x.DpCircCount = x.DpCircBasThr = L1A_FILL_COUNTER16;
      x.ScOpModeCurr = x.ScOpModeCmded = L1A_FILL_STATUS8;
      // This run is set to 0, not to the status fill value used for the two operating-mode members
      // above.
      L1A_FILL_RUN(x, int8_t, DpPvDcRstrM3, DpPvDcRstrM10, 0);
      // Packet 414 also feeds the VIS header, so its absence has to blank fields in two records.
      L1A_FILL_RUN(xheader_vis, float, ViSnsrArrTemp, PhoCalLamp3On, L1A_FILL_FLOAT);
      xheader_vis.OpMode = L1A_FILL_COUNTER16;
      break;
    }
    case 415:
      xheader_vesk.EdABIndic2 = L1A_FILL_FLOAT;
      xheader_vesk.EngDataFormt2 = L1A_FILL_COUNTER16;
      L1A_FILL_RUN(xheader_vesk, uint8_t, RTShrdMemFail, AmaInvSwState, L1A_FILL_STATUS8);
      break;
    case 342:
      L1A_FILL_RUN(xheader_hsb, int8_t, MDE_Power, PwrRly_Status, L1A_FILL_STATUS8);
      L1A_FILL_RUN(xheader_hsb, float, mixer_17_temp, prt_board_temp, L1A_FILL_FLOAT);
      break;
    case 261:
      L1A_FILL_RUN(xheader_amsu, int8_t, a1_Ant_Full_Scan, a1_ADC_LatchupFl, L1A_FILL_STATUS8);
      L1A_FILL_RUN(xheader_amsu, float, a11_scan_motor_temp, a12_noisy_pwr_bus_curr, L1A_FILL_FLOAT);
      break;
    case 290:
      xheader_amsu.a2_UnitSerialNum = L1A_FILL_INT16;
      L1A_FILL_RUN(xheader_amsu, int8_t, a2_Ant_Full_Scan, a2_ADC_LatchupFl, L1A_FILL_STATUS8);
      L1A_FILL_RUN(xheader_amsu, float, a2_scan_motor_temp, a2_noisy_pwr_bus_curr, L1A_FILL_FLOAT);
      break;
    // Any other identifier leaves the records as they are, without a message.
    default:
      break;
  }
}

// n counts elements, not bytes. Multi-dimensional count arrays are passed by the address of their
// first element and filled as one flat row.
void fill_counts(uint16_t* counts, size_t n) {
  for (size_t i = 0; i < n; ++i) counts[i] = L1A_FILL_COUNT;
}

// Nadir time: the mean of the two middle footprints' times, from valid times only.
template <class F>
double nadir_time(const F* fp, int n) {
  // For n = 30 the middle pair is at indices 14 and 15. n must be at least 2, or the first index
  // would be negative.
  const double a = fp[n / 2 - 1].geo.Time, b = fp[n / 2].geo.Time;
  // Both the fill value and 0.0 mean that no time was set. With 100.0 and 102.0 the result is
  // 101.0; with 100.0 and 0.0 it is 100.0, where a plain mean would give a meaningless 50.0.
  const bool va = a != L1A_FILL_DOUBLE && a != 0.0, vb = b != L1A_FILL_DOUBLE && b != 0.0;
  if (va && vb) return 0.5 * (a + b);
  if (va) return a;
  if (vb) return b;
  return L1A_FILL_DOUBLE;
}

// ss selects the row of the calibration store and is used without a range test, so the caller must
// pass a valid slot. No scan index is needed, because the AMSU store has one row of calibration
// views per scanset.
void scan_without_packets_amsu(int32_t ss) {
  xheader_amsu.state1 = STATE_MISSING;
  xheader_amsu.state2 = STATE_MISSING;
  missing_eng_values(261);
  missing_eng_values(290);
  for (int i = 0; i < AMSU_FOOTPRINTS; ++i) {
    amsu_l1a_footprint& f = footprint_data_amsu[i];
    for (int k = 0; k < AMSU_ANGLES; ++k)
      f.scanang_a11[k] = f.scanang_a12[k] = f.scanang_a2[k] = L1A_FILL_FLOAT;
    fill_counts(f.counts, AMSU_CHANNELS);
    // The index stays a real number even in an empty scan, so each record still tells its position
    // in the line.
    f.geo.footprint_index = i;
    f.geo.Time = L1A_FILL_DOUBLE;
  }
  for (int v = 0; v < AMSU_CAL_FOOTPRINTS; ++v) fill_counts(cal_ftpt_amsu[ss][v].cal_counts, AMSU_CHANNELS);
  for (int k = 0; k < AMSU_ANGLES; ++k)
    xheader_amsu.space_scanang_a11[k] = xheader_amsu.space_scanang_a12[k] = xheader_amsu.space_scanang_a2[k] =
        L1A_FILL_FLOAT;
  // No carry-out file.
  header_data_amsu.spacecraft_state = SPACECRAFT_STATE_UNKNOWN;
  L1A_FILL_RUN(xheader_amsu, float, psv_a11_rcvr1_temp, psv_a2_rcvr2_temp, L1A_FILL_FLOAT);
  // This has to follow the footprint loop. The loop has just put the fill value into every time,
  // so the result is the fill value too; called earlier, it would read the times left by the scan
  // before.
  header_data_amsu.nadirTAI = nadir_time(footprint_data_amsu, AMSU_FOOTPRINTS);
}

void scan_without_packets_hsb(int32_t ss, int32_t scan) {
  xheader_hsb.state = STATE_MISSING;
  missing_eng_values(342);
  for (int i = 0; i < HSB_FOOTPRINTS; ++i) {
    hsb_l1a_footprint& f = footprint_data_hsb[i];
    f.geo.scanang = L1A_FILL_FLOAT;
    fill_counts(f.counts, HSB_CHANNELS);
    f.geo.footprint_index = i;
    f.geo.Time = L1A_FILL_DOUBLE;
  }
  for (int v = 0; v < HSB_CAL_FOOTPRINTS; ++v) {
    // The HSB calibration store is indexed scanset, scan, view. Both indices must be in range, as
    // nothing here tests them.
    hsb_calib_footprint& c = cal_ftpt_hsb[ss][scan][v];
    c.cal_scanang = L1A_FILL_FLOAT;
    fill_counts(c.cal_counts, HSB_CHANNELS);
  }
  header_data_hsb.spacecraft_state = SPACECRAFT_STATE_UNKNOWN;
  L1A_FILL_RUN(xheader_hsb, float, psv_12vasec, psv_loc_osc_181920_curr, L1A_FILL_FLOAT);
  header_data_hsb.nadirTAI = nadir_time(footprint_data_hsb, HSB_FOOTPRINTS);
}

void scan_without_packets_vesk(int32_t ss, int32_t scan) {
  for (int i = 0; i < VESK_FOOTPRINTS; ++i) {
    vesk_l1a_footprint& f = footprint_data_vesk[i];
    // Infrared and VIS records share the footprint position, so one loop blanks both and the two
    // stay in step.
    vis_l1a_footprint& v = footprint_data_vis[i];
    f.geo.state = v.geo.state = STATE_MISSING;
    f.geo.scanang = v.geo.scanang = L1A_FILL_FLOAT;
    f.geo.Time = v.geo.Time = L1A_FILL_DOUBLE;
    fill_counts(f.counts, VESK_CHANNELS);
    // The VIS counts of a footprint are one contiguous block of channels, detectors and samples,
    // so the product of the three sizes covers them all.
    fill_counts(&v.counts[0][0][0], VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES);
    f.geo.footprint_index = i;
  }
  for (int k = 0; k < VESK_CAL_FOOTPRINTS; ++k) {
    // The index order here is view, scan, scanset, the reverse of the HSB store. Swapping the last
    // two would write into another scan's records.
    vesk_calib_footprint& c = calib_footprint_data_vesk[k][scan][ss];
    vis_calib_footprint& cv = calib_footprint_data_vis[k][scan][ss];
    c.state = cv.state = STATE_MISSING;
    c.cal_scanang = cv.cal_scanang = L1A_FILL_FLOAT;
    fill_counts(c.counts, VESK_CHANNELS);
    fill_counts(&cv.counts[0][0][0], VIS_CHANNELS * VIS_DETECTORS * VIS_SAMPLES);
    c.footprint_index = k;
  }
  missing_eng_values(414);
  missing_eng_values(415);
  header_data_vesk.spacecraft_state = SPACECRAFT_STATE_UNKNOWN;
  header_data_vis.spacecraft_state = SPACECRAFT_STATE_UNKNOWN;
  header_data_vesk.nadirTAI = nadir_time(footprint_data_vesk, VESK_FOOTPRINTS);
  header_data_vis.nadirTAI = nadir_time(footprint_data_vis, VESK_FOOTPRINTS);
}

}  // namespace

void l1a_interim_scan_without_packets(int32_t instrument, int32_t scanset_index, int32_t scan_index) {
  // The numbers are 0 for AMSU-A, 1 for infrared with VIS and 2 for HSB. Anything else is reported
  // and ends the process with exit status 1, before any record is touched.
  switch (instrument) {
    case 0: scan_without_packets_amsu(scanset_index); break;
    case 1: scan_without_packets_vesk(scanset_index, scan_index); break;
    case 2: scan_without_packets_hsb(scanset_index, scan_index); break;
    default:
      vesk_msg(L1A_BAD_INSTRUMENT, "set_data_to_missing", instrument);
      fatal_exit();
  }
}
