#pragma once

#include <cstdint>

namespace kvtalarm {

// The service's view of the registry; the tests put a table in its place.
class IPlantReader {
  public:
    virtual ~IPlantReader() = default;
    virtual int32_t Read(int32_t id) = 0;
    // A live process holds the registry's driver lease.
    virtual bool DriverPresent() = 0;
};

}  // namespace kvtalarm
