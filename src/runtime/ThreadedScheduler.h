#pragma once

#include "runtime/Scheduler.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace corvane::runtime {

// Timers on the continuous clock. One thread waits on a timerfd of CLOCK_BOOTTIME armed at the
// earliest absolute deadline, so a deadline that passes while the machine sleeps fires on wake-up.
class BootTimeClock final : public Clock {
  public:
    BootTimeClock();
    ~BootTimeClock() override;
    BootTimeClock(const BootTimeClock&) = delete;
    BootTimeClock& operator=(const BootTimeClock&) = delete;

    Instant now() const override;
    WallTime wallNow() const override;
    TimerId scheduleAt(Instant due, Executor& executor, Job job) override;
    void cancelTimer(TimerId id) override;
    // Stops the timer thread; timers that have not fired are dropped.
    void shutdown();
    // How many timers wait to fire: none means no sleeping task will ever be woken by the clock.
    std::size_t pendingTimerCount() const;

  private:
    struct Entry {
        Executor* executor;
        Job job;
    };
    using Key = std::pair<Instant, TimerId>;
    void run();
    void rearm();
    void wake();

    int timerFd_ = -1;
    int eventFd_ = -1;
    mutable std::mutex mutex_;
    std::map<Key, Entry> timers_;
    std::unordered_map<TimerId, Key> keys_;
    TimerId next_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

// Worker threads with a queue ordered by priority, then posting order. It grows when every worker is
// busy (background work blocks: a mount can take minutes), up to `maxThreads`, and shrinks back: a thread
// beyond the first `minThreads` that has found no work for `idleTimeout` ends.
class ThreadPool {
  public:
    ThreadPool(std::size_t minThreads, std::size_t maxThreads, Duration idleTimeout);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    void post(Priority priority, Job job);
    // Drops the jobs not yet started, accepts no more, and waits for the running ones to end.
    void shutdown();
    // Threads that have not ended (busy or idle).
    std::size_t threadCount() const;
    // Waits until at most `count` threads are left, or `within` has passed; whether they are.
    bool waitForThreadCount(std::size_t count, Duration within) const;

  private:
    void work(std::uint64_t key);
    void startThread();
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    // Told each time a thread ends on its own.
    mutable std::condition_variable shrunk_;
    std::map<std::pair<int, std::uint64_t>, Job> queue_;
    std::uint64_t sequence_ = 0;
    std::size_t idle_ = 0;
    std::size_t minThreads_;
    std::size_t maxThreads_;
    Duration idleTimeout_;
    bool stopping_ = false;
    std::uint64_t lastThreadKey_ = 0;
    std::map<std::uint64_t, std::thread> threads_;
    // A thread that ended on its own cannot join itself: it leaves its handle here, for the next one
    // that ends or shutdown() to join.
    std::vector<std::thread> ended_;
};

// An executor that runs jobs on a thread of its own until stopped (the main thread of a program
// without Qt, and of the runtime's threaded tests).
class RunLoopExecutor final : public Executor {
  public:
    RunLoopExecutor(Scheduler& scheduler, std::string name);
    ~RunLoopExecutor() override;
    void post(Job job) override;
    Scheduler& scheduler() override { return scheduler_; }
    const std::string& name() const override { return name_; }
    // Whether the calling thread is this executor's thread.
    bool isCurrent() const;

  private:
    Scheduler& scheduler_;
    std::string name_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// The production scheduler: the boot-time clock, a main executor given by the program (the Qt event
// loop), serial actor executors over a small cooperative pool, and a pool for blocking work that grows
// while it is all busy and shrinks once idle.
class ThreadedScheduler final : public Scheduler {
  public:
    // Without a main executor, the scheduler runs one on a thread of its own. A thread that the pool for
    // blocking work started when much of it was under way ends after `blockingIdleTimeout` without work.
    explicit ThreadedScheduler(Duration blockingIdleTimeout = std::chrono::seconds(10));
    ~ThreadedScheduler() override;

    // Installs the program's main executor (for example the Qt event loop's); before this call, the
    // scheduler's own run-loop thread serves as main.
    void setMainExecutor(Executor& main) { main_ = &main; }

    Clock& clock() override { return clock_; }
    Executor& mainExecutor() override { return *main_; }
    // For an orderly teardown to check that nothing waits on the clock any more.
    std::size_t pendingTimerCount() const { return clock_.pendingTimerCount(); }
    // The threads of the pool for blocking work, busy or idle.
    std::size_t blockingThreadCount() const { return blockingPool_.threadCount(); }
    // Waits until at most `count` of them are left, or `within` has passed; whether they are.
    bool waitForBlockingThreadCount(std::size_t count, Duration within) const {
        return blockingPool_.waitForThreadCount(count, within);
    }
    Executor& backgroundExecutor(Priority priority) override;
    std::unique_ptr<Executor> makeSerialExecutor(std::string name) override;

  private:
    class SerialExecutor;
    class PoolExecutor;
    // The destructor stops the timers, then the actor pool, then the blocking pool (whose finishing
    // work may still post to actors and to main), all while every executor object still exists. It
    // waits for blocking work under way: a program whose background work may never return ends
    // without destroying its scheduler.
    BootTimeClock clock_;
    std::unique_ptr<RunLoopExecutor> ownMain_;
    Executor* main_ = nullptr;
    ThreadPool actorPool_;
    ThreadPool blockingPool_;
    std::unique_ptr<Executor> userInitiated_;
    std::unique_ptr<Executor> utility_;
};

} // namespace corvane::runtime
