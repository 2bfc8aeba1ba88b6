#pragma once

#include "services/Feature.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

// Tidying the mounts: second mounts of a share, what is left at the path of a share that went, and
// shares that came up under a suffixed folder name ("Share-1") moved back onto their plain folder. Owns
// the flags that keep each of these to one run at a time.
//
// Uses: the mount engine (to keep out of a path being tidied) and the volume monitor (to forget a
// volume taken off); the desktop's icon position (read through DSStoreService); from the coordinator, the
// forced unmount and the suppression check after it, reconciliation, the settings and the task scope.
// Calls no other feature.
class Cleanups final : public Feature<Cleanups> {
  public:
    Cleanups(AppServices& services, std::shared_ptr<MountManager> mountManager,
             std::shared_ptr<VolumeMonitor> monitor)
        : Feature(services), mountManager_(std::move(mountManager)), monitor_(std::move(monitor)) {}

    // Unmounts second mounts of a share, keeping a copy whose folder name has no numeric suffix. A call
    // made while a run is busy makes that run go once more instead of running beside it.
    runtime::Task<void> cleanupDuplicateMounts();
    // Unmounts what is left at the path of a tracked volume that is no longer mounted, unless the path is
    // free, a reusable empty folder, or holds a volume of another kind (the user's own disk). Calls made
    // while a run is busy fold into it as above.
    runtime::Task<void> cleanupZombieMountPoints();

    // Moves tracked shares that came up under a folder name with a numeric suffix ("Share-1") back onto
    // their plain folder, when that is an empty leftover of the user's: saves the icon position,
    // unmounts (the engine keeps out of it), waits for the share to go, mounts onto the plain folder or
    // else wherever the system chooses, and reconciles. A call made while a run is busy does nothing.
    runtime::Task<void> reclaimMountPoints();
    bool isReclaimingMountPoints() const { return isReclaimingMountPoints_; }

    static constexpr runtime::Duration reclaimUnmountWait = std::chrono::seconds(10);
    static constexpr runtime::Duration reclaimUnmountPoll = std::chrono::milliseconds(250);

  private:
    runtime::Task<void> cleanupDuplicateMountsOnce();
    runtime::Task<void> cleanupZombieMountPointsOnce();

    struct ReclaimMove {
        MountedVolume volume;  // as mounted now, at its suffixed path
        MountedVolume tracked; // the first tracked entry with its remount URL
        std::string plainPath;
    };
    std::optional<ReclaimMove> reclaimCandidate(const MountedVolume& volume) const;
    runtime::Task<void> reclaimEach();
    runtime::Task<void> reclaimMove(ReclaimMove move);

    std::shared_ptr<MountManager> mountManager_;
    std::shared_ptr<VolumeMonitor> monitor_;
    bool isCleaningDuplicateMounts_ = false;
    bool duplicateCleanupNeedsRerun_ = false;
    bool isCleaningZombieMountPoints_ = false;
    bool zombieCleanupNeedsRerun_ = false;
    bool isReclaimingMountPoints_ = false;
};

} // namespace corvane
