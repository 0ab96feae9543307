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

}  // namespace

std::string Win32WindowLayer::LoadAnsiString(int id) {
  char buffer[512];
  int length = LoadStringA(module_, static_cast<UINT>(id), buffer, sizeof(buffer));
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

namespace {

ui::RegistryValue ReadMachineValueIn(REGSAM view, const std::string& key, const std::string& name,
                                     uint32_t byteLimit) {
  ui::RegistryValue result;
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) {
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

}  // namespace

ui::RegistryValue Win32WindowLayer::ReadMachineValue(std::string_view keyPath, std::string_view valueName,
                                                     uint32_t byteLimit) {
  const std::string key(keyPath);
  const std::string name(valueName);
  // The program's own view first. When it has no readable value, the 32-bit
  // view: a 32-bit installer of the game keeps its key there on 64-bit Windows.
  ui::RegistryValue native = ReadMachineValueIn(0, key, name, byteLimit);
  if (native.valueRead) return native;
  ui::RegistryValue legacy = ReadMachineValueIn(KEY_WOW64_32KEY, key, name, byteLimit);
  if (legacy.valueRead) return legacy;
  legacy.keyOpened = legacy.keyOpened || native.keyOpened;
  return legacy;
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

  // The wide call, so that the fixed title reads right on any code page; the
  // chosen path is still taken in the ANSI code page below.
  std::wstring title = Utf8ToWide(titleUtf8);
  wchar_t displayName[ui::kBrowsePathCapacity] = {};
  char path[ui::kBrowsePathCapacity] = {};
  BROWSEINFOW info{};
  info.hwndOwner = ownerWindow;
  info.pidlRoot = desktop.get();
  info.pszDisplayName = displayName;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_BROWSEINCLUDEFILES;
  info.lpfn = &BrowseCallbackProc;
  info.lParam = reinterpret_cast<LPARAM>(initialSelection);

  ItemList chosen(rawAllocator, SHBrowseForFolderW(&info));
  if (chosen.get() == nullptr) return {ui::BrowseOutcome::kCancelled, {}};
  // Only a real file-system path may replace the field, never the display name.
  if (!SHGetPathFromIDListA(chosen.get(), path)) return {ui::BrowseOutcome::kChosenNoPath, {}};
  path[ui::kBrowsePathCapacity - 1] = '\0';
  return {ui::BrowseOutcome::kChosen, std::string(path)};
}

}  // namespace mirelune::win32ui
