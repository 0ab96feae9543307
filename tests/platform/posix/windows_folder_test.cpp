// The Windows form of a native folder through a prefix's drive links, made by
// the test: C: as Wine makes it, a second drive D:, the catch-all Z:, and links
// that lead into a drive, loop, or lead nowhere.

#include "platform/posix/windows_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace mirelune::posix {
namespace {

namespace fs = std::filesystem;

// Builds a Wine prefix in a temp folder and checks the drive path that WindowsFormOfFolder gives
// for native folders in and around it. The links compete on purpose: z: covers the whole file
// system while c: and d: cover deeper folders, so the letter in the result shows which link won.
// Links that loop, dangle or end at a device stand beside them and must not disturb the answer.
// The outcome depends on what is on disk, so tests add or remove links and folders before they
// ask.
class WindowsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.Root();
    root_.pop_back();
    prefix_ = root_ + "/pfx";
    fs::create_directories(prefix_ + "/dosdevices");
    fs::create_directories(prefix_ + "/drive_c/Games/Mirelune");
    fs::create_directories(root_ + "/games/Mirelune");
    fs::create_directories(root_ + "/elsewhere/Mirelune");
    // A relative target is resolved from the folder that holds the link, so this leads from
    // dosdevices to drive_c.
    Link("../drive_c", "c:");
    Link(root_ + "/games", "d:");
    Link("/", "z:");
    Link(prefix_ + "/dosdevices/q:", "q:");  // loops: no drive
    Link(root_ + "/gone", "r:");              // leads nowhere: no drive
    Link("/dev/null", "s:");                  // not a folder: no drive
    fs::create_directory_symlink(prefix_ + "/drive_c/Games/Mirelune", root_ + "/game-link");
    fs::create_directory_symlink(root_ + "/elsewhere/Mirelune", prefix_ + "/drive_c/Games/Moved");
  }

  // Creating a symlink does not need its target to exist, which is what lets the looping and
  // dangling drives be made.
  void Link(const std::string& target, const std::string& name) {
    fs::create_symlink(target, prefix_ + "/dosdevices/" + name);
  }

  // The Z: form of a native path below the test's folder.
  std::string ThroughRoot(const std::string& below) {
    std::string windows = "Z:";
    // The z: link leads to "/", so the whole native path follows the letter: root_ "/tmp/t" with
    // below "/games" gives "Z:\tmp\t\games" before the last separator is added.
    for (char c : root_ + below) windows += c == '/' ? '\\' : c;
    return windows + "\\";
  }

  mirelune::testing::TempDir dir_;
  std::string root_;
  std::string prefix_;
};

TEST_F(WindowsFolderTest, TheDeepestDriveNamesTheFolder) {
  struct Case {
    const char* name;
    std::string folder;
    std::string windows;
    bool rootDrive;
  };
  // The two link rows differ: game-link lies outside drive_c and is followed into it, while
  // Games/Moved keeps its place on C: although its target is elsewhere.
  const Case cases[] = {
      {"in drive_c", prefix_ + "/drive_c/Games/Mirelune", "C:\\Games\\Mirelune\\", false},
      {"with a trailing separator", prefix_ + "/drive_c/Games/Mirelune/", "C:\\Games\\Mirelune\\", false},
      {"through the drive link", prefix_ + "/dosdevices/c:/Games/Mirelune", "C:\\Games\\Mirelune\\", false},
      {"dots on the way", prefix_ + "/drive_c/./Games//Mirelune", "C:\\Games\\Mirelune\\", false},
      {"drive_c itself", prefix_ + "/drive_c", "C:\\", false},
      {"not made yet", prefix_ + "/drive_c/Games/New/Sub", "C:\\Games\\New\\Sub\\", false},
      {"a second drive", root_ + "/games/Mirelune", "D:\\Mirelune\\", false},
      {"only the root drive", root_ + "/elsewhere/Mirelune", ThroughRoot("/elsewhere/Mirelune"), true},
      {"a link into drive_c", root_ + "/game-link", "C:\\Games\\Mirelune\\", false},
      {"a link inside drive_c to elsewhere", prefix_ + "/drive_c/Games/Moved", "C:\\Games\\Moved\\", false},
      {"'..' on the way", root_ + "/games/../pfx/drive_c/Games", "C:\\Games\\", false},
  };
  for (const Case& c : cases) {
    WindowsFolder folder = WindowsFormOfFolder(prefix_, c.folder);
    ASSERT_TRUE(folder.found) << c.name << ": " << folder.why;
    EXPECT_EQ(folder.windowsUtf8, c.windows) << c.name;
    // The links are named in lower case, but the letter reported is upper case.
    EXPECT_EQ(folder.drive, c.windows[0]) << c.name;
    EXPECT_EQ(folder.rootDrive, c.rootDrive) << c.name;
  }
}

TEST_F(WindowsFolderTest, TwoLinksToOneFolderGiveTheFirstLetter) {
  // Made in the order e:, b:, so that neither the order of creation nor the older c: can pass for
  // the alphabetical choice.
  Link("../drive_c", "e:");
  Link("../drive_c", "b:");
  EXPECT_EQ(WindowsFormOfFolder(prefix_, prefix_ + "/drive_c/Games").windowsUtf8, "B:\\Games\\");
}

TEST_F(WindowsFolderTest, NoWindowsFormSaysWhy) {
  // With z: in place the folders outside drive_c and games would still have a form through the
  // root drive.
  fs::remove(prefix_ + "/dosdevices/z:");
  fs::create_directories(root_ + "/bare/dosdevices");
  fs::create_directories(root_ + "/elsewhere/a:b");
  fs::create_directories(prefix_ + "/drive_c/trailing.");
  fs::create_directories(prefix_ + "/drive_c/back\\slash");
  struct Case {
    const char* name;
    std::string prefix;
    std::string folder;
    const char* why;
  };
  // In the '..' row the path climbs from drive_c through pfx to root_, so it ends outside the
  // drives and the reason is the missing drive, not the colon in "a:b".
  const Case cases[] = {
      {"outside every drive", prefix_, root_ + "/elsewhere/Mirelune", "lies on no drive of the Wine prefix"},
      {"no prefix folder", root_ + "/none", prefix_ + "/drive_c", "there is no Wine prefix at"},
      {"no prefix at all", "", prefix_ + "/drive_c", "there is no Wine prefix"},
      {"a prefix without drives", root_ + "/bare", prefix_ + "/drive_c", "has no drive links"},
      {"'..' out of every drive", prefix_, prefix_ + "/drive_c/../../elsewhere/a:b", "lies on no drive"},
      {"a trailing dot", prefix_, prefix_ + "/drive_c/trailing.", "cannot be a Windows name"},
      {"a backslash in a name", prefix_, prefix_ + "/drive_c/back\\slash", "cannot be a Windows name"},
  };
  for (const Case& c : cases) {
    WindowsFolder folder = WindowsFormOfFolder(c.prefix, c.folder);
    EXPECT_FALSE(folder.found) << c.name << ": " << folder.windowsUtf8;
    EXPECT_NE(folder.why.find(c.why), std::string::npos) << c.name << ": " << folder.why;
  }
  // The same name now lies on C:, so this time the name itself is the reason.
  fs::create_directories(prefix_ + "/drive_c/a:b");
  WindowsFolder colon = WindowsFormOfFolder(prefix_, prefix_ + "/drive_c/a:b");
  EXPECT_FALSE(colon.found);
  EXPECT_NE(colon.why.find("\"a:b\" cannot be a Windows name"), std::string::npos) << colon.why;
}

}  // namespace
}  // namespace mirelune::posix
