#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "IMqttOut.h"
#include "TMqttBridge.h"
#include "TMqttLog.h"

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace kvtmqtt {

struct TWill {
    std::string Topic;
    std::string Payload;
};

struct TConnectionOptions {
    std::string Host = "localhost";
    int Port = 1883;
    int KeepAlive = 10;    // seconds
    std::string ClientId;  // empty: the library makes one
    std::string Username;
    std::string Password;  // from the password file; never logged
    std::string TlsCa;
    std::string TlsCert;
    std::string TlsKey;
    std::optional<TWill> Will;  // sent retained with QoS 1 when the connection dies
};

class TMqttError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One connection to the broker, kept up by a network thread of its own: it connects, hands
// connects, disconnects and messages to the bridge under the bridge's lock, and reconnects
// with a doubling pause (0.5 s up to 30 s) while the broker is away. It speaks MQTT 5, so a
// command can carry where its answer goes; peers that speak 3.1.1 are served by the broker alike.
class TMqttClient : public IMqttOut {
  public:
    // Most messages handed to the library and not yet sent or acknowledged.
    static constexpr int MaxOutstanding = 2000;

    TMqttClient(const TConnectionOptions& options, TMqttLog& log);  // throws TMqttError
    ~TMqttClient() override;
    TMqttClient(const TMqttClient&) = delete;
    TMqttClient& operator=(const TMqttClient&) = delete;

    void Start(TMqttBridge& bridge, std::mutex& lock);
    // The bridge's last word (OnStop), up to `flush` for it to go out, then disconnect.
    void Stop(std::chrono::milliseconds flush = std::chrono::milliseconds(2000));

    bool CanSend() const override;
    using IMqttOut::Publish;
    void Publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                 const TResponseInfo& response) override;
    void Subscribe(const std::string& pattern, int qos, bool retainAsPublished = false) override;

  private:
    void Run();
    void Pause(std::chrono::milliseconds pause);
    void Lost(const std::string& why);
    static void OnConnect(mosquitto*, void* self, int result, int, const mqtt5__property*);
    static void OnDisconnect(mosquitto*, void* self, int result, const mqtt5__property*);
    static void OnPublish(mosquitto*, void* self, int mid, int, const mqtt5__property*);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mqtt5__property* properties);

    TConnectionOptions FOptions;
    TMqttLog& FLog;
    mosquitto* FMosq = nullptr;
    TMqttBridge* FBridge = nullptr;
    std::mutex* FLock = nullptr;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FConnackSeen{false};
    std::atomic<int> FOutstanding{0};
    std::string FLastRefusal;  // network thread only
    std::mutex FPauseMutex;
    std::condition_variable FPauseWake;
    std::thread FThread;
};

}  // namespace kvtmqtt
