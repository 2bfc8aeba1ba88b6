/*
 * Exercises the user's manual actions on shares (mount, unmount, forced unmount, remove and track)
 * against a simulated machine and clock provided by CoordinatorWorld. Each test builds a world,
 * calls an AppServices action, moves the scheduler's time forward and then checks mount calls,
 * launched programs, log lines, engine state, settings and the user-unmounted set in power().
 * DroppedWorld sets up the common starting point: tracked shares that have dropped while automatic
 * remount is off, so any later mount can only come from the action under test. The tests' own
 * comments give the expected timings: a 0.2 s refusal, a 0.3 s reconcile delay, a 1 s mount and a
 * 5 s password panel.
 */
#include "support/CoordinatorWorld.h"

#include "runtime/Wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Panel = sim::SimMachine::PanelAnswer;

// Each local path is paired with the share URL of the same name, and tests pass both to
// manualMount.
const std::string kMedia = "/Volumes/Media";
const std::string kDocs = "/Volumes/Docs";
const Url kMediaURL = *Url::parse("smb://alice@nas/Media");
const Url kDocsURL = *Url::parse("smb://alice@nas/Docs");

// Stands in for a login mount that is still trying.
runtime::Task<void> longLoginMount() {
    // The hour-long sleep outlasts every test, so this task ends only by cancellation, which is
    // what the tests check with isCancelled.
    co_await runtime::sleepFor(1h);
}

// Tracked shares that dropped, with the engine running and automatic remount off, so that only the
// user's actions mount them.
struct DroppedWorld : CoordinatorWorld {
    // The order matters. The shares are tracked while connected, automatic remount is switched off
    // before the engine starts, and only then is each one dropped. runUntilIdle delivers the drop
    // events and reconcile updates the rows, so every test starts from tracked, unmounted shares.
    explicit DroppedWorld(std::initializer_list<std::string> shares) {
        trackConnected(shares);
        settings->setAutoRemountEnabled(false);
        startEngine();
        for (const auto& volume : settings->trackedVolumes())
            machine.dropShare(volume.localPath);
        scheduler.runUntilIdle();
        run(services->reconcile());
    }

    // A login mount of the path is running, as start-up would have left it.
    runtime::TaskHandle<> giveToLoginMount(const std::string& path) {
        // The task is spawned on the main executor and registered with loginMounts under the path.
        // The mount manager is then told the login mount began, which puts the path in the
        // engine's loginMountingPaths.
        auto task = runtime::spawn(scheduler.mainExecutor(), longLoginMount());
        services->loginMounts().adopt(path, task);
        run(services->mountManager()->beginLoginMount(path));
        // The handle is returned so a test can check whether a later action cancelled it.
        return task;
    }
};

TEST(ManualActionsTest, MountTakesTheShareOverFromItsLoginMount) {
    DroppedWorld world({"Media"});
    auto login = world.giveToLoginMount(kMedia);

    // No time passes before the two checks below, so cancelling the login task and emptying the
    // loginMounts registry both happen inside manualMount itself.
    world.services->manualMount(kMedia, kMediaURL);
    EXPECT_TRUE(login.isCancelled());
    EXPECT_TRUE(world.services->loginMounts().tasks().empty());
    world.scheduler.runUntilIdle();
    // Out of the engine's login-owned set before the interactive mount starts.
    EXPECT_TRUE(world.engineState().loginMountingPaths.empty());
    ASSERT_EQ(world.machine.mountCalls().size(), 1u);
    // The mount call is made at the current instant: taking over from the login mount adds no
    // delay before mounting.
    EXPECT_EQ(world.machine.mountCalls()[0].at, world.scheduler.now());
    // Two seconds covers the simulated mount's 1 s duration, after which the share reads mounted.
    world.scheduler.advance(2s);
    EXPECT_TRUE(world.machine.isMounted(kMedia));
}

TEST(ManualActionsTest, TwoMountClicksChainTheirPanels) {
    DroppedWorld world({"Media", "Docs"});
    // Without a saved password, each mount shows a password panel, and that panel is what holds
    // back the second mount.
    world.machine.forgetPassword("nas", "alice");
    const runtime::Instant t0 = world.scheduler.now();
    world.services->manualMount(kMedia, kMediaURL);
    world.services->manualMount(kDocs, kDocsURL);
    // One minute is ample for both mounts: the first starts at 0 s and takes 1 s of mount plus 5 s
    // of panel, so the second starts at 6 s.
    world.scheduler.advance(1min);

    ASSERT_EQ(world.machine.mountCalls().size(), 2u);
    EXPECT_EQ(world.machine.mountCalls()[0].at - t0, 0s);
    // 1 s of mount and 5 s of panel before the second may start.
    EXPECT_EQ(world.machine.mountCalls()[1].at - t0, 6s);
    EXPECT_TRUE(world.machine.isMounted(kMedia));
    EXPECT_TRUE(world.machine.isMounted(kDocs));
}

TEST(ManualActionsTest, TheMountsResultDecidesWhatFollows) {
    struct Case {
        const char* name;
        bool openFinderWindow;
        Panel panel;
        bool passwordSaved;
        bool opensFolder;
        bool marked;
    };
    // A saved password mounts the share, and the folder opens only with the window switch on. A
    // cancelled panel without a saved password opens nothing and marks the share in both the
    // needing-password and the without-saved-password sets.
    for (const Case& c : {Case{"mounted, window switch on", true, Panel::enterAndSave, true, true, false},
                          Case{"mounted, window switch off", false, Panel::enterAndSave, true, false, false},
                          Case{"panel cancelled", true, Panel::cancel, false, false, true}}) {
        SCOPED_TRACE(c.name);
        // A fresh world per case keeps marks and opened URLs from carrying over between cases.
        DroppedWorld world({"Media"});
        world.settings->setOpenFinderWindowOnMount(c.openFinderWindow);
        world.machine.panelAnswer = c.panel;
        if (!c.passwordSaved)
            world.machine.forgetPassword("nas", "alice");
        world.services->manualMount(kMedia, kMediaURL);
        world.scheduler.advance(1min);

        // The opened folder is the mount point given as a file URL with a trailing slash.
        EXPECT_EQ(world.machine.openedURLs(), c.opensFolder
                                                  ? std::vector<std::string>{"file:///Volumes/Media/"}
                                                  : std::vector<std::string>{});
        EXPECT_EQ(world.services->volumesNeedingPassword().contains(kMedia), c.marked);
        EXPECT_EQ(world.services->volumesWithoutSavedPassword().contains(kMedia), c.marked);
    }
}

TEST(ManualActionsTest, AFailedMountChangesNothing) {
    DroppedWorld world({"Media"});
    world.machine.setReachable("nas", false);
    // The spy counts emissions of volumesNeedingPasswordChanged. A count of zero means the
    // unreachable-host failure left the password marks untouched.
    QSignalSpy marks(world.services.get(), &AppServices::volumesNeedingPasswordChanged);
    world.services->manualMount(kMedia, kMediaURL);
    world.scheduler.advance(1min);
    EXPECT_EQ(marks.count(), 0);
    EXPECT_TRUE(world.machine.openedURLs().empty());
}

TEST(ManualActionsTest, UnmountLeavesTheShareUnmountedAndRemembersIt) {
    CoordinatorWorld world;
    world.trackConnected({"Media"});
    world.startEngine();
    const runtime::Instant t0 = world.scheduler.now();
    // start returns the handle while the unmount is still running. Both debug lines are already
    // logged before any time passes, so reading the desktop position is the first step, and here
    // it finds nothing.
    auto unmount = world.start(world.services->manualUnmount(kMedia));

    EXPECT_TRUE(world.logged(log::Level::debug, "manualUnmount: reading position for 'Media'"));
    EXPECT_TRUE(world.logged(log::Level::debug, "manualUnmount: readPosition returned nil"));
    // By 0.5 s the unmount has finished and the row has been reconciled to unmounted.
    world.scheduler.advanceTo(t0 + 500ms);
    EXPECT_TRUE(unmount.done());
    EXPECT_FALSE(world.machine.isMounted(kMedia));
    // The suppression was used up by the unmount event, without a countdown.
    auto state = world.engineState();
    EXPECT_TRUE(state.suppressedPaths.empty());
    EXPECT_TRUE(state.countingDown.empty());
    EXPECT_FALSE(world.settings->trackedVolumes()[0].isMounted);
    // The path is now recorded as user-unmounted. The tests below show that this record ends only
    // with a manual mount or a removal.
    EXPECT_EQ(world.services->power().userUnmountedPaths(), PathSet{kMedia});

    // Mounting it again, by hand, ends the wish.
    world.services->manualMount(kMedia, kMediaURL);
    EXPECT_TRUE(world.services->power().userUnmountedPaths().empty());
    // Letting the minute pass allows the mount started by manualMount to run its course.
    world.scheduler.advance(1min);
}

TEST(ManualActionsTest, UnmountJustAfterADropWinsOverTheCountdownAndLeavesNoSuppression) {
    CoordinatorWorld world;
    // The monitor is running already when start-up starts it.
    world.trackConnected({"Media"});
    world.startUp();
    world.scheduler.advance(1s);
    world.machine.dropShare(kMedia);
    world.scheduler.advance(100ms);
    // The row still reads mounted: the reconcile comes 0.3 s after the drop.
    ASSERT_TRUE(world.settings->trackedVolumes().at(0).isMounted);
    // The unmount request reaches a share that has already dropped. After 20 s there must be no
    // mount call, no countdown and nothing queued, so the user's unmount wins over the engine's
    // remount.
    world.start(world.services->manualUnmount(kMedia));
    world.scheduler.advance(20s);
    EXPECT_FALSE(world.machine.isMounted(kMedia));
    EXPECT_TRUE(world.machine.mountCalls().empty());
    EXPECT_TRUE(world.engineState().countingDown.empty());
    EXPECT_TRUE(world.engineState().queued.empty());

    // Mounted again by the user: its next drop is the engine's to remount at once, not the watchdog's.
    world.machine.connectNow(kMediaURL.absoluteString());
    world.scheduler.advance(1s);
    EXPECT_TRUE(world.engineState().suppressedPaths.empty());
    world.machine.dropShare(kMedia);
    // Within 8 s the drop is remounted with exactly one mount call, which shows no leftover
    // suppression swallowed it.
    world.scheduler.advance(8s);
    EXPECT_TRUE(world.machine.isMounted(kMedia));
    EXPECT_EQ(world.machine.mountCalls().size(), 1u);
}

TEST(ManualActionsTest, AShareThatDropsWhileTheUsersUnmountHangsIsNotBroughtBack) {
    CoordinatorWorld world;
    world.trackConnected({"Media"});
    world.startUp();
    // The server stopped answering: the unmount waits, and the share drops by itself meanwhile.
    world.machine.setUnmountHangs(kMedia, true);
    world.start(world.services->manualUnmount(kMedia));
    world.scheduler.advance(5s);
    world.machine.dropShare(kMedia);
    // Three minutes is well past any countdown. A drop while the user's unmount is pending is
    // still not remounted.
    world.scheduler.advance(3min);
    EXPECT_TRUE(world.machine.mountCalls().empty());

    world.machine.setUnmountHangs(kMedia, false);
    // Once the hung unmount completes, the path still counts as user-unmounted, so nothing
    // remounts it afterwards either.
    world.machine.releaseHungUnmounts();
    world.scheduler.advance(3min);
    EXPECT_TRUE(world.machine.mountCalls().empty());
    EXPECT_TRUE(world.services->power().userUnmountedPaths().contains(kMedia));
}

TEST(ManualActionsTest, ARefusedUnmountIsForcedAndReconciledWithItsTimes) {
    CoordinatorWorld world;
    world.trackConnected({"Media"});
    world.startEngine();
    world.machine.setBusy(kMedia, true);
    const runtime::Instant t0 = world.scheduler.now();
    auto unmount = world.start(world.services->manualUnmount(kMedia));

    // Refused after 0.2 s; the forced unmount then takes 0.5 s; the reconcile comes 0.3 s after that.
    world.scheduler.advanceTo(t0 + 200ms);
    ASSERT_EQ(world.machine.launches().size(), 1u);
    EXPECT_EQ(world.machine.launches()[0].executable, "/usr/sbin/diskutil");
    // The forced unmount runs diskutil with unmount, force and the path, and it is launched at the
    // moment of the refusal.
    EXPECT_EQ(world.machine.launches()[0].arguments, (std::vector<std::string>{"unmount", "force", kMedia}));
    EXPECT_EQ(world.machine.launches()[0].at - t0, 200ms);
    // The reconcile comes at 1 s (0.2 s + 0.5 s + 0.3 s). At 999 ms the share is already gone, but
    // its row still reads mounted.
    world.scheduler.advanceTo(t0 + 999ms);
    EXPECT_FALSE(world.machine.isMounted(kMedia));
    EXPECT_TRUE(world.settings->trackedVolumes()[0].isMounted); // not reconciled yet
    world.scheduler.advanceTo(t0 + 1s);
    EXPECT_TRUE(unmount.done());
    EXPECT_FALSE(world.settings->trackedVolumes()[0].isMounted);
    EXPECT_TRUE(world.engineState().suppressedPaths.empty());
    EXPECT_TRUE(world.engineState().countingDown.empty());
}

TEST(ManualActionsTest, AnUnmountThatFailsEvenForcedLeavesNoSuppressionBehind) {
    CoordinatorWorld world;
    world.trackConnected({"Media"});
    world.startEngine();
    world.machine.setBusy(kMedia, true);
    world.machine.setForceUnmountFails(kMedia, true);
    world.start(world.services->manualUnmount(kMedia));
    // Two seconds covers the refusal at 0.2 s and the failed forced unmount after it.
    world.scheduler.advance(2s);

    EXPECT_TRUE(world.machine.isMounted(kMedia));
    EXPECT_TRUE(world.engineState().suppressedPaths.empty());
    EXPECT_TRUE(world.services->power().userUnmountedPaths().empty());
    // So the share's next real drop is remounted.
    world.machine.dropShare(kMedia);
    world.scheduler.runUntilIdle();
    // The drop starts a countdown for the path, which shows the failed unmount left nothing that
    // would hold the engine back.
    EXPECT_EQ(world.engineState().countingDown, std::set<std::string>{kMedia});
}

TEST(ManualActionsTest, AForcedUnmountIsWaitedForThirtySecondsAtMost) {
    CoordinatorWorld world;
    // connect, not trackConnected: the share is mounted but untracked, and forceUnmount acts on it
    // all the same.
    world.connect({"Media"});
    world.machine.setUnmountHangs(kMedia, true);
    const runtime::Instant t0 = world.scheduler.now();
    auto force = world.start(world.services->forceUnmount(kMedia));
    // One millisecond before the 30 s bound the call is still waiting. At exactly 30 s it stops
    // waiting and logs that it did.
    world.scheduler.advanceTo(t0 + 30s - 1ms);
    EXPECT_FALSE(force.done());
    world.scheduler.advanceTo(t0 + 30s);
    EXPECT_TRUE(force.done());
    EXPECT_TRUE(
        world.logged(log::Level::defaultLevel,
                     "forceUnmount: /Volumes/Media did not finish within 30 s, no longer waiting for it"));
    // The program is still there, and is reaped whenever it ends.
    world.machine.releaseHungUnmounts();
    world.scheduler.runUntilIdle();
    // Still a single launch: giving up on the wait never starts a second program.
    EXPECT_EQ(world.machine.launches().size(), 1u);
}

// A caller cancelled before or while it waits (a quit) still starts the forced unmount it asked for and
// waits for it, within the same bound: what comes after the wait judges the share by the mounts.
TEST(ManualActionsTest, ACancelledCallerStillWaitsForItsForcedUnmount) {
    // Cancelling at 0 ms covers a caller cancelled before the launch; cancelling at 10 s covers
    // one cancelled during the wait.
    for (const runtime::Duration cancelAt : {runtime::Duration(0ms), runtime::Duration(10s)}) {
        SCOPED_TRACE(testing::Message() << "cancelled after " << cancelAt / 1ms << " ms");
        CoordinatorWorld world;
        world.connect({"Media"});
        world.machine.setUnmountHangs(kMedia, true);
        const runtime::Instant t0 = world.scheduler.now();
        auto force = world.start(world.services->forceUnmount(kMedia));
        world.scheduler.advanceTo(t0 + cancelAt);
        force.cancel();
        world.scheduler.advanceTo(t0 + 30s - 1ms);
        // Cancellation neither skips the launch nor shortens the wait: exactly one program was
        // launched, and the call runs until 30 s.
        EXPECT_EQ(world.machine.launches().size(), 1u);
        EXPECT_FALSE(force.done());
        world.scheduler.advanceTo(t0 + 30s);
        EXPECT_TRUE(force.done());
        // Ending the hung program before the next iteration leaves nothing running between cases.
        world.machine.releaseHungUnmounts();
        world.scheduler.runUntilIdle();
    }
}

TEST(ManualActionsTest, AForcedUnmountThatCannotStartReturnsAtOnce) {
    CoordinatorWorld world;
    world.connect({"Media"});
    // With diskutil absent the launch cannot start. The call then returns inside run() without
    // waiting, logs nothing, and the share stays mounted.
    world.machine.setDiskutilMissing(true);
    world.run(world.services->forceUnmount(kMedia));
    EXPECT_TRUE(world.machine.isMounted(kMedia));
    EXPECT_TRUE(world.log().empty());
}

TEST(ManualActionsTest, RemoveKeepsTheShareMountedAndForgetsItEverywhere) {
    CoordinatorWorld world;
    world.trackConnected({"Media", "Docs"});
    world.startEngine();
    // The path is set up both as needing a password and as owned by a running login mount, so the
    // test can check that removal clears both.
    world.services->markNeedsPassword(kMedia);
    auto login = runtime::spawn(world.scheduler.mainExecutor(), longLoginMount());
    world.services->loginMounts().adopt(kMedia, login);
    world.run(world.services->mountManager()->beginLoginMount(kMedia));

    world.run(world.services->removeVolume(kMedia));

    // Removal only stops tracking; the share itself is not unmounted.
    EXPECT_TRUE(world.machine.isMounted(kMedia));
    ASSERT_EQ(world.settings->trackedVolumes().size(), 1u);
    EXPECT_EQ(world.settings->trackedVolumes()[0].localPath, kDocs);
    EXPECT_FALSE(world.services->volumesNeedingPassword().contains(kMedia));
    EXPECT_FALSE(world.services->volumesWithoutSavedPassword().contains(kMedia));
    // The monitor's lookup for the removed path yields a false value, meaning it no longer tracks
    // it.
    EXPECT_FALSE(world.run(world.services->monitor()->trackedVolume(kMedia)));
    // Its login mount stops, and the engine no longer treats the path as owned by one.
    EXPECT_TRUE(login.isCancelled());
    EXPECT_TRUE(world.services->loginMounts().tasks().empty());
    auto state = world.engineState();
    EXPECT_TRUE(state.loginMountingPaths.empty());
    EXPECT_FALSE(state.passwordNeededPaths.contains(kMedia));
    // The monitor has forgotten it: not offered for tracking until it mounts again.
    world.run(world.services->reconcile());
    EXPECT_TRUE(world.services->untrackedVolumes().empty());
}

TEST(ManualActionsTest, RemoveEndsTheWishToStayUnmounted) {
    CoordinatorWorld world;
    world.trackConnected({"Media"});
    world.startEngine();
    world.start(world.services->manualUnmount(kMedia));
    // One second lets the unmount finish and record the user's wish before the removal.
    world.scheduler.advance(1s);
    ASSERT_EQ(world.services->power().userUnmountedPaths(), PathSet{kMedia});
    world.run(world.services->removeVolume(kMedia));
    EXPECT_TRUE(world.services->power().userUnmountedPaths().empty());
}

TEST(ManualActionsTest, TrackRemovesTheVolumeFromTheUntrackedListAtOnce) {
    // The test runs with and without a settings store. The untracked list must shrink in both
    // cases, and with a store the volume is also saved as tracked.
    for (bool withSettings : {true, false}) {
        SCOPED_TRACE(withSettings);
        CoordinatorWorld world;
        world.connect({"Media", "Docs"});
        if (withSettings)
            world.useSettings();
        // The list is filled from knownVolumes. The test relies on its order putting Media at
        // index 1, which the ASSERT below checks.
        world.services->setUntrackedVolumes(world.knownVolumes());
        QSignalSpy changed(world.services.get(), &AppServices::untrackedVolumesChanged);
        const MountedVolume media = world.services->untrackedVolumes()[1];
        ASSERT_EQ(media.localPath, kMedia);

        world.services->trackVolume(media);
        // Exactly one change signal is emitted, inside trackVolume itself, before the scheduler
        // runs anything.
        EXPECT_EQ(changed.count(), 1);
        ASSERT_EQ(world.services->untrackedVolumes().size(), 1u);
        EXPECT_EQ(world.services->untrackedVolumes()[0].localPath, kDocs);
        if (withSettings) {
            EXPECT_EQ(world.settings->trackedVolumes().size(), 1u);
        }
        world.scheduler.runUntilIdle();
        EXPECT_TRUE(world.sim.alerts.shown().empty()); // no prompt, no password check
    }
}

} // namespace
} // namespace corvane::test
