#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "TStationConfig.h"
#include "tools/common/TEventLog.h"
#include "tools/common/TRepeatLog.h"

namespace tools {
class TDriverRegistry;
}

namespace kvtmodbus {

class TChangeWait;

class TStation;

// Client mode: one thread per station, and this one for the link as the panel sees it:
// KVTConnectStatus 1 while every station is live, KVTConnectIndikator blinking while their
// cycles complete.
class TBridge {
  public:
    // Makes each station's way of waiting for its next cycle.
    using TWaitFactory = std::function<std::unique_ptr<TChangeWait>()>;

    TBridge(const TConfig& config, tools::TDriverRegistry& registry, const TWaitFactory& makeWait,
            tools::TEventLog& log, bool verbose, std::ostream& out);
    ~TBridge();

    // Returns once stop is set and every station has ended; the link is then reported down.
    // False when it ended because the registry file was lost (removed, replaced, cut short).
    bool Run(const std::atomic<bool>& stop);

  private:
    void OnStationChange();
    void PrintStatus(double seconds);
    // True, and seen updated, when every station completed a cycle since seen was taken.
    bool SawCycles(std::vector<uint64_t>& seen) const;
    // Writes the link; false (logged once, then counted) when the registry refused.
    bool WriteLink(bool up, bool indikator);

    const TConfig& FConfig;
    tools::TDriverRegistry& FRegistry;
    tools::TEventLog& FLog;
    bool FVerbose;
    std::ostream& FOut;
    std::vector<std::unique_ptr<TStation>> FStations;
    std::vector<std::unique_ptr<TChangeWait>> FWaits;
    std::map<std::string, std::unique_ptr<std::mutex>> FLines;  // one lock per serial device
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FChangePending = false;
    std::vector<uint64_t> FLastCycles, FLastRequests;
    tools::TRepeatLog FRefusals;
};

}  // namespace kvtmodbus
