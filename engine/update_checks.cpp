#include "engine/update_checks.h"

#include <cstring>
#include <memory>
#include <set>

#include "archive/archive_errors.h"
#include "archive/file_handle.h"
#include "archive/pack_file.h"
#include "archive/pack_format.h"
#include "engine/copy_actions.h"
#include "engine/list_walk.h"
#include "host/host_services.h"
#include "engine/run_pack_indexes.h"
#include "engine/run_state.h"
#include "engine/update_list.h"
#include "host/win32_constants.h"

namespace mirelune {

namespace w = win32;

namespace {

constexpr int kPassSpan = 1000;

bool PresentInPack(CPackFile& pack, const std::string& name) {
  // The whole entry is read and released at once.
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  pack.ReadEntry(name.c_str(), data, size);
  return data != nullptr;
}

CheckResult Refused(int pass, int row, CheckFault fault) {
  CheckResult result;
  result.pass = pass;
  result.row = row;
  result.fault = fault;
  return result;
}

CheckResult Passed(int pass) {
  CheckResult result;
  result.pass = pass;
  return result;
}

// A path from the list is joined with its folder as text, and the system
// would apply whatever it says; one that leaves the folder is refused before
// anything is written, whatever the E/N switch says.
bool LeavesFolder(const std::string& path, int pass, int row, CheckFault fault, CheckResult& result) {
  const archive::PathVerdict verdict = archive::CheckRelativePath(path);
  if (verdict.StaysInside()) return false;
  result = Refused(pass, row, fault);
  result.pathProblem = verdict.problem;
  return true;
}

// Reads an I row's archive as the insertion will read it: the magic, then
// the header and the index, which must lie inside the file. An archive that
// passes can be changed without the insertion failing on what it finds.
CheckFault ProbeArchive(const char* path, uint32_t& systemError) {
  // A file that holds fewer than six bytes, or whose first bytes cannot be
  // read, does not begin with the magic.
  char magic[sizeof kPackMagic] = {};
  uint32_t magicBytes = 0;
  {
    CFileHandle file;
    Host().SetLastError(w::kErrorSuccess);
    if (!file.OpenForRead(path)) {
      systemError = archive::LastErrorOr(w::kErrorFileNotFound);
      return CheckFault::kArchiveNotOpened;
    }
    magicBytes = file.Read(magic, sizeof magic);
  }
  if (!HasPackMagic(magic, magicBytes)) return CheckFault::kArchiveNotHrv;
  CPackFile archive(path, RunPackIndexes());
  archive.ReadIndex();
  systemError = archive.LoadError();
  return systemError == w::kErrorSuccess ? CheckFault::kNone : CheckFault::kArchiveDamaged;
}

}  // namespace

int ProgressPosition(int base, int row) {
  // The quotient first, then the product, then the cut: 38 rows give 499 at row 19.
  const double step = static_cast<double>(kPassSpan) / static_cast<double>(g_nCommandCount);
  return base + static_cast<int>(step * static_cast<double>(row));
}

CheckResult CheckSources(const ProgressReport& report) {
  constexpr int kPass = 1;
  std::unique_ptr<CPackFile> pack;
  // Loose sources found once, as with the destinations below.
  std::set<std::string> found;
  for (const WalkedRow& row : UpdateListWalk(pack)) {
    const UpdateCommand& command = *row.command;
    CheckResult result;
    switch (command.chLetter) {
      case 'P':
        // An empty pack path means loose files from here on.
        if (command.strField1.empty()) break;
        if (LeavesFolder(command.strField1, kPass, row.index, CheckFault::kSourceOutside, result)) return result;
        break;
      case 'C':
      case 'R':
      case 'I': {
        const std::string& source = command.chLetter == 'I' ? command.strField2 : command.strField1;
        // Also a source that the pack holds: the writing pass falls back to
        // the loose file of that name when the pack cannot give it.
        if (LeavesFolder(source, kPass, row.index, CheckFault::kSourceOutside, result)) return result;
        bool present = row.pack != nullptr && PresentInPack(*row.pack, source);
        if (!present && found.count(source) == 0) {
          // Only the loose file's answer is kept: a pack's says nothing of it.
          if (!IsFilePresent(source.c_str())) return Refused(kPass, row.index, CheckFault::kSourceMissing);
          found.insert(source);
        }
        break;
      }
      default:
        break;
    }
    report(ProgressPosition(kSourcePassBase, row.index));
  }
  return Passed(kPass);
}

CheckResult CheckDestinations(const std::string& folder, const ProgressReport& report) {
  constexpr int kPass = 2;
  // Nothing is written during the checks, so a destination found once is
  // found for every later row that names it (an archive takes many I rows).
  std::set<std::string> found;
  for (const WalkedRow& row : UpdateListWalk()) {
    const UpdateCommand& command = *row.command;
    if (command.chLetter == 'C' || command.chLetter == 'R' || command.chLetter == 'I') {
      CheckResult result;
      if (LeavesFolder(command.strField1, kPass, row.index, CheckFault::kDestinationOutside, result)) return result;
      const std::string destination = folder + command.strField1;
      // A destination that does not fit is refused here, before anything is
      // written, whatever the check switch says: it is never cut short into
      // another path.
      if (destination.size() > kMaxDestinationPath) return Refused(kPass, row.index, CheckFault::kDestinationTooLong);
      if (command.chLetter != 'C' && row.checksApply && found.count(destination) == 0) {
        if (!IsFilePresent(destination.c_str())) return Refused(kPass, row.index, CheckFault::kDestinationMissing);
        found.insert(destination);
      }
    }
    report(ProgressPosition(kDestinationPassBase, row.index));
  }
  return Passed(kPass);
}

CheckResult CheckArchives(const std::string& folder, const ProgressReport& report) {
  constexpr int kPass = 3;
  // Nothing is written during the checks, so an archive that passed once
  // passes for every later row that names it.
  std::set<std::string> sound;
  for (const WalkedRow& row : UpdateListWalk()) {
    const UpdateCommand& command = *row.command;
    if (command.chLetter == 'I' && row.checksApply) {
      const std::string archivePath = folder + command.strField1;
      if (sound.count(archivePath) == 0) {
        uint32_t systemError = 0;
        const CheckFault fault = ProbeArchive(archivePath.c_str(), systemError);
        if (fault != CheckFault::kNone) {
          CheckResult result = Refused(kPass, row.index, fault);
          result.systemError = systemError;
          return result;
        }
        sound.insert(archivePath);
      }
    }
    report(ProgressPosition(kArchivePassBase, row.index));
  }
  return Passed(kPass);
}

}  // namespace mirelune

namespace {

// Whether path, taken as a search pattern, can match one entry only, the one
// it names: no wildcard (of the system's search, which also takes < > and "
// as such), no stream syntax past a drive letter, no device namespace, and a
// last name that the system would not trim (a final separator, dot or
// space). A Shift-JIS trail byte may look like a separator or a bar here;
// such a path is judged not plain, which only costs it the search.
bool NamesOneEntry(const char* path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  const size_t length = strlen(path);
  if (length == 0) return false;
  if (length >= 3 && separator(path[0]) && separator(path[1]) && path[2] == '.') return false;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x20 || strchr("*?<>\"|", byte) != nullptr) return false;
    if (byte == ':' && i != 1) return false;
  }
  return strchr("\\/. :", path[length - 1]) == nullptr;
}

}  // namespace

bool IsFilePresent(const char* path) {
  // A file that the system shows at once is one the search would find; every
  // other answer (nothing there, a folder, a host that cannot tell) is the
  // search's own.
  if (NamesOneEntry(path) && mirelune::Host().SeesFileAt(path)) return true;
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
