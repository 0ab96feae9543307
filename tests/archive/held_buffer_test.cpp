// The buffer a thread holds whole contents in: reused while it is large
// enough, grown with its kept bytes carried over, refused beyond the limit of
// held memory (what it held then stays as it was), and given back with the
// thread's pieces when the thread says so.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "archive/content_stream.h"

namespace mirelune::archive {
namespace {

// Each case on a thread of its own, as the update's worker runs: the
// buffers are the thread's, and given back before it ends.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread thread([body] {
    ScopedThreadBuffers buffers;
    body();
  });
  thread.join();
}

TEST(HeldBuffer, IsReusedAndGrowsWithWhatItKeeps) {
  OnFreshThread([] {
    uint8_t* first = HeldBuffer(10);
    ASSERT_NE(first, nullptr);
    std::memcpy(first, "held bytes", 10);
    EXPECT_EQ(HeldBuffer(kContentPiece, 10), first);  // fits: not moved
    EXPECT_EQ(std::memcmp(first, "held bytes", 10), 0);

    uint8_t* grown = HeldBuffer(3 * kContentPiece + 1, 10);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::memcmp(grown, "held bytes", 10), 0);
    grown[4 * kContentPiece - 1] = 7;  // grown in whole pieces
    EXPECT_EQ(HeldBuffer(2 * kContentPiece), grown);
  });
}

TEST(HeldBuffer, RefusesWhatWouldPassTheLimit) {
  OnFreshThread([] {
    EXPECT_EQ(HeldBuffer(kHeldContentLimit + 1), nullptr);
    EXPECT_EQ(HeldBuffer(10, 11), nullptr);  // cannot keep more than it is asked for

    uint8_t* held = HeldBuffer(20 * kContentPiece);
    ASSERT_NE(held, nullptr);
    held[0] = 'k';
    held[20 * kContentPiece - 1] = 'e';
    // The old and the grown buffer together would pass the limit while the
    // kept bytes move: refused, the old one left as it was.
    EXPECT_EQ(HeldBuffer(21 * kContentPiece, 20 * kContentPiece), nullptr);
    EXPECT_EQ(HeldBuffer(20 * kContentPiece, 20 * kContentPiece), held);
    EXPECT_EQ(held[0], 'k');
    EXPECT_EQ(held[20 * kContentPiece - 1], 'e');
    // Nothing to keep: the old one goes first, and the whole limit can be had.
    uint8_t* whole = HeldBuffer(kHeldContentLimit);
    ASSERT_NE(whole, nullptr);
    whole[kHeldContentLimit - 1] = 1;
  });
}

TEST(HeldBuffer, IsGivenBackWithThePiecesWhenTheThreadSaysSo) {
  OnFreshThread([] {
    ASSERT_NE(HeldBuffer(3 * kContentPiece), nullptr);
    ASSERT_NE(PieceBuffer(0), nullptr);
    ASSERT_NE(PieceBuffer(1), nullptr);
    ReleaseThreadBuffers();
    ReleaseThreadBuffers();  // nothing left: a second call does nothing
    // Nothing held is left to keep; a new buffer starts empty of it.
    EXPECT_EQ(HeldBuffer(10, 10), nullptr);
    uint8_t* fresh = HeldBuffer(10);
    ASSERT_NE(fresh, nullptr);
    fresh[kContentPiece - 1] = 1;  // whole pieces again, from the smallest
    EXPECT_NE(PieceBuffer(0), nullptr);
  });
}

}  // namespace
}  // namespace mirelune::archive
