#pragma once

#include "runtime/ManualScheduler.h"
#include "runtime/Spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace corvane::test {

// Runs `task` on the main executor of a manual scheduler until nothing more is due now and returns
// its result; throws when the task is still waiting for something.
template <class T> T runNow(runtime::ManualScheduler& scheduler, runtime::Task<T> task) {
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    runtime::spawn(scheduler.mainExecutor(),
                   [](runtime::Task<T> task, std::shared_ptr<Outcome> out) -> runtime::Task<void> {
                       try {
                           if constexpr (std::is_void_v<T>) {
                               co_await std::move(task);
                               out->value.emplace(true);
                           } else {
                               out->value.emplace(co_await std::move(task));
                           }
                       } catch (...) {
                           out->error = std::current_exception();
                       }
                   }(std::move(task), outcome));
    scheduler.runUntilIdle();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if (!outcome->value)
        throw std::logic_error("task did not finish without the clock moving");
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

// Starts `task` on `executor` of a threaded scheduler and returns a future of its result.
template <class T> std::future<T> startThreaded(runtime::Executor& executor, runtime::Task<T> task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    runtime::spawn(
        executor, [](runtime::Task<T> task, std::shared_ptr<std::promise<T>> promise) -> runtime::Task<void> {
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await std::move(task);
                    promise->set_value();
                } else {
                    promise->set_value(co_await std::move(task));
                }
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        }(std::move(task), promise));
    return future;
}

} // namespace corvane::test
