/*
 * Pins down the text helpers as working on bytes: only ASCII letters change case, and only blanks
 * and tabs are trimmed or split on, whatever the encoding of the rest.
 */
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(SameText, FoldsOnlyAsciiLetters) {
    struct TCase {
        std::string_view A;
        std::string_view B;
        bool Same;
    };
    for (const TCase& c : {
             TCase{"General", "gENERAL", true},
             TCase{"DI_000", "di_000", true},
             TCase{"", "", true},
             TCase{"Host", "Hos", false},
             TCase{"Hos", "Host", false},
             // '@' and '`', '[' and '{' lie 32 apart like the letters, and are not letters.
             TCase{"@[", "`{", false},
             // Latin-1 capital and small A with diaeresis: bytes, never folded, in any locale.
             TCase{"\xC4", "\xE4", false},
             TCase{"\xC3\x84", "\xC3\xA4", false},
         }) {
        SCOPED_TRACE(std::string(c.A) + " / " + std::string(c.B));
        EXPECT_EQ(platform::SameText(c.A, c.B), c.Same);
    }
}

TEST(LowerCase, LowersAsciiLettersAndKeepsEveryOtherByte) {
    // '@' is the byte just before 'A', so it catches a range that starts one too early; it also
    // ends the hex escape, not being a hex digit.
    EXPECT_EQ(platform::LowerCase("SafeOutputsOnExit_1 \xC4@"), "safeoutputsonexit_1 \xC4@");
}

TEST(Trim, RemovesBlanksAndTabsAtEitherEndOnly) {
    EXPECT_EQ(platform::Trim(" \t a b \t"), "a b");
    EXPECT_EQ(platform::Trim(" \t "), "");
    // Carriage return and line feed are not blanks here and stay.
    EXPECT_EQ(platform::Trim("\r\nx"), "\r\nx");
}

TEST(Words, SplitsOnRunsOfBlanks) {
    EXPECT_EQ(platform::Words("  coil\t 7  inverted "),
              (std::vector<std::string_view>{"coil", "7", "inverted"}));
    // Blanks alone give no words at all, not one empty word.
    EXPECT_TRUE(platform::Words(" \t").empty());
}

}  // namespace
