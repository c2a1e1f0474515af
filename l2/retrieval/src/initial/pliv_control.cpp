// Configuration of the initial retrieval: the block, its namelist groups, the start-up and
// the readers of the look-up table, the background covariance and the frequency lists.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "l2_coef_files.h"
#include "l2_file_util.h"
#include "l2_stage_startup.h"
#include "pgs_io_unit.h"
#include "pliv_file.h"
#include "pliv_ret_control.h"
#include "science.h"
#include "status_codes.h"
#include "vesk_msg.h"
#include "zorb_ret_control.h"

// Holds the initial retrieval's settings and tables in one global block and fills it in two steps.
// nl_pliv_control reads three namelist groups into local copies and stores each group only once it
// has been read and accepted. pliv_initialize must follow, because the microwave counts and
// entries from the namelist form the head of the combined channel lists it builds. On the first
// pass it also loads the look-up table, the covariance, the two frequency lists and the
// coefficients. The file readers compare a count found in a file with the array size before using
// it as a length.
pliv_ret_control_block pliv_ret_control;

// The view holds no data of its own: index d, counted from zero, selects the cc member of that
// regression set in the global block, so writes through the result change the block. The index is
// not checked here.
cc_coef_set& clear_scene_view::operator[](int d) const { return pliv_ret_control.reg_set[d].cc; }

namespace {

constexpr const char* NL_MODULE = "nl_pliv_control()";
constexpr const char* INIT_MODULE = "pliv_initialize()";

// The keys of pliv_first_guess start from these saved values (zero and false at start), not
// from the block.
struct first_guess_keys {
  float score_lmt;
  // The flags are 32-bit integers so that logical32 can bind them as namelist logicals and they
  // can be copied straight into the block.
  int32_t scoreon, tune_reg, land_emis_reg, land_sfct_reg, ocean_emis_reg, ocean_sfct_reg;
  int32_t reg_type, llev, n_emis;
  float freqemis[PLIV_HINGES];
};
// Carries the keys from one namelist read to the next; it changes only when a whole group has been
// accepted or on a reset.
first_guess_keys saved_first_guess;

// Reads one group; status -1 (missing) or 1 (unreadable, or `problem` finds a value its
// place cannot hold) with the message, else 0.
template <class Problem>
int32_t read_group(const int32_t& unit, const char* group, std::span<const fortio::nl_var> vars, Problem problem) {
  fortio::text_reader& in = fortio::text_unit(unit);
  const fortio::io_stat s = in.read_namelist(group, vars);
  if (s == fortio::IO_END) {
    vesk_msgf(PLIV_NL_MISSING, NL_MODULE, group);
    return -1;
  }
  if (s != fortio::IO_OK) {
    vesk_msgf(PLIV_NL_READ, NL_MODULE, group, in.error_text().c_str());
    return 1;
  }
  // Runs after the values have arrived in the caller's local variables, so a rejected group has
  // not yet touched the block.
  const std::string why = problem();
  if (!why.empty()) {
    vesk_msgf(PLIV_NL_READ, NL_MODULE, group, why.c_str());
    return 1;
  }
  return 0;
}

// "name = v is outside lo..hi" when v is, else empty.
std::string outside(const char* name, int32_t v, int32_t lo, int32_t hi) {
  // Both bounds are allowed values: with 0..10, the values 0 and 10 pass, while -1 and 11 give a
  // message.
  if (v >= lo && v <= hi) return {};
  return std::string(name) + " = " + std::to_string(v) + " is outside " + std::to_string(lo) + ".." +
         std::to_string(hi);
}

// Channel numbers of the frequency list `freq` (count n): first the infrared channel numbers
// into `ir`, then the combined numbers after the `lead` namelist entries of `combined`, with
// n becoming the length of that list. what_ir and what_combined name the lists in the
// bad-channel warnings (none for the second conversion when what_combined is null).
void convert_list(const float* freq, int32_t& n, int32_t* ir, int32_t* combined, int32_t lead, const char* what_ir,
                  const char* what_combined) {
  const pliv_ret_control_block& c = pliv_ret_control;
  // The first conversion works on a copy of the count, so the second still starts from n as the
  // caller passed it.
  int32_t count = n, bad = 0;
  const int32_t none = 0, no_offset = 0;
  // With no lead entries and no offset, this list holds infrared numbers alone, counted without
  // the microwave channels.
  chan_ptr_ir_mw(freq, none, ir, count, no_offset, bad);
  if (bad == 1) vesk_msgf(PLIV_BAD_CHANNEL, INIT_MODULE, what_ir);
  // The infrared numbers are shifted by nch_mw here, so the block's nch_mw must be set before this
  // function is called.
  chan_ptr_ir_mw(freq, lead, combined, n, c.nch_mw, bad);
  if (bad == 1 && what_combined != nullptr) vesk_msgf(PLIV_BAD_CHANNEL, INIT_MODULE, what_combined);
}

// A step's frequency list (2052 or 2053) and the room it leaves after the namelist's `lead`
// microwave entries.
void read_step_list(int32_t lid, int32_t& n, float* freq, int32_t lead, const char* lead_name, const double& tai) {
  pliv_ret_control_block& c = pliv_ret_control;
  // Both lists read their heading lines into the same fr_head, so the later read replaces the
  // headings of the earlier one.
  readfr(lid, n, freq, PLIV_LIST, c.fr_head, tai);
  // readfr has already held n to PLIV_LIST by itself; this tests the sum, since the combined list
  // stores both parts. With 5 lead entries, at most PLIV_LIST - 5 frequencies fit.
  if (lead + n > PLIV_LIST) {
    const std::string what = std::string(lead_name) + "+count";
    pliv_io::beyond_limit(INIT_MODULE, what, lead + n, "0.." + std::to_string(PLIV_LIST),
                          l2_trim(l2_file_name(lid, 1)));
  }
}

}  // namespace

void pliv_ret_control_reset() {
  // The block and the saved first-guess keys are cleared together; otherwise the next namelist
  // read would start from keys of an earlier run.
  std::memset(&pliv_ret_control, 0, sizeof pliv_ret_control);
  std::memset(&saved_first_guess, 0, sizeof saved_first_guess);
}

void veczero(float* v, const int32_t& n) {
  // A zero or negative n leaves v untouched.
  for (int32_t i = 0; i < n; ++i) v[i] = 0.0f;
}

// Reads the three groups in a fixed order and stops at the first that fails. status is written
// only on failure, so the caller must set it to zero beforehand. Groups accepted before the
// failure stay stored in the block.
void nl_pliv_control(const int32_t& unit, control_block& /*control*/, int32_t& status) {
  pliv_ret_control_block& c = pliv_ret_control;
  const auto no_problem = [] { return std::string(); };

  // pliv_namelist: from the block's values.
  float ps_up = c.ps_up, ps_bot = c.ps_bot;
  // The variables are bound to copies holding the current values, so a key the group does not
  // mention keeps its value.
  const fortio::nl_var namelist[] = {fortio::nl("ps_up", ps_up), fortio::nl("ps_bot", ps_bot)};
  int32_t s = read_group(unit, "pliv_namelist", namelist, no_problem);
  if (s != 0) {
    status = s;
    return;
  }
  c.ps_up = ps_up;
  c.ps_bot = ps_bot;

  // pliv_first_guess: from the saved values; every key stored into the block.
  first_guess_keys k = saved_first_guess;
  const fortio::nl_var first_guess[] = {
      fortio::nl("score_lmt", k.score_lmt),
      fortio::nl("scoreon", fortio::logical32(k.scoreon)),
      fortio::nl("tune_reg", fortio::logical32(k.tune_reg)),
      fortio::nl("land_emis_reg", fortio::logical32(k.land_emis_reg)),
      fortio::nl("land_sfct_reg", fortio::logical32(k.land_sfct_reg)),
      fortio::nl("ocean_emis_reg", fortio::logical32(k.ocean_emis_reg)),
      fortio::nl("ocean_sfct_reg", fortio::logical32(k.ocean_sfct_reg)),
      fortio::nl("reg_type", k.reg_type),
      fortio::nl("llev", k.llev),
      fortio::nl("n_emis", k.n_emis),
      fortio::nl("freqemis", k.freqemis),
  };
  // These two bounds must hold before anything is stored: n_emis is the length of the freqemis
  // copy below, and freqemis has PLIV_HINGES elements.
  s = read_group(unit, "pliv_first_guess", first_guess, [&] {
    std::string why = outside("n_emis", k.n_emis, 0, PLIV_HINGES);
    if (why.empty()) why = outside("llev", k.llev, 0, PLIV_LEVELS);
    return why;
  });
  if (s != 0) {
    status = s;
    return;
  }
  // Saved only after the checks, so a rejected group cannot become the starting point of the next
  // read.
  saved_first_guess = k;
  c.score_lmt = k.score_lmt;
  c.scoreon = k.scoreon;
  c.tune_reg = k.tune_reg;
  c.land_emis_reg = k.land_emis_reg;
  c.land_sfct_reg = k.land_sfct_reg;
  c.ocean_emis_reg = k.ocean_emis_reg;
  c.ocean_sfct_reg = k.ocean_sfct_reg;
  // Every regression set receives the same scheme, level and hinge settings.
  for (pliv_reg_set& set : c.reg_set) {
    set.new_scheme = k.reg_type;
    set.llev = k.llev;
    set.n_emis = k.n_emis;
    // Copies only the points in use: with n_emis = 3, elements 0 to 2 are replaced and the later
    // ones keep what they held.
    std::copy(k.freqemis, k.freqemis + k.n_emis, set.freqemis);
  }

  // pliv_retrieval: from the block's values.
  int32_t ret_flag = c.ret_flag, neigen_ret = c.neigen_ret, niter_temp = c.niter_temp,
          nchn_mw_temp = c.nchn_mw_temp, idelpt_temp = c.idelpt_temp, idelpq_temp = c.idelpq_temp,
          niter_h2o = c.niter_h2o, nchn_mw_h2o = c.nchn_mw_h2o, idelpt_h2o = c.idelpt_h2o,
          idelpq_h2o = c.idelpq_h2o, nwatstr = c.nwatstr;
  float gammas_temp = c.gammas_temp, gammas_h2o = c.gammas_h2o;
  int32_t ptr_temp[PLIV_NL_MW], ptr_h2o[PLIV_NL_MW];
  std::copy(c.freq_mw_ptr_temp, c.freq_mw_ptr_temp + PLIV_NL_MW, ptr_temp);
  std::copy(c.freq_mw_ptr_h2o, c.freq_mw_ptr_h2o + PLIV_NL_MW, ptr_h2o);
  const fortio::nl_var retrieval[] = {
      fortio::nl("ret_flag", ret_flag),         fortio::nl("neigen_ret", neigen_ret),
      fortio::nl("niter_temp", niter_temp),     fortio::nl("nchn_mw_temp", nchn_mw_temp),
      fortio::nl("idelpt_temp", idelpt_temp),   fortio::nl("idelpq_temp", idelpq_temp),
      fortio::nl("niter_h2o", niter_h2o),       fortio::nl("nchn_mw_h2o", nchn_mw_h2o),
      fortio::nl("idelpt_h2o", idelpt_h2o),     fortio::nl("idelpq_h2o", idelpq_h2o),
      fortio::nl("nwatstr", nwatstr),           fortio::nl("gammas_temp", gammas_temp),
      fortio::nl("gammas_h2o", gammas_h2o),     fortio::nl("freq_mw_ptr_temp", ptr_temp),
      fortio::nl("freq_mw_ptr_h2o", ptr_h2o),
  };
  // The two counts say how many entries of the pointer arrays are in use, so neither may exceed
  // the PLIV_NL_MW elements the namelist can fill.
  s = read_group(unit, "pliv_retrieval", retrieval, [&] {
    std::string why = outside("nchn_mw_temp", nchn_mw_temp, 0, PLIV_NL_MW);
    if (why.empty()) why = outside("nchn_mw_h2o", nchn_mw_h2o, 0, PLIV_NL_MW);
    return why;
  });
  if (s != 0) {
    status = s;
    return;
  }
  c.ret_flag = ret_flag;
  c.neigen_ret = neigen_ret;
  c.niter_temp = niter_temp;
  c.nchn_mw_temp = nchn_mw_temp;
  c.idelpt_temp = idelpt_temp;
  c.idelpq_temp = idelpq_temp;
  c.niter_h2o = niter_h2o;
  c.nchn_mw_h2o = nchn_mw_h2o;
  c.idelpt_h2o = idelpt_h2o;
  c.idelpq_h2o = idelpq_h2o;
  c.nwatstr = nwatstr;
  c.gammas_temp = gammas_temp;
  c.gammas_h2o = gammas_h2o;
  // All PLIV_NL_MW entries are copied back, including those past the count; convert_list later
  // places the channel numbers after the first nchn_mw_temp of them.
  std::copy(ptr_temp, ptr_temp + PLIV_NL_MW, c.freq_mw_ptr_temp);
  std::copy(ptr_h2o, ptr_h2o + PLIV_NL_MW, c.freq_mw_ptr_h2o);
}

void pliv_initialize(const int32_t& first_pass, int32_t& status, const double& tai) {
  pliv_ret_control_block& c = pliv_ret_control;
  const int32_t iprt = control.print_level[0];
  // The files are read on the first pass only; the channel conversion below runs on every pass.
  if (first_pass == 1) {
    read_lkup();
    // The covariance is passed as a flat array, which read_cov2 addresses with a row length of
    // PLIV_COV.
    read_cov2(c.cov_name, &c.cov[0][0], c.ncov, iprt);
    read_step_list(PLIV_LID_FREQ_TEMP, c.nchn_temp, c.freq_temp, c.nchn_mw_temp, "nchn_mw_temp", tai);
  }
  // Must come before both convert_list calls, which read it from the block as the offset of the
  // infrared channels.
  c.nch_mw = PLIV_NCH_MW;
  convert_list(c.freq_temp, c.nchn_temp, c.chan_temp_ir, c.freq_mw_ptr_temp, c.nchn_mw_temp, "temp 1", "temp 2");
  if (first_pass == 1)
    read_step_list(PLIV_LID_FREQ_H2O, c.nchn_h2o, c.freq_h2o, c.nchn_mw_h2o, "nchn_mw_h2o", tai);
  // The null name silences the warning of the second conversion; a bad channel in the infrared
  // conversion is still reported as "h2o".
  convert_list(c.freq_h2o, c.nchn_h2o, c.chan_h2o_ir, c.freq_mw_ptr_h2o, c.nchn_mw_h2o, "h2o", nullptr);
  if (first_pass == 1) {
    // status is handed on to read_coef and is not examined here; the steps below run whatever it
    // returns.
    read_coef(iprt, status, tai);
    for (pliv_reg_set& set : c.reg_set) {
      set.rad_source = PLIV_RAD_SOURCE_CC;
      set.use_center = PLIV_USE_CENTER_DEFAULT;
    }
    // The final retrieval's hinge arrays must also hold the first guess's hinge points.
    zorb_first_guess_hinges = c.reg_set[0].n_emis;
  }
}

void read_lkup() {
  constexpr const char* MODULE = "read_lkup()";
  pliv_ret_control_block& c = pliv_ret_control;
  pliv_io::text_file f(PLIV_LID_LOOKUP, 1, MODULE);
  // The name is padded with blanks and has no terminating zero; a name longer than the field is
  // cut.
  std::memset(c.lkup_name, ' ', sizeof c.lkup_name);
  std::memcpy(c.lkup_name, f.name().data(), std::min(f.name().size(), sizeof c.lkup_name));
  c.lkup_unit = f.unit();
  // Each record is 40 columns wide: a 6-column channel, a 10-column frequency and four 6-column
  // integers.
  static const fortio::format line("(I6,F10.3,4(I6))");
  for (int32_t ich = 1; ich <= PLIV_IR; ++ich) {
    int32_t ch = 0, peak = 0, dpt = 0, dpq = 0, col6 = 0;
    float freq = 0;
    const fortio::io_stat s = f.in().read_record(line, ch, freq, peak, dpt, dpq, col6);
    // The end of the file is the normal end of the table, which may have fewer than PLIV_IR rows;
    // any other read error is reported with its record number.
    if (s == fortio::IO_END) break;
    if (s != fortio::IO_OK) f.fail(std::to_string(ich), f.in().error_text());
    const int i = ich - 1;
    c.lkup_ch[i] = ch;
    c.lkup_freq[i] = freq;
    c.lkup_peak[i] = peak;
    c.lkup_dpt[i] = dpt;
    c.lkup_dpq[i] = dpq;
    c.lkup_col6[i] = col6;
    // Updated after each stored row, so it ends as the number of rows read: a file of three rows
    // leaves 3.
    c.nlkup = ich;
  }
  f.close();
}

// Reads the order n, the mean vector and then n rows, from a binary or a text file. cov must have
// room for PLIV_COV by PLIV_COV values and cov_name for 256 characters.
void read_cov2(char* cov_name, float* cov, int32_t& ncov, const int32_t& iprt) {
  constexpr const char* MODULE = "read_cov2()";
  const int32_t lid = PLIV_LID_COV, version = 1;
  const std::string name = l2_trim(l2_file_name(lid, version));
  int32_t binary = 0;
  get_format(lid, binary);
  int32_t unit = 0;
  if (l2_open_by_format(lid, version, unit) != PGS_S_SUCCESS) l2_fatal(PLIV_FILE_UNAVAILABLE, MODULE, name.c_str());
  const auto fail = [&](const std::string& why) {
    l2_fatal(PLIV_READ_FAILED, MODULE, name.c_str(), "unknown", why.c_str());
  };
  // A read that did not succeed ends the run; `why` gives the reader's text.
  const auto check = [&](fortio::io_stat s, const auto& why) {
    if (s == fortio::IO_END) fail("the file ends early");
    if (s != fortio::IO_OK) fail(why());
  };
  // These static buffers are shared by all calls, so two calls must not run at the same time.
  static float mean[PLIV_COV];
  static float row[PLIV_COV];
  // A marker for "not set": a list read can succeed and still leave its variable unchanged when
  // the field is empty.
  int32_t n = INT32_MIN;
  // Must run before n is used as a length, since mean and row hold only PLIV_COV values.
  const auto check_order = [&] {
    if (n == INT32_MIN) fail("the order is missing");
    if (n < 0 || n > PLIV_COV) pliv_io::beyond_limit(MODULE, "MAXCOV", n, "0.." + std::to_string(PLIV_COV), name);
  };
  const auto store_row = [&](int32_t i) {
    // File row i goes to cov[j][i - 1], so the row number is the second index. The stride stays
    // PLIV_COV even for a smaller n: for i = 2, the values land at 1, PLIV_COV + 1, 2 * PLIV_COV +
    // 1 and so on.
    for (int32_t j = 0; j < n; ++j) cov[static_cast<size_t>(j) * PLIV_COV + static_cast<size_t>(i - 1)] = row[j];
  };
  if (binary) {
    fortio::binary_reader& in = fortio::binary_unit(unit);
    const auto why = [&] { return in.error_text(); };
    check(in.read_record(n), why);
    check_order();
    const size_t un = static_cast<size_t>(n);
    // In the binary form the mean and each row are records of their own, with n values apiece.
    check(in.read_record(std::span<float>(mean, un)), why);
    for (int32_t i = 1; i <= n; ++i) {
      check(in.read_record(std::span<float>(row, un)), why);
      store_row(i);
    }
  } else {
    fortio::text_reader& in = fortio::text_unit(unit);
    const auto why = [&] { return in.error_text(); };
    const auto values = [&](float* v) {
      const std::span<float> s(v, static_cast<size_t>(n));
      // Filling with NaN first exposes values the list read skipped over, which would otherwise
      // keep numbers from the previous row. A NaN written in the file is rejected too.
      for (float& x : s) x = std::nanf("");
      check(in.read_list(s), why);
      for (const float x : s)
        if (std::isnan(x)) fail("a value is missing");
    };
    check(in.read_list(n), why);
    check_order();
    values(mean);
    for (int32_t i = 1; i <= n; ++i) {
      // In the text form one record stands before each row and is passed over; the binary form has
      // none.
      check(in.skip_records(1), why);
      values(row);
      store_row(i);
    }
  }
  pgs_io_gen_closef_(&unit);
  // Set only once every row is in place, so the count never describes a partly read matrix.
  ncov = n;
  std::memset(cov_name, ' ', 256);
  std::memcpy(cov_name, name.data(), std::min<size_t>(name.size(), 256));
  // The test on n protects mean[n - 1], since an order of zero is accepted.
  if (iprt > 4 && n > 0)
    vesk_msgf(PLIV_COV_MEAN, MODULE, "avgvec() = ", r2s(mean[0], "e10.4"), r2s(mean[n - 1], "e10.4"));
}

void readfr(const int32_t& lid, int32_t& n, float* freq, const int32_t& capacity, char (*head)[80],
            const double& tai) {
  constexpr const char* MODULE = "readfr()";
  // tai matters only for the PLIV_LID_FREQ_PC list, whose file version depends on the time; other
  // lists use version 1.
  const int32_t version = lid == PLIV_LID_FREQ_PC ? pliv_io::version_at(lid, tai, MODULE) : 1;
  pliv_io::text_file f(lid, version, MODULE);
  static const fortio::format header("(A80)");
  for (int h = 1; h <= PLIV_HEAD_LINES; ++h) {
    // Each heading fills exactly 80 characters with no terminating zero, and head must have
    // PLIV_HEAD_LINES rows.
    const fortio::io_stat s = f.in().read_record(header, fortio::text(head[h - 1], 80));
    if (s != fortio::IO_OK) f.fail(std::to_string(h), s == fortio::IO_END ? "the file ends" : f.in().error_text());
  }
  int32_t count = INT32_MIN;
  const fortio::io_stat s = f.in().read_list(count);
  if (s != fortio::IO_OK || count == INT32_MIN)
    f.fail("8", s == fortio::IO_OK ? "the count is missing" : s == fortio::IO_END ? "the file ends" : f.in().error_text());
  // The count must be checked before the span is built over freq, which has room for capacity
  // values. A count of zero is accepted.
  f.limit("MAXFREQ(" + std::to_string(lid) + ")", count, 0, capacity);
  std::span<float> v(freq, static_cast<size_t>(count));
  // As in read_cov2, NaN marks the values that the list read did not supply.
  for (float& x : v) x = std::nanf("");
  const fortio::io_stat sv = f.in().read_list(v);
  const auto first_unread = std::find_if(v.begin(), v.end(), [](float x) { return std::isnan(x); });
  if (sv != fortio::IO_OK || first_unread != v.end()) {
    // The position is counted from 1: if four values arrived and the fifth did not, the message
    // names 5.
    const long index = (first_unread - v.begin()) + 1;
    f.fail(std::to_string(index), sv == fortio::IO_OK    ? "a value is missing"
                                  : sv == fortio::IO_END ? "the file ends"
                                                         : f.in().error_text());
  }
  // The caller's count changes only after all values have been read.
  n = count;
  f.close();
}
