#pragma once

#include "IPlantReader.h"
#include "kvtsh/include/KVTSh.h"
#include "tools/common/TDriverRegistry.h"

namespace kvtalarm {

// The open registry, read only.
class TRegistryPlant : public IPlantReader {
  public:
    int32_t Read(int32_t id) override { return tools::TDriverRegistry::Read(id); }
    bool DriverPresent() override { return KVTShDriverState() == KVTSH_DRIVER_PRESENT; }
};

}  // namespace kvtalarm
