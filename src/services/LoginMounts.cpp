#include "engine/MountPrimitives.h"
#include "runtime/Spawn.h"
#include "runtime/TaskContext.h"
#include "runtime/Wait.h"
#include "services/AppServices.h"

#include <algorithm>

namespace corvane {

void AppServices::startLoginMounts() {
    if (!settings_ || !settings_->mountAtLoginEnabled())
        return;
    const std::vector<MountedVolume> tracked = settings_->trackedVolumes();
    int index = 0;
    for (const auto& volume : tracked) {
        if (volume.isMounted || !volume.remountURL || volume.isExcluded.value_or(false))
            continue;
        // Two entries can share a path. A second task would replace the first in the map, out of reach of
        // power-off, and the first's clean-up would remove the second's entry.
        if (loginMountTasks_.contains(volume.localPath))
            continue;
        auto task = runtime::spawnMember(platform_.scheduler.mainExecutor(), shared_from_this(),
                                         &AppServices::loginMountWithRetry, volume, index);
        editLoginMountTasks([&](auto& tasks) { tasks[volume.localPath] = task; });
        ++index;
    }
}

runtime::Task<void> AppServices::loginMountWithRetry(MountedVolume volume, int index) {
    const std::string path = volume.localPath;
    if (!volume.remountURL) {
        removeLoginMountTask(path);
        co_return;
    }
    const Url url = *volume.remountURL;
    const runtime::Duration delay = index * loginMountStagger;
    auto& clock = platform_.scheduler.clock();

    co_await mountManager_->beginLoginMount(path);
    co_await waitForNetwork();
    // Whoever cancelled took the path back from the engine already.
    if (runtime::isCancelled()) {
        removeLoginMountTask(path);
        co_return;
    }
    if (delay > runtime::Duration::zero()) {
        co_await runtime::sleepFor(delay);
        if (runtime::isCancelled()) {
            removeLoginMountTask(path);
            co_return;
        }
    }

    for (int attempt = 1;; ++attempt) {
        if (isAlreadyMounted(path, url))
            break;
        if (runtime::isCancelled()) {
            removeLoginMountTask(path);
            co_return;
        }
        if (platform_.fileSystem.fileExists(path) && !isReusableLeftoverFolder(platform_.fileSystem, path)) {
            logger_.debug("loginMountWithRetry: mount pending at %s, waiting", path);
        } else {
            logger_.debug("loginMountWithRetry: attempt %ld/4 for %s", static_cast<long>(attempt), path);
            const MountResult result = co_await runtime::detached(
                runtime::Priority::userInitiated,
                mountShare(platform_.fileSystem, platform_.netFs, url, path, false));
            if (result.kind() == MountResult::Kind::needsPassword) {
                const MountResult interactive = co_await mountWithPasswordPrompt(url, path);
                // Cancelled while its panel waited its turn: no panel was shown, so nothing was refused.
                if (runtime::isCancelled()) {
                    removeLoginMountTask(path);
                    co_return;
                }
                // A refused or dismissed panel leaves the share needing a password; a mount that failed
                // for another reason (the server went away meanwhile) is retried like a silent one.
                const auto kind = interactive.kind();
                if (kind == MountResult::Kind::needsPassword || kind == MountResult::Kind::cancelled) {
                    markNeedsPassword(path);
                    break;
                }
            }
        }

        // A mount is confirmed only by seeing the share, whatever the mount answered.
        bool seen = false;
        const runtime::Instant deadline = clock.now() + loginMountWindow;
        while (clock.now() < deadline) {
            co_await runtime::sleepFor(loginMountPoll);
            if (runtime::isCancelled()) {
                removeLoginMountTask(path);
                co_return;
            }
            if (isAlreadyMounted(path, url)) {
                seen = true;
                break;
            }
        }
        if (seen || attempt == loginMountAttempts)
            break;
    }

    co_await finishLoginMount(path, url);
}

runtime::Task<void> AppServices::finishLoginMount(std::string localPath, Url remountURL) {
    co_await mountManager_->endLoginMount(localPath);
    if (auto share = mountedShare(localPath, remountURL); share && settings_) {
        // The share may have come up elsewhere (mounted by the user, or under a suffixed folder name):
        // the window shows where it is.
        if (settings_->openFinderWindowOnMount())
            platform_.workspace.openURL(Url::fileURL(share->localPath, true));
        const auto& tracked = settings_->trackedVolumes();
        auto entry = std::find_if(tracked.begin(), tracked.end(), [&](const MountedVolume& v) {
            return v.localPath == localPath || (v.remountURL && *v.remountURL == remountURL);
        });
        if (entry != tracked.end() && entry->desktopPosition) {
            queuePositionRestore(entry->localPath);
            scheduleSweep();
        }
    }
    removeLoginMountTask(localPath);
}

bool AppServices::isAlreadyMounted(const std::string& localPath, const Url& remountURL) const {
    return mountedShare(localPath, remountURL).has_value();
}

std::optional<MountedVolume> AppServices::mountedShare(const std::string& localPath,
                                                       const Url& remountURL) const {
    const auto volumes = VolumeMonitor::mountedSMBVolumes(platform_.volumes);
    auto same = std::find_if(volumes.begin(), volumes.end(), [&](const MountedVolume& v) {
        return v.remountURL && *v.remountURL == remountURL;
    });
    if (same != volumes.end())
        return *same;
    auto atPath = std::find_if(volumes.begin(), volumes.end(),
                               [&](const MountedVolume& v) { return v.localPath == localPath; });
    if (atPath != volumes.end())
        return *atPath;
    return std::nullopt;
}

void AppServices::removeLoginMountTask(const std::string& localPath) {
    editLoginMountTasks([&](auto& tasks) { tasks.erase(localPath); });
}

} // namespace corvane
