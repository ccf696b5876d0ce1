#pragma once

#include <string>
#include <string_view>

#include "tools/common/TEventLog.h"

namespace kvtmqtt {

// The tools' one event log: "STAMP kvtmqtt: text" per event, from any thread without mixing
// lines.
using TMqttLog = tools::TEventLog;

// Text that came from the network, made safe for one log line: bytes outside printable ASCII
// become \xNN and the whole is cut at `limit` bytes with "..." appended.
std::string Printable(std::string_view text, size_t limit = 120);

}  // namespace kvtmqtt
