#include "services/PowerAndWatchdog.h"

#include "runtime/Wait.h"
#include "runtime/Weak.h"
#include "services/DesktopPositions.h"
#include "services/LoginMounts.h"

namespace corvane {

// ---- power-off and termination

void PowerAndWatchdog::handlePowerOffNotification(bool scheduleResume) {
    positions_.saveAllDesktopPositions();
    prepareForPowerOff(scheduleResume);
}

void PowerAndWatchdog::prepareForPowerOff(bool scheduleResume) {
    ++powerOffNotices_;
    if (!isPoweringOff_) {
        setPoweringOff(true);
        logger().log("power off: suspending remounts");
        std::vector<std::string> cancelled = loginMounts_.cancelAll();
        unmountedVolumeWatchdogTask_.cancel();
        unmountedVolumeWatchdogTask_ = {};
        runtime::spawnMember(services_.tasks(), mainExecutor(), self(),
                             &PowerAndWatchdog::suspendAfterPowerOff, std::move(cancelled));
    }
    // The handle stays: a later look at the field finds the cancelled task.
    powerOffResumeTask_.cancel();
    if (scheduleResume)
        powerOffResumeTask_ =
            runtime::spawn(services_.tasks(), mainExecutor(),
                           runtime::withWeak(weakSelf(), &PowerAndWatchdog::resumeAfterCancelledPowerOff,
                                             powerOffResumeDelay_));
}

runtime::Task<void> PowerAndWatchdog::suspendAfterPowerOff(std::vector<std::string> cancelledLoginMounts) {
    co_await mountManager_->suspendForShutdown();
    for (const auto& path : cancelledLoginMounts)
        co_await mountManager_->endLoginMount(path);
    co_await keepAlive_->stop();
}

runtime::Task<void> PowerAndWatchdog::resumeAfterCancelledPowerOff(runtime::Duration delay) {
    // A notice that arrives from here on makes this resume stale: it stops at its next step, and the
    // newer notice's own resume (if any) takes over.
    const std::uint64_t notice = powerOffNotices_;
    auto stale = [this, notice] { return runtime::isCancelled() || powerOffNotices_ != notice; };

    co_await runtime::sleepFor(delay);
    if (stale() || !isPoweringOff_)
        co_return;
    setPoweringOff(false);
    logger().log("power off cancelled: resuming remounts");
    // The resume stays in powerOffResumeTask until it ends, so that a notice meanwhile can cancel it.
    co_await mountManager_->resumeAfterShutdown();
    if (!stale()) {
        co_await keepAlive_->start(settings() ? settings()->effectivePingInterval()
                                              : std::chrono::seconds(60));
    }
    if (!stale())
        startUnmountedVolumeWatchdog();
    if (!stale())
        co_await services_.reconcile();
    if (!stale())
        positions_.queueRestoresOfWaitingIcons();
    if (powerOffNotices_ == notice)
        powerOffResumeTask_ = {};
}

void PowerAndWatchdog::setPoweringOff(bool value) {
    if (isPoweringOff_ == value)
        return;
    isPoweringOff_ = value;
    Q_EMIT services_.isPoweringOffChanged();
}

// ---- the unmounted-volume watchdog

void PowerAndWatchdog::startUnmountedVolumeWatchdog() {
    unmountedVolumeWatchdogTask_.cancel();
    unmountedVolumeWatchdogTask_ =
        runtime::spawn(services_.tasks(), mainExecutor(),
                       runtime::withWeak(weakSelf(), &PowerAndWatchdog::runUnmountedVolumeWatchdog));
}

runtime::Task<void> PowerAndWatchdog::runUnmountedVolumeWatchdog() {
    auto& clock = platform_.scheduler.clock();
    while (!runtime::isCancelled()) {
        // Each pass starts one interval after the previous one ended.
        co_await runtime::sleepUntil(clock.now() + watchdogInterval_);
        if (runtime::isCancelled())
            co_return;
        co_await checkUnmountedVolumes();
    }
}

runtime::Task<void> PowerAndWatchdog::checkUnmountedVolumes() {
    if (!settings() || isPoweringOff_)
        co_return;
    std::vector<std::pair<std::string, Url>> down;
    for (const auto& volume : settings()->trackedVolumes()) {
        if (volume.isExcluded.value_or(false) || volume.isMounted || !volume.remountURL)
            continue;
        // The user unmounted it and wants it left so until they mount it again.
        if (userUnmountedPaths_.contains(volume.localPath))
            continue;
        down.emplace_back(volume.localPath, *volume.remountURL);
    }
    for (auto& [path, url] : down)
        co_await mountManager_->watchdogCheck(path, url);
}

// ---- teardown

void PowerAndWatchdog::cancelTasks() {
    unmountedVolumeWatchdogTask_.cancel();
    powerOffResumeTask_.cancel();
}

} // namespace corvane
