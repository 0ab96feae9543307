// An open first tries the path as spelled; when that open() fails for any
// reason but a missing name, the lookups give the code, as they always did.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/platform/host_test_helpers.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {
namespace {

namespace w = win32;
namespace fs = std::filesystem;

TEST(SpelledOpen, FailuresOtherThanAMissingNameKeepTheirCodes) {
  TempDir dir;
  fs::create_symlink("loop", fs::path(dir.Root()) / "loop");
  // Relative, so that the path stays within Windows' 260 characters and only
  // the file system refuses the name.
  ScopedCurrentDirectory inside(dir.Root());
  const std::string tooLong(256, 'n');
  struct Case {
    std::string name;
    uint32_t access;
    uint32_t disposition;
    uint32_t error;
  };
  const Case cases[] = {
      {tooLong, w::kGenericRead, w::kOpenExisting, w::kErrorFilenameExcedRange},
      {tooLong, kReadWrite, w::kOpenAlways, w::kErrorFilenameExcedRange},
      {tooLong, w::kGenericWrite, w::kCreateAlways, w::kErrorFilenameExcedRange},
      {"loop", w::kGenericRead, w::kOpenExisting, w::kErrorCantResolveFilename},
      {"loop", w::kGenericWrite, w::kCreateAlways, w::kErrorCantResolveFilename},
  };
  for (const Case& c : cases) {
    OpenOutcome outcome = TryOpen(c.name, c.access, w::kFileShareRead, c.disposition);
    EXPECT_FALSE(outcome.opened) << c.name.substr(0, 8) << " " << c.disposition;
    EXPECT_EQ(outcome.error, c.error) << c.name.substr(0, 8) << " " << c.disposition;
  }
}

}  // namespace
}  // namespace mirelune::testing
