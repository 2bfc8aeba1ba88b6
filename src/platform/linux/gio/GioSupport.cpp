#include "platform/linux/gio/GioSupport.h"

#include "runtime/Resumer.h"
#include "runtime/Wait.h"

#include <chrono>

namespace corvane::platform::gio {

Deadline::Deadline(runtime::Scheduler& scheduler, GCancellable* cancellable, runtime::Duration bound)
    : scheduler_(scheduler),
      cancellable_(static_cast<GCancellable*>(g_object_ref(cancellable)), g_object_unref), bound_(bound) {
    rearm();
}

Deadline::~Deadline() {
    disarm();
}

void Deadline::disarm() {
    ++*arming_;
    if (timer_)
        scheduler_.clock().cancelTimer(*timer_);
    timer_.reset();
}

void Deadline::rearm() {
    disarm();
    auto cancellable = cancellable_;
    auto fired = fired_;
    auto arming = arming_;
    std::uint64_t current = *arming_;
    // The job runs on the main executor, where the operation it ends lives.
    timer_ = scheduler_.clock().scheduleAt(scheduler_.clock().now() + bound_, scheduler_.mainExecutor(),
                                           [cancellable, fired, arming, current] {
                                               if (*arming != current)
                                                   return;
                                               *fired = true;
                                               g_cancellable_cancel(cancellable.get());
                                           });
}

runtime::Task<GVariant*> callSessionBus(runtime::Scheduler* scheduler, const char* destination,
                                        const char* object, const char* interface, const char* method,
                                        GVariant* parameters, const GVariantType* replyType,
                                        runtime::Duration timeout, GCancellable* cancellable) {
    co_await runtime::hopTo(scheduler->mainExecutor());
    GError* raw = nullptr;
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    Error error(raw);
    if (!bus) {
        g_variant_unref(g_variant_ref_sink(parameters));
        co_return nullptr;
    }
    const int milliseconds = int(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
    auto start = [&](runtime::Resumer<GVariant*> resumer) {
        auto* box = new runtime::Resumer<GVariant*>(std::move(resumer));
        g_dbus_connection_call(
            bus.get(), destination, object, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE,
            milliseconds, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<runtime::Resumer<GVariant*>> box(
                    static_cast<runtime::Resumer<GVariant*>*>(data));
                GError* raw = nullptr;
                GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
                Error error(raw);
                box->resume(reply);
            },
            box);
    };
    GVariant* reply = co_await runtime::withResumer<GVariant*>(start);
    co_return reply;
}

runtime::Task<std::optional<std::vector<TrackedMount>>>
trackedMounts(runtime::Scheduler* scheduler, runtime::Duration timeout, GCancellable* cancellable) {
    // ListMounts2 -> a(sossssssbay(aya{sv})ay): bus name, object, names and icons, visibility, FUSE
    // folder, the keys that name the mount (type, server, share, user...), default location.
    GVariant* reply =
        co_await callSessionBus(scheduler, "org.gtk.vfs.Daemon", "/org/gtk/vfs/mounttracker",
                                "org.gtk.vfs.MountTracker", "ListMounts2", g_variant_new("(b)", FALSE),
                                G_VARIANT_TYPE("(a(sossssssbay(aya{sv})ay))"), timeout, cancellable);
    if (!reply)
        co_return std::nullopt;
    std::vector<TrackedMount> found;
    GVariant* mounts = g_variant_get_child_value(reply, 0);
    for (gsize i = 0, n = g_variant_n_children(mounts); i < n; ++i) {
        GVariant* mount = g_variant_get_child_value(mounts, i);
        GVariant* name = g_variant_get_child_value(mount, 0);
        GVariant* folder = g_variant_get_child_value(mount, 9);
        found.push_back({g_variant_get_string(name, nullptr), g_variant_get_bytestring(folder)});
        g_variant_unref(folder);
        g_variant_unref(name);
        g_variant_unref(mount);
    }
    g_variant_unref(mounts);
    g_variant_unref(reply);
    co_return found;
}

runtime::Task<bool> unmount(GMount* mount, GMountUnmountFlags flags, GCancellable* cancellable) {
    auto start = [mount, flags, cancellable](runtime::Resumer<bool> resumer) {
        auto* box = new runtime::Resumer<bool>(std::move(resumer));
        g_mount_unmount_with_operation(
            mount, flags, nullptr, cancellable,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<runtime::Resumer<bool>> box(static_cast<runtime::Resumer<bool>*>(data));
                GError* raw = nullptr;
                bool ok = g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &raw);
                Error error(raw);
                box->resume(ok);
            },
            box);
    };
    bool unmounted = co_await runtime::withResumer<bool>(start);
    co_return unmounted;
}

} // namespace corvane::platform::gio
