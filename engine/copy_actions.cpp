#include "engine/copy_actions.h"

#include <algorithm>
#include <cstring>

#include "engine/error_box.h"
#include "engine/file_content.h"
#include "host/host_services.h"
#include "engine/install_log.h"
#include "engine/messages.h"
#include "engine/previous_content.h"
#include "engine/run_journal.h"
#include "engine/run_pack_indexes.h"
#include "engine/run_state.h"
#include "host/win32_constants.h"

namespace {

using mirelune::archive::Comparison;
using mirelune::Host;
using mirelune::HostHandle;
using mirelune::InvalidHandle;
using mirelune::PreviousContent;
using mirelune::ReadResult;
using mirelune::archive::ContentStream;
namespace w = mirelune::win32;

bool RefuseOverlongPath(const char* destinationPath) {
  if (std::strlen(destinationPath) <= kMaxDestinationPath) return false;
  Host().SetLastError(w::kErrorFilenameExcedRange);
  return true;
}

// The run's journal notes what it needs before the first write of an
// attempt; when it cannot, the attempt fails with its code, nothing written.
bool JournalAllowsWrite(const char* destinationPath) {
  const uint32_t error = mirelune::JournalBeforeFileWrite(destinationPath);
  if (error == w::kErrorSuccess) return true;
  Host().SetLastError(error);
  return false;
}

HostHandle CreateForWriting(const char* path) {
  return Host().CreateFileA(path, w::kGenericWrite, w::kFileShareRead, w::kCreateAlways,
                            w::kFileAttributeNormal);
}

// Writes the source, from its start, into a file just created, in pieces; the
// file is closed on return. 0, or the code of the failing read or write: a
// write that claims success but comes up short leaves no code of its own (and
// the create may have left ERROR_ALREADY_EXISTS), so it means a full disk.
uint32_t WriteSource(HostHandle file, ContentStream& source) {
  mirelune::HostServices& host = Host();
  uint32_t code = w::kErrorSuccess;
  // A held source is written from where it is held, without a piece.
  const uint8_t* held = source.HeldData();
  uint8_t* piece = held != nullptr ? nullptr : mirelune::archive::PieceBuffer(0);
  if (held == nullptr && piece == nullptr) {
    code = w::kErrorNotEnoughMemory;
  } else if (uint32_t error = source.Rewind()) {
    code = error;
  } else {
    // An empty content is still one write, as a whole-content write would be.
    uint32_t remaining = source.Length();
    do {
      const uint32_t want = std::min(mirelune::archive::kContentPiece, remaining);
      uint32_t got = 0;
      const uint8_t* from = piece;
      if (held != nullptr) {
        from = held + (source.Length() - remaining);
        got = std::min(want, source.HeldLength() - std::min(source.HeldLength(), source.Length() - remaining));
      } else if (uint32_t error = source.Read(piece, want, &got, w::kErrorInvalidData)) {
        code = error;
        break;
      }
      uint32_t written = 0;
      const bool reported = host.WriteFile(file, from, got, &written);
      if (!reported || written != got) {
        code = reported ? w::kErrorDiskFull : host.GetLastError();
        if (code == w::kErrorSuccess) code = w::kErrorDiskFull;
        break;
      }
      // A loose source that has become shorter ends where its read ended.
      if (got < want) break;
      remaining -= got;
    } while (remaining > 0);
  }
  host.CloseHandle(file);
  return code;
}

// Writes the source over the destination just created. On a failed read or
// write the destination is put back as it was before the attempt, so that a
// failed attempt never leaves a half-written file behind: its previous
// content is written again, or a file that did not exist is removed (so that a
// retry still counts it as new and logs it). The failing call's code is kept.
bool WriteOver(HostHandle file, const char* path, ContentStream& source, PreviousContent& previous) {
  const uint32_t code = WriteSource(file, source);
  if (code == w::kErrorSuccess) return true;
  previous.Restore(path);
  Host().SetLastError(code);
  return false;
}

bool ReplaceAttempt(const char* destinationPath, const char* sourceName) {
  if (RefuseOverlongPath(destinationPath)) return false;

  PreviousContent destination;
  if (destination.Read(destinationPath) != ReadResult::kRead) return false;

  ContentStream source;
  bool fromPack = false;
  if (!mirelune::OpenSourceContent(g_pCurrentPack.get(), sourceName, source, fromPack)) return false;
  if (!destination.HoldBeside(source)) return false;

  switch (destination.CompareWith(source)) {
    case Comparison::kSame: return true;
    case Comparison::kLeftFailed:
    case Comparison::kRightFailed: return false;
    case Comparison::kDifferent: break;
  }

  if (!JournalAllowsWrite(destinationPath)) return false;
  if (!destination.Keep(destinationPath)) return false;
  // An archive written over as a file: any index the run keeps of it is stale.
  mirelune::ForgetPackIndexesOf(destinationPath);
  HostHandle file = CreateForWriting(destinationPath);
  if (file == InvalidHandle()) return false;
  if (!WriteOver(file, destinationPath, source, destination)) return false;
  ++g_nChangeCount;
  return true;
}

bool CopyAttempt(const char* destinationPath, const char* sourceName, const char* installFolder) {
  if (RefuseOverlongPath(destinationPath)) return false;
  mirelune::HostServices& host = Host();

  PreviousContent destination;
  bool missing = false;
  switch (destination.Read(destinationPath)) {
    case ReadResult::kRead:
      break;
    case ReadResult::kCannotOpen:
      // A destination that cannot be read counts as missing; the write below
      // tells whether it can be created. One not known to be absent
      // (unreadable rather than missing) is never removed.
      missing = true;
      if (host.GetLastError() == w::kErrorFileNotFound) {
        destination.SetAbsent();
      } else {
        destination.SetEmpty();
      }
      break;
    case ReadResult::kFailed:
      return false;
  }

  ContentStream source;
  bool fromPack = false;
  if (!mirelune::OpenSourceContent(g_pCurrentPack.get(), sourceName, source, fromPack)) return false;
  if (!destination.HoldBeside(source)) return false;

  // A missing destination is never equal to the source, not even to an empty
  // one: shipping an empty file means the file is to exist.
  if (!missing) {
    switch (destination.CompareWith(source)) {
      case Comparison::kSame: return true;
      case Comparison::kLeftFailed:
      case Comparison::kRightFailed: return false;
      case Comparison::kDifferent: break;
    }
  }

  if (!JournalAllowsWrite(destinationPath)) return false;
  if (!destination.Keep(destinationPath)) return false;
  mirelune::ForgetPackIndexesOf(destinationPath);
  HostHandle file = CreateForWriting(destinationPath);
  if (file != InvalidHandle()) {
    if (!WriteOver(file, destinationPath, source, destination)) return false;
  } else {
    // The loose file of the same name may hold other bytes than the pack's
    // entry, so the fallback copy is only for a source read from disk.
    if (fromPack) return false;
    source.Close();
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
