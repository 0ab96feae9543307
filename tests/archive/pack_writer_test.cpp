// Writing a fresh archive: the layout (the one appending entries gives), the
// target left alone until the complete file is renamed over it, and nothing
// left behind by a write, a source, a flush or a rename that fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archive/entry_source.h"
#include "archive/pack_writer.h"
#include "host/host_services.h"
#include "host/win32_constants.h"
#include "tests/archive/archive_test_support.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/pack_builder.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
using archive::EntryToWrite;
using archive::MemorySource;
using archive::PackWriteFailure;
using archive::PackWriteOptions;
using archive::WritePack;

// A source that fails or comes up short after some bytes.
class FailingSource final : public archive::EntrySource {
 public:
  // claimed is the size that Open reports and delivered the number of bytes that Read really hands
  // out. An error of 0 makes a source that just ends early.
  FailingSource(uint64_t claimed, uint64_t delivered, uint32_t error)
      : claimed_(claimed), delivered_(delivered), error_(error) {}
  uint32_t Open(uint64_t* size) override {
    *size = claimed_;
    // Open fails only when there is an error and nothing to deliver. With bytes to deliver, the
    // error is kept for Read.
    return error_ == 0 || delivered_ > 0 ? 0 : error_;
  }
  // Hands out bytes until delivered is used up; a last partial read still succeeds. The call after
  // that gets 0 bytes, with the error if there is one and otherwise with success, which is how a
  // source that comes up short looks to the writer.
  uint32_t Read(void* buffer, uint32_t count, uint32_t* got) override {
    *got = static_cast<uint32_t>(std::min<uint64_t>(count, delivered_ - done_));
    memset(buffer, 'x', *got);
    done_ += *got;
    return *got == 0 && error_ != 0 ? error_ : 0;
  }
  void Close() override {}

 private:
  uint64_t claimed_;
  uint64_t delivered_;
  uint32_t error_;
  uint64_t done_ = 0;
};

class PackWriterTest : public ArchiveTest {
 protected:
  // Writes the given contents from memory to target_. The entries hold plain pointers to the
  // sources, so the sources are kept in their own vector until WritePack has returned; being
  // allocated one by one, they stay in place when that vector grows.
  uint32_t Write(std::vector<std::pair<std::string, std::string>> contents, PackWriteOptions options = {},
                 PackWriteFailure* failure = nullptr) {
    std::vector<std::unique_ptr<MemorySource>> sources;
    std::vector<EntryToWrite> entries;
    for (auto& [name, data] : contents) {
      sources.push_back(std::make_unique<MemorySource>(data));
      entries.push_back({name, sources.back().get()});
    }
    return WritePack(target_, entries, options, failure);
  }

  std::string target_ = Path("made.hrv");
};

TEST_F(PackWriterTest, LaysEntriesOutAsAppendingThemWould) {
  const std::string reserved = "0123456789";
  PackWriteOptions options;
  // The 10 reserved bytes fill the header between the 6-byte magic and the two 4-byte index
  // fields, 24 bytes in all.
  std::copy(reserved.begin(), reserved.end(), options.reserved.begin());
  ASSERT_EQ(Write({{"bg\\title.bmp", "title"}, {"\x83\x41.txt", "katakana"}, {"empty", ""}}, options), 0u);
  const std::string expected = PackBuilder()
                                   .SetReserved(reserved)
                                   .Add("bg\\title.bmp", "title")
                                   .Add("\x83\x41.txt", "katakana")
                                   .Add("empty", "")
                                   .Build()
                                   .bytes;
  EXPECT_EQ(Bytes(target_), expected);
  // Asked for in capitals to show that the written index serves the lookup that folds ASCII
  // letters.
  EXPECT_EQ(ReadPackEntry(target_, "BG\\TITLE.BMP"), "title");
  EXPECT_EQ(ReadPackEntry(target_, "empty"), "");
  EXPECT_EQ(FolderNames(dir_.Root()), std::set<std::string>{"made.hrv"});
}

TEST_F(PackWriterTest, NoEntriesGiveAnEmptyIndexAfterTheHeader) {
  ASSERT_EQ(Write({}), 0u);
  // A missing file becomes an empty string, so the size check below fails cleanly instead of
  // reading an empty optional.
  const std::string bytes = Bytes(target_).value_or("");
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 6), "HRV001");
  EXPECT_EQ(LoadHeader(bytes).dwIndexOffset, 24u);
  EXPECT_EQ(LoadHeader(bytes).dwIndexSize, 0u);
}

TEST_F(PackWriterTest, ExistingTargetIsReplacedOnlyWhenAsked) {
  ASSERT_TRUE(WriteFileBytes(target_, "someone's file"));
  // The default options do not replace a file. The refusal must also leave no temporary file in
  // the folder, which is checked two lines below.
  EXPECT_EQ(Write({{"a", "alpha"}}), w::kErrorAlreadyExists);
  EXPECT_EQ(Bytes(target_), "someone's file");
  EXPECT_EQ(FolderNames(dir_.Root()), std::set<std::string>{"made.hrv"});
  PackWriteOptions replace;
  replace.replaceExisting = true;
  ASSERT_EQ(Write({{"a", "alpha"}}, replace), 0u);
  EXPECT_EQ(ReadPackEntry(target_, "a"), "alpha");
}

TEST_F(PackWriterTest, NamesThatCannotBeStoredAreRefused) {
  // The second name needs the explicit length of 3 to keep its inner NUL. Stored names end at a
  // NUL, so it would be read back as "a".
  for (const std::string& name : {std::string(), std::string("a\0b", 3)}) {
    PackWriteFailure failure;
    EXPECT_EQ(Write({{"fine", "1"}, {name, "2"}}, {}, &failure), w::kErrorInvalidName);
    // Entries are counted from 0: the sound entry before it is not blamed.
    EXPECT_EQ(failure.entry, 1);
    EXPECT_EQ(FolderNames(dir_.Root()), std::set<std::string>{});
  }
}

// Whatever fails, the target keeps what it had and no temporary file stays.
TEST_F(PackWriterTest, FailuresLeaveTheTargetAsItWas) {
  struct Case {
    const char* what;
    uint64_t claimed;
    uint64_t delivered;
    uint32_t sourceError;
    uint32_t expected;
  };
  // The third source ends without an error, so the writer itself has to compare what it got with
  // the claimed 3 MiB. The last claims 0x100000000 bytes, one more than a 32-bit size can hold; it
  // would deliver nothing, so the expected error shows that the size is refused and not the
  // missing data.
  const Case cases[] = {
      {"source cannot be opened", 5, 0, w::kErrorFileNotFound, w::kErrorFileNotFound},
      {"source fails midway", 3 << 20, 1 << 20, w::kErrorIoDevice, w::kErrorIoDevice},
      {"source comes up short", 3 << 20, (1 << 20) + 5, 0, w::kErrorHandleEof},
      {"source too large for an entry", 0x100000000ull, 0, 0, w::kErrorFileTooLarge},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileBytes(target_, "old archive"));
    MemorySource first("first");
    FailingSource second(c.claimed, c.delivered, c.sourceError);
    PackWriteFailure failure;
    PackWriteOptions replace;
    replace.replaceExisting = true;
    // The first source is sound, so the failure comes when the writer has already accepted an
    // entry, and it must be reported for entry 1.
    EXPECT_EQ(WritePack(target_, {{"first", &first}, {"second", &second}}, replace, &failure), c.expected) << c.what;
    EXPECT_EQ(failure.entry, 1) << c.what;
    EXPECT_EQ(Bytes(target_), "old archive") << c.what;
    EXPECT_EQ(FolderNames(dir_.Root()), std::set<std::string>{"made.hrv"}) << c.what;
  }
}

// The writes: the header, the names and data gathered in one buffer, the
// index, the header again.
TEST_F(PackWriterTest, FailingWritesFlushesAndRenamesLeaveTheTargetAsItWas) {
  struct Case {
    const char* what;
    void (*arrange)(FaultInjectingHost&);
    uint32_t expected;
  };
  // The first argument counts calls of that kind from 1, so the numbers depend on the writer's
  // order of writes. A change to its buffering, such as writing names and data separately, would
  // move these faults to other steps. A short write must come out as a full disk.
  const Case cases[] = {
      {"disk full in the data", [](FaultInjectingHost& h) { h.FailWrite(2, WriteFault::kDiskFull, 2); },
       w::kErrorDiskFull},
      {"short write of the index", [](FaultInjectingHost& h) { h.FailWrite(3, WriteFault::kShort, 7); },
       w::kErrorDiskFull},
      {"the header", [](FaultInjectingHost& h) { h.FailWrite(4, WriteFault::kFail, 0, w::kErrorIoDevice); },
       w::kErrorIoDevice},
      {"the flush", [](FaultInjectingHost& h) { h.FailFlush(1); }, w::kErrorIoDevice},
      {"the rename", [](FaultInjectingHost& h) { h.FailMove(1, w::kErrorSharingViolation); },
       w::kErrorSharingViolation},
      {"the temporary file", [](FaultInjectingHost& h) { h.FailOpen(1, w::kErrorAccessDenied); },
       w::kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileBytes(target_, "old archive"));
    // A new host for each case starts the counts afresh. It is declared before the ScopedHost so
    // that it is destroyed after it and is never the current host once it is gone.
    FaultInjectingHost faults(NativeHost());
    ScopedHost scoped(faults);
    c.arrange(faults);
    PackWriteOptions replace;
    replace.replaceExisting = true;
    EXPECT_EQ(Write({{"a", "alpha"}, {"b", "beta"}}, replace), c.expected) << c.what;
    EXPECT_EQ(Bytes(target_), "old archive") << c.what;
    EXPECT_EQ(FolderNames(dir_.Root()), std::set<std::string>{"made.hrv"}) << c.what;
  }
}

// A temporary file that a killed run left beside the target is removed by
// the next run; one that an open holds (a run at work) is left alone.
TEST_F(PackWriterTest, TemporaryFilesOfEarlierRunsAreRemovedUnlessInUse) {
  ASSERT_TRUE(WriteFileBytes(target_ + ".hrvpack-0.tmp", "left by a crash"));
  ASSERT_TRUE(WriteFileBytes(target_ + ".hrvpack-1.tmp", "in use"));
  ASSERT_TRUE(WriteFileBytes(target_ + ".hrvpack-2.tmp", "left by another crash"));
  // The share mode of 0 keeps others from opening or deleting the file while the handle is open,
  // as a run at work would.
  HostHandle held = NativeHost().CreateFileA((target_ + ".hrvpack-1.tmp").c_str(), w::kGenericRead | w::kGenericWrite,
                                             0, w::kOpenExisting, w::kFileAttributeNormal);
  ASSERT_NE(held, InvalidHandle());
  ASSERT_EQ(Write({{"a", "alpha"}}), 0u);
  // Closed before the file is read below, because the exclusive handle would block that read too.
  NativeHost().CloseHandle(held);
  EXPECT_EQ(Bytes(target_ + ".hrvpack-1.tmp"), "in use");
  // Files 0 and 2 are gone, and the run's own temporary file has become the target by its rename.
  EXPECT_EQ(FolderNames(dir_.Root()), (std::set<std::string>{"made.hrv", "made.hrv.hrvpack-1.tmp"}));
}

}  // namespace
}  // namespace mirelune::testing
