#include "platform/StopSignals.h"

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <thread>

#include "platform/Errors.h"

namespace platform {

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
int pipeFds[2] = {-1, -1};
sem_t deadlineStart;  // posted once, by the first stop signal
std::atomic<bool> deadlineArmed{false};
std::atomic<int64_t> lastProgress{0};  // steady clock, nanoseconds

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Static: a C name is global even in an unnamed namespace, and programs have handlers of their own.
extern "C" {
static void OnStopSignal(int) {
    const int savedErrno = errno;
    if (!stopRequested.exchange(true) && deadlineArmed.load()) {
        sem_post(&deadlineStart);
    }
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}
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

void EndWithinAfterStopSignal(std::chrono::milliseconds deadline) {
    if (deadlineArmed.load() || sem_init(&deadlineStart, 0, 0) != 0) {
        return;
    }
    std::thread([deadline] {
        while (sem_wait(&deadlineStart) != 0) {
        }
        const int64_t allowed = std::chrono::nanoseconds(deadline).count();
        lastProgress.store(Now());
        for (int64_t last = 0; last != lastProgress.load();) {
            last = lastProgress.load();
            std::this_thread::sleep_for(
                std::chrono::nanoseconds(std::max<int64_t>(0, last + allowed - Now())));
        }
        static const char message[] = "omniKVTlink: the stop did not finish in time; ending now\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        _exit(1);
    }).detach();
    deadlineArmed.store(true);
    // A signal that came before the deadline was armed starts it now.
    if (stopRequested.load()) {
        sem_post(&deadlineStart);
    }
}

void NoteStopProgress() {
    if (stopRequested.load()) {
        lastProgress.store(Now());
    }
}

void ClearStopRequest() {
    if (pipeFds[0] >= 0) {
        DrainPipe();
    }
    stopRequested.store(false);
}

}  // namespace platform
