// Scan-angle adjustment: the coefficient file laid out in the tables, the adjustment against
// a numpy implementation on the same file read with pyhdf, the position map, the day/night
// selection, fill and centre footprints, the messages, and every file that ends the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ang_adj.h"
#include "l2start_support.h"
#include "status_codes.h"
#include "test_log.h"
#include "test_python.h"

namespace {

using namespace l2start_test;

// The file of the content, listed as 2006, and read.
struct ang_run {
  test_pcf pcf;
  l2in::sd_file content;
  // The file is written and listed before install, and kept in content so that tests can compare
  // the tables with what was written. Pass read = false when the read is expected to end the
  // process: it then has to run inside EXPECT_EXIT, not here.
  explicit ang_run(l2in::sd_file f, bool read = true) : content(std::move(f)) {
    std::string error;
    EXPECT_TRUE(l2in::write_sd_file(pcf.path("angadj.hdf"), content, &error)) << error;
    pcf.support_input(ANGADJ_LID, "angadj.hdf");
    pcf.install();
    vers_cache_reset();
    if (read) read_ang_adj_coef(1, TAI);
  }
};

// The seed is fixed, so equal arguments are meant to give the same file. The defaults of 3
// components and 24 channels are far below the table sizes, which makes a mix-up between file
// sizes and table strides visible.
l2in::sd_file content(l2in::ang_adj_options::kind_t kind, int32_t npc = 3, int32_t ngood = 24) {
  l2in::ang_adj_options o;
  o.kind = kind;
  o.npc = npc;
  o.ngood = ngood;
  o.seed = 5;
  return l2in::make_ang_adj(o);
}

// Radiances of a footprint: noise times 100..400 (the size of the normalised means).
std::vector<float> radiances(uint32_t seed) {
  l2coef::minstd rng(seed);
  std::vector<float> r(ANGADJ_CHANNELS);
  // Scaled by the noise in ang_adj, so a coefficient file must have been read first. Dividing by
  // that noise gives back values of 100 to 400.
  for (int l = 0; l < ANGADJ_CHANNELS; ++l) r[l] = ang_adj.nedn[l] * static_cast<float>(rng.between(100.0, 400.0));
  return r;
}

// Channels (0-based) that take part in the components.
std::vector<int> used_channels() {
  std::vector<int> u;
  for (int l = 0; l < ANGADJ_CHANNELS; ++l)
    if (ang_adj.ic2igood[l] != 0) u.push_back(l);
  return u;
}

// Each row of the file at the start of its row of the table, the rest of the table zero:
// the first place where a table differs, or "".
std::string laid_out(const float* table, int table_rows, int stride, const std::vector<float>& file, int rows, int n) {
  for (int p = 0; p < ANGADJ_POSITIONS; ++p)
    for (int r = 0; r < table_rows; ++r)
      for (int k = 0; k < stride; ++k) {
        // The file is packed by its own sizes while the table keeps its full strides. With 3 rows
        // of 24 values, position 1, row 2, element 5 is file value (1 * 3 + 2) * 24 + 5 = 125,
        // whereas the table index uses table_rows and stride. Everything beyond rows or n must be
        // zero.
        const float want = r < rows && k < n ? file[(static_cast<size_t>(p) * rows + r) * n + k] : 0.0f;
        if (table[(static_cast<size_t>(p) * table_rows + r) * stride + k] != want)
          return "position " + std::to_string(p) + " row " + std::to_string(r) + " element " + std::to_string(k);
      }
  return "";
}

// Every table of both sets against the file of npc components over ngood channels.
void expect_tables(const l2in::sd_file& c, int npc, int ngood) {
  // Xmean and cc have one term more than there are components, so 3 components give 4 terms. Z has
  // one row per component, without the extra one.
  const int T = npc + 1, N = ANGADJ_CHANNELS;
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s == 0 ? "Day" : "Night");
    // From data set 2 on, the file alternates Day and Night, so each table is found at its Day
    // number plus s: cc is data set 8 for Day and 9 for Night. Data sets 0 and 1, ic2igood and
    // nedn, are shared by both sets and checked elsewhere.
    const ang_adj_set& a = ang_adj.set[s];
    EXPECT_EQ(laid_out(&a.Xmean[0][0], 1, ANGADJ_TERMS, c.data_sets[2 + s].values, 1, T), "");
    EXPECT_EQ(laid_out(&a.Xave[0][0], 1, ANGADJ_GOOD, c.data_sets[4 + s].values, 1, ngood), "");
    EXPECT_EQ(laid_out(&a.mean[0][0], 1, N, c.data_sets[6 + s].values, 1, N), "");
    EXPECT_EQ(laid_out(&a.cc[0][0][0], ANGADJ_TERMS, N, c.data_sets[8 + s].values, T, N), "");
    EXPECT_EQ(laid_out(&a.Z[0][0][0], ANGADJ_PCS, ANGADJ_GOOD, c.data_sets[10 + s].values, npc, ngood), "");
  }
}

TEST(AngleAdjustment, ScanPositionsFoldAboutTheScanCentre) {
  // The two footprints of a pair add up to 91. Positions count outward from the scan centre and
  // skip every footprint with ifov % 3 == 2, so 46, 48, 49 and 51 are positions 1 to 4, with 47
  // and 50 left out.
  const int pairs[][3] = {{46, 45, 1}, {48, 43, 2}, {49, 42, 3}, {51, 40, 4}, {90, 1, 30}, {88, 3, 29}};
  for (const auto& p : pairs) {
    EXPECT_EQ(ang_adj_scan_pos(p[0]), p[2]) << p[0];
    EXPECT_EQ(ang_adj_scan_pos(p[1]), p[2]) << p[1];
  }
  // Sized 31 because positions start at 1. Of the 90 footprints 30 are centre ones; the other 60
  // must land exactly twice on each of the 30 positions, so a gap or a third hit shows up in the
  // counts.
  int seen[31] = {};
  for (int ifov = 1; ifov <= 90; ++ifov)
    if (ifov % 3 != 2) ++seen[ang_adj_scan_pos(ifov)];
  for (int p = 1; p <= 30; ++p) EXPECT_EQ(seen[p], 2) << p;
}

TEST(AngleAdjustment, FileLaidOutInTheTablesBySizesRead) {
  ang_run run(content(l2in::ang_adj_options::random));
  const l2in::sd_file& c = run.content;
  const int32_t npc = 3, ngood = 24, N = ANGADJ_CHANNELS;
  EXPECT_EQ(ang_adj.nchan, N);
  EXPECT_EQ(ang_adj.npc, npc);
  EXPECT_EQ(ang_adj.ngood, ngood);
  EXPECT_EQ(std::string(ang_adj.version, 24), c.text_attributes[0].second.substr(0, 24));
  // The stored name may carry a directory, so only its last 10 characters, the length of
  // angadj.hdf, are compared.
  EXPECT_EQ(std::string(ang_adj.file_name).substr(std::string(ang_adj.file_name).size() - 10), "angadj.hdf");
  EXPECT_EQ(static_cast<int>(used_channels().size()), ngood);
  for (int l = 0; l < N; ++l) {
    ASSERT_EQ(ang_adj.ic2igood[l], c.data_sets[0].ints[l]);
    ASSERT_EQ(ang_adj.nedn[l], c.data_sets[1].values[l]);
  }
  expect_tables(c, npc, ngood);
  EXPECT_EQ(logged(run.pcf, ANGADJ_FILE, "angadj.hdf"), 1);
  EXPECT_EQ(logged(run.pcf, ANGADJ_VERSION, "angadj_synthetic"), 1);
  expect_clean_log(run.pcf);
}

TEST(AngleAdjustment, FullSizeFileFillsEveryTable) {
  ang_run run(content(l2in::ang_adj_options::random, ANGADJ_PCS, ANGADJ_GOOD));
  EXPECT_EQ(ang_adj.npc, ANGADJ_PCS);
  EXPECT_EQ(ang_adj.ngood, ANGADJ_GOOD);
  const l2in::sd_file& c = run.content;
  // Data sets 9 and 11 are the Night cc and Z. Their last values must land at the highest
  // subscripts of the tables, which pins down the order of the dimensions as well as the sizes.
  const size_t last_cc = c.data_sets[9].values.size() - 1, last_z = c.data_sets[11].values.size() - 1;
  EXPECT_EQ(ang_adj.set[1].cc[29][45][2377], c.data_sets[9].values[last_cc]);
  EXPECT_EQ(ang_adj.set[1].Z[29][44][1269], c.data_sets[11].values[last_z]);
  EXPECT_EQ(ang_adj.set[0].Xave[29][1269], c.data_sets[4].values.back());
  EXPECT_EQ(ang_adj.set[0].Xmean[29][45], c.data_sets[2].values.back());
  expect_tables(c, ANGADJ_PCS, ANGADJ_GOOD);
  // A smaller file read after it leaves nothing of the larger one.
  ang_run small(content(l2in::ang_adj_options::random, 2, 10));
  EXPECT_EQ(ang_adj.npc, 2);
  expect_tables(small.content, 2, 10);
}

TEST(AngleAdjustment, AdjustmentAgainstNumpyOnTheSameFile) {
  ang_run run(content(l2in::ang_adj_options::random));
  struct footprint {
    int ifov;
    float solzen_fov, solzen_centre;
    int fills, negatives;   // among the channels of the components
  };
  // The angles cover both coefficient sets, their limits and fill values. The centre footprint,
  // ifov 2, has to stay last: the check after the comparison finds it by its place at the end of
  // the list.
  const footprint cases[] = {
      {1, 30, 40, 0, 0},     {3, 100, 40, 0, 0},   {4, 30, 95, 0, 0},    {43, -9999, 40, 2, 0},
      {45, 30, -9999, 0, 3}, {46, 60, 61, 1, 1},   {48, 20, 10, 5, 0},   {88, 170, 100, 0, 0},
      {90, -90, 90, 0, 0},   {49, 50, 50, 24, 0},  {2, 30, 40, 0, 0},
  };
  const std::vector<int> used = used_channels();
  std::vector<float> all_in, all_out;
  std::string table;
  uint32_t seed = 11;
  for (const footprint& f : cases) {
    std::vector<float> r = radiances(seed++);
    for (int i = 0; i < f.fills; ++i) r[used[(3 * i) % used.size()]] = -9999.0f;
    // These values are -20 once divided by the channel's noise. The offset of 1 and step of 5 pick
    // entries 1, 6 and 11 for three negatives, apart from the fill at entry 0 in the case that has
    // both.
    for (int i = 0; i < f.negatives; ++i) r[used[(5 * i + 1) % used.size()]] = -20.0f * ang_adj.nedn[used[(5 * i + 1) % used.size()]];
    r[7] = -9999.0f;   // a fill radiance outside the components
    // Saved before the call because apply_ang_adj changes the radiances in place. The oracle must
    // start from the same unadjusted values.
    all_in.insert(all_in.end(), r.begin(), r.end());
    apply_ang_adj(r.data(), f.ifov, f.solzen_fov, f.solzen_centre, 0);
    all_out.insert(all_out.end(), r.begin(), r.end());
    table += std::to_string(f.ifov) + " " + std::to_string(f.solzen_fov) + " " + std::to_string(f.solzen_centre) + "\n";
  }
  run.pcf.write_text("cases.txt", table);
  // Raw 32-bit floats, one footprint after another without a header. The Python side recovers the
  // footprints from the number of rows in cases.txt, so both files must list the cases in the same
  // order.
  std::ofstream(run.pcf.path("rad.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(all_in.data()), static_cast<std::streamsize>(all_in.size() * 4));
  const std::string program = R"(
import sys
import numpy as np
sys.path.insert(0, ')" + std::string(SOURCE_DIR) + R"(/l2/tests')
import ang_adj_oracle as oracle
d = ')" + run.pcf.dir() + R"('
t = oracle.load(d + '/angadj.hdf')
cases = np.loadtxt(d + '/cases.txt', ndmin=2)
rads = np.fromfile(d + '/rad.bin', dtype=np.float32).reshape(len(cases), -1)
out = [oracle.adjust(t, rad, int(ifov), szf, szc) for (ifov, szf, szc), rad in zip(cases, rads)]
np.array(out, dtype=np.float32).tofile(d + '/numpy.bin')
print('ok')
)";
  bool ok = false;
  run_python(program, &ok);
  ASSERT_TRUE(ok);
  // Starts as zeros, so values missing from a short numpy.bin compare against 0 and give a huge
  // relative difference.
  std::vector<float> want(all_out.size());
  std::ifstream(run.pcf.path("numpy.bin"), std::ios::binary)
      .read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * 4));
  int worst = -1;
  double worst_rel = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    // The floor of 1e-6 avoids dividing by zero when the expected value is 0. A result of 0.500004
    // against 0.5 gives 8e-6 and passes the limit of 1e-5. Fills equal on both sides give 0.
    const double rel = std::fabs(all_out[i] - want[i]) / std::max(1e-6, static_cast<double>(std::fabs(want[i])));
    if (rel > worst_rel) worst_rel = rel, worst = static_cast<int>(i);
  }
  EXPECT_LT(worst_rel, 1e-5) << "footprint " << worst / ANGADJ_CHANNELS << " channel " << worst % ANGADJ_CHANNELS;
  // The adjustment changed the outer footprints, not the centre one or any fill.
  EXPECT_NE(all_out[5], all_in[5]);
  const size_t centre = (std::size(cases) - 1) * ANGADJ_CHANNELS;
  // Compared byte by byte: a centre footprint must come back untouched, not merely close.
  EXPECT_EQ(std::memcmp(&all_out[centre], &all_in[centre], ANGADJ_CHANNELS * 4), 0);
  for (size_t i = 0; i < all_in.size(); ++i)
    if (all_in[i] == -9999.0f) {
      ASSERT_EQ(all_out[i], -9999.0f) << i;
    }
}

TEST(AngleAdjustment, CentreFootprintsAndIdentityCoefficientsChangeNothing) {
  {
    ang_run run(content(l2in::ang_adj_options::random));
    // Steps through 2, 5, up to 89, which are all 30 centre footprints. The random coefficients
    // would change the radiances if any were applied.
    for (int ifov = 2; ifov <= 89; ifov += 3) {
      const std::vector<float> r0 = radiances(ifov);
      std::vector<float> r = r0;
      apply_ang_adj(r.data(), ifov, 30.0f, 40.0f, 2);
      ASSERT_EQ(r, r0) << ifov;
    }
  }
  ang_run run(content(l2in::ang_adj_options::identity));
  for (int ifov = 1; ifov <= 90; ++ifov) {
    std::vector<float> r0 = radiances(ifov);
    // One fill among the component channels must neither be altered itself nor disturb the other
    // channels.
    r0[used_channels()[0]] = -9999.0f;
    std::vector<float> r = r0;
    apply_ang_adj(r.data(), ifov, ifov % 2 ? 30.0f : 120.0f, 40.0f, 0);
    ASSERT_EQ(r, r0) << ifov;
  }
}

TEST(AngleAdjustment, DayAndNightSelection) {
  // Intercepts only: the Night set's are twice the Day set's.
  ang_run run(content(l2in::ang_adj_options::constant_mean));
  struct selection {
    float fov, centre;
    bool day;
  };
  // Day needs a footprint angle of at least -90, with no upper limit among these cases, and a
  // centre angle from -90 to 90, ends included. So 95 with centre 40 stays Day, while 30 with
  // centre 90.01 goes to Night, as do the -9999 fills.
  const selection cases[] = {{30, 40, true},       {95, 40, true},     {30, 90, true},    {30, 90.01f, false},
                             {-90, 40, true},      {-90.5f, 40, false}, {30, -90, true},  {30, -91, false},
                             {-9999, -9999, false}, {179, 89, true}};
  for (const selection& s : cases) {
    for (int ifov : {1, 46, 60}) {
      const std::vector<float> r0 = radiances(3);
      std::vector<float> r = r0;
      apply_ang_adj(r.data(), ifov, s.fov, s.centre, 0);
      const ang_adj_set& set = ang_adj.set[s.day ? 0 : 1];
      // ang_adj_scan_pos counts from 1 and the tables from 0. Footprints 1, 46 and 60 are
      // positions 30, 1 and 10, so both ends and a middle row are read.
      const int pos = ang_adj_scan_pos(ifov) - 1;
      for (int l = 0; l < ANGADJ_CHANNELS; l += 13)
        ASSERT_EQ(r[l], static_cast<float>(static_cast<double>(r0[l]) - set.mean[pos][l]))
            << s.fov << " " << s.centre << " ifov " << ifov << " channel " << l + 1;
    }
  }
}

TEST(AngleAdjustment, MessagesOnlyForTwoOrMoreUnusableRadiances) {
  ang_run run(content(l2in::ang_adj_options::random));
  const std::vector<int> used = used_channels();
  struct message_case {
    int fills, negatives, print_level;
    int bad_messages, negative_messages;
  };
  // One unusable radiance stays silent. Two fills are reported at print level 2 but not at 1,
  // while two negatives are reported even at level 0. The last case expects both messages from a
  // single call.
  const message_case cases[] = {{1, 0, 2, 0, 0}, {2, 0, 2, 1, 0}, {2, 0, 1, 0, 0},
                                {0, 1, 0, 0, 0}, {0, 2, 0, 0, 1}, {3, 3, 2, 1, 1}};
  // All cases write to the same log, so the expected counts are running totals, not the number of
  // messages from one call.
  int bad = 0, negative = 0;
  for (const message_case& c : cases) {
    std::vector<float> r = radiances(1);
    for (int i = 0; i < c.fills; ++i) r[used[i]] = -9999.0f;
    // Negatives start at the eleventh component channel, so they never overwrite the fills, which
    // begin at the first; the cases use at most three of each.
    for (int i = 0; i < c.negatives; ++i) r[used[10 + i]] = -11.0f * ang_adj.nedn[used[10 + i]];
    apply_ang_adj(r.data(), 1, 30.0f, 40.0f, c.print_level);
    bad += c.bad_messages;
    negative += c.negative_messages;
    EXPECT_EQ(logged(run.pcf, ANGADJ_BAD_RADIANCES), bad) << c.fills << " fills, print level " << c.print_level;
    EXPECT_EQ(logged(run.pcf, ANGADJ_NEGATIVE_RADIANCES), negative) << c.negatives << " negatives";
  }
  EXPECT_EQ(logged(run.pcf, ANGADJ_BAD_RADIANCES, "3 fill radiances among the 24 channels"), 1);
  expect_clean_log(run.pcf);
}

// Sizes of a data set (slowest first) with its values resized to them.
void resize(l2in::sd_data_set& d, std::vector<int32_t> dims) {
  d.dims = std::move(dims);
  size_t n = 1;
  for (int32_t v : d.dims) n *= static_cast<size_t>(v);
  // Both integer types keep their data in ints and the others in values. Shrinking keeps the
  // leading elements, and growing appends non-zero ones: 2379 channels add a single 1.
  if (d.type == l2in::SD_INT32 || d.type == l2in::SD_INT16) d.ints.resize(n, 1);
  else d.values.resize(n, 0.5f);
}

TEST(AngleAdjustmentDeathTest, FilesThatEndTheRun) {
  const std::vector<refused_case<l2in::sd_file>> cases = {
      {"2377 channels", [](l2in::sd_file& f) { resize(f.data_sets[0], {2377}); }, ANGADJ_NOT_READ,
       "data set 0 \"ic2igood\": size 1 is 2377, not 2378"},
      {"2379 channels", [](l2in::sd_file& f) { resize(f.data_sets[0], {2379}); }, ANGADJ_NOT_READ, "data set 0 "},
      {"ic2igood of reals",
       [](l2in::sd_file& f) {
         f.data_sets[0].type = l2in::SD_FLOAT32;
         // The data follow the type: the reals have to be in values before the file is written, so
         // the flags are copied there from ints.
         f.data_sets[0].values.assign(f.data_sets[0].ints.begin(), f.data_sets[0].ints.end());
       },
       SD_WRONG_TYPE, "data set 0 (ic2igood)"},
      {"nedn in double precision", [](l2in::sd_file& f) { f.data_sets[1].type = l2in::SD_FLOAT64; }, ANGADJ_NOT_READ,
       "data set 1 "},
      {"nedn of another size", [](l2in::sd_file& f) { resize(f.data_sets[1], {2000}); }, ANGADJ_NOT_READ,
       "data set 1 \"nedn\": size 1 is 2000, not 2378"},
      {"a channel of the components without noise", [](l2in::sd_file& f) { f.data_sets[1].values[0] = 0.0f; },
       ANGADJ_NOT_READ, "channel 1 takes part"},
      {"47 terms", [](l2in::sd_file& f) { resize(f.data_sets[2], {47, 30}); }, ANGADJ_NOT_READ, "data set 2 "},
      {"29 positions", [](l2in::sd_file& f) { resize(f.data_sets[2], {4, 29}); }, ANGADJ_NOT_READ,
       "its first size is 29, not 30"},
      {"night terms differ", [](l2in::sd_file& f) { resize(f.data_sets[3], {5, 30}); }, ANGADJ_NOT_READ,
       "data set 3 \"Xmean_night\": size 2 is 5, not 4"},
      {"1271 reduced channels", [](l2in::sd_file& f) { resize(f.data_sets[4], {1271, 30}); }, ANGADJ_NOT_READ,
       "above 1270"},
      {"ic2igood marks another count", [](l2in::sd_file& f) { f.data_sets[0].ints[2000] = 9; }, ANGADJ_NOT_READ,
       "25 channels take part in the components, not 24"},
      {"night reduced channels differ", [](l2in::sd_file& f) { resize(f.data_sets[5], {23, 30}); }, ANGADJ_NOT_READ,
       "data set 5 "},
      {"mean of rank 3", [](l2in::sd_file& f) { resize(f.data_sets[7], {2378, 1, 30}); }, ANGADJ_NOT_READ,
       "data set 7 \"mean_Night\": rank 3, not 2"},
      {"cc larger than its table", [](l2in::sd_file& f) { resize(f.data_sets[8], {2378, 47, 30}); }, SD_TOO_LARGE,
       "data set 8 (cc_Day)"},
      {"cc channels differ", [](l2in::sd_file& f) { resize(f.data_sets[9], {2377, 4, 30}); }, ANGADJ_NOT_READ,
       "data set 9 "},
      {"Z components differ", [](l2in::sd_file& f) { resize(f.data_sets[10], {24, 4, 30}); }, ANGADJ_NOT_READ,
       "data set 10 \"Z_Day\": size 2 is 4, not 3"},
      {"eleven data sets", [](l2in::sd_file& f) { f.data_sets.pop_back(); }, SD_NO_SELECT, "data set 11 "},
      {"no version attribute", [](l2in::sd_file& f) { f.text_attributes.clear(); }, ANGADJ_NOT_READ, "versionId"},
  };
  for (const auto& r : cases) {
    SCOPED_TRACE(r.what);
    // Each case starts from a fresh valid file, so the one change it makes is the only reason for
    // the run to end.
    l2in::sd_file f = content(l2in::ang_adj_options::random);
    r.change(f);
    ang_run run(f, false);
    // The read runs in a child process, which must exit with code 1. The parent then reads the log
    // the child left behind: the specific message once, followed by a check for the abnormal-exit
    // message.
    EXPECT_EXIT(read_ang_adj_coef(0, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(run.pcf, r.code, r.text), 1) << run.pcf.log();
    EXPECT_EQ(logged(run.pcf, VESK_ABNORMAL_EXIT), 1);
    expect_clean_log(run.pcf);
  }
  {
    // Nothing is listed for the coefficient file here, so the run has to end at the version
    // lookup, before any file is opened.
    test_pcf pcf;
    pcf.install();
    EXPECT_EXIT(read_ang_adj_coef(0, TAI), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(logged(pcf, ANGADJ_NO_VERSION, "unknown name for LID 2006"), 1) << pcf.log();
  }
  expect_not_opened(ANGADJ_LID, "angadj.hdf", ANGADJ_NOT_OPENED, [] { read_ang_adj_coef(0, TAI); });
  expect_damaged_refused(
      ANGADJ_LID, "angadj.hdf", ANGADJ_NOT_OPENED,
      [](const std::string& path) {
        std::string error;
        // ASSERT_TRUE returns from the enclosing function without a value, so this lambda must
        // keep returning void.
        ASSERT_TRUE(l2in::write_sd_file(path, content(l2in::ang_adj_options::random), &error)) << error;
      },
      [] { read_ang_adj_coef(0, TAI); });
}

}  // namespace
