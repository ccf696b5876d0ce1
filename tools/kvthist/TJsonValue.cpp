#include "TJsonValue.h"

#include <charconv>
#include <cmath>

namespace kvthist {

class TJsonParser {
  public:
    explicit TJsonParser(std::string_view text) : FText(text) {}

    bool Value(TJsonValue& out, int depth) {
        if (depth > TJsonValue::MaxDepth) {
            return false;
        }
        Blank();
        if (FAt >= FText.size()) {
            return false;
        }
        char c = FText[FAt];
        if (c == '{') {
            return Object(out, depth);
        }
        if (c == '[') {
            return Array(out, depth);
        }
        if (c == '"') {
            out.FKind = TJsonValue::TKind::String;
            return String(out.FString);
        }
        if (Word("true") || Word("false")) {
            out.FKind = TJsonValue::TKind::Boolean;
            out.FBoolean = c == 't';
            return true;
        }
        if (Word("null")) {
            out.FKind = TJsonValue::TKind::Null;
            return true;
        }
        return Number(out);
    }

    bool AtEnd() {
        Blank();
        return FAt == FText.size();
    }

  private:
    void Blank() {
        while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\t' ||
                                      FText[FAt] == '\n' || FText[FAt] == '\r')) {
            ++FAt;
        }
    }

    bool Word(std::string_view word) {
        if (FText.substr(FAt, word.size()) != word) {
            return false;
        }
        FAt += word.size();
        return true;
    }

    bool Number(TJsonValue& out) {
        size_t start = FAt;
        while (FAt < FText.size() &&
               std::string_view("+-0123456789.eE").find(FText[FAt]) != std::string_view::npos) {
            ++FAt;
        }
        double value = 0;
        auto [end, error] = std::from_chars(FText.data() + start, FText.data() + FAt, value);
        if (start == FAt || error != std::errc() || end != FText.data() + FAt ||
            !std::isfinite(value)) {
            return false;
        }
        out.FKind = TJsonValue::TKind::Number;
        out.FNumber = value;
        return true;
    }

    bool String(std::string& out) {
        ++FAt;  // the opening quote
        while (FAt < FText.size()) {
            char c = FText[FAt++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (FAt >= FText.size()) {
                return false;
            }
            char e = FText[FAt++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned code = 0;
                    if (FAt + 4 > FText.size()) {
                        return false;
                    }
                    auto [end, error] =
                        std::from_chars(FText.data() + FAt, FText.data() + FAt + 4, code, 16);
                    if (error != std::errc() || end != FText.data() + FAt + 4) {
                        return false;
                    }
                    FAt += 4;
                    // Names and reasons are ASCII; anything else is kept as a replacement.
                    out += code < 0x80 ? char(code) : '?';
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    bool Array(TJsonValue& out, int depth) {
        out.FKind = TJsonValue::TKind::Array;
        ++FAt;
        Blank();
        if (FAt < FText.size() && FText[FAt] == ']') {
            ++FAt;
            return true;
        }
        for (;;) {
            TJsonValue item;
            if (!Value(item, depth + 1)) {
                return false;
            }
            out.FItems.push_back(std::move(item));
            Blank();
            if (FAt < FText.size() && FText[FAt] == ',') {
                ++FAt;
            } else if (FAt < FText.size() && FText[FAt] == ']') {
                ++FAt;
                return true;
            } else {
                return false;
            }
        }
    }

    bool Object(TJsonValue& out, int depth) {
        out.FKind = TJsonValue::TKind::Object;
        ++FAt;
        Blank();
        if (FAt < FText.size() && FText[FAt] == '}') {
            ++FAt;
            return true;
        }
        for (;;) {
            Blank();
            std::string key;
            if (FAt >= FText.size() || FText[FAt] != '"' || !String(key)) {
                return false;
            }
            Blank();
            if (FAt >= FText.size() || FText[FAt] != ':') {
                return false;
            }
            ++FAt;
            TJsonValue member;
            if (!Value(member, depth + 1)) {
                return false;
            }
            out.FMembers[key] = std::move(member);
            Blank();
            if (FAt < FText.size() && FText[FAt] == ',') {
                ++FAt;
            } else if (FAt < FText.size() && FText[FAt] == '}') {
                ++FAt;
                return true;
            } else {
                return false;
            }
        }
    }

    std::string_view FText;
    size_t FAt = 0;
};

std::optional<TJsonValue> TJsonValue::Parse(std::string_view text) {
    if (text.size() > MaxText) {
        return std::nullopt;
    }
    TJsonParser parser(text);
    TJsonValue value;
    if (!parser.Value(value, 0) || !parser.AtEnd()) {
        return std::nullopt;
    }
    return value;
}

const TJsonValue* TJsonValue::Member(const std::string& name) const {
    auto found = FMembers.find(name);
    return FKind == TKind::Object && found != FMembers.end() ? &found->second : nullptr;
}

}  // namespace kvthist
