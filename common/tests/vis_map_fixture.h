// Test support of the VIS scene analysis: vegetation-index maps of the full size made as
// sparse files (only the bytes a test writes take room), in a test's temporary directory.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vis_scene.h"

class sparse_vegetation_map {
 public:
  // A map of `bytes` bytes (the full map by default), every pixel 0 until written.
  explicit sparse_vegetation_map(const std::string& path,
                                 off_t bytes = static_cast<off_t>(VIS_MAP_LINES) * VIS_MAP_SAMPLES)
      : path_(path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd_ >= 0 && ::ftruncate(fd_, bytes) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~sparse_vegetation_map() {
    if (fd_ >= 0) ::close(fd_);
  }
  sparse_vegetation_map(const sparse_vegetation_map&) = delete;
  sparse_vegetation_map& operator=(const sparse_vegetation_map&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Byte of pixel (line, sample), both 1-based.
  bool put(int32_t line, int32_t sample, uint8_t value) {
    const off_t at = static_cast<off_t>(line - 1) * VIS_MAP_SAMPLES + (sample - 1);
    return ::pwrite(fd_, &value, 1, at) == 1;
  }
  // Bytes of pixels (line, first_sample ...), one write.
  bool put_run(int32_t line, int32_t first_sample, const std::vector<uint8_t>& values) {
    const off_t at = static_cast<off_t>(line - 1) * VIS_MAP_SAMPLES + (first_sample - 1);
    return ::pwrite(fd_, values.data(), values.size(), at) == static_cast<ssize_t>(values.size());
  }

 private:
  std::string path_;
  int fd_ = -1;
};
