#include "runtime/Wait.h"
#include "runtime/Weak.h"
#include "services/AppServices.h"
#include "services/Cleanups.h"
#include "services/DesktopPositions.h"
#include "services/PowerAndWatchdog.h"

namespace corvane {

using namespace std::chrono_literals;

// ---- mounts and unmounts the system reports

void AppServices::handleVolumeDidMount(platform::Workspace::Notification notification) {
    // Mounted again, by whoever: the user's earlier unmount no longer holds.
    if (notification.volumeURL)
        power_->forgetUserUnmount(notification.volumeURL->path());
    runtime::spawn(*tasks_, platform_.scheduler.mainExecutor(),
                   runtime::withWeak(weak_from_this(), &AppServices::afterMount, notification.volumeURL));
}

void AppServices::handleVolumeDidUnmount() {
    // The remount of a dropped share is the engine's; here the tables catch up.
    runtime::spawn(*tasks_, platform_.scheduler.mainExecutor(),
                   runtime::withWeak(weak_from_this(), &AppServices::afterUnmount));
}

runtime::Task<void> AppServices::afterMount(std::optional<Url> volumeURL) {
    // A suppression still set for this path belongs to an unmount that never came (the share had
    // dropped by itself before the user's Unmount): it must not swallow this mount's next drop.
    if (volumeURL)
        co_await mountManager_->unsuppress(volumeURL->path());
    // Lets the system finish the mount before the tables are read.
    co_await runtime::sleepFor(300ms);
    co_await reconcile();
    // Read once: a power-off notice that comes during the clean-ups does not stop them.
    if (isPoweringOff())
        co_return;
    co_await cleanups_->cleanupDuplicateMounts();
    co_await cleanups_->cleanupZombieMountPoints();
    co_await cleanups_->reclaimMountPoints();
    if (volumeURL)
        positions_->queuePositionRestore(volumeURL->path());
    positions_->scheduleSweep();
}

runtime::Task<void> AppServices::afterUnmount() {
    co_await runtime::sleepFor(300ms);
    co_await reconcile();
}

} // namespace corvane
