// kvtmodbus --serve: the registry as a Modbus TCP server, seen by a client we did not write
// (pymodbus) and by a peer that sends malformed and oversized frames.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KVTSh.h"
#include "ModbusRig.h"
#include "tests/support/WholeFile.h"

namespace kvtmodbus::test {
namespace {

// One blink of a live driver's indicator, for a test that holds the lease itself: the server
// calls the plant live once it has seen the indicator change.
void Blink() {
    Write("KVTConnectIndikator", Read("KVTConnectIndikator") == 0 ? 1 : 0);
}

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

    // Starts the server on a free port with the given --writable patterns and further options,
    // under the given command prefix; returns the port.
    int StartServer(const std::vector<std::string>& writable,
                    const std::vector<std::string>& options = {},
                    std::vector<std::string> argv = {}) {
        argv.insert(argv.end(),
                    {BinDir() + "/kvtmodbus", "--serve", "127.0.0.1:0", "--registry", FRegistry});
        for (const auto& glob : writable) {
            argv.insert(argv.end(), {"--writable", glob});
        }
        argv.insert(argv.end(), options.begin(), options.end());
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

// The lease's record is the registry's own: even '*' does not make it writable, and a request
// that spans it writes none of the variables before it.
TEST_F(ServerTest, ARequestSpanningTheLeaseWritesNothing) {
    ASSERT_EQ(KVTShAcquireDriver(), 0);  // the lease's record follows Press.Mode: register 6
    const int port = StartServer({"*"});
    ASSERT_GT(port, 0);
    TChild client = Client(port);
    EXPECT_EQ(Ask(client, "rh 6 1"), "1");
    EXPECT_EQ(Ask(client, "whs 4 5 6 0"), "exception 2");
    EXPECT_EQ(Ask(client, "wh 6 0"), "exception 2");
    EXPECT_EQ(Read("Press.Force"), 0);
    EXPECT_EQ(Read("Press.Mode"), 0);
    EXPECT_EQ(Read("KVTDriverLease"), 1);
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

// One connection of our own, for what a library client would not send.
class TRawClient {
  public:
    explicit TRawClient(int port) {
        FSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        FConnected = connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TRawClient() { close(FSocket); }
    TRawClient(const TRawClient&) = delete;
    TRawClient& operator=(const TRawClient&) = delete;

    bool Connected() const { return FConnected; }
    int LocalPort() const {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size);
        return ntohs(address.sin_port);
    }
    bool Send(const std::vector<uint8_t>& bytes) {
        return send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // One reply: its header, then as many bytes as the header says; empty when none came.
    std::vector<uint8_t> Receive(int limitMs = 5000) {
        std::vector<uint8_t> reply;
        if (!Take(reply, 6, limitMs)) {
            return {};
        }
        Take(reply, 6 + (reply[4] << 8 | reply[5]), limitMs);
        return reply;
    }
    // True when the server closes the connection within the limit.
    bool ClosedWithin(int limitMs) {
        pollfd ready{FSocket, POLLIN, 0};
        uint8_t byte = 0;
        return poll(&ready, 1, limitMs) > 0 && recv(FSocket, &byte, 1, 0) <= 0;
    }

  private:
    bool Take(std::vector<uint8_t>& into, std::size_t want, int limitMs) {
        while (into.size() < want) {
            pollfd ready{FSocket, POLLIN, 0};
            uint8_t chunk[300];
            if (poll(&ready, 1, limitMs) <= 0) {
                return false;
            }
            const ssize_t got = recv(FSocket, chunk, std::min(sizeof chunk, want - into.size()), 0);
            if (got <= 0) {
                return false;
            }
            into.insert(into.end(), chunk, chunk + got);
        }
        return true;
    }

    int FSocket = -1;
    bool FConnected = false;
};

// MBAP header: transaction 1, protocol 0, length (by default what the PDU needs), unit 1; then
// the PDU.
// The bytes the server has not read yet from the client at clientPort (its socket's Recv-Q);
// -1 when ss does not show the connection.
int Unread(int serverPort, int clientPort) {
    FILE* sockets = popen(("ss -tnH state established '( sport = :" + std::to_string(serverPort) +
                           " and dport = :" + std::to_string(clientPort) + " )' 2>&1")
                              .c_str(),
                          "r");
    if (sockets == nullptr) {
        return -1;
    }
    int queued = -1;
    char line[512];
    if (std::fgets(line, sizeof line, sockets) != nullptr) {
        std::sscanf(line, "%d", &queued);
    }
    pclose(sockets);
    return queued;
}

std::vector<uint8_t> Frame(const std::vector<uint8_t>& pdu, int length = -1) {
    const int n = length < 0 ? static_cast<int>(pdu.size()) + 1 : length;
    // Sized once and copied into: GCC 12 at -O3 takes an insert after a 7-byte initializer
    // list for an overflow (a false -Warray-bounds).
    const uint8_t header[] = {
        0, 1, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF), 1};
    std::vector<uint8_t> bytes(sizeof header + pdu.size());
    std::copy(std::begin(header), std::end(header), bytes.begin());
    std::copy(pdu.begin(), pdu.end(), bytes.begin() + sizeof header);
    return bytes;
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
    const auto frame = [](std::vector<uint8_t> pdu, int length = -1) { return Frame(pdu, length); };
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

TEST_F(ServerTest, MakesRoomForANewcomerAndListensOnLoopbackByDefault) {
    FServer = TChild(
        {BinDir() + "/kvtmodbus", "--serve", "0", "--registry", FRegistry, "--max-clients", "2"},
        FDir.Path() + "/kvtmodbus.err");
    int port = 0;
    const std::string marker = "serving the registry on 127.0.0.1:";
    ASSERT_TRUE(WaitFor([&] {
        const auto at = Log().find(marker);
        port = at == std::string::npos ? 0 : std::atoi(Log().c_str() + at + marker.size());
        return port > 0;
    }));
    const auto readCoil = Frame({0x01, 0, 0, 0, 1});
    TRawClient quiet(port);
    ASSERT_TRUE(quiet.Send(readCoil));
    ASSERT_EQ(quiet.Receive().size(), 10u);
    TRawClient busy(port);
    ASSERT_TRUE(busy.Send(readCoil));
    ASSERT_EQ(busy.Receive().size(), 10u);
    // Both slots taken: the newcomer is served, and the client idle longest makes room.
    TRawClient newcomer(port);
    ASSERT_TRUE(newcomer.Send(readCoil));
    EXPECT_EQ(newcomer.Receive().size(), 10u);
    EXPECT_TRUE(quiet.ClosedWithin(5000));
    ASSERT_TRUE(busy.Send(readCoil));
    EXPECT_EQ(busy.Receive().size(), 10u);
    EXPECT_NE(Log().find("s idle: every slot (2) taken and 127.0.0.1:"), std::string::npos);

    // The accepted connections keep TCP alive, so a peer that vanished frees its slot. A socket
    // shows its keep-alive timer only while no other timer (a retransmission) runs: look again.
    std::string table;
    std::size_t keepAlive = 0;
    const auto look = [&] {
        FILE* sockets = popen(
            ("ss -tnoH state established '( sport = :" + std::to_string(port) + " )' 2>&1").c_str(),
            "r");
        table.clear();
        keepAlive = 0;
        if (sockets == nullptr) {
            return false;
        }
        char line[512];
        while (std::fgets(line, sizeof line, sockets) != nullptr) {
            table += line;
        }
        pclose(sockets);
        for (auto at = table.find("timer:(keepalive"); at != std::string::npos;
             at = table.find("timer:(keepalive", at + 1)) {
            ++keepAlive;
        }
        return keepAlive == 2;
    };
    WaitFor(look, std::chrono::seconds(5));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2) << table;
    EXPECT_EQ(keepAlive, 2u) << table;
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

// A slow poller whose request is on its way is busy, not idle, however long ago its last
// request was: a newcomer takes the slot of a client that is idle.
TEST_F(ServerTest, AClientInTheMiddleOfARequestIsNotEvicted) {
    const int port = StartServer({}, {"--max-clients", "2"});
    ASSERT_GT(port, 0);
    const auto readCoil = Frame({0x01, 0, 0, 0, 1});
    TRawClient slow(port);
    ASSERT_TRUE(slow.Send(readCoil));
    ASSERT_EQ(slow.Receive().size(), 10u);
    TRawClient quiet(port);
    ASSERT_TRUE(quiet.Send(readCoil));
    ASSERT_EQ(quiet.Receive().size(), 10u);
    // The slow poller's next request: its first bytes now, the rest later.
    ASSERT_TRUE(slow.Send({readCoil.begin(), readCoil.begin() + 3}));
    ASSERT_TRUE(WaitFor([&] { return Unread(port, slow.LocalPort()) == 0; }));
    TRawClient newcomer(port);
    ASSERT_TRUE(newcomer.Send(readCoil));
    EXPECT_EQ(newcomer.Receive().size(), 10u);
    EXPECT_TRUE(quiet.ClosedWithin(5000));
    ASSERT_TRUE(slow.Send({readCoil.begin() + 3, readCoil.end()}));
    EXPECT_EQ(slow.Receive().size(), 10u);
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

// A silent client is disconnected after the idle time-out, and one that drips a request byte by
// byte after the frame time-out, however often a byte comes.
TEST_F(ServerTest, DisconnectsIdleAndDrippingClients) {
    const int port = StartServer({}, {"--idle-timeout", "1"});
    ASSERT_GT(port, 0);
    TRawClient silent(port);
    ASSERT_TRUE(silent.Connected());
    EXPECT_TRUE(silent.ClosedWithin(10000));
    EXPECT_NE(Log().find(": idle for 1 s; disconnected"), std::string::npos);

    TRawClient dripping(port);
    const auto request = Frame({0x03, 0, 0, 0, 4});
    std::size_t sent = 0;
    bool closed = false;
    while (sent < request.size() && !closed) {
        dripping.Send({request[sent++]});
        closed = dripping.ClosedWithin(300);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(sent, request.size());
    EXPECT_NE(Log().find("request not finished within 1000 ms; disconnected"), std::string::npos);
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

// Every function code is read whole by the header's length and answered on the same connection;
// only a header that contradicts the protocol ends it.
TEST_F(ServerTest, AnswersEveryFunctionOnTheSameConnection) {
    const int port = StartServer({});
    ASSERT_GT(port, 0);
    TRawClient client(port);
    const struct {
        std::vector<uint8_t> Pdu;
        std::vector<uint8_t> Answer;  // the reply's PDU
    } cases[] = {
        {{0x08, 0, 0, 0x12, 0x34}, {0x88, 1}},        // diagnostics echo
        {{0x14, 7, 6, 0, 1, 0, 0, 0, 2}, {0x94, 1}},  // read file record
        {{0x18, 0, 4}, {0x98, 1}},                    // read FIFO queue
        {{0x2B, 0x0D, 0, 0, 0, 0}, {0xAB, 1}},        // CANopen: not offered
        {{0x2B, 0x0E, 4, 1},
         {0x2B, 0x0E, 4, 0x81, 0, 0, 1, 1, 9,  // product code
          'k', 'v', 't', 'm', 'o', 'd', 'b', 'u', 's'}},
        {{0x41, 1, 2, 3}, {0xC1, 1}},        // user-defined
        {{0x01, 0, 0, 0, 1}, {0x01, 1, 0}},  // still served
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Pdu));
        ASSERT_TRUE(client.Send(Frame(c.Pdu)));
        const auto reply = client.Receive();
        ASSERT_GT(reply.size(), 7u);
        EXPECT_EQ(std::vector<uint8_t>(reply.begin() + 7, reply.end()), c.Answer);
    }
    // The whole basic identification: vendor, product code and a version.
    ASSERT_TRUE(client.Send(Frame({0x2B, 0x0E, 1, 0})));
    const auto reply = client.Receive();
    ASSERT_GT(reply.size(), 14u);
    EXPECT_EQ(reply[13], 3);
    const std::string text(reply.begin() + 14, reply.end());
    EXPECT_NE(text.find("omniKVTlink"), std::string::npos);
    EXPECT_NE(text.find("kvtmodbus"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 2) << text;

    // A protocol identifier other than 0 is not Modbus: the connection goes.
    auto foreign = Frame({0x01, 0, 0, 0, 1});
    foreign[3] = 1;
    ASSERT_TRUE(client.Send(foreign));
    EXPECT_TRUE(client.ClosedWithin(5000));
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

// While the registry's driver is gone the link register reads 0 and writes are refused with
// exception 11; with a driver back, both are as before.
TEST_F(ServerTest, ShowsAGoneDriverAsLinkDown) {
    ASSERT_EQ(KVTShAcquireDriver(), 0);
    Write("KVTConnectStatus", 1);
    const int port = StartServer({"DO_*"});
    ASSERT_GT(port, 0);
    TChild client = Client(port);
    ASSERT_TRUE(WaitFor([&] {
        Blink();
        return Ask(client, "rh 0 1") == "1";
    }));
    EXPECT_EQ(Ask(client, "wc 5 1"), "ok");

    // The driver ends without writing the link down (as a killed one would), its indicator off.
    Write("KVTConnectIndikator", 0);
    ASSERT_EQ(KVTShClose(), 0);
    ASSERT_EQ(KVTShOpen("test_kvtmodbus_server"), 0);
    ASSERT_EQ(KVTShDriverState(), KVTSH_DRIVER_GONE);
    // At once, not only after the server's own round has looked at the driver again.
    EXPECT_EQ(Ask(client, "wc 5 0"), "exception 11");
    EXPECT_EQ(Ask(client, "rh 0 2"), "0 0");
    ASSERT_TRUE(WaitFor([&] { return Log().find("driver is gone") != std::string::npos; }));
    EXPECT_EQ(Ask(client, "wc 5 0"), "exception 11");
    EXPECT_EQ(Read("DO_005"), 1);
    EXPECT_EQ(Read("KVTConnectStatus"), 1);

    ASSERT_EQ(KVTShAcquireDriver(), 0);
    ASSERT_TRUE(WaitFor([&] { return Log().find("driver again") != std::string::npos; }));
    ASSERT_TRUE(WaitFor([&] {
        Blink();
        return Ask(client, "rh 0 1") == "1";
    }));
    EXPECT_EQ(Ask(client, "wc 5 0"), "ok");
    EXPECT_EQ(Read("DO_005"), 0);
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

// A driver that hangs keeps its lease and its last KVTConnectStatus 1; its still indicator
// tells, and the server shows the plant down until it blinks again.
TEST_F(ServerTest, AHungDriverIsServedAsDown) {
    TChild driver({BinDir() + "/kvtsim", "--registry", FRegistry}, FDir.Path() + "/kvtsim.err");
    ASSERT_TRUE(WaitFor([] {
        return KVTShDriverState() == KVTSH_DRIVER_PRESENT && Read("KVTConnectStatus") == 1;
    }));
    const int port = StartServer({"DO_*"});
    ASSERT_GT(port, 0);
    TChild client = Client(port);
    ASSERT_TRUE(WaitFor([&] { return Ask(client, "rh 0 1") == "1"; }));
    EXPECT_EQ(Ask(client, "wc 5 1"), "ok");

    ASSERT_EQ(kill(driver.Pid(), SIGSTOP), 0);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([&] { return Ask(client, "rh 0 1") == "0"; }, 10s));
    RecordProperty("ms_to_down",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - stopped)
                                        .count()));
    EXPECT_EQ(Ask(client, "wc 5 0"), "exception 11");
    EXPECT_EQ(Read("DO_005"), 1);
    EXPECT_EQ(Read("KVTConnectStatus"), 1);  // the hung driver's last word
    EXPECT_TRUE(WaitFor([&] {
        return Log().find("the plant is not live (KVTConnectIndikator unchanged for") !=
               std::string::npos;
    }));

    ASSERT_EQ(kill(driver.Pid(), SIGCONT), 0);
    EXPECT_TRUE(WaitFor([&] { return Ask(client, "rh 0 1") == "1"; }, 10s));
    EXPECT_EQ(Ask(client, "wc 5 0"), "ok");
    EXPECT_EQ(Read("DO_005"), 0);
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
    EXPECT_EQ(driver.Stop(SIGTERM), 0);
}

// A write the registry does not take (here: the server may only read the file) is answered
// with exception 4, logged once and then counted.
TEST_F(ServerTest, RefusesWhatTheRegistryDidNotTake) {
    std::vector<std::string> prefix;
    if (geteuid() == 0) {
        // root writes whatever the mode says: the server runs as nobody instead.
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        ASSERT_EQ(chmod(FDir.Path().c_str(), 0755), 0);
    }
    ASSERT_EQ(chmod(FRegistry.c_str(), 0444), 0);
    const int port = StartServer({"DO_*"}, {}, prefix);
    ASSERT_GT(port, 0);
    TChild client = Client(port);
    EXPECT_EQ(Ask(client, "wc 5 1"), "exception 4");
    EXPECT_EQ(Ask(client, "wcs 6 1 1"), "exception 4");
    EXPECT_EQ(Ask(client, "rc 5 3"), "0 0 0");
    EXPECT_EQ(Read("DO_005"), 0);
    client.WriteLine("quit");
    ASSERT_TRUE(
        WaitFor([&] { return Log().find("2 writes refused in all") != std::string::npos; }));
    const std::string log = Log();
    const std::string once = "refused with exception 4";
    EXPECT_NE(log.find(once), std::string::npos);
    EXPECT_EQ(log.find(once, log.find(once) + 1), std::string::npos) << log;

    // A client that comes back for every write is counted with the first, not logged anew.
    for (int i = 0; i < 3; ++i) {
        TChild again = Client(port);
        EXPECT_EQ(Ask(again, "wc 5 1"), "exception 4");
        again.WriteLine("quit");
        EXPECT_EQ(again.Wait(), 0);
    }
    // Each refusal is logged, if at all, before its answer goes out.
    const std::string later = Log();
    EXPECT_EQ(later.find(once, later.find(once) + 1), std::string::npos) << later;
    EXPECT_EQ(FServer.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kvtmodbus::test
