#include "platform/linux/gio/GioSupport.h"

#include "platform/linux/gio/GvfsFileSystem.h"
#include "runtime/Resumer.h"
#include "runtime/Wait.h"

#include <sys/stat.h>

namespace corvane::platform {

GvfsFileSystem::GvfsFileSystem(runtime::Scheduler& scheduler, GvfsVolumes& volumes,
                               runtime::Duration listingBound)
    : scheduler_(scheduler), volumes_(volumes), listingBound_(listingBound) {}

bool GvfsFileSystem::isGvfs(const std::string& path) const {
    return volumes_.isUnderFuseRoot(path) || volumes_.shareHolding(path).has_value();
}

std::optional<FileSystem::Stat> GvfsFileSystem::lstat(const std::string& path) const {
    if (!isGvfs(path))
        return plain_.lstat(path);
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

struct Listing {
    gio::Ref<GFileEnumerator> enumerator;
    GCancellable* cancellable = nullptr;
    std::vector<std::string> names;
    std::optional<runtime::Resumer<std::optional<std::vector<std::string>>>> resumer;

    void finish(bool ok) {
        if (ok)
            resumer->resume(std::move(names));
        else
            resumer->resume(std::nullopt);
        delete this;
    }
    void nextBatch() {
        g_file_enumerator_next_files_async(enumerator.get(), 64, G_PRIORITY_DEFAULT, cancellable,
                                           &Listing::onFiles, this);
    }
    static void onEnumerator(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Listing*>(data);
        GError* raw = nullptr;
        self->enumerator.reset(g_file_enumerate_children_finish(G_FILE(source), result, &raw));
        gio::Error error(raw);
        if (!self->enumerator)
            return self->finish(false);
        self->nextBatch();
    }
    static void onFiles(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Listing*>(data);
        GError* raw = nullptr;
        GList* files = g_file_enumerator_next_files_finish(G_FILE_ENUMERATOR(source), result, &raw);
        gio::Error error(raw);
        if (error)
            return self->finish(false);
        if (!files)
            return self->finish(true);
        for (GList* item = files; item; item = item->next)
            self->names.emplace_back(g_file_info_get_name(G_FILE_INFO(item->data)));
        g_list_free_full(files, g_object_unref);
        self->nextBatch();
    }
};

} // namespace

runtime::Task<std::optional<std::vector<std::string>>> GvfsFileSystem::listDirectory(std::string path) {
    if (!isGvfs(path))
        co_return co_await plain_.listDirectory(path);
    co_await runtime::hopTo(scheduler_.mainExecutor());
    // The share's own URL reaches gvfsd-smb over D-Bus, never through FUSE.
    gio::Ref<GFile> file;
    if (auto share = volumes_.shareAt(path))
        file.reset(g_file_new_for_uri(share->remountURL.c_str()));
    else
        file.reset(g_file_new_for_path(path.c_str()));
    gio::Ref<GCancellable> cancellable(g_cancellable_new());
    gio::Deadline deadline(scheduler_, cancellable.get(), listingBound_);
    using Names = std::optional<std::vector<std::string>>;
    auto start = [&](runtime::Resumer<Names> resumer) {
        auto* listing = new Listing;
        listing->cancellable = cancellable.get();
        listing->resumer.emplace(std::move(resumer));
        g_file_enumerate_children_async(file.get(), G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NONE,
                                        G_PRIORITY_DEFAULT, cancellable.get(), &Listing::onEnumerator,
                                        listing);
    };
    Names names = co_await runtime::withResumer<Names>(start);
    co_return names;
}

} // namespace corvane::platform
