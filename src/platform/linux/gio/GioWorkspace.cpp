/*
 * Turns GvfsVolumes' mount changes into did-mount and did-unmount notifications, and runs the
 * observers registered for each notification name. unmountAndEject unmounts a share's GMount on
 * the main executor under a deadline. openURL asks the file manager over the session bus and falls
 * back to the desktop's URL opener.
 */
#include "platform/linux/gio/GioSupport.h"

#include "platform/linux/gio/GioWorkspace.h"
#include "runtime/Wait.h"

#include <vector>

namespace corvane::platform {

GioWorkspace::GioWorkspace(runtime::Scheduler& scheduler, GvfsVolumes& volumes)
    : scheduler_(scheduler), volumes_(volumes) {
    volumes_.setListener([this](GvfsVolumes::Change change, const std::string& path) {
        post({change == GvfsVolumes::Change::mounted ? NotificationName::didMount
                                                     : NotificationName::didUnmount,
              Url::fileURL(path, true), std::nullopt});
    });
}

void GioWorkspace::addObserver(NotificationName name, Observer observer) {
    std::lock_guard lock(mutex_);
    // A multimap keeps several observers per name, and those with equal names run in the order
    // they were added.
    observers_.emplace(name, std::move(observer));
}

void GioWorkspace::post(const Notification& notification) {
    // Observers are copied under the lock and run after it is released, so an observer may call
    // addObserver or post without deadlocking; one added meanwhile misses this notification.
    std::vector<Observer> chosen;
    {
        std::lock_guard lock(mutex_);
        auto [begin, end] = observers_.equal_range(notification.name);
        for (auto it = begin; it != end; ++it)
            chosen.push_back(it->second);
    }
    for (auto& observer : chosen)
        observer(notification);
}

runtime::Task<bool> GioWorkspace::unmountAndEject(Url volumeURL) {
    co_await runtime::hopTo(scheduler_.mainExecutor());
    std::string path = volumeURL.path();
    // The Ref takes over the reference copyMount returns; no mount at the path means nothing to
    // unmount.
    gio::Ref<GMount> mount(volumes_.copyMount(path));
    if (!mount)
        co_return false;
    // Posted before the unmount starts, whatever its outcome; any did-unmount comes through the
    // GvfsVolumes listener.
    post({NotificationName::willUnmount, Url::fileURL(path, true), std::nullopt});
    gio::Ref<GCancellable> cancellable(g_cancellable_new());
    // Lives across the await, so a daemon silent for kUnmountBound (10 s) gets the unmount
    // cancelled, which ends it as a failure.
    gio::Deadline deadline(scheduler_, cancellable.get(), kUnmountBound);
    // SMB shares cannot be ejected; unmounting is all there is.
    bool unmounted = co_await gio::unmount(mount.get(), G_MOUNT_UNMOUNT_NONE, cancellable.get());
    co_return unmounted;
}

namespace {
void openWithDesktopOpener(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            GError* raw = nullptr;
            g_app_info_launch_default_for_uri_finish(result, &raw);
            gio::Error error(raw);
        },
        nullptr);
}
} // namespace

bool GioWorkspace::openURL(const Url& url) {
    const std::string& uri = url.absoluteString();
    if (uri.empty())
        return false;
    GError* raw = nullptr;
    gio::Ref<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    gio::Error error(raw);
    if (!bus) {
        openWithDesktopOpener(uri);
        return true;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    // Heap copy for the capture-less C callback, which takes it back into a unique_ptr and hands
    // it to the desktop opener when ShowFolders fails or passes 5000 ms.
    auto* copy = new std::string(uri);
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowFolders", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> uri(static_cast<std::string*>(data));
            GError* raw = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw);
            gio::Error error(raw);
            if (reply)
                g_variant_unref(reply);
            else
                openWithDesktopOpener(*uri);
        },
        copy);
    return true;
}

} // namespace corvane::platform
