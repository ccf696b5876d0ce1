// The link as the panel shows it when the registry's driver dies and comes back, and when the
// registry file is taken away and a new one appears.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KVTSh.h"
#include "iod_mem/iod_mem.h"
#include "iod_spoj/TConnectControl.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TPel.h"
#include "iod_u/TThreadStav.h"
#include "tests/live/LiveRig.h"
#include "tests/support/BinDir.h"
#include "tests/support/TChild.h"

namespace {

using Lines = std::vector<std::string>;

std::string Tool(const char* name) {
    return BinDir() + "/" + name;
}

int RunTool(std::vector<std::string> args) {
    return TChild(std::move(args)).Wait();
}

std::string RegistryPath() {
    char path[KVTSH_PATH_MAX];
    return KVTShRegistryPath(path, sizeof path) > 0 ? path : "";
}

class RegistryLinkTest : public testing::Test {
  protected:
    RegistryLinkTest() : FRig(TLiveRig::TConfig{}) {
        FRig.StopWorkers();  // the test runs the passes itself
        TLiveRig::Write("KVTConnectStatus", 1);
        TLiveRig::Write("KVTConnectIndikator", 1);
        FRig.MarkLog();
    }
    void TearDown() override {
        FDriver.Kill();
        if (FDriverRan) {
            // The other tests want a registry that never had a driver: only a new file is one,
            // since the lease's record cannot be written back.
            const std::string path = RegistryPath();
            const std::string next = path + ".next";
            ASSERT_EQ(RunTool({Tool("kvt"), "--registry", next, "create"}), 0);
            std::filesystem::rename(next, path);
            EXPECT_TRUE(PassUntil([&] { return Count("Registry reattached: " + path) == 1; }));
        }
    }

    // The monitor's pass and the first input module's pass, as the workers would run them.
    void Pass() {
        iod_spoj::ConnectControl.load()->UpdateLamp();
        In().FThread->UpdateLamps();
    }
    bool PassUntil(const std::function<bool()>& done) {
        return PumpUntil([&] {
            Pass();
            return done();
        });
    }
    std::string Connect() const { return ColourOf(iod_u::LinkPanel->FConnectLamp); }
    iod_u::TIOBlock& In() { return *FRig.Form().InputBlocks[0]; }
    long Count(const std::string& line) const {
        const Lines log = FRig.LogSince();
        return std::count(log.begin(), log.end(), line);
    }
    void StartDriver() {
        FDriver = TChild({Tool("kvtsim"), "--blink", "0", "--toggle-rate", "0"});
        FDriverRan = true;
        ASSERT_TRUE(FDriver.Running());
    }

    TLiveRig FRig;
    TChild FDriver;
    bool FDriverRan = false;
};

TEST_F(RegistryLinkTest, ADeadDriverShowsAsLinkDownUntilADriverIsBack) {
    StartDriver();
    ASSERT_TRUE(PassUntil([&] { return KVTShDriverState() == KVTSH_DRIVER_PRESENT; }));
    ASSERT_TRUE(PassUntil([&] { return Connect() == "yellow"; })) << Connect();
    ASSERT_NE(iod_mem::GetConnectStatusShared(), 0);  // the workers' shared answer: link up

    FDriver.Kill();  // the plant's last values stay in the registry, status 1 included
    ASSERT_TRUE(PassUntil([&] { return Connect() == "red"; })) << Connect();
    EXPECT_TRUE(PassUntil([] { return iod_mem::GetConnectStatusShared() == 0; }));
    EXPECT_EQ(TLiveRig::Read("KVTConnectStatus"), 1);
    Pass();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ColourOf(In().FLamps[i]), "gray") << "lamp " << i;
    }
    EXPECT_EQ(Count("Registry driver gone"), 1) << "once, however many passes see it";

    StartDriver();
    ASSERT_TRUE(PassUntil([&] { return Connect() == "yellow"; })) << Connect();
    EXPECT_TRUE(PassUntil([] { return iod_mem::GetConnectStatusShared() != 0; }));
    Pass();
    EXPECT_EQ(Count("Registry driver back"), 1);
    EXPECT_EQ(Count("Registry driver gone"), 1);
}

TEST_F(RegistryLinkTest, ALostRegistryFileShowsAsLinkDownAndANewOneIsFollowed) {
    const std::string path = RegistryPath();
    ASSERT_TRUE(PassUntil([&] { return Connect() == "yellow"; })) << Connect();
    std::filesystem::remove(path);
    ASSERT_TRUE(PassUntil([&] { return Connect() == "red"; })) << Connect();
    const std::string lost = "Registry lost: " + path + " was removed, replaced or cut short";
    ASSERT_TRUE(PassUntil([&] { return Count(lost) == 1; }));
    EXPECT_EQ(Count("Registry not reattached: " + path + ": no registry file there"), 1);

    // A new registry appears whole, as a program makes it; the panel shows its values.
    const std::string next = path + ".next";
    ASSERT_EQ(RunTool({Tool("kvt"), "--registry", next, "create"}), 0);
    ASSERT_EQ(RunTool({Tool("kvt"), "--registry", next, "set", "KVTConnectStatus=1",
                       "KVTConnectIndikator=0"}),
              0);
    std::filesystem::rename(next, path);
    ASSERT_TRUE(PassUntil([&] { return Count("Registry reattached: " + path) == 1; }));
    ASSERT_TRUE(PassUntil([&] { return Connect() == "gray"; })) << Connect();
    EXPECT_EQ(Count(lost), 1);
}

}  // namespace
