// i2s and r2s against what gfortran writes for the same edit descriptors: a Fortran program
// is compiled and run at test time on the same table of values and descriptors.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vesk_msg.h"

namespace {

// It must equal the length of rec in the Fortran program, since the output lines are cut up by
// position.
constexpr int k_rec = 64;  // record length of the Fortran internal file

// Input lines hold a kind, an integer and a descriptor. Reals arrive as their bit pattern, so NaN,
// -0.0 and denormals reach the program unchanged by any decimal conversion. Kind S also writes the
// field into a record of 16 characters; kind R leaves that record blank.
const char* k_fortran = R"(program edit_table
  implicit none
  character(1) :: kind
  character(20) :: desc
  character(64) :: rec
  character(16) :: rec16
  character(6) :: i6
  integer(4) :: bits, n, ios, w
  real(4) :: x
  do
    read(*, *, iostat=ios) kind, bits, desc
    if (ios /= 0) exit
    if (kind == 'I') then
      n = bits
      write(i6, '(I6)') n
      write(*, '(A,A,A)') '[', i6, ']'
    else
      x = transfer(bits, x)
      rec = ' '
      write(rec, '(' // trim(desc) // ')') x
      w = len_trim(rec)
      rec16 = ' '
      if (kind == 'S') write(rec16, '(' // trim(desc) // ')') x
      write(*, '(A,A,A,A,A)') '[', rec, '][', rec16, ']'
    end if
  end do
end program edit_table
)";

struct real_case {
  float x;
  std::string desc;
  bool narrow;  // width <= 16: also written into a 16-character record as r2s does
};

// Copying the bytes keeps the exact bits, where a cast would convert the value: 1.0 gives
// 1065353216, not 1.
int32_t bits_of(float x) {
  int32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}

int desc_width(const std::string& d) {
  // Skips letters and an opening parenthesis, then atoi stops at the point: "es12.3e3" gives 12
  // and "(f6.2)" gives 6. "f0.2" gives 0, which the caller does not treat as narrow.
  size_t i = 0;
  while (i < d.size() && !std::isdigit(static_cast<unsigned char>(d[i]))) ++i;
  return std::atoi(d.c_str() + i);
}

struct fortran_run {
  std::vector<std::string> lines;
  std::string error;
};

// Compiles the program in a temporary directory and runs it on the cases.
fortran_run run_gfortran(const std::string& input) {
  fortran_run r;
  // mkdtemp writes the final name into this array, so it must be writable, and dir points into it.
  char tmpl[] = "/tmp/edittable.XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    r.error = "mkdtemp failed";
    return r;
  }
  const std::string d = dir;
  // Each stream is a temporary that closes at the end of its statement, so both files are complete
  // before the compiler and the program read them.
  std::ofstream(d + "/t.f90") << k_fortran;
  std::ofstream(d + "/in.txt") << input;
  const std::string compile = "gfortran -O0 -o " + d + "/t " + d + "/t.f90 > " + d + "/cc.txt 2>&1";
  if (std::system(compile.c_str()) != 0) {
    std::ifstream e(d + "/cc.txt");
    std::stringstream s;
    s << e.rdbuf();
    r.error = "gfortran could not build the reference program: " + s.str();
  } else {
    const std::string run = d + "/t < " + d + "/in.txt";
    FILE* p = popen(run.c_str(), "r");
    // A result line has 1 + 64 + 2 + 16 + 1 = 84 characters, so one read takes a whole line with
    // its newline.
    char line[512];
    while (p && std::fgets(line, sizeof line, p)) {
      std::string s = line;
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      r.lines.push_back(s);
    }
    // A failed start and a nonzero exit status are both reported, so lines from a run that broke
    // off are not compared.
    if (!p || pclose(p) != 0) r.error = "the reference program failed";
  }
  std::error_code ec;
  // With an error code argument the removal does not throw; a directory that cannot be deleted
  // does not fail the test.
  std::filesystem::remove_all(d, ec);
  return r;
}

// r2s's own rule on a Fortran field: blanks trimmed, "10." -> "10.0", one trailing zero
// after a decimal digit dropped, forms with an exponent left alone.
std::string tidy(const std::string& field) {
  const size_t b = field.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  std::string t = field.substr(b, field.find_last_not_of(' ') - b + 1);
  // The search starts at index 1 so that a leading minus is not taken for an exponent. Texts
  // without a point, such as asterisks or NaN, also leave here.
  if (t.find_first_of("EeDd+-", 1) != std::string::npos || t.find('.') == std::string::npos) return t;
  if (t.back() == '.') return t + "0";
  // One zero goes and no more: "0.200" becomes "0.20". In "12.0" the zero follows the point and
  // stays.
  if (t.size() >= 2 && t.back() == '0' && t[t.size() - 2] != '.') t.pop_back();
  return t;
}

std::vector<std::string> descriptors() {
  // The Fortran side reads these as list items, so they must contain no blank or comma and fit 20
  // characters. Fields too narrow for most numbers are included on purpose to compare the
  // asterisks.
  return {"f6.2",   "f5.0",    "f6.3",     "f4.2",   "f0.2",   "F0.0",   "f10.4",   "f16.8", "f3.1",
          "f2.1",   "f1.0",    "f12.0",    "e10.3",  "E12.5",  "e8.2",   "e16.9",   "e10.3e1", "e12.4e3",
          "d10.3",  "D16.7",   "es10.3",   "ES12.5", "es7.0",  "es12.3e3", "g9.2",  "g10.3",    "g12.4e3", "G16.7", "g6.1",   "g10.1",   "G12.3E1", "g14.6",
          "(f6.2)", "f20.3",   "e24.15"};
}

std::vector<float> values() {
  std::vector<float> v = {12.5f,    12.0f,     10.0f,  0.2f,      0.0f,        -0.0f,     1.0f,   -1.0f,
                          0.5f,     0.125f,    -0.125f, 0.375f,   2.5f,        999.9996f, 9.99e-5f, 1.0e10f,
                          -9999.0f, 3.4e38f,   1.0e-40f, 0.1f,    123456.7f,   1.0e-5f,   99.95f, 0.099999f,
                          999999.5f, 0.0005f, -0.001f, 314.15927f, 6.02214e23f, 1.0e-38f, 1000.0f, 100.0f,
                          std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min()};
  // The rounding boundaries where G editing switches between forms, and their neighbours.
  for (int d = 1; d <= 7; ++d)
    for (int k = -1; k <= d; ++k) {
      // With d = 2 and k = 1 this is 10 - 0.05 = 9.95, where rounding to two digits tips over to
      // 10. One float on either side catches an error in the direction of rounding.
      const float b = static_cast<float>(std::pow(10.0, k) - 0.5 * std::pow(10.0, k - d));
      v.push_back(b);
      v.push_back(std::nextafter(b, 0.0f));
      v.push_back(std::nextafter(b, 1e30f));
    }
  // Just below and above powers of ten, where E and G carry into the next decade.
  for (int k = -6; k <= 9; ++k) {
    const float p = static_cast<float>(std::pow(10.0, k));
    float b = p;
    // Each step starts from the previous result, giving the six floats directly below the power of
    // ten.
    for (int i = 0; i < 6; ++i) v.push_back(b = std::nextafter(b, 0.0f));
    v.push_back(std::nextafter(p, 1e30f));
    v.push_back(p * 0.99996f);
  }
  // Random values of every magnitude, and random short decimals (where ties and carries sit).
  std::mt19937 gen(20240601);
  // The generator has a fixed seed, so a failing value comes back in the next run.
  std::uniform_int_distribution<uint32_t> any;
  for (int i = 0; i < 120; ++i) {
    uint32_t b = any(gen);
    float x;
    std::memcpy(&x, &b, 4);
    // Random patterns that are NaN or infinite are dropped, as the fixed list already has them;
    // fewer than 120 values may be added.
    if (std::isfinite(x)) v.push_back(x);
  }
  std::uniform_int_distribution<int> mant(-99999, 99999), scale(-6, 6);
  for (int i = 0; i < 120; ++i) v.push_back(static_cast<float>(mant(gen) * std::pow(10.0, scale(gen))));
  return v;
}

TEST(NumText, EditDescriptorsAgreeWithGfortran) {
  std::vector<real_case> cases;
  for (float x : values())
    for (const auto& d : descriptors()) cases.push_back({x, d, desc_width(d) <= 16 && desc_width(d) > 0});
  std::ostringstream in;
  // A field wider than the record would stop the Fortran program with a run-time error, so only
  // narrow cases ask for the second record.
  for (const auto& c : cases) in << (c.narrow ? "S " : "R ") << bits_of(c.x) << " " << c.desc << "\n";
  const fortran_run f = run_gfortran(in.str());
  ASSERT_TRUE(f.error.empty()) << f.error;
  // Line i answers case i, so a difference in number would compare the wrong pairs.
  ASSERT_EQ(f.lines.size(), cases.size());
  int failures = 0;
  // No new case is started after 20 mismatches, since one fault can repeat over thousands of
  // pairs.
  for (size_t i = 0; i < cases.size() && failures < 20; ++i) {
    const std::string& line = f.lines[i];
    ASSERT_EQ(line.size(), static_cast<size_t>(k_rec + 4 + 16)) << line;
    const std::string ref = line.substr(1, k_rec);
    char field[200];
    const int n = msg_fortran_edit(cases[i].x, cases[i].desc.c_str(), field, sizeof field);
    std::string mine = n >= 0 ? std::string(field) : "(refused)";
    // Pads with blanks to 64 characters, as Fortran does when it writes a short field into a
    // longer record.
    mine.resize(k_rec, ' ');
    char shown[32];
    // Nine significant digits are enough to identify a float exactly.
    std::snprintf(shown, sizeof shown, "%.9g", cases[i].x);
    EXPECT_EQ(mine, ref) << "x = " << shown << ", descriptor " << cases[i].desc, failures += mine != ref;
    if (cases[i].narrow) {
      // The second field starts at 67: one bracket, 64 characters and two more brackets come
      // before it.
      const std::string ref16 = line.substr(k_rec + 3, 16);
      const std::string got = r2s(cases[i].x, cases[i].desc.c_str()).s;
      EXPECT_EQ(got, tidy(ref16)) << "r2s(" << shown << ", " << cases[i].desc << ")", failures += got != tidy(ref16);
    }
  }
}

TEST(NumText, IntegersAgreeWithGfortranI6) {
  // Six characters hold -99999 to 999999; the values just outside, -100000 and 1000000, must turn
  // into asterisks.
  std::vector<int32_t> ns = {0,      -7,      123456,  -99999, 1000000, 999999, -100000, 1,
                             -1,     42,      -12345,  99999,  INT32_MAX, INT32_MIN, 100000, -99998};
  std::mt19937 gen(7);
  std::uniform_int_distribution<int32_t> any(-2000000, 2000000);
  for (int i = 0; i < 50; ++i) ns.push_back(any(gen));
  std::ostringstream in;
  // The "x" fills the descriptor, which this kind does not use. Without it the Fortran read would
  // go on to the next line and swallow its first item.
  for (int32_t n : ns) in << "I " << n << " x\n";
  const fortran_run f = run_gfortran(in.str());
  ASSERT_TRUE(f.error.empty()) << f.error;
  ASSERT_EQ(f.lines.size(), ns.size());
  for (size_t i = 0; i < ns.size(); ++i) {
    const std::string field = f.lines[i].substr(1, 6);
    const std::string expect = field.substr(field.find_first_not_of(' '));
    const msg_text64 r = i2s(ns[i]);
    EXPECT_EQ(std::string(r.s), expect) << ns[i];
    // The text ends in one NUL and the rest of the 64 characters are blanks.
    const size_t len = std::strlen(r.s);
    for (size_t k = len + 1; k < sizeof r.s; ++k) ASSERT_EQ(r.s[k], ' ') << ns[i];
  }
}

// The documented cases, spelled out.
TEST(NumText, DocumentedCases) {
  struct { int32_t n; const char* s; } ints[] = {
      {0, "0"}, {-7, "-7"}, {123456, "123456"}, {-99999, "-99999"}, {1000000, "******"}};
  for (const auto& c : ints) EXPECT_STREQ(i2s(c.n).s, c.s) << c.n;
  // These need no Fortran compiler. 12.5 under g9.2 is a tie that goes to the even "12." and then
  // gains a zero. A number too wide gives asterisks over the field width, five for f5.1, while a
  // refused descriptor gives 16.
  struct { float x; const char* d; const char* s; } reals[] = {
      {12.5f, "f6.2", "12.5"},  {12.0f, "f6.2", "12.0"},   {10.0f, "f5.0", "10.0"},
      {0.2f, "f6.3", "0.20"},   {12.5f, "g9.2", "12.0"},   {0.0f, "g9.2", "0.0"},
      {1.0e10f, "e10.3", "0.100E+11"},  // the zero before the exponent stays
      {-9999.0f, "f7.1", "-9999.0"},    {1.0e5f, "f5.1", "*****"},
      {12.5f, "x6.2", "****************"}, {12.5f, "f6", "****************"}, {12.5f, "en12.3", "****************"},
      {12.5f, "f20.3", "12.50"},          {1.0e10f, "f20.2", "10000000000.0"}};
  for (const auto& c : reals) EXPECT_STREQ(r2s(c.x, c.d).s, c.s) << c.x << " " << c.d;
}

}  // namespace
