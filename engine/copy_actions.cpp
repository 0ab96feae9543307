#include "engine/copy_actions.h"

#include <cstring>

#include "engine/error_box.h"
#include "engine/file_content.h"
#include "engine/host_services.h"
#include "engine/install_log.h"
#include "engine/messages.h"
#include "engine/run_state.h"
#include "engine/win32_constants.h"

namespace {

using mirelune::FileContent;
using mirelune::Host;
using mirelune::HostHandle;
using mirelune::InvalidHandle;
using mirelune::ReadResult;
namespace w = mirelune::win32;

bool RefuseOverlongPath(const char* destinationPath) {
  if (std::strlen(destinationPath) <= kMaxDestinationPath) return false;
  Host().SetLastError(w::kErrorFilenameExcedRange);
  return true;
}

HostHandle CreateForWriting(const char* path) {
  return Host().CreateFileA(path, w::kGenericWrite, w::kFileShareRead, w::kCreateAlways,
                            w::kFileAttributeNormal);
}

// Writes the whole content into a file just created. On a failed or short
// write the file is put back as it was before the attempt, so that a failed
// attempt never leaves a half-written destination behind: the previous content
// is written again, or a file that did not exist is removed (so that a retry
// still counts it as new and logs it). The write's error code is kept.
bool WriteContent(HostHandle file, const char* path, const FileContent& content,
                  const FileContent* previous) {
  mirelune::HostServices& host = Host();
  uint32_t written = 0;
  const bool reported = host.WriteFile(file, content.data.get(), content.length, &written);
  // A write that claims success but comes up short leaves no code of its own
  // (and the create may have left ERROR_ALREADY_EXISTS): it means a full disk.
  uint32_t code = reported ? w::kErrorDiskFull : host.GetLastError();
  host.CloseHandle(file);
  if (reported && written == content.length) return true;

  if (code == w::kErrorSuccess) code = w::kErrorDiskFull;
  if (previous == nullptr) {
    host.DeleteFileA(path);
  } else {
    HostHandle again = CreateForWriting(path);
    if (again != InvalidHandle()) {
      uint32_t restored = 0;
      host.WriteFile(again, previous->data.get(), previous->length, &restored);
      host.CloseHandle(again);
    }
  }
  host.SetLastError(code);
  return false;
}

bool ReplaceAttempt(const char* destinationPath, const char* sourceName) {
  if (RefuseOverlongPath(destinationPath)) return false;

  FileContent destination;
  if (mirelune::ReadWholeFile(destinationPath, destination) != ReadResult::kRead) return false;

  FileContent source;
  bool fromPack = false;
  if (!mirelune::ReadSourceContent(g_pCurrentPack.get(), sourceName, source, fromPack)) return false;

  if (mirelune::SameContent(destination, source)) return true;

  HostHandle file = CreateForWriting(destinationPath);
  if (file == InvalidHandle()) return false;
  if (!WriteContent(file, destinationPath, source, &destination)) return false;
  ++g_nChangeCount;
  return true;
}

bool CopyAttempt(const char* destinationPath, const char* sourceName, const char* installFolder) {
  if (RefuseOverlongPath(destinationPath)) return false;
  mirelune::HostServices& host = Host();

  FileContent destination;
  bool missing = false;
  bool knownAbsent = false;  // the open said the file does not exist
  switch (mirelune::ReadWholeFile(destinationPath, destination)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kCannotOpen:
      // A destination that cannot be read counts as missing; the write below
      // tells whether it can be created.
      missing = true;
      knownAbsent = host.GetLastError() == w::kErrorFileNotFound;
      break;
    case ReadResult::kFailed:
      return false;
  }

  FileContent source;
  bool fromPack = false;
  if (!mirelune::ReadSourceContent(g_pCurrentPack.get(), sourceName, source, fromPack)) return false;

  // A missing destination is never equal to the source, not even to an empty
  // one: shipping an empty file means the file is to exist.
  if (!missing && mirelune::SameContent(destination, source)) return true;

  HostHandle file = CreateForWriting(destinationPath);
  if (file != InvalidHandle()) {
    const FileContent* previous = missing ? nullptr : &destination;
    if (missing && !knownAbsent) {
      // Not known to be absent (unreadable rather than missing): never remove it.
      static const FileContent kEmpty{};
      previous = &kEmpty;
    }
    if (!WriteContent(file, destinationPath, source, previous)) return false;
  } else {
    // The loose file of the same name may hold other bytes than the pack's
    // entry, so the fallback copy is only for a source read from disk.
    if (fromPack) return false;
    if (!host.CopyFileA(sourceName, destinationPath, false)) return false;
  }
  ++g_nChangeCount;
  if (missing) AppendSetupLog(destinationPath, installFolder);
  return true;
}

}  // namespace

bool ApplyCopyCommand(const char* destinationPath, const char* sourceName, const char* installFolder) {
  return mirelune::RunWithRetry(destinationPath, mirelune::messages::kCopyErrorCaption,
                                [&] { return CopyAttempt(destinationPath, sourceName, installFolder); });
}

bool ApplyReplaceCommand(const char* destinationPath, const char* sourceName) {
  return mirelune::RunWithRetry(destinationPath, mirelune::messages::kCopyErrorCaption,
                                [&] { return ReplaceAttempt(destinationPath, sourceName); });
}
