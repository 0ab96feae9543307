#include "engine/file_content.h"

#include <cstring>
#include <new>

#include "archive/file_handle.h"
#include "archive/pack_file.h"
#include "engine/host_services.h"
#include "engine/win32_constants.h"

namespace mirelune {

namespace w = win32;

ReadResult ReadWholeFile(const char* path, FileContent& content) {
  CFileHandle file;
  if (!file.OpenForRead(path)) return ReadResult::kCannotOpen;

  const int64_t length = file.GetLength();
  if (length < 0) return ReadResult::kFailed;
  if (length >= 0xFFFFFFFF) {
    // Lengths are 32-bit and the whole content is held in memory.
    Host().SetLastError(w::kErrorFileTooLarge);
    return ReadResult::kFailed;
  }
  const auto size = static_cast<uint32_t>(length);

  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size) + 1]);
  if (!buffer) {
    Host().SetLastError(w::kErrorNotEnoughMemory);
    return ReadResult::kFailed;
  }
  uint32_t got = 0;
  // The read's own outcome counts here: a content that was not read whole
  // must never be taken for the file's.
  if (!Host().ReadFile(file.m_hFile, buffer.get(), size, &got)) {
    if (Host().GetLastError() == w::kErrorSuccess) Host().SetLastError(w::kErrorInvalidData);
    return ReadResult::kFailed;
  }
  content.data = std::move(buffer);
  content.length = got;
  return ReadResult::kRead;
}

bool ReadSourceContent(CPackFile* pack, const char* sourceName, FileContent& content, bool& fromPack) {
  if (pack != nullptr) {
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    pack->ReadEntry(sourceName, data, size);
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
