#include "TLiveness.h"

#include "KVTSh.h"

namespace kvtopcua {

void TLiveness::Update(int32_t driverState, int32_t status, int32_t indikator,
                       TClock::time_point now) {
    if (FIndikator && *FIndikator != indikator) {
        FChanged = now;
    }
    FIndikator = indikator;
    if (driverState == KVTSH_DRIVER_GONE) {
        FReason = "the registry's driver is gone";
    } else if (driverState != KVTSH_DRIVER_PRESENT && driverState != KVTSH_DRIVER_NEVER) {
        FReason = "the registry cannot be read";
    } else if (status != 1) {
        FReason = "KVTConnectStatus is 0: the plant does not answer";
    } else if (!FChanged) {
        // A value standing since before we looked may be a frozen plant: life must be seen.
        FReason = "KVTConnectIndikator not yet seen to change";
    } else if (now - *FChanged >= FStaleAfter) {
        FReason = "KVTConnectIndikator stands still";
    } else {
        FReason.clear();
    }
    FLive = FReason.empty();
}

std::optional<TClock::time_point> TLiveness::StaleAt() const {
    if (!FChanged) {
        return std::nullopt;
    }
    return *FChanged + FStaleAfter;
}

}  // namespace kvtopcua
