#include "TServer.h"

#include <arpa/inet.h>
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
#include "TLimits.h"
#include "TServedLink.h"
#include "TServerConnection.h"
#include "TServerRequest.h"
#include "TStationPlan.h"
#include "tools/common/NameMatch.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/common/TEventLog.h"
#include "tools/common/TValueRange.h"

namespace kvtmodbus {

namespace {

constexpr int Channels = MaxChannel + 1;
constexpr int MaxHolding = 65535;
constexpr const char* LeaseName = "KVTDriverLease";
// The order is part of what clients see: these four take holding registers 0 to 3. Answer also
// relies on KVTConnectStatus being the first.
constexpr const char* LinkNames[4] = {"KVTConnectStatus", "KVTConnectIndikator",
                                      "KVTSetOutputRelay", "KVTGetOutputRelay"};

std::string PeerText(const sockaddr_storage& address) {
    // Both texts start as "?", so there is something to log if the lookup of the numeric form
    // fails.
    char host[NI_MAXHOST] = "?", port[NI_MAXSERV] = "?";
    getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host,
                port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
    // A colon in the host marks an IPv6 address, which gets brackets so that the port after it can
    // be told apart.
    return std::string(host).find(':') != std::string::npos ? "[" + std::string(host) + "]:" + port
                                                            : std::string(host) + ":" + port;
}

int32_t Base(const char* first, const char* last) {
    const int32_t base = tools::TDriverRegistry::Id(first);
    if (base < 0 || tools::TDriverRegistry::Id(last) != base + MaxChannel) {
        throw tools::ERegistryError(
            std::string("the registry's channels are not consecutive from ") + first + " to " +
            last);
    }
    return base;
}

// The steady clock keeps idle times right when the system time is set, and a plain integer fits
// the atomic LastActive.
int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Keep-alive finds a peer that vanished (power lost, cable pulled) in about 90 s, idle or not;
// a reply the peer does not take within the frame time-out ends the connection.
void TuneClientSocket(int fd) {
    // The peer is probed after 60 s of silence, then 3 times at 10 s intervals, which makes up the
    // 90 s. TCP_NODELAY lets small replies go out without waiting to be joined with later data.
    const int on = 1, idle = 60, interval = 10, probes = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    // timeval wants whole seconds and the remaining microseconds apart: a limit of 1500 ms would
    // become 1 s and 500000 us.
    const auto frame = std::chrono::duration_cast<std::chrono::microseconds>(TServer::FrameTimeout);
    const timeval sendLimit{static_cast<time_t>(frame.count() / 1'000'000),
                            static_cast<suseconds_t>(frame.count() % 1'000'000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
}

}  // namespace

TServer::TServer(std::vector<std::string> writable, int maxClients,
                 std::chrono::seconds idleTimeout, tools::TEventLog& log, bool verbose,
                 std::ostream& out)
    : FWritable(std::move(writable)),
      FMaxClients(maxClients),
      FIdleTimeout(idleTimeout),
      FLog(log),
      FVerbose(verbose),
      FIdentity{OMNI_PROJECT, "kvtmodbus", OMNI_VERSION},
      FOut(out),
      FRepeats(log) {
    FDIBase = Base("DI_000", "DI_255");
    FDOBase = Base("DO_000", "DO_255");
    FAIBase = Base("AI_00", "AI_255");
    for (int i = 0; i < 4; ++i) {
        FLinkIds[i] = tools::TDriverRegistry::Id(LinkNames[i]);
        if (FLinkIds[i] < 0) {
            throw tools::ERegistryError(std::string("the registry has no ") + LinkNames[i]);
        }
    }
}

// Client threads use this object's members, so they are ended and joined before anything is
// destroyed.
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
    FChanges.emplace();  // changes from here on
    FIndikator = tools::TDriverRegistry::Read(FLinkIds[1]);
    FLog.Line("serving the registry on " + PeerText(bound) +
              (rules.empty() ? std::string("; every write refused") : "; writable: " + rules));
    return true;
}

// Rebuilds the client's holding register table when the number of registry variables has changed;
// otherwise the table stands, as it does when the registry gives no information. The link
// variables come first, then all variables outside the standard layout by rising id. Variables
// added with higher ids therefore extend the table without moving earlier addresses.
void TServer::Refresh(THolding& holding) const {
    KVTShInfo info{};
    if (KVTShGetInfo(&info) != 0 || static_cast<int32_t>(info.count) == holding.Count) {
        return;
    }
    holding.Count = static_cast<int32_t>(info.count);
    holding.Ids.assign(std::begin(FLinkIds), std::end(FLinkIds));
    // Channels have tables of their own and the link variables are already at the front, so
    // neither may appear a second time.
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

// Translates a table and address to a registry id. The channel tables add the address to their
// base, so coil 5 is FDOBase + 5 and address 256 is refused; holding registers go through the
// client's own list. On false, id must not be used, since it may already hold a value out of
// range.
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
    // Only the lease calls change the lease's record: a pattern such as '*' must not make a
    // request that touches it look writable, or the rest of that request would land.
    if (std::strcmp(name, LeaseName) == 0) {
        return false;
    }
    return tools::MatchesAny(FWritable, name);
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
        // A register's 16 bits are any analog value; a byte variable holds only its range.
        if (request.Table == TTable::HoldingRegister && kind == KVTSH_KIND_BYTE &&
            !tools::TValueRange::Of(kind).Holds(value)) {
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        }
    }
    // Nobody would carry the write to the plant. Asked now, not at the accept loop's last
    // round: a write in the tenth of a second after the driver died must not be acknowledged.
    if (!LinkLive()) {
        return MODBUS_EXCEPTION_GATEWAY_TARGET;
    }
    return 0;
}

void TServer::Serve(TClient& client) {
    // libmodbus only encodes the replies to the functions it knows; frames are read by the
    // connection, which waits with poll() and not with select().
    modbus_t* context = modbus_new_tcp("127.0.0.1", 502);
    modbus_mapping_t* mapping =
        modbus_mapping_new_start_address(0, Channels, 0, Channels, 0, MaxHolding, 0, Channels);
    if (context == nullptr || mapping == nullptr) {
        FLog.Line("client " + client.Peer + ": out of memory; disconnected");
    } else {
        modbus_set_socket(context, client.Socket);
        TServerConnection connection(client.Socket, FIdleTimeout, FrameTimeout);
        // A slow poller on a slow line is busy while its request trickles in: its last
        // request's time must not make it the first one to go.
        connection.OnFrameBegins = [&client] {
            client.LastActive.store(NowNs());
            client.Busy.store(true);
        };
        THolding holding;
        TRefusals refusals;
        for (;;) {
            const auto read = connection.Read();
            if (read == TServerConnection::TRead::Idle) {
                FLog.Line("client " + client.Peer + ": idle for " +
                          std::to_string(FIdleTimeout.count() / 1000) + " s; disconnected");
            } else if (read == TServerConnection::TRead::Cut) {
                FLog.Line("client " + client.Peer + ": request not finished within " +
                          std::to_string(FrameTimeout.count()) + " ms; disconnected");
            } else if (read == TServerConnection::TRead::Malformed) {
                FLog.Line("client " + client.Peer + ": malformed frame; disconnected");
            }
            if (read != TServerConnection::TRead::Frame) {
                break;
            }
            FRequests.fetch_add(1, std::memory_order_relaxed);
            const bool answered = Answer(client, connection, holding, refusals, context, mapping);
            client.LastActive.store(NowNs());
            client.Busy.store(false);
            if (!answered) {
                break;
            }
        }
        if (refusals.Total > 1) {
            FLog.Line("client " + client.Peer + ": " + std::to_string(refusals.Total) +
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

// Counts a refusal and, for a write, reports it. Refused reads enter only the overall figure of
// the status line. The exception number also indexes the client's counters, hence the range test
// before it is used.
void TServer::Refuse(TClient& client, TRefusals& refusals, const TServerRequest& request,
                     int exception, const std::string& reason) {
    FRefused.fetch_add(1, std::memory_order_relaxed);
    if (!request.Write) {
        return;
    }
    ++refusals.Total;
    if (exception > 0 && exception < MODBUS_EXCEPTION_MAX) {
        ++refusals.Count[exception];
        // Client and address are left out of the cause, so the same exception and reason from
        // several clients count as one kind.
        const std::string cause = "exception " + std::to_string(exception) + " " + reason;
        // Client threads report here while the accept loop flushes, so both take this lock.
        const std::lock_guard lock(FRepeatsMutex);
        FRepeats.Report(cause,
                        "client " + client.Peer + ": write of " + TableName(request.Table) + " " +
                            std::to_string(request.Address) + " refused with exception " +
                            std::to_string(exception) +
                            (reason.empty() ? "" : " (" + reason + ")") +
                            "; further refusals of this kind are counted",
                        std::chrono::steady_clock::now());
    }
}

bool TServer::Answer(TClient& client, TServerConnection& connection, THolding& holding,
                     TRefusals& refusals, modbus_t* context, modbus_mapping_t* mapping) {
    const TServerRequest request = DecodeRequest(connection.Pdu(), connection.PduLength());
    if (request.Function == EncapsulatedInterface && request.Exception == 0) {
        return connection.Reply(FIdentity.Reply(request));
    }
    if (request.Table == TTable::HoldingRegister) {
        Refresh(holding);
    }
    if (const int exception = Check(request, holding)) {
        Refuse(client, refusals, request, exception, "");
        return connection.ReplyException(exception);
    }
    const bool down = request.Table == TTable::HoldingRegister && !LinkLive();
    int32_t id = -1;
    for (int i = 0; i < request.Count; ++i) {
        const int address = request.Address + i;
        Variable(holding, static_cast<int>(request.Table), address, id);
        int32_t kind = KVTSH_KIND_BYTE;
        KVTShVarInfo(id, nullptr, 0, &kind);
        if (request.Write) {
            const uint16_t raw = request.Values[static_cast<std::size_t>(i)];
            const int32_t result =
                tools::TDriverRegistry::Write(id, RegistryValue(request.Table, raw, false, kind));
            if (result < 0) {
                // What the registry did not take is never acknowledged.
                Refuse(client, refusals, request, MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE,
                       KVTShStrError(result));
                return connection.ReplyException(MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
            }
            continue;
        }
        uint16_t value = ObjectValue(request.Table, tools::TDriverRegistry::Read(id), kind);
        if (down && id == FLinkIds[0]) {
            value = 0;  // a gone or hung driver is no live link, whatever it last said
        }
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
    return modbus_reply(context, connection.Frame(), connection.Length(), mapping) >= 0;
}

// Removes clients that are done, or all of them, in two steps: they are moved out under the lock,
// then joined without it, so that a slow thread does not hold up others that need the list.
void TServer::Reap(bool all) {
    std::list<TClient> ended;
    {
        const std::lock_guard lock(FClientsMutex);
        for (auto it = FClients.begin(); it != FClients.end();) {
            if (all) {
                shutdown(it->Socket, SHUT_RDWR);  // ends the client's blocking receive
            }
            if (all || it->Done.load()) {
                // Taken before the splice, because afterwards the iterator belongs to the other
                // list and advancing it would leave FClients.
                auto next = std::next(it);
                ended.splice(ended.end(), FClients, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (auto& client : ended) {
        // Join comes before close: a closed descriptor number can be given to a new connection
        // while the old thread still uses it.
        client.Thread.join();
        close(client.Socket);
    }
}

// Returns false only for a stale registry, which makes Run end. Otherwise it notes whether the
// driver is gone, and exchange gives the former state, so a line is logged on a change and not on
// each round.
bool TServer::WatchDriver() {
    const int32_t state = KVTShDriverState();
    if (state == KVTSH_E_STALE) {
        return false;
    }
    // A registry that never had a driver is served as it stands, as before leases existed.
    const bool gone = state == KVTSH_DRIVER_GONE;
    if (gone != FDriverGone.exchange(gone)) {
        FLog.Line(gone ? "the registry's driver is gone: the link register reads 0 and writes are "
                         "refused with exception 11"
                       : "the registry has a driver again");
    }
    return true;
}

bool TServer::LinkLive() const {
    return FLink.Live(KVTShDriverState(), tools::TDriverRegistry::Read(FLinkIds[0]),
                      std::chrono::steady_clock::now());
}

void TServer::WatchLink(std::chrono::steady_clock::time_point now) {
    // The change log tells every change, so an indicator that blinks in step with these
    // rounds is not taken for a still one; the value is the fallback where it cannot tell.
    if (!FChanges) {
        FChanges.emplace();
    }
    const std::vector<int32_t> changes = FChanges->Wait(std::chrono::milliseconds(0));
    const bool changed = std::find(changes.begin(), changes.end(), FLinkIds[1]) != changes.end();
    const int32_t indikator = tools::TDriverRegistry::Read(FLinkIds[1]);
    if (changed || indikator != FIndikator) {
        FLink.IndikatorChanged(now);
    }
    FIndikator = indikator;
    const int32_t state = KVTShDriverState();
    const std::string why = FLink.Why(state, tools::TDriverRegistry::Read(FLinkIds[0]), now);
    // The driver's own turns are WatchDriver's; these are those of a driver that stays.
    if (state == KVTSH_DRIVER_PRESENT && why.empty() != FNotLive.empty()) {
        FLog.Line(why.empty() ? "the plant is live: the link register follows KVTConnectStatus"
                              : "the plant is not live (" + why +
                                    "): the link register reads 0 and writes are refused with "
                                    "exception 11");
    }
    FNotLive = why;
}

bool TServer::Evict(const std::string& newcomer) {
    std::list<TClient> evicted;
    {
        const std::lock_guard lock(FClientsMutex);
        auto oldest = FClients.end();
        for (auto it = FClients.begin(); it != FClients.end(); ++it) {
            if (!it->Done.load() && !it->Busy.load() &&
                (oldest == FClients.end() || it->LastActive.load() < oldest->LastActive.load())) {
                oldest = it;
            }
        }
        if (oldest == FClients.end()) {
            return false;
        }
        const double idle = static_cast<double>(NowNs() - oldest->LastActive.load()) / 1e9;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", idle);
        FLog.Line("client " + oldest->Peer + " closed after " + seconds + " s idle: every slot (" +
                  std::to_string(FMaxClients) + ") taken and " + newcomer + " connecting");
        shutdown(oldest->Socket, SHUT_RDWR);  // ends the client's wait for a request
        evicted.splice(evicted.end(), FClients, oldest);
    }
    for (auto& client : evicted) {
        client.Thread.join();
        close(client.Socket);
    }
    return true;
}

bool TServer::Run(const std::atomic<bool>& stop) {
    using TClock = std::chrono::steady_clock;
    const auto start = TClock::now();
    auto nextStatus = start + std::chrono::seconds(1);
    uint64_t lastRequests = 0;
    bool descriptorsOut = false;
    while (!stop.load()) {
        {
            const std::lock_guard lock(FRepeatsMutex);
            FRepeats.Flush(TClock::now());
        }
        WatchLink(TClock::now());
        if (!WatchDriver()) {
            FLog.Line("the registry file " + tools::TDriverRegistry::Path() +
                      " was removed, replaced or cut short; ending");
            Reap(true);
            return false;
        }
        pollfd listening{FListen, POLLIN, 0};
        // Out of descriptors, the pending connection stays ready: wait instead of spinning.
        const int ready = descriptorsOut ? (poll(nullptr, 0, 100), 0) : poll(&listening, 1, 100);
        descriptorsOut = false;
        Reap(false);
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
            descriptorsOut = errno == EMFILE || errno == ENFILE;
            continue;
        }
        TuneClientSocket(fd);
        const std::string text = PeerText(peer);
        std::size_t served = 0;
        {
            const std::lock_guard lock(FClientsMutex);
            served = FClients.size();
        }
        if (static_cast<int>(served) >= FMaxClients && !Evict(text)) {
            FLog.Line("client " + text + " turned away: already " + std::to_string(FMaxClients) +
                      " clients");
            close(fd);
            continue;
        }
        FLog.Line("client " + text + " connected");
        const std::lock_guard lock(FClientsMutex);
        TClient& client = FClients.emplace_back();
        client.Socket = fd;
        client.Peer = text;
        client.LastActive.store(NowNs());
        client.Thread = std::thread([this, &client] { Serve(client); });
    }
    Reap(true);
    FLog.Line("ended: every client disconnected");
    return true;
}

}  // namespace kvtmodbus
