// Decisions of the POSIX host where Windows has no counterpart or Wine
// differs: bytes that are not CP932, names longer than the file system takes,
// sharing with other processes, and positions past 4 GiB without a high half.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/last_error.h"
#include "tests/platform/host_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
namespace fs = std::filesystem;

class PosixPaths : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(WriteFileBytes(Path("file.txt"), "content")); }
  std::string Path(const std::string& relative) const { return dir_.Path(relative); }

  TempDir dir_;
};

TEST_F(PosixPaths, BytesThatAreNotShiftJisAreAnInvalidName) {
  HostServices& host = NativeHost();
  const std::string names[] = {"ab\x81", "\x81\x20.txt", "x\xA0", "x\xFD.dat", "\x95\x5C\\\xFF\\file.txt"};
  for (const std::string& name : names) {
    std::string path = Path(name);
    EXPECT_EQ(TryOpen(path, w::kGenericWrite, 0, w::kCreateAlways).error, w::kErrorInvalidName) << name;
    EXPECT_EQ(FindAll(path).error, w::kErrorInvalidName) << name;
    host.SetLastError(0);
    EXPECT_FALSE(host.CopyFileA(Path("file.txt").c_str(), path.c_str(), false)) << name;
    EXPECT_EQ(host.GetLastError(), w::kErrorInvalidName) << name;
    host.SetLastError(0);
    EXPECT_FALSE(host.CreateDirectoryA(path.c_str())) << name;
    EXPECT_EQ(host.GetLastError(), w::kErrorInvalidName) << name;
  }
  // Nothing was created under a mangled name.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.Root())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(PosixPaths, ColonInANameIsAnInvalidName) {
  // NTFS would take it as a stream name and Wine as a missing file; neither
  // exists here.
  EXPECT_EQ(TryOpen(Path("a:b.txt"), w::kGenericWrite, 0, w::kCreateAlways).error, w::kErrorInvalidName);
}

TEST_F(PosixPaths, ComponentLongerThanTheFileSystemTakesIsTooLong) {
  EXPECT_EQ(TryOpen(Path(std::string(256, 'n')), w::kGenericWrite, 0, w::kCreateAlways).error,
            w::kErrorFilenameExcedRange);
}

TEST_F(PosixPaths, FileInPlaceOfAFolderIsAMissingPathForASearch) {
  EXPECT_EQ(FindAll(Path("file.txt\\*")).error, w::kErrorPathNotFound);
}

TEST_F(PosixPaths, AmbiguousCaseTakesTheFirstNameInByteOrder) {
  ASSERT_TRUE(WriteFileBytes(Path("Twin.dat"), "upper"));
  // A second spelling can only come from outside: the host would find Twin.dat.
  { std::ofstream(fs::path(dir_.Root()) / "twin.dat") << "lower"; }
  EXPECT_EQ(ReadFileBytes(Path("TWIN.DAT")), std::string("upper"));
  EXPECT_EQ(ReadFileBytes(Path("twin.dat")), std::string("lower")) << "the exact name wins";
}

TEST_F(PosixPaths, LinkThatLeadsNowhereIsNeitherOpenedNorCreated) {
  fs::create_symlink(fs::path(dir_.Root()) / "missing-target", fs::path(dir_.Root()) / "dangling");
  EXPECT_EQ(TryOpen(Path("dangling"), w::kGenericRead, w::kFileShareRead, w::kOpenExisting).error,
            w::kErrorFileNotFound);
  EXPECT_EQ(TryOpen(Path("dangling"), w::kGenericWrite, 0, w::kCreateAlways).error, w::kErrorAccessDenied);
  EXPECT_FALSE(fs::exists(fs::path(dir_.Root()) / "missing-target"));
}

// A search for one name, as the update's checks make them: the name as
// spelled, another spelling, a link (its target's kind), a link that leads
// nowhere, and a name that is not there, also one that appears from outside
// after its folder was listed and one in a folder spelled otherwise.
TEST_F(PosixPaths, ASearchForOneNameFindsWhatAListingWould) {
  ASSERT_TRUE(MakeDirectory(Path("Sub")));
  ASSERT_TRUE(WriteFileBytes(Path("Sub\\Inner.txt"), "i"));
  fs::create_symlink(fs::path(dir_.Root()) / "file.txt", fs::path(dir_.Root()) / "link.txt");
  fs::create_symlink(fs::path(dir_.Root()) / "Sub", fs::path(dir_.Root()) / "folder-link");
  fs::create_symlink(fs::path(dir_.Root()) / "missing-target", fs::path(dir_.Root()) / "dangling");
  // Listed once while "later.txt" is missing, so that a kept listing would not know it.
  ASSERT_EQ(FindAll(Path("later.txt")).error, w::kErrorFileNotFound);
  ASSERT_EQ(FindAll(Path("later.txt")).error, w::kErrorFileNotFound);
  { std::ofstream(fs::path(dir_.Root()) / "later.txt") << "late"; }

  const struct {
    const char* name;
    uint32_t error;
    std::vector<FoundEntry> entries;
  } cases[] = {
      {"file.txt", 0, {{"file.txt", false}}},
      {"FILE.TXT", 0, {{"file.txt", false}}},
      {"link.txt", 0, {{"link.txt", false}}},
      {"folder-link", 0, {{"folder-link", true}}},
      {"Sub", 0, {{"Sub", true}}},
      {"sub\\inner.TXT", 0, {{"Inner.txt", false}}},
      {"later.txt", 0, {{"later.txt", false}}},
      {"LATER.TXT", 0, {{"later.txt", false}}},
      {"dangling", w::kErrorFileNotFound, {}},
      {"absent.txt", w::kErrorFileNotFound, {}},
      {"sub\\absent.txt", w::kErrorFileNotFound, {}},
      {"absent\\file.txt", w::kErrorPathNotFound, {}},
  };
  for (const auto& c : cases) {
    SearchOutcome outcome = FindAll(Path(c.name));
    EXPECT_EQ(outcome.found, c.error == 0) << c.name;
    EXPECT_EQ(outcome.error, c.error == 0 ? w::kErrorNoMoreFiles : c.error) << c.name;
    EXPECT_EQ(outcome.entries, c.entries) << c.name;
  }
}

// A name found missing is looked up in its folder's listing the next time,
// without trying the path as spelled first: whatever appears under it from
// outside, in any spelling, is still found, and what the host itself creates
// there opens as spelled afterwards.
TEST_F(PosixPaths, ANameFoundMissingIsFoundOnceItAppears) {
  HostServices& host = NativeHost();
  const struct {
    const char* what;
    const char* lookedFor;  // found missing, by a search and by an open
    const char* appears;    // then made from outside (nullptr: by the host)
    const char* opened;     // then opened for reading
  } cases[] = {
      {"the same spelling, from outside", "a.dat", "a.dat", "a.dat"},
      {"another spelling, from outside", "b.dat", "B.DAT", "b.dat"},
      {"a folder's other spelling", "Sub2\\c.dat", "sub2/c.dat", "SUB2\\c.dat"},
      {"made by the host", "d.dat", nullptr, "d.dat"},
  };
  ASSERT_TRUE(MakeDirectory(Path("sub2")));
  for (const auto& c : cases) {
    ASSERT_EQ(FindAll(Path(c.lookedFor)).error, w::kErrorFileNotFound) << c.what;
    ASSERT_EQ(TryOpen(Path(c.lookedFor), w::kGenericRead, w::kFileShareRead, w::kOpenExisting).error,
              w::kErrorFileNotFound)
        << c.what;
    if (c.appears != nullptr) {
      std::ofstream(fs::path(dir_.Root()) / c.appears) << c.what;
    } else {
      ASSERT_TRUE(WriteFileBytes(Path(c.lookedFor), c.what));
    }
    EXPECT_EQ(ReadFileBytes(Path(c.opened)), std::string(c.what)) << c.what;
    host.SetLastError(0);
    ScopedHandle again(
        host.CreateFileA(Path(c.lookedFor).c_str(), w::kGenericWrite, 0, w::kOpenAlways, w::kFileAttributeNormal));
    EXPECT_TRUE(again.Valid()) << c.what;
    EXPECT_EQ(host.GetLastError(), w::kErrorAlreadyExists) << c.what << ": opened, not created anew";
  }
}

// A child process opens the file through the host; its exit code is the
// last-error code of that open (0 when it opened).
int OpenInChildProcess(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition) {
  pid_t child = fork();
  if (child == 0) {
    OpenOutcome outcome = TryOpen(path, access, share, disposition);
    _exit(outcome.opened ? 0 : static_cast<int>(outcome.error & 0xFF));
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PosixPaths, SharingHoldsBetweenProcesses) {
  {
    ScopedHandle archive(Open(Path("file.txt"), kReadWrite, 0, w::kOpenExisting));
    EXPECT_EQ(OpenInChildProcess(Path("file.txt"), w::kGenericRead, w::kFileShareRead, w::kOpenExisting),
              static_cast<int>(w::kErrorSharingViolation));
    EXPECT_EQ(OpenInChildProcess(Path("file.txt"), w::kGenericWrite, 0, w::kCreateAlways),
              static_cast<int>(w::kErrorSharingViolation));
  }
  {
    ScopedHandle reader(Open(Path("file.txt"), w::kGenericRead, w::kFileShareRead, w::kOpenExisting));
    EXPECT_EQ(OpenInChildProcess(Path("file.txt"), w::kGenericRead, w::kFileShareRead, w::kOpenExisting), 0);
    EXPECT_EQ(OpenInChildProcess(Path("file.txt"), kReadWrite, 0, w::kOpenAlways),
              static_cast<int>(w::kErrorSharingViolation));
  }
  EXPECT_EQ(ReadFileBytes(Path("file.txt")), std::string("content"));
}

TEST_F(PosixPaths, PositionPast4GiBNeedsAHighHalf) {
  HostServices& host = NativeHost();
  ScopedHandle file(Open(Path("file.txt"), kReadWrite, 0, w::kOpenExisting));
  int32_t high = 1;
  EXPECT_EQ(host.SetFilePointer(file.Get(), 16, &high, w::kFileBegin), 16u);
  EXPECT_EQ(high, 1);
  host.SetLastError(0);
  EXPECT_EQ(host.SetFilePointer(file.Get(), 0, nullptr, w::kFileCurrent), w::kInvalidSetFilePointer);
  EXPECT_EQ(host.GetLastError(), w::kErrorInvalidParameter);
  high = 0;
  EXPECT_EQ(host.SetFilePointer(file.Get(), 0, &high, w::kFileCurrent), 16u);
  EXPECT_EQ(high, 1) << "the refused move left the pointer";
}

TEST_F(PosixPaths, WriteToAFullDiskReportsDiskFull) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  HostServices& host = NativeHost();
  ScopedHandle full(Open("/dev/full", w::kGenericWrite, 0, w::kOpenExisting));
  ASSERT_TRUE(full.Valid());
  uint32_t written = 99;
  host.SetLastError(0);
  EXPECT_FALSE(host.WriteFile(full.Get(), "abc", 3, &written));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(host.GetLastError(), w::kErrorDiskFull);
}

TEST(PosixErrors, ErrnoBecomesTheWindowsCode) {
  const std::pair<int, uint32_t> cases[] = {
      {ENOENT, w::kErrorFileNotFound},      {ENOTDIR, w::kErrorPathNotFound},
      {EACCES, w::kErrorAccessDenied},      {EPERM, w::kErrorAccessDenied},
      {EISDIR, w::kErrorAccessDenied},      {EEXIST, w::kErrorFileExists},
      {ENOSPC, w::kErrorDiskFull},          {EDQUOT, w::kErrorDiskFull},
      {EMFILE, w::kErrorTooManyOpenFiles},  {ENAMETOOLONG, w::kErrorFilenameExcedRange},
      {EROFS, w::kErrorWriteProtect},       {EIO, w::kErrorIoDevice},
      {ETXTBSY, w::kErrorSharingViolation}, {ENOTEMPTY, w::kErrorDirNotEmpty},
      {EBADF, w::kErrorInvalidHandle},      {ELOOP, w::kErrorCantResolveFilename},
      {EINVAL, w::kErrorInvalidParameter},  {ENOMEM, w::kErrorNotEnoughMemory},
  };
  for (const auto& [error, code] : cases) {
    EXPECT_EQ(posix::ErrorFromErrno(error), code) << error;
  }
}

}  // namespace
}  // namespace mirelune::testing
