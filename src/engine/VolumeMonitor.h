#pragma once

#include "engine/MountSystem.h"
#include "model/MountedVolume.h"
#include "platform/VolumeCatalog.h"
#include "platform/Workspace.h"
#include "runtime/Actor.h"
#include "runtime/AsyncStream.h"
#include "runtime/Task.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The engine's view of the SMB volumes: the system's mount and unmount notifications as two streams,
// and a table of every SMB volume seen mounted since start, keyed by local path. Hold it in a
// shared_ptr: its tasks keep it alive.
class VolumeMonitor final : public runtime::Actor,
                            public MountEventSource,
                            public std::enable_shared_from_this<VolumeMonitor> {
  public:
    VolumeMonitor(runtime::Scheduler& scheduler, platform::Workspace& workspace,
                  platform::VolumeCatalog& volumes);

    // Registers the two observers, merges the current SMB mounts into the table and starts the
    // mount-event loop. A later call does nothing: a second set of observers would hand every event
    // to the engine twice.
    runtime::Task<void> start();

    // Every record, sorted by display name (code-point order).
    runtime::Task<std::vector<MountedVolume>> allVolumes();
    runtime::Task<std::optional<MountedVolume>> trackedVolume(std::string localPath) override;
    runtime::Task<void> removeVolume(std::string localPath);
    runtime::Task<void> markPinged(std::string localPath);
    runtime::Task<void> markUnmounted(Url volumeURL);
    runtime::Task<void> incrementRemountCount(std::string localPath) override;

    runtime::AsyncStream<Url>& unmountEvents() override { return unmountEvents_; }

    // Ends both event streams, so the mount-event loop and the unmount consumer finish and release
    // what they hold. For an orderly teardown; the running app never calls it.
    void finishEvents();

    // A fresh record for every SMB volume mounted now (any thread, as the catalog is read).
    static std::vector<MountedVolume> mountedSMBVolumes(const platform::VolumeCatalog& volumes);
    // The record of a volume URL when it is an SMB volume (any thread).
    static std::optional<MountedVolume> smbVolume(const platform::VolumeCatalog& volumes,
                                                  const Url& volumeURL);
    static MountedVolume makeVolume(const platform::VolumeCatalog& volumes, const Url& volumeURL);

  private:
    using Channel = std::pair<runtime::AsyncStream<Url>, runtime::AsyncStream<Url>::Producer>;
    VolumeMonitor(runtime::Scheduler& scheduler, platform::Workspace& workspace,
                  platform::VolumeCatalog& volumes, Channel mounts, Channel unmounts);
    // The mount-event loop: adds each newly mounted SMB volume to the table.
    runtime::Task<void> observeMounts();
    void handleDidMount(const platform::Workspace::Notification& notification);
    void handleDidUnmount(const platform::Workspace::Notification& notification);

    runtime::Scheduler& scheduler_;
    platform::Workspace& workspace_;
    platform::VolumeCatalog& volumes_;
    runtime::AsyncStream<Url> mountEvents_;
    runtime::AsyncStream<Url> unmountEvents_;
    runtime::AsyncStream<Url>::Producer mountProducer_;
    runtime::AsyncStream<Url>::Producer unmountProducer_;
    std::map<std::string, MountedVolume> trackedVolumes_;
    bool started_ = false; // main thread
};

} // namespace corvane
