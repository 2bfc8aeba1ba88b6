#pragma once

#include "runtime/Clock.h"
#include "runtime/Executor.h"
#include "runtime/Time.h"

#include <atomic>
#include <memory>

namespace corvane::runtime {

// A cancellable delayed work item on an executor (a debounce). Once cancelled, an item that has not
// started never runs. Cancelling from the item's own executor is free of races.
class DelayedWork {
  public:
    DelayedWork() = default;
    static DelayedWork schedule(Executor& executor, Duration delay, Job job);
    void cancel();
    bool isCancelled() const { return state_ && state_->cancelled.load(); }

  private:
    struct State {
        Clock* clock = nullptr;
        std::atomic<bool> cancelled{false};
        std::atomic<TimerId> timer{0};
    };
    std::shared_ptr<State> state_;
};

} // namespace corvane::runtime
