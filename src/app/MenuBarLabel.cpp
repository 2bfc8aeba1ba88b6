/*
 * Decides whether the tray icon shows the warning symbol and keeps that answer current. The
 * constructor connects three change signals (the tracked list, the visible notice, the arrangement
 * flag) to one re-evaluation, which recomputes from all three at once.
 */
#include "app/MenuBarLabel.h"

#include "model/SettingsStore.h"
#include "services/AppServices.h"

#include <algorithm>

namespace corvane::app {

bool needsAttention(const std::vector<MountedVolume>& trackedVolumes,
                    const std::optional<Announcement>& visibleAnnouncement, bool desktopArrangementActive) {
    const bool volumeDown =
        std::any_of(trackedVolumes.begin(), trackedVolumes.end(),
                    [](const MountedVolume& v) { return !v.isMounted && !v.isExcluded.value_or(false); });
    if (volumeDown)
        return true;
    if (visibleAnnouncement && visibleAnnouncement->severity == Announcement::Severity::critical)
        return true;
    return desktopArrangementActive;
}

MenuBarLabel::MenuBarLabel(SettingsStore& settings, AppServices& services, QObject* parent)
    : QObject(parent), settings_(settings), services_(services) {
    connect(&settings_, &SettingsStore::trackedVolumesChanged, this, &MenuBarLabel::evaluate);
    connect(&services_.announcements(), &AnnouncementService::visibleChanged, this, &MenuBarLabel::evaluate);
    connect(&services_, &AppServices::desktopArrangementActiveChanged, this, &MenuBarLabel::evaluate);
    // Set without emitting, so the tray reads a correct symbol at construction.
    needsAttention_ = app::needsAttention(settings_.trackedVolumes(), services_.announcements().visible(),
                                          services_.desktopArrangementActive());
}

void MenuBarLabel::evaluate() {
    const bool value = app::needsAttention(settings_.trackedVolumes(), services_.announcements().visible(),
                                           services_.desktopArrangementActive());
    // Emits only on a real change: several inputs changing to the same outcome cause no redraw.
    if (value == needsAttention_)
        return;
    needsAttention_ = value;
    Q_EMIT needsAttentionChanged();
}

} // namespace corvane::app
