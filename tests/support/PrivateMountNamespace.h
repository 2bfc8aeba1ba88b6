#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::test {

// Runs `body` in a child process with a private mount namespace (a private user namespace too when
// not root), so that its mounts never reach the machine, and returns what it wrote; none, with the
// reason in `skipReason`, when this machine gives no such namespace. With `rootInside`, a user who is
// not root becomes root of the user namespace (as programs it starts then need to be), else keeps
// the same ids inside as outside.
inline std::optional<std::string> inPrivateMountNamespace(const std::function<std::string()>& body,
                                                          std::string& skipReason, bool rootInside = false) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        skipReason = "no pipe";
        return std::nullopt;
    }
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    pid_t child = ::fork();
    if (child < 0) {
        skipReason = "no fork";
        return std::nullopt;
    }
    if (child == 0) {
        ::close(channel[0]);
        auto writeFile = [](const char* path, const std::string& text) {
            std::ofstream out(path);
            out << text;
            out.flush();
            return bool(out);
        };
        bool entered = false;
        if (uid == 0) {
            entered = ::unshare(CLONE_NEWNS) == 0;
        } else {
            const std::string uidInside = rootInside ? "0" : std::to_string(uid);
            const std::string gidInside = rootInside ? "0" : std::to_string(gid);
            entered = ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                      writeFile("/proc/self/uid_map", uidInside + " " + std::to_string(uid) + " 1") &&
                      writeFile("/proc/self/setgroups", "deny") &&
                      writeFile("/proc/self/gid_map", gidInside + " " + std::to_string(gid) + " 1");
        }
        if (!entered || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(77);
        std::string out = body();
        const char* data = out.data();
        std::size_t left = out.size();
        while (left > 0) {
            ssize_t written = ::write(channel[1], data, left);
            if (written <= 0)
                ::_exit(1);
            data += written;
            left -= std::size_t(written);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        out.append(buffer, std::size_t(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        skipReason = uid == 0
                         ? "no private mount namespace here"
                         : "no private user and mount namespace here (unprivileged user namespaces off?)";
        return std::nullopt;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process failed";
    return out;
}

} // namespace corvane::test
