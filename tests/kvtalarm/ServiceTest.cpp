// The broker side without a broker: commands from a login's subtree, their answers, the journal
// in a real store, the retained states, and a restart on the same store.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "IMqttOut.h"
#include "RulesFile.h"
#include "TAlarmService.h"
#include "kvtsh/include/KVTSh.h"
#include "tests/support/TTempDir.h"

namespace kvtalarm {
namespace {

using nlohmann::json;

constexpr int32_t StatusId = 1;
constexpr int32_t IndikatorId = 2;
constexpr int32_t DoorId = 10;
const std::string Prefix = "plant";
const std::string Token = "0123456789abcdef0123456789abcdef";

class TFakePlant : public IPlantReader {
  public:
    int32_t Read(int32_t id) override { return Values[id]; }
    bool DriverPresent() override { return Driver; }
    std::map<int32_t, int32_t> Values{{StatusId, 1}};
    bool Driver = true;
};

class TOut : public kvtmqtt::IMqttOut {
  public:
    bool CanSend() const override { return true; }
    using IMqttOut::Publish;
    void Publish(const std::string& topic, const std::string& payload, int, bool retain,
                 const kvtmqtt::TResponseInfo& response) override {
        if (BeforePublish) {
            BeforePublish(topic, payload);
        }
        Sent.push_back({topic, payload, retain, response.Correlation});
        Retained[topic] = payload;
    }
    void Subscribe(const std::string& pattern, int, bool) override {
        Subscribed.push_back(pattern);
    }
    struct TSent {
        std::string Topic, Payload;
        bool Retain;
        std::string Correlation;
    };
    std::vector<TSent> Sent;
    std::map<std::string, std::string> Retained;
    std::vector<std::string> Subscribed;
    std::function<void(const std::string& topic, const std::string& payload)> BeforePublish;
};

TRules Rules(const std::string& text) {
    const auto kind = [](const std::string& name) {
        return name == "DI_000" || name == "DI_001" ? KVTSH_KIND_BYTE : 0;
    };
    return ParseRules(text, "r.ini", kind).Rules;
}

int32_t Resolve(const std::string& name) {
    return name == "DI_000" ? DoorId : name == "DI_001" ? DoorId + 1 : -1;
}

// One run of kvtalarm on the store in `dir`.
const std::string StandardRules =
    "[Door]\nVariable=DI_000\nPriority=2\nText=Door open\n"
    "[Pump]\nVariable=DI_001\nPriority=2\n"
    "[General]\nLongestShelveMinutes=60\n";

// The store, with the journal's writes failing while Down, as a database that went away would.
class TFlakyStore : public store::TStore {
  public:
    explicit TFlakyStore(std::unique_ptr<store::TStore> store) : FStore(std::move(store)) {}
    void Append(const store::TSample& sample) override { FStore->Append(sample); }
    void BeginGap(int64_t fromMs, const std::string& reason) override {
        FStore->BeginGap(fromMs, reason);
    }
    void EndGap(int64_t toMs) override { FStore->EndGap(toMs); }
    void Flush(int64_t nowMs) override { FStore->Flush(nowMs); }
    void ResumeRecording(int64_t nowMs, const std::string& reason) override {
        FStore->ResumeRecording(nowMs, reason);
    }
    void AppendJournal(const store::TJournalEntry& entry) override {
        if (Down) {
            throw store::EStoreError(store::EStoreFault::Unavailable, "away");
        }
        FStore->AppendJournal(entry);
    }
    void AppendJournalBatch(const std::vector<store::TJournalEntry>& entries) override {
        if (Down) {
            throw store::EStoreError(store::EStoreFault::Unavailable, "away");
        }
        ++Batches;
        FStore->AppendJournalBatch(entries);
    }
    std::vector<store::TJournalEntry> ReadJournal(const store::TJournalRange& range) override {
        return FStore->ReadJournal(range);
    }
    store::THistoryAnswer Query(const store::THistoryQuery& query) override {
        return FStore->Query(query);
    }
    std::vector<std::string> Variables() override { return FStore->Variables(); }
    void Retain(const store::TRetention& retention, int64_t nowMs) override {
        FStore->Retain(retention, nowMs);
    }
    bool Down = false;
    int Batches = 0;  // durable writes of entries

  private:
    std::unique_ptr<store::TStore> FStore;
};

struct TRun {
    TRun(const TTempDir& dir, TFakePlant& plant, int64_t& wall,
         const std::string& rules = StandardRules)
        : Store(std::make_unique<TFlakyStore>(Open(dir))),
          Alarms(Rules(rules), Resolve, TEngineeringScale()),
          Journal(*Store, [this](const std::string& line) { JournalLog += line + "\n"; }),
          Log("kvtalarm", LogText),
          Service(Options(wall), Alarms, Journal, plant, Out, Log) {}

    static std::unique_ptr<store::TStore> Open(const TTempDir& dir) {
        store::TStoreOptions options;
        options.FLocation = dir / "plant.db";
        options.FPlant = "p";
        return store::OpenStore(options);
    }
    static TServiceOptions Options(int64_t& wall) {
        TServiceOptions options;
        options.Prefix = Prefix;
        options.StatusId = StatusId;
        options.IndikatorId = IndikatorId;
        options.WallMs = [&wall] { return wall; };
        return options;
    }
    static kvtmqtt::TClock::time_point At(TMs ms) {
        return kvtmqtt::TClock::time_point(std::chrono::milliseconds(ms));
    }
    // A command as the broker delivers it; the answer's payload, or "" when none came.
    std::string Command(const std::string& login, const std::string& command,
                        const std::string& payload, TMs now, const std::string& replyLogin = "") {
        kvtmqtt::TResponseInfo response;
        response.Topic =
            Prefix + "/$user/" + (replyLogin.empty() ? login : replyLogin) + "/$reply/" + Token;
        response.Correlation = "corr-" + std::to_string(++Requests);
        const size_t before = Out.Sent.size();
        const std::string level = command == "$journal/query" ? "/" : "/$alarm/";
        Service.OnMessage(Prefix + "/$user/" + login + level + command, payload, false, At(now),
                          response);
        for (size_t i = before; i < Out.Sent.size(); ++i) {
            if (Out.Sent[i].Topic == response.Topic) {
                EXPECT_EQ(Out.Sent[i].Correlation, response.Correlation);
                EXPECT_FALSE(Out.Sent[i].Retain);
                return Out.Sent[i].Payload;
            }
        }
        return "";
    }
    json State(const std::string& id) {
        return json::parse(Out.Retained.at(Prefix + "/$alarm/" + id));
    }
    std::vector<store::TJournalEntry> Entries(const std::string& kind) {
        store::TJournalRange range;
        range.FFromMs = 0;
        range.FToMs = 1LL << 50;
        std::vector<store::TJournalEntry> found;
        for (auto& entry : Store->ReadJournal(range)) {
            if (entry.FKind == kind) {
                found.push_back(entry);
            }
        }
        return found;
    }

    std::unique_ptr<TFlakyStore> Store;
    std::string JournalLog;
    TAlarmSet Alarms;
    TAlarmJournal Journal;
    std::ostringstream LogText;
    kvtmqtt::TMqttLog Log;
    TOut Out;
    TAlarmService Service;
    int Requests = 0;
};

class ServiceTest : public testing::Test {
  protected:
    // The plant live with the door closed, then the door opens.
    void RaiseDoor(TRun& run) {
        run.Service.Start(0);
        FPlant.Values[IndikatorId] = 1;
        run.Service.OnChanged({IndikatorId}, TRun::At(10));
        FPlant.Values[DoorId] = 1;
        FWall = 2000;
        run.Service.OnChanged({DoorId}, TRun::At(20));
    }

    TTempDir FDir;
    TFakePlant FPlant;
    int64_t FWall = 1000;
};

TEST_F(ServiceTest, RaiseAcknowledgeWithLoginAndAnswers) {
    TRun run(FDir, FPlant, FWall);
    RaiseDoor(run);
    EXPECT_EQ(run.State("Door")["state"], "unacknowledged");
    EXPECT_EQ(run.State("Door")["since"], 2000);
    const json summary = json::parse(run.Out.Retained.at(Prefix + "/$alarms"));
    EXPECT_EQ(summary["mostSevere"]["id"], "Door");
    EXPECT_EQ(summary["byPriority"]["2"]["unacknowledged"], 1);
    EXPECT_TRUE(summary["live"]);
    // A newer alarm of the same priority that has already cleared does not take the banner.
    FPlant.Values[DoorId + 1] = 1;
    FWall = 2100;
    run.Service.OnChanged({DoorId + 1}, TRun::At(21));
    EXPECT_EQ(json::parse(run.Out.Retained.at(Prefix + "/$alarms"))["mostSevere"]["id"], "Pump");
    FPlant.Values[DoorId + 1] = 0;
    run.Service.OnChanged({DoorId + 1}, TRun::At(22));
    EXPECT_EQ(json::parse(run.Out.Retained.at(Prefix + "/$alarms"))["mostSevere"]["id"], "Door");
    EXPECT_EQ(json::parse(run.Out.Retained.at(Prefix + "/$alarms"))["unacknowledged"], 2);

    EXPECT_EQ(json::parse(run.Command("operator1", "ack", R"({"alarm":"Door","note":"seen"})", 30)),
              json::parse(R"({"cmd":"ack","alarm":"Door","ok":true})"));
    EXPECT_EQ(run.State("Door")["state"], "acknowledged");
    const auto acks = run.Entries(AckKind);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].FLogin, "operator1");
    EXPECT_EQ(acks[0].FText, "seen");
    EXPECT_EQ(acks[0].FSubject, "Door");
    run.Service.OnStop();
    EXPECT_EQ(run.Out.Retained.at(Prefix + "/$alarms"), R"({"online":false})");
    const auto states = run.Entries(StateKind);
    EXPECT_EQ(states.back().FLogin, "operator1");
    EXPECT_EQ(states.back().FText,
              "acknowledged from unacknowledged, active, acknowledged, acknowledged");
    EXPECT_EQ(states.back().FValue, "1");
}

TEST_F(ServiceTest, ClearAnswersForRefusedCommands) {
    TRun run(FDir, FPlant, FWall);
    RaiseDoor(run);
    const auto reason = [&](const std::string& command, const std::string& payload) {
        const std::string answer = run.Command("operator1", command, payload, 40);
        if (answer.empty()) {
            return std::string("(no answer)");
        }
        const json parsed = json::parse(answer);
        return parsed["ok"] ? std::string("ok") : parsed["reason"].get<std::string>();
    };
    EXPECT_EQ(reason("ack", R"({"alarm":"Nope"})"), "unknown alarm");
    EXPECT_EQ(reason("ack", "not json"), "the payload is not JSON");
    EXPECT_EQ(reason("ack", R"({})"), "no alarm named (\"alarm\": ID)");
    EXPECT_EQ(reason("reset", R"({"alarm":"Door"})"),
              "unknown command reset (ack, shelve, unshelve, note)");
    EXPECT_EQ(reason("ack", R"({"alarm":"Door"})"), "ok");
    EXPECT_EQ(reason("ack", R"({"alarm":"Door"})"), "already acknowledged");
    EXPECT_EQ(reason("shelve", R"({"alarm":"Door","seconds":60})"),
              "shelving needs a reason (\"reason\")");
    EXPECT_EQ(reason("shelve", R"({"alarm":"Door","reason":"x"})"),
              "shelving needs a duration (\"seconds\": whole seconds)");
    EXPECT_EQ(reason("shelve", R"({"alarm":"Door","seconds":3601,"reason":"x"})"),
              "the duration must lie in 1..3600 seconds");
    EXPECT_EQ(reason("unshelve", R"({"alarm":"Door"})"), "not shelved");
    EXPECT_EQ(reason("note", R"({"alarm":"Door"})"), "a note needs a text (\"text\")");
    EXPECT_EQ(reason("note", R"({"alarm":"Door","text":")" + std::string(501, 'x') + "\"}"),
              "the note or reason is longer than 500 bytes");
    EXPECT_EQ(run.Entries(AckKind).size(), 1u) << "only the one acknowledgement is journaled";
    EXPECT_TRUE(run.Entries(ShelveKind).empty());
}

TEST_F(ServiceTest, AnswersOnlyToTheSendersOwnReplyTopic) {
    TRun run(FDir, FPlant, FWall);
    RaiseDoor(run);
    // Carried out for operator1, but the answer would go where operator2 reads: none is sent.
    EXPECT_EQ(run.Command("operator1", "ack", R"({"alarm":"Door"})", 30, "operator2"), "");
    EXPECT_EQ(run.State("Door")["state"], "acknowledged");
    EXPECT_EQ(run.Entries(AckKind).at(0).FLogin, "operator1");
    // A retained command is never carried out (it would run again at every connect).
    run.Service.OnMessage(Prefix + "/$user/operator1/$alarm/note", R"({"alarm":"Door","text":"x"})",
                          true, TRun::At(40), {});
    EXPECT_TRUE(run.Entries(NoteKind).empty());
}

TEST_F(ServiceTest, ShelveExpiresAndWritesAreJournaled) {
    TRun run(FDir, FPlant, FWall);
    RaiseDoor(run);
    EXPECT_EQ(
        json::parse(run.Command(
            "op", "shelve", R"({"alarm":"Door","seconds":2,"reason":"sensor work"})", 100))["ok"],
        true);
    EXPECT_EQ(run.State("Door")["state"], "shelved");
    EXPECT_EQ(run.State("Door")["reason"], "sensor work");
    EXPECT_EQ(run.State("Door")["shelvedUntil"], 4000);
    EXPECT_EQ(run.Service.Deadline(), 2100);
    run.Service.OnTick(TRun::At(2100));
    EXPECT_EQ(run.State("Door")["state"], "unacknowledged");

    run.Service.OnMessage(Prefix + "/$writes",
                          R"({"var":"DO_005","value":1,"login":"operator1","ok":true})", false,
                          TRun::At(2200), {});
    run.Service.OnMessage(
        Prefix + "/$writes",
        R"({"var":"DO_006","value":0,"login":"","ok":false,"reason":"writes off"})", false,
        TRun::At(2200), {});
    const auto writes = run.Entries(WriteKind);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].FSubject, "DO_005");
    EXPECT_EQ(writes[0].FValue, "1");
    EXPECT_EQ(writes[0].FLogin, "operator1");
    EXPECT_EQ(writes[0].FText, "carried out");
    EXPECT_EQ(writes[1].FText, "refused: writes off");
}

TEST_F(ServiceTest, RestartKeepsAcknowledgedAndRaisesNothingTwice) {
    {
        TRun run(FDir, FPlant, FWall);
        RaiseDoor(run);
        ASSERT_EQ(json::parse(run.Command("op", "ack", R"({"alarm":"Door"})", 30))["ok"], true);
    }
    TRun again(FDir, FPlant, FWall);
    const size_t statesBefore = again.Entries(StateKind).size();
    again.Service.Start(0);
    again.Service.OnConnected(TRun::At(0));
    EXPECT_EQ(again.State("Door")["state"], "unknown") << "no blink seen yet";
    EXPECT_TRUE(again.State("Door")["acknowledged"]);
    FPlant.Values[IndikatorId] = 0;
    again.Service.OnChanged({IndikatorId}, TRun::At(10));
    EXPECT_EQ(again.State("Door")["state"], "acknowledged");
    const auto states = again.Entries(StateKind);
    for (size_t i = statesBefore; i < states.size(); ++i) {
        EXPECT_EQ(states[i].FText.find("unacknowledged from"), std::string::npos)
            << "raised again: " << states[i].FText;
    }
}

TEST_F(ServiceTest, ChangedRulesTakenOrRefusedWhole) {
    TRun run(FDir, FPlant, FWall);
    RaiseDoor(run);
    TRulesResult bad;
    bad.Errors.push_back("r.ini:2: unknown variable \"X\"");
    run.Service.Reload(bad, "r.ini", 50);
    EXPECT_EQ(run.State("Door")["state"], "unacknowledged");
    EXPECT_EQ(run.Entries(RulesKind).back().FText, "refused: r.ini:2: unknown variable \"X\"");

    TRulesResult good;
    good.Rules = Rules("[Other]\nVariable=DI_001\n");
    run.Service.Reload(good, "r.ini", 60);
    EXPECT_EQ(run.Out.Retained.at(Prefix + "/$alarm/Door"), "") << "the removed alarm is cleared";
    EXPECT_EQ(run.State("Other")["state"], "normal");
    EXPECT_EQ(run.Entries(RulesKind).back().FText, "taken");
}

TEST_F(ServiceTest, RestartClearsAlarmsWhoseRuleIsGone) {
    {
        TRun run(FDir, FPlant, FWall);
        RaiseDoor(run);
    }
    TRun again(FDir, FPlant, FWall, "[Pump]\nVariable=DI_001\n");
    again.Service.Start(0);
    again.Service.OnConnected(TRun::At(0));
    EXPECT_EQ(again.Out.Retained.at(Prefix + "/$alarm/Door"), "");
    EXPECT_EQ(again.State("Pump")["state"], "unknown");
}

TEST_F(ServiceTest, StoreAwayLosesNothingAndRefusesCommands) {
    TRun run(FDir, FPlant, FWall);
    RaiseDoor(run);
    run.Store->Down = true;
    FPlant.Values[DoorId] = 0;
    run.Service.OnChanged({DoorId}, TRun::At(30));
    FPlant.Values[DoorId] = 1;
    run.Service.OnChanged({DoorId}, TRun::At(31));
    EXPECT_EQ(run.State("Door")["state"], "unacknowledged") << "the broker still shows the truth";
    EXPECT_EQ(json::parse(run.Command("op", "ack", R"({"alarm":"Door"})", 32))["reason"],
              "the journal cannot be written now; nothing was done");
    EXPECT_EQ(run.State("Door")["state"], "unacknowledged");
    run.Store->Down = false;
    run.Service.OnTick(TRun::At(33));
    const auto states = run.Entries(StateKind);
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[states.size() - 2].FText.substr(0, 28), "returned-unacknowledged from");
    EXPECT_EQ(states.back().FText.substr(0, 34), "unacknowledged from returned-unack");
    EXPECT_EQ(run.JournalLog,
              "journal: the store did not take an entry (away); 1 entries wait\n"
              "journal: the store takes entries again; none was lost\n");
}

TEST_F(ServiceTest, OnePassIsOneDurableWriteBeforeAnythingIsShown) {
    TRun run(FDir, FPlant, FWall);
    // What another process reads from the file: only what is committed.
    store::TStoreOptions options;
    options.FLocation = FDir / "plant.db";
    options.FPlant = "p";
    options.FReadOnly = true;
    const auto reader = store::OpenStore(options);
    int checked = 0;
    run.Out.BeforePublish = [&](const std::string& topic, const std::string& payload) {
        const std::string base = Prefix + "/$alarm/";
        if (!topic.starts_with(base) || payload.empty()) {
            return;
        }
        const std::string id = topic.substr(base.size());
        store::TJournalRange range;
        range.FFromMs = 0;
        range.FToMs = 1LL << 50;
        range.FSubject = id;
        std::string last;
        for (const auto& entry : reader->ReadJournal(range)) {
            if (entry.FKind == StateKind) {
                last = entry.FText;
            }
        }
        const std::string shown = json::parse(payload)["state"];
        if (last.empty()) {
            EXPECT_EQ(shown, "unknown") << id << " shown before its journal entry was durable";
        } else {
            EXPECT_EQ(last.substr(0, last.find(" from ")), shown)
                << id << " shown before its journal entry was durable";
        }
        ++checked;
    };
    RaiseDoor(run);
    // Both doors change in one notification: both transitions in one write.
    const int before = run.Store->Batches;
    const size_t states = run.Entries(StateKind).size();
    FPlant.Values[DoorId] = 0;
    FPlant.Values[DoorId + 1] = 1;
    FWall = 3000;
    run.Service.OnChanged({DoorId, DoorId + 1}, TRun::At(40));
    EXPECT_EQ(run.Store->Batches, before + 1);
    const auto after = run.Entries(StateKind);
    ASSERT_EQ(after.size(), states + 2);
    EXPECT_EQ(after[states].FSubject, "Door");
    EXPECT_EQ(after[states].FText.substr(0, 28), "returned-unacknowledged from");
    EXPECT_EQ(after[states + 1].FSubject, "Pump");
    EXPECT_EQ(after[states + 1].FTimeMs, 3000);
    EXPECT_EQ(run.State("Pump")["state"], "unacknowledged");
    EXPECT_EQ(json::parse(run.Command("op", "ack", R"({"alarm":"Pump"})", 41)),
              json::parse(R"({"cmd":"ack","alarm":"Pump","ok":true})"));
    EXPECT_GE(checked, 4) << "the states published were checked";
}

TEST_F(ServiceTest, QueryAnswersTheJournal) {
    TRun run(FDir, FPlant, FWall);
    RaiseDoor(run);
    run.Command("op", "note", R"({"alarm":"Door","text":"called maintenance"})", 30);
    const json answer = json::parse(run.Command(
        "viewer1", "$journal/query", R"({"alarm":"Door","limit":1,"newestFirst":true})", 40));
    ASSERT_TRUE(answer["ok"]);
    ASSERT_EQ(answer["entries"].size(), 1u);
    EXPECT_EQ(answer["entries"][0]["kind"], "note");
    EXPECT_EQ(answer["entries"][0]["login"], "op");
    EXPECT_TRUE(answer["more"]);
}

}  // namespace
}  // namespace kvtalarm
