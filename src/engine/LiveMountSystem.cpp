/*
 * Implements the mount system on the real platform ports, held by reference. It reads remount URLs
 * from mounted SMB volumes, checks paths through the file system, and mounts through NetFs without
 * UI, onto a leftover folder when one is given. Workspace calls (opening a folder, unmount and
 * eject) run on the main executor.
 */
#include "engine/LiveMountSystem.h"

#include "engine/MountPrimitives.h"
#include "engine/VolumeMonitor.h"
#include "runtime/Spawn.h"
#include "runtime/Wait.h"

namespace corvane {

// Volumes without a remount URL add nothing, so the set holds only shares that could be mounted
// again.
runtime::Task<std::unordered_set<Url>> LiveMountSystem::mountedRemountURLs() {
    std::unordered_set<Url> urls;
    for (auto& volume : VolumeMonitor::mountedSMBVolumes(platform_.volumes))
        if (volume.remountURL)
            urls.insert(*volume.remountURL);
    co_return urls;
}

runtime::Task<bool> LiveMountSystem::fileExists(std::string path) {
    co_return platform_.fileSystem.fileExists(path);
}

runtime::Task<bool> LiveMountSystem::isReusableLeftoverFolder(std::string path) {
    co_return corvane::isReusableLeftoverFolder(platform_.fileSystem, path);
}

runtime::Task<void> LiveMountSystem::cleanUpStaleMountPoint(std::string path) {
    Url url = Url::fileURL(path, true);
    // A forced unmount, on a background executor, runs only when the ordinary unmount and eject
    // reports failure.
    if (co_await unmountAndEject(url))
        co_return;
    co_await runtime::runInBackground(runtime::Priority::userInitiated,
                                      platform_.forceUnmounter.forceUnmount(path));
}

runtime::Task<MountResult> LiveMountSystem::mount(Url url, std::optional<std::string> leftoverFolder) {
    // No UI is allowed here; the leftover folder is passed on unchecked.
    return mountShareOnto(platform_.netFs, std::move(url), std::move(leftoverFolder), false);
}

runtime::Task<void> LiveMountSystem::openInFinder(std::string path) {
    co_await runtime::hopTo(platform_.scheduler.mainExecutor());
    platform_.workspace.openURL(Url::fileURL(path, true));
}

runtime::Task<bool> LiveMountSystem::unmountAndEject(Url volumeURL) {
    co_await runtime::hopTo(platform_.scheduler.mainExecutor());
    co_return co_await platform_.workspace.unmountAndEject(volumeURL);
}

} // namespace corvane
