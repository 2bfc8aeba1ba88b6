/*
 * Checks the live mount system against a simulated machine: which remount URLs it reports for
 * mounted shares, and how it cleans up a stale mount point. Cleanup tries a normal unmount first,
 * forces one through the platform's forced unmount only when that is refused, and never forces a
 * path that is not absolute. It also checks that mounts never show a panel and that opening a
 * folder runs on the main executor. The fixture builds one world with a server, two shares and a
 * saved password, and platformWith swaps single services of its platform so a test can record
 * calls to them.
 */
#include "engine/LiveMountSystem.h"
#include "platform/sim/SimPlatform.h"
#include "runtime/Wait.h"
#include "support/RuntimeTesting.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runNow;

namespace {

class LiveMountSystemTest : public ::testing::Test {
  protected:
    sim::SimPlatform world;
    sim::SimMachine& machine = world.machine;
    LiveMountSystem system{world.platform};

    void SetUp() override {
        machine.addServer("nas");
        machine.addShare("nas", "Media");
        machine.addShare("nas", "Docs");
        machine.savePassword("nas", "alice");
    }
    // Runs `task` to its end in virtual time and returns how long it took.
    template <class T> runtime::Duration timed(runtime::Task<T> task) {
        auto start = world.scheduler.now();
        // runUntilIdle drains all work that is ready before the clock moves; only a task still
        // waiting on timers reaches the stepping loop.
        auto handle = runtime::spawn(world.scheduler.mainExecutor(), std::move(task));
        world.scheduler.runUntilIdle();
        // The clock moves in 10 ms steps until the task is done, so the measured duration is
        // resolved to that step; the 200 ms and 700 ms asserted below fall on step boundaries.
        while (!handle.done())
            world.scheduler.advance(10ms);
        return world.scheduler.now() - start;
    }
};

// Two connections to the same share must give one entry in the set, and Docs, whose remount URL is
// cleared, must be left out, leaving exactly the Media URL.
TEST_F(LiveMountSystemTest, MountedRemountURLsListsEachShareOnceAndOnlyWithAURL) {
    machine.connectNow("smb://alice@nas/Media");
    machine.connectNow("smb://alice@nas/Media");
    std::string docs = machine.connectNow("smb://alice@nas/Docs");
    machine.clearRemountURL(docs);
    auto urls = runNow(world.scheduler, system.mountedRemountURLs());
    EXPECT_EQ(urls, (std::unordered_set<Url>{*Url::parse("smb://alice@nas/Media")}));
}

// A share that is not busy unmounts normally in 200 ms with no program launched. A busy one is
// refused after 200 ms, then diskutil is launched with unmount, force and the path, and cleanup
// waits the further 500 ms for it, 700 ms in all.
TEST_F(LiveMountSystemTest, CleanUpForcesTheUnmountOnlyAfterARefusedOneAndWaitsForIt) {
    std::string path = machine.connectNow("smb://alice@nas/Media");
    EXPECT_EQ(timed(system.cleanUpStaleMountPoint(path)), 200ms);
    EXPECT_FALSE(machine.isMounted(path));
    EXPECT_TRUE(machine.launches().empty());

    path = machine.connectNow("smb://alice@nas/Media");
    machine.setBusy(path, true);
    EXPECT_EQ(timed(system.cleanUpStaleMountPoint(path)), 700ms); // refused after 200 ms, forced for 500 ms
    EXPECT_FALSE(machine.isMounted(path));
    ASSERT_EQ(machine.launches().size(), 1u);
    EXPECT_EQ(machine.launches()[0].executable, "/usr/sbin/diskutil");
    EXPECT_EQ(machine.launches()[0].arguments, (std::vector<std::string>{"unmount", "force", path}));
}

// When the forced unmount fails as well, cleanup still returns normally: the mount point stays and
// exactly one launch was made, so the force is not tried again.
TEST_F(LiveMountSystemTest, CleanUpReportsNothingWhenEvenTheForcedUnmountFails) {
    std::string path = machine.connectNow("smb://alice@nas/Media");
    machine.setBusy(path, true);
    machine.setForceUnmountFails(path, true);
    timed(system.cleanUpStaleMountPoint(path));
    EXPECT_TRUE(machine.isMounted(path));
    EXPECT_EQ(machine.launches().size(), 1u);
    EXPECT_TRUE(runNow(world.scheduler, system.fileExists(path)));
}

// The platform of `world` with its workspace and its forced unmount replaced.
platform::Platform platformWith(const platform::Platform& p, platform::Workspace& workspace,
                                platform::ForceUnmounter& forceUnmounter) {
    // Every other service is passed through from p, so the swapped workspace and forced unmount
    // are the only differences from the world's platform.
    return {.scheduler = p.scheduler,
            .workspace = workspace,
            .volumes = p.volumes,
            .fileSystem = p.fileSystem,
            .netFs = p.netFs,
            .keychain = p.keychain,
            .launcher = p.launcher,
            .defaults = p.defaults,
            .bundle = p.bundle,
            .application = p.application,
            .updater = p.updater,
            .forceUnmounter = forceUnmounter,
            .scriptRunner = p.scriptRunner,
            .screen = p.screen,
            .fileEvents = p.fileEvents,
            .mouseMonitors = p.mouseMonitors,
            .networkPath = p.networkPath,
            .tcpProbe = p.tcpProbe,
            .alerts = p.alerts,
            .words = p.words};
}

// With a recording unmounter in place, a refused unmount goes to the platform's forceUnmount
// instead of launching a program, as the recorded path and the empty launch list show.
TEST_F(LiveMountSystemTest, CleanUpForcesTheUnmountThroughThePlatformsForcedUnmount) {
    struct RecordingUnmounter final : platform::ForceUnmounter {
        std::vector<std::string> paths;
        runtime::Task<void> forceUnmount(std::string path) override {
            paths.push_back(path);
            co_return;
        }
    } unmounter;
    // The simulated machine serves as the workspace unchanged; only the forced unmount is
    // replaced.
    platform::Platform platform = platformWith(world.platform, machine, unmounter);
    LiveMountSystem live(platform);
    std::string path = machine.connectNow("smb://alice@nas/Media");
    machine.setBusy(path, true);
    timed(live.cleanUpStaleMountPoint(path));
    EXPECT_EQ(unmounter.paths, std::vector<std::string>{path});
    EXPECT_TRUE(machine.launches().empty());
}

TEST_F(LiveMountSystemTest, MountIsSilent) {
    machine.forgetPassword("nas", "alice");
    // Starts as mounted, so the assertion shows the result was overwritten by the call.
    auto result = MountResult::mounted();
    // mount is a member coroutine, so it is wrapped in a task that writes its result through out,
    // where the test reads it once timed has run the task to its end.
    auto mount = [](LiveMountSystem* s, MountResult* out) -> runtime::Task<void> {
        *out = co_await s->mount(*Url::parse("smb://alice@nas/Media"), std::nullopt);
    };
    timed(mount(&system, &result));
    EXPECT_EQ(result, MountResult::needsPassword());
    EXPECT_EQ(machine.panelsShown(), 0);
    EXPECT_EQ(machine.mountCalls().back().openOptions.at("UIOption"),
              platform::MountOptionValue(std::string("NoUI")));
}

// A path that is not absolute never reaches the forced-unmount program: "-a" would be read as an option.
TEST_F(LiveMountSystemTest, APathThatIsNotAbsoluteIsNeverForcedOff) {
    std::string path = machine.connectNow("smb://alice@nas/Media");
    machine.setBusy(path, true);
    // Covers option-like strings, a relative path and the empty string; the busy share at the
    // absolute path stays mounted throughout.
    for (const std::string relative : {"-a", "--all", "Volumes/Media", ""}) {
        SCOPED_TRACE(relative);
        timed(system.cleanUpStaleMountPoint(relative));
    }
    EXPECT_TRUE(machine.launches().empty());
    EXPECT_TRUE(machine.isMounted(path));
}

// The workspace of the simulated machine, noting for each URL it opens whether that ran on the main
// executor.
class MainThreadCheckingWorkspace final : public platform::Workspace {
  public:
    MainThreadCheckingWorkspace(platform::Workspace& inner, runtime::Scheduler& scheduler)
        : inner_(inner), scheduler_(scheduler) {}
    void addObserver(NotificationName name, Observer observer) override {
        inner_.addObserver(name, std::move(observer));
    }
    runtime::Task<bool> unmountAndEject(Url volumeURL) override { return inner_.unmountAndEject(volumeURL); }
    bool openURL(const Url& url) override {
        // Compares executor identity, so a call made from a background executor records false.
        openedOnMain.push_back(&runtime::currentExecutor() == &scheduler_.mainExecutor());
        return inner_.openURL(url);
    }
    std::vector<bool> openedOnMain;

  private:
    platform::Workspace& inner_;
    runtime::Scheduler& scheduler_;
};

// The call is started on a background utility executor, yet the recorded flag must be true, so
// openInFinder moves to the main executor before opening. The URL gains the file scheme and a
// trailing slash.
TEST_F(LiveMountSystemTest, OpenInFinderOpensTheFolderOnTheMainThreadAndReportsNothing) {
    MainThreadCheckingWorkspace workspace(machine, world.scheduler);
    platform::Platform platform = platformWith(world.platform, workspace, world.platform.forceUnmounter);
    LiveMountSystem live(platform);
    // Called from a task on another executor, as the manager does; the folder does not exist.
    auto open = [](LiveMountSystem* s) -> runtime::Task<void> { co_await s->openInFinder("/Volumes/Gone"); };
    auto handle = runtime::spawn(world.scheduler.backgroundExecutor(runtime::Priority::utility), open(&live));
    world.scheduler.runUntilIdle();
    // Done after runUntilIdle alone: opening a missing folder needs no virtual time and does not
    // leave the task waiting.
    EXPECT_TRUE(handle.done());
    EXPECT_EQ(machine.openedURLs(), std::vector<std::string>{"file:///Volumes/Gone/"});
    EXPECT_EQ(workspace.openedOnMain, std::vector<bool>{true});
}

} // namespace
