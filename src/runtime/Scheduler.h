#pragma once

#include "runtime/Clock.h"
#include "runtime/Executor.h"

#include <memory>
#include <string>

namespace corvane::runtime {

// Everything a task needs from its environment: the clock and the executors.
// Production uses ThreadedScheduler; tests use ManualScheduler.
class Scheduler {
  public:
    virtual ~Scheduler() = default;
    virtual Clock& clock() = 0;
    // The main thread (the Qt event loop in the app).
    virtual Executor& mainExecutor() = 0;
    // Background work that may block (mounts, forced unmounts, listings, Finder scripts).
    virtual Executor& backgroundExecutor(Priority priority) = 0;
    // A new serial executor for one actor.
    virtual std::unique_ptr<Executor> makeSerialExecutor(std::string name) = 0;
};

} // namespace corvane::runtime
