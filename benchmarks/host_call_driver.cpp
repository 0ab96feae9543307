// Does one kind of host file operation a given number of times, so that a
// system-call tracer can count what each costs: benchmarks/host_syscalls.py
// runs it under strace with a count and with none, and divides the
// difference.
//
//   host_call_driver open|open-relative|open-drive|missing|create COUNT FOLDER
//
// - open: open, size and close FOLDER/File000000.bin (made beforehand);
// - open-relative: the same through a path relative to FOLDER;
// - open-drive: the same through drive Z: of the Wine prefix, which must
//   lead to the root (as Wine's own Z: does);
// - missing: an open of a name that does not exist in FOLDER;
// - create: a new file as a C row creates it (a read that finds nothing,
//   then create, write, close).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_services.h"
#include "host/win32_constants.h"

namespace {

namespace w = mirelune::win32;
using mirelune::HostHandle;
using mirelune::HostServices;

HostHandle OpenForRead(HostServices& host, const std::string& path) {
  return host.CreateFileA(path.c_str(), w::kGenericRead, w::kFileShareRead, w::kOpenExisting,
                          w::kFileAttributeNormal);
}

void OpenAndSize(HostServices& host, const std::string& path) {
  HostHandle file = OpenForRead(host, path);
  uint32_t high = 0;
  host.GetFileSize(file, &high);
  host.CloseHandle(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s open|open-relative|open-drive|missing|create COUNT FOLDER\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  const std::string folder = argv[3];
  HostServices& host = mirelune::NativeHost();

  if (mode == "open") {
    for (long i = 0; i < count; ++i) OpenAndSize(host, folder + "/File000000.bin");
  } else if (mode == "open-relative") {
    if (::chdir(folder.c_str()) != 0) return 1;
    for (long i = 0; i < count; ++i) OpenAndSize(host, "File000000.bin");
  } else if (mode == "open-drive") {
    std::string path = "Z:" + folder + "/File000000.bin";
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    for (long i = 0; i < count; ++i) OpenAndSize(host, path);
  } else if (mode == "missing") {
    for (long i = 0; i < count; ++i) {
      HostHandle file = OpenForRead(host, folder + "/missing" + std::to_string(i) + ".bin");
      if (file != mirelune::InvalidHandle()) host.CloseHandle(file);
    }
  } else if (mode == "create") {
    for (long i = 0; i < count; ++i) {
      std::string path = folder + "/new" + std::to_string(i) + ".bin";
      HostHandle probe = OpenForRead(host, path);
      if (probe != mirelune::InvalidHandle()) host.CloseHandle(probe);
      HostHandle file = host.CreateFileA(path.c_str(), w::kGenericWrite, w::kFileShareRead, w::kCreateAlways,
                                         w::kFileAttributeNormal);
      uint32_t written = 0;
      host.WriteFile(file, "content", 7, &written);
      host.CloseHandle(file);
    }
  } else {
    std::fprintf(stderr, "unknown operation %s\n", mode.c_str());
    return 2;
  }
  return 0;
}
