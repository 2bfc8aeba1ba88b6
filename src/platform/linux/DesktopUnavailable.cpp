/*
 * Answers for the desktop services Linux lacks: every script reports it was not built, no
 * file-event stream is made, and mouse monitors are refused.
 */
#include "platform/linux/DesktopUnavailable.h"

namespace corvane::platform {

ScriptOutcome UnavailableScriptRunner::execute(const std::string&, runtime::Duration) {
    return ScriptNotBuilt{};
}

std::shared_ptr<FileEventStream> UnavailableFileEvents::startStream(std::vector<std::string>,
                                                                    runtime::Duration, Handler) {
    // A null stream, not an empty one.
    return nullptr;
}

bool UnavailableMouseMonitors::addGlobalMonitor(Event, Handler) {
    return false;
}

} // namespace corvane::platform
