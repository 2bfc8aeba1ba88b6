#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane::platform {

// A thread that watches one file descriptor and hands results to a callback until it is cancelled.
// Cancelling wakes it through an eventfd; once cancel() has returned no callback starts any more (one
// running on the worker is waited for, unless cancel() is called from inside it). The worker owns its
// descriptors and closes each exactly once.
class CancellableWorker {
  public:
    // Held by the worker and by its owner; the eventfd closes with the last of them, so cancel() never
    // writes to a descriptor number that was closed and reused.
    struct Shared {
        std::mutex callbackMutex;
        std::atomic<bool> cancelled{false};
        int wakeFd = -1;
        ~Shared();
    };

    // Runs `body(shared)` on a new thread; the body polls its descriptor together with `shared.wakeFd`
    // and calls back through `deliver`. Returns false (running nothing) when no eventfd can be made.
    bool start(std::function<void(Shared&)> body);
    void cancel();
    ~CancellableWorker();

    // Runs `callback` unless cancelled; called by the body on the worker thread.
    template <class F> static void deliver(Shared& shared, F&& callback) {
        std::lock_guard lock(shared.callbackMutex);
        if (!shared.cancelled.load())
            callback();
    }

  private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    std::thread::id workerId_;
};

} // namespace corvane::platform
