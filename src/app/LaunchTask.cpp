#include "app/LaunchTask.h"

#include "platform/Log.h"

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

} // namespace corvane::app
