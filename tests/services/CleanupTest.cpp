/*
 * Tests the two clean-up routines against a simulated machine. The duplicate clean-up unmounts
 * extra mounts that share one remount URL, keeping a copy whose folder name has no numeric suffix.
 * The zombie clean-up unmounts leftover mount points at tracked share paths. Each test builds a
 * CoordinatorWorld, arranges mounts, folders and tracked volumes, starts a clean-up task and
 * advances the simulated scheduler so unmounts and forced unmounts finish. It then checks unmount
 * requests, launched forced unmounts, log lines and engine state. The last test exercises the
 * suffix helpers directly.
 */
#include "services/NumericSuffix.h"
#include "support/CoordinatorWorld.h"
#include "support/TaskErrors.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

const std::string kMediaURL = "smb://alice@nas/Media";
const std::string kDocsURL = "smb://alice@nas/Docs";

// One mount a case creates on the simulated machine, listed in the order the system reports it.
struct Mount {
    std::string path;
    std::optional<std::string> url; // none: a mount without a remount URL
};

TEST(CleanupTest, DuplicateMountsAreUnmountedKeepingAPlainFolderName) {
    struct Case {
        const char* name;
        std::vector<Mount> mounts; // in the order the system lists them
        // The paths expected in the machine's unmount requests, in request order.
        std::vector<std::string> unmounted;
    };
    // A copy without a suffix stays; when there is none, the first listed copy stays. So "both
    // suffixed" keeps Media-2 and unmounts Media-1, and "three copies" keeps Media and unmounts
    // Media-1, then Films, in listing order.
    const std::vector<Case> cases{
        {"plain, then suffixed",
         {{"/Volumes/Media", kMediaURL}, {"/Volumes/Media-1", kMediaURL}},
         {"/Volumes/Media-1"}},
        {"suffixed, then plain",
         {{"/Volumes/Media-1", kMediaURL}, {"/Volumes/Media", kMediaURL}},
         {"/Volumes/Media-1"}},
        {"a space before the digits",
         {{"/Volumes/Media 2", kMediaURL}, {"/Volumes/Media", kMediaURL}},
         {"/Volumes/Media 2"}},
        {"both plain", {{"/Volumes/Media", kMediaURL}, {"/Volumes/Films", kMediaURL}}, {"/Volumes/Films"}},
        {"both suffixed",
         {{"/Volumes/Media-2", kMediaURL}, {"/Volumes/Media-1", kMediaURL}},
         {"/Volumes/Media-1"}},
        {"three copies",
         {{"/Volumes/Media-1", kMediaURL}, {"/Volumes/Media", kMediaURL}, {"/Volumes/Films", kMediaURL}},
         {"/Volumes/Media-1", "/Volumes/Films"}},
        {"different URLs", {{"/Volumes/Media", kMediaURL}, {"/Volumes/Media-1", kDocsURL}}, {}},
        {"no URL", {{"/Volumes/Media", std::nullopt}, {"/Volumes/Media-1", std::nullopt}}, {}},
        // Not suffixes: the plain-looking copy listed first stays.
        {"an underscore",
         {{"/Volumes/Media_2", kMediaURL}, {"/Volumes/Media", kMediaURL}},
         {"/Volumes/Media"}},
        {"digits then a letter",
         {{"/Volumes/Media-2a", kMediaURL}, {"/Volumes/Media", kMediaURL}},
         {"/Volumes/Media"}},
        // White space and digits in the Unicode sense.
        {"a no-break space",
         {{"/Volumes/Media\u00a02", kMediaURL}, {"/Volumes/Media", kMediaURL}},
         {"/Volumes/Media\u00a02"}},
        {"an Arabic-Indic digit",
         {{"/Volumes/Media-\u0662", kMediaURL}, {"/Volumes/Media", kMediaURL}},
         {"/Volumes/Media-\u0662"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorWorld world; // no settings: the duplicate clean-up runs all the same
        world.startMonitor();
        for (const auto& mount : c.mounts) {
            // The machine needs a URL to connect with, so a URL-less mount is connected with
            // kMediaURL and then has its remount URL cleared. The clean-up then sees no URL and
            // does not group it.
            world.machine.connectAt(mount.url.value_or(kMediaURL), mount.path);
            if (!mount.url)
                world.machine.clearRemountURL(mount.path);
        }
        // Lets the monitor take in every mount event before the clean-up reads the mounts.
        world.scheduler.runUntilIdle();
        world.start(world.services->cleanups().cleanupDuplicateMounts());
        // Ten seconds cover a simulated unmount and, where it is refused, the forced unmount that
        // follows.
        world.scheduler.advance(10s);

        // The comparison is ordered, so it also checks the order in which duplicates are
        // unmounted.
        EXPECT_EQ(world.machine.unmountRequests(), c.unmounted);
        for (const auto& mount : c.mounts) {
            const bool unmounted =
                std::find(c.unmounted.begin(), c.unmounted.end(), mount.path) != c.unmounted.end();
            EXPECT_EQ(world.machine.isMounted(mount.path), !unmounted) << mount.path;
        }
        std::vector<std::string> expectedLog;
        for (const auto& path : c.unmounted)
            expectedLog.push_back("cleanup: unmounting duplicate mount at " + path);
        // One log line per unmounted duplicate and no other line.
        EXPECT_EQ(world.log(), expectedLog);
    }
}

// A tracked share mounted twice, with the engine running and managing both paths.
struct DuplicateWorld : CoordinatorWorld {
    // The monitor starts before the connections so it sees both mounts. runUntilIdle makes
    // knownVolumes list both before each is tracked, and only then does the engine start, so it
    // manages both paths.
    DuplicateWorld() {
        useSettings();
        startMonitor();
        machine.connectAt(kMediaURL, "/Volumes/Media");
        machine.connectAt(kMediaURL, "/Volumes/Media-1");
        scheduler.runUntilIdle();
        for (const auto& volume : knownVolumes())
            settings->track(volume);
        startEngine();
    }
};

// The engine is told of the copy's unmount beforehand, so the unmount starts no countdown and
// leaves no path suppressed.
TEST(CleanupTest, TheEngineKnowsOfTheDuplicatesUnmountBeforeItHappens) {
    DuplicateWorld world;
    world.start(world.services->cleanups().cleanupDuplicateMounts());
    world.scheduler.advance(10s);

    EXPECT_FALSE(world.machine.isMounted("/Volumes/Media-1"));
    auto state = world.engineState();
    EXPECT_TRUE(state.countingDown.empty()); // no remount of the copy
    EXPECT_TRUE(state.suppressedPaths.empty());
    // The monitor has dropped the unmounted copy as well.
    EXPECT_FALSE(world.run(world.services->monitor()->trackedVolume("/Volumes/Media-1")));
    // Tracked list and password sets are the reconcile's business.
    EXPECT_EQ(world.settings->trackedVolumes().size(), 2u);
}

TEST(CleanupTest, ARefusedDuplicateIsForcedAndOneThatStaysKeepsNoSuppression) {
    for (bool forceFails : {false, true}) {
        SCOPED_TRACE(forceFails);
        DuplicateWorld world;
        // A busy mount refuses the plain unmount, which makes the clean-up launch a forced one.
        world.machine.setBusy("/Volumes/Media-1", true);
        world.machine.setForceUnmountFails("/Volumes/Media-1", forceFails);
        world.start(world.services->cleanups().cleanupDuplicateMounts());
        world.scheduler.advance(10s);

        ASSERT_EQ(world.machine.launches().size(), 1u);
        EXPECT_EQ(world.machine.launches()[0].arguments,
                  (std::vector<std::string>{"unmount", "force", "/Volumes/Media-1"}));
        // The copy stays mounted only when the forced unmount also fails. Either way the engine is
        // left with no suppression and no countdown for it.
        EXPECT_EQ(world.machine.isMounted("/Volumes/Media-1"), forceFails);
        EXPECT_TRUE(world.engineState().suppressedPaths.empty());
        EXPECT_TRUE(world.engineState().countingDown.empty());
    }
}

TEST(CleanupTest, ARunEndedByAnErrorDoesNotSwitchTheCleanUpOff) {
    // The first unmount of each clean-up breaks with an error; the next call must still do its work.
    struct Case {
        const char* name;
        std::string path;
        // Sets up the mount or folder at the path that the chosen clean-up will act on.
        void (*arrange)(CoordinatorWorld&, const std::string& path);
        runtime::Task<void> (Cleanups::*cleanup)();
    };
    const Case cases[] = {
        {"duplicate", "/Volumes/Media-1",
         [](CoordinatorWorld& world, const std::string& path) {
             world.machine.connectAt(kMediaURL, "/Volumes/Media");
             world.machine.connectAt(kMediaURL, path);
         },
         &Cleanups::cleanupDuplicateMounts},
        {"zombie", "/Volumes/Media",
         [](CoordinatorWorld& world, const std::string& path) {
             world.machine.addFolder(path);
             world.machine.addFile(path + "/notes.txt");
             // The last argument marks the record as not mounted, which lets the zombie clean-up
             // treat the folder as stale.
             world.settings->setTrackedVolumes({sampleVolume(path, "Media", kMediaURL, false)});
         },
         &Cleanups::cleanupZombieMountPoints},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorWorld world;
        world.useSettings();
        world.startEngine();
        c.arrange(world, c.path);
        world.scheduler.runUntilIdle();
        // Only the first unmount of this path throws; later unmounts behave normally.
        world.machine.throwOnNextUnmount(c.path);
        {
            // Collects task errors within this scope; the failing run must produce exactly one.
            ExpectTaskErrors errors;
            world.start((world.services->cleanups().*c.cleanup)());
            world.scheduler.advance(10s);
            ASSERT_EQ(errors.descriptions().size(), 1u);
        }
        // The failing run reached exactly one unmount request before the error ended it.
        ASSERT_EQ(world.machine.unmountRequests(), std::vector<std::string>{c.path});

        // A second call must request the unmount again, showing the error did not leave the
        // clean-up switched off.
        world.start((world.services->cleanups().*c.cleanup)());
        world.scheduler.advance(10s);
        EXPECT_EQ(world.machine.unmountRequests(), (std::vector<std::string>{c.path, c.path}));
    }
}

TEST(CleanupTest, OverlappingCallsFoldIntoOneRunThatGoesAgain) {
    CoordinatorWorld world;
    world.useSettings();
    world.startMonitor();
    for (const auto& [url, path] :
         std::vector<std::pair<std::string, std::string>>{{kMediaURL, "/Volumes/Media"},
                                                          {kMediaURL, "/Volumes/Media-1"},
                                                          {kDocsURL, "/Volumes/Docs"},
                                                          {kDocsURL, "/Volumes/Docs-1"}})
        world.machine.connectAt(url, path);
    world.scheduler.runUntilIdle();
    for (const auto& volume : world.knownVolumes())
        world.settings->track(volume);
    world.startEngine();

    // Two mount events close together: the second call comes while the first run waits for an unmount,
    // and a third copy has appeared by then.
    auto first = world.start(world.services->cleanups().cleanupDuplicateMounts());
    // After 100 ms the first run is still waiting for an unmount when the new copy appears.
    world.scheduler.advance(100ms);
    world.machine.connectAt(kMediaURL, "/Volumes/Media-2");
    world.scheduler.runUntilIdle();
    auto second = world.start(world.services->cleanups().cleanupDuplicateMounts());
    // The second call finishes at once because it only marks the running clean-up to go again.
    EXPECT_TRUE(second.done()); // folded into the running one
    world.scheduler.advance(10s);

    EXPECT_TRUE(first.done());
    // Media-1 and Docs-1 come from the first pass, and Media-2 from the repeat pass the folded
    // call asked for.
    EXPECT_EQ(world.machine.unmountRequests(),
              (std::vector<std::string>{"/Volumes/Media-1", "/Volumes/Docs-1", "/Volumes/Media-2"}));
    // No unmount was refused, so no forced unmount was launched.
    EXPECT_TRUE(world.machine.launches().empty());
    EXPECT_TRUE(world.engineState().suppressedPaths.empty());
    // So a real drop of the copy that stays is remounted.
    world.machine.dropShare("/Volumes/Media");
    world.scheduler.runUntilIdle();
    // With no leftover suppression, dropping the copy that stays puts it into the engine's
    // countdown.
    EXPECT_EQ(world.engineState().countingDown, std::set<std::string>{"/Volumes/Media"});
}

TEST(CleanupTest, ZombieMountPointsAreUnmountedAndEverythingElseLeftAlone) {
    const std::string path = "/Volumes/Media";
    // What sits at the tracked path before the clean-up runs.
    enum class At { nothing, emptyFolder, folderWithContents, otherVolume, unreadableSMBMount, smbMount };
    struct Case {
        const char* name;
        At at;
        bool recordSaysMounted;
        bool excluded;
        // Whether the zombie clean-up should log and request an unmount for this case.
        bool cleaned;
    };
    // Only a non-empty folder, excluded or not, and an SMB mount whose type cannot be read are
    // cleaned, and only while the record says not mounted. An empty folder, the user's own disk
    // and a readable share mount are left alone.
    const Case cases[] = {
        {"nothing at the path", At::nothing, false, false, false},
        {"an empty folder of the user", At::emptyFolder, false, false, false},
        {"a folder with contents", At::folderWithContents, false, false, true},
        {"excluded, a folder with contents", At::folderWithContents, false, true, true},
        {"the record says mounted", At::folderWithContents, true, false, false},
        {"the share is mounted there", At::smbMount, false, false, false},
        {"the user's own disk", At::otherVolume, false, false, false},
        {"a mount point whose type cannot be read", At::unreadableSMBMount, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoordinatorWorld world;
        world.useSettings();
        world.startMonitor();
        switch (c.at) {
        case At::nothing:
            break;
        case At::emptyFolder:
            world.machine.addFolder(path);
            break;
        case At::folderWithContents:
            world.machine.addFolder(path);
            world.machine.addFile(path + "/notes.txt");
            break;
        case At::otherVolume:
            world.machine.mountOther(path, "msdos", "Media");
            break;
        case At::unreadableSMBMount:
            world.machine.connectAt(kMediaURL, path);
            // Only the file-system type is made unreadable, so the clean-up cannot confirm the
            // mount is the share.
            world.machine.setUnreadable(path, /*type*/ true, false, false);
            break;
        case At::smbMount:
            world.machine.connectAt(kMediaURL, path);
            break;
        }
        world.scheduler.runUntilIdle();
        // The record's mounted flag comes from the case, which lets "the record says mounted" stop
        // the clean-up.
        MountedVolume tracked = sampleVolume(path, "Media", kMediaURL, c.recordSaysMounted);
        if (c.excluded)
            tracked.isExcluded = true;
        world.settings->setTrackedVolumes({tracked});

        world.start(world.services->cleanups().cleanupZombieMountPoints());
        world.scheduler.advance(10s);

        // The log line is checked at the default level.
        const bool logged =
            world.logged(log::Level::defaultLevel, "cleanup: zombie mount point at /Volumes/Media, removing");
        EXPECT_EQ(logged, c.cleaned);
        EXPECT_EQ(world.machine.unmountRequests().size(), c.cleaned ? 1u : 0u);
        // Nothing is mounted at a plain folder, so the unmount fails and a forced one is launched.
        if (c.at == At::folderWithContents && c.cleaned) {
            // Nothing is mounted there, so the unmount fails and the forced one is tried as well.
            ASSERT_EQ(world.machine.launches().size(), 1u);
            EXPECT_EQ(world.machine.launches()[0].arguments,
                      (std::vector<std::string>{"unmount", "force", path}));
        }
        if (c.at == At::unreadableSMBMount) {
            EXPECT_FALSE(world.machine.isMounted(path));
        }
        if (c.at == At::otherVolume || c.at == At::smbMount) {
            EXPECT_TRUE(world.machine.isMounted(path));
        }
        // The clean-up never changes the tracked list, whether or not it acted.
        EXPECT_EQ(world.settings->trackedVolumes(), std::vector<MountedVolume>{tracked});
    }
}

// Without settings there are no tracked paths, so even a non-empty folder at a share path is left
// alone.
TEST(CleanupTest, WithoutSettingsTheZombieCleanupDoesNothing) {
    CoordinatorWorld world;
    world.machine.addFolder("/Volumes/Media");
    world.machine.addFile("/Volumes/Media/notes.txt");
    world.run(world.services->cleanups().cleanupZombieMountPoints());
    EXPECT_TRUE(world.machine.unmountRequests().empty());
}

TEST(NumericSuffixTest, TheSuffixGoesFromTheEndOfThePathOnly) {
    struct Case {
        const char* path;
        const char* plain;
    };
    // A trailing run of digits preceded by a hyphen or Unicode white space is removed, as in
    // "Backup-2024" becoming "Backup". An underscore, a letter after the digits or no digits at
    // all leaves the path unchanged. A suffix on a parent folder such as "/Volumes-1/Share" is
    // ignored.
    const Case cases[] = {
        {"/Volumes/Share-1", "/Volumes/Share"},      {"/Volumes/Share 2", "/Volumes/Share"},
        {"/Volumes/Backup-2024", "/Volumes/Backup"}, {"/Volumes/Share\u00a012", "/Volumes/Share"},
        {"/Volumes/Share_2", "/Volumes/Share_2"},    {"/Volumes/Share-2a", "/Volumes/Share-2a"},
        {"/Volumes/Share-", "/Volumes/Share-"},      {"/Volumes-1/Share", "/Volumes-1/Share"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withoutNumericSuffix(c.path), c.plain) << c.path;
        // hasNumericSuffix on the last path component must agree with whether withoutNumericSuffix
        // changed the path.
        EXPECT_EQ(hasNumericSuffix(folderName(c.path)), std::string(c.path) != c.plain) << c.path;
    }
    EXPECT_EQ(folderName("/Volumes/Share 2"), "Share 2");
    // The root path has no last component, so its folder name is empty.
    EXPECT_EQ(folderName("/"), "");
}

} // namespace
} // namespace corvane::test
