#pragma once

#include "platform/ProcessLauncher.h"

namespace corvane::platform {

// Launches programs with posix_spawn and an argument vector; waits for them off the caller's thread.
class PosixProcessLauncher final : public ProcessLauncher {
  public:
    runtime::Task<std::optional<int>> launchAndWait(std::string executable,
                                                    std::vector<std::string> arguments) override;
};

} // namespace corvane::platform
