// The precipitation pre-pass: the AMSU-A and HSB level-1B lines of the previous, current and
// next granule gathered into the microwave line buffer, the precipitation estimate run over
// them once per run, and the copy of a scan set's line back into the microwave records.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "l1bmw_tables.h"
#include "l2_prep.h"
#include "mw_buf.h"
#include "precip.h"
#include "status_codes.h"
#include "swath_io.h"
#include "three_granules.h"
#include "vesk_msg.h"

namespace {

// Lays up to three granules of microwave lines end to end in mw_buf, so that the precipitation
// estimate for the current granule can use lines on both sides of it. precip_mw prefills the
// buffer, gathers HSB and AMSU-A for each granule and runs the estimate. Later,
// copy_precip_results picks the buffer line of each scan set and copies its flags, corrections and
// rain rates into l2d_mw. The number of gathered lines links the two stages: a line outside it
// gives the prefill, which means no flag and no rain.
constexpr const char* MODULE = "precip_mw";
constexpr float CORR_FILL = -9999.0f;

// Lines of mw_buf that the last pre-pass gathered (1..gathered_lines); a line beyond them
// gives the prefill.
int32_t gathered_lines = 0;

// The prefill of one line.
const mw_buf_record& prefill_line() {
  // Built on the first call and kept, so the returned reference stays valid for the whole run.
  // Members not set below stay zero, the rain rates among them.
  static mw_buf_record r;
  static bool made = false;
  if (!made) {
    std::memset(&r, 0, sizeof r);
    std::memset(r.precip_aa_50km, MW_BUF_NO_FLAG, sizeof r.precip_aa_50km);
    std::memset(r.precip_aa_15km, MW_BUF_NO_FLAG, sizeof r.precip_aa_15km);
    for (auto& ch : r.precip_corr_50km)
      for (float& v : ch) v = CORR_FILL;
    for (auto& ch : r.precip_corr_15km)
      for (auto& fov : ch)
        for (auto& row : fov)
          for (float& v : row) v = CORR_FILL;
    made = true;
  }
  return r;
}

// The outcomes differ in who reports them: gather logs no_room itself, while failed is left to
// gather_granule, which knows whether the other instrument failed too.
enum class gather_result { read, failed, no_room };

// Gathers one instrument's lines of one granule into buffer lines offset + 1 .. offset +
// count. count receives the file's scan-set count (2 until line 1 is read).
gather_result gather(int32_t lid, bool hsb, int32_t offset, int32_t& count, const char* which) {
  // The loop tests count again on each pass, so 2 merely gets it started; the first read puts in
  // the real number. For a file of 45 scan sets the loop then runs to 45.
  count = 2;
  swath_descriptor* d = hsb ? &sw1bhsb : &sw1bamsu;
  if (!swath_file_exists(lid)) return gather_result::failed;
  // An HSB scan set has three scan lines, an AMSU-A one has a single line.
  const int32_t scans = hsb ? 3 : 1;
  for (int32_t n = 1; n <= count; ++n)
    for (int32_t scan = 1; scan <= scans; ++scan) {
      // The reader receives the address of this variable, so it is set back before each call.
      global_version = 1;
      if (read_scanline(n, scan, &count, lid, d, SWATH_FORM_HDFEOS, offset, nullptr, &global_version) != 0) {
        read_scanline_close(d);
        return gather_result::failed;
      }
      // The count is known only after the first read, and the check must come before the first
      // store into mw_buf. Offset 90 and count 45 need a buffer of at least 135 lines.
      if (n == 1 && scan == 1 && offset + count > MW_BUF_LINES) {
        vesk_msg(PRECIP_NO_ROOM, MODULE, which, count, MW_BUF_LINES - offset);
        read_scanline_close(d);
        return gather_result::no_room;
      }
      mw_buf_record& line = mw_buf[offset + n - 1];
      if (hsb) {
        line.hsb_xhdr[scan - 1] = xheader_hsb;
        line.hsb_line_header[scan - 1] = header_l1b_hsb;
        // Each AMSU-A position has three HSB spots per scan: position f = 2 takes spots 6, 7 and
        // 8.
        for (int32_t f = 0; f < MW_BUF_FOV; ++f)
          for (int32_t j = 0; j < 3; ++j) line.hsb_fov[f][scan - 1][j] = footprint_l1b_hsb[3 * f + j];
      } else {
        line.amsu_xhdr = xheader_amsu;
        line.amsu_line_header = header_l1b_amsu;
        for (int32_t f = 0; f < MW_BUF_FOV; ++f) line.amsu_fov[f] = footprint_l1b_amsu[f];
      }
    }
  return gather_result::read;
}

// Both instruments of one granule at buffer offset `offset`: the granule's scan-set count
// when both were gathered and agree, else -1 (logged).
int32_t gather_granule(int32_t hsb_lid, int32_t amsu_lid, int32_t offset, const char* which) {
  int32_t hsb_count = 0, amsu_count = 0;
  const gather_result h = gather(hsb_lid, true, offset, hsb_count, which);
  // The counts compared below come from the granule headers, not from the reader's count.
  if (h == gather_result::read) hsb_count = granhdr_hsb.head.num_scansets;
  // AMSU-A is tried even after HSB has failed, so the message can tell one missing instrument from
  // two.
  const gather_result a = gather(amsu_lid, false, offset, amsu_count, which);
  if (a == gather_result::read) amsu_count = granhdr_amsu.head.num_scansets;
  if (h == gather_result::no_room || a == gather_result::no_room) return -1;
  if (h == gather_result::failed && a == gather_result::failed) {
    vesk_msg(PRECIP_NO_LINES, MODULE, which);
    return -1;
  }
  if (h == gather_result::failed) {
    vesk_msg(PRECIP_NO_HSB_LINES, MODULE, which);
    return -1;
  }
  if (a == gather_result::failed) {
    vesk_msg(PRECIP_NO_AMSU_LINES, MODULE, which);
    return -1;
  }
  // A buffer line holds both instruments of one scan set, so unequal counts make the granule
  // unusable.
  if (hsb_count != amsu_count) {
    vesk_msg(PRECIP_COUNTS_DIFFER, MODULE, which, hsb_count, amsu_count);
    return -1;
  }
  return hsb_count;
}

void set_granules_present(bool previous, bool next) {
  char* g = granule_header.l2.granules_present;
  // Clears the whole field so that no bytes of a longer earlier text remain after the new one.
  std::memset(g, 0, sizeof granule_header.l2.granules_present);
  std::snprintf(g, sizeof granule_header.l2.granules_present, "%s", granules_present_text(previous, next));
}

// The six channel members of a record are consecutive.
static_assert(offsetof(level2_data, PrecipAA9_50km) == offsetof(level2_data, PrecipAA4_50km) + 5);
// copy_precip_line walks the channels by pointer from the first member, so the sixth must lie five
// steps on: 5 * 9 = 45 bytes for the 3 x 3 flags. Inserting or moving a member breaks that walk.
static_assert(offsetof(level2_data, PrecipAA9_15km) == offsetof(level2_data, PrecipAA4_15km) + 5 * 9);
static_assert(offsetof(level2_data, AMSU_A_9_Precip_Corr_50km) ==
              offsetof(level2_data, AMSU_A_4_Precip_Corr_50km) + 5 * sizeof(float));
static_assert(offsetof(level2_data, AMSU_A_9_Precip_Corr_15km) ==
              offsetof(level2_data, AMSU_A_4_Precip_Corr_15km) + 5 * 9 * sizeof(float));

}  // namespace

// Setting gathered_lines to zero makes copy_precip_line give the prefill for any line until a new
// pre-pass has gathered some.
void mw_buf_prefill() {
  const mw_buf_record& p = prefill_line();
  for (mw_buf_record& r : mw_buf) std::memcpy(&r, &p, sizeof r);
  gathered_lines = 0;
}

// Only the current granule is required, and -1 is returned when it cannot be gathered. A missing
// neighbour just shortens the buffer. With 45 scan sets in each of three granules, p is 45, the
// offset 46, d 90 and l 135.
int32_t precip_mw(int32_t* offset) {
  mw_buf_prefill();
  set_granules_present(false, false);
  *offset = 1;
  const int32_t previous = gather_granule(6302, 6300, 0, "previous");
  // A previous granule that failed counts as zero lines, so the current one starts at the top and
  // overwrites what was partly gathered.
  const int32_t p = previous > 0 ? previous : 0;
  *offset = p + 1;
  const int32_t current = gather_granule(L2_LID_HSB, L2_LID_AMSU, p, "");
  if (current < 0) return -1;
  const int32_t d = p + current;
  const int32_t next = gather_granule(6312, 6310, d, "next");
  // Lines of a next granule that failed lie beyond l and are not used.
  const int32_t l = next > 0 ? d + next : d;
  gathered_lines = l;
  set_granules_present(p > 0, l > d);
  const int st = precip_swath(1, *offset, d, l);
  // A failed estimate is logged but does not stop the run; the gathered lines stay available for
  // copying.
  if (st != 0) vesk_msg(PRECIP_SWATH_FAILED, MODULE, st);
  return 0;
}

// Footprints first to last are counted from 1, and so is the line. A line outside the gathered
// range is not an error and gives the prefill.
void copy_precip_line(int32_t line, int32_t first, int32_t last) {
  const mw_buf_record& b = (line >= 1 && line <= gathered_lines) ? mw_buf[line - 1] : prefill_line();
  for (int32_t i = first; i <= last; ++i) {
    level2_data& r = l2d_mw[i - 1];
    const int32_t f = i - 1;
    // These pointers step through six consecutive members per quantity, which the static
    // assertions above check.
    uint8_t* flag50 = &r.PrecipAA4_50km;
    float* corr50 = &r.AMSU_A_4_Precip_Corr_50km;
    uint8_t(*flag15)[3][3] = &r.PrecipAA4_15km;
    float(*corr15)[3][3] = &r.AMSU_A_4_Precip_Corr_15km;
    for (int32_t ch = 0; ch < MW_BUF_PRECIP_CHANNELS; ++ch) {
      flag50[ch] = b.precip_aa_50km[ch][f];
      // A channel without a flag gets the fill value whatever correction the buffer holds, so flag
      // and correction agree.
      corr50[ch] = flag50[ch] == MW_BUF_NO_FLAG ? CORR_FILL : b.precip_corr_50km[ch][f];
      for (int32_t row = 0; row < 3; ++row)
        for (int32_t c = 0; c < 3; ++c) {
          const uint8_t flag = b.precip_aa_15km[ch][f][row][c];
          flag15[ch][row][c] = flag;
          corr15[ch][row][c] = flag == MW_BUF_NO_FLAG ? CORR_FILL : b.precip_corr_15km[ch][f][row][c];
        }
    }
    r.rain_rate_50km = b.precip_rain_50km[f];
    // The rate must exceed 0.5: exactly 0.5 gives 0 and 0.6 gives 1. The prefill's rate of zero
    // gives 0.
    r.MWPrecip = r.rain_rate_50km > 0.5f ? 1 : 0;
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t c = 0; c < 3; ++c) r.rain_rate_15km[row][c] = b.precip_rain_15km[f][row][c];
  }
}

void copy_precip_results(l2_run_state& run) {
  if (run.precip_skipped) {
    if (run.process_scan == 1) {
      mw_buf_prefill();
      set_granules_present(false, false);
    }
    copy_precip_line(1, run.first_footprint, run.last_footprint);
    return;
  }
  copy_precip_line(run.scan_set + run.precip_line_offset - 1, run.first_footprint, run.last_footprint);
}
