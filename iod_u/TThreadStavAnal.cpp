#include "iod_u/TThreadStavAnal.h"

#include <atomic>

#include "iod_mem/iod_mem.h"
#include "iod_u/CalibrationTables.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TForm1.h"
#include "platform/numbers/NumberText.h"
#include "platform/widgets/TLabel.h"

namespace iod_u {

namespace {

constexpr int PassIntervalMs = 30;
std::atomic<uint64_t> passesRun{0};

QString ToQString(const platform::TNumberText& text) {
    return QString::fromLatin1(text.Text, static_cast<qsizetype>(text.Length));
}

}  // namespace

TThreadStavAnal::TThreadStavAnal(int32_t module, bool createSuspended) : FModule(module) {
    if (!createSuspended) {
        Start();
    }
}

// The worker runs Execute on this object's members: it must be gone before they are.
TThreadStavAnal::~TThreadStavAnal() {
    Close();
}

uint64_t TThreadStavAnal::PassesRun() {
    return passesRun.load(std::memory_order_relaxed);
}

void TThreadStavAnal::Execute() {
    // The stop test follows the pass, so at least one pass always runs.
    do {
        Synchronize([this] {
            UpdateValues();
            passesRun.fetch_add(1, std::memory_order_relaxed);
        });
        AdvanceRing();
        SleepToTick(PassIntervalMs);
    } while (!Terminated());
}

void TThreadStavAnal::UpdateValues() {
    // The tables hold four modules; a module beyond them has no channels to show.
    if (FModule < 0 || FModule >= AnalogChannelCount / ModuleChannelCount || Form1 == nullptr) {
        return;
    }
    TAnalog* panel = Form1->AnalogPanels[FModule];
    if (panel == nullptr) {
        return;
    }
    const char separator = platform::UserDecimalSeparator();
    for (int i = 0; i < ModuleChannelCount; ++i) {
        const int n = FModule * ModuleChannelCount + i;
        FSamples[i][FRingPos] = iod_mem::ReadAI(static_cast<uint8_t>(n));
        const TAnalogValue value = FilterValue(TrimmedSum(FSamples[i]), AnalogOffsets[n],
                                               AnalogCoefficients[n], separator);
        AnalogRawValues[n] = value.Raw;
        const QString text = ToQString(value.Text);
        panel->FChannelLabels[i]->SetCaption(text);
        if (n == SelectedAnalogChannel) {
            panel->FDisplay->SetCaption(text);
        }
    }
    // Every panel's value and offset labels follow the selected channel; only the open editor
    // shows them.
    const int32_t s = SelectedAnalogChannel % AnalogChannelCount;
    if (s < 0) {
        return;
    }
    panel->FValueLabel->SetCaption(QString::number(iod_mem::ReadAI(static_cast<uint8_t>(s))));
    panel->FOffsetLabel->SetCaption(QString::number(AnalogOffsets[s]));
}

}  // namespace iod_u
