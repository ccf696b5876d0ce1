#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Global {

// The text of one INI file, split into lines the way the profile functions read it. Keeps every
// byte, so a change can be made to one key while the rest of the file stays as it was.
class TIniDocument {
  public:
    enum class TLineKind { Other, Section, Key };

    struct TLine {
        std::size_t Begin = 0;  // first byte of the line
        std::size_t End = 0;    // past the content, before the line end
        std::size_t Next = 0;   // past the line end (CR LF, LF or CR)
        TLineKind Kind = TLineKind::Other;
        std::string_view Name;       // section name or key, without surrounding blanks
        std::size_t ValueBegin = 0;  // key lines: the value without surrounding blanks
        std::size_t ValueEnd = 0;
    };

    explicit TIniDocument(std::string text);

    const std::string& Text() const { return FText; }
    const std::vector<TLine>& Lines() const { return FLines; }

    // The key lines of the first section of that name, in file order; empty when it is missing.
    std::vector<const TLine*> SectionKeys(std::string_view section) const;
    // The first key line of that name in the first section of that name, or nullptr.
    const TLine* FindKey(std::string_view section, std::string_view key) const;
    // The value as a text read delivers it: matching enclosing quotes removed.
    std::string_view Value(const TLine& line) const;

    // The whole text after setting section/key to value; every other byte stays.
    std::string WithValue(std::string_view section, std::string_view key,
                          std::string_view value) const;

  private:
    // Index of the first section header of that name, or npos.
    std::size_t FindSection(std::string_view section) const;

    std::string FText;
    std::vector<TLine> FLines;
};

}  // namespace Global
