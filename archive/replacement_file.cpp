#include "archive/replacement_file.h"

#include "archive/archive_errors.h"
#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace w = win32;

namespace {
// Temporary names left by interrupted runs are skipped; this many of them
// in one folder is a sign of something else.
constexpr int kTemporaryNameTries = 1000;
}  // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

uint32_t ReplacementFile::Create(const std::string& targetPath) {
  Discard();
  targetPath_ = targetPath;
  // Leftovers of runs that were interrupted stand at the first numbers, which
  // every run tries first. A file that an open still holds (a run at work on
  // the same target) cannot be deleted and is passed over.
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    const std::string leftover = targetPath + ".hrvpack-" + std::to_string(attempt) + ".tmp";
    if (!Host().DeleteFileA(leftover.c_str()) && Host().GetLastError() == w::kErrorFileNotFound) break;
  }
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    std::string candidate = targetPath + ".hrvpack-" + std::to_string(attempt) + ".tmp";
    file_.m_hFile = Host().CreateFileA(candidate.c_str(), w::kGenericRead | w::kGenericWrite, 0, w::kCreateNew,
                                       file_.m_dwFlagsAndAttributes);
    if (file_.IsOpen()) {
      temporaryPath_ = std::move(candidate);
      pending_ = true;
      return w::kErrorSuccess;
    }
    const uint32_t error = LastErrorOr(w::kErrorAccessDenied);
    if (error != w::kErrorFileExists && error != w::kErrorAlreadyExists) return error;
  }
  return w::kErrorFileExists;
}

uint32_t ReplacementFile::Finish() {
  if (!file_.IsOpen()) return w::kErrorInvalidHandle;
  Host().SetLastError(w::kErrorSuccess);
  const bool flushed = Host().FlushFileBuffers(file_.m_hFile);
  const uint32_t error = flushed ? w::kErrorSuccess : LastErrorOr(w::kErrorIoDevice);
  file_.Close();
  return error;
}

uint32_t ReplacementFile::Commit(bool replace) {
  if (!pending_ || file_.IsOpen()) return w::kErrorInvalidHandle;
  const uint32_t flags = w::kMoveFileWriteThrough | (replace ? w::kMoveFileReplaceExisting : 0);
  Host().SetLastError(w::kErrorSuccess);
  if (!Host().MoveFileExA(temporaryPath_.c_str(), targetPath_.c_str(), flags)) {
    const uint32_t error = LastErrorOr(w::kErrorAccessDenied);
    Discard();
    return error;
  }
  pending_ = false;
  return w::kErrorSuccess;
}

void ReplacementFile::Discard() {
  file_.Close();
  if (!pending_) return;
  pending_ = false;
  // Keeps the code of the failure that led here for the caller to report.
  const uint32_t error = Host().GetLastError();
  Host().DeleteFileA(temporaryPath_.c_str());
  Host().SetLastError(error);
}

}  // namespace mirelune::archive
