// The memory-backed places on POSIX and the private folders made in them.

#include "host/scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace mirelune::platform {
namespace {

namespace fs = std::filesystem;

// Checks which folders are offered as memory-backed scratch places and how private folders are
// made in a given root. The expected lists are worked out at run time with statfs, because
// /dev/shm and the temp folder may or may not be tmpfs on the machine at hand. XDG_RUNTIME_DIR
// belongs to the whole process, so a scoped object sets it for one case and puts the old state
// back before the next.
bool IsTmpfs(const std::string& folder) {
  struct statfs info {};
  // A folder that statfs cannot query, such as an absent /dev/shm, counts as not tmpfs.
  return ::statfs(folder.c_str(), &info) == 0 && info.f_type == 0x01021994;
}

class ScopedRuntimeDir {
 public:
  explicit ScopedRuntimeDir(const char* value) {
    // Copied before the calls below, since changing the environment may invalidate the pointer
    // getenv gave.
    if (const char* previous = std::getenv("XDG_RUNTIME_DIR")) previous_ = previous;
    if (value != nullptr) {
      ::setenv("XDG_RUNTIME_DIR", value, 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  ~ScopedRuntimeDir() {
    if (previous_) {
      ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::optional<std::string> previous_;
};

// $XDG_RUNTIME_DIR comes first when it is a tmpfs folder, and is passed over
// when it is on a disk, relative, or missing; /dev/shm is offered when it is tmpfs.
TEST(MemoryScratchPlaces, OffersTmpfsFoldersOnly) {
  mirelune::testing::TempDir dir;
  std::string disk = dir.Root();
  // Drops the trailing separator, because the places are compared as whole strings.
  disk.pop_back();
  const bool shm = IsTmpfs("/dev/shm");
  struct Case {
    const char* name;
    const char* runtime;
    std::vector<std::string> expected;
  };
  std::vector<std::string> shmOnly;
  if (shm) shmOnly.push_back("/dev/shm");
  // The runtime folder goes in front of /dev/shm, and comparing the vectors checks that order too.
  std::vector<std::string> runtimeTmpfs = IsTmpfs(disk) ? std::vector<std::string>{disk} : std::vector<std::string>{};
  runtimeTmpfs.insert(runtimeTmpfs.end(), shmOnly.begin(), shmOnly.end());
  const Case cases[] = {
      {"unset", nullptr, shmOnly},
      {"relative", "run/user/1000", shmOnly},
      {"missing", "/nonexistent/run/user", shmOnly},
      {"a test folder (tmpfs or not)", disk.c_str(), runtimeTmpfs},
  };
  for (const Case& c : cases) {
    ScopedRuntimeDir runtime(c.runtime);
    std::vector<std::string> folders;
    for (const ScratchPlace& place : MemoryScratchPlaces()) {
      EXPECT_TRUE(place.memoryBacked) << c.name;
      EXPECT_GT(place.freeBytes, 0u) << c.name;
      folders.push_back(place.folder);
    }
    EXPECT_EQ(folders, c.expected) << c.name;
  }
}

TEST(MemoryScratchPlaces, MemoryFiguresAreThoseOfThisMachine) {
  const MemoryFigures memory = CurrentMemory();
  EXPECT_GT(memory.physicalBytes, 0u);
  EXPECT_GT(memory.availableBytes, 0u);
  EXPECT_LE(memory.availableBytes, memory.physicalBytes);
}

// A new folder every time, which only this user may enter.
TEST(CreatePrivateFolder, MakesAUniqueOwnerOnlyFolder) {
  mirelune::testing::TempDir dir;
  std::string root = dir.Root();
  root.pop_back();
  const std::optional<std::string> first = CreatePrivateFolder(root);
  const std::optional<std::string> second = CreatePrivateFolder(root);
  // Stops here on failure, as both optionals are dereferenced below.
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  for (const std::string& folder : {*first, *second}) {
    EXPECT_EQ(folder.rfind(root + "/mirelune-", 0), 0u) << folder;
    // Root, one slash, then the name: kScratchNameLength therefore counts "mirelune-" as well as
    // the unique part.
    EXPECT_EQ(folder.size(), root.size() + 1 + kScratchNameLength) << folder;
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask keeps the setuid, setgid and sticky bits, so none of them may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    EXPECT_TRUE(fs::is_empty(folder));
  }
  EXPECT_FALSE(CreatePrivateFolder(root + "/missing"));
}

}  // namespace
}  // namespace mirelune::platform
