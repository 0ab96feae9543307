/*
 * Makes and removes scratch folders, switches the current directory and back, and writes, reads
 * and probes files for tests. TempDir, ScopedCurrentDirectory and SnapshotFiles work through
 * std::filesystem, while the byte helpers open their paths through NativeHost() and close the
 * handle before they return. A failed open comes back as false or nullopt.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/host_services.h"
#include "host/win32_constants.h"

namespace mirelune::testing {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path base = fs::temp_directory_path();
  for (;;) {
    // The clock stamp tells test processes apart and the static counter tells folders within one
    // process apart. create_directory returns false for a name that exists already, so the loop
    // goes on to the next counter value until it has made a folder of its own.
    fs::path candidate =
        base / ("mirelune-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      native_ = candidate.string();
      break;
    }
  }
  root_ = native_ + kSeparator;
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code overload reports failure without a filesystem exception, which must not leave a
  // destructor.
  fs::remove_all(fs::path(native_), error);
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& path) {
  // Read before the switch, because the destructor needs the old directory to go back to.
  previous_ = fs::current_path().string();
  fs::current_path(fs::path(path));
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code error;
  fs::current_path(fs::path(previous_), error);
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  HostServices& host = NativeHost();
  HostHandle file = host.CreateFileA(path.c_str(), win32::kGenericWrite, 0, win32::kCreateAlways,
                                     win32::kFileAttributeNormal);
  if (file == InvalidHandle()) return false;
  uint32_t written = 0;
  // A short write counts as failure: 10 bytes asked for and 6 written gives false.
  bool ok = host.WriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written) &&
            written == bytes.size();
  host.CloseHandle(file);
  return ok;
}

std::optional<std::string> ReadFileBytes(const std::string& path) {
  HostServices& host = NativeHost();
  HostHandle file = host.CreateFileA(path.c_str(), win32::kGenericRead, win32::kFileShareRead,
                                     win32::kOpenExisting, win32::kFileAttributeNormal);
  if (file == InvalidHandle()) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    uint32_t got = 0;
    if (!host.ReadFile(file, buffer, sizeof buffer, &got) || got == 0) break;
    bytes.append(buffer, got);
  }
  host.CloseHandle(file);
  return bytes;
}

bool FileExists(const std::string& path) {
  FindData data;
  HostServices& host = NativeHost();
  HostHandle search = host.FindFirstFileA(path.c_str(), &data);
  if (search == InvalidHandle()) return false;
  host.FindClose(search);
  return true;
}

bool MakeDirectory(const std::string& path) { return NativeHost().CreateDirectoryA(path.c_str()); }

std::map<std::string, std::string> SnapshotFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  const fs::path root(folder);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // Keys are relative to the folder, so snapshots of two folders with the same content compare
    // equal.
    files[entry.path().lexically_relative(root).generic_string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

}  // namespace mirelune::testing
