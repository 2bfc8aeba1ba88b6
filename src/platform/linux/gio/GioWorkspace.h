#pragma once

#include "platform/Workspace.h"
#include "platform/linux/gio/GvfsVolumes.h"
#include "runtime/Scheduler.h"

#include <chrono>
#include <map>
#include <mutex>

namespace corvane::platform {

// The desktop workspace over GIO: did-mount and did-unmount from GVfs's mount events (posted on the
// main executor), will-unmount for the unmounts the app starts, unmounting a share through GIO, and
// opening folders in the file manager. A server that stopped or died sends no unmount: keep-alive is
// what notices it.
class GioWorkspace final : public Workspace {
  public:
    // A normal unmount fails at once on a hung server; the bound only guards against a daemon that
    // does not answer.
    static constexpr runtime::Duration kUnmountBound = std::chrono::seconds(10);

    GioWorkspace(runtime::Scheduler& scheduler, GvfsVolumes& volumes);

    void addObserver(NotificationName name, Observer observer) override;
    runtime::Task<bool> unmountAndEject(Url volumeURL) override;
    // The file manager shows the folder (over D-Bus); without one, the desktop's URL opener opens it.
    // True when the URL was handed on.
    bool openURL(const Url& url) override;

    // Runs the observers of a notification on the calling thread.
    void post(const Notification& notification);

  private:
    runtime::Scheduler& scheduler_;
    GvfsVolumes& volumes_;
    std::mutex mutex_;
    std::multimap<NotificationName, Observer> observers_;
};

} // namespace corvane::platform
