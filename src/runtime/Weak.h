#pragma once

#include "runtime/Task.h"

#include <functional>
#include <memory>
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

// A callback that holds `object` weakly and does nothing once it is gone: it runs `f` on the object and
// the arguments as std::invoke does (a member function, or a function that takes the object first).
template <class T, class F> auto weakCallback(std::weak_ptr<T> object, F f) {
    return [object = std::move(object), f = std::move(f)](auto&&... args) {
        if (auto strong = object.lock())
            std::invoke(f, *strong, std::forward<decltype(args)>(args)...);
    };
}

} // namespace corvane::runtime
