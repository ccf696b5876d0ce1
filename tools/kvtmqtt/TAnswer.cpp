#include "TAnswer.h"

#include <cstdint>
#include <set>

#include "TJsonWriter.h"

namespace kvtmqtt {

namespace {

// Reads one flat JSON object; each call consumes what it names or fails.
class TReader {
  public:
    explicit TReader(std::string_view text) : FText(text) {}

    void Blank() {
        while (FAt < FText.size() && (FText[FAt] == ' ' || FText[FAt] == '\t' ||
                                      FText[FAt] == '\n' || FText[FAt] == '\r')) {
            ++FAt;
        }
    }
    bool Take(char c) {
        Blank();
        if (FAt < FText.size() && FText[FAt] == c) {
            ++FAt;
            return true;
        }
        return false;
    }
    bool AtEnd() {
        Blank();
        return FAt == FText.size();
    }
    char Next() {
        Blank();
        return FAt < FText.size() ? FText[FAt] : '\0';
    }
    bool Word(std::string_view word) {
        Blank();
        if (FText.substr(FAt, word.size()) != word) {
            return false;
        }
        FAt += word.size();
        return true;
    }
    std::optional<std::string> String() {
        if (!Take('"')) {
            return std::nullopt;
        }
        std::string result;
        while (FAt < FText.size()) {
            const char c = FText[FAt++];
            if (c == '"') {
                return result;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return std::nullopt;
            }
            if (c != '\\') {
                result += c;
                continue;
            }
            if (FAt >= FText.size()) {
                return std::nullopt;
            }
            const char e = FText[FAt++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    result += e;
                    break;
                case 'b':
                    result += '\b';
                    break;
                case 'f':
                    result += '\f';
                    break;
                case 'n':
                    result += '\n';
                    break;
                case 'r':
                    result += '\r';
                    break;
                case 't':
                    result += '\t';
                    break;
                case 'u':
                    if (!CodePoint(result)) {
                        return std::nullopt;
                    }
                    break;
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }
    // A number, true, false or null, skipped: a key this reader does not know.
    bool SkipScalar() {
        if (Word("true") || Word("false") || Word("null")) {
            return true;
        }
        const size_t start = FAt;
        while (FAt < FText.size() &&
               std::string_view("+-.0123456789eE").find(FText[FAt]) != std::string_view::npos) {
            ++FAt;
        }
        return FAt > start;
    }

  private:
    std::optional<uint32_t> Hex4() {
        if (FAt + 4 > FText.size()) {
            return std::nullopt;
        }
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = FText[FAt++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return value;
    }
    // After "\u": one code point, a surrogate pair taken together, appended as UTF-8.
    bool CodePoint(std::string& out) {
        std::optional<uint32_t> code = Hex4();
        if (!code || (*code >= 0xDC00 && *code <= 0xDFFF)) {
            return false;
        }
        if (*code >= 0xD800 && *code <= 0xDBFF) {
            if (FText.substr(FAt, 2) != "\\u") {
                return false;
            }
            FAt += 2;
            const std::optional<uint32_t> low = Hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                return false;
            }
            code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
        }
        const uint32_t c = *code;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        return true;
    }

    std::string_view FText;
    size_t FAt = 0;
};

}  // namespace

std::string TAnswer::Text() const {
    TJsonWriter json;
    json.BeginObject().Key("var").String(Var).Key("ok").Boolean(Ok);
    if (!Ok) {
        json.Key("reason").String(Reason);
    }
    return json.EndObject().Text();
}

std::optional<TAnswer> TAnswer::Parse(std::string_view text) {
    TReader in(text);
    if (!in.Take('{')) {
        return std::nullopt;
    }
    TAnswer answer;
    std::set<std::string> seen;
    bool first = true;
    while (!in.Take('}')) {
        if (!first && !in.Take(',')) {
            return std::nullopt;
        }
        first = false;
        const std::optional<std::string> key = in.String();
        if (!key || !in.Take(':') || !seen.insert(*key).second) {
            return std::nullopt;
        }
        if (*key == "var" || *key == "reason") {
            const std::optional<std::string> value = in.String();
            if (!value) {
                return std::nullopt;
            }
            (*key == "var" ? answer.Var : answer.Reason) = *value;
        } else if (*key == "ok") {
            if (in.Word("true")) {
                answer.Ok = true;
            } else if (!in.Word("false")) {
                return std::nullopt;
            }
        } else if (in.Next() == '"' ? !in.String() : !in.SkipScalar()) {
            return std::nullopt;
        }
    }
    if (!in.AtEnd() || !seen.contains("var") || !seen.contains("ok")) {
        return std::nullopt;
    }
    return answer;
}

}  // namespace kvtmqtt
