/*
 * Tracks a scope's members under one mutex: admit adds a task unless the scope is closed, and
 * release removes it when it completes or is destroyed unfinished, waking waitUntilEmpty once none
 * is left. close sets the flag, then cancels a copy of the member list. members_ and memberIds_
 * are parallel vectors, kept in the same order.
 */
#include "runtime/TaskScope.h"

#include <algorithm>

namespace corvane::runtime {

void TaskScope::close() {
    std::vector<std::weak_ptr<detail::TaskContext>> members;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        members = members_;
    }
    // Outside the lock: a cancellation may end a wait, whose task may finish and leave the scope.
    for (auto& weak : members)
        if (auto task = weak.lock())
            task->cancel();
}

bool TaskScope::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t TaskScope::runningCount() const {
    std::lock_guard lock(mutex_);
    return memberIds_.size();
}

bool TaskScope::waitUntilEmpty(std::chrono::nanoseconds bound) const {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups; false means the bound passed with members still left.
    return emptied_.wait_for(lock, bound, [this] { return memberIds_.empty(); });
}

std::vector<std::string> TaskScope::describeRunning() const {
    std::vector<std::weak_ptr<detail::TaskContext>> members;
    {
        std::lock_guard lock(mutex_);
        members = members_;
    }
    std::vector<std::string> descriptions;
    for (auto& weak : members) {
        auto task = weak.lock();
        // A task is marked done before complete releases it, so it may still be listed briefly.
        if (!task || task->isDone())
            continue;
        std::string text = "a task on " + task->executor().name();
        if (const char* waitingFor = task->uncancellableWait())
            text += ", waiting for " + std::string(waitingFor);
        descriptions.push_back(std::move(text));
    }
    return descriptions;
}

bool TaskScope::admit(const std::shared_ptr<detail::TaskContext>& task) {
    std::lock_guard lock(mutex_);
    if (closed_)
        return false;
    members_.push_back(task);
    memberIds_.push_back(task.get());
    return true;
}

void TaskScope::release(const detail::TaskContext* task) {
    std::lock_guard lock(mutex_);
    // Matched by raw pointer: from the destructor the task's weak_ptr has already expired. Tasks
    // never admitted are not found, so this returns early for them.
    const auto it = std::find(memberIds_.begin(), memberIds_.end(), task);
    if (it == memberIds_.end())
        return;
    // The same index erases the matching weak_ptr, keeping both vectors aligned.
    const auto index = it - memberIds_.begin();
    memberIds_.erase(it);
    members_.erase(members_.begin() + index);
    if (memberIds_.empty())
        emptied_.notify_all();
}

} // namespace corvane::runtime
