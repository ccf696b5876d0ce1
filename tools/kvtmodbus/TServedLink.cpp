#include "TServedLink.h"

#include "KVTSh.h"

namespace kvtmodbus {

void TServedLink::IndikatorChanged(TClock::time_point now) {
    // Never is a reading of its own: a clock at its epoch still counts as seen.
    const TClock::rep at = now.time_since_epoch().count();
    FLastChange.store(at == Never ? at + 1 : at);
}

bool TServedLink::Live(int32_t driverState, int32_t status, TClock::time_point now) const {
    return Why(driverState, status, now).empty();
}

std::string TServedLink::Why(int32_t driverState, int32_t status, TClock::time_point now) const {
    if (driverState == KVTSH_DRIVER_NEVER) {
        return "";
    }
    if (driverState != KVTSH_DRIVER_PRESENT) {
        return "the registry's driver is gone";
    }
    if (status != 1) {
        return "KVTConnectStatus is " + std::to_string(status);
    }
    const TClock::rep last = FLastChange.load();
    if (last == Never) {
        return "KVTConnectIndikator not yet seen to change";
    }
    const auto still = now - TClock::time_point(TClock::duration(last));
    if (still > StaleAfter) {
        return "KVTConnectIndikator unchanged for " +
               std::to_string(
                   std::chrono::duration_cast<std::chrono::milliseconds>(still).count()) +
               " ms";
    }
    return "";
}

}  // namespace kvtmodbus
