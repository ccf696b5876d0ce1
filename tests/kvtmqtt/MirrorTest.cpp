#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include "BridgeFixture.h"
#include "TMirror.h"
#include "tests/support/RegistryChanges.h"

using namespace kvtmqtt;
using namespace std::chrono_literals;
using test_support::ChangesSince;
using test_support::CurrentSequence;
using test_support::TChanges;

namespace {

class MirrorTest : public BridgeFixture {
  protected:
    // Most tests leave the indicator alone after the link came up and jump in time: it goes
    // stale, and the mirror counts as stalled, only in hours.
    TMirror& Make(std::chrono::milliseconds staleAfter = 1h,
                  std::chrono::milliseconds stallAfter = 1h) {
        FMirror = std::make_unique<TMirror>(TMirrorOptions{.RemotePrefix = "t/a",
                                                           .Qos = 1,
                                                           .AnswerTime = 1000ms,
                                                           .StaleAfter = staleAfter,
                                                           .Login = "op1",
                                                           .ReplyToken = "t0k",
                                                           .StallAfter = stallAfter},
                                            FOut, FLog);
        return *FMirror;
    }
    // The remote side as a broker delivers it: its retained state, then what changes.
    void Remote(const char* name, const char* payload, kvtmqtt::TClock::time_point at = {}) {
        FMirror->OnMessage(std::string("t/a/") + name, payload, false,
                           at == kvtmqtt::TClock::time_point{} ? FT0 : at);
    }
    // The remote bridge's answer to the `request`th forwarded write (from 1), with its
    // correlation unless another is given.
    void Answer(size_t request, const std::string& json,
                std::optional<std::string> correlation = std::nullopt,
                kvtmqtt::TClock::time_point at = {}) {
        ASSERT_LE(request, FOut.Responses.size());
        FMirror->OnMessage(
            std::string(ReplyTopic), json, false, at == kvtmqtt::TClock::time_point{} ? FT0 : at,
            TResponseInfo{"", correlation.value_or(FOut.Responses[request - 1].Correlation)});
    }
    static constexpr const char* ReplyTopic = "t/a/$user/op1/$reply/t0k";
    // The remote publisher 5a with a reading of its clock (1000 ms at FT0), unless `clock` is
    // false.
    void LinkUp(bool clock = true) {
        FMirror->OnConnected(FT0);
        Remote("$instance", "5a on host pid 1");
        if (clock) {
            Remote("$clock", "5a 1000");
        }
        Remote("status", "online");
        Remote("KVTConnectStatus", "1");
        Remote("KVTConnectIndikator", "0");
        Remote("KVTConnectIndikator", "1");  // seen to change: the remote link is alive
    }
    // A write by someone else on this machine (the panel), as the change source reports it.
    void LocalWrite(const char* name, int32_t value, kvtmqtt::TClock::time_point at) {
        Write(name, value);
        FMirror->OnChanged({Id(name)}, at);
    }

    std::unique_ptr<TMirror> FMirror;
};

// Whoever reads the link status as down never finds its indicator still on: however the link
// goes down, the indicator goes off first; coming back, it follows the status.
TEST_F(MirrorTest, LinkIndicatorIsNeverOnWhileTheStatusReadsDown) {
    Make();
    const auto status = std::pair{Id("KVTConnectStatus"), 0};
    const auto indicatorOff = std::pair{Id("KVTConnectIndikator"), 0};
    const std::pair<const char*, std::function<void()>> downs[] = {
        {"remote link down", [&] { Remote("KVTConnectStatus", "0"); }},
        {"remote side offline", [&] { Remote("status", "offline"); }},
        {"broker lost", [&] { FMirror->OnDisconnected(); }},
    };
    for (const auto& [name, goDown] : downs) {
        SCOPED_TRACE(name);
        uint32_t seen = CurrentSequence();
        LinkUp();
        Remote("KVTConnectIndikator", "1");
        EXPECT_EQ(ChangesSince(seen), (TChanges{{status.first, 1}, {indicatorOff.first, 1}}));
        seen = CurrentSequence();
        goDown();
        EXPECT_EQ(ChangesSince(seen), (TChanges{indicatorOff, status}));
    }
}

TEST_F(MirrorTest, LinkIsUpOnlyWhileBrokerRemoteSideAndRemoteLinkAreAllUp) {
    Write("KVTConnectStatus", 1);  // whatever the registry held before: the copy is not live yet
    Make();
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    FMirror->OnConnected(FT0);
    EXPECT_EQ(FOut.Subscribed, (std::vector<std::string>{"t/a/+", "t/a/$user/op1/$reply/t0k"}));
    EXPECT_EQ(Read("KVTConnectStatus"), 0) << "remote availability not known yet";
    Remote("status", "online");
    EXPECT_EQ(Read("KVTConnectStatus"), 0) << "remote link not known yet";
    Remote("KVTConnectStatus", "1");
    Remote("KVTConnectIndikator", "0");
    EXPECT_EQ(Read("KVTConnectStatus"), 0) << "the indicator has not been seen to change";
    Remote("KVTConnectIndikator", "1");
    EXPECT_EQ(Read("KVTConnectStatus"), 1);
    EXPECT_EQ(Read("KVTConnectIndikator"), 1);

    Remote("KVTConnectStatus", "0");
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    EXPECT_EQ(Read("KVTConnectIndikator"), 0);
    Remote("KVTConnectStatus", "1");
    EXPECT_EQ(Read("KVTConnectStatus"), 1);
    EXPECT_EQ(Read("KVTConnectIndikator"), 1) << "the indicator comes back with the link";

    Remote("status", "offline");  // the remote bridge ended or died (its last will)
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    Remote("status", "online");
    EXPECT_EQ(Read("KVTConnectStatus"), 1);

    FMirror->OnDisconnected();
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    FMirror->OnConnected(FT0);
    EXPECT_EQ(Read("KVTConnectStatus"), 0) << "after a reconnect, only fresh news count";
    Remote("status", "online");
    Remote("KVTConnectStatus", "1");
    Remote("KVTConnectIndikator", "1");
    EXPECT_EQ(Read("KVTConnectStatus"), 0) << "retained values alone are not life";
    Remote("KVTConnectIndikator", "0");
    EXPECT_EQ(Read("KVTConnectStatus"), 1);

    FMirror->OnStop();
    EXPECT_EQ(Read("KVTConnectStatus"), 0) << "a mirror that ends reports the link down";
    EXPECT_NE(LogText().find("link down: t/a is not online"), std::string::npos) << LogText();
}

TEST_F(MirrorTest, ReceivedValuesAreWrittenAndNeverSentBack) {
    Make();
    LinkUp();
    Remote("DI_004", "1");
    Remote("AI_03", "-1234");
    Remote("DO_002", "1");
    EXPECT_EQ(Read("DI_004"), 1);
    EXPECT_EQ(Read("AI_03"), -1234);
    EXPECT_EQ(Read("DO_002"), 1);
    FMirror->OnChanged({Id("DI_004"), Id("AI_03"), Id("DO_002"), Id("KVTConnectStatus")},
                       FT0 + 10ms);
    EXPECT_TRUE(FOut.Sent.empty()) << FOut.Sent.front();

    // Bad news from the network changes nothing.
    Remote("DI_005", "2x");
    Remote("DI_005", "300");
    Remote("Nobody", "1");
    Remote("Nobody", "1");
    EXPECT_EQ(Read("DI_005"), 0);
    EXPECT_NE(LogText().find("ignored t/a/DI_005: value 300 out of range 0..255"),
              std::string::npos);
    for (int i = 0; i < 1000; ++i) {
        Remote("DI_006", "999");
    }
    const std::string log = LogText();
    EXPECT_EQ(log.find("no variable Nobody"), log.rfind("no variable Nobody")) << "logged once";
    EXPECT_EQ(log.find("out of range"), log.rfind("out of range")) << "a flood is counted";
}

TEST_F(MirrorTest, LocalWritesTravelAsCommandsAndOnlyTheRemoteAnswerStays) {
    Make();
    LinkUp();
    Remote("DO_003", "0");
    Remote("DO_004", "0");

    LocalWrite("DO_003", 1, FT0 + 10ms);
    EXPECT_EQ(FOut.Sent, (std::vector<TSent>{{"t/a/$user/op1/DO_003/set", "1", 1, false}}));
    EXPECT_EQ(FOut.Responses[0].Topic, "t/a/$user/op1/$reply/t0k");
    EXPECT_EQ(FOut.Responses[0].Correlation.size(), 16u);
    Remote("DO_003", "1");  // the remote side carried it out
    FMirror->OnTick(FT0 + 5s);
    EXPECT_EQ(Read("DO_003"), 1);

    LocalWrite("DO_004", 1, FT0 + 10ms);  // the remote side refuses: no answer
    FMirror->OnTick(FT0 + 1009ms);
    EXPECT_EQ(Read("DO_004"), 1) << "undone only when the answer is overdue";
    FMirror->OnTick(FT0 + 1010ms);
    EXPECT_EQ(Read("DO_004"), 0);
    FMirror->OnChanged({Id("DO_004")}, FT0 + 1011ms);
    EXPECT_EQ(FOut.Sent.size(), 2u) << "the undo is not forwarded";

    // With the link down a click is undone at once and nothing is queued for later.
    Remote("status", "offline");
    LocalWrite("DO_003", 0, FT0 + 2s);
    EXPECT_EQ(Read("DO_003"), 1);
    EXPECT_EQ(FOut.Sent.size(), 2u);
    EXPECT_NE(LogText().find("DO_003=0 written while the link is down: restored 1"),
              std::string::npos)
        << LogText();

    // The link variables are the mirror's own.
    LocalWrite("KVTConnectStatus", 1, FT0 + 3s);
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    EXPECT_EQ(FOut.Sent.size(), 2u);
}

// The copy is live only while the remote indicator blinks: a stopped broker, a stalled publisher
// or a state the broker kept from before its restart all leave the indicator standing.
TEST_F(MirrorTest, AnIndicatorThatStopsBlinkingTakesTheLinkDownUntilItBlinksAgain) {
    Make(3000ms);
    LinkUp();
    ASSERT_EQ(Read("KVTConnectStatus"), 1);
    Remote("KVTConnectIndikator", "0", FT0 + 500ms);
    FMirror->OnTick(FT0 + 3400ms);
    EXPECT_EQ(Read("KVTConnectStatus"), 1) << "changed 2.9 s ago";
    FMirror->OnTick(FT0 + 3501ms);
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    EXPECT_EQ(Read("KVTConnectIndikator"), 0);
    EXPECT_NE(LogText().find("link down: t/a's link indicator is not blinking"), std::string::npos)
        << LogText();
    Remote("KVTConnectIndikator", "0", FT0 + 4s);
    EXPECT_EQ(Read("KVTConnectStatus"), 0) << "the same value again is no blink";
    Remote("KVTConnectIndikator", "1", FT0 + 5s);
    EXPECT_EQ(Read("KVTConnectStatus"), 1) << "back by itself";
    EXPECT_EQ(Read("KVTConnectIndikator"), 1);
}

TEST_F(MirrorTest, ARemoteDriverThatIsGoneShowsAsLinkDown) {
    Make();
    LinkUp();
    Remote("$driver", "gone");
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    EXPECT_NE(LogText().find("link down: t/a's registry driver is gone"), std::string::npos);
    Remote("$driver", "present");
    EXPECT_EQ(Read("KVTConnectStatus"), 1);
    Remote("$instance", "5a on host pid 1");
    EXPECT_EQ(LogText().find("$instance"), std::string::npos) << "the bridge's levels are no names";
}

// A write is kept only when the remote side publishes it back or its registry took it; a
// refusal undoes it at once, silence within a second too, even for a variable the remote side
// never publishes.
TEST_F(MirrorTest, AWriteTheRemotePlantDidNotTakeIsUndone) {
    Make();
    LinkUp();
    LocalWrite("DO_010", 1, FT0 + 10ms);  // never published by the remote side
    FMirror->OnTick(FT0 + 1009ms);
    EXPECT_EQ(Read("DO_010"), 1);
    FMirror->OnTick(FT0 + 1010ms);
    EXPECT_EQ(Read("DO_010"), 0) << "silence undoes it";

    LocalWrite("DO_011", 1, FT0 + 2s);  // request 2
    Answer(2, R"({"var":"DO_011","ok":false,"reason":"DO_011 is not writable"})");
    EXPECT_EQ(Read("DO_011"), 0) << "a refusal undoes it at once";
    EXPECT_NE(LogText().find("DO_011=1 refused by t/a: DO_011 is not writable: restored 0"),
              std::string::npos)
        << LogText();

    LocalWrite("DO_012", 1, FT0 + 3s);         // request 3
    LocalWrite("DO_012", 0, FT0 + 3s + 10ms);  // request 4
    LocalWrite("DO_012", 1, FT0 + 3s + 20ms);  // request 5
    Answer(4, R"({"var":"DO_012","ok":false,"reason":"x"})");
    EXPECT_EQ(Read("DO_012"), 1) << "an answer to an older write changes nothing";
    Answer(5, R"({"var":"DO_012","ok":true})");
    FMirror->OnTick(FT0 + 10s);
    EXPECT_EQ(Read("DO_012"), 1) << "the remote registry took it";
}

// An answer is believed only when it carries the random correlation of a write still awaited
// and names that write's variable: ten writes the plant refused stay refused whatever else
// arrives on the reply topic, and every request has correlation data of its own.
TEST_F(MirrorTest, AnAnswerCountsOnlyForItsOwnRequestAndVariable) {
    Make();
    LinkUp();
    const std::pair<const char*, std::function<void(size_t)>> forgeries[] = {
        {"no correlation", [&](size_t) { Answer(1, R"({"var":"DO_020","ok":true})", ""); }},
        {"a guessed one",
         [&](size_t) { Answer(1, R"({"var":"DO_021","ok":true})", std::string(16, 'x')); }},
        {"the old counter form",
         [&](size_t) {
             Answer(1, R"({"var":"DO_022","ok":true})", std::to_string(Id("DO_022")) + ":3");
         }},
        {"another variable's", [&](size_t n) { Answer(n, R"({"var":"DO_099","ok":true})"); }},
        {"another request's", [&](size_t n) { Answer(n - 1, R"({"var":"DO_024","ok":true})"); }},
        {"not JSON", [&](size_t n) { Answer(n, R"(ok:true "var":"DO_025")"); }},
        {"ok as text", [&](size_t n) { Answer(n, R"({"var":"DO_026","ok":"true"})"); }},
        {"two oks", [&](size_t n) { Answer(n, R"({"var":"DO_027","ok":true,"ok":false})"); }},
        {"trailing bytes", [&](size_t n) { Answer(n, R"({"var":"DO_028","ok":true}})"); }},
        {"a name with more", [&](size_t n) { Answer(n, R"({"var":"DO_029x","ok":true})"); }},
    };
    std::set<std::string> correlations;
    for (size_t i = 0; i < std::size(forgeries); ++i) {
        const auto& [row, forge] = forgeries[i];
        SCOPED_TRACE(row);
        const std::string name = "DO_0" + std::to_string(20 + i);
        LocalWrite(name.c_str(), 1, FT0 + 10ms);
        ASSERT_EQ(FOut.Sent.size(), i + 1);
        correlations.insert(FOut.Responses.back().Correlation);
        forge(i + 1);
        // The plant's refusal, delivered after the forgery.
        Answer(i + 1, R"({"var":")" + name + R"(","ok":false,"reason":"writes are off"})");
        EXPECT_EQ(Read(name.c_str()), 0);
    }
    EXPECT_EQ(correlations.size(), std::size(forgeries));
    for (const std::string& correlation : correlations) {
        EXPECT_EQ(correlation.size(), 16u);
    }
    const std::string log = LogText();
    EXPECT_NE(log.find("DO_029=1 refused by t/a: writes are off: restored 0"), std::string::npos)
        << log;
    EXPECT_NE(log.find("is no answer about DO_023"), std::string::npos) << log;

    // With no true answer at all, silence undoes a write that a forgery called taken.
    LocalWrite("DO_030", 1, FT0 + 20ms);
    Answer(FOut.Sent.size(), R"({"var":"DO_031","ok":true})");
    FMirror->OnTick(FT0 + 1020ms);
    EXPECT_EQ(Read("DO_030"), 0);
}

// Without a login of its own the mirror has no reply topic that only it reads: it sends plain
// /set commands (still with a deadline) and asks for no answer.
TEST_F(MirrorTest, WithoutALoginCommandsArePlainAndUnanswered) {
    FMirror = std::make_unique<TMirror>(TMirrorOptions{.RemotePrefix = "t/a",
                                                       .StaleAfter = 1h,
                                                       .Login = "",
                                                       .ReplyToken = "",
                                                       .StallAfter = 1h},
                                        FOut, FLog);
    LinkUp();
    EXPECT_EQ(FOut.Subscribed, std::vector<std::string>{"t/a/+"});
    LocalWrite("DO_003", 1, FT0 + 10ms);
    ASSERT_EQ(FOut.Sent, (std::vector<TSent>{{"t/a/DO_003/set", "1", 1, false}}));
    EXPECT_EQ(FOut.Responses[0].Topic, "");
    EXPECT_EQ(FOut.Responses[0].Correlation, "");
    EXPECT_EQ(FOut.Responses[0].Deadline, "5a 2010");
    FMirror->OnMessage("t/a/$user//$reply/mirror", R"({"var":"DO_003","ok":true})", false, FT0);
    FMirror->OnTick(FT0 + 1010ms);
    EXPECT_EQ(Read("DO_003"), 0) << "not published back: undone";
}

// A mirror that was itself stopped (SIGSTOP, a paused machine) finds, at its first call after,
// that more time went by than its stall limit: the copy goes down before anything else it does,
// whichever call comes first, and a click made during the stall is undone, never sent. It is live
// again once the remote indicator is seen to change a stall limit after it: the blinks queued for
// it meanwhile arrive at once and are old news.
TEST_F(MirrorTest, AStalledMirrorTakesTheCopyDownAndUndoesTheClicksOfTheStall) {
    const auto status = Id("KVTConnectStatus");
    const auto indicator = Id("KVTConnectIndikator");
    const std::pair<const char*, std::function<void(kvtmqtt::TClock::time_point)>> firsts[] = {
        {"the loop first", [&](auto at) { FMirror->OnTick(at); }},
        {"a queued blink first", [&](auto at) { Remote("KVTConnectIndikator", "0", at); }},
        {"a queued answer first",
         [&](auto at) { Answer(1, R"({"var":"DO_001","ok":true})", std::nullopt, at); }},
    };
    for (const auto& [row, first] : firsts) {
        SCOPED_TRACE(row);
        FOut.Sent.clear();
        FOut.Responses.clear();
        FLogText.str("");
        Write("DO_001", 0);
        Write("DO_005", 0);
        Make(1h, 1000ms);
        LinkUp();
        LocalWrite("DO_001", 1, FT0 + 400ms);  // request 1, still awaited
        FMirror->OnTick(FT0 + 900ms);
        ASSERT_EQ(Read("KVTConnectStatus"), 1);
        Write("DO_005", 1);  // clicked while the mirror stood still
        const uint32_t seen = CurrentSequence();
        const auto resumed = FT0 + 8900ms;
        first(resumed);
        const TChanges changes = ChangesSince(seen);
        ASSERT_GE(changes.size(), 2u);
        EXPECT_EQ(changes[0], (std::pair{indicator, 0}));
        EXPECT_EQ(changes[1], (std::pair{status, 0}));
        // The loop's own turn that read its clock before the stop comes in late, with nothing.
        FMirror->OnChanged({}, FT0 + 950ms);
        FMirror->OnChanged({Id("DO_005")}, resumed + 1ms);
        EXPECT_EQ(Read("DO_005"), 0);
        EXPECT_EQ(FOut.Payloads("t/a/$user/op1/DO_005/set"), std::vector<std::string>{});
        const std::string log = LogText();
        EXPECT_NE(log.find("link down: this mirror stood still for 8"), std::string::npos) << log;
        EXPECT_NE(log.find("DO_005=1 not sent: written while this mirror stood still for 8"),
                  std::string::npos)
            << log;

        Remote("KVTConnectIndikator", "1", resumed + 100ms);
        Remote("KVTConnectIndikator", "0", resumed + 200ms);
        EXPECT_EQ(Read("KVTConnectStatus"), 0) << "blinks kept for it during the stall are old";
        Remote("KVTConnectIndikator", "1", resumed + 1000ms);
        EXPECT_EQ(Read("KVTConnectStatus"), 1) << "back once it blinks a second after the stall";
        LocalWrite("DO_005", 1, resumed + 1100ms);
        EXPECT_EQ(FOut.Payloads("t/a/$user/op1/DO_005/set"), std::vector<std::string>{"1"});
    }
}

// Each command carries a deadline in the remote publisher's clock: its latest reading, plus the
// time since it came here, plus the answer time; so the plant's deadline never falls after this
// mirror's undo, and a broker drops the command after the answer time, rounded up to seconds.
TEST_F(MirrorTest, ACommandCarriesADeadlineNoLaterThanItsUndo) {
    Make();
    LinkUp();
    Remote("$clock", "77 90000", FT0 + 100ms);  // not the instance holding the prefix
    Remote("$clock", "5a 12x", FT0 + 100ms);
    LocalWrite("DO_003", 1, FT0 + 300ms);
    ASSERT_EQ(FOut.Sent, (std::vector<TSent>{{"t/a/$user/op1/DO_003/set", "1", 1, false}}));
    EXPECT_EQ(FOut.Responses[0].Deadline, "5a 2300");
    EXPECT_EQ(FOut.Responses[0].Expiry, 1u);
    Remote("$clock", "5a 1250", FT0 + 400ms);  // late: it spent 150 ms on the way
    LocalWrite("DO_004", 1, FT0 + 500ms);
    ASSERT_EQ(FOut.Responses.size(), 2u);
    EXPECT_EQ(FOut.Responses[1].Deadline, "5a 2350");
    EXPECT_NE(LogText().find("ignored t/a/$clock: 5a 12x is not \"INSTANCE MS\""),
              std::string::npos)
        << LogText();
}

// Without a reading of the clock of the publisher now holding the prefix a command cannot be
// bounded: it is not sent, and the write is undone at once.
TEST_F(MirrorTest, AWriteWithoutTheRemoteClockIsUndoneAtOnce) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"no reading yet", [&] { LinkUp(false); }},
        {"only another instance's",
         [&] {
             LinkUp(false);
             Remote("$clock", "77 1000");
         }},
        {"the publisher changed since",
         [&] {
             LinkUp();
             Remote("$instance", "6b on host pid 2");
         }},
    };
    for (const auto& [row, setUp] : cases) {
        SCOPED_TRACE(row);
        FOut.Sent.clear();
        FLogText.str("");
        Make();
        setUp();
        ASSERT_EQ(Read("KVTConnectStatus"), 1);
        LocalWrite("DO_005", 1, FT0 + 10ms);
        EXPECT_EQ(Read("DO_005"), 0);
        EXPECT_TRUE(FOut.Sent.empty()) << FOut.Sent.front();
        EXPECT_NE(LogText().find("DO_005=1 not sent: no clock of t/a's publisher: restored 0"),
                  std::string::npos)
            << LogText();
    }
}

// A value the local registry refuses (here the lease's record, which only the lease calls
// change) is not taken for what the copy holds: logged once with the library's reason, then
// counted, and never sent back to the remote side as if someone here had written it.
TEST_F(MirrorTest, AValueTheLocalRegistryRefusesIsNotTakenAsStored) {
    ASSERT_EQ(KVTShAcquireDriver(), 0);
    Make();
    LinkUp();
    const int32_t held = Read("KVTDriverLease");
    const std::string other = std::to_string(held == 0 ? 1 : 0);
    Remote("KVTDriverLease", other.c_str());
    Remote("KVTDriverLease", other.c_str(), FT0 + 1s);
    EXPECT_EQ(Read("KVTDriverLease"), held);
    FMirror->OnChanged({Id("KVTDriverLease")}, FT0 + 2s);
    EXPECT_TRUE(FOut.Payloads("t/a/$user/op1/KVTDriverLease/set").empty());
    FMirror->OnTick(FT0 + 61s);
    const std::string log = LogText();
    const std::string once = "the local registry refused KVTDriverLease=" + other + ": " +
                             KVTShStrError(KVTSH_E_PROTECTED) + "\n";
    ASSERT_NE(log.find(once), std::string::npos) << log;
    EXPECT_EQ(log.find(once, log.find(once) + 1), std::string::npos) << log;
    EXPECT_NE(log.find(" ... 1 more time in the last minute"), std::string::npos) << log;
}

}  // namespace
