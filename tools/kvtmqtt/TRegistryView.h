#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/TVariable.h"

namespace kvtmqtt {

using tools::TVariable;

// The bridge's access to the open registry, through the drivers' shared core. Values are whole
// numbers: a byte variable reads 0..255, an analog one -32768..32767.
class TRegistryView {
  public:
    // The variables defined now, in identifier order.
    static std::vector<TVariable> Variables();
    static std::optional<TVariable> Find(const std::string& name);

    static int32_t Read(int32_t id);
    // `value` must lie in the kind's range (see Range). 0, or the library's error code.
    static int32_t Write(const TVariable& variable, int32_t value);

    struct TRange {
        int32_t Min;
        int32_t Max;
    };
    static TRange Range(int32_t kind);
};

}  // namespace kvtmqtt
