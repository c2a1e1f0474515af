// Level-0 access: opening by logical identifier, first and last packet times, positioning,
// packet delivery with its end-of-file statuses, and packets that are cut off or malformed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pgs_l0.h"
#include "pgs_td.h"
#include "test_pcf.h"
#include "time_code.h"

namespace {

using bytes = std::vector<uint8_t>;

// One packet: APID, sequence flags and count, total length, time; the data bytes after the
// time code count up from the packet's first data byte.
bytes packet(int apid, int flags, int count, int length, double tai93, int version = 0) {
  bytes p(static_cast<size_t>(length), 0);
  p[0] = static_cast<uint8_t>((version << 5) | 0x08 | (apid >> 8));
  p[1] = static_cast<uint8_t>(apid);
  p[2] = static_cast<uint8_t>((flags << 6) | (count >> 8));
  p[3] = static_cast<uint8_t>(count);
  p[4] = static_cast<uint8_t>((length - 7) >> 8);
  p[5] = static_cast<uint8_t>(length - 7);
  if (length >= 15) {
    EXPECT_TRUE(time_code_encode(tai93, &p[7]));
  }
  for (int i = 15; i < length; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + count);
  return p;
}

void append(bytes& file, const bytes& p) { file.insert(file.end(), p.begin(), p.end()); }

class l0_access_test : public ::testing::Test {
 protected:
  void TearDown() override {
    pgs_l0_reset();
    pgs_l0_set_read_function(nullptr);
  }
  // Writes the bytes as the file of logical identifier lid.
  void file(int lid, const bytes& b) {
    const std::string name = "l0_" + std::to_string(lid) + ".pkt";
    std::ofstream(pcf.path(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                         static_cast<std::streamsize>(b.size()));
    pcf.input(lid, name);
  }
  test_pcf pcf;
};

constexpr double T0 = 305000003.0;

TEST_F(l0_access_test, open_gives_first_and_last_times_and_reads_every_packet_in_order) {
  bytes f;
  for (int i = 0; i < 5; ++i) append(f, packet(404, 3, 16381 + i, 40 + i, T0 + 0.25 * i));
  file(404, f);
  pcf.install();
  pgs_l0_handle h = 0;
  double start = 0, stop = 0;
  ASSERT_EQ(PGS_IO_L0_Open(404, 7777, &h, &start, &stop), PGS_S_SUCCESS);
  EXPECT_NE(h, 0);
  EXPECT_DOUBLE_EQ(start, T0);
  EXPECT_DOUBLE_EQ(stop, T0 + 1.0);
  EXPECT_EQ(pgs_l0_packet_count(h), 5);

  uint8_t buf[8198];
  for (int i = 0; i < 5; ++i) {
    std::memset(buf, 0xEE, sizeof buf);
    const pgs_status s = PGS_IO_L0_GetPacket(h, 8198, buf);
    EXPECT_EQ(s, i == 4 ? PGSIO_W_L0_END_OF_FILE : PGS_S_SUCCESS) << i;
    const bytes want = packet(404, 3, 16381 + i, 40 + i, T0 + 0.25 * i);
    EXPECT_EQ(bytes(buf, buf + want.size()), want) << i;
    EXPECT_EQ(buf[want.size()], 0xEE) << "bytes after the packet are not touched";
    EXPECT_EQ(pgs_l0_apid(buf), 404);
    EXPECT_EQ(pgs_l0_seq_count(buf), (16381 + i) & 0x3FFF);
    EXPECT_EQ(pgs_l0_length(buf), 40 + i);
    double t = 0;
    ASSERT_EQ(PGS_TD_QELPMGIRDtoTAI(buf + 7, &t), PGS_S_SUCCESS);
    EXPECT_NEAR(t, T0 + 0.25 * i, 1e-9);
  }
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_E_L0_NO_MORE_PACKETS);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_E_L0_NO_MORE_PACKETS);
  EXPECT_EQ(PGS_IO_L0_Close(h), PGS_S_SUCCESS);
  EXPECT_EQ(PGS_IO_L0_Close(h), PGSIO_E_L0_BAD_HANDLE);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_E_L0_BAD_HANDLE);
}

// Files of several megabytes are read through a window; packets of odd lengths straddle its
// edges, and positioning back to an earlier time must deliver the same bytes again.
TEST_F(l0_access_test, large_file_delivers_every_packet_exactly_across_window_edges) {
  bytes f;
  std::vector<int> lengths;
  for (int i = 0; f.size() < 3u * 1024 * 1024 + 5000; ++i) {
    const int length = 15 + (i * 977) % 8183;  // 15 to 8197 bytes
    lengths.push_back(length);
    append(f, packet(414, 3, i & 0x3FFF, length, T0 + 0.01 * i));
  }
  const int n = static_cast<int>(lengths.size());
  file(414, f);
  pcf.install();
  pgs_l0_handle h = 0;
  double start = 0, stop = 0;
  ASSERT_EQ(PGS_IO_L0_Open(414, 7777, &h, &start, &stop), PGS_S_SUCCESS);
  ASSERT_EQ(pgs_l0_packet_count(h), n);
  EXPECT_NEAR(stop, T0 + 0.01 * (n - 1), 1e-6);
  std::vector<uint8_t> buf(8198);
  auto read_from = [&](int first) {
    size_t offset = 0;
    for (int i = 0; i < first; ++i) offset += static_cast<size_t>(lengths[static_cast<size_t>(i)]);
    for (int i = first; i < n; ++i) {
      const pgs_status s = PGS_IO_L0_GetPacket(h, 8198, buf.data());
      ASSERT_EQ(s, i == n - 1 ? PGSIO_W_L0_END_OF_FILE : PGS_S_SUCCESS) << i;
      const size_t length = static_cast<size_t>(lengths[static_cast<size_t>(i)]);
      ASSERT_EQ(std::memcmp(buf.data(), f.data() + offset, length), 0) << "packet " << i;
      offset += length;
    }
    EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf.data()), PGSIO_E_L0_NO_MORE_PACKETS);
  };
  read_from(0);
  ASSERT_EQ(PGS_IO_L0_SetStart(h, T0 + 0.01 * (n / 3) - 0.001), PGS_S_SUCCESS);
  read_from(n / 3);

  // Opened for its first time only, the file delivers the same packets; counting its
  // entries midway walks the whole file without moving the reading on.
  pgs_l0_handle g = 0;
  double first = 0;
  ASSERT_EQ(pgs_l0_open_first(414, 7777, &g, &first), PGS_S_SUCCESS);
  EXPECT_EQ(first, start);
  std::swap(g, h);
  ASSERT_EQ(PGS_IO_L0_SetStart(h, T0 + 0.01 * (n / 2) - 0.001), PGS_S_SUCCESS);
  ASSERT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf.data()), PGS_S_SUCCESS);
  EXPECT_EQ(pgs_l0_packet_count(h), n);
  read_from(n / 2 + 1);
  EXPECT_EQ(PGS_IO_L0_Close(g), PGS_S_SUCCESS);
}

// Packets of 15 to 8,197 bytes (odd lengths) that fill exactly `size` bytes, the last one
// cut off after `cut` bytes when cut > 0; their lengths go to *lengths.
bytes packets_of_size(int apid, size_t size, int cut, std::vector<int>* lengths) {
  bytes f;
  lengths->clear();
  for (int i = 0;; ++i) {
    const size_t rest = size - f.size();
    int length = 15 + (i * 977) % 8183;
    // The last two packets share what is left, each of 15 to 8,198 bytes.
    if (rest <= 2 * 8198) length = static_cast<int>(rest <= 8198 ? rest : rest / 2);
    bytes p = packet(apid, 3, i & 0x3FFF, length, T0 + 0.01 * i);
    if (static_cast<size_t>(length) == rest && cut > 0) p.resize(static_cast<size_t>(cut));
    lengths->push_back(length);
    append(f, p);
    if (static_cast<size_t>(length) == rest) return f;
  }
}

// Reads every packet from the start: each equals its bytes of the file, the last complete
// one comes with the end of the file (or the cut-off one after it is reported), then
// nothing.
void expect_every_packet(pgs_l0_handle h, const bytes& f, const std::vector<int>& lengths, bool cut) {
  std::vector<uint8_t> buf(8198);
  size_t offset = 0;
  const size_t n = lengths.size() - (cut ? 1 : 0);
  for (size_t i = 0; i < n; ++i) {
    const pgs_status s = PGS_IO_L0_GetPacket(h, 8198, buf.data());
    ASSERT_EQ(s, i + 1 == n && !cut ? PGSIO_W_L0_END_OF_FILE : PGS_S_SUCCESS) << "packet " << i;
    const size_t length = static_cast<size_t>(lengths[i]);
    ASSERT_EQ(std::memcmp(buf.data(), f.data() + offset, length), 0) << "packet " << i;
    offset += length;
  }
  if (cut) {
    EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf.data()), PGSIO_E_L0_TRUNCATED);
  }
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf.data()), PGSIO_E_L0_NO_MORE_PACKETS);
}

// Files that end at, just before and just after the edge of the first window (256 KiB read
// at the open) and of the windows after it (each read from the first byte the walk needs
// beyond the one before): every packet is delivered, the last with the end of the file, and
// a packet cut off at such an edge is reported, not delivered.
TEST_F(l0_access_test, files_ending_at_the_window_edges_deliver_every_packet) {
  const size_t window = 262144;
  for (size_t edge : {window, 2 * window, 3 * window})
    for (long delta : {-16385L, -16384L, -8198L, -1L, 0L, 1L, 15L, 8198L})
      for (int cut : {0, 9, 600}) {
        SCOPED_TRACE("size " + std::to_string(static_cast<long>(edge) + delta) + " cut " + std::to_string(cut));
        std::vector<int> lengths;
        const bytes f = packets_of_size(405, static_cast<size_t>(static_cast<long>(edge) + delta), cut, &lengths);
        file(405, f);
        pcf.install();
        pgs_l0_handle h = 0;
        double start = 0;
        ASSERT_EQ(pgs_l0_open_first(405, 7777, &h, &start), PGS_S_SUCCESS);
        expect_every_packet(h, f, lengths, cut > 0);
        EXPECT_EQ(pgs_l0_packet_count(h), static_cast<int32_t>(lengths.size()));
        EXPECT_EQ(PGS_IO_L0_Close(h), PGS_S_SUCCESS);
      }
}

// Reads that give fewer bytes than asked, or are interrupted, deliver the same packets.
std::atomic<int> g_reads{0};
int64_t short_and_interrupted_read(int fd, void* buf, size_t n, int64_t offset) {
  if (g_reads.fetch_add(1) % 3 == 2) {
    errno = EINTR;
    return -1;
  }
  return ::pread(fd, buf, std::min<size_t>(n, 1000), static_cast<off_t>(offset));
}

TEST_F(l0_access_test, short_and_interrupted_reads_deliver_the_same_packets) {
  pgs_l0_set_read_function(short_and_interrupted_read);
  std::vector<int> lengths;
  const bytes f = packets_of_size(404, 1500000, 0, &lengths);
  file(404, f);
  pcf.install();
  pgs_l0_handle h = 0;
  double start = 0, stop = 0;
  ASSERT_EQ(PGS_IO_L0_Open(404, 7777, &h, &start, &stop), PGS_S_SUCCESS);
  expect_every_packet(h, f, lengths, false);
  EXPECT_GT(g_reads.load(), 1500) << "the stand-in was used";
}

// A read error: the packets before the bytes that cannot be read are delivered intact, then
// the error is reported (with its log line) and no packet holding those bytes is delivered.
// The error is met at the first packet that needs the failing window.
std::atomic<int64_t> g_bad_byte{-1};
int64_t failing_read(int fd, void* buf, size_t n, int64_t offset) {
  const int64_t bad = g_bad_byte.load();
  if (bad >= offset && bad < offset + static_cast<int64_t>(n)) {
    errno = EIO;
    return -1;
  }
  return ::pread(fd, buf, n, static_cast<off_t>(offset));
}

TEST_F(l0_access_test, a_read_error_is_reported_where_the_bytes_are_needed) {
  std::vector<int> lengths;
  const bytes f = packets_of_size(404, 2000000, 0, &lengths);
  file(404, f);
  pcf.install();
  for (int64_t bad : {int64_t{100}, int64_t{300000}, int64_t{1234567}, int64_t{1999999}}) {
    SCOPED_TRACE("bad byte " + std::to_string(bad));
    pgs_l0_reset();
    pgs_l0_set_read_function(failing_read);
    g_bad_byte = bad;
    pgs_l0_handle h = 0;
    double start = 0;
    const pgs_status open = pgs_l0_open_first(404, 7777, &h, &start);
    if (bad < 262144) {
      // The first window holds the first packet: the open fails and says why.
      EXPECT_EQ(open, PGSIO_E_L0_OPEN);
      EXPECT_NE(pcf.log().find("read error while walking the packets"), std::string::npos);
      continue;
    }
    ASSERT_EQ(open, PGS_S_SUCCESS);
    std::vector<uint8_t> buf(8198);
    size_t offset = 0;
    pgs_status s = PGS_S_SUCCESS;
    size_t i = 0;
    for (; i < lengths.size(); ++i) {
      s = PGS_IO_L0_GetPacket(h, 8198, buf.data());
      if (s != PGS_S_SUCCESS && s != PGSIO_W_L0_END_OF_FILE) break;
      const size_t length = static_cast<size_t>(lengths[i]);
      ASSERT_EQ(std::memcmp(buf.data(), f.data() + offset, length), 0) << "packet " << i;
      ASSERT_LE(static_cast<int64_t>(offset + length), bad) << "a packet holding the bad byte was delivered";
      offset += length;
    }
    EXPECT_EQ(s, PGSIO_E_L0_READ);
    EXPECT_GT(static_cast<int64_t>(offset) + 262144 + 8198, bad) << "the error is met within a window of the bad byte";
    EXPECT_NE(pcf.log().find("read error"), std::string::npos);
    EXPECT_EQ(PGS_IO_L0_Close(h), PGS_S_SUCCESS);
  }
}

TEST_F(l0_access_test, set_start_positions_at_the_first_packet_at_or_after_the_time) {
  bytes f;
  for (int i = 0; i < 4; ++i) append(f, packet(261, 3, i, 100, T0 + 8.0 * i));
  file(261, f);
  pcf.install();
  pgs_l0_handle h = 0;
  double start = 0, stop = 0;
  ASSERT_EQ(PGS_IO_L0_Open(261, 7777, &h, &start, &stop), PGS_S_SUCCESS);
  uint8_t buf[8198];
  struct row {
    double t;
    pgs_status status;
    int first_count;   // count of the packet read next; -1 none
  };
  const row rows[] = {
      {T0 - 100.0, PGS_S_SUCCESS, 0},   // before the file: its first packet
      {T0, PGS_S_SUCCESS, 0},           // exactly at a packet
      {T0 + 0.001, PGS_S_SUCCESS, 1},
      {T0 + 16.0, PGS_S_SUCCESS, 2},
      {T0 + 20.0, PGSIO_M_L0_LAST_PACKET, 3},
      {T0 + 24.0, PGSIO_M_L0_LAST_PACKET, 3},
      {T0 + 24.5, PGSIO_W_L0_NO_PACKET_AFTER, -1},
  };
  for (const row& r : rows) {
    EXPECT_EQ(PGS_IO_L0_SetStart(h, r.t), r.status) << r.t - T0;
    const pgs_status s = PGS_IO_L0_GetPacket(h, 8198, buf);
    if (r.first_count < 0) {
      EXPECT_EQ(s, PGSIO_E_L0_NO_MORE_PACKETS);
    } else {
      EXPECT_EQ(s, r.first_count == 3 ? PGSIO_W_L0_END_OF_FILE : PGS_S_SUCCESS);
      EXPECT_EQ(pgs_l0_seq_count(buf), r.first_count) << r.t - T0;
    }
  }
  EXPECT_EQ(PGS_IO_L0_SetStart(h + 1, T0), PGSIO_E_L0_BAD_HANDLE);
}

TEST_F(l0_access_test, open_failures) {
  file(404, packet(404, 3, 0, 20, T0));
  file(405, bytes{});                                  // empty
  file(406, bytes{0x08, 0x01, 0xC0, 0x00, 0x00});      // five bytes: not even a header
  file(407, packet(407, 3, 0, 12, T0));                // no time code
  pcf.input(414, "not_there.pkt");
  pcf.install();
  pgs_l0_handle h = 0;
  double start = 0, stop = 0;
  EXPECT_EQ(PGS_IO_L0_Open(404, 3333, &h, &start, &stop), PGSTD_E_SC_TAG_UNKNOWN);
  EXPECT_EQ(PGS_IO_L0_Open(404, 7777, nullptr, &start, &stop), PGSIO_E_L0_BAD_ARGUMENT);
  EXPECT_EQ(PGS_IO_L0_Open(404, 7777, &h, &start, nullptr), PGSIO_E_L0_BAD_ARGUMENT);
  EXPECT_EQ(pgs_l0_open_first(404, 7777, &h, nullptr), PGSIO_E_L0_BAD_ARGUMENT);
  EXPECT_EQ(pgs_l0_open_first(404, 3333, &h, &start), PGSTD_E_SC_TAG_UNKNOWN);
  EXPECT_EQ(pgs_l0_open_first(414, 7777, &h, &start), PGSIO_E_L0_OPEN);
  for (int lid : {405, 406, 407}) EXPECT_EQ(pgs_l0_open_first(lid, 7777, &h, &start), PGSIO_E_L0_NO_PACKETS) << lid;
  EXPECT_EQ(PGS_IO_L0_Open(999, 7777, &h, &start, &stop), PGSIO_E_L0_OPEN);   // not listed
  EXPECT_EQ(PGS_IO_L0_Open(414, 7777, &h, &start, &stop), PGSIO_E_L0_OPEN);   // listed, absent
  for (int lid : {405, 406, 407}) EXPECT_EQ(PGS_IO_L0_Open(lid, 7777, &h, &start, &stop), PGSIO_E_L0_NO_PACKETS) << lid;
  EXPECT_NE(pcf.log().find("not_there.pkt"), std::string::npos);
  // Failed opens keep no slot: many good opens still succeed.
  std::vector<pgs_l0_handle> handles;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(PGS_IO_L0_Open(404, 7777, &h, &start, &stop), PGS_S_SUCCESS) << i;
    handles.push_back(h);
  }
  EXPECT_EQ(PGS_IO_L0_Open(404, 7777, &h, &start, &stop), PGSIO_E_L0_TOO_MANY);
  for (pgs_l0_handle x : handles) EXPECT_EQ(PGS_IO_L0_Close(x), PGS_S_SUCCESS);
  EXPECT_EQ(PGS_IO_L0_Close(0), PGSIO_E_L0_BAD_HANDLE);
}

// A cut-off last packet is reported and never read; the good packets before it come first.
TEST_F(l0_access_test, truncated_packet_is_reported_not_read) {
  bytes f;
  append(f, packet(342, 3, 0, 60, T0));
  append(f, packet(342, 3, 1, 60, T0 + 2.0));
  bytes cut = packet(342, 3, 2, 60, T0 + 4.0);
  cut.resize(30);   // the file ends 30 bytes into the third packet
  append(f, cut);
  file(342, f);
  // A file ending inside the primary header of its second packet.
  bytes g = packet(342, 3, 5, 20, T0);
  g.push_back(0x08);
  g.push_back(0x56);
  g.push_back(0xC0);
  file(9342, g);
  pcf.install();
  pgs_l0_handle h = 0;
  double start = 0, stop = 0;
  ASSERT_EQ(PGS_IO_L0_Open(342, 7777, &h, &start, &stop), PGS_S_SUCCESS);
  EXPECT_DOUBLE_EQ(stop, T0 + 2.0) << "the cut-off packet's time is not the file's last";
  uint8_t buf[8198];
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGS_S_SUCCESS);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGS_S_SUCCESS);
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_E_L0_TRUNCATED);
  EXPECT_EQ(buf[0], 0x55) << "nothing of a cut-off packet is delivered";
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_E_L0_NO_MORE_PACKETS);
  EXPECT_NE(pcf.log().find("cut off by the end of the file"), std::string::npos);
  // Positioning after the good packets finds none.
  EXPECT_EQ(PGS_IO_L0_SetStart(h, T0 + 3.0), PGSIO_W_L0_NO_PACKET_AFTER);

  ASSERT_EQ(PGS_IO_L0_Open(9342, 7777, &h, &start, &stop), PGS_S_SUCCESS);
  EXPECT_EQ(pgs_l0_packet_count(h), 2);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGS_S_SUCCESS);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_E_L0_TRUNCATED);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_E_L0_NO_MORE_PACKETS);
}

// Damaged bytes (a length too short for a time code, a version other than 0, a length beyond
// the 8,198-byte buffer) are skipped as one entry, up to the next plausible header.
TEST_F(l0_access_test, damaged_bytes_are_skipped_up_to_the_next_plausible_header) {
  bytes f;
  append(f, packet(404, 3, 0, 40, T0));
  append(f, packet(404, 3, 1, 10, T0 + 1));              // too short for a time code
  append(f, packet(404, 3, 2, 40, T0 + 2, /*version=*/1));
  append(f, packet(404, 3, 3, 9000, T0 + 3));             // longer than 8198
  append(f, packet(404, 3, 4, 40, T0 + 4));
  file(404, f);
  pcf.install();
  pgs_l0_handle h = 0;
  double start = 0, stop = 0;
  ASSERT_EQ(PGS_IO_L0_Open(404, 7777, &h, &start, &stop), PGS_S_SUCCESS);
  EXPECT_DOUBLE_EQ(stop, T0 + 4);
  EXPECT_EQ(pgs_l0_packet_count(h), 3);
  uint8_t buf[8198];
  const pgs_status want[] = {PGS_S_SUCCESS, PGSIO_E_L0_MALFORMED, PGSIO_W_L0_END_OF_FILE, PGSIO_E_L0_NO_MORE_PACKETS};
  for (size_t i = 0; i < std::size(want); ++i) {
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), want[i]) << i;
    if (want[i] == PGS_S_SUCCESS || want[i] == PGSIO_W_L0_END_OF_FILE) {
      EXPECT_EQ(pgs_l0_seq_count(buf), i == 0 ? 0 : 4);
    }
  }
  EXPECT_NE(pcf.log().find("9050 bytes at byte 40 hold no packet"), std::string::npos) << pcf.log();
  // Positioning passes over the damaged bytes.
  EXPECT_EQ(PGS_IO_L0_SetStart(h, T0 + 0.5), PGSIO_M_L0_LAST_PACKET);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_W_L0_END_OF_FILE);
  EXPECT_EQ(pgs_l0_seq_count(buf), 4);
  // A caller's buffer smaller than a packet: skipped, never overrun.
  EXPECT_EQ(PGS_IO_L0_SetStart(h, T0), PGS_S_SUCCESS);
  uint8_t small[39];
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, sizeof small, small), PGSIO_E_L0_TOO_LONG);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8, small), PGSIO_E_L0_BAD_ARGUMENT);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, nullptr), PGSIO_E_L0_BAD_ARGUMENT);
}

// One damaged identifier, or a length field that shifts the boundaries, loses one packet (or
// a few bytes); reading resynchronises on the next plausible header and goes on.
TEST_F(l0_access_test, reading_resynchronises_after_a_damaged_header) {
  auto six = [](int damaged, int how) {
    bytes f;
    for (int i = 0; i < 6; ++i) {
      bytes p = packet(342, 3, 100 + i, 60 + i, T0 + 2.0 * i);
      if (i == damaged) {
        if (how == 0) p[1] = 0xFF;   // identifier 0x3FF
        if (how == 1) p[0] |= 0x04;  // identifier 342 + 1024 (the eleventh bit)
        if (how == 2) p[5] = static_cast<uint8_t>(p[5] + 10);   // ten bytes too long
        if (how == 3) p[5] = static_cast<uint8_t>(p[5] - 10);   // ten bytes too short
      }
      append(f, p);
    }
    return f;
  };
  using S = std::vector<pgs_status>;
  const pgs_status ok = PGS_S_SUCCESS, bad = PGSIO_E_L0_MALFORMED, eof = PGSIO_W_L0_END_OF_FILE;
  const struct {
    const char* what;
    int how;
    S statuses;
    std::vector<int> counts;   // sequence counts of the delivered packets
  } cases[] = {
      {"a damaged identifier", 0, S{ok, ok, bad, ok, ok, eof}, {100, 101, 103, 104, 105}},
      {"the identifier's eleventh bit", 1, S{ok, ok, bad, ok, ok, eof}, {100, 101, 103, 104, 105}},
      {"a length ten bytes too long: the packet is dropped", 2, S{ok, ok, bad, ok, ok, eof}, {100, 101, 103, 104, 105}},
      {"a length ten bytes too short: the packet comes cut, its rest is skipped", 3, S{ok, ok, ok, bad, ok, ok, eof},
       {100, 101, 102, 103, 104, 105}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file(342, six(2, c.how));
    pcf.install();
    pgs_l0_handle h = 0;
    double start = 0, stop = 0;
    ASSERT_EQ(PGS_IO_L0_Open(342, 7777, &h, &start, &stop), PGS_S_SUCCESS);
    EXPECT_DOUBLE_EQ(start, T0);
    EXPECT_DOUBLE_EQ(stop, T0 + 10.0);
    uint8_t buf[8198];
    std::vector<int> counts;
    for (pgs_status want : c.statuses) {
      const pgs_status st = PGS_IO_L0_GetPacket(h, 8198, buf);
      EXPECT_EQ(st, want);
      if (st == ok || st == eof) counts.push_back(pgs_l0_seq_count(buf));
    }
    EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_E_L0_NO_MORE_PACKETS);
    EXPECT_EQ(counts, c.counts);
    PGS_IO_L0_Close(h);
  }
}

// Zero bytes hold no packet: a stretch of them is one skipped entry (nothing is kept per
// seven bytes of it), a file of them holds no packet.
TEST_F(l0_access_test, zero_filled_bytes_are_one_entry) {
  bytes f;
  append(f, packet(404, 3, 7, 40, T0));
  f.insert(f.end(), 1 << 20, 0);
  append(f, packet(404, 3, 8, 40, T0 + 1));
  file(404, f);
  file(405, bytes(1 << 20, 0));
  pcf.install();
  pgs_l0_handle h = 0;
  double start = 0, stop = 0;
  ASSERT_EQ(PGS_IO_L0_Open(404, 7777, &h, &start, &stop), PGS_S_SUCCESS);
  EXPECT_EQ(pgs_l0_packet_count(h), 3);
  uint8_t buf[8198];
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGS_S_SUCCESS);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_E_L0_MALFORMED);
  EXPECT_EQ(PGS_IO_L0_GetPacket(h, 8198, buf), PGSIO_W_L0_END_OF_FILE);
  EXPECT_EQ(pgs_l0_seq_count(buf), 8);
  EXPECT_EQ(PGS_IO_L0_Open(405, 7777, &h, &start, &stop), PGSIO_E_L0_NO_PACKETS);
}

}  // namespace
