#pragma once

#include <chrono>
#include <optional>

namespace kvtsim {

// The watchdog relay: its reported state follows the requested state once the request has
// stood unchanged for the delay, as a real relay does after its pick-up time. A request that
// is withdrawn before the delay has passed never moves the relay.
class TRelay {
  public:
    using TClock = std::chrono::steady_clock;

    TRelay(std::chrono::milliseconds delay, bool initialState, TClock::time_point now);

    // Feeds the request as read now; returns the state the relay reports now.
    bool Update(bool request, TClock::time_point now);
    bool State() const { return FState; }
    bool Request() const { return FRequest; }
    // When the relay will switch if the request stands; empty when nothing is pending.
    std::optional<TClock::time_point> Deadline() const;

  private:
    std::chrono::milliseconds FDelay;
    bool FState;
    bool FRequest;
    TClock::time_point FRequestSince;
};

}  // namespace kvtsim
