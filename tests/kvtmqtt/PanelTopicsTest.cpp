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
    // Fatal on purpose: front() on an empty list would be undefined behaviour.
    ASSERT_EQ(Racks().size(), 1u);
    // A retained message also reaches a panel that subscribes after the rack was sent.
    EXPECT_TRUE(FOut.Sent.back().Retain);
    const std::string rack = Racks().front();
    struct TCase {
        const char* What;
        std::string Part;
    };
    // Several parts reach across a column's border, so they check order as well as content: the
    // relay part begins with the bracket that closes column 6's channels and ends in column 7,
    // which proves that the relay belongs to the output module and that the analog module follows
    // directly.
    const TCase cases[] = {
        {"logo, link with the router's medium, blank",
         R"({"version":1,"columns":[{"column":0,"kind":"logo","title":"omniKVTlink","span":2},)"
         R"({"column":2,"kind":"link","title":"TEK -1"},{"column":3,"kind":"blank"},)"},
        {"first input module, its title as shown",
         R"({"column":4,"kind":"binary-input","title":"ZEB -1","module":0,"channels":[)"
         R"({"channel":0,"var":"DI_000","name":"Pump P1 running","inverted":false},)"},
        {"an inverted input",
         R"({"channel":3,"var":"DI_003","name":"Door D1 open","inverted":true})"},
        {"a channel without a name", R"({"channel":15,"var":"DI_015","name":"","inverted":false})"},
        {"second input module",
         R"({"column":5,"kind":"binary-input","title":"ZEB -1","module":1,)"
         R"("channels":[{"channel":16,"var":"DI_016","name":"Conveyor barrier B1")"},
        {"output module with relay",
         R"({"column":6,"kind":"binary-output","title":"ZAR-1","module":0,"channels":[)"
         R"({"channel":0,"var":"DO_000","name":"Start pump P1","inverted":false,"writable":true},)"},
        {"relay", R"(],"relay":"KVTGetOutputRelay"},{"column":7,"kind":"analog-input")"},
        {"analog channel with its text topic",
         R"({"column":7,"kind":"analog-input","title":"ZAL-1","module":0,"channels":[)"
         R"({"channel":0,"var":"AI_00","name":"Tank T1 level %","text":"AI_00/text"},)"},
        {"second analog module",
         R"({"column":8,"kind":"analog-input","title":"ZAL-1","module":1,"channels":[)"
         R"({"channel":8,"var":"AI_08","name":"Axis X position mm","text":"AI_08/text"},)"},
        {"blanks after the modules",
         R"(]},{"column":9,"kind":"blank"},{"column":10,"kind":"blank"},)"},
        {"the last blank and the writes",
         R"({"column":20,"kind":"blank"}],"writes":{"outputs":true,"relay":true}})"},
    };
    for (const TCase& c : cases) {
        EXPECT_NE(rack.find(c.Part), std::string::npos) << c.What << "\n" << rack;
    }
    // Two input modules of 16 channels make 32, one output module makes 16, and two analog modules
    // of 8 make 16. The totals catch channels that are doubled or left out, which the parts above
    // would miss.
    EXPECT_EQ(Count(rack, R"("var":"DI_)"), 32u);
    EXPECT_EQ(Count(rack, R"("var":"DO_)"), 16u);
    EXPECT_EQ(Count(rack, R"("var":"AI_)"), 16u);
    // Column 3 is one blank and columns 9 to 20 are twelve more.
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
    // Removed before the first look, so there is no earlier description to fall back on.
    std::filesystem::remove(FFiles.Path("Base.ini"));
    auto topics = Topics();
    EXPECT_TRUE(Racks().empty());
    EXPECT_NE(LogText().find("Base.ini is missing; no rack is published yet"), std::string::npos)
        << LogText();

    // Captured by reference and moved on by a whole second per look, because the files are looked
    // at only once a second; a smaller step would test nothing.
    auto t = FT0;
    const auto look = [&] {
        t += 1s;
        topics->OnTick(t);
    };
    // The number of a signal is its channel and a minus sign marks it as inverted: Door=-2 becomes
    // channel 2, DI_002, inverted.
    FFiles.Replace("Base.ini", "[Hardware]\r\nZEB-1=1\r\n[BinaryInput_Signals]\r\nDoor=-2\r\n");
    look();
    ASSERT_EQ(Racks().size(), 1u);
    const std::string good = Racks().back();
    EXPECT_NE(good.find(R"({"channel":2,"var":"DI_002","name":"Door","inverted":true})"),
              std::string::npos);
    EXPECT_EQ(Count(good, R"("kind":"binary-input")"), 1u);

    struct TCase {
        const char* What;
        std::function<void()> Damage;
        const char* Logged;
    };
    const std::string base = FFiles.Path("Base.ini");
    // "Cut short" and "binary" give the same message and no look falls between them, yet each has
    // to be logged: a new damage is a new report even if its text is the same.
    const TCase cases[] = {
        {"removed", [&] { std::filesystem::remove(base); }, "Base.ini is missing; the last good"},
        {"cut short", [&] { FFiles.Replace("Base.ini", "[Hard"); },
         "Base.ini is damaged: no [Hardware] entries; the last good"},
        {"binary",
         [&] {
             // The length is given because the text holds a NUL, at which a plain literal would
             // end. The literal is split after \x7F because the E that follows is a hex digit and
             // would be read as part of the escape.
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
        // Two looks and one line: the message has to appear at the first look and stay away at the
        // second.
        EXPECT_EQ(Count(LogText(), c.Logged), 1u) << c.What << "\n" << LogText();
        EXPECT_EQ(Racks().size(), 1u) << c.What;
        // Clears away a file, a directory or nothing at all, so that the next row can write a
        // plain file under the same name.
        std::filesystem::remove_all(base);
    }
    // A reconnect republishes the last good description.
    topics->OnDisconnected();
    topics->OnConnected();
    // Base.ini is still gone here, so the second rack can only come from the description kept in
    // memory.
    look();
    ASSERT_EQ(Racks().size(), 2u);
    EXPECT_EQ(Racks().back(), good);

    // A changed file is published once looked at, and not before a second has passed.
    FFiles.Replace("Base.ini", "[Hardware]\r\nZEB-1=2\r\n");
    // t itself stays where it was, so the look() after this one comes exactly one second after the
    // last real look.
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

}  // namespace
