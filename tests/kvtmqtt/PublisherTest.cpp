#include <gtest/gtest.h>

#include <algorithm>

#include "BridgeFixture.h"
#include "TPublisher.h"

using namespace kvtmqtt;
using namespace std::chrono_literals;

namespace {

class PublisherTest : public BridgeFixture {
  protected:
    TPublishOptions Options() {
        TPublishOptions options;
        options.Prefix = "t/a";
        options.Publish = {"DI_00[0-2]", "AI_00", "KVTConnectStatus"};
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
        {"t/a/status", "online", 1, true}, {"t/a/AI_00", "-5", 1, true},
        {"t/a/DI_000", "0", 1, true},      {"t/a/DI_001", "1", 1, true},
        {"t/a/DI_002", "0", 1, true},      {"t/a/KVTConnectStatus", "0", 1, true},
    };
    EXPECT_EQ(FOut.Sent, expected);
    EXPECT_EQ(FOut.Subscribed, std::vector<std::string>{"t/a/+/set"});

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
    for (int value : {1, 0, 1}) {
        Write("DI_000", value);
        publisher.OnChanged({Id("DI_000")}, FT0 + 1ms);
    }
    EXPECT_TRUE(FOut.Sent.empty());
    publisher.OnConnected(FT0 + 2s);
    EXPECT_EQ(FOut.Payloads("t/a/DI_000"), std::vector<std::string>{"1"});

    // Too much still on its way: values wait, and the latest one wins.
    FOut.Sent.clear();
    FOut.Room = false;
    for (int value : {20, 30, 40}) {
        Write("AI_00", value);
        publisher.OnChanged({Id("AI_00")}, FT0 + 3s);
    }
    EXPECT_TRUE(FOut.Sent.empty());
    FOut.Room = true;
    publisher.OnTick(FT0 + 3s);
    EXPECT_EQ(FOut.Payloads("t/a/AI_00"), std::vector<std::string>{"40"});
}

TEST_F(PublisherTest, DeadbandHoldsSmallAnalogStepsUntilTheValueHolds) {
    TPublishOptions options = Options();
    options.Deadband = 10;
    Write("AI_00", 100);
    TPublisher publisher(options, FOut, FLog);
    publisher.OnConnected(FT0);
    FOut.Sent.clear();

    Write("AI_00", 109);  // within the deadband: held
    publisher.OnChanged({Id("AI_00")}, FT0 + 10ms);
    Write("AI_00", 105);
    publisher.OnChanged({Id("AI_00")}, FT0 + 500ms);
    publisher.OnTick(FT0 + 1400ms);  // 0.9 s after the last change: not yet settled
    EXPECT_TRUE(FOut.Sent.empty());
    publisher.OnTick(FT0 + 1500ms);
    EXPECT_EQ(FOut.Payloads("t/a/AI_00"), std::vector<std::string>{"105"});

    Write("AI_00", 95);  // 10 counts from the last sent value: out at once
    publisher.OnChanged({Id("AI_00")}, FT0 + 1600ms);
    EXPECT_EQ(FOut.Payloads("t/a/AI_00"), (std::vector<std::string>{"105", "95"}));

    Write("DI_000", 1);  // binary variables know no deadband
    publisher.OnChanged({Id("DI_000")}, FT0 + 1700ms);
    EXPECT_EQ(FOut.Payloads("t/a/DI_000"), std::vector<std::string>{"1"});
}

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
    publisher.OnTick(FT0 + 2s);
    EXPECT_EQ(FOut.Payloads("t/a/AI_00").size(), 2u) << "a value that holds is sent once";
}

TEST_F(PublisherTest, CommandsAreCarriedOutOnlyWithinTheRules) {
    struct TCase {
        const char* Name;
        std::string Payload;
        bool Retained;
        bool TuningAllowsWrites;
        int32_t Expected;  // the variable's value afterwards (it starts at 7, AI_01 at -7)
        const char* Log;
    };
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
        SCOPED_TRACE(std::string(c.Name) + " <" + c.Payload.substr(0, 20) + ">");
        TPublishOptions options = Options();
        options.Writable = {"DO_*", "AI_01", "KVTSetOutputRelay"};
        options.OutputWritesAllowed = c.TuningAllowsWrites;
        FLogText.str("");
        Write("DO_001", 7);
        Write("AI_01", -7);
        Write("KVTSetOutputRelay", 7);
        Write("DI_001", 7);
        TPublisher publisher(options, FOut, FLog);
        publisher.OnConnected(FT0);
        publisher.OnMessage(std::string("t/a/") + c.Name + "/set", c.Payload, c.Retained, FT0);
        const std::string name = std::string(c.Name) == "DO_ghost" ? "DO_001" : c.Name;
        EXPECT_EQ(Read(name.c_str()), c.Expected);
        const std::string log = LogText();
        EXPECT_NE(log.find(c.Log), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
    // Without a tuning file only --writable decides; without --writable nothing is writable.
    TPublishOptions options = Options();
    options.Writable = {"DO_*"};
    TPublisher allowed(options, FOut, FLog);
    allowed.OnMessage("t/a/DO_002/set", "1", false, FT0);
    EXPECT_EQ(Read("DO_002"), 1);
    TPublisher closed(Options(), FOut, FLog);
    closed.OnMessage("t/a/DO_003/set", "1", false, FT0);
    EXPECT_EQ(Read("DO_003"), 0);
}

}  // namespace
