#include "iod_u/TAnalog.h"

namespace iod_u {

// Filled by the analog work.
void TAnalog::IncMouseDown(QObject*, Qt::MouseButton) {}

// Filled by the analog work.
void TAnalog::IncMouseUp(QObject*, Qt::MouseButton) {}

// Filled by the analog work.
void TAnalog::DecMouseDown(QObject*, Qt::MouseButton) {}

// Filled by the analog work.
void TAnalog::DecMouseUp(QObject*, Qt::MouseButton) {}

// Filled by the analog work.
void TAnalog::ZeroMouseDown(QObject*, Qt::MouseButton) {}

// Filled by the analog work.
void TAnalog::IncTimerTimer(QObject*) {}

// Filled by the analog work.
void TAnalog::DecTimerTimer(QObject*) {}

// Filled by the analog work: the module's TThreadStavAnal, kept in FThread.
void TAnalog::StartAcquisition() {}

}  // namespace iod_u
