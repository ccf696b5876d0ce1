// watch: prints every change of the matching variables until SIGINT or SIGTERM.
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "Commands.h"
#include "ExitCode.h"
#include "KVTSh.h"
#include "TSession.h"
#include "tools/common/NameMatch.h"
#include "tools/common/TDriverRegistry.h"

namespace kvt {

namespace {

volatile sig_atomic_t StopRequested = 0;

void OnStopSignal(int) {
    StopRequested = 1;
}

void PrintChange(const TVariable& v, int32_t value) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    std::printf("%02d:%02d:%02d.%03ld %s %d\n", local.tm_hour, local.tm_min, local.tm_sec,
                now.tv_nsec / 1000000, v.Name.c_str(), value);
    std::fflush(stdout);  // one line at a time, also into a pipe
}

// The watched variables by identifier; variables may appear while we watch.
class TWatchList {
  public:
    explicit TWatchList(const std::vector<std::string>& globs) : FGlobs(globs) {}

    bool Empty() const { return FCount == 0; }

    // Adds (and prints) the matching variables defined since the last call.
    void Collect() {
        const std::vector<TVariable> all = tools::TDriverRegistry::Variables();
        for (size_t i = FSlots.size(); i < all.size(); ++i) {
            FSlots.emplace_back();
            if (tools::MatchesAny(FGlobs, all[i].Name)) {
                FSlots.back() = TSlot{all[i], tools::TDriverRegistry::Read(all[i].Id), true};
                ++FCount;
                PrintChange(all[i], FSlots.back().Last);
            }
        }
    }

    void Changed(int32_t id, int32_t value) {
        if (static_cast<size_t>(id) >= FSlots.size()) {
            Collect();  // a variable added after we started; Collect prints its value
            return;
        }
        TSlot& slot = FSlots[static_cast<size_t>(id)];
        if (slot.Watched) {
            slot.Last = value;
            PrintChange(slot.Variable, value);
        }
    }

    // After changes were lost or when sampling: prints each value that differs from the last.
    // Returns the error that ends the watch, or 0.
    int32_t Compare() {
        for (TSlot& slot : FSlots) {
            if (slot.Watched) {
                int32_t value = 0;
                const int32_t result = KVTShReadVar(slot.Variable.Id, &value);
                if (result == KVTSH_E_STALE) {
                    return result;  // its values are nobody's now: reporting them would be fiction
                }
                if (result == 0 && value != slot.Last) {
                    slot.Last = value;
                    PrintChange(slot.Variable, value);
                }
            }
        }
        KVTShInfo info;
        if (KVTShGetInfo(&info) == 0 && info.count > FSlots.size()) {
            Collect();
        }
        return 0;
    }

  private:
    struct TSlot {
        TVariable Variable;
        int32_t Last = 0;
        bool Watched = false;
    };

    const std::vector<std::string>& FGlobs;
    std::vector<TSlot> FSlots;  // one per identifier seen so far
    size_t FCount = 0;
};

int Fail(int32_t result) {
    std::fprintf(stderr, "kvt: %s\n", TSession::Detail(result).c_str());
    return ExitUnusable;
}

// Registries made before the change log cannot tell changes: look at the values every interval.
int Sample(TWatchList& list, int intervalMs) {
    while (StopRequested == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        if (const int32_t result = list.Compare(); result != 0) {
            return Fail(result);
        }
    }
    return ExitDone;
}

// Every change in order, each with the value written, also one undone at once.
int Follow(TWatchList& list, uint32_t seen) {
    std::vector<KVTShChange> changes(1024);
    while (StopRequested == 0) {
        // The time-out bounds how long a stop signal that slipped in just before the wait, or a
        // lost registry file, goes unnoticed; a handled signal ends the wait at once.
        int32_t result = KVTShWaitChange(seen, 1000, nullptr);
        if (result == KVTSH_E_TIMEOUT) {
            continue;
        }
        uint32_t upTo = seen;
        if (result == 0) {
            result = KVTShReadChanges(seen, changes.data(), static_cast<uint32_t>(changes.size()),
                                      &upTo);
        }
        if (result == KVTSH_E_CHANGES_LOST) {
            std::fprintf(stderr,
                         "kvt: changes came faster than they could be printed; the "
                         "values that differ now follow\n");
            result = list.Compare();
        }
        if (result < 0) {
            return Fail(result);
        }
        for (int32_t i = 0; i < result; ++i) {
            list.Changed(changes[static_cast<size_t>(i)].id, changes[static_cast<size_t>(i)].value);
        }
        seen = upTo;
    }
    return ExitDone;
}

}  // namespace

int Watch(const std::vector<std::string>& globs, int intervalMs) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;  // without SA_RESTART: the signal ends a wait for changes
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);  // a closed terminal ends the wait the orderly way

    TSession session(false);
    if (!session.Ok()) {
        session.ReportFailure();
        return ExitUnusable;
    }
    // The sequence before the starting values are read: no change after it is missed.
    uint32_t seen = 0;
    const int32_t log = KVTShWaitChange(0, 0, &seen);
    TWatchList list(globs);
    list.Collect();  // the starting values
    if (list.Empty()) {
        std::fprintf(stderr, "kvt: no variable matches\n");
        return ExitUnknownOrRange;
    }
    if (log == KVTSH_E_FORMAT) {
        std::fprintf(stderr,
                     "kvt: this registry was made by an older version that cannot tell changes; "
                     "sampling every %d ms\n",
                     intervalMs);
        return Sample(list, intervalMs);
    }
    return Follow(list, seen);
}

}  // namespace kvt
