#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzChecks.h"
#include "FuzzTempFile.h"
#include "IMqttOut.h"
#include "KVTSh.h"
#include "TClockStamp.h"
#include "TMirror.h"
#include "TPayload.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/common/TValueRange.h"

namespace fuzz {

namespace {

using namespace kvtmqtt;
using namespace std::chrono_literals;

// The broker's side of the connection: what the mirror sends is counted, and so is every
// command without a deadline in the publisher's clock and an expiry.
class TCounter : public IMqttOut {
  public:
    bool CanSend() const override { return true; }
    using IMqttOut::Publish;
    void Publish(const std::string&, const std::string&, int, bool,
                 const TResponseInfo& properties) override {
        ++Sent;
        Correlations.push_back(properties.Correlation);
        if (!properties.Deadline || !TClockStamp::Parse(*properties.Deadline) ||
            properties.Expiry == 0) {
            ++Unbounded;
        }
    }
    void Subscribe(const std::string&, int, bool) override {}
    int Sent = 0;
    int Unbounded = 0;
    std::vector<std::string> Correlations;  // of each command sent, in order
};

// One line of the input: a letter, then TOPIC TAB PAYLOAD [TAB CORRELATION]; a correlation #N
// stands for the random one of the Nth command the mirror sent.
struct TRecord {
    char Op = 'm';
    std::string Topic;
    std::string Payload;
    std::string Correlation;
};

// "wX", tab, "5", tab, "id" gives Op w, Topic X, Payload 5 and Correlation id. An empty line keeps
// the default Op and becomes a message with an empty topic. Further tabs stay in the correlation.
TRecord Parse(std::string_view line) {
    TRecord record;
    if (!line.empty()) {
        record.Op = line.front();
        line.remove_prefix(1);
    }
    const std::size_t tab = line.find('\t');
    record.Topic = line.substr(0, tab);
    if (tab != line.npos) {
        const std::string_view rest = line.substr(tab + 1);
        const std::size_t second = rest.find('\t');
        record.Payload = rest.substr(0, second);
        if (second != rest.npos) {
            record.Correlation = rest.substr(second + 1);
        }
    }
    return record;
}

int32_t Read(const char* name) {
    const std::optional<TVariable> variable = tools::TDriverRegistry::Find(name);
    return variable ? tools::TDriverRegistry::Read(variable->Id) : 0;
}

// The value a received message must leave in the registry, when it is a plain variable's.
std::optional<std::pair<TVariable, int32_t>> Expected(const TRecord& record) {
    const std::string name(NameOf(record.Topic, "t/a", ""));
    if (name.empty() || name.starts_with('$') || name == "KVTConnectStatus" ||
        name == "KVTConnectIndikator" || name.find('\0') != name.npos) {
        return std::nullopt;
    }
    const std::optional<TVariable> variable = tools::TDriverRegistry::Find(name);
    if (!variable) {
        return std::nullopt;
    }
    const tools::TValueRange range = tools::TValueRange::Of(variable->Kind);
    const TPayloadValue parsed = ParseValue(record.Payload, range.Min, range.Max);
    if (parsed.Status != TPayloadStatus::Ok) {
        return std::nullopt;
    }
    return std::pair{*variable, parsed.Value};
}

}  // namespace

// Lines: m (or any other letter) a message, r a retained one, c a connect, d a disconnect, t two
// seconds passing, s the mirror standing still for ten, w a local write of TOPIC (a variable's
// name) to PAYLOAD.
std::string CheckMirrorMessages(std::string_view data) {
    static const bool opened = [] {
        setenv("KVTSH_REGISTRY", FuzzTempFile::Path("mirror-registry").c_str(), 1);
        return KVTShOpen("fuzz_mirror") == 0;
    }();
    if (!opened) {
        return "no registry to mirror into";
    }
    std::ostringstream logText;
    TMqttLog log("kvtmqtt", logText);
    TCounter out;
    TMirror mirror(TMirrorOptions{.RemotePrefix = "t/a",
                                  .Qos = 1,
                                  .AnswerTime = 1000ms,
                                  .StaleAfter = 3000ms,
                                  .Login = "m1",
                                  .ReplyToken = "r",
                                  .StallAfter = 3000ms},
                   out, log);
    TClock::time_point now = TClock::time_point{} + 24h;
    mirror.OnConnected(now);
    while (!data.empty()) {
        const std::size_t end = data.find('\n');
        const TRecord record = Parse(data.substr(0, end));
        data = end == data.npos ? std::string_view() : data.substr(end + 1);
        now += record.Op == 't' ? 2000ms : record.Op == 's' ? 10000ms : 100ms;
        const int sentBefore = out.Sent;
        switch (record.Op) {
            case 'c':
                mirror.OnConnected(now);
                break;
            case 'd':
                mirror.OnDisconnected();
                break;
            case 't':
                mirror.OnTick(now);
                break;
            case 's':
                mirror.OnTick(now);
                if (Read("KVTConnectStatus") != 0) {
                    return "the copy is still up after the mirror stood still";
                }
                break;
            case 'w': {
                const std::optional<TVariable> variable =
                    tools::TDriverRegistry::Find(record.Topic);
                if (!variable) {
                    break;
                }
                const tools::TValueRange range = tools::TValueRange::Of(variable->Kind);
                const TPayloadValue value = ParseValue(record.Payload, range.Min, range.Max);
                if (value.Status == TPayloadStatus::Ok) {
                    tools::TDriverRegistry::Write(variable->Id, value.Value);
                    mirror.OnChanged({variable->Id}, now);
                }
                break;
            }
            default: {
                const auto expected = Expected(record);
                std::string correlation = record.Correlation;
                if (correlation.starts_with('#')) {
                    const size_t n = std::strtoul(correlation.c_str() + 1, nullptr, 10);
                    correlation = n >= 1 && n <= out.Correlations.size() ? out.Correlations[n - 1]
                                                                         : std::string();
                }
                mirror.OnMessage(record.Topic, record.Payload, record.Op == 'r', now,
                                 TResponseInfo{"", correlation});
                if (expected &&
                    tools::TDriverRegistry::Read(expected->first.Id) != expected->second) {
                    return "the value received for " + expected->first.Name + " is not kept";
                }
            }
        }
        if (record.Op != 'w' && out.Sent != sentBefore) {
            return "something received was sent on";
        }
        if (out.Unbounded != 0) {
            return "a command went out without a deadline";
        }
        if (Read("KVTConnectStatus") == 0 && Read("KVTConnectIndikator") != 0) {
            return "the link indicator is on while the status reads down";
        }
    }
    mirror.OnStop();
    if (Read("KVTConnectStatus") != 0 || Read("KVTConnectIndikator") != 0) {
        return "the link still shows up after the mirror stopped";
    }
    return {};
}

}  // namespace fuzz
