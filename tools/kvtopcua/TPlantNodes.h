#pragma once

#include <string>
#include <vector>

#include "iod_u/BaseFile.h"

namespace kvtopcua {

// The namespace of every node the server adds; its index is 2 (1 is the server's own).
inline constexpr const char* NamespaceUri = "urn:omnikvtlink:kvtopcua";

enum class TNodeKind { Plant, Folder, Variable };
enum class TValueKind { None, Boolean, Double, Int16, Byte, Text };

// One node of the plant's address space. Node identifiers are strings that depend only on the
// rack's layout, so a client's saved identifiers keep working across restarts.
struct TNodePlan {
    TNodeKind Kind = TNodeKind::Variable;
    std::string NodeId;  // string identifier in NamespaceUri
    std::string Parent;  // empty: below the Objects folder
    std::string BrowseName;
    std::string DisplayName;
    std::string Description;
    TValueKind Value = TValueKind::None;
    std::string Variable;      // the registry variable, when it has one
    bool Output = false;       // an operator's request: a write may reach it
    bool Engineering = false;  // the analog channel's value as the panel shows it
    bool operator==(const TNodePlan&) const = default;
};

// Node identifiers of the parts that are not channels.
inline constexpr const char* PlantNodeId = "plant";
inline constexpr const char* DriverNodeId = "plant/driver";

// The plant as the panel shows it: an object named by the prefix; one folder per module and
// for the link, in the rack's column order; the relay below the plant.
std::vector<TNodePlan> PlantNodes(const iod_u::TBaseFile& base, const std::string& linkTitle,
                                  const std::string& prefix);

// Text from a configuration file made valid UTF-8: a byte that starts no valid sequence becomes
// U+FFFD, as the page shows it.
std::string ValidUtf8(const std::string& text);

}  // namespace kvtopcua
