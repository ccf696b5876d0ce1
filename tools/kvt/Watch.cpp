// watch: prints every change of the matching variables until SIGINT or SIGTERM.
#include <fnmatch.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "Commands.h"
#include "ExitCode.h"
#include "TSession.h"
#include "kvtsh/KVTSh.h"

namespace kvt {

namespace {

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) {
    stopRequested = 1;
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

bool Matches(const std::vector<std::string>& globs, const std::string& name) {
    for (const std::string& glob : globs) {
        if (::fnmatch(glob.c_str(), name.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

struct TWatched {
    TVariable Variable;
    int32_t Last;
};

// Adds the matching variables from identifier `from` on; variables may appear while we watch.
void Collect(const TSession& session, const std::vector<std::string>& globs,
             std::vector<TWatched>& watched, uint32_t& known) {
    const std::vector<TVariable> all = session.Variables();
    for (size_t i = known; i < all.size(); ++i) {
        if (Matches(globs, all[i].Name)) {
            const int32_t value = session.Value(all[i]);
            watched.push_back({all[i], value});
            PrintChange(all[i], value);
        }
    }
    known = static_cast<uint32_t>(all.size());
}

}  // namespace

int Watch(const std::vector<std::string>& globs, int intervalMs) {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    TSession session(false);
    if (!session.Ok()) {
        session.ReportFailure();
        return kUnusable;
    }
    std::vector<TWatched> watched;
    uint32_t known = 0;
    Collect(session, globs, watched, known);  // the starting values
    if (watched.empty()) {
        std::fprintf(stderr, "kvt: no variable matches\n");
        return kUnknownOrRange;
    }
    while (stopRequested == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        for (TWatched& w : watched) {
            int32_t value = 0;
            const int32_t rc = KVTShReadVar(w.Variable.Id, &value);
            if (rc == KVTSH_E_STALE) {
                // Its values are nobody's now; reporting them as changes would be fiction.
                std::fprintf(stderr, "kvt: %s\n", TSession::Detail(rc).c_str());
                return kUnusable;
            }
            if (rc == 0 && value != w.Last) {
                w.Last = value;
                PrintChange(w.Variable, value);
            }
        }
        KVTShInfo info;
        if (KVTShGetInfo(&info) == 0 && info.count > known) {
            Collect(session, globs, watched, known);
        }
    }
    return kDone;
}

}  // namespace kvt
