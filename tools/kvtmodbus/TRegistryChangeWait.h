#pragma once

#include <cstdint>
#include <vector>

#include "TChangeWait.h"

namespace kvtmodbus {

// Waits on the registry's change sequence: a wait ends as soon as one of the station's outputs
// changes, so that the panel's click reaches the coil without waiting for the next poll. Changes
// of other variables (this bridge's own input writes among them) only let it wait on. A registry
// without change sequence makes it fall back to plain polling.
class TRegistryChangeWait : public TChangeWait {
  public:
    void Watch(std::vector<int32_t> outputs) override;
    bool WaitUntil(TClock::time_point deadline, const std::atomic<bool>& stop) override;

  private:
    std::vector<int32_t> FOutputs;  // sorted
    uint32_t FSeen = 0;
    bool FUsable = false;
};

}  // namespace kvtmodbus
