#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kvtsim {

// The simulator's side of the registry: the variables an I/O server keeps, addressed by
// identifiers resolved once, as the panel does.
class TSimulatorRegistry {
  public:
    // Opens the registry of KVTSH_REGISTRY and takes its driver lease; throws TDriverBusy when
    // another driver holds it, TRegistryError when the registry is unusable.
    explicit TSimulatorRegistry(const std::string& programPath);
    ~TSimulatorRegistry();
    TSimulatorRegistry(const TSimulatorRegistry&) = delete;
    TSimulatorRegistry& operator=(const TSimulatorRegistry&) = delete;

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
    int32_t Resolve(const char* name) const;
    void CheckLastChannel(const char* name, int32_t base, int32_t channel) const;
    static void WriteByte(int32_t id, bool on);
    static bool ReadByte(int32_t id);

    int32_t FDIBase;
    int32_t FDOBase;
    int32_t FAIBase;
    int32_t FConnectStatus;
    int32_t FConnectIndikator;
    int32_t FSetOutputRelay;
    int32_t FGetOutputRelay;
};

class TRegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TDriverBusy : public TRegistryError {
  public:
    using TRegistryError::TRegistryError;
};

}  // namespace kvtsim
