/*
 * Stands in front of the plain file system so that paths under GVfs's FUSE root, or inside a
 * tracked share, never go through FUSE synchronously. Plain calls answer such paths from
 * GvfsVolumes alone or refuse them, and every other path goes to plain_. Share directories are
 * listed asynchronously through GIO with the share's own URI, each listing bounded by a Deadline
 * on listingBound_. When GIO sends the call to a backend that has left the bus, answersListing
 * asks the backend now registered with GVfs's mount tracker for the share's root.
 */
#include "platform/linux/gio/GioSupport.h"

#include "base/Log.h"
#include "platform/linux/gio/GvfsFileSystem.h"
#include "runtime/Resumer.h"
#include "runtime/Wait.h"

#include <algorithm>
#include <sys/stat.h>
#include <utility>

namespace corvane::platform {

GvfsFileSystem::GvfsFileSystem(runtime::Scheduler& scheduler, GvfsVolumes& volumes,
                               runtime::Duration listingBound)
    : scheduler_(scheduler), volumes_(volumes), listingBound_(listingBound) {}

bool GvfsFileSystem::isGvfs(const std::string& path) const {
    // Either test alone makes a path GVfs.
    return volumes_.isUnderFuseRoot(path) || volumes_.shareHolding(path).has_value();
}

std::optional<FileSystem::Stat> GvfsFileSystem::lstat(const std::string& path) const {
    if (!isGvfs(path))
        return plain_.lstat(path);
    // Under the FUSE root but held by no known share: reported absent rather than looked up
    // through FUSE. Every path a share holds, files included, gets the directory answer below
    // without asking the server.
    if (!volumes_.shareHolding(path))
        return std::nullopt;
    // gvfsd-fuse shows everything as its user's.
    return Stat{mode_t(S_IFDIR | 0700), plain_.currentUserId()};
}

std::optional<std::string> GvfsFileSystem::readRegularFile(const std::string& path,
                                                           std::size_t maxBytes) const {
    if (isGvfs(path))
        return std::nullopt;
    return plain_.readRegularFile(path, maxBytes);
}

uid_t GvfsFileSystem::currentUserId() const {
    return plain_.currentUserId();
}

std::optional<std::string> GvfsFileSystem::mountOnName(const std::string& path) const {
    if (!isGvfs(path))
        return plain_.mountOnName(path);
    // Inside a share, the mount name is the share's folder; under the FUSE root with no share,
    // there is none.
    auto share = volumes_.shareHolding(path);
    if (!share)
        return std::nullopt;
    return share->localPath;
}

bool GvfsFileSystem::chmod(const std::string& path, mode_t mode) {
    if (isGvfs(path))
        return false;
    return plain_.chmod(path, mode);
}

std::optional<std::vector<std::string>> GvfsFileSystem::contentsOfDirectory(const std::string& path) const {
    // A synchronous listing of a share could hang its caller; shares are listed with listDirectory.
    if (isGvfs(path))
        return std::nullopt;
    return plain_.contentsOfDirectory(path);
}

bool GvfsFileSystem::fileExists(const std::string& path) const {
    if (!isGvfs(path))
        return plain_.fileExists(path);
    // Below a share's folder only the share itself can be vouched for without asking the server.
    return volumes_.shareHolding(path).has_value();
}

namespace {

const log::Logger& logger() {
    static const log::Logger instance("GVfs");
    return instance;
}

struct Listing {
    gio::Ref<GFileEnumerator> enumerator;
    // Not owned: listDirectory and answersListing keep it alive across the awaited listing.
    GCancellable* cancellable = nullptr;
    std::vector<std::string> names;
    // Set only by a failure matching G_DBUS_ERROR_SERVICE_UNKNOWN, the D-Bus name the call went to
    // being off the bus; answersListing then tries the current backend.
    bool backendGone = false;
    std::optional<runtime::Resumer<std::pair<std::optional<std::vector<std::string>>, bool>>> resumer;

    // Ends the listing once: resumes the waiting coroutine with the names and false, or with none
    // and backendGone. It then frees this heap object and its enumerator.
    void finish(bool ok) {
        if (ok)
            resumer->resume({std::move(names), false});
        else
            resumer->resume({std::nullopt, backendGone});
        delete this;
    }
    void failed(const GError* error) {
        backendGone = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN);
        finish(false);
    }
    void nextBatch() {
        // Each batch of up to 64 comes back to onFiles, which asks for the next.
        g_file_enumerator_next_files_async(enumerator.get(), 64, G_PRIORITY_DEFAULT, cancellable,
                                           &Listing::onFiles, this);
    }
    static void onEnumerator(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Listing*>(data);
        GError* raw = nullptr;
        self->enumerator.reset(g_file_enumerate_children_finish(G_FILE(source), result, &raw));
        gio::Error error(raw);
        if (!self->enumerator)
            return self->failed(error.get());
        self->nextBatch();
    }
    static void onFiles(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Listing*>(data);
        GError* raw = nullptr;
        GList* files = g_file_enumerator_next_files_finish(G_FILE_ENUMERATOR(source), result, &raw);
        gio::Error error(raw);
        if (error)
            return self->failed(error.get());
        // An empty batch without error is the end of the directory: 130 entries finish after
        // batches of 64, 64 and 2 and then an empty one.
        if (!files)
            return self->finish(true);
        for (GList* item = files; item; item = item->next)
            self->names.emplace_back(g_file_info_get_name(G_FILE_INFO(item->data)));
        g_list_free_full(files, g_object_unref);
        self->nextBatch();
    }
};

// Asks the backend that GVfs's mount tracker names for the share at `folder` now, on the session bus
// and past GIO's client, for the share's root: it answers once it has reached the server.
runtime::Task<bool> rootAnswers(runtime::Scheduler* scheduler, std::string folder, std::string uri,
                                runtime::Duration bound, gio::Ref<GCancellable> cancellable) {
    // The tracker's table, not GIO's, names the backend serving `folder` now; no answer, or no
    // entry for the folder, is a failure.
    auto tracked = co_await gio::trackedMounts(scheduler, bound, cancellable.get());
    if (!tracked)
        co_return false;
    auto mount = std::find_if(tracked->begin(), tracked->end(),
                              [&](const gio::TrackedMount& m) { return m.folder == folder; });
    if (mount == tracked->end())
        co_return false;
    // org.gtk.vfs.Mount.QueryInfo(path, attributes, flags, uri) -> a(suv)
    GVariant* reply = co_await gio::callSessionBus(
        scheduler, mount->backend.c_str(), mount->object.c_str(), "org.gtk.vfs.Mount", "QueryInfo",
        g_variant_new("(@aysus)", g_variant_new_bytestring("/"), G_FILE_ATTRIBUTE_STANDARD_NAME, 0u,
                      uri.c_str()),
        G_VARIANT_TYPE("(a(suv))"), bound, cancellable.get());
    // Only the reply's arrival matters (the backend reached the server for the root), so it is
    // unrefed unread.
    if (!reply)
        co_return false;
    g_variant_unref(reply);
    co_return true;
}

} // namespace

runtime::Task<GvfsFileSystem::Listed> GvfsFileSystem::listShare(std::string path, GCancellable* cancellable) {
    // The share's own URL reaches gvfsd-smb over D-Bus, never through FUSE. (A GIO file made from a
    // path under the FUSE root would ask GVfs which share holds it, synchronously, on this thread.)
    auto share = volumes_.shareHolding(path);
    if (!share)
        co_return Listed{};
    std::string uri = share->remountURL;
    if (path.size() > share->localPath.size())
        uri += gio::takeString(g_uri_escape_string(path.c_str() + share->localPath.size(), "/", TRUE));
    gio::Ref<GFile> file(g_file_new_for_uri(uri.c_str()));
    using Outcome = std::pair<std::optional<std::vector<std::string>>, bool>;
    // Handed to withResumer: the heap Listing carries the resumer through GIO's callbacks and
    // frees itself once it has resumed the coroutine.
    auto start = [&](runtime::Resumer<Outcome> resumer) {
        auto* listing = new Listing;
        listing->cancellable = cancellable;
        listing->resumer.emplace(std::move(resumer));
        g_file_enumerate_children_async(file.get(), G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NONE,
                                        G_PRIORITY_DEFAULT, cancellable, &Listing::onEnumerator, listing);
    };
    Outcome outcome = co_await runtime::withResumer<Outcome>(start);
    co_return Listed{std::move(outcome.first), outcome.second};
}

runtime::Task<std::optional<std::vector<std::string>>> GvfsFileSystem::listDirectory(std::string path) {
    if (!isGvfs(path))
        co_return co_await plain_.listDirectory(path);
    co_await runtime::hopTo(scheduler_.mainExecutor());
    gio::Ref<GCancellable> cancellable(g_cancellable_new());
    // Cancels the listing once listingBound_ passes, so a hung share yields no names.
    gio::Deadline deadline(scheduler_, cancellable.get(), listingBound_);
    Listed listed = co_await listShare(path, cancellable.get());
    co_return std::move(listed.names);
}

runtime::Task<bool> GvfsFileSystem::answersListing(std::string path) {
    if (!isGvfs(path))
        co_return (co_await plain_.listDirectory(path)).has_value();
    co_await runtime::hopTo(scheduler_.mainExecutor());
    gio::Ref<GCancellable> cancellable(g_cancellable_new());
    gio::Deadline deadline(scheduler_, cancellable.get(), listingBound_);
    Listed listed = co_await listShare(path, cancellable.get());
    if (listed.names) {
        // A success forgets the path, so a later stale routing is logged again.
        staleRoutingLogged_.erase(path);
        co_return true;
    }
    auto share = volumes_.shareAt(path);
    // A second attempt is made only when the backend had vanished, the path has a share and the
    // bound has not already cancelled this listing.
    if (!listed.backendGone || !share || deadline.fired())
        co_return false;
    // Says nothing of the server: GIO sent the call to a backend that has ended.
    if (staleRoutingLogged_.insert(path).second)
        logger().log("GIO still sends the calls for %s to an ended GVfs backend: asking the backend that "
                     "serves it now",
                     path);
    // Uses the same cancellable, with its own reference for the coroutine, so the still-armed
    // deadline ends this query too; the result is true only when the current backend answers for
    // the share's root.
    const bool answered = co_await rootAnswers(&scheduler_, share->localPath, share->remountURL,
                                               listingBound_, gio::retain(cancellable.get()));
    co_return answered;
}

} // namespace corvane::platform
