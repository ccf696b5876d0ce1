#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvthist {

// A parsed JSON value, for the small requests that come from the network: nesting and size are
// bounded, and anything malformed is refused whole.
class TJsonValue {
  public:
    enum class TKind { Null, Boolean, Number, String, Array, Object };

    static constexpr size_t MaxText = 64 * 1024;
    static constexpr int MaxDepth = 16;

    // Nothing when the text is not one well-formed JSON value (or too large or deep).
    static std::optional<TJsonValue> Parse(std::string_view text);

    TKind Kind() const { return FKind; }
    bool Boolean() const { return FBoolean; }
    double Number() const { return FNumber; }
    const std::string& String() const { return FString; }
    const std::vector<TJsonValue>& Items() const { return FItems; }
    // The member of that name, or nullptr (also for a value that is no object).
    const TJsonValue* Member(const std::string& name) const;

  private:
    friend class TJsonParser;
    TKind FKind = TKind::Null;
    bool FBoolean = false;
    double FNumber = 0;
    std::string FString;
    std::vector<TJsonValue> FItems;
    std::map<std::string, TJsonValue> FMembers;
};

}  // namespace kvthist
