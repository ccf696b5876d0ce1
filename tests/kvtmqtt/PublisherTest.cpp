#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "BridgeFixture.h"
#include "KVTSh.h"
#include "TAnswer.h"
#include "TClockStamp.h"
#include "TPublisher.h"

using namespace kvtmqtt;
using namespace std::chrono_literals;

namespace {

class PublisherTest : public BridgeFixture {
  protected:
    // The patterns pick five variables: DI_000 to DI_002, AI_00 and KVTConnectStatus. Writable
    // stays empty, so a test that expects a command to be carried out has to add patterns. The
    // fixed Instance makes claims and clock stamps predictable.
    TPublishOptions Options() {
        TPublishOptions options;
        options.Prefix = "t/a";
        options.Publish = {"DI_00[0-2]", "AI_00", "KVTConnectStatus"};
        options.Instance = "5a";
        options.ClaimWait = 0ms;  // the tests that need it set it
        return options;
    }
};

TEST_F(PublisherTest, ConnectSendsAvailabilityThenTheFullStateAndListensForCommands) {
    Write("DI_001", 1);
    Write("AI_00", -5);
    TPublisher publisher(Options(), FOut, FLog);
    EXPECT_TRUE(FOut.Sent.empty()) << "nothing goes out before the broker is there";

    publisher.OnConnected(FT0);
    const std::vector<TSent> expected{
        {"t/a/$instance", "5a", 1, true},
        {"t/a/status", "online", 1, true},
        {"t/a/$driver", "none", 1, true},
        {"t/a/$clock", TClockStamp::At("5a", FT0).Text(), 0, false},
        {"t/a/AI_00", "-5", 1, true},
        {"t/a/DI_000", "0", 1, true},
        {"t/a/DI_001", "1", 1, true},
        {"t/a/DI_002", "0", 1, true},
        {"t/a/KVTConnectStatus", "0", 1, true},
    };
    EXPECT_EQ(FOut.Sent, expected);
    EXPECT_EQ(FOut.Subscribed, (std::vector<std::string>{"t/a/status", "t/a/$instance", "t/a/+/set",
                                                         "t/a/$user/+/+/set"}));

    // A change goes out at once; one that is undone before anyone looked does not.
    FOut.Sent.clear();
    Write("DI_002", 1);
    Write("DI_003", 1);  // not published
    publisher.OnChanged({Id("DI_002"), Id("DI_003")}, FT0 + 1ms);
    EXPECT_EQ(FOut.Sent, (std::vector<TSent>{{"t/a/DI_002", "1", 1, true}}));
    publisher.OnChanged({Id("DI_002")}, FT0 + 2ms);
    EXPECT_EQ(FOut.Sent.size(), 1u) << "an unchanged value is not sent twice";

    publisher.OnStop();
    EXPECT_EQ(FOut.Sent.back(), (TSent{"t/a/status", "offline", 1, true}));
}

TEST_F(PublisherTest, WhileTheBrokerIsAwayOrBusyOnlyTheLatestValueGoesOutLater) {
    TPublisher publisher(Options(), FOut, FLog);
    publisher.OnConnected(FT0);
    publisher.OnDisconnected();
    FOut.Sent.clear();
    // The variable moves three times while there is no connection. No queue is kept: after the
    // reconnect the full state carries the value as it is then, once.
    for (int value : {1, 0, 1}) {
        Write("DI_000", value);
        publisher.OnChanged({Id("DI_000")}, FT0 + 1ms);
    }
    EXPECT_TRUE(FOut.Sent.empty());
    publisher.OnConnected(FT0 + 2s);
    EXPECT_EQ(FOut.Payloads("t/a/DI_000"), std::vector<std::string>{"1"});

    // Too much still on its way: values wait, and the latest one wins.
    FOut.Sent.clear();
    // Stands for an output that can take no more for now. The three changes are only remembered as
    // pending, and the tick that finds room reads the current value, 40.
    FOut.Room = false;
    for (int value : {20, 30, 40}) {
        Write("AI_00", value);
        publisher.OnChanged({Id("AI_00")}, FT0 + 3s);
    }
    EXPECT_TRUE(FOut.Payloads("t/a/AI_00").empty());
    FOut.Room = true;
    publisher.OnTick(FT0 + 3s);
    EXPECT_EQ(FOut.Payloads("t/a/AI_00"), std::vector<std::string>{"40"});
}

// A step of at least the deadband goes out at once, measured from the value last sent. A smaller
// one waits until the value has held for one second, so that the published value does not stay off
// for good.
TEST_F(PublisherTest, DeadbandHoldsSmallAnalogStepsUntilTheValueHolds) {
    TPublishOptions options = Options();
    options.Deadband = 10;
    Write("AI_00", 100);
    TPublisher publisher(options, FOut, FLog);
    publisher.OnConnected(FT0);
    FOut.Sent.clear();

    Write("AI_00", 109);  // within the deadband: held
    publisher.OnChanged({Id("AI_00")}, FT0 + 10ms);
    // 105 is 5 away from the 100 last sent and is held as well. This change, at 500 ms, starts the
    // second of waiting anew, so the value is due at 1500 ms and not at 1010 ms.
    Write("AI_00", 105);
    publisher.OnChanged({Id("AI_00")}, FT0 + 500ms);
    publisher.OnTick(FT0 + 1400ms);  // 0.9 s after the last change: not yet settled
    EXPECT_TRUE(FOut.Payloads("t/a/AI_00").empty());
    publisher.OnTick(FT0 + 1500ms);
    EXPECT_EQ(FOut.Payloads("t/a/AI_00"), std::vector<std::string>{"105"});

    // Compared with 105, the value last sent, not with the 100 from the connect: the difference is
    // exactly 10, which is enough.
    Write("AI_00", 95);  // 10 counts from the last sent value: out at once
    publisher.OnChanged({Id("AI_00")}, FT0 + 1600ms);
    EXPECT_EQ(FOut.Payloads("t/a/AI_00"), (std::vector<std::string>{"105", "95"}));

    Write("DI_000", 1);  // binary variables know no deadband
    publisher.OnChanged({Id("DI_000")}, FT0 + 1700ms);
    EXPECT_EQ(FOut.Payloads("t/a/DI_000"), std::vector<std::string>{"1"});
}

// The value 1 goes out at 300 ms, so the next one is allowed at 500 ms. The changes at 330 to 450
// ms set 2 to 6 and only replace each other; the tick at 499 ms is too early, and the one at 500
// ms sends 6.
TEST_F(PublisherTest, MinimumIntervalSendsAtMostOncePerIntervalAndThenTheLastValue) {
    TPublishOptions options = Options();
    options.MinInterval = 200ms;
    TPublisher publisher(options, FOut, FLog);
    publisher.OnConnected(FT0);
    FOut.Sent.clear();

    Write("AI_00", 1);
    publisher.OnChanged({Id("AI_00")}, FT0 + 300ms);  // first change after the connect: sent
    for (int step = 1; step <= 5; ++step) {
        Write("AI_00", 1 + step);
        publisher.OnChanged({Id("AI_00")}, FT0 + 300ms + step * 30ms);
    }
    EXPECT_EQ(FOut.Payloads("t/a/AI_00"), std::vector<std::string>{"1"});
    publisher.OnTick(FT0 + 499ms);
    EXPECT_EQ(FOut.Payloads("t/a/AI_00").size(), 1u);
    publisher.OnTick(FT0 + 500ms);
    EXPECT_EQ(FOut.Payloads("t/a/AI_00"), (std::vector<std::string>{"1", "6"}));
    // The interval has long passed again, but the value is still the one last sent.
    publisher.OnTick(FT0 + 2s);
    EXPECT_EQ(FOut.Payloads("t/a/AI_00").size(), 2u) << "a value that holds is sent once";
}

// Each refused row breaks one rule and expects the reason for it: pattern, range, form, length,
// retained flag, tuning switch or unknown name. A refused command has to leave the variable as it
// was and still write its line to the log.
TEST_F(PublisherTest, CommandsAreCarriedOutOnlyWithinTheRules) {
    struct TCase {
        const char* Name;
        std::string Payload;
        bool Retained;
        bool TuningAllowsWrites;
        int32_t Expected;  // the variable's value afterwards (it starts at 7, AI_01 at -7)
        const char* Log;
    };
    // The range depends on the variable: 0..255 for DO_001, -32768..32767 for AI_01.
    // KVTSetOutputRelay falls under the tuning switch like the outputs do, AI_01 does not.
    const TCase cases[] = {
        {"DO_001", "1", false, true, 1, "set DO_001=1 from t/a/DO_001/set"},
        {"DO_001", "255", false, true, 255, "set DO_001=255"},
        {"AI_01", "-32768", false, true, -32768, "set AI_01=-32768"},
        {"DI_001", "1", false, true, 7, "refused t/a/DI_001/set: DI_001 is not writable"},
        {"DO_001", "256", false, true, 7, "refused t/a/DO_001/set: value 256 out of range 0..255"},
        {"AI_01", "32768", false, true, -7, "value 32768 out of range -32768..32767"},
        {"DO_001", "one", false, true, 7,
         "refused t/a/DO_001/set: payload is not a decimal number"},
        {"DO_001", std::string(1 << 20, '1'), false, true, 7,
         "refused t/a/DO_001/set: payload too long (1048576 bytes)"},
        {"DO_001", "1", true, true, 7,
         "refused t/a/DO_001/set: a retained command is not carried out"},
        {"DO_001", "1", false, false, 7,
         "refused t/a/DO_001/set: writes are switched off by the tuning file"},
        {"KVTSetOutputRelay", "1", false, false, 7, "switched off by the tuning file"},
        {"AI_01", "5", false, false, 5, "set AI_01=5"},  // not an output: the switch does not apply
        {"DO_ghost", "1", false, true, 7, "the registry has no variable DO_ghost"},
    };
    for (const TCase& c : cases) {
        // Only the start of the payload is shown, since one row carries a megabyte.
        SCOPED_TRACE(std::string(c.Name) + " <" + c.Payload.substr(0, 20) + ">");
        TPublishOptions options = Options();
        options.Writable = {"DO_*", "AI_01", "KVTSetOutputRelay"};
        options.OutputWritesAllowed = c.TuningAllowsWrites;
        FLogText.str("");
        // No row sends 7 or -7, so finding the start value afterwards proves that nothing was
        // written.
        Write("DO_001", 7);
        Write("AI_01", -7);
        Write("KVTSetOutputRelay", 7);
        Write("DI_001", 7);
        TPublisher publisher(options, FOut, FLog);
        publisher.OnConnected(FT0);
        publisher.OnMessage(std::string("t/a/") + c.Name + "/set", c.Payload, c.Retained, FT0);
        // DO_ghost has no variable to read, so its row checks that DO_001 was left alone.
        const std::string name = std::string(c.Name) == "DO_ghost" ? "DO_001" : c.Name;
        EXPECT_EQ(Read(name.c_str()), c.Expected);
        const std::string log = LogText();
        EXPECT_NE(log.find(c.Log), std::string::npos) << log;
        // Exactly one line, for success and refusal alike, however long the payload is.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    // Without a tuning file only --writable decides; without --writable nothing is writable.
    TPublishOptions options = Options();
    // OutputWritesAllowed is left unset here, which is not the same as false: unset means that
    // there is no switch to ask.
    options.Writable = {"DO_*"};
    TPublisher allowed(options, FOut, FLog);
    allowed.OnConnected(FT0);
    allowed.OnMessage("t/a/DO_002/set", "1", false, FT0);
    EXPECT_EQ(Read("DO_002"), 1);
    // DO_003 exists and the value is in range; only the empty Writable stops the command.
    TPublisher closed(Options(), FOut, FLog);
    closed.OnConnected(FT0);
    closed.OnMessage("t/a/DO_003/set", "1", false, FT0);
    EXPECT_EQ(Read("DO_003"), 0);
}

// The command topics are subscribed with the sender's retain flag, so a command sent retained
// is seen as such whenever it comes: refused, never carried out, and cleared from the broker so
// that no newcomer is handed it; the clearing itself coming back is no command.
TEST_F(PublisherTest, ARetainedCommandIsRefusedAndClearedFromTheBroker) {
    TPublishOptions options = Options();
    options.Writable = {"DO_*"};
    TPublisher publisher(options, FOut, FLog);
    publisher.OnConnected(FT0);
    EXPECT_EQ(FOut.AsPublished, (std::vector<std::string>{"t/a/+/set", "t/a/$user/+/+/set"}));
    for (const char* topic : {"t/a/DO_001/set", "t/a/$user/op1/DO_001/set"}) {
        SCOPED_TRACE(topic);
        FOut.Sent.clear();
        publisher.OnMessage(topic, "1", true, FT0);
        EXPECT_EQ(Read("DO_001"), 0);
        ASSERT_EQ(FOut.Payloads(topic), std::vector<std::string>{""});
        EXPECT_TRUE(FOut.Sent.back().Retain);
        EXPECT_EQ(FOut.Payloads("t/a/$writes").size(), 1u);
        FOut.Sent.clear();
        publisher.OnMessage(topic, "", true, FT0);
        EXPECT_TRUE(FOut.Sent.empty()) << FOut.Sent.front();
    }
    EXPECT_NE(LogText().find("refused t/a/DO_001/set: a retained command is not carried out"),
              std::string::npos)
        << LogText();
}

// A command on a login's own topic that names a response topic below that login's own
// PREFIX/$user/LOGIN/$reply/ gets exactly one answer there, with its correlation data, saying what
// the log says; other response topics, and every plain /set, get none. Every command, either
// form, is recorded once on PREFIX/$writes with its sender.
TEST_F(PublisherTest, CommandsOfALoginAreAnsweredOnlyOnItsOwnReplyTopics) {
    TPublishOptions options = Options();
    options.Writable = {"DO_*"};
    options.OutputWritesAllowed = true;
    TPublisher publisher(options, FOut, FLog);
    publisher.OnConnected(FT0);
    struct TCase {
        const char* Topic;
        const char* Payload;
        std::string ReplyTo;
        std::string Answer;  // "" when none is due
        std::string Record;
    };
    const std::string own = "t/a/$user/op1/$reply/tok";
    const TCase cases[] = {
        {"t/a/$user/op1/DO_003/set", "1", own, R"({"var":"DO_003","ok":true})",
         R"({"var":"DO_003","value":1,"login":"op1","ok":true})"},
        {"t/a/$user/op1/DI_003/set", "1", own,
         R"({"var":"DI_003","ok":false,"reason":"DI_003 is not writable"})",
         R"({"var":"DI_003","value":1,"login":"op1","ok":false,"reason":"DI_003 is not writable"})"},
        {"t/a/$user/op1/DO_003/set", "256", "t/a/$user/op1/$reply/x/y",
         R"({"var":"DO_003","ok":false,"reason":"value 256 out of range 0..255"})",
         R"({"var":"DO_003","value":256,"login":"op1","ok":false,)"
         R"("reason":"value 256 out of range 0..255"})"},
        {"t/a/$user/op1/DO\"x/set", "one", "t/a/$user/op1/$reply/q",
         R"({"var":"DO\"x","ok":false,"reason":"DO\"x is not writable"})",
         R"({"var":"DO\"x","login":"op1","ok":false,"reason":"DO\"x is not writable"})"},
        {"t/a/$user/op1/DO_004/set", "1", "t/a/$user/op2/$reply/tok", "",  // another's
         R"({"var":"DO_004","value":1,"login":"op1","ok":true})"},
        {"t/a/DO_004/set", "1", "t/a/$reply/page7", "",  // a plain /set names nobody
         R"({"var":"DO_004","value":1,"login":"","ok":true})"},
        {"t/a/DO_004/set", "1", own, "", R"({"var":"DO_004","value":1,"login":"","ok":true})"},
        {"t/a/$user/op1/DO_004/set", "1", "t/a/DO_005", "",  // would publish a value
         R"({"var":"DO_004","value":1,"login":"op1","ok":true})"},
        {"t/a/$user/op1/DO_004/set", "1", "t/a/$user/op1/DO_005/set", "",  // would command
         R"({"var":"DO_004","value":1,"login":"op1","ok":true})"},
        {"t/a/$user/op1/DO_004/set", "1", "t/a/$user/op1/$reply/", "",
         R"({"var":"DO_004","value":1,"login":"op1","ok":true})"},
        {"t/a/$user/op1/DO_004/set", "1", "t/b/$user/op1/$reply/z", "",
         R"({"var":"DO_004","value":1,"login":"op1","ok":true})"},
        {"t/a/$user/op1/DO_004/set", "1", "", "",  // asks for no answer
         R"({"var":"DO_004","value":1,"login":"op1","ok":true})"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Topic) + " -> " + c.ReplyTo);
        FOut.Sent.clear();
        FOut.Responses.clear();
        publisher.OnMessage(c.Topic, c.Payload, false, FT0, TResponseInfo{c.ReplyTo, "c\x01"});
        EXPECT_EQ(FOut.Payloads("t/a/$writes"), std::vector<std::string>{c.Record});
        std::vector<TSent> answers;
        for (size_t i = 0; i < FOut.Sent.size(); ++i) {
            if (FOut.Sent[i].Topic != "t/a/$writes") {
                answers.push_back(FOut.Sent[i]);
                EXPECT_EQ(FOut.Responses[i].Correlation, "c\x01");
            } else {
                EXPECT_FALSE(FOut.Sent[i].Retain);
                EXPECT_EQ(FOut.Sent[i].Qos, 1);
            }
        }
        std::vector<TSent> expected;
        if (!c.Answer.empty()) {
            expected.push_back({c.ReplyTo, c.Answer, 1, false});
        }
        EXPECT_EQ(answers, expected);
    }
    EXPECT_EQ(Read("DO_004"), 1) << "a response topic refused does not refuse the command";
    const std::string log = LogText();
    for (const char* line :
         {"set DO_003=1 by op1 from t/a/$user/op1/DO_003/set",
          "no answer to t/a/$user/op2/$reply/tok for t/a/$user/op1/DO_004/set: answers go only "
          "below t/a/$user/op1/$reply/",
          "refused t/a/$user/op1/DI_003/set: DI_003 is not writable"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// A command may carry a deadline in this publisher's own clock ("INSTANCE MS"): one that came
// too late, names another run of the publisher or does not parse is refused like any other; a
// command without one is carried out as before.
TEST_F(PublisherTest, ACommandIsCarriedOutOnlyBeforeItsDeadline) {
    const auto at = [&](const char* instance, std::chrono::milliseconds offset) {
        return TClockStamp::At(instance, FT0 + offset).Text();
    };
    struct TCase {
        const char* Row;
        std::optional<std::string> Deadline;
        const char* Reason;  // "" when carried out
    };
    const TCase cases[] = {
        {"before it", at("5a", 1ms), ""},
        {"none", std::nullopt, ""},
        {"past", at("5a", -1250ms), "too late: 1250 ms past its deadline"},
        {"at it", at("5a", 0ms), "too late: 0 ms past its deadline"},
        {"another run", at("77", 5s),
         "meant for another run of the publisher (deadline of 77, this is 5a)"},
        {"empty", "", "malformed deadline  (not \"INSTANCE MS\")"},
        {"no time", "5a", "malformed deadline 5a (not \"INSTANCE MS\")"},
        {"not digits", "5a 12x", "malformed deadline 5a 12x"},
        {"two blanks", "5a  12", "malformed deadline"},
        {"negative", "5a -12", "malformed deadline"},
        {"too many digits", "5a 1234567890123456789", "malformed deadline"},
        {"two deadlines", at("5a", 1s) + "\n" + at("5a", 1s), "malformed deadline"},
    };
    TPublishOptions options = Options();
    options.Writable = {"DO_*"};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Row);
        Write("DO_001", 0);
        FOut.Sent.clear();
        FLogText.str("");
        TPublisher publisher(options, FOut, FLog);  // a fresh one: repeats are not logged
        publisher.OnConnected(FT0);
        FOut.Sent.clear();
        publisher.OnMessage(
            "t/a/$user/op1/DO_001/set", "1", false, FT0,
            TResponseInfo{
                .Topic = "t/a/$user/op1/$reply/r", .Correlation = "c", .Deadline = c.Deadline});
        const bool refused = *c.Reason != '\0';
        EXPECT_EQ(Read("DO_001"), refused ? 0 : 1);
        const std::vector<std::string> answers = FOut.Payloads("t/a/$user/op1/$reply/r");
        ASSERT_EQ(answers.size(), 1u);
        const std::optional<TAnswer> answer = TAnswer::Parse(answers[0]);
        ASSERT_TRUE(answer) << answers[0];
        EXPECT_EQ(answer->Var, "DO_001");
        EXPECT_EQ(answer->Ok, !refused);
        EXPECT_TRUE(answer->Reason.starts_with(c.Reason)) << answer->Reason;
        EXPECT_NE(
            LogText().find(refused ? "refused t/a/$user/op1/DO_001/set: " + std::string(c.Reason)
                                   : "set DO_001=1 by op1"),
            std::string::npos)
            << LogText();
    }
}

// While it holds the prefix the publisher tells its clock, for senders to set deadlines
// by; never retained, and only the holder does.
TEST_F(PublisherTest, TheHolderPublishesItsClockFourTimesASecond) {
    // The wait is set so that the test sees both states: no clock while listening, then the clock
    // as holder.
    TPublishOptions options = Options();
    options.ClaimWait = 2500ms;
    TPublisher publisher(options, FOut, FLog);
    publisher.OnConnected(FT0);
    publisher.OnTick(FT0 + 1s);
    EXPECT_TRUE(FOut.Payloads("t/a/$clock").empty()) << "not while it listens";
    // 21 ticks, 50 ms apart, may yield only five stamps, 250 ms apart, the first of them at the
    // very tick that ends the wait. The clock is paced by time, not by the number of ticks.
    for (auto t = 2500ms; t <= 3500ms; t += 50ms) {
        publisher.OnTick(FT0 + t);
    }
    const std::vector<std::string> expected{
        TClockStamp::At("5a", FT0 + 2500ms).Text(), TClockStamp::At("5a", FT0 + 2750ms).Text(),
        TClockStamp::At("5a", FT0 + 3000ms).Text(), TClockStamp::At("5a", FT0 + 3250ms).Text(),
        TClockStamp::At("5a", FT0 + 3500ms).Text()};
    EXPECT_EQ(FOut.Payloads("t/a/$clock"), expected);
    // A retained stamp would be old by the time a late subscriber got it, and a deadline worked
    // out from it would be wrong.
    for (const TSent& sent : FOut.Sent) {
        if (sent.Topic == "t/a/$clock") {
            EXPECT_EQ(sent.Qos, 0);
            EXPECT_FALSE(sent.Retain);
        }
    }
}

// A flood of refused commands makes one line and one count, not a line each.
TEST_F(PublisherTest, RepeatedRefusalsAreCountedNotLogged) {
    TPublisher publisher(Options(), FOut, FLog);
    publisher.OnConnected(FT0);
    for (int i = 0; i < 1000; ++i) {
        publisher.OnMessage("t/a/DO_" + std::to_string(i) + "/set", "1", false, FT0 + i * 1ms);
    }
    std::string log = LogText();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    publisher.OnTick(FT0 + 61s);
    log = LogText();
    EXPECT_NE(
        log.find("refused t/a/DO_0/set: DO_0 is not writable ... 999 more times in the "
                 "last minute (DO_1 1, DO_2 1, DO_3 1, DO_4 1, DO_5 1, DO_6 1, DO_7 1, DO_8 1, "
                 "991 of others)"),
        std::string::npos)
        << log;
}

// While the registry's driver is gone its link variables are a dead driver's last word: the
// plant is published as down, with the reason, and commands are refused; when a driver comes
// back the registry's own values go out again.
TEST_F(PublisherTest, APlantWhoseDriverIsGoneIsPublishedAsDown) {
    TPublishOptions options = Options();
    options.Publish = {"KVTConnect*"};
    options.Writable = {"DO_*"};
    // The test takes the driver's lease itself, so that it can later lose it and take it again.
    ASSERT_EQ(KVTShAcquireDriver(), 0);
    Write("KVTConnectStatus", 1);
    Write("KVTConnectIndikator", 1);
    TPublisher publisher(options, FOut, FLog);
    publisher.OnConnected(FT0);
    EXPECT_EQ(FOut.Payloads("t/a/$driver"), std::vector<std::string>{"present"});
    EXPECT_EQ(FOut.Payloads("t/a/KVTConnectStatus"), std::vector<std::string>{"1"});

    // The driver ends without a word: the lease goes with its file description.
    KVTShClose();
    // The registry keeps its values across closing and opening, so the link variables still say 1.
    // A lease that was held and lost reads as gone, not as "none", which stands for a registry
    // without a driver so far.
    ASSERT_EQ(KVTShOpen("test_kvtmqtt"), 0);
    ASSERT_EQ(KVTShDriverState(), KVTSH_DRIVER_GONE);
    FOut.Sent.clear();
    // No variable has changed, so OnChanged would not be called; it is the tick that notices the
    // loss. The link variables go out as 0 although the registry still holds 1.
    publisher.OnTick(FT0 + 50ms);
    EXPECT_EQ(FOut.Sent, (std::vector<TSent>{{"t/a/$driver", "gone", 1, true},
                                             {"t/a/KVTConnectStatus", "0", 1, true},
                                             {"t/a/KVTConnectIndikator", "0", 1, true}}));
    // Ends on 1 again, the value that would go out if the registry were believed.
    Write("KVTConnectIndikator", 0);
    Write("KVTConnectIndikator", 1);
    publisher.OnChanged({Id("KVTConnectIndikator")}, FT0 + 100ms);
    EXPECT_EQ(FOut.Sent.size(), 3u) << "a dead driver's indicator is not passed on";
    // DO_* is writable and the value is in range, so the missing driver is the only reason to
    // refuse.
    publisher.OnMessage("t/a/DO_001/set", "1", false, FT0 + 100ms);
    EXPECT_EQ(Read("DO_001"), 0);
    EXPECT_NE(LogText().find("refused t/a/DO_001/set: the registry's driver is gone"),
              std::string::npos)
        << LogText();

    ASSERT_EQ(KVTShAcquireDriver(), 0);
    FOut.Sent.clear();
    publisher.OnTick(FT0 + 150ms);
    // The registry's values are the same as before the loss, but 0 was the last value sent for
    // each, so both are sent again.
    EXPECT_EQ(FOut.Sent, (std::vector<TSent>{{"t/a/$driver", "present", 1, true},
                                             {"t/a/KVTConnectStatus", "1", 1, true},
                                             {"t/a/KVTConnectIndikator", "1", 1, true}}));
}

// With --no-retain the link variables stay retained, so a mirror that comes late sees them.
TEST_F(PublisherTest, WithoutRetainTheLinkIsStillRetained) {
    // Retain is switched off for the values only: DI_000 goes out without the flag, the link
    // variable with it.
    TPublishOptions options = Options();
    options.Publish = {"KVTConnectStatus", "DI_000"};
    options.Retain = false;
    TPublisher publisher(options, FOut, FLog);
    publisher.OnConnected(FT0);
    EXPECT_EQ(FOut.Sent.back(), (TSent{"t/a/KVTConnectStatus", "0", 1, true}));
    // TSent compares the flag as well, so a retained DI_000 would not be found.
    EXPECT_NE(std::find(FOut.Sent.begin(), FOut.Sent.end(), TSent{"t/a/DI_000", "0", 1, false}),
              FOut.Sent.end());
}

// One publisher per prefix: a newcomer listens first and gives way to a live holder (one that
// repeats its claim), but not to a claim the broker kept for a publisher long gone; the holder
// answers another instance's "offline" with "online"; two that claimed at once settle it.
TEST_F(PublisherTest, APrefixIsServedByOneLivePublisherOnly) {
    // The wait of 2500 ms leaves room for a live holder, which repeats its claim every second, to
    // be heard more than once.
    TPublishOptions options = Options();
    options.ClaimWait = 2500ms;
    options.Writable = {"DO_*"};
    {
        TPublisher newcomer(options, FOut, FLog);
        newcomer.OnConnected(FT0);
        // The flag true marks a copy the broker had kept. It proves only that someone once claimed
        // the prefix, so the newcomer goes on listening.
        newcomer.OnMessage("t/a/$instance", "77 on other pid 9", true, FT0);
        newcomer.OnMessage("t/a/status", "online", true, FT0);
        EXPECT_TRUE(FOut.Sent.empty()) << "says nothing while it listens";
        newcomer.OnMessage("t/a/DO_001/set", "1", false, FT0 + 10ms);
        EXPECT_EQ(Read("DO_001"), 0) << "and carries out nothing";
        // The same claim, but not retained: somebody sent it just now. This is what makes the
        // newcomer give way, and HeldBy then returns the claim's whole text.
        newcomer.OnMessage("t/a/$instance", "77 on other pid 9", false, FT0 + 900ms);
        EXPECT_EQ(newcomer.HeldBy(), "77 on other pid 9");
        // Past the end of the wait: having given way, it must not take the prefix after all.
        newcomer.OnTick(FT0 + 3s);
        newcomer.OnStop();
        EXPECT_TRUE(FOut.Sent.empty()) << "a publisher that gave way says nothing, not offline";
        EXPECT_NE(LogText().find("t/a is held by another live publisher: 77 on other pid 9"),
                  std::string::npos);
    }
    // Starts again at FT0 as a publisher of its own. The one above sent nothing, so FOut is still
    // empty and needs no clearing.
    TPublisher publisher(options, FOut, FLog);
    publisher.OnConnected(FT0);
    publisher.OnMessage("t/a/$instance", "77 on other pid 9", true, FT0);  // only kept
    publisher.OnTick(FT0 + 2499ms);
    EXPECT_TRUE(FOut.Sent.empty());
    // The wait ends at exactly 2500 ms, one tick after 2499 ms was still too early. With only the
    // kept claim heard, the publisher takes the prefix.
    publisher.OnTick(FT0 + 2500ms);
    EXPECT_TRUE(publisher.HeldBy().empty());
    EXPECT_EQ(FOut.Payloads("t/a/status"), std::vector<std::string>{"online"});
    EXPECT_EQ(FOut.Payloads("t/a/$instance"), std::vector<std::string>{"5a"});
    // One second after the first claim at 2500 ms.
    publisher.OnTick(FT0 + 3500ms);
    EXPECT_EQ(FOut.Payloads("t/a/$instance").size(), 2u) << "repeated every second";

    // The other's last will would leave "offline" as the status for a plant that is still served,
    // so the holder says "online" once more.
    publisher.OnMessage("t/a/status", "offline", false, FT0 + 4s);  // another's last will
    EXPECT_EQ(FOut.Payloads("t/a/status"), (std::vector<std::string>{"online", "online"}));
    // Of two live claims the lower instance wins. Both sides apply the same rule, so exactly one
    // of them stays without any further talk.
    publisher.OnMessage("t/a/$instance", "99 on late pid 3", false, FT0 + 4s);
    EXPECT_TRUE(publisher.HeldBy().empty()) << "5a < 99: this one keeps the prefix";
    EXPECT_EQ(FOut.Payloads("t/a/$instance").back(), "5a") << "and says so at once";
    // 4f is lower than 5a, so this time the publisher gives way, although it already held the
    // prefix.
    publisher.OnMessage("t/a/$instance", "4f on early pid 2", false, FT0 + 4s);
    EXPECT_EQ(publisher.HeldBy(), "4f on early pid 2");
    publisher.OnMessage("t/a/DO_001/set", "1", false, FT0 + 4s);
    EXPECT_EQ(Read("DO_001"), 0) << "only one of them acts on a command";
}

}  // namespace
