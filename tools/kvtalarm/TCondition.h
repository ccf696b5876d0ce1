#pragma once

#include <string_view>

namespace kvtalarm {

// When an alarm's condition is present, judged on one value: a binary variable equal to the
// alarm value, or an engineering value beyond a limit. A limit alarm leaves only once the value is
// back by more than the deadband, so a value hovering at the limit does not raise it again and
// again.
struct TCondition {
    enum class TKind { Binary, HighHigh, High, Low, LowLow };

    TKind Kind = TKind::Binary;
    double Limit = 1;  // Binary: the value that is the alarm (0 or 1)
    double Deadband = 0;

    bool IsHigh() const { return Kind == TKind::High || Kind == TKind::HighHigh; }
    bool IsLow() const { return Kind == TKind::Low || Kind == TKind::LowLow; }
    // Whether the condition is present at `value`, given whether it was present before.
    bool Present(double value, bool before) const;
};

// "HH", "H", "L", "LL", or "" for a binary condition: the suffix of a limit alarm's identifier.
std::string_view KindSuffix(TCondition::TKind kind);

}  // namespace kvtalarm
