#pragma once

#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/gio/GvfsVolumes.h"
#include "runtime/Scheduler.h"

#include <chrono>

namespace corvane::platform {

// The file system with GVfs shares in it. One FUSE request to a share whose server hangs blocks for
// 20 s and cannot be interrupted, so nothing under GVfs's FUSE root is ever touched with POSIX calls:
// existence, type and mount point come from the mount table (a share's folder exists exactly while
// the share is mounted, and the share is mounted on it), and the listing that keeps a connection
// alive is an asynchronous GIO enumeration that gives up at its bound. Every other path is the
// plain Linux file system.
class GvfsFileSystem final : public FileSystem {
  public:
    static constexpr runtime::Duration kListingBound = std::chrono::seconds(8);

    GvfsFileSystem(runtime::Scheduler& scheduler, GvfsVolumes& volumes,
                   runtime::Duration listingBound = kListingBound);

    std::optional<Stat> lstat(const std::string& path) const override;
    uid_t currentUserId() const override;
    std::optional<std::string> mountOnName(const std::string& path) const override;
    bool chmod(const std::string& path, mode_t mode) override;
    std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path) const override;
    runtime::Task<std::optional<std::vector<std::string>>> listDirectory(std::string path) override;
    bool fileExists(const std::string& path) const override;
    std::string homeDirectory() const override { return plain_.homeDirectory(); }
    // Never under the shares' root: a read of a hung share would block.
    std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) const override;

  private:
    bool isGvfs(const std::string& path) const;

    runtime::Scheduler& scheduler_;
    GvfsVolumes& volumes_;
    runtime::Duration listingBound_;
    LinuxFileSystem plain_;
};

} // namespace corvane::platform
