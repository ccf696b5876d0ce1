#pragma once

#include <string>

namespace kvtmqtt {

// Why `path` is not a regular file this process can read ("" when it is). Looked at without
// blocking, so a FIFO or a device is named as such instead of hanging the start.
std::string WhyUnreadable(const std::string& path);

}  // namespace kvtmqtt
