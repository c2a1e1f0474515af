// Decommutation: the channel order table, bit-field copies against Python's big integers,
// field extraction into raw bytes, saturation, checksums, footprint numbers and the
// dispatch of packets to their unpackers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "decom.h"
#include "dmap_tables_test.h"
#include "ir_unpack_counts.h"
#include "packet_state.h"
#include "status_codes.h"

namespace {

// ---------------------------------------------------------------------------------------
// Channel order.

TEST(freq_order_test, permutation_with_the_sample_positions) {
  load_freq_tbl();
  std::set<int32_t> seen(freq_order, freq_order + FREQ_ORDER_SIZE);
  EXPECT_EQ(seen.size(), static_cast<size_t>(FREQ_ORDER_SIZE));
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), FREQ_ORDER_SIZE - 1);
  EXPECT_EQ(freq_order[2248], 129);   // first position of the last module
  EXPECT_EQ(freq_order[2377], 0);
  // The module table: each module's first packet position and first channel. A module read
  // out forwards holds its first channel at its first position, a backward one at its last.
  struct row {
    int first_position, channels, array, first_channel;
  };
  const row rows[] = {
      {0, 118, 15, 2260},    {118, 130, 13, 2014}, {248, 116, -14, 2144}, {364, 150, -12, 1864},
      {514, 192, 10, 1462},  {706, 210, -11, 1654}, {916, 200, -9, 1262}, {1116, 159, 8, 1103},
      {1275, 167, 7, 936},   {1442, 167, 6, 769},  {1609, 161, 5, 608},   {1770, 167, -4, 441},
      {1937, 167, -3, 274},  {2104, 144, -2, 130}, {2248, 130, -1, 0},
  };
  for (const row& r : rows) {
    const int p_first = r.array > 0 ? r.first_position : r.first_position + r.channels - 1;
    const int p_last = r.array > 0 ? r.first_position + r.channels - 1 : r.first_position;
    EXPECT_EQ(freq_order[p_first], r.first_channel) << "module of array " << r.array;
    EXPECT_EQ(freq_order[p_last], r.first_channel + r.channels - 1) << "module of array " << r.array;
  }
}

// ---------------------------------------------------------------------------------------
// Bit-field copies.

std::string hex(const std::vector<uint8_t>& b) {
  std::string s;
  char x[3];
  for (uint8_t v : b) {
    std::snprintf(x, sizeof x, "%02x", v);
    s += x;
  }
  return s;
}

TEST(assign_bits_test, hand_worked_values) {
  struct row {
    int count, src_bit, dst_bit;
    std::vector<uint8_t> src, dst_before, dst_after;
  };
  const row rows[] = {
      // 12 bits from the middle of 0xABCD right-aligned in two bytes.
      {12, 4, 4, {0xAB, 0xCD}, {0x00, 0x00}, {0x0B, 0xCD}},
      // One bit set, one bit cleared; neighbours keep their values.
      {1, 0, 7, {0x80}, {0x00}, {0x01}},
      {1, 1, 0, {0x80}, {0xFF}, {0x7F}},
      // Three bits across a byte boundary into the middle of a byte of ones.
      {3, 7, 2, {0x01, 0x80}, {0xFF}, {0xF7}},
      // A whole-byte block copy.
      {16, 8, 0, {0x11, 0x22, 0x33}, {0, 0}, {0x22, 0x33}},
      // 32 bits at an odd offset.
      {32, 3, 0, {0x12, 0x34, 0x56, 0x78, 0x9A}, {0, 0, 0, 0}, {0x91, 0xA2, 0xB3, 0xC4}},
  };
  for (const row& r : rows) {
    std::vector<uint8_t> dst = r.dst_before;
    assign_bits(r.count, r.src.data(), r.src_bit, dst.data(), r.dst_bit);
    EXPECT_EQ(hex(dst), hex(r.dst_after)) << r.count << " bits from " << r.src_bit;
  }
  // A count below 1 copies nothing.
  std::vector<uint8_t> dst = {0x5A};
  const uint8_t src = 0xFF;
  assign_bits(0, &src, 0, dst.data(), 0);
  EXPECT_EQ(dst[0], 0x5A);
}

TEST(assign_bits_test, agrees_with_python_big_integer_slicing) {
  std::mt19937 rng(20240607);
  struct one {
    int count, src_bit, dst_bit;
    std::vector<uint8_t> src, dst;
  };
  std::vector<one> cases;
  for (int i = 0; i < 600; ++i) {
    one c;
    c.src.resize(2 + rng() % 14);
    c.dst.resize(1 + rng() % 10);
    for (auto& b : c.src) b = static_cast<uint8_t>(rng());
    for (auto& b : c.dst) b = static_cast<uint8_t>(rng());
    const int src_bits = static_cast<int>(c.src.size()) * 8, dst_bits = static_cast<int>(c.dst.size()) * 8;
    const int max_count = std::min(src_bits, dst_bits);
    // Many short fields (the data map's kind), some byte-aligned blocks, some long runs.
    c.count = i % 5 == 0 ? 8 * (1 + static_cast<int>(rng() % (max_count / 8))) : 1 + static_cast<int>(rng() % std::min(max_count, 40));
    c.src_bit = static_cast<int>(rng() % (src_bits - c.count + 1));
    c.dst_bit = static_cast<int>(rng() % (dst_bits - c.count + 1));
    if (i % 5 == 0) {
      c.src_bit &= ~7;
      c.dst_bit &= ~7;
    }
    cases.push_back(c);
  }
  char path[] = "/tmp/bitsXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "w");
  for (const one& c : cases) std::fprintf(f, "%d %d %d %s %s\n", c.count, c.src_bit, c.dst_bit, hex(c.src).c_str(), hex(c.dst).c_str());
  std::fclose(f);
  std::vector<std::string> want;
  const std::string cmd = "/usr/bin/python3 " + std::string(SOURCE_DIR) + "/l1a/tests/decom_bits.py " + path;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      want.push_back(s);
    }
    pclose(p);
  }
  std::remove(path);
  ASSERT_EQ(want.size(), cases.size()) << "the Python oracle could not be run";
  for (size_t i = 0; i < cases.size(); ++i) {
    one c = cases[i];
    assign_bits(c.count, c.src.data(), c.src_bit, c.dst.data(), c.dst_bit);
    EXPECT_EQ(hex(c.dst), want[i]) << "case " << i << ": " << c.count << " bits " << c.src_bit << " -> " << c.dst_bit;
  }
}

// ---------------------------------------------------------------------------------------
// A hand-built record of a few entries.
struct small_record {
  small_record() {
    node.apid = 404;
    node.entries = entries;
  }
  dmap_entry& add(const char* name, int32_t start_bit, int32_t bits) {
    dmap_entry& e = entries[node.num_entries++];
    std::memset(&e, 0, sizeof e);
    std::snprintf(e.mnemonic, sizeof e.mnemonic, "%s", name);
    e.start_bit = start_bit;
    e.bit_length = bits;
    e.byte_length = (bits + 7) / 8;
    return e;
  }
  ~small_record() { std::free(node.direct); }
  dmap_entry entries[8];
  dmap_node node{};
};

TEST(decommutate_test, fields_land_right_aligned_and_big_endian) {
  small_record r;
  r.add("TWELVE", 58, 12);   // the data map's column 5 = 10, length 12
  r.add("ONEBIT", 71, 1);
  r.add("WORD", 72, 16);
  r.add("LONG", 88, 32);
  r.add("THREE", 120, 3);
  uint8_t packet[DMAP_PACKET_BUFFER] = {};
  // Bits 58..69 = 0xAAF, bit 71 = 1, bytes 9-10 = 0x1234, bytes 11-14 = 0xDEADBEEF, the
  // three top bits of byte 15 = 0b101.
  packet[7] = 0x2A;   // bits 56..63: 00 1010 10 -> bits 58..63 = 101010
  packet[8] = 0xBD;   // bits 64..69 = 101111, bit 70 = 0, bit 71 = 1
  packet[9] = 0x12;
  packet[10] = 0x34;
  packet[11] = 0xDE;
  packet[12] = 0xAD;
  packet[13] = 0xBE;
  packet[14] = 0xEF;
  packet[15] = 0xBF;
  for (auto& e : r.entries) std::memset(e.raw, 0x77, sizeof e.raw);   // stale values
  EXPECT_EQ(decommutate(&r.node, packet), 0);
  const uint8_t want[5][4] = {{0x0A, 0xAF, 0, 0}, {0x01, 0, 0, 0}, {0x12, 0x34, 0, 0}, {0xDE, 0xAD, 0xBE, 0xEF}, {0x05, 0, 0, 0}};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(std::memcmp(r.entries[i].raw, want[i], 4), 0)
        << r.entries[i].mnemonic << ": " << hex({r.entries[i].raw, r.entries[i].raw + 4});
  EXPECT_EQ(dmap_raw_count(&r.entries[0]), 0xAAFu);
}

TEST(decommutate_test, every_kind_of_field_gives_what_assign_bits_gives) {
  // Random fields over the whole packet buffer (the last bytes too, where the field cannot be
  // read with one 8-byte load), random widths, and entries whose byte_length does not fit
  // their width or whose field lies outside the buffer; the oracle is a zeroed raw field
  // filled by assign_bits (itself checked against Python above).
  std::mt19937 rng(99);
  std::vector<uint8_t> packet(DMAP_PACKET_BUFFER);
  for (int round = 0; round < 200; ++round) {
    for (auto& b : packet) b = static_cast<uint8_t>(rng());
    struct field {
      int32_t start, bits, bytes;
    };
    std::vector<field> fields;
    for (int k = 0; k < 8; ++k) {
      const int32_t bits = 1 + static_cast<int32_t>(rng() % 32);
      int32_t start = static_cast<int32_t>(rng() % (DMAP_PACKET_BUFFER * 8 - bits + 1));
      if (k == 0) start = DMAP_PACKET_BUFFER * 8 - bits - static_cast<int32_t>(rng() % 40);   // near the end
      int32_t bytes = (bits + 7) / 8;
      if (round % 10 == 1 && k == 1) bytes = 4;                  // wider than its bits need
      if (round % 10 == 2 && k == 2 && bytes > 1) bytes -= 1;    // too narrow: stays zero
      fields.push_back({start, bits, bytes});
    }
    if (round % 10 == 3) fields[3] = {DMAP_PACKET_BUFFER * 8 - 4, 8, 1};   // runs past the buffer
    if (round % 10 == 4) fields[4] = {-8, 8, 1};
    if (round % 10 == 5) fields[5] = {64, 0, 1};
    if (round % 10 == 6) fields[6] = {64, 33, 5};
    dmap_entry entries[8] = {};
    dmap_node node{};
    node.entries = entries;
    node.num_entries = 8;
    for (int k = 0; k < 8; ++k) {
      entries[k].start_bit = fields[k].start;
      entries[k].bit_length = fields[k].bits;
      entries[k].byte_length = fields[k].bytes;
      std::memset(entries[k].raw, 0x77, sizeof entries[k].raw);
    }
    decommutate(&node, packet.data());
    for (int k = 0; k < 8; ++k) {
      const field& f = fields[k];
      uint8_t want[4] = {};
      const bool valid = f.bits >= 1 && f.bits <= 32 && f.start >= 0 && f.start + f.bits <= DMAP_PACKET_BUFFER * 8;
      if (valid && f.bytes <= 4) assign_bits(f.bits, packet.data(), f.start, want, 8 * f.bytes - f.bits);
      EXPECT_EQ(hex({entries[k].raw, entries[k].raw + 4}), hex({want, want + 4}))
          << "round " << round << " field " << k << ": " << f.bits << " bits from " << f.start << " in " << f.bytes
          << " bytes";
    }
  }
}

TEST(decommutate_test, entries_left_in_the_packet_keep_their_raw_bytes) {
  small_record r;
  r.add("HEAD", 48, 8);
  r.add("W0", 64, 16);
  r.add("W1", 80, 16);
  r.add("W2", 96, 16);
  r.add("ODD", 112, 12);
  r.add("TAIL", 124, 4);
  uint8_t packet[DMAP_PACKET_BUFFER] = {};
  for (int i = 0; i < 20; ++i) packet[i] = static_cast<uint8_t>(0x11 * (i + 1));
  // Refused: an empty range, one past the entries, one holding a field that overruns its bytes.
  EXPECT_EQ(dmap_set_direct(&r.node, 1, 0), -1);
  EXPECT_EQ(dmap_set_direct(&r.node, 4, 3), -1);
  r.entries[2].byte_length = 1;
  EXPECT_EQ(dmap_set_direct(&r.node, 1, 3), -1);
  EXPECT_EQ(r.node.direct, nullptr);
  r.entries[2].byte_length = 2;
  // Three whole words, then a 12-bit field: three of the four are words.
  ASSERT_EQ(dmap_set_direct(&r.node, 1, 4), 0);
  ASSERT_NE(r.node.direct, nullptr);
  EXPECT_EQ(r.node.direct_first, 1u);
  EXPECT_EQ(r.node.direct_count, 4u);
  EXPECT_EQ(r.node.direct_words, 3u);
  EXPECT_EQ(r.node.direct_packed12, 1u);   // the 12-bit field starts where the words end
  EXPECT_EQ(r.node.direct[3].start_bit, 112);
  EXPECT_EQ(r.node.direct[3].bits, 12);
  EXPECT_EQ(r.node.direct[3].bytes, 2);
  for (auto& e : r.entries) std::memset(e.raw, 0x77, sizeof e.raw);
  decommutate(&r.node, packet);
  EXPECT_EQ(hex({r.entries[0].raw, r.entries[0].raw + 4}), "77000000");   // byte 6 = 0x77
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(hex({r.entries[k].raw, r.entries[k].raw + 4}), "77777777") << k;
  EXPECT_EQ(hex({r.entries[5].raw, r.entries[5].raw + 4}), "00000000");   // low nibble of byte 15 (0x10)
  // On demand the range is decommutated like any other.
  decommutate_entries(&r.node, packet, 1, 4);
  EXPECT_EQ(hex({r.entries[1].raw, r.entries[1].raw + 4}), "99aa0000");   // bytes 8-9
  EXPECT_EQ(hex({r.entries[4].raw, r.entries[4].raw + 4}), "0ff10000");   // byte 14, top nibble of 15
  // A range past the entries is cut at their end.
  r.entries[6] = r.entries[0];
  std::memset(r.entries[5].raw, 0x77, 4);
  std::memset(r.entries[6].raw, 0x77, 4);
  decommutate_entries(&r.node, packet, 5, 100);
  decommutate_entries(&r.node, packet, 9, 1);
  EXPECT_EQ(hex({r.entries[5].raw, r.entries[5].raw + 4}), "00000000");
  EXPECT_EQ(hex({r.entries[6].raw, r.entries[6].raw + 4}), "77777777");
}

TEST(check_saturation_test, counts_read_from_the_packet_equal_the_decommutated_ones) {
  // Every width, at a few bit offsets, with the field all ones, all ones less one, zero and
  // a random value: the count read from the packet is the count of the decommutated entry
  // after the saturation check.
  std::mt19937 rng(5);
  for (int bits = 1; bits <= 32; ++bits)
    for (int offset : {0, 3, 7})
      for (int kind = 0; kind < 4; ++kind) {
        const uint64_t ones = (uint64_t{1} << bits) - 1;
        const uint64_t v = kind == 0 ? ones : kind == 1 ? ones - (bits > 1 ? 1 : 0) : kind == 2 ? 0 : rng() & ones;
        small_record r;
        dmap_entry& e = r.add("COUNT", 64 + offset, bits);
        std::vector<uint8_t> packet(DMAP_PACKET_BUFFER, 0xA5);
        for (int b = 0; b < bits; ++b) {
          const int at = 64 + offset + b;
          const int bit = static_cast<int>((v >> (bits - 1 - b)) & 1);
          packet[at / 8] = static_cast<uint8_t>((packet[at / 8] & ~(0x80 >> (at % 8))) | (bit << (7 - at % 8)));
        }
        const dmap_direct_field f{e.start_bit, static_cast<uint8_t>(e.bit_length), static_cast<uint8_t>(e.byte_length)};
        decommutate(&r.node, packet.data());
        EXPECT_EQ(ir_unpack_count_direct(f, packet.data()), ir_unpack_count(&r.node, 0))
            << bits << " bits at +" << offset << ", value " << v;
      }
}

TEST(check_saturation_test, all_ones_fill_the_full_width) {
  struct row {
    int bits;
    uint32_t count;
    std::vector<uint8_t> after;
  };
  const row rows[] = {
      {12, 4095, {0xFF, 0xFF}}, {12, 4094, {0x0F, 0xFE}}, {16, 65535, {0xFF, 0xFF}}, {16, 65534, {0xFF, 0xFE}},
      {1, 1, {0xFF}},           {1, 0, {0x00}},           {3, 7, {0xFF}},           {32, 0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}},
      {20, 0xFFFFF, {0xFF, 0xFF, 0xFF}},
  };
  for (const row& r : rows) {
    small_record rec;
    dmap_entry& e = rec.add("COUNT", 48, r.bits);
    for (int i = 0; i < e.byte_length; ++i) e.raw[i] = static_cast<uint8_t>(r.count >> (8 * (e.byte_length - 1 - i)));
    check_saturation(&rec.node, 0);
    EXPECT_EQ(hex({e.raw, e.raw + e.byte_length}), hex(r.after)) << r.bits << " bits, count " << r.count;
  }
  // An index outside the record is ignored.
  small_record rec;
  rec.add("COUNT", 48, 12);
  check_saturation(&rec.node, 1);
  check_saturation(&rec.node, -1);
}

// ---------------------------------------------------------------------------------------
// Checksums, footprint numbers and the dispatch, on the generated tables.

class decom_tables_test : public tables_test {
 protected:
  void SetUp() override {
    tables_test::SetUp();
    map2mem_reset();
    tablesynth_build(&tables, tablesynth_options{true});
  }
  void TearDown() override {
    map2mem_reset();
    tables_test::TearDown();
  }
  void load_group(int instrument) {
    ASSERT_NO_FATAL_FAILURE(load_generated(tables, instrument));
  }
  // A packet of the record's length with the given data bytes; the infrared checksum is
  // made good, then the record decommutated.
  std::vector<uint8_t> packet_for(dmap_node* rec, int length, uint8_t fill, bool good_sum = true) {
    std::vector<uint8_t> p = test_packet(rec->apid, length, [fill](int i) { return static_cast<uint8_t>(fill + i); });
    if (rec->apid >= 404) put_ir_checksum(p, length, good_sum ? 0 : 1);
    decommutate(rec, p.data());
    return p;
  }
  int length_of(int apid, int sub_id = 0) { return tablesynth_record(tables, apid, sub_id)->length; }

  synth_tables tables;
};

// The wide byte sum of the infrared checksum against the plain loop: every length from 0 to
// 100 and around the 16- and 32-byte steps of a full packet, from every alignment, on random
// bytes, all 0xFF (the largest sum) and all zero.
TEST(packet_byte_sum_test, equals_the_plain_loop_for_every_length_and_alignment) {
  std::mt19937 rng(20261217);
  std::vector<uint8_t> buf(DMAP_PACKET_BUFFER + 64);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 100; ++n) lengths.push_back(n);
  for (size_t n : {size_t{4094}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{5225}, size_t{8182},
                   size_t{8191}, size_t{8192}, size_t{8196}, size_t{DMAP_PACKET_BUFFER}})
    lengths.push_back(n);
  const auto plain = [](const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
  };
  for (int fill : {-1, 0xFF, 0}) {
    for (uint8_t& b : buf) b = fill < 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(fill);
    for (size_t n : lengths)
      for (size_t offset : {size_t{0}, size_t{1}, size_t{7}, size_t{15}, size_t{33}})
        EXPECT_EQ(packet_byte_sum(buf.data() + offset, n), plain(buf.data() + offset, n))
            << "fill " << fill << " length " << n << " offset " << offset;
  }
}

TEST_F(decom_tables_test, checksum_cases) {
  load_group(-1);
  print_Level1A = 1;
  // Microwave packets: bad exactly when the last four bytes are the 0xDEAD fill.
  dmap_node* a1 = record(261);
  ASSERT_NE(a1, nullptr);
  const int n = length_of(261);
  struct mw_row {
    uint8_t tail[4];
    int32_t want;
  };
  const mw_row mw[] = {{{0xDE, 0xAD, 0xDE, 0xAD}, 1}, {{0xDE, 0xAD, 0xDE, 0xAE}, 0}, {{0xAD, 0xDE, 0xAD, 0xDE}, 0},
                       {{0x00, 0x00, 0x00, 0x00}, 0}};
  for (const mw_row& r : mw) {
    std::vector<uint8_t> p = packet_for(a1, n, 3);
    std::memcpy(&p[static_cast<size_t>(n - 4)], r.tail, 4);
    EXPECT_EQ(checksum(a1, p.data()), r.want) << std::hex << int(r.tail[3]);
  }
  // The fill must end the packet as its length field says, not the buffer.
  std::vector<uint8_t> p = packet_for(a1, n, 3);
  std::memcpy(&p[static_cast<size_t>(n)], "\xDE\xAD\xDE\xAD", 4);
  EXPECT_EQ(checksum(a1, p.data()), 0);
  free_dmap(&map);

  load_group(1);
  print_Level1A = 1;
  // Infrared packets: the byte sum modulo 65536 of everything before the checksum.
  for (int apid : {404, 405, 406, 407, 414, 415}) {
    dmap_node* rec = record(apid);
    ASSERT_NE(rec, nullptr);
    const int len = length_of(apid);
    EXPECT_EQ(checksum(rec, packet_for(rec, len, 0x9C).data()), 0) << apid;
    EXPECT_EQ(checksum(rec, packet_for(rec, len, 0x9C, false).data()), 1) << apid;
  }
  // A sum that needs the modulo: 5000 bytes of 0xFF.
  dmap_node* scene = record(404);
  const int len = length_of(404);
  std::vector<uint8_t> q(DMAP_PACKET_BUFFER, 0xFF);
  q[0] = 0x09;
  q[1] = 0x94;
  q[4] = static_cast<uint8_t>((len - 7) >> 8);
  q[5] = static_cast<uint8_t>(len - 7);
  uint32_t sum = 0;
  for (int i = 0; i < len - 2; ++i) sum += q[static_cast<size_t>(i)];
  ASSERT_GT(sum, 65535u);
  q[static_cast<size_t>(len - 2)] = static_cast<uint8_t>((sum & 0xFFFF) >> 8);
  q[static_cast<size_t>(len - 1)] = static_cast<uint8_t>(sum);
  decommutate(scene, q.data());
  EXPECT_EQ(checksum(scene, q.data()), 0);
  // A checksum entry that does not end the packet: bad whatever the sum, with 90935011.
  std::vector<uint8_t> longer = packet_for(scene, len, 0x9C);
  longer[5] = static_cast<uint8_t>(longer[5] + 2);
  decommutate(scene, longer.data());
  EXPECT_EQ(checksum(scene, longer.data()), 1);
  EXPECT_EQ(log_count(pcf(), L1A_CHECKSUM_NOT_LAST), 1);
  // Flexible formats find the entry by name; a format without one is bad with 90935010.
  dmap_node* flex = record(416, 5);
  ASSERT_NE(flex, nullptr);
  EXPECT_EQ(checksum(flex, packet_for(flex, length_of(416, 5), 1).data()), 0);
  dmap_node* flex2 = record(417, 6);
  const int32_t k = find_index(flex2, "CHECKSUM_HR2", 0);
  ASSERT_GE(k, 0);
  std::strcpy(flex2->entries[k].mnemonic, "IRENG2_SUMWORD");
  EXPECT_EQ(checksum(flex2, packet_for(flex2, length_of(417, 6), 1).data()), 1);
  EXPECT_EQ(log_count(pcf(), L1A_CHECKSUM_NO_ENTRY), 1);
}

TEST_F(decom_tables_test, footprint_numbers) {
  load_group(1);
  struct row {
    int apid, location, fpn;
  };
  const row rows[] = {{404, 22, 0},   {404, 66, 44}, {404, 111, 89}, {405, 0, 0}, {405, 1, 1}, {405, 117, 2},
                      {405, 118, 3},  {406, 7, 4},   {406, 200, 4},  {407, 12, 5}, {414, 118, 0}, {417, 3, 0},
                      {404, 21, -1},  {404, 112, -1}, {405, 2, -1},  {405, 116, -1}, {405, 255, -1}};
  for (const row& r : rows) {
    dmap_node* rec = record(r.apid, r.apid == 417 ? 4 : 0);
    ASSERT_NE(rec, nullptr) << r.apid;
    EXPECT_EQ(get_fpn(rec, r.location), r.fpn) << r.apid << " location " << r.location;
  }
  // Each unknown location is a warning (the packet is dropped), never the end of the run.
  EXPECT_EQ(log_count(pcf(), L1A_FPN_BAD_LOCATION), 5);
  dmap_node odd{};
  odd.apid = 258;
  EXPECT_EXIT(get_fpn(&odd, 0), ::testing::ExitedWithCode(1), "");
}

// What the mock unpackers saw.
struct call {
  int32_t apid, sub_id, footprint, scan, scanset, board;
  const uint8_t* packet;
};
std::vector<call> g_calls;
void mock_unpacker(dmap_node* record, const uint8_t* packet, int32_t footprint, int32_t scan, int32_t scanset) {
  g_calls.push_back({record->apid, record->sub_id, footprint, scan, scanset, EDC_EU_value, packet});
}

TEST_F(decom_tables_test, map2mem_dispatches_by_apid_with_the_board_side) {
  load_group(1);
  print_Level1A = 1;
  g_calls.clear();
  // A table of mock unpackers for the infrared APIDs; the program's table has every APID.
  l1a_unpacker_table mock{};
  for (int apid : {404, 405, 406, 407, 414, 415, 416, 417}) mock[static_cast<size_t>(level0_apid_slot(apid))] = mock_unpacker;
  EXPECT_EQ(level0_apid_slot(258), -1);
  for (l1a_unpacker u : l1a_unpackers) EXPECT_NE(u, nullptr);

  // The board entry of each engineering record, set to side A, side B, both off or invalid.
  struct row {
    int apid, sub_id, board_count, want_board;
  };
  const row rows[] = {{414, 0, 1, 1}, {415, 0, 2, 2}, {416, 3, 2, 2}, {416, 5, 1, 1},
                      {417, 4, 0, 0}, {417, 6, 3, 3}, {414, 0, 3, 3}};
  for (const row& r : rows) {
    dmap_node* rec = record(r.apid, r.sub_id);
    ASSERT_NE(rec, nullptr);
    std::vector<uint8_t> p = packet_for(rec, length_of(r.apid, r.sub_id), 0);
    const char* board_name = r.apid == 414 || r.apid == 415 ? "EDCBOARD" : (r.apid == 416 ? "EDCBOARD_HR1" : "EDCBOARD_HR2");
    const int32_t k = find_index(rec, board_name, 1);
    ASSERT_GE(k, 0);
    set_raw(&rec->entries[k], static_cast<uint32_t>(r.board_count));
    EXPECT_EQ(map2mem(mock, rec, p.data(), 0, 2, 7), 0);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.back().board, r.want_board) << r.apid << "/" << r.sub_id;
    EXPECT_EQ(g_calls.back().apid, r.apid);
    EXPECT_EQ(g_calls.back().sub_id, r.sub_id);
    EXPECT_EQ(g_calls.back().packet, p.data());
  }
  EXPECT_EQ(log_count(pcf(), L1A_EDC_BOARD_ENG2), 2);   // 417 both off, 417 invalid
  EXPECT_EQ(log_count(pcf(), L1A_EDC_BOARD_ENG1), 1);   // 414 invalid
  EXPECT_NE(pcf().log().find("BOTH SIDES OFF"), std::string::npos);
  // A flexible format without its board entry: no side can be chosen.
  dmap_node* flex = record(416, 3);
  const int32_t k = find_index(flex, "EDCBOARD_HR1", 0);
  std::strcpy(flex->entries[k].mnemonic, "IRENG1_BOARDWORD");
  map2mem(mock, flex, packet_for(flex, length_of(416, 3), 0).data(), 0, 0, 0);
  EXPECT_EQ(g_calls.back().board, -1);

  // Science packets keep the board value and pass their footprint number.
  EDC_EU_value = 1;
  dmap_node* scene = record(404);
  std::vector<uint8_t> p = packet_for(scene, length_of(404), 0);
  map2mem(mock, scene, p.data(), 89, 1, 134);
  EXPECT_EQ(g_calls.back().apid, 404);
  EXPECT_EQ(g_calls.back().footprint, 89);
  EXPECT_EQ(g_calls.back().scan, 1);
  EXPECT_EQ(g_calls.back().scanset, 134);
  EXPECT_EQ(g_calls.back().board, 1);
  map2mem(mock, record(405), p.data(), 3, 0, 0);
  EXPECT_EQ(g_calls.back().footprint, 3);

  // The first call built the channel order table.
  std::memset(freq_order, 0, sizeof freq_order);
  map2mem_reset();
  l1a_unpacker_table only_404{};
  only_404[static_cast<size_t>(level0_apid_slot(404))] = mock_unpacker;
  map2mem(only_404, scene, p.data(), 0, 0, 0);
  EXPECT_EQ(freq_order[2377], 0);
  EXPECT_EQ(freq_order[0], 2260);

  // Fatal: no unpacker in the table, a record of another APID, positions outside the line.
  EXPECT_EXIT(map2mem(only_404, record(406), p.data(), 4, 0, 0), ::testing::ExitedWithCode(1), "");
  dmap_node odd{};
  odd.apid = 258;
  EXPECT_EXIT(map2mem(mock, &odd, p.data(), 0, 0, 0), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(map2mem(mock, scene, p.data(), 90, 0, 0), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(map2mem(mock, scene, p.data(), -1, 0, 0), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(map2mem(mock, scene, p.data(), 0, 3, 0), ::testing::ExitedWithCode(1), "");
  EXPECT_EXIT(map2mem(mock, scene, p.data(), 0, 0, 135), ::testing::ExitedWithCode(1), "");
}

}  // namespace
