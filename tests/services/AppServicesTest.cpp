#include "support/CoordinatorWorld.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using TaskField = AppServices::TaskField;

runtime::Task<void> waitForever() {
    co_await runtime::sleepFor(std::chrono::hours(24 * 365));
}

TEST(AppServicesTest, ConstructionStartsNothingButTheUpdater) {
    CoordinatorWorld world;
    AppServices& services = *world.services;

    EXPECT_EQ(world.sim.application.accessoryPolicyCalls, 1);
    EXPECT_EQ(world.sim.updater.startCalls, 1);
    EXPECT_FALSE(services.started());
    EXPECT_EQ(services.settings(), nullptr);
    for (TaskField field : {TaskField::pendingRestoreSweepTask, TaskField::sweepDebounceTask,
                            TaskField::periodicPositionSaveTask, TaskField::desktopArrangementWatchTask,
                            TaskField::unmountedVolumeWatchdogTask, TaskField::powerOffResumeTask})
        EXPECT_FALSE(services.task(field));
    EXPECT_FALSE(services.passwordDialogTail());
    EXPECT_TRUE(services.loginMountTasks().empty());
    EXPECT_EQ(services.watchdogInterval(), 60s);
    EXPECT_EQ(services.powerOffResumeDelay(), 180s);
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

TEST(AppServicesTest, TheEngineGetsTheCoordinatorsTimings) {
    // A dropped managed share waits the 5 s countdown, then mounts; the poll sees it 2 s later.
    CoordinatorWorld world;
    auto paths = world.connect({"Media"});
    auto& manager = *world.services->mountManager();
    world.run(manager.setManagedPaths({paths[0]}));
    world.run(manager.start());

    const auto dropped = world.scheduler.now();
    world.machine.dropShare(paths[0]);
    world.scheduler.advance(4999ms);
    EXPECT_TRUE(world.machine.mountCalls().empty());
    world.scheduler.advance(1ms);
    ASSERT_EQ(world.machine.mountCalls().size(), 1u);
    EXPECT_EQ(world.machine.mountCalls()[0].at - dropped, 5s);
}

TEST(AppServicesTest, StoreTaskNotifiesOnlyForAnotherTaskAndNeverCancels) {
    CoordinatorWorld world;
    AppServices& services = *world.services;
    struct Case {
        TaskField field;
        void (AppServices::*changed)();
    };
    for (const Case& c :
         {Case{TaskField::pendingRestoreSweepTask, &AppServices::pendingRestoreSweepTaskChanged},
          Case{TaskField::sweepDebounceTask, &AppServices::sweepDebounceTaskChanged},
          Case{TaskField::periodicPositionSaveTask, &AppServices::periodicPositionSaveTaskChanged},
          Case{TaskField::desktopArrangementWatchTask, &AppServices::desktopArrangementWatchTaskChanged},
          Case{TaskField::unmountedVolumeWatchdogTask, &AppServices::unmountedVolumeWatchdogTaskChanged},
          Case{TaskField::powerOffResumeTask, &AppServices::powerOffResumeTaskChanged}}) {
        SCOPED_TRACE(static_cast<int>(c.field));
        QSignalSpy changed(&services, c.changed);

        services.storeTask({}, c.field); // none into an empty field
        EXPECT_EQ(changed.count(), 0);

        auto first = runtime::spawn(world.scheduler.mainExecutor(), waitForever());
        services.storeTask(first, c.field);
        services.storeTask(first, c.field);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(services.task(c.field), first);

        auto second = runtime::spawn(world.scheduler.mainExecutor(), waitForever());
        services.storeTask(second, c.field);
        EXPECT_EQ(changed.count(), 2);
        world.scheduler.advance(1h);
        EXPECT_FALSE(first.isCancelled());
        EXPECT_FALSE(first.done());

        first.cancel();
        second.cancel();
        services.storeTask({}, c.field);
        EXPECT_EQ(changed.count(), 3);
        world.scheduler.runUntilIdle();
    }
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
    auto tail = runtime::spawn(world.scheduler.mainExecutor(), waitForever());
    services.setPasswordDialogTail(tail);
    services.setVolumesNeedingPassword({"/Volumes/A"});
    services.setIsPoweringOff(true);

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
        {"passwordDialogTail",
         &AppServices::passwordDialogTailChanged,
         [tail](AppServices& s) { s.setPasswordDialogTail(tail); },
         {}},
        {"desktopArrangementActive",
         &AppServices::desktopArrangementActiveChanged,
         [](AppServices& s) { s.setDesktopArrangementActive(false); },
         {}},
        {"started", &AppServices::startedChanged, [](AppServices& s) { s.setStarted(false); }, {}},
        {"isSweeping", &AppServices::isSweepingChanged, [](AppServices& s) { s.setIsSweeping(false); }, {}},
        {"isReclaimingMountPoints",
         &AppServices::isReclaimingMountPointsChanged,
         [](AppServices& s) { s.setIsReclaimingMountPoints(false); },
         {}},
        {"sweepNeedsRerun",
         &AppServices::sweepNeedsRerunChanged,
         [](AppServices& s) { s.setSweepNeedsRerun(false); },
         {}},
        {"loginMountTasks", &AppServices::loginMountTasksChanged,
         [](AppServices& s) { s.setLoginMountTasks({}); },
         [](AppServices& s) { s.editLoginMountTasks([](auto& tasks) { tasks.clear(); }); }},
        {"desktopEventStream",
         &AppServices::desktopEventStreamChanged,
         [](AppServices& s) { s.setDesktopEventStream(nullptr); },
         {}},
        {"mouseDragged",
         &AppServices::mouseDraggedChanged,
         [](AppServices& s) { s.setMouseDragged(false); },
         {}},
        {"pendingVolumePrompts", &AppServices::pendingVolumePromptsChanged,
         [](AppServices& s) { s.setPendingVolumePrompts({}); },
         [](AppServices& s) { s.editPendingVolumePrompts([](PathSet& p) { p.clear(); }); }},
        {"isPoweringOff",
         &AppServices::isPoweringOffChanged,
         [](AppServices& s) { s.setIsPoweringOff(true); },
         {}},
        {"holdsVolumePrompts",
         &AppServices::holdsVolumePromptsChanged,
         [](AppServices& s) { s.setHoldsVolumePrompts(false); },
         {}},
        {"pendingPositionRestores (edited)",
         &AppServices::pendingPositionRestoresChanged,
         {},
         [](AppServices& s) { s.editPendingPositionRestores([](auto& map) { map.erase("/Volumes/X"); }); }},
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
    tail.cancel();
    world.scheduler.runUntilIdle();
}

TEST(AppServicesTest, SettingsRestoresAndTheSaveWorkItemNotifyOnEveryAssignment) {
    CoordinatorWorld world;
    AppServices& services = *world.services;
    QSignalSpy settings(&services, &AppServices::settingsChanged);
    QSignalSpy restores(&services, &AppServices::pendingPositionRestoresChanged);
    QSignalSpy workItem(&services, &AppServices::positionSaveWorkItemChanged);
    for (int i = 0; i < 2; ++i) {
        services.setSettings(nullptr);
        services.setPendingPositionRestores({});
        services.setPositionSaveWorkItem(std::nullopt);
    }
    EXPECT_EQ(settings.count(), 2);
    EXPECT_EQ(restores.count(), 2);
    EXPECT_EQ(workItem.count(), 2);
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

TEST(AppServicesTest, TheViewsReadVolumesAndPathsAsPlainValues) {
    CoordinatorWorld world;
    AppServices& services = *world.services;
    MountedVolume volume = sampleVolume("/Volumes/Media", "Media", "smb://alice@nas/Media");
    volume.remountCount = 3;
    services.setUntrackedVolumes({volume, sampleVolume("/Volumes/Plain", "Plain")});
    services.setVolumesNeedingPassword({"/Volumes/B", "/Volumes/A"});

    const QVariantList list = services.property("untrackedVolumes").toList();
    ASSERT_EQ(list.size(), 2);
    const QVariantMap first = list[0].toMap();
    EXPECT_EQ(first["localPath"].toString(), "/Volumes/Media");
    EXPECT_EQ(first["remountURL"].toString(), "smb://alice@nas/Media");
    EXPECT_EQ(first["displayName"].toString(), "Media");
    EXPECT_EQ(first["remountCount"].toLongLong(), 3);
    EXPECT_TRUE(first["isMounted"].toBool());
    EXPECT_FALSE(first["isExcluded"].toBool());
    EXPECT_EQ(first["id"].toString(), volume.id.toString(QUuid::WithoutBraces));
    EXPECT_FALSE(list[1].toMap().contains("remountURL"));
    EXPECT_EQ(services.property("volumesNeedingPassword").toStringList(),
              (QStringList{"/Volumes/A", "/Volumes/B"}));
    EXPECT_EQ(services.property("updaterController").value<UpdaterController*>(),
              &services.updaterController());
    EXPECT_EQ(services.property("announcements").value<AnnouncementService*>(), &services.announcements());
}

} // namespace
} // namespace corvane::test
