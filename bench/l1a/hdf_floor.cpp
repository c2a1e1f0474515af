// The floor of the level-1A and level-1B benchmarks: the time HDF4 alone takes to read the
// input products a program reads and to write a given number of bytes as scientific data sets,
// with the same per-line pattern as the products (one SDreaddata or SDwritedata per line of
// each file, files opened, created and closed as the program does).
//
//   hdf_floor DIR [--repeat N] [--read LINES:PATH ...] LINES:BYTES [LINES:BYTES ...]
//
// Each --read file is read whole: every scientific data set whose first dimension has LINES
// rows line by line, any other at once, and every table (Vdata) at once. For each
// LINES:BYTES one file DIR/floor_<k>.hdf with one unsigned 16-bit data set of LINES rows
// holding BYTES bytes in all (rounded up to whole rows of whole values), written row by row.
// Prints "floor BYTES_WRITTEN WALL_S CPU_S BYTES_READ" for the fastest of N repetitions
// (default 3) and removes the files it wrote.
#include <hdf.h>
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

struct input {
  long lines;
  std::string path;
};

// Reads every data set and table of the files once; returns the bytes of data read, or -1 on
// an HDF failure.
long read_all(const std::vector<input>& inputs, std::vector<char>& buf) {
  long total = 0;
  for (const input& in : inputs) {
    const int32 sd = SDstart(in.path.c_str(), DFACC_READ);
    if (sd == FAIL) return -1;
    int32 count = 0, attrs = 0;
    if (SDfileinfo(sd, &count, &attrs) == FAIL) return -1;
    for (int32 i = 0; i < count; ++i) {
      const int32 sds = SDselect(sd, i);
      char name[H4_MAX_NC_NAME];
      int32 rank = 0, dims[H4_MAX_VAR_DIMS], type = 0, n_attrs = 0;
      if (sds == FAIL || SDgetinfo(sds, name, &rank, dims, &type, &n_attrs) == FAIL) return -1;
      if (SDiscoordvar(sds) || rank < 1) {
        SDendaccess(sds);
        continue;
      }
      long row = DFKNTsize(type);   // bytes of one row (of the first dimension)
      for (int32 d = 1; d < rank; ++d) row *= dims[d];
      const bool by_line = dims[0] == in.lines;
      const long rows = by_line ? 1 : dims[0];
      if (buf.size() < static_cast<size_t>(row * rows)) buf.resize(row * rows);
      int32 start[H4_MAX_VAR_DIMS] = {}, edge[H4_MAX_VAR_DIMS];
      for (int32 d = 0; d < rank; ++d) edge[d] = dims[d];
      edge[0] = static_cast<int32>(rows);
      for (long line = 0; line < (by_line ? dims[0] : 1); ++line) {
        start[0] = static_cast<int32>(line);
        if (SDreaddata(sds, start, nullptr, edge, buf.data()) == FAIL) return -1;
        total += row * rows;
      }
      if (SDendaccess(sds) == FAIL) return -1;
    }
    if (SDend(sd) == FAIL) return -1;
    const int32 file = Hopen(in.path.c_str(), DFACC_READ, 0);
    if (file == FAIL || Vstart(file) == FAIL) return -1;
    for (int32 ref = VSgetid(file, -1); ref != FAIL; ref = VSgetid(file, ref)) {
      const int32 vd = VSattach(file, ref, "r");
      if (vd == FAIL) return -1;
      char fields[VSFIELDMAX * FIELDNAMELENMAX + 1] = "";
      int32 records = 0, size = 0;
      if (VSinquire(vd, &records, nullptr, fields, &size, nullptr) == FAIL) return -1;
      if (records > 0 && size > 0 && fields[0] != '\0') {
        if (buf.size() < static_cast<size_t>(records) * size) buf.resize(static_cast<size_t>(records) * size);
        if (VSsetfields(vd, fields) == FAIL ||
            VSread(vd, reinterpret_cast<uint8*>(buf.data()), records, FULL_INTERLACE) != records)
          return -1;
        total += static_cast<long>(records) * size;
      }
      VSdetach(vd);
    }
    if (Vend(file) == FAIL || Hclose(file) == FAIL) return -1;
  }
  return total;
}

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
    std::fprintf(stderr, "usage: hdf_floor DIR [--repeat N] [--read LINES:PATH ...] LINES:BYTES [LINES:BYTES ...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  int repeat = 3;
  std::vector<item> items;
  std::vector<input> inputs;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
      continue;
    }
    if (a == "--read" && i + 1 < argc) {
      const std::string v = argv[++i];
      const size_t colon = v.find(':');
      input in{colon == std::string::npos ? 0 : std::atol(v.substr(0, colon).c_str()),
               colon == std::string::npos ? "" : v.substr(colon + 1)};
      if (in.lines < 1 || in.path.empty()) {
        std::fprintf(stderr, "hdf_floor: \"%s\" is not LINES:PATH\n", v.c_str());
        return 2;
      }
      inputs.push_back(in);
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
  std::vector<char> buf;
  double best_wall = 1e30, best_cpu = 0;
  long bytes = 0, read_bytes = 0;
  auto remove_files = [&] {
    for (size_t k = 0; k < items.size(); ++k) std::remove((dir + "/floor_" + std::to_string(k) + ".hdf").c_str());
  };
  for (int r = 0; r < repeat; ++r) {
    remove_files();   // every run writes new files, as the program's runs do
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    read_bytes = read_all(inputs, buf);
    if (read_bytes < 0) {
      std::fprintf(stderr, "hdf_floor: HDF4 failed to read an input\n");
      return 1;
    }
    bytes = write_all(dir, items, row);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpu_seconds() - c0;
    if (bytes < 0) {
      std::fprintf(stderr, "hdf_floor: HDF4 failed to write into %s\n", dir.c_str());
      return 1;
    }
    if (wall < best_wall) best_wall = wall, best_cpu = cpu;
  }
  remove_files();
  std::printf("floor %ld %.4f %.4f %ld\n", bytes, best_wall, best_cpu, read_bytes);
  return 0;
}
