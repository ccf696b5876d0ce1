#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Global {

class TIniDocument;

// The INI operations. Nothing is kept open, and each read sees the file as it is at that moment:
// the parsed file is reused only while one stat per read shows the very same file (device,
// inode, size, modification and change times), so another process's change is seen by the next
// read. A missing file reads as empty. Writes replace the file atomically and raise
// platform::EIniFileError ("Unable to write to " + file name) when they cannot be carried out;
// the old file then stays. One object may be read from several threads at once.
class TIniFile {
  public:
    // A file changed less than this before a read is parsed again at every read: a second change
    // within the file system's timestamp step could leave its times as they were.
    static constexpr std::chrono::seconds SettleTime{2};

    explicit TIniFile(std::string fileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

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

    // A value as the integer read takes it (decimal, or hexadecimal after "0x" or "$"); nullopt
    // when it is not a valid 32-bit integer, where the integer read gives its default.
    static std::optional<int32_t> IntegerValue(std::string_view text);

  private:
    // What tells one state of a file from another without reading it (times in nanoseconds).
    struct TFileIdentity {
        uint64_t Device = 0;
        uint64_t Inode = 0;
        int64_t Size = 0;
        int64_t Modified = 0;
        int64_t Changed = 0;
        bool operator==(const TFileIdentity&) const = default;
    };

    // The file parsed as it is now; the cached one while the file is unchanged.
    std::shared_ptr<const TIniDocument> Document() const;
    void ForgetDocument();

    std::string FFileName;
    mutable std::mutex FCacheMutex;
    mutable std::shared_ptr<const TIniDocument> FCached;  // null when nothing may be reused
    mutable TFileIdentity FCachedIdentity;
};

}  // namespace Global
