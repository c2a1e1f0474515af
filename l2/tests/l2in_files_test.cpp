// The start-up input synthesiser (tools/src/l2inputsynth.cpp, tools/l2in/): its text files
// read by an independent Fortran reader give the model's values, its HDF4 files hold the
// tabled data sets in order (pyhdf), and its fitted predictions reproduce the scenes they
// were fitted to.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "l2start_support.h"
#include "test_gfortran.h"
#include "test_python.h"
#include "test_spawn.h"

namespace {

using namespace l2start_test;

const std::string TOOL = std::string(BINARY_DIR) + "/tools/l2inputsynth";

// The files cross two languages here: the tool writes them, a separately compiled Fortran reader
// parses them and dumps what it read to values.txt, and the dump is compared with the model built
// again in this process. Both sides must use the same seed (4) and channel set, or the comparisons
// fail though the file format is right.
TEST(L2InputSynth, TextFilesReadByFortranGiveTheModelValues) {
  const gfortran_build b = build_fortran(
      "l2start_reader", {std::string(SOURCE_DIR) + "/l2/tests/fortran/l2start_reader.f90"}, {}, BINARY_DIR);
  ASSERT_TRUE(b.error.empty()) << b.error;
  // The tool has to run between the build and the reader's run: it writes into the reader's build
  // directory, which exists only after the build and must hold the files before the reader starts.
  ASSERT_EQ(spawn_program({TOOL, "--dir", b.dir, "--files", "2061,2054,2055,2065", "--seed", "4"}), 0);
  ASSERT_TRUE(run_fortran(b));
  const item_values f = read_values(b.dir + "/values.txt");
  const std::vector<float> wn = l2in::channel_set(14);
  const l2in::control_file c = l2in::make_control_file(wn, 4);
  // The dump is parsed as doubles; narrowing to float gives back the model's own precision, so
  // exact equality can be used. A name absent from the dump makes at() throw instead of comparing
  // nothing.
  const auto floats = [&](const std::string& name) {
    std::vector<float> v;
    for (double x : f.at(name)) v.push_back(static_cast<float>(x));
    return v;
  };
  // For arrays the reader may dump longer than the model's list: only the leading n values count.
  // A shorter array is padded with zeros by resize.
  const auto first = [&](const std::string& name, size_t n) {
    std::vector<float> v = floats(name);
    v.resize(n);
    return v;
  };
  EXPECT_EQ(floats("solzang_limit"), std::vector<float>{c.program_control.solzang_limit});
  EXPECT_EQ(f.at("use_true_psurf"), std::vector<double>{0});
  EXPECT_EQ(first("r200k_sst", 2), c.clear_test.r200k_sst);
  EXPECT_EQ(first("dtdb200k_sst", 2), c.clear_test.dtdb200k_sst);
  EXPECT_EQ(first("sst_coeff_4um", 3), c.clear_test.sst_coeff_4um);
  EXPECT_EQ(first("sst_coeff_11um_a", 3), c.clear_test.sst_coeff_11um_a);
  EXPECT_EQ(floats("sst_coeff_11um_b"), std::vector<float>{c.clear_test.sst_coeff_11um_b});
  EXPECT_EQ(f.at("sst_chan_id_4um")[0], c.clear_test.sst_chan_id_4um[0]);
  EXPECT_EQ(f.at("coh_chan_id_11um")[1], c.clear_test.coh_chan_id_11um[1]);
  // Literal limits, not the model's fields, so a changed latitude range in the model fails here
  // too.
  EXPECT_EQ(floats("min_lat"), std::vector<float>{-50.0f});
  EXPECT_EQ(floats("max_lat"), std::vector<float>{50.0f});
  // Profile limits are tested for order, not value: every minimum is positive and below the
  // maximum of the same level.
  for (const char* p : {"tprof", "h2oprof", "o3prof", "coprof", "ch4prof"}) {
    const std::vector<float> lo = floats(std::string(p) + "_min"), hi = floats(std::string(p) + "_max");
    ASSERT_EQ(lo.size(), 100u);
    for (int k = 0; k < 100; ++k) {
      EXPECT_GT(lo[k], 0.0f) << p << k;
      EXPECT_LT(lo[k], hi[k]) << p << k;
    }
  }
  EXPECT_EQ(f.at("window_917_chan")[0], c.qc.window_917_chan);
  // d = 0 is day and 1 is night; the same flag picks the expected coefficients and the name prefix
  // in the dump.
  for (int d = 0; d < 2; ++d) {
    const l2in::cc_coef_file cc = l2in::make_cc_coef(wn, d == 1, 4);
    const std::string p = d ? "night_" : "day_";
    EXPECT_EQ(f.at(p + "cc_header_value")[0], cc.header_value);
    // The reader gives the intercept and the three slopes as one run of four numbers, intercept
    // first.
    EXPECT_EQ(first(p + "psst_ocean_coef", 4),
              (std::vector<float>{cc.psst_ocean.intercept, cc.psst_ocean.coef[0], cc.psst_ocean.coef[1],
                                  cc.psst_ocean.coef[2]}));
    EXPECT_EQ(f.at(p + "pvesk_nterms")[0], 5);
    EXPECT_EQ(static_cast<float>(f.at(p + "pwin11_wn")[1]), cc.pwin11.chans[1].wn);
  }
  const l2in::vis_coef_file v = l2in::make_vis_coef();
  // The dump counts the lines from 1 and the model from 0, so vis_1 belongs to lines[0].
  for (int k = 1; k <= 4; ++k) {
    const std::vector<float> r = floats("vis_" + std::to_string(k));
    EXPECT_EQ(r, std::vector<float>(v.lines[k - 1].r.begin(), v.lines[k - 1].r.end())) << k;
  }
}

TEST(L2InputSynth, HdfFilesHoldTheTabledDataSetsInOrder) {
  test_pcf pcf;
  ASSERT_EQ(spawn_program({TOOL, "--dir", pcf.dir(), "--files", "2006,2008", "--seed", "2"}), 0);
  // The script prints one header line per file, then one line per data set, which is the order the
  // loop below consumes them in.
  const std::string program = R"(
from pyhdf.SD import SD
for name in ('angadj_2006.hdf', 'tuning_2008.hdf'):
    f = SD(')" + pcf.dir() + R"(/' + name)
    n, attrs = f.info()
    print(name, n, attrs, f.attributes().get('versionId', '-'))
    for i in range(n):
        s = f.select(i)
        sname, rank, dims, typ, _ = s.info()
        dims = dims if isinstance(dims, list) else [dims]
        count = 1
        for d in dims:
            count *= d
        print(i, sname, typ, count, ' '.join(str(d) for d in dims))
)";
  bool ok = false;
  const std::string out = run_python(program, &ok);
  ASSERT_TRUE(ok) << out;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  l2in::ang_adj_options ao;
  ao.seed = 2;
  l2in::tuning_options to;
  to.seed = 2;
  size_t at = 0;
  // The order must match the file names in the script, since the index at only moves forward
  // through the output.
  for (const l2in::sd_file& want : {l2in::make_ang_adj(ao), l2in::make_tuning(to)}) {
    ASSERT_LT(at, lines.size());
    std::istringstream head(lines[at++]);
    std::string name;
    size_t n = 0;
    head >> name >> n;
    ASSERT_EQ(n, want.data_sets.size()) << name;
    if (!want.text_attributes.empty()) {
      EXPECT_NE(lines[at - 1].find(want.text_attributes[0].second), std::string::npos) << lines[at - 1];
    }
    for (size_t i = 0; i < n; ++i) {
      const l2in::sd_data_set& d = want.data_sets[i];
      // Product of the dimensions, as the script computes it: 2378 x 4 x 30 = 285360.
      size_t count = 1;
      std::ostringstream expected;
      for (int32_t v : d.dims) count *= static_cast<size_t>(v);
      expected << i << " " << d.name << " " << d.type << " " << count;
      for (int32_t v : d.dims) expected << " " << v;
      ASSERT_EQ(lines[at++], expected.str());
    }
  }
  // The angle-adjustment sizes as the check table declares them (pyhdf reports them slowest
  // first): (nchan, npc + 1, 30) for cc.
  EXPECT_NE(out.find("8 cc_Day 5 285360 2378 4 30"), std::string::npos);
  // A file of 607 data sets without attributes; the dash is what the script prints when versionId
  // is missing.
  EXPECT_NE(out.find("607 0 -"), std::string::npos);
}

// Nothing is read from disk: coefficients made in memory are applied to separately generated
// scenes, and three predictions are each compared with the scene's ts.
TEST(L2InputSynth, FittedPredictionsReproduceTheSceneSource) {
  const std::vector<float> wn = l2in::channel_set(2378);
  const l2in::clear_sky_source fresh = l2in::window_model_source(true, 77, 200);
  const l2in::cc_coef_file night = l2in::make_cc_coef(wn, true, 1);
  const l2in::control_file c = l2in::make_control_file(wn, 1);
  double worst_ocean = 0, worst_split = 0, worst_4um = 0;
  for (const l2in::clear_sky_state& s : fresh.states) {
    // Channel numbers start at 1, hence ch - 1; the full set of 2378 lets a channel number serve
    // directly as an index.
    const auto bt = [&](int32_t ch) { return fresh.ir_bt(wn[ch - 1], s); };
    double p = night.psst_ocean.intercept;
    for (size_t i = 0; i < night.psst_ocean.chans.size(); ++i) p += night.psst_ocean.coef[i] * bt(night.psst_ocean.chans[i].chan);
    worst_ocean = std::max(worst_ocean, std::fabs(p - s.ts));
    const l2in::clear_test_group& t = c.clear_test;
    double split = t.sst_coeff_11um_b;
    for (int32_t i = 0; i < t.nch_sst_11um; ++i) split += t.sst_coeff_11um_a[i] * bt(t.sst_chan_id_11um[i]);
    worst_split = std::max(worst_split, std::fabs(split - s.ts));
    const double b1 = bt(t.sst_chan_id_4um[0]), b2 = bt(t.sst_chan_id_4um[1]);
    // b1 enters with weight one. The first coefficient scales the secant of the scan angle (1 at 0
    // degrees, 2 at 60), the second the difference of the two channels.
    const double sw = b1 + t.sst_coeff_4um[0] / std::cos(s.scan_deg * M_PI / 180.0) + t.sst_coeff_4um[1] * (b1 - b2);
    worst_4um = std::max(worst_4um, std::fabs(sw - s.ts));
  }
  // The limit applies to the worst scene, not the mean, so one poor prediction fails; the other
  // two errors are printed for comparison.
  EXPECT_LT(worst_ocean, 0.5) << worst_split << " " << worst_4um;
  EXPECT_LT(worst_split, 0.5) << worst_ocean << " " << worst_4um;
  EXPECT_LT(worst_4um, 0.5) << worst_ocean << " " << worst_split;
}

}  // namespace

namespace {

// The NCEP climatology as pyhdf and numpy see it: the temperature is data set 3, float32
// [12][8][73][144], each element the documented value of its month, level, row and column.
TEST(L2InputSynth, NcepClimatologyReadByPyhdf) {
  test_pcf pcf;
  ASSERT_EQ(spawn_program({TOOL, "--dir", pcf.dir(), "--files", "2004"}), 0);
  // indexing='ij' keeps the axes in the order month, level, row, column; numpy's default would
  // swap the first two. Indices start at 1, so the first element is 180 + 5 + 11 + 0.25 + 0.002 =
  // 196.252. A shift of one column changes a value by 0.002, well above the 1e-4 tolerance.
  const std::string program = R"(
import numpy as np
from pyhdf.SD import SD, SDC
f = SD(')" + pcf.dir() + R"(/ncep_2004.hdf')
s = f.select(3)
name, rank, dims, typ, _ = s.info()
v = s.get()
m, l, r, c = np.meshgrid(np.arange(1, 13), np.arange(1, 9), np.arange(1, 74), np.arange(1, 145), indexing='ij')
want = 180.0 + 5.0 * m + 11.0 * l + 0.25 * r + 0.002 * c   # float32 rounding: 3e-5 at 300 K
print(f.info()[0], name, typ == SDC.FLOAT32, ' '.join(map(str, dims)), int(np.count_nonzero(np.abs(v - want) > 1e-4)))
)";
  bool ok = false;
  const std::string out = run_python(program, &ok);
  ASSERT_TRUE(ok) << out;
  // Four data sets in the file, then the name, type and sizes of the one at index 3, and zero
  // elements off the formula.
  EXPECT_EQ(out, "4 temperature True 12 8 73 144 0\n");
}

}  // namespace
