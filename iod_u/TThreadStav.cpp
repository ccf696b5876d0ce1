#include "iod_u/TThreadStav.h"

#include <atomic>

#include "iod_mem/iod_mem.h"
#include "iod_spoj/TConnectControl.h"
#include "iod_u/RackPlan.h"
#include "iod_u/TForm1.h"
#include "iod_u/TIOBlock.h"
#include "platform/widgets/Colors.h"

namespace iod_u {

std::atomic<uint8_t> LastRelayState{0};
std::atomic<uint32_t> GrayOuts{0};

namespace {

std::atomic<uint64_t> PassCount{0};

constexpr uint64_t WDBit = uint64_t{1} << 16;
constexpr uint64_t ValidBit = uint64_t{1} << 17;

uint64_t Shown(uint32_t redLamps, bool wd, uint32_t grayOuts) {
    return redLamps | (wd ? WDBit : 0) | ValidBit | (uint64_t{grayOuts} << 32);
}

// A bitwise AND with the relay state of the previous output pass: an output shows as set only
// while the relay that powers it is on.
bool OutputLit(uint8_t state, uint8_t relay) {
    return (state & relay) != 0;
}

}  // namespace

uint64_t TThreadStav::PassesRun() {
    return PassCount.load(std::memory_order_relaxed);
}

TThreadStav::TThreadStav(int32_t module, bool output)
    : FModule(module), FOutput(output), FFirstChannel(module * 16) {
    Start();
}

TThreadStav::~TThreadStav() {
    Close();
}

void TThreadStav::Execute() {
    do {
        if (iod_spoj::ConnectControl.load() != nullptr && PassIsNeeded()) {
            SynchronizeAndSleepToTick(
                [this] {
                    UpdateLamps();
                    PassCount.fetch_add(1, std::memory_order_relaxed);
                },
                20);
        } else {
            SleepToTick(20);
        }
    } while (!Terminated());
}

// Reads what the pass would read and compares what it would show with what the last pass
// showed. A link-down pass of any thread may have grayed these lamps, so it always counts as a
// change; so does the link being down now, and a relay state the pass would store anew.
bool TThreadStav::PassIsNeeded() const {
    const uint64_t shown = FShown.load();
    if ((shown & ValidBit) == 0 || static_cast<uint32_t>(shown >> 32) != GrayOuts.load() ||
        iod_mem::GetConnectStatusShared() == 0) {
        return true;
    }
    uint32_t red = 0;
    bool wd = false;
    if (FOutput) {
        const uint8_t relay = LastRelayState.load();
        for (int i = 0; i < TIOBlock::ChannelCount; ++i) {
            if (OutputLit(iod_mem::ReadDO(static_cast<uint8_t>(FFirstChannel + i)), relay)) {
                red |= 1u << i;
            }
        }
        const uint8_t relayNow = iod_mem::GetOutputRelay();
        if (relayNow != relay) {
            return true;
        }
        wd = relayNow != 0;
    } else {
        for (int i = 0; i < TIOBlock::ChannelCount; ++i) {
            if (iod_mem::ReadDI(static_cast<uint8_t>(FFirstChannel + i)) != 0) {
                red |= 1u << i;
            }
        }
    }
    return shown != Shown(red, wd, static_cast<uint32_t>(shown >> 32));
}

void TThreadStav::UpdateLamps() {
    if (Form1 == nullptr || FModule < 0 || FModule >= InputSlotCount ||
        FModule >= OutputSlotCount) {
        return;
    }
    TIOBlock* output = Form1->OutputBlocks[FModule];
    TIOBlock* input = Form1->InputBlocks[FModule];
    if (iod_mem::GetConnectStatus() == 0) {
        FShown = 0;
        ++GrayOuts;
        // Both panels at the index go gray, whichever kind this thread serves.
        for (int i = 0; i < TIOBlock::ChannelCount; ++i) {
            if (output != nullptr) {
                output->FLamps[i]->SetColor(platform::clGray);
            }
            if (input != nullptr) {
                input->FLamps[i]->SetColor(platform::clGray);
            }
        }
        if (output != nullptr) {
            output->FWDLamp->SetColor(platform::clGray);
        }
        return;
    }
    TIOBlock* own = FOutput ? output : input;
    uint32_t red = 0;
    if (FOutput) {
        const uint8_t relay = LastRelayState.load();
        for (int i = 0; i < TIOBlock::ChannelCount; ++i) {
            const uint8_t state = iod_mem::ReadDO(static_cast<uint8_t>(FFirstChannel + i));
            if (OutputLit(state, relay)) {
                red |= 1u << i;
            }
            if (output != nullptr) {
                output->FLamps[i]->SetColor((red & (1u << i)) != 0 ? platform::clRed
                                                                   : platform::clGray);
            }
        }
        LastRelayState = iod_mem::GetOutputRelay();
        if (output != nullptr) {
            output->FWDLamp->SetColor(LastRelayState != 0 ? platform::clYellow : platform::clGray);
        }
    } else {
        for (int i = 0; i < TIOBlock::ChannelCount; ++i) {
            const uint8_t state = iod_mem::ReadDI(static_cast<uint8_t>(FFirstChannel + i));
            if (state != 0) {
                red |= 1u << i;
            }
            if (input != nullptr) {
                input->FLamps[i]->SetColor(state != 0 ? platform::clRed : platform::clGray);
            }
        }
    }
    // Without its own panel the pass shows nothing, so every pass stays needed.
    FShown = own != nullptr ? Shown(red, FOutput && LastRelayState != 0, GrayOuts.load()) : 0;
}

}  // namespace iod_u
