// Start-up, the callbacks it installs, workspace events, power-off and the unmounted-volume watchdog, on
// the simulated machine and the manual clock.
#include "support/CoordinatorWorld.h"

#include "runtime/Wait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

std::string urlOf(const std::string& share) {
    return "smb://alice@nas/" + share;
}

// Each test builds its own World, so no mounts, settings or clock time carry over between tests or
// between the cases of a loop.
struct World : test::CoordinatorWorld {
    // alice's share mounted on the machine and tracked, before start-up (the monitor is not started).
    std::string trackMounted(const std::string& share) {
        const std::string path = machine.connectNow(urlOf(share));
        // Lets the mount's own notices settle before the share is tracked, so start-up later sees
        // it as already mounted rather than as a fresh event.
        scheduler.runUntilIdle();
        // Settings are created on first use only, so several track calls in one test add to the
        // same tracked list.
        if (!settings)
            useSettings();
        // The tracked entry uses the path the machine actually returned, which is what later
        // lookups and assertions compare against.
        settings->track(test::sampleVolume(path, share, urlOf(share)));
        return path;
    }
    // A tracked share that is not mounted now.
    std::string trackAway(const std::string& share, bool withURL = true) {
        if (!settings)
            useSettings();
        // The path is built by hand and nothing is mounted there. With withURL false no URL is
        // stored, which the login-mount and watchdog tests use to show such an entry is skipped.
        const std::string path = "/Volumes/" + share;
        settings->track(
            test::sampleVolume(path, share, withURL ? std::optional(urlOf(share)) : std::nullopt, false));
        return path;
    }
    // Counts every recorded mount call for the share, whatever its outcome.
    std::size_t mountCallsFor(const std::string& share) const {
        std::size_t n = 0;
        for (const auto& call : machine.mountCalls())
            n += call.url == urlOf(share) ? 1 : 0;
        return n;
    }
    // Offsets from the given instant, in call order, so tests can compare exact schedules such as
    // {241s}.
    std::vector<runtime::Duration> mountTimesFor(const std::string& share, runtime::Instant from) const {
        std::vector<runtime::Duration> times;
        for (const auto& call : machine.mountCalls())
            if (call.url == urlOf(share))
                times.push_back(call.at - from);
        return times;
    }
    bool keepAliveRunning() { return run(services->keepAlive()->isRunning()); }
};

// ---- the ping interval

TEST(Startup, ABrokenStoredPingIntervalNeitherSpinsNorOverflows) {
    World world;
    world.trackMounted("Media");
    // The stored interval is negative. The test passes only if start-up turns it into a period
    // that neither leaves the loops spinning inside the advance below nor overflows the clock.
    world.settings->setPingInterval(-1);
    world.startUp();
    // With a period of zero the keep-alive and reconcile loops would never leave this hour.
    world.scheduler.advance(1h);
    // Getting here at all shows the hour of simulated time finished; keep-alive must also still be
    // alive afterwards.
    EXPECT_TRUE(world.keepAliveRunning());
}

// ---- start-up

TEST(Startup, ASecondStartAlsoWhileTheFirstWaitsChangesNothing) {
    World world;
    world.trackMounted("Media");
    // Baseline taken after the share's own mount, so only observers added by start-up are counted
    // below.
    const auto observersBefore = world.machine.observerCount();
    world.useSettings();
    // The second call comes while the first waits on the monitor.
    auto first = runtime::spawn(world.scheduler.mainExecutor(), world.services->start(*world.settings));
    auto second = runtime::spawn(world.scheduler.mainExecutor(), world.services->start(*world.settings));
    world.scheduler.runUntilIdle();
    // The second call returns instead of waiting forever or repeating the first one's work.
    EXPECT_TRUE(second.done());
    EXPECT_TRUE(first.done());
    // Kept to check later that a further start keeps the same watchdog task instead of making a
    // new one.
    const auto watchdog = world.services->power().unmountedVolumeWatchdogTask();
    const auto observers = world.machine.observerCount();
    // Six workspace observers of its own, the monitor's two and the restore queue's did-mount observer;
    // termination and the mouse have their own.
    EXPECT_EQ(observers - observersBefore, 6u + 2u + 1u);
    EXPECT_EQ(world.sim.application.willTerminateObservers.size(), 1u);
    EXPECT_EQ(world.sim.desktop.mouseMonitorCount(), 2u);

    // A third start after the first has finished must also leave every count and task exactly as
    // it was.
    world.start(world.services->start(*world.settings));
    EXPECT_EQ(world.machine.observerCount(), observers);
    EXPECT_EQ(world.services->power().unmountedVolumeWatchdogTask(), watchdog);
    EXPECT_EQ(world.sim.desktop.mouseMonitorCount(), 2u);
    EXPECT_TRUE(world.keepAliveRunning());
}

TEST(Startup, StartsTheLoopsAndObserversAndTracksWhatIsMounted) {
    World world;
    const auto media = world.trackMounted("Media");
    // Docs is mounted but not tracked, so start-up should offer it.
    world.machine.connectNow(urlOf("Docs"));
    world.useSettings();
    // The queued answer declines the offer, which is why only Media ends up in the tracked list
    // below.
    world.sim.alerts.answers.push_back({platform::kAlertSecondButtonReturn});
    auto done = world.startUp();
    EXPECT_TRUE(done.done());
    EXPECT_TRUE(world.services->started());
    EXPECT_EQ(world.services->settings(), world.settings.get());
    EXPECT_TRUE(world.keepAliveRunning());
    EXPECT_TRUE(world.services->power().unmountedVolumeWatchdogTask());
    EXPECT_TRUE(world.services->positions().periodicPositionSaveTask());
    EXPECT_TRUE(world.services->positions().desktopArrangementWatchTask());
    EXPECT_TRUE(world.services->announcements().pollTask());
    EXPECT_TRUE(world.services->loginMounts().tasks().empty()); // mount at login is off
    // The untracked share was offered once.
    EXPECT_EQ(world.alertsShown(), std::vector<std::string>{"Monitor “Docs”?"});
    ASSERT_EQ(world.settings->trackedVolumes().size(), 1u);
    // Start-up's reconcile marks the tracked share mounted at the path it was tracked with.
    EXPECT_TRUE(world.settings->trackedVolumes()[0].isMounted);
    EXPECT_EQ(world.settings->trackedVolumes()[0].localPath, media);
}

TEST(Startup, WhereTheDesktopTakesNoScriptsNeitherPositionLoopRuns) {
    // A tracked share on a desktop that sorts its icons. Once the launch's restores are over, its icon
    // gets a saved position: the arrangement watch then flags the sorting at its next pass, and the
    // periodic save reads the icons' positions every five minutes.
    struct Case {
        const char* what;
        bool scripts;
    };
    const Case cases[] = {{"scripts", true}, {"no scripts", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        const auto media = world.trackMounted("Media");
        // A sort order makes this a desktop that arranges its icons, the condition the arrangement
        // watch is meant to flag.
        world.desktop.setArrangeBy("kind");
        // Decides whether desktop scripts can be built at all; the other case runs the same steps
        // with scripts available.
        world.desktop.scriptsCannotBeBuilt = !c.scripts;
        ASSERT_TRUE(world.startUp().done());
        // Past the launch's restores, so the position set next is treated as a saved one.
        world.scheduler.advance(1min);
        world.settings->setDesktopPosition(
            DesktopPosition{200, 300, DesktopPosition::ScreenBounds{0, 0, 1440, 900}}, media);
        // Baseline so only reads made during the next 15 minutes are counted.
        const auto readsBefore = world.desktop.readCount();
        world.scheduler.advance(15min);

        const auto& positions = world.services->positions();
        EXPECT_EQ(bool(positions.periodicPositionSaveTask()), c.scripts);
        EXPECT_EQ(bool(positions.desktopArrangementWatchTask()), c.scripts);
        EXPECT_EQ(world.services->desktopArrangementActive(), c.scripts);
        // 15 minutes at one save every five minutes gives 3 reads when scripts work, and none when
        // they cannot be built.
        EXPECT_EQ(world.desktop.readCount() - readsBefore, c.scripts ? 3u : 0u);
        // Not even asked for: a run would only have been refused.
        EXPECT_EQ(world.desktop.unbuiltRunCount(), 0u);
        // Nothing else changes: the file events and the mouse monitors start either way.
        EXPECT_EQ(world.desktop.fileEventStreams(), 1u);
        EXPECT_EQ(world.desktop.mouseMonitorCount(), 2u);
        EXPECT_TRUE(world.keepAliveRunning());
        EXPECT_TRUE(world.services->announcements().pollTask());
    }
}

TEST(Startup, TheFirstPromptComesAfterTheCleanUpsAndOnlyOnceTheHoldIsReleased) {
    World world;
    world.trackMounted("Media");
    // A second mount of the tracked share, and a new share.
    world.machine.connectAt(urlOf("Media"), "/Volumes/Media-1");
    world.machine.connectNow(urlOf("Docs"));
    world.useSettings();
    // Prompts are held, so untracked volumes must not be offered until the hold is lifted.
    world.services->setHoldsVolumePrompts(true);
    world.startUp();
    world.scheduler.advance(5s);
    EXPECT_TRUE(world.alertsShown().empty());
    // Five seconds in, the duplicate's clean-up has already been requested while the prompt is
    // still held back.
    ASSERT_EQ(world.machine.unmountRequests(), std::vector<std::string>{"/Volumes/Media-1"});

    world.services->setHoldsVolumePrompts(false);
    world.scheduler.runUntilIdle();
    // Lifting the hold lets the pending offer for the new share through, once.
    EXPECT_EQ(world.alertsShown(), std::vector<std::string>{"Monitor “Docs”?"});
}

TEST(Startup, ThePromptWithoutHoldComesAfterTheDuplicateIsGone) {
    World world;
    world.trackMounted("Media");
    world.machine.connectAt(urlOf("Media"), "/Volumes/Media-1");
    world.machine.connectNow(urlOf("Docs"));
    world.useSettings();
    // Reference instant for measuring when the alert appeared.
    const auto t0 = world.scheduler.now();
    world.startUp();
    world.scheduler.advance(5s);
    // Only the new share is offered; the duplicate is removed, not asked about.
    ASSERT_EQ(world.sim.alerts.shown().size(), 1u);
    // The duplicate's unmount (200 ms) ended before the alert came up.
    EXPECT_GE(world.sim.alerts.shown()[0].shownAt - t0, 200ms);
    EXPECT_FALSE(world.machine.isMounted("/Volumes/Media-1"));
}

TEST(Startup, AVolumeDeclinedWhileStartUpCleansUpIsNotAskedAboutAgain) {
    World world;
    world.trackMounted("Media");
    // A duplicate whose unmount hangs holds start-up in its clean-ups.
    world.machine.connectAt(urlOf("Media"), "/Volumes/Media-1");
    // Its unmount never completes until released, which keeps start-up stuck in its clean-ups.
    world.machine.setUnmountHangs("/Volumes/Media-1", true);
    world.machine.connectNow(urlOf("Docs"));
    world.useSettings();
    world.services->setHoldsVolumePrompts(true);
    world.startUp();
    world.scheduler.advance(1s);
    // Releasing the hold reconciles, which asks about the new volume; the user says Not Now.
    world.services->setHoldsVolumePrompts(false);
    world.scheduler.runUntilIdle();
    ASSERT_EQ(world.alertsShown(), std::vector<std::string>{"Monitor “Docs”?"});
    // Answering succeeds only if an alert is actually up; the second button is Not Now.
    ASSERT_TRUE(world.sim.alerts.answer(platform::kAlertSecondButtonReturn));
    world.scheduler.runUntilIdle();

    // Lets start-up's clean-ups finish; whatever start-up does after them must remember the
    // earlier decline.
    world.machine.releaseHungUnmounts();
    world.scheduler.advance(60s);
    // A minute later the only alert ever shown is still the first one.
    EXPECT_EQ(world.alertsShown(), std::vector<std::string>{"Monitor “Docs”?"});
}

TEST(Startup, LoginMountsOnlyForQualifyingVolumesStaggeredByFiveSeconds) {
    World world;
    // Music and Old are added as shares on the server, so a mount attempt on them could succeed if
    // one were made.
    world.machine.addShare("nas", "Music");
    world.machine.addShare("nas", "Old");
    const auto a = world.trackAway("Docs");
    const auto b = world.trackAway("Music");
    // Music is excluded, so it must get no login mount.
    world.settings->setExcluded(true, b);
    world.trackMounted("Media");
    // Old has no URL, so there is nothing to mount it from.
    world.trackAway("Old", /*withURL=*/false);
    const auto e = world.trackAway("Photos"); // its exclusion was never set
    world.settings->setMountAtLoginEnabled(true);
    const auto t0 = world.scheduler.now();
    world.startUp();
    std::set<std::string> started;
    // One login-mount task is kept per local path.
    for (const auto& [path, task] : world.services->loginMounts().tasks())
        started.insert(path);
    // Only Docs and Photos qualify: Music is excluded, Media is already mounted and Old has no
    // URL.
    EXPECT_EQ(started, (std::set<std::string>{a, e}));
    world.scheduler.advance(10s);
    // The network is ready at once: A's first attempt at once, E's 5 s later.
    ASSERT_EQ(world.mountTimesFor("Docs", t0).size(), 1u);
    ASSERT_EQ(world.mountTimesFor("Photos", t0).size(), 1u);
    // Each qualifying volume starts 5 s after the previous one; with the network ready at once,
    // Docs goes at once and Photos at +5 s.
    EXPECT_EQ(world.mountTimesFor("Photos", t0)[0] - world.mountTimesFor("Docs", t0)[0], 5s);
    // Excluded, so it is never even tried, although its share exists.
    EXPECT_EQ(world.mountCallsFor("Music"), 0u);
}

TEST(Startup, PreferenceChangesReachTheEngineWithoutARestart) {
    struct Case {
        const char* name;
        std::function<void(World&, const std::string&)> change;
        bool remounted;
    } cases[] = {
        {"nothing changed", [](World&, const std::string&) {}, true},
        {"automatic remount off",
         [](World& w, const std::string&) { w.settings->setAutoRemountEnabled(false); }, false},
        {"excluded", [](World& w, const std::string& path) { w.settings->setExcluded(true, path); }, false},
        {"excluded and back",
         [](World& w, const std::string& path) {
             w.settings->setExcluded(true, path);
             w.settings->setExcluded(false, path);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        const auto media = world.trackMounted("Media");
        world.startUp();
        // The change is made after start-up, so only a running engine that picks up preferences
        // can honour it.
        c.change(world, media);
        // Lets the change reach the engine before the share drops.
        world.scheduler.runUntilIdle();
        world.machine.dropShare(media);
        // Ten seconds is enough for a remount to finish whenever one is allowed.
        world.scheduler.advance(10s);
        EXPECT_EQ(world.machine.isMounted(media), c.remounted);
    }
}

TEST(Startup, OpenFinderWindowChangeReachesTheEngine) {
    World world;
    const auto media = world.trackMounted("Media");
    world.startUp();
    // Changed after start-up; the remount below must already use it.
    world.settings->setOpenFinderWindowOnMount(true);
    world.scheduler.runUntilIdle();
    world.machine.dropShare(media);
    world.scheduler.advance(10s);
    ASSERT_TRUE(world.machine.isMounted(media));
    // A remount with the option on opens a window for the share.
    EXPECT_FALSE(world.machine.openedURLs().empty());
}

TEST(Startup, AChangedPingIntervalReachesKeepAliveOnlyAfterACancelledPowerOff) {
    World world;
    const auto media = world.trackMounted("Media");
    world.startUp();
    // The new 20 s interval is not applied by itself; keep-alive keeps its 60 s period until a
    // cancelled power-off restarts it.
    world.settings->setPingInterval(20);
    world.scheduler.advance(1s);
    world.machine.setReachable("nas", false);
    // Still every 60 s: two failed passes take until the second minute.
    world.scheduler.advance(80s);
    // Had 20 s taken effect, two failed passes would fit well inside these 80 s and the share
    // would already be gone.
    EXPECT_TRUE(world.machine.isMounted(media));
    world.scheduler.advance(60s);
    // By about 141 s the two failed 60 s passes have forced exactly one unmount.
    EXPECT_EQ(world.count("AppServices",
                          "keep-alive: dead connection at " + media + ", forcing unmount to trigger remount"),
              1u);
}

// ---- the dead-connection road

TEST(DeadConnection, TwoFailedPingsUnmountTheShareAndTheEngineRemountsIt) {
    World world;
    const auto media = world.trackMounted("Media");
    // Reference instant for timing the forced unmount and the remount.
    const auto t0 = world.scheduler.now();
    world.startUp();
    world.scheduler.advance(1s);
    world.machine.setReachable("nas", false);
    // Keep-alive's next two passes fail (each listing after 2 s); each starts 60 s after the last ended.
    while (world.machine.unmountRequests().empty() && world.since(t0) < 10min)
        world.scheduler.advance(100ms);
    const auto unmountedAt = world.scheduler.now();
    // Two failed passes at 60 s spacing, each with a 2 s listing, put the unmount between 120 s
    // and 130 s.
    EXPECT_GE(unmountedAt - t0, 120s);
    EXPECT_LE(unmountedAt - t0, 130s);
    EXPECT_EQ(world.count("AppServices",
                          "keep-alive: dead connection at " + media + ", forcing unmount to trigger remount"),
              1u);
    EXPECT_EQ(world.machine.unmountRequests(), std::vector<std::string>{media});
    // The forced unmount is not suppressed, which is what lets the engine remount the share
    // afterwards.
    EXPECT_TRUE(world.engineState().suppressedPaths.empty());
    // The server answers again; the engine's countdown of 5 s after the unmount brings the share back.
    world.machine.setReachable("nas", true);
    world.scheduler.advance(1s);
    // One second after the unmount the 5 s countdown is still running.
    EXPECT_FALSE(world.machine.isMounted(media));
    world.scheduler.advance(8s);
    EXPECT_TRUE(world.machine.isMounted(media));
    // Exactly one mount call: the remount is not repeated or duplicated.
    ASSERT_EQ(world.mountCallsFor("Media"), 1u);
    const auto remountAfter = world.machine.mountCalls().back().at - unmountedAt;
    EXPECT_GE(remountAfter, 5s);
    // The remount starts 5 s after the unmount, with at most 300 ms of slack.
    EXPECT_LE(remountAfter, 5s + 300ms);
    world.scheduler.advance(1s);
    // After the remount, the tracked entry shows the share mounted again.
    EXPECT_TRUE(world.settings->trackedVolumes()[0].isMounted);
}

TEST(DeadConnection, AHungUnmountIsBoundedAndRepeatedReportsAreDropped) {
    World world;
    const auto media = world.trackMounted("Media");
    world.startUp();
    // The share's ordinary unmount will never return.
    world.machine.setUnmountHangs(media, true);
    auto first = world.start(world.services->deadConnections().handleDeadConnection(media));
    auto second = world.start(world.services->deadConnections().handleDeadConnection(media));
    // A second report for the same path while the first is handled returns at once without further
    // work.
    EXPECT_TRUE(second.done());
    // Only the first report asked for an unmount.
    EXPECT_EQ(world.machine.unmountRequests(), std::vector<std::string>{media});
    // After 10 s the forced unmount runs; it hangs too and is given up after its own 30 s.
    world.scheduler.advance(10s);
    // Ten seconds into the hung unmount, a forced unmount is launched as a separate process.
    EXPECT_EQ(world.machine.launches().size(), 1u);
    EXPECT_FALSE(first.done());
    world.scheduler.advance(30s);
    // The launched unmount is abandoned after its own 30 s, so the whole handling ends by 40 s.
    EXPECT_TRUE(first.done());
    EXPECT_EQ(world.count("AppServices",
                          "keep-alive: dead connection at " + media + ", forcing unmount to trigger remount"),
              1u);
}

TEST(DeadConnection, WhilePoweringOffNothingHappens) {
    World world;
    const auto media = world.trackMounted("Media");
    world.startUp();
    // Puts the services into the powering-off state directly.
    world.services->power().prepareForPowerOff(false);
    world.start(world.services->deadConnections().handleDeadConnection(media));
    // While powering off, a dead-connection report neither unmounts nor logs.
    EXPECT_TRUE(world.machine.unmountRequests().empty());
    EXPECT_EQ(world.count("AppServices",
                          "keep-alive: dead connection at " + media + ", forcing unmount to trigger remount"),
              0u);
}

TEST(PasswordNeeded, TheEnginesReportMarksTheVolume) {
    World world;
    // The saved password is removed before tracking, so the remount after the drop cannot
    // authenticate.
    world.machine.forgetPassword("nas", "alice");
    const auto media = world.trackMounted("Media");
    world.startUp();
    world.machine.dropShare(media);
    world.scheduler.advance(10s);
    // The engine's report of a missing password puts the path in this set.
    EXPECT_TRUE(world.services->volumesNeedingPassword().contains(media));
}

// ---- power-off

TEST(PowerOff, ANoticeNotFollowedByShutdownSuspendsAndResumesAfter180Seconds) {
    World world;
    const auto media = world.trackMounted("Media");
    world.startUp();
    // Baseline so the position save triggered by the notice can be counted.
    const auto reads = world.sim.desktop.readCount();
    const auto t0 = world.scheduler.now();
    world.machine.announcePowerOff();
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.sim.desktop.readCount(), reads + 1); // positions saved
    EXPECT_TRUE(world.logged(log::Level::defaultLevel, "power off: suspending remounts"));
    EXPECT_TRUE(world.services->isPoweringOff());
    // The watchdog is stopped for the suspension, not just paused.
    EXPECT_FALSE(world.services->power().unmountedVolumeWatchdogTask());
    EXPECT_TRUE(world.engineState().isShuttingDown);
    EXPECT_FALSE(world.keepAliveRunning());
    // The share drops while suspended: the engine leaves it.
    world.machine.dropShare(media);
    world.scheduler.advance(179s);
    EXPECT_FALSE(world.logged(log::Level::defaultLevel, "power off cancelled: resuming remounts"));
    // At 179 s the resume has not run, and no remount was tried while suspended.
    EXPECT_EQ(world.mountCallsFor("Media"), 0u);

    world.scheduler.advanceTo(t0 + 180s);
    EXPECT_TRUE(world.logged(log::Level::defaultLevel, "power off cancelled: resuming remounts"));
    EXPECT_FALSE(world.services->isPoweringOff());
    // Once the resume has run, its task handle is cleared.
    EXPECT_FALSE(world.services->power().powerOffResumeTask());
    EXPECT_FALSE(world.engineState().isShuttingDown);
    EXPECT_TRUE(world.keepAliveRunning());
    EXPECT_TRUE(world.services->power().unmountedVolumeWatchdogTask());
    EXPECT_FALSE(world.settings->trackedVolumes()[0].isMounted); // the resume's reconcile saw it go
    // The watchdog's first pass 60 s later restarts the remount (1 s countdown).
    world.scheduler.advanceTo(t0 + 240s + 999ms);
    // The resume ends at 180 s, the watchdog's first pass comes at 240 s and its 1 s countdown
    // puts the mount at 241 s; at 240.999 s nothing has been called yet.
    EXPECT_EQ(world.mountCallsFor("Media"), 0u);
    world.scheduler.advanceTo(t0 + 241s);
    EXPECT_EQ(world.mountTimesFor("Media", t0), std::vector<runtime::Duration>{241s});
}

TEST(PowerOff, TwoNoticesAHundredSecondsApartResume280SecondsAfterTheFirst) {
    World world;
    world.trackMounted("Media");
    world.startUp();
    // Counts each change of the powering-off flag.
    QSignalSpy poweringOff(world.services.get(), &AppServices::isPoweringOffChanged);
    const auto t0 = world.scheduler.now();
    world.machine.announcePowerOff();
    world.scheduler.advance(100s);
    world.machine.announcePowerOff();
    // The second notice at 100 s restarts the 180 s wait, so the resume is due at 280 s, not 180
    // s.
    world.scheduler.advanceTo(t0 + 279s);
    EXPECT_EQ(world.count("AppServices", "power off: suspending remounts"), 1u);
    EXPECT_TRUE(world.services->isPoweringOff());
    EXPECT_EQ(poweringOff.count(), 1); // the second notice finds the flag raised already
    world.scheduler.advanceTo(t0 + 280s);
    EXPECT_EQ(world.count("AppServices", "power off cancelled: resuming remounts"), 1u);
    EXPECT_FALSE(world.services->isPoweringOff());
    // The flag was raised once and lowered once.
    EXPECT_EQ(poweringOff.count(), 2);
}

TEST(PowerOff, TerminationLeavesNoResumeWhetherAloneOrAfterANotice) {
    for (bool noticeFirst : {false, true}) {
        SCOPED_TRACE(noticeFirst ? "notice, then terminate" : "terminate alone");
        World world;
        world.trackMounted("Media");
        world.startUp();
        const auto reads = world.sim.desktop.readCount();
        if (noticeFirst)
            world.machine.announcePowerOff();
        world.scheduler.advance(10s);
        world.sim.application.postWillTerminate();
        // Both the notice and the termination save positions, so the read count goes up by 2 with
        // a notice first and by 1 without.
        EXPECT_EQ(world.sim.desktop.readCount(), reads + (noticeFirst ? 2u : 1u));
        world.scheduler.advance(1h);
        // Either way the suspension is logged once; a termination after a notice does not log it
        // again.
        EXPECT_EQ(world.count("AppServices", "power off: suspending remounts"), 1u);
        EXPECT_EQ(world.count("AppServices", "power off cancelled: resuming remounts"), 0u);
        EXPECT_TRUE(world.services->isPoweringOff());
        // An hour later the suspension still holds: termination leaves nothing to resume it.
        EXPECT_TRUE(world.engineState().isShuttingDown);
    }
}

TEST(PowerOff, ANoticeDuringAResumeStopsItAndLeavesTheMachineSuspended) {
    World world;
    world.trackMounted("Media");
    world.startUp();
    const auto t0 = world.scheduler.now();
    world.machine.announcePowerOff();
    world.scheduler.runUntilIdle();
    // A second notice, timed for the moment the resume wakes: it finds the resume under way.
    struct Seen {
        bool midResume = false;
        runtime::TaskHandle<> resume;
    };
    auto seen = std::make_shared<Seen>();
    // Its inputs are passed as parameters so they are copied into the coroutine frame instead of
    // being read through the lambda object.
    auto notice = [](std::shared_ptr<AppServices> services, runtime::Instant at,
                     std::shared_ptr<Seen> seen) -> runtime::Task<void> {
        // Wakes at t0 + 180 s, the instant the resume's own sleep ends.
        co_await runtime::sleepUntil(at);
        // The flag already cleared while the resume task is still held means the resume is under
        // way.
        seen->midResume = !services->isPoweringOff() && services->power().powerOffResumeTask();
        seen->resume = services->power().powerOffResumeTask();
        // The second notice, arriving mid-resume.
        services->power().handlePowerOffNotification(false);
    };
    runtime::spawn(world.scheduler.mainExecutor(), notice(world.services, t0 + 180s, seen));
    world.scheduler.advance(1h);
    ASSERT_TRUE(seen->midResume);
    // The notice cancelled the resume task it found.
    EXPECT_TRUE(seen->resume.isCancelled());
    EXPECT_TRUE(world.services->isPoweringOff());
    EXPECT_FALSE(world.services->power().unmountedVolumeWatchdogTask());
    EXPECT_TRUE(world.engineState().isShuttingDown);
    EXPECT_FALSE(world.keepAliveRunning());
}

TEST(PowerOff, ScreensSleepingOnlySavesPositions) {
    World world;
    world.trackMounted("Media");
    world.startUp();
    const auto reads = world.sim.desktop.readCount();
    // Kept to show the watchdog task is not replaced by the screens sleeping.
    const auto watchdog = world.services->power().unmountedVolumeWatchdogTask();
    world.machine.sleepScreens();
    world.scheduler.runUntilIdle();
    // Sleeping screens trigger only a position save.
    EXPECT_EQ(world.sim.desktop.readCount(), reads + 1);
    EXPECT_FALSE(world.services->isPoweringOff());
    EXPECT_EQ(world.services->power().unmountedVolumeWatchdogTask(), watchdog);
    EXPECT_TRUE(world.keepAliveRunning());
}

TEST(PowerOff, AResumeCancelledInItsSleepOrFindingTheFlagClearDoesNothing) {
    World world;
    world.trackMounted("Media");
    world.startUp();
    // Not powering off: the resume finds nothing to do.
    auto idle = world.start(world.services->power().resumeAfterCancelledPowerOff(1s));
    world.scheduler.advance(2s);
    EXPECT_TRUE(idle.done());
    // Cancelled in its sleep.
    world.services->power().prepareForPowerOff(false);
    auto cancelled = world.start(world.services->power().resumeAfterCancelledPowerOff(180s));
    // Cancelled right away, while it is still in its 180 s sleep.
    cancelled.cancel();
    world.scheduler.advance(200s);
    EXPECT_EQ(world.count("AppServices", "power off cancelled: resuming remounts"), 0u);
    // 200 s is past the 180 s wait, yet the cancelled resume never lowered the flag.
    EXPECT_TRUE(world.services->isPoweringOff());
}

// ---- workspace events

TEST(WorkspaceEvents, AMountWhilePoweringOffOnlyReconciles) {
    World world;
    world.trackMounted("Media");
    world.startUp();
    // Powering off before the new mounts appear, so the mount notices arrive during the
    // suspension.
    world.services->power().prepareForPowerOff(false);
    world.scheduler.runUntilIdle();
    world.machine.connectAt(urlOf("Media"), "/Volumes/Media-1");
    world.machine.connectNow(urlOf("Docs"));
    world.scheduler.advance(1s);
    // Reconciled: the new share is known and offered; the duplicate is left alone.
    ASSERT_EQ(world.services->untrackedVolumes().size(), 1u);
    EXPECT_EQ(world.services->untrackedVolumes()[0].displayName, "Docs");
    // No clean-up of the duplicate is asked for while powering off.
    EXPECT_TRUE(world.machine.unmountRequests().empty());
}

TEST(WorkspaceEvents, AMountWithoutAURLStillReconcilesAndCleansUp) {
    World world;
    world.trackMounted("Media");
    world.startUp();
    // A duplicate appears without its own notice, then a notice without a volume URL.
    world.machine.connectAt(urlOf("Media"), "/Volumes/Media-1");
    world.scheduler.runUntilIdle();
    // The notice carries no URL, so the handler has nothing to tell it which volume mounted.
    world.machine.postMountWithoutURL();
    world.scheduler.advance(2s);
    // The reconcile still finds the duplicate and asks to unmount it.
    EXPECT_EQ(world.machine.unmountRequests(), std::vector<std::string>{"/Volumes/Media-1"});
}

TEST(WorkspaceEvents, AnUnmountReconciles) {
    World world;
    const auto media = world.trackMounted("Media");
    world.startUp();
    // With remounting off the drop stays dropped, so only the reconcile's bookkeeping is observed.
    world.settings->setAutoRemountEnabled(false);
    world.scheduler.runUntilIdle();
    world.machine.dropShare(media);
    world.scheduler.advance(299ms);
    // At 299 ms the unmount has not been reconciled yet.
    EXPECT_TRUE(world.settings->trackedVolumes()[0].isMounted);
    world.scheduler.advance(1ms);
    // At exactly 300 ms it has: the tracked entry now shows the share unmounted.
    EXPECT_FALSE(world.settings->trackedVolumes()[0].isMounted);
}

// ---- the watchdog

TEST(Watchdog, PassesEveryMinuteAfterThePreviousEndedAndSkipsWhatItShould) {
    World world;
    world.machine.addShare("nas", "Music");
    const auto docs = world.trackAway("Docs");
    const auto music = world.trackAway("Music");
    world.settings->setExcluded(true, music);
    world.trackAway("Old", /*withURL=*/false);
    world.trackMounted("Media");
    world.settings->setAutoRemountEnabled(true);
    // The server is unreachable, so retries fail and Docs stays unmounted for the later passes.
    world.machine.setReachable("nas", false);
    const auto t0 = world.scheduler.now();
    world.startUp();
    world.scheduler.advanceTo(t0 + 59s);
    EXPECT_EQ(world.count("MountManager", "watchdog: retrying unmounted volume at " + docs), 0u);
    world.scheduler.advanceTo(t0 + 60s);
    // The first pass comes exactly 60 s after start-up, not at 59 s.
    EXPECT_EQ(world.count("MountManager", "watchdog: retrying unmounted volume at " + docs), 1u);
    // Only the tracked, not excluded, not mounted share with a URL is passed on.
    for (const auto& text : world.sim.log->texts("MountManager"))
        EXPECT_EQ(text.find("retrying unmounted volume at /Volumes/M"), std::string::npos) << text;
    EXPECT_EQ(world.count("MountManager", "watchdog: retrying unmounted volume at /Volumes/Old"), 0u);
    // Its remount runs until t0 + 61 s + 1 s + 60 s; the next passes skip it while it is under way.
    world.scheduler.advanceTo(t0 + 120s);
    // The pass at 120 s finds Docs' remount still under way and skips it once.
    EXPECT_EQ(world.count("MountManager", "watchdog: " + docs + " actively being processed, skipping"), 1u);
}

TEST(Watchdog, WithoutSettingsOrWhilePoweringOffAPassDoesNothing) {
    World world;
    world.trackAway("Docs");
    // The engine runs but start-up is not called.
    world.startEngine();
    world.machine.setReachable("nas", false);
    world.start(world.services->power().checkUnmountedVolumes()); // settings are set, not started: passes on
    EXPECT_EQ(world.count("MountManager", "watchdog: retrying unmounted volume at /Volumes/Docs"), 1u);
    world.services->power().prepareForPowerOff(false);
    world.start(world.services->power().checkUnmountedVolumes());
    // While powering off, a pass logs no new retry.
    EXPECT_EQ(world.count("MountManager", "watchdog: retrying unmounted volume at /Volumes/Docs"), 1u);

    // A World without settings: a pass returns without logging anything.
    World bare;
    bare.start(bare.services->power().checkUnmountedVolumes());
    EXPECT_TRUE(bare.sim.log->texts("MountManager").empty());
}

TEST(Watchdog, AShareTheUserUnmountedStaysUnmountedUntilTheUserMountsIt) {
    World world;
    const auto media = world.trackMounted("Media");
    world.startUp();
    // An unmount made by the user, not a dropped connection.
    world.start(world.services->manualUnmount(media));
    world.scheduler.advance(1s);
    ASSERT_FALSE(world.machine.isMounted(media));
    EXPECT_TRUE(world.services->power().userUnmountedPaths().contains(media));
    // Two watchdog passes and more go by without a retry for the user's unmount.
    world.scheduler.advance(2 * 60s + 5s);
    EXPECT_FALSE(world.machine.isMounted(media));
    EXPECT_EQ(world.count("MountManager", "watchdog: retrying unmounted volume at " + media), 0u);

    // Mounting it by hand clears the user's unmount.
    world.services->manualMount(media, *Url::parse(urlOf("Media")));
    world.scheduler.advance(10s);
    EXPECT_TRUE(world.machine.isMounted(media));
    EXPECT_FALSE(world.services->power().userUnmountedPaths().contains(media));
}

TEST(Watchdog, AMountOfTheShareByOtherMeansEndsTheUsersUnmount) {
    World world;
    const auto media = world.trackMounted("Media");
    world.startUp();
    world.start(world.services->manualUnmount(media));
    world.scheduler.advance(1s);
    ASSERT_TRUE(world.services->power().userUnmountedPaths().contains(media));
    // The same share mounted from outside the services.
    world.machine.connectNow(urlOf("Media"));
    world.scheduler.advance(1s);
    EXPECT_FALSE(world.services->power().userUnmountedPaths().contains(media));
    // From now on a drop is remounted again.
    world.machine.dropShare(media);
    world.scheduler.advance(10s);
    EXPECT_TRUE(world.machine.isMounted(media));
}

} // namespace
