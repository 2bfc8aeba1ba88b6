#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::runtime {

// An error that a spawned task threw and that nobody read with `value()` before the task's state went
// away is logged at error level on the "Runtime" category; a fire-and-forget loop that ends by a throw
// must never end silently. The handler is called after the line is logged, with the same description;
// tests install one that fails the running test. Returns the handler it replaces.
using UnobservedErrorHandler = std::function<void(const std::string& description)>;
UnobservedErrorHandler setUnobservedErrorHandler(UnobservedErrorHandler handler);

namespace detail {
// What an error says of itself: the exception's text, or that it is not a standard exception.
std::string describe(const std::exception_ptr& error);
// Logs an error that nobody will read, thrown by a task that ran on the executor named `executor`.
void reportUnobservedError(const std::exception_ptr& error, std::string_view executor);
} // namespace detail

} // namespace corvane::runtime
