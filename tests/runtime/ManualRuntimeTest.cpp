// The runtime's rules, deterministically on the manual scheduler.
#include "base/Log.h"
#include "runtime/Actor.h"
#include "runtime/AsyncStream.h"
#include "runtime/DelayedWork.h"
#include "runtime/ManualScheduler.h"
#include "runtime/Resumer.h"
#include "runtime/Spawn.h"
#include "runtime/Wait.h"
#include "runtime/Weak.h"
#include "support/RuntimeTesting.h"
#include "support/TaskErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace corvane::runtime;
using namespace std::chrono_literals;
using corvane::test::ExpectTaskErrors;
using corvane::test::runNow;

namespace {

// Each test gets its own manual scheduler, so no timer or job crosses between tests. The members
// are declared in this order because `main` and `start` are initialised from `scheduler`, which
// must already be built.
class ManualRuntime : public ::testing::Test {
  public:
    ManualScheduler scheduler;
    Executor& main = scheduler.mainExecutor();
    // The clock reading at fixture construction. `elapsed()` measures from here, and a test that
    // loops over cases resets it so that each case counts from zero.
    Instant start = scheduler.now();
    Duration elapsed() const { return scheduler.now() - start; }
};

Task<int> answer() {
    co_return 42;
}
Task<int> twice(Task<int> inner) {
    co_return 2 * co_await std::move(inner);
}
// The unreachable `co_return` is what makes this a coroutine. Without it, this would be a plain
// function, and the throw would happen at the call instead of when the task is awaited.
Task<int> throwing() {
    throw std::runtime_error("boom");
    co_return 0;
}

// `twice(answer())` gives 2 * 42 = 84. With `throwing()` as the inner task, its error passes out
// through the outer `co_await` to the caller of `runNow`.
TEST_F(ManualRuntime, TasksStartOnlyWhenAwaitedAndReturnValuesAndErrors) {
    bool started = false;
    // Coroutine lambdas here take their state as parameters rather than captures. The lambda
    // object is a temporary that dies at the end of the full expression, while parameters are
    // copied into the coroutine frame.
    auto lazy = [](bool* started) -> Task<void> {
        *started = true;
        co_return;
    }(&started);
    // Creating the task ran none of its body.
    EXPECT_FALSE(started);
    runNow(scheduler, std::move(lazy));
    EXPECT_TRUE(started);

    EXPECT_EQ(runNow(scheduler, twice(answer())), 84);
    EXPECT_THROW(runNow(scheduler, twice(throwing())), std::runtime_error);
}

// `spawn` only queues the task on the executor; nothing runs until the scheduler is driven.
TEST_F(ManualRuntime, SpawnedTaskDoesNotRunUntilTheSchedulerRuns) {
    int runs = 0;
    auto handle = spawn(main, [](int* runs) -> Task<void> {
        ++*runs;
        co_return;
    }(&runs));
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(handle.done());
    scheduler.runUntilIdle();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(handle.done());
}

// After 4999 ms the sleep is still pending, and the extra 1 ms wakes it at exactly 5 s. The second
// wait is absolute, so advancing 10 more seconds (to 15 s) runs it at its due time of 7 s, not at
// 15 s.
TEST_F(ManualRuntime, SleepEndsAtItsDueTimeOnTheManualClock) {
    std::vector<Duration> wakes;
    spawn(main, [](ManualRuntime* self, std::vector<Duration>* wakes) -> Task<void> {
        co_await sleepFor(5s);
        wakes->push_back(self->elapsed());
        co_await sleepUntil(self->start + 7s);
        wakes->push_back(self->elapsed());
    }(this, &wakes));
    scheduler.advance(4999ms);
    EXPECT_TRUE(wakes.empty());
    scheduler.advance(1ms);
    ASSERT_EQ(wakes.size(), 1u);
    EXPECT_EQ(wakes[0], 5s);
    scheduler.advance(10s);
    ASSERT_EQ(wakes.size(), 2u);
    EXPECT_EQ(wakes[1], 7s);
    EXPECT_EQ(elapsed(), 15s);
}

// The 1 s sleepers 'b' and 'd' wake before the 2 s sleepers 'a' and 'c'. Within each due time they
// run in spawn order, giving "bdac".
TEST_F(ManualRuntime, JobsRunByDueTimeThenByPostingOrder) {
    std::string order;
    auto sleeper = [](std::string* order, Duration d, char tag) -> Task<void> {
        co_await sleepFor(d);
        *order += tag;
    };
    spawn(main, sleeper(&order, 2s, 'a'));
    spawn(main, sleeper(&order, 1s, 'b'));
    spawn(main, sleeper(&order, 2s, 'c'));
    spawn(main, sleeper(&order, 1s, 'd'));
    scheduler.advance(3s);
    EXPECT_EQ(order, "bdac");
}

// Cancelling at 10 s cuts the first 60 s sleep short at 10 s. The second sleep, begun by an
// already cancelled task, returns at once, still at 10 s.
TEST_F(ManualRuntime, CancellationEndsASleepEarlyAndEveryLaterSleepAtOnce) {
    std::vector<Duration> wakes;
    bool sawCancel = false;
    auto handle = spawn(main, [](ManualRuntime* self, std::vector<Duration>* wakes, bool* saw) -> Task<void> {
        co_await sleepFor(60s);
        wakes->push_back(self->elapsed());
        *saw = isCancelled();
        co_await sleepFor(60s);
        wakes->push_back(self->elapsed());
    }(this, &wakes, &sawCancel));
    scheduler.advance(10s);
    handle.cancel();
    EXPECT_TRUE(handle.isCancelled());
    scheduler.runUntilIdle();
    EXPECT_EQ(wakes, (std::vector<Duration>{10s, 10s}));
    EXPECT_TRUE(sawCancel);
    EXPECT_TRUE(handle.done());
    // The cancelled timer is gone: nothing is left to fire.
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

// The task is cancelled while still queued, so its hour-long sleep returns immediately. `woke`
// becomes 0 s instead of the -1 s sentinel.
TEST_F(ManualRuntime, TaskCancelledBeforeItStartsSleepsNotAtAll) {
    Duration woke = -1s;
    auto handle = spawn(main, [](ManualRuntime* self, Duration* woke) -> Task<void> {
        co_await sleepFor(1h);
        *woke = self->elapsed();
    }(this, &woke));
    handle.cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(woke, 0s);
}

// The body cancels its own handle and then keeps going. The flag becomes visible at once, but no
// step is skipped.
TEST_F(ManualRuntime, CancellingATaskNeverInterruptsRunningCode) {
    std::vector<std::string> steps;
    TaskHandle<> self;
    auto handle = spawn(main, [](TaskHandle<>* self, std::vector<std::string>* steps) -> Task<void> {
        self->cancel(); // cancels itself mid-step
        steps->push_back(isCancelled() ? "flag set" : "flag clear");
        steps->push_back("still running");
        co_return;
    }(&self, &steps));
    // The handle is stored before the scheduler runs. Because `spawn` has not started the body
    // yet, the body finds `self` already filled in.
    self = handle;
    scheduler.runUntilIdle();
    EXPECT_EQ(steps, (std::vector<std::string>{"flag set", "still running"}));
}

// The manual scheduler behind a clock that runs an action the next time a timer is set: the action
// lands exactly where a wait has handed out its waker and is still setting its timer (on the threaded
// scheduler, another thread may come in there). Its immediate executor runs each job as it is posted.
class TimerSettingScheduler final : public Scheduler, private Clock {
  public:
    // `main_` defers jobs to the inner scheduler's main queue, while `immediate_` runs each job
    // inline inside `post`.
    explicit TimerSettingScheduler(ManualScheduler& inner)
        : inner_(inner), main_(*this, inner.mainExecutor(), false),
          immediate_(*this, inner.mainExecutor(), true) {}

    // The action is one-shot: it fires for the first timer set after this call and is then
    // cleared.
    void beforeNextTimer(std::function<void()> action) { action_ = std::move(action); }
    Executor& immediateExecutor() { return immediate_; }

    Clock& clock() override { return *this; }
    Executor& mainExecutor() override { return main_; }
    // Every priority maps to the same deferring main forwarder.
    Executor& backgroundExecutor(Priority) override { return main_; }
    std::unique_ptr<Executor> makeSerialExecutor(std::string) override { return nullptr; }

  private:
    // Wraps an executor so that `scheduler()` reports the interposing scheduler. Code that asks
    // its executor for the scheduler and clock therefore reaches the timer hook instead of the
    // inner clock.
    class Forward final : public Executor {
      public:
        Forward(Scheduler& owner, Executor& inner, bool immediate)
            : owner_(owner), inner_(inner), immediate_(immediate) {}
        // An immediate forwarder runs the job on the poster's own stack, before `post` returns.
        void post(Job job) override {
            if (immediate_)
                job();
            else
                inner_.post(std::move(job));
        }
        Scheduler& scheduler() override { return owner_; }
        const std::string& name() const override { return inner_.name(); }

      private:
        Scheduler& owner_;
        Executor& inner_;
        bool immediate_;
    };

    Instant now() const override { return inner_.clock().now(); }
    WallTime wallNow() const override { return inner_.clock().wallNow(); }
    // The action runs before the inner timer exists. A wait that ends during the action must
    // therefore cope with a timer that is only set after it has already ended.
    TimerId scheduleAt(Instant due, Executor& executor, Job job) override {
        // `std::exchange` clears the slot before calling, so an action that itself sets a timer
        // does not run again.
        if (auto action = std::exchange(action_, nullptr))
            action();
        return inner_.clock().scheduleAt(due, executor, std::move(job));
    }
    void cancelTimer(TimerId id) override { inner_.clock().cancelTimer(id); }

    ManualScheduler& inner_;
    Forward main_;
    Forward immediate_;
    std::function<void()> action_;
};

// Each case ends a wait from inside the timer hook. The case passes if the wait ends with no clock
// movement and leaves no pending timer.
TEST_F(ManualRuntime, AWaitEndedWhileItSetsItsTimerEndsAtOnceAndLeavesNoTimer) {
    struct Case {
        const char* name;
        // Starts a task on `s` that waits an hour at most and then sets `*ended`; returns what ends its
        // wait early.
        std::function<std::function<void()>(TimerSettingScheduler& s, bool* ended)> start;
    };
    // The first case cancels a sleeper mid-set. In the second, a joiner waits at most an hour, and
    // the hook resumes the worker it waits for.
    const Case cases[] = {
        {"a sleep, cancelled",
         [](TimerSettingScheduler& s, bool* ended) -> std::function<void()> {
             auto sleeper = spawn(s.mainExecutor(), [](bool* ended) -> Task<void> {
                 co_await sleepFor(1h);
                 *ended = isCancelled();
             }(ended));
             return [sleeper] { sleeper.cancel(); };
         }},
        {"a join within an hour, of a task that finishes",
         [](TimerSettingScheduler& s, bool* ended) -> std::function<void()> {
             // Shared between the worker's frame and the returned action, so the action can reach
             // the resumer the worker parked.
             auto keep = std::make_shared<std::optional<Resumer<>>>();
             // On the immediate executor, the worker runs inside `spawn` and parks its resumer
             // before `start` returns. The action therefore always has a resumer to call.
             auto worker = spawn(s.immediateExecutor(),
                                 [](std::shared_ptr<std::optional<Resumer<>>> keep) -> Task<void> {
                                     auto hold = [keep](Resumer<> r) { keep->emplace(std::move(r)); };
                                     co_await withResumer<void>(std::move(hold));
                                 }(keep));
             spawn(s.mainExecutor(), [](TaskHandle<> worker, bool* ended) -> Task<void> {
                 *ended = co_await worker.joinWithin(1h);
             }(worker, ended));
             return [keep] { (*keep)->resume(); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh interposer for each case wraps the fixture's scheduler, so cases share the clock
        // but not the one-shot action.
        TimerSettingScheduler interposed(scheduler);
        bool ended = false;
        const Instant begin = scheduler.now();
        // The case's tasks are spawned first, and the returned action is registered before
        // anything runs. The first timer set while running is the wait under test.
        interposed.beforeNextTimer(c.start(interposed, &ended));
        scheduler.runUntilIdle();
        EXPECT_TRUE(ended);
        EXPECT_EQ(scheduler.now() - begin, 0s);
        // Nothing is left to fire an hour from now.
        EXPECT_EQ(scheduler.pendingCount(), 0u);
        scheduler.runUntilQuiet(2h);
    }
}

// The first joiner waits until the worker finishes at 3 s. The second is spawned at 5 s, after
// completion, and gets 7 without waiting, at 5 s.
TEST_F(ManualRuntime, JoinWaitsForUnfinishedTasksAndReturnsAtOnceForFinishedOnes) {
    auto worker = spawn(main, []() -> Task<int> {
        co_await sleepFor(3s);
        co_return 7;
    }());
    std::vector<std::pair<int, Duration>> results;
    auto joiner = [](ManualRuntime* self, TaskHandle<int> h,
                     std::vector<std::pair<int, Duration>>* out) -> Task<void> {
        int v = co_await h.value();
        out->emplace_back(v, self->elapsed());
    };
    spawn(main, joiner(this, worker, &results));
    scheduler.advance(5s);
    spawn(main, joiner(this, worker, &results));
    scheduler.runUntilIdle();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0], std::make_pair(7, Duration(3s)));
    EXPECT_EQ(results[1], std::make_pair(7, Duration(5s)));
}

// The joiner is cancelled at 1 s but keeps waiting. `joined` stays -1 s until the worker ends at
// 10 s.
TEST_F(ManualRuntime, JoinIsNotCutShortByTheJoinersCancellation) {
    auto worker = spawn(main, []() -> Task<void> { co_await sleepFor(10s); }());
    Duration joined = -1s;
    auto joiner = spawn(main, [](ManualRuntime* self, TaskHandle<> w, Duration* joined) -> Task<void> {
        co_await w.join();
        *joined = self->elapsed();
    }(this, worker, &joined));
    scheduler.advance(1s);
    joiner.cancel();
    scheduler.advance(1s);
    EXPECT_EQ(joined, -1s);
    scheduler.advance(10s);
    EXPECT_EQ(joined, 10s);
}

// Copies of one handle are equal and distinct tasks are not. Default-constructed handles equal
// each other but no spawned task.
TEST_F(ManualRuntime, HandlesCompareByIdentity) {
    auto a = spawn(main, []() -> Task<void> { co_return; }());
    auto b = spawn(main, []() -> Task<void> { co_return; }());
    TaskHandle<> copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_NE(a, b);
    EXPECT_NE(TaskHandle<>(), a);
    EXPECT_EQ(TaskHandle<>(), TaskHandle<>());
}

// An actor with one operation that waits in the middle.
class Counter : public Actor {
  public:
    explicit Counter(Scheduler& s) : Actor(s, "counter") {}
    // While this operation sleeps, other calls may enter the actor. The next test shows "b"
    // beginning and ending inside "a"'s wait.
    Task<void> slowAppend(std::string tag, Duration wait) {
        co_await enter();
        log.push_back(tag + " begins");
        co_await sleepFor(wait);
        log.push_back(tag + " ends");
    }
    Task<const Executor*> whereAmI() {
        co_await enter();
        co_return &currentExecutor();
    }
    std::vector<std::string> log;
};

// "a" enters at 0 s and sleeps 10 s. "b" enters meanwhile and ends at 2 s, before "a" ends at 10
// s.
TEST_F(ManualRuntime, AnActorRunsOtherCallsWhileOneOfItsOperationsWaits) {
    Counter counter(scheduler);
    spawn(main, counter.slowAppend("a", 10s));
    spawn(main, counter.slowAppend("b", 2s));
    scheduler.advance(20s);
    EXPECT_EQ(counter.log, (std::vector<std::string>{"a begins", "b begins", "b ends", "a ends"}));
}

// `probe` checks both that the actor's operation ran on the actor's executor and that the caller
// resumed on `main` afterwards.
TEST_F(ManualRuntime, ACallIntoAnActorRunsThereAndReturnsToTheCallersExecutor) {
    Counter counter(scheduler);
    auto probe = [](Counter* c, Executor* main) -> Task<bool> {
        const Executor* inside = co_await c->whereAmI();
        bool back = &currentExecutor() == main;
        co_return inside == &c->executor() && back;
    };
    EXPECT_TRUE(runNow(scheduler, probe(&counter, &main)));

    // From a task on one actor into another, and back.
    auto other = scheduler.makeSerialExecutor("other");
    // The caller first moves to a serial executor. After the actor call it must be back on that
    // executor, not on `main`.
    auto fromOther = [](Counter* c, Executor* other) -> Task<bool> {
        co_await hopTo(*other);
        co_await c->whereAmI();
        co_return &currentExecutor() == other;
    };
    EXPECT_TRUE(runNow(scheduler, fromOther(&counter, other.get())));
}

// Two elements yielded before the consumer starts are kept and delivered in order. After `finish`,
// `next()` yields an empty optional, so the loop appends -1. A `yield` after `finish` adds
// nothing.
TEST_F(ManualRuntime, StreamBuffersEveryElementUntilTheConsumerTakesIt) {
    auto [stream, feed] = AsyncStream<int>::make();
    feed.yield(1);
    feed.yield(2);
    std::vector<int> got;
    auto consumer = spawn(main, [](AsyncStream<int>* s, std::vector<int>* got) -> Task<void> {
        while (auto v = co_await s->next())
            got->push_back(*v);
        got->push_back(-1);
    }(&stream, &got));
    scheduler.runUntilIdle();
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    feed.yield(3);
    feed.yield(4);
    feed.yield(5);
    scheduler.runUntilIdle();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5}));
    feed.finish();
    feed.yield(6); // after finish: ignored
    scheduler.runUntilIdle();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5, -1}));
    EXPECT_TRUE(consumer.done());
}

// Cancelling the consumer ends its `next()` wait with no element, so the loop exits and sets
// `ended`.
TEST_F(ManualRuntime, StreamEndsForACancelledConsumer) {
    auto [stream, feed] = AsyncStream<int>::make();
    bool ended = false;
    auto consumer = spawn(main, [](AsyncStream<int>* s, bool* ended) -> Task<void> {
        while (co_await s->next()) {
        }
        *ended = true;
    }(&stream, &ended));
    scheduler.runUntilIdle();
    consumer.cancel();
    scheduler.runUntilIdle();
    EXPECT_TRUE(ended);
    feed.yield(1); // nobody waits any more; nothing breaks
    scheduler.runUntilIdle();
}

// The producer thread is joined before the scheduler runs, so all 100 elements are buffered first.
// They must arrive complete and in order 0..99.
TEST_F(ManualRuntime, StreamAcceptsElementsFromOtherThreads) {
    auto [stream, feed] = AsyncStream<int>::make();
    std::vector<int> got;
    spawn(main, [](AsyncStream<int>* s, std::vector<int>* got) -> Task<void> {
        while (auto v = co_await s->next())
            got->push_back(*v);
    }(&stream, &got));
    scheduler.runUntilIdle();
    std::thread producer([feed = feed] {
        for (int i = 0; i < 100; ++i)
            feed.yield(i);
        feed.finish();
    });
    producer.join();
    scheduler.runUntilIdle();
    ASSERT_EQ(got.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(got[i], i);
}

// Cancelled at 1 s of its 2 s delay, the work never runs, even after 5 more seconds. A second job
// runs once at 2 s, and cancelling it afterwards changes nothing.
TEST_F(ManualRuntime, CancelledDelayedWorkNeverRuns) {
    int runs = 0;
    auto work = DelayedWork::schedule(main, 2s, [&] { ++runs; });
    scheduler.advance(1s);
    work.cancel();
    scheduler.advance(5s);
    EXPECT_EQ(runs, 0);

    auto replaced = DelayedWork::schedule(main, 2s, [&] { ++runs; });
    scheduler.advance(2s);
    EXPECT_EQ(runs, 1);
    replaced.cancel(); // after it ran: harmless
    EXPECT_EQ(runs, 1);
}

TEST_F(ManualRuntime, GroupWaitsForAllChildrenAndCancelsThemWithTheParent) {
    std::vector<std::pair<int, bool>> ends;
    auto child = [](int id, Duration d, std::vector<std::pair<int, bool>>* ends) -> Task<void> {
        co_await sleepFor(d);
        ends->emplace_back(id, isCancelled());
    };
    // A plain lambda that only builds and returns the `whenAll` task, so capturing `ends` by
    // reference is fine here. The children receive it as a parameter.
    auto group = [&](Duration a, Duration b) -> Task<void> {
        std::vector<Task<void>> children;
        children.push_back(child(1, a, &ends));
        children.push_back(child(2, b, &ends));
        return whenAll(std::move(children));
    };
    // Child 1 sleeps 3 s and child 2 sleeps 1 s. The group is unfinished at 2 s, done at 3 s, and
    // records child 2 before child 1.
    auto whole = spawn(main, group(3s, 1s));
    scheduler.advance(2s);
    EXPECT_FALSE(whole.done());
    scheduler.advance(1s);
    EXPECT_TRUE(whole.done());
    EXPECT_EQ(ends, (std::vector<std::pair<int, bool>>{{2, false}, {1, false}}));

    ends.clear();
    // Cancelled at 1 s, the group passes cancellation to both children. Their sleeps end at once,
    // and each sees `isCancelled()`, in list order.
    auto cancelled = spawn(main, group(30s, 40s));
    scheduler.advance(1s);
    cancelled.cancel();
    scheduler.runUntilIdle();
    EXPECT_TRUE(cancelled.done());
    EXPECT_EQ(ends, (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));
}

TEST_F(ManualRuntime, ALongLivedParentDoesNotCollectTheRemainsOfItsGroups) {
    // 100 passes of five 1 s children take 100 s. At 200 s the loop is in its hour-long sleep.
    auto loop = spawn(main, []() -> Task<void> {
        for (int pass = 0; pass < 100; ++pass) {
            std::vector<Task<void>> children;
            for (int i = 0; i < 5; ++i)
                children.push_back([]() -> Task<void> { co_await sleepFor(1s); }());
            co_await whenAll(std::move(children));
        }
        co_await sleepFor(1h);
    }());
    scheduler.advance(200s);
    EXPECT_FALSE(loop.done());
    // At most five linked children remain, not 500, so finished groups are unlinked from the
    // parent.
    EXPECT_LE(detail::TaskHandleAccess::context(loop)->linkedChildCount(), 5u);
    // Cancelling and draining ends the hour-long sleep, so no timer outlives the test.
    loop.cancel();
    scheduler.runUntilIdle();
}

TEST_F(ManualRuntime, DetachedWorkRunsInTheBackgroundAndIgnoresTheCallersCancellation) {
    struct Seen {
        const Executor* ranOn = nullptr;
        // Starts true, so reading false proves the work wrote it.
        bool workCancelled = true;
        int result = 0;
        const Executor* resumedOn = nullptr;
    } seen;
    auto caller = spawn(main, [](Seen* seen) -> Task<void> {
        seen->result = co_await runInBackground(Priority::userInitiated, [](Seen* seen) -> Task<int> {
            seen->ranOn = &currentExecutor();
            co_await sleepFor(10s);
            seen->workCancelled = isCancelled();
            co_return 5;
        }(seen));
        seen->resumedOn = &currentExecutor();
    }(&seen));
    // The work sleeps from 0 s to 10 s. The caller, cancelled at 1 s, is still waiting at 2 s and
    // done by 12 s.
    scheduler.advance(1s);
    caller.cancel();
    scheduler.advance(1s);
    EXPECT_FALSE(caller.done()); // the caller still waits for the result
    scheduler.advance(10s);
    EXPECT_TRUE(caller.done());
    // The work ran on the background executor of the requested priority, never saw the caller's
    // cancellation, and handed its result back to `main`.
    EXPECT_EQ(seen.ranOn, &scheduler.backgroundExecutor(Priority::userInitiated));
    EXPECT_FALSE(seen.workCancelled);
    EXPECT_EQ(seen.result, 5);
    EXPECT_EQ(seen.resumedOn, &main);
}

TEST_F(ManualRuntime, BlockingWorkReturnsItsResultToTheCaller) {
    auto result =
        runNow(scheduler, callInBackground(Priority::utility, [] { return std::string("listed"); }));
    EXPECT_EQ(result, "listed");
}

TEST_F(ManualRuntime, AWeakPeriodicLoopRunsEachIntervalWithoutHoldingItsObjectAndEndsWithIt) {
    struct Watch {
        ManualRuntime* test;
        std::vector<Duration> runs;
        void look() { runs.push_back(test->elapsed()); }
        Task<void> lookLater() {
            co_await sleepFor(1s);
            runs.push_back(test->elapsed());
        }
    };
    struct Case {
        const char* name;
        FirstRun first;
        bool asTask;
        // Each task run sleeps 1 s and the next interval counts from the end of the previous run:
        // runs end at 1 s, 11+1 = 12 s and 22+1 = 23 s.
        std::vector<Duration> runs; // by 25 s, an operation every 10 s
    };
    for (const Case& c : {Case{"plain, at once", FirstRun::now, false, {0s, 10s, 20s}},
                          Case{"plain, after an interval", FirstRun::afterInterval, false, {10s, 20s}},
                          Case{"a task, at once", FirstRun::now, true, {1s, 12s, 23s}}}) {
        SCOPED_TRACE(c.name);
        start = scheduler.now();
        auto watch = std::make_shared<Watch>(Watch{this, {}});
        std::weak_ptr<Watch> held = watch;
        // Both branches yield the same handle type, so the loop body is chosen by the case while
        // the checks stay shared.
        auto loop = c.asTask ? spawn(main, everyWhileAlive(held, 10s, &Watch::lookLater, c.first))
                             : spawn(main, everyWhileAlive(held, 10s, &Watch::look, c.first));
        scheduler.advance(25s);
        EXPECT_EQ(watch->runs, c.runs);
        // Between two runs nothing but its owner holds the object: with the owner gone, the loop ends
        // at its next turn and never runs again.
        watch.reset();
        // The loop holds only a weak reference between runs, so dropping `watch` frees the object
        // at once.
        EXPECT_TRUE(held.expired());
        scheduler.advance(20s);
        EXPECT_TRUE(loop.done());
    }
}

TEST_F(ManualRuntime, AWeakHoldDoesNothingOnceTheObjectIsGone) {
    struct Service {
        int pings = 0;
    };
    auto service = std::make_shared<Service>();
    // `withWeak` hands the body a strong pointer plus the extra arguments, so `pings` grows by the
    // 2 passed in.
    auto body = [](std::shared_ptr<Service> s, int n) -> Task<void> {
        s->pings += n;
        co_return;
    };
    spawn(main, withWeak(std::weak_ptr<Service>(service), body, 2));
    scheduler.runUntilIdle();
    EXPECT_EQ(service->pings, 2);

    // A member operation as the body: the object stays held while the operation waits, and no longer.
    struct Pinger {
        int* pings;
        Task<void> pingLater(int n) {
            co_await sleepFor(1s);
            *pings += n;
        }
    };
    int pinged = 0;
    auto pinger = std::make_shared<Pinger>(Pinger{&pinged});
    std::weak_ptr<Pinger> held = pinger;
    auto member = spawn(main, withWeak(held, &Pinger::pingLater, 3));
    scheduler.runUntilIdle();
    // The member task is mid-sleep, so its frame still holds the object after the owner lets go.
    pinger.reset();
    EXPECT_FALSE(held.expired());
    scheduler.advance(1s);
    EXPECT_TRUE(member.done());
    EXPECT_EQ(pinged, 3);
    // Once the operation finishes, its hold is released and the object goes.
    EXPECT_TRUE(held.expired());

    std::weak_ptr<Service> weak = service;
    // The object is gone before the task first runs, so the body never runs, yet the task still
    // completes.
    auto late = spawn(main, withWeak(weak, body, 1));
    service.reset();
    scheduler.runUntilIdle();
    EXPECT_TRUE(late.done());

    int calls = 0;
    auto alive = std::make_shared<Service>();
    // The callback runs while the object lives and is skipped after, so `calls` stays 1.
    auto callback = weakCallback(std::weak_ptr<Service>(alive), [&](Service&, int) { ++calls; });
    callback(1);
    alive.reset();
    callback(2);
    EXPECT_EQ(calls, 1);
}

// The resumer is parked in the test's optional, then resumed from another thread. Of the two
// values, only 3 reaches the task.
TEST_F(ManualRuntime, AResumerContinuesTheTaskOnceFromAnyThread) {
    int got = 0;
    std::optional<Resumer<int>> keep;
    spawn(main, [](std::optional<Resumer<int>>* keep, int* got) -> Task<void> {
        *got = co_await withResumer<int>([keep](Resumer<int> r) { keep->emplace(std::move(r)); });
    }(&keep, &got));
    scheduler.runUntilIdle();
    ASSERT_TRUE(keep.has_value());
    std::thread other([saved = &*keep] {
        saved->resume(3);
        saved->resume(4); // only the first counts
    });
    other.join();
    scheduler.runUntilIdle();
    EXPECT_EQ(got, 3);
}

// The loop hops between background and main executors forever, so the scheduler never goes idle.
// With the job cap at 1000, `runUntilIdle` throws instead of spinning.
TEST_F(ManualRuntime, RunawayLoopsStopWithAnError) {
    scheduler.maxJobsPerRun = 1000;
    spawn(main, []() -> Task<void> {
        for (;;) {
            co_await hopTo(currentScheduler().backgroundExecutor(Priority::utility));
            co_await hopTo(currentScheduler().mainExecutor());
        }
    }());
    EXPECT_THROW(scheduler.runUntilIdle(), std::runtime_error);
}

// The lines logged while it lives, with their arguments visible.
class LogLines final : public corvane::log::Sink {
  public:
    struct Line {
        corvane::log::Level level;
        std::string category;
        std::string text;
        // Defaulted equality lets whole vectors of lines be compared in expectations.
        friend bool operator==(const Line&, const Line&) = default;
    };
    LogLines() = default;
    void write(const corvane::log::Record& record) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({record.level, std::string(record.category), record.revealed});
    }
    std::vector<Line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

struct CapturedLog {
    // Declared before `previous` because its initialiser installs `lines`, which must already
    // exist.
    std::shared_ptr<LogLines> lines = std::make_shared<LogLines>();
    // `setSink` returns the sink it replaced, and the destructor puts that one back.
    std::shared_ptr<corvane::log::Sink> previous = corvane::log::setSink(lines);
    ~CapturedLog() { corvane::log::setSink(previous); }
};

Task<int> failAfter(Duration d, std::string what) {
    co_await sleepFor(d);
    throw std::runtime_error(what);
    co_return 0;
}

// An error is logged and reported only when it was never read through `value()`. A plain `join()`
// does not count as reading it, and no log line appears while the handle is still held.
TEST_F(ManualRuntime, AnErrorThatNobodyReadsIsLoggedWhenTheTaskGoesAway) {
    using corvane::log::Level;
    struct Case {
        const char* name;
        bool join;      // a task awaits join()
        bool readValue; // a task awaits value()
        bool fails;
        std::vector<LogLines::Line> logged;
        std::vector<std::string> reported;
    };
    const std::vector<Case> cases = {
        {"dropped handle",
         false,
         false,
         true,
         {{Level::error, "Runtime", "Unobserved error in a task on main: lost"}},
         {"a task on main threw, and nobody read it: lost"}},
        {"joined only",
         true,
         false,
         true,
         {{Level::error, "Runtime", "Unobserved error in a task on main: lost"}},
         {"a task on main threw, and nobody read it: lost"}},
        {"value read", false, true, true, {}, {}},
        {"no error", true, true, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        ExpectTaskErrors errors;
        {
            // Both branches are `Task<int>`. The failing task throws "lost" after 1 s, while
            // `answer()` finishes as soon as it runs.
            auto handle = spawn(main, c.fails ? failAfter(1s, "lost") : answer());
            if (c.join)
                spawn(main, [](TaskHandle<int> h) -> Task<void> { co_await h.join(); }(handle));
            if (c.readValue)
                spawn(main, [](TaskHandle<int> h) -> Task<void> {
                    try {
                        co_await h.value();
                    } catch (const std::runtime_error&) {
                    }
                }(handle));
            // By 1 s the task has ended, and any joiner or reader has already seen it.
            scheduler.advance(1s);
            EXPECT_TRUE(handle.done());
            // Nothing is said while somebody could still read it.
            EXPECT_EQ(log.lines->lines().size(), 0u);
        }
        // The handle's scope has closed, so draining now lets the task go and any unread error be
        // reported.
        scheduler.runUntilIdle();
        EXPECT_EQ(log.lines->lines(), c.logged);
        EXPECT_EQ(errors.descriptions(), c.reported);
    }
}

// The children fail at 2 s ("second") and 1 s ("first"), and the slow child ends at 3 s. The group
// rethrows "first", chosen by time, only at 3 s, after the slow child.
TEST_F(ManualRuntime, AGroupRethrowsItsFirstErrorOnceEveryChildHasFinished) {
    struct Seen {
        std::string error;
        Duration at{};
        bool slowChildDone = false;
    };
    auto seen = std::make_shared<Seen>();
    auto slow = [](std::shared_ptr<Seen> seen) -> Task<void> {
        co_await sleepFor(3s);
        seen->slowChildDone = true;
    };
    auto group = [](std::shared_ptr<Seen> seen, Task<void> a, Task<void> b, Task<void> c) -> Task<void> {
        const Instant begin = currentScheduler().clock().now();
        std::vector<Task<void>> children;
        children.push_back(std::move(a));
        children.push_back(std::move(b));
        children.push_back(std::move(c));
        try {
            co_await whenAll(std::move(children));
        } catch (const std::runtime_error& e) {
            seen->error = e.what();
        }
        seen->at = currentScheduler().clock().now() - begin;
    };
    auto fail = [](Duration d, std::string what) -> Task<void> { co_await failAfter(d, what); };
    ExpectTaskErrors errors;
    // Listed before the one that throws first, so that neither the list order nor the first join can
    // pass for the first error.
    spawn(main, group(seen, fail(2s, "second"), slow(seen), fail(1s, "first")));
    scheduler.advance(10s);
    EXPECT_EQ(seen->error, "first");
    EXPECT_EQ(seen->at, 3s);
    EXPECT_TRUE(seen->slowChildDone);
    // The later error has nobody to read it.
    EXPECT_EQ(errors.descriptions(),
              (std::vector<std::string>{"a task on main threw, and nobody read it: second"}));
}

// Holds the actor across its sleep, so `total` is read after other calls may have added to it.
class Accumulator : public Actor {
  public:
    explicit Accumulator(Scheduler& s) : Actor(s, "counter") {}
    Task<int> addAfter(Duration d, int n) {
        co_await enter();
        co_await sleepFor(d);
        total += n;
        co_return total;
    }
    int total = 0;
};

TEST_F(ManualRuntime, AMemberTaskKeepsItsActorAliveWhileItRunsAndNoLonger) {
    auto counter = std::make_shared<Accumulator>(scheduler);
    std::weak_ptr<Accumulator> weak = counter;
    // Both `added` and the via-function task's first step enter at 0 s. `added` is due at 2 s; the
    // other adds 3 at 1 s, then sleeps again and is also due at 2 s.
    auto added = spawnMember(main, counter, &Accumulator::addAfter, 2s, 5);
    auto addTwice = [](std::shared_ptr<Accumulator> self, int n) -> Task<int> {
        co_await self->addAfter(1s, n);
        co_return co_await self->addAfter(1s, n);
    };
    // `counter` is moved in, so from here only the two tasks keep the actor alive.
    auto viaFunction = spawnMember(main, std::move(counter), addTwice, 3);
    scheduler.advance(1s);
    EXPECT_FALSE(weak.expired());
    scheduler.advance(5s);
    ASSERT_TRUE(added.done());
    ASSERT_TRUE(viaFunction.done());
    // The handles are still held: the actor went with the tasks' frames.
    EXPECT_TRUE(weak.expired());
    // At 2 s both timers are due and `added`'s was set first, so it adds 5 to 3 = 8, then the
    // other adds 3 = 11.
    EXPECT_EQ(runNow(scheduler,
                     [](TaskHandle<int> a, TaskHandle<int> b) -> Task<std::pair<int, int>> {
                         co_return std::pair{co_await a.value(), co_await b.value()};
                     }(added, viaFunction)),
              (std::pair{8, 11}));
}

// A cancelled consumer leaves no trace in the stream: once its handle is dropped, its task context
// is freed.
TEST_F(ManualRuntime, ACancelledConsumerLeavesNothingOfItsTaskInTheStream) {
    auto [stream, feed] = AsyncStream<int>::make();
    auto consumer = spawn(main, [](AsyncStream<int>* s) -> Task<void> {
        while (co_await s->next()) {
        }
    }(&stream));
    scheduler.runUntilIdle();
    consumer.cancel();
    scheduler.runUntilIdle();
    ASSERT_TRUE(consumer.done());
    // Taken as a weak pointer so that the check sees whether anything besides the handle still
    // owns the context.
    std::weak_ptr<detail::TaskContext> task = detail::TaskHandleAccess::context(consumer);
    consumer = {};
    EXPECT_TRUE(task.expired());
    // With no consumer left, the yielded element finds nobody waiting.
    feed.yield(1);
    scheduler.runUntilIdle();
}

} // namespace

// ---- task scopes

namespace {

// Sleeps, starting a child task that sleeps as well; counts what ran to its end.
Task<void> sleeper(Duration duration, std::shared_ptr<int> ended) {
    co_await sleepFor(duration);
    // Only a sleep that ran its full length counts; a cancelled one does not.
    if (!isCancelled())
        ++*ended;
}
Task<void> parentSleeper(std::shared_ptr<int> ended, std::shared_ptr<bool> childStarted) {
    auto& executor = currentExecutor();
    // Spawned without naming a scope, yet the scope test counts this child in the parent's scope.
    spawn(executor, sleeper(1h, ended));
    *childStarted = true;
    co_await sleepFor(1h);
    if (!isCancelled())
        ++*ended;
}
// Holds `held` until a platform callback resumes it; cancellation cannot end that wait.
Task<void> inPlatformCall(std::shared_ptr<int> held, std::shared_ptr<std::optional<Resumer<>>> resumer) {
    // Parks the resumer in the shared slot. A plain `withResumer` wait is not ended by
    // cancellation, only by `resume()`.
    auto park = [resumer](Resumer<> r) { resumer->emplace(std::move(r)); };
    co_await withResumer(std::move(park));
    ++*held;
}

} // namespace

// Closing the scope cancels parent and child alike. Both hour-long sleeps end at once, so nothing
// counts as ended and the clock stays at zero.
TEST_F(ManualRuntime, AScopeHoldsItsTasksAndTheirsAndClosingItEndsThemAll) {
    auto scope = TaskScope::make();
    auto ended = std::make_shared<int>(0);
    auto childStarted = std::make_shared<bool>(false);
    auto parent = spawn(*scope, main, parentSleeper(ended, childStarted));
    scheduler.runUntilIdle();
    ASSERT_TRUE(*childStarted);
    // The child a task of the scope started belongs to it as well.
    EXPECT_EQ(scope->runningCount(), 2u);

    scope->close();
    scheduler.runUntilIdle();
    EXPECT_TRUE(scope->empty());
    EXPECT_TRUE(parent.done());
    EXPECT_EQ(*ended, 0);
    EXPECT_EQ(elapsed(), Duration::zero());
}

TEST_F(ManualRuntime, ATaskStartedInAClosedScopeNeverRunsAndReportsNothing) {
    auto scope = TaskScope::make();
    scope->close();
    auto ran = std::make_shared<bool>(false);
    auto body = [](std::shared_ptr<bool> ran) -> Task<int> {
        *ran = true;
        co_return 1;
    };
    auto handle = spawn(*scope, main, body(ran));
    scheduler.runUntilIdle();
    // A task spawned into a closed scope is done at once without running its body.
    EXPECT_TRUE(handle.done());
    EXPECT_FALSE(*ran);
    EXPECT_TRUE(scope->empty());
    // Its frame went at once: what its parameters held is released.
    EXPECT_EQ(ran.use_count(), 1);
    // Asked for, its outcome says why; nobody asking is no error (the test's handler would fail it).
    auto read = [](TaskHandle<int> handle) -> Task<bool> {
        try {
            co_await handle.value();
        } catch (const NotStartedError&) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(runNow(scheduler, read(handle)));
    // A second such task with its handle dropped must pass without a reported error.
    spawn(*scope, main, body(ran));
}

TEST_F(ManualRuntime, AScopeWaitsForAWaitCancellationCannotEndAndNamesIt) {
    auto scope = TaskScope::make();
    auto held = std::make_shared<int>(0);
    auto resumer = std::make_shared<std::optional<Resumer<>>>();
    spawn(*scope, main, inPlatformCall(held, resumer));
    scheduler.runUntilIdle();
    scope->close();
    scheduler.runUntilIdle();
    // Closing could not end the platform wait, so the task is still counted as running.
    ASSERT_EQ(scope->runningCount(), 1u);
    const auto running = scope->describeRunning();
    ASSERT_EQ(running.size(), 1u);
    // The description says it is waiting and names the coroutine, to show what holds the scope
    // open.
    EXPECT_NE(running.front().find("waiting for"), std::string::npos) << running.front();
    EXPECT_NE(running.front().find("inPlatformCall"), std::string::npos) << running.front();

    (*resumer)->resume();
    scheduler.runUntilIdle();
    EXPECT_EQ(*held, 1);
    EXPECT_TRUE(scope->empty());
}

// `runNext` runs one step within the horizon. The start is due now; the 10 s timer is beyond a 5 s
// horizon, so that call returns false and leaves the clock at zero. A 10 s horizon reaches it and
// moves the clock to 10 s.
TEST_F(ManualRuntime, RunNextStepsOneResumptionAtATimeMovingTheClockWithinTheHorizon) {
    auto ended = std::make_shared<int>(0);
    spawn(main, sleeper(10s, ended));
    EXPECT_TRUE(scheduler.runNext(Duration::zero())); // the task starts and sleeps
    EXPECT_FALSE(scheduler.runNext(5s));              // its timer is further away
    EXPECT_EQ(elapsed(), Duration::zero());
    EXPECT_TRUE(scheduler.runNext(10s));
    EXPECT_EQ(elapsed(), 10s);
    scheduler.runUntilIdle();
    EXPECT_EQ(*ended, 1);
}

namespace {
// An operation that ends only through its callback; calling it off makes it report at once.
Task<int> callableOff(std::shared_ptr<std::optional<Resumer<int>>> pending, std::shared_ptr<int> calledOff) {
    // `begin` parks the resumer. `callOff` counts each call and, if a resumer is parked, ends the
    // operation with -1.
    auto begin = [pending](Resumer<int> resumer) { pending->emplace(std::move(resumer)); };
    auto callOff = [pending, calledOff] {
        ++*calledOff;
        if (*pending)
            (*pending)->resume(-1);
    };
    co_return co_await withResumerCancellable<int>(std::move(begin), std::move(callOff));
}
} // namespace

// Cancelling calls the operation off once, and the task's value becomes the -1 its callback
// reported.
TEST_F(ManualRuntime, ACancellationCallsOffAnOperationThatThenReportsThroughItsCallback) {
    auto pending = std::make_shared<std::optional<Resumer<int>>>();
    auto calledOff = std::make_shared<int>(0);
    auto task = spawn(main, callableOff(pending, calledOff));
    scheduler.runUntilIdle();
    ASSERT_FALSE(task.done());
    task.cancel();
    scheduler.runUntilIdle();
    EXPECT_TRUE(task.done());
    EXPECT_EQ(*calledOff, 1);
    EXPECT_EQ(runNow(scheduler, [](TaskHandle<int> t) -> Task<int> { co_return co_await t.value(); }(task)),
              -1);

    // Ended by its callback first, the operation is never called off.
    auto second = spawn(main, callableOff(pending, calledOff));
    scheduler.runUntilIdle();
    (*pending)->resume(7);
    scheduler.runUntilIdle();
    // The task already finished with 7, so cancelling it does not call the operation off, and the
    // count stays 1.
    second.cancel();
    scheduler.runUntilIdle();
    EXPECT_EQ(*calledOff, 1);
}
