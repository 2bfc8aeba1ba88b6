#include "platform/linux/gio/GioSupport.h"

#include "platform/Log.h"
#include "platform/linux/gio/GvfsForceUnmounter.h"
#include "runtime/Continuation.h"
#include "runtime/Wait.h"

#include <csignal>
#include <sys/types.h>

namespace corvane::platform {

namespace {

const log::Logger& logger() {
    static const log::Logger instance("GVfs");
    return instance;
}

// Calls a D-Bus method on the session bus; the reply, or null.
runtime::Task<GVariant*> call(runtime::Scheduler* scheduler, const char* destination, const char* object,
                              const char* interface, const char* method, GVariant* parameters,
                              const GVariantType* replyType) {
    co_await runtime::hopTo(scheduler->mainExecutor());
    GError* raw = nullptr;
    gio::Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    gio::Error error(raw);
    if (!bus) {
        g_variant_unref(g_variant_ref_sink(parameters));
        co_return nullptr;
    }
    auto start = [&](runtime::Resumer<GVariant*> resumer) {
        auto* box = new runtime::Resumer<GVariant*>(std::move(resumer));
        g_dbus_connection_call(
            bus.get(), destination, object, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE,
            2000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<runtime::Resumer<GVariant*>> box(
                    static_cast<runtime::Resumer<GVariant*>*>(data));
                GError* raw = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
                gio::Error error(raw);
                box->resume(reply);
            },
            box);
    };
    GVariant* reply = co_await runtime::withResumer<GVariant*>(start);
    co_return reply;
}

// The bus name of the backend that serves the share whose FUSE folder is `path`.
runtime::Task<std::optional<std::string>> backendOf(runtime::Scheduler* scheduler, std::string path) {
    // ListMounts2 -> a(sossssssbay(aya{sv})ay): bus name, object, names and icons, visibility, FUSE
    // folder, mount spec, default location.
    GVariant* reply = co_await call(scheduler, "org.gtk.vfs.Daemon", "/org/gtk/vfs/mounttracker",
                                    "org.gtk.vfs.MountTracker", "ListMounts2", g_variant_new("(b)", FALSE),
                                    G_VARIANT_TYPE("(a(sossssssbay(aya{sv})ay))"));
    if (!reply)
        co_return std::nullopt;
    std::optional<std::string> found;
    GVariant* mounts = g_variant_get_child_value(reply, 0);
    for (gsize i = 0, n = g_variant_n_children(mounts); i < n && !found; ++i) {
        GVariant* mount = g_variant_get_child_value(mounts, i);
        GVariant* name = g_variant_get_child_value(mount, 0);
        GVariant* folder = g_variant_get_child_value(mount, 9);
        if (path == g_variant_get_bytestring(folder))
            found = g_variant_get_string(name, nullptr);
        g_variant_unref(folder);
        g_variant_unref(name);
        g_variant_unref(mount);
    }
    g_variant_unref(mounts);
    g_variant_unref(reply);
    co_return found;
}

runtime::Task<std::optional<pid_t>> processOf(runtime::Scheduler* scheduler, std::string busName) {
    GVariant* reply = co_await call(scheduler, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                    g_variant_new("(s)", busName.c_str()), G_VARIANT_TYPE("(u)"));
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
