#include "engine/update_checks.h"

#include <cstring>
#include <memory>

#include "archive/file_handle.h"
#include "archive/pack_file.h"
#include "engine/copy_actions.h"
#include "engine/host_services.h"
#include "engine/run_state.h"
#include "engine/update_list.h"
#include "engine/win32_constants.h"

namespace mirelune {

namespace w = win32;

namespace {

constexpr int kPassSpan = 1000;

bool StartsWithMagic(const char* path) {
  // A file that cannot be opened, or holds fewer than six bytes, fails through
  // the zeros left in the buffer.
  char magic[6] = {};
  CFileHandle file;
  if (file.OpenForRead(path)) file.Read(magic, sizeof magic);
  return std::memcmp(magic, "HRV001", sizeof magic) == 0;
}

// E and N rows turn the destination checks of passes 2 and 3 on and off for
// the rows after them; each of these passes starts with the checks on.
struct CheckSwitch {
  bool on = true;
  void Follow(const UpdateCommand& row) {
    if (row.chLetter == 'E') on = true;
    if (row.chLetter == 'N') on = false;
  }
};

bool PresentInPack(CPackFile& pack, const std::string& name) {
  // The whole entry is read and released at once.
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  pack.ReadEntry(name.c_str(), data, size);
  return data != nullptr;
}

}  // namespace

int ProgressPosition(int base, int row) {
  // The quotient first, then the product, then the cut: 38 rows give 499 at row 19.
  const double step = static_cast<double>(kPassSpan) / static_cast<double>(g_nCommandCount);
  return base + static_cast<int>(step * static_cast<double>(row));
}

int CheckSources(const ProgressReport& report) {
  std::unique_ptr<CPackFile> pack;
  int failed = kCheckPassed;
  for (int i = 0; i < g_nCommandCount && failed == kCheckPassed; ++i) {
    const UpdateCommand& row = UpdateList[i];
    switch (row.chLetter) {
      case 'P':
        if (pack) pack->FreeIndex();
        pack = std::make_unique<CPackFile>(row.strField1.c_str());
        break;
      case 'C':
      case 'R':
      case 'I': {
        const std::string& source = row.chLetter == 'I' ? row.strField2 : row.strField1;
        bool present = pack && PresentInPack(*pack, source);
        if (!present) present = IsFilePresent(source.c_str());
        if (!present) failed = i;
        break;
      }
      default:
        break;
    }
    if (failed == kCheckPassed) report(ProgressPosition(kSourcePassBase, i));
  }
  if (pack) pack->FreeIndex();
  return failed;
}

int CheckDestinations(const std::string& folder, const ProgressReport& report) {
  CheckSwitch checks;
  for (int i = 0; i < g_nCommandCount; ++i) {
    const UpdateCommand& row = UpdateList[i];
    checks.Follow(row);
    if (row.chLetter == 'C' || row.chLetter == 'R' || row.chLetter == 'I') {
      const std::string destination = folder + row.strField1;
      // A destination that does not fit is refused here, before anything is
      // written, whatever the check switch says: it is never cut short into
      // another path.
      if (destination.size() > kMaxDestinationPath) return i;
      if (row.chLetter != 'C' && checks.on && !IsFilePresent(destination.c_str())) return i;
    }
    report(ProgressPosition(kDestinationPassBase, i));
  }
  return kCheckPassed;
}

int CheckArchiveMagic(const std::string& folder, const ProgressReport& report) {
  CheckSwitch checks;
  for (int i = 0; i < g_nCommandCount; ++i) {
    const UpdateCommand& row = UpdateList[i];
    checks.Follow(row);
    if (row.chLetter == 'I' && checks.on && !StartsWithMagic((folder + row.strField1).c_str())) return i;
    report(ProgressPosition(kMagicPassBase, i));
  }
  return kCheckPassed;
}

}  // namespace mirelune

bool IsFilePresent(const char* path) {
  mirelune::FindData found;
  mirelune::HostHandle search = mirelune::Host().FindFirstFileA(path, &found);
  if (search == mirelune::InvalidHandle()) return false;
  bool present = false;
  do {
    if ((found.dwFileAttributes & mirelune::win32::kFileAttributeDirectory) == 0) present = true;
  } while (mirelune::Host().FindNextFileA(search, &found));  // every match is visited
  mirelune::Host().FindClose(search);
  return present;
}
