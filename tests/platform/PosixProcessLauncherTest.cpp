/*
 * Runs real executables through PosixProcessLauncher on a threaded scheduler and checks the exit
 * status each reports, with nullopt for a program that cannot be started.
 */
#include "platform/linux/PosixProcessLauncher.h"
#include "runtime/ThreadedScheduler.h"
#include "support/RuntimeTesting.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

TEST(PosixProcessLauncher, RunsProgramsWithAnArgumentVectorAndWaitsForTheirExit) {
    runtime::ThreadedScheduler scheduler;
    platform::PosixProcessLauncher launcher;
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        std::optional<int> status;
    };
    // The test program compares its first and third arguments as strings, so a 0 status for the
    // spaced, semicolon and dollar text shows it arrived as a single argument.
    const Case cases[] = {
        {"/usr/bin/true", {}, 0},
        {"/usr/bin/false", {}, 1},
        // Each argument stays whole: no shell splits or expands it.
        {"/usr/bin/test", {"a b; echo $HOME", "=", "a b; echo $HOME"}, 0},
        {"/usr/bin/test", {"a b", "=", "a"}, 1},
        {"/nonexistent/diskutil", {"unmount", "force", "/Volumes/x"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        auto status = corvane::test::startThreaded(scheduler.mainExecutor(),
                                                   launcher.launchAndWait(c.executable, c.arguments));
        // Each wait is capped at 10s, so a launch that never finishes fails the assertion instead
        // of hanging the test run.
        ASSERT_EQ(status.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(status.get(), c.status);
    }
}

} // namespace
