#pragma once

#include "runtime/Executor.h"

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvane::runtime {

class Scheduler;
class TaskScope;

namespace detail {

// The shared state of one running task: its cancellation flag, the wait it is in, the executor it is
// on now, and, for a task started with spawn, its completion and its joiners. Child tasks awaited with
// co_await run under their parent's context; children of a group get their own context linked to it.
class TaskContext : public std::enable_shared_from_this<TaskContext> {
  public:
    explicit TaskContext(Executor& executor);
    virtual ~TaskContext();
    TaskContext(const TaskContext&) = delete;
    TaskContext& operator=(const TaskContext&) = delete;

    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
    // Sets the flag, ends the wait in progress early and cancels linked children. Never interrupts
    // running code.
    void cancel();

    // The wait in progress installs how to end it early. Returns false, installing nothing, when the
    // task is already cancelled: the wait must then not suspend.
    bool installCancelHook(std::function<void()> hook);
    void clearCancelHook();

    // A child that is cancelled whenever this task is (and at once if it already is).
    void link(const std::shared_ptr<TaskContext>& child);
    // Children linked and not yet released (diagnostics and tests).
    std::size_t linkedChildCount() const;

    Executor& executor() const noexcept { return *executor_.load(std::memory_order_acquire); }
    Scheduler& scheduler() const noexcept { return executor().scheduler(); }

    // Resumes `h` under this context on `executor` (always posted, never inline).
    void resumeOn(Executor& executor, std::coroutine_handle<> h);
    // Resumes `h` under this context right here, on the calling job of `executor`.
    void resumeInline(Executor& executor, std::coroutine_handle<> h);

    // Completion of a spawned task.
    bool isDone() const;
    void setRoot(std::coroutine_handle<> root) { root_ = root; }
    void complete();
    // Returns false when the task is already done; otherwise `resume` is called once it completes.
    bool addJoiner(std::function<void()> resume);

    // The scope the task belongs to until it completes (see TaskScope); tasks it spawns join it too.
    // Set once, before the task starts.
    const std::shared_ptr<TaskScope>& scope() const noexcept { return scope_; }
    void setScope(std::shared_ptr<TaskScope> scope) { scope_ = std::move(scope); }

    // What the task waits for while it is in a wait that cancellation cannot end (a call into the
    // system under way), for the log of a shutdown that it holds up; null otherwise. A static string.
    const char* uncancellableWait() const noexcept {
        return uncancellableWait_.load(std::memory_order_acquire);
    }
    void setUncancellableWait(const char* what) noexcept {
        uncancellableWait_.store(what, std::memory_order_release);
    }

  private:
    std::atomic<bool> cancelled_{false};
    std::atomic<Executor*> executor_;
    mutable std::mutex mutex_;
    std::function<void()> cancelHook_;
    std::vector<std::weak_ptr<TaskContext>> children_;
    std::vector<std::function<void()>> joiners_;
    bool done_ = false;
    std::coroutine_handle<> root_;
    std::shared_ptr<TaskScope> scope_;
    std::atomic<const char*> uncancellableWait_{nullptr};
};

TaskContext* currentContext() noexcept;

class ContextScope {
  public:
    explicit ContextScope(TaskContext* context) noexcept;
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

  private:
    TaskContext* previous_;
};

// The running task's context; throws std::logic_error outside a task.
TaskContext& requireContext();

// Resumes one suspended coroutine exactly once, from whichever event comes first (a timer, a
// cancellation, a stream element, a completion), on the executor the task was on when it suspended.
class Waker {
  public:
    Waker(std::shared_ptr<TaskContext> context, std::coroutine_handle<> handle)
        : context_(std::move(context)), executor_(&context_->executor()), handle_(handle) {}

    // The first caller wins the right to resume.
    bool claim() noexcept { return !claimed_.exchange(true, std::memory_order_acq_rel); }
    // Whether some event has claimed it already (it will never resume the task again).
    bool claimed() const noexcept { return claimed_.load(std::memory_order_acquire); }
    // Posts the resumption (after a successful claim).
    void post() {
        context_->clearCancelHook();
        context_->resumeOn(*executor_, handle_);
    }
    // Resumes right here; only from a job already running on the task's executor.
    void resumeInline() {
        context_->clearCancelHook();
        context_->resumeInline(*executor_, handle_);
    }
    bool wake() {
        if (!claim())
            return false;
        post();
        return true;
    }
    Executor& executor() const noexcept { return *executor_; }
    TaskContext& context() const noexcept { return *context_; }

  private:
    std::shared_ptr<TaskContext> context_;
    Executor* executor_;
    std::coroutine_handle<> handle_;
    std::atomic<bool> claimed_{false};
};

// Installs a cancel hook that wakes `waker` (held weakly, so the hook never keeps the task alive).
// Returns false when the task is already cancelled.
bool wakeOnCancel(const std::shared_ptr<Waker>& waker, std::function<void()> alsoOnCancel = {});
} // namespace detail

} // namespace corvane::runtime
