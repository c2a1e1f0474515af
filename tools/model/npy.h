// Arrays written as NumPy ".npy" files (format version 1.0, little-endian, C order), so that
// the truth of the synthetic data reads back with numpy.load and nothing else.
#pragma once
#include <cstdint>
#include <cstdio>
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

}  // namespace npy
