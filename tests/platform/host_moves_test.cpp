// MoveFileExA, RemoveDirectoryA and FlushFileBuffers: renaming files and
// folders into place, replacing or refusing to, the codes of moves that
// cannot happen (missing, in the way, in use), and removing empty folders.
// The same expectations hold natively and under Wine.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/platform/host_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;

// Renames and removes files and folders in a temporary folder, then checks the result, the
// last-error code and the contents on both sides. A Scene builds the same small tree each time,
// and its Move and RemoveFolder return an Outcome that pairs success with the code. The table
// loops build a new Scene for every row, so a row may use up its files without touching the next.
// Where a file is held open, the handle's block has to end before the contents are read back.
constexpr uint32_t kReplace = w::kMoveFileReplaceExisting;
// Write-through makes Windows return only after the move has reached the disk. The outcomes
// expected are those of a plain replace.
constexpr uint32_t kReplaceDurably = w::kMoveFileReplaceExisting | w::kMoveFileWriteThrough;

// What a move or removal returned, with the error fixed at 0 when it succeeded.
struct Outcome {
  bool done;
  uint32_t error;
};

// A folder with new.dat, old.dat, dir\inner.dat and an empty folder.
class Scene {
 public:
  // Uses EXPECT because gtest's ASSERT returns from the function and cannot be used in a
  // constructor. A failed step is recorded, and building goes on. The folder dir is made before
  // the file inside it.
  Scene() {
    EXPECT_TRUE(WriteFileBytes(Path("new.dat"), "new content"));
    EXPECT_TRUE(WriteFileBytes(Path("old.dat"), "old"));
    EXPECT_TRUE(MakeDirectory(Path("dir")));
    EXPECT_TRUE(WriteFileBytes(Path("dir\\inner.dat"), "inner"));
    EXPECT_TRUE(MakeDirectory(Path("empty")));
  }
  std::string Path(const std::string& relative) const { return dir_.Path(relative); }
  // Takes both names relative to the scene. The last-error code is set to 12345 first, so a
  // failure that sets no code shows up as that number and not as a code left by an earlier call.
  Outcome Move(const std::string& from, const std::string& to, uint32_t flags) const {
    NativeHost().SetLastError(12345);
    bool moved = NativeHost().MoveFileExA(Path(from).c_str(), Path(to).c_str(), flags);
    // The code is read only after a failure, so the tables can expect 0 for success whatever the
    // call leaves behind.
    return {moved, moved ? 0u : NativeHost().GetLastError()};
  }
  // Reports in the same way as Move: 0 on success, and 12345 if a failure sets no code.
  Outcome RemoveFolder(const std::string& relative) const {
    NativeHost().SetLastError(12345);
    bool removed = NativeHost().RemoveDirectoryA(Path(relative).c_str());
    return {removed, removed ? 0u : NativeHost().GetLastError()};
  }

 private:
  TempDir dir_;
};

// One move in a new scene, and one file that shows its effect.
struct MoveCase {
  const char* name;
  const char* from;
  const char* to;
  uint32_t flags;
  bool moves;
  uint32_t error;
  // Either side of the move: the target, to show what it now holds, or the source, to show that it
  // is gone or was left in place.
  const char* check;    // a file to read afterwards
  const char* content;  // its content; null: it must not exist
};

// Without the replace flag, a taken target name gives already-exists, be it a file or a folder.
// With the flag a file is replaced, but a folder is refused with access-denied, even when it is
// empty and the source is a folder too.
TEST(HostMoves, MovesGiveWindowsCodesAndEffects) {
  const MoveCase cases[] = {
      {"to a new name", "new.dat", "fresh.dat", 0, true, 0, "fresh.dat", "new content"},
      {"into a folder", "new.dat", "dir\\moved.dat", kReplaceDurably, true, 0, "dir\\moved.dat", "new content"},
      {"over a file, replacing", "new.dat", "old.dat", kReplace, true, 0, "old.dat", "new content"},
      {"over a file, written through", "new.dat", "old.dat", kReplaceDurably, true, 0, "new.dat", nullptr},
      {"over a file, not replacing", "new.dat", "old.dat", 0, false, w::kErrorAlreadyExists, "old.dat", "old"},
      {"over a file in another case", "new.dat", "OLD.DAT", 0, false, w::kErrorAlreadyExists, "new.dat",
       "new content"},
      {"over a folder, replacing", "new.dat", "empty", kReplace, false, w::kErrorAccessDenied, "new.dat",
       "new content"},
      {"over a folder, not replacing", "new.dat", "empty", 0, false, w::kErrorAlreadyExists, "new.dat",
       "new content"},
      {"missing source", "nofile.dat", "fresh.dat", kReplace, false, w::kErrorFileNotFound, "fresh.dat", nullptr},
      {"source in a missing folder", "nodir\\x.dat", "fresh.dat", kReplace, false, w::kErrorPathNotFound,
       "fresh.dat", nullptr},
      {"into a missing folder", "new.dat", "nodir\\x.dat", kReplace, false, w::kErrorPathNotFound, "new.dat",
       "new content"},
      {"a folder to a new name", "dir", "renamed", 0, true, 0, "renamed\\inner.dat", "inner"},
      {"a folder over a folder", "dir", "empty", kReplace, false, w::kErrorAccessDenied, "dir\\inner.dat",
       "inner"},
  };
  for (const MoveCase& c : cases) {
    // Several rows move new.dat away, so the next one needs a new tree.
    Scene scene;
    Outcome outcome = scene.Move(c.from, c.to, c.flags);
    EXPECT_EQ(outcome.done, c.moves) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    std::optional<std::string> content = ReadFileBytes(scene.Path(c.check));
    // Null asks for the file to be missing; it has to be tested first because a std::string cannot
    // be built from it.
    if (c.content == nullptr) {
      EXPECT_FALSE(content.has_value()) << c.name;
    } else {
      EXPECT_EQ(content, std::string(c.content)) << c.name;
    }
  }
}

// A file that another open holds is neither moved nor replaced: a tool that
// renames a new archive over an old one never pulls it from under a reader
// or a writer.
TEST(HostMoves, FilesInUseStayWhereTheyAre) {
  struct InUseCase {
    const char* name;
    const char* held;
    uint32_t access;
    uint32_t share;
    // Depends on which side is held, not on how: a held target gives access-denied and a held
    // source gives sharing-violation, for readers and writers alike.
    uint32_t error;
  };
  const InUseCase cases[] = {
      {"target held by a reader", "old.dat", w::kGenericRead, w::kFileShareRead, w::kErrorAccessDenied},
      {"target held by a writer", "old.dat", kReadWrite, 0, w::kErrorAccessDenied},
      {"source held by a reader", "new.dat", w::kGenericRead, w::kFileShareRead, w::kErrorSharingViolation},
      {"source held by a writer", "new.dat", kReadWrite, 0, w::kErrorSharingViolation},
  };
  for (const InUseCase& c : cases) {
    Scene scene;
    // Declared outside the block so that it outlives the holder. The handle must be closed before
    // the files are read back, since a writer with share mode 0 would refuse that read.
    Outcome outcome{};
    {
      ScopedHandle holder(Open(scene.Path(c.held), c.access, c.share, w::kOpenExisting));
      ASSERT_TRUE(holder.Valid()) << c.name;
      outcome = scene.Move("new.dat", "old.dat", kReplaceDurably);
    }
    EXPECT_FALSE(outcome.done) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    // Both files are compared, so a move that replaced the target or lost the source before
    // failing would be noticed.
    EXPECT_EQ(ReadFileBytes(scene.Path("old.dat")), std::string("old")) << c.name;
    EXPECT_EQ(ReadFileBytes(scene.Path("new.dat")), std::string("new content")) << c.name;
    // Once the handle is closed the same move goes through.
    EXPECT_TRUE(scene.Move("new.dat", "old.dat", kReplaceDurably).done) << c.name;
  }
}

// Removal does not reach into a folder: one file inside is enough to refuse it. A missing last
// name gives file-not-found and a missing parent path-not-found, as with opening files.
TEST(HostMoves, RemovesEmptyFoldersOnly) {
  struct RemoveCase {
    const char* name;
    const char* path;
    bool removes;
    uint32_t error;
  };
  const RemoveCase cases[] = {
      {"empty folder", "empty", true, 0},
      {"folder with a file", "dir", false, w::kErrorDirNotEmpty},
      {"a file", "old.dat", false, w::kErrorDirectory},
      {"missing", "nodir", false, w::kErrorFileNotFound},
      {"in a missing folder", "nodir\\x", false, w::kErrorPathNotFound},
  };
  for (const RemoveCase& c : cases) {
    // The first row removes a folder, so each row gets its own tree.
    Scene scene;
    Outcome outcome = scene.RemoveFolder(c.path);
    EXPECT_EQ(outcome.done, c.removes) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
  }
}

// Flushing needs write access on the handle: the writer succeeds, and the reader is refused with
// kErrorAccessDenied.
TEST(HostMoves, FlushNeedsAFileOpenForWriting) {
  Scene scene;
  HostServices& host = NativeHost();
  {
    // Opened with share mode 0, so the block has to close it before the file is read back below.
    ScopedHandle writer(Open(scene.Path("old.dat"), kReadWrite, 0, w::kOpenExisting));
    uint32_t done = 0;
    // Written from the start of the file, the five bytes cover all three of "old", so no old tail
    // remains.
    ASSERT_TRUE(host.WriteFile(writer.Get(), "fresh", 5, &done));
    EXPECT_TRUE(host.FlushFileBuffers(writer.Get()));
  }
  EXPECT_EQ(ReadFileBytes(scene.Path("old.dat")), std::string("fresh"));
  ScopedHandle reader(Open(scene.Path("new.dat"), w::kGenericRead, w::kFileShareRead, w::kOpenExisting));
  host.SetLastError(12345);
  EXPECT_FALSE(host.FlushFileBuffers(reader.Get()));
  EXPECT_EQ(host.GetLastError(), w::kErrorAccessDenied);
}

}  // namespace
}  // namespace mirelune::testing
