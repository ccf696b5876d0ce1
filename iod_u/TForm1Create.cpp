#include <optional>
#include <string>

#include "Global/Log.h"
#include "Global/Paths.h"
#include "Global/Status.h"
#include "Global/Switches.h"
#include "Global/ini/TIniFile.h"
#include "iod_mem/iod_mem.h"
#include "iod_u/CalibrationSettings.h"
#include "iod_u/CalibrationTables.h"
#include "iod_u/SignalNames.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TBlank.h"
#include "iod_u/TForm1.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TLogoPanel.h"
#include "iod_u/TPel.h"
#include "platform/numbers/CoefficientText.h"

namespace iod_u {

namespace {

// With a blank before the dash on purpose, as the panel has always titled its input modules; the
// base file's key and the output title ("ZAR-1") have none.
constexpr const char* InputModuleTitle = "ZEB -1";

}  // namespace

void TForm1::FormCreate() {
    SetClientHeight(RackHeight);
    SetClientWidth(RackWidth);
    SetLeft(20);

    BinaryInputSignals.clear();
    BinaryInputNames.clear();
    BinaryOutputSignals.clear();
    BinaryOutputNames.clear();
    AnalogInputSignals.clear();
    AnalogInputNames.clear();

    ReadBaseFile();
    ReadCalibration();
    ReadTuning();
    Global::WriteLog("ListCount" + std::to_string(BinaryInputSignals.size()));
    BuildNames();
    BuildRack();
    StartConnectionMonitor();
    Global::WriteStatus("2");
}

// The counts are kept as their low 8 bits; what the rack cannot show is cut here, once, so no
// slot, table or column is ever reached beyond its end.
void TForm1::ReadBaseFile() {
    const Global::TIniFile base(Global::BaseName);
    const auto inputs = static_cast<uint8_t>(base.ReadInteger("Hardware", "ZEB-1", 0));
    const auto outputs = static_cast<uint8_t>(base.ReadInteger("Hardware", "ZAR-1", 0));
    const auto analogs = static_cast<uint8_t>(base.ReadInteger("Hardware", "ZAL-1", 0));
    const TRackPlan plan = PlanRack(inputs, outputs, analogs);
    if (plan.Cut) {
        Global::WriteLog(CutRackMessage(inputs, outputs, analogs, plan));
    }
    iod_mem::InputModuleCount = plan.Inputs;
    iod_mem::OutputModuleCount = plan.Outputs;
    iod_mem::AnalogModuleCount = plan.Analogs;
    BinaryInputSignals = base.ReadSection("BinaryInput_Signals");
    AnalogInputSignals = base.ReadSection("AnalogInput_Signals");
    BinaryOutputSignals = base.ReadSection("BinaryOutput_Signals");
}

// A coefficient that is not a number, or lies beyond what the table can hold, is logged and
// taken as 1, the neutral gain, rather than as whatever a failed conversion leaves.
void TForm1::ReadCalibration() {
    const Global::TIniFile settings(Global::SettingsName);
    for (int i = 0; i < AnalogChannelCount; ++i) {
        const std::string key = CoefficientKey(i);
        const std::string text = settings.ReadString(CoefficientSection, key, "1");
        const platform::TCoefficientRead read = platform::ParseCoefficient(text);
        switch (read.Status) {
            case platform::TCoefficientStatus::Ok:
                break;
            case platform::TCoefficientStatus::NotANumber:
                Global::WriteLog(key + " is not a number: <" + text + ">");
                break;
            case platform::TCoefficientStatus::OutOfRange:
                Global::WriteLog(key + " is out of range: <" + text + ">");
                break;
        }
        AnalogCoefficients[i] = read.Value;
    }
    // An offset that is not a number is 0, as for the integer read, but not silently.
    for (int i = 0; i < AnalogChannelCount; ++i) {
        const std::string key = OffsetKey(i);
        const std::string text = settings.ReadString(OffsetSection, key, "");
        const std::optional<int32_t> offset = Global::TIniFile::IntegerValue(text);
        if (!text.empty() && !offset) {
            Global::WriteLog(key + " is not a number: <" + text + ">");
        }
        AnalogOffsets[i] = offset.value_or(0);
    }
}

void TForm1::ReadTuning() {
    const Global::TWriteSwitches switches = Global::ReadWriteSwitches(Global::TuningName);
    Global::WriteSignalEnable = switches.WriteSignalEnable;
    Global::WriteLog(std::string("WriteSignalEnable ") + (Global::WriteSignalEnable ? "1" : "0"));
    Global::ExitButtonEnable = switches.ExitButtonEnable;
    Global::WriteLog(std::string("ExitButtonEnable ") + (Global::ExitButtonEnable ? "1" : "0"));
}

void TForm1::BuildNames() {
    BinaryInputNames = NamesFromSignals(BinaryInputSignals, true);
    BinaryOutputNames = NamesFromSignals(BinaryOutputSignals, false);
    AnalogInputNames = NamesFromSignals(AnalogInputSignals, false);
}

void TForm1::BuildRack() {
    BlankPanels.fill(nullptr);
    LogoPanel = new TLogoPanel(this);
    LogoPanel->Build(0);
    LinkPanel = new TPel(this);
    LinkPanel->Build(2);
    BlankPanels[3] = new TBlank(this);
    BlankPanels[3]->Place(3);

    int column = FirstModuleColumn;
    for (int m = 0; m < iod_mem::InputModuleCount; ++m) {
        InputBlocks[m] = new TIOBlock(this);
        InputBlocks[m]->Build(column, m, false);
        InputBlocks[m]->SetTitle(InputModuleTitle);
        StartRefreshThread(InputBlocks[m]);
        ++column;
    }
    for (int m = 0; m < iod_mem::OutputModuleCount; ++m) {
        OutputBlocks[m] = new TIOBlock(this);
        OutputBlocks[m]->Build(column, m, true);
        OutputBlocks[m]->SetTitle("ZAR-1");
        StartRefreshThread(OutputBlocks[m]);
        ++column;
    }
    for (int m = 0; m < iod_mem::AnalogModuleCount; ++m) {
        AnalogPanels[m] = new TAnalog(this);
        AnalogPanels[m]->Build(column, m);
        ++column;
    }
    for (; column < ColumnCount; ++column) {
        BlankPanels[column] = new TBlank(this);
        BlankPanels[column]->Place(column);
    }
}

}  // namespace iod_u
