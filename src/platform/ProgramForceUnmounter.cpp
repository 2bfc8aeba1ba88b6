#include "platform/ProgramForceUnmounter.h"

#include <utility>

namespace corvane::platform {

ProgramForceUnmounter::ProgramForceUnmounter(ProcessLauncher& launcher, std::string executable,
                                             std::vector<std::string> leadingArguments)
    : launcher_(launcher), executable_(std::move(executable)),
      leadingArguments_(std::move(leadingArguments)) {}

runtime::Task<void> ProgramForceUnmounter::forceUnmount(std::string path) {
    // A mount point is an absolute path. Anything else could be read by the program as an option
    // ("-a": every volume), so it is refused whatever the program makes of its arguments.
    if (!path.starts_with('/'))
        co_return;
    std::vector<std::string> arguments = leadingArguments_;
    arguments.push_back(std::move(path));
    co_await launcher_.launchAndWait(executable_, std::move(arguments));
}

} // namespace corvane::platform
