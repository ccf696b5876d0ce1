#include "iod_u/TForm1.h"

namespace iod_u {

// Filled by the live-link work.
void TForm1::WDClick(QObject*) {}

// Filled by the live-link work.
void TForm1::OutMouseDown(QObject*, Qt::MouseButton) {}

// Filled by the live-link work.
void TForm1::Timer1Timer(QObject*) {}

// Filled by the live-link work: the binary module's TThreadStav, kept in the panel's FThread.
void TForm1::StartRefreshThread(TIOBlock*) {}

// Filled by the live-link work: ConnectControl on LinkPanel's Connect lamp, then the
// "Not connected" check.
void TForm1::StartConnectionMonitor() {}

}  // namespace iod_u
