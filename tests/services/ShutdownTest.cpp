// Shutdown at every moment of start-up, on the simulated machine and the manual clock: start-up runs one
// resumption at a time, and shutdown begins after each in turn.
#include "support/CoordinatorWorld.h"

#include "runtime/Wait.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

std::string urlOf(const std::string& share) {
    return "smb://alice@nas/" + share;
}

// What must survive any quit: which shares are tracked, where, and from where they are mounted again.
using TrackedList = std::set<std::pair<std::string, std::string>>;

// How far one step may move the clock: start-up's own waits are shorter.
constexpr runtime::Duration kStepHorizon = 1min;
constexpr runtime::Duration kShutdownBound = 2s;

struct World : test::CoordinatorWorld {
    runtime::TaskHandle<> startup;

    // A start-up with something for every feature: a tracked share mounted (keep-alive, restores), a
    // tracked share away (login mount, watchdog), and a new share (its prompt).
    World() {
        const std::string media = machine.connectNow(urlOf("Media"));
        scheduler.runUntilIdle();
        useSettings();
        settings->track(test::sampleVolume(media, "Media", urlOf("Media")));
        settings->track(test::sampleVolume("/Volumes/Docs", "Docs", urlOf("Docs"), false));
        settings->setMountAtLoginEnabled(true);
        machine.connectNow(urlOf("Photos"));
        scheduler.runUntilIdle();
    }

    // The tracked list as saved in the preferences, read as the next start would.
    TrackedList savedTrackedList() {
        SettingsStore reread(sim.defaults, loginItems, sim.bundle);
        TrackedList list;
        for (const auto& volume : reread.trackedVolumes())
            list.emplace(volume.localPath, volume.remountURL ? volume.remountURL->absoluteString() : "");
        return list;
    }

    // Starts start-up as the app does: a task of the coordinator's own scope.
    void beginStartup() {
        startup = runtime::spawn(services->tasks(), scheduler.mainExecutor(), services->start(*settings));
    }

    // Runs `steps` resumptions of start-up and what it set going (fewer when it runs out).
    std::size_t step(std::size_t steps) {
        std::size_t ran = 0;
        while (ran < steps && scheduler.runNext(kStepHorizon))
            ++ran;
        return ran;
    }

    // Shutdown, then the coordinator's release, as the app quits. Whether the orderly stop held.
    bool quit() {
        auto outcome = std::make_shared<std::optional<bool>>();
        auto stop = [](std::shared_ptr<AppServices> services,
                       std::shared_ptr<std::optional<bool>> outcome) -> runtime::Task<void> {
            *outcome = co_await AppServices::shutDown(std::move(services), kShutdownBound);
        };
        runtime::spawn(scheduler.mainExecutor(), stop(services, outcome));
        // The app closes what it shows before it stops: an open alert answers as if dismissed.
        sim.alerts.closeAll();
        scheduler.advance(kShutdownBound + 1s);
        return outcome->value_or(false);
    }
};

// Counts the resumptions of a whole start-up: until it has returned and what it set going for now has run.
std::size_t startupLength() {
    World world;
    world.beginStartup();
    std::size_t steps = 0;
    while (!world.startup.done() && world.step(1) == 1)
        ++steps;
    EXPECT_TRUE(world.startup.done());
    // Each feature's first task starts in one of the resumptions due at the moment start-up returns.
    while (world.scheduler.runNext(runtime::Duration::zero()))
        ++steps;
    world.quit();
    return steps;
}

TEST(Shutdown, AtEveryAwaitOfStartUpEndsEveryTaskBeforeTheCoordinatorGoesAndKeepsTheTrackedList) {
    const std::size_t length = startupLength();
    // Start-up waits on the monitor, keep-alive, the engine and the clean-ups: many points, not a few.
    ASSERT_GT(length, 20u);
    RecordProperty("steps", static_cast<int>(length));
    for (std::size_t at = 0; at <= length; ++at) {
        SCOPED_TRACE("shutdown after " + std::to_string(at) + " of " + std::to_string(length) + " steps");
        World world;
        const TrackedList before = world.savedTrackedList();
        ASSERT_EQ(before.size(), 2u);
        world.beginStartup();
        world.step(at);

        EXPECT_TRUE(world.quit());
        EXPECT_EQ(world.services->tasks().describeRunning(), std::vector<std::string>{});
        EXPECT_TRUE(world.services->tasks().empty());
        EXPECT_TRUE(world.startup.done());
        const std::weak_ptr<AppServices> released = world.services;
        world.services.reset();
        world.scheduler.runUntilQuiet(1h);
        EXPECT_TRUE(released.expired()) << "something still holds the coordinator";
        EXPECT_EQ(world.savedTrackedList(), before);
    }
}

TEST(Shutdown, NothingStartsOnceItHasBegun) {
    World world;
    ASSERT_TRUE(world.quit());
    // A start-up that comes after the shutdown (a launch task that was late) never runs.
    world.beginStartup();
    world.scheduler.runUntilIdle();
    EXPECT_TRUE(world.startup.done());
    EXPECT_FALSE(world.services->started());
    // Nor does anything a callback asks for now.
    world.services->requestManualUnmount(
        QString::fromStdString(world.settings->trackedVolumes().front().localPath));
    world.scheduler.runUntilIdle();
    EXPECT_TRUE(world.services->tasks().empty());
    EXPECT_EQ(world.services.use_count(), 1);
}

TEST(Shutdown, WorkThatCannotBeCancelledHoldsItUpAndIsNamed) {
    World world;
    world.beginStartup();
    world.scheduler.advance(1s);
    ASSERT_TRUE(world.startup.done());
    // The user's unmount of the mounted share hangs, as one of a server that has gone may.
    const std::string media = world.settings->trackedVolumes().front().localPath;
    world.machine.setUnmountHangs(media, true);
    world.services->requestManualUnmount(QString::fromStdString(media));
    world.scheduler.advance(1s);

    EXPECT_FALSE(world.quit());
    EXPECT_FALSE(world.services->tasks().empty());
    std::size_t named = 0;
    for (const auto& line : world.log())
        named += line.starts_with("Still under way at quit: ") &&
                 line.find("SimMachine::hang") != std::string::npos;
    EXPECT_EQ(named, 1u);
    // Once that call returns, everything ends.
    world.machine.releaseHungUnmounts();
    world.scheduler.runUntilQuiet(1h);
    EXPECT_TRUE(world.services->tasks().empty());
}

} // namespace
