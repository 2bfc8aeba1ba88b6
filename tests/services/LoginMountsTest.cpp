/*
 * Exercises the login-mount service: when started with mounting at login on, it spawns one task
 * per tracked, non-excluded share that is down and has a remount URL, 5 s apart once the network
 * path is satisfied. Each task claims its path in the engine state, makes up to four mount
 * attempts with a 60 s window after each, and polls for the share to appear. On success it opens a
 * window if asked, queues any saved position restore and releases the claim. LoginWorld stamps log
 * lines with virtual time so the tests can compare timelines of attempts, mount calls, panels and
 * claims.
 */
#include "support/CoordinatorWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using runtime::Duration;

// Share names map to a fixed SMB URL for user alice on host nas, and to a mount point under
// /Volumes with the same name.
std::string urlOf(const std::string& share) {
    return "smb://alice@nas/" + share;
}
std::string pathOf(const std::string& share) {
    return "/Volumes/" + share;
}
// Directory file URL for a path, the form in which opened folders show up in machine.openedURLs().
std::string folderURL(const std::string& path) {
    return Url::fileURL(path, true).absoluteString();
}

// Saved desktop position that tests expect back in a pending restore; no screen bounds are set.
const DesktopPosition kPosition{.x = 120, .y = 340, .screenBounds = std::nullopt};

// alice's shares tracked but down, the engine running, mounting at login switched on. Timelines are
// taken by stepping the clock a second at a time from the start of the login mounts.
struct LoginWorld : CoordinatorWorld {
    // A log line and the virtual time since t0 at which note() first saw it.
    struct Entry {
        Duration at;
        std::string text;
    };
    std::vector<Entry> lines; // the coordinator's log lines, with when they appeared
    // Count of log lines already copied into `lines`, so each line is recorded once.
    std::size_t linesSeen = 0;

    // Defaults to tracking Media alone; an empty list lets a test track its own volumes. Settings
    // must be in use before tracking, and the engine starts only after mounting at login is
    // switched on.
    explicit LoginWorld(std::vector<std::string> shares = {"Media"}) {
        useSettings();
        for (const auto& share : shares)
            settings->track(sampleVolume(pathOf(share), share, urlOf(share), /*mounted*/ false));
        settings->setMountAtLoginEnabled(true);
        startEngine();
    }

    // Resets t0 so every recorded time counts from the start of the login mounts, then records the
    // lines logged at once.
    void startLoginMounts() {
        t0 = scheduler.now();
        services->loginMounts().start();
        note();
    }

    // A share with a window to open and a position to restore, whose server does not answer: at 20 s
    // its login mount waits in the window for the server to come back.
    void startWithTheServerDownUntil20s() {
        settings->setOpenFinderWindowOnMount(true);
        settings->setDesktopPosition(kPosition, pathOf("Media"));
        // The unreachable host makes the first attempt fail when its mount returns at 1 s, so at
        // 20 s the task is inside its first 60 s window.
        machine.setReachable("nas", false);
        startLoginMounts();
        runTo(20s);
    }

    // Drains all ready work before reading the log, so each new line is stamped with the current
    // virtual time.
    void note() {
        scheduler.runUntilIdle();
        const auto all = log();
        for (; linesSeen < all.size(); ++linesSeen)
            lines.push_back({since(t0), all[linesSeen]});
    }

    // Steps the clock to `t` after the start, a second at a time.
    void runTo(Duration t) {
        // Stepping a second at a time, with note() after each step, gives log times to the second;
        // one large advance would stamp every line with the end time.
        while (since(t0) < t) {
            scheduler.advance(1s);
            note();
        }
    }

    // Every time the given line appeared, in order; empty if it never did.
    std::vector<Duration> timesOf(const std::string& text) const {
        std::vector<Duration> times;
        for (const auto& line : lines)
            if (line.text == text)
                times.push_back(line.at);
        return times;
    }
    // Each mount call as its time since t0 and the URL it mounted.
    std::vector<std::pair<Duration, std::string>> mountCallTimes() const {
        std::vector<std::pair<Duration, std::string>> calls;
        for (const auto& call : machine.mountCalls())
            calls.emplace_back(call.at - t0, call.url);
        return calls;
    }
    // True while the engine's state lists the path as claimed by a login mount.
    bool loginOwned(const std::string& path) { return engineState().loginMountingPaths.contains(path); }
};

TEST(LoginMountsTest, StartsOneStaggeredTaskPerTrackedShareThatIsDown) {
    // Tracked in this (display-name) order: Apps down, Backup down and excluded, Cloud mounted, Docs down
    // without a remount URL, Media down; Files is down but its exclusion was never set.
    LoginWorld world(std::vector<std::string>{});
    world.machine.addShare("nas", "Apps");
    world.machine.addShare("nas", "Backup");
    world.machine.addShare("nas", "Cloud");
    world.machine.addShare("nas", "Files");
    for (const char* share : {"Apps", "Backup", "Cloud", "Files", "Media"})
        world.settings->track(
            sampleVolume(pathOf(share), share, urlOf(share), std::string(share) == "Cloud"));
    world.settings->track(sampleVolume(pathOf("Docs"), "Docs", std::nullopt, false));
    world.settings->setExcluded(true, pathOf("Backup"));
    // Makes sure Files really has its exclusion unset rather than false, so the test covers that
    // case.
    for (const auto& volume : world.settings->trackedVolumes()) {
        if (volume.localPath == pathOf("Files")) {
            EXPECT_FALSE(volume.isExcluded.has_value());
        }
    }

    world.startLoginMounts();
    std::set<std::string> started;
    // Tasks are keyed by local path.
    for (const auto& [path, task] : world.services->loginMounts().tasks())
        started.insert(path);
    EXPECT_EQ(started, (std::set<std::string>{pathOf("Apps"), pathOf("Files"), pathOf("Media")}));
    world.runTo(20s);
    // Tasks run 5 s apart in display-name order, the first at 0 s.
    EXPECT_EQ(world.mountCallTimes(), (std::vector<std::pair<Duration, std::string>>{
                                          {0s, urlOf("Apps")}, {5s, urlOf("Files")}, {10s, urlOf("Media")}}));
    // By 20 s each mount has succeeded and its task has removed itself from the map.
    EXPECT_TRUE(world.services->loginMounts().tasks().empty());
}

TEST(LoginMountsTest, NothingStartsWithMountingAtLoginOffOrWithoutSettings) {
    LoginWorld off;
    off.settings->setMountAtLoginEnabled(false);
    off.startLoginMounts();
    EXPECT_TRUE(off.services->loginMounts().tasks().empty());

    // A bare CoordinatorWorld never calls useSettings, so start() has no settings to read.
    CoordinatorWorld none;
    none.services->loginMounts().start();
    EXPECT_TRUE(none.services->loginMounts().tasks().empty());
}

TEST(LoginMountsTest, TheStaggerCountsFromTheEndOfTheNetworkWait) {
    struct Case {
        const char* name;
        std::optional<Duration> pathSatisfiedAt; // none: satisfied from the start
        std::vector<Duration> attempts;
    };
    // With the path unsatisfied until 30 s, the 0/5/10 s stagger shifts to 30/35/40 s.
    const Case cases[] = {
        {"network ready", std::nullopt, {0s, 5s, 10s}},
        {"path satisfied after 30 s", 30s, {30s, 35s, 40s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginWorld world({"Docs", "Media", "Photos"});
        // Set before start so the service begins by waiting on the network path.
        if (c.pathSatisfiedAt)
            world.sim.network.setPathStatus(platform::PathStatus::unsatisfied);
        world.startLoginMounts();
        if (c.pathSatisfiedAt) {
            world.runTo(*c.pathSatisfiedAt);
            world.sim.network.setPathStatus(platform::PathStatus::satisfied);
            // note() right after the change lets the waiting work resume at exactly 30 s, before
            // the next step.
            world.note();
        }
        world.runTo(60s);

        const std::vector<std::pair<Duration, std::string>> expected{{c.attempts[0], urlOf("Docs")},
                                                                     {c.attempts[1], urlOf("Media")},
                                                                     {c.attempts[2], urlOf("Photos")}};
        EXPECT_EQ(world.mountCallTimes(), expected);
        for (const char* share : {"Docs", "Media", "Photos"})
            EXPECT_TRUE(world.machine.isMounted(pathOf(share))) << share;
        // Each share is seen at the first poll, 2 s after its 1 s mount returned.
        EXPECT_EQ(world.timesOf("loginMountWithRetry: attempt 1/4 for /Volumes/Photos"),
                  std::vector<Duration>{c.attempts[2]});
        // After success no task remains and the engine holds no login claims.
        EXPECT_TRUE(world.services->loginMounts().tasks().empty());
        EXPECT_TRUE(world.engineState().loginMountingPaths.empty());
    }
}

// With the server unreachable every attempt fails; after the fourth window the task gives up and
// releases its claim.
TEST(LoginMountsTest, AShareThatKeepsFailingIsTriedFourTimesAndReleased) {
    LoginWorld world;
    world.machine.setReachable("nas", false);
    world.startLoginMounts();
    // The path is claimed as soon as the task starts.
    EXPECT_TRUE(world.loginOwned(pathOf("Media")));
    // The fourth attempt starts at 183 s; its 1 s mount plus the 60 s window ends at 244 s, so at
    // 243 s the claim and task remain.
    world.runTo(243s);
    EXPECT_TRUE(world.loginOwned(pathOf("Media")));
    EXPECT_TRUE(world.services->loginMounts().tasks().contains(pathOf("Media")));
    world.runTo(244s);

    // Each window starts when the mount call returns (a second after it starts).
    std::vector<Duration> expectedAttempts{0s, 61s, 122s, 183s};
    // Attempt n is logged at 61 × (n − 1) s: each failed 1 s mount plus its 60 s window.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(
            world.timesOf("loginMountWithRetry: attempt " + std::to_string(n) + "/4 for /Volumes/Media"),
            std::vector<Duration>{expectedAttempts[n - 1]});
    EXPECT_EQ(world.machine.mountCalls().size(), 4u);
    EXPECT_FALSE(world.loginOwned(pathOf("Media")));
    EXPECT_TRUE(world.services->loginMounts().tasks().empty());
    // A share that never mounts opens no window and queues no restore.
    EXPECT_TRUE(world.machine.openedURLs().empty());
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
    // Once released, nothing tries the share again.
    world.runTo(600s);
    EXPECT_EQ(world.machine.mountCalls().size(), 4u);
}

TEST(LoginMountsTest, ACancelledTaskStopsAtItsNextCheckAndLeavesTheClaimToItsCanceller) {
    LoginWorld world;
    world.startWithTheServerDownUntil20s();
    // At 20 s the task is in the window after its failed first attempt.
    runtime::TaskHandle<> task = world.services->loginMounts().tasks().at(pathOf("Media"));
    // The server is back before the cancel, so a further attempt could succeed; the cancel still
    // stops the task first.
    world.machine.setReachable("nas", true);
    task.cancel();
    world.note(); // the window's sleep ends at once

    EXPECT_TRUE(task.done());
    // No clock advance was needed: the cancelled sleep ended within note()'s runUntilIdle.
    EXPECT_EQ(world.since(world.t0), 20s);
    EXPECT_TRUE(world.services->loginMounts().tasks().empty());
    // Taking the path back from the engine is the canceller's business.
    EXPECT_TRUE(world.loginOwned(pathOf("Media")));
    world.runTo(300s);
    // The only mount call is the failed one at 0 s.
    EXPECT_EQ(world.machine.mountCalls().size(), 1u);
    EXPECT_TRUE(world.machine.openedURLs().empty());
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
}

TEST(LoginMountsTest, OnlyARefusedOrDismissedPasswordPanelMarksTheShare) {
    struct Case {
        const char* name;
        sim::SimMachine::PanelAnswer answer;
        bool serverGoesDuringPanel;
        bool marked;
        std::size_t attemptLines; // after 100 s
    };
    // A cancelled panel marks the share as needing a password; a server lost while the panel was
    // up leads to a second attempt and no mark; a typed password mounts on the first attempt.
    const Case cases[] = {
        {"panel cancelled", sim::SimMachine::PanelAnswer::cancel, false, true, 1},
        {"server gone while the panel was up", sim::SimMachine::PanelAnswer::enterOnce, true, false, 2},
        {"password typed", sim::SimMachine::PanelAnswer::enterOnce, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoginWorld world;
        world.machine.forgetPassword("nas", "alice");
        world.machine.panelAnswer = c.answer;
        world.startLoginMounts();
        // The silent mount returns at 1 s; the panel is up from 2 s to 7 s.
        world.runTo(3s);
        // Exactly one panel is up at 3 s, from the first attempt.
        EXPECT_EQ(world.machine.panelsShown(), 1);
        if (c.serverGoesDuringPanel)
            world.machine.setReachable("nas", false);
        world.runTo(100s);

        EXPECT_EQ(world.services->volumesNeedingPassword().contains(pathOf("Media")), c.marked);
        std::size_t attemptLines = 0;
        for (const auto& line : world.lines)
            attemptLines += line.text.starts_with("loginMountWithRetry: attempt ");
        EXPECT_EQ(attemptLines, c.attemptLines);
        if (!c.serverGoesDuringPanel) {
            // Ended through the end step: the path is the engine's again.
            EXPECT_TRUE(world.services->loginMounts().tasks().empty());
            EXPECT_FALSE(world.loginOwned(pathOf("Media")));
        }
    }
}

TEST(LoginMountsTest, ATaskCancelledWhileItsPanelWaitsItsTurnMarksNothing) {
    LoginWorld world({"Docs", "Media"});
    world.machine.forgetPassword("nas", "alice");
    world.machine.panelAnswer = sim::SimMachine::PanelAnswer::enterOnce;
    world.startLoginMounts();
    // Docs' panel is up from 2 s to 7 s; Media's silent mount (from 5 s) asked for a password at 6 s
    // and its panel waits behind Docs'.
    world.runTo(6s);
    // Only Docs' panel is up; Media's is still queued behind it.
    ASSERT_EQ(world.machine.panelsShown(), 1);
    world.services->loginMounts().tasks().at(pathOf("Media")).cancel();
    world.runTo(100s);

    EXPECT_FALSE(world.services->volumesNeedingPassword().contains(pathOf("Media")));
    // Media's panel never shows after its cancel.
    EXPECT_EQ(world.machine.panelsShown(), 1);
    EXPECT_FALSE(world.machine.isMounted(pathOf("Media")));
    // Stopped at the check, without the end step: the claim is left to its canceller.
    EXPECT_TRUE(world.loginOwned(pathOf("Media")));
    // The cancelled task has left the map although its claim remains.
    EXPECT_FALSE(world.services->loginMounts().tasks().contains(pathOf("Media")));
}

TEST(LoginMountsTest, AShareMountedElsewhereEndsTheTaskAndItsWindowShowsWhereItIs) {
    LoginWorld world;
    world.startWithTheServerDownUntil20s();
    world.machine.setReachable("nas", true);
    world.machine.connectAt(urlOf("Media"), "/Volumes/Media-1"); // the user, in the file manager
    world.note();
    world.runTo(21s); // the window polls at 3 s, 5 s, ..., 21 s

    EXPECT_TRUE(world.services->loginMounts().tasks().empty());
    // The task ends through the end step, so the claim is released.
    EXPECT_FALSE(world.loginOwned(pathOf("Media")));
    EXPECT_EQ(world.machine.mountCalls().size(), 1u);
    // The window opens where the share actually is, not at its tracked path.
    EXPECT_EQ(world.machine.openedURLs(), std::vector<std::string>{folderURL("/Volumes/Media-1")});
    // The restore is keyed by the tracked path even though the share lives at Media-1.
    ASSERT_TRUE(world.services->positions().pendingPositionRestores().contains(pathOf("Media")));
    EXPECT_EQ(world.services->positions().pendingPositionRestores().at(pathOf("Media")),
              (PendingPositionRestore{"Media", kPosition}));
}

TEST(LoginMountsTest, AnOccupiedFolderIsWaitedForFourTimesWithoutAMount) {
    LoginWorld world;
    // A folder holding a file at the mount point leaves the path occupied, so the task waits
    // instead of mounting.
    world.machine.addFolder(pathOf("Media"));
    world.machine.addFile(pathOf("Media") + "/notes.txt");
    world.startLoginMounts();
    // The last wait starts at 180 s and lasts 60 s, so the claim goes at 240 s; with no mount call
    // there is no extra second, unlike the failing-share case.
    world.runTo(239s);
    EXPECT_TRUE(world.loginOwned(pathOf("Media")));
    world.runTo(240s);

    EXPECT_EQ(world.timesOf("loginMountWithRetry: mount pending at /Volumes/Media, waiting"),
              (std::vector<Duration>{0s, 60s, 120s, 180s}));
    EXPECT_TRUE(world.machine.mountCalls().empty());
    EXPECT_FALSE(world.loginOwned(pathOf("Media")));
    EXPECT_TRUE(world.services->loginMounts().tasks().empty());
}

TEST(LoginMountsTest, ASuccessfulMountOpensAWindowOnlyWhenAskedAndQueuesTheRestore) {
    for (bool openWindow : {false, true}) {
        SCOPED_TRACE(openWindow);
        LoginWorld world;
        world.settings->setOpenFinderWindowOnMount(openWindow);
        world.settings->setDesktopPosition(kPosition, pathOf("Media"));
        world.startLoginMounts();
        // At 2 s the mount, which returned at 1 s, has not been polled yet, so the task is still
        // in the map.
        world.runTo(2s);
        EXPECT_TRUE(world.services->loginMounts().tasks().contains(pathOf("Media")));
        world.runTo(3s); // the first poll after the 1 s mount

        EXPECT_EQ(world.timesOf("loginMountWithRetry: attempt 1/4 for /Volumes/Media"),
                  std::vector<Duration>{0s});
        EXPECT_TRUE(world.machine.isMounted(pathOf("Media")));
        EXPECT_TRUE(world.services->loginMounts().tasks().empty());
        EXPECT_FALSE(world.loginOwned(pathOf("Media")));
        EXPECT_EQ(world.machine.openedURLs(), openWindow
                                                  ? std::vector<std::string>{folderURL(pathOf("Media"))}
                                                  : std::vector<std::string>{});
        // The restore is queued whether or not a window opened.
        EXPECT_EQ(world.services->positions().pendingPositionRestores(),
                  (std::map<std::string, PendingPositionRestore>{{pathOf("Media"), {"Media", kPosition}}}));
    }
}

TEST(LoginMountsTest, AShareAlreadyMountedIsNotMountedAgain) {
    LoginWorld world;
    world.settings->setOpenFinderWindowOnMount(true);
    world.machine.connectAt(urlOf("Media"), "/Volumes/Media-1");
    // Lets the connection settle before the service reads mounted state.
    world.scheduler.runUntilIdle();
    world.startLoginMounts();

    EXPECT_TRUE(world.machine.mountCalls().empty());
    EXPECT_TRUE(world.services->loginMounts().tasks().empty());
    // An already mounted share gets no task but still gets its window at the actual mount point.
    EXPECT_EQ(world.machine.openedURLs(), std::vector<std::string>{folderURL("/Volumes/Media-1")});
    // No saved position: nothing to restore.
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
}

TEST(LoginMountsTest, TwoEntriesWithOnePathGetOneLoginMountThatPowerOffCanStop) {
    LoginWorld world(std::vector<std::string>{});
    auto first = sampleVolume(pathOf("Media"), "Media", urlOf("Media"), false);
    // Same local path with a different URL; the service keeps one task per path.
    auto second = sampleVolume(pathOf("Media"), "Media", urlOf("Docs"), false);
    world.settings->setTrackedVolumes({first, second});
    world.machine.setReachable("nas", false);
    world.startLoginMounts();
    ASSERT_EQ(world.services->loginMounts().tasks().size(), 1u);
    runtime::TaskHandle<> task = world.services->loginMounts().tasks().begin()->second;

    // As power-off does, in the first window: cancel every task and empty the map.
    world.runTo(10s);
    // cancelAll during the first window stops the task before a second attempt.
    world.services->loginMounts().cancelAll();
    world.runTo(300s);
    EXPECT_TRUE(task.done());
    // The single mount call uses the first entry's URL.
    EXPECT_EQ(world.mountCallTimes(), (std::vector<std::pair<Duration, std::string>>{{0s, urlOf("Media")}}));
}

} // namespace
} // namespace corvane::test
