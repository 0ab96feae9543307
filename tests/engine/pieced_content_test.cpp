// Copy and replace rows over contents of many pieces and over contents too
// large to be held in memory: the same outcomes as whole contents, a failed
// write still puts the destination back, and memory stays bounded.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "archive/content_stream.h"
#include "archive/pack_file.h"
#include "engine/copy_actions.h"
#include "engine/file_content.h"
#include "host/win32_constants.h"
#include "tests/archive/allocation_watch.h"
#include "tests/engine/run_fixture.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/pack_builder.h"

namespace mirelune::testing {
namespace {

constexpr size_t kPiece = archive::kContentPiece;
// Two whole pieces and a half one, so a loop meets a first piece, a following one and a short last
// one.
constexpr size_t kManyPieces = 2 * kPiece + kPiece / 2;
// Just over what a write action holds in memory.
constexpr size_t kNotHeld = archive::kHeldContentLimit + kPiece / 4;

// `size` bytes that differ from those of another seed all the way through.
std::string Content(size_t size, char seed) {
  // 7 is odd, so any 256 neighbouring positions within a 4096-byte block hold different values.
  // The i >> 12 term shifts the pattern by one at every 4096 bytes; without it the pattern would
  // repeat every 256 bytes, and data written at a wrong multiple of that would go unnoticed.
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + (i >> 12));
  return bytes;
}

// Needs a non-empty content. The length stays the same and the XOR always changes the byte, so
// only a comparison carried to the very end finds the difference.
std::string WithLastByteChanged(std::string bytes) {
  bytes.back() = static_cast<char>(bytes.back() ^ 0x5A);
  return bytes;
}

class PiecedContent : public RunFixture {
 protected:
  // The log has to exist beforehand, since appending never creates it; without it no test here
  // could see whether a row was logged.
  PiecedContent() { Installed("Setup.log", ""); }

  // The source is a relative name, so the bundle is the working directory during the call. The
  // destination is a full path and does not depend on it.
  bool Copy(const std::string& name) {
    ScopedCurrentDirectory cwd(bundle.Root());
    return ApplyCopyCommand(install.Path(name).c_str(), name.c_str(), install.Root().c_str());
  }
  bool Replace(const std::string& name) {
    ScopedCurrentDirectory cwd(bundle.Root());
    return ApplyReplaceCommand(install.Path(name).c_str(), name.c_str());
  }
  // No copy aside is ever left behind once an attempt is over.
  void ExpectNothingAside(const std::string& name) {
    for (char suffix = '0'; suffix <= '9'; ++suffix) {
      EXPECT_FALSE(FileExists(install.Path(name + "~" + suffix))) << name << "~" << suffix;
    }
  }
  // Takes the code from the newest box. The label "errorcode:" is 10 characters long, and the code
  // runs from there to the line end, so "errorcode:45d" gives "45d".
  std::string ShownCode() const {
    std::vector<RecordedBox> boxes = windows.Boxes();
    if (boxes.empty()) return "(no box)";
    const std::string& t = boxes.back().text;
    size_t at = t.find("errorcode:");
    return t.substr(at + 10, t.find('\n', at) - at - 10);
  }
};

struct PiecedCase {
  const char* name;
  bool replace;
  size_t size;
  // State of the destination before the row runs, compared with the source.
  enum { kEqual, kLastByte, kLonger, kMissing } destination;
};

TEST_F(PiecedContent, RowsOverLargeContentsWriteOnlyWhatDiffers) {
  const PiecedCase cases[] = {
      {"many pieces, equal", true, kManyPieces, PiecedCase::kEqual},
      {"many pieces, last byte differs", true, kManyPieces, PiecedCase::kLastByte},
      {"many pieces, other length", false, kManyPieces, PiecedCase::kLonger},
      {"many pieces, new file", false, kManyPieces, PiecedCase::kMissing},
      {"not held, equal", false, kNotHeld, PiecedCase::kEqual},
      {"not held, last byte differs", true, kNotHeld, PiecedCase::kLastByte},
      {"not held, other length", true, kNotHeld, PiecedCase::kLonger},
      {"exactly one piece, last byte differs", true, kPiece, PiecedCase::kLastByte},
  };
  for (const PiecedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Content(c.size, 'a');
    Bundle("big.dat", source);
    std::string before;
    switch (c.destination) {
      case PiecedCase::kEqual: before = source; break;
      case PiecedCase::kLastByte: before = WithLastByteChanged(source); break;
      // The same seed makes the source a prefix of this content: the two differ only by three
      // extra bytes at the end, which must be gone afterwards.
      case PiecedCase::kLonger: before = Content(c.size + 3, 'a'); break;
      case PiecedCase::kMissing: break;
    }
    if (c.destination != PiecedCase::kMissing) Installed("big.dat", before);
    // The log and the change count outlive a case, so both start over here; otherwise the line
    // logged for the new file would fail the case after it.
    ASSERT_TRUE(WriteFileBytes(install.Path("Setup.log"), ""));
    g_nChangeCount = 0;

    EXPECT_TRUE(c.replace ? Replace("big.dat") : Copy("big.dat"));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents on a failure.
    EXPECT_TRUE(InstalledFile("big.dat") == source);
    EXPECT_EQ(g_nChangeCount, c.destination == PiecedCase::kEqual ? 0 : 1);
    // Only a file that was not there before is logged; overwriting one adds no line.
    EXPECT_EQ(InstalledFile("Setup.log"),
              c.destination == PiecedCase::kMissing ? "F\t" + install.Path("big.dat") + "\r\n" : "");
    ExpectNothingAside("big.dat");
    EXPECT_TRUE(windows.Boxes().empty());
    // A later case needs the destination to be missing, and would otherwise find the file of the
    // case before it.
    ASSERT_TRUE(NativeHost().DeleteFileA(install.Path("big.dat").c_str()));
  }
}

TEST_F(PiecedContent, AnEntryOfTheCurrentPackIsCopiedInPieces) {
  const std::string entry = Content(kManyPieces, 'p');
  ASSERT_TRUE(PackBuilder().Add("small.dat", "s").Add("big.dat", entry).WriteTo(bundle.Path("update.pak")));
  Bundle("big.dat", "the loose file loses to the pack");
  Installed("big.dat", WithLastByteChanged(entry));
  // Selects the pack directly, as no list is run here. The entry then has to win over the loose
  // file of the same name.
  g_pCurrentPack = std::make_unique<CPackFile>(bundle.Path("update.pak").c_str());
  EXPECT_TRUE(Replace("big.dat"));
  EXPECT_TRUE(InstalledFile("big.dat") == entry);
  EXPECT_EQ(g_nChangeCount, 1);
}

TEST_F(PiecedContent, AFailedWriteInALaterPiecePutsTheDestinationBack) {
  struct Case {
    const char* name;
    size_t size;
    bool present;
    WriteFault fault;
    uint32_t bytes;
    // Hexadecimal, as the box shows it: 70 is disk full (112) and 45d an I/O device error (1117).
    // A short write sets no error of its own kind here and is expected as disk full.
    const char* code;
  } cases[] = {
      {"held, disk full in the second piece", kManyPieces, true, WriteFault::kDiskFull, 100, "70"},
      {"held, write error in the second piece", kManyPieces, true, WriteFault::kFail, 0, "45d"},
      {"not held, short write in the second piece", kNotHeld, true, WriteFault::kShort, 10, "70"},
      {"not held, write error in the second piece", kNotHeld, true, WriteFault::kFail, 0, "45d"},
      {"new file, disk full in the second piece", kManyPieces, false, WriteFault::kDiskFull, 7, "70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir installDir;
    ASSERT_TRUE(WriteFileBytes(installDir.Path("Setup.log"), ""));
    const std::string source = Content(c.size, 'n');
    Bundle("big.dat", source);
    std::optional<std::string> before;
    if (c.present) {
      // Another seed and one byte more than the source, so a half-written or wrongly cut
      // destination cannot pass for the old one.
      before = Content(c.size + 1, 'o');
      ASSERT_TRUE(WriteFileBytes(installDir.Path("big.dat"), *before));
    }
    ScriptedWindowServices fresh;
    ScopedWindows scopedWindows(fresh);
    std::optional<std::string> seenWhileBoxOpen;
    // Reads the destination while the question is still open. This shows that it is put back
    // before the user answers, not only after Cancel; for a new file, both values are empty
    // because no file may be left.
    fresh.OnBox([&](const RecordedBox&) {
      seenWhileBoxOpen = ReadFileBytes(installDir.Path("big.dat"));
      return win32::kIdCancel;
    });
    FaultInjectingHost faults(NativeHost());
    // The first write goes through, so there is already new content to undo when the second one
    // fails.
    faults.FailWrite(2, c.fault, c.bytes);
    ScopedHost scopedHost(faults);
    ScopedCurrentDirectory cwd(bundle.Root());
    const std::string destination = installDir.Path("big.dat");
    g_nChangeCount = 0;
    const bool done = c.present ? ApplyReplaceCommand(destination.c_str(), "big.dat")
                                : ApplyCopyCommand(destination.c_str(), "big.dat", installDir.Root().c_str());
    EXPECT_FALSE(done);
    EXPECT_EQ(g_nChangeCount, 0);
    EXPECT_TRUE(seenWhileBoxOpen == before);
    EXPECT_TRUE(ReadFileBytes(destination) == before);
    EXPECT_EQ(ReadFileBytes(installDir.Path("Setup.log")), "");
    for (char suffix = '0'; suffix <= '9'; ++suffix) EXPECT_FALSE(FileExists(destination + "~" + suffix));
    ASSERT_EQ(fresh.Boxes().size(), 1u);
    EXPECT_NE(fresh.Boxes()[0].text.find(std::string("\nerrorcode:") + c.code + "\n"), std::string::npos)
        << fresh.Boxes()[0].text;
  }
}

TEST_F(PiecedContent, ASourceThatFailsToReadHalfWayPutsTheDestinationBack) {
  // The destination (held) is read in one call, the source then in pieces
  // while it is written: the third read is the source's second piece.
  const std::string before = Content(kManyPieces + 5, 'o');
  Bundle("big.dat", Content(kManyPieces, 'n'));
  Installed("big.dat", before);
  FaultInjectingHost faults(NativeHost());
  faults.FailRead(3, win32::kErrorIoDevice);
  ScopedHost scoped(faults);
  windows.QueueAnswers({win32::kIdCancel});
  EXPECT_FALSE(Replace("big.dat"));
  EXPECT_TRUE(InstalledFile("big.dat") == before);
  // The box carries the code of the failed read, although the row was writing at the time.
  EXPECT_EQ(ShownCode(), "45d");
  EXPECT_EQ(g_nChangeCount, 0);
}

TEST_F(PiecedContent, ACopyAsideNeverTakesANameInUse) {
  const std::string source = Content(kNotHeld, 'n');
  Bundle("big.dat", source);
  Installed("big.dat", WithLastByteChanged(source));
  // Occupies the first of the suffixes. The file must keep its bytes, and the next name, ~1, must
  // not be left behind either.
  Installed("big.dat~0", "someone else's file");
  EXPECT_TRUE(Replace("big.dat"));
  EXPECT_TRUE(InstalledFile("big.dat") == source);
  EXPECT_EQ(InstalledFile("big.dat~0"), "someone else's file");
  EXPECT_FALSE(FileExists(install.Path("big.dat~1")));
}

TEST_F(PiecedContent, MemoryStaysBoundedWhateverTheFileSizes) {
  // A content not held is compared and copied a piece at a time: no
  // allocation is ever larger than a piece, whatever the sizes.
  const size_t size = archive::kHeldContentLimit + 8 * kPiece;
  const std::string source = Content(size, 'n');
  Bundle("big.dat", source);
  Bundle("new.dat", source);
  Installed("big.dat", WithLastByteChanged(source));
  archive::PieceBuffer(0);  // the thread's pieces, as an earlier row would have left them
  archive::PieceBuffer(1);
  // Reset only after the test's own strings exist, since each of the large ones exceeds a piece
  // and would count.
  ResetLargestAllocation();
  // Replace goes through comparing and overwriting, Copy through writing a file that is not there
  // yet.
  EXPECT_TRUE(Replace("big.dat"));
  EXPECT_TRUE(Copy("new.dat"));
  // Has to come before the content checks below, which load whole files into memory.
  EXPECT_LE(LargestAllocation(), kPiece);
  EXPECT_EQ(g_nChangeCount, 2);
  EXPECT_TRUE(InstalledFile("big.dat") == source);
  EXPECT_TRUE(InstalledFile("new.dat") == source);
}

}  // namespace
}  // namespace mirelune::testing
