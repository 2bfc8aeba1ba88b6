#pragma once

#include "runtime/Task.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// Runs a program with an argument vector (never through a shell) and waits until it exits. Called on
// any thread; suspends its caller while the program runs, never blocks it.
class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;
    // The exit status; none, at once, when the program could not be launched.
    virtual runtime::Task<std::optional<int>> launchAndWait(std::string executable,
                                                            std::vector<std::string> arguments) = 0;
};

} // namespace corvane::platform
