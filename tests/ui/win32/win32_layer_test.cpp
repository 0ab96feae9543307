// The Win32 window layer's registry reading and code page, on the system's
// own calls (no window is needed): what the dialog logic gets for each kind
// of stored value.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "ui/win32/win32_window_layer.h"
#include "ui/install_folder.h"

namespace mirelune::testing {
namespace {

constexpr char kTestKey[] = "SOFTWARE\\Tavenor\\MireluneUiLayerTest";

// A key of the test's own in one view of the registry, removed afterwards.
class ScratchKey {
 public:
  // The view flag is added to the access rights; 0 leaves the choice to the program's own view.
  // Writing under HKEY_LOCAL_MACHINE normally needs administrator rights, so a test checks Valid
  // before relying on the key.
  explicit ScratchKey(REGSAM view = 0) : view_(view) {
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key_, nullptr);
  }
  // Deletes through the same view the key was created in; otherwise the key of the other view
  // would be addressed.
  ~ScratchKey() {
    if (key_ != nullptr) RegCloseKey(key_);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kTestKey, view_, 0);
  }
  // The size stored is exactly data.size(), so text must bring its own terminating zero.
  bool Set(const char* name, DWORD type, const std::string& data) {
    return RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  }
  bool Valid() const { return key_ != nullptr; }

 private:
  REGSAM view_;
  HKEY key_ = nullptr;
};

// One stored value, whether the layer is expected to read it, and the text the dialog logic should
// make of it, if any.
struct ValueCase {
  const char* name;
  DWORD type;
  std::string stored;
  bool read;
  std::optional<std::string> text;
};

TEST(Win32WindowLayer, RegistryValuesAsTheDialogSeesThem) {
  ScratchKey key;
  ASSERT_TRUE(key.Valid());
  // The length cases sit on either side of the limit: 127 characters and the zero make 128 bytes
  // and are read, while 128 and the zero make 129 and are not. Values of other types are read but
  // give no text, even when the bytes look like a path.
  const ValueCase cases[] = {
      {"WithBackslash", REG_SZ, std::string("D:\\Games\\M\\") + '\0', true, "D:\\Games\\M\\"},
      {"Exactly128", REG_SZ, std::string(127, 'x') + '\0', true, std::string(127, 'x')},
      {"TooLong", REG_SZ, std::string(128, 'x') + '\0', false, std::nullopt},
      {"Dword", REG_DWORD, std::string("\x01\0\0\0", 4), true, std::nullopt},
      {"Binary", REG_BINARY, std::string("D:\\X\\") + '\0', true, std::nullopt},
  };
  win32ui::Win32WindowLayer layer(GetModuleHandleW(nullptr));
  for (const ValueCase& c : cases) {
    ASSERT_TRUE(key.Set(c.name, c.type, c.stored)) << c.name;
    ui::RegistryValue value = layer.ReadMachineValue(kTestKey, c.name, ui::kRegistryValueLimit);
    EXPECT_TRUE(value.keyOpened) << c.name;
    EXPECT_EQ(value.valueRead, c.read) << c.name;
    EXPECT_EQ(ui::RegistryText(value), c.text) << c.name;
  }
  // A missing value and a missing key must stay distinguishable: the key opens in the first case
  // and not in the second.
  ui::RegistryValue missing = layer.ReadMachineValue(kTestKey, "Missing", ui::kRegistryValueLimit);
  EXPECT_TRUE(missing.keyOpened);
  EXPECT_FALSE(missing.valueRead);
  ui::RegistryValue noKey = layer.ReadMachineValue("SOFTWARE\\Tavenor\\NoSuchKey", "Directory", 128);
  EXPECT_FALSE(noKey.keyOpened);
}

TEST(Win32WindowLayer, OwnViewFirstThenThe32BitView) {
  win32ui::Win32WindowLayer layer(GetModuleHandleW(nullptr));
  const std::string own = std::string("C:\\Own\\") + '\0';
  const std::string legacy = std::string("C:\\Legacy\\") + '\0';
  {
    // Only where a 32-bit installer writes it.
    ScratchKey key32(KEY_WOW64_32KEY);
    ASSERT_TRUE(key32.Valid());
    ASSERT_TRUE(key32.Set("Directory", REG_SZ, legacy));
    EXPECT_EQ(ui::RegistryText(layer.ReadMachineValue(kTestKey, "Directory", 128)), "C:\\Legacy\\");
    // In both views: the program's own wins.
    ScratchKey key64(KEY_WOW64_64KEY);
    // key32 still exists here, so the next read finds a value in both views and has to choose.
    ASSERT_TRUE(key64.Set("Directory", REG_SZ, own));
    EXPECT_EQ(ui::RegistryText(layer.ReadMachineValue(kTestKey, "Directory", 128)), "C:\\Own\\");
  }
}

TEST(Win32WindowLayer, LeadBytesFollowTheAnsiCodePage) {
  win32ui::Win32WindowLayer layer(GetModuleHandleW(nullptr));
  // Lead bytes depend on the system's ANSI code page, so the values below hold only for 932.
  if (GetACP() != 932) GTEST_SKIP() << "needs code page 932";
  EXPECT_TRUE(layer.IsAnsiLeadByte(0x95));
  EXPECT_TRUE(layer.IsAnsiLeadByte(0x83));
  // In code page 932 the backslash value 0x5C can also be the second byte of a character, as in
  // 0x95 0x5C, but it never starts one.
  EXPECT_FALSE(layer.IsAnsiLeadByte('\\'));
  EXPECT_FALSE(layer.IsAnsiLeadByte(0xB1));  // half-width katakana
}

TEST(Win32WindowLayer, StringsAndIconComeFromTheProgramsResources) {
  win32ui::Win32WindowLayer layer(GetModuleHandleW(nullptr));
  EXPECT_EQ(layer.LoadAnsiString(3), "SOFTWARE\\Tavenor\\Mirelune");
  // A number without a string gives empty text.
  EXPECT_EQ(layer.LoadAnsiString(999), "");
  EXPECT_NE(layer.LoadProgramIcon(141), nullptr);
}

}  // namespace
}  // namespace mirelune::testing
