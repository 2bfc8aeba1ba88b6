#pragma once

#include "model/SettingsStore.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimPlatform.h"
#include "services/AppServices.h"
#include "services/Cleanups.h"
#include "services/DeadConnections.h"
#include "services/DesktopPositions.h"
#include "services/LoginMounts.h"
#include "services/NetworkReadiness.h"
#include "services/PowerAndWatchdog.h"
#include "services/Prompts.h"
#include "support/FakeFetcher.h"
#include "support/RuntimeTesting.h"
#include "support/SampleVolume.h"

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

// The whole coordinator on the simulated machine: the real AppServices with its real engine, a settings
// store over the simulated preferences, and an instant feed, all on the manual scheduler. Shared by every
// coordinator test; tear-down stops every loop so that nothing outlives the world.
struct CoordinatorWorld {
    sim::SimPlatform sim;
    runtime::ManualScheduler& scheduler = sim.scheduler;
    sim::SimMachine& machine = sim.machine;
    sim::SimDesktop& desktop = sim.desktop;
    platform::SimLoginItems loginItems;
    std::shared_ptr<InstantFetcher> fetcher = std::make_shared<InstantFetcher>();
    std::unique_ptr<SettingsStore> settings;
    std::shared_ptr<AppServices> services = AppServices::create(sim.platform, fetcher);
    runtime::Instant t0 = scheduler.now();

    // A server "nas" with three shares, and alice's password saved for it.
    CoordinatorWorld() {
        machine.addServer("nas");
        for (const char* share : {"Media", "Docs", "Photos"})
            machine.addShare("nas", share);
        machine.savePassword("nas", "alice");
    }

    ~CoordinatorWorld() {
        // Every script sent to Finder was one it understands.
        EXPECT_EQ(desktop.rejectedScripts(), std::vector<std::string>{});
        endServices();
    }

    // Orderly teardown: every loop ends and releases what it holds, then the coordinator goes (before
    // the settings it points at, which stay). Alerts still open are closed (with their second button)
    // and hung unmounts fail, so that no task waits for ever. None of the app's own quit steps run.
    void endServices() {
        // A test that quit as the app does has released it already.
        if (!services)
            return;
        services->cancelLifetimeTasks();
        // The sweep timers wait without holding the coordinator; they end here rather than tick through
        // the hour below. A sweep already running finishes on its own.
        services->positions().cancelSweepTimers();
        sim.alerts.closeAll();
        machine.releaseHungUnmounts();
        scheduler.runUntilQuiet(std::chrono::hours(1));
        run(services->mountManager()->suspendForShutdown());
        run(services->keepAlive()->stop());
        services->monitor()->finishEvents();
        scheduler.runUntilQuiet(std::chrono::hours(1));
        services.reset();
        scheduler.runUntilQuiet(std::chrono::hours(1));
    }

    // The app ended without its quit steps (no will-terminate, no suspend of its own) and starts again
    // over the same machine and preferences: a new coordinator and settings store, and start-up.
    runtime::TaskHandle<> relaunch() {
        endServices();
        settings.reset();
        services = AppServices::create(sim.platform, fetcher);
        return startUp();
    }

    template <class T> T run(runtime::Task<T> task) { return runNow(scheduler, std::move(task)); }

    // Creates the settings store over the simulated preferences and hands it to the coordinator, as
    // start-up does.
    SettingsStore& useSettings() {
        settings = std::make_unique<SettingsStore>(sim.defaults, loginItems, sim.bundle);
        services->setSettings(settings.get());
        return *settings;
    }

    void startMonitor() {
        if (!monitorStarted_) {
            run(services->monitor()->start());
            monitorStarted_ = true;
        }
    }

    // Starts the monitor and the engine with the settings' preferences, as start-up does: the engine
    // reports needed passwords to the coordinator, and managed-path changes reach the engine. Creates the
    // settings when there are none yet.
    void startEngine() {
        if (!settings)
            useSettings();
        startMonitor();
        auto& engine = *services->mountManager();
        run(engine.setEnabled(settings->autoRemountEnabled()));
        run(engine.setOpenFinderWindow(settings->openFinderWindowOnMount()));
        run(engine.setManagedPaths(settings->managedPaths()));
        std::weak_ptr<AppServices> weak = services;
        runtime::Executor& main = scheduler.mainExecutor();
        run(engine.setOnPasswordNeeded([weak, &main](const std::string& path) {
            main.post([weak, path] {
                if (auto coordinator = weak.lock())
                    coordinator->markNeedsPassword(path);
            });
        }));
        settings->onManagedPathsChange = [weak, &main](const PathSet& paths) {
            if (auto coordinator = weak.lock())
                runtime::spawn(main, coordinator->mountManager()->setManagedPaths(paths));
        };
        run(engine.start());
    }

    // Wires the desktop icon positions as start-up does: the will-unmount and did-launch-application
    // observers, the periodic save and the arrangement watch, the desktop file events and the two mouse
    // monitors, every callback holding the coordinator weakly.
    void wireDesktopPositions() {
        using Name = platform::Workspace::NotificationName;
        std::weak_ptr<DesktopPositions> weak = services->positions().weakSelf();
        machine.addObserver(Name::willUnmount, [weak](const platform::Workspace::Notification& n) {
            if (auto positions = weak.lock())
                positions->handleVolumeWillUnmount(n.volumeURL);
        });
        machine.addObserver(Name::didLaunchApplication, [weak](const platform::Workspace::Notification& n) {
            if (auto positions = weak.lock())
                positions->handleApplicationDidLaunch(n.applicationBundleIdentifier);
        });
        services->positions().startPeriodicTasks();
        services->positions().startDesktopEventStream();
        services->positions().startMouseMonitors();
        scheduler.runUntilIdle();
    }

    // Starts the monitor and connects alice's shares, as the user would; returns their mount paths.
    std::vector<std::string> connect(std::initializer_list<std::string> shares) {
        startMonitor();
        std::vector<std::string> paths;
        for (const auto& share : shares)
            paths.push_back(machine.connectNow("smb://alice@nas/" + share));
        scheduler.runUntilIdle();
        return paths;
    }

    // Runs start-up as the app does, with the settings (created when there are none), until it waits
    // for virtual time; the handle tells when it has returned. Teardown ends what it started.
    runtime::TaskHandle<> startUp() {
        if (!settings)
            useSettings();
        monitorStarted_ = true;
        return start(services->start(*settings));
    }

    // How many times a line was logged on a category.
    std::size_t count(const std::string& category, const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : sim.log->texts(category))
            n += line == text ? 1 : 0;
        return n;
    }

    std::vector<MountedVolume> knownVolumes() { return run(services->monitor()->allVolumes()); }

    // Sample data: alice's shares connected, the settings in place, and every known volume tracked.
    void trackConnected(std::initializer_list<std::string> shares) {
        connect(shares);
        if (!settings)
            useSettings();
        for (const auto& volume : knownVolumes())
            settings->track(volume);
    }

    runtime::Duration since(runtime::Instant start) const { return scheduler.now() - start; }

    MountManager::Snapshot engineState() { return run(services->mountManager()->snapshot()); }
    std::vector<std::string> log() const { return sim.log->texts("AppServices"); }
    bool logged(log::Level level, const std::string& text) const {
        return sim.log->contains("AppServices", level, text);
    }
    // The alerts shown so far, by message text.
    std::vector<std::string> alertsShown() const {
        std::vector<std::string> texts;
        for (const auto& shown : sim.alerts.shown())
            texts.push_back(shown.alert.messageText);
        return texts;
    }
    // Runs a coordinator operation in a task of its own (it may wait for virtual time); the handle tells
    // when it is done.
    runtime::TaskHandle<> start(runtime::Task<void> operation) {
        auto handle = runtime::spawn(scheduler.mainExecutor(), std::move(operation));
        scheduler.runUntilIdle();
        return handle;
    }

  private:
    bool monitorStarted_ = false;
};

} // namespace corvane::test
