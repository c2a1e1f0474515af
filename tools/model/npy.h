// Arrays written as NumPy ".npy" files (format version 1.0, little-endian, C order), so that
// the truth of the synthetic data reads back with numpy.load and nothing else; and read back
// whole by the tools that pass arrays to each other.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace npy {

template <class T>
constexpr const char* descr() {
  if constexpr (std::is_same_v<T, double>) return "<f8";
  else if constexpr (std::is_same_v<T, float>) return "<f4";
  else if constexpr (std::is_same_v<T, uint16_t>) return "<u2";
  else if constexpr (std::is_same_v<T, int32_t>) return "<i4";
  else if constexpr (std::is_same_v<T, int8_t>) return "|i1";
  else if constexpr (std::is_same_v<T, uint8_t>) return "|u1";
  else static_assert(sizeof(T) == 0, "no npy type");
}

// Writes `data` (the product of `shape` elements) to `path`; false when the file cannot be
// written or the sizes disagree.
template <class T>
bool write(const std::string& path, const std::vector<size_t>& shape, const T* data, size_t count) {
  size_t n = 1;
  for (size_t d : shape) n *= d;
  if (n != count) return false;
  std::string dims;
  for (size_t d : shape) dims += std::to_string(d) + ",";
  if (shape.size() > 1) dims.pop_back();
  std::string header = "{'descr': '" + std::string(descr<T>()) + "', 'fortran_order': False, 'shape': (" + dims + "), }";
  // Magic (6) + version (2) + header length (2) + header, padded with blanks to a multiple of
  // 64 and ended by a newline.
  const size_t total = (10 + header.size() + 1 + 63) / 64 * 64;
  header.append(total - 10 - header.size() - 1, ' ');
  header += '\n';
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const unsigned char head[10] = {0x93, 'N', 'U', 'M', 'P', 'Y', 1, 0, static_cast<unsigned char>(header.size() & 0xFF),
                                  static_cast<unsigned char>(header.size() >> 8)};
  bool ok = std::fwrite(head, 1, 10, f) == 10 && std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
            (count == 0 || std::fwrite(data, sizeof(T), count, f) == count);
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

template <class T>
bool write(const std::string& path, const std::vector<size_t>& shape, const std::vector<T>& v) {
  return write(path, shape, v.data(), v.size());
}

// Reads a whole array of type T (C order, the exact type descriptor of T) into `values` and
// its dimensions into `shape`. False (and *error) for another type or layout, a header that
// cannot be read, or a data part whose size is not the product of the dimensions.
template <class T>
bool read(const std::string& path, std::vector<size_t>& shape, std::vector<T>& values, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail("cannot open");
  struct closer {
    FILE* f;
    ~closer() { std::fclose(f); }
  } keep{f};
  unsigned char head[10];
  if (std::fread(head, 1, 10, f) != 10 || std::memcmp(head, "\x93NUMPY", 6) != 0 || head[6] != 1)
    return fail("not a version-1 .npy file");
  const size_t hlen = head[8] | (static_cast<size_t>(head[9]) << 8);
  std::string h(hlen, ' ');
  if (std::fread(h.data(), 1, hlen, f) != hlen) return fail("short header");
  if (h.find("'descr': '" + std::string(descr<T>()) + "'") == std::string::npos ||
      h.find("'fortran_order': False") == std::string::npos)
    return fail(std::string("not a C-ordered array of type ") + descr<T>());
  const size_t a = h.find("'shape': ("), b = a == std::string::npos ? a : h.find(')', a);
  if (b == std::string::npos) return fail("no shape");
  shape.clear();
  size_t n = 1;
  for (size_t i = a + 10; i < b;) {
    while (i < b && (h[i] == ' ' || h[i] == ',')) ++i;
    if (i == b) break;
    size_t d = 0, digits = 0;
    for (; i < b && h[i] >= '0' && h[i] <= '9'; ++i, ++digits) {
      if (d > (SIZE_MAX - 9) / 10) return fail("a dimension too large");
      d = d * 10 + static_cast<size_t>(h[i] - '0');
    }
    if (digits == 0) return fail("a bad shape");
    if (d != 0 && n > SIZE_MAX / sizeof(T) / d) return fail("too many elements");
    shape.push_back(d);
    n *= d;
  }
  // The data part must hold exactly the elements the shape declares, before any is stored.
  const long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return fail("cannot find its size");
  const long end = std::ftell(f);
  if (end < here || static_cast<size_t>(end - here) != n * sizeof(T) || std::fseek(f, here, SEEK_SET) != 0)
    return fail("its data do not match its shape");
  values.resize(n);
  if (n > 0 && std::fread(values.data(), sizeof(T), n, f) != n) return fail("short data");
  return true;
}

}  // namespace npy
