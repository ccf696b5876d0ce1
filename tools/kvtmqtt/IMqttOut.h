#pragma once

#include <string>

namespace kvtmqtt {

// What the bridge logic needs of an MQTT connection; the tests put a recorder in its place.
class IMqttOut {
  public:
    virtual ~IMqttOut() = default;
    // False while the broker is away or too many messages are still on their way: the caller
    // then keeps the latest value and tries again later.
    virtual bool CanSend() const = 0;
    virtual void Publish(const std::string& topic, const std::string& payload, int qos,
                         bool retain) = 0;
    virtual void Subscribe(const std::string& pattern, int qos) = 0;
};

}  // namespace kvtmqtt
