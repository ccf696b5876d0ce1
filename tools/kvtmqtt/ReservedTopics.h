#pragma once

#include <string>
#include <string_view>

namespace kvtmqtt {

// Levels under PREFIX that belong to the bridge, not to a variable. Registry names hold only
// letters, digits, '_', '.' and '-', so no variable and no NAME/set can take a level that
// begins with '$'. docs/DRIVERS.md lists them for peers.
constexpr std::string_view DriverLevel = "$driver";      // present, gone or none; retained
constexpr std::string_view InstanceLevel = "$instance";  // the publisher holding the prefix
constexpr std::string_view ReplyLevel = "$reply";        // PREFIX/$user/LOGIN/$reply/TOKEN: answers
constexpr std::string_view UserLevel = "$user";          // PREFIX/$user/LOGIN/...: one login's own
constexpr std::string_view WritesLevel = "$writes";      // every /set carried out or refused; QoS 1
constexpr std::string_view ClockLevel = "$clock";        // the holder's clock since boot; QoS 0
// PREFIX/$user/LOGIN/$operate/set (or PREFIX/$operate/set): a page asks the broker whether the
// login may command (the PUBACK answers); not a command: never carried out, answered or recorded.
constexpr std::string_view OperateLevel = "$operate";

// A JSON string's contents for `text`, escaped as TJsonWriter escapes its strings.
std::string JsonText(std::string_view text);

}  // namespace kvtmqtt
