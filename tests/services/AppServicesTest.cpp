#include "support/CoordinatorWorld.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

TEST(AppServicesTest, ConstructionStartsNothingButTheUpdater) {
    CoordinatorWorld world;
    AppServices& services = *world.services;

    EXPECT_EQ(world.sim.application.accessoryPolicyCalls, 1);
    EXPECT_EQ(world.sim.updater.startCalls, 1);
    EXPECT_FALSE(services.started());
    EXPECT_EQ(services.settings(), nullptr);
    EXPECT_FALSE(services.power().unmountedVolumeWatchdogTask());
    EXPECT_FALSE(services.power().powerOffResumeTask());
    EXPECT_FALSE(services.prompts().passwordDialogTail());
    EXPECT_TRUE(services.loginMounts().tasks().empty());
    EXPECT_EQ(services.power().watchdogInterval(), 60s);
    EXPECT_EQ(services.power().powerOffResumeDelay(), 180s);
    sim::SimPlatform withoutCoordinator; // the simulated desktop watches the machine by itself
    EXPECT_EQ(world.machine.observerCount(), withoutCoordinator.machine.observerCount());
    EXPECT_TRUE(world.sim.application.willTerminateObservers.empty());

    // An hour later still nothing has happened: no mount, listing, ping, fetch or log line.
    world.machine.connectNow("smb://alice@nas/Media");
    world.scheduler.advance(1h);
    EXPECT_TRUE(world.machine.mountCalls().empty());
    EXPECT_TRUE(world.machine.launches().empty());
    EXPECT_TRUE(world.machine.keychainQueries().empty());
    EXPECT_EQ(world.fetcher->fetches, 0);
    EXPECT_FALSE(world.run(services.keepAlive()->isRunning()));
    EXPECT_TRUE(world.knownVolumes().empty()); // the monitor never looked
    EXPECT_TRUE(world.sim.log->lines().empty());
}

TEST(AppServicesTest, TheEngineRunsOnTheCoordinatorsSevenTimings) {
    // A tracked share drops at 0 s (or, in the watchdog's case, is handed to the watchdog then) while its
    // server does not answer. The simulated mount takes 1 s and fails; its unmount request takes 0.2 s,
    // the forced unmount 0.5 s. Each timeline is set by one or two of the engine's delays: the countdown
    // (5 s), the mount time-out (60 s) and retry delay (15 s), the poll (2 s), the grace after a stale
    // mount point's clean-up (0.5 s) and the retry after a clean-up that left it (10 s), and the
    // watchdog's own countdown (1 s).
    const std::string path = "/Volumes/Media";
    struct Case {
        const char* name;
        std::function<void(CoordinatorWorld&, runtime::Instant t0)> arrange;
        std::vector<runtime::Duration> mountCalls;           // within the first 170 s
        std::optional<runtime::Duration> firstAttemptEndsAt; // the queue's first attempt returns
        std::vector<runtime::Duration> forcedUnmounts;       // within the first 30 s
    };
    const auto atTime = [](CoordinatorWorld& world, runtime::Instant at, std::function<void()> job) {
        world.scheduler.clock().scheduleAt(at, world.scheduler.mainExecutor(), std::move(job));
    };
    const Case cases[] = {
        // Mount at 5 s, failed at 6 s, polled until 66 s, 15 s of countdown, and again.
        {"dead server", [](CoordinatorWorld&, runtime::Instant) {}, {5s, 81s, 157s}, 66s, {}},
        // The share is back at 8.5 s: the poll at 10 s sees it.
        {"back during the poll",
         [&](CoordinatorWorld& world, runtime::Instant t0) {
             atTime(world, t0 + 8500ms, [&world] {
                 world.machine.setReachable("nas", true);
                 world.machine.connectNow("smb://alice@nas/Media");
             });
         },
         {5s},
         10s,
         {}},
        // A folder with contents at the path: cleaned up at 5 s, still there after the 0.5 s grace, tried
        // again 10 s later, for ever.
        {"stale folder that stays",
         [&](CoordinatorWorld& world, runtime::Instant) {
             world.machine.addFolder(path);
             world.machine.addFile(path + "/notes.txt");
         },
         {},
         std::nullopt,
         {5200ms, 16400ms, 27600ms}},
        // The folder goes at 5.9 s, during the grace: the mount follows the grace at 6.2 s.
        {"stale folder that goes",
         [&](CoordinatorWorld& world, runtime::Instant t0) {
             world.machine.addFolder(path);
             world.machine.addFile(path + "/notes.txt");
             atTime(world, t0 + 5900ms, [&world, path] {
                 world.machine.removeFile(path + "/notes.txt");
                 world.machine.removeFile(path);
             });
         },
         {6200ms, 82200ms, 158200ms},
         std::nullopt,
         {5200ms}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorWorld world;
        world.trackConnected({"Media"});
        world.startEngine();
        world.machine.setReachable("nas", false);
        const runtime::Instant t0 = world.scheduler.now();
        world.machine.dropShare(path);
        c.arrange(world, t0);
        if (c.firstAttemptEndsAt) {
            world.scheduler.advanceTo(t0 + *c.firstAttemptEndsAt - 1ms);
            EXPECT_EQ(world.engineState().processing, path);
            world.scheduler.advanceTo(t0 + *c.firstAttemptEndsAt);
            EXPECT_EQ(world.engineState().processing, std::nullopt);
        }
        world.scheduler.advanceTo(t0 + 30s);
        std::vector<runtime::Duration> forced;
        for (const auto& launch : world.machine.launches())
            forced.push_back(launch.at - t0);
        EXPECT_EQ(forced, c.forcedUnmounts);
        world.scheduler.advanceTo(t0 + 170s);
        std::vector<runtime::Duration> mounts;
        for (const auto& call : world.machine.mountCalls())
            mounts.push_back(call.at - t0);
        EXPECT_EQ(mounts, c.mountCalls);
    }

    // The watchdog hands a share that is down to the engine with a countdown of its own.
    CoordinatorWorld world;
    world.trackConnected({"Media"});
    world.startEngine();
    world.machine.setReachable("nas", false);
    world.run(world.services->mountManager()->setEnabled(false));
    world.machine.dropShare(path);
    world.scheduler.runUntilIdle();
    world.run(world.services->mountManager()->setEnabled(true));
    const runtime::Instant t0 = world.scheduler.now();
    world.run(world.services->mountManager()->watchdogCheck(path, *Url::parse("smb://alice@nas/Media")));
    world.scheduler.advance(2s);
    ASSERT_EQ(world.machine.mountCalls().size(), 1u);
    EXPECT_EQ(world.machine.mountCalls()[0].at - t0, 1s);
}

// One observable field: how a test assigns it a value equal to the stored one, and how it edits it in
// place without changing anything.
struct FieldCase {
    const char* name;
    void (AppServices::*changed)();
    std::function<void(AppServices&)> assignEqual;
    std::function<void(AppServices&)> editInPlace; // none: the field is never edited in place
};

TEST(AppServicesTest, AssigningAnEqualValueIsSilentAndInPlaceEditsAlwaysNotify) {
    CoordinatorWorld world;
    AppServices& services = *world.services;
    services.setVolumesNeedingPassword({"/Volumes/A"});

    const std::vector<FieldCase> cases{
        {"untrackedVolumes",
         &AppServices::untrackedVolumesChanged,
         [](AppServices& s) { s.setUntrackedVolumes({}); },
         {}},
        {"volumesNeedingPassword", &AppServices::volumesNeedingPasswordChanged,
         [](AppServices& s) { s.setVolumesNeedingPassword({"/Volumes/A"}); },
         [](AppServices& s) { s.editVolumesNeedingPassword([](PathSet& p) { p.insert("/Volumes/A"); }); }},
        {"volumesWithoutSavedPassword", &AppServices::volumesWithoutSavedPasswordChanged,
         [](AppServices& s) { s.setVolumesWithoutSavedPassword({}); },
         [](AppServices& s) {
             s.editVolumesWithoutSavedPassword([](PathSet& p) { p.erase("/Volumes/X"); });
         }},
        {"desktopArrangementActive",
         &AppServices::desktopArrangementActiveChanged,
         [](AppServices& s) { s.setDesktopArrangementActive(false); },
         {}},
        {"started", &AppServices::startedChanged, [](AppServices& s) { s.setStarted(false); }, {}},
        {"holdsVolumePrompts",
         &AppServices::holdsVolumePromptsChanged,
         [](AppServices& s) { s.setHoldsVolumePrompts(false); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy changed(&services, c.changed);
        if (c.assignEqual) {
            c.assignEqual(services);
            EXPECT_EQ(changed.count(), 0);
        }
        if (c.editInPlace) {
            c.editInPlace(services);
            c.editInPlace(services);
            EXPECT_EQ(changed.count(), 2);
        }
    }
}

TEST(AppServicesTest, SettingsNotifyOnEveryAssignment) {
    CoordinatorWorld world;
    AppServices& services = *world.services;
    QSignalSpy settings(&services, &AppServices::settingsChanged);
    for (int i = 0; i < 2; ++i)
        services.setSettings(nullptr);
    EXPECT_EQ(settings.count(), 2);
}

TEST(AppServicesTest, WholeAssignmentsOfNewValuesNotifyOnce) {
    CoordinatorWorld world;
    AppServices& services = *world.services;
    QSignalSpy needing(&services, &AppServices::volumesNeedingPasswordChanged);
    QSignalSpy untracked(&services, &AppServices::untrackedVolumesChanged);
    QSignalSpy holds(&services, &AppServices::holdsVolumePromptsChanged);
    services.setVolumesNeedingPassword({"/Volumes/A"});
    services.setVolumesNeedingPassword({"/Volumes/A"});
    services.setUntrackedVolumes({sampleVolume("/Volumes/A", "A")});
    services.setHoldsVolumePrompts(true);
    services.setHoldsVolumePrompts(true);
    EXPECT_EQ(needing.count(), 1);
    EXPECT_EQ(untracked.count(), 1);
    EXPECT_EQ(holds.count(), 1);
}

TEST(AppServicesTest, TheViewsReadPathsAsPlainValues) {
    CoordinatorWorld world;
    AppServices& services = *world.services;
    services.setVolumesNeedingPassword({"/Volumes/B", "/Volumes/A"});

    EXPECT_EQ(services.property("volumesNeedingPassword").toStringList(),
              (QStringList{"/Volumes/A", "/Volumes/B"}));
    EXPECT_EQ(services.property("updaterController").value<UpdaterController*>(),
              &services.updaterController());
    EXPECT_EQ(services.property("announcements").value<AnnouncementService*>(), &services.announcements());
}

} // namespace
} // namespace corvane::test
