// Stand-ins for coordinator operations of the desktop-position and login-mount concerns, so that
// start-up builds and runs before those land. Each does the least that start-up's own behaviour can be
// seen through; the real definitions replace this file.
#include "desktop/DSStoreService.h"
#include "engine/MountPrimitives.h"
#include "runtime/Wait.h"
#include "services/AppServices.h"
#include "services/Holding.h"

#include <algorithm>

namespace corvane {

namespace {
using namespace std::chrono_literals;
}

// Returns early when there is no settings store or no tracked volume is mounted. Otherwise it
// reads a desktop snapshot and discards the result, so nothing is stored here.
void AppServices::saveAllDesktopPositions() {
    if (!settings_)
        return;
    const auto& tracked = settings_->trackedVolumes();
    if (std::none_of(tracked.begin(), tracked.end(), [](const MountedVolume& v) { return v.isMounted; }))
        return;
    (void)DSStoreService::readSnapshot(platform_);
}

void AppServices::handleVolumeWillUnmount(std::optional<Url> /*volumeURL*/) {}

// The second cancellation check follows the wake-up, so a cancel that arrives during the 300 s
// sleep ends the task without a final save. The first save comes five minutes after start.
runtime::Task<void> AppServices::runPeriodicPositionSave() {
    while (!runtime::isCancelled()) {
        co_await runtime::sleepFor(300s);
        if (runtime::isCancelled())
            co_return;
        saveAllDesktopPositions();
    }
}

void AppServices::startDesktopEventStream() {}
// Sets the same flag that handleMouseUp clears.
void AppServices::markMouseDragged() {
    setMouseDragged(true);
}
void AppServices::handleMouseUp() {
    setMouseDragged(false);
}
void AppServices::queuePositionRestore(std::string /*localPath*/) {}
void AppServices::scheduleSweep() {}
void AppServices::queueRestoresAfterLaunch() {}
void AppServices::handleApplicationDidLaunch(std::optional<std::string> /*bundleIdentifier*/) {}

// Does nothing but wake hourly until cancelled.
runtime::Task<void> AppServices::runDesktopArrangementWatch() {
    while (!runtime::isCancelled())
        co_await runtime::sleepFor(std::chrono::hours(1));
}

runtime::Task<void> AppServices::reclaimMountPoints() {
    co_return;
}

// endLoginMount is reached whether or not the mount attempt ran, so each beginLoginMount for the
// path is paired with it. Only one mount attempt is made, and its result is ignored. The delay
// staggers volumes by their spawn index: index 2 waits 10 s after the network wait.
runtime::Task<void> AppServices::loginMountWithRetry(MountedVolume volume, int index) {
    const std::string path = volume.localPath;
    co_await mountManager_->beginLoginMount(path);
    co_await waitForNetwork();
    if (index > 0)
        co_await runtime::sleepFor(index * 5s);
    if (!runtime::isCancelled() && volume.remountURL) {
        logger_.debug("loginMountWithRetry: attempt %ld/4 for %s", 1L, path);
        (void)co_await mountShare(platform_.fileSystem, platform_.netFs, *volume.remountURL, path, false);
    }
    co_await mountManager_->endLoginMount(path);
    if (!runtime::isCancelled())
        editLoginMountTasks([&](auto& tasks) { tasks.erase(path); });
}

// Skips volumes that are mounted, have no remount URL, or are excluded; an unset exclusion counts
// as not excluded. The index counts only spawned volumes, so their delays run 0 s, 5 s, 10 s.
// Tasks are keyed by local path, so a repeat call overwrites an entry for the same path.
void AppServices::startLoginMounts() {
    if (!settings_)
        return;
    int index = 0;
    for (const auto& volume : settings_->trackedVolumes()) {
        if (volume.isMounted || !volume.remountURL || volume.isExcluded.value_or(false))
            continue;
        auto task =
            runtime::spawn(platform_.scheduler.mainExecutor(),
                           services_detail::holding(shared_from_this(), loginMountWithRetry(volume, index)));
        editLoginMountTasks([&](auto& tasks) { tasks[volume.localPath] = task; });
        ++index;
    }
}

} // namespace corvane
