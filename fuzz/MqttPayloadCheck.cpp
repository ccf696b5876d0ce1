#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "CommandTopic.h"
#include "FuzzChecks.h"
#include "TAnswer.h"
#include "TClockStamp.h"
#include "TPayload.h"

namespace fuzz {

namespace {

using namespace kvtmqtt;

// The fields of the input, separated by newlines: payload, prefix, topic, name and suffix.
std::vector<std::string_view> Fields(std::string_view data) {
    // There are always five fields, with missing ones empty. "5", "t/a" and "t/a/X" on three lines
    // give payload, prefix and topic, and leave name and suffix empty. The last field keeps any
    // further newlines.
    std::vector<std::string_view> fields;
    while (fields.size() < 4) {
        const std::size_t end = data.find('\n');
        fields.push_back(data.substr(0, end));
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
    }
    fields.push_back(data);
    return fields;
}

// The payload's value worked out digit by digit, when it is "-" and 1 to 10 digits or digits.
bool Decimal(std::string_view payload, int64_t& value) {
    const bool negative = payload.starts_with('-');
    const std::string_view digits = negative ? payload.substr(1) : payload;
    // Ten digits reach at most 9999999999, far beyond 32 bits but well within int64_t, so the sum
    // below cannot overflow.
    if (digits.empty() || digits.size() > 10) {
        return false;
    }
    value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        // On a later bad character value keeps a partial number, so it means something only when
        // the result is true.
        value = value * 10 + (c - '0');
    }
    value = negative ? -value : value;
    return true;
}

std::string CheckValue(std::string_view payload, int32_t min, int32_t max) {
    const TPayloadValue parsed = ParseValue(payload, min, max);
    const std::string range = " in " + std::to_string(min) + ".." + std::to_string(max);
    int64_t value = 0;
    // The length is tested first; a payload that is too long is never a number here.
    const bool number = payload.size() <= MaxPayload && Decimal(payload, value);
    const bool fits = number && value >= min && value <= max;
    // In 0..255, "255" must be Ok with that value, while "256" and "2x6" must not be Ok.
    if ((parsed.Status == TPayloadStatus::Ok) != fits ||
        (parsed.Status == TPayloadStatus::Ok && parsed.Value != value)) {
        return "payload \"" + std::string(payload) + "\" parsed as " +
               std::to_string(parsed.Value) + range;
    }
    // Tells the refusals apart: "256" in 0..255 is a number that does not fit and must be
    // OutOfRange, whereas "2x6" must be neither OutOfRange nor TooLong.
    if ((parsed.Status == TPayloadStatus::TooLong) != (payload.size() > MaxPayload) ||
        (parsed.Status == TPayloadStatus::OutOfRange) != (number && !fits)) {
        return "payload \"" + std::string(payload) + "\" refused for another reason" + range;
    }
    // Only digits are quoted: a refused text is never echoed into the log.
    const std::string reason = Reason(parsed, payload, min, max);
    // A payload that is not a number must get the same reason as a run of x's of equal length, so
    // the reason can depend on its length but not on its content.
    if (reason.empty() ||
        (!number && reason != Reason(parsed, std::string(payload.size(), 'x'), min, max))) {
        return "the reason for payload \"" + std::string(payload) + "\" is " + reason;
    }
    return {};
}

// The payload as a clock reading or a command's deadline, both sent by peers: what parses reads
// back the same from its own text, and never holds a blank, a control byte or a negative time.
std::string CheckStamp(std::string_view payload) {
    const std::optional<TClockStamp> stamp = TClockStamp::Parse(payload);
    if (!stamp) {
        return {};
    }
    // The text made from the stamp is parsed again, so Text and Parse have to agree on the format.
    const std::optional<TClockStamp> again = TClockStamp::Parse(stamp->Text());
    const bool visible = std::all_of(stamp->Instance.begin(), stamp->Instance.end(),
                                     [](char c) { return c > ' ' && c < '\x7F'; });
    if (!again || again->Instance != stamp->Instance || again->Ms != stamp->Ms || stamp->Ms < 0 ||
        stamp->Instance.empty() || !visible) {
        return "clock stamp \"" + std::string(payload) + "\" read as " + stamp->Text();
    }
    return {};
}

// A prefix fit for PREFIX/NAME and PREFIX/+/set: non-empty levels without wildcards or NUL.
bool SoundPrefix(std::string_view prefix) {
    if (prefix.empty() || prefix.find_first_of(std::string_view("+#\0", 3)) != prefix.npos) {
        return false;
    }
    // start is where the current level begins. In "a//b" the second slash sits right at start,
    // which means an empty level; in "a/" start ends up equal to the size, so the last level is
    // empty.
    std::size_t start = 0;
    for (std::size_t slash = prefix.find('/'); slash != prefix.npos;
         start = slash + 1, slash = prefix.find('/', start)) {
        if (slash == start) {
            return false;
        }
    }
    return start < prefix.size();
}

}  // namespace

std::string CheckMqttPayload(std::string_view data) {
    const std::vector<std::string_view> fields = Fields(data);
    const std::string_view payload = fields[0], prefix = fields[1], topic = fields[2];
    const std::string_view name = fields[3], suffix = fields[4];
    constexpr int32_t Low = std::numeric_limits<int32_t>::min();
    constexpr int32_t High = std::numeric_limits<int32_t>::max();
    const std::pair<int32_t, int32_t> ranges[] = {{0, 255}, {0, 1}, {-32768, 32767}, {Low, High}};
    for (const auto& [min, max] : ranges) {
        if (std::string problem = CheckValue(payload, min, max); !problem.empty()) {
            return problem;
        }
    }
    if (std::string problem = CheckStamp(payload); !problem.empty()) {
        return problem;
    }
    // Whatever an answer held, the bridge's text of it reads back as the same answer (strings
    // that were not UTF-8 come back repaired, so only valid ones are compared).
    if (const std::optional<TAnswer> answer = TAnswer::Parse(payload)) {
        const std::optional<TAnswer> again = TAnswer::Parse(answer->Text());
        if (!again || again->Ok != answer->Ok || TAnswer::Parse(again->Text()) != again) {
            return "the answer " + std::string(payload) + " does not read back";
        }
    }
    // A command topic taken apart and put together again is the same topic.
    if (const std::optional<TCommandTopic> command = ParseCommandTopic(topic, prefix)) {
        if (CommandTopic(prefix, command->Login, command->Name) != topic) {
            return "command topic \"" + std::string(topic) + "\" does not build back";
        }
    }
    if (ValidPrefix(prefix) != SoundPrefix(prefix)) {
        return "prefix \"" + std::string(prefix) + "\" judged wrongly";
    }
    const std::string_view found = NameOf(topic, prefix, suffix);
    if (!found.empty() &&
        (found.find('/') != found.npos ||
         std::string(prefix) + "/" + std::string(found) + std::string(suffix) != topic)) {
        return "topic \"" + std::string(topic) + "\" gives name \"" + std::string(found) + "\"";
    }
    if (!name.empty() && name.find('/') == name.npos) {
        const std::string built =
            std::string(prefix) + "/" + std::string(name) + std::string(suffix);
        if (NameOf(built, prefix, suffix) != name) {
            return "the name of topic \"" + built + "\" is not found";
        }
    }
    return {};
}

}  // namespace fuzz
