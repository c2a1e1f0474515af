// The Fortran-style file layer on small hand-made inputs: formats, fixed-column fields,
// record ends, stepping back, unformatted frames and the readers of numbered units. The
// agreement with an independent Fortran run time is in fortran_io_gfortran_test.cpp.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "pgs_io_unit.h"
#include "test_pcf.h"

namespace {

using namespace fortio;

// A temporary stream holding `bytes`, positioned at its start.
struct mem_file {
  FILE* fp;
  explicit mem_file(const std::string& bytes) : fp(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::rewind(fp);
  }
  ~mem_file() { std::fclose(fp); }
  std::string contents() const {
    std::fflush(fp);
    std::string s;
    std::rewind(fp);
    int c;
    while ((c = std::fgetc(fp)) != EOF) s += static_cast<char>(c);
    return s;
  }
};

std::string be32(uint32_t v) {
  unsigned char b[4];
  put_be_u32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}
std::string frame(const std::string& payload, uint32_t lead, uint32_t trail) {
  return be32(lead) + payload + be32(trail);
}
std::string frame(const std::string& payload) {
  return frame(payload, static_cast<uint32_t>(payload.size()), static_cast<uint32_t>(payload.size()));
}

TEST(FortranFormat, ParsesTheLayoutsAndRefusesMalformedOnes) {
  const char* good[] = {"(i5,f9.3,1x,a5,i5,f7.4,f6.3,f8.4,2f8.1,f6.3,i3,i3,i3,1x,a8)",
                        "A5, 2X, A4, 4I10",
                        "(2F10.3, 2E15.5, 3F10.3)",
                        "(2(I6,F10.3,4(I6)))",
                        "(1x,E12.4E3,D25.16,ES14.6,G12.5,L2,A,T10,TL3,TR2,BZ,BN,/,:,'lit''s')",
                        "(5X, I1)",
                        "()"};
  for (const char* f : good) {
    format fm(f);
    EXPECT_TRUE(fm.ok()) << f << ": " << fm.error();
  }
  const char* bad[] = {"(I)", "(F10)", "(F10.)", "(2P,F10.3)", "(A5", "(I5))", "(3)", "(Q5)", "(E10.3E)",
                       "(0I5)", "(T)", "('open)", "(I99999999)"};
  for (const char* f : bad) {
    format fm(f);
    EXPECT_FALSE(fm.ok()) << f;
    EXPECT_FALSE(fm.error().empty()) << f;
  }
  // The reversion point is the last top-level group.
  format g("(A5,2(I2,3(F4.1)),I3)");
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g.ops()[g.revert_index()].code, fmt_op::GROUP);
  EXPECT_EQ(g.ops()[g.revert_index()].rep, 2);
}

TEST(FortranFormatted, NumericFields) {
  struct {
    const char* fmt;
    const char* line;
    io_stat expect;
    double value;   // read into a double
  } reals[] = {
      {"(F10.3)", "    12.500", IO_OK, 12.5},
      {"(F10.3)", "     12345", IO_OK, 12.345},          // implied decimals
      {"(F10.3)", "  12345E2 ", IO_OK, 1234.5},          // implied decimals before the exponent
      {"(F10.3)", "     1.5+3", IO_OK, 1500.0},         // exponent by sign alone
      {"(F10.0)", "  -2.5d-1 ", IO_OK, -0.25},
      {"(E15.5)", "    0.12345E+02", IO_OK, 12.345},
      {"(E15.5)", "    0.12345e-02", IO_OK, 0.0012345},
      {"(D12.3)", "  1.25Q1    ", IO_OK, 12.5},
      {"(F8.2)", "        ", IO_OK, 0.0},                // all blank
      {"(F8.2)", " 1 2 . 5", IO_OK, 12.5},               // blanks ignored
      {"(BZ,F8.2)", "  1 2   ", IO_OK, 1020.0},          // blanks are zeros: "10200" with 2 implied decimals
      {"(BZ,F8.2)", "  1.5   ", IO_OK, 1.5},
      {"(F10.3)", "  -Inf    ", IO_OK, -INFINITY},
      {"(F8.2)", "  1.2.3 ", IO_ERROR_DATA, 0},
      {"(F8.2)", "  abc   ", IO_ERROR_DATA, 0},
      {"(F8.2)", "  1.5E  ", IO_ERROR_DATA, 0},          // exponent letter without digits
      {"(F8.2)", "    -   ", IO_ERROR_DATA, 0},          // no digits
      {"(F8.2)", "  1e999 ", IO_ERROR_DATA, 0},          // outside the range
      {"(I5)", "   12", IO_ERROR_DATA, 0},               // I for a real
  };
  for (const auto& c : reals) {
    mem_file f(std::string(c.line) + "\n");
    text_reader r(f.fp, "t.txt");
    double v = -1;
    EXPECT_EQ(r.read_record(c.fmt, v), c.expect) << c.fmt << " [" << c.line << "] " << r.error_text();
    if (c.expect == IO_OK) {
      EXPECT_EQ(v, c.value) << c.fmt << " [" << c.line << "]";
    } else {
      EXPECT_EQ(v, -1) << c.fmt;   // nothing stored on failure
    }
  }
  // Single precision is converted straight from the text, not through a double.
  {
    mem_file f("0.100000001490116119384765625\n");   // exactly the float nearest 0.1
    text_reader r(f.fp);
    float x = 0;
    ASSERT_EQ(r.read_record("(F30.0)", x), IO_OK);
    EXPECT_EQ(x, 0.1f);
  }
  struct {
    const char* fmt;
    const char* line;
    io_stat expect;
    long long value;
  } ints[] = {
      {"(I5)", "  -12", IO_OK, -12},
      {"(I5)", "+ 1 2", IO_OK, 12},
      {"(I5)", "     ", IO_OK, 0},
      {"(BZ,I6)", "  12  ", IO_OK, 1200},
      {"(I12)", "  2147483647", IO_OK, 2147483647},
      {"(I12)", "  2147483648", IO_ERROR_DATA, 0},       // beyond INTEGER
      {"(I5)", "  1.0", IO_ERROR_DATA, 0},
      {"(I5)", "   1e", IO_ERROR_DATA, 0},
      {"(F5.1)", "   12", IO_ERROR_DATA, 0},             // F for an integer
  };
  for (const auto& c : ints) {
    mem_file f(std::string(c.line) + "\n");
    text_reader r(f.fp);
    int32_t v = -1;
    EXPECT_EQ(r.read_record(c.fmt, v), c.expect) << c.fmt << " [" << c.line << "] " << r.error_text();
    if (c.expect == IO_OK) {
      EXPECT_EQ(v, c.value) << c.fmt << " [" << c.line << "]";
    }
  }
  // The error text says where.
  mem_file f("line one\n  12  x  \n");
  text_reader r(f.fp, "props.txt");
  ASSERT_EQ(r.skip_records(1), IO_OK);
  int32_t a = 0, b = 0;
  EXPECT_EQ(r.read_record("(I4,I4)", a, b), IO_ERROR_DATA);
  EXPECT_NE(r.error_text().find("props.txt: record 2: columns 5-8 (I4)"), std::string::npos) << r.error_text();
  EXPECT_EQ(a, 12);
}

TEST(FortranFormatted, RecordsTextsAndReversion) {
  // Eight values per line, the list longer than the format; "(I5,/)" takes two records.
  mem_file f(
      "     1.000     2.000     3.000     4.000     5.000     6.000     7.000     8.000\n"
      "     9.000    10.000\n"
      "    7\n"
      "skipped by the slash\n"
      "ABCDE  VESK         3\n"
      "short\n"
      "   10   20\n"
      "  1  2\n");
  text_reader r(f.fp);
  float plev[10] = {};
  ASSERT_EQ(r.read_record("(8f10.3)", plev), IO_OK);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(plev[k], k + 1.0f);
  int32_t n = 0;
  ASSERT_EQ(r.read_record("(I5,/)", n), IO_OK);
  EXPECT_EQ(n, 7);
  char version[5], type[4];
  int32_t count = 0;
  std::string all;
  ASSERT_EQ(r.read_record("A5, 2X, A4, I10", text(version), text(type), count), IO_OK);
  EXPECT_EQ(std::string(version, 5), "ABCDE");
  EXPECT_EQ(std::string(type, 4), "VESK");
  EXPECT_EQ(count, 3);
  // A text field past the record end reads blanks; a numeric one is an error.
  char comment[8];
  ASSERT_EQ(r.read_record("(A5,1X,A8)", all, text(comment)), IO_OK);
  EXPECT_EQ(all, "short");
  EXPECT_EQ(std::string(comment, 8), "        ");
  int32_t i1 = 0, i2 = 0, i3 = -1;
  EXPECT_EQ(r.read_record("(3I5)", i1, i2, i3), IO_ERROR_RECORD);
  EXPECT_EQ(i1, 10);
  EXPECT_EQ(i2, 20);
  EXPECT_EQ(i3, -1);
  EXPECT_NE(r.error_text().find("beyond the end of the record"), std::string::npos);
  // A field wider than its CHARACTER destination is refused, not cut.
  char two[2];
  EXPECT_EQ(r.read_record("(A6)", text(two)), IO_ERROR_TOO_LONG);
  // End of file: before a read, and inside a read that needs another record.
  int32_t m[4] = {};
  EXPECT_EQ(r.read_record("(2I3)", m), IO_END);
  EXPECT_EQ(r.read_record("(I3)", n), IO_END);
  // A read with no items consumes one record.
  mem_file g("one\ntwo\n");
  text_reader q(g.fp);
  EXPECT_EQ(q.read_record("(3F10.5)"), IO_OK);
  std::string line;
  ASSERT_EQ(q.read_line(line), IO_OK);
  EXPECT_EQ(line, "two");
  // A format without data descriptors cannot take a list.
  mem_file h("x\n");
  text_reader z(h.fp);
  EXPECT_EQ(z.read_record("(1X)", n), IO_ERROR_FORMAT);
}

TEST(FortranFormatted, StepBack) {
  mem_file f("! comment\n< comment\n    1  2.5\r\n    2  3.5");
  text_reader r(f.fp);
  // Comment lines are recognised by one character; the first data line is read again.
  char first[1];
  int comments = 0;
  for (;;) {
    ASSERT_EQ(r.read_record("(A1)", text(first)), IO_OK);
    if (first[0] != '!' && first[0] != '<') break;
    ++comments;
  }
  EXPECT_EQ(comments, 2);
  ASSERT_EQ(r.backspace(), IO_OK);
  EXPECT_EQ(r.record_number(), 2);
  int32_t ch = 0;
  float v = 0;
  ASSERT_EQ(r.read_record("(I5,F5.1)", ch, v), IO_OK);   // the "\r" of the line end is not data
  EXPECT_EQ(ch, 1);
  EXPECT_EQ(v, 2.5f);
  ASSERT_EQ(r.read_record("(I5,F5.1)", ch, v), IO_OK);   // last line without a line end
  EXPECT_EQ(ch, 2);
  // After the end of file one step back only steps over the end; two reach the last line.
  EXPECT_EQ(r.read_record("(I5)", ch), IO_END);
  ASSERT_EQ(r.backspace(), IO_OK);
  EXPECT_EQ(r.read_record("(I5)", ch), IO_END);
  ASSERT_EQ(r.backspace(), IO_OK);
  ASSERT_EQ(r.backspace(), IO_OK);
  ch = 0;
  ASSERT_EQ(r.read_record("(I5)", ch), IO_OK);
  EXPECT_EQ(ch, 2);
  // Back to the start, and no further.
  for (int k = 0; k < 6; ++k) ASSERT_EQ(r.backspace(), IO_OK);
  ASSERT_EQ(r.read_record("(A1)", text(first)), IO_OK);
  EXPECT_EQ(first[0], '!');
  EXPECT_EQ(r.record_number(), 1);
}

TEST(FortranUnformatted, FramesAndTypedDecoders) {
  // Record 1: a header of 5 characters, two integers and two reals; record 2: empty;
  // record 3: 3 doubles; record 4: a short record.
  std::string r1 = "L2V1C";
  unsigned char b[8];
  put_be_i32(b, 204); r1.append(reinterpret_cast<char*>(b), 4);
  put_be_i32(b, -7); r1.append(reinterpret_cast<char*>(b), 4);
  put_be_f32(b, 1013.25f); r1.append(reinterpret_cast<char*>(b), 4);
  put_be_f32(b, -0.5f); r1.append(reinterpret_cast<char*>(b), 4);
  std::string r3;
  for (double d : {1.0 / 3.0, -2e300, 5e-310}) {
    put_be_f64(b, d);
    r3.append(reinterpret_cast<char*>(b), 8);
  }
  mem_file f(frame(r1) + frame("") + frame(r3) + frame("abc"));
  binary_reader r(f.fp, "coef.bin");
  // A peek at the first bytes of a record (the rest is skipped), then back to read it whole.
  char ver[5];
  ASSERT_EQ(r.read_record(text(ver)), IO_OK);
  EXPECT_EQ(std::string(ver, 5), "L2V1C");
  ASSERT_EQ(r.backspace(), IO_OK);
  int32_t n[2];
  float x[2];
  ASSERT_EQ(r.read_record_exact(text(ver), n, x), IO_OK);
  EXPECT_EQ(n[0], 204);
  EXPECT_EQ(n[1], -7);
  EXPECT_EQ(x[0], 1013.25f);
  EXPECT_EQ(x[1], -0.5f);
  ASSERT_EQ(r.read_record(), IO_OK);   // the empty record
  ASSERT_EQ(r.next_record(), IO_OK);
  EXPECT_EQ(r.remaining(), 24u);
  double d0 = 0, d12[2] = {};
  ASSERT_EQ(r.get(d0), IO_OK);
  ASSERT_EQ(r.get(d12), IO_OK);
  EXPECT_EQ(d0, 1.0 / 3.0);
  EXPECT_EQ(d12[0], -2e300);
  EXPECT_EQ(d12[1], 5e-310);
  EXPECT_EQ(r.get(d0), IO_ERROR_RECORD);   // nothing left
  // More items than the record holds; leftovers under the exact read.
  int32_t big = 0;
  EXPECT_EQ(r.read_record(big), IO_ERROR_RECORD);
  ASSERT_EQ(r.backspace(), IO_OK);
  char two[2];
  EXPECT_EQ(r.read_record_exact(text(two)), IO_ERROR_RECORD);
  EXPECT_EQ(r.read_record(big), IO_END);
  EXPECT_EQ(r.record_number(), 4);
}

TEST(FortranUnformatted, DamagedFramesAreReported) {
  struct {
    const char* what;
    std::string bytes;
    io_stat expect;
  } cases[] = {
      {"counts differ", frame("abcd", 4, 5), IO_ERROR_FRAME},
      {"count past the end", frame("abcd", 40, 4), IO_ERROR_FRAME},
      {"cut inside the leading count", std::string("\0\0", 2), IO_ERROR_FRAME},
      {"cut inside the trailing count", be32(4) + "abcd" + std::string("\0\0", 2), IO_ERROR_FRAME},
      {"count with the top bit", frame("abcd", 0x80000004u, 0x80000004u), IO_ERROR_FRAME},
      {"empty file", "", IO_END},
  };
  for (const auto& c : cases) {
    mem_file f(c.bytes);
    binary_reader r(f.fp, "bad.bin");
    char four[4];
    EXPECT_EQ(r.read_record(text(four)), c.expect) << c.what << ": " << r.error_text();
  }
  // A record longer than the caller's buffer is refused and passed over.
  mem_file f(frame("0123456789") + frame("ok"));
  binary_reader r(f.fp);
  char buf[8];
  size_t len = 0;
  EXPECT_EQ(r.read_raw(buf, sizeof buf, &len), IO_ERROR_TOO_LONG);
  EXPECT_EQ(len, 10u);
  ASSERT_EQ(r.read_raw(buf, sizeof buf, &len), IO_OK);
  EXPECT_EQ(std::string(buf, len), "ok");
  // A text destination needs a length.
  r.rewind();
  std::string s;
  EXPECT_EQ(r.read_record(s), IO_ERROR_DATA);
}

// On a stream whose size cannot be known (a pipe), a record's declared count takes memory
// only as its bytes arrive: here 200 MB declared, three bytes sent, read under an address-space
// limit of 100 MB more than the test holds.
TEST(FortranUnformatted, ADeclaredCountOnAPipeTakesMemoryOnlyAsItsBytesArrive) {
  auto read_cut_record = [] {
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(3);
    const std::string bytes = be32(200u << 20) + "abc";
    if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::_Exit(3);
    close(fds[1]);
#ifndef SOUNDER_SANITIZERS
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (100u << 20);
    if (pages > 0) setrlimit(RLIMIT_AS, &limit);
#endif
    FILE* fp = fdopen(fds[0], "rb");
    binary_reader r(fp, "pipe");
    char buf[8];
    size_t len = 0;
    const io_stat st = r.read_raw(buf, sizeof buf, &len);
    const bool cut =
        st == IO_ERROR_FRAME && r.error_text().find("the file ends inside the record") != std::string::npos;
    std::_Exit(cut ? 0 : 2);
  };
  EXPECT_EXIT(read_cut_record(), ::testing::ExitedWithCode(0), "");
}

TEST(FortranUnformatted, WriterFramesWhatTheReaderReads) {
  mem_file f("");
  binary_writer w(f.fp);
  const int32_t n[3] = {1, -2, 2147483647};
  const double d = -1.0 / 7.0;
  const int16_t h = -300;
  const std::string name = "ab";
  ASSERT_EQ(w.write_record(n, d, h, name, "cdef"), IO_OK);
  ASSERT_EQ(w.write_record(), IO_OK);
  std::fflush(f.fp);
  const std::string bytes = f.contents();
  ASSERT_EQ(bytes.size(), 4u + 12 + 8 + 2 + 2 + 4 + 4 + 8);
  EXPECT_EQ(bytes.substr(0, 4), be32(28));
  EXPECT_EQ(bytes.substr(32, 4), be32(28));
  std::rewind(f.fp);
  binary_reader r(f.fp);
  int32_t m[3];
  double e = 0;
  int16_t g = 0;
  char t[6];
  ASSERT_EQ(r.read_record_exact(m, e, g, text(t)), IO_OK);
  EXPECT_EQ(m[2], 2147483647);
  EXPECT_EQ(e, d);
  EXPECT_EQ(g, -300);
  EXPECT_EQ(std::string(t, 6), "abcdef");
  ASSERT_EQ(r.read_record_exact(), IO_OK);
}

TEST(FortranUnits, ReadersFollowTheUnits) {
  test_pcf t;
  t.support_input(2061, "control.nl").support_input(2005, "clim.bin");
  t.write_text("control.nl", "    1\n    2\n");
  t.write_text("clim.bin", frame("L2P1C"));
  t.install();
  int32_t tu = 0, bu = 0;
  ASSERT_EQ(PGS_IO_Gen_OpenF(2061, PGSd_IO_Gen_RSeqFrm, 0, &tu, 1), PGS_S_SUCCESS);
  ASSERT_EQ(PGS_IO_Gen_OpenF(2005, PGSd_IO_Gen_RSeqUnf, 0, &bu, 1), PGS_S_SUCCESS);
  int32_t v = 0;
  ASSERT_EQ(text_unit(tu).read_record("(I5)", v), IO_OK);
  EXPECT_EQ(v, 1);
  // The same object serves the next call on the unit.
  EXPECT_EQ(text_unit(tu).record_number(), 1);
  char ver[5];
  ASSERT_EQ(binary_unit(bu).read_record(text(ver)), IO_OK);
  EXPECT_EQ(std::string(ver, 5), "L2P1C");
  // The wrong form, and a unit that is not open.
  EXPECT_EQ(binary_unit(tu).read_record(v), IO_ERROR_SYSTEM);
  EXPECT_NE(binary_unit(tu).error_text().find("is not open for unformatted reading"), std::string::npos);
  EXPECT_EQ(text_unit(149).read_record("(I5)", v), IO_ERROR_SYSTEM);
  EXPECT_EQ(text_unit(149).error_text(), "unit 149 is not open");
  // Closed and opened again: a fresh reader from the start of the file.
  ASSERT_EQ(PGS_IO_Gen_CloseF(tu), PGS_S_SUCCESS);
  int32_t again = 0;
  ASSERT_EQ(PGS_IO_Gen_OpenF(2061, PGSd_IO_Gen_RSeqFrm, 0, &again, 1), PGS_S_SUCCESS);
  ASSERT_EQ(again, tu);
  ASSERT_EQ(text_unit(again).read_record("(I5)", v), IO_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(text_unit(again).record_number(), 1);
  PGS_IO_Gen_CloseF(again);
  PGS_IO_Gen_CloseF(bu);
}

}  // namespace

namespace {

using namespace fortio;

TEST(FortranList, ValueFormsAndFaults) {
  struct {
    const char* input;
    io_stat expect;
    std::vector<double> want;   // 5 destinations starting at -1
  } cases[] = {
      {"1 2 3 4 5", IO_OK, {1, 2, 3, 4, 5}},
      {"1,,3 , ,5 extra values ignored", IO_OK, {1, -1, 3, -1, 5}},
      {",2", IO_OK, {-1, 2, 3, 4, 5}},   // a leading comma is a null; the rest from the next line
      {"2*7 2* 9", IO_OK, {7, 7, -1, -1, 9}},
      {"1.5d0 /", IO_OK, {1.5, -1, -1, -1, -1}},
      {"1\n,2\n3,\n4 5", IO_OK, {1, 2, 3, 4, 5}},   // a comma after a record end is the separator
      {"1e3 -.5 +2 1.5+3 .5D-1", IO_OK, {1000, -0.5, 2, 1500, 0.05}},
      {"6*1", IO_ERROR_DATA, {-1, -1, -1, -1, -1}},   // more repeats than destinations
      {"1 2 x", IO_ERROR_DATA, {1, 2, -1, -1, -1}},
      {"1 'two'", IO_ERROR_DATA, {1, -1, -1, -1, -1}},
      {"1 2", IO_END, {1, 2, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    std::string in = c.input;
    if (std::string(c.input) == ",2") in += "\n3 4 5";
    mem_file f(in + "\n");
    text_reader r(f.fp, "list.txt");
    double v[5] = {-1, -1, -1, -1, -1};
    EXPECT_EQ(r.read_list(v), c.expect) << c.input << ": " << r.error_text();
    for (int k = 0; k < 5; ++k) EXPECT_EQ(v[k], c.want[static_cast<size_t>(k)]) << c.input << " #" << k;
  }
  // Texts, logicals and integers; a quoted text goes on over a record end.
  mem_file f("'it''s' \"two\nlines\" bare,T .false. -7 12345678901\n");
  text_reader r(f.fp);
  std::string a, b;
  char c5[5];
  bool t = false;
  int32_t f32 = 1, n = 0;
  ASSERT_EQ(r.read_list(a, b, text(c5), t, logical32(f32), n), IO_OK) << r.error_text();
  EXPECT_EQ(a, "it's");
  EXPECT_EQ(b, "twolines");
  EXPECT_EQ(std::string(c5, 5), "bare ");
  EXPECT_TRUE(t);
  EXPECT_EQ(f32, 0);
  EXPECT_EQ(n, -7);
  int32_t too_big = 0;
  r.backspace();
  char c3[3];
  EXPECT_EQ(r.read_list(a, b), IO_OK);   // one value per record now: "lines" is not a text start
  EXPECT_EQ(r.read_list(text(c3)), IO_END);
  mem_file g("12345678901 toolong\n");
  text_reader q(g.fp);
  EXPECT_EQ(q.read_list(too_big), IO_ERROR_DATA);
  q.rewind();
  int64_t wide = 0;
  EXPECT_EQ(q.read_list(wide, text(c3)), IO_ERROR_TOO_LONG);
  EXPECT_EQ(wide, 12345678901);
}

TEST(FortranNamelist, GroupsNamesAndFaults) {
  const std::string file =
      "! control file\n"
      " &program_control solzang_limit = 85.5, USE_TRUE_PSURF = .true. /\n"
      " &clear_test_input_param\n"
      "   nch_sst_4um = 3, sst_chan_id_4um = 2101 2102, 2103 ! three channels\n"
      "   sst_chan_id_4um(5) = 9, sst_test_limit_4um(2) = 1.5E0\n"
      "   Wind_Speed = 1*\n"
      " &end\n"
      " &qc_nl sst_chan(3) = 7 sungd_thresh = 1.5d1 tsurf_min = -3 /\n";
  mem_file f(file);
  text_reader r(f.fp, "control.nl");
  float solzang = 0;
  int32_t use_true = 0;
  const nl_var program_control[] = {nl("solzang_limit", solzang), nl("use_true_psurf", logical32(use_true))};
  ASSERT_EQ(r.read_namelist("program_control", program_control), IO_OK) << r.error_text();
  EXPECT_EQ(solzang, 85.5f);
  EXPECT_EQ(use_true, 1);
  int32_t nch = 0, ids[5] = {0, 0, 0, 0, -1};
  float limit[2] = {-1, -1}, wind = 4;
  const nl_var clear[] = {nl("nch_sst_4um", nch), nl("sst_chan_id_4um", ids), nl("sst_test_limit_4um", limit),
                          nl("wind_speed", wind)};
  ASSERT_EQ(r.read_namelist("clear_test_input_param", clear), IO_OK) << r.error_text();
  EXPECT_EQ(nch, 3);
  EXPECT_EQ(ids[0], 2101);
  EXPECT_EQ(ids[2], 2103);
  EXPECT_EQ(ids[3], 0);   // absent: keeps its value
  EXPECT_EQ(ids[4], 9);
  EXPECT_EQ(limit[0], -1);
  EXPECT_EQ(limit[1], 1.5f);
  EXPECT_EQ(wind, 4);     // "1*" is one null value: the variable keeps its value
  // Groups are found in file order: one already passed is not found again.
  EXPECT_EQ(r.read_namelist("program_control", program_control), IO_END);
  EXPECT_NE(r.error_text().find("namelist group &program_control not found"), std::string::npos);

  struct {
    const char* group_text;
    io_stat expect;
    const char* message;
  } faults[] = {
      {" &g a = 1 b = 2 /", IO_ERROR_NAME, "\"b\" is not a member"},
      {" &g a(1) = 1 /", IO_ERROR_NAME, "subscript on the scalar a"},
      {" &g v(4) = 1 /", IO_ERROR_NAME, "does not suit v"},
      {" &g v(0) = 1 /", IO_ERROR_NAME, "does not suit v"},
      {" &g v(1,1) = 1 /", IO_ERROR_NAME, "does not suit v"},
      {" &g m(3,1) = 1 /", IO_ERROR_NAME, "does not suit m"},
      {" &g v = 1 2 3 4 /", IO_ERROR_DATA, "more values than v holds (3)"},
      {" &g v(2:3) = 3*1 /", IO_ERROR_DATA, "more values than v holds (2)"},
      {" &g a = 1 2 /", IO_ERROR_DATA, "more values than a holds (1)"},
      {" &g a = 2* /", IO_ERROR_DATA, "more values than a holds (1)"},   // two nulls for a scalar
      {" &g a = 1.5 /", IO_ERROR_DATA, "not an integer"},
      {" &g a 5 /", IO_ERROR_DATA, "'=' missing after a"},
      {" &g s = 'longer than six' /", IO_ERROR_TOO_LONG, "CHARACTER*6"},
      {" &g a = 1\n", IO_ERROR_RECORD, "the file ends inside namelist group &g"},
      {" &g a = 1 &h /", IO_ERROR_DATA, "not ended before &h"},
      {" &h a = 1 /", IO_END, "namelist group &g not found"},
  };
  for (const auto& c : faults) {
    mem_file g(std::string(c.group_text) + "\n");
    text_reader q(g.fp, "g.nl");
    int32_t a = 0;
    float v[3] = {}, m[4] = {};
    char s6[6];
    const nl_var vars[] = {nl("a", a), nl("v", v), nl2("m", m, 2, 2), nl("s", text(s6))};
    EXPECT_EQ(q.read_namelist("g", vars), c.expect) << c.group_text << ": " << q.error_text();
    EXPECT_NE(q.error_text().find(c.message), std::string::npos) << c.group_text << ": " << q.error_text();
  }
  // Every usual spelling of a logical.
  const char* spellings[] = {"T", "F", ".T.", ".f.", ".TRUE.", ".false.", "true", "False", "t,", ".Tomato"};
  const bool values[] = {true, false, true, false, true, false, true, false, true, true};
  for (size_t k = 0; k < std::size(spellings); ++k) {
    mem_file g(std::string(" &g flag = ") + spellings[k] + " n = 2 /\n");
    text_reader q(g.fp);
    bool flag = !values[k];
    int32_t n = 0;
    const nl_var vars[] = {nl("flag", flag), nl("n", n)};
    ASSERT_EQ(q.read_namelist("g", vars), IO_OK) << spellings[k] << ": " << q.error_text();
    EXPECT_EQ(flag, values[k]) << spellings[k];
    EXPECT_EQ(n, 2) << spellings[k];
  }
}

TEST(FortranWriter, ValuesThatDoNotFitAreRefused) {
  struct {
    const char* fmt;
    double x;
    int32_t n;
    const char* text;
    io_stat expect;
    const char* line;
  } cases[] = {
      {"(F6.2)", 123.456, 0, "", IO_OK, "123.46"},
      {"(F6.2)", 1234.5, 0, "", IO_ERROR_DATA, nullptr},
      {"(I3)", 0, -100, "", IO_ERROR_DATA, nullptr},
      {"(I4.3)", 0, -7, "", IO_OK, "-007"},
      {"(A3)", 0, 0, "abc   ", IO_OK, "abc"},     // trailing blanks may go
      {"(A3)", 0, 0, "abcd", IO_ERROR_DATA, nullptr},
      {"(E8.2)", 1e-120, 0, "", IO_OK, "0.10-119"},   // three exponent digits drop the letter
      {"(F6.2)", 0, 1, "", IO_ERROR_DATA, nullptr},   // F for an integer
  };
  for (const auto& c : cases) {
    mem_file f("");
    text_writer w(f.fp);
    io_stat s;
    const std::string fmt = c.fmt;
    if (fmt.find('I') != std::string::npos) s = w.write_record(c.fmt, c.n);
    else if (fmt.find('A') != std::string::npos) s = w.write_record(c.fmt, std::string(c.text));
    else if (std::string(c.fmt) == "(F6.2)" && c.n == 1) s = w.write_record(c.fmt, c.n);
    else s = w.write_record(c.fmt, c.x);
    EXPECT_EQ(s, c.expect) << c.fmt << ": " << w.error_text();
    EXPECT_EQ(f.contents(), c.line ? std::string(c.line) + "\n" : std::string()) << c.fmt;
  }
  // A write of several records is all or nothing.
  mem_file f("");
  text_writer w(f.fp);
  const float v[3] = {1, 2, 1e9f};
  EXPECT_EQ(w.write_record("(F8.1)", v), IO_ERROR_DATA);
  EXPECT_EQ(f.contents(), "");
  EXPECT_NE(w.error_text().find("does not fit F8.1"), std::string::npos) << w.error_text();
}

}  // namespace
