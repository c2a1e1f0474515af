// Large-page granule memory: zeroed, aligned, never shared between live buffers, across
// block boundaries, for buffers larger than a block and from several threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "memory_advice.h"

namespace {

bool all_zero(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

struct buffer {
  unsigned char* p;
  size_t n;
  unsigned char mark;
};

// Allocates the sizes in turn, checks each is zeroed and aligned, fills each with its own
// mark; then checks no buffer was overwritten by another and frees them.
void allocate_fill_check(const std::vector<size_t>& sizes, unsigned char first_mark) {
  std::vector<buffer> live;
  unsigned char mark = first_mark;
  for (const size_t n : sizes) {
    auto* p = static_cast<unsigned char*>(large_page_calloc(n));
    ASSERT_NE(p, nullptr) << n;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << n;
    EXPECT_TRUE(all_zero(p, n)) << n;
    std::memset(p, mark, n);
    live.push_back({p, n, mark});
    mark = static_cast<unsigned char>(mark == 255 ? 1 : mark + 1);
  }
  for (const buffer& b : live) {
    for (size_t i = 0; i < b.n; i += 4093) ASSERT_EQ(b.p[i], b.mark) << b.n;
    ASSERT_EQ(b.p[b.n - 1], b.mark) << b.n;
    large_page_free(b.p);
  }
}

TEST(LargePageMemory, BuffersAreZeroedAlignedAndApartAcrossBlocks) {
  // Small and odd sizes, sizes that fill a block (8 MB) so the next starts a new one, and
  // buffers larger than a block.
  std::vector<size_t> sizes = {1, 63, 64, 65, 4096, 540000};
  for (int k = 0; k < 40; ++k) sizes.push_back(540000 + 977 * static_cast<size_t>(k));
  sizes.push_back(size_t{9} << 20);
  sizes.push_back(3);
  sizes.push_back(size_t{17} << 20);
  allocate_fill_check(sizes, 1);
  // Memory freed above is not handed out again dirty.
  allocate_fill_check(sizes, 101);
  large_page_free(nullptr);
  auto* zero = static_cast<unsigned char*>(large_page_calloc(0));
  EXPECT_NE(zero, nullptr);
  large_page_free(zero);
}

TEST(LargePageMemory, FreedInAnyOrderWhileOthersStayLive) {
  std::vector<unsigned char*> a;
  for (int k = 0; k < 60; ++k) a.push_back(static_cast<unsigned char*>(large_page_calloc(300000)));
  // Every other buffer freed, then new ones taken while the rest are still in use.
  for (size_t k = 0; k < a.size(); k += 2) {
    large_page_free(a[k]);
    a[k] = nullptr;
  }
  for (size_t k = 1; k < a.size(); k += 2) std::memset(a[k], 0x5a, 300000);
  std::vector<unsigned char*> b;
  for (int k = 0; k < 30; ++k) {
    b.push_back(static_cast<unsigned char*>(large_page_calloc(300000)));
    ASSERT_NE(b.back(), nullptr);
    EXPECT_TRUE(all_zero(b.back(), 300000));
    std::memset(b.back(), 0xa5, 300000);
  }
  for (size_t k = 1; k < a.size(); k += 2) {
    EXPECT_EQ(a[k][0], 0x5a);
    EXPECT_EQ(a[k][299999], 0x5a);
    large_page_free(a[k]);
  }
  for (unsigned char* p : b) {
    EXPECT_EQ(p[150000], 0xa5);
    large_page_free(p);
  }
}

TEST(LargePageMemory, SeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      std::vector<size_t> sizes;
      for (int k = 0; k < 30; ++k) sizes.push_back(100000 + 4099 * static_cast<size_t>(k + t));
      for (int round = 0; round < 3; ++round) allocate_fill_check(sizes, static_cast<unsigned char>(1 + 50 * t));
    });
  for (std::thread& th : threads) th.join();
}

}  // namespace
