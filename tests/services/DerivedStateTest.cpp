/*
 * Tests how AppServices derives path sets from the tracked volumes in SettingsStore: the known
 * volumes that match no tracked one, the tracked volumes whose keychain lookup answers not-found,
 * and the volumes marked as needing a password. Each test builds a CoordinatorWorld, installs
 * settings with useSettings where it needs them, and drives the simulated machine, scheduler and
 * mount engine, with world.run awaiting a task to its end. The sets are read back through the
 * services' accessors, and a QSignalSpy counts change signals where a test relies on a signal
 * firing only on real change.
 */
#include "support/CoordinatorWorld.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// A known volume counts as tracked when a tracked volume has its local path, or when both have a
// URL and the URLs are equal; the expected list keeps the order of known.
TEST(DerivedStateTest, UntrackedVolumesMatchByPathThenByURL) {
    CoordinatorWorld world;
    SettingsStore& settings = world.useSettings();
    settings.setTrackedVolumes(
        {sampleVolume("/Volumes/A", "A", "smb://nas/A"), sampleVolume("/Volumes/T", "T")});

    const std::vector<MountedVolume> known{
        sampleVolume("/Volumes/A", "A", "smb://nas/Z"),   // same path, whatever its URL: tracked
        sampleVolume("/Volumes/N", "N"),                  // no URL, unknown path: untracked
        sampleVolume("/Volumes/A-1", "A", "smb://nas/A"), // same URL elsewhere: tracked
        sampleVolume("/Volumes/T-1", "T"),                // two absent URLs are no match
        sampleVolume("/Volumes/U", "U", "smb://nas/U", /*mounted*/ false), // mount state is not looked at
    };
    // The spy is attached before the first update, so the count covers exactly the two updates
    // below.
    QSignalSpy changed(world.services.get(), &AppServices::untrackedVolumesChanged);
    world.services->updateUntrackedVolumes(known, settings);

    std::vector<std::string> paths;
    for (const auto& v : world.services->untrackedVolumes())
        paths.push_back(v.localPath);
    EXPECT_EQ(paths, (std::vector<std::string>{"/Volumes/N", "/Volumes/T-1", "/Volumes/U"}));
    EXPECT_EQ(changed.count(), 1);

    // Repeating the update with the same input gives the same set, so the count stays at one.
    world.services->updateUntrackedVolumes(known, settings);
    EXPECT_EQ(changed.count(), 1);
}

// Alice's password is saved in this world and bob's is not, so only bob's lookup answers
// not-found; carol's other status does not count as a missing password.
TEST(DerivedStateTest, OnlyANotFoundAnswerMeansNoSavedPassword) {
    CoordinatorWorld world;
    SettingsStore& settings = world.useSettings();
    world.machine.setKeychainStatus("nas", "carol", -25308); // a locked or unavailable keychain
    struct Case {
        const char* path;
        std::optional<std::string> url;
        bool listed;
    };
    // The mixed-case user name shows that guest is matched without regard to case.
    const std::vector<Case> cases{
        {"/Volumes/Saved", "smb://alice@nas/Media", false},
        {"/Volumes/NotFound", "smb://bob@nas/Docs", true},
        {"/Volumes/OtherStatus", "smb://carol@nas/Photos", false},
        {"/Volumes/Guest", "smb://GuEsT@nas/Public", false},
        {"/Volumes/NoUser", "smb://nas/Public", false},
        {"/Volumes/NoURL", std::nullopt, false},
    };
    // Each case's path is also used as the volume's name.
    std::vector<MountedVolume> tracked;
    for (const auto& c : cases)
        tracked.push_back(sampleVolume(c.path, c.path, c.url));
    settings.setTrackedVolumes(tracked);

    // refreshPasswordStatus looks up the keychain for each tracked volume that has a URL with a
    // non-guest user name.
    world.run(world.services->refreshPasswordStatus());

    for (const auto& c : cases)
        EXPECT_EQ(world.services->volumesWithoutSavedPassword().contains(c.path), c.listed) << c.path;
    // Guest, no user name and no URL are never looked up.
    std::vector<std::string> accounts;
    // The recorded queries keep their order, so the expected list also pins that lookups follow
    // the tracked order.
    for (const auto& query : world.machine.keychainQueries())
        accounts.push_back(query.account);
    EXPECT_EQ(accounts, (std::vector<std::string>{"alice", "bob", "carol"}));
}

TEST(DerivedStateTest, AMarkLastsUntilTheVolumeIsMountedAgain) {
    // Run twice: the needing-password mark must clear on remount either way, and only the
    // without-saved-password set depends on whether the password was saved in between.
    for (bool passwordSavedMeanwhile : {false, true}) {
        SCOPED_TRACE(passwordSavedMeanwhile);
        CoordinatorWorld world;
        world.trackConnected({"Media"});
        AppServices& services = *world.services;
        const std::string path = world.settings->trackedVolumes()[0].localPath;

        // The share drops and its silent remount needs a password: the engine reports it.
        auto& manager = *services.mountManager();
        world.run(manager.setManagedPaths({path}));
        // The engine reports a password need through this callback, which forwards the path to
        // markNeedsPassword.
        world.run(manager.setOnPasswordNeeded(
            [&services](const std::string& p) { services.markNeedsPassword(p); }));
        world.run(manager.start());
        // Forgetting the password before the drop makes the engine's silent remount need one.
        world.machine.forgetPassword("nas", "alice");
        world.machine.dropShare(path);
        // Ten simulated seconds give the engine time to notice the drop and attempt the remount.
        world.scheduler.advance(10s);
        EXPECT_EQ(services.volumesNeedingPassword(), PathSet{path});
        EXPECT_EQ(services.volumesWithoutSavedPassword(), PathSet{path});
        // The engine keeps its own set of paths needing a password, and it must agree with
        // AppServices.
        EXPECT_EQ(world.run(manager.snapshot()).passwordNeededPaths, PathSet{path});

        // A refresh while it is still away keeps the mark.
        world.settings->sync(world.knownVolumes());
        // Settings are synced with the known volumes first, so the refresh works from the current
        // mount state.
        world.run(services.refreshPasswordStatus());
        EXPECT_EQ(services.volumesNeedingPassword(), PathSet{path});

        // The user mounts it by hand; the next reconcile sees it mounted.
        if (passwordSavedMeanwhile)
            world.machine.savePassword("nas", "alice");
        world.machine.connectNow("smb://alice@nas/Media");
        // runUntilIdle lets the engine reconcile the hand-made mount before settings are synced.
        world.scheduler.runUntilIdle();
        world.settings->sync(world.knownVolumes());
        world.run(services.refreshPasswordStatus());
        EXPECT_TRUE(services.volumesNeedingPassword().empty());
        EXPECT_TRUE(world.run(manager.snapshot()).passwordNeededPaths.empty());
        EXPECT_EQ(services.volumesWithoutSavedPassword().contains(path), !passwordSavedMeanwhile);
    }
}

// A and B are mounted, so their marks must clear; C is unmounted, and its mark, set while both
// refreshes wait, must survive both of them finishing.
TEST(DerivedStateTest, OverlappingRefreshesEndWithTheFinalState) {
    CoordinatorWorld world;
    SettingsStore& settings = world.useSettings();
    AppServices& services = *world.services;
    settings.setTrackedVolumes({sampleVolume("/Volumes/A", "A", "smb://alice@nas/A"),
                                sampleVolume("/Volumes/B", "B", "smb://alice@nas/B"),
                                sampleVolume("/Volumes/C", "C", "smb://alice@nas/C", /*mounted*/ false)});
    // Seeds the marks directly, as if earlier engine reports had marked A and B.
    services.setVolumesNeedingPassword({"/Volumes/A", "/Volumes/B"});

    // Both refreshes wait for the engine; meanwhile C's mount needs a password.
    auto& main = world.scheduler.mainExecutor();
    runtime::spawn(main, services.refreshPasswordStatus());
    runtime::spawn(main, services.refreshPasswordStatus());
    // Wrapping the mark in a task queues it on the main executor behind the two refreshes.
    auto markC = [](AppServices* s) -> runtime::Task<void> {
        s->markNeedsPassword("/Volumes/C");
        co_return;
    };
    runtime::spawn(main, markC(&services));
    world.scheduler.runUntilIdle();

    EXPECT_EQ(services.volumesNeedingPassword(), PathSet{"/Volumes/C"});
    EXPECT_EQ(services.volumesWithoutSavedPassword(), PathSet{"/Volumes/C"});
}

TEST(DerivedStateTest, MarksFollowTheTrackedList) {
    CoordinatorWorld world;
    AppServices& services = *world.services;

    // Without settings nothing changes.
    services.markNeedsPassword("/Volumes/A");
    // With no settings installed, neither marking nor refreshing changes anything, and no keychain
    // lookup is made.
    world.run(services.refreshPasswordStatus());
    EXPECT_TRUE(services.volumesNeedingPassword().empty());
    EXPECT_TRUE(world.machine.keychainQueries().empty());

    SettingsStore& settings = world.useSettings();
    settings.setTrackedVolumes({sampleVolume("/Volumes/A", "A", "smb://alice@nas/A", false),
                                sampleVolume("/Volumes/NoURL", "NoURL", std::nullopt, false)});

    // A path nobody tracks is never marked.
    services.markNeedsPassword("/Volumes/Elsewhere");
    // Marks are kept only for tracked paths.
    EXPECT_TRUE(services.volumesNeedingPassword().empty());
    EXPECT_TRUE(services.volumesWithoutSavedPassword().empty());

    // A volume without URL may need a password, but Save Password cannot help it.
    services.markNeedsPassword("/Volumes/NoURL");
    services.markNeedsPassword("/Volumes/A");
    world.run(services.refreshPasswordStatus());
    // NoURL stays marked as needing a password but is left out of the without-saved-password set,
    // having no URL to look up.
    EXPECT_EQ(services.volumesNeedingPassword(), (PathSet{"/Volumes/A", "/Volumes/NoURL"}));
    EXPECT_EQ(services.volumesWithoutSavedPassword(), PathSet{"/Volumes/A"});

    // Stopping tracking drops the mark at the next refresh.
    settings.remove("/Volumes/A");
    // Removing A from the tracked list drops its mark at this refresh.
    world.run(services.refreshPasswordStatus());
    EXPECT_EQ(services.volumesNeedingPassword(), PathSet{"/Volumes/NoURL"});
    EXPECT_TRUE(services.volumesWithoutSavedPassword().empty());
}

} // namespace
} // namespace corvane::test
