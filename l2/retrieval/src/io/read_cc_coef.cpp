// Clear-scene coefficient files of the clear-footprint tests (2054 day, 2055 night).
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "cc_coef.h"
#include "fortran_io.h"
#include "l2_file_util.h"
#include "pgs_io_unit.h"
#include "pliv_ret_control.h"
#include "status_codes.h"

namespace {

constexpr const char* MODULE = "read_cc_coef()";
constexpr int32_t VESK_CHANNEL_LAST = 2378;
constexpr int32_t AMSU_CHANNEL_LAST = 15;
constexpr int32_t NO_INT = INT32_MIN;   // a destination the record left without a value

// The records of one open file, each read list-directed and checked; any failure ends the
// run naming the identifier, the file and the record.
class cc_records {
 public:
  cc_records(fortio::text_reader& in, int32_t lid, std::string name) : in_(in), lid_(lid), name_(std::move(name)) {}

  // Record `rec` (its number in the file's record sequence) with the values `what` names.
  template <class... T>
  void read(int32_t rec, const char* what, T&... values) {
    (blank(values), ...);
    const fortio::io_stat s = in_.read_list(values...);
    if (s == fortio::IO_END) fail(rec, what, "the file ends before it");
    if (s != fortio::IO_OK) fail(rec, what, in_.error_text().c_str());
    if (!(filled(values) && ...)) fail(rec, what, "a value is missing");
  }
  // Lines passed over as record `rec`.
  void skip(int32_t rec, const char* what, int32_t lines) {
    const fortio::io_stat s = in_.skip_records(lines);
    if (s == fortio::IO_END) fail(rec, what, "the file ends before it");
    if (s != fortio::IO_OK) fail(rec, what, in_.error_text().c_str());
  }
  // A value of record `rec` that must lie in lo..hi.
  void range(int32_t rec, const char* what, int32_t value, int32_t lo, int32_t hi) {
    if (value >= lo && value <= hi) return;
    const std::string limits = std::to_string(lo) + ".." + std::to_string(hi);
    l2_fatal(CC_COEF_VALUE, MODULE, i2s(rec), i2s(lid_), name_.c_str(), what, i2s(value), limits.c_str());
  }

 private:
  static void blank(int32_t& v) { v = NO_INT; }
  static void blank(float& v) { v = std::nanf(""); }
  static bool filled(const int32_t& v) { return v != NO_INT; }
  static bool filled(const float& v) { return std::isfinite(v); }
  [[noreturn]] void fail(int32_t rec, const char* what, const char* why) {
    l2_fatal(CC_COEF_RECORD, MODULE, i2s(rec), what, i2s(lid_), name_.c_str(), why);
  }
  fortio::text_reader& in_;
  int32_t lid_;
  std::string name_;
};

// A channel and its wavenumber (records 5, 12, 13, 16, 28, 30, 32, 39).
void channel(cc_records& r, int32_t rec, const char* what, int32_t& chan, float& wn) {
  r.read(rec, what, chan, wn);
  r.range(rec, what, chan, 1, VESK_CHANNEL_LAST);
}

// The channel list of a prediction: the count m (record rec), then m records of a channel
// (with its wavenumber when wn is given).
void channel_list(cc_records& r, int32_t rec, const char* name, int32_t& m, int32_t* chans, float* wn,
                  int32_t last_channel) {
  const std::string count = std::string(name) + " channel count";
  r.read(rec, count.c_str(), m);
  r.range(rec, count.c_str(), m, 0, CC_MAX_CHANS);
  const std::string each = std::string(name) + " channel";
  for (int32_t i = 0; i < m; ++i) {
    if (wn != nullptr)
      r.read(rec + 1, each.c_str(), chans[i], wn[i]);
    else
      r.read(rec + 1, each.c_str(), chans[i]);
    r.range(rec + 1, each.c_str(), chans[i], 1, last_channel);
  }
}

// The intercept (record rec) and n coefficients (record rec + 1) of a prediction.
void coefficients(cc_records& r, int32_t rec, const char* name, int32_t n, float* coef) {
  const std::string intercept = std::string(name) + " intercept";
  r.read(rec, intercept.c_str(), coef[0]);
  const std::string each = std::string(name) + " coefficient";
  for (int32_t i = 1; i <= n; ++i) r.read(rec + 1, each.c_str(), coef[i]);
}

// A prediction with a total record: channels (records rec, rec + 1), the total t (rec + 2,
// at most `extra`), nterms = m + t, intercept and coefficients (rec + 3, rec + 4).
void prediction(cc_records& r, int32_t rec, const char* name, int32_t& m, int32_t* chans, float* wn,
                int32_t last_channel, int32_t extra, int32_t& nterms, float* coef) {
  channel_list(r, rec, name, m, chans, wn, last_channel);
  const std::string total = std::string(name) + " total";
  int32_t t = 0;
  r.read(rec + 2, total.c_str(), t);
  r.range(rec + 2, total.c_str(), t, 0, extra);
  nterms = m + t;
  coefficients(r, rec + 3, name, nterms, coef);
}

// A prediction whose terms are its channels (psst, psst_ocean): records rec .. rec + 3.
void channel_prediction(cc_records& r, int32_t rec, const char* name, int32_t& m, int32_t* chans, float* wn,
                        float* coef) {
  channel_list(r, rec, name, m, chans, wn, VESK_CHANNEL_LAST);
  coefficients(r, rec + 2, name, m, coef);
}

// The record sequence of one file into `c`.
void read_set(cc_records& r, cc_coef_set& c) {
  int32_t comments = 0;
  r.read(1, "number of comment lines", comments);
  r.range(1, "number of comment lines", comments, 0, INT32_MAX);
  if (comments > 0) r.skip(2, "comment lines", comments);
  r.read(3, "header value", c.cc_header_value);
  r.skip(4, "line after the header value", 1);
  channel(r, 5, "ovesk channel", c.ovesk_chan, c.ovesk_wn);
  prediction(r, 6, "pvesk", c.pvesk_nchan, c.pvesk_amsu_chans, nullptr, AMSU_CHANNEL_LAST, CC_EXTRA_TERMS_SUN_SCAN,
             c.pvesk_nterms, c.pvesk_coef);
  r.read(11, "rad_resid switch and limit", c.rad_resid_skip, c.rad_resid_max);
  channel(r, 12, "lw channel", c.lw_chan, c.lw_wn);
  channel(r, 13, "sw channel", c.sw_chan, c.sw_wn);
  r.read(14, "swlw switch and limit", c.swlw_skip, c.swlw_max);
  r.read(15, "prelim switch and limit", c.prelim_enable, c.prelim_max_dev);
  channel(r, 16, "osw channel", c.osw_chan, c.osw_wn);
  prediction(r, 17, "psw", c.psw_nchan, c.psw_chans, c.psw_wn, VESK_CHANNEL_LAST, CC_EXTRA_TERMS_SUN_SCAN,
             c.psw_nterms, c.psw_coef);
  r.read(22, "psw switch and limit", c.psw_skip, c.psw_max_resid);
  channel_prediction(r, 23, "psst", c.psst_nchan, c.psst_chans, c.psst_wn, c.psst_coef);
  r.read(27, "psst switch and limit", c.psst_skip, c.psst_max_resid);
  channel(r, 28, "lw_win channel", c.lw_win_chan, c.lw_win_wn);
  r.read(29, "lw_win switch and limit", c.lw_win_skip, c.lw_win_min_bt);
  channel(r, 30, "win4 channel", c.win4_chan, c.win4_wn);
  r.read(31, "win4 switch and limit", c.win4_skip, c.win4_max_diff);
  channel(r, 32, "win8 channel", c.win8_chan, c.win8_wn);
  prediction(r, 33, "pwin8", c.pwin8_nchan, c.pwin8_chans, c.pwin8_wn, VESK_CHANNEL_LAST, CC_EXTRA_TERMS_SCAN,
             c.pwin8_nterms, c.pwin8_coef);
  r.read(38, "pwin8 switch and limit", c.pwin8_skip, c.pwin8_max_resid);
  channel(r, 39, "win11 channel", c.win11_chan, c.win11_wn);
  prediction(r, 40, "pwin11", c.pwin11_nchan, c.pwin11_chans, c.pwin11_wn, VESK_CHANNEL_LAST, CC_EXTRA_TERMS_SCAN,
             c.pwin11_nterms, c.pwin11_coef);
  r.read(45, "pwin11 switch and limit", c.pwin11_skip, c.pwin11_max_resid);
  channel_prediction(r, 46, "psst_ocean", c.psst_ocean_nchan, c.psst_ocean_chans, c.psst_ocean_wn,
                     c.psst_ocean_coef);
  r.read(50, "psst_ocean switch, limit and trailer value", c.psst_ocean_skip, c.psst_ocean_max_resid,
         c.cc_trailer_value);
}

}  // namespace

void read_cc_coef(int32_t& /*status*/, const double& tai) {
  // The night set starts as a copy of the day set: what no night file fills keeps the day value.
  pliv_ret_control.reg_set[1] = pliv_ret_control.reg_set[0];
  const int32_t lids[2] = {CC_COEF_DAY_LID, CC_COEF_NIGHT_LID};
  for (int d = 0; d < 2; ++d) {
    int32_t lid = lids[d];
    double t = tai;
    const int32_t version = get_vers_by_tai_f(&lid, &t);
    if (version < 1) {
      const std::string what = "unknown name for LID " + std::to_string(lid);
      l2_fatal(L2_FILE_UNAVAILABLE, MODULE, what.c_str());
    }
    const std::string name = l2_file_name(lid, version);
    const int32_t mode = PGSd_IO_Gen_RSeqFrm, recl = 0;
    int32_t unit = 0;
    if (pgs_io_gen_openf_(&lid, &mode, &recl, &unit, &version) != PGS_S_SUCCESS)
      l2_fatal(L2_FILE_UNAVAILABLE, MODULE, name.c_str());
    cc_coef_set& c = clear_scene_sets[d];
    std::memset(&c, 0, sizeof c);
    cc_records r(fortio::text_unit(unit), lid, name);
    read_set(r, c);
    if (pgs_io_gen_closef_(&unit) != PGS_S_SUCCESS) l2_fatal(L2_FILE_NOT_CLOSED, MODULE, name.c_str());
  }
}
