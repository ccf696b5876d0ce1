#pragma once

#include <modbus/modbus.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "TServedLink.h"
#include "TServerIdentity.h"
#include "tools/common/TChangeSource.h"
#include "tools/common/TEventLog.h"
#include "tools/common/TRepeatLog.h"

namespace kvtmodbus {

class TServerConnection;
struct TServerRequest;

// Server mode: the registry as a Modbus TCP server, one thread per client. Discrete input n is
// DI_n, coil n DO_n, input register n AI_n; the holding registers are the four link and relay
// variables, then every other variable in identifier order. A write lands only when every
// variable it touches matches a writable pattern and every value fits, and only while the
// plant is live (TServedLink). A client silent for the idle time-out is disconnected, and
// when every slot is taken the client idle longest makes room for a newcomer.
class TServer {
  public:
    // A request begun must be finished within this.
    static constexpr std::chrono::milliseconds FrameTimeout{1000};

    TServer(std::vector<std::string> writable, int maxClients, std::chrono::seconds idleTimeout,
            tools::TEventLog& log, bool verbose, std::ostream& out);
    ~TServer();
    TServer(const TServer&) = delete;
    TServer& operator=(const TServer&) = delete;

    // Binds and listens; logs the address and the port (the one chosen when port is 0).
    bool Listen(const std::string& address, int port);
    // Serves until stop is set; then every client is disconnected. False when it ended because
    // the registry file was lost.
    bool Run(const std::atomic<bool>& stop);

  private:
    struct TClient {
        int Socket = -1;
        std::string Peer;
        std::thread Thread;
        std::atomic<bool> Done{false};
        std::atomic<int64_t> LastActive{0};  // steady clock, nanoseconds
        std::atomic<bool> Busy{false};       // a request begun and not yet answered
    };
    // Refusals of one client, logged once per exception code and then counted.
    struct TRefusals {
        uint64_t Count[MODBUS_EXCEPTION_MAX] = {};  // by exception code
        uint64_t Total = 0;
    };
    struct THolding {
        int32_t Count = -1;        // the registry's variable count it was made for
        std::vector<int32_t> Ids;  // holding register n is variable Ids[n]
    };

    void Serve(TClient& client);
    // Answers the frame last read; false when the connection is to go.
    bool Answer(TClient& client, TServerConnection& connection, THolding& holding,
                TRefusals& refusals, modbus_t* context, modbus_mapping_t* mapping);
    void Refuse(TClient& client, TRefusals& refusals, const TServerRequest& request, int exception,
                const std::string& reason);
    // Asks the registry for its driver once per round; false when the file is lost.
    bool WatchDriver();
    // Notes a change of KVTConnectIndikator since the last round, and logs the plant's turns.
    void WatchLink(std::chrono::steady_clock::time_point now);
    bool LinkLive() const;
    // Makes room for a newcomer by closing the client idle longest (one in the middle of a
    // request is not idle, however long ago its last one was); false when none is idle.
    bool Evict(const std::string& newcomer);
    // The identifier, name and kind behind an object; false when there is none.
    bool Variable(const THolding& holding, int table, int address, int32_t& id) const;
    void Refresh(THolding& holding) const;
    // Zero, or the exception that refuses the request.
    int Check(const TServerRequest& request, const THolding& holding) const;
    bool Writable(int32_t id) const;
    void Reap(bool all);

    std::vector<std::string> FWritable;
    int FMaxClients;
    std::chrono::milliseconds FIdleTimeout;
    tools::TEventLog& FLog;
    bool FVerbose;
    TServerIdentity FIdentity;
    std::ostream& FOut;
    int FListen = -1;
    int32_t FDIBase = -1, FDOBase = -1, FAIBase = -1;
    int32_t FLinkIds[4] = {-1, -1, -1, -1};
    std::list<TClient> FClients;
    std::mutex FClientsMutex;
    std::atomic<uint64_t> FRequests{0};
    std::atomic<uint64_t> FRefused{0};
    std::atomic<bool> FDriverGone{false};
    TServedLink FLink;
    std::optional<tools::TChangeSource> FChanges;
    int32_t FIndikator = 0;      // KVTConnectIndikator at the last round
    std::string FNotLive = "?";  // why the plant was not live at the last round ("" if it was)
    // Refusals of one kind are logged once for all clients together, then counted: a client
    // that reconnects for every write must not flood the log.
    tools::TRepeatLog FRepeats;
    std::mutex FRepeatsMutex;
};

}  // namespace kvtmodbus
