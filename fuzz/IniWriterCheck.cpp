/*
 * Writes one value into an arbitrary file through TIniFile and compares the outcome with rules
 * worked out here. A refusal must be due and must leave the bytes alone; an accepted write must
 * leave the other keys with their values and, where the value permits it, read back. Old and new
 * content are compared as two TIniDocument objects, so changes in layout alone are not reported.
 */
#include <algorithm>
#include <string>

#include "FuzzChecks.h"
#include "FuzzTempFile.h"
#include "Global/ini/TIniDocument.h"
#include "Global/ini/TIniFile.h"
#include "platform/Errors.h"
#include "platform/text/Text.h"

namespace fuzz {

namespace {

using Global::TIniDocument;
using platform::SameText;

constexpr char Separator = '\xff';
constexpr std::size_t MaxValueLength = 1023;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool HasOuterBlanks(std::string_view text) {
    return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

bool HasLineBreak(std::string_view text) {
    // The explicit length keeps the NUL in the set; a plain literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Reads back exactly as written: nothing the reader trims or unquotes.
bool ReadsBackAsWritten(std::string_view value) {
    // A lone quote is no pair, hence the minimum of two characters.
    const bool quoted = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
    return !HasOuterBlanks(value) && !quoted && value.size() <= MaxValueLength;
}

// Takes the next piece up to the separator; the whole rest when there is none.
std::string_view NextPiece(std::string_view& data) {
    const std::size_t end = data.find(Separator);
    const std::string_view piece = data.substr(0, end);
    // Steps over the separator too; without one the view becomes empty.
    data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
    return piece;
}

}  // namespace

std::string CheckIniWriter(std::string_view data) {
    // section \xff key \xff value \xff file bytes; without three separators, a coefficient write.
    std::string_view section = "AnalogInput_Coefficients";
    std::string_view key = "Coefficient9";
    std::string_view value = "1.10000000000036";
    std::string_view file = data;
    // The first three separators split the input and later ones stay in the file: A, B, 1 and
    // "[A]" joined by \xff write B=1 in section A of a file holding "[A]". With fewer than three,
    // the whole input is the file.
    if (std::count(data.begin(), data.end(), Separator) >= 3) {
        section = NextPiece(data);
        key = NextPiece(data);
        value = NextPiece(data);
        file = data;
    }
    FuzzTempFile::Put(file);
    Global::TIniFile ini(FuzzTempFile::Path());
    // These are the names and values that could not be found again as one key line. Blanks around
    // the value are no ground for refusal, and neither is an empty section name.
    const bool mustRefuse = key.empty() || key.front() == ';' || key.front() == '[' ||
                            key.find('=') != std::string_view::npos || HasLineBreak(section) ||
                            HasLineBreak(key) || HasLineBreak(value) || HasOuterBlanks(section) ||
                            HasOuterBlanks(key);
    bool refused = false;
    try {
        ini.WriteString(section, key, value);
    } catch (const platform::EIniFileError&) {
        // Only this exception counts as a refusal; any other leaves the check.
        refused = true;
    }
    const std::string after = FuzzTempFile::Get();
    if (refused) {
        if (after != file) {
            return "a refused write changed the file";
        }
        return mustRefuse ? std::string{} : "a valid write was refused";
    }
    if (mustRefuse) {
        return "a write that cannot be read back as one line was accepted";
    }

    const TIniDocument before{std::string(file)};
    const TIniDocument written{after};
    // Stays empty until the first heading, so keys above it are looked up under the empty section
    // name.
    std::string_view current;
    for (const TIniDocument::TLine& line : before.Lines()) {
        if (line.Kind == TIniDocument::TLineKind::Section) {
            current = line.Name;
            continue;
        }
        // The key just written is skipped, also where it occurs more than once.
        if (line.Kind != TIniDocument::TLineKind::Key ||
            (SameText(current, section) && SameText(line.Name, key))) {
            continue;
        }
        // Both sides are looked up by name, so for a repeated key the effective value is compared
        // and not each line's own.
        const TIniDocument::TLine* old = before.FindKey(current, line.Name);
        const TIniDocument::TLine* now = written.FindKey(current, line.Name);
        // Once the first test has passed, both pointers are null or both are set, so now can be
        // dereferenced whenever old can.
        if ((old == nullptr) != (now == nullptr) ||
            (old != nullptr && before.Value(*old) != written.Value(*now))) {
            return "the write changed key [" + std::string(current) + "] " + std::string(line.Name);
        }
    }
    // A value that reading would trim, unquote or cut is still written, but not compared.
    if (ReadsBackAsWritten(value) && ini.ReadString(section, key, "\x01missing") != value) {
        return "the written value does not read back";
    }
    return {};
}

}  // namespace fuzz
