/*
 * Runs whole insertions into small archives and checks the bytes on disk, the return value, the
 * last-error code and the change count. A case writes an archive to one fixed path and a source
 * beside it, calls InsertPackEntry, and compares the archive with its bytes before. Equal content
 * writes nothing; an existing entry is redirected to content appended at the end; a new name gets
 * its name, content and a complete new index appended, and only then is the header pointed at that
 * index. The later cases make sources, destinations or single writes fail, and expect stored
 * entries to survive and a retry to work.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/insert_pack_entry.h"
#include "archive/file_handle.h"
#include "archive/pack_file.h"
#include "host/host_services.h"
#include "engine/run_state.h"
#include "host/win32_constants.h"
#include "tests/archive/allocation_watch.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/pack_builder.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;

// Sources are taken relative to the current directory, so each test runs in
// its scratch folder and names its sources by bare file names.
class InsertEntryTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    cwd_ = std::make_unique<ScopedCurrentDirectory>(dir_.Root());
  }
  // The scratch folder stops being the current directory before the base class cleans up: Windows
  // does not remove a folder that a process has as its current directory.
  void TearDown() override {
    cwd_.reset();
    ArchiveTest::TearDown();
  }

  // Replaces the archive of the case before and returns the built layout, whose record offsets the
  // checks need. EXPECT rather than ASSERT, because googletest's fatal assertions only compile in
  // functions that return void.
  BuiltPack WriteArchive(const PackBuilder& builder) {
    BuiltPack built = builder.Build();
    EXPECT_TRUE(WriteFileBytes(archive_, built.bytes));
    return built;
  }
  std::string ArchiveBytes() { return Bytes(archive_).value_or("<unreadable>"); }
  // A failed ASSERT in here leaves only this helper, not the test that called it; the test goes on
  // and fails at its own checks.
  void WriteSource(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(Path(name), bytes));
  }
  bool Insert(const char* source, const char* entry) {
    Host().SetLastError(0);  // as the run does before each attempt
    return InsertPackEntry(archive_.c_str(), source, entry);
  }

  std::string archive_ = Path("game.pak");
  std::unique_ptr<ScopedCurrentDirectory> cwd_;
};

PackBuilder GameArchive() {
  return PackBuilder().Add("bg\\title.bmp", "old title").Add("empty.txt", "").Add("se\\ok.wav", "ok sound");
}

TEST_F(InsertEntryTest, EqualContentWritesNothing) {
  // An absent entry counts as empty, and so does a missing source when there is no data to lose:
  // the last two rows succeed without adding a name. No row may raise the change count, so the
  // loop needs no reset between them.
  const struct {
    const char* what;
    const char* entry;
    std::string source;  // as a loose file; "" with `missing` for none at all
    bool missing;
  } cases[] = {
      {"same bytes", "bg\\title.bmp", "old title", false},
      {"same bytes, other case", "BG\\TITLE.BMP", "old title", false},
      {"empty entry, empty source", "empty.txt", "", false},
      {"empty entry, missing source", "empty.txt", "", true},
      {"absent entry, empty source", "new.txt", "", false},
      {"absent entry, missing source", "new.txt", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(GameArchive());
    const std::string before = ArchiveBytes();
    NativeHost().DeleteFileA(Path("source.bin").c_str());
    if (!c.missing) WriteSource("source.bin", c.source);
    EXPECT_TRUE(Insert("source.bin", c.entry));
    EXPECT_EQ(ArchiveBytes(), before);
    EXPECT_EQ(g_nChangeCount, 0);
  }
}

TEST_F(InsertEntryTest, RedirectAppendsOnlyTheNewContent) {
  const struct {
    const char* what;
    const char* entry;
    size_t row;
    std::string content;
  } cases[] = {
      {"longer", "bg\\title.bmp", 0, "a much longer new title image"},
      {"same length, other bytes", "bg\\title.bmp", 0, "new title"},
      {"shorter", "se\\ok.wav", 2, "ok"},
      {"empty entry gets data", "empty.txt", 1, "now filled"},
      {"data becomes empty", "se\\ok.wav", 2, ""},
      {"entry name in other case", "SE\\OK.WAV", 2, "louder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_nChangeCount = 0;
    BuiltPack built = WriteArchive(GameArchive());
    const std::string before = ArchiveBytes();
    WriteSource("source.bin", c.content);

    ASSERT_TRUE(Insert("source.bin", c.entry));
    const std::string after = ArchiveBytes();
    // The old data stays where it is, unused, and the file grows by exactly the new content. For
    // "longer" that is 29 bytes, with the record pointing at the old end of the file. For "data
    // becomes empty" the file keeps its length and the record gets size 0 at that same offset.
    ASSERT_EQ(after.size(), before.size() + c.content.size());
    EXPECT_EQ(after.substr(before.size()), c.content);
    const PackIndexEntry record = LoadRecord(after, built.RecordOffset(c.row));
    EXPECT_EQ(record.dwDataOffset, before.size());
    EXPECT_EQ(record.dwDataSize, c.content.size());
    EXPECT_EQ(record.dwNameOffset, built.records[c.row].dwNameOffset);
    EXPECT_EQ(record.dwNameLength, built.records[c.row].dwNameLength);
    EXPECT_EQ(LoadName(after, record), LoadName(before, built.records[c.row]));  // stored name kept
    // Everything else is as it was: only the record's two words changed.
    std::string expected = before;
    // Bytes 8 to 15 of a record are its data offset and data size, checked by value above. Copying
    // them into the expected bytes lets one comparison cover all the rest of the old archive.
    memcpy(expected.data() + built.RecordOffset(c.row) + 8, after.data() + built.RecordOffset(c.row) + 8, 8);
    EXPECT_EQ(after.substr(0, before.size()), expected);
    EXPECT_EQ(ReadPackEntry(archive_, c.entry), c.content);
    EXPECT_EQ(g_nChangeCount, 1);
  }
}

TEST_F(InsertEntryTest, AddLaysOutNameContentAndANewIndex) {
  BuiltPack built = WriteArchive(GameArchive().SetReserved("0123456789"));
  const std::string before = ArchiveBytes();
  const std::string entry = "bg\\new\x83\x41.bmp";  // ア in the name, stored byte for byte
  const std::string content = "brand new content";
  WriteSource("new.bmp", content);

  ASSERT_TRUE(Insert("new.bmp", entry.c_str()));
  const std::string after = ArchiveBytes();
  const size_t L = before.size();
  const size_t k = entry.size();
  const size_t s = content.size();
  const size_t n = built.records.size();
  // Here the name is 12 bytes, the content 17, and the archive had 3 records, so it grows by 12 +
  // 1 + 17 + 4 * 20 = 110 bytes: name with its NUL, content, then the new index.
  ASSERT_EQ(after.size(), L + k + 1 + s + (n + 1) * 20);
  // Only bytes 16 to 23 of the header, the index offset and index size, may change. The old index
  // stays in the file, so the archive remains readable until those two words are replaced.
  EXPECT_EQ(after.substr(0, 16), before.substr(0, 16));
  EXPECT_EQ(after.substr(24, L - 24), before.substr(24, L - 24));  // old index and everything else intact
  EXPECT_EQ(after.substr(L, k + 1), entry + '\0');
  EXPECT_EQ(after.substr(L + k + 1, s), content);
  EXPECT_EQ(LoadU32(after, 16), L + k + 1 + s);
  EXPECT_EQ(LoadU32(after, 20), (n + 1) * 20);
  // The old records come first and unchanged, with the new one behind them. Existing entries so
  // keep their row numbers, and a header that still carries the old index size finds exactly the
  // old entries in the new index.
  EXPECT_EQ(after.substr(L + k + 1 + s, n * 20), before.substr(built.indexOffset, n * 20));
  PackIndexEntry added = LoadRecord(after, L + k + 1 + s + n * 20);
  EXPECT_EQ(added.dwNameOffset, L);
  EXPECT_EQ(added.dwNameLength, k + 1);
  EXPECT_EQ(added.dwDataOffset, L + k + 1);
  EXPECT_EQ(added.dwDataSize, s);
  EXPECT_EQ(added.dwReserved, 0u);
  EXPECT_EQ(ReadPackEntry(archive_, entry.c_str()), content);
  EXPECT_EQ(ReadPackEntry(archive_, "bg\\title.bmp"), "old title");
  EXPECT_EQ(g_nChangeCount, 1);
}

TEST_F(InsertEntryTest, TheCurrentPackComesBeforeTheLooseFile) {
  const struct {
    const char* what;
    bool packHasSource;
    const char* expected;
  } cases[] = {
      {"pack has the source", true, "from the pack"},
      {"pack lacks the source", false, "from the loose file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(GameArchive());
    PackBuilder update;
    update.Add("unrelated", "x");
    // The source field names the pack entry and the loose file alike.
    if (c.packHasSource) update.Add("TITLE.BMP", "from the pack");
    ASSERT_TRUE(update.WriteTo(Path("update.pak")));
    WriteSource("title.bmp", "from the loose file");
    g_pCurrentPack = std::make_unique<CPackFile>(Path("update.pak").c_str());
    const std::string source = "title.bmp";

    ASSERT_TRUE(Insert(source.c_str(), "bg\\title.bmp"));
    EXPECT_EQ(ReadPackEntry(archive_, "bg\\title.bmp"), c.expected);
    // The pack is global and is asked before the loose file, so one left in place would also
    // supply the source of the next case.
    g_pCurrentPack.reset();
  }
}

TEST_F(InsertEntryTest, ChangeCountRisesOncePerWrite) {
  WriteArchive(GameArchive());
  WriteSource("a.bin", "aaa");
  WriteSource("b.bin", "bbb");
  ASSERT_TRUE(Insert("a.bin", "bg\\title.bmp"));  // redirect
  EXPECT_EQ(g_nChangeCount, 1);
  ASSERT_TRUE(Insert("a.bin", "bg\\title.bmp"));  // now equal
  EXPECT_EQ(g_nChangeCount, 1);
  ASSERT_TRUE(Insert("b.bin", "added.bin"));  // add
  EXPECT_EQ(g_nChangeCount, 2);
  ASSERT_TRUE(Insert("b.bin", "ADDED.BIN"));  // equal again: the added entry is found
  EXPECT_EQ(g_nChangeCount, 2);
  ASSERT_TRUE(Insert("a.bin", "added.bin"));
  EXPECT_EQ(g_nChangeCount, 3);
  EXPECT_EQ(ReadPackEntry(archive_, "added.bin"), "aaa");
  EXPECT_EQ(CPackFile(archive_.c_str()).FindEntry("zzz"), -1);
  CPackFile check(archive_.c_str());
  EXPECT_EQ(check.FindEntry("zzz"), -1);
  // Three entries from the start and one added: the insertion under "ADDED.BIN" and the later
  // redirection both found the existing row and made none of their own.
  EXPECT_EQ(check.m_nEntryCount, 4);
}

// --- Failures: nothing already stored is lost, and false always says why ----

TEST_F(InsertEntryTest, AMissingSourceNeverEmptiesAnEntryThatHoldsData) {
  WriteArchive(GameArchive());
  const std::string before = ArchiveBytes();
  // Only a source that does not exist is refused. A source that exists and is empty does empty the
  // entry, as the redirect cases show.
  EXPECT_FALSE(Insert("no-such-file.bin", "bg\\title.bmp"));
  EXPECT_EQ(Host().GetLastError(), w::kErrorFileNotFound);
  EXPECT_EQ(ArchiveBytes(), before);
  EXPECT_EQ(g_nChangeCount, 0);
}

TEST_F(InsertEntryTest, ASourceOf4GiBOrMoreIsRefusedBeforeAnythingIsWritten) {
  // Sizes are stored in 32 bits. Cut to that width, these two would pass for 0 and 3 bytes: the
  // first would look equal to the empty entry and succeed without storing anything, the second
  // would store three bytes of the file.
  for (uint64_t size : {0x100000000ull, 0x100000003ull}) {
    SCOPED_TRACE(size);
    WriteArchive(GameArchive());
    const std::string before = ArchiveBytes();
    ASSERT_TRUE(MakeSizedFile(Path("huge.bin"), size));
    // Reset after the set-up, so the 1 MiB bound below covers the insertions alone: the refusal
    // has to come from the file's size, not from an attempt to load it.
    ResetLargestAllocation();
    for (const char* entry : {"bg\\title.bmp", "absent.bin", "empty.txt"}) {
      EXPECT_FALSE(Insert("huge.bin", entry)) << entry;
      EXPECT_EQ(Host().GetLastError(), w::kErrorFileTooLarge) << entry;
    }
    EXPECT_LT(LargestAllocation(), size_t{1} << 20);
    EXPECT_EQ(ArchiveBytes(), before);
    EXPECT_EQ(g_nChangeCount, 0);
  }
  NativeHost().DeleteFileA(Path("huge.bin").c_str());
}

TEST_F(InsertEntryTest, DestinationsThatAreNotArchivesAreNotTouched) {
  const BuiltPack good = GameArchive().Build();
  // What cannot be recognised as an archive gives the bad-format code, including 20 bytes cut from
  // a good one, less than its 24-byte header. A valid header whose index of 0x10000 bytes runs
  // past the end gives the corrupt-file code instead. Each row is tried with a name the good
  // archive has and one it lacks, so that neither redirecting nor adding gets past the check.
  const struct {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no file at all
    uint32_t error;
  } cases[] = {
      {"missing", std::nullopt, w::kErrorFileNotFound},
      {"empty file", "", w::kErrorBadFormat},
      {"shorter than a header", good.bytes.substr(0, 20), w::kErrorBadFormat},
      {"text file", "This is a plain text file, long enough to hold a header.\n", w::kErrorBadFormat},
      {"other magic", GameArchive().SetMagic("HRV002").Build().bytes, w::kErrorBadFormat},
      {"index beyond the file", GameArchive().OverrideIndexSize(0x10000).Build().bytes, w::kErrorFileCorrupt},
  };
  WriteSource("source.bin", "new content");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NativeHost().DeleteFileA(archive_.c_str());
    if (c.bytes) {
      ASSERT_TRUE(WriteFileBytes(archive_, *c.bytes));
    }
    for (const char* entry : {"bg\\title.bmp", "absent.bin"}) {
      EXPECT_FALSE(Insert("source.bin", entry)) << entry;
      EXPECT_EQ(Host().GetLastError(), c.error) << entry;
    }
    // Compares optionals, so for the "missing" row it holds only if there is still no file. That
    // matters because opening a CFileHandle for writing creates a missing file.
    EXPECT_EQ(Bytes(archive_), c.bytes);  // not created, not changed
    EXPECT_EQ(g_nChangeCount, 0);
  }
}

TEST_F(InsertEntryTest, AnEntryWhoseDataIsDamagedIsRedirectedNotShadowed) {
  // Row 0 claims a data size far beyond the end of the file, so its content cannot be read for the
  // comparison, though its name can still be found. That has to count as different content, not as
  // an absent entry: adding would leave two rows with the same name.
  BuiltPack built = WriteArchive(GameArchive().Override(0, {.dataSize = 0xFFFFFF00}));
  WriteSource("source.bin", "repaired");
  ASSERT_TRUE(Insert("source.bin", "bg\\title.bmp"));
  EXPECT_EQ(ReadPackEntry(archive_, "bg\\title.bmp"), "repaired");
  CPackFile check(archive_.c_str());
  EXPECT_EQ(check.FindEntry("bg\\title.bmp"), 0);
  EXPECT_EQ(check.m_nEntryCount, 3);  // no second entry of that name
  EXPECT_EQ(g_nChangeCount, 1);
}

TEST_F(InsertEntryTest, ADamagedEntryAndAMissingSourceFail) {
  WriteArchive(GameArchive().Override(0, {.dataSize = 0xFFFFFF00}));
  const std::string before = ArchiveBytes();
  EXPECT_FALSE(Insert("missing.bin", "bg\\title.bmp"));
  EXPECT_EQ(Host().GetLastError(), w::kErrorFileNotFound);
  EXPECT_EQ(ArchiveBytes(), before);
}

TEST_F(InsertEntryTest, AnArchivePathOver999BytesIsRefused) {
  WriteSource("source.bin", "x");
  std::string path = dir_.Root() + std::string(1000 - dir_.Root().size(), 'a');
  ASSERT_EQ(path.size(), 1000u);
  Host().SetLastError(0);
  EXPECT_FALSE(InsertPackEntry(path.c_str(), "source.bin", "entry"));
  EXPECT_EQ(Host().GetLastError(), w::kErrorFilenameExcedRange);
  EXPECT_FALSE(FileExists(path.substr(0, 999)));
}

TEST_F(InsertEntryTest, ALockedDestinationFailsWithTheSharingCode) {
  if (!HostEnforcesSharing(Path("probe.bin"))) GTEST_SKIP() << "this host does not enforce sharing yet";
  WriteArchive(GameArchive());
  const std::string before = ArchiveBytes();
  WriteSource("source.bin", "new");
  CFileHandle other;
  ASSERT_TRUE(other.OpenForWrite(archive_.c_str()));
  EXPECT_FALSE(Insert("source.bin", "bg\\title.bmp"));
  EXPECT_EQ(Host().GetLastError(), w::kErrorSharingViolation);
  // Closed before the bytes are read, since the exclusive open would keep the test's own read out
  // as well.
  other.Close();
  EXPECT_EQ(ArchiveBytes(), before);
}

// Every write of an insertion made to fail: the call fails with a code that
// says why, the archive is cut back to exactly its bytes before the call, and
// the retry that the run offers then leaves exactly the bytes of an
// untroubled insertion.
TEST_F(InsertEntryTest, FailedWritesLeaveTheArchiveAsItWasAndTheRetryAsIfNothingHappened) {
  // Inside this test the enum hides the fixture's Path(), so files are reached through the other
  // helpers. Its values 0 and 1 also index `untroubled`.
  enum Path { kRedirect, kAdd };
  // `nth` counts the writes of one insertion: content and record for a redirection; name, content,
  // index and header for an addition. `bytes` is how much still arrives before the fault, so
  // "index short" stores 40 of 80 bytes, two whole records. A short write brings no error code of
  // its own and has to be reported as a full disk.
  const struct {
    const char* what;
    Path path;
    int nth;
    WriteFault kind;
    uint32_t bytes;
    uint32_t error;
  } cases[] = {
      {"redirect: content short", kRedirect, 1, WriteFault::kShort, 5, w::kErrorDiskFull},
      {"redirect: content disk full", kRedirect, 1, WriteFault::kDiskFull, 0, w::kErrorDiskFull},
      {"redirect: content disk full after a part", kRedirect, 1, WriteFault::kDiskFull, 9, w::kErrorDiskFull},
      {"redirect: content failed", kRedirect, 1, WriteFault::kFail, 0, w::kErrorIoDevice},
      {"redirect: index record short", kRedirect, 2, WriteFault::kShort, 6, w::kErrorDiskFull},
      {"redirect: index record disk full", kRedirect, 2, WriteFault::kDiskFull, 0, w::kErrorDiskFull},
      {"add: name short", kAdd, 1, WriteFault::kShort, 3, w::kErrorDiskFull},
      {"add: name disk full", kAdd, 1, WriteFault::kDiskFull, 0, w::kErrorDiskFull},
      {"add: content short", kAdd, 2, WriteFault::kShort, 7, w::kErrorDiskFull},
      {"add: content disk full", kAdd, 2, WriteFault::kDiskFull, 1, w::kErrorDiskFull},
      {"add: content failed", kAdd, 2, WriteFault::kFail, 0, w::kErrorIoDevice},
      {"add: index short", kAdd, 3, WriteFault::kShort, 40, w::kErrorDiskFull},
      {"add: index disk full", kAdd, 3, WriteFault::kDiskFull, 0, w::kErrorDiskFull},
      {"add: index failed", kAdd, 3, WriteFault::kFail, 0, w::kErrorIoDevice},
      {"add: header short", kAdd, 4, WriteFault::kShort, 4, w::kErrorDiskFull},
      {"add: header disk full", kAdd, 4, WriteFault::kDiskFull, 2, w::kErrorDiskFull},
      {"add: header failed", kAdd, 4, WriteFault::kFail, 0, w::kErrorIoDevice},
  };
  const std::string content = "the new content of the entry";
  WriteSource("source.bin", content);
  const auto entryOf = [](Path path) { return path == kRedirect ? "se\\ok.wav" : "new\\entry.bin"; };
  std::string untroubled[2];
  for (Path path : {kRedirect, kAdd}) {
    WriteArchive(GameArchive());
    ASSERT_TRUE(Insert("source.bin", entryOf(path)));
    untroubled[path] = ArchiveBytes();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_nChangeCount = 0;
    WriteArchive(GameArchive());
    const std::string before = ArchiveBytes();
    const char* entry = entryOf(c.path);
    {
      // Only the chosen write fails. The undo runs through the same host and its own writes
      // succeed, which is how a half-written header is put back. The block ends before the retry,
      // which therefore runs on the native host.
      FaultInjectingHost host(NativeHost());
      ScopedHost scoped(host);
      host.FailWrite(c.nth, c.kind, c.bytes);
      EXPECT_FALSE(Insert("source.bin", entry));
      EXPECT_EQ(Host().GetLastError(), c.error);
    }
    // As a Cancel leaves it.
    EXPECT_EQ(ArchiveBytes(), before);
    EXPECT_EQ(g_nChangeCount, 0);

    ASSERT_TRUE(Insert("source.bin", entry));
    EXPECT_EQ(ArchiveBytes(), untroubled[c.path]);
    EXPECT_EQ(g_nChangeCount, 1);
  }
}

// When the header's repair fails too, the header may name the new index,
// which lies in the appended bytes: those then stay, and the archive stays
// readable.
TEST_F(InsertEntryTest, AppendedBytesThatTheHeaderMayNameAreNotCut) {
  WriteSource("source.bin", "the new content");
  WriteArchive(GameArchive());
  const std::string before = ArchiveBytes();
  {
    FaultInjectingHost host(NativeHost());
    ScopedHost scoped(host);
    host.FailWrite(4, WriteFault::kShort, 4);  // the header: only the new index offset arrives
    host.FailWrite(5, WriteFault::kFail, 0, w::kErrorIoDevice);  // putting the old one back
    EXPECT_FALSE(Insert("source.bin", "new.bin"));
  }
  // The header now has the new index offset with the old index size. The new index holds 4
  // records, 80 bytes, but the header admits only 60: the three old entries, copied to its front,
  // are found and the fourth, "new.bin", is not. Cutting the appended bytes would have left the
  // header pointing past the end of the file.
  const std::string after = ArchiveBytes();
  EXPECT_GT(after.size(), before.size());
  EXPECT_EQ(ReadPackEntry(archive_, "bg\\title.bmp"), "old title");
  EXPECT_EQ(ReadPackEntry(archive_, "se\\ok.wav"), "ok sound");
  EXPECT_EQ(ReadPackEntry(archive_, "new.bin"), std::nullopt);
  // The retry starts from that mixed header and must still add the entry.
  ASSERT_TRUE(Insert("source.bin", "new.bin"));
  EXPECT_EQ(ReadPackEntry(archive_, "new.bin"), "the new content");
}

// Counts the opens of one file, by each kind of access.
class OpenCountingHost : public ForwardingHost {
 public:
  explicit OpenCountingHost(std::string path) : ForwardingHost(NativeHost()), path_(std::move(path)) {}
  HostHandle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) override {
    // Matches the exact spelling of the path, so opens of the source are not counted. An open that
    // asks for write access counts as writing even if it reads too, and an open is counted before
    // it is known to succeed.
    if (path_ == path) ++((access & w::kGenericWrite) != 0 ? forWriting : forReading);
    return ForwardingHost::CreateFileA(path, access, share, disposition, flags);
  }
  int forReading = 0;
  int forWriting = 0;

 private:
  std::string path_;
};

// The archive is opened once to be read (its magic, its index, the entry it
// compares) and, when it changes, once to be written (the content, then the
// record or the new index).
TEST_F(InsertEntryTest, AnInsertionOpensItsArchiveOnceToReadAndOnceToWrite) {
  const struct {
    const char* what;
    const char* entry;
    const char* source;
    int forWriting;
  } cases[] = {
      {"same content", "bg\\title.bmp", "old title", 0},
      {"another content of the same length", "bg\\title.bmp", "new title", 1},
      {"a content of another length", "se\\ok.wav", "a longer ok sound", 1},
      {"a new entry", "new.bin", "the new content", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteArchive(GameArchive());
    WriteSource("source.bin", c.source);
    // A new host for each case starts both counts at 0. It is in place only during the insertion,
    // because ReadPackEntry below opens the archive too.
    OpenCountingHost host(archive_);
    {
      ScopedHost scoped(host);
      EXPECT_TRUE(Insert("source.bin", c.entry));
    }
    EXPECT_EQ(host.forReading, 1);
    EXPECT_EQ(host.forWriting, c.forWriting);
    EXPECT_EQ(ReadPackEntry(archive_, c.entry), c.source);
    EXPECT_EQ(ReadPackEntry(archive_, "empty.txt"), "");
  }
}

}  // namespace
}  // namespace mirelune::testing
