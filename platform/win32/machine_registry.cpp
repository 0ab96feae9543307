/*
 * Reads one value below HKEY_LOCAL_MACHINE, first in the process's own registry view and then, if
 * that gives no value, in the 32-bit view. The first value read wins. If neither view yields one,
 * the result still tells whether the key could be opened in either.
 */
#include "host/machine_registry.h"

#include <windows.h>

namespace mirelune::win32reg {

namespace {

MachineRegistryValue ReadIn(REGSAM view, const std::string& keyName, const std::string& valueName,
                            uint32_t byteLimit) {
  MachineRegistryValue result;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
    return result;
  }
  result.keyOpened = true;
  std::string buffer(byteLimit, '\0');
  DWORD type = 0;
  DWORD size = byteLimit;
  LONG status =
      RegQueryValueExA(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(key);
  // A value longer than byteLimit is reported as not read, never cut short; keyOpened stays true,
  // so the caller can tell this from a missing key.
  if (status != ERROR_SUCCESS || size > byteLimit) return result;
  result.valueRead = true;
  result.type = type;
  result.data = buffer.substr(0, size);
  return result;
}

}  // namespace

MachineRegistryValue ReadMachineRegistryValue(std::string_view ansiKey, std::string_view ansiValue,
                                              uint32_t byteLimit) {
  const std::string keyName(ansiKey);
  const std::string valueName(ansiValue);
  MachineRegistryValue native = ReadIn(0, keyName, valueName, byteLimit);
  if (native.valueRead) return native;
  MachineRegistryValue legacy = ReadIn(KEY_WOW64_32KEY, keyName, valueName, byteLimit);
  if (legacy.valueRead) return legacy;
  legacy.keyOpened = legacy.keyOpened || native.keyOpened;
  return legacy;
}

}  // namespace mirelune::win32reg
