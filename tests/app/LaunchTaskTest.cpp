/*
 * Tests app::startServices, the launch sequence, by feeding it LaunchSteps whose callbacks record
 * into a Journal. Each parameterised case sets the environment, whether the introduction was seen
 * and whether it opens. The test then drives the task on a ManualScheduler and compares the
 * recorded steps and the final hold state. A test-host variable stops everything; a first launch
 * holds volume prompts before the introduction; an introduction that fails to open releases the
 * hold before start-up.
 */
#include "app/LaunchTask.h"

#include "runtime/ManualScheduler.h"
#include "support/RuntimeTesting.h"

#include <gtest/gtest.h>

#include <ostream>

#include <set>
#include <string>
#include <vector>

using namespace corvane;
using corvane::app::LaunchSteps;

namespace {

// What the launch task did, in order.
struct Journal {
    // Only names matter: hasEnvironmentVariable checks for presence, so a row cannot model a
    // variable's value.
    std::set<std::string> environment;
    bool seenIntroduction = false;
    bool introductionOpens = true;
    // The last value passed to setHoldsVolumePrompts, which each case checks once launch is over.
    bool holds = false;
    std::vector<std::string> steps;

    LaunchSteps launchSteps() {
        // Every callback captures this, so the journal must outlive the task that calls them.
        return LaunchSteps{
            .hasEnvironmentVariable = [this](const std::string& name) { return environment.count(name) > 0; },
            .hasSeenIntroduction = [this] { return seenIntroduction; },
            .setHoldsVolumePrompts =
                [this](bool hold) {
                    holds = hold;
                    steps.push_back(hold ? "hold" : "release");
                },
            .openIntroduction =
                [this] {
                    // Records whether the hold was on at the moment the introduction opened, which
                    // shows the order of the two steps.
                    steps.push_back(holds ? "introduction (held)" : "introduction (not held)");
                    return introductionOpens;
                },
            .start = [this]() -> runtime::Task<void> {
                steps.push_back("start");
                // "start" is logged when start is called, and the returned task has nothing left
                // to do.
                return []() -> runtime::Task<void> { co_return; }();
            },
        };
    }
};

struct Case {
    const char* name;
    std::set<std::string> environment;
    bool seenIntroduction;
    bool introductionOpens;
    std::vector<std::string> expected;
    bool holdsAfter;
};

// Lets gtest show a failing case by its name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class LaunchTaskTest : public ::testing::TestWithParam<Case> {};

TEST_P(LaunchTaskTest, RunsItsStepsInOrder) {
    const Case& c = GetParam();
    runtime::ManualScheduler scheduler;
    Journal journal;
    journal.environment = c.environment;
    journal.seenIntroduction = c.seenIntroduction;
    journal.introductionOpens = c.introductionOpens;
    // Steps and hold state are checked only after test::runNow returns.
    test::runNow(scheduler, app::startServices(journal.launchSteps()));
    EXPECT_EQ(journal.steps, c.expected);
    EXPECT_EQ(journal.holds, c.holdsAfter);
}

// The generator names each instance after its case, which is why the names have no spaces.
INSTANTIATE_TEST_SUITE_P(
    Launches, LaunchTaskTest,
    ::testing::Values(
        // Under a test host (any value, even an empty one) nothing starts and no introduction opens.
        Case{"TestHostFirstLaunch", {"XCTestConfigurationFilePath"}, false, true, {}, false},
        Case{"TestHostLaterLaunch", {"XCTestConfigurationFilePath"}, true, true, {}, false},
        // First launch: prompts are held before the introduction opens, then start-up runs.
        Case{"FirstLaunch", {}, false, true, {"hold", "introduction (held)", "start"}, true},
        // An introduction that cannot be shown would never release the hold.
        Case{"FirstLaunchWithoutIntroduction",
             {},
             false,
             false,
             {"hold", "introduction (held)", "release", "start"},
             false},
        // Later launches start at once.
        Case{"LaterLaunch", {}, true, true, {"start"}, false},
        Case{"OtherVariablesDoNotGuard", {"XCTestBundlePath"}, true, true, {"start"}, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
