/*
 * Splits an INI text into lines once, in the constructor, and answers lookups and edits from that
 * line table. A line holds byte offsets into the stored text and a name that is a view into it, so
 * both depend on that text staying unchanged. An edit works on a copy of the text and returns it,
 * which leaves the document as it was.
 */
#include "Global/ini/TIniDocument.h"

#include <utility>

#include "platform/text/Text.h"

namespace Global {

namespace {

using platform::Blanks;
using platform::SameText;
constexpr std::string_view LineEnd = "\r\n";
constexpr std::size_t NoPosition = std::string_view::npos;

// [first, last) of text without blanks at either end.
std::pair<std::size_t, std::size_t> TrimSpan(std::string_view text, std::size_t first,
                                             std::size_t last) {
    // A span of blanks alone collapses to first == last, which the constructor tests as an empty
    // line.
    while (first < last && Blanks.find(text[first]) != NoPosition) {
        ++first;
    }
    while (last > first && Blanks.find(text[last - 1]) != NoPosition) {
        --last;
    }
    return {first, last};
}

}  // namespace

TIniDocument::TIniDocument(std::string text) : FText(std::move(text)) {
    const std::string_view all = FText;
    // A UTF-8 byte order mark (editors add one) is no part of the first line; it is kept.
    std::size_t pos = all.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (pos < all.size()) {
        TLine line;
        line.Begin = pos;
        std::size_t end = all.find_first_of("\r\n", pos);
        if (end == NoPosition) {
            end = all.size();
        }
        line.End = end;
        line.Next = end;
        // CR LF counts as one line end, and so does a lone CR or LF. For "a" CR LF, End is 1 and
        // Next is 3; a second LF in a row makes an empty line of its own.
        if (line.Next < all.size() && all[line.Next] == '\r') {
            ++line.Next;
        }
        if (line.Next < all.size() && all[line.Next] == '\n' &&
            (line.Next == end || all[end] == '\r')) {
            ++line.Next;
        }
        pos = line.Next;

        const auto [first, last] = TrimSpan(all, line.Begin, line.End);
        if (first < last && all[first] == '[') {
            // The last ']' closes the name, so "[a]b] x" names the section "a]b". The search runs
            // back through earlier lines too, hence the test that the bracket lies behind this
            // line's '['.
            const std::size_t close = all.substr(0, last).rfind(']');
            if (close != NoPosition && close > first) {
                const auto [nameFirst, nameLast] = TrimSpan(all, first + 1, close);
                line.Kind = TLineKind::Section;
                line.Name = all.substr(nameFirst, nameLast - nameFirst);
                FLines.push_back(line);
                continue;
            }
        }
        // A '[' line without a closing bracket gets here too, so "[a=b" is a key named "[a". The
        // first '=' splits the line: "a = b=c" has the value "b=c". Lines that are neither header
        // nor key stay in the table as Other.
        const std::size_t equals = all.substr(0, last).find('=', first);
        if (first < last && all[first] != ';' && equals != NoPosition) {
            const auto [keyFirst, keyLast] = TrimSpan(all, first, equals);
            const auto [valueFirst, valueLast] = TrimSpan(all, equals + 1, last);
            line.Kind = TLineKind::Key;
            line.Name = all.substr(keyFirst, keyLast - keyFirst);
            // An empty value still has a position: for "a=" both offsets lie just past the '=',
            // where WithValue can insert.
            line.ValueBegin = valueFirst;
            line.ValueEnd = valueLast;
        }
        FLines.push_back(line);
    }
}

std::size_t TIniDocument::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        if (FLines[i].Kind == TLineKind::Section && SameText(FLines[i].Name, section)) {
            return i;
        }
    }
    return NoPosition;
}

// The pointers lead into FLines, so they must not outlive the document.
std::vector<const TIniDocument::TLine*> TIniDocument::SectionKeys(std::string_view section) const {
    std::vector<const TLine*> keys;
    const std::size_t header = FindSection(section);
    if (header == NoPosition) {
        return keys;
    }
    for (std::size_t i = header + 1; i < FLines.size(); ++i) {
        // A second header of the same name ends the list as well, so keys below it are not found.
        if (FLines[i].Kind == TLineKind::Section) {
            break;
        }
        if (FLines[i].Kind == TLineKind::Key) {
            keys.push_back(&FLines[i]);
        }
    }
    return keys;
}

const TIniDocument::TLine* TIniDocument::FindKey(std::string_view section,
                                                 std::string_view key) const {
    for (const TLine* line : SectionKeys(section)) {
        if (SameText(line->Name, key)) {
            return line;
        }
    }
    return nullptr;
}

std::string_view TIniDocument::Value(const TLine& line) const {
    std::string_view value =
        std::string_view(FText).substr(line.ValueBegin, line.ValueEnd - line.ValueBegin);
    // Only one pair is removed: ''a'' gives 'a'. A lone quote is shorter than two bytes and stays.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::string TIniDocument::WithValue(std::string_view section, std::string_view key,
                                    std::string_view value) const {
    std::string result = FText;
    if (const TLine* line = FindKey(section, key)) {
        // The span covers the value and its quotes but not the blanks around it, so "a = '1' " set
        // to 2 becomes "a = 2 ".
        result.replace(line->ValueBegin, line->ValueEnd - line->ValueBegin, value);
        return result;
    }

    std::string keyLine = std::string(key) + "=" + std::string(value) + std::string(LineEnd);
    const std::size_t header = FindSection(section);
    if (header == NoPosition) {
        if (!FLines.empty() && FLines.back().Next == FLines.back().End) {
            result += LineEnd;  // terminate an unterminated last line first
        }
        result += "[" + std::string(section) + "]" + std::string(LineEnd) + keyLine;
        return result;
    }

    // After the section's last key line, or right after its header when it has none.
    const TLine* after = &FLines[header];
    for (const TLine* line : SectionKeys(section)) {
        after = line;
    }
    // Next equals End only on a last line without a line end. The new key then brings one along in
    // front; otherwise "[s]" and "k=v" would run together as "[s]k=v".
    if (after->Next == after->End) {
        keyLine.insert(0, LineEnd);
    }
    // Blank and comment lines after the section's last key end up behind the new key.
    result.insert(after->Next, keyLine);
    return result;
}

}  // namespace Global
