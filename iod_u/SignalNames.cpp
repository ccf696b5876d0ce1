/*
 * Keeps the signal lists and turns "name=number" lines into "number=name" lines, from which a
 * channel's name and hint are then looked up. An inverted signal carries its mark inside the
 * stored name; ChannelName splits it off again.
 */
#include "iod_u/SignalNames.h"

#include <algorithm>
#include <utility>

#include "platform/text/Text.h"

namespace iod_u {

TStringList BinaryInputSignals;
TStringList BinaryOutputSignals;
TStringList AnalogInputSignals;
TStringList BinaryInputNames;
TStringList BinaryOutputNames;
TStringList AnalogInputNames;

namespace {

using platform::SameText;

// A line without "=" counts as a name in full, because substr accepts npos as a length.
std::string_view NameOf(std::string_view line) {
    return line.substr(0, line.find('='));
}

// Signal names are INI keys, trimmed of blanks, so only the mark can start with this.
constexpr std::string_view InvertedMark = " NOT ";

}  // namespace

std::string ValueOf(const TStringList& list, std::string_view name) {
    for (const std::string& line : list) {
        const std::size_t separator = line.find('=');
        if (separator != std::string::npos && SameText(NameOf(line), name)) {
            return line.substr(separator + 1);
        }
    }
    return {};
}

TStringList NamesFromSignals(const TStringList& signalLines, bool invertible) {
    TStringList names;
    names.reserve(signalLines.size());
    for (const std::string& line : signalLines) {
        // The number is looked up by name, not cut from this line, so repeated names all get the
        // first one's number: "A=1" and "a=2" give "1=A" and "1=a".
        const std::string name(NameOf(line));
        std::string value = ValueOf(signalLines, name);
        if (invertible && !value.empty() && value.front() == '-') {
            names.push_back(value.substr(1) + "=" + std::string(InvertedMark) + name);
        } else {
            names.push_back(value + "=" + name);
        }
    }
    return names;
}

TChannelName ChannelName(const TStringList& names, int channel) {
    std::string name = ValueOf(names, std::to_string(channel));
    if (name.starts_with(InvertedMark)) {
        return {name.substr(InvertedMark.size()), true};
    }
    return {std::move(name), false};
}

// The inverted mark stays in the hint, unlike in ChannelName.
std::string ChannelHint(const TStringList& names, int channel) {
    const std::string number = std::to_string(channel);
    return number + " - " + ValueOf(names, number);
}

}  // namespace iod_u
