#include "runtime/TaskContext.h"

#include "runtime/Cancellation.h"
#include "runtime/TaskScope.h"

#include <stdexcept>

namespace corvane::runtime {

namespace detail {

namespace {
thread_local TaskContext* tlsCurrent = nullptr;
}

TaskContext::TaskContext(Executor& executor) : executor_(&executor) {}

TaskContext::~TaskContext() {
    // A task that never finished (nobody could resume it any more) is torn down with its frames.
    if (root_)
        root_.destroy();
    // Its frames are gone: nothing of it can run any more.
    if (scope_ && !done_)
        scope_->release(this);
}

void TaskContext::cancel() {
    if (cancelled_.exchange(true, std::memory_order_acq_rel))
        return;
    std::function<void()> hook;
    std::vector<std::weak_ptr<TaskContext>> children;
    {
        std::lock_guard lock(mutex_);
        hook.swap(cancelHook_);
        children.swap(children_);
    }
    if (hook)
        hook();
    for (auto& weak : children)
        if (auto child = weak.lock())
            child->cancel();
}

bool TaskContext::installCancelHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    if (isCancelled())
        return false;
    cancelHook_ = std::move(hook);
    return true;
}

void TaskContext::clearCancelHook() {
    std::function<void()> old;
    std::lock_guard lock(mutex_);
    old.swap(cancelHook_);
}

void TaskContext::link(const std::shared_ptr<TaskContext>& child) {
    {
        std::lock_guard lock(mutex_);
        if (!isCancelled()) {
            // A long-lived parent (a loop that runs a group each pass) must not collect the remains of
            // every child it ever had.
            std::erase_if(children_, [](const std::weak_ptr<TaskContext>& c) { return c.expired(); });
            children_.push_back(child);
            return;
        }
    }
    child->cancel();
}

std::size_t TaskContext::linkedChildCount() const {
    std::lock_guard lock(mutex_);
    return children_.size();
}

void TaskContext::resumeOn(Executor& executor, std::coroutine_handle<> h) {
    executor.post([self = shared_from_this(), &executor, h] { self->resumeInline(executor, h); });
}

void TaskContext::resumeInline(Executor& executor, std::coroutine_handle<> h) {
    executor_.store(&executor, std::memory_order_release);
    detail::ContextScope scope(this);
    h.resume();
}

bool TaskContext::isDone() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void TaskContext::complete() {
    std::vector<std::function<void()>> joiners;
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        joiners.swap(joiners_);
        children_.clear();
    }
    // The task's own frames are gone by now (runRoot ends them before it completes): what they held is
    // released, so the scope may count it as ended.
    if (scope_)
        scope_->release(this);
    for (auto& resume : joiners)
        resume();
}

bool TaskContext::addJoiner(std::function<void()> resume) {
    std::lock_guard lock(mutex_);
    if (done_)
        return false;
    joiners_.push_back(std::move(resume));
    return true;
}

TaskContext* currentContext() noexcept {
    return tlsCurrent;
}

ContextScope::ContextScope(TaskContext* context) noexcept : previous_(tlsCurrent) {
    tlsCurrent = context;
}
ContextScope::~ContextScope() {
    tlsCurrent = previous_;
}

TaskContext& requireContext() {
    if (!tlsCurrent)
        throw std::logic_error("this operation is only valid inside a task");
    return *tlsCurrent;
}

bool wakeOnCancel(const std::shared_ptr<Waker>& waker, std::function<void()> alsoOnCancel) {
    std::weak_ptr<Waker> weak = waker;
    return waker->context().installCancelHook([weak, also = std::move(alsoOnCancel)] {
        if (auto w = weak.lock(); w && w->claim()) {
            if (also)
                also();
            w->post();
        }
    });
}

} // namespace detail

bool isCancelled() noexcept {
    auto* context = detail::currentContext();
    return context && context->isCancelled();
}

} // namespace corvane::runtime
