/*
 * Checks the file wrapper, mostly on real files in a scratch folder: what opening does, how many
 * bytes move, positions and lengths beyond 32 bits, and the last-error code left behind. A case
 * opens a CFileHandle, acts on it, and compares its answers with the host's last error or the
 * bytes on disk. Later calls can overwrite the last error, so a check of it stands directly after
 * the call it belongs to. One case puts a failing host in front, and the two about sharing skip
 * where it is not enforced.
 */
#include <gtest/gtest.h>

#include <string>

#include "archive/file_handle.h"
#include "host/host_services.h"
#include "host/win32_constants.h"
#include "tests/archive/archive_test_support.h"
#include "tests/archive/seek_failing_host.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;

// 0x140000000: the high half is 1 and the low half 0x40000000, so losing either half gives a
// visibly different position.
constexpr uint64_t k5GiB = 5ull << 30;

// A handle that was never opened answers with zeros and false, not with the -1 that GetPosition
// and GetLength give when the query on an open file fails. Close may be called on it repeatedly.
TEST(FileHandle, ClosedHandleTable) {
  CFileHandle file;
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.m_hFile, InvalidHandle());
  EXPECT_EQ(file.m_dwFlagsAndAttributes, w::kFileAttributeNormal);
  char buffer[8] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(file.Write(buffer, sizeof buffer), 0u);
  EXPECT_FALSE(file.Seek(0, w::kFileBegin));
  EXPECT_FALSE(file.Seek(10, w::kFileEnd));
  EXPECT_EQ(file.GetPosition(), 0);
  EXPECT_EQ(file.GetLength(), 0);
  file.Close();
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.m_hFile, InvalidHandle());
}

class FileHandleTest : public ArchiveTest {};

enum class OpenKind { kRead, kWrite };

bool Open(CFileHandle& file, OpenKind kind, const std::string& path) {
  return kind == OpenKind::kRead ? file.OpenForRead(path.c_str()) : file.OpenForWrite(path.c_str());
}

TEST_F(FileHandleTest, OpeningAnOpenHandleFailsAndKeepsTheFirstFile) {
  const struct {
    OpenKind first;
    OpenKind second;
  } cases[] = {{OpenKind::kRead, OpenKind::kRead},
               {OpenKind::kRead, OpenKind::kWrite},
               {OpenKind::kWrite, OpenKind::kRead},
               {OpenKind::kWrite, OpenKind::kWrite}};
  ASSERT_TRUE(WriteFileBytes(Path("first.bin"), "first"));
  ASSERT_TRUE(WriteFileBytes(Path("second.bin"), "second"));
  for (const auto& c : cases) {
    CFileHandle file;
    ASSERT_TRUE(Open(file, c.first, Path("first.bin")));
    HostHandle handle = file.m_hFile;
    EXPECT_FALSE(Open(file, c.second, Path("second.bin")));
    // A write open creates a missing file, so a second open that reached the host before being
    // refused would leave this one behind. The check after the loop looks for it.
    EXPECT_FALSE(Open(file, c.second, Path("never-created.bin")));
    EXPECT_EQ(file.m_hFile, handle);
    char buffer[16] = {};
    // Five bytes from position 0: the refused opens neither replaced nor moved the file, and a
    // handle opened for writing can read too.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "first");
  }
  EXPECT_FALSE(FileExists(Path("never-created.bin")));
}

TEST_F(FileHandleTest, OpenForReadNeedsAnExistingFileAndLeavesTheOpensCode) {
  CFileHandle file;
  Host().SetLastError(0);
  EXPECT_FALSE(file.OpenForRead(Path("missing.bin").c_str()));
  EXPECT_EQ(Host().GetLastError(), w::kErrorFileNotFound);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(FileExists(Path("missing.bin")));
}

TEST_F(FileHandleTest, OpenForWriteCreatesAMissingFileEmpty) {
  CFileHandle file;
  ASSERT_TRUE(file.OpenForWrite(Path("new.bin").c_str()));
  EXPECT_EQ(file.GetLength(), 0);
  file.Close();
  EXPECT_EQ(Bytes(Path("new.bin")), "");
}

TEST_F(FileHandleTest, OpenForWriteKeepsAnExistingFile) {
  ASSERT_TRUE(WriteFileBytes(Path("old.bin"), "keep me"));
  CFileHandle file;
  ASSERT_TRUE(file.OpenForWrite(Path("old.bin").c_str()));
  EXPECT_EQ(file.GetLength(), 7);
  // The open leaves the position at the start; without this seek the "!" would replace the "k".
  ASSERT_TRUE(file.Seek(0, w::kFileEnd));
  EXPECT_EQ(file.Write("!", 1), 1u);
  file.Close();
  EXPECT_EQ(Bytes(Path("old.bin")), "keep me!");
}

TEST_F(FileHandleTest, ReadAndWriteReturnTheBytesThatMoved) {
  CFileHandle file;
  ASSERT_TRUE(file.OpenForWrite(Path("data.bin").c_str()));
  EXPECT_EQ(file.Write("0123456789", 10), 10u);
  EXPECT_EQ(file.GetPosition(), 10);
  ASSERT_TRUE(file.Seek(4, w::kFileBegin));
  char buffer[32] = {};
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 6u);  // only what is left
  EXPECT_EQ(std::string(buffer, 6), "456789");
  EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);  // at the end
}

TEST_F(FileHandleTest, ReadOnlyHandleWritesNothing) {
  ASSERT_TRUE(WriteFileBytes(Path("data.bin"), "abc"));
  CFileHandle file;
  ASSERT_TRUE(file.OpenForRead(Path("data.bin").c_str()));
  EXPECT_EQ(file.Write("xyz", 3), 0u);
  file.Close();
  EXPECT_EQ(Bytes(Path("data.bin")), "abc");
}

TEST_F(FileHandleTest, SeekPositionAndLengthUseBothHalves) {
  CFileHandle file;
  ASSERT_TRUE(file.OpenForWrite(Path("big.bin").c_str()));
  // Each row starts from the position the row before it left: the -1 counts back from 5 GiB.
  // Nothing has been written yet, so the file's end is still 0 and 7 counted from it gives 7.
  // 0x100000000 is the reverse of the first row, with a low half of 0.
  const struct {
    int64_t distance;
    uint32_t origin;
    int64_t position;
  } moves[] = {
      {0xFFFFFFFF, w::kFileBegin, 0xFFFFFFFF},  // the low half equals INVALID_SET_FILE_POINTER
      {k5GiB, w::kFileBegin, k5GiB},
      {-1, w::kFileCurrent, k5GiB - 1},
      {0x100000000, w::kFileBegin, 0x100000000},
      {7, w::kFileEnd, 7},
      {0, w::kFileBegin, 0},
  };
  for (const auto& move : moves) {
    EXPECT_TRUE(file.Seek(move.distance, move.origin)) << move.distance;
    EXPECT_EQ(file.GetPosition(), move.position) << move.distance;
  }
  ASSERT_TRUE(file.Seek(k5GiB, w::kFileBegin));
  ASSERT_EQ(file.Write("z", 1), 1u);
  EXPECT_EQ(file.GetLength(), static_cast<int64_t>(k5GiB + 1));
  ASSERT_TRUE(file.Seek(-1, w::kFileEnd));
  EXPECT_EQ(file.GetPosition(), static_cast<int64_t>(k5GiB));
}

// SetFilePointer can return 0xFFFFFFFF as a true low half, and then only the last error tells
// success from failure. A stale code from an earlier call would make such a success look like a
// failure, so each call here starts with one set and must leave 0.
TEST_F(FileHandleTest, SeekPositionAndLengthClearTheLastErrorFirst) {
  ASSERT_TRUE(WriteFileBytes(Path("data.bin"), "abcdef"));
  CFileHandle file;
  ASSERT_TRUE(file.OpenForRead(Path("data.bin").c_str()));
  Host().SetLastError(w::kErrorAccessDenied);
  EXPECT_TRUE(file.Seek(2, w::kFileBegin));
  EXPECT_EQ(Host().GetLastError(), 0u);
  Host().SetLastError(w::kErrorAccessDenied);
  EXPECT_EQ(file.GetPosition(), 2);
  EXPECT_EQ(Host().GetLastError(), 0u);
  Host().SetLastError(w::kErrorAccessDenied);
  EXPECT_EQ(file.GetLength(), 6);
  EXPECT_EQ(Host().GetLastError(), 0u);
}

TEST_F(FileHandleTest, SeekBeforeTheStartFailsWithTheSystemsCode) {
  ASSERT_TRUE(WriteFileBytes(Path("data.bin"), "abcdef"));
  CFileHandle file;
  ASSERT_TRUE(file.OpenForRead(Path("data.bin").c_str()));
  ASSERT_TRUE(file.Seek(3, w::kFileBegin));
  // From the start, -1 lands at -1; from the end of 6 bytes, -10 lands at -4. Neither attempt
  // moves the position from 3.
  EXPECT_FALSE(file.Seek(-1, w::kFileBegin));
  EXPECT_EQ(Host().GetLastError(), w::kErrorNegativeSeek);
  EXPECT_FALSE(file.Seek(-10, w::kFileEnd));
  EXPECT_EQ(Host().GetLastError(), w::kErrorNegativeSeek);
  EXPECT_EQ(file.GetPosition(), 3);
}

TEST_F(FileHandleTest, FailedPositionAndLengthGiveMinusOneAndKeepTheCode) {
  ASSERT_TRUE(WriteFileBytes(Path("data.bin"), "abcdef"));
  SeekFailingHost host;
  // In place before the handle is declared, so the handle is destroyed while this host is still
  // the current one.
  ScopedHost scoped(host);
  CFileHandle file;
  ASSERT_TRUE(file.OpenForRead(Path("data.bin").c_str()));
  host.FailSeeks(w::kErrorIoDevice);
  EXPECT_EQ(file.GetPosition(), -1);
  EXPECT_EQ(Host().GetLastError(), w::kErrorIoDevice);
  EXPECT_FALSE(file.Seek(1, w::kFileBegin));
  EXPECT_EQ(Host().GetLastError(), w::kErrorIoDevice);
  host.FailSizes(w::kErrorAccessDenied);
  EXPECT_EQ(file.GetLength(), -1);
  EXPECT_EQ(Host().GetLastError(), w::kErrorAccessDenied);
}

TEST_F(FileHandleTest, DestructorClosesTheFile) {
  ASSERT_TRUE(WriteFileBytes(Path("data.bin"), "abc"));
  if (!HostEnforcesSharing(Path("probe.bin"))) GTEST_SKIP() << "this host does not enforce sharing yet";
  {
    // Both handles leave scope at the closing brace with no Close call, so the open after it
    // succeeds only if the destructor let the writer's file go.
    CFileHandle writer;
    ASSERT_TRUE(writer.OpenForWrite(Path("data.bin").c_str()));
    CFileHandle reader;
    EXPECT_FALSE(reader.OpenForRead(Path("data.bin").c_str()));
    EXPECT_EQ(Host().GetLastError(), w::kErrorSharingViolation);
  }
  CFileHandle reader;
  EXPECT_TRUE(reader.OpenForRead(Path("data.bin").c_str()));
}

TEST_F(FileHandleTest, ReadersShareAndExcludeWriters) {
  ASSERT_TRUE(WriteFileBytes(Path("data.bin"), "abc"));
  if (!HostEnforcesSharing(Path("probe.bin"))) GTEST_SKIP() << "this host does not enforce sharing yet";
  CFileHandle first;
  CFileHandle second;
  CFileHandle writer;
  ASSERT_TRUE(first.OpenForRead(Path("data.bin").c_str()));
  EXPECT_TRUE(second.OpenForRead(Path("data.bin").c_str()));
  EXPECT_FALSE(writer.OpenForWrite(Path("data.bin").c_str()));
  EXPECT_EQ(Host().GetLastError(), w::kErrorSharingViolation);
}

}  // namespace
}  // namespace mirelune::testing
