#pragma once

#include "runtime/Executor.h"
#include "runtime/Time.h"

#include <cstdint>

namespace corvane::runtime {

using TimerId = std::uint64_t;

// The injected source of time: the continuous clock, the wall clock and timers on the continuous clock.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual Instant now() const = 0;
    virtual WallTime wallNow() const = 0;
    // Posts `job` onto `executor` once `due` has passed. Never runs the job inline.
    virtual TimerId scheduleAt(Instant due, Executor& executor, Job job) = 0;
    // A cancelled timer that has not fired never fires.
    virtual void cancelTimer(TimerId id) = 0;
};

} // namespace corvane::runtime
