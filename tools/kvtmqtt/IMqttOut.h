#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvtmqtt {

// The MQTT 5 properties of a command and its answer: where the answer goes and what it carries
// back to tell the answers apart (both empty on a plain message), the command's deadline (the
// user property "deadline", "INSTANCE MS" of the publisher's clock) and how long a broker may
// hold the message (whole seconds; 0: no limit).
struct TResponseInfo {
    std::string Topic{};
    std::string Correlation{};
    std::optional<std::string> Deadline{};  // absent, not empty, when the sender gave none
    uint32_t Expiry = 0;
};

// What the bridge logic needs of an MQTT connection; the tests put a recorder in its place.
class IMqttOut {
  public:
    virtual ~IMqttOut() = default;
    // False while the broker is away or too many messages are still on their way: the caller
    // then keeps the latest value and tries again later.
    virtual bool CanSend() const = 0;
    void Publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
        Publish(topic, payload, qos, retain, TResponseInfo{});
    }
    virtual void Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                         const TResponseInfo& response) = 0;
    // `retainAsPublished`: a message arrives with the retain flag its sender set, not only when
    // the broker kept it from before the subscription.
    virtual void Subscribe(const std::string& pattern, int qos, bool retainAsPublished = false) = 0;
};

}  // namespace kvtmqtt
