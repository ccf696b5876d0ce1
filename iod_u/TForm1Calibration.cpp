#include <algorithm>
#include <string>
#include <vector>

#include "Global/Log.h"
#include "Global/Paths.h"
#include "Global/ini/TIniFile.h"
#include "iod_mem/iod_mem.h"
#include "iod_u/CalibrationSettings.h"
#include "iod_u/CalibrationTables.h"
#include "iod_u/RackPlan.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TForm1.h"
#include "platform/Errors.h"
#include "platform/Tone.h"
#include "platform/numbers/NumberText.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TButton.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TTimer.h"

namespace iod_u {

namespace {

constexpr int EditorWidth = 282;

// The geometry and font a channel label was built with; the opening changes them for one label.
void RestoreChannelLabel(platform::TLabel* label, int channel) {
    label->setGeometry(TAnalog::ChannelLabelRect(channel));
    label->SetFontName(TAnalog::ChannelLabelFont);
    label->SetFontSize(TAnalog::ChannelLabelFontSize);
}

// A save that cannot go on: the operator sees the error, the log keeps one line of it, and the
// values in use stay in memory for the next save.
void ReportSaveFailure(const std::string& text) {
    platform::ShowError(text);
    try {
        Global::WriteLog("Calibration not saved: " + text);
    } catch (const std::exception&) {
        // The error box has told the operator already; a broken log must not end the close.
    }
}

// Saves the coefficients and offsets of the first channelCount channels as one replacement of
// the settings file, after keeping the old file as its backup: the file then holds either the
// whole new calibration or the old one. A failure is shown and logged; the values in use stay.
void SaveCalibration(int channelCount) {
    const std::string settingsName = Global::SettingsName;
    try {
        if (settingsName.empty()) {
            Global::WriteLog("Calibration not saved: SettingsFilePath is empty");
            return;
        }
        std::vector<Global::TIniFile::TEntry> entries;
        for (int n = 0; n < channelCount; ++n) {
            Global::WriteLog("BaseName " + Global::BaseName);
            entries.push_back(CoefficientEntry(n, AnalogCoefficients[n]));
        }
        Global::WriteLog("SettingsName " + settingsName);
        for (int n = 0; n < channelCount; ++n) {
            entries.push_back(OffsetEntry(n, AnalogOffsets[n]));
        }
        SaveSettings(settingsName, entries);
    } catch (const std::exception& error) {
        ReportSaveFailure(error.what());
    }
}

}  // namespace

void TForm1::AnalDisplDblClick(QObject* sender) {
    if (!CalibrationEditorReady) {
        return;
    }
    auto* label = qobject_cast<platform::TLabel*>(sender);
    auto* panel = label != nullptr ? qobject_cast<TAnalog*>(label->parentWidget()) : nullptr;
    const int32_t n = label != nullptr ? label->Tag : -1;
    if (panel == nullptr || n < 0 || n >= AnalogChannelCount) {
        return;
    }
    platform::Beep(5000, 15);
    panel->raise();
    panel->resize(EditorWidth, panel->height());
    if (ClientWidth() < panel->x() + panel->width()) {
        SetClientWidth(panel->x() + panel->width());
    }
    SelectedAnalogChannel = n;

    TAnalog* owner = AnalogPanels[n / AnalogModuleChannelCount] != nullptr
                         ? AnalogPanels[n / AnalogModuleChannelCount]
                         : panel;
    owner->FCoefNumberLabel->SetCaption("Coefficient Number " + label->Hint());
    // The file's value, which may have been edited by hand; the value in use stays.
    const platform::TReal48 coefficient =
        ReadCoefficient(Global::TIniFile(Global::SettingsName), n);
    const platform::TNumberText text =
        platform::FormatGeneral(coefficient.ToExtended(), platform::UserDecimalSeparator());
    owner->FCoefValueLabel->SetCaption(
        "Value Coefficient = " +
        QString::fromLatin1(text.Text, static_cast<qsizetype>(text.Length)));

    // Into the editor box, which covers it: the big display shows the channel instead.
    const platform::TButton* lastStep = panel->FIncButtons[TAnalog::StepCount - 1];
    label->setGeometry(lastStep->x() + lastStep->width() + 1, panel->FEditorPanel->y(), 24,
                       2 * panel->FIncButtons[0]->height());
    label->SetFontSize(30);
    label->SetFixedPitch(true);
    label->SetFontName("FixedSys");

    CalibrationEditorReady = false;
}

void TForm1::CloseAnalButtonClick(QObject* sender) {
    platform::Beep(10000, 500);
    if (auto* panel = qobject_cast<TAnalog*>(sender != nullptr ? sender->parent() : nullptr)) {
        panel->resize(ColumnWidth, panel->height());
        // A step button whose release never arrived must not keep stepping.
        panel->FIncTimer->SetEnabled(false);
        panel->FDecTimer->SetEnabled(false);
    }
    SetClientWidth(RackWidth);

    const int moduleCount = std::min<int>(iod_mem::AnalogModuleCount, AnalogModuleLimit);
    for (int m = 0; m < moduleCount; ++m) {
        if (TAnalog* module = AnalogPanels[m]) {
            for (int j = 0; j < AnalogModuleChannelCount; ++j) {
                RestoreChannelLabel(module->FChannelLabels[j], j);
            }
        }
    }
    SaveCalibration(moduleCount * AnalogModuleChannelCount);
    CalibrationEditorReady = true;
}

}  // namespace iod_u
