#pragma once

#include "platform/VolumeCatalog.h"
#include "runtime/Scheduler.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GMount GMount;

namespace corvane::platform {

// The SMB shares that GVfs has mounted, from GIO's volume monitor: each share's URL, its folder under
// GVfs's FUSE root (as GVfs's mount tracker gives it) and its share name. The kernel's mount table
// cannot list them (one FUSE mount holds every GVfs share). A share mounted later joins the table once
// the tracker has answered, a moment after GIO reports it. Created and destroyed on the main thread,
// whose event loop runs GLib's main context; the table itself can be read from any thread.
class GvfsVolumes final : public VolumeCatalog {
  public:
    struct Share {
        // The URL to mount the share again, in one form: GIO's, without a trailing slash.
        std::string remountURL;
        // The share's FUSE folder.
        std::string localPath;
        std::string name;
    };
    enum class Change { mounted, unmounted };
    using Listener = std::function<void(Change change, const std::string& localPath)>;

    explicit GvfsVolumes(runtime::Scheduler& scheduler);
    ~GvfsVolumes() override;
    GvfsVolumes(const GvfsVolumes&) = delete;
    GvfsVolumes& operator=(const GvfsVolumes&) = delete;

    // ---- VolumeCatalog: file URLs of the share folders; their type reads "smbfs".
    std::optional<std::vector<Url>> mountedVolumeURLs() const override;
    std::optional<std::string> volumeTypeName(const Url& volumeURL) const override;
    std::optional<std::string> volumeName(const Url& volumeURL) const override;
    std::optional<Url> volumeURLForRemounting(const Url& volumeURL) const override;

    // The table as of the last mount event; any thread.
    std::vector<Share> shares() const;
    std::optional<Share> shareAt(const std::string& localPath) const;
    // The share whose folder is `path` or holds it.
    std::optional<Share> shareHolding(const std::string& path) const;
    // The folder under which GVfs shows its shares; the paths below it are answered from the table.
    const std::string& fuseRoot() const;
    bool isUnderFuseRoot(const std::string& path) const;

    // The share name a GVfs URI names ("smb://nas/Media" → "Media"): the first component of its path,
    // unescaped, each byte that is not UTF-8 shown as U+FFFD; "" when the URI names no share.
    static std::string shareNameOf(const std::string& uri);

    // Main thread: the GIO mount whose folder is `localPath`, with a reference for the caller; null
    // when there is none.
    GMount* copyMount(const std::string& localPath) const;
    // Main thread: the one listener, called on the main executor after each change of the table. The
    // workspace sets it and hands each change on to its own observers.
    void setListener(Listener listener);
    // Main thread: takes the share at `localPath` off the table as unmounted, for good. For a share that
    // GVfs no longer serves while GIO's monitor still lists it (its backend ended while GVfs's daemon was
    // away, so no one told the monitor); a later mount of the same URL is a new mount and is listed.
    void forget(const std::string& localPath);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace corvane::platform
