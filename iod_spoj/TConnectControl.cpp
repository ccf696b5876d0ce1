#include "iod_spoj/TConnectControl.h"

#include "Global/Log.h"
#include "iod_mem/iod_mem.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/TPanel.h"

namespace iod_spoj {

std::atomic<TConnectControl*> ConnectControl{nullptr};

TConnectControl::TConnectControl(platform::TPanel* lamp, int lossSeconds)
    : FLamp(lamp), FLossTime(lossSeconds > 0 ? lossSeconds : 0) {
    if (FLamp) {
        FLamp->SetColor(platform::clBlack);
    }
    Start();
}

TConnectControl::~TConnectControl() {
    Close();
}

void TConnectControl::Execute() {
    do {
        if (PassIsNeeded()) {
            SynchronizeAndSleepToTick([this] { UpdateLamp(); }, 20);
        } else {
            SleepToTick(20);
        }
    } while (!Terminated());
    // At program end every worker is stopped; the line belongs to the loss path only. It is
    // written before Stopped shows, so it always precedes the heartbeat's last line.
    // Stopped shows even when the log cannot be written: the heartbeat waits for it.
    struct TMarkStopped {
        std::atomic<bool>& stopped;
        ~TMarkStopped() { stopped = true; }
    } markStopped{FStopped};
    if (!ShutdownBegun()) {
        Global::WriteLog("Loop ConnectControl Terminated");
    }
}

void TConnectControl::UpdateLamp() {
    UpdateLampAt(std::chrono::steady_clock::now());
}

// Only the passes colour the lamp once the monitor exists, so the last one tells what it shows.
bool TConnectControl::PassIsNeeded() const {
    const int shown = FShownIndicator.load();
    if (shown < 0 || iod_mem::GetConnectStatusShared() == 0) {
        return true;
    }
    return (iod_mem::GetConnectIndikator() != 0 ? 1 : 0) != shown;
}

// A registry that never had a driver says nothing here: its link is KVTConnectStatus alone.
void TConnectControl::NoteDriver() {
    const int32_t state = iod_mem::DriverState();
    if (state == KVTSH_DRIVER_GONE && FDriverSeen != KVTSH_DRIVER_GONE) {
        Global::WriteLog("Registry driver gone");
    } else if (state == KVTSH_DRIVER_PRESENT && FDriverSeen == KVTSH_DRIVER_GONE) {
        Global::WriteLog("Registry driver back");
    }
    if (state == KVTSH_DRIVER_GONE || state == KVTSH_DRIVER_PRESENT) {
        FDriverSeen = state;
    }
}

void TConnectControl::UpdateLampAt(std::chrono::steady_clock::time_point now) {
    iod_mem::WatchRegistry(now);
    NoteDriver();
    if (iod_mem::GetConnectStatus() == 0) {
        FShownIndicator = -1;
        if (!FDownSince) {
            FDownSince = now;
        }
        if (FLossTime.count() > 0 && now - *FDownSince >= FLossTime) {
            FInterrupted = true;
        }
        if (FLamp) {
            FLamp->SetColor(platform::clRed);
        }
        return;
    }
    FDownSince.reset();
    const bool indicator = iod_mem::GetConnectIndikator() != 0;
    if (FLamp) {
        FLamp->SetColor(indicator ? platform::clYellow : platform::clGray);
    }
    FShownIndicator = indicator ? 1 : 0;
}

}  // namespace iod_spoj
