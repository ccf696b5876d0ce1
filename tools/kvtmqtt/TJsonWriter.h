#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvtmqtt {

// Compact JSON text, written in order: keys and values in the order they are given, commas
// where they belong. Strings are made valid UTF-8 (a byte that starts no valid sequence becomes
// U+FFFD), as configuration files carried over from elsewhere may hold other encodings.
class TJsonWriter {
  public:
    TJsonWriter& BeginObject();
    TJsonWriter& EndObject();
    TJsonWriter& BeginArray();
    TJsonWriter& EndArray();
    TJsonWriter& Key(std::string_view key);
    TJsonWriter& String(std::string_view value);
    TJsonWriter& Integer(int64_t value);
    // Shortest text that reads back as the same double; null for NaN and infinities, which
    // JSON cannot hold.
    TJsonWriter& Real(double value);
    TJsonWriter& Boolean(bool value);

    const std::string& Text() const { return FText; }

    // Appends text as a JSON string's contents (without the quotes), made valid UTF-8.
    static void AppendEscaped(std::string& out, std::string_view text);

  private:
    void BeforeValue();
    void Quoted(std::string_view text);

    std::string FText;
    std::vector<bool> FFirst;  // per open object or array: nothing written in it yet
    bool FAfterKey = false;
};

}  // namespace kvtmqtt
