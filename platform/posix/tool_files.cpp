// Tool inputs and carried access on POSIX, through the host's own path
// lookups, so that a path means here what it means to the open that follows.

#include "host/tool_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/win32_constants.h"
#include "platform/posix/file_object.h"
#include "platform/posix/last_error.h"
#include "platform/posix/path_resolver.h"

namespace mirelune::platform {

namespace w = win32;

namespace {

// The native path of an existing file or folder, or nothing.
std::optional<std::string> NativeOf(const std::string& hostPath) {
  posix::ResolvedPath resolved;
  if (posix::ResolvePath(hostPath, posix::LastComponent::kName, &resolved) != 0 || !resolved.exists) {
    return std::nullopt;
  }
  return resolved.native;
}

}  // namespace

InputKind InspectInput(const std::string& hostPath) {
  std::optional<std::string> native = NativeOf(hostPath);
  if (!native) return InputKind::kUnknown;
  // O_NONBLOCK: a pipe opens at once instead of waiting for a writer.
  posix::UniqueFd fd(::open(native->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (fd.Valid() ? ::fstat(fd.Get(), &info) != 0 : ::stat(native->c_str(), &info) != 0) return InputKind::kUnknown;
  if (S_ISREG(info.st_mode)) return InputKind::kFile;
  if (S_ISDIR(info.st_mode)) return InputKind::kFolder;
  return InputKind::kSpecial;
}

bool NameIsTaken(const std::string& hostPath) {
  posix::ResolvedPath resolved;
  if (posix::ResolvePath(hostPath, posix::LastComponent::kName, &resolved) != 0) return false;
  return resolved.exists || resolved.listed;
}

// The read-only attribute is Windows' own; POSIX carries read-only-ness in
// the permission bits, before the rename.
bool HasReadOnlyAttribute(const std::string&) { return false; }
uint32_t SetReadOnlyAttribute(const std::string&) { return 0; }

uint32_t CarryFileAccess(const std::string& from, const std::string& to, bool owner) {
  std::optional<std::string> source = NativeOf(from);
  std::optional<std::string> target = NativeOf(to);
  if (!source || !target) return w::kErrorFileNotFound;
  struct stat was {};
  struct stat now {};
  if (::stat(source->c_str(), &was) != 0 || ::stat(target->c_str(), &now) != 0) return posix::ErrorFromErrno(errno);
  // The owner first: a change of owner clears the set-user and set-group bits.
  if (owner && (was.st_uid != now.st_uid || was.st_gid != now.st_gid) &&
      ::chown(target->c_str(), was.st_uid, was.st_gid) != 0) {
    return posix::ErrorFromErrno(errno);
  }
  if (::chmod(target->c_str(), was.st_mode & 07777) != 0) return posix::ErrorFromErrno(errno);
  return 0;
}

}  // namespace mirelune::platform
