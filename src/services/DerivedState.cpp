#include "engine/MountPrimitives.h"
#include "services/AppServices.h"

#include <algorithm>

namespace corvane {

void AppServices::updateUntrackedVolumes(const std::vector<MountedVolume>& volumes,
                                         const SettingsStore& settings) {
    const auto& tracked = settings.trackedVolumes();
    std::vector<MountedVolume> untracked;
    for (const auto& volume : volumes) {
        const bool samePath = std::any_of(tracked.begin(), tracked.end(), [&](const MountedVolume& t) {
            return t.localPath == volume.localPath;
        });
        if (samePath)
            continue;
        // A tracked volume without a URL never matches here.
        const bool sameURL =
            volume.remountURL && std::any_of(tracked.begin(), tracked.end(), [&](const MountedVolume& t) {
                return t.remountURL && *t.remountURL == *volume.remountURL;
            });
        if (!sameURL)
            untracked.push_back(volume);
    }
    setUntrackedVolumes(std::move(untracked));
}

runtime::Task<void> AppServices::refreshPasswordStatus() {
    SettingsStore* settings = settings_;
    if (!settings)
        co_return;

    // A volume that mounted again no longer needs a password; the engine may retry it silently. The walk
    // goes over the list as it was; the marks are read afresh at each step, since other refreshes may
    // run while this one waits for the engine.
    const std::vector<MountedVolume> tracked = settings->trackedVolumes();
    for (const auto& volume : tracked) {
        if (!volume.isMounted || !volumesNeedingPassword_.contains(volume.localPath))
            continue;
        editVolumesNeedingPassword([&](PathSet& paths) { paths.erase(volume.localPath); });
        co_await mountManager_->clearPasswordNeeded(volume.localPath);
    }

    // From here on nothing waits: the sets are computed from one state and written whole.
    PathSet trackedPaths;
    for (const auto& volume : settings->trackedVolumes())
        trackedPaths.insert(volume.localPath);
    editVolumesNeedingPassword([&](PathSet& paths) {
        std::erase_if(paths, [&](const std::string& path) { return !trackedPaths.contains(path); });
    });

    PathSet withoutSavedPassword;
    for (const auto& volume : settings->trackedVolumes()) {
        if (!volume.remountURL)
            continue;
        if (volumesNeedingPassword_.contains(volume.localPath)) {
            withoutSavedPassword.insert(volume.localPath);
            continue;
        }
        // Only "not found" means no password is saved; any other failure counts as saved, so the row
        // offers no Save Password it cannot back up.
        auto query = keychainQuery(*volume.remountURL);
        if (query && platform_.keychain.copyMatching(*query) == platform::errSecItemNotFound)
            withoutSavedPassword.insert(volume.localPath);
    }
    setVolumesWithoutSavedPassword(std::move(withoutSavedPassword));
}

void AppServices::markNeedsPassword(const std::string& localPath) {
    if (!settings_)
        return;
    if (!settings_->trackedVolume(localPath))
        return;
    editVolumesNeedingPassword([&](PathSet& paths) { paths.insert(localPath); });
    editVolumesWithoutSavedPassword([&](PathSet& paths) { paths.insert(localPath); });
}

} // namespace corvane
