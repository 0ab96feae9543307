// New files below a folder on POSIX, written without ever passing through a
// link: every folder on the way is opened with openat relative to the one
// before it and O_NOFOLLOW, made with mkdirat when missing, and the file is
// created and renamed relative to the folder that holds it. Only the folder
// being worked in is held open (a name thousands of folders deep would
// otherwise run out of descriptors); the folders made on the way are
// recorded by their device and inode, so that they can be removed again
// from the bottom up through "..", each checked to be the one made.

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/file_tree.h"
#include "host/shift_jis_bytes.h"
#include "host/win32_constants.h"
#include "platform/posix/file_object.h"
#include "platform/posix/handle_table.h"
#include "platform/posix/last_error.h"
#include "platform/posix/shift_jis.h"

namespace mirelune::platform {

namespace w = win32;

namespace {

constexpr int kTemporaryNameTries = 1000;

TreeWriteResult Refused(TreeWriteProblem problem, std::string at) { return {problem, 0, std::move(at)}; }
TreeWriteResult SystemFailure(uint32_t error) { return {TreeWriteProblem::kSystem, error, {}}; }
TreeWriteResult FromErrno(int error) { return SystemFailure(posix::ErrorFromErrno(error)); }

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string TemporaryName(const std::string& name, int attempt) {
  return name + ".hrvpack-" + std::to_string(attempt) + ".tmp";
}

// A temporary file that a run left behind: no open of this host holds it
// (every writing open takes an exclusive flock, which a process that ended
// has dropped).
bool IsAbandoned(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
  posix::UniqueFd probe(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (!probe.Valid()) return false;
  return ::flock(probe.Get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace

struct TreeFileWriter::State {
  // The folder that holds the file, open.
  posix::UniqueFd folder;
  // The folders made on the way, outermost first: their names and identities,
  // and the identity of the folder that holds each.
  struct MadeFolder {
    std::string name;
    struct stat self {};
    struct stat parent {};
  };
  std::vector<MadeFolder> made;
  std::string name;       // the last component, native
  std::string shownPath;  // archive form of the folders walked so far, for refusals
  std::string temporary;  // native; empty when none was created
  HostHandle file = InvalidHandle();

  void CloseFile() {
    if (file != InvalidHandle()) Host().CloseHandle(file);
    file = InvalidHandle();
  }

  // Removes the folders made on the way, deepest first, each only if it is
  // still the folder that was made and still empty.
  void RemoveMadeFolders() {
    posix::UniqueFd current = std::move(folder);
    for (size_t k = made.size(); k-- > 0;) {
      if (!current.Valid()) break;
      struct stat here {};
      if (::fstat(current.Get(), &here) != 0 || !SameObject(here, made[k].self)) break;
      posix::UniqueFd parent(::openat(current.Get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      struct stat up {};
      if (!parent.Valid() || ::fstat(parent.Get(), &up) != 0 || !SameObject(up, made[k].parent)) break;
      current = std::move(parent);
      struct stat entry {};
      if (::fstatat(current.Get(), made[k].name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
          !SameObject(entry, made[k].self) || ::unlinkat(current.Get(), made[k].name.c_str(), AT_REMOVEDIR) != 0) {
        break;
      }
    }
    made.clear();
  }
};

TreeFileWriter::TreeFileWriter() = default;
TreeFileWriter::~TreeFileWriter() { Discard(); }

HostHandle TreeFileWriter::File() const { return state_ ? state_->file : InvalidHandle(); }

TreeWriteResult TreeFileWriter::Create(const std::string& root, std::string_view name) {
  Discard();
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.folder = posix::UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!s.folder.Valid()) return FromErrno(errno);

  std::vector<std::string_view> components = shift_jis::SplitPath(name);
  while (!components.empty() && components.back().empty()) components.pop_back();
  if (components.empty()) return SystemFailure(w::kErrorInvalidName);
  for (size_t index = 0; index < components.size(); ++index) {
    const std::string_view component = components[index];
    if (component.empty()) continue;
    // Callers check names before they get here; a climbing one never reaches the disk.
    if (component == "." || component == "..") return SystemFailure(w::kErrorInvalidName);
    std::optional<std::string> native = posix::ShiftJisToUtf8(component);
    if (!native) return SystemFailure(w::kErrorNoUnicodeTranslation);
    const std::string shown = s.shownPath.empty() ? std::string(component) : s.shownPath + "\\" + std::string(component);
    if (index + 1 == components.size()) {
      s.name = std::move(*native);
      s.shownPath = shown;
      break;
    }
    const char* part = native->c_str();
    bool madeHere = false;
    posix::UniqueFd next(::openat(s.folder.Get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid() && errno == ENOENT) {
      if (::mkdirat(s.folder.Get(), part, 0777) == 0) {
        madeHere = true;
      } else if (errno != EEXIST) {
        return FromErrno(errno);
      }
      next = posix::UniqueFd(::openat(s.folder.Get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!next.Valid()) {
      const int error = errno;
      struct stat info {};
      if (::fstatat(s.folder.Get(), part, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) return Refused(TreeWriteProblem::kLink, shown);
        if (!S_ISDIR(info.st_mode)) return Refused(TreeWriteProblem::kNotAFolder, shown);
      }
      return FromErrno(error);
    }
    if (madeHere) {
      State::MadeFolder record;
      record.name = *native;
      if (::fstat(s.folder.Get(), &record.parent) != 0 || ::fstat(next.Get(), &record.self) != 0) {
        return FromErrno(errno);
      }
      s.made.push_back(std::move(record));
    }
    s.folder = std::move(next);
    s.shownPath = shown;
  }

  // The name itself must not be a link or a folder: the file would be
  // written through the one or could never replace the other.
  struct stat existing {};
  if (::fstatat(s.folder.Get(), s.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(existing.st_mode)) return Refused(TreeWriteProblem::kLink, s.shownPath);
    if (S_ISDIR(existing.st_mode)) return Refused(TreeWriteProblem::kNotAFolder, s.shownPath);
  }

  // Leftovers of interrupted runs stand at the first numbers, which every
  // run tries first.
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    const std::string candidate = TemporaryName(s.name, attempt);
    struct stat info {};
    if (::fstatat(s.folder.Get(), candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (IsAbandoned(s.folder.Get(), candidate)) ::unlinkat(s.folder.Get(), candidate.c_str(), 0);
  }
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::string candidate = TemporaryName(s.name, attempt);
    posix::UniqueFd fd(::openat(s.folder.Get(), candidate.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.Valid()) {
      if (errno == EEXIST) continue;
      return FromErrno(errno);
    }
    // As every writing open of this host: others see the file as in use.
    ::flock(fd.Get(), LOCK_EX | LOCK_NB);
    s.temporary = std::move(candidate);
    s.file = posix::AddHandle(std::make_shared<posix::FileObject>(std::move(fd), true, true));
    posix::SetThreadLastError(w::kErrorSuccess);
    return {};
  }
  return SystemFailure(w::kErrorFileExists);
}

TreeWriteResult TreeFileWriter::Commit(bool replace) {
  if (!state_ || state_->temporary.empty()) return SystemFailure(w::kErrorInvalidHandle);
  State& s = *state_;
  s.CloseFile();
  const int folder = s.folder.Get();
  TreeWriteResult result;
  struct stat existing {};
  if (::fstatat(folder, s.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISLNK(existing.st_mode) || S_ISDIR(existing.st_mode))) {
    result = Refused(S_ISLNK(existing.st_mode) ? TreeWriteProblem::kLink : TreeWriteProblem::kNotAFolder,
                     s.shownPath);
  } else if (replace) {
    if (::renameat(folder, s.temporary.c_str(), folder, s.name.c_str()) != 0) result = FromErrno(errno);
  } else if (::renameat2(folder, s.temporary.c_str(), folder, s.name.c_str(), RENAME_NOREPLACE) != 0) {
    // Refused in one step when a name is in the way: a test followed by a
    // rename would let another file slip in between and be overwritten.
    if (errno == EEXIST) {
      result = Refused(TreeWriteProblem::kExists, s.shownPath);
    } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      result = FromErrno(errno);
    } else if (::linkat(folder, s.temporary.c_str(), folder, s.name.c_str(), 0) != 0) {
      // File systems without it: a second link, which fails the same way.
      result = errno == EEXIST ? Refused(TreeWriteProblem::kExists, s.shownPath) : FromErrno(errno);
    } else {
      ::unlinkat(folder, s.temporary.c_str(), 0);
    }
  }
  if (!result.Ok()) {
    Discard();
    return result;
  }
  state_.reset();
  return result;
}

void TreeFileWriter::Discard() {
  if (!state_) return;
  State& s = *state_;
  s.CloseFile();
  if (!s.temporary.empty() && s.folder.Valid()) ::unlinkat(s.folder.Get(), s.temporary.c_str(), 0);
  s.RemoveMadeFolders();
  state_.reset();
}

}  // namespace mirelune::platform
