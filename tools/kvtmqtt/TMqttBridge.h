#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "IMqttOut.h"

namespace kvtmqtt {

using TClock = std::chrono::steady_clock;

// The two ways the bridge runs (publishing this registry, or mirroring another machine's),
// as the connection and the main loop see them. Every call is made under one lock.
class TMqttBridge {
  public:
    virtual ~TMqttBridge() = default;
    virtual void OnConnected(TClock::time_point now) = 0;
    virtual void OnDisconnected() = 0;
    // `response`: the request/response properties an MQTT 5 sender gave the message.
    virtual void OnMessage(const std::string& topic, const std::string& payload, bool retained,
                           TClock::time_point now, const TResponseInfo& response) = 0;
    void OnMessage(const std::string& topic, const std::string& payload, bool retained,
                   TClock::time_point now) {
        OnMessage(topic, payload, retained, now, TResponseInfo{});
    }
    // Registry variables whose value changed.
    virtual void OnChanged(const std::vector<int32_t>& ids, TClock::time_point now) = 0;
    // Timers: held values, unanswered commands.
    virtual void OnTick(TClock::time_point now) = 0;
    // The orderly end, before the connection closes.
    virtual void OnStop() = 0;
};

}  // namespace kvtmqtt
