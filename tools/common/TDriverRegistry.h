#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "EDriverBusy.h"
#include "ERegistryError.h"
#include "TVariable.h"

namespace tools {

class TRepeatLog;

// A tool's attachment to the registry of KVTSH_REGISTRY, through the public KVTSh calls only:
// opened on construction, closed on destruction. Values are whole numbers: a byte variable
// reads 0..255, an analog one -32768..32767.
class TDriverRegistry {
  public:
    // Throws ERegistryError when the registry is unusable or lacks the link variables. A driver
    // also takes the driver lease before anything is written (EDriverBusy when another process
    // holds it); readers and servers hold none.
    TDriverRegistry(const std::string& programPath, bool driver);
    ~TDriverRegistry();
    TDriverRegistry(const TDriverRegistry&) = delete;
    TDriverRegistry& operator=(const TDriverRegistry&) = delete;

    // KVTSH_KIND_BYTE or KVTSH_KIND_ANALOG, or 0 when there is no such variable.
    static int Kind(const std::string& name);
    // The identifier; -1 when unknown.
    static int32_t Id(const std::string& name);
    // The identifier; throws ERegistryError when unknown.
    static int32_t Resolve(const std::string& name);
    // The variables defined now, in identifier order.
    static std::vector<TVariable> Variables();
    static std::optional<TVariable> Find(const std::string& name);
    // The variable's name, or "#id" when there is none.
    static std::string Name(int32_t id);

    static int32_t Read(int32_t id);
    // 0, or the library's error code.
    static int32_t Write(int32_t id, int32_t value);
    // Adds a variable of that kind (KVTSH_KIND_*); throws ERegistryError when it cannot.
    static void Create(const std::string& name, int kind);
    // 0, or the error code of the first of the two writes the registry refused.
    int32_t WriteLink(bool status, bool indikator);
    // The same, a refusal reported to refusals (once, then counted).
    int32_t WriteLink(bool status, bool indikator, TRepeatLog& refusals,
                      std::chrono::steady_clock::time_point now);
    // True once the file has been removed, replaced or cut short under us.
    static bool Lost();
    static std::string Path();

  private:
    int32_t FConnectStatus = -1;
    int32_t FConnectIndikator = -1;
};

}  // namespace tools
