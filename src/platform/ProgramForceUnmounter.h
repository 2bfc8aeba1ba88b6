#pragma once

#include "platform/ForceUnmounter.h"
#include "platform/ProcessLauncher.h"

#include <string>
#include <vector>

namespace corvane::platform {

// The forced unmount as a program to run: its path and the arguments that come before the mount path,
// which is always the last argument, its own (it never reaches a shell). A program that reads options
// ends its leading arguments with its end-of-options marker, so that no path is ever read as an
// option. Waits for the program to exit; returns at once when it cannot be launched, and launches
// nothing for a path that is not absolute.
class ProgramForceUnmounter final : public ForceUnmounter {
  public:
    ProgramForceUnmounter(ProcessLauncher& launcher, std::string executable,
                          std::vector<std::string> leadingArguments);

    runtime::Task<void> forceUnmount(std::string path) override;

  private:
    ProcessLauncher& launcher_;
    std::string executable_;
    std::vector<std::string> leadingArguments_;
};

} // namespace corvane::platform
