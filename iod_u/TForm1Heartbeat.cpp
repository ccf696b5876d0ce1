#include <QApplication>
#include <QTimer>

#include <chrono>

#include "Global/Log.h"
#include "iod_spoj/TConnectControl.h"
#include "iod_u/TForm1.h"
#include "iod_u/TPel.h"
#include "platform/TThread.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TTimer.h"

namespace iod_u {

namespace {

// Waits about ms milliseconds on the GUI thread while still running the workers' synchronised
// calls, so a worker waiting for one can go on.
void ServeFor(std::chrono::milliseconds ms) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + ms;
    for (auto left = ms; left.count() > 0;
         left = duration_cast<milliseconds>(end - steady_clock::now())) {
        platform::TThread::CheckSynchronize(static_cast<int>(left.count()));
    }
}

bool LossPathRunning = false;  // an error box inside the path must not start it again

void ConnectionLost(TForm1& form, iod_spoj::TConnectControl& monitor) {
    LossPathRunning = true;
    QApplication::setApplicationDisplayName("not connect");
    form.setWindowTitle(form.windowTitle() + " not connect");
    monitor.Terminate();
    while (!monitor.Stopped()) {
        ServeFor(std::chrono::milliseconds(100));
        Global::WriteLog("Wait for ConnectControl.Terminated");
    }
    Global::WriteLog("ConnectControl.Terminated");
    form.Timer1->SetEnabled(false);
    platform::ShowError("Connect interrupted");
    QCoreApplication::exit(0);
    LossPathRunning = false;
}

}  // namespace

// The heartbeat. The first colour shows at once, the second 50 ms later from a single-shot
// timer, so both phases are drawn and the GUI thread never sleeps.
void TForm1::Timer1Timer(QObject*) {
    if (LinkPanel != nullptr && LinkPanel->FRunLamp != nullptr) {
        platform::TPanel* lamp = LinkPanel->FRunLamp;
        QColor second;
        if (lamp->Color() == platform::clGray) {
            lamp->SetColor(platform::clYellow);
            second = platform::clLime;
        } else {
            lamp->SetColor(platform::clBlack);
            second = platform::clGray;
        }
        QTimer::singleShot(50, lamp, [lamp, second] { lamp->SetColor(second); });
    }
    iod_spoj::TConnectControl* monitor = iod_spoj::ConnectControl.load();
    if (monitor != nullptr && monitor->Interrupted() && !monitor->Stopped() && !LossPathRunning) {
        ConnectionLost(*this, *monitor);
    }
}

}  // namespace iod_u
