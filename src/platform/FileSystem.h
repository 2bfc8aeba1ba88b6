#pragma once

#include "runtime/Task.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace corvane::platform {

// The file-system calls of the system: at the grain of the C library and the file manager. Called on
// any thread. The synchronous calls block for as long as the system takes: short on a local disk, long
// on a network share whose server hangs (the Linux adapter answers paths under GVfs's root from its
// table instead), so a path that may be on a share is looked at from a background executor.
// listDirectory and answersListing suspend their caller and never block it.
class FileSystem {
  public:
    struct Stat {
        mode_t mode = 0; // type bits and permissions, as st_mode
        uid_t owner = 0;
    };

    virtual ~FileSystem() = default;

    // lstat: a symbolic link is examined itself. None when the call fails.
    virtual std::optional<Stat> lstat(const std::string& path) const = 0;
    virtual uid_t currentUserId() const = 0;
    // The mount-on name of the file system that holds the path (statfs's f_mntonname), whole and byte for
    // byte: callers compare it with a path. None on failure.
    virtual std::optional<std::string> mountOnName(const std::string& path) const = 0;
    // chmod; false on failure.
    virtual bool chmod(const std::string& path, mode_t mode) = 0;
    // The names in a folder (the file manager's contents of directory); none when the listing fails.
    virtual std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path) const = 0;
    // The same listing where it may block for long (a share whose server stopped answering).
    virtual runtime::Task<std::optional<std::vector<std::string>>> listDirectory(std::string path) = 0;
    // Whether the folder answers a listing now (keep-alive's ping), where it may block for long. The
    // listing itself, unless the system has a better way to tell.
    virtual runtime::Task<bool> answersListing(std::string path) {
        co_return (co_await listDirectory(std::move(path))).has_value();
    }
    // The file manager's existence test (follows symbolic links).
    virtual bool fileExists(const std::string& path) const = 0;
    // The current user's home folder, as an absolute path.
    virtual std::string homeDirectory() const = 0;
    // The whole content of the regular file at `path` (symbolic links followed). None when it does not
    // exist, cannot be read, is anything but a regular file (a folder, a pipe, a device), or holds
    // more than `maxBytes` bytes. Never blocks on what is at the path.
    virtual std::optional<std::string> readRegularFile(const std::string& path,
                                                       std::size_t maxBytes) const = 0;
};

} // namespace corvane::platform
