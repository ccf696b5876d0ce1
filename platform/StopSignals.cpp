#include "platform/StopSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "platform/Errors.h"

namespace platform {

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
int pipeFds[2] = {-1, -1};

extern "C" void OnStopSignal(int) {
    const int savedErrno = errno;
    stopRequested.store(true);
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

void DrainPipe() {
    char buffer[64];
    while (read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void InstallStopSignals() {
    if (pipeFds[0] < 0 && pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw EInOutError(errno, "stop signal pipe");
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            throw EInOutError(errno, "sigaction");
        }
    }
}

bool StopRequested() {
    return stopRequested.load();
}

void ExitLoopOnStopSignal(QCoreApplication& application) {
    if (pipeFds[0] < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        DrainPipe();
        QCoreApplication::exit(0);
    });
}

void ClearStopRequest() {
    if (pipeFds[0] >= 0) {
        DrainPipe();
    }
    stopRequested.store(false);
}

}  // namespace platform
