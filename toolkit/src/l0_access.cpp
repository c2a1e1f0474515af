// Level-0 access: open files of space packets by logical identifier, position by time and
// deliver packet by packet (see pgs_l0.h).
//
// Each open file is a slot of one table: the file descriptor, the index of its packets made
// at open time by walking the primary headers, and the position of the next packet to
// deliver. Packets come through a read window of the slot: reading them front to back, as
// indexing and delivery do, costs one positioned read per window rather than one per packet
// (a system call costs far more than copying a packet twice). Only bytes the file holds are
// read.
#include "pgs_l0.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pgs_pc.h"
#include "pgs_smf.h"
#include "pgs_td.h"

namespace {

enum packet_problem : uint8_t {
  PACKET_OK,
  PACKET_TRUNCATED,   // cut off by the end of the file
  PACKET_NO_TIME,     // shorter than the time code's end
  PACKET_VERSION,     // version field not 0
};

struct packet_entry {
  int64_t offset;
  int32_t length;    // from the length field (bytes present may be fewer when truncated)
  packet_problem problem;
  double time;       // TAI93; NaN when there is no time code
};

constexpr size_t k_window = 1 << 18;  // bytes of the read window (one that stays in the cache)

struct l0_slot {
  bool open = false;
  int fd = -1;
  int32_t lid = 0;
  int64_t size = 0;  // bytes of the file when it was opened
  std::string path;
  std::vector<packet_entry> packets;
  size_t next = 0;   // index of the next packet to deliver
  std::vector<uint8_t> window;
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
    const ssize_t r = pread(fd, buf + done, n - done, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

// The n bytes at offset, which lie inside the file, through the slot's window (refilled from
// offset when they are not all in it); null on a read error.
const uint8_t* bytes_at(l0_slot& s, int64_t offset, size_t n) {
  if (offset >= s.window_offset && offset + static_cast<int64_t>(n) <= s.window_offset + static_cast<int64_t>(s.window_length))
    return s.window.data() + (offset - s.window_offset);
  const int64_t rest = std::max<int64_t>(s.size - offset, 0);
  const size_t fill = std::max(n, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(k_window), rest)));
  if (s.window.size() < fill) s.window.resize(fill);
  s.window_length = 0;
  const int64_t got = read_at(s.fd, offset, s.window.data(), fill);
  if (got < static_cast<int64_t>(n)) return nullptr;  // an error, or the file has shrunk since it was indexed
  s.window_offset = offset;
  s.window_length = static_cast<size_t>(got);
  return s.window.data();
}

// Walks the primary headers of the file and fills the index. Returns 0 or a status.
pgs_status build_index(l0_slot& s) {
  struct stat st {};
  if (fstat(s.fd, &st) != 0) return PGSIO_E_L0_READ;
  const int64_t size = st.st_size;
  s.size = size;
  int64_t off = 0;
  while (off < size) {
    packet_entry e{off, 0, PACKET_OK, std::nan("")};
    const int64_t left = size - off;
    if (left < PGS_IO_L0_PRIMARY_HEADER) {
      e.problem = PACKET_TRUNCATED;
      e.length = static_cast<int32_t>(left);
      s.packets.push_back(e);
      break;
    }
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, PGS_IO_L0_MIN_PACKET));
    const uint8_t* head = bytes_at(s, off, want);
    if (!head) return PGSIO_E_L0_READ;
    e.length = pgs_l0_length(head);
    if (e.length > left) {
      e.problem = PACKET_TRUNCATED;
    } else if (pgs_l0_version(head) != 0) {
      e.problem = PACKET_VERSION;
    } else if (e.length < PGS_IO_L0_MIN_PACKET) {
      e.problem = PACKET_NO_TIME;
    }
    // The time code is read whenever its bytes are there, so positioning can use it.
    if (want >= static_cast<size_t>(PGS_IO_L0_MIN_PACKET) && e.length >= PGS_IO_L0_MIN_PACKET &&
        e.problem != PACKET_VERSION) {
      double t = 0.0;
      if (PGS_TD_QELPMGIRDtoTAI(head + 7, &t) == PGS_S_SUCCESS) e.time = t;
    }
    s.packets.push_back(e);
    if (e.problem == PACKET_TRUNCATED) break;
    off += e.length;
  }
  return PGS_S_SUCCESS;
}

l0_slot* slot_of(pgs_l0_handle h) {
  if (h < 1 || h > k_max_open) return nullptr;
  l0_slot* s = &g_slots[h - 1];
  return s->open ? s : nullptr;
}

void close_slot(l0_slot& s) {
  if (s.fd >= 0) ::close(s.fd);
  s = l0_slot{};
}

bool usable(const packet_entry& e) { return e.problem == PACKET_OK; }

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
  if (build_index(s) != PGS_S_SUCCESS) {
    log_problem(PGSIO_E_L0_READ, s, "read error while indexing the packets", module);
    close_slot(s);
    return PGSIO_E_L0_OPEN;
  }
  const packet_entry* first = nullptr;
  const packet_entry* last = nullptr;
  for (const packet_entry& e : s.packets)
    if (usable(e)) {
      if (!first) first = &e;
      last = &e;
    }
  if (!first) {
    log_problem(PGSIO_E_L0_NO_PACKETS, s, "holds no complete packet with a time code", module);
    close_slot(s);
    return PGSIO_E_L0_NO_PACKETS;
  }
  s.open = true;
  s.next = 0;
  *handle = free_slot + 1;
  *start = first->time;
  *stop = last->time;
  return PGS_S_SUCCESS;
}

}  // namespace

pgs_status PGS_IO_L0_Open(int32_t lid, int32_t spacecraft_tag, pgs_l0_handle* handle, double* start_tai93,
                          double* stop_tai93) {
  if (!handle || !start_tai93 || !stop_tai93) return PGSIO_E_L0_BAD_ARGUMENT;
  if (spacecraft_tag != PGS_IO_L0_SPACECRAFT_TAG) return PGSTD_E_SC_TAG_UNKNOWN;
  char path[PGS_PC_PATH_MAX];
  int32_t version = 1;
  if (PGS_PC_GetReference(lid, &version, path) != PGS_S_SUCCESS) return PGSIO_E_L0_OPEN;
  return open_path(path, lid, handle, start_tai93, stop_tai93, "PGS_IO_L0_Open");
}

pgs_status pgs_l0_open_path(const char* path, pgs_l0_handle* handle, double* start_tai93, double* stop_tai93) {
  if (!path || !handle || !start_tai93 || !stop_tai93) return PGSIO_E_L0_BAD_ARGUMENT;
  return open_path(path, 0, handle, start_tai93, stop_tai93, "pgs_l0_open_path");
}

pgs_status PGS_IO_L0_SetStart(pgs_l0_handle handle, double tai93) {
  l0_slot* s = slot_of(handle);
  if (!s) return PGSIO_E_L0_BAD_HANDLE;
  for (size_t i = 0; i < s->packets.size(); ++i) {
    const packet_entry& e = s->packets[i];
    if (usable(e) && e.time >= tai93) {
      s->next = i;
      return i + 1 == s->packets.size() ? PGSIO_M_L0_LAST_PACKET : PGS_S_SUCCESS;
    }
  }
  s->next = s->packets.size();
  return PGSIO_W_L0_NO_PACKET_AFTER;
}

pgs_status PGS_IO_L0_GetPacket(pgs_l0_handle handle, int32_t buffer_size, uint8_t* buffer) {
  l0_slot* s = slot_of(handle);
  if (!s) return PGSIO_E_L0_BAD_HANDLE;
  if (!buffer || buffer_size < PGS_IO_L0_MIN_PACKET) return PGSIO_E_L0_BAD_ARGUMENT;
  if (s->next >= s->packets.size()) return PGSIO_E_L0_NO_MORE_PACKETS;
  const size_t index = s->next++;
  const packet_entry& e = s->packets[index];
  auto what = [&](const char* problem) {
    char text[240];
    std::snprintf(text, sizeof text, "packet %zu at byte %lld (length %d)%s", index + 1,
                  static_cast<long long>(e.offset), static_cast<int>(e.length), problem);
    return std::string(text);
  };
  switch (e.problem) {
    case PACKET_OK: break;
    case PACKET_TRUNCATED:
      log_problem(PGSIO_E_L0_TRUNCATED, *s, what(" is cut off by the end of the file").c_str(),
                  "PGS_IO_L0_GetPacket");
      return PGSIO_E_L0_TRUNCATED;
    case PACKET_NO_TIME:
      log_problem(PGSIO_E_L0_MALFORMED, *s, what(" is too short for a time code").c_str(),
                  "PGS_IO_L0_GetPacket");
      return PGSIO_E_L0_MALFORMED;
    case PACKET_VERSION:
      log_problem(PGSIO_E_L0_MALFORMED, *s, what(" has a version other than 0").c_str(),
                  "PGS_IO_L0_GetPacket");
      return PGSIO_E_L0_MALFORMED;
  }
  if (e.length > buffer_size) {
    log_problem(PGSIO_E_L0_TOO_LONG, *s, what(" is longer than the buffer; skipped").c_str(),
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
  return s->next == s->packets.size() ? PGSIO_W_L0_END_OF_FILE : PGS_S_SUCCESS;
}

pgs_status PGS_IO_L0_Close(pgs_l0_handle handle) {
  l0_slot* s = slot_of(handle);
  if (!s) return PGSIO_E_L0_BAD_HANDLE;
  close_slot(*s);
  return PGS_S_SUCCESS;
}

int32_t pgs_l0_packet_count(pgs_l0_handle handle) {
  const l0_slot* s = slot_of(handle);
  return s ? static_cast<int32_t>(s->packets.size()) : -1;
}

void pgs_l0_reset() {
  for (l0_slot& s : g_slots)
    if (s.open) close_slot(s);
}
