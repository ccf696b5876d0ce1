#include "TMqttClient.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kvtmqtt {

namespace {

constexpr std::chrono::milliseconds FirstPause{500};
constexpr std::chrono::milliseconds LongestPause{30000};

std::string ErrorText(int result) {
    // MOSQ_ERR_ERRNO only says that the cause is in errno, so call this before anything else can
    // overwrite it.
    std::string text = result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result);
    while (!text.empty() && text.back() == '.') {
        text.pop_back();  // the library's texts end in a full stop, ours go on after them
    }
    return text;
}

// The user property that bounds a command's age (see TClockStamp).
constexpr const char* DeadlineProperty = "deadline";

// The deadline a message carries, if any. Two of them are one too many: joined by a line end,
// they read as malformed and the command is refused rather than judged by either.
std::optional<std::string> ReadDeadline(const mosquitto_property* properties) {
    std::optional<std::string> deadline;
    bool skipFirst = false;
    // After the first round `property` points to the pair just looked at. It has to be skipped, or
    // the same pair would be found over and over; the search ends when the library returns null.
    for (const mosquitto_property* property = properties; property != nullptr; skipFirst = true) {
        char* name = nullptr;
        char* value = nullptr;
        property = mosquitto_property_read_string_pair(property, MQTT_PROP_USER_PROPERTY, &name,
                                                       &value, skipFirst);
        if (property != nullptr && name != nullptr && std::strcmp(name, DeadlineProperty) == 0) {
            const std::string text = value != nullptr ? value : "";
            deadline = deadline ? *deadline + "\n" + text : text;
        }
        // The library allocates both strings for the caller, whether or not the name matched;
        // freeing null does nothing.
        std::free(name);
        std::free(value);
    }
    return deadline;
}

// The library wants its global set-up once per process, before the first client.
void InitLibrary() {
    // A local static is initialised once even if several threads get here together, so later
    // clients pass straight through.
    static const int once = mosquitto_lib_init();
    (void)once;
}

}  // namespace

TMqttClient::TMqttClient(const TConnectionOptions& options, TMqttLog& log)
    : FOptions(options), FLog(log) {
    InitLibrary();
    // Without an id the library makes one up, which it allows only with a clean session (`true`).
    // A clean session also means the broker forgets the subscriptions, so the bridge has to
    // subscribe again in each OnConnected. The `this` pointer comes back as `self` in the
    // callbacks.
    FMosq =
        mosquitto_new(FOptions.ClientId.empty() ? nullptr : FOptions.ClientId.c_str(), true, this);
    if (FMosq == nullptr) {
        throw TMqttError("cannot create an MQTT client: " + std::string(std::strerror(errno)));
    }
    // Publishes come from the main thread while the network thread runs the loop.
    mosquitto_threaded_set(FMosq, true);
    int result = mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (result != MOSQ_ERR_SUCCESS) {
        throw TMqttError("cannot speak MQTT 5: " + ErrorText(result));
    }
    mosquitto_connect_v5_callback_set(FMosq, &TMqttClient::OnConnect);
    mosquitto_disconnect_v5_callback_set(FMosq, &TMqttClient::OnDisconnect);
    mosquitto_publish_v5_callback_set(FMosq, &TMqttClient::OnPublish);
    mosquitto_message_v5_callback_set(FMosq, &TMqttClient::OnMessage);
    // The will, the login and the TLS files take part in the handshake, so they are set here,
    // before Start makes the first connection. What the library rejects ends in an exception
    // instead of a client that connects without it.
    if (FOptions.Will) {
        const TWill& will = *FOptions.Will;
        // QoS 1 and retained, so that a subscriber arriving after the connection broke still finds
        // it. The broker does not send it after the orderly disconnect in Stop.
        result =
            mosquitto_will_set(FMosq, will.Topic.c_str(), static_cast<int>(will.Payload.size()),
                               will.Payload.data(), 1, true);
        if (result != MOSQ_ERR_SUCCESS) {
            throw TMqttError("cannot set the last will on " + will.Topic + ": " +
                             ErrorText(result));
        }
    }
    if (!FOptions.Username.empty() || !FOptions.Password.empty()) {
        result = mosquitto_username_pw_set(
            FMosq, FOptions.Username.empty() ? nullptr : FOptions.Username.c_str(),
            FOptions.Password.empty() ? nullptr : FOptions.Password.c_str());
        if (result != MOSQ_ERR_SUCCESS) {
            throw TMqttError("cannot use the user name or password: " + ErrorText(result));
        }
    }
    if (!FOptions.TlsCa.empty()) {
        result =
            mosquitto_tls_set(FMosq, FOptions.TlsCa.c_str(), nullptr,
                              FOptions.TlsCert.empty() ? nullptr : FOptions.TlsCert.c_str(),
                              FOptions.TlsKey.empty() ? nullptr : FOptions.TlsKey.c_str(), nullptr);
        if (result != MOSQ_ERR_SUCCESS) {
            throw TMqttError("cannot use the TLS files: " + ErrorText(result));
        }
    }
}

TMqttClient::~TMqttClient() {
    // The network thread uses FMosq and must have ended before it is destroyed; destroying a
    // joinable std::thread would also terminate the process. A flush of 0 means no waiting for
    // outstanding messages.
    if (FThread.joinable()) {
        Stop(std::chrono::milliseconds(0));
    }
    mosquitto_destroy(FMosq);
}

void TMqttClient::Start(TMqttBridge& bridge, std::mutex& lock) {
    // Both are kept as pointers and used by the callbacks, so they must be set before the thread
    // starts and outlive it.
    FBridge = &bridge;
    FLock = &lock;
    FThread = std::thread(&TMqttClient::Run, this);
}

void TMqttClient::Stop(std::chrono::milliseconds flush) {
    if (!FThread.joinable()) {
        return;
    }
    {
        // Held for this call only. The network thread takes the same lock to deliver its events,
        // so holding it through the join could block both for good.
        const std::lock_guard lock(*FLock);
        FBridge->OnStop();
    }
    const auto end = std::chrono::steady_clock::now() + flush;
    // Gives the messages already handed over, including those sent from OnStop, time to leave. A
    // lost connection ends the wait early.
    while (FConnected && FOutstanding > 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Set before the disconnect, so that Lost does not log the expected end as a loss and Run
    // leaves instead of connecting again.
    FStopping = true;
    mosquitto_disconnect(FMosq);
    {
        // Taking the mutex closes a gap: Pause either sees FStopping when it checks, or is already
        // waiting and gets the wake-up. Otherwise the join could last a whole pause, up to 30
        // seconds.
        const std::lock_guard lock(FPauseMutex);
        FPauseWake.notify_all();
    }
    FThread.join();
}

bool TMqttClient::CanSend() const {
    // FOutstanding counts messages accepted by the library and not yet reported by OnPublish.
    // Publish does not check this limit itself, so callers that want to respect it ask first.
    return FConnected && FOutstanding < MaxOutstanding;
}

void TMqttClient::Publish(const std::string& topic, const std::string& payload, int qos,
                          bool retain, const TResponseInfo& response) {
    // Stays null for an empty `response`, and the message then goes out without properties.
    mosquitto_property* properties = nullptr;
    if (!response.Topic.empty()) {
        mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC,
                                      response.Topic.c_str());
    }
    if (!response.Correlation.empty()) {
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                      response.Correlation.data(),
                                      static_cast<uint16_t>(response.Correlation.size()));
    }
    if (response.Deadline) {
        mosquitto_property_add_string_pair(&properties, MQTT_PROP_USER_PROPERTY, DeadlineProperty,
                                           response.Deadline->c_str());
    }
    if (response.Expiry > 0) {
        mosquitto_property_add_int32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL,
                                     response.Expiry);
    }
    const int result =
        mosquitto_publish_v5(FMosq, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), qos, retain, properties);
    // The library works on its own copy, so the list is freed here whether the publish succeeded
    // or not.
    mosquitto_property_free_all(&properties);
    if (result == MOSQ_ERR_SUCCESS) {
        ++FOutstanding;
    }
    // A failed publish is not retried here: the full state goes out again at the next connect.
}

void TMqttClient::Subscribe(const std::string& pattern, int qos, bool retainAsPublished) {
    const int result =
        mosquitto_subscribe_v5(FMosq, nullptr, pattern.c_str(), qos,
                               retainAsPublished ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0, nullptr);
    if (result != MOSQ_ERR_SUCCESS) {
        FLog.Line("cannot subscribe to " + pattern + ": " + ErrorText(result));
    }
}

void TMqttClient::Pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(FPauseMutex);
    // Returns early on Stop; the condition also catches a stop that came before the wait and
    // ignores spurious wake-ups.
    FPauseWake.wait_for(lock, pause, [this] { return FStopping.load(); });
}

void TMqttClient::Lost(const std::string& why) {
    // Both OnDisconnect and Run report the same loss. The exchange lets only the first through, so
    // the bridge gets one OnDisconnected for each OnConnected, and none for a connection that was
    // never accepted.
    if (FConnected.exchange(false)) {
        if (!FStopping) {
            FLog.Line("lost the broker " + FOptions.Host + ":" + std::to_string(FOptions.Port) +
                      ": " + why);
        }
        const std::lock_guard lock(*FLock);
        FBridge->OnDisconnected();
    }
}

void TMqttClient::Run() {
    auto pause = FirstPause;
    std::string lastFailure;
    while (!FStopping) {
        // A successful mosquitto_connect does not yet mean that the broker accepted the client;
        // that is known only when OnConnect gets result 0 and sets this.
        FConnackSeen = false;
        int result =
            mosquitto_connect(FMosq, FOptions.Host.c_str(), FOptions.Port, FOptions.KeepAlive);
        if (result == MOSQ_ERR_SUCCESS) {
            do {
                // Each round waits up to 1000 ms for traffic. Any error ends the inner loop, the
                // disconnect requested by Stop included.
                result = mosquitto_loop(FMosq, 1000, 1);
            } while (result == MOSQ_ERR_SUCCESS);
            Lost(ErrorText(result));
            // Only an accepted connection starts the pauses over. A broker that takes the
            // connection but refuses the client is still asked less and less often.
            if (FConnackSeen) {
                pause = FirstPause;
                lastFailure.clear();
            }
        }
        if (FStopping) {
            break;
        }
        // After a refusal OnConnect has already logged the reason, and FLastRefusal stays set
        // until a connect succeeds, so no second line is written about it.
        if (!FConnackSeen && FLastRefusal.empty()) {
            // One line per kind of failure, not per attempt.
            const std::string failure = ErrorText(result);
            if (failure != lastFailure) {
                FLog.Line("cannot reach the broker " + FOptions.Host + ":" +
                          std::to_string(FOptions.Port) + ": " + failure + "; trying again");
                lastFailure = failure;
            }
        }
        Pause(pause);
        // Repeated failures wait 500, 1000, 2000, 4000, 8000 and 16000 ms, then 30000 each time,
        // since 32000 would exceed the limit.
        pause = std::min(pause * 2, LongestPause);
    }
}

void TMqttClient::OnConnect(mosquitto*, void* self, int result, int, const mosquitto_property*) {
    auto* client = static_cast<TMqttClient*>(self);
    if (result != 0) {
        // Once per reason, not once per attempt. An MQTT 5 connection gets a reason code.
        const std::string refusal = mosquitto_reason_string(result);
        if (refusal != client->FLastRefusal) {
            client->FLog.Line("the broker refused the connection: " + refusal);
            client->FLastRefusal = refusal;
        }
        return;
    }
    client->FLastRefusal.clear();
    client->FConnackSeen = true;
    // The count starts afresh with each connection. FConnected is set before the bridge is called,
    // so CanSend can already answer true inside OnConnected.
    client->FOutstanding = 0;
    client->FConnected = true;
    client->FLog.Line("connected to the broker " + client->FOptions.Host + ":" +
                      std::to_string(client->FOptions.Port));
    const std::lock_guard lock(*client->FLock);
    client->FBridge->OnConnected(TClock::now());
}

void TMqttClient::OnDisconnect(mosquitto*, void* self, int result, const mosquitto_property*) {
    auto* client = static_cast<TMqttClient*>(self);
    client->Lost(result == 0 ? "disconnected" : ErrorText(result));
}

void TMqttClient::OnPublish(mosquitto*, void* self, int, int, const mosquitto_property*) {
    auto* client = static_cast<TMqttClient*>(self);
    int outstanding = client->FOutstanding.load();
    // Never goes below zero, even if a message counted before the reset in OnConnect is reported
    // after it. On a failed exchange `outstanding` is reloaded, and the test for zero is made
    // again.
    while (outstanding > 0 &&
           !client->FOutstanding.compare_exchange_weak(outstanding, outstanding - 1)) {
    }
}

void TMqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message,
                            const mosquitto_property* properties) {
    auto* client = static_cast<TMqttClient*>(self);
    // Copied, because the library's message is valid only during the callback. The payload is
    // taken by length and may hold zero bytes.
    const std::string topic(message->topic != nullptr ? message->topic : "");
    const std::string payload(static_cast<const char*>(message->payload),
                              message->payloadlen > 0 ? message->payloadlen : 0);
    TResponseInfo response;
    char* responseTopic = nullptr;
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic,
                                       false) != nullptr &&
        responseTopic != nullptr) {
        response.Topic = responseTopic;
    }
    // The property readers return an allocated copy that the caller must free; its content has
    // been taken over above.
    std::free(responseTopic);
    void* correlation = nullptr;
    uint16_t length = 0;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation,
                                       &length, false) != nullptr &&
        correlation != nullptr) {
        response.Correlation.assign(static_cast<const char*>(correlation), length);
    }
    std::free(correlation);
    response.Deadline = ReadDeadline(properties);
    // Taken only now, so that the unpacking does not hold up the other thread.
    const std::lock_guard lock(*client->FLock);
    client->FBridge->OnMessage(topic, payload, message->retain, TClock::now(), response);
}

}  // namespace kvtmqtt
