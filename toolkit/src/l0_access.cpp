// Level-0 access: open files of space packets by logical identifier, position by time and
// deliver packet by packet (see pgs_l0.h).
//
// Each open file is a slot of one table: the file descriptor, the identifier of its packets
// and a cursor (the offset of the next entry and the sequence count of the packet before
// it). Nothing is kept per packet: opening walks the headers once for the first and last
// packet times (or, for pgs_l0_open_first, only up to the first packet), positioning walks
// them again from the start, and delivery walks on from the cursor, so memory does not grow
// with the file. Packets come through a read window of the slot: reading them front to
// back, as the walks and delivery do, costs one positioned read per window rather than one
// per packet (a system call costs far more than copying a packet twice). Only bytes the file
// holds are read; a read error is met and reported by the call that needs the bytes.
//
// The walk splits the file into entries: a packet, a packet cut off by the end of the file,
// or a run of bytes that holds no packet. A packet has a plausible primary header (version 0,
// the file's identifier, a length of 15 to 8,198 bytes) and ends where the next plausible
// header (or the end of the file) begins. After a header that is not plausible, or a length
// that does not end on one, the walk resynchronises on the next plausible header whose
// sequence count follows the last packet's (within a few counts) or which is itself followed
// by the next count; the bytes in between become one entry, reported once and skipped. A
// packet whose boundary fails is dropped when such a header starts inside it (its length
// field was wrong), and kept otherwise (the damage lies after it).
#include "pgs_l0.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pgs_pc.h"
#include "pgs_smf.h"
#include "pgs_td.h"

namespace {

enum entry_kind : uint8_t {
  ENTRY_PACKET,      // a packet with a plausible header
  ENTRY_TRUNCATED,   // cut off by the end of the file
  ENTRY_GAP,         // bytes that hold no packet
};

struct entry {
  int64_t offset = 0;
  int64_t length = 0;   // bytes of the entry
  entry_kind kind = ENTRY_GAP;
  int32_t seq = -1;     // sequence count of a packet
  double time = 0.0;    // TAI93 of a packet
};

// Where a walk stands: the offset of the next entry and the sequence count of the last packet
// passed (-1 before the first).
struct cursor {
  int64_t offset = 0;
  int32_t last_seq = -1;
};

constexpr size_t k_window = 1 << 18;  // bytes of the read window (one that stays in the cache)

// The positioned read of the layer: the system's, or a test's stand-in.
int64_t system_read(int fd, void* buf, size_t n, int64_t offset) { return ::pread(fd, buf, n, static_cast<off_t>(offset)); }
pgs_l0_read_function g_read = system_read;

constexpr int32_t k_seq_modulus = 16384;
// A header found while resynchronising is taken when its count is at most this far past the
// last packet's (a few packets lost with the damage).
constexpr int32_t k_seq_window = 64;

struct l0_slot {
  bool open = false;
  int fd = -1;
  int32_t lid = 0;
  int64_t size = 0;  // bytes of the file when it was opened
  std::string path;
  int32_t apid = -1;     // identifier of the file's packets
  int32_t entries = 0;   // entries of the file (packets, cut-off packet, gaps); -1 until counted
  cursor next;           // the next entry to deliver
  // The read window; its bytes are not cleared when allocated (only what was read is used).
  std::unique_ptr<uint8_t[]> window;
  size_t window_capacity = 0;
  int64_t window_offset = 0;
  size_t window_length = 0;
};

constexpr int k_max_open = 64;
l0_slot g_slots[k_max_open];

void log_problem(pgs_status code, const l0_slot& s, const char* what, const char* module) {
  char text[PGS_SMF_MAX_MSGBUF_SIZE];
  std::snprintf(text, sizeof text, "level-0 file %s (identifier %d): %s", s.path.c_str(), static_cast<int>(s.lid), what);
  PGS_SMF_SetDynamicMsg(code, text, module);
}

// Reads up to n bytes at offset, fewer only at the end of the file; -1 on an error.
int64_t read_at(int fd, int64_t offset, uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    const int64_t r = g_read(fd, buf + done, n - done, offset + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

// A buffer of at least n bytes (its bytes not cleared: only what is read into it is used).
void reserve(std::unique_ptr<uint8_t[]>& buffer, size_t& capacity, size_t n) {
  if (capacity >= n) return;
  buffer.reset(new uint8_t[n]);
  capacity = n;
}

// The n bytes at offset, which lie inside the file, through the slot's window (refilled from
// offset when they are not all in it); null on a read error.
const uint8_t* bytes_at(l0_slot& s, int64_t offset, size_t n) {
  if (offset >= s.window_offset && offset + static_cast<int64_t>(n) <= s.window_offset + static_cast<int64_t>(s.window_length))
    return s.window.get() + (offset - s.window_offset);
  const int64_t rest = std::max<int64_t>(s.size - offset, 0);
  const size_t fill = std::max(n, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(k_window), rest)));
  reserve(s.window, s.window_capacity, fill);
  s.window_length = 0;
  const int64_t got = read_at(s.fd, offset, s.window.get(), fill);
  if (got < static_cast<int64_t>(n)) return nullptr;  // an error, or the file has shrunk since it was opened
  s.window_offset = offset;
  s.window_length = static_cast<size_t>(got);
  return s.window.get();
}

// The header bytes at offset (up to 15, fewer at the end of the file: *got). Null on a read
// error.
const uint8_t* header_at(l0_slot& s, int64_t offset, size_t* got) {
  const int64_t left = s.size - offset;
  *got = static_cast<size_t>(std::min<int64_t>(left, PGS_IO_L0_MIN_PACKET));
  return bytes_at(s, offset, *got);
}

// A primary header that may start a packet of identifier apid (any identifier when apid < 0).
bool plausible(const uint8_t* h, size_t got, int32_t apid) {
  if (got < static_cast<size_t>(PGS_IO_L0_PRIMARY_HEADER)) return false;
  const int32_t length = pgs_l0_length(h);
  return pgs_l0_version(h) == 0 && (apid < 0 || pgs_l0_apid(h) == apid) && length >= PGS_IO_L0_MIN_PACKET &&
         length <= PGS_IO_L0_MAX_PACKET;
}

// Counts from `from` to `to`, modulo the count's range.
int32_t seq_step(int32_t from, int32_t to) { return ((to - from) % k_seq_modulus + k_seq_modulus) % k_seq_modulus; }

enum class probe { no, yes, error };

// Whether a packet of the file starts at q: a plausible header whose count follows ref (when
// there is one) or that is followed by a plausible header with the next count (or by the end
// of the file).
probe packet_starts_at(l0_slot& s, int64_t q, int32_t ref) {
  size_t got = 0;
  const uint8_t* h = header_at(s, q, &got);
  if (!h) return probe::error;
  if (!plausible(h, got, s.apid)) return probe::no;
  const int32_t seq = pgs_l0_seq_count(h);
  const int64_t end = q + pgs_l0_length(h);
  if (ref >= 0) {
    const int32_t step = seq_step(ref, seq);
    if (step >= 1 && step <= k_seq_window) return probe::yes;
  }
  if (end > s.size) return probe::no;
  if (end == s.size) return probe::yes;
  const uint8_t* n = header_at(s, end, &got);
  if (!n) return probe::error;
  return plausible(n, got, s.apid) && seq_step(seq, pgs_l0_seq_count(n)) == 1 ? probe::yes : probe::no;
}

// The first offset in [from, to) where a packet starts (to when none); -1 on a read error.
int64_t resync(l0_slot& s, int64_t from, int64_t to, int32_t ref) {
  // A header must hold the file's identifier: its low byte stands at q + 1.
  const uint8_t low = static_cast<uint8_t>(s.apid & 0xFF);
  for (int64_t q = from; q < to; ++q) {
    if (s.size - q < PGS_IO_L0_PRIMARY_HEADER) return to;
    const uint8_t* b = bytes_at(s, q, 2);
    if (!b) return -1;
    if (b[1] != low) continue;
    const probe p = packet_starts_at(s, q, ref);
    if (p == probe::error) return -1;
    if (p == probe::yes) return q;
  }
  return to;
}

// The entry at the cursor, which then moves past it. False at the end of the file or on a
// read error (*error set).
bool next_entry(l0_slot& s, cursor& c, entry& e, bool* error) {
  *error = false;
  const int64_t off = c.offset;
  if (off >= s.size) return false;
  e = entry{};
  e.offset = off;
  const int64_t left = s.size - off;
  size_t got = 0;
  const uint8_t* h = header_at(s, off, &got);
  if (!h) return !(*error = true);
  if (left < PGS_IO_L0_PRIMARY_HEADER || (plausible(h, got, s.apid) && pgs_l0_length(h) > left)) {
    // A packet cut off by the end of the file, unless a packet starts inside what is there.
    const int64_t q = left < PGS_IO_L0_PRIMARY_HEADER ? s.size : resync(s, off + 1, s.size, c.last_seq);
    if (q < 0) return !(*error = true);
    e.kind = q < s.size ? ENTRY_GAP : ENTRY_TRUNCATED;
    e.length = q - off;
    c.offset = q;
    return true;
  }
  if (!plausible(h, got, s.apid)) {
    const int64_t q = resync(s, off + 1, s.size, c.last_seq);
    if (q < 0) return !(*error = true);
    e.kind = ENTRY_GAP;
    e.length = q - off;
    c.offset = q;
    return true;
  }
  const int32_t length = pgs_l0_length(h);
  const int32_t seq = pgs_l0_seq_count(h);
  double time = 0.0;
  PGS_TD_QELPMGIRDtoTAI(h + 7, &time);
  const int64_t end = off + length;
  bool boundary = end == s.size || s.size - end < PGS_IO_L0_PRIMARY_HEADER;
  if (!boundary) {
    size_t ngot = 0;
    const uint8_t* n = header_at(s, end, &ngot);
    if (!n) return !(*error = true);
    boundary = plausible(n, ngot, s.apid);
  }
  if (!boundary) {
    // The next packet may start inside this one: its length field is then wrong.
    const int64_t q = resync(s, off + PGS_IO_L0_MIN_PACKET, end, seq);
    if (q < 0) return !(*error = true);
    if (q < end) {
      e.kind = ENTRY_GAP;
      e.length = q - off;
      c.offset = q;
      return true;
    }
  }
  e.kind = ENTRY_PACKET;
  e.length = length;
  e.seq = seq;
  e.time = time;
  c.offset = end;
  c.last_seq = seq;
  return true;
}

// The identifier of the file's packets: that of the first plausible header followed by
// another of the same identifier (or by the end of the file). -1 when there is none; -2 on a
// read error.
int32_t file_apid(l0_slot& s) {
  for (int64_t q = 0; s.size - q >= PGS_IO_L0_PRIMARY_HEADER; ++q) {
    size_t got = 0;
    const uint8_t* h = header_at(s, q, &got);
    if (!h) return -2;
    if (!plausible(h, got, -1)) continue;
    const int64_t end = q + pgs_l0_length(h);
    if (end > s.size) continue;
    const int32_t apid = pgs_l0_apid(h);
    if (end == s.size || s.size - end < PGS_IO_L0_PRIMARY_HEADER) return apid;
    const uint8_t* n = header_at(s, end, &got);
    if (!n) return -2;
    if (plausible(n, got, apid)) return apid;
  }
  return -1;
}

l0_slot* slot_of(pgs_l0_handle h) {
  if (h < 1 || h > k_max_open) return nullptr;
  l0_slot* s = &g_slots[h - 1];
  return s->open ? s : nullptr;
}

void close_slot(l0_slot& s) {
  if (s.fd >= 0) ::close(s.fd);
  // The buffer's memory serves the next file opened in the slot.
  std::unique_ptr<uint8_t[]> window = std::move(s.window);
  const size_t capacity = s.window_capacity;
  s = l0_slot{};
  s.window = std::move(window);
  s.window_capacity = capacity;
}

// The time of the first packet of the file, walking only up to it. False on a read error.
bool first_packet(l0_slot& s, bool* any, double* first) {
  *any = false;
  cursor c;
  entry e;
  bool error = false;
  while (next_entry(s, c, e, &error)) {
    if (e.kind != ENTRY_PACKET) continue;
    *first = e.time;
    *any = true;
    return true;
  }
  return !error;
}

// The first and last packet times and the number of entries of the whole file. False on a
// read error.
bool survey(l0_slot& s, bool* any, double* first, double* last) {
  *any = false;
  cursor c;
  entry e;
  bool error = false;
  s.entries = 0;
  while (next_entry(s, c, e, &error)) {
    if (s.entries < INT32_MAX) ++s.entries;
    if (e.kind != ENTRY_PACKET) continue;
    if (!*any) *first = e.time;
    *last = e.time;
    *any = true;
  }
  return !error;
}

// Opens the file; with no `stop` the walk ends at the first packet and the entries are
// counted only when asked for.
pgs_status open_path(const char* path, int32_t lid, pgs_l0_handle* handle, double* start, double* stop,
                     const char* module) {
  int free_slot = -1;
  for (int i = 0; i < k_max_open; ++i)
    if (!g_slots[i].open) {
      free_slot = i;
      break;
    }
  if (free_slot < 0) return PGSIO_E_L0_TOO_MANY;
  l0_slot& s = g_slots[free_slot];
  s.lid = lid;
  s.path = path;
  s.fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (s.fd < 0) {
    char what[160];
    std::snprintf(what, sizeof what, "cannot open: %s", std::strerror(errno));
    log_problem(PGSIO_E_L0_OPEN, s, what, module);
    close_slot(s);
    return PGSIO_E_L0_OPEN;
  }
  struct stat st {};
  bool any = false;
  double first = 0.0, last = 0.0;
  bool read_ok = fstat(s.fd, &st) == 0;
  if (read_ok) {
    s.size = st.st_size;
    s.apid = file_apid(s);
    if (!stop) s.entries = -1;
    read_ok = s.apid != -2 && (s.apid < 0 || (stop ? survey(s, &any, &first, &last) : first_packet(s, &any, &first)));
  }
  if (!read_ok) {
    log_problem(PGSIO_E_L0_READ, s, "read error while walking the packets", module);
    close_slot(s);
    return PGSIO_E_L0_OPEN;
  }
  if (!any) {
    log_problem(PGSIO_E_L0_NO_PACKETS, s, "holds no complete packet with a time code", module);
    close_slot(s);
    return PGSIO_E_L0_NO_PACKETS;
  }
  s.open = true;
  s.next = cursor{};
  *handle = free_slot + 1;
  *start = first;
  if (stop) *stop = last;
  return PGS_S_SUCCESS;
}

// The open of version 1 of logical identifier `lid` (stop: see open_path).
pgs_status open_lid(int32_t lid, int32_t spacecraft_tag, pgs_l0_handle* handle, double* start, double* stop) {
  if (!handle || !start) return PGSIO_E_L0_BAD_ARGUMENT;
  if (spacecraft_tag != PGS_IO_L0_SPACECRAFT_TAG) return PGSTD_E_SC_TAG_UNKNOWN;
  char path[PGS_PC_PATH_MAX];
  int32_t version = 1;
  if (PGS_PC_GetReference(lid, &version, path) != PGS_S_SUCCESS) return PGSIO_E_L0_OPEN;
  return open_path(path, lid, handle, start, stop, "PGS_IO_L0_Open");
}

}  // namespace

pgs_status PGS_IO_L0_Open(int32_t lid, int32_t spacecraft_tag, pgs_l0_handle* handle, double* start_tai93,
                          double* stop_tai93) {
  if (!stop_tai93) return PGSIO_E_L0_BAD_ARGUMENT;
  return open_lid(lid, spacecraft_tag, handle, start_tai93, stop_tai93);
}

pgs_status pgs_l0_open_first(int32_t lid, int32_t spacecraft_tag, pgs_l0_handle* handle, double* start_tai93) {
  return open_lid(lid, spacecraft_tag, handle, start_tai93, nullptr);
}

pgs_status pgs_l0_open_path(const char* path, pgs_l0_handle* handle, double* start_tai93, double* stop_tai93) {
  if (!path || !handle || !start_tai93 || !stop_tai93) return PGSIO_E_L0_BAD_ARGUMENT;
  return open_path(path, 0, handle, start_tai93, stop_tai93, "pgs_l0_open_path");
}

pgs_status PGS_IO_L0_SetStart(pgs_l0_handle handle, double tai93) {
  l0_slot* s = slot_of(handle);
  if (!s) return PGSIO_E_L0_BAD_HANDLE;
  cursor c;
  entry e;
  bool error = false;
  for (;;) {
    const cursor before = c;
    if (!next_entry(*s, c, e, &error)) break;
    if (e.kind == ENTRY_PACKET && e.time >= tai93) {
      s->next = before;
      return c.offset >= s->size ? PGSIO_M_L0_LAST_PACKET : PGS_S_SUCCESS;
    }
  }
  if (error) log_problem(PGSIO_E_L0_READ, *s, "read error while positioning", "PGS_IO_L0_SetStart");
  s->next = cursor{s->size, -1};
  return PGSIO_W_L0_NO_PACKET_AFTER;
}

pgs_status PGS_IO_L0_GetPacket(pgs_l0_handle handle, int32_t buffer_size, uint8_t* buffer) {
  l0_slot* s = slot_of(handle);
  if (!s) return PGSIO_E_L0_BAD_HANDLE;
  if (!buffer || buffer_size < PGS_IO_L0_MIN_PACKET) return PGSIO_E_L0_BAD_ARGUMENT;
  entry e;
  bool error = false;
  if (!next_entry(*s, s->next, e, &error)) {
    if (!error) return PGSIO_E_L0_NO_MORE_PACKETS;
    log_problem(PGSIO_E_L0_READ, *s, "read error", "PGS_IO_L0_GetPacket");
    return PGSIO_E_L0_READ;
  }
  auto what = [&](const char* problem) {
    char text[240];
    std::snprintf(text, sizeof text, "%lld bytes at byte %lld%s", static_cast<long long>(e.length),
                  static_cast<long long>(e.offset), problem);
    return std::string(text);
  };
  switch (e.kind) {
    case ENTRY_PACKET: break;
    case ENTRY_TRUNCATED:
      log_problem(PGSIO_E_L0_TRUNCATED, *s, what(": a packet cut off by the end of the file").c_str(),
                  "PGS_IO_L0_GetPacket");
      return PGSIO_E_L0_TRUNCATED;
    case ENTRY_GAP:
      log_problem(PGSIO_E_L0_MALFORMED, *s,
                  what(" hold no packet with a plausible header (version 0, the file's identifier, a length of 15 "
                       "to 8198 bytes, a sequence count that follows); dropped")
                      .c_str(),
                  "PGS_IO_L0_GetPacket");
      return PGSIO_E_L0_MALFORMED;
  }
  if (e.length > buffer_size) {
    log_problem(PGSIO_E_L0_TOO_LONG, *s, what(": a packet longer than the buffer; skipped").c_str(),
                "PGS_IO_L0_GetPacket");
    return PGSIO_E_L0_TOO_LONG;
  }
  const size_t length = static_cast<size_t>(e.length);
  const uint8_t* bytes = bytes_at(*s, e.offset, length);
  if (bytes) std::memcpy(buffer, bytes, length);
  if (!bytes) {
    log_problem(PGSIO_E_L0_READ, *s, what(": read error").c_str(), "PGS_IO_L0_GetPacket");
    return PGSIO_E_L0_READ;
  }
  return s->next.offset >= s->size ? PGSIO_W_L0_END_OF_FILE : PGS_S_SUCCESS;
}

pgs_status PGS_IO_L0_Close(pgs_l0_handle handle) {
  l0_slot* s = slot_of(handle);
  if (!s) return PGSIO_E_L0_BAD_HANDLE;
  close_slot(*s);
  return PGS_S_SUCCESS;
}

int32_t pgs_l0_packet_count(pgs_l0_handle handle) {
  l0_slot* s = slot_of(handle);
  if (!s) return -1;
  if (s->entries < 0) {
    // Opened by pgs_l0_open_first: counted now (the delivery cursor stays where it is).
    bool any = false;
    double first = 0.0, last = 0.0;
    if (!survey(*s, &any, &first, &last)) {
      log_problem(PGSIO_E_L0_READ, *s, "read error while walking the packets", "pgs_l0_packet_count");
      s->entries = -1;
    }
  }
  return s->entries;
}

void pgs_l0_set_read_function(pgs_l0_read_function read) {
  g_read = read ? read : system_read;
}

void pgs_l0_reset() {
  for (l0_slot& s : g_slots)
    if (s.open) close_slot(s);
}
