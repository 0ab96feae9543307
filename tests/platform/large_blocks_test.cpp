// The large blocks held contents live in: zeroed, writable from
// end to end, apart from one another, and on POSIX those of a large page or
// more laid on the boundaries of the system's large pages, so that all of such
// a block can have them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "host/large_blocks.h"

namespace mirelune::platform {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

TEST(LargeBlocks, AreZeroedWritableAndApart) {
  const size_t sizes[] = {0, 1, 4096, kMiB, 2 * kMiB, 2 * kMiB + 1, 33 * kMiB};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const size_t usable = size == 0 ? 1 : size;
    auto* block = static_cast<uint8_t*>(AllocateLargeBlock(size));
    auto* other = static_cast<uint8_t*>(AllocateLargeBlock(size));
    ASSERT_NE(block, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(block + usable <= other || other + usable <= block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
#ifndef _WIN32
    if (size >= 2 * kMiB) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (2 * kMiB), 0u);
    }
#endif
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[usable - 1], 0);
    std::memset(block, 0xA5, usable);
    std::memset(other, 0x5A, usable);
    EXPECT_EQ(block[usable - 1], 0xA5);
    EXPECT_EQ(block[usable / 2], 0xA5);
    EXPECT_EQ(other[0], 0x5A);
    FreeLargeBlock(block, size);
    FreeLargeBlock(other, size);
  }
  FreeLargeBlock(nullptr, kMiB);  // nothing to give back
}

TEST(LargeBlocks, ASizeNoSystemCanMapIsRefused) {
  EXPECT_EQ(AllocateLargeBlock(SIZE_MAX), nullptr);
  EXPECT_EQ(AllocateLargeBlock(SIZE_MAX / 2 + 1), nullptr);
}

}  // namespace
}  // namespace mirelune::platform
