/*
 * Reads an archive's index and works out which entry each name leads to. LoadArchiveView walks the
 * entries in index order and files each under its EntryNameKey: the first to take a key is
 * reachable, and later ones with that key are shadowed. Find builds its key the same way, so the
 * two must keep using one function. ReadArchiveMagic stands apart and reads only the first bytes.
 */
#include "apps/mirelune-bundle/archive_view.h"

#include <cstring>

#include "apps/mirelune-bundle/bundle_names.h"
#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "archive/pack_format.h"
#include "archive/pack_file.h"
#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::bundle {

namespace {

std::string ErrorText(uint32_t code) {
  // System messages usually end in a line break, which would split the sentence this text is put
  // into. Without a message only the number remains, as in "error 5".
  std::string text = Host().FormatSystemMessage(code);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

}  // namespace

const ArchiveEntry* ArchiveView::Find(const std::string& name) const {
  auto at = byKey.find(EntryNameKey(name));
  // The pointer leads into reachable, so it holds only until that vector changes or the view goes
  // away.
  return at == byKey.end() ? nullptr : &reachable[at->second];
}

uint32_t ReadArchiveMagic(const std::string& path, bool* isArchive) {
  *isArchive = false;
  CFileHandle file;
  if (!file.OpenForRead(path.c_str())) return archive::LastErrorOr(win32::kErrorFileNotFound);
  const int64_t length = file.GetLength();
  if (length < 0) return archive::LastErrorOr(win32::kErrorIoDevice);
  char magic[sizeof kPackMagic] = {};
  if (static_cast<uint64_t>(length) < sizeof magic) return 0;
  if (uint32_t error = archive::ReadExactly(file, magic, sizeof magic, win32::kErrorHandleEof)) return error;
  *isArchive = std::memcmp(magic, kPackMagic, sizeof magic) == 0;
  return 0;
}

// After false the view may be partly filled, even with a key whose entry was never added, so it
// must not be used.
bool LoadArchiveView(const std::string& path, ArchiveView* view, std::string* damage) {
  *view = ArchiveView{};
  CPackFile pack(path.c_str());
  pack.ReadIndex();
  if (pack.LoadError() != 0) {
    *damage = "its index cannot be read (" + ErrorText(pack.LoadError()) + ")";
    return false;
  }
  int64_t length = -1;
  {
    CFileHandle file;
    if (file.OpenForRead(path.c_str())) length = file.GetLength();
  }
  // -1 covers both a failed open and a failed length query.
  if (length < 0) {
    *damage = "its length cannot be read";
    return false;
  }
  for (int32_t i = 0; i < pack.m_nEntryCount; ++i) {
    const PackEntry& row = pack.m_pEntries[i];
    if (row.pszName == nullptr) {
      *damage = "the name of entry " + std::to_string(i) + " cannot be read";
      return false;
    }
    ArchiveEntry entry{i, row.pszName, {path, row.dwDataOffset, row.dwDataSize}};
    // emplace leaves an existing key alone, which makes the first match win. The stored position
    // is the one this entry takes when it is pushed below, so nothing else may be pushed in
    // between.
    auto [at, inserted] = view->byKey.emplace(EntryNameKey(entry.name), view->reachable.size());
    if (!inserted) {
      // Keeps the archive's index number, not the position in reachable; both pushes go together,
      // so the two lists stay in step.
      view->shadowedBy.push_back(view->reachable[at->second].index);
      view->shadowed.push_back(std::move(entry));
      continue;
    }
    // The sum is made in 64 bits: in 32, offset 0xFFFFFFF0 and size 0x20 would wrap to 0x10 and
    // pass. An empty entry may have any offset, and shadowed entries never get here.
    if (row.dwDataSize != 0 && uint64_t{row.dwDataOffset} + row.dwDataSize > static_cast<uint64_t>(length)) {
      *damage = "the data of entry " + std::to_string(i) + " '" + Host().AnsiToUtf8(entry.name) +
                "' lies beyond the end of the file";
      return false;
    }
    view->reachable.push_back(std::move(entry));
  }
  return true;
}

}  // namespace mirelune::bundle
