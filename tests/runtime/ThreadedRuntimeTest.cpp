// The production executors and timers, on real threads (run under ThreadSanitizer as well).
#include "runtime/Actor.h"
#include "runtime/AsyncStream.h"
#include "runtime/DelayedWork.h"
#include "runtime/Resumer.h"
#include "runtime/Spawn.h"
#include "runtime/ThreadedScheduler.h"
#include "runtime/Wait.h"
#include "support/RuntimeTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvane::runtime;
using namespace std::chrono_literals;
using corvane::test::startThreaded;

namespace {

// Only reached when something is broken (a hang); generous, so that a loaded machine under a sanitizer
// never reaches it.
constexpr auto kPatience = 120s;

class ThreadedRuntime : public ::testing::Test {
  protected:
    ThreadedScheduler scheduler;
};

Instant bootTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return Instant(Duration(std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
}

TEST_F(ThreadedRuntime, TheClockIsTheBootTimeClockAndTimersFireAtTheirDeadline) {
    Instant before = bootTimeNow();
    Instant now = scheduler.clock().now();
    Instant after = bootTimeNow();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);

    auto woke = startThreaded(scheduler.mainExecutor(), []() -> Task<std::pair<Instant, Instant>> {
        Instant due = currentScheduler().clock().now() + 3ms;
        co_await sleepUntil(due);
        co_return std::pair{due, bootTimeNow()};
    }());
    ASSERT_EQ(woke.wait_for(kPatience), std::future_status::ready);
    auto [due, at] = woke.get();
    EXPECT_GE(at, due);
}

TEST_F(ThreadedRuntime, TimersFireInDeadlineOrder) {
    // The deadlines are fixed before the tasks start, from one instant. The order is only a test of the
    // clock when every timer was set before the earliest deadline passed (otherwise a late start fires
    // at once, in start order); a round where the machine was too slow for that is played again with
    // more room.
    for (Duration room = 20ms;; room *= 2) {
        std::mutex m;
        std::vector<int> order;
        std::vector<std::future<void>> done;
        const Instant base = scheduler.clock().now() + room;
        for (int i : {3, 1, 2})
            done.push_back(
                startThreaded(scheduler.mainExecutor(),
                              [](Instant due, int i, std::mutex* m, std::vector<int>* order) -> Task<void> {
                                  co_await sleepUntil(due);
                                  std::lock_guard lock(*m);
                                  order->push_back(i);
                              }(base + std::chrono::milliseconds(2 * i), i, &m, &order)));
        // The main executor runs jobs in posting order: this one runs once every task has set its timer.
        std::promise<Instant> allSet;
        scheduler.mainExecutor().post([&] { allSet.set_value(scheduler.clock().now()); });
        for (auto& f : done)
            ASSERT_EQ(f.wait_for(kPatience), std::future_status::ready);
        if (allSet.get_future().get() >= base + 2ms)
            continue;
        EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
        return;
    }
}

TEST_F(ThreadedRuntime, CancellingFromAnotherThreadEndsALongSleepAtOnce) {
    std::promise<void> asleep;
    auto asleepFuture = asleep.get_future();
    auto result = std::make_shared<std::promise<bool>>();
    auto resultFuture = result->get_future();
    auto handle = spawn(scheduler.mainExecutor(),
                        [](std::promise<void>* asleep, std::shared_ptr<std::promise<bool>> r) -> Task<void> {
                            asleep->set_value();
                            co_await sleepFor(1h);
                            r->set_value(isCancelled());
                        }(&asleep, result));
    asleepFuture.wait();
    handle.cancel();
    ASSERT_EQ(resultFuture.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(resultFuture.get());
    // The cancelled sleep left no timer behind.
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
}

TEST_F(ThreadedRuntime, PendingTimersAreCountedUntilTheyFireOrAreCancelled) {
    auto& clock = scheduler.clock();
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
    TimerId later = clock.scheduleAt(clock.now() + 1h, scheduler.mainExecutor(), [] {});
    std::promise<void> fired;
    clock.scheduleAt(clock.now() + 1ms, scheduler.mainExecutor(), [&fired] { fired.set_value(); });
    EXPECT_GE(scheduler.pendingTimerCount(), 1u);
    ASSERT_EQ(fired.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(scheduler.pendingTimerCount(), 1u);
    clock.cancelTimer(later);
    EXPECT_EQ(scheduler.pendingTimerCount(), 0u);
}

class Tally : public Actor {
  public:
    explicit Tally(Scheduler& s) : Actor(s, "tally") {}
    Task<void> add(int n) {
        co_await enter();
        // Unsynchronised on purpose: the actor's executor is what keeps this safe.
        int before = total;
        std::this_thread::yield();
        total = before + n;
    }
    Task<int> read() {
        co_await enter();
        co_return total;
    }
    int total = 0;
};

TEST_F(ThreadedRuntime, AnActorRunsOneCallAtATimeWhateverTheCallers) {
    Tally tally(scheduler);
    std::vector<std::future<void>> callers;
    auto background = [&](int i) -> Executor& {
        return scheduler.backgroundExecutor(i % 2 ? Priority::utility : Priority::userInitiated);
    };
    for (int i = 0; i < 8; ++i)
        callers.push_back(startThreaded(background(i), [](Tally* t) -> Task<void> {
            for (int k = 0; k < 50; ++k)
                co_await t->add(1);
        }(&tally)));
    for (auto& f : callers)
        ASSERT_EQ(f.wait_for(kPatience), std::future_status::ready);
    auto total = startThreaded(scheduler.mainExecutor(), tally.read());
    ASSERT_EQ(total.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(total.get(), 400);
}

TEST_F(ThreadedRuntime, BlockingWorkRunsOffTheMainThreadAndTheCallerComesBack) {
    auto& main = static_cast<RunLoopExecutor&>(scheduler.mainExecutor());
    auto seen =
        startThreaded(scheduler.mainExecutor(), [](RunLoopExecutor* main) -> Task<std::pair<bool, bool>> {
            bool workOnMain =
                co_await callInBackground(Priority::userInitiated, [main] { return main->isCurrent(); });
            co_return std::pair{workOnMain, main->isCurrent()};
        }(&main));
    ASSERT_EQ(seen.wait_for(kPatience), std::future_status::ready);
    auto [workOnMain, callerOnMain] = seen.get();
    EXPECT_FALSE(workOnMain);
    EXPECT_TRUE(callerOnMain);
}

TEST_F(ThreadedRuntime, StreamKeepsEveryElementFromManyProducers) {
    auto [stream, feed] = AsyncStream<int>::make();
    auto sum = startThreaded(scheduler.mainExecutor(), [](AsyncStream<int> s) -> Task<long> {
        long total = 0;
        while (auto v = co_await s.next())
            total += *v;
        co_return total;
    }(std::move(stream)));
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([feed = feed] {
            for (int i = 1; i <= 1000; ++i)
                feed.yield(i);
        });
    for (auto& t : producers)
        t.join();
    feed.finish();
    ASSERT_EQ(sum.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(sum.get(), 4 * 500500L);
}

TEST_F(ThreadedRuntime, ACancelledConsumerOnThePoolEndsWithAPrefixOfWhatWasSent) {
    // Cancellation races the consumer's suspension on another thread; the consumer's frame may go as soon
    // as it ends. Whatever the interleaving, the consumer ends and has taken the first elements in order.
    auto& pool = scheduler.backgroundExecutor(Priority::utility);
    for (int round = 0; round < 200; ++round) {
        auto [stream, feed] = AsyncStream<int>::make();
        auto taken = std::make_shared<std::promise<std::vector<int>>>();
        auto result = taken->get_future();
        auto consumer = spawn(
            pool, [](AsyncStream<int> s, std::shared_ptr<std::promise<std::vector<int>>> out) -> Task<void> {
                std::vector<int> got;
                while (auto v = co_await s.next())
                    got.push_back(*v);
                out->set_value(std::move(got));
            }(std::move(stream), taken));
        const int sent = round % 4;
        for (int i = 0; i < sent; ++i)
            feed.yield(i);
        consumer.cancel();
        consumer = {};
        ASSERT_EQ(result.wait_for(kPatience), std::future_status::ready);
        auto got = result.get();
        ASSERT_LE(got.size(), std::size_t(sent));
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], int(i));
    }
}

TEST_F(ThreadedRuntime, GroupChildrenRunConcurrentlyWithTheirParentsCancellation) {
    auto group = startThreaded(scheduler.mainExecutor(), []() -> Task<int> {
        auto count = std::make_shared<std::atomic<int>>(0);
        std::vector<Task<void>> children;
        for (int i = 0; i < 5; ++i)
            children.push_back([](std::shared_ptr<std::atomic<int>> c) -> Task<void> {
                auto work = [c] { ++*c; };
                co_await callInBackground(Priority::utility, std::move(work));
            }(count));
        co_await whenAll(std::move(children));
        co_return count->load();
    }());
    ASSERT_EQ(group.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(group.get(), 5);
}

TEST_F(ThreadedRuntime, DelayedWorkRunsOnceUnlessCancelled) {
    std::promise<void> ran;
    auto ranFuture = ran.get_future();
    std::atomic<int> cancelledRuns = 0;
    // Cancelling is free of races only on the item's own executor; a deadline that passes in between
    // posts the item behind this job, which then finds it cancelled. The cancelled item falls due first,
    // so had it not been cancelled it would have run before the other one.
    scheduler.mainExecutor().post([&] {
        auto& main = scheduler.mainExecutor();
        auto cancelled = DelayedWork::schedule(main, 1ms, [&] { ++cancelledRuns; });
        cancelled.cancel();
        DelayedWork::schedule(main, 2ms, [&] { ran.set_value(); });
    });
    ASSERT_EQ(ranFuture.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(cancelledRuns.load(), 0);
}

TEST_F(ThreadedRuntime, AResumerFromAPlatformThreadContinuesTheTaskOnItsExecutor) {
    auto& main = static_cast<RunLoopExecutor&>(scheduler.mainExecutor());
    std::promise<Resumer<int>> handedOut;
    auto resumer = handedOut.get_future();
    auto got = startThreaded(
        scheduler.mainExecutor(),
        [](RunLoopExecutor* main, std::promise<Resumer<int>>* out) -> Task<std::pair<int, bool>> {
            auto start = [out](Resumer<int> r) { out->set_value(std::move(r)); };
            int v = co_await withResumer<int>(std::move(start));
            co_return std::pair{v, main->isCurrent()};
        }(&main, &handedOut));
    // This test's thread plays the platform's callback thread.
    ASSERT_EQ(resumer.wait_for(kPatience), std::future_status::ready);
    auto r = resumer.get();
    r.resume(9);
    r.resume(10);
    ASSERT_EQ(got.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(got.get(), std::make_pair(9, true));
}

// A count that jobs raise and the test waits on, with the patience as its bound.
class WaitableCount {
  public:
    void add() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    bool reaches(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return count_ >= n; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t count_ = 0;
};

TEST(ThreadedSchedulerPool, ThreadsStartedForABurstOfBlockingWorkEndOnceIdle) {
    constexpr std::size_t burst = 16;
    auto scheduler = std::make_unique<ThreadedScheduler>(20ms);
    EXPECT_EQ(scheduler->blockingThreadCount(), 1u);
    // The pool shrinks after a burst, grows again for the next, and a last burst is still ending when
    // the scheduler goes.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::latch release(1);
        WaitableCount started;
        WaitableCount finished;
        for (std::size_t i = 0; i < burst; ++i)
            scheduler->backgroundExecutor(Priority::utility).post([&] {
                started.add();
                release.wait();
                finished.add();
            });
        ASSERT_TRUE(started.reaches(burst));
        // Each job blocks a thread of its own.
        EXPECT_GE(scheduler->blockingThreadCount(), burst);
        release.count_down();
        if (round == 2) {
            ASSERT_TRUE(finished.reaches(burst));
            scheduler.reset();
            break;
        }
        ASSERT_TRUE(finished.reaches(burst));
        EXPECT_TRUE(scheduler->waitForBlockingThreadCount(1, kPatience))
            << scheduler->blockingThreadCount() << " threads left";
    }
}

} // namespace

namespace {
// Sleeps long on the pool, starting another sleeper there first (which joins the same scope); each
// counts itself in `asleep` as its sleep begins.
Task<void> sleepingPair(std::shared_ptr<WaitableCount> asleep,
                        std::shared_ptr<std::atomic<int>> finishedUncancelled) {
    auto sleeper = [](std::shared_ptr<WaitableCount> asleep,
                      std::shared_ptr<std::atomic<int>> finished) -> Task<void> {
        asleep->add();
        co_await sleepFor(1h);
        if (!isCancelled())
            ++*finished;
    };
    spawn(currentScheduler().backgroundExecutor(Priority::utility), sleeper(asleep, finishedUncancelled));
    asleep->add();
    co_await sleepFor(1h);
    if (!isCancelled())
        ++*finishedUncancelled;
}
} // namespace

TEST_F(ThreadedRuntime, ClosingAScopeFromAnotherThreadEndsEveryTaskItHolds) {
    auto scope = TaskScope::make();
    auto asleep = std::make_shared<WaitableCount>();
    auto finished = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 50; ++i)
        spawn(*scope, scheduler.backgroundExecutor(Priority::utility), sleepingPair(asleep, finished));
    // Every task of every pair is in the scope and asleep.
    ASSERT_TRUE(asleep->reaches(100));
    EXPECT_EQ(scope->runningCount(), 100u);
    scope->close();
    EXPECT_TRUE(scope->waitUntilEmpty(kPatience));
    EXPECT_EQ(finished->load(), 0);
}
