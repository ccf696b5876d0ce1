#include "TTruth.h"

#include "KVTSh.h"

namespace kvthist {

std::optional<std::string> TTruth::Judge(const TLinkReading& reading, int64_t monoMs) {
    if (!FFirst && reading.FIndikator != FLastIndikator) {
        FIndikatorChangedMs = monoMs;
    }
    FFirst = false;
    FLastIndikator = reading.FIndikator;
    if (reading.FDriverState < 0) {
        return "registry lost";
    }
    if (reading.FDriverState == KVTSH_DRIVER_GONE) {
        return "driver gone";
    }
    if (reading.FStatus != 1) {
        return "link down";
    }
    if (!FIndikatorChangedMs) {
        return "indicator not yet seen blinking";
    }
    if (monoMs - *FIndikatorChangedMs > FStaleAfterMs) {
        return "indicator standing still";
    }
    return std::nullopt;
}

std::optional<int64_t> TTruth::NextDeadlineMs() const {
    if (!FIndikatorChangedMs) {
        return std::nullopt;
    }
    return *FIndikatorChangedMs + FStaleAfterMs + 1;
}

}  // namespace kvthist
