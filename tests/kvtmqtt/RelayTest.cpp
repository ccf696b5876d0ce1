// The panel's relay handshake (five reads 100 ms apart) on a mirror: the request travels to the
// plant's machine, its driver switches the relay, and the new state comes back in time.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "Global/Switches.h"
#include "KVTSh.h"
#include "MqttRig.h"
#include "iod_mem/iod_mem.h"
#include "platform/Sleep.h"
#include "tests/support/WholeFile.h"

using namespace rig;

namespace {

// Under ThreadSanitizer every process of the chain runs several times slower, so the
// handshake's five reads 100 ms apart would time the sanitizer, not the relay path. There the
// relay must still follow, only without the deadline.
#if defined(__SANITIZE_THREAD__)
constexpr bool HandshakeTimed = false;
#else
constexpr bool HandshakeTimed = true;
#endif

}  // namespace

TEST(MirrorRelay, PanelHandshakeCompletesThroughTheBroker) {
    TTempDir dir;
    TBroker broker(dir.Path());
    const std::string a = dir / "a", b = dir / "b";
    std::ofstream(dir / "base.ini") << "[Hardware]\r\nZEB-1=0\r\nZAR-1=1\r\nZAL-1=0\r\n";
    const std::string kvtmqtt = BinDir() + "/kvtmqtt";
    TChild simulator(
        {BinDir() + "/kvtsim", "--registry", a, "--base", dir / "base.ini", "--relay-delay", "50"},
        TChild::Log(dir / "kvtsim.log"));
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(a); }));
    TChild publisher({kvtmqtt, "--registry", a, "--port", broker.PortText(), "--prefix", "t/a",
                      "--writable", "KVTSetOutputRelay", "--writable", "DO_*"},
                     TChild::Log(dir / "a.log"));
    TChild mirror({kvtmqtt, "--registry", b, "--port", broker.PortText(), "--mirror", "t/a"},
                  TChild::Log(dir / "b.log"));

    // This process is the panel on machine B.
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(b); }));
    setenv("KVTSH_REGISTRY", b.c_str(), 1);
    ASSERT_EQ(KVTShOpen("test_kvtmqtt_relay"), 0);
    ASSERT_TRUE(WaitFor([] { return iod_mem::GetConnectStatus() == 1; })) << ReadAll(dir / "b.log");
    Global::WriteSignalEnable = Global::ExitButtonEnable = true;
    int waits = 0;
    platform::SetSleepHook([&](std::chrono::milliseconds pause) {
        ++waits;
        std::this_thread::sleep_for(pause);
    });

    for (const bool request : {true, false, true}) {
        waits = 0;
        iod_mem::SetOutputRelay(request);
        if (!HandshakeTimed) {
            EXPECT_TRUE(WaitFor([&] { return iod_mem::GetOutputRelay() == (request ? 1 : 0); }))
                << "the relay did not follow\n"
                << ReadAll(dir / "a.log") << ReadAll(dir / "b.log");
            continue;
        }
        EXPECT_EQ(iod_mem::GetOutputRelay(), request ? 1 : 0)
            << "the relay did not follow within the handshake\n"
            << ReadAll(dir / "a.log") << ReadAll(dir / "b.log");
        EXPECT_LT(waits, 5) << "the last read must have seen the relay follow";
        std::printf("relay %d: followed after %d waits of 100 ms\n", request, waits);
    }
    platform::SetSleepHook({});
    KVTShClose();
}
