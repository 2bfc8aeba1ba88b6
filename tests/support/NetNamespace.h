#pragma once

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane::test {

// Runs `body` on a thread of its own inside a new, empty network namespace (only a loopback link,
// down). Sockets and programs started from that thread live in the namespace. Returns false, running
// nothing, when the machine does not allow it (it needs root).
inline bool inFreshNetworkNamespace(const std::function<void()>& body) {
    bool entered = false;
    std::thread thread([&] {
        if (::unshare(CLONE_NEWNET) != 0)
            return;
        entered = true;
        body();
    });
    thread.join();
    return entered;
}

// Runs a program with an argument vector from the calling thread (and so in its namespaces); true when
// it exited with 0.
inline bool runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace corvane::test
