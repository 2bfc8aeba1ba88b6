#include "runtime/Wait.h"
#include "services/AppServices.h"
#include "services/Cleanups.h"
#include "services/DesktopPositions.h"
#include "services/PowerAndWatchdog.h"

namespace corvane {

namespace {

using namespace std::chrono_literals;

runtime::Task<void> afterMount(std::weak_ptr<AppServices> weak, std::optional<Url> volumeURL) {
    if (weak.expired())
        co_return;
    // A suppression still set for this path belongs to an unmount that never came (the share had
    // dropped by itself before the user's Unmount): it must not swallow this mount's next drop.
    if (auto self = weak.lock(); self && volumeURL)
        co_await self->mountManager()->unsuppress(volumeURL->path());
    // Lets the system finish the mount before the tables are read.
    co_await runtime::sleepFor(300ms);
    if (auto self = weak.lock())
        co_await self->reconcile();
    else
        co_return;
    // Read once: a power-off notice that comes during the clean-ups does not stop them.
    if (auto self = weak.lock(); !self || self->isPoweringOff())
        co_return;
    if (auto self = weak.lock())
        co_await self->cleanups().cleanupDuplicateMounts();
    if (auto self = weak.lock())
        co_await self->cleanups().cleanupZombieMountPoints();
    if (auto self = weak.lock())
        co_await self->cleanups().reclaimMountPoints();
    if (auto self = weak.lock(); self && volumeURL)
        self->positions().queuePositionRestore(volumeURL->path());
    if (auto self = weak.lock())
        self->positions().scheduleSweep();
}

runtime::Task<void> afterUnmount(std::weak_ptr<AppServices> weak) {
    if (weak.expired())
        co_return;
    co_await runtime::sleepFor(300ms);
    if (auto self = weak.lock())
        co_await self->reconcile();
}

} // namespace

// ---- mounts and unmounts the system reports

void AppServices::handleVolumeDidMount(platform::Workspace::Notification notification) {
    // Mounted again, by whoever: the user's earlier unmount no longer holds.
    if (notification.volumeURL)
        power_->forgetUserUnmount(notification.volumeURL->path());
    runtime::spawn(*tasks_, platform_.scheduler.mainExecutor(),
                   afterMount(weak_from_this(), notification.volumeURL));
}

void AppServices::handleVolumeDidUnmount() {
    // The remount of a dropped share is the engine's; here the tables catch up.
    runtime::spawn(*tasks_, platform_.scheduler.mainExecutor(), afterUnmount(weak_from_this()));
}

} // namespace corvane
