#pragma once

#include <optional>
#include <string_view>

namespace kvtalarm {

// What an alarm shows. The first four are the alarm's own cycle (is the condition there, has
// someone seen it); the others take its place while it is kept from the operator on purpose, or
// while the plant cannot tell.
enum class TAlarmState {
    Normal,                  // condition absent, nothing to acknowledge
    Unacknowledged,          // condition present, nobody has acknowledged it
    Acknowledged,            // condition present, acknowledged
    ReturnedUnacknowledged,  // condition gone before anybody acknowledged it
    Shelved,                 // hidden by an operator for a time, with a reason
    Suppressed,              // hidden by design while its condition variable says so
    OutOfService,            // taken out of service in the rules file
    Unknown,                 // the plant is not live: its values tell nothing
};

// The name on the broker, in the journal and in `kvt alarms`: "normal", "unacknowledged", ...
std::string_view StateName(TAlarmState state);
std::optional<TAlarmState> ParseStateName(std::string_view name);

}  // namespace kvtalarm
