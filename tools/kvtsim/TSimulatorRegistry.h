#pragma once

#include <cstdint>
#include <string>

#include "tools/common/TDriverRegistry.h"

namespace kvtsim {

// The simulator's side of the registry: the variables an I/O server keeps, addressed by
// identifiers resolved once, as the panel does.
class TSimulatorRegistry {
  public:
    // Opens the registry of KVTSH_REGISTRY and takes its driver lease; throws tools::EDriverBusy
    // when another driver holds it, tools::ERegistryError when the registry is unusable.
    explicit TSimulatorRegistry(const std::string& programPath);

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

  private:
    static int32_t CheckedBase(const char* first, const char* last, int32_t lastChannel);

    tools::TDriverRegistry FRegistry;
    int32_t FDIBase;
    int32_t FDOBase;
    int32_t FAIBase;
    int32_t FSetOutputRelay;
    int32_t FGetOutputRelay;
};

}  // namespace kvtsim
