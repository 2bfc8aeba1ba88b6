/*
 * Keeps one process-wide handler for unobserved task errors behind a mutex. Such errors are always
 * logged first, and then a copy of the handler is called.
 */
#include "runtime/Errors.h"

#include "base/Log.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace corvane::runtime {

namespace {
std::mutex handlerMutex;
UnobservedErrorHandler& currentHandler() {
    static UnobservedErrorHandler handler;
    return handler;
}
const log::Logger& runtimeLogger() {
    static const log::Logger logger("Runtime");
    return logger;
}
} // namespace

UnobservedErrorHandler setUnobservedErrorHandler(UnobservedErrorHandler handler) {
    std::lock_guard lock(handlerMutex);
    // The swap leaves the previous handler in the parameter, which is what gets returned.
    std::swap(currentHandler(), handler);
    return handler;
}

namespace detail {

std::string describe(const std::exception_ptr& error) {
    // The error is rethrown only to learn its type: a std::exception gives its what() text.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

void reportUnobservedError(const std::exception_ptr& error, std::string_view executor) {
    const std::string what = describe(error);
    // The text of an exception may quote anything (a path, a server's answer): private in the log.
    runtimeLogger().error("Unobserved error in a task on %{public}s: %s", executor, what);
    UnobservedErrorHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        // The handler is copied under the lock but called after the lock is released, so a handler
        // that installs another handler does not block on the mutex.
        handler = currentHandler();
    }
    if (handler)
        handler("a task on " + std::string(executor) + " threw, and nobody read it: " + what);
}

} // namespace detail

} // namespace corvane::runtime
