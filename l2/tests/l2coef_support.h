// Test support of the level-2 coefficient and property files: the contents that the Fortran
// writer (fortran/l2coef_writer.f90) writes, repeated here from the same formulas; the
// Fortran writer built and run once per test process; the coefficient store expected from
// a content, derived independently of the reader; and small file helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "l2coef_model.h"
#include "science.h"
#include "test_gfortran.h"
#include "test_pcf.h"
#include "vesk_rta_common.h"

namespace l2coef_test {

// ---------------------------------------------------------------------------------------
// The formulas of the Fortran writer.

inline float bval(int tag, int i) { return static_cast<float>((tag * 1009 + i * 31) % 2001 - 1000) / 256.0f; }
// The remainder of a non-negative sum lies in 0-2000, so the result stays within -1 to 1. With tag
// 8 and i 1, 8103 % 2001 is 99, which gives -0.901.
inline float tval(int tag, int i) { return static_cast<float>((tag * 1009 + i * 31) % 2001 - 1000) / 1000.0f; }
// Since 7 and 10 have no common factor, channels 1-10 get ten different frequencies that are out
// of channel order: channel 1 has 2031.75 and channel 10 has 700. This makes freq_rank differ from
// the channel position.
inline float ir_freq(int n) { return 700.0f + 190.25f * static_cast<float>(n * 7 % 10); }

constexpr int ORACLE_CHANNELS = 10;
// Indexed by the 1-based channel, so element 0 is padding. Channels 8, 9 and 10 repeat sets 1, 2
// and 4, which must agree with per_set in oracle_trcoef.
constexpr int ORACLE_SETS[ORACLE_CHANNELS + 1] = {0, 1, 2, 3, 4, 5, 6, 7, 1, 2, 4};

// The cycle covers positive, zero and negative flags. Only a positive one brings five down_coef
// values with it; expected_store turns both 0 and -3 into -1.
inline int oracle_down(int n) {
  switch (n % 4) {
    case 0: return 0;
    case 1: return 2;
    case 2: return -3;
    default: return 1;
  }
}

// The infrared coefficient file of the Fortran writer (version "tavu_7.1" with ncon 7 or
// "tavu_5.1" with ncon 5).
inline l2coef::ir_trcoef oracle_trcoef(const std::string& version, int ncon) {
  l2coef::ir_trcoef c;
  c.version = version;
  c.itype = "VESK-TEST";
  c.nchan = ORACLE_CHANNELS;
  c.top_pressure = 0.0625f;
  c.ltop = 3;
  c.down_mode = 1;
  // Coefficients per layer by set number, element 0 unused. With ncon 7 the sets have 39, 36, 17,
  // 48, 15, 8 and 7; with ncon 5 the ones built on ncon shrink by two.
  const int ncoef[8] = {0, ncon + 32, 36, 17, 48, ncon + 8, ncon + 1, ncon};
  const int per_set[8] = {0, 2, 2, 1, 2, 1, 1, 1};
  // The first set is numbered 23 instead of 1, so the set table has to be matched by position, or
  // with the offset of 22 taken off.
  for (int p = 1; p <= 7; ++p) c.sets.push_back({p == 1 ? p + 22 : p, ncoef[p], per_set[p]});
  c.band = {1, 2, 3, 4, 5, 6, 7, 8};
  c.description = {"first description line of the test file", "second line"};
  c.level = {0.0625f, 370.5f, 0.375f};
  for (int l = 1; l <= 100; ++l) {
    std::array<float, 10> v;
    // Eighths of small integers are exact in a float, and k stays below 16, so no two of the layer
    // values coincide. Layer 1, column 1 is 17 / 8 = 2.125.
    for (int k = 1; k <= 10; ++k) v[k - 1] = static_cast<float>(l * 16 + k) / 8.0f;
    c.layers.push_back(v);
  }
  for (int k = 1; k <= 300; ++k) c.optran_amount.push_back(static_cast<float>(k) * 1.0e22f);
  for (int a = 1; a <= 4; ++a)
    for (int k = 1; k <= 300; ++k) c.optran_avg[a - 1].push_back(static_cast<float>(a * 1000 + k) / 8.0f);
  for (int n = 1; n <= ORACLE_CHANNELS; ++n) {
    l2coef::ir_channel ch;
    const int set = ORACLE_SETS[n];
    // Numbers run from 101 to 110, apart from the position in the file; expected_store works from
    // the position.
    ch.number = n + 100;
    ch.freq = ir_freq(n);
    // Channels 1 and 8 both belong to set 1, but channel 8 writes it as 23, so both spellings of
    // one set occur in the same file.
    ch.set = n == 8 ? set + 22 : set;
    ch.spare = -n;
    ch.co2 = n % 2;
    ch.optran = n % 3 == 0 ? 1 : 0;
    ch.down = oracle_down(n);
    ch.sun = set >= 4 ? 1 : 0;
    // Each optional block is present just when its flag is positive. The last digit of the tag (1
    // to 4) gives every block of a channel its own sequence, so values taken from the wrong block
    // show up.
    if (ch.down > 0)
      for (int k = 1; k <= 5; ++k) ch.down_coef.push_back(bval(n * 10 + 1, k));
    // One run of ncoef[set] values per layer for 100 layers, the order in which expected_store
    // indexes it.
    for (int k = 1; k <= 100 * ncoef[set]; ++k) ch.coef.push_back(bval(n * 10 + 2, k));
    // The CO2 block starts at layer ltop, not at 1: with ltop 3 it has 98 layers of 4 values, 392
    // in all.
    if (ch.co2 > 0)
      for (int k = 1; k <= (101 - c.ltop) * 4; ++k) ch.co2_coef.push_back(bval(n * 10 + 3, k));
    // 300 OPTRAN levels of 9 coefficients each.
    if (ch.optran > 0)
      for (int k = 1; k <= 2700; ++k) ch.optran_coef.push_back(bval(n * 10 + 4, k));
    c.channels.push_back(ch);
  }
  return c;
}

// The microwave coefficient file of the Fortran writer: AMSU-A (15 channels, 100 levels,
// 7 coefficients, 16 description lines) or HSB (5, 42, 5, 3).
inline l2coef::mw_trcoef oracle_mw(bool amsu) {
  static constexpr float amsu_freq[15] = {23.8f, 31.4f, 50.3f, 52.8f, 53.596f, 54.4f, 54.94f, 55.5f,
                                          57.29f, 57.29f, 57.29f, 57.29f, 57.29f, 57.29f, 89.0f};
  static constexpr float hsb_freq[5] = {89.0f, 150.0f, 183.31f, 183.31f, 183.31f};
  l2coef::mw_trcoef c;
  c.version = "V2.01";
  c.itype = amsu ? "AMSU" : "HSB";
  c.nchan = amsu ? 15 : 5;
  c.nlev = amsu ? 100 : 42;
  c.ncof = amsu ? 7 : 5;
  c.ndesc = amsu ? 16 : 3;
  for (int k = 1; k <= c.ndesc; ++k) {
    char b[32];
    std::snprintf(b, sizeof b, "description line %02d", k);
    c.description.push_back(b);
  }
  for (int l = 1; l <= c.nlev; ++l) {
    std::array<float, 7> v;
    // l * 7 + j is a different tag for each level and column: level 1 ends at 14 and level 2
    // starts at 15.
    for (int j = 1; j <= 7; ++j) v[j - 1] = tval(l * 7 + j, l);
    c.levels.push_back(v);
  }
  for (int k = 1; k <= c.nchan; ++k) {
    l2coef::mw_channel ch;
    ch.freq = amsu ? amsu_freq[k - 1] : hsb_freq[k - 1];
    ch.number = k;
    // Every channel repeats the level and coefficient counts of the header, so a change of either
    // has to reach both places.
    ch.nlev = c.nlev;
    ch.ncof = c.ncof;
    for (int l = 1; l <= c.nlev; ++l) {
      std::vector<float> row;
      // Levels start at 1 and end at 100 at most, so k * 100 + l never repeats between channels:
      // channel 1 ends at tag 200 and channel 2 starts at 201.
      for (int i = 1; i <= c.ncof; ++i) row.push_back(tval(k * 100 + l, i));
      ch.coef.push_back(row);
    }
    c.channels.push_back(ch);
  }
  return c;
}

// The solar table of the Fortran writer (the comment between lines 5 and 6 is left out).
inline l2coef::solar_table oracle_solar() {
  l2coef::solar_table t;
  t.comments = {" solar radiance of the test channels"};
  for (int n = 1; n <= ORACLE_CHANNELS; ++n)
    t.lines.push_back({n, ir_freq(n), static_cast<float>(n * 1111 + 7) / 100.0f});
  return t;
}

// The channel-property file of the Fortran writer in either layout.
inline l2coef::chanprop_file oracle_chanprop(bool three_flags) {
  static const char* names[10] = {"M-12", "M-11", "M-10", "M-09", "M-08", "M-07", "M-06", "M-05", "M-04d", "M-04c"};
  l2coef::chanprop_file c;
  c.local_version = three_flags ? "v6.1.0" : "v5.2.0";
  c.comments = {"! channel properties of the test channels", "< a second kind of comment line >"};
  for (int k = 1; k <= ORACLE_CHANNELS; ++k) {
    l2coef::chanprop_line l;
    l.channel = k;
    l.freq = ir_freq(k);
    l.module = names[k - 1];
    l.detector = k - 1;
    // Channel 4 alone has a negative noise value; the others rise in steps of 0.037.
    l.nedt = k == 4 ? -0.25f : static_cast<float>(k * 37) / 1000.0f;
    l.r1 = static_cast<float>(k) / 8.0f;
    l.r2 = static_cast<float>(k * 3) / 16.0f;
    l.r3 = static_cast<float>(k * 10 + 1) / 2.0f;
    l.r4 = -static_cast<float>(k) * 2.5f;
    l.r5 = static_cast<float>(k * 3) / 100.0f;
    // The state cycles through 0-4 in the three-flag layout and stays 0 in the other one, while
    // flag1 and flag2 are filled for both.
    l.state = three_flags ? k % 5 : 0;
    l.flag1 = k % 3;
    l.flag2 = 10 + k;
    // The comments of channels 2 and 3 contain a blank, so this last field is more than one word
    // there.
    l.comment = k == 2 ? "SRF Shft" : k == 3 ? "SRF Fix" : "ok";
    c.lines.push_back(l);
  }
  return c;
}

// A Fortran writer of the tests (l2/tests/fortran/<tag>.f90, built with the flags), built and
// run once per test process; its directory, or "" after a failure (described in *error).
inline const std::string& fortran_writer_dir(const std::string& tag, const std::vector<std::string>& flags,
                                             std::string* error) {
  struct built {
    std::string dir, failure;
  };
  // The key is the tag alone: the flags count on the first call for a tag, and later calls get
  // that build whatever flags they pass. A map keeps its elements in place, so the returned
  // reference stays valid when other writers are added.
  static std::map<std::string, built> writers;
  auto it = writers.find(tag);
  if (it == writers.end()) {
    built w;
    const gfortran_build b =
        build_fortran(tag, {std::string(SOURCE_DIR) + "/l2/tests/fortran/" + tag + ".f90"}, flags, BINARY_DIR);
    if (!b.error.empty()) w.failure = b.error;
    else if (!run_fortran(b)) w.failure = "the Fortran writer failed";
    else w.dir = b.dir;
    // Failures are stored too, so a writer that did not build is not tried again and each later
    // caller gets the same message.
    it = writers.emplace(tag, w).first;
  }
  // Set on success as well, to an empty string, so a message left from an earlier call does not
  // survive.
  if (error) *error = it->second.failure;
  return it->second.dir;
}

// The writer of the coefficient and property files.
inline const std::string& oracle_dir(std::string* error) {
  // The records are big-endian, as the build flag sets the byte order of the program's unformatted
  // output.
  return fortran_writer_dir("l2coef_writer", {"-fconvert=big-endian"}, error);
}

// ---------------------------------------------------------------------------------------
// Files.

inline std::string file_bytes(const std::string& path) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are written out
  // before a reader opens the path. An existing file is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---------------------------------------------------------------------------------------
// The coefficient store a content gives, derived member by member from the file's record
// layout (every member the file does not supply zero).

inline int module_of_position(int n) {
  // Channels per module in file order, 2378 in total. The loop has no bound of its own, so n must
  // lie in 1-2378. For n = 131 the first 130 are taken off, leaving 1 in the second module, and
  // the result is 2.
  static constexpr int sizes[17] = {130, 144, 167, 167, 161, 167, 167, 159, 106, 94, 192, 106, 104, 150, 130, 116, 118};
  int m = 0;
  while (n > sizes[m]) n -= sizes[m++];
  return m + 1;
}

// The header, layer and OPTRAN tables are filled first, then one pass over the channels hands out
// storage slots with running counters. Solar radiance and the microwave members stay zero; a test
// that loads those has to fill them in itself.
inline std::unique_ptr<vesk_rta_store> expected_store(const l2coef::ir_trcoef& c) {
  auto e = std::make_unique<vesk_rta_store>();
  std::memset(e.get(), 0, sizeof(vesk_rta_store));
  e->nlay_rta = c.nlay;
  // Copies exactly eight characters without a terminator, so the version must be at least that
  // long.
  std::memcpy(e->rta_version, c.version.data(), 8);
  e->ncon = c.version == "tavu_5.1" ? 5 : 7;
  e->ltop = c.ltop;
  e->down_mode = c.down_mode;
  e->rta_plev[0] = c.level[0];
  e->co2ref = c.level[1];
  e->h2o_coef = c.level[2];
  for (int l = 0; l < 100; ++l) {
    const auto& v = c.layers[l];
    // The store is compared byte for byte, so these conversions must stay in float arithmetic.
    // Layer 1 of the oracle gives 2.125 * 100 = 212.5. Column v[6] goes nowhere in the store.
    e->dz_ref[l] = v[0] * 100.0f;
    // Levels number one more than layers: each layer supplies the level at its far side, and level
    // 0 came from the header values above.
    e->rta_plev[l + 1] = v[1];
    e->tref[l] = v[2];
    e->wref[l] = v[3];
    e->oref[l] = v[4];
    e->rta_play[l] = v[5];
    e->rta_play_atm[l] = v[5] * 0.0009869232f;
    e->mref[l] = v[7];
    e->cref[l] = v[8];
    e->grav_ref[l] = v[9];
  }
  for (int k = 0; k < 300; ++k) {
    e->ow_amt[k] = c.optran_amount[k] / 6.022142e26f;
    // The first step has no predecessor and is the amount itself.
    e->ow_del[k] = k == 0 ? e->ow_amt[0] : e->ow_amt[k] - e->ow_amt[k - 1];
    // The content holds four lists of 300, the store 300 rows of four, so the indices swap.
    for (int a = 0; a < 4; ++a) e->ow_avg[k][a] = c.optran_avg[a][k];
  }
  int ncoef[8] = {};
  // Filled by position in the set table, since the number stored there may carry the offset of 22.
  for (size_t p = 0; p < c.sets.size() && p < 7; ++p) ncoef[p + 1] = c.sets[p].ncoef;
  int in_group[4] = {}, co2 = 0, optran = 0;
  const int nchan = static_cast<int>(c.channels.size());
  for (int i = 0; i < nchan; ++i) {
    const l2coef::ir_channel& ch = c.channels[i];
    // Takes off the offset: 23 becomes 1, while numbers up to 22 stay as they are.
    const int set = ch.set > 22 ? ch.set - 22 : ch.set;
    const int group = rta_set_group(set);
    // Slots count from 1 in channel order within a group, hence the g - 1 in the array indices
    // below. The CO2 and OPTRAN counters work the same way, and 0 in chan_co2 or chan_optran means
    // the channel has no such block.
    const int g = ++in_group[group];
    e->chan_set[i] = set;
    e->chan_gidx[i] = g;
    e->chan_sun[i] = ch.sun;
    e->chan_down[i] = ch.down > 0 ? ch.down : -1;
    // The flag is part of the loop condition because down_coef is empty when it is not positive.
    for (int k = 0; k < 5 && ch.down > 0; ++k) e->coef_down[i][k] = ch.down_coef[k];
    const int nc = ncoef[set];
    for (int l = 0; l < 100; ++l)
      for (int k = 0; k < nc; ++k) {
        const float v = ch.coef[static_cast<size_t>(l) * nc + k];
        // Group 1 is split between two arrays: with ncon 7 and 39 coefficients, k 0-6 go to
        // coef_con and k 7-38 to elements 0-31 of coef_g1.
        if (group == 1 && k < e->ncon) e->coef_con[g - 1][l][k] = v;
        else if (group == 1) e->coef_g1[g - 1][l][k - e->ncon] = v;
        else if (group == 2) e->coef_g2[g - 1][l][k] = v;
        else e->coef_g3[g - 1][l][k] = v;
      }
    if (ch.co2 > 0) {
      e->chan_co2[i] = ++co2;
      // The block's first row belongs to layer ltop: with ltop 3, row 0 of the file lands in store
      // row 2, and store rows 0 and 1 stay zero.
      for (int l = c.ltop; l <= 100; ++l)
        for (int k = 0; k < 4; ++k) e->coef_co2[co2 - 1][l - 1][k] = ch.co2_coef[static_cast<size_t>(l - c.ltop) * 4 + k];
    }
    if (ch.optran > 0) {
      e->chan_optran[i] = ++optran;
      for (int lev = 0; lev < 300; ++lev)
        for (int k = 0; k < 9; ++k) e->coef_optran[optran - 1][lev][k] = ch.optran_coef[static_cast<size_t>(lev) * 9 + k];
    }
    e->chan_module[i] = module_of_position(i + 1);
    // The rank is one more than the count of strictly lower frequencies, so equal frequencies
    // share a rank. Oracle channel 1 at 2031.75 has seven below it and gets rank 8.
    int below = 0;
    for (const l2coef::ir_channel& other : c.channels)
      if (other.freq < ch.freq) ++below;
    e->freq_rank[i] = 1 + below;
  }
  // Seventeen names padded to five characters, in the order of the sizes in module_of_position;
  // module m starts at 5 * (m - 1).
  std::memcpy(e->module_names,
              "M-12 M-11 M-10 M-09 M-08 M-07 M-06 M-05 M-04dM-04cM-03 M-04bM-04aM-02bM-01bM-02aM-01a", 85);
  return e;
}

// First element where two arrays of n elements differ, or -1.
template <class T>
long first_difference(const T* a, const T* b, size_t n) {
  // Bytes are compared, not values: NaNs of the same pattern are equal, while 0.0 and -0.0 differ.
  for (size_t i = 0; i < n; ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return static_cast<long>(i);
  return -1;
}

// Every member of the store against the expected one.
inline void expect_store_equal(const vesk_rta_store& want, const vesk_rta_store& got, bool with_microwave = true) {
// Arrays of any rank are compared as one flat run, so the element reported is a 0-based row-major
// index. EXPECT lets the remaining members be checked after a mismatch.
#define L2COEF_MEMBER(m)                                                                                      \
  {                                                                                                           \
    using E = std::remove_all_extents_t<decltype(want.m)>;                                                    \
    const long at = first_difference(reinterpret_cast<const E*>(&want.m), reinterpret_cast<const E*>(&got.m), \
                                     sizeof(want.m) / sizeof(E));                                             \
    EXPECT_EQ(at, -1) << #m " differs first at element " << at;                                               \
  }
  // The list is kept by hand: a member added to the store is not compared until it is named here.
  L2COEF_MEMBER(nlay_rta) L2COEF_MEMBER(rta_play) L2COEF_MEMBER(rta_plev) L2COEF_MEMBER(tref) L2COEF_MEMBER(wref)
  L2COEF_MEMBER(oref) L2COEF_MEMBER(mref) L2COEF_MEMBER(cref) L2COEF_MEMBER(co2ref) L2COEF_MEMBER(coef_con)
  L2COEF_MEMBER(coef_g1) L2COEF_MEMBER(coef_g2) L2COEF_MEMBER(coef_g3) L2COEF_MEMBER(chan_set)
  L2COEF_MEMBER(chan_gidx) L2COEF_MEMBER(chan_co2) L2COEF_MEMBER(chan_optran) L2COEF_MEMBER(chan_sun)
  L2COEF_MEMBER(freq_rank) L2COEF_MEMBER(module_names) L2COEF_MEMBER(chan_module) L2COEF_MEMBER(down_mode)
  L2COEF_MEMBER(coef_down) L2COEF_MEMBER(chan_down) L2COEF_MEMBER(coef_co2) L2COEF_MEMBER(ltop)
  L2COEF_MEMBER(coef_optran) L2COEF_MEMBER(ow_amt) L2COEF_MEMBER(ow_del) L2COEF_MEMBER(ow_avg)
  L2COEF_MEMBER(rta_play_atm) L2COEF_MEMBER(solar_rad) L2COEF_MEMBER(h2o_coef) L2COEF_MEMBER(grav_ref)
  L2COEF_MEMBER(dz_ref) L2COEF_MEMBER(ncon) L2COEF_MEMBER(rta_version)
  if (with_microwave) {
    // With a store straight from expected_store these expect zeros, so pass false or fill in the
    // microwave part once microwave files have been read.
    L2COEF_MEMBER(mw_amsu.mw_nlev) L2COEF_MEMBER(mw_amsu.mw_ncof) L2COEF_MEMBER(mw_amsu.mw_col2)
    L2COEF_MEMBER(mw_amsu.mw_col1) L2COEF_MEMBER(mw_amsu.mw_col5) L2COEF_MEMBER(mw_amsu.mw_col3)
    L2COEF_MEMBER(mw_amsu.mw_col6) L2COEF_MEMBER(mw_amsu.mw_col7) L2COEF_MEMBER(mw_amsu.mw_coef)
    L2COEF_MEMBER(mw_hsb.mw_nlev) L2COEF_MEMBER(mw_hsb.mw_ncof) L2COEF_MEMBER(mw_hsb.mw_col2)
    L2COEF_MEMBER(mw_hsb.mw_col1) L2COEF_MEMBER(mw_hsb.mw_col5) L2COEF_MEMBER(mw_hsb.mw_col3)
    L2COEF_MEMBER(mw_hsb.mw_col6) L2COEF_MEMBER(mw_hsb.mw_col7) L2COEF_MEMBER(mw_hsb.mw_coef)
  }
#undef L2COEF_MEMBER
}

// The process-wide tables back to zero (tests of one process share them).
inline void clear_tables() {
  // The channel counts in freqs become zero too, so a reader has to run before anything that loops
  // over them.
  std::memset(&vesk_rta_common, 0, sizeof vesk_rta_common);
  std::memset(&freqs, 0, sizeof freqs);
}

// A process-control file that lists one support file `name` of `lid` in its directory (with
// the encoding run parameter lid + 30000 and an attribute file when given), installed, and
// the tables cleared. The file itself is the test's to write.
struct one_file_run {
  // Must outlive the reads of the test, as the process-control set-up goes away with it.
  test_pcf pcf;
  std::string path;
  one_file_run(int32_t lid, const std::string& name, const std::string& encoding = "",
               const std::string& attr_name = "", const std::string& attr_text = "") {
    path = pcf.path(name);
    if (!attr_name.empty()) pcf.write_text(attr_name, attr_text);
    pcf.file("SUPPORT INPUT FILES", lid, name, 1, "", "", attr_name);
    // For example, lid 2001 has its encoding in parameter 32001.
    if (!encoding.empty()) pcf.param(lid + 30000, encoding);
    // Comes after all entries have been added, so that the installed file lists them.
    pcf.install();
    clear_tables();
  }
};

}  // namespace l2coef_test
