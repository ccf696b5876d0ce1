#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/kvtmqtt/IMqttOut.h"
#include "tools/kvtmqtt/TMqttBridge.h"
#include "tools/store/TStore.h"

namespace kvthist {

// The history query over MQTT 5: a request on PREFIX/$user/LOGIN/$history/query, JSON
// {"vars":["AI_00"],"from":MS,"to":MS,"points":N}, is answered on its response topic with the
// correlation data copied, but only when that topic is PREFIX/$user/LOGIN/$reply/TOKEN with
// the same LOGIN (the broker lets only that login write below its own level, so the answer
// goes back to who asked). Any other request is not answered.
class THistoryService : public kvtmqtt::TMqttBridge {
  public:
    static constexpr size_t MaxVariables = 32;
    static constexpr size_t MinTokenLength = 32;  // hex digits: 128 bits

    THistoryService(std::string prefix, store::TStore& store, kvtmqtt::IMqttOut& out)
        : FPrefix(std::move(prefix)), FStore(store), FOut(out) {}

    std::string RequestPattern() const { return FPrefix + "/$user/+/$history/query"; }

    void OnConnected(kvtmqtt::TClock::time_point now) override;
    void OnDisconnected() override {}
    void OnMessage(const std::string& topic, const std::string& payload, bool retained,
                   kvtmqtt::TClock::time_point now,
                   const kvtmqtt::TResponseInfo& response) override;
    void OnChanged(const std::vector<int32_t>&, kvtmqtt::TClock::time_point) override {}
    void OnTick(kvtmqtt::TClock::time_point) override {}
    void OnStop() override {}

    // The answer's text for a request's payload.
    std::string Answer(const std::string& payload);

  private:
    // The LOGIN of PREFIX/$user/LOGIN/<rest>, or nothing.
    std::optional<std::string> Login(const std::string& topic, const std::string& rest) const;

    std::string FPrefix;
    store::TStore& FStore;
    kvtmqtt::IMqttOut& FOut;
};

}  // namespace kvthist
