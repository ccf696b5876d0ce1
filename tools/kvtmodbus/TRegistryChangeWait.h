#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "TChangeWait.h"
#include "tools/common/TChangeSource.h"

namespace kvtmodbus {

// Waits on the registry's changes (tools::TChangeSource): a wait ends as soon as one of the
// station's outputs changes, so that the panel's click reaches the coil without waiting for the
// next poll. Changes of other variables (this bridge's own input writes among them) only let it
// wait on. A station without outputs just waits.
class TRegistryChangeWait : public TChangeWait {
  public:
    void Watch(std::vector<int32_t> outputs) override;
    bool WaitUntil(TClock::time_point deadline, const std::atomic<bool>& stop) override;

  private:
    std::vector<int32_t> FOutputs;  // sorted
    std::optional<tools::TChangeSource> FChanges;
};

}  // namespace kvtmodbus
