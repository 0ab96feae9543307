// Drive letters through a Wine prefix made by the test, the choice of the
// prefix, and the install-folder values of the prefix's machine registry.

#include "platform/posix/wine_prefix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/host_services.h"
#include "host/win32_constants.h"
#include "tests/platform/host_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
namespace fs = std::filesystem;

// Runs the native host's file calls and the registry readers against a Wine prefix in a temp
// folder. The fixture builds the folders and the c: link, then names the prefix through
// SetWinePrefix, which outlasts a test and so is cleared in tear-down. Path tests write through
// one spelling and read through another, or through the native path, so equal bytes show that both
// reach the same file. Registry tests write system.reg into the prefix and read it back by key and
// value name. Environment variables are changed through a scoped object that restores them.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // Empty means the variable was not set, and the destructor then removes it instead of leaving it
  // as empty text.
  std::optional<std::string> previous_;
};

// A prefix with drive C: and an empty registry, set for the test's lifetime.
class WinePrefixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = dir_.Root() + "prefix";
    fs::create_directories(prefix_ + "/dosdevices");
    fs::create_directories(prefix_ + "/drive_c");
    // Only c: is linked here; tests that need another drive, even a broken one, add it themselves.
    fs::create_directory_symlink("../drive_c", prefix_ + "/dosdevices/c:");
    posix::SetWinePrefix(prefix_);
  }
  void TearDown() override { posix::SetWinePrefix(""); }

  // Puts the header in front, so text starts at a key line. Opening the stream truncates an
  // earlier file, and binary mode keeps the bytes as given.
  void WriteRegistry(const std::string& text) {
    std::ofstream(prefix_ + "/system.reg", std::ios::binary) << "WINE REGISTRY Version 2\n\n" << text;
  }

  TempDir dir_;
  std::string prefix_;
};

TEST_F(WinePrefixTest, DriveLettersGoThroughTheDosdevicesLinks) {
  HostServices& host = NativeHost();
  ASSERT_TRUE(host.CreateDirectoryA("C:\\Games"));
  // The parent is spelled "games" but exists as "Games"; it must be found, not made a second time,
  // as the listing of the root below confirms.
  ASSERT_TRUE(host.CreateDirectoryA("c:/games/Mirelune"));
  ASSERT_TRUE(WriteFileBytes("C:\\GAMES\\mirelune\\Save.dat", "save"));
  EXPECT_EQ(ReadFileBytes(prefix_ + "/drive_c/Games/Mirelune/Save.dat"), std::string("save"));
  EXPECT_EQ(ReadFileBytes("c:\\games\\MIRELUNE\\save.DAT"), std::string("save"));
  // Followed natively, the two '..' steps would lead from drive_c past the prefix into the temp
  // folder, which has no Games.
  EXPECT_EQ(ReadFileBytes("C:\\..\\..\\Games\\Mirelune\\Save.dat"), std::string("save")) << "never above the drive";

  SearchOutcome root = FindAll("C:\\*");
  ASSERT_TRUE(root.found);
  EXPECT_EQ(root.entries, (std::vector<FoundEntry>{{"Games", true}})) << "no . and .. in a drive's root";
  SearchOutcome folder = FindAll("C:\\Games\\*");
  EXPECT_EQ(folder.entries, (std::vector<FoundEntry>{{".", true}, {"..", true}, {"Mirelune", true}}));
  // A path that ends in a separator holds no name to search for, so even an existing root gives
  // file not found.
  EXPECT_EQ(FindAll("C:\\").error, w::kErrorFileNotFound);
}

TEST_F(WinePrefixTest, DriveWithoutALinkIsAMissingPath) {
  EXPECT_EQ(TryOpen("Q:\\x.txt", w::kGenericRead, w::kFileShareRead, w::kOpenExisting).error, w::kErrorPathNotFound);
  EXPECT_EQ(FindAll("Q:\\*").error, w::kErrorPathNotFound);
  // The link exists but its target, prefix_/nowhere, does not; kCreateAlways must not make the
  // missing folder.
  fs::create_directory_symlink("../nowhere", prefix_ + "/dosdevices/d:");
  EXPECT_EQ(TryOpen("D:\\x.txt", w::kGenericWrite, 0, w::kCreateAlways).error, w::kErrorPathNotFound);
}

// Paths on a drive whose folders are spelled as on disk take a shorter road
// than the others; both give the same answers.
TEST_F(WinePrefixTest, DrivePathsAnswerAlikeWhateverTheirSpelling) {
  fs::create_directories(prefix_ + "/drive_c/Games/Mirelune");
  ASSERT_TRUE(WriteFileBytes(prefix_ + "/drive_c/Games/Mirelune/Save.dat", "save"));
  fs::create_directory_symlink("../nowhere", prefix_ + "/dosdevices/d:");
  // The errors depend on which part fails: a missing last name gives file not found, while a
  // missing folder, a file used as a folder, or a drive that leads nowhere gives path not found.
  const struct {
    const char* path;
    bool opened;
    uint32_t error;
    const char* found;  // the name a search for the path finds, "" for none
  } cases[] = {
      {"C:\\Games\\Mirelune\\Save.dat", true, 0, "Save.dat"},
      {"C:/Games/Mirelune/Save.dat", true, 0, "Save.dat"},
      {"c:\\games\\MIRELUNE\\save.dat", true, 0, "Save.dat"},
      {"C:\\Games\\Mirelune\\SAVE.DAT", true, 0, "Save.dat"},
      {"C:\\Games\\Mirelune\\missing.dat", false, w::kErrorFileNotFound, ""},
      {"C:\\Games\\Missing\\Save.dat", false, w::kErrorPathNotFound, ""},
      {"C:\\Games\\Mirelune\\Save.dat\\x.dat", false, w::kErrorPathNotFound, ""},
      {"D:\\Games\\Mirelune\\Save.dat", false, w::kErrorPathNotFound, ""},
      {"Q:\\Games\\Mirelune\\Save.dat", false, w::kErrorPathNotFound, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const OpenOutcome open = TryOpen(c.path, w::kGenericRead, w::kFileShareRead, w::kOpenExisting);
    EXPECT_EQ(open.opened, c.opened);
    EXPECT_EQ(open.error, c.error);
    if (c.opened) {
      EXPECT_EQ(ReadFileBytes(c.path), std::string("save"));
    }
    const SearchOutcome search = FindAll(c.path);
    EXPECT_EQ(search.found, *c.found != '\0');
    if (search.found) {
      // The search reports the name as it is on disk, so looking for SAVE.DAT gives Save.dat.
      EXPECT_EQ(search.entries, (std::vector<FoundEntry>{{c.found, false}}));
    }
  }
  // A file made under a drive path lands in the drive's folder, once.
  ASSERT_TRUE(WriteFileBytes("C:\\Games\\Mirelune\\New.dat", "new"));
  EXPECT_EQ(ReadFileBytes(prefix_ + "/drive_c/Games/Mirelune/New.dat"), std::string("new"));
  // kCreateNew must see New.dat behind the other spelling; a case-sensitive check would make a
  // second file.
  EXPECT_EQ(TryOpen("c:\\games\\mirelune\\NEW.DAT", w::kGenericWrite, 0, w::kCreateNew).error, w::kErrorFileExists);
}

TEST_F(WinePrefixTest, PrefixComesFromTheSetterThenTheEnvironmentThenHome) {
  EXPECT_EQ(posix::WinePrefix(), prefix_);
  // As long as a prefix is set it hides the environment, so it is cleared for the steps below and
  // put back at the end.
  posix::SetWinePrefix("");
  {
    ScopedEnvironment wine("WINEPREFIX", "/opt/prefix");
    EXPECT_EQ(posix::WinePrefix(), "/opt/prefix");
  }
  {
    // An empty WINEPREFIX counts as not set, so the choice falls through to .wine under HOME.
    ScopedEnvironment wine("WINEPREFIX", "");
    ScopedEnvironment home("HOME", "/home/player");
    EXPECT_EQ(posix::WinePrefix(), "/home/player/.wine");
  }
  posix::SetWinePrefix(prefix_);
}

constexpr char kProductKey[] = "SOFTWARE\\Tavenor\\Mirelune";
constexpr char kWindowsKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// What the front end does: "Directory" of the product key when the key
// exists, else "ProgramFilesDir" (the caller then appends its subfolder).
struct InstallFolderSource {
  // Kept apart from directory, because the key can exist without a usable value and the caller
  // falls back only when the key is absent.
  bool productKey;
  std::optional<std::string> directory;
  std::optional<std::string> programFiles;
};

InstallFolderSource ReadInstallFolderSource() {
  return {posix::MachineRegistryKeyExists(kProductKey), posix::ReadMachineRegistryString(kProductKey, "Directory"),
          posix::ReadMachineRegistryString(kWindowsKey, "ProgramFilesDir")};
}

TEST_F(WinePrefixTest, InstallFolderValuesWithEachFallback) {
  // The C++ literal halves the backslashes once and the registry format halves them again: four
  // here are two in the file and one in the key name.
  const std::string windowsKey =
      "[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1\n\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n\n";
  struct Case {
    const char* name;
    std::optional<std::string> registry;  // nothing: no system.reg
    bool productKey;
    std::optional<std::string> directory;
    std::optional<std::string> programFiles;
  };
  // In the first row \x30df and \x30ec come back as the CP932 pairs 83 7E and 83 8C. In the last
  // row \xe9 has no CP932 form, so the directory is absent although its key exists.
  const Case cases[] = {
      {"product installed",
       windowsKey + "[Software\\\\Tavenor\\\\Mirelune] 2\n\"Directory\"=\"D:\\\\Games\\\\\\x30df\\x30ec\\\\\"\n",
       true, std::string("D:\\Games\\\x83\x7E\x83\x8C\\"), std::string("C:\\Program Files")},
      {"product key without the value", windowsKey + "[Software\\\\Tavenor\\\\Mirelune] 2\n", true, std::nullopt,
       std::string("C:\\Program Files")},
      {"no product key", windowsKey, false, std::nullopt, std::string("C:\\Program Files")},
      {"neither key", std::string("[Software\\\\Other] 1\n"), false, std::nullopt, std::nullopt},
      {"no registry file", std::nullopt, false, std::nullopt, std::nullopt},
      {"value without a CP932 form",
       "[Software\\\\Tavenor\\\\Mirelune] 2\n\"Directory\"=\"C:\\\\\\xe9t\\xe9\\\\\"\n", true, std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Without this the case with no registry would read the file left by the case before it.
    fs::remove(prefix_ + "/system.reg");
    if (c.registry) WriteRegistry(*c.registry);
    InstallFolderSource source = ReadInstallFolderSource();
    EXPECT_EQ(source.productKey, c.productKey) << c.name;
    EXPECT_EQ(source.directory, c.directory) << c.name;
    EXPECT_EQ(source.programFiles, c.programFiles) << c.name;
  }
}

}  // namespace
}  // namespace mirelune::testing
