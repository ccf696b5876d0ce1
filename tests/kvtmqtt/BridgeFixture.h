// A temporary registry opened by the test, and a recorder in place of the MQTT connection.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "IMqttOut.h"
#include "KVTSh.h"
#include "TMqttBridge.h"
#include "TMqttLog.h"
#include "tests/support/TTempRegistry.h"

// One recorded publish. The defaulted == lets tests compare whole lists, and << below prints it as
// "t/a/DI_001 1 q1 r".
struct TSent {
    std::string Topic;
    std::string Payload;
    int Qos;
    bool Retain;
    bool operator==(const TSent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TSent& sent) {
    return out << sent.Topic << " " << sent.Payload << " q" << sent.Qos
               << (sent.Retain ? " r" : "");
}

class TRecorder : public kvtmqtt::IMqttOut {
  public:
    bool CanSend() const override { return Room; }
    using IMqttOut::Publish;
    void Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                 const kvtmqtt::TResponseInfo& response) override {
        Sent.push_back({topic, payload, qos, retain});
        Responses.push_back(response);
    }
    void Subscribe(const std::string& pattern, int, bool retainAsPublished = false) override {
        Subscribed.push_back(pattern);
        if (retainAsPublished) {
            AsPublished.push_back(pattern);
        }
    }

    // In sending order, repeats included; empty when nothing went to the topic.
    std::vector<std::string> Payloads(const std::string& topic) const {
        std::vector<std::string> result;
        for (const TSent& sent : Sent) {
            if (sent.Topic == topic) {
                result.push_back(sent.Payload);
            }
        }
        return result;
    }

    bool Room = true;
    std::vector<TSent> Sent;
    std::vector<kvtmqtt::TResponseInfo> Responses;  // beside Sent, one each
    std::vector<std::string> Subscribed;
    std::vector<std::string> AsPublished;  // subscribed with the sender's retain flag
};

class BridgeFixture : public testing::Test {
  protected:
    // A failed open is fatal here, so the test body does not run.
    void SetUp() override { ASSERT_EQ(KVTShOpen("test_kvtmqtt"), 0); }
    void TearDown() override { KVTShClose(); }

    static int32_t Id(const char* name) { return KVTShGetIdentVarName(name); }
    // The buffer starts zeroed, so bytes the call leaves untouched count as 0 and a two-byte value
    // is not sign-extended.
    static int32_t Read(const char* name) {
        std::array<unsigned char, 4> buffer{};
        KVTShReadVarName(name, buffer.data());
        int32_t value = 0;
        std::memcpy(&value, buffer.data(), sizeof value);
        return value;
    }
    // Carries only the low 16 bits, low byte first: -300 goes out as D4 FE 00 00.
    static void Write(const char* name, int32_t value) {
        const auto bits = static_cast<uint32_t>(value);
        const std::array<unsigned char, 4> buffer{static_cast<unsigned char>(bits & 0xFF),
                                                  static_cast<unsigned char>(bits >> 8), 0, 0};
        KVTShWriteVarName(name, buffer.data());
    }
    std::string LogText() const { return FLogText.str(); }

    TTempRegistry FRegistry;
    TRecorder FOut;
    std::ostringstream FLogText;
    kvtmqtt::TMqttLog FLog{"kvtmqtt", FLogText};
    const kvtmqtt::TClock::time_point FT0 = kvtmqtt::TClock::now();
};
