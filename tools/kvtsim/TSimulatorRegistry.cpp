#include "TSimulatorRegistry.h"

#include <iostream>

#include "KVTSh.h"

namespace kvtsim {

using tools::TDriverRegistry;

// Members initialise in declaration order, so FRegistry is open before the first Resolve runs;
// keep it declared first.
TSimulatorRegistry::TSimulatorRegistry(const std::string& programPath,
                                       tools::TRepeatLog::TSink refusals)
    : FRegistry(programPath, true),
      FDIBase(CheckedBase("DI_000", "DI_255", 255)),
      FDOBase(CheckedBase("DO_000", "DO_255", 255)),
      FAIBase(CheckedBase("AI_00", "AI_255", 255)),
      FSetOutputRelay(TDriverRegistry::Resolve("KVTSetOutputRelay")),
      FGetOutputRelay(TDriverRegistry::Resolve("KVTGetOutputRelay")),
      FRefusals(refusals ? std::move(refusals) : [](const std::string& line) {
          std::cerr << "kvtsim: " << line << "\n";
      }) {}

void TSimulatorRegistry::Write(int32_t id, int32_t value) {
    const int32_t result = TDriverRegistry::Write(id, value);
    if (result != 0) {
        const std::string name = TDriverRegistry::Name(id);
        // The key leaves out the value, so an analog input refused at 10 and then at 11 with the
        // same code counts as one repeated refusal.
        FRefusals.Report(name + " " + std::to_string(result),
                         "the registry refused " + name + "=" + std::to_string(value) + ": " +
                             KVTShStrError(result),
                         tools::TRepeatLog::TClock::now());
    }
}

void TSimulatorRegistry::Flush(tools::TRepeatLog::TClock::time_point now) {
    FRefusals.Flush(now);
}

std::string TSimulatorRegistry::Path() {
    return TDriverRegistry::Path();
}

bool TSimulatorRegistry::Lost() const {
    return TDriverRegistry::Lost();
}

// The channels are addressed as base + n; make sure the registry's layout allows it.
int32_t TSimulatorRegistry::CheckedBase(const char* first, const char* last, int32_t lastChannel) {
    // If AI_00 resolves to 1000, AI_255 must resolve to 1255, otherwise construction fails.
    const int32_t base = TDriverRegistry::Resolve(first);
    if (TDriverRegistry::Resolve(last) != base + lastChannel) {
        throw tools::ERegistryError(
            std::string("the registry's channels are not consecutive up to ") + last);
    }
    return base;
}

// The channel must lie in 0 to 255, the span CheckedBase was given.
void TSimulatorRegistry::WriteBinaryInput(int channel, bool on) {
    Write(FDIBase + channel, on ? 1 : 0);
}

void TSimulatorRegistry::WriteAnalogInput(int channel, int16_t value) {
    Write(FAIBase + channel, value);
}

bool TSimulatorRegistry::ReadBinaryOutput(int channel) const {
    return TDriverRegistry::Read(FDOBase + channel) != 0;
}

void TSimulatorRegistry::WriteLink(bool status, bool indikator) {
    FRegistry.WriteLink(status, indikator, FRefusals, tools::TRepeatLog::TClock::now());
}

bool TSimulatorRegistry::ReadRelayRequest() const {
    return TDriverRegistry::Read(FSetOutputRelay) != 0;
}

bool TSimulatorRegistry::ReadRelay() const {
    return TDriverRegistry::Read(FGetOutputRelay) != 0;
}

// Sets the variable ReadRelay reads; the request seen by ReadRelayRequest stays untouched.
void TSimulatorRegistry::WriteRelay(bool on) {
    Write(FGetOutputRelay, on ? 1 : 0);
}

}  // namespace kvtsim
