#include "archive/pack_index_cache.h"

#include <cstring>
#include <vector>

#include "archive/archive_errors.h"
#include "host/win32_constants.h"

namespace mirelune::archive {

namespace {

namespace w = win32;

// Paths that may name one file: ASCII letters folded and both separators
// alike, as the file systems of the game's players see them.
std::string FoldedPath(const std::string& path) {
  std::string folded = path;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c == '/') c = '\\';
  }
  return folded;
}

bool SameHead(const ParsedIndex& index, const PackHeader& header, int64_t fileLength) {
  return index.fileLength == fileLength && memcmp(&index.header, &header, sizeof header) == 0;
}

}  // namespace

PackIndexCache::PackIndexCache(uint64_t budgetBytes) : budget_(budgetBytes) {}

uint32_t PackIndexCache::Acquire(const char* path, std::shared_ptr<ParsedIndex>& index, CFileHandle* opened) {
  index.reset();
  CFileHandle own;
  CFileHandle& file = opened != nullptr ? *opened : own;
  if (opened == nullptr && !own.OpenForRead(path)) {
    const uint32_t error = LastErrorOr(w::kErrorFileNotFound);
    Forget(path);
    return error;
  }
  PackHeader header{};
  int64_t fileLength = 0;
  if (uint32_t error = ReadHead(file, header, fileLength)) {
    Forget(path);
    return error;
  }
  auto kept = entries_.find(path);
  if (kept != entries_.end() && SameHead(*kept->second.index, header, fileLength)) {
    kept->second.lastUse = ++clock_;
    index = kept->second.index;
    return w::kErrorSuccess;
  }
  std::shared_ptr<ParsedIndex> fresh;
  if (uint32_t error = ReadParsedIndex(file, header, fileLength, fresh)) {
    Forget(path);
    return error;
  }
  // Kept indexes serve many lookups: the hash pays for itself at once. Without
  // memory for it, lookups scan.
  fresh->BuildLookup();
  Keep(path, fresh);
  index = std::move(fresh);
  return w::kErrorSuccess;
}

std::shared_ptr<ParsedIndex> PackIndexCache::Peek(const char* path) const {
  auto kept = entries_.find(path);
  return kept == entries_.end() ? nullptr : kept->second.index;
}

bool PackIndexCache::Redirected(const char* path, const std::shared_ptr<ParsedIndex>& index, uint32_t row,
                                uint32_t dataOffset, uint32_t dataSize, int64_t fileLength) {
  auto kept = entries_.find(path);
  if (kept == entries_.end() || kept->second.index != index) return false;
  // Held by the cache and the caller alone: anyone else keeps what it read.
  if (index.use_count() > 2 || row >= index->count || index->namesMayChange) {
    entries_.erase(kept);
    return false;
  }
  const bool grew = fileLength != index->fileLength;
  index->records[row].dwDataOffset = dataOffset;
  index->records[row].dwDataSize = dataSize;
  index->rows[row].dwDataOffset = dataOffset;
  index->rows[row].dwDataSize = dataSize;
  index->fileLength = fileLength;
  // A redirection to empty data leaves the file's length and header as they
  // were: an index kept under another spelling of the path would not notice.
  if (!grew) ForgetOthersNaming(path);
  return true;
}

bool PackIndexCache::Added(const char* path, std::shared_ptr<ParsedIndex> written, const PackIndexEntry& record,
                           const char* name, const PackHeader& header, int64_t fileLength) {
  auto kept = entries_.find(path);
  if (kept == entries_.end()) return false;
  const bool same = kept->second.index == written;
  written.reset();
  ParsedIndex& index = *kept->second.index;
  char* stored = nullptr;
  const bool updated = same && kept->second.index.use_count() == 1 && !index.namesMayChange &&
                       index.Reserve(index.count + 1) && (stored = index.names.Store(name, strlen(name))) != nullptr;
  if (!updated) {
    entries_.erase(kept);
    return false;
  }
  const uint32_t row = index.count;
  index.records[row] = record;
  index.rows[row] = {record.dwDataOffset, record.dwDataSize, stored};
  index.count = row + 1;
  index.header = header;
  index.fileLength = fileLength;
  // A name the index already has is never reached by a lookup: the first
  // match is kept.
  if (index.lookup.IsBuilt() &&
      !index.lookup.Insert(static_cast<int32_t>(index.count), [&index](int32_t at) { return index.NameOf(at); })) {
    index.lookup.Clear();
  }
  return true;
}

void PackIndexCache::Forget(const char* path) { entries_.erase(path); }

void PackIndexCache::ForgetFile(const char* path) {
  const std::string folded = FoldedPath(path);
  for (auto kept = entries_.begin(); kept != entries_.end();) {
    kept = FoldedPath(kept->first) == folded ? entries_.erase(kept) : std::next(kept);
  }
}

void PackIndexCache::ForgetOthersNaming(const std::string& path) {
  const std::string folded = FoldedPath(path);
  for (auto kept = entries_.begin(); kept != entries_.end();) {
    const bool other = kept->first != path && FoldedPath(kept->first) == folded;
    kept = other ? entries_.erase(kept) : std::next(kept);
  }
}

uint64_t PackIndexCache::KeptBytes() const {
  uint64_t total = 0;
  for (const auto& [path, kept] : entries_) total += kept.index->Bytes();
  return total;
}

void PackIndexCache::Keep(const std::string& path, std::shared_ptr<ParsedIndex> index) {
  Kept& slot = entries_[path];
  slot.index = std::move(index);
  slot.lastUse = ++clock_;
  // Over the budget, the least recently used indexes that nobody holds go
  // first; the one just read stays, whatever its size.
  for (uint64_t total = KeptBytes(); total > budget_;) {
    auto oldest = entries_.end();
    for (auto kept = entries_.begin(); kept != entries_.end(); ++kept) {
      if (kept->first == path || kept->second.index.use_count() > 1) continue;
      if (oldest == entries_.end() || kept->second.lastUse < oldest->second.lastUse) oldest = kept;
    }
    if (oldest == entries_.end()) break;
    total -= oldest->second.index->Bytes();
    entries_.erase(oldest);
  }
}

}  // namespace mirelune::archive
