// The window layer's program resources, registry and folder browser on Win32.
// Paths stay bytes of the ANSI code page: the A calls throughout.

#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "platform/win32/win32_window_layer.h"

namespace mirelune::win32ui {

namespace {

struct RegistryKeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using RegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegistryKeyCloser>;

// The shell allocator and the item lists it owns.
struct MallocReleaser {
  void operator()(IMalloc* allocator) const { allocator->Release(); }
};
using ShellAllocator = std::unique_ptr<IMalloc, MallocReleaser>;

class ItemList {
 public:
  ItemList(IMalloc* allocator, LPITEMIDLIST list) : allocator_(allocator), list_(list) {}
  ~ItemList() {
    if (list_ != nullptr) allocator_->Free(list_);
  }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  LPITEMIDLIST get() const { return list_; }

 private:
  IMalloc* allocator_;
  LPITEMIDLIST list_;
};

std::string WideToAnsi(const std::wstring& wide) {
  if (wide.empty()) return {};
  int length = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                   nullptr, nullptr);
  std::string ansi(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()), ansi.data(), length, nullptr,
                      nullptr);
  return ansi;
}

}  // namespace

std::string Win32WindowLayer::LoadAnsiString(int id) {
  char buffer[512];
  int length = LoadStringA(module_, static_cast<UINT>(id), buffer, sizeof(buffer));
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

ui::RegistryValue Win32WindowLayer::ReadMachineValue(std::string_view keyPath, std::string_view valueName,
                                                     uint32_t byteLimit) {
  ui::RegistryValue result;
  std::string key(keyPath);
  std::string name(valueName);
  HKEY opened = nullptr;
  // The 32-bit view: where the product's installer and the earlier 32-bit
  // updater keep these values on 64-bit Windows.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS) {
    return result;
  }
  RegistryKey owner(opened);
  result.keyOpened = true;
  std::string data(byteLimit, '\0');
  DWORD type = 0;
  DWORD size = byteLimit;
  LSTATUS status = RegQueryValueExA(opened, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  if (status != ERROR_SUCCESS || size > byteLimit) return result;
  data.resize(size);
  result.valueRead = true;
  result.type = type;
  result.data = std::move(data);
  return result;
}

int CALLBACK BrowseCallbackProc(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData) {
  if (uMsg == BFFM_INITIALIZED && lpData != 0) {
    SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, lpData);
  }
  return 0;
}

ui::BrowseResult Win32WindowLayer::BrowseForFolder(WindowHandle owner, std::string_view titleUtf8,
                                                   const char* initialSelection) {
  IMalloc* rawAllocator = nullptr;
  if (FAILED(SHGetMalloc(&rawAllocator)) || rawAllocator == nullptr) return {ui::BrowseOutcome::kUnavailable, {}};
  ShellAllocator allocator(rawAllocator);
  LPITEMIDLIST rawDesktop = nullptr;
  HWND ownerWindow = reinterpret_cast<HWND>(owner);
  if (FAILED(SHGetSpecialFolderLocation(ownerWindow, CSIDL_DESKTOP, &rawDesktop))) {
    return {ui::BrowseOutcome::kUnavailable, {}};
  }
  ItemList desktop(rawAllocator, rawDesktop);

  // The browser's title is ANSI in this call; it reads right under code page 932.
  std::string title = WideToAnsi(Utf8ToWide(titleUtf8));
  char path[ui::kBrowsePathCapacity] = {};
  BROWSEINFOA info{};
  info.hwndOwner = ownerWindow;
  info.pidlRoot = desktop.get();
  info.pszDisplayName = path;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_BROWSEINCLUDEFILES;
  info.lpfn = &BrowseCallbackProc;
  info.lParam = reinterpret_cast<LPARAM>(initialSelection);

  ItemList chosen(rawAllocator, SHBrowseForFolderA(&info));
  if (chosen.get() == nullptr) return {ui::BrowseOutcome::kCancelled, {}};
  // The buffer holds the display name now; only a real path may replace the field.
  if (!SHGetPathFromIDListA(chosen.get(), path)) return {ui::BrowseOutcome::kChosenNoPath, {}};
  path[ui::kBrowsePathCapacity - 1] = '\0';
  return {ui::BrowseOutcome::kChosen, std::string(path)};
}

}  // namespace mirelune::win32ui
