// The level-1B input files as their readers read them: the channel-properties file's
// inventory metadata through the toolkit's ".met" support, its fixed columns through
// gfortran (the independent reader of Fortran formats) and its words through the format the
// infrared calibration scans, the focal-plane map through its scan formats; and the files
// are the same for the same seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "l1b_files.h"
#include "pgs_met.h"
#include "pgs_td.h"
#include "test_pcf.h"
#include "test_python.h"

namespace {

using namespace synthmodel;

model_options small_series(uint64_t seed) {
  model_options o;
  o.seed = seed;
  o.series_start = 329874491.0;
  o.granules = 3;
  o.scansets = 3;
  return o;
}

// Every input file of the model into dir (a small vegetation box).
std::vector<level1b_file> write_inputs(const radiometric_model& m, const std::string& dir) {
  std::vector<level1b_file> files;
  std::string error;
  const vegetation_box box{1.0, 0.0, 10.0, 11.0, 0.5};
  EXPECT_TRUE(write_level1b_inputs(m, dir, box, "1993-01-01", "00:00:00.000000", &files, &error)) << error;
  return files;
}

const level1b_file* find(const std::vector<level1b_file>& files, int lid) {
  for (const level1b_file& f : files)
    if (f.lid == lid) return &f;
  return nullptr;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class level1b_files : public ::testing::Test {
 protected:
  test_pcf pcf;
  radiometric_model model{small_series(1)};
  std::vector<level1b_file> files = write_inputs(model, pcf.dir());
};

TEST_F(level1b_files, channel_properties_metadata_reads_through_the_toolkit) {
  const level1b_file* f = find(files, 2014);
  ASSERT_NE(f, nullptr);
  ASSERT_FALSE(f->attributes.empty());
  pcf.file("SUPPORT INPUT FILES", 2014, std::filesystem::path(f->path).filename().string(), 1, "", "", f->attributes);
  pcf.install();
  struct {
    const char* name;
    const char* value;
  } cases[] = {{"LOCALVERSIONID", "v6.0.0"}, {"CalendarDate", "1993-01-01"}, {"TimeofDay", "00:00:00.000000"}};
  for (const auto& c : cases) {
    char text[64] = {};
    PGSt_MET_Out out = pgs_met_out_text(text, sizeof text);
    EXPECT_EQ(PGS_MET_GetPCAttr(2014, 1, "coremetadata.0", c.name, &out), PGS_S_SUCCESS) << c.name;
    EXPECT_STREQ(text, c.value) << c.name;
  }
  // The validity time the version lookup builds from the two texts is a time before the series.
  double tai = 0;
  EXPECT_EQ(PGS_TD_UTCtoTAI("1993-01-01T00:00:00.000000Z", &tai), PGS_S_SUCCESS);
  EXPECT_LT(tai, model.options().series_start);
}

TEST_F(level1b_files, channel_properties_read_by_fixed_columns_and_by_words) {
  const level1b_file* f = find(files, 2014);
  ASSERT_NE(f, nullptr);
  const ir_instrument& ir = model.inst().ir;
  // The fixed columns of the three-flag layout, through gfortran.
  const std::string src = pcf.write_text("read2014.f90",
                                         "program read2014\n"
                                         "  integer :: k, n, ci, st, f1, f2, ios\n"
                                         "  real :: nedt, r1, r2, r3, r4, r5\n"
                                         "  double precision :: freq\n"
                                         "  character(len=5) :: name\n"
                                         "  character(len=8) :: comment\n"
                                         "  character(len=1) :: first\n"
                                         "  open(10, file='" + f->path + "', status='old')\n"
                                         "  do\n"
                                         "    read(10, '(a1)') first\n"
                                         "    if (first /= '!' .and. first /= '<') exit\n"
                                         "  end do\n"
                                         "  backspace(10)\n"
                                         "  do k = 1, 2378\n"
                                         "    read(10, '(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,i3,1x,a8)', iostat=ios) &\n"
                                         "      n, freq, name, ci, nedt, r1, r2, r3, r4, r5, st, f1, f2, comment\n"
                                         "    if (ios /= 0) stop 2\n"
                                         "    write(*, '(i5,1x,f10.3,1x,f8.4,1x,i3,1x,a5)') n, freq, nedt, st, name\n"
                                         "  end do\n"
                                         "end program\n");
  int status = -1;
  const std::string exe = pcf.path("read2014");
  run_command("gfortran -o " + exe + " " + src + " 2>&1", &status);
  ASSERT_EQ(status, 0) << "gfortran failed";
  std::istringstream got(run_command(exe, &status));
  ASSERT_EQ(status, 0);
  int rows = 0;
  int n = 0, st = 0;
  double freq = 0, nedt = 0;
  std::string name;
  while (got >> n >> freq >> nedt >> st >> name) {
    const int ch = n - 1;
    ASSERT_EQ(ch, rows);
    EXPECT_NEAR(freq, ir.nu_cal[ch], 5e-4);
    EXPECT_NEAR(nedt, ir.nedt[ch], 5e-5);
    EXPECT_EQ(st, ir.ab_state[ch]);
    EXPECT_EQ(name, "M-" + std::string(ir.module_of[ch] + 1 < 10 ? "0" : "") + std::to_string(ir.module_of[ch] + 1));
    ++rows;
  }
  EXPECT_EQ(rows, IR_CH);
  // The same lines through the word format of the infrared calibration's reader (its
  // skipped "%*lf" fields written "%*f": the same conversion without the length modifier the
  // compiler warns about).
  std::ifstream in(f->path);
  std::string line;
  int words = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '!') continue;
    int k = 0, state = 0, quality = 0, bad = 0;
    double nu = 0;
    float noise = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d%lf%*s%*d%f%*f%*f%*f%*f%*f%d%d%d", &k, &nu, &noise, &state, &quality, &bad),
              6)
        << line;
    EXPECT_EQ(k, words + 1);
    EXPECT_NEAR(nu, ir.nu_cal[words], 5e-4);
    EXPECT_EQ(state, ir.ab_state[words]);
    ++words;
  }
  EXPECT_EQ(words, IR_CH);
}

TEST_F(level1b_files, focal_plane_map_reads_with_its_formats) {
  const level1b_file* f = find(files, 3007);
  ASSERT_NE(f, nullptr);
  FILE* in = std::fopen(f->path.c_str(), "r");
  ASSERT_NE(in, nullptr);
  // The fixed header: seven non-blank lines.
  char buf[300];
  for (int k = 0; k < 7;) {
    ASSERT_NE(std::fgets(buf, sizeof buf, in), nullptr);
    if (std::strspn(buf, " \n") != std::strlen(buf)) ++k;
  }
  char instrument[8] = {}, format[8] = {}, version[8] = {};
  short arrays = 0;
  ASSERT_EQ(std::fscanf(in, "Instrument Name: %4s\n", instrument), 1);
  ASSERT_EQ(std::fscanf(in, "File Format ID: %7s\n", format), 1);
  ASSERT_EQ(std::fscanf(in, "Data Version ID: %7s\n", version), 1);
  ASSERT_EQ(std::fscanf(in, "Number of detector arrays: %hi\n", &arrays), 1);
  EXPECT_STREQ(instrument, "VESK");
  const ir_instrument& ir = model.inst().ir;
  ASSERT_EQ(arrays, static_cast<short>(ir.arrays.size()));
  for (const ir_array& a : ir.arrays) {
    short first = 0, last = 0, detectors = 0, order = 0, grating = 0;
    double position = 0, pitch = 0, q = 1, ref = 0;
    // The map's line format (its skipped "%*2hi" written "%*2i").
    ASSERT_EQ(std::fscanf(in, "%*2i %4hi %4hi %3hi %2hi %12lf %5lf %2hi %lg %lf\n", &first, &last, &detectors, &order,
                          &position, &pitch, &grating, &q, &ref),
              9);
    EXPECT_EQ(first, a.first);
    EXPECT_EQ(last, a.last);
    EXPECT_EQ(detectors, a.last - a.first + 1);
    EXPECT_EQ(order, a.order);
    EXPECT_EQ(grating, a.grating_index);
    EXPECT_DOUBLE_EQ(position, a.position);
    EXPECT_DOUBLE_EQ(pitch, a.pitch);
    EXPECT_EQ(q, 0.0);
    EXPECT_GT(ref, 600.0);
  }
  std::fclose(in);
}

TEST_F(level1b_files, the_same_seed_gives_the_same_files_and_another_seed_other_ones) {
  test_pcf again, other;
  radiometric_model same_model{small_series(1)}, other_model{small_series(2)};
  const auto same_files = write_inputs(same_model, again.dir());
  const auto other_files = write_inputs(other_model, other.dir());
  ASSERT_EQ(same_files.size(), files.size());
  for (size_t k = 0; k < files.size(); ++k) {
    if (files[k].lid >= 2301 && files[k].lid <= 2312) continue;   // the map depends on the box alone
    EXPECT_EQ(slurp(files[k].path), slurp(same_files[k].path)) << files[k].lid;
    if (files[k].lid == 3005 || files[k].lid == 3501 || files[k].lid == 3009) {
      EXPECT_NE(slurp(files[k].path), slurp(other_files[k].path)) << files[k].lid;
    }
  }
}

TEST(vegetation_map, projection_round_trips_and_keeps_its_pixels) {
  // Points of every lobe, sinusoidal and Mollweide parts; each comes back from its pixel
  // centre within half a pixel.
  const double points[][2] = {{10, 10}, {-30, -150}, {50, -100}, {60, 100}, {-50, 0}, {-60, 120}, {-15, 70}, {41, -39.9}};
  for (const auto& p : points) {
    double line = 0, sample = 0;
    igh_forward(p[0], p[1], &line, &sample);
    double lat = 0, lon = 0;
    ASSERT_TRUE(igh_inverse(line, sample, &lat, &lon)) << p[0] << " " << p[1];
    EXPECT_NEAR(lat, p[0], 1e-9);
    EXPECT_NEAR(lon, p[1], 1e-9);
  }
  // A point just east of -40 degrees at 41 degrees north lies in the lobe centred on 30 degrees;
  // just west of it in the one centred on -100: they fall far apart on the map.
  double l1, s1, l2, s2;
  igh_forward(41.0, -39.99, &l1, &s1);
  igh_forward(41.0, -40.0, &l2, &s2);
  EXPECT_GT(std::fabs(s1 - s2), 500.0);
  EXPECT_EQ(vegetation_byte(0.0, 0.0, 0.5), 2);
  EXPECT_EQ(vegetation_byte(10.0, 4.0, 0.5), 100 + static_cast<int>(std::lround(100.0 * (0.2 + 0.5 * (0.5 + 0.5 * std::cos(M_PI))))));
}

}  // namespace
