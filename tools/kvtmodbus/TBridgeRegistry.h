#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kvtmodbus {

// The bridge's side of the registry, through the public calls only.
class TBridgeRegistry {
  public:
    // Opens the registry of KVTSH_REGISTRY; throws TRegistryError when it is unusable. A driver
    // also takes the driver lease (TDriverBusy when another process holds it).
    TBridgeRegistry(const std::string& programPath, bool driver);
    ~TBridgeRegistry();
    TBridgeRegistry(const TBridgeRegistry&) = delete;
    TBridgeRegistry& operator=(const TBridgeRegistry&) = delete;

    // KVTSH_KIND_BYTE or KVTSH_KIND_ANALOG, or 0 when there is no such variable.
    static int Kind(const std::string& name);
    // The identifier; -1 when unknown.
    static int32_t Id(const std::string& name);

    // The value as the registry holds it: a byte 0-255, or a signed 16-bit analog value.
    static int32_t Read(int32_t id);
    static void Write(int32_t id, int32_t value);
    // Adds a variable of that kind (KVTSH_KIND_*); throws TRegistryError when it cannot.
    static void Create(const std::string& name, int kind);
    void WriteLink(bool status, bool indikator);
    // True once the file has been removed, replaced or cut short under us.
    static bool Lost();
    static std::string Path();

  private:
    int32_t FConnectStatus;
    int32_t FConnectIndikator;
};

class TRegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TDriverBusy : public TRegistryError {
  public:
    using TRegistryError::TRegistryError;
};

}  // namespace kvtmodbus
