/*
 * Turns the process's descriptor limit into a number of stations, and words the message for the
 * first station past it. OpenFileLimit may also raise the soft limit for the whole process.
 * StationLimitFault indexes the list with the result of MaxStations, so that result must not be
 * negative.
 */
#include "TStationLimit.h"

#include <sys/resource.h>
#include <sys/select.h>

#include <algorithm>

namespace kvtmodbus {

int MaxStations(long openFiles) {
    // Where FD_SETSIZE is 1024, 4096 open files give 1024 - 64 = 960 stations; 64 files or fewer
    // give 0.
    return static_cast<int>(
        std::max(0L, std::min<long>(FD_SETSIZE, openFiles) - ReservedDescriptors));
}

long OpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return FD_SETSIZE;
    }
    if (limit.rlim_cur < FD_SETSIZE && limit.rlim_max > limit.rlim_cur) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, FD_SETSIZE);
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            // After a failed raise, limit still holds the value asked for, so the one in force is
            // read again.
            getrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    return limit.rlim_cur == RLIM_INFINITY
               ? FD_SETSIZE
               : static_cast<long>(std::min<rlim_t>(limit.rlim_cur, FD_SETSIZE));
}

std::optional<std::pair<int, std::string>> StationLimitFault(
    const std::vector<TStationConfig>& stations, long openFiles) {
    const int most = MaxStations(openFiles);
    if (static_cast<int>(stations.size()) <= most) {
        return std::nullopt;
    }
    const TStationConfig& beyond = stations[static_cast<std::size_t>(most)];
    const bool select = openFiles >= FD_SETSIZE;
    return std::make_pair(
        beyond.Line,
        "[" + beyond.Name + "]: one bridge serves at most " + std::to_string(most) +
            " stations: each holds a descriptor, " +
            (select ? "and libmodbus watches them with select(), which takes none at or above " +
                          std::to_string(FD_SETSIZE)
                    : "and this process may open only " + std::to_string(openFiles) +
                          " files (ulimit -n, LimitNOFILE=)") +
            ", less " + std::to_string(ReservedDescriptors) + " for its own files");
}

}  // namespace kvtmodbus
