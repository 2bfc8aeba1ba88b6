/*
 * Runs timed jobs and pooled work: a timer thread waits on a CLOCK_BOOTTIME timerfd armed at the
 * earliest deadline, lifts due timers out under its mutex and posts each job to its executor
 * outside it. ThreadPool keeps one queue ordered by priority value, then posting order, starts
 * threads while queued jobs outnumber idle ones, and lets threads beyond the core count end after
 * an idle timeout. RunLoopExecutor drains a FIFO on a thread of its own. ThreadedScheduler builds
 * these: serial actor executors feed batches into a fixed-size actor pool, and both background
 * executors share one growable blocking pool.
 */
#include "runtime/ThreadedScheduler.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace corvane::runtime {

namespace {
// Reads errno into the message, so it must be called straight after the failing system call.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}
} // namespace

// ---- BootTimeClock

BootTimeClock::BootTimeClock() {
    // Both descriptors are non-blocking because run() reads both after every poll, and the one
    // that is not ready must return at once rather than stall the loop.
    timerFd_ = timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFd_ < 0)
        fail("timerfd_create(CLOCK_BOOTTIME)");
    eventFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (eventFd_ < 0)
        fail("eventfd");
    // Started only after both descriptors exist, since run() polls them from its first iteration.
    thread_ = std::thread([this] { run(); });
}

BootTimeClock::~BootTimeClock() {
    // Joins the timer thread before the descriptors are closed, so it never polls a closed
    // descriptor.
    shutdown();
    ::close(timerFd_);
    ::close(eventFd_);
}

void BootTimeClock::shutdown() {
    // Declared outside the lock so that the dropped jobs are destroyed only once the mutex is
    // released.
    std::map<Key, Entry> dropped;
    {
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor after an explicit shutdown, does nothing.
        if (stopping_)
            return;
        stopping_ = true;
        dropped.swap(timers_);
        keys_.clear();
    }
    // The eventfd write makes poll() return, so run() sees stopping_ and returns.
    wake();
    if (thread_.joinable())
        thread_.join();
}

Instant BootTimeClock::now() const {
    return ContinuousClock::now();
}

WallTime BootTimeClock::wallNow() const {
    return std::chrono::system_clock::now();
}

TimerId BootTimeClock::scheduleAt(Instant due, Executor& executor, Job job) {
    std::lock_guard lock(mutex_);
    TimerId id = ++next_;
    // After shutdown an id is still handed out but no timer is stored, so cancelTimer() with it
    // finds nothing.
    if (stopping_)
        return id;
    // Keys order by deadline, then id, so equal deadlines fire in scheduling order; e.g. with 5 s
    // (id 1) pending, a new 3 s (id 2) sorts first and rearms the timerfd.
    bool earliest = timers_.empty() || Key{due, id} < timers_.begin()->first;
    timers_.emplace(Key{due, id}, Entry{&executor, std::move(job)});
    keys_.emplace(id, Key{due, id});
    if (earliest)
        rearm();
    return id;
}

void BootTimeClock::cancelTimer(TimerId id) {
    // Declared before the lock guard, so the cancelled job is destroyed after the mutex is
    // released.
    Entry dropped{nullptr, {}};
    std::lock_guard lock(mutex_);
    auto it = keys_.find(id);
    if (it == keys_.end())
        return;
    // keys_ and timers_ are updated together everywhere, so a found id always has its entry.
    auto entry = timers_.find(it->second);
    dropped = std::move(entry->second);
    timers_.erase(entry);
    keys_.erase(it);
}

std::size_t BootTimeClock::pendingTimerCount() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

// Called with the mutex held.
void BootTimeClock::rearm() {
    itimerspec spec{};
    if (!timers_.empty()) {
        // The Instant's count is used directly as an absolute CLOCK_BOOTTIME time; a zero it_value
        // would disarm the timer, so a deadline at or before the epoch becomes 1 ns, already past,
        // and fires at once. An empty map leaves spec zeroed, which disarms.
        auto ns = std::max<std::int64_t>(timers_.begin()->first.first.time_since_epoch().count(), 1);
        spec.it_value.tv_sec = ns / 1'000'000'000;
        spec.it_value.tv_nsec = ns % 1'000'000'000;
    }
    timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void BootTimeClock::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(eventFd_, &one, sizeof one);
}

void BootTimeClock::run() {
    pollfd fds[2] = {{timerFd_, POLLIN, 0}, {eventFd_, POLLIN, 0}};
    for (;;) {
        // EINTR just loops round; the non-blocking reads below then return without waiting.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        std::uint64_t count;
        // Both counters are drained on each wake-up; otherwise level-triggered poll() would keep
        // returning immediately.
        [[maybe_unused]] auto a = ::read(timerFd_, &count, sizeof count);
        [[maybe_unused]] auto b = ::read(eventFd_, &count, sizeof count);
        std::vector<Entry> due;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            Instant now = ContinuousClock::now();
            // Takes every timer due by now in key order, erasing its id from keys_ so a late
            // cancelTimer() is a no-op.
            while (!timers_.empty() && timers_.begin()->first.first <= now) {
                auto it = timers_.begin();
                keys_.erase(it->first.second);
                due.push_back(std::move(it->second));
                timers_.erase(it);
            }
            rearm();
        }
        // Posting happens outside the lock, so a posted job may call scheduleAt() or
        // cancelTimer(); each executor must still exist when its timer fires.
        for (auto& entry : due)
            entry.executor->post(std::move(entry.job));
    }
}

// ---- ThreadPool

ThreadPool::ThreadPool(std::size_t minThreads, std::size_t maxThreads, Duration idleTimeout)
    : minThreads_(minThreads), maxThreads_(maxThreads), idleTimeout_(idleTimeout) {
    // startThread() requires the mutex; the new threads block on it until the constructor returns.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < minThreads; ++i)
        startThread();
}

ThreadPool::~ThreadPool() {
    shutdown();
}

void ThreadPool::shutdown() {
    // Declared first, so the dropped jobs are destroyed last, after every thread has been joined.
    std::map<std::pair<int, std::uint64_t>, Job> dropped;
    std::map<std::uint64_t, std::thread> threads;
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        threads.swap(threads_);
        ended.swap(ended_);
    }
    ready_.notify_all();
    // Joined outside the lock; a running job finishes first, and its thread then sees stopping_
    // and returns.
    for (auto& [key, t] : threads)
        t.join();
    for (auto& t : ended)
        t.join();
}

std::size_t ThreadPool::threadCount() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

bool ThreadPool::waitForThreadCount(std::size_t count, Duration within) const {
    std::unique_lock lock(mutex_);
    return shrunk_.wait_for(lock, within, [&] { return threads_.size() <= count; });
}

// Called with the mutex held, so that the new thread finds its own entry.
void ThreadPool::startThread() {
    // The key lets the thread find and extract its own handle when it ends.
    std::uint64_t key = ++lastThreadKey_;
    threads_.emplace(key, std::thread([this, key] { work(key); }));
}

void ThreadPool::post(Priority priority, Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        // The smallest priority value runs first; among equal values, the earliest posted.
        queue_.emplace(std::pair{static_cast<int>(priority), ++sequence_}, std::move(job));
        // Grows when queued jobs outnumber waiting threads: e.g. idle_ 1 and a second queued job
        // start a thread while below maxThreads_.
        if (idle_ < queue_.size() && threads_.size() < maxThreads_)
            startThread();
    }
    ready_.notify_one();
}

void ThreadPool::work(std::uint64_t key) {
    std::unique_lock lock(mutex_);
    auto hasWork = [this] { return stopping_ || !queue_.empty(); };
    for (;;) {
        ++idle_;
        // Only a thread beyond the core waits with a time-out, so that an idle pool wakes nobody.
        bool woken = true;
        if (threads_.size() > minThreads_)
            woken = ready_.wait_for(lock, idleTimeout_, hasWork);
        else
            ready_.wait(lock, hasWork);
        // Stopping is tested before the queue, so queued jobs are dropped rather than run.
        --idle_;
        if (stopping_)
            return;
        if (!woken) {
            // Another thread may have ended during the wait, bringing the pool to its core size;
            // this one stays.
            if (threads_.size() <= minThreads_)
                continue;
            // The thread that ended before this one has left work() by now, or is about to: join it,
            // outside the lock, and leave this thread's handle to the next one that ends (or to
            // shutdown()). So a shrunk pool keeps at most one ended thread unjoined, and post() never
            // waits for one.
            std::vector<std::thread> earlier;
            earlier.swap(ended_);
            auto self = threads_.extract(key);
            ended_.push_back(std::move(self.mapped()));
            lock.unlock();
            shrunk_.notify_all();
            for (auto& t : earlier)
                t.join();
            return;
        }
        Job job = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        lock.unlock();
        // Runs without the mutex, so the job can post to this pool.
        job();
        // Destroys the job, and what it captured, before the mutex is taken again.
        job = nullptr;
        lock.lock();
    }
}

// ---- RunLoopExecutor

RunLoopExecutor::RunLoopExecutor(Scheduler& scheduler, std::string name)
    : scheduler_(scheduler), name_(std::move(name)) {
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping wins over queued jobs, which the destructor then drops.
            if (stopping_)
                return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
        }
    });
}

RunLoopExecutor::~RunLoopExecutor() {
    // Destroyed after the join, on the destroying thread.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    ready_.notify_all();
    thread_.join();
}

void RunLoopExecutor::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        // A job posted after stopping is dropped.
        if (stopping_)
            return;
        jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
}

bool RunLoopExecutor::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

// ---- ThreadedScheduler

// An actor's executor: runs its jobs one at a time, in order, on the cooperative pool.
class ThreadedScheduler::SerialExecutor final : public Executor {
  public:
    SerialExecutor(ThreadedScheduler& owner, std::string name)
        : owner_(owner), name_(std::move(name)), state_(std::make_shared<State>()) {}

    void post(Job job) override {
        {
            std::lock_guard lock(state_->mutex);
            state_->jobs.push_back(std::move(job));
            // Only one drain job per actor exists at a time, which makes its jobs run one at a
            // time in order; the drain clears the flag only under the mutex when it finds the
            // queue empty, so a concurrent post either is picked up or schedules anew.
            if (state_->scheduled)
                return;
            state_->scheduled = true;
        }
        schedule(owner_.actorPool_, state_);
    }
    Scheduler& scheduler() override { return owner_; }
    const std::string& name() const override { return name_; }

  private:
    struct State {
        std::mutex mutex;
        std::deque<Job> jobs;
        bool scheduled = false;
    };
    // Runs a batch of jobs, then yields the worker so that other actors get their turn.
    static void schedule(ThreadPool& pool, std::shared_ptr<State> state) {
        pool.post(Priority::userInitiated, [&pool, state] {
            // E.g. 100 queued jobs: 64 run, the drain re-posts itself behind other actors' drains,
            // then 36 run and the flag is cleared.
            for (int batch = 0; batch < 64; ++batch) {
                Job job;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->jobs.empty()) {
                        state->scheduled = false;
                        return;
                    }
                    job = std::move(state->jobs.front());
                    state->jobs.pop_front();
                }
                // Runs without the state mutex, so the job can post to its own actor; that post
                // sees the flag set and only appends.
                job();
            }
            schedule(pool, state);
        });
    }
    ThreadedScheduler& owner_;
    std::string name_;
    std::shared_ptr<State> state_;
};

class ThreadedScheduler::PoolExecutor final : public Executor {
  public:
    PoolExecutor(ThreadedScheduler& owner, ThreadPool& pool, Priority priority, std::string name)
        : owner_(owner), pool_(pool), priority_(priority), name_(std::move(name)) {}
    // Every job goes to the shared pool at this executor's fixed priority.
    void post(Job job) override { pool_.post(priority_, std::move(job)); }
    Scheduler& scheduler() override { return owner_; }
    const std::string& name() const override { return name_; }

  private:
    ThreadedScheduler& owner_;
    ThreadPool& pool_;
    Priority priority_;
    std::string name_;
};

// The actor pool has a fixed size, at least 2 even when hardware_concurrency() reports 0; the
// blocking pool runs from 1 to 64 threads, shared by both background executors.
ThreadedScheduler::ThreadedScheduler(Duration blockingIdleTimeout)
    : ownMain_(std::make_unique<RunLoopExecutor>(*this, "main")), main_(ownMain_.get()),
      actorPool_(std::max(2u, std::thread::hardware_concurrency()),
                 std::max(2u, std::thread::hardware_concurrency()), blockingIdleTimeout),
      blockingPool_(1, 64, blockingIdleTimeout),
      userInitiated_(
          std::make_unique<PoolExecutor>(*this, blockingPool_, Priority::userInitiated, "user-initiated")),
      utility_(std::make_unique<PoolExecutor>(*this, blockingPool_, Priority::utility, "utility")) {}

ThreadedScheduler::~ThreadedScheduler() {
    // No timer may fire into an executor that is going away; then the pools stop in the order in which
    // they post to one another.
    clock_.shutdown();
    actorPool_.shutdown();
    blockingPool_.shutdown();
}

Executor& ThreadedScheduler::backgroundExecutor(Priority priority) {
    // Any priority other than userInitiated maps to the utility executor.
    return priority == Priority::userInitiated ? *userInitiated_ : *utility_;
}

std::unique_ptr<Executor> ThreadedScheduler::makeSerialExecutor(std::string name) {
    // Each call makes an independent serial queue over the actor pool.
    return std::make_unique<SerialExecutor>(*this, std::move(name));
}

} // namespace corvane::runtime
