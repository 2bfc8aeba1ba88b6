// The road of a dropped share through the whole engine, on the simulated machine.
#include "support/EngineWorld.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

const std::string kMedia = "/Volumes/Media";
const Url kMediaURL = *Url::parse("smb://alice@nas/Media");

TEST(DroppedShareScenario, AShareThatDropsWithItsServerComesBackWhenTheServerDoes) {
    test::EngineWorld world;
    auto& machine = world.machine;
    auto& scheduler = world.scheduler;
    world.connect("Media");
    world.startEngine({kMedia});
    world.run(world.keepAlive->start(60s));
    scheduler.advance(1s);
    ASSERT_TRUE(world.record(kMedia)->lastPingedAt);

    // t0: the server goes away and the share drops with it.
    auto t0 = scheduler.now();
    machine.setReachable("nas", false);
    machine.dropShare(kMedia);
    scheduler.runUntilIdle();
    EXPECT_FALSE(world.record(kMedia)->isMounted);
    EXPECT_EQ(world.state().countingDown, std::set<std::string>{kMedia});

    // t0 + 5 s: the countdown ends, the share is queued and mounted silently; the server is still down.
    scheduler.advance(5s);
    ASSERT_EQ(machine.mountCalls().size(), 1u);
    EXPECT_EQ(machine.mountCalls()[0].at - t0, 5s);

    // t0 + 30 s: the server is back. The first attempt still polls until its 60 s are up.
    scheduler.advance(25s);
    machine.setReachable("nas", true);
    scheduler.advance(40s);
    EXPECT_TRUE(world.logged(log::Level::defaultLevel,
                             "mount attempt 1/10 for /Volumes/Media didn't complete in time, retrying"));
    // Then a 15 s countdown, the second attempt, its mount (1 s) and the first poll (2 s).
    scheduler.advance(15s);
    ASSERT_EQ(machine.mountCalls().size(), 2u);
    EXPECT_EQ(machine.mountCalls()[1].at - t0, 5s + 1s + 60s + 15s);
    scheduler.advance(3s);
    EXPECT_TRUE(machine.isMounted(kMedia));
    auto record = world.record(kMedia);
    EXPECT_TRUE(record->isMounted);
    EXPECT_EQ(record->remountCount, 2); // the failed attempt counts too
    EXPECT_TRUE(world.state().mountRetryCounts.empty());
    EXPECT_TRUE(world.passwordReports.empty());

    // Keep-alive picks the share up again at its next pass.
    auto pingedBefore = record->lastPingedAt;
    scheduler.advance(60s);
    EXPECT_GT(world.record(kMedia)->lastPingedAt, pingedBefore);
}

TEST(DroppedShareScenario, AfterTenFailedAttemptsTheWatchdogStartsAFreshSeries) {
    test::EngineWorld world;
    auto& machine = world.machine;
    auto& scheduler = world.scheduler;
    world.connect("Media");
    world.startEngine({kMedia});

    machine.setReachable("nas", false);
    machine.dropShare(kMedia);
    scheduler.runUntilIdle();
    // Ten attempts: 5 s countdown, then (1 s mount + 60 s of polls) each, with 15 s between them.
    scheduler.advance(5s + 10 * 61s + 9 * 15s + 1s);
    EXPECT_TRUE(world.logged(log::Level::error, "giving up on /Volumes/Media after 10 mount attempts"));
    EXPECT_EQ(machine.mountCalls().size(), 10u);
    scheduler.advance(10min);
    EXPECT_EQ(machine.mountCalls().size(), 10u); // the series is over

    // The server comes back; the coordinator's watchdog (every 60 s for a tracked share that is down)
    // asks the engine to try again, which starts a new series with full budgets.
    machine.setReachable("nas", true);
    auto watchdogAt = scheduler.now();
    world.run(world.manager->watchdogCheck(kMedia, kMediaURL));
    scheduler.advance(1s);
    ASSERT_EQ(machine.mountCalls().size(), 11u);
    EXPECT_EQ(machine.mountCalls().back().at - watchdogAt, 1s);
    scheduler.advance(3s);
    EXPECT_TRUE(machine.isMounted(kMedia));
    EXPECT_EQ(world.record(kMedia)->remountCount, 11);
}

} // namespace
