/*
 * Turns message payloads into range-checked integers and words their refusals, and checks and
 * splits the topics that carry them.
 */
#include "TPayload.h"

#include <charconv>

namespace kvtmqtt {

TPayloadValue ParseValue(std::string_view payload, int32_t min, int32_t max) {
    if (payload.size() > MaxPayload) {
        return {TPayloadStatus::TooLong, 0};
    }
    const bool negative = !payload.empty() && payload.front() == '-';
    const std::string_view digits = negative ? payload.substr(1) : payload;
    // Ten digits reach at most 9999999999, which fits int64_t, so from_chars cannot fail here and
    // its result needs no check. Leading zeros pass: "007" is 7.
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return {TPayloadStatus::NotANumber, 0};
    }
    int64_t value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (negative) {
        value = -value;
    }
    // Both bounds are int32_t, so a value that passes survives the narrowing below unchanged.
    if (value < min || value > max) {
        return {TPayloadStatus::OutOfRange, 0};
    }
    return {TPayloadStatus::Ok, static_cast<int32_t>(value)};
}

std::string Reason(const TPayloadValue& parsed, std::string_view payload, int32_t min,
                   int32_t max) {
    switch (parsed.Status) {
        case TPayloadStatus::Ok:
            return "accepted";
        case TPayloadStatus::TooLong:
            return "payload too long (" + std::to_string(payload.size()) + " bytes)";
        case TPayloadStatus::NotANumber:
            return "payload is not a decimal number";
        case TPayloadStatus::OutOfRange:
            // Quoting is harmless to the log line: this status comes only after the digit check,
            // so the text is at most 11 characters.
            return "value " + std::string(payload) + " out of range " + std::to_string(min) + ".." +
                   std::to_string(max);
    }
    return "refused";
}

bool ValidPrefix(std::string_view prefix) {
    // The explicit length 3 keeps the NUL in the set; built from the literal alone, the view would
    // end before it.
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
        prefix.find_first_of(std::string_view("+#\0", 3)) != std::string_view::npos ||
        prefix.find("//") != std::string_view::npos) {
        return false;
    }
    return true;
}

std::string_view NameOf(std::string_view topic, std::string_view prefix, std::string_view suffix) {
    // The size test comes first: it keeps the index into topic within bounds and leaves at least
    // one character for the name. With prefix "kv" and suffix "/set", "kv/AI_00/set" has 12
    // characters, more than 7, and yields the 5 from position 3, "AI_00".
    if (topic.size() <= prefix.size() + 1 + suffix.size() || !topic.starts_with(prefix) ||
        topic[prefix.size()] != '/' || !topic.ends_with(suffix)) {
        return {};
    }
    const std::string_view name =
        topic.substr(prefix.size() + 1, topic.size() - prefix.size() - 1 - suffix.size());
    if (name.find('/') != std::string_view::npos) {
        return {};
    }
    return name;
}

}  // namespace kvtmqtt
