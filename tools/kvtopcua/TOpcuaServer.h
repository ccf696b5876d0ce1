#pragma once

#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/server.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TCertificateStore.h"
#include "TOpcuaOptions.h"
#include "TPlantNodes.h"
#include "TUsersFile.h"
#include "TValueCache.h"
#include "tools/common/TEventLog.h"

namespace kvtopcua {

// What the server asks of the registry side when a client writes.
struct TWriteTarget {
    // The registry identifier behind a node; -1 when it has none.
    std::function<int32_t(size_t index)> IdOf;
    // Whether the write policy lets this variable be written now (the panel's switches and the
    // --writable globs).
    std::function<bool(const std::string& name)> Allowed;
    // Writes the registry: 0, or the library's error code (tools::TDriverRegistry::Write).
    std::function<int32_t(int32_t id, int32_t value)> Write;
    // The registry's driver state now (KVTShDriverState).
    std::function<int32_t()> DriverState;
};

// The OPC UA server on open62541: the plant's nodes read from the value cache, writes of outputs
// and the relay by operators within the write policy, the endpoints and logins the options
// allow. open62541 runs on the thread that calls Start and Iterate; ReportChanges may come from
// another thread.
class TOpcuaServer {
  public:
    TOpcuaServer(const TOpcuaOptions& options, std::vector<TNodePlan> nodes, TValueCache& cache,
                 TWriteTarget target, std::optional<TUsersFile> users, tools::TEventLog& log);
    ~TOpcuaServer();
    TOpcuaServer(const TOpcuaServer&) = delete;
    TOpcuaServer& operator=(const TOpcuaServer&) = delete;

    // Certificates, configuration, nodes and the listening socket. False with `error` when any
    // of them fails (a port in use, an unreadable certificate).
    bool Start(const TCertificateStore& certificates, std::string& error);
    // One round of the server's work; returns how long it may sleep before the next, in ms.
    uint16_t Iterate();
    // Serves another address space (the rack changed) on the thread that runs the server, while
    // the feed is stopped: nodes whose identifier, parent, type and access stay are kept (their
    // clients' monitored items go on), names are updated, nodes that went away report
    // BadNodeIdUnknown to their monitored items and are deleted, new ones are added.
    bool Replace(std::vector<TNodePlan> nodes, TValueCache& cache, std::string& error);
    // Hands the values that changed since the last call to the clients' monitored items. Called
    // by the registry's feed on its own thread right after it saw changes (open62541's calls
    // take the server's lock).
    void ReportChanges();
    void Shutdown();

    std::string EndpointUrl() const;
    // The application URI its certificate must name: "urn:omnikvtlink:kvtopcua:HOST".
    static std::string ApplicationUri();
    // The trust folders' verdict on a client certificate; a refused one is kept.
    UA_StatusCode VerifyClient(const UA_ByteString* certificate);

  private:
    static TOpcuaServer* Current;

    struct TNodeContext {
        TOpcuaServer* Server;
        size_t Index;
        bool Vanished = false;  // about to be deleted: reads BadNodeIdUnknown
    };

    bool Configure(UA_ServerConfig& config, const TCertificateStore& certificates,
                   std::string& error);
    bool AddNodes(std::string& error);
    bool AddNode(size_t index, std::string& error);
    UA_NodeId IdOf(const TNodePlan& node) const;

    static UA_StatusCode ReadValue(UA_Server* server, const UA_NodeId* sessionId,
                                   void* sessionContext, const UA_NodeId* nodeId, void* nodeContext,
                                   UA_Boolean sourceTimestamp, const UA_NumericRange* range,
                                   UA_DataValue* value);
    static UA_StatusCode ReadClock(UA_Server* server, const UA_NodeId* sessionId,
                                   void* sessionContext, const UA_NodeId* nodeId, void* nodeContext,
                                   UA_Boolean sourceTimestamp, const UA_NumericRange* range,
                                   UA_DataValue* value);
    static UA_StatusCode WriteValue(UA_Server* server, const UA_NodeId* sessionId,
                                    void* sessionContext, const UA_NodeId* nodeId,
                                    void* nodeContext, const UA_NumericRange* range,
                                    const UA_DataValue* value);
    UA_StatusCode Write(const UA_NodeId* sessionId, void* sessionContext, size_t index,
                        const UA_DataValue* value);
    static UA_StatusCode Login(const UA_String* userName, const UA_ByteString* password,
                               size_t loginSize, const UA_UsernamePasswordLogin* logins,
                               void** sessionContext, void* loginContext);
    static UA_StatusCode ActivateSession(UA_Server* server, UA_AccessControl* ac,
                                         const UA_EndpointDescription* endpoint,
                                         const UA_ByteString* remoteCertificate,
                                         const UA_NodeId* sessionId,
                                         const UA_ExtensionObject* token, void** sessionContext);
    static void CloseSession(UA_Server* server, UA_AccessControl* ac, const UA_NodeId* sessionId,
                             void* sessionContext);
    static UA_Byte UserAccessLevel(UA_Server* server, UA_AccessControl* ac,
                                   const UA_NodeId* sessionId, void* sessionContext,
                                   const UA_NodeId* nodeId, void* nodeContext);
    std::string LoginOf(const UA_NodeId* sessionId);
    bool MayWrite(void* sessionContext, size_t index) const;

    TOpcuaOptions FOptions;
    std::vector<TNodePlan> FNodes;
    std::vector<std::unique_ptr<TNodeContext>> FContexts;  // open62541 holds pointers to them
    TValueCache* FCache;
    TWriteTarget FTarget;
    std::optional<TUsersFile> FUsers;
    tools::TEventLog& FLog;
    UA_Server* FServer = nullptr;
    UA_UInt16 FNamespace = 1;
    bool FRunning = false;
    bool FAdding = false;
    std::chrono::steady_clock::time_point FNextClock{};
    // The default access control's own callbacks, which ours wrap.
    decltype(UA_AccessControl::activateSession) FDefaultActivate = nullptr;
    decltype(UA_AccessControl::closeSession) FDefaultClose = nullptr;
    std::mutex FLoginsMutex;
    std::map<std::string, std::string> FLogins;  // session id (as text) -> login name
    UA_CertificateVerification FVerification{};  // the folders' own, wrapped by ours
    const TCertificateStore* FCertificates = nullptr;
};

}  // namespace kvtopcua
