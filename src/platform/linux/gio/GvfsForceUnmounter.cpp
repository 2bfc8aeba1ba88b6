#include "platform/linux/gio/GioSupport.h"

#include "base/Log.h"
#include "platform/linux/gio/GvfsForceUnmounter.h"
#include "runtime/Resumer.h"
#include "runtime/Wait.h"

#include <csignal>
#include <sys/types.h>

namespace corvane::platform {

namespace {

const log::Logger& logger() {
    static const log::Logger instance("GVfs");
    return instance;
}

// The D-Bus calls of a forced unmount: short, the session's own daemons answer them at once.
constexpr runtime::Duration kCallBound = std::chrono::seconds(2);

// The bus name of the backend that serves the share whose FUSE folder is `path`.
runtime::Task<std::optional<std::string>> backendOf(runtime::Scheduler* scheduler, std::string path) {
    auto mounts = co_await gio::trackedMounts(scheduler, kCallBound, nullptr);
    if (!mounts)
        co_return std::nullopt;
    for (const auto& mount : *mounts)
        if (mount.folder == path)
            co_return mount.backend;
    co_return std::nullopt;
}

runtime::Task<std::optional<pid_t>> processOf(runtime::Scheduler* scheduler, std::string busName) {
    GVariant* reply = co_await gio::callSessionBus(scheduler, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                                   g_variant_new("(s)", busName.c_str()),
                                                   G_VARIANT_TYPE("(u)"), kCallBound, nullptr);
    if (!reply)
        co_return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    if (pid <= 1)
        co_return std::nullopt;
    co_return pid_t(pid);
}

} // namespace

GvfsForceUnmounter::GvfsForceUnmounter(runtime::Scheduler& scheduler, GvfsVolumes& volumes,
                                       GioWorkspace& workspace, Bounds bounds)
    : scheduler_(scheduler), volumes_(volumes), workspace_(workspace), bounds_(bounds) {}

runtime::Task<void> GvfsForceUnmounter::forceUnmount(std::string path) {
    co_await runtime::hopTo(scheduler_.mainExecutor());
    gio::Ref<GMount> mount(volumes_.copyMount(path));
    if (!mount)
        co_return;
    workspace_.post({Workspace::NotificationName::willUnmount, Url::fileURL(path, true), std::nullopt});
    gio::Ref<GCancellable> cancellable(g_cancellable_new());
    gio::Deadline deadline(scheduler_, cancellable.get(), bounds_.forcedUnmount);
    bool unmounted = co_await gio::unmount(mount.get(), G_MOUNT_UNMOUNT_FORCE, cancellable.get());
    if (unmounted || !deadline.fired())
        co_return;

    // The backend is still waiting on the server; cancelling our request did not stop it.
    auto busName = co_await backendOf(&scheduler_, path);
    std::optional<pid_t> pid;
    if (busName)
        pid = co_await processOf(&scheduler_, *busName);
    if (!pid) {
        logger().error("forced unmount of %s timed out and its backend was not found", path);
        co_return;
    }
    logger().log("forced unmount of %s timed out, ending its backend (pid %d)", path, int(*pid));
    ::kill(*pid, SIGTERM);
    // The mount leaves the table a moment later; wait for that, so the caller sees the folder gone.
    const auto until = scheduler_.clock().now() + bounds_.removal;
    while (volumes_.shareAt(path) && scheduler_.clock().now() < until)
        co_await runtime::sleepFor(std::chrono::milliseconds(20));
}

} // namespace corvane::platform
