// The server's write path through a real session (open62541's own client, SignAndEncrypt, an
// operator's login): what the registry answers decides the client's status, never Good on a
// refusal; viewers and names outside the policy never reach the registry.
#include <gtest/gtest.h>
#include <open62541/client_config_default.h>
#include <open62541/client_highlevel.h>
#include <open62541/plugin/create_certificate.h>
#include <open62541/plugin/log_stdout.h>
#include <open62541/plugin/pki_default.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "KVTSh.h"
#include "TCertificateStore.h"
#include "TOpcuaServer.h"
#include "TUsersFile.h"
#include "tests/support/FreePort.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"
#include "tools/common/NameMatch.h"

using namespace kvtopcua;

namespace {

class TServerFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteAll(FDir / "users", "operator1:" + TUsersFile::Hash("operator-pw") +
                                     ":operator\nviewer1:" + TUsersFile::Hash("viewer-pw") +
                                     ":viewer\n");
        std::string error;
        auto users = TUsersFile::Load(FDir / "users", error);
        ASSERT_TRUE(users) << error;
        iod_u::TBaseFile base;
        base.Outputs = base.Plan.Outputs = 1;
        std::vector<TNodePlan> nodes = PlantNodes(base, "", "test");
        FCache = std::make_unique<TValueCache>(nodes.size());
        FCache->SetLive(true);
        TOpcuaOptions options;
        options.Port = static_cast<uint16_t>(FreePort());
        options.Writable = {"DO_00*"};
        FUrl = "opc.tcp://127.0.0.1:" + std::to_string(options.Port);
        TWriteTarget target{[](size_t index) { return static_cast<int32_t>(index); },
                            [writable = options.Writable](const std::string& name) {
                                return tools::MatchesAny(writable, name);
                            },
                            [this](int32_t, int32_t value) {
                                ++FWrites;
                                FLastValue = value;
                                return FAnswer.load();
                            },
                            [] { return KVTSH_DRIVER_PRESENT; }};
        FServer = std::make_unique<TOpcuaServer>(options, std::move(nodes), *FCache,
                                                 std::move(target), std::move(users), FLog);
        FCertificates = std::make_unique<TCertificateStore>(FDir / "state");
        ASSERT_TRUE(FCertificates->Prepare(TOpcuaServer::ApplicationUri(), "localhost", error))
            << error;
        ASSERT_TRUE(FServer->Start(*FCertificates, error)) << error;
        FThread = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                FServer->Iterate();
            }
        });
    }

    void TearDown() override {
        if (FThread.joinable()) {
            FThread.request_stop();
            FThread.join();
        }
        FServer.reset();
    }

    // A client with its own certificate, trusted by the server, logged in as `user`.
    UA_Client* Connect(const char* user, const char* password) {
        UA_String subject[] = {UA_STRING(const_cast<char*>("CN=test client"))};
        UA_String alternative[] = {UA_STRING(const_cast<char*>("URI:urn:test:client"))};
        UA_ByteString key = UA_BYTESTRING_NULL, certificate = UA_BYTESTRING_NULL;
        EXPECT_EQ(UA_CreateCertificate(UA_Log_Stdout, subject, 1, alternative, 1,
                                       UA_CERTIFICATEFORMAT_DER, nullptr, &key, &certificate),
                  UA_STATUSCODE_GOOD);
        WriteAll(FCertificates->Folder("trusted") + "/client.der",
                 std::string(reinterpret_cast<char*>(certificate.data), certificate.length));
        UA_Client* client = UA_Client_new();
        UA_ClientConfig* config = UA_Client_getConfig(client);
        UA_ClientConfig_setDefaultEncryption(config, certificate, key, nullptr, 0, nullptr, 0);
        UA_CertificateVerification_AcceptAll(&config->certificateVerification);
        UA_String_clear(&config->clientDescription.applicationUri);
        config->clientDescription.applicationUri = UA_STRING_ALLOC("urn:test:client");
        config->securityMode = UA_MESSAGESECURITYMODE_SIGNANDENCRYPT;
        config->securityPolicyUri =
            UA_STRING_ALLOC("http://opcfoundation.org/UA/SecurityPolicy#Basic256Sha256");
        UA_ByteString_clear(&key);
        UA_ByteString_clear(&certificate);
        const UA_StatusCode status =
            UA_Client_connectUsername(client, FUrl.c_str(), user, password);
        EXPECT_EQ(status, UA_STATUSCODE_GOOD) << UA_StatusCode_name(status);
        return client;
    }

    static UA_StatusCode Write(UA_Client* client, const char* node, bool on) {
        UA_Boolean value = on;
        UA_Variant variant;
        UA_Variant_setScalar(&variant, &value, &UA_TYPES[UA_TYPES_BOOLEAN]);
        return UA_Client_writeValueAttribute(client, UA_NODEID_STRING(2, const_cast<char*>(node)),
                                             &variant);
    }

    TTempDir FDir;
    std::ostringstream FLogText;
    tools::TEventLog FLog{"kvtopcua", FLogText};
    std::unique_ptr<TValueCache> FCache;
    std::unique_ptr<TCertificateStore> FCertificates;
    std::unique_ptr<TOpcuaServer> FServer;
    std::string FUrl;
    std::atomic<int32_t> FAnswer{0};
    std::atomic<int> FWrites{0};
    std::atomic<int32_t> FLastValue{-1};
    std::jthread FThread;
};

}  // namespace

TEST_F(TServerFixture, TheRegistrysAnswerDecidesTheWritesStatus) {
    UA_Client* client = Connect("operator1", "operator-pw");
    EXPECT_EQ(Write(client, "DO_001", true), UA_STATUSCODE_GOOD);
    EXPECT_EQ(FWrites.load(), 1);
    EXPECT_EQ(FLastValue.load(), 1);
    for (const int32_t refusal : {KVTSH_E_READ_ONLY, KVTSH_E_STALE, KVTSH_E_NOT_OPEN}) {
        FAnswer = refusal;
        const UA_StatusCode status = Write(client, "DO_002", false);
        EXPECT_NE(status, UA_STATUSCODE_GOOD) << refusal;
        EXPECT_TRUE(UA_StatusCode_isBad(status)) << UA_StatusCode_name(status);
    }
    EXPECT_EQ(FWrites.load(), 4);
    // Outside --writable (DO_00*): the registry is not asked.
    FAnswer = 0;
    EXPECT_EQ(Write(client, "DO_012", true), UA_STATUSCODE_BADUSERACCESSDENIED);
    EXPECT_EQ(FWrites.load(), 4);
    UA_Client_disconnect(client);
    UA_Client_delete(client);
    EXPECT_NE(FLogText.str().find("write DO_001=1 by operator1"), std::string::npos)
        << FLogText.str();
    EXPECT_NE(FLogText.str().find("write DO_002 by operator1 refused: the registry refused it"),
              std::string::npos)
        << FLogText.str();
}

TEST_F(TServerFixture, AViewerNeverReachesTheRegistry) {
    UA_Client* client = Connect("viewer1", "viewer-pw");
    EXPECT_EQ(Write(client, "DO_001", true), UA_STATUSCODE_BADUSERACCESSDENIED);
    EXPECT_EQ(FWrites.load(), 0);
    UA_Client_disconnect(client);
    UA_Client_delete(client);
}

// A rack change swaps the nodes under a running server: a kept node must read its value from the
// new cache at its new place in the plan (a stale place reads another channel's value), new nodes
// appear, and nodes that went away are unknown.
TEST_F(TServerFixture, ARackChangeKeepsIdsAndReadsTheNewPlan) {
    const auto replace = [this](int inputs, int outputs) {
        iod_u::TBaseFile base;
        base.Inputs = base.Plan.Inputs = inputs;
        base.Outputs = base.Plan.Outputs = outputs;
        std::vector<TNodePlan> nodes = PlantNodes(base, "", "test");
        auto cache = std::make_unique<TValueCache>(nodes.size());
        cache->SetLive(true);
        for (size_t i = 0; i < nodes.size(); ++i) {
            // Only DO_001 reads 1: a node that reads another's slot shows up as a wrong value.
            cache->Set(i, nodes[i].NodeId == "DO_001" ? 1 : 0, WallNow());
        }
        FThread.request_stop();
        FThread.join();
        std::string error;
        EXPECT_TRUE(FServer->Replace(nodes, *cache, error)) << error;
        FCache = std::move(cache);
        FThread = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                FServer->Iterate();
            }
        });
    };
    const auto read = [](UA_Client* client, const char* node, UA_Boolean& value) {
        UA_Variant variant;
        UA_Variant_init(&variant);
        const UA_StatusCode status = UA_Client_readValueAttribute(
            client, UA_NODEID_STRING(2, const_cast<char*>(node)), &variant);
        value = status == UA_STATUSCODE_GOOD &&
                UA_Variant_hasScalarType(&variant, &UA_TYPES[UA_TYPES_BOOLEAN]) &&
                *static_cast<UA_Boolean*>(variant.data);
        UA_Variant_clear(&variant);
        return status;
    };
    UA_Client* client = Connect("operator1", "operator-pw");
    UA_Boolean value = false;
    replace(1, 1);  // an input module before the outputs: every output's place moves
    EXPECT_EQ(read(client, "DO_001", value), UA_STATUSCODE_GOOD);
    EXPECT_TRUE(value);
    EXPECT_EQ(read(client, "DO_002", value), UA_STATUSCODE_GOOD);
    EXPECT_FALSE(value);
    EXPECT_EQ(read(client, "DI_000", value), UA_STATUSCODE_GOOD);
    EXPECT_EQ(Write(client, "DO_001", false), UA_STATUSCODE_GOOD);
    EXPECT_EQ(FWrites.load(), 1);
    replace(1, 0);  // the outputs and the relay go
    EXPECT_EQ(read(client, "DO_001", value), UA_STATUSCODE_BADNODEIDUNKNOWN);
    EXPECT_EQ(read(client, "KVTSetOutputRelay", value), UA_STATUSCODE_BADNODEIDUNKNOWN);
    EXPECT_EQ(read(client, "DI_000", value), UA_STATUSCODE_GOOD);
    UA_Client_disconnect(client);
    UA_Client_delete(client);
}
