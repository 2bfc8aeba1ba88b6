#include "engine/KeepAliveService.h"

#include "runtime/Wait.h"
#include "runtime/Weak.h"

#include <set>
#include <vector>

namespace corvane {

KeepAliveService::KeepAliveService(runtime::Scheduler& scheduler, std::shared_ptr<VolumeMonitor> monitor,
                                   platform::FileSystem& fileSystem)
    : Actor(scheduler, "KeepAliveService"), scheduler_(scheduler), monitor_(std::move(monitor)),
      fileSystem_(fileSystem) {}

runtime::Task<void> KeepAliveService::start(runtime::Duration interval) {
    co_await enter();
    if (pingTask_)
        pingTask_->cancel();
    listingWait_ =
        interval > runtime::Duration::zero() && interval < maxListingWait ? interval : maxListingWait;
    // The loop holds the service weakly, taking it only for each pass: once the service is gone the
    // loop ends.
    pingTask_ =
        runtime::spawn(scheduler_.backgroundExecutor(runtime::Priority::utility),
                       runtime::everyWhileAlive(weak_from_this(), interval, &KeepAliveService::pingAll));
}

runtime::Task<void> KeepAliveService::stop() {
    co_await enter();
    if (pingTask_)
        pingTask_->cancel();
    pingTask_.reset();
    consecutiveFailures_.clear();
}

runtime::Task<void> KeepAliveService::setManagedPaths(std::set<std::string> paths) {
    co_await enter();
    managedPaths_ = std::move(paths);
}

runtime::Task<void> KeepAliveService::setOnConnectionLost(ConnectionLostCallback callback) {
    co_await enter();
    onConnectionLost_ = std::move(callback);
}

runtime::Task<void> KeepAliveService::pingAll() {
    co_await enter();
    auto volumes = co_await monitor_->allVolumes();
    std::vector<runtime::Task<void>> children;
    std::set<std::string> pinged;
    for (auto& volume : volumes)
        if (volume.isMounted && managedPaths_.count(volume.localPath)) {
            pinged.insert(volume.localPath);
            children.push_back(ping(volume));
        }
    // Failures count against a connection: one that has gone (unmounted, or no longer managed) takes
    // its count with it, so a share mounted again starts from none. Its first ping after a remount can
    // fail for a reason of the old connection (GVfs's client still knows the ended backend).
    std::erase_if(consecutiveFailures_, [&](const auto& entry) { return !pinged.contains(entry.first); });
    co_await runtime::whenAll(std::move(children));
}

runtime::Task<void> KeepAliveService::ping(MountedVolume volume) {
    co_await enter();
    const std::string path = volume.localPath;
    bool answered = false;
    // A share whose server stopped answering can block a listing for minutes: the listing runs as
    // background work, and the service waits for it only so long. A path whose last listing is still
    // out is not listed again; that counts as a failed ping.
    if (!outstandingListings_.count(path)) {
        outstandingListings_.insert(path);
        auto list = [](std::weak_ptr<KeepAliveService> weak, platform::FileSystem* fileSystem,
                       std::string path) -> runtime::Task<bool> {
            bool listed = co_await fileSystem->answersListing(path);
            auto ended = [](std::shared_ptr<KeepAliveService> self, std::string path) -> runtime::Task<void> {
                co_await self->enter();
                self->outstandingListings_.erase(path);
            };
            co_await runtime::withWeak(std::move(weak), ended, path);
            co_return listed;
        };
        auto listing = runtime::spawn(scheduler_.backgroundExecutor(runtime::Priority::utility),
                                      list(weak_from_this(), &fileSystem_, path));
        if (co_await listing.joinWithin(listingWait_))
            answered = co_await listing.value();
    }
    if (answered) {
        co_await monitor_->markPinged(path);
        consecutiveFailures_.erase(path);
        co_return;
    }
    // A pass that outlives its loop (stopped or replaced) records no failures.
    if (runtime::isCancelled())
        co_return;
    int count = ++consecutiveFailures_[path];
    if (count == failureThreshold) {
        consecutiveFailures_.erase(path);
        if (onConnectionLost_)
            onConnectionLost_(path);
    }
}

runtime::Task<std::map<std::string, int>> KeepAliveService::failureCounts() {
    co_await enter();
    co_return consecutiveFailures_;
}

runtime::Task<bool> KeepAliveService::isRunning() {
    co_await enter();
    co_return pingTask_.has_value();
}

} // namespace corvane
