#include "services/LoginMounts.h"

#include "engine/MountPrimitives.h"
#include "runtime/Cancellation.h"
#include "runtime/Spawn.h"
#include "runtime/Wait.h"
#include "services/DesktopPositions.h"
#include "services/NetworkReadiness.h"
#include "services/Prompts.h"

#include <algorithm>

namespace corvane {

void LoginMounts::start() {
    if (!settings() || !settings()->mountAtLoginEnabled())
        return;
    const std::vector<MountedVolume> tracked = settings()->trackedVolumes();
    int index = 0;
    for (const auto& volume : tracked) {
        if (volume.isMounted || !volume.remountURL || volume.isExcluded.value_or(false))
            continue;
        // Two entries can share a path. A second task would replace the first in the map, out of reach of
        // power-off, and the first's clean-up would remove the second's entry.
        if (tasks_.contains(volume.localPath))
            continue;
        tasks_[volume.localPath] = runtime::spawnMember(services_.tasks(), mainExecutor(), self(),
                                                        &LoginMounts::mountWithRetry, volume, index);
        ++index;
    }
}

runtime::Task<void> LoginMounts::mountWithRetry(MountedVolume volume, int index) {
    const std::string path = volume.localPath;
    if (!volume.remountURL) {
        remove(path);
        co_return;
    }
    const Url url = *volume.remountURL;
    const runtime::Duration delay = index * stagger;
    auto& clock = platform_.scheduler.clock();

    co_await mountManager_->beginLoginMount(path);
    co_await network_.waitForNetwork();
    // Whoever cancelled took the path back from the engine already.
    if (runtime::isCancelled()) {
        remove(path);
        co_return;
    }
    if (delay > runtime::Duration::zero()) {
        co_await runtime::sleepFor(delay);
        if (runtime::isCancelled()) {
            remove(path);
            co_return;
        }
    }

    for (int attempt = 1;; ++attempt) {
        if (isAlreadyMounted(path, url))
            break;
        if (runtime::isCancelled()) {
            remove(path);
            co_return;
        }
        if (platform_.fileSystem.fileExists(path) && !isReusableLeftoverFolder(platform_.fileSystem, path)) {
            logger().debug("loginMountWithRetry: mount pending at %s, waiting", path);
        } else {
            logger().debug("loginMountWithRetry: attempt %ld/4 for %s", static_cast<long>(attempt), path);
            const MountResult result = co_await runtime::runInBackground(
                runtime::Priority::userInitiated,
                mountShare(platform_.fileSystem, platform_.netFs, url, path, false));
            if (result.kind() == MountResult::Kind::needsPassword) {
                const MountResult interactive = co_await prompts_.mountWithPasswordPrompt(url, path);
                // Cancelled while its panel waited its turn: no panel was shown, so nothing was refused.
                if (runtime::isCancelled()) {
                    remove(path);
                    co_return;
                }
                // A refused or dismissed panel leaves the share needing a password; a mount that failed
                // for another reason (the server went away meanwhile) is retried like a silent one.
                const auto kind = interactive.kind();
                if (kind == MountResult::Kind::needsPassword || kind == MountResult::Kind::cancelled) {
                    services_.markNeedsPassword(path);
                    break;
                }
            }
        }

        // A mount is confirmed only by seeing the share, whatever the mount answered.
        bool seen = false;
        const runtime::Instant deadline = clock.now() + window;
        while (clock.now() < deadline) {
            co_await runtime::sleepFor(poll);
            if (runtime::isCancelled()) {
                remove(path);
                co_return;
            }
            if (isAlreadyMounted(path, url)) {
                seen = true;
                break;
            }
        }
        if (seen || attempt == attempts)
            break;
    }

    co_await finish(path, url);
}

runtime::Task<void> LoginMounts::finish(std::string localPath, Url remountURL) {
    co_await mountManager_->endLoginMount(localPath);
    SettingsStore* const settings = this->settings();
    if (auto share = mountedShare(localPath, remountURL); share && settings) {
        // The share may have come up elsewhere (mounted by the user, or under a suffixed folder name):
        // the window shows where it is.
        if (settings->openFinderWindowOnMount())
            platform_.workspace.openURL(Url::fileURL(share->localPath, true));
        const auto& tracked = settings->trackedVolumes();
        auto entry = std::find_if(tracked.begin(), tracked.end(), [&](const MountedVolume& v) {
            return v.localPath == localPath || (v.remountURL && *v.remountURL == remountURL);
        });
        if (entry != tracked.end() && entry->desktopPosition) {
            positions_.queuePositionRestore(entry->localPath);
            positions_.scheduleSweep();
        }
    }
    remove(localPath);
}

bool LoginMounts::isAlreadyMounted(const std::string& localPath, const Url& remountURL) const {
    return mountedShare(localPath, remountURL).has_value();
}

std::optional<MountedVolume> LoginMounts::mountedShare(const std::string& localPath,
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

bool LoginMounts::cancel(const std::string& localPath) {
    auto task = tasks_.find(localPath);
    if (task == tasks_.end())
        return false;
    task->second.cancel();
    tasks_.erase(task);
    return true;
}

std::vector<std::string> LoginMounts::cancelAll() {
    std::vector<std::string> cancelled;
    for (const auto& [path, task] : tasks_) {
        cancelled.push_back(path);
        task.cancel();
    }
    tasks_.clear();
    return cancelled;
}

void LoginMounts::cancelTasks() {
    for (auto& [path, task] : tasks_)
        task.cancel();
}

} // namespace corvane
