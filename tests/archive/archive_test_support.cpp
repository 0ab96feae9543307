/*
 * Gives archive tests their means of listing folders, reading pack entries as strings and making
 * files of a chosen size. Failure to open or read comes back as an empty result or false, so the
 * calling test decides what it means. The fixture starts each test with no current pack and a zero
 * change count, and puts the saved count back afterwards.
 */
#include "tests/archive/archive_test_support.h"

#include "host/host_services.h"
#include "engine/run_state.h"
#include "host/win32_constants.h"

namespace mirelune::testing {

std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  FindData data;
  HostHandle search = NativeHost().FindFirstFileA((folder + "*").c_str(), &data);
  if (search == InvalidHandle()) return names;
  // The search call has already filled data with the first match, so it is handled before asking
  // for the next.
  do {
    std::string name = data.cFileName;
    if (name != "." && name != "..") names.insert(name);
  } while (NativeHost().FindNextFileA(search, &data));
  NativeHost().FindClose(search);
  return names;
}

namespace w = win32;

std::optional<std::string> ReadPackEntry(CPackFile& pack, const char* name) {
  std::unique_ptr<uint8_t[]> data;
  // A marker value, so that a failed read that writes to size shows up below.
  uint32_t size = 0xDEADBEEF;
  if (!pack.ReadEntry(name, data, size)) {
    EXPECT_EQ(data, nullptr) << "a failed ReadEntry touched data";
    EXPECT_EQ(size, 0xDEADBEEFu) << "a failed ReadEntry touched size";
    return std::nullopt;
  }
  EXPECT_NE(data, nullptr);
  // EXPECT_NE does not end the function, so this return keeps the next line from indexing null.
  if (data == nullptr) return std::nullopt;
  EXPECT_EQ(data[size], 0) << "no NUL after the data";
  return std::string(reinterpret_cast<const char*>(data.get()), size);
}

std::optional<std::string> ReadPackEntry(const std::string& archivePath, const char* name) {
  CPackFile pack(archivePath.c_str());
  return ReadPackEntry(pack, name);
}

bool MakeSizedFile(const std::string& path, uint64_t size) {
  HostServices& host = NativeHost();
  HostHandle file = host.CreateFileA(path.c_str(), w::kGenericWrite, 0, w::kCreateAlways, w::kFileAttributeNormal);
  if (file == InvalidHandle()) return false;
  int32_t high = static_cast<int32_t>(size >> 32);
  // A low half of 0xFFFFFFFF is also the failure result of SetFilePointer, so only the last error,
  // cleared first, tells them apart. A size of 0x180000000 gives high 1 and low 0x80000000.
  host.SetLastError(0);
  host.SetFilePointer(file, static_cast<int32_t>(static_cast<uint32_t>(size)), &high, w::kFileBegin);
  bool ok = host.GetLastError() == 0 && host.SetEndOfFile(file);
  host.CloseHandle(file);
  return ok;
}

// Opens the file with share mode 0, then again: a refused second open proves enforcement. False
// can also mean the scratch file could not be prepared.
bool HostEnforcesSharing(const std::string& scratchPath) {
  HostServices& host = NativeHost();
  if (!WriteFileBytes(scratchPath, "x")) return false;
  HostHandle first = host.CreateFileA(scratchPath.c_str(), w::kGenericRead | w::kGenericWrite, 0,
                                      w::kOpenExisting, w::kFileAttributeNormal);
  if (first == InvalidHandle()) return false;
  HostHandle second = host.CreateFileA(scratchPath.c_str(), w::kGenericRead, w::kFileShareRead,
                                       w::kOpenExisting, w::kFileAttributeNormal);
  bool enforced = second == InvalidHandle();
  if (!enforced) host.CloseHandle(second);
  host.CloseHandle(first);
  return enforced;
}

void ArchiveTest::SetUp() {
  savedChangeCount_ = g_nChangeCount;
  g_nChangeCount = 0;
  g_pCurrentPack.reset();
}

void ArchiveTest::TearDown() {
  g_pCurrentPack.reset();
  g_nChangeCount = savedChangeCount_;
}

std::optional<std::string> ArchiveTest::Bytes(const std::string& path) const { return ReadFileBytes(path); }

}  // namespace mirelune::testing
