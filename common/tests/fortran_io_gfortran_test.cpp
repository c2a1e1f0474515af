// The Fortran-style file layer against the Fortran run time, as an independent oracle:
// fio_fixtures.f90 writes fixed-column, list-directed, namelist and big-endian unformatted
// files and reads them back itself, noting every value it read (truth.txt); this test reads
// the same files with the same formats and must find the same values bit for bit. The other
// way round, our writers' files are read by fio_readback.f90, and our formatted writes are
// compared character for character with the run time's writes of the same values.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "test_gfortran.h"

namespace {

using namespace fortio;

const std::string k_src = std::string(SOURCE_DIR) + "/common/tests/fortran/";

// Replays the run time's notes in order. A line such as "i 42" is kept as kind 'i' and value "42",
// and the cursor only moves forward, so a test has to ask for values in the order the Fortran
// program noted them.
struct truth {
  std::vector<std::pair<char, std::string>> lines;
  size_t at = 0;
  // Blank lines are dropped and a line without a value keeps an empty string, so markers need no
  // special form. An unreadable file leaves no lines and gives false.
  bool load(const std::string& path) {
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line))
      if (!line.empty()) lines.emplace_back(line[0], line.size() > 2 ? line.substr(2) : "");
    return !lines.empty();
  }
  // The next line, which must be of kind k.
  std::string next(char k, const std::string& what) {
    if (at >= lines.size()) {
      ADD_FAILURE() << what << ": the truth ends early";
      return "";
    }
    // The line is consumed even when its kind is wrong, and its value is still returned. The
    // failure does not stop the test, and the number it prints is one-based and leaves out blank
    // lines.
    const auto& l = lines[at++];
    if (l.first != k) ADD_FAILURE() << what << ": truth line " << at << " is '" << l.first << "', not '" << k << "'";
    return l.second;
  }
};

// Folds the status into the three values an 's' line is compared with: 0 good, -1 end of file, 1
// for any other status. IO_ERROR_NAME therefore becomes 1, and a test that cares which error it
// was must compare the io_stat itself.
int stat_sign(io_stat s) { return s == IO_OK ? 0 : (s == IO_END ? -1 : 1); }

// Destinations described by a signature: "i", "i5" (integers), "r", "r7" (REAL), "d3"
// (DOUBLE PRECISION), "l2" (LOGICAL), "c8" (CHARACTER*8); "=v" after a token sets the
// starting value of its elements (default -99, F or "?").
struct sig_values {
  // For 'c' the number in the token is the length and n stays 1, so "c120" is one text of 120
  // characters. For the other kinds the number is the element count and len is unused.
  struct slot {
    char kind;
    size_t n;
    size_t len;
    std::string init;
  };
  std::vector<slot> slots;
  // Integers and logicals share this store, so an index into ints counts the 'i' and 'l' tokens
  // together: in "i r6 r l c12 d" the integer is ints[0] and the logical is ints[1].
  std::vector<std::vector<int32_t>> ints;
  std::vector<std::vector<float>> reals;
  std::vector<std::vector<double>> dbls;
  std::vector<std::vector<char>> chars;
  // The items refer to the buffers of the inner vectors. Those buffers stay where they are when an
  // outer vector grows, because its elements are moved, but resizing an inner vector after
  // construction would leave its item dangling.
  std::vector<item> items;

  // Takes "l2=T" apart as kind 'l', count 2, start "T"; a plain "d" keeps the count 1. Tokens are
  // split at white space, so a starting value cannot contain a blank, and a 'c' token must carry
  // its length because std::stoul throws on an empty string.
  explicit sig_values(const std::string& sig) {
    std::istringstream in(sig);
    std::string tok;
    while (in >> tok) {
      slot s{tok[0], 1, 0, ""};
      const size_t eq = tok.find('=');
      if (eq != std::string::npos) s.init = tok.substr(eq + 1);
      const std::string num = tok.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
      if (s.kind == 'c') s.len = std::stoul(num);
      else if (!num.empty()) s.n = std::stoul(num);
      slots.push_back(s);
    }
    for (const slot& s : slots) {
      switch (s.kind) {
        case 'i':
        case 'l':
          // A logical starts as 1 only for "T"; any other text, or none, gives 0.
          ints.emplace_back(s.n, s.kind == 'i' ? (s.init.empty() ? -99 : std::stoi(s.init)) : (s.init == "T"));
          items.push_back(s.kind == 'i' ? to_item(std::span<int32_t>(ints.back()))
                                        : to_item(logical32(std::span<int32_t>(ints.back()))));
          break;
        case 'r':
          reals.emplace_back(s.n, s.init.empty() ? -99.0f : std::stof(s.init));
          items.push_back(to_item(std::span<float>(reals.back())));
          break;
        case 'd':
          dbls.emplace_back(s.n, s.init.empty() ? -99.0 : std::stod(s.init));
          items.push_back(to_item(std::span<double>(dbls.back())));
          break;
        case 'c': {
          // The starting text is padded or cut to the declared length, so "c8" without a start
          // holds "?" and seven blanks.
          std::string v = s.init.empty() ? "?" : s.init;
          v.resize(s.len, ' ');
          chars.emplace_back(v.begin(), v.end());
          items.push_back(to_item(text(chars.back().data(), s.len)));
          break;
        }
        default: ADD_FAILURE() << "bad signature " << sig;
      }
    }
  }
  // A copy's items would still point into the buffers of the object it was copied from.
  sig_values(const sig_values&) = delete;

  // Compares the status and, after a good read, every value with the truth.
  void check(truth& t, io_stat got, const std::string& what, const std::string& error_text) {
    // The status line comes first in the truth. When it is not 0, no value lines are taken for
    // this read. When it is 0, the values are compared even if our own read failed, which keeps
    // the cursor in step for the next read.
    const int want = std::stoi(t.next('s', what));
    EXPECT_EQ(stat_sign(got), want) << what << ": " << error_text;
    if (want != 0) return;
    // One index per store, advanced once per token and not per element; 'i' and 'l' advance the
    // same one because they share ints.
    size_t ii = 0, ri = 0, di = 0, ci = 0;
    for (const slot& s : slots) {
      for (size_t k = 0; k < s.n; ++k) {
        const std::string at = what + " element " + std::to_string(k + 1) + " of " + std::string(1, s.kind);
        switch (s.kind) {
          case 'i': EXPECT_EQ(std::to_string(ints[ii][k]), t.next('i', at)) << at; break;
          case 'l': EXPECT_EQ(ints[ii][k] ? "T" : "F", t.next('l', at)) << at; break;
          case 'r': {
            // The bits are compared as a decimal integer, 1.0 being 1065353216, so a difference in
            // the last place or between 0.0 and -0.0 is caught where a comparison of floats with a
            // tolerance, or even with ==, could pass.
            int32_t bits;
            std::memcpy(&bits, &reals[ri][k], 4);
            EXPECT_EQ(std::to_string(bits), t.next('r', at)) << at << " = " << reals[ri][k];
            break;
          }
          case 'd': {
            int64_t bits;
            std::memcpy(&bits, &dbls[di][k], 8);
            EXPECT_EQ(std::to_string(bits), t.next('d', at)) << at << " = " << dbls[di][k];
            break;
          }
          case 'c':
            // The brackets are part of the noted value and keep trailing blanks significant.
            EXPECT_EQ("[" + std::string(chars[ci].begin(), chars[ci].end()) + "]", t.next('c', at)) << at;
            break;
        }
      }
      if (s.kind == 'i' || s.kind == 'l') ++ii;
      if (s.kind == 'r') ++ri;
      if (s.kind == 'd') ++di;
      if (s.kind == 'c') ++ci;
    }
  }
};

struct fixture_run {
  gfortran_build b;
  truth t;
};

// Builds and runs a fixture program once per test process.
const fixture_run& fixtures() {
  // The static makes the first test pay for the build and later ones reuse it. A failed build or
  // run is not reported here: it leaves the truth empty, and SetUp turns that into a failure of
  // each test.
  static fixture_run run = [] {
    fixture_run r;
    r.b = build_fortran("fio_fixtures", {k_src + "fio_truth.f90", k_src + "fio_fixtures.f90"},
                        {"-fconvert=big-endian"}, BINARY_DIR);
    if (r.b.error.empty() && run_fortran(r.b)) r.t.load(r.b.dir + "/truth.txt");
    return r;
  }();
  return run;
}

class FortranOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    const fixture_run& r = fixtures();
    ASSERT_TRUE(r.b.error.empty()) << r.b.error;
    ASSERT_FALSE(r.t.lines.empty()) << "the fixture program wrote no truth";
    dir = r.b.dir;
    // Each test works on its own copy with the cursor at the start, so the tests can run in any
    // order or alone.
    t = r.t;
  }
  // Moves the truth to the line after a section marker (w, L, N, U).
  void to_marker(const char marker) {
    while (t.at < t.lines.size() && t.lines[t.at].first != marker) ++t.at;
    // Steps past the marker itself. If the marker is not found the cursor ends beyond the last
    // line, and the next request reports that the truth ends early.
    ++t.at;
  }
  std::string dir;
  truth t;
};

TEST_F(FortranOracle, FixedColumnRecordsReadAsTheRunTimeReadsThem) {
  FILE* fp = std::fopen((dir + "/fmt.txt").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  text_reader r(fp, "fmt.txt");
  // One read per repetition, each from where the last one stopped, so rows and counts must follow
  // the order of the file. Where a signature has more items than the format, the read goes on into
  // another record: "r11" with (8f10.3) takes 8 values from one and 3 from the next.
  struct step {
    const char* fmt;
    const char* sig;
    int times;
  } steps[] = {
      {"(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,i3,1x,a8)", "i r c5 i r6 i3 c8", 4},
      {"(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,1x,a8)", "i r c5 i r6 i2 c8", 3},
      {"A5, 2X, A4, 4I10", "c5 c4 i4", 1},
      {"(2F10.3, 2E15.5, 3F10.3)", "r7", 4},
      {"(F10.3, 3I5)", "r i3", 1},
      {"(7E11.4)", "r7", 3},
      {"(I5, F12.4, F9.2)", "i r r", 3},
      {"(a5,5i10)", "c5 i5", 1},
      {"(8f10.3)", "r11", 1},
      {"(a120)", "c120", 2},
      {"(a8,1x,f9.3,1x,f9.3,2x,f18.5)", "c8 d d d", 1},
      {"(1x,f11.6,1x,f11.6,1x,f11.6,1x,f11.6,2x,f11.6)", "r5", 1},
      {"(f12.6,1x,f11.6,1x,f9.3,1x,f9.3)", "r4", 1},
      {"(f10.2,1x,f10.2,1x,f10.5,f10.5,1x,i3)", "r4 i", 1},
      {"(a8,2f9.3,2x,i4,4i3,f7.3)", "c8 d d i5 r", 1},
      {"(f9.3,3e15.5,i2,2e15.5)", "r4 i r2", 3},
      {"(f11.3,2f10.5)", "r3", 1},
      {"(2i3)", "i2", 1},
      {"(8i8)", "i11", 1},
      {"(4e15.5)", "r6", 1},
      {"(2(I6,F10.3,4(I6)))", "i r i4", 2},
      {"(3D25.16)", "d3", 1},
      {"(2ES14.6E3,G14.6,G12.4,2L3)", "r4 l2", 1},
      {"(f10.3,f9.3,f10.3,f10.0,f9.2)", "r5", 1},
      {"(f8.2,bz,f6.2,f9.1,bn,f7.2)", "r3 d", 1},
      {"(i5,i5,bz,i5,bn,i6)", "i4", 1},
      {"(l2,l4,l7,l3)", "l4", 1},
      {"(f5.0,f7.0,f10.0)", "r3", 1},
  };
  for (const step& s : steps) {
    for (int k = 0; k < s.times; ++k) {
      // Fresh destinations for each read, so an element that was not filled shows its starting
      // value and not the previous record's.
      sig_values v(s.sig);
      const io_stat st = r.read_items(format(s.fmt), v.items);
      v.check(t, st, std::string(s.fmt) + " #" + std::to_string(k + 1), r.error_text());
    }
  }
  std::fclose(fp);
}

TEST_F(FortranOracle, FormattedWritesMatchTheRunTimeCharacterForCharacter) {
  to_marker('w');
  const std::string ours = dir + "/ours_out.txt";
  FILE* fp = std::fopen(ours.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  text_writer w(fp, "ours_out.txt");
  // Each round first takes the values the run time wrote, in the order 4 integers, 8 reals, 2
  // doubles, text, logical. The numbers with fractions come as bit patterns, so no rounding enters
  // before our own formatting.
  for (int k = 0; k < 6; ++k) {
    int32_t n[4];
    float x[8];
    double dd[2];
    char c8[8];
    int32_t lg = 0;
    for (int32_t& v : n) v = std::stoi(t.next('i', "written integer"));
    for (float& v : x) {
      const int32_t bits = std::stoi(t.next('r', "written real"));
      std::memcpy(&v, &bits, 4);
    }
    for (double& v : dd) {
      const int64_t bits = std::stoll(t.next('d', "written double"));
      std::memcpy(&v, &bits, 8);
    }
    const std::string c = t.next('c', "written text");
    // Eight characters and the two brackets; the copy below skips the opening one and relies on
    // this length.
    ASSERT_EQ(c.size(), 10u);
    std::memcpy(c8, c.data() + 1, 8);
    lg = t.next('l', "written logical") == "T";
    EXPECT_EQ(w.write_record(
                  "(i5,i3.2,1x,i2,i0,f9.3,f7.4,e15.5,e12.4e3,d15.5,es14.6,g12.5,g10.3,f18.5,d25.16,a8,a3,l2)", n, x,
                  dd, text(c8), "xy", logical32(lg)),
              IO_OK)
        << w.error_text();
    // Eleven values through a format for eight make two records, of 8 and 3 fields.
    const float x11[11] = {x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[0], x[1], x[2]};
    EXPECT_EQ(w.write_record("(8f10.3)", x11), IO_OK) << w.error_text();
    // Positioning runs backwards here: i3 fills columns 20 to 22, tl6 returns to 17 for the i2,
    // and tr2 leads to 21, so f6.1 overwrites the last two columns of the i3. The colon ends the
    // record because no item is left for the i5.
    EXPECT_EQ(w.write_record("(a5,2x,\"lit\",t20,i3,tl6,i2,tr2,f6.1,:,i5)", "v1.02", n[2], n[2], x[0]), IO_OK)
        << w.error_text();
  }
  // Closing flushes the buffered text, which has to be on disk before the file is read back below.
  std::fclose(fp);
  std::ifstream a(dir + "/ref_out.txt"), b(ours);
  std::string la, lb;
  int line = 0;
  while (std::getline(a, la)) {
    ++line;
    ASSERT_TRUE(std::getline(b, lb)) << "our file ends before line " << line;
    EXPECT_EQ(lb, la) << "line " << line;
  }
  EXPECT_FALSE(std::getline(b, lb)) << "our file has more lines";
  // Also catches a missing or short reference file, for which the loop above would compare little
  // or nothing.
  EXPECT_EQ(line, 24);   // three writes of 1, 2 and 1 records, six times
}

TEST_F(FortranOracle, ListDirectedAndNamelistInputReadAsTheRunTimeReadsIt) {
  to_marker('L');
  {
    FILE* fp = std::fopen((dir + "/list.txt").c_str(), "r");
    ASSERT_NE(fp, nullptr);
    text_reader r(fp, "list.txt");
    // Each signature is one list-directed read from the same reader. "l2=T" starts both logicals
    // as true, so an element the read leaves alone is compared as T.
    const char* sigs[] = {"i i r r r d c20 l", "r8", "i6", "c20 c20 l2=T d r3", "i3", "i"};
    for (const char* s : sigs) {
      sig_values v(s);
      const io_stat st = r.read_list_items(v.items);
      v.check(t, st, std::string("list ") + s, r.error_text());
    }
    std::fclose(fp);
  }
  to_marker('N');
  FILE* fp = std::fopen((dir + "/nml.txt").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  text_reader r(fp, "nml.txt");
  sig_values zs("i r6 r l c12 d");
  // The table ties each name to a buffer of zs, while check walks the signature; the two must
  // describe the same variables, and the truth must list them in signature order.
  const nl_var zorb_surface[] = {nl("nch", zs.ints[0][0]),  nl("freq", std::span<float>(zs.reals[0])),
                                 nl("wind", zs.reals[1][0]), nl("flag", logical32(zs.ints[1][0])),
                                 nl("label", text(zs.chars[0].data(), 12)), nl("big", zs.dbls[0][0])};
  zs.check(t, r.read_namelist("zorb_surface", zorb_surface), "namelist zorb_surface", r.error_text());
  sig_values qc("i5 r6 l3 r");
  const nl_var qc_nl[] = {nl("ids", std::span<int32_t>(qc.ints[0])), nl2("grid", qc.reals[0].data(), 2, 3),
                          nl("flags", logical32(std::span<int32_t>(qc.ints[1]))), nl("wind", qc.reals[1][0])};
  // Both reads fill the same qc, so a variable the second group does not mention keeps its value
  // from the first, and the comparison includes it.
  for (int k = 1; k <= 2; ++k)
    qc.check(t, r.read_namelist("QC_NL", qc_nl), "namelist qc_nl #" + std::to_string(k), r.error_text());
  // A name outside the group, then a group that is not there any more.
  sig_values none("");
  // The search goes on from the current position, so this finds a further zorb_surface group
  // behind the two qc_nl groups. The exact status is tested because check sees only the sign.
  const io_stat unknown = r.read_namelist("zorb_surface", zorb_surface);
  EXPECT_EQ(unknown, IO_ERROR_NAME);
  EXPECT_NE(r.error_text().find("\"unknown_name\" is not a member of namelist group &zorb_surface"),
            std::string::npos)
      << r.error_text();
  none.check(t, unknown, "namelist with an unknown name", r.error_text());
  // Both qc_nl groups have already been read, so the search runs to the end of the file.
  const io_stat missing = r.read_namelist("qc_nl", qc_nl);
  EXPECT_EQ(missing, IO_END);
  none.check(t, missing, "namelist group missing", r.error_text());
  std::fclose(fp);
}

TEST_F(FortranOracle, BigEndianRecordsReadAsTheRunTimeReadsThem) {
  to_marker('U');
  FILE* fp = std::fopen((dir + "/be.bin").c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  binary_reader r(fp, "be.bin");
  {
    // The payload is 5 characters, 5 integers and 7 reals: 5 + 20 + 28 = 53 bytes.
    sig_values v("c5 i5 r7");
    v.check(t, r.read_items(v.items, true), "profile header record", r.error_text());
  }
  {
    sig_values v("c120");
    v.check(t, r.read_items(v.items, true), "description record", r.error_text());
  }
  {
    // With no tokens, check takes just the status line.
    sig_values v("");
    v.check(t, r.read_items(v.items, true), "empty record", r.error_text());
  }
  {
    sig_values v("d3 i");
    v.check(t, r.read_items(v.items, true), "doubles record", r.error_text());
  }
  {
    std::vector<float> big(1000);
    const io_stat st = r.read_record_exact(big);
    sig_values v("r10");
    // Samples elements 0, 111, 222 and so on up to 999, the last one, so a shift or a wrong length
    // late in the 4000 bytes is noticed without noting all values.
    for (int j = 0; j < 10; ++j) v.reals[0][j] = big[static_cast<size_t>(j) * 111];
    v.check(t, st, "record of 1000 reals", r.error_text());
  }
  {
    sig_values v("i");
    v.check(t, r.read_items(v.items, false), "past the last record", r.error_text());
  }
  // No noted value may be left over, which works only because this section is the last in the
  // truth.
  EXPECT_EQ(t.at, t.lines.size());
  std::fclose(fp);
}

// Works in the other direction: our writers make three files in the build directory, the Fortran
// program reads them, and its notes are compared with the values we started from. The files must
// be written and closed before the program runs.
TEST(FortranOracleBack, OurFilesReadByTheRunTime) {
  const gfortran_build b = build_fortran("fio_readback", {k_src + "fio_truth.f90", k_src + "fio_readback.f90"},
                                         {"-fconvert=big-endian"}, BINARY_DIR);
  ASSERT_TRUE(b.error.empty()) << b.error;
  // The values, chosen for their edges: extreme integers, a subnormal, the largest float,
  // a negative zero, texts with quotes, commas and a slash.
  const int32_t a[3] = {0, INT32_MIN, INT32_MAX};
  const float f[6] = {1.0f / 3.0f, 1e-45f, 3.4028235e38f, -0.0f, 1e-30f, 123456.7f};
  const double d[2] = {1.0 / 7.0, -1e300};
  const bool l = true;
  const std::string c = "it's a \"text\", with, commas / slash";
  int32_t l2[2] = {0, 1};
  {
    FILE* fp = std::fopen((b.dir + "/ours_list.txt").c_str(), "w");
    ASSERT_NE(fp, nullptr);
    text_writer w(fp);
    ASSERT_EQ(w.write_list(a, f, d, l, c, logical32(l2)), IO_OK) << w.error_text();
    std::fclose(fp);
  }
  int32_t nch = 4;
  float freq[5] = {650.25f, 700.5f, 1e-38f, -2.5e10f, 0.1f};
  double watfac = 2.0 / 3.0;
  int32_t whalftop[2] = {1, 0};
  char tag[10];
  // The text fills the array exactly, with no terminating zero, so its length comes from the array
  // type and not from a string function.
  std::memcpy(tag, "ab'c d    ", 10);
  float grid[6] = {1, 2, 3, 4, 5, 6};
  {
    FILE* fp = std::fopen((b.dir + "/ours_nml.txt").c_str(), "w");
    ASSERT_NE(fp, nullptr);
    text_writer w(fp);
    const nl_var vars[] = {nl("nchwatr", nch), nl("freqwatr", freq), nl("watfac", watfac),
                           nl("whalftop", logical32(whalftop)), nl("tag", text(tag)), nl2("grid", grid, 2, 3)};
    ASSERT_EQ(w.write_namelist("zorb_water", vars), IO_OK) << w.error_text();
    std::fclose(fp);
  }
  const char ver[5] = {'L', '2', 'V', '1', 'D'};
  const int32_t n[5] = {2, 39, 7, 100, 16};
  const float p[7] = {0.005f, 0.0161f, 1100.0f, -1.0f, 3.5e-40f, 7.0f, 1e20f};
  const double dd[3] = {1e-310, -0.1, 12345.678};
  const int16_t h = -32768;
  const int64_t q = INT64_MIN + 1;
  {
    FILE* fp = std::fopen((b.dir + "/ours_be.bin").c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    binary_writer w(fp);
    ASSERT_EQ(w.write_record(text(ver, 5), n, p), IO_OK);
    // Mixes widths in one record, 24 + 2 + 8 = 34 bytes, so each element must be byte-swapped by
    // its own size.
    ASSERT_EQ(w.write_record(dd, h, q), IO_OK);
    ASSERT_EQ(w.write_record(), IO_OK);
    ASSERT_EQ(w.write_record(true, logical32(l2[0])), IO_OK);
    std::fclose(fp);
  }
  ASSERT_TRUE(run_fortran(b));
  truth t;
  ASSERT_TRUE(t.load(b.dir + "/truth_back.txt"));
  // The same values, as the run time should have read them.
  sig_values lv("i3 r6 d2 l c60 l2");
  std::copy(a, a + 3, lv.ints[0].begin());
  std::copy(f, f + 6, lv.reals[0].begin());
  std::copy(d, d + 2, lv.dbls[0].begin());
  lv.ints[1][0] = l;
  std::string c60 = c;
  // The 35 characters written come back in a 60-character variable, which Fortran pads with
  // blanks.
  c60.resize(60, ' ');
  std::copy(c60.begin(), c60.end(), lv.chars[0].begin());
  std::copy(l2, l2 + 2, lv.ints[2].begin());
  lv.check(t, IO_OK, "list-directed record", "");
  sig_values nv("i r5 d l2 c10 r6");
  nv.ints[0][0] = nch;
  std::copy(freq, freq + 5, nv.reals[0].begin());
  nv.dbls[0][0] = watfac;
  // ints[1] is the logical pair, as ints[0] went to the single integer before it.
  std::copy(whalftop, whalftop + 2, nv.ints[1].begin());
  std::copy(tag, tag + 10, nv.chars[0].begin());
  std::copy(grid, grid + 6, nv.reals[1].begin());
  nv.check(t, IO_OK, "namelist group", "");
  sig_values bv("c5 i5 r7");
  std::copy(ver, ver + 5, bv.chars[0].begin());
  std::copy(n, n + 5, bv.ints[0].begin());
  std::copy(p, p + 7, bv.reals[0].begin());
  bv.check(t, IO_OK, "header record", "");
  // Checked by hand because the signatures have no kind for 16-bit or 64-bit integers. The order
  // is status, three doubles as bits, then the two integers in decimal.
  EXPECT_EQ(t.next('s', "int64 record"), "0");
  for (int k = 0; k < 3; ++k) {
    int64_t bits;
    std::memcpy(&bits, &dd[k], 8);
    EXPECT_EQ(t.next('d', "double"), std::to_string(bits));
  }
  EXPECT_EQ(t.next('i', "int16"), std::to_string(h));
  EXPECT_EQ(t.next('i', "int64"), std::to_string(q));
  EXPECT_EQ(t.next('s', "empty record"), "0");
  EXPECT_EQ(t.next('s', "logical record"), "0");
  EXPECT_EQ(t.next('l', "bool"), "T");
  EXPECT_EQ(t.next('l', "logical32"), "F");
  // A further read must meet the end of the file, so our writer left nothing behind the fourth
  // record.
  EXPECT_EQ(t.next('s', "past the end"), "-1");
}

}  // namespace
