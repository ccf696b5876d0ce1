#include "platform/TThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include <sys/resource.h>
#include "tests/support/PumpUntil.h"

using namespace std::chrono_literals;

namespace {

class Worker : public platform::TThread {
  public:
    explicit Worker(std::function<void(Worker&)> body) : FBody(std::move(body)) { Start(); }
    ~Worker() override { Close(); }

    using TThread::Sleep;
    using TThread::SleepToTick;
    using TThread::Synchronize;
    using TThread::SynchronizeAndSleepToTick;

  protected:
    void Execute() override { FBody(*this); }

  private:
    std::function<void(Worker&)> FBody;
};

// Aborts the test program when f does not return in time: a deadlock must fail, not hang.
void WithinSeconds(int seconds, const std::function<void()>& f) {
    std::atomic<bool> done{false};
    std::thread dog([&] {
        for (int i = 0; i < seconds * 100 && !done; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        if (!done) {
            std::fprintf(stderr, "deadlock: did not return within %d s\n", seconds);
            std::abort();
        }
    });
    f();
    done = true;
    dog.join();
}

// Counts the events that serve synchronised calls: queued calls reach the application object as
// meta-call events.
class ServeEventCounter : public QObject {
  public:
    ServeEventCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~ServeEventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int Count() const { return FCount; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall) {
            ++FCount;
        }
        return false;
    }

  private:
    int FCount = 0;
};

// Runs the event loop, as the panel does (it answers each event at once), until done().
void RunEventLoopUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) {
            loop.quit();
        }
    });
    check.start(50);
    WithinSeconds(30, [&] { loop.exec(); });
}

// Keeps the thread busy for a while, as a pass reading many variables does.
void Spin(std::chrono::microseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
    }
}

std::int64_t TickOf(std::chrono::steady_clock::time_point t, std::chrono::milliseconds period) {
    return t.time_since_epoch() / period;
}

class ThreadTest : public testing::Test {
  protected:
    void TearDown() override {
        platform::TThread::SetErrorHandler({});
        platform::TThread::ResetShutdownForTests();
    }
};

TEST_F(ThreadTest, SynchronizeRunsOnTheGuiThreadWhileTheWorkerWaits) {
    QThread* gui = QThread::currentThread();
    std::atomic<int> runs{0};
    std::atomic<bool> wrongThread{false}, workerWaited{true};
    Worker worker([&](Worker& self) {
        for (int i = 0; i < 5; ++i) {
            int seen = -1;
            self.Synchronize([&] {
                wrongThread = wrongThread || QThread::currentThread() != gui;
                seen = ++runs;
            });
            // The call has run before Synchronize returns.
            workerWaited = workerWaited && seen == i + 1;
        }
    });
    ASSERT_TRUE(PumpUntil([&] { return worker.Finished(); }));
    EXPECT_EQ(runs, 5);
    EXPECT_FALSE(wrongThread);
    EXPECT_TRUE(workerWaited);
}

TEST_F(ThreadTest, ExceptionInSynchronisedCallReachesTheHandlerAndTheWorkerGoesOn) {
    std::vector<std::string> errors;
    platform::TThread::SetErrorHandler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            errors.push_back(ex.what());
        }
    });
    std::atomic<int> after{0};
    Worker worker([&](Worker& self) {
        self.Synchronize([] { throw std::runtime_error("pass failed"); });
        self.Synchronize([&] { ++after; });
        throw std::runtime_error("body failed");
    });
    ASSERT_TRUE(PumpUntil([&] { return worker.Finished() && errors.size() == 2; }));
    EXPECT_EQ(after, 1);
    EXPECT_EQ(errors, (std::vector<std::string>{"pass failed", "body failed"}));
}

TEST_F(ThreadTest, WaitForAndCheckSynchronizeServeCallsWithoutTheEventLoop) {
    std::atomic<int> runs{0};
    Worker worker([&](Worker& self) {
        for (int i = 0; i < 3; ++i) {
            self.Synchronize([&] { ++runs; });
        }
    });
    WithinSeconds(10, [&] { worker.WaitFor(); });
    EXPECT_EQ(runs, 3);

    std::atomic<bool> ran{false};
    Worker other([&](Worker& self) { self.Synchronize([&] { ran = true; }); });
    WithinSeconds(10, [&] {
        while (!ran) {
            platform::TThread::CheckSynchronize(50);
        }
    });
    EXPECT_TRUE(ran);
}

TEST_F(ThreadTest, ClosingAWorkerBlockedInSynchronizeCancelsTheCall) {
    std::atomic<bool> ran{false}, waiting{false};
    auto worker = std::make_unique<Worker>([&](Worker& self) {
        waiting = true;
        self.Synchronize([&] { ran = true; });
    });
    while (!waiting) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);  // let it block in the call; nobody serves meanwhile
    WithinSeconds(10, [&] { worker.reset(); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// Workers in every state at once: blocked in a call, looping calls, sleeping long, spinning,
// sleeping without a wake-up. ShutdownAll must join them all and no call may run afterwards.
TEST_F(ThreadTest, ShutdownAllJoinsWorkersInAnyStateAndLaterCallsDoNotRun) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> runs{0};
        std::vector<std::unique_ptr<Worker>> workers;
        auto loopCalls = [&](Worker& self) {
            while (!self.Terminated()) {
                self.Synchronize([&] { ++runs; });
                self.Sleep(1);
            }
            for (int i = 0; i < 3; ++i) {
                self.Synchronize([&] { ++runs; });
            }
        };
        for (int i = 0; i < 4; ++i) {
            workers.push_back(std::make_unique<Worker>(loopCalls));
        }
        workers.push_back(std::make_unique<Worker>([&](Worker& self) {
            while (!self.Terminated()) {
                self.SynchronizeAndSleepToTick([&] { ++runs; }, 1 + round % 3);
            }
        }));
        workers.push_back(std::make_unique<Worker>([](Worker& self) { self.Sleep(60000); }));
        workers.push_back(std::make_unique<Worker>([](Worker& self) {
            while (!self.Terminated()) {
            }
        }));
        workers.push_back(std::make_unique<Worker>([](Worker& self) {
            while (!self.Terminated()) {
                std::this_thread::sleep_for(3ms);
            }
        }));
        // Serve for a while so shutdown meets calls queued, running and about to be made.
        PumpUntil([] { return false; }, std::chrono::milliseconds(round % 5));
        WithinSeconds(10, [] { platform::TThread::ShutdownAll(); });
        for (const auto& w : workers) {
            EXPECT_TRUE(w->Finished());
        }
        const int atShutdown = runs;
        PumpUntil([] { return false; }, 20ms);
        EXPECT_EQ(runs, atShutdown);

        // A worker created after shutdown is not started.
        Worker late([&](Worker& self) { self.Synchronize([&] { ++runs; }); });
        EXPECT_TRUE(late.Terminated());
        EXPECT_TRUE(late.Finished());
        PumpUntil([] { return false; }, 5ms);
        EXPECT_EQ(runs, atShutdown);
        platform::TThread::ResetShutdownForTests();
    }
}

TEST_F(ThreadTest, SleepWakesOnTerminate) {
    const std::function<void(Worker&)> sleeps[] = {
        [](Worker& self) { self.Sleep(60000); },
        [](Worker& self) { self.SleepToTick(60000); },
        [](Worker& self) { self.SynchronizeAndSleepToTick([] {}, 60000); },
    };
    for (const auto& sleep : sleeps) {
        Worker worker(sleep);
        const auto start = std::chrono::steady_clock::now();
        worker.Terminate();
        WithinSeconds(10, [&] { worker.WaitFor(); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    }
}

// Workers of one period wake at the same multiple of it, never before it.
TEST_F(ThreadTest, SleepToTickWakesAtTheNextMultipleOfThePeriod) {
    using std::chrono::steady_clock;
    constexpr auto period = 30ms;
    std::vector<std::pair<steady_clock::duration, steady_clock::duration>> wakes;
    std::mutex mutex;
    auto body = [&](Worker& self) {
        for (int i = 0; i < 3; ++i) {
            const auto before = steady_clock::now().time_since_epoch();
            self.SleepToTick(static_cast<int>(period.count()));
            const auto after = steady_clock::now().time_since_epoch();
            std::lock_guard lock(mutex);
            wakes.emplace_back((before / period + 1) * period, after);
        }
    };
    Worker a(body), b(body);
    WithinSeconds(10, [&] {
        a.WaitFor();
        b.WaitFor();
    });
    ASSERT_EQ(wakes.size(), 6u);
    for (const auto& [tick, woke] : wakes) {
        EXPECT_GE(woke, tick);
    }
}

// The call runs on the GUI thread before the worker goes on, and the worker goes on at the first
// multiple of the period after the call ran, also when the GUI thread served it only after the
// tick it was made for. The worker is woken by the tick alone, not by the call's end.
TEST_F(ThreadTest, SynchronizeAndSleepToTickPacesLikeSynchronizeThenSleepToTick) {
    using std::chrono::steady_clock;
    constexpr auto period = 20ms;
    constexpr int passes = 12;
    for (const auto serveAfter : {0ms, 45ms}) {
        SCOPED_TRACE(serveAfter.count());
        QThread* gui = QThread::currentThread();
        std::vector<std::pair<steady_clock::time_point, steady_clock::time_point>> passTimes;
        std::atomic<bool> wrongThread{false};
        std::atomic<long> waits{-1};
        Worker worker([&](Worker& self) {
            rusage before{};
            getrusage(RUSAGE_THREAD, &before);
            for (int i = 0; i < passes; ++i) {
                steady_clock::time_point ran{};
                self.SynchronizeAndSleepToTick(
                    [&] {
                        wrongThread = wrongThread || QThread::currentThread() != gui;
                        ran = steady_clock::now();
                    },
                    static_cast<int>(period.count()));
                passTimes.emplace_back(ran, steady_clock::now());
            }
            rusage after{};
            getrusage(RUSAGE_THREAD, &after);
            waits = after.ru_nvcsw - before.ru_nvcsw;
        });
        WithinSeconds(20, [&] {
            while (!worker.Finished()) {
                std::this_thread::sleep_for(serveAfter);
                platform::TThread::CheckSynchronize(5);
            }
        });
        worker.WaitFor();
        ASSERT_EQ(passTimes.size(), static_cast<size_t>(passes));
        EXPECT_FALSE(wrongThread);
        for (const auto& [ran, wentOn] : passTimes) {
            ASSERT_NE(ran, steady_clock::time_point{});  // it had run when the call returned
            const auto tick =
                steady_clock::time_point((ran.time_since_epoch() / period + 1) * period);
            EXPECT_GE(wentOn, tick);
        }
        if (serveAfter == 0ms) {
            // One sleep per pass, where a wait for the call and then a sleep take two; a little
            // room for a queue on the lock on a loaded machine.
            EXPECT_LT(waits, passes * 3 / 2);
        }
    }
}

TEST_F(ThreadTest, ClosingAWorkerSleepingAfterItsCallCancelsTheCall) {
    std::atomic<bool> ran{false}, calling{false};
    auto worker = std::make_unique<Worker>([&](Worker& self) {
        calling = true;
        self.SynchronizeAndSleepToTick([&] { ran = true; }, 60000);
    });
    while (!calling) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(20ms);  // asleep with the call queued; nobody serves meanwhile
    WithinSeconds(10, [&] { worker.reset(); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

// An error box for a failed call runs a nested event loop; calls that other workers make
// meanwhile must still run.
TEST_F(ThreadTest, CallsMadeWhileAFailedCallIsReportedStillRun) {
    std::atomic<bool> otherRan{false};
    bool ranDuringReport = false;
    std::unique_ptr<Worker> other;
    platform::TThread::SetErrorHandler([&](std::exception_ptr) {
        other = std::make_unique<Worker>(
            [&](Worker& self) { self.Synchronize([&] { otherRan = true; }); });
        ranDuringReport = PumpUntil([&] { return otherRan.load(); });
    });
    Worker failing(
        [](Worker& self) { self.Synchronize([] { throw std::runtime_error("pass failed"); }); });
    ASSERT_TRUE(PumpUntil([&] { return failing.Finished(); }));
    EXPECT_TRUE(ranDuringReport);
}

// Workers of one tick whose passes end one after another still reach the GUI thread in one
// event, so it repaints once for them all. The calls wait for a worker still due only within the
// batch window (2 ms after the tick): a tick is one event when every worker but the last came
// within it; one the machine holds up longer is served on its own, as it should be. So the test
// counts the ticks the machine let arrive in time, and runs passes until it has seen enough.
TEST_F(ThreadTest, CallsOfOneTickReachTheGuiThreadInOneEvent) {
    using std::chrono::steady_clock;
    constexpr auto period = 100ms;
    constexpr auto inTime = 1800us;  // within the batch window, with room for the way into the call
    constexpr int workers = 4;
    constexpr int ticksWanted = 5;
    constexpr int maxPasses = 100;
    ServeEventCounter counter;
    std::mutex mutex;
    struct TTick {
        std::multiset<int> Events;                       // the serving event of each call
        std::multiset<steady_clock::duration> Arrivals;  // each worker's, after the tick began
    };
    std::map<std::int64_t, TTick> ticks;
    std::atomic<int> done{0};
    std::atomic<bool> enough{false};
    auto body = [&](int index) {
        return [&, index](Worker& self) {
            for (int pass = 0; pass < maxPasses && !enough; ++pass) {
                // 0.3 ms apart, far longer than a call takes to serve; asleep, so that the GUI
                // thread has a processor to serve each call as it comes.
                std::this_thread::sleep_for(index * 300us);
                const auto now = steady_clock::now();
                const std::int64_t tick = TickOf(now, period);
                const auto late = now.time_since_epoch() - tick * period;
                const bool counted = pass > 0;  // the first pass starts off the grid
                self.SynchronizeAndSleepToTick(
                    [&, tick, late, counted] {
                        if (counted) {
                            std::lock_guard lock(mutex);
                            TTick& t = ticks[tick];
                            t.Events.insert(counter.Count());
                            t.Arrivals.insert(late);
                        }
                    },
                    static_cast<int>(period.count()));
            }
            ++done;
        };
    };
    std::vector<std::unique_ptr<Worker>> threads;
    for (int i = 0; i < workers; ++i) {
        threads.push_back(std::make_unique<Worker>(body(i)));
    }
    int inTimeTicks = 0;
    int together = 0;
    RunEventLoopUntil([&] {
        std::lock_guard lock(mutex);
        inTimeTicks = together = 0;
        for (const auto& [tick, t] : ticks) {
            if (t.Events.size() == workers && *std::next(t.Arrivals.rbegin()) < inTime) {
                ++inTimeTicks;
                together += t.Events.count(*t.Events.begin()) == workers ? 1 : 0;
            }
        }
        enough = inTimeTicks >= ticksWanted;
        return done == workers;
    });
    ASSERT_GE(inTimeTicks, ticksWanted)
        << "the machine held a worker up past the window in nearly every one of " << maxPasses
        << " ticks";
    std::printf("%d of %d ticks in time, %d of those in one event\n", inTimeTicks,
                static_cast<int>(ticks.size()), together);
    // The way from the arrival into the call can still be held up; rarely.
    EXPECT_GE(together * 2, inTimeTicks)
        << together << " of " << inTimeTicks << " ticks in one event";
}

// A worker that skips its call in a pass still ends its part of the tick: the calls of the others
// are served at once, not only when their own next tick comes.
TEST_F(ThreadTest, APassWithoutACallLetsTheCallsOfItsTickGo) {
    using std::chrono::steady_clock;
    constexpr auto period = 200ms;
    constexpr int passes = 5;
    std::vector<std::pair<steady_clock::time_point, steady_clock::time_point>> calls;  // tick, ran
    std::atomic<bool> finished{false};
    Worker caller([&](Worker& self) {
        for (int pass = 0; pass < passes; ++pass) {
            const auto tick = steady_clock::time_point(
                TickOf(steady_clock::now(), period) *
                std::chrono::duration_cast<steady_clock::duration>(period));
            self.SynchronizeAndSleepToTick(
                [&, tick, pass] {
                    if (pass > 0) {
                        calls.emplace_back(tick, steady_clock::now());
                    }
                },
                static_cast<int>(period.count()));
        }
        finished = true;
    });
    Worker skipper([&](Worker& self) {
        while (!self.Terminated()) {
            Spin(1ms);  // ends its pass after the caller has queued its call
            self.SleepToTick(static_cast<int>(period.count()));
        }
    });
    RunEventLoopUntil([&] { return finished.load(); });
    ASSERT_EQ(calls.size(), static_cast<size_t>(passes - 1));
    for (const auto& [tick, ran] : calls) {
        EXPECT_LT(ran, tick + period) << "served only at the caller's next tick";
    }
}

// A worker that woke with the others and then hangs in its pass holds their calls for no longer
// than a period: at its next tick each waiting worker has its call served anyway.
TEST_F(ThreadTest, AWorkerHangingInItsPassDoesNotHoldTheCallsOfItsTick) {
    constexpr int period = 50;
    std::atomic<bool> hanging{false}, servedMeanwhile{false}, released{false};
    Worker hangs([&](Worker& self) {
        self.SynchronizeAndSleepToTick([] {}, period);  // now on the grid, due at each tick
        hanging = true;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (!servedMeanwhile && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(1ms);
        }
        released = servedMeanwhile.load();
    });
    Worker other([&](Worker& self) {
        while (!self.Terminated() && !hangs.Finished()) {
            self.SynchronizeAndSleepToTick(
                [&] {
                    if (hanging) {
                        servedMeanwhile = true;
                    }
                },
                period);
        }
    });
    RunEventLoopUntil([&] { return hangs.Finished(); });
    EXPECT_TRUE(released) << "the other worker's call waited for the hanging one";
}

}  // namespace
