#include "StoreCommand.h"

#include <chrono>
#include <iostream>

#include "TimeText.h"

namespace kvt {

std::optional<TTimeRange> ReadTimeRange(const std::string& command, const std::string& from,
                                        const std::string& to, const std::string& forms) {
    using namespace std::chrono;
    const int64_t nowMs =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto fromMs = ParseTime(from, nowMs);
    const auto toMs = ParseTime(to, nowMs);
    if (!fromMs || !toMs) {
        std::cerr << "kvt: " << command << ": " << (!fromMs ? from : to) << " is no time (" << forms
                  << ")\n";
        return std::nullopt;
    }
    return TTimeRange{*fromMs, *toMs};
}

store::TStoreOptions ReadOnlyStore(const std::string& database, const std::string& plant) {
    store::TStoreOptions options;
    options.FLocation = database;
    options.FPlant = plant;
    options.FReadOnly = true;
    return options;
}

}  // namespace kvt
