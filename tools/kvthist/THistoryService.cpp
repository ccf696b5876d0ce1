#include "THistoryService.h"

#include <cmath>

#include "TJsonValue.h"
#include "tools/kvtmqtt/TJsonWriter.h"

namespace kvthist {

namespace {

std::string Refusal(const std::string& reason) {
    kvtmqtt::TJsonWriter json;
    json.BeginObject().Key("ok").Boolean(false).Key("reason").String(reason).EndObject();
    return json.Text();
}

bool WholeNumber(const TJsonValue* value, double low, double high, int64_t& out) {
    if (!value || value->Kind() != TJsonValue::TKind::Number) {
        return false;
    }
    double n = value->Number();
    if (n != std::floor(n) || n < low || n > high) {
        return false;
    }
    out = int64_t(n);
    return true;
}

bool Hex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

}  // namespace

void THistoryService::OnConnected(kvtmqtt::TClock::time_point) {
    FOut.Subscribe(RequestPattern(), 1);
}

std::optional<std::string> THistoryService::Login(const std::string& topic,
                                                  const std::string& rest) const {
    const std::string head = FPrefix + "/$user/";
    if (topic.size() <= head.size() + rest.size() || topic.compare(0, head.size(), head) != 0) {
        return std::nullopt;
    }
    size_t slash = topic.find('/', head.size());
    if (slash == std::string::npos || slash == head.size() ||
        topic.compare(slash, std::string::npos, rest) != 0) {
        return std::nullopt;
    }
    return topic.substr(head.size(), slash - head.size());
}

void THistoryService::OnMessage(const std::string& topic, const std::string& payload, bool retained,
                                kvtmqtt::TClock::time_point,
                                const kvtmqtt::TResponseInfo& response) {
    std::optional<std::string> login = Login(topic, "/$history/query");
    if (retained || !login || response.Topic.empty()) {
        return;
    }
    // The answer goes only to the asking login's own reply level, under a token long enough
    // that nobody else guesses it.
    const std::string replyHead = FPrefix + "/$user/" + *login + "/$reply/";
    if (response.Topic.compare(0, replyHead.size(), replyHead) != 0) {
        return;
    }
    std::string token = response.Topic.substr(replyHead.size());
    if (token.size() < MinTokenLength || !Hex(token)) {
        return;
    }
    kvtmqtt::TResponseInfo answerInfo;
    answerInfo.Correlation = response.Correlation;
    FOut.Publish(response.Topic, Answer(payload), 1, false, answerInfo);
}

std::string THistoryService::Answer(const std::string& payload) {
    std::optional<TJsonValue> request = TJsonValue::Parse(payload);
    if (!request || request->Kind() != TJsonValue::TKind::Object) {
        return Refusal("the request is not a JSON object");
    }
    store::THistoryQuery query;
    const TJsonValue* vars = request->Member("vars");
    if (!vars || vars->Kind() != TJsonValue::TKind::Array || vars->Items().empty() ||
        vars->Items().size() > MaxVariables) {
        return Refusal("vars must be a list of 1 to " + std::to_string(MaxVariables) +
                       " variable names");
    }
    for (const TJsonValue& name : vars->Items()) {
        if (name.Kind() != TJsonValue::TKind::String) {
            return Refusal("vars must hold names");
        }
        query.FVariables.push_back(name.String());
    }
    // Beyond 2^53 a JSON number is not a whole number held exactly.
    constexpr double Limit = 9007199254740992.0;
    int64_t points = 1000;
    if (!WholeNumber(request->Member("from"), -Limit, Limit, query.FFromMs) ||
        !WholeNumber(request->Member("to"), -Limit, Limit, query.FToMs)) {
        return Refusal("from and to must be milliseconds since 1970 UTC");
    }
    if (request->Member("points") &&
        !WholeNumber(request->Member("points"), 1, store::MaxQueryPoints, points)) {
        return Refusal("points must be 1 to " + std::to_string(store::MaxQueryPoints));
    }
    query.FPoints = uint32_t(points);
    store::THistoryAnswer answer;
    try {
        answer = FStore.Query(query);
    } catch (const store::EStoreError& error) {
        return Refusal(error.what());
    }
    kvtmqtt::TJsonWriter json;
    json.BeginObject().Key("ok").Boolean(true).Key("bucket_ms").Integer(answer.FBucketMs);
    json.Key("series").BeginArray();
    for (const store::TSeries& series : answer.FSeries) {
        json.BeginObject().Key("var").String(series.FVariable);
        // Rows as arrays keep a 1,000-point answer small: start, min, max, mean, last, count,
        // and 1 where a gap lies before the bucket.
        json.Key("buckets").BeginArray();
        for (const store::TBucket& b : series.FBuckets) {
            json.BeginArray().Integer(b.FStartMs).Real(b.FMin).Real(b.FMax).Real(b.FMean);
            json.Real(b.FLast).Integer(b.FCount).Integer(b.FGapBefore ? 1 : 0).EndArray();
        }
        json.EndArray().EndObject();
    }
    json.EndArray().Key("gaps").BeginArray();
    for (const store::TGap& gap : answer.FGaps) {
        json.BeginObject().Key("from").Integer(gap.FFromMs).Key("to");
        if (gap.FToMs) {
            json.Integer(gap.FToMs);
        } else {
            json.Real(NAN);  // null: the gap lasts
        }
        json.Key("reason").String(gap.FReason).EndObject();
    }
    json.EndArray().EndObject();
    return json.Text();
}

}  // namespace kvthist
