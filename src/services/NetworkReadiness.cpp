#include "services/NetworkReadiness.h"

#include "platform/NetworkPath.h"
#include "platform/TcpProbe.h"
#include "runtime/Clock.h"
#include "runtime/Resumer.h"
#include "runtime/Wait.h"

#include <mutex>
#include <optional>

namespace corvane {

const char* const NetworkReadiness::internetProbeAddress = CORVANE_INTERNET_PROBE_ADDRESS;

namespace {

// The resume-once guard of one wait: whichever comes first of the platform's answer and the time-out
// resumes the caller, stops the watch it guards and cancels the other; everything later finds it done.
// The watch may answer from any thread, even before start() has returned, so its handle and the timer
// are filed under the lock and released by whoever finishes.
template <class Watch, class T> class OnceGuard {
  public:
    OnceGuard(runtime::Clock& clock, runtime::Resumer<T> resumer)
        : clock_(clock), resumer_(std::move(resumer)) {}

    void finish(T value) {
        std::shared_ptr<Watch> watch;
        std::optional<runtime::TimerId> timer;
        {
            std::lock_guard lock(mutex_);
            if (finished_)
                return;
            finished_ = true;
            watch = std::move(watch_);
            timer = timer_;
        }
        if (watch)
            watch->cancel();
        if (timer)
            clock_.cancelTimer(*timer);
        resumer_.resume(value);
    }

    // Files the watch once start() returned; stops it at once when the wait already ended.
    void adopt(std::shared_ptr<Watch> watch) {
        {
            std::lock_guard lock(mutex_);
            if (!finished_) {
                watch_ = std::move(watch);
                return;
            }
        }
        watch->cancel();
    }

    // Arms the time-out, unless the wait already ended.
    void armTimeout(runtime::Duration after, runtime::Executor& executor, std::shared_ptr<OnceGuard> self,
                    T onTimeout) {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        timer_ =
            clock_.scheduleAt(clock_.now() + after, executor, [self, onTimeout] { self->finish(onTimeout); });
    }

  private:
    runtime::Clock& clock_;
    runtime::Resumer<T> resumer_;
    std::mutex mutex_;
    bool finished_ = false;
    std::shared_ptr<Watch> watch_;
    std::optional<runtime::TimerId> timer_;
};

struct Done {};

} // namespace

runtime::Task<void> NetworkReadiness::waitForNetwork() {
    runtime::Scheduler& scheduler = platform_.scheduler;
    runtime::Clock& clock = scheduler.clock();
    platform::NetworkPath& networkPath = networkPath_;

    // The path wait ends at the first satisfied path or after the time-out; the caller is not told which.
    // It does not react to cancellation.
    auto awaitPath = [&clock, &scheduler, &networkPath](runtime::Resumer<Done> resumer) {
        auto guard = std::make_shared<OnceGuard<platform::PathMonitor, Done>>(clock, std::move(resumer));
        auto monitor = networkPath.start([guard](platform::PathStatus status) {
            if (status == platform::PathStatus::satisfied)
                guard->finish(Done{});
        });
        guard->adopt(std::move(monitor));
        guard->armTimeout(pathWaitTimeout, scheduler.mainExecutor(), guard, Done{});
    };
    co_await runtime::withResumer<Done>(std::move(awaitPath));

    // The probe phase: no probe starts after its deadline, and a cancelled caller leaves here at once.
    const runtime::Instant deadline = clock.now() + probePhase;
    while (clock.now() < deadline && !runtime::isCancelled()) {
        if (co_await canReachInternet())
            co_return;
        co_await runtime::sleepFor(probePause);
    }
}

runtime::Task<bool> NetworkReadiness::canReachInternet() {
    runtime::Scheduler& scheduler = platform_.scheduler;
    runtime::Clock& clock = scheduler.clock();
    platform::TcpProbe& probe = tcpProbe_;

    auto attempt = [&clock, &scheduler, &probe](runtime::Resumer<bool> resumer) {
        auto guard = std::make_shared<OnceGuard<platform::TcpConnection, bool>>(clock, std::move(resumer));
        auto connection =
            probe.start(internetProbeAddress, internetProbePort, [guard](platform::ConnectionState state) {
                switch (state) {
                case platform::ConnectionState::ready:
                    return guard->finish(true);
                case platform::ConnectionState::failed:
                case platform::ConnectionState::cancelled:
                    return guard->finish(false);
                default:
                    // Still setting up or waiting for a path: the time-out decides.
                    return;
                }
            });
        guard->adopt(std::move(connection));
        guard->armTimeout(probeTimeout, scheduler.mainExecutor(), guard, false);
    };
    co_return co_await runtime::withResumer<bool>(std::move(attempt));
}

} // namespace corvane
