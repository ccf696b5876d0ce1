#include "platform/StopSignals.h"

#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Errors.h"

namespace platform {

namespace {

std::atomic<bool> StopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");
int PipeFds[2] = {-1, -1};
sem_t DeadlineStart;  // posted once, by the first stop signal
std::atomic<bool> DeadlineArmed{false};
std::atomic<int64_t> LastProgress{0};  // steady clock, nanoseconds
std::atomic<bool> StartOver{false};    // from here on each step has the (short) deadline
// Never destroyed: a joinable thread's destructor would end the process at exit.
std::thread* DeadlineThread = nullptr;
std::mutex DeadlineMutex;
std::condition_variable DeadlineWake;
bool DeadlineOver = false;  // the way out is complete; guarded by DeadlineMutex

int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Static: a C name is global even in an unnamed namespace, and programs have handlers of their own.
extern "C" {
static void OnStopSignal(int) {
    const int savedErrno = errno;
    if (!StopFlag.exchange(true) && DeadlineArmed.load()) {
        sem_post(&DeadlineStart);
    }
    const char byte = 1;
    // A full pipe already holds a wake-up, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = write(PipeFds[1], &byte, 1);
    errno = savedErrno;
}
}

void DrainPipe() {
    char buffer[64];
    while (read(PipeFds[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace

void InstallStopSignals() {
    if (PipeFds[0] < 0 && pipe2(PipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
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
    return StopFlag.load();
}

void ExitLoopOnStopSignal(QCoreApplication& application) {
    if (PipeFds[0] < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(PipeFds[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        DrainPipe();
        QCoreApplication::exit(0);
    });
}

void EndWithinAfterStopSignal(std::chrono::milliseconds deadline,
                              std::chrono::milliseconds startStep) {
    if (DeadlineArmed.load() || sem_init(&DeadlineStart, 0, 0) != 0) {
        return;
    }
    DeadlineThread = new std::thread([deadline, startStep] {
        while (sem_wait(&DeadlineStart) != 0) {
        }
        LastProgress.store(Now());
        std::unique_lock lock(DeadlineMutex);
        for (;;) {
            const int64_t allowed =
                std::chrono::nanoseconds(StartOver.load() ? deadline : startStep).count();
            const int64_t last = LastProgress.load();
            const int64_t now = Now();
            if (now - last >= allowed) {
                break;
            }
            // Looked at again at least every 100 ms, so the end of the start shortens the wait.
            const std::chrono::steady_clock::time_point due{
                std::chrono::nanoseconds(std::min(last + allowed, now + 100'000'000))};
            if (DeadlineWake.wait_until(lock, due, [] { return DeadlineOver; })) {
                return;
            }
        }
        static const char message[] = "omniKVTlink: the stop did not finish in time; ending now\n";
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
        _exit(1);
    });
    DeadlineArmed.store(true);
    // A signal that came before the deadline was armed starts it now.
    if (StopFlag.load()) {
        sem_post(&DeadlineStart);
    }
}

void EndStopDeadline() {
    if (DeadlineThread == nullptr) {
        return;
    }
    {
        const std::lock_guard lock(DeadlineMutex);
        DeadlineOver = true;
    }
    DeadlineWake.notify_all();
    sem_post(&DeadlineStart);  // wakes it also when no signal came
    DeadlineThread->join();
    delete DeadlineThread;
    DeadlineThread = nullptr;
}

void NoteStartOver() {
    StartOver.store(true);
    NoteStopProgress();
}

void NoteStopProgress() {
    if (StopFlag.load()) {
        LastProgress.store(Now());
    }
}

void ClearStopRequest() {
    if (PipeFds[0] >= 0) {
        DrainPipe();
    }
    StopFlag.store(false);
}

}  // namespace platform
