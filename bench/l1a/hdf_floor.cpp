// The floor of the level-1A benchmark: the time HDF4 alone takes to write a given number of
// bytes as scientific data sets, with the same per-line pattern as the products (one
// SDwritedata per line of each file, files created and closed as the program does).
//
//   hdf_floor DIR [--repeat N] LINES:BYTES [LINES:BYTES ...]
//
// For each LINES:BYTES one file DIR/floor_<k>.hdf with one unsigned 16-bit data set of LINES
// rows holding BYTES bytes in all (rounded up to whole rows of whole values), written row by
// row. Prints "floor BYTES_WRITTEN WALL_S CPU_S" for the fastest of N repetitions (default 3)
// and removes the files.
#include <mfhdf.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct item {
  long lines, bytes;
};

// Writes the files once; returns the bytes of data written, or -1 on an HDF failure.
long write_all(const std::string& dir, const std::vector<item>& items, std::vector<uint16>& row) {
  long total = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    const long per_line = (items[k].bytes + items[k].lines * 2 - 1) / (items[k].lines * 2);   // values per row
    const std::string path = dir + "/floor_" + std::to_string(k) + ".hdf";
    const int32 sd = SDstart(path.c_str(), DFACC_CREATE);
    if (sd == FAIL) return -1;
    int32 dims[2] = {static_cast<int32>(items[k].lines), static_cast<int32>(per_line)};
    const int32 sds = SDcreate(sd, "counts", DFNT_UINT16, 2, dims);
    if (sds == FAIL) return -1;
    if (row.size() < static_cast<size_t>(per_line)) row.resize(per_line);
    for (long line = 0; line < items[k].lines; ++line) {
      for (long i = 0; i < per_line; ++i) row[i] = static_cast<uint16>(line * 7 + i);
      int32 start[2] = {static_cast<int32>(line), 0}, edge[2] = {1, static_cast<int32>(per_line)};
      if (SDwritedata(sds, start, nullptr, edge, row.data()) == FAIL) return -1;
    }
    if (SDendaccess(sds) == FAIL || SDend(sd) == FAIL) return -1;
    total += items[k].lines * per_line * 2;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hdf_floor DIR [--repeat N] LINES:BYTES [LINES:BYTES ...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  int repeat = 3;
  std::vector<item> items;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
      continue;
    }
    item it{};
    if (std::sscanf(a.c_str(), "%ld:%ld", &it.lines, &it.bytes) != 2 || it.lines < 1 || it.bytes < 1) {
      std::fprintf(stderr, "hdf_floor: \"%s\" is not LINES:BYTES\n", a.c_str());
      return 2;
    }
    items.push_back(it);
  }
  if (items.empty() || repeat < 1) return 2;
  std::vector<uint16> row;
  double best_wall = 1e30, best_cpu = 0;
  long bytes = 0;
  for (int r = 0; r < repeat; ++r) {
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    bytes = write_all(dir, items, row);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - c0;
    if (bytes < 0) {
      std::fprintf(stderr, "hdf_floor: HDF4 failed to write into %s\n", dir.c_str());
      return 1;
    }
    if (wall < best_wall) best_wall = wall, best_cpu = cpu;
  }
  for (size_t k = 0; k < items.size(); ++k) std::remove((dir + "/floor_" + std::to_string(k) + ".hdf").c_str());
  std::printf("floor %ld %.4f %.4f\n", bytes, best_wall, best_cpu);
  return 0;
}
