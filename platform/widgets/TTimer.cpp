/*
 * Acts only on a real change, since QTimer::start() on a running timer restarts its interval.
 */
#include "platform/widgets/TTimer.h"

namespace platform {

TTimer::TTimer(QObject* parent) : QTimer(parent) {}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == isActive()) {
        return;
    }
    if (enabled) {
        start();
    } else {
        stop();
    }
}

}  // namespace platform
