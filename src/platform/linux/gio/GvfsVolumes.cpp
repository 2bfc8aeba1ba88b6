#include "platform/linux/gio/GioSupport.h"

#include "base/Utf8.h"
#include "platform/linux/gio/GvfsVolumes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace corvane::platform {

struct GvfsVolumes::Impl {
    struct Entry {
        gio::Ref<GMount> mount;
        Share share;
    };

    runtime::Scheduler& scheduler;
    gio::Ref<GVolumeMonitor> monitor;
    std::vector<gulong> handlers;
    std::string fuseRoot;
    std::vector<Entry> entries; // main thread
    // Mounts taken off the table that GIO's monitor may still report; main thread.
    std::vector<gio::Ref<GMount>> forgotten;
    Listener listener; // main thread
    mutable std::mutex mutex;
    std::vector<Share> snapshot; // under mutex
    std::weak_ptr<Impl> self;

    explicit Impl(runtime::Scheduler& s) : scheduler(s) {}

    // A share's URL and name, from GIO's mount alone. Its folder is GVfs's mount tracker's answer, not
    // GIO's: g_file_get_path asks the tracker synchronously, on this thread, and GIO's client keeps the
    // backend it is told for every later call in this process; told while a backend is ending, it would
    // send every call for the share to the ended backend for good, a new mount's too.
    struct Described {
        std::string uri;
        std::string name;
    };
    static std::optional<Described> describe(GMount* mount) {
        gio::Ref<GFile> root(g_mount_get_root(mount));
        if (!root || !g_file_has_uri_scheme(root.get(), "smb"))
            return std::nullopt;
        std::string uri = gio::takeString(g_file_get_uri(root.get()));
        while (!uri.empty() && uri.back() == '/')
            uri.pop_back();
        Described described{uri, shareNameOf(uri)};
        if (described.name.empty())
            described.name = gio::takeString(g_mount_get_name(mount));
        return described;
    }
    // Without gvfs-fuse a share has no folder, and nothing in the system could reach it by path.
    static std::optional<Share> share(const Described& described,
                                      const std::optional<std::vector<gio::TrackedMount>>& tracked) {
        if (!tracked)
            return std::nullopt;
        const gio::TrackedMount* mount = gio::trackedShare(*tracked, described.uri);
        if (!mount || mount->folder.empty())
            return std::nullopt;
        return Share{described.uri, mount->folder, described.name};
    }

    // Mounts whose folder is being asked for, each with the number of its latest question; main thread.
    std::vector<std::pair<gio::Ref<GMount>, std::uint64_t>> asking;
    std::uint64_t questions = 0;
    gio::Ref<GCancellable> cancellable{g_cancellable_new()};

    // Asks the tracker for the mount's folder, then takes the mount in (or updates it) unless it was
    // removed meanwhile. A later question for the same mount supersedes this one. The answer comes
    // from GLib's loop and reaches the table only while it exists: it may come after the table has gone.
    void ask(GMount* mount, Described described) {
        const std::uint64_t question = ++questions;
        std::erase_if(asking, [&](const auto& entry) { return entry.first.get() == mount; });
        asking.emplace_back(gio::retain(mount), question);
        gio::askTrackedMounts(
            kTrackerBound, cancellable.get(),
            [weak = self, mount = std::shared_ptr<GMount>(gio::retain(mount).release(), gio::ObjectUnref()),
             described = std::move(described),
             question](std::optional<std::vector<gio::TrackedMount>> tracked) {
                if (auto impl = weak.lock())
                    impl->answered(mount.get(), described, question, tracked);
            });
    }
    void answered(GMount* mount, const Described& described, std::uint64_t question,
                  const std::optional<std::vector<gio::TrackedMount>>& tracked) {
        auto it = std::find_if(asking.begin(), asking.end(),
                               [&](const auto& entry) { return entry.first.get() == mount; });
        if (it == asking.end() || it->second != question)
            return;
        asking.erase(it);
        if (isForgotten(mount))
            return;
        if (auto found = share(described, tracked))
            take(mount, *found);
    }
    static constexpr runtime::Duration kTrackerBound = std::chrono::seconds(5);

    void publish() {
        std::vector<Share> shares;
        shares.reserve(entries.size());
        for (auto& entry : entries)
            shares.push_back(entry.share);
        std::lock_guard lock(mutex);
        snapshot = std::move(shares);
    }

    void notify(Change change, const std::string& path) {
        // Observers run as a job of their own on the main executor, not inside GLib's signal emission.
        auto weak = self;
        scheduler.mainExecutor().post([weak, change, path] {
            if (auto impl = weak.lock(); impl && impl->listener) {
                auto listener = impl->listener;
                listener(change, path);
            }
        });
    }

    bool isForgotten(GMount* mount) const {
        return std::any_of(forgotten.begin(), forgotten.end(),
                           [&](const gio::Ref<GMount>& m) { return m.get() == mount; });
    }

    void added(GMount* mount) {
        if (isForgotten(mount))
            return;
        if (auto described = describe(mount))
            ask(mount, std::move(*described));
    }

    // The mount with its folder: a new share, or a known one whose description changed.
    void take(GMount* mount, const Share& share) {
        auto known = std::find_if(entries.begin(), entries.end(),
                                  [&](const Entry& e) { return e.mount.get() == mount; });
        if (known != entries.end()) {
            known->share = share;
            publish();
            return;
        }
        auto same = [&](const Entry& e) { return e.share.localPath == share.localPath; };
        entries.erase(std::remove_if(entries.begin(), entries.end(), same), entries.end());
        entries.push_back({gio::retain(mount), share});
        publish();
        notify(Change::mounted, share.localPath);
    }

    void removed(GMount* mount) {
        std::erase_if(asking, [&](const auto& entry) { return entry.first.get() == mount; });
        // Off the table already; its folder may be a newer mount's now.
        if (isForgotten(mount)) {
            std::erase_if(forgotten, [&](const gio::Ref<GMount>& m) { return m.get() == mount; });
            return;
        }
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const Entry& e) { return e.mount.get() == mount; });
        // Another object for the same mount: known by its URL, which names one folder.
        if (it == entries.end())
            if (auto described = describe(mount))
                it = std::find_if(entries.begin(), entries.end(),
                                  [&](const Entry& e) { return e.share.remountURL == described->uri; });
        if (it == entries.end())
            return;
        std::string path = it->share.localPath;
        entries.erase(it);
        publish();
        notify(Change::unmounted, path);
    }

    void changed(GMount* mount) {
        if (isForgotten(mount))
            return;
        if (auto described = describe(mount))
            ask(mount, std::move(*described));
    }

    static void onAdded(GVolumeMonitor*, GMount* mount, gpointer data) {
        static_cast<Impl*>(data)->added(mount);
    }
    static void onRemoved(GVolumeMonitor*, GMount* mount, gpointer data) {
        static_cast<Impl*>(data)->removed(mount);
    }
    static void onChanged(GVolumeMonitor*, GMount* mount, gpointer data) {
        static_cast<Impl*>(data)->changed(mount);
    }

    std::optional<Share> find(const std::string& path) const {
        std::lock_guard lock(mutex);
        for (auto& share : snapshot)
            if (share.localPath == path)
                return share;
        return std::nullopt;
    }
};

std::string GvfsVolumes::shareNameOf(const std::string& uri) {
    // The first component of the URL's path.
    auto scheme = uri.find("://");
    if (scheme == std::string::npos)
        return {};
    auto slash = uri.find('/', scheme + 3);
    if (slash == std::string::npos)
        return {};
    std::string component = uri.substr(slash + 1);
    component = component.substr(0, component.find('/'));
    // GIO escapes the bytes of a name that is not UTF-8 ("caf%E9"); unescaped, they would make a name
    // that the stored list cannot keep as it is.
    return withReplacementCharacters(gio::takeString(g_uri_unescape_string(component.c_str(), nullptr)));
}

GvfsVolumes::GvfsVolumes(runtime::Scheduler& scheduler) : impl_(std::make_shared<Impl>(scheduler)) {
    impl_->self = impl_;
    gchar* root = g_build_filename(g_get_user_runtime_dir(), "gvfs", nullptr);
    impl_->fuseRoot = gio::takeString(root);
    impl_->monitor.reset(g_volume_monitor_get());
    auto* data = impl_.get();
    impl_->handlers = {
        g_signal_connect(impl_->monitor.get(), "mount-added", G_CALLBACK(&Impl::onAdded), data),
        g_signal_connect(impl_->monitor.get(), "mount-removed", G_CALLBACK(&Impl::onRemoved), data),
        g_signal_connect(impl_->monitor.get(), "mount-changed", G_CALLBACK(&Impl::onChanged), data),
    };
    // The table is whole when the constructor returns: the one question to the tracker waits for its
    // answer (as GIO's monitor, just made, waited for its own list of mounts).
    GList* mounts = g_volume_monitor_get_mounts(impl_->monitor.get());
    std::optional<std::vector<gio::TrackedMount>> tracked;
    for (GList* item = mounts; item; item = item->next) {
        auto* mount = static_cast<GMount*>(item->data);
        auto described = Impl::describe(mount);
        if (!described)
            continue;
        if (!tracked)
            tracked = gio::trackedMountsNow(Impl::kTrackerBound);
        if (auto share = Impl::share(*described, tracked))
            impl_->entries.push_back({gio::retain(mount), *share});
    }
    g_list_free_full(mounts, g_object_unref);
    impl_->publish();
}

GvfsVolumes::~GvfsVolumes() {
    for (gulong handler : impl_->handlers)
        g_signal_handler_disconnect(impl_->monitor.get(), handler);
    g_cancellable_cancel(impl_->cancellable.get());
}

std::optional<std::vector<Url>> GvfsVolumes::mountedVolumeURLs() const {
    std::vector<Url> urls;
    for (auto& share : shares())
        urls.push_back(Url::fileURL(share.localPath, true));
    return urls;
}

std::optional<std::string> GvfsVolumes::volumeTypeName(const Url& volumeURL) const {
    if (!impl_->find(volumeURL.path()))
        return std::nullopt;
    return std::string(kSMBVolumeTypeName);
}

std::optional<std::string> GvfsVolumes::volumeName(const Url& volumeURL) const {
    auto share = impl_->find(volumeURL.path());
    if (!share)
        return std::nullopt;
    return share->name;
}

std::optional<Url> GvfsVolumes::volumeURLForRemounting(const Url& volumeURL) const {
    auto share = impl_->find(volumeURL.path());
    if (!share)
        return std::nullopt;
    return Url::parse(share->remountURL);
}

std::vector<GvfsVolumes::Share> GvfsVolumes::shares() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->snapshot;
}

std::optional<GvfsVolumes::Share> GvfsVolumes::shareAt(const std::string& localPath) const {
    return impl_->find(localPath);
}

std::optional<GvfsVolumes::Share> GvfsVolumes::shareHolding(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    for (auto& share : impl_->snapshot) {
        const auto& folder = share.localPath;
        if (path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                               path[folder.size()] == '/'))
            return share;
    }
    return std::nullopt;
}

const std::string& GvfsVolumes::fuseRoot() const {
    return impl_->fuseRoot;
}

bool GvfsVolumes::isUnderFuseRoot(const std::string& path) const {
    const auto& root = impl_->fuseRoot;
    return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

GMount* GvfsVolumes::copyMount(const std::string& localPath) const {
    for (auto& entry : impl_->entries)
        if (entry.share.localPath == localPath)
            return static_cast<GMount*>(g_object_ref(entry.mount.get()));
    return nullptr;
}

void GvfsVolumes::setListener(Listener listener) {
    impl_->listener = std::move(listener);
}

void GvfsVolumes::forget(const std::string& localPath) {
    auto& entries = impl_->entries;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Impl::Entry& e) { return e.share.localPath == localPath; });
    if (it == entries.end())
        return;
    GMount* mount = it->mount.get();
    std::erase_if(impl_->asking, [&](const auto& entry) { return entry.first.get() == mount; });
    impl_->forgotten.push_back(std::move(it->mount));
    entries.erase(it);
    impl_->publish();
    // GIO keeps the ended backend in its cache and would send every later call for the share's URL
    // there, a new mount's too; unmounting the mount clears it (the call fails: the backend is gone).
    // The listener hears of the unmount once that is done, so that what they do next reaches a new mount.
    struct Forgetting {
        std::weak_ptr<Impl> impl;
        std::string path;
        gio::Ref<GCancellable> cancellable;
        std::unique_ptr<gio::Deadline> deadline;
    };
    auto* forgetting = new Forgetting{impl_, localPath, gio::Ref<GCancellable>(g_cancellable_new()), nullptr};
    // The backend is gone: the bus refuses the call at once. The bound is for the unforeseen.
    forgetting->deadline = std::make_unique<gio::Deadline>(impl_->scheduler, forgetting->cancellable.get(),
                                                           std::chrono::seconds(5));
    g_mount_unmount_with_operation(
        mount, G_MOUNT_UNMOUNT_FORCE, nullptr, forgetting->cancellable.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Forgetting> forgetting(static_cast<Forgetting*>(data));
            GError* raw = nullptr;
            g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &raw);
            gio::Error error(raw);
            if (auto impl = forgetting->impl.lock())
                impl->notify(Change::unmounted, forgetting->path);
        },
        forgetting);
}

} // namespace corvane::platform
