#include "support/EngineWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

const std::string kMedia = "/Volumes/Media";
const std::string kDocs = "/Volumes/Docs";

class KeepAliveTest : public ::testing::Test {
  protected:
    test::EngineWorld world;
    sim::SimMachine& machine = world.machine;

    void SetUp() override {
        world.connect("Media");
        world.connect("Docs");
        world.startEngine({kMedia, kDocs});
    }
    void start(runtime::Duration interval = 60s) { world.run(world.keepAlive->start(interval)); }
    void advance(runtime::Duration d) { world.scheduler.advance(d); }
    std::map<std::string, int> failures() { return world.run(world.keepAlive->failureCounts()); }
    std::optional<runtime::WallTime> pinged(const std::string& path) {
        return world.record(path)->lastPingedAt;
    }
};

TEST_F(KeepAliveTest, TheFirstPassRunsAtOnceAndStampsEachMountedManagedShare) {
    start();
    advance(1s);
    EXPECT_TRUE(pinged(kMedia));
    EXPECT_TRUE(pinged(kDocs));
    auto first = *pinged(kMedia);
    advance(60s);
    EXPECT_GT(*pinged(kMedia), first);
}

TEST_F(KeepAliveTest, OnlyMountedManagedSharesArePinged) {
    world.connect("Photos"); // mounted, but not managed
    world.run(world.keepAlive->setManagedPaths({kMedia, "/Volumes/Gone"}));
    machine.dropShare(kDocs); // managed before, no longer mounted
    world.scheduler.runUntilIdle();
    start();
    advance(1s);
    EXPECT_TRUE(pinged(kMedia));
    EXPECT_FALSE(pinged(kDocs));
    EXPECT_FALSE(pinged("/Volumes/Photos"));
}

TEST_F(KeepAliveTest, OneFailureFollowedByASuccessIsNeverReported) {
    start();
    advance(1s);
    machine.setReachable("nas", false);
    advance(62s); // the second pass (60 s after the first ended) fails 2 s into its listings
    EXPECT_EQ(failures(), (std::map<std::string, int>{{kMedia, 1}, {kDocs, 1}}));
    machine.setReachable("nas", true);
    advance(62s);
    EXPECT_TRUE(failures().empty());
    EXPECT_TRUE(world.connectionsLost.empty());
}

TEST_F(KeepAliveTest, TwoFailuresInARowAreReportedOnceAndTheCountStartsAgain) {
    machine.setReachable("nas", false);
    start();
    advance(65s); // two passes, both failed
    EXPECT_EQ(world.connectionsLost, (std::vector<std::string>{kDocs, kMedia}));
    EXPECT_TRUE(failures().empty());
    advance(62s); // a third failure counts 1 again
    EXPECT_EQ(failures(), (std::map<std::string, int>{{kMedia, 1}, {kDocs, 1}}));
    EXPECT_EQ(world.connectionsLost.size(), 2u);
}

TEST_F(KeepAliveTest, AFailureOfAConnectionThatHasGoneDoesNotCountAgainstTheNextMount) {
    world.run(world.keepAlive->setManagedPaths({kMedia}));
    start();
    advance(1s);
    machine.setReachable("nas", false);
    advance(62s); // the second pass fails once
    EXPECT_EQ(failures(), (std::map<std::string, int>{{kMedia, 1}}));
    // The share drops and a pass finds it unmounted; it is mounted again, and its first ping fails.
    machine.dropShare(kMedia);
    advance(62s);
    machine.setReachable("nas", true);
    world.connect("Media");
    machine.setReachable("nas", false);
    advance(62s);
    EXPECT_EQ(failures(), (std::map<std::string, int>{{kMedia, 1}}));
    EXPECT_TRUE(world.connectionsLost.empty())
        << "one failed ping of a new mount was reported as a dead connection";
}

TEST_F(KeepAliveTest, AnEmptyListingIsASuccessfulPing) {
    machine.addShare("nas", "Empty", {.requiresPassword = true, .contents = {}});
    std::string empty = world.connect("Empty");
    world.run(world.keepAlive->setManagedPaths({empty}));
    start();
    advance(1s);
    EXPECT_TRUE(pinged(empty));
    EXPECT_TRUE(failures().empty());
}

TEST_F(KeepAliveTest, StopBetweenPassesStartsNoOtherAndForgetsTheCounts) {
    machine.setReachable("nas", false);
    start();
    // One failed pass (its listings fail 2 s in); the loop sleeps until the second pass at 62 s.
    advance(60s + 1s);
    EXPECT_EQ(failures(), (std::map<std::string, int>{{kMedia, 1}, {kDocs, 1}}));
    world.run(world.keepAlive->stop());
    advance(5min);
    EXPECT_TRUE(failures().empty());
    EXPECT_TRUE(world.connectionsLost.empty());
    EXPECT_FALSE(world.run(world.keepAlive->isRunning()));
}

// A pass cut short (power-off, then a resume) finishes its listings, but what they say belongs to a loop
// that has ended: it counts no failure, so it cannot add to the count of the next loop's pings.
struct Interruption {
    const char* what;
    std::function<void(test::EngineWorld&)> interrupt;
    // The counts and the loop's state 3 s after the interruption, when every listing has ended.
    std::map<std::string, int> counts;
    bool running;
};

void PrintTo(const Interruption& interruption, std::ostream* out) {
    *out << interruption.what;
}

class KeepAliveInterruptedTest : public KeepAliveTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(KeepAliveInterruptedTest, APassInterruptedWhileItsListingsAreOutCountsNoFailure) {
    start();
    advance(1s); // the first pass answered
    machine.setReachable("nas", false);
    // The second pass starts at 60.01 s; its listings are out until 62.02 s.
    advance(60s);
    ASSERT_TRUE(failures().empty());
    GetParam().interrupt(world);
    advance(3s);
    EXPECT_EQ(failures(), GetParam().counts);
    EXPECT_TRUE(world.connectionsLost.empty()) << "a failure of an interrupted pass was counted";
    EXPECT_EQ(world.run(world.keepAlive->isRunning()), GetParam().running);
}

INSTANTIATE_TEST_SUITE_P(
    StopOrRestart, KeepAliveInterruptedTest,
    ::testing::Values(
        Interruption{"Stop", [](test::EngineWorld& w) { w.run(w.keepAlive->stop()); }, {}, false},
        // The new loop pings at once: the listing still out counts as its one failed ping.
        Interruption{"SecondStart",
                     [](test::EngineWorld& w) { w.run(w.keepAlive->start(60s)); },
                     {{kMedia, 1}, {kDocs, 1}},
                     true},
        // Stopped, then started again once the listings have ended: the new loop's own ping fails once.
        Interruption{"StopThenStartAgain",
                     [](test::EngineWorld& w) {
                         w.run(w.keepAlive->stop());
                         w.scheduler.advance(2s);
                         w.run(w.keepAlive->start(60s));
                     },
                     {{kMedia, 1}, {kDocs, 1}},
                     true}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.what); });

TEST_F(KeepAliveTest, ASecondStartReplacesTheLoopAndPingsAtOnce) {
    start();
    advance(10s);
    auto first = *pinged(kMedia);
    start(); // the new loop pings now
    advance(1s);
    auto second = *pinged(kMedia);
    EXPECT_GT(second, first);
    advance(59s + 30s); // only the new loop runs: one pass, 60 s after the previous one ended
    EXPECT_EQ(*pinged(kMedia) - second, 60s + machine.timings.listing);
}

TEST_F(KeepAliveTest, AHungListingCountsAsAFailedPingAndTheServiceStaysResponsive) {
    machine.setReachable("nas", false, /*listingsHang*/ true);
    start(30s);
    // The wait is bounded by the ping interval when that is shorter than 10 s; here 10 s.
    advance(9s);
    EXPECT_TRUE(failures().empty());
    advance(2s);
    EXPECT_EQ(failures(), (std::map<std::string, int>{{kMedia, 1}, {kDocs, 1}}));
    // The listing is still out at the next pass (30 s later): not listed again, failed at once, and
    // reported.
    advance(30s);
    EXPECT_EQ(world.connectionsLost, (std::vector<std::string>{kDocs, kMedia}));
    // Calls on the service answer while the listings hang.
    auto start = world.scheduler.now();
    world.run(world.keepAlive->stop());
    EXPECT_EQ(world.scheduler.now(), start);
    machine.setReachable("nas", true); // the hung listings end
    world.scheduler.runUntilIdle();
}

TEST_F(KeepAliveTest, AShortIntervalBoundsTheListingWait) {
    machine.setReachable("nas", false, /*listingsHang*/ true);
    start(4s);
    advance(4s + 1ms);
    EXPECT_EQ(failures(), (std::map<std::string, int>{{kMedia, 1}, {kDocs, 1}}));
    machine.setReachable("nas", true);
    world.run(world.keepAlive->stop());
    world.scheduler.runUntilIdle();
}

TEST(KeepAliveLifetime, TheLoopDoesNotKeepTheServiceAlive) {
    test::EngineWorld world;
    world.connect("Media");
    world.run(world.monitor->start());
    auto service = std::make_shared<KeepAliveService>(world.scheduler, world.monitor, world.machine);
    std::weak_ptr<KeepAliveService> weak = service;
    world.run(service->setManagedPaths({kMedia}));
    world.run(service->start(60s));
    world.scheduler.advance(1s); // the first pass is done, the loop sleeps
    auto record = world.record(kMedia);
    ASSERT_TRUE(record && record->lastPingedAt);
    EXPECT_EQ(world.scheduler.pendingCount(), 1u); // the loop's sleep
    service.reset();
    EXPECT_TRUE(weak.expired());
    world.scheduler.advance(2min); // the loop wakes, finds the service gone and ends
    EXPECT_EQ(world.scheduler.pendingCount(), 0u);
    EXPECT_EQ(world.record(kMedia)->lastPingedAt, record->lastPingedAt);
}

} // namespace
