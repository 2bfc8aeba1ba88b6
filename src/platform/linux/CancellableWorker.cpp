#include "platform/linux/CancellableWorker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace corvane::platform {

CancellableWorker::Shared::~Shared() {
    if (wakeFd >= 0)
        ::close(wakeFd);
}

bool CancellableWorker::start(std::function<void(Shared&)> body) {
    shared_ = std::make_shared<Shared>();
    shared_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared_->wakeFd < 0)
        return false;
    thread_ = std::thread([shared = shared_, body = std::move(body)] { body(*shared); });
    workerId_ = thread_.get_id();
    return true;
}

void CancellableWorker::cancel() {
    if (!shared_ || shared_->cancelled.load())
        return;
    if (std::this_thread::get_id() == workerId_) {
        // From inside a callback: the callback mutex is held by this very thread.
        shared_->cancelled.store(true);
    } else {
        std::lock_guard lock(shared_->callbackMutex);
        shared_->cancelled.store(true);
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(shared_->wakeFd, &one, sizeof one);
}

CancellableWorker::~CancellableWorker() {
    cancel();
    if (!thread_.joinable())
        return;
    // The last reference may be dropped inside a callback, on the worker itself: it ends on its own.
    if (std::this_thread::get_id() == workerId_)
        thread_.detach();
    else
        thread_.join();
}

} // namespace corvane::platform
