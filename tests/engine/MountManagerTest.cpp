/*
 * Drives the mount manager through a simulated engine world with three mounted, managed shares,
 * checking the remount path. An unmount event is either dropped for a logged reason or starts a 5
 * s countdown; the path is then queued, and one path at a time is mounted and polled every 2 s for
 * up to 60 s after the mount returns. Time-outs count toward a series of ten attempts, stale mount
 * points get up to five cleanups, and the watchdog, suspend and resume for shutdown, suppression
 * and forget each change that flow. The forwarding systems at the end slow a single call of the
 * live system.
 */
#include "support/EngineWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvane;
using namespace std::chrono_literals;
using log::Level;

namespace {

const std::string kMedia = "/Volumes/Media";
const std::string kDocs = "/Volumes/Docs";
const std::string kPhotos = "/Volumes/Photos";
// Mount calls record the URL as its absoluteString, so that is what the tests compare against.
const Url kMediaURL = *Url::parse("smb://alice@nas/Media");

class MountManagerTest : public ::testing::Test {
  protected:
    test::EngineWorld world;
    sim::SimMachine& machine = world.machine;

    void SetUp() override {
        for (const char* share : {"Media", "Docs", "Photos"})
            world.connect(share);
        // All three shares are mounted before the engine starts, so each has a record with a
        // remount URL.
        world.startEngine({kMedia, kDocs, kPhotos});
    }
    // Counts every mount call the machine saw, whether it succeeded or not.
    std::size_t mounts() const { return machine.mountCalls().size(); }
    // runUntilIdle delivers the unmount event without moving the clock, so a countdown can be
    // checked right after. With leaveFolder an empty folder stays at the path, which later tests
    // treat as a leftover.
    void drop(const std::string& path, bool leaveFolder = false) {
        machine.dropShare(path, leaveFolder);
        world.scheduler.runUntilIdle();
    }
    void advance(runtime::Duration d) { world.scheduler.advance(d); }
};

// Trace: the drop at 0 s starts a 5 s countdown, the mount call is made at 5 s with UIOption NoUI,
// returns at 6 s, and the first poll at 8 s finds the share, ending processing with no retry count
// and a remount count of 1.
TEST_F(MountManagerTest, ADroppedShareIsRemountedAfterItsCountdownAndSeenAtTheFirstPoll) {
    auto start = world.scheduler.now();
    drop(kMedia);
    EXPECT_EQ(world.state().countingDown, std::set<std::string>{kMedia});
    advance(4999ms);
    EXPECT_EQ(mounts(), 0u);
    advance(1ms);
    ASSERT_EQ(mounts(), 1u);
    EXPECT_EQ(machine.mountCalls()[0].at - start, 5s);
    EXPECT_EQ(machine.mountCalls()[0].url, kMediaURL.absoluteString());
    EXPECT_EQ(machine.mountCalls()[0].openOptions.at("UIOption"),
              platform::MountOptionValue(std::string("NoUI")));
    advance(1s); // the mount completes
    EXPECT_TRUE(machine.isMounted(kMedia));
    EXPECT_TRUE(world.state().processing); // still polling
    advance(2s);                           // first poll
    auto s = world.state();
    EXPECT_FALSE(s.processing);
    EXPECT_FALSE(s.queueRunning);
    EXPECT_TRUE(s.mountRetryCounts.empty());
    auto record = world.record(kMedia);
    EXPECT_TRUE(record->isMounted);
    EXPECT_EQ(record->remountCount, 1);
    EXPECT_TRUE(world.logged(Level::debug, "remounting /Volumes/Media"));
    EXPECT_EQ(world.sim.log->texts("Mount").back(),
              "mount nas (allowUI: false, onto leftover folder: false): status 0, mounted");
}

// The 60 s poll window opens when the mount call returns, however long the mount took: a slow mount
// gets its full window of polls, and one that succeeds is seen at the first poll after it.
TEST_F(MountManagerTest, ThePollWindowOpensWhenTheMountReturns) {
    struct Case {
        const char* name;
        runtime::Duration mount;
        bool reachable;
    };
    // Mount durations on either side of the 2 s poll interval and the 60 s window; the succeeding
    // 90 s case shows that a mount longer than the window still gets its first poll 2 s after it
    // returns.
    const Case cases[] = {
        {"failing, shorter than a poll interval", 1s, false},
        {"failing, longer than a poll interval", 5s, false},
        {"failing, longer than the whole window", 90s, false},
        {"succeeding, longer than the whole window", 90s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh world holding only Media, so no state carries over from the case
        // before.
        test::EngineWorld w;
        w.connect("Media");
        w.startEngine({kMedia});
        w.machine.timings.mount = c.mount;
        w.machine.setReachable("nas", c.reachable);
        w.machine.dropShare(kMedia);
        // The 5 s countdown ends here, so exactly one mount call has been made, at firstMount.
        w.scheduler.advance(5s);
        ASSERT_EQ(w.machine.mountCalls().size(), 1u);
        const runtime::Instant firstMount = w.machine.mountCalls()[0].at;
        // The window and every poll are measured from this point, not from when the call was made.
        const runtime::Instant mountReturned = firstMount + c.mount;
        if (c.reachable) {
            w.scheduler.advanceTo(mountReturned + 2s - 1ms);
            EXPECT_TRUE(w.state().processing); // still polling
            w.scheduler.advance(1ms);          // the first poll sees the share
            auto s = w.state();
            EXPECT_FALSE(s.processing);
            EXPECT_TRUE(s.mountRetryCounts.empty());
            // Ten more minutes without a second call show that a share seen by a poll is not
            // retried.
            w.scheduler.advance(10min);
            EXPECT_EQ(w.machine.mountCalls().size(), 1u);
            continue;
        }
        // The time-out comes 60 s after the mount returned, the next attempt 15 s later.
        w.scheduler.advanceTo(mountReturned + 60s - 1ms);
        EXPECT_TRUE(w.state().mountRetryCounts.empty());
        w.scheduler.advance(1ms);
        EXPECT_EQ(w.state().mountRetryCounts, (std::map<std::string, int>{{kMedia, 1}}));
        w.scheduler.advance(15s);
        ASSERT_EQ(w.machine.mountCalls().size(), 2u);
        // For the 5 s mount: the call returns 5 s after firstMount, the time-out comes at 65 s,
        // and the second call at 80 s.
        EXPECT_EQ(w.machine.mountCalls()[1].at - firstMount, c.mount + 60s + 15s);
    }
}

TEST_F(MountManagerTest, EachReasonToDropAnEventLogsItsLine) {
    struct Case {
        const char* name;
        std::function<void(test::EngineWorld&)> arrange;
        Level level;
        std::string line;
        // Runs before the engine starts (and the monitor reads the mounted volumes).
        std::function<void(test::EngineWorld&)> beforeStart = [](auto&) {};
    };
    // An absent record and a record without a remount URL both log this same line.
    const std::string noRecordLine =
        "observeUnmounts: no tracked volume/remountURL for /Volumes/Media, dropping unmount event";
    const std::vector<Case> cases = {
        {"suppressed", [](auto& w) { w.run(w.manager->suppress(kMedia)); }, Level::defaultLevel,
         "observeUnmounts: suppressed unmount for /Volumes/Media, skipping auto-remount"},
        {"switched off", [](auto& w) { w.run(w.manager->setEnabled(false)); }, Level::debug,
         "observeUnmounts: auto-remount disabled, ignoring unmount for /Volumes/Media"},
        {"login mount", [](auto& w) { w.run(w.manager->beginLoginMount(kMedia)); }, Level::debug,
         "observeUnmounts: /Volumes/Media owned by login-mount retry, ignoring unmount event"},
        {"not managed", [](auto& w) { w.run(w.manager->setManagedPaths({kDocs})); }, Level::defaultLevel,
         "observeUnmounts: /Volumes/Media not in managedPaths, ignoring unmount event"},
        {"no record", [](auto& w) { w.run(w.monitor->removeVolume(kMedia)); }, Level::defaultLevel,
         noRecordLine},
        {"a record without a remount URL",
         [](auto& w) {
             // The record must exist yet lack a remount URL, showing beforeStart cleared it before
             // the monitor read the volumes.
             auto record = w.record(kMedia);
             ASSERT_TRUE(record);
             ASSERT_FALSE(record->remountURL);
         },
         Level::defaultLevel, noRecordLine, [](auto& w) { w.machine.clearRemountURL(kMedia); }},
        {"shutting down", [](auto& w) { w.run(w.manager->suspendForShutdown()); }, Level::debug,
         "observeUnmounts: shutting down, ignoring unmount for /Volumes/Media"},
    };
    // For every reason, two minutes after the drop there must be the logged line at its level, no
    // mount call and no countdown.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineWorld w;
        w.connect("Media");
        // beforeStart runs before startEngine and arrange after it, so a case can shape what the
        // monitor first reads.
        c.beforeStart(w);
        w.startEngine({kMedia});
        c.arrange(w);
        w.machine.dropShare(kMedia);
        w.scheduler.advance(2min);
        EXPECT_TRUE(w.logged(c.level, c.line));
        EXPECT_TRUE(w.machine.mountCalls().empty());
        EXPECT_TRUE(w.state().countingDown.empty());
    }
}

// Reasons are checked in a fixed order, and only the first that holds is logged: suppression
// before the switch, and login mount before the managed set.
TEST_F(MountManagerTest, TheFirstReasonThatHoldsDropsTheEvent) {
    // Suppressed and switched off: the suppression comes first and is used up.
    world.run(world.manager->suppress(kMedia));
    world.run(world.manager->setEnabled(false));
    drop(kMedia);
    EXPECT_TRUE(
        world.logged(Level::defaultLevel,
                     "observeUnmounts: suppressed unmount for /Volumes/Media, skipping auto-remount"));
    EXPECT_FALSE(world.logged(Level::debug,
                              "observeUnmounts: auto-remount disabled, ignoring unmount for /Volumes/Media"));
    // The suppression was used up even though the switch was also off.
    EXPECT_TRUE(world.state().suppressedPaths.empty());
    // Owned by a login mount and not managed: the login mount comes first.
    world.run(world.manager->setEnabled(true));
    world.run(world.manager->beginLoginMount(kDocs));
    // Docs leaves the managed set here, so its drop could be dropped for either reason.
    world.run(world.manager->setManagedPaths({kMedia}));
    drop(kDocs);
    EXPECT_TRUE(world.logged(
        Level::debug, "observeUnmounts: /Volumes/Docs owned by login-mount retry, ignoring unmount event"));
    EXPECT_FALSE(world.logged(Level::defaultLevel,
                              "observeUnmounts: /Volumes/Docs not in managedPaths, ignoring unmount event"));
}

// The first drop uses up the suppression; after reconnecting, the second drop counts down and is
// mounted within 10 s.
TEST_F(MountManagerTest, ASuppressionIsUsedUpByOneUnmount) {
    world.run(world.manager->suppress(kMedia));
    drop(kMedia);
    advance(1min);
    EXPECT_EQ(mounts(), 0u);
    world.connect("Media");
    drop(kMedia);
    advance(10s);
    EXPECT_EQ(mounts(), 1u);
}

// While suspended, the drop is ignored before the suppression is checked, so the suppression is
// not used up and stays for a later unmount.
TEST_F(MountManagerTest, AnUnmountWhileShutDownLeavesTheSuppressionInPlace) {
    world.run(world.manager->suspendForShutdown());
    world.run(world.manager->suppress(kMedia));
    drop(kMedia);
    EXPECT_EQ(world.state().suppressedPaths, std::set<std::string>{kMedia});
    world.run(world.manager->resumeAfterShutdown());
    EXPECT_TRUE(world.logged(Level::defaultLevel, "shutdown cancelled: remounting resumed"));
}

// Resume logs only when a suspend is in force.
TEST_F(MountManagerTest, ResumeWithoutSuspendLogsNothing) {
    world.run(world.manager->resumeAfterShutdown());
    EXPECT_TRUE(world.log().empty());
}

// A new unmount of a path already counting down restarts its 5 s from the second event: 3 s plus 5
// s puts the mount at 8 s.
TEST_F(MountManagerTest, ASecondUnmountRestartsTheCountdown) {
    auto start = world.scheduler.now();
    drop(kMedia);
    advance(3s);
    world.connect("Media");
    drop(kMedia); // 3 s after the first
    advance(4999ms);
    EXPECT_EQ(mounts(), 0u);
    advance(1ms);
    ASSERT_EQ(mounts(), 1u);
    EXPECT_EQ(machine.mountCalls()[0].at - start, 8s);
}

// The leftover folder holds the old path, so the share comes back at /Volumes/Media-1; no remount
// is made and nothing is queued for /Volumes/Media.
TEST_F(MountManagerTest, AShareBackAtAnotherPathIsNotQueued) {
    drop(kMedia, /*leaveFolder*/ true);
    EXPECT_EQ(machine.connectNow(kMediaURL.absoluteString()), "/Volumes/Media-1");
    advance(1min);
    EXPECT_EQ(mounts(), 0u);
    EXPECT_TRUE(world.state().queued.empty());
}

// All three drops are made before the scheduler runs, and the mounts follow the drop order, not
// the path names.
TEST_F(MountManagerTest, PathsAreProcessedStrictlyOneAfterAnother) {
    auto start = world.scheduler.now();
    for (const auto& path : {kPhotos, kMedia, kDocs})
        machine.dropShare(path);
    advance(1min);
    ASSERT_EQ(mounts(), 3u);
    std::vector<std::string> order;
    for (const auto& call : machine.mountCalls())
        order.push_back(call.url);
    EXPECT_EQ(order, (std::vector<std::string>{"smb://alice@nas/Photos", "smb://alice@nas/Media",
                                               "smb://alice@nas/Docs"}));
    // Each attempt ends at its first poll (mount 1 s, poll 2 s) before the next begins.
    EXPECT_EQ(machine.mountCalls()[0].at - start, 5s);
    EXPECT_EQ(machine.mountCalls()[1].at - start, 8s);
    EXPECT_EQ(machine.mountCalls()[2].at - start, 11s);
}

// Two seconds into the countdown, switching off or leaving the managed set does not stop it; only
// forget does, so in the first two cases the share is mounted again within the minute.
TEST_F(MountManagerTest, OnlyForgetCancelsARunningCountdown) {
    struct Case {
        const char* name;
        std::function<runtime::Task<void>(MountManager&)> act;
        bool remounted;
    };
    const std::vector<Case> cases = {
        {"switched off", [](MountManager& m) { return m.setEnabled(false); }, true},
        {"left the managed set", [](MountManager& m) { return m.setManagedPaths({}); }, true},
        {"forgotten", [](MountManager& m) { return m.forget(kMedia); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineWorld w;
        w.connect("Media");
        w.startEngine({kMedia});
        w.machine.dropShare(kMedia);
        w.scheduler.advance(2s);
        // run drives the returned task to its end before any time passes.
        w.run(c.act(*w.manager));
        w.scheduler.advance(1min);
        EXPECT_EQ(w.machine.isMounted(kMedia), c.remounted);
    }
}

// A needsPassword result ends the series: one mount call in ten minutes, one report, the path kept
// in passwordNeededPaths, no countdown and no remount counted.
TEST_F(MountManagerTest, AMissingPasswordIsReportedOnceAndNotRetried) {
    machine.forgetPassword("nas", "alice");
    drop(kMedia);
    advance(10min);
    EXPECT_EQ(mounts(), 1u);
    EXPECT_EQ(world.passwordReports, std::vector<std::string>{kMedia});
    auto s = world.state();
    EXPECT_EQ(s.passwordNeededPaths, std::set<std::string>{kMedia});
    EXPECT_TRUE(s.countingDown.empty());
    EXPECT_EQ(world.record(kMedia)->remountCount, 0);
    EXPECT_TRUE(
        world.logged(Level::defaultLevel,
                     "/Volumes/Media needs a password that isn't in the Keychain, stopping silent retries"));
    // The watchdog passes it over until the password is sorted out.
    world.run(world.manager->watchdogCheck(kMedia, kMediaURL));
    EXPECT_TRUE(world.logged(Level::debug, "watchdog: /Volumes/Media needs a password, skipping"));
}

// With the folder option on and the server unreachable, the mount at 5 s fails at 6 s with status
// 65; it still counts as a remount and opens the folder's file URL.
TEST_F(MountManagerTest, AFailedMountStillCountsAndOpensFinder) {
    world.run(world.manager->setOpenFinderWindow(true));
    machine.setReachable("nas", false);
    drop(kMedia);
    // 6 s plus 1 ms places the check just after the failed mount returns.
    advance(6s + 1ms);
    EXPECT_EQ(world.sim.log->texts("Mount").back(),
              "mount nas (allowUI: false, onto leftover folder: false): status 65, failed(65)");
    EXPECT_EQ(world.record(kMedia)->remountCount, 1);
    EXPECT_EQ(machine.openedURLs(), std::vector<std::string>{"file:///Volumes/Media/"});
}

// Ten attempts of 76 s each fit in the hour. Attempts 1 to 9 log a retry and the tenth gives up at
// error level; the countdown and retry count are then cleared, while remountCount keeps all ten.
TEST_F(MountManagerTest, TimeOutsAreRetriedNineTimesThenTheSeriesGivesUp) {
    machine.setReachable("nas", false);
    drop(kMedia);
    // Each attempt: 1 s mount, 60 s of polls, then a 15 s countdown.
    advance(1h);
    EXPECT_EQ(mounts(), 10u);
    std::vector<std::string> expected;
    for (int i = 1; i <= 9; ++i)
        expected.push_back("mount attempt " + std::to_string(i) +
                           "/10 for /Volumes/Media didn't complete in time, retrying");
    expected.push_back("giving up on /Volumes/Media after 10 mount attempts");
    std::vector<std::string> series;
    for (const auto& line : world.log())
        if (line.starts_with("mount attempt") || line.starts_with("giving up"))
            series.push_back(line);
    EXPECT_EQ(series, expected);
    EXPECT_TRUE(world.logged(Level::error, expected.back()));
    auto s = world.state();
    EXPECT_TRUE(s.countingDown.empty());
    EXPECT_TRUE(s.mountRetryCounts.empty());
    EXPECT_EQ(world.record(kMedia)->remountCount, 10);
}

// Suspending while the first attempt polls ends it: nothing is counted, no countdown starts and
// the queue task stops, so five minutes later there is still one mount call.
TEST_F(MountManagerTest, ASuspendDuringPollingEndsTheAttemptWithoutCounting) {
    machine.setReachable("nas", false);
    drop(kMedia);
    advance(7s); // mounted at 5 s, failed at 6 s, polling
    world.run(world.manager->suspendForShutdown());
    advance(5min);
    auto s = world.state();
    EXPECT_TRUE(s.mountRetryCounts.empty());
    EXPECT_TRUE(s.countingDown.empty());
    EXPECT_FALSE(s.queueRunning);
    EXPECT_EQ(mounts(), 1u);
    for (const auto& line : world.log())
        EXPECT_FALSE(line.starts_with("mount attempt"));
}

// Forget during polling ends the attempt within one 2 s poll and leaves no countdown, queue entry
// or retry count; the remount already made stays counted.
TEST_F(MountManagerTest, ForgettingAPathDuringItsAttemptEndsTheAttemptWithoutARetry) {
    machine.setReachable("nas", false);
    drop(kMedia);
    advance(7s); // mounted at 5 s, failed at 6 s, polling
    ASSERT_EQ(world.state().processing, kMedia);
    world.run(world.manager->forget(kMedia));
    advance(2s);
    EXPECT_FALSE(world.state().processing);
    advance(5min);
    auto s = world.state();
    EXPECT_TRUE(s.countingDown.empty());
    EXPECT_TRUE(s.queued.empty());
    EXPECT_TRUE(s.mountRetryCounts.empty());
    EXPECT_EQ(mounts(), 1u);
    EXPECT_EQ(world.record(kMedia)->remountCount, 1);
}

TEST_F(MountManagerTest, ASecondSuspendSaysNothingMore) {
    // A quit after a power-off notice suspends twice: the log tells of one suspension.
    const auto suspensions = [this] {
        const auto lines = world.log();
        // Counts exact matches of the suspension line across the whole log.
        return std::count(lines.begin(), lines.end(), "shutdown: remounting suspended");
    };
    world.run(world.manager->suspendForShutdown());
    world.run(world.manager->suspendForShutdown());
    EXPECT_EQ(suspensions(), 1);
    world.run(world.manager->resumeAfterShutdown());
    world.run(world.manager->suspendForShutdown());
    EXPECT_EQ(suspensions(), 2);
}

// 5 s plus three 76 s attempts puts the clock inside the fourth attempt's countdown, and suspend
// then resume keep the count at 3. The watchdog then clears the counter and starts a 1 s
// countdown, so the next call comes 1 s after the check and, with the server reachable, the share
// is back within 5 s more.
TEST_F(MountManagerTest, TheWatchdogResetsExhaustedCountersAndStartsAOneSecondCountdown) {
    machine.setReachable("nas", false);
    drop(kMedia);
    advance(5s + 3 * 76s); // three time-outs, the fourth attempt's countdown running
    world.run(world.manager->suspendForShutdown());
    advance(1min);
    world.run(world.manager->resumeAfterShutdown());
    EXPECT_EQ(world.state().mountRetryCounts.at(kMedia), 3);

    machine.setReachable("nas", true);
    auto before = mounts();
    auto start = world.scheduler.now();
    world.run(world.manager->watchdogCheck(kMedia, kMediaURL));
    EXPECT_TRUE(
        world.logged(Level::debug, "watchdog: reset exhausted mount-retry counter for /Volumes/Media"));
    EXPECT_TRUE(world.logged(Level::defaultLevel, "watchdog: retrying unmounted volume at /Volumes/Media"));
    EXPECT_TRUE(world.state().mountRetryCounts.empty());
    advance(1s);
    ASSERT_EQ(mounts(), before + 1);
    EXPECT_EQ(machine.mountCalls().back().at - start, 1s);
    advance(5s);
    EXPECT_TRUE(machine.isMounted(kMedia));
}

// Each case puts Media in a state the watchdog already covers; the check logs its skip at debug
// level and starts no retry.
TEST_F(MountManagerTest, TheWatchdogPassesOverPathsThatAreAlreadyHandled) {
    struct Case {
        const char* name;
        std::function<void(test::EngineWorld&)> arrange;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"login mount", [](auto& w) { w.run(w.manager->beginLoginMount(kMedia)); },
         "watchdog: /Volumes/Media owned by login-mount retry, skipping"},
        {"countdown",
         [](auto& w) {
             w.machine.dropShare(kMedia);
             w.scheduler.runUntilIdle();
         },
         "watchdog: /Volumes/Media already has a pending countdown, skipping"},
        {"processing",
         [](auto& w) {
             w.machine.dropShare(kMedia);
             // 5.5 s is past the 5 s countdown and inside the 1 s mount, so Media is being
             // processed.
             w.scheduler.advance(5500ms);
         },
         "watchdog: /Volumes/Media actively being processed, skipping"},
        {"queued",
         [](auto& w) {
             w.machine.dropShare(kMedia);
             w.machine.dropShare(kDocs);
             w.scheduler.advance(5500ms); // Media is processed first, Docs waits
             // This case checks Docs, which waits behind Media; its expected line is the Docs one.
             w.run(w.manager->watchdogCheck(kDocs, *Url::parse("smb://alice@nas/Docs")));
         },
         "watchdog: /Volumes/Docs already queued, skipping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::EngineWorld w;
        w.connect("Media");
        w.connect("Docs");
        w.startEngine({kMedia, kDocs});
        c.arrange(w);
        w.run(w.manager->watchdogCheck(kMedia, kMediaURL));
        EXPECT_TRUE(w.logged(Level::debug, c.line));
        EXPECT_FALSE(w.logged(Level::defaultLevel, "watchdog: retrying unmounted volume at /Volumes/Media"));
    }
    // Nothing at all for a path the engine does not manage, or while switched off.
    test::EngineWorld w;
    // With no managed paths, the check returns without logging anything.
    w.startEngine({});
    w.run(w.manager->watchdogCheck(kMedia, kMediaURL));
    EXPECT_TRUE(w.log().empty());
}

// A root-owned folder at the path is not a reusable leftover, so each attempt tries to clean it up
// first. Every cleanup fails, the series stops after five, and no mount call is ever made.
TEST_F(MountManagerTest, AStaleMountPointThatWillNotGoAwayStopsTheSeriesAfterFiveCleanUps) {
    drop(kMedia);
    machine.addFolder(kMedia, sim::SimMachine::kRoot); // not the user's: not a reusable leftover
    advance(10min);
    EXPECT_EQ(mounts(), 0u);
    std::vector<std::string> cleanups;
    for (const auto& line : world.log())
        if (line.starts_with("cleanup failed"))
            cleanups.push_back(line);
    EXPECT_EQ(cleanups, (std::vector<std::string>{
                            "cleanup failed for /Volumes/Media (attempt 1/5), retrying",
                            "cleanup failed for /Volumes/Media (attempt 2/5), retrying",
                            "cleanup failed for /Volumes/Media (attempt 3/5), retrying",
                            "cleanup failed for /Volumes/Media (attempt 4/5), retrying",
                            "cleanup failed for /Volumes/Media after 5 attempts, giving up",
                        }));
    EXPECT_TRUE(world.logged(Level::debug, "stale mount point at /Volumes/Media, cleaning up"));
    EXPECT_EQ(machine.launches().size(), 5u); // each clean-up forced the unmount after the normal one failed
    EXPECT_TRUE(world.state().staleCleanupRetryCounts.empty());
}

// An empty folder of the user's left at the path is mounted onto: the call carries MountAtMountDir
// true, the share returns at the same path and no cleanup is counted.
TEST_F(MountManagerTest, AnEmptyLeftoverFolderIsMountedOnto) {
    drop(kMedia, /*leaveFolder*/ true);
    advance(10s);
    EXPECT_TRUE(world.logged(Level::debug, "leftover folder at /Volumes/Media, mounting onto it"));
    ASSERT_EQ(mounts(), 1u);
    EXPECT_EQ(machine.mountCalls()[0].mountOptions.at("MountAtMountDir"), platform::MountOptionValue(true));
    EXPECT_TRUE(machine.isMounted(kMedia));
    EXPECT_TRUE(world.state().staleCleanupRetryCounts.empty());
}

// After suspend and resume, the old queue task still waits on Media's 20 s mount when Docs'
// countdown ends; Docs must be queued and then mounted by a running queue task.
TEST_F(MountManagerTest, EntriesQueuedWhileTheOldQueueTaskWindsDownAreNotStranded) {
    machine.timings.mount = 20s; // a slow mount keeps the cancelled queue task busy
    drop(kMedia);
    advance(6s); // Media's mount is under way
    world.run(world.manager->suspendForShutdown());
    world.run(world.manager->resumeAfterShutdown());
    drop(kDocs);
    advance(5s); // Docs' countdown ends while the old queue task still waits for Media's mount
    EXPECT_EQ(world.state().queued, std::vector<std::string>{kDocs});
    advance(1min);
    EXPECT_TRUE(machine.isMounted(kDocs));
    EXPECT_TRUE(world.state().queued.empty());
}

// The live system, passed through; a test's own system changes what it watches.
class ForwardingMountSystem : public MountSystem {
  public:
    explicit ForwardingMountSystem(std::shared_ptr<MountSystem> inner) : inner_(std::move(inner)) {}
    runtime::Task<std::unordered_set<Url>> mountedRemountURLs() override {
        return inner_->mountedRemountURLs();
    }
    runtime::Task<bool> fileExists(std::string path) override { return inner_->fileExists(path); }
    runtime::Task<bool> isReusableLeftoverFolder(std::string path) override {
        return inner_->isReusableLeftoverFolder(path);
    }
    runtime::Task<void> cleanUpStaleMountPoint(std::string path) override {
        return inner_->cleanUpStaleMountPoint(path);
    }
    runtime::Task<MountResult> mount(Url url, std::optional<std::string> path) override {
        return inner_->mount(url, path);
    }
    runtime::Task<void> openInFinder(std::string path) override { return inner_->openInFinder(path); }

  protected:
    // Protected so a subclass can override one call and still reach the live behaviour.
    std::shared_ptr<MountSystem> inner_;
};

// The live system, with a listing of the mounted shares that takes a second.
class SlowListing final : public ForwardingMountSystem {
  public:
    using ForwardingMountSystem::ForwardingMountSystem;
    // Only the listing is slowed; every other call goes straight to the live system.
    runtime::Task<std::unordered_set<Url>> mountedRemountURLs() override {
        co_await runtime::sleepFor(1s);
        co_return co_await inner_->mountedRemountURLs();
    }
};

TEST(MountManagerResume, AnEntryQueuedDuringASuspendIsRemountedAfterTheResume) {
    test::EngineWorld world;
    world.connect("Media");
    // The manager is replaced before startEngine, so the engine starts with the slowed system.
    world.manager = std::make_shared<MountManager>(
        world.scheduler, world.monitor, std::make_shared<SlowListing>(world.system), MountManager::Timing{});
    world.startEngine({kMedia});
    world.machine.dropShare(kMedia);
    world.scheduler.advance(5500ms); // the countdown ended; its enqueue waits for the slow listing
    world.run(world.manager->suspendForShutdown());
    world.scheduler.advance(1s); // the enqueue appends all the same; its queue task ends at once
    // The entry sits in the queue with no task running it; resume must start one.
    EXPECT_EQ(world.state().queued, std::vector<std::string>{kMedia});
    EXPECT_FALSE(world.state().queueRunning);

    world.run(world.manager->resumeAfterShutdown());
    world.scheduler.advance(1min);
    EXPECT_TRUE(world.machine.isMounted(kMedia));
    EXPECT_TRUE(world.state().queued.empty());
}

// A suspend cancels the queue task, but the mount it has started runs its whole course: a mount cut
// short would bring a share up with nobody looking after it, or end a password panel for the user.
TEST_F(MountManagerTest, ASuspendNeverCutsAMountUnderWayShort) {
    // The 20 s mount starts at 5 s and returns at 25 s: at 24 s the share is still not mounted, at
    // 26 s it is, after one call, so the suspend let it finish.
    machine.timings.mount = 20s;
    drop(kMedia);
    advance(6s); // the mount started after the 5 s countdown
    ASSERT_EQ(mounts(), 1u);
    world.run(world.manager->suspendForShutdown());
    advance(18s);
    EXPECT_FALSE(machine.isMounted(kMedia));
    advance(2s);
    EXPECT_TRUE(machine.isMounted(kMedia));
    EXPECT_EQ(mounts(), 1u);
}

} // namespace
