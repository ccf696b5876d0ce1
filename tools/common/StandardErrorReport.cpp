#include "tools/common/StandardErrorReport.h"

#include <iostream>
#include <utility>

#include "Global/ini/ReadReport.h"

namespace tools {

void ReportReadsToStandardError(std::string program) {
    Global::SetReadReporter([program = std::move(program)](const std::string& message) {
        // One write per line, so that lines from two threads never mix.
        std::cerr << (program + ": " + message + "\n") << std::flush;
    });
}

}  // namespace tools
