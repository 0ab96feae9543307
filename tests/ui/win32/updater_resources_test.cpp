// The resources of updater.exe, compiled into this test program from the same
// script: the dialog template byte for byte as the user gets it, the icon,
// the string table, the version block and the manifest.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/resource.h"

namespace {

// Reads a DLGTEMPLATEEX and its items.
class TemplateReader {
 public:
  // Keeps the start beside the moving position, since AlignDword measures its padding from the
  // start of the template.
  explicit TemplateReader(const BYTE* data) : p_(data), start_(data) {}
  // Copied with memcpy because strings of varying length come before later fields, so a field's
  // address need not suit its type.
  WORD Word() { WORD v; std::memcpy(&v, p_, 2); p_ += 2; return v; }
  DWORD Dword() { DWORD v; std::memcpy(&v, p_, 4); p_ += 4; return v; }
  short Short() { return static_cast<short>(Word()); }
  BYTE Byte() { return *p_++; }
  // Takes 16-bit units up to the terminating zero and steps past it, so even an empty string uses
  // up two bytes.
  std::wstring String() {
    std::wstring text;
    for (WORD c = Word(); c != 0; c = Word()) text += static_cast<wchar_t>(c);
    return text;
  }
  // A string or, after 0xFFFF, an ordinal written as "#n".
  std::wstring StringOrOrdinal() {
    // The first word is only peeked at, so that String can read it again when it is an ordinary
    // character. The words 0xFFFF 0x0080 give "#128".
    WORD first;
    std::memcpy(&first, p_, 2);
    if (first == 0xFFFF) {
      p_ += 2;
      return L"#" + std::to_wstring(Word());
    }
    return String();
  }
  // Item records begin on four-byte boundaries counted from the template's start: at offset 70 two
  // bytes are skipped, at offset 72 none.
  void AlignDword() {
    while ((p_ - start_) % 4 != 0) ++p_;
  }
  void Skip(size_t bytes) { p_ += bytes; }

 private:
  const BYTE* p_;
  const BYTE* start_;
};

// One control as the template describes it, with position and size in dialog units.
struct ExpectedItem {
  DWORD id;
  std::wstring windowClass;
  std::wstring text;
  short x, y, cx, cy;
  DWORD style;
};

// Makes text printable for the trace message; a character outside ASCII becomes a question mark.
std::string Narrow(const std::wstring& wide) {
  std::string out;
  for (wchar_t c : wide) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

// The null module means the running test program itself. The memory returned belongs to that
// module and is not to be freed. When nothing is found the result is null and size keeps the value
// the caller gave it.
const void* Resource(LPCWSTR type, LPCWSTR name, DWORD* size) {
  HRSRC found = FindResourceW(nullptr, name, type);
  if (found == nullptr) return nullptr;
  *size = SizeofResource(nullptr, found);
  return LockResource(LoadResource(nullptr, found));
}

TEST(UpdaterResources, DialogTemplateIsExactlyTheUpdateDialog) {
  DWORD size = 0;
  // Type 5 is RT_DIALOG.
  auto* data = static_cast<const BYTE*>(Resource(MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(IDD_UPDATE_DIALOG), &size));
  ASSERT_NE(data, nullptr);
  // Each read moves the position on, so the reads below must stay in the order of the template's
  // fields; one left out would shift every later value.
  TemplateReader t(data);
  EXPECT_EQ(t.Word(), 1);       // dlgVer: an extended template
  EXPECT_EQ(t.Word(), 0xFFFF);  // signature
  EXPECT_EQ(t.Dword(), 0u);     // help ID
  EXPECT_EQ(t.Dword(), static_cast<DWORD>(WS_EX_APPWINDOW));
  EXPECT_EQ(t.Dword(), static_cast<DWORD>(WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT));
  // The count stands ahead of the position and size, but it is needed only when the items are
  // reached, after the font.
  WORD items = t.Word();
  EXPECT_EQ(t.Short(), 0);
  EXPECT_EQ(t.Short(), 0);
  EXPECT_EQ(t.Short(), 222);
  EXPECT_EQ(t.Short(), 83);
  EXPECT_EQ(t.StringOrOrdinal(), L"");  // no menu
  EXPECT_EQ(t.StringOrOrdinal(), L"");  // the standard dialog class
  EXPECT_EQ(t.String(), L"Mirelune \u30A2\u30C3\u30D7\u30C7\u30FC\u30C8");
  EXPECT_EQ(t.Word(), 9);  // points
  EXPECT_EQ(t.Word(), 0);  // weight
  EXPECT_EQ(t.Byte(), 0);  // not italic
  EXPECT_EQ(t.Byte(), DEFAULT_CHARSET);
  EXPECT_EQ(t.String(), L"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF");  // ＭＳ Ｐゴシック

  const DWORD child = WS_CHILD;
  // The order is that of the template, as the loop compares item by item. The ordinals #128, #129
  // and #130 are the predefined button, edit and static classes. OK and the progress bar lack
  // WS_VISIBLE and so start hidden.
  const ExpectedItem expected[] = {
      {IDOK, L"#128", L"OK", 165, 7, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_DISABLED},
      {IDCANCEL, L"#128", L"\uFF77\uFF6C\uFF9D\uFF7E\uFF99", 165, 61, 50, 15, child | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
      {IDC_FOLDER_EDIT, L"#129", L"", 7, 29, 185, 12, child | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL},
      {IDC_BROWSE, L"#128", L"\u53C2\u7167", 194, 27, 21, 15, child | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
      {0xFFFFFFFF, L"#130", L"\u300CMirelune\u300D\u306B\u30A2\u30C3\u30D7\u30C7\u30FC\u30C8\u3092\u884C\u3044\u307E\u3059",
       7, 13, 193, 10, child | WS_VISIBLE | WS_GROUP | SS_LEFT},
      {IDC_RUN, L"#128", L"\u5B9F\u884C", 115, 61, 50, 15, child | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
      {IDC_PROGRESS, L"msctls_progress32", L"Progress1", 7, 47, 208, 10, child | WS_BORDER},
  };
  // A mismatch has to end the test here, because with fewer items in the template the loop would
  // read past its last record.
  ASSERT_EQ(items, std::size(expected));
  for (const ExpectedItem& e : expected) {
    SCOPED_TRACE(Narrow(e.windowClass) + " " + std::to_string(e.id));
    t.AlignDword();
    EXPECT_EQ(t.Dword(), 0u);  // help ID
    EXPECT_EQ(t.Dword(), 0u);  // extended style
    EXPECT_EQ(t.Dword(), e.style);
    EXPECT_EQ(t.Short(), e.x);
    EXPECT_EQ(t.Short(), e.y);
    EXPECT_EQ(t.Short(), e.cx);
    EXPECT_EQ(t.Short(), e.cy);
    EXPECT_EQ(t.Dword(), e.id);
    // windres writes class names in capitals; window classes match without
    // regard to case, and the control created is the same.
    EXPECT_EQ(_wcsicmp(t.StringOrOrdinal().c_str(), e.windowClass.c_str()), 0);
    EXPECT_EQ(t.StringOrOrdinal(), e.text);
    // The length word is read first and then that many bytes are passed over, which leaves the
    // position ready for the next item's AlignDword.
    t.Skip(t.Word());  // creation data
  }
}

TEST(UpdaterResources, StringTableHoldsTheProductKeyAndDefaultSubfolder) {
  char text[256];
  // LoadStringA returns the number of characters copied, and 0 when the string does not exist.
  ASSERT_GT(LoadStringA(GetModuleHandleW(nullptr), IDS_PRODUCT_KEY, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "SOFTWARE\\Tavenor\\Mirelune");
  ASSERT_GT(LoadStringA(GetModuleHandleW(nullptr), IDS_DEFAULT_SUBFOLDER, text, sizeof(text)), 0);
  EXPECT_STREQ(text, "\\Tavenor\\Mirelune\\");
}

#pragma pack(push, 2)
// With two-byte packing the entry takes 14 bytes, as in the resource. Default alignment would pad
// it to 16, and the step from one entry to the next would be wrong.
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(UpdaterResources, IconGroupHas48And32And16PixelPicturesIn24BitColour) {
  DWORD size = 0;
  // Type 14 is RT_GROUP_ICON, a directory whose entries name the pictures; these are separate
  // resources of type 3, RT_ICON.
  auto* group = static_cast<const BYTE*>(Resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(IDR_MAINFRAME), &size));
  ASSERT_NE(group, nullptr);
  WORD count;
  // The count is the third word of the header, so the entries start at offset 6 and the second one
  // at 6 + 14 = 20.
  std::memcpy(&count, group + 4, 2);
  ASSERT_EQ(count, 3);
  std::vector<int> widths;
  for (WORD i = 0; i < count; ++i) {
    GroupIconEntry entry;
    std::memcpy(&entry, group + 6 + i * sizeof(GroupIconEntry), sizeof(entry));
    widths.push_back(entry.width);
    EXPECT_EQ(entry.width, entry.height);
    EXPECT_EQ(entry.bitCount, 24);
    DWORD pictureSize = 0;
    auto* picture = static_cast<const BITMAPINFOHEADER*>(
        Resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(entry.id), &pictureSize));
    ASSERT_NE(picture, nullptr);
    // The height is not compared with biHeight, because an icon picture counts its colour rows and
    // its mask rows together there.
    EXPECT_EQ(picture->biBitCount, 24);
    EXPECT_EQ(picture->biWidth, entry.width);
  }
  // The order of the pictures is checked along with their sizes.
  EXPECT_EQ(widths, (std::vector<int>{48, 32, 16}));
}

TEST(UpdaterResources, VersionBlockIsJapaneseWithVersion1100) {
  DWORD size = 0;
  const void* block = Resource(MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(VS_VERSION_INFO), &size);
  ASSERT_NE(block, nullptr);
  // VerQueryValue wants a writable copy.
  std::vector<BYTE> copy(static_cast<const BYTE*>(block), static_cast<const BYTE*>(block) + size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // VerQueryValueW hands back pointers into copy, so copy must live as long as they are used.
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // The high word is the major and the low word the minor number: 0x00010001 is 1.1, and with a
  // zero low part the version is 1.1.0.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010001u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  EXPECT_EQ(translation[0], 0x0411);  // Japanese
  wchar_t* fileVersion = nullptr;
  // The block's name is the language 0411 followed by the code page 04b0, which is 1200 (Unicode),
  // both in hexadecimal.
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\StringFileInfo\\041104b0\\FileVersion",
                             reinterpret_cast<void**>(&fileVersion), &length));
  EXPECT_EQ(std::wstring(fileVersion), L"1.1.0.0");
}

TEST(UpdaterResources, ManifestAsksForAdministratorRightsWithoutCommonControls6) {
  DWORD size = 0;
  auto* text = static_cast<const char*>(Resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1), &size));
  ASSERT_NE(text, nullptr);
  // Built with an explicit size, since the resource data need not end in a zero.
  std::string manifest(text, size);
  EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
  EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
  EXPECT_NE(manifest.find("type=\"win32\""), std::string::npos);
  EXPECT_NE(manifest.find("version=\"1.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest.find("processorArchitecture=\"*\""), std::string::npos);
  // The absence counts too: without a dependency on Common-Controls, Windows does not give the
  // program the version 6 controls.
  EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);
  EXPECT_EQ(manifest.find("dependency"), std::string::npos);
}

}  // namespace
