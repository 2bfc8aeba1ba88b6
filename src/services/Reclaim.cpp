#include "desktop/DSStoreService.h"
#include "engine/MountPrimitives.h"
#include "runtime/Cancellation.h"
#include "runtime/Spawn.h"
#include "runtime/Wait.h"
#include "services/Cleanups.h"
#include "services/NumericSuffix.h"

#include <algorithm>

namespace corvane {

namespace {

using namespace std::chrono_literals;

bool listsPath(const std::vector<MountedVolume>& volumes, const std::string& path) {
    return std::any_of(volumes.begin(), volumes.end(),
                       [&](const MountedVolume& v) { return v.localPath == path; });
}

} // namespace

runtime::Task<void> Cleanups::reclaimMountPoints() {
    if (!settings())
        co_return;
    // Test and set with nothing in between: two runs never overlap, and a call during a run is dropped.
    if (isReclaimingMountPoints_)
        co_return;
    isReclaimingMountPoints_ = true;
    try {
        co_await reclaimEach();
    } catch (...) {
        isReclaimingMountPoints_ = false;
        throw;
    }
    isReclaimingMountPoints_ = false;
}

runtime::Task<void> Cleanups::reclaimEach() {
    // One scan: what mounts or goes during the run waits for the next one.
    const std::vector<MountedVolume> scan = VolumeMonitor::mountedSMBVolumes(platform_.volumes);
    for (const auto& volume : scan) {
        if (!settings())
            co_return;
        if (auto move = reclaimCandidate(volume))
            co_await reclaimMove(std::move(*move));
    }
}

std::optional<Cleanups::ReclaimMove> Cleanups::reclaimCandidate(const MountedVolume& volume) const {
    if (!volume.remountURL)
        return std::nullopt;
    const Url& url = *volume.remountURL;
    const std::string name = folderName(volume.localPath);
    if (!hasNumericSuffix(name))
        return std::nullopt;
    // The system suffixes the volume's own name when its folder is taken. A share whose own name ends in
    // digits ("Backup-2024") has nothing to go back to, and must not be moved onto the folder of
    // another share ("Backup"); a name that is all suffix ("-5") has no folder of its own at all.
    const std::string plainName = withoutNumericSuffix(name);
    if (plainName.empty() || plainName != volume.displayName)
        return std::nullopt;
    const std::string plainPath = withoutNumericSuffix(volume.localPath);
    if (plainPath == volume.localPath || folderName(plainPath) != plainName)
        return std::nullopt;

    // A copy: the list may be replaced while the move waits.
    const auto& tracked = settings()->trackedVolumes();
    auto entry = std::find_if(tracked.begin(), tracked.end(),
                              [&](const MountedVolume& v) { return v.remountURL && *v.remountURL == url; });
    if (entry == tracked.end())
        return std::nullopt;
    if (entry->isExcluded.value_or(false))
        return std::nullopt;
    // The plain folder is another tracked share's mount point: a share mounted there would take over
    // that entry (the tracked list follows a path before a URL).
    const bool ownedByAnother = std::any_of(tracked.begin(), tracked.end(), [&](const MountedVolume& v) {
        return v.localPath == plainPath && !(v.remountURL && *v.remountURL == url);
    });
    if (ownedByAnother)
        return std::nullopt;
    // Only looked at here; the mount onto it tightens the folder.
    if (!looksLikeReusableLeftoverFolder(platform_.fileSystem, plainPath))
        return std::nullopt;
    return ReclaimMove{volume, *entry, plainPath};
}

runtime::Task<void> Cleanups::reclaimMove(ReclaimMove move) {
    const std::string current = move.volume.localPath;
    const std::string& plain = move.plainPath;
    const Url url = *move.volume.remountURL;

    // The engine leaves this path's unmount alone: the move brings the share back itself.
    co_await mountManager_->beginLoginMount(current);
    co_await mountManager_->suppress(current);

    if (auto position = DSStoreService::readPosition(platform_, move.tracked.displayName);
        position && settings())
        settings()->setDesktopPosition(*position, move.tracked.localPath);

    if (!co_await platform_.workspace.unmountAndEject(Url::fileURL(current, true))) {
        logger().log("reclaim: %s is in use, leaving it at its current path", current);
        co_await mountManager_->unsuppress(current);
        co_await mountManager_->endLoginMount(current);
        co_return;
    }
    logger().log("reclaim: moving %s back to %s", current, plain);

    // A cancelled task's sleeps end at once: without the cancellation test this would spin.
    auto& clock = platform_.scheduler.clock();
    const runtime::Instant deadline = clock.now() + reclaimUnmountWait;
    bool stillListed = listsPath(VolumeMonitor::mountedSMBVolumes(platform_.volumes), current);
    while (stillListed && clock.now() < deadline && !runtime::isCancelled()) {
        co_await runtime::sleepFor(reclaimUnmountPoll);
        stillListed = listsPath(VolumeMonitor::mountedSMBVolumes(platform_.volumes), current);
    }
    if (stillListed) {
        // Mounting now would only find the share still there and count as a move; and the suppression,
        // left behind, would swallow the real unmount when it comes. Let the engine have it back.
        logger().error("reclaim: %s is still mounted, leaving it at its current path", current);
        co_await mountManager_->unsuppress(current);
        co_await mountManager_->endLoginMount(current);
        co_return;
    }

    const MountResult result = co_await runtime::runInBackground(
        runtime::Priority::userInitiated,
        mountShare(platform_.fileSystem, platform_.netFs, url, plain, false));
    if (result.kind() != MountResult::Kind::mounted) {
        logger().error("reclaim: mounting at %s failed (%{public}s), mounting normally", plain,
                       result.text());
        co_await runtime::runInBackground(
            runtime::Priority::userInitiated,
            mountShare(platform_.fileSystem, platform_.netFs, url, std::nullopt, false));
    }
    // The suppression stays: the engine uses it up on the unmount notification of the current path.
    co_await mountManager_->endLoginMount(current);

    // The monitor keeps a record of every path it saw mounted. Left in place, the reconcile below would
    // match the tracked entry to it by path and keep the entry on the path the share just left.
    if (!listsPath(VolumeMonitor::mountedSMBVolumes(platform_.volumes), current))
        co_await monitor_->removeVolume(current);

    co_await runtime::sleepFor(300ms);
    co_await services_.reconcile();
}

} // namespace corvane
