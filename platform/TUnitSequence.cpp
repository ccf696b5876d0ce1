/*
 * Runs a table of start and stop steps as one unit of work that can be undone. StartAll walks
 * forward and calls StopAll itself when a step throws; StopAll walks back over what was started.
 * Both share two counters, so repeated StopAll calls carry on instead of starting over.
 */
#include "platform/TUnitSequence.h"

#include <utility>

namespace platform {

TUnitSequence::TUnitSequence(std::vector<TUnit> units) : FUnits(std::move(units)) {}

bool TUnitSequence::StartAll(const std::function<bool()>& stopRequested,
                             const std::function<void(std::exception_ptr)>& secondaryError) {
    if (FStartRan) {
        return true;
    }
    FStartRan = true;
    for (const TUnit& unit : FUnits) {
        // Counted before the step runs, so a unit that throws halfway through Start still gets its
        // own Stop.
        ++FStarted;
        try {
            if (unit.Start) {
                unit.Start();
            }
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            try {
                StopAll(secondaryError);
            } catch (...) {
                if (secondaryError) {
                    secondaryError(std::current_exception());
                }
            }
            std::rethrow_exception(failure);
        }
        if (stopRequested && stopRequested()) {
            return false;
        }
    }
    return true;
}

void TUnitSequence::StopAll(const std::function<void(std::exception_ptr)>& secondaryError) {
    std::exception_ptr first;
    while (FStopped < FStarted) {
        // With three units started, the index goes 2, 1, 0 as FStopped grows.
        const TUnit& unit = FUnits[FStarted - 1 - FStopped];
        // Advanced before the call, so a Stop that throws is not run again.
        ++FStopped;
        try {
            if (unit.Stop) {
                unit.Stop();
            }
        } catch (...) {
            if (!first) {
                first = std::current_exception();
            } else if (secondaryError) {
                secondaryError(std::current_exception());
            }
        }
    }
    if (first) {
        std::rethrow_exception(first);
    }
}

}  // namespace platform
