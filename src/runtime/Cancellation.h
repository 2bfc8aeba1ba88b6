#pragma once

#include "runtime/TaskContext.h"

#include <memory>

// Asking whether a task has been cancelled: the running one, or another one later.
namespace corvane::runtime {

// Whether the running task has been cancelled; false outside a task.
bool isCancelled() noexcept;

// Lets other code ask later whether a task has been cancelled, without keeping that task alive. A task
// that no longer exists counts as cancelled: nobody is left to wait for what it asked for.
class CancellationProbe {
  public:
    CancellationProbe() = default;
    explicit CancellationProbe(std::weak_ptr<detail::TaskContext> task) : task_(std::move(task)) {}

    bool isCancelled() const {
        auto task = task_.lock();
        return !task || task->isCancelled();
    }

  private:
    std::weak_ptr<detail::TaskContext> task_;
};

// The probe of the task running the caller.
inline CancellationProbe currentCancellation() {
    return CancellationProbe(detail::requireContext().weak_from_this());
}

} // namespace corvane::runtime
