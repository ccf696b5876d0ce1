#include "TSimulatorRegistry.h"

namespace kvtsim {

using tools::TDriverRegistry;

TSimulatorRegistry::TSimulatorRegistry(const std::string& programPath)
    : FRegistry(programPath, true),
      FDIBase(CheckedBase("DI_000", "DI_255", 255)),
      FDOBase(CheckedBase("DO_000", "DO_255", 255)),
      FAIBase(CheckedBase("AI_00", "AI_255", 255)),
      FSetOutputRelay(TDriverRegistry::Resolve("KVTSetOutputRelay")),
      FGetOutputRelay(TDriverRegistry::Resolve("KVTGetOutputRelay")) {}

std::string TSimulatorRegistry::Path() {
    return TDriverRegistry::Path();
}

bool TSimulatorRegistry::Lost() const {
    return TDriverRegistry::Lost();
}

// The channels are addressed as base + n; make sure the registry's layout allows it.
int32_t TSimulatorRegistry::CheckedBase(const char* first, const char* last, int32_t lastChannel) {
    const int32_t base = TDriverRegistry::Resolve(first);
    if (TDriverRegistry::Resolve(last) != base + lastChannel) {
        throw tools::ERegistryError(
            std::string("the registry's channels are not consecutive up to ") + last);
    }
    return base;
}

void TSimulatorRegistry::WriteBinaryInput(int channel, bool on) {
    TDriverRegistry::Write(FDIBase + channel, on ? 1 : 0);
}

void TSimulatorRegistry::WriteAnalogInput(int channel, int16_t value) {
    TDriverRegistry::Write(FAIBase + channel, value);
}

bool TSimulatorRegistry::ReadBinaryOutput(int channel) const {
    return TDriverRegistry::Read(FDOBase + channel) != 0;
}

void TSimulatorRegistry::WriteLink(bool status, bool indikator) {
    FRegistry.WriteLink(status, indikator);
}

bool TSimulatorRegistry::ReadRelayRequest() const {
    return TDriverRegistry::Read(FSetOutputRelay) != 0;
}

bool TSimulatorRegistry::ReadRelay() const {
    return TDriverRegistry::Read(FGetOutputRelay) != 0;
}

void TSimulatorRegistry::WriteRelay(bool on) {
    TDriverRegistry::Write(FGetOutputRelay, on ? 1 : 0);
}

}  // namespace kvtsim
