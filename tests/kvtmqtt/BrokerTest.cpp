// kvtmqtt end to end: a real mosquitto on a loopback port, mosquitto_sub/mosquitto_pub as the
// independent peer, registries seen through the kvt tool.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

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

    // A command someone left retained is not carried out again by the next bridge.
    bridge = Bridge("a", {"--registry", a, "--prefix", "t/a", "--writable", "DO_*"});
    EXPECT_TRUE(RetainedBecomes("t/a/status", "online"));
    Publish({"-t", "t/a/DO_005/set", "-m", "1", "-r"});
    EXPECT_TRUE(Becomes(a, "DO_005", 1)) << "a command sent while we listen is a live one";
    EXPECT_EQ(bridge->Stop(SIGTERM), 0);
    Set(a, "DO_005=0");
    bridge = Bridge("a", {"--registry", a, "--prefix", "t/a", "--writable", "DO_*"});
    EXPECT_TRUE(Logged("a", "refused t/a/DO_005/set: a retained command is not carried out"))
        << Log("a");
    EXPECT_EQ(Get(a, "DO_005"), 0);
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
// one answer each below PREFIX/$reply with the correlation data; a response topic elsewhere gets
// none; a plain 3.1.1 command is carried out as before; a flood of refusals is one line.
TEST_F(BrokerTest, CommandsWithAResponseTopicGetOneAnswerEach) {
    const std::string a = Registry("a");
    auto bridge = Bridge("a", {"--registry", a, "--prefix", "t/a", "--writable", "DO_*"});
    ASSERT_TRUE(RetainedBecomes("t/a/status", "online")) << Log("a");
    TChild answers({"mosquitto_sub", "-V", "5", "-p", FBroker->PortText(), "-t", "t/a/$reply/#",
                    "-t", "t/probe", "-F", "%t|%D|%p|%r"},
                   TChild::Log(FDir / "answers.txt"));
    ASSERT_TRUE(WaitFor([&] {
        Publish({"-t", "t/probe", "-m", "x"});
        return ReadAll(FDir / "answers.txt").find("t/probe") != std::string::npos;
    }));
    const auto request = [&](const std::string& name, const std::string& value,
                             const std::string& replyTo, const std::string& correlation) {
        Publish({"-V", "5", "-t", "t/a/" + name + "/set", "-m", value, "-D", "PUBLISH",
                 "response-topic", replyTo, "-D", "PUBLISH", "correlation-data", correlation});
    };
    request("DO_003", "1", "t/a/$reply/r1", "c1");
    request("DI_003", "1", "t/a/$reply/r1", "c2");
    request("DO_004", "1", "t/a/DO_005", "c3");    // not below $reply: carried out, not answered
    Publish({"-t", "t/a/DO_006/set", "-m", "1"});  // MQTT 3.1.1, no properties
    Publish({"-t", "t/a/DI_009/set", "-m", "1", "--repeat", "1000"});
    request("DO_007", "1", "t/a/$reply/r2", "c4");
    ASSERT_TRUE(WaitFor([&] {
        return ReadAll(FDir / "answers.txt").find("c4") != std::string::npos;
    })) << Log("a");
    std::vector<std::string> replies;
    std::istringstream lines(ReadAll(FDir / "answers.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("t/a/")) {
            replies.push_back(line);
        }
    }
    EXPECT_EQ(
        replies,
        (std::vector<std::string>{
            R"(t/a/$reply/r1|c1|{"var":"DO_003","ok":true}|0)",
            R"(t/a/$reply/r1|c2|{"var":"DI_003","ok":false,"reason":"DI_003 is not writable"}|0)",
            R"(t/a/$reply/r2|c4|{"var":"DO_007","ok":true}|0)"}));
    for (const char* name : {"DO_003", "DO_004", "DO_006", "DO_007"}) {
        EXPECT_EQ(Get(a, name), 1) << name;
    }
    EXPECT_EQ(Get(a, "DI_003"), 0);
    const std::string log = Log("a");
    EXPECT_NE(log.find("no answer to t/a/DO_005 for t/a/DO_004/set"), std::string::npos) << log;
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
    run({"mosquitto_passwd", "-c", "-b", dir / "passwd", "panel", secret});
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
