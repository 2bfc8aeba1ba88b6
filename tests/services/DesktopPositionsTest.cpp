/*
 * Tests DesktopPositions, which captures where tracked volumes' icons sit on the desktop into
 * SettingsStore and writes them back after mounts, together with the watch that reports when the
 * desktop sorts its icons. PositionsWorld connects tracked shares on a simulated machine and
 * desktop, wires positions as start-up does, and records t0 so each read and write of the
 * simulated desktop can be checked at an exact simulated time. Capture tests drive saves through
 * explicit calls, will-unmount notices, layout-file events, drag-and-release and the periodic
 * timer. Restore tests queue entries, let the debounced sweep write and verify them, and check
 * retries, drift re-queues and the dropping of entries whose volume is gone.
 */
#include "support/CoordinatorWorld.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Bounds = DesktopPosition::ScreenBounds;
using Kind = sim::SimDesktop::Execution::Kind;
using Level = log::Level;

const std::string kMedia = "/Volumes/Media";
const std::string kDocs = "/Volumes/Docs";
// Window bounds the simulated desktop reports unless a test changes them; captured positions carry
// them, so expectations compare whole DesktopPosition values.
const Bounds kLaptop{0, 0, 1440, 900};
// Where Finder puts the icons of the first and the second volume mounted.
const std::pair<std::int32_t, std::int32_t> kFirstSlot{1340, 80};
const std::pair<std::int32_t, std::int32_t> kSecondSlot{1340, 190};

// Tracked shares connected, their icons on the desktop, and the desktop's positions wired as start-up
// wires them.
struct PositionsWorld : CoordinatorWorld {
    // Defaults to the Media and Docs shares, which land in kFirstSlot and kSecondSlot in that
    // order.
    explicit PositionsWorld(std::initializer_list<std::string> shares = {"Media", "Docs"}, bool wire = true) {
        trackConnected(shares);
        scheduler.advance(1s);
        // Passing false lets a test set up the desktop before wireDesktopPositions runs, since the
        // arrangement watch takes its first reading when it starts.
        if (wire)
            wireDesktopPositions();
        // t0 is taken after connecting, the 1 s advance and the wiring, so every checked time is
        // measured from here, e.g. the first periodic save at t0 + 300 s.
        t0 = scheduler.now();
    }

    // Stores with kLaptop bounds, as a capture on the unchanged desktop would.
    void savePosition(const std::string& path, double x, double y) {
        settings->setDesktopPosition(DesktopPosition{x, y, kLaptop}, path);
    }
    // Gives nullopt both for an untracked path and for a tracked volume with no saved position.
    std::optional<DesktopPosition> saved(const std::string& path) const {
        for (const auto& volume : settings->trackedVolumes())
            if (volume.localPath == path)
                return volume.desktopPosition;
        return std::nullopt;
    }
    // What the did-mount handler does once a mount has been reconciled.
    void mounted(const std::string& path) {
        services->positions().queuePositionRestore(path);
        services->positions().scheduleSweep();
    }
    // The times, from t0, of Finder's reads or writes.
    std::vector<runtime::Duration> times(Kind kind) const {
        std::vector<runtime::Duration> out;
        for (const auto& e : desktop.executions())
            if (e.kind == kind)
                out.push_back(e.at - t0);
        return out;
    }
    std::vector<std::string> writtenNames() const {
        std::vector<std::string> out;
        for (const auto& e : desktop.writes())
            out.push_back(e.name);
        return out;
    }
    void advanceTo(runtime::Duration sinceStart) { scheduler.advanceTo(t0 + sinceStart); }
};

// The twelve presence checks of an icon that never shows up, from `start`.
std::vector<runtime::Duration> missingIconChecks(runtime::Duration start) {
    // Twelve checks 500 ms apart span 5.5 s, so a pass for an icon that never appears ends 6 s
    // after it began, when the next back-to-back pass can start.
    std::vector<runtime::Duration> out;
    for (int i = 0; i < 12; ++i)
        out.push_back(start + i * 500ms);
    return out;
}

// ---- capture

TEST(PositionCaptureTest, NothingAsksFinderWhileNoTrackedVolumeIsMounted) {
    // With every tracked share dropped and reconciled, drags, releases, a layout-file touch and
    // the periodic time at 300 s all leave the desktop unread.
    PositionsWorld world;
    for (const auto& volume : std::vector<MountedVolume>(world.settings->trackedVolumes()))
        world.machine.dropShare(volume.localPath);
    world.scheduler.runUntilIdle();
    world.run(world.services->reconcile());

    world.desktop.drag();
    world.desktop.mouseUp();
    world.desktop.touchFile("/Users/alice/Desktop/.DS_Store");
    world.advanceTo(301s);

    EXPECT_EQ(world.desktop.readCount(), 0u);
}

// A single desktop read serves all three volumes, and each position records the window bounds at
// the time of that read, here the changed 1920 by 1080 bounds.
TEST(PositionCaptureTest, SavesEveryMountedTrackedVolumeFromOneSnapshot) {
    PositionsWorld world({"Media", "Docs", "Photos"});
    world.settings->setExcluded(true, kDocs);
    world.savePosition("/Volumes/Photos", 5, 6);
    // Photos is tracked and mounted but has no icon on the desktop.
    world.desktop.removeItems("Photos");
    world.desktop.setWindowBounds({0, 0, 1920, 1080});

    world.services->positions().saveAllDesktopPositions();

    EXPECT_EQ(world.desktop.readCount(), 1u);
    const Bounds desk{0, 0, 1920, 1080};
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{1340, 80, desk}));
    // Excluded volumes are saved like the others.
    EXPECT_EQ(world.saved(kDocs), (DesktopPosition{1340, 190, desk}));
    // No icon: the earlier position stays.
    EXPECT_EQ(world.saved("/Volumes/Photos"), (DesktopPosition{5, 6, kLaptop}));
}

// A desktop item named like a tracked share makes that name ambiguous, so the share is skipped by
// the full save and by its will-unmount notice alike, while Media is still saved.
TEST(PositionCaptureTest, AmbiguousNamesAreNotCaptured) {
    PositionsWorld world({"Media", "Docs"});
    // A file of the user's on the desktop is called like the Docs share.
    world.desktop.addItem("Docs", 10, 10);
    world.savePosition(kDocs, 500, 500);

    world.services->positions().saveAllDesktopPositions();
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{1340, 80, kLaptop}));
    EXPECT_EQ(world.saved(kDocs), (DesktopPosition{500, 500, kLaptop}));

    world.services->positions().handleVolumeWillUnmount(Url::fileURL(kDocs, true));
    EXPECT_EQ(world.saved(kDocs), (DesktopPosition{500, 500, kLaptop}));
}

// Two tracked volumes named Media, one per server, make any icon called Media unattributable, so
// neither volume is saved and the desktop is never read.
TEST(PositionCaptureTest, TwoTrackedVolumesOfOneNameShareNoPosition) {
    PositionsWorld world({"Media"});
    world.machine.addServer("backup");
    world.machine.addShare("backup", "Media");
    world.machine.savePassword("backup", "alice");
    // The local path of the second mount, used below as the second tracked volume's key.
    std::string second = world.machine.connectNow("smb://alice@backup/Media");
    world.scheduler.advance(1s);
    for (const auto& volume : world.knownVolumes())
        world.settings->track(volume);
    ASSERT_EQ(world.settings->trackedVolumes().size(), 2u);
    // Only one of the two icons is listed: still, which share it belongs to cannot be told.
    world.desktop.removeItems("Media");
    world.desktop.addItem("Media", 40, 40);

    world.services->positions().saveAllDesktopPositions();
    world.services->positions().handleVolumeWillUnmount(Url::fileURL(second, true));

    EXPECT_EQ(world.desktop.readCount(), 0u);
    EXPECT_EQ(world.saved(kMedia), std::nullopt);
    EXPECT_EQ(world.saved(second), std::nullopt);
}

// A will-unmount notice reads the desktop only when its URL names a tracked path; excluded volumes
// are saved like others, and a missing icon costs one read but keeps the earlier position.
TEST(PositionCaptureTest, WillUnmountSavesTheTrackedVolumeAtThePath) {
    struct Case {
        const char* what;
        std::optional<Url> url;
        bool excluded;
        bool iconShown;
        std::size_t reads;
        std::optional<DesktopPosition> expected;
    };
    const DesktopPosition before{7, 8, kLaptop};
    const Case cases[] = {
        {"tracked", Url::fileURL(kMedia, true), false, true, 1, DesktopPosition{1340, 80, kLaptop}},
        {"excluded", Url::fileURL(kMedia, true), true, true, 1, DesktopPosition{1340, 80, kLaptop}},
        {"icon missing", Url::fileURL(kMedia, true), false, false, 1, before},
        {"untracked path", Url::fileURL("/Volumes/Other", true), false, true, 0, before},
        {"no URL", std::nullopt, false, true, 0, before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PositionsWorld world({"Media"});
        world.savePosition(kMedia, 7, 8);
        world.settings->setExcluded(c.excluded, kMedia);
        if (!c.iconShown)
            world.desktop.removeItems("Media");

        world.services->positions().handleVolumeWillUnmount(c.url);

        EXPECT_EQ(world.desktop.readCount(), c.reads);
        EXPECT_EQ(world.saved(kMedia), c.expected);
    }
}

// The user's unmount reads the icon once, when it begins; the unmount's own notice, and that of a forced
// unmount after a refusal, read nothing more. A later unmount by the system reads it again.
TEST(PositionCaptureTest, TheUsersUnmountReadsTheIconOnce) {
    // The refused case has the first unmount rejected, then forced; the read count must still be
    // one.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused, then forced" : "unmounted");
        PositionsWorld world({"Media"});
        world.startEngine();
        world.machine.setBusy(kMedia, refused);
        auto unmount = world.start(world.services->manualUnmount(kMedia));
        world.scheduler.advance(5s);
        ASSERT_TRUE(unmount.done());
        EXPECT_FALSE(world.machine.isMounted(kMedia));
        EXPECT_EQ(world.desktop.readCount(), 1u);
        EXPECT_EQ(world.saved(kMedia), (DesktopPosition{1340, 80, kLaptop}));

        // After the remount, a system notice is not part of a user unmount, so it reads the icon a
        // second time.
        world.machine.connectNow("smb://alice@nas/Media");
        world.scheduler.advance(1s);
        world.services->positions().handleVolumeWillUnmount(Url::fileURL(kMedia, true));
        EXPECT_EQ(world.desktop.readCount(), 2u);
    }
}

// Only a path whose last component is exactly .DS_Store triggers a save, in any directory; the
// match is case-sensitive and takes the whole name, and the layout path need not be the last in
// the batch.
TEST(PositionCaptureTest, LayoutFileChangesSaveHalfASecondAfterTheLast) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        bool saves;
    };
    const Case cases[] = {
        {"layout file last", {"/Users/alice/Desktop/notes.txt", "/Users/alice/Desktop/.DS_Store"}, true},
        {"layout file first", {"/Volumes/Media/Sub/.DS_Store", "/Volumes/Media/a"}, true},
        {"other case", {"/Users/alice/Desktop/.ds_store"}, false},
        {"longer name", {"/Volumes/Media/.DS_Store.tmp"}, false},
        {"no paths", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PositionsWorld world({"Media"});
        world.services->positions().handleDesktopEvents(c.paths);
        world.advanceTo(10s);
        EXPECT_EQ(world.desktop.readCount(), c.saves ? 1u : 0u);
    }
}

// Each event restarts the 0.5 s debounce, so events at 0, 200 and 400 ms give one read at 400 +
// 500 = 900 ms.
TEST(PositionCaptureTest, ABurstOfLayoutChangesSavesOnce) {
    PositionsWorld world({"Media"});
    for (auto at : {0ms, 200ms, 400ms}) {
        world.advanceTo(at);
        world.services->positions().handleDesktopEvents({"/Users/alice/Desktop/.DS_Store"});
    }
    world.advanceTo(10s);
    EXPECT_EQ(world.times(Kind::read), (std::vector<runtime::Duration>{900ms}));
}

TEST(PositionCaptureTest, TheDesktopStreamDeliversLayoutChanges) {
    PositionsWorld world({"Media"});
    // Wiring opens one stream; a second coordinator in the weak-hold test raises this to two.
    EXPECT_EQ(world.desktop.fileEventStreams(), 1u);
    EXPECT_TRUE(world.services->positions().desktopEventStream());
    world.desktop.touchFile("/Users/alice/Documents/.DS_Store");
    world.advanceTo(5s);
    EXPECT_EQ(world.desktop.readCount(), 0u);

    world.desktop.moveItem("Media", 300, 400);
    world.desktop.touchFile("/Users/alice/Desktop/.DS_Store");
    world.advanceTo(10s);
    // 0.3 s of the stream's latency, then the 0.5 s debounce.
    EXPECT_EQ(world.times(Kind::read), (std::vector<runtime::Duration>{5800ms}));
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{300, 400, kLaptop}));
}

// A release with no drag before it saves nothing; repeated drags then a release clear the flag and
// save 0.5 s later, here at 5 s + 500 ms = 5.5 s.
TEST(PositionCaptureTest, OnlyADragFollowedByAReleaseSaves) {
    PositionsWorld world({"Media"});

    world.desktop.mouseUp();
    world.advanceTo(5s);
    EXPECT_EQ(world.desktop.readCount(), 0u);

    world.desktop.drag();
    world.desktop.drag();
    world.scheduler.runUntilIdle();
    EXPECT_TRUE(world.services->positions().mouseDragged());
    world.desktop.moveItem("Media", 640, 480);
    world.desktop.mouseUp();
    world.scheduler.runUntilIdle();
    EXPECT_FALSE(world.services->positions().mouseDragged());
    world.advanceTo(10s);

    EXPECT_EQ(world.times(Kind::read), (std::vector<runtime::Duration>{5500ms}));
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{640, 480, kLaptop}));
}

// With nothing else happening, reads come only from the timer, at 300 s and 600 s.
TEST(PositionCaptureTest, PeriodicSaveEveryFiveMinutes) {
    PositionsWorld world({"Media"});
    world.advanceTo(610s);
    EXPECT_EQ(world.times(Kind::read), (std::vector<runtime::Duration>{300s, 600s}));
}

// A second coordinator on the same settings runs its own stream and loops; once its last owner
// leaves the scope, its stream closes, its weak self expires, and both loops finish at their next
// wake instead of keeping it alive.
TEST(PositionCaptureTest, CallbacksHoldTheCoordinatorWeakly) {
    PositionsWorld world({"Media"});
    runtime::Executor& main = world.scheduler.mainExecutor();
    std::weak_ptr<AppServices> gone;
    std::weak_ptr<DesktopPositions> gonePositions;
    runtime::TaskHandle<> watch;
    runtime::TaskHandle<> periodic;
    {
        auto other = AppServices::create(world.sim.platform, world.fetcher);
        other->setSettings(world.settings.get());
        other->positions().startDesktopEventStream();
        // As start-up starts them: the loops run on while nothing else holds the coordinator.
        other->positions().startPeriodicTasks();
        watch = other->positions().desktopArrangementWatchTask();
        periodic = other->positions().periodicPositionSaveTask();
        ASSERT_TRUE(watch);
        ASSERT_TRUE(periodic);
        world.scheduler.runUntilIdle();
        EXPECT_EQ(world.desktop.fileEventStreams(), 2u);
        gone = other;
        gonePositions = other->positions().weakSelf();
    }
    EXPECT_TRUE(gone.expired());
    // The coordinator's stream went with it.
    EXPECT_EQ(world.desktop.fileEventStreams(), 1u);
    EXPECT_TRUE(gonePositions.expired());
    // A mouse event routed through the expired weak pointer must reach no object and change
    // nothing.
    DesktopPositions::handleMouseEvent(gonePositions, main, &DesktopPositions::markMouseDragged);
    world.scheduler.runUntilIdle();
    world.advanceTo(301s);
    // Both loops ended once they found the coordinator gone.
    EXPECT_TRUE(watch.done());
    EXPECT_TRUE(periodic.done());
    // Only the world's own coordinator saved.
    EXPECT_EQ(world.times(Kind::read), (std::vector<runtime::Duration>{300s}));
}

// ---- restore queue and sweep

TEST(RestoreSweepTest, ASingleRestoreIsWrittenAndVerified) {
    // One mount gives the basic timeline: after the 3 s debounce the sweep reads the desktop,
    // writes the saved position at 4 s and reads it back at 4.5 s to verify, leaving no entry,
    // task or sweep behind.
    PositionsWorld world({"Media"});
    world.savePosition(kMedia, 200, 300);
    world.mounted(kMedia);
    EXPECT_EQ(world.services->positions().pendingPositionRestores().size(), 1u);

    world.advanceTo(10s);

    EXPECT_EQ(world.times(Kind::read), (std::vector<runtime::Duration>{3s, 4500ms}));
    EXPECT_EQ(world.times(Kind::write), (std::vector<runtime::Duration>{4s}));
    EXPECT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{200, 300}));
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
    EXPECT_FALSE(world.services->positions().pendingRestoreSweepTask());
    EXPECT_FALSE(world.services->positions().isSweeping());
    // Restored: the next drag captures it again.
    world.desktop.drag();
    world.desktop.moveItem("Media", 210, 310);
    world.desktop.mouseUp();
    world.advanceTo(20s);
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{210, 310, kLaptop}));
}

// Each call restarts the 3 s debounce, so calls at 0, 1 and 2 s sweep once at 2 + 3 = 5 s, writing
// at 6 s and verifying at 6.5 s.
TEST(RestoreSweepTest, CallsWithinThreeSecondsMakeOneSweep) {
    PositionsWorld world({"Media"});
    world.savePosition(kMedia, 200, 300);
    for (auto at : {0s, 1s, 2s}) {
        world.advanceTo(at);
        world.mounted(kMedia);
    }
    world.advanceTo(20s);
    EXPECT_EQ(world.times(Kind::read), (std::vector<runtime::Duration>{5s, 6500ms}));
    EXPECT_EQ(world.times(Kind::write), (std::vector<runtime::Duration>{6s}));
}

// A batch is read again 2 s after its last verification; an icon moved by then is logged and
// re-queued alone, and its retry runs 30 s after the pass ended at 9 s, writing at 40 s.
TEST(RestoreSweepTest, ABatchIsCheckedAfterItSettledAndADriftIsRetried) {
    PositionsWorld world;
    world.savePosition(kMedia, 200, 300);
    world.savePosition(kDocs, 400, 300);
    world.mounted(kMedia);
    world.advanceTo(1s);
    world.mounted(kDocs);
    // Finder moves Media again after both were placed.
    world.desktop.driftAt(world.t0 + 8s, "Media", 900, 900);

    world.advanceTo(12s);
    // Docs (read 4, write 5, check 5.5), Media (read 5.5, write 6.5, check 7), settle reads at 9.
    EXPECT_EQ(world.times(Kind::write), (std::vector<runtime::Duration>{5s, 6500ms}));
    EXPECT_EQ(world.writtenNames(), (std::vector<std::string>{"Docs", "Media"}));
    EXPECT_EQ(world.times(Kind::read), (std::vector<runtime::Duration>{4s, 5500ms, 5500ms, 7s, 9s, 9s}));
    EXPECT_TRUE(
        world.logged(Level::defaultLevel, "performSweep: 'Media' drifted after batch settle — re-queued"));
    EXPECT_FALSE(
        world.logged(Level::defaultLevel, "performSweep: 'Docs' drifted after batch settle — re-queued"));
    ASSERT_EQ(world.services->positions().pendingPositionRestores().size(), 1u);
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().contains(kMedia));
    EXPECT_TRUE(world.services->positions().pendingRestoreSweepTask());

    // 30 s after the pass ended: Media alone, no settle check.
    world.advanceTo(60s);
    EXPECT_EQ(world.times(Kind::write).back(), 40s);
    EXPECT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{200, 300}));
    // The first pass's six reads, plus the retry's read at 39 s and its verification at 40.5 s.
    EXPECT_EQ(world.desktop.readCount(), 8u);
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
}

// While the desktop is arranged, sweeps write nothing, keep their entries and raise the
// arrangement flag; once the arrangement is back to none, the next retry writes them.
TEST(RestoreSweepTest, NothingIsWrittenWhileFinderSortsTheDesktop) {
    PositionsWorld world;
    world.savePosition(kMedia, 200, 300);
    world.savePosition(kDocs, 400, 300);
    world.desktop.setArrangeBy("kind", sim::SimDesktop::PlistFormat::binary);
    world.mounted(kMedia);
    world.mounted(kDocs);

    world.advanceTo(50s);
    EXPECT_TRUE(world.desktop.writes().empty());
    EXPECT_TRUE(world.services->desktopArrangementActive());
    EXPECT_EQ(world.services->positions().pendingPositionRestores().size(), 2u);

    world.desktop.setArrangeBy("none");
    // Sweeps at 3 and 33 wrote nothing; the one at 63 writes both and lowers the flag.
    world.advanceTo(62s);
    EXPECT_TRUE(world.desktop.writes().empty());
    world.advanceTo(80s);
    EXPECT_EQ(world.times(Kind::write), (std::vector<runtime::Duration>{64s, 65500ms}));
    EXPECT_FALSE(world.services->desktopArrangementActive());
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
    // No retry is left waiting.
    EXPECT_TRUE(world.services->positions().pendingRestoreSweepTask().done());
    world.advanceTo(200s);
    EXPECT_EQ(world.desktop.writes().size(), 2u);
}

// Another application's launch queues nothing; a Finder relaunch queues each mounted tracked
// volume with a saved position, excluded ones included, and sweeps after the 3 s debounce.
TEST(RestoreSweepTest, FinderRelaunchQueuesEveryMountedVolume) {
    PositionsWorld world({"Media", "Docs", "Photos"});
    world.savePosition(kMedia, 200, 300);
    world.savePosition(kDocs, 400, 300);
    world.settings->setExcluded(true, kDocs);

    world.machine.launchApplication("com.example.editor");
    world.scheduler.runUntilIdle();
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
    EXPECT_FALSE(world.services->positions().sweepDebounceTask());

    world.desktop.relaunchFinder();
    world.scheduler.runUntilIdle();
    // Photos has no saved position; the excluded Docs is queued like Media.
    std::vector<std::string> queued;
    for (const auto& [path, entry] : world.services->positions().pendingPositionRestores())
        queued.push_back(path);
    EXPECT_EQ(queued, (std::vector<std::string>{kDocs, kMedia}));
    world.advanceTo(20s);
    EXPECT_EQ(world.times(Kind::read).front(), 3s);
    EXPECT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{200, 300}));
    EXPECT_EQ(world.desktop.position("Docs"), (std::pair<std::int32_t, std::int32_t>{400, 300}));
}

// queueRestoresAfterLaunch queues after 10 s, and capture waits for the restore, so the drag at 2
// s reads nothing; the sweep follows 3 s after queuing, at 13 s.
TEST(RestoreSweepTest, TheLaunchRestoreComesAfterTenSecondsAndNothingIsCapturedBefore) {
    PositionsWorld world({"Media", "Docs"});
    world.savePosition(kMedia, 200, 300);
    world.savePosition(kDocs, 400, 300);
    world.services->positions().queueRestoresAfterLaunch();

    // A drag in the first seconds would store where the system put the icons.
    world.advanceTo(2s);
    world.desktop.drag();
    world.desktop.mouseUp();
    world.advanceTo(9s);
    EXPECT_EQ(world.desktop.readCount(), 0u);
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());

    world.advanceTo(10s);
    EXPECT_EQ(world.services->positions().pendingPositionRestores().size(), 2u);
    world.advanceTo(40s);
    EXPECT_EQ(world.times(Kind::read).front(), 13s);
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{200, 300, kLaptop}));
    EXPECT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{200, 300}));

    // Restored: captured again from now on.
    world.desktop.drag();
    world.desktop.moveItem("Media", 220, 320);
    world.desktop.mouseUp();
    world.advanceTo(45s);
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{220, 320, kLaptop}));
}

// A remounted icon sits where the system placed it, so each capture route skips it until it is
// queued and restored, while other volumes are still captured.
TEST(RestoreSweepTest, ARemountedIconIsNotCapturedBeforeItIsRestored) {
    PositionsWorld world({"Media", "Docs"});
    world.savePosition(kMedia, 200, 300);
    world.services->positions().queueRestoresAfterLaunch();
    world.advanceTo(30s);
    ASSERT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{200, 300}));

    world.machine.dropShare(kMedia);
    world.scheduler.runUntilIdle();
    world.machine.connectNow("smb://alice@nas/Media");
    world.advanceTo(31s);
    ASSERT_TRUE(world.desktop.position("Media"));
    // The periodic save, a drag or a layout change before the mount was dealt with.
    world.desktop.drag();
    world.desktop.mouseUp();
    world.advanceTo(32s);
    world.services->positions().saveAllDesktopPositions();
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{200, 300, kLaptop}));
    // Docs is captured meanwhile.
    EXPECT_EQ(world.saved(kDocs), (DesktopPosition{1340, 190, kLaptop}));

    world.mounted(kMedia);
    world.advanceTo(40s);
    EXPECT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{200, 300}));
    world.desktop.moveItem("Media", 250, 350);
    world.services->positions().saveAllDesktopPositions();
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{250, 350, kLaptop}));
}

TEST(RestoreSweepTest, AfterARestoreTheDesktopPlacedElsewhereTheUsersMovesAreCapturedAndKept) {
    PositionsWorld world({"Media"});
    // This desktop snaps icons to a 100-point grid: (330, 220) lands at (300, 200), never verified.
    world.desktop.writeBehaviour.grid = 100;
    world.savePosition(kMedia, 330, 220);
    world.services->positions().queueRestoresAfterLaunch();
    world.advanceTo(30s);
    ASSERT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{300, 200}));

    world.desktop.moveItem("Media", 700, 500);
    world.desktop.drag();
    world.desktop.mouseUp();
    world.advanceTo(35s);
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{700, 500, kLaptop}));
    // The retry sweeps put the icon where the user put it, not back where it was.
    world.advanceTo(200s);
    EXPECT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{700, 500}));
    // 700 and 500 lie on the 100-point grid, so the retry verifies and the queue empties.
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
}

// The user's unmount reads the icon once: that read also moves a restore still queued for an icon the
// desktop placed elsewhere, as the unmount's own notice did when it read the icon a second time.
TEST(RestoreSweepTest, TheUsersUnmountMovesARestoreQueuedForAnIconPlacedElsewhere) {
    PositionsWorld world({"Media"});
    world.desktop.writeBehaviour.grid = 100;
    world.savePosition(kMedia, 330, 220);
    world.services->positions().queueRestoresAfterLaunch();
    world.advanceTo(30s);
    ASSERT_EQ(world.services->positions().pendingPositionRestores().count(kMedia), 1u);

    world.desktop.moveItem("Media", 700, 500);
    // The single read at the start of the user's unmount both saves the position and updates the
    // queued entry.
    world.services->positions().beginUserUnmount(kMedia);
    world.services->positions().endUserUnmount(kMedia);
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{700, 500, kLaptop}));
    EXPECT_EQ(world.services->positions().pendingPositionRestores().at(kMedia).position,
              (DesktopPosition{700, 500, kLaptop}));
}

// When the desktop cannot build scripts, the launch restore, a mount and a Finder relaunch all
// queue nothing, and over ten minutes nothing is written or logged under DesktopPosition.
TEST(RestoreSweepTest, WhereTheDesktopTakesNoScriptsNothingIsQueuedOrLogged) {
    PositionsWorld world({"Media"});
    world.desktop.scriptsCannotBeBuilt = true;
    world.savePosition(kMedia, 200, 300);
    world.services->positions().queueRestoresAfterLaunch();
    world.mounted(kMedia);
    world.services->positions().handleApplicationDidLaunch(sim::SimDesktop::kFinderBundleIdentifier);
    world.advanceTo(10min);

    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
    EXPECT_FALSE(world.services->positions().isAwaitingPositionRestore(kMedia));
    EXPECT_TRUE(world.desktop.writes().empty());
    EXPECT_TRUE(world.sim.log->texts("DesktopPosition").empty());
}

TEST(RestoreSweepTest, AMountDuringACancelledPowerOffIsRestoredAtTheResumeAndCapturedAfter) {
    // Left unwired so that startUp sets positions up itself.
    PositionsWorld world({"Media"}, /*wire*/ false);
    world.savePosition(kMedia, 200, 300);
    world.startUp();
    world.advanceTo(30s);
    ASSERT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{200, 300}));

    // The machine is about to power off; the share drops and the user connects it again meanwhile.
    world.machine.announcePowerOff();
    world.advanceTo(31s);
    world.machine.dropShare(kMedia);
    world.advanceTo(32s);
    world.machine.connectNow("smb://alice@nas/Media");
    world.advanceTo(40s);
    // The remount puts the icon in the system's first slot, not the saved place.
    ASSERT_EQ(world.desktop.position("Media"), kFirstSlot);

    // The power-off is cancelled: the resume at 210 s puts the icon back, and from then on the user's
    // moves are captured.
    world.advanceTo(220s);
    EXPECT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{200, 300}));
    world.desktop.moveItem("Media", 250, 350);
    world.desktop.drag();
    world.desktop.mouseUp();
    world.advanceTo(225s);
    EXPECT_EQ(world.saved(kMedia), (DesktopPosition{250, 350, kLaptop}));
}

// An icon that never appears costs twelve checks per pass and no write; mounts arriving while a
// sweep runs chain passes back to back, and afterwards one retry remains queued, 30 s after the
// last pass ended.
TEST(RestoreSweepTest, ARepeatedlyMountedIconThatNeverShowsKeepsOneRetry) {
    PositionsWorld world({"Media"});
    world.savePosition(kMedia, 200, 300);
    world.desktop.removeItems("Media");
    world.desktop.showsVolumeIcons = false;
    // Mount events every 5 s: each debounce ends while a sweep runs and adds a pass to it.
    for (auto at : {0s, 5s, 10s, 15s, 20s}) {
        world.advanceTo(at);
        world.mounted(kMedia);
    }
    world.advanceTo(130s);

    // Passes back to back from 3 s to 33 s, then one sweep 30 s after the last ended, and so on.
    std::vector<runtime::Duration> expected;
    for (auto start : {3s, 9s, 15s, 21s, 27s, 63s, 99s}) {
        auto checks = missingIconChecks(start);
        expected.insert(expected.end(), checks.begin(), checks.end());
    }
    EXPECT_EQ(world.times(Kind::read), expected);
    EXPECT_TRUE(world.desktop.writes().empty());
    EXPECT_EQ(world.services->positions().pendingPositionRestores().size(), 1u);
}

TEST(RestoreSweepTest, ASweepKeepsItsPausesWhenAnotherIsAskedFor) {
    PositionsWorld world;
    world.savePosition(kMedia, 200, 300);
    world.savePosition(kDocs, 400, 300);
    // Finder takes a moment to move an icon: a read-back without the pause would miss it.
    world.desktop.writeBehaviour.applyDelay = 300ms;
    world.mounted(kMedia);
    world.mounted(kDocs);
    // The mount at 3.5 s ends its debounce at 6.5 s, during the settle pause that runs to 8 s; the
    // pass owed to it starts afterwards.
    world.advanceTo(3500ms);
    // Another mount while the sweep runs.
    world.mounted(kMedia);

    world.advanceTo(30s);
    // Docs written at 4 and Media at 5.5, each verified on its first write after its pause, and the
    // batch checked after its own; the pass owed to the second call finds nothing left.
    EXPECT_EQ(world.writtenNames(), (std::vector<std::string>{"Docs", "Media"}));
    EXPECT_EQ(world.times(Kind::write), (std::vector<runtime::Duration>{4s, 5500ms}));
    EXPECT_EQ(world.times(Kind::read), (std::vector<runtime::Duration>{3s, 4500ms, 4500ms, 6s, 8s, 8s}));
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
    // No write ran out of attempts: the pause before each read-back let the first write verify.
    EXPECT_FALSE(world.logged(Level::defaultLevel,
                              "writePositionWithRetry: 'Media' failed verification after 5 attempts"));
}

// Entries whose volume is unmounted or untracked before the sweep are dropped without reading the
// desktop, and no retry is left waiting.
TEST(RestoreSweepTest, EntriesOfVolumesGoneAreDropped) {
    struct Case {
        const char* what;
        void (*makeGone)(PositionsWorld&);
    };
    const Case cases[] = {
        {"unmounted", [](PositionsWorld& w) { w.machine.dropShare(kMedia); }},
        {"no longer tracked", [](PositionsWorld& w) { w.settings->remove(kMedia); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PositionsWorld world({"Media"});
        world.savePosition(kMedia, 200, 300);
        world.mounted(kMedia);
        c.makeGone(world);
        world.advanceTo(60s);
        EXPECT_EQ(world.desktop.readCount(), 0u);
        EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
        EXPECT_FALSE(world.services->positions().pendingRestoreSweepTask());
    }
}

// Ending the write of the older entry must not remove the newer entry queued for the same path at
// 3.5 s; the newer one is restored by 40 s.
TEST(RestoreSweepTest, ANewerEntryOutlivesTheWriteOfAnOlderOne) {
    PositionsWorld world({"Media"});
    world.savePosition(kMedia, 200, 300);
    world.mounted(kMedia);
    // While the older position is being written, a newer one is queued for the path.
    world.advanceTo(3500ms);
    world.savePosition(kMedia, 600, 700);
    world.services->positions().queuePositionRestore(kMedia);

    world.advanceTo(10s);
    ASSERT_EQ(world.services->positions().pendingPositionRestores().size(), 1u);
    EXPECT_EQ(world.services->positions().pendingPositionRestores().at(kMedia).position,
              (DesktopPosition{600, 700, kLaptop}));
    world.advanceTo(40s);
    EXPECT_EQ(world.desktop.position("Media"), (std::pair<std::int32_t, std::int32_t>{600, 700}));
    EXPECT_TRUE(world.services->positions().pendingPositionRestores().empty());
}

// The drift found at the 9 s settle read re-queues Media but must keep the newer target queued at
// 7.5 s, not the older one.
TEST(RestoreSweepTest, ADriftDoesNotOverwriteANewerEntry) {
    PositionsWorld world;
    world.savePosition(kMedia, 200, 300);
    world.savePosition(kDocs, 400, 300);
    world.mounted(kMedia);
    world.mounted(kDocs);
    world.desktop.driftAt(world.t0 + 7s, "Media", 900, 900);
    // During the settle pause a newer position is queued for Media.
    world.advanceTo(7500ms);
    world.savePosition(kMedia, 600, 700);
    world.services->positions().queuePositionRestore(kMedia);

    world.advanceTo(9s);
    EXPECT_TRUE(
        world.logged(Level::defaultLevel, "performSweep: 'Media' drifted after batch settle — re-queued"));
    EXPECT_EQ(world.services->positions().pendingPositionRestores().at(kMedia).position,
              (DesktopPosition{600, 700, kLaptop}));
}

// An excluded volume is never written, so an arranged desktop raises neither the flag nor its
// change signal for it, and its entry stays queued.
TEST(RestoreSweepTest, AnExcludedVolumeAloneRaisesNoArrangementWarning) {
    PositionsWorld world({"Media"});
    world.savePosition(kMedia, 200, 300);
    world.settings->setExcluded(true, kMedia);
    world.desktop.setArrangeBy("name");
    QSignalSpy flag(world.services.get(), &AppServices::desktopArrangementActiveChanged);
    world.mounted(kMedia);

    world.advanceTo(120s);
    EXPECT_FALSE(world.services->desktopArrangementActive());
    EXPECT_EQ(flag.count(), 0);
    EXPECT_TRUE(world.desktop.writes().empty());
    EXPECT_EQ(world.services->positions().pendingPositionRestores().size(), 1u);
}

// The flag follows the desktop's arrangement on a 15 s poll: after the change to none it still
// reads active at 14 s and clears at 15 s.
TEST(ArrangementWatchTest, FollowsFinderEveryFifteenSeconds) {
    PositionsWorld world({"Media"}, false);
    world.savePosition(kMedia, 200, 300);
    world.desktop.setArrangeBy("kind");
    world.wireDesktopPositions();
    // The first update comes as the watch starts.
    EXPECT_TRUE(world.services->desktopArrangementActive());

    world.desktop.setArrangeBy("none");
    world.advanceTo(14s);
    EXPECT_TRUE(world.services->desktopArrangementActive());
    world.advanceTo(15s);
    EXPECT_FALSE(world.services->desktopArrangementActive());
}

// The arrangement counts only when a mounted, non-excluded tracked volume has a saved position
// that a sweep would write.
TEST(ArrangementWatchTest, CountsOnlyVolumesWhosePositionCouldBeRestored) {
    struct Case {
        const char* what;
        bool position;
        bool excluded;
        bool expected;
    };
    const Case cases[] = {
        {"mounted with a position", true, false, true},
        {"excluded", true, true, false},
        {"no position", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PositionsWorld world({"Media"}, false);
        if (c.position)
            world.savePosition(kMedia, 200, 300);
        world.settings->setExcluded(c.excluded, kMedia);
        world.desktop.setArrangeBy("kind");
        world.services->positions().updateDesktopArrangementActive();
        EXPECT_EQ(world.services->desktopArrangementActive(), c.expected);
    }
}

} // namespace
} // namespace corvane::test
