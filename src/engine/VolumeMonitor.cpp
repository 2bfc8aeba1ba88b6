/*
 * Keeps an actor-guarded table of SMB volumes, keyed by local path, and turns the workspace's
 * mount and unmount notifications into two async streams. start registers the observers on the
 * main executor, scans the catalog, merges that scan into the table after entering the actor, and
 * only then spawns observeMounts. observeMounts drains the mount stream and adds or revives
 * records. Unmount URLs go two ways: they are yielded for whoever reads unmountEvents, and they
 * are applied to the table through markUnmounted. Events never delete a record; only removeVolume
 * erases one, and every table access first awaits enter().
 */
#include "engine/VolumeMonitor.h"

#include "runtime/Spawn.h"
#include "runtime/Wait.h"
#include "runtime/Weak.h"

#include <QUuid>
#include <algorithm>

namespace corvane {

// Each stream is made together with its producer; the private constructor stores the reading side
// and the producing side in separate fields.
VolumeMonitor::VolumeMonitor(runtime::Scheduler& scheduler, platform::Workspace& workspace,
                             platform::VolumeCatalog& volumes)
    : VolumeMonitor(scheduler, workspace, volumes, runtime::AsyncStream<Url>::make(),
                    runtime::AsyncStream<Url>::make()) {}

VolumeMonitor::VolumeMonitor(runtime::Scheduler& scheduler, platform::Workspace& workspace,
                             platform::VolumeCatalog& volumes, Channel mounts, Channel unmounts)
    : Actor(scheduler, "VolumeMonitor"), scheduler_(scheduler), workspace_(workspace), volumes_(volumes),
      mountEvents_(std::move(mounts.first)), unmountEvents_(std::move(unmounts.first)),
      mountProducer_(std::move(mounts.second)), unmountProducer_(std::move(unmounts.second)) {}

runtime::Task<void> VolumeMonitor::start() {
    // The check and set of started_ run on the main executor, the thread that field is kept on.
    co_await runtime::hopTo(scheduler_.mainExecutor());
    if (started_)
        co_return;
    started_ = true;
    // weakCallback is given weak_from_this(), so the registered observers hold no strong reference
    // to the monitor.
    workspace_.addObserver(
        platform::Workspace::NotificationName::didMount,
        runtime::weakCallback(weak_from_this(), [](VolumeMonitor& self, const auto& notification) {
            self.handleDidMount(notification);
        }));
    workspace_.addObserver(
        platform::Workspace::NotificationName::didUnmount,
        runtime::weakCallback(weak_from_this(), [](VolumeMonitor& self, const auto& notification) {
            self.handleDidUnmount(notification);
        }));
    // The catalog scan runs before enter(), still on the main executor; only the merge into the
    // table needs the actor.
    auto scanned = mountedSMBVolumes(volumes_);

    co_await enter();
    // insert_or_assign replaces any record already at that path with the freshly scanned one, new
    // id included.
    for (auto& volume : scanned)
        trackedVolumes_.insert_or_assign(volume.localPath, volume);
    // Started after the merge, so a queued mount event for a volume the scan already found only
    // marks its record mounted.
    runtime::spawnMember(executor(), shared_from_this(), &VolumeMonitor::observeMounts);
}

void VolumeMonitor::handleDidMount(const platform::Workspace::Notification& notification) {
    if (notification.volumeURL)
        mountProducer_.yield(*notification.volumeURL);
}

void VolumeMonitor::handleDidUnmount(const platform::Workspace::Notification& notification) {
    if (!notification.volumeURL)
        return;
    // The consumer may see the event before the table says the volume is unmounted.
    unmountProducer_.yield(*notification.volumeURL);
    // The handler is not a task and cannot enter the actor, so the table update is spawned with a
    // strong reference that keeps the monitor alive until it runs.
    runtime::spawnMember(scheduler_.mainExecutor(), shared_from_this(), &VolumeMonitor::markUnmounted,
                         *notification.volumeURL);
}

void VolumeMonitor::finishEvents() {
    mountProducer_.finish();
    unmountProducer_.finish();
}

runtime::Task<void> VolumeMonitor::observeMounts() {
    co_await enter();
    // The loop ends when next() returns nothing, which finishEvents brings about by finishing the
    // mount producer.
    while (auto url = co_await mountEvents_.next()) {
        // Volumes of any other type give no record and are skipped.
        auto volume = smbVolume(volumes_, *url);
        if (!volume)
            continue;
        auto existing = trackedVolumes_.find(volume->localPath);
        // A tracked volume keeps its record (id, remount count, ping time, remount URL) and is
        // only marked mounted again; an unknown one is added as new.
        if (existing == trackedVolumes_.end())
            trackedVolumes_.emplace(volume->localPath, *volume);
        else
            existing->second.isMounted = true;
    }
}

runtime::Task<std::vector<MountedVolume>> VolumeMonitor::allVolumes() {
    co_await enter();
    std::vector<MountedVolume> all;
    all.reserve(trackedVolumes_.size());
    for (auto& [path, volume] : trackedVolumes_)
        all.push_back(volume);
    // UTF-8 byte order is code-point order.
    std::stable_sort(all.begin(), all.end(), [](const MountedVolume& a, const MountedVolume& b) {
        return a.displayName < b.displayName;
    });
    co_return all;
}

runtime::Task<std::optional<MountedVolume>> VolumeMonitor::trackedVolume(std::string localPath) {
    co_await enter();
    auto it = trackedVolumes_.find(localPath);
    if (it == trackedVolumes_.end())
        co_return std::nullopt;
    co_return it->second;
}

runtime::Task<void> VolumeMonitor::removeVolume(std::string localPath) {
    co_await enter();
    trackedVolumes_.erase(localPath);
}

runtime::Task<void> VolumeMonitor::markPinged(std::string localPath) {
    co_await enter();
    if (auto it = trackedVolumes_.find(localPath); it != trackedVolumes_.end())
        it->second.lastPingedAt = scheduler_.clock().wallNow();
}

runtime::Task<void> VolumeMonitor::markUnmounted(Url volumeURL) {
    co_await enter();
    // The URL's path is the same key that makeVolume stores as localPath.
    if (auto it = trackedVolumes_.find(volumeURL.path()); it != trackedVolumes_.end())
        it->second.isMounted = false;
}

runtime::Task<void> VolumeMonitor::incrementRemountCount(std::string localPath) {
    co_await enter();
    if (auto it = trackedVolumes_.find(localPath); it != trackedVolumes_.end())
        it->second.remountCount += 1;
}

std::vector<MountedVolume> VolumeMonitor::mountedSMBVolumes(const platform::VolumeCatalog& volumes) {
    std::vector<MountedVolume> out;
    auto urls = volumes.mountedVolumeURLs();
    // When the catalog cannot list its volumes, the result is an empty list.
    if (!urls)
        return out;
    for (const auto& url : *urls)
        if (volumes.volumeTypeName(url) == platform::kSMBVolumeTypeName)
            out.push_back(makeVolume(volumes, url));
    return out;
}

std::optional<MountedVolume> VolumeMonitor::smbVolume(const platform::VolumeCatalog& volumes,
                                                      const Url& volumeURL) {
    if (volumes.volumeTypeName(volumeURL) != platform::kSMBVolumeTypeName)
        return std::nullopt;
    return makeVolume(volumes, volumeURL);
}

MountedVolume VolumeMonitor::makeVolume(const platform::VolumeCatalog& volumes, const Url& volumeURL) {
    MountedVolume volume;
    // Each call draws a new random id, so scanning the same volume twice gives two different ids.
    volume.id = QUuid::createUuid();
    volume.localPath = volumeURL.path();
    volume.remountURL = volumes.volumeURLForRemounting(volumeURL);
    // Falls back to the URL's last path component when the catalog has no name, e.g. a path ending
    // in /share gives "share".
    volume.displayName = volumes.volumeName(volumeURL).value_or(volumeURL.lastPathComponent());
    volume.isMounted = true;
    return volume;
}

} // namespace corvane
