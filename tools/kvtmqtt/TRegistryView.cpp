/*
 * Forwards lookups, reads and writes to the drivers' shared TDriverRegistry and holds no state of
 * its own.
 */
#include "TRegistryView.h"

#include "KVTSh.h"
#include "tools/common/TDriverRegistry.h"

namespace kvtmqtt {

using tools::TDriverRegistry;

std::vector<TVariable> TRegistryView::Variables() {
    return TDriverRegistry::Variables();
}

std::optional<TVariable> TRegistryView::Find(const std::string& name) {
    return TDriverRegistry::Find(name);
}

int32_t TRegistryView::Read(int32_t id) {
    return TDriverRegistry::Read(id);
}

int32_t TRegistryView::Write(const TVariable& variable, int32_t value) {
    return TDriverRegistry::Write(variable.Id, value);
}

// Any kind other than analog gets the byte range, so 300 is refused for a byte but fits an analog.
TRegistryView::TRange TRegistryView::Range(int32_t kind) {
    return kind == KVTSH_KIND_ANALOG ? TRange{-32768, 32767} : TRange{0, 255};
}

}  // namespace kvtmqtt
