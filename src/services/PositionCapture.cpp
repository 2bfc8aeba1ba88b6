#include "services/DesktopPositions.h"

#include "desktop/DSStoreService.h"
#include "runtime/Wait.h"
#include "runtime/Weak.h"

#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

std::string positionText(const DesktopPosition& position) {
    char text[96];
    std::snprintf(text, sizeof text, "(x: %g, y: %g)", position.x, position.y);
    return text;
}

// Another mounted tracked volume carries the same name: both icons are called alike on the desktop,
// so a position read by that name may be the other volume's.
bool nameSharedWithAnotherVolume(const SettingsStore& settings, const MountedVolume& volume) {
    const auto& tracked = settings.trackedVolumes();
    return std::any_of(tracked.begin(), tracked.end(), [&](const MountedVolume& other) {
        return other.isMounted && other.localPath != volume.localPath &&
               other.displayName == volume.displayName;
    });
}

} // namespace

bool DesktopPositions::mayCapturePosition(const MountedVolume& volume) const {
    // Until its icon has been put back, it stands where the system placed it.
    if (isAwaitingPositionRestore(volume.localPath))
        return false;
    return !nameSharedWithAnotherVolume(*settings(), volume);
}

void DesktopPositions::handleVolumeWillUnmount(std::optional<Url> volumeURL) {
    // Only a share the settings know can have a position to keep.
    if (!volumeURL || !settings())
        return;
    const std::string path = volumeURL->path();
    if (userUnmountsCaptured_.contains(path))
        return;
    const MountedVolume* volume = settings()->trackedVolume(path);
    if (!volume || !mayCapturePosition(*volume))
        return;
    // Nothing read (no icon, or several of that name): the earlier saved position stays.
    auto position = DSStoreService::readPosition(platform_, volume->displayName);
    if (!position)
        return;
    storeCapturedPosition(*position, path);
}

void DesktopPositions::beginUserUnmount(const std::string& localPath) {
    if (!settings())
        return;
    const MountedVolume* entry = settings()->trackedVolume(localPath);
    if (!entry)
        return;
    userUnmountsCaptured_.insert(localPath);
    const std::string name = entry->displayName;
    // The user asked for this save, so it is made whatever the capture rule says; where the rule allows
    // a capture, a restore still queued for an icon placed elsewhere follows it too.
    const bool capturable = mayCapturePosition(*entry);
    logger().debug("manualUnmount: reading position for '%s'", name);
    if (auto position = DSStoreService::readPosition(platform_, name)) {
        logger().debug("manualUnmount: saved position %s", positionText(*position));
        if (capturable)
            storeCapturedPosition(*position, localPath);
        else
            settings()->setDesktopPosition(*position, localPath);
    } else {
        logger().debug("manualUnmount: readPosition returned nil");
    }
}

void DesktopPositions::endUserUnmount(const std::string& localPath) {
    userUnmountsCaptured_.erase(localPath);
}

void DesktopPositions::storeCapturedPosition(const DesktopPosition& position, const std::string& localPath) {
    settings()->setDesktopPosition(position, localPath);
    if (restoresPlacedElsewhere_.contains(localPath) && pendingPositionRestores_.contains(localPath))
        pendingPositionRestores_[localPath].position = position;
}

void DesktopPositions::saveAllDesktopPositions() {
    if (!settings())
        return;
    // Copies: storing a position replaces the tracked list.
    std::vector<MountedVolume> volumes;
    for (const auto& volume : settings()->trackedVolumes())
        if (volume.isMounted && mayCapturePosition(volume))
            volumes.push_back(volume);
    if (volumes.empty())
        return;
    // One snapshot, so that every position saved here is from the same moment and bounds.
    auto snapshot = DSStoreService::readSnapshot(platform_);
    if (!snapshot)
        return;
    // An icon not found, or a name listed twice, keeps the position saved before.
    for (const auto& volume : volumes) {
        auto point = snapshot->positionOf(volume.displayName);
        if (!point)
            continue;
        storeCapturedPosition(DesktopPosition{static_cast<double>(point->x), static_cast<double>(point->y),
                                              snapshot->screenBounds},
                              volume.localPath);
    }
}

runtime::Task<void> DesktopPositions::runPeriodicPositionSave() {
    // The weak reference is taken now, while the caller surely holds the coordinator.
    return runtime::everyWhileAlive(weakSelf(), periodicPositionSaveInterval,
                                    &DesktopPositions::saveAllDesktopPositions,
                                    runtime::FirstRun::afterInterval);
}

void DesktopPositions::startPeriodicTasks() {
    // Without scripts no position can be read and the desktop arranges nothing we could restore against:
    // the loops would only wake the process every few seconds for good, to no end.
    if (!platform_.scriptRunner.canBuildScripts())
        return;
    // The loops hold the coordinator weakly themselves; started through withWeak, the coordinator would
    // be held for as long as they run, which is for good.
    periodicPositionSaveTask_ = runtime::spawn(services_.tasks(), mainExecutor(), runPeriodicPositionSave());
    desktopArrangementWatchTask_ =
        runtime::spawn(services_.tasks(), mainExecutor(), runDesktopArrangementWatch());
}

void DesktopPositions::startDesktopEventStream() {
    // The user's desktop, and where shares are mounted.
    std::vector<std::string> folders{platform_.fileSystem.homeDirectory() + "/Desktop", "/Volumes"};
    // The stream lives as long as the coordinator holds it; its callback must not keep the
    // coordinator alive in turn.
    std::weak_ptr<DesktopPositions> weak = weakSelf();
    auto stream = platform_.fileEvents.startStream(std::move(folders), desktopEventLatency,
                                                   [weak](const std::vector<std::string>& paths) {
                                                       if (auto coordinator = weak.lock())
                                                           coordinator->handleDesktopEvents(paths);
                                                   });
    // No stream here: the drag monitors and the periodic save still capture.
    if (!stream)
        return;
    desktopEventStream_ = std::move(stream);
}

void DesktopPositions::handleDesktopEvents(const std::vector<std::string>& paths) {
    // Finder rewrites a folder's ".DS_Store" when icons in it move; the file itself is of no interest.
    bool layoutChanged = std::any_of(paths.begin(), paths.end(),
                                     [](const std::string& path) { return path.ends_with(".DS_Store"); });
    if (layoutChanged)
        schedulePositionSave();
}

void DesktopPositions::handleMouseEvent(std::weak_ptr<DesktopPositions> positions, runtime::Executor& main,
                                        void (DesktopPositions::*action)()) {
    // Monitors report on whatever thread sees the event; the coordinator is the main thread's.
    main.post(runtime::weakCallback(std::move(positions), action));
}

void DesktopPositions::startMouseMonitors() {
    // The monitors may call from any thread; the work is done on the main thread.
    std::weak_ptr<DesktopPositions> weak = weakSelf();
    runtime::Executor& main = mainExecutor();
    platform_.mouseMonitors.addGlobalMonitor(platform::MouseMonitors::Event::leftMouseDragged, [weak, &main] {
        handleMouseEvent(weak, main, &DesktopPositions::markMouseDragged);
    });
    platform_.mouseMonitors.addGlobalMonitor(platform::MouseMonitors::Event::leftMouseUp, [weak, &main] {
        handleMouseEvent(weak, main, &DesktopPositions::handleMouseUp);
    });
}

void DesktopPositions::markMouseDragged() {
    mouseDragged_ = true;
}

void DesktopPositions::handleMouseUp() {
    // A click without a drag moved nothing.
    if (!mouseDragged_)
        return;
    mouseDragged_ = false;
    schedulePositionSave();
}

void DesktopPositions::schedulePositionSave() {
    // A burst of events makes one save, after the last of them: each request replaces the waiting one
    // (which only waits, so cancelling it never cuts a save short), as the sweeps are debounced.
    positionSaveTask_.cancel();
    positionSaveTask_ =
        runtime::spawn(services_.tasks(), mainExecutor(), savePositionsAfter(weakSelf(), positionSaveDelay));
}

runtime::Task<void> DesktopPositions::savePositionsAfter(std::weak_ptr<DesktopPositions> weak,
                                                         runtime::Duration delay) {
    co_await runtime::sleepFor(delay);
    if (runtime::isCancelled())
        co_return;
    if (auto positions = weak.lock())
        positions->saveAllDesktopPositions();
}

} // namespace corvane
