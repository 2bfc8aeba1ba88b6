/*
 * Runs every executor's jobs on the calling thread, in virtual time. Timers and posted jobs share
 * one map ordered by due time, then by posting sequence, and a second map finds a timer's key by
 * its id. runOne takes the earliest job that is due, moves the clock forward to that job's time
 * and runs it with the lock released. The other run methods loop over runOne.
 */
#include "runtime/ManualScheduler.h"

#include <stdexcept>
#include <vector>

namespace corvane::runtime {

class ManualScheduler::ManualExecutor final : public Executor {
  public:
    ManualExecutor(ManualScheduler& owner, std::string name) : owner_(owner), name_(std::move(name)) {}
    // A post is a timer due at the current virtual time, so it runs after the jobs already waiting
    // for that instant; the executor argument of scheduleAt is not used.
    void post(Job job) override { owner_.scheduleAt(owner_.now(), *this, std::move(job)); }
    Scheduler& scheduler() override { return owner_; }
    const std::string& name() const override { return name_; }

  private:
    ManualScheduler& owner_;
    std::string name_;
};

ManualScheduler::ManualScheduler(WallTime wallStart)
    : wallStart_(wallStart), main_(std::make_unique<ManualExecutor>(*this, "main")),
      background_(std::make_unique<ManualExecutor>(*this, "background")) {}

ManualScheduler::~ManualScheduler() {
    // Dropping the jobs releases the tasks waiting in them; their frames are torn down here.
    std::map<Key, Job> queue;
    {
        std::lock_guard lock(mutex_);
        // Jobs are swapped out under the lock and destroyed after it is released, so frames torn
        // down by the clear do not run while mutex_ is held.
        queue.swap(queue_);
        timers_.clear();
    }
    queue.clear();
}

Executor& ManualScheduler::backgroundExecutor(Priority) {
    return *background_;
}

std::unique_ptr<Executor> ManualScheduler::makeSerialExecutor(std::string name) {
    return std::make_unique<ManualExecutor>(*this, std::move(name));
}

Instant ManualScheduler::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

WallTime ManualScheduler::wallNow() const {
    std::lock_guard lock(mutex_);
    return wallStart_ + std::chrono::duration_cast<WallTime::duration>(now_.time_since_epoch());
}

TimerId ManualScheduler::scheduleAt(Instant due, Executor&, Job job) {
    std::lock_guard lock(mutex_);
    // The sequence sets the order between equal due times and also serves as the TimerId. For
    // example, two jobs due at 5 s with sequences 3 and 4 run 3 first. The first id issued is 1.
    Key key{due, ++sequence_};
    queue_.emplace(key, std::move(job));
    timers_.emplace(key.second, key);
    return key.second;
}

void ManualScheduler::cancelTimer(TimerId id) {
    // Declared before the lock_guard, so the dropped job is destroyed after the lock is released.
    Job dropped;
    std::lock_guard lock(mutex_);
    auto it = timers_.find(id);
    // An id that is unknown or has already fired is ignored.
    if (it == timers_.end())
        return;
    auto job = queue_.find(it->second);
    if (job != queue_.end()) {
        dropped = std::move(job->second);
        queue_.erase(job);
    }
    timers_.erase(it);
}

bool ManualScheduler::runOne(Instant upTo) {
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || queue_.begin()->first.first > upTo)
            return false;
        auto it = queue_.begin();
        // The clock never moves backward, and a job due at the current instant leaves it
        // unchanged.
        if (it->first.first > now_)
            now_ = it->first.first;
        // Removing the id means a later cancelTimer of a timer that has fired does nothing.
        timers_.erase(it->first.second);
        job = std::move(it->second);
        queue_.erase(it);
    }
    // Running outside the lock lets the job post or cancel other jobs.
    job();
    return true;
}

bool ManualScheduler::runNext(Duration horizon) {
    return runOne(now() + horizon);
}

std::size_t ManualScheduler::runWhileDue(Instant upTo) {
    std::size_t count = 0;
    while (runOne(upTo)) {
        // The check comes after the job has run: with the limit at 1,000,000, the 1,000,001st job
        // still runs, and then the error is thrown.
        if (++count > maxJobsPerRun)
            throw std::runtime_error("ManualScheduler: runaway job loop");
    }
    return count;
}

std::size_t ManualScheduler::runUntilIdle() {
    return runWhileDue(now());
}

std::size_t ManualScheduler::advance(Duration d) {
    return advanceTo(now() + d);
}

std::size_t ManualScheduler::advanceTo(Instant target) {
    std::size_t count = runWhileDue(target);
    std::lock_guard lock(mutex_);
    // The clock reaches the target even when nothing was due. For example, advance(10 s) from 0
    // with one job at 3 s runs that job at 3 s and then sets the clock to 10 s.
    if (target > now_)
        now_ = target;
    return count;
}

std::size_t ManualScheduler::runUntilQuiet(Duration limit) {
    Instant end = now() + limit;
    // Unlike advanceTo, this leaves the clock at the due time of the last job it ran, not at
    // `end`.
    std::size_t count = runWhileDue(end);
    return count;
}

std::size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::optional<Instant> ManualScheduler::nextDue() const {
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        return std::nullopt;
    return queue_.begin()->first.first;
}

} // namespace corvane::runtime
