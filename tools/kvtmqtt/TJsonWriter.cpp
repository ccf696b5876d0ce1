#include "TJsonWriter.h"

#include <charconv>
#include <cmath>

#include "tools/common/Utf8Sequence.h"

namespace kvtmqtt {

void TJsonWriter::BeforeValue() {
    // A value right after its key takes no comma, as Key has already settled that before the name.
    // In [1,2] the flag is true at 1 and cleared there, so 2 gets the comma. At the top level
    // there is no flag and no comma.
    if (FAfterKey) {
        FAfterKey = false;
        return;
    }
    if (!FFirst.empty()) {
        if (!FFirst.back()) {
            FText += ',';
        }
        FFirst.back() = false;
    }
}

void TJsonWriter::Quoted(std::string_view text) {
    FText += '"';
    AppendEscaped(FText, text);
    FText += '"';
}

void TJsonWriter::AppendEscaped(std::string& out, std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += Hex[c >> 4];
            out += Hex[c & 0xF];
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t length = tools::Utf8SequenceLength(text, i); length > 0) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
}

TJsonWriter& TJsonWriter::BeginObject() {
    BeforeValue();
    FText += '{';
    // Pushed after BeforeValue, which must still see and clear the flag of the enclosing level.
    FFirst.push_back(true);
    return *this;
}

TJsonWriter& TJsonWriter::EndObject() {
    FText += '}';
    FFirst.pop_back();
    return *this;
}

TJsonWriter& TJsonWriter::BeginArray() {
    BeforeValue();
    FText += '[';
    FFirst.push_back(true);
    return *this;
}

TJsonWriter& TJsonWriter::EndArray() {
    FText += ']';
    FFirst.pop_back();
    return *this;
}

TJsonWriter& TJsonWriter::Key(std::string_view key) {
    BeforeValue();
    Quoted(key);
    FText += ':';
    FAfterKey = true;
    return *this;
}

TJsonWriter& TJsonWriter::String(std::string_view value) {
    BeforeValue();
    Quoted(value);
    return *this;
}

TJsonWriter& TJsonWriter::Integer(int64_t value) {
    BeforeValue();
    FText += std::to_string(value);
    return *this;
}

TJsonWriter& TJsonWriter::Real(double value) {
    BeforeValue();
    if (!std::isfinite(value)) {
        FText += "null";
        return *this;
    }
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    FText.append(text, error == std::errc() ? end : text);
    return *this;
}

TJsonWriter& TJsonWriter::Boolean(bool value) {
    BeforeValue();
    FText += value ? "true" : "false";
    return *this;
}

}  // namespace kvtmqtt
