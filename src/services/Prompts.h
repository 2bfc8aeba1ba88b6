#pragma once

#include "engine/MountResult.h"
#include "services/Feature.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane {

// What the coordinator asks the user: whether to look after a new volume, whether to save a missing
// password, and the system's password panel of an interactive mount. Owns the volumes whose alert is
// open, the hold on new-volume alerts (the coordinator's holdsVolumePrompts), and the chain that shows
// the password panels one at a time.
//
// Uses: the mount engine (to keep out of a share while its password is saved) and the desktop's icon
// position (DSStoreService); from the coordinator, the tracked-volume and password state,
// reconciliation, the settings and the task scope. Calls no other feature.
class Prompts final : public Feature<Prompts> {
  public:
    Prompts(AppServices& services, std::shared_ptr<MountManager> mountManager)
        : Feature(services), mountManager_(std::move(mountManager)) {}

    // ---- new-volume alerts
    // Asks, one alert per volume, whether to look after each new volume; a volume whose alert is
    // pending is passed over. Nothing is asked while the alerts are held.
    void promptForNewVolumes(const std::vector<MountedVolume>& volumes);
    runtime::Task<void> promptForNewVolume(MountedVolume volume);
    void clearPendingPrompt(const MountedVolume& volume);
    // The volumes whose alert is open (or whose Save Password flow after it still runs).
    const PathSet& pendingVolumePrompts() const { return pendingVolumePrompts_; }

    bool holdsVolumePrompts() const { return holdsVolumePrompts_; }
    // Holds back the new-volume alerts, or releases them: a release reconciles, so that the volumes
    // held back are offered again.
    void setHoldsVolumePrompts(bool value);

    // ---- Save Password
    // Offers to store a tracked share's missing password: on Save Password it disconnects the share and
    // mounts it again with the system's password panel.
    runtime::Task<void> promptToSavePassword(std::string localPath);

    // ---- interactive mounts
    // Mounts a share allowing the system's password panel. Such mounts run one at a time, in the order
    // asked for; a link whose caller was cancelled before its turn answers `cancelled` without mounting.
    runtime::Task<MountResult> mountWithPasswordPrompt(Url url, std::string localPath);
    // The chain's last task; never cleared (a finished one stays until the next call).
    const runtime::TaskHandle<>& passwordDialogTail() const { return passwordDialogTail_; }

  private:
    std::shared_ptr<MountManager> mountManager_;

    PathSet pendingVolumePrompts_;
    bool holdsVolumePrompts_ = false;
    runtime::TaskHandle<> passwordDialogTail_;
};

} // namespace corvane
