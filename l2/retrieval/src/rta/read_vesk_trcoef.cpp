// Reader of the infrared transmittance coefficient file and the channel order tables.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "l2_coef_files.h"
#include "l2_file_util.h"
#include "pgs_io_unit.h"
#include "status_codes.h"
#include "vesk_rta_common.h"

namespace {

// Loads the binary infrared coefficient file into the shared store vesk_rta_common and derives the
// channel order tables from the frequencies. read_vesk_trcoef opens the version that applies at
// the given time, then calls read_header, read_profile and read_channel in file order. The header
// must come first, since its counts size every later record. Once the file is open, bad content
// ends the run; only a failed open comes back in status. sort_channels then fills the module and
// rank tables, which print_sorted_channels depends on.
constexpr const char* MODULE = "read_vesk_trcoef()";
constexpr int32_t DESCRIPTION_LENGTH = 80;
constexpr int32_t HEADER_SKIPPED_INTS = 8;
constexpr int32_t LAYER_VALUES = 10;
constexpr float METRES_TO_CM = 100.0f;
// Turns a pressure in hPa into atmospheres: 1013.25 gives 1.0.
constexpr float HPA_TO_ATM = 0.0009869232f;
constexpr float AVOGADRO_KMOL = 6.022142e26f;   // molecules per kilomole

using fortio::binary_reader;
using fortio::IO_OK;

// What the reader knows of the open file for its messages.
struct trcoef_reader {
  binary_reader& in;
  std::string name;

  // One record holding exactly the items, or the end of the run.
  template <class... T>
  void record(const char* what, T&&... items) {
    if (in.read_record_exact(std::forward<T>(items)...) != IO_OK)
      l2_fatal(COEF_READ_FAILED, MODULE, name.c_str(), (std::string(what) + ": " + in.error_text()).c_str());
  }
  [[noreturn]] void bad_count(const char* what, int32_t value, const std::string& allowed) const {
    l2_fatal(COEF_BAD_COUNT, MODULE, name.c_str(), what, i2s(value), allowed.c_str());
  }
};

[[noreturn]] void bad_header(const char* text, const char* value) { l2_fatal(TRCOEF_BAD_HEADER, MODULE, text, value, " "); }

// Continuum coefficients per layer of a version: 5 for "tavu_5.1", 7 when the sixth
// character is 6, 7 or 8; 0 for a version this reader cannot handle.
int32_t continuum_count(const char (&version)[8]) {
  // The text has no terminator, so all 8 characters are compared. Of the versions with 5 as sixth
  // character only this one is accepted: "tavu_5.0" gives 0, while "tavu_7.0" gives 7.
  if (std::memcmp(version, "tavu_5.1", 8) == 0) return 5;
  const char c = version[5];
  return (c >= '6' && c <= '8') ? RTA_CON_COEFS : 0;
}

// Widest per-layer coefficient count of a set's group (group 1 also holds the continuum).
int32_t group_width(int32_t group, int32_t ncon) {
  return group == 1 ? ncon + RTA_G1_COEFS : group == 2 ? RTA_G2_COEFS : RTA_G3_COEFS;
}
// Indexed by group number, 1 to 3; entry 0 is unused.
constexpr int32_t GROUP_CAPACITY[4] = {0, RTA_G1_CHANNELS, RTA_G2_CHANNELS, RTA_G3_CHANNELS};

// Prints values 1 to 8 of a layer record and leaves out the first and the last.
void info_layer(const float (&v)[LAYER_VALUES]) {
  vesk_msgf(TRCOEF_LAYER, MODULE, r2s(v[1], "f9.3"), r2s(v[2], "f9.3"), r2s(v[3], "f9.3"), r2s(v[4], "f9.3"),
            r2s(v[5], "f9.3"), r2s(v[6], "f9.3"), r2s(v[7], "f9.3"), r2s(v[8], "f9.3"));
}

// The header records up to the description lines; returns the per-layer coefficient count
// of each set (index 1..7) and the channel total of each group (index 1..3).
void read_header(trcoef_reader& f, const int32_t& iprt, int32_t& nchan, int32_t (&ncoef)[RTA_SETS + 1],
                 int32_t (&group_total)[4]) {
  // group_total must arrive zeroed, because the set loop adds to it. The counts are checked before
  // they reach the store or nchan, since later code uses them as array bounds without testing
  // again.
  vesk_rta_store& s = vesk_rta_common;
  char version[8], itype[10];
  int32_t n = 0, nlay = 0, ndesc = 0, nopt_lev = 0, nopt_avg = 0;
  f.record("header", fortio::text(version), fortio::text(itype), n, nlay, ndesc, nopt_lev, nopt_avg);
  if (n > RTA_CHANNELS) l2_fatal(TRCOEF_BAD_HEADER, MODULE, "MAXVESK is too small", i2s(RTA_CHANNELS), i2s(n));
  if (nopt_lev != RTA_OPTRAN_LEVELS)
    l2_fatal(TRCOEF_BAD_HEADER, MODULE, "NLEV_OPTRAN is wrong", i2s(RTA_OPTRAN_LEVELS), i2s(nopt_lev));
  if (nopt_avg != RTA_OPTRAN_AVGS)
    l2_fatal(TRCOEF_BAD_HEADER, MODULE, "NAVG_OPTRAN is wrong", i2s(RTA_OPTRAN_AVGS), i2s(nopt_avg));
  const int32_t ncon = continuum_count(version);
  if (ncon == 0) bad_header("Cannot handle this version - ", std::string(version, 8).c_str());
  if (n < 0) f.bad_count("the channel count", n, "0.." + std::to_string(RTA_CHANNELS));
  if (nlay != RTA_LAYERS) f.bad_count("the layer count", nlay, std::to_string(RTA_LAYERS));
  if (ndesc < 0) f.bad_count("the description-line count", ndesc, "0 or more");
  std::memcpy(s.rta_version, version, sizeof version);
  s.ncon = ncon;
  s.nlay_rta = nlay;
  nchan = n;

  float top = 0;
  f.record("top pressure and ltop", top, s.ltop);
  // Provisional: the level record in read_profile writes this element again.
  s.rta_plev[0] = top;
  // ltop is later used as a 1-based layer index and sets the length of the CO2 records, so it has
  // to stay within the layers.
  if (s.ltop < 1 || s.ltop > RTA_LAYERS) f.bad_count("ltop", s.ltop, "1.." + std::to_string(RTA_LAYERS));
  f.record("downwelling mode", s.down_mode);
  int32_t nset = 0;
  f.record("set count", nset);
  if (nset != RTA_SETS) bad_header("Invalid Number of VESK RTA Coefficient sets: MSET = ", i2s(nset));

  if (iprt >= 2) vesk_msgf(COEF_TEXT, MODULE, "itype num_coef num_channel");
  for (int32_t set = 1; set <= RTA_SETS; ++set) {
    int32_t index = 0, coefs = 0, channels = 0;
    f.record("coefficient set", index, coefs, channels);
    // A file may number its sets with an offset; taking it off gives 1 to RTA_SETS. The sets must
    // then appear in exactly that order.
    if (index > RTA_SET_INDEX_OFFSET) index -= RTA_SET_INDEX_OFFSET;
    if (index != set) bad_header("Invalid VESK RTA coefficient set dimension index = ", i2s(set));
    if (iprt >= 2) vesk_msgf(TRCOEF_SET, MODULE, i2s(index), i2s(coefs), i2s(channels));
    const int32_t group = rta_set_group(set);
    // read_channel splits a group 1 layer into ncon continuum values and the rest, so fewer than
    // ncon would give the second part a negative length.
    const int32_t lowest = group == 1 ? ncon : 0;
    const int32_t widest = group_width(group, ncon);
    if (coefs < lowest || coefs > widest)
      f.bad_count(("the coefficient count of set " + std::to_string(set)).c_str(), coefs,
                  std::to_string(lowest) + ".." + std::to_string(widest));
    if (channels < 0) f.bad_count(("the channel count of set " + std::to_string(set)).c_str(), channels, "0 or more");
    ncoef[set] = coefs;
    // Several sets can belong to one group and share its arrays, so the capacity test after the
    // loop is made on the sum.
    group_total[group] += channels;
  }
  const char* too_large[4] = {nullptr, "VESK RTA group 1 coefficient set is too large =",
                              "VESK RTA group 2 coefficient set is too large =",
                              "VESK RTA group 3 coefficient set is too large ="};
  for (int32_t g = 1; g <= 3; ++g)
    if (group_total[g] > GROUP_CAPACITY[g]) bad_header(too_large[g], i2s(group_total[g]));

  int32_t nband = 0;
  f.record("band count", nband);
  if (nband != 1) bad_header("This version is for VESK only: NBD =", i2s(nband));
  // Read only to move past the record; the values are dropped, as are the description lines.
  int32_t skipped[HEADER_SKIPPED_INTS];
  f.record("band description", skipped);
  char line[DESCRIPTION_LENGTH];
  for (int32_t k = 0; k < ndesc; ++k) f.record("description line", fortio::text(line));
}

// The level record, the 100 layer records and the OPTRAN grid and averages.
void read_profile(trcoef_reader& f, const int32_t& iprt) {
  vesk_rta_store& s = vesk_rta_common;
  // Element 0 is the first level. The layer records fill elements 1 to RTA_LAYERS, giving one more
  // level than there are layers.
  f.record("level record", s.rta_plev[0], s.co2ref, s.h2o_coef);
  for (int32_t l = 0; l < RTA_LAYERS; ++l) {
    float v[LAYER_VALUES];
    f.record("layer record", v);
    s.dz_ref[l] = v[0] * METRES_TO_CM;
    s.rta_plev[l + 1] = v[1];
    s.tref[l] = v[2];
    s.wref[l] = v[3];
    s.oref[l] = v[4];
    s.rta_play[l] = v[5];
    // The same pressure is kept in both units. Value 6 of the record is not stored.
    s.rta_play_atm[l] = v[5] * HPA_TO_ATM;
    s.mref[l] = v[7];
    s.cref[l] = v[8];
    s.grav_ref[l] = v[9];
    if (iprt >= 3) info_layer(v);
  }
  float amount[RTA_OPTRAN_LEVELS];
  f.record("OPTRAN amounts", amount);
  for (int32_t k = 0; k < RTA_OPTRAN_LEVELS; ++k) {
    // Dividing by the molecules per kilomole turns the amounts into kilomoles. ow_del holds the
    // steps between them, with the first amount as the first step: amounts 2, 5, 9 give steps 2,
    // 3, 4.
    s.ow_amt[k] = amount[k] / AVOGADRO_KMOL;
    s.ow_del[k] = k == 0 ? s.ow_amt[0] : s.ow_amt[k] - s.ow_amt[k - 1];
  }
  for (int32_t a = 0; a < RTA_OPTRAN_AVGS; ++a) {
    // The file holds one record per average over all levels, while the store is indexed by level
    // first, so each record is scattered over the rows. The amounts buffer is free for reuse by
    // now.
    f.record("OPTRAN averages", amount);
    for (int32_t k = 0; k < RTA_OPTRAN_LEVELS; ++k) s.ow_avg[k][a] = amount[k];
  }
}

// One channel record and the coefficient records that follow it.
struct channel_counts {
  // Running totals over all channels read so far. Each becomes the 1-based position of the next
  // channel in its array, so one object has to serve the whole channel loop.
  int32_t in_group[4] = {0, 0, 0, 0};
  int32_t co2 = 0;
  int32_t optran = 0;
};

// Reads channel n, 1-based, with its records in fixed order: channel, downwelling if any, layer
// coefficients, CO2 if any, OPTRAN if any. Reading or skipping one wrongly would shift everything
// after it.
void read_channel(trcoef_reader& f, int32_t n, float* freq, const int32_t (&ncoef)[RTA_SETS + 1],
                  const int32_t (&group_total)[4], channel_counts& count, std::vector<float>& buffer) {
  vesk_rta_store& s = vesk_rta_common;
  const int32_t i = n - 1;
  int32_t number = 0, set = 0, ignored = 0, co2 = 0, optran = 0, down = 0, sun = 0;
  float nu = 0;
  f.record("channel record", number, nu, set, ignored, co2, optran, down, sun);
  freq[i] = nu;
  if (set > RTA_SET_INDEX_OFFSET) set -= RTA_SET_INDEX_OFFSET;
  if (set < 1 || set > RTA_SETS)
    f.bad_count(("the coefficient set of channel " + std::to_string(n)).c_str(), set, "1..7");
  const int32_t group = rta_set_group(set);
  // Channels take positions in their group in file order, and chan_gidx keeps that position for
  // finding their coefficients. Comparing with the header's total, already checked against the
  // capacity, keeps g inside the arrays.
  const int32_t g = ++count.in_group[group];
  if (g > group_total[group]) l2_fatal(TRCOEF_GROUP_OVERFLOW, MODULE, i2s(set), i2s(group));
  s.chan_set[i] = set;
  s.chan_gidx[i] = g;
  s.chan_sun[i] = sun;
  s.chan_down[i] = down;

  if (down > 0) {
    f.record("downwelling coefficients", s.coef_down[i]);
  } else {
    // Channels without downwelling coefficients are marked -1, whatever the file held, and get
    // zeros so that no older values remain.
    s.chan_down[i] = -1;
    std::fill(std::begin(s.coef_down[i]), std::end(s.coef_down[i]), 0.0f);
  }

  const int32_t nc = ncoef[set];
  // The buffer is reused for every channel, and the set's count decides how much of it one record
  // fills.
  const std::span<float> coefs(buffer.data(), static_cast<size_t>(nc) * RTA_LAYERS);
  f.record("layer coefficients", coefs);
  for (int32_t l = 0; l < RTA_LAYERS; ++l) {
    // Values lie layer by layer, nc to a layer. In group 1 with ncon = 5 and nc = 13, the first 5
    // go to coef_con and the other 8 to coef_g1.
    const float* v = coefs.data() + static_cast<size_t>(l) * nc;
    if (group == 1) {
      std::copy(v, v + s.ncon, s.coef_con[g - 1][l]);
      std::copy(v + s.ncon, v + nc, s.coef_g1[g - 1][l]);
    } else if (group == 2) {
      std::copy(v, v + nc, s.coef_g2[g - 1][l]);
    } else {
      std::copy(v, v + nc, s.coef_g3[g - 1][l]);
    }
  }

  // 0 means that the channel has no CO2 coefficients; otherwise this is its 1-based position in
  // coef_co2. chan_optran works the same way.
  s.chan_co2[i] = 0;
  if (co2 > 0) {
    const int32_t c = ++count.co2;
    // Tested before the position is used, since the record is read straight into the store.
    if (c > RTA_CO2_CHANNELS)
      l2_fatal(TRCOEF_CO2_OVERFLOW, MODULE, i2s(n), r2s(nu, "f9.3"), i2s(c), i2s(RTA_CO2_CHANNELS));
    // With ltop = 41 the record below holds 60 layers, stored from index 40 on. Layers before ltop
    // are not written.
    s.chan_co2[i] = c;
    // Layers ltop..100 of this channel lie next to each other.
    f.record("CO2 coefficients", std::span<float>(&s.coef_co2[c - 1][s.ltop - 1][0],
                                                  static_cast<size_t>(RTA_LAYERS + 1 - s.ltop) * RTA_CO2_COEFS));
  }
  s.chan_optran[i] = 0;
  if (optran > 0) {
    const int32_t o = ++count.optran;
    if (o > RTA_OPTRAN_CHANNELS)
      l2_fatal(TRCOEF_OPTRAN_OVERFLOW, MODULE, i2s(n), r2s(nu, "f9.3"), i2s(o), i2s(RTA_OPTRAN_CHANNELS));
    s.chan_optran[i] = o;
    f.record("OPTRAN coefficients", s.coef_optran[o - 1]);
  }
}

}  // namespace

void read_vesk_trcoef(const int32_t& iprt, const int32_t& lid, int32_t& nchan, float* freq, int32_t& status,
                      const double& tai) {
  status = 0;
  // Local copies, because the version lookup takes pointers and the parameters are const.
  int32_t l = lid;
  double t = tai;
  const int32_t version = get_vers_by_tai_f(&l, &t);
  if (version <= 0) l2_fatal(COEF_FILE_UNAVAILABLE, MODULE, ("unknown name for LID " + std::to_string(lid)).c_str());
  const std::string name = l2_file_name(lid, version);
  int32_t unit = 0;
  const pgs_status opened = l2_open_by_format(lid, version, unit);
  if (opened != PGS_S_SUCCESS) {
    vesk_msgf(COEF_FILE_UNAVAILABLE, MODULE, name.c_str());
    status = opened;
    return;
  }
  trcoef_reader f{fortio::binary_unit(unit), name};

  int32_t ncoef[RTA_SETS + 1] = {};
  int32_t group_total[4] = {};
  read_header(f, iprt, nchan, ncoef, group_total);
  read_profile(f, iprt);
  channel_counts count;
  // Sized by RTA_G3_COEFS per layer, so the coefficient count of any set, in any group, must not
  // exceed that constant.
  std::vector<float> buffer(static_cast<size_t>(RTA_G3_COEFS) * RTA_LAYERS);
  for (int32_t n = 1; n <= nchan; ++n) read_channel(f, n, freq, ncoef, group_total, count, buffer);
  if (pgs_io_gen_closef_(&unit) != PGS_S_SUCCESS) l2_fatal(COEF_CLOSE_FAILED, MODULE, name.c_str());

  // Needs the complete frequency list, so it runs after the last channel. The listing reads the
  // ranks and modules set here.
  sort_channels(nchan, freq);
  if (iprt >= 2) print_sorted_channels(nchan, freq);
}

// ---------------------------------------------------------------------------------------

void sort_channels(const int32_t& nchan, const float* freq) {
  vesk_rta_store& s = vesk_rta_common;
  const int32_t n = std::clamp(nchan, 0, RTA_CHANNELS);
  // Modules are numbered from 1 and take channels in index order. With counts 2 and 3, channels 0
  // and 1 get module 1 and the next three get module 2. The while loop steps over modules without
  // channels. The counts must add up to at least n, or the loop would run past the table.
  int32_t module = 1, left = RTA_MODULE_CHANNELS[0];
  for (int32_t i = 0; i < n; ++i) {
    while (left == 0) left = RTA_MODULE_CHANNELS[module++];
    s.chan_module[i] = module;
    --left;
  }
  std::memcpy(s.module_names, RTA_MODULE_NAMES, sizeof s.module_names);

  // Rank = 1 + the number of channels of strictly lower frequency (a NaN is below nothing
  // and nothing is below it).
  std::vector<float> sorted;
  sorted.reserve(static_cast<size_t>(n));
  // NaN has to be left out, because std::sort needs a consistent ordering.
  for (int32_t i = 0; i < n; ++i)
    if (!std::isnan(freq[i])) sorted.push_back(freq[i]);
  std::sort(sorted.begin(), sorted.end());
  // lower_bound finds the first equal entry, so equal frequencies share a rank: 700, 650, 700 give
  // ranks 2, 1, 2, and a higher one would get 4.
  for (int32_t i = 0; i < n; ++i)
    s.freq_rank[i] = std::isnan(freq[i])
                         ? 1
                         : 1 + static_cast<int32_t>(std::lower_bound(sorted.begin(), sorted.end(), freq[i]) - sorted.begin());
}

void print_sorted_channels(const int32_t& nchan, const float* freq) {
  const vesk_rta_store& s = vesk_rta_common;
  const int32_t n = std::clamp(nchan, 0, RTA_CHANNELS);
  const float* nu = freq;
  // Channels in rank order; channels of equal rank in channel order.
  std::vector<int32_t> list(static_cast<size_t>(n));
  std::iota(list.begin(), list.end(), 0);
  std::stable_sort(list.begin(), list.end(), [&s](int32_t a, int32_t b) { return s.freq_rank[a] < s.freq_rank[b]; });
  auto module_of = [&s](int32_t ch) { return s.chan_module[ch]; };

  // Starts far enough below 0 that the spacing test does not suppress the first position.
  int32_t last_overlap = -RTA_CHANNELS;   // list position of the last overlap report
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ch = list[i];
    const int32_t m = module_of(ch);
    // Names are 5 characters each, stored end to end without terminators, hence the offset and
    // length.
    const std::string mname = (m >= 1 && m <= RTA_MODULES) ? l2_trim(std::string_view(s.module_names + 5 * (m - 1), 5))
                                                           : std::string("?");
    vesk_msgf(TRCOEF_CHANNEL, "print_sorted_channels()", i2s(ch + 1), r2s(nu[ch], "f9.3"), i2s(s.freq_rank[ch]),
              mname.c_str(), i2s(s.chan_set[ch]), i2s(s.chan_gidx[ch]), i2s(s.chan_co2[ch]), i2s(s.chan_optran[ch]),
              i2s(s.chan_down[ch]), i2s(s.chan_sun[ch]));
    // Position i + 1 (1-based) below N - 10, more than 10 after the last overlap.
    if (i + 1 >= n - 10 || i + 1 <= last_overlap + 10) continue;
    // The test above also keeps list[i + 10] inside the list: for n = 100 the last i to pass is
    // 88, which reaches index 98. An overlap at position 40 silences the reports for positions 41
    // to 50, though their channel lines are still printed.
    const int32_t next = list[i + 1];
    if (module_of(next) == m) continue;
    // The next channel belongs to another module. If module m returns within the following
    // positions, up to the tenth, the two overlap, and the largest such k marks how far. Otherwise
    // this is a plain boundary.
    int32_t farthest = 0;
    for (int32_t k = 2; k <= 10; ++k)
      if (module_of(list[i + k]) == m) farthest = k;
    if (farthest > 0) {
      const float f2 = nu[list[i + farthest]];
      // The count is the number of channels lying between the two ends: with farthest = 2 it is 1.
      vesk_msgf(TRCOEF_MODULE_OVERLAP, "print_sorted_channels()", r2s(nu[ch], "f9.3"), r2s(f2, "f9.3"),
                r2s(f2 - nu[ch], "f9.3"), i2s(farthest - 1));
      // Only overlaps start the quiet stretch; a plain boundary leaves the next positions free to
      // report.
      last_overlap = i + 1;
    } else {
      vesk_msgf(TRCOEF_MODULE_BOUNDARY, "print_sorted_channels()", r2s(nu[ch], "f9.3"), r2s(nu[next], "f9.3"),
                r2s(nu[next] - nu[ch], "f9.3"));
    }
  }
}
