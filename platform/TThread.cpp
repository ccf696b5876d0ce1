#include "platform/TThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <set>
#include <stdexcept>
#include <vector>

namespace platform {

// One synchronised call; lives on the waiting worker's stack until done is set.
struct TThread::Request {
    const std::function<void()>* fn;
    TThread* owner;
    bool done = false;
    std::chrono::steady_clock::time_point doneAt{};  // when fn returned; not set when cancelled
};

// Process-wide state of all workers; one mutex guards it and every worker's flags.
struct TThreadRegistry {
    std::mutex mutex;
    std::condition_variable guiWake;  // a request arrived, or a worker finished
    std::deque<TThread::Request*> queue;
    std::vector<TThread::Request*> running;  // taken by the GUI thread, fn still running
    std::set<TThread*> live;
    bool shutdown = false;
    bool posted = false;
    TThread::ErrorHandler handler;

    // Never destroyed: workers may still look at it while static objects are torn down.
    static TThreadRegistry& Get() {
        static auto* registry = new TThreadRegistry;
        return *registry;
    }

    // Releases every request of owner (of all owners when owner is null); mutex held.
    void Cancel(const TThread* owner) {
        auto release = [&](TThread::Request* r) {
            if (owner != nullptr && r->owner != owner) {
                return false;
            }
            r->done = true;
            r->owner->FWake.notify_all();
            return true;
        };
        queue.erase(std::remove_if(queue.begin(), queue.end(), release), queue.end());
        running.erase(std::remove_if(running.begin(), running.end(), release), running.end());
    }

    // True when a live worker other than self woke for its tick within the batch window and has
    // not yet queued its call or gone back to sleep: its call belongs to the same batch.
    bool OthersDue(const TThread* self, std::chrono::steady_clock::time_point now) const;
    // Has the GUI thread told of the queued calls, unless told already; mutex held.
    void Post();
    // Posts when calls are queued and no other worker of their batch is still due; mutex held.
    void PostIfLast(const TThread* self);

    // Runs the waiting requests in arrival order, also those that arrive meanwhile; GUI thread
    // only. fromEvent: called by the posted event, which stays the one pending until the queue
    // is found empty, so the passes of one tick share one event (and so one repaint).
    static bool ServePending(bool fromEvent = false);
};

namespace {

// How long the calls of one tick wait for a worker that woke with them and is still busy. The
// workers of a tick arrive within a fraction of a millisecond; one later than this is not
// waited for (it posts its own call when it comes).
constexpr auto BatchWindow = std::chrono::milliseconds(2);

const std::thread::id MainThreadId = std::this_thread::get_id();

void DefaultReport(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown error in a worker thread\n");
    }
}

void ReportOnGui(std::exception_ptr error) {
    auto& reg = TThreadRegistry::Get();
    TThread::ErrorHandler handler;
    {
        std::lock_guard lock(reg.mutex);
        handler = reg.handler;
    }
    try {
        (handler ? handler : DefaultReport)(error);
    } catch (...) {
        DefaultReport(std::current_exception());
    }
}

// Reports where the operator sees it: on the GUI thread when it is still serving.
void Report(std::exception_ptr error) {
    if (TThread::IsGuiThread()) {
        ReportOnGui(error);
        return;
    }
    auto* app = QCoreApplication::instance();
    if (app == nullptr || TThread::ShutdownBegun()) {
        DefaultReport(error);
        return;
    }
    QMetaObject::invokeMethod(
        app, [error] { ReportOnGui(error); }, Qt::QueuedConnection);
}

void ServeFromEvent() {
    TThreadRegistry::ServePending(true);
}

}  // namespace

bool TThreadRegistry::OthersDue(const TThread* self,
                                std::chrono::steady_clock::time_point now) const {
    for (const TThread* t : live) {
        if (t != self && !t->FClosing && !t->FFinished && t->FDueAt <= now &&
            now - t->FDueAt < BatchWindow) {
            return true;
        }
    }
    return false;
}

void TThreadRegistry::Post() {
    if (posted || shutdown) {
        return;
    }
    posted = true;
    // Posting under the lock: ShutdownAll (which runs before the application object goes)
    // cannot slip in between the check above and the post.
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, &ServeFromEvent, Qt::QueuedConnection);
    } else {
        posted = false;  // no event loop: CheckSynchronize serves it
    }
}

void TThreadRegistry::PostIfLast(const TThread* self) {
    if (!posted && !queue.empty() && !OthersDue(self, std::chrono::steady_clock::now())) {
        Post();
    }
}

bool TThreadRegistry::ServePending(bool fromEvent) {
    auto& reg = TThreadRegistry::Get();
    bool ran = false;
    for (;;) {
        TThread::Request* r;
        std::function<void()> fn;
        {
            std::lock_guard lock(reg.mutex);
            if (reg.queue.empty() || reg.shutdown) {
                if (fromEvent) {
                    reg.posted = false;  // the next request posts anew
                }
                break;
            }
            r = reg.queue.front();
            reg.queue.pop_front();
            reg.running.push_back(r);
            // A copy: a cancelled worker may leave before fn returns.
            fn = *r->fn;
        }
        try {
            fn();
        } catch (...) {
            if (fromEvent) {
                // An error box may open here: calls made meanwhile need an event of their own.
                std::lock_guard lock(reg.mutex);
                reg.posted = false;
            }
            Report(std::current_exception());
        }
        {
            std::lock_guard lock(reg.mutex);
            auto it = std::find(reg.running.begin(), reg.running.end(), r);
            if (it != reg.running.end()) {  // not cancelled meanwhile
                reg.running.erase(it);
                r->done = true;
                r->doneAt = std::chrono::steady_clock::now();
                r->owner->FWake.notify_all();
            }
        }
        ran = true;
    }
    return ran;
}

TThread::TThread() = default;

TThread::~TThread() {
    Close();
}

void TThread::Start() {
    auto& reg = TThreadRegistry::Get();
    std::lock_guard lock(reg.mutex);
    if (reg.shutdown || FThread.joinable()) {
        FTerminated = true;
        return;
    }
    reg.live.insert(this);
    FFinished = false;
    FThread = std::thread([this] { Run(); });
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        Report(std::current_exception());
    }
    auto& reg = TThreadRegistry::Get();
    std::lock_guard lock(reg.mutex);
    FFinished = true;
    reg.PostIfLast(this);  // calls of its batch may have waited for this worker
    reg.guiWake.notify_all();
}

void TThread::Terminate() {
    auto& reg = TThreadRegistry::Get();
    {
        std::lock_guard lock(reg.mutex);
        FTerminated = true;
        FWake.notify_all();
    }
    WakeSleeper();
}

// Taking the sleep mutex after FTerminated is set means a sleeper either sees the flag before
// it waits or is waiting when the notification comes.
void TThread::WakeSleeper() {
    std::lock_guard lock(FSleepMutex);
    FSleepWake.notify_all();
}

void TThread::Close() {
    auto& reg = TThreadRegistry::Get();
    {
        std::lock_guard lock(reg.mutex);
        FClosing = true;
        FTerminated = true;
        reg.Cancel(this);
        FWake.notify_all();
    }
    WakeSleeper();
    Join();
    std::lock_guard lock(reg.mutex);
    reg.live.erase(this);
    reg.PostIfLast(this);
}

void TThread::Join() {
    std::lock_guard join(FJoinMutex);
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) {
        FThread.join();
    }
}

void TThread::WaitFor() {
    if (IsGuiThread()) {
        auto& reg = TThreadRegistry::Get();
        while (!FFinished) {
            if (!TThreadRegistry::ServePending()) {
                std::unique_lock lock(reg.mutex);
                reg.guiWake.wait_for(lock, std::chrono::milliseconds(50), [&] {
                    return FFinished.load() || (!reg.queue.empty() && !reg.shutdown);
                });
            }
        }
    }
    Join();
}

void TThread::Synchronize(const std::function<void()>& fn) {
    if (IsGuiThread()) {
        if (ShutdownBegun()) {
            return;
        }
        try {
            fn();
        } catch (...) {
            Report(std::current_exception());
        }
        return;
    }
    auto& reg = TThreadRegistry::Get();
    Request request{&fn, this};
    std::unique_lock lock(reg.mutex);
    if (Enqueue(request, false)) {
        FWake.wait(lock, [&] { return request.done; });
    }
}

bool TThread::Enqueue(Request& request, bool batched) {
    auto& reg = TThreadRegistry::Get();
    if (reg.shutdown || FClosing) {
        return false;
    }
    reg.queue.push_back(&request);
    reg.guiWake.notify_all();
    if (batched) {
        reg.PostIfLast(this);
    } else {
        reg.Post();
    }
    return true;
}

void TThread::SynchronizeAndSleepToTick(const std::function<void()>& fn, int periodMs) {
    if (IsGuiThread()) {
        Synchronize(fn);
        SleepToTick(periodMs);
        return;
    }
    auto& reg = TThreadRegistry::Get();
    Request request{&fn, this};
    std::chrono::steady_clock::time_point tick;
    {
        std::lock_guard lock(reg.mutex);
        // The first multiple after now; fn nearly always runs long before it.
        tick = NextTick(periodMs);
        FDueAt = tick;  // set first: this worker is not waiting for itself
        // The calls of one tick go to the GUI thread together, posted by the last worker of
        // the tick: one event and one repaint for all of them.
        if (!Enqueue(request, true)) {
            request.done = true;
        }
    }
    // The request stays on this stack while the worker sleeps: this function does not return
    // before the GUI thread is done with it or has cancelled it.
    SleepUntil(tick);
    std::unique_lock lock(reg.mutex);
    if (!request.done) {
        reg.Post();  // a worker of its batch never came: do not wait for it any longer
    }
    FWake.wait(lock, [&] { return request.done; });
    if (request.doneAt >= tick) {
        // fn ran at or after the tick: sleep on from when it ran, as after Synchronize.
        lock.unlock();
        SleepToTick(periodMs);
    }
}

void TThread::Sleep(int ms) {
    SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
}

void TThread::SleepToTick(int periodMs) {
    const auto tick = NextTick(periodMs);
    {
        // A pass without a call still ends this worker's part of its tick.
        auto& reg = TThreadRegistry::Get();
        std::lock_guard lock(reg.mutex);
        FDueAt = tick;
        reg.PostIfLast(this);
    }
    SleepUntil(tick);
}

std::chrono::steady_clock::time_point TThread::NextTick(int periodMs) {
    using namespace std::chrono;
    const auto period = duration_cast<steady_clock::duration>(milliseconds(std::max(1, periodMs)));
    const auto sinceEpoch = steady_clock::now().time_since_epoch();
    return steady_clock::time_point((sinceEpoch / period + 1) * period);
}

void TThread::SleepUntil(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(FSleepMutex);
    FSleepWake.wait_until(lock, until, [&] { return FTerminated.load(); });
}

bool TThread::CheckSynchronize(int timeoutMs) {
    if (!IsGuiThread()) {
        return false;
    }
    const bool ran = TThreadRegistry::ServePending();
    if (ran || timeoutMs <= 0) {
        return ran;
    }
    auto& reg = TThreadRegistry::Get();
    {
        std::unique_lock lock(reg.mutex);
        reg.guiWake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return !reg.queue.empty() || reg.shutdown; });
    }
    return TThreadRegistry::ServePending();
}

void TThread::ShutdownAll() {
    auto& reg = TThreadRegistry::Get();
    std::vector<TThread*> threads;
    {
        std::lock_guard lock(reg.mutex);
        reg.shutdown = true;
        reg.Cancel(nullptr);
        for (TThread* t : reg.live) {
            t->FTerminated = true;
            t->FWake.notify_all();
            t->WakeSleeper();  // the registry's mutex is always taken before a sleep mutex
        }
        threads.assign(reg.live.begin(), reg.live.end());
    }
    for (TThread* t : threads) {
        t->Join();
    }
}

bool TThread::ShutdownBegun() {
    auto& reg = TThreadRegistry::Get();
    std::lock_guard lock(reg.mutex);
    return reg.shutdown;
}

void TThread::ResetShutdownForTests() {
    auto& reg = TThreadRegistry::Get();
    std::lock_guard lock(reg.mutex);
    reg.shutdown = false;
}

void TThread::SetErrorHandler(ErrorHandler handler) {
    auto& reg = TThreadRegistry::Get();
    std::lock_guard lock(reg.mutex);
    reg.handler = std::move(handler);
}

bool TThread::IsGuiThread() {
    if (auto* app = QCoreApplication::instance()) {
        return QThread::currentThread() == app->thread();
    }
    return std::this_thread::get_id() == MainThreadId;
}

}  // namespace platform
