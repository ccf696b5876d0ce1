/*
 * Polls done() between short rounds of event processing; done() is asked again after the loop, so
 * it must bear repeated calls.
 */
#include "tests/support/PumpUntil.h"

#include <QCoreApplication>

#include <thread>

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}
