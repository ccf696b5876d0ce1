#pragma once

#include <string>
#include <vector>

#include "iod_u/BaseFile.h"

namespace kvtmqtt {

// The topic of the rack's description below the prefix: "$" starts no variable name.
inline constexpr const char* RackTopic = "$rack";
// The sub-topic of an analog channel's display text below the variable's topic.
inline constexpr const char* TextTopic = "text";
// The level below the prefix of each analog module's texts in one message: PREFIX/$texts/M.
inline constexpr const char* ModuleTextsTopic = "$texts";

struct TRackInput {
    iod_u::TBaseFile Base;
    std::string LinkTitle;
    bool PanelWrites = false;           // the tuning file's switches
    std::vector<std::string> Writable;  // the bridge's --writable globs
};

// The rack as the panel shows it, as compact JSON: the columns in order, each module's channels
// with variable, channel number, signal name and inverted mark, and whether outputs and the relay
// may be written (the panel's switches and the bridge's --writable both).
std::string RackDescription(const TRackInput& input);

// The registry's name of a channel's variable: DI_000, DO_000, AI_00.
std::string InputName(int channel);
std::string OutputName(int channel);
std::string AnalogName(int channel);

}  // namespace kvtmqtt
