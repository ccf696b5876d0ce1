// kvtmodbus in client mode against a station we did not write (pymodbus), and against peers
// that misbehave: the registry stays in step, the link is reported as it is, nothing unmapped
// is written and nothing crashes or hangs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KVTSh.h"
#include "ModbusRig.h"
#include "TRawStation.h"
#include "tests/support/WholeFile.h"

namespace kvtmodbus::test {
namespace {

using TClock = std::chrono::steady_clock;

constexpr const char* Map =
    "DI_000-015 = discrete 0\n"
    "DI_016-019 = discrete 16 inverted\n"
    "DO_000-015 = coil 0\n"
    "AI_00-03 = input 0\n"
    "AI_04 = holding 0\n"
    "KVTSetOutputRelay = coil 16\n"
    "KVTGetOutputRelay = discrete 20\n";

class StationTest : public testing::Test {
  protected:
    void SetUp() override {
        FRegistry = FDir.Path() + "/registry";
        setenv("KVTSH_REGISTRY", FRegistry.c_str(), 1);
        ASSERT_EQ(KVTShOpen("test_kvtmodbus_station"), 0);
    }

    void TearDown() override {
        FBridge = TChild();
        FStation = TStationProcess();
        KVTShClose();
        if (HasFailure()) {
            std::cerr << "kvtmodbus said:\n"
                      << Log() << "station said:\n"
                      << ReadAll(FDir.Path() + "/station.err");
        }
    }

    void StartStation(int port = 0) {
        FStation = TStationProcess(FDir.Path() + "/station.err", port);
        ASSERT_TRUE(FStation.Ready());
    }

    // Writes the configuration for one station at port and starts kvtmodbus on it.
    void StartBridge(int port, const std::string& map = Map, const std::string& extra = "",
                     int pollMs = 20, const std::string& option = "", int timeoutMs = 200) {
        WriteConfig(port, map, extra, pollMs, timeoutMs);
        StartBridgeOn(option);
    }

    void WriteConfig(int port, const std::string& map = Map, const std::string& extra = "",
                     int pollMs = 20, int timeoutMs = 200) {
        WriteAll(Config(), "[General]\nBlinkHz=4\n" + extra + "[plc]\nHost=127.0.0.1\nPort=" +
                               std::to_string(port) + "\nPollMs=" + std::to_string(pollMs) +
                               "\nTimeoutMs=" + std::to_string(timeoutMs) + "\n" + map);
    }

    // kvtmodbus on the configuration file as it stands.
    void StartBridgeOn(const std::string& option = "") {
        std::vector<std::string> argv = {BinDir() + "/kvtmodbus", "--config", Config(),
                                         "--registry", FRegistry};
        if (!option.empty()) {
            argv.push_back(option);
        }
        FBridge = TChild(argv, FDir.Path() + "/kvtmodbus.err");
    }

    std::string Config() const { return FDir.Path() + "/Modbus.ini"; }

    bool Logged(const std::string& text, std::chrono::milliseconds limit = 10s) {
        return WaitFor([&] { return Log().find(text) != std::string::npos; }, limit);
    }

    // How often the log holds text.
    int Count(const std::string& text) {
        const std::string log = Log();
        int count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    std::string Log() { return ReadAll(FDir.Path() + "/kvtmodbus.err"); }

    // Waits for the indicator to turn `turns` times: each turn needs a cycle completed in its
    // phase, so this is several cycles of the bridge, however fast or slow the machine is.
    static bool IndicatorTurns(int turns) {
        for (int i = 0; i < turns; ++i) {
            const int32_t was = Read("KVTConnectIndikator");
            if (!WaitFor([&] { return Read("KVTConnectIndikator") != was; }, 3s)) {
                return false;
            }
        }
        return true;
    }

    // Reads the bridge's status lines (-v) until one tells of at least `failed` failed cycles.
    bool FailedCycles(int failed) {
        return WaitFor(
            [&] {
                const std::string line = FBridge.ReadLine(2s);
                const auto at = line.find(" failed");
                if (at == std::string::npos) {
                    return false;
                }
                const auto start = line.rfind(' ', at - 1);
                return std::atoi(line.c_str() + start + 1) >= failed;
            },
            10s);
    }

    bool LinkUp(std::chrono::milliseconds limit = 10s) {
        return WaitFor([] { return Read("KVTConnectStatus") == 1; }, limit);
    }

    bool LinkDown(std::chrono::milliseconds limit = 10s) {
        return WaitFor([] { return Read("KVTConnectStatus") == 0; }, limit);
    }

    // The coils the station was written since the last call, as "co:N=V" words.
    std::vector<std::string> Writes() {
        std::istringstream reply(FStation.Command("writes"));
        std::vector<std::string> words;
        std::string word;
        reply >> word;  // "writes"
        while (reply >> word) {
            words.push_back(word);
        }
        return words;
    }

    TTempDir FDir;
    std::string FRegistry;
    TStationProcess FStation;
    TChild FBridge;
};

TEST_F(StationTest, KeepsRegistryAndStationInStep) {
    StartStation();
    FStation.Command("set di 0 1 0 1");
    FStation.Command("set di 16 1 0");
    FStation.Command("set ir 0 100 65535 32767");
    FStation.Command("set hr 0 32768");
    FStation.Command("set co 20 1");  // not mapped: must stay as it is
    Write("DO_002", 1);               // set before the connection: sent with everything else
    StartBridge(FStation.Port());
    ASSERT_TRUE(LinkUp());

    // Inputs, inverted ones and signed 16-bit registers.
    EXPECT_TRUE(WaitFor([] { return Read("DI_002") == 1; }));
    EXPECT_EQ(Read("DI_000"), 1);
    EXPECT_EQ(Read("DI_001"), 0);
    EXPECT_EQ(Read("DI_016"), 0);
    EXPECT_EQ(Read("DI_017"), 1);
    EXPECT_EQ(Read("AI_00"), 100);
    EXPECT_EQ(Read("AI_01"), -1);
    EXPECT_EQ(Read("AI_02"), 32767);
    EXPECT_EQ(Read("AI_04"), -32768);

    // After the connection the coils were read back: only the one that differs was written.
    EXPECT_EQ(FStation.Command("get co 0 21"), "co 0 0 0 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1");
    EXPECT_EQ(Writes(), std::vector<std::string>{"co:2=1"});

    // A change in the station reaches the registry; one in the registry reaches the coil, alone.
    FStation.Command("set di 5 1");
    EXPECT_TRUE(WaitFor([] { return Read("DI_005") == 1; }));
    Write("DO_009", 1);
    EXPECT_TRUE(WaitFor([&] { return FStation.Command("get co 9 1") == "co 9 1"; }));
    ASSERT_TRUE(IndicatorTurns(2));  // several cycles: nothing unchanged is written again
    EXPECT_EQ(Writes(), std::vector<std::string>{"co:9=1"});

    // While the link is up the indicator blinks.
    EXPECT_TRUE(WaitFor([] { return Read("KVTConnectIndikator") == 1; }, 3s));
    EXPECT_TRUE(WaitFor([] { return Read("KVTConnectIndikator") == 0; }, 3s));
    EXPECT_TRUE(WaitFor([] { return Read("KVTConnectIndikator") == 1; }, 3s));

    // The end: exit 0, the link reported down.
    EXPECT_EQ(FBridge.Stop(SIGTERM), 0);
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    EXPECT_EQ(Read("KVTConnectIndikator"), 0);
    EXPECT_EQ(FStation.Command("get co 9 1"), "co 9 1");  // SafeOutputsOnExit is off
}

// A clicked output goes out as soon as the registry tells of the change, not at the next poll
// ten seconds later; the bridge's own input writes do not make it write anything.
TEST_F(StationTest, AnOutputChangeGoesOutBeforeTheNextPoll) {
    StartStation();
    StartBridge(FStation.Port(), Map, "", 10000);
    ASSERT_TRUE(LinkUp());
    Writes();  // those after the connection
    Write("DO_003", 1);
    EXPECT_TRUE(WaitFor([&] { return FStation.Command("get co 3 1") == "co 3 1"; }, 5s));
    EXPECT_EQ(Writes(), std::vector<std::string>{"co:3=1"});
}

// The panel's relay handshake: write the request, then up to five reads 100 ms apart.
TEST_F(StationTest, RelayHandshakeCompletesThroughTheStation) {
    StartStation();
    FStation.Command("follow 16 20 30");  // the relay picks up 30 ms after its coil
    StartBridge(FStation.Port());
    ASSERT_TRUE(LinkUp());
    for (const int request : {1, 0, 1}) {
        Write("KVTSetOutputRelay", request);
        // Within the panel's five reads 100 ms apart.
        EXPECT_TRUE(WaitFor([&] { return Read("KVTGetOutputRelay") == request; }, 500ms))
            << "request " << request << " not followed within 500 ms";
    }
}

TEST_F(StationTest, StationKilledAndRestarted) {
    StartStation();
    const int port = FStation.Port();
    StartBridge(port);
    ASSERT_TRUE(LinkUp());
    Write("DO_001", 1);
    ASSERT_TRUE(WaitFor([&] { return FStation.Command("get co 1 1") == "co 1 1"; }));

    FStation.Process().Stop(SIGKILL);
    const auto killed = TClock::now();
    ASSERT_TRUE(LinkDown());
    std::cout
        << "link reported down "
        << std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - killed).count()
        << " ms after the station was killed\n";
    EXPECT_EQ(Read("KVTConnectIndikator"), 0);
    EXPECT_NE(Log().find("[plc] down after 3 failed cycles"), std::string::npos);

    // A change made while the station is away goes out when it is back, with every other output.
    Write("DO_003", 1);
    StartStation(port);  // a fresh station: every coil 0
    const auto restarted = TClock::now();
    ASSERT_TRUE(LinkUp());
    std::cout
        << "link up again "
        << std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - restarted).count()
        << " ms after the station was restarted\n";
    EXPECT_TRUE(WaitFor([&] { return FStation.Command("get co 0 4") == "co 0 0 1 0 1"; }));
    EXPECT_NE(Log().find("[plc] connected to 127.0.0.1:" + std::to_string(port)),
              std::string::npos);
}

// A restart (an upgrade, say) that finds the coils as the registry wants them writes nothing,
// so no output pulses; with SafeOutputsOnExit the orderly end writes 0, and then the restart
// has to switch the outputs on again.
TEST_F(StationTest, ARestartWritesOnlyWhatDiffers) {
    StartStation();
    StartBridge(FStation.Port());
    ASSERT_TRUE(LinkUp());
    Write("DO_001", 1);
    Write("KVTSetOutputRelay", 1);
    ASSERT_TRUE(WaitFor([&] { return FStation.Command("get co 16 1") == "co 16 1"; }));
    ASSERT_TRUE(WaitFor([&] { return FStation.Command("get co 1 1") == "co 1 1"; }));
    ASSERT_EQ(FBridge.Stop(SIGTERM), 0);
    Writes();

    StartBridgeOn();
    ASSERT_TRUE(LinkUp());
    ASSERT_TRUE(WaitFor([] { return Read("KVTConnectIndikator") == 1; }, 3s));
    EXPECT_EQ(Writes(), std::vector<std::string>{});
    ASSERT_EQ(FBridge.Stop(SIGTERM), 0);

    StartBridge(FStation.Port(), Map, "SafeOutputsOnExit=1\n");
    ASSERT_TRUE(LinkUp());
    ASSERT_EQ(FBridge.Stop(SIGTERM), 0);
    StartBridgeOn();
    ASSERT_TRUE(LinkUp());
    EXPECT_TRUE(WaitFor([&] { return FStation.Command("get co 16 1") == "co 16 1"; }));
    std::vector<std::string> pulse;
    for (int coil = 0; coil <= 16; ++coil) {
        pulse.push_back("co:" + std::to_string(coil) + "=0");
    }
    pulse.insert(pulse.end(), {"co:1=1", "co:16=1"});
    EXPECT_EQ(Writes(), pulse);
}

// An output the station refuses is that output's problem: the link stays up, the inputs flow,
// the other outputs go out, and the refused one is tried again about once a second, logged once.
TEST_F(StationTest, ARefusedOutputKeepsTheLinkUp) {
    StartStation();
    FStation.Command("refuse 3 1");
    Write("DO_001", 1);
    Write("DO_003", 1);
    // Both go out in one request at the connect: the station refuses it for coil 3.
    StartBridge(FStation.Port(), Map, "", 20, "-v");
    ASSERT_TRUE(LinkUp());
    EXPECT_TRUE(WaitFor([&] { return FStation.Command("get co 0 4") == "co 0 0 1 0 0"; }));
    FStation.Command("set di 5 1");
    EXPECT_TRUE(WaitFor([] { return Read("DI_005") == 1; }));
    std::string status;
    EXPECT_TRUE(WaitFor(
        [&] {
            status = FBridge.ReadLine(2s);
            return status.find("refused: coil 3 (DO_003)") != std::string::npos;
        },
        10s))
        << status;
    ASSERT_TRUE(WaitFor([&] { return std::stoi(FStation.Command("refused").substr(8)) >= 3; }));
    EXPECT_EQ(Read("KVTConnectStatus"), 1);
    EXPECT_EQ(Count("exception 4 (Slave device or server failure) writing 1 to coil 3 (DO_003)"),
              1);
    // Once a second, not once a cycle: over eight turns of the indicator (at least eight
    // cycles, about a second and fifty cycles here) a few refusals at most.
    const int refused = std::stoi(FStation.Command("refused").substr(8));
    ASSERT_TRUE(IndicatorTurns(8));
    EXPECT_LE(std::stoi(FStation.Command("refused").substr(8)) - refused, 3);

    // Switched off on the panel, it is taken at once; switched on again once the station takes it.
    Write("DO_003", 0);
    EXPECT_TRUE(Logged("[plc] coil 3 (DO_003) no longer refused"));
    FStation.Command("refuse 3 0");
    Writes();
    Write("DO_003", 1);
    EXPECT_TRUE(WaitFor([&] { return FStation.Command("get co 3 1") == "co 3 1"; }));
    EXPECT_EQ(Log().find("link down"), std::string::npos);
}

// A station that answers correctly but too slowly, or in the name of another unit, is not live:
// the link goes down and the indicator stops.
TEST_F(StationTest, SlowOrForeignAnswersAreNotLive) {
    const struct {
        const char* Name;
        bool Rtu;
        int ByteDelayMs;
        int UnitOffset;
        int TimeoutMs;
        const char* Map;
    } cases[] = {
        // Each byte within the time-out, the whole answer far beyond it.
        {"drip", false, 190, 0, 200, "DI_000-007 = discrete 0\n"},
        {"drip over RTU", true, 190, 0, 200, "DI_000-007 = discrete 0\n"},
        // Each answer within its time-out, the cycle of three far beyond LossAfter polls.
        {"slow cycle", false, 60, 0, 1000,
         "DI_000-007 = discrete 0\nDI_010-017 = discrete 10\nDI_020-027 = discrete 20\n"},
        {"another unit", false, 0, 1, 200, "DI_000-007 = discrete 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TChild> socat;
        std::unique_ptr<TRawStation> station;
        if (c.Rtu) {
            const std::string stationSide = FDir.Path() + "/ttyStation";
            const std::string bridgeSide = FDir.Path() + "/ttyBridge";
            socat = std::make_unique<TChild>(
                std::vector<std::string>{"/usr/bin/socat", "pty,raw,echo=0,link=" + stationSide,
                                         "pty,raw,echo=0,link=" + bridgeSide},
                FDir.Path() + "/socat.err");
            ASSERT_TRUE(WaitFor([&] {
                return access(stationSide.c_str(), F_OK) == 0 &&
                       access(bridgeSide.c_str(), F_OK) == 0;
            }));
            station = std::make_unique<TRawStation>(stationSide);
            WriteAll(Config(), "[General]\nBlinkHz=4\n[line]\nDevice=" + bridgeSide +
                                   "\nBaud=19200\nParity=N\nPollMs=20\nTimeoutMs=" +
                                   std::to_string(c.TimeoutMs) + "\n" + c.Map);
            StartBridgeOn();
        } else {
            station = std::make_unique<TRawStation>();
            StartBridge(station->Port(), c.Map, "", 20, "", c.TimeoutMs);
        }
        ASSERT_TRUE(LinkUp(15s));
        EXPECT_TRUE(WaitFor([] { return Read("DI_007") == 1; }));
        EXPECT_TRUE(WaitFor([] { return Read("KVTConnectIndikator") == 0; }, 3s));
        EXPECT_TRUE(WaitFor([] { return Read("KVTConnectIndikator") == 1; }, 3s));
        station->ByteDelayMs.store(c.ByteDelayMs);
        station->UnitOffset.store(c.UnitOffset);
        EXPECT_TRUE(LinkDown());
        EXPECT_EQ(Read("KVTConnectIndikator"), 0);
        EXPECT_TRUE(Logged("link down: ["));
        // Down it stays while the fault lasts: the bridge asks on, and the link stays down.
        const int answered = station->Answered.load();
        EXPECT_TRUE(WaitFor([&] { return station->Answered.load() >= answered + 2; }, 15s));
        EXPECT_EQ(Read("KVTConnectStatus"), 0);
        EXPECT_EQ(FBridge.Stop(SIGTERM), 0);
        std::remove((FDir.Path() + "/kvtmodbus.err").c_str());
    }
}

// A station or gateway that sends an answer twice leaves a copy on the connection, of the same
// function and size as the next request's answer: it must never be taken for that answer.
TEST_F(StationTest, ADuplicatedAnswerIsNeverTakenForTheNextOne) {
    TRawStation station;
    StartBridge(station.Port(), "AI_00-03 = input 0\nAI_08-11 = input 100\n");
    ASSERT_TRUE(LinkUp(15s));
    ASSERT_TRUE(WaitFor([] { return Read("AI_00") == 1000 && Read("AI_08") == 1100; }));
    station.DuplicateEvery.store(50);
    int swapped = 0;
    const bool duplicated = WaitFor(
        [&] {
            // Each block holds its own values whatever came twice.
            if (Read("AI_00") != 1000 || Read("AI_03") != 1003 || Read("AI_08") != 1100 ||
                Read("AI_11") != 1103) {
                ++swapped;
            }
            return station.Duplicated.load() >= 10;
        },
        20s);
    ASSERT_TRUE(duplicated);
    EXPECT_EQ(swapped, 0);
    EXPECT_EQ(Read("KVTConnectStatus"), 1);  // one dropped cycle in fifty keeps the link up
    EXPECT_TRUE(Logged("an answer to another request"));
    EXPECT_EQ(Count("an answer to another request"), 1);  // then counted, not logged again
    EXPECT_EQ(FBridge.Stop(SIGTERM), 0);
}

// The map's own variables are made when the registry lacks them (as after a reboot, when the
// first program made a standard registry), and --check names them beforehand.
TEST_F(StationTest, MakesTheVariablesItMaps) {
    StartStation();
    FStation.Command("set di 30 1");
    FStation.Command("set ir 30 65535");
    const std::string map = std::string(Map) + "Door.Open = discrete 30\nSpeed = input 30\n";
    StartBridge(FStation.Port(), map);
    ASSERT_TRUE(LinkUp());
    EXPECT_TRUE(WaitFor([] { return Read("Door.Open") == 1 && Read("Speed") == -1; }));
    EXPECT_EQ(Count("created Door.Open (byte), Speed (analog): the map names them"), 1);
    ASSERT_EQ(FBridge.Stop(SIGTERM), 0);

    // Once they are there, a restart makes nothing.
    StartBridgeOn();
    ASSERT_TRUE(LinkUp());
    EXPECT_EQ(FBridge.Stop(SIGTERM), 0);
    EXPECT_EQ(Count("created "), 1);

    TChild check({BinDir() + "/kvtmodbus", "--check", "--config", Config()},
                 FDir.Path() + "/check.err");
    EXPECT_EQ(check.ReadLine(10s), Config() + ": 1 station(s), 45 variable(s) mapped");
    EXPECT_EQ(check.ReadLine(10s),
              "created at start where the registry lacks them: Door.Open (byte), Speed (analog)");
    EXPECT_EQ(check.Stop(0, 10s), 0);
}

// More stations than one process can watch are refused before anything starts, naming the
// first station beyond the limit; under a lower ulimit -n the limit is lower.
TEST_F(StationTest, TooManyStationsAreRefusedWithTheirLine) {
    std::string text;
    for (int i = 0; i < 961; ++i) {
        text += "[s" + std::to_string(i) + "]\nHost=127.0.0.1\nV" + std::to_string(i) +
                " = discrete 0\n";
    }
    WriteAll(Config(), text);
    TChild check({BinDir() + "/kvtmodbus", "--check", "--config", Config()},
                 FDir.Path() + "/kvtmodbus.err");
    EXPECT_EQ(check.Stop(0, 30s), 2);
    EXPECT_TRUE(Logged(Config() + ":2881: [s960]: one bridge serves at most 960 stations"));
    EXPECT_NE(Log().find("select()"), std::string::npos);

    std::remove((FDir.Path() + "/kvtmodbus.err").c_str());
    text.clear();
    for (int i = 0; i < 8; ++i) {
        text += "[s" + std::to_string(i) + "]\nHost=127.0.0.1\nDI_00" + std::to_string(i) +
                " = discrete 0\n";
    }
    WriteAll(Config(), text);
    TChild run({"/usr/bin/prlimit", "--nofile=70", BinDir() + "/kvtmodbus", "--config", Config(),
                "--registry", FRegistry},
               FDir.Path() + "/kvtmodbus.err");
    EXPECT_EQ(run.Stop(0, 30s), 2);
    EXPECT_EQ(Log(), Config() +
                         ":19: [s6]: one bridge serves at most 6 stations: each holds a "
                         "descriptor, and this process may open only 70 files (ulimit -n, "
                         "LimitNOFILE=), less 64 for its own files\n");
}

// A connection whose descriptor select() cannot take is closed, not handed to libmodbus (which
// would abort): here every descriptor below the limit is taken before kvtmodbus starts.
TEST_F(StationTest, NoDescriptorBeyondSelectReachesLibmodbus) {
    StartStation();
    WriteConfig(FStation.Port());
    const std::string fill =
        "import os, resource, sys\n"
        "resource.setrlimit(resource.RLIMIT_NOFILE, (2048, 2048))\n"
        "fd = os.open('/dev/null', os.O_RDONLY)\n"
        "for n in range(3, 1030):\n"
        "    if n != fd: os.dup2(fd, n)\n"
        "os.execv(sys.argv[1], sys.argv[1:])\n";
    FBridge = TChild({"/usr/bin/python3", "-c", fill, BinDir() + "/kvtmodbus", "--config", Config(),
                      "--registry", FRegistry, "-v"},
                     FDir.Path() + "/kvtmodbus.err");
    EXPECT_TRUE(Logged("which libmodbus cannot watch (select()); too many files are open"));
    EXPECT_TRUE(FailedCycles(5));
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    EXPECT_EQ(FBridge.Stop(SIGTERM), 0);
}

TEST_F(StationTest, ProtocolExceptionsFailTheCycle) {
    StartStation();
    // The station has 256 objects per table: discrete 300 does not exist.
    StartBridge(FStation.Port(), std::string(Map) + "DI_100 = discrete 300\n", "", 20, "-v");
    ASSERT_TRUE(WaitFor([&] {
        return Log().find("[plc] exception 2 (Illegal data address) reading discrete 300") !=
               std::string::npos;
    }));
    EXPECT_TRUE(FailedCycles(5));
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    // Inputs of a failed cycle are not stored.
    EXPECT_EQ(Read("DI_000"), 0);
    EXPECT_EQ(FBridge.Stop(SIGTERM), 0);

    // Busy: the link goes down, and comes back when the station answers again.
    StartBridge(FStation.Port());
    ASSERT_TRUE(LinkUp());
    FStation.Command("busy 1");
    ASSERT_TRUE(LinkDown());
    EXPECT_NE(Log().find("exception 6 (Slave device or server is busy) reading"),
              std::string::npos);
    FStation.Command("busy 0");
    EXPECT_TRUE(LinkUp());
}

TEST_F(StationTest, SafeOutputsOnExit) {
    StartStation();
    StartBridge(FStation.Port(), Map, "SafeOutputsOnExit=1\n");
    ASSERT_TRUE(LinkUp());
    Write("DO_001", 1);
    Write("KVTSetOutputRelay", 1);
    ASSERT_TRUE(WaitFor([&] { return FStation.Command("get co 16 1") == "co 16 1"; }));
    ASSERT_TRUE(WaitFor([&] { return FStation.Command("get co 1 1") == "co 1 1"; }));
    Writes();
    EXPECT_EQ(FBridge.Stop(SIGTERM), 0);
    EXPECT_EQ(FStation.Command("get co 0 17"), "co 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    for (const auto& write : Writes()) {
        EXPECT_EQ(write.back(), '0') << write;
    }
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    EXPECT_EQ(Read("DO_001"), 1);  // the registry keeps the operator's request
}

// Peers that are not stations at all: one that never answers, one that answers garbage.
TEST_F(StationTest, SilentAndGarbagePeers) {
    for (const bool garbage : {false, true}) {
        SCOPED_TRACE(garbage ? "garbage" : "silent");
        int port = 0;
        const int listening = ListenLoopback(port);
        std::atomic<bool> stop{false};
        std::thread peer([&] {
            std::vector<int> clients;
            while (!stop.load()) {
                pollfd ready{listening, POLLIN, 0};
                if (poll(&ready, 1, 20) > 0) {
                    clients.push_back(accept(listening, nullptr, nullptr));
                }
                for (const int client : clients) {
                    pollfd in{client, POLLIN, 0};
                    char request[300];
                    if (garbage && poll(&in, 1, 0) > 0 &&
                        read(client, request, sizeof request) > 0) {
                        // A frame of the right shape with nonsense in it, then plain noise.
                        const unsigned char noise[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x01,
                                                       0x81, 0x7F, 0xDE, 0xAD, 0xBE, 0xEF};
                        (void)!write(client, noise, sizeof noise);
                    }
                }
            }
            for (const int client : clients) {
                close(client);
            }
        });
        Write("DO_000", 1);
        StartBridge(port, Map, "", 20, "-v");
        EXPECT_TRUE(
            Logged(garbage ? "[plc] reading" : "Connection timed out"));  // it asked, in vain
        EXPECT_TRUE(FailedCycles(5));
        EXPECT_EQ(Read("KVTConnectStatus"), 0);
        EXPECT_EQ(FBridge.Stop(SIGTERM, 5s), 0);  // ends in time, and cleanly
        EXPECT_EQ(Read("KVTConnectStatus"), 0);
        EXPECT_NE(Log().find(garbage ? "[plc] reading" : "Connection timed out"),
                  std::string::npos);
        stop.store(true);
        peer.join();
        close(listening);
    }
}

// RTU: the same bridge over a serial line, here a pseudo-terminal pair made by socat (which
// refuses parity, so the line runs 8N1).
TEST_F(StationTest, RtuThroughAPseudoTerminalPair) {
    const std::string stationSide = FDir.Path() + "/ttyStation";
    const std::string bridgeSide = FDir.Path() + "/ttyBridge";
    TChild socat({"/usr/bin/socat", "pty,raw,echo=0,link=" + stationSide,
                  "pty,raw,echo=0,link=" + bridgeSide},
                 FDir.Path() + "/socat.err");
    ASSERT_TRUE(WaitFor([&] {
        return access(stationSide.c_str(), F_OK) == 0 && access(bridgeSide.c_str(), F_OK) == 0;
    }));
    // Units 1 and 2 on the one line (one process image answers for both).
    FStation = TStationProcess(FDir.Path() + "/station.err", 0, stationSide, "1,2");
    ASSERT_TRUE(FStation.Ready());
    FStation.Command("set di 0 0 1");
    FStation.Command("set ir 0 1234");
    const std::string config = FDir.Path() + "/Modbus.ini";
    WriteAll(config, "[line1]\nDevice=" + bridgeSide +
                         "\nBaud=19200\nParity=N\nUnitId=1\nPollMs=20\nTimeoutMs=500\n"
                         "DI_000-015 = discrete 0\nDO_000-007 = coil 0\nAI_00 = input 0\n"
                         "[line1b]\nDevice=" +
                         bridgeSide +
                         "\nBaud=19200\nParity=N\nUnitId=2\nPollMs=20\nTimeoutMs=500\n"
                         "DI_032-035 = discrete 40\nDO_008 = coil 9\n");
    FBridge = TChild({BinDir() + "/kvtmodbus", "--config", config, "--registry", FRegistry},
                     FDir.Path() + "/kvtmodbus.err");
    ASSERT_TRUE(LinkUp(15s));
    EXPECT_TRUE(WaitFor([] { return Read("DI_001") == 1 && Read("AI_00") == 1234; }));
    Write("DO_006", 1);
    EXPECT_TRUE(WaitFor([&] { return FStation.Command("get co 6 1") == "co 6 1"; }));
    FStation.Command("set di 3 1");
    EXPECT_TRUE(WaitFor([] { return Read("DI_003") == 1; }));
    // The second station on the same line takes its turn without garbling the first's frames.
    FStation.Command("set di 41 1");
    EXPECT_TRUE(WaitFor([] { return Read("DI_033") == 1; }));
    Write("DO_008", 1);
    EXPECT_TRUE(WaitFor([&] { return FStation.Command("get co 9 1") == "co 9 1"; }));
    EXPECT_EQ(Log().find("failed"), std::string::npos);
    EXPECT_EQ(FBridge.Stop(SIGTERM), 0);
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
}

TEST_F(StationTest, OneDriverPerRegistryAndALostRegistryEndsIt) {
    StartStation();
    StartBridge(FStation.Port());
    ASSERT_TRUE(LinkUp());
    // A second driver on the same registry is refused before it writes anything.
    TChild second(
        {BinDir() + "/kvtmodbus", "--config", FDir.Path() + "/Modbus.ini", "--registry", FRegistry},
        FDir.Path() + "/second.err");
    EXPECT_EQ(second.Stop(0, 10s), 4);
    EXPECT_NE(ReadAll(FDir.Path() + "/second.err").find("another driver already keeps"),
              std::string::npos);
    EXPECT_EQ(Read("KVTConnectStatus"), 1);

    // The registry file removed under it: it ends with exit 3 instead of driving a ghost.
    ASSERT_EQ(std::remove(FRegistry.c_str()), 0);
    EXPECT_EQ(FBridge.Stop(0, 10s), 3);
    EXPECT_NE(Log().find("was removed, replaced or cut short; ending"), std::string::npos);
}

TEST_F(StationTest, ConfigurationFaultsEndWithExit2) {
    const std::string config = FDir.Path() + "/Bad.ini";
    WriteAll(config,
             "[plc]\nHost=127.0.0.1\nDI_000 = discrete 0\nDI_000 = coil 5\nNoSuch = coil 9\n");
    TChild run({BinDir() + "/kvtmodbus", "--config", config, "--registry", FRegistry},
               FDir.Path() + "/kvtmodbus.err");
    EXPECT_EQ(run.Stop(0, 10s), 2);
    EXPECT_EQ(Log(), config + ":4: DI_000 is already mapped on line 3\n");

    // The shipped example is free of faults.
    std::remove((FDir.Path() + "/kvtmodbus.err").c_str());
    TChild example({BinDir() + "/kvtmodbus", "--check", "--config",
                    SourceDir() + "/examples/plant/config/Modbus.ini"},
                   FDir.Path() + "/kvtmodbus.err");
    EXPECT_EQ(example.Stop(0, 10s), 0);
    EXPECT_EQ(Log(), "");
}

}  // namespace
}  // namespace kvtmodbus::test
