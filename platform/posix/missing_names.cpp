#include "platform/posix/missing_names.h"

#include <mutex>
#include <unordered_set>

namespace mirelune::posix {

namespace {

// A list creates a few thousand files; beyond this many the notes start over.
constexpr size_t kMaxNotes = 1 << 14;

struct Notes {
  std::mutex mutex;
  std::unordered_set<std::string> paths;
};

Notes& TheNotes() {
  // Never destroyed: other threads may still open files while the process exits.
  static Notes* notes = new Notes;
  return *notes;
}

}  // namespace

void NoteMissing(const std::string& spelledNative) {
  Notes& notes = TheNotes();
  std::lock_guard lock(notes.mutex);
  if (notes.paths.size() >= kMaxNotes) notes.paths.clear();
  notes.paths.insert(spelledNative);
}

bool NotedMissing(const std::string& spelledNative) {
  Notes& notes = TheNotes();
  std::lock_guard lock(notes.mutex);
  return notes.paths.count(spelledNative) != 0;
}

void ForgetMissing(const std::string& spelledNative) {
  Notes& notes = TheNotes();
  std::lock_guard lock(notes.mutex);
  notes.paths.erase(spelledNative);
}

}  // namespace mirelune::posix
