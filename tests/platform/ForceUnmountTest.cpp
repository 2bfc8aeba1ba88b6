/*
 * Checks that the forced-unmount command from `linuxForceUnmountCommand` reads a path that starts
 * with a dash as a path and not as an option. `runForceUnmount` builds an argument vector in a
 * fixed order: the executable, then the command's leading arguments, then the path. It runs that
 * vector in a forked child whose output goes to /dev/null, and waits for the child. `isMountPoint`
 * compares device numbers to decide whether a folder has something mounted on it. The test mounts
 * two tmpfs volumes in a private mount namespace, runs the command on "-a" and then on one real
 * mount point, and compares the report string it builds.
 */
#include "platform/linux/LinuxForceUnmount.h"
#include "support/PrivateMountNamespace.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// Runs the forced-unmount command on `path` from `folder`, as the engine does (an argument vector,
// the path last), and waits for it.
void runForceUnmount(const platform::ForceUnmountCommand& command, const std::string& path,
                     const std::string& folder) {
    std::vector<std::string> arguments{command.executable};
    arguments.insert(arguments.end(), command.leadingArguments.begin(), command.leadingArguments.end());
    arguments.push_back(path);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    // `execv` needs the argument array to end with a null pointer; the `char*` entries point into
    // `arguments`, which outlives the call.
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::dup2(quiet, STDERR_FILENO);
        // The child runs inside `folder`, so a relative path such as "-a" names an entry there. If
        // `chdir` fails, the child never runs the command and exits with 127.
        if (::chdir(folder.c_str()) == 0)
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A failed `fork` returns -1, and then there is no child to wait for.
    if (child > 0)
        ::waitpid(child, &status, 0);
}

// A folder is a mount point when it and its "/.." are on different devices. A failed stat of
// either gives false, and so does "/", whose "/.." is itself.
bool isMountPoint(const std::string& path) {
    struct stat self {
    }, parent{};
    // For example, a tmpfs on root/kept has its own `st_dev`, which differs from root's, so the
    // result is true.
    return ::stat(path.c_str(), &self) == 0 && ::stat((path + "/..").c_str(), &parent) == 0 &&
           self.st_dev != parent.st_dev;
}

// "-a" after the options would unmount every volume: the command ends its options before the path.
TEST(LinuxForceUnmount, APathThatLooksLikeAnOptionIsTakenAsAPath) {
    const auto command = platform::linuxForceUnmountCommand();
    if (::access(command.executable.c_str(), X_OK) != 0)
        GTEST_SKIP() << command.executable << " is not on this machine";
    test::TempFolder root;
    const std::string kept = (root / "kept").string();
    const std::string dropped = (root / "dropped").string();
    fs::create_directory(kept);
    fs::create_directory(dropped);

    auto body = [&]() -> std::string {
        for (const auto& point : {kept, dropped})
            if (::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") != 0)
                return "mount failed";
        if (!isMountPoint(kept) || !isMountPoint(dropped))
            return "not mounted";
        // If "-a" were read as an option, both tmpfs volumes would disappear and the report would
        // begin "unmounted by -a".
        runForceUnmount(command, "-a", root.path().string());
        std::string report = isMountPoint(kept) && isMountPoint(dropped) ? "kept" : "unmounted by -a";
        // The second run checks that the command still removes a real mount when it is given a
        // plain path.
        runForceUnmount(command, dropped, root.path().string());
        report += isMountPoint(dropped) ? ", not forced off" : ", forced off";
        return report;
    };
    std::string skipReason;
    // An empty result means the body could not run in a namespace, and `skipReason` says why.
    auto report = test::inPrivateMountNamespace(body, skipReason, /*rootInside*/ true);
    if (!report)
        GTEST_SKIP() << skipReason << ": the forced unmount is not run";
    EXPECT_EQ(*report, "kept, forced off");
}

} // namespace
