#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

// A worker thread that paces work done on the GUI thread.
//
// Pattern: a derived class stores its fields and calls Start() as the last statement of its own
// constructor (a base constructor cannot start a virtual Execute safely). Execute runs on the
// worker; every touch of a control or of the registry goes through Synchronize, which runs the
// function on the GUI thread while the worker waits.
//
// At program end the GUI thread calls ShutdownAll() before the forms are destroyed: from then
// on no synchronised call runs, and every worker is asked to stop and joined.
class TThread {
  public:
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    // Calls Close(). A derived class whose Execute uses its own members calls Close() first in
    // its own destructor, so the worker is gone before those members are.
    virtual ~TThread();

    // Asks the worker to stop; Execute sees it through Terminated().
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // True once Execute has returned (or the thread was never started).
    bool Finished() const { return FFinished.load(); }

    // Asks the worker to stop, cancels its pending synchronised call (it returns without running)
    // and joins it. Idempotent.
    void Close();

    // Waits until Execute has returned. On the GUI thread the wait keeps serving synchronised
    // calls, so a worker blocked in one can finish.
    void WaitFor();

    // Runs the synchronised calls that are waiting, on the GUI thread; waits up to timeoutMs
    // for one to arrive when none is waiting. Returns whether any ran. For wait loops on the GUI
    // thread that must not block the workers.
    static bool CheckSynchronize(int timeoutMs = 0);

    // Marks shutdown begun, cancels every pending synchronised call, asks every live worker to
    // stop and joins them all. Call on the GUI thread, outside any synchronised function.
    static void ShutdownAll();
    static bool ShutdownBegun();
    // Lets a test program run several shutdowns in one process.
    static void ResetShutdownForTests();

    // Where exceptions from synchronised functions and from Execute are reported (on the GUI
    // thread when one is serving). Default: standard error.
    using ErrorHandler = std::function<void(std::exception_ptr)>;
    static void SetErrorHandler(ErrorHandler handler);

    static bool IsGuiThread();

  protected:
    TThread();

    // Starts the worker; call once, at the end of the most derived constructor. After
    // ShutdownAll the worker is not started and Terminated() is true.
    void Start();

    virtual void Execute() = 0;

    // Runs fn on the GUI thread and waits until it has run. Returns without running fn once
    // shutdown has begun or this thread is being destroyed. On the GUI thread fn runs directly.
    void Synchronize(const std::function<void()>& fn);

    // Sleeps up to ms milliseconds; wakes early when the worker is asked to stop.
    void Sleep(int ms);
    // Sleeps until the next multiple of periodMs on the monotonic clock; wakes early when the
    // worker is asked to stop. Workers of one period thus wake together and their passes reach
    // the GUI thread as one batch with one repaint, instead of each at its own phase.
    void SleepToTick(int periodMs);
    // Synchronize(fn) followed by SleepToTick(periodMs), with the same pacing (the sleep ends at
    // the first multiple of the period after fn has run), but the worker does not wake when fn
    // is done, only at the tick: a pass costs one wake-up of the worker instead of two. Returns
    // only once fn has run or was cancelled; wakes early when the worker is asked to stop.
    void SynchronizeAndSleepToTick(const std::function<void()>& fn, int periodMs);

  private:
    struct Request;
    friend struct TThreadRegistry;

    void Run();
    void Join();
    // Queues a synchronised call and has the GUI thread told (a batched call: once the other
    // workers of its tick are done); false when none may be queued. Registry mutex held.
    bool Enqueue(Request& request, bool batched);
    static std::chrono::steady_clock::time_point NextTick(int periodMs);
    void SleepUntil(std::chrono::steady_clock::time_point until);
    // Wakes a sleeping worker; FTerminated is set first.
    void WakeSleeper();

    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{true};
    bool FClosing = false;  // guarded by the registry mutex
    // The tick this worker sleeps to, or max when it is not pacing; guarded by the registry mutex.
    std::chrono::steady_clock::time_point FDueAt = std::chrono::steady_clock::time_point::max();
    std::mutex FJoinMutex;
    std::condition_variable FWake;
    // Sleeping has its own mutex: workers that wake together must not queue for the registry's.
    std::mutex FSleepMutex;
    std::condition_variable FSleepWake;
    std::thread FThread;
};

}  // namespace platform
