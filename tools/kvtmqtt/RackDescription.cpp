#include "RackDescription.h"

#include <cstdio>

#include "TJsonWriter.h"
#include "iod_u/RackColumns.h"
#include "iod_u/RackGeometry.h"
#include "iod_u/RackPlan.h"
#include "iod_u/SignalNames.h"
#include "tools/common/NameMatch.h"

namespace kvtmqtt {

namespace {

// The longest result with the formats used here, a prefix of three characters and an 11-character
// negative int, fits the 16 bytes with its terminator.
std::string Numbered(const char* format, int channel) {
    char name[16];
    std::snprintf(name, sizeof name, format, channel);
    return name;
}

// These words are part of the published description, so renaming one breaks its readers. The
// switch has no default, which lets a compiler warn when a new kind is added; the final return
// covers values outside the enumeration.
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

// A place as [left, top] in the column's pixels.
void Place(TJsonWriter& json, const char* key, iod_u::TPlace place) {
    json.Key(key).BeginArray().Integer(place.Left).Integer(place.Top).EndArray();
}

}  // namespace

// Three digits are a minimum width: 3 gives DI_003, while 1000 would give DI_1000.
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
    // The panel's geometry in its pixels, so that a browser draws the rack from here alone.
    json.BeginObject()
        .Key("version")
        .Integer(1)
        .Key("size")
        .BeginArray()
        .Integer(iod_u::RackWidth)
        .Integer(iod_u::RackHeight)
        .EndArray()
        .Key("lamp")
        .Integer(iod_u::LampSize)
        .Key("label")
        .BeginArray()
        .Integer(iod_u::AnalogLabelWidth)
        .Integer(iod_u::AnalogLabelHeight)
        .EndArray()
        .Key("footer")
        .BeginArray()
        .Integer(iod_u::FooterTop)
        .Integer(iod_u::FooterHeight)
        .EndArray();
    Place(json, "titleAt", iod_u::TitlePlace);
    json.Key("columns").BeginArray();
    for (const iod_u::TRackColumn& column : iod_u::RackColumns(base.Plan)) {
        // The logo sits one pixel right and spans its columns without their gaps.
        const bool logo = column.Kind == iod_u::TColumnKind::Logo;
        json.BeginObject()
            .Key("column")
            .Integer(column.Column)
            .Key("kind")
            .String(KindName(column.Kind))
            .Key("left")
            .Integer(column.Column * iod_u::ColumnPitch + (logo ? 1 : 0))
            .Key("width")
            .Integer(column.Span * iod_u::ColumnWidth);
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
                Place(json, "runAt", iod_u::RunPlace);
                Place(json, "connectAt", iod_u::ConnectPlace);
                Place(json, "mediumAt", iod_u::MediumLetters);
                Place(json, "connectLettersAt", iod_u::ConnectLetters);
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
                    Place(json, "at", iod_u::BinaryLampPlace(n));
                    Place(json, "numberAt", iod_u::BinaryNumberPlace(n));
                    json.EndObject();
                }
                json.EndArray();
                if (output) {
                    json.Key("relay").String("KVTGetOutputRelay");
                    Place(json, "wdAt", iod_u::WDPlace);
                    Place(json, "wdLettersAt", iod_u::WDLetters);
                    Place(json, "power5VAt", iod_u::Power5VPlace);
                    Place(json, "power5VLettersAt", iod_u::Power5VLetters);
                    Place(json, "power24VAt", iod_u::Power24VPlace);
                    Place(json, "power24VLettersAt", iod_u::Power24VLetters);
                }
                break;
            }
            case iod_u::TColumnKind::AnalogInput:
                json.Key("title")
                    .String(iod_u::AnalogTitle)
                    .Key("module")
                    .Integer(column.Module)
                    .Key("texts")
                    .String(std::string(ModuleTextsTopic) + "/" + std::to_string(column.Module))
                    .Key("channels")
                    .BeginArray();
                for (int n = 0; n < iod_u::AnalogModuleChannelCount; ++n) {
                    const int number = column.Module * iod_u::AnalogModuleChannelCount + n;
                    const std::string var = AnalogName(number);
                    channel(number, var, analogNames);
                    json.Key("text").String(var + "/" + TextTopic);
                    Place(json, "at", iod_u::AnalogLabelPlace(n));
                    json.EndObject();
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
