/*
 * Tests NetworkReadiness's waitForNetwork and canReachInternet against a simulated network whose
 * path status and probe answers each test sets. NetworkWorld spawns waits and records, for each
 * one that returns, its time since t0; it also lists every probe's start time since t0. The
 * expectations fix the timing: a wait first waits up to 120 s for a satisfied path, then probes
 * the internet address on port 443 until a 60 s deadline. When the wait ends, every monitor, probe
 * and scheduled time-out it started has been released.
 */
#include "support/CoordinatorWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using platform::PathStatus;
using Answer = sim::SimNetwork::ProbeAnswer;

// network refers to the world's simulated network. returns gets one entry per finished wait, in
// the order the waits finish.
struct NetworkWorld : CoordinatorWorld {
    sim::SimNetwork& network = sim.network;
    std::vector<runtime::Duration> returns;

    // The coroutine reaches the world through this pointer, so the world must outlive every wait
    // spawned from it, as each test's local world does.
    static runtime::Task<void> waitAndRecord(NetworkWorld* world) {
        co_await world->services->network().waitForNetwork();
        world->returns.push_back(world->since(world->t0));
    }
    runtime::TaskHandle<> startWait() {
        return runtime::spawn(scheduler.mainExecutor(), waitAndRecord(this));
    }

    // Times are relative to t0, so they can be compared with every() lists that start at 0 s.
    std::vector<runtime::Duration> probeTimes() const {
        std::vector<runtime::Duration> times;
        for (const auto& probe : network.probes())
            times.push_back(probe.at - t0);
        return times;
    }
};

// every(first, step, count) gives first, first + step, and so on for count entries. For example,
// every(120s, 2s, 30) gives 120, 122, …, 178 s.
std::vector<runtime::Duration> every(runtime::Duration first, runtime::Duration step, int count) {
    std::vector<runtime::Duration> times;
    for (int i = 0; i < count; ++i)
        times.push_back(first + i * step);
    return times;
}

TEST(NetworkReadinessTest, AWorkingNetworkReturnsAtOnceAndLeavesNothingBehind) {
    NetworkWorld world;
    world.startWait();
    world.scheduler.runUntilIdle();

    EXPECT_EQ(world.returns, (std::vector<runtime::Duration>{0s}));
    EXPECT_EQ(world.probeTimes(), (std::vector<runtime::Duration>{0s}));
    EXPECT_EQ(world.network.probes()[0].address, NetworkReadiness::internetProbeAddress);
    EXPECT_EQ(world.network.probes()[0].port, 443);
    // One monitor is started and cancelled, and the single probe is cancelled after it answers, so
    // nothing keeps running.
    EXPECT_EQ(world.network.monitorsStarted(), 1);
    EXPECT_EQ(world.network.monitorsCancelled(), 1);
    EXPECT_EQ(world.network.probesCancelled(), 1);
    // Both time-outs were withdrawn once their waits ended.
    EXPECT_EQ(world.scheduler.pendingCount(), 0u);
}

TEST(NetworkReadinessTest, EveryWaitIsBounded) {
    struct Case {
        const char* name;
        PathStatus path;
        Answer answer;
        std::vector<runtime::Duration> probes;
        runtime::Duration returns;
    };
    const std::vector<Case> cases{
        // No network: the path wait times out at 120 s, then probes until the 60 s deadline.
        {"no path, refused", PathStatus::unsatisfied, Answer::refused, every(120s, 2s, 30), 180s},
        {"no path, silent", PathStatus::requiresConnection, Answer::silent, every(120s, 7s, 9), 183s},
        // A path but no internet.
        {"path, refused", PathStatus::satisfied, Answer::refused, every(0s, 2s, 30), 60s},
        {"path, silent", PathStatus::satisfied, Answer::silent, every(0s, 7s, 9), 63s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkWorld world;
        world.network.setPathStatus(c.path);
        world.network.probeAnswer = c.answer;
        world.startWait();
        world.scheduler.advance(10min);
        EXPECT_EQ(world.probeTimes(), c.probes);
        EXPECT_EQ(world.returns, (std::vector<runtime::Duration>{c.returns}));
        // Every probe, whether answered or silent, is cancelled once it is done with.
        EXPECT_EQ(world.network.probesCancelled(), static_cast<int>(c.probes.size()));
        EXPECT_EQ(world.scheduler.pendingCount(), 0u);
    }
}

TEST(NetworkReadinessTest, TheFirstSatisfiedPathEndsThePathWait) {
    NetworkWorld world;
    world.network.setPathStatus(PathStatus::unsatisfied);
    world.startWait();
    world.scheduler.advance(30s);
    EXPECT_TRUE(world.returns.empty());
    world.network.setPathStatus(PathStatus::requiresConnection);
    world.scheduler.advance(1s);
    world.network.setPathStatus(PathStatus::satisfied);
    world.scheduler.runUntilIdle();
    // The wait returns at 31 s. requiresConnection at 30 s does not end the path wait; only the
    // satisfied status at 31 s does.
    EXPECT_EQ(world.returns, (std::vector<runtime::Duration>{31s}));
    // Later updates and the old time-out change nothing.
    world.network.setPathStatus(PathStatus::unsatisfied);
    world.network.setPathStatus(PathStatus::satisfied);
    world.scheduler.advance(10min);
    EXPECT_EQ(world.returns.size(), 1u);
    // Still a single probe: the superseded path time-out and later status changes start no second
    // round.
    EXPECT_EQ(world.network.probes().size(), 1u);
}

TEST(NetworkReadinessTest, AFailureAndItsTimeOutAtOneInstantAnswerOnce) {
    NetworkWorld world;
    world.network.probeAnswer = Answer::refused;
    // Setting the latency equal to the time-out makes the refusal and the time-out fall on the
    // same instant, and exactly one false must come out.
    world.network.probeLatency = NetworkReadiness::probeTimeout;
    std::vector<bool> answers;
    auto probe = [](NetworkWorld* w, std::vector<bool>* out) -> runtime::Task<void> {
        out->push_back(co_await w->services->network().canReachInternet());
    };
    runtime::spawn(world.scheduler.mainExecutor(), probe(&world, &answers));
    world.scheduler.advance(5s);
    EXPECT_EQ(answers, (std::vector<bool>{false}));
    world.scheduler.advance(1min);
    EXPECT_EQ(answers.size(), 1u);
    // No timer is left pending once the single answer has been given.
    EXPECT_EQ(world.scheduler.pendingCount(), 0u);
}

TEST(NetworkReadinessTest, ACancelledCallerFinishesThePathWaitButProbesNothing) {
    for (PathStatus path : {PathStatus::satisfied, PathStatus::unsatisfied}) {
        SCOPED_TRACE(static_cast<int>(path));
        NetworkWorld world;
        world.network.setPathStatus(PathStatus::unsatisfied);
        auto wait = world.startWait();
        world.scheduler.advance(10s);
        wait.cancel();
        world.scheduler.advance(10s);
        EXPECT_TRUE(world.returns.empty()); // the path wait does not react to cancellation
        world.network.setPathStatus(path);
        world.scheduler.advance(10min);
        // A satisfied path at 20 s ends the path wait then; otherwise the wait runs to its 120 s
        // time-out. In both cases no probe follows, because the caller was cancelled.
        const auto expected = path == PathStatus::satisfied ? 20s : 120s;
        EXPECT_EQ(world.returns, (std::vector<runtime::Duration>{expected}));
        EXPECT_TRUE(world.network.probes().empty());
    }
}

TEST(NetworkReadinessTest, ConcurrentWaitsEachHaveTheirOwnMonitor) {
    NetworkWorld world;
    world.network.setPathStatus(PathStatus::unsatisfied);
    for (int i = 0; i < 3; ++i)
        world.startWait();
    world.scheduler.advance(5s);
    world.network.setPathStatus(PathStatus::satisfied);
    world.scheduler.advance(1min);
    // All three waits return at 5 s, when the path becomes satisfied, and each one ran its own
    // monitor and its own probe.
    EXPECT_EQ(world.returns, (std::vector<runtime::Duration>{5s, 5s, 5s}));
    EXPECT_EQ(world.network.monitorsStarted(), 3);
    EXPECT_EQ(world.network.monitorsCancelled(), 3);
    EXPECT_EQ(world.network.probes().size(), 3u);
}

} // namespace
} // namespace corvane::test
