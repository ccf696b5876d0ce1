#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// One entry of the program's unit table; either step may be empty.
struct TUnit {
    std::string Name;
    std::function<void()> Start;
    std::function<void()> Stop;
};

// Runs the units' start steps in table order and their stop steps in reverse, each at most once;
// a stop step runs only for a unit whose start step has begun.
class TUnitSequence {
  public:
    explicit TUnitSequence(std::vector<TUnit> units);

    // Runs the start steps in order. Returns false when stopRequested() turned true after a step
    // (the remaining units are not started). When a step raises an error, the stop steps of the
    // units started so far run in reverse, the failing unit's own included, and the start step's
    // error is rethrown; errors of those stop steps go to secondaryError, if given.
    bool StartAll(const std::function<bool()>& stopRequested,
                  const std::function<void(std::exception_ptr)>& secondaryError = {});

    // Runs the stop steps of the started units in reverse order. Every one runs even when an
    // earlier one failed; the first error is rethrown once all have run, later ones go to
    // secondaryError, if given.
    void StopAll(const std::function<void(std::exception_ptr)>& secondaryError = {});

    std::size_t StartedCount() const { return FStarted; }

  private:
    std::vector<TUnit> FUnits;
    std::size_t FStarted = 0;  // entries whose start step has been called
    std::size_t FStopped = 0;  // entries, from the end of the started ones, already stopped
    bool FStartRan = false;
};

}  // namespace platform
