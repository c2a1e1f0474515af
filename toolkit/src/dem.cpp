// Elevation model: the tile sets of each (resolution tag, layer), opened by count, mapped
// into memory, and the size, region and point reads over them.
//
// A set keeps its tiles in listing order and a coarse index of 5-degree bins (36 x 72), each
// bin listing the tiles that touch it, so that a read visits only the tiles near its cells.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pgs_dem.h"
#include "pgs_pc.h"
#include "pgs_smf.h"
#include "text_line.h"

namespace {

// The lattice index runs from 90 degrees north and 180 degrees west, so bin row 0 covers latitudes
// 90 to 85 and bin column 0 longitudes -180 to -175. Whatever the cell size of a set, the bins
// stay the same, which is why two sets of different resolution can share the same bin arithmetic.
constexpr int k_bin_rows = 36;
constexpr int k_bin_cols = 72;
// Points within this fraction of a cell of a cell boundary count as on it.
constexpr double k_edge_eps = 1e-9;

// One mapped data file placed on the lattice of its set: row0 and col0 are the global cell of its
// north-west corner. The struct has no destructor, so copying it into the tiles vector is
// harmless, but whoever drops it must unmap map_base first; release_set does this.
struct dem_tile {
  std::string path;
  int32_t row0 = 0, col0 = 0, rows = 0, cols = 0;
  const uint8_t* data = nullptr;
  void* map_base = nullptr;
  size_t map_bytes = 0;
  bool swap = false;        // stored in the other byte order
  bool has_nodata = false;
  int32_t nodata = 0;
  // Values need a conversion on the way out (byte order or a NODATA other than the fill).
  bool convert = false;
};

// One elevation or land/water layer at one resolution. While count is above zero the reads use
// everything here without a lock, so nothing may change it until the last close. grid_cols of 0
// means that no tile has fixed the lattice yet.
struct dem_set {
  int32_t tag = 0;
  int32_t layer = 0;
  int32_t bytes = 0;
  std::atomic<int32_t> count{0};   // opens not yet closed (the reads test it, maybe on other threads)
  double lat_step = 0.0;      // cell height, degrees
  double lon_step = 0.0;      // cell width, degrees
  int32_t grid_rows = 0;      // cells of the global lattice
  int32_t grid_cols = 0;
  std::vector<dem_tile> tiles;
  std::vector<std::vector<int32_t>> bins;   // k_bin_rows * k_bin_cols
};

// [tag 2, tag 4] x [elevation, land/water]
dem_set g_sets[2][2];
// Scratch of the region read: candidate tiles and their visit marks (no allocation per call
// once grown). Per thread: the reads of an open set only read the set, and may come from
// several threads at once.
thread_local std::vector<int32_t> g_candidates;
// A tile counts as visited in the current region read when its mark equals g_mark, so raising
// g_mark by one clears the marks without touching them. The marks are indexed by tile number alone
// and may serve a different set on each call.
thread_local std::vector<uint32_t> g_marks;
thread_local uint32_t g_mark = 0;
// Opening and closing (which load and release sets) one caller at a time.
std::mutex g_open_lock;

int tag_index(int32_t tag) { return tag == PGSd_DEM_TAG2 ? 0 : tag == PGSd_DEM_TAG4 ? 1 : -1; }
int layer_index(int32_t layer) { return layer == PGSd_DEM_ELEV ? 0 : layer == PGSd_DEM_WATER_LAND ? 1 : -1; }

// Returns null for an unknown tag or layer. Code that dereferences the result directly relies on
// check_list or the first loop of open_close having tested the same pair before.
dem_set* find_set(int32_t tag, int32_t layer) {
  const int t = tag_index(tag), l = layer_index(layer);
  if (t < 0 || l < 0) return nullptr;
  return &g_sets[t][l];
}

// The value the reads hand out where there is no data, whatever NODATA a tile itself uses. The
// search through further resolutions is driven by comparing with it.
int32_t layer_fill(int32_t layer) { return layer == PGSd_DEM_ELEV ? PGSd_DEM_FILL_ELEV : PGSd_DEM_FILL_WATER_LAND; }

void log_reason(pgs_status code, const char* module, const std::string& text) {
  PGS_SMF_SetDynamicMsg(code, text.c_str(), module);
}

// Unmaps before clearing, since the tiles hold the only record of their mappings. Zeroing the
// lattice matters as much: the next load takes its cell size from its first tile only when
// grid_cols is 0. It also serves to undo a load that failed halfway, with some tiles already
// mapped.
void release_set(dem_set& s) {
  for (auto& t : s.tiles)
    if (t.map_base) munmap(t.map_base, t.map_bytes);
  s.tiles.clear();
  s.bins.clear();
  s.count = 0;
  s.lat_step = s.lon_step = 0.0;
  s.grid_rows = s.grid_cols = 0;
}

// ---- tile headers -------------------------------------------------------------------------

std::string header_path(const std::string& bil) {
  // The dot counts only when it comes after the last slash, so a dot in a directory name is not
  // taken for an extension: "/a.b/tile" gives "/a.b/tile.hdr", and "/a/tile.bil" gives
  // "/a/tile.hdr".
  const size_t slash = bil.find_last_of('/');
  const size_t dot = bil.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return bil.substr(0, dot) + ".hdr";
  return bil + ".hdr";
}

// The defaults double as "not given" marks: load_tile rejects -1 for the required counts and NAN
// for the coordinates, and skips the comparison for optional keys still at -1. The bands, type,
// byte order and layout defaults are values it accepts, so those keys may be left out.
struct tile_header {
  long long rows = -1, cols = -1, bands = 1, bits = -1;
  std::string pixeltype = "SIGNEDINT", byteorder = "I", layout = "BIL";
  double ulx = NAN, uly = NAN, xdim = NAN, ydim = NAN;
  bool has_nodata = false;
  double nodata = 0.0;
  long long skip = 0, bandrowbytes = -1, totalrowbytes = -1;
  long long dem_layer = -1, dem_resolution = -1;
};

// Accepts the text only if all of it is one finite number: "12x" fails on the character left over,
// "1e999" on the range error and "nan" on the finite test. errno is cleared first because strtod
// sets it on failure but does not reset it on success.
bool parse_number(const std::string& text, double* v) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double d = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(d)) return false;
  *v = d;
  return true;
}

// Base 10 is fixed, so a leading zero does not switch to octal: "010" is 10. As with parse_number,
// the target keeps its old value on failure.
bool parse_integer(const std::string& text, long long* v) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *v = n;
  return true;
}

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char above 127 can be.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads "KEY value" lines; unknown keys are ignored. Returns "" or the reason it fails.
std::string read_header(const std::string& path, tile_header* h) {
  // Errors leave the loop through err rather than returning, so that the single fclose after it
  // runs on every path once the file is open.
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return "cannot open " + path + ": " + std::strerror(errno);
  char line[512];
  int lineno = 0;
  std::string err;
  while (err.empty()) {
    const text_line_status ls = text_line_read(f, line, sizeof line - 2, text_line_long::refuse);
    if (ls == TEXT_LINE_END) break;
    ++lineno;
    if (ls != TEXT_LINE_OK) {
      err = "line " + std::to_string(lineno) + " " + text_line_problem(ls);
      break;
    }
    char key[64] = "", value[256] = "", extra[8] = "";
    // The third field exists only to catch surplus words: a proper line yields 2, "NROWS 10 20"
    // yields 3 and a lone key yields 1. The widths are one less than the buffers, leaving room for
    // the terminator.
    const int n = std::sscanf(line, "%63s %255s %7s", key, value, extra);
    // This test comes before the count check, so blank lines and comments of any number of words
    // pass.
    if (n <= 0 || key[0] == '#') continue;
    const std::string k = upper(key), v = value;
    if (n != 2) {
      err = "line " + std::to_string(lineno) + " is not \"KEY value\"";
      break;
    }
    bool ok = true;
    if (k == "NROWS") ok = parse_integer(v, &h->rows);
    else if (k == "NCOLS") ok = parse_integer(v, &h->cols);
    else if (k == "NBANDS") ok = parse_integer(v, &h->bands);
    else if (k == "NBITS") ok = parse_integer(v, &h->bits);
    else if (k == "PIXELTYPE") h->pixeltype = upper(v);
    else if (k == "BYTEORDER") h->byteorder = upper(v);
    else if (k == "LAYOUT") h->layout = upper(v);
    else if (k == "ULXMAP") ok = parse_number(v, &h->ulx);
    else if (k == "ULYMAP") ok = parse_number(v, &h->uly);
    else if (k == "XDIM") ok = parse_number(v, &h->xdim);
    else if (k == "YDIM") ok = parse_number(v, &h->ydim);
    else if (k == "NODATA") ok = h->has_nodata = parse_number(v, &h->nodata);
    else if (k == "SKIPBYTES") ok = parse_integer(v, &h->skip);
    else if (k == "BANDROWBYTES") ok = parse_integer(v, &h->bandrowbytes);
    else if (k == "TOTALROWBYTES") ok = parse_integer(v, &h->totalrowbytes);
    else if (k == "DEMLAYER") ok = parse_integer(v, &h->dem_layer);
    else if (k == "DEMRESOLUTION") ok = parse_integer(v, &h->dem_resolution);
    if (!ok) err = "line " + std::to_string(lineno) + ": bad value of " + k;
  }
  std::fclose(f);
  return err.empty() ? err : path + ": " + err;
}

// Most cells of the global lattice along a parallel or a meridian (2^30).
constexpr long long k_max_grid_cells = 1LL << 30;

// Lattice index of a coordinate that must sit on it (within a thousandth of a cell); none
// for an offset beyond 2^52 cells either way (far off any lattice of the globe, and beyond
// the range of the index).
bool on_lattice(double offset_cells, long long* index) {
  // The tolerance absorbs cell sizes written with limited decimals: 360 / 0.008333333333 is about
  // 43200.0000017 and becomes 43200. The first test is written as a negated "less than" so that
  // NaN fails it too.
  const double r = std::round(offset_cells);
  if (!(std::fabs(r) < 0x1p52) || std::fabs(offset_cells - r) > 1e-3) return false;
  *index = static_cast<long long>(r);
  return true;
}

// Checks a tile's header against its set and maps its data. Returns "" or the reason.
std::string load_tile(dem_set& s, const std::string& bil, dem_tile* t) {
  tile_header h;
  const std::string hdr = header_path(bil);
  std::string err = read_header(hdr, &h);
  if (!err.empty()) return err;
  auto bad = [&](const std::string& why) { return hdr + ": " + why; };
  // The upper limit keeps the later products well inside 64 bits: 10^7 rows of 10^7 two-byte
  // values are 2 x 10^14 bytes.
  if (h.rows < 1 || h.cols < 1 || h.rows > 10000000 || h.cols > 10000000) return bad("NROWS and NCOLS must be positive");
  if (h.bands != 1) return bad("NBANDS must be 1");
  if (h.bits != 8 * s.bytes) return bad("NBITS must be " + std::to_string(8 * s.bytes) + " for this layer");
  if (h.pixeltype != "SIGNEDINT") return bad("PIXELTYPE must be SIGNEDINT");
  if (h.byteorder != "I" && h.byteorder != "M") return bad("BYTEORDER must be I or M");
  if (h.layout != "BIL" && h.layout != "BIP" && h.layout != "BSQ") return bad("LAYOUT must be BIL");
  if (h.skip != 0) return bad("SKIPBYTES is not supported");
  const long long row_bytes = h.cols * s.bytes;
  // Padding is refused because the reads find a value by row times columns alone, which holds only
  // when rows follow each other without gaps.
  if ((h.bandrowbytes >= 0 && h.bandrowbytes != row_bytes) || (h.totalrowbytes >= 0 && h.totalrowbytes != row_bytes))
    return bad("padded rows are not supported");
  if (h.dem_layer >= 0 && h.dem_layer != s.layer) return bad("DEMLAYER is " + std::to_string(h.dem_layer));
  if (h.dem_resolution >= 0 && h.dem_resolution != s.tag)
    return bad("DEMRESOLUTION is " + std::to_string(h.dem_resolution));
  if (!std::isfinite(h.ulx) || !std::isfinite(h.uly) || !(h.xdim > 0) || !(h.ydim > 0) || h.xdim > 180 || h.ydim > 90)
    return bad("ULXMAP, ULYMAP, XDIM and YDIM must be given (XDIM, YDIM positive)");
  // Lattice of the set: the first tile fixes the cell size, the others must agree.
  if (s.grid_cols == 0) {
    // The set's lattice is written here before the rest of the tile has been checked. If a later
    // check fails, load_set releases the set and so clears it again.
    long long gc = 0, gr = 0;
    if (!on_lattice(360.0 / h.xdim, &gc) || !on_lattice(180.0 / h.ydim, &gr) || gc < 1 || gr < 1)
      return bad("XDIM and YDIM must divide 360 and 180 degrees evenly");
    // Cell indices, and sums of two of them across 180 degrees, are 32-bit numbers.
    if (gc > k_max_grid_cells || gr > k_max_grid_cells)
      return bad("XDIM and YDIM make more than " + std::to_string(k_max_grid_cells) + " cells around the globe");
    // With at most 2^30 cells, a first column of up to 2^30 - 1 plus a width of up to 2^30 gives
    // 2^31 - 1, the largest int32_t.
    s.grid_cols = static_cast<int32_t>(gc);
    s.grid_rows = static_cast<int32_t>(gr);
    // The step is recomputed from the whole number of cells instead of taken from the header, so
    // that a rounded XDIM does not build up an error across the globe.
    s.lon_step = 360.0 / static_cast<double>(gc);
    s.lat_step = 180.0 / static_cast<double>(gr);
  } else if (std::fabs(h.xdim - s.lon_step) > 1e-9 * s.lon_step || std::fabs(h.ydim - s.lat_step) > 1e-9 * s.lat_step) {
    return bad("XDIM and YDIM differ from the first tile of the set");
  }
  long long c0 = 0, r0 = 0;
  // The header gives the centre of the north-west cell, hence the half cell taken off: with
  // 1-degree cells a ULXMAP of -179.5 gives 0.5 - 0.5 = column 0, and a ULYMAP of 88.5 gives 1.5 -
  // 0.5 = row 1.
  if (!on_lattice((h.ulx + 180.0) / s.lon_step - 0.5, &c0) || !on_lattice((90.0 - h.uly) / s.lat_step - 0.5, &r0))
    return bad("ULXMAP and ULYMAP are not cell centres of the global grid");
  if (c0 < 0 || r0 < 0 || c0 + h.cols > s.grid_cols || r0 + h.rows > s.grid_rows)
    return bad("the tile reaches beyond 90 degrees or across 180 degrees");

  const size_t need = static_cast<size_t>(h.rows) * static_cast<size_t>(row_bytes);
  const int fd = ::open(bil.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + bil + ": " + std::strerror(errno);
  struct stat st{};
  // The size must be checked before mapping: mmap accepts a length beyond the end of the file, and
  // touching pages past that end later raises SIGBUS instead of an error code. A longer file is
  // accepted and its surplus ignored.
  if (fstat(fd, &st) != 0 || static_cast<unsigned long long>(st.st_size) < need) {
    ::close(fd);
    return bil + ": holds fewer bytes than NROWS x NCOLS values (" + std::to_string(need) + ")";
  }
  // The mapping stays valid after the descriptor is closed, so an open set holds no file
  // descriptors, however many tiles it has.
  void* m = mmap(nullptr, need, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (m == MAP_FAILED) return "cannot map " + bil + ": " + std::strerror(errno);

  t->path = bil;
  t->row0 = static_cast<int32_t>(r0);
  t->col0 = static_cast<int32_t>(c0);
  t->rows = static_cast<int32_t>(h.rows);
  t->cols = static_cast<int32_t>(h.cols);
  t->map_base = m;
  t->map_bytes = need;
  t->data = static_cast<const uint8_t*>(m);
  const bool little = std::endian::native == std::endian::little;
  // Single-byte layers never swap. For two-byte values, "I" means little-endian, so on a
  // little-endian machine only "M" tiles are swapped.
  t->swap = s.bytes == 2 && ((h.byteorder == "I") != little);
  // A NODATA outside the value range matches nothing.
  const double lo = s.bytes == 2 ? -32768.0 : -128.0, hi = s.bytes == 2 ? 32767.0 : 127.0;
  // Dropping a NODATA that no stored value can equal also keeps the cast below in range: -9999 in
  // a one-byte tile, or 0.5 in either layer, turns the test off.
  t->has_nodata = h.has_nodata && h.nodata >= lo && h.nodata <= hi && h.nodata == std::floor(h.nodata);
  t->nodata = t->has_nodata ? static_cast<int32_t>(h.nodata) : 0;
  // When this is false the stored bytes are already the output values, and copy_segment can use
  // memcpy. A NODATA equal to the layer's fill needs no conversion, as it comes out right by
  // itself.
  t->convert = t->swap || (t->has_nodata && t->nodata != layer_fill(s.layer));
  return "";
}

int bin_of_row(const dem_set& s, int32_t r) {
  // Widened to 64 bits because a row near 2^30 times 36 exceeds 32 bits. For r from 0 to grid_rows
  // - 1 the result is 0 to 35: with 21600 rows, row 599 is in bin 0 and row 600 in bin 1.
  return static_cast<int>(static_cast<int64_t>(r) * k_bin_rows / s.grid_rows);
}
int bin_of_col(const dem_set& s, int32_t c) {
  return static_cast<int>(static_cast<int64_t>(c) * k_bin_cols / s.grid_cols);
}

// Needs tag, layer and bytes set and the set empty, which open_close sees to. It either loads all
// listed tiles or leaves the set released, with the reason logged; the count is left to the
// caller.
pgs_status load_set(dem_set& s) {
  const char* module = "PGS_DEM_Open";
  const int32_t lid = pgs_dem_lid(s.tag, s.layer);
  int32_t n = 0;
  if (PGS_PC_GetNumberOfFiles(lid, &n) != PGS_S_SUCCESS || n < 1) {
    log_reason(PGSDEM_E_CANNOT_ACCESS_DATA, module,
               "resolution " + std::to_string(s.tag) + " layer " + std::to_string(s.layer) +
                   ": the process-control file lists no tile under logical identifier " + std::to_string(lid));
    return PGSDEM_E_CANNOT_ACCESS_DATA;
  }
  std::string err;
  for (int32_t v = 1; v <= n && err.empty(); ++v) {
    char path[PGS_PC_PATH_MAX];
    // A copy goes to the call, which takes the version by pointer, so the loop counter cannot be
    // altered by it.
    int32_t version = v;
    if (PGS_PC_GetReference(lid, &version, path) != PGS_S_SUCCESS) {
      err = "logical identifier " + std::to_string(lid) + " has no version " + std::to_string(v);
      break;
    }
    dem_tile t;
    err = load_tile(s, path, &t);
    if (err.empty()) s.tiles.push_back(t);
  }
  if (!err.empty()) {
    log_reason(PGSDEM_E_CANNOT_ACCESS_DATA, module,
               "resolution " + std::to_string(s.tag) + " layer " + std::to_string(s.layer) + ": " + err);
    release_set(s);
    return PGSDEM_E_CANNOT_ACCESS_DATA;
  }
  s.bins.assign(k_bin_rows * k_bin_cols, {});
  // Tiles are added in rising index, so each bin lists its tiles in listing order. cell_value
  // depends on this to let the first listed tile win where tiles overlap.
  for (int32_t i = 0; i < static_cast<int32_t>(s.tiles.size()); ++i) {
    const dem_tile& t = s.tiles[i];
    for (int br = bin_of_row(s, t.row0); br <= bin_of_row(s, t.row0 + t.rows - 1); ++br)
      for (int bc = bin_of_col(s, t.col0); bc <= bin_of_col(s, t.col0 + t.cols - 1); ++bc)
        s.bins[br * k_bin_cols + bc].push_back(i);
  }
  return PGS_S_SUCCESS;
}

// ---- values ----------------------------------------------------------------------------

// Value of tile cell (r, c) (tile-relative) as the layer's value, fill for NODATA.
inline int32_t tile_value(const dem_set& s, const dem_tile& t, int32_t r, int32_t c) {
  // Computed in size_t, since the cell count of a large tile can exceed 32 bits.
  const size_t k = static_cast<size_t>(r) * static_cast<size_t>(t.cols) + static_cast<size_t>(c);
  int32_t v;
  if (s.bytes == 2) {
    uint16_t u;
    std::memcpy(&u, t.data + 2 * k, 2);
    // The swap is done on the unsigned value and the sign applied afterwards: stored 0xFEFF
    // becomes 0xFFFE, which is -2. NODATA is compared only after that, as the header gives it as a
    // plain number.
    if (t.swap) u = static_cast<uint16_t>((u >> 8) | (u << 8));
    v = static_cast<int16_t>(u);
  } else {
    v = static_cast<int8_t>(t.data[k]);
  }
  if (t.has_nodata && v == t.nodata) return layer_fill(s.layer);
  return v;
}

// Cell of a point on the set's lattice.
int32_t row_of(const dem_set& s, double lat) {
  // A boundary belongs to the cell south of it: with 1-degree cells, latitude 89 is in row 1. The
  // small addition keeps a quotient such as 0.9999999999 from falling into row 0. Latitude -90
  // gives 180, and the clamp brings it back to the last row, 179.
  const double x = std::floor((90.0 - lat) / s.lat_step + k_edge_eps);
  return static_cast<int32_t>(std::clamp(x, 0.0, static_cast<double>(s.grid_rows - 1)));
}
int32_t col_of(const dem_set& s, double lon) {
  double x = std::floor((lon + 180.0) / s.lon_step + k_edge_eps);
  // Longitude 180 is the same meridian as -180, so it goes to column 0 rather than being clamped
  // to the last column. A box that ends at 180 needs the last column instead, and span_of handles
  // that itself.
  if (x >= s.grid_cols) x -= s.grid_cols;
  return static_cast<int32_t>(std::clamp(x, 0.0, static_cast<double>(s.grid_cols - 1)));
}

// Value of global cell (r, c): the first listed tile that holds it, else fill.
int32_t cell_value(const dem_set& s, int32_t r, int32_t c) {
  // The first tile holding the cell decides, even if its value there is NODATA: the result is then
  // fill and no overlapping tile is tried. copy_region follows the same rule, so point and region
  // reads agree.
  for (int32_t i : s.bins[bin_of_row(s, r) * k_bin_cols + bin_of_col(s, c)]) {
    const dem_tile& t = s.tiles[i];
    if (r >= t.row0 && r < t.row0 + t.rows && c >= t.col0 && c < t.col0 + t.cols)
      return tile_value(s, t, r - t.row0, c - t.col0);
  }
  return layer_fill(s.layer);
}

double wrap_lon(double lon) {
  // Both -180 and 180 pass unchanged, because span_of tells a box ending at 180 from one starting
  // at -180. Others are folded: 190 gives fmod(370, 360) - 180 = -170, and -190 gives -10 + 360 -
  // 180 = 170.
  if (lon >= -180.0 && lon <= 180.0) return lon;
  lon = std::fmod(lon + 180.0, 360.0);
  if (lon < 0) lon += 360.0;
  return lon - 180.0;
}

// The region of a box on a set's lattice: first row and column, counts.
struct region_span {
  // Columns may run past the last grid column, in which case col0 + cols exceeds grid_cols and the
  // remainder continues from column 0.
  int32_t row0, rows, col0, cols;
};

// Corner 0 is the north-west one and corner 1 the south-east one, so latitude must not rise
// between them, while a west longitude greater than the east one is valid and means a box across
// 180 degrees. Callers use the wrapped longitudes in lon_out from then on.
pgs_status check_box(const double latitude[2], const double longitude[2], double lon_out[2]) {
  if (!latitude || !longitude) return PGSDEM_E_BAD_ARGUMENT;
  for (int i = 0; i < 2; ++i) {
    if (!std::isfinite(latitude[i]) || latitude[i] < -90.0 || latitude[i] > 90.0) return PGSDEM_E_BAD_ARGUMENT;
    if (!std::isfinite(longitude[i])) return PGSDEM_E_BAD_ARGUMENT;
    lon_out[i] = wrap_lon(longitude[i]);
  }
  if (latitude[0] < latitude[1]) return PGSDEM_E_BAD_ARGUMENT;
  return PGS_S_SUCCESS;
}

region_span span_of(const dem_set& s, const double latitude[2], const double lon[2]) {
  region_span r{};
  r.row0 = row_of(s, latitude[0]);
  r.rows = row_of(s, latitude[1]) - r.row0 + 1;
  double west = lon[0];
  const double east = lon[1];
  // A west edge at 180 degrees is the west edge of column 0.
  if (west >= 180.0 && east < 180.0) west = -180.0;
  r.col0 = col_of(s, west);
  if (west <= east) {
    // A box ending at 180 degrees ends in the last column (unless it is that meridian alone).
    const int32_t ce = (east >= 180.0 && west < 180.0) ? s.grid_cols - 1 : col_of(s, east);
    // The lower limit of 1 covers an east edge so close to 180 that the edge tolerance sends it to
    // column 0, which would make the count negative.
    r.cols = std::max(ce - r.col0 + 1, 1);
  } else {
    // Across 180 degrees with 1-degree cells, west 170 and east -170 give 360 - 350 + 10 + 1 = 21
    // columns. When both edges lie in one column, such as west 10.7 and east 10.2, the sum is 361
    // and is capped so that no column appears twice.
    r.cols = std::min(s.grid_cols - r.col0 + col_of(s, east) + 1, s.grid_cols);
  }
  return r;
}

// Requires every listed tag to be known and open, not just the first; finish_region and
// PGS_DEM_GetPoint then dereference find_set for the later tags without a test. The first tag's
// set decides the lattice of a region.
pgs_status check_list(const int32_t resolutions[], int32_t n, int32_t layer, dem_set** first) {
  if (!resolutions || n < 1) return PGSDEM_E_BAD_ARGUMENT;
  for (int32_t i = 0; i < n; ++i) {
    dem_set* s = find_set(resolutions[i], layer);
    if (!s) return PGSDEM_E_IMPROPER_TAG;
    if (s->count < 1) return PGSDEM_E_CANNOT_ACCESS_DATA;
    if (i == 0) *first = s;
  }
  return PGS_S_SUCCESS;
}

// T must be as wide as the stored value (s.bytes), as the memcpy path counts its offset and length
// in sizeof(T). The n cells must lie within one tile row.
template <class T>
void copy_segment(const dem_set& s, const dem_tile& t, int32_t tr, int32_t tc, int32_t n, T* out) {
  if (!t.convert) {
    std::memcpy(out, t.data + (static_cast<size_t>(tr) * t.cols + tc) * sizeof(T), static_cast<size_t>(n) * sizeof(T));
    return;
  }
  for (int32_t j = 0; j < n; ++j) out[j] = static_cast<T>(tile_value(s, t, tr, tc + j));
}

// Copies the region of the first set into out (already sized rows x cols).
template <class T>
void copy_region(const dem_set& s, const region_span& sp, T* out) {
  const size_t total = static_cast<size_t>(sp.rows) * static_cast<size_t>(sp.cols);
  // Column ranges of the region in grid columns: one, or two across 180 degrees.
  struct col_range {
    int32_t c0, n, out0;
  } ranges[2];
  int nranges = 1;
  if (sp.col0 + sp.cols <= s.grid_cols) {
    ranges[0] = {sp.col0, sp.cols, 0};
  } else {
    // For col0 350 and 21 columns on a 360-column grid, the ranges are columns 350 to 359 written
    // from output column 0, and columns 0 to 10 written from output column 10.
    const int32_t first = s.grid_cols - sp.col0;
    ranges[0] = {sp.col0, first, 0};
    ranges[1] = {0, sp.cols - first, first};
    nranges = 2;
  }
  if (g_marks.size() < s.tiles.size()) g_marks.assign(s.tiles.size(), 0);
  // When the counter wraps to 0, old marks could equal new ones, and 0 is also the value of a
  // fresh mark. Clearing all marks and starting again at 1 avoids both.
  if (++g_mark == 0) {
    std::fill(g_marks.begin(), g_marks.end(), 0);
    g_mark = 1;
  }
  g_candidates.clear();
  const int br0 = bin_of_row(s, sp.row0), br1 = bin_of_row(s, sp.row0 + sp.rows - 1);
  for (int k = 0; k < nranges; ++k) {
    const int bc0 = bin_of_col(s, ranges[k].c0), bc1 = bin_of_col(s, ranges[k].c0 + ranges[k].n - 1);
    for (int br = br0; br <= br1; ++br)
      for (int bc = bc0; bc <= bc1; ++bc)
        for (int32_t i : s.bins[br * k_bin_cols + bc])
          if (g_marks[i] != g_mark) {
            g_marks[i] = g_mark;
            g_candidates.push_back(i);
          }
  }
  // Later tiles first, so that the first listed tile holds where tiles overlap.
  std::sort(g_candidates.begin(), g_candidates.end(), std::greater<int32_t>());
  // Fill where no tile holds the region (none to write when one tile holds all of it, the
  // usual case).
  bool covered = false;
  for (int32_t i : g_candidates) {
    const dem_tile& t = s.tiles[i];
    // Only a single tile holding every row and both column ranges counts as covering. Several
    // tiles that cover the region together still get the fill first, which costs time but does not
    // change the result.
    bool all = sp.row0 >= t.row0 && sp.row0 + sp.rows <= t.row0 + t.rows;
    for (int k = 0; k < nranges && all; ++k)
      all = ranges[k].c0 >= t.col0 && ranges[k].c0 + ranges[k].n <= t.col0 + t.cols;
    covered = covered || all;
  }
  if (!covered) std::fill(out, out + total, static_cast<T>(layer_fill(s.layer)));
  for (int32_t i : g_candidates) {
    const dem_tile& t = s.tiles[i];
    const int32_t r0 = std::max(sp.row0, t.row0), r1 = std::min(sp.row0 + sp.rows, t.row0 + t.rows);
    if (r0 >= r1) continue;
    for (int k = 0; k < nranges; ++k) {
      const int32_t c0 = std::max(ranges[k].c0, t.col0), c1 = std::min(ranges[k].c0 + ranges[k].n, t.col0 + t.cols);
      if (c0 >= c1) continue;
      for (int32_t r = r0; r < r1; ++r) {
        // The row offset is taken in region columns and widened before the multiplication. out0
        // shifts the second range behind the first, and the last term skips columns that lie west
        // of the tile.
        T* dst = out + static_cast<size_t>(r - sp.row0) * sp.cols + ranges[k].out0 + (c0 - ranges[k].c0);
        copy_segment(s, t, r - t.row0, c0 - t.col0, c1 - c0, dst);
      }
    }
  }
}

// Whether n values hold `value` (a loop the compiler turns into vector compares).
template <class T>
bool row_holds(const T* row, size_t n, T value) {
  uint32_t hits = 0;   // (32-bit lanes as before; fewer than 2^32 values in any region)
  for (size_t j = 0; j < n; ++j) hits += row[j] == value;
  return hits != 0;
}

// Smallest and largest of n >= 1 values (vector compares too).
template <class T>
void row_extremes(const T* row, size_t n, T* lo, T* hi) {
  T a = row[0], b = row[0];
  for (size_t j = 1; j < n; ++j) {
    a = std::min(a, row[j]);
    b = std::max(b, row[j]);
  }
  *lo = a;
  *hi = b;
}

// Completes what copy_region wrote: fills remaining gaps from the later resolutions, finds the
// extremes over the real values and picks the status. first_lat and first_lon must be the centre
// of the region's first cell, from which the other centres are stepped.
template <class T>
pgs_status finish_region(const int32_t resolutions[], int32_t n, const dem_set& s, const region_span& sp,
                         double first_lat, double first_lon, T* out, double extremes[2]) {
  const T fill = static_cast<T>(layer_fill(s.layer));
  bool any_fill = false, any_later = false;
  int32_t lo = 0, hi = 0;
  bool any = false;
  T rlo, rhi;
  // A region without fill (the usual one) needs only its extremes: one pass over all of it.
  const size_t total = static_cast<size_t>(sp.rows) * static_cast<size_t>(sp.cols);
  // With no fill there is nothing to look up, so the later resolutions are not consulted and the
  // status is plain success even if several were given.
  if (total > 0 && !row_holds(out, total, fill)) {
    row_extremes(out, total, &rlo, &rhi);
    if (extremes) {
      extremes[0] = rlo;
      extremes[1] = rhi;
    }
    return PGS_S_SUCCESS;
  }
  for (int32_t i = 0; i < sp.rows; ++i) {
    T* row = out + static_cast<size_t>(i) * sp.cols;
    // A row without fill needs only its extremes.
    if (sp.cols > 0 && !row_holds(row, static_cast<size_t>(sp.cols), fill)) {
      row_extremes(row, static_cast<size_t>(sp.cols), &rlo, &rhi);
      // The first real value seeds both extremes; starting from the initial 0 would report a
      // minimum of 0 for a region lying wholly above sea level.
      if (!any) lo = hi = rlo;
      lo = std::min<int32_t>(lo, rlo);
      hi = std::max<int32_t>(hi, rhi);
      any = true;
      continue;
    }
    for (int32_t j = 0; j < sp.cols; ++j) {
      if (row[j] == fill && n > 1) {
        // The next tags, at the centre of this cell.
        const double lat = first_lat - i * s.lat_step;
        // Wrapped again because a region across 180 degrees steps past it: a first centre of 170.5
        // plus 10 one-degree cells is 180.5, which becomes -179.5.
        const double lon = wrap_lon(first_lon + j * s.lon_step);
        // Resolutions are tried in the order given, and the search stops at the first real value.
        // The other set has its own lattice, so the cell centre is located anew in each.
        for (int32_t k = 1; k < n && row[j] == fill; ++k) {
          const dem_set& o = *find_set(resolutions[k], s.layer);
          const int32_t v = cell_value(o, row_of(o, lat), col_of(o, lon));
          if (v != fill) {
            row[j] = static_cast<T>(v);
            any_later = true;
          }
        }
      }
      if (row[j] == fill) {
        any_fill = true;
        continue;
      }
      const int32_t v = row[j];
      if (!any) lo = hi = v;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      any = true;
    }
  }
  if (extremes) {
    // With only fill in the region there is no extreme to give, and -9999 is reported for either
    // layer.
    extremes[0] = any ? lo : -9999.0;
    extremes[1] = any ? hi : -9999.0;
  }
  // Remaining fill outranks the use of later resolutions: a region with both reports only the
  // fill.
  if (any_fill) return PGSDEM_M_FILLVALUE_INCLUDED;
  return any_later ? PGSDEM_M_MULTIPLE_RESOLUTIONS : PGS_S_SUCCESS;
}

pgs_status open_close(const int32_t resolutions[], int32_t nres, const int32_t layers[], int32_t nlayers, bool open) {
  if (!resolutions || !layers || nres < 1 || nlayers < 1) return PGSDEM_E_BAD_ARGUMENT;
  const std::lock_guard<std::mutex> lock(g_open_lock);
  // All pairs are checked before any count changes, so one unknown tag or layer leaves every set
  // as it was.
  for (int32_t i = 0; i < nres; ++i)
    for (int32_t j = 0; j < nlayers; ++j)
      if (!find_set(resolutions[i], layers[j])) return PGSDEM_E_IMPROPER_TAG;
  pgs_status result = PGS_S_SUCCESS;
  if (!open) {
    for (int32_t i = 0; i < nres; ++i)
      for (int32_t j = 0; j < nlayers; ++j) {
        dem_set& s = *find_set(resolutions[i], layers[j]);
        if (s.count < 1) {
          // Closing carries on past a set that is not open, so the others are still released; the
          // first failure is what the caller gets.
          if (result == PGS_S_SUCCESS) result = PGSDEM_E_CANNOT_ACCESS_DATA;
          continue;
        }
        if (--s.count == 0) release_set(s);
      }
    return result;
  }
  std::vector<dem_set*> opened;
  for (int32_t i = 0; i < nres && result == PGS_S_SUCCESS; ++i)
    for (int32_t j = 0; j < nlayers && result == PGS_S_SUCCESS; ++j) {
      dem_set& s = *find_set(resolutions[i], layers[j]);
      s.tag = resolutions[i];
      s.layer = layers[j];
      s.bytes = pgs_dem_bytes(layers[j]);
      // Only the first open loads the tiles; later ones just raise the count. The count goes up
      // after the load has succeeded, so the reads refuse the set until its tiles and bins are
      // complete.
      if (s.count == 0) result = load_set(s);
      if (result == PGS_S_SUCCESS) {
        ++s.count;
        opened.push_back(&s);
      }
    }
  // Undoes just what this call opened. A pair listed twice was counted and recorded twice, so it
  // is also taken back twice, and sets opened by earlier calls keep their tiles.
  if (result != PGS_S_SUCCESS)
    for (dem_set* s : opened)
      if (--s->count == 0) release_set(*s);
  return result;
}

}  // namespace

int32_t pgs_dem_lid(int32_t resolution, int32_t layer) {
  if (tag_index(resolution) < 0 || layer_index(layer) < 0) return 0;
  // Each tag has a block of ten identifiers, with elevation at the first and land/water at the
  // next: a tag of value 2 gives 10720 and 10721. 0 stands for an unknown pair.
  return 10700 + 10 * resolution + (layer == PGSd_DEM_WATER_LAND ? 1 : 0);
}

int32_t pgs_dem_bytes(int32_t layer) {
  return layer == PGSd_DEM_ELEV ? 2 : layer == PGSd_DEM_WATER_LAND ? 1 : 0;
}

pgs_status PGS_DEM_Open(const int32_t resolutions[], int32_t num_resolutions, const int32_t layers[],
                        int32_t num_layers) {
  return open_close(resolutions, num_resolutions, layers, num_layers, true);
}

pgs_status PGS_DEM_Close(const int32_t resolutions[], int32_t num_resolutions, const int32_t layers[],
                         int32_t num_layers) {
  return open_close(resolutions, num_resolutions, layers, num_layers, false);
}

pgs_status PGS_DEM_GetSize(int32_t resolution, int32_t layer, int32_t position_code, const double latitude[2],
                           const double longitude[2], int32_t* num_rows, int32_t* num_cols,
                           int32_t* bytes_per_value) {
  if (!num_rows || !num_cols || !bytes_per_value) return PGSDEM_E_BAD_ARGUMENT;
  *num_rows = *num_cols = *bytes_per_value = 0;
  // The three outputs have been zeroed by now, so every failure from here on leaves sizes of 0
  // rather than old values.
  dem_set* s = find_set(resolution, layer);
  if (!s) return PGSDEM_E_IMPROPER_TAG;
  if (position_code != PGSd_DEM_DEGREE) return PGSDEM_E_BAD_ARGUMENT;
  double lon[2];
  if (pgs_status st = check_box(latitude, longitude, lon)) return st;
  if (s->count < 1) return PGSDEM_E_CANNOT_ACCESS_DATA;
  // Uses the same span_of as PGS_DEM_GetRegion, so for the same box and first resolution the size
  // matches what that call writes.
  const region_span sp = span_of(*s, latitude, lon);
  *num_rows = sp.rows;
  *num_cols = sp.cols;
  *bytes_per_value = s->bytes;
  return PGS_S_SUCCESS;
}

pgs_status PGS_DEM_GetRegion(const int32_t resolutions[], int32_t num_resolutions, int32_t layer,
                             int32_t position_code, int32_t interpolation, const double latitude[2],
                             const double longitude[2], void* region, double extremes[2], double first_pixel[2],
                             double pixel_size[2]) {
  // The region buffer has no size argument: the caller must provide rows x columns x bytes as
  // PGS_DEM_GetSize reports them for the first resolution. extremes alone may be null.
  if (!region || !first_pixel || !pixel_size) return PGSDEM_E_BAD_ARGUMENT;
  dem_set* s = nullptr;
  if (pgs_status st = check_list(resolutions, num_resolutions, layer, &s)) return st;
  if (position_code != PGSd_DEM_DEGREE || interpolation != PGSd_DEM_NEAREST_NEIGHBOR) return PGSDEM_E_BAD_ARGUMENT;
  double lon[2];
  if (pgs_status st = check_box(latitude, longitude, lon)) return st;
  const region_span sp = span_of(*s, latitude, lon);
  // Centre of the north-west cell, not the corner of the requested box: with 1-degree cells, row 0
  // gives 89.5 and column 0 gives -179.5.
  first_pixel[0] = 90.0 - (sp.row0 + 0.5) * s->lat_step;
  first_pixel[1] = -180.0 + (sp.col0 + 0.5) * s->lon_step;
  pixel_size[0] = s->lat_step;
  pixel_size[1] = s->lon_step;
  if (s->bytes == 2) {
    auto* out = static_cast<int16_t*>(region);
    copy_region(*s, sp, out);
    return finish_region(resolutions, num_resolutions, *s, sp, first_pixel[0], first_pixel[1], out, extremes);
  }
  auto* out = static_cast<int8_t*>(region);
  copy_region(*s, sp, out);
  return finish_region(resolutions, num_resolutions, *s, sp, first_pixel[0], first_pixel[1], out, extremes);
}

pgs_status PGS_DEM_GetPoint(const int32_t resolutions[], int32_t num_resolutions, int32_t layer,
                            int32_t position_code, const double latitude[], const double longitude[],
                            int32_t num_points, int32_t interpolation, void* values) {
  if (!latitude || !longitude || !values || num_points < 1) return PGSDEM_E_BAD_ARGUMENT;
  dem_set* s = nullptr;
  if (pgs_status st = check_list(resolutions, num_resolutions, layer, &s)) return st;
  if (position_code != PGSd_DEM_DEGREE || interpolation != PGSd_DEM_NEAREST_NEIGHBOR) return PGSDEM_E_BAD_ARGUMENT;
  // All points are checked before the first value is written, so a bad point leaves the output
  // untouched.
  for (int32_t i = 0; i < num_points; ++i)
    if (!std::isfinite(latitude[i]) || latitude[i] < -90.0 || latitude[i] > 90.0 || !std::isfinite(longitude[i]))
      return PGSDEM_E_BAD_ARGUMENT;
  const int32_t fill = layer_fill(layer);
  bool any_fill = false, any_later = false;
  for (int32_t i = 0; i < num_points; ++i) {
    const double lon = wrap_lon(longitude[i]);
    int32_t v = fill;
    // Each point starts again from the first resolution and moves on only while it has fill, so
    // one call can mix resolutions between points.
    for (int32_t k = 0; k < num_resolutions && v == fill; ++k) {
      const dem_set& o = *find_set(resolutions[k], layer);
      v = cell_value(o, row_of(o, latitude[i]), col_of(o, lon));
      if (v != fill && k > 0) any_later = true;
    }
    if (v == fill) any_fill = true;
    if (s->bytes == 2)
      static_cast<int16_t*>(values)[i] = static_cast<int16_t>(v);
    else
      static_cast<int8_t*>(values)[i] = static_cast<int8_t>(v);
  }
  if (any_fill) return PGSDEM_M_FILLVALUE_INCLUDED;
  return any_later ? PGSDEM_M_MULTIPLE_RESOLUTIONS : PGS_S_SUCCESS;
}

void pgs_dem_reset() {
  // Drops every set whatever its open count, so any later read needs a new open. The scratch is
  // per thread, so only the calling thread's is cleared here.
  for (auto& row : g_sets)
    for (auto& s : row) release_set(s);
  g_candidates.clear();
  g_marks.clear();
  g_mark = 0;
}
