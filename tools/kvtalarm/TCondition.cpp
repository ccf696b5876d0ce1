#include "TCondition.h"

namespace kvtalarm {

bool TCondition::Present(double value, bool before) const {
    if (IsHigh()) {
        return before ? value >= Limit - Deadband : value >= Limit;
    }
    if (IsLow()) {
        return before ? value <= Limit + Deadband : value <= Limit;
    }
    return value == Limit;
}

std::string_view KindSuffix(TCondition::TKind kind) {
    switch (kind) {
        case TCondition::TKind::HighHigh:
            return "HH";
        case TCondition::TKind::High:
            return "H";
        case TCondition::TKind::Low:
            return "L";
        case TCondition::TKind::LowLow:
            return "LL";
        case TCondition::TKind::Binary:
            break;
    }
    return "";
}

}  // namespace kvtalarm
