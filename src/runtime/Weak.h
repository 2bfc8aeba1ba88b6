#pragma once

#include "runtime/Task.h"

#include <memory>
#include <utility>

namespace corvane::runtime {

// A task body that holds `object` weakly: it runs `body(object)` only if the object still exists when
// the task gets there, and holds it only for that call.
template <class T, class F> Task<void> withWeak(std::weak_ptr<T> object, F body) {
    auto strong = object.lock();
    if (!strong)
        co_return;
    co_await body(*strong);
}

// A callback that holds `object` weakly and does nothing once it is gone.
template <class T, class F> auto weakCallback(std::weak_ptr<T> object, F f) {
    return [object = std::move(object), f = std::move(f)](auto&&... args) {
        if (auto strong = object.lock())
            f(*strong, std::forward<decltype(args)>(args)...);
    };
}

} // namespace corvane::runtime
