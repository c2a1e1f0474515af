// Matchup writer: one call per processed golfball; new golfballs are kept in a block of
// records and each full block is written to every swath of the file with one call per field.
#include <mfhdf.h>
#include <HdfEosDef.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "matchup.h"
#include "matchup_internal.h"
#include "met_bounds.h"
#include "metadata.h"
#include "pge.h"
#include "science.h"
#include "status_codes.h"
#include "swath_direct.h"
#include "swath_io.h"
#include "vesk_msg.h"

namespace {

// The helpers pass this name to vesk_msg too, so messages from gathering and defining fields carry
// the name of the entry point.
constexpr const char* MODULE = "write_swath_matchup";

// The part of a path after its last '/', cut to 59 characters and terminated.
void cut_file_name(char* name, size_t size) {
  if (size == 0) return;
  // Terminated before the search, because strrchr needs an end and the field may arrive filled to
  // its last byte.
  name[size - 1] = '\0';
  const char* slash = std::strrchr(name, '/');
  const char* base = slash ? slash + 1 : name;
  // The base name lies inside name itself, so it is saved here before the field is cleared.
  // Clearing the whole field keeps the tail of a longer path out of the file:
  // "/data/maps/2026/veg_map.hdf" becomes "veg_map.hdf" followed by zeros. The copy back fits,
  // since the base name was already a terminated part of the same field.
  char tmp[MATCH_STRING_LEN] = {0};
  std::snprintf(tmp, sizeof tmp, "%.59s", base);
  std::memset(name, 0, size);
  std::memcpy(name, tmp, std::strlen(tmp));
}

// Notes that truth_index belongs to a golfball's slot. Slot 0 also stores the identity that
// write_swath_matchup compares later observations with, so merging is judged against the first
// observation and does not drift with later ones. Both indexes count from 0, while the messages
// print the golfball from 1.
void save_match_record(golf_io* io, int32_t golfball, int32_t slot, int32_t truth_index, const matchup_record* rec) {
  if (golfball >= MATCH_MAX_GOLFBALLS) {
    vesk_msg(MU_GOLFBALL_RANGE, "save_match_record", golfball + 1, MATCH_MAX_GOLFBALLS);
    return;
  }
  if (slot >= MATCH_MAX_SLOTS) {
    vesk_msg(MU_SLOT_RANGE, "save_match_record", golfball + 1, slot, MATCH_MAX_SLOTS);
    return;
  }
  io->slots[golfball][slot] = truth_index;
  if (slot != 0) return;
  // The footprint is read as bytes: time at byte 0, latitude at 8, longitude at 16.
  // write_swath_matchup reads the same offsets, and the two must stay in step or no observation
  // would merge correctly.
  const auto* amsu = reinterpret_cast<const unsigned char*>(&rec->amsu);
  io->g_time[golfball] = read_at<double>(amsu + 0);
  io->g_lat[golfball] = read_at<double>(amsu + 8);
  io->g_lon[golfball] = read_at<double>(amsu + 16);
  io->g_granule[golfball] = rec->amsu_gran.head.granule_number;
  io->g_line[golfball] = rec->amsu_line;
  io->g_footprint[golfball] = read_at<int32_t>(amsu + FOOTPRINT_NUMBER_BYTE);
}

// Reports the first and last of the gathered values at print level 3 and above. Character data
// goes to valstr as unsigned bytes, and an empty field reports nothing.
void log_values(const match_field& f, const unsigned char* buf, int64_t values, int32_t first_code, int32_t last_code) {
  if (print_LevelEXEC < 3 || values < 1) return;
  char text[64];
  vesk_msg(first_code, "matchup_values", f.name.c_str(), valstr(f.type == NT_CHAR8 ? NT_UINT8 : f.type, buf, text));
  const int32_t elem = type_size(f.type);
  vesk_msg(last_code, "matchup_values", f.name.c_str(),
           valstr(f.type == NT_CHAR8 ? NT_UINT8 : f.type, buf + (values - 1) * elem, text));
}

}  // namespace

// Gathers one field of the block and writes it. Returns 0, or -1 (the failure is fatal).
static int32_t write_matchbuf_field(int32_t count, const match_field& f, int32_t s, golf_io* io) {
  const match_swath_tables& t = *io->tables[s];
  // A negative offset means the field has no place in the record, so there is nothing to gather.
  // The message is left out when the field has a global address instead.
  if (f.roff < 0) {
    if (print_LevelEXEC >= 3 && !f.global) vesk_msg(MU_NO_ADDRESS, MODULE, f.name.c_str());
    return 0;
  }
  // The truth forecast rows and the granule values of GCML2 are written at close, not block by
  // block. An empty block, which close can pass, writes no rows.
  if (count < 1 || s == MS_GCMTRUTH || (s == MS_GCML2 && f.cls == FC_GRANULE)) return 0;
  // Multiplied in 64 bits so that a large field cannot wrap around and slip under the limit of the
  // transfer buffer. The message takes a 32-bit number, hence the clamp.
  const int64_t total = static_cast<int64_t>(count) * f.items * f.item_bytes;
  if (total > MATCH_TRANSFER_BYTES) {
    vesk_msg(MU_TOO_LARGE, MODULE, f.name.c_str(), static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total));
    vesk_fatal_exit();
  }
  unsigned char* buf = io->transfer;
  // Golfballs skipped below for a bad footprint number must write zeros, not what the previous
  // field left in the shared buffer.
  std::memset(buf, 0, static_cast<size_t>(total));
  const int64_t elem = type_size(f.type);
  // With a parent type, the elements sit inside larger structures: the source advances by the
  // parent's size, and only the leading bytes of the field's own type are copied, which packs them
  // tightly.
  const int64_t parent = f.parent_type ? type_size(f.parent_type) : 0;
  for (int32_t k = 0; k < count; ++k) {
    unsigned char* rec = record_bytes(io, k);
    int64_t roff = f.roff;
    // Here the offset is the start of an array over the footprints of a line, and the value
    // belongs at the golfball's cloud-cleared footprint. The number counts from 1, so footprint 8
    // lies seven items past the start. A number outside the line leaves this golfball's value zero
    // and the loop goes on.
    if (f.cc_scatter) {
      const int32_t fp = read_at<int32_t>(rec + offsetof(matchup_record, cc) + FOOTPRINT_NUMBER_BYTE);
      if (fp < 1 || fp > L2_FOOTPRINTS) {
        // The message counts golfballs over the whole file from 1: with a capacity of 4, two
        // blocks done and k = 1, it names golfball 10.
        vesk_msg(MU_FOOTPRINT_RANGE, MODULE, fp, io->capacity * io->blocks_done + k + 1, f.name.c_str());
        continue;
      }
      roff += static_cast<int64_t>(fp - 1) * f.item_bytes;
    }
    for (int32_t z = 0; z < f.items; ++z) {
      const auto* src = rec + roff + z * f.item_stride;
      // Items lie item_stride apart in the record but back to back in the buffer. With 9 items,
      // golfball k = 2 and item z = 4 go to packed position 22.
      unsigned char* dst = buf + (static_cast<int64_t>(k) * f.items + z) * f.item_bytes;
      if (parent) {
        for (int64_t j = 0; j < f.elems; ++j) std::memcpy(dst + j * elem, src + j * parent, static_cast<size_t>(elem));
      } else {
        std::memcpy(dst, src, static_cast<size_t>(f.item_bytes));
      }
    }
  }
  log_values(f, buf, total / (elem > 0 ? elem : 1), MU_WRITE_FIRST, MU_WRITE_LAST);
  int32_t start[8] = {0}, edge[8] = {0};
  const int32_t rank = matchup_field_edges(t, f, s, count, edge);
  // The block starts at the row after all earlier blocks: with a capacity of 32 and two blocks
  // done, row 64. This holds because blocks before the last are written only when full; close
  // writes the one that may be partial.
  start[0] = io->capacity * io->blocks_done;
  if (swath_write_slab(io->file_id, io->sw[s].write_swath_id, io->sw[s].name, f.name.c_str(), rank, start, edge, buf) ==
      -1) {
    msg_gen("ERROR", "SWwritefield", f.name.c_str());
    vesk_msg(MU_WRITE_FATAL, MODULE, f.name.c_str());
    vesk_fatal_exit();
  }
  return 0;
}

// Creates swath s in the file and defines its dimensions and fields (first block).
static int32_t define_matchup_swath(int32_t s, golf_io* io) {
  swath_descriptor& d = io->sw[s];
  if (print_LevelEXEC >= 2) vesk_msg(MU_PREPARING, MODULE, d.name);
  d.write_swath_id = SWcreate(io->file_id, d.name);
  // Failed ids are stored as -1, because close_write_swath and write_truth_gcm test for exactly
  // that value to tell that there is no swath to work on.
  if (d.write_swath_id < 1) {
    d.write_swath_id = -1;
    return msg_gen("ERROR", "SWcreate", d.name);
  }
  // The prepared table stays in io for the later blocks, which take their field list from it,
  // until close_write_swath frees it.
  io->tables[s] = matchup_prepare_swath(io, s);
  const match_swath_tables& t = *io->tables[s];
  for (size_t i = 0; i < t.dim_names.size(); ++i)
    if (SWdefdim(d.write_swath_id, const_cast<char*>(t.dim_names[i].c_str()), t.dim_sizes[i]) == -1)
      return msg_gen("ERROR", "SWdefdim", t.dim_names[i].c_str());
  // The truth forecast swath has one position per match slot, so its geolocation needs a second
  // dimension; the other swaths have one per golfball.
  const char* geo_dims = s == MS_GCMTRUTH ? "GeoTrack,MaxMatch" : "GeoTrack";
  for (const char* g : {"Latitude", "Longitude", "Time"})
    if (SWdefgeofield(d.write_swath_id, const_cast<char*>(g), const_cast<char*>(geo_dims), DFNT_FLOAT64,
                      HDFE_NOMERGE) == -1)
      return msg_gen("ERROR", "SWdefgeofield", g);
  const bool gcm = s == MS_GCML2 || s == MS_GCMTRUTH;
  for (const match_field& f : t.fields) {
    // Granule values of the forecast swaths are defined even without a record offset, since close
    // writes them from their global address. Other fields are defined only if they have an offset,
    // the same test that write_matchbuf_field makes before writing.
    if (gcm && f.cls == FC_GRANULE) {
      if (f.dim_names.empty()) continue;   // a swath attribute, written at close
    } else if (f.roff < 0) {
      continue;
    }
    const std::string list = match_dimlist(t, f, s);
    if (SWdefdatafield(d.write_swath_id, const_cast<char*>(f.name.c_str()), const_cast<char*>(list.c_str()), f.type,
                       HDFE_NOMERGE) == -1)
      return msg_gen("ERROR", f.parent_type ? "SWdefdatafield[custom]" : "SWdefdatafield", f.name.c_str());
  }
  if (print_LevelEXEC >= 4) kovni_printf("%s: Done declaring dimensions\n", d.name);
  // HDF-EOS needs the swath detached after its definitions and attached again before data can be
  // written, so the id changes here.
  if (SWdetach(d.write_swath_id) == -1) return msg_gen("ERROR", "SWdetach", d.name);
  d.write_swath_id = SWattach(io->file_id, d.name);
  if (d.write_swath_id < 1) {
    d.write_swath_id = -1;
    return msg_gen("ERROR", "SWattach", d.name);
  }
  return 0;
}

// Gathers one coordinate of the block (k: 0 latitude, 1 longitude, 2 time) through the shared
// transfer buffer and writes it as a single column. The values are read as 8-byte floats, so a
// descriptor with another type ends the run rather than being misread.
static int32_t write_geo(int32_t s, int32_t k, golf_io* io, int32_t count) {
  static const char* const names[3] = {"Latitude", "Longitude", "Time"};
  const swath_descriptor& d = io->sw[s];
  if (d.geo[k].type != NT_FLOAT64) {
    vesk_msg(MU_GEO_TYPE, MODULE, names[k], d.name);
    vesk_fatal_exit();
  }
  if (count < 1) return 0;
  const int64_t at = golfball_geo(s, k, d.name);
  auto* values = reinterpret_cast<double*>(io->transfer);
  for (int32_t r = 0; r < count; ++r) values[r] = read_at<double>(record_bytes(io, r) + at);
  int32_t start[1] = {io->capacity * io->blocks_done}, edge[1] = {count};
  if (swath_write_slab(io->file_id, d.write_swath_id, d.name, names[k], 1, start, edge, values) == -1)
    return msg_gen("ERROR", "SWwritefield:write_geo", names[k]);
  return 0;
}

// Takes one swath through one block. The first block also creates the swath and writes its title;
// then come geolocation, the metadata bounds and the data fields. A failure in definition or
// geolocation stops the swath and is returned.
static int32_t write_matchbuf_1swath(int32_t s, golf_io* io, int32_t count) {
  swath_descriptor& d = io->sw[s];
  if (io->blocks_done == 0) {
    const int32_t status = define_matchup_swath(s, io);
    if (status != 0) return status;
  }
  // The truth forecast swath is only defined here; write_truth_gcm fills it at close, when the
  // number of golfballs is known.
  if (s == MS_GCMTRUTH) return 0;
  if (io->blocks_done == 0 &&
      SWwriteattr(d.write_swath_id, const_cast<char*>("SWATH_TITLE= "), DFNT_CHAR8,
                  static_cast<int32_t>(std::strlen(d.name) + 1), d.name) == -1)
    return msg_gen("ERROR", "SWwriteattr", "SWATH_TITLE= ");
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t status = write_geo(s, k, io, count);
    if (status != 0) return status;
  }
  // The bounds grow with the geolocation of each swath that passes here, so they also take in
  // footprints of other instruments, not just the AMSU-A position.
  if (io->bounds)
    for (int32_t r = 0; r < count; ++r) {
      const unsigned char* rec = record_bytes(io, r);
      update_met_bounds(io->bounds, read_at<double>(rec + golfball_geo(s, 0, d.name)),
                        read_at<double>(rec + golfball_geo(s, 1, d.name)),
                        read_at<double>(rec + golfball_geo(s, 2, d.name)));
    }
  for (const match_field& f : io->tables[s]->fields)
    if (write_matchbuf_field(count, f, s, io) != 0) vesk_msg(MU_FIELD_WRITE, MODULE, f.name.c_str());
  return 0;
}

// Writes a block to the swaths in the order HSB, infrared, AMSU-A, VIS, standard, support,
// cloud-cleared, GCML2, GCMMatchup.
static int32_t write_matchbuf(golf_io* io, int32_t count) {
  // Once a full block has gone through this pass, write_swath_matchup relies on in_block being 0
  // again and blocks_done being one higher; the next row positions and golfball numbers are built
  // from both.
  return matchup_block_pass(io, {MS_HSB, MS_VESK, MS_AMSU, MS_VIS, MS_STD, MS_SUP, MS_CC, MS_GCML2, MS_GCMTRUTH},
                            count, MU_BLOCK_WRITE, MODULE, 0,
                            [&](int32_t s) { return write_matchbuf_1swath(s, io, count); });
}

// Call 1 sets up the buffers and opens the file, so numbering must start there. Each observation
// then either joins a golfball already held, which stores just its truth index, or becomes a new
// golfball whose record is copied into the block. The map names in rec are shortened in place.
// Returns -1 if no file is open or the golfball limit is reached.
int32_t write_swath_matchup(int32_t call, int32_t truth_index, golf_io* io, matchup_record* rec) {
  if (print_LevelEXEC >= 3) vesk_msg(MU_WRITE_CALL, MODULE, call, truth_index);
  // Counts the observations handed in, including those merged into an earlier golfball.
  if (io->granhdr) io->granhdr->golfballs_handed = call;
  cut_file_name(rec->l2_gran.VegMapFileName, sizeof rec->l2_gran.VegMapFileName);
  cut_file_name(rec->vis_gran.VegMapFileName, sizeof rec->vis_gran.VegMapFileName);
  if (call == 1) {
    matchup_alloc_transfer(io);
    matchup_file_name(io, MODULE);
    matchup_copy_descriptors(io);
    if (io->bounds) init_met_bounds(io->bounds);
    matchup_alloc_block(io);
    char why[256];
    // Checked before SWopen, because creating with DFACC_CREATE replaces a file that already has
    // this name.
    if (!product_path_usable(io->file_name, why, sizeof why)) {
      vesk_msg(SW_PATH_REFUSED, MODULE, io->file_name, why);
      io->file_id = -1;
      return -1;
    }
    io->file_id = SWopen(io->file_name, DFACC_CREATE);
    if (io->file_id < 1) {
      io->file_id = -1;
      return msg_gen("ERROR", "SWopen", io->file_name);
    }
  }
  // After a failed opening, later calls end here instead of writing through an invalid id.
  if (io->file_id < 1 || !io->block) return -1;
  // Golfballs so far, on file and in the block, which is also the index of the next new one: a
  // capacity of 4, two blocks done and one golfball in the block give 9.
  const int32_t held = io->in_block + io->capacity * io->blocks_done;
  const auto* amsu = reinterpret_cast<const unsigned char*>(&rec->amsu);
  const double time = read_at<double>(amsu + 0), lat = read_at<double>(amsu + 8), lon = read_at<double>(amsu + 16);
  const int32_t granule = rec->amsu_gran.head.granule_number;
  const int32_t footprint = read_at<int32_t>(amsu + FOOTPRINT_NUMBER_BYTE);
  // Golfballs already written to the file can still take a match, since identities and slots live
  // in io and reach the file only at close.
  for (int32_t i = 0; i < held && i < MATCH_MAX_GOLFBALLS; ++i) {
    if (io->g_granule[i] != granule || io->g_line[i] != rec->amsu_line || io->g_footprint[i] != footprint) continue;
    // Both limits are exclusive: a difference of exactly 1 second or 1 km starts a new golfball.
    // Written as a negated "less than", the test also turns away a NaN time difference.
    if (!(std::fabs(time - io->g_time[i]) < 1.0)) continue;
    if (!(latlondistifwithin(lat, lon, io->g_lat[i], io->g_lon[i], 1.0) < 1.0)) continue;
    // A negative entry marks a free slot, so the caller must fill the table with negative values
    // before the first call. If all five slots are taken, the search goes on: a sixth identical
    // observation starts a new golfball and a seventh joins that one.
    for (int32_t j = 0; j < MATCH_MAX_SLOTS; ++j)
      if (io->slots[i][j] < 0) {
        save_match_record(io, i, j, truth_index, rec);
        return 0;
      }
    if (print_LevelEXEC >= 3) vesk_msg(MU_NO_FREE_SLOT, MODULE, i + 1, MATCH_MAX_SLOTS);
  }
  if (held >= MATCH_MAX_GOLFBALLS) {
    // A file holds at most this many golfballs: the caller ends the run.
    vesk_msg(MU_GOLFBALL_RANGE, MODULE, held + 1, MATCH_MAX_GOLFBALLS);
    return -1;
  }
  save_match_record(io, held, 0, truth_index, rec);
  // The record is copied, so the caller may reuse rec. A block is written as soon as it fills,
  // which keeps in_block below the capacity on entry.
  io->block[io->in_block] = *rec;
  ++io->in_block;
  if (io->in_block == io->capacity) return write_matchbuf(io, io->in_block);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Close.

static int32_t write_attribute(const match_field& f, int32_t swath_id) {
  if (!f.global) {
    vesk_msg(SW_NO_BASE, "write_attribute", "attribute", f.name.c_str(), "written");
    return -1;
  }
  // Numbers are written as one element. Text is written up to its end, at most 79 characters, plus
  // one: "forecast centre 7" gives 18.
  int32_t count = 1;
  if (f.type == NT_CHAR8) count = static_cast<int32_t>(strnlen(static_cast<const char*>(f.global), 79) + 1);
  if (print_LevelEXEC >= 3) {
    char text[64];
    vesk_msg(SW_ATTRIBUTE, "write_attribute", f.name.c_str(),
             f.type == NT_CHAR8 ? static_cast<const char*>(f.global) : valstr(f.type, f.global, text));
  }
  if (SWwriteattr(swath_id, const_cast<char*>(f.name.c_str()), f.type, count, f.global) == -1)
    return msg_gen("ERROR", "SWwriteattr", f.name.c_str());
  return 0;
}

// Writes the granule values of a forecast swath, then frees its table and detaches it. A swath
// with id -1 was not created or is already closed and counts as success. A failed attribute is
// only reported, while a failed field ends the close.
static int32_t close_write_swath(int32_t s, golf_io* io) {
  swath_descriptor& d = io->sw[s];
  if (d.write_swath_id == -1) return 0;
  if ((s == MS_GCML2 || s == MS_GCMTRUTH) && io->tables[s]) {
    for (const match_field& f : io->tables[s]->fields) {
      if (f.cls != FC_GRANULE) continue;
      if (f.dim_names.empty()) {
        if (write_attribute(f, d.write_swath_id) != 0)
          vesk_msg(SW_WRITE_FAILED, "close_write_swath", "write_attribute()", f.name.c_str());
        continue;
      }
      int32_t start[8] = {0}, edge[8] = {0};
      // Granule arrays are written whole, straight from their global address, so their size does
      // not depend on the number of golfballs.
      for (size_t i = 0; i < f.dim_sizes.size(); ++i) edge[i] = f.dim_sizes[i];
      if (SWwritefield(d.write_swath_id, const_cast<char*>(f.name.c_str()), start, nullptr, edge, f.global) == -1)
        return msg_gen("ERROR", "SWwritefield", f.name.c_str());
    }
  }
  matchup_free_tables(io, s);
  const int32_t status = SWdetach(d.write_swath_id);
  d.write_swath_id = -1;
  if (status == -1) return msg_gen("ERROR", "SWdetach", d.name);
  return 0;
}

// Turns gcm_avn, which holds MATCH_MAX_SLOTS records per golfball in a row, into one array per
// column and writes each in a single call. Nothing is done if the swath is absent, there are no
// golfballs or no forecast records were given.
static int32_t write_truth_gcm(golf_io* io, int32_t golfballs) {
  if (io->absent & MASK_GCMTRUTH) return 0;
  const int32_t swath_id = io->sw[MS_GCMTRUTH].write_swath_id;
  if (golfballs < 1 || swath_id == -1 || !io->gcm_avn) return 0;
  const int64_t n = static_cast<int64_t>(golfballs) * MATCH_MAX_SLOTS;
  for (const gcm_column& c : gcm_truth_columns) {
    const int64_t elem = type_size(c.type) * static_cast<int64_t>(c.levels);
    auto* buf = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n * elem)));
    if (!buf) {
      vesk_msg(MU_NO_MEMORY, "write_truth_gcm", c.name);
      return -1;
    }
    for (int64_t i = 0; i < n; ++i)
      std::memcpy(buf + i * elem, reinterpret_cast<const unsigned char*>(&io->gcm_avn[i]) + c.offset,
                  static_cast<size_t>(elem));
    // SWwritefield reads as many entries as the field has dimensions, so the third matters only
    // for columns defined with levels.
    int32_t start[3] = {0, 0, 0}, edge[3] = {golfballs, MATCH_MAX_SLOTS, c.levels};
    const int32_t status = SWwritefield(swath_id, const_cast<char*>(c.name), start, nullptr, edge, buf);
    std::free(buf);
    if (status == -1) return msg_gen("ERROR", "SWwritefield", c.name);
  }
  return 0;
}

namespace {

// Truth index of a slot, or -1 when it is empty (or lies outside the truth buffer).
int32_t slot_truth(const golf_io* io, int32_t g, int32_t j) {
  const int32_t v = io->slots[g][j];
  return v >= 0 && v < MATCH_MAX_TRUTH ? v : -1;
}

// Values of one Matchup_Info field for golfballs rows into buf.
void info_values(const golf_io* io, const char* name, int32_t golfballs, int64_t elems, unsigned char* buf) {
  const truth_buffer* t = io->raobs;
  const bool per_file = std::strncmp(name, "Truth_File_", 11) == 0;
  // The slot and identity tables end at MATCH_MAX_GOLFBALLS; rows beyond stay as the caller's
  // zeroed buffer has them.
  const int32_t filled = golfballs < MATCH_MAX_GOLFBALLS ? golfballs : MATCH_MAX_GOLFBALLS;
  for (int32_t g = 0; g < filled; ++g) {
    if (per_file) {
      // The file descriptions are the same for all golfballs and are repeated in each row whose
      // first slot holds a valid truth index; other rows stay zero.
      if (slot_truth(io, g, 0) < 0 || !t) continue;
      const char* src = std::strcmp(name, "Truth_File_Type") == 0   ? t->Truth_File_Type
                        : std::strcmp(name, "Truth_File_Name") == 0 ? t->Truth_File_Name
                        : std::strcmp(name, "Truth_File_UR") == 0   ? t->Truth_File_UR
                                                                    : t->Truth_File_Version;
      matchup_copy_text(reinterpret_cast<char*>(buf + g * elems), src, elems);
      continue;
    }
    for (int32_t j = 0; j < MATCH_MAX_SLOTS; ++j) {
      const int32_t v = t ? slot_truth(io, g, j) : -1;
      const int64_t at = static_cast<int64_t>(g) * MATCH_MAX_SLOTS + j;
      if (std::strcmp(name, "delta_sec") == 0) {
        // Golfball time minus truth time, cut toward zero: 30.3 seconds gives 30 and -0.4 gives 0.
        // Times below 0.5 count as not set, and the fill value stays.
        int32_t dt = -999999999;
        if (v >= 0 && io->g_time[g] >= 0.5 && t->time[v] >= 0.5)
          dt = static_cast<int32_t>(std::trunc(io->g_time[g] - t->time[v]));
        std::memcpy(buf + at * 4, &dt, 4);
      } else if (std::strcmp(name, "dist_amsu") == 0) {
        float dist = -9999.0f;
        // The fill value -9999.0 in any of the four coordinates would give a meaningless distance,
        // so the slot keeps the fill value too.
        if (v >= 0 && io->g_lat[g] != -9999.0 && io->g_lon[g] != -9999.0 && t->lat[v] != -9999.0 &&
            t->lon[v] != -9999.0)
          dist = static_cast<float>(latlondist(io->g_lat[g], io->g_lon[g], t->lat[v], t->lon[v]));
        std::memcpy(buf + at * 4, &dist, 4);
      } else if (std::strcmp(name, "Profile_Index") == 0) {
        const int32_t index = v >= 0 ? t->Profile_Index[v] : -9999;
        std::memcpy(buf + at * 4, &index, 4);
      } else if (v >= 0) {
        const char* src = std::strcmp(name, "Truth_Type") == 0   ? t->Truth_Type[v]
                          : std::strcmp(name, "Profile_Id") == 0 ? t->Profile_Id[v]
                                                                 : t->Quality_Indicator[v];
        matchup_copy_text(reinterpret_cast<char*>(buf + at * elems), src, elems);
      }
    }
  }
}

}  // namespace

// Writes the swath that ties golfballs to their truth observations, with its layout from swmatch
// and its values from the slot table and io->raobs. It runs at close, because matches may be added
// to a golfball until then. With no golfballs, the swath is defined without any rows written.
static int32_t write_matchup_swath(golf_io* io, int32_t golfballs) {
  const swath_descriptor& d = swmatch;
  if (!d.dims[0].name || std::strcmp(d.dims[0].name, "GeoTrack") != 0) {
    vesk_msg(MU_INFO_GEOTRACK, "write_matchup_swath", d.dims[0].name ? d.dims[0].name : "(none)");
    vesk_fatal_exit();
  }
  int32_t sw = SWcreate(io->file_id, const_cast<char*>(d.name));
  if (sw < 1) return msg_gen("ERROR", "SWcreate", d.name);
  for (const swath_dim_entry* e = d.dims; e->name && e->size != 0; ++e) {
    // The table's first size is replaced by the real number of golfballs, which is why the first
    // dimension had to be GeoTrack.
    const int32_t size = e == d.dims ? golfballs : e->size;
    if (SWdefdim(sw, const_cast<char*>(e->name), size) == -1) return msg_gen("ERROR", "SWdefdim", e->name);
  }
  for (const char* g : {"Latitude", "Longitude", "Time"})
    if (SWdefgeofield(sw, const_cast<char*>(g), const_cast<char*>("GeoTrack,MaxMatch"), DFNT_FLOAT64,
                      HDFE_NOMERGE) == -1)
      return msg_gen("ERROR", "SWdefgeofield", g);
  for (const swath_field_entry* f = d.fields; f->name; ++f) {
    if (f->type >= NT_CUSTOM_BASE) {
      vesk_msg(MU_INFO_CUSTOM, "define_match_field", f->name);
      vesk_fatal_exit();
    }
    if (!matchup_info_field(f->name)) {
      vesk_msg(MU_INFO_FIELD, "define_match_field", f->name);
      vesk_fatal_exit();
    }
    // Descriptions of the truth file have one value per golfball; the other fields have one per
    // match slot.
    std::string list = std::strncmp(f->name, "Truth_File_", 11) == 0 ? "GeoTrack" : "GeoTrack,MaxMatch";
    if (f->extra_dims[0].dim_name) list += std::string(",") + f->extra_dims[0].dim_name;
    if (SWdefdatafield(sw, const_cast<char*>(f->name), const_cast<char*>(list.c_str()), f->type, HDFE_NOMERGE) == -1)
      return msg_gen("ERROR", "SWdefdatafield", f->name);
  }
  if (SWdetach(sw) == -1) return msg_gen("ERROR", "SWdetach", d.name);
  sw = SWattach(io->file_id, const_cast<char*>(d.name));
  if (sw < 1) return msg_gen("ERROR", "SWattach", d.name);
  const truth_buffer* t = io->raobs;
  static const char empty[1] = {0};
  const struct {
    const char* name;
    const char* text;
  } attrs[] = {{"SWATH_TITLE= ", d.name},
               {"Truth_Type_Criteria", t ? t->Truth_Type_Criteria : empty},
               {"Modification_History", t ? t->Modification_History : empty}};
  for (const auto& a : attrs)
    if (SWwriteattr(sw, const_cast<char*>(a.name), DFNT_CHAR8, static_cast<int32_t>(strnlen(a.text, 79) + 1),
                    const_cast<char*>(a.text)) == -1)
      return msg_gen("ERROR", "SWwriteattr", a.name);
  if (golfballs > 0) {
    const int64_t n = static_cast<int64_t>(golfballs) * MATCH_MAX_SLOTS;
    auto* dbl_buf = static_cast<double*>(std::malloc(static_cast<size_t>(n) * sizeof(double)));
    if (!dbl_buf) {
      vesk_msg(MU_NO_DBL_BUF, "write_matchup_swath", "dbl_buf");
      vesk_fatal_exit();
    }
    int32_t start[3] = {0, 0, 0}, edge[3] = {golfballs, MATCH_MAX_SLOTS, 0};
    const char* geo[3] = {"Latitude", "Longitude", "Time"};
    for (int32_t k = 0; k < 3; ++k) {
      for (int64_t i = 0; i < n; ++i) {
        // Splits the flat index into golfball and slot: with five slots, 13 is golfball 2, slot 3.
        // Empty slots get -9999.0.
        const int32_t g = static_cast<int32_t>(i / MATCH_MAX_SLOTS), j = static_cast<int32_t>(i % MATCH_MAX_SLOTS);
        const int32_t v = g < MATCH_MAX_GOLFBALLS && t ? slot_truth(io, g, j) : -1;
        dbl_buf[i] = v < 0 ? -9999.0 : k == 0 ? t->lat[v] : k == 1 ? t->lon[v] : t->time[v];
      }
      if (SWwritefield(sw, const_cast<char*>(geo[k]), start, nullptr, edge, dbl_buf) == -1) {
        std::free(dbl_buf);
        return msg_gen("ERROR", "SWwritefield", geo[k]);
      }
    }
    std::free(dbl_buf);
    for (const swath_field_entry* f = d.fields; f->name; ++f) {
      const bool per_file = std::strncmp(f->name, "Truth_File_", 11) == 0;
      const int64_t elems = f->extra_dims[0].dim_name ? f->extra_dims[0].dim_size : 1;
      // The bytes of one golfball's row: five slots of an 80-byte text would make 400.
      const int64_t bytes = type_size(f->type) * elems * (per_file ? 1 : MATCH_MAX_SLOTS);
      if (bytes > MATCH_TRANSFER_BYTES) {
        vesk_msg(MU_TOO_LARGE, "write_matchswath_field", f->name, static_cast<int32_t>(bytes));
        vesk_fatal_exit();
      }
      auto* buf = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(golfballs), static_cast<size_t>(bytes)));
      if (!buf) {
        vesk_msg(MU_NO_DBL_BUF, "write_matchswath_field", f->name);
        vesk_fatal_exit();
      }
      info_values(io, f->name, golfballs, elems, buf);
      // The edges are rebuilt to fit each field: a text per slot uses all three, a number per slot
      // two, and a file description has no slot dimension.
      int32_t r = 0;
      edge[r++] = golfballs;
      if (!per_file) edge[r++] = MATCH_MAX_SLOTS;
      if (elems > 1) edge[r++] = static_cast<int32_t>(elems);
      const int32_t status = SWwritefield(sw, const_cast<char*>(f->name), start, nullptr, edge, buf);
      std::free(buf);
      if (status == -1) return msg_gen("ERROR", "SWwritefield", f->name);
    }
  }
  if (SWdetach(sw) == -1) return msg_gen("ERROR", "SWdetach", d.name);
  return 0;
}

// Writes the last block, closes the swaths, adds the match information and closes the file, then
// adds the metadata. The order matters: the steps between need the swath ids and buffers that
// later ones release. Without an open file it returns -1 if a block was allocated, which means
// opening failed, and 0 otherwise.
int32_t close_write_swath_matchup(golf_io* io) {
  if (io->file_id < 1) return io->block ? -1 : 0;
  // Taken before the last block is passed on, since that changes both counters: two blocks of 32
  // and 6 golfballs waiting make 70.
  const int32_t golfballs = io->in_block + io->capacity * io->blocks_done;
  // If no block has filled yet, this call is also the one that creates the swaths.
  int32_t status = write_matchbuf(io, io->in_block);
  if (status != 0) return status;
  for (int32_t s : {MS_VESK, MS_AMSU, MS_HSB, MS_VIS, MS_SUP, MS_STD, MS_CC, MS_GCML2})
    if ((status = close_write_swath(s, io)) != 0) return status;
  // Needs the truth forecast swath still attached, so that swath is closed after this and not in
  // the loop above.
  if ((status = write_truth_gcm(io, golfballs)) != 0) return status;
  if ((status = close_write_swath(MS_GCMTRUTH, io)) != 0) return status;
  if ((status = write_matchup_swath(io, golfballs)) != 0) return status;
  std::free(io->transfer);
  io->transfer = nullptr;
  std::free(io->block);
  io->block = nullptr;
  char why[256] = {0};
  int32_t result = 0;
  if (!product_close(io->file_id, why, sizeof why)) {
    msg_gen("ERROR", "SWclose", io->file_name);
    result = -1;
  }
  // Set before the header is handed to write_hdf_metadata, which runs only after a successful
  // close and is given the file by name.
  if (io->granhdr) io->granhdr->absent_swaths = io->absent;
  if (result == 0 && io->bounds && io->granhdr)
    write_hdf_metadata(io->bounds, io->mcf_lid, io->file_name, io->granhdr, io->lid);
  io->file_id = -1;
  return result;
}
