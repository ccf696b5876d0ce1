#include "TOpcuaServer.h"

#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/plugin/pki_default.h>
#include <open62541/server_config_default.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>

#include "KVTSh.h"
#include "TMqttLog.h"

namespace kvtopcua {

// The access control's callbacks have no context of ours: one server per process.
TOpcuaServer* TOpcuaServer::Current = nullptr;

namespace {

constexpr const char* Basic256Sha256Uri =
    "http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256";
constexpr const char* NoneUri = "http://opcfoundation.org/UA/SecurityPolicy#None";

// The roles as session contexts: the login callback hands one of these to the session, so a
// write can tell an operator without a look-up; anonymous sessions have none (viewers).
const TRole OperatorRole = TRole::Operator;
const TRole ViewerRole = TRole::Viewer;

std::string Text(const UA_String& text) {
    return std::string(reinterpret_cast<const char*>(text.data), text.length);
}

UA_String View(const std::string& text) {
    return UA_String{text.size(), reinterpret_cast<UA_Byte*>(const_cast<char*>(text.data()))};
}

// Of a literal: no temporary string whose end would leave the view dangling.
UA_String View(const char* text) {
    return UA_STRING(const_cast<char*>(text));
}

UA_LocalizedText Localized(const std::string& text) {
    return UA_LocalizedText{UA_STRING_NULL, View(text)};
}

std::string NodeText(const UA_NodeId* id) {
    UA_String out = UA_STRING_NULL;
    UA_NodeId_print(id, &out);
    std::string text = Text(out);
    UA_String_clear(&out);
    return text;
}

// open62541's local administrator session: namespace 0, GUID 1-0-0-0; clients' sessions are random
// GUIDs in namespace 1.
bool IsLocalAdministrator(const UA_NodeId* sessionId) {
    UA_Guid admin{};
    admin.data1 = 1;
    const UA_NodeId id = UA_NODEID_GUID(0, admin);
    return sessionId != nullptr && UA_NodeId_equal(sessionId, &id);
}

UA_StatusCode StatusOf(TQuality quality) {
    switch (quality) {
        case TQuality::Good:
            return UA_STATUSCODE_GOOD;
        case TQuality::NoCommunication:
            return UA_STATUSCODE_BADNOCOMMUNICATION;
        case TQuality::WaitingForInitialData:
            return UA_STATUSCODE_BADWAITINGFORINITIALDATA;
        case TQuality::OutOfRange:
            return UA_STATUSCODE_BADOUTOFRANGE;
    }
    return UA_STATUSCODE_BADINTERNALERROR;
}

const UA_DataType* TypeOf(TValueKind kind) {
    switch (kind) {
        case TValueKind::Boolean:
            return &UA_TYPES[UA_TYPES_BOOLEAN];
        case TValueKind::Double:
            return &UA_TYPES[UA_TYPES_DOUBLE];
        case TValueKind::Int16:
            return &UA_TYPES[UA_TYPES_INT16];
        case TValueKind::Byte:
            return &UA_TYPES[UA_TYPES_BYTE];
        case TValueKind::Text:
            return &UA_TYPES[UA_TYPES_STRING];
        case TValueKind::None:
            break;
    }
    return nullptr;
}

// open62541's lines go to our log: warnings and worse always, the rest with --verbose.
struct TLogSink {
    tools::TEventLog* Log;
    bool Verbose;
    bool Quiet = true;  // until our access control replaced the default's warning-worthy one
};

void LogLine(void* context, UA_LogLevel level, UA_LogCategory, const char* message, va_list args) {
    const auto* sink = static_cast<const TLogSink*>(context);
    if (sink->Quiet ||
        (level < UA_LOGLEVEL_WARNING && !(sink->Verbose && level >= UA_LOGLEVEL_INFO))) {
        return;
    }
    char text[512];
    std::vsnprintf(text, sizeof text, message, args);
    sink->Log->Line(std::string("open62541: ") + text);
}

void LogClear(UA_Logger* logger) {
    delete static_cast<TLogSink*>(logger->context);
    logger->context = nullptr;
    delete logger;
}

UA_Logger* NewLogger(tools::TEventLog& log, bool verbose) {
    return new UA_Logger{LogLine, new TLogSink{&log, verbose}, LogClear};
}

// open62541 listens with SO_REUSEPORT, so a second server would share a port in use instead of
// failing: a plain bind tells first (SO_REUSEADDR only, which a listener still refuses).
bool PortFree(const std::string& listen, uint16_t port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(listen.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        error = "not an address of this machine";
        return false;
    }
    bool free = true;
    for (const addrinfo* at = found; at != nullptr && free; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0) {
            free = false;
            error = std::strerror(errno);
            error += errno == EADDRINUSE ? " (another program has the port)" : "";
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    return free;
}

// The certificate verification of the trust folders, wrapped so that a refused client
// certificate is kept for the administrator. The context is the server.
struct TVerification {
    static UA_StatusCode VerifyClient(TOpcuaServer* server, const UA_ByteString* certificate) {
        return server->VerifyClient(certificate);
    }
    static UA_StatusCode Verify(const UA_CertificateVerification* cv,
                                const UA_ByteString* certificate);
};

}  // namespace

TOpcuaServer::TOpcuaServer(const TOpcuaOptions& options, std::vector<TNodePlan> nodes,
                           TValueCache& cache, TWriteTarget target, std::optional<TUsersFile> users,
                           tools::TEventLog& log)
    : FOptions(options),
      FNodes(std::move(nodes)),
      FCache(&cache),
      FTarget(std::move(target)),
      FUsers(std::move(users)),
      FLog(log) {
    for (size_t i = 0; i < FNodes.size(); ++i) {
        FContexts.push_back(std::make_unique<TNodeContext>(TNodeContext{this, i}));
    }
}

TOpcuaServer::~TOpcuaServer() {
    Shutdown();
    if (FServer != nullptr) {
        UA_Server_delete(FServer);
    }
}

std::string TOpcuaServer::ApplicationUri() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) {
        return "urn:omnikvtlink:kvtopcua:localhost";
    }
    return std::string("urn:omnikvtlink:kvtopcua:") + host;
}

std::string TOpcuaServer::EndpointUrl() const {
    const bool v6 = FOptions.Listen.find(':') != std::string::npos;
    return "opc.tcp://" + (v6 ? "[" + FOptions.Listen + "]" : FOptions.Listen) + ":" +
           std::to_string(FOptions.Port);
}

UA_StatusCode TVerification::Verify(const UA_CertificateVerification* cv,
                                    const UA_ByteString* certificate) {
    return VerifyClient(static_cast<TOpcuaServer*>(cv->context), certificate);
}

UA_StatusCode TOpcuaServer::VerifyClient(const UA_ByteString* certificate) {
    const UA_StatusCode result = FVerification.verifyCertificate(&FVerification, certificate);
    if (result != UA_STATUSCODE_GOOD && FCertificates != nullptr) {
        const std::string der(reinterpret_cast<const char*>(certificate->data),
                              certificate->length);
        const std::string kept = FCertificates->KeepRejected(der);
        FLog.Line(std::string("a client certificate was refused (") + UA_StatusCode_name(result) +
                  "); kept as " + kept + ": move it to " + FCertificates->Folder("trusted") +
                  "/ to trust it");
    }
    return result;
}

bool TOpcuaServer::Configure(UA_ServerConfig& config, const TCertificateStore& certificates,
                             std::string& error) {
    Current = this;
    config.logging = NewLogger(FLog, FOptions.Verbose);
    UA_StatusCode status = UA_ServerConfig_setBasics_withPort(&config, FOptions.Port);
    const UA_ByteString certificate = View(certificates.Certificate());
    const UA_ByteString key = View(certificates.PrivateKey());
    // The None policy stays for discovery (GetEndpoints opens a channel without security).
    status |= UA_ServerConfig_addSecurityPolicyNone(&config, &certificate);
    status |= UA_ServerConfig_addSecurityPolicyBasic256Sha256(&config, &certificate, &key);
    if (status != UA_STATUSCODE_GOOD) {
        error = std::string("the server's certificate or key cannot be used: ") +
                UA_StatusCode_name(status);
        return false;
    }
    const bool none = SwitchedOn(FOptions.SecurityNone, FOptions.Listen);
    if (none) {
        status |= UA_ServerConfig_addEndpoint(&config, View(NoneUri), UA_MESSAGESECURITYMODE_NONE);
    }
    status |=
        UA_ServerConfig_addEndpoint(&config, View(Basic256Sha256Uri), UA_MESSAGESECURITYMODE_SIGN);
    status |= UA_ServerConfig_addEndpoint(&config, View(Basic256Sha256Uri),
                                          UA_MESSAGESECURITYMODE_SIGNANDENCRYPT);
    config.securityPolicyNoneDiscoveryOnly = !none;

    // Only the listen address: open62541 would otherwise listen on every interface.
    UA_Array_delete(config.serverUrls, config.serverUrlsSize, &UA_TYPES[UA_TYPES_STRING]);
    config.serverUrls = UA_String_new();
    config.serverUrlsSize = 1;
    *config.serverUrls = UA_STRING_ALLOC(EndpointUrl().c_str());

    const std::string applicationUri = ApplicationUri();
    UA_String_clear(&config.applicationDescription.applicationUri);
    config.applicationDescription.applicationUri = UA_STRING_ALLOC(applicationUri.c_str());
    UA_LocalizedText_clear(&config.applicationDescription.applicationName);
    config.applicationDescription.applicationName =
        UA_LOCALIZEDTEXT_ALLOC("", ("omniKVTlink " + FOptions.Prefix).c_str());
    for (size_t i = 0; i < config.endpointsSize; ++i) {
        UA_ApplicationDescription& server = config.endpoints[i].server;
        UA_ApplicationDescription_clear(&server);
        UA_ApplicationDescription_copy(&config.applicationDescription, &server);
    }

    // Client certificates: the trust folders, and refused ones kept.
    const std::string trusted = certificates.Folder("trusted");
    const std::string issuers = certificates.Folder("issuers");
    const std::string revoked = certificates.Folder("revoked");
    config.secureChannelPKI.clear(&config.secureChannelPKI);
    FVerification = UA_CertificateVerification{};
    FVerification.logging = config.logging;
    status = UA_CertificateVerification_CertFolders(&FVerification, trusted.c_str(),
                                                    issuers.c_str(), revoked.c_str());
    if (status != UA_STATUSCODE_GOOD) {
        error = std::string("cannot read the certificate folders below ") +
                certificates.Folder("") + ": " + UA_StatusCode_name(status);
        return false;
    }
    FCertificates = &certificates;
    UA_CertificateVerification& pki = config.secureChannelPKI;
    pki = FVerification;
    pki.context = this;
    pki.verifyCertificate = TVerification::Verify;
    pki.verifyApplicationURI = [](const UA_CertificateVerification* cv,
                                  const UA_ByteString* certificate,
                                  const UA_String* uri) -> UA_StatusCode {
        auto* self = static_cast<TOpcuaServer*>(cv->context);
        return self->FVerification.verifyApplicationURI(&self->FVerification, certificate, uri);
    };
    pki.clear = [](UA_CertificateVerification* cv) {
        auto* self = static_cast<TOpcuaServer*>(cv->context);
        if (self != nullptr && self->FVerification.clear != nullptr) {
            self->FVerification.clear(&self->FVerification);
            self->FVerification.clear = nullptr;
        }
        cv->context = nullptr;
    };

    // Logins: passwords travel encrypted with Basic256Sha256 also on a None channel.
    const bool anonymous = SwitchedOn(FOptions.Anonymous, FOptions.Listen);
    const UA_ByteString tokenPolicy = View(Basic256Sha256Uri);
    // The default access control offers the user-name policy only with a login list, and then
    // asks our callback instead of the list: one entry that no client can name (a random name
    // and password, never kept) switches the policy on when there is a users file.
    std::random_device random;
    std::string unknown;
    for (int i = 0; i < 4; ++i) {
        unknown += std::to_string(random()) + "-";
    }
    const std::string unknownPassword = unknown + "x";
    UA_UsernamePasswordLogin placeholder{View(unknown), View(unknownPassword)};
    status = UA_AccessControl_defaultWithLoginCallback(&config, anonymous, &tokenPolicy,
                                                       FUsers ? 1 : 0, &placeholder, Login, this);
    if (status != UA_STATUSCODE_GOOD) {
        error = std::string("cannot set up the logins: ") + UA_StatusCode_name(status);
        return false;
    }
    config.allowNonePolicyPassword = false;
    static_cast<TLogSink*>(config.logging->context)->Quiet = false;
    UA_AccessControl& access = config.accessControl;
    // User certificates would log in past the users file (and, off loopback, past "no
    // anonymous"): only anonymous and user-name logins are offered.
    size_t kept = 0;
    for (size_t i = 0; i < access.userTokenPoliciesSize; ++i) {
        if (access.userTokenPolicies[i].tokenType == UA_USERTOKENTYPE_CERTIFICATE) {
            UA_UserTokenPolicy_clear(&access.userTokenPolicies[i]);
        } else {
            access.userTokenPolicies[kept++] = access.userTokenPolicies[i];
        }
    }
    access.userTokenPoliciesSize = kept;
    FDefaultActivate = access.activateSession;
    FDefaultClose = access.closeSession;
    access.activateSession = ActivateSession;
    access.closeSession = CloseSession;
    access.getUserAccessLevel = UserAccessLevel;
    // Clients browse, read, subscribe and write values; they never change the address space.
    access.allowAddNode = [](UA_Server*, UA_AccessControl*, const UA_NodeId*, void*,
                             const UA_AddNodesItem*) -> UA_Boolean { return false; };
    // The server links its own per-subscription diagnostics (namespace 1) in the client's name.
    access.allowAddReference = [](UA_Server*, UA_AccessControl*, const UA_NodeId*, void*,
                                  const UA_AddReferencesItem* item) -> UA_Boolean {
        return item->targetNodeId.nodeId.namespaceIndex == 1;
    };
    access.allowDeleteNode = [](UA_Server*, UA_AccessControl*, const UA_NodeId*, void*,
                                const UA_DeleteNodesItem*) -> UA_Boolean { return false; };
    access.allowDeleteReference = [](UA_Server*, UA_AccessControl*, const UA_NodeId*, void*,
                                     const UA_DeleteReferencesItem*) -> UA_Boolean {
        return false;
    };

    // Limits: a client that opens too many sessions or items is refused, the others go on.
    config.maxSessions = FOptions.MaxSessions;
    config.maxSecureChannels = static_cast<UA_UInt16>(FOptions.MaxSessions + 10);
    config.maxMonitoredItems = FOptions.MaxMonitoredItems;
    config.maxSubscriptions = static_cast<UA_UInt32>(FOptions.MaxSessions) * 4;
    config.maxSubscriptionsPerSession = 4;
    config.maxPublishReqPerSession = 10;
    config.maxNodesPerRead = 1000;
    config.maxNodesPerWrite = 100;
    config.maxNodesPerBrowse = 1000;
    config.maxMonitoredItemsPerCall = 1000;
    // Values are reported when they change, not sampled: every item's sampling interval is
    // revised to 0, so open62541 samples a node only when ReportChanges writes it. Sampling every
    // item on every cycle read each node 50 times a second per client to find the few that moved.
    config.samplingIntervalLimits.min = 0.0;
    config.samplingIntervalLimits.max = 0.0;
    // The registry's pass is 20 ms: faster publishing would only repeat it.
    config.publishingIntervalLimits.min = 20.0;
    return true;
}

bool TOpcuaServer::AddNode(size_t i, std::string& error) {
    FAdding = true;
    const TNodePlan& node = FNodes[i];
    const UA_NodeId id = UA_NODEID_STRING(FNamespace, const_cast<char*>(node.NodeId.c_str()));
    const UA_NodeId parent =
        node.Parent.empty() ? UA_NODEID_NUMERIC(0, UA_NS0ID_OBJECTSFOLDER)
                            : UA_NODEID_STRING(FNamespace, const_cast<char*>(node.Parent.c_str()));
    const UA_QualifiedName browse =
        UA_QUALIFIEDNAME(FNamespace, const_cast<char*>(node.BrowseName.c_str()));
    UA_StatusCode status = UA_STATUSCODE_GOOD;
    if (node.Kind != TNodeKind::Variable) {
        UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
        attributes.displayName = Localized(node.DisplayName);
        attributes.description = Localized(node.Description);
        const bool plant = node.Kind == TNodeKind::Plant;
        status = UA_Server_addObjectNode(
            FServer, id, parent,
            UA_NODEID_NUMERIC(0, plant ? UA_NS0ID_ORGANIZES : UA_NS0ID_HASCOMPONENT), browse,
            UA_NODEID_NUMERIC(0, plant ? UA_NS0ID_BASEOBJECTTYPE : UA_NS0ID_FOLDERTYPE), attributes,
            nullptr, nullptr);
    } else {
        UA_VariableAttributes attributes = UA_VariableAttributes_default;
        attributes.displayName = Localized(node.DisplayName);
        attributes.description = Localized(node.Description);
        attributes.dataType = TypeOf(node.Value)->typeId;
        attributes.valueRank = UA_VALUERANK_SCALAR;
        attributes.accessLevel = UA_ACCESSLEVELMASK_READ;
        if (node.Output) {
            attributes.accessLevel |= UA_ACCESSLEVELMASK_WRITE;
        }
        // Reported on change: no sampling interval is too short.
        attributes.minimumSamplingInterval = 0.0;
        // Every variable takes writes: ReportChanges' own, and clients' to outputs (the access
        // level keeps clients off the others).
        UA_DataSource source{ReadValue, WriteValue};
        status = UA_Server_addDataSourceVariableNode(
            FServer, id, parent, UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT), browse,
            UA_NODEID_NUMERIC(0, UA_NS0ID_BASEDATAVARIABLETYPE), attributes, source,
            FContexts[i].get(), nullptr);
    }
    FAdding = false;
    if (status != UA_STATUSCODE_GOOD) {
        error = "cannot add the node " + node.NodeId + ": " + UA_StatusCode_name(status);
        return false;
    }
    return true;
}

namespace {

// A value of the node's type for ReportChanges' writes, which only make open62541 sample the node
// (through ReadValue); the value itself is not taken.
struct TTypedZero {
    UA_Boolean Boolean = false;
    UA_Double Double = 0;
    UA_Int16 Int16 = 0;
    UA_Byte Byte = 0;
    UA_String Text = UA_STRING_NULL;

    UA_Variant Of(TValueKind kind) {
        UA_Variant variant;
        UA_Variant_init(&variant);
        switch (kind) {
            case TValueKind::Boolean:
                UA_Variant_setScalar(&variant, &Boolean, &UA_TYPES[UA_TYPES_BOOLEAN]);
                break;
            case TValueKind::Double:
                UA_Variant_setScalar(&variant, &Double, &UA_TYPES[UA_TYPES_DOUBLE]);
                break;
            case TValueKind::Int16:
                UA_Variant_setScalar(&variant, &Int16, &UA_TYPES[UA_TYPES_INT16]);
                break;
            case TValueKind::Byte:
                UA_Variant_setScalar(&variant, &Byte, &UA_TYPES[UA_TYPES_BYTE]);
                break;
            case TValueKind::Text:
                UA_Variant_setScalar(&variant, &Text, &UA_TYPES[UA_TYPES_STRING]);
                break;
            case TValueKind::None:
                break;
        }
        return variant;
    }
};

}  // namespace

UA_NodeId TOpcuaServer::IdOf(const TNodePlan& node) const {
    return UA_NODEID_STRING(FNamespace, const_cast<char*>(node.NodeId.c_str()));
}

bool TOpcuaServer::AddNodes(std::string& error) {
    FNamespace = UA_Server_addNamespace(FServer, NamespaceUri);
    for (size_t i = 0; i < FNodes.size(); ++i) {
        if (!AddNode(i, error)) {
            return false;
        }
    }
    // The server's clock, which clients monitor as a heartbeat, is reported as it ticks too.
    const UA_DataSource clock{ReadClock, WriteValue};
    const UA_StatusCode status = UA_Server_setVariableNode_dataSource(
        FServer, UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERSTATUS_CURRENTTIME), clock);
    if (status != UA_STATUSCODE_GOOD) {
        error = std::string("cannot serve the server's clock: ") + UA_StatusCode_name(status);
        return false;
    }
    return true;
}

bool TOpcuaServer::Replace(std::vector<TNodePlan> nodes, TValueCache& cache, std::string& error) {
    std::map<std::string, size_t> wanted;
    for (size_t i = 0; i < nodes.size(); ++i) {
        wanted[nodes[i].NodeId] = i;
    }
    // A node stays when the new rack has its identifier with the same kind, type and access; it
    // may move to another folder (a module added before it shifts its column).
    std::vector<std::optional<size_t>> keptAt(FNodes.size());
    for (size_t i = 0; i < FNodes.size(); ++i) {
        const auto it = wanted.find(FNodes[i].NodeId);
        if (it == wanted.end()) {
            continue;
        }
        const TNodePlan& old = FNodes[i];
        const TNodePlan& now = nodes[it->second];
        if (now.Kind == old.Kind && now.Value == old.Value && now.Output == old.Output &&
            now.BrowseName == old.BrowseName && now.Parent.empty() == old.Parent.empty()) {
            keptAt[i] = it->second;
        }
    }
    // Gone: the monitored items hear BadNodeIdUnknown first (a last sample, queued in the item).
    for (size_t i = 0; i < FNodes.size(); ++i) {
        if (!keptAt[i] && FNodes[i].Kind == TNodeKind::Variable) {
            FContexts[i]->Vanished = true;
            TTypedZero zero;
            UA_Server_writeValue(FServer, IdOf(FNodes[i]), zero.Of(FNodes[i].Value));
        }
    }
    // One that comes back with another kind or type goes before its new self is added.
    for (size_t i = FNodes.size(); i-- > 0;) {
        if (!keptAt[i] && wanted.count(FNodes[i].NodeId) != 0) {
            UA_Server_deleteNode(FServer, IdOf(FNodes[i]), true);
        }
    }
    std::vector<TNodePlan> old = std::move(FNodes);
    std::vector<std::unique_ptr<TNodeContext>> oldContexts = std::move(FContexts);
    FNodes = std::move(nodes);
    FCache = &cache;
    for (size_t i = 0; i < FNodes.size(); ++i) {
        FContexts.push_back(std::make_unique<TNodeContext>(TNodeContext{this, i}));
    }
    std::vector<bool> added(FNodes.size(), true);
    for (size_t i = 0; i < old.size(); ++i) {
        if (!keptAt[i]) {
            continue;
        }
        added[*keptAt[i]] = false;
        const TNodePlan& node = FNodes[*keptAt[i]];
        const UA_NodeId id = IdOf(node);
        if (node.Kind == TNodeKind::Variable) {
            UA_Server_setNodeContext(FServer, id, FContexts[*keptAt[i]].get());
        }
        if (node.DisplayName != old[i].DisplayName) {
            UA_Server_writeDisplayName(FServer, id, Localized(node.DisplayName));
        }
        if (node.Description != old[i].Description) {
            UA_Server_writeDescription(FServer, id, Localized(node.Description));
        }
    }
    // New nodes in plan order: parents first.
    for (size_t i = 0; i < FNodes.size(); ++i) {
        if (added[i] && !AddNode(i, error)) {
            return false;
        }
    }
    // Kept nodes whose folder changed move to the new one (the plant itself never moves).
    const UA_NodeId component = UA_NODEID_NUMERIC(0, UA_NS0ID_HASCOMPONENT);
    for (size_t i = 0; i < old.size(); ++i) {
        if (!keptAt[i] || FNodes[*keptAt[i]].Parent == old[i].Parent || old[i].Parent.empty()) {
            continue;
        }
        const TNodePlan& node = FNodes[*keptAt[i]];
        const UA_ExpandedNodeId target{IdOf(node), UA_STRING_NULL, 0};
        UA_Server_deleteReference(
            FServer, UA_NODEID_STRING(FNamespace, const_cast<char*>(old[i].Parent.c_str())),
            component, true, target, true);
        const UA_StatusCode status = UA_Server_addReference(
            FServer, UA_NODEID_STRING(FNamespace, const_cast<char*>(node.Parent.c_str())),
            component, target, true);
        if (status != UA_STATUSCODE_GOOD) {
            error = "cannot move the node " + node.NodeId + ": " + UA_StatusCode_name(status);
            return false;
        }
    }
    // Last the nodes that went, children before their parents; kept ones have moved out.
    for (size_t i = old.size(); i-- > 0;) {
        if (!keptAt[i] && wanted.count(old[i].NodeId) == 0) {
            UA_Server_deleteNode(FServer, IdOf(old[i]), true);
        }
    }
    return true;
}

bool TOpcuaServer::Start(const TCertificateStore& certificates, std::string& error) {
    UA_ServerConfig config;
    std::memset(&config, 0, sizeof config);
    if (!Configure(config, certificates, error)) {
        UA_ServerConfig_clean(&config);
        return false;
    }
    FServer = UA_Server_newWithConfig(&config);
    if (FServer == nullptr) {
        error = "cannot create the OPC UA server";
        return false;
    }
    if (!AddNodes(error)) {
        return false;
    }
    if (std::string why; !PortFree(FOptions.Listen, FOptions.Port, why)) {
        error = "cannot listen on " + EndpointUrl() + ": " + why;
        return false;
    }
    const UA_StatusCode status = UA_Server_run_startup(FServer);
    if (status != UA_STATUSCODE_GOOD) {
        if (status == UA_STATUSCODE_BADCERTIFICATEURIINVALID) {
            error = "the server's certificate " + FCertificates->Folder("own") +
                    "/cert.der does not name the application URI " + ApplicationUri() +
                    " (was the host renamed?); remove cert.der and key.der there to have both "
                    "made anew, or put in one that names it";
        } else {
            error =
                "cannot start the server on " + EndpointUrl() + ": " + UA_StatusCode_name(status);
        }
        return false;
    }
    FRunning = true;
    return true;
}

uint16_t TOpcuaServer::Iterate() {
    return UA_Server_run_iterate(FServer, true);
}

void TOpcuaServer::ReportChanges() {
    if (!FRunning) {
        return;
    }
    TTypedZero zero;
    for (const size_t index : FCache->TakeChanged()) {
        const TNodePlan& node = FNodes[index];
        if (node.Kind != TNodeKind::Variable) {
            continue;
        }
        const UA_NodeId id = UA_NODEID_STRING(FNamespace, const_cast<char*>(node.NodeId.c_str()));
        UA_Server_writeValue(FServer, id, zero.Of(node.Value));
    }
    // The clock node's own minimum sampling interval is 100 ms.
    const auto now = std::chrono::steady_clock::now();
    if (now >= FNextClock) {
        FNextClock = now + std::chrono::milliseconds{100};
        UA_DateTime time = 0;
        UA_Variant variant;
        UA_Variant_setScalar(&variant, &time, &UA_TYPES[UA_TYPES_DATETIME]);
        UA_Server_writeValue(
            FServer, UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERSTATUS_CURRENTTIME), variant);
    }
}

void TOpcuaServer::Shutdown() {
    if (FRunning) {
        FRunning = false;
        UA_Server_run_shutdown(FServer);
    }
}

UA_StatusCode TOpcuaServer::ReadValue(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*,
                                      void* nodeContext, UA_Boolean sourceTimestamp,
                                      const UA_NumericRange* range, UA_DataValue* value) {
    if (range != nullptr) {
        value->hasStatus = true;
        value->status = UA_STATUSCODE_BADINDEXRANGEINVALID;
        return UA_STATUSCODE_GOOD;
    }
    const auto* context = static_cast<const TNodeContext*>(nodeContext);
    if (context->Vanished) {
        // The rack no longer has it: a client's monitored item says so before the node goes.
        value->hasStatus = true;
        value->status = UA_STATUSCODE_BADNODEIDUNKNOWN;
        return UA_STATUSCODE_GOOD;
    }
    const TNodePlan& node = context->Server->FNodes[context->Index];
    TSample sample = context->Server->FCache->Get(context->Index);
    if (context->Server->FAdding) {
        // open62541 checks the value's type when the node is added, before any client can
        // read: a typed empty value then, whatever the plant is doing.
        sample = TSample{0, "", 1, TQuality::Good};
    }
    if (sample.SourceTime != 0) {
        UA_StatusCode status = UA_STATUSCODE_GOOD;
        switch (node.Value) {
            case TValueKind::Boolean: {
                const UA_Boolean on = sample.Number != 0;
                status = UA_Variant_setScalarCopy(&value->value, &on, &UA_TYPES[UA_TYPES_BOOLEAN]);
                break;
            }
            case TValueKind::Double: {
                const UA_Double number = sample.Number;
                status =
                    UA_Variant_setScalarCopy(&value->value, &number, &UA_TYPES[UA_TYPES_DOUBLE]);
                break;
            }
            case TValueKind::Int16: {
                const auto number = static_cast<UA_Int16>(sample.Number);
                status =
                    UA_Variant_setScalarCopy(&value->value, &number, &UA_TYPES[UA_TYPES_INT16]);
                break;
            }
            case TValueKind::Byte: {
                const auto number = static_cast<UA_Byte>(sample.Number);
                status = UA_Variant_setScalarCopy(&value->value, &number, &UA_TYPES[UA_TYPES_BYTE]);
                break;
            }
            case TValueKind::Text: {
                const UA_String text = View(sample.Text);
                status = UA_Variant_setScalarCopy(&value->value, &text, &UA_TYPES[UA_TYPES_STRING]);
                break;
            }
            case TValueKind::None:
                break;
        }
        if (status != UA_STATUSCODE_GOOD) {
            return status;
        }
        value->hasValue = true;
        if (sourceTimestamp) {
            value->hasSourceTimestamp = true;
            value->sourceTimestamp = sample.SourceTime / 100 + UA_DATETIME_UNIX_EPOCH;
        }
    }
    value->hasStatus = true;
    value->status = StatusOf(sample.Quality);
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode TOpcuaServer::ReadClock(UA_Server*, const UA_NodeId*, void*, const UA_NodeId*, void*,
                                      UA_Boolean sourceTimestamp, const UA_NumericRange* range,
                                      UA_DataValue* value) {
    if (range != nullptr) {
        value->hasStatus = true;
        value->status = UA_STATUSCODE_BADINDEXRANGEINVALID;
        return UA_STATUSCODE_GOOD;
    }
    const UA_DateTime now = UA_DateTime_now();
    const UA_StatusCode status =
        UA_Variant_setScalarCopy(&value->value, &now, &UA_TYPES[UA_TYPES_DATETIME]);
    if (status != UA_STATUSCODE_GOOD) {
        return status;
    }
    value->hasValue = true;
    if (sourceTimestamp) {
        value->hasSourceTimestamp = true;
        value->sourceTimestamp = now;
    }
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode TOpcuaServer::WriteValue(UA_Server*, const UA_NodeId* sessionId, void* sessionContext,
                                       const UA_NodeId*, void* nodeContext,
                                       const UA_NumericRange* range, const UA_DataValue* value) {
    // The server's own writes (ReportChanges, on the local administrator's session) only make
    // open62541 sample the node; no client has that session.
    if (IsLocalAdministrator(sessionId)) {
        return UA_STATUSCODE_GOOD;
    }
    const auto* context = static_cast<const TNodeContext*>(nodeContext);
    if (context == nullptr) {
        return UA_STATUSCODE_BADNOTWRITABLE;
    }
    if (range != nullptr) {
        return UA_STATUSCODE_BADWRITENOTSUPPORTED;
    }
    return context->Server->Write(sessionId, sessionContext, context->Index, value);
}

bool TOpcuaServer::MayWrite(void* sessionContext, size_t index) const {
    const TNodePlan& node = FNodes[index];
    return node.Output && sessionContext == &OperatorRole && FTarget.Allowed(node.Variable);
}

UA_StatusCode TOpcuaServer::Write(const UA_NodeId* sessionId, void* sessionContext, size_t index,
                                  const UA_DataValue* value) {
    const TNodePlan& node = FNodes[index];
    const std::string who = LoginOf(sessionId);
    const auto refuse = [&](UA_StatusCode status, const std::string& why) {
        FLog.Line("write " + node.Variable + " by " + who + " refused: " + why);
        return status;
    };
    if (sessionContext != &OperatorRole) {
        return refuse(UA_STATUSCODE_BADUSERACCESSDENIED, "not an operator");
    }
    if (!MayWrite(sessionContext, index)) {
        return refuse(UA_STATUSCODE_BADNOTWRITABLE,
                      "the write policy does not allow it (--writable, the panel's switches)");
    }
    if (!value->hasValue || !UA_Variant_hasScalarType(&value->value, &UA_TYPES[UA_TYPES_BOOLEAN])) {
        return refuse(UA_STATUSCODE_BADTYPEMISMATCH, "not a Boolean");
    }
    const int32_t id = FTarget.IdOf(index);
    if (id < 0) {
        return refuse(UA_STATUSCODE_BADNODEIDUNKNOWN, "the registry has no such variable");
    }
    // Nobody would carry the write to the plant: asked now, not at the last look.
    if (FTarget.DriverState() == KVTSH_DRIVER_GONE) {
        return refuse(UA_STATUSCODE_BADNOCOMMUNICATION, "the registry's driver is gone");
    }
    const int32_t wanted = *static_cast<const UA_Boolean*>(value->value.data) ? 1 : 0;
    const int32_t result = FTarget.Write(id, wanted);
    if (result != 0) {
        return refuse(UA_STATUSCODE_BADDEVICEFAILURE,
                      std::string("the registry refused it: ") + KVTShStrError(result));
    }
    FCache->Set(index, wanted, WallNow());
    FLog.Line("write " + node.Variable + "=" + std::to_string(wanted) + " by " + who);
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode TOpcuaServer::Login(const UA_String* userName, const UA_ByteString* password, size_t,
                                  const UA_UsernamePasswordLogin*, void** sessionContext,
                                  void* loginContext) {
    auto* self = static_cast<TOpcuaServer*>(loginContext);
    if (!self->FUsers) {
        return UA_STATUSCODE_BADUSERACCESSDENIED;
    }
    const std::optional<TRole> role = self->FUsers->Check(Text(*userName), Text(*password));
    if (!role) {
        self->FLog.Line("login of '" + kvtmqtt::Printable(Text(*userName), 64) + "' refused");
        return UA_STATUSCODE_BADUSERACCESSDENIED;
    }
    *sessionContext = const_cast<TRole*>(*role == TRole::Operator ? &OperatorRole : &ViewerRole);
    return UA_STATUSCODE_GOOD;
}

UA_StatusCode TOpcuaServer::ActivateSession(UA_Server*, UA_AccessControl* ac,
                                            const UA_EndpointDescription* endpoint,
                                            const UA_ByteString* remoteCertificate,
                                            const UA_NodeId* sessionId,
                                            const UA_ExtensionObject* token,
                                            void** sessionContext) {
    TOpcuaServer* self = Current;
    UA_Server* server = self->FServer;
    if (token->encoding == UA_EXTENSIONOBJECT_DECODED &&
        token->content.decoded.type == &UA_TYPES[UA_TYPES_X509IDENTITYTOKEN]) {
        self->FLog.Line("a login by user certificate refused: only user names are taken");
        return UA_STATUSCODE_BADIDENTITYTOKENREJECTED;
    }
    const UA_StatusCode status = self->FDefaultActivate(server, ac, endpoint, remoteCertificate,
                                                        sessionId, token, sessionContext);
    if (status == UA_STATUSCODE_GOOD) {
        std::string name = "anonymous";
        if (token->encoding == UA_EXTENSIONOBJECT_DECODED &&
            token->content.decoded.type == &UA_TYPES[UA_TYPES_USERNAMEIDENTITYTOKEN]) {
            const auto* user =
                static_cast<const UA_UserNameIdentityToken*>(token->content.decoded.data);
            name = kvtmqtt::Printable(Text(user->userName), 64);
        }
        const std::lock_guard lock(self->FLoginsMutex);
        self->FLogins[NodeText(sessionId)] = name;
    }
    return status;
}

void TOpcuaServer::CloseSession(UA_Server* server, UA_AccessControl* ac, const UA_NodeId* sessionId,
                                void* sessionContext) {
    TOpcuaServer* self = Current;
    {
        const std::lock_guard lock(self->FLoginsMutex);
        self->FLogins.erase(NodeText(sessionId));
    }
    self->FDefaultClose(server, ac, sessionId, sessionContext);
}

std::string TOpcuaServer::LoginOf(const UA_NodeId* sessionId) {
    const std::lock_guard lock(FLoginsMutex);
    const auto it = FLogins.find(NodeText(sessionId));
    return it == FLogins.end() ? "an unknown session" : it->second;
}

UA_Byte TOpcuaServer::UserAccessLevel(UA_Server*, UA_AccessControl*, const UA_NodeId*,
                                      void* sessionContext, const UA_NodeId*, void* nodeContext) {
    UA_Byte level = UA_ACCESSLEVELMASK_READ;
    const auto* context = static_cast<const TNodeContext*>(nodeContext);
    // Only our variables carry a context; the server's own nodes keep read access.
    if (context != nullptr && context->Server == Current &&
        Current->MayWrite(sessionContext, context->Index)) {
        level |= UA_ACCESSLEVELMASK_WRITE;
    }
    return level;
}

}  // namespace kvtopcua
