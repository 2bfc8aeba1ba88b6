#pragma once

#include "services/Feature.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {
class FileEventStream;
}

namespace corvane {

// An icon restore waiting for a sweep: the desktop item's name and where it belongs.
struct PendingPositionRestore {
    std::string name;
    DesktopPosition position;
    friend bool operator==(const PendingPositionRestore&, const PendingPositionRestore&) = default;
};

// The desktop icons of the tracked shares: their positions are captured while the user arranges them
// (drags, layout-file changes, a periodic save, before an unmount) and put back when a share
// (re)appears, through a restore queue that sweeps write and verify. Also watches whether the desktop
// arranges icons by itself, which the coordinator shows as desktopArrangementActive.
//
// Uses: the desktop (DSStoreService) and the volume catalog; from the coordinator, the arrangement flag
// it sets, the settings and the task scope. Calls no other feature and no engine service.
class DesktopPositions final : public Feature<DesktopPositions> {
  public:
    explicit DesktopPositions(AppServices& services) : Feature(services) {}

    // ---- capture
    // Saves the icon position of the tracked volume at the path before it goes away; not again for a
    // user's unmount, whose position was read when it began.
    void handleVolumeWillUnmount(std::optional<Url> volumeURL);
    // The user unmounts the tracked volume at the path: its icon position is read and saved now, the
    // one read for this unmount, until endUserUnmount.
    void beginUserUnmount(const std::string& localPath);
    void endUserUnmount(const std::string& localPath);
    // Saves the icon positions of all mounted tracked volumes from one Finder snapshot. A volume whose
    // icon has not been put back since it (re)appeared is passed over: its icon stands where the system
    // put it, and saving that would lose the user's arrangement. So is a name that two mounted tracked
    // volumes or two desktop items share: which icon it means cannot be told.
    void saveAllDesktopPositions();
    // Task body: saves all positions every periodicPositionSaveInterval, for the life of the process.
    // Holds the coordinator only while it saves.
    runtime::Task<void> runPeriodicPositionSave();
    // Starts runPeriodicPositionSave and runDesktopArrangementWatch in tasks of their own; neither keeps
    // the coordinator alive. Where the desktop takes no scripts, starts neither.
    void startPeriodicTasks();
    // Watches the Desktop folder and the volumes' folder for changes of Finder's layout files.
    void startDesktopEventStream();
    // A batch of changed files: a Finder layout file among them schedules a save.
    void handleDesktopEvents(const std::vector<std::string>& paths);
    // Installs the global mouse monitors: a drag and the release that ends it.
    void startMouseMonitors();
    // What a global mouse monitor runs: `action` on the main executor, if the feature is still there.
    static void handleMouseEvent(std::weak_ptr<DesktopPositions> positions, runtime::Executor& main,
                                 void (DesktopPositions::*action)());
    void markMouseDragged();
    // The end of a drag schedules a save; a plain click does nothing.
    void handleMouseUp();
    // Saves all positions positionSaveDelay after the last of a burst of calls.
    void schedulePositionSave();

    // ---- restore queue and sweeps
    // Queues the restore of the tracked volume mounted at the path, when it has a saved position.
    void queuePositionRestore(std::string localPath);
    // Queues every mounted tracked volume that has a saved position, then schedules a sweep.
    void queueAllPositionRestores();
    // Queues the icons that still wait for a restore but have no entry (after a cancelled power-off),
    // then schedules a sweep when anything was queued.
    void queueRestoresOfWaitingIcons();
    // Called once at start-up: from now on every volume that (re)appears is restored before its position
    // is captured again; after launchRestoreDelay the mounted ones are queued.
    void queueRestoresAfterLaunch();
    // Start-up's way to call queueRestoresAfterLaunch: in a task of its own that holds the coordinator.
    void startRestoresAfterLaunch();
    // Finder relaunched: every restore is queued again.
    void handleApplicationDidLaunch(std::optional<std::string> bundleIdentifier);
    // A sweep sweepDebounce after the last of a burst of calls; it replaces a pending retry.
    void scheduleSweep();
    // Runs sweep passes until none is owed; a call during a sweep folds into one more pass.
    runtime::Task<void> runSweep();
    // One pass over the restore queue: write and verify each entry, check a batch after it settled, and
    // retry what is left after restoreRetryDelay.
    runtime::Task<void> performSweep();
    // Whether the icon at the path is still to be put back (queued, or appeared and not yet restored).
    bool isAwaitingPositionRestore(const std::string& localPath) const;

    // ---- the arrangement warning
    // Whether Finder arranges the desktop, counted only while a position could be restored.
    void updateDesktopArrangementActive();
    // Task body: updateDesktopArrangementActive every arrangementWatchInterval, for the life of the
    // process. Holds the coordinator only while it updates.
    runtime::Task<void> runDesktopArrangementWatch();

    // Ends the periodic tasks and the wait for the launch's restores (an orderly teardown).
    void cancelTasks();
    // Ends the waits for a sweep (a debounce, a retry); a sweep already running finishes on its own.
    void cancelSweepTimers();

    // ---- what the feature holds, for inspection
    const std::map<std::string, PendingPositionRestore>& pendingPositionRestores() const {
        return pendingPositionRestores_;
    }
    const runtime::TaskHandle<>& pendingRestoreSweepTask() const { return pendingRestoreSweepTask_; }
    const runtime::TaskHandle<>& sweepDebounceTask() const { return sweepDebounceTask_; }
    bool isSweeping() const { return isSweeping_; }
    const runtime::TaskHandle<>& periodicPositionSaveTask() const { return periodicPositionSaveTask_; }
    const runtime::TaskHandle<>& desktopArrangementWatchTask() const { return desktopArrangementWatchTask_; }
    const std::shared_ptr<platform::FileEventStream>& desktopEventStream() const {
        return desktopEventStream_;
    }
    bool mouseDragged() const { return mouseDragged_; }

    static constexpr runtime::Duration periodicPositionSaveInterval = std::chrono::seconds(300);
    static constexpr runtime::Duration desktopEventLatency = std::chrono::milliseconds(300);
    static constexpr runtime::Duration positionSaveDelay = std::chrono::milliseconds(500);
    static constexpr runtime::Duration launchRestoreDelay = std::chrono::seconds(10);
    static constexpr runtime::Duration sweepDebounce = std::chrono::seconds(3);
    static constexpr runtime::Duration sweepSettleWait = std::chrono::seconds(2);
    static constexpr runtime::Duration restoreRetryDelay = std::chrono::seconds(30);
    static constexpr runtime::Duration arrangementWatchInterval = std::chrono::seconds(15);
    static constexpr const char* finderBundleIdentifier = "com.apple.finder";

  private:
    // Waits `delay`, then, unless cancelled meanwhile or the coordinator is gone, starts a sweep in a
    // task of its own (the debounce also ends a pending retry first). Cancelling the waiting task thus
    // never reaches a sweep it started.
    static runtime::Task<void> sweepAfter(std::weak_ptr<DesktopPositions> positions, runtime::Duration delay,
                                          bool replacesRetry);
    // Waits `delay`, then saves every position unless cancelled meanwhile or the coordinator is gone.
    static runtime::Task<void> savePositionsAfter(std::weak_ptr<DesktopPositions> positions,
                                                  runtime::Duration delay);
    // Starts runSweep in a task that nothing cancels: a sweep cut short would skip its pauses and fail.
    void startSweep();
    // Drops the queued restores of volumes no longer mounted or tracked (a later mount queues them again).
    void dropUnrestorableEntries();
    // The arrangement watch's condition: a mounted, not excluded tracked volume has a saved position.
    bool arrangementWarningApplies() const;
    // Whether `volume` may have its position captured now.
    bool mayCapturePosition(const MountedVolume& volume) const;
    // Stores a captured position for the path, and in a queued restore that the desktop placed elsewhere.
    void storeCapturedPosition(const DesktopPosition& position, const std::string& localPath);
    // The path's queued restore, if any, is gone or replaced: so is what was known of its last write.
    void forgetRestoreWrite(const std::string& localPath) { restoresPlacedElsewhere_.erase(localPath); }
    runtime::Task<void> queueAllPositionRestoresLater();
    runtime::Task<void> beginRestoresAfterLaunch();

    // The restores waiting for a sweep, by path.
    std::map<std::string, PendingPositionRestore> pendingPositionRestores_;
    // Paths whose icon appeared (a mount, or the launch) and has not yet been put back or found to need
    // no restore. Together with the queue they say whose position must not be captured yet.
    PathSet iconsAwaitingRestore_;
    // Queued paths whose last write the desktop placed elsewhere (it snaps icons to a grid, say): the
    // icon stands as near its position as it can, so the user's own moves of it are captured again,
    // and the queued entry follows what is captured rather than pull the icon back.
    PathSet restoresPlacedElsewhere_;
    bool watchesMountsForRestore_ = false;
    // The retry after a sweep that left entries, and the debounce of scheduleSweep: each only waits.
    runtime::TaskHandle<> pendingRestoreSweepTask_;
    runtime::TaskHandle<> sweepDebounceTask_;
    bool isSweeping_ = false;
    bool sweepNeedsRerun_ = false;
    runtime::TaskHandle<> periodicPositionSaveTask_;
    runtime::TaskHandle<> desktopArrangementWatchTask_;
    // Kept only so that cancelTasks can end it.
    runtime::TaskHandle<> restoresAfterLaunchTask_;
    std::shared_ptr<platform::FileEventStream> desktopEventStream_;
    runtime::TaskHandle<> positionSaveTask_;
    bool mouseDragged_ = false;
    // Volumes the user is unmounting, whose position beginUserUnmount has read already.
    PathSet userUnmountsCaptured_;
};

} // namespace corvane
