#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvtmqtt {

// A value payload is a decimal integer: an optional "-" and 1 to 10 digits, nothing else.
// Longer payloads are refused before they are looked at.
constexpr size_t MaxPayload = 16;

enum class TPayloadStatus { Ok, TooLong, NotANumber, OutOfRange };

struct TPayloadValue {
    TPayloadStatus Status = TPayloadStatus::NotANumber;
    int32_t Value = 0;
};

TPayloadValue ParseValue(std::string_view payload, int32_t min, int32_t max);

// The reason for a refusal, for the log line; it quotes the payload only when it is digits.
std::string Reason(const TPayloadValue& parsed, std::string_view payload, int32_t min, int32_t max);

// A topic prefix must be one or more non-empty levels without wildcards ('+', '#'), NUL or a
// trailing '/', so that PREFIX/NAME and PREFIX/+/set are well-formed.
bool ValidPrefix(std::string_view prefix);

// NAME when `topic` is PREFIX/NAME + suffix with NAME one level; empty otherwise.
std::string_view NameOf(std::string_view topic, std::string_view prefix, std::string_view suffix);

}  // namespace kvtmqtt
