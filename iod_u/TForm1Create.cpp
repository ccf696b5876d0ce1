/*
 * Brings the main form up from its ini files: module counts, signal lists, calibration and write
 * switches are read first, then the rack's panels are built and the connection monitor is started.
 * The steps hand data on through globals and form fields rather than arguments, so their order in
 * FormCreate matters. Names come from the signal lists, the rack from the module counts, lamp
 * hints from the names, and the monitor takes its lamp from the link panel.
 */
#include <algorithm>
#include <iterator>
#include <string>

#include "Global/Log.h"
#include "Global/Paths.h"
#include "Global/Status.h"
#include "Global/Switches.h"
#include "Global/ini/TIniFile.h"
#include "iod_mem/iod_mem.h"
#include "iod_u/BaseFile.h"
#include "iod_u/CalibrationSettings.h"
#include "iod_u/CalibrationTables.h"
#include "iod_u/RackColumns.h"
#include "iod_u/SignalNames.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TBlank.h"
#include "iod_u/TForm1.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TLogoPanel.h"
#include "iod_u/TPel.h"
#include "platform/StopSignals.h"

namespace iod_u {

namespace {}  // namespace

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
    // Has to come before BuildRack: the link panel takes its Exit label's visibility from
    // ExitButtonEnable while it is being built.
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
    const TBaseFile base = ReadBase(Global::TIniFile(Global::BaseName));
    if (base.Plan.Cut) {
        Global::WriteLog(CutRackMessage(base.Inputs, base.Outputs, base.Analogs, base.Plan));
    }
    // From here on the cut counts are the ones in force; the counts as read go no further than the
    // log message above.
    iod_mem::InputModuleCount = base.Plan.Inputs;
    iod_mem::OutputModuleCount = base.Plan.Outputs;
    iod_mem::AnalogModuleCount = base.Plan.Analogs;
    BinaryInputSignals = base.BinaryInputSignals;
    AnalogInputSignals = base.AnalogInputSignals;
    BinaryOutputSignals = base.BinaryOutputSignals;
}

void TForm1::ReadCalibration() {
    const TCalibration calibration =
        ReadCalibrationFile(Global::TIniFile(Global::SettingsName), Global::WriteLog);
    // std::copy checks no bounds, so the global tables must be at least as long as the arrays in
    // TCalibration.
    std::copy(std::begin(calibration.Coefficients), std::end(calibration.Coefficients),
              AnalogCoefficients);
    std::copy(std::begin(calibration.Offsets), std::end(calibration.Offsets), AnalogOffsets);
}

void TForm1::ReadTuning() {
    const Global::TWriteSwitches switches = Global::ReadWriteSwitches(Global::TuningName);
    Global::WriteSignalEnable = switches.WriteSignalEnable;
    Global::WriteLog(std::string("WriteSignalEnable ") + (Global::WriteSignalEnable ? "1" : "0"));
    Global::ExitButtonEnable = switches.ExitButtonEnable;
    Global::WriteLog(std::string("ExitButtonEnable ") + (Global::ExitButtonEnable ? "1" : "0"));
}

// Runs between ReadBaseFile and BuildRack, because the binary blocks look up their lamp hints in
// these lists while they are built.
void TForm1::BuildNames() {
    BinaryInputNames = NamesFromSignals(BinaryInputSignals, true);
    BinaryOutputNames = NamesFromSignals(BinaryOutputSignals, false);
    AnalogInputNames = NamesFromSignals(AnalogInputSignals, false);
}

void TForm1::BuildRack() {
    BlankPanels.fill(nullptr);
    // The plan is worked out again from the stored counts, so ReadBaseFile must have run. Column
    // is the place in the rack, while Module counts within one kind and indexes that kind's panel
    // array.
    for (const TRackColumn& column : RackColumns(PlanRack(
             iod_mem::InputModuleCount, iod_mem::OutputModuleCount, iod_mem::AnalogModuleCount))) {
        const int m = column.Module;
        switch (column.Kind) {
            case TColumnKind::Logo:
                LogoPanel = new TLogoPanel(this);
                LogoPanel->Build(column.Column);
                break;
            case TColumnKind::Link:
                LinkPanel = new TPel(this);
                LinkPanel->Build(column.Column);
                break;
            case TColumnKind::Blank:
                BlankPanels[column.Column] = new TBlank(this);
                BlankPanels[column.Column]->Place(column.Column);
                break;
            case TColumnKind::BinaryInput:
                InputBlocks[m] = new TIOBlock(this);
                InputBlocks[m]->Build(column.Column, m, false);
                InputBlocks[m]->SetTitle(QString::fromUtf8(InputTitle));
                // Started after Build, since the thread copies FModule and FOutput, which Build
                // sets. It runs at once but makes no pass until ConnectControl is set, which
                // FormCreate does after the whole rack stands; a pass may touch both the input and
                // the output block of its index.
                StartRefreshThread(InputBlocks[m]);
                break;
            case TColumnKind::BinaryOutput:
                OutputBlocks[m] = new TIOBlock(this);
                OutputBlocks[m]->Build(column.Column, m, true);
                OutputBlocks[m]->SetTitle(QString::fromUtf8(OutputTitle));
                StartRefreshThread(OutputBlocks[m]);
                break;
            case TColumnKind::AnalogInput:
                AnalogPanels[m] = new TAnalog(this);
                AnalogPanels[m]->Build(column.Column, m);
                break;
        }
        // A stop signal may come while the rack is built: each column is a step of its own, so
        // a slow machine that still gets on is not cut short by the stop's deadline.
        platform::NoteStopProgress();
    }
}

}  // namespace iod_u
