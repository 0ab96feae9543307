#pragma once
// A host that passes every call to the native one, except that it can make
// SetFilePointer and GetFileSize fail with a chosen code, the way a network
// drive that went away does. FaultInjectingHost covers opens and writes only.

#include <cstdint>

#include "host/host_services.h"
#include "tests/support/forwarding_host.h"

namespace mirelune::testing {

class SeekFailingHost final : public ForwardingHost {
 public:
  SeekFailingHost() : ForwardingHost(NativeHost()) {}
  void FailSeeks(uint32_t error) { seekError_ = error; }
  void FailSizes(uint32_t error) { sizeError_ = error; }

  uint32_t SetFilePointer(HostHandle file, int32_t low, int32_t* high, uint32_t method) override;
  uint32_t GetFileSize(HostHandle file, uint32_t* high) override;

 private:
  uint32_t seekError_ = 0;
  uint32_t sizeError_ = 0;
};

}  // namespace mirelune::testing
