/*
 * Runs the calibration editor's buttons and starts and ends the module's acquisition thread.
 * Pressing a step button stores its index in the timer's Tag, enables the timer and makes the
 * first step at once; ticks repeat the step until the release stops the timer. Steps and Zero act
 * on SelectedAnalogChannel, which all panels share, and write straight into the calibration
 * tables. Nothing is saved to the settings file here.
 */
#include "iod_u/CalibrationTables.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TForm1.h"
#include "iod_u/TThreadStavAnal.h"
#include "platform/Tone.h"
#include "platform/numbers/AnalogArithmetic.h"
#include "platform/numbers/ExtendedConstants.h"
#include "platform/numbers/NumberText.h"
#include "platform/widgets/TButton.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TTimer.h"

namespace iod_u {

namespace {

// A step changes the coefficient only inside these limits, tested before the step.
constexpr platform::Extended IncreaseLimit = 10.0L;
constexpr platform::Extended DecreaseLimit = 0.000001L;

// Gives -1 for a sender that is not a button; StepSelectedCoefficient then changes nothing.
int ButtonTag(QObject* sender) {
    const auto* button = qobject_cast<const platform::TButton*>(sender);
    return button != nullptr ? button->Tag : -1;
}

// One step of the selected channel's coefficient by the timer's step index, then the caption of
// the panel that owns the channel, whether the coefficient changed or not.
void StepSelectedCoefficient(int tag, bool increase) {
    platform::Beep(10000, 15);
    const int32_t n = SelectedAnalogChannel;
    if (n < 0 || n >= AnalogChannelCount) {
        return;
    }
    platform::TReal48& coefficient = AnalogCoefficients[n];
    const platform::Extended value = coefficient.ToExtended();
    const bool inLimits = increase ? value < IncreaseLimit : value > DecreaseLimit;
    if (inLimits && tag >= 0 && tag < TAnalog::StepCount) {
        const platform::Extended factor =
            increase ? platform::IncreaseFactors[tag] : platform::DecreaseFactors[tag];
        // A product beyond the 6-byte real's range leaves the coefficient as it was.
        if (const auto stepped = platform::StepCoefficient(coefficient, factor)) {
            coefficient = *stepped;
        }
    }
    // The owner follows from the channel, not from the panel whose button was pressed: channel 19
    // belongs to panel 2. The range check above keeps the index at 3 or below.
    TAnalog* owner = Form1 != nullptr ? Form1->AnalogPanels[n / AnalogModuleChannelCount] : nullptr;
    if (owner != nullptr) {
        const platform::TNumberText text =
            platform::FormatGeneral(coefficient.ToExtended(), platform::UserDecimalSeparator());
        owner->FCoefValueLabel->SetCaption(
            " Value = " + QString::fromLatin1(text.Text, static_cast<qsizetype>(text.Length)));
    }
}

}  // namespace

void TAnalog::IncMouseDown(QObject* sender, Qt::MouseButton) {
    // The Tag must be set before the direct call below, because IncTimerTimer takes the step from
    // it and ignores its sender.
    FIncTimer->Tag = ButtonTag(sender);
    FIncTimer->SetEnabled(true);
    IncTimerTimer(sender);
}

void TAnalog::IncMouseUp(QObject*, Qt::MouseButton) {
    FIncTimer->Tag = -1;
    FIncTimer->SetEnabled(false);
}

void TAnalog::DecMouseDown(QObject* sender, Qt::MouseButton) {
    FDecTimer->Tag = ButtonTag(sender);
    FDecTimer->SetEnabled(true);
    DecTimerTimer(sender);
}

void TAnalog::DecMouseUp(QObject*, Qt::MouseButton) {
    FDecTimer->Tag = -1;
    FDecTimer->SetEnabled(false);
}

void TAnalog::ZeroMouseDown(QObject*, Qt::MouseButton) {
    platform::Beep(1000, 15);
    // The remainder stays below 32 and keeps the sign in C++, so a selection of -1 remains -1 and
    // the test below refuses it.
    const int32_t s = SelectedAnalogChannel % AnalogChannelCount;
    if (s >= 0) {
        // The latest raw reading becomes the channel's offset.
        AnalogOffsets[s] = AnalogRawValues[s];
    }
}

void TAnalog::IncTimerTimer(QObject*) {
    StepSelectedCoefficient(FIncTimer->Tag, true);
}

void TAnalog::DecTimerTimer(QObject*) {
    StepSelectedCoefficient(FDecTimer->Tag, false);
}

void TAnalog::StartAcquisition() {
    FThread = new TThreadStavAnal(FModule);
}

// Defined here because delete needs the thread's full type, which the header only declares.
// FThread is null if Build never ran, and deleting null does nothing.
TAnalog::~TAnalog() {
    delete FThread;
}

}  // namespace iod_u
