// hrvpack create on a folder whose files change while it packs them: what
// no end-to-end run can time, done through a host that writes to a file
// between the listing and the reading.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apps/hrvpack/commands.h"
#include "apps/hrvpack/exit_codes.h"
#include "tests/support/forwarding_host.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace fs = std::filesystem;

// Appends to one file when the archive's temporary file is created: after
// the folder was listed, before the file is opened (an open without write
// sharing would keep other writers out on Windows), as a build that is still
// writing the folder would.
class ChangingHost final : public ForwardingHost {
 public:
  ChangingHost(HostServices& inner, fs::path file, std::string more)
      : ForwardingHost(inner), file_(std::move(file)), more_(std::move(more)) {}
  HostHandle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) override {
    if (!changed_ && std::string_view(path).find(".hrvpack-") != std::string_view::npos) {
      changed_ = true;
      std::ofstream(file_, std::ios::binary | std::ios::app) << more_;
    }
    return ForwardingHost::CreateFileA(path, access, share, disposition, flags);
  }

 private:
  fs::path file_;
  std::string more_;
  bool changed_ = false;
};

TEST(CreateCommand, AFileThatChangesWhilePackedIsRefusedAndNothingIsWritten) {
  TempDir dir;
  fs::create_directories(fs::path(dir.Root()) / "src");
  std::ofstream(fs::path(dir.Root()) / "src" / "only.txt", std::ios::binary) << "before";
  hrvpack::CommandLine options;
  options.verb = hrvpack::Verb::kCreate;
  options.archive = dir.Root() + "out.hrv";
  options.folder = dir.Root() + "src";
  std::string out;
  std::string err;
  const hrvpack::Output output{[&](std::string_view text) { out += text; },
                               [&](std::string_view text) { err += text; }};
  ChangingHost host(NativeHost(), fs::path(dir.Root()) / "src" / "only.txt", " and after");
  SetHost(&host);
  const int code = hrvpack::RunCreate(options, output);
  SetHost(nullptr);
  EXPECT_EQ(code, hrvpack::kExitRefused) << out << err;
  EXPECT_NE(err.find("'only.txt' changed while it was packed"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(fs::path(dir.Root()) / "out.hrv"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Root()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace mirelune::testing
