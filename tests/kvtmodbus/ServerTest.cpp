// kvtmodbus --serve: the registry as a Modbus TCP server, seen by a client we did not write
// (pymodbus) and by a peer that sends malformed and oversized frames.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "KVTSh.h"
#include "ModbusRig.h"
#include "tests/support/WholeFile.h"

namespace kvtmodbus::test {
namespace {

class ServerTest : public testing::Test {
  protected:
    void SetUp() override {
        FRegistry = FDir.Path() + "/registry";
        setenv("KVTSH_REGISTRY", FRegistry.c_str(), 1);
        ASSERT_EQ(KVTShOpen("test_kvtmodbus_server"), 0);
        ASSERT_GE(KVTShCreateVar("Press.Force", KVTSH_KIND_ANALOG), 0);
        ASSERT_GE(KVTShCreateVar("Press.Mode", KVTSH_KIND_BYTE), 0);
    }

    void TearDown() override {
        FServer = TChild();
        KVTShClose();
        if (HasFailure()) {
            std::cerr << "kvtmodbus said:\n" << Log();
        }
    }

    std::string Log() { return ReadAll(FDir.Path() + "/kvtmodbus.err"); }

    // Starts the server on a free port with the given --writable patterns; returns the port.
    int StartServer(const std::vector<std::string>& writable) {
        std::vector<std::string> argv = {BinDir() + "/kvtmodbus", "--serve", "127.0.0.1:0",
                                         "--registry", FRegistry};
        for (const auto& glob : writable) {
            argv.insert(argv.end(), {"--writable", glob});
        }
        FServer = TChild(argv, FDir.Path() + "/kvtmodbus.err");
        int port = 0;
        const std::string marker = "serving the registry on 127.0.0.1:";
        WaitFor([&] {
            const std::string log = Log();
            const auto at = log.find(marker);
            if (at != std::string::npos) {
                port = std::atoi(log.c_str() + at + marker.size());
            }
            return port > 0;
        });
        return port;
    }

    TChild Client(int port) {
        const char* script = std::getenv("OMNI_CLIENT_SCRIPT");
        return TChild({"/usr/bin/python3", script ? script : "client.py", std::to_string(port)},
                      FDir.Path() + "/client.err");
    }

    static std::string Ask(TChild& client, const std::string& command) {
        client.WriteLine(command);
        return client.ReadLine(30s);  // Python starts slowly on a loaded machine
    }

    TTempDir FDir;
    std::string FRegistry;
    TChild FServer;
};

TEST_F(ServerTest, ReadsTheRegistryAndRefusesWrites) {
    Write("DI_003", 1);
    Write("DO_005", 1);
    Write("AI_02", -5);
    Write("AI_255", 32767);
    Write("KVTConnectStatus", 1);
    Write("KVTGetOutputRelay", 1);
    Write("Press.Force", -300);
    Write("Press.Mode", 7);
    const int port = StartServer({});
    ASSERT_GT(port, 0);
    TChild client = Client(port);

    EXPECT_EQ(Ask(client, "rd 0 8"), "0 0 0 1 0 0 0 0");
    EXPECT_EQ(Ask(client, "rc 0 8"), "0 0 0 0 0 1 0 0");
    EXPECT_EQ(Ask(client, "ri 2 1"), "65531");
    EXPECT_EQ(Ask(client, "ri 255 1"), "32767");
    // The link and relay variables, then the created variables in identifier order.
    EXPECT_EQ(Ask(client, "rh 0 6"), "1 0 0 1 65236 7");
    // Past the end of a table.
    EXPECT_EQ(Ask(client, "rd 250 7"), "exception 2");
    EXPECT_EQ(Ask(client, "ri 256 1"), "exception 2");
    EXPECT_EQ(Ask(client, "rh 5 2"), "exception 2");

    // Without --writable every write is refused, and nothing changes.
    EXPECT_EQ(Ask(client, "wc 5 0"), "exception 1");
    EXPECT_EQ(Ask(client, "whs 0 0 1"), "exception 1");
    EXPECT_EQ(Read("DO_005"), 1);
    EXPECT_EQ(Read("KVTConnectStatus"), 1);
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

TEST_F(ServerTest, WritesOnlyWhatIsAllowed) {
    const int port = StartServer({"DO_*", "Press.*"});
    ASSERT_GT(port, 0);
    TChild first = Client(port);
    TChild second = Client(port);  // two clients at once, their requests interleaved

    EXPECT_EQ(Ask(first, "wc 5 1"), "ok");
    EXPECT_EQ(Ask(second, "rc 5 1"), "1");
    EXPECT_EQ(Read("DO_005"), 1);
    EXPECT_EQ(Ask(second, "wcs 8 1 0 1"), "ok");
    EXPECT_EQ(Read("DO_008"), 1);
    EXPECT_EQ(Read("DO_010"), 1);
    EXPECT_EQ(Ask(first, "whs 4 65535 200"), "ok");
    EXPECT_EQ(Read("Press.Force"), -1);
    EXPECT_EQ(Read("Press.Mode"), 200);

    // A request that touches one variable not allowed, or past the table, writes nothing.
    const struct {
        const char* Command;
        const char* Answer;
    } refused[] = {
        {"wh 2 1", "exception 2"},         // KVTSetOutputRelay is not writable here
        {"whs 3 1 1", "exception 2"},      // KVTGetOutputRelay with Press.Force
        {"wcs 254 1 1 1", "exception 2"},  // coils 254-256: 256 does not exist
        {"whs 4 1 256", "exception 3"},    // 256 does not fit the byte variable Press.Mode
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Ask(second, r.Command), r.Answer) << r.Command;
    }
    EXPECT_EQ(Read("KVTSetOutputRelay"), 0);
    EXPECT_EQ(Read("KVTGetOutputRelay"), 0);
    EXPECT_EQ(Read("DO_254"), 0);
    EXPECT_EQ(Read("Press.Force"), -1);
    EXPECT_EQ(Read("Press.Mode"), 200);
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

// Sends raw bytes on a fresh connection; returns what came back within the limit.
std::vector<uint8_t> Exchange(int port, const std::vector<uint8_t>& bytes, int waitMs = 300) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::vector<uint8_t> answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!write(fd, bytes.data(), bytes.size());
        pollfd ready{fd, POLLIN, 0};
        while (poll(&ready, 1, waitMs) > 0) {
            uint8_t chunk[512];
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            answer.insert(answer.end(), chunk, chunk + got);
        }
    }
    close(fd);
    return answer;
}

TEST_F(ServerTest, MalformedAndOversizedRequestsWriteNothing) {
    const int port = StartServer({"DO_*", "Press.*"});
    ASSERT_GT(port, 0);
    // MBAP header: transaction 1, protocol 0, length, unit 1; then the PDU.
    const auto frame = [](std::vector<uint8_t> pdu, int length = -1) {
        const int n = length < 0 ? static_cast<int>(pdu.size()) + 1 : length;
        // Sized once and copied into: GCC 12 at -O3 takes an insert after a 7-byte initializer
        // list for an overflow (a false -Warray-bounds).
        const uint8_t header[] = {
            0, 1, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF), 1};
        std::vector<uint8_t> bytes(sizeof header + pdu.size());
        std::copy(std::begin(header), std::end(header), bytes.begin());
        std::copy(pdu.begin(), pdu.end(), bytes.begin() + sizeof header);
        return bytes;
    };
    std::vector<uint8_t> noise(2000);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<uint8_t>(i * 131 + 7);
    }
    const std::vector<std::vector<uint8_t>> attacks = {
        noise,
        frame({0x0F, 0, 0, 0, 16, 200, 0xFF, 0xFF}),        // byte count far too large
        frame({0x10, 0, 4, 0, 2, 4, 0, 9}),                 // data cut short
        frame({0x10, 0, 4, 0x7F, 0xFF, 0xFE, 0, 9, 0, 9}),  // count past every limit
        frame({0x0F, 0, 0, 0, 3, 1, 0xFF}, 0xFFFF),         // header says 65535 bytes
        frame({0x0F, 0, 0, 0, 3, 1, 0xFF}, 3),              // header says 3 bytes
        frame({0x05, 0, 1, 0x12, 0x34}),                    // coil value not 0/FF00
        frame({0x16, 0, 4, 0, 0, 0xFF, 0xFF}),              // mask write: not offered
        frame({0x17, 0, 0, 0, 1, 0, 4, 0, 1, 2, 0, 1}),     // read/write: not offered
        {0, 1, 0, 0, 0, 6, 1, 0x10},                        // frame ends mid-header
    };
    for (const auto& attack : attacks) {
        Exchange(port, attack);
    }
    // Still serving, and nothing written.
    TChild client = Client(port);
    EXPECT_EQ(Ask(client, "rc 0 16"), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(Ask(client, "rh 4 2"), "0 0");
    EXPECT_EQ(Read("DO_000"), 0);
    // A refused function is answered with exception 1, not silence.
    const auto answer = Exchange(port, frame({0x16, 0, 4, 0, 0, 0xFF, 0xFF}));
    ASSERT_EQ(answer.size(), 9u);
    EXPECT_EQ(answer[7], 0x96);
    EXPECT_EQ(answer[8], 1);
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

TEST_F(ServerTest, TurnsAwayClientsBeyondTheLimitAndListensOnLoopbackByDefault) {
    FServer = TChild(
        {BinDir() + "/kvtmodbus", "--serve", "0", "--registry", FRegistry, "--max-clients", "1"},
        FDir.Path() + "/kvtmodbus.err");
    int port = 0;
    const std::string marker = "serving the registry on 127.0.0.1:";
    ASSERT_TRUE(WaitFor([&] {
        const auto at = Log().find(marker);
        port = at == std::string::npos ? 0 : std::atoi(Log().c_str() + at + marker.size());
        return port > 0;
    }));
    TChild first = Client(port);
    EXPECT_EQ(Ask(first, "rc 0 1"), "0");
    TChild second = Client(port);
    EXPECT_EQ(Ask(second, "rc 0 1").rfind("error", 0), 0u);
    EXPECT_NE(Log().find("turned away: already 1 clients"), std::string::npos);
    EXPECT_EQ(Ask(first, "rc 0 1"), "0");
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kvtmodbus::test
