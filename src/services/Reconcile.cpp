#include "engine/MountPrimitives.h"
#include "runtime/Wait.h"
#include "services/AppServices.h"
#include "services/Prompts.h"

#include <algorithm>

namespace corvane {

// ---- reconciliation

runtime::Task<void> AppServices::reconcile() {
    if (!settings_)
        co_return;
    const std::vector<MountedVolume> known = co_await monitor_->allVolumes();
    SettingsStore& settings = *settings_;
    const std::vector<MountedVolume> newVolumes = settings.sync(known);
    updateUntrackedVolumes(known, settings);
    co_await refreshPasswordStatus();
    prompts_->promptForNewVolumes(newVolumes);
}

runtime::Task<void> AppServices::runPeriodicReconcile(runtime::Duration interval) {
    // Fixed now: a later change of the ping interval reaches this loop at the next launch.
    auto& clock = platform_.scheduler.clock();
    for (;;) {
        // The deadline is taken afresh each pass, so passes drift by the time a reconcile takes.
        co_await runtime::sleepUntil(clock.now() + interval);
        // Nothing cancels this loop in the running app; an orderly teardown does.
        if (runtime::isCancelled())
            co_return;
        co_await reconcile();
    }
}

void AppServices::startPeriodicReconcile(runtime::Duration interval) {
    periodicReconcileTask_ =
        runtime::spawnMember(*tasks_, platform_.scheduler.mainExecutor(), shared_from_this(),
                             &AppServices::runPeriodicReconcile, interval);
}

void AppServices::cancelLifetimeTasks() {
    periodicReconcileTask_.cancel();
    periodicReconcileTask_ = {};
    cancelStartupTasks();
}

} // namespace corvane
