#include "iod_u/TThreadStavAnal.h"

#include <array>
#include <atomic>
#include <charconv>

#include "iod_mem/iod_mem.h"
#include "iod_u/CalibrationTables.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TForm1.h"
#include "platform/numbers/NumberText.h"
#include "platform/widgets/TLabel.h"

namespace iod_u {

namespace {

constexpr int PassIntervalMs = 30;
std::atomic<uint64_t> PassCount{0};

QLatin1StringView View(const platform::TNumberText& text) {
    return QLatin1StringView(text.Text, static_cast<qsizetype>(text.Length));
}

// The decimal text of a number, without a heap allocation.
struct TDecimal {
    explicit TDecimal(int32_t value) {
        FEnd = std::to_chars(FText.data(), FText.data() + FText.size(), value).ptr;
    }
    QLatin1StringView View() const { return QLatin1StringView(FText.data(), FEnd); }

  private:
    std::array<char, 12> FText{};
    char* FEnd;
};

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
    return PassCount.load(std::memory_order_relaxed);
}

void TThreadStavAnal::Execute() {
    // The stop test follows the pass, so at least one pass always runs.
    do {
        SynchronizeAndSleepToTick(
            [this] {
                UpdateValues();
                PassCount.fetch_add(1, std::memory_order_relaxed);
            },
            PassIntervalMs);
        AdvanceRing();  // between two passes, as the pass is done by now
    } while (!Terminated());
}

void TThreadStavAnal::UpdateValues() {
    // The tables hold four modules; a module beyond them has no channels to show.
    if (FModule < 0 || FModule >= AnalogModuleLimit || Form1 == nullptr) {
        return;
    }
    TAnalog* panel = Form1->AnalogPanels[FModule];
    if (panel == nullptr) {
        return;
    }
    const char separator = platform::UserDecimalSeparator();
    for (int i = 0; i < AnalogModuleChannelCount; ++i) {
        const int n = FModule * AnalogModuleChannelCount + i;
        FSamples[i][FRingPos] = iod_mem::ReadAI(static_cast<uint8_t>(n));
        const TAnalogValue value = FilterValue(TrimmedSum(FSamples[i]), AnalogOffsets[n],
                                               AnalogCoefficients[n], separator);
        AnalogRawValues[n] = value.Raw;
        panel->FChannelLabels[i]->SetCaption(View(value.Text));
        if (n == SelectedAnalogChannel) {
            panel->FDisplay->SetCaption(View(value.Text));
        }
    }
    // Every panel's value and offset labels follow the selected channel; only the open editor
    // shows them.
    const int32_t s = SelectedAnalogChannel % AnalogChannelCount;
    if (s < 0) {
        return;
    }
    panel->FValueLabel->SetCaption(TDecimal(iod_mem::ReadAI(static_cast<uint8_t>(s))).View());
    panel->FOffsetLabel->SetCaption(TDecimal(AnalogOffsets[s]).View());
}

}  // namespace iod_u
