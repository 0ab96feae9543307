#include "engine/file_content.h"

#include <cstring>
#include <new>

#include "archive/pack_file.h"
#include "engine/host_services.h"
#include "engine/run_state.h"
#include "engine/win32_constants.h"

namespace mirelune {

namespace w = win32;

namespace {

// Closes a handle on every way out.
class ScopedFile {
 public:
  explicit ScopedFile(HostHandle handle) : handle_(handle) {}
  ~ScopedFile() {
    if (handle_ != InvalidHandle()) Host().CloseHandle(handle_);
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  HostHandle get() const { return handle_; }

 private:
  HostHandle handle_;
};

}  // namespace

ReadResult ReadWholeFile(const char* path, FileContent& content) {
  HostServices& host = Host();
  ScopedFile file(host.CreateFileA(path, w::kGenericRead, w::kFileShareRead, w::kOpenExisting,
                                   w::kFileAttributeNormal));
  if (file.get() == InvalidHandle()) return ReadResult::kCannotOpen;

  uint32_t sizeHigh = 0;
  host.SetLastError(w::kErrorSuccess);
  uint32_t size = host.GetFileSize(file.get(), &sizeHigh);
  if (size == w::kInvalidFileSize && host.GetLastError() != w::kErrorSuccess) return ReadResult::kFailed;
  if (sizeHigh != 0 || size == 0xFFFFFFFFu) {
    // Lengths are 32-bit and the whole content is held in memory.
    host.SetLastError(w::kErrorFileTooLarge);
    return ReadResult::kFailed;
  }

  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
  if (!buffer) {
    host.SetLastError(w::kErrorNotEnoughMemory);
    return ReadResult::kFailed;
  }
  uint32_t got = 0;
  if (!host.ReadFile(file.get(), buffer.get(), size, &got)) {
    // A content that was not read whole must never be taken for the file's.
    if (host.GetLastError() == w::kErrorSuccess) host.SetLastError(w::kErrorInvalidData);
    return ReadResult::kFailed;
  }
  content.data = std::move(buffer);
  content.length = got;
  return ReadResult::kRead;
}

bool ReadSourceContent(const char* sourceName, FileContent& content, bool& fromPack) {
  if (g_pCurrentPack) {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    g_pCurrentPack->ReadEntry(sourceName, data, size);
    if (data) {
      content.data = std::move(data);
      content.length = size;
      fromPack = true;
      return true;
    }
  }
  fromPack = false;
  return ReadWholeFile(sourceName, content) == ReadResult::kRead;
}

bool SameContent(const FileContent& a, const FileContent& b) {
  if (a.length != b.length) return false;
  return a.length == 0 || std::memcmp(a.data.get(), b.data.get(), a.length) == 0;
}

}  // namespace mirelune
