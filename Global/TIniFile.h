#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Global {

// The INI operations. Every read and write is a complete operation on the file: nothing is kept
// open and nothing is cached, so each read sees the file as it is at that moment. A missing file
// reads as empty. Writes replace the file atomically and raise platform::EIniFileError
// ("Unable to write to " + file name) when they cannot be carried out; the old file then stays.
class TIniFile {
  public:
    explicit TIniFile(std::string fileName);

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    // The section's keys as "key=value" lines, in file order (empty values left out).
    std::vector<std::string> ReadSection(std::string_view section) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    struct TEntry {
        std::string Section;
        std::string Key;
        std::string Value;
    };
    // Several writes, in order, as one replacement of the file: afterwards either all of them are
    // in the file or, when it raises as WriteString does, none of them is. For saves of many keys,
    // which would otherwise flush the whole file to disk once per key.
    void WriteStrings(const std::vector<TEntry>& entries);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);

  private:
    std::string FFileName;
};

}  // namespace Global
