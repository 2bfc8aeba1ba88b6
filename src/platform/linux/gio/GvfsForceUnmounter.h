#pragma once

#include "platform/ForceUnmounter.h"
#include "platform/linux/gio/GioWorkspace.h"
#include "platform/linux/gio/GvfsVolumes.h"
#include "runtime/Scheduler.h"

#include <chrono>

namespace corvane::platform {

// The forced unmount of a GVfs share: GIO's unmount with the force flag, bounded; on a server that no
// longer answers that can take a minute, so when the bound passes the share's own backend process is
// ended (found through GVfs's mount tracker by the share's folder), which removes the mount at once.
// The FUSE root is never unmounted: that would cut off every share.
class GvfsForceUnmounter final : public ForceUnmounter {
  public:
    struct Bounds {
        runtime::Duration forcedUnmount = std::chrono::seconds(5);
        // How long to wait for the mount to leave the table once its backend has been ended.
        runtime::Duration removal = std::chrono::seconds(3);
    };

    GvfsForceUnmounter(runtime::Scheduler& scheduler, GvfsVolumes& volumes, GioWorkspace& workspace,
                       Bounds bounds);
    GvfsForceUnmounter(runtime::Scheduler& scheduler, GvfsVolumes& volumes, GioWorkspace& workspace)
        : GvfsForceUnmounter(scheduler, volumes, workspace, Bounds{}) {}

    runtime::Task<void> forceUnmount(std::string path) override;

  private:
    runtime::Scheduler& scheduler_;
    GvfsVolumes& volumes_;
    GioWorkspace& workspace_;
    Bounds bounds_;
};

} // namespace corvane::platform
