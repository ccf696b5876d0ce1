#pragma once

#include "tools/common/TDriverRegistry.h"

namespace kvtmodbus {

using tools::EDriverBusy;
using tools::ERegistryError;

// The bridge's side of the registry: the drivers' shared core under the name the bridge and
// the server use.
class TBridgeRegistry : public tools::TDriverRegistry {
  public:
    using TDriverRegistry::TDriverRegistry;
};

}  // namespace kvtmodbus
