// kvtalarm end to end: kvtsim drives the registry, a real mosquitto with the package's password
// and ACL rules, mosquitto_pub/mosquitto_rr as operators and viewers, the journal read back from
// the store file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/kvtmqtt/MqttRig.h"
#include "tests/support/WholeFile.h"

using namespace rig;
using nlohmann::json;

namespace {

const std::string Prefix = "omnikvtlink/t1";
const std::string Token = "00112233445566778899aabbccddeeff";

class AlarmBrokerTest : public testing::Test {
  protected:
    void SetUp() override {
        const char* source = std::getenv("OMNI_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        TLogins logins;
        for (const char* user : {"alarm", "operator1", "operator2", "viewer1"}) {
            logins.emplace_back(user, std::string(user) + "-pw");
        }
        std::filesystem::copy_file(std::string(source) + "/packaging/mosquitto/acl", FDir / "acl");
        FBroker = std::make_unique<TBroker>(FDir.Path(),
                                            LoginSettings(FDir.Path(), logins, FDir / "acl"));
        FRegistry = FDir / "registry";
        int code = -1;
        Capture({BinDir() + "/kvt", "--registry", FRegistry, "create"}, 15s, &code);
        ASSERT_EQ(code, 0);
        FSim = std::make_unique<TChild>(
            std::vector<std::string>{BinDir() + "/kvtsim", "--registry", FRegistry, "--blink", "5"},
            TChild::Log(FDir / "kvtsim.log"));
        std::ofstream(FDir / "rules.ini") << "[Valve.V5]\nVariable=DO_005\nPriority=1\n"
                                             "Text=Valve V5 opened\n"
                                             "[Heater]\nVariable=DO_006\nPriority=2\n";
        std::ofstream(FDir / "alarm.pw") << "alarm-pw\n";
        ::chmod((FDir / "alarm.pw").c_str(), 0600);
    }

    void StartAlarm() {
        FAlarm = std::make_unique<TChild>(
            std::vector<std::string>{BinDir() + "/kvtalarm", "--registry", FRegistry, "--rules",
                                     FDir / "rules.ini", "--database", FDir / "plant.db", "--plant",
                                     "t1", "--prefix", Prefix, "--port", FBroker->PortText(),
                                     "--username", "alarm", "--password-file", FDir / "alarm.pw"},
            TChild::Log(FDir / "kvtalarm.log"));
    }
    void Set(const std::string& assignment) {
        int code = -1;
        Capture({BinDir() + "/kvt", "--registry", FRegistry, "set", assignment}, 15s, &code);
        EXPECT_EQ(code, 0) << assignment;
    }
    // The retained state of an alarm as viewer1 sees it; "" when none.
    std::string State(const std::string& id) {
        const std::string text =
            Capture({"mosquitto_sub", "-p", FBroker->PortText(), "-u", "viewer1", "-P",
                     "viewer1-pw", "-t", Prefix + "/$alarm/" + id, "-C", "1", "-W", "1"},
                    10s);
        try {
            return json::parse(text)["state"].get<std::string>();
        } catch (const std::exception&) {
            return "";
        }
    }
    bool StateBecomes(const std::string& id, const std::string& state) {
        return WaitFor([&] { return State(id) == state; }, 20s);
    }
    // A request as `user` on `topic`, answer awaited on `user`'s own reply topic.
    std::string Request(const std::string& user, const std::string& topic,
                        const std::string& payload) {
        return Capture({"mosquitto_rr", "-V", "mqttv5", "-p", FBroker->PortText(), "-u", user, "-P",
                        user + "-pw", "-q", "1", "-t", topic, "-e",
                        Prefix + "/$user/" + user + "/$reply/" + Token, "-m", payload, "-W", "5"},
                       10s);
    }
    int Publish(const std::string& user, const std::string& topic, const std::string& payload) {
        int code = -1;
        Capture({"mosquitto_pub", "-V", "mqttv5", "-p", FBroker->PortText(), "-u", user, "-P",
                 user + "-pw", "-q", "1", "-t", topic, "-m", payload},
                10s, &code);
        return code;
    }
    // The journal as the store file holds it: "kind subject login" per line.
    std::string Journal() {
        return Capture({"sqlite3", FDir / "plant.db",
                        "SELECT kind || ' ' || subject || ' ' || login || ' ' || text FROM journal "
                        "ORDER BY seq"},
                       10s);
    }
    std::string Kvt(std::vector<std::string> args) {
        args.insert(args.begin(), BinDir() + "/kvt");
        args.insert(args.end(), {"--database", FDir / "plant.db", "--plant", "t1"});
        int code = -1;
        std::string out = Capture(args, 10s, &code);
        EXPECT_EQ(code, 0) << out;
        return out;
    }
    bool Journaled(const std::string& text) {
        return WaitFor([&] { return Journal().find(text) != std::string::npos; }, 20s);
    }

    TTempDir FDir;
    std::unique_ptr<TBroker> FBroker;
    std::string FRegistry;
    std::unique_ptr<TChild> FSim;
    std::unique_ptr<TChild> FAlarm;
};

TEST_F(AlarmBrokerTest, RaiseAcknowledgeRefuseAndRestart) {
    StartAlarm();
    ASSERT_TRUE(StateBecomes("Valve.V5", "normal")) << ReadAll(FDir / "kvtalarm.log");
    Set("DO_005=1");
    Set("DO_006=1");
    ASSERT_TRUE(StateBecomes("Valve.V5", "unacknowledged"));
    ASSERT_TRUE(StateBecomes("Heater", "unacknowledged"));

    // An operator acknowledges, with a note; the answer comes to its own reply topic.
    const std::string answer = Request("operator1", Prefix + "/$user/operator1/$alarm/ack",
                                       R"({"alarm":"Valve.V5","note":"seen on site, \"V5\""})");
    EXPECT_EQ(json::parse(answer), json::parse(R"({"cmd":"ack","alarm":"Valve.V5","ok":true})"))
        << answer;
    EXPECT_TRUE(StateBecomes("Valve.V5", "acknowledged"));
    EXPECT_TRUE(Journaled("ack Valve.V5 operator1 seen on site, \"V5\""));
    // An acknowledged alarm: a clear answer.
    const std::string again =
        Request("operator1", Prefix + "/$user/operator1/$alarm/ack", R"({"alarm":"Valve.V5"})");
    EXPECT_EQ(json::parse(again)["reason"], "already acknowledged") << again;

    // A viewer may not command, and a user may not speak in another's name: the broker drops
    // both. The note sent after them proves kvtalarm had the chance to see them.
    Publish("viewer1", Prefix + "/$user/viewer1/$alarm/ack", R"({"alarm":"Heater"})");
    Publish("operator1", Prefix + "/$user/operator2/$alarm/ack", R"({"alarm":"Heater"})");
    ASSERT_EQ(Publish("operator1", Prefix + "/$user/operator1/$alarm/note",
                      R"({"alarm":"Heater","text":"checking"})"),
              0);
    ASSERT_TRUE(Journaled("note Heater operator1 checking"));
    EXPECT_EQ(State("Heater"), "unacknowledged");
    EXPECT_EQ(Journal().find("ack Heater"), std::string::npos) << Journal();

    // The journal through the broker, for a viewer too.
    const std::string rows = Request("viewer1", Prefix + "/$user/viewer1/$journal/query",
                                     R"({"alarm":"Heater","newestFirst":true,"limit":1})");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(json::parse(rows)["entries"][0]["login"], "operator1") << rows;

    // kvt alarms: what is not normal, and the journal as CSV with the login.
    const std::string active = Kvt({"alarms"});
    EXPECT_NE(active.find("Valve.V5  acknowledged, active\n"), std::string::npos) << active;
    EXPECT_NE(active.find("Heater  unacknowledged, active, not acknowledged\n"), std::string::npos)
        << active;
    const std::string csv = Kvt({"alarms", "--journal", "--from", "-1h", "--csv"});
    EXPECT_TRUE(csv.starts_with("time,kind,subject,value,login,text\r\n")) << csv;
    EXPECT_NE(csv.find(",ack,Valve.V5,1,operator1,\"seen on site, \"\"V5\"\"\"\r\n"),
              std::string::npos)
        << csv;
    EXPECT_EQ(Kvt({"alarms", "--journal", "--from", "-1h", "--to", "-30m"}), "");

    // Killed: nothing journaled is lost, the acknowledged alarm stays acknowledged and nothing is
    // raised a second time.
    const std::string before = Journal();
    FAlarm->Kill();
    StartAlarm();
    ASSERT_TRUE(WaitFor(
        [&] { return ReadAll(FDir / "kvtalarm.log").find("2 alarms from") != std::string::npos; }));
    ASSERT_TRUE(StateBecomes("Heater", "unacknowledged"));
    EXPECT_TRUE(StateBecomes("Valve.V5", "acknowledged"));
    const std::string after = Journal();
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "the journal lost entries";
    // Back from "unknown" while the plant was not yet seen live, but never raised from normal.
    EXPECT_EQ(after.substr(before.size()).find("unacknowledged from normal"), std::string::npos)
        << after.substr(before.size());

    // A changed rules file: refused whole with a fault, taken whole without.
    std::ofstream(FDir / "rules.ini") << "[Valve.V5]\nVariable=DO_005\n[Heater]\nVariable=NOPE\n";
    ASSERT_TRUE(WaitFor(
        [&] { return ReadAll(FDir / "kvtalarm.log").find("refused whole") != std::string::npos; }));
    EXPECT_NE(ReadAll(FDir / "kvtalarm.log").find("rules.ini:4: unknown variable \"NOPE\""),
              std::string::npos);
    EXPECT_EQ(State("Heater"), "unacknowledged");
    std::ofstream(FDir / "rules.ini") << "[Valve.V5]\nVariable=DO_005\nPriority=2\n";
    EXPECT_TRUE(WaitFor([&] { return State("Heater").empty(); })) << "the removed alarm stays";
    EXPECT_EQ(State("Valve.V5"), "acknowledged");
    EXPECT_TRUE(Journaled("rules " + (FDir / "rules.ini") + "  taken"));

    // An orderly end: exit 0, and the summary says kvtalarm is not running.
    EXPECT_EQ(FAlarm->Stop(SIGTERM), 0);
    EXPECT_EQ(Capture({"mosquitto_sub", "-p", FBroker->PortText(), "-u", "viewer1", "-P",
                       "viewer1-pw", "-t", Prefix + "/$alarms", "-C", "1", "-W", "2"},
                      10s),
              "{\"online\":false}\n");
}

}  // namespace

namespace {

// --check: the example plant's rules are good; a bad file names each fault and exits 2.
TEST(AlarmCheck, RulesFilesAtStart) {
    const TTempDir dir;
    const std::string registry = dir / "registry";
    int code = -1;
    Capture({BinDir() + "/kvt", "--registry", registry, "create"}, 15s, &code);
    ASSERT_EQ(code, 0);
    const std::string example =
        std::string(std::getenv("OMNI_SOURCE_DIR")) + "/examples/plant/config/Alarms.ini";
    const std::string good =
        Capture({BinDir() + "/kvtalarm", "--registry", registry, "--rules", example, "--check"},
                15s, &code);
    EXPECT_EQ(code, 0) << good;
    EXPECT_NE(good.find(": 14 alarms"), std::string::npos) << good;

    std::ofstream(dir / "bad.ini") << "[A]\nVariable=AI_00\nHigh=5\nLow=6\n[B]\nVariable=DI_000\n"
                                      "OffDelayMs=-1\n[C]\nVariable=NOPE\n";
    const std::string bad = Capture(
        {BinDir() + "/kvtalarm", "--registry", registry, "--rules", dir / "bad.ini", "--check"},
        15s, &code);
    EXPECT_EQ(code, 2);
    const std::string file = dir / "bad.ini";
    EXPECT_NE(bad.find(file + ":3: High=5 must lie above Low=6\n"), std::string::npos) << bad;
    EXPECT_NE(bad.find(file + ":7: OffDelayMs must lie in 0..86400000, not -1\n"),
              std::string::npos)
        << bad;
    EXPECT_NE(bad.find(file + ":9: unknown variable \"NOPE\"\n"), std::string::npos) << bad;
}

}  // namespace
