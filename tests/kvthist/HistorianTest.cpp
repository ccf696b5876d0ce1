// kvthist end to end: kvtsim drives a registry of the test's own, kvthist records it into a
// SQLite file, and the test reads that file through the store as any reader would.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "iod_u/AnalogFilter.h"
#include "tests/kvtmqtt/MqttRig.h"
#include "tests/store/TPgCluster.h"
#include "tests/support/BinDir.h"
#include "tests/support/TChild.h"
#include "tests/support/TTempRegistry.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WholeFile.h"
#include "tools/kvthist/EngineeringValue.h"
#include "tools/kvtmqtt/TMqttLog.h"
#include "tools/kvtmqtt/TPanelConfig.h"
#include "tools/store/TStore.h"

using namespace std::chrono_literals;

namespace {

int64_t WallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

store::THistoryQuery Query1(const std::string& variable, int64_t from, int64_t to) {
    store::THistoryQuery query;
    query.FVariables = {variable};
    query.FFromMs = from;
    query.FToMs = to;
    query.FPoints = 1;
    return query;
}

class HistorianTest : public testing::Test {
  protected:
    void SetUp() override {
        WriteAll(FRegistry.Dir() / "kvthist.ini", "[History]\nFlushMs=100\nStaleAfterMs=1000\n");
        FStart = WallMs() - 1000;
    }

    // Returns once the simulated link is up, so that what a historian started next sees first
    // is the indicator it has not yet seen blink, whatever the machine's speed.
    std::unique_ptr<TChild> Simulator() {
        auto sim =
            std::make_unique<TChild>(std::vector<std::string>{BinDir() + "/kvtsim", "--rate", "50",
                                                              "--blink", "4", "--toggle-rate", "5"},
                                     TChild::Log(FRegistry.Dir() / "kvtsim.log"));
        EXPECT_TRUE(WaitFor(
            [] {
                return rig::Capture({BinDir() + "/kvt", "get", "KVTConnectStatus"}).find("=1") !=
                       std::string::npos;
            },
            30s));
        return sim;
    }
    std::unique_ptr<TChild> Historian() {
        return std::make_unique<TChild>(
            std::vector<std::string>{BinDir() + "/kvthist", "--database", Database(), "--settings",
                                     FRegistry.Dir() / "kvthist.ini", "--plant", "test"},
            TChild::Log(FRegistry.Dir() / "kvthist.log"));
    }
    std::string Database() const { return FRegistry.Dir() / "history.db"; }
    std::string Log() const { return ReadAll(FRegistry.Dir() / "kvthist.log"); }

    // What a reader finds in the store now: samples of the variable, and the gaps.
    struct TSeen {
        uint64_t FSamples = 0;
        std::vector<store::TGap> FGaps;
    };
    TSeen Seen(const std::string& variable) {
        TSeen seen;
        try {
            store::TStoreOptions options;
            options.FLocation = Database();
            options.FReadOnly = true;
            auto s = store::OpenStore(options);
            store::THistoryQuery query;
            query.FVariables = {variable};
            query.FFromMs = FStart;
            query.FToMs = WallMs() + 60000;
            query.FPoints = 1;
            store::THistoryAnswer answer = s->Query(query);
            for (const auto& bucket : answer.FSeries.at(0).FBuckets) {
                seen.FSamples += bucket.FCount;
            }
            seen.FGaps = answer.FGaps;
        } catch (const store::EStoreError&) {
            // not there yet
        }
        return seen;
    }
    bool HasGap(const std::string& reason, bool closed) {
        for (const auto& gap : Seen("KVTConnectStatus").FGaps) {
            if (gap.FReason == reason && (!closed || gap.FToMs != 0)) {
                return true;
            }
        }
        return false;
    }

    TTempRegistry FRegistry;
    int64_t FStart = 0;
};

}  // namespace

TEST_F(HistorianTest, DriverGoneIsAGapAndAKillLosesNothingFlushed) {
    auto sim = Simulator();
    auto hist = Historian();
    ASSERT_TRUE(WaitFor([&] { return Seen("DI_000").FSamples >= 3; }, 20s)) << Log();
    EXPECT_TRUE(HasGap("indicator not yet seen blinking", true)) << "the start waits for a blink";

    sim->Kill();
    ASSERT_TRUE(WaitFor([&] { return HasGap("driver gone", false); })) << Log();
    uint64_t before = Seen("DI_000").FSamples;
    sim = Simulator();
    ASSERT_TRUE(WaitFor([&] { return HasGap("driver gone", true); })) << Log();
    ASSERT_TRUE(WaitFor([&] { return Seen("DI_000").FSamples > before; })) << Log();

    // Killed mid-write: everything a reader saw stays, and the file opens.
    uint64_t seen = Seen("DI_000").FSamples;
    hist->Kill();
    TSeen after = Seen("DI_000");
    EXPECT_GE(after.FSamples, seen);

    hist = Historian();
    ASSERT_TRUE(WaitFor([&] { return HasGap("historian not running", true); })) << Log();
    EXPECT_EQ(hist->Stop(SIGTERM), 0);
    EXPECT_TRUE(HasGap("historian stopped", false));
}

TEST_F(HistorianTest, BadSettingsEndWithTheirLines) {
    WriteAll(FRegistry.Dir() / "bad.ini",
             "[History]\nFlushMs=soon\n[NO_SUCH]\nDeadband=1\n"
             "[DI_000]\nDeadband=1\n");
    TChild created({BinDir() + "/kvt", "create"});
    ASSERT_EQ(created.Wait(), 0);
    std::string bad = FRegistry.Dir() / "bad.ini";
    TChild check({BinDir() + "/kvthist", "--settings", bad, "--database", Database(), "--check"},
                 TChild::Log(FRegistry.Dir() / "check.log"));
    EXPECT_EQ(check.Wait(), 2);
    std::string log = ReadAll(FRegistry.Dir() / "check.log");
    EXPECT_NE(log.find(bad + ":2: FlushMs"), std::string::npos) << log;
    EXPECT_NE(log.find(bad + ":3: unknown variable NO_SUCH"), std::string::npos) << log;
    EXPECT_NE(log.find(bad + ":5: DI_000 is not an analog variable"), std::string::npos) << log;
}

TEST_F(HistorianTest, AnswersAHistoryQueryThroughTheBroker) {
    rig::TBroker broker(FRegistry.Dir());
    auto sim = Simulator();
    auto hist = std::make_unique<TChild>(
        std::vector<std::string>{BinDir() + "/kvthist", "--database", Database(), "--settings",
                                 FRegistry.Dir() / "kvthist.ini", "--plant", "test", "--host",
                                 "127.0.0.1", "--port", broker.PortText(), "--prefix", "plant/t"},
        TChild::Log(FRegistry.Dir() / "kvthist.log"));
    ASSERT_TRUE(WaitFor([&] { return Seen("DI_000").FSamples >= 2; }, 20s)) << Log();
    ASSERT_TRUE(WaitFor([&] { return Log().find("answering") != std::string::npos; })) << Log();
    const std::string query =
        "{\"vars\":[\"DI_000\",\"KVTConnectStatus\"],\"from\":" + std::to_string(FStart) +
        ",\"to\":" + std::to_string(WallMs() + 1000) + ",\"points\":10}";
    std::string answer;
    // The subscription may still be on its way: ask until answered, a bounded number of times.
    for (int i = 0; i < 10 && answer.empty(); ++i) {
        answer = rig::Capture({"mosquitto_rr", "-V", "5", "-p", broker.PortText(), "-h",
                               "127.0.0.1", "-t", "plant/t/$user/op1/$history/query", "-e",
                               "plant/t/$user/op1/$reply/00112233445566778899aabbccddeeff", "-m",
                               query, "-W", "2"});
    }
    EXPECT_NE(answer.find("\"ok\":true"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"var\":\"DI_000\""), std::string::npos) << answer;
    EXPECT_NE(answer.find("\"reason\":\"indicator not yet seen blinking\""), std::string::npos)
        << answer;
    // A reply level of another login gets no answer.
    std::string other = rig::Capture({"mosquitto_rr", "-V", "5", "-p", broker.PortText(), "-h",
                                      "127.0.0.1", "-t", "plant/t/$user/op1/$history/query", "-e",
                                      "plant/t/$user/op2/$reply/00112233445566778899aabbccddeeff",
                                      "-m", query, "-W", "1"});
    EXPECT_EQ(other.find("\"ok\""), std::string::npos) << other;
    EXPECT_EQ(hist->Stop(SIGTERM), 0);
}

TEST_F(HistorianTest, PostgreSQLAwayAndBackLosesNothingAndDuplicatesNothing) {
    TPgCluster cluster;
    const std::string queue = FRegistry.Dir() / "history.queue";
    WriteAll(FRegistry.Dir() / "kvthist.ini",
             "[History]\nFlushMs=100\nStaleAfterMs=1000\nQueue=" + queue + "\n");
    auto sim = Simulator();
    auto hist = std::make_unique<TChild>(
        std::vector<std::string>{BinDir() + "/kvthist", "--database", cluster.Url(), "--settings",
                                 FRegistry.Dir() / "kvthist.ini", "--plant", "remote"},
        TChild::Log(FRegistry.Dir() / "kvthist.log"));
    auto rows = [&] {
        std::string n = cluster.Sql("SELECT count(*) FROM kvthist_sample");
        return std::atoll(n.c_str());
    };
    ASSERT_TRUE(WaitFor([&] { return rows() > 20; }, 30s)) << Log();
    cluster.Stop();
    // Recorded while the server is away: the queue grows.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::file_size(queue) > 5000; }, 30s)) << Log();
    cluster.Start();
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::file_size(queue) < 100; }, 60s)) << Log();
    EXPECT_EQ(hist->Stop(SIGTERM), 0);
    std::string log = Log();
    EXPECT_NE(log.find("queueing in " + queue), std::string::npos) << log;
    EXPECT_NE(log.find("answers again"), std::string::npos) << log;
    // Every sample kvthist recorded is in the database once.
    size_t at = log.find("stopped after ");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(rows(), std::atoll(log.c_str() + at + 14)) << log;
    EXPECT_EQ(cluster.Sql("SELECT reason FROM kvthist_gap ORDER BY from_ms"),
              "indicator not yet seen blinking\nhistorian stopped\n")
        << "the outage is no gap: the queue kept it";
}

TEST_F(HistorianTest, RecordsAMirrorCopyAsThePlantAndItsLossAsAGap) {
    rig::TBroker broker(FRegistry.Dir());
    const std::string plant = FRegistry.Dir() / "plant-registry";
    std::vector<std::string> mqtt = {"--port", broker.PortText(), "--host", "127.0.0.1"};
    auto sim = std::make_unique<TChild>(
        std::vector<std::string>{BinDir() + "/kvtsim", "--registry", plant, "--rate", "50",
                                 "--blink", "4", "--toggle-rate", "5"},
        TChild::Log(FRegistry.Dir() / "kvtsim.log"));
    std::vector<std::string> publish = {BinDir() + "/kvtmqtt", "--registry", plant, "--prefix",
                                        "t/a"};
    publish.insert(publish.end(), mqtt.begin(), mqtt.end());
    auto publisher = std::make_unique<TChild>(publish, TChild::Log(FRegistry.Dir() / "pub.log"));
    // The copy in the test's own registry, which kvthist records.
    std::vector<std::string> mirror = {BinDir() + "/kvtmqtt", "--mirror", "t/a"};
    mirror.insert(mirror.end(), mqtt.begin(), mqtt.end());
    auto copy = std::make_unique<TChild>(mirror, TChild::Log(FRegistry.Dir() / "mirror.log"));
    auto hist = Historian();
    ASSERT_TRUE(WaitFor([&] { return Seen("DI_000").FSamples >= 3; }, 30s)) << Log();
    // The plant's bridge gone: the copy says down, and the historian records why.
    publisher->Kill();
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& gap : Seen("KVTConnectStatus").FGaps) {
            if (gap.FToMs == 0 && gap.FReason == "link down") {
                return true;
            }
        }
        return false;
    })) << Log();
    EXPECT_EQ(hist->Stop(SIGTERM), 0);
}

TEST_F(HistorianTest, RecordsAnAnalogChannelAsThePanelShowsIt) {
    const char* source = std::getenv("OMNI_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest, which names the source directory";
    const std::string panelDir = std::string(source) + "/examples/plant/panel";
    const int32_t raw = 12345;
    // What the panel's label shows once its ring holds nothing but that reading, by the
    // panel's own calibration of channel 0 (its files read as the panel reads them).
    std::string expected;
    {
        std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(panelDir);
        std::ostringstream discard;
        tools::TEventLog log("kvthist", discard);
        kvtmqtt::TPanelConfig config("omniKVTlink.INI", log);
        config.Check();
        std::filesystem::current_path(here);
        const iod_u::TCalibration& calibration = config.Calibration();
        iod_u::TAnalogValue value = iod_u::FilterValue(
            raw * (iod_u::RingSize - 2), calibration.Offsets[0], calibration.Coefficients[0], '.');
        expected.assign(value.Text.Text, value.Text.Length);
    }
    // A registry without a driver (live for the panel too), its link up and blinking.
    ASSERT_EQ(TChild({BinDir() + "/kvt", "create"}).Wait(), 0);
    ASSERT_EQ(
        TChild({BinDir() + "/kvt", "set", "KVTConnectStatus=1", "AI_00=" + std::to_string(raw)})
            .Wait(),
        0);
    auto blinker = rig::Blinker(FRegistry.Path(), FRegistry.Dir() / "blinker.log");
    TChild hist({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", panelDir, BinDir() + "/kvthist",
                 "--panel", "omniKVTlink.INI", "--database", Database(), "--settings",
                 FRegistry.Dir() / "kvthist.ini", "--plant", "test"},
                TChild::Log(FRegistry.Dir() / "kvthist.log"));
    double last = 0;
    auto lastValue = [&] {
        try {
            store::TStoreOptions options;
            options.FLocation = Database();
            options.FReadOnly = true;
            auto s = store::OpenStore(options);
            auto answer = s->Query(Query1("AI_00", FStart, WallMs() + 60000));
            if (answer.FSeries[0].FBuckets.empty()) {
                return false;
            }
            last = answer.FSeries[0].FBuckets.back().FLast;
            return last == kvthist::EngineeringValue(expected, '.');
        } catch (const store::EStoreError&) {
            return false;
        }
    };
    EXPECT_TRUE(WaitFor(lastValue, 20s))
        << "expected " << expected << ", last recorded " << last << "\n"
        << Log();
    EXPECT_EQ(hist.Stop(SIGTERM), 0);
}
