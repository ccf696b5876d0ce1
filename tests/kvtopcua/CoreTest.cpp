// kvtopcua's parts that decide without a network: logins, the truth rule, the listen address's
// defaults, the address space from the example rack, the command line, the value cache's changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "CommandLine.h"
#include "KVTSh.h"
#include "TLiveness.h"
#include "TOpcuaOptions.h"
#include "TPlantNodes.h"
#include "TUsersFile.h"
#include "TValueCache.h"
#include "tests/support/CommandLineCases.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

using namespace kvtopcua;

TEST(UsersFile, EachBadLineIsNamedAndGoodLinesAreKept) {
    const std::string hash = TUsersFile::Hash("pw");
    ASSERT_EQ(hash.rfind("$6$", 0), 0u) << hash;
    const std::string text = "# logins\r\n\r\noperator1:" + hash + ":operator\r\n" +  // 3
                             "viewer1:" + hash + ":viewer\n" +                        // 4
                             "plain:secret:viewer\n" +                                // 5
                             "boss:" + hash + ":admin\n" +                            // 6
                             ":" + hash + ":viewer\n" +                               // 7
                             "nocolons\n" +                                           // 8
                             "viewer1:" + hash + ":viewer\n";                         // 9
    std::vector<TUsersFile::TUser> users;
    const std::vector<std::string> faults = TUsersFile::Parse(text, users);
    ASSERT_EQ(faults.size(), 5u);
    EXPECT_EQ(faults[0].rfind("line 5: ", 0), 0u) << faults[0];
    EXPECT_NE(faults[0].find("not a crypt hash"), std::string::npos);
    EXPECT_EQ(faults[1].rfind("line 6: role 'admin'", 0), 0u) << faults[1];
    EXPECT_EQ(faults[2].rfind("line 7: no login name", 0), 0u) << faults[2];
    EXPECT_EQ(faults[3], "line 8: not NAME:HASH:ROLE");
    EXPECT_EQ(faults[4], "line 9: 'viewer1' is listed twice");
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].Role, TRole::Operator);
    EXPECT_EQ(users[1].Role, TRole::Viewer);
}

TEST(UsersFile, OnlyTheRightPasswordGivesTheRole) {
    TTempDir dir;
    const std::string path = dir / "users";
    WriteAll(path, "operator1:" + TUsersFile::Hash("operator-pw") +
                       ":operator\nviewer1:" + TUsersFile::Hash("viewer-pw") + ":viewer\n");
    std::string error;
    const auto users = TUsersFile::Load(path, error);
    ASSERT_TRUE(users) << error;
    EXPECT_EQ(users->Check("operator1", "operator-pw"), TRole::Operator);
    EXPECT_EQ(users->Check("viewer1", "viewer-pw"), TRole::Viewer);
    EXPECT_FALSE(users->Check("operator1", "viewer-pw"));
    EXPECT_FALSE(users->Check("operator1", ""));
    EXPECT_FALSE(users->Check("nobody", "operator-pw"));
    // Two hashes of one password differ: each has its own salt.
    EXPECT_NE(TUsersFile::Hash("pw"), TUsersFile::Hash("pw"));
    EXPECT_FALSE(TUsersFile::Load(dir / "missing", error));
    EXPECT_NE(error.find("cannot read the users file"), std::string::npos) << error;
}

TEST(Liveness, LiveOnlyWithDriverLinkAndABlinkingIndicator) {
    using std::chrono::milliseconds;
    const TClock::time_point t0{};
    struct TStep {
        int At;  // ms
        int32_t Driver, Status, Indikator;
        bool Live;
        const char* Why;
    };
    const TStep steps[] = {
        {0, KVTSH_DRIVER_PRESENT, 1, 1, false, "not yet seen to change"},
        {400, KVTSH_DRIVER_PRESENT, 1, 0, true, ""},
        {900, KVTSH_DRIVER_PRESENT, 1, 1, true, ""},
        {3899, KVTSH_DRIVER_PRESENT, 1, 1, true, ""},
        {3900, KVTSH_DRIVER_PRESENT, 1, 1, false, "stands still"},
        {4000, KVTSH_DRIVER_PRESENT, 1, 0, true, ""},
        {4100, KVTSH_DRIVER_PRESENT, 0, 1, false, "KVTConnectStatus is 0"},
        {4200, KVTSH_DRIVER_PRESENT, 1, 0, true, ""},
        {4300, KVTSH_DRIVER_GONE, 1, 1, false, "driver is gone"},
        {4400, KVTSH_DRIVER_NEVER, 1, 0, true, ""},
        {4500, KVTSH_E_STALE, 1, 1, false, "cannot be read"},
    };
    TLiveness liveness(milliseconds{3000});
    for (const TStep& step : steps) {
        liveness.Update(step.Driver, step.Status, step.Indikator, t0 + milliseconds{step.At});
        EXPECT_EQ(liveness.Live(), step.Live) << "at " << step.At;
        EXPECT_NE(liveness.Reason().find(step.Why), std::string::npos)
            << "at " << step.At << ": " << liveness.Reason();
    }
}

TEST(ListenAddress, LoosenedSettingsAreOnByDefaultOnlyOnLoopback) {
    const struct {
        const char* Address;
        bool Loopback;
    } cases[] = {{"127.0.0.1", true}, {"127.1.2.3", true},  {"::1", true},
                 {"localhost", true}, {"0.0.0.0", false},   {"::", false},
                 {"10.0.0.5", false}, {"fe80::1", false},   {"plant.example", false},
                 {"", false},         {"128.0.0.1", false}, {"::ffff:127.0.0.1", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsLoopback(c.Address), c.Loopback) << c.Address;
        EXPECT_EQ(SwitchedOn(TSwitch::Auto, c.Address), c.Loopback) << c.Address;
        EXPECT_TRUE(SwitchedOn(TSwitch::On, c.Address)) << c.Address;
        EXPECT_FALSE(SwitchedOn(TSwitch::Off, c.Address)) << c.Address;
    }
}

// The server reports only what the cache lists as changed: a change it leaves out is never seen
// by a client, so every change and every quality turn must be listed, each node once.
TEST(ValueCache, ListsEveryChangeOnceAndNothingElse) {
    TValueCache cache(4);
    cache.SetAlwaysValid(3);
    EXPECT_TRUE(cache.TakeChanged().empty());
    cache.Set(0, 1, 100);
    cache.Set(1, 5, 100);
    cache.Set(0, 0, 200);  // changed again before the server looked: listed once, latest value
    cache.SetText(3, "present", 100);
    EXPECT_EQ(cache.TakeChanged(), (std::vector<size_t>{0, 1, 3}));
    EXPECT_EQ(cache.Get(0).Number, 0);
    EXPECT_TRUE(cache.TakeChanged().empty());

    cache.Set(1, 5, 300);  // the same value: nothing changed
    cache.SetText(3, "present", 300);
    EXPECT_TRUE(cache.TakeChanged().empty());
    cache.Set(1, 5, 300, TQuality::OutOfRange);  // the same number, another quality
    EXPECT_EQ(cache.TakeChanged(), (std::vector<size_t>{1}));

    // Live turns every registry value's status, the driver's text node keeps its own.
    cache.SetLive(true);
    EXPECT_EQ(cache.TakeChanged(), (std::vector<size_t>{0, 1, 2}));
    cache.SetLive(true);
    EXPECT_TRUE(cache.TakeChanged().empty());
    cache.Set(2, 1, 400);
    cache.SetLive(false);
    EXPECT_EQ(cache.TakeChanged(), (std::vector<size_t>{2, 0, 1}));
    EXPECT_EQ(cache.Get(2).Quality, TQuality::NoCommunication);
    EXPECT_EQ(cache.Get(2).Number, 1);
}

TEST(PlantNodes, TheExampleRackWithStableUniqueIdsAndNames) {
    iod_u::TBaseFile base;
    base.Inputs = base.Plan.Inputs = 2;
    base.Outputs = base.Plan.Outputs = 1;
    base.Analogs = base.Plan.Analogs = 1;
    base.BinaryInputSignals = {"Pump P1 running=0", "Door D1 open=-3", "Caf\xE9=5"};
    base.BinaryOutputSignals = {"Start pump P1=0"};
    base.AnalogInputSignals = {"Tank T1 level %=0"};
    const std::vector<TNodePlan> nodes = PlantNodes(base, "TEK -1", "line1");
    std::set<std::string> ids;
    std::map<std::string, const TNodePlan*> byId;
    for (const TNodePlan& node : nodes) {
        EXPECT_TRUE(ids.insert(node.NodeId).second) << "twice: " << node.NodeId;
        byId[node.NodeId] = &node;
    }
    // 3 link nodes, 2 x 16 inputs, 16 outputs, 8 analog values with their raw counts, the relay.
    const size_t variables = 3 + 32 + 16 + 16 + 2;
    size_t counted = 0;
    for (const TNodePlan& node : nodes) {
        counted += node.Kind == TNodeKind::Variable;
        if (!node.Parent.empty()) {
            EXPECT_TRUE(byId.count(node.Parent)) << node.NodeId << " has no parent " << node.Parent;
        }
    }
    EXPECT_EQ(counted, variables);
    ASSERT_TRUE(byId.count("DI_000") && byId.count("DI_003") && byId.count("DI_005"));
    EXPECT_EQ(byId["DI_000"]->DisplayName, "Pump P1 running");
    EXPECT_EQ(byId["DI_003"]->DisplayName, "NOT Door D1 open");
    EXPECT_EQ(byId["DI_005"]->DisplayName, "Caf\xEF\xBF\xBD");  // not UTF-8: replaced
    EXPECT_EQ(byId["DI_001"]->DisplayName, "DI_001");           // unnamed: its registry name
    EXPECT_EQ(byId["DI_031"]->Parent, "plant/column5");
    EXPECT_EQ(byId["plant/column4"]->DisplayName, "ZEB -1 (column 4)");
    EXPECT_EQ(byId["plant/column2"]->DisplayName, "TEK -1 (column 2)");
    EXPECT_EQ(byId["plant"]->DisplayName, "line1");
    EXPECT_EQ(byId["AI_00"]->Value, TValueKind::Double);
    EXPECT_TRUE(byId["AI_00"]->Engineering);
    EXPECT_EQ(byId["AI_00/raw"]->Value, TValueKind::Int16);
    EXPECT_EQ(byId["AI_00/raw"]->Variable, "AI_00");
    // Writes reach only the outputs and the relay's request.
    for (const TNodePlan& node : nodes) {
        const bool request =
            node.Variable.rfind("DO_", 0) == 0 || node.Variable == "KVTSetOutputRelay";
        EXPECT_EQ(node.Output, request) << node.NodeId;
    }
    // The same rack gives the same identifiers, whatever the prefix or link title.
    const std::vector<TNodePlan> again = PlantNodes(base, "", "other");
    ASSERT_EQ(again.size(), nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(again[i].NodeId, nodes[i].NodeId);
    }
}

TEST(CommandLine, Table) {
    const auto describe = [](const TOpcuaOptions& o) {
        return o.PanelIni + " " + o.Listen + ":" + std::to_string(o.Port) + " " + Join(o.Writable) +
               " anonymous=" + std::to_string(static_cast<int>(o.Anonymous)) +
               " none=" + std::to_string(static_cast<int>(o.SecurityNone)) +
               " stale=" + std::to_string(o.StaleAfter.count());
    };
    CheckCommandLine<TOpcuaOptions>(
        "kvtopcua", ParseCommandLine, describe,
        {
            {{"--panel", "p.INI"}, -1, "p.INI 127.0.0.1:4840  anonymous=0 none=0 stale=3000"},
            {{"--panel", "p.INI", "--listen", "0.0.0.0", "--port", "4841", "--writable", "DO_*",
              "--anonymous", "on", "--security-none", "off", "--stale-after", "500"},
             -1,
             "p.INI 0.0.0.0:4841 DO_*, anonymous=1 none=2 stale=500"},
            {{}, 2, "--panel FILE is required"},
            {{"--panel", "p.INI", "--anonymous", "maybe"}, 2, "--anonymous"},
            {{"--panel", "p.INI", "--port", "0"}, 2, "--port"},
            {{"--panel", "p.INI", "--stale-after", "10"}, 2, "--stale-after"},
            {{"--help"}, 0, "BadNoCommunication"},
        });
}
