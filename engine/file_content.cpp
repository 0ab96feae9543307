#include "engine/file_content.h"

#include "archive/pack_file.h"
#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune {

namespace w = win32;
using archive::ContentStream;
using archive::OpenResult;

bool OpenSourceContent(CPackFile* pack, const char* sourceName, ContentStream& content, bool& fromPack) {
  // The pack wins when both hold the name; an entry that cannot be read there
  // leaves the loose file, as a pack without it would.
  if (pack != nullptr && content.OpenPackEntry(*pack, sourceName) == w::kErrorSuccess) {
    fromPack = true;
    return true;
  }
  fromPack = false;
  uint32_t error = w::kErrorSuccess;
  if (content.OpenFile(sourceName, kMaxContentLength, error) == OpenResult::kOpened) return true;
  Host().SetLastError(error);
  return false;
}

}  // namespace mirelune
