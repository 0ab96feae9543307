// GetFileInformationByHandle takes a file's index from the file system's
// internal information and adds its volume's serial, which Windows finds
// through the mount manager (under Wine a request to another process that
// costs a hundred times the rest). NtQueryInformationFile asks the internal
// information alone. It is looked up in ntdll at first use, so that a
// system without it only goes the longer way.

#include "platform/win32/file_index.h"

#include <winternl.h>

namespace mirelune::win32host {
namespace {

constexpr int kFileInternalInformation = 6;

struct FileInternalInformation {
  LARGE_INTEGER indexNumber;
};

using QueryInformationFile = NTSTATUS(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, FILE_INFORMATION_CLASS);

QueryInformationFile LookUpQuery() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  // Through the plain function type, which converts to any other without a warning.
  return reinterpret_cast<QueryInformationFile>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQueryInformationFile")));
}

}  // namespace

bool QueryFileIndex(HANDLE file, uint64_t* index) {
  static const QueryInformationFile query = LookUpQuery();
  if (query == nullptr) return false;
  IO_STATUS_BLOCK status{};
  FileInternalInformation information{};
  if (query(file, &status, &information, sizeof information,
            static_cast<FILE_INFORMATION_CLASS>(kFileInternalInformation)) < 0) {
    return false;
  }
  *index = static_cast<uint64_t>(information.indexNumber.QuadPart);
  return true;
}

}  // namespace mirelune::win32host
