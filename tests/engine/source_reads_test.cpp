// A loose source that fits in memory beside the destination's content is
// read once per attempt: the comparison and the write both take it from
// memory. The destination is read once too, and results stay as before.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "engine/copy_actions.h"
#include "engine/run_state.h"
#include "host/host_services.h"
#include "tests/engine/run_fixture.h"
#include "tests/support/fault_injecting_host.h"
#include "tests/support/forwarding_host.h"

namespace mirelune::testing {
namespace {

// Counts the opens of each path and the bytes read through them.
class ReadCountingHost : public ForwardingHost {
 public:
  explicit ReadCountingHost(HostServices& inner) : ForwardingHost(inner) {}

  // Failed opens count too, but only a valid handle is tied to its path. Paths are keyed exactly
  // as passed in, so a bare name and a full path to the same file are counted apart.
  HostHandle CreateFileA(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                         uint32_t flags) override {
    HostHandle handle = ForwardingHost::CreateFileA(path, access, share, disposition, flags);
    std::lock_guard lock(mutex_);
    ++opens_[path];
    if (handle != InvalidHandle()) paths_[handle] = path;
    return handle;
  }
  // A read carries only a handle, so its bytes are credited to the path that handle was opened
  // with. Handles not opened through this host are left out.
  bool ReadFile(HostHandle file, void* buffer, uint32_t count, uint32_t* bytesRead) override {
    const bool ok = ForwardingHost::ReadFile(file, buffer, count, bytesRead);
    std::lock_guard lock(mutex_);
    auto path = paths_.find(file);
    if (path != paths_.end() && bytesRead != nullptr) bytesRead_[path->second] += *bytesRead;
    return ok;
  }
  // The entry goes before the handle is closed: once closed, its value may be given out again, and
  // a later erase could drop another thread's new entry.
  bool CloseHandle(HostHandle handle) override {
    {
      std::lock_guard lock(mutex_);
      paths_.erase(handle);
    }
    return ForwardingHost::CloseHandle(handle);
  }

  // A path never opened gives 0, as the lookup adds an empty entry; that is why this cannot be
  // const.
  int Opens(const std::string& path) {
    std::lock_guard lock(mutex_);
    return opens_[path];
  }
  uint64_t BytesRead(const std::string& path) {
    std::lock_guard lock(mutex_);
    return bytesRead_[path];
  }

 private:
  std::mutex mutex_;
  std::map<HostHandle, std::string> paths_;
  std::map<std::string, int> opens_;
  std::map<std::string, uint64_t> bytesRead_;
};

class SourceReads : public RunFixture {};

TEST_F(SourceReads, EachSideIsOpenedAndReadOnceWhateverTheComparisonFinds) {
  const std::string same(40 * 1024, 's');
  // Differs from the other text only in its last byte, so a comparison has to reach the end to
  // notice.
  std::string lateByte = same;
  lateByte.back() = 'x';
  const struct {
    const char* what;
    char letter;
    bool installed;
    std::string before;
    std::string source;
    int changes;
  } cases[] = {
      {"R, equal", 'R', true, same, same, 0},
      {"R, same length, last byte differs", 'R', true, same, lateByte, 1},
      {"R, other length", 'R', true, same, same + "more", 1},
      {"C, equal", 'C', true, same, same, 0},
      {"C, same length, last byte differs", 'C', true, lateByte, same, 1},
      {"C, destination missing", 'C', false, "", same, 1},
      {"C, empty source over a file", 'C', true, same, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The folders are shared by all cases, so the index keeps the names apart: the first case uses
    // fR0.dat, the fourth fC3.dat.
    const std::string name = std::string("f") + c.letter + std::to_string(&c - cases) + ".dat";
    Bundle(name, c.source);
    if (c.installed) Installed(name, c.before);
    g_nChangeCount = 0;
    ReadCountingHost host(NativeHost());
    bool done = false;
    {
      ScopedHost scoped(host);
      // The source is passed as a bare name and is found through the current directory; the
      // destination is a full path.
      ScopedCurrentDirectory cwd(bundle.Root());
      const std::string destination = install.Path(name);
      done = c.letter == 'R' ? ApplyReplaceCommand(destination.c_str(), name.c_str())
                             : ApplyCopyCommand(destination.c_str(), name.c_str(), install.Root().c_str());
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(g_nChangeCount, c.changes);
    EXPECT_EQ(InstalledFile(name), c.changes != 0 ? c.source : c.before);
    EXPECT_EQ(host.Opens(name), 1) << "the source";
    EXPECT_EQ(host.BytesRead(name), c.source.size()) << "the source";
    // An installed destination is read in full even when the lengths differ: with "more" appended,
    // 40964 source bytes and 40960 destination bytes are expected. A missing destination gives 0.
    EXPECT_EQ(host.BytesRead(install.Path(name)), c.installed ? c.before.size() : 0u) << "the destination";
  }
  EXPECT_TRUE(windows.Boxes().empty());
}

}  // namespace
}  // namespace mirelune::testing
