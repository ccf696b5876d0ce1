#pragma once

#include <string>

#include "CommandLine.h"

namespace kvtmqtt {

// Publishes or mirrors the registry until a stop signal, a lost registry file or a client that
// cannot be set up; the program's exit code.
int RunMqtt(const TMqttOptions& options, const std::string& programPath);

}  // namespace kvtmqtt
