#pragma once

#include "runtime/Cancellation.h"
#include "runtime/TaskContext.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane::runtime {

// An asynchronous sequence with an unbounded buffer and one consumer. Elements yielded from any thread
// are kept in order until taken; none is ever dropped. `next()` yields nothing once the stream is
// finished and drained, or when the consuming task is cancelled.
template <class T> class AsyncStream {
    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        bool finished = false;
        std::shared_ptr<detail::Waker> waiter;
    };

  public:
    // The producer's side; copies feed the same stream.
    class Producer {
      public:
        void yield(T value) const {
            std::shared_ptr<detail::Waker> waiter;
            {
                std::lock_guard lock(state_->mutex);
                if (state_->finished)
                    return;
                state_->buffer.push_back(std::move(value));
                waiter = std::move(state_->waiter);
            }
            if (waiter)
                waiter->wake();
        }
        void finish() const {
            std::shared_ptr<detail::Waker> waiter;
            {
                std::lock_guard lock(state_->mutex);
                state_->finished = true;
                waiter = std::move(state_->waiter);
            }
            if (waiter)
                waiter->wake();
        }

      private:
        friend class AsyncStream;
        explicit Producer(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    static std::pair<AsyncStream, Producer> make() {
        auto state = std::make_shared<State>();
        return {AsyncStream(state), Producer(state)};
    }

    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&&) noexcept = default;
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;

    auto next() {
        struct Next {
            std::shared_ptr<State> state;
            bool await_ready() const {
                if (isCancelled())
                    return true;
                std::lock_guard lock(state->mutex);
                return !state->buffer.empty() || state->finished;
            }
            bool await_suspend(std::coroutine_handle<> h) {
                // Once the waker is published to cancellation, the task may be resumed on another
                // thread and this awaiter freed with its frame: from there on, only locals.
                std::shared_ptr<State> stream = state;
                auto& context = detail::requireContext();
                auto waker = std::make_shared<detail::Waker>(context.shared_from_this(), h);
                std::weak_ptr<State> weakStream = stream;
                const detail::Waker* published = waker.get();
                // A cancellation takes the waiter out of the stream again, so that the stream does not
                // hold on to a task that has moved on (the comparison only names the waker).
                auto forget = [weakStream, published] {
                    if (auto s = weakStream.lock()) {
                        std::lock_guard lock(s->mutex);
                        if (s->waiter.get() == published)
                            s->waiter.reset();
                    }
                };
                if (!detail::wakeOnCancel(waker, std::move(forget)))
                    return false;
                std::lock_guard lock(stream->mutex);
                if (stream->buffer.empty() && !stream->finished) {
                    // A cancellation that claimed the waker already has resumed the task (or is about
                    // to): leave no waiter behind.
                    if (!waker->claimed())
                        stream->waiter = std::move(waker);
                    return true;
                }
                // Something arrived meanwhile: go on without suspending, unless a cancellation has
                // already claimed the resumption.
                if (!waker->claim())
                    return true;
                waker->context().clearCancelHook();
                return false;
            }
            std::optional<T> await_resume() const {
                if (isCancelled())
                    return std::nullopt;
                std::lock_guard lock(state->mutex);
                if (state->buffer.empty())
                    return std::nullopt;
                T value = std::move(state->buffer.front());
                state->buffer.pop_front();
                return value;
            }
        };
        return Next{state_};
    }

  private:
    explicit AsyncStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace corvane::runtime
