#pragma once

#include <cstdint>
#include <string>

#include "tools/common/TDriverRegistry.h"
#include "tools/common/TRepeatLog.h"

namespace kvtsim {

// The simulator's side of the registry: the variables an I/O server keeps, addressed by
// identifiers resolved once, as the panel does.
class TSimulatorRegistry {
  public:
    // Opens the registry of KVTSH_REGISTRY and takes its driver lease; throws tools::EDriverBusy
    // when another driver holds it, tools::ERegistryError when the registry is unusable.
    // A write the registry refuses goes to `refusals` (standard error when none), once per
    // variable and reason, then counted.
    explicit TSimulatorRegistry(const std::string& programPath,
                                tools::TRepeatLog::TSink refusals = nullptr);

    void WriteBinaryInput(int channel, bool on);
    void WriteAnalogInput(int channel, int16_t value);
    bool ReadBinaryOutput(int channel) const;
    void WriteLink(bool status, bool indikator);
    bool ReadRelayRequest() const;
    bool ReadRelay() const;
    void WriteRelay(bool on);
    // Whether the registry file was removed, replaced or cut short since it was opened.
    bool Lost() const;
    static std::string Path();
    // Writes the counts of refused writes whose minute is over.
    void Flush(tools::TRepeatLog::TClock::time_point now);

  private:
    static int32_t CheckedBase(const char* first, const char* last, int32_t lastChannel);
    void Write(int32_t id, int32_t value);

    tools::TDriverRegistry FRegistry;
    int32_t FDIBase;
    int32_t FDOBase;
    int32_t FAIBase;
    int32_t FSetOutputRelay;
    int32_t FGetOutputRelay;
    tools::TRepeatLog FRefusals;
};

}  // namespace kvtsim
