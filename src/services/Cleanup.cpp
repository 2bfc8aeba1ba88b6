#include "engine/MountPrimitives.h"
#include "services/Cleanups.h"
#include "services/NumericSuffix.h"
#include "services/ScopeExit.h"

#include <map>

namespace corvane {

namespace {

// Mount runs serialised by a running flag and a re-run flag: a call made while a run is busy makes that
// run go once more, with a fresh scan, instead of running beside it and acting on the same mounts. The
// flags are the feature's, which outlives every run.
template <class Once> runtime::Task<void> serialised(bool* running, bool* needsRerun, Once once) {
    if (*running) {
        *needsRerun = true;
        co_return;
    }
    *running = true;
    // A run that ends in an error must not leave the clean-up switched off for the rest of the run.
    const services_detail::AtScopeExit lower([running] { *running = false; });
    do {
        *needsRerun = false;
        co_await once();
    } while (*needsRerun);
}

} // namespace

runtime::Task<void> Cleanups::cleanupDuplicateMounts() {
    auto once = [this] { return cleanupDuplicateMountsOnce(); };
    co_await serialised(&isCleaningDuplicateMounts_, &duplicateCleanupNeedsRerun_, std::move(once));
}

runtime::Task<void> Cleanups::cleanupZombieMountPoints() {
    auto once = [this] { return cleanupZombieMountPointsOnce(); };
    co_await serialised(&isCleaningZombieMountPoints_, &zombieCleanupNeedsRerun_, std::move(once));
}

runtime::Task<void> Cleanups::cleanupDuplicateMountsOnce() {
    const auto scan = VolumeMonitor::mountedSMBVolumes(platform_.volumes);
    std::map<std::string, MountedVolume> kept; // by remount URL
    std::vector<MountedVolume> duplicates;
    for (const auto& volume : scan) {
        if (!volume.remountURL)
            continue;
        auto [entry, isFirst] = kept.try_emplace(volume.remountURL->absoluteString(), volume);
        if (isFirst)
            continue;
        // A copy under the plain folder name is the one to keep; among equals the first listed stays.
        if (!hasNumericSuffix(folderName(volume.localPath)) &&
            hasNumericSuffix(folderName(entry->second.localPath))) {
            duplicates.push_back(entry->second);
            entry->second = volume;
        } else {
            duplicates.push_back(volume);
        }
    }

    for (const auto& duplicate : duplicates) {
        const std::string& path = duplicate.localPath;
        logger().log("cleanup: unmounting duplicate mount at %s", path);
        // The engine must know before the unmount notification arrives.
        co_await mountManager_->suppress(path);
        co_await monitor_->removeVolume(path);
        if (!co_await platform_.workspace.unmountAndEject(Url::fileURL(path, true))) {
            co_await services_.forceUnmount(duplicate);
            co_await services_.unsuppressIfStillMounted(path);
        }
    }
}

runtime::Task<void> Cleanups::cleanupZombieMountPointsOnce() {
    if (!settings())
        co_return;
    PathSet mountedPaths;
    for (const auto& volume : VolumeMonitor::mountedSMBVolumes(platform_.volumes))
        mountedPaths.insert(volume.localPath);

    // A volume of another kind at a tracked path is the user's own (a disk named like the share, mounted
    // while the share is away): never a leftover of the share.
    auto otherVolumeAt = [this](const std::string& path) {
        auto urls = platform_.volumes.mountedVolumeURLs();
        if (!urls)
            return false;
        for (const auto& url : *urls) {
            if (url.path() != path)
                continue;
            auto type = platform_.volumes.volumeTypeName(url);
            if (type && *type != platform::kSMBVolumeTypeName)
                return true;
        }
        return false;
    };

    // A copy: the list may change while an unmount is awaited.
    const std::vector<MountedVolume> tracked = settings()->trackedVolumes();
    for (const auto& volume : tracked) {
        const std::string& path = volume.localPath;
        if (volume.isMounted || mountedPaths.contains(path) || otherVolumeAt(path) ||
            !platform_.fileSystem.fileExists(path) || isReusableLeftoverFolder(platform_.fileSystem, path))
            continue;
        logger().log("cleanup: zombie mount point at %s, removing", path);
        if (!co_await platform_.workspace.unmountAndEject(Url::fileURL(path, true)))
            co_await services_.forceUnmount(path);
    }
}

} // namespace corvane
