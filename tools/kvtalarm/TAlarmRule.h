#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TAlarm.h"

namespace kvtalarm {

// One alarm as the rules file defines it. An analog rule with several limits gives one alarm per
// limit, named after the rule and the limit ("Tank.T1.HH").
struct TAlarmRule {
    std::string Id;
    std::string Text;
    int Priority = 3;  // 1 the most urgent .. 4 the least
    std::string Variable;
    bool Analog = false;
    TAlarm::TSettings Settings;
    // Hidden by design while this variable reads SuppressValue (e.g. the machine is switched off).
    std::string SuppressVariable;
    int SuppressValue = 0;
    bool InService = true;
    int Line = 0;  // the rule's section header in the file
    bool operator==(const TAlarmRule&) const = default;
};

struct TRules {
    std::vector<TAlarmRule> Alarms;  // in file order
    TMs LongestShelve = 8 * 3600 * 1000;
    // The driver's indicator must change within this time while the link is up.
    TMs IndicatorStill = 3000;
};

}  // namespace kvtalarm
