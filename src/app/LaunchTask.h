#pragma once

#include "runtime/Task.h"

#include <functional>
#include <memory>
#include <string>

namespace corvane {
class AppServices;
}

namespace corvane::app {

// What the launch task reads and does, handed in by the app (and by tests, which must not change the
// process environment).
struct LaunchSteps {
    // Whether the process environment holds the variable (with any value).
    std::function<bool(const std::string& name)> hasEnvironmentVariable;
    std::function<bool()> hasSeenIntroduction;
    std::function<void(bool)> setHoldsVolumePrompts;
    // Opens the introduction window; false when it could not be shown.
    std::function<bool()> openIntroduction;
    // The coordinator's start-up, given the settings store.
    std::function<runtime::Task<void>()> start;
};

// Set by a test host: the app then starts nothing and shows no introduction.
inline constexpr const char* kTestHostVariable = "XCTestConfigurationFilePath";

// The single place where the background services start. Under a test host it ends at once. On a first
// launch new-volume prompts are held before the introduction opens, so that none shows over the tour;
// the tour releases them when it goes away. An introduction that cannot be shown would never release
// them, so then they are released at once.
runtime::Task<void> startServices(LaunchSteps steps);

// The orderly stop before the coordinator is released: the loops of the coordinator end, the engine's
// actors stop taking new work and finish what they hold, keep-alive stops, and the volume monitor's
// event streams finish, so that nothing holds the coordinator any more. A failure is logged.
runtime::Task<void> stopServices(std::shared_ptr<AppServices> services);

} // namespace corvane::app
