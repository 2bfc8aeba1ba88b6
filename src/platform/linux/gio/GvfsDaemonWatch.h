#pragma once

#include "platform/linux/gio/GvfsVolumes.h"
#include "runtime/Scheduler.h"

#include <chrono>
#include <memory>

namespace corvane::platform {

// Keeps GVfs's daemon, gvfsd, running. When it dies, gvfsd-fuse ends with it and every share's folder
// goes; the shares' backends live on, so GIO still lists the shares and reaches them (keep-alive's
// listings succeed), and nothing in GIO starts gvfsd again. So when gvfsd leaves the session bus this
// starts it again (any call to it does: the bus starts it on demand); the backends then register their
// shares with it again and gvfsd-fuse brings their folders back. Each step is logged. A share whose
// backend ended while gvfsd was away never comes back, yet GIO's monitor goes on listing it: once the
// others are back and it is still missing after a bound, it is taken off the table as unmounted, so
// that the app sees it gone and can mount it again. Built and destroyed on the main thread.
class GvfsDaemonWatch final {
  public:
    struct Bounds {
        // How long the shares' folders may take to come back once gvfsd has answered.
        runtime::Duration foldersReturn = std::chrono::seconds(10);
        // How often the folders are looked for meanwhile.
        runtime::Duration look = std::chrono::milliseconds(100);
        // The call that starts gvfsd.
        runtime::Duration start = std::chrono::seconds(10);
        // The least time between two starts: a gvfsd that dies as soon as it starts is not started over
        // and over.
        runtime::Duration restartGap = std::chrono::seconds(10);
    };

    GvfsDaemonWatch(runtime::Scheduler& scheduler, GvfsVolumes& volumes, Bounds bounds);
    GvfsDaemonWatch(runtime::Scheduler& scheduler, GvfsVolumes& volumes)
        : GvfsDaemonWatch(scheduler, volumes, Bounds{}) {}
    ~GvfsDaemonWatch();
    GvfsDaemonWatch(const GvfsDaemonWatch&) = delete;
    GvfsDaemonWatch& operator=(const GvfsDaemonWatch&) = delete;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace corvane::platform
