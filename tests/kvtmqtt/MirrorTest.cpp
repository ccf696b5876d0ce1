#include <gtest/gtest.h>

#include <functional>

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
    TMirror& Make() {
        FMirror = std::make_unique<TMirror>(TMirrorOptions{"t/a", 1, 1000ms}, FOut, FLog);
        return *FMirror;
    }
    // The remote side as a broker delivers it: its retained state, then what changes.
    void Remote(const char* name, const char* payload) {
        FMirror->OnMessage(std::string("t/a/") + name, payload, false, FT0);
    }
    void LinkUp() {
        FMirror->OnConnected(FT0);
        Remote("status", "online");
        Remote("KVTConnectStatus", "1");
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
    EXPECT_EQ(FOut.Subscribed, std::vector<std::string>{"t/a/+"});
    EXPECT_EQ(Read("KVTConnectStatus"), 0) << "remote availability not known yet";
    Remote("status", "online");
    EXPECT_EQ(Read("KVTConnectStatus"), 0) << "remote link not known yet";
    Remote("KVTConnectStatus", "1");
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
    const std::string log = LogText();
    EXPECT_EQ(log.find("no variable Nobody"), log.rfind("no variable Nobody")) << "logged once";
}

TEST_F(MirrorTest, LocalWritesTravelAsCommandsAndOnlyTheRemoteAnswerStays) {
    Make();
    LinkUp();
    Remote("DO_003", "0");
    Remote("DO_004", "0");

    LocalWrite("DO_003", 1, FT0 + 10ms);
    EXPECT_EQ(FOut.Sent, (std::vector<TSent>{{"t/a/DO_003/set", "1", 1, false}}));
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

}  // namespace
