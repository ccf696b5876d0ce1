/*
 * Reads the same bytes in two ways, through TIniFile from a scratch file and through TIniDocument
 * from memory, and reports where they disagree. The section names met on the way are then used for
 * whole-section reads and for lookups of a key that should be missing.
 */
#include <string>
#include <vector>

#include "FuzzChecks.h"
#include "FuzzTempFile.h"
#include "Global/ini/TIniDocument.h"
#include "Global/ini/TIniFile.h"

namespace fuzz {

namespace {
constexpr std::size_t MaxValueLength = 1023;
constexpr int MaxNamesTried = 12;
}  // namespace

std::string CheckIniReader(std::string_view data) {
    FuzzTempFile::Put(data);
    const Global::TIniFile ini(FuzzTempFile::Path());
    const Global::TIniDocument document{std::string(data)};

    // These two are tried even if the file has no such headings.
    std::vector<std::string> sections = {"General", ""};
    std::string section;
    int tried = 0;
    for (const Global::TIniDocument::TLine& line : document.Lines()) {
        // Every line counts, headings and others included, so only the first twelve lines are
        // looked at.
        if (tried++ >= MaxNamesTried) {
            break;
        }
        if (line.Kind == Global::TIniDocument::TLineKind::Section) {
            section = std::string(line.Name);
            sections.push_back(section);
            continue;
        }
        if (line.Kind != Global::TIniDocument::TLineKind::Key) {
            continue;
        }
        // The lookup goes by name instead of using this line, because a repeated key may resolve
        // to another line.
        const auto* found = document.FindKey(section, line.Name);
        const std::string expected =
            found == nullptr ? "\x01"
                             : std::string(document.Value(*found).substr(0, MaxValueLength));
        // The default "\x01" tells a key that was not found from one with an empty value.
        if (ini.ReadString(section, line.Name, "\x01") != expected) {
            return "text read differs from the document's value of key " + std::string(line.Name);
        }
        // The result is not compared; the call only has to survive whatever text the key holds.
        ini.ReadInteger(section, line.Name, -7);
    }
    for (const std::string& name : sections) {
        for (const std::string& entry : ini.ReadSection(name)) {
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos || equals + 1 == entry.size()) {
                return "section read gives a line without a value: " + entry;
            }
        }
        if (ini.ReadString(name, "\x02no such key", "default") != "default" ||
            ini.ReadInteger(name, "\x02no such key", 42) != 42) {
            return "a missing key does not give the default";
        }
    }
    return {};
}

}  // namespace fuzz
