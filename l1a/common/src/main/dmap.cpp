// Data map: loading the data-map file into the record tree, switch links, lookup by name.
#include "dmap.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "eu_convert.h"
#include "pge.h"
#include "pgs_pc.h"
#include "vesk_msg.h"
#include "status_codes.h"

namespace {

// Status codes: status_codes.h (msg/l1a_tables.msgdef).

constexpr int k_columns = 9;

// Bars and blanks are equal and runs of them count as one gap, so an empty column disappears: "a|
// |b" yields two columns, not three.
bool is_separator(char c) { return c == ' ' || c == '|'; }

// Leading decimal integer of a column (sign accepted), 0 when there is none; values beyond
// the 32-bit range are held at its ends.
int32_t column_int(const char* s, size_t len) {
  // The copy gives strtoll a terminated string that stops at the column's end. On overflow strtoll
  // itself returns the end of the 64-bit range, so the two comparisons below cover that case too
  // and errno needs no test.
  char buf[DMAP_MAX_COLUMN + 1];
  const size_t n = std::min(len, sizeof buf - 1);
  std::memcpy(buf, s, n);
  buf[n] = '\0';
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(buf, &end, 10);
  if (end == buf) return 0;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The line without its line end, for messages.
void strip_line_end(char* s) {
  size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == '\n' || s[n - 1] == '\r')) s[--n] = '\0';
}

// For these two APIDs one APID may own several records, told apart by sub-identifier.
bool is_flexible(int32_t apid) { return apid == 416 || apid == 417; }

}  // namespace

// Returns the number of columns found, at most nine, or -1 when one is too long. The outputs are
// written only on a full nine, so callers must test the result first. Text after the ninth column
// is ignored.
int split_line(const char* line, char* mnemonic, int32_t* apid, int32_t* sub_id, int32_t* start_bit,
               int32_t* bit_length) {
  const char* begin[k_columns] = {};
  size_t len[k_columns] = {};
  int count = 0;
  const char* p = line;
  while (count < k_columns) {
    while (*p && is_separator(*p)) ++p;
    // A line end standing alone after a trailing separator passes this test and counts as a column
    // of length 0. As the ninth column it reads as 0 bits, which load_dmap rejects.
    if (!*p) break;
    const char* q = p;
    while (*q && !is_separator(*q)) ++q;
    // The line end stays attached to the last column; it does not count as a character.
    size_t n = static_cast<size_t>(q - p);
    while (n > 0 && (p[n - 1] == '\n' || p[n - 1] == '\r')) --n;
    if (n > static_cast<size_t>(DMAP_MAX_COLUMN)) return -1;
    begin[count] = p;
    len[count] = n;
    ++count;
    p = q;
  }
  if (count < k_columns) return count;
  *apid = column_int(begin[0], len[0]);
  *sub_id = column_int(begin[1], len[1]);
  *start_bit = column_int(begin[5], len[5]);
  *bit_length = column_int(begin[8], len[8]);
  // The column may be DMAP_MAX_COLUMN characters long, so DMAP_MNEMONIC_SIZE has to be larger: the
  // zero fill then ends the name, and its size cannot wrap.
  std::memcpy(mnemonic, begin[3], len[3]);
  std::memset(mnemonic + len[3], 0, DMAP_MNEMONIC_SIZE - len[3]);
  return count;
}

int comp_dmap(const void* a, const void* b) {
  // The sign of the difference, without forming it (identifiers span the 32-bit range).
  const int32_t x = static_cast<const dmap_node*>(a)->apid;
  const int32_t y = static_cast<const dmap_node*>(b)->apid;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The arguments are the strings themselves, not pointers to string pointers, so the array elements
// have to begin with their text.
int StrCmp(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// Links entries to the entries that switch their curves, as a distance within the record: a switch
// at index 4 for an entry at index 10 gives -6. The search sees the entries loaded so far, so the
// record should be complete when this runs. Zero stands for no switch, a switch not found, or the
// entry itself.
int32_t setSwitchMnemonicIndexDifference(dmap_node* map, uint32_t index) {
  if (!map || !map->records || index >= map->num_records) return 0;
  dmap_node& rec = map->records[index];
  for (uint32_t i = 0; i < rec.num_entries; ++i) {
    dmap_entry& e = rec.entries[i];
    e.switch_difference[0] = e.switch_difference[1] = e.switch_difference[2] = 0;
    for (int c = 2; c >= 0; --c) {
      const calcurve_record* curve = e.curve[c];
      if (!curve || curve->switch_name[0] == '\0') continue;
      uint32_t j = 0;
      while (j < rec.num_entries && std::strcmp(rec.entries[j].mnemonic, curve->switch_name) != 0) ++j;
      if (j < rec.num_entries) {
        e.switch_difference[c] = static_cast<int32_t>(j) - static_cast<int32_t>(i);
      } else if (print_Level1A >= 1) {
        vesk_msg(L1A_DMAP_NO_SWITCH, "load_dmap", curve->switch_name, rec.apid, e.mnemonic);
      }
    }
  }
  return 0;
}

// Builds the tree line by line, then links and sorts it. The map is cleared without being freed,
// so a map already loaded must go through free_dmap first. Curves are looked up while reading, so
// their table has to be loaded earlier. The stream stays open for the caller to close.
int32_t load_dmap(int32_t instrument, dmap_node* map, FILE* stream) {
  static const char* const k_module = "load_dmap";
  std::memset(map, 0, sizeof *map);
  std::snprintf(map->name, sizeof map->name, "%s", "ROOT");
  // Full capacity is reserved at once, so records do not move while lines are read. The zeros
  // matter as well: a new record starts with no entries and no direct fields.
  map->records = static_cast<dmap_node*>(std::calloc(DMAP_MAX_RECORDS, sizeof(dmap_node)));
  if (!map->records) {
    vesk_msg(L1A_NO_MEMORY, k_module);
    vesk_fatal_exit();
  }

  const bool infrared = instrument == 1;
  int32_t prev_start = 0;
  int32_t last_created = -1;
  table_reader t{stream, "data map", DMAP_LID};
  char line[DMAP_LINE_MAX + 2];
  while (read_table_line(t, line, DMAP_LINE_MAX, k_module)) {
    const int line_number = t.line;
    char mnemonic[DMAP_MNEMONIC_SIZE] = {};
    int32_t apid = 0, sub_id = 0, column5 = 0, bits = 0;
    const int columns = split_line(line, mnemonic, &apid, &sub_id, &column5, &bits);
    if (columns < 0) {
      strip_line_end(line);
      vesk_msg(L1A_DMAP_LONG_COLUMN, k_module, line_number, DMAP_MAX_COLUMN, line);
      vesk_fatal_exit();
    }
    if (columns < k_columns) {
      strip_line_end(line);
      vesk_msg(L1A_DMAP_SHORT_LINE, k_module, line_number, line);
      vesk_fatal_exit();
    }

    // For this instrument a name ending in X drops its line, and a final Z is cut off, so "ABCZ"
    // is stored and looked up as "ABC".
    if (infrared) {
      const size_t n = std::strlen(mnemonic);
      if (n > 0 && mnemonic[n - 1] == 'X') continue;
      if (n > 0 && mnemonic[n - 1] == 'Z') mnemonic[n - 1] = '\0';
    }

    if (bits < 1 || bits > DMAP_MAX_BITS) {
      vesk_msg(L1A_DMAP_BAD_LENGTH, k_module, line_number, mnemonic, apid, bits, DMAP_MAX_BITS);
      vesk_fatal_exit();
    }
    // The column counts from the end of the primary header. The sum is formed in 64 bits because
    // column_int can return INT32_MAX, which would overflow 32. A field may end exactly on the
    // last bit of the buffer.
    const int64_t start = static_cast<int64_t>(column5) + DMAP_PRIMARY_HEADER_BITS;
    if (column5 < 0 || start + bits > static_cast<int64_t>(DMAP_PACKET_BUFFER) * 8) {
      vesk_msg(L1A_DMAP_OUTSIDE_PACKET, k_module, line_number, mnemonic, apid, column5, bits, DMAP_PACKET_BUFFER);
      vesk_fatal_exit();
    }

    // The record of the line: equal APID, and for the flexible formats equal sub-identifier.
    int32_t r = -1;
    // Outside the flexible formats the sub-identifier plays no part in the match, and the record
    // keeps that of its first line.
    for (uint32_t i = 0; i < map->num_records; ++i) {
      const dmap_node& rec = map->records[i];
      if (rec.apid == apid && (!is_flexible(apid) || rec.sub_id == sub_id)) {
        r = static_cast<int32_t>(i);
        break;
      }
    }
    if (r < 0) {
      // A new record closes the one created before it, whose switches are linked now.
      if (last_created >= 0) setSwitchMnemonicIndexDifference(map, static_cast<uint32_t>(last_created));
      if (map->num_records >= static_cast<uint32_t>(DMAP_MAX_RECORDS)) {
        vesk_msg(L1A_DMAP_TOO_MANY_RECORDS, k_module, DMAP_MAX_RECORDS, line_number, apid, sub_id);
        vesk_fatal_exit();
      }
      dmap_node& rec = map->records[map->num_records];
      rec.apid = apid;
      rec.sub_id = sub_id;
      rec.entries = static_cast<dmap_entry*>(std::calloc(DMAP_MAX_ENTRIES, sizeof(dmap_entry)));
      if (!rec.entries) {
        vesk_msg(L1A_NO_MEMORY, k_module);
        vesk_fatal_exit();
      }
      r = static_cast<int32_t>(map->num_records);
      last_created = r;
      ++map->num_records;
      // The first entry of a new record has no predecessor to be compared with.
      prev_start = 0;
    }

    dmap_node& rec = map->records[r];
    if (rec.num_entries >= static_cast<uint32_t>(DMAP_MAX_ENTRIES)) {
      vesk_msg(L1A_DMAP_TOO_MANY_ENTRIES, k_module, rec.apid, rec.sub_id, DMAP_MAX_ENTRIES, line_number);
      vesk_fatal_exit();
    }
    dmap_entry& e = rec.entries[rec.num_entries];
    std::memcpy(e.mnemonic, mnemonic, sizeof e.mnemonic);
    e.start_bit = static_cast<int32_t>(start);
    if (e.start_bit < prev_start && print_Level1A >= 2)
      vesk_msg(L1A_DMAP_START_BIT_DOWN, k_module, apid, sub_id, e.mnemonic);
    e.bit_length = bits;
    // Rounded up to whole bytes: 12 bits take 2 bytes, 17 bits take 3.
    e.byte_length = (bits + 7) / 8;
    prev_start = e.start_bit;

    // An entry without a curve name keeps the null curves from calloc. For a one-segment curve on
    // a 12-bit field the bound becomes 4096, one above the largest count.
    if (const calcurve_name_entry* names = find_calcurve_name(e.mnemonic)) {
      for (int c = 0; c < 3; ++c) {
        e.curve[c] = names->curve[c];
        // A one-segment curve reaches every count of the field. The bound is written into
        // the shared curve record, so a curve used by several entries keeps the value of
        // the last one loaded.
        if (e.curve[c] && e.curve[c]->segment_flag == 'U')
          const_cast<calcurve_record*>(e.curve[c])->high = int64_t{1} << bits;
      }
    }
    ++rec.num_entries;
  }

  if (map->num_records == 0) table_empty(t, "entries", k_module);
  // The last record has no successor to trigger its linking. This must precede the sort, because
  // last_created is a position in file order. The links survive the sort, being distances inside a
  // record.
  if (last_created >= 0) setSwitchMnemonicIndexDifference(map, static_cast<uint32_t>(last_created));
  // Records of equal APID (the flexible formats) keep their file order.
  if (map->num_records > 1)
    std::stable_sort(map->records, map->records + map->num_records,
                     [](const dmap_node& a, const dmap_node& b) { return comp_dmap(&a, &b) < 0; });
  return 0;
}

int32_t init_dmap(int32_t instrument, dmap_node* map) {
  static const char* const k_module = "init_dmap";
  FILE* fp = open_table(DMAP_LID, L1A_DMAP_OPEN, L1A_DMAP_OPENED, k_module);
  load_dmap(instrument, map, fp);
  PGS_IO_Gen_Close(fp);
  return 0;
}

// Returns the first entry whose mnemonic begins with the name, either at its start or after seven
// characters. Longer mnemonics match too, so entry order decides between candidates, and an empty
// name matches entry 0. Callers have to handle -1.
int32_t find_index(const dmap_node* record, const char* name, int32_t report) {
  const size_t n = std::strlen(name);
  const char c = name[0];
  for (uint32_t i = 0; i < record->num_entries; ++i) {
    const char* m = record->entries[i].mnemonic;
    // (A non-empty name can only match where its first character stands: the cheap test
    // first, the comparison only then.)
    if ((n == 0 || m[0] == c) && std::strncmp(m, name, n) == 0) return static_cast<int32_t>(i);
    // The name after a seven-character prefix.
    if ((n == 0 || m[7] == c) && strnlen(m, DMAP_MNEMONIC_SIZE) >= 7 && std::strncmp(m + 7, name, n) == 0)
      return static_cast<int32_t>(i);
  }
  if (report == 1) vesk_msg(L1A_DMAP_NO_MNEMONIC, "find_index", name, record->apid, record->sub_id);
  return -1;
}

// Marks a run of entries that the unpacker takes straight from the packet; decommutate then leaves
// their raw bytes alone. On -1 the record is unchanged.
int32_t dmap_set_direct(dmap_node* record, uint32_t first, uint32_t count) {
  // Comparing count with the remainder avoids first + count, which could wrap around.
  if (!record || !record->entries || count == 0 || first > record->num_entries ||
      count > record->num_entries - first)
    return -1;
  // These limits match the usual case in decommutate_entries. They also hold lengths to 32 bits,
  // so the narrowing to uint8_t below loses nothing.
  for (uint32_t i = first; i < first + count; ++i) {
    const dmap_entry& e = record->entries[i];
    if (e.bit_length < 1 || e.bit_length > DMAP_MAX_BITS || e.start_bit < 0 ||
        e.start_bit > DMAP_PACKET_BUFFER * 8 - e.bit_length || e.byte_length < 1 || e.byte_length > 4 ||
        8 * e.byte_length < e.bit_length)
      return -1;
  }
  auto* fields = static_cast<dmap_direct_field*>(std::malloc(count * sizeof(dmap_direct_field)));
  if (!fields) return -1;
  uint32_t words = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const dmap_entry& e = record->entries[first + k];
    fields[k] = {e.start_bit, static_cast<uint8_t>(e.bit_length), static_cast<uint8_t>(e.byte_length)};
    // The test words == k fails for good after the first misfit, so this counts an unbroken
    // leading run of adjacent, byte-aligned 16-bit fields.
    if (words == k && e.bit_length == 16 && e.start_bit % 8 == 0 &&
        (k == 0 || e.start_bit == fields[k - 1].start_bit + 16))
      words = k + 1;
  }
  uint32_t packed = 0;
  // Counts the 12-bit fields that follow the words without a gap. With 16-bit fields at bits 112,
  // 128 and 144 and 12-bit fields at 160 and 172, words is 3 and packed is 2.
  for (uint32_t k = words; k < count; ++k) {
    const dmap_direct_field& f = fields[k];
    const int32_t from = k == 0 ? f.start_bit : fields[k - 1].start_bit + fields[k - 1].bits;
    if (f.bits != 12 || f.bytes != 2 || f.start_bit != from) break;
    ++packed;
  }
  // The old array is released only once the new one is complete, so a failed call keeps the
  // earlier setup.
  std::free(record->direct);
  record->direct = fields;
  record->direct_words = words;
  record->direct_packed12 = packed;
  record->direct_first = first;
  record->direct_count = count;
  return 0;
}

// Frees what the node owns, children first, but not the node itself, since child nodes lie inside
// their parent's array. Curves are shared with the curve table and are left alone.
int32_t free_dmap(dmap_node* node) {
  if (!node) return 0;
  std::free(node->entries);
  std::free(node->direct);
  if (node->records) {
    for (uint32_t i = 0; i < node->num_records; ++i) free_dmap(&node->records[i]);
    std::free(node->records);
  }
  // Cleared pointers make a second call harmless.
  std::memset(node, 0, sizeof *node);
  return 0;
}
