#include "TBridge.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "KVTSh.h"
#include "TChangeWait.h"
#include "TStation.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/common/TEventLog.h"

namespace kvtmodbus {

TBridge::TBridge(const TConfig& config, tools::TDriverRegistry& registry,
                 const TWaitFactory& makeWait, tools::TEventLog& log, bool verbose,
                 std::ostream& out, const TLinkFactory& makeLink,
                 const std::function<TClock::time_point()>& now)
    : FConfig(config),
      FRegistry(registry),
      FLog(log),
      FVerbose(verbose),
      FOut(out),
      FRefusals(log),
      FHalf(config.BlinkHz > 0 ? std::chrono::duration_cast<TClock::duration>(
                                     std::chrono::duration<double>(0.5 / config.BlinkHz))
                               : TClock::duration::max()) {
    for (const auto& station : config.Stations) {
        std::mutex* line = nullptr;
        if (station.IsRtu()) {
            // One lock per device, however it is named (/dev/serial/by-id/... or /dev/ttyUSB0).
            char* real = realpath(station.Device.c_str(), nullptr);
            auto& lock = FLines[real != nullptr ? real : station.Device];
            std::free(real);
            if (!lock) {
                lock = std::make_unique<std::mutex>();
            }
            line = lock.get();
        }
        FStations.push_back(std::make_unique<TStation>(
            station, log, line, makeLink ? makeLink(station) : nullptr, now));
        FWaits.push_back(makeWait());
    }
    FLastCycles.assign(FStations.size(), 0);
    FLastRequests.assign(FStations.size(), 0);
    FCyclesSeen.assign(FStations.size(), 0);
}

// Defined here because TStation and TChangeWait are only declared in the header, and the
// unique_ptrs need the full types.
TBridge::~TBridge() = default;

void TBridge::OnStationChange() {
    {
        const std::lock_guard lock(FMutex);
        FChangePending = true;
    }
    FChanged.notify_one();
}

bool TBridge::SawCycles(std::vector<uint64_t>& seen) const {
    bool all = true;
    for (std::size_t i = 0; i < FStations.size(); ++i) {
        const uint64_t now = FStations[i]->CompletedCycles();
        all = all && now != seen[i];
    }
    // seen moves only when all have advanced. From {4, 7}, counts of {6, 7} give false and leave
    // seen alone; {6, 8} then gives true and becomes the new base.
    if (all) {
        for (std::size_t i = 0; i < FStations.size(); ++i) {
            seen[i] = FStations[i]->CompletedCycles();
        }
    }
    return all;
}

void TBridge::PrintStatus(double seconds) {
    char line[256];
    std::snprintf(line, sizeof line, "kvtmodbus %8.1f s", seconds);
    std::string text = line;
    for (std::size_t i = 0; i < FStations.size(); ++i) {
        const TStation& station = *FStations[i];
        const uint64_t cycles = station.Cycles(), requests = station.Requests();
        const uint64_t dc = cycles - FLastCycles[i], dr = requests - FLastRequests[i];
        std::snprintf(line, sizeof line,
                      "  [%s] %s %" PRIu64 " cycles %.1f requests/cycle %" PRIu64 " failed",
                      station.Config().Name.c_str(), station.Live(TClock::now()) ? "up" : "down",
                      dc, dc ? static_cast<double>(dr) / static_cast<double>(dc) : 0.0,
                      station.FailedCycles());
        text += line;
        if (const uint64_t stale = station.StaleAnswers(); stale > 0) {
            text += " " + std::to_string(stale) + " stale answers";
        }
        if (const std::string refused = station.Refused(); !refused.empty()) {
            text += " refused: " + refused + " (" + std::to_string(station.RefusedWrites()) +
                    " writes)";
        }
        FLastCycles[i] = cycles;
        FLastRequests[i] = requests;
    }
    FOut << text << '\n' << std::flush;
}

bool TBridge::WriteLink(bool up, bool indikator) {
    return FRegistry.WriteLink(up, indikator, FRefusals, TClock::now()) == 0;
}

TBridge::TClock::time_point TBridge::Turn(TClock::time_point now) {
    std::string dead;
    for (const auto& station : FStations) {
        if (!station->Live(now)) {
            dead += (dead.empty() ? " " : ", ") + ("[" + station->Config().Name + "]");
        }
    }
    const bool all = dead.empty();
    if (all != FUp) {
        FUp = all;
        FLastToggle = now;
        FIndikator = FUp;  // on at once when the link comes up, so the lamp turns yellow
        SawCycles(FCyclesSeen);
        WriteLink(FUp, FIndikator);
        FLog.Line(FUp ? "link up: every station answers" : "link down:" + dead + " not live");
    } else if (FUp && now - FLastToggle >= FHalf && SawCycles(FCyclesSeen)) {
        // The indicator changes only when every station completed a cycle in the phase:
        // it shows cycles completing, not this thread running.
        FIndikator = !FIndikator;
        FLastToggle = now;
        WriteLink(FUp, FIndikator);
    }
    FRefusals.Flush(now);
    if (FVerbose && now >= FNextStatus) {
        PrintStatus(std::chrono::duration<double>(now - FStart).count());
        FNextStatus += std::chrono::seconds(1);
    }
    auto wake = now + std::chrono::milliseconds(50);
    if (FVerbose) {
        wake = std::min(wake, FNextStatus);
    }
    if (FUp && FHalf != TClock::duration::max() && FLastToggle + FHalf > now) {
        wake = std::min(wake, FLastToggle + FHalf);
    }
    return wake;
}

bool TBridge::Run(const std::atomic<bool>& stop) {
    WriteLink(false, false);
    std::atomic<bool> end{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < FStations.size(); ++i) {
        threads.emplace_back([&, s = FStations[i].get(), w = FWaits[i].get()] {
            s->Run(end, *w, [this] { OnStationChange(); });
        });
    }
    bool lost = false;
    FStart = TClock::now();
    FNextStatus = FStart + std::chrono::seconds(1);
    while (!stop.load()) {
        if (tools::TDriverRegistry::Lost()) {
            lost = true;
            FLog.Line("the registry file " + tools::TDriverRegistry::Path() +
                      " was removed, replaced or cut short; ending");
            break;
        }
        const auto wake = Turn(TClock::now());
        std::unique_lock lock(FMutex);
        FChanged.wait_until(lock, wake, [&] { return FChangePending || stop.load(); });
        FChangePending = false;
    }
    end.store(true);
    for (auto& thread : threads) {
        thread.join();
    }
    if (lost) {
        return false;
    }
    FLog.Line(WriteLink(false, false) ? "ended: link reported down"
                                      : "ended: the link could not be reported down");
    return true;
}

}  // namespace kvtmodbus
