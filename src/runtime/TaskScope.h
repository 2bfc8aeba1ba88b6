#pragma once

#include "runtime/TaskContext.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::runtime {

// What a task started in a closed scope holds as its error: it never ran. Nobody needs to read it, so
// it is not reported when nobody does.
class NotStartedError : public std::runtime_error {
  public:
    NotStartedError() : std::runtime_error("not started: its owner is shutting down") {}
};

// The tasks an owner started and that end before it goes. A task started in a scope (spawn with the
// scope, or any spawn made by a task of the scope) belongs to it until it finishes. Closing the scope
// cancels every task it holds, and a task started in it from then on never runs: so an owner that
// closes its scope and waits until it is empty knows that none of its tasks will resume afterwards, and
// may release what they use. Thread-safe.
class TaskScope : public std::enable_shared_from_this<TaskScope> {
  public:
    static std::shared_ptr<TaskScope> make() { return std::make_shared<TaskScope>(PrivateTag{}); }

    // Cancels every task of the scope; no task started in it from now on runs.
    void close();
    bool isClosed() const;

    // Tasks of the scope that have not finished.
    std::size_t runningCount() const;
    bool empty() const { return runningCount() == 0; }
    // Blocks the calling thread, which must not be one the scope's tasks run on, until no task of the
    // scope is left or `bound` has passed; whether none is left.
    bool waitUntilEmpty(std::chrono::nanoseconds bound) const;
    // Where each unfinished task is: its executor, and what it waits for when that wait cannot be cut
    // short (a call into the system under way).
    std::vector<std::string> describeRunning() const;

    // For the runtime: admits a task about to start (false, admitting nothing, once closed), and lets
    // it go when it finishes or is destroyed unfinished.
    bool admit(const std::shared_ptr<detail::TaskContext>& task);
    void release(const detail::TaskContext* task);

  private:
    struct PrivateTag {};

  public:
    explicit TaskScope(PrivateTag) {}

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable emptied_;
    bool closed_ = false;
    std::vector<std::weak_ptr<detail::TaskContext>> members_;
    std::vector<const detail::TaskContext*> memberIds_;
};

} // namespace corvane::runtime
