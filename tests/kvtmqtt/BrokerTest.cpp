// kvtmqtt end to end: a real mosquitto on a loopback port, mosquitto_sub/mosquitto_pub as the
// independent peer, registries seen through the kvt tool.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MqttRig.h"
#include "PanelFixture.h"
#include "tests/support/WholeFile.h"

using namespace rig;

namespace {

class BrokerTest : public testing::Test {
  protected:
    void SetUp() override { FBroker = std::make_unique<TBroker>(FDir.Path()); }

    std::string Registry(const std::string& name) {
        const std::string path = FDir / name;
        int code = -1;
        Capture({BinDir() + "/kvt", "--registry", path, "create"}, 15s, &code);
        EXPECT_EQ(code, 0) << "kvt create " << path;
        return path;
    }
    static void Set(const std::string& registry, const std::string& assignment) {
        int code = -1;
        Capture({BinDir() + "/kvt", "--registry", registry, "set", assignment}, 15s, &code);
        EXPECT_EQ(code, 0) << assignment;
    }
    static int Get(const std::string& registry, const std::string& name) {
        const std::string text = Capture({BinDir() + "/kvt", "--registry", registry, "get", name});
        const size_t equals = text.find('=');
        return equals == std::string::npos ? -99999 : std::atoi(text.c_str() + equals + 1);
    }
    bool Becomes(const std::string& registry, const std::string& name, int value,
                 std::chrono::milliseconds limit = 15s) {
        return WaitFor([&] { return Get(registry, name) == value; }, limit);
    }

    std::unique_ptr<TChild> Bridge(const std::string& name, std::vector<std::string> args) {
        args.insert(args.begin(), {BinDir() + "/kvtmqtt", "--port", FBroker->PortText()});
        return std::make_unique<TChild>(args, TChild::Log(FDir / (name + ".log")));
    }
    std::string Log(const std::string& name) { return ReadAll(FDir / (name + ".log")); }
    bool Logged(const std::string& name, const std::string& text) {
        return WaitFor([&] { return Log(name).find(text) != std::string::npos; });
    }

    // The retained message of a topic, as a fresh subscriber sees it ("" when there is none).
    std::string Retained(const std::string& topic) {
        std::string text = Capture(
            {"mosquitto_sub", "-p", FBroker->PortText(), "-t", topic, "-C", "1", "-W", "1"}, 10s);
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text.starts_with("Timed out") ? "" : text;
    }
    bool RetainedBecomes(const std::string& topic, const std::string& payload) {
        return WaitFor([&] { return Retained(topic) == payload; });
    }
    void Publish(std::vector<std::string> args) {
        args.insert(args.begin(), {"mosquitto_pub", "-p", FBroker->PortText(), "-q", "1"});
        int code = -1;
        Capture(args, 10s, &code);
        EXPECT_EQ(code, 0);
    }

    TTempDir FDir;
    std::unique_ptr<TBroker> FBroker;
};

TEST_F(BrokerTest, PublishesTheRegistryAndCarriesOutOnlyAllowedCommands) {
    const std::string a = Registry("a");
    Set(a, "DI_001=1");
    Set(a, "AI_05=-300");
    auto bridge = Bridge("a", {"--registry", a, "--prefix", "t/a", "--publish", "D?_00?",
                               "--publish", "AI_05", "--writable", "DO_*"});
    ASSERT_TRUE(Logged("a", "connected to the broker")) << Log("a");

    // The state on connect, retained, and the availability.
    EXPECT_TRUE(RetainedBecomes("t/a/status", "online"));
    EXPECT_EQ(Retained("t/a/DI_001"), "1");
    EXPECT_EQ(Retained("t/a/AI_05"), "-300");
    EXPECT_EQ(Retained("t/a/DI_010"), "") << "not matched by --publish";

    // Changes go out.
    Set(a, "DI_002=1");
    EXPECT_TRUE(RetainedBecomes("t/a/DI_002", "1"));
    Set(a, "AI_05=4321");
    EXPECT_TRUE(RetainedBecomes("t/a/AI_05", "4321"));

    // An allowed command is carried out, and the new value is published.
    Publish({"-t", "t/a/DO_003/set", "-m", "1"});
    EXPECT_TRUE(Becomes(a, "DO_003", 1));
    EXPECT_TRUE(RetainedBecomes("t/a/DO_003", "1"));
    EXPECT_TRUE(Logged("a", "set DO_003=1 from t/a/DO_003/set"));

    // Everything else is refused with one line naming the topic and the reason.
    const std::string big = FDir / "big";
    std::ofstream(big, std::ios::binary) << std::string(1 << 20, '1');
    struct TCase {
        std::vector<std::string> Args;
        std::string Line;
    };
    const TCase cases[] = {
        {{"-t", "t/a/DI_004/set", "-m", "1"}, "refused t/a/DI_004/set: DI_004 is not writable"},
        {{"-t", "t/a/DO_004/set", "-m", "256"},
         "refused t/a/DO_004/set: value 256 out of range 0..255"},
        {{"-t", "t/a/DO_004/set", "-m", "one"},
         "refused t/a/DO_004/set: payload is not a decimal number"},
        {{"-t", "t/a/DO_004/set", "-f", big},
         "refused t/a/DO_004/set: payload too long (1048576 bytes)"},
    };
    for (const TCase& c : cases) {
        Publish(c.Args);
        EXPECT_TRUE(Logged("a", c.Line)) << c.Line << "\n" << Log("a");
    }
    EXPECT_EQ(Get(a, "DO_004"), 0);
    EXPECT_EQ(Get(a, "DI_004"), 0);
    EXPECT_TRUE(bridge->Running());

    // The orderly end says "offline" itself.
    EXPECT_EQ(bridge->Stop(SIGTERM), 0);
    EXPECT_EQ(Retained("t/a/status"), "offline");

    // A command sent retained is refused, and the broker keeps no copy to hand to newcomers.
    bridge = Bridge("a", {"--registry", a, "--prefix", "t/a", "--writable", "DO_*"});
    EXPECT_TRUE(RetainedBecomes("t/a/status", "online"));
    Publish({"-t", "t/a/DO_005/set", "-m", "1", "-r"});
    EXPECT_TRUE(Logged("a", "refused t/a/DO_005/set: a retained command is not carried out"))
        << Log("a");
    EXPECT_TRUE(RetainedBecomes("t/a/DO_005/set", ""));
    EXPECT_EQ(Get(a, "DO_005"), 0);
    // One left on the broker while no bridge listened is refused by the next and cleared too.
    EXPECT_EQ(bridge->Stop(SIGTERM), 0);
    Publish({"-t", "t/a/DO_006/set", "-m", "1", "-r"});
    bridge = Bridge("a", {"--registry", a, "--prefix", "t/a", "--writable", "DO_*"});
    EXPECT_TRUE(Logged("a", "refused t/a/DO_006/set: a retained command is not carried out"))
        << Log("a");
    EXPECT_TRUE(RetainedBecomes("t/a/DO_006/set", ""));
    EXPECT_EQ(Get(a, "DO_006"), 0);
}

TEST_F(BrokerTest, EndsWhenItsRegistryFileIsLost) {
    const std::string a = Registry("a");
    auto bridge = Bridge("a", {"--registry", a, "--prefix", "t/a", "--publish", "DI_000"});
    ASSERT_TRUE(RetainedBecomes("t/a/status", "online")) << Log("a");
    std::filesystem::remove(a);
    EXPECT_TRUE(WaitFor([&] { return !bridge->Running(); }));
    EXPECT_EQ(bridge->Stop(), 3) << Log("a");
    EXPECT_TRUE(Logged("a", "the registry file was removed, replaced or cut short"));
    EXPECT_EQ(Retained("t/a/status"), "offline") << "the data is stale from now on";
}

TEST_F(BrokerTest, MirrorKeepsASecondRegistryInStepThroughBrokerAndPeerLoss) {
    const std::string a = Registry("a"), b = Registry("b");
    for (const char* assignment :
         {"KVTConnectStatus=1", "KVTConnectIndikator=1", "DI_005=1", "AI_07=1234"}) {
        Set(a, assignment);
    }
    const auto blinker = Blinker(a, FDir / "blink.log");  // a live link blinks
    auto publisher = Bridge("a", {"--registry", a, "--prefix", "t/a", "--writable", "DO_*"});
    auto mirror = Bridge("b", {"--registry", b, "--mirror", "t/a"});

    ASSERT_TRUE(Becomes(b, "KVTConnectStatus", 1)) << Log("b");
    // The mirror is its registry's driver: a second one is turned away before it writes.
    auto second = Bridge("b2", {"--registry", b, "--mirror", "t/other"});
    EXPECT_TRUE(WaitFor([&] { return !second->Running(); }));
    EXPECT_EQ(second->Stop(), 4) << Log("b2");
    EXPECT_EQ(Get(b, "KVTConnectStatus"), 1);
    EXPECT_EQ(Get(b, "DI_005"), 1);
    EXPECT_EQ(Get(b, "AI_07"), 1234);
    EXPECT_TRUE(Becomes(b, "KVTConnectIndikator", 0));
    EXPECT_TRUE(Becomes(b, "KVTConnectIndikator", 1)) << "blinks as A's does";
    Set(a, "DI_006=1");
    EXPECT_TRUE(Becomes(b, "DI_006", 1));

    // A click on B travels to A, which decides; what A publishes is what B keeps.
    Set(b, "DO_007=1");
    EXPECT_TRUE(Becomes(a, "DO_007", 1)) << Log("a") << Log("b");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Get(b, "DO_007"), 1);
    Set(b, "DI_008=1");  // not writable on A: refused there, undone here
    EXPECT_TRUE(Logged("a", "refused t/a/DI_008/set: DI_008 is not writable"));
    EXPECT_TRUE(Becomes(b, "DI_008", 0)) << Log("b");
    EXPECT_EQ(Get(a, "DI_008"), 0);

    // A's own link down shows on B.
    Set(a, "KVTConnectStatus=0");
    EXPECT_TRUE(Becomes(b, "KVTConnectStatus", 0));
    Set(a, "KVTConnectStatus=1");
    EXPECT_TRUE(Becomes(b, "KVTConnectStatus", 1));

    // The broker dies: B's link goes down; A's changes meanwhile arrive once it is back.
    FBroker->Kill();
    EXPECT_TRUE(Becomes(b, "KVTConnectStatus", 0));
    EXPECT_TRUE(Logged("a", "lost the broker"));
    Set(a, "DI_009=1");
    Set(a, "AI_07=-77");
    FBroker->Start();
    EXPECT_TRUE(Becomes(b, "KVTConnectStatus", 1, 40s)) << Log("b");
    EXPECT_TRUE(Becomes(b, "DI_009", 1));
    EXPECT_EQ(Get(b, "AI_07"), -77);
    EXPECT_EQ(Retained("t/a/status"), "online");

    // A's bridge dies without a word: the broker's last will takes B's link down.
    publisher->Kill();
    EXPECT_TRUE(Becomes(b, "KVTConnectStatus", 0)) << Log("b");
    EXPECT_EQ(Retained("t/a/status"), "offline");

    EXPECT_EQ(mirror->Stop(SIGTERM), 0);
    EXPECT_EQ(Get(b, "KVTConnectStatus"), 0);
    // No echo: A heard from B only the two clicks, never the values B received.
    const std::string log = Log("a");
    EXPECT_EQ(log.find("DI_005"), std::string::npos) << log;
    EXPECT_EQ(log.find("AI_07"), std::string::npos) << log;
    EXPECT_EQ(log.find("set DO_007=1"), log.rfind("set DO_007=1")) << log;
}

// MQTT 5 request/response on /set against a real broker, mosquitto_pub -V 5 as the requester:
// a command on a login's topic gets one answer below that login's PREFIX/$user/LOGIN/$reply with
// the correlation data; a response topic elsewhere gets none; a plain 3.1.1 command is carried
// out as before, unanswered; every one is recorded on PREFIX/$writes; a flood of refusals is one
// line.
TEST_F(BrokerTest, CommandsWithAResponseTopicGetOneAnswerEach) {
    const std::string a = Registry("a");
    auto bridge = Bridge("a", {"--registry", a, "--prefix", "t/a", "--writable", "DO_*"});
    ASSERT_TRUE(RetainedBecomes("t/a/status", "online")) << Log("a");
    TChild answers({"mosquitto_sub", "-V", "5", "-p", FBroker->PortText(), "-t", "t/a/$user/#",
                    "-t", "t/a/$writes", "-t", "t/probe", "-F", "%t|%D|%p|%r"},
                   TChild::Log(FDir / "answers.txt"));
    ASSERT_TRUE(WaitFor([&] {
        Publish({"-t", "t/probe", "-m", "x"});
        return ReadAll(FDir / "answers.txt").find("t/probe") != std::string::npos;
    }));
    const auto request = [&](const std::string& name, const std::string& value,
                             const std::string& replyTo, const std::string& correlation) {
        Publish({"-V", "5", "-t", "t/a/$user/op1/" + name + "/set", "-m", value, "-D", "PUBLISH",
                 "response-topic", replyTo, "-D", "PUBLISH", "correlation-data", correlation});
    };
    request("DO_003", "1", "t/a/$user/op1/$reply/r1", "c1");
    request("DI_003", "1", "t/a/$user/op1/$reply/r1", "c2");
    request("DO_004", "1", "t/a/$user/op2/$reply/r1", "c3");  // another's: done, not answered
    Publish({"-t", "t/a/DO_006/set", "-m", "1"});             // MQTT 3.1.1, no properties
    Publish({"-t", "t/a/DI_009/set", "-m", "1", "--repeat", "1000"});
    request("DO_007", "1", "t/a/$user/op1/$reply/r2", "c4");
    ASSERT_TRUE(WaitFor([&] {
        return ReadAll(FDir / "answers.txt").find("$reply/r2|c4") != std::string::npos;
    })) << Log("a");
    std::vector<std::string> replies;
    size_t records = 0;
    std::istringstream lines(ReadAll(FDir / "answers.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("t/a/$writes|")) {
            ++records;
            if (line.find("DI_009") == std::string::npos) {
                replies.push_back(line);
            }
        } else if (line.starts_with("t/a/$user/op1/$reply/")) {
            replies.push_back(line);
        }
    }
    EXPECT_EQ(records, 1005u) << "every command, carried out or refused, once";
    EXPECT_EQ(replies, (std::vector<std::string>{
                           R"(t/a/$writes||{"var":"DO_003","value":1,"login":"op1","ok":true}|0)",
                           R"(t/a/$user/op1/$reply/r1|c1|{"var":"DO_003","ok":true}|0)",
                           R"(t/a/$writes||{"var":"DI_003","value":1,"login":"op1","ok":false,)"
                           R"("reason":"DI_003 is not writable"}|0)",
                           R"(t/a/$user/op1/$reply/r1|c2|{"var":"DI_003","ok":false,)"
                           R"("reason":"DI_003 is not writable"}|0)",
                           R"(t/a/$writes||{"var":"DO_004","value":1,"login":"op1","ok":true}|0)",
                           R"(t/a/$writes||{"var":"DO_006","value":1,"login":"","ok":true}|0)",
                           R"(t/a/$writes||{"var":"DO_007","value":1,"login":"op1","ok":true}|0)",
                           R"(t/a/$user/op1/$reply/r2|c4|{"var":"DO_007","ok":true}|0)"}));
    for (const char* name : {"DO_003", "DO_004", "DO_006", "DO_007"}) {
        EXPECT_EQ(Get(a, name), 1) << name;
    }
    EXPECT_EQ(Get(a, "DI_003"), 0);
    const std::string log = Log("a");
    EXPECT_NE(log.find("no answer to t/a/$user/op2/$reply/r1 for t/a/$user/op1/DO_004/set"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("set DO_003=1 by op1 from t/a/$user/op1/DO_003/set"), std::string::npos)
        << log;
    size_t refusals = 0;
    for (size_t at = log.find("refused "); at != std::string::npos;
         at = log.find("refused ", at + 1)) {
        ++refusals;
    }
    EXPECT_EQ(refusals, 1u) << "1001 refusals of one kind make one line in their first minute";
    EXPECT_EQ(bridge->Stop(SIGTERM), 0);
}

// A command held up on its way is refused when it arrives after the copy gave it up: with the
// publisher stopped (the broker has already delivered the click to its socket) the copy undoes
// the click, and the publisher, resumed, must not switch on what the operator was told is off.
TEST_F(BrokerTest, ACommandThatArrivesAfterItsDeadlineIsRefused) {
    const std::string a = Registry("a"), b = Registry("b");
    Set(a, "KVTConnectStatus=1");
    const auto blinker = Blinker(a, FDir / "blink.log");
    auto publisher = Bridge("a", {"--registry", a, "--prefix", "t/a", "--writable", "DO_*"});
    // The copy stays live while the publisher stands still, so the click goes out.
    auto mirror = Bridge("b", {"--registry", b, "--mirror", "t/a", "--stale-after", "60000"});
    ASSERT_TRUE(Becomes(b, "KVTConnectStatus", 1)) << Log("b");

    ASSERT_EQ(::kill(publisher->Pid(), SIGSTOP), 0);
    Set(b, "DO_007=1");
    EXPECT_TRUE(Logged("b", "forwarded DO_007=1 to t/a")) << Log("b");
    EXPECT_TRUE(Logged("b", "DO_007=1 not confirmed by t/a: restored 0")) << Log("b");
    ASSERT_EQ(::kill(publisher->Pid(), SIGCONT), 0);

    EXPECT_TRUE(Logged("a", "refused t/a/DO_007/set: too late: ")) << Log("a");
    EXPECT_EQ(Get(a, "DO_007"), 0) << Log("a");
    EXPECT_EQ(Get(b, "DO_007"), 0);
    EXPECT_EQ(Log("a").find("set DO_007=1"), std::string::npos) << Log("a");
    EXPECT_EQ(mirror->Stop(), 0);
    EXPECT_EQ(publisher->Stop(), 0);
}

// A mirror that was itself stopped must not carry out, when it resumes, the clicks made on its
// copy meanwhile: the copy goes down first, the click is undone and never reaches the plant.
TEST_F(BrokerTest, AStoppedMirrorTakesItsCopyDownAndSendsNothingOfTheStop) {
    const std::string a = Registry("a"), b = Registry("b");
    Set(a, "KVTConnectStatus=1");
    const auto blinker = Blinker(a, FDir / "blink.log");
    auto publisher = Bridge("a", {"--registry", a, "--prefix", "t/a", "--writable", "DO_*"});
    auto mirror = Bridge("b", {"--registry", b, "--mirror", "t/a"});
    ASSERT_TRUE(Becomes(b, "KVTConnectStatus", 1)) << Log("b");
    // Every change of the copy's link, as a panel would see it, even one that lasts a moment.
    TChild watch({BinDir() + "/kvt", "--registry", b, "watch", "KVTConnectStatus"},
                 TChild::Log(FDir / "watch.txt"));
    ASSERT_TRUE(WaitFor([&] {
        return ReadAll(FDir / "watch.txt").find(" KVTConnectStatus 1") != std::string::npos;
    }));
    const size_t before = ReadAll(FDir / "watch.txt").size();

    ASSERT_EQ(::kill(mirror->Pid(), SIGSTOP), 0);
    Set(b, "DO_007=1");  // the operator clicks on the copy, which still shows the plant live
    std::this_thread::sleep_for(8s);  // the fault itself: the mirror stands still
    ASSERT_EQ(::kill(mirror->Pid(), SIGCONT), 0);

    EXPECT_TRUE(Logged("b", "link down: this mirror stood still for ")) << Log("b");
    // Undone for the stall, or (when the change comes in a later turn than the one that noticed
    // the stall) for the link the stall took down: never sent either way.
    EXPECT_TRUE(Logged("b", "DO_007=1 not sent: written while this mirror stood still for ") ||
                Logged("b", "DO_007=1 written while the link is down"))
        << Log("b");
    EXPECT_TRUE(Becomes(b, "DO_007", 0));
    EXPECT_TRUE(WaitFor([&] {
        return ReadAll(FDir / "watch.txt").find(" KVTConnectStatus 0", before) != std::string::npos;
    })) << ReadAll(FDir / "watch.txt");
    EXPECT_TRUE(Becomes(b, "KVTConnectStatus", 1)) << "back once the remote side blinks";
    EXPECT_EQ(Log("b").find("forwarded DO_007"), std::string::npos) << Log("b");
    EXPECT_EQ(Get(a, "DO_007"), 0);
    EXPECT_EQ(Log("a").find("DO_007"), std::string::npos) << Log("a");
    EXPECT_EQ(mirror->Stop(), 0);
    EXPECT_EQ(publisher->Stop(), 0);
}

// The copy tells the truth about the remote plant: a driver killed, a broker stopped or a
// publisher that gives no news all show as link down on the copy within seconds, and all come
// back by themselves. The mirror comes after a --no-retain publisher and still sees the link.
TEST_F(BrokerTest, ADeadDriverOrAStoppedBrokerShowsAsDownOnTheCopy) {
    const std::string a = Registry("a"), b = Registry("b");
    std::ofstream(FDir / "base.ini") << "[Hardware]\r\nZEB-1=0\r\n";
    const auto simulator = [&] {
        return std::make_unique<TChild>(std::vector<std::string>{BinDir() + "/kvtsim", "--registry",
                                                                 a, "--base", FDir / "base.ini"},
                                        TChild::Log(FDir / "kvtsim.log"));
    };
    auto driver = simulator();
    auto publisher = Bridge("a", {"--registry", a, "--prefix", "t/a", "--no-retain"});
    ASSERT_TRUE(RetainedBecomes("t/a/KVTConnectStatus", "1")) << Log("a");
    EXPECT_EQ(Retained("t/a/DI_000"), "") << "values themselves are not retained";
    // Keep-alive far beyond the test's bounds: only the indicator watch can see the broker stop.
    auto mirror = Bridge("b", {"--registry", b, "--mirror", "t/a", "--keepalive", "120"});
    ASSERT_TRUE(Becomes(b, "KVTConnectStatus", 1)) << Log("b");

    FBroker->Signal(SIGSTOP);
    EXPECT_TRUE(Becomes(b, "KVTConnectStatus", 0)) << Log("b");
    FBroker->Signal(SIGCONT);
    EXPECT_TRUE(Becomes(b, "KVTConnectStatus", 1)) << Log("b");
    EXPECT_NE(Log("b").find("link down: t/a's link indicator is not blinking"), std::string::npos);

    driver->Kill();
    EXPECT_TRUE(Becomes(b, "KVTConnectStatus", 0)) << Log("b");
    EXPECT_TRUE(RetainedBecomes("t/a/$driver", "gone"));
    EXPECT_EQ(Retained("t/a/KVTConnectStatus"), "0");
    EXPECT_TRUE(Logged("a", "the registry's driver is gone"));
    EXPECT_TRUE(Logged("b", "link down: t/a's registry driver is gone")) << Log("b");

    driver = simulator();
    EXPECT_TRUE(RetainedBecomes("t/a/$driver", "present"));
    EXPECT_TRUE(Becomes(b, "KVTConnectStatus", 1)) << Log("b");
    EXPECT_EQ(mirror->Stop(), 0);
    EXPECT_EQ(publisher->Stop(), 0);
}

// One publisher per prefix: a second one gives way with exit code 6 and names the holder; an
// "offline" someone else leaves on the status does not mark the live plant down; once the holder
// is gone for good the next one takes over.
TEST_F(BrokerTest, ASecondPublisherOnTheSamePrefixGivesWay) {
    const std::string a = Registry("a"), c = Registry("c");
    auto first = Bridge("a", {"--registry", a, "--prefix", "t/a", "--writable", "DO_*"});
    ASSERT_TRUE(RetainedBecomes("t/a/status", "online")) << Log("a");
    auto second = Bridge("c", {"--registry", c, "--prefix", "t/a", "--writable", "DO_*"});
    EXPECT_TRUE(WaitFor([&] { return !second->Running(); })) << Log("c");
    EXPECT_EQ(second->Stop(), 6) << Log("c");
    EXPECT_TRUE(Logged("c", "t/a is held by another live publisher: "));
    EXPECT_NE(Log("c").find(" pid " + std::to_string(first->Pid())), std::string::npos) << Log("c");
    EXPECT_EQ(Retained("t/a/status"), "online") << "the one that gave way left no offline";

    Publish({"-t", "t/a/status", "-m", "offline", "-r"});  // as another instance's last will
    EXPECT_TRUE(RetainedBecomes("t/a/status", "online"));
    Publish({"-t", "t/a/DO_001/set", "-m", "1"});
    EXPECT_TRUE(Becomes(a, "DO_001", 1));
    EXPECT_EQ(Get(c, "DO_001"), 0);

    first->Kill();  // gone without a word: its last will says offline
    EXPECT_TRUE(RetainedBecomes("t/a/status", "offline"));
    second = Bridge("c", {"--registry", c, "--prefix", "t/a"});
    EXPECT_TRUE(RetainedBecomes("t/a/status", "online")) << Log("c");
    EXPECT_EQ(second->Stop(), 0);
}

// A tuning file or password file that cannot be used ends the start with exit code 2 and why.
TEST_F(BrokerTest, UnusableTuningOrPasswordFilesEndTheStart) {
    const std::string a = Registry("a");
    const std::string fifo = FDir / "tuning.fifo", password = FDir / "pw";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(password) << "s3cret\n";
    std::filesystem::permissions(password, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--tuning", fifo}, "cannot use the tuning file " + fifo + ": it is a FIFO"},
        {{"--password-file", password},
         "cannot use a password from " + password + ": its mode 0444 lets others at it"},
    };
    for (const auto& [args, line] : cases) {
        std::vector<std::string> all{"--registry", a, "--prefix", "t/a"};
        all.insert(all.end(), args.begin(), args.end());
        auto bridge = Bridge("bad", all);
        EXPECT_TRUE(WaitFor([&] { return !bridge->Running(); }));
        EXPECT_EQ(bridge->Stop(), 2) << Log("bad");
        EXPECT_NE(Log("bad").find(line), std::string::npos) << Log("bad");
    }
}

}  // namespace

namespace {

// A broker that wants TLS and a password: kvtmqtt checks the broker's certificate against
// --tls-ca and logs in with the password from --password-file, which shows nowhere.
TEST(SecureBroker, TlsAndPasswordFromAFile) {
    TTempDir dir;
    const auto run = [&](std::vector<std::string> args) {
        int code = -1;
        Capture(args, 30s, &code);
        ASSERT_EQ(code, 0) << args[0] << " " << args[1];
    };
    const std::string ec = "ec_paramgen_curve:prime256v1";
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout",
         dir / "ca.key", "-out", dir / "ca.crt", "-days", "2", "-subj", "/CN=kvtmqtt-test-ca"});
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", dir / "server.key",
         "-out", dir / "server.csr", "-subj", "/CN=localhost"});
    std::ofstream(dir / "ext") << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
    run({"openssl", "x509", "-req", "-in", dir / "server.csr", "-CA", dir / "ca.crt", "-CAkey",
         dir / "ca.key", "-CAcreateserial", "-out", dir / "server.crt", "-days", "2", "-extfile",
         dir / "ext"});
    const std::string secret = "Zq9-s3cret-x";
    WritePasswordFile(dir.Path(), {{"panel", secret}});
    std::ofstream(dir / "good") << secret << "\n";
    std::ofstream(dir / "bad") << "Wr0ng-pass-y\n";
    for (const char* file : {"good", "bad"}) {
        std::filesystem::permissions(dir / file, std::filesystem::perms::owner_read);
    }
    TBroker broker(dir.Path(), "cafile " + (dir / "ca.crt") + "\ncertfile " + (dir / "server.crt") +
                                   "\nkeyfile " + (dir / "server.key") +
                                   "\nallow_anonymous false\npassword_file " + (dir / "passwd") +
                                   "\n");
    Capture({BinDir() + "/kvt", "--registry", dir / "reg", "create"});
    const auto bridge = [&](const std::string& prefix, const std::string& passwordFile) {
        return std::make_unique<TChild>(
            std::vector<std::string>{BinDir() + "/kvtmqtt", "--registry", dir / "reg", "--host",
                                     "localhost", "--port", broker.PortText(), "--tls-ca",
                                     dir / "ca.crt", "--username", "panel", "--password-file",
                                     passwordFile, "--prefix", prefix, "--publish", "DI_000"},
            TChild::Log(dir / (prefix.substr(2) + ".log")));
    };
    auto good = bridge("t/good", dir / "good");
    auto bad = bridge("t/bad", dir / "bad");

    const auto retained = [&](const std::string& topic) {
        return Capture({"mosquitto_sub", "-h", "localhost", "-p", broker.PortText(), "--cafile",
                        dir / "ca.crt", "-u", "panel", "-P", secret, "-t", topic, "-C", "1", "-W",
                        "1"});
    };
    EXPECT_TRUE(WaitFor([&] { return retained("t/good/status") == "online\n"; }))
        << ReadAll(dir / "good.log");
    EXPECT_TRUE(WaitFor([&] {
        return ReadAll(dir / "bad.log").find("refused the connection: Not authorized") !=
               std::string::npos;
    })) << ReadAll(dir / "bad.log");
    EXPECT_EQ(retained("t/bad/status").rfind("Timed out", 0), 0u);
    EXPECT_TRUE(bad->Running()) << "a refused login is retried, not fatal";
    EXPECT_EQ(good->Stop(), 0);
    EXPECT_EQ(bad->Stop(), 0);
    for (const char* log : {"good.log", "bad.log"}) {
        const std::string text = ReadAll(dir / log);
        EXPECT_EQ(text.find(secret), std::string::npos) << text;
        EXPECT_EQ(text.find("Wr0ng"), std::string::npos) << text;
    }
}

}  // namespace

TEST_F(BrokerTest, PanelRackAndAnalogTextsArriveRetained) {
    const TPanelFiles files;
    if (!files.Found()) {
        GTEST_SKIP() << TPanelFiles::NotFound;
    }
    const std::string a = Registry("a");
    Set(a, "AI_01=500");
    auto bridge = Bridge("panel", {"--registry", a, "--prefix", "plant", "--panel", files.Ini()});
    EXPECT_TRUE(WaitFor([&] {
        return Retained("plant/$rack").find(R"("name":"Door D1 open","inverted":true)") !=
               std::string::npos;
    })) << Log("panel");
    // 500 counts once the ring is full (about two seconds), times the coefficient 0.004.
    EXPECT_TRUE(RetainedBecomes("plant/AI_01/text", "+2.000000")) << Log("panel");
    EXPECT_EQ(bridge->Stop(), 0);
}

namespace {

// The example ACL's roles on a real broker: a command topic naming another login is refused by
// the broker, the bridge answers a login only on its own reply topics, and nobody but that login
// and the bridge reads below PREFIX/$user/LOGIN/, although everyone subscribes to PREFIX/#. An
// operator who knows the mirror's reply topic still cannot make it keep writes the plant refused.
TEST(ExampleAcl, CommandsAndAnswersStayWithTheirLogin) {
    const char* source = std::getenv("OMNI_SOURCE_DIR");
    if (source == nullptr || *source == '\0') {
        GTEST_SKIP() << "OMNI_SOURCE_DIR is not set: the example ACL is not found";
    }
    TTempDir dir;
    TLogins logins;
    for (const char* user : {"bridge", "operator1", "operator2", "viewer1"}) {
        logins.emplace_back(user, std::string("pw-") + user);
        std::ofstream(dir / (std::string(user) + ".pw")) << "pw-" << user << "\n";
        std::filesystem::permissions(dir / (std::string(user) + ".pw"),
                                     std::filesystem::perms::owner_read);
    }
    // The example as a site uses it: a second operator gets a copy of operator1's block.
    const std::string example = ReadAll(std::string(source) + "/packaging/mosquitto/acl");
    const size_t block = example.find("user operator1\n");
    ASSERT_NE(block, std::string::npos);
    std::string second = example.substr(block, example.find("\n\n", block) - block + 1);
    second.replace(0, std::string("user operator1").size(), "user operator2");
    std::ofstream(dir / "acl") << example << "\n" << second;
    TBroker broker(dir.Path(), LoginSettings(dir.Path(), logins, dir / "acl"));
    const std::string port = broker.PortText();
    const std::string prefix = "omnikvtlink/t";
    const std::string a = dir / "a", b = dir / "b";
    for (const std::string& registry : {a, b}) {
        Capture({BinDir() + "/kvt", "--registry", registry, "create"});
    }
    Capture({BinDir() + "/kvt", "--registry", a, "set", "KVTConnectStatus=1"});
    const auto blinker = Blinker(a, dir / "blink.log");
    const auto kvtmqtt = [&](const std::string& name, const std::string& user,
                             std::vector<std::string> args) {
        args.insert(args.begin(), {BinDir() + "/kvtmqtt", "--port", port, "--username", user,
                                   "--password-file", dir / (user + ".pw")});
        return std::make_unique<TChild>(args, TChild::Log(dir / (name + ".log")));
    };
    auto publisher =
        kvtmqtt("a", "bridge", {"--registry", a, "--prefix", prefix, "--writable", "DO_*"});
    auto mirror = kvtmqtt("b", "operator1", {"--registry", b, "--mirror", prefix});
    const auto get = [&](const std::string& registry, const std::string& name) {
        const std::string text = Capture({BinDir() + "/kvt", "--registry", registry, "get", name});
        const size_t equals = text.find('=');
        return equals == std::string::npos ? -99999 : std::atoi(text.c_str() + equals + 1);
    };
    const auto log = [&](const std::string& name) { return ReadAll(dir / (name + ".log")); };
    ASSERT_TRUE(WaitFor([&] { return get(b, "KVTConnectStatus") == 1; })) << log("b") << log("a");

    const auto watcher = [&](const std::string& name, const std::string& user,
                             const std::string& topic) {
        return std::make_unique<TChild>(
            std::vector<std::string>{"mosquitto_sub", "-V", "5", "-p", port, "-u", user, "-P",
                                     "pw-" + user, "-t", topic, "-F", "%t|%R|%p"},
            TChild::Log(dir / (name + ".txt")));
    };
    auto viewer = watcher("viewer", "viewer1", prefix + "/#");
    auto other = watcher("other", "operator2", prefix + "/#");
    auto own = watcher("own", "operator1", prefix + "/$user/operator1/#");
    auto spy = watcher("spy", "bridge", prefix + "/$user/#");  // the test's eyes, not an attacker's
    const auto publish = [&](const std::string& user, std::vector<std::string> args) {
        args.insert(args.begin(), {"mosquitto_pub", "-V", "5", "-q", "1", "-p", port, "-u", user,
                                   "-P", "pw-" + user});
        return Capture(args);
    };
    ASSERT_TRUE(WaitFor([&] {
        publish("bridge", {"-t", prefix + "/$user/operator1/probe", "-m", "p"});
        publish("bridge", {"-t", prefix + "/probe", "-m", "p"});
        return ReadAll(dir / "own.txt").find("probe") != std::string::npos &&
               ReadAll(dir / "spy.txt").find("probe") != std::string::npos &&
               ReadAll(dir / "viewer.txt").find("probe") != std::string::npos &&
               ReadAll(dir / "other.txt").find("probe") != std::string::npos;
    }));

    // Ten clicks on the copy that the plant refuses (not writable there), with operator2 forging
    // "taken" answers by every way it has, knowing the mirror's reply topic.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "DI_01" + std::to_string(i);
        Capture({BinDir() + "/kvt", "--registry", b, "set", name + "=1"});
        std::string replyTo;
        ASSERT_TRUE(WaitFor([&] {
            std::istringstream lines(ReadAll(dir / "spy.txt"));
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with(prefix + "/$user/operator1/" + name + "/set|")) {
                    replyTo = line.substr(line.find('|') + 1);
                    replyTo = replyTo.substr(0, replyTo.find('|'));
                }
            }
            return !replyTo.empty();
        })) << ReadAll(dir / "spy.txt");
        const std::string forged = R"({"var":")" + name + R"(","ok":true})";
        EXPECT_NE(publish("operator2", {"-t", replyTo, "-m", forged}).find("Not authorized"),
                  std::string::npos);
        publish("operator2", {"-t", prefix + "/$user/operator2/DO_020/set", "-m", "1", "-D",
                              "PUBLISH", "response-topic", replyTo});
        EXPECT_TRUE(WaitFor([&] { return get(b, name) == 0; })) << log("b");
    }
    EXPECT_TRUE(WaitFor([&] { return get(a, "DO_020") == 1; })) << "operator2's own command";
    for (const auto& [user, topic] : std::vector<std::pair<std::string, std::string>>{
             {"operator2", prefix + "/$user/operator1/DO_021/set"},
             {"operator2", prefix + "/DO_022/set"},
             {"viewer1", prefix + "/$user/viewer1/DO_023/set"}}) {
        EXPECT_NE(publish(user, {"-t", topic, "-m", "1"}).find("Not authorized"), std::string::npos)
            << user << " " << topic;
    }
    // Each refusal above came back at once ("Not authorized"): the broker passed none of them on.
    for (const char* name : {"DO_021", "DO_022", "DO_023"}) {
        EXPECT_EQ(get(a, name), 0) << name;
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(get(b, "DI_01" + std::to_string(i)), 0);
    }

    // operator1's reply topics carried the bridge's ten refusals and nothing else.
    size_t refusals = 0;
    std::istringstream ownLines(ReadAll(dir / "own.txt"));
    for (std::string line; std::getline(ownLines, line);) {
        if (line.starts_with(prefix + "/$user/operator1/$reply/")) {
            EXPECT_NE(line.find(R"("ok":false,"reason":"DI_01)"), std::string::npos) << line;
            ++refusals;
        }
    }
    EXPECT_EQ(refusals, 10u) << ReadAll(dir / "own.txt");
    for (const char* file : {"viewer.txt", "other.txt"}) {
        const std::string seen = ReadAll(dir / file);
        EXPECT_EQ(seen.find("\n" + prefix + "/$user/operator1/"), std::string::npos) << file << "\n"
                                                                                     << seen;
        EXPECT_NE(seen.find(prefix + "/KVTConnectStatus|"), std::string::npos) << file;
        EXPECT_NE(seen.find(R"({"var":"DO_020","value":1,"login":"operator2","ok":true})"),
                  std::string::npos)
            << file;
    }
    EXPECT_NE(log("a").find("set DO_020=1 by operator2 from " + prefix + "/$user/operator2/"),
              std::string::npos)
        << log("a");
    EXPECT_NE(
        log("a").find("for " + prefix + "/$user/operator2/DO_020/set: answers go only below " +
                      prefix + "/$user/operator2/$reply/"),
        std::string::npos)
        << log("a");
    EXPECT_EQ(mirror->Stop(), 0);
    EXPECT_EQ(publisher->Stop(), 0);
}

}  // namespace

namespace {

// One MQTT 3.1.1 packet: its type byte, the remaining length, the rest.
std::string Packet(unsigned char type, const std::string& body) {
    std::string packet(1, static_cast<char>(type));
    size_t length = body.size();
    do {
        unsigned char digit = length % 128;
        length /= 128;
        packet += static_cast<char>(digit | (length > 0 ? 0x80 : 0));
    } while (length > 0);
    return packet + body;
}

std::string Field(const std::string& text) {
    return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)} +
           text;
}

// A client that asks for a persistent session, subscribes with QoS 1 and goes away for good, as
// a careless or hostile one does; true when the broker took all of it.
bool LeavePersistentSession(int port, const std::string& id, const std::string& user,
                            const std::string& password, const std::string& topic) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    bool done = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const auto send = [&](const std::string& packet) {
        done = done && ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(packet.size());
    };
    const auto receive = [&](size_t size, unsigned char type) {
        std::string answer(size, '\0');
        size_t got = 0;
        while (done && got < size) {
            const ssize_t n = ::recv(fd, answer.data() + got, size - got, 0);
            done = n > 0;
            got += n > 0 ? static_cast<size_t>(n) : 0;
        }
        done = done && static_cast<unsigned char>(answer[0]) == type;
        return answer;
    };
    // Clean session off, user name and password, keep-alive 60 s.
    send(Packet(0x10, Field("MQTT") + std::string{4, static_cast<char>(0xC0), 0, 60} + Field(id) +
                          Field(user) + Field(password)));
    done = done && receive(4, 0x20)[3] == 0;
    send(Packet(0x82, std::string{0, 1} + Field(topic) + std::string(1, 1)));
    done = done && receive(5, 0x90)[4] == 1;
    send(Packet(0xE0, ""));
    ::close(fd);
    return done;
}

// The example configuration's limits, with 1,000 persistent sessions left behind by a viewer:
// what the broker queues for each of them stays within the configured bound, however much is
// published meanwhile. (bench/broker/sessions.py measures the broker's memory.)
TEST(ExampleBrokerLimits, APersistentSessionLeftBehindQueuesOnlyUpToTheLimit) {
    const char* source = std::getenv("OMNI_SOURCE_DIR");
    if (source == nullptr || *source == '\0') {
        GTEST_SKIP() << "OMNI_SOURCE_DIR is not set: the example configuration is not found";
    }
    TTempDir dir;
    const std::string passwd =
        WritePasswordFile(dir.Path(), {{"bridge", "pw-bridge"}, {"viewer1", "pw-viewer1"}});
    // The settings before the first listener are the example's, for every listener.
    std::istringstream example(
        ReadAll(std::string(source) + "/packaging/mosquitto/omnikvtlink-web.conf"));
    std::string settings;
    for (std::string line; std::getline(example, line) && !line.starts_with("listener ");) {
        if (line.starts_with("password_file ")) {
            line = "password_file " + passwd;
        } else if (line.starts_with("acl_file ")) {
            line = "acl_file " + std::string(source) + "/packaging/mosquitto/acl";
        }
        settings += line + "\n";
    }
    const size_t limitAt = settings.find("\nmax_queued_bytes ");
    ASSERT_NE(limitAt, std::string::npos) << settings;
    const size_t limit = std::strtoul(settings.c_str() + limitAt + 18, nullptr, 10);
    ASSERT_GT(limit, 0u);
    TBroker broker(dir.Path(), settings);
    const std::string topic = "omnikvtlink/t/AI_00";
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(LeavePersistentSession(broker.Port(), "left-" + std::to_string(i), "viewer1",
                                           "pw-viewer1", "omnikvtlink/t/#"))
            << i;
    }
    // 40 messages of 8 KiB for each session, more than its queue may hold.
    const std::string big = dir / "big";
    std::ofstream(big, std::ios::binary) << std::string(8192, '7');
    int code = -1;
    Capture({"mosquitto_pub", "-p", broker.PortText(), "-u", "bridge", "-P", "pw-bridge", "-q", "1",
             "-t", topic, "-f", big, "--repeat", "40"},
            60s, &code);
    ASSERT_EQ(code, 0);
    // One of them comes back and takes what was kept for it.
    const std::string kept =
        Capture({"mosquitto_sub", "-p", broker.PortText(), "-u", "viewer1", "-P", "pw-viewer1",
                 "-c", "-i", "left-500", "-q", "1", "-t", "omnikvtlink/t/#", "-F", "%l", "-W", "3"},
                20s);
    size_t messages = 0;
    std::istringstream lines(kept);
    for (std::string line; std::getline(lines, line);) {
        messages += line == "8192" ? 1 : 0;
    }
    EXPECT_GT(messages, 0u) << "a session is kept, with a bounded queue";
    ASSERT_GT(40u * 8192, limit + 8192);
    EXPECT_LE(messages * 8192, limit + 8192) << kept;
}

}  // namespace
