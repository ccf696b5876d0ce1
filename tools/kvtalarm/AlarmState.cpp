#include "AlarmState.h"

#include <array>
#include <utility>

namespace kvtalarm {

namespace {

constexpr std::array<std::pair<TAlarmState, std::string_view>, 8> Names{{
    {TAlarmState::Normal, "normal"},
    {TAlarmState::Unacknowledged, "unacknowledged"},
    {TAlarmState::Acknowledged, "acknowledged"},
    {TAlarmState::ReturnedUnacknowledged, "returned-unacknowledged"},
    {TAlarmState::Shelved, "shelved"},
    {TAlarmState::Suppressed, "suppressed"},
    {TAlarmState::OutOfService, "out-of-service"},
    {TAlarmState::Unknown, "unknown"},
}};

}  // namespace

std::string_view StateName(TAlarmState state) {
    for (const auto& [value, name] : Names) {
        if (value == state) {
            return name;
        }
    }
    return "unknown";
}

std::optional<TAlarmState> ParseStateName(std::string_view name) {
    for (const auto& [value, text] : Names) {
        if (text == name) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace kvtalarm
