/*
 * Wraps the GIO and D-Bus calls used for mounting. A Deadline cancels a GCancellable once its
 * bound passes, and a generation counter turns off any timer job from an earlier arming. Three
 * entry points query the GVfs mount tracker with ListMounts2: a coroutine built on callSessionBus,
 * a callback form and a blocking form. All of them turn the reply into TrackedMount records
 * through parseTrackedMounts, and trackedShare then finds the record for an smb URI. Each
 * asynchronous call puts its resumer or callback in a heap box that the GLib completion callback
 * takes back with unique_ptr, so every box is freed exactly once.
 */
#include "platform/linux/gio/GioSupport.h"

#include "runtime/Resumer.h"
#include "runtime/Wait.h"

#include <chrono>
#include <memory>
#include <utility>

namespace corvane::platform::gio {

// Takes its own reference on the cancellable, so the timer job can still cancel it after the
// caller drops its own. Timing starts at construction.
Deadline::Deadline(runtime::Scheduler& scheduler, GCancellable* cancellable, runtime::Duration bound)
    : scheduler_(scheduler),
      cancellable_(static_cast<GCancellable*>(g_object_ref(cancellable)), g_object_unref), bound_(bound) {
    rearm();
}

Deadline::~Deadline() {
    // The counter bump inside disarm means no job from this Deadline cancels anything after it is
    // destroyed.
    disarm();
}

void Deadline::disarm() {
    // Every disarm moves the generation on. Even a job already handed to the executor then
    // compares unequal and returns without cancelling.
    ++*arming_;
    if (timer_)
        scheduler_.clock().cancelTimer(*timer_);
    timer_.reset();
}

void Deadline::rearm() {
    disarm();
    // The job captures copies, not this, so it never reaches back into a Deadline that may be
    // gone.
    auto cancellable = cancellable_;
    auto fired = fired_;
    auto arming = arming_;
    // Example: the disarm inside rearm moves the counter from 4 to 5, and the job remembers 5. A
    // later disarm or rearm makes it 6, so that job does nothing.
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
    // GDBus delivers the completion callback on the main context, which runs on the main executor.
    co_await runtime::hopTo(scheduler->mainExecutor());
    GError* raw = nullptr;
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    Error error(raw);
    if (!bus) {
        // On failure the parameters are never handed to GDBus. Sinking then unreffing frees a
        // floating variant that the call would otherwise have consumed.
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
                // The reply is null on any error, timeout or cancellation. When it is not null,
                // the caller owns it and must unref it.
                box->resume(reply);
            },
            box);
    };
    GVariant* reply = co_await runtime::withResumer<GVariant*>(start);
    co_return reply;
}

namespace {

// ListMounts2 -> a(sossssssbay(aya{sv})ay): bus name, object, names and icons, visibility, FUSE folder,
// the keys that name the mount (type, server, share, user...), default location.
constexpr const char* kListMountsReply = "(a(sossssssbay(aya{sv})ay))";

// Child 9 is the FUSE folder and child 10 the mount spec, whose child 1 is the key map. Each
// g_variant_get_child_value returns a new reference, which is why every child is unreffed below.
std::vector<TrackedMount> parseTrackedMounts(GVariant* reply) {
    std::vector<TrackedMount> found;
    GVariant* mounts = g_variant_get_child_value(reply, 0);
    for (gsize i = 0, n = g_variant_n_children(mounts); i < n; ++i) {
        GVariant* mount = g_variant_get_child_value(mounts, i);
        TrackedMount tracked;
        GVariant* name = g_variant_get_child_value(mount, 0);
        GVariant* object = g_variant_get_child_value(mount, 1);
        GVariant* folder = g_variant_get_child_value(mount, 9);
        GVariant* spec = g_variant_get_child_value(mount, 10);
        GVariant* keys = g_variant_get_child_value(spec, 1);
        tracked.backend = g_variant_get_string(name, nullptr);
        tracked.object = g_variant_get_string(object, nullptr);
        // Read as a bytestring, because a filesystem path need not be UTF-8.
        tracked.folder = g_variant_get_bytestring(folder);
        GVariantIter iter;
        g_variant_iter_init(&iter, keys);
        const char* key = nullptr;
        GVariant* value = nullptr;
        // "&s" borrows the key from the variant, while the value comes back as an owned reference,
        // released at 727. A value that is neither a string nor a bytestring leaves its key out of
        // spec.
        while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING))
                tracked.spec[key] = g_variant_get_bytestring(value);
            else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
                tracked.spec[key] = g_variant_get_string(value, nullptr);
            g_variant_unref(value);
        }
        found.push_back(std::move(tracked));
        g_variant_unref(keys);
        g_variant_unref(spec);
        g_variant_unref(folder);
        g_variant_unref(object);
        g_variant_unref(name);
        g_variant_unref(mount);
    }
    g_variant_unref(mounts);
    return found;
}

std::string unescaped(const char* text) {
    if (!text)
        return {};
    return takeString(g_uri_unescape_string(text, nullptr));
}

// Server and share names compare as GVfs keeps them: folded.
std::string folded(const std::string& text) {
    // Casefolding needs valid UTF-8. Other text falls back to ASCII lowercasing, so "SERVER" and
    // "server" still compare equal.
    return takeString(g_utf8_validate(text.data(), gssize(text.size()), nullptr)
                          ? g_utf8_casefold(text.data(), gssize(text.size()))
                          : g_ascii_strdown(text.data(), gssize(text.size())));
}

// Turns an IPv6 literal such as "[fe80::1]" into "fe80::1", so a bracketed URI host matches a
// server key in either form.
std::string withoutBrackets(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

} // namespace

runtime::Task<std::optional<std::vector<TrackedMount>>>
trackedMounts(runtime::Scheduler* scheduler, runtime::Duration timeout, GCancellable* cancellable) {
    GVariant* reply = co_await callSessionBus(
        scheduler, "org.gtk.vfs.Daemon", "/org/gtk/vfs/mounttracker", "org.gtk.vfs.MountTracker",
        "ListMounts2", g_variant_new("(b)", FALSE), G_VARIANT_TYPE(kListMountsReply), timeout, cancellable);
    if (!reply)
        co_return std::nullopt;
    auto found = parseTrackedMounts(reply);
    g_variant_unref(reply);
    co_return found;
}

// The answer always runs exactly once from the main loop. When the bus cannot be reached, an idle
// source delivers the nullopt instead of calling it inside this function.
void askTrackedMounts(runtime::Duration timeout, GCancellable* cancellable,
                      std::function<void(std::optional<std::vector<TrackedMount>>)> answer) {
    using Answer = std::function<void(std::optional<std::vector<TrackedMount>>)>;
    auto* box = new Answer(std::move(answer));
    GError* raw = nullptr;
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    Error error(raw);
    if (!bus) {
        // Still from the loop, as promised.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                std::unique_ptr<Answer> box(static_cast<Answer*>(data));
                (*box)(std::nullopt);
                return G_SOURCE_REMOVE;
            },
            box, nullptr);
        return;
    }
    const int milliseconds = int(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
    g_dbus_connection_call(
        bus.get(), "org.gtk.vfs.Daemon", "/org/gtk/vfs/mounttracker", "org.gtk.vfs.MountTracker",
        "ListMounts2", g_variant_new("(b)", FALSE), G_VARIANT_TYPE(kListMountsReply), G_DBUS_CALL_FLAGS_NONE,
        milliseconds, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Answer> box(static_cast<Answer*>(data));
            GError* raw = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
            Error error(raw);
            if (!reply) {
                (*box)(std::nullopt);
                return;
            }
            auto found = parseTrackedMounts(reply);
            g_variant_unref(reply);
            (*box)(std::move(found));
        },
        box);
}

// Blocks the calling thread for up to the timeout and cannot be cancelled. It gives nullopt when
// there is no bus or the call fails.
std::optional<std::vector<TrackedMount>> trackedMountsNow(runtime::Duration timeout) {
    GError* raw = nullptr;
    Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    Error error(raw);
    if (!bus)
        return std::nullopt;
    const int milliseconds = int(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
    GVariant* reply = g_dbus_connection_call_sync(
        bus.get(), "org.gtk.vfs.Daemon", "/org/gtk/vfs/mounttracker", "org.gtk.vfs.MountTracker",
        "ListMounts2", g_variant_new("(b)", FALSE), G_VARIANT_TYPE(kListMountsReply), G_DBUS_CALL_FLAGS_NONE,
        milliseconds, nullptr, &raw);
    Error callError(raw);
    if (!reply)
        return std::nullopt;
    auto found = parseTrackedMounts(reply);
    g_variant_unref(reply);
    return found;
}

// Returns a pointer into `mounts`, which is valid only while that vector lives unchanged.
// G_URI_FLAGS_ENCODED leaves percent escapes in place, and they are decoded explicitly below.
const TrackedMount* trackedShare(const std::vector<TrackedMount>& mounts, const std::string& uri) {
    char* rawUser = nullptr;
    char* rawHost = nullptr;
    char* rawPath = nullptr;
    gint port = -1;
    if (!g_uri_split(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr, &rawUser, &rawHost, &port, &rawPath, nullptr,
                     nullptr, nullptr))
        return nullptr;
    const std::string userInfo = unescaped(rawUser);
    const std::string server = folded(withoutBrackets(unescaped(rawHost)));
    std::string path = rawPath ? rawPath : "";
    g_free(rawUser);
    g_free(rawHost);
    g_free(rawPath);
    while (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    const std::string share = folded(unescaped(path.substr(0, path.find('/')).c_str()));
    // GIO writes the domain before the user: "domain;user".
    std::string domain;
    std::string user = userInfo;
    // "WORKGROUP;alice" gives domain "WORKGROUP" and user "alice". Without a semicolon the domain
    // stays empty and must match a mount with no domain key.
    if (auto semicolon = user.find(';'); semicolon != std::string::npos) {
        domain = user.substr(0, semicolon);
        user.erase(0, semicolon + 1);
    }
    const std::string portText = port > 0 ? std::to_string(port) : "";
    auto key = [](const TrackedMount& mount, const char* name) {
        auto it = mount.spec.find(name);
        return it == mount.spec.end() ? std::string() : it->second;
    };
    // Server and share compare folded, but user and domain compare byte for byte. The first record
    // that matches wins.
    for (const auto& mount : mounts)
        if (key(mount, "type") == "smb-share" && folded(withoutBrackets(key(mount, "server"))) == server &&
            folded(key(mount, "share")) == share && key(mount, "user") == user &&
            key(mount, "domain") == domain && key(mount, "port") == portText)
            return &mount;
    return nullptr;
}

// No mount operation is passed, so GIO cannot ask the user anything during the unmount. The result
// is false on any error, including cancellation.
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
