/*
 * Schedules a job through the executor's clock and lets it be called off through a state shared by
 * the handle and the timer job.
 */
#include "runtime/DelayedWork.h"

#include "runtime/Scheduler.h"

namespace corvane::runtime {

DelayedWork DelayedWork::schedule(Executor& executor, Duration delay, Job job) {
    DelayedWork work;
    work.state_ = std::make_shared<State>();
    Clock& clock = executor.scheduler().clock();
    work.state_->clock = &clock;
    work.state_->timer =
        clock.scheduleAt(clock.now() + delay, executor, [state = work.state_, job = std::move(job)] {
            // Checked when the timer fires, so a cancel that comes too late to stop the timer
            // still keeps the job from running.
            if (!state->cancelled.load())
                job();
        });
    return work;
}

void DelayedWork::cancel() {
    // The exchange makes only the first cancel reach the clock, and a default-constructed handle
    // has no state and does nothing.
    if (!state_ || state_->cancelled.exchange(true))
        return;
    state_->clock->cancelTimer(state_->timer.load());
}

} // namespace corvane::runtime
