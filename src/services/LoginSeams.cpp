#include "services/AppServices.h"

#include <algorithm>

namespace corvane {

// Stand-ins until the restore queue lands: the queueing step only, so that a queued restore can be seen.
void AppServices::queuePositionRestore(std::string localPath) {
    if (!settings_)
        return;
    const auto& tracked = settings_->trackedVolumes();
    auto entry = std::find_if(tracked.begin(), tracked.end(),
                              [&](const MountedVolume& v) { return v.localPath == localPath; });
    if (entry == tracked.end() || !entry->desktopPosition)
        return;
    editPendingPositionRestores([&](auto& restores) {
        restores[localPath] = PendingPositionRestore{entry->displayName, *entry->desktopPosition};
    });
}

void AppServices::scheduleSweep() {}

} // namespace corvane
