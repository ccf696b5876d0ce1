#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "IStationLink.h"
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
    using TClock = std::chrono::steady_clock;
    // Makes each station's way of waiting for its next cycle.
    using TWaitFactory = std::function<std::unique_ptr<TChangeWait>()>;
    // Makes what a station talks to (nullptr: the real link) and tells the time (a test's own).
    using TLinkFactory = std::function<std::unique_ptr<IStationLink>(const TStationConfig&)>;

    TBridge(const TConfig& config, tools::TDriverRegistry& registry, const TWaitFactory& makeWait,
            tools::TEventLog& log, bool verbose, std::ostream& out,
            const TLinkFactory& makeLink = nullptr,
            const std::function<TClock::time_point()>& now = &TClock::now);
    ~TBridge();

    // Returns once stop is set and every station has ended; the link is then reported down.
    // False when it ended because the registry file was lost (removed, replaced, cut short).
    bool Run(const std::atomic<bool>& stop);
    // One look at the stations: writes the link (up, and the indicator's turn) as they are at
    // now; returns when to look again at the latest.
    TClock::time_point Turn(TClock::time_point now);
    TStation& Station(std::size_t i) { return *FStations.at(i); }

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
    TClock::duration FHalf;                // half a blink
    bool FUp = false, FIndikator = false;  // as last written
    TClock::time_point FLastToggle{};
    std::vector<uint64_t> FCyclesSeen;  // completed cycles at the last change
    TClock::time_point FStart{}, FNextStatus{};
};

}  // namespace kvtmodbus
