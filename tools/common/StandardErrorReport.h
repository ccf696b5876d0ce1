#pragma once

#include <string>

namespace tools {

// Hands the INI layer's report of a refused read to standard error as one line,
// "PROGRAM: Cannot read FILE: REASON", so a tool tells why a file it needs gave only defaults.
void ReportReadsToStandardError(std::string program);

}  // namespace tools
