#include "platform/linux/gio/GioSupport.h"

#include "base/Log.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/gio/GvfsDaemonWatch.h"
#include "runtime/Cancellation.h"
#include "runtime/Spawn.h"
#include "runtime/Wait.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::platform {

namespace {

const log::Logger& logger() {
    static const log::Logger instance("GVfs");
    return instance;
}

constexpr const char* kDaemonName = "org.gtk.vfs.Daemon";

// Whether gvfsd-fuse has its root mounted. Read from the kernel's table: a look into the FUSE root
// could hang on a share whose server does not answer.
bool fuseRootMounted(const std::string& root) {
    std::ifstream file("/proc/self/mountinfo", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto points = parseMountPoints(text);
    return std::find(points.begin(), points.end(), root) != points.end();
}

bool knows(const std::vector<gio::TrackedMount>& tracked, const std::string& folder) {
    return std::any_of(tracked.begin(), tracked.end(),
                       [&](const gio::TrackedMount& mount) { return mount.folder == folder; });
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items)
        out += (out.empty() ? "" : ", ") + item;
    return out;
}

} // namespace

struct GvfsDaemonWatch::Impl {
    Impl(runtime::Scheduler& s, GvfsVolumes& v, Bounds b) : scheduler(s), volumes(v), bounds(b) {}

    runtime::Scheduler& scheduler;
    GvfsVolumes& volumes;
    Bounds bounds;
    guint watch = 0;
    // All on the main thread.
    bool present = false;
    std::uint64_t departures = 0;
    bool reviving = false;
    std::optional<runtime::Instant> lastStart;
    // Ends a call to gvfsd still waiting when the watch goes.
    gio::Ref<GCancellable> cancellable{g_cancellable_new()};
    runtime::TaskHandle<void> task;

    static void onAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        if (auto impl = static_cast<std::weak_ptr<Impl>*>(data)->lock())
            impl->present = true;
    }

    static void onVanished(GDBusConnection* connection, const gchar*, gpointer data) {
        auto impl = static_cast<std::weak_ptr<Impl>*>(data)->lock();
        if (!impl)
            return;
        const bool was = std::exchange(impl->present, false);
        // Never there (GVfs starts on first use), or the bus itself went with the session.
        if (!was || !connection)
            return;
        ++impl->departures;
        logger().log("GVfs's daemon left the session bus, and the shares' folders went with it: starting it "
                     "again");
        // A revival under way sees the departure and starts it once more.
        if (impl->reviving)
            return;
        impl->reviving = true;
        impl->task =
            runtime::spawn(impl->scheduler.mainExecutor(), revive(impl, &impl->scheduler, impl->bounds,
                                                                  gio::retain(impl->cancellable.get())));
    }

    // What the revival reads of the watch at one moment.
    struct Look {
        std::uint64_t departures;
        std::string fuseRoot;
        std::vector<std::string> folders;
    };
    static std::optional<Look> look(const std::weak_ptr<Impl>& weak) {
        auto self = weak.lock();
        if (!self)
            return std::nullopt;
        Look look{self->departures, self->volumes.fuseRoot(), {}};
        for (const auto& share : self->volumes.shares())
            look.folders.push_back(share.localPath);
        return look;
    }
    static void finish(const std::weak_ptr<Impl>& weak) {
        if (auto self = weak.lock())
            self->reviving = false;
    }

    // Starts gvfsd, and follows the shares' folders back; again if gvfsd leaves meanwhile. Holds the
    // watch only between suspensions: it may go at any of them.
    static runtime::Task<void> revive(std::weak_ptr<Impl> weak, runtime::Scheduler* scheduler, Bounds bounds,
                                      gio::Ref<GCancellable> cancellable) {
        auto& clock = scheduler->clock();
        for (;;) {
            std::optional<runtime::Instant> lastStart;
            if (auto self = weak.lock())
                lastStart = self->lastStart;
            else
                co_return;
            if (lastStart)
                co_await runtime::sleepUntil(*lastStart + bounds.restartGap);
            if (runtime::isCancelled())
                co_return;
            std::uint64_t departures = 0;
            if (auto self = weak.lock()) {
                departures = self->departures;
                self->lastStart = clock.now();
            } else {
                co_return;
            }
            // Any call starts it; this one also lists the shares it knows.
            auto tracked = co_await gio::trackedMounts(scheduler, bounds.start, cancellable.get());
            if (weak.expired())
                co_return;
            if (!tracked) {
                logger().error("GVfs's daemon did not start again: the shares stay without folders");
                finish(weak);
                co_return;
            }
            logger().log("GVfs's daemon is back");

            // The backends register their shares with it again, and gvfsd-fuse brings back its root and
            // their folders.
            const runtime::Instant until = clock.now() + bounds.foldersReturn;
            for (;;) {
                auto now = look(weak);
                if (!now)
                    co_return;
                // Gone again: start it once more.
                if (now->departures != departures)
                    break;
                const bool rootMounted = fuseRootMounted(now->fuseRoot);
                std::vector<std::string> missing;
                for (const auto& folder : now->folders)
                    if (!rootMounted || !tracked || !knows(*tracked, folder))
                        missing.push_back(folder);
                if (missing.empty()) {
                    logger().log("GVfs share folders back: %d", int(now->folders.size()));
                    finish(weak);
                    co_return;
                }
                if (clock.now() >= until) {
                    if (rootMounted && tracked) {
                        // gvfsd and gvfsd-fuse serve again every share whose backend lived on: these ended
                        // while gvfsd was away, unseen by GIO's monitor, which lists them still.
                        if (auto self = weak.lock())
                            for (const auto& folder : missing) {
                                logger().log(
                                    "GVfs share %s did not come back with GVfs's daemon, its backend "
                                    "is gone: no longer listed",
                                    folder);
                                self->volumes.forget(folder);
                            }
                    } else {
                        const auto seconds =
                            std::chrono::duration_cast<std::chrono::seconds>(bounds.foldersReturn);
                        logger().error("GVfs share folders not back %d s after GVfs's daemon returned: %s",
                                       int(seconds.count()), joined(missing));
                    }
                    finish(weak);
                    co_return;
                }
                co_await runtime::sleepFor(bounds.look);
                if (runtime::isCancelled())
                    co_return;
                tracked = co_await gio::trackedMounts(scheduler, bounds.start, cancellable.get());
            }
        }
    }
};

GvfsDaemonWatch::GvfsDaemonWatch(runtime::Scheduler& scheduler, GvfsVolumes& volumes, Bounds bounds)
    : impl_(std::make_shared<Impl>(scheduler, volumes, bounds)) {
    impl_->watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kDaemonName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                    &Impl::onAppeared, &Impl::onVanished, new std::weak_ptr<Impl>(impl_),
                                    [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
}

GvfsDaemonWatch::~GvfsDaemonWatch() {
    g_bus_unwatch_name(impl_->watch);
    impl_->task.cancel();
    g_cancellable_cancel(impl_->cancellable.get());
}

} // namespace corvane::platform
