/*
 * Sets up the mount engine on a simulated machine for tests. A volume monitor over the machine,
 * the live mount system, a mount manager and a keep-alive service all share one manual scheduler,
 * and the manager and keep-alive share the monitor. The constructor adds server "nas" with three
 * shares and alice's saved password. startEngine then starts the parts in order and records
 * password-needed and connection-lost reports in the two vectors for tests to check.
 */
#pragma once

#include "engine/KeepAliveService.h"
#include "engine/LiveMountSystem.h"
#include "engine/MountManager.h"
#include "engine/VolumeMonitor.h"
#include "platform/sim/SimPlatform.h"
#include "support/RuntimeTesting.h"

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane::test {

// The mount engine on the simulated machine: a monitor, the live mount system, a mount manager and a
// keep-alive service, as the coordinator wires them.
struct EngineWorld {
    sim::SimPlatform sim;
    runtime::ManualScheduler& scheduler = sim.scheduler;
    sim::SimMachine& machine = sim.machine;
    std::shared_ptr<VolumeMonitor> monitor = std::make_shared<VolumeMonitor>(scheduler, machine, machine);
    std::shared_ptr<LiveMountSystem> system = std::make_shared<LiveMountSystem>(sim.platform);
    std::shared_ptr<MountManager> manager =
        std::make_shared<MountManager>(scheduler, monitor, system, MountManager::Timing{});
    std::shared_ptr<KeepAliveService> keepAlive =
        std::make_shared<KeepAliveService>(scheduler, monitor, machine);
    std::vector<std::string> passwordReports;
    std::vector<std::string> connectionsLost;

    EngineWorld() {
        machine.addServer("nas");
        for (const char* share : {"Media", "Docs", "Photos"})
            machine.addShare("nas", share);
        machine.savePassword("nas", "alice");
    }

    ~EngineWorld() {
        // Orderly teardown: every loop ends and releases what it holds.
        run(manager->suspendForShutdown());
        run(keepAlive->stop());
        monitor->finishEvents();
        // Teardown gives the stopped loops up to an hour of virtual time to settle.
        scheduler.runUntilQuiet(std::chrono::hours(1));
    }

    template <class T> T run(runtime::Task<T> task) { return runNow(scheduler, std::move(task)); }

    // Starts the monitor and the manager as start-up does, managing `paths`.
    void startEngine(std::set<std::string> paths) {
        // The monitor starts first. The paths and the password callback are set before
        // manager->start, so the manager begins with them in place.
        run(monitor->start());
        run(manager->setManagedPaths(paths));
        // The callbacks capture this world, so a report lands in its vectors. They depend on the
        // world outliving the manager and keep-alive.
        run(manager->setOnPasswordNeeded(
            [this](const std::string& path) { passwordReports.push_back(path); }));
        run(manager->start());
        run(keepAlive->setManagedPaths(paths));
        run(keepAlive->setOnConnectionLost(
            [this](const std::string& path) { connectionsLost.push_back(path); }));
    }

    std::string connect(const std::string& share) {
        std::string path = machine.connectNow("smb://alice@nas/" + share);
        // Draining the scheduler lets the monitor see the new mount before the path is returned.
        scheduler.runUntilIdle();
        return path;
    }

    std::optional<MountedVolume> record(const std::string& path) { return run(monitor->trackedVolume(path)); }
    MountManager::Snapshot state() { return run(manager->snapshot()); }
    std::vector<std::string> log() const { return sim.log->texts("MountManager"); }
    bool logged(log::Level level, const std::string& text) const {
        return sim.log->contains("MountManager", level, text);
    }
    runtime::Duration since(runtime::Instant start) const { return scheduler.now() - start; }
};

} // namespace corvane::test
