#pragma once

#include "runtime/TaskContext.h"

#include <memory>
#include <mutex>
#include <optional>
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
// checked continuation). Cancellation does not end this wait.
template <class T = void, class F> auto withResumer(F start) {
    using Value = std::conditional_t<std::is_void_v<T>, detail::Unit, T>;
    struct Awaiter {
        F start;
        std::optional<Value> result;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) {
            auto slot = std::make_shared<detail::ResumeSlot<Value>>();
            slot->waker = std::make_shared<detail::Waker>(detail::requireContext().shared_from_this(), h);
            slot->result = &result;
            F begin = std::move(start);
            begin(Resumer<T>(std::move(slot)));
        }
        T await_resume() {
            if constexpr (!std::is_void_v<T>)
                return std::move(*result);
        }
    };
    return Awaiter{std::move(start), std::nullopt};
}

} // namespace corvane::runtime
