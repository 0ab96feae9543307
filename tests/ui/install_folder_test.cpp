// The install-folder field: its first text from the registry or the default,
// and the text the folder browser leaves in it.

#include <gtest/gtest.h>

#include "host/shift_jis_bytes.h"
#include "tests/ui/fake_window_layer.h"
#include "tests/ui/ui_test_support.h"
#include "ui/dialog_texts.h"
#include "ui/install_folder.h"
#include "ui/update_dialog.h"
#include "ui/window_messages.h"

namespace mirelune::testing {
namespace {

namespace msg = ui::msg;

// Must equal the product key string the fake layer starts with, or the values stored under it
// would never be looked up.
constexpr char kProductKey[] = "SOFTWARE\\Tavenor\\Mirelune";
constexpr char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegBinary = 3;

// Appends the terminating NUL that registry strings are stored with, and counts it in size():
// "D:\A\" becomes 6 bytes.
std::string Z(std::string text) { return text + '\0'; }

// Describes one registry value in three states: no key, a key without the value, or a key with a
// value of the given type and bytes.
struct StoredValue {
  bool keyPresent = false;
  bool valuePresent = false;
  uint32_t type = msg::kRegSz;
  std::string data;
};

StoredValue Sz(std::string text) { return {true, true, msg::kRegSz, Z(std::move(text))}; }
StoredValue KeyOnly() { return {true, false, 0, {}}; }
StoredValue NoKey() { return {}; }
// Stores the bytes as given, without adding a terminator, so cases can leave it out or put bytes
// after it.
StoredValue Raw(uint32_t type, std::string data) { return {true, true, type, std::move(data)}; }

struct InitialFolderCase {
  const char* name;
  StoredValue directory;
  StoredValue programFiles;
  std::string expected;
};

// Leaves the registry untouched for an absent key. Otherwise the key is created even without a
// value, because a missing key and a missing value are separate cases.
void Install(FakeWindowLayer& layer, const char* key, const char* value, const StoredValue& stored) {
  if (!stored.keyPresent) return;
  layer.SetRegistryKey(key);
  if (stored.valuePresent) layer.SetRegistryValue(key, value, stored.type, stored.data);
}

// The longest directory expected to be accepted: with its terminator it takes 128 bytes. The case
// with 128 characters takes 129 and falls back to Program Files.
const std::string k127(127, 'x');

// A usable Directory value is shown as stored, and no backslash is added. Otherwise the default
// subfolder is appended to the Program Files value, so "D:\PF" gives "D:\PF\Tavenor\Mirelune\",
// and "C:\Program Files" stands in when that value can't be used either. The DWORD data is built
// with an explicit length, since its NUL bytes would end a plain C string.
const InitialFolderCase kInitialFolderCases[] = {
    {"DirectoryWithBackslash", Sz("D:\\Games\\Mirelune\\"), NoKey(), "D:\\Games\\Mirelune\\"},
    {"DirectoryShownAsStoredWithoutBackslash", Sz("D:\\Games\\Mirelune"), NoKey(), "D:\\Games\\Mirelune"},
    {"DirectoryWinsOverProgramFiles", Sz("E:\\M\\"), Sz("C:\\Program Files"), "E:\\M\\"},
    {"ExpandStringTakenAsStored", Raw(msg::kRegExpandSz, Z("%X%\\M\\")), NoKey(), "%X%\\M\\"},
    {"DirectoryUpToItsTerminator", Raw(msg::kRegSz, Z("D:\\A\\") + "junk" + '\0'), NoKey(), "D:\\A\\"},
    {"EmptyDirectoryAsStored", Sz(""), NoKey(), ""},
    {"DirectoryOf127BytesFits", Sz(k127), NoKey(), k127},
    {"ShiftJisDirectoryBytesUnchanged", Sz("D:\\\x95\x5C\\"), NoKey(), "D:\\\x95\x5C\\"},
    {"NoProductKeyProgramFilesRead", NoKey(), Sz("C:\\Program Files"), "C:\\Program Files\\Tavenor\\Mirelune\\"},
    {"NoProductKeyOtherProgramFiles", NoKey(), Sz("D:\\Apps"), "D:\\Apps\\Tavenor\\Mirelune\\"},
    {"NeitherKey", NoKey(), NoKey(), "C:\\Program Files\\Tavenor\\Mirelune\\"},
    // The product key opens but "Directory" cannot be used: as if the key were absent.
    {"DirectoryMissing", KeyOnly(), Sz("D:\\PF"), "D:\\PF\\Tavenor\\Mirelune\\"},
    {"DirectoryNotAString", Raw(kRegDword, std::string("\x01\0\0\0", 4)), Sz("D:\\PF"), "D:\\PF\\Tavenor\\Mirelune\\"},
    {"DirectoryBinary", Raw(kRegBinary, Z("D:\\X\\")), Sz("D:\\PF"), "D:\\PF\\Tavenor\\Mirelune\\"},
    {"DirectoryTooLong", Sz(std::string(128, 'x')), Sz("D:\\PF"), "D:\\PF\\Tavenor\\Mirelune\\"},
    {"DirectoryWithoutTerminator", Raw(msg::kRegSz, "D:\\Games\\"), Sz("D:\\PF"), "D:\\PF\\Tavenor\\Mirelune\\"},
    {"DirectoryUnreadableNoProgramFilesKey", KeyOnly(), NoKey(), "C:\\Program Files\\Tavenor\\Mirelune\\"},
    // The Program Files key opens but its value cannot be used: "C:\Program Files" stands for it.
    {"ProgramFilesMissing", NoKey(), KeyOnly(), "C:\\Program Files\\Tavenor\\Mirelune\\"},
    {"ProgramFilesNotAString", NoKey(), Raw(kRegDword, std::string("\0\0\0\0", 4)), "C:\\Program Files\\Tavenor\\Mirelune\\"},
    {"ProgramFilesTooLong", NoKey(), Sz(std::string(200, 'p')), "C:\\Program Files\\Tavenor\\Mirelune\\"},
    {"ProgramFilesWithoutTerminator", NoKey(), Raw(msg::kRegSz, "D:\\PF"), "C:\\Program Files\\Tavenor\\Mirelune\\"},
};

class InitialFolderTest : public ::testing::TestWithParam<InitialFolderCase> {};

TEST_P(InitialFolderTest, FieldShowsTheExpectedText) {
  const InitialFolderCase& c = GetParam();
  FakeWindowLayer layer;
  // The layer has to be installed before the dialog is constructed, because the constructor
  // already takes its icon from it. Locals are destroyed in reverse order, so the dialog also goes
  // before the layer is removed.
  ScopedLayer scoped(layer);
  // The registry is filled before Create, which is when the field gets its first text.
  Install(layer, kProductKey, "Directory", c.directory);
  Install(layer, kCurrentVersion, "ProgramFilesDir", c.programFiles);

  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  EXPECT_EQ(layer.Control(IDC_FOLDER_EDIT).text, c.expected);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Registry, InitialFolderTest, ::testing::ValuesIn(kInitialFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InitialFolder, MissingProductKeyStringReadsNoProductValue) {
  FakeWindowLayer layer;
  ScopedLayer scoped(layer);
  // An empty string is also what the layer returns for an id it doesn't have. The value stored
  // under the real key must then stay unread, and with no Program Files key either, the built-in
  // default is expected.
  layer.SetString(IDS_PRODUCT_KEY, "");
  layer.SetRegistryValue(kProductKey, "Directory", msg::kRegSz, Z("D:\\Never\\"));
  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  EXPECT_EQ(layer.Control(IDC_FOLDER_EDIT).text, "C:\\Program Files\\Tavenor\\Mirelune\\");
}

TEST(InitialFolder, InitialisationSetsBothIconsAndBindsTheProgressBar) {
  FakeWindowLayer layer;
  ScopedLayer scoped(layer);
  CUpdateDlg dlg;
  // Checked before Create: the icon belongs to the constructor and needs no window.
  EXPECT_EQ(dlg.m_hIcon, layer.ProgramIcon());
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  EXPECT_EQ(layer.IconLog(), (std::vector<std::string>{"big:program", "small:program"}));
  EXPECT_NE(dlg.m_progress.m_hWnd, nullptr);
  // The fake layer returns the same address for a control as long as the dialog lives, so equal
  // handles mean the bar is bound to the right control.
  EXPECT_EQ(dlg.m_progress.m_hWnd, layer.GetDlgItem(layer.Dialog(), IDC_PROGRESS));
  // Nothing else changes: no message, the registry only read.
  EXPECT_TRUE(layer.Boxes().empty());
  // Destroying the window must also unbind the progress bar, so that no handle to a dead control
  // remains.
  dlg.DestroyWindow();
  EXPECT_EQ(dlg.m_progress.m_hWnd, nullptr);
}

// --- The folder browser --------------------------------------------------

struct BrowseCase {
  const char* name;
  std::string fieldBefore;
  ui::BrowseOutcome outcome;
  std::string path;
  std::string expected;
};

using ui::BrowseOutcome;
// Both sides of the MAX_PATH limit of 260 bytes. A path of 258 bytes, a backslash and the
// terminator fill it exactly; a path of 259 has no room for the backslash and is expected
// unchanged.
const std::string k258(258, 'd');
const std::string k259(259, 'd');

// A chosen path gets a backslash unless it ends with one or is empty. The byte 5C can also be the
// second half of a Shift-JIS character: after 95 it belongs to a kanji, so a separator is still
// added, while 95 5C 5C already ends with a real one. The other outcomes must leave the field as
// it was.
const BrowseCase kBrowseCases[] = {
    {"DriveRootKeepsOneBackslash", "C:\\Old\\", BrowseOutcome::kChosen, "D:\\", "D:\\"},
    {"FolderGetsOneBackslash", "C:\\Old\\", BrowseOutcome::kChosen, "D:\\Games", "D:\\Games\\"},
    {"FileGetsOneBackslash", "C:\\Old\\", BrowseOutcome::kChosen, "D:\\Games\\readme.txt", "D:\\Games\\readme.txt\\"},
    {"KanjiEndingIn5CGetsOne", "C:\\Old\\", BrowseOutcome::kChosen, "D:\\\x95\x5C", "D:\\\x95\x5C\\"},          // 表
    {"KatakanaEndingIn5CGetsOne", "C:\\Old\\", BrowseOutcome::kChosen, "D:\\\x83\x5C", "D:\\\x83\x5C\\"},       // ソ
    {"SecondKanjiEndingIn5CGetsOne", "C:\\Old\\", BrowseOutcome::kChosen, "D:\\\x94\x5C", "D:\\\x94\x5C\\"},    // 能
    {"KanjiThenBackslashKeepsIt", "C:\\Old\\", BrowseOutcome::kChosen, "D:\\\x95\x5C\\", "D:\\\x95\x5C\\"},
    {"HalfWidthKanaIsSingleByte", "C:\\Old\\", BrowseOutcome::kChosen, "D:\\\xB1\\", "D:\\\xB1\\"},
    {"LoneLeadByteAtTheEnd", "C:\\Old\\", BrowseOutcome::kChosen, "D:\\\x95", "D:\\\x95\\"},
    {"PathFilling258BytesGetsTheBackslash", "C:\\Old\\", BrowseOutcome::kChosen, k258, k258 + "\\"},
    {"PathFilling259BytesIsNotOverflowed", "C:\\Old\\", BrowseOutcome::kChosen, k259, k259},
    {"EmptyPathEmptiesTheField", "C:\\Old\\", BrowseOutcome::kChosen, "", ""},
    {"CancelChangesNothing", "D:\\Edited by hand", BrowseOutcome::kCancelled, "", "D:\\Edited by hand"},
    {"NoFileSystemPathKeepsTheText", "C:\\Old\\", BrowseOutcome::kChosenNoPath, "Control Panel", "C:\\Old\\"},
    {"BrowserUnavailableDoesNothing", "C:\\Old\\", BrowseOutcome::kUnavailable, "", "C:\\Old\\"},
};

class BrowseTest : public ::testing::TestWithParam<BrowseCase> {};

TEST_P(BrowseTest, FieldAfterTheBrowser) {
  const BrowseCase& c = GetParam();
  FakeWindowLayer layer;
  ScopedLayer scoped(layer);
  ScopedMainWindow app;
  CUpdateDlg dlg;
  // Makes the dialog the application's main window, which the browser is expected to have as its
  // owner.
  app.Set(&dlg);
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  // Set after Create, which would otherwise overwrite it with the initial folder.
  layer.SetDlgItemText(layer.Dialog(), IDC_FOLDER_EDIT, c.fieldBefore);
  layer.SetBrowseResult({c.outcome, c.path});

  layer.Click(IDC_BROWSE);

  EXPECT_EQ(layer.Control(IDC_FOLDER_EDIT).text, c.expected);
  // Stops the test here when the browser wasn't opened exactly once, as the next step indexes the
  // list.
  ASSERT_EQ(layer.BrowseCalls().size(), 1u);
  const FakeBrowseCall call = layer.BrowseCalls()[0];
  EXPECT_EQ(call.owner, layer.Dialog());  // the application's main window
  EXPECT_EQ(call.title, ui::texts::kBrowseTitle);
  // Compared with the literal too, so that a change to the shared constant itself is noticed.
  EXPECT_EQ(call.title, "インストールフォルダの選択");
  // The browser opens on the field's text, trailing backslash included.
  EXPECT_EQ(call.initialSelection, c.fieldBefore);
}

INSTANTIATE_TEST_SUITE_P(Browser, BrowseTest, ::testing::ValuesIn(kBrowseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Browse, ReadsAtMost255BytesOfTheField) {
  FakeWindowLayer layer;
  ScopedLayer scoped(layer);
  CUpdateDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_UPDATE_DIALOG));
  // Longer than the read: of the 300 bytes, 255 are expected to reach the browser as its initial
  // selection.
  layer.SetDlgItemText(layer.Dialog(), IDC_FOLDER_EDIT, std::string(300, 'f'));
  layer.SetBrowseResult({BrowseOutcome::kCancelled, ""});
  layer.Click(IDC_BROWSE);
  ASSERT_EQ(layer.BrowseCalls().size(), 1u);
  EXPECT_EQ(layer.BrowseCalls()[0].initialSelection, std::string(255, 'f'));
}

struct SeparatorCase {
  std::string path;
  bool endsWithSeparator;
};

// The path has to be walked from its start, because the byte before the last one doesn't settle
// the matter. In 81 81 5C the first two bytes form one character, so the 5C is a separator,
// although 81 is also a lead byte. In 61 95 5C the last two form a character, so there is none. E0
// and FC bound the upper range of lead bytes, and A0 lies outside both ranges.
TEST(EndsWithSeparator, LooksAtTheLastCharacter) {
  const SeparatorCase cases[] = {
      {"", false},          {"\\", true},         {"D:\\", true},
      {"D:", false},        {"\x95\x5C", false},  {"\x95\x5C\\", true},
      {"a\x95\x5C", false}, {"\x95", false},      {"\x81\x81\\", true},
      {"\xE0\x5C", false},  {"\xFC\x5C", false},  {"\xA0\\", true},
  };
  auto shiftJis = [](uint8_t b) { return shift_jis::IsLeadByte(b); };
  for (const SeparatorCase& c : cases) {
    EXPECT_EQ(ui::EndsWithSeparator(c.path, shiftJis), c.endsWithSeparator) << c.path;
  }
}

}  // namespace
}  // namespace mirelune::testing
