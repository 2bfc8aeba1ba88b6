#pragma once

#include "runtime/Errors.h"
#include "runtime/Scheduler.h"
#include "runtime/Task.h"
#include "runtime/TaskScope.h"
#include "runtime/Time.h"

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane::runtime {

namespace detail {

// The outcome of a spawned task. An error is reported when the state goes away without anybody having
// read it: join() and a dropped handle read nothing.
struct SpawnedOutcome : TaskContext {
    using TaskContext::TaskContext;
    ~SpawnedOutcome() override {
        if (error && !observed.load(std::memory_order_acquire) && !isNotStarted(error))
            reportUnobservedError(error, failedOn);
    }
    static bool isNotStarted(const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const NotStartedError&) {
            return true;
        } catch (...) {
            return false;
        }
    }
    void fail(std::exception_ptr e) {
        error = std::move(e);
        failedOn = executor().name();
    }
    void rethrowError() {
        observed.store(true, std::memory_order_release);
        if (error)
            std::rethrow_exception(error);
    }
    std::exception_ptr error;
    std::string failedOn; // the executor's name, kept: the executor may be gone before the state
    std::atomic<bool> observed{false};
};
template <class T> struct SpawnedState : SpawnedOutcome {
    using SpawnedOutcome::SpawnedOutcome;
    std::optional<T> value;
};
template <> struct SpawnedState<void> : SpawnedOutcome { using SpawnedOutcome::SpawnedOutcome; };

struct RootPromise;
struct Root {
    using promise_type = RootPromise;
    std::coroutine_handle<RootPromise> handle;
};
struct RootPromise : PromiseBase {
    Root get_return_object() noexcept { return {std::coroutine_handle<RootPromise>::from_promise(*this)}; }
    void return_void() noexcept {}
};

template <class T> Root runRoot(Task<T> task, SpawnedState<T>* state) {
    try {
        // The task's frames, and what they hold (an actor), go when it finishes, not when its last
        // handle does.
        Task<T> running = std::move(task);
        if constexpr (std::is_void_v<T>)
            co_await std::move(running);
        else
            state->value.emplace(co_await std::move(running));
    } catch (...) {
        state->fail(std::current_exception());
    }
    state->complete();
}

// The scope a task started now belongs to: the one named, else that of the task starting it.
inline std::shared_ptr<TaskScope> scopeFor(std::shared_ptr<TaskScope> named) {
    if (named)
        return named;
    if (TaskContext* current = currentContext())
        return current->scope();
    return nullptr;
}

// Starts `task` as its own task on `executor`; a `parent` cancels it along with itself. It belongs to
// `scope`, or else to the scope of the task that starts it; in a closed scope it never runs (its frame
// goes at once) and ends with a NotStartedError.
template <class T>
std::shared_ptr<SpawnedState<T>> start(Executor& executor, Task<T> task, TaskContext* parent = nullptr,
                                       std::shared_ptr<TaskScope> scope = nullptr) {
    auto state = std::make_shared<SpawnedState<T>>(executor);
    if (auto owner = scopeFor(std::move(scope))) {
        if (!owner->admit(state)) {
            state->fail(std::make_exception_ptr(NotStartedError()));
            state->complete();
            return state;
        }
        state->setScope(std::move(owner));
    }
    if (parent)
        parent->link(state);
    Root root = runRoot<T>(std::move(task), state.get());
    state->setRoot(root.handle);
    state->resumeOn(executor, root.handle);
    return state;
}

// Waits for a task's completion; never cut short by the waiter's own cancellation.
struct JoinAwaiter {
    std::shared_ptr<TaskContext> target;
    bool await_ready() const { return target->isDone(); }
    bool await_suspend(std::coroutine_handle<> h) {
        auto waker = std::make_shared<Waker>(requireContext().shared_from_this(), h);
        return target->addJoiner([waker] { waker->wake(); });
    }
    void await_resume() const noexcept {}
};

// Waits for a task's completion, but no longer than until `deadline`. Not cut short by the waiter's
// cancellation. Resumes with whether the task had finished.
struct JoinUntilAwaiter {
    std::shared_ptr<TaskContext> target;
    Instant deadline;
    bool await_ready() const { return target->isDone(); }
    bool await_suspend(std::coroutine_handle<> h);
    bool await_resume() const { return target->isDone(); }
};

struct TaskHandleAccess;

} // namespace detail

// A reference to an unstructured task. Copies refer to the same task; equality is identity.
template <class T = void> class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskContext> state) : state_(std::move(state)) {}

    explicit operator bool() const noexcept { return static_cast<bool>(state_); }
    void cancel() const {
        if (state_)
            state_->cancel();
    }
    bool isCancelled() const { return state_ && state_->isCancelled(); }
    bool done() const { return state_ && state_->isDone(); }

    // Waits until the task has finished, whatever its outcome.
    detail::JoinAwaiter join() const { return {state_}; }

    // Waits until the task has finished or `limit` has passed on the task clock; true when it finished.
    detail::JoinUntilAwaiter joinWithin(Duration limit) const;

    // Waits for the task's result (rethrows what it threw).
    auto value() const requires(!std::is_void_v<T>) {
        struct ValueAwaiter : detail::JoinAwaiter {
            T await_resume() const {
                auto& s = static_cast<detail::SpawnedState<T>&>(*target);
                s.rethrowError();
                return *s.value;
            }
        };
        return ValueAwaiter{{state_}};
    }
    auto value() const requires std::is_void_v<T> {
        struct ValueAwaiter : detail::JoinAwaiter {
            // A handle converted from one of a task with a value refers to that task's state: only the
            // part common to every spawned task is read.
            void await_resume() const { static_cast<detail::SpawnedOutcome&>(*target).rethrowError(); }
        };
        return ValueAwaiter{{state_}};
    }

    operator TaskHandle<void>() const requires(!std::is_void_v<T>) { return TaskHandle<void>(state_); }

    friend bool operator==(const TaskHandle& a, const TaskHandle& b) noexcept { return a.state_ == b.state_; }

  private:
    friend struct detail::TaskHandleAccess;
    std::shared_ptr<detail::TaskContext> state_;
};

namespace detail {
// The shared state behind a handle, for the runtime's own tests.
struct TaskHandleAccess {
    template <class T>
    static const std::shared_ptr<TaskContext>& context(const TaskHandle<T>& handle) noexcept {
        return handle.state_;
    }
};
} // namespace detail

template <class T> detail::JoinUntilAwaiter TaskHandle<T>::joinWithin(Duration limit) const {
    return {state_, detail::requireContext().scheduler().clock().now() + limit};
}

// Starts an unstructured task on `executor`. It does not inherit the caller's cancellation.
template <class T> TaskHandle<T> spawn(Executor& executor, Task<T> task) {
    return TaskHandle<T>(detail::start(executor, std::move(task)));
}

// Starts a task in `scope` (see TaskScope): it ends before the scope's owner goes.
template <class T> TaskHandle<T> spawn(TaskScope& scope, Executor& executor, Task<T> task) {
    return TaskHandle<T>(detail::start(executor, std::move(task), nullptr, scope.shared_from_this()));
}

// Runs `task` as a task of its own on the background executor of `priority`, and suspends the caller
// (never blocking its thread) until it has finished; returns its result or rethrows its error. The work
// does not inherit the caller's cancellation, and cancelling the caller does not stop it.
template <class T> Task<T> runInBackground(Priority priority, Task<T> task) {
    auto& scheduler = detail::requireContext().scheduler();
    auto handle = spawn(scheduler.backgroundExecutor(priority), std::move(task));
    if constexpr (std::is_void_v<T>)
        co_await handle.value();
    else
        co_return co_await handle.value();
}

namespace detail {
template <class R, class F> Task<R> callAsTask(F f) {
    if constexpr (std::is_void_v<R>) {
        f();
        co_return;
    } else {
        co_return f();
    }
}
} // namespace detail

// Calls `f`, a function that may block its thread, on the background executor of `priority`, as
// runInBackground does with a task: the caller is suspended, not blocked, until it returns.
template <class F> Task<std::invoke_result_t<F&>> callInBackground(Priority priority, F f) {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>)
        co_await runInBackground(priority, detail::callAsTask<R>(std::move(f)));
    else
        co_return co_await runInBackground(priority, detail::callAsTask<R>(std::move(f)));
}

namespace detail {
template <class> struct TaskValue;
template <class V> struct TaskValue<Task<V>> { using type = V; };

template <class V, class T, class Op, class... Args>
Task<V> runMember(std::shared_ptr<T> self, Op op, Args... args) {
    if constexpr (std::is_void_v<V>)
        co_await std::invoke(op, self, std::move(args)...);
    else
        co_return co_await std::invoke(op, self, std::move(args)...);
}

struct FirstError {
    std::mutex mutex;
    std::exception_ptr error;
};

// Runs a child of a group and keeps its error for the group when it is the first; an error after the
// first is reported, since nobody else will read it.
inline Task<void> keepFirstError(Task<void> child, std::shared_ptr<FirstError> first) {
    std::exception_ptr error;
    try {
        co_await std::move(child);
    } catch (...) {
        error = std::current_exception();
    }
    if (!error)
        co_return;
    {
        std::lock_guard lock(first->mutex);
        if (!first->error) {
            first->error = error;
            co_return;
        }
    }
    reportUnobservedError(error, requireContext().executor().name());
}
} // namespace detail

// Starts `op` of the actor `self` (a member operation, or a function that takes the actor's shared_ptr
// first) as an unstructured task on `executor`, with `args` copied into the task. The task holds the
// actor for as long as it runs: a loop or a countdown owned by an actor keeps it alive.
template <class T, class Op, class... Args>
auto spawnMember(Executor& executor, std::shared_ptr<T> self, Op op, Args... args) {
    using V = typename detail::TaskValue<std::invoke_result_t<Op&, std::shared_ptr<T>&, Args...>>::type;
    return spawn(executor, detail::runMember<V>(std::move(self), std::move(op), std::move(args)...));
}

// spawnMember, with the task started in `scope`.
template <class T, class Op, class... Args>
auto spawnMember(TaskScope& scope, Executor& executor, std::shared_ptr<T> self, Op op, Args... args) {
    using V = typename detail::TaskValue<std::invoke_result_t<Op&, std::shared_ptr<T>&, Args...>>::type;
    return spawn(scope, executor, detail::runMember<V>(std::move(self), std::move(op), std::move(args)...));
}

// Runs the children concurrently, as tasks cancelled together with the caller, and waits for all. Once
// every child has finished, rethrows the first error that a child threw (the first in time).
inline Task<void> whenAll(std::vector<Task<void>> children) {
    auto& parent = detail::requireContext();
    auto first = std::make_shared<detail::FirstError>();
    std::vector<TaskHandle<>> handles;
    handles.reserve(children.size());
    for (auto& child : children)
        handles.emplace_back(
            detail::start(parent.executor(), detail::keepFirstError(std::move(child), first), &parent));
    for (auto& handle : handles)
        co_await handle.join();
    if (first->error)
        std::rethrow_exception(first->error);
}

} // namespace corvane::runtime
