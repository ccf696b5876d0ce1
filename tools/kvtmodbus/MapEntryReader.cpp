/*
 * Turns one KEY=VALUE map line into a checked TMapEntry in three stages: the key gives the kind
 * and the channels, the value gives the table, address and inversion, and the last stage tests the
 * two against each other. A stage returns an empty string on success or the text of its fault, and
 * the first fault stops the work, so a line reports one fault at most. The stages share the entry
 * and must keep their order: the address check needs Count from the key, the table check needs
 * both Kind and Table.
 */
#include "MapEntryReader.h"

#include <algorithm>
#include <string>
#include <utility>

#include "TLimits.h"
#include "WholeNumber.h"
#include "platform/text/Text.h"

namespace kvtmodbus {

namespace {

using platform::Quoted;
using platform::SameText;

// The kind a channel name starts with ("DI_", "DO_", "AI_").
std::optional<TVariableKind> ChannelPrefix(std::string_view name) {
    // Four characters at least: this guards name[2] here, and lets callers read key[3] and cut off
    // three characters once a kind came back.
    if (name.size() < 4 || name[2] != '_') {
        return std::nullopt;
    }
    const auto prefix = name.substr(0, 2);
    if (prefix == "DI") {
        return TVariableKind::BinaryInput;
    }
    if (prefix == "DO") {
        return TVariableKind::BinaryOutput;
    }
    if (prefix == "AI") {
        return TVariableKind::AnalogInput;
    }
    return std::nullopt;
}

// The empty test is needed because all_of is true for an empty range; it is what refuses
// "DI_000-", whose last channel is empty.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ValidVariableName(std::string_view name) {
    return !name.empty() && name.size() <= MaxVariableName &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
           });
}

const char* KindPrefix(TVariableKind kind) {
    switch (kind) {
        case TVariableKind::BinaryInput:
            return "DI";
        case TVariableKind::BinaryOutput:
            return "DO";
        // Stands for AnalogInput: callers pass a kind that came from ChannelPrefix, which yields
        // just these three.
        default:
            return "AI";
    }
}

// "DI_000", "DI_000-015" or "DI_000-DI_015" (kind already taken from the prefix): the channels
// into entry, or the fault.
std::string ReadChannels(std::string_view key, TVariableKind kind, TMapEntry& entry) {
    const std::string keyText(key);
    const auto dash = key.find('-');
    // For "DI_000-015" the dash is at 6, so this takes 3 characters from position 3: "000".
    // Without a dash, npos takes the rest of the key, and the last channel becomes the same text
    // as the first.
    const auto firstText = key.substr(3, dash == std::string_view::npos ? dash : dash - 3);
    auto lastText = dash == std::string_view::npos ? firstText : key.substr(dash + 1);
    if (const auto lastKind = ChannelPrefix(lastText)) {
        if (*lastKind != kind) {
            return keyText + ": a range stays within one kind (" + KindPrefix(kind) + "_... to " +
                   KindPrefix(kind) + "_...)";
        }
        // "DO_015" becomes "015", so both ways of writing a range go through the same digit
        // checks.
        lastText.remove_prefix(3);
    }
    if (!AllDigits(firstText) || !AllDigits(lastText)) {
        return keyText + ": want a channel or a range like " + KindPrefix(kind) + "_000-015";
    }
    // At most four digits are parsed, enough to tell that a text is too long; the size tests below
    // then refuse it, so "0001" is a fault although its value is 1.
    const auto first = ParseWhole(firstText.substr(0, 4));
    const auto last = ParseWhole(lastText.substr(0, 4));
    if (!first || !last || firstText.size() > 3 || lastText.size() > 3 || *first > MaxChannel ||
        *last > MaxChannel) {
        return keyText + ": channel out of range (0-" + std::to_string(MaxChannel) + ")";
    }
    if (*last < *first) {
        return keyText + ": the range runs backwards";
    }
    entry.Kind = kind;
    entry.FirstChannel = *first;
    // Both ends belong to the range: 000-015 gives 16, and a single channel gives 1.
    entry.Count = *last - *first + 1;
    return {};
}

// The key: which registry variables the entry carries.
std::string ReadVariables(std::string_view key, TMapEntry& entry) {
    const std::string keyText(key);
    // The digit decides between a channel and a name: "DI_000" goes to ReadChannels, while
    // "DI_Door" falls through and can become an ordinary variable name.
    if (const auto kind = ChannelPrefix(key); kind && key[3] >= '0' && key[3] <= '9') {
        return ReadChannels(key, *kind, entry);
    }
    // Must come before ValidVariableName, which would accept both names as Other.
    if (key == "KVTConnectStatus" || key == "KVTConnectIndikator") {
        return keyText + ": kvtmodbus writes it itself from the state of the link";
    }
    if (key == "KVTSetOutputRelay") {
        entry.Kind = TVariableKind::RelayRequest;
    } else if (key == "KVTGetOutputRelay") {
        entry.Kind = TVariableKind::RelayState;
    } else if (ValidVariableName(key)) {
        // Only Other stores its name; the channels and the two relay variables are told by Kind.
        entry.Kind = TVariableKind::Other;
        entry.Name = keyText;
    } else {
        return Quoted(key) + ": not a setting nor a registry variable name";
    }
    return {};
}

// The value: which station objects the entry occupies.
std::string ReadObjects(const std::string& keyText, std::string_view value, TMapEntry& entry) {
    const auto words = platform::Words(value);
    if (words.size() < 2) {
        return keyText +
               ": want TABLE ADDRESS (coil, discrete, input or holding, then a number), like "
               "\"discrete 0\"";
    }
    bool known = false;
    for (const TTable table :
         {TTable::Coil, TTable::DiscreteInput, TTable::InputRegister, TTable::HoldingRegister}) {
        if (SameText(words[0], TableName(table))) {
            entry.Table = table;
            known = true;
        }
    }
    // Needed because entry.Table holds some value even when no name matched.
    if (!known) {
        return keyText + ": unknown table " + Quoted(words[0]) +
               " (coil, discrete, input or holding)";
    }
    const auto address = ParseWhole(words[1]);
    if (!address || *address > MaxAddress) {
        return keyText + ": address " + Quoted(words[1]) + " out of range (0-65535)";
    }
    entry.Address = *address;
    // Tests the last object, not the first: 16 objects fit from 65520, which end at 65535, but not
    // from 65521.
    if (entry.Address + entry.Count - 1 > MaxAddress) {
        return keyText + ": " + std::to_string(entry.Count) + " objects from " +
               std::to_string(entry.Address) + " run past address 65535";
    }
    std::size_t next = 2;
    if (next < words.size() && SameText(words[next], "inverted")) {
        entry.Inverted = true;
        ++next;
    }
    // Whatever is left after the optional word is a fault, so a misspelt "inverted" is reported
    // instead of being ignored.
    if (next < words.size()) {
        return keyText + ": unexpected " + Quoted(words[next]) + " after the address";
    }
    return {};
}

// Whether the variables' direction suits the table.
std::string CheckTable(const std::string& keyText, const TMapEntry& entry) {
    const bool bits = IsBitTable(entry.Table);
    // Stays null while the table suits the kind; otherwise it holds the reason.
    const char* wrongTable = nullptr;
    switch (entry.Kind) {
        case TVariableKind::BinaryInput:
        case TVariableKind::RelayState:
            wrongTable = bits ? nullptr : "inputs of one bit are read from discrete or coil";
            break;
        case TVariableKind::BinaryOutput:
        case TVariableKind::RelayRequest:
            wrongTable = entry.Table == TTable::Coil ? nullptr : "outputs are written to coil";
            break;
        case TVariableKind::AnalogInput:
            wrongTable = bits ? "analog inputs are read from input or holding" : nullptr;
            break;
        // A variable known by name alone has no table rule; just the inversion check below applies
        // to it.
        case TVariableKind::Other:
            break;
    }
    if (wrongTable != nullptr) {
        return keyText + ": " + wrongTable + ", not " + TableName(entry.Table);
    }
    // Being a bit table is not enough: an output to coil cannot be inverted either.
    if (entry.Inverted && (entry.IsOutput() || !bits)) {
        return keyText + ": only inputs read from discrete or coil can be inverted";
    }
    return {};
}

}  // namespace

std::optional<TMapEntry> ReadMapEntry(std::string_view key, std::string_view value, int line,
                                      TConfigFaults& faults) {
    TMapEntry entry;
    entry.Line = line;
    const std::string keyText(key);
    std::string fault = ReadVariables(key, entry);
    if (fault.empty()) {
        fault = ReadObjects(keyText, value, entry);
    }
    if (fault.empty()) {
        fault = CheckTable(keyText, entry);
    }
    // The entry may be half filled at this point, so it is dropped and the caller gets nullopt.
    if (!fault.empty()) {
        faults.Add(line, fault);
        return std::nullopt;
    }
    return entry;
}

}  // namespace kvtmodbus
