#pragma once

#include "runtime/Task.h"
#include "runtime/Time.h"
#include "runtime/Wait.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvane::runtime {

// A task body that holds `object` weakly: it runs `body` on the object and the arguments (as std::invoke
// does: a member operation, or a function that takes the shared_ptr first) only if the object still
// exists when the task gets there, and holds it only for that call. A function body gets the shared_ptr
// and the arguments by value, so that it can be a coroutine without captures.
template <class T, class F, class... Args>
Task<void> withWeak(std::weak_ptr<T> object, F body, Args... args) {
    auto strong = object.lock();
    if (!strong)
        co_return;
    co_await std::invoke(body, std::move(strong), std::move(args)...);
}

// When a periodic loop first runs its operation.
enum class FirstRun { now, afterInterval };

// A periodic loop that holds `object` weakly: every `interval` it runs `op` on the object (a member
// operation, plain or a task, as std::invoke calls it), holding the object only for that call. It ends
// once the object has gone or the task is cancelled, so the loop never keeps its object alive.
template <class T, class Op>
Task<void> everyWhileAlive(std::weak_ptr<T> object, Duration interval, Op op,
                           FirstRun first = FirstRun::now) {
    if (first == FirstRun::afterInterval)
        co_await sleepFor(interval);
    for (;;) {
        if (isCancelled())
            co_return;
        {
            auto strong = object.lock();
            if (!strong)
                co_return;
            if constexpr (std::is_void_v<std::invoke_result_t<Op, T&>>)
                std::invoke(op, *strong);
            else
                co_await std::invoke(op, *strong);
        }
        co_await sleepFor(interval);
    }
}

// A callback that holds `object` weakly and does nothing once it is gone: it runs `f` on the object and
// the arguments as std::invoke does (a member function, or a function that takes the object first).
template <class T, class F> auto weakCallback(std::weak_ptr<T> object, F f) {
    return [object = std::move(object), f = std::move(f)](auto&&... args) {
        if (auto strong = object.lock())
            std::invoke(f, *strong, std::forward<decltype(args)>(args)...);
    };
}

} // namespace corvane::runtime
