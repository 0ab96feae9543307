#pragma once
// Host handles on POSIX: small numbers, like Windows handles, that name
// objects in one process-wide table. A handle that was closed, or never
// given out, is refused with ERROR_INVALID_HANDLE instead of being followed
// as a pointer, and an object stays alive while a call uses it even if
// another thread closes its handle meanwhile.

#include <memory>

#include "host/host_services.h"

namespace mirelune::posix {

class HostObjectBase {
 public:
  virtual ~HostObjectBase() = default;
};

HostHandle AddHandle(std::shared_ptr<HostObjectBase> object);
// The object behind a handle, or null (ERROR_INVALID_HANDLE set) when the
// handle names no object.
std::shared_ptr<HostObjectBase> FindHandle(HostHandle handle);
// Removes the handle; null (ERROR_INVALID_HANDLE set) when it named nothing.
std::shared_ptr<HostObjectBase> RemoveHandle(HostHandle handle);

// The object behind a handle if it is of kind T, else null with
// ERROR_INVALID_HANDLE set.
template <class T>
std::shared_ptr<T> FindHandleOf(HostHandle handle);

}  // namespace mirelune::posix

#include "platform/posix/last_error.h"
#include "host/win32_constants.h"

namespace mirelune::posix {

template <class T>
std::shared_ptr<T> FindHandleOf(HostHandle handle) {
  std::shared_ptr<T> object = std::dynamic_pointer_cast<T>(FindHandle(handle));
  if (!object) SetThreadLastError(win32::kErrorInvalidHandle);
  return object;
}

}  // namespace mirelune::posix
