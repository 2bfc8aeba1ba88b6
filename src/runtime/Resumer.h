#pragma once

#include "runtime/TaskContext.h"

#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <type_traits>

namespace corvane::runtime {

namespace detail {
template <class T> struct ResumeSlot {
    std::mutex mutex;
    std::shared_ptr<Waker> waker;
    std::optional<T>* result = nullptr;
};
struct Unit {};
} // namespace detail

// Resumes a task suspended in withResumer, from any thread. Only the first resume counts; later ones
// do nothing. A task whose resumers are all dropped without a resume never continues.
template <class T = void> class Resumer {
    using Value = std::conditional_t<std::is_void_v<T>, detail::Unit, T>;

  public:
    explicit Resumer(std::shared_ptr<detail::ResumeSlot<Value>> slot) : slot_(std::move(slot)) {}

    void resume(Value value = {}) const {
        std::shared_ptr<detail::Waker> waker;
        {
            std::lock_guard lock(slot_->mutex);
            if (!slot_->waker || !slot_->waker->claim())
                return;
            waker = std::move(slot_->waker);
            slot_->result->emplace(std::move(value));
        }
        waker->post();
    }

  private:
    std::shared_ptr<detail::ResumeSlot<Value>> slot_;
};

// Suspends the running task and calls `start` with a Resumer that continues it with a value (like a
// checked continuation). Cancellation does not end this wait: while it lasts, the task says where it
// waits (the calling function), for a shutdown that it holds up.
template <class T = void, class F>
auto withResumer(F start, std::source_location where = std::source_location::current()) {
    using Value = std::conditional_t<std::is_void_v<T>, detail::Unit, T>;
    struct Awaiter {
        F start;
        std::optional<Value> result;
        const char* where;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            auto slot = std::make_shared<detail::ResumeSlot<Value>>();
            auto& context = detail::requireContext();
            context.setUncancellableWait(where);
            slot->waker = std::make_shared<detail::Waker>(context.shared_from_this(), h);
            slot->result = &result;
            F begin = std::move(start);
            begin(Resumer<T>(std::move(slot)));
        }
        T await_resume() {
            if (auto* context = detail::currentContext())
                context->setUncancellableWait(nullptr);
            if constexpr (!std::is_void_v<T>)
                return std::move(*result);
        }
    };
    return Awaiter{std::move(start), std::nullopt, where.function_name()};
}

// withResumer for an operation that can be called off: a cancellation of the waiting task runs
// `callOff` on the task's executor (at most once, at any moment after the operation was asked to start),
// which must make the operation end soon through its own callback (an abort that reports itself), so
// that the task resumes and sees its cancellation. The wait itself still ends only through the Resumer.
template <class T = void, class F, class C>
auto withResumerCancellable(F start, C callOff,
                            std::source_location where = std::source_location::current()) {
    auto begin = [start = std::move(start), callOff = std::move(callOff)](Resumer<T> resumer) mutable {
        auto& context = detail::requireContext();
        Executor& executor = context.executor();
        // Taken before the operation starts, so that it cannot be missed; posted, since a cancellation
        // may come from any thread.
        const bool installed = context.installCancelHook([&executor, callOff] { executor.post(callOff); });
        auto run = std::move(start);
        run(std::move(resumer));
        if (!installed)
            executor.post(std::move(callOff));
    };
    return withResumer<T>(std::move(begin), where);
}

} // namespace corvane::runtime
