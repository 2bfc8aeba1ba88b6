/*
 * Starts a program with posix_spawn and lets a coroutine await its end: the spawn happens on the
 * caller's thread, and only the blocking waitpid runs in the background, its result folded into
 * one exit code.
 */
#include "platform/linux/PosixProcessLauncher.h"

#include "runtime/Spawn.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace corvane::platform {

namespace {
// The executable's path is also argv[0], and the array ends with the null entry posix_spawn needs.
// posix_spawn does not search PATH, so `executable` must be a path.
std::optional<pid_t> launch(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    return pid;
}

// Retries waitpid when a signal interrupts it; any other failure gives -1. A program killed by a
// signal gives 128 plus the signal's number: SIGKILL (9) gives 137.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
} // namespace

runtime::Task<std::optional<int>> PosixProcessLauncher::launchAndWait(std::string executable,
                                                                      std::vector<std::string> arguments) {
    // A program that cannot be launched is reported at once, without a trip to the background.
    auto pid = launch(executable, arguments);
    if (!pid)
        co_return std::nullopt;
    auto wait = [pid = *pid] { return waitFor(pid); };
    co_return co_await runtime::callInBackground(runtime::Priority::userInitiated, std::move(wait));
}

} // namespace corvane::platform
