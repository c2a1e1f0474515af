// The final retrieval's work record as the QA-support file stores it (record type 5): a record
// whose every member holds a value made from its offset, turned big-endian and written raw,
// read back by numpy at the offsets and types of the record's table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ret_parm.h"
#include "test_pcf.h"
#include "test_python.h"
#include "zorb_ret_control.h"

namespace {

// Values from their byte offset: floats offset / 4 + 0.5, integers offset / 4, doubles
// offset + 0.25.
template <class T>
void put_at(ret_parm& r, size_t offset, T value) {
  std::memcpy(reinterpret_cast<unsigned char*>(&r) + offset, &value, sizeof value);
}

TEST(WorkRecord, StoredBigEndianWithEveryMemberAtItsOffset) {
  auto r = std::make_unique<ret_parm>();
  std::memset(r.get(), 0, sizeof *r);
  // Every 4-byte word of the head a float; the integer and double members overwritten below.
  for (size_t o = 0; o < offsetof(ret_parm, spots); o += 4) put_at(*r, o, static_cast<float>(o / 4 + 0.5));
  for (const size_t o : {offsetof(ret_parm, mainchan), offsetof(ret_parm, mainchan0), offsetof(ret_parm, clear_lw),
                         offsetof(ret_parm, nhinge_emis), offsetof(ret_parm, nhinge_rho),
                         offsetof(ret_parm, spare_123952), offsetof(ret_parm, spare_123952) + 4,
                         offsetof(ret_parm, spare_127592), offsetof(ret_parm, spare_127592) + 4,
                         offsetof(ret_parm, spare_129200), offsetof(ret_parm, spare_129200) + 4})
    put_at(*r, o, static_cast<int32_t>(o / 4));
  for (size_t o = offsetof(ret_parm, etavar); o < offsetof(ret_parm, clear_lw); o += 8)
    put_at(*r, o, static_cast<double>(o) + 0.25);
  for (int s = 0; s < 9; ++s) {
    vesk_l1b_footprint& p = r->spots[s];
    p.geo.Time = 1000.0 * s + 0.25;
    p.geo.satzen = 10.0f + s;
    p.geo.zengeoqa = static_cast<uint16_t>(300 + s);
    std::memcpy(p.geo.spare_text, "ZZZZZZZZ", 8);
    p.geo.state = s;
    p.radiances[0] = 1.5f * s;
    p.radiances[2377] = -2.5f * s;
    p.vesk_tune_cor[7] = 0.125f * s;
    p.CldClearParam[2][2] = 7.0f + s;
    p.last_word = 100 + s;
  }
  ret_parm_swap(r.get(), 1);

  char path[] = "/tmp/retparm.XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE* f = fdopen(fd, "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(r.get(), 1, sizeof *r, f), sizeof *r);
  std::fclose(f);

  // The table of the record: offset, type, count.
  const std::string program = std::string("import numpy as np\nb = open('") + path + R"(', 'rb').read()
print(len(b))
table = [(0,'f',9),(36,'f',1),(40,'i',1),(44,'f',1),(48,'f',1),(52,'f',1),(56,'f',1),(60,'i',1),(64,'f',1),
 (68,'f',1),(72,'f',1),(76,'f',1),(80,'f',2378),(9592,'f',2378),(19104,'f',2378*9),(104712,'f',2378),
 (114224,'f',2378),(123736,'d',9),(123808,'d',5),(123848,'i',1),(123852,'f',1)]
table += [(123856 + 12*s,'f',3) for s in range(8)]
table += [(123952,'i',2),(123960,'i',1),(123964,'i',1)]
table += [(123968 + 400*a,'f',100) for a in range(9)]
table += [(127568,'f',4),(127584,'f',1),(127588,'f',1),(127592,'i',2)]
table += [(127600 + 400*a,'f',100) for a in range(4)]
table += [(129200,'i',2)]
bad = 0
covered = 0
for off, t, n in table:
    dt = {'f': '>f4', 'i': '>i4', 'd': '>f8'}[t]
    v = np.frombuffer(b, dt, n, off)
    step = 8 if t == 'd' else 4
    at = off + step * np.arange(n)
    want = at + 0.25 if t == 'd' else (at / 4 + 0.5 if t == 'f' else at // 4)
    bad += int(np.sum(v != want))
    covered += step * n
print(bad)
print(covered)
spot = 129208
for s in range(9):
    o = spot + 19216 * s
    print(s, np.frombuffer(b, '>f8', 1, o)[0], np.frombuffer(b, '>f4', 1, o + 36)[0],
          np.frombuffer(b, '>u2', 1, o + 100)[0], np.frombuffer(b, '>i4', 1, o + 116)[0],
          np.frombuffer(b, '>f4', 1, o + 136)[0], np.frombuffer(b, '>f4', 1, o + 136 + 4 * 2377)[0],
          np.frombuffer(b, '>f4', 1, o + 9656 + 28)[0], np.frombuffer(b, '>f4', 1, o + 19176 + 32)[0],
          np.frombuffer(b, '>i4', 1, o + 19212)[0], int(b[o + 106:o + 114] == b'ZZZZZZZZ'))
)";
  bool ok = false;
  const std::string out = run_python(program, &ok);
  std::remove(path);
  ASSERT_TRUE(ok) << out;
  const auto rows = parse_rows(out);
  ASSERT_EQ(rows.size(), 12u) << out;
  EXPECT_EQ(rows[0][0], 302152.0);
  EXPECT_EQ(rows[1][0], 0.0) << out;
  EXPECT_EQ(rows[2][0], 129208.0);   // every byte of the head is in the table
  for (int s = 0; s < 9; ++s) {
    const std::vector<double> want = {double(s), 1000.0 * s + 0.25, 10.0 + s, 300.0 + s, double(s), 1.5 * s,
                                      -2.5 * s,  0.125 * s,           7.0 + s,  100.0 + s, 1.0};
    EXPECT_EQ(rows[3 + s], want) << out;
  }
}

TEST(WorkRecord, TheStartUpSetsTheRecordSizeEvenWithoutFiles) {
  test_pcf pcf;
  pcf.install();
  zorb_ret_control_reset();
  EXPECT_EQ(sizeof_ret_parm, 0);
  // An empty configuration fails its checks, but the record size is set first.
  int32_t status = 0;
  zorb_initialize(0, status, 0.0);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(sizeof_ret_parm, 302152);
  zorb_ret_control_reset();
}

}  // namespace
