#include "iod_u/TThreadStav.h"

#include <atomic>

#include "iod_mem/iod_mem.h"
#include "iod_spoj/TConnectControl.h"
#include "iod_u/RackPlan.h"
#include "iod_u/TForm1.h"
#include "iod_u/TIOBlock.h"
#include "platform/widgets/Colors.h"

namespace iod_u {

uint8_t LastRelayState = 0;

namespace {
std::atomic<uint64_t> passesRun{0};
}  // namespace

uint64_t TThreadStav::PassesRun() {
    return passesRun.load(std::memory_order_relaxed);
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
        if (iod_spoj::ConnectControl.load() != nullptr) {
            Synchronize([this] {
                UpdateLamps();
                passesRun.fetch_add(1, std::memory_order_relaxed);
            });
        }
        Sleep(20);
    } while (!Terminated());
}

void TThreadStav::UpdateLamps() {
    if (Form1 == nullptr || FModule < 0 || FModule >= InputSlotCount ||
        FModule >= OutputSlotCount) {
        return;
    }
    TIOBlock* output = Form1->OutputBlocks[FModule];
    TIOBlock* input = Form1->InputBlocks[FModule];
    if (iod_mem::GetConnectStatus() == 0) {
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
    if (FOutput) {
        for (int i = 0; i < TIOBlock::ChannelCount; ++i) {
            // A bitwise AND with the relay state of the previous output pass: an output shows
            // as set only while the relay that powers it is on.
            const uint8_t state = iod_mem::ReadDO(static_cast<uint8_t>(FFirstChannel + i));
            if (output != nullptr) {
                output->FLamps[i]->SetColor((state & LastRelayState) != 0 ? platform::clRed
                                                                          : platform::clGray);
            }
        }
        LastRelayState = iod_mem::GetOutputRelay();
        if (output != nullptr) {
            output->FWDLamp->SetColor(LastRelayState != 0 ? platform::clYellow : platform::clGray);
        }
        return;
    }
    for (int i = 0; i < TIOBlock::ChannelCount; ++i) {
        const uint8_t state = iod_mem::ReadDI(static_cast<uint8_t>(FFirstChannel + i));
        if (input != nullptr) {
            input->FLamps[i]->SetColor(state != 0 ? platform::clRed : platform::clGray);
        }
    }
}

}  // namespace iod_u
