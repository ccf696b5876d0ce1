#include "TServer.h"

#include <arpa/inet.h>
#include <fnmatch.h>
#include <modbus/modbus.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "KVTSh.h"
#include "TBridgeRegistry.h"
#include "TLimits.h"
#include "TLog.h"
#include "TServerRequest.h"
#include "TStationPlan.h"

namespace kvtmodbus {

namespace {

constexpr int Channels = MaxChannel + 1;
constexpr int MaxHolding = 65535;
constexpr const char* LinkNames[4] = {"KVTConnectStatus", "KVTConnectIndikator",
                                      "KVTSetOutputRelay", "KVTGetOutputRelay"};

std::string PeerText(const sockaddr_storage& address) {
    char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    return std::string(host).find(':') != std::string::npos ? "[" + std::string(host) + "]:" + port
                                                            : std::string(host) + ":" + port;
}

int32_t Base(const char* first, const char* last) {
    const int32_t base = TBridgeRegistry::Id(first);
    if (base < 0 || TBridgeRegistry::Id(last) != base + MaxChannel) {
        throw ERegistryError(std::string("the registry's channels are not consecutive from ") +
                             first + " to " + last);
    }
    return base;
}

}  // namespace

TServer::TServer(std::vector<std::string> writable, int maxClients, TLog& log, bool verbose,
                 std::ostream& out)
    : FWritable(std::move(writable)),
      FMaxClients(maxClients),
      FLog(log),
      FVerbose(verbose),
      FOut(out) {
    FDIBase = Base("DI_000", "DI_255");
    FDOBase = Base("DO_000", "DO_255");
    FAIBase = Base("AI_00", "AI_255");
    for (int i = 0; i < 4; ++i) {
        FLinkIds[i] = TBridgeRegistry::Id(LinkNames[i]);
        if (FLinkIds[i] < 0) {
            throw ERegistryError(std::string("the registry has no ") + LinkNames[i]);
        }
    }
}

TServer::~TServer() {
    Reap(true);
    if (FListen >= 0) {
        close(FListen);
    }
}

bool TServer::Listen(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = getaddrinfo(address.c_str(), service.c_str(), &hints, &found)) {
        FLog.Line("cannot listen on " + address + ": " + gai_strerror(error));
        return false;
    }
    std::string reason = "no address";
    for (addrinfo* ai = found; ai != nullptr && FListen < 0; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            reason = std::strerror(errno);
            continue;
        }
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, 16) != 0) {
            reason = std::strerror(errno);
            close(fd);
            continue;
        }
        FListen = fd;
    }
    freeaddrinfo(found);
    if (FListen < 0) {
        FLog.Line("cannot listen on " + address + " port " + service + ": " + reason);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(FListen, reinterpret_cast<sockaddr*>(&bound), &size);
    std::string rules;
    for (const auto& glob : FWritable) {
        rules += (rules.empty() ? "" : " ") + glob;
    }
    FLog.Line("serving the registry on " + PeerText(bound) +
              (rules.empty() ? std::string("; every write refused") : "; writable: " + rules));
    return true;
}

void TServer::Refresh(THolding& holding) const {
    KVTShInfo info{};
    if (KVTShGetInfo(&info) != 0 || static_cast<int32_t>(info.count) == holding.Count) {
        return;
    }
    holding.Count = static_cast<int32_t>(info.count);
    holding.Ids.assign(std::begin(FLinkIds), std::end(FLinkIds));
    const auto standard = [&](int32_t id) {
        return (id >= FDIBase && id < FDIBase + Channels) ||
               (id >= FDOBase && id < FDOBase + Channels) ||
               (id >= FAIBase && id < FAIBase + Channels) ||
               std::find(std::begin(FLinkIds), std::end(FLinkIds), id) != std::end(FLinkIds);
    };
    for (int32_t id = 0; id < holding.Count && holding.Ids.size() < MaxHolding; ++id) {
        if (!standard(id)) {
            holding.Ids.push_back(id);
        }
    }
}

bool TServer::Variable(const THolding& holding, int table, int address, int32_t& id) const {
    switch (static_cast<TTable>(table)) {
        case TTable::Coil:
            id = FDOBase + address;
            return address < Channels;
        case TTable::DiscreteInput:
            id = FDIBase + address;
            return address < Channels;
        case TTable::InputRegister:
            id = FAIBase + address;
            return address < Channels;
        case TTable::HoldingRegister:
            if (address >= static_cast<int>(holding.Ids.size())) {
                return false;
            }
            id = holding.Ids[static_cast<std::size_t>(address)];
            return true;
    }
    return false;
}

bool TServer::Writable(int32_t id) const {
    char name[KVTSH_NAME_MAX + 1] = "";
    if (KVTShVarInfo(id, name, sizeof name, nullptr) != 0) {
        return false;
    }
    return std::any_of(FWritable.begin(), FWritable.end(), [&](const std::string& glob) {
        return fnmatch(glob.c_str(), name, 0) == 0;
    });
}

int TServer::Check(const TServerRequest& request, const THolding& holding) const {
    if (request.Exception != 0) {
        return request.Exception;
    }
    int32_t id = -1;
    for (int i = 0; i < request.Count; ++i) {
        if (!Variable(holding, static_cast<int>(request.Table), request.Address + i, id)) {
            return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
        }
    }
    if (!request.Write) {
        return 0;
    }
    if (FWritable.empty()) {
        return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    }
    for (int i = 0; i < request.Count; ++i) {
        Variable(holding, static_cast<int>(request.Table), request.Address + i, id);
        if (!Writable(id)) {
            return MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS;
        }
        int32_t kind = 0;
        KVTShVarInfo(id, nullptr, 0, &kind);
        const uint16_t value = request.Values[static_cast<std::size_t>(i)];
        if (request.Table == TTable::HoldingRegister && kind == KVTSH_KIND_BYTE && value > 255) {
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        }
    }
    return 0;
}

void TServer::Serve(TClient& client) {
    modbus_t* context = modbus_new_tcp("127.0.0.1", 502);  // only a frame codec for this socket
    modbus_mapping_t* mapping =
        modbus_mapping_new_start_address(0, Channels, 0, Channels, 0, MaxHolding, 0, Channels);
    if (context == nullptr || mapping == nullptr) {
        FLog.Line("client " + client.Peer + ": out of memory; disconnected");
    } else {
        modbus_set_socket(context, client.Socket);
        // A frame begun must be finished promptly; a silent client may wait as long as it likes.
        modbus_set_indication_timeout(context, 0, 0);
        modbus_set_byte_timeout(context, 0, 500'000);
        const int header = modbus_get_header_length(context);
        THolding holding;
        uint64_t refused = 0;
        uint8_t frame[MODBUS_TCP_MAX_ADU_LENGTH];
        for (;;) {
            const int length = modbus_receive(context, frame);
            if (length < 0) {
                break;  // closed, garbage or a frame left unfinished: the connection goes
            }
            if (length == 0) {
                continue;
            }
            // The header's length and protocol must describe the frame received: a client
            // that disagrees with itself is not trusted with a write.
            if (length < header + 1 || frame[2] != 0 || frame[3] != 0 ||
                (frame[4] << 8 | frame[5]) != length - 6) {
                FLog.Line("client " + client.Peer + ": malformed frame; disconnected");
                break;
            }
            FRequests.fetch_add(1, std::memory_order_relaxed);
            const TServerRequest request = DecodeRequest(frame + header, length - header);
            if (request.Table == TTable::HoldingRegister) {
                Refresh(holding);
            }
            if (const int exception = Check(request, holding)) {
                FRefused.fetch_add(1, std::memory_order_relaxed);
                if (request.Write && refused++ == 0) {
                    FLog.Line("client " + client.Peer + ": write of " + TableName(request.Table) +
                              " " + std::to_string(request.Address) + " refused with exception " +
                              std::to_string(exception) + " (further refusals are counted)");
                }
                if (modbus_reply_exception(context, frame, exception) < 0) {
                    break;
                }
                continue;
            }
            int32_t id = -1;
            for (int i = 0; i < request.Count; ++i) {
                const int address = request.Address + i;
                Variable(holding, static_cast<int>(request.Table), address, id);
                int32_t kind = KVTSH_KIND_BYTE;
                KVTShVarInfo(id, nullptr, 0, &kind);
                if (request.Write) {
                    const uint16_t raw = request.Values[static_cast<std::size_t>(i)];
                    TBridgeRegistry::Write(id, RegistryValue(request.Table, raw, false, kind));
                    continue;
                }
                const uint16_t value = ObjectValue(request.Table, TBridgeRegistry::Read(id), kind);
                switch (request.Table) {
                    case TTable::Coil:
                        mapping->tab_bits[address] = static_cast<uint8_t>(value);
                        break;
                    case TTable::DiscreteInput:
                        mapping->tab_input_bits[address] = static_cast<uint8_t>(value);
                        break;
                    case TTable::InputRegister:
                        mapping->tab_input_registers[address] = value;
                        break;
                    case TTable::HoldingRegister:
                        mapping->tab_registers[address] = value;
                        break;
                }
            }
            if (modbus_reply(context, frame, length, mapping) < 0) {
                break;
            }
        }
        if (refused > 1) {
            FLog.Line("client " + client.Peer + ": " + std::to_string(refused) +
                      " writes refused in all");
        }
    }
    if (mapping != nullptr) {
        modbus_mapping_free(mapping);
    }
    if (context != nullptr) {
        modbus_free(context);  // the socket is the server's to close
    }
    FLog.Line("client " + client.Peer + " disconnected");
    client.Done.store(true);
}

void TServer::Reap(bool all) {
    std::list<TClient> ended;
    {
        const std::lock_guard lock(FClientsMutex);
        for (auto it = FClients.begin(); it != FClients.end();) {
            if (all) {
                shutdown(it->Socket, SHUT_RDWR);  // ends the client's blocking receive
            }
            if (all || it->Done.load()) {
                auto next = std::next(it);
                ended.splice(ended.end(), FClients, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (auto& client : ended) {
        client.Thread.join();
        close(client.Socket);
    }
}

bool TServer::Run(const std::atomic<bool>& stop) {
    using TClock = std::chrono::steady_clock;
    const auto start = TClock::now();
    auto nextStatus = start + std::chrono::seconds(1);
    uint64_t lastRequests = 0;
    while (!stop.load()) {
        pollfd listening{FListen, POLLIN, 0};
        const int ready = poll(&listening, 1, 100);
        Reap(false);
        if (TBridgeRegistry::Lost()) {
            FLog.Line("the registry file " + TBridgeRegistry::Path() +
                      " was removed, replaced or cut short; ending");
            Reap(true);
            return false;
        }
        if (FVerbose && TClock::now() >= nextStatus) {
            std::size_t clients = 0;
            {
                const std::lock_guard lock(FClientsMutex);
                clients = FClients.size();
            }
            const uint64_t requests = FRequests.load();
            char line[160];
            std::snprintf(line, sizeof line,
                          "kvtmodbus %8.1f s  %zu client(s)  %" PRIu64 " requests/s  %" PRIu64
                          " refused",
                          std::chrono::duration<double>(TClock::now() - start).count(), clients,
                          requests - lastRequests, FRefused.load());
            FOut << line << '\n' << std::flush;
            lastRequests = requests;
            nextStatus += std::chrono::seconds(1);
        }
        if (ready <= 0 || !(listening.revents & POLLIN)) {
            continue;
        }
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = accept4(FListen, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const std::string text = PeerText(peer);
        const std::lock_guard lock(FClientsMutex);
        if (static_cast<int>(FClients.size()) >= FMaxClients) {
            FLog.Line("client " + text + " turned away: already " + std::to_string(FMaxClients) +
                      " clients");
            close(fd);
            continue;
        }
        FLog.Line("client " + text + " connected");
        TClient& client = FClients.emplace_back();
        client.Socket = fd;
        client.Peer = text;
        client.Thread = std::thread([this, &client] { Serve(client); });
    }
    Reap(true);
    FLog.Line("ended: every client disconnected");
    return true;
}

}  // namespace kvtmodbus
