#include "runtime/Wait.h"
#include "runtime/Weak.h"
#include "services/AppServices.h"
#include "services/Cleanups.h"
#include "services/DesktopPositions.h"
#include "services/LoginMounts.h"

namespace corvane {

namespace {

using namespace std::chrono_literals;

runtime::Task<void> afterMount(std::weak_ptr<AppServices> weak, std::optional<Url> volumeURL) {
    if (weak.expired())
        co_return;
    // A suppression still set for this path belongs to an unmount that never came (the share had
    // dropped by itself before the user's Unmount): it must not swallow this mount's next drop.
    if (auto self = weak.lock(); self && volumeURL)
        co_await self->mountManager()->unsuppress(volumeURL->path());
    // Lets the system finish the mount before the tables are read.
    co_await runtime::sleepFor(300ms);
    if (auto self = weak.lock())
        co_await self->reconcile();
    else
        co_return;
    // Read once: a power-off notice that comes during the clean-ups does not stop them.
    if (auto self = weak.lock(); !self || self->isPoweringOff())
        co_return;
    if (auto self = weak.lock())
        co_await self->cleanups().cleanupDuplicateMounts();
    if (auto self = weak.lock())
        co_await self->cleanups().cleanupZombieMountPoints();
    if (auto self = weak.lock())
        co_await self->cleanups().reclaimMountPoints();
    if (auto self = weak.lock(); self && volumeURL)
        self->positions().queuePositionRestore(volumeURL->path());
    if (auto self = weak.lock())
        self->positions().scheduleSweep();
}

runtime::Task<void> afterUnmount(std::weak_ptr<AppServices> weak) {
    if (weak.expired())
        co_return;
    co_await runtime::sleepFor(300ms);
    if (auto self = weak.lock())
        co_await self->reconcile();
}

} // namespace

// ---- mounts and unmounts the system reports

void AppServices::handleVolumeDidMount(platform::Workspace::Notification notification) {
    // Mounted again, by whoever: the user's earlier unmount no longer holds.
    if (notification.volumeURL)
        forgetUserUnmount(notification.volumeURL->path());
    runtime::spawn(platform_.scheduler.mainExecutor(), afterMount(weak_from_this(), notification.volumeURL));
}

void AppServices::handleVolumeDidUnmount() {
    // The remount of a dropped share is the engine's; here the tables catch up.
    runtime::spawn(platform_.scheduler.mainExecutor(), afterUnmount(weak_from_this()));
}

// ---- power-off and termination

void AppServices::handlePowerOffNotification(bool scheduleResume) {
    positions_->saveAllDesktopPositions();
    prepareForPowerOff(scheduleResume);
}

void AppServices::prepareForPowerOff(bool scheduleResume) {
    ++powerOffNotices_;
    if (!isPoweringOff_) {
        setIsPoweringOff(true);
        logger_.log("power off: suspending remounts");
        std::vector<std::string> cancelled = loginMounts_->cancelAll();
        unmountedVolumeWatchdogTask_.cancel();
        storeTask({}, TaskField::unmountedVolumeWatchdogTask);
        runtime::spawnMember(platform_.scheduler.mainExecutor(), shared_from_this(),
                             &AppServices::suspendAfterPowerOff, std::move(cancelled));
    }
    // The handle stays: a later look at the field finds the cancelled task.
    powerOffResumeTask_.cancel();
    if (scheduleResume)
        storeTask(
            runtime::spawn(platform_.scheduler.mainExecutor(),
                           runtime::withWeak(weak_from_this(), &AppServices::resumeAfterCancelledPowerOff,
                                             powerOffResumeDelay_)),
            TaskField::powerOffResumeTask);
}

runtime::Task<void> AppServices::suspendAfterPowerOff(std::vector<std::string> cancelledLoginMounts) {
    co_await mountManager_->suspendForShutdown();
    for (const auto& path : cancelledLoginMounts)
        co_await mountManager_->endLoginMount(path);
    co_await keepAlive_->stop();
}

runtime::Task<void> AppServices::resumeAfterCancelledPowerOff(runtime::Duration delay) {
    // A notice that arrives from here on makes this resume stale: it stops at its next step, and the
    // newer notice's own resume (if any) takes over.
    const std::uint64_t notice = powerOffNotices_;
    auto stale = [this, notice] { return runtime::isCancelled() || powerOffNotices_ != notice; };

    co_await runtime::sleepFor(delay);
    if (stale() || !isPoweringOff_)
        co_return;
    setIsPoweringOff(false);
    logger_.log("power off cancelled: resuming remounts");
    // The resume stays in powerOffResumeTask until it ends, so that a notice meanwhile can cancel it.
    co_await mountManager_->resumeAfterShutdown();
    if (!stale()) {
        const double stored = settings_ ? settings_->pingInterval() : 60;
        co_await keepAlive_->start(effectivePingInterval(stored));
    }
    if (!stale())
        startUnmountedVolumeWatchdog();
    if (!stale())
        co_await reconcile();
    if (!stale())
        positions_->queueRestoresOfWaitingIcons();
    if (powerOffNotices_ == notice)
        storeTask({}, TaskField::powerOffResumeTask);
}

// ---- the unmounted-volume watchdog

void AppServices::startUnmountedVolumeWatchdog() {
    unmountedVolumeWatchdogTask_.cancel();
    storeTask(runtime::spawn(platform_.scheduler.mainExecutor(),
                             runtime::withWeak(weak_from_this(), &AppServices::runUnmountedVolumeWatchdog)),
              TaskField::unmountedVolumeWatchdogTask);
}

runtime::Task<void> AppServices::runUnmountedVolumeWatchdog() {
    auto& clock = platform_.scheduler.clock();
    while (!runtime::isCancelled()) {
        // Each pass starts one interval after the previous one ended.
        co_await runtime::sleepUntil(clock.now() + watchdogInterval_);
        if (runtime::isCancelled())
            co_return;
        co_await checkUnmountedVolumes();
    }
}

runtime::Task<void> AppServices::checkUnmountedVolumes() {
    if (!settings_ || isPoweringOff_)
        co_return;
    std::vector<std::pair<std::string, Url>> down;
    for (const auto& volume : settings_->trackedVolumes()) {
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

} // namespace corvane
