// kvtmqtt --panel without a broker: the rack's description from the example plant, the panel's
// files changing, going missing or damaged, and the tuning file's say over /set.
#include <gtest/gtest.h>

#include <filesystem>

#include "BridgeFixture.h"
#include "PanelFixture.h"
#include "TPanelTopics.h"
#include "TPublisher.h"

using namespace std::chrono_literals;

namespace {

// Runs TPanelTopics against FOut, which records each message sent, and FFiles, whose ini files the
// tests replace or remove. Time moves only through the points handed to OnTick, counted from FT0,
// so the tests decide exactly when the files are looked at again.
class PanelTopicsTest : public BridgeFixture {
  protected:
    // gtest calls TearDown even after a skip in SetUp, so the base fixture's TearDown has to bear
    // a set-up that did not run.
    void SetUp() override {
        if (!FFiles.Found()) {
            GTEST_SKIP() << TPanelFiles::NotFound;
        }
        BridgeFixture::SetUp();
    }
    // Hands back topics that are connected and have had their first look at the files, so with
    // good files the rack is already in FOut. The default patterns cover the outputs and the
    // relay. A test that wants another look has to tick with a later time than FT0.
    std::unique_ptr<kvtmqtt::TPanelTopics> Topics(std::vector<std::string> writable = {
                                                      "DO_*", "KVTSetOutputRelay"}) {
        auto topics = std::make_unique<kvtmqtt::TPanelTopics>(
            kvtmqtt::TPanelTopicOptions{FFiles.Ini(), "plant", std::move(writable), 1}, FOut, FLog);
        topics->OnConnected();
        topics->OnTick(FT0);
        return topics;
    }
    // Oldest first, and counted since FOut.Sent was last cleared: front() is the first description
    // of a test and back() the newest.
    std::vector<std::string> Racks() const { return FOut.Payloads("plant/$rack"); }
    // Searches on from one character after each hit, so overlapping hits count too: "aa" is found
    // twice in "aaa". An empty part would match at every position.
    static size_t Count(const std::string& text, const std::string& part) {
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    // Built with the fixture object, before SetUp runs, which is why SetUp can already ask it
    // whether the example files were found.
    TPanelFiles FFiles;
};

TEST_F(PanelTopicsTest, DescribesTheExamplePlantAsThePanelShowsIt) {
    auto topics = Topics();
    ASSERT_EQ(Racks().size(), 1u);
    EXPECT_TRUE(FOut.Sent.back().Retain);
    const std::string rack = Racks().front();
    struct TCase {
        const char* What;
        std::string Part;
    };
    const TCase cases[] = {
        {"the panel's geometry",
         R"({"version":1,"size":[987,240],"lamp":10,"label":[30,10],"footer":[200,23],)"
         R"("titleAt":[5,20],"columns":[)"},
        {"logo, link with the router's medium and its lamps, blank",
         R"({"column":0,"kind":"logo","left":1,"width":92,"title":"omniKVTlink","span":2},)"
         R"({"column":2,"kind":"link","left":94,"width":46,"title":"TEK -1","runAt":[11,156],)"
         R"("connectAt":[24,156],"mediumAt":[2,156],"connectLettersAt":[35,156]},)"
         R"({"column":3,"kind":"blank","left":141,"width":46},)"},
        {"first input module, its title as shown, the lamp left of the number on the left",
         R"({"column":4,"kind":"binary-input","left":188,"width":46,"title":"ZEB -1","module":0,)"
         R"("channels":[{"channel":0,"var":"DI_000","name":"Pump P1 running","inverted":false,)"
         R"("at":[11,60],"numberAt":[3,60]},)"},
        {"an inverted input",
         R"({"channel":3,"var":"DI_003","name":"Door D1 open","inverted":true,"at":[11,96],)"},
        {"a channel without a name, on the right in the last row",
         R"({"channel":15,"var":"DI_015","name":"","inverted":false,"at":[24,144],)"
         R"("numberAt":[36,144]})"},
        {"second input module",
         R"({"column":5,"kind":"binary-input","left":235,"width":46,"title":"ZEB -1","module":1,)"
         R"("channels":[{"channel":16,"var":"DI_016","name":"Conveyor barrier B1")"},
        {"output module with relay",
         R"({"column":6,"kind":"binary-output","left":282,"width":46,"title":"ZAR-1","module":0,)"
         R"("channels":[{"channel":0,"var":"DO_000","name":"Start pump P1","inverted":false,)"
         R"("writable":true,"at":[11,60],"numberAt":[3,60]},)"},
        {"relay and power lamps",
         R"(],"relay":"KVTGetOutputRelay","wdAt":[11,168],"wdLettersAt":[2,170],)"
         R"("power5VAt":[11,156],"power5VLettersAt":[2,158],"power24VAt":[24,156],)"
         R"("power24VLettersAt":[35,158]},{"column":7,"kind":"analog-input")"},
        {"analog channel with its text topics",
         R"({"column":7,"kind":"analog-input","left":329,"width":46,"title":"ZAL-1","module":0,)"
         R"("texts":"$texts/0","channels":[)"
         R"({"channel":0,"var":"AI_00","name":"Tank T1 level %","text":"AI_00/text",)"
         R"("at":[8,60]},)"},
        {"second analog module",
         R"({"column":8,"kind":"analog-input","left":376,"width":46,"title":"ZAL-1","module":1,)"
         R"("texts":"$texts/1","channels":[)"
         R"({"channel":8,"var":"AI_08","name":"Axis X position mm","text":"AI_08/text",)"
         R"("at":[8,60]},)"},
        {"blanks after the modules", R"(]},{"column":9,"kind":"blank","left":423,"width":46},)"},
        {"the last blank and the writes", R"({"column":20,"kind":"blank","left":940,"width":46}],)"
                                          R"("writes":{"outputs":true,"relay":true}})"},
    };
    for (const TCase& c : cases) {
        EXPECT_NE(rack.find(c.Part), std::string::npos) << c.What << "\n" << rack;
    }
    EXPECT_EQ(Count(rack, R"("var":"DI_)"), 32u);
    EXPECT_EQ(Count(rack, R"("var":"DO_)"), 16u);
    EXPECT_EQ(Count(rack, R"("var":"AI_)"), 16u);
    EXPECT_EQ(Count(rack, R"("kind":"blank")"), 13u);
}

// Outputs are reported as writable only if the simulator is off, the exit button is not disabled
// and a pattern covers at least one output. The relay needs the same switches and a pattern for
// KVTSetOutputRelay, although the rack names KVTGetOutputRelay for showing it. In the last row
// DO_00[0-3] matches some outputs but not the relay, hence true and false.
TEST_F(PanelTopicsTest, WritesNeedTheTuningSwitchesAndTheBridgesPatterns) {
    struct TCase {
        const char* Tuning;
        std::vector<std::string> Writable;
        const char* Writes;
    };
    const TCase cases[] = {
        {"[Simulator]\r\nActive=0\r\n",
         {"DO_*", "KVTSetOutputRelay"},
         R"("writes":{"outputs":true,"relay":true})"},
        {"[Simulator]\r\nActive=1\r\n",
         {"DO_*", "KVTSetOutputRelay"},
         R"("writes":{"outputs":false,"relay":false})"},
        {"[Simulator]\r\nActive=0\r\n[omniKVTlink]\r\nExitButtonEnabled=0\r\n",
         {"*"},
         R"("writes":{"outputs":false,"relay":false})"},
        {"[Simulator]\r\nActive=0\r\n", {}, R"("writes":{"outputs":false,"relay":false})"},
        {"[Simulator]\r\nActive=0\r\n",
         {"DO_00[0-3]"},
         R"("writes":{"outputs":true,"relay":false})"},
    };
    for (const TCase& c : cases) {
        // Each row builds new topics on the same FOut, so the racks of the row before have to go
        // for the count of one to hold.
        FOut.Sent.clear();
        FFiles.Replace("Tuning.ini", c.Tuning);
        auto topics = Topics(c.Writable);
        ASSERT_EQ(Racks().size(), 1u) << c.Tuning;
        EXPECT_NE(Racks().front().find(c.Writes), std::string::npos) << c.Tuning << Racks().front();
    }
    // The summary only says that some output is writable; the flag of each channel says which.
    // DO_003 is the last one the pattern covers and DO_004 the first one outside it. FOut still
    // holds the loop's last rack, so the new one is read with back().
    FFiles.Replace("Tuning.ini", "[Simulator]\r\nActive=0\r\n");
    auto topics = Topics({"DO_00[0-3]"});
    EXPECT_NE(Racks().back().find(
                  R"("var":"DO_003","name":"Heater H1","inverted":false,"writable":true)"),
              std::string::npos);
    EXPECT_NE(Racks().back().find(
                  R"("var":"DO_004","name":"Open valve V1","inverted":false,"writable":false)"),
              std::string::npos);
}

TEST_F(PanelTopicsTest, AMissingOrDamagedBaseFileKeepsTheLastGoodDescription) {
    std::filesystem::remove(FFiles.Path("Base.ini"));
    auto topics = Topics();
    EXPECT_TRUE(Racks().empty());
    EXPECT_NE(LogText().find("Base.ini is missing; no rack is published yet"), std::string::npos)
        << LogText();

    auto t = FT0;
    const auto look = [&] {
        t += 1s;
        topics->OnTick(t);
    };
    FFiles.Replace("Base.ini", "[Hardware]\r\nZEB-1=1\r\n[BinaryInput_Signals]\r\nDoor=-2\r\n");
    look();
    ASSERT_EQ(Racks().size(), 1u);
    const std::string good = Racks().back();
    EXPECT_NE(good.find(R"({"channel":2,"var":"DI_002","name":"Door","inverted":true,)"),
              std::string::npos);
    EXPECT_EQ(Count(good, R"("kind":"binary-input")"), 1u);

    struct TCase {
        const char* What;
        std::function<void()> Damage;
        const char* Logged;
    };
    const std::string base = FFiles.Path("Base.ini");
    const TCase cases[] = {
        {"removed", [&] { std::filesystem::remove(base); }, "Base.ini is missing; the last good"},
        {"cut short", [&] { FFiles.Replace("Base.ini", "[Hard"); },
         "Base.ini is damaged: no [Hardware] entries; the last good"},
        {"binary",
         [&] {
             FFiles.Replace("Base.ini", std::string("\x7F"
                                                    "ELF\0\x01\x02",
                                                    7));
         },
         "Base.ini is damaged: no [Hardware] entries; the last good"},
        {"a directory",
         [&] {
             std::filesystem::remove(base);
             std::filesystem::create_directory(base);
         },
         "cannot read base file"},
    };
    for (const TCase& c : cases) {
        FLogText.str("");
        c.Damage();
        look();
        look();  // logged once, not at every look
        EXPECT_EQ(Count(LogText(), c.Logged), 1u) << c.What << "\n" << LogText();
        EXPECT_EQ(Racks().size(), 1u) << c.What;
        std::filesystem::remove_all(base);
    }
    // A reconnect republishes the last good description.
    topics->OnDisconnected();
    topics->OnConnected();
    look();
    ASSERT_EQ(Racks().size(), 2u);
    EXPECT_EQ(Racks().back(), good);

    // A changed file is published once looked at, and not before a second has passed.
    FFiles.Replace("Base.ini", "[Hardware]\r\nZEB-1=2\r\n");
    topics->OnTick(t + 500ms);
    EXPECT_EQ(Racks().size(), 2u);
    look();
    ASSERT_EQ(Racks().size(), 3u);
    EXPECT_EQ(Count(Racks().back(), R"("kind":"binary-input")"), 2u);
}

// The publisher asks the attached panel whether outputs may be written; OutputWritesAllowed is
// left unset, so a refusal here can only come from the panel's Tuning.ini.
TEST_F(PanelTopicsTest, ThePanelsTuningFileDecidesCommandsToOutputs) {
    kvtmqtt::TPublishOptions options;
    options.Prefix = "plant";
    options.Writable = {"DO_*", "DI_*"};
    options.ClaimWait = 0ms;  // the prefix is this publisher's at once
    kvtmqtt::TPublisher publisher(options, FOut, FLog);
    auto topics = Topics();
    // Only a raw pointer is passed: topics keeps the ownership and has to live for as long as the
    // publisher uses the panel.
    publisher.AttachPanel(topics.get());
    publisher.OnConnected(FT0);
    publisher.OnTick(FT0);

    publisher.OnMessage("plant/DO_001/set", "1", false, FT0);
    EXPECT_EQ(Read("DO_001"), 1);

    FFiles.Replace("Tuning.ini", "[Simulator]\r\nActive=1\r\n");
    // Only the publisher is ticked, yet a new rack appears: it passes its tick on to the attached
    // panel. Two seconds are enough for the files to be looked at again.
    publisher.OnTick(FT0 + 2s);
    EXPECT_NE(Racks().back().find(R"("writes":{"outputs":false,"relay":false})"),
              std::string::npos);
    // DO_001 holds 1 from the first command, so a 0 that got through would show.
    publisher.OnMessage("plant/DO_001/set", "0", false, FT0 + 2s);
    EXPECT_EQ(Read("DO_001"), 1);
    EXPECT_NE(
        LogText().find("refused plant/DO_001/set: writes are switched off by the tuning file"),
        std::string::npos)
        << LogText();
    publisher.OnMessage("plant/DI_001/set", "1", false, FT0 + 2s);  // inputs are not outputs
    EXPECT_EQ(Read("DI_001"), 1);
}

// After the third pass the text holds two shares of the ring: 2 * 500 / 62 * 0.004 = 0.064516. One
// share gives 0.032258, and the text before it is still zero.
TEST_F(PanelTopicsTest, AnalogTextsAreSentRetainedOnChangeOnly) {
    auto topics = Topics();
    Write("AI_01", 500);
    auto t = FT0;
    for (int pass = 0; pass < 3; ++pass) {
        topics->Texts().Pass();
        topics->OnTick(t += 30ms);
    }
    // Channel 1: coefficient 0.004, no offset; the ring fills by 500/62 per pass.
    EXPECT_EQ(FOut.Payloads("plant/AI_01/text"),
              (std::vector<std::string>{"+0.000000", "+0.032258", "+0.064516"}));
    const size_t sent = FOut.Sent.size();
    topics->OnTick(t += 30ms);  // no pass, nothing new
    EXPECT_EQ(FOut.Sent.size(), sent);
    EXPECT_TRUE(FOut.Sent.back().Retain);
    // AI_15 is the last channel of the second module and stays at zero, so its text went out once
    // and was not repeated in the later ticks.
    EXPECT_EQ(FOut.Payloads("plant/AI_15/text").size(), 1u);
    EXPECT_TRUE(FOut.Payloads("plant/AI_16/text").empty());  // beyond the rack's two modules
}

TEST_F(PanelTopicsTest, EachModulesTextsGoAsOneMessageAtMostEvery100Ms) {
    auto topics = Topics();
    Write("AI_01", 500);
    Write("AI_09", 500);
    auto t = FT0;
    // Ten passes 30 ms apart: the texts change at each, the packed message at most every 100 ms.
    for (int pass = 0; pass < 10; ++pass) {
        topics->Texts().Pass();
        topics->OnTick(t += 30ms);
    }
    const std::vector<std::string> first = FOut.Payloads("plant/$texts/0");
    EXPECT_EQ(first.size(), 3u);  // at 30, 150 and 270 ms
    EXPECT_EQ(FOut.Payloads("plant/$texts/1").size(), first.size());
    EXPECT_TRUE(FOut.Payloads("plant/$texts/2").empty());      // the rack shows two modules
    EXPECT_EQ(FOut.Payloads("plant/AI_01/text").size(), 10u);  // the channels' topics stay

    // The packed message holds the module's eight texts in order, as the channels' topics do.
    const auto texts = topics->Texts().Texts();
    std::string expected = "[";
    for (int n = 8; n < 16; ++n) {
        expected += (n > 8 ? ",\"" : "\"") + texts[n] + "\"";
    }
    expected += "]";
    topics->OnTick(t += 100ms);
    EXPECT_EQ(FOut.Payloads("plant/$texts/1").back(), expected);
    EXPECT_EQ(FOut.Payloads("plant/AI_09/text").back(), texts[9]);
    for (const auto& sent : FOut.Sent) {
        if (sent.Topic.starts_with("plant/$texts/")) {
            EXPECT_TRUE(sent.Retain) << sent.Topic;
        }
    }

    // Nothing changed: nothing more, however long it waits.
    const size_t sent = FOut.Payloads("plant/$texts/1").size();
    topics->OnTick(t += 500ms);
    EXPECT_EQ(FOut.Payloads("plant/$texts/1").size(), sent);
}

}  // namespace
