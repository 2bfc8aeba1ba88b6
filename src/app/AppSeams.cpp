// Stand-in for the coordinator's start-up until the real sequence is built: it records the store and
// that start-up ran, and starts nothing.
#include "services/AppServices.h"

namespace corvane {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-reference-coroutine-parameters): the store outlives the app
runtime::Task<void> AppServices::start(SettingsStore& settings) {
    if (started())
        co_return;
    setStarted(true);
    setSettings(&settings);
    co_return;
}

} // namespace corvane
