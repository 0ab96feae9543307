#include "tests/apps/mirelune-bundle/bundle_test_support.h"

#include "host/shift_jis_bytes.h"
#include "tests/support/temp_dir.h"

namespace mirelune::testing {

bool WriteTree(const std::string& root, const FileTree& files) {
  for (const auto& [name, content] : files) {
    // The second byte of a double-byte character may be 0x5C; it does not end a folder.
    for (size_t i = 0; i < name.size(); ++i) {
      if (shift_jis::IsLeadByte(static_cast<uint8_t>(name[i]))) {
        ++i;
      } else if (name[i] == '\\') {
        MakeDirectory(root + name.substr(0, i));
      }
    }
    if (!WriteFileBytes(root + name, content)) return false;
  }
  return true;
}

}  // namespace mirelune::testing
