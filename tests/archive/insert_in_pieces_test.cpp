// Insertions through a cache of parsed indexes and with contents too large to
// be held in memory: the same bytes, outcomes and codes as without, a bounded
// memory, and a failed append cut off again.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "archive/content_stream.h"
#include "archive/insert_entry.h"
#include "archive/pack_file.h"
#include "archive/pack_index_cache.h"
#include "host/host_services.h"
#include "host/win32_constants.h"
#include "tests/archive/allocation_watch.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/pack_builder.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
using archive::InsertEntry;
using archive::InsertOutcome;
using archive::PackIndexCache;

constexpr size_t kLarge = archive::kHeldContentLimit + archive::kContentPiece / 2;

std::string Content(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 13 + (i >> 11));
  return bytes;
}

PackBuilder GameArchive() {
  return PackBuilder().Add("bg\\title.bmp", "old title").Add("empty.txt", "").Add("se\\ok.wav", "ok sound");
}

class InsertInPiecesTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    cwd_ = std::make_unique<ScopedCurrentDirectory>(dir_.Root());
  }
  void TearDown() override {
    cwd_.reset();
    ArchiveTest::TearDown();
  }
  void Source(const std::string& name, const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(Path(name), bytes)); }
  uint32_t Insert(const std::string& archive, CPackFile* pack, const char* source, const char* entry,
                  InsertOutcome* outcome, PackIndexCache* cache) {
    return InsertEntry(Path(archive).c_str(), pack, source, entry, outcome, cache);
  }

  std::unique_ptr<ScopedCurrentDirectory> cwd_;
};

TEST_F(InsertInPiecesTest, ACacheChangesNeitherTheBytesNorTheOutcomes) {
  // One sequence of insertions into two copies of an archive, one through a
  // cache kept for all of them: after every step both copies are equal.
  ASSERT_TRUE(GameArchive().WriteTo(Path("cached.pak")));
  ASSERT_TRUE(GameArchive().WriteTo(Path("plain.pak")));
  ASSERT_TRUE(PackBuilder().Add("packed.bin", "from the pack").WriteTo(Path("update.pack")));
  Source("title.bin", "old title");
  Source("new.bin", "a new content");
  Source("longer.bin", "a longer new content");
  Source("empty.bin", "");
  const struct {
    const char* source;
    const char* entry;
    bool fromPack;
    InsertOutcome outcome;
  } steps[] = {
      {"title.bin", "BG\\TITLE.BMP", false, InsertOutcome::kUnchanged},
      {"new.bin", "bg\\title.bmp", false, InsertOutcome::kRedirected},
      {"new.bin", "added.bin", false, InsertOutcome::kAdded},
      {"longer.bin", "ADDED.BIN", false, InsertOutcome::kRedirected},
      {"new.bin", "bg\\title.bmp", false, InsertOutcome::kUnchanged},
      {"empty.bin", "se\\ok.wav", false, InsertOutcome::kRedirected},
      {"packed.bin", "packed.bin", true, InsertOutcome::kAdded},
      {"packed.bin", "empty.txt", true, InsertOutcome::kRedirected},
      {"empty.bin", "also-empty.bin", false, InsertOutcome::kUnchanged},
      {"longer.bin", "second.bin", false, InsertOutcome::kAdded},
  };
  PackIndexCache cache;
  CPackFile pack(Path("update.pack").c_str(), &cache);
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.source) + " -> " + step.entry);
    InsertOutcome cached = InsertOutcome::kUnchanged;
    InsertOutcome plain = InsertOutcome::kUnchanged;
    EXPECT_EQ(Insert("cached.pak", step.fromPack ? &pack : nullptr, step.source, step.entry, &cached, &cache), 0u);
    CPackFile plainPack(Path("update.pack").c_str());
    EXPECT_EQ(Insert("plain.pak", step.fromPack ? &plainPack : nullptr, step.source, step.entry, &plain, nullptr), 0u);
    EXPECT_EQ(cached, step.outcome);
    EXPECT_EQ(plain, step.outcome);
    ASSERT_EQ(Bytes(Path("cached.pak")), Bytes(Path("plain.pak")));
  }
}

TEST_F(InsertInPiecesTest, FailedWritesThroughACacheLeaveTheArchiveAsItWas) {
  // Each write of an addition and of a redirection fails once; the archive is
  // cut back, and a retry through the same cache leaves the bytes of an
  // untroubled insertion.
  Source("source.bin", "the new content of the entry");
  std::string untroubled[2];
  const char* entries[2] = {"se\\ok.wav", "new\\entry.bin"};
  for (int path = 0; path < 2; ++path) {
    ASSERT_TRUE(GameArchive().WriteTo(Path("game.pak")));
    ASSERT_EQ(Insert("game.pak", nullptr, "source.bin", entries[path], nullptr, nullptr), 0u);
    untroubled[path] = *Bytes(Path("game.pak"));
  }
  for (int path = 0; path < 2; ++path) {
    for (int nth = 1; nth <= (path == 0 ? 2 : 4); ++nth) {
      SCOPED_TRACE(std::string(entries[path]) + ", write " + std::to_string(nth));
      ASSERT_TRUE(GameArchive().WriteTo(Path("game.pak")));
      const std::string before = *Bytes(Path("game.pak"));
      PackIndexCache cache;
      ASSERT_EQ(Insert("game.pak", nullptr, "source.bin", "bg\\title.bmp", nullptr, &cache), 0u);  // kept
      ASSERT_TRUE(GameArchive().WriteTo(Path("game.pak")));
      {
        FaultInjectingHost host(NativeHost());
        ScopedHost scoped(host);
        host.FailWrite(nth, WriteFault::kDiskFull, 3);
        EXPECT_EQ(Insert("game.pak", nullptr, "source.bin", entries[path], nullptr, &cache), w::kErrorDiskFull);
      }
      EXPECT_EQ(Bytes(Path("game.pak")), before);
      EXPECT_EQ(Insert("game.pak", nullptr, "source.bin", entries[path], nullptr, &cache), 0u);
      EXPECT_EQ(Bytes(Path("game.pak")), untroubled[path]);
    }
  }
}

TEST_F(InsertInPiecesTest, ALargeSourceIsComparedAndAppendedInPieces) {
  const std::string large = Content(kLarge, 'L');
  Source("large.bin", large);
  ASSERT_TRUE(GameArchive().WriteTo(Path("game.pak")));
  PackIndexCache cache;
  archive::PieceBuffer(0);  // the thread's pieces, as an earlier insertion would have left them
  archive::PieceBuffer(1);
  ResetLargestAllocation();
  InsertOutcome outcome = InsertOutcome::kUnchanged;
  EXPECT_EQ(Insert("game.pak", nullptr, "large.bin", "movie.bin", &outcome, &cache), 0u);
  EXPECT_EQ(outcome, InsertOutcome::kAdded);
  EXPECT_EQ(Insert("game.pak", nullptr, "large.bin", "se\\ok.wav", &outcome, &cache), 0u);
  EXPECT_EQ(outcome, InsertOutcome::kRedirected);
  EXPECT_EQ(Insert("game.pak", nullptr, "large.bin", "MOVIE.BIN", &outcome, &cache), 0u);
  EXPECT_EQ(outcome, InsertOutcome::kUnchanged);
  EXPECT_LE(LargestAllocation(), archive::kContentPiece);

  // The same content one byte different, at its very end.
  std::string changed = large;
  changed.back() = static_cast<char>(changed.back() ^ 1);
  Source("large.bin", changed);
  EXPECT_EQ(Insert("game.pak", nullptr, "large.bin", "movie.bin", &outcome, &cache), 0u);
  EXPECT_EQ(outcome, InsertOutcome::kRedirected);
  EXPECT_TRUE(ReadPackEntry(Path("game.pak"), "movie.bin") == changed);
  EXPECT_TRUE(ReadPackEntry(Path("game.pak"), "se\\ok.wav") == large);
  EXPECT_EQ(ReadPackEntry(Path("game.pak"), "bg\\title.bmp"), "old title");
}

TEST_F(InsertInPiecesTest, ALargeSourceThatFailsToReadHalfWayIsCutOffAgain) {
  // The source's length differs from the entry's, so nothing of it is read
  // before the append; its second piece fails, after its first was appended.
  Source("large.bin", Content(kLarge, 'L'));
  ASSERT_TRUE(GameArchive().WriteTo(Path("game.pak")));
  const std::string before = *Bytes(Path("game.pak"));
  const struct {
    const char* entry;
    int failingRead;  // the destination's header twice, what the undo notes, the first piece
    int writesBefore;
  } cases[] = {
      {"se\\ok.wav", 6, 1},  // + the header the redirection reads
      {"new.bin", 5, 2},     // + the name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    PackIndexCache cache;
    CPackFile warm(Path("game.pak").c_str(), &cache);
    ASSERT_GE(warm.FindEntry("se\\ok.wav"), 0);
    FaultInjectingHost host(NativeHost());
    ScopedHost scoped(host);
    host.FailRead(c.failingRead, w::kErrorIoDevice);
    EXPECT_EQ(Insert("game.pak", nullptr, "large.bin", c.entry, nullptr, &cache), w::kErrorIoDevice);
    EXPECT_EQ(host.WriteCalls(), c.writesBefore);
    EXPECT_EQ(Bytes(Path("game.pak")), before);
  }
}

}  // namespace
}  // namespace mirelune::testing
