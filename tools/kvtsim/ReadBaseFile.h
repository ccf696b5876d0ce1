#pragma once

#include <optional>
#include <string>

namespace kvtsim {

// The module counts of a base file: [Hardware] ZEB-1 (binary inputs), ZAR-1 (binary outputs)
// and ZAL-1 (analog inputs), read as the panel reads them: integer reads with default 0, hex
// as "0x…" or "$…", and only the low 8 bits kept.
class TBaseFile {
  public:
    // Empty when the file cannot be read; any content, however malformed, gives counts.
    static std::optional<TBaseFile> Read(const std::string& fileName);

    int InputModules = 0;
    int OutputModules = 0;
    int AnalogModules = 0;
};

}  // namespace kvtsim
