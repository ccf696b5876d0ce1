#pragma once

namespace tools {

// The exit codes every tool gives the same meaning, as their --help texts list them; scripts
// and service managers rely on them.
constexpr int ExitDone = 0;
constexpr int ExitUsage = 2;
constexpr int ExitRegistry = 3;
constexpr int ExitDriverBusy = 4;

}  // namespace tools
