#include "TPlantNodes.h"

#include "RackDescription.h"
#include "iod_u/RackColumns.h"
#include "iod_u/SignalNames.h"
#include "tools/common/Utf8Sequence.h"

namespace kvtopcua {

namespace {

std::string Text(std::string_view view) {
    return std::string(view);
}

}  // namespace

std::string ValidUtf8(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size();) {
        const size_t length = tools::Utf8SequenceLength(text, i);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            ++i;
        } else {
            result.append(text, i, length);
            i += length;
        }
    }
    return result;
}

std::vector<TNodePlan> PlantNodes(const iod_u::TBaseFile& base, const std::string& linkTitle,
                                  const std::string& prefix) {
    const iod_u::TStringList inputNames = iod_u::NamesFromSignals(base.BinaryInputSignals, true);
    const iod_u::TStringList outputNames = iod_u::NamesFromSignals(base.BinaryOutputSignals, false);
    const iod_u::TStringList analogNames = iod_u::NamesFromSignals(base.AnalogInputSignals, false);
    std::vector<TNodePlan> nodes;
    nodes.push_back({TNodeKind::Plant, PlantNodeId, "", "Plant", ValidUtf8(prefix),
                     "The plant behind the registry", TValueKind::None, "", false, false});
    const auto variable = [&](const std::string& parent, const std::string& name,
                              const std::string& display, TValueKind value, bool output,
                              const std::string& description) {
        nodes.push_back({TNodeKind::Variable, name, parent, name, display, description, value, name,
                         output, false});
    };
    bool outputs = false;
    for (const iod_u::TRackColumn& column : iod_u::RackColumns(base.Plan)) {
        const std::string folder = "plant/column" + std::to_string(column.Column);
        const std::string where = " (column " + std::to_string(column.Column) + ")";
        const auto addFolder = [&](const std::string& title) {
            nodes.push_back({TNodeKind::Folder, folder, PlantNodeId,
                             "Column" + std::to_string(column.Column), ValidUtf8(title) + where, "",
                             TValueKind::None, "", false, false});
        };
        const auto channelName = [](const iod_u::TStringList& names, int number,
                                    const std::string& registryName) {
            const iod_u::TChannelName name = iod_u::ChannelName(names, number);
            if (name.Name.empty()) {
                return registryName;
            }
            return ValidUtf8(name.Inverted ? "NOT " + name.Name : name.Name);
        };
        switch (column.Kind) {
            case iod_u::TColumnKind::Logo:
            case iod_u::TColumnKind::Blank:
                break;
            case iod_u::TColumnKind::Link:
                addFolder(linkTitle.empty() ? "Link" : linkTitle);
                variable(folder, "KVTConnectStatus", "Link up", TValueKind::Boolean, false,
                         "1 while the plant answers");
                variable(folder, "KVTConnectIndikator", "Link indicator", TValueKind::Boolean,
                         false, "Blinks while the link is up");
                nodes.push_back({TNodeKind::Variable, DriverNodeId, folder, "Driver",
                                 "Registry driver", "present, gone or none", TValueKind::Text, "",
                                 false, false});
                break;
            case iod_u::TColumnKind::BinaryInput:
            case iod_u::TColumnKind::BinaryOutput: {
                const bool output = column.Kind == iod_u::TColumnKind::BinaryOutput;
                outputs = outputs || output;
                addFolder(Text(output ? iod_u::OutputTitle : iod_u::InputTitle));
                for (int n = 0; n < iod_u::BinaryModuleChannelCount; ++n) {
                    const int number = column.Module * iod_u::BinaryModuleChannelCount + n;
                    const std::string name =
                        output ? kvtmqtt::OutputName(number) : kvtmqtt::InputName(number);
                    variable(folder, name,
                             channelName(output ? outputNames : inputNames, number, name),
                             TValueKind::Boolean, output,
                             output ? "Binary output " + std::to_string(number)
                                    : "Binary input " + std::to_string(number));
                }
                break;
            }
            case iod_u::TColumnKind::AnalogInput:
                addFolder(Text(iod_u::AnalogTitle));
                for (int n = 0; n < iod_u::AnalogModuleChannelCount; ++n) {
                    const int number = column.Module * iod_u::AnalogModuleChannelCount + n;
                    const std::string name = kvtmqtt::AnalogName(number);
                    nodes.push_back({TNodeKind::Variable, name, folder, name,
                                     channelName(analogNames, number, name),
                                     "Analog input " + std::to_string(number) +
                                         ", scaled as the panel shows it",
                                     TValueKind::Double, name, false, true});
                    nodes.push_back({TNodeKind::Variable, name + "/raw", name, "Raw", name + " raw",
                                     "Converter counts", TValueKind::Int16, name, false, false});
                }
                break;
        }
    }
    if (outputs) {
        variable(PlantNodeId, "KVTGetOutputRelay", "Output relay", TValueKind::Boolean, false,
                 "The watchdog output relay as it stands");
        variable(PlantNodeId, "KVTSetOutputRelay", "Output relay request", TValueKind::Boolean,
                 true, "The requested state of the watchdog output relay");
    }
    return nodes;
}

}  // namespace kvtopcua
