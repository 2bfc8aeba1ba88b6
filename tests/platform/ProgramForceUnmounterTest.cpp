/*
 * Drives ProgramForceUnmounter against a simulated machine holding one mounted share, and checks
 * which program it launches, with what arguments, how long that takes in virtual time, and whether
 * the share stays mounted. SetUp mounts the share. Each test then calls timedForceUnmount, which
 * spawns the unmount and steps the simulated clock until it ends.
 */
#include "platform/ProgramForceUnmounter.h"
#include "platform/sim/SimPlatform.h"
#include "runtime/Spawn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

class ProgramForceUnmounterTest : public ::testing::Test {
  protected:
    sim::SimPlatform world;
    sim::SimMachine& machine = world.machine;
    // The unmounter gets the simulated program and its two leading arguments; the target path is
    // appended last, as the first test checks.
    platform::ProgramForceUnmounter unmounter{
        machine, sim::SimMachine::kForceUnmountProgram, {"unmount", "force"}};
    std::string path;

    void SetUp() override {
        machine.addServer("nas");
        machine.addShare("nas", "Media");
        machine.savePassword("nas", "alice");
        path = machine.connectNow("smb://alice@nas/Media");
    }
    // Runs the forced unmount of `target` to its end in virtual time and returns how long it took.
    runtime::Duration timedForceUnmount(std::string target) {
        auto start = world.scheduler.now();
        auto handle =
            runtime::spawn(world.scheduler.mainExecutor(), unmounter.forceUnmount(std::move(target)));
        // Work that needs no virtual time runs first, so an unmount that returns at once measures
        // exactly 0ms; after that the clock moves in 10ms steps, so every result is a multiple of
        // 10ms.
        world.scheduler.runUntilIdle();
        while (!handle.done())
            world.scheduler.advance(10ms);
        return world.scheduler.now() - start;
    }
};

TEST_F(ProgramForceUnmounterTest, RunsTheProgramWithThePathLastAndWaitsForItToExit) {
    EXPECT_EQ(timedForceUnmount(path), 500ms);
    EXPECT_FALSE(machine.isMounted(path));
    ASSERT_EQ(machine.launches().size(), 1u);
    EXPECT_EQ(machine.launches()[0].executable, sim::SimMachine::kForceUnmountProgram);
    EXPECT_EQ(machine.launches()[0].arguments, (std::vector<std::string>{"unmount", "force", path}));
}

TEST_F(ProgramForceUnmounterTest, AProgramThatCannotBeLaunchedReturnsAtOnce) {
    // With the program missing, the launch is still recorded as one attempt, but it fails without
    // any time passing and the share stays mounted.
    machine.setDiskutilMissing(true);
    EXPECT_EQ(timedForceUnmount(path), 0ms);
    EXPECT_TRUE(machine.isMounted(path));
    EXPECT_EQ(machine.launches().size(), 1u);
}

// "-a" would be read as an option (every volume): a path that is not absolute never reaches the program.
TEST_F(ProgramForceUnmounterTest, APathThatIsNotAbsoluteLaunchesNothing) {
    // Includes option-like text and the empty string; each must return at once and record no
    // launch.
    for (const std::string relative : {"-a", "--all", "Volumes/Media", ""}) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(timedForceUnmount(relative), 0ms);
    }
    EXPECT_TRUE(machine.launches().empty());
    EXPECT_TRUE(machine.isMounted(path));
}

} // namespace
