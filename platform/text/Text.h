#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What separates words and is trimmed from names and values in our configuration files.
inline constexpr std::string_view Blanks = " \t";

// Names match without regard to ASCII letter case, whatever the locale: a byte outside A-Z and
// a-z matches only itself, so a name reads the same under every LC_CTYPE.
bool SameText(std::string_view a, std::string_view b);

// The text with A-Z turned into a-z and every other byte as it was.
std::string LowerCase(std::string_view text);

// The text without blanks at either end.
std::string_view Trim(std::string_view text);

// The blank-separated words of the text.
std::vector<std::string_view> Words(std::string_view text);

// The text between double quotes, as messages show a value they refuse.
std::string Quoted(std::string_view text);

}  // namespace platform
