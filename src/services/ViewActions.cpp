/*
 * Entry points the views call with QString paths or identifiers, turned into AppServices work.
 * Manual mount runs synchronously after a settings lookup. Unmount, removal and the save-password
 * prompt are spawned on the main executor into tasks_. Tracking looks up the untracked list by
 * UUID.
 */
#include "services/AppServices.h"
#include "services/Prompts.h"

#include <algorithm>

namespace corvane {

namespace {

// A missing settings store gives the same null as an untracked path, so callers need only one
// check.
const MountedVolume* findTracked(const SettingsStore* settings, const std::string& localPath) {
    if (!settings)
        return nullptr;
    return settings->trackedVolume(localPath);
}

} // namespace

// Silently does nothing when the path is not tracked or has no remount URL.
void AppServices::requestManualMount(const QString& localPath) {
    const std::string path = localPath.toStdString();
    const MountedVolume* volume = findTracked(settings_, path);
    if (!volume || !volume->remountURL)
        return;
    manualMount(path, *volume->remountURL);
}

// The task is tied to shared_from_this() and is not awaited here; the path is converted before
// spawning.
void AppServices::requestManualUnmount(const QString& localPath) {
    runtime::spawnMember(*tasks_, platform_.scheduler.mainExecutor(), shared_from_this(),
                         &AppServices::manualUnmount, localPath.toStdString());
}

void AppServices::requestRemoveVolume(const QString& localPath) {
    runtime::spawnMember(*tasks_, platform_.scheduler.mainExecutor(), shared_from_this(),
                         &AppServices::removeVolume, localPath.toStdString());
}

// Bound to the Prompts object through prompts_->self(), not to AppServices.
void AppServices::requestSavePassword(const QString& localPath) {
    runtime::spawnMember(*tasks_, platform_.scheduler.mainExecutor(), prompts_->self(),
                         &Prompts::promptToSavePassword, localPath.toStdString());
}

void AppServices::requestTrackVolume(const QString& volumeId) {
    // By identity, not by position: the list may have changed since the view was drawn.
    const QUuid id(volumeId);
    auto it = std::find_if(untrackedVolumes_.begin(), untrackedVolumes_.end(),
                           [&](const MountedVolume& v) { return v.id == id; });
    if (it == untrackedVolumes_.end())
        return;
    // trackVolume is given a copy, not a reference into untrackedVolumes_.
    const MountedVolume volume = *it;
    trackVolume(volume);
}

} // namespace corvane
