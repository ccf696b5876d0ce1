/*
 * Reads and writes INI values by way of a parsed TIniDocument. Reads get it from Document(), which
 * hands out the cached parse while the file on disk still matches it and otherwise reads the file
 * again. Writes do not use the cache: they check the entries, read the target afresh, apply the
 * changes in memory, replace the file in one step and then drop the cached parse. A mutex guards
 * the cache, so reads may come from several threads.
 */
#include "Global/ini/TIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>

#include "Global/ini/FileClock.h"
#include "Global/ini/ReadReport.h"
#include "Global/ini/TIniDocument.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/text/Text.h"

namespace Global {

namespace {

// Longest value a read delivers, in bytes; the rest is cut off.
constexpr std::size_t MaxValueLength = 1023;
constexpr std::size_t MaxKeyListBytes = 8192;

// The file's bytes; nullopt when it exists but cannot be read, which is reported. A missing file is
// empty. identity, when given, receives the state of the file that was read (zero when none was).
std::optional<std::string> ReadFileText(const std::string& fileName,
                                        struct stat* identity = nullptr) {
    platform::TFileContent content = platform::ReadWholeFile(fileName);
    NoteFileRead(fileName, content);
    if (identity != nullptr) {
        *identity = content.Info;
    }
    switch (content.State) {
        case platform::TFileContent::TState::Read:
            return std::move(content.Text);
        case platform::TFileContent::TState::Missing:
            return std::string{};
        case platform::TFileContent::TState::Refused:
            break;
    }
    return std::nullopt;
}

int64_t Nanoseconds(const timespec& time) {
    return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Takes an optional sign, then decimal digits, or hexadecimal ones after "0x" or "$". The text
// must be a number to its end: "-$10" gives -16, while "12a" and an empty text give nullopt.
std::optional<int32_t> ParseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" is too short to count as hexadecimal and then fails as a decimal at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    // One sign may lead, and it stands before the prefix: "+-5" and "$-5" are refused.
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (base == 16) {
        // Hexadecimal spells the 32 bits themselves: $FFFFFFFF is -1.
        if (magnitude > UINT32_MAX) {
            return std::nullopt;
        }
        const auto bits = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
        // Negating as unsigned wraps instead of overflowing, so "-$80000000" stays -2147483648.
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
    }
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not. The
    // 64-bit negation below keeps that lowest value from overflowing.
    if (magnitude > (negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX})) {
        return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                         : static_cast<int64_t>(magnitude));
}

// A name with blanks at either end reads back under another name: the reader trims them.
bool HasOuterBlanks(std::string_view text) {
    return platform::Trim(text).size() != text.size();
}

bool HasLineBreak(std::string_view text) {
    // The explicit length keeps the NUL in the set; without it the view would end before that
    // byte.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Where a write really goes: a symbolic link is kept and the file it names is replaced.
std::string WriteTarget(const std::string& fileName) {
    struct stat info {};
    if (lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // Given a null buffer, realpath allocates the result itself, so it has to be freed here.
        if (char* resolved = realpath(fileName.c_str(), nullptr)) {
            std::string target(resolved);
            std::free(resolved);
            return target;
        }
    }
    return fileName;
}

// A file without any write permission is protected: replacing it by a rename would ignore that
// (and the superuser would ignore it anyway), so it is treated as a file that cannot be written.
bool IsReadOnly(const std::string& fileName) {
    struct stat info {};
    // A file that is not there yet does not count as read-only, so a first write can go on.
    if (stat(fileName.c_str(), &info) != 0) {
        return false;
    }
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           (access(fileName.c_str(), W_OK) != 0 && errno == EACCES);
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

TIniFile::~TIniFile() = default;

std::shared_ptr<const TIniDocument> TIniFile::Document() const {
    const auto identityOf = [](const struct stat& info) {
        return TFileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                             static_cast<int64_t>(info.st_size), Nanoseconds(info.st_mtim),
                             Nanoseconds(info.st_ctim)};
    };
    // Held through the read and the parse, so the cached document and its identity change
    // together.
    const std::lock_guard<std::mutex> lock(FCacheMutex);
    struct stat now {};
    // The inode gives away a file replaced by a rename, and the change time an edit whose
    // modification time was set back.
    if (FCached != nullptr && stat(FFileName.c_str(), &now) == 0 &&
        identityOf(now) == FCachedIdentity) {
        return FCached;
    }
    FCached.reset();
    // File times come from this coarse clock: a change from now on carries times from now on.
    const int64_t before = FileClockNow().count();
    struct stat seen {};
    // A refused read is parsed as an empty text, so the caller gets its defaults.
    auto document = std::make_shared<const TIniDocument>(
        ReadFileText(FFileName, &seen).value_or(std::string{}));
    // The parse is cached only if both file times lie more than SettleTime before the read began.
    // A file changed just now could change again within the same clock tick and keep its size and
    // times, and the stale parse would then pass for current. A zero inode means that no file was
    // read, so a missing file is looked for again at the next read.
    const int64_t settled = before - std::chrono::nanoseconds(SettleTime).count();
    if (seen.st_ino != 0 && Nanoseconds(seen.st_mtim) < settled &&
        Nanoseconds(seen.st_ctim) < settled) {
        FCached = document;
        FCachedIdentity = identityOf(seen);
    }
    return document;
}

void TIniFile::ForgetDocument() {
    const std::lock_guard<std::mutex> lock(FCacheMutex);
    FCached.reset();
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view defaultValue) const {
    // Holding the shared pointer keeps the line and its views valid even if another thread drops
    // the parse from the cache meanwhile.
    const std::shared_ptr<const TIniDocument> loaded = Document();
    const TIniDocument& document = *loaded;
    const TIniDocument::TLine* line = document.FindKey(section, key);
    if (line == nullptr) {
        return std::string(defaultValue);
    }
    // Quotes are removed before the cut and do not count towards the limit. A key that is present
    // with an empty value gives an empty string, not the default.
    return std::string(document.Value(*line).substr(0, MaxValueLength));
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key,
                              int32_t defaultValue) const {
    const std::shared_ptr<const TIniDocument> loaded = Document();
    const TIniDocument& document = *loaded;
    const TIniDocument::TLine* line = document.FindKey(section, key);
    if (line == nullptr) {
        return defaultValue;
    }
    // Unlike in ReadString, an empty value gives the default here, because it does not parse.
    return ParseInteger(document.Value(*line).substr(0, MaxValueLength)).value_or(defaultValue);
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    const std::shared_ptr<const TIniDocument> loaded = Document();
    const TIniDocument& document = *loaded;
    std::vector<const TIniDocument::TLine*> firstOccurrences;
    std::unordered_set<std::string> seen;
    std::size_t listBytes = 0;
    for (const TIniDocument::TLine* line : document.SectionKeys(section)) {
        // Names that differ only in case count as one key, and the first line wins, as it does in
        // FindKey.
        if (!seen.insert(platform::LowerCase(line->Name)).second) {
            continue;
        }
        // Each distinct name costs its length plus one, even if its value turns out empty; values
        // cost nothing. Names of 7 bytes cost 8 each, so 1024 of them fit, and the next one ends
        // the list.
        listBytes += line->Name.size() + 1;
        if (listBytes > MaxKeyListBytes) {
            break;
        }
        firstOccurrences.push_back(line);
    }
    std::vector<std::string> lines;
    for (const TIniDocument::TLine* line : firstOccurrences) {
        const std::string_view value = document.Value(*line).substr(0, MaxValueLength);
        if (!value.empty()) {
            lines.push_back(std::string(line->Name) + "=" + std::string(value));
        }
    }
    return lines;
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    WriteStrings({{std::string(section), std::string(key), std::string(value)}});
}

void TIniFile::WriteStrings(const std::vector<TEntry>& entries) {
    // Anything that would read back as other lines, keys or comments is refused, never written.
    for (const TEntry& entry : entries) {
        const std::string_view section = entry.Section;
        const std::string_view key = entry.Key;
        // Written out, the key "a=b" with the value 1 would read back as key "a" with the value
        // "b=1". One bad entry stops the whole batch before the file is touched.
        if (FFileName.empty() || key.empty() || key.front() == ';' || key.front() == '[' ||
            key.find('=') != std::string_view::npos || HasLineBreak(section) || HasLineBreak(key) ||
            HasLineBreak(entry.Value) || HasOuterBlanks(section) || HasOuterBlanks(key)) {
            throw platform::EIniFileError(FFileName);
        }
    }
    const std::string target = WriteTarget(FFileName);
    if (IsReadOnly(target)) {
        throw platform::EIniFileError(FFileName);
    }
    std::optional<std::string> text = ReadFileText(target);
    // Going on from an empty text here would replace the contents of a file that merely could not
    // be read.
    if (!text) {
        throw platform::EIniFileError(FFileName);
    }
    std::string content = std::move(*text);
    for (const TEntry& entry : entries) {
        // Each change moves the offsets behind it, so the text is parsed anew for every entry.
        // Later entries see earlier ones, and of two values for the same key the last stays.
        content = TIniDocument(std::move(content)).WithValue(entry.Section, entry.Key, entry.Value);
    }
    const bool replaced = platform::ReplaceFileContent(target, content);
    // Done before the throw, so after a failed replacement too the next read looks at the file
    // itself.
    ForgetDocument();
    if (!replaced) {
        throw platform::EIniFileError(FFileName);
    }
}

// Follows the rules of ReadInteger, but without the length cut, and a malformed text shows as
// nullopt instead of a default.
std::optional<int32_t> TIniFile::IntegerValue(std::string_view text) {
    return ParseInteger(text);
}

// The decimal text parses back to the same number over the whole range, -2147483648 included.
void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

}  // namespace Global
