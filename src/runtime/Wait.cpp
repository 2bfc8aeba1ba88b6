#include "runtime/Wait.h"

#include "runtime/Spawn.h"

#include <memory>
#include <mutex>
#include <optional>

namespace corvane::runtime::detail {

namespace {

// The timer of a wait that an event may end early (a cancellation, a joined task finishing), from
// another thread, even before the wait has set its timer. Whichever of the two comes second withdraws
// the timer, so that no wait leaves one behind and the task resumes only once it is gone.
class WaitTimer {
  public:
    // Called by the event that ended the wait, once it has claimed the waker. True when the timer was
    // set and is now withdrawn: the caller resumes the task. False when it is not set yet: the wait
    // withdraws it itself and goes on without suspending.
    bool endEarly(Clock& clock) {
        std::optional<TimerId> set;
        {
            std::lock_guard lock(mutex_);
            endedEarly_ = true;
            set = id_;
        }
        if (!set)
            return false;
        clock.cancelTimer(*set);
        return true;
    }

    // Called by the wait once its timer is set. False when the wait has already ended: the timer is
    // withdrawn, and the task must not suspend.
    bool keep(Clock& clock, TimerId id) {
        {
            std::lock_guard lock(mutex_);
            if (!endedEarly_) {
                id_ = id;
                return true;
            }
        }
        clock.cancelTimer(id);
        return false;
    }

  private:
    std::mutex mutex_;
    std::optional<TimerId> id_;
    bool endedEarly_ = false;
};

} // namespace

bool suspendUntil(Instant due, std::coroutine_handle<> h) {
    auto& context = requireContext();
    auto waker = std::make_shared<Waker>(context.shared_from_this(), h);
    Clock& clock = context.scheduler().clock();
    auto timer = std::make_shared<WaitTimer>();
    std::weak_ptr<Waker> weak = waker;
    bool waiting = context.installCancelHook([weak, &clock, timer] {
        if (auto w = weak.lock(); w && w->claim() && timer->endEarly(clock))
            w->post();
    });
    if (!waiting)
        return false;
    // From here on the coroutine may be resumed on another thread: touch nothing but locals.
    return timer->keep(clock, clock.scheduleAt(due, waker->executor(), [waker] {
        if (waker->claim())
            waker->resumeInline();
    }));
}

bool JoinUntilAwaiter::await_suspend(std::coroutine_handle<> h) {
    // Once the joiner is added the task may resume on another thread: only locals from there on.
    const Instant due = deadline;
    auto& context = requireContext();
    auto waker = std::make_shared<Waker>(context.shared_from_this(), h);
    Clock& clock = context.scheduler().clock();
    auto timer = std::make_shared<WaitTimer>();
    std::weak_ptr<Waker> weak = waker;
    bool pending = target->addJoiner([weak, &clock, timer] {
        if (auto w = weak.lock(); w && w->claim() && timer->endEarly(clock))
            w->post();
    });
    if (!pending)
        return false;
    // The timer holds the waker; the completion only reaches it while the wait lasts.
    return timer->keep(clock, clock.scheduleAt(due, waker->executor(), [waker] {
        if (waker->claim())
            waker->resumeInline();
    }));
}

bool suspendFor(Duration duration, std::coroutine_handle<> h) {
    return suspendUntil(requireContext().scheduler().clock().now() + duration, h);
}

} // namespace corvane::runtime::detail
