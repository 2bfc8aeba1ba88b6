/*
 * Keeps the app's observable state: each setter routes its new value through assign() with the
 * matching change signal, while setSettings() stores the pointer and always signals. Path sets are
 * handed to the views as string lists built on each call.
 */
#include "services/AppServices.h"

#include <QString>

namespace corvane {

// ---- observable state

void AppServices::setUntrackedVolumes(std::vector<MountedVolume> value) {
    assign(untrackedVolumes_, std::move(value), &AppServices::untrackedVolumesChanged);
}

void AppServices::setVolumesNeedingPassword(PathSet value) {
    assign(volumesNeedingPassword_, std::move(value), &AppServices::volumesNeedingPasswordChanged);
}

void AppServices::setVolumesWithoutSavedPassword(PathSet value) {
    assign(volumesWithoutSavedPassword_, std::move(value), &AppServices::volumesWithoutSavedPasswordChanged);
}

void AppServices::setDesktopArrangementActive(bool value) {
    assign(desktopArrangementActive_, value, &AppServices::desktopArrangementActiveChanged);
}

void AppServices::setStarted(bool value) {
    assign(started_, value, &AppServices::startedChanged);
}

void AppServices::setSettings(SettingsStore* value) {
    settings_ = value;
    // Emits even when the same pointer is set again.
    Q_EMIT settingsChanged();
}

// ---- for the views

namespace {
// The list follows the set's iteration order; each path is read as UTF-8.
QStringList toStringList(const PathSet& paths) {
    QStringList list;
    for (const auto& path : paths)
        list.push_back(QString::fromStdString(path));
    return list;
}
} // namespace

QStringList AppServices::volumesNeedingPasswordValue() const {
    // Builds a fresh list on every call.
    return toStringList(volumesNeedingPassword_);
}

QStringList AppServices::volumesWithoutSavedPasswordValue() const {
    return toStringList(volumesWithoutSavedPassword_);
}

} // namespace corvane
