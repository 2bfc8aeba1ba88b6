#include "runtime/Wait.h"

#include "runtime/Spawn.h"

#include <atomic>
#include <memory>

namespace corvane::runtime::detail {

bool suspendUntil(Instant due, std::coroutine_handle<> h) {
    auto& context = requireContext();
    auto waker = std::make_shared<Waker>(context.shared_from_this(), h);
    Clock& clock = context.scheduler().clock();
    auto timer = std::make_shared<std::atomic<TimerId>>(0);
    if (!wakeOnCancel(waker, [&clock, timer] { clock.cancelTimer(timer->load()); }))
        return false;
    // From here on the coroutine may be resumed on another thread: touch nothing but locals.
    timer->store(clock.scheduleAt(due, waker->executor(), [waker] {
        if (waker->claim())
            waker->resumeInline();
    }));
    return true;
}

bool JoinUntilAwaiter::await_suspend(std::coroutine_handle<> h) {
    // Once the joiner is added the task may resume on another thread: only locals from there on.
    const Instant due = deadline;
    auto& context = requireContext();
    auto waker = std::make_shared<Waker>(context.shared_from_this(), h);
    Clock& clock = context.scheduler().clock();
    auto timer = std::make_shared<std::atomic<TimerId>>(0);
    std::weak_ptr<Waker> weak = waker;
    bool pending = target->addJoiner([weak, &clock, timer] {
        if (auto w = weak.lock(); w && w->claim()) {
            clock.cancelTimer(timer->load());
            w->post();
        }
    });
    if (!pending)
        return false;
    // The timer holds the waker; the completion only reaches it while the wait lasts.
    timer->store(clock.scheduleAt(due, waker->executor(), [waker] {
        if (waker->claim())
            waker->resumeInline();
    }));
    return true;
}

bool suspendFor(Duration duration, std::coroutine_handle<> h) {
    return suspendUntil(requireContext().scheduler().clock().now() + duration, h);
}

} // namespace corvane::runtime::detail
