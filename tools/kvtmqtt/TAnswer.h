#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvtmqtt {

// The bridge's answer to an MQTT 5 request: which variable it is about, whether the registry took
// the write and, when not, why. On the wire, compact JSON:
//   {"var":"DO_003","ok":true}   {"var":"DO_003","ok":false,"reason":"DO_003 is not writable"}
struct TAnswer {
    std::string Var;
    bool Ok = false;
    std::string Reason;  // empty when Ok

    std::string Text() const;
    // An object with a string "var" and a boolean "ok" (and an optional string "reason"); keys in
    // any order, other scalar keys ignored for later additions. Anything else (a duplicate key,
    // nesting, a bad escape, trailing bytes) is no answer.
    static std::optional<TAnswer> Parse(std::string_view text);

    bool operator==(const TAnswer&) const = default;
};

}  // namespace kvtmqtt
