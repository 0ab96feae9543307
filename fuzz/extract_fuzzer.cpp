// Feeds arbitrary bytes as an archive to hrvpack extract (with and without
// --force), writing into a real scratch folder in which links to a folder
// and a file outside it are planted, at its top and one folder down. The
// archive and the files are on the disk, through the native host and its
// tree writer, which is what is under test. After every run:
//  - nothing outside the scratch folder changed: the folder the links lead
//    to still holds exactly the one file it held, with its bytes;
//  - the links are still links, and no temporary file is left anywhere;
//  - the scratch folder is then emptied again for the next input.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/hrvpack/commands.h"
#include "host/host_services.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kVictim = "outside, never to be changed";

struct Scratch {
  fs::path base;
  fs::path outside;
  fs::path root;
  fs::path archive;

  Scratch() {
    char pattern[] = "/tmp/extract-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern) != nullptr);
    base = pattern;
    outside = base / "outside";
    root = base / "root";
    archive = base / "input.hrv";
    fs::create_directories(outside);
    std::ofstream(outside / "victim.txt", std::ios::binary) << kVictim;
  }

  // The folder to extract into, with its links planted afresh.
  void Reset() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root / "real");
    fs::create_directory_symlink(outside, root / "link");
    fs::create_directory_symlink(outside, root / "real" / "deeper");
    fs::create_symlink(outside / "victim.txt", root / "victim.txt");
  }

  void CheckNothingEscaped() const {
    // The scratch base holds the two folders and the archive, nothing else.
    size_t entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(base)) {
      FUZZ_CHECK(entry.path() == outside || entry.path() == root || entry.path() == archive);
      ++entries;
    }
    FUZZ_CHECK(entries == 3);
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(outside)) {
      FUZZ_CHECK(entry.path() == outside / "victim.txt");
      ++files;
    }
    FUZZ_CHECK(files == 1);
    std::ifstream victim(outside / "victim.txt", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(victim)), {});
    FUZZ_CHECK(bytes == kVictim);
    FUZZ_CHECK(fs::is_symlink(root / "link") && fs::is_symlink(root / "real" / "deeper") &&
               fs::is_symlink(root / "victim.txt"));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
      FUZZ_CHECK(entry.path().filename().string().find(".hrvpack-") == std::string::npos);
    }
  }
};

Scratch& TheScratch() {
  static Scratch* scratch = [] {
    auto* made = new Scratch;
    // The folder goes with the process, whichever way it ends.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(TheScratch().base, ignored);
    });
    return made;
  }();
  return *scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = TheScratch();
  std::ofstream(scratch.archive, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  namespace hrvpack = mirelune::hrvpack;
  const hrvpack::Output quiet{[](std::string_view) {}, [](std::string_view) {}};
  hrvpack::CommandLine options;
  options.verb = hrvpack::Verb::kExtract;
  options.archive = scratch.archive.string();
  options.folder = scratch.root.string();
  for (bool force : {false, true}) {
    scratch.Reset();
    options.force = force;
    hrvpack::RunExtract(options, quiet);
    scratch.CheckNothingEscaped();
  }
  return 0;
}
