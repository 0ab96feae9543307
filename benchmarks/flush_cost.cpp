// What it costs to send a run's writes to the disk: N new files of SIZE bytes
// written through the host as a copy row writes them, then sent to the disk
// one by one (FlushFileBuffers of each, reopened: fsync on POSIX) or in one
// batch (the host's FlushToDisk: one syncfs on POSIX; on Windows one
// FlushFileBuffers per file), or not at all. Timed from outside with
// farm-bench, the modes against each other:
//
//   flush_cost FOLDER N SIZE none|each|batch
//
// FOLDER is emptied of the files it writes first, so every run writes new
// files.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "host/win32_constants.h"

namespace {

namespace w = mirelune::win32;
using mirelune::Host;

int Fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "flush_cost: %s %s failed (error %u)\n", what, path.c_str(),
               static_cast<unsigned>(Host().GetLastError()));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: flush_cost FOLDER N SIZE none|each|batch\n");
    return 2;
  }
  std::string folder = argv[1];
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  const int count = std::atoi(argv[2]);
  const std::string bytes(static_cast<size_t>(std::atoi(argv[3])), 'x');
  const std::string mode = argv[4];

  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back(folder + "file" + std::to_string(i) + ".dat");
  for (const std::string& path : paths) Host().DeleteFileA(path.c_str());
  for (const std::string& path : paths) {
    mirelune::HostHandle file =
        Host().CreateFileA(path.c_str(), w::kGenericWrite, w::kFileShareRead, w::kCreateAlways, w::kFileAttributeNormal);
    if (file == mirelune::InvalidHandle()) return Fail("create", path);
    uint32_t written = 0;
    if (!Host().WriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written)) return Fail("write", path);
    Host().CloseHandle(file);
  }
  if (mode == "each") {
    for (const std::string& path : paths) {
      mirelune::HostHandle file = Host().CreateFileA(path.c_str(), w::kGenericWrite, w::kFileShareRead,
                                                     w::kOpenExisting, w::kFileAttributeNormal);
      if (file == mirelune::InvalidHandle()) return Fail("open", path);
      if (!Host().FlushFileBuffers(file)) return Fail("flush", path);
      Host().CloseHandle(file);
    }
  } else if (mode == "batch") {
    size_t failed = 0;
    if (!Host().FlushToDisk(paths, &failed)) return Fail("flush", paths[failed]);
  } else if (mode != "none") {
    std::fprintf(stderr, "flush_cost: unknown mode %s\n", mode.c_str());
    return 2;
  }
  return 0;
}
