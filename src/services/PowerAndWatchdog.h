#pragma once

#include "services/Feature.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class DesktopPositions;
class LoginMounts;

// What keeps the remounting in step with the machine: a power-off notice (or the app's termination)
// suspends it, a power-off that did not happen resumes it, and the unmounted-volume watchdog hands the
// engine every tracked share that is down, except those the user unmounted. Owns the power-off state
// (which the coordinator shows as isPoweringOff), the resume, the watchdog and the user's unmounts.
//
// Uses: the mount engine and keep-alive (suspended and resumed), LoginMounts (cancelled at a power-off)
// and DesktopPositions (positions saved before it, restores queued after a cancelled one); from the
// coordinator, reconciliation, the settings and the task scope.
class PowerAndWatchdog final : public Feature<PowerAndWatchdog> {
  public:
    PowerAndWatchdog(AppServices& services, std::shared_ptr<MountManager> mountManager,
                     std::shared_ptr<KeepAliveService> keepAlive, LoginMounts& loginMounts,
                     DesktopPositions& positions)
        : Feature(services), mountManager_(std::move(mountManager)), keepAlive_(std::move(keepAlive)),
          loginMounts_(loginMounts), positions_(positions) {}

    // ---- power-off and termination
    // A power-off notice (scheduleResume true) or the app's termination (false): saves the icon
    // positions, then prepares for the power-off.
    void handlePowerOffNotification(bool scheduleResume);
    // Suspends the remounting (the login mounts, the watchdog, the engine and keep-alive) once, and
    // with scheduleResume, resumes it after powerOffResumeDelay unless another notice comes first.
    void prepareForPowerOff(bool scheduleResume);
    // The power-off did not happen: after `delay`, the remounting goes on where it stopped.
    runtime::Task<void> resumeAfterCancelledPowerOff(runtime::Duration delay);
    bool isPoweringOff() const { return isPoweringOff_; }
    const runtime::TaskHandle<>& powerOffResumeTask() const { return powerOffResumeTask_; }
    runtime::Duration powerOffResumeDelay() const { return powerOffResumeDelay_; }

    // ---- the unmounted-volume watchdog
    // (Re)starts the watchdog in a task that holds the coordinator only once it still exists.
    void startUnmountedVolumeWatchdog();
    // Task body: checkUnmountedVolumes every watchdogInterval, until cancelled.
    runtime::Task<void> runUnmountedVolumeWatchdog();
    // Hands the engine each tracked share that is down (not excluded, with a remount URL, not unmounted
    // by the user); nothing while powering off.
    runtime::Task<void> checkUnmountedVolumes();
    const runtime::TaskHandle<>& unmountedVolumeWatchdogTask() const { return unmountedVolumeWatchdogTask_; }
    runtime::Duration watchdogInterval() const { return watchdogInterval_; }

    // Paths the user unmounted and wants left unmounted: the watchdog passes them over. A path leaves
    // the set when the user mounts or removes it, or when it is mounted again (forgetUserUnmount).
    const PathSet& userUnmountedPaths() const { return userUnmountedPaths_; }
    void noteUserUnmount(const std::string& localPath) { userUnmountedPaths_.insert(localPath); }
    void forgetUserUnmount(const std::string& localPath) { userUnmountedPaths_.erase(localPath); }

    // Ends the watchdog and a pending resume (an orderly teardown).
    void cancelTasks();

  private:
    void setPoweringOff(bool value);
    runtime::Task<void> suspendAfterPowerOff(std::vector<std::string> cancelledLoginMounts);

    std::shared_ptr<MountManager> mountManager_;
    std::shared_ptr<KeepAliveService> keepAlive_;
    LoginMounts& loginMounts_;
    DesktopPositions& positions_;
    bool isPoweringOff_ = false;
    // Counts power-off and termination notices: a resume that sees another notice arrive stops.
    std::uint64_t powerOffNotices_ = 0;
    runtime::TaskHandle<> powerOffResumeTask_;
    runtime::Duration powerOffResumeDelay_ = std::chrono::seconds(180);
    runtime::TaskHandle<> unmountedVolumeWatchdogTask_;
    runtime::Duration watchdogInterval_ = std::chrono::seconds(60);
    PathSet userUnmountedPaths_;
};

} // namespace corvane
