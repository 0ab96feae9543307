#pragma once
// Reading one value below HKEY_LOCAL_MACHINE, for the dialog and the console
// program alike.

#include <cstdint>
#include <string>
#include <string_view>

namespace mirelune::win32reg {

struct MachineRegistryValue {
  bool keyOpened = false;  // the key opened in some view
  bool valueRead = false;  // the value was read within the limit
  uint32_t type = 0;       // REG_SZ, REG_EXPAND_SZ, ...
  std::string data;        // the stored bytes, terminator included
};

// KEY_READ, at most byteLimit bytes. The program's own view first; when it
// has no readable value, the 32-bit view, where a 32-bit installer of the
// game keeps its key on 64-bit Windows.
MachineRegistryValue ReadMachineRegistryValue(std::string_view ansiKey, std::string_view ansiValue,
                                              uint32_t byteLimit);

}  // namespace mirelune::win32reg
