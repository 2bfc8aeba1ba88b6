#pragma once

#include "runtime/Task.h"

#include <memory>

namespace corvane::services_detail {

// Runs `body` while keeping `owner` alive: the body of a task that holds its object strongly.
template <class Owner> runtime::Task<void> holding(std::shared_ptr<Owner> owner, runtime::Task<void> body) {
    co_await std::move(body);
    owner.reset();
}

} // namespace corvane::services_detail
