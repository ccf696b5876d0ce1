/*
 * Delays a requested state, using only times passed in by the caller.
 */
#include "TRelay.h"

namespace kvtsim {

TRelay::TRelay(std::chrono::milliseconds delay, bool initialState, TClock::time_point now)
    : FDelay(delay), FState(initialState), FRequest(initialState), FRequestSince(now) {}

bool TRelay::Update(bool request, TClock::time_point now) {
    // Only a change restarts the wait, so polling an unchanged request doesn't postpone the
    // switch.
    if (request != FRequest) {
        FRequest = request;
        FRequestSince = now;
    }
    // With a zero delay the relay switches in the same call.
    if (FState != FRequest && now - FRequestSince >= FDelay) {
        FState = FRequest;
    }
    return FState;
}

std::optional<TRelay::TClock::time_point> TRelay::Deadline() const {
    if (FState == FRequest) {
        return std::nullopt;
    }
    return FRequestSince + FDelay;
}

}  // namespace kvtsim
