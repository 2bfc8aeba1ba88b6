/*
 * Starts the coordinator's services in a fixed order and stops them at quit. Start-up brings up
 * the monitor, keep-alive and mount engine with the stored settings, then wires the engine's,
 * keep-alive's and settings store's callbacks so that their work hops to the main executor inside
 * the coordinator's task scope. It then reconciles once, runs the three cleanups, offers new
 * volumes, registers the workspace observers and starts the periodic work. Shut-down closes the
 * scope, cancels the lifetime tasks and waits, up to a bound, for the scope to drain; only then
 * does it stop the engine and keep-alive.
 */
#include "runtime/Wait.h"
#include "runtime/Weak.h"
#include "services/AppServices.h"
#include "services/Cleanups.h"
#include "services/DeadConnections.h"
#include "services/DesktopPositions.h"
#include "services/LoginMounts.h"
#include "services/PowerAndWatchdog.h"
#include "services/Prompts.h"

#include <algorithm>
#include <exception>

namespace corvane {

runtime::Task<void> AppServices::start(SettingsStore& settings) {
    // The strong reference held by the coroutine keeps the coordinator alive across every wait of
    // start-up. shared_from_this requires the coordinator to be owned by a shared_ptr.
    return runStartup(shared_from_this(), &settings);
}

// Each wait may be where shutdown comes: once the task is cancelled (or the coordinator's scope
// closed), start-up stops there and starts nothing more.
runtime::Task<void> AppServices::runStartup(std::shared_ptr<AppServices> self, SettingsStore* store) {
    // Both set before the first wait, so that a second call made meanwhile returns at once.
    if (started_ || tasks_->isClosed() || runtime::isCancelled())
        co_return;
    setStarted(true);
    setSettings(store);
    SettingsStore& settings = *store;
    const std::weak_ptr<AppServices> weak = self;
    runtime::Executor& main = platform_.scheduler.mainExecutor();
    // Callbacks may outlive the coordinator (the engine's, the settings store's): they hold its scope.
    const std::shared_ptr<runtime::TaskScope> scope = tasks_;
    // Tested after each wait. Returning there leaves whatever was already started running, for
    // shut-down to cancel.
    const auto stopping = [] { return runtime::isCancelled(); };

    co_await monitor_->start();
    if (stopping())
        co_return;
    co_await keepAlive_->start(settings.effectivePingInterval());
    if (stopping())
        co_return;
    // The engine gets its enabled flag, window option and managed paths before its own start, so
    // it starts with the stored settings.
    co_await mountManager_->setEnabled(settings.autoRemountEnabled());
    if (stopping())
        co_return;
    co_await mountManager_->setOpenFinderWindow(settings.openFinderWindowOnMount());
    if (stopping())
        co_return;
    co_await mountManager_->setManagedPaths(settings.managedPaths());
    if (stopping())
        co_return;
    co_await keepAlive_->setManagedPaths(settings.managedPaths());
    if (stopping())
        co_return;
    co_await mountManager_->start();
    if (stopping())
        co_return;
    // Neither is awaited: both run on their own, and shut-down cancels them through
    // cancelStartupTasks.
    announcements_->startPolling(std::chrono::hours(1));
    power_->startUnmountedVolumeWatchdog();

    // The engine and keep-alive call these from their own executors: the work hops to the main thread,
    // in the coordinator's scope. Named first: with g++ 12 a lambda temporary inside a co_await
    // expression is destroyed twice.
    MountManager::PasswordNeededCallback onPasswordNeeded = [weak, &main, scope](const std::string& path) {
        // Only the weak reference is captured, so a late callback does not keep the coordinator
        // alive.
        runtime::spawn(*scope, main, runtime::withWeak(weak, &AppServices::handlePasswordNeeded, path));
    };
    // The lost-connection handler targets that feature directly, through its own weak reference,
    // rather than going through the coordinator.
    const std::weak_ptr<DeadConnections> deadConnections = deadConnections_->weakSelf();
    KeepAliveService::ConnectionLostCallback onConnectionLost = [deadConnections, &main,
                                                                 scope](const std::string& path) {
        runtime::spawn(*scope, main,
                       runtime::withWeak(deadConnections, &DeadConnections::handleDeadConnection, path));
    };
    co_await mountManager_->setOnPasswordNeeded(std::move(onPasswordNeeded));
    if (stopping())
        co_return;
    co_await keepAlive_->setOnConnectionLost(std::move(onConnectionLost));
    if (stopping())
        co_return;
    // Each hook hands a later change to the engine (and, for paths, to keep-alive) the same way
    // start-up did above.
    settings.onAutoRemountChange = [weak, &main, scope](bool enabled) {
        runtime::spawn(*scope, main, runtime::withWeak(weak, &AppServices::handleAutoRemountChange, enabled));
    };
    settings.onOpenFinderWindowChange = [weak, &main, scope](bool open) {
        runtime::spawn(*scope, main,
                       runtime::withWeak(weak, &AppServices::handleOpenFinderWindowChange, open));
    };
    settings.onManagedPathsChange = [weak, &main, scope](const PathSet& paths) {
        runtime::spawn(*scope, main, runtime::withWeak(weak, &AppServices::handleManagedPathsChange, paths));
    };

    // These are the same steps as reconcile(), but with a stop test after each wait. The new
    // volumes found here are only offered after the cleanups have run.
    const std::vector<MountedVolume> known = co_await monitor_->allVolumes();
    if (stopping())
        co_return;
    const std::vector<MountedVolume> newVolumes = settings.sync(known);
    updateUntrackedVolumes(known, settings);
    co_await refreshPasswordStatus();
    if (stopping())
        co_return;
    co_await cleanups_->cleanupDuplicateMounts();
    if (stopping())
        co_return;
    co_await cleanups_->cleanupZombieMountPoints();
    if (stopping())
        co_return;
    // Runs last of the cleanups, after duplicates and zombie mount points have been dealt with.
    co_await cleanups_->reclaimMountPoints();
    if (stopping())
        co_return;
    prompts_->promptForNewVolumes(newVolumes);

    // Decided once, from the setting as it stands now.
    if (settings.mountAtLoginEnabled())
        loginMounts_->start();

    positions_->startRestoresAfterLaunch();

    using Name = platform::Workspace::NotificationName;
    auto& workspace = platform_.workspace;
    // The observers are registered only now, so mounts and unmounts during start-up reach none of
    // these handlers. The weakCallback wrappers hold only weak references to their targets.
    workspace.addObserver(Name::didMount, runtime::weakCallback(weak, [](AppServices& self, const auto& n) {
                              self.handleVolumeDidMount(n);
                          }));
    const std::weak_ptr<DesktopPositions> positions = positions_->weakSelf();
    workspace.addObserver(Name::willUnmount,
                          runtime::weakCallback(positions, [](DesktopPositions& self, const auto& n) {
                              self.handleVolumeWillUnmount(n.volumeURL);
                          }));
    workspace.addObserver(Name::didUnmount, runtime::weakCallback(weak, [](AppServices& self, const auto&) {
                              self.handleVolumeDidUnmount();
                          }));
    workspace.addObserver(Name::didLaunchApplication,
                          runtime::weakCallback(positions, [](DesktopPositions& self, const auto& n) {
                              self.handleApplicationDidLaunch(n.applicationBundleIdentifier);
                          }));
    const std::weak_ptr<PowerAndWatchdog> power = power_->weakSelf();
    workspace.addObserver(Name::willPowerOff,
                          runtime::weakCallback(power, [](PowerAndWatchdog& self, const auto&) {
                              self.handlePowerOffNotification(true);
                          }));
    platform_.application.addWillTerminateObserver(
        runtime::weakCallback(power, [](PowerAndWatchdog& self) { self.handlePowerOffNotification(false); }));
    workspace.addObserver(Name::screensDidSleep,
                          runtime::weakCallback(positions, [](DesktopPositions& self, const auto&) {
                              self.saveAllDesktopPositions();
                          }));

    // The ping interval is read once here; runPeriodicReconcile keeps it until the next launch.
    startPeriodicReconcile(settings.effectivePingInterval());
    positions_->startPeriodicTasks();
    positions_->startDesktopEventStream();
    positions_->startMouseMonitors();
}

// ---- the callbacks

runtime::Task<void> AppServices::handlePasswordNeeded(std::string localPath) {
    // Synchronous work, wrapped in a task so it fits the spawn and withWeak path of the engine's
    // callback.
    markNeedsPassword(localPath);
    co_return;
}

runtime::Task<void> AppServices::handleAutoRemountChange(bool enabled) {
    co_await mountManager_->setEnabled(enabled);
}

runtime::Task<void> AppServices::handleOpenFinderWindowChange(bool open) {
    co_await mountManager_->setOpenFinderWindow(open);
}

runtime::Task<void> AppServices::handleManagedPathsChange(PathSet paths) {
    // The engine gets the paths first, because the move on the next line leaves them unusable.
    co_await mountManager_->setManagedPaths(paths);
    co_await keepAlive_->setManagedPaths(std::move(paths));
}

// ---- teardown

runtime::Task<bool> AppServices::shutDown(std::shared_ptr<AppServices> services, runtime::Duration bound) {
    auto& clock = runtime::currentScheduler().clock();
    const runtime::Instant deadline = clock.now() + bound;
    runtime::TaskScope& tasks = *services->tasks_;
    // Closed before cancelling, so no new task joins while the scope drains. A start-up that has
    // not yet begun then returns at once.
    tasks.close();
    services->cancelLifetimeTasks();
    // A task that was cancelled ends at its next wait; one inside a call into the system ends when
    // that call returns. Looked at often enough that a quit with nothing under way is quick.
    constexpr runtime::Duration poll = std::chrono::milliseconds(10);
    // Each sleep is capped by the time left. For example, with 3 ms to the deadline it sleeps 3
    // ms, not 10.
    while (!tasks.empty() && clock.now() < deadline)
        co_await runtime::sleepFor(std::min(poll, deadline - clock.now()));
    // With tasks still running, their descriptions are logged and false is returned, leaving the
    // engine and keep-alive untouched.
    if (!tasks.empty()) {
        for (const auto& task : tasks.describeRunning())
            services->logger_.error("Still under way at quit: %{public}s", task);
        co_return false;
    }
    // The engine is suspended before keep-alive stops. An exception from either is logged, the
    // monitor's events are still finished, and true is returned.
    try {
        co_await services->mountManager_->suspendForShutdown();
        co_await services->keepAlive_->stop();
    } catch (const std::exception& error) {
        services->logger_.error("Stopping the services failed: %{public}s", std::string(error.what()));
    }
    services->monitor_->finishEvents();
    co_return true;
}

// Cancels the tasks that start-up set going in the features. It is reached from
// cancelLifetimeTasks, after the periodic reconcile has been cancelled.
void AppServices::cancelStartupTasks() {
    power_->cancelTasks();
    positions_->cancelTasks();
    loginMounts_->cancelTasks();
    announcements_->pollTask().cancel();
}

} // namespace corvane
