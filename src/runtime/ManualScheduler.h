#pragma once

#include "runtime/Scheduler.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace corvane::runtime {

// The test scheduler: a manual clock, and every executor (main, actors, background) run on the calling
// thread, one job at a time, in a fixed order: by due time, then by posting order. Nothing runs until
// the test calls runUntilIdle() or advance(). Jobs may be posted from any thread.
class ManualScheduler final : public Scheduler, private Clock {
  public:
    // `wallStart` is the wall-clock time at the start of the manual clock.
    explicit ManualScheduler(WallTime wallStart = WallTime(std::chrono::seconds(1'800'000'000)));
    ~ManualScheduler() override;

    Clock& clock() override { return *this; }
    Executor& mainExecutor() override { return *main_; }
    Executor& backgroundExecutor(Priority priority) override;
    std::unique_ptr<Executor> makeSerialExecutor(std::string name) override;

    Instant now() const override;
    WallTime wallNow() const override;

    // Runs every job that is due now, including those they post for now. Returns the number run.
    std::size_t runUntilIdle();
    // Moves the clock forward by `d`, running every job that falls due on the way at its due time.
    std::size_t advance(Duration d);
    std::size_t advanceTo(Instant target);
    // Runs until nothing is left at all, moving the clock as far as needed (at most `limit` ahead).
    std::size_t runUntilQuiet(Duration limit);

    // Runs the one earliest waiting job, moving the clock to its due time, if that is at most `horizon`
    // ahead; whether one ran. Steps through interleavings one resumption at a time.
    bool runNext(Duration horizon);

    // Jobs and timers waiting, due or not.
    std::size_t pendingCount() const;
    // The due time of the earliest waiting job, if any.
    std::optional<Instant> nextDue() const;

    // A runaway loop (a job that keeps posting jobs due now) stops a test with an error after this many.
    std::size_t maxJobsPerRun = 1'000'000;

  private:
    TimerId scheduleAt(Instant due, Executor& executor, Job job) override;
    void cancelTimer(TimerId id) override;
    bool runOne(Instant upTo);
    std::size_t runWhileDue(Instant upTo);

    class ManualExecutor;
    using Key = std::pair<Instant, std::uint64_t>;

    mutable std::mutex mutex_;
    Instant now_{};
    WallTime wallStart_;
    std::uint64_t sequence_ = 0;
    std::map<Key, Job> queue_;
    std::unordered_map<TimerId, Key> timers_;
    std::unique_ptr<Executor> main_;
    std::unique_ptr<Executor> background_;
};

} // namespace corvane::runtime
