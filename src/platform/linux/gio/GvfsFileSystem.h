#pragma once

#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/gio/GvfsVolumes.h"
#include "runtime/Scheduler.h"

#include <chrono>
#include <set>
#include <string>

typedef struct _GCancellable GCancellable;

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
    // A share whose listing fails because GIO's client still sends its calls to a backend that has
    // ended (GVfs 1.50 keeps such a backend for good once it has been told of it) answers when the
    // backend that serves it now, asked directly, reaches its server, within the same bound.
    runtime::Task<bool> answersListing(std::string path) override;
    bool fileExists(const std::string& path) const override;
    std::string homeDirectory() const override { return plain_.homeDirectory(); }
    // Never under the shares' root: a read of a hung share would block.
    std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) const override;

  private:
    struct Listed {
        std::optional<std::vector<std::string>> names;
        // The call went to a backend that is no longer on the bus.
        bool backendGone = false;
    };
    bool isGvfs(const std::string& path) const;
    // Lists a share's folder through GIO until `cancellable` is cancelled; main thread.
    runtime::Task<Listed> listShare(std::string path, GCancellable* cancellable);

    runtime::Scheduler& scheduler_;
    GvfsVolumes& volumes_;
    runtime::Duration listingBound_;
    LinuxFileSystem plain_;
    // Shares whose stale routing has been logged since they last answered a listing; main thread.
    std::set<std::string> staleRoutingLogged_;
};

} // namespace corvane::platform
