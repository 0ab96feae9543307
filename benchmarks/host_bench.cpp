// Benchmarks of the POSIX host's file calls, each beside a "floor": the plain
// POSIX calls that do the same work without Windows' semantics (no lookup
// without regard to case, no sharing lock), which no host can beat.
//
//   build/<dir>/benchmarks/host_bench [--benchmark_filter=...]
//
// - OpenExisting: open, size and close one existing file, as the engine reads
//   a destination or a source (an absolute path, and one relative to the
//   current directory).
// - LookUpMissing/N: open a name that does not exist in a folder of N
//   entries, as a C row does before it creates its file.
// - CreateNew/N: create N new files in one empty folder the way a C row does
//   (a read that finds nothing, then create, write, close); one iteration is
//   the whole folder, so linear creation shows as time proportional to N.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "host/win32_constants.h"
#include "tests/support/temp_dir.h"

namespace {

namespace w = mirelune::win32;
namespace fs = std::filesystem;
using mirelune::HostHandle;
using mirelune::HostServices;

constexpr char kContent[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr uint32_t kContentSize = sizeof kContent - 1;

mirelune::testing::TempDir& Scratch() {
  static mirelune::testing::TempDir dir;
  return dir;
}

std::string FileName(size_t i) {
  char name[32];
  snprintf(name, sizeof name, "File%06zu.bin", i);
  return name;
}

// A folder of `entries` files made with plain calls, once per size.
std::string FolderOf(size_t entries) {
  std::string folder = Scratch().Root() + "folder" + std::to_string(entries);
  if (fs::exists(folder)) return folder;
  fs::create_directory(folder);
  for (size_t i = 0; i < entries; ++i) {
    int fd = ::open((folder + "/" + FileName(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      benchmark::DoNotOptimize(::write(fd, kContent, kContentSize));
      ::close(fd);
    }
  }
  return folder;
}

HostHandle OpenForRead(HostServices& host, const std::string& path) {
  return host.CreateFileA(path.c_str(), w::kGenericRead, w::kFileShareRead, w::kOpenExisting,
                          w::kFileAttributeNormal);
}

void BM_OpenExisting(benchmark::State& state) {
  HostServices& host = mirelune::NativeHost();
  std::string path = FolderOf(1000) + "/" + FileName(500);
  for (auto _ : state) {
    HostHandle file = OpenForRead(host, path);
    uint32_t high = 0;
    benchmark::DoNotOptimize(host.GetFileSize(file, &high));
    host.CloseHandle(file);
  }
}

void BM_OpenExisting_Relative(benchmark::State& state) {
  HostServices& host = mirelune::NativeHost();
  mirelune::testing::ScopedCurrentDirectory inScratch(Scratch().Root());
  FolderOf(1000);
  std::string path = "folder1000\\" + FileName(500);
  for (auto _ : state) {
    HostHandle file = OpenForRead(host, path);
    uint32_t high = 0;
    benchmark::DoNotOptimize(host.GetFileSize(file, &high));
    host.CloseHandle(file);
  }
}

void BM_Floor_OpenExisting(benchmark::State& state) {
  std::string path = FolderOf(1000) + "/" + FileName(500);
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    benchmark::DoNotOptimize(::fstat(fd, &info));
    ::close(fd);
  }
}

void BM_LookUpMissing(benchmark::State& state) {
  HostServices& host = mirelune::NativeHost();
  std::string folder = FolderOf(static_cast<size_t>(state.range(0)));
  size_t next = 0;
  for (auto _ : state) {
    // A different missing name each time, as the rows of a list name them.
    std::string path = folder + "/missing" + std::to_string(next++ % 100000) + ".bin";
    HostHandle file = OpenForRead(host, path);
    benchmark::DoNotOptimize(file);
  }
}

void BM_Floor_LookUpMissing(benchmark::State& state) {
  std::string folder = FolderOf(static_cast<size_t>(state.range(0)));
  size_t next = 0;
  for (auto _ : state) {
    std::string path = folder + "/missing" + std::to_string(next++ % 100000) + ".bin";
    benchmark::DoNotOptimize(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  }
}

// A fresh empty folder for each iteration, made and removed outside the timing.
class FreshFolder {
 public:
  explicit FreshFolder(benchmark::State& state) : state_(state) {}
  std::string Next() {
    state_.PauseTiming();
    if (!current_.empty()) fs::remove_all(current_);
    current_ = Scratch().Root() + "fresh" + std::to_string(counter_++);
    fs::create_directory(current_);
    state_.ResumeTiming();
    return current_;
  }
  ~FreshFolder() {
    if (!current_.empty()) fs::remove_all(current_);
  }

 private:
  benchmark::State& state_;
  std::string current_;
  size_t counter_ = 0;
};

void BM_CreateNew(benchmark::State& state) {
  HostServices& host = mirelune::NativeHost();
  const auto files = static_cast<size_t>(state.range(0));
  FreshFolder fresh(state);
  for (auto _ : state) {
    std::string folder = fresh.Next();
    for (size_t i = 0; i < files; ++i) {
      std::string path = folder + "/" + FileName(i);
      HostHandle probe = OpenForRead(host, path);
      if (probe != mirelune::InvalidHandle()) host.CloseHandle(probe);
      HostHandle file = host.CreateFileA(path.c_str(), w::kGenericWrite, w::kFileShareRead, w::kCreateAlways,
                                         w::kFileAttributeNormal);
      uint32_t written = 0;
      host.WriteFile(file, kContent, kContentSize, &written);
      host.CloseHandle(file);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files));
}

void BM_Floor_CreateNew(benchmark::State& state) {
  const auto files = static_cast<size_t>(state.range(0));
  FreshFolder fresh(state);
  for (auto _ : state) {
    std::string folder = fresh.Next();
    for (size_t i = 0; i < files; ++i) {
      std::string path = folder + "/" + FileName(i);
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      benchmark::DoNotOptimize(::write(fd, kContent, kContentSize));
      ::close(fd);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files));
}

#define FOLDER_SIZES Arg(1000)->Arg(4000)->Arg(8000)

// On a shared machine the least disturbed of several repetitions
// (--benchmark_repetitions=N) says most about the code itself.
double Least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_OpenExisting);
BENCHMARK(BM_OpenExisting)->Threads(2)->UseRealTime();
BENCHMARK(BM_OpenExisting_Relative);
BENCHMARK(BM_Floor_OpenExisting);
BENCHMARK(BM_LookUpMissing)->FOLDER_SIZES;
BENCHMARK(BM_LookUpMissing)->Arg(4000)->Threads(2)->UseRealTime();
BENCHMARK(BM_Floor_LookUpMissing)->FOLDER_SIZES;
BENCHMARK(BM_CreateNew)->FOLDER_SIZES->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);
BENCHMARK(BM_Floor_CreateNew)->FOLDER_SIZES->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Least);

}  // namespace

BENCHMARK_MAIN();
