#pragma once

#include "platform/FileSystem.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The file-system calls on Linux. statfs has no mount-on name here: the mount point of the file system
// that holds a path is the longest mount point in /proc/self/mountinfo that contains it.
class LinuxFileSystem final : public FileSystem {
  public:
    std::optional<Stat> lstat(const std::string& path) const override;
    uid_t currentUserId() const override;
    std::optional<std::string> mountOnName(const std::string& path) const override;
    bool chmod(const std::string& path, mode_t mode) override;
    std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path) const override;
    runtime::Task<std::optional<std::vector<std::string>>> listDirectory(std::string path) override;
    bool fileExists(const std::string& path) const override;
    std::string homeDirectory() const override;
    std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) const override;
};

// The mount points listed in the text of a mountinfo file, with the kernel's octal escapes decoded.
std::vector<std::string> parseMountPoints(std::string_view mountinfo);
// "\040" and its kin back to the bytes they stand for.
std::string decodeMountInfoEscapes(std::string_view field);
// The longest of `mountPoints` that is `path` or one of its parent folders.
std::optional<std::string> longestMountPoint(const std::string& path,
                                             const std::vector<std::string>& mountPoints);

} // namespace corvane::platform
