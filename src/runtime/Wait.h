#pragma once

#include "runtime/Cancellation.h"
#include "runtime/Scheduler.h"
#include "runtime/TaskContext.h"
#include "runtime/Time.h"

#include <coroutine>

namespace corvane::runtime {

namespace detail {
// Suspends `h` until `due` on the task's clock, or until the task is cancelled. Returns false (do not
// suspend) when the task is already cancelled.
bool suspendUntil(Instant due, std::coroutine_handle<> h);
bool suspendFor(Duration duration, std::coroutine_handle<> h);
} // namespace detail

// Sleeps on the injected continuous clock. Cancellation ends the sleep early and is not an error; in a
// cancelled task the sleep ends at once. Test isCancelled() afterwards.
struct [[nodiscard]] SleepUntil {
    Instant due;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) { return detail::suspendUntil(due, h); }
    void await_resume() const noexcept {}
};
struct [[nodiscard]] SleepFor {
    Duration duration;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) { return detail::suspendFor(duration, h); }
    void await_resume() const noexcept {}
};
inline SleepUntil sleepUntil(Instant due) {
    return {due};
}
inline SleepFor sleepFor(Duration duration) {
    return {duration};
}

// Moves the running task onto `target` (no suspension when it is already there).
struct [[nodiscard]] HopTo {
    Executor* target;
    bool await_ready() const noexcept {
        auto* context = detail::currentContext();
        return context && &context->executor() == target;
    }
    void await_suspend(std::coroutine_handle<> h) const { detail::requireContext().resumeOn(*target, h); }
    void await_resume() const noexcept {}
};
inline HopTo hopTo(Executor& target) {
    return {&target};
}

// The running task's scheduler and executor; throw std::logic_error outside a task.
inline Scheduler& currentScheduler() {
    return detail::requireContext().scheduler();
}
inline Executor& currentExecutor() {
    return detail::requireContext().executor();
}

} // namespace corvane::runtime
