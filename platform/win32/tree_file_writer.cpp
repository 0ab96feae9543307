// New files below a folder on Windows, written without ever passing through
// a reparse point (a symbolic link, a junction, a mount point): every folder
// on the way is made when missing, then opened without following a reparse
// point and looked at, and stays open without delete sharing until the file
// is in place, so that no folder on the way can be renamed, removed or
// swapped for a junction while the file is written and moved.

#include <windows.h>

#include <string>
#include <vector>

#include "host/file_tree.h"
#include "host/shift_jis_bytes.h"
#include "platform/win32/wide_text.h"

namespace mirelune::platform {

namespace {

constexpr int kTemporaryNameTries = 1000;

TreeWriteResult Refused(TreeWriteProblem problem, std::string at) { return {problem, 0, std::move(at)}; }
TreeWriteResult SystemFailure(DWORD error) { return {TreeWriteProblem::kSystem, error, {}}; }

std::wstring TemporaryName(const std::wstring& name, int attempt) {
  return name + L".hrvpack-" + std::to_wstring(attempt) + L".tmp";
}

// What stands at a path, not following a reparse point there.
enum class Standing { kNothing, kFolder, kFile, kReparsePoint, kUnknown };

Standing Look(const std::wstring& path, DWORD* error) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = GetLastError();
    return *error == ERROR_FILE_NOT_FOUND || *error == ERROR_PATH_NOT_FOUND ? Standing::kNothing : Standing::kUnknown;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Standing::kReparsePoint;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Standing::kFolder : Standing::kFile;
}

// The path that an open handle reaches, every link resolved; empty when it
// cannot be had.
std::wstring FinalPathOf(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  }
  if (length == 0 || length >= path.size()) return {};
  path.resize(length);
  return path;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Whether what stands at `path` leads elsewhere than to `expected` (the
// final path of its folder and its own name): a reparse point, or (as Wine
// shows the links of the file system below it) a link whose attributes do
// not say so, which only its final path gives away.
bool LeadsElsewhere(const std::wstring& path, const std::wstring& expected) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const std::wstring final = FinalPathOf(handle);
  CloseHandle(handle);
  return !final.empty() && !expected.empty() && !SamePath(final, expected);
}

// A folder opened for as long as files are written below it: others may read
// and write in it, but not rename or remove it.
HANDLE HoldFolder(const std::wstring& path, bool followLink) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

}  // namespace

struct TreeFileWriter::State {
  struct HeldFolder {
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool made = false;
    std::wstring final;  // the path the system gives it, every link resolved
  };
  std::vector<HeldFolder> held;  // the root first
  std::wstring target;           // the file's own path
  std::wstring targetFinal;      // the final path it must have: its folder's, and its name
  std::wstring temporary;        // empty when none was created
  std::string shownPath;         // archive form of what was walked, for refusals
  HANDLE file = INVALID_HANDLE_VALUE;

  void CloseFile() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
  }

  // Lets go of the folders, deepest first, removing those made here (when
  // they are still empty).
  void ReleaseFolders() {
    for (size_t k = held.size(); k-- > 0;) {
      if (held[k].handle != INVALID_HANDLE_VALUE) CloseHandle(held[k].handle);
      if (held[k].made) RemoveDirectoryW(held[k].path.c_str());
    }
    held.clear();
  }
};

TreeFileWriter::TreeFileWriter() = default;
TreeFileWriter::~TreeFileWriter() { Discard(); }

HostHandle TreeFileWriter::File() const {
  return state_ ? reinterpret_cast<HostHandle>(state_->file) : InvalidHandle();
}

TreeWriteResult TreeFileWriter::Create(const std::string& root, std::string_view name) {
  Discard();
  state_ = std::make_unique<State>();
  State& s = *state_;
  bool ok = false;
  std::wstring folder = wide::Widen(root, CP_UTF8, &ok);
  if (!ok || folder.empty()) return SystemFailure(ERROR_PATH_NOT_FOUND);
  HANDLE rootHandle = HoldFolder(folder, true);
  if (rootHandle == INVALID_HANDLE_VALUE) return SystemFailure(GetLastError());
  s.held.push_back({folder, rootHandle, false, FinalPathOf(rootHandle)});

  std::vector<std::string_view> components = shift_jis::SplitPath(name);
  while (!components.empty() && components.back().empty()) components.pop_back();
  if (components.empty()) return SystemFailure(ERROR_INVALID_NAME);
  for (size_t index = 0; index < components.size(); ++index) {
    const std::string_view component = components[index];
    if (component.empty()) continue;
    // Callers check names before they get here; a climbing one never reaches the disk.
    if (component == "." || component == "..") return SystemFailure(ERROR_INVALID_NAME);
    std::wstring part = wide::Widen(component, wide::kShiftJis, &ok);
    if (!ok) return SystemFailure(ERROR_NO_UNICODE_TRANSLATION);
    const std::string shown = s.shownPath.empty() ? std::string(component) : s.shownPath + "\\" + std::string(component);
    s.shownPath = shown;
    const std::wstring path = wide::Join(s.held.back().path, part);
    const std::wstring expected = s.held.back().final.empty() ? std::wstring() : wide::Join(s.held.back().final, part);
    if (index + 1 == components.size()) {
      s.target = path;
      s.targetFinal = expected;
      break;
    }
    bool made = CreateDirectoryW(path.c_str(), nullptr) != FALSE;
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) return SystemFailure(GetLastError());
    HANDLE handle = HoldFolder(path, false);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (made) RemoveDirectoryW(path.c_str());
      return SystemFailure(error);
    }
    s.held.push_back({path, handle, made, FinalPathOf(handle)});
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return SystemFailure(GetLastError());
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || LeadsElsewhere(path, expected)) {
      return Refused(TreeWriteProblem::kLink, shown);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Refused(TreeWriteProblem::kNotAFolder, shown);
  }

  // The name itself must not be a link or a folder: the file would be
  // written through the one or could never replace the other.
  DWORD error = 0;
  switch (Look(s.target, &error)) {
    case Standing::kReparsePoint: return Refused(TreeWriteProblem::kLink, s.shownPath);
    case Standing::kFolder: return Refused(TreeWriteProblem::kNotAFolder, s.shownPath);
    case Standing::kFile:
      if (LeadsElsewhere(s.target, s.targetFinal)) return Refused(TreeWriteProblem::kLink, s.shownPath);
      break;
    default: break;
  }

  // Leftovers of interrupted runs stand at the first numbers, which every
  // run tries first; one that an open still holds cannot be deleted.
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    const std::wstring candidate = TemporaryName(s.target, attempt);
    if (Look(candidate, &error) == Standing::kNothing) break;
    if (Look(candidate, &error) == Standing::kFile) DeleteFileW(candidate.c_str());
  }
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::wstring candidate = TemporaryName(s.target, attempt);
    HANDLE file = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return SystemFailure(GetLastError());
    }
    s.file = file;
    s.temporary = std::move(candidate);
    SetLastError(ERROR_SUCCESS);
    return {};
  }
  return SystemFailure(ERROR_FILE_EXISTS);
}

TreeWriteResult TreeFileWriter::Commit(bool replace) {
  if (!state_ || state_->temporary.empty()) return SystemFailure(ERROR_INVALID_HANDLE);
  State& s = *state_;
  s.CloseFile();
  TreeWriteResult result;
  DWORD error = 0;
  const Standing standing = Look(s.target, &error);
  if (standing == Standing::kReparsePoint ||
      (standing == Standing::kFile && LeadsElsewhere(s.target, s.targetFinal))) {
    result = Refused(TreeWriteProblem::kLink, s.shownPath);
  } else if (standing == Standing::kFolder) {
    result = Refused(TreeWriteProblem::kNotAFolder, s.shownPath);
  } else if (!MoveFileExW(s.temporary.c_str(), s.target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    error = GetLastError();
    result = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Refused(TreeWriteProblem::kExists, s.shownPath)
                                                                          : SystemFailure(error);
  }
  if (!result.Ok()) {
    Discard();
    return result;
  }
  // The file is in place: the folders it needed stay.
  for (State::HeldFolder& folder : s.held) folder.made = false;
  s.temporary.clear();
  s.ReleaseFolders();
  state_.reset();
  return result;
}

void TreeFileWriter::Discard() {
  if (!state_) return;
  State& s = *state_;
  s.CloseFile();
  if (!s.temporary.empty()) DeleteFileW(s.temporary.c_str());
  s.ReleaseFolders();
  state_.reset();
}

}  // namespace mirelune::platform
