#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "TAnalogTexts.h"
#include "TLiveness.h"
#include "TPlantNodes.h"
#include "TValueCache.h"
#include "tools/common/TEventLog.h"

namespace kvtopcua {

// Keeps the value cache in step with the open registry: it sleeps in the registry's change
// notification and copies what changed, with the time it saw the change; the analog channels'
// shown values come from the panel's 30 ms passes; the truth rule is looked at on every wake and
// at least every LookPeriod, so a dead driver turns every value Bad within that time.
class TRegistryFeed {
  public:
    static constexpr std::chrono::milliseconds LookPeriod{100};

    TRegistryFeed(const std::vector<TNodePlan>& nodes, TValueCache& cache,
                  const iod_u::TCalibration& calibration, std::chrono::milliseconds staleAfter,
                  tools::TEventLog& log);
    ~TRegistryFeed();
    TRegistryFeed(const TRegistryFeed&) = delete;
    TRegistryFeed& operator=(const TRegistryFeed&) = delete;

    // Binds the feed to another address space and its cache (after Stop, before Start): the
    // truth rule's history and the analog channels' rings carry over, so a rack change turns no
    // kept value Bad and moves no shown value.
    void Rebind(const std::vector<TNodePlan>& nodes, TValueCache& cache,
                const iod_u::TCalibration& calibration);
    // The first look (every value read), then the feed's own thread, which calls `changed` after
    // each wake-up (at least every LookPeriod), when the cache may hold new changes.
    void Start(std::function<void()> changed = {});
    void Stop();
    // True once the registry file was removed, replaced or cut short under us.
    bool Lost() const { return FLost.load(); }
    // The registry identifier behind a node; -1 when it has none.
    int32_t IdOf(size_t index) const;

  private:
    struct TBinding {
        size_t Index;
        bool Engineering;  // the shown analog value, not the registry's
    };

    void Bind(const std::vector<TNodePlan>& nodes, const iod_u::TCalibration& calibration);
    void Copy(int32_t id, int64_t wallNow);
    void Look(TClock::time_point now);
    void Analogs(int64_t wallNow);
    void Run(std::stop_token stop);

    TValueCache* FCache;
    tools::TEventLog& FLog;
    TLiveness FLiveness;
    std::unordered_map<int32_t, std::vector<TBinding>> FById;
    std::vector<int32_t> FIdOf;
    std::vector<std::pair<size_t, int>> FEngineering;  // node, analog channel
    std::optional<size_t> FDriverNode;
    int32_t FStatusId = -1;
    int32_t FIndikatorId = -1;
    std::unique_ptr<kvtmqtt::TAnalogTexts> FTexts;
    kvtmqtt::TAnalogTexts::TTexts FShown;
    std::atomic<bool> FLost{false};
    int32_t FDriverState = -1;
    std::function<void()> FChanged;
    std::jthread FThread;
};

}  // namespace kvtopcua
