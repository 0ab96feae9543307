#pragma once
// A scratch folder for one test, removed with everything in it at the end, and
// small file helpers that go through the native host, so that paths are ANSI
// bytes (Shift-JIS) on every platform, exactly as the engine sees them.

#include <map>
#include <optional>
#include <string>

namespace mirelune::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder's path with a trailing separator ('\' on Windows, '/' elsewhere).
  const std::string& Root() const { return root_; }
  // Root() followed by relative, whose separators may be '\'.
  std::string Path(const std::string& relative) const { return root_ + relative; }

 private:
  std::string root_;
  std::string native_;
};

// Changes the process's current directory for the lifetime of the object.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& path);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::string previous_;
};

// File helpers through NativeHost(); they abort the test on failure where noted.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
std::optional<std::string> ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
bool MakeDirectory(const std::string& path);
// Every file below folder (a native path with ASCII names), by its path
// relative to folder with '/' separators, with its bytes.
std::map<std::string, std::string> SnapshotFiles(const std::string& folder);

}  // namespace mirelune::testing
