#include "services/DesktopPositions.h"

#include "desktop/DSStoreService.h"
#include "runtime/Wait.h"
#include "runtime/Weak.h"
#include "services/ScopeExit.h"

#include <algorithm>
#include <cstdlib>

namespace corvane {

namespace {

// Points per axis within which a restored icon counts as still in place after the batch settled.
constexpr std::int64_t kDriftTolerance = 5;

} // namespace

bool DesktopPositions::isAwaitingPositionRestore(const std::string& localPath) const {
    return (pendingPositionRestores_.contains(localPath) && !restoresPlacedElsewhere_.contains(localPath)) ||
           iconsAwaitingRestore_.contains(localPath);
}

// ---- queueing

void DesktopPositions::queuePositionRestore(std::string localPath) {
    if (localPath.empty() || !settings())
        return;
    // Without scripts no position can be written: a queued entry would only be tried, and logged as
    // failed, every retry sweep for as long as the share stays mounted.
    if (!platform_.scriptRunner.canBuildScripts()) {
        iconsAwaitingRestore_.erase(localPath);
        return;
    }
    // Nothing to put back: whatever position the icon has now may be captured.
    const MountedVolume* it = settings()->trackedVolume(localPath);
    if (!it || !it->desktopPosition) {
        iconsAwaitingRestore_.erase(localPath);
        return;
    }
    // A newer entry replaces an older one, and the older one's write record goes with it.
    PendingPositionRestore entry{it->displayName, *it->desktopPosition};
    forgetRestoreWrite(localPath);
    pendingPositionRestores_[localPath] = std::move(entry);
}

void DesktopPositions::queueAllPositionRestores() {
    // Without scripts there is nothing to restore with (see queuePositionRestore).
    if (!settings() || !platform_.scriptRunner.canBuildScripts())
        return;
    // Excluded volumes too: being excluded concerns remounting, not the icon.
    std::map<std::string, PendingPositionRestore> entries;
    for (const auto& volume : settings()->trackedVolumes())
        if (volume.isMounted && volume.desktopPosition)
            entries[volume.localPath] = {volume.displayName, *volume.desktopPosition};
    for (const auto& [path, entry] : entries)
        forgetRestoreWrite(path);
    for (auto& [path, entry] : entries)
        pendingPositionRestores_[path] = std::move(entry);
    scheduleSweep();
}

void DesktopPositions::queueRestoresOfWaitingIcons() {
    // Icons that wait for a restore no queue entry stands for: a mount while the machine was about to
    // power off skipped its restore. Until a restore puts them back, none of their moves is captured.
    const PathSet waiting = iconsAwaitingRestore_; // queueing may lift a mark
    bool queued = false;
    for (const auto& path : waiting) {
        if (pendingPositionRestores_.contains(path))
            continue;
        queuePositionRestore(path);
        queued = queued || pendingPositionRestores_.contains(path);
    }
    if (queued)
        scheduleSweep();
}

runtime::Task<void> DesktopPositions::queueAllPositionRestoresLater() {
    co_await runtime::sleepFor(launchRestoreDelay);
    queueAllPositionRestores();
}

void DesktopPositions::queueRestoresAfterLaunch() {
    // The icons of the volumes mounted now stand wherever the system put them until the restore below
    // has put them back; one mounted later, until the restore its mount queues.
    if (settings())
        for (const auto& volume : settings()->trackedVolumes())
            if (volume.desktopPosition)
                iconsAwaitingRestore_.insert(volume.localPath);
    if (!watchesMountsForRestore_) {
        watchesMountsForRestore_ = true;
        std::weak_ptr<DesktopPositions> weak = weakSelf();
        runtime::Executor& main = platform_.scheduler.mainExecutor();
        platform_.workspace.addObserver(platform::Workspace::NotificationName::didMount,
                                        [weak, &main](const platform::Workspace::Notification& notification) {
                                            if (!notification.volumeURL)
                                                return;
                                            main.post([weak, path = notification.volumeURL->path()] {
                                                if (auto positions = weak.lock())
                                                    positions->iconsAwaitingRestore_.insert(path);
                                            });
                                        });
    }
    // Kept so that an orderly teardown can end the wait; the running app never cancels it.
    restoresAfterLaunchTask_ = runtime::spawnMember(services_.tasks(), platform_.scheduler.mainExecutor(),
                                                    self(), &DesktopPositions::queueAllPositionRestoresLater);
}

void DesktopPositions::startRestoresAfterLaunch() {
    restoresAfterLaunchTask_ = runtime::spawnMember(services_.tasks(), mainExecutor(), self(),
                                                    &DesktopPositions::beginRestoresAfterLaunch);
}

runtime::Task<void> DesktopPositions::beginRestoresAfterLaunch() {
    queueRestoresAfterLaunch();
    co_return;
}

void DesktopPositions::handleApplicationDidLaunch(std::optional<std::string> bundleIdentifier) {
    // Finder lays the desktop out anew when it starts.
    if (bundleIdentifier == finderBundleIdentifier)
        queueAllPositionRestores();
}

// ---- sweeps

runtime::Task<void> DesktopPositions::sweepAfter(std::weak_ptr<DesktopPositions> weak,
                                                 runtime::Duration delay, bool replacesRetry) {
    co_await runtime::sleepFor(delay);
    if (runtime::isCancelled())
        co_return;
    auto positions = weak.lock();
    if (!positions)
        co_return;
    if (replacesRetry) {
        positions->pendingRestoreSweepTask_.cancel();
        positions->pendingRestoreSweepTask_ = {};
    }
    positions->startSweep();
}

void DesktopPositions::startSweep() {
    runtime::spawnMember(services_.tasks(), platform_.scheduler.mainExecutor(), self(),
                         &DesktopPositions::runSweep);
}

void DesktopPositions::scheduleSweep() {
    // The debounce only waits, so cancelling it never reaches a sweep it already started.
    sweepDebounceTask_.cancel();
    sweepDebounceTask_ = runtime::spawn(services_.tasks(), platform_.scheduler.mainExecutor(),
                                        sweepAfter(weakSelf(), sweepDebounce, true));
}

runtime::Task<void> DesktopPositions::runSweep() {
    // One sweep at a time: a request during one makes it run once more when it ends.
    if (isSweeping_) {
        sweepNeedsRerun_ = true;
        co_return;
    }
    isSweeping_ = true;
    sweepNeedsRerun_ = false;
    // However the sweep ends: a flag left raised would fold every later sweep into a dead one.
    const services_detail::AtScopeExit lower([this] { isSweeping_ = false; });
    for (;;) {
        co_await performSweep();
        if (!sweepNeedsRerun_)
            break;
        sweepNeedsRerun_ = false;
    }
}

void DesktopPositions::dropUnrestorableEntries() {
    std::vector<std::string> dropped;
    for (const auto& [path, entry] : pendingPositionRestores_) {
        // Unknown (no settings, or the volume list unreadable) keeps the entry.
        bool untracked = settings() && !settings()->trackedVolume(path);
        if (untracked || services_.isMountedAt(path) == false) {
            logger().debug("performSweep: '%s' is no longer mounted or tracked — dropped", entry.name);
            dropped.push_back(path);
        }
    }
    if (dropped.empty())
        return;
    for (const auto& path : dropped)
        pendingPositionRestores_.erase(path);
    for (const auto& path : dropped) {
        iconsAwaitingRestore_.erase(path);
        forgetRestoreWrite(path);
    }
}

bool DesktopPositions::arrangementWarningApplies() const {
    if (!settings())
        return false;
    const auto& tracked = settings()->trackedVolumes();
    return std::any_of(tracked.begin(), tracked.end(), [](const MountedVolume& volume) {
        return volume.isMounted && !volume.isExcluded.value_or(false) && volume.desktopPosition;
    });
}

runtime::Task<void> DesktopPositions::performSweep() {
    // An entry whose volume went stays out of every sweep until a mount queues it again.
    dropUnrestorableEntries();
    if (pendingPositionRestores_.empty())
        co_return;

    if (DSStoreService::isDesktopArrangementActive(platform_)) {
        // While the desktop arranges icons itself nothing is written; the warning shows instead.
        // Raised on the watch's condition, or the watch would lower it again between two sweeps.
        services_.setDesktopArrangementActive(arrangementWarningApplies());
    } else {
        services_.setDesktopArrangementActive(false);

        // Entries queued from here on wait for the next pass.
        const std::map<std::string, PendingPositionRestore> batch = pendingPositionRestores_;
        std::map<std::string, PendingPositionRestore> written;
        for (auto it = batch.begin(); it != batch.end(); ++it) {
            const std::string path = it->first;
            const PendingPositionRestore entry = it->second;
            const auto outcome =
                co_await DSStoreService::writePositionWithRetry(platform_, entry.name, entry.position);
            // An entry queued for the path meanwhile is newer than the one written: it stays.
            auto stored = pendingPositionRestores_.find(path);
            const bool current = stored != pendingPositionRestores_.end() && stored->second == entry;
            if (outcome == DSStoreService::WriteOutcome::placedElsewhere && current) {
                // The entry stays queued and is written again; meanwhile the icon is the user's again.
                restoresPlacedElsewhere_.insert(path);
                iconsAwaitingRestore_.erase(path);
            }
            if (outcome != DSStoreService::WriteOutcome::verified)
                continue;
            if (current) {
                pendingPositionRestores_.erase(path);
                forgetRestoreWrite(path);
            }
            iconsAwaitingRestore_.erase(path);
            written[path] = entry;
        }

        // Finder may shuffle icons placed in quick succession once it lays them out.
        if (batch.size() >= 2 && !written.empty()) {
            co_await runtime::sleepFor(sweepSettleWait);
            for (auto it = written.begin(); it != written.end(); ++it) {
                const std::string path = it->first;
                const PendingPositionRestore entry = it->second;
                auto snapshot = DSStoreService::readSnapshot(platform_);
                auto target = DSStoreService::scaledPoint(entry.position, platform_.screen.mainScreenFrame());
                // Without a target (a coordinate that is no number) there is nothing to compare with;
                // the write of such a position never verifies, so this is not reached in practice.
                if (!target)
                    continue;
                auto actual = snapshot ? snapshot->positionOf(entry.name) : std::nullopt;
                bool drifted = !actual || std::abs(actual->x - target->x) > kDriftTolerance ||
                               std::abs(actual->y - target->y) > kDriftTolerance;
                if (!drifted)
                    continue;
                logger().log("performSweep: '%s' drifted after batch settle — re-queued", entry.name);
                // A newer entry for the path is not overwritten with this older one.
                if (!pendingPositionRestores_.contains(path)) {
                    forgetRestoreWrite(path);
                    pendingPositionRestores_[path] = entry;
                }
            }
        }
    }

    // What is still queued is tried again later. One retry at a time: the one pending is replaced (it only
    // waits, so nothing is cut short).
    if (!pendingPositionRestores_.empty()) {
        pendingRestoreSweepTask_.cancel();
        pendingRestoreSweepTask_ = runtime::spawn(services_.tasks(), platform_.scheduler.mainExecutor(),
                                                  sweepAfter(weakSelf(), restoreRetryDelay, false));
    }
}

// ---- the arrangement warning

void DesktopPositions::updateDesktopArrangementActive() {
    // The preferences file is read only when a restore could be blocked by the arrangement.
    services_.setDesktopArrangementActive(arrangementWarningApplies() &&
                                          DSStoreService::isDesktopArrangementActive(platform_));
}

runtime::Task<void> DesktopPositions::runDesktopArrangementWatch() {
    // The weak reference is taken now, while the caller surely holds the coordinator.
    return runtime::everyWhileAlive(weakSelf(), arrangementWatchInterval,
                                    &DesktopPositions::updateDesktopArrangementActive);
}

// ---- teardown

void DesktopPositions::cancelTasks() {
    periodicPositionSaveTask_.cancel();
    desktopArrangementWatchTask_.cancel();
    restoresAfterLaunchTask_.cancel();
}

void DesktopPositions::cancelSweepTimers() {
    sweepDebounceTask_.cancel();
    pendingRestoreSweepTask_.cancel();
}

} // namespace corvane
