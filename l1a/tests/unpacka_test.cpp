// The unpacka program run on process-control files of ours, without level-0, carry-out or
// ephemeris files: every line of the instrument group's products written with the fill
// values and missing states, the products read by an independent client (pyhdf) and
// compared with the product tables, the exit status and messages of the all-missing granule
// and of the fatal start-up cases.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dmap_synth.h"
#include "hdf_type_name.h"
#include "l1a_driver.h"
#include "l1a_tables.h"
#include "swath_io.h"
#include "swath_expectations.h"
#include "test_pcf.h"
#include "test_tables.h"
#include "test_spawn.h"

namespace {

const char* const kProgram = BINARY_DIR "/l1a/unpacka";
const char* const kChecker = SOURCE_DIR "/l1a/tests/unpacka_pyhdf.py";

// A granule on the scan-set phase (TAI93 315533131 to 315533491).
constexpr const char* kStart = "2003-01-01T00:05:26.000000Z";
constexpr const char* kStop = "2003-01-01T00:11:26.000000Z";

// Runs a command with its standard output captured into `out`.
int run_captured(const std::string& command, std::string* out) {
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct value_check {
  const char* name;
  double lo, hi;
};
struct attr_check {
  const char* name;
  std::string value;
};

struct product_check {
  swath_descriptor* d;
  int32_t lid;
  const char* file;
  std::vector<value_check> values;
  std::vector<attr_check> attrs;
};

struct group_case {
  int instrument;
  int32_t lines;
  int32_t missing;   // items of the granule, all missing
  std::vector<product_check> products;
};

constexpr double F = -9999.0;

// Values every product of the run holds: the granule attributes the driver sets, the
// geolocation of a run without ephemeris files.
std::vector<attr_check> granule_attrs(const char* instrument, int32_t lines, int32_t missing) {
  return {{"processing_level", "Level1A"}, {"instrument", instrument}, {"num_scanlines", std::to_string(lines)},
          {"num_scansets", "45"}, {"granule_number", "1"}, {"NumTotalData", std::to_string(missing)},
          {"NumMissingData", std::to_string(missing)}, {"NumProcessData", "0"}, {"AutomaticQAFlag", "Failed"},
          {"start_year", "2003"}, {"start_month", "1"}, {"start_day", "1"}, {"start_hour", "0"},
          {"start_minute", "5"}, {"start_sec", "26"}, {"start_Time", "315533131"},
          {"end_Time", "315533491"}, {"start_Latitude", "-9999"}, {"end_Longitude", "-9999"},
          {"orbitgeoqa", "4"}, {"start_orbit", "-9999"}, {"num_fpe", "0"}};
}

std::vector<value_check> line_values() {
  return {{"Latitude", F, F}, {"Longitude", F, F}, {"Time", F, F}, {"satgeoqa", 1, 1},
          {"satheight", F, F}, {"spacecraft_state", -1, -1}};
}

std::vector<group_case> group_cases() {
  auto join = [](std::vector<value_check> a, const std::vector<value_check>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  auto joina = [](std::vector<attr_check> a, const std::vector<attr_check>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const int32_t ir = 135 * 96;
  return {
      {0, 45, 90,
       {{&sw1aamsu, LID_L1A_AMSU, "amsu.hdf",
         join(line_values(), {{"counts", 65534, 65534}, {"cal_counts", 65534, 65534}, {"state1", 3, 3},
                              {"state2", 3, 3}, {"scanang", F, F}, {"scanang_a11", F, F}, {"scanang_a2", F, F},
                              {"scanang_qa", 1, 1}, {"ftptgeoqa", 1, 1}, {"zengeoqa", 1, 1},
                              {"sun_glint_distance", F, F}, {"scan_node_type", 'Z', 'Z'},
                              {"space_scanang_a12", F, F}, {"moonang_a2", F, F}, {"a1_Ant_Full_Scan", 32, 32},
                              {"a1_ADC_LatchupFl", 32, 32}, {"a11_scan_motor_temp", F, F},
                              {"a12_noisy_pwr_bus_curr", F, F}, {"a2_UnitSerialNum", F, F},
                              {"a2_ScannerPwr", 32, 32}, {"a2_noisy_pwr_bus_curr", F, F},
                              {"psv_a2_rcvr2_temp", F, F}, {"angdev_a11.num_bad", 30, 30},
                              {"angdev_a11.num", 0, 0}, {"angdev_a2.mean", F, F}}),
         joina(granule_attrs("AMSU", 45, 90), {{"amsu_a1_sci_cnt.missing_ends", "45"},
                                               {"amsu_a1_sci_cnt.missing_in", "0"},
                                               {"amsu_a2_sci_cnt.missing_ends", "45"}})}}},
      {2, 135, 135,
       {{&sw1ahsb, LID_L1A_HSB, "hsb.hdf",
         join(line_values(), {{"counts", 65534, 65534}, {"cal_counts", 65534, 65534}, {"cal_scanang", F, F},
                              {"state", 3, 3}, {"scanang", F, F}, {"landFrac", F, F}, {"MDE_Power", 32, 32},
                              {"PwrRly_Status", 32, 32}, {"mixer_17_temp", F, F}, {"prt_board_temp", F, F},
                              {"psv_loc_osc_181920_curr", F, F}, {"moonang", F, F}}),
         joina(granule_attrs("HSB", 135, 135), {{"apid_342_cnt.missing_ends", "135"},
                                                {"apid_342_cnt.good", "0"}})}}},
      {1, 135, ir,
       {{&sw1avesk, LID_L1A_VESK, "vesk.hdf",
         join(line_values(), {{"counts", 65534, 65534}, {"state", 3, 3}, {"scanang", F, F},
                              {"EngDataFormt1", 65534, 65534}, {"OpMode", 65534, 65534},
                              {"ScOpModeCurr", 32, 32}, {"RTShrdMemFail", 32, 32}, {"AmaInvSwState", 32, 32},
                              {"EdABIndic2", F, F}, {"ChPhaseErr", F, F}, {"DpCircCount", 65534, 65534}}),
         joina(granule_attrs("VESK", 135, ir), {{"apid_404_cnt.missing_ends", "12150"},
                                                {"apid_404_cnt.missing_in", "0"},
                                                {"apid_414_cnt.missing_ends", "135"},
                                                {"apid_415_cnt.missing_ends", "135"}, {"DCRCount", "0"}})},
        {&sw1aveskqa, LID_L1A_VESK_QA, "veskqa.hdf",
         join(line_values(), {{"state", 3, 3}, {"cal_state", 3, 3},
                              {"ViSnsrArrTemp", F, F}, {"PhoCalLamp3On", F, F}, {"moonang", F, F}}),
         joina(granule_attrs("VESK", 135, ir), {{"HasPhotoCal", "0"}, {"align_vis_vesk", "-9999"},
                                                {"apid_406_cnt.missing_ends", "135"},
                                                {"apid_407_cnt.missing_in", "0"}})},
        {&sw1avis, LID_L1A_VIS, "vis.hdf",
         join(line_values(), {{"counts", 65534, 65534}, {"state", 3, 3}, {"scanang", F, F},
                              {"cornerlats", F, F}, {"cornerlons", F, F}, {"demgeoqa", 1, 1}}),
         joina(granule_attrs("VIS", 135, ir), {{"align_1_2_nadir", "-9999"}})},
        {&sw1aveskcal, LID_L1A_VESK_CAL, "veskcal.hdf",
         join(line_values(), {{"counts", 65534, 65534}, {"state", 3, 3}, {"cal_scanang", F, F},
                              {"moonang", F, F}, {"CaBbTempV1", F, F}, {"SpGratngTemp2", F, F},
                              {"DpPvDcRstrM3", 0, 0}, {"DpPvDcRstrM10", 0, 0}, {"moongeoqa", 1, 1}}),
         joina(granule_attrs("VESK", 135, ir), {{"apid_405_cnt.missing_ends", "540"}})},
        {&sw1aviscal, LID_L1A_VIS_CAL, "viscal.hdf",
         join(line_values(), {{"counts", 65534, 65534}, {"state", 3, 3}, {"cal_scanang", F, F},
                              {"moonang", F, F}, {"PhotoCalOn", F, F}, {"ViPowerVolt", F, F}}),
         joina(granule_attrs("VIS", 135, ir), {{"HasPhotoCal", "0"}})}}},
  };
}

// A process-control file for one run of the program; the product of logical identifier
// `to_fifo` (if any) goes to the named pipe "fifo" of the run's folder, a path that is not a
// regular file.
void build_pcf(test_pcf& pcf, int instrument, const char* start, const char* stop, int32_t to_fifo = 0) {
  pcf.param(1001, std::to_string(instrument))
      .param(1002, "1")
      .param(1003, "1")
      .param(1015, "1")
      .param(1016, "45")
      .param(1060, "0")
      .param(10258, start)
      .param(10259, stop);
  // The telemetry tables of the synthetic packet layouts (the infrared group has its own data
  // map).
  synth_tables tables;
  tablesynth_build(&tables, tablesynth_options{});
  ASSERT_TRUE(write_telemetry_tables(pcf, tables, instrument == 1 ? 1 : -1));
  for (const group_case& g : group_cases())
    for (const product_check& p : g.products) {
      if (p.lid == to_fifo)
        pcf.file("PRODUCT OUTPUT FILES", p.lid, "fifo", 1, pcf.dir());
      else
        pcf.output(p.lid, p.file);
    }
}

// The case of an instrument group.
group_case group_of(int instrument) {
  group_case group;
  for (const group_case& g : group_cases())
    if (g.instrument == instrument) group = g;
  return group;
}

bool file_exists(const std::string& path) { return std::ifstream(path).good(); }

class Unpacka : public ::testing::TestWithParam<int> {};

TEST_P(Unpacka, WritesEveryLineOfTheGroupWithFillValuesAndEndsWithStatusOne) {
  const int instrument = GetParam();
  const group_case group = group_of(instrument);
  test_pcf pcf;
  ASSERT_NO_FATAL_FAILURE(build_pcf(pcf, instrument, kStart, kStop));
  pcf.install();

  EXPECT_EQ(spawn_program({kProgram}), 1);
  const std::string log = pcf.log();
  const size_t all_missing = log.find("FATAL 91017220");
  ASSERT_NE(all_missing, std::string::npos) << log;
  EXPECT_NE(log.find(std::to_string(group.missing) + " of " + std::to_string(group.missing) + " missing"),
            std::string::npos);
  // Nothing fatal before it.
  EXPECT_EQ(log.substr(0, all_missing).find("FATAL"), std::string::npos) << log;

  // Only the group's products are written.
  for (const group_case& g : group_cases())
    for (const product_check& p : g.products)
      EXPECT_EQ(file_exists(pcf.path(p.file)), g.instrument == instrument) << p.file;

  for (const product_check& p : group.products) {
    SCOPED_TRACE(p.file);
    std::string expect = table_expectations(*p.d, group.lines);
    for (const value_check& v : p.values) expect += "value\t" + std::string(v.name) + "\t" + std::to_string(v.lo) + "\t" + std::to_string(v.hi) + "\n";
    for (const attr_check& a : p.attrs) expect += "attrvalue\t" + std::string(a.name) + "\t" + a.value + "\n";
    const std::string expect_path = pcf.write_text(std::string(p.file) + ".expect", expect);
    std::string out;
    const int st = run_captured(std::string("/usr/bin/python3 ") + kChecker + " " + pcf.path(p.file) + " " + expect_path, &out);
    EXPECT_EQ(st, 0) << out;
  }
}

// Byte ranges of one line of a product in the program's records (after the indexing rules),
// or of its granule values: what the writer takes from the records and the reader puts back.
struct region {
  unsigned char* p;
  size_t n;
  const char* name;
};
std::vector<region> line_regions(swath_descriptor* d, bool class0) {
  std::vector<region> out;
  for (swath_field_entry* f = d->fields; f->name; ++f) {
    if (f->base == static_cast<void*>(&scan_params) || (f->field_class == FC_GRANULE) != class0) continue;
    int32_t extra = 1;
    for (const swath_extra_dim& x : f->extra_dims)
      if (x.dim_size > 0) extra *= x.dim_size;
    unsigned char* base = static_cast<unsigned char*>(f->base);
    if (!class0) base = static_cast<unsigned char*>(field_line_base(f));
    int32_t footprints = 1, stride = 0;
    if (f->field_class == FC_FULL_SWATH) footprints = d->xtrack, stride = d->footprint_stride;
    if (f->field_class == FC_CALIBRATION) footprints = d->cal_xtrack, stride = d->cal_stride;
    if (f->type == NT_CHAR8 && class0 && extra == 1) {
      unsigned char* p = base + f->offset;
      out.push_back({p, strnlen(reinterpret_cast<char*>(p), f->text_size) + 1, f->name});
      continue;
    }
    for (int32_t i = 0; i < footprints; ++i) {
      unsigned char* p = base + f->offset + static_cast<ptrdiff_t>(i) * stride;
      if (f->type < NT_CUSTOM_BASE) {
        out.push_back({p, static_cast<size_t>(type_size(f->type)) * extra, f->name});
        continue;
      }
      const custom_type_entry& ct = vesk_types[f->type - NT_CUSTOM_BASE];
      for (int32_t e = 0; e < extra; ++e)
        for (const custom_member_entry* m = ct.members; m->name; ++m)
          out.push_back({p + static_cast<ptrdiff_t>(e) * ct.size + m->offset, static_cast<size_t>(type_size(m->type)), f->name});
    }
  }
  if (!class0)
    for (swath_geo_entry* g = d->geo; g->name; ++g) {
      unsigned char* base = static_cast<unsigned char*>(g->base);
      const int32_t n = d->geo_class == GEO_FULL_SWATH ? d->xtrack : 1;
      for (int32_t i = 0; i < n; ++i) out.push_back({base + g->offset + static_cast<ptrdiff_t>(i) * d->footprint_stride, 8, g->name});
    }
  return out;
}

TEST_P(Unpacka, OurReaderReadsBackWhatTheRecordsHeld) {
  const int instrument = GetParam();
  const group_case group = group_of(instrument);
  test_pcf pcf;
  ASSERT_NO_FATAL_FAILURE(build_pcf(pcf, instrument, kStart, kStop));
  pcf.install();
  // The program in this process: afterwards its records hold the granule values and the
  // values of the last line, which without input every line shares, and the calibration
  // arrays hold the views of every line in their own slots.
  char name[] = "unpacka";
  char* argv[] = {name, nullptr};
  ASSERT_EQ(l1a_main(1, argv), 1);

  for (const product_check& pc : group.products) {
    SCOPED_TRACE(pc.file);
    swath_descriptor* d = pc.d;
    const int32_t lps = d->lines_per_scanset;
    int bad = 0;
    size_t bytes = 0;
    for (int32_t ss = 1; ss <= 45; ++ss)
      for (int32_t scan = 1; scan <= lps; ++scan) {
        scan_params = {ss, scan, group.lines, 0};
        std::vector<region> rs = line_regions(d, false);
        if (ss == 1 && scan == 1) {
          std::vector<region> g = line_regions(d, true);
          rs.insert(rs.end(), g.begin(), g.end());
        }
        std::vector<std::vector<unsigned char>> held;
        for (const region& r : rs) {
          held.emplace_back(r.p, r.p + r.n);
          std::memset(r.p, 0xA5, r.n);
        }
        int32_t scansets = 45, version = 1;
        ASSERT_EQ(read_scanline(ss, scan, &scansets, pc.lid, d, SWATH_FORM_HDFEOS, 0, nullptr, &version), 0);
        ASSERT_EQ(scansets, 45);
        for (size_t k = 0; k < rs.size(); ++k) {
          bytes += rs[k].n;
          if (std::memcmp(rs[k].p, held[k].data(), rs[k].n) != 0 && ++bad <= 5)
            ADD_FAILURE() << rs[k].name << " of scan set " << ss << " scan " << scan << " differs";
        }
      }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(bytes, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, Unpacka, ::testing::Values(0, 2, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param == 0 ? "AmsuA" : i.param == 1 ? "InfraredAndVis" : "Hsb");
                         });

TEST(UnpackaOneScanSet, TheOnlyLineGetsTheStartAndEndValuesAndTheQualityFlag) {
  test_pcf pcf;
  ASSERT_NO_FATAL_FAILURE(build_pcf(pcf, 0, kStart, "2003-01-01T00:05:34.000000Z"));
  pcf.install();
  EXPECT_EQ(spawn_program({kProgram}), 1);
  std::string expect = table_expectations(sw1aamsu, 1);
  for (const char* a : {"num_scansets\t1", "num_scanlines\t1", "NumTotalData\t2", "NumMissingData\t2",
                        "AutomaticQAFlag\tFailed", "start_Time\t315533131", "end_Time\t315533139",
                        "start_Latitude\t-9999", "start_Longitude\t-9999", "end_Latitude\t-9999",
                        "end_Longitude\t-9999", "start_minute\t5", "amsu_a1_sci_cnt.missing_ends\t1"})
    expect += std::string("attrvalue\t") + a + "\n";
  std::string out;
  EXPECT_EQ(run_captured(std::string("/usr/bin/python3 ") + kChecker + " " + pcf.path("amsu.hdf") + " " +
                             pcf.write_text("amsu.expect", expect),
                         &out),
            0)
      << out;
}

struct fatal_case {
  const char* what;
  int instrument;
  const char* start;
  const char* stop;
  const char* message;
};

TEST(UnpackaFatal, EndsWithStatusOneAndItsMessage) {
  const fatal_case cases[] = {
      {"start off the scan-set phase", 0, "2003-01-01T00:05:27.000000Z", "2003-01-01T00:11:27.000000Z", "FATAL 90935302"},
      {"start not a whole second", 2, "2003-01-01T00:05:26.500000Z", "2003-01-01T00:11:26.000000Z", "FATAL 90935303"},
      {"empty time range", 0, kStart, kStart, "FATAL 90935462"},
      {"VIS alone ends at the first scan", 3, kStart, kStop, "FATAL 90935335"},
      {"instrument outside 0..3", 7, kStart, kStop, "FATAL 90935335"},
      // 136 scan sets: one more than the line buffers hold, refused before any scan is read.
      {"a span of more than 135 scan sets", 2, kStart, "2003-01-01T00:23:27.000000Z",
       "FATAL 90935726 L1A_TIMING_TOO_LONG init_timing: Granule start 315533131.000000 and stop 315534212.000000 (TAI93) span 136 scan sets"},
  };
  for (const fatal_case& c : cases) {
    SCOPED_TRACE(c.what);
    test_pcf pcf;
    ASSERT_NO_FATAL_FAILURE(build_pcf(pcf, c.instrument, c.start, c.stop));
    pcf.install();
    EXPECT_EQ(spawn_program({kProgram}), 1);
    const std::string log = pcf.log();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_EQ(log.find("91017220"), std::string::npos);
    EXPECT_FALSE(file_exists(pcf.path("amsu.hdf")));
    EXPECT_FALSE(file_exists(pcf.path("hsb.hdf")));
    EXPECT_FALSE(file_exists(pcf.path("vesk.hdf")));
  }
}

// Runs the program with a file-size limit (bytes; 0: none) and SIGXFSZ ignored, so that a
// write beyond the limit fails as on a full device; returns its exit status.
int run_limited(long limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::signal(SIGXFSZ, SIG_IGN);
    if (limit > 0) {
      rlimit r{};
      r.rlim_cur = r.rlim_max = static_cast<rlim_t>(limit);
      setrlimit(RLIMIT_FSIZE, &r);
    }
    execl(kProgram, kProgram, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A product whose bytes cannot all be written (a full file system, a device that refuses
// them) ends the run with the product's name, not with a status of success and a product cut
// short, nor with an abort in the HDF library (it closes its stream twice when the close's
// own flush fails): here file-size limits where a field's write fails and where only the
// last bytes of the close do. A product path that is not a regular file (here a named pipe,
// on which the library's create would block, and which it would remove when the create
// failed) ends the run before the library is called, and the path is left as it was.
TEST(UnpackaFatal, AProductThatCannotBeWrittenEndsTheRunWithItsMessage) {
  // The sizes of a whole run of one HSB scan set.
  long product = 0, logs = 0;
  {
    test_pcf pcf;
    ASSERT_NO_FATAL_FAILURE(build_pcf(pcf, 2, kStart, "2003-01-01T00:05:34.000000Z"));
    pcf.install();
    ASSERT_EQ(run_limited(0), 1) << "the all-missing granule ends with status 1";
    product = static_cast<long>(std::filesystem::file_size(pcf.path("hsb.hdf")));
    for (const auto& e : std::filesystem::directory_iterator(pcf.dir()))
      if (e.path().filename().string().rfind("Log", 0) == 0)
        logs = std::max(logs, static_cast<long>(std::filesystem::file_size(e.path())));
    ASSERT_EQ(pcf.log().find("FATAL 90935327"), std::string::npos) << pcf.log();
  }
  ASSERT_LT(2 * logs + 4096, product) << "the limits must leave room for the logs";
  for (const long limit : {2 * logs + 4096, product - 1}) {
    SCOPED_TRACE("file-size limit " + std::to_string(limit) + " of " + std::to_string(product));
    test_pcf pcf;
    ASSERT_NO_FATAL_FAILURE(build_pcf(pcf, 2, kStart, "2003-01-01T00:05:34.000000Z"));
    pcf.install();
    EXPECT_EQ(run_limited(limit), 1);
    const std::string log = pcf.log();
    EXPECT_NE(log.find("FATAL 90935327 L1A_MAIN_WRITE Level_1A_Main: Write L1A HSB swath failed"), std::string::npos)
        << log;
    EXPECT_NE(log.find(pcf.path("hsb.hdf")), std::string::npos) << log;
  }
  {
    test_pcf pcf;
    const std::string fifo = pcf.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(build_pcf(pcf, 2, kStart, "2003-01-01T00:05:34.000000Z", LID_L1A_HSB));
    pcf.install();
    EXPECT_EQ(run_limited(0), 1);
    const std::string log = pcf.log();
    EXPECT_NE(log.find("FATAL 90935327"), std::string::npos) << log;
    EXPECT_NE(log.find(fifo + ": it exists and is not a regular file"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  }
}

}  // namespace
