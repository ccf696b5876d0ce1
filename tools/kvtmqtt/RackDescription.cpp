#include "RackDescription.h"

#include <cstdio>

#include "TJsonWriter.h"
#include "iod_u/RackColumns.h"
#include "iod_u/SignalNames.h"
#include "tools/common/NameMatch.h"

namespace kvtmqtt {

namespace {

std::string Numbered(const char* format, int channel) {
    char name[16];
    std::snprintf(name, sizeof name, format, channel);
    return name;
}

const char* KindName(iod_u::TColumnKind kind) {
    switch (kind) {
        case iod_u::TColumnKind::Logo:
            return "logo";
        case iod_u::TColumnKind::Link:
            return "link";
        case iod_u::TColumnKind::Blank:
            return "blank";
        case iod_u::TColumnKind::BinaryInput:
            return "binary-input";
        case iod_u::TColumnKind::BinaryOutput:
            return "binary-output";
        case iod_u::TColumnKind::AnalogInput:
            return "analog-input";
    }
    return "blank";
}

}  // namespace

std::string InputName(int channel) {
    return Numbered("DI_%03d", channel);
}

std::string OutputName(int channel) {
    return Numbered("DO_%03d", channel);
}

std::string AnalogName(int channel) {
    return Numbered("AI_%02d", channel);
}

std::string RackDescription(const TRackInput& input) {
    const iod_u::TBaseFile& base = input.Base;
    const iod_u::TStringList inputNames = iod_u::NamesFromSignals(base.BinaryInputSignals, true);
    const iod_u::TStringList outputNames = iod_u::NamesFromSignals(base.BinaryOutputSignals, false);
    const iod_u::TStringList analogNames = iod_u::NamesFromSignals(base.AnalogInputSignals, false);
    bool anyOutputWritable = false;

    TJsonWriter json;
    json.BeginObject().Key("version").Integer(1).Key("columns").BeginArray();
    for (const iod_u::TRackColumn& column : iod_u::RackColumns(base.Plan)) {
        json.BeginObject()
            .Key("column")
            .Integer(column.Column)
            .Key("kind")
            .String(KindName(column.Kind));
        const auto channel = [&](int number, const std::string& var,
                                 const iod_u::TStringList& names) {
            const iod_u::TChannelName name = iod_u::ChannelName(names, number);
            json.BeginObject()
                .Key("channel")
                .Integer(number)
                .Key("var")
                .String(var)
                .Key("name")
                .String(name.Name);
            return name;
        };
        switch (column.Kind) {
            case iod_u::TColumnKind::Logo:
                json.Key("title").String(iod_u::LogoTitle).Key("span").Integer(column.Span);
                break;
            case iod_u::TColumnKind::Link:
                json.Key("title").String(input.LinkTitle);
                break;
            case iod_u::TColumnKind::Blank:
                break;
            case iod_u::TColumnKind::BinaryInput:
            case iod_u::TColumnKind::BinaryOutput: {
                const bool output = column.Kind == iod_u::TColumnKind::BinaryOutput;
                json.Key("title")
                    .String(output ? iod_u::OutputTitle : iod_u::InputTitle)
                    .Key("module")
                    .Integer(column.Module)
                    .Key("channels")
                    .BeginArray();
                for (int n = 0; n < iod_u::BinaryModuleChannelCount; ++n) {
                    const int number = column.Module * iod_u::BinaryModuleChannelCount + n;
                    const std::string var = output ? OutputName(number) : InputName(number);
                    const iod_u::TChannelName name =
                        channel(number, var, output ? outputNames : inputNames);
                    json.Key("inverted").Boolean(name.Inverted);
                    if (output) {
                        const bool writable =
                            input.PanelWrites && tools::MatchesAny(input.Writable, var);
                        anyOutputWritable = anyOutputWritable || writable;
                        json.Key("writable").Boolean(writable);
                    }
                    json.EndObject();
                }
                json.EndArray();
                if (output) {
                    json.Key("relay").String("KVTGetOutputRelay");
                }
                break;
            }
            case iod_u::TColumnKind::AnalogInput:
                json.Key("title")
                    .String(iod_u::AnalogTitle)
                    .Key("module")
                    .Integer(column.Module)
                    .Key("channels")
                    .BeginArray();
                for (int n = 0; n < iod_u::AnalogModuleChannelCount; ++n) {
                    const int number = column.Module * iod_u::AnalogModuleChannelCount + n;
                    const std::string var = AnalogName(number);
                    channel(number, var, analogNames);
                    json.Key("text").String(var + "/" + TextTopic).EndObject();
                }
                json.EndArray();
                break;
        }
        json.EndObject();
    }
    json.EndArray()
        .Key("writes")
        .BeginObject()
        .Key("outputs")
        .Boolean(anyOutputWritable)
        .Key("relay")
        .Boolean(input.PanelWrites && tools::MatchesAny(input.Writable, "KVTSetOutputRelay"))
        .EndObject()
        .EndObject();
    return json.Text();
}

}  // namespace kvtmqtt
