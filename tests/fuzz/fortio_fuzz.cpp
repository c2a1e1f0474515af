// Fuzz targets: the Fortran-style record files of level 2. FUZZ_FORTIO_BINARY 0: the text
// reader; the input is format texts, one per line, then a line "====" and the file. Each
// format reads the file's records into a mixed list (integers, reals, texts, logicals);
// then the file is read list-directed, as namelist groups bound to scalars, a vector and a
// 2-d array, line by line with a step back, and a format the file itself gives.
// FUZZ_FORTIO_BINARY 1: the unformatted reader; the input is the file, read record by record
// into typed lists, exactly, piece by piece, raw into a small buffer and stepping back.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fortran_io.h"
#include "fuzz_support.h"

#ifndef FUZZ_FORTIO_BINARY
#define FUZZ_FORTIO_BINARY 0
#endif

namespace {

using namespace fortio;

struct destinations {
  int32_t i[4] = {};
  int16_t h = 0;
  int64_t l = 0;
  int8_t b = 0;
  float f[3] = {};
  double d = 0.0;
  char c[8] = {};
  std::string s;
  int32_t flag = 0;
  std::vector<double> v = std::vector<double>(5);
  float m[3 * 4] = {};
};

#if FUZZ_FORTIO_BINARY == 0

void read_text(const std::string& formats, const std::string& file) {
  destinations x;
  FILE* fp = fuzz_stream(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  text_reader r(fp, "fuzz");
  size_t start = 0;
  int lines = 0;
  while (start < formats.size() && lines++ < 8) {
    size_t end = formats.find('\n', start);
    if (end == std::string::npos) end = formats.size();
    const format f(std::string_view(formats).substr(start, end - start));
    start = end + 1;
    r.rewind();
    for (int k = 0; k < 3; ++k) {
      if (r.read_record(f, x.i, x.f, text(x.c), x.d, logical32(x.flag), x.s) > IO_END) break;
      r.read_record(f, x.h, x.l, x.b, x.v);
    }
  }
  r.rewind();
  for (int k = 0; k < 4; ++k)
    if (r.read_list(x.i, x.d, text(x.c), logical32(x.flag), x.f, x.s, x.v) != IO_OK) break;
  const nl_var vars[] = {nl("i", x.i),       nl("h", x.h),           nl("d", x.d), nl("c", text(x.c)),
                         nl("s", x.s),       nl("flag", logical32(x.flag)), nl("v", x.v),
                         nl2("m", x.m, 3, 4), nl("f", x.f)};
  for (const char* group : {"grp", "other", "grp"}) {
    r.rewind();
    r.read_namelist(group, vars);
  }
  // Line by line, stepping back now and then; a line that names a format is used on the
  // next record.
  r.rewind();
  std::string line;
  for (int k = 0; k < 64; ++k) {
    if (r.read_line(line) != IO_OK) break;
    if (k % 5 == 4) r.backspace();
    if (!line.empty() && line[0] == '(') r.read_record(line, x.i, x.d, x.s);
  }
  r.skip_records(3);
  r.backspace();
  r.read_list(x.h, x.b);
  std::fclose(fp);
}

#else

void read_binary(const uint8_t* data, size_t size) {
  destinations x;
  FILE* fp = fuzz_stream(data, size);
  binary_reader r(fp, "fuzz");
  r.read_record(x.i, x.f, x.d, text(x.c));
  r.read_record_exact(x.h, x.l, x.b, logical32(x.flag));
  for (int k = 0; k < 64; ++k) {
    if (r.next_record() != IO_OK) break;
    int32_t n = 0;
    if (r.get(n) != IO_OK) continue;
    if (n > 0 && n <= 12 && r.get(std::span<float>(x.m, static_cast<size_t>(n))) != IO_OK) continue;
    r.get(x.d);
    r.skip_bytes(static_cast<size_t>(x.b < 0 ? -x.b : x.b));
    r.get(text(x.c));
  }
  r.backspace();
  r.backspace();
  unsigned char buf[16];
  size_t len = 0;
  r.read_raw(buf, sizeof buf, &len);
  r.rewind();
  r.skip_records(2);
  r.read_record(x.v);
  std::fclose(fp);
}

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if FUZZ_FORTIO_BINARY == 0
  std::string formats, file;
  fuzz_split(data, size, &formats, &file);
  read_text(formats, file);
#else
  read_binary(data, size);
#endif
  return 0;
}
