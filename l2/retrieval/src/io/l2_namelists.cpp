// The driver's groups of the level-2 control namelist file (2061): program_control,
// clear_test_input_param and qc_nl, with the checks of their values.
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "fortran_io.h"
#include "l2_file_util.h"
#include "l2_initialize.h"
#include "l2_io_struct.h"
#include "l2_stage_startup.h"
#include "pgs_io_unit.h"
#include "status_codes.h"
#include "vesk_rta_common.h"

namespace {

// Reads groups of the control namelist into the shared blocks that steer the retrieval, and stops
// the run on values out of range. nl_start goes first, because it opens the file and hands back
// the unit that the other readers take. Each reader describes its items in a table, passes it to
// read_group and returns a nonzero status if the group is missing or unreadable. nl_clear_test and
// nl_qc then put the values through value_checks, while nl_finish hands the unit on to the
// start-up stage's own readers.
constexpr int32_t CLIMATOLOGY_LID = 2005;
constexpr int32_t VESK_CHANNEL_LAST = 2378;
constexpr int32_t FIRST_CHECKED_LEVEL = 5;   // profile limits are used from level 5 down

// Name of the open control file, for messages.
std::string control_name(int32_t unit) {
  pgs_io_unit_info info;
  // The path of the open stream is preferred, with the name of version 1 of the control file as
  // the fallback when the unit has no usable path.
  if (pgs_io_unit_stream(unit, &info) && info.path != nullptr) return info.path;
  return l2_file_name(L2_CONTROL_LID, 1);
}

// Reads `group` from the unit: 0, -1 (missing) or 1 (not read, with a message naming the
// item the reader stopped at). report: a missing or unread group is also logged as such.
int32_t read_group(const int32_t& unit, const char* module, const char* group, std::span<const fortio::nl_var> vars,
                   bool report) {
  fortio::text_reader& in = fortio::text_unit(unit);
  const fortio::io_stat s = in.read_namelist(group, vars);
  if (s == fortio::IO_OK) return 0;
  if (s != fortio::IO_END)
    vesk_msgf(L2_NAMELIST_GROUP, module, group, control_name(unit).c_str(), in.error_text().c_str());
  // End of file means the group was not found and becomes -1. Any other failure becomes 1, so
  // callers can tell an absent group from a damaged one.
  const int32_t status = s == fortio::IO_END ? -1 : 1;
  if (report)
    vesk_msgf(status < 0 ? L2_NAMELIST_MISSING : L2_NAMELIST_NOT_READ, module, module, group,
              control_name(unit).c_str());
  return status;
}

// "item(k)".
std::string indexed(const char* item, int32_t k) {
  char text[128];
  std::snprintf(text, sizeof text, "%s(%d)", item, k);
  return text;
}

// The value checks of one group: each failure ends the run naming the file and the item.
class value_checks {
 public:
  value_checks(const int32_t& unit, const char* module, const char* group)
      : file_(control_name(unit)), module_(module), group_(group) {}

  void count(const char* item, int32_t n) { in_range(item, n, 0, 100); }
  void channel(const std::string& item, int32_t c) { in_range(item, c, 1, VESK_CHANNEL_LAST); }
  // Checks the first n entries and names them from 1, as the namelist does. n should have gone
  // through count() first, since it bounds the loop over list.
  void channels(const char* item, const int32_t* list, int32_t n) {
    for (int32_t i = 0; i < n; ++i) channel(indexed(item, i + 1), list[i]);
  }
  void in_range(const std::string& item, int32_t v, int32_t lo, int32_t hi) {
    if (v < lo || v > hi) refuse(item, i2s(v), std::to_string(lo) + ".." + std::to_string(hi));
  }
  // 0 < min < max.
  void limits(const std::string& min_item, const std::string& max_item, float lo, float hi) {
    // Both tests are negated so that a NaN is refused. The pair 0 and 5 fails on the minimum, and
    // 3 and 3 fails on the maximum because the limits must differ.
    if (!(lo > 0.0f)) refuse(min_item, r2s(lo, "g14.7"), "0 < " + min_item + " < " + max_item);
    if (!(lo < hi)) refuse(max_item, r2s(hi, "g14.7"), "0 < " + min_item + " < " + max_item);
  }
  // Levels 5..100 of a profile pair (suffix: where the pair comes from, when not the group).
  void profile_limits(const char* min_item, const char* max_item, const float* lo, const float* hi,
                      const char* suffix = "") {
    for (int32_t k = FIRST_CHECKED_LEVEL; k <= L2_LEVELS; ++k) {
      // Levels count from 1 and the arrays from 0, so level 5 is element 4. Elements 0 to 3 are
      // not checked and may stay zero.
      limits(indexed(min_item, k) + suffix, indexed(max_item, k) + suffix, lo[k - 1], hi[k - 1]);
    }
  }
  [[noreturn]] void refuse(const std::string& item, const char* value, const std::string& range) const {
    l2_fatal(L2_NAMELIST_VALUE, module_, file_.c_str(), group_, item.c_str(), value, range.c_str());
  }

 private:
  std::string file_;
  const char* module_;
  const char* group_;
};

}  // namespace

// Opens the control file and leaves the unit open for the later groups. A file that cannot be
// found or opened ends the run, while a group that cannot be read comes back in status, and the
// io_struct records are then left unset.
void nl_start(const int32_t& lid, int32_t& unit, int32_t& status, const double& tai) {
  constexpr const char* MODULE = "nl_start()";
  int32_t id = lid;
  double t = tai;
  const int32_t version = get_vers_by_tai_f(&id, &t);
  if (version < 1) {
    const std::string what = "unknown name for LID " + std::to_string(lid);
    l2_fatal(L2_FILE_UNAVAILABLE, MODULE, what.c_str());
  }
  const int32_t mode = PGSd_IO_Gen_RSeqFrm, recl = 0;
  if (pgs_io_gen_openf_(&id, &mode, &recl, &unit, &version) != PGS_S_SUCCESS)
    l2_fatal(L2_FILE_UNAVAILABLE, MODULE, l2_file_name(lid, version).c_str());

  // Set before the read because a namelist item absent from the group keeps the value it had.
  control.solzang_limit = 0.0f;
  control.use_true_psurf = 0;
  const fortio::nl_var vars[] = {fortio::nl("solzang_limit", control.solzang_limit),
                                 fortio::nl("use_true_psurf", fortio::logical32(control.use_true_psurf))};
  status = read_group(unit, MODULE, "program_control", vars, false);
  // A missing group (-1) gives no message here, since read_group was called with report off. The
  // caller has to act on the status.
  if (status == 1) vesk_msgf(L2_FILE_NOT_READ, MODULE, control_name(unit).c_str());
  if (status != 0) return;

  l2io_record& clim = io_struct[L2IO_CLIMATOLOGY];
  // Clearing comes first because the short texts below are copied without a terminator and rely on
  // the zeros behind them.
  std::memset(&clim, 0, sizeof clim);
  get_format(CLIMATOLOGY_LID, clim.io_form);
  clim.io_lid = CLIMATOLOGY_LID;
  get_filename(CLIMATOLOGY_LID, clim.io_name, static_cast<int32_t>(sizeof clim.io_name));
  std::memcpy(clim.io_status, "old", 3);
  std::memcpy(clim.io_access, "pgs", 3);
  // Record 0 is not cleared here. Just these leading bytes change, and whatever else it holds
  // stays.
  std::memcpy(io_struct[0].io_status, "new", 3);
  std::memcpy(io_struct[0].io_version, "L2P1C", 5);
}

// Reads straight into the shared clear_test_block, so a failed read leaves that block zeroed or
// partly filled rather than with its former values.
void nl_clear_test(const int32_t& unit, int32_t& status) {
  constexpr const char* MODULE = "nl_clear_test()";
  constexpr const char* GROUP = "clear_test_input_param";
  clear_test_params& c = clear_test_block;
  std::memset(&c, 0, sizeof c);
  using fortio::nl;
  const fortio::nl_var vars[] = {
      nl("nch_sst_4um", c.nch_sst_4um),          nl("sst_chan_id_4um", c.sst_chan_id_4um),
      nl("r200k_sst", c.r200k_sst),              nl("dtdb200k_sst", c.dtdb200k_sst),
      nl("sst_coeff_4um", c.sst_coeff_4um),      nl("sst_test_limit_4um", c.sst_test_limit_4um),
      nl("nch_sst_11um", c.nch_sst_11um),        nl("sst_chan_id_11um", c.sst_chan_id_11um),
      nl("sst_coeff_11um_a", c.sst_coeff_11um_a), nl("sst_coeff_11um_b", c.sst_coeff_11um_b),
      nl("sst_test_limit_11um", c.sst_test_limit_11um), nl("nch_coh_4um", c.nch_coh_4um),
      nl("coh_chan_id_4um", c.coh_chan_id_4um),  nl("r200k_coh", c.r200k_coh),
      nl("dtdb200k_coh", c.dtdb200k_coh),        nl("coh_test_limit_4um", c.coh_test_limit_4um),
      nl("nch_coh_11um", c.nch_coh_11um),        nl("coh_chan_id_11um", c.coh_chan_id_11um),
      nl("coh_test_limit_11um", c.coh_test_limit_11um), nl("wind_speed", c.wind_speed),
      nl("land_water_cutoff", c.land_water_cutoff)};
  status = read_group(unit, MODULE, GROUP, vars, true);
  if (status != 0) return;
  value_checks v(unit, MODULE, GROUP);
  // The counts are checked before the channel lists because they decide how many list entries are
  // looked at. With a count of 2, entries from the third on are ignored.
  v.count("nch_sst_4um", c.nch_sst_4um);
  // A count of 1 passes the 0 to 100 range but cannot feed a prediction that needs two channels.
  // Zero stays valid.
  if (c.nch_sst_4um == 1) v.refuse("nch_sst_4um", "1", "0 or 2..100 (the 4-micron prediction takes two channels)");
  v.count("nch_sst_11um", c.nch_sst_11um);
  v.count("nch_coh_4um", c.nch_coh_4um);
  v.count("nch_coh_11um", c.nch_coh_11um);
  v.channels("sst_chan_id_4um", c.sst_chan_id_4um, c.nch_sst_4um);
  v.channels("sst_chan_id_11um", c.sst_chan_id_11um, c.nch_sst_11um);
  v.channels("coh_chan_id_4um", c.coh_chan_id_4um, c.nch_coh_4um);
  v.channels("coh_chan_id_11um", c.coh_chan_id_11um, c.nch_coh_11um);
}

void nl_qc(const int32_t& unit, int32_t& status) {
  constexpr const char* MODULE = "nl_qc()";
  constexpr const char* GROUP = "qc_nl";
  // The group is built here and copied to the shared qc at the very end, so a missing or
  // unreadable group leaves qc as it was. Being static, it must be cleared on every call or items
  // absent from the group would keep old values.
  static qc_block q;
  std::memset(&q, 0, sizeof q);
  using fortio::nl;
  const fortio::nl_var vars[] = {
      nl("sungd_thresh", q.sungd_thresh),       nl("tsmw_thresh", q.tsmw_thresh),
      nl("tbwarm_thresh", q.tbwarm_thresh),     nl("sst_chan", q.sst_chan),
      nl("supersat_ratio", q.supersat_ratio),   nl("tsurferr_limit", q.tsurferr_limit),
      nl("max_satzen", q.max_satzen),           nl("max_lat", q.max_lat),
      nl("min_lat", q.min_lat),                 nl("window_790_chan", q.window_790_chan),
      nl("window_844_chan", q.window_844_chan), nl("window_917_chan", q.window_917_chan),
      nl("window_1231_chan", q.window_1231_chan), nl("window_2513_chan", q.window_2513_chan),
      nl("window_2616_chan", q.window_2616_chan), nl("psurf_min", q.psurf_min),
      nl("psurf_max", q.psurf_max),             nl("tsurf_min", q.tsurf_min),
      nl("tsurf_max", q.tsurf_max),             nl("tprof_min", q.tprof_min),
      nl("tprof_max", q.tprof_max),             nl("h2oprof_min", q.h2oprof_min),
      nl("h2oprof_max", q.h2oprof_max),         nl("o3prof_min", q.o3prof_min),
      nl("o3prof_max", q.o3prof_max),           nl("coprof_min", q.coprof_min),
      nl("coprof_max", q.coprof_max),           nl("ch4prof_min", q.ch4prof_min),
      nl("ch4prof_max", q.ch4prof_max)};
  status = read_group(unit, MODULE, GROUP, vars, true);
  if (status != 0) return;
  // These two limit profiles come from the AMSU-A coefficients, not from the namelist, so those
  // must be loaded before this call. Zeros there would be refused by the profile check below.
  std::memcpy(q.mw_col6, vesk_rta_common.mw_amsu.mw_col6, sizeof q.mw_col6);
  std::memcpy(q.mw_col7, vesk_rta_common.mw_amsu.mw_col7, sizeof q.mw_col7);

  value_checks v(unit, MODULE, GROUP);
  for (int i = 0; i < 3; ++i) v.channel(indexed("sst_chan", i + 1), q.sst_chan[i]);
  v.channel("window_790_chan", q.window_790_chan);
  v.channel("window_844_chan", q.window_844_chan);
  v.channel("window_917_chan", q.window_917_chan);
  v.channel("window_1231_chan", q.window_1231_chan);
  v.channel("window_2513_chan", q.window_2513_chan);
  v.channel("window_2616_chan", q.window_2616_chan);
  v.limits("psurf_min", "psurf_max", q.psurf_min, q.psurf_max);
  v.limits("tsurf_min", "tsurf_max", q.tsurf_min, q.tsurf_max);
  v.profile_limits("tprof_min", "tprof_max", q.tprof_min, q.tprof_max);
  // The suffix makes a refusal point to the coefficient file, as these items do not appear in the
  // group that the message names.
  v.profile_limits("mw_col6", "mw_col7", q.mw_col6, q.mw_col7, " of the AMSU-A coefficients (2002)");
  v.profile_limits("h2oprof_min", "h2oprof_max", q.h2oprof_min, q.h2oprof_max);
  v.profile_limits("o3prof_min", "o3prof_max", q.o3prof_min, q.o3prof_max);
  v.profile_limits("coprof_min", "coprof_max", q.coprof_min, q.coprof_max);
  v.profile_limits("ch4prof_min", "ch4prof_max", q.ch4prof_min, q.ch4prof_max);
  qc = q;
}

// The second reader runs only if the first one succeeded, so status reports the first failure. It
// also receives the control block that nl_start has filled.
void nl_finish(const int32_t& unit, int32_t& status) {
  l2_stage_startup.nl_zorb_reader(unit, status);
  if (status == 0) l2_stage_startup.nl_pliv_control(unit, control, status);
}
