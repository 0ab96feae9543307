// CreateFileA and the calls on an open file: the codes Windows gives for
// missing files and folders, the dispositions, sharing between opens, and the
// file pointer. The same expectations hold natively and under Wine.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/platform/host_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;

// Exercises CreateFileA and the calls on an open handle against files in a temporary folder,
// comparing results, last-error codes and the contents left behind with fixed expectations. The
// tests share a small tree made in SetUp: file.txt with seven bytes, and the folder dir with
// Inner.txt. They reach the host through NativeHost(), directly or through helpers such as Open
// and TryOpen. Several loops open the same file turn after turn, so the scope of a ScopedHandle
// matters: one left open would refuse a later open by its share mode. The last-error code is state
// that calls share, so it is often set to a known value just before the call under test.
class HostFiles : public ::testing::Test {
 protected:
  // The ASSERTs are fatal, and gtest skips the test body after a fatal failure in SetUp, so no
  // test runs on half a tree.
  void SetUp() override {
    // The length counts: later tests expect a size of 7, and a read of 3 bytes after one of 4.
    // Changing this text means changing those numbers too.
    ASSERT_TRUE(WriteFileBytes(dir_.Path("file.txt"), "content"));
    ASSERT_TRUE(MakeDirectory(dir_.Path("dir")));
    ASSERT_TRUE(WriteFileBytes(dir_.Path("dir\\Inner.txt"), "inner"));
  }
  std::string Path(const std::string& relative) const { return dir_.Path(relative); }

  // gtest builds a new fixture object for each test, so a test may delete or cut files without
  // another test seeing it.
  TempDir dir_;
};

// One open and its expected outcome. The path is relative to the temporary folder, and the name
// serves just to label a failure.
struct OpenCase {
  const char* name;
  const char* path;
  uint32_t access;
  uint32_t disposition;
  bool opens;
  // Compared on success as well, because an open that succeeds has a code too; the rows that open
  // expect kErrorSuccess.
  uint32_t error;
};

// The code tells which part of the path failed. With nofile.txt the last name is missing, which
// gives file-not-found; with nodir\x.txt or file.txt\x.txt the part before it is missing or no
// folder, which gives path-not-found, even for kCreateAlways. An illegal character gives
// invalid-name, and so does the wildcard in d*\Inner.txt although d* would match dir. A folder
// gives access-denied, except under kCreateNew, where the name being taken comes first and gives
// file-exists.
TEST_F(HostFiles, OpenGivesWindowsCodes) {
  // No row is expected to change the tree: those that open use kOpenExisting, and those that could
  // create are all refused. The order of the rows therefore does not matter.
  const OpenCase cases[] = {
      {"missing file", "nofile.txt", w::kGenericRead, w::kOpenExisting, false, w::kErrorFileNotFound},
      {"missing folder", "nodir\\x.txt", w::kGenericRead, w::kOpenExisting, false, w::kErrorPathNotFound},
      {"missing folder, create", "nodir\\x.txt", w::kGenericWrite, w::kCreateAlways, false, w::kErrorPathNotFound},
      {"file as folder", "file.txt\\x.txt", w::kGenericRead, w::kOpenExisting, false, w::kErrorPathNotFound},
      {"file as folder, create", "file.txt\\x.txt", w::kGenericWrite, w::kCreateAlways, false, w::kErrorPathNotFound},
      {"folder as file", "dir", w::kGenericRead, w::kOpenExisting, false, w::kErrorAccessDenied},
      {"folder as archive", "dir", kReadWrite, w::kOpenAlways, false, w::kErrorAccessDenied},
      {"folder, create always", "dir", w::kGenericWrite, w::kCreateAlways, false, w::kErrorAccessDenied},
      {"folder, create new", "dir", w::kGenericWrite, w::kCreateNew, false, w::kErrorFileExists},
      {"missing, truncate", "nofile.txt", w::kGenericWrite, w::kTruncateExisting, false, w::kErrorFileNotFound},
      {"separator after a file", "file.txt\\", w::kGenericRead, w::kOpenExisting, false, w::kErrorInvalidName},
      {"star in a name", "a*b.txt", w::kGenericWrite, w::kCreateAlways, false, w::kErrorInvalidName},
      {"question mark in a name", "a?b.txt", w::kGenericWrite, w::kCreateAlways, false, w::kErrorInvalidName},
      {"angle bracket in a name", "a<b.txt", w::kGenericWrite, w::kCreateAlways, false, w::kErrorInvalidName},
      {"bar in a name", "a|b.txt", w::kGenericWrite, w::kCreateAlways, false, w::kErrorInvalidName},
      {"quote in a name", "a\"b.txt", w::kGenericWrite, w::kCreateAlways, false, w::kErrorInvalidName},
      {"control byte in a name", "a\x01z.txt", w::kGenericWrite, w::kCreateAlways, false, w::kErrorInvalidName},
      {"wildcard folder", "d*\\Inner.txt", w::kGenericRead, w::kOpenExisting, false, w::kErrorInvalidName},
      {"existing file", "file.txt", w::kGenericRead, w::kOpenExisting, true, w::kErrorSuccess},
      {"dot dot through a missing folder", "nodir\\..\\file.txt", w::kGenericRead, w::kOpenExisting, true,
       w::kErrorSuccess},
      {"trailing dot dropped", "file.txt.", w::kGenericRead, w::kOpenExisting, true, w::kErrorSuccess},
      {"trailing space dropped", "file.txt ", w::kGenericRead, w::kOpenExisting, true, w::kErrorSuccess},
      {"doubled separator", "dir\\\\Inner.txt", w::kGenericRead, w::kOpenExisting, true, w::kErrorSuccess},
  };
  for (const OpenCase& c : cases) {
    // No other handle is open here, so the share mode does not decide the outcome.
    OpenOutcome outcome = TryOpen(Path(c.path), c.access, w::kFileShareRead, c.disposition);
    EXPECT_EQ(outcome.opened, c.opens) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
  }
}

// The 300 letters alone pass the limit, so the test does not depend on how long the temporary
// folder's own path is. Nothing of that name exists, so the expected code also shows that the
// length is reported in preference to file-not-found.
TEST_F(HostFiles, PathOfMoreThan260CharactersIsTooLong) {
  std::string path = Path(std::string(300, 'a'));
  EXPECT_EQ(TryOpen(path, w::kGenericRead, w::kFileShareRead, w::kOpenExisting).error, w::kErrorFilenameExcedRange);
  // A search has to refuse the path with the same code as an open.
  EXPECT_EQ(FindAll(path).error, w::kErrorFilenameExcedRange);
}

// One disposition tried on a file that is there or is not, with the outcome and what the file
// holds afterwards.
struct DispositionCase {
  const char* name;
  // When true, the file is written with "old" before the open, so that kept, emptied and untouched
  // contents can be told apart.
  bool fileExists;
  uint32_t disposition;
  bool opens;
  // Not a sign of failure by itself: kCreateAlways and kOpenAlways on an existing file succeed and
  // still report kErrorAlreadyExists. A caller has to judge success by the handle.
  uint32_t error;
  const char* contentAfter;  // null: no file afterwards
};

// On a file holding "old", kCreateAlways and kOpenAlways both open and report kErrorAlreadyExists,
// but the first leaves "" and the second keeps "old". kTruncateExisting also leaves "", yet
// reports kErrorSuccess.
TEST_F(HostFiles, DispositionsHaveWindowsEffects) {
  const DispositionCase cases[] = {
      {"create new, missing", false, w::kCreateNew, true, w::kErrorSuccess, ""},
      {"create new, existing", true, w::kCreateNew, false, w::kErrorFileExists, "old"},
      {"create always, missing", false, w::kCreateAlways, true, w::kErrorSuccess, ""},
      {"create always, existing", true, w::kCreateAlways, true, w::kErrorAlreadyExists, ""},
      {"open existing, missing", false, w::kOpenExisting, false, w::kErrorFileNotFound, nullptr},
      {"open existing, existing", true, w::kOpenExisting, true, w::kErrorSuccess, "old"},
      {"open always, missing", false, w::kOpenAlways, true, w::kErrorSuccess, ""},
      {"open always, existing", true, w::kOpenAlways, true, w::kErrorAlreadyExists, "old"},
      {"truncate existing, missing", false, w::kTruncateExisting, false, w::kErrorFileNotFound, nullptr},
      {"truncate existing, existing", true, w::kTruncateExisting, true, w::kErrorSuccess, ""},
  };
  int index = 0;
  for (const DispositionCase& c : cases) {
    // A new name for each row keeps the rows apart: the first creates disposition0.dat, and the
    // second starts with its own disposition1.dat. With one shared name, the rows for a missing
    // file would find what an earlier row had created.
    std::string path = Path("disposition" + std::to_string(index++) + ".dat");
    if (c.fileExists) {
      ASSERT_TRUE(WriteFileBytes(path, "old"));
    }
    // Asks for write access in all rows because kTruncateExisting requires it.
    OpenOutcome outcome = TryOpen(path, kReadWrite, 0, c.disposition);
    EXPECT_EQ(outcome.opened, c.opens) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    // The open above asked for share mode 0, so this read can succeed only once that handle is
    // closed.
    std::optional<std::string> content = ReadFileBytes(path);
    // Null and "" mean different things: no file, and a file of no bytes. The test for null also
    // has to come first because a std::string cannot be built from a null pointer.
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(content.has_value()) << c.name;
    } else {
      EXPECT_EQ(content, std::string(c.contentAfter)) << c.name;
    }
  }
}

// Windows numbers its dispositions 1 to 5, so 9 is none of them. The file exists and could be
// read, which leaves the disposition as the one reason to refuse.
TEST_F(HostFiles, InvalidDispositionIsAnInvalidParameter) {
  EXPECT_EQ(TryOpen(Path("file.txt"), w::kGenericRead, 0, 9).error, w::kErrorInvalidParameter);
}

// Two opens of file.txt, the second tried while the first is still held. The first always uses
// kOpenExisting, so the table gives a disposition for the second alone.
struct SharingCase {
  const char* name;
  uint32_t firstAccess;
  uint32_t firstShare;
  uint32_t secondAccess;
  uint32_t secondShare;
  uint32_t secondDisposition;
  // When false, the refusal must also carry kErrorSharingViolation.
  bool secondOpens;
};

// Sharing is checked both ways: the first open's share mode must allow the second's access, and
// the second's share mode must allow the access the first already has. The exclusive reader after
// a reader shows the second half: its read is allowed by the first, but its own share mode 0
// forbids the read access the first holds, so it is refused. An access of 0 asks for no data and
// gets in even beside share mode 0.
TEST_F(HostFiles, SharingFollowsTheShareModes) {
  const uint32_t read = w::kGenericRead;
  const uint32_t shareRead = w::kFileShareRead;
  const SharingCase cases[] = {
      {"archive open twice", kReadWrite, 0, kReadWrite, 0, w::kOpenAlways, false},
      {"reader while an archive is open", kReadWrite, 0, read, shareRead, w::kOpenExisting, false},
      {"archive while a reader is open", read, shareRead, kReadWrite, 0, w::kOpenAlways, false},
      {"two readers", read, shareRead, read, shareRead, w::kOpenExisting, true},
      {"copy destination while a reader is open", read, shareRead, w::kGenericWrite, 0, w::kCreateAlways, false},
      {"reader while an exclusive reader is open", read, 0, read, shareRead, w::kOpenExisting, false},
      {"exclusive reader while a reader is open", read, shareRead, read, 0, w::kOpenExisting, false},
      {"attributes only while an archive is open", kReadWrite, 0, 0, 0, w::kOpenExisting, true},
  };
  for (const SharingCase& c : cases) {
    // Closed at the end of each turn, so the next row starts with no handle on the file.
    ScopedHandle first(Open(Path("file.txt"), c.firstAccess, c.firstShare, w::kOpenExisting));
    // Without a first handle the second open would meet no conflict, and the row would prove
    // nothing.
    ASSERT_TRUE(first.Valid()) << c.name;
    OpenOutcome second = TryOpen(Path("file.txt"), c.secondAccess, c.secondShare, c.secondDisposition);
    EXPECT_EQ(second.opened, c.secondOpens) << c.name;
    if (!c.secondOpens) {
      EXPECT_EQ(second.error, w::kErrorSharingViolation) << c.name;
    }
  }
  // The file is not rewritten between rows, so this one check covers them all, above all the
  // refused kCreateAlways, which would have emptied it.
  EXPECT_EQ(ReadFileBytes(Path("file.txt")), std::string("content"));
}

// The share modes have to be checked before the file is cut. If the order were reversed, the open
// would still fail with the right code, but the holder's data would be gone.
TEST_F(HostFiles, RefusedOpenDoesNotTruncate) {
  // Both of these empty an existing file when the open succeeds.
  for (uint32_t disposition : {w::kCreateAlways, w::kTruncateExisting}) {
    ScopedHandle holder(Open(Path("file.txt"), kReadWrite, 0, w::kOpenExisting));
    ASSERT_TRUE(holder.Valid());
    OpenOutcome refused = TryOpen(Path("file.txt"), w::kGenericWrite, 0, disposition);
    EXPECT_FALSE(refused.opened);
    EXPECT_EQ(refused.error, w::kErrorSharingViolation);
    uint32_t high = 0;
    // Asked through the holder's own handle, since its share mode 0 would refuse another open for
    // reading. The 7 is the length of "content".
    EXPECT_EQ(NativeHost().GetFileSize(holder.Get(), &high), 7u) << disposition;
  }
}

TEST_F(HostFiles, SharingIsReleasedWhenTheHandleCloses) {
  { ScopedHandle holder(Open(Path("file.txt"), kReadWrite, 0, w::kOpenExisting)); }
  // Makes the same exclusive request as the holder above, so it would be refused if the closed
  // handle still counted.
  EXPECT_TRUE(TryOpen(Path("file.txt"), kReadWrite, 0, w::kOpenExisting).opened);
}

// The right to read or write belongs to the handle, not to the file: the same file refuses a write
// through one handle and a read through the other, each time with kErrorAccessDenied.
TEST_F(HostFiles, ReadAndWriteNeedTheirAccess) {
  HostServices& host = NativeHost();
  char buffer[4] = {};
  // Starts at a value no call here should give, so the check for 0 proves that a refused write
  // resets the count and does not leave it as it was.
  uint32_t done = 99;
  {
    ScopedHandle reader(Open(Path("file.txt"), w::kGenericRead, w::kFileShareRead, w::kOpenExisting));
    // Cleared first so that a code left by an earlier call cannot pass for this one's.
    host.SetLastError(0);
    EXPECT_FALSE(host.WriteFile(reader.Get(), "ab", 2, &done));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(host.GetLastError(), w::kErrorAccessDenied);
  }
  {
    // Share mode 0 would be refused while the reader was open, which is why the two handles live
    // in separate blocks. kOpenExisting keeps the contents for the check at the end.
    ScopedHandle writer(Open(Path("file.txt"), w::kGenericWrite, 0, w::kOpenExisting));
    host.SetLastError(0);
    EXPECT_FALSE(host.ReadFile(writer.Get(), buffer, 2, &done));
    EXPECT_EQ(host.GetLastError(), w::kErrorAccessDenied);
  }
  EXPECT_EQ(ReadFileBytes(Path("file.txt")), std::string("content"));
}

// Three reads use up the seven bytes: 4 of 4 asked, then 3 of 16, then 0 of 16. The read at the
// end still returns true, so a caller sees the end of the file by the count and not by a failure.
TEST_F(HostFiles, ReadComesBackShortOnlyAtTheEnd) {
  HostServices& host = NativeHost();
  ScopedHandle file(Open(Path("file.txt"), w::kGenericRead, w::kFileShareRead, w::kOpenExisting));
  char buffer[16] = {};
  uint32_t done = 0;
  EXPECT_TRUE(host.ReadFile(file.Get(), buffer, 4, &done));
  EXPECT_EQ(done, 4u);
  EXPECT_TRUE(host.ReadFile(file.Get(), buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 3u);
  // The first read took "cont", leaving "ent". The length is given because the buffer is reused:
  // its fourth byte is still the t of the first read.
  EXPECT_EQ(std::string(buffer, 3), "ent");
  EXPECT_TRUE(host.ReadFile(file.Get(), buffer, sizeof buffer, &done));
  EXPECT_EQ(done, 0u);
}

// One handle is used throughout, so steps rely on the pointer or length left by earlier ones. The
// pointer goes to 100, two moves before the start are refused, and later moves set it afresh
// before the write and the cut.
TEST_F(HostFiles, FilePointerBeyondTheEndAndBeforeTheStart) {
  HostServices& host = NativeHost();
  ScopedHandle file(Open(Path("file.txt"), kReadWrite, 0, w::kOpenExisting));
  ASSERT_TRUE(file.Valid());

  // Goes in as the upper half of a 64-bit distance and comes back as the upper half of the new
  // position, so it is set again before each move that passes it.
  int32_t high = 0;
  host.SetLastError(12345);
  EXPECT_EQ(host.SetFilePointer(file.Get(), 100, &high, w::kFileBegin), 100u);
  EXPECT_EQ(high, 0);
  // Starts away from 0, so the check below shows that the call writes the upper half.
  uint32_t sizeHigh = 7;
  EXPECT_EQ(host.GetFileSize(file.Get(), &sizeHigh), 7u) << "moving the pointer does not grow the file";
  EXPECT_EQ(sizeHigh, 0u);

  // The upper half must carry the sign: -1 with a lower half of -5 makes the 64-bit distance -5.
  // With 0 here, the same lower half would mean 4294967291, a valid position far past the end.
  high = -1;
  host.SetLastError(12345);
  // This return value could also be the lower half of a real position, so the last-error code has
  // to be read to know that the move failed.
  EXPECT_EQ(host.SetFilePointer(file.Get(), -5, &high, w::kFileBegin), w::kInvalidSetFilePointer);
  EXPECT_EQ(host.GetLastError(), w::kErrorNegativeSeek);
  high = 0;
  // A move by 0 from the current position reads the pointer without changing it.
  EXPECT_EQ(host.SetFilePointer(file.Get(), 0, &high, w::kFileCurrent), 100u) << "a refused move leaves the pointer";

  host.SetLastError(12345);
  // With no upper half the distance is a signed 32-bit number, so -200 is negative as it stands:
  // 100 - 200 is 100 bytes before the start.
  EXPECT_EQ(host.SetFilePointer(file.Get(), -200, nullptr, w::kFileCurrent), w::kInvalidSetFilePointer);
  EXPECT_EQ(host.GetLastError(), w::kErrorNegativeSeek);

  host.SetLastError(12345);
  // The three valid starting points are 0, 1 and 2. A distance of 0 would suit any of them, so 7
  // itself is what gets refused.
  EXPECT_EQ(host.SetFilePointer(file.Get(), 0, nullptr, 7), w::kInvalidSetFilePointer);
  EXPECT_EQ(host.GetLastError(), w::kErrorInvalidParameter);

  high = 0;
  EXPECT_EQ(host.SetFilePointer(file.Get(), -2, &high, w::kFileEnd), 5u);
  high = 0;
  // Counted from the start, so the result does not depend on where the pointer was. Position 12
  // lies five bytes past the seven in the file.
  EXPECT_EQ(host.SetFilePointer(file.Get(), 12, &high, w::kFileBegin), 12u);
  uint32_t written = 0;
  EXPECT_TRUE(host.WriteFile(file.Get(), "!", 1, &written));
  EXPECT_EQ(written, 1u);
  // One byte written at position 12 makes the length 13. The upper half of the size is optional
  // and may be null.
  EXPECT_EQ(host.GetFileSize(file.Get(), nullptr), 13u) << "a write past the end grows the file";
  high = 0;
  EXPECT_EQ(host.SetFilePointer(file.Get(), 3, &high, w::kFileBegin), 3u);
  // Cuts the file at the current pointer, so the move to 3 has to come first.
  EXPECT_TRUE(host.SetEndOfFile(file.Get()));
  EXPECT_EQ(host.GetFileSize(file.Get(), nullptr), 3u);
}

// Making folders and deleting files share one table, because both take a single path and report
// through the last-error code. The rows run in one folder, and the two that succeed are checked
// again after the loop.
TEST_F(HostFiles, FoldersAndDeletionGiveWindowsCodes) {
  HostServices& host = NativeHost();
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing and convert to it.
    bool (*call)(HostServices&, const std::string&);
    const char* path;
    bool succeeds;
    uint32_t error;
  };
  auto makeDirectory = [](HostServices& h, const std::string& p) { return h.CreateDirectoryA(p.c_str()); };
  auto deleteFile = [](HostServices& h, const std::string& p) { return h.DeleteFileA(p.c_str()); };
  const Case cases[] = {
      {"folder exists", makeDirectory, "dir", false, w::kErrorAlreadyExists},
      {"folder exists in other case", makeDirectory, "DIR", false, w::kErrorAlreadyExists},
      {"file of that name", makeDirectory, "file.txt", false, w::kErrorAlreadyExists},
      {"parent missing", makeDirectory, "nodir\\x", false, w::kErrorPathNotFound},
      {"new folder with separator", makeDirectory, "made\\", true, 0},
      {"delete missing", deleteFile, "nofile.txt", false, w::kErrorFileNotFound},
      {"delete in missing folder", deleteFile, "nodir\\x", false, w::kErrorPathNotFound},
      {"delete a folder", deleteFile, "dir", false, w::kErrorAccessDenied},
      {"delete in other case", deleteFile, "DIR\\INNER.TXT", true, 0},
  };
  for (const Case& c : cases) {
    // The rows that succeed expect 0 as well, so this also checks that a successful call leaves
    // the code alone.
    host.SetLastError(0);
    EXPECT_EQ(c.call(host, Path(c.path)), c.succeeds) << c.name;
    EXPECT_EQ(host.GetLastError(), c.error) << c.name;
  }
  // The last row asked for DIR\INNER.TXT, so this shows that it removed the file stored under
  // another case.
  EXPECT_FALSE(FileExists(Path("dir\\Inner.txt")));
  // The folder was asked for as made\, and is found under the name without the separator.
  EXPECT_TRUE(FindAll(Path("made")).found);
}

// The reader shares reading but not deletion, so DeleteFileA meets a sharing violation. The second
// call shows that the refusal left the file in place and that closing the handle lifts it.
TEST_F(HostFiles, OpenFileCannotBeDeleted) {
  HostServices& host = NativeHost();
  {
    ScopedHandle reader(Open(Path("file.txt"), w::kGenericRead, w::kFileShareRead, w::kOpenExisting));
    host.SetLastError(0);
    EXPECT_FALSE(host.DeleteFileA(Path("file.txt").c_str()));
    EXPECT_EQ(host.GetLastError(), w::kErrorSharingViolation);
  }
  EXPECT_TRUE(host.DeleteFileA(Path("file.txt").c_str()));
}

// One file under any spelling, by any kind of open, and another file
// apart: what the run goes by to tell whether two opens reach one archive.
TEST_F(HostFiles, IdentityTellsTheFileAHandleHasOpen) {
  HostServices& host = NativeHost();
  struct Opening {
    const char* path;
    uint32_t access;
    uint32_t disposition;
  };
  // The comparisons below go by position: rows 0 to 2 are file.txt, row 3 is Inner.txt and row 4
  // is new.txt.
  const Opening openings[] = {
      {"file.txt", w::kGenericRead, w::kOpenExisting},
      {"FILE.TXT", w::kGenericRead, w::kOpenExisting},
      {"file.txt", w::kGenericRead | w::kGenericWrite, w::kOpenExisting},
      {"dir\\Inner.txt", w::kGenericRead, w::kOpenExisting},
      {"new.txt", w::kGenericWrite, w::kCreateNew},
  };
  std::vector<FileIdentity> identities;
  for (const Opening& opening : openings) {
    // Closes at the end of each turn; the open for writing in row 2 would otherwise meet handles
    // that share only reading. The identities are thus compared after closing, and must stay the
    // same from one open to the next.
    ScopedHandle file(Open(Path(opening.path), opening.access, w::kFileShareRead, opening.disposition));
    ASSERT_TRUE(file.Valid()) << opening.path;
    FileIdentity identity;
    // Leaves the whole test, not just this turn, so the comparisons below do not index into a
    // short list.
    if (!host.GetFileIdentity(file.Get(), &identity)) GTEST_SKIP() << "this host cannot tell files apart";
    identities.push_back(identity);
  }
  // Both parts must match, since a file number is unique only within its volume.
  auto same = [&](int a, int b) {
    return identities[a].volume == identities[b].volume && identities[a].file == identities[b].file;
  };
  EXPECT_TRUE(same(0, 1)) << "another spelling";
  EXPECT_TRUE(same(0, 2)) << "an open for writing";
  EXPECT_FALSE(same(0, 3));
  EXPECT_FALSE(same(0, 4));
  EXPECT_FALSE(same(3, 4));
}

// A file's index, asked alone, is the file part of its identity: the same
// under another spelling and through a handle for writing, another for
// another file; and asking leaves the last-error code alone.
TEST_F(HostFiles, IndexIsTheFilePartOfTheIdentity) {
  HostServices& host = NativeHost();
  const struct {
    const char* path;
    uint32_t access;
    uint32_t disposition;
  } openings[] = {
      {"file.txt", w::kGenericRead, w::kOpenExisting},
      {"FILE.TXT", w::kGenericRead, w::kOpenExisting},
      {"file.txt", w::kGenericRead | w::kGenericWrite, w::kOpenExisting},
      {"dir\\Inner.txt", w::kGenericRead, w::kOpenExisting},
      {"new.txt", w::kGenericWrite, w::kCreateNew},
  };
  // Equal indexes fall together in the set, so the five opens must leave three entries.
  std::set<uint64_t> indexes;
  for (const auto& opening : openings) {
    SCOPED_TRACE(opening.path);
    ScopedHandle file(Open(Path(opening.path), opening.access, w::kFileShareRead, opening.disposition));
    ASSERT_TRUE(file.Valid());
    FileIdentity identity;
    if (!host.GetFileIdentity(file.Get(), &identity)) GTEST_SKIP() << "this host cannot tell files apart";
    // Set after GetFileIdentity, so the check below is about GetFileIndex alone.
    host.SetLastError(12345);
    uint64_t index = 0;
    ASSERT_TRUE(host.GetFileIndex(file.Get(), &index));
    EXPECT_EQ(index, identity.file);
    EXPECT_EQ(host.GetLastError(), 12345u);
    indexes.insert(index);
  }
  EXPECT_EQ(indexes.size(), 3u) << "file.txt under two spellings and for writing, Inner.txt, new.txt";
}

// A handle whose identity is asked before its length (as the run's write
// order asks at every open) still tells the length its own writes and cuts
// give the file, for each way of opening it for writing.
TEST_F(HostFiles, LengthAfterTheIdentityFollowsTheHandlesWrites) {
  HostServices& host = NativeHost();
  const struct {
    const char* path;
    uint32_t disposition;
    // Seven where the contents are kept, 0 where the file is emptied or new.
    uint32_t lengthAtOpen;
  } cases[] = {
      {"file.txt", w::kOpenExisting, 7},
      {"file.txt", w::kOpenAlways, 7},
      {"file.txt", w::kTruncateExisting, 0},
      {"new.txt", w::kCreateNew, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.disposition));
    // Each turn ends with its file cut to 2 bytes, so the seven bytes are put back before the next
    // one.
    ASSERT_TRUE(WriteFileBytes(Path("file.txt"), "content"));
    // kCreateNew fails if the file is there. The result is ignored because a missing file is just
    // as good.
    host.DeleteFileA(Path("new.txt").c_str());
    ScopedHandle file(Open(Path(c.path), w::kGenericRead | w::kGenericWrite, 0, c.disposition));
    ASSERT_TRUE(file.Valid());
    FileIdentity identity;
    if (!host.GetFileIdentity(file.Get(), &identity)) GTEST_SKIP() << "this host cannot tell files apart";
    EXPECT_EQ(host.GetFileSize(file.Get(), nullptr), c.lengthAtOpen);
    int32_t high = 0;
    // Puts the pointer at the end, so the write appends: 7 + 5 gives 12 for the kept contents, and
    // 0 + 5 gives 5 for the others.
    EXPECT_EQ(host.SetFilePointer(file.Get(), 0, &high, w::kFileEnd), c.lengthAtOpen);
    uint32_t written = 0;
    ASSERT_TRUE(host.WriteFile(file.Get(), "12345", 5, &written));
    EXPECT_EQ(host.GetFileSize(file.Get(), nullptr), c.lengthAtOpen + 5);
    high = 0;
    // Position 2 is below both 12 and 5, so the cut shortens the file in every row.
    EXPECT_EQ(host.SetFilePointer(file.Get(), 2, &high, w::kFileBegin), 2u);
    ASSERT_TRUE(host.SetEndOfFile(file.Get()));
    EXPECT_EQ(host.GetFileSize(file.Get(), nullptr), 2u);
  }
}

TEST_F(HostFiles, ClosedHandleIsRefused) {
  HostServices& host = NativeHost();
  // Held as a bare HostHandle because the test closes it itself.
  HostHandle file = Open(Path("file.txt"), w::kGenericRead, w::kFileShareRead, w::kOpenExisting);
  ASSERT_TRUE(host.CloseHandle(file));
  host.SetLastError(0);
  // Nothing is opened between the two calls, so the closed value cannot meanwhile have been given
  // to another file.
  EXPECT_FALSE(host.CloseHandle(file));
  EXPECT_EQ(host.GetLastError(), w::kErrorInvalidHandle);
}

}  // namespace
}  // namespace mirelune::testing
