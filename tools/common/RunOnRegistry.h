#pragma once

#include <functional>
#include <string>

namespace tools {

// Runs a tool's work on the registry and turns the registry's exceptions into the exit codes
// every tool shares, each with one line on standard error: ExitDriverBusy when another driver
// holds the lease, ExitRegistry when the registry cannot be used.
int RunOnRegistry(const std::string& program, const std::function<int()>& work);

}  // namespace tools
