/*
 * Maps handle values to shared objects in one map behind one mutex. Adding stores a reference
 * under a fresh number, finding copies that reference out, and removing moves it out. The lock
 * thus covers only the table work, and callers use the object without it.
 */
#include "platform/posix/handle_table.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace mirelune::posix {
namespace {

struct Table {
  std::mutex mutex;
  // Values are never reused, so a stale handle can never reach a new object.
  uintptr_t next = 0x100;
  std::unordered_map<uintptr_t, std::shared_ptr<HostObjectBase>> objects;
};

Table& TheTable() {
  // Never destroyed: handles may still be closed while the process exits.
  static Table* table = new Table;
  return *table;
}

uintptr_t Key(HostHandle handle) { return reinterpret_cast<uintptr_t>(handle); }

}  // namespace

HostHandle AddHandle(std::shared_ptr<HostObjectBase> object) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  // Handles run 0x100, 0x104, 0x108 and so on, so a null handle finds nothing.
  uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HostHandle>(value);
}

std::shared_ptr<HostObjectBase> FindHandle(HostHandle handle) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  auto found = table.objects.find(Key(handle));
  if (found == table.objects.end()) {
    SetThreadLastError(win32::kErrorInvalidHandle);
    return nullptr;
  }
  return found->second;
}

std::shared_ptr<HostObjectBase> RemoveHandle(HostHandle handle) {
  // Declared outside the locked block: if this is the last reference, the destructor runs with the
  // mutex free, and may itself remove handles without deadlocking.
  std::shared_ptr<HostObjectBase> object;
  {
    Table& table = TheTable();
    std::lock_guard lock(table.mutex);
    auto found = table.objects.find(Key(handle));
    if (found != table.objects.end()) {
      object = std::move(found->second);
      table.objects.erase(found);
    }
  }
  if (!object) SetThreadLastError(win32::kErrorInvalidHandle);
  return object;
}

}  // namespace mirelune::posix
