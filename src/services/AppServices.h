#pragma once

#include "announcements/AnnouncementFetching.h"
#include "announcements/AnnouncementService.h"
#include "base/Log.h"
#include "engine/KeepAliveService.h"
#include "engine/MountManager.h"
#include "engine/VolumeMonitor.h"
#include "model/MountedVolume.h"
#include "model/SettingsStore.h"
#include "platform/Platform.h"
#include "runtime/Spawn.h"
#include "runtime/Task.h"
#include "runtime/Time.h"
#include "services/UpdaterController.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class Cleanups;
class DeadConnections;
class DesktopPositions;
class LoginMounts;
class NetworkReadiness;
class PowerAndWatchdog;
class Prompts;

// The service hub of the app: owns the volume monitor, keep-alive, the mount engine, the update
// controller and the announcement service, composes the coordinator's features, and holds the state the
// views observe. One exists per process; it lives in a shared_ptr (its long-lived tasks hold it
// strongly, callbacks weakly). Main thread only.
//
// Each feature is a member object (services/Feature.h) that owns its state and constants; the views
// bind this class only. Where each piece of coordinator state is held:
//
//   state                                                    held by
//   -------------------------------------------------------  -----------------------------------------
//   platform, the five services, logger, started, settings   AppServices
//   untrackedVolumes, volumesNeedingPassword,                AppServices (observed by the views)
//     volumesWithoutSavedPassword
//   desktopArrangementActive                                 AppServices (observed by the views; set by
//                                                              DesktopPositions)
//   periodicReconcileTask                                    AppServices (Reconcile.cpp)
//   forceUnmountTimeLimit                                    AppServices
//   pathWaitTimeout, probePhase, probePause, probeTimeout,   NetworkReadiness
//     internetProbeAddress, internetProbePort
//   loginMountTasks, the login-mount constants               LoginMounts (tasks, stagger, attempts,
//                                                              window, poll)
//   isCleaningDuplicateMounts, duplicateCleanupNeedsRerun,   Cleanups
//     isCleaningZombieMountPoints, zombieCleanupNeedsRerun,
//     isReclaimingMountPoints, reclaimUnmountWait/Poll
//   pendingPositionRestores, iconsAwaitingRestore,           DesktopPositions
//     restoresPlacedElsewhere, watchesMountsForRestore,
//     pendingRestoreSweepTask, sweepDebounceTask,
//     isSweeping, sweepNeedsRerun, restoresAfterLaunchTask,
//     periodicPositionSaveTask, desktopArrangementWatchTask,
//     desktopEventStream, positionSaveTask,
//     mouseDragged, the position constants
//   isPoweringOff (the property reads it), powerOffNotices,  PowerAndWatchdog
//     powerOffResumeTask, powerOffResumeDelay,
//     unmountedVolumeWatchdogTask, watchdogInterval,
//     userUnmountedPaths
//   pendingVolumePrompts, holdsVolumePrompts (the property   Prompts
//     reads and writes it), passwordDialogTail
//   deadConnectionsInHand, deadConnectionUnmountLimit        DeadConnections
//
// A feature's header is named after it; its code: NetworkReadiness.cpp; LoginMounts.cpp; Cleanups:
// Cleanup.cpp and Reclaim.cpp; DesktopPositions: PositionCapture.cpp and RestoreQueue.cpp;
// PowerAndWatchdog.cpp; Prompts: Prompts.cpp and InteractiveMount.cpp; DeadConnections.cpp. The
// coordinator's own: AppServices.cpp, Composition.cpp (construction, which alone creates the features),
// Startup.cpp, WorkspaceEvents.cpp, Reconcile.cpp, DerivedState.cpp, ManualActions.cpp and
// ViewActions.cpp.
//
// Notifications: assigning a whole value that equals the stored one notifies nobody; `settings`
// notifies on every assignment; in-place edits of a set or a list always notify. Only what a view or
// another object observes has a signal.
class AppServices final : public QObject, public std::enable_shared_from_this<AppServices> {
    Q_OBJECT
    Q_PROPERTY(corvane::UpdaterController* updaterController READ updaterControllerObject CONSTANT)
    Q_PROPERTY(corvane::AnnouncementService* announcements READ announcementsObject CONSTANT)
    Q_PROPERTY(QStringList volumesNeedingPassword READ volumesNeedingPasswordValue NOTIFY
                   volumesNeedingPasswordChanged)
    Q_PROPERTY(QStringList volumesWithoutSavedPassword READ volumesWithoutSavedPasswordValue NOTIFY
                   volumesWithoutSavedPasswordChanged)
    Q_PROPERTY(
        bool desktopArrangementActive READ desktopArrangementActive NOTIFY desktopArrangementActiveChanged)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)
    Q_PROPERTY(corvane::SettingsStore* settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(bool isPoweringOff READ isPoweringOff NOTIFY isPoweringOffChanged)
    Q_PROPERTY(bool holdsVolumePrompts READ holdsVolumePrompts WRITE setHoldsVolumePrompts NOTIFY
                   holdsVolumePromptsChanged)

  public:
    // Builds the services; starts nothing but the update framework's updater. The platform and the
    // fetcher are the composition root's; the platform must outlive the coordinator.
    static std::shared_ptr<AppServices> create(platform::Platform& platform,
                                               std::shared_ptr<AnnouncementFetching> fetcher);
    ~AppServices() override;

    platform::Platform& platform() const { return platform_; }

    // ---- the features (see the table at the top of the class)
    NetworkReadiness& network() const { return *network_; }
    LoginMounts& loginMounts() const { return *loginMounts_; }
    Cleanups& cleanups() const { return *cleanups_; }
    DesktopPositions& positions() const { return *positions_; }
    PowerAndWatchdog& power() const { return *power_; }
    Prompts& prompts() const { return *prompts_; }
    DeadConnections& deadConnections() const { return *deadConnections_; }

    // ---- the five services
    const std::shared_ptr<VolumeMonitor>& monitor() const { return monitor_; }
    const std::shared_ptr<KeepAliveService>& keepAlive() const { return keepAlive_; }
    const std::shared_ptr<MountManager>& mountManager() const { return mountManager_; }
    UpdaterController& updaterController() const { return *updaterController_; }
    AnnouncementService& announcements() const { return *announcements_; }

    // ---- observable state
    const std::vector<MountedVolume>& untrackedVolumes() const { return untrackedVolumes_; }
    void setUntrackedVolumes(std::vector<MountedVolume> value);
    template <class Edit> void editUntrackedVolumes(Edit edit) {
        edit(untrackedVolumes_);
        Q_EMIT untrackedVolumesChanged();
    }

    const PathSet& volumesNeedingPassword() const { return volumesNeedingPassword_; }
    void setVolumesNeedingPassword(PathSet value);
    template <class Edit> void editVolumesNeedingPassword(Edit edit) {
        edit(volumesNeedingPassword_);
        Q_EMIT volumesNeedingPasswordChanged();
    }

    const PathSet& volumesWithoutSavedPassword() const { return volumesWithoutSavedPassword_; }
    void setVolumesWithoutSavedPassword(PathSet value);
    template <class Edit> void editVolumesWithoutSavedPassword(Edit edit) {
        edit(volumesWithoutSavedPassword_);
        Q_EMIT volumesWithoutSavedPasswordChanged();
    }

    bool desktopArrangementActive() const { return desktopArrangementActive_; }
    void setDesktopArrangementActive(bool value);

    const log::Logger& logger() const { return logger_; }

    bool started() const { return started_; }
    void setStarted(bool value);

    SettingsStore* settings() const { return settings_; }
    void setSettings(SettingsStore* value);

    // Whether remounting is suspended for a power-off (PowerAndWatchdog's).
    bool isPoweringOff() const;

    // Whether new-volume alerts are held back (Prompts'); releasing the hold reconciles.
    bool holdsVolumePrompts() const;
    void setHoldsVolumePrompts(bool value);

    // ---- derived volume state
    // Replaces `untrackedVolumes` with the volumes of `volumes` (in order) that match no tracked volume,
    // by path or else by remount URL.
    void updateUntrackedVolumes(const std::vector<MountedVolume>& volumes, const SettingsStore& settings);
    // Clears the password marks of tracked volumes that are mounted again, drops marks of volumes no
    // longer tracked, and recomputes which tracked volumes have no saved password.
    runtime::Task<void> refreshPasswordStatus();
    // Marks a tracked volume as needing a password (its last mount asked for one).
    void markNeedsPassword(const std::string& localPath);

    // ---- manual volume actions
    // Mounts a tracked share now, with the system's password panel allowed; takes the share over from
    // its login mount. Returns at once; the mount runs in a task of its own.
    void manualMount(std::string localPath, Url remountURL);
    // Saves the share's icon position, unmounts it (forcing it when the workspace refuses) so that the
    // engine does not remount it, and reconciles. A share it unmounted is remembered as unmounted by the
    // user (see PowerAndWatchdog::userUnmountedPaths); one that stays mounted keeps no suppression.
    runtime::Task<void> manualUnmount(std::string localPath);
    // Stops tracking a share and forgets it everywhere, its running login mount included; the share
    // stays mounted.
    runtime::Task<void> removeVolume(std::string localPath);
    // Starts tracking a mounted share that nobody tracks.
    void trackVolume(const MountedVolume& volume);
    // Forces the volume at the path off through the platform and waits for that, but no longer than
    // forceUnmountTimeLimit: a forced unmount stuck on a server that no longer answers is left to finish
    // on its own. Success is judged by whoever looks at the mounts afterwards. The forced unmount runs on
    // the background pool, and the caller's cancellation (a quit) cuts neither it nor the wait short.
    runtime::Task<void> forceUnmount(std::string localPath);
    runtime::Task<void> forceUnmount(const MountedVolume& volume) { return forceUnmount(volume.localPath); }
    static constexpr runtime::Duration forceUnmountTimeLimit = std::chrono::seconds(30);

    // Whether the volume catalog lists a volume mounted at the path; none when it cannot be read.
    std::optional<bool> isMountedAt(const std::string& localPath) const;
    // After an unmount the app asked for, with a suppression set: when the path is still mounted, the
    // suppression would swallow the share's next real drop, so it goes.
    runtime::Task<void> unsuppressIfStillMounted(std::string localPath);

    // ---- reconciliation and prompts
    // Syncs the tracked list with the volumes the monitor knows, recomputes the derived state and offers
    // the new volumes to the user.
    runtime::Task<void> reconcile();
    // Reconciles every `interval` (fixed when the loop starts), for the life of the process.
    runtime::Task<void> runPeriodicReconcile(runtime::Duration interval);
    // Starts runPeriodicReconcile in a task that keeps the coordinator alive.
    void startPeriodicReconcile(runtime::Duration interval);

    // Ends the tasks that otherwise run for the life of the process (the reconcile loop), so that an
    // orderly teardown can release the coordinator. The running app never calls it.
    void cancelLifetimeTasks();

    // ---- tasks and shutdown
    // Every task the coordinator, its features and its services start belongs to this scope (those
    // started from outside a task name it; the tasks they start join it), so that shutdown can end them
    // all before anything they use goes.
    runtime::TaskScope& tasks() const { return *tasks_; }
    // The orderly stop, at whatever moment it comes (before, during or after start-up): cancels every
    // task of the coordinator's scope and waits, no longer than `bound`, until all have ended; then
    // remounting is suspended, keep-alive stops and the volume monitor's event streams finish. Nothing
    // started afterwards runs. False when work that cannot be cancelled (a call into the system under
    // way) was still running at the bound: it is named in the log, and the caller must not release what
    // that work may use. Run it outside the coordinator's scope; release the coordinator afterwards.
    static runtime::Task<bool> shutDown(std::shared_ptr<AppServices> services, runtime::Duration bound);

    // ---- for the views
    QStringList volumesNeedingPasswordValue() const;
    QStringList volumesWithoutSavedPasswordValue() const;

    // ---- view actions
    // What the popover and the settings window call, by a volume's local path or identity. Each reads
    // the volume's current record; a volume that is no longer listed is left alone. The awaited
    // operations run in main-thread tasks of their own, so the views never wait for them.
    // Mounts the tracked volume at the path with its remount URL; nothing without one.
    Q_INVOKABLE void requestManualMount(const QString& localPath);
    Q_INVOKABLE void requestManualUnmount(const QString& localPath);
    Q_INVOKABLE void requestRemoveVolume(const QString& localPath);
    Q_INVOKABLE void requestSavePassword(const QString& localPath);
    // Tracks the untracked volume with this identity, as it is listed now.
    Q_INVOKABLE void requestTrackVolume(const QString& volumeId);

    // ---- start-up and workspace events
    // Brings the background behaviour to life, once per process: a second call, also one made while the
    // first still waits, returns at once. Returns when the whole sequence has run.
    runtime::Task<void> start(SettingsStore& settings);
    // Four of the five callbacks start-up installs (the fifth is DeadConnections'); each runs on the main
    // thread.
    runtime::Task<void> handlePasswordNeeded(std::string localPath);
    runtime::Task<void> handleAutoRemountChange(bool enabled);
    runtime::Task<void> handleOpenFinderWindowChange(bool open);
    runtime::Task<void> handleManagedPathsChange(PathSet paths);

    void handleVolumeDidMount(platform::Workspace::Notification notification);
    void handleVolumeDidUnmount();

  Q_SIGNALS:
    void untrackedVolumesChanged();
    void volumesNeedingPasswordChanged();
    void volumesWithoutSavedPasswordChanged();
    void desktopArrangementActiveChanged();
    void startedChanged();
    void settingsChanged();
    void isPoweringOffChanged();
    void holdsVolumePromptsChanged();

  private:
    struct PrivateTag {};

  public:
    AppServices(PrivateTag, platform::Platform& platform, std::shared_ptr<AnnouncementFetching> fetcher);

  private:
    UpdaterController* updaterControllerObject() const { return updaterController_.get(); }
    AnnouncementService* announcementsObject() const { return announcements_.get(); }

    // The body of manualMount's task.
    runtime::Task<void> runManualMount(std::string localPath, Url remountURL);
    // What follows a mount the system reported, once it has settled: reconcile, the clean-ups and the
    // icon's restore; and after an unmount, the reconcile. Each runs only if the coordinator is still
    // there when its task starts, and then holds it to the end.
    runtime::Task<void> afterMount(std::optional<Url> volumeURL);
    runtime::Task<void> afterUnmount();

    // Stores a whole value, notifying only when it differs from the stored one.
    template <class T> void assign(T& field, T value, void (AppServices::*changed)()) {
        if (field == value)
            return;
        field = std::move(value);
        Q_EMIT(this->*changed)();
    }

    platform::Platform& platform_;

    std::shared_ptr<VolumeMonitor> monitor_;
    std::shared_ptr<KeepAliveService> keepAlive_;
    std::shared_ptr<MountManager> mountManager_;
    std::unique_ptr<UpdaterController> updaterController_;
    std::unique_ptr<AnnouncementService> announcements_;
    std::vector<MountedVolume> untrackedVolumes_;
    PathSet volumesNeedingPassword_;
    PathSet volumesWithoutSavedPassword_;
    bool desktopArrangementActive_ = false;
    log::Logger logger_{"AppServices"};
    bool started_ = false;
    SettingsStore* settings_ = nullptr;

    std::shared_ptr<runtime::TaskScope> tasks_ = runtime::TaskScope::make();

    // Kept only so that cancelLifetimeTasks can end it.
    runtime::TaskHandle<> periodicReconcileTask_;

    // ---- start-up
    // Holds the coordinator while it runs (`self`), and ends early once cancelled.
    runtime::Task<void> runStartup(std::shared_ptr<AppServices> self, SettingsStore* settings);
    // Ends what start-up set going (for an orderly teardown; the running app never does).
    void cancelStartupTasks();

    // ---- the features
    // In the order they are created: a feature comes after the features it holds, and so goes before them.
    std::unique_ptr<NetworkReadiness> network_;
    std::unique_ptr<DesktopPositions> positions_;
    std::unique_ptr<Prompts> prompts_;
    std::unique_ptr<Cleanups> cleanups_;
    std::unique_ptr<LoginMounts> loginMounts_;
    std::unique_ptr<PowerAndWatchdog> power_;
    std::unique_ptr<DeadConnections> deadConnections_;
};

} // namespace corvane
