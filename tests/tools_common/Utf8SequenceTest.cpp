#include "tools/common/Utf8Sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The edges of each lead byte's range: the first and last valid second byte, and one past each.
TEST(Utf8Sequence, TakesValidSequencesWholeAndRefusesTheRest) {
    struct TCase {
        std::string Text;
        size_t Length;
    };
    const TCase cases[] = {
        {"A", 1},
        {"\x7F", 1},
        {"\xC2\xA9", 2},
        {"\xDF\xBF", 2},
        {"\xC0\x80", 0},          // overlong NUL
        {"\xC1\xBF", 0},          // overlong
        {"\x80", 0},              // continuation without lead
        {"\xE0\xA0\x80", 3},      // U+0800
        {"\xE0\x9F\xBF", 0},      // overlong
        {"\xED\x9F\xBF", 3},      // U+D7FF
        {"\xED\xA0\x80", 0},      // surrogate
        {"\xEF\xBF\xBD", 3},      // U+FFFD
        {"\xF0\x90\x80\x80", 4},  // U+10000
        {"\xF0\x8F\xBF\xBF", 0},  // overlong
        {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
        {"\xF4\x90\x80\x80", 0},  // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 0},  // no lead byte
        {"\xE2\x82", 0},          // cut short
        {"\xE2\x82\x41", 0},      // third byte no continuation
        {"\xF0\x9F\x98", 0},      // cut short
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(tools::Utf8SequenceLength(c.Text, 0), c.Length) << testing::PrintToString(c.Text);
    }
}

TEST(Utf8Sequence, LooksAtThePositionGiven) {
    const std::string text = "x\xC3\xA4\xE2";
    EXPECT_EQ(tools::Utf8SequenceLength(text, 0), 1u);
    EXPECT_EQ(tools::Utf8SequenceLength(text, 1), 2u);
    EXPECT_EQ(tools::Utf8SequenceLength(text, 3), 0u);  // cut short at the end
}

}  // namespace
