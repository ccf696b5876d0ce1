/*
 * Starts the form's background workers and binds their lifetime to Qt objects: a refresh thread
 * goes with its block, the monitor with the form.
 */
#include <QObject>

#include "Global/Log.h"
#include "Global/Paths.h"
#include "Global/ini/TIniFile.h"
#include "iod_mem/iod_mem.h"
#include "iod_spoj/TConnectControl.h"
#include "iod_u/TForm1.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TPel.h"
#include "iod_u/TThreadStav.h"

namespace iod_u {

// The thread lives as long as its panel; by then the program end has already stopped it.
void TForm1::StartRefreshThread(TIOBlock* block) {
    auto* thread = new TThreadStav(block->FModule, block->FOutput);
    block->FThread = thread;
    connect(block, &QObject::destroyed, [thread] { delete thread; });
}

void TForm1::StartConnectionMonitor() {
    const int lossSeconds =
        Global::TIniFile(Global::TuningName).ReadInteger("omniKVTlink", "ConnectLossSeconds", 0);
    auto* monitor =
        new iod_spoj::TConnectControl(LinkPanel ? LinkPanel->FConnectLamp : nullptr, lossSeconds);
    // Publishing the pointer is what lets the waiting refresh threads begin their passes.
    iod_spoj::ConnectControl = monitor;
    connect(this, &QObject::destroyed, [monitor] {
        // Clears the global only if it still holds this monitor, and does so before the delete, so
        // that a later load gets null instead of a freed object.
        iod_spoj::TConnectControl* expected = monitor;
        iod_spoj::ConnectControl.compare_exchange_strong(expected, nullptr);
        delete monitor;
    });
    if (iod_mem::GetConnectStatus() == 0) {
        Global::WriteLog("Not connected");
    }
}

}  // namespace iod_u
