#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace corvane::test {

// Makes at `path` (in the test's own folder) a character device node of the kernel's zero device, for
// tests of what the code does with a device a link leads to. It is a node of the test's own: whatever
// the code under test does with it, even wrongly (writing through it, renaming a file over it), happens
// to that node and never to /dev/zero. Returns false with the reason in `skipReason` where no such node
// can be made (only root may make device nodes) or opened (a file system mounted without devices).
inline bool makeZeroDevice(const std::filesystem::path& path, std::string& skipReason) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) {
        skipReason = "no device node can be made in the test's folder (" + std::string(std::strerror(errno)) +
                     "; only root may)";
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        skipReason = "the device node made in the test's folder cannot be opened (" +
                     std::string(std::strerror(errno)) + "; a file system mounted without devices?)";
        ::unlink(path.c_str());
        return false;
    }
    ::close(fd);
    return true;
}

// Whether `path` (not followed) is still a character device node.
inline bool isCharacterDevice(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

} // namespace corvane::test
