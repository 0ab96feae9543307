#pragma once
// Parsed archive indexes kept for the length of a run (or of a tool's work),
// so that each archive's index and names are read once and not for every
// lookup, and lookups go through a hash.
//
// A kept index is used only while the file still has the length and the
// header it had when the index was read (or when this process last wrote
// it): a change by anyone else shows in one or the other and makes the index
// be read afresh. The writes of CPackFile update the kept index in place. A
// file that the caller writes by other means (a copy row over an archive) is
// to be reported with ForgetFile.
//
// Indexes are kept up to a budget of memory; beyond it the ones used least
// recently and held by no CPackFile are dropped.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "archive/parsed_index.h"

namespace mirelune::archive {

class PackIndexCache {
 public:
  static constexpr uint64_t kDefaultBudget = 16u << 20;

  explicit PackIndexCache(uint64_t budgetBytes = kDefaultBudget);
  PackIndexCache(const PackIndexCache&) = delete;
  PackIndexCache& operator=(const PackIndexCache&) = delete;

  // The index of the archive at path as its file now stands: the kept one
  // when the file's length and header are unchanged, else read afresh and
  // kept. One open for reading either way, or none when `opened` is the
  // caller's handle on that file, open for reading. 0, or the code of what
  // failed (the open's, ERROR_BAD_FORMAT, ERROR_FILE_CORRUPT, ...), with
  // index null.
  uint32_t Acquire(const char* path, std::shared_ptr<ParsedIndex>& index, CFileHandle* opened = nullptr);
  // The kept index of path, unchecked; null when there is none.
  std::shared_ptr<ParsedIndex> Peek(const char* path) const;

  // After this process pointed entry `row` of the kept index at new data and
  // the file is fileLength bytes long. True when the kept index (the one the
  // caller holds) was brought up to date; false when it was dropped instead
  // (another holder keeps it unchanged, or it is no longer the kept one).
  bool Redirected(const char* path, const std::shared_ptr<ParsedIndex>& index, uint32_t row,
                  uint32_t dataOffset, uint32_t dataSize, int64_t fileLength);
  // After this process appended `record` (name `name`) with a new index under
  // `header`, and the file is fileLength bytes long; `written` is the index
  // whose records were written (the caller's reference, given up here). True
  // when the kept index was brought up to date.
  bool Added(const char* path, std::shared_ptr<ParsedIndex> written, const PackIndexEntry& record, const char* name,
             const PackHeader& header, int64_t fileLength);

  // Drops the index kept under exactly this path.
  void Forget(const char* path);
  // Drops every kept index.
  void Clear() { entries_.clear(); }
  // Drops every index kept under a path that may name the same file (ASCII
  // case and separators aside).
  void ForgetFile(const char* path);

  // What is kept, for tests and benchmarks.
  size_t KeptCount() const { return entries_.size(); }
  uint64_t KeptBytes() const;

 private:
  struct Kept {
    std::shared_ptr<ParsedIndex> index;
    uint64_t lastUse = 0;
  };
  void Keep(const std::string& path, std::shared_ptr<ParsedIndex> index);
  void ForgetOthersNaming(const std::string& path);

  uint64_t budget_;
  uint64_t clock_ = 0;
  std::map<std::string, Kept> entries_;
};

}  // namespace mirelune::archive
