#include "iod_u/SignalNames.h"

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

std::string_view NameOf(std::string_view line) {
    return line.substr(0, line.find('='));
}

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
        const std::string name(NameOf(line));
        std::string value = ValueOf(signalLines, name);
        if (invertible && !value.empty() && value.front() == '-') {
            names.push_back(value.substr(1) + "= NOT " + name);
        } else {
            names.push_back(value + "=" + name);
        }
    }
    return names;
}

std::string ChannelHint(const TStringList& names, int channel) {
    const std::string number = std::to_string(channel);
    return number + " - " + ValueOf(names, number);
}

}  // namespace iod_u
