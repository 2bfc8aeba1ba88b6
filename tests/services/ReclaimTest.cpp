/*
 * Tests the reclaim cleanup. It takes a tracked share that came up at a suffixed path such as
 * /Volumes/Media-1, unmounts it, and mounts it again onto its empty plain folder, /Volumes/Media.
 * ReclaimWorld connects shares, tracks them where they are and starts the engine, and its reclaim
 * helper runs one pass and lets time settle. The tests cover which names and folders qualify, a
 * busy share, a failed remount with its ordinary fallback mount, an unmount that lingers past the
 * wait, cancellation, overlapping calls and running without settings. Throughout they check that
 * the engine is left with no login-mount marks, suppressions or stray countdowns.
 */
#include "support/CoordinatorWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using runtime::Duration;

const std::string kMediaURL = "smb://alice@nas/Media";
const std::string kDocsURL = "smb://alice@nas/Docs";

// This builds the file-URL form of a folder, which mount calls' mountDirectory is compared
// against.
std::string folderURL(const std::string& path) {
    return Url::fileURL(path, true).absoluteString();
}

// Shares mounted at the given paths, each tracked where it is (as the launch's sync leaves them), and
// the engine running with the settings' preferences.
struct ReclaimWorld : CoordinatorWorld {
    struct Mount {
        std::string url;
        std::string path;
    };
    // The order matters. Settings come first, and the monitor starts before the shares connect so
    // it sees them. runUntilIdle delivers those events before knownVolumes is read, then every
    // known volume is tracked unless trackThem is false, and the engine starts last.
    explicit ReclaimWorld(std::vector<Mount> mounts, bool trackThem = true) {
        useSettings();
        startMonitor();
        for (const auto& mount : mounts)
            machine.connectAt(mount.url, mount.path);
        scheduler.runUntilIdle();
        if (trackThem)
            for (const auto& volume : knownVolumes())
                settings->track(volume);
        startEngine();
    }

    // Runs a reclaim and lets everything it causes settle.
    runtime::TaskHandle<> reclaim(Duration settle = 20s) {
        auto run = start(services->cleanups().reclaimMountPoints());
        scheduler.advance(settle);
        return run;
    }

    // The entry is looked up by remount URL rather than path, because a reclaim may change the
    // path. Entries without a URL never match, and nullptr means none matched.
    const MountedVolume* trackedWithURL(const std::string& url) const {
        for (const auto& volume : settings->trackedVolumes())
            if (volume.remountURL && volume.remountURL->absoluteString() == url)
                return &volume;
        return nullptr;
    }
};

TEST(ReclaimTest, AtLaunchATrackedShareMovesBackToItsPlainFolderAndItsEntryFollows) {
    // The tracked entry was saved at /Volumes/Media; at this launch the share came up at
    // /Volumes/Media-1, next to an empty folder left at /Volumes/Media.
    CoordinatorWorld world;
    world.useSettings();
    world.settings->track(sampleVolume("/Volumes/Media", "Media", kMediaURL, false));
    world.machine.addFolder("/Volumes/Media");
    world.startMonitor();
    world.machine.connectAt(kMediaURL, "/Volumes/Media-1");
    // Placing the icon at 300, 200 lets the test check that the desktop position survives the
    // move.
    world.scheduler.advance(1s); // the icon shows up on the desktop
    world.sim.desktop.moveItem("Media", 300, 200);
    world.run(world.services->reconcile()); // start-up's sync follows the URL
    ASSERT_EQ(world.settings->trackedVolumes().at(0).localPath, "/Volumes/Media-1");
    world.startEngine();
    // t0 is reset here so mount times are measured from the start of the reclaim.
    world.t0 = world.scheduler.now();

    auto run = world.start(world.services->cleanups().reclaimMountPoints());
    EXPECT_TRUE(world.services->cleanups().isReclaimingMountPoints());
    // The mount call is at 0.2 s, the mount ends at 1.2 s and the reconcile follows at 1.5 s. So
    // the run is still going at 1.4 s and is done by 1.6 s.
    world.scheduler.advance(1400ms);
    EXPECT_TRUE(
        world.services->cleanups().isReclaimingMountPoints()); // the reconcile comes 0.3 s after the mount
    world.scheduler.advance(200ms);
    EXPECT_TRUE(run.done());
    EXPECT_FALSE(world.services->cleanups().isReclaimingMountPoints());

    EXPECT_EQ(world.log(),
              std::vector<std::string>{"reclaim: moving /Volumes/Media-1 back to /Volumes/Media"});
    EXPECT_EQ(world.machine.mountedPaths(), std::vector<std::string>{"/Volumes/Media"});
    ASSERT_EQ(world.machine.mountCalls().size(), 1u);
    EXPECT_EQ(world.machine.mountCalls()[0].at - world.t0, 200ms);
    EXPECT_EQ(world.machine.mountCalls()[0].mountDirectory, folderURL("/Volumes/Media"));

    // The entry is on the plain path, mounted, with the position saved before the unmount.
    ASSERT_EQ(world.settings->trackedVolumes().size(), 1u);
    const MountedVolume& entry = world.settings->trackedVolumes()[0];
    EXPECT_EQ(entry.localPath, "/Volumes/Media");
    EXPECT_TRUE(entry.isMounted);
    // The position read before the unmount was carried over to the entry at its new path.
    ASSERT_TRUE(entry.desktopPosition);
    EXPECT_EQ(entry.desktopPosition->x, 300);
    EXPECT_EQ(entry.desktopPosition->y, 200);
    // Only the plain path remains managed; /Volumes/Media-1 is no longer among them.
    EXPECT_EQ(world.settings->managedPaths(), PathSet{"/Volumes/Media"});
    auto state = world.engineState();
    EXPECT_TRUE(state.loginMountingPaths.empty());
    EXPECT_TRUE(state.suppressedPaths.empty());
    EXPECT_TRUE(state.countingDown.empty());

    // The engine looks after the share at its plain path: a drop there is remounted.
    world.machine.dropShare("/Volumes/Media", /*leaveFolder*/ true);
    world.scheduler.runUntilIdle();
    EXPECT_EQ(world.engineState().countingDown, std::set<std::string>{"/Volumes/Media"});
}

TEST(ReclaimTest, OnlyATrackedShareUnderItsOwnNameWithASuffixMovesOntoAnEmptyFolderOfTheUser) {
    enum class Plain { emptyFolder, folderWithContents, rootsFolder };
    struct Case {
        const char* name;
        std::string url;
        std::string mountedAt;
        std::string plainFolder;
        Plain plain = Plain::emptyFolder;
        std::optional<std::string> movedTo = std::nullopt;
        bool tracked = true;
        bool excluded = false;
        bool withoutURL = false;
        // Another tracked share, down, whose mount point is the plain folder.
        std::optional<std::string> otherTrackedAtPlain = std::nullopt;
    };
    const std::string backup = "smb://alice@nas/Backup-2024";
    // Only a hyphen, space or no-break space followed by digits (Arabic-Indic digits included)
    // after the share's own name moves. An underscore, a trailing letter, digits that are part of
    // the share's name or an empty base name do not. Untracked, excluded or URL-less entries also
    // stay put, as does a plain folder that has contents, is root's, or belongs to another tracked
    // share.
    const Case cases[] = {
        {.name = "a hyphen and digits",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media-1",
         .plainFolder = "/Volumes/Media",
         .movedTo = "/Volumes/Media"},
        {.name = "a space and digits",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media 2",
         .plainFolder = "/Volumes/Media",
         .movedTo = "/Volumes/Media"},
        {.name = "a no-break space",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media\u00a02",
         .plainFolder = "/Volumes/Media",
         .movedTo = "/Volumes/Media"},
        {.name = "an Arabic-Indic digit",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media-\u0663",
         .plainFolder = "/Volumes/Media",
         .movedTo = "/Volumes/Media"},
        {.name = "an underscore",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media_2",
         .plainFolder = "/Volumes/Media"},
        {.name = "digits then a letter",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media-2a",
         .plainFolder = "/Volumes/Media"},
        {.name = "digits that are the share's own name",
         .url = backup,
         .mountedAt = "/Volumes/Backup-2024",
         .plainFolder = "/Volumes/Backup"},
        {.name = "a suffix after a name ending in digits",
         .url = backup,
         .mountedAt = "/Volumes/Backup-2024-1",
         .plainFolder = "/Volumes/Backup-2024",
         .movedTo = "/Volumes/Backup-2024"},
        {.name = "a name that is all suffix",
         .url = kMediaURL,
         .mountedAt = "/Volumes/-5",
         .plainFolder = "/Volumes"},
        {.name = "not tracked",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media-1",
         .plainFolder = "/Volumes/Media",
         .tracked = false},
        {.name = "excluded",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media-1",
         .plainFolder = "/Volumes/Media",
         .excluded = true},
        {.name = "no remount URL",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media-1",
         .plainFolder = "/Volumes/Media",
         .withoutURL = true},
        {.name = "the plain folder has contents",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media-1",
         .plainFolder = "/Volumes/Media",
         .plain = Plain::folderWithContents},
        {.name = "the plain folder is not the user's",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media-1",
         .plainFolder = "/Volumes/Media",
         .plain = Plain::rootsFolder},
        {.name = "the plain folder is another tracked share's",
         .url = kMediaURL,
         .mountedAt = "/Volumes/Media-1",
         .plainFolder = "/Volumes/Media",
         .otherTrackedAtPlain = "smb://bob@nas/Media"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorWorld world;
        // The Backup-2024 share is added on the simulated host so that its URL can connect.
        world.machine.addShare("nas", "Backup-2024");
        world.useSettings();
        world.startMonitor();
        // In the all-suffix case the plain folder would be /Volumes itself, so no folder is
        // created and its mode is not checked.
        if (c.plainFolder != "/Volumes") {
            world.machine.addFolder(
                c.plainFolder,
                c.plain == Plain::rootsFolder ? sim::SimMachine::kRoot : sim::SimMachine::kUser, 0755);
            if (c.plain == Plain::folderWithContents)
                world.machine.addFile(c.plainFolder + "/notes.txt");
        }
        world.machine.connectAt(c.url, c.mountedAt);
        // The mounted volume's remount URL is cleared, so the tracked entry has none.
        if (c.withoutURL)
            world.machine.clearRemountURL(c.mountedAt);
        world.scheduler.runUntilIdle();
        if (c.tracked)
            for (const auto& volume : world.knownVolumes())
                world.settings->track(volume);
        if (c.excluded)
            world.settings->setExcluded(true, c.mountedAt);
        // A second tracked entry, not mounted, whose path is the plain folder.
        if (c.otherTrackedAtPlain)
            world.settings->track(sampleVolume(c.plainFolder, "Media", c.otherTrackedAtPlain, false));
        world.startEngine();

        world.start(world.services->cleanups().reclaimMountPoints());
        world.scheduler.advance(20s);

        if (c.movedTo) {
            EXPECT_EQ(world.machine.unmountRequests(), std::vector<std::string>{c.mountedAt});
            EXPECT_EQ(world.machine.mountedPaths(), std::vector<std::string>{*c.movedTo});
            EXPECT_EQ(world.log(),
                      std::vector<std::string>{"reclaim: moving " + c.mountedAt + " back to " + *c.movedTo});
        } else {
            EXPECT_TRUE(world.machine.unmountRequests().empty());
            EXPECT_EQ(world.machine.mountedPaths(), std::vector<std::string>{c.mountedAt});
            EXPECT_TRUE(world.log().empty());
            // Looking at a folder changes nothing about it.
            if (c.plainFolder != "/Volumes") {
                EXPECT_EQ(world.machine.permissions(c.plainFolder), mode_t(0755));
            }
        }
        // None of these cases launches a program, so reclaim never falls back to a forced unmount.
        EXPECT_TRUE(world.machine.launches().empty());
        EXPECT_FALSE(world.services->cleanups().isReclaimingMountPoints());
    }
}

TEST(ReclaimTest, AShareInUseStaysWhereItIsAndTheRunGoesOn) {
    ReclaimWorld world({{kMediaURL, "/Volumes/Media-1"}, {kDocsURL, "/Volumes/Docs-1"}});
    world.machine.addFolder("/Volumes/Media");
    world.machine.addFolder("/Volumes/Docs");
    // The busy share refuses its unmount at 0.2 s, and the run then moves on to Docs.
    world.machine.setBusy("/Volumes/Media-1", true);
    world.reclaim();

    // In the catalog's order; the refusal comes at 0.2 s, and the run goes straight on.
    EXPECT_EQ(world.machine.unmountRequests(),
              (std::vector<std::string>{"/Volumes/Media-1", "/Volumes/Docs-1"}));
    EXPECT_TRUE(world.logged(log::Level::defaultLevel,
                             "reclaim: /Volumes/Media-1 is in use, leaving it at its current path"));
    EXPECT_TRUE(
        world.logged(log::Level::defaultLevel, "reclaim: moving /Volumes/Docs-1 back to /Volumes/Docs"));
    // Exactly two log lines: the refusal for Media-1 and the move of Docs.
    EXPECT_EQ(world.log().size(), 2u);
    EXPECT_TRUE(world.machine.isMounted("/Volumes/Media-1"));
    EXPECT_TRUE(world.machine.isMounted("/Volumes/Docs"));
    // Only Docs was mounted again. Media-1 was never unmounted, so it got no mount call.
    ASSERT_EQ(world.machine.mountCalls().size(), 1u);
    EXPECT_EQ(world.machine.mountCalls()[0].url, kDocsURL);
    auto state = world.engineState();
    EXPECT_TRUE(state.loginMountingPaths.empty());
    EXPECT_TRUE(state.suppressedPaths.empty());
    // No forced unmount here.
    EXPECT_TRUE(world.machine.launches().empty());
    EXPECT_FALSE(world.services->cleanups().isReclaimingMountPoints());
}

TEST(ReclaimTest, AFailedMountOntoThePlainFolderIsFollowedByOneOrdinaryMount) {
    struct Case {
        const char* name;
        bool serverBackForTheSecondMount;
        std::vector<std::string> mountedAfter;
    };
    const Case cases[] = {
        {"the server stays away", false, {}},
        {"the server is back", true, {"/Volumes/Media-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReclaimWorld world({{kMediaURL, "/Volumes/Media-1"}});
        world.machine.addFolder("/Volumes/Media");
        world.machine.setReachable("nas", false);
        auto run = world.start(world.services->cleanups().reclaimMountPoints());
        world.scheduler.advance(1500ms); // the mount onto the plain folder failed at 1.2 s
        if (c.serverBackForTheSecondMount)
            world.machine.setReachable("nas", true);
        world.scheduler.advance(20s);
        EXPECT_TRUE(run.done());

        // The expected log text is built from MountResult's own wording for hostUnreachable, so
        // this test follows that wording.
        const std::string failed = MountResult::fromStatus(platform::MountStatus::hostUnreachable).text();
        EXPECT_EQ(world.log(),
                  (std::vector<std::string>{"reclaim: moving /Volumes/Media-1 back to /Volumes/Media",
                                            "reclaim: mounting at /Volumes/Media failed (" + failed +
                                                "), mounting normally"}));
        EXPECT_TRUE(world.logged(log::Level::error, "reclaim: mounting at /Volumes/Media failed (" + failed +
                                                        "), mounting normally"));
        ASSERT_EQ(world.machine.mountCalls().size(), 2u);
        EXPECT_EQ(world.machine.mountCalls()[0].mountDirectory, folderURL("/Volumes/Media"));
        // The fallback mount passes no mount directory. With the server back, the share comes up
        // at /Volumes/Media-1 again.
        EXPECT_EQ(world.machine.mountCalls()[1].mountDirectory, std::nullopt);
        EXPECT_EQ(world.machine.mountedPaths(), c.mountedAfter);
        auto state = world.engineState();
        EXPECT_TRUE(state.loginMountingPaths.empty());
        EXPECT_TRUE(state.suppressedPaths.empty());
        EXPECT_TRUE(state.countingDown.empty());
        const MountedVolume* entry = world.trackedWithURL(kMediaURL);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->localPath, "/Volumes/Media-1");
        // The entry keeps the old path and reads mounted only when the fallback mount succeeded.
        EXPECT_EQ(entry->isMounted, c.serverBackForTheSecondMount);
    }
}

TEST(ReclaimTest, AnUnmountThatLingersPastTheWaitIsNoMoveAndTheEngineGetsTheShareBack) {
    struct Case {
        const char* name;
        Duration lingers;
        bool moved;
    };
    // The unmount is accepted at 0.2 s and waited for 10 s. A 5 s linger ends within that wait,
    // but a 12 s linger does not.
    const Case cases[] = {
        {"gone within the wait", 5s, true},
        {"still there after the wait", 12s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReclaimWorld world({{kMediaURL, "/Volumes/Media-1"}});
        world.machine.addFolder("/Volumes/Media");
        world.machine.setUnmountLingers("/Volumes/Media-1", c.lingers);
        auto run = world.start(world.services->cleanups().reclaimMountPoints());
        // At 10.1 s the 5 s case has unmounted at 5.2 s and remounted, while the 12 s case is
        // still waiting.
        world.scheduler.advance(10100ms);
        EXPECT_EQ(run.done(), c.moved);
        world.scheduler.advance(100ms); // the deadline: 10 s after the unmount was accepted at 0.2 s
        EXPECT_TRUE(run.done());

        if (c.moved) {
            EXPECT_EQ(world.machine.mountedPaths(), std::vector<std::string>{"/Volumes/Media"});
            EXPECT_EQ(world.log(),
                      std::vector<std::string>{"reclaim: moving /Volumes/Media-1 back to /Volumes/Media"});
            continue;
        }
        // No mount is attempted when the unmount has not happened by the deadline.
        EXPECT_TRUE(world.machine.mountCalls().empty());
        EXPECT_TRUE(world.logged(
            log::Level::error, "reclaim: /Volumes/Media-1 is still mounted, leaving it at its current path"));
        auto state = world.engineState();
        EXPECT_TRUE(state.loginMountingPaths.empty());
        EXPECT_TRUE(state.suppressedPaths.empty());
        // When the unmount does happen, it is a drop like any other: the engine remounts the share.
        world.scheduler.advance(2s);
        EXPECT_FALSE(world.machine.isMounted("/Volumes/Media-1"));
        EXPECT_EQ(world.engineState().countingDown, std::set<std::string>{"/Volumes/Media-1"});
    }
}

TEST(ReclaimTest, ACancelledRunLeavesTheUnmountWaitAtOnce) {
    ReclaimWorld world({{kMediaURL, "/Volumes/Media-1"}});
    world.machine.addFolder("/Volumes/Media");
    // A 60 s linger keeps the run in its unmount wait when it is cancelled at 1 s.
    world.machine.setUnmountLingers("/Volumes/Media-1", 60s);
    auto run = world.start(world.services->cleanups().reclaimMountPoints());
    world.scheduler.advance(1s);
    run.cancel();
    world.scheduler.runUntilIdle();

    // The cancelled run ends without reaching its 10 s deadline, mounts nothing, and leaves no
    // suppression or login-mount mark behind.
    EXPECT_TRUE(run.done());
    EXPECT_FALSE(world.services->cleanups().isReclaimingMountPoints());
    EXPECT_TRUE(world.machine.mountCalls().empty());
    EXPECT_TRUE(world.engineState().suppressedPaths.empty());
    EXPECT_TRUE(world.engineState().loginMountingPaths.empty());
}

TEST(ReclaimTest, ACallDuringARunDoesNothing) {
    ReclaimWorld world({{kMediaURL, "/Volumes/Media-1"}});
    world.machine.addFolder("/Volumes/Media");
    auto first = world.start(world.services->cleanups().reclaimMountPoints());
    world.scheduler.advance(100ms);
    // A second call while the first is running is done at once, and the first run carries on.
    auto second = world.start(world.services->cleanups().reclaimMountPoints());
    EXPECT_TRUE(second.done());
    EXPECT_TRUE(world.services->cleanups().isReclaimingMountPoints());
    // The share comes up on its plain folder during the run: a run now changes nothing either.
    world.scheduler.advance(1300ms);
    auto third = world.start(world.services->cleanups().reclaimMountPoints());
    EXPECT_TRUE(third.done());
    EXPECT_FALSE(first.done());
    world.scheduler.advance(10s);

    EXPECT_TRUE(first.done());
    EXPECT_FALSE(world.services->cleanups().isReclaimingMountPoints());
    // A single unmount and a single mount in total show that neither of the extra calls did
    // anything.
    EXPECT_EQ(world.machine.unmountRequests(), std::vector<std::string>{"/Volumes/Media-1"});
    EXPECT_EQ(world.machine.mountCalls().size(), 1u);
}

TEST(ReclaimTest, WithoutSettingsNothingRuns) {
    CoordinatorWorld world;
    world.startMonitor();
    world.machine.addFolder("/Volumes/Media");
    world.machine.connectAt(kMediaURL, "/Volumes/Media-1");
    world.scheduler.runUntilIdle();
    // useSettings is never called, so there is no settings store. The call finishes at once and
    // unmounts nothing.
    auto run = world.start(world.services->cleanups().reclaimMountPoints());
    EXPECT_TRUE(run.done());
    EXPECT_FALSE(world.services->cleanups().isReclaimingMountPoints());
    EXPECT_TRUE(world.machine.unmountRequests().empty());
}

} // namespace
} // namespace corvane::test
