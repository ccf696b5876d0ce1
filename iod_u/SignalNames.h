#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace iod_u {

// "name=value" lines, in the order they were added.
using TStringList = std::vector<std::string>;

// The base file's signal sections as read: "signal name=channel number".
extern TStringList BinaryInputSignals;
extern TStringList BinaryOutputSignals;
extern TStringList AnalogInputSignals;
// The signal names by channel number: "channel number=signal name".
extern TStringList BinaryInputNames;
extern TStringList BinaryOutputNames;
extern TStringList AnalogInputNames;

// The text after the first "=" of the first line whose text before it equals name, compared
// without regard to letter case; empty when there is none.
std::string ValueOf(const TStringList& list, std::string_view name);

// One "number=name" line per "name=number" line, in order. With invertible (binary inputs) a
// number that begins with "-" marks an inverted signal: "Door open=-3" gives "3= NOT Door open".
TStringList NamesFromSignals(const TStringList& signalLines, bool invertible);

// A channel's signal as the names list holds it: the name without the inverted mark.
struct TChannelName {
    std::string Name;  // empty when no line names the channel
    bool Inverted = false;
};
TChannelName ChannelName(const TStringList& names, int channel);

// The hint text of a channel: its number, " - " and its name (nothing after " - " without one).
std::string ChannelHint(const TStringList& names, int channel);

}  // namespace iod_u
