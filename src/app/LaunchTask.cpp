/*
 * Runs the launch sequence through the steps the app hands in, and the orderly stop of the
 * coordinator's services before it is released.
 */
#include "app/LaunchTask.h"

#include "base/Log.h"
#include "services/AppServices.h"

#include <exception>

namespace corvane::app {

runtime::Task<void> startServices(LaunchSteps steps) {
    if (steps.hasEnvironmentVariable(kTestHostVariable))
        co_return;
    if (!steps.hasSeenIntroduction()) {
        steps.setHoldsVolumePrompts(true);
        if (!steps.openIntroduction()) {
            log::Logger("App").error(
                "The introduction window could not be shown; new-volume prompts are not held");
            steps.setHoldsVolumePrompts(false);
        }
    }
    co_await steps.start();
}

runtime::Task<void> stopServices(std::shared_ptr<AppServices> services) {
    services->cancelLifetimeTasks();
    try {
        co_await services->mountManager()->suspendForShutdown();
        co_await services->keepAlive()->stop();
    } catch (const std::exception& error) {
        log::Logger("App").error("Stopping the services failed: %{public}s", std::string(error.what()));
    }
    // Outside the try, so the volume monitor's event streams finish even when suspending or
    // stopping keep-alive throws.
    services->monitor()->finishEvents();
}

} // namespace corvane::app
