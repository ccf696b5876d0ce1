#include <gtest/gtest.h>

#include "CommandTopic.h"
#include "TAnswer.h"

using namespace kvtmqtt;

namespace {

// What the bridge writes, its mirrors read back unchanged, whatever the texts hold.
TEST(Answer, WrittenAnswersParseBackTheSame) {
    const TAnswer answers[] = {
        {"DO_003", true, ""},
        {"DI_003", false, "DI_003 is not writable"},
        {"DO\"x\\", false, "quote \" backslash \\ slash / tab \t line \n bell \x07 del \x7F"},
        {"DO_001", false, "Überlauf 温度 \xF0\x9F\x94\xA5"},
        {"", false, ""},
    };
    for (const TAnswer& answer : answers) {
        SCOPED_TRACE(answer.Var + " " + answer.Reason);
        const std::string text = answer.Text();
        EXPECT_EQ(TAnswer::Parse(text), answer) << text;
    }
    EXPECT_EQ((TAnswer{"DO_003", true, ""}.Text()), R"({"var":"DO_003","ok":true})");
    EXPECT_EQ((TAnswer{"DI_003", false, "no"}.Text()),
              R"({"var":"DI_003","ok":false,"reason":"no"})");
}

TEST(Answer, OthersWritersFormsAreReadAndAnythingElseIsNoAnswer) {
    const std::pair<const char*, std::optional<TAnswer>> cases[] = {
        {R"( { "ok" : false , "reason":"a\u00e9\ud83d\udd25", "var":"DO_1" } )",
         TAnswer{"DO_1", false, "a\xC3\xA9\xF0\x9F\x94\xA5"}},
        {R"({"var":"DO_1","ok":true,"at":1700000000,"by":"x","n":null})",
         TAnswer{"DO_1", true, ""}},
        {R"({"var":"DO_1"})", std::nullopt},
        {R"({"ok":true})", std::nullopt},
        {R"({"var":"DO_1","ok":"true"})", std::nullopt},
        {R"({"var":"DO_1","ok":true,"ok":false})", std::nullopt},
        {R"({"var":"DO_1","ok":true,})", std::nullopt},
        {R"({"var":"DO_1","ok":true}x)", std::nullopt},
        {R"({"var":"DO_1","ok":true,"more":{"a":1}})", std::nullopt},
        {R"({"var":"DO_1\q","ok":true})", std::nullopt},
        {R"({"var":"\ud83d","ok":true})", std::nullopt},
        {R"({"var":"DO_1","ok":true)", std::nullopt},
        {"{\"var\":\"D\nO\",\"ok\":true}", std::nullopt},
        {R"(["DO_1",true])", std::nullopt},
        {"", std::nullopt},
        {R"({"var":"DO_1","ok":true})", TAnswer{"DO_1", true, ""}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TAnswer::Parse(text), expected);
    }
}

TEST(CommandTopic, ALoginLevelNamesTheSender) {
    const std::pair<const char*, std::optional<std::pair<std::string, std::string>>> cases[] = {
        {"p/q/DO_001/set", std::pair{"", "DO_001"}},
        {"p/q/$user/op1/DO_001/set", std::pair{"op1", "DO_001"}},
        {"p/q/$user//DO_001/set", std::nullopt},
        {"p/q/$user/op1/set", std::nullopt},
        {"p/q/$user/op1/a/DO_001/set", std::nullopt},
        {"p/q/$user/op1/DO_001/set/x", std::nullopt},
        {"p/q/$user/op1/DO_001", std::nullopt},
        {"p/r/$user/op1/DO_001/set", std::nullopt},
        {"p/q/$user/op1/$reply/set", std::pair{"op1", "$reply"}},  // no variable: refused
        {"p/q/$user/op1/$operate/set", std::nullopt},  // a page asking the broker its right
        {"p/q/$operate/set", std::nullopt},            // the same in the plain form
    };
    for (const auto& [topic, expected] : cases) {
        SCOPED_TRACE(topic);
        const std::optional<TCommandTopic> parsed = ParseCommandTopic(topic, "p/q");
        ASSERT_EQ(parsed.has_value(), expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->Login, expected->first);
            EXPECT_EQ(parsed->Name, expected->second);
            EXPECT_EQ(CommandTopic("p/q", parsed->Login, parsed->Name), topic);
        }
    }
    EXPECT_EQ(ReplyTopics("p/q", "op1"), "p/q/$user/op1/$reply/");
    for (const char* login : {"", "a/b", "a+", "#"}) {
        EXPECT_FALSE(ValidLoginLevel(login)) << login;
    }
    EXPECT_FALSE(ValidLoginLevel(std::string_view("a\0b", 3)));
    EXPECT_TRUE(ValidLoginLevel("operator.1-x_y"));
}

}  // namespace
