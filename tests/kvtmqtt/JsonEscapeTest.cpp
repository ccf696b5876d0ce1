// The one JSON escaper, as the writer's strings and the publisher's answers use it.
#include <gtest/gtest.h>

#include "ReservedTopics.h"
#include "TJsonWriter.h"

namespace kvtmqtt {
namespace {

TEST(JsonEscape, EscapesWhatJsonNeedsAndKeepsTheTextValidUtf8) {
    const struct {
        const char* Name;
        std::string Text;
        std::string Escaped;
    } cases[] = {
        {"plain", "DO_003 is not writable", "DO_003 is not writable"},
        {"quote and backslash", "a \"b\" \\c", "a \\\"b\\\" \\\\c"},
        {"control bytes and DEL", std::string("\x01\n\x1f\x7f", 4), "\\u0001\\u000a\\u001f\\u007f"},
        {"a zero byte", std::string("a\0b", 3), "a\\u0000b"},
        {"valid UTF-8 kept",
         "Druck \xC2\xB0"
         "C \xE2\x86\x91",
         "Druck \xC2\xB0"
         "C \xE2\x86\x91"},
        {"a stray byte becomes U+FFFD", "x\xFFy", "x\xEF\xBF\xBDy"},
        {"a cut sequence too", "\xE2\x86", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(JsonText(c.Text), c.Escaped);
        EXPECT_EQ(TJsonWriter().String(c.Text).Text(), "\"" + c.Escaped + "\"");
    }
}

}  // namespace
}  // namespace kvtmqtt
