// Matchup reader: opens a matchup file, reads its truth descriptions and forecast-model truth
// values once and hands the golfballs out one by one, reading the golfball swaths block by
// block into the record block through the same tables as the writer.
#include <mfhdf.h>
#include <HdfEosDef.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "matchup.h"
#include "matchup_internal.h"
#include "pge.h"
#include "status_codes.h"
#include "swath_io.h"
#include "vesk_msg.h"

namespace {

// Every printf-like message helper and failure report below that passes MODULE shows this name,
// including those raised while a single swath or field is being read.
constexpr const char* MODULE = "read_swath_matchup";
// Upper limit of different (field, swath) pairs remembered in failed_reads, which also limits the
// value matchup_failed_reads() can return.
constexpr int32_t FAILED_LIST_MAX = 100;

// Swaths in the order they are looked for at open.
constexpr int32_t open_order[] = {MS_AMSU, MS_STD, MS_SUP, MS_CC, MS_GCML2, MS_GCMTRUTH, MS_VIS, MS_HSB, MS_VESK};

// Field reads that failed in this run (field, swath), each reported once.
std::vector<std::pair<std::string, std::string>> failed_reads;
// Set once the list-full message has been given, so that further failures beyond the limit add
// neither entries nor messages.
bool failed_list_full = false;

// Reports a field that could not be read without stopping the run. A field that fails in block
// after block arrives here each time, but a pair already in the list returns at once, so its
// message appears one time.
void report_failed_read(const std::string& field, const char* swath) {
  for (const auto& e : failed_reads)
    if (e.first == field && e.second == swath) return;
  // With 100 pairs stored, the 101st different pair gives the list-full message in place of its
  // own, and the 102nd gives nothing.
  if (static_cast<int32_t>(failed_reads.size()) >= FAILED_LIST_MAX) {
    if (!failed_list_full) vesk_msg(MU_FAILED_LIST_FULL, MODULE);
    failed_list_full = true;
    return;
  }
  vesk_msg(MU_FIELD_READ, MODULE, field.c_str(), swath);
  failed_reads.emplace_back(field, swath);
}


// Reads a swath attribute into dst (at most size bytes). 0, 1 when absent, -1 on a failure.
int32_t read_text_attr(int32_t sw, const char* name, char* dst, int32_t size) {
  int32_t nt = 0, bytes = 0;
  // A failing inquiry is taken as "attribute absent" and not as an error; the caller decides
  // whether absence matters.
  if (SWattrinfo(sw, const_cast<char*>(name), &nt, &bytes) == -1) return 1;
  if (bytes < 0 || nt != DFNT_CHAR8) return msg_gen("ERROR", "SWreadattr", name);
  // The extra zero byte terminates the text, because the attribute may be stored without a
  // terminator.
  std::vector<char> text(static_cast<size_t>(bytes) + 1, '\0');
  if (SWreadattr(sw, const_cast<char*>(name), text.data()) == -1) return msg_gen("ERROR", "SWreadattr", name);
  // Clearing the whole destination first keeps remains of an earlier, longer text out of it.
  // snprintf then cuts the text to size - 1 characters plus the terminator.
  std::memset(dst, 0, static_cast<size_t>(size));
  std::snprintf(dst, static_cast<size_t>(size), "%s", text.data());
  return 0;
}

// Whether the field in the file has the number type and rank the caller's buffer is made for
// and holds the slab along its dimensions from first_dim on: a file whose field differs is
// refused instead of being read past the buffer.
bool field_fits(int32_t sw, const char* name, int32_t type, int32_t rank, const int32_t* start, const int32_t* edge,
                int32_t first_dim) {
  int32_t r = 0, nt = 0;
  int32_t dims[8] = {0};
  // A field missing from the file fails here, so callers see it in the same way as one with the
  // wrong type or shape.
  if (SWfieldinfo(sw, const_cast<char*>(name), &r, dims, &nt, nullptr) == -1) return false;
  if (r != rank || nt != type || rank < 1 || rank > 8) return false;
  // The sum is formed in 64 bits so that a large start cannot wrap round and pass. With a
  // dimension of 100, start 90 and edge 10 fit, while edge 11 does not. Dimensions before
  // first_dim are left to the caller.
  for (int32_t i = first_dim; i < rank; ++i)
    if (start[i] < 0 || edge[i] < 0 || static_cast<int64_t>(start[i]) + edge[i] > dims[i]) return false;
  return true;
}

// SWreadfield of a slab of a field that fits.
int32_t read_checked(int32_t sw, const char* name, int32_t type, int32_t rank, int32_t* start, int32_t* edge,
                     void* buf) {
  // Checks all dimensions from 0 on, the record dimension included. The null stride in the next
  // call means contiguous elements.
  if (!field_fits(sw, name, type, rank, start, edge, 0)) return -1;
  return SWreadfield(sw, const_cast<char*>(name), start, nullptr, edge, buf);
}

}  // namespace

// Number of different (field, swath) pairs recorded in this process. It stops growing at
// FAILED_LIST_MAX, and neither opening nor closing a file resets it.
int32_t matchup_failed_reads() { return static_cast<int32_t>(failed_reads.size()); }

// ---------------------------------------------------------------------------------------
// Matchup_Info.

static int32_t read_matchswath_field(golf_io* io, int32_t sw, const swath_field_entry* f, int32_t golfballs) {
  // Reads one table-driven field of the match swath for all golfballs and copies it into the truth
  // buffer. The slot numbers in io->slots must be set before the call. Custom types have no plain
  // element size for the transfer, so they end the program.
  if (f->type >= NT_CUSTOM_BASE) {
    vesk_msg(MU_INFO_CUSTOM, "read_matchswath_field", f->name);
    vesk_fatal_exit();
  }
  // Fields whose name starts with these 11 characters have one row per golfball; the others have
  // MATCH_MAX_SLOTS rows per golfball. This decides the row size, the rank of the read and the
  // copy at the end.
  const bool per_file = std::strncmp(f->name, "Truth_File_", 11) == 0;
  const int64_t elems = f->extra_dims[0].dim_name ? f->extra_dims[0].dim_size : 1;
  const int64_t row = type_size(f->type) * elems * (per_file ? 1 : MATCH_MAX_SLOTS);
  // Tested before the empty-file return, so a table entry that is too large is noticed even when
  // the file holds no golfballs.
  if (row > MATCH_TRANSFER_BYTES) {
    vesk_msg(MU_TOO_LARGE, "read_matchswath_field", f->name, static_cast<int32_t>(row));
    vesk_fatal_exit();
  }
  if (golfballs < 1) return 0;
  std::vector<unsigned char> buf(static_cast<size_t>(row) * static_cast<size_t>(golfballs));
  int32_t start[3] = {0, 0, 0}, edge[3] = {golfballs, 0, 0};
  // r grows to the rank the field must have: golfballs first, then slots unless per file, then the
  // elements of one value. A scalar per-slot field is read with rank 2, a text per slot with rank
  // 3.
  int32_t r = 1;
  if (!per_file) edge[r++] = MATCH_MAX_SLOTS;
  if (elems > 1) edge[r++] = static_cast<int32_t>(elems);
  if (read_checked(sw, f->name, f->type, r, start, edge, buf.data()) == -1)
    return msg_gen("ERROR", "SWreadfield", f->name);
  // The read comes before this test, so an unreadable field is an error even when there is no
  // truth buffer to fill.
  truth_buffer* t = io->raobs;
  if (!t) return 0;
  const std::string name = f->name;
  if (name == "delta_sec" || name == "dist_amsu") return 0;   // the writer computes them again
  // The text is taken from the start of buf, so the first golfball's row stands for the whole
  // file. A name matching none of the first three lands in Truth_File_Version.
  if (per_file) {
    char* dst = name == "Truth_File_Type"   ? t->Truth_File_Type
                : name == "Truth_File_Name" ? t->Truth_File_Name
                : name == "Truth_File_UR"   ? t->Truth_File_UR
                                            : t->Truth_File_Version;
    // The length passed on is the smaller of the file's element count and this limit, so a wide
    // field in the file cannot overrun the destination.
    const int64_t size = name == "Truth_File_Name" || name == "Truth_File_UR" ? 255 : 80;
    matchup_copy_text(dst, reinterpret_cast<const char*>(buf.data()), elems < size ? elems : size);
    return 0;
  }
  const int32_t filled = golfballs < MATCH_MAX_GOLFBALLS ? golfballs : MATCH_MAX_GOLFBALLS;
  for (int32_t g = 0; g < filled; ++g)
    for (int32_t j = 0; j < MATCH_MAX_SLOTS; ++j) {
      // v is the place in the truth buffer and at the row in the file. Both come to
      // MATCH_MAX_SLOTS * g + j with the numbering set in read_matchup_swath, but the destination
      // must follow io->slots.
      const int32_t v = io->slots[g][j];
      const int64_t at = static_cast<int64_t>(g) * MATCH_MAX_SLOTS + j;
      if (name == "Profile_Index") {
        t->Profile_Index[v] = read_at<int32_t>(buf.data() + at * 4);
        continue;
      }
      // Any name other than the two tested here goes to Quality_Indicator. A new per-slot field in
      // the table therefore needs its own branch.
      char* dst = name == "Truth_Type" ? t->Truth_Type[v] : name == "Profile_Id" ? t->Profile_Id[v] : t->Quality_Indicator[v];
      matchup_copy_text(dst, reinterpret_cast<const char*>(buf.data() + at * elems), elems < 80 ? elems : 80);
    }
  return 0;
}

// Reads the match swath: the golfball count, its attributes, the geolocation of every slot and the
// table fields. The slot numbering comes first because all the copies below index the truth buffer
// through it.
static int32_t read_matchup_swath(golf_io* io, int32_t* golfballs) {
  for (int32_t g = 0; g < MATCH_MAX_GOLFBALLS; ++g)
    for (int32_t j = 0; j < MATCH_MAX_SLOTS; ++j) io->slots[g][j] = MATCH_MAX_SLOTS * g + j;
  int32_t sw = SWattach(io->file_id, const_cast<char*>(swmatch.name));
  if (sw < 1) return msg_gen("ERROR", "SWattach", swmatch.name);
  // The golfball count is taken from GeoTrack, so the table must name it as the first dimension;
  // anything else is a table error and ends the program.
  if (!swmatch.dims[0].name || std::strcmp(swmatch.dims[0].name, "GeoTrack") != 0) {
    vesk_msg(MU_INFO_GEOTRACK, "read_matchup_swath", swmatch.dims[0].name ? swmatch.dims[0].name : "(none)");
    vesk_fatal_exit();
  }
  const int32_t n = SWdiminfo(sw, const_cast<char*>("GeoTrack"));
  if (n < 0) {
    vesk_msg(MU_INFO_NEGATIVE, "read_matchup_swath", n);
    vesk_fatal_exit();
  }
  if (n > MATCH_MAX_GOLFBALLS) {
    // A file holds at most this many golfballs.
    vesk_msg(MU_GOLFBALL_RANGE, "read_matchup_swath", n, MATCH_MAX_GOLFBALLS);
    SWdetach(sw);
    return -1;
  }
  *golfballs = n;
  truth_buffer* t = io->raobs;
  char title[120] = {0};
  // Destinations are null when there is no truth buffer, and such entries are skipped. The title
  // has no further use here, but a title of the wrong type still makes the open fail, whereas an
  // absent attribute is at most mentioned.
  const struct {
    const char* name;
    char* dst;
    int32_t size;
  } attrs[] = {{"SWATH_TITLE= ", title, static_cast<int32_t>(sizeof title)},
               {"Truth_Type_Criteria", t ? t->Truth_Type_Criteria : nullptr, 80},
               {"Modification_History", t ? t->Modification_History : nullptr, 80}};
  for (const auto& a : attrs) {
    if (!a.dst) continue;
    const int32_t status = read_text_attr(sw, a.name, a.dst, a.size);
    if (status < 0) return status;
    if (status == 1 && print_LevelEXEC >= 3) vesk_msg(MU_NO_ATTRIBUTE, "read_matchup_swath", a.name);
  }
  if (n > 0 && t) {
    std::vector<double> values(static_cast<size_t>(n) * MATCH_MAX_SLOTS);
    int32_t start[2] = {0, 0}, edge[2] = {n, MATCH_MAX_SLOTS};
    for (const char* g : {"Latitude", "Longitude", "Time"}) {
      if (read_checked(sw, g, DFNT_FLOAT64, 2, start, edge, values.data()) == -1)
        return msg_gen("ERROR", "SWreadfield", g);
      // The second letter tells the three names apart: 'a' in Latitude, 'o' in Longitude, and 'i'
      // in Time, which takes the last branch.
      double* dst = g[1] == 'a' ? t->lat : g[1] == 'o' ? t->lon : t->time;
      for (int32_t i = 0; i < n; ++i)
        for (int32_t j = 0; j < MATCH_MAX_SLOTS; ++j) dst[io->slots[i][j]] = values[static_cast<size_t>(i) * 5 + j];
    }
  }
  // The table ends with an entry whose name is null. A name that matchup_info_field does not
  // accept ends the program before any of its data is read.
  for (const swath_field_entry* f = swmatch.fields; f->name; ++f) {
    const bool ok = matchup_info_field(f->name);
    if (!ok) {
      vesk_msg(MU_INFO_FIELD, "read_matchswath_field", f->name);
      vesk_fatal_exit();
    }
    if (read_matchswath_field(io, sw, f, n) != 0) return msg_gen("ERROR", "read_matchswath_field", f->name);
  }
  vesk_msg(MU_READING, "read_matchup_swath", swmatch.name);
  if (SWdetach(sw) == -1) return msg_gen("ERROR", "SWdetach", swmatch.name);
  return 0;
}

// ---------------------------------------------------------------------------------------
// File-level forecast-model values and the forecast-model truth.

static int32_t read_attribute(const match_field& f, int32_t sw) {
  // Reads one file-level value stored as a swath attribute into the place f.global points to;
  // without such a place there is nowhere to put it.
  if (!f.global) {
    vesk_msg(SW_NO_BASE, "read_attribute", "attribute", f.name.c_str(), "read");
    return -1;
  }
  int32_t nt = 0, bytes = 0;
  if (SWattrinfo(sw, const_cast<char*>(f.name.c_str()), &nt, &bytes) == -1)
    return msg_gen("ERROR", "SWreadattr", f.name.c_str());
  // Room at the destination: 80 bytes per text element, or a single number. A text field with 2
  // elements may bring up to 160 bytes; a longer attribute or another number type is refused
  // before the read.
  const int64_t room = f.type == NT_CHAR8 ? f.elems * 80 : type_size(f.type);
  if (nt != f.type || bytes < 0 || bytes > room)
    return msg_gen("ERROR", "SWreadattr", f.name.c_str());
  // Attribute text can be shorter than the room, so the rest is zeroed to keep an earlier file's
  // characters out.
  if (f.type == NT_CHAR8) std::memset(f.global, 0, static_cast<size_t>(room));
  if (SWreadattr(sw, const_cast<char*>(f.name.c_str()), f.global) == -1)
    return msg_gen("ERROR", "SWreadattr", f.name.c_str());
  if (print_LevelEXEC >= 3) {
    char text[64];
    vesk_msg(SW_ATTRIBUTE, "read_attribute", f.name.c_str(),
             f.type == NT_CHAR8 ? static_cast<const char*>(f.global) : valstr(f.type, f.global, text));
  }
  return 0;
}

// Reads the file-level fields of a forecast-model swath into its global header.
static void read_gcm_file_fields(golf_io* io, int32_t s, int32_t sw) {
  // These tables are temporary and are deleted at the end of the function. The ones used for block
  // reading are built separately with the first block and kept in io->tables.
  match_swath_tables* t = matchup_prepare_swath(io, s);
  for (const match_field& f : t->fields) {
    // Fields that vary by golfball are left to the block reader or to read_truth_gcm.
    if (f.cls != FC_GRANULE) continue;
    // A field without dimensions is stored as an attribute; one with dimensions is an ordinary
    // field, read whole. In both cases a failure is reported and the loop goes on with the next
    // field.
    if (f.dim_names.empty()) {
      if (read_attribute(f, sw) != 0) vesk_msg(SW_READ_FIELD, "read_gcm_file_fields", "read_attribute()", f.name.c_str());
      continue;
    }
    int32_t start[8] = {0}, edge[8] = {0};
    for (size_t i = 0; i < f.dim_sizes.size(); ++i) edge[i] = f.dim_sizes[i];
    if (read_checked(sw, f.name.c_str(), f.type, static_cast<int32_t>(f.dim_sizes.size()), start, edge, f.global) ==
        -1) {
      if (s == MS_GCMTRUTH)
        vesk_msg(SW_READ_FIELD, "read_gcm_file_fields", "SWreadfield()", f.name.c_str());
      else
        msg_gen("ERROR", "SWreadfield", f.name.c_str());
    }
  }
  delete t;
}

// Loads the forecast-model truth of the whole file into io->gcm_avn, one record per golfball and
// slot. The array belongs to io and is released by close_read_swath_matchup.
static int32_t read_truth_gcm(golf_io* io, int32_t sw, int32_t golfballs) {
  // Drops the array of a previous open before its pointer is overwritten.
  std::free(io->gcm_avn);
  const size_t n = static_cast<size_t>(golfballs) * MATCH_MAX_SLOTS;
  // At least one record is allocated, so an empty file still gives a non-null array. The zeros
  // from calloc are what a column keeps if its read fails.
  io->gcm_avn = static_cast<gcm_record*>(std::calloc(n > 0 ? n : 1, sizeof(gcm_record)));
  if (!io->gcm_avn) {
    vesk_msg(MU_NO_MEMORY, "read_truth_gcm", "memory for gcm_avn");
    return -1;
  }
  if (golfballs < 1) return 0;
  for (const gcm_column& c : gcm_truth_columns) {
    const int64_t elem = type_size(c.type) * static_cast<int64_t>(c.levels);
    auto* buf = static_cast<unsigned char*>(std::malloc(n * static_cast<size_t>(elem)));
    if (!buf) {
      vesk_msg(MU_NO_MEMORY, "read_truth_gcm", c.name);
      return -1;
    }
    // Single-level columns are stored with rank 2, so the third entry is then unused.
    int32_t start[3] = {0, 0, 0}, edge[3] = {golfballs, MATCH_MAX_SLOTS, c.levels};
    if (read_checked(sw, c.name, c.type, c.levels > 1 ? 3 : 2, start, edge, buf) == -1) {
      msg_gen("ERROR", "SWreadfield", c.name);
    } else {
      // Turns a column into records: value i of the file goes to record i at the column's offset.
      // Golfball g and slot j, both counted from 0, are found at i = g * MATCH_MAX_SLOTS + j.
      for (size_t i = 0; i < n; ++i)
        std::memcpy(reinterpret_cast<unsigned char*>(&io->gcm_avn[i]) + c.offset, buf + i * elem,
                    static_cast<size_t>(elem));
    }
    std::free(buf);
  }
  return 0;
}

// Opens the file for reading and loads everything that is not read block by block. It must succeed
// before read_swath_matchup is called. A failure after SWopen leaves the file id in io, so
// close_read_swath_matchup is still needed to close the file.
int32_t open_read_swath_matchup(int32_t* golfballs, golf_io* io) {
  if (print_LevelEXEC >= 3) vesk_msg(MU_READ_CALL, "open_read_swath_matchup", 0);
  matchup_alloc_transfer(io);
  matchup_file_name(io, "open_read_swath_matchup");
  matchup_copy_descriptors(io);
  matchup_alloc_block(io);
  io->file_id = SWopen(io->file_name, DFACC_READ);
  if (io->file_id < 1) {
    // The value -1 rather than 0 makes the close function release the block allocated above while
    // skipping SWclose.
    io->file_id = -1;
    return msg_gen("ERROR", "SWopen", io->file_name);
  }
  int32_t n = 0;
  if (read_matchup_swath(io, &n) != 0) return msg_gen("ERROR", "read_matchup_swath", io->file_name);
  *golfballs = n;
  io->golfballs = n;
  // Attaches each swath briefly to learn whether it exists. A missing swath is no error: its bit
  // is set in io->absent, which the loop below tests before using the swath.
  for (int32_t s : open_order) {
    const int32_t sw = SWattach(io->file_id, io->sw[s].name);
    if (sw < 1) {
      io->absent |= match_swath_bit(s);
      continue;
    }
    if (SWdetach(sw) == -1) return msg_gen("ERROR", "SWdetach", io->sw[s].name);
  }
  // The truth values per slot exist in MS_GCMTRUTH alone, while both forecast-model swaths carry
  // file-level fields. These attachments are closed again here and are separate from the
  // read_swath_id used for blocks.
  for (int32_t s : {MS_GCML2, MS_GCMTRUTH}) {
    if (io->absent & match_swath_bit(s)) continue;
    const int32_t sw = SWattach(io->file_id, io->sw[s].name);
    if (sw < 1) return msg_gen("ERROR", "SWattach", io->sw[s].name);
    if (s == MS_GCMTRUTH && read_truth_gcm(io, sw, n) != 0) {
      SWdetach(sw);
      return msg_gen("ERROR", "read_matchup_swath", io->file_name);
    }
    read_gcm_file_fields(io, s, sw);
    if (s == MS_GCMTRUTH) vesk_msg(MU_READING, "open_read_swath_matchup", io->sw[s].name);
    if (SWdetach(sw) == -1) return msg_gen("ERROR", "SWdetach", io->sw[s].name);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Blocks.

// Reads one field of the block and scatters it into the records.
static void read_matchbuf_field(int32_t count, match_field& f, int32_t s, golf_io* io) {
  const match_swath_tables& t = *io->tables[s];
  // Nothing to do for a field without a place in the record, and for forecast-model values already
  // loaded at open.
  if (f.roff < 0 || count < 1 || s == MS_GCMTRUTH || (s == MS_GCML2 && f.cls == FC_GRANULE)) return;
  // Bytes of the whole block for this field, computed in 64 bits; it must fit the shared transfer
  // buffer.
  const int64_t total = static_cast<int64_t>(count) * f.items * f.item_bytes;
  if (total > MATCH_TRANSFER_BYTES) {
    vesk_msg(MU_TOO_LARGE, MODULE, f.name.c_str(), static_cast<int32_t>(total > INT32_MAX ? INT32_MAX : total));
    vesk_fatal_exit();
  }
  unsigned char* buf = io->transfer;
  int32_t start[8] = {0}, edge[8] = {0};
  const int32_t rank = matchup_field_edges(t, f, s, count, edge);
  // Rows of the blocks already done are skipped: with a capacity of 10 and 3 blocks done, reading
  // starts at row 30, counted from 0.
  start[0] = io->capacity * io->blocks_done;
  // The field's type and shape are checked once; the rows are checked by every read.
  const int32_t sw = io->sw[s].read_swath_id;
  // in_file is 0 while unchecked, 1 when the field fits and -1 when it does not. The check starts
  // at dimension 1 because the result is kept for later blocks, whose start row and count differ.
  if (f.in_file == 0) f.in_file = field_fits(sw, f.name.c_str(), f.type, rank, start, edge, 1) ? 1 : -1;
  if (f.in_file < 0 || SWreadfield(sw, const_cast<char*>(f.name.c_str()), start, nullptr, edge, buf) == -1) {
    report_failed_read(f.name, io->sw[s].name);
    return;
  }
  const int64_t elem = type_size(f.type);
  // A non-zero parent type means the values sit in the record at the spacing of that type. With
  // 2-byte values and a 4-byte parent, value 3 is taken from byte 6 of the item and put at byte
  // 12.
  const int64_t parent = f.parent_type ? type_size(f.parent_type) : 0;
  if (print_LevelEXEC >= 3 && total >= elem) {
    char text[64];
    // Characters are shown as numbers, since the first or last one may be unprintable.
    const int32_t nt = f.type == NT_CHAR8 ? NT_UINT8 : f.type;
    vesk_msg(MU_READ_FIRST, MODULE, f.name.c_str(), valstr(nt, buf, text));
    vesk_msg(MU_READ_LAST, MODULE, f.name.c_str(), valstr(nt, buf + total - elem, text));
  }
  // A class-0 text gives back at most its own text area.
  const int64_t copy = f.text60 && f.text_area > 0 && f.text_area < f.item_bytes ? f.text_area : f.item_bytes;
  for (int32_t k = 0; k < count; ++k) {
    unsigned char* rec = record_bytes(io, k);
    int64_t roff = f.roff;
    if (f.cc_scatter) {
      // The footprint number comes from the record itself, so it must have been stored there
      // before this field is scattered; read_matchbuf_1swath orders the fields for that.
      const int32_t fp = read_at<int32_t>(rec + offsetof(matchup_record, cc) + FOOTPRINT_NUMBER_BYTE);
      // A number out of range would place the value outside its array. The golfball is reported by
      // its number in the file, counted from 1, and this field stays zero in its record.
      if (fp < 1 || fp > L2_FOOTPRINTS) {
        vesk_msg(MU_FOOTPRINT_RANGE, MODULE, fp, start[0] + k + 1, f.name.c_str());
        continue;
      }
      // Footprints count from 1: footprint 3 is placed two items after the start of the array.
      roff += static_cast<int64_t>(fp - 1) * f.item_bytes;
    }
    // Items are packed in the file but may be spaced out in the record. With 2 items of 4 bytes
    // and a stride of 12, item 1 of record 3 comes from byte (3 * 2 + 1) * 4 = 28 and goes to roff
    // + 12.
    for (int32_t z = 0; z < f.items; ++z) {
      auto* dst = rec + roff + z * f.item_stride;
      const unsigned char* src = buf + (static_cast<int64_t>(k) * f.items + z) * f.item_bytes;
      if (parent) {
        for (int64_t j = 0; j < f.elems; ++j) std::memcpy(dst + j * parent, src + j * elem, static_cast<size_t>(elem));
      } else {
        std::memcpy(dst, src, static_cast<size_t>(copy));
      }
    }
  }
}

// Reads geolocation field k (0 latitude, 1 longitude, 2 time) for the block and puts each value at
// the offset golfball_geo gives for the swath. Unlike an ordinary field, a failure here is
// returned and ends the reading of the swath.
static int32_t read_geo(int32_t s, int32_t k, golf_io* io, int32_t count) {
  static const char* const names[3] = {"Latitude", "Longitude", "Time"};
  const swath_descriptor& d = io->sw[s];
  if (count < 1) return 0;
  auto* values = reinterpret_cast<double*>(io->transfer);
  int32_t start[1] = {io->capacity * io->blocks_done}, edge[1] = {count};
  if (read_checked(d.read_swath_id, names[k], DFNT_FLOAT64, 1, start, edge, values) == -1)
    return msg_gen("ERROR", "SWreadfield:read_geo", names[k]);
  const int64_t at = golfball_geo(s, k, d.name);
  for (int32_t r = 0; r < count; ++r) std::memcpy(record_bytes(io, r) + at, &values[r], sizeof(double));
  return 0;
}

// The swath must hold Latitude, Longitude and Time as 64-bit geolocation fields, as the
// writer defines them; nothing is defined in a file opened for reading.
static int32_t check_geo_fields(const swath_descriptor& d) {
  int32_t bytes = 0;
  // Gives the number of geolocation fields and the length of their comma-separated name list, from
  // which the buffers below are sized.
  const int32_t n = SWnentries(d.read_swath_id, HDFE_NENTGFLD, &bytes);
  if (n < 0 || bytes < 0) return msg_gen("ERROR", "SWinqgeofields", d.name);
  std::vector<char> list(static_cast<size_t>(bytes) + 1, '\0');
  std::vector<int32_t> ranks(static_cast<size_t>(n) + 1), types(static_cast<size_t>(n) + 1);
  if (n > 0 && SWinqgeofields(d.read_swath_id, list.data(), ranks.data(), types.data()) != n)
    return msg_gen("ERROR", "SWinqgeofields", d.name);
  for (const char* want : {"Latitude", "Longitude", "Time"}) {
    int32_t found = -1, i = 0;
    // Walks the names in step with i, so that found also indexes types. In "Latitude,Longitude"
    // the first name has length 8 and the next starts at 9. Lengths are compared too, so a name
    // that merely begins with the wanted one does not match.
    for (const char* p = list.data(); *p && i < n; ++i) {
      const char* comma = std::strchr(p, ',');
      const size_t len = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
      if (len == std::strlen(want) && std::strncmp(p, want, len) == 0) found = i;
      p += len + (comma ? 1 : 0);
    }
    // A missing field is returned as an error, while one of another type ends the program.
    if (found < 0) return msg_gen("ERROR", "SWdefgeofield", want);
    if (types[static_cast<size_t>(found)] != DFNT_FLOAT64) {
      vesk_msg(MU_GEO_TYPE, MODULE, want, d.name);
      vesk_fatal_exit();
    }
  }
  return 0;
}

// Reads one swath's share of the block. The first block also attaches the swath, builds its tables
// and checks it; the id and tables then stay in io for later blocks until
// close_read_swath_matchup. blocks_done must therefore remain 0 until every swath has had its
// first pass.
static int32_t read_matchbuf_1swath(int32_t s, golf_io* io, int32_t count) {
  swath_descriptor& d = io->sw[s];
  if (io->blocks_done == 0) {
    if (print_LevelEXEC >= 2) vesk_msg(MU_PREPARING, MODULE, d.name);
    d.read_swath_id = SWattach(io->file_id, d.name);
    if (d.read_swath_id < 1) {
      d.read_swath_id = -1;
      return msg_gen("ERROR", "SWattach", d.name);
    }
    io->tables[s] = matchup_prepare_swath(io, s);
    const int32_t status = check_geo_fields(d);
    if (status != 0) return status;
    char title[120] = {0};
    // Here an absent title is an error as well, unlike in the match swath.
    if (read_text_attr(d.read_swath_id, "SWATH_TITLE= ", title, sizeof title) != 0)
      return msg_gen("ERROR", "SWreadattr", "SWATH_TITLE= ");
  }
  vesk_msg(MU_READING, MODULE, d.name);
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t status = read_geo(s, k, io, count);
    if (status != 0) return status;
  }
  // The added fields first: the cloud-cleared per-footprint values are placed by the
  // footprint number they carry.
  std::vector<match_field>& fields = io->tables[s]->fields;
  for (match_field& f : fields)
    if (f.added) read_matchbuf_field(count, f, s, io);
  for (match_field& f : fields)
    if (!f.added) read_matchbuf_field(count, f, s, io);
  return 0;
}

// Reads a block from the swaths in the order HSB, infrared, AMSU-A, VIS, standard, support,
// cloud-cleared, GCML2.
static int32_t read_matchbuf(golf_io* io, int32_t count) {
  // A field that cannot be read leaves zeros, never another golfball's values.
  std::memset(static_cast<void*>(io->block), 0, sizeof(matchup_record) * static_cast<size_t>(count));
  return matchup_block_pass(io, {MS_HSB, MS_VESK, MS_AMSU, MS_VIS, MS_STD, MS_SUP, MS_CC, MS_GCML2}, count,
                            MU_BLOCK_READ, MODULE, count,
                            [&](int32_t s) { return read_matchbuf_1swath(s, io, count); });
}

// Gives golfball n, counted from 1, and reads a new block when n is outside the current one.
// Blocks are read in file order whatever n is, so golfballs have to be asked for in ascending
// order without skipping a block. An n out of range returns -1 and leaves rec untouched.
int32_t read_swath_matchup(int32_t n, int32_t golfballs, golf_io* io, matchup_record* rec) {
  if (print_LevelEXEC >= 3) vesk_msg(MU_READ_CALL, MODULE, n);
  if (!io->block || n < 1 || n > golfballs) return -1;
  // Range held by the current block: with a capacity of 10, 2 blocks done and 7 golfballs in the
  // block, it is 11 to 17.
  const int32_t first = io->capacity * (io->blocks_done - 1) + 1;
  const int32_t last = io->capacity * (io->blocks_done - 1) + io->in_block;
  int32_t status = 0;
  if (io->blocks_done == 0 || n < first || n > last) {
    // The last block may be short: for golfball 21 of 25 with a capacity of 10, 5 rows are read.
    const int32_t remaining = golfballs - n + 1;
    status = read_matchbuf(io, remaining < io->capacity ? remaining : io->capacity);
  }
  *rec = io->block[(n - 1) % io->capacity];
  return status;
}

// Releases what open and the block reads left in io: tables, swath attachments, buffers and the
// file. Swaths are detached before the file is closed, as HDF-EOS requires.
int32_t close_read_swath_matchup(golf_io* io) {
  for (int32_t s : {MS_VESK, MS_AMSU, MS_HSB, MS_VIS, MS_SUP, MS_STD, MS_CC, MS_GCML2, MS_GCMTRUTH}) {
    matchup_free_tables(io, s);
    // -1 marks a swath that was not attached for block reading, for example one absent from the
    // file.
    if (io->sw[s].read_swath_id == -1) continue;
    const int32_t status = SWdetach(io->sw[s].read_swath_id);
    // Cleared before the status is tested, so a further call after a failed detach does not try
    // the same id again.
    io->sw[s].read_swath_id = -1;
    if (status == -1) return msg_gen("ERROR", "SWdetach", io->sw[s].name);
  }
  std::free(io->transfer);
  io->transfer = nullptr;
  int32_t result = 0;
  // An id of 0 skips this part. After a failed open the id is -1, so the memory is freed but
  // SWclose is not called.
  if (io->file_id != 0) {
    std::free(io->gcm_avn);
    io->gcm_avn = nullptr;
    std::free(io->block);
    io->block = nullptr;
    // A failing close is reported, but the id is still reset below and the failure is returned at
    // the end.
    if (io->file_id > 0 && SWclose(io->file_id) == -1) {
      msg_gen("ERROR", "SWclose", io->file_name);
      result = -1;
    }
  }
  io->file_id = -1;
  return result;
}
