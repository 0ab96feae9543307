// The window layer's program resources, registry and folder browser on Win32.
// Paths stay bytes of the ANSI code page: the A calls throughout.

#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "host/machine_registry.h"
#include "ui/win32/win32_window_layer.h"

namespace mirelune::win32ui {

namespace {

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

ui::RegistryValue Win32WindowLayer::ReadMachineValue(std::string_view keyPath, std::string_view valueName,
                                                     uint32_t byteLimit) {
  win32reg::MachineRegistryValue read = win32reg::ReadMachineRegistryValue(keyPath, valueName, byteLimit);
  return {read.keyOpened, read.valueRead, read.type, std::move(read.data)};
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
